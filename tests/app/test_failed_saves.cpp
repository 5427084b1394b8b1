// Settings files that cannot be saved, in a running program: the file stays
// as it was, the save says it failed, and the user learns which file and why,
// as an error system message and as an error line in the system log. The
// program folder's Config folder lies on a small disk of its own that runs
// full or is mounted read-only.

#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/SystemMessage.h"
#include "gui/MessageLogDlg.h"
#include "model/Parameter.h"
#include "race/RaceConfig.h"

#include "AppFixture.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

// How the disk refuses the save, and the cause the report names.
struct TDiskTrouble {
    const char *name;
    bool readOnly;
    int cause;
};

const TDiskTrouble kTroubles[] = {
    {"full disk", false, ENOSPC},
    {"disk mounted read-only", true, EROFS},
};

class FailedSaveTest : public AppFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(TestFiles::WriteUtf16(folder.File("Config/Printer/Printers.ini"),
                                          "[100]\r\nEnabled=1\r\nPrinterName=Office\r\n"
                                          "[200]\r\nEnabled=1\r\nPrinterName=Track side\r\n"));
        const QString why = disk.Mount(folder.File("Config"), 2048);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        AppFixture::SetUp();
        StartCore();
    }

    void TearDown() override {
        disk.MakeReadOnly(false);
        if (app)  // not after the shut-down test, which ends the program itself
            AppFixture::TearDown();
    }

    // The disk runs full or becomes read-only; Mend makes it writable again.
    void Break(const TDiskTrouble &trouble) {
        if (trouble.readOnly)
            ASSERT_TRUE(disk.MakeReadOnly());
        else
            ASSERT_TRUE(disk.Fill());
    }
    void Mend(const TDiskTrouble &trouble) {
        if (trouble.readOnly)
            ASSERT_TRUE(disk.MakeReadOnly(false));
        else
            ASSERT_TRUE(disk.MakeRoom());
    }

    // The system messages posted since the last call, as the display takes
    // them.
    std::vector<const TBaseMessage *> NewMessages() {
        core->SystemMessage()->ShowPending();
        std::vector<const TBaseMessage *> fresh;
        const auto &all = core->SystemMessage()->Messages();
        for (size_t i = seenMessages; i < all.size(); ++i)
            fresh.push_back(all[i].get());
        seenMessages = all.size();
        return fresh;
    }

    QString SystemLog() const { return folder.LogText("Logfile/System"); }

    static QString Report(const QString &file, int cause) {
        return QStringLiteral("Could not save %1: %2").arg(file, qt_error_string(cause));
    }

    TSmallDisk disk;
    size_t seenMessages = 0;
};

// A free-standing dialog whose window position is kept under the language
// dialog's id.
class TPlacedDlg : public TGUI_BaseFormDlg {
public:
    explicit TPlacedDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
        SetFormStyle(fsNormal);
        SetPlacement(DialogIds::Language);
        FormCreate();
    }
};

// One settings file of the running program: where it lies, the title its
// reports carry, and a change saved the way the program saves it, with the
// save's result where that way gives one.
struct TSettingsFile {
    const char *name;
    const char *file;
    const char *title;
    std::function<std::optional<bool>(TApp &app, TCore &core, int round)> changeAndSave;
};

const TSettingsFile kSettingsFiles[] = {
    {"settings file", "Config/parameter.ini", "Settings",
     [](TApp &, TCore &core, int round) -> std::optional<bool> {
         core.Parameter()->TickerMessage = QStringLiteral("round %1").arg(round);
         return core.Parameter()->Save();
     }},
    {"race configuration", "Config/Race/RaceConfig.ini", "Race Configuration",
     [](TApp &, TCore &core, int round) -> std::optional<bool> {
         core.RaceConfig()->ClubTxEnabled = round % 2 == 1;
         return core.RaceConfig()->Save();
     }},
    {"program configuration, saved with a new language choice", "Config/config.ini", "Configuration",
     [](TApp &app, TCore &, int round) -> std::optional<bool> {
         app.DialogEnvironment().StoreLanguageChoice(TLanguageChoice{2, 2, round});
         return std::nullopt;
     }},
    {"language list, saved when a language is added", "Config/Language/Languages.ini", "Language Manager",
     [](TApp &app, TCore &, int round) -> std::optional<bool> {
         const int index = app.Languages().AddLanguage(QStringLiteral("Round %1").arg(round),
                                                       QStringLiteral("Language_Round%1.lng").arg(round), false, -1);
         return app.Languages().WriteEntry(*app.Languages().GetItem(index));
     }},
    {"window positions, saved when a dialog closes", "Config/FormRegistration/RegForm.ini", "Form Setup",
     [](TApp &app, TCore &, int round) -> std::optional<bool> {
         TPlacedDlg form(app.DialogEnvironment());
         form.show();
         form.move(30 + round, 40);
         form.close();
         return std::nullopt;
     }},
};

