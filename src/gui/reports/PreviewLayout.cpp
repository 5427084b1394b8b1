/*
 * Computes preview geometry, label text and page navigation as pure functions: each result depends
 * on the arguments and constant tables alone, so no call order is needed. LayOutPreview first
 * turns the zoom choice into a factor, then the factor into page boxes, and from those derives the
 * container, page positions and scroll bar flag. A caller feeds the resulting factor back as
 * StoredFactor, and ZoomToolStep works on that same factor.
 */
#include "gui/reports/PreviewLayout.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace PreviewZoom {

namespace {
const char *const ItemTexts[ItemCount] = {"Fit To Page", "Fit To Width", "Custom", "25%", "50%", "75%",
                                          "100%",        "125%",         "150%",   "200%", "300%", "400%"};
// Runs parallel to ItemTexts from FirstFixed on: item 6 reads entry 3, 1.0, and shows "100%". A
// new item needs an entry in both tables at the same place; a missing factor would silently be
// 0.0.
const double FixedFactors[ItemCount - FirstFixed] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
} // namespace

QString ItemText(int item) {
    return item >= 0 && item < ItemCount ? QString::fromLatin1(ItemTexts[item]) : QString();
}

double FixedFactor(int item) {
    return item >= FirstFixed && item < ItemCount ? FixedFactors[item - FirstFixed] : 1.0;
}

} // namespace PreviewZoom

namespace {

// A fit factor for a window smaller than the gap around the page would be
// zero or negative: the page is then drawn tiny instead.
constexpr double SmallestFitFactor = 0.01;

// Device pixels over device dpi give inches, which screen dpi and factor turn into screen pixels:
// 2480 pixels at 300 dpi, drawn at 96 dpi and factor 0.5, become 396.8, rounded to 397.
int Scaled(double screenDpi, double factor, int devicePixels, double deviceDpi) {
    return int(std::lround(screenDpi * factor * devicePixels / deviceDpi));
}

} // namespace

QString ZoomLabelText(double factor) {
    const double percent = factor * 100.0;
    // Rounding infinity or NaN to an integer has no defined result, so such factors end here.
    if (!std::isfinite(percent))
        return QStringLiteral("%");
    const long long whole = std::llround(std::fabs(percent));
    QString digits = QString::number(whole);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    // The test on the rounded value keeps -0.4 from showing as "-0%".
    if (percent < 0 && whole != 0)
        digits.prepend(u'-');
    return digits + u'%';
}

