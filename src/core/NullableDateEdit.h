#pragma once
// A date editor that may be empty: the birthday of a person, the dates of an
// event. The empty editor is the date of day number 0 (30 December 1899),
// which is how the database stores "no date"; it shows no text.
//
// The user empties it with Delete (or Backspace while the whole text is
// selected); typing a digit or stepping with the arrow keys in an empty
// editor starts from today; the calendar of an empty editor opens on today's
// month. The editor is a QDateEdit, so the dialogs hook and bind it like any
// date editor (its dateChanged also reports emptying it).
//
// Dates are shown in the fixed form "dd.MM.yyyy" unless the form sets
// another display format; nothing goes through the process locale.

#include <QDate>
#include <QDateEdit>
#include <QDateTime>

class TNullableDateEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TNullableDateEdit(QWidget *parent = nullptr);

    // The date that stands for "empty": day number 0.
    static QDate EmptyDate() { return QDate(1899, 12, 30); }

    bool IsEmpty() const { return date() <= EmptyDate(); }
    void Clear() { setDate(EmptyDate()); }

    // The date as the day number of its day (a whole number); 0 when empty.
    double DayNumber() const;
    // Shows the day of the day number, its time of day dropped; 0, a day
    // number on 30 December 1899 and one that is no date empty the editor.
    void SetDayNumber(double dayNumber);

    // The date at midnight, local time; day number 0 when empty.
    QDateTime Value() const;
    // Shows the date of the value; a value without a date or one on 30
    // December 1899 (or before) empties the editor.
    void SetValue(const QDateTime &value);

    void stepBy(int steps) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Leaves the empty state at today, the first section selected.
    void StartAtToday();
};
