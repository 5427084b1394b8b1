/*
 * A test adjusts the offer and the override fields, calls StartServers, which writes the ZIP files
 * and the generated answer, and then Open with ServerAddress, which builds the wizard on Sources.
 * The order matters, because the answer carries the FTP server's port and the address carries the
 * HTTP server's port. The callbacks in Sources write what the wizard asks for into fields of the
 * fixture, and the tests read these together with the server logs, the form's controls and the
 * files on disk.
 */
#pragma once
// The software update wizard on a program folder of its own, with the test
// update server (HTTP) and package server (FTP) on 127.0.0.1: an update
// answer offering a Software, a Template and a Language package, their ZIP
// files below the FTP root, and the wizard's sources recording what the
// wizard asks of the program (languages added, restart requests).
//
// Everything is driven through the form's controls by name; waits run the
// event loop (QTRY_ / PumpUntil) and never a blocking helper.

#include "BadPackages.h"
#include "BoxAnswers.h"
#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include "common/Security.h"
#include "gui/network/SoftwareUpdate.h"
#include "gui/network/SoftwareUpdateForm.h"
#include "network/FtpManager.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>

using namespace BadPackages;
#include <memory>

// One package in both its forms. Section and Keys open its block in the answer, SubDirectory and
// FileName close it and also place the ZIP file below OnlineUpdate/. The part of Section before
// the dash is the kind, so "Software-1" counts towards Software.
struct TOfferedPackage {
    QString Section;     // "Software-1"
    QStringList Keys;    // "Name=...", ... in the answer's order
    QString SubDirectory;
    QString FileName;
    QByteArray Zip;
};

class TUpdateWizardFixture : public TEnglishFormsFixture {
public:
    // Files below a folder, relative, sorted.
    static QStringList FilesBelow(const QString &folder) {
        // Folders themselves are not listed, so an empty one leaves no trace in the result. Hidden
        // files are included, so a leftover dot file shows up in a comparison, and the sort is
        // needed because QDirIterator promises no order.
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(folder).relativeFilePath(it.next());
        files.sort();
        return files;
    }

protected:
    // Separate from the program folder, so that listing the program with FilesBelow never picks up
    // the answer, the logs or the served packages.
    QTemporaryDir serverDir;
    TLocalServer http, ftp;
    QString httpLog, ftpLog;
    QString ftpRoot;
    // Owned here and created by Sources; the wizard is handed only a raw pointer to it.
    std::unique_ptr<TCore_FtpManager> ftpManager;
    std::unique_ptr<TFlow_SoftwareUpdate> wizard;
    // Set by the wizard through SetDownloadProgressHandler. It can be empty, so it is tested
    // before each call.
    std::function<void(int64_t)> progressHandler;
    int progressCalls = 0;
    int restartRequests = 0;
    std::vector<std::pair<QString, QString>> addedLanguages;
    // Stands in for the program's stored setting. It belongs to the fixture and not to the wizard,
    // so a name stored by one wizard is still there for the next one opened in the same test.
    QString storedBackup;
    QString executable;

