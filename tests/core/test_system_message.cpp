#include "core/SystemMessage.h"

#include "common/FakeTimers.h"

#include "HangGuard.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

class TSystemMessageTexts final : public ITextSource {
public:
    QString GetText(int id) const override {
        if (id == 11038)
            return QStringLiteral("No laps counted yet");
        return QStringLiteral("0x") + QString::number(id, 16).toUpper();
    }
};

constexpr int Rest = 600 - TSystemMessagePanel::SlideLength;  // resting top in a 600 high host
constexpr int SlideTicks = 19;                                  // 188 pixels in steps of 10
constexpr int SlideMs = SlideTicks * TSystemMessagePanel::SlideStepMs;

// A host window of 800 × 600 with a status bar, a hand-stepped clock and the
// display, resumed at time 0.
class SystemMessageTest : public ::testing::Test {
protected:
    TSystemMessageTexts texts;
    TFakeClock clock;
    TFakeTimerFactory timers{clock};
    QWidget host;
    QStatusBar *statusBar = new QStatusBar(&host);
    TCore_SystemMessage messages{&host, &texts, clock, timers};

    void SetUp() override {
        host.resize(800, 600);
        statusBar->setGeometry(0, 578, 800, 22);
        host.show();
    }

    std::vector<TSystemMessagePanel *> Panels() const {
        std::vector<TSystemMessagePanel *> panels;
        for (QFrame *frame : host.findChildren<QFrame *>("pnlSystemMessage", Qt::FindDirectChildrenOnly))
            panels.push_back(dynamic_cast<TSystemMessagePanel *>(frame));
        return panels;
    }
    TBaseMessage &Only() {
        EXPECT_EQ(messages.Messages().size(), 1u);
        return *messages.Messages().front();
    }
    static QString TextOf(const TBaseMessage &message) {
        return message.Panel()->findChild<QPlainTextEdit *>("memText")->toPlainText();
    }
};

} // namespace

TEST_F(SystemMessageTest, TimedMessageSlidesInWithinASecondAndAwayAfterItsLifetime) {
    // Posted at different moments between two checks.
    for (const int offset : {1, 300, 999, 1000}) {
        SCOPED_TRACE(offset);
        messages.Resume();
        timers.RunFor(offset);
        const int64_t posted = clock.NowMs();
        messages.PostTimedText(smInformation, "Race Manager", "Heat started", 5000);

        int64_t shownAt = -1, closingAt = -1, freedAt = -1;
        while (freedAt < 0 && clock.NowMs() - posted < 10000) {
            timers.RunFor(25);
            const auto &list = messages.Messages();
            if (shownAt < 0 && !list.empty() && list.front()->IsShown())
                shownAt = clock.NowMs() - posted;
            if (closingAt < 0 && !list.empty() && list.front()->IsClosing())
                closingAt = clock.NowMs() - posted;
            if (shownAt >= 0 && list.empty())
                freedAt = clock.NowMs() - posted;
        }
        EXPECT_GE(shownAt, 0);
        EXPECT_LE(shownAt, 1000);
        EXPECT_GE(closingAt, 6000);
        EXPECT_LE(closingAt, 7000);
        EXPECT_GT(freedAt, closingAt + SlideMs);
        EXPECT_TRUE(Panels().empty());
        messages.Terminate();
    }
}

TEST_F(SystemMessageTest, PanelSlidesUpFromBehindTheStatusBarAndBackDown) {
    messages.PostTimedText(smWarning, "Decoder Manager", "CRC error", 2000);
    messages.Resume();
    timers.RunUntil(1000);
    ASSERT_EQ(Panels().size(), 1u);
    TSystemMessagePanel *panel = Panels().front();
    EXPECT_EQ(panel->geometry(), QRect(800 - 300 - 18, 600, 300, 130));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->IsMoving());
    // The status bar lies in front of the panel.
    EXPECT_GT(host.children().indexOf(statusBar), host.children().indexOf(panel));

    timers.RunFor(5 * 25);
    EXPECT_EQ(panel->y(), 550);
    timers.RunFor(SlideMs - 5 * 25);
    EXPECT_EQ(panel->y(), Rest);
    EXPECT_FALSE(panel->IsMoving());

    // Expiry at 0 + 2000 + 1000: the check at 4000 starts the slide-out.
    timers.RunUntil(4000);
    EXPECT_TRUE(Only().IsClosing());
    EXPECT_FALSE(Only().IsClosed());
    timers.RunFor(SlideMs);
    EXPECT_EQ(panel->y(), 600);
    EXPECT_TRUE(Only().IsClosed());
    EXPECT_FALSE(panel->isVisible());
    timers.RunUntil(5000);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(Panels().empty());
}

