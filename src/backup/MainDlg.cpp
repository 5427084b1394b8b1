/*
 * Builds the backup window and drives one backup run from it. The first show event starts a timer,
 * whose slot starts the worker thread; there TBackupRun calls back into a TThrottle, which emits
 * the signals of report_, and Qt queues these to ShowProgress and RunDone on the window's thread.
 * The worker is given copies of the root and the clock, so report_ is the only object the two
 * threads share. RunDone sets done_, and closeEvent and CloseWhenDone go by that flag: until it is
 * set, a running backup keeps the window open.
 */
#include "backup/MainDlg.h"

#include "backup/BackupRun.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace QorBackup {

// Carries the run's progress from the worker thread to the window. It lives
// on the window's thread, so its signals, emitted on the worker, arrive
// queued.
class TBackupReport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // Carries the full state and not a change, so a report that the throttle holds back loses
    // nothing: the next one shows the newer values.
    void Progress(int files, const QString &step, int filePercent, int done, int total);
    void Done(int exitCode, const QString &message);
};

namespace {

// Milliseconds between two unforced reports, which makes at most about 20 a second.
const int kRefreshMs = 50;
const int pnlMainWidth = 481;
const int pnlMainHeight = 201;
const QColor kBlue(0x00, 0x00, 0xF4);
const QColor kPale(0xF0, 0xF1, 0xF5);

QFont ArialFont(int pixels, bool bold = false, bool italic = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Without autoFillBackground a child widget lets its parent's colour show through. Only the Window
// role of the palette changes, the others stay as they were.
void Fill(QWidget *widget, const QColor &color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// The text format is fixed to plain because a label otherwise guesses it, and a path or entry name
// that looks like markup would be shown as rich text.
QLabel *TextLine(QWidget *parent, const QString &name, const QFont &font, const QColor &background) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setFixedHeight(QFontMetrics(font).height() + 4);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Fill(label, background);
    return label;
}

// The frame has no shape of its own; the line is the black background of a widget one pixel high.
QFrame *BlackLine(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    Fill(line, Qt::black);
    return line;
}

// The small picture of the header strip: a box with an arrow into it.
QPixmap HeaderPicture() {
    QPixmap picture(16, 16);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kBlue, 1.5));
    painter.drawRect(QRectF(2.5, 7.5, 11, 6));
    painter.drawLine(QPointF(8, 1), QPointF(8, 10));
    painter.drawLine(QPointF(5, 7), QPointF(8, 10));
    painter.drawLine(QPointF(11, 7), QPointF(8, 10));
    return picture;
}

// The run's callbacks pass their values on at most every kRefreshMs, and
// always when a phase ends, so the window gets few events and ends showing
// the final values.
class TThrottle {
public:
    explicit TThrottle(TBackupReport *report) : report_(report) { clock_.start(); }

    // Used while the files are still being counted: total_ stays untouched, so ShowProgress leaves
    // the maximum of the run's bar alone until Counted.
    void Count(int total) {
        files_ = total;
        Emit(false);
    }
    // Only remembers the name; it travels with the next report that goes out, and a name replaced
    // before that is never shown.
    void Step(const QString &entry) { step_ = entry; }
    void Percent(int percent) {
        percent_ = percent;
        Emit(false);
    }
    void Overall(int done, int total) {
        done_ = done;
        total_ = total;
        Emit(false);
    }
    // Counting is over: the whole run's bar gets the count as its maximum.
    void Counted(int total) {
        files_ = total;
        total_ = total;
        Emit(true);
    }
    void Flush() { Emit(true); }

private:
    // The first report passes through sent_, later ones only when the clock has reached the
    // interval. After a report at 0 ms, calls at 10 and 49 ms are held back, with their values
    // kept in the fields, and one at 50 ms goes out. A forced report restarts the interval too.
    // The fields have no lock, so the calls must come from one thread.
    void Emit(bool always) {
        if (!always && sent_ && clock_.elapsed() < kRefreshMs)
            return;
        sent_ = true;
        clock_.restart();
        emit report_->Progress(files_, step_, percent_, done_, total_);
    }