TEST_F(FailedSaveTest, EveryFailedSaveKeepsTheFileAndIsReportedWithTheFileAndTheCause) {
    int round = 0;
    for (const TSettingsFile &settings : kSettingsFiles) {
        for (const TDiskTrouble &trouble : kTroubles) {
            SCOPED_TRACE(std::string(settings.name) + " on a " + trouble.name);
            const QString file = folder.File(QString::fromLatin1(settings.file));
            // Saved once with room, so that there is a file to keep.
            EXPECT_NE(settings.changeAndSave(*app, *core, ++round), std::optional<bool>(false));
            const QByteArray original = TestFiles::ReadAll(file);
            ASSERT_FALSE(original.isEmpty());
            NewMessages();

            Break(trouble);
            const std::optional<bool> saved = settings.changeAndSave(*app, *core, ++round);
            Mend(trouble);

            EXPECT_NE(saved, std::optional<bool>(true)) << "a save that did not reach the disk reported success";
            EXPECT_EQ(TestFiles::ReadAll(file), original);
            const std::vector<const TBaseMessage *> messages = NewMessages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0]->Kind(), smError);
            EXPECT_EQ(messages[0]->Title(), QString::fromLatin1(settings.title));
            EXPECT_EQ(messages[0]->Text(), Report(file, trouble.cause));
            EXPECT_TRUE(SystemLog().contains("[E] " + Report(file, trouble.cause))) << SystemLog().toStdString();

            // With room again the same save goes through without a word.
            EXPECT_NE(settings.changeAndSave(*app, *core, round), std::optional<bool>(false));
            EXPECT_NE(TestFiles::ReadAll(file), original);
            EXPECT_TRUE(NewMessages().empty());
        }
    }
}

TEST_F(FailedSaveTest, AFailedRemovalOfAVanishedPrinterIsReportedBesideTheWarning) {
    const QString file = folder.File("Config/Printer/Printers.ini");
    const QByteArray original = TestFiles::ReadAll(file);
    ASSERT_EQ(app->Printers().Count(), 2);
    ASSERT_TRUE(disk.Fill());
    app->ReportMissingPrinter(app->Printers().GetItem(0));
    ASSERT_TRUE(disk.MakeRoom());

    // The printer is gone for this run; its section stays in the file, and
    // the next start drops it again.
    ASSERT_EQ(app->Printers().Count(), 1);
    EXPECT_EQ(TestFiles::ReadAll(file), original);
    const std::vector<const TBaseMessage *> messages = NewMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->Kind(), smError);
    EXPECT_EQ(messages[0]->Title(), "Print Manager");
    EXPECT_EQ(messages[0]->Text(), Report(file, ENOSPC));
    EXPECT_EQ(messages[1]->Kind(), smWarning);
    EXPECT_TRUE(SystemLog().contains("[E] " + Report(file, ENOSPC)));
}

// A list window stores its position and its grid's layout when it is closed,
// and the layout again when it is freed: each file that cannot be written is
// reported once.
TEST_F(FailedSaveTest, AListWindowReportsEachFileItCouldNotKeepOnce) {
    app->ShowErrorLog();
    auto *log = dynamic_cast<TFlow_ErrorLog *>(app->FindDialog(typeid(TFlow_ErrorLog)));
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(disk.MakeReadOnly());
    log->Form()->CloseForm();
    QCoreApplication::processEvents();
    app->FreeControllers();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(disk.MakeReadOnly(false));

    QStringList reported;
    for (const TBaseMessage *message : NewMessages()) {
        EXPECT_EQ(message->Kind(), smError);
        EXPECT_EQ(message->Title(), "Form Setup");
        reported << message->Text();
    }
    reported.sort();
    EXPECT_EQ(reported, QStringList({Report(folder.File("Config/FormRegistration/RegForm.ini"), EROFS),
                                     Report(folder.File("Config/GridRegistration/DisplayErrorLog.ini"), EROFS)}));
}

// At shut-down the system messages can no longer show: the system log keeps
// what was lost.
TEST_F(FailedSaveTest, SavesAtShutdownThatFailAreWrittenToTheSystemLog) {
    core->RaceConfig()->ClubTxEnabled = true;
    ASSERT_TRUE(core->RaceConfig()->Save());
    app->Config().VoiceLanguage = 5;
    ASSERT_TRUE(app->Config().Save(app->Config().MainWindowPlacement()));
    const QString config = folder.File("Config/config.ini");
    const QString raceConfig = folder.File("Config/Race/RaceConfig.ini");
    const QByteArray configBefore = TestFiles::ReadAll(config);
    const QByteArray raceConfigBefore = TestFiles::ReadAll(raceConfig);

    ASSERT_TRUE(disk.Fill());
    app->Config().VoiceLanguage = 7;
    core->RaceConfig()->ClubTxEnabled = false;
    app->SaveAndLogShutdown();
    app.reset();
    core->Shutdown();
    ASSERT_TRUE(disk.MakeRoom());

    EXPECT_EQ(TestFiles::ReadAll(config), configBefore);
    EXPECT_EQ(TestFiles::ReadAll(raceConfig), raceConfigBefore);
    const QString log = SystemLog();
    EXPECT_TRUE(log.contains("[E] " + Report(config, ENOSPC))) << log.toStdString();
    EXPECT_TRUE(log.contains("[E] " + Report(raceConfig, ENOSPC))) << log.toStdString();
}

} // namespace
