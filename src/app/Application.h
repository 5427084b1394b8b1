#pragma once
// The program's QApplication: it gives every window the program's icon, lets
// the main window see every key-up event before it is delivered, and
// swallows every exception that reaches the event loop, without a message,
// so that an error in one handler does not end the program.

#include <QApplication>

#include <functional>

class TApp_Application : public QApplication {
public:
    using TMessageHook = std::function<void(QObject *receiver, QEvent *event)>;

    TApp_Application(int &argc, char **argv) : QApplication(argc, argv) { UseProgramIcon(); }

    // Makes the program's icon (ProgramIcon) the icon of every window that
    // has none of its own, in place of the toolkit's default.
    static void UseProgramIcon();

    // Sees every key-up event once, before its delivery; empty: nobody.
    void SetMessageHook(TMessageHook hook) { m_hook = std::move(hook); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    TMessageHook m_hook;
};