    TBackupReport *report_;
    QElapsedTimer clock_;
    bool sent_ = false;
    int files_ = 0;
    QString step_;
    int percent_ = 0;
    int done_ = 0;
    int total_ = 0;
};

} // namespace

// Builds the widgets, wires the timer and the report, and sets the window's flags and place last.
// No thread is started here; that waits for the first show.
TMainDlg::TMainDlg(const QString &root, bool fullScreen, std::function<QDateTime()> clock, QWidget *parent)
    : QWidget(parent), root_(root), clock_(std::move(clock)) {
    setObjectName(QStringLiteral("MainDlg"));
    // Room for the central panel, the title and the footer.
    setMinimumSize(pnlMainWidth + 20, pnlMainHeight + 140);
    setWindowTitle(QStringLiteral("QOR Backup"));

    // The blue panel that fills the window.
    panel3_ = new QWidget(this);
    panel3_->setObjectName(QStringLiteral("Panel3"));
    Fill(panel3_, kBlue);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel3_);

    auto *title = new QLabel(QStringLiteral(" Tavolen Backup"), panel3_);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setFont(ArialFont(40, true, true));
    title->setStyleSheet(QStringLiteral("color: white;"));
    auto *footer = new QLabel(QStringLiteral("QOR Backup %1 ").arg(QCoreApplication::applicationVersion()), panel3_);
    footer->setObjectName(QStringLiteral("lblFooter"));
    footer->setFont(ArialFont(11));
    footer->setStyleSheet(QStringLiteral("color: white;"));
    footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *blue = new QVBoxLayout(panel3_);
    blue->setContentsMargins(0, 10, 0, 8);
    blue->setSpacing(0);
    blue->addWidget(title);
    blue->addStretch(1);
    blue->addWidget(footer);

    // The central panel: placed by hand, kept centred by Panel3Resize.
    pnlMain_ = new QFrame(panel3_);
    pnlMain_->setObjectName(QStringLiteral("pnlMain"));
    pnlMain_->setFixedSize(pnlMainWidth, pnlMainHeight);
    pnlMain_->setFrameShape(QFrame::Box);
    pnlMain_->setLineWidth(1);
    Fill(pnlMain_, Qt::white);
    // A plain box frame is drawn in the palette's WindowText colour, so this makes the border
    // black.
    QPalette framePalette = pnlMain_->palette();
    framePalette.setColor(QPalette::WindowText, Qt::black);
    pnlMain_->setPalette(framePalette);
    auto *inner = new QVBoxLayout(pnlMain_);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);

    auto *header = new QWidget(pnlMain_);
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(20);
    Fill(header, Qt::white);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->setSpacing(6);
    auto *picture = new QLabel(header);
    picture->setObjectName(QStringLiteral("imgHeader"));
    picture->setPixmap(HeaderPicture());
    auto *caption = new QLabel(QStringLiteral("QOR Data Backup"), header);
    caption->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    headerRow->addWidget(picture);
    headerRow->addWidget(caption, 1);
    inner->addWidget(header);

    pnlFiles_ = TextLine(pnlMain_, QStringLiteral("pnlFiles"), ArialFont(16), kPale);
    pnlFiles_->setText(QStringLiteral("  Files: %1").arg(0));
    pnlPath_ = TextLine(pnlMain_, QStringLiteral("pnlPath"), ArialFont(16), kPale);
    pnlPath_->setText(QStringLiteral("  Path: %1").arg(root_));
    inner->addWidget(pnlFiles_);
    inner->addWidget(pnlPath_);
    inner->addWidget(BlackLine(pnlMain_));
    auto *adding = TextLine(pnlMain_, QStringLiteral("lblAdding"), font(), Qt::white);
    adding->setText(QStringLiteral("   Adding File to Archive:"));
    inner->addWidget(adding);
    pnlStep_ = TextLine(pnlMain_, QStringLiteral("pnlStep"), font(), Qt::white);
    pnlStep_->setText(QStringLiteral(">>>  %1").arg(QString()));
    // A long entry name must not widen the fixed panel.
    pnlStep_->setMinimumWidth(1);
    pnlStep_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    pnlPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    inner->addWidget(pnlStep_);

    auto *bars = new QWidget(pnlMain_);
    Fill(bars, Qt::white);
    auto *barColumn = new QVBoxLayout(bars);
    barColumn->setContentsMargins(10, 6, 10, 6);
    barColumn->setSpacing(6);
    pgFile_ = new QProgressBar(bars);
    pgFile_->setObjectName(QStringLiteral("pgFile"));
    pgFile_->setRange(0, 100);
    pgFile_->setValue(0);
    progressBar_ = new QProgressBar(bars);
    progressBar_->setObjectName(QStringLiteral("ProgressBar"));
    // The range starts as 0 to 1 because Qt shows a bar with the range 0 to 0 as a moving busy
    // indicator. ShowProgress sets the real maximum once the count is known.
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    barColumn->addWidget(pgFile_);
    barColumn->addWidget(progressBar_);
    inner->addWidget(bars, 1);

    // The central panel is in no layout, and this filter is the only caller of Panel3Resize, for
    // its first placement as well as for later ones.
    panel3_->installEventFilter(this);

    delayTimer_ = new QTimer(this);
    delayTimer_->setObjectName(QStringLiteral("DelayTimer"));
    delayTimer_->setInterval(50);
    connect(delayTimer_, &QTimer::timeout, this, &TMainDlg::DelayTimerTimer);

    report_ = new TBackupReport(this);
    connect(report_, &TBackupReport::Progress, this, &TMainDlg::ShowProgress);
    connect(report_, &TBackupReport::Done, this, &TMainDlg::RunDone);

    if (fullScreen)
        SetFullScreen();
    else
        SetWindowed();
}

