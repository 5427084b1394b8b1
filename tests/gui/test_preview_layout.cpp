// The print preview's zoom and layout arithmetic and its page navigation, as
// tables over the pure functions.

#include "gui/reports/PreviewLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A4 at 300 dpi, as the preview renders it.
const QSize A4At300(2480, 3508);

TPreviewLayoutInput Input(int item, QSize client, QSize page = A4At300, double deviceDpi = 300, double screenDpi = 96,
                          bool twoPage = false, double stored = 1.0) {
    TPreviewLayoutInput in;
    in.ZoomItem = item;
    in.StoredFactor = stored;
    in.ClientSize = client;
    in.ScreenDpiX = in.ScreenDpiY = screenDpi;
    in.PageSize = page;
    in.DeviceDpiX = in.DeviceDpiY = deviceDpi;
    in.TwoPage = twoPage;
    return in;
}

// ---- the fit formulas ----------------------------------------------------------

struct TFitCase {
    QSize Client;
    QSize Page;
    double DeviceDpi;
    double ScreenDpi;
};

TEST(PreviewLayout, FitPageAndFitWidthFillTheWindowLessTheGap) {
    const TFitCase cases[] = {
        {{730, 700}, A4At300, 300, 96},            // portrait A4 in the default window
        {{730, 700}, {3508, 2480}, 300, 96},       // landscape A4
        {{1200, 500}, {5100, 6600}, 600, 96},      // letter at 600 dpi
        {{400, 900}, {595, 842}, 72, 144},         // a high-density screen
        {{2000, 1500}, {1240, 1754}, 150, 120},    // a large window
    };
    for (const TFitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Client.width() << "x" << c.Client.height() << " page "
                                        << c.Page.width() << "x" << c.Page.height() << " @" << c.DeviceDpi);
        const TPreviewLayout page = LayOutPreview(Input(PreviewZoom::FitPage, c.Client, c.Page, c.DeviceDpi,
                                                        c.ScreenDpi));
        ASSERT_TRUE(page.Valid);
        const double pageFactor = (c.Client.height() - 20) / c.ScreenDpi / (c.Page.height() / c.DeviceDpi);
        EXPECT_DOUBLE_EQ(page.Factor, pageFactor);
        EXPECT_EQ(page.PageBox.height(), c.Client.height() - 20);
        EXPECT_EQ(page.PageBox.width(),
                  int(std::lround(c.ScreenDpi * pageFactor * c.Page.width() / c.DeviceDpi)));
        EXPECT_TRUE(page.FitPagePressed);
        EXPECT_FALSE(page.FitWidthPressed);

        const TPreviewLayout width = LayOutPreview(Input(PreviewZoom::FitWidth, c.Client, c.Page, c.DeviceDpi,
                                                         c.ScreenDpi));
        const double widthFactor = (c.Client.width() - 20) / c.ScreenDpi / (c.Page.width() / c.DeviceDpi);
        EXPECT_DOUBLE_EQ(width.Factor, widthFactor);
        EXPECT_EQ(width.PageBox.width(), c.Client.width() - 20);
        EXPECT_FALSE(width.FitPagePressed);
        EXPECT_TRUE(width.FitWidthPressed);
    }
}

