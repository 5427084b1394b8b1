#pragma once
// The program's QApplication: it lets the main window see every key-up
// event before it is delivered, and swallows every exception that reaches
// the event loop, without a message, so that an error in one handler does
// not end the program.

#include <QApplication>

#include <functional>

class TApp_Application : public QApplication {
public:
    using TMessageHook = std::function<void(QObject *receiver, QEvent *event)>;

    TApp_Application(int &argc, char **argv) : QApplication(argc, argv) {}

    // Sees every key-up event once, before its delivery; empty: nobody.
    void SetMessageHook(TMessageHook hook) { m_hook = std::move(hook); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    TMessageHook m_hook;
};
