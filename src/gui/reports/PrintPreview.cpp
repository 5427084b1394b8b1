/*
 * Renders an HTML report into one picture per page and shows the pictures in a window with
 * zooming, dragging and paging. Execute does the whole run once: it loads the viewer, renders the
 * pages, builds and wires the form, then lays the pages out. The form only owns the widgets and
 * forwards their events; the pages, zoom factor, current page and tool live in TImpl, whose
 * handlers read and change them. Zoom changes go through SetZoom and LayOut, page changes through
 * UpdateNavigation, and both end in Paint. Mode 1 blocks in a local event loop until the window
 * closes, while mode 0 returns at once and reports the closing by a message.
 */
#include "gui/reports/PrintPreview.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/MainWindowEvents.h"
#include "gui/reports/PreviewLayout.h"
#include "gui/reports/PrintDialog.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterSystem.h"
#include "reports/ReportConfigManager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace {

constexpr int CaptionText = TextId(16440);
constexpr int PageText = TextId(16441);
constexpr int PageOfText = TextId(16442);
constexpr int PrintButtonText = TextId(2401);
constexpr int PreviousPageText = TextId(2402);
constexpr int NextPageText = TextId(2403);
constexpr int CloseText = TextId(107);

// The resolution the pages are rendered at: a printer's, so that the
// pictures keep their detail at the largest zoom.
constexpr int RenderDpi = 300;

// ---- Tool-bar glyphs, drawn here -------------------------------------------

enum class TGlyph { Zoom, Hand, OnePage, TwoPages, FitPage, FitWidth, GoToPage };

// The frame is drawn with the pen the caller left, the text lines in light grey. The dark pen is
// set again at the end because a second sheet or an arrow may follow with the same painter. For
// the rectangle at top 2.5 with height 15 the lines fall at 5.5, 8, 10.5 and 13.
void DrawSheet(QPainter &p, const QRectF &r) {
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    for (qreal y = r.top() + 3; y < r.bottom() - 2; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    p.setPen(QPen(QColor(60, 60, 60), 1));
}

// A straight arrow from `from` to `tip` whose head lines reach `head`
// back and `head` aside.
void DrawArrow(QPainter &p, const QPointF &from, const QPointF &tip, qreal head) {
    // `along` is the direction of the arrow scaled to the head size, and `aside` is the same
    // vector turned by 90 degrees. From (9, 10) to (18, 10) with head 3 they are (3, 0) and (0,
    // 3), so the head lines run from (15, 13) and (15, 7) to the tip.
    const QPointF way = tip - from;
    const qreal length = std::hypot(way.x(), way.y());
    // Equal points have no direction, and the division below would be by zero.
    if (length <= 0)
        return;
    const QPointF along = way / length * head;
    const QPointF aside(-along.y(), along.x());
    p.drawLine(from, tip);
    p.drawLine(tip - along + aside, tip);
    p.drawLine(tip - along - aside, tip);
}

// Draws a glyph on a transparent 20 by 20 pixmap. Many coordinates end in .5 because a one pixel
// wide antialiased line centred there covers exactly one pixel row or column instead of blurring
// over two.
QIcon GlyphIcon(TGlyph glyph) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    switch (glyph) {
    case TGlyph::Zoom:
        p.setBrush(QColor(220, 235, 255));
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(17.5, 17.5));
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
        break;
    case TGlyph::Hand: {
        p.setBrush(QColor(255, 230, 200));
        QPainterPath hand;
        hand.addRoundedRect(QRectF(5, 9, 10, 9), 3, 3);
        // The four fingers stand 2.5 apart, at x 5, 7.5, 10 and 12.5. The two outer ones start at
        // y 5 and the inner ones at y 3, which makes them look longer.
        for (int finger = 0; finger < 4; ++finger)
            hand.addRoundedRect(QRectF(5 + finger * 2.5, 3 + (finger == 0 || finger == 3 ? 2 : 0), 2.5, 9), 1.2,
                                1.2);
        hand.addRoundedRect(QRectF(1.5, 10, 5, 2.5), 1.2, 1.2);
        // The palm, fingers and thumb overlap. simplified() merges them into one outline, so that
        // no inner edges are drawn.
        p.drawPath(hand.simplified());
        break;
    }
    case TGlyph::OnePage:
        DrawSheet(p, QRectF(5.5, 2.5, 9, 15));
        break;
    case TGlyph::TwoPages:
        DrawSheet(p, QRectF(1.5, 2.5, 8, 15));
        DrawSheet(p, QRectF(10.5, 2.5, 8, 15));
        break;
    case TGlyph::FitPage:
        DrawSheet(p, QRectF(6.5, 4.5, 7, 11));
        DrawArrow(p, QPointF(10, 3.5), QPointF(10, 0.5), 1.5);
        DrawArrow(p, QPointF(10, 16.5), QPointF(10, 19.5), 1.5);
        break;
    case TGlyph::FitWidth:
        DrawSheet(p, QRectF(4.5, 3.5, 11, 13));
        DrawArrow(p, QPointF(3.5, 10), QPointF(0.5, 10), 1.5);
        DrawArrow(p, QPointF(16.5, 10), QPointF(19.5, 10), 1.5);
        break;
    case TGlyph::GoToPage:
        DrawSheet(p, QRectF(2.5, 2.5, 10, 15));
        p.setPen(QPen(QColor(30, 90, 200), 2, Qt::SolidLine, Qt::RoundCap));
        DrawArrow(p, QPointF(9, 10), QPointF(18, 10), 3);
        break;
    }
    return QIcon(pixmap);
}