TPreviewLayout LayOutPreview(const TPreviewLayoutInput &input) {
    using PreviewZoom::FitPage, PreviewZoom::FitWidth, PreviewZoom::Gap;
    TPreviewLayout out;
    out.ZoomItem = input.ZoomItem < 0 ? FitPage : input.ZoomItem;
    out.Factor = input.StoredFactor;
    // Guards the divisions below; the caller gets Valid false and the stored factor unchanged.
    if (input.PageSize.isEmpty() || input.DeviceDpiX <= 0 || input.DeviceDpiY <= 0 || input.ScreenDpiX <= 0 ||
        input.ScreenDpiY <= 0)
        return out;
    out.Valid = true;

    const QSize client = input.ClientSize;
    out.FitPagePressed = out.ZoomItem == FitPage;
    out.FitWidthPressed = out.ZoomItem == FitWidth;
    switch (out.ZoomItem) {
    case FitPage:
        // Available inches over paper inches: a client height of 820 leaves 800 pixels, 8.33
        // inches at 96 dpi, so an 11 inch page gets about 0.76. The page plus its gap then fills
        // the height exactly and needs no vertical scrolling.
        out.Factor = (client.height() - Gap) / input.ScreenDpiY / (input.PageSize.height() / input.DeviceDpiY);
        out.Factor = std::max(out.Factor, SmallestFitFactor);
        break;
    case FitWidth:
        out.Factor = (client.width() - Gap) / input.ScreenDpiX / (input.PageSize.width() / input.DeviceDpiX);
        out.Factor = std::max(out.Factor, SmallestFitFactor);
        break;
    case PreviewZoom::Custom:
        out.Factor = input.StoredFactor;
        break;
    default:
        out.Factor = PreviewZoom::FixedFactor(out.ZoomItem);
        break;
    }
    // Every choice but fit page shows one page.
    out.TwoPage = input.TwoPage && out.ZoomItem == FitPage;

    const int pageWidth = Scaled(input.ScreenDpiX, out.Factor, input.PageSize.width(), input.DeviceDpiX);
    const int pageHeight = Scaled(input.ScreenDpiY, out.Factor, input.PageSize.height(), input.DeviceDpiY);
    out.PageBox = QSize(pageWidth, pageHeight);
    out.SecondPageShown = out.TwoPage;

    // What the pages need with the gaps around them.
    const int pagesWidth = out.TwoPage ? 2 * pageWidth + Gap : pageWidth;
    const int neededWidth = pagesWidth + Gap;
    const int neededHeight = pageHeight + Gap;
    out.Container = QSize(std::max(neededWidth, client.width() - 1), std::max(neededHeight, client.height() - 1));

    // Spare room centres the pages, otherwise half the gap stays on each side. Across, a 600 pixel
    // page in a 1000 pixel client has a 999 pixel container and starts at 199.
    const int top = neededHeight < out.Container.height() ? (out.Container.height() - pageHeight) / 2 : Gap / 2;
    const int left = neededWidth < out.Container.width() ? (out.Container.width() - pagesWidth) / 2 : Gap / 2;
    out.FirstPage = QPoint(left, top);
    out.SecondPage = QPoint(left + pageWidth + Gap, top);

    // The second page of a two-page view counts too: it must be reachable.
    out.ScrollBars = client.width() < neededWidth || client.height() < neededHeight;
    out.ZoomLabel = ZoomLabelText(out.Factor);
    return out;
}

// The limit is tested before the step, so one click may pass it: 19 grows to 28.5, and only the
// next click is refused.
double ZoomToolStep(double factor, bool zoomIn) {
    if (zoomIn)
        return factor >= PreviewZoom::MaxFactor ? factor : factor * PreviewZoom::ZoomStep;
    return factor <= PreviewZoom::MinFactor ? factor : factor / PreviewZoom::ZoomStep;
}

QPoint ScrollForZoomClick(QPoint clickInPage, QSize oldBox, QSize newBox, QPoint newPagePos, QSize clientSize) {
    const double sx = oldBox.width() > 0 ? double(newBox.width()) / oldBox.width() : 1.0;
    const double sy = oldBox.height() > 0 ? double(newBox.height()) / oldBox.height() : 1.0;
    // A click at 300 in a box growing from 400 to 600 moves to 450; with the page at 10 and a 400
    // pixel client, the scroll position is 260.
    const int x = newPagePos.x() + int(std::lround(clickInPage.x() * sx)) - clientSize.width() / 2;
    const int y = newPagePos.y() + int(std::lround(clickInPage.y() * sy)) - clientSize.height() / 2;
    return QPoint(std::max(x, 0), std::max(y, 0));
}

TPreviewNavigation NavigationState(int currentPage, int pageCount, bool twoPage, const QString &pageText,
                                   const QString &ofText) {
    TPreviewNavigation nav;
    const int count = std::max(pageCount, 0);
    // Pages count from zero; -1 without pages makes the label show 0 of 0 and turns every button
    // off.
    const int current = count > 0 ? std::clamp(currentPage, 0, count - 1) : -1;
    nav.PageLabel = QStringList{pageText, QString::number(current + 1), ofText, QString::number(count)}.join(u' ');
    nav.NextEnabled = current + 1 < count;
    nav.PriorEnabled = current > 0;
    nav.GoToEnabled = count > 1;
    nav.FirstBoxPage = current;
    nav.SecondBoxPage = twoPage && current >= 0 && current + 1 < count ? current + 1 : -1;
    return nav;
}
