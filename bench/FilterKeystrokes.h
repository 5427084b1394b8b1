#pragma once
// The keystroke figure of a dialog's filter box: each iteration takes the
// last character of the filter text away or puts it back, and the event
// loop runs what follows (the grid filtered, sorted and drawn).

#include <QCoreApplication>
#include <QLineEdit>
#include <QString>

#include <benchmark/benchmark.h>

// `full` without its last character is typed first, unmeasured.
inline void TypeFilterKeystrokes(benchmark::State &state, QLineEdit *box, const QString &full)
{
    const QString shorter = full.chopped(1);
    box->setText(shorter);
    QCoreApplication::processEvents();
    bool put = true;
    for (auto _ : state) {
        box->setText(put ? full : shorter);
        QCoreApplication::processEvents();
        put = !put;
    }
}
