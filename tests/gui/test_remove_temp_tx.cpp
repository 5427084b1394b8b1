// Clearing the temporary transponders: the tool's window, a run over a real
// database with the master data loaded from it, closing without a run, and a
// store that fails on a full disk or a read-only database.

#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "SmallDisk.h"
#include "common/FakeTimers.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/admin/RemoveTempTX.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

// What the event bus carried.
class TTempTxBusRecorder : public ICore_BusListener {
public:
    std::vector<std::tuple<int32_t, uint8_t, int32_t>> Events;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        Events.emplace_back(senderId, kind, object);
    }
};

// Answers every message box that opens with the button of the given result
// and keeps what each box said.
class TMessageBoxAnswerer {
public:
    struct TShown {
        QString Caption;
        QString Text;
    };
    std::vector<TShown> Shown;

    explicit TMessageBoxAnswerer(int result = mrOk) : m_result(result)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(10);
    }

private:
    void Answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = dynamic_cast<TGUI_MessageDlg *>(widget);
            if (!box || !box->isVisible())
                continue;
            const auto *text = box->findChild<QLabel *>(QStringLiteral("lblText"));
            Shown.push_back({box->windowTitle(), text ? text->text() : QString()});
            for (QPushButton *button : box->findChildren<QPushButton *>()) {
                if (button->property("resultCode").toInt() == m_result) {
                    button->click();
                    return;
                }
            }
        }
    }

    int m_result;
    QTimer m_timer;
};

// The temporary transponder and car number of a registration, by key.
struct TRow {
    uint32_t Key;
    QString TempTransponder;
    int TempCarId;
    friend bool operator==(const TRow &, const TRow &) = default;
};

void PrintTo(const TRow &row, std::ostream *out)
{
    *out << '(' << row.Key << ", \"" << row.TempTransponder.toStdString() << "\", " << row.TempCarId << ')';
}

