#pragma once
// The race configuration Config/Race/RaceConfig.ini below the program folder.
//
// For now it holds the switches the main window shows: club transponders
// ([General] ClubTxEnabled, off by default), and the announcement and
// schedule-integration switches, which live only while the program runs and
// start off. The file is read whole and written back whole, so every other
// key keeps its value and place. A save that fails leaves the file as it was
// and is reported through the services (SetServices): which file and why.

#include "platform/SaveFailures.h"

#include <QString>

class TCore_RaceConfig {
public:
    TCore_RaceConfig() = default;
    TCore_RaceConfig(const TCore_RaceConfig &) = delete;
    TCore_RaceConfig &operator=(const TCore_RaceConfig &) = delete;

    // Remembers the file and reads it; a missing file gives the defaults.
    void Load(const QString &fileName);
    // Writes the settings into the file last loaded; false when nothing was
    // loaded, or when the file cannot be written, which is reported (title
    // "Race Configuration").
    bool Save();
    // Where failed saves are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }

    bool ClubTxEnabled = false;
    bool AnnouncementsEnabled = false;
    bool ScheduleIntegrationEnabled = false;

private:
    QString m_fileName;
    TCore_PlatformServicesSource m_services;
};
