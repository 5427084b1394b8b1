/*
 * Edits one record in a modal form, either an existing one or a new one that joins a list once it
 * is stored. Run loads the record into the controls and blocks in the form's event loop; the
 * change handlers mark the form modified and enable Save. The entered values reach a record only
 * in Save, which stores them in a transaction and closes the form on success. Load remembers the
 * time, date and time of day as the controls show them, so that Save can tell an untouched value
 * from an edited one.
 */
#include "gui/admin/RecordEditor.h"

#include "core/MessageBox.h"
#include "gui/FormControls.h"
#include "gui/admin/AdminDialog.h"
#include "gui/admin/Choosers.h"
#include "model/MasterData.h"
#include "model/Record.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The time text label of each record type (best lap, best laps, end time).
constexpr int RecordTypeTexts[] = {TextId(12340), TextId(12427), TextId(12385)};

constexpr int MsPerHour = 3600000;

// A part of a time text as a number; empty, "-" or no number counts 0.
uint32_t TimePart(const QString &part) {
    // A part may be empty or hold blanks when the input mask is not filled in; toUInt then fails
    // and the part counts as 0.
    bool ok = false;
    const uint32_t value = part.trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// The heat type box is filled with the texts for 0 to 3 in this order, so its item index is the
// stored heat type; Load and Save rely on that. Other types give 0.
int RecordHeatTextId(uint8_t heatType) {
    // The names of the race phases, as the program calls them elsewhere.
    switch (heatType) {
    case 0: return TextId(17);   // training
    case 1: return TextId(18);   // qualifying
    case 2: return TextId(19);   // final
    case 3: return TextId(178);  // practice
    default: return 0;
    }
}

// ---- TGUI_RecordEditorDlg ---------------------------------------------------

const QString &TGUI_RecordEditorDlg::TimeInputMask() {
    static const QString mask = QStringLiteral("99:99:99.999");
    return mask;
}

TGUI_RecordEditorDlg::TGUI_RecordEditorDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_RecordEditorDlg"));
    grpRecord = Named(new QGroupBox(this), "grpRecord", TextId(15706));
    auto *grid = new QGridLayout(grpRecord);
    int row = 0;
    // Creates the label for an editor and puts both into the next grid row, so the order of the
    // calls is the order on the form. The label member is set through the reference.
    const auto add = [&](QLabel *&label, const char *labelName, int textId, QWidget *editor) {
        label = Named(new QLabel(grpRecord), labelName, textId);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
    };
    const QIcon ellipsis = style()->standardIcon(QStyle::SP_FileDialogContentsView);

    edtSection = Named(new TButtonEdit(grpRecord), "edtSection");
    // Read-only, so the text changes only in Load and through the chooser, where m_sectionKey is
    // set along with it.
    edtSection->setReadOnly(true);
    actChooseSection = edtSection->AddButton(ellipsis);
    add(lSection, "lSection", TextId(12320), edtSection);
    edtPilot = Named(new TButtonEdit(grpRecord), "edtPilot");
    edtPilot->setReadOnly(true);
    actChoosePilot = edtPilot->AddButton(ellipsis);
    add(lPilot, "lPilot", TextId(12302), edtPilot);
    cbHeatType = NamedItemBox(grpRecord, "cbHeatType",
                              {RecordHeatTextId(0), RecordHeatTextId(1), RecordHeatTextId(2), RecordHeatTextId(3)});
    add(lHeatType, "lHeatType", TextId(15701), cbHeatType);
    // Item 0 stands for a day record and item 1 for none; Load and Save translate the index by
    // this order.
    cbDayRecord = NamedItemBox(grpRecord, "cbDayRecord", {TextId(104), TextId(105)});
    add(lDayRecord, "lDayRecord", TextId(15702), cbDayRecord);
    // The item index is the stored record type and also the index into RecordTypeTexts, so the
    // three orders must stay the same.
    cbRecordType = NamedItemBox(grpRecord, "cbRecordType", {TextId(12340), TextId(12427), TextId(12385)});
    add(lRecordType, "lRecordType", TextId(15703), cbRecordType);
    sedtLaps = Named(new QSpinBox(grpRecord), "sedtLaps");
    // The upper end fits the 16-bit lap count that Save casts to. The box clamps what it is given:
    // a stored count of 0 shows as 1.
    sedtLaps->setRange(1, 10000);
    sedtLaps->setValue(1);
    add(lLaps, "lLaps", TextId(12337), sedtLaps);
    medtEndTime = Named(new QLineEdit(grpRecord), "medtEndTime");
    // Two digits for the hours limit what can be typed to 99 hours; a longer stored time does not
    // fit and is kept by the text comparison in Save.
    medtEndTime->setInputMask(TimeInputMask());
    // The mask takes digits; minutes and seconds go no further than 59.
    medtEndTime->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9 ]{2}:[0-5 ][0-9 ]:[0-5 ][0-9 ]\\.[0-9 ]{3}")), medtEndTime));
    add(lEndTime, "lEndTime", TextId(12385), medtEndTime);
    dedtDate = Named(new QDateEdit(grpRecord), "dedtDate");
    dedtDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dedtDate->setCalendarPopup(true);
    add(lDate, "lDate", TextId(15704), dedtDate);
    tedtTime = Named(new QTimeEdit(grpRecord), "tedtTime");
    tedtTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    add(lTime, "lTime", TextId(15705), tedtTime);
    grid->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    // Enabled by the first change after loading; Save also checks this state before it does
    // anything.
    btnSave->setEnabled(false);
    btnSave->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    // Enter stays with the default button Save even while Cancel has the focus.
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addWidget(grpRecord);
    column->addLayout(buttons);

    resize(420, 330);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetHelpIndex(32);
    FormCreate();
}

