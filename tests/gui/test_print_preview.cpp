// The print preview driven headless by its controls' names over real report
// files, the real print engine and test printers: zoom box and tool buttons,
// mouse tools, page navigation and the go-to-page box, the two window modes,
// and what it leaves in the engine when it goes.

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "PdfPrinters.h"
#include "core/MainWindowEvents.h"
#include "gui/reports/PreviewLayout.h"
#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrintPreview.h"
#include "reports/HtmlViewer.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportFakes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a real preview flow over HTML reports it writes itself and checks the form's controls,
// page boxes and scroll bars. The flow reaches the viewer, printers and settings through one
// environment struct that points back into the fixture, so a test can alter that state after setup
// and the next preview sees it. In mode 0 Execute returns with the preview still open, and a test
// acts on the form afterwards. In mode 1 Execute blocks until the form closes, so the actions must
// be queued on a timer before the call, with a second timer to end a hang.
class PrintPreviewTest : public TEnglishFormsFixture {
protected:
    THtmlViewer viewer;
    std::unique_ptr<TPdfPrinterSystem> printers;
    TPrintSettings settings;
    // Starts at -1, which is no possible count, so a reported total of 0 differs from no report at
    // all. The test without pages relies on this.
    int pageTotal = -1;
    // Holds raw pointers to the fixture's members and lambdas that capture this. A flow built from
    // it, or from a copy of it, must therefore be gone before the fixture is, which the tests
    // ensure by keeping flows as locals.
    TPrintEnvironment penv;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // setup would go on with a half-built environment.
        ASSERT_FALSE(HasFatalFailure());
        printers = std::make_unique<TPdfPrinterSystem>(Root());
        penv.Dialogs = env;
        penv.Viewer = &viewer;
        penv.PrinterSystem = printers.get();
        // Returns a copy of the member as it stands at each call, so a test may change settings
        // between two previews.
        penv.Settings = [this] { return settings; };
        penv.SetPageTotal = [this](int total) { pageTotal = total; };
    }

    // A report page with a table of `rows` drivers, black text on white.
    QString WriteReport(const QString &name, int rows) {
        QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Ranking</title></head><body>"
                                      "<h1>Club Cup ranking</h1><table border=\"1\" cellspacing=\"0\">");
        // One arg call fills the three %1 markers of a row with the same number. The row count
        // steers the page count: the tests expect 300 rows to give at least three pages and 3 rows
        // to give one.
        for (int row = 1; row <= rows; ++row)
            html += QStringLiteral("<tr><td>%1</td><td>Driver number %1</td><td>Racing Club %1</td>"
                                   "<td>12:34.567</td></tr>")
                        .arg(row);
        html += QStringLiteral("</table></body></html>");
        const QString file = Root() + name;
        QFile out(file);
        // EXPECT and not ASSERT, because the fatal form returns without a value and this function
        // returns a string.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The file is flushed and closed when out is destroyed on return, so the report is
        // complete on disk before a caller passes the path to Execute.
        out.write(html.toUtf8());
        return file;
    }

    // Meant for mode 0, where Execute comes back with the form open. In mode 1 the form would
    // already be closed on return. The last argument true asks the flow to clear the engine's
    // document when it is destroyed.
    std::unique_ptr<TFlow_PrintPreview> Open(int mode, const QString &file, TReport_Configuration *config = nullptr) {
        auto flow = std::make_unique<TFlow_PrintPreview>(penv, mode);
        EXPECT_TRUE(flow->Execute(config, file, true));
        // The event loop runs on after the preview opened.
        QCoreApplication::processEvents();
        return flow;
    }

    // Works through the combo box's own change signal, so choosing the item that is already
    // current does nothing. An unknown item is a fatal failure, but that ends only this helper and
    // the calling test runs on.
    static void Choose(TGUI_PrintPreviewDlg &form, const QString &item) {
        const int index = form.cbZoomBox->findText(item);
        ASSERT_GE(index, 0) << item.toStdString();
        form.cbZoomBox->setCurrentIndex(index);
    }

    // Delivers the event straight to the widget before returning, with no real pointer involved.
    // The button counts as held too, except on a release, where nothing is held any more; a move
    // with NoButton is thus a plain hover.
    static void Mouse(QWidget *box, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button) {
        QMouseEvent event(type, QPointF(local), QPointF(global), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QApplication::sendEvent(box, &event);
    }

    // Visible scroll bars are not part of this size. Read it after the zoom has changed, because
    // the change can show or hide a bar.
    static QSize Viewport(const TGUI_PrintPreviewDlg &form) { return form.PreviewScrollBox->viewport()->size(); }
};

