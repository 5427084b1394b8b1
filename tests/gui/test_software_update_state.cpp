// The page flow of the software update wizard and the figures of its
// download page, without widgets.

#include "gui/network/UpdateWizardState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using W = TUpdateWizardState;

// A compact picture of the buttons: B back, N next, S Download shown (s
// shown but disabled), I Import shown (i disabled), K keep box enabled, F
// package file enabled, P progress shown.
std::string Picture(const TUpdateWizardState &s) {
    const TUpdateWizardButtons &b = s.Buttons();
    std::string p;
    p += b.BackEnabled ? 'B' : '-';
    p += b.NextEnabled ? 'N' : '-';
    p += b.StartVisible ? (b.StartEnabled ? 'S' : 's') : '-';
    p += b.ImportVisible ? (b.ImportEnabled ? 'I' : 'i') : '-';
    p += b.KeepEnabled ? 'K' : '-';
    p += b.PackageFileEnabled ? 'F' : '-';
    p += b.ProgressVisible ? 'P' : '-';
    return p;
}

struct TStep {
    const char *Action;  // next back start import busy idle sel nosel download import file done
    int Page;
    W::TWork Work;
    const char *Buttons;
};

W::TWork Apply(TUpdateWizardState &s, const std::string &a) {
    if (a == "next")
        return s.Next();
    if (a == "back")
        return s.Back();
    if (a == "start")
        return s.StartDownload();
    if (a == "import")
        return s.StartImport();
    if (a == "busy")
        s.EnterBusy();
    else if (a == "idle")
        s.LeaveBusy();
    else if (a == "sel")
        s.SetAnySelected(true);
    else if (a == "nosel")
        s.SetAnySelected(false);
    else if (a == "download")
        s.ChooseMode(W::DownloadMode);
    else if (a == "importmode")
        s.ChooseMode(W::ImportMode);
    else if (a == "file")
        s.ChoosePackageFile(true);
    else if (a == "done")
        s.SetCheckDone(true);
    return W::None;
}

void RunTable(const std::vector<TStep> &steps) {
    TUpdateWizardState s;
    s.SetPage(0);
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep &t = steps[i];
        const W::TWork work = Apply(s, t.Action);
        EXPECT_EQ(work, t.Work) << "step " << i << " " << t.Action;
        EXPECT_EQ(s.Page(), t.Page) << "step " << i << " " << t.Action;
        EXPECT_EQ(Picture(s), t.Buttons) << "step " << i << " " << t.Action;
    }
}

}  // namespace

TEST(UpdateWizardState, DownloadModeRunsTheCheckListsAndDownloads) {
    RunTable({
        {"next", 1, W::RunCheck, "B-s-K--"},  // page 1: check; Download shown, nothing selected
        {"busy", 1, W::None, "--s-K-P"},
        {"done", 1, W::None, "--s-K-P"},
        {"sel", 1, W::None, "--s-K-P"},       // no start while busy
        {"idle", 1, W::None, "B-S-K--"},      // the check listed selected packages
        {"nosel", 1, W::None, "B-s-K--"},
        {"sel", 1, W::None, "B-S-K--"},
        {"next", 1, W::None, "B-S-K--"},      // Next stays off on the package page
        {"start", 2, W::Download, "--s-K--"}, // Download pressed: disabled, page 2
        {"busy", 2, W::None, "--s-K-P"},
        {"back", 2, W::None, "--s-K-P"},      // nothing moves while busy
    });
}

TEST(UpdateWizardState, BackToTheSourcePageRunsTheCheckAgain) {
    RunTable({
        {"next", 1, W::RunCheck, "B-s-K--"},
        {"busy", 1, W::None, "--s-K-P"},
        {"done", 1, W::None, "--s-K-P"},
        {"idle", 1, W::None, "B-s-K--"},
        {"back", 0, W::None, "-N--K--"},      // page 0 forgets the check
        {"next", 1, W::RunCheck, "B-s-K--"},
    });
}

TEST(UpdateWizardState, ImportModeNeedsAFileAndInstallsStraightAway) {
    RunTable({
        {"importmode", 0, W::None, "-----F-"}, // no file yet: no Next; keep box off, file edit on
        {"file", 0, W::None, "-N---F-"},
        {"download", 0, W::None, "-N--K--"},
        {"importmode", 0, W::None, "-N---F-"},
        {"next", 1, W::BuildFromFile, "B-Si-F-"},
        {"sel", 1, W::None, "B-SI-F-"},
    });
}

TEST(UpdateWizardState, ImportButtonFollowsTheSelectionAndOpensTheInstallation) {
    TUpdateWizardState s;
    s.SetPage(0);
    s.ChooseMode(W::ImportMode);
    s.ChoosePackageFile(true);
    EXPECT_EQ(s.Next(), W::BuildFromFile);
    s.SetAnySelected(false);
    // Download is shown in import mode as well; only Import follows the list.
    EXPECT_EQ(Picture(s), "B-Si-F-");
    EXPECT_EQ(s.StartImport(), W::None);
    s.SetAnySelected(true);
    EXPECT_EQ(Picture(s), "B-SI-F-");
    EXPECT_EQ(s.StartImport(), W::Install);
    EXPECT_EQ(s.Page(), 3);
    EXPECT_FALSE(s.Buttons().BackEnabled);
    EXPECT_FALSE(s.Buttons().NextEnabled);
}

