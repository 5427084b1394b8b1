#pragma once
// The track-record editor: one track record (table record) edited, or a new
// one entered by hand: the section and the driver who hold it, the kind of
// heat, whether it is a day record, the kind of record (best lap, best
// laps, end time), the number of laps, the time and when it was set.
//
// A small modal window run by the organiser and track administration for
// one record and freed by it afterwards; no dialog id, nothing on the
// event bus:
//
//   TFlow_RecordEditor editor(Environment(), form);
//   if (editor.EditRecord(*record))          // true: changed and stored
//       ...fill the lists anew...
//
// Save (or Enter) stores the record in one transaction, when both a section
// and a driver are given (otherwise it does nothing); a store the database
// refuses shows its error and the editor stays open with the record as it
// was. Cancel asks first when something changed (text 15013, Yes ends);
// closing the window is refused while something changed.
//
// Times are shown as hh:mm:ss.zzz with whole hours (up to 99): 25 hours
// show as 25:00:00.000 and are stored again as they were.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class TQOR_Record;
class TQOR_RecordList;

// The kind of heat a record was set in, by its stored heat type (0
// training, 1 qualifying, 2 final, 3 practice): the text the editor offers
// for it and the records list shows, so that a record shows as it was
// chosen. 0 (no text) for a type that is none of these.
int RecordHeatTextId(uint8_t heatType);

class TGUI_RecordEditorDlg : public TGUI_BaseFormDlg {
public:
    // owner: the form the editor is centred on.
    TGUI_RecordEditorDlg(const TDialogEnvironment &env, QWidget *owner);

    // What the time editor takes: two digits each of hours, minutes (0-59)
    // and seconds (0-59), three of milliseconds.
    static const QString &TimeInputMask();

    QGroupBox *grpRecord;      // 15706
    QLabel *lSection;
    TButtonEdit *edtSection;   // read-only; its button opens the section chooser
    QAction *actChooseSection;
    QLabel *lPilot;
    TButtonEdit *edtPilot;     // read-only; its button opens the person chooser
    QAction *actChoosePilot;
    QLabel *lHeatType;
    QComboBox *cbHeatType;     // by stored heat type (RecordHeatTextId)
    QLabel *lDayRecord;
    QComboBox *cbDayRecord;    // 0 yes, 1 no
    QLabel *lRecordType;
    QComboBox *cbRecordType;   // 0 best lap, 1 best laps, 2 end time
    QLabel *lLaps;
    QSpinBox *sedtLaps;
    QLabel *lEndTime;          // its text follows the record type
    QLineEdit *medtEndTime;
    QLabel *lDate;
    QDateEdit *dedtDate;
    QLabel *lTime;
    QTimeEdit *tedtTime;
    QPushButton *btnSave;      // the default button, off until something changes
    QPushButton *btnCancel;
};

class TFlow_RecordEditor {
public:
    TFlow_RecordEditor(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_RecordEditor();
    TFlow_RecordEditor(const TFlow_RecordEditor &) = delete;
    TFlow_RecordEditor &operator=(const TFlow_RecordEditor &) = delete;

    // Shows the record and waits; true when it was changed and stored.
    bool EditRecord(TQOR_Record &record);
    // A new record of the track (event 0, the defaults of a new record) shown
    // and waited for; true when it was stored, and then it is in the active
    // view of the list (SavedRecord).
    bool NewRecord(uint32_t trackKey, TQOR_RecordList &records);
    // The record NewRecord stored (the list holds it); none before.
    TQOR_Record *SavedRecord() const { return m_saved; }

    // ---- What the form's controls run
    void Save();
    void Cancel();
    void ChooseSection();
    void ChoosePilot();

    TGUI_RecordEditorDlg *Form() const { return m_form.get(); }
    bool IsModified() const { return m_modified; }
    // The section the record gets on Save.
    uint32_t ChosenSectionKey() const { return m_sectionKey; }

    // Milliseconds as hh:mm:ss.zzz with whole hours: 90000000 gives
    // "25:00:00.000".
    static QString TimeText(uint32_t milliseconds);
    // The time text in milliseconds: the text is cut at the first ":"
    // (hours), the next ":" (minutes) and the next "." (seconds); the rest
    // is the milliseconds. A part that is empty or no number counts 0.
    static uint32_t ParseTime(const QString &text);

private:
    void Load();
    // The laps and the time label for the record type shown.
    void RecordTypeChanged();
    void Changed();
    // Shows the form and waits until Save or Cancel ended it.
    bool Run();

    TDialogEnvironment m_env;
    TOwnedForm<TGUI_RecordEditorDlg> m_form;
    // The record shown: the caller's, or the new one.
    TQOR_Record *m_record = nullptr;
    std::unique_ptr<TQOR_Record> m_newRecord;
    TQOR_RecordList *m_list = nullptr;
    TQOR_Record *m_saved = nullptr;
    uint32_t m_sectionKey = 0;
    // What the time, date and time-of-day editors showed after the load:
    // left as they were, the stored values stay exactly.
    QString m_loadedTimeText;
    uint32_t m_loadedTime = 0;
    QDate m_loadedDate;
    QTime m_loadedTimeOfDay;
    bool m_tracking = false;
    bool m_modified = false;
    bool m_stored = false;
};
