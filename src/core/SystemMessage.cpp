/*
 * Carries notifications from the posting threads to sliding panels on the main thread. A post
 * waits in a locked queue until the once-a-second check turns it into a message, which builds its
 * panel and lets it slide in. Closing takes several turns: Close starts the slide, the panel's own
 * timer moves it, its callback marks the message closed, and a later check frees message and panel
 * together. Nothing here watches the host's size, so RepositionPanels has to be called when it
 * changes.
 */
#include "core/SystemMessage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int CheckIntervalMs = 1000;
// A timed message lives this much longer than asked, as it always has.
constexpr int LifetimeGraceMs = 1000;
// Also the width of the icon and close areas, which makes them square; the 16 pixel close button
// is centred by its offset of 4 (4 + 16 + 4 = 24).
constexpr int HeaderHeight = 24;

QStyle::StandardPixmap IconOf(int kind) {
    switch (kind) {
    case smError: return QStyle::SP_MessageBoxCritical;
    case smWarning: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

// A borderless area in the message's colour.
QWidget *Area(QWidget *parent, const char *name, const QColor &colour) {
    auto *area = new QWidget(parent);
    area->setObjectName(QString::fromLatin1(name));
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, colour);
    area->setPalette(palette);
    // Without this a child widget does not paint its own background and the palette colour would
    // not show.
    area->setAutoFillBackground(true);
    return area;
}

} // namespace

QColor SystemMessageColour(int kind) {
    switch (kind) {
    case smError: return QColor(0xFF, 0x59, 0x59);
    case smWarning: return QColor(0xFF, 0xFF, 0xC4);
    default: return QColor(0xFF, 0xFF, 0xFF);
    }
}

// The host must not be null, as its size is read here. It becomes the parent, so deleting the host
// deletes the panel.
TSystemMessagePanel::TSystemMessagePanel(QWidget *host, int kind, const QString &title,
                                         const QString &text, ITimerFactory &timers)
    : QFrame(host), FHost(host), FTimer(timers.CreateSingleShot([this] { Step(); })) {
    setObjectName(QStringLiteral("pnlSystemMessage"));
    const QColor colour = SystemMessageColour(kind);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    // Base is the colour the text memo fills itself with; it gets this same palette below.
    palette.setColor(QPalette::Base, colour);
    // The backgrounds are fixed light colours, so the text is fixed too; a dark desktop theme
    // could otherwise put light text on them.
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    QWidget *header = Area(this, "pnlHeader", colour);
    header->setFixedHeight(HeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(0);

    auto *icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("imgIcon"));
    icon->setFixedWidth(HeaderHeight);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(style()->standardIcon(IconOf(kind)).pixmap(16, 16));
    headerRow->addWidget(icon);

    auto *titleLabel = new QLabel(QStringLiteral("  ") + title, header);
    titleLabel->setObjectName(QStringLiteral("lblTitle"));
    // Keeps a title containing markup characters from being read as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->addWidget(titleLabel, 1);

    QWidget *closeArea = Area(header, "pnlClose", colour);
    closeArea->setFixedWidth(HeaderHeight);
    auto *closeButton = new QToolButton(closeArea);
    closeButton->setObjectName(QStringLiteral("btnClose"));
    closeButton->setGeometry(4, 4, 16, 16);
    closeButton->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where the user was typing.
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setIconSize(QSize(12, 12));
    connect(closeButton, &QToolButton::clicked, this, [this] {
        if (OnCloseClick)
            OnCloseClick();
    });
    headerRow->addWidget(closeArea);
    outer->addWidget(header);

    QWidget *body = Area(this, "pnlBody", colour);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(3, 3, 3, 3);
    auto *memo = new QPlainTextEdit(body);
    memo->setObjectName(QStringLiteral("memText"));
    memo->setFrameShape(QFrame::NoFrame);
    memo->setReadOnly(true);
    memo->setPalette(palette);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo->setPlainText(shown);
    bodyLayout->addWidget(memo);
    outer->addWidget(body, 1);

    hide();
    // In a host 1000 wide and 800 high the panel starts at left 682, top 800 and comes to rest at
    // top 612.
    FRestTop = host->height() - SlideLength;
    setGeometry(host->width() - PanelWidth - RightMargin, host->height(), PanelWidth, PanelHeight);
}

TSystemMessagePanel::~TSystemMessagePanel() {
    // The timer's callback holds this panel, so no step may come once destruction has begun.
    FTimer->Stop();
}

