// The update wizard must never let a download it then refuses take the place
// of a package kept earlier: the kept folder of a download is named by the
// minute, so a second download in that minute writes into the same folder.

#include "UpdateWizardFixture.h"

#include "network/UpdatePackages.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using ReviewUpdateWizard = TUpdateWizardFixture;

// A package kept a moment ago (good, with its package file) and a damaged
// download of the same package now: the damaged one is refused and the kept
// one is still there, byte for byte.
TEST_F(ReviewUpdateWizard, RefusedDownloadLeavesAKeptPackageOfTheSameNameAlone) {
    // Only the template set is offered; its file on the server is damaged
    // (its entry's checksum is wrong) but exactly as long as the answer
    // says.
    packages.erase(std::remove_if(packages.begin(), packages.end(),
                                  [](const TOfferedPackage &p) { return p.FileName != QLatin1String("tpl.zip"); }),
                   packages.end());
    ASSERT_EQ(packages.size(), 1u);
    const QByteArray good = packages[0].Zip;
    TRawZip bad;
    TRawEntry entry = TRawEntry::File("Templates/info.ini", "[DataInfo]\r\nVersion=2\r\n");
    entry.DeclaredCrc = 0x12345678u;
    bad.Add(entry);
    const QByteArray damaged = bad.Bytes();
    packages[0].Zip = damaged;
    StartServers();
    if (IsSkipped())
        return;

    // Kept packages of the minutes around the download, each with its
    // package file naming it.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList keptFiles;
    for (int minute = -1; minute <= 3; ++minute) {
        const QString folder = KeptPackageFolder(Program(), now.addSecs(60 * minute));
        ASSERT_TRUE(TestFiles::WriteAll(folder + QStringLiteral("tpl.zip"), good));
        ASSERT_TRUE(TestFiles::WriteAll(folder + QStringLiteral("Package [earlier].upc"), "kept earlier\r\n"));
        keptFiles << folder + QStringLiteral("tpl.zip");
    }

    Open(Program(), ServerAddress());
    Form()->cbKeepUpdate->setChecked(true);
    RunCheck();
    DownloadStoppingOnItsPage();
    const QString log = Text(Form()->mDownload);
    EXPECT_TRUE(log.contains(QStringLiteral("[E] Error downloading Package Report templates"))) << log.toStdString();

    for (const QString &kept : keptFiles) {
        EXPECT_TRUE(QFileInfo::exists(kept)) << "a refused download removed the kept package " << kept.toStdString();
        EXPECT_EQ(TestFiles::ReadAll(kept), good) << kept.toStdString();
    }
}

}  // namespace

namespace {

// The program shutting down frees the wizard without asking it (no close
// query) while its worker lists a folder on a package server that stalled:
// the destruction ends the listing at once instead of waiting for the
// server, leaves no thread and no file in the download folder, and the FTP
// manager freed afterwards ends as well.
TEST_F(ReviewUpdateWizard, FreedWhileAListingStallsEndsAtOnce) {
    packages.resize(1);
    // Every data connection stops after one byte: the listing of the
    // initial folder hangs.
    StartServers({QStringLiteral("--stall-after"), QStringLiteral("1")});
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([this] {
        for (const QString &line : ServerLog(ftpLog))
            if (line.startsWith(QLatin1String("LIST")) || line.startsWith(QLatin1String("MLSD")) ||
                line.startsWith(QLatin1String("NLST")))
                return true;
        return false;
    })) << ServerLog(ftpLog).join(u'\n').toStdString();
    ASSERT_TRUE(wizard->Busy());

    // Reaching the guard means the destruction waited for the server.
    std::mutex lock;
    std::condition_variable wake;
    bool freed = false;
    std::atomic<bool> guardReached{false};
    const auto release = [&] {
        {
            std::lock_guard hold(lock);
            freed = true;
        }
        wake.notify_all();
    };
    {
        TScopedThread watchdog(
            [&] {
                std::unique_lock hold(lock);
                guardReached = !wake.wait_for(hold, std::chrono::milliseconds(HangGuardMs), [&] { return freed; });
            },
            release);
        wizard.reset();
        ftpManager.reset();
        release();
    }
    EXPECT_FALSE(guardReached) << "freeing the wizard waited for the stalled server";
    EXPECT_TRUE(FilesBelow(Program() + QStringLiteral("Update/Temp")).isEmpty())
        << FilesBelow(Program() + QStringLiteral("Update/Temp")).join(u' ').toStdString();
}

}  // namespace