// Makes a flat button that shows an icon only. It takes no focus, so a click leaves the keyboard
// focus where it was.
QToolButton *ToolButton(QWidget *parent, const char *name, const QIcon &icon, bool checkable) {
    auto *button = Named(new QToolButton(parent), name);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// ---- TPreviewPaintBox ---------------------------------------------------------

TPreviewPaintBox::TPreviewPaintBox(QWidget *parent) : QWidget(parent) {
    // The box does not promise to cover its whole area: Paint draws nothing when there is no page
    // for it, and Qt then has to supply the background.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// An unchanged index causes no repaint. A caller that changed something else about the box must
// call update() itself, as UpdateNavigation does.
void TPreviewPaintBox::SetPageIndex(int page) {
    if (m_page == page)
        return;
    m_page = page;
    update();
}

void TPreviewPaintBox::paintEvent(QPaintEvent *) {
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter);
}

// The three mouse handlers do not call QWidget's versions, which would ignore the event. The press
// stays accepted, so this box also gets the moves and the release that belong to it.
void TPreviewPaintBox::mousePressEvent(QMouseEvent *event) {
    if (OnMousePress)
        OnMousePress(event);
}

void TPreviewPaintBox::mouseMoveEvent(QMouseEvent *event) {
    if (OnMouseMove)
        OnMouseMove(event);
}

void TPreviewPaintBox::mouseReleaseEvent(QMouseEvent *event) {
    if (OnMouseRelease)
        OnMouseRelease(event);
}

// ---- TGUI_PrintPreviewDlg -----------------------------------------------------

TGUI_PrintPreviewDlg::TGUI_PrintPreviewDlg(const TDialogEnvironment &env, int mode) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("PrintPreviewDlg"));
    SetFormStyle(mode == 1 ? fsStayOnTop : fsMDIChild);
    SetBorder(bsSizeable);
    SetDefaultPosition(true);
    const QStyle *style = QApplication::style();

    // The tool bar.
    auto *toolBar = Named(new QFrame(this), "pnlToolBar");
    auto *tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(4, 2, 4, 2);
    tools->setSpacing(2);
    btnZoomCursor = ToolButton(toolBar, "btnZoomCursor", GlyphIcon(TGlyph::Zoom), true);
    btnHandCursor = ToolButton(toolBar, "btnHandCursor", GlyphIcon(TGlyph::Hand), true);
    btnOnePage = ToolButton(toolBar, "btnOnePage", GlyphIcon(TGlyph::OnePage), true);
    btnTwoPage = ToolButton(toolBar, "btnTwoPage", GlyphIcon(TGlyph::TwoPages), true);
    // The two fit buttons belong to no button group. LayOut sets their checked state from the
    // layout result, so both can be up at the same time.
    btnFitPage = ToolButton(toolBar, "btnFitPage", GlyphIcon(TGlyph::FitPage), true);
    btnFitWidth = ToolButton(toolBar, "btnFitWidth", GlyphIcon(TGlyph::FitWidth), true);
    // The tools and the page views each exclude one another.
    auto *toolGroup = new QButtonGroup(this);
    toolGroup->addButton(btnZoomCursor);
    toolGroup->addButton(btnHandCursor);
    auto *viewGroup = new QButtonGroup(this);
    viewGroup->addButton(btnOnePage);
    viewGroup->addButton(btnTwoPage);
    btnPrint = Named(new QPushButton(toolBar), "btnPrint", PrintButtonText);
    btnPrint->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnPrevPage = Named(new QPushButton(toolBar), "btnPrevPage", PreviousPageText);
    btnPrevPage->setIcon(style->standardIcon(QStyle::SP_ArrowLeft));
    btnPrevPage->setToolTip(QStringLiteral("-"));  // shows its text as tool tip
    btnNextPage = Named(new QPushButton(toolBar), "btnNextPage", NextPageText);
    btnNextPage->setIcon(style->standardIcon(QStyle::SP_ArrowRight));
    btnNextPage->setToolTip(QStringLiteral("-"));
    cbZoomBox = Named(new QComboBox(toolBar), "cbZoomBox");
    // The index in the box is the PreviewZoom item number, which ZoomItem and SetZoomItem rely on;
    // the items must be added in that order and without gaps.
    for (int item = 0; item < PreviewZoom::ItemCount; ++item)
        cbZoomBox->addItem(PreviewZoom::ItemText(item));
    cbZoomBox->setMinimumContentsLength(12);
    btnClose = Named(new QPushButton(toolBar), "btnClose", CloseText);
    for (QWidget *w : std::initializer_list<QWidget *>{btnZoomCursor, btnHandCursor, btnOnePage, btnTwoPage,
                                                        btnFitPage, btnFitWidth})
        tools->addWidget(w);
    tools->addSpacing(8);
    tools->addWidget(btnPrint);
    tools->addSpacing(8);
    tools->addWidget(btnPrevPage);
    tools->addWidget(btnNextPage);
    tools->addSpacing(8);
    tools->addWidget(cbZoomBox);
    tools->addStretch(1);
    tools->addWidget(btnClose);

    // The pages.
    PreviewScrollBox = Named(new QScrollArea(this), "PreviewScrollBox");
    // LayOut gives the container its size, so the scroll area must not stretch it. The scroll bars
    // start switched off and LayOut turns them on when the layout asks for them.
    PreviewScrollBox->setWidgetResizable(false);
    PreviewScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PreviewScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PreviewScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ContainPanel = Named(new QWidget, "ContainPanel");
    QPalette grey = ContainPanel->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    ContainPanel->setPalette(grey);
    ContainPanel->setAutoFillBackground(true);
    PagePanel = Named(new QFrame(ContainPanel), "PagePanel");
    PagePanel2 = Named(new QFrame(ContainPanel), "PagePanel2");
    PB1 = Named(new TPreviewPaintBox(PagePanel), "PB1");
    PB2 = Named(new TPreviewPaintBox(PagePanel2), "PB2");
    PagePanel2->hide();
    // setWidget takes ownership of ContainPanel, which was created without a parent.
    PreviewScrollBox->setWidget(ContainPanel);

    // The status bar.
    auto *statusBar = Named(new QFrame(this), "pnlStatusBar");
    statusBar->setFrameShape(QFrame::StyledPanel);
    auto *status = new QHBoxLayout(statusBar);
    status->setContentsMargins(4, 1, 4, 1);
    status->setSpacing(2);
    CurPageLabel = Named(new QLabel(statusBar), "CurPageLabel");
    CurPageLabel->setMinimumWidth(110);
    ZoomLabel = Named(new QLabel(statusBar), "ZoomLabel");
    ZoomLabel->setMinimumWidth(60);
    pnlTemplateInfo = Named(new QLabel(statusBar), "pnlTemplateInfo");
    btnFirstPage = ToolButton(statusBar, "btnFirstPage", style->standardIcon(QStyle::SP_MediaSkipBackward), false);
    btnPrevPage1 = ToolButton(statusBar, "btnPrevPage1", style->standardIcon(QStyle::SP_MediaSeekBackward), false);
    btnNextPage1 = ToolButton(statusBar, "btnNextPage1", style->standardIcon(QStyle::SP_MediaSeekForward), false);
    btnLastPage = ToolButton(statusBar, "btnLastPage", style->standardIcon(QStyle::SP_MediaSkipForward), false);
    btnGoToPageNum = ToolButton(statusBar, "btnGoToPageNum", GlyphIcon(TGlyph::GoToPage), false);
    status->addWidget(CurPageLabel);
    status->addWidget(ZoomLabel);
    status->addWidget(pnlTemplateInfo, 1);
    for (QWidget *w :
         std::initializer_list<QWidget *>{btnFirstPage, btnPrevPage1, btnNextPage1, btnLastPage, btnGoToPageNum})
        status->addWidget(w);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(PreviewScrollBox, 1);
    layout->addWidget(statusBar);

    resize(750, 790);
    SetPlacement(DialogIds::PrintPreview, 750, 790);
    FormCreate();
}