void TSystemMessagePanel::SlideIn() {
    show();
    // The order matters: the panel goes above its siblings first, then the status bar above the
    // panel.
    raise();
    // The panel comes out from behind the status bar.
    if (auto *statusBar = FHost->findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
        statusBar->raise();
    FTargetTop = FRestTop;
    // An empty callback marks the panel as coming in or resting; Reposition and Step read it that
    // way.
    FOnStopped = nullptr;
    FMoving = true;
    FTimer->Start(SlideStepMs);
}

// Starts from wherever the panel is, so one closed halfway up turns round there. `onHidden` must
// not be empty, as Step hides the panel only when a callback is set.
void TSystemMessagePanel::SlideOut(std::function<void()> onHidden) {
    FTargetTop = FRestTop + SlideLength;
    FOnStopped = std::move(onHidden);
    FMoving = true;
    FTimer->Start(SlideStepMs);
}

void TSystemMessagePanel::Reposition() {
    FRestTop = FHost->height() - PanelHeight - RepositionBottomMargin;
    // A panel on its way out keeps going down from its new place.
    FTargetTop = FOnStopped ? FRestTop + SlideLength : FRestTop;
    // Jumps straight to the resting place, even in mid-slide. A panel coming in is then at its
    // target and its next step ends the slide; one going out still has the full slide length
    // ahead.
    move(FHost->width() - PanelWidth - RightMargin, FRestTop);
}

void TSystemMessagePanel::Step() {
    const int distance = FTargetTop - y();
    // Limits the move in both directions and shortens the last one: a slide of 188 takes 18 steps
    // of 10 and one of 8, roughly half a second.
    const int step = std::clamp(distance, -SlideStep, SlideStep);
    move(x(), y() + step);
    if (y() != FTargetTop) {
        FTimer->Start(SlideStepMs);
        return;
    }
    FMoving = false;
    if (FOnStopped) {
        hide();
        // The callback may free this panel.
        const std::function<void()> onStopped = std::move(FOnStopped);
        // A moved-from std::function may still hold something, so it is emptied explicitly. The
        // call comes last because no member may be touched after it.
        FOnStopped = nullptr;
        onStopped();
    }
}

TBaseMessage::TBaseMessage(int kind, QString title, QString text, int64_t expiryMs, QString key)
    : FTitle(std::move(title)), FText(std::move(text)), FKey(std::move(key)), FExpiry(expiryMs), FKind(kind) {}

// The panel's callbacks hold this message, so the panel must not outlive it. Called from here,
// FreePanel runs this class's own version, not an override.
TBaseMessage::~TBaseMessage() {
    FreePanel();
}

void TBaseMessage::FreePanel() {
    // The pointer is already null when the host has deleted the panel, and deleting null does
    // nothing.
    delete FPanel.data();
    FPanel = nullptr;
}

void TBaseMessage::Close() {
    // Expiry asks again at each check while the panel is still sliding, and a click or a
    // replacement may come on top; only the first call starts the slide.
    if (FClosed || FClosing)
        return;
    if (!FPanel) {
        FClosed = true;
        return;
    }
    FClosing = true;
    // Only sets a flag, since this runs inside the panel's own step; the freeing is left to
    // ShowPending.
    FPanel->SlideOut([this] { FClosed = true; });
}

void TSystemMessage::Show(QWidget *host, ITimerFactory &timers) {
    // Removes what an earlier attempt left behind: if building or sliding in throws, FShown stays
    // false and the next check calls Show again.
    FreePanel();
    FPanel = new TSystemMessagePanel(host, FKind, FTitle, FText, timers);
    FPanel->OnCloseClick = [this] { Close(); };
    FPanel->SlideIn();
    FShown = true;
}

TCore_SystemMessage::TCore_SystemMessage(QWidget *host, const ITextSource *texts,
                                         IMonotonicClock &clock, ITimerFactory &timers)
    : FHost(host), FTexts(texts), FClock(clock), FTimers(timers),
      FTickTimer(timers.CreateSingleShot([this] { Tick(); })) {}

TCore_SystemMessage::~TCore_SystemMessage() {
    Terminate();
}

void TCore_SystemMessage::PostText(int kind, const QString &title, const QString &text) {
    Post({kind, title, text, -1, 0, QString()});
}

void TCore_SystemMessage::PostTextId(int kind, const QString &title, int textId) {
    Post({kind, title, QString(), textId, 0, QString()});
}

void TCore_SystemMessage::PostTimedText(int kind, const QString &title, const QString &text,
                                        int lifetimeMs) {
    Post({kind, title, text, -1, ExpiryAfter(lifetimeMs), QString()});
}

void TCore_SystemMessage::PostTimedTextId(int kind, const QString &title, int textId,
                                          int lifetimeMs) {
    Post({kind, title, QString(), textId, ExpiryAfter(lifetimeMs), QString()});
}

void TCore_SystemMessage::PostKeyedText(const QString &key, int kind, const QString &title, const QString &text,
                                        int lifetimeMs) {
    // Zero or less means no expiry here, whereas PostTimedText with a lifetime of 0 still expires
    // after the grace second.
    Post({kind, title, text, -1, lifetimeMs > 0 ? ExpiryAfter(lifetimeMs) : 0, key});
}

void TCore_SystemMessage::Post(TPost post) {
    const std::lock_guard<std::mutex> lock(FLock);
    // What has not been shown yet and is already out of date is never shown.
    if (!post.Key.isEmpty())
        std::erase_if(FQueue, [&post](const TPost &waiting) { return waiting.Key == post.Key; });
    // The new post goes to the end, not into the place of the one it dropped, so it also appears
    // in front of posts made in between.
    FQueue.push_back(std::move(post));
}

// 0 stands for "no expiry", so a timed message never gets it.
int64_t TCore_SystemMessage::ExpiryAfter(int lifetimeMs) const {
    // Posted at 5000 with a lifetime of 3000, a message expires at 9000. At clock 500 a lifetime
    // of -1500 would give exactly 0 and so stay for good; the lower bound turns that into 1.
    return std::max<int64_t>(FClock.NowMs() + lifetimeMs + LifetimeGraceMs, 1);
}

int TCore_SystemMessage::WaitingCount() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return static_cast<int>(FQueue.size());
}

