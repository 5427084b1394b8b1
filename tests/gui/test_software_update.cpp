// The software update wizard driven through its controls against the test
// update server and FTP package server on 127.0.0.1.

#include "UpdateWizardFixture.h"

#include <QRegularExpression>

namespace {

// The index of the first line of text containing part; -1 when none.
int LineOf(const QString &text, const QString &part, int from = 0) {
    // Lines are counted from 0 and the search is case-sensitive. The caller gets a line index
    // instead of a character offset, so it can resume after a hit by passing that index plus one.
    // A start at or past the last line skips the loop and gives -1.
    const QStringList lines = text.split(u'\n');
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(part))
            return i;
    return -1;
}

// The parts appear in this order, each on its own line.
void ExpectInOrder(const QString &text, const QStringList &parts) {
    int at = 0;
    for (const QString &part : parts) {
        const int line = LineOf(text, part, at);
        // A missing part is reported without ending the loop, and the search position stays put.
        // One gap therefore doesn't hide whether the later parts are there.
        EXPECT_GE(line, 0) << "missing after line " << at << ": " << part.toStdString() << "\n" << text.toStdString();
        if (line >= 0)
            at = line + 1;
    }
}

// The *.upc files below a folder.
QStringList PackageFiles(const QString &folder) {
    // The folder is put straight in front of each name found, so it has to end with a slash.
    QStringList found;
    for (const QString &f : TUpdateWizardFixture::FilesBelow(folder))
        if (f.endsWith(QLatin1String(".upc")))
            found << folder + f;
    return found;
}

// Swaps the dialog's shared package file chooser for one that answers with a fixed path, so a test
// can press the choose button without a file dialog opening. The swap lasts as long as the object
// lives.
class TChooserReplacement {
public:
    explicit TChooserReplacement(QString path) : m_old(TGUI_SoftwareUpdateDlg::PackageFileChooser()) {
        // The old chooser was already saved by the initializer, before this assignment overwrites
        // it. The path is captured by value because the constructor argument is gone by the time
        // the button calls the lambda.
        TGUI_SoftwareUpdateDlg::PackageFileChooser() = [path](QWidget *) { return path; };
    }
    // Without this, later tests in the same process would still be given the fixed path.
    ~TChooserReplacement() { TGUI_SoftwareUpdateDlg::PackageFileChooser() = m_old; }

private:
    TGUI_SoftwareUpdateDlg::TPackageFileChooser m_old;
};

}  // namespace

using SoftwareUpdateWizard = TUpdateWizardFixture;

// The servers run although no address is set: their empty logs then show that nothing was sent,
// not merely that nobody was listening.
TEST_F(SoftwareUpdateWizard, WithoutAnAddressNothingIsSent) {
    StartServers();
    // A skip raised inside a helper only leaves that helper, so each test has to look for it and
    // return by itself.
    if (IsSkipped())
        return;
    Open(Program(), QString());
    EXPECT_EQ(Form()->edtQORWebServer->text(), QString());
    RunCheck();
    EXPECT_TRUE(Text(Form()->mUpdateLog).contains(QStringLiteral("No QOR Update Server address is set")))
        << Text(Form()->mUpdateLog).toStdString();
    EXPECT_EQ(Form()->PackageModel->rowCount(), 0);
    EXPECT_FALSE(Form()->btnStart->isEnabled());
    EXPECT_TRUE(Form()->btnBack->isEnabled());
    EXPECT_TRUE(ServerLog(httpLog).isEmpty());
    EXPECT_TRUE(ServerLog(ftpLog).isEmpty());
}

