#pragma once
// Drives a modal dialog as the user would: `run` opens it and waits, while
// `act` acts on its form once it waits and must end it. A form still open
// afterwards (unless keepOpen), or one that never waited, is a failure; a
// dialog still open after HangGuardMs is rejected, so that a failing test
// cannot hang.

#include "HangGuard.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

template <class Form>
bool Drive(const std::function<bool()> &run, const std::function<void(Form &)> &act, bool keepOpen = false) {
    bool acted = false;
    QTimer::singleShot(0, [&] {
        auto *form = dynamic_cast<Form *>(QApplication::activeModalWidget());
        if (!form) {
            ADD_FAILURE() << "no dialog open";
            return;
        }
        act(*form);
        acted = true;
        if (form->isVisible()) {
            if (!keepOpen)
                ADD_FAILURE() << "the dialog is still open";
            form->reject();
        }
    });
    // Only while this dialog runs: a later test's dialog is none of its
    // business.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    watchdog.start(HangGuardMs);
    const bool result = run();
    EXPECT_TRUE(acted) << "the dialog never waited";
    return result;
}
