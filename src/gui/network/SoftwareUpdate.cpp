/*
 * Runs the software update dialog: it asks the update server or reads a package file, lists the
 * packages, downloads the selected ones and installs them. The wizard state names the next page
 * and its work, and Run starts that work. Slow steps go through Async to a worker thread, one at a
 * time, and hand back a function for the main thread that logs the outcome and starts the next
 * step. Check, download and installation run in a busy state that LeaveBusy ends. Cancelling sets
 * a flag that the steps test, and the destructor joins the worker before the state is freed.
 */
#include "gui/network/SoftwareUpdate.h"

#include "gui/network/SoftwareUpdateForm.h"
#include "gui/network/UpdateWizardState.h"

#include "common/IniText.h"
#include "common/Security.h"
#include "common/TextSource.h"
#include "common/ZipArchive.h"
#include "core/FormSetup.h"
#include "core/MessageBox.h"
#include "network/FtpManager.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTime>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Both enums are passed as plain ints to FormatUpdateLogLine, so their values have to agree with
// what it expects.
enum TDirection { dirSent = 0, dirReceived = 1, dirNote = 2 };
enum TStatus { stInfo = 0, stError = 1, stSuccess = 2, stFailed = 3 };

// "%d InlineHelp Packages available on WebServer" and its siblings.
QString KindNote(int kind, int count, bool inPackage) {
    const QString where = inPackage ? QStringLiteral("in Package") : QStringLiteral("on WebServer");
    // Software is worded as one update, whatever the count says.
    if (kind == int(TPackageKind::Software))
        return QStringLiteral("1 Software Update available ") + where;
    return QStringLiteral("%1 %2 Packages available ").arg(count).arg(PackageKindName(kind)) + where;
}

// A progress bar for 64-bit figures: whole bytes while they fit, else KiB.
void SetBarRange(QProgressBar *bar, int64_t maximum) {
    // QProgressBar counts in int. A maximum of 3221225472 bytes is above INT_MAX, so the range
    // becomes 0 to 3145728 KiB; the property tells SetBarValue to divide its values too.
    const bool scaled = maximum > INT_MAX;
    bar->setProperty("scaled", scaled);
    // A maximum of 0 gives the range 0 to 0, which Qt draws as a busy bar without a figure.
    bar->setRange(0, int(scaled ? maximum / 1024 : maximum));
}

// Takes bytes or a plain count in the unit given to SetBarRange, which has to run first because it
// sets the scale.
void SetBarValue(QProgressBar *bar, int64_t value) {
    if (bar->property("scaled").toBool())
        value /= 1024;
    // Capped because QProgressBar ignores a value above its maximum, and the bar would stand still
    // short of its end.
    bar->setValue(int(std::min<int64_t>(value, bar->maximum())));
}

// Why a downloaded package cannot be kept; empty when its size is the one
// announced (when one was), it passes the installer's checks (names, entry
// count, sizes, free space) and every entry inflates to its stated size with
// the right checksum. The entries are tested piece by piece, never held
// whole, and a cancel stops the test between pieces.
QString VerifyPackage(const QString &file, int64_t expectedSize, const TInstallSettings &install,
                      const std::atomic<bool> *cancel) {
    // The size comes first because it is the cheapest test; the entries, which have to be
    // inflated, come last.
    const int64_t size = QFileInfo(file).size();
    // An expected size of 0 or less means that none was announced, so the comparison is left out.
    if (expectedSize > 0 && size != expectedSize)
        return QStringLiteral("%1 bytes received, %2 announced").arg(size).arg(expectedSize);
    const QString refused = TPackageInstaller(install).CheckPackage(file);
    if (!refused.isEmpty())
        return refused;
    TZipArchive zip;
    if (!zip.OpenFile(file))
        return QStringLiteral("The package is no readable ZIP archive");
    for (int i = 0; i < zip.Count(); ++i) {
        const TZipFile *entry = zip.GetEntry(i);
        if (!entry || entry->IsFolder())
            continue;
        QString why;
        if (!zip.VerifyEntry(i, cancel, &why))
            return QStringLiteral("The package entry %1 is damaged (%2)").arg(entry->Path(), why);
    }
    return QString();
}

}  // namespace

// The wizard's state, which belongs to the main thread. A worker gets copies, or raw pointers to
// the check, the downloader or the installer; while it runs, the main thread does no more with the
// check and the downloader than cancel them.
struct TFlow_SoftwareUpdate::TImpl {
    TImpl(const TDialogEnvironment &e, TSoftwareUpdateSources s) : env(e), sources(std::move(s)) {}

    TDialogEnvironment env;
    TSoftwareUpdateSources sources;
    TOwnedForm<TGUI_SoftwareUpdateDlg> form;
    // Receiver of the queued results and timers; gone with the controller,
    // and with it every result still on its way.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    TUpdateWizardState state;
    // Holds the answer that Read looks into, so it has to stay alive through download and
    // installation, not just through the check.
    std::unique_ptr<TUpdateCheck> check;
    QList<TPackage> packages;
    // One flag per entry of packages, by the same index; set when that package was downloaded.
    QList<bool> fetched;
    QString packageFile;
    // File names are appended to it as they are, so it has to end in a slash.
    QString downloadFolder;
    // Set by an installed software package that asks for a restart; a cancelled or failed
    // installation clears it.
    bool restart = false;

    std::thread worker;
    // Whether the worker is inside a step, and whether the wizard is being
    // freed: a worker that ends after that clears Update/Temp/ itself.
    std::mutex closeLock;
    // Read and written under closeLock, like closing, so that worker and destructor agree on who
    // clears the temporary folder.
    bool workerBusy = false;
    bool closing = false;
    // Atomic because the installer and the main thread use it at the same time. EnterBusy clears
    // it, so a cancel holds until the next busy state begins.
    std::atomic<bool> cancel{false};
    // Set when the user closes the window during a step; LeaveBusy then closes it.
    bool closeWhenIdle = false;

