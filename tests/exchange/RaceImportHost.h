#pragma once
// An import run inside a running program: the race manager of a
// TLoadedEventProgram (LoadedEventFixture.h) holds an event, and the import
// chain opens and closes that event the way the program's load and close
// dialogs do it.
//
//   TLoadedEventProgram race;
//   race.StartProgram(program.Engine(), program.Root());
//   ASSERT_TRUE(race.LoadEvent(keys.event));
//   TRaceHost host(race);
//   TImportFactory factory(ImportServicesWithRace(program.services, race, host));

#include "LoadedEventFixture.h"

#include "exchange/ImportHost.h"
#include "race/RaceManager.h"

#include <cstdint>

// The host of a running program: the race manager's event is opened and
// closed as the load and close dialogs do it.
class TRaceHost final : public IImportHost {
public:
    explicit TRaceHost(TLoadedEventProgram &program) : m_program(program) {}

    bool AskTemplateCopy() override { return false; }
    void CloseMasterDataDialogs() override {}
    void ReloadReportConfiguration() override {}
    uint32_t OpenEventKey() const override
    {
        const TCore_RaceManager &race = *m_program.raceManager;
        return race.IsEventLoaded() ? race.GetCurrentEvent().GetKey() : 0;
    }
    bool LoadEventByKey(uint32_t eventKey) override
    {
        ++loads;
        return m_program.LoadEvent(eventKey);
    }
    void CloseOpenEvent() override { m_program.raceManager->Reset(); }
    void SetBusy(bool) override {}
    void ProcessEvents() override {}
    void HiddenPersonsProgress(int, int) override {}

    int loads = 0;

private:
    TLoadedEventProgram &m_program;
};

// The services of a program folder with the running program's master data,
// race manager and host in place of the folder's own.
inline TImportServices ImportServicesWithRace(TImportServices services, TLoadedEventProgram &race, TRaceHost &host)
{
    services.MasterData = race.masterData.get();
    services.RaceManager = race.raceManager.get();
    services.Host = &host;
    return services;
}