// ---- TFlow_RecordEditor -----------------------------------------------------

TFlow_RecordEditor::TFlow_RecordEditor(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_RecordEditorDlg(env, owner)) {
    TGUI_RecordEditorDlg *form = m_form.get();
    form->SetCaptionKey(TextId(15700), 32);
    QObject::connect(form->btnSave, &QPushButton::clicked, form, [this] { Save(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    QObject::connect(form->actChooseSection, &QAction::triggered, form, [this] { ChooseSection(); });
    QObject::connect(form->actChoosePilot, &QAction::triggered, form, [this] { ChoosePilot(); });
    QObject::connect(form->cbHeatType, &QComboBox::currentIndexChanged, form, [this] { Changed(); });
    QObject::connect(form->cbDayRecord, &QComboBox::currentIndexChanged, form, [this] { Changed(); });
    // The laps box and the time label are adapted first, then the change is recorded. While Load
    // fills the form the first step still runs, but Changed ignores the call.
    QObject::connect(form->cbRecordType, &QComboBox::currentIndexChanged, form, [this] {
        RecordTypeChanged();
        Changed();
    });
    QObject::connect(form->sedtLaps, &QSpinBox::valueChanged, form, [this] { Changed(); });
    QObject::connect(form->medtEndTime, &QLineEdit::textChanged, form, [this] { Changed(); });
    QObject::connect(form->dedtDate, &QDateEdit::dateChanged, form, [this] { Changed(); });
    QObject::connect(form->tedtTime, &QTimeEdit::timeChanged, form, [this] { Changed(); });
    // Closing the window goes only while nothing changed.
    form->SetCloseQuery([this] { return !m_modified; });
}

// The close query and the handlers hold a pointer to this object. They are removed before the
// members go, so that nothing the form or its children emit during destruction calls back into it.
TFlow_RecordEditor::~TFlow_RecordEditor() {
    if (TGUI_RecordEditorDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        // The handlers were connected with the form as context, so this cuts the links from each
        // child to the form and leaves the connections between the children alone.
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// The record must outlive the call. It is changed only after a successful commit; the result is
// true only then, and false after Cancel.
bool TFlow_RecordEditor::EditRecord(TQOR_Record &record) {
    m_record = &record;
    m_list = nullptr;
    return Run();
}

// Without an engine no record can be built and the result is false. Otherwise this object owns the
// new record while the form is open, and Save moves it into the list once it is stored.
bool TFlow_RecordEditor::NewRecord(uint32_t trackKey, TQOR_RecordList &records) {
    if (!m_env.Engine)
        return false;
    m_newRecord = std::make_unique<TQOR_Record>(*m_env.Engine);
    m_newRecord->SetTrackId(trackKey);
    m_newRecord->SetEventId(0);
    m_newRecord->SetActive(true);
    m_record = m_newRecord.get();
    m_list = &records;
    const bool stored = Run();
    // A new record that was not stored never reaches a list.
    m_newRecord.reset();
    return stored;
}

// Both flags are reset before loading because the form can be run again. Only Save sets m_stored,
// so every other way out of the form returns false.
bool TFlow_RecordEditor::Run() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form || !m_record)
        return false;
    m_stored = false;
    m_modified = false;
    Load();
    form->exec();
    return m_stored;
}

// Splits by division and remainder: 3723004 gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
// seconds and 4 milliseconds, so "01:02:03.004". Two digits are the least for the hours, not the
// most: 360000000 gives "100:00:00.000".
QString TFlow_RecordEditor::TimeText(uint32_t milliseconds) {
    // Whole hours: a time of a day or more must not lose its days.
    const uint32_t hours = milliseconds / MsPerHour;
    const uint32_t minutes = milliseconds / 60000 % 60;
    const uint32_t seconds = milliseconds / 1000 % 60;
    return QString::asprintf("%.2u:%.2u:%.2u.%.3u", hours, minutes, seconds, milliseconds % 1000);
}

// Reads a time text from the left, and each separator is looked for only after the one before it
// was found. Missing parts count 0: "01:02:03.004" gives 3723004, "2:5" is 2 hours and 5 minutes
// (7500000), and "5" alone is 5 hours.
uint32_t TFlow_RecordEditor::ParseTime(const QString &text) {
    const qsizetype hoursEnd = text.indexOf(u':');
    const qsizetype minutesEnd = hoursEnd < 0 ? -1 : text.indexOf(u':', hoursEnd + 1);
    const qsizetype secondsEnd = minutesEnd < 0 ? -1 : text.indexOf(u'.', minutesEnd + 1);
    QString hours, minutes, seconds, milliseconds;
    if (hoursEnd < 0) {
        hours = text;
    } else {
        hours = text.left(hoursEnd);
        if (minutesEnd < 0) {
            minutes = text.mid(hoursEnd + 1);
        } else {
            minutes = text.mid(hoursEnd + 1, minutesEnd - hoursEnd - 1);
            if (secondsEnd < 0) {
                seconds = text.mid(minutesEnd + 1);
            } else {
                seconds = text.mid(minutesEnd + 1, secondsEnd - minutesEnd - 1);
                milliseconds = text.mid(secondsEnd + 1);
            }
        }
    }
    // Summed in 64 bits because 32 bits hold only about 1193 hours. A larger time is capped
    // instead of wrapping: "1194" would be 4298400000 and returns UINT32_MAX.
    const uint64_t total = uint64_t(TimePart(hours)) * MsPerHour + uint64_t(TimePart(minutes)) * 60000 +
                           uint64_t(TimePart(seconds)) * 1000 + TimePart(milliseconds);
    return total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
}

// Fills the form from m_record. Setting the controls fires their change signals, so tracking is
// off until the end; otherwise loading alone would mark the form modified and enable Save.
void TFlow_RecordEditor::Load() {
    TGUI_RecordEditorDlg *form = m_form.get();
    const TQOR_Record &record = *m_record;
    m_tracking = false;
    m_sectionKey = record.GetSectionId();
    form->cbDayRecord->setCurrentIndex(record.IsDayRecord() ? 0 : 1);
    // An end time record shows its end time, every other kind its best lap; Save chooses the field
    // to write by the same test.
    m_loadedTime = record.GetRecordKind() == RecordType::kEndTime ? record.GetEndTime() : record.GetBestLap();
    form->medtEndTime->setText(TimeText(m_loadedTime));
    // Read back from the control, since the input mask may alter the text; Save compares with what
    // the field really shows.
    m_loadedTimeText = form->medtEndTime->text();
    form->edtPilot->setText(record.GetPilot());
    form->sedtLaps->setValue(record.GetLaps());
    // A stored kind the editor does not know shows no item; Save keeps it.
    form->cbHeatType->setCurrentIndex(record.GetHeatType() < form->cbHeatType->count() ? record.GetHeatType() : -1);
    // With index -1 no item is selected, and Save then leaves the stored type alone.
    form->cbRecordType->setCurrentIndex(record.GetRecordType() < form->cbRecordType->count() ? record.GetRecordType()
                                                                                            : -1);
    // Called directly because the box sends no signal when its index stays the same, while the
    // laps and the time label must still fit this record.
    RecordTypeChanged();
    form->dedtDate->setDate(record.GetDate().date());
    form->tedtTime->setTime(record.GetDate().time());
    // Also read back from the editors, so that a date or time they adjust or refuse does not look
    // like an edit in Save.
    m_loadedDate = form->dedtDate->date();
    m_loadedTimeOfDay = form->tedtTime->time();
    // Without master data the field stays empty, and Save does nothing while it is empty.
    form->edtSection->setText(m_env.MasterData ? m_env.MasterData->GetSectionDisplayName(m_sectionKey) : QString());
    m_modified = false;
    form->btnSave->setEnabled(false);
    m_tracking = true;
}

// Fits the laps box and the time label to the chosen record type. It runs on each change of the
// type and once more at the end of loading.
void TFlow_RecordEditor::RecordTypeChanged() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form || !m_record)
        return;
    const int index = form->cbRecordType->currentIndex();
    // With no item selected the record's own kind decides.
    const int kind = index >= 0 ? index : m_record->GetRecordKind();
    if (kind == RecordType::kBestLap) {
        // A best lap always counts one lap, so the number is fixed at 1 and locked.
        form->sedtLaps->setValue(1);
        form->sedtLaps->setEnabled(false);
    } else {
        // The stored count, whatever was typed before.
        form->sedtLaps->setValue(m_record->GetLaps());
        form->sedtLaps->setEnabled(true);
    }
    // The bound keeps an unknown kind inside the table: a kind of 7 takes the last text.
    const int textId = RecordTypeTexts[qBound(0, kind, 2)];
    SetTextId(form->lEndTime, textId);
    form->lEndTime->setText(form->GetText(textId));
}

// Common end of the change handlers: it blocks closing through the close query and enables Save,
// but only for edits made after loading.
void TFlow_RecordEditor::Changed() {
    if (!m_tracking)
        return;
    m_modified = true;
    if (TGUI_RecordEditorDlg *form = m_form.get())
        form->btnSave->setEnabled(true);
}

void TFlow_RecordEditor::ChooseSection() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form)
        return;
    TFlow_ChooseSection chooser(m_env, form);
    if (!chooser.Execute(false) || !chooser.Selected())
        return;
    // Save writes this key; the text beside it is only for display.
    m_sectionKey = chooser.Selected()->GetKey();
    form->edtSection->setText(m_env.MasterData ? m_env.MasterData->GetSectionDisplayName(m_sectionKey) : QString());
    // The section field has no change handler of its own, so the change is recorded here by hand.
    m_modified = true;
    form->btnSave->setEnabled(true);
}

