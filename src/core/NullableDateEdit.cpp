/*
 * An empty editor is a QDateEdit standing at its minimum date, so emptiness needs no flag of its
 * own and every setter turns a date at or before that day into it. Key presses, steps and the
 * opening calendar are caught before the base class acts, because they would otherwise start from
 * 1899 instead of today.
 */
#include "core/NullableDateEdit.h"

#include "common/Routines.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>

TNullableDateEdit::TNullableDateEdit(QWidget *parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    setCalendarPopup(true);
    // QDateEdit shows its special text only while the date equals the minimum, so the minimum has
    // to be the empty date itself.
    setMinimumDate(EmptyDate());
    // Shown while the date is the minimum: the empty editor. A blank, as an
    // empty special text would mean "no special text".
    setSpecialValueText(QStringLiteral(" "));
    setDate(EmptyDate());
    // The calendar exists only once the popup has been switched on above; before that
    // calendarWidget() gives null.
    calendarWidget()->installEventFilter(this);
}

// 1 January 1900, for example, gives 2.0.
double TNullableDateEdit::DayNumber() const {
    return IsEmpty() ? 0.0 : double(EmptyDate().daysTo(date()));
}

void TNullableDateEdit::SetDayNumber(double dayNumber) {
    // Tested before the cast below, as converting NaN, infinity or a huge double to an integer is
    // undefined.
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 3.0e6) {
        Clear();
        return;
    }
    // Rounds down, not towards zero: 2.75 gives 1 January 1900, and -0.5 gives 29 December 1899,
    // which empties the editor.
    const QDate day = EmptyDate().addDays(qint64(std::floor(dayNumber)));
    setDate(day.isValid() && day > EmptyDate() ? day : EmptyDate());
}

QDateTime TNullableDateEdit::Value() const {
    return IsEmpty() ? DayNumberToDateTime(0.0) : QDateTime(date(), QTime(0, 0));
}

void TNullableDateEdit::SetValue(const QDateTime &value) {
    if (!value.isValid() && !value.date().isValid()) {
        Clear();
        return;
    }
    const QDate day = value.date();
    setDate(day.isValid() && day > EmptyDate() ? day : EmptyDate());
}

void TNullableDateEdit::StartAtToday() {
    // Leaving the empty state comes first, so that the text has a day section to select.
    setDate(QDate::currentDate());
    setCurrentSectionIndex(0);
    setSelectedSection(sectionAt(0));
}

void TNullableDateEdit::stepBy(int steps) {
    if (IsEmpty()) {
        // The step count is dropped: a step of 10 in an empty editor lands on today, not ten days
        // later.
        StartAtToday();
        return;
    }
    QDateEdit::stepBy(steps);
}

void TNullableDateEdit::keyPressEvent(QKeyEvent *event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool wholeSelected = lineEdit()->selectedText() == lineEdit()->text() && !lineEdit()->text().isEmpty();
    if (plain && (event->key() == Qt::Key_Delete || (event->key() == Qt::Key_Backspace && wholeSelected))) {
        Clear();
        event->accept();
        return;
    }
    // No return here: the base class then types the digit over the selected day of today's date.
    if (IsEmpty() && plain && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        StartAtToday();
    QDateEdit::keyPressEvent(event);
}

bool TNullableDateEdit::eventFilter(QObject *watched, QEvent *event) {
    // The calendar of an empty editor would open in December 1899.
    if (event->type() == QEvent::Show && IsEmpty()) {
        if (auto *calendar = qobject_cast<QCalendarWidget *>(watched)) {
            const QDate today = QDate::currentDate();
            // Turns the page without selecting a day, so merely opening the calendar leaves the
            // editor empty.
            calendar->setCurrentPage(today.year(), today.month());
        }
    }
    return QDateEdit::eventFilter(watched, event);
}