TEST_F(PrintPreviewTest, OpensOnFitPageWithTheHandToolAndThePageTotal) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg *form = flow->Form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_EQ(form->btnPrint->text(), QStringLiteral("Print"));
    EXPECT_EQ(form->btnClose->text(), QStringLiteral("Close"));
    EXPECT_EQ(form->btnPrevPage->toolTip(), QStringLiteral("Previous Page"));
    EXPECT_EQ(form->btnNextPage->toolTip(), QStringLiteral("Next Page"));

    // Every named control is there.
    for (const char *name : {"btnZoomCursor", "btnHandCursor", "btnOnePage", "btnTwoPage", "btnFitPage",
                             "btnFitWidth", "btnPrint", "btnPrevPage", "btnNextPage", "cbZoomBox", "btnClose",
                             "CurPageLabel", "ZoomLabel", "pnlTemplateInfo", "btnFirstPage", "btnPrevPage1",
                             "btnNextPage1", "btnLastPage", "btnGoToPageNum", "PreviewScrollBox", "ContainPanel",
                             "PagePanel", "PagePanel2", "PB1", "PB2"})
        ControlOf(*form, name);

    // The order is part of the contract: other checks compare currentIndex with 0 for fit page, 1
    // for fit width and 2 for custom.
    const QStringList items{"Fit To Page", "Fit To Width", "Custom", "25%",  "50%",  "75%",
                            "100%",        "125%",         "150%",   "200%", "300%", "400%"};
    // Fatal, because the loop below would otherwise index past the shorter of the two lists.
    ASSERT_EQ(form->cbZoomBox->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(form->cbZoomBox->itemText(i), items[i]);
    EXPECT_EQ(form->cbZoomBox->currentIndex(), 0);
    EXPECT_TRUE(form->btnFitPage->isChecked());
    EXPECT_FALSE(form->btnFitWidth->isChecked());
    EXPECT_TRUE(form->btnOnePage->isChecked());
    EXPECT_TRUE(form->btnHandCursor->isChecked());
    EXPECT_EQ(form->PB1->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_FALSE(form->PagePanel2->isVisible());

    const int pages = flow->PageCount();
    EXPECT_GE(pages, 3);
    EXPECT_EQ(pageTotal, pages);
    // The preview must break pages for the default printer's portrait page. Asking the engine for
    // its own count with that layout shows any difference.
    EXPECT_EQ(pages, viewer.PageCount(printers->DefaultPageLayout(QPageLayout::Portrait)));
    EXPECT_EQ(form->CurPageLabel->text(), QStringLiteral("Page 1 of %1").arg(pages));
    // Page indexes count from 0 while the label counts from 1, so index 0 goes with "Page 1".
    EXPECT_EQ(form->PB1->PageIndex(), 0);
    // Fit page: the page is as high as the window less the room around it.
    EXPECT_EQ(form->PB1->height(), Viewport(*form).height() - 20);
    EXPECT_LT(form->PB1->width(), form->PB1->height());
    // The fitted factor depends on the window's size, so the expected text is worked out from the
    // factor and not written down.
    EXPECT_EQ(form->ZoomLabel->text(), ZoomLabelText(flow->ZoomFactor()));
    EXPECT_TRUE(form->pnlTemplateInfo->text().isEmpty());
    // The margins of the settings went to the engine.
    EXPECT_DOUBLE_EQ(viewer.PrintMarginLeft, 1.0);
    // This test leaves settings untouched, so both expected margins rest on a TPrintSettings as
    // constructed. New defaults there need new numbers here.
    EXPECT_DOUBLE_EQ(viewer.PrintMarginTop, 3.1);
}

// Picking Custom must freeze the factor that fit page worked out, not jump to some other zoom.
// Only the fit button may change. Factor and box size are taken before the choice, so both can be
// compared with it.
TEST_F(PrintPreviewTest, CustomRightAfterOpeningKeepsTheFitPageFactor) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    const double fitted = flow->ZoomFactor();
    const QSize box = form.PB1->size();
    Choose(form, QStringLiteral("Custom"));
    EXPECT_DOUBLE_EQ(flow->ZoomFactor(), fitted);
    EXPECT_EQ(form.PB1->size(), box);
    EXPECT_FALSE(form.btnFitPage->isChecked());
}

