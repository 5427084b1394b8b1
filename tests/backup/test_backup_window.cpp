// The backup window driven headless by its control names: window modes, the
// centred panel, the run after showing, and what it shows at the end.

#include "backup/MainDlg.h"

#include "HangGuard.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using QorBackup::TMainDlg;

namespace {

// The clock handed to the windows in place of the current time. The archive name is built from it
// as month, day, two-digit year, hour, minute and second, so 14:05:09 on 7 March 2026 gives
// 030726140509.zip.
std::function<QDateTime()> March7() {
    return [] { return QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9)); };
}

// Looks a control up by its object name and its type; a wrong name or type gives null. Renaming a
// control in the window therefore breaks these tests when they run, not when they compile.
template <typename T>
T *Control(QWidget &window, const char *name) {
    return window.findChild<T *>(QString::fromLatin1(name));
}

// A missing label gives a text such as "<no pnlPath>", so the failed comparison names the control
// instead of crashing on null.
QString Text(QWidget &window, const char *name) {
    const QLabel *label = Control<QLabel>(window, name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

class BackupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash belongs to root_: paths are made by plain concatenation, and the
        // pnlPath label is expected to show it.
        root_ = dir_.path() + u'/';
    }
    void Write(const QString &relative, const QByteArray &bytes) {
        ASSERT_TRUE(TestFiles::WriteAll(root_ + relative, bytes)) << relative.toStdString();
    }
    // The box that reports a run that was not complete.
    // The exit codes the window reported through Finished.
    static std::shared_ptr<std::vector<int>> Watch(TMainDlg &window) {
        // The lambda holds its own reference to the vector, so the codes outlive this function.
        // Call Watch before show(), so that the run cannot report before the connection exists.
        auto codes = std::make_shared<std::vector<int>>();
        QObject::connect(&window, &TMainDlg::Finished, [codes](int code) { codes->push_back(code); });
        return codes;
    }
    // A box that exists but is hidden counts as none, which lets this serve as a wait condition.
    static QMessageBox *ResultBox(QWidget &window) {
        QMessageBox *box = Control<QMessageBox>(window, "msgResult");
        return box && box->isVisible() ? box : nullptr;
    }

    QTemporaryDir dir_;
    QString root_;
};

} // namespace

TEST_F(BackupWindow, ModesAndLook) {
    {
        TMainDlg window(root_, false, March7());
        const Qt::WindowFlags flags = window.windowFlags();
        // Qt::Tool is made of several bits that other window types share, so the type is masked
        // out and compared whole; testing flags & Qt::Tool would also pass for a dialog.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
        EXPECT_FALSE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(window.size(), QSize(800, 500));
        EXPECT_EQ(window.windowState(), Qt::WindowNoState);
        EXPECT_EQ(window.windowTitle(), "QOR Backup");
        EXPECT_EQ(Text(window, "pnlPath"), "  Path: " + root_);
        EXPECT_EQ(Text(window, "pnlFiles"), "  Files: 0");
        EXPECT_EQ(Text(window, "lblTitle"), " Tavolen Backup");
        EXPECT_EQ(Text(window, "lblHeader"), "QOR Data Backup");
        EXPECT_EQ(Text(window, "lblAdding"), "   Adding File to Archive:");
        // Not shown yet: nothing runs.
        const QTimer *timer = window.findChild<QTimer *>("DelayTimer");
        // The timer already has its 50 ms interval but must stay inactive until the window is
        // shown. Building a window must not create the backup folder either.
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(timer->interval(), 50);
        EXPECT_FALSE(QFileInfo::exists(root_ + "Tools/Backups"));
    }
    {
        TMainDlg window(root_, true, March7());
        const Qt::WindowFlags flags = window.windowFlags();
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint));
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    }
}

TEST_F(BackupWindow, CentralPanelStaysCentred) {
    TMainDlg window(root_, false, March7());
    QWidget *panel = Control<QWidget>(window, "pnlMain");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(481, 201));
    // Shown, but with the run held back.
    window.show();
    // Stopped before the events are pumped below; otherwise the run could start while the sizes
    // are being tried.
    window.findChild<QTimer *>("DelayTimer")->stop();
    for (const QSize size : {QSize(800, 500), QSize(1281, 1024), QSize(640, 480)}) {
        window.resize(size);
        // The panel moves only when the layout has run, so pending events are delivered and the
        // layout is activated before the geometry is read.
        QApplication::sendPostedEvents();
        window.layout()->activate();
        QApplication::processEvents();
        // QRect::center() rounds down. At 800 wide the centre is 399, so the 481 wide panel starts
        // at 159, with 159 pixels free on its left and 160 on its right.
        EXPECT_EQ(panel->geometry().center(), QRect(QPoint(0, 0), size).center())
            << size.width() << "x" << size.height();
    }
    // Shows that the timer was stopped in time and no run began.
    EXPECT_FALSE(QFileInfo::exists(root_ + "Tools/Backups"));
}