void TCore_SystemMessage::Resume() {
    // A repeated call does not start the timer a second time.
    if (FRunning)
        return;
    FRunning = true;
    FTickTimer->Start(CheckIntervalMs);
}

void TCore_SystemMessage::Terminate() {
    // Tick tests this flag, so a call that still arrives after the stop does nothing. Slides under
    // way run on the panels' own timers and finish.
    FRunning = false;
    FTickTimer->Stop();
}

void TCore_SystemMessage::Tick() {
    if (!FRunning)
        return;
    try {
        ShowPending();
    } catch (...) {
        // What failed stays in the list and is tried again at the next check.
    }
    // Stands outside the try block so that a failed check does not end the series. The timer is
    // single-shot and set again only after the work, so checks cannot overlap.
    FTickTimer->Start(CheckIntervalMs);
}

void TCore_SystemMessage::ShowPending() {
    // With the host gone the posts stay in the queue.
    if (!FHost)
        return;
    std::vector<TPost> posts;
    {
        const std::lock_guard<std::mutex> lock(FLock);
        // Leaves the queue empty; a post arriving from here on waits for the next check.
        posts.swap(FQueue);
    }
    for (TPost &post : posts) {
        QString text = post.Text;
        // Without a text source, id 25090 is shown as "0x6202".
        if (post.TextId >= 0)
            text = FTexts ? FTexts->GetText(post.TextId)
                          : QStringLiteral("0x") + QString::number(post.TextId, 16).toUpper();
        // The message it replaces slides away as it slides in.
        if (!post.Key.isEmpty())
            for (const auto &message : FMessages)
                if (message->Key() == post.Key)
                    message->Close();
        // Added only after the loop above, which would otherwise close the new message along with
        // the old one of its key.
        FMessages.push_back(
            std::make_unique<TSystemMessage>(post.Kind, post.Title, text, post.Expiry, post.Key));
    }

    // An exception from Show ends this pass; that message and those behind it are still unshown
    // and get their turn at the next check. A message that expired while waiting is shown too, but
    // is closed below before its panel has moved, so it does not rise.
    for (const auto &message : FMessages)
        if (!message->IsClosed() && !message->IsShown())
            message->Show(FHost, FTimers);

    // A message whose expiry equals the current time stays until the next check.
    const int64_t now = FClock.NowMs();
    for (auto it = FMessages.rbegin(); it != FMessages.rend(); ++it)
        if ((*it)->Expiry() != 0 && now > (*it)->Expiry())
            (*it)->Close();
    // Destroys the panels as well, outside their own step and click handlers. A slide started in
    // this pass is still running, so its message goes at a later check.
    std::erase_if(FMessages, [](const auto &message) { return message->IsClosed(); });
}

// All panels get the same corner and lie on top of each other. A closed message can still own its
// hidden panel until the next check, hence the test.
void TCore_SystemMessage::RepositionPanels() {
    for (const auto &message : FMessages)
        if (!message->IsClosed() && message->Panel())
            message->Panel()->Reposition();
}