bool TGUI_PrintPreviewDlg::eventFilter(QObject *watched, QEvent *event) {
    if (watched == PreviewScrollBox && event->type() == QEvent::Resize && OnScrollBoxResized)
        OnScrollBoxResized();
    return TGUI_BaseFormDlg::eventFilter(watched, event);
}

// Reaches TImpl::FormClosed through OnClosed. The flow's destructor clears the callback first, so
// that taking the form down is not reported as a closing.
void TGUI_PrintPreviewDlg::AfterFormClosed() {
    if (OnClosed)
        OnClosed();
}

// ---- TGoPageForm ----------------------------------------------------------------

TGoPageForm::TGoPageForm(QWidget *parent, int pageCount, int currentPageNumber) : QDialog(parent) {
    // Asks for a page number counted from 1, unlike the page indexes in the flow, which count from
    // 0. The caller converts both ways.
    setObjectName(QStringLiteral("GoPageForm"));
    setWindowTitle(QStringLiteral("Go to Page Number"));
    setModal(true);
    lblPageNum = Named(new QLabel(QStringLiteral("Go to Page Number:"), this), "lblPageNum");
    edtPageNum = Named(new QSpinBox(this), "edtPageNum");
    // Page numbers start at 1: nothing below can be entered.
    edtPageNum->setRange(1, std::max(pageCount, 1));
    // std::clamp needs its lower bound not to exceed the upper one; raising the page count to at
    // least 1 ensures that. With a count of 0 the range is 1 to 1 and the value is 1.
    edtPageNum->setValue(std::clamp(currentPageNumber, 1, std::max(pageCount, 1)));
    lblPageNum->setBuddy(edtPageNum);
    btnOk = Named(new QPushButton(QStringLiteral("Ok"), this), "btnOk");
    btnCancel = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "btnCancel");
    // Enter in the edit presses OK.
    btnOk->setDefault(true);
    // An auto-default button becomes the default one when it gets the focus, and Enter would then
    // cancel instead of accepting.
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edtPageNum->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblPageNum);
    layout->addWidget(edtPageNum);
    layout->addLayout(buttons);
    edtPageNum->setFocus();
    edtPageNum->selectAll();
}

