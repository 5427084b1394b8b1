// The core's two languages: how the start-up switches them, how it reports
// a damaged language file, and that a switch of either reaches the clients.

#include "app/App.h"
#include "app/Core.h"
#include "common/TextCodec.h"
#include "core/Language.h"
#include "network/InterfaceManager.h"

#include "ProgramFolder.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// A program folder and a core without a window whose errors and warnings are
// collected.
class CoreLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
    }

    TCore_Environment Environment() {
        TCore_Environment env;
        env.ProgramFolder = folder.Path();
        env.ExecutablePath = QCoreApplication::applicationFilePath();
        env.ShowError = [this](const QString &text) { errors << text; };
        env.ShowWarning = [this](const QString &text) { warnings << text; };
        env.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        return env;
    }

    TApp_Host Host() {
        TApp_Host host;
        host.ProgramFolder = folder.Path();
        return host;
    }

    QString EnglishFile() const { return folder.File("Languages/Language_English.lng"); }

    // The shipped English file with a section that gives `count` of its ids
    // a second text.
    void AddDuplicates(int count) {
        QString text;
        ASSERT_TRUE(TextCodec::ReadTextFile(EnglishFile(), text));
        QStringList ids;
        for (const QString &line : TextCodec::SplitLines(text)) {
            if (line.startsWith(QStringLiteral("0x")) && line.contains(u'|') && ids.size() < count)
                ids << line.left(line.indexOf(u'|'));
        }
        ASSERT_EQ(ids.size(), count);
        text += QStringLiteral("\r\n[Again]\r\n");
        for (const QString &id : ids)
            text += id + QStringLiteral("|TXT_AGAIN=again\r\n");
        ASSERT_TRUE(TestFiles::WriteUtf16(EnglishFile(), text));
    }

    void WriteConfig(const QString &text) {
        ASSERT_TRUE(TestFiles::WriteUtf16(folder.File("Config/config.ini"), text));
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    QStringList errors;
    QStringList warnings;
};

// Both languages read the same damaged file at start-up: the user sees one
// message for it, however many duplicates it has.
TEST_F(CoreLanguageTest, DuplicateTextIdsOfTheStartUpAreShownOnce) {
    AddDuplicates(200);
    TCore core(Environment());
    TApp app(nullptr, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n----\n").toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Duplicate text ids in %1: 200\n").arg(EnglishFile())))
        << warnings[0].toStdString();
    EXPECT_EQ(warnings[0].count(QStringLiteral("Duplicate text id: ")), TCore_LanguageManager::ShownDuplicates);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(core.GuiLanguage()->GetText(0x6B), QStringLiteral("again"));
    EXPECT_EQ(core.ReportLanguage()->GetText(0x6B), QStringLiteral("again"));

    // Later loads report as they come.
    core.GuiLanguage()->SetLanguage(2, true);
    EXPECT_EQ(warnings.size(), 2);
    core.Shutdown();
}

TEST_F(CoreLanguageTest, TwoDifferentDamagedFilesAreShownTogether) {
    AddDuplicates(1);
    ASSERT_TRUE(QFile::copy(EnglishFile(), folder.File("Languages/Language_German.lng")));
    WriteConfig(QStringLiteral("[Language]\r\nProgram=1\r\nReport=2\r\n"));
    TCore core(Environment());
    TApp app(nullptr, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(folder.File("Languages/Language_German.lng")));
    EXPECT_TRUE(warnings[0].contains(EnglishFile()));
    core.Shutdown();
}

// The start-up switches without force: the configured index is taken as it
// is, and an index the fresh language object already has (-1, none) reads
// nothing.
TEST_F(CoreLanguageTest, StartUpSwitchesWithoutForce) {
    WriteConfig(QStringLiteral("[Language]\r\nProgram=-1\r\nReport=2\r\n"));
    TCore core(Environment());
    TApp app(nullptr, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    EXPECT_EQ(core.GuiLanguage()->GetLanguageIndex(), -1);
    EXPECT_EQ(core.GuiLanguage()->GetText(0x6B), QStringLiteral("0x6B"));
    EXPECT_EQ(core.ReportLanguage()->GetLanguageIndex(), 2);
    EXPECT_EQ(core.ReportLanguage()->GetText(0x6B), QStringLiteral("Close"));
    core.Shutdown();
}

// The clients hear of a switch of either language, the report language on
// its own included.
TEST_F(CoreLanguageTest, EitherLanguageSendsTheConfigurationOnASwitch) {
    ASSERT_TRUE(QFile::copy(EnglishFile(), folder.File("Languages/Language_German.lng")));
    TCore core(Environment());
    TApp app(nullptr, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    const TCore_InterfaceManager &clients = *core.InterfaceManager();
    // The start-up switched before there was anybody to tell.
    EXPECT_EQ(clients.ConfigurationsSent(), 0);

    const struct {
        const char *what;
        TCore_Language *language;
        int index;
        bool force;
        int sent;  // in all, after the switch
    } steps[] = {
        {"report language alone", core.ReportLanguage(), 1, false, 1},
        {"report language, same index", core.ReportLanguage(), 1, false, 1},
        {"program language", core.GuiLanguage(), 1, false, 2},
        {"report language, forced", core.ReportLanguage(), 1, true, 3},
    };
    for (const auto &step : steps) {
        step.language->SetLanguage(step.index, step.force);
        EXPECT_EQ(clients.ConfigurationsSent(), step.sent) << step.what;
    }
    core.Shutdown();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
