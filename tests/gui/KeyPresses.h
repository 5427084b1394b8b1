#pragma once
// A key pressed and released on a control, as the user does it.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

inline void PressKey(QWidget *target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
