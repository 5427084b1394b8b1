// The update wizard against hostile packages, early cancels and package
// names that meet the installer's work folders.

#include "UpdateWizardFixture.h"

#include "network/UpdatePackages.h"

#include <QTcpServer>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using SoftwareUpdateFixes = TUpdateWizardFixture;

// Keeps only the template package of the offer.
void OnlyTemplate(std::vector<TOfferedPackage> &packages) {
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [](const TOfferedPackage &p) { return p.FileName != QLatin1String("tpl.zip"); }),
                   packages.end());
}

// A package that lies about its entries' sizes is refused by the download
// check without unpacking more than the entry claims (nor trusting the
// claim for memory): logged with the reason, nothing kept, the wizard idle.
TEST_F(SoftwareUpdateFixes, HostilePackageIsRefusedAndNothingKept) {
    OnlyTemplate(packages);
    ASSERT_EQ(packages.size(), 1u);
    struct TCase {
        const char *what;
        QByteArray zip;
        const char *reason;
    };
    const TCase cases[] = {
        {"bomb", BombPackage(), "stated size"},
        {"claims more than 4 GiB", OverDeclaredPackage(), "unpacks to more than"},
        {"wrong checksum", CrcMismatchPackage(), "checksum"},
    };
    // One package server for all cases: each case a folder of its own.
    for (size_t i = 0; i < std::size(cases); ++i) {
        TOfferedPackage p = packages[0];
        p.Section = QStringLiteral("Template-%1").arg(i + 1);
        p.SubDirectory = QStringLiteral("case%1").arg(i);
        p.Zip = cases[i].zip;
        packages.push_back(p);
    }
    packages.erase(packages.begin());
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    Form()->cbKeepUpdate->setChecked(true);
    RunCheck();
    DownloadStoppingOnItsPage();
    const QString log = Text(Form()->mDownload);
    EXPECT_EQ(log.count(QStringLiteral("[E] Error downloading Package Report templates")), int(std::size(cases)))
        << log.toStdString();
    for (const TCase &c : cases)
        EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << c.what << "\n" << log.toStdString();
    EXPECT_EQ(wizard->Page(), 2) << "nothing to install";
    const QStringList left = FilesBelow(Program() + QStringLiteral("Update"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// A Cancel pressed right after Download, before the worker reaches the
// package server, is never lost: against a server that accepts but never
// greets, the wizard is idle again long before any time-out of the
// transfer.
TEST_F(SoftwareUpdateFixes, CancelRightAfterDownloadEndsAtOnce) {
    QTcpServer silent;  // the kernel accepts; nobody ever answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    ftpPortOverride = silent.serverPort();
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(wizard->Busy());
    Form()->btnCancel->click();
    // The transfer's own limits are longer than this wait.
    EXPECT_TRUE(PumpUntil([this] { return !wizard->Busy(); })) << Text(Form()->mDownload).toStdString();
    EXPECT_FALSE(Text(Form()->mDownload).contains(QStringLiteral("Downloading Package:")))
        << Text(Form()->mDownload).toStdString();

    // A new Download is not refused for the Cancel before: it reaches the
    // silent server again (and is cancelled there).
    if (!wizard->Busy() && Form()->btnStart->isEnabled()) {
        Form()->btnStart->click();
        ASSERT_TRUE(PumpUntil([&silent] { return silent.hasPendingConnections() || silent.waitForNewConnection(0); }));
        Form()->btnCancel->click();
        EXPECT_TRUE(PumpUntil([this] { return !wizard->Busy(); }));
    }
}

// Package files named like the installer's work folders ("stage",
// "replaced") download apart from them and install.
TEST_F(SoftwareUpdateFixes, PackageNamedLikeAWorkFolderInstalls) {
    OnlyTemplate(packages);
    ASSERT_EQ(packages.size(), 1u);
    packages[0].FileName = QStringLiteral("stage");
    TOfferedPackage second = packages[0];
    second.Section = QStringLiteral("Template-2");
    second.Keys.replaceInStrings(QStringLiteral("Report templates"), QStringLiteral("More templates"));
    second.FileName = QStringLiteral("replaced");
    second.SubDirectory = QStringLiteral("Template2");
    second.Zip = GoodPackage({{"Templates/more.htm", "<p>more</p>"}});
    packages.push_back(second);
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 3 && !wizard->Busy(); }))
        << Text(Form()->mDownload).toStdString() << Text(Form()->mInstallLog).toStdString();
    const QString log = Text(Form()->mInstallLog);
    EXPECT_TRUE(log.contains(QStringLiteral("[I] Package Installation finished"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[E]"))) << log.toStdString();
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("Templates/heat.htm")), QByteArray("<p/>"));
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("Templates/more.htm")), QByteArray("<p>more</p>"));
}