    // Borrowed from the FTP manager; null until the first download asks for it.
    TBaseDownloader *downloader = nullptr;
    TDownloadMeter meter;
    QElapsedTimer clock;
    QTimer poll;
    // Index into packages of the one in work, -1 before the first. Download and installation both
    // use it, one after the other.
    int current = -1;
    int failures = 0;
    QString target;

    std::unique_ptr<TPackageInstaller> installer;
    // Entries of the packages installed so far; the next package's progress is added to it.
    int64_t completedFiles = 0;
    // Counts the packages that were tried, failed ones included, and decides whether the closing
    // log line is written.
    int installed = 0;

    // ---- helpers
    QString ProgramFolder() const {
        // The installer's folder goes before the environment's. A folder gets its closing slash
        // here, while an empty result stays empty so that callers can test for it.
        QString folder = sources.Install.ProgramFolder;
        if (folder.isEmpty())
            folder = env.ProgramFolder;
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        return folder;
    }
    QString ServerText() const { return sources.ServerAddress.isEmpty() ? sources.Check.ServerAddress : sources.ServerAddress; }
    const TIniText &Answer() const {
        // Gives Read something to refer to before a check exists; each key then yields its
        // default.
        static const TIniText empty;
        return check ? check->Answer() : empty;
    }
    QString Read(const QString &section, const QString &key, const QString &def = QString()) const {
        return Answer().ReadString(section, key, def);
    }
    // Milliseconds since DownloadAll started the clock, so it has a meaning from there on.
    int64_t Now() const { return clock.elapsed(); }
    QString InitialDir() const {
        return Read(QStringLiteral("FTP"), QStringLiteral("InitialDir"), QStringLiteral("OnlineUpdate/"));
    }

    // Runs work off the main thread; its answer (what to do next) runs on
    // the main thread afterwards.
    // A step that throws is reported as a log line of its page and ends the
    // busy state; it never takes the program down.
    void Async(std::function<std::function<void()>()> work) {
        // Assigning to a std::thread that is still joinable ends the program, so the worker before
        // has to be joined first.
        JoinWorker();
        {
            std::lock_guard hold(closeLock);
            // Set before the thread starts: a destructor that runs right afterwards must already
            // find the worker busy.
            workerBusy = true;
        }
        // Taken on the main thread. The destructor joins the worker before it frees the context,
        // so the pointer stays good for as long as the worker needs it.
        QObject *ctx = context.get();
        worker = std::thread([this, ctx, work = std::move(work)] {
            std::function<void()> next;
            try {
                next = work();
            } catch (const std::exception &e) {
                // Copied now, because the exception is gone by the time the main thread writes the
                // log line.
                const QString what = QString::fromLocal8Bit(e.what());
                next = [this, what] { WorkFailed(what); };
            } catch (...) {
                next = [this] { WorkFailed(QString()); };
            }
            bool freed = false;
            {
                // Ending the busy state and reading closing under one lock leaves two cases: the
                // destructor saw a busy worker and the worker clears the folder, or it saw an idle
                // one and clears it itself.
                std::lock_guard hold(closeLock);
                workerBusy = false;
                freed = closing;
            }
            if (freed) {
                // Nobody waits for the answer; the clean-up is done here
                // instead of on the main thread.
                try {
                    // An exception that left the thread function would end the program, so a
                    // failed clean-up is swallowed.
                    ClearTempFolder();
                } catch (...) {
                }
                return;
            }
            QMetaObject::invokeMethod(
                ctx,
                [this, next] {
                    // The worker had posted this call as its last act, so the wait is short;
                    // afterwards next may start another step.
                    JoinWorker();
                    if (next)
                        next();
                },
                Qt::QueuedConnection);
        });
    }
    void ClearTempFolder() const {
        // Looks at the installer's own folder, not at the fallback of ProgramFolder; without one
        // nothing is cleared.
        if (!sources.Install.ProgramFolder.isEmpty())
            TPackageInstaller(sources.Install).ClearTemp();
    }
    // A step that threw: logged on its page, the busy state ends.
    void WorkFailed(const QString &what) {
        // The download timer must not report an end for a step that has already failed.
        poll.stop();
        const QString text = QStringLiteral("Unexpected error: %1").arg(what.isEmpty() ? QStringLiteral("unknown") : what);
        // The page number picks the log: 2 is the download, 3 the installation, and the others
        // share the update log.
        switch (state.Page()) {
        case 2:
            DownloadLog(QStringLiteral("[E] ") + text);
            break;
        case 3:
            restart = false;
            InstallLog(QStringLiteral("[E] ") + text);
            break;
        default:
            AddUpdateLogLine(text, dirNote, stError);
            break;
        }
        if (state.Busy())
            LeaveBusy();
    }
    void JoinWorker() {
        // A thread cannot join itself, so a call from the worker does nothing.
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
            worker.join();
    }
    // Runs next after a pause of the log, on the event loop.
    void Then(int pauseMs, std::function<void()> next) {
        // Bound to the context, so a pending pause dies with the wizard. Even a pause of 0 goes
        // through the event loop, which lets the caller finish first.
        QTimer::singleShot(std::max(0, pauseMs), context.get(), std::move(next));
    }
    int Pause() const { return sources.LogPauseMs; }

    void AddUpdateLogLine(const QString &text, int direction, int status) {
        form->mUpdateLog->appendPlainText(
            FormatUpdateLogLine(text, direction, status, QTime::currentTime().msecsSinceStartOfDay()));
    }
    void DownloadLog(const QString &line) { form->mDownload->appendPlainText(line); }
    void InstallLog(const QString &line) { form->mInstallLog->appendPlainText(line); }

