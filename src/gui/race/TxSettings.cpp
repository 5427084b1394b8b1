/*
 * Runs two modal dialogs on one driver's registration: one for its four frequencies and the active
 * one, one for its transponders and car ids. Each dialog is a form class that only builds controls
 * and a flow class that fills them, reacts to them and stores. Execute must come first, as it sets
 * the registration that Ok and Store work on; Ok calls Store, which writes the fields into the
 * registration and then the database, and puts the old values back in memory when that throws. The
 * flag m_quiet keeps the flow's own writes to the controls from counting as operator input.
 */
#include "gui/race/TxSettings.h"

#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/FormControls.h"
#include "model/Frequency.h"
#include "model/FrequencyFormat.h"
#include "model/Group.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/ChannelManager.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <utility>

namespace {

constexpr int FrequencyCaption = 16411;
constexpr int FrequencyHelpIndex = 58;
constexpr int TransponderCaption = 16471;
constexpr int TransponderHelpIndex = 59;
// Stands in a field for "no frequency": it is the initial text and what a channel without a known
// frequency shows. Read back as a number it is 0, the value Store keeps for an empty slot.
const QString kNoFrequency = QStringLiteral("00.000");

// Object names count from 1 while the arrays count from 0, so index 0 of "edtFrequency" becomes
// "edtFrequency1". The result is a temporary: constData() on it is good only until the end of the
// statement that calls it.
QByteArray Indexed(const char *name, int index) { return QByteArray(name) + QByteArray::number(index + 1); }

// A small mark of the conflict check.
QLabel *MarkLabel(QWidget *parent, const QByteArray &name, const QString &text, const char *color) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(color)));
    return label;
}

} // namespace

// ---- TGUI_FrequencySettingsDlg --------------------------------------------------

TGUI_FrequencySettingsDlg::TGUI_FrequencySettingsDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_FrequencySettingsDlg"));
    // One row per frequency; row 4 below them holds the choice of no active frequency. All five
    // radio buttons are created with the dialog as parent, which makes Qt treat them as one
    // exclusive group, so at most one is checked.
    auto *grid = new QGridLayout;
    // Two digits, a point and three digits; what is typed is normalised
    // when the field is left, so the field accepts every part of that.
    const QRegularExpression pattern(QStringLiteral("\\d{0,2}(\\.\\d{0,3})?"));
    for (int i = 0; i < 4; ++i) {
        lFrequency[i] = Named(new QLabel(this), Indexed("lFrequency", i).constData(), TextId(1601 + i));
        edtFrequency[i] = Named(new QLineEdit(kNoFrequency, this), Indexed("edtFrequency", i).constData());
        // QLineEdit emits editingFinished only for input its validator accepts. As the pattern
        // takes partial text such as "27." or an empty field, leaving the field still reaches
        // FrequencyEdited, which completes the text.
        edtFrequency[i]->setValidator(new QRegularExpressionValidator(pattern, edtFrequency[i]));
        lMHz[i] = Named(new QLabel(this), Indexed("lMHz", i).constData(), TextId(1609));
        sedtChannel[i] = Named(new QSpinBox(this), Indexed("sedtChannel", i).constData());
        // Channel 0 means that no channel matches the text. QSpinBox clamps what setValue gets to
        // this range, so 0 has to stay inside it.
        sedtChannel[i]->setRange(0, 1000);
        lChannel[i] = Named(new QLabel(this), Indexed("lChannel", i).constData(), TextId(1605));
        rbFrequency[i] = Named(new QRadioButton(this), Indexed("rbFrequency", i).constData());
        imgOk[i] = MarkLabel(this, Indexed("imgOk", i), QStringLiteral("\u2714"), "green");
        imgNotOk[i] = MarkLabel(this, Indexed("imgNotOk", i), QStringLiteral("\u2718"), "red");
        lFrequency[i]->setBuddy(edtFrequency[i]);
        grid->addWidget(lFrequency[i], i, 0);
        grid->addWidget(edtFrequency[i], i, 1);
        grid->addWidget(lMHz[i], i, 2);
        grid->addWidget(sedtChannel[i], i, 3);
        grid->addWidget(lChannel[i], i, 4);
        grid->addWidget(rbFrequency[i], i, 5);
        grid->addWidget(imgOk[i], i, 6);
        grid->addWidget(imgNotOk[i], i, 7);
    }
    lFrequency5 = Named(new QLabel(this), "lFrequency5", TextId(1610));
    rbFrequency5 = Named(new QRadioButton(this), "rbFrequency5", TextId(12450));
    grid->addWidget(lFrequency5, 4, 0);
    grid->addWidget(rbFrequency5, 4, 1, 1, 5);

    cbLogFrequency = Named(new QCheckBox(this), "cbLogFrequency", TextId(1612));
    cbSynthesizer = Named(new QCheckBox(this), "cbSynthesizer", TextId(12499));

    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(cbSynthesizer);
    column->addWidget(cbLogFrequency);
    column->addLayout(buttons);

    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetHelpIndex(FrequencyHelpIndex);
    FormCreate();
}