TEST_F(SystemMessageTest, UntimedMessageStaysUntilItsCloseButtonIsClicked) {
    messages.PostText(smError, "Archive Manager", "Archive is empty!");
    messages.Resume();
    timers.RunUntil(600000);
    TBaseMessage &message = Only();
    ASSERT_TRUE(message.IsShown());
    EXPECT_EQ(message.Panel()->y(), Rest);

    message.Panel()->findChild<QToolButton *>("btnClose")->click();
    const int64_t clicked = clock.NowMs();
    EXPECT_TRUE(message.IsClosing());
    while (!messages.Messages().empty() && clock.NowMs() - clicked < 5000)
        timers.RunFor(25);
    EXPECT_TRUE(messages.Messages().empty());
    // Freed at the first check after the slide-out.
    EXPECT_LE(clock.NowMs() - clicked, SlideMs + 1000);
}

TEST_F(SystemMessageTest, MessagesPostedTogetherLieOnTheSameSpotTheLastInFront) {
    messages.PostText(smError, "Race Manager", "first");
    messages.PostText(smWarning, "Race Manager", "second");
    messages.PostText(smInformation, "Race Manager", "third");
    messages.Resume();
    timers.RunUntil(1000 + SlideMs);

    const auto &list = messages.Messages();
    ASSERT_EQ(list.size(), 3u);
    const QObjectList &stack = host.children();
    int previous = -1;
    const char *expected[] = {"first", "second", "third"};
    for (size_t n = 0; n < 3; ++n) {
        const TBaseMessage &message = *list[n];
        EXPECT_EQ(TextOf(message), expected[n]);
        EXPECT_EQ(message.Panel()->geometry(), QRect(482, Rest, 300, 130));
        const int place = stack.indexOf(message.Panel());
        EXPECT_GT(place, previous);
        previous = place;
    }
    EXPECT_GT(stack.indexOf(statusBar), previous);
}

// A state that changes (a link lost, then back) is told by messages of one
// key: each takes the place of the one before, on screen or still waiting,
// so that only the latest says how things stand. Other keys and messages
// without a key stay.
TEST_F(SystemMessageTest, AMessageOfAKeyTakesThePlaceOfTheOneBefore) {
    const QString link = QStringLiteral("Decoder link");
    messages.Resume();
    messages.PostKeyedText(link, smError, "Decoder Manager", "Link lost", 0);
    messages.PostText(smWarning, "Race Manager", "no key");
    messages.PostKeyedText(QStringLiteral("Board Interface"), smError, "Board Interface", "other key", 0);
    timers.RunFor(1000 + SlideMs);
    ASSERT_EQ(messages.Messages().size(), 3u);
    TBaseMessage &lost = *messages.Messages()[0];
    EXPECT_EQ(TextOf(lost), "Link lost");
    EXPECT_EQ(lost.Expiry(), 0);

    // The link is back: the loss slides away as the return slides in.
    messages.PostKeyedText(link, smInformation, "Decoder Manager", "Link back", 10000);
    timers.RunFor(1000);
    ASSERT_EQ(messages.Messages().size(), 4u);
    EXPECT_TRUE(lost.IsClosing());
    const TBaseMessage &back = *messages.Messages().back();
    EXPECT_TRUE(back.IsShown());
    EXPECT_EQ(TextOf(back), "Link back");
    EXPECT_EQ(back.Kind(), smInformation);
    timers.RunFor(1000);
    std::vector<QString> shown;
    for (const auto &message : messages.Messages())
        shown.push_back(message->Text());
    EXPECT_EQ(shown, (std::vector<QString>{"no key", "other key", "Link back"}));

    // Lost and back again within one check: the loss, out of date before
    // it showed, never shows.
    messages.PostKeyedText(link, smError, "Decoder Manager", "Link lost", 0);
    messages.PostKeyedText(link, smInformation, "Decoder Manager", "Link back again", 10000);
    EXPECT_EQ(messages.WaitingCount(), 1);
    timers.RunFor(1000 + SlideMs);
    shown.clear();
    for (const auto &message : messages.Messages())
        if (!message->IsClosing() && !message->IsClosed())
            shown.push_back(message->Text());
    EXPECT_EQ(shown, (std::vector<QString>{"no key", "other key", "Link back again"}));

    // The return is timed: it goes by itself, the others stay.
    timers.RunFor(12000 + SlideMs);
    shown.clear();
    for (const auto &message : messages.Messages())
        shown.push_back(message->Text());
    EXPECT_EQ(shown, (std::vector<QString>{"no key", "other key"}));
}