    // Copies the state's button flags to the form. Nothing calls it by itself, so a change of the
    // state shows on the buttons only after this call.
    void ApplyButtons() {
        const TUpdateWizardButtons &b = state.Buttons();
        TGUI_SoftwareUpdateDlg *f = form.get();
        f->btnBack->setEnabled(b.BackEnabled);
        f->btnNext->setEnabled(b.NextEnabled);
        f->btnCancel->setEnabled(b.CancelEnabled);
        f->btnCancel->setVisible(b.CancelVisible);
        f->btnCheckUpdate->setVisible(b.CheckVisible);
        f->btnCheckUpdate->setEnabled(b.CheckEnabled);
        f->btnStart->setVisible(b.StartVisible);
        f->btnStart->setEnabled(b.StartEnabled);
        f->btnImport->setVisible(b.ImportVisible);
        f->btnImport->setEnabled(b.ImportEnabled);
        f->cbKeepUpdate->setEnabled(b.KeepEnabled);
        f->lPackageFile->setEnabled(b.PackageFileEnabled);
        f->edtUpdatePackage->setEnabled(b.PackageFileEnabled);
        f->aProgress->setVisible(b.ProgressVisible);
    }

    void EnterBusy() {
        // A cancel of the step before must not stop the new one.
        cancel = false;
        state.EnterBusy();
        ApplyButtons();
    }
    void LeaveBusy() {
        state.LeaveBusy();
        ApplyButtons();
        // The close the user asked for during the step is made up for here, through the event loop
        // so that the form does not go away under the calling code. The state is tested again
        // then, as a new step may have begun.
        if (closeWhenIdle && form)
            Then(0, [this] {
                if (form && !state.Busy())
                    form->CloseForm();
            });
    }
    // Stops whatever runs; the running step ends the busy state.
    void Abort() {
        if (!state.Busy())
            return;
        // The flag comes first: a step that returns early because of the Cancel calls below must
        // find it set when its answer runs.
        cancel = true;
        if (check)
            check->Cancel();
        if (downloader)
            downloader->Cancel();
    }

    // ---- pages
    void Run(TUpdateWizardState::TWork work) {
        // The state already stands on the new page. Page and buttons are shown before the work
        // starts, because the work may go busy and change the buttons again.
        form->pgcPages->setCurrentIndex(state.Page());
        ApplyButtons();
        switch (work) {
        case TUpdateWizardState::RunCheck:
            RunUpdateCheck();
            break;
        case TUpdateWizardState::BuildFromFile:
            BuildPackageList(packageFile);
            break;
        case TUpdateWizardState::Download:
            DownloadPackages();
            break;
        case TUpdateWizardState::Install:
            InstallPackages();
            break;
        case TUpdateWizardState::None:
            break;
        }
    }
    void Next() {
        // Tested before state.Next moves on, so this is the page being left. The old rows carry
        // indexes into packages, so rows and packages are cleared together.
        if (state.Page() == 0) {
            form->cxPackageGrid->setUpdatesEnabled(false);
            form->PackageModel->removeRows(0, form->PackageModel->rowCount());
            form->cxPackageGrid->setUpdatesEnabled(true);
            form->mUpdateLog->clear();
            packages.clear();
        }
        Run(state.Next());
    }

    // ---- the check
    void RunUpdateCheck() {
        // The check is a chain: TestConnectivity on the worker, Connected, CheckForUpdates on the
        // worker, Checked. Pauses separate the log lines, and the links test for a cancel before
        // they go on.
        EnterBusy();
        if (ServerText().isEmpty()) {
            AddUpdateLogLine(QStringLiteral("No QOR Update Server address is set"), dirNote, stFailed);
            LeaveBusy();
            return;
        }
        // A copy, so that filling in the fallback address leaves the sources as they were.
        auto settings = sources.Check;
        if (settings.ServerAddress.isEmpty())
            settings.ServerAddress = sources.ServerAddress;
        // Replaces the earlier answer too. No worker may be running here, since a step holds a raw
        // pointer to the check.
        check = std::make_unique<TUpdateCheck>(settings);
        AddUpdateLogLine(QStringLiteral("Connecting to QOR Update Server [%1]...").arg(ServerText()), dirSent, stInfo);
        Then(Pause(), [this] {
            // The user may have cancelled during the pause, before there was a step to stop.
            if (cancel)
                return CheckStopped();
            TUpdateCheck *c = check.get();
            Async([this, c] {
                const bool ok = c->TestConnectivity();
                return std::function<void()>([this, ok] { Connected(ok); });
            });
        });
    }
    void CheckStopped() {
        AddUpdateLogLine(QStringLiteral("Cancelled"), dirNote, stFailed);
        LeaveBusy();
    }
    void Connected(bool ok) {
        // Asked before the result, so that a cancelled connection is logged as cancelled and not
        // as a failed one.
        if (cancel)
            return CheckStopped();
        if (!ok) {
            AddUpdateLogLine(QStringLiteral("Could not connect to QOR Update Server [%1]").arg(ServerText()), dirNote,
                             stFailed);
            Then(Pause(), [this] { LeaveBusy(); });
            return;
        }
        AddUpdateLogLine(QStringLiteral("Received Acknowledge from QOR Update Server"), dirReceived, stInfo);
        // These nested pauses just space out the log lines; the server is asked again in the Async
        // call at the end.
        Then(Pause(), [this] {
            AddUpdateLogLine(QStringLiteral("Connection to QOR Update Server established"), dirNote, stSuccess);
            Then(Pause(), [this] {
                AddUpdateLogLine(QStringLiteral("Checking for available Software Updates on WebServer..."), dirSent,
                                 stInfo);
                Then(Pause(), [this] {
                    if (cancel)
                        return CheckStopped();
                    TUpdateCheck *c = check.get();
                    Async([this, c] {
                        const bool offered = c->CheckForUpdates();
                        return std::function<void()>([this, offered] { Checked(offered); });
                    });
                });
            });
        });
    }
    void Checked(bool offered) {
        if (cancel)
            return CheckStopped();
        AddUpdateLogLine(QStringLiteral("Received Version Data from QOR Update Server"), dirReceived, stInfo);
        Then(Pause(), [this, offered] {
            if (!offered) {
                AddUpdateLogLine(QStringLiteral(">> No Software Updates available"), dirNote, stInfo);
                Then(Pause(), [this] { LeaveBusy(); });
                return;
            }
            // Set before the list is built, because BuildPackageList ends by showing the buttons
            // of the state.
            state.SetCheckDone(true);
            BuildPackageList(QString());
            const TUpdateOffer &offer = check->Offer();
            for (int kind = 0; kind < PackageKindCount; ++kind)
                if (offer.Flags[kind])
                    AddUpdateLogLine(KindNote(kind, offer.Counts[kind], false), dirNote, stInfo);
            LeaveBusy();
        });
    }

