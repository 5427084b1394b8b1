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
// The software update set the main window's restart flag: the main window
// closes the normal way (with its close question).
constexpr int CloseForRestart = 3;
// The interface settings were saved. Param1: 24. The decoder connection is
// restarted while no heat runs (prepared or idle).
constexpr int DecoderSettingsChanged = 4;
// A free-standing print preview was closed. Param1: the preview's number
// (0 when it has none).
constexpr int PreviewClosed = 5;
// A lap-list window was closed. Param1: its lap-list id.
constexpr int LapListClosed = 6;
// A command. Param1: the command code, param2: its argument.
constexpr int Command = 7;
// A package download moved on. Param1: the bytes so far.
constexpr int DownloadProgress = 8;
// The data dispatcher saw a car finish. Param1: the car number.
constexpr int CarFinished = 9;
// A ranking table reset the heat marks of a section. Param1: the section
// key, param2: the table (0 practice, 1 training, 2 qualifying).
constexpr int TableChanged = 10;
// The race window finished or confirmed a heat. Param1: the section key,
// param2: the race type less one (0 to 3).
constexpr int HeatConfirmed = 11;
// The transponder log window was closed.
constexpr int TransponderLogClosed = 12;
// 13 is not used.
// The race window's grid should be refreshed.
constexpr int RefreshRaceDisplay = 14;
// A participant was added for an unknown transponder (param2 0) or got a
// transponder (param2 1). Param1: a value of the poster.
constexpr int ParticipantChanged = 15;
// A decoder took its time of the race start; the main window stores it in
// the running heat.
constexpr int DecoderOffset = 16;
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