// The steps build on each other: each starts from the zoom and view the one before left behind, so
// moving a step changes what it proves.
TEST_F(PrintPreviewTest, ZoomBoxAndViewButtons) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    // Kept to show further down that fit page comes back to exactly this size after the fixed
    // zooms, the two-page view and fit width.
    const QSize fitBox = form.PB1->size();

    // Fixed factors: the page at that share of its real size.
    const struct {
        // Serves twice, as the entry to pick in the zoom box and as the text the zoom label must
        // then show.
        const char *Item;
        double Factor;
    } fixed[] = {{"25%", 0.25}, {"100%", 1.0}, {"200%", 2.0}, {"400%", 4.0}};
    for (const auto &c : fixed) {
        SCOPED_TRACE(c.Item);
        Choose(form, QString::fromLatin1(c.Item));
        EXPECT_DOUBLE_EQ(flow->ZoomFactor(), c.Factor);
        EXPECT_EQ(form.ZoomLabel->text(), QString::fromLatin1(c.Item));
        EXPECT_FALSE(form.btnFitPage->isChecked());
        EXPECT_FALSE(form.btnFitWidth->isChecked());
    }
    // 400 % is four times 100 %.
    Choose(form, QStringLiteral("100%"));
    // At 96 dpi this is about 794 pixels, since 210 / 25.4 * 96 = 793.7. The 400% width may miss
    // four times that by a few pixels, because rounding at 100% is multiplied by four.
    const int realWidth = form.PB1->width();
    Choose(form, QStringLiteral("400%"));
    EXPECT_NEAR(form.PB1->width(), 4 * realWidth, 4);
    // A4 is 210 mm wide: at 100 % that many millimetres of a 96 dpi screen.
    EXPECT_NEAR(realWidth, 210 / 25.4 * form.PreviewScrollBox->logicalDpiX(), 2);

    // Two pages side by side at fit page.
    form.btnTwoPage->click();
    // The zoom stood at 400%, so the click itself has to bring the box back to fit page.
    EXPECT_EQ(form.cbZoomBox->currentIndex(), 0);
    EXPECT_TRUE(form.btnFitPage->isChecked());
    EXPECT_TRUE(form.btnTwoPage->isChecked());
    EXPECT_TRUE(form.PagePanel2->isVisible());
    EXPECT_EQ(form.PB2->size(), form.PB1->size());
    EXPECT_EQ(form.PB1->PageIndex(), 0);
    EXPECT_EQ(form.PB2->PageIndex(), 1);
    EXPECT_EQ(form.PagePanel2->y(), form.PagePanel->y());
    // The second page starts 20 pixels right of the first one's edge: a first panel at x 10 and
    // 500 wide puts it at 530.
    EXPECT_EQ(form.PagePanel2->x(), form.PagePanel->x() + form.PagePanel->width() + 20);

    // Any fixed zoom releases the two-page view.
    Choose(form, QStringLiteral("75%"));
    EXPECT_FALSE(form.PagePanel2->isVisible());
    EXPECT_TRUE(form.btnOnePage->isChecked());
    // An index of -1 marks a page box that shows no page. Hiding the panel is not enough; the box
    // has to let go of its page as well.
    EXPECT_EQ(form.PB2->PageIndex(), -1);

    // Fit width: the page as wide as the window less the room around it,
    // after the vertical scroll bar took its share.
    form.btnFitWidth->click();
    EXPECT_EQ(form.cbZoomBox->currentIndex(), 1);
    EXPECT_TRUE(form.btnFitWidth->isChecked());
    EXPECT_FALSE(form.btnFitPage->isChecked());
    EXPECT_EQ(form.PB1->width(), Viewport(form).width() - 20);

    form.btnFitPage->click();
    EXPECT_EQ(form.cbZoomBox->currentIndex(), 0);
    EXPECT_EQ(form.PB1->size(), fitBox);

    form.btnTwoPage->click();
    form.btnOnePage->click();
    EXPECT_EQ(form.cbZoomBox->currentIndex(), 0);
    EXPECT_FALSE(form.PagePanel2->isVisible());
}

