/*
 * Checks the message box and the balloon hint at two levels. The layout functions get fixed sizes
 * and must return exact pixel values, while the widgets are prepared or shown and then read back
 * through their child object names and properties. Captions come from a small text source defined
 * here, so the expected strings are known. A message box blocks until it is answered, so the tests
 * that run one queue the user's actions first and compare the result code afterwards. Balloon
 * tests use a fake clock, so lifetimes pass without waiting.
 */
#include "core/MessageBox.h"

#include "common/FakeTimers.h"

#include "HangGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A language that knows a few texts and answers the others in the "0x" form.
class TFakeTexts final : public ITextSource {
public:
    // Ids around 100 label buttons, those from 25088 are window captions, and those from 19000
    // serve the balloon tests. Text 19001 is padded with spaces on purpose, so that trimming shows
    // up in a comparison.
    std::map<int, QString> Texts = {
        {101, "OK"}, {102, "Cancel"}, {103, "Help"}, {104, "Yes"}, {105, "No"},
        {106, "Abort"}, {108, "Ignore"}, {109, "Retry"}, {110, "All"},
        {25088, "Information"}, {25089, "Confirmation"}, {25090, "Warning"}, {25091, "Error"},
        {19000, "Info"}, {19001, "  Choose the event type first.  "}, {19002, "Sections"},
    };
    QString GetText(int id) const override {
        const auto it = Texts.find(id);
        // toUpper applies to the digits alone, so the prefix keeps its small x: id 107, which is
        // not in the map, gives "0x6B".
        return it != Texts.end() ? it->second : QStringLiteral("0x") + QString::number(id, 16).toUpper();
    }
};

// Collects the buttons by their numbered object names, from bButton0 up to the first number that
// is missing. The names must therefore run without a gap, or the later buttons are left out. The
// box keeps ownership, so the pointers are valid only while it lives.
std::vector<QPushButton *> ButtonsOf(const TGUI_MessageDlg &box) {
    std::vector<QPushButton *> buttons;
    for (int n = 0;; ++n) {
        auto *button = box.findChild<QPushButton *>(QStringLiteral("bButton%1").arg(n));
        if (!button)
            return buttons;
        buttons.push_back(button);
    }
}

// Runs `drive` once the box is up; should the box still be open after
// HangGuardMs, it is closed with result 9 so that a failing test ends.
int ExecuteDriven(TGUI_MessageDlg &box, std::function<void()> drive) {
    // A zero timer fires only once an event loop runs, which here is the one inside Execute, so
    // the actions find the box open. Passing the box as context drops the call if the box is
    // destroyed first.
    QTimer::singleShot(0, &box, std::move(drive));
    QTimer watchdog;  // only for this run of the box
    watchdog.setSingleShot(true);
    // 9 is not the result of any button in the tests below, whose codes are 0 to 7 and 10, so a
    // run ended by the guard cannot pass for a real answer.
    QObject::connect(&watchdog, &QTimer::timeout, &box, [&box] { box.ButtonClick(9); });
    watchdog.start(HangGuardMs);
    return box.Execute();
}

} // namespace

