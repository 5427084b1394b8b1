#pragma once
// Drives the grid column chooser (core/GridFieldDlg.h) as the user would:
// `run` opens it and waits, while `answer` acts on the open chooser. A
// chooser left open is cancelled after a while, so that a failing test
// cannot hang.

#include "core/GridFieldDlg.h"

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
    QTimer::singleShot(5000, [] {
        if (auto *chooser = qobject_cast<TGUI_GridFieldDlg *>(QApplication::activeModalWidget()))
            chooser->reject();
    });
    return run();
}