// The zoom tool multiplies by 1.5 on a left click and divides by 1.5 on a right click. The limits
// are tested before the step, not after it, so the factor may pass a limit once and then stays
// there.
TEST_F(PrintPreviewTest, ZoomToolStopsGrowingAtTwentyAndShrinkingAtOneTenth) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    form.btnZoomCursor->click();
    EXPECT_EQ(form.PB1->cursor().shape(), Qt::CrossCursor);
    Choose(form, QStringLiteral("100%"));

    for (int click = 1; click <= 10; ++click) {
        // Worked out anew for each click, because the page has grown since the last one and the
        // old centre would lie off the middle.
        const QPoint centre(form.PB1->width() / 2, form.PB1->height() / 2);
        Mouse(form.PB1, QEvent::MouseButtonPress, centre, form.PB1->mapToGlobal(centre), Qt::LeftButton);
        Mouse(form.PB1, QEvent::MouseButtonRelease, centre, form.PB1->mapToGlobal(centre), Qt::LeftButton);
        // From 100%, seven clicks give 1.5^7 = 17.09, still below 20, so the eighth goes through
        // to 25.63. The ninth and tenth must leave it there, which the same check after the loop
        // proves.
        if (click == 8) {
            EXPECT_NEAR(flow->ZoomFactor(), 25.6289, 1e-3);
            EXPECT_EQ(form.cbZoomBox->currentIndex(), 2);
        }
    }
    EXPECT_NEAR(flow->ZoomFactor(), 25.6289, 1e-3);
    EXPECT_EQ(form.ZoomLabel->text(), QStringLiteral("2,563%"));
    // The clicked spot (the page's centre) stands in the middle of the window.
    const QScrollBar *h = form.PreviewScrollBox->horizontalScrollBar();
    const QScrollBar *v = form.PreviewScrollBox->verticalScrollBar();
    // Both sides are positions on the scrolled panel: the left is the point in the middle of the
    // visible part, the right is the page's centre. Two pixels are allowed for the halves and the
    // rounding.
    EXPECT_NEAR(h->value() + Viewport(form).width() / 2, form.PagePanel->x() + form.PB1->width() / 2, 2);
    EXPECT_NEAR(v->value() + Viewport(form).height() / 2, form.PagePanel->y() + form.PB1->height() / 2, 2);

    Choose(form, QStringLiteral("100%"));
    for (int click = 1; click <= 8; ++click) {
        // A spot near the corner stays on the page even at the smallest size, which is about 70
        // pixels wide at 96 dpi.
        Mouse(form.PB1, QEvent::MouseButtonPress, {5, 5}, form.PB1->mapToGlobal(QPoint(5, 5)), Qt::RightButton);
        Mouse(form.PB1, QEvent::MouseButtonRelease, {5, 5}, form.PB1->mapToGlobal(QPoint(5, 5)), Qt::RightButton);
    }
    // 100 % / 1.5^6 = 8.8 %: at or below 10 % it shrinks no further.
    EXPECT_NEAR(flow->ZoomFactor(), 1.0 / (1.5 * 1.5 * 1.5 * 1.5 * 1.5 * 1.5), 1e-9);
    EXPECT_EQ(form.ZoomLabel->text(), QStringLiteral("9%"));
    EXPECT_GT(form.PB1->width(), 0);
}

TEST_F(PrintPreviewTest, HandToolDragsThePage) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    Choose(form, QStringLiteral("200%"));
    QScrollBar *h = form.PreviewScrollBox->horizontalScrollBar();
    QScrollBar *v = form.PreviewScrollBox->verticalScrollBar();
    // The drag moves the bars to 150 at most. With less range they would stop at their maximum and
    // the exact values below would fail for the wrong reason.
    ASSERT_GT(h->maximum(), 200);
    ASSERT_GT(v->maximum(), 200);
    // Starting at 100 and not at 0 leaves room to scroll both ways.
    h->setValue(100);
    v->setValue(100);

    Mouse(form.PB1, QEvent::MouseButtonPress, {300, 300}, {300, 300}, Qt::LeftButton);
    EXPECT_EQ(form.PB1->cursor().shape(), Qt::ClosedHandCursor);
    // The page follows the pointer, so the bars move against it: 50 left and 40 up take them from
    // 100 to 150 and 140.
    Mouse(form.PB1, QEvent::MouseMove, {250, 260}, {250, 260}, Qt::LeftButton);
    EXPECT_EQ(h->value(), 150);
    EXPECT_EQ(v->value(), 140);
    // Measured from the press, the pointer is now 40 left and 50 up, hence 140 and 150. A drag
    // that added the whole distance again at each move would overshoot.
    Mouse(form.PB1, QEvent::MouseMove, {260, 250}, {260, 250}, Qt::LeftButton);
    EXPECT_EQ(h->value(), 140);
    EXPECT_EQ(v->value(), 150);
    Mouse(form.PB1, QEvent::MouseButtonRelease, {260, 250}, {260, 250}, Qt::LeftButton);
    EXPECT_EQ(form.PB1->cursor().shape(), Qt::OpenHandCursor);
    // No drag after the button is up.
    Mouse(form.PB1, QEvent::MouseMove, {0, 0}, {0, 0}, Qt::NoButton);
    EXPECT_EQ(h->value(), 140);
    EXPECT_EQ(v->value(), 150);
    // The factor did not change.
    EXPECT_DOUBLE_EQ(flow->ZoomFactor(), 2.0);
}