// The button row takes 90 per button plus 6, and the text needs 32 + label width + 26; the larger
// one becomes the client width. In the first case 2 * 90 + 6 = 186 beats 32 + 100 + 26 = 158.
// Buttons start at 60 or at label height + 18, whichever is lower on the form, as with 78 + 18 =
// 96, and the client height is always 33 more.
TEST(MessageDlgLayout, FollowsIconTextAndButtonCount) {
    struct Case {
        const char *name;
        QSize label;
        int buttons;
        int width, height, top;
        // The first left edge is 8 plus half the width the row leaves free, and the next ones
        // follow at steps of 90. For the long text that is (458 - 186) / 2 + 8 = 144, then 234.
        std::vector<int> lefts;
    } cases[] = {
        // Two buttons under a short one-line text: the row sets the width.
        {"short text", {100, 13}, 2, 186, 93, 60, {8, 98}},
        // A long text centres the row: b = 32 + 400 + 26 = 458, a = 186.
        {"long text", {400, 13}, 2, 458, 93, 60, {144, 234}},
        // (159 - 96) / 2 = 31.5 is truncated.
        {"odd margin", {101, 13}, 1, 159, 93, 60, {39}},
        // A tall text pushes the buttons down below it.
        {"tall text", {100, 78}, 1, 158, 129, 96, {39}},
        {"all buttons", {10, 13}, 9, 816, 93, 60, {8, 98, 188, 278, 368, 458, 548, 638, 728}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TMessageDlgLayout layout = ComputeMessageDlgLayout(32, c.label, c.buttons);
        EXPECT_EQ(layout.ClientWidth, c.width);
        EXPECT_EQ(layout.ClientHeight, c.height);
        EXPECT_EQ(layout.ButtonTop, c.top);
        EXPECT_EQ(layout.ButtonLefts, c.lefts);
    }
}

// The order of the buttons comes from a fixed table and not from the order in which flags are
// combined. It is not the numeric order of text ids either: Retry (109) comes before Ignore (108),
// and Help comes last with result 10.
TEST(MessageDlg, ButtonBitsGiveButtonsInTableOrderWithTheirResults) {
    struct Expected { int textId; int result; };
    struct Case {
        const char *name;
        TMsgDlgButtons buttons;
        std::vector<Expected> expected;
    } cases[] = {
        {"OK", mbOk, {{101, 0}}},
        {"OK and Cancel", mbOk | mbCancel, {{101, 0}, {102, 1}}},
        {"Yes and No", mbYes | mbNo, {{104, 2}, {105, 3}}},
        {"Cancel and Yes", mbCancel | mbYes, {{102, 1}, {104, 2}}},
        {"every bit", TMsgDlgButtons::fromInt(0xFFFF),
         {{101, 0}, {102, 1}, {104, 2}, {105, 3}, {106, 4}, {109, 5}, {108, 6}, {110, 7}, {103, 10}}},
        // Bits 8, 9 and 11 to 15 add nothing.
        {"unused bits", TMsgDlgButtons::fromInt(0xFB00 | mbNo), {{105, 3}}},
        // A box without a button that closes it gets OK, so it can be closed.
        {"help only", mbHelp, {{101, 0}, {103, 10}}},
        {"no bits", TMsgDlgButtons(), {{101, 0}}},
    };
    TFakeTexts texts;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGUI_MessageDlg box(nullptr, {&texts, {}});
        box.Prepare("Text", mkConfirmation, c.buttons, 0);
        const std::vector<QPushButton *> buttons = ButtonsOf(box);
        // This has to stop the test on a mismatch, because the loop below uses the same index for
        // both lists.
        ASSERT_EQ(buttons.size(), c.expected.size());
        for (size_t n = 0; n < buttons.size(); ++n) {
            EXPECT_EQ(buttons[n]->property("textId").toInt(), c.expected[n].textId);
            EXPECT_EQ(buttons[n]->text(), texts.GetText(c.expected[n].textId));
            EXPECT_EQ(buttons[n]->property("resultCode").toInt(), c.expected[n].result);
            // Only the button with result 0 is the default, so a box with just Yes and No has no
            // default button at all.
            EXPECT_EQ(buttons[n]->isDefault(), c.expected[n].result == mrOk);
            EXPECT_EQ(buttons[n]->size(), QSize(80, 25));
        }
    }
}