class RemoveTempTxTest : public TEnglishFormsFixture {
protected:
    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        bus.Register(&recorder);
        env.EventBus = &bus;
    }

    void TearDown() override
    {
        CloseDatabase();
        bus.Unregister(&recorder);
    }

    void CloseDatabase()
    {
        env.MasterData = nullptr;
        env.Engine = nullptr;
        data.reset();
        if (engine && engine->IsOpen())
            engine->Close(true);
        engine.reset();
    }

    // Opens the database of the program folder (on the small disk when one is
    // mounted over Database/), stores the persons and registrations and loads
    // the master data from it.
    void OpenDatabase(bool withRegistrations = true)
    {
        engine = std::make_unique<TNexus_ServerEngine>(Root());
        engine->Open(true);
        if (withRegistrations)
            StoreRegistrations();
        data = std::make_unique<TCore_MasterData>(*engine);
        data->LoadAll();
        env.Engine = engine.get();
        env.MasterData = data.get();
    }

    // Two visible persons with three registrations between them, a hidden
    // person and a registration of no person: the last two are in the table
    // only, not in memory.
    void StoreRegistrations()
    {
        TSqliteDb &db = engine->GetDatabase();
        db.Exec(QStringLiteral(
            "INSERT INTO users (key, f_key, last_name, first_name, visible, locked) VALUES "
            "(1, '1001', 'Abel', 'Anna', 1, 0), (2, '1002', 'Berg', 'Ben', 1, 0), (3, '1003', 'Cole', 'Cid', 0, 0)"));
        db.Exec(QStringLiteral(
            "INSERT INTO user_adds (key, f_key, user_id, section_id, temp_transponder, temp_car_id, locked) VALUES "
            "(11, '2011', 1, 1, '4711', 7, 0),"   // Anna: a temporary transponder
            "(12, '2012', 1, 2, '', 0, 0),"       // Anna: none
            "(21, '2021', 2, 1, '0', 9, 0),"      // Ben: "0", which counts as none
            "(31, '2031', 3, 1, '5150', 4, 0),"   // the hidden person
            "(41, '2041', 99, 1, ' 815 ', 2, 0)")); // no person
    }

    // Every row of user_adds in the order of its keys.
    std::vector<TRow> StoredRows()
    {
        std::vector<TRow> rows;
        TQueryGuard query(*engine);
        query->SetSQL(QStringLiteral("SELECT key, temp_transponder, temp_car_id FROM user_adds ORDER BY key"));
        for (query->Open(); !query->Eof(); query->Next())
            rows.push_back({uint32_t(query->FieldInt(0)), query->FieldText(1), int(query->FieldInt(2))});
        return rows;
    }

    // The registrations the persons in memory hold.
    std::vector<TRow> Memory() const
    {
        std::vector<TRow> registrations;
        for (uint32_t key : {11u, 12u, 21u}) {
            if (const TQOR_UserAdds *registration = data->Users().FindUserAddsByKey(key))
                registrations.push_back({key, registration->GetTempTransponder(), registration->GetTempCarId()});
        }
        return registrations;
    }

    static std::vector<TRow> RowsBefore()
    {
        return {{11, "4711", 7}, {12, "", 0}, {21, "0", 9}, {31, "5150", 4}, {41, " 815 ", 2}};
    }
    static std::vector<TRow> RowsCleared()
    {
        return {{11, "", 7}, {12, "", 0}, {21, "", 9}, {31, "", 4}, {41, "", 2}};
    }
    static std::vector<TRow> MemoryBefore() { return {{11, "4711", 7}, {12, "", 0}, {21, "", 9}}; }
    static std::vector<TRow> MemoryCleared() { return {{11, "", 7}, {12, "", 0}, {21, "", 9}}; }

    std::vector<std::tuple<int32_t, uint8_t, int32_t>> ClearedNotice() const
    {
        return {{TFlow_RemoveTempTX::SenderId, TFlow_RemoveTempTX::KindTempTranspondersCleared, 0}};
    }

    // Runs Execute with the steps taken inside its wait, as the user would
    // take them. Whatever the steps leave open is ended after them (the
    // pause run out, the window cancelled), so that a failed expectation
    // never leaves the test waiting.
    void Run(TFlow_RemoveTempTX &tool, const std::function<void()> &steps)
    {
        QTimer::singleShot(0, [&] {
            steps();
            if (tool.State() == TFlow_RemoveTempTX::TState::Running)
                timers.RunFor(TFlow_RemoveTempTX::PauseMs);
            if (!tool.IsDone())
                tool.CloseClick();
        });
        THangWatchdog watchdog("TFlow_RemoveTempTX::Execute");
        tool.Execute();
    }

    TFakeClock clock;
    TFakeTimerFactory timers{clock};
    TCore_EventHandle bus;
    TTempTxBusRecorder recorder;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> data;
};