// ---- TFlow_FrequencySettings --------------------------------------------------

TFlow_FrequencySettings::TFlow_FrequencySettings(const TDialogEnvironment &env, QWidget *owner,
                                                 TCore_ChannelManager *channels, TCore_RaceManager *race)
    : m_env(env), m_channels(channels), m_race(race), m_form(new TGUI_FrequencySettingsDlg(env, owner)) {
    // The form is the context object of the connections although the lambdas capture this flow.
    // They would therefore live as long as the form, which is why the destructor has to cut them
    // itself.
    TGUI_FrequencySettingsDlg *form = m_form.get();
    for (int i = 0; i < 4; ++i) {
        QObject::connect(form->edtFrequency[i], &QLineEdit::editingFinished, form, [this, i] {
            if (!m_quiet)
                FrequencyEdited(i);
        });
        // textEdited comes from typing only, not from setText, so filling or normalising a field
        // leaves its mark alone. Store relies on these marks to tell changed fields from untouched
        // ones.
        QObject::connect(form->edtFrequency[i], &QLineEdit::textEdited, form, [this, i] {
            if (!m_quiet)
                m_touched[size_t(i)] = true;
        });
        // The flag breaks the circle between the two controls: a new text sets the channel and a
        // new channel sets the text, and without it each would trigger the other.
        QObject::connect(form->sedtChannel[i], qOverload<int>(&QSpinBox::valueChanged), form, [this, i] {
            if (!m_quiet)
                ChannelChanged(i);
        });
    }
    QObject::connect(form->cbSynthesizer, &QCheckBox::clicked, form, [this] { SynthesizerClicked(); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { Ok(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    form->SetCloseQuery([] { return true; });
}

// Cuts what still leads from the form into this object before the members go. A field losing focus
// or a spin box changing during the teardown would otherwise call a lambda whose flow is half
// destroyed.
TFlow_FrequencySettings::~TFlow_FrequencySettings() {
    if (TGUI_FrequencySettingsDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        // The connections start at the child widgets but have the form as receiver, so they are
        // dropped child by child; the call above covers only signals the form itself emits.
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// Looks the frequency up by its text and gives its channel number, or 0 without a channel manager
// or for a text the manager does not find.
int TFlow_FrequencySettings::ChannelOfText(const QString &text) const {
    if (!m_channels)
        return 0;
    const TQOR_Frequency *frequency = m_channels->FindByName(text);
    return frequency ? int(frequency->GetChannel()) : 0;
}

// Saves the flag and puts back its former value instead of clearing it, so a call made while the
// flow is already quiet does not switch the signals on again too early.
void TFlow_FrequencySettings::SetChannelQuietly(int index, int channel) {
    const bool wasQuiet = std::exchange(m_quiet, true);
    m_form->sedtChannel[size_t(index)]->setValue(channel);
    m_quiet = wasQuiet;
}

// Loads the registration into the form, remembers the stored values for Store, and blocks in
// exec() until the dialog closes. True only after a successful Store; false without a
// registration, on cancel or when the window is closed. The group may be null, the registration
// must stay alive until the return.
bool TFlow_FrequencySettings::Execute(TQOR_Group *group, TQOR_UserAdds *registration) {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    if (!form || !registration)
        return false;
    m_group = group;
    m_registration = registration;
    m_saved = false;
    // The form is kept between calls, so marks of an earlier opening have to go; a leftover one
    // would make Store parse a field nobody edited this time.
    m_touched.fill(false);

    const TQOR_User *person = registration->GetUser();
    form->SetCaptionFormat1(TextId(FrequencyCaption), person ? person->GetDisplayName() : QString(),
                            FrequencyHelpIndex);
    {
        // Without the quiet flag, a stored frequency missing from the channel table would be lost
        // here: its channel becomes 0, a change to 0 would run ChannelChanged, and that would
        // replace the text with "00.000" and mark the field as touched.
        const bool wasQuiet = std::exchange(m_quiet, true);
        for (int i = 0; i < 4; ++i) {
            m_oldValues[size_t(i)] = registration->GetFrequency(i + 1);
            const QString text = FrequencyValueToText(m_oldValues[size_t(i)]);
            form->edtFrequency[size_t(i)]->setText(text);
            form->sedtChannel[size_t(i)]->setValue(ChannelOfText(text));
        }
        // The registration counts frequencies from 1, the buttons from 0: active frequency 3
        // checks rbFrequency[2]. The value for "none" selects the fifth button.
        const uint8_t active = registration->GetActiveFrequency();
        if (active >= 1 && active <= 4)
            form->rbFrequency[size_t(active - 1)]->setChecked(true);
        else if (active == ActiveFrequency::kNone)
            form->rbFrequency5->setChecked(true);
        form->cbSynthesizer->setChecked(registration->GetSynthesizer());
        m_quiet = wasQuiet;
    }
    // The state before any edit, which Store compares with the new one to decide on a log entry
    // and writes into it as the "from" side.
    m_oldActive = registration->GetActiveFrequency();
    m_oldActiveValue = registration->GetActiveFrequencyKey();
    m_oldSynthesizer = registration->GetSynthesizer();
    // Has to be set here as well, since setChecked on the box does not emit clicked and so does
    // not run SynthesizerClicked.
    form->rbFrequency5->setEnabled(!registration->GetSynthesizer());
    // Logging is chosen anew for each opening; a tick from the last driver does not carry over.
    form->cbLogFrequency->setChecked(false);
    for (int i = 0; i < 4; ++i) {
        // The check runs against the stored value, not the text in the field. Without a group
        // there is nothing to compare with and the row gets the green mark.
        const bool conflict = group && group->HasFrequencyConflict(registration, m_oldValues[size_t(i)]);
        form->imgOk[size_t(i)]->setVisible(!conflict);
        form->imgNotOk[size_t(i)]->setVisible(conflict);
    }
    form->edtFrequency[0]->setFocus();
    form->exec();
    return m_saved;
}

// Runs when a frequency field is left: brings the text into its normal form, then sets the channel
// that belongs to it. Both writes are quiet, so the channel does not write back over a frequency
// that has no channel.
void TFlow_FrequencySettings::FrequencyEdited(int index) {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    if (!form || index < 0 || index > 3)
        return;
    QLineEdit *edit = form->edtFrequency[size_t(index)];
    const QString normalised = NormalizeFrequencyText(edit->text());
    if (normalised != edit->text()) {
        const bool wasQuiet = std::exchange(m_quiet, true);
        edit->setText(normalised);
        m_quiet = wasQuiet;
    }
    SetChannelQuietly(index, ChannelOfText(normalised));
}

void TFlow_FrequencySettings::ChannelChanged(int index) {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    if (!form || index < 0 || index > 3)
        return;
    // Marked by hand, because the setText below does not emit textEdited. Otherwise Store would
    // take the field for untouched and keep the old frequency.
    m_touched[size_t(index)] = true;
    const TQOR_Frequency *frequency =
        m_channels ? m_channels->FindByChannel(form->sedtChannel[size_t(index)]->value()) : nullptr;
    const bool wasQuiet = std::exchange(m_quiet, true);
    form->edtFrequency[size_t(index)]->setText(frequency ? frequency->GetFrequencyText() : kNoFrequency);
    m_quiet = wasQuiet;
}

// Keeps the operator from choosing "no active frequency" while the synthesizer is ticked. The
// choice moves to the first frequency before the fifth button is disabled, as a disabled button
// would stay checked.
void TFlow_FrequencySettings::SynthesizerClicked() {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    if (!form)
        return;
    if (form->cbSynthesizer->isChecked()) {
        if (form->rbFrequency5->isChecked())
            form->rbFrequency[0]->setChecked(true);
        form->rbFrequency5->setEnabled(false);
    } else {
        form->rbFrequency5->setEnabled(true);
    }
}

// Works in three steps: read the form, set the registration in memory, then write the rows. False
// means that the database refused and the registration holds its former values again; the message
// has been shown by then.
bool TFlow_FrequencySettings::Store() {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    TQOR_UserAdds &registration = *m_registration;

    std::array<uint32_t, 4> values{};
    for (int i = 0; i < 4; ++i) {
        // A field the operator left alone keeps the stored value, also one
        // that the five-digit field cannot show.
        if (!m_touched[size_t(i)]) {
            values[size_t(i)] = m_oldValues[size_t(i)];
            continue;
        }
        // The text is read without its point, so "27.145" gives 27145 and "00.000" gives 0.
        // Results of 0 or below are stored as 0, as a negative number would turn into a huge one
        // in the unsigned field.
        const int value = ParseNumberIgnoringDots(form->edtFrequency[size_t(i)]->text());
        values[size_t(i)] = value > 0 ? uint32_t(value) : 0;
    }
    // With no button checked the first frequency counts as active. Otherwise index i gives i + 1,
    // so rbFrequency[2] stores 3.
    uint8_t active = 1;
    for (int i = 0; i < 4; ++i)
        if (form->rbFrequency[size_t(i)]->isChecked())
            active = uint8_t(i + 1);
    if (form->rbFrequency5->isChecked())
        active = ActiveFrequency::kNone;
    const bool synthesizer = form->cbSynthesizer->isChecked();

    // The registration as it was, put back when storing fails.
    const std::array<uint32_t, 4> oldValues = m_oldValues;
    const uint8_t oldActive = registration.GetActiveFrequency();
    const bool oldSynthesizer = registration.GetSynthesizer();
    const auto putBack = [&] {
        for (int i = 0; i < 4; ++i)
            registration.SetFrequency(i + 1, oldValues[size_t(i)]);
        registration.SetActiveFrequency(oldActive);
        registration.SetSynthesizer(oldSynthesizer);
    };

    for (int i = 0; i < 4; ++i)
        registration.SetFrequency(i + 1, values[size_t(i)]);
    registration.SetActiveFrequency(active);
    registration.SetSynthesizer(synthesizer);
    // Read only after the setters, so that it belongs to the new choice and the new values.
    const uint32_t newActiveValue = registration.GetActiveFrequencyKey();

    // A log entry needs the tick, a race manager, a section found by its key and a change of the
    // active slot or its value. With slot 1 active, editing only field 3 writes none; changing
    // field 1, or switching to a slot, does.
    TQOR_Section *section = nullptr;
    if (form->cbLogFrequency->isChecked() && (active != m_oldActive || newActiveValue != m_oldActiveValue) && m_race)
        section = m_race->GetSectionManager().FindByKey(registration.GetSectionId());

    std::unique_ptr<TQOR_FrequencyHistory> history;
    try {
        // The registration and its log entry share one transaction, with Commit as the last step,
        // so that one is not stored without the other.
        TSqliteTransaction transaction(registration.GetEngine().GetDatabase());
        registration.Update();
        if (section) {
            history = std::make_unique<TQOR_FrequencyHistory>(registration.GetEngine());
            history->SetExchangeDate(QDateTime::currentDateTime());
            history->SetEventId(int32_t(m_race->GetCurrentEvent().GetKey()));
            history->SetSectionId(registration.GetSectionId());
            history->SetPilotId(registration.GetKey());
            history->SetFrequency1(m_oldActiveValue);
            history->SetFrequency2(newActiveValue);
            history->SetFrequencyType1(m_oldActive);
            history->SetFrequencyType2(active);
            history->SetSynthesizer1(m_oldSynthesizer);
            history->SetSynthesizer2(synthesizer);
            history->Insert();
        }
        transaction.Commit();
    } catch (const std::exception &error) {
        // The values go back before the message box opens, since its event loop lets other code
        // run that may read the registration. The transaction object is already destroyed at this
        // point, as it belongs to the try block.
        putBack();
        ShowMessageBoxOnForm(*form, FailureText(error), mkError, mbOk);
        return false;
    }
    // The section's list takes ownership of the entry only after Commit, so it does not show one
    // that was never stored.
    if (section && history)
        section->GetFrequencyHistory().Put(std::move(history));
    return true;
}

// Accepts only when Store succeeded. After a failure the dialog stays open with the operator's
// input, ready for another try or for Cancel.
void TFlow_FrequencySettings::Ok() {
    TGUI_FrequencySettingsDlg *form = m_form.get();
    if (!form || !m_registration)
        return;
    // A field still being edited counts as left.
    for (int i = 0; i < 4; ++i)
        if (form->edtFrequency[size_t(i)]->hasFocus() && m_touched[size_t(i)])
            FrequencyEdited(i);
    if (!Store())
        return;
    m_saved = true;
    form->accept();
}

// Needs no undo: until Store runs, edits live in the controls only, and m_saved is still false.
void TFlow_FrequencySettings::Cancel() {
    if (TGUI_FrequencySettingsDlg *form = m_form.get())
        form->reject();
}

// ---- TGUI_TXSettingsDlg ------------------------------------------------------------

TGUI_TXSettingsDlg::TGUI_TXSettingsDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_TXSettingsDlg"));
    auto *grid = new QGridLayout;
    // Hexadecimal digits; letters and digits for the club transponder.
    const QRegularExpression hex(QStringLiteral("[0-9A-Fa-f]*"));
    // Both patterns accept an empty text, so a transponder can be removed by clearing its field.
    const QRegularExpression alnum(QStringLiteral("[0-9A-Za-z]*"));
    for (int i = 0; i < 4; ++i) {
        lTransponder[i] = Named(new QLabel(this), Indexed("lTransponder", i).constData(), TextId(4002 + i));
        edtTransponder[i] = Named(new QLineEdit(this), Indexed("edtTransponder", i).constData());
        edtTransponder[i]->setValidator(new QRegularExpressionValidator(hex, edtTransponder[i]));
        sedtCarId[i] = Named(new QSpinBox(this), Indexed("sedtCarId", i).constData());
        // Car ids run from 0 to 7, and the spin box clamps anything outside to the nearer end.
        sedtCarId[i]->setRange(0, 7);
        lTransponder[i]->setBuddy(edtTransponder[i]);
        grid->addWidget(lTransponder[i], i, 0);
        grid->addWidget(edtTransponder[i], i, 1);
        grid->addWidget(sedtCarId[i], i, 2);
    }
    btnSwap2 = Named(new QPushButton(QStringLiteral("2-1"), this), "btnSwap2");
    btnSwap3 = Named(new QPushButton(QStringLiteral("3-1"), this), "btnSwap3");
    btnSwap4 = Named(new QPushButton(QStringLiteral("4-1"), this), "btnSwap4");
    grid->addWidget(btnSwap2, 1, 3);
    grid->addWidget(btnSwap3, 2, 3);
    grid->addWidget(btnSwap4, 3, 3);

    lTempTransponder = Named(new QLabel(this), "lTempTransponder", TextId(4006));
    edtTempTransponder = Named(new QLineEdit(this), "edtTempTransponder");
    edtTempTransponder->setValidator(new QRegularExpressionValidator(alnum, edtTempTransponder));
    btnTempTransponder = Named(new QToolButton(this), "btnTempTransponder");
    btnTempTransponder->setText(QStringLiteral("..."));
    btnTempTransponder->setVisible(false);
    sedtTempCarId = Named(new QSpinBox(this), "sedtTempCarId");
    sedtTempCarId->setRange(0, 7);
    lTempTransponder->setBuddy(edtTempTransponder);
    grid->addWidget(lTempTransponder, 4, 0);
    grid->addWidget(edtTempTransponder, 4, 1);
    grid->addWidget(sedtTempCarId, 4, 2);
    grid->addWidget(btnTempTransponder, 4, 3);

    lLookUp = Named(new QLabel(this), "lLookUp");
    imgLookUp = Named(new QLabel(this), "imgLookUp");
    imgLookUp->setVisible(false);

    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    // Stays off until FieldChanged sees the first edit, so an unchanged registration is not
    // written.
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(imgLookUp);
    buttons->addWidget(lLookUp, 1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addLayout(buttons);

    // Only transponder 1 and the temporary transponder are edited here.
    for (int i = 1; i < 4; ++i) {
        lTransponder[i]->setEnabled(false);
        edtTransponder[i]->setEnabled(false);
        sedtCarId[i]->setEnabled(false);
    }
    btnSwap2->setEnabled(false);
    btnSwap3->setEnabled(false);
    btnSwap4->setEnabled(false);

    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetHelpIndex(TransponderHelpIndex);
    FormCreate();
}

// ---- TFlow_TXSettings ------------------------------------------------------------------

TFlow_TXSettings::TFlow_TXSettings(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_TXSettingsDlg(env, owner)) {
    TGUI_TXSettingsDlg *form = m_form.get();
    // One handler serves all ten fields, as it need not know which one changed: Store writes every
    // field anyway. It listens to textChanged, which unlike textEdited also fires for setText, so
    // a swap counts as a change and filling needs the quiet flag.
    const auto changed = [this] {
        if (!m_quiet)
            FieldChanged();
    };
    for (int i = 0; i < 4; ++i) {
        QObject::connect(form->edtTransponder[size_t(i)], &QLineEdit::textChanged, form, changed);
        QObject::connect(form->sedtCarId[size_t(i)], qOverload<int>(&QSpinBox::valueChanged), form, changed);
    }
    QObject::connect(form->edtTempTransponder, &QLineEdit::textChanged, form, changed);
    QObject::connect(form->sedtTempCarId, qOverload<int>(&QSpinBox::valueChanged), form, changed);
    QObject::connect(form->btnSwap2, &QPushButton::clicked, form, [this] { Swap(2); });
    QObject::connect(form->btnSwap3, &QPushButton::clicked, form, [this] { Swap(3); });
    QObject::connect(form->btnSwap4, &QPushButton::clicked, form, [this] { Swap(4); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { Ok(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    form->SetCloseQuery([] { return true; });
}

// Same teardown as in the frequency dialog: the lambdas hold this flow while the connections hang
// on the form, so they are cut before the members go.
TFlow_TXSettings::~TFlow_TXSettings() {
    if (TGUI_TXSettingsDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// Fills the form from the registration and blocks until the dialog closes. clearCurrent is kept
// for Store, which then also resets the transponder in current use. Returns false at once without
// a registration.
bool TFlow_TXSettings::Execute(TQOR_UserAdds *registration, bool clearCurrent) {
    TGUI_TXSettingsDlg *form = m_form.get();
    if (!form || !registration)
        return false;
    m_registration = registration;
    m_clearCurrent = clearCurrent;
    const TQOR_User *person = registration->GetUser();
    form->SetCaptionFormat1(TextId(TransponderCaption), person ? person->GetDisplayName() : QString(),
                            TransponderHelpIndex);
    {
        // Filling the fields is no change of the operator's.
        const bool wasQuiet = std::exchange(m_quiet, true);
        const QString numbers[4] = {registration->GetTransponder1(), registration->GetTransponder2(),
                                    registration->GetTransponder3(), registration->GetTransponder4()};
        for (int i = 0; i < 4; ++i) {
            form->edtTransponder[size_t(i)]->setText(numbers[i]);
            form->sedtCarId[size_t(i)]->setValue(registration->GetCarId(i + 1));
        }
        form->edtTempTransponder->setText(registration->GetTempTransponder());
        form->sedtTempCarId->setValue(registration->GetTempCarId());
        m_quiet = wasQuiet;
    }
    form->imgLookUp->setVisible(false);
    form->lLookUp->clear();
    // Reset on every opening because form and flow are used again: an edit for the previous driver
    // must not enable the button for this one.
    m_changed = false;
    form->btnOk->setEnabled(false);
    form->edtTransponder[0]->setFocus();
    form->exec();
    return m_changed;
}

void TFlow_TXSettings::FieldChanged() {
    m_changed = true;
    if (TGUI_TXSettingsDlg *form = m_form.get())
        form->btnOk->setEnabled(true);
}

// Exchanges number and car id of transponder 1 with those of transponder 2, 3 or 4, in the fields
// only. The first pair is saved before it is overwritten: with A1/2 in field 1 and B7/5 in field
// 3, Swap(3) leaves B7/5 and A1/2. The writes are not quiet, so differing values enable OK.
void TFlow_TXSettings::Swap(int other) {
    TGUI_TXSettingsDlg *form = m_form.get();
    if (!form || other < 2 || other > 4)
        return;
    QLineEdit *first = form->edtTransponder[0];
    QLineEdit *second = form->edtTransponder[size_t(other - 1)];
    QSpinBox *firstId = form->sedtCarId[0];
    QSpinBox *secondId = form->sedtCarId[size_t(other - 1)];
    const QString text = first->text();
    const int id = firstId->value();
    first->setText(second->text());
    firstId->setValue(secondId->value());
    second->setText(text);
    secondId->setValue(id);
}

// Writes all five numbers and car ids, also those of disabled fields, which still hold what
// Execute put there. False when the update failed; the registration then has its old values back.
bool TFlow_TXSettings::Store() {
    TGUI_TXSettingsDlg *form = m_form.get();
    TQOR_UserAdds &registration = *m_registration;
    // Places 0 to 3 are transponders 1 to 4, place 4 is the temporary one. The id arrays use the
    // same order, and the write below depends on it.
    const QString oldNumbers[5] = {registration.GetTransponder1(), registration.GetTransponder2(),
                                   registration.GetTransponder3(), registration.GetTransponder4(),
                                   registration.GetTempTransponder()};
    const uint16_t oldIds[5] = {registration.GetCarId(1), registration.GetCarId(2), registration.GetCarId(3),
                                registration.GetCarId(4), registration.GetTempCarId()};
    // One function for both directions, so that storing and putting back cannot drift apart when a
    // field is added.
    const auto write = [&](const QString numbers[5], const uint16_t ids[5]) {
        registration.SetTransponder1(numbers[0]);
        registration.SetTransponder2(numbers[1]);
        registration.SetTransponder3(numbers[2]);
        registration.SetTransponder4(numbers[3]);
        registration.SetTempTransponder(numbers[4]);
        for (int i = 0; i < 4; ++i)
            registration.SetCarId(i + 1, ids[i]);
        registration.SetTempCarId(ids[4]);
    };
    // Blanks at both ends go and "0" is no transponder (the registration's
    // setters see to both).
    const QString numbers[5] = {form->edtTransponder[0]->text(), form->edtTransponder[1]->text(),
                                form->edtTransponder[2]->text(), form->edtTransponder[3]->text(),
                                form->edtTempTransponder->text()};
    const uint16_t ids[5] = {uint16_t(form->sedtCarId[0]->value()), uint16_t(form->sedtCarId[1]->value()),
                             uint16_t(form->sedtCarId[2]->value()), uint16_t(form->sedtCarId[3]->value()),
                             uint16_t(form->sedtTempCarId->value())};
    write(numbers, ids);
    try {
        registration.Update();
    } catch (const std::exception &error) {
        // Put back before the message is shown, so that nothing reads the refused values while the
        // box is open.
        write(oldNumbers, oldIds);
        ShowMessageBoxOnForm(*form, FailureText(error), mkError, mbOk);
        return false;
    }
    // Done only after the update went through, so a failed store leaves the transponder in current
    // use alone. The cast gives null for no result or one of another type, and then there is no
    // display state to set.
    if (m_clearCurrent) {
        registration.SetCurrentTransponder(QString());
        registration.SetCurrentCarNumber(0);
        if (auto *result = dynamic_cast<TCore_RaceResults *>(registration.GetCurrentResult()))
            result->SetDisplayState(TCore_RaceResults::dsRunning);
    }
    return true;
}

// A failed Store leaves the dialog open with the input as typed.
void TFlow_TXSettings::Ok() {
    TGUI_TXSettingsDlg *form = m_form.get();
    if (!form || !m_registration)
        return;
    if (!Store())
        return;
    form->accept();
}

void TFlow_TXSettings::Cancel() {
    if (TGUI_TXSettingsDlg *form = m_form.get())
        form->reject();
}
