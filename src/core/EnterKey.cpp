/*
 * Turns a plain Enter or Return press on one widget into a call of a given action: a filter
 * object, owned by the widget, watches its events and keeps that key press from it.
 */
#include "core/EnterKey.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <utility>

namespace {

class TEnterKeyFilter final : public QObject {
public:
    TEnterKeyFilter(QObject *parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Keypad Enter carries KeypadModifier, so that bit is masked out; Ctrl+Enter keeps its
            // modifier and goes on to the widget.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_action();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

void RunOnEnterKey(QWidget *widget, std::function<void()> action)
{
    if (widget)
        widget->installEventFilter(new TEnterKeyFilter(widget, std::move(action)));
}