TEST_F(SystemMessageTest, PostsWhileSuspendedWaitUntilResumed) {
    messages.PostText(smInformation, "Report Manager", "one");
    messages.PostTimedText(smInformation, "Report Manager", "two", 1000);
    timers.RunUntil(30000);
    EXPECT_EQ(messages.WaitingCount(), 2);
    EXPECT_TRUE(Panels().empty());

    messages.Resume();
    timers.RunFor(1000);
    EXPECT_EQ(messages.WaitingCount(), 0);
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(TextOf(*messages.Messages()[0]), "one");
    EXPECT_EQ(TextOf(*messages.Messages()[1]), "two");
    // "two" expired while it waited: it goes again at once.
    EXPECT_FALSE(messages.Messages()[0]->IsClosing());
    EXPECT_TRUE(messages.Messages()[1]->IsClosing());
    timers.RunFor(1000);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(TextOf(Only()), "one");

    messages.Terminate();
    messages.PostText(smInformation, "Report Manager", "three");
    timers.RunFor(10000);
    EXPECT_EQ(messages.WaitingCount(), 1);
}

TEST_F(SystemMessageTest, ResizingMovesOpenPanelsToTheBottomRightCorner) {
    messages.PostText(smInformation, "Race Manager", "a");
    messages.PostText(smInformation, "Race Manager", "b");
    messages.Resume();
    timers.RunUntil(1000 + SlideMs);
    // "a" is on its way out while the window is resized.
    messages.Messages()[0]->Close();
    timers.RunFor(3 * 25);

    host.resize(1024, 700);
    messages.RepositionPanels();
    const QRect corner(1024 - 300 - 18, 700 - 130 - 61, 300, 130);
    for (const auto &message : messages.Messages())
        EXPECT_EQ(message->Panel()->geometry(), corner);

    // It goes on sliding down from there, by the whole length; "b" stays.
    timers.RunFor(SlideMs);
    EXPECT_TRUE(messages.Messages()[0]->IsClosed());
    EXPECT_EQ(messages.Messages()[0]->Panel()->y(), corner.y() + 188);
    EXPECT_EQ(messages.Messages()[1]->Panel()->geometry(), corner);
}

TEST_F(SystemMessageTest, KindsGiveColourIconAndTexts) {
    struct Case { int kind; QColor colour; } cases[] = {
        {smError, QColor("#FF5959")}, {smWarning, QColor("#FFFFC4")}, {smInformation, QColor("#FFFFFF")},
    };
    for (const Case &c : cases)
        messages.PostText(c.kind, "Race Manager", "Line one\r\nLine two");
    messages.PostTextId(smError, "Race Manager", 11038);
    messages.PostTimedTextId(smWarning, "Final Manager", 0x7777, 5000);
    messages.Resume();
    timers.RunUntil(1000);

    const auto &list = messages.Messages();
    ASSERT_EQ(list.size(), 5u);
    for (size_t n = 0; n < 3; ++n) {
        TSystemMessagePanel *panel = list[n]->Panel();
        EXPECT_EQ(list[n]->Kind(), cases[n].kind);
        EXPECT_EQ(panel->palette().color(QPalette::Window), cases[n].colour);
        EXPECT_EQ(panel->findChild<QWidget *>("pnlBody")->palette().color(QPalette::Window), cases[n].colour);
        EXPECT_FALSE(panel->findChild<QLabel *>("imgIcon")->pixmap().isNull());
        auto *title = panel->findChild<QLabel *>("lblTitle");
        EXPECT_EQ(title->text(), "  Race Manager");
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(TextOf(*list[n]), "Line one\nLine two");
        EXPECT_TRUE(panel->findChild<QPlainTextEdit *>("memText")->isReadOnly());
    }
    EXPECT_EQ(TextOf(*list[3]), "No laps counted yet");
    EXPECT_EQ(TextOf(*list[4]), "0x7777");
    EXPECT_EQ(list[4]->Expiry(), 6000);
    EXPECT_EQ(list[3]->Expiry(), 0);
}

