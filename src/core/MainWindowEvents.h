#pragma once
// Messages to the main window.
//
// Dialogs and worker threads tell the main window of things it must handle in
// its own time (a dialog was closed and its controller may be freed, ...) by
// posting an event to it. Each message has a number counted from
// QEvent::User; the numbers are fixed because the main window's dispatch
// table is keyed by them. A message carries two numbers whose meaning depends
// on the message.
//
// Posting is safe from any thread; the main window handles the event on the
// main thread. An event posted to a receiver that is destroyed before the
// event loop delivers it is dropped.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdint>

namespace MainWindowMessage {
// A dialog's form was closed by the user. Param1: the dialog id of its
// controller, which the main window hands to the application object to free
// that controller.
constexpr int DialogClosed = 2;
} // namespace MainWindowMessage

class TMainWindowEvent : public QEvent {
public:
    // The event type of a message number.
    static QEvent::Type TypeOf(int message) { return QEvent::Type(QEvent::User + message); }

    TMainWindowEvent(int message, int64_t param1 = 0, int64_t param2 = 0)
        : QEvent(TypeOf(message)), m_message(message), m_param1(param1), m_param2(param2) {}

    int Message() const { return m_message; }
    int64_t Param1() const { return m_param1; }
    int64_t Param2() const { return m_param2; }

    // True when the event is one of these messages.
    static bool Is(const QEvent *event, int message) {
        return event && event->type() == TypeOf(message) && dynamic_cast<const TMainWindowEvent *>(event);
    }

private:
    int m_message;
    int64_t m_param1;
    int64_t m_param2;
};

// Posts the message to the receiver (the main window); nothing without one.
inline void PostMainWindowMessage(QObject *receiver, int message, int64_t param1 = 0, int64_t param2 = 0) {
    if (receiver)
        QCoreApplication::postEvent(receiver, new TMainWindowEvent(message, param1, param2));
}