    // ---- the package list
    void BuildPackageList(const QString &path) {
        packages.clear();
        // A path loads a new check from that file; an empty path means that the server's answer in
        // check is used.
        if (!path.isEmpty()) {
            check = std::make_unique<TUpdateCheck>(sources.Check);
            if (!check->LoadPackageInfo(path)) {
                AddUpdateLogLine(QStringLiteral("Could not read the update package file [%1]").arg(path), dirNote,
                                 stError);
            } else {
                const TUpdateOffer &offer = check->Offer();
                for (int kind = 0; kind < PackageKindCount; ++kind)
                    if (offer.Flags[kind])
                        AddUpdateLogLine(KindNote(kind, offer.Counts[kind], true), dirNote, stInfo);
            }
        }
        QStandardItemModel *model = form->PackageModel;
        model->removeRows(0, model->rowCount());
        if (check)
            packages = BuildPackages(check->Answer(), sources.Relevance);
        // Groups by kind title, sorted descending.
        QMap<QString, QStandardItem *> groups;
        QStringList titles;
        for (const TPackage &p : packages)
            if (!titles.contains(PackageGroupTitle(p.Kind)))
                titles << PackageGroupTitle(p.Kind);
        std::sort(titles.begin(), titles.end(), std::greater<QString>());
        for (const QString &title : titles) {
            auto *group = new QStandardItem(title);
            group->setEditable(false);
            QList<QStandardItem *> row{group};
            // A group row needs an item in each of the five columns; the blanks are there so that
            // these cells cannot be edited.
            for (int c = 1; c < 5; ++c) {
                auto *blank = new QStandardItem;
                blank->setEditable(false);
                row << blank;
            }
            model->appendRow(row);
            groups.insert(title, group);
        }
        const TTableLineColors colours = env.LineColors();
        for (int i = 0; i < packages.size(); ++i) {
            TPackage &p = packages[i];
            p.Row = i;
            QStandardItem *group = groups.value(PackageGroupTitle(p.Kind));
            auto *selected = new QStandardItem;
            // Without the user-checkable flag the view does not flip the box by itself.
            // TogglePackage does it, so box and package change together.
            selected->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            selected->setData(p.Selected ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            selected->setData(i, Qt::UserRole);
            auto *kind = new QStandardItem(PackageGroupTitle(p.Kind));
            auto *description = new QStandardItem(p.Description);
            auto *version = new QStandardItem(p.VersionText == QLatin1String("-") ? QStringLiteral("-")
                                                                                   : QStringLiteral("v") + p.VersionText);
            // Counted in units of 1048576 bytes: 5242880 bytes are shown as 5.00 MB.
            auto *size = new QStandardItem(QString::asprintf("%.2f MB", double(p.Size) / 1048576.0));
            QList<QStandardItem *> row{selected, kind, description, version, size};
            for (QStandardItem *item : row) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                // Each cell carries the package's index, so TogglePackage finds the package
                // whichever column was clicked.
                item->setData(i, Qt::UserRole);
                item->setBackground(i % 2 == 0 ? colours.Line1 : colours.Line2);
            }
            group->appendRow(row);
        }
        for (int r = 0; r < model->rowCount(); ++r)
            form->cxPackageGrid->setFirstColumnSpanned(r, QModelIndex(), true);
        form->cxPackageGrid->expandAll();
        UpdateStartButtons();
    }
    // To be called after each change of a selection: the state learns whether anything is
    // selected, and the buttons follow.
    void UpdateStartButtons() {
        bool any = false;
        for (const TPackage &p : packages)
            any = any || p.Selected;
        state.SetAnySelected(any);
        ApplyButtons();
    }
    void TogglePackage(const QModelIndex &index) {
        // Group rows have no parent and are passed over here. During a step the selection must not
        // change, because the download and installation loops read it.
        if (state.Busy() || state.Page() != 1 || !index.parent().isValid())
            return;
        bool ok = false;
        const int i = index.data(Qt::UserRole).toInt(&ok);
        if (!ok || i < 0 || i >= packages.size())
            return;
        packages[i].Selected = !packages[i].Selected;
        // The click may have hit another column, so the item with the box is looked up by row
        // under the group.
        QStandardItem *parent = form->PackageModel->itemFromIndex(index.parent());
        if (parent && parent->child(index.row(), TGUI_SoftwareUpdateDlg::colSelected))
            parent->child(index.row(), TGUI_SoftwareUpdateDlg::colSelected)
                ->setData(packages[i].Selected ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        UpdateStartButtons();
    }

    // ---- the download
    void DownloadPackages() {
        // Reads the server data from the answer, prepares the folder, connects on the worker and
        // leaves the packages to DownloadAll. Failures on the way go through DownloadFailed, which
        // ends the busy state.
        EnterBusy();
        form->mDownload->clear();
        // Sized anew with all flags off, so that nothing counts from an earlier download.
        fetched = QList<bool>(packages.size(), false);
        failures = 0;
        const QString host = Read(QStringLiteral("FTP"), QStringLiteral("Host")).trimmed();
        const int port = Answer().ReadInteger(QStringLiteral("FTP"), QStringLiteral("Port"), 21);
        const QString user = Read(QStringLiteral("FTP"), QStringLiteral("User"));
        const QString password = TSecurity().Decrypt(Read(QStringLiteral("FTP"), QStringLiteral("Passwd")));
        const QString initialDir = InitialDir();
        if (host.isEmpty()) {
            DownloadLog(QStringLiteral("[E] No package server is named by the QOR Update Server"));
            return DownloadFailed();
        }
        const QString program = ProgramFolder();
        // Kept packages go to a folder of their own that did not exist
        // before; others to a folder apart from the installer's work folders.
        const QDateTime now = QDateTime::currentDateTime();
        bool made = false;
        downloadFolder.clear();
        if (!program.isEmpty() && form->cbKeepUpdate->isChecked()) {
            downloadFolder = CreateKeptPackageFolder(program, now);
            made = !downloadFolder.isEmpty();
            // The name is asked for so that the error line below can show it; made stays false, so
            // the download still ends.
            if (!made)
                downloadFolder = KeptPackageFolder(program, now);
        } else if (!program.isEmpty()) {
            // Lies under Update/Temp/, so clearing that folder takes these packages along. A
            // folder that already exists is fine for mkpath.
            downloadFolder = program + QStringLiteral("Update/Temp/download/");
            made = QDir().mkpath(downloadFolder);
        }
        // Also reached without a program folder, and then the folder in the log line is empty.
        if (!made) {
            DownloadLog(QStringLiteral("[E] Could not create the folder [%1]").arg(downloadFolder));
            return DownloadFailed();
        }
        downloader = sources.FtpManager ? sources.FtpManager->GetDownloader(TBaseDownloader::Ftp) : nullptr;
        if (!downloader) {
            DownloadLog(QStringLiteral("[E] No downloader available"));
            return DownloadFailed();
        }
        // A new step of the user's: a Cancel of an earlier one is forgotten
        // here, before the worker gets the downloader, so that a Cancel from
        // now on is never lost.
        downloader->ClearCancel();
        TBaseDownloader *d = downloader;
        Async([this, d, host, user, port, password, initialDir] {
            // The folder is changed only on a connection that was made.
            const bool ok = d->Connect(host, user, port, password) && d->ChangeDirectory(initialDir);
            // Fetched in the worker right after the failure, before DownloadFailed disconnects and
            // resets the downloader.
            const QString error = d->ErrorText();
            return std::function<void()>([this, ok, host, error] {
                if (cancel)
                    return DownloadFailed();
                if (!ok) {
                    DownloadLog(QStringLiteral("[E] Could not connect to the package server [%1]").arg(host) +
                                (error.isEmpty() ? QString() : QStringLiteral("  ") + error));
                    return DownloadFailed();
                }
                DownloadAll();
            });
        });
    }
    void DownloadAll() {
        int64_t total = 0;
        for (TPackage &p : packages) {
            // Cleared because ShowProgress adds these figures up, and those of an earlier download
            // would count again.
            p.Received = 0;
            if (p.Selected)
                total += p.Size;
        }
        // Started before the meter, which takes its times from Now.
        clock.start();
        meter.Start(total, Now());
        SetBarRange(form->pbDownload, total);
        SetBarValue(form->pbDownload, 0);
        current = -1;
        NextPackage();
    }
    // Moves to the next selected package and asks for its place on the server. Each package,
    // fetched or failed, leads back here until the list is through.
    void NextPackage() {
        if (cancel)
            return DownloadFailed();
        // With packages one and three of 0 to 3 selected, current goes from -1 to 1, then to 3,
        // then to 4, which ends the loop.
        do
            ++current;
        while (current < packages.size() && !packages[current].Selected);
        if (current >= packages.size())
            return FinishDownloads();
        const TPackage &p = packages[current];
        const QString name = Read(p.Section, QStringLiteral("Name"), QStringLiteral("-"));
        const QString folder = Read(p.Section, QStringLiteral("SubDirectory"));
        const QString fileName = Read(p.Section, QStringLiteral("FileName"));
        // The name is appended to the local folder to form the target file, so one that fails this
        // test is counted as failed and never asked for.
        if (!IsSafeRemoteName(fileName)) {
            DownloadLog(QStringLiteral("[E] Could not find Package on WebServer [%1]").arg(name));
            ++failures;
            return NextPackage();
        }
        meter.StartPackage(Now());
        TBaseDownloader *d = downloader;
        const QString initialDir = InitialDir();
        Async([this, d, name, folder, fileName, initialDir] {
            d->Reset();
            // Every package's folder is taken from the initial folder, not
            // from the folder of the package before.
            const int located =
                d->ChangeDirectory(initialDir) ? d->LocateFile(folder, fileName) : int(TBaseDownloader::LocateError);
            return std::function<void()>([this, located, name, fileName] { Located(located, name, fileName); });
        });
    }
    void Located(int located, const QString &name, const QString &fileName) {
        if (cancel)
            return DownloadFailed();
        if (located != TBaseDownloader::Found) {
            if (located == TBaseDownloader::LocateError)
                DownloadLog(QStringLiteral("[E] Could not change Directory on WebServer"));
            else if (located == TBaseDownloader::NotFound)
                DownloadLog(QStringLiteral("[E] Could not find Package on WebServer [%1]").arg(name));
            else
                DownloadLog(QStringLiteral("[E] Undefined Error on WebServer"));
            ++failures;
            return NextPackage();
        }
        const TPackage &p = packages[current];
        DownloadLog(QStringLiteral("[I] Downloading Package: %1").arg(name));
        SetBarRange(form->pbPackage, p.Size);
        SetBarValue(form->pbPackage, 0);
        target = downloadFolder + fileName;
        // Target and verifier have to be in place before StartDownload, which begins the transfer.
        downloader->SetTargetFile(target);
        // The file is judged before it takes its name (on the downloader's
        // thread, with nothing of the wizard's): its size against the
        // answer's, the installer's checks and every entry's checksum.
        downloader->SetVerifier([expected = p.Size, install = sources.Install](const QString &part,
                                                                                const std::atomic<bool> *stop) {
            return VerifyPackage(part, expected, install, stop);
        });
        if (!downloader->StartDownload()) {
            DownloadLog(QStringLiteral("[E] Error downloading Package %1").arg(name));
            ++failures;
            return NextPackage();
        }
        // The transfer now runs on the downloader's side; the timer looks for its end and calls
        // Fetched.
        poll.start();
    }
    void Poll() {
        if (!downloader || !downloader->IsDone())
            return;
        // Stopped before the result is handled, so that one end is not handled twice. An idle
        // timer also makes ShowProgress pass over late reports.
        poll.stop();
        // The downloader verified the file before it gave it its name.
        const bool ok = downloader->Result() == 0 && QFileInfo::exists(target);
        Fetched(ok, ok ? QString() : downloader->DownloadError());
    }
    void Fetched(bool ok, const QString &why) {
        TPackage &p = packages[current];
        const QString name = Read(p.Section, QStringLiteral("Name"), QStringLiteral("-"));
        // A failed package adds 0 bytes, and the total bar then stands at the bytes really
        // completed.
        meter.PackageDone(ok ? QFileInfo(target).size() : 0);
        SetBarValue(form->pbPackage, 0);
        SetBarValue(form->pbDownload, meter.CompletedBytes());
        if (ok) {
            fetched[current] = true;
            DownloadLog(QStringLiteral("[I] Downloading Package %1 finished").arg(name));
        } else {
            ++failures;
            DownloadLog(QStringLiteral("[E] Error downloading Package %1").arg(name));
            // After a cancel the reason is left out, since the user caused it.
            if (!why.isEmpty() && !cancel)
                DownloadLog(QStringLiteral("[E] ") + why);
        }
        if (cancel)
            return DownloadFailed();
        // The half second between packages falls away when the log pauses are switched off.
        Then(Pause() > 0 ? 500 : 0, [this] { NextPackage(); });
    }
    void ShowProgress(int64_t received) {
        // A report that comes in while no transfer is being watched belongs to no package.
        if (received <= 0 || !form || poll.isActive() == false || current < 0 || current >= packages.size())
            return;
        // The figure is the package's bytes so far, not an increase. With 1000 bytes last reported
        // for the first package and 300 now for the second, the meter gets 300 and 1300.
        packages[current].Received = received;
        int64_t total = 0;
        for (const TPackage &p : packages)
            if (p.Selected)
                total += p.Received;
        meter.Progress(received, total, Now());
        SetBarValue(form->pbPackage, received);
        SetBarValue(form->pbDownload, meter.CompletedBytes() + received);
        form->lElapsedTime->setText(meter.ElapsedText(Now()));
        form->lRemainingTime->setText(meter.RemainingText());
        form->lSpeed->setText(meter.SpeedText());
        if (received > 1024) {
            form->lElapsedSize->setText(meter.ReceivedKbText());
            form->lRemainingSize->setText(meter.RemainingKbText());
        }
    }
    void FinishDownloads() {
        // Filled to the end even when packages failed, as the bars say that the run is over; the
        // log says what came of it.
        form->pbPackage->setValue(form->pbPackage->maximum());
        form->pbDownload->setValue(form->pbDownload->maximum());
        // The installation goes on only when a package was fetched; then the
        // line counts every selected package, fetched or not. With nothing
        // fetched nothing is extracted, and the lines of the failed packages
        // are the last word.
        int selected = 0;
        for (const TPackage &p : packages)
            selected += p.Selected ? 1 : 0;
        int count = 0;
        for (bool f : fetched)
            count += f ? 1 : 0;
        if (count > 0)
            DownloadLog(selected <= 1 ? QStringLiteral("[I] Extracting 1 Package...")
                                      : QStringLiteral("[I] Extracting %1 Packages...").arg(selected));
        TBaseDownloader *d = downloader;
        Async([d, this, count] {
            // The connection is let go before the installation starts, off the main thread because
            // it may take time.
            d->Disconnect();
            d->Reset();
            return std::function<void()>([this, count] {
                // With a cancel or nothing fetched the wizard stays on the download page.
                // Otherwise it goes on while still busy, which InstallPackages allows for.
                if (cancel || count == 0) {
                    LeaveBusy();
                    return;
                }
                Run(state.SetPage(3));
            });
        });
    }
    // The common way out for errors and cancels: the connection is closed on the worker, and the
    // busy state ends after that, so no new step can start while it is being closed.
    void DownloadFailed() {
        poll.stop();
        TBaseDownloader *d = downloader;
        if (!d) {
            LeaveBusy();
            return;
        }
        Async([d, this] {
            d->Disconnect();
            d->Reset();
            return std::function<void()>([this] { LeaveBusy(); });
        });
    }

    // ---- the installation
    bool Importing() const { return state.Mode() == TUpdateWizardState::ImportMode; }
    // An import takes each selected package. After a download it must also have been fetched; the
    // size test covers an empty or shorter list.
    bool ToInstall(int i) const {
        return packages[i].Selected && (Importing() || (i < fetched.size() && fetched[i]));
    }
    void InstallPackages() {
        // An import arrives idle, a download arrives busy. Entering again would clear the cancel
        // flag and lose a cancel made between the two.
        if (!state.Busy())
            EnterBusy();
        form->mInstallLog->clear();
        // Imported packages lie beside the package file. The folder is worked out again because a
        // download in between may have changed it.
        if (Importing())
            downloadFolder = QFileInfo(packageFile).absolutePath() + QLatin1Char('/');
        completedFiles = 0;
        installed = 0;
        restart = false;
        installer = std::make_unique<TPackageInstaller>(sources.Install);
        QStringList zips;
        for (int i = 0; i < packages.size(); ++i) {
            const QString fileName = Read(packages[i].Section, QStringLiteral("FileName"));
            if (ToInstall(i) && IsSafeRemoteName(fileName))
                zips << downloadFolder + fileName;
        }
        // Counting opens each archive, so it is done on the worker. The sum is the range of the
        // total bar.
        Async([this, zips] {
            int64_t count = 0;
            for (const QString &zip : zips)
                count += TPackageInstaller::CountEntries(zip);
            return std::function<void()>([this, count] {
                SetBarRange(form->pbInstall, count);
                SetBarValue(form->pbInstall, 0);
                current = -1;
                InstallNext();
            });
        });
    }
    // Installs one package per call; Installed comes back here after success and failure alike, so
    // a failed package does not hold up the others.
    void InstallNext() {
        if (cancel)
            return InstallEnded(false);
        do
            ++current;
        while (current < packages.size() && !ToInstall(current));
        if (current >= packages.size())
            return InstallEnded(true);
        const TPackage &p = packages[current];
        const TPackageKind kind = GetPackageKind(p.Section);
        if (kind != TPackageKind::Software && kind != TPackageKind::InlineHelp && kind != TPackageKind::Language &&
            kind != TPackageKind::Tools && kind != TPackageKind::Template) {
            // Other kinds have no installation step. They still count, so the closing line is
            // written even when nothing else was selected.
            ++installed;
            return InstallNext();
        }
        const QString name = Read(p.Section, QStringLiteral("Name"), QStringLiteral("-"));
        const QString fileName = Read(p.Section, QStringLiteral("FileName"));
        if (!IsSafeRemoteName(fileName)) {
            InstallLog(QStringLiteral("[E] Loading Package failed [%1]").arg(name));
            return InstallNext();
        }
        const QString zip = downloadFolder + fileName;
        QObject *ctx = context.get();
        TInstallProgress progress;
        // The entries done before this package, copied for its progress calls: with 40 before and
        // 5 of its 10 done, the total bar stands at 45.
        const int64_t base = completedFiles;
        // The installer calls this on the worker, where the form must not be touched, so the
        // figures are queued to the main thread.
        progress.Entries = [this, ctx, base](int done, int total, int64_t) {
            QMetaObject::invokeMethod(
                ctx,
                [this, done, total, base] {
                    // At least 1, because the range 0 to 0 would turn the bar into a busy bar.
                    form->pbInstallPackage->setRange(0, std::max(total, 1));
                    form->pbInstallPackage->setValue(std::min(done, std::max(total, 1)));
                    SetBarValue(form->pbInstall, base + done);
                    form->lFileCount->setText(QStringLiteral("%1 Files").arg(base + done));
                },
                Qt::QueuedConnection);
        };
        progress.Log = [this, ctx](const QString &line) {
            QMetaObject::invokeMethod(ctx, [this, line] { InstallLog(line); }, Qt::QueuedConnection);
        };
        TPackageInstaller *inst = installer.get();
        // The step gets the flag itself, so a cancel reaches the installer in the middle of a
        // package.
        const std::atomic<bool> *stop = &cancel;
        Async([this, inst, kind, zip, name, progress, stop] {
            const bool ok = kind == TPackageKind::Software ? inst->InstallSoftware(zip, name, progress, stop)
                                                           : inst->InstallZip(zip, name, progress, stop);
            // Counted here because it opens the archive again; Installed adds it to the completed
            // entries.
            const int entries = TPackageInstaller::CountEntries(zip);
            return std::function<void()>([this, ok, kind, name, entries] { Installed(ok, kind, name, entries); });
        });
    }
    void Installed(bool ok, TPackageKind kind, const QString &name, int entries) {
        const TPackage &p = packages[current];
        ++installed;
        if (ok) {
            completedFiles += entries;
            // The restart is asked for only after a software package went in. One request is
            // enough, and later packages do not take it back.
            if (kind == TPackageKind::Software && Answer().ReadResult(p.Section, QStringLiteral("ForceRestart"), false))
                restart = true;
            if (kind == TPackageKind::Language && sources.AddLanguage)
                sources.AddLanguage(Read(p.Section, QStringLiteral("NodeName")),
                                    Read(p.Section, QStringLiteral("VersionFile")));
        } else {
            const QString line = QStringLiteral("[E] Installing Package failed [%1]").arg(name);
            // The installer may have logged this very line through progress.Log. Those lines were
            // queued before this answer, so they are already in the log and a second copy can be
            // avoided.
            const QStringList lines = form->mInstallLog->toPlainText().split(QLatin1Char('\n'));
            if (!lines.contains(line))
                InstallLog(line);
            if (!installer->LastError().isEmpty())
                InstallLog(QStringLiteral("[E] ") + installer->LastError());
        }
        InstallNext();
    }
    void InstallEnded(bool complete) {
        // A cancel can still come after the last package, so the flag is asked as well.
        if (complete && !cancel) {
            // A refused package leaves its files uncounted: the run has
            // ended all the same.
            form->pbInstallPackage->setValue(form->pbInstallPackage->maximum());
            form->pbInstall->setValue(form->pbInstall->maximum());
            if (installed > 0)
                InstallLog(QStringLiteral("[I] Package Installation finished"));
            state.InstallationFinished();
            // The kept folder gets a package file for its packages. ToInstall picks those that
            // were downloaded, so one whose installation failed is listed too.
            if (!Importing() && form->cbKeepUpdate->isChecked()) {
                QList<TPackage> kept;
                for (int i = 0; i < packages.size(); ++i)
                    if (ToInstall(i))
                        kept << packages[i];
                QString error;
                // An empty result stands for failure; the reason is in error.
                if (WritePackageFile(Answer(), kept, downloadFolder, QDateTime::currentDateTime(), &error).isEmpty())
                    InstallLog(QStringLiteral("[E] Could not write the update package file [%1]").arg(error));
            }
        } else {
            // No restart is asked for after a cancel, even when a software package had already
            // gone in.
            restart = false;
            InstallLog(QStringLiteral("[E] Package Installation cancelled"));
        }
        TPackageInstaller *inst = installer.get();
        // Copied so that the answer goes by the value at the end of this run.
        const bool ask = restart;
        Async([this, inst, ask] {
            // The installer's temporary files are cleared on the worker, and the wizard stays busy
            // until that is done.
            inst->ClearTemp();
            return std::function<void()>([this, ask] {
                // The state is left first so that a restart meets an idle
                // wizard.
                LeaveBusy();
                if (!ask || !form)
                    return;
                const int answer =
                    ShowMessageBoxOnForm(*form.get(), form->GetText(TextId(0x2DAD)), mkConfirmation, mbOk);
                if (answer == mrOk && sources.RequestRestart)
                    sources.RequestRestart();  // may close the program: the last thing done here
            });
        });
    }

    // ---- the source page
    void ChooseFile() {
        const QString path = TGUI_SoftwareUpdateDlg::PackageFileChooser()(form.get());
        if (path.isEmpty())
            return;
        // Made absolute so that the package folder does not depend on the working directory later.
        packageFile = QFileInfo(path).absoluteFilePath();
        downloadFolder = QFileInfo(packageFile).absolutePath() + QLatin1Char('/');
        form->edtUpdatePackage->setText(QDir::toNativeSeparators(packageFile));
        state.ChoosePackageFile(true);
        ApplyButtons();
    }
};

TFlow_SoftwareUpdate::TFlow_SoftwareUpdate(const TDialogEnvironment &env, TSoftwareUpdateSources sources)
    : m_impl(std::make_unique<TImpl>(env, std::move(sources))) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::SoftwareUpdate);
    // The handlers below hold this reference. They are bound to the context, which the destructor
    // frees, so none runs on a freed wizard.
    TImpl &d = *m_impl;
    d.form.reset(new TGUI_SoftwareUpdateDlg(env));
    AttachForm(*d.form.get());
    TGUI_SoftwareUpdateDlg *f = d.form.get();
    QObject *ctx = d.context.get();
    // A finished transfer is noticed within about 20 ms.
    d.poll.setInterval(20);
    QObject::connect(&d.poll, &QTimer::timeout, ctx, [&d] { d.Poll(); });
    QObject::connect(f->btnNext, &QPushButton::clicked, ctx, [&d] { d.Next(); });
    QObject::connect(f->btnBack, &QPushButton::clicked, ctx, [&d] { d.Run(d.state.Back()); });
    QObject::connect(f->btnStart, &QPushButton::clicked, ctx, [&d] { d.Run(d.state.StartDownload()); });
    QObject::connect(f->btnImport, &QPushButton::clicked, ctx, [&d] { d.Run(d.state.StartImport()); });
    QObject::connect(f->btnCheckUpdate, &QPushButton::clicked, ctx, [&d] {
        // A running check must not be started again, because a new one would replace the object
        // its worker uses.
        if (!d.state.Busy() && d.state.Page() == 1 && d.state.Mode() == TUpdateWizardState::DownloadMode)
            d.RunUpdateCheck();
    });
    // The button has two meanings: during a step it stops the step and leaves the window open,
    // otherwise it closes the window.
    QObject::connect(f->btnCancel, &QPushButton::clicked, ctx, [&d] {
        if (d.state.Busy())
            d.Abort();
        else if (d.form)
            d.form->CloseForm();
    });
    QObject::connect(f->btnClose, &QPushButton::clicked, ctx, [&d] {
        if (d.form)
            d.form->CloseForm();
    });
    // Switching sends toggled for both radio buttons; acting on the one that goes on changes the
    // mode once.
    QObject::connect(f->rbDownloadUpdate, &QRadioButton::toggled, ctx, [&d](bool on) {
        if (on) {
            d.state.ChooseMode(TUpdateWizardState::DownloadMode);
            d.ApplyButtons();
        }
    });
    QObject::connect(f->rbImportUpdate, &QRadioButton::toggled, ctx, [&d](bool on) {
        if (on) {
            d.state.ChooseMode(TUpdateWizardState::ImportMode);
            d.ApplyButtons();
        }
    });
    QObject::connect(f->btnChoosePackage, &QAction::triggered, ctx, [&d] { d.ChooseFile(); });
    QObject::connect(f->cxPackageGrid, &QTreeView::clicked, ctx, [&d](const QModelIndex &i) { d.TogglePackage(i); });
    // A close during a step is refused and remembered, and the step is told to stop. LeaveBusy
    // closes the window once the step has ended.
    f->SetCloseQuery([&d] {
        if (!d.state.Busy())
            return true;
        d.closeWhenIdle = true;
        d.Abort();
        return false;
    });
    // The handler refers to the state by reference, so the destructor has to take it back.
    if (d.sources.SetDownloadProgressHandler)
        d.sources.SetDownloadProgressHandler([&d](int64_t received) { d.ShowProgress(received); });
    f->edtQORWebServer->setText(d.ServerText());
    f->pgcPages->setCurrentIndex(0);
    // The returned work is not run, since this just puts the state on the source page.
    d.state.SetPage(0);
    d.ApplyButtons();
}