void TFlow_RecordEditor::ChoosePilot() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form || !m_record)
        return;
    // The persons registered in the section the record is stored with.
    TFlow_ChooseUser chooser(m_env, form);
    if (!chooser.ExecuteForSection(int32_t(m_record->GetSectionId())) || !chooser.Selected())
        return;
    // The record stores the pilot as this display text, not as a key, so Save takes it straight
    // from the field.
    form->edtPilot->setText(chooser.Selected()->GetDisplayName());
    m_modified = true;
    form->btnSave->setEnabled(true);
}

// Collects the form values in a record object, stores it in a transaction and closes the form. On
// failure the form stays open with its entries, so that Save can be tried again.
void TFlow_RecordEditor::Save() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form || !m_record || !form->btnSave->isEnabled())
        return;
    // Both must be chosen; until then Save does nothing.
    if (form->edtSection->text().isEmpty() || form->edtPilot->text().isEmpty())
        return;
    const bool isNew = m_newRecord && m_record == m_newRecord.get();
    // An existing record is edited in a copy that takes its place only
    // after the commit.
    std::unique_ptr<TQOR_Record> copy;
    if (!isNew) {
        copy = std::make_unique<TQOR_Record>(m_record->GetEngine());
        copy->CopyRowFrom(*m_record);
    }
    TQOR_Record &edited = isNew ? *m_newRecord : *copy;
    // Remembered because a failed attempt to store may leave other keys in the object; they are
    // put back after a rollback.
    const uint32_t key = edited.GetKey();
    const int32_t syncKey = edited.GetSyncKey();
    const int64_t foreignKey = edited.GetForeignKey();

    edited.SetSectionId(m_sectionKey);
    edited.SetPilot(form->edtPilot->text());
    // No selection means a stored type the editor does not know, and it stays as it is.
    if (form->cbHeatType->currentIndex() >= 0)
        edited.SetHeatType(uint8_t(form->cbHeatType->currentIndex()));
    edited.SetDayRecord(form->cbDayRecord->currentIndex() == 0);
    if (form->cbRecordType->currentIndex() >= 0)
        edited.SetRecordType(uint8_t(form->cbRecordType->currentIndex()));
    edited.SetLaps(uint16_t(form->sedtLaps->value()));
    // Written only when edited, so an untouched record keeps its exact stored value, including any
    // part the editors do not show.
    if (form->dedtDate->date() != m_loadedDate || form->tedtTime->time() != m_loadedTimeOfDay)
        edited.SetDate(QDateTime(form->dedtDate->date(), form->tedtTime->time()));
    const QString timeText = form->medtEndTime->text();
    // An unchanged text takes the loaded number instead of being parsed. A stored time of 100
    // hours, for example, does not fit the mask and would otherwise be altered by merely saving
    // another field.
    const uint32_t time = timeText == m_loadedTimeText ? m_loadedTime : ParseTime(timeText);
    // Asked after the record type was set above, so the time goes into the field of the chosen
    // type; the other time field is not touched.
    if (edited.GetRecordKind() == RecordType::kEndTime)
        edited.SetEndTime(time);
    else
        edited.SetBestLap(time);

    // The store runs inside the transaction, and the result is false when it did not succeed. The
    // caller's record has not been touched at this point.
    if (!AdminForms::RunInTransaction(m_env.Engine, form, AdminForms::StoreFailedText(), [&] {
            if (isNew)
                edited.Insert();
            else
                edited.Update();
        })) {
        // Rolled back: a new record is still a new one.
        edited.SetKey(key);
        edited.SetSyncKey(syncKey);
        edited.SetForeignKey(foreignKey);
        // The form stays open and modified, with Save still enabled.
        return;
    }
    if (isNew) {
        // Cleared first because ownership passes to the list in the next step; m_saved keeps what
        // the list returns for the stored record.
        m_record = nullptr;
        m_saved = m_list ? m_list->AddToTrackView(std::move(m_newRecord)) : nullptr;
    } else {
        // Only now, after the commit, does the caller's record take the edited values.
        m_record->CopyRowFrom(*copy);
    }
    m_stored = true;
    // Must come before the form closes, because the close query refuses while it is set.
    m_modified = false;
    form->accept();
}

// Asks before changes are dropped; any answer but yes returns to the form. The record needs no
// undoing, since the entries so far exist only in the controls.
void TFlow_RecordEditor::Cancel() {
    TGUI_RecordEditorDlg *form = m_form.get();
    if (!form)
        return;
    if (m_modified) {
        if (ShowMessageBoxOnForm(*form, form->GetText(TextId(15013)), mkConfirmation, mbYes | mbNo) != mrYes)
            return;
        m_modified = false;
    }
    form->reject();
}