TEST_F(PrintPreviewTest, NavigationButtonsMoveAndEnable) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    const int pages = flow->PageCount();
    ASSERT_GE(pages, 3);

    // Takes the page counted from 0 and checks that the flow, the page box, the label and both
    // sets of navigation buttons agree on it. Forward buttons need a following page and backward
    // ones a preceding page, so the first and last pages are the edge cases.
    const auto expectState = [&](int page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(flow->CurrentPage(), page);
        EXPECT_EQ(form.PB1->PageIndex(), page);
        EXPECT_EQ(form.CurPageLabel->text(), QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
        const bool follows = page + 1 < pages;
        const bool precedes = page > 0;
        EXPECT_EQ(form.btnNextPage->isEnabled(), follows);
        EXPECT_EQ(form.btnNextPage1->isEnabled(), follows);
        EXPECT_EQ(form.btnLastPage->isEnabled(), follows);
        EXPECT_EQ(form.btnPrevPage->isEnabled(), precedes);
        EXPECT_EQ(form.btnPrevPage1->isEnabled(), precedes);
        EXPECT_EQ(form.btnFirstPage->isEnabled(), precedes);
        EXPECT_TRUE(form.btnGoToPageNum->isEnabled());
    };
    expectState(0);
    form.btnNextPage->click();
    expectState(1);
    form.btnNextPage1->click();
    expectState(2);
    form.btnPrevPage->click();
    expectState(1);
    form.btnPrevPage1->click();
    expectState(0);
    form.btnLastPage->click();
    expectState(pages - 1);
    form.btnFirstPage->click();
    expectState(0);

    // Two-page view on the last page shows only the first box's page.
    form.btnTwoPage->click();
    EXPECT_EQ(form.PB2->PageIndex(), 1);
    // The last page goes into the first box and leaves the second empty; the view does not fall
    // back to a full pair.
    form.btnLastPage->click();
    EXPECT_EQ(form.PB1->PageIndex(), pages - 1);
    EXPECT_EQ(form.PB2->PageIndex(), -1);
    // Previous steps back by one page, not by a pair. With 5 pages the boxes go from indexes 4 and
    // -1 to 3 and 4.
    form.btnPrevPage->click();
    EXPECT_EQ(form.PB2->PageIndex(), pages - 1);
}

TEST_F(PrintPreviewTest, GoToPageBoxAcceptsOnlyPagesOfTheDocument) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    const int pages = flow->PageCount();
    ASSERT_GE(pages, 3);
    // Moves off the first page, so that the box offering 2 shows it starts from the current page
    // and not from its minimum.
    form.btnNextPage->click();

    // The first callable opens the box and the second works on it while it is up. The second must
    // close the box, or the click that opened it cannot finish.
    Drive<TGoPageForm>(
        [&] {
            form.btnGoToPageNum->click();
            return true;
        },
        [&](TGoPageForm &box) {
            EXPECT_EQ(box.windowTitle(), QStringLiteral("Go to Page Number"));
            EXPECT_EQ(box.edtPageNum->minimum(), 1);
            EXPECT_EQ(box.edtPageNum->maximum(), pages);
            EXPECT_EQ(box.edtPageNum->value(), 2);
            // The spin box pulls values into its range: 0 becomes 1, and the page count plus 5
            // becomes the page count. No page outside the document can reach the flow this way.
            box.edtPageNum->setValue(0);
            EXPECT_EQ(box.edtPageNum->value(), 1);
            box.edtPageNum->setValue(pages + 5);
            EXPECT_EQ(box.edtPageNum->value(), pages);
            box.edtPageNum->setValue(3);
            box.btnOk->click();
        });
    EXPECT_EQ(flow->CurrentPage(), 2);
    EXPECT_EQ(form.CurPageLabel->text(), QStringLiteral("Page 3 of %1").arg(pages));

    // Cancel goes nowhere.
    Drive<TGoPageForm>(
        [&] {
            form.btnGoToPageNum->click();
            return true;
        },
        [&](TGoPageForm &box) {
            // A value other than the current page 3, so a cancel that still moved the preview
            // would show.
            box.edtPageNum->setValue(1);
            box.btnCancel->click();
        });
    EXPECT_EQ(flow->CurrentPage(), 2);

    // Enter in the edit is OK.
    Drive<TGoPageForm>(
        [&] {
            form.btnGoToPageNum->click();
            return true;
        },
        [&](TGoPageForm &box) {
            box.edtPageNum->setValue(1);
            // Sent directly to the edit, so it does not depend on which widget has the focus in a
            // headless run.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box.edtPageNum, &enter);
        });
    EXPECT_EQ(flow->CurrentPage(), 0);
}

TEST_F(PrintPreviewTest, AOnePageDocumentDisablesEveryNavigationButton) {
    const auto flow = Open(0, WriteReport(QStringLiteral("short.html"), 3));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    EXPECT_EQ(flow->PageCount(), 1);
    EXPECT_EQ(form.CurPageLabel->text(), QStringLiteral("Page 1 of 1"));
    for (QWidget *button : std::initializer_list<QWidget *>{form.btnNextPage, form.btnNextPage1, form.btnLastPage,
                                                             form.btnPrevPage, form.btnPrevPage1, form.btnFirstPage,
                                                             form.btnGoToPageNum})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    // The two-page view can be chosen even with a single page; the second box then stays empty.
    form.btnTwoPage->click();
    EXPECT_EQ(form.PB1->PageIndex(), 0);
    EXPECT_EQ(form.PB2->PageIndex(), -1);
}

