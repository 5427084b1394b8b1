#pragma once
// Small builders the dialog forms share: named controls (core/BaseForm.h
// Named) of the kinds many forms lay out alike, and the texts their grids
// show for dates, ticks and failures.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>

#include <exception>
#include <initializer_list>

// ---- Named controls ---------------------------------------------------------

inline QPushButton *NamedButton(QWidget *parent, const char *name, int textId) {
    return Named(new QPushButton(parent), name, textId);
}

inline QLabel *NamedLabel(QWidget *parent, const char *name, int textId = 0) {
    return Named(new QLabel(parent), name, textId);
}

// A spin box for low to high.
inline QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int low, int high) {
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setRange(low, high);
    return spin;
}

// A spin box for 0 to maximum.
inline QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int maximum) {
    return NamedSpinBox(parent, name, 0, maximum);
}

// A date box "dd.MM.yyyy" with its calendar.
inline QDateEdit *NamedDateBox(QWidget *parent, const char *name) {
    auto *box = Named(new QDateEdit(parent), name);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return box;
}

// A combo box with one item per text id, in order.
inline QComboBox *NamedItemBox(QWidget *parent, const char *name, std::initializer_list<int> itemTexts) {
    auto *box = Named(new QComboBox(parent), name);
    int index = 0;
    for (int textId : itemTexts) {
        box->addItem(QString());
        SetItemTextId(box, index++, textId);
    }
    return box;
}

// ---- Texts ------------------------------------------------------------------

// The day of the moment as "dd.MM.yyyy"; empty for none.
inline QString DayText(const QDateTime &value) {
    return value.isValid() ? value.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The tick of a grid's yes column; empty for no.
inline QString CheckMark(bool on) {
    return on ? QStringLiteral("\u2714") : QString();
}

// The message of a failure, read as UTF-8.
inline QString FailureText(const std::exception &failure) {
    return QString::fromUtf8(failure.what());
}

// The message of a failure, read in the local 8-bit encoding.
inline QString LocalFailureText(const std::exception &failure) {
    return QString::fromLocal8Bit(failure.what());
}