TEST_F(RemoveTempTxTest, TheWindowShowsItsTextsAndKeepsTheMainWindowDisabled)
{
    OpenDatabase();
    TFlow_RemoveTempTX tool(env, timers);
    Run(tool, [&] {
        TGUI_ClearTempTxDlg *form = tool.Form();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Clear temporary transponders"));
        EXPECT_EQ(form->HelpIndex(), 79);
        EXPECT_EQ(form->size(), QSize(466, 107));
        EXPECT_FALSE(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
        EXPECT_TRUE(form->pnlText->title().startsWith(QStringLiteral("The temporary transponder of every")));
        EXPECT_EQ(form->btnOk->text(), QStringLiteral("OK"));
        EXPECT_EQ(form->btnClose->text(), QStringLiteral("Cancel"));
        EXPECT_TRUE(form->btnOk->isDefault());
        EXPECT_EQ(form->pbProgress->parentWidget(), form->pnlText);
        // Nothing else changes the registrations while the tool is open.
        EXPECT_FALSE(mainWindow.isEnabled());
        form->btnClose->click();
    });
    EXPECT_TRUE(tool.IsDone());
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_FALSE(tool.Form()->isVisible());
}

TEST_F(RemoveTempTxTest, ARunClearsEveryRowAndEveryRegistrationInMemoryAndKeepsTheCarNumbers)
{
    OpenDatabase();
    ASSERT_EQ(StoredRows(), RowsBefore());
    ASSERT_EQ(Memory(), MemoryBefore());
    TFlow_RemoveTempTX tool(env, timers);
    Run(tool, [&] {
        TGUI_ClearTempTxDlg *form = tool.Form();
        form->btnOk->click();
        // Stored and in memory at once; the pause follows, with both buttons
        // disabled and the window refusing to close.
        EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Running);
        EXPECT_EQ(StoredRows(), RowsCleared());
        EXPECT_EQ(Memory(), MemoryCleared());
        EXPECT_EQ(form->pbProgress->maximum(), 3);
        EXPECT_EQ(form->pbProgress->value(), 3);
        EXPECT_FALSE(form->btnOk->isEnabled());
        EXPECT_FALSE(form->btnClose->isEnabled());
        form->close();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(form->pbProgress, &escape);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(timers.PendingCount(), 1);
        // The notice comes when the pause is over.
        EXPECT_TRUE(recorder.Events.empty());
        timers.RunFor(TFlow_RemoveTempTX::PauseMs - 1);
        EXPECT_FALSE(tool.IsDone());
        EXPECT_TRUE(recorder.Events.empty());
        timers.RunFor(1);
        EXPECT_TRUE(tool.IsDone());
    });
    EXPECT_EQ(recorder.Events, ClearedNotice());
    EXPECT_EQ(StoredRows(), RowsCleared());
    EXPECT_EQ(Memory(), MemoryCleared());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(RemoveTempTxTest, WithoutRegistrationsInMemoryTheTableIsClearedAllTheSame)
{
    // The registrations lie in the table, but no person is loaded.
    OpenDatabase();
    data->Users().ClearAndFree();
    TFlow_RemoveTempTX tool(env, timers);
    Run(tool, [&] {
        tool.Form()->btnOk->click();
        EXPECT_EQ(tool.Form()->pbProgress->maximum(), 0);
        EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Running);
        timers.RunFor(TFlow_RemoveTempTX::PauseMs);
        EXPECT_TRUE(tool.IsDone());
    });
    EXPECT_EQ(StoredRows(), RowsCleared());
    EXPECT_EQ(recorder.Events, ClearedNotice());
}

TEST_F(RemoveTempTxTest, AnEmptyDatabaseEndsAfterThePause)
{
    OpenDatabase(false);
    TFlow_RemoveTempTX tool(env, timers);
    Run(tool, [&] {
        tool.Form()->btnOk->click();
        EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Running);
        timers.RunFor(TFlow_RemoveTempTX::PauseMs);
        EXPECT_TRUE(tool.IsDone());
    });
    EXPECT_TRUE(StoredRows().empty());
    EXPECT_EQ(recorder.Events, ClearedNotice());
}

TEST_F(RemoveTempTxTest, LeavingWithoutARunClearsNothing)
{
    struct Case {
        const char *name;
        std::function<void(TGUI_ClearTempTxDlg &)> leave;
    };
    const Case cases[] = {
        {"Cancel", [](TGUI_ClearTempTxDlg &form) { form.btnClose->click(); }},
        {"the window's close button", [](TGUI_ClearTempTxDlg &form) { form.close(); }},
        {"Escape",
         [](TGUI_ClearTempTxDlg &form) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(form.btnOk, &escape);
         }},
    };
    OpenDatabase();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFlow_RemoveTempTX tool(env, timers);
        Run(tool, [&] {
            c.leave(*tool.Form());
            EXPECT_TRUE(tool.IsDone());
        });
        EXPECT_EQ(timers.PendingCount(), 0);
        EXPECT_EQ(StoredRows(), RowsBefore());
        EXPECT_EQ(Memory(), MemoryBefore());
        EXPECT_TRUE(recorder.Events.empty());
        EXPECT_TRUE(mainWindow.isEnabled());
    }
}

TEST_F(RemoveTempTxTest, TheMainThreadKeepsRunningDuringThePause)
{
    OpenDatabase();
    // The real timer this time: the pause must leave the main thread free.
    TFlow_RemoveTempTX tool(env);
    std::vector<TFlow_RemoveTempTX::TState> seen;
    QTimer::singleShot(0, [&] {
        tool.Form()->btnOk->click();
        QTimer::singleShot(0, [&] { seen.push_back(tool.State()); });
    });
    {
        THangWatchdog watchdog("TFlow_RemoveTempTX::Execute");
        tool.Execute();
    }
    EXPECT_EQ(seen, std::vector<TFlow_RemoveTempTX::TState>{TFlow_RemoveTempTX::TState::Running});
    EXPECT_TRUE(tool.IsDone());
    EXPECT_EQ(recorder.Events, ClearedNotice());
    EXPECT_EQ(StoredRows(), RowsCleared());
}

