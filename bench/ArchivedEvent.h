#pragma once
// A program folder of its own (in the system's temporary folder) with the
// database engine, the event list and the archive manager, and one open
// event whose race data are that many laps (ManyLaps.h): what the event
// archive's benchmarks archive and restore.

#include "ManyLaps.h"

#include "database/ServerEngine.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

class TArchivedEventBench {
public:
    explicit TArchivedEventBench(int64_t laps)
        : laps_(laps), engine_(folder_.path()), events_(engine_), manager_(folder_.path(), engine_, events_)
    {
        engine_.Open(true);
        auto event = std::make_unique<TQOR_Event>(engine_);
        event->SetEventName(QStringLiteral("Bench"));
        event->Insert();
        event_ = event.get();
        events_.Add(std::move(event));
        AddGeneratedLaps(engine_, laps);
    }

    TCore_ArchiveManager &Manager() { return manager_; }
    TQOR_Event &Event() { return *event_; }
    TNexus_ServerEngine &Engine() { return engine_; }
    int64_t Laps() const { return laps_; }
    QString ArchivePath() { return manager_.GetArchivePath(event_->GetFKeyText()); }
    // The live event database's size, its write-ahead log written back first.
    int64_t DatabaseBytes()
    {
        engine_.GetDatabase().Exec(QStringLiteral(R"(PRAGMA "event".wal_checkpoint(TRUNCATE))"));
        return QFileInfo(engine_.GetEventDatabasePath()).size();
    }
    // Flags the event archived (or open) without touching its archive.
    void SetArchived(bool archived)
    {
        event_->SetArchived(archived);
        event_->Update();
    }

private:
    int64_t laps_;
    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_EventList events_;
    TCore_ArchiveManager manager_;
    TQOR_Event *event_ = nullptr;
};