TEST_F(BackupWindow, RunsOnceAfterShowingAndClosesWhenComplete) {
    Write("qor-server", "program");
    Write("Config/Race/x.ini", "x");
    Write("Config/a.ini", QByteArray(300000, 'a'));
    Write("Reports/r.html", "<html>");

    TMainDlg window(root_, false, March7());
    const auto finished = Watch(window);
    window.show();
    ASSERT_TRUE(PumpUntil([&] { return finished->size() > 0; })) << "the run did not end";
    // A second show after the run starts nothing.
    window.show();
    QApplication::processEvents();
    window.close();

    // One code in all: neither the second show nor the explicit close may report again.
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(finished->at(0), 0);
    EXPECT_EQ(window.ExitCode(), 0);
    EXPECT_TRUE(window.Message().contains("030726140509.zip")) << window.Message().toStdString();
    EXPECT_TRUE(QFileInfo(root_ + "Tools/Backups/030726140509.zip").isFile());
    // The window shows the final state of both bars and the last step.
    EXPECT_EQ(Text(window, "pnlFiles"), "  Files: 4");
    EXPECT_EQ(Text(window, "pnlStep"), ">>>  Reports/r.html");
    const QProgressBar *overall = Control<QProgressBar>(window, "ProgressBar");
    const QProgressBar *file = Control<QProgressBar>(window, "pgFile");
    ASSERT_TRUE(overall && file);
    EXPECT_EQ(overall->maximum(), 4);
    EXPECT_EQ(overall->value(), 4);
    // The file bar counts to 100 and not in bytes: it ends at 100 although the last file,
    // Reports/r.html, has six bytes. The overall bar counts files, here the four written above.
    EXPECT_EQ(file->maximum(), 100);
    EXPECT_EQ(file->value(), 100);
}

// A run that is not complete keeps the window with a message until the
// message is closed; then the window closes with the run's exit code.
TEST_F(BackupWindow, IncompleteRunShowsWhyUntilClosed) {
    // One way for a run to fall short: prepare sets up the folder before the window exists, and
    // named must appear in the message. The two cases also differ in exit code and icon, 1 with
    // Critical and 2 with Warning.
    struct TCase {
        const char *what;
        std::function<void(const QString &root)> prepare;
        int exitCode;
        QMessageBox::Icon icon;
        const char *named;
    };
    const TCase cases[] = {
        {"target folder cannot be made",
         [](const QString &root) {
             TestFiles::WriteAll(root + "Config/a.ini", "a");
             // A plain file already has the folder's name, so creating the folder fails for root
             // too, which removing permissions would not achieve.
             TestFiles::WriteAll(root + "Tools/Backups", "a file where the folder belongs");
         },
         1, QMessageBox::Critical, "Backups"},
        {"a file cannot be read",
         [](const QString &root) {
             TestFiles::WriteAll(root + "Config/a.ini", "a");
             // Opens, then every read fails (EIO), for root too.
             QDir().mkpath(root + "Reports");
             QFile::link("/proc/self/mem", root + "Reports/unreadable.bin");
         },
         2, QMessageBox::Warning, "Reports/unreadable.bin"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since the file that blocks Tools/Backups in the first would
        // spoil the second. It is declared before the window, so the window is destroyed first.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        root_ = dir.path() + u'/';
        c.prepare(root_);

        TMainDlg window(root_, false, March7());
        const auto finished = Watch(window);
        window.show();
        // Waits for the box and not for Finished, which comes only after the box is closed.
        ASSERT_TRUE(PumpUntil([&] { return ResultBox(window) != nullptr; })) << "no message";
        QMessageBox *box = ResultBox(window);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.named))) << box->text().toStdString();
        EXPECT_EQ(box->text(), window.Message());
        // The window waits for the message to be read.
        QApplication::processEvents();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(finished->size(), 0);
        // The exit code is already set while the message is open, although Finished has not
        // reported it yet.
        EXPECT_EQ(window.ExitCode(), c.exitCode);

        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(PumpUntil([&] { return finished->size() > 0; }));
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(finished->at(0), c.exitCode);
        // No partly written archive may remain; hidden names are listed too. In the first case
        // Tools/Backups is a file, so the list is empty anyway and the check matters for the
        // second.
        EXPECT_TRUE(QDir(root_ + "Tools/Backups").entryList({"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
}