// Runs in two halves. The first downloads, installs and keeps the packages; the second opens a new
// wizard on another program folder and installs from the kept files alone.
TEST_F(SoftwareUpdateWizard, DownloadsInstallsKeepsAndInstallsTheKeptPackagesElsewhere) {
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    EXPECT_EQ(Form()->edtQORWebServer->text(), ServerAddress());
    EXPECT_FALSE(Form()->edtUpdatePackage->isEnabled());
    // The kept files are the input of the second half, so without this tick there would be no
    // package file to import.
    Form()->cbKeepUpdate->setChecked(true);
    RunCheck();

    // The check, as logged and as the server saw it.
    const QString log = Text(Form()->mUpdateLog);
    ExpectInOrder(log, {QStringLiteral("Connecting to QOR Update Server [%1]...").arg(ServerAddress()),
                        QStringLiteral("Received Acknowledge from QOR Update Server"),
                        QStringLiteral("Connection to QOR Update Server established"),
                        QStringLiteral("Checking for available Software Updates on WebServer..."),
                        QStringLiteral("Received Version Data from QOR Update Server"),
                        QStringLiteral("1 Software Update available on WebServer"),
                        QStringLiteral("1 Language Packages available on WebServer"),
                        QStringLiteral("1 Template Packages available on WebServer")});
    // The time differs from run to run, so only its shape is checked, as in "[>] 05:12.034 [I]
    // Connecting to", with two blanks before the text.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[>\\] \\d\\d:\\d\\d\\.\\d{3} \\[I\\]  Connecting to"))
                    .match(log.split(u'\n').first())
                    .hasMatch())
        << log.toStdString();
    EXPECT_NE(LineOf(log, QStringLiteral("[-] ")), -1);
    // The log is a list and contains() compares whole entries, so the request has to match
    // exactly, including the order of its parameters.
    EXPECT_TRUE(ServerLog(httpLog).contains(
        QStringLiteral("GET /script/update.php?AppType=20&MajorID=2&MinorID=0&ReleaseID=1&CompilationID=93")))
        << ServerLog(httpLog).join(u'\n').toStdString();

    // The list: groups by kind title, sorted descending.
    EXPECT_EQ(Groups(), (QStringList{QStringLiteral("Template Packages"), QStringLiteral("Software Update Packages"),
                                     QStringLiteral("Language Packages")}));
    const QStringList rows = Rows();
    // Fatal on purpose: the checks below index into the list. Rows follow the group order, so the
    // template comes before the software update.
    ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[1], QStringLiteral("x|Software Update Packages|QOR Server 2.0.1.94|v2.0.1.94|0.00 MB"));
    EXPECT_EQ(rows[0], QStringLiteral("x|Template Packages|Report templates|v2|0.00 MB"));
    EXPECT_TRUE(Form()->btnStart->isVisible());
    ASSERT_TRUE(Form()->btnStart->isEnabled());

    // Clicking a row toggles it; nothing selected: no download.
    QStandardItemModel *m = Form()->PackageModel;
    // One entry is taken below each group, which covers all three packages. Plain model indexes
    // stay valid only while no rows are inserted, removed or moved, so they must not be kept
    // across another check.
    std::vector<QModelIndex> packageRows;
    for (int g = 0; g < m->rowCount(); ++g)
        packageRows.push_back(m->index(0, TGUI_SoftwareUpdateDlg::colDescription, m->index(g, 0)));
    // The signal is emitted directly, which runs the connected handler without simulating a mouse.
    // The first round deselects all packages; the second selects them again, since the download
    // below needs all three.
    for (const QModelIndex &i : packageRows)
        emit Form()->cxPackageGrid->clicked(i);
    EXPECT_FALSE(Form()->btnStart->isEnabled());
    for (const QModelIndex &i : packageRows)
        emit Form()->cxPackageGrid->clicked(i);
    ASSERT_TRUE(Form()->btnStart->isEnabled());

    // Has to be in place before the click, because the restart question comes up while the
    // installation runs. It lives on the heap so that it can be ended in mid-test, before the
    // second half creates its own.
    auto answers = std::make_unique<TMessageBoxAnswers>();
    Form()->btnStart->click();
    // Both conditions are needed: the page can already show while the installation is still
    // working.
    ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 3 && !wizard->Busy(); }))
        << Text(Form()->mDownload).toStdString();

    // Packages are fetched as software, language, template, which is not the order of the list on
    // screen.
    ExpectInOrder(Text(Form()->mDownload),
                  {QStringLiteral("[I] Downloading Package: QOR Server 2.0.1.94"),
                   QStringLiteral("[I] Downloading Package QOR Server 2.0.1.94 finished"),
                   QStringLiteral("[I] Downloading Package: German"),
                   QStringLiteral("[I] Downloading Package German finished"),
                   QStringLiteral("[I] Downloading Package: Report templates"),
                   QStringLiteral("[I] Downloading Package Report templates finished"),
                   QStringLiteral("[I] Extracting 3 Packages...")});
    EXPECT_EQ(Form()->pbDownload->value(), Form()->pbDownload->maximum());
    EXPECT_GT(progressCalls, 0);
    EXPECT_TRUE(Text(Form()->mInstallLog).contains(QStringLiteral("[I] Package Installation finished")))
        << Text(Form()->mInstallLog).toStdString();
    EXPECT_TRUE(ServerLog(ftpLog).contains(QStringLiteral("PASS secret")));

    // Installed into the program folder; the language registered; the
    // restart asked once and requested once.
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("qor_server")), QByteArray("new program\n"));
    // A replaced program without its execute permission could not be started again after the
    // update.
    EXPECT_TRUE(QFileInfo(Program() + QStringLiteral("qor_server")).isExecutable());
    EXPECT_TRUE(QFile::exists(Program() + QStringLiteral("Templates/info.ini")));
    EXPECT_TRUE(QFile::exists(Program() + QStringLiteral("Languages/Language_German.lng")));
    ASSERT_EQ(addedLanguages.size(), 1u);
    EXPECT_EQ(addedLanguages[0].first, QStringLiteral("Deutsch"));
    EXPECT_EQ(addedLanguages[0].second, QStringLiteral("Language_German.lng"));
    // One question for the whole run, although three packages were installed.
    ASSERT_EQ(answers->Shown.size(), 1u);
    EXPECT_TRUE(answers->Shown[0].Text.contains(QStringLiteral("restarts")));
    EXPECT_EQ(answers->Shown[0].Buttons, 1);
    answers.reset();
    EXPECT_EQ(restartRequests, 1);
    EXPECT_FALSE(Form()->btnCancel->isVisible());
    // Keeping the packages must not leave the working copies behind; the kept ones are in
    // Update/Package.
    EXPECT_TRUE(FilesBelow(Program() + QStringLiteral("Update/Temp")).isEmpty());

    // The kept packages and their package file.
    const QStringList upc = PackageFiles(Program() + QStringLiteral("Update/Package/"));
    ASSERT_EQ(upc.size(), 1) << FilesBelow(Program() + QStringLiteral("Update")).join(u' ').toStdString();
    // The package file lies in the same folder as the zips it belongs to, so its path also locates
    // them.
    const QString kept = QFileInfo(upc[0]).absolutePath() + u'/';
    for (const char *zip : {"soft.zip", "tpl.zip", "lang.zip"})
        EXPECT_TRUE(QFile::exists(kept + QLatin1String(zip))) << zip;

    // Elsewhere, offline: import mode installs from the package file.
    wizard.reset();
    // The logs keep growing over the whole test. These counts are the marks that the end of the
    // test compares with to show that the import sent nothing.
    const int httpRequests = ServerLog(httpLog).size();
    const int ftpCommands = ServerLog(ftpLog).size();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString program2 = other.path() + u'/';
    // The new folder starts with nothing but an old program, so templates found there later can
    // only come from the import.
    ASSERT_TRUE(TestFiles::WriteAll(program2 + QStringLiteral("qor_server"), "old program\n"));
    // Must come before the choose button is triggered, or the dialog's usual chooser would run.
    TChooserReplacement chooser(upc[0]);
    Open(program2, ServerAddress());
    Form()->rbImportUpdate->setChecked(true);
    // Import mode has no source until a package file is chosen, so Next stays disabled up to that
    // point. Keeping packages applies to downloads and is disabled too.
    EXPECT_FALSE(Form()->btnNext->isEnabled());
    EXPECT_FALSE(Form()->cbKeepUpdate->isEnabled());
    EXPECT_TRUE(Form()->edtUpdatePackage->isEnabled());
    Form()->btnChoosePackage->trigger();
    EXPECT_TRUE(Form()->btnNext->isEnabled());
    RunCheck();
    ExpectInOrder(Text(Form()->mUpdateLog), {QStringLiteral("1 Software Update available in Package"),
                                             QStringLiteral("1 Language Packages available in Package"),
                                             QStringLiteral("1 Template Packages available in Package")});
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_TRUE(Form()->btnImport->isVisible());
    ASSERT_TRUE(Form()->btnImport->isEnabled());
    TMessageBoxAnswers answers2;
    Form()->btnImport->click();
    ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 3 && !wizard->Busy(); }));
    EXPECT_TRUE(Text(Form()->mInstallLog).contains(QStringLiteral("[I] Package Installation finished")))
        << Text(Form()->mInstallLog).toStdString();
    EXPECT_EQ(TestFiles::ReadAll(program2 + QStringLiteral("qor_server")), QByteArray("new program\n"));
    EXPECT_TRUE(QFile::exists(program2 + QStringLiteral("Templates/heat.htm")));
    // The fixture's counters run on from the first half, so one more language and one more restart
    // request make 2 each. The message box record is new and therefore holds 1.
    EXPECT_EQ(addedLanguages.size(), 2u);
    EXPECT_EQ(answers2.Shown.size(), 1u);
    EXPECT_EQ(restartRequests, 2);
    // The kept packages stay where they were; nothing went to any server.
    EXPECT_TRUE(QFile::exists(kept + QStringLiteral("soft.zip")));
    EXPECT_EQ(ServerLog(httpLog).size(), httpRequests);
    EXPECT_EQ(ServerLog(ftpLog).size(), ftpCommands);
}