TEST_F(PrintPreviewTest, WithoutAnyPageNothingIsDrawnAndNothingMoves) {
    viewer.Clear();
    auto flow = std::make_unique<TFlow_PrintPreview>(penv, 0);
    // No file is named and the engine has just been emptied, yet Execute succeeds. Having no pages
    // is a valid state with a form to show, unlike a file that fails to load.
    ASSERT_TRUE(flow->Execute(nullptr, QString(), true));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    EXPECT_EQ(flow->PageCount(), 0);
    EXPECT_EQ(pageTotal, 0);
    // CurrentPage is 0 here as well, so the usual page plus one would read "Page 1 of 0". An empty
    // document needs its own case.
    EXPECT_EQ(form.CurPageLabel->text(), QStringLiteral("Page 0 of 0"));
    for (QWidget *button : std::initializer_list<QWidget *>{form.btnNextPage, form.btnNextPage1, form.btnLastPage,
                                                             form.btnPrevPage, form.btnPrevPage1, form.btnFirstPage,
                                                             form.btnGoToPageNum})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(form.PB1->PageIndex(), -1);
    // Zooming, clicking the page and navigating must all cope without a page to measure. The last
    // button is disabled, so its click has no effect, and the zoom label stays empty despite the
    // chosen 200%.
    Choose(form, QStringLiteral("200%"));
    form.btnZoomCursor->click();
    Mouse(form.PB1, QEvent::MouseButtonPress, {1, 1}, {1, 1}, Qt::LeftButton);
    form.btnLastPage->click();
    EXPECT_EQ(flow->CurrentPage(), 0);
    EXPECT_TRUE(form.ZoomLabel->text().isEmpty());
}

TEST_F(PrintPreviewTest, ThePicturesOutliveTheEnginesDocument) {
    const auto flow = Open(0, WriteReport(QStringLiteral("long.html"), 300));
    TGUI_PrintPreviewDlg &form = *flow->Form();
    // Another document in the engine meanwhile.
    viewer.Clear();
    // The new zoom asks for the page at another size after the engine has lost the report, so it
    // has to come from what the preview keeps itself.
    Choose(form, QStringLiteral("100%"));
    const QImage page = form.PB1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    int white = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // Grey runs from 0 to 255. Below 100 counts as ink and above 240 as paper; the blended
            // edge pixels in between count as neither.
            const int grey = qGray(page.pixel(x, y));
            dark += grey < 100;
            white += grey > 240;
        }
    }
    // Paper with text and table lines on it.
    EXPECT_GT(white, page.width() * page.height() / 2);
    EXPECT_GT(dark, 500);
}

TEST_F(PrintPreviewTest, OrientationFromTheTemplateOrTheSettings) {
    const QString file = WriteReport(QStringLiteral("long.html"), 300);
    TFakeReportServices services;
    // With the default switched off, the template's own orientation decides, and 1 gives a
    // landscape page although the settings were not changed.
    TReport_Configuration landscape(services);
    landscape.SetUseDefault(false);
    landscape.SetOrientationSetting(1);
    {
        // The braces end this flow before the next one opens, so two previews do not share the one
        // engine at the same time.
        const auto flow = Open(0, file, &landscape);
        TGUI_PrintPreviewDlg &form = *flow->Form();
        EXPECT_GT(form.PB1->width(), form.PB1->height());
        EXPECT_EQ(form.pnlTemplateInfo->text(), landscape.GetPathCaption());
    }
    // A template that follows the application's default.
    TReport_Configuration following(services);
    following.SetUseDefault(true);
    // For a template that follows the default, the orientation comes from the report services, not
    // from the template or the print settings.
    services.SetLandscape(false);
    {
        const auto flow = Open(0, file, &following);
        EXPECT_LT(flow->Form()->PB1->width(), flow->Form()->PB1->height());
    }
    // Without a template: the settings' orientation.
    settings.Landscape = true;
    {
        const auto flow = Open(0, file);
        EXPECT_GT(flow->Form()->PB1->width(), flow->Form()->PB1->height());
    }
}

TEST_F(PrintPreviewTest, AFileThatCannotBeLoadedOpensNoPreview) {
    TFlow_PrintPreview flow(penv, 0);
    EXPECT_FALSE(flow.Execute(nullptr, Root() + QStringLiteral("missing.html"), true));
    EXPECT_EQ(flow.Form(), nullptr);

    // A copy, so the fixture's environment keeps its viewer. Execute must refuse before it creates
    // a form, just as with the missing file above.
    TPrintEnvironment noViewer = penv;
    noViewer.Viewer = nullptr;
    TFlow_PrintPreview without(noViewer, 0);
    EXPECT_FALSE(without.Execute(nullptr, WriteReport(QStringLiteral("short.html"), 3), true));
    EXPECT_EQ(without.Form(), nullptr);
}