// Label sizes depend on the font of the machine, so the expected positions are computed from the
// label's actual size instead of being written as numbers. The three texts cover a row wider than
// the text, a text wider than the row, and several lines.
TEST(MessageDlg, FormIsLaidOutFromItsIconAndText) {
    TFakeTexts texts;
    for (const QString &text : {QStringLiteral("Delete?"),
                                QStringLiteral("A rather long question that is much wider than two buttons?"),
                                QStringLiteral("One\r\nTwo\r\nThree\r\nFour\r\nFive")}) {
        SCOPED_TRACE(text.toStdString());
        TGUI_MessageDlg box(nullptr, {&texts, {}});
        box.Prepare(text, mkWarning, mbOk | mbCancel, 0);
        auto *icon = box.findChild<QLabel *>("imgIcon");
        auto *label = box.findChild<QLabel *>("lblText");
        ASSERT_TRUE(icon && label);
        EXPECT_EQ(icon->geometry(), QRect(8, 8, 32, 32));
        // The text starts 10 to the right of the icon: 8 + 32 + 10 = 50. With a margin of 8 on the
        // right, the width is label + 58, the same as the 32 + label + 26 of the layout.
        EXPECT_EQ(label->pos(), QPoint(32 + 18, 8));
        EXPECT_EQ(label->size(), label->sizeHint());

        const TMessageDlgLayout layout = ComputeMessageDlgLayout(32, label->size(), 2);
        const std::vector<QPushButton *> buttons = ButtonsOf(box);
        ASSERT_EQ(buttons.size(), 2u);
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(buttons[n]->pos(), QPoint(layout.ButtonLefts[n], layout.ButtonTop));
        EXPECT_EQ(box.size(), QSize(layout.ClientWidth, layout.ClientHeight));
        EXPECT_EQ(box.findChild<QWidget *>("pnlClient")->geometry(), box.rect());
    }
    // A one-line message: buttons at top 60, client height 93.
    TGUI_MessageDlg box(nullptr, {&texts, {}});
    box.Prepare("Delete?", mkWarning, mbOk, 0);
    EXPECT_EQ(ButtonsOf(box)[0]->y(), 60);
    EXPECT_EQ(box.height(), 93);
}

TEST(MessageDlg, KindChoosesCaptionAndTheTextIsShownAsWritten) {
    struct Case { TMsgDlgKind kind; int captionId; } cases[] = {
        {mkWarning, 25090}, {mkInformation, 25088}, {mkError, 25091}, {mkConfirmation, 25089},
    };
    TFakeTexts texts;
    for (const Case &c : cases) {
        TGUI_MessageDlg box(nullptr, {&texts, {}});
        // The text holds markup and a stray angle bracket, which must appear literally and not be
        // rendered as rich text. The carriage return is dropped, leaving a single line feed.
        box.Prepare("<b>5 < 6</b>\r\nnext", c.kind, mbOk, 0);
        EXPECT_EQ(box.windowTitle(), texts.GetText(c.captionId));
        EXPECT_EQ(box.property("textId").toInt(), c.captionId);
        auto *label = box.findChild<QLabel *>("lblText");
        EXPECT_EQ(label->text(), "<b>5 < 6</b>\nnext");
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(box.findChild<QLabel *>("imgIcon")->pixmap().isNull());
    }
    // Without a language every text shows its id form.
    TGUI_MessageDlg box(nullptr);
    box.Prepare("x", mkError, mbOk | mbCancel, 0);
    // 25091 is 0x6203 and 102 is 0x66, so the fallback form still tells which text was asked for.
    EXPECT_EQ(box.windowTitle(), "0x6203");
    EXPECT_EQ(ButtonsOf(box)[1]->text(), "0x66");
}

TEST(MessageDlg, EachButtonClosesWithItsResultCode) {
    TFakeTexts texts;
    // Bits 0 to 7 are the eight buttons that close the box. Help is bit 10 and is left out, since
    // clicking it would not end the run.
    const auto all = TMsgDlgButtons::fromInt(0x00FF);
    for (int index = 0; index < 8; ++index) {
        SCOPED_TRACE(index);
        TGUI_MessageDlg box(nullptr, {&texts, {}});
        box.Prepare("Which?", mkConfirmation, all, 0);
        const int result = ExecuteDriven(box, [&box, index] { ButtonsOf(box)[index]->click(); });
        // The box is a local object and outlives Execute, so its buttons can still be read here.
        // The codes themselves are pinned by the table test above; this one shows that a click
        // returns the code its button carries.
        EXPECT_EQ(result, ButtonsOf(box)[index]->property("resultCode").toInt());
        EXPECT_FALSE(box.isVisible());
    }
}

