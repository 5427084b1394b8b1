#pragma once
// The race windows on a real event: the race engine's fixture (a program
// folder in a temporary folder with its SQLite event database, one section
// under a rule with its schemes and a track, a qualifying group of three
// drivers with heats 1 and 2, heat 1 selected, the section active, a race
// manager on a hand-moved clock) plus what a race window opens on: the
// shipped English language file in that program folder, its form setup, a
// shown stand-in main window with an MDI area, the dialogs' environment and
// the race dialog context with recording stand-ins (system messages, heat
// report printer, the main window's handler slots).
//
// Shared by tests/gui/test_base_race.cpp (the controller) and
// tests/gui/test_race_windows.cpp (the qualifying and final windows).
//
//   auto &window = Open<TFlow_QualyRace>();   // constructed and shown
//   race_->GetRaceState();                    // the engine under it
//   clock_.Advance(1000);                     // the countdown ticks
//
// Message boxes are answered with TMessageBoxAnswers (BoxAnswers.h).

#include "BoxAnswers.h"
#include "FakeRaceServices.h"
#include "MessageReceiver.h"
#include "race/RaceManagerFixture.h"

#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "gui/race/BaseRace.h"
#include "gui/race/RaceDialogContext.h"
#include "gui/race/RaceForm.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/phases/FinalManager.h"
#include "race/RaceConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// The heat report printer, recording what it was asked to print or
// preview. Page names and template configurations come from the program's
// own printer when a test gives one (names), else there are none.
class TRecordingReportPrinter : public IRace_HeatReportPrinter {
public:
    struct TCall {
        bool preview;
        QString file;
        int kind;
    };
    void PrintHeatReport(QWidget *, TQOR_Section *, const QString &fileName, int reportKind) override
    {
        calls.push_back({false, fileName, reportKind});
        if (whilePrinting)
            whilePrinting();
    }
    void PreviewHeatReport(QWidget *, TQOR_Section *, const QString &fileName, int reportKind) override
    {
        calls.push_back({true, fileName, reportKind});
    }
    QString HeatReportFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) override
    {
        return names ? names->HeatReportFileName(section, group, heat) : QStringLiteral("-");
    }
    bool HasReportConfiguration(TQOR_Section *section, int reportKind) override
    {
        return names && names->HasReportConfiguration(section, reportKind);
    }
    std::vector<TCall> calls;
    IRace_HeatReportPrinter *names = nullptr;
    // Runs inside PrintHeatReport (a test's nested call or throw).
    std::function<void()> whilePrinting;
};

// The report writer of the heat reports: it names a report file that is
// not there (the report was lost), or "-" (no report is made) when asked.
class TMissingReportWriter : public IRace_ReportWriter {
public:
    bool MakeHeatReport(TGroupType, TQOR_Section &, TQOR_Group &, TQOR_Heat *, uint8_t, QString &outFile) override
    {
        outFile = file;
        return true;
    }
    QString file;
};

class TRaceWindowFixture : public TRaceManagerFixture {
protected:
    void SetUp() override
    {
        TRaceManagerFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(programFolder_ + QStringLiteral("Languages")));
        const QString languageFile = programFolder_ + QStringLiteral("Languages/Language_English.lng");
        QFile::remove(languageFile);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"), languageFile));
        language_ = std::make_unique<TCore_Language>(programFolder_, nullptr, [](const QString &) {});
        language_->SetLanguage(0, true);
        setup_ = std::make_unique<TCore_FormSetup>(programFolder_, *language_);

        mainWindow_ = std::make_unique<QWidget>();
        area_ = new QMdiArea(mainWindow_.get());
        area_->resize(1200, 900);
        mainWindow_->resize(1200, 900);
        mainWindow_->show();

        env_ = TDialogEnvironment();
        env_.FormSetup = setup_.get();
        env_.MainWindow = mainWindow_.get();
        env_.MdiArea = area_;
        env_.MessageReceiver = &receiver_;
        env_.ProgramFolder = programFolder_;
        env_.Engine = engine_.get();
        env_.EventBus = &busServices_.bus;
        env_.GuiLanguage = language_.get();

