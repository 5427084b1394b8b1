#pragma once
// The stored master data and a race manager over them, without race
// services: what the dialogs over the stored events (loader, removal,
// overview) work with. A part of a test's fixture, next to its engine.
//
//   LoadMasterDataProgram(*engine, Root(), env);   // env names the master data
//   raceManager->GetCurrentEvent().Assign(...);    // an open event, where wanted
//   ...
//   FreeMasterDataProgram();                       // after the dialog went

#include "ManualClock.h"

#include "core/BaseForm.h"
#include "database/ServerEngine.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "race/RaceManager.h"

#include <QString>

#include <cstdint>
#include <memory>

class TMasterDataProgram {
public:
    ~TMasterDataProgram() { FreeMasterDataProgram(); }

    // The master data as stored now and the race manager over them, in the
    // program folder root (with a trailing separator); env names the engine
    // and the master data.
    void LoadMasterDataProgram(TNexus_ServerEngine &engine, const QString &root, TDialogEnvironment &env)
    {
        FreeMasterDataProgram();
        masterData = std::make_unique<TCore_MasterData>(engine);
        masterData->LoadAll();
        raceManager = std::make_unique<TCore_RaceManager>(engine, root, nullptr, clock);
        raceManager->SetMasterData(masterData.get());
        env.Engine = &engine;
        env.MasterData = masterData.get();
    }

    // The race manager first, then the master data it works over.
    void FreeMasterDataProgram()
    {
        raceManager.reset();
        masterData.reset();
    }

    // The master data's event of that key becomes the race manager's open
    // event.
    void OpenStoredEvent(uint32_t key) { raceManager->GetCurrentEvent().Assign(*masterData->Events().FindByKey(key)); }

    TRace_ManualClock clock;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TCore_RaceManager> raceManager;
};

// A stored event of that name, archived or with its race data live; its key
// (0 when it could not be stored).
inline uint32_t StoreEventRow(TNexus_ServerEngine &engine, const QString &name, bool archived)
{
    TQOR_Event event(engine);
    event.SetEventName(name);
    event.SetArchived(archived);
    return event.Insert();
}

// A stored event whose race data are live: not archived, with a qualifying
// group row in the event tables; its key.
inline uint32_t StoreLiveEvent(TNexus_ServerEngine &engine, const QString &name)
{
    const uint32_t key = StoreEventRow(engine, name, false);
    TQOR_Group group(engine);
    group.SetRaceType(TGroupType::gtQualy);
    group.Insert();
    return key;
}
