/*
 * Builds the named controls that several forms share and formats small texts for them. The
 * builders pass a new control through Named and then set what is special to its kind; the parent
 * given to the control owns it.
 */
#include "gui/FormControls.h"

#include "core/BaseForm.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

// ---- Named controls ---------------------------------------------------------

QPushButton *NamedButton(QWidget *parent, const char *name, int textId) {
    return Named(new QPushButton(parent), name, textId);
}

QLabel *NamedLabel(QWidget *parent, const char *name, int textId) {
    return Named(new QLabel(parent), name, textId);
}

QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int low, int high) {
    auto *spin = Named(new QSpinBox(parent), name);
    spin->setRange(low, high);
    return spin;
}

// Forwards to the overload with both limits: a maximum of 9 gives the range 0 to 9.
QSpinBox *NamedSpinBox(QWidget *parent, const char *name, int maximum) {
    return NamedSpinBox(parent, name, 0, maximum);
}

QDateEdit *NamedDateBox(QWidget *parent, const char *name) {
    auto *box = Named(new QDateEdit(parent), name);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return box;
}

QComboBox *NamedItemBox(QWidget *parent, const char *name, std::initializer_list<int> itemTexts) {
    auto *box = Named(new QComboBox(parent), name);
    int index = 0;
    // The item is added empty first, because SetItemTextId addresses it by index. The new box has
    // no items, so three ids go to the indexes 0, 1 and 2.
    for (int textId : itemTexts) {
        box->addItem(QString());
        SetItemTextId(box, index++, textId);
    }
    return box;
}

// ---- Texts ------------------------------------------------------------------

QString DayText(const QDateTime &value) {
    // An invalid moment, such as a default QDateTime, gives the empty text.
    return value.isValid() ? value.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString CheckMark(bool on) {
    return on ? QStringLiteral("\u2714") : QString();
}

QString FailureText(const std::exception &failure) {
    return QString::fromUtf8(failure.what());
}

// Differs from FailureText in the decoding alone; the choice must match the encoding the
// exception's text was written in.
QString LocalFailureText(const std::exception &failure) {
    return QString::fromLocal8Bit(failure.what());
}
