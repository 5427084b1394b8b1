#pragma once
// Small builders the dialog forms share: named controls (core/BaseForm.h
// Named) of the kinds many forms lay out alike, and the texts their grids
// show for dates, ticks and failures.
//
// Main thread only.

#include <QString>

#include <exception>
#include <initializer_list>

class QComboBox;
class QDateEdit;
class QDateTime;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

// ---- Named controls ---------------------------------------------------------

QPushButton *NamedButton(QWidget *parent, const char *name, int textId);

QLabel *NamedLabel(QWidget *parent, const char *name, int textId = 0);

// A spin box for low to high.
QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int low, int high);

// A spin box for 0 to maximum.
QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int maximum);

// A date box "dd.MM.yyyy" with its calendar.
QDateEdit *NamedDateBox(QWidget *parent, const char *name);

// A combo box with one item per text id, in order.
QComboBox *NamedItemBox(QWidget *parent, const char *name, std::initializer_list<int> itemTexts);

// ---- Texts ------------------------------------------------------------------

// The day of the moment as "dd.MM.yyyy"; empty for none.
QString DayText(const QDateTime &value);

// The tick of a grid's yes column; empty for no.
QString CheckMark(bool on);

// The message of a failure, read as UTF-8.
QString FailureText(const std::exception &failure);

// The message of a failure, read in the local 8-bit encoding.
QString LocalFailureText(const std::exception &failure);