// Two downloads kept in the same minute go to two folders: the second never
// writes into the first one's folder.
TEST(KeptPackageFolders, EveryDownloadGetsAFolderOfItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + u'/';
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 31, 5));
    const QString first = CreateKeptPackageFolder(program, when);
    EXPECT_EQ(first, KeptPackageFolder(program, when));
    const QString second = CreateKeptPackageFolder(program, when.addSecs(20));
    const QString third = CreateKeptPackageFolder(program, when);
    QString base = first;
    base.chop(1);
    EXPECT_EQ(second, base + QStringLiteral("-2/"));
    EXPECT_EQ(third, base + QStringLiteral("-3/"));
    for (const QString &folder : {first, second, third})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // A file in the way is no folder to write into either.
    ASSERT_TRUE(TestFiles::WriteAll(base + QStringLiteral("-4"), "file"));
    EXPECT_EQ(CreateKeptPackageFolder(program, when), base + QStringLiteral("-5/"));
}

}  // namespace

namespace {

// Why an installation failed stands right below its "[E] ... failed" line.
TEST_F(SoftwareUpdateFixes, FailedInstallationTellsWhy) {
    // A program update without the program file.
    packages.resize(1);
    TRawZip zip;
    zip.Add(TRawEntry::File("Readme.txt", "what is new\n"));
    packages[0].Zip = zip.Bytes();
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 3 && !wizard->Busy(); }))
        << Text(Form()->mDownload).toStdString();
    const QStringList lines = Text(Form()->mInstallLog).split(u'\n');
    const qsizetype failed = lines.indexOf(QStringLiteral("[E] Installing Package failed [QOR Server 2.0.1.94]"));
    ASSERT_GE(failed, 0) << lines.join(u'\n').toStdString();
    ASSERT_LT(failed + 1, lines.size()) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[failed + 1].startsWith(QLatin1String("[E] ")) && lines[failed + 1].contains(QLatin1String("program file")))
        << lines.join(u'\n').toStdString();
    EXPECT_EQ(TestFiles::ReadAll(executable), QByteArray("old program\n"));
    EXPECT_EQ(restartRequests, 0);
}

// One package refused by the installation, the others installed: the run
// ends with the whole-installation bar at its end, as the download bars are.
TEST_F(SoftwareUpdateFixes, RefusedPackageStillBringsTheInstallationBarToItsEnd) {
    ASSERT_EQ(packages.size(), 3u);
    TRawZip zip;  // a program update without the program file
    zip.Add(TRawEntry::File("Readme.txt", "what is new\n"));
    zip.Add(TRawEntry::File("Changes.txt", "fixes\n"));
    packages[0].Zip = zip.Bytes();
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 3 && !wizard->Busy(); }))
        << Text(Form()->mDownload).toStdString();
    const QString log = Text(Form()->mInstallLog);
    EXPECT_TRUE(log.contains(QStringLiteral("[E] Installing Package failed [QOR Server 2.0.1.94]"))) << log.toStdString();
    EXPECT_TRUE(QFile::exists(Program() + QStringLiteral("Templates/info.ini")));
    EXPECT_GT(Form()->pbInstall->maximum(), 0);
    EXPECT_EQ(Form()->pbInstall->value(), Form()->pbInstall->maximum());
    EXPECT_EQ(Form()->pbDownload->value(), Form()->pbDownload->maximum());
}

// Freed while a package installs (the program shutting down): the
// installation is cancelled and rolled back, Update/Temp/ is left empty and
// the program folder as it was.
TEST_F(SoftwareUpdateFixes, FreedWhileInstallingRollsBackAndClears) {
    OnlyTemplate(packages);
    ASSERT_EQ(packages.size(), 1u);
    StartServers();
    if (IsSkipped())
        return;
    // The first look at the free space is the download check's, the second
    // the installation's: that one waits until the test lets it go.
    std::mutex lock;
    std::condition_variable wake;
    int calls = 0;
    bool blocked = false, released = false;
    freeSpaceHook = [&](const QString &) {
        std::unique_lock hold(lock);
        if (++calls == 2) {
            blocked = true;
            wake.notify_all();
            wake.wait_for(hold, std::chrono::milliseconds(HangGuardMs), [&] { return released; });
        }
        return int64_t(1) << 40;
    };
    const auto release = [&] {
        {
            std::lock_guard hold(lock);
            released = true;
        }
        wake.notify_all();
    };
    // Whatever happens below, the worker is let go and the wizard freed
    // while the hook's state still exists.
    struct TRelease {
        std::function<void()> run;
        ~TRelease() { run(); }
    } releaseOnExit{[&] {
        release();
        wizard.reset();
        freeSpaceHook = nullptr;
    }};
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard hold(lock);
        return blocked;
    })) << Text(Form()->mDownload).toStdString();
    EXPECT_TRUE(wizard->Busy());
    EXPECT_EQ(wizard->Page(), 3);

    release();
    wizard.reset();
    EXPECT_TRUE(FilesBelow(Program() + QStringLiteral("Update/Temp")).isEmpty())
        << FilesBelow(Program() + QStringLiteral("Update/Temp")).join(u' ').toStdString();
    // Whole or not at all.
    EXPECT_EQ(QFileInfo::exists(Program() + QStringLiteral("Templates/heat.htm")),
              QFileInfo::exists(Program() + QStringLiteral("Templates/info.ini")));
}

}  // namespace
