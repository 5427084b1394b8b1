#include "core/ScreenPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace {

int64_t ScreenOverlapOf(const QRect &a, const QRect &b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : int64_t(both.width()) * both.height();
}

// The square of the gap between two rectangles; 0 when they touch or overlap.
int64_t ScreenGapOf(const QRect &a, const QRect &b) {
    const int64_t dx = std::max<int64_t>({0, int64_t(b.left()) - a.right(), int64_t(a.left()) - b.right()});
    const int64_t dy = std::max<int64_t>({0, int64_t(b.top()) - a.bottom(), int64_t(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

// Fits the window onto the screen, whole with its frame where it has one.
void FitWindowOntoScreen(QWidget *window) {
    // A maximised, full-screen or minimised window is placed by the system;
    // its normal place was fitted before it took that state.
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    if (!window->isWindow()) {
        const QWidget *parent = window->parentWidget();
        if (!parent || parent->rect().isEmpty())
            return;
        const QRect placed = window->geometry();
        const QRect fitted = FitOntoScreens(placed, {parent->rect()});
        if (fitted != placed)
            window->setGeometry(fitted);
        return;
    }
    // A window's position is that of its frame; its size is that of its
    // inside. The frame is what has to fit.
    const QRect frame = window->frameGeometry();
    const QRect fitted = FitOntoScreens(frame, AvailableScreenAreas());
    if (fitted == frame)
        return;
    const QSize border = frame.size() - window->size();
    if (fitted.size() != frame.size())
        window->resize(fitted.size() - border);
    window->move(fitted.topLeft());
}

// A window's frame is known once the window exists on the screen: a window
// placed before that is fitted again when it is first shown (before it
// appears), then the watcher goes.
class TScreenShowFitter : public QObject {
public:
    explicit TScreenShowFitter(QWidget *window) : QObject(window) {
        setObjectName(Name());
        window->installEventFilter(this);
    }
    static QString Name() { return QStringLiteral("qor_screenShowFitter"); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            auto *window = static_cast<QWidget *>(watched);
            window->removeEventFilter(this);
            FitWindowOntoScreen(window);
            deleteLater();
        }
        return false;
    }
};

} // namespace

QRect FitOntoScreens(const QRect &window, const QList<QRect> &areas) {
    const QRect *best = nullptr;
    int64_t bestOverlap = 0;
    int64_t bestGap = 0;
    for (const QRect &area : areas) {
        if (area.isEmpty())
            continue;
        const int64_t overlap = ScreenOverlapOf(window, area);
        const int64_t gap = ScreenGapOf(window, area);
        if (!best || overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && gap < bestGap)) {
            best = &area;
            bestOverlap = overlap;
            bestGap = gap;
        }
    }
    if (!best)
        return window;
    const QRect &area = *best;
    const int width = std::clamp(window.width(), 0, area.width());
    const int height = std::clamp(window.height(), 0, area.height());
    const int left = std::clamp(window.left(), area.left(), area.left() + area.width() - width);
    const int top = std::clamp(window.top(), area.top(), area.top() + area.height() - height);
    return QRect(left, top, width, height);
}

QList<QRect> AvailableScreenAreas() {
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas.append(screen->availableGeometry());
    }
    return areas;
}

void MoveOntoScreen(QWidget *window) {
    if (!window)
        return;
    FitWindowOntoScreen(window);
    if (window->isWindow() && !window->testAttribute(Qt::WA_WState_Created) &&
        !window->findChild<QObject *>(TScreenShowFitter::Name(), Qt::FindDirectChildrenOnly))
        new TScreenShowFitter(window);
}
