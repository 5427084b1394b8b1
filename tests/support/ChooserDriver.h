#pragma once
// Drives the grid column chooser (core/GridFieldDlg.h) as the user would:
// `run` opens it and waits, while `answer` acts on the open chooser. A
// chooser still open after HangGuardMs is cancelled, so that a failing test
// cannot hang.

#include "core/GridFieldDlg.h"

#include "HangGuard.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

inline bool RunChooser(const std::function<bool()> &run, const std::function<void(TGUI_GridFieldDlg &)> &answer) {
    QTimer::singleShot(0, [answer] {
        auto *chooser = qobject_cast<TGUI_GridFieldDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr) << "no chooser open";
        answer(*chooser);
    });
    // Only while this chooser runs: a later test's chooser is none of its
    // business.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *chooser = qobject_cast<TGUI_GridFieldDlg *>(QApplication::activeModalWidget()))
            chooser->reject();
    });
    watchdog.start(HangGuardMs);
    return run();
}
