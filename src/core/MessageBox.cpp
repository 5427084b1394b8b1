/*
 * Shows modal message boxes and free-standing balloon hints, with the positions of both worked out
 * by functions that turn measured sizes into coordinates. For a box, Prepare fills in icon, text
 * and buttons, then Execute blocks until the dialog is closed and gives back the code that
 * ButtonClick stored. A balloon does not block: TBalloonControl::ShowBalloon creates it on the
 * heap, and it deletes itself once its timer or a mouse press closes it. ShowAt must run before a
 * balloon is painted, because its mask and its painting both take their shape from the FLayout
 * computed there.
 */
#include "core/MessageBox.h"

#include "core/BaseForm.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace {

// Without a text source the id itself is shown in hexadecimal, so 0x6A gives "0x6A" and a box or
// balloon still has captions.
QString UiText(const ITextSource *texts, int id) {
    if (texts)
        return texts->GetText(id);
    return QStringLiteral("0x") + QString::number(id, 16).toUpper();
}

struct TButtonDef {
    TMsgDlgButton Bit;
    int TextId;
    int ResultCode;
};

// The buttons in the order they stand in the row.
const TButtonDef ButtonDefs[] = {
    {mbOk, TextId(0x65), mrOk},
    {mbCancel, TextId(0x66), mrCancel},
    {mbYes, TextId(0x68), mrYes},
    {mbNo, TextId(0x69), mrNo},
    {mbAbort, TextId(0x6A), mrAbort},
    {mbRetry, TextId(0x6D), mrRetry},
    {mbIgnore, TextId(0x6C), mrIgnore},
    {mbAll, TextId(0x6E), mrAll},
    {mbHelp, TextId(0x67), mrHelp},
};

// The switch has no default, so a compiler can warn when a new kind is added. Confirmation, and a
// value outside the enumeration, get the id after the switch.
int CaptionIdOf(TMsgDlgKind kind) {
    switch (kind) {
    case mkWarning: return TextId(0x6202);
    case mkInformation: return TextId(0x6200);
    case mkError: return TextId(0x6203);
    case mkConfirmation: break;
    }
    return TextId(0x6201);
}