// Expiry is kept on the 64-bit clock: times beyond 2^32 ms (49.7 days of
// uptime) and lifetimes that cross that mark behave like any other.
TEST_F(SystemMessageTest, ExpiryHoldsBeyondThirtyTwoBits) {
    for (const int64_t start : {(int64_t{1} << 32) - 3000, int64_t{5'000'000'000}, int64_t{1} << 40}) {
        SCOPED_TRACE(start);
        clock.Set(start);
        messages.Resume();
        messages.PostTimedText(smWarning, "Decoder Manager", "Offset", 5000);
        timers.RunFor(5000);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_FALSE(Only().IsClosing());
        timers.RunFor(2000);
        EXPECT_TRUE(Only().IsClosing());
        timers.RunFor(2000);
        EXPECT_TRUE(messages.Messages().empty());
        messages.Terminate();
    }
}

TEST(SystemMessageHost, AHostThatGoesFirstTakesItsPanelsAlong) {
    TFakeClock clock;
    TFakeTimerFactory timers(clock);
    auto host = std::make_unique<QWidget>();
    host->resize(800, 600);
    TCore_SystemMessage messages(host.get(), nullptr, clock, timers);
    messages.PostTimedText(smInformation, "Race Manager", "x", 100);
    messages.PostTextId(smInformation, "Race Manager", 0x2B2E);
    messages.Resume();
    timers.RunUntil(1000);
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1]->Text(), "0x2B2E");
    host.reset();
    messages.PostText(smInformation, "Race Manager", "y");
    timers.RunUntil(5000);
    messages.RepositionPanels();
    EXPECT_EQ(messages.WaitingCount(), 1);
}

namespace {

// Runs an action once, from inside the next move of a widget: for a sliding
// panel, in the middle of its slide.
class TOnNextMove final : public QObject {
public:
    explicit TOnNextMove(std::function<void()> action) : FAction(std::move(action)) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Move && FAction) {
            const std::function<void()> action = std::move(FAction);
            FAction = nullptr;
            action();
        }
        return false;
    }

private:
    std::function<void()> FAction;
};

} // namespace

// Posting threads never wait for the display. The main thread, held in the
// middle of sliding a panel out, waits there until every thread has made its
// posts, which no thread could if a post waited for the display. Then the
// threads post while the main thread keeps the display busy, and every
// message is shown, each thread's in the order it posted them.
TEST_F(SystemMessageTest, PostsFromThreadsNeverWaitForTheAnimation) {
    constexpr int Threads = 4;
    constexpr int PostsPerThread = 60;
    constexpr int DuringSlideOut = 20;  // posts per thread made from inside a slide step

    std::atomic<int> finished = 0;
    // Display steps done (25 ms each) in the second part.
    std::atomic<int> steps = 0;
    auto poster = [&](int t, int from, int to, bool paced) {
        for (int n = from; n < to; ++n) {
            while (paced && steps < 2 * (n - from))
                std::this_thread::yield();
            messages.PostText(smInformation, "Decoder Manager", QStringLiteral("%1:%2").arg(t).arg(n));
        }
        ++finished;
    };

    // First the threads post while the main thread is in the middle of
    // sliding a panel out.
    messages.PostTimedText(smWarning, "Race Manager", "leaving", 0);
    messages.Resume();
    timers.RunUntil(2000);
    ASSERT_TRUE(Only().IsClosing());
    std::vector<TScopedThread> posters;
    bool postedDuringSlide = false;
    TOnNextMove midSlide([&] {
        for (int t = 0; t < Threads; ++t)
            posters.emplace_back([&poster, t] { poster(t, 0, DuringSlideOut, false); });
        SpinUntil([&] { return finished == Threads; });
        postedDuringSlide = finished == Threads && Only().Panel()->IsMoving();
    });
    Only().Panel()->installEventFilter(&midSlide);
    timers.RunFor(3 * 25);
    for (TScopedThread &thread : posters)
        thread.Join();
    posters.clear();
    EXPECT_TRUE(postedDuringSlide);

    // Then they post while the main thread keeps the display busy: checks,
    // slide-ins and slide-outs. A thread posts its n-th message once 2n
    // steps are done, so the posts spread over several checks and slides.
    finished = 0;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&poster, t] { poster(t, DuringSlideOut, PostsPerThread, true); },
                             [&steps] { steps = PostsPerThread * 2; });
    const QDeadlineTimer guard(HangGuardMs);
    while (finished < Threads && !guard.hasExpired()) {
        timers.RunFor(25);
        ++steps;
    }
    ASSERT_EQ(finished, Threads) << "the posting threads hang";
    for (TScopedThread &thread : posters)
        thread.Join();

    timers.RunFor(1000 + SlideMs);
    std::vector<int> next(Threads, 0);
    int shown = 0;
    for (const auto &message : messages.Messages()) {
        ASSERT_TRUE(message->IsShown());
        const QStringList parts = TextOf(*message).split(':');
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[t]) << "thread " << t;
        next[t] = parts[1].toInt() + 1;
        ++shown;
    }
    EXPECT_EQ(shown, Threads * PostsPerThread);
    EXPECT_EQ(messages.WaitingCount(), 0);
}