// Going back must not reuse the earlier result: Next sends a second request, and its packages
// replace the list, giving 3 rows and not 6.
TEST_F(SoftwareUpdateWizard, BackToTheSourceAndNextChecksAgain) {
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    EXPECT_EQ(Requests(QStringLiteral("/script/update.php")), 1);
    ASSERT_TRUE(Form()->btnBack->isEnabled());
    Form()->btnBack->click();
    EXPECT_EQ(wizard->Page(), 0);
    RunCheck();
    EXPECT_EQ(Requests(QStringLiteral("/script/update.php")), 2);
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_EQ(LineOf(Text(Form()->mUpdateLog), QStringLiteral("Connecting to")), 0);
}

TEST_F(SoftwareUpdateWizard, ServerWithoutUpdatesListsNothing) {
    // Emptied before the servers start, so that their answer already lists no packages.
    packages.clear();
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    EXPECT_NE(LineOf(Text(Form()->mUpdateLog), QStringLiteral(">> No Software Updates available")), -1);
    // Groups are the top-level rows, so a count of 0 also rules out empty group headings.
    EXPECT_EQ(Form()->PackageModel->rowCount(), 0);
    EXPECT_FALSE(Form()->btnStart->isEnabled());
}

TEST_F(SoftwareUpdateWizard, UnreachableServerIsLogged) {
    // The server does run here but reports no connectivity. The wizard has to stop at that answer,
    // which is why no version request may show up in the log.
    StartServers({}, {QStringLiteral("--connectivity"), QStringLiteral("Connectivity=0")});
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    EXPECT_NE(LineOf(Text(Form()->mUpdateLog),
                     QStringLiteral("[F]  Could not connect to QOR Update Server [%1]").arg(ServerAddress())),
              -1)
        << Text(Form()->mUpdateLog).toStdString();
    EXPECT_EQ(Requests(QStringLiteral("update.php")), 0);
}