// A store that fails leaves the table and memory as they were, publishes
// nothing and says why; once the cause is gone, OK runs again.
TEST_F(RemoveTempTxTest, AStoreThatFailsChangesNothingAndSaysWhy)
{
    struct Case {
        const char *name;
        // Whether the database lies on a small disk of its own.
        bool smallDisk;
        // Makes the database refuse the write: empty when it does, else why
        // it cannot here.
        std::function<QString(TSqliteDb &, TSmallDisk &)> refuse;
        std::function<void(TSqliteDb &, TSmallDisk &)> undo;
        const char *cause;
    };
    const Case cases[] = {
        {"read-only database", false,
         [](TSqliteDb &db, TSmallDisk &) {
             db.Exec(QStringLiteral("PRAGMA query_only = 1"));
             return QString();
         },
         [](TSqliteDb &db, TSmallDisk &) {
             db.Exec(QStringLiteral("PRAGMA query_only = 0"));
         },
         "readonly"},
        {"full disk", true,
         [](TSqliteDb &db, TSmallDisk &disk) {
             // The write-ahead log emptied, so that the run needs new room.
             db.Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
             return disk.Fill() ? QString() : QStringLiteral("the small disk cannot be filled");
         },
         [](TSqliteDb &, TSmallDisk &disk) { EXPECT_TRUE(disk.MakeRoom()); }, "full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Events.clear();
        // A fresh database for each case.
        ASSERT_TRUE(QDir(Root() + QStringLiteral("Database")).removeRecursively());
        TSmallDisk disk;
        if (c.smallDisk) {
            if (const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
        }
        OpenDatabase();
        if (const QString why = c.refuse(engine->GetDatabase(), disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        {
            TFlow_RemoveTempTX tool(env, timers);
            TMessageBoxAnswerer answerer;
            Run(tool, [&] {
                TGUI_ClearTempTxDlg *form = tool.Form();
                form->btnOk->click();
                // The box was answered; the window waits for another try.
                EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Waiting);
                EXPECT_TRUE(form->btnOk->isEnabled());
                EXPECT_TRUE(form->btnClose->isEnabled());
                EXPECT_EQ(timers.PendingCount(), 0);
                EXPECT_EQ(StoredRows(), RowsBefore());
                EXPECT_EQ(Memory(), MemoryBefore());
                EXPECT_TRUE(recorder.Events.empty());

                c.undo(engine->GetDatabase(), disk);
                form->btnOk->click();
                EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Running);
            });
            ASSERT_EQ(answerer.Shown.size(), 1u);
            const QString &text = answerer.Shown[0].Text;
            EXPECT_EQ(answerer.Shown[0].Caption, QStringLiteral("Error"));
            EXPECT_TRUE(text.startsWith(QStringLiteral("The temporary transponders could not be removed: ")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String(c.cause), Qt::CaseInsensitive)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("\nNothing was changed."))) << text.toStdString();
            EXPECT_TRUE(tool.IsDone());
            EXPECT_EQ(StoredRows(), RowsCleared());
            EXPECT_EQ(Memory(), MemoryCleared());
            EXPECT_EQ(recorder.Events, ClearedNotice());
        }
        CloseDatabase();
    }
}

TEST_F(RemoveTempTxTest, WithoutADatabaseTheRunFailsWithAMessage)
{
    OpenDatabase();
    env.Engine = nullptr;
    TFlow_RemoveTempTX tool(env, timers);
    TMessageBoxAnswerer answerer;
    Run(tool, [&] {
        tool.Form()->btnOk->click();
        EXPECT_EQ(tool.State(), TFlow_RemoveTempTX::TState::Waiting);
        tool.Form()->btnClose->click();
    });
    EXPECT_EQ(answerer.Shown.size(), 1u);
    EXPECT_EQ(Memory(), MemoryBefore());
    EXPECT_TRUE(recorder.Events.empty());
}

} // namespace
