#pragma once
// The program's own modal message box and the balloon hints of the
// administration forms.
//
// The message box shows one of four icons, a caption in the user-interface
// language, the message and a row of buttons picked by a bit set; each button
// answers with a fixed result code. It can only be closed by one of its
// buttons: the window's close button, Alt+F4 and Escape do nothing until a
// button was pressed. Its Help button opens the help at the box's help context
// and leaves the box open.
//
// A balloon hint is a small frameless window with an arrow pointing at a
// control; it shows a title and a text for a few seconds and disappears when
// clicked.

#include "common/TextSource.h"
#include "common/Timers.h"

#include <QDialog>
#include <QFlags>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class TGUI_BaseFormDlg;
class QPushButton;

// The four kinds of message box; they choose the icon and the caption.
enum TMsgDlgKind {
    mkWarning = 0,       // caption text 25090
    mkInformation = 1,   // caption text 25088
    mkError = 2,         // caption text 25091
    mkConfirmation = 3,  // caption text 25089
};

// Button bits. Each set bit adds one button, in the order of the bits, with the
// result code given below; bits 8, 9 and 11 to 15 add nothing.
enum TMsgDlgButton : uint16_t {
    mbOk = 0x0001,      // result 0, the default button
    mbCancel = 0x0002,  // result 1
    mbYes = 0x0004,     // result 2
    mbNo = 0x0008,      // result 3
    mbAbort = 0x0010,   // result 4
    mbRetry = 0x0020,   // result 5
    mbIgnore = 0x0040,  // result 6
    mbAll = 0x0080,     // result 7
    mbHelp = 0x0400,    // result 10: opens the help, the box stays open
};
Q_DECLARE_FLAGS(TMsgDlgButtons, TMsgDlgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgDlgButtons)

// Result codes the buttons give; callers compare the result with the code of
// the button they mean.
enum TMsgDlgResult {
    mrOk = 0,
    mrCancel = 1,
    mrYes = 2,
    mrNo = 3,
    mrAbort = 4,
    mrRetry = 5,
    mrIgnore = 6,
    mrAll = 7,
    mrHelp = 10,
};

// Opens the help at a help context (the help viewer's job).
using TShowHelpContext = std::function<void(int helpContext)>;

// What a message box needs of the rest of the program: the user-interface
// language for its caption and buttons, and the help viewer.
struct TMessageBoxServices {
    const ITextSource *Texts = nullptr;  // none: every text shows its "0x" id form
    TShowHelpContext ShowHelpContext;    // none: the Help button does nothing
};

// Where the controls of the box stand, worked out from the icon and the
// message label. Button n's left is ButtonLefts[n]; all buttons are 80 × 25.
struct TMessageDlgLayout {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int ButtonTop = 0;
    std::vector<int> ButtonLefts;
};

// The row of buttons is centred under a message that is wider than the row,
// otherwise it starts at the left margin; the buttons stand below the message
// but never higher than 60.
TMessageDlgLayout ComputeMessageDlgLayout(int iconWidth, QSize labelSize, int buttonCount);

// The message box form. Built in code: the client panel "pnlClient" with the
// icon "imgIcon", the message label "lblText" and the buttons "bButton0",
// "bButton1", ... in creation order; each button carries its text id in the
// property "textId" and its result code in "resultCode".
class TGUI_MessageDlg : public QDialog {
public:
    explicit TGUI_MessageDlg(QWidget *owner, TMessageBoxServices services = {});

    // Sets caption, icon, text and buttons and lays the form out.
    void Prepare(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons, int helpContext);
    // Adds one button at the end of the row; the button with result code 0 is
    // the default button (Enter presses it).
    QPushButton *AddButton(const QString &caption, int resultCode);
    // Shows the box modally, centred on its owner, and returns the result code
    // of the button that closed it.
    int Execute();
    // A press of the button with this result code: codes 0 to 9 close the box
    // with that result; code 10 opens the help and keeps the box open.
    void ButtonClick(int resultCode);
    // Only a pressed button lets the box close.
    bool CanClose() const { return FPressed; }

    int ResultCode() const { return FResultCode; }
    int HelpContext() const { return FHelpContext; }

    // Escape, the window's close button and Alt+F4 end up here; they close
    // nothing until a button was pressed.
    void done(int r) override;

private:
    void ApplyLayout();

    TMessageBoxServices FServices;
    QWidget *FClient;
    QLabel *FText;
    QLabel *FIcon;
    std::vector<QPushButton *> FButtons;
    bool FPressed = false;
    uint8_t FResultCode = 0;
    int FHelpContext = 0;
};