QStyle::StandardPixmap IconOf(TMsgDlgKind kind) {
    switch (kind) {
    case mkWarning: return QStyle::SP_MessageBoxWarning;
    case mkInformation: return QStyle::SP_MessageBoxInformation;
    case mkError: return QStyle::SP_MessageBoxCritical;
    case mkConfirmation: break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 25;
// Distance from one button's left edge to the next: the width of 80 plus a gap of 10.
constexpr int ButtonPitch = 90;
const QColor ClientColour(0xF0, 0xF1, 0xF5);

// Half of a length, rounded to the nearest integer with a half going to the
// even neighbour.
int HalfRoundedEven(int length) {
    const int half = length / 2;
    if (length % 2 == 0)
        return half;
    // For an odd length the exact half lies between half and half + 1, and the even one of the two
    // is taken: 5 gives 2, 7 gives 4.
    return half % 2 == 0 ? half : half + 1;
}

} // namespace

// The wider of button row and text line sets the width, and a narrower row is centred. With an
// icon of 32, a label of 200 by 13 and two buttons, the row needs 186 and the text 258; the
// buttons start at 8 + 36 = 44 and at 134, which leaves 44 free on the right as well. The top is
// max(31, 60) = 60 and the height 93.
TMessageDlgLayout ComputeMessageDlgLayout(int iconWidth, QSize labelSize, int buttonCount) {
    TMessageDlgLayout layout;
    // The 6 is the two outer margins of 8 less the gap of 10 that the last pitch counts but no
    // further button needs.
    const int rowWidth = buttonCount * ButtonPitch + 6;
    // The 26 is the label's offset of 18 from the icon width, as set in Prepare, plus a right
    // margin of 8. Change both together.
    const int textWidth = iconWidth + labelSize.width() + 26;
    layout.ClientWidth = std::max(rowWidth, textWidth);
    const int firstLeft = textWidth > rowWidth ? 8 + (textWidth - rowWidth) / 2 : 8;
    for (int n = 0; n < buttonCount; ++n)
        layout.ButtonLefts.push_back(firstLeft + n * ButtonPitch);
    layout.ButtonTop = std::max(labelSize.height() + 18, 60);
    // Button height 25 plus a bottom margin of 8.
    layout.ClientHeight = layout.ButtonTop + 33;
    return layout;
}

TGUI_MessageDlg::TGUI_MessageDlg(QWidget *owner, TMessageBoxServices services)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FServices(std::move(services)) {
    setObjectName(QStringLiteral("TGUI_MessageDlg"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("pnlClient"));
    QPalette palette = FClient->palette();
    palette.setColor(QPalette::Window, ClientColour);
    FClient->setPalette(palette);
    FClient->setAutoFillBackground(true);

    FIcon = new QLabel(FClient);
    FIcon->setObjectName(QStringLiteral("imgIcon"));
    FIcon->setAttribute(Qt::WA_TranslucentBackground);

    FText = new QLabel(FClient);
    FText->setObjectName(QStringLiteral("lblText"));
    // The message is shown as it is: no markup, no links.
    FText->setTextFormat(Qt::PlainText);
}

// Call it once for each box, before Execute: it appends to FButtons without clearing them, so a
// second call would add a second set. Icon and text come before the buttons because the layout run
// by AddButton reads their sizes.
void TGUI_MessageDlg::Prepare(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons,
                              int helpContext) {
    FHelpContext = helpContext;
    const int captionId = CaptionIdOf(kind);
    setWindowTitle(UiText(FServices.Texts, captionId));
    setProperty("textId", captionId);

    const QPixmap picture = style()->standardIcon(IconOf(kind)).pixmap(32, 32);
    FIcon->setPixmap(picture);
    FIcon->setGeometry(8, 8, picture.width(), picture.height());

    QString message = text;
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FText->setText(message);
    FText->adjustSize();
    FText->move(FIcon->width() + 18, 8);

    // A box without any closing button could never be closed and would hold
    // the program; such a box gets an OK button.
    if (!(buttons & (mbOk | mbCancel | mbYes | mbNo | mbAbort | mbRetry | mbIgnore | mbAll)))
        buttons |= mbOk;
    for (const TButtonDef &def : ButtonDefs) {
        if (buttons.testFlag(def.Bit)) {
            QPushButton *button = AddButton(UiText(FServices.Texts, def.TextId), def.ResultCode);
            button->setProperty("textId", def.TextId);
        }
    }
    ApplyLayout();
}

// The client panel owns the button; FButtons only keeps the order of the row. The layout runs
// after every addition, so a button added after Prepare also gets its place and the box grows if
// needed. Apart from mrHelp, a code outside 0 to 9 gives a button whose click does nothing.
QPushButton *TGUI_MessageDlg::AddButton(const QString &caption, int resultCode) {
    auto *button = new QPushButton(caption, FClient);
    button->setObjectName(QStringLiteral("bButton%1").arg(FButtons.size()));
    button->setProperty("resultCode", resultCode);
    button->resize(ButtonWidth, ButtonHeight);
    // An auto-default button would become the default when it gets the focus. With this off, Enter
    // stays tied to the OK button, if there is one.
    button->setAutoDefault(false);
    button->setDefault(resultCode == mrOk);
    connect(button, &QPushButton::clicked, this, [this, resultCode] { ButtonClick(resultCode); });
    FButtons.push_back(button);
    ApplyLayout();
    return button;
}

void TGUI_MessageDlg::ApplyLayout() {
    const TMessageDlgLayout layout = ComputeMessageDlgLayout(
        FIcon->width(), FText->size(), static_cast<int>(FButtons.size()));
    for (size_t n = 0; n < FButtons.size(); ++n)
        FButtons[n]->move(layout.ButtonLefts[n], layout.ButtonTop);
    FClient->setGeometry(0, 0, layout.ClientWidth, layout.ClientHeight);
    setFixedSize(layout.ClientWidth, layout.ClientHeight);
}

// Returns FResultCode and not the value of exec(), because the dialog can also end without a
// button, for example by Escape; FResultCode then stays as it was.
int TGUI_MessageDlg::Execute() {
    exec();
    return FResultCode;
}

// Help leaves the box open and changes no result, so the user can still answer afterwards. Other
// codes are stored before done() asks CanClose().
void TGUI_MessageDlg::ButtonClick(int resultCode) {
    if (resultCode == mrHelp) {
        if (FServices.ShowHelpContext)
            FServices.ShowHelpContext(FHelpContext);
        return;
    }
    if (resultCode < 0 || resultCode > 9)
        return;
    FResultCode = static_cast<uint8_t>(resultCode);
    FPressed = true;
    done(resultCode);
}

// Escape and the window's close button arrive here too, by way of QDialog::reject(). Returning
// early keeps the dialog visible and exec() running.
void TGUI_MessageDlg::done(int r) {
    if (!CanClose())
        return;
    QDialog::done(r);
}

int ShowMessageBox(const TMessageBoxServices &services, const QString &text, TMsgDlgKind kind,
                   TMsgDlgButtons buttons, int helpContext) {
    return ShowMessageBoxOnForm(services, nullptr, text, kind, buttons, helpContext);
}

int ShowMessageBoxOnForm(const TMessageBoxServices &services, QWidget *owner, const QString &text,
                         TMsgDlgKind kind, TMsgDlgButtons buttons, int helpContext) {
    TGUI_MessageDlg box(owner, services);
    box.Prepare(text, kind, buttons, helpContext);
    return box.Execute();
}

// The form serves both as text source and as owner. The help function is copied into the lambda;
// if the environment has none, ShowHelpContext stays empty and a click on Help does nothing.
int ShowMessageBoxOnForm(TGUI_BaseFormDlg &form, const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons,
                         int helpContext) {
    TMessageBoxServices services{&form, {}};
    if (const auto &help = form.Environment().ShowHelp)
        services.ShowHelpContext = [help](int context) { help(context, hmStayOnTop, true); };
    return ShowMessageBoxOnForm(services, &form, text, kind, buttons, helpContext);
}

// Balloon hints.

TBalloonPosition BalloonPositionFor(TBalloonHoriz horizontal, TBalloonVert vertical) {
    if (vertical == blnTop && (horizontal == blnLeft || horizontal == blnMiddle))
        return blnArrowTopLeft;
    if (horizontal == blnRight && (vertical == blnTop || vertical == blnCenter))
        return blnArrowTopRight;
    if (horizontal == blnLeft && (vertical == blnCenter || vertical == blnBottom))
        return blnArrowBottomLeft;
    // Left over are the middle with centre or bottom, and right with bottom.
    return blnArrowBottomRight;
}

TBalloonLayout ComputeBalloonLayout(const QRect &controlOnScreen, TBalloonHoriz horizontal,
                                    TBalloonVert vertical, QSize titleSize, QSize textSize) {
    TBalloonLayout layout;
    const QRect &c = controlOnScreen;
    int x = c.x();
    if (horizontal == blnMiddle)
        x += HalfRoundedEven(c.width());
    else if (horizontal == blnRight)
        x += c.width();
    int y = c.y();
    if (vertical == blnCenter)
        y += HalfRoundedEven(c.height());
    else if (vertical == blnBottom)
        y += c.height();
    layout.Anchor = QPoint(x, y);
    layout.Position = BalloonPositionFor(horizontal, vertical);

    // The balloon hangs below the anchor with its arrow on top, so the contents move down by 20 to
    // make room for it.
    const bool below =
        layout.Position == blnArrowBottomLeft || layout.Position == blnArrowBottomRight;
    const int shift = below ? 20 : 0;
    layout.IconPos = QPoint(10, 10 + shift);
    layout.TitlePos = QPoint(34, 12 + shift);
    layout.TextPos = QPoint(10, layout.TitlePos.y() + titleSize.height() + 8);

    const int width = std::max(layout.TextPos.x() + textSize.width(),
                               layout.TitlePos.x() + titleSize.width()) + 10;
    // The arrow's 20 are already in the text position when it is on top, and are added here when
    // it is at the bottom. With a title and a text each 13 high, both ways give 76: 53 + 13 + 10
    // or 33 + 13 + 30.
    const int height = layout.TextPos.y() + textSize.height() + (below ? 10 : 30);
    layout.Size = QSize(width, height);

    // Arrow points are relative to the window, and in each case the tip falls exactly on the
    // anchor. For blnArrowBottomRight and an anchor at (500, 300), the window starts at (480, 298)
    // and the tip at (20, 2) lands on (500, 300). Change the offsets in TopLeft and Arrow
    // together.
    switch (layout.Position) {
    case blnArrowTopLeft:
        layout.TopLeft = QPoint(x - width + 20, y - height);
        layout.Arrow << QPoint(width - 40, height - 20) << QPoint(width - 20, height)
                     << QPoint(width - 20, height - 20);
        break;
    case blnArrowTopRight:
        layout.TopLeft = QPoint(x - 20, y - height);
        layout.Arrow << QPoint(20, height - 20) << QPoint(20, height) << QPoint(40, height - 20);
        break;
    case blnArrowBottomLeft:
        layout.TopLeft = QPoint(x - width + 20, y - 2);
        layout.Arrow << QPoint(width - 20, 2) << QPoint(width - 20, 22) << QPoint(width - 40, 22);
        break;
    case blnArrowBottomRight:
        layout.TopLeft = QPoint(x - 20, y - 2);
        layout.Arrow << QPoint(20, 2) << QPoint(20, 22) << QPoint(40, 22);
        break;
    }
    layout.Body = below ? QRect(0, 22, width, height - 22) : QRect(0, 0, width, height - 18);
    return layout;
}

TBalloon::TBalloon(QWidget *owner, ITimerFactory &timers)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      FTimer(timers.CreateSingleShot([this] { close(); })) {
    setObjectName(QStringLiteral("TBalloon"));
    // Closing deletes the balloon, so it must be created with new and not used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // The window with the input focus keeps it, so the user can go on typing while the hint shows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(QFont(QStringLiteral("Tahoma")));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
    setPalette(palette);

    FTitle = new QLabel(this);
    FTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("lblText"));
    FIcon = new QLabel(this);
    FIcon->setObjectName(QStringLiteral("imgIcon"));
    // A click anywhere on the balloon closes it, labels and icon included.
    for (QLabel *label : {FTitle, FText, FIcon}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The timer's callback holds this, so it must not fire once the balloon is gone.
TBalloon::~TBalloon() {
    FTimer->Stop();
}

// The control must not be null; ShowBalloon checks that. The labels get their final sizes first,
// since the layout is computed from them.
void TBalloon::ShowAt(QWidget *control, TBalloonHoriz horizontal, TBalloonVert vertical,
                      int durationMs, TBalloonType type, const QString &text, const QString &title) {
    FTitle->setText(title);
    FTitle->adjustSize();
    FText->setText(text);
    FText->adjustSize();
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    if (type == blnError)
        icon = QStyle::SP_MessageBoxCritical;
    else if (type == blnWarning)
        icon = QStyle::SP_MessageBoxWarning;
    FIcon->setPixmap(style()->standardIcon(icon).pixmap(16, 16));
    FIcon->resize(16, 16);

    // The balloon is a top-level window, so it is placed in screen coordinates.
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    FLayout = ComputeBalloonLayout(onScreen, horizontal, vertical, FTitle->size(), FText->size());
    FIcon->move(FLayout.IconPos);
    FTitle->move(FLayout.TitlePos);
    FText->move(FLayout.TextPos);
    setGeometry(QRect(FLayout.TopLeft, FLayout.Size));
    // Cuts the rectangular window down to body and arrow, so the area beside the arrow is neither
    // drawn nor clickable.
    setMask(QRegion(ShapePath().toFillPolygon().toPolygon()));

    show();
    FDuration = durationMs;
    RestartTimer();
}

// Starts the full duration again, not just what was left of it.
void TBalloon::RestartTimer() {
    FTimer->Stop();
    FTimer->Start(FDuration);
}

QPainterPath TBalloon::ShapePath() const {
    QPainterPath body;
    body.addRoundedRect(QRectF(FLayout.Body), 3.5, 3.5);
    QPainterPath arrow;
    arrow.addPolygon(QPolygonF(FLayout.Arrow));
    arrow.closeSubpath();
    // Uniting the two gives one outline, where drawing them separately would put a line across the
    // arrow's base.
    return body.united(arrow);
}

void TBalloon::mousePressEvent(QMouseEvent *event) {
    event->accept();
    close();
}

void TBalloon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPainterPath shape = ShapePath();
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(Qt::black, 1));
    // On the right edge, at x = width, half of the pen would fall outside the window; the shift
    // moves its centre to width - 0.5.
    painter.drawPath(shape.translated(-0.5, -0.5));
}

TBalloonControl::TBalloonControl(QWidget *ownerForm, const ITextSource *texts, ITimerFactory &timers)
    : QObject(ownerForm), FOwnerForm(ownerForm), FTexts(texts), FTimers(timers) {}

// While a balloon is visible, a call only renews its time: the ids are not read and the shown text
// stays. With no balloon visible and no control set, nothing happens.
void TBalloonControl::ShowBalloon(int titleId, int textId) {
    if (FVisible && FBalloon && FBalloon->isVisible()) {
        FBalloon->RestartTimer();
        return;
    }
    if (!FControl)
        return;
    FTitle = UiText(FTexts, titleId);
    FText = UiText(FTexts, textId);
    auto *balloon = new TBalloon(FOwnerForm, FTimers);
    balloon->ShowAt(FControl, FHorizontal, FVertical, FDuration, FBalloonType, FText.trimmed(), FTitle);
    // The signal comes from the QObject destructor, so the pointer is only compared and never
    // followed. Passing this as context drops the connection if this object is destroyed before
    // the balloon.
    connect(balloon, &QObject::destroyed, this, [this, balloon] {
        // A balloon closing after a newer one was shown leaves the newer alone.
        if (FBalloon == balloon) {
            FBalloon = nullptr;
            FVisible = false;
        }
    });
    FBalloon = balloon;
    FVisible = true;
}
