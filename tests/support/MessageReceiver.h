#pragma once
// Stands in for the main window in tests: collects the messages that forms
// and controllers post to it, as (message number, first parameter).

#include "core/MainWindowEvents.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPair>

#include <cstdint>

class TMessageReceiver : public QObject {
public:
    QList<QPair<int, int64_t>> Messages;

    bool event(QEvent *event) override {
        if (const auto *message = dynamic_cast<TMainWindowEvent *>(event)) {
            Messages.append({message->Message(), message->Param1()});
            return true;
        }
        return QObject::event(event);
    }
};