int TGoPageForm::PageNumber() const {
    return edtPageNum->value();
}

bool TGoPageForm::eventFilter(QObject *watched, QEvent *event) {
    // Focusing the edit selects its text, so that typing replaces it.
    if (watched == edtPageNum && event->type() == QEvent::FocusIn) {
        // The filter runs before the spin box handles the focus event itself, and a mouse click
        // that gave the focus may still place the cursor. The selection is therefore left to the
        // next pass of the event loop; the guarded pointer covers an edit deleted by then.
        QPointer<QSpinBox> edit = edtPageNum;
        QTimer::singleShot(0, this, [edit] {
            if (edit)
                edit->selectAll();
        });
    }
    return QDialog::eventFilter(watched, event);
}

// ---- TFlow_PrintPreview -------------------------------------------------------

struct TFlow_PrintPreview::TImpl {
    TPrintEnvironment Env;
    int Mode = 0;
    int Number = 0;

    QString FileName;
    // Not owned and may be null. Execute stores it and PrintClick uses it later, so the object has
    // to outlive every possible press of the print button.
    TReport_Configuration *Configuration = nullptr;
    // Asks the destructor to clear the viewer. It is set only after the report has loaded, so a
    // failed Execute leaves the request off.
    bool ClearViewer = false;
    // Set once the report has loaded, after which Execute refuses to run again. A failed load
    // leaves it false and Execute can be tried once more.
    bool Executed = false;
    bool Closed = false;
    // Points to the loop on Execute's stack and is null except while that loop runs.
    QEventLoop *Loop = nullptr;
    // Tells a handler that ran a nested loop (the print dialog) whether the
    // preview still exists when it returns.
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);

    TOwnedForm<TGUI_PrintPreviewDlg> Form;
    std::vector<QPicture> Pages;
    // The size of a page in device pixels at Dpi. One size serves for all pages.
    QSize PageSize;
    int Dpi = 96;
    // Counted from 0. Each change clamps it to the range of Pages.
    int CurrentPage = 0;
    // The zoom factor in effect. LayOut hands it to the layout as the stored factor and takes the
    // result back, so a zoom click after a fit choice starts from the size on screen.
    double Factor = 1.0;
    bool ZoomTool = false;
    bool Dragging = false;
    // The last mouse position in screen coordinates, meaningful only while Dragging is set.
    QPoint DragLast;
    bool RelayoutPending = false;

    bool HasPages() const { return !Pages.empty() && !PageSize.isEmpty(); }
    int ZoomItem() const;
    void SetZoomItem(int item);
    void SetZoom(int item);
    void LayOut(int item);
    void UpdateNavigation();
    void Paint(TPreviewPaintBox *box, QPainter &painter);
    void SetTool(bool zoom);
    void MousePress(TPreviewPaintBox *box, QMouseEvent *event);
    void MouseMove(QMouseEvent *event);
    void MouseRelease(QMouseEvent *event);
    void GoToPageClick();
    void PrintClick();
    void FormClosed();
    void ScheduleRelayout();
    void Wire();
};

int TFlow_PrintPreview::TImpl::ZoomItem() const {
    return Form ? Form->cbZoomBox->currentIndex() : PreviewZoom::FitPage;
}

// Sets the zoom box without running its change handler.
void TFlow_PrintPreview::TImpl::SetZoomItem(int item) {
    if (!Form)
        return;
    // LayOut calls this for each valid result. Without the blocker the change would run SetZoom
    // again from inside the layout.
    const QSignalBlocker block(Form->cbZoomBox);
    Form->cbZoomBox->setCurrentIndex(item);
}

// A layout moves the scroll bars in or out, which changes the room the
// pages have: the second pass lays out in the room the first one left.
void TFlow_PrintPreview::TImpl::SetZoom(int item) {
    LayOut(item);
    // The item is read back from the box because the first pass may have replaced the requested
    // one with the item the layout settled on.
    LayOut(ZoomItem());
}