// A stalled package server: Cancel (or closing the window) ends the
// download within a moment and leaves no file behind.
class SoftwareUpdateStall : public TUpdateWizardFixture, public ::testing::WithParamInterface<bool> {};

// The parameter picks how the download is ended: false presses Cancel, true closes the window.
TEST_P(SoftwareUpdateStall, CancelOrCloseEndsAStalledDownloadWithoutAFile) {
    const bool closeWindow = GetParam();
    QByteArray big;
    // The bytes vary because a run of one value could be packed to almost nothing, too short to
    // reach the stall. The largest product is 199999 * 7919 = 1583792081, which still fits a
    // 32-bit int.
    for (int i = 0; i < 200000; ++i)
        big += char((i * 7919) >> 3);
    // Leaves only the software package, so the stalled transfer is the only one and no other
    // download can follow it.
    packages.resize(1);
    packages[0].Zip = GoodPackage({{"qor_server", big}});
    StartServers({QStringLiteral("--stall-after"), QStringLiteral("1000")});
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    ASSERT_TRUE(Form()->btnStart->isEnabled());
    Form()->btnStart->click();
    // Waits for the wizard's log line and for the server to have seen the request. Ending earlier
    // could hit the time before the transfer began, and the stall would not be tested.
    ASSERT_TRUE(PumpUntil([this] {
        return Text(Form()->mDownload).contains(QStringLiteral("Downloading Package:")) &&
               ServerLog(ftpLog).contains(QStringLiteral("RETR soft.zip"));
    })) << Text(Form()->mDownload).toStdString();
    EXPECT_TRUE(wizard->Busy());
    EXPECT_TRUE(Form()->btnCancel->isEnabled());
    if (closeWindow) {
        Form()->CloseForm();
        EXPECT_TRUE(Form()->isVisible());  // refused while busy, closes once the work ended
        ASSERT_TRUE(PumpUntil([this] { return !wizard->Busy() && !Form()->isVisible(); }));
    } else {
        Form()->btnCancel->click();
        ASSERT_TRUE(PumpUntil([this] { return !wizard->Busy(); }));
        // Cancel leaves the user on the download page with the window open, while closing takes
        // the window away.
        EXPECT_EQ(wizard->Page(), 2);
        EXPECT_TRUE(Form()->isVisible());
    }
    EXPECT_TRUE(Text(Form()->mInstallLog).isEmpty());
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("qor_server")), QByteArray("old program\n"));
    // Polled instead of checked once, since the partial file may disappear slightly after the
    // wizard stops being busy.
    ASSERT_TRUE(PumpUntil([this] { return FilesBelow(Program() + QStringLiteral("Update/Temp")).isEmpty(); }))
        << FilesBelow(Program() + QStringLiteral("Update/Temp")).join(u' ').toStdString();
}