    QString Program() const { return Root(); }

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be asked for here before going on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(serverDir.isValid());
        // The closing slash is part of the value, since the paths below are appended to it
        // directly.
        ftpRoot = serverDir.path() + QStringLiteral("/ftp/");
        httpLog = serverDir.path() + QStringLiteral("/http.log");
        ftpLog = serverDir.path() + QStringLiteral("/ftp.log");
        ASSERT_TRUE(QDir().mkpath(ftpRoot + QStringLiteral("OnlineUpdate")));
        // No separator is added, so Root() has to end in a slash.
        executable = Program() + QStringLiteral("qor_server");
        ASSERT_TRUE(TestFiles::WriteAll(executable, "old program\n"));
        // A newly written file has no execute bit. Setting it gives the old program the mode of an
        // installed one before an update replaces it.
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The offer: a newer program that asks for a restart, a template set
        // and a language, each in its own folder of the package server.
        packages = {
            {QStringLiteral("Software-1"),
             {QStringLiteral("Name=QOR Server 2.0.1.94"), QStringLiteral("Size=%SIZE%"),
              QStringLiteral("VersionFile=qor_server"), QStringLiteral("ForceRestart=1"),
              QStringLiteral("PackageRequired=1"), QStringLiteral("Major=2"), QStringLiteral("Minor=0"),
              QStringLiteral("Release=1"), QStringLiteral("Compilation=94")},
             QStringLiteral("Software"), QStringLiteral("soft.zip"),
             [] {
                 // Built entry by entry because the program needs its own file mode, for which the
                 // name and content pairs given to GoodPackage below have no place.
                 TRawZip zip;
                 zip.Add(TRawEntry::File("qor_server", "new program\n", ModeExecutable));
                 zip.Add(TRawEntry::File("Readme.txt", "what is new\n"));
                 return zip.Bytes();
             }()},
            {QStringLiteral("Template-1"),
             {QStringLiteral("Name=Report templates"), QStringLiteral("Size=%SIZE%"), QStringLiteral("Version=2"),
              QStringLiteral("VersionFile=Templates/info.ini"), QStringLiteral("PackageRequired=1")},
             QStringLiteral("Template"), QStringLiteral("tpl.zip"),
             GoodPackage({{"Templates/info.ini", "[DataInfo]\r\nVersion=2\r\n"}, {"Templates/heat.htm", "<p/>"}})},
            {QStringLiteral("Language-1"),
             {QStringLiteral("Name=German"), QStringLiteral("Size=%SIZE%"), QStringLiteral("Version=1"),
              QStringLiteral("VersionFile=Language_German.lng"), QStringLiteral("NodeName=Deutsch"),
              QStringLiteral("PackageRequired=1")},
             QStringLiteral("Language"), QStringLiteral("lang.zip"),
             GoodPackage({{"Languages/Language_German.lng", "texts"}})},
        };
    }

    void TearDown() override {
        // The wizard goes before the FTP manager, because its sources carry a raw pointer to that
        // manager.
        wizard.reset();
        ftpManager.reset();
    }

    // Filled by SetUp with the default offer. Changes have to be made before StartServers, which
    // writes the files and the answer once.
    std::vector<TOfferedPackage> packages;
    // Extra lines of the answer's [FTP] section, replacing the defaults.
    QString ftpHostOverride;
    // Answers the installer's free-space questions when set (any thread).
    std::function<int64_t(const QString &folder)> freeSpaceHook;
    // A package server port other than the FTP server's (0: the server's).
    int ftpPortOverride = 0;
    // Announces each package 100 bytes larger than it is: a ZIP of 500 bytes is offered with
    // Size=600 while the served file stays at 500.
    bool sizeLie = false;

    // Writes the package files and the answer, starts both servers.
    void StartServers(const QStringList &ftpExtra = {}, const QStringList &httpExtra = {}) {
        // Each ZIP lands where the answer points to, for example OnlineUpdate/Software/soft.zip
        // below the FTP root.
        for (const TOfferedPackage &p : packages) {
            ASSERT_TRUE(QDir().mkpath(ftpRoot + QStringLiteral("OnlineUpdate/") + p.SubDirectory));
            ASSERT_TRUE(TestFiles::WriteAll(ftpRoot + QStringLiteral("OnlineUpdate/") + p.SubDirectory + u'/' +
                                                  p.FileName,
                                              p.Zip));
        }
        // The FTP server starts first, because its port is known only then and the answer written
        // next has to name it. The login passed here must agree with the User and Passwd lines of
        // Answer.
        SKIP_UNLESS_STARTED(ftp.Start(QStringLiteral("ftp_server.py"),
                                      QStringList{QStringLiteral("--root"), ftpRoot, QStringLiteral("--user"),
                                                  QStringLiteral("upd"), QStringLiteral("--password"),
                                                  QStringLiteral("secret"), QStringLiteral("--log"), ftpLog} +
                                          ftpExtra));
        // Written before the HTTP server starts, so the file it is told to serve already exists.
        ASSERT_TRUE(TestFiles::WriteAll(serverDir.path() + QStringLiteral("/update.ini"), Answer().toUtf8()));
        SKIP_UNLESS_STARTED(http.Start(QStringLiteral("update_server.py"),
                                       QStringList{QStringLiteral("--root"), serverDir.path(),
                                                   QStringLiteral("--update-file"),
                                                   serverDir.path() + QStringLiteral("/update.ini"),
                                                   QStringLiteral("--log"), httpLog} +
                                           httpExtra));
    }

    // Builds the INI text from the current packages and overrides: a flag for each kind, a count
    // for each kind, the offered version, the FTP access and one block for each package.
    QString Answer() const {
        QString text = QStringLiteral("[Update]\r\n");
        QMap<QString, int> counts;
        // "Language-1" and "Language-2" would both count under Language and give it 2.
        for (const TOfferedPackage &p : packages)
            counts[p.Section.section(u'-', 0, 0)]++;
        // Kinds without a package are written too, as False. With the default offer Software,
        // Language and Template are True and the other four False.
        for (const char *kind : {"Software", "InlineHelp", "Language", "Media", "MediaUpdate", "Tools", "Template"})
            text += QStringLiteral("%1=%2\r\n").arg(QLatin1String(kind),
                                                    counts.value(QLatin1String(kind)) ? QStringLiteral("True")
                                                                                       : QStringLiteral("False"));
        for (const char *kind : {"Software", "InlineHelp", "Language", "Media", "MediaUpdate", "Tools", "Template"})
            text += QStringLiteral("[%1]\r\nCount=%2\r\n").arg(QLatin1String(kind)).arg(counts.value(QLatin1String(kind)));
        text += QStringLiteral("[Version]\r\nMajor=2\r\nMinor=0\r\nRelease=1\r\nCompilation=94\r\n");
        // The test is for null and not for empty, so an override that is empty but not null is
        // written as an empty Host. The port override counts only above 0.
        text += QStringLiteral("[FTP]\r\nHost=%1\r\nPort=%2\r\nUser=upd\r\nPasswd=%3\r\nInitialDir=OnlineUpdate/\r\n")
                    .arg(ftpHostOverride.isNull() ? QStringLiteral("127.0.0.1") : ftpHostOverride)
                    .arg(ftpPortOverride > 0 ? ftpPortOverride : ftp.Port())
                    .arg(TSecurity().Encrypt(QStringLiteral("secret")));
        for (const TOfferedPackage &p : packages) {
            text += QStringLiteral("[%1]\r\n").arg(p.Section);
            // The key is a copy, so the placeholder in packages survives and a later call can fill
            // in another size.
            for (QString key : p.Keys) {
                key.replace(QStringLiteral("%SIZE%"), QString::number(p.Zip.size() + (sizeLie ? 100 : 0)));
                text += key + QStringLiteral("\r\n");
            }
            text += QStringLiteral("SubDirectory=%1\r\nFileName=%2\r\n").arg(p.SubDirectory, p.FileName);
        }
        return text;
    }

    // Valid only once StartServers has started the HTTP server, whose port it reads.
    QString ServerAddress() const { return QStringLiteral("http://127.0.0.1:%1").arg(http.Port()); }

    // Wires all of the wizard's questions to fixed answers or to fields of the fixture. The
    // lambdas capture the fixture, so the wizard must not outlive it. The address is a parameter,
    // so a test can also point the wizard at some other server.
    TSoftwareUpdateSources Sources(const QString &program, const QString &address) {
        TSoftwareUpdateSources s;
        s.ServerAddress = address;
        s.Check.ServerAddress = address;
        s.Check.FileVersion = QStringLiteral("2.0.1.93");
        s.Check.CoreStarted = [] { return true; };
        s.Check.IsInternetConnected = [] { return true; };
        s.Check.Limits = TTransferLimits{HangGuardMs, HangGuardMs, 1 << 20};
        TDownloaderSettings d;
        d.ProgramFolder = program;
        // Longer than any wait of a test: a stalled transfer ends only by
        // a cancel there.
        d.Limits = TTransferLimits{HangGuardMs, 4 * HangGuardMs, -1};
        // One try and no pause, so a failing server is reported at once and not after several
        // rounds of waiting.
        d.ConnectTries = 1;
        d.ConnectPauseMs = 0;
        d.DownloadTries = 1;
        d.DownloadPauseMs = 0;
        // The call is queued to the main window and so runs in its thread from the event loop,
        // whichever thread reports the progress. The counter therefore needs no lock, but it grows
        // only while the test pumps events, and it grows even when no handler is set.
        d.Progress = [this](int64_t received) {
            QMetaObject::invokeMethod(
                &mainWindow,
                [this, received] {
                    ++progressCalls;
                    if (progressHandler)
                        progressHandler(received);
                },
                Qt::QueuedConnection);
        };
        ftpManager = std::make_unique<TCore_FtpManager>(d);
        s.FtpManager = ftpManager.get();
        s.SetDownloadProgressHandler = [this](std::function<void(int64_t)> handler) {
            progressHandler = std::move(handler);
        };
        s.Relevance.ProgramFolder = program;
        // The same version is given for any file asked about, so the result does not depend on
        // what lies in the program folder.
        s.Relevance.FileVersionOf = [](const QString &) { return QStringLiteral("2.0.1.93"); };
        // German is absent here, so the offered language is one the program does not have yet.
        s.Relevance.LanguageNames = {QStringLiteral("English")};
        s.Install.ProgramFolder = program;
        s.Install.ExecutablePath = program + QStringLiteral("qor_server");
        s.Install.StoreBackupName = [this](const QString &name) {
            storedBackup = name;
            return true;
        };
        s.Install.StoredBackupName = [this] { return storedBackup; };
        // Without a hook the answer is 2 to the power of 40, far more than the small test packages
        // need. The cast comes before the shift because a 32-bit int cannot hold that value.
        s.Install.FreeSpace = [this](const QString &folder) {
            return freeSpaceHook ? freeSpaceHook(folder) : int64_t(1) << 40;
        };
        s.AddLanguage = [this](const QString &node, const QString &file) {
            addedLanguages.emplace_back(node, file);
            return true;
        };
        s.RequestRestart = [this] { ++restartRequests; };
        s.EventLog = [](int, const QString &) {};
        s.LogPauseMs = 0;
        return s;
    }

    void Open(const QString &program, const QString &address) {
        // Sources runs before the wizard is constructed, so the FTP manager exists by the time the
        // wizard receives its pointer.
        wizard = std::make_unique<TFlow_SoftwareUpdate>(env, Sources(program, address));
        wizard->Show();
    }
    // Usable only after Open, since it goes through the wizard.
    TGUI_SoftwareUpdateDlg *Form() const { return wizard->Form(); }

    static QString Text(QPlainTextEdit *memo) { return memo->toPlainText(); }
    QStringList ServerLog(const QString &path) const {
        QFile f(path);
        // A log that cannot be opened counts as empty, so Requests then returns 0 and does not
        // fail.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int Requests(const QString &script) const {
        int n = 0;
        // Counts log lines and not occurrences: a line naming the script twice adds one.
        for (const QString &line : ServerLog(httpLog))
            n += line.contains(script) ? 1 : 0;
        return n;
    }

    // The descriptions of the package rows, group by group.
    QStringList Groups() const {
        // The top level of the model holds the groups; the packages are their children, which Rows
        // lists.
        QStringList titles;
        QStandardItemModel *m = Form()->PackageModel;
        for (int r = 0; r < m->rowCount(); ++r)
            titles << m->item(r)->text();
        return titles;
    }
    // Each package becomes one text of five cells joined by bars. The first cell is x or a blank
    // for the check box, so a ticked row starts with "x|" and an unticked one with " |". The group
    // a row belongs to is not part of the text.
    QStringList Rows() const {
        QStringList rows;
        QStandardItemModel *m = Form()->PackageModel;
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->item(r)->rowCount(); ++c) {
                QStringList cells;
                for (int col = 0; col < 5; ++col)
                    cells << (col == 0 ? (m->item(r)->child(c, 0)->checkState() == Qt::Checked ? QStringLiteral("x")
                                                                                              : QStringLiteral(" "))
                                       : m->item(r)->child(c, col)->text());
                rows << cells.join(u'|');
            }
        return rows;
    }

    // Next from page 0 and waits for the check to end.
    void RunCheck() {
        Form()->btnNext->click();
        // Both conditions are needed, since the page alone does not tell that the check has
        // finished.
        ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 1 && !wizard->Busy(); }));
    }

    // Starts the download of the listed packages and waits until the wizard
    // has stopped on the download page (a download that installs nothing).
    void DownloadStoppingOnItsPage() {
        // A disabled button would ignore the click and the wait below would run out, so this fails
        // early and shows the update log.
        ASSERT_TRUE(Form()->btnStart->isEnabled()) << Text(Form()->mUpdateLog).toStdString();
        Form()->btnStart->click();
        ASSERT_TRUE(PumpUntil([this] { return wizard->Page() == 2 && !wizard->Busy(); }))
            << Text(Form()->mDownload).toStdString();
    }
};