// Computes the layout from the present state and applies it to the widgets. Without a form,
// without pages or with an invalid result nothing changes, not even the zoom box.
void TFlow_PrintPreview::TImpl::LayOut(int item) {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form || !HasPages())
        return;
    TPreviewLayoutInput input;
    input.ZoomItem = item;
    input.StoredFactor = Factor;
    // The viewport is the room left beside visible scroll bars, which is why the policy change
    // further down can alter the result of the next pass.
    input.ClientSize = form->PreviewScrollBox->viewport()->size();
    input.ScreenDpiX = form->PreviewScrollBox->logicalDpiX();
    input.ScreenDpiY = form->PreviewScrollBox->logicalDpiY();
    input.PageSize = PageSize;
    input.DeviceDpiX = Dpi;
    input.DeviceDpiY = Dpi;
    input.TwoPage = form->btnTwoPage->isChecked();
    const TPreviewLayout layout = LayOutPreview(input);
    if (!layout.Valid)
        return;

    SetZoomItem(layout.ZoomItem);
    // setChecked replaces whatever a click toggled. It does not emit clicked, and Wire connects
    // only to clicked, so no handler runs from here.
    form->btnFitPage->setChecked(layout.FitPagePressed);
    form->btnFitWidth->setChecked(layout.FitWidthPressed);
    (layout.TwoPage ? form->btnTwoPage : form->btnOnePage)->setChecked(true);

    form->ContainPanel->resize(layout.Container);
    form->PagePanel->setGeometry(QRect(layout.FirstPage, layout.PageBox));
    // Each paint box fills its panel from the corner, so a mouse position in the box is also a
    // position on the page as shown.
    form->PB1->setGeometry(QRect(QPoint(0, 0), layout.PageBox));
    form->PagePanel2->setGeometry(QRect(layout.SecondPage, layout.PageBox));
    form->PB2->setGeometry(QRect(QPoint(0, 0), layout.PageBox));
    form->PagePanel2->setVisible(layout.SecondPageShown);
    const Qt::ScrollBarPolicy policy = layout.ScrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    form->PreviewScrollBox->setHorizontalScrollBarPolicy(policy);
    form->PreviewScrollBox->setVerticalScrollBarPolicy(policy);

    Factor = layout.Factor;
    form->ZoomLabel->setText(layout.ZoomLabel);
    // Which pages the two boxes show, and which buttons are enabled, depends on the one or two
    // page view that may just have changed.
    UpdateNavigation();
}

void TFlow_PrintPreview::TImpl::UpdateNavigation() {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form)
        return;
    // The label, the button states and the page index of both boxes come from one result, so they
    // cannot disagree. Call this after each change of CurrentPage.
    const TPreviewNavigation nav = NavigationState(CurrentPage, int(Pages.size()), form->btnTwoPage->isChecked(),
                                                   form->GetText(PageText), form->GetText(PageOfText));
    form->CurPageLabel->setText(nav.PageLabel);
    for (QWidget *next : std::initializer_list<QWidget *>{form->btnNextPage, form->btnNextPage1, form->btnLastPage})
        next->setEnabled(nav.NextEnabled);
    for (QWidget *prior :
         std::initializer_list<QWidget *>{form->btnPrevPage, form->btnPrevPage1, form->btnFirstPage})
        prior->setEnabled(nav.PriorEnabled);
    form->btnGoToPageNum->setEnabled(nav.GoToEnabled);
    form->PB1->SetPageIndex(nav.FirstBoxPage);
    form->PB2->SetPageIndex(nav.SecondBoxPage);
    // SetPageIndex skips the repaint when the page stays the same, so both boxes are repainted
    // explicitly.
    form->PB1->update();
    form->PB2->update();
}

// The page scaled to the box: the picture's device pixels onto the box's
// screen pixels.
void TFlow_PrintPreview::TImpl::Paint(TPreviewPaintBox *box, QPainter &painter) {
    const int page = box->PageIndex();
    // An index outside the list means that the box has no page, such as a second box beyond the
    // last page.
    if (page < 0 || page >= int(Pages.size()) || PageSize.isEmpty())
        return;
    const QRect rect = box->rect();
    painter.fillRect(rect, Qt::white);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect);
    // A page of 2480 by 3508 device pixels in a box of 620 by 877 is scaled by 0.25 both ways, so
    // a point at 1000 lands at 250. The factors are taken separately, so the page fills the box
    // even when rounding made the proportions differ slightly.
    painter.scale(double(rect.width()) / PageSize.width(), double(rect.height()) / PageSize.height());
    painter.drawPicture(0, 0, Pages[size_t(page)]);
    // Drops the scale and the clip, so that the frame below is one box pixel wide whatever the
    // zoom.
    painter.restore();
    painter.setPen(QColor(64, 64, 64));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one pixel pen covers one pixel more than the given width and height. Taking
    // one off keeps the right and bottom edges inside the box.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void TFlow_PrintPreview::TImpl::SetTool(bool zoom) {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form)
        return;
    ZoomTool = zoom;
    // A change of tool ends a drag in progress, since the cursor set below no longer shows one.
    Dragging = false;
    (zoom ? form->btnZoomCursor : form->btnHandCursor)->setChecked(true);
    const QCursor cursor(zoom ? Qt::CrossCursor : Qt::OpenHandCursor);
    form->PB1->setCursor(cursor);
    form->PB2->setCursor(cursor);
}