TEST_F(PrintPreviewTest, TheEnginesDocumentIsClearedOnlyWhenAsked) {
    const QString file = WriteReport(QStringLiteral("short.html"), 3);
    // Open passes true, so destroying the flow empties the engine. That also gives the second half
    // a clean start: the document found at the end can only come from the Execute that passed
    // false.
    Open(0, file).reset();
    EXPECT_FALSE(viewer.HasDocument());

    auto keeping = std::make_unique<TFlow_PrintPreview>(penv, 0);
    ASSERT_TRUE(keeping->Execute(nullptr, file, false));
    keeping.reset();
    EXPECT_TRUE(viewer.HasDocument());
}

TEST_F(PrintPreviewTest, ClosingAFreeStandingPreviewTellsTheMainWindowItsNumber) {
    const auto flow = Open(0, WriteReport(QStringLiteral("short.html"), 3));
    // The number is given after opening and comes back as the second value of the closing message,
    // which is how the main window can tell which preview has closed.
    flow->SetNumber(7);
    TGUI_PrintPreviewDlg &form = *flow->Form();
    // A child window of the main window.
    ASSERT_NE(form.SubWindow(), nullptr);
    EXPECT_TRUE(mainWindow.isEnabled());
    form.btnClose->click();
    // The message arrives through the event loop and not during the click, so the loop has to run
    // before it can be counted.
    ASSERT_TRUE(PumpUntil([&] { return !receiver.Messages.isEmpty(); }));
    ASSERT_EQ(receiver.Messages.size(), 1);
    EXPECT_EQ(receiver.Messages[0].first, MainWindowMessage::PreviewClosed);
    EXPECT_EQ(receiver.Messages[0].second, 7);
    // Closing hides the window but leaves the flow and its form alive; whoever owns the flow still
    // has to free it.
    EXPECT_TRUE(flow->IsClosed());
    EXPECT_FALSE(form.FormWindow()->isVisible());
}

TEST_F(PrintPreviewTest, AStandAlonePreviewWaitsUntilItIsClosed) {
    auto flow = std::make_unique<TFlow_PrintPreview>(penv, 1);
    bool checked = false;
    // Queued before Execute, because that call does not return until the form closes. The timer
    // fires inside the preview's own event loop, when the form is already up.
    QTimer::singleShot(0, [&] {
        TGUI_PrintPreviewDlg *form = flow->Form();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->SubWindow(), nullptr);
        EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(mainWindow.isEnabled());
        EXPECT_GE(flow->PageCount(), 3);
        // A failed ASSERT in a lambda leaves only the lambda. This flag, checked after Execute,
        // proves that the checks above really ran.
        checked = true;
        form->btnNextPage->click();
        form->btnClose->click();
    });
    // If the form stays open, this timer records the failure and closes it, so Execute returns and
    // the test run goes on.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the preview did not close";
        if (TGUI_PrintPreviewDlg *form = flow->Form())
            form->CloseForm();
    });
    guard.start(HangGuardMs);
    EXPECT_TRUE(flow->Execute(nullptr, WriteReport(QStringLiteral("long.html"), 300), true));
    guard.stop();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(flow->IsClosed());
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_FALSE(flow->Form()->isVisible());
    // Gives a message posted by mistake the chance to arrive; without it the empty list would
    // prove nothing.
    QCoreApplication::processEvents();
    // A modal preview is its caller's to free: it posts nothing.
    EXPECT_TRUE(receiver.Messages.isEmpty());
}

TEST_F(PrintPreviewTest, PrintButtonOpensThePrintDialogWithThePreviewDisabled) {
    auto flow = std::make_unique<TFlow_PrintPreview>(penv, 1);
    bool sawDialog = false;
    bool previewDisabled = false;
    // The print button's click blocks while the print dialog is open, so the dialog has to be
    // found and closed from a timer running in its event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TGUI_PrintPreviewDlg *preview = flow->Form();
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = dynamic_cast<TGUI_BaseFormDlg *>(widget);
            if (!dialog || dialog == preview || !dialog->isVisible())
                continue;
            sawDialog = true;
            // Read before the dialog is closed, because the preview is enabled again afterwards.
            previewDisabled = preview && !preview->FormWindow()->isEnabled();
            dialog->CloseForm();
            poll.stop();
            return;
        }
    });
    QTimer::singleShot(0, [&] {
        TGUI_PrintPreviewDlg *form = flow->Form();
        ASSERT_NE(form, nullptr);
        // Started before the click, since the code after it runs only once the dialog has gone.
        // The stop afterwards covers the case where no dialog was found.
        poll.start();
        form->btnPrint->click();
        poll.stop();
        // The two modal levels end one at a time: the preview is usable again while the main
        // window stays disabled until the preview closes too.
        EXPECT_TRUE(form->FormWindow()->isEnabled());
        EXPECT_FALSE(mainWindow.isEnabled());
        form->btnClose->click();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "hang";
        // Closes each visible form, not just the preview, because a dialog left open on top would
        // keep the inner event loop running.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = dynamic_cast<TGUI_BaseFormDlg *>(widget); dialog && dialog->isVisible())
                dialog->CloseForm();
    });
    guard.start(HangGuardMs);
    EXPECT_TRUE(flow->Execute(nullptr, WriteReport(QStringLiteral("short.html"), 3), true));
    guard.stop();
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(previewDisabled);
}

} // namespace

