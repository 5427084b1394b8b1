#pragma once
// The program's QApplication: it gives every window the program's icon, lets
// the main window see every key-up event before it is delivered, and ends
// every exception that reaches the event loop there, so that an error in one
// handler does not end the program. Such an exception is never passed over
// in silence: its cause goes to the error report (the main window writes it
// to the System log and tells the user), or to the standard error output
// while none is installed.

#include <QApplication>
#include <QEvent>
#include <QString>

#include <functional>

class TApp_Application : public QApplication {
public:
    using TMessageHook = std::function<void(QObject *receiver, QEvent *event)>;
    // Told of an exception that reached the event loop: its cause (the
    // exception's text) and where it came from (the event and the class of
    // its receiver).
    using TErrorReport = std::function<void(const QString &cause, const QString &where)>;

    TApp_Application(int &argc, char **argv) : QApplication(argc, argv) { UseProgramIcon(); }

    // Makes the program's icon (ProgramIcon) the icon of every window that
    // has none of its own, in place of the toolkit's default.
    static void UseProgramIcon();

    // Sees every key-up event once, before its delivery; empty: nobody.
    void SetMessageHook(TMessageHook hook) { m_hook = std::move(hook); }

    // Where exceptions that reach the event loop are reported; empty: the
    // standard error output. One for the process (main thread).
    static void SetErrorReport(TErrorReport report);

    // Delivers the event by `deliver` (QApplication::notify in the
    // program). An exception it throws ends here: it is reported (see
    // SetErrorReport), and the event counts as not handled (false).
    template <class Deliver>
    static bool DeliverGuarded(QObject *receiver, QEvent *event, Deliver &&deliver) {
        // Taken before the delivery: a handler may free its receiver and
        // then throw.
        const TDelivery delivery{event ? event->type() : QEvent::None,
                                 receiver ? receiver->metaObject()->className() : nullptr};
        try {
            return deliver();
        } catch (...) {
            ReportCurrentException(delivery);
            return false;
        }
    }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct TDelivery {
        QEvent::Type type;
        const char *receiverClass;
    };
    // Reports the exception being handled; never throws.
    static void ReportCurrentException(const TDelivery &delivery) noexcept;

    TMessageHook m_hook;
};