// The message box without an owner form.
int ShowMessageBox(const TMessageBoxServices &services, const QString &text, TMsgDlgKind kind,
                   TMsgDlgButtons buttons, int helpContext = 0);
// The message box owned by and centred on the given form.
int ShowMessageBoxOnForm(const TMessageBoxServices &services, QWidget *owner, const QString &text,
                         TMsgDlgKind kind, TMsgDlgButtons buttons, int helpContext = 0);
// The same in the form's own language, its Help button opening the help of
// the form's environment above every window.
int ShowMessageBoxOnForm(TGUI_BaseFormDlg &form, const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons,
                         int helpContext = 0);

// Balloon hints.

enum TBalloonType { blnInfo, blnError, blnWarning };
enum TBalloonHoriz { blnLeft, blnMiddle, blnRight };
enum TBalloonVert { blnTop, blnCenter, blnBottom };
// Where the balloon lies relative to the point its arrow touches: above and to
// the left, above and to the right, below and to the left, below and to the right.
enum TBalloonPosition { blnArrowTopLeft, blnArrowTopRight, blnArrowBottomLeft, blnArrowBottomRight };

// The position of a balloon follows from the part of the control it points at.
TBalloonPosition BalloonPositionFor(TBalloonHoriz horizontal, TBalloonVert vertical);

// Everything about a balloon's place and shape. Points inside the balloon are
// in its own coordinates; Anchor and TopLeft are screen coordinates.
struct TBalloonLayout {
    TBalloonPosition Position = blnArrowBottomRight;
    QPoint Anchor;
    QPoint IconPos;
    QPoint TitlePos;
    QPoint TextPos;
    QSize Size;
    QPoint TopLeft;
    QRect Body;        // the rounded rectangle
    QPolygon Arrow;    // the triangle whose tip is the anchor
};

TBalloonLayout ComputeBalloonLayout(const QRect &controlOnScreen, TBalloonHoriz horizontal,
                                    TBalloonVert vertical, QSize titleSize, QSize textSize);

// The balloon window: frameless, topmost, never takes the focus. It closes and
// frees itself when clicked or when its time is up.
class TBalloon : public QWidget {
public:
    TBalloon(QWidget *owner, ITimerFactory &timers);
    ~TBalloon() override;

    // Places the balloon at the control and shows it for `durationMs`.
    void ShowAt(QWidget *control, TBalloonHoriz horizontal, TBalloonVert vertical, int durationMs,
                TBalloonType type, const QString &text, const QString &title);
    // Starts the auto-hide time anew.
    void RestartTimer();

    const TBalloonLayout &Layout() const { return FLayout; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPainterPath ShapePath() const;

    std::unique_ptr<ISingleShotTimer> FTimer;
    QLabel *FTitle;
    QLabel *FText;
    QLabel *FIcon;
    TBalloonLayout FLayout;
    int FDuration = 0;
};

// The non-visual balloon component of a form: shows a balloon at its control.
class TBalloonControl : public QObject {
public:
    // Balloons belong to `ownerForm`; texts come from the user-interface language.
    TBalloonControl(QWidget *ownerForm, const ITextSource *texts,
                    ITimerFactory &timers = QtTimerFactory());

    // Shows the balloon with the texts of these ids. While a balloon of this
    // component is on screen it only prolongs it; title and text stay.
    void ShowBalloon(int titleId, int textId);

    QString Title() const { return FTitle; }
    QString Text() const { return FText; }
    bool IsVisible() const { return FVisible; }
    TBalloon *Balloon() const { return FBalloon; }

    int Duration() const { return FDuration; }
    void SetDuration(int ms) { FDuration = ms; }
    TBalloonHoriz Horizontal() const { return FHorizontal; }
    void SetHorizontal(TBalloonHoriz value) { FHorizontal = value; }
    TBalloonVert Vertical() const { return FVertical; }
    void SetVertical(TBalloonVert value) { FVertical = value; }
    TBalloonType BalloonType() const { return FBalloonType; }
    void SetBalloonType(TBalloonType value) { FBalloonType = value; }
    QWidget *Control() const { return FControl; }
    void SetControl(QWidget *control) { FControl = control; }

private:
    QWidget *FOwnerForm;
    const ITextSource *FTexts;
    ITimerFactory &FTimers;
    QString FTitle;
    QString FText;
    bool FVisible = false;
    int FDuration = 2000;
    TBalloonHoriz FHorizontal = blnRight;
    TBalloonVert FVertical = blnTop;
    TBalloonType FBalloonType = blnInfo;
    QPointer<QWidget> FControl;
    // Cleared when the balloon is destroyed.
    TBalloon *FBalloon = nullptr;
};