TEST(UpdateWizardState, CancelStaysUsableWhileBusyAndAFailedDownloadMayBeRetried) {
    TUpdateWizardState s;
    s.SetPage(0);
    s.Next();
    s.EnterBusy();
    EXPECT_TRUE(s.Buttons().CancelEnabled);
    s.SetCheckDone(true);
    s.LeaveBusy();
    s.SetAnySelected(true);
    EXPECT_EQ(s.StartDownload(), W::Download);
    s.EnterBusy();
    EXPECT_TRUE(s.Buttons().CancelEnabled);
    EXPECT_FALSE(s.Buttons().StartEnabled);
    s.LeaveBusy();  // the download failed
    EXPECT_TRUE(s.Buttons().StartVisible);
    EXPECT_TRUE(s.Buttons().StartEnabled);
    EXPECT_EQ(s.StartDownload(), W::Download);
}

TEST(UpdateWizardLog, LinesCarryDirectionTimeAndStatus) {
    const int t = ((13 * 60 + 7) * 60 + 5) * 1000 + 42;  // 13:07:05.042
    struct {
        int Direction, Status;
        const char *Line;
    } cases[] = {
        {0, 0, "[>] 07:05.042 [I]  Hello"}, {1, 1, "[<] 07:05.042 [E]  Hello"},
        {2, 2, "[-] 07:05.042 [S]  Hello"}, {2, 3, "[-] 07:05.042 [F]  Hello"},
        {0, 9, "[>] 07:05.042 [-]  Hello"}, {7, 0, "[-] 07:05.042 [I]  Hello"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatUpdateLogLine(QStringLiteral("Hello"), c.Direction, c.Status, t), QLatin1String(c.Line));
    // A user text is never read as a format.
    EXPECT_EQ(FormatUpdateLogLine(QStringLiteral("%1 %s"), 2, 0, 0), QStringLiteral("[-] 00:00.000 [I]  %1 %s"));
}

TEST(UpdateWizardLog, ClockTexts) {
    struct {
        int64_t Seconds;
        const char *Text;
    } cases[] = {{0, "00:00"}, {5, "00:05"}, {59, "00:59"}, {60, "01:00"}, {3599, "59:59"}, {6000, "100:00"}, {-3, "00:00"}};
    for (const auto &c : cases)
        EXPECT_EQ(SecondsToClockText(c.Seconds), QLatin1String(c.Text)) << c.Seconds;
}

TEST(UpdateWizardMeter, SpeedTimeLeftAndKilobytes) {
    TDownloadMeter m;
    m.Start(10 * 1024 * 1024, 0);
    m.StartPackage(0);
    // Within the first second there is no speed yet: no time left shown.
    m.Progress(100000, 100000, 900);
    EXPECT_EQ(m.Speed(), 0);
    EXPECT_EQ(m.RemainingText(), QStringLiteral("00:00"));
    // After 2 s, 2 MiB: 1 MiB/s; 8 MiB to come: 8 s.
    m.Progress(2 * 1024 * 1024, 2 * 1024 * 1024, 2000);
    EXPECT_EQ(m.Speed(), 1024 * 1024);
    EXPECT_EQ(m.SpeedText(), QStringLiteral("1024"));
    EXPECT_EQ(m.RemainingText(), QStringLiteral("00:08"));
    EXPECT_EQ(m.ReceivedKbText(), QStringLiteral("2048"));
    EXPECT_EQ(m.RemainingKbText(), QStringLiteral("8192"));
    EXPECT_EQ(m.ElapsedText(65000), QStringLiteral("01:05"));
    // The speed is measured from the last update: 512 KiB in 1.5 s.
    m.Progress(2 * 1024 * 1024 + 512 * 1024, 2 * 1024 * 1024 + 512 * 1024, 2600);
    EXPECT_EQ(m.Speed(), 1024 * 1024);  // not yet a second since the last update
    m.Progress(2 * 1024 * 1024 + 512 * 1024, 2 * 1024 * 1024 + 512 * 1024, 3500);
    EXPECT_EQ(m.Speed(), 349525);  // 512 KiB * 1000 / 1500, rounded
    // A new package counts from its own start (fewer bytes than last time).
    m.PackageDone(3 * 1024 * 1024);
    m.StartPackage(3500);
    m.Progress(300000, 3 * 1024 * 1024 + 300000, 5500);
    EXPECT_EQ(m.Speed(), 150000);
    EXPECT_EQ(m.CompletedBytes(), 3 * 1024 * 1024);
    // Everything received: nothing left, whatever the speed.
    m.Progress(7 * 1024 * 1024, 10 * 1024 * 1024, 7000);
    EXPECT_EQ(m.RemainingText(), QStringLiteral("00:00"));
}