void TFlow_PrintPreview::TImpl::MousePress(TPreviewPaintBox *box, QMouseEvent *event) {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form || !HasPages())
        return;
    // With the hand tool any button on either page starts a drag. The page itself moves later, in
    // MouseMove.
    if (!ZoomTool) {
        Dragging = true;
        DragLast = event->globalPosition().toPoint();
        box->setCursor(Qt::ClosedHandCursor);
        return;
    }
    // The zoom tool works on the first page box only, and only for the left and right buttons.
    if (box != form->PB1 || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    // SetZoom resizes PB1, so the old size must be taken first; the scroll position is worked out
    // from the click in the old box and the size of the new one.
    const QSize oldBox = form->PB1->size();
    Factor = ZoomToolStep(Factor, event->button() == Qt::LeftButton);
    SetZoomItem(PreviewZoom::Custom);
    SetZoom(PreviewZoom::Custom);
    // This has to follow SetZoom, which gives the container its new size and the scroll bars their
    // new ranges. The scroll bars limit the values they are given to those ranges.
    const QPoint scroll = ScrollForZoomClick(event->position().toPoint(), oldBox, form->PB1->size(),
                                             form->PagePanel->pos(), form->PreviewScrollBox->viewport()->size());
    form->PreviewScrollBox->horizontalScrollBar()->setValue(scroll.x());
    form->PreviewScrollBox->verticalScrollBar()->setValue(scroll.y());
}

void TFlow_PrintPreview::TImpl::MouseMove(QMouseEvent *event) {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form || !Dragging)
        return;
    // Screen positions: the page moves under the mouse while it drags.
    const QPoint now = event->globalPosition().toPoint();
    // The scroll value moves against the mouse, so the page follows it. When the mouse goes from x
    // 400 to 390, `moved` is -10 and a bar at 50 goes to 60, which shifts the page 10 pixels to
    // the left.
    const QPoint moved = now - DragLast;
    DragLast = now;
    QScrollBar *h = form->PreviewScrollBox->horizontalScrollBar();
    QScrollBar *v = form->PreviewScrollBox->verticalScrollBar();
    h->setValue(h->value() - moved.x());
    v->setValue(v->value() - moved.y());
}

// Only the hand tool sets Dragging, so the open hand is the right cursor to return to. The release
// of any button ends the drag.
void TFlow_PrintPreview::TImpl::MouseRelease(QMouseEvent *) {
    if (!Dragging)
        return;
    Dragging = false;
    if (TGUI_PrintPreviewDlg *form = Form.get()) {
        form->PB1->setCursor(Qt::OpenHandCursor);
        form->PB2->setCursor(Qt::OpenHandCursor);
    }
}

void TFlow_PrintPreview::TImpl::GoToPageClick() {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form || Pages.size() < 2)
        return;
    // A copy of the shared flag, which stays readable after the TImpl that held it has gone.
    const std::shared_ptr<bool> alive = Alive;
    // On the heap: should the preview go while the box waits, the box goes
    // with its form.
    QPointer<TGoPageForm> box = new TGoPageForm(form, int(Pages.size()), CurrentPage + 1);
    // Runs a nested event loop in which the preview can be destroyed. Until the checks below have
    // passed, only local variables may be used.
    const bool ok = box->exec() == QDialog::Accepted;
    if (!box)
        return;
    const int number = box->PageNumber();
    // The box is deleted before the result is looked at, so a cancelled one goes too and does not
    // stay with the form.
    delete box.data();
    if (!*alive || !ok)
        return;
    // Back from a page number to an index: number 3 becomes index 2.
    CurrentPage = std::clamp(number - 1, 0, int(Pages.size()) - 1);
    UpdateNavigation();
}

void TFlow_PrintPreview::TImpl::PrintClick() {
    TGUI_PrintPreviewDlg *form = Form.get();
    if (!form)
        return;
    const std::shared_ptr<bool> alive = Alive;
    // Keeps the preview from being used while the print dialog waits. The inner block destroys the
    // wizard before the form is enabled again.
    form->Disable();
    {
        TFlow_PrintWizard wizard(Env, form, Mode);
        wizard.Execute(Configuration, FileName, false);
    }
    // The print dialog ran its own loop: the preview may be gone.
    if (!*alive)
        return;
    if (TGUI_PrintPreviewDlg *again = Form.get()) {
        again->EnableAndBringToFront();
        // The print dialog enabled the main window when it went; a
        // stand-alone preview keeps it disabled.
        if (Mode == 1 && !Closed)
            again->SetModalState(true);
    }
}

// Acts on the first call only. In mode 1 it just ends the loop, and Execute hides the form
// afterwards; in mode 0 it posts Number, which must have been set by then to identify this
// preview.
void TFlow_PrintPreview::TImpl::FormClosed() {
    if (Closed)
        return;
    Closed = true;
    Dragging = false;
    if (Mode == 1) {
        if (Loop)
            Loop->quit();
        return;
    }
    PostMainWindowMessage(Env.Dialogs.MessageReceiver, MainWindowMessage::PreviewClosed, Number);
}