// Help is bButton2 here, after OK and Cancel. It is clicked twice to show that it stays usable,
// and each click must pass on the context number given to Prepare.
TEST(MessageDlg, HelpOpensTheHelpContextAndKeepsTheBoxOpen) {
    TFakeTexts texts;
    std::vector<int> helpShown;
    TGUI_MessageDlg box(nullptr, {&texts, [&](int context) { helpShown.push_back(context); }});
    box.Prepare("Save?", mkConfirmation, mbOk | mbCancel | mbHelp, 4711);
    bool openAfterHelp = false;
    const int result = ExecuteDriven(box, [&] {
        box.findChild<QPushButton *>("bButton2")->click();
        box.findChild<QPushButton *>("bButton2")->click();
        // Handling the pending events first lets a close that was merely queued take effect before
        // visibility is read.
        QApplication::processEvents();
        openAfterHelp = box.isVisible();
        box.findChild<QPushButton *>("bButton1")->click();
    });
    EXPECT_EQ(helpShown, (std::vector<int>{4711, 4711}));
    EXPECT_TRUE(openAfterHelp);
    EXPECT_EQ(result, mrCancel);
}

// Escape, reject and close are all tried although the box has a Cancel button, so none of them may
// count as pressing it. The final Enter must give 0, which also tells it apart from Cancel (1) and
// Yes (2).
TEST(MessageDlg, OnlyAButtonClosesTheBox) {
    TFakeTexts texts;
    TGUI_MessageDlg box(nullptr, {&texts, {}});
    box.Prepare("Sure?", mkConfirmation, mbCancel | mbYes | mbOk, 0);
    bool openAfterAttempts = false;
    bool closeRefused = false;
    const int result = ExecuteDriven(box, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&box, &escape);
        box.reject();
        // QWidget::close returns false when the close event was refused, so this records the
        // refusal itself and not just that the window is still visible.
        closeRefused = !box.close();
        QApplication::processEvents();
        openAfterAttempts = box.isVisible() && !box.CanClose();
        // Enter presses the default button, the one with result 0.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&box, &enter);
    });
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(openAfterAttempts);
    EXPECT_EQ(result, mrOk);
}

TEST(MessageDlg, ShowMessageBoxOnFormIsOwnedByTheForm) {
    TFakeTexts texts;
    QWidget owner;
    owner.setGeometry(100, 100, 640, 480);
    owner.show();
    QWidget *seenOwner = nullptr;
    QString seenText;
    // ShowMessageBoxOnForm creates the box itself, so there is no object to hand to ExecuteDriven.
    // The queued call finds the box by its object name among the owner's children, and copies what
    // it sees before the click ends the box.
    QTimer::singleShot(0, [&] {
        auto *box = dynamic_cast<TGUI_MessageDlg *>(owner.findChild<QDialog *>("TGUI_MessageDlg"));
        ASSERT_NE(box, nullptr);
        seenOwner = box->parentWidget();
        seenText = box->findChild<QLabel *>("lblText")->text();
        box->findChild<QPushButton *>("bButton1")->click();
    });
    const int result = ShowMessageBoxOnForm({&texts, {}}, &owner, "Remove the heat?", mkConfirmation,
                                            mbYes | mbNo);
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(seenOwner, &owner);
    EXPECT_EQ(seenText, "Remove the heat?");
}

// Balloon hints.

TEST(BalloonLayout, PositionFollowsThePartOfTheControl) {
    // The middle row is not symmetric: at centre height the right side goes with the top position,
    // while left and middle go with the bottom ones. The horizontal middle also changes sides,
    // left at the top and right otherwise.
    struct Case { TBalloonHoriz h; TBalloonVert v; TBalloonPosition expected; } cases[] = {
        {blnLeft, blnTop, blnArrowTopLeft},      {blnMiddle, blnTop, blnArrowTopLeft},
        {blnRight, blnTop, blnArrowTopRight},    {blnRight, blnCenter, blnArrowTopRight},
        {blnLeft, blnCenter, blnArrowBottomLeft}, {blnLeft, blnBottom, blnArrowBottomLeft},
        {blnMiddle, blnCenter, blnArrowBottomRight}, {blnMiddle, blnBottom, blnArrowBottomRight},
        {blnRight, blnBottom, blnArrowBottomRight},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BalloonPositionFor(c.h, c.v), c.expected) << c.h << "/" << c.v;
}