// Waits for the run to end, since a QThread must not be destroyed while it runs. The wait also
// keeps report_ alive for the worker: as a child of the window it is deleted only after this body.
// thread_ is null when the run was never started.
TMainDlg::~TMainDlg() {
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

// False before the timer has started the thread, and true until RunDone has been handled, even if
// the worker itself has finished a moment earlier.
bool TMainDlg::IsRunning() const {
    return thread_ && !done_;
}

// Tool-window border without system buttons: the window only closes itself.
static Qt::WindowFlags ToolWindowFlags() {
    return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

void TMainDlg::SetFullScreen() {
    // Called from the constructor, before the first show; changing the flags of a visible window
    // would hide it.
    setWindowFlags(ToolWindowFlags() | Qt::WindowStaysOnTopHint);
    // The screen's size as well, for a desktop without a window manager that
    // would maximise the window.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
}

void TMainDlg::SetWindowed() {
    setWindowFlags(ToolWindowFlags());
    setWindowState(Qt::WindowNoState);
    resize(800, 500);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        // The offset of the available area is added because a desktop panel can shift it. With
        // 1880 × 1080 free from x = 40, the window goes to x = 40 + 540 = 580 and y = 290.
        move(desktop.x() + (desktop.width() - 800) / 2, desktop.y() + (desktop.height() - 500) / 2);
    }
}

// Whole-number division rounds down: in an area of 800 × 500 the 481 × 201 panel goes to (159,
// 149).
void TMainDlg::Panel3Resize() {
    pnlMain_->move((panel3_->width() - pnlMain_->width()) / 2, (panel3_->height() - pnlMain_->height()) / 2);
}

bool TMainDlg::eventFilter(QObject *watched, QEvent *event) {
    if (watched == panel3_ && event->type() == QEvent::Resize)
        Panel3Resize();
    // The event is passed on and not swallowed, so panel3_ still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void TMainDlg::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Show events come again when the window is hidden and shown, and the run must start only
    // once.
    if (!shownOnce_) {
        shownOnce_ = true;
        delayTimer_->start();
    }
}

void TMainDlg::closeEvent(QCloseEvent *event) {
    // The run cannot be stopped half-way without losing the archive; it
    // ends by itself, and the window closes then.
    if (IsRunning()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Finished needs done_, so closing before the run has ended does not emit it. finishedSent_
    // keeps it to one emission, as CloseWhenDone can lead to close() twice: through the message
    // box and directly.
    if (done_ && !finishedSent_) {
        finishedSent_ = true;
        emit Finished(exitCode_);
    }
}

void TMainDlg::DelayTimerTimer() {
    // The timer repeats by itself, so it is stopped by hand; the check of thread_ then rules out a
    // second run.
    delayTimer_->stop();
    if (thread_)
        return;
    // Local copies let the lambda do without the window's members. The clock function goes to the
    // run on the worker thread, so it must not depend on the window's thread.
    TBackupReport *report = report_;
    const QString root = root_;
    const std::function<QDateTime()> clock = clock_;
    thread_ = QThread::create([report, root, clock] {
        TBackupRun run(root, clock);
        // The callbacks hold a reference to this local object, so they are valid only inside the
        // lambda, which covers the whole of Run.
        TThrottle throttle(report);
        TBackupRun::TCallbacks callbacks;
        callbacks.count = [&throttle](int total) { throttle.Count(total); };
        callbacks.counted = [&throttle](int total) { throttle.Counted(total); };
        callbacks.step = [&throttle](const QString &entry) { throttle.Step(entry); };
        callbacks.filePercent = [&throttle](int percent) { throttle.Percent(percent); };
        callbacks.overall = [&throttle](int done, int total) { throttle.Overall(done, total); };
        run.SetCallbacks(callbacks);
        const int code = run.Run();
        // Flushed before Done: both signals come from the same thread and go to the same window,
        // so Qt delivers them in this order and the last values are shown before RunDone acts.
        throttle.Flush();
        emit report->Done(code, run.Message());
    });
    thread_->setObjectName(QStringLiteral("QOR Backup run"));
    thread_->start();
}

void TMainDlg::ShowProgress(int files, const QString &step, int filePercent, int done, int total) {
    pnlFiles_->setText(QStringLiteral("  Files: %1").arg(files));
    // The maximum is set before the value, because a progress bar ignores a value outside its
    // range: with 5 of 120 done, setValue(5) would have no effect while the maximum is still 1. A
    // total of 0 means not counted yet and is skipped.
    if (total > 0 && progressBar_->maximum() != total)
        progressBar_->setMaximum(total);
    if (done > 0) {
        pnlStep_->setText(QStringLiteral(">>>  %1").arg(step));
        progressBar_->setValue(done);
    }
    pgFile_->setValue(filePercent);
}

void TMainDlg::RunDone(int exitCode, const QString &message) {
    // Done is emitted from inside the thread's function, so the thread may still be winding up;
    // this wait is short.
    thread_->wait();
    // The state is complete before RunEnded goes out, so its receivers can read the exit code and
    // the message. done_ must also be set before close(), or closeEvent would refuse.
    done_ = true;
    exitCode_ = exitCode;
    message_ = message;
    emit RunEnded(exitCode, message);
    if (exitCode == TBackupRun::ExitComplete || closeWhenDone_) {
        close();
        return;
    }
    ShowResult();
}

void TMainDlg::CloseWhenDone() {
    // Also covers a run that has not started yet: the request is kept, the run takes place, and
    // RunDone closes the window without a message.
    if (!done_) {
        closeWhenDone_ = true;
        return;
    }
    // Ending the box already closes the window through its finished signal; the close() below
    // serves the case without a box.
    if (auto *box = findChild<QMessageBox *>(QStringLiteral("msgResult")))
        box->done(QMessageBox::Ok);
    close();
}

void TMainDlg::ShowResult() {
    auto *box = new QMessageBox(exitCode_ == TBackupRun::ExitNoArchive ? QMessageBox::Critical : QMessageBox::Warning,
                                QStringLiteral("QOR Backup"), message_, QMessageBox::Ok, this);
    // CloseWhenDone finds the box by this name, so the two must stay the same.
    box->setObjectName(QStringLiteral("msgResult"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QDialog::finished, this, &QWidget::close);
    // open() returns at once, unlike exec(), so RunDone can finish and CloseWhenDone can still act
    // while the message is shown. The box deletes itself when it is closed.
    box->open();
}

} // namespace QorBackup

#include "MainDlg.moc"