// A new size of the window lays the pages out again once the resizing is
// over (a fit choice fits the new size).
void TFlow_PrintPreview::TImpl::ScheduleRelayout() {
    if (RelayoutPending || !Form || !HasPages())
        return;
    RelayoutPending = true;
    const std::shared_ptr<bool> alive = Alive;
    // Several requests in one pass of the event loop lead to a single layout. The form as context
    // drops the timer when the form goes, and `alive` covers the flow itself.
    QTimer::singleShot(0, Form.get(), [this, alive] {
        if (!*alive)
            return;
        // Reset before the layout, so that a size change caused by the layout can ask for another
        // one.
        RelayoutPending = false;
        if (!Closed)
            SetZoom(ZoomItem());
    });
}

// Connects the widgets to the handlers. Pages must be filled before this runs, because the first
// and last page steps are computed here.
void TFlow_PrintPreview::TImpl::Wire() {
    TGUI_PrintPreviewDlg *form = Form.get();
    QObject::connect(form->cbZoomBox, &QComboBox::currentIndexChanged, form, [this](int item) { SetZoom(item); });
    // The exclusive button group has already switched when clicked arrives, so LayOut reads the
    // new view from btnTwoPage. Both view buttons go back to fitting the page.
    QObject::connect(form->btnOnePage, &QToolButton::clicked, form, [this] {
        SetZoomItem(PreviewZoom::FitPage);
        SetZoom(PreviewZoom::FitPage);
    });
    QObject::connect(form->btnTwoPage, &QToolButton::clicked, form, [this] {
        SetZoomItem(PreviewZoom::FitPage);
        SetZoom(PreviewZoom::FitPage);
    });
    QObject::connect(form->btnFitPage, &QToolButton::clicked, form, [this] {
        SetZoomItem(PreviewZoom::FitPage);
        SetZoom(PreviewZoom::FitPage);
    });
    QObject::connect(form->btnFitWidth, &QToolButton::clicked, form, [this] {
        SetZoomItem(PreviewZoom::FitWidth);
        SetZoom(PreviewZoom::FitWidth);
    });
    QObject::connect(form->btnZoomCursor, &QToolButton::clicked, form, [this] { SetTool(true); });
    QObject::connect(form->btnHandCursor, &QToolButton::clicked, form, [this] { SetTool(false); });

    // Builds a click handler that changes the page index by a fixed step and stops at either end.
    // The step of the next and previous buttons is one page in the two page view as well.
    const auto move = [this](int by) {
        return [this, by] {
            if (Pages.empty())
                return;
            CurrentPage = std::clamp(CurrentPage + by, 0, int(Pages.size()) - 1);
            UpdateNavigation();
        };
    };
    for (QPushButton *button : {form->btnNextPage, form->btnPrevPage})
        QObject::connect(button, &QPushButton::clicked, form, move(button == form->btnNextPage ? 1 : -1));
    QObject::connect(form->btnNextPage1, &QToolButton::clicked, form, move(1));
    QObject::connect(form->btnPrevPage1, &QToolButton::clicked, form, move(-1));
    // A step of the whole page count reaches the end from anywhere thanks to the clamp. With 5
    // pages at index 2, first gives -3 and so 0, and last gives 7 and so 4.
    QObject::connect(form->btnFirstPage, &QToolButton::clicked, form, move(-int(Pages.size())));
    QObject::connect(form->btnLastPage, &QToolButton::clicked, form, move(int(Pages.size())));
    QObject::connect(form->btnGoToPageNum, &QToolButton::clicked, form, [this] { GoToPageClick(); });
    QObject::connect(form->btnPrint, &QPushButton::clicked, form, [this] { PrintClick(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });

    for (TPreviewPaintBox *box : {form->PB1, form->PB2}) {
        box->OnPaint = [this, box](QPainter &painter) { Paint(box, painter); };
        box->OnMousePress = [this, box](QMouseEvent *event) { MousePress(box, event); };
        box->OnMouseMove = [this](QMouseEvent *event) { MouseMove(event); };
        box->OnMouseRelease = [this](QMouseEvent *event) { MouseRelease(event); };
    }
    form->OnClosed = [this] { FormClosed(); };
    form->OnScrollBoxResized = [this] { ScheduleRelayout(); };
}

TFlow_PrintPreview::TFlow_PrintPreview(const TPrintEnvironment &env, int mode) : m_impl(std::make_unique<TImpl>()) {
    m_impl->Env = env;
    // Any value other than 1 counts as mode 0.
    m_impl->Mode = mode == 1 ? 1 : 0;
}

TFlow_PrintPreview::~TFlow_PrintPreview() {
    *m_impl->Alive = false;
    if (m_impl->Loop)
        m_impl->Loop->quit();
    if (TGUI_PrintPreviewDlg *form = m_impl->Form.get()) {
        // The callbacks lead back into this object. They are cleared before the form is destroyed,
        // so that its closing posts no message and paints nothing.
        form->OnClosed = nullptr;
        form->OnScrollBoxResized = nullptr;
        form->PB1->OnPaint = nullptr;
        form->PB2->OnPaint = nullptr;
    }
    m_impl->Form.reset();
    // The viewer comes from the environment and is not owned here, so its content is cleared only
    // when Execute was asked to do so.
    if (m_impl->ClearViewer && m_impl->Env.Viewer)
        m_impl->Env.Viewer->Clear();
}

// Returns false on a second run, without a viewer or when the file cannot be loaded. In mode 0 it
// returns true while the window is still open; the caller must then keep this object, since its
// destructor destroys the form.
bool TFlow_PrintPreview::Execute(TReport_Configuration *configuration, const QString &fileName, bool clearViewer) {
    TImpl &d = *m_impl;
    if (d.Executed)
        return false;
    THtmlViewer *viewer = d.Env.Viewer;
    if (!viewer)
        return false;
    d.FileName = fileName;
    d.Configuration = configuration;

    const TPrintSettings settings = d.Env.CurrentSettings();
    // The report's own orientation wins over the print settings, which count only when there is no
    // configuration.
    const bool landscape = configuration ? configuration->GetOrientation() == 1 : settings.Landscape;
    const QPageLayout::Orientation orientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    {
        TBusyCursor busy;
        // An empty file name previews what the viewer already holds.
        if (!fileName.isEmpty() && !viewer->LoadFromFile(fileName))
            return false;
        d.Executed = true;
        d.ClearViewer = clearViewer;
        // The margins must be in the viewer before the pages are counted and rendered below.
        viewer->PrintMarginLeft = settings.MarginLeft;
        viewer->PrintMarginRight = settings.MarginRight;
        viewer->PrintMarginTop = settings.MarginTop;
        viewer->PrintMarginBottom = settings.MarginBottom;
        // Without a printer system the pages are laid out on A4 with no paper margins.
        const QPageLayout paper = d.Env.PrinterSystem
                                      ? d.Env.PrinterSystem->DefaultPageLayout(orientation)
                                      : QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF());
        const int total = viewer->PageCount(paper);
        // The total is handed on between counting and rendering, so that it is known when the
        // pages are drawn.
        if (d.Env.SetPageTotal)
            d.Env.SetPageTotal(total);
        THtmlRenderedPages rendered = viewer->RenderPages(paper, RenderDpi);
        d.Pages = std::move(rendered.Pages);
        d.PageSize = rendered.PageSize;
        // Falls back to the requested resolution, so that the layout does not get a device
        // resolution of zero.
        d.Dpi = rendered.Dpi > 0 ? rendered.Dpi : RenderDpi;
    }

    d.Form.reset(new TGUI_PrintPreviewDlg(d.Env.Dialogs, d.Mode));
    TGUI_PrintPreviewDlg *form = d.Form.get();
    form->SetCaptionKey(CaptionText, 0);
    form->pnlTemplateInfo->setText(configuration ? configuration->GetPathCaption() : QString());
    d.CurrentPage = 0;
    d.Wire();
    // The form is shown before the first layout, because the fit needs the size the viewport
    // really has on screen.
    form->ShowForm();
    if (d.Mode == 1)
        form->SetModalState(true);
    d.SetZoomItem(PreviewZoom::FitPage);
    d.SetZoom(PreviewZoom::FitPage);
    d.SetTool(false);
    d.UpdateNavigation();

    // The window may have been closed while it was being shown. FormClosed then found no loop to
    // end, and waiting here would have nothing to wake it.
    if (d.Mode == 1 && !d.Closed) {
        QEventLoop loop;
        d.Loop = &loop;
        // Also ends when the application quits, so that shut-down is never
        // held up by a preview nobody closes.
        loop.exec();
        d.Loop = nullptr;
        // The form is only hidden here and stays until the destructor, so the accessors keep
        // working after Execute has returned.
        if (TGUI_PrintPreviewDlg *open = d.Form.get()) {
            open->hide();
            open->SetModalState(false);
        }
    }
    return true;
}

int TFlow_PrintPreview::Mode() const { return m_impl->Mode; }
int TFlow_PrintPreview::Number() const { return m_impl->Number; }
// The number sent with the message when a mode 0 preview closes.
void TFlow_PrintPreview::SetNumber(int number) { m_impl->Number = number; }
TGUI_PrintPreviewDlg *TFlow_PrintPreview::Form() const { return m_impl->Form.get(); }
int TFlow_PrintPreview::PageCount() const { return int(m_impl->Pages.size()); }
int TFlow_PrintPreview::CurrentPage() const { return m_impl->CurrentPage; }
double TFlow_PrintPreview::ZoomFactor() const { return m_impl->Factor; }
bool TFlow_PrintPreview::IsClosed() const { return m_impl->Closed; }

// Takes an index counted from 0 and limits it to the existing pages: with 3 pages, 7 becomes 2 and
// -1 becomes 0. Without pages nothing happens.
void TFlow_PrintPreview::GoToPage(int page) {
    if (m_impl->Pages.empty())
        return;
    m_impl->CurrentPage = std::clamp(page, 0, int(m_impl->Pages.size()) - 1);
    m_impl->UpdateNavigation();
}