// The generator turns the parameter into a readable ending, so the runs are listed as .../Cancel
// and .../Close instead of /0 and /1.
INSTANTIATE_TEST_SUITE_P(Both, SoftwareUpdateStall, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Close" : "Cancel"; });

TEST_F(SoftwareUpdateWizard, FailedDownloadsAreNeitherInstalledNorKept) {
    sizeLie = true;  // every package file is shorter than the answer says
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    // Ticked so that a failed download would have the chance to end up among the kept packages;
    // the check of the whole Update folder below covers that.
    Form()->cbKeepUpdate->setChecked(true);
    RunCheck();
    DownloadStoppingOnItsPage();
    const QString log = Text(Form()->mDownload);
    // All three errors are expected because one failed package does not stop the next from being
    // tried.
    ExpectInOrder(log, {QStringLiteral("[E] Error downloading Package QOR Server 2.0.1.94"),
                        QStringLiteral("[E] Error downloading Package German"),
                        QStringLiteral("[E] Error downloading Package Report templates")});
    EXPECT_EQ(LineOf(log, QStringLiteral("finished")), -1) << log.toStdString();
    // Nothing was fetched, so nothing is extracted.
    EXPECT_EQ(LineOf(log, QStringLiteral("Extracting")), -1) << log.toStdString();
    EXPECT_TRUE(Text(Form()->mInstallLog).isEmpty());
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("qor_server")), QByteArray("old program\n"));
    EXPECT_TRUE(addedLanguages.empty());
    EXPECT_EQ(restartRequests, 0);
    const QStringList left = FilesBelow(Program() + QStringLiteral("Update"));
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    // The download may be tried again.
    EXPECT_TRUE(Form()->btnStart->isVisible());
    EXPECT_TRUE(Form()->btnStart->isEnabled());
}

// One refused package must not hold up the others: the remaining two are still downloaded and
// installed, so the wizard does reach the last page.
TEST_F(SoftwareUpdateWizard, UnsafeFileNamesAndAMissingHostAreRefused) {
    packages[0].FileName = QStringLiteral("../soft.zip");
    StartServers();
    if (IsSkipped())
        return;
    Open(Program(), ServerAddress());
    RunCheck();
    Form()->btnStart->click();
    ASSERT_TRUE(PumpUntil([this] { return !wizard->Busy() && wizard->Page() == 3; }))
        << Text(Form()->mDownload).toStdString();
    EXPECT_NE(LineOf(Text(Form()->mDownload), QStringLiteral("[E] Could not find Package on WebServer [QOR Server 2.0.1.94]")),
              -1);
    // The extraction line counts every selected package, the refused one too.
    EXPECT_NE(LineOf(Text(Form()->mDownload), QStringLiteral("[I] Extracting 3 Packages...")), -1)
        << Text(Form()->mDownload).toStdString();
    // Each entry is searched for the bare name, which also catches a request that carries a path,
    // such as one for ../soft.zip.
    for (const QString &line : ServerLog(ftpLog))
        EXPECT_FALSE(line.contains(QStringLiteral("soft.zip"))) << line.toStdString();
    EXPECT_EQ(TestFiles::ReadAll(Program() + QStringLiteral("qor_server")), QByteArray("old program\n"));
    // Comes from the template package, which shows that the rest of the selection was installed.
    EXPECT_TRUE(QFile::exists(Program() + QStringLiteral("Templates/info.ini")));
    EXPECT_FALSE(QFile::exists(Program() + QStringLiteral("../soft.zip")));

    // An answer without an FTP host: no connection, a log line, page 2 stays.
    wizard.reset();
    ftpHostOverride = QStringLiteral("");
    // The servers are already running, so the changed answer is written over the file by hand
    // before the new wizard asks for it.
    ASSERT_TRUE(TestFiles::WriteAll(serverDir.path() + QStringLiteral("/update.ini"), Answer().toUtf8()));
    // The log still holds the transfers of the first half, so an unchanged count is the proof
    // here, not an empty log.
    const int ftpCommands = ServerLog(ftpLog).size();
    Open(Program(), ServerAddress());
    RunCheck();
    DownloadStoppingOnItsPage();
    EXPECT_NE(LineOf(Text(Form()->mDownload), QStringLiteral("[E] No package server")), -1)
        << Text(Form()->mDownload).toStdString();
    EXPECT_EQ(ServerLog(ftpLog).size(), ftpCommands);
}