TFlow_SoftwareUpdate::~TFlow_SoftwareUpdate() {
    TImpl &d = *m_impl;
    d.poll.stop();
    // A worker inside a step clears Update/Temp/ itself once the cancel
    // below has ended its step; only an idle wizard clears it here.
    bool workerClears = false;
    {
        std::lock_guard hold(d.closeLock);
        // Set under the lock together with reading workerBusy; the worker does the reverse in
        // Async, so one of the two clears the folder.
        d.closing = true;
        workerClears = d.workerBusy;
    }
    d.cancel = true;
    if (d.check)
        d.check->Cancel();
    if (d.downloader)
        d.downloader->Cancel();
    // From here on no worker uses the state. The cancels above come first, or this would wait for
    // the whole step.
    d.JoinWorker();
    if (d.sources.SetDownloadProgressHandler)
        d.sources.SetDownloadProgressHandler({});
    if (d.downloader && d.state.Busy() && d.state.Page() == 2) {
        // Closed in the middle of a download: the transfer ended on the
        // cancel; the connection is let go (the downloader stays with the
        // FTP manager).
        d.downloader->Disconnect();
        d.downloader->Reset();
    }
    if (!workerClears)
        d.ClearTempFolder();
    // Freed after the join, because the worker posts to it. Answers still in the queue are dropped
    // with it and never meet the freed state.
    d.context.reset();
}

void TFlow_SoftwareUpdate::Show() {
    if (m_impl->form)
        m_impl->form->ShowForm();
}

void TFlow_SoftwareUpdate::BringToFront() {
    if (m_impl->form)
        m_impl->form->ShowForm();
}

TGUI_SoftwareUpdateDlg *TFlow_SoftwareUpdate::Form() const { return m_impl->form.get(); }

int TFlow_SoftwareUpdate::Page() const { return m_impl->state.Page(); }

bool TFlow_SoftwareUpdate::Busy() const { return m_impl->state.Busy(); }