// Width is the text's 120 plus 10 on either side. Above the anchor the text starts at 12 + 13 + 8
// = 33 and the height is 33 + 13 + 30 = 76; below it, 53 + 13 + 10 is again 76. The 20 for the
// arrow merely moves from the bottom to the top.
TEST(BalloonLayout, ArrowTipTouchesTheAnchorInEveryPosition) {
    const QRect control(100, 200, 75, 21);
    const QSize title(60, 13), text(120, 13);
    for (TBalloonHoriz h : {blnLeft, blnMiddle, blnRight}) {
        for (TBalloonVert v : {blnTop, blnCenter, blnBottom}) {
            SCOPED_TRACE(testing::Message() << h << "/" << v);
            const TBalloonLayout layout = ComputeBalloonLayout(control, h, v, title, text);
            const bool below = layout.Position == blnArrowBottomLeft ||
                               layout.Position == blnArrowBottomRight;
            // Icon and title move down by 20 below the anchor; the text follows the title.
            EXPECT_EQ(layout.IconPos, QPoint(10, below ? 30 : 10));
            EXPECT_EQ(layout.TitlePos, QPoint(34, below ? 32 : 12));
            EXPECT_EQ(layout.TextPos, QPoint(10, layout.TitlePos.y() + 13 + 8));
            EXPECT_EQ(layout.Size, QSize(140, layout.TextPos.y() + 13 + (below ? 10 : 30)));
            int touching = 0;
            for (const QPoint &corner : layout.Arrow)
                touching += layout.TopLeft + corner == layout.Anchor;
            // Exactly one corner of the arrow, its tip, may lie on the anchor once shifted to
            // screen position. Zero means the balloon is misplaced, more than one that the arrow
            // is degenerate.
            EXPECT_EQ(touching, 1);
            EXPECT_EQ(layout.Body, below ? QRect(0, 22, 140, layout.Size.height() - 22)
                                         : QRect(0, 0, 140, layout.Size.height() - 18));
        }
    }
}

TEST(BalloonLayout, RightTopLiesAboveRightOfTheTopRightCorner) {
    const TBalloonLayout layout =
        ComputeBalloonLayout(QRect(100, 200, 75, 21), blnRight, blnTop, {60, 13}, {120, 13});
    EXPECT_EQ(layout.Position, blnArrowTopRight);
    // The anchor is x + width, 100 + 75 = 175, one past the control's last pixel column. The
    // window starts 20 to the left of it and 76 above, so the arrow corner (20, 76) lands on (175,
    // 200).
    EXPECT_EQ(layout.Anchor, QPoint(175, 200));
    EXPECT_EQ(layout.Size, QSize(140, 76));
    EXPECT_EQ(layout.TopLeft, QPoint(155, 124));
    // The arrow at the lower left.
    EXPECT_EQ(layout.Arrow, QPolygon({QPoint(20, 56), QPoint(20, 76), QPoint(40, 56)}));
}

TEST(BalloonLayout, HalvesRoundToTheEvenNeighbour) {
    // The odd sizes rule out other roundings: 75 gives 37.5 and must become 38, which truncation
    // would miss, while 73 gives 36.5 and must become 36, which rounding up would miss.
    struct Case { int size; int half; } cases[] = {{74, 37}, {75, 38}, {73, 36}, {1, 0}, {3, 2}, {0, 0}};
    for (const Case &c : cases) {
        const TBalloonLayout layout = ComputeBalloonLayout(QRect(10, 20, c.size, c.size), blnMiddle,
                                                           blnCenter, {10, 10}, {10, 10});
        EXPECT_EQ(layout.Anchor, QPoint(10 + c.half, 20 + c.half)) << c.size;
    }
}

