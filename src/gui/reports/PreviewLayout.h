#pragma once
// The arithmetic of the print preview, without any widget: how large the
// pages are drawn for a zoom choice, where they stand in the scrolled
// container, which buttons are pressed, what the zoom tool does to the
// factor, and the state of the page navigation.
//
// Sizes of the window are in screen pixels; the rendered pages are measured
// in device pixels at their own resolution. A factor of 1.0 shows the paper
// at its real size on the screen (100 %).

#include <QPoint>
#include <QSize>
#include <QString>

// The items of the zoom box, in their order.
namespace PreviewZoom {
constexpr int FitPage = 0;
constexpr int FitWidth = 1;
constexpr int Custom = 2;
// 25 % ... 400 %: items 3 to 11.
constexpr int FirstFixed = 3;
constexpr int ItemCount = 12;
// The texts of the items (not translated).
QString ItemText(int item);
// The factor of a fixed item (3 to 11); 1.0 for any other item.
double FixedFactor(int item);
// Room left around a page, in screen pixels.
constexpr int Gap = 20;
// The zoom tool grows the factor while it is below MaxFactor and shrinks it
// while it is above MinFactor, by ZoomStep each click.
constexpr double ZoomStep = 1.5;
constexpr double MaxFactor = 20.0;
constexpr double MinFactor = 0.1;
} // namespace PreviewZoom

struct TPreviewLayoutInput {
    // The zoom box's item; none (-1) counts as fit page.
    int ZoomItem = PreviewZoom::FitPage;
    // The factor last laid out: what Custom shows.
    double StoredFactor = 1.0;
    // The visible inside of the scroll box.
    QSize ClientSize;
    double ScreenDpiX = 96;
    double ScreenDpiY = 96;
    // One rendered page in device pixels, and the device's resolution.
    QSize PageSize;
    double DeviceDpiX = 96;
    double DeviceDpiY = 96;
    // The two-page button is pressed.
    bool TwoPage = false;
};

struct TPreviewLayout {
    // False when there is no page to lay out (nothing changes then).
    bool Valid = false;
    // The zoom box's item as laid out (none became fit page).
    int ZoomItem = PreviewZoom::FitPage;
    double Factor = 1.0;
    // Button states after the layout.
    bool FitPagePressed = false;
    bool FitWidthPressed = false;
    bool TwoPage = false;
    // Each page panel's size; the second one is shown only in two-page view.
    QSize PageBox;
    bool SecondPageShown = false;
    // The scrolled container and where the pages stand in it.
    QSize Container;
    QPoint FirstPage;
    QPoint SecondPage;
    // Whether the scroll box may scroll (its scroll bars shown where
    // needed) or shows no scroll bars at all.
    bool ScrollBars = false;
    // "100%", "1,013%": the factor in whole per cent.
    QString ZoomLabel;
};

// Lays the pages out for the zoom choice.
TPreviewLayout LayOutPreview(const TPreviewLayoutInput &input);

// The factor in whole per cent with thousands grouped, and "%".
QString ZoomLabelText(double factor);

// One click of the zoom tool: zooming in multiplies by 1.5 unless the factor
// already is 20 or more; zooming out divides by 1.5 unless it already is 0.1
// or less.
double ZoomToolStep(double factor, bool zoomIn);

// Where the scroll bars go after a zoom-tool click at `clickInPage` (a point
// on the first page box of size `oldBox`), so that the same spot of the page
// lies in the middle of the visible area once the page is `newBox` large and
// stands at `newPagePos` in the container. The caller's scroll bars clamp it.
QPoint ScrollForZoomClick(QPoint clickInPage, QSize oldBox, QSize newBox, QPoint newPagePos, QSize clientSize);

// The page navigation after a move.
struct TPreviewNavigation {
    // "Page 3 of 10" (texts given); page 0 of 0 without pages.
    QString PageLabel;
    bool NextEnabled = false;   // next (both buttons) and last
    bool PriorEnabled = false;  // previous (both buttons) and first
    bool GoToEnabled = false;   // more than one page
    // The pages the two boxes show; -1 for none.
    int FirstBoxPage = -1;
    int SecondBoxPage = -1;
};

TPreviewNavigation NavigationState(int currentPage, int pageCount, bool twoPage, const QString &pageText,
                                   const QString &ofText);