TEST(PreviewLayout, FixedItemsAndLabels) {
    const struct {
        int Item;
        double Factor;
        const char *Label;
    } cases[] = {
        {3, 0.25, "25%"},  {4, 0.5, "50%"},   {5, 0.75, "75%"},   {6, 1.0, "100%"},  {7, 1.25, "125%"},
        {8, 1.5, "150%"},  {9, 2.0, "200%"},  {10, 3.0, "300%"},  {11, 4.0, "400%"}, {12, 1.0, "100%"},
        {99, 1.0, "100%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item);
        const TPreviewLayout layout = LayOutPreview(Input(c.Item, {730, 700}, A4At300, 300, 96, false, 0.37));
        EXPECT_DOUBLE_EQ(layout.Factor, c.Factor);
        EXPECT_EQ(layout.ZoomLabel, QString::fromLatin1(c.Label));
        EXPECT_FALSE(layout.FitPagePressed);
        EXPECT_FALSE(layout.FitWidthPressed);
        // The page at its real size on the screen times the factor.
        EXPECT_NEAR(layout.PageBox.width(), 96.0 * 2480 / 300 * c.Factor, 0.5);
    }
    // The item texts as the box shows them.
    EXPECT_EQ(PreviewZoom::ItemText(0), QStringLiteral("Fit To Page"));
    EXPECT_EQ(PreviewZoom::ItemText(2), QStringLiteral("Custom"));
    EXPECT_EQ(PreviewZoom::ItemText(11), QStringLiteral("400%"));
}

TEST(PreviewLayout, ZoomLabelGroupsThousandsAndRounds) {
    const struct {
        double Factor;
        const char *Label;
    } cases[] = {{1.0, "100%"},       {0.6058, "61%"},       {0.004, "0%"},      {9.994, "999%"},
                 {9.996, "1,000%"},   {25.62890625, "2,563%"}, {30.0, "3,000%"}, {1234.5678, "123,457%"}};
    for (const auto &c : cases)
        EXPECT_EQ(ZoomLabelText(c.Factor), QString::fromLatin1(c.Label)) << c.Factor;
}

TEST(PreviewLayout, CustomRightAfterOpeningShowsTheFitPageFactor) {
    const TPreviewLayout opened = LayOutPreview(Input(PreviewZoom::FitPage, {730, 700}));
    const TPreviewLayout custom =
        LayOutPreview(Input(PreviewZoom::Custom, {730, 700}, A4At300, 300, 96, false, opened.Factor));
    EXPECT_DOUBLE_EQ(custom.Factor, opened.Factor);
    EXPECT_EQ(custom.PageBox, opened.PageBox);
    EXPECT_EQ(custom.ZoomLabel, opened.ZoomLabel);
    EXPECT_FALSE(custom.FitPagePressed);
}

TEST(PreviewLayout, NoChoiceIsFitPageAndNoPageLaysNothingOut) {
    const TPreviewLayout none = LayOutPreview(Input(-1, {730, 700}));
    EXPECT_EQ(none.ZoomItem, PreviewZoom::FitPage);
    EXPECT_TRUE(none.FitPagePressed);

    for (QSize page : {QSize(), QSize(0, 3508), QSize(2480, 0)}) {
        const TPreviewLayout empty = LayOutPreview(Input(PreviewZoom::FitPage, {730, 700}, page, 300, 96, false, 0.8));
        EXPECT_FALSE(empty.Valid);
        EXPECT_DOUBLE_EQ(empty.Factor, 0.8);
    }
    EXPECT_FALSE(LayOutPreview(Input(PreviewZoom::FitPage, {730, 700}, A4At300, 0)).Valid);
}

TEST(PreviewLayout, AWindowSmallerThanTheGapStillDrawsAPage) {
    for (int item : {PreviewZoom::FitPage, PreviewZoom::FitWidth}) {
        const TPreviewLayout tiny = LayOutPreview(Input(item, {10, 5}));
        ASSERT_TRUE(tiny.Valid);
        EXPECT_GT(tiny.Factor, 0.0);
        EXPECT_GE(tiny.PageBox.width(), 0);
        EXPECT_GE(tiny.PageBox.height(), 0);
        EXPECT_GE(tiny.Container.width(), tiny.PageBox.width());
    }
}

// ---- two-page view -------------------------------------------------------------

TEST(PreviewLayout, OnlyFitPageKeepsTwoPageView) {
    for (int item = 0; item < PreviewZoom::ItemCount; ++item) {
        SCOPED_TRACE(item);
        const TPreviewLayout layout = LayOutPreview(Input(item, {1200, 700}, A4At300, 300, 96, true));
        const bool kept = item == PreviewZoom::FitPage;
        EXPECT_EQ(layout.TwoPage, kept);
        EXPECT_EQ(layout.SecondPageShown, kept);
    }
    const TPreviewLayout one = LayOutPreview(Input(PreviewZoom::FitPage, {1200, 700}, A4At300, 300, 96, false));
    EXPECT_FALSE(one.TwoPage);
    EXPECT_FALSE(one.SecondPageShown);
}

// ---- placing the pages -----------------------------------------------------------

TEST(PreviewLayout, PagesAreCentredWhileTheyFitAndStartAtTheGapOtherwise) {
    const struct {
        const char *Name;
        int Item;
        QSize Client;
        bool TwoPage;
        QSize Container;
        QPoint First;
        QPoint Second;
        bool ScrollBars;
    } cases[] = {
        // 25 %: 198 x 281 in a large window: centred both ways.
        {"small page", 3, {800, 600}, false, {799, 599}, {(799 - 198) / 2, (599 - 281) / 2}, {}, false},
        // 100 %: 794 x 1123 is larger both ways.
        {"large page", 6, {800, 600}, false, {814, 1143}, {10, 10}, {}, true},
        // Fit page: as high as the window less the gap (410 x 580): top 10,
        // centred across.
        {"fit page", 0, {800, 600}, false, {799, 600}, {(799 - 410) / 2, 10}, {}, false},
        // Fit width: as wide as the window less the gap, and higher.
        {"fit width", 1, {800, 600}, false, {800, 1123}, {10, 10}, {}, true},
        // Two pages of 410 at fit page: 410 + 20 + 410 = 840, centred in 1199.
        {"two pages fit", 0, {1200, 600}, true, {1199, 600}, {(1199 - 840) / 2, 10}, {(1199 - 840) / 2 + 430, 10},
         false},
        // Two pages side by side wider than the window, each page narrow
        // enough: the second page must still be reachable.
        {"two pages wider", 0, {700, 600}, true, {860, 600}, {10, 10}, {440, 10}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TPreviewLayout layout = LayOutPreview(Input(c.Item, c.Client, A4At300, 300, 96, c.TwoPage));
        EXPECT_EQ(layout.Container, c.Container);
        EXPECT_EQ(layout.FirstPage, c.First);
        if (c.TwoPage) {
            EXPECT_EQ(layout.SecondPage, c.Second);
            EXPECT_EQ(layout.SecondPage.y(), layout.FirstPage.y());
        }
        EXPECT_EQ(layout.ScrollBars, c.ScrollBars);
    }
}

TEST(PreviewLayout, ZoomClickKeepsTheClickedSpotInTheMiddle) {
    // A click at the page's centre of a 400 x 600 box that grows to 600 x 900,
    // placed at 10,10 in the container, in a 500 x 400 window.
    const QPoint scroll = ScrollForZoomClick({200, 300}, {400, 600}, {600, 900}, {10, 10}, {500, 400});
    EXPECT_EQ(scroll, QPoint(10 + 300 - 250, 10 + 450 - 200));
    // Near the top left corner nothing scrolls back past the start.
    EXPECT_EQ(ScrollForZoomClick({5, 5}, {400, 600}, {600, 900}, {10, 10}, {500, 400}), QPoint(0, 0));
}

// ---- the zoom tool -----------------------------------------------------------------

TEST(PreviewLayout, ZoomToolStopsAtItsLimits) {
    double factor = 1.0;
    for (int click = 1; click <= 8; ++click)
        factor = ZoomToolStep(factor, true);
    EXPECT_NEAR(factor, 25.6289, 1e-4);
    EXPECT_EQ(ZoomLabelText(factor), QStringLiteral("2,563%"));
    // The ninth and tenth clicks change nothing.
    EXPECT_DOUBLE_EQ(ZoomToolStep(ZoomToolStep(factor, true), true), factor);

    // Down from 100 %: 66.7, 44.4, 29.6, 19.8, 13.2, 8.8 %, and there it stays.
    factor = 1.0;
    for (int click = 1; click <= 6; ++click)
        factor = ZoomToolStep(factor, false);
    EXPECT_NEAR(factor, std::pow(1.5, -6), 1e-12);
    EXPECT_DOUBLE_EQ(ZoomToolStep(factor, false), factor);
    // Zooming in again still works from there.
    EXPECT_NEAR(ZoomToolStep(factor, true), std::pow(1.5, -5), 1e-12);

    // Exactly at the limits: no step further out.
    EXPECT_DOUBLE_EQ(ZoomToolStep(20.0, true), 20.0);
    EXPECT_DOUBLE_EQ(ZoomToolStep(0.1, false), 0.1);
    EXPECT_DOUBLE_EQ(ZoomToolStep(19.9, true), 19.9 * 1.5);
    EXPECT_DOUBLE_EQ(ZoomToolStep(0.11, false), 0.11 / 1.5);
}

// ---- navigation ------------------------------------------------------------------------

TEST(PreviewLayout, NavigationStates) {
    const struct {
        int Current;
        int Count;
        bool TwoPage;
        const char *Label;
        bool Next;
        bool Prior;
        bool GoTo;
        int FirstBox;
        int SecondBox;
    } cases[] = {
        {0, 10, false, "Page 1 of 10", true, false, true, 0, -1},
        {4, 10, false, "Page 5 of 10", true, true, true, 4, -1},
        {9, 10, false, "Page 10 of 10", false, true, true, 9, -1},
        {4, 10, true, "Page 5 of 10", true, true, true, 4, 5},
        // Two-page view on the last page: only the first box has a page.
        {9, 10, true, "Page 10 of 10", false, true, true, 9, -1},
        // A one-page document: nothing to move to.
        {0, 1, false, "Page 1 of 1", false, false, false, 0, -1},
        {0, 1, true, "Page 1 of 1", false, false, false, 0, -1},
        {0, 2, false, "Page 1 of 2", true, false, true, 0, -1},
        // No pages at all.
        {0, 0, false, "Page 0 of 0", false, false, false, -1, -1},
        {0, 0, true, "Page 0 of 0", false, false, false, -1, -1},
        // A page out of range is taken as the nearest page.
        {12, 3, false, "Page 3 of 3", false, true, true, 2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const TPreviewNavigation nav =
            NavigationState(c.Current, c.Count, c.TwoPage, QStringLiteral("Page"), QStringLiteral("of"));
        EXPECT_EQ(nav.PageLabel, QString::fromLatin1(c.Label));
        EXPECT_EQ(nav.NextEnabled, c.Next);
        EXPECT_EQ(nav.PriorEnabled, c.Prior);
        EXPECT_EQ(nav.GoToEnabled, c.GoTo);
        EXPECT_EQ(nav.FirstBoxPage, c.FirstBox);
        EXPECT_EQ(nav.SecondBoxPage, c.SecondBox);
    }
}

} // namespace
