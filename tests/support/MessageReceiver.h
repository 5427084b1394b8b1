#pragma once
// Stands in for the main window in tests: collects the messages that forms
// and controllers post to it, as (message number, first parameter).
// TMessageReceiver is a plain QObject; TMessageReceiverOf<QWidget> serves
// where the receiver must be a widget.

#include "core/MainWindowEvents.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPair>

#include <cstdint>

template <class Base>
class TMessageReceiverOf : public Base {
public:
    QList<QPair<int, int64_t>> Messages;

    bool event(QEvent *event) override {
        if (const auto *message = dynamic_cast<TMainWindowEvent *>(event)) {
            Messages.append({message->Message(), message->Param1()});
            return true;
        }
        return Base::event(event);
    }
};

using TMessageReceiver = TMessageReceiverOf<QObject>;
