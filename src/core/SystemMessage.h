#pragma once
// System messages: coloured panels that slide up from behind the main window's
// status bar at the bottom right, each with a title (as a rule the name of the
// reporting manager, "Race Manager", "Decoder Manager"), an icon by kind and a
// text. A panel slides away when its lifetime is over or when the user clicks
// its close button.
//
// Any thread may post (decoder threads, network threads, the main thread): a
// post only appends to a queue under a mutex and returns at once. Everything
// that touches widgets runs on the main thread: once a second a timer takes
// what was posted out of the queue (holding the mutex only for that) and
// shows it, closes what has expired and frees what has slid away. The slides
// themselves run on the main thread's timers and never hold the queue's lock,
// so a poster never waits for an animation.

#include "common/Clock.h"
#include "common/TextSource.h"
#include "common/Timers.h"
#include "platform/SystemMessages.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

// The panel colour of a kind; an unknown kind looks like information.
QColor SystemMessageColour(int kind);

// The sliding panel of one message, a child of the host window. Built from a
// header (icon "imgIcon", bold title "lblTitle", close button "btnClose") and a
// body holding the text in the read-only memo "memText".
class TSystemMessagePanel : public QFrame {
public:
    static constexpr int PanelWidth = 300;
    static constexpr int PanelHeight = 130;
    static constexpr int RightMargin = 18;
    // How far a panel slides: from just below the host's visible area up to
    // its resting place, and back.
    static constexpr int SlideLength = PanelHeight + 58;
    static constexpr int SlideStep = 10;
    static constexpr int SlideStepMs = 25;
    // Distance of the panel's bottom edge from the host's bottom edge after
    // the host was resized.
    static constexpr int RepositionBottomMargin = 61;

    // Starts hidden, with its top at the host's bottom edge.
    TSystemMessagePanel(QWidget *host, int kind, const QString &title, const QString &text,
                        ITimerFactory &timers);
    ~TSystemMessagePanel() override;

    // Shows the panel in front of the other panels (but behind the host's
    // status bar) and slides it up to its resting place.
    void SlideIn();
    // Slides the panel back down and hides it; `onHidden` runs when it has
    // stopped moving.
    void SlideOut(std::function<void()> onHidden);
    bool IsMoving() const { return FMoving; }
    // Moves the panel to the bottom-right corner of the host as it is now.
    void Reposition();

    // Runs when the user clicks the close button.
    std::function<void()> OnCloseClick;

private:
    void Step();

    QWidget *FHost;
    std::unique_ptr<ISingleShotTimer> FTimer;
    int FRestTop = 0;
    int FTargetTop = 0;
    bool FMoving = false;
    std::function<void()> FOnStopped;
};

// One notification on the display side (main thread only).
class TBaseMessage {
public:
    // `expiryMs` on the monotonic clock; 0: stays until the user closes it.
    // `key`: a later message of the same key takes its place; empty: none.
    TBaseMessage(int kind, QString title, QString text, int64_t expiryMs, QString key = QString());
    virtual ~TBaseMessage();
    TBaseMessage(const TBaseMessage &) = delete;
    TBaseMessage &operator=(const TBaseMessage &) = delete;

    // Frees the panel, if there is one.
    virtual void FreePanel();
    // Builds the panel on the host and slides it in.
    virtual void Show(QWidget *host, ITimerFactory &timers) = 0;
    // Starts the slide-out; the message counts as closed once the panel has
    // stopped moving. A message without a panel is closed at once.
    void Close();

    int Kind() const { return FKind; }
    QString Title() const { return FTitle; }
    QString Text() const { return FText; }
    int64_t Expiry() const { return FExpiry; }
    QString Key() const { return FKey; }
    bool IsShown() const { return FShown; }
    bool IsClosing() const { return FClosing; }
    bool IsClosed() const { return FClosed; }
    TSystemMessagePanel *Panel() const { return FPanel; }

protected:
    QString FTitle;
    QString FText;
    QString FKey;
    bool FClosed = false;
    bool FClosing = false;
    int64_t FExpiry;
    bool FShown = false;
    int FKind;
    // The host owns the widget as its parent; a host that goes first takes
    // the panel with it.
    QPointer<TSystemMessagePanel> FPanel;
};

class TSystemMessage final : public TBaseMessage {
public:
    using TBaseMessage::TBaseMessage;
    void Show(QWidget *host, ITimerFactory &timers) override;
};

// The queue of system messages and their display.
class TCore_SystemMessage : public ICore_SystemMessages {
public:
    // The display runs on the thread that creates the object (the main thread)
    // and shows its panels on `host`. Created suspended: posts are queued but
    // nothing is shown until Resume. Texts of text ids come from `texts`, the
    // user-interface language.
    TCore_SystemMessage(QWidget *host, const ITextSource *texts,
                        IMonotonicClock &clock = SystemClock(),
                        ITimerFactory &timers = QtTimerFactory());
    ~TCore_SystemMessage() override;
    TCore_SystemMessage(const TCore_SystemMessage &) = delete;
    TCore_SystemMessage &operator=(const TCore_SystemMessage &) = delete;

    // Any thread. A message that stays until the user closes it.
    void PostText(int kind, const QString &title, const QString &text) override;
    // Any thread. The same with the text of a text id, looked up on the main
    // thread when the message is taken for display.
    void PostTextId(int kind, const QString &title, int textId) override;
    // Any thread. A message that closes itself lifetime + 1000 ms after
    // posting (at the first check after that moment).
    void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs) override;
    void PostTimedTextId(int kind, const QString &title, int textId, int lifetimeMs) override;
    // Any thread. A message in place of the one of the same key: a post of
    // that key still waiting is dropped, and one on screen slides away as
    // this one slides in.
    void PostKeyedText(const QString &key, int kind, const QString &title, const QString &text,
                       int lifetimeMs) override;

    // Starts the once-a-second display checks; the first comes one second later.
    void Resume();
    // Stops them; panels on screen stay as they are.
    void Terminate();
    bool IsRunning() const { return FRunning; }

    // Main thread, once a second: shows what was posted, in posting order
    // (the newest in front), starts the slide-out of what has expired or
    // has been replaced by a message of its key, and frees what has slid
    // away.
    void ShowPending();
    // Main thread: moves every open panel to the host's bottom-right corner.
    void RepositionPanels();

    // Any thread: posts not yet taken for display.
    int WaitingCount() const;
    // Main thread: the messages taken for display and not yet freed, oldest first.
    const std::vector<std::unique_ptr<TBaseMessage>> &Messages() const { return FMessages; }

private:
    // A post as it waits in the queue.
    struct TPost {
        int Kind;
        QString Title;
        QString Text;
        int TextId;        // -1: Text holds the text
        int64_t Expiry;    // 0: none
        QString Key;       // empty: none
    };

    void Post(TPost post);
    int64_t ExpiryAfter(int lifetimeMs) const;
    void Tick();

    QPointer<QWidget> FHost;
    const ITextSource *FTexts;
    IMonotonicClock &FClock;
    ITimerFactory &FTimers;
    std::unique_ptr<ISingleShotTimer> FTickTimer;
    bool FRunning = false;

    mutable std::mutex FLock;
    std::vector<TPost> FQueue;  // guarded by FLock

    std::vector<std::unique_ptr<TBaseMessage>> FMessages;
};