        messages_ = TRecordedSystemMessages();
        printer_ = TRecordingReportPrinter();
        reports_.file = programFolder_ + QStringLiteral("Reports/heat-report-that-is-gone.html");
        race_->SetReportWriter(&reports_);
        carFinished_ = nullptr;
        tableChanged_ = nullptr;
        participantChanged_ = nullptr;
        securityCalls_.clear();
        coreSections_.clear();
    }
    void TearDown() override
    {
        raceWindow_.reset();
        mainWindow_.reset();
        setup_.reset();
        language_.reset();
        TRaceManagerFixture::TearDown();
    }

    // The context a race window gets from the application object.
    TRaceDialogContext Context()
    {
        TRaceDialogContext context;
        context.RaceManager = race_;
        context.RaceConfig = &race_->RaceConfig();
        context.SystemMessages = &messages_;
        context.ReportPrinter = &printer_;
        context.SetCurrentSection = [this](TQOR_Section *section) { coreSections_.push_back(section); };
        context.SetQualyRaceRunning = [this](bool on) { securityCalls_.push_back(on ? 1 : -1); };
        context.SetFinalRaceRunning = [this](bool on) { securityCalls_.push_back(on ? 2 : -2); };
        context.SetCarFinishedHandler = [this](std::function<void(int64_t)> handler) {
            carFinished_ = std::move(handler);
        };
        context.SetTableChangedHandler = [this](std::function<void(int64_t, int)> handler) {
            tableChanged_ = std::move(handler);
        };
        context.SetParticipantChangedHandler = [this](std::function<void(int64_t, bool)> handler) {
            participantChanged_ = std::move(handler);
        };
        return context;
    }

    // A race window of that class over the fixture, constructed with
    // (environment, context) and shown; the fixture owns it.
    template <class Window>
    Window &Open()
    {
        auto window = std::make_unique<Window>(env_, Context());
        Window &shown = *window;
        raceWindow_ = std::move(window);
        shown.Show();
        return shown;
    }
    // A final group of the level and letter (0 "A", 1 "B" ...) under the
    // final mode code of the section's final scheme (stored f_finalmode: 0
    // finals by level, 1 final heats, 3 none), stored with its key, the
    // drivers seated in it with their pilot rows of that final, its heats by
    // the final scheme (a warm-up heat first when asked, then `heats` race
    // heats) with their heat data stored; the section's final manager holds
    // it and the section runs the finals.
    TQOR_Group &AddFinalGroup(uint8_t finalModeCode, uint32_t level, uint8_t letter,
                              const std::vector<TQOR_UserAdds *> &drivers, int heats = 2, bool warmUp = false)
    {
        TQOR_F_Scheme &finalScheme = *Rule().GetFinalScheme();
        finalScheme.SetFinalModeCode(finalModeCode);
        auto made = std::make_unique<TQOR_Group>(*engine_);
        made->SetRaceType(TGroupType::gtFinal);
        made->SetFinalLevel(level);
        made->SetLetterIndex(letter);
        made->Insert();
        TRace_FinalManager &finals = Section().GetFinalManager();
        finals.SetSection(&Rule());
        finals.SetSectionKey(Section().GetKey());
        TQOR_Group &group = *finals.AddLoadedGroup(std::move(made));
        group.SetSection(&Section());
        group.SetTrack(track_.get());
        for (TQOR_UserAdds *driver : drivers) {
            group.AppendParticipant(driver, true);
            driver->SetPilotKeyFull(9000 + driver->GetKey() * 10 + letter, level, TGroupType::gtFinal, letter);
        }
        group.SetFinalHeats(heats, warmUp);
        TQOR_HeatList &list = group.GetFinalHeats();
        for (int i = 0; i < list.Count(); ++i) {
            TQOR_Heat *heat = list.Get(i);
            heat->SetGroupKey(group.GetKey());
            heat->Insert();
        }
        return group;
    }

    // Frees the open window (as the application object does after closing).
    void CloseWindow() { raceWindow_.reset(); }

    // The form of a window, found by its control names.
    template <class T>
    static T *Control(TFlow_BaseRace &window, const char *name)
    {
        return window.Form()->template findChild<T *>(QString::fromLatin1(name));
    }

    std::unique_ptr<TCore_Language> language_;
    std::unique_ptr<TCore_FormSetup> setup_;
    std::unique_ptr<QWidget> mainWindow_;
    QMdiArea *area_ = nullptr;
    TMessageReceiver receiver_;
    TDialogEnvironment env_;
    TRecordedSystemMessages messages_;
    TRecordingReportPrinter printer_;
    TMissingReportWriter reports_;
    // What the window installed in the main window's handler slots.
    std::function<void(int64_t)> carFinished_;
    std::function<void(int64_t, int)> tableChanged_;
    std::function<void(int64_t, bool)> participantChanged_;
    // The security manager's running flags: +1/-1 qualifying on/off,
    // +2/-2 final on/off.
    std::vector<int> securityCalls_;
    // Each section the window made the core's current one, in order.
    std::vector<TQOR_Section *> coreSections_;
    std::unique_ptr<TFlow_BaseRace> raceWindow_;
};