// Member order matters. The timer factory refers to the clock, and the balloon to the form, the
// texts and the timers, so each is built after what it uses and destroyed before it. The label
// belongs to the form, which deletes it.
class BalloonControlTest : public ::testing::Test {
protected:
    TFakeTexts texts;
    TFakeClock clock;
    TFakeTimerFactory timers{clock};
    QWidget form;
    QLabel *info = new QLabel("i", &form);
    TBalloonControl balloon{&form, &texts, timers};

    void SetUp() override {
        form.setGeometry(50, 60, 400, 300);
        info->setGeometry(200, 40, 16, 16);
        form.show();
        balloon.SetControl(info);
    }
    // Qt carries out deleteLater only when deferred delete events are delivered, and no event loop
    // runs in these tests. Delivering them here destroys closed balloons, so window pointers taken
    // earlier must not be used after this call.
    static void FreeClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(BalloonControlTest, ShowsTitleAndTrimmedTextAtItsControl) {
    balloon.ShowBalloon(19000, 19001);
    EXPECT_TRUE(balloon.IsVisible());
    EXPECT_EQ(balloon.Title(), "Info");
    // Text() returns the string as the source gave it; only the label in the window shows it
    // trimmed.
    EXPECT_EQ(balloon.Text(), "  Choose the event type first.  ");
    TBalloon *window = balloon.Balloon();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->findChild<QLabel *>("lblTitle")->text(), "Info");
    EXPECT_EQ(window->findChild<QLabel *>("lblText")->text(), "Choose the event type first.");
    EXPECT_TRUE(window->findChild<QLabel *>("lblTitle")->font().bold());

    // The label is 16 wide, so its top right corner is at x = 16 in its own coordinates, following
    // the x + width rule of the layout.
    const QPoint topRight = info->mapToGlobal(QPoint(16, 0));
    EXPECT_EQ(window->Layout().Anchor, topRight);
    EXPECT_EQ(window->Layout().Position, blnArrowTopRight);
    EXPECT_EQ(window->geometry(), QRect(window->Layout().TopLeft, window->Layout().Size));
    EXPECT_EQ(window->findChild<QLabel *>("lblText")->pos(), window->Layout().TextPos);
}

// The second call comes at 1500 and restarts the lifetime, but its text is ignored while the
// window is up. The balloon is still there at 3400 and gone at 3600, so it lasts between 1900 and
// 2100 after the latest call.
TEST_F(BalloonControlTest, ShowingAgainOnlyProlongsTheBalloon) {
    balloon.ShowBalloon(19000, 19001);
    TBalloon *window = balloon.Balloon();
    timers.RunFor(1500);
    balloon.ShowBalloon(19000, 19002);
    EXPECT_EQ(balloon.Balloon(), window);
    EXPECT_EQ(balloon.Text(), "  Choose the event type first.  ");
    timers.RunFor(1900);
    EXPECT_TRUE(window->isVisible());
    timers.RunFor(200);
    // The window is hidden at once but deleted later, so its pointer may be read here and no
    // longer after FreeClosed.
    EXPECT_FALSE(window->isVisible());
    FreeClosed();
    EXPECT_FALSE(balloon.IsVisible());
    EXPECT_EQ(balloon.Balloon(), nullptr);

    // Once gone, the next call shows a new balloon with the new texts.
    balloon.ShowBalloon(19000, 19002);
    EXPECT_TRUE(balloon.IsVisible());
    EXPECT_EQ(balloon.Text(), "Sections");
}

TEST_F(BalloonControlTest, AClickClosesTheBalloon) {
    balloon.ShowBalloon(19000, 19001);
    TBalloon *window = balloon.Balloon();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 30), window->mapToGlobal(QPointF(30, 30)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &press);
    EXPECT_FALSE(window->isVisible());
    FreeClosed();
    EXPECT_FALSE(balloon.IsVisible());
    // The click must also cancel the pending lifetime timer, so that nothing is left to fire for a
    // balloon that is already gone.
    EXPECT_EQ(timers.PendingCount(), 0);
}
