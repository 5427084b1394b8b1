#pragma once
// What the tests of the organiser and track administration and of the
// track-record editor share: a real SQLite program folder with organisers,
// tracks and their schemes, sections, events, persons and track records;
// the master data loaded from it; the message boxes and choosers answered
// by their buttons; the bus's messages kept; and a driver of the modal
// record editor.

#include "ChooserAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "FailingWrites.h"
#include "HangGuard.h"
#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/RecordEditor.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Record.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "platform/EventBus.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

// What the bus carried: (sender, kind, object).
class TTrackBusRecorder : public ICore_BusListener {
public:
    using TMessage = std::tuple<int32_t, uint8_t, int32_t>;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override {
        Messages.emplace_back(senderId, kind, object);
    }
    std::vector<TMessage> Messages;
};

// A track record as the tests store it.
struct TRecordSeed {
    uint32_t Track = 0;
    uint32_t Section = 0;
    uint32_t Event = 0;
    uint8_t Type = RecordType::kBestLap;
    uint32_t Time = 0;  // best lap (types 0, 1) or end time (type 2)
    bool Active = true;
    uint16_t Laps = 1;
    bool DayRecord = false;
    uint8_t HeatType = 0;
    const char *Pilot = "Anna Alpha";
};

class TTrackFixture : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    TCore_EventHandle bus;
    TTrackBusRecorder published;
    // Choosers confirm the row of boxes.ChooserKeys' next key, in turn (0 or
    // none left: Cancel).
    TChooserBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        env.EventBus = &bus;
        bus.Register(&published);
        OpenDatabase();
    }

    void TearDown() override {
        CloseDatabase();
        bus.Unregister(&published);
    }

    // The controllers of a test go first.
    virtual void FreeDialogs() {}

    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }
    void CloseDatabase() {
        FreeDialogs();
        masterData.reset();
        engine.reset();
    }

    // The master data read again from the database, as a reload does.
    void Load() {
        masterData->Clear();
        masterData->LoadAll();
    }

    // ---- Stored rows
    template <class Entity, class Setup>
    uint32_t Store(Setup setup) {
        Entity entity(*engine);
        setup(entity);
        return entity.Insert();
    }
    uint32_t StoreHost(const QString &name, const QString &initial = {}) {
        return Store<TQOR_Host>([&](TQOR_Host &h) {
            h.SetName(name);
            h.SetInitial(initial);
        });
    }
    // A track with its scheme.
    uint32_t StoreTrack(uint32_t host, const QString &name, uint16_t offTimeMs = 10000, uint32_t freq = 10) {
        const uint32_t key = Store<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(name);
            t.SetTrackLength(220);
        });
        Store<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) {
            s.SetTrackId(key);
            s.SetOffTime(offTimeMs);
            s.SetFreqDistance(freq);
        });
        return key;
    }
    uint32_t StoreSection(const QString &name, const QString &code) {
        return Store<TQOR_Section>([&](TQOR_Section &s) {
            s.SetName(name);
            s.SetCode(code);
        });
    }
    uint32_t StoreEvent(const QString &name) {
        return Store<TQOR_Event>([&](TQOR_Event &e) { e.SetEventName(name); });
    }
    uint32_t StorePerson(const QString &last, const QString &first) {
        return Store<TQOR_User>([&](TQOR_User &p) {
            p.SetLastName(last);
            p.SetFirstName(first);
        });
    }
    uint32_t StoreRecord(const TRecordSeed &seed) {
        return Store<TQOR_Record>([&](TQOR_Record &r) {
            r.SetTrackId(seed.Track);
            r.SetSectionId(seed.Section);
            r.SetEventId(seed.Event);
            r.SetRecordType(seed.Type);
            if (seed.Type == RecordType::kEndTime)
                r.SetEndTime(seed.Time);
            else
                r.SetBestLap(seed.Time);
            r.SetActive(seed.Active);
            r.SetLaps(seed.Laps);
            r.SetDayRecord(seed.DayRecord);
            r.SetHeatType(seed.HeatType);
            r.SetPilot(QString::fromUtf8(seed.Pilot));
            r.SetDate(QDateTime(QDate(2024, 5, 18), QTime(14, 30, 15)));
        });
    }

    // The number of rows of the table that match the condition.
    uint32_t CountRows(const QString &table, const QString &condition = QStringLiteral("1"),
                       const QVariantList &parameters = {}) const {
        const QString sql = QStringLiteral("SELECT count(*) FROM \"%1\" WHERE %2").arg(table, condition);
        return TBaseObject::CountRows(*engine, sql, parameters);
    }
    template <class Entity>
    std::unique_ptr<Entity> StoredRow(uint32_t key) const {
        auto entity = std::make_unique<Entity>(*engine);
        if (!entity->LoadFirst(QStringLiteral("\"key\" = ?1"), {key}))
            return nullptr;
        return entity;
    }

    // Writes of that kind to the table fail as on a full disk, while the
    // condition holds; AllowWrites lets them succeed again.
    void FailWrites(const char *table, const char *operation, const char *when = "1") {
        FailingWrites::Fail(*engine, table, operation, when);
    }
    void AllowWrites(const char *table, const char *operation) { FailingWrites::Allow(*engine, table, operation); }

    // Runs run() (an entry point of the record editor) while act(form) works
    // the open editor. act must end the editor; one still open afterwards is
    // a failure and is closed, and one still open after HangGuardMs too.
    static bool DriveEditor(const std::function<bool()> &run, const std::function<void(TGUI_RecordEditorDlg &)> &act) {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto *form = dynamic_cast<TGUI_RecordEditorDlg *>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "no record editor open";
                return;
            }
            act(*form);
            acted = true;
            if (form->isVisible()) {
                ADD_FAILURE() << "the record editor is still open";
                form->reject();
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            if (auto *form = dynamic_cast<TGUI_RecordEditorDlg *>(QApplication::activeModalWidget()))
                form->reject();
        });
        watchdog.start(HangGuardMs);
        const bool result = run();
        EXPECT_TRUE(acted) << "the record editor never waited";
        return result;
    }
};