namespace {

// The print dialog a preview's print button opens, whichever way the
// preview stands: it lies whole on the screen, its OK button with it, as the
// other dialogs do.
class PrintFromPreviewPlacementTest : public PrintPreviewTest,
                                      public ::testing::WithParamInterface<int> {};

TEST_P(PrintFromPreviewPlacementTest, ThePrintDialogOpensWholeOnTheScreen) {
    const int mode = GetParam();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_FALSE(screen.isEmpty());
    // The main window maximised with its client area filling it, as the
    // program's main window is.
    mainWindow.showMaximized();
    QCoreApplication::processEvents();
    area->setGeometry(mainWindow.rect());
    auto flow = std::make_unique<TFlow_PrintPreview>(penv, mode);
    QRect frame;
    QRect okButton;
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Looks through child widgets as well as top-level ones, because the dialog may sit inside
        // the main window. The code below handles both cases.
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *dialog = dynamic_cast<TGUI_PrintDialogDlg *>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            QWidget *window = dialog->FormWindow();
            frame = window->frameGeometry();
            // A child widget's frame is relative to its parent, so its corner is mapped to screen
            // coordinates before it is compared with the screen.
            if (!window->isWindow())
                frame.moveTopLeft(window->parentWidget()->mapToGlobal(frame.topLeft()));
            okButton = QRect(dialog->btnOk->mapToGlobal(QPoint(0, 0)), dialog->btnOk->size());
            seen = true;
            poll.stop();
            dialog->CloseForm();
            return;
        }
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "hang";
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *dialog = dynamic_cast<TGUI_BaseFormDlg *>(widget); dialog && dialog->isVisible())
                dialog->CloseForm();
    });
    QPoint ownerCentre;
    // Shared by both modes but run at different moments: from a timer inside Execute in mode 1,
    // and directly after Execute has returned in mode 0.
    const auto printAndClose = [&] {
        TGUI_PrintPreviewDlg *preview = flow->Form();
        ASSERT_NE(preview, nullptr);
        if (mode == 1) {
            // A small preview near the screen's corner: the print dialog
            // comes up over it, as the other dialogs over their owners.
            preview->FormWindow()->setGeometry(QRect(screen.topLeft() + QPoint(20, 10), QSize(400, 300)));
            ownerCentre = preview->FormWindow()->frameGeometry().center();
        }
        poll.start();
        preview->btnPrint->click();
        poll.stop();
        // The form is fetched again, because an event loop has run since the pointer above was
        // taken.
        if (TGUI_PrintPreviewDlg *form = flow->Form())
            form->btnClose->click();
    };
    guard.start(HangGuardMs);
    // Has to be queued before Execute in this mode, or nothing would close the preview except the
    // guard.
    if (mode == 1)
        QTimer::singleShot(0, printAndClose);
    EXPECT_TRUE(flow->Execute(nullptr, WriteReport(QStringLiteral("placed.html"), 40), true));
    if (mode == 0)
        printAndClose();
    guard.stop();
    // Fatal, because without a dialog both rectangles are still empty and the placement checks
    // would mean nothing.
    ASSERT_TRUE(seen);
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    EXPECT_TRUE(screen.contains(frame)) << "mode " << mode << ": " << text(frame) << " on " << text(screen);
    EXPECT_TRUE(screen.contains(okButton)) << "mode " << mode << ": " << text(okButton) << " on " << text(screen);
    if (mode == 1) {
        const QPoint offset = frame.center() - ownerCentre;
        // The limit is the horizontal and vertical distance added together: 18 across and 12 down
        // still passes, one pixel more does not.
        EXPECT_LE(offset.manhattanLength(), 30) << "centred over the preview: " << text(frame);
    }
}

// Runs the test once for each window mode: 0 for the preview as a child window, 1 for the
// stand-alone one.
INSTANTIATE_TEST_SUITE_P(Modes, PrintFromPreviewPlacementTest, ::testing::Values(0, 1));

} // namespace
