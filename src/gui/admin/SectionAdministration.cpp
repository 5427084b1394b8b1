/*
 * Lets a user list, edit, add and delete the sections of the master data, with a form class that
 * lays out the controls and a flow class that fills them, checks them and passes the changes on. A
 * record goes out to the controls through ShowRecord and comes back through ValidateRecord and
 * ReadRecord; TakeOver or AddToMasterData then brings the lists in memory into line. Sections,
 * rules and registrations are borrowed from master data that can be reloaded at any time, so the
 * flow remembers the current section and a newly chosen rule by key and looks them up again. Other
 * dialogs are told of saved and deleted sections over the event bus, and their messages refresh
 * the list here.
 */
#include "gui/admin/SectionAdministration.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "gui/admin/Choosers.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "model/MasterData.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <limits>

// The same two shades as NameGiven and NameMissing of the rule wizard, so required and missing
// fields look alike in both dialogs.
const QColor TFlow_SectionAdministration::RequiredColor(0xFF, 0xFF, 0xCC);
const QColor TFlow_SectionAdministration::MissingColor(0xFF, 0x59, 0x59);
const QColor TFlow_SectionAdministration::InUseColor(0x00, 0xFF, 0x00);

namespace {

using S = TQOR_Section;

// A cell whose value must not be empty: an empty one is drawn red, also in a
// selected row.
class TRequiredCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills the option from the model first, so the changes below it win. The
    // selected state has to go as well, because the style would otherwise paint its highlight over
    // the red brush.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(Qt::DisplayRole).toString().isEmpty())
            return;
        option->state &= ~QStyle::State_Selected;
        option->backgroundBrush = TFlow_SectionAdministration::MissingColor;
    }
};

// The registrations of the section among a person's, in the person's order.
std::vector<TQOR_UserAdds *> RegistrationsOf(const TQOR_User &person, uint32_t sectionKey) {
    // Gives back a list of its own rather than walking the person's: RemoveFromMasterData takes
    // registrations out of the person while it goes through the result, which would shift the
    // indexes of a direct loop.
    std::vector<TQOR_UserAdds *> found;
    for (int i = 0; i < person.GetPilotCount(); ++i) {
        TQOR_UserAdds *registration = person.GetPilot(i);
        if (registration && registration->GetSectionId() == sectionKey)
            found.push_back(registration);
    }
    return found;
}

} // namespace

// ---- TGUI_SectionAdministrationDlg ------------------------------------------

const QString &TGUI_SectionAdministrationDlg::CodePattern() {
    // One to twenty letters of a to z in either case, digits, blanks or the signs - + _ : . / in
    // any order: "GT3-A/1" matches, "Ä1" does not. A code of blanks alone matches too, which is
    // why HoldsValue trims before it decides.
    static const QString pattern = QStringLiteral(R"(([a-zA-Z0-9\-+_:.\/\s]){1,20})");
    return pattern;
}

TGUI_SectionAdministrationDlg::TGUI_SectionAdministrationDlg(const TDialogEnvironment &env)
    : TGUI_AdminDialogDlg(env, "cxSectionTable") {
    setObjectName(QStringLiteral("TGUI_SectionAdministrationDlg"));
    SetTextId(btnAdd, TextId(402));

    cxPageControl1 = Named(new QTabWidget(cxTabSheet2), "cxPageControl1");
    (new QVBoxLayout(cxTabSheet2))->addWidget(cxPageControl1);
    cxTabSheet3 = Named(new QWidget, "cxTabSheet3", TextId(288));
    cxTabSheet6 = Named(new QWidget, "cxTabSheet6", TextId(17856));
    cxTabSheet4 = Named(new QWidget, "cxTabSheet4", TextId(295));
    cxTabSheet5 = Named(new QWidget, "cxTabSheet5", TextId(303));
    // The order of this list gives the tabs their indexes. ValidateRecord turns to the page with
    // the required fields by the constant SectionDataPage, so moving a page means checking that
    // constant.
    for (QWidget *page : {cxTabSheet3, cxTabSheet6, cxTabSheet4, cxTabSheet5})
        cxPageControl1->addTab(page, QString());

    const QStyle *look = style();
    // Makes a field that cannot be typed into and hands its button's action out through the
    // reference, so that the caller can keep it and connect it.
    const auto buttonEdit = [&](QWidget *page, const char *name, QAction *&button) {
        auto *edit = Named(new TButtonEdit(page), name);
        edit->setReadOnly(true);
        button = edit->AddButton(look->standardIcon(QStyle::SP_FileDialogContentsView));
        return edit;
    };

    // Section data.
    auto *data = new QGridLayout(cxTabSheet3);
    // Shared by the section, age and profile pages: place captures it by reference and moves it
    // on, so each page sets it back to 0 before its first row.
    int row = 0;
    const auto place = [&](QGridLayout *grid, QLabel *label, QWidget *editor) {
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
    };
    lCode = Named(new QLabel(cxTabSheet3), "lCode", TextId(12305));
    edtCode = Named(new QLineEdit(cxTabSheet3), "edtCode");
    edtCode->setMaxLength(20);
    edtCode->setValidator(new QRegularExpressionValidator(QRegularExpression(CodePattern()), edtCode));
    iCodelInfo = Named(new QLabel(cxTabSheet3), "iCodelInfo");
    iCodelInfo->setPixmap(look->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    // Without tracking a label gets mouse moves only while a button is held, and eventFilter would
    // not see the pointer merely passing over the icon.
    iCodelInfo->setMouseTracking(true);
    iCodelInfo->installEventFilter(this);
    lCode->setBuddy(edtCode);
    data->addWidget(lCode, row, 0);
    data->addWidget(edtCode, row, 1);
    data->addWidget(iCodelInfo, row, 2);
    ++row;
    lName = Named(new QLabel(cxTabSheet3), "lName", TextId(12299));
    edtName = Named(new QLineEdit(cxTabSheet3), "edtName");
    edtName->setMaxLength(100);
    place(data, lName, edtName);

    lType = Named(new QLabel(cxTabSheet3), "lType", TextId(309));
    cbType = Named(new QComboBox(cxTabSheet3), "cbType");
    // The index of an item is the value stored as the section's type: "-" is 0, and the four texts
    // that follow are 1 to 4. Reordering or inserting items would change the meaning of stored
    // sections.
    cbType->addItem(QStringLiteral("-"));
    for (int textId : {TextId(17857), TextId(311), TextId(312), TextId(313)}) {
        cbType->addItem(QString());
        SetItemTextId(cbType, cbType->count() - 1, textId);
    }
    place(data, lType, cbType);

    lScale = Named(new QLabel(cxTabSheet3), "lScale", TextId(310));
    cbScale = Named(new QComboBox(cxTabSheet3), "cbScale");
    // As with the type, the index is the stored value: the blank item is 0 for no choice, the
    // eight texts are 1 to 8.
    cbScale->addItem(QString());
    for (int textId : {TextId(314), TextId(315), TextId(316), TextId(317), TextId(318), TextId(319), TextId(17850),
                       TextId(17851)}) {
        cbScale->addItem(QString());
        SetItemTextId(cbScale, cbScale->count() - 1, textId);
    }
    place(data, lScale, cbScale);

    lRule = Named(new QLabel(cxTabSheet3), "lRule", TextId(412));
    edtRule = buttonEdit(cxTabSheet3, "edtRule", actChooseRule);
    place(data, lRule, edtRule);
    lVoiceFile = Named(new QLabel(cxTabSheet3), "lVoiceFile", TextId(17214));
    edtVoiceFile = buttonEdit(cxTabSheet3, "edtVoiceFile", actChooseVoiceFile);
    place(data, lVoiceFile, edtVoiceFile);
    cbEFRASection = Named(new QCheckBox(cxTabSheet3), "cbEFRASection");
    // The check boxes have no label of their own in column 0, so they bypass place and move the
    // row on themselves.
    data->addWidget(cbEFRASection, row++, 1);
    cbLicenceRequired = Named(new QCheckBox(cxTabSheet3), "cbLicenceRequired");
    data->addWidget(cbLicenceRequired, row++, 1);
    // The row after the last one takes the spare height, which keeps the fields together at the
    // top.
    data->setRowStretch(row, 1);
    data->setColumnStretch(1, 1);

    // Age groups.
    auto *ages = new QGridLayout(cxTabSheet6);
    row = 0;
    const auto age = [&](QLabel *&label, const char *labelName, QSpinBox *&spin, const char *name, int textId) {
        label = Named(new QLabel(cxTabSheet6), labelName, textId);
        spin = Named(new QSpinBox(cxTabSheet6), name);
        // Every stored value shows as it is.
        spin->setRange(0, std::numeric_limits<uint16_t>::max());
        place(ages, label, spin);
    };
    age(lJunior, "lJunior", sedtJunior, "sedtJunior", TextId(17854));
    age(lYouth, "lYouth", sedtYouth, "sedtYouth", TextId(17853));
    age(lSenior, "lSenior", sedtSenior, "sedtSenior", TextId(17855));
    ages->setRowStretch(row, 1);
    // Column 2 holds nothing; it takes the spare width so that the spin boxes stay narrow beside
    // their labels.
    ages->setColumnStretch(2, 1);

    // Voice profiles.
    auto *profiles = new QGridLayout(cxTabSheet4);
    row = 0;
    // The profiles are not chosen here: the first button has no use.
    QAction *firstButton = nullptr;
    // The index must follow the order of the phases in ShowRecord (practice, training, qualifying,
    // final), which uses it to show or hide the second button. That button starts hidden and
    // appears only for a profile number above 1.
    const auto profile = [&](QLabel *&label, const char *labelName, TButtonEdit *&edit, const char *name, int textId,
                             int index) {
        label = Named(new QLabel(cxTabSheet4), labelName, textId);
        edit = buttonEdit(cxTabSheet4, name, firstButton);
        actProfileExtra[index] = edit->AddButton(look->standardIcon(QStyle::SP_DialogResetButton));
        actProfileExtra[index]->setVisible(false);
        place(profiles, label, edit);
    };
    profile(lPracticeProfile, "lPracticeProfile", edtPracticeProfile, "edtPracticeProfile", TextId(307), 0);
    profile(lTrainingProfile, "lTrainingProfile", edtTrainingProfile, "edtTrainingProfile", TextId(292), 1);
    profile(lQualyProfile, "lQualyProfile", edtQualyProfile, "edtQualyProfile", TextId(293), 2);
    profile(lFinalProfile, "lFinalProfile", edtFinalProfile, "edtFinalProfile", TextId(294), 3);
    profiles->setRowStretch(row, 1);
    profiles->setColumnStretch(1, 1);

    // Online portal.
    auto *portal = new QVBoxLayout(cxTabSheet5);
    cbTransponderMandatory = Named(new QCheckBox(cxTabSheet5), "cbTransponderMandatory");
    cbLicenseMandatory = Named(new QCheckBox(cxTabSheet5), "cbLicenseMandatory");
    cbBirthdayMandatory = Named(new QCheckBox(cxTabSheet5), "cbBirthdayMandatory");
    for (QCheckBox *box : {cbTransponderMandatory, cbLicenseMandatory, cbBirthdayMandatory})
        portal->addWidget(box);
    portal->addStretch(1);

    for (QWidget *required : {static_cast<QWidget *>(edtCode), static_cast<QWidget *>(edtName),
                              static_cast<QWidget *>(cbType), static_cast<QWidget *>(cbScale),
                              static_cast<QWidget *>(edtRule)})
        SetEditorBackground(required, TFlow_SectionAdministration::RequiredColor);

    m_balloon = new TBalloonControl(this, this);
    m_balloon->SetDuration(2000);
    m_balloon->SetControl(iCodelInfo);

    resize(662, 375);
    SetPlacement(DialogIds::SectionAdministration, 662, 375);
    // Called last, when the controls exist and carry their names and text ids.
    FormCreate();
}

TGUI_SectionAdministrationDlg::~TGUI_SectionAdministrationDlg() = default;

// The form itself is the text source; the flow hands it to GetTypeText for the rule type column of
// the list.
const ITextSource &TGUI_SectionAdministrationDlg::Texts() const {
    return *this;
}

// Only the info icon is watched here. The event is passed on to the base class even when the
// balloon is shown, so the label still handles it as usual.
bool TGUI_SectionAdministrationDlg::eventFilter(QObject *watched, QEvent *event) {
    if (watched == iCodelInfo && event->type() == QEvent::MouseMove)
        m_balloon->ShowBalloon(TextId(19000), TextId(19002));
    return TGUI_AdminDialogDlg::eventFilter(watched, event);
}

// ---- TFlow_SectionAdministration --------------------------------------------

TFlow_SectionAdministration::TFlow_SectionAdministration(const TDialogEnvironment &env)
    : TFlow_AdminDialogOf<TQOR_Section>(env, DialogIds::SectionAdministration, TextId(16464), 14),
      m_form(new TGUI_SectionAdministrationDlg(env)) {
    SetAdminForm(m_form);

    // Turns a getter of the section into the function a column wants. The member pointer is
    // captured by value, so the function stays valid after this constructor has returned.
    const auto text = [](const QString &(S::*get)() const) { return [get](const S &s) { return (s.*get)(); }; };
    const auto number = [](uint32_t value) { return QString::number(value); };
    // Rows of sections in use are green; the line colours otherwise.
    const TListColumn<S>::TColour inUse = [](const S &s) { return s.GetInUse() ? InUseColor : QColor(); };
    // A required value that is empty is red.
    const auto required = [](std::function<QString(const S &)> value) {
        // Missing goes before in use: a section in use that has no rule shows a red rule cell in
        // an otherwise green row.
        return [value](const S &s) {
            return value(s).isEmpty() ? MissingColor : (s.GetInUse() ? InUseColor : QColor());
        };
    };
    // A section without a rule gives an empty text, which is what turns its cell red through
    // required.
    const auto ruleName = [](const S &s) { return s.GetRule() ? s.GetRule()->GetRuleName() : QString(); };
    const auto empty = [](const S &) { return QString(); };

    // The position of an entry is its column index, which the col constants rely on: the mark for
    // in use is column 0, the key column 2. Without master data the list gets no records at all.
    SetRecords(env.MasterData ? &env.MasterData->Sections() : nullptr, QStringLiteral("MasterDataSection.ini"),
               {
                   {0, 10, [](const S &s) { return s.GetInUse() ? QStringLiteral("1") : QStringLiteral("0"); },
                    [](const S &s) { return QVariant(s.GetInUse() ? 1 : 0); }, inUse},
                   {0, 10, empty, {}, inUse},
                   {TextId(12300), 40, [number](const S &s) { return number(s.GetKey()); },
                    [](const S &s) { return QVariant::fromValue(s.GetKey()); }, inUse},
                   {TextId(12299), 160, text(&S::GetName),
                    [](const S &s) { return QVariant(UpperCaseUnicode(s.GetName())); }, inUse},
                   {TextId(12305), 80, text(&S::GetCode), {}, required(text(&S::GetCode))},
                   {TextId(412), 140, ruleName, {}, required(ruleName)},
                   {TextId(291), 100,
                    [this](const S &s) { return s.GetRule() ? s.GetRule()->GetTypeText(m_form->Texts()) : QString(); },
                    {}, inUse},
                   {TextId(413), 50,
                    [this](const S &s) { return m_form->GetText(s.GetIsEFRASection() ? TextId(104) : TextId(105)); },
                    [](const S &s) { return QVariant(s.GetIsEFRASection()); }, inUse},
                   {TextId(12472), 60, [this](const S &s) { return RegistrationCountText(s); },
                    [this](const S &s) { return QVariant::fromValue(m_registrationCounts.value(s.GetKey(), 0)); },
                    inUse},
                   {TextId(308), 60, empty, {}, inUse},
                   {TextId(298), 60, empty, {}, inUse},
                   {TextId(299), 60, empty, {}, inUse},
                   {TextId(300), 60, empty, {}, inUse},
               },
               RecordKinds::Section, colName);

    // Whatever the saved layout says: the two hidden columns first, narrow,
    // then the key.
    QTableView *grid = m_form->Grid();
    QHeaderView *header = grid->horizontalHeader();
    // Moves run from the left, so a later one does not disturb a place already set. If a saved
    // layout shows columns 2, 0, 1, moving 0 to the front gives 0, 2, 1, moving 1 to the second
    // place gives 0, 1, 2, and the key is then already where it belongs.
    for (int column : {colLocked, colFlag, colID})
        header->moveSection(header->visualIndex(column), column);
    for (int column : {colLocked, colFlag}) {
        grid->setColumnHidden(column, true);
        grid->setColumnWidth(column, 10);
    }
    // A view does not own its delegates, so the grid is passed as parent to delete them. The
    // delegate is needed beside the column colour because a selected row would hide that colour.
    for (int column : {colCode, colRule})
        grid->setItemDelegateForColumn(column, new TRequiredCellDelegate(grid));

    TFieldBinder<S> &fields = Fields();
    // Trimmed on the way into the record, in step with ValidateRecord, which compares the trimmed
    // code: " A1 " is checked and stored as "A1".
    fields.Bind(m_form->edtCode, m_form->lCode, TextId(12305), &S::GetCode,
                [](S &s, const QString &code) { s.SetCode(code.trimmed()); });
    fields.Bind(m_form->edtName, m_form->lName, TextId(12299), &S::GetName, &S::SetName);
    // A stored kind or scale the list does not have shows no item and is
    // kept as it is.
    fields.Bind(m_form->cbType, m_form->lType, TextId(309), &S::GetType, [](S &s, int index) {
        if (index >= 0)
            s.SetType(uint16_t(index));
    });
    fields.Bind(m_form->cbScale, m_form->lScale, TextId(310), &S::GetScale, [](S &s, int index) {
        if (index >= 0)
            s.SetScale(uint16_t(index));
    });
    fields.Bind(m_form->cbEFRASection, nullptr, TextId(413), &S::GetIsEFRASection, &S::SetIsEFRASection);
    fields.Bind(m_form->cbLicenceRequired, nullptr, TextId(290), &S::GetLicRequired, &S::SetLicRequired);
    // The cast loses nothing, since the age spin boxes run from 0 to the largest uint16_t, 65535.
    const auto ageSetter = [](void (S::*set)(uint16_t)) {
        return [set](S &s, int value) { (s.*set)(uint16_t(value)); };
    };
    fields.Bind(m_form->sedtJunior, m_form->lJunior, TextId(17854), &S::GetJuniorAge, ageSetter(&S::SetJuniorAge));
    fields.Bind(m_form->sedtYouth, m_form->lYouth, TextId(17853), &S::GetYouthAge, ageSetter(&S::SetYouthAge));
    fields.Bind(m_form->sedtSenior, m_form->lSenior, TextId(17855), &S::GetSeniorAge, ageSetter(&S::SetSeniorAge));
    fields.Bind(m_form->cbTransponderMandatory, nullptr, TextId(304), &S::GetZovovTxRequired,
                &S::SetZovovTxRequired);
    fields.Bind(m_form->cbLicenseMandatory, nullptr, TextId(305), &S::GetZovovLicRequired, &S::SetZovovLicRequired);
    fields.Bind(m_form->cbBirthdayMandatory, nullptr, TextId(17852), &S::GetZovovBdRequired,
                &S::SetZovovBdRequired);

    // The form is the context object of this connection and those below, so they end when the form
    // is destroyed.
    QObject::connect(m_form->actChooseRule, &QAction::triggered, m_form, [this] { ChooseRule(); });
    // A field that Save marked as missing loses the mark once it holds a
    // value; only Save marks it again.
    const auto unmark = [this](QWidget *editor) {
        if (HoldsValue(editor))
            SetEditorBackground(editor, RequiredColor);
    };
    // textChanged also fires for texts set by the program. That matters for the rule field, which
    // is read-only: its red mark goes when ChooseRule writes the name into it.
    for (QLineEdit *edit : {static_cast<QLineEdit *>(m_form->edtCode), static_cast<QLineEdit *>(m_form->edtName),
                            static_cast<QLineEdit *>(m_form->edtRule)})
        QObject::connect(edit, &QLineEdit::textChanged, m_form, [unmark, edit] { unmark(edit); });
    for (QComboBox *combo : {static_cast<QComboBox *>(m_form->cbType), static_cast<QComboBox *>(m_form->cbScale)})
        QObject::connect(combo, &QComboBox::currentIndexChanged, m_form, [unmark, combo] { unmark(combo); });
    // Starts with no section: the fields are blank and the rule, voice file and profile fields
    // disabled until one is shown.
    ShowRecord(nullptr);
}

QWidget *TFlow_SectionAdministration::FirstEditor() const {
    return m_form->edtCode;
}

// ---- Showing and reading ----------------------------------------------------

bool TFlow_SectionAdministration::HoldsValue(const QWidget *editor) const {
    // A code or name of blanks alone is none; the first item of a combo
    // is "no choice".
    if (const auto *edit = qobject_cast<const QLineEdit *>(editor))
        return editor == m_form->edtRule ? !edit->text().isEmpty() : !edit->text().trimmed().isEmpty();
    // An index of -1 counts as a value. A stored type of 9, say, has no item and shows as -1; it
    // passes here and the binding leaves it untouched, so such a section can still be saved. Only
    // index 0 is refused.
    if (const auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentIndex() != 0;
    return true;
}

void TFlow_SectionAdministration::ResetRequiredColours() {
    for (QWidget *editor : {static_cast<QWidget *>(m_form->edtCode), static_cast<QWidget *>(m_form->cbType),
                            static_cast<QWidget *>(m_form->cbScale), static_cast<QWidget *>(m_form->edtName),
                            static_cast<QWidget *>(m_form->edtRule)})
        SetEditorBackground(editor, RequiredColor);
}

void TFlow_SectionAdministration::ShowRecord(TQOR_Section *section) {
    // The texts set below are not edits by the user, so tracking is off while they change.
    SetTracking(false);
    // Forgets a rule chosen for the record shown before; RuleToStore prefers this key and would
    // otherwise give that rule to the new section.
    m_chosenRuleKey = 0;
    ResetRequiredColours();
    TButtonEdit *profiles[] = {m_form->edtPracticeProfile, m_form->edtTrainingProfile, m_form->edtQualyProfile,
                               m_form->edtFinalProfile};
    const TGroupType phases[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy,
                                 TGroupType::gtFinal};
    // The two arrays above run in step with actProfileExtra. Profile numbers 0 and 1 keep the
    // extra button hidden, 2 shows it; with no section the number counts as 0, but the field is
    // left blank instead of showing "0".
    for (int i = 0; i < 4; ++i) {
        const uint32_t number = section ? section->GetVoiceProfile(phases[i]) : 0;
        profiles[i]->setText(section ? QString::number(number) : QString());
        profiles[i]->setEnabled(section != nullptr);
        m_form->actProfileExtra[i]->setVisible(number > 1);
    }
    m_form->edtRule->setText(section && section->GetRule() ? section->GetRule()->GetRuleName() : QString());
    m_form->edtRule->setEnabled(section != nullptr);
    // No voice file is chosen here.
    m_form->edtVoiceFile->clear();
    m_form->edtVoiceFile->setEnabled(section != nullptr);
    // Tracking on again at the end.
    TFlow_AdminDialogOf::ShowRecord(section);
}

TQOR_Rule *TFlow_SectionAdministration::RuleToStore() const {
    const TQOR_Section *section = EditedRecord();
    // Without master data a newly chosen key cannot be looked up, so only the rule the section
    // already has can be given, and only if no other was chosen.
    if (!MasterData())
        return m_chosenRuleKey == 0 && section ? section->GetRule() : nullptr;
    // By key: the rules may have been loaded anew since the section was
    // bound to one.
    const uint32_t key = m_chosenRuleKey != 0 ? m_chosenRuleKey : (section ? section->GetRuleId() : 0);
    // With 7 chosen and 3 stored, rule 7 is looked up; with nothing chosen, rule 3; with neither,
    // there is none. A key whose rule has left the master data also ends in none, which
    // ValidateRecord treats as a missing rule.
    return key != 0 ? MasterData()->Rules().FindByKey(key) : nullptr;
}

void TFlow_SectionAdministration::ReadRecord(TQOR_Section &section) {
    // The code without blanks at its ends, the rest as shown. The voice key
    // and the voice profiles are not edited here: the section keeps what it
    // has.
    Fields().Store(section);
    // The rule field is not bound to the record, since it shows only a name; the rule itself is
    // set separately here, after the bound fields.
    section.SetRule(RuleToStore());
}

void TFlow_SectionAdministration::ChooseRule() {
    // While browsing with no section shown there is nothing a rule could be given to. A new
    // section passes, as its state is not Browse.
    if (State() == TState::Browse && !EditedRecord())
        return;
    // The chooser runs its own event loop, in which this dialog can be destroyed. The weak pointer
    // and the chosen key are locals, so they can still be read afterwards; once the pointer has
    // expired, no member may be touched.
    const std::weak_ptr<bool> alive = m_alive;
    uint32_t chosen = 0;
    m_form->setEnabled(false);
    try {
        // Only the key leaves this block. The chooser is destroyed at its end, and the record it
        // selected may not outlast a reload of the master data.
        TFlow_ChooseRule chooser(Environment(), m_form);
        if (chooser.Execute() && chooser.Selected())
            chosen = chooser.Selected()->GetKey();
    } catch (const std::exception &) {
        // No rule was chosen; the form is enabled again below.
        chosen = 0;
    }
    if (alive.expired())
        return;
    m_form->setEnabled(true);
    // The master data may have been loaded anew meanwhile: the rule is
    // looked up by its key.
    TQOR_Rule *rule = chosen && MasterData() ? MasterData()->Rules().FindByKey(chosen) : nullptr;
    if (!rule)
        return;
    m_chosenRuleKey = chosen;
    // Counts as a change.
    m_form->edtRule->setText(rule->GetRuleName());
    // The rule field has no binding to report the change, so the first edit is reported by hand.
    // In the other states an edit is already under way.
    if (State() == TState::Browse)
        Modified(m_form->edtRule);
}

// ---- Saving -----------------------------------------------------------------

bool TFlow_SectionAdministration::ValidateRecord() {
    // Marks of an earlier attempt go first, so that only what is missing now ends up red.
    ResetRequiredColours();
    std::vector<QWidget *> missing;
    // The order decides which field gets the focus, since the first missing one takes it: with
    // scale and name both missing, it is the scale. The rule comes last.
    for (QWidget *editor : {static_cast<QWidget *>(m_form->edtCode), static_cast<QWidget *>(m_form->cbType),
                            static_cast<QWidget *>(m_form->cbScale), static_cast<QWidget *>(m_form->edtName)}) {
        if (!HoldsValue(editor))
            missing.push_back(editor);
    }
    // Asks for the rule itself, not for the text of the field: a name may still be shown although
    // its rule is no longer in the master data.
    if (!RuleToStore())
        missing.push_back(m_form->edtRule);
    if (!missing.empty()) {
        // The page is turned first, so that the marked fields and the one taking the focus are in
        // view when the warning appears.
        m_form->cxPageControl1->setCurrentIndex(TGUI_SectionAdministrationDlg::SectionDataPage);
        for (QWidget *editor : missing)
            SetEditorBackground(editor, MissingColor);
        missing.front()->setFocus();
        Warn(TextId(16483));
        return false;
    }

    const QString code = m_form->edtCode->text().trimmed();
    const TQOR_SectionList *sections = MasterData() ? &MasterData()->Sections() : nullptr;
    // A new section has no stored row to compare with, so its code is checked against the whole
    // list. An existing one passes its own key along, so that its unchanged code can be told from
    // that of another section.
    const TQOR_Section *current = EditMode() == emNew ? nullptr : Current();
    const bool taken = sections && (current ? sections->CodeExists(current->GetKey(), code) : sections->CodeInUse(code));
    if (taken) {
        m_form->cxPageControl1->setCurrentIndex(TGUI_SectionAdministrationDlg::SectionDataPage);
        SetEditorBackground(m_form->edtCode, MissingColor);
        m_form->edtCode->setFocus();
        Warn(TextId(16535));
        return false;
    }
    return true;
}

void TFlow_SectionAdministration::TakeOver(TQOR_Section &section, const TQOR_Section &stored) {
    // The stored values are copied into the object already in the list instead of replacing it, so
    // pointers to this section held by the grid and others stay valid.
    section.CopyRowFrom(stored);
    if (section.GetRule() != stored.GetRule())
        section.SetRule(stored.GetRule());
    // A new name may move the section.
    if (MasterData())
        MasterData()->Sections().Sort();
    // The event's sections are a list of their own and are sorted separately from the master data.
    Race().SortEventSections();
}

// The list takes ownership. Without master data the result is null and the section is destroyed
// with the parameter.
TQOR_Section *TFlow_SectionAdministration::AddToMasterData(std::unique_ptr<TQOR_Section> section) {
    if (!MasterData())
        return nullptr;
    return MasterData()->Sections().Add(std::move(section), true);
}

// A new and a changed section are treated alike, so the flag has no name. The key kept here is
// what MasterDataReloaded uses to find the section again.
void TFlow_SectionAdministration::AfterSave(TQOR_Section &section, bool) {
    KeepCurrentKey();
    Announce(section.GetKey());
}

void TFlow_SectionAdministration::Announce(uint32_t sectionKey) {
    // Sent under this dialog's own id, by which OnBusEvent recognises and skips it. Without a bus
    // nothing is announced.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), KindSectionChanged, int32_t(sectionKey));
}

// ---- Deleting ---------------------------------------------------------------

void TFlow_SectionAdministration::DeleteRecord(TQOR_Section &section) {
    // The registrations go first, in the transaction of the section row.
    TBusyCursor busy;
    // Only the database rows go here. The objects in memory stay as they are until
    // RemoveFromMasterData, which still has to find the registrations by this key.
    const uint32_t key = section.GetKey();
    if (TCore_MasterData *data = MasterData()) {
        const TQOR_UserList &persons = data->Users();
        for (int i = 0; i < persons.Count(); ++i) {
            for (TQOR_UserAdds *registration : RegistrationsOf(*persons.Item(i), key))
                registration->Delete();
        }
    }
    {
        // Rows of registrations that no person in memory holds (those of
        // hidden persons) would point at a section that is gone.
        TQueryGuard query(section.GetEngine());
        // Runs after the loop over the persons in memory and removes whatever rows are left for
        // the key; if none are, it does nothing.
        query->SetSQL(QStringLiteral("DELETE FROM \"user_adds\" WHERE \"section_id\" = ?1"));
        query->Params().BindInt(1, key);
        query->ExecSQL();
    }
    section.Delete();
}

void TFlow_SectionAdministration::RemoveFromMasterData(TQOR_Section *section) {
    const uint32_t key = section->GetKey();
    if (TCore_MasterData *data = MasterData()) {
        const TQOR_UserList &persons = data->Users();
        for (int i = 0; i < persons.Count(); ++i) {
            TQOR_User *person = persons.Item(i);
            // Each registration is taken from its person before it is deleted, so the person never
            // holds a pointer to a freed object.
            for (TQOR_UserAdds *registration : RegistrationsOf(*person, key)) {
                person->RemovePilot(registration);
                delete registration;
            }
        }
    }
    // The section goes last, when no registration in memory refers to it any more.
    TFlow_AdminDialogOf::RemoveFromMasterData(section);
}

void TFlow_SectionAdministration::AfterDelete(const std::vector<uint32_t> &keys) {
    // The current section may be among those deleted; with the key at 0 a later reload does not
    // search for it.
    m_currentKey = 0;
    for (uint32_t key : keys)
        Announce(key);
}

// ---- The list ---------------------------------------------------------------

void TFlow_SectionAdministration::CountRegistrations() {
    m_registrationCounts.clear();
    // Kept apart from the counts because an empty table has two meanings: no registrations at all,
    // or a count that could not be made.
    m_countsKnown = false;
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine)
        return;
    try {
        m_registrationCounts =
            TBaseObject::CountRowsPerKey(*engine, QStringLiteral("user_adds"), QStringLiteral("section_id"));
        // Reached only when the query did not throw, so a failed count leaves this false.
        m_countsKnown = true;
    } catch (const std::exception &) {
        // The column stays empty; the list shows all the same.
        m_registrationCounts.clear();
    }
}

QString TFlow_SectionAdministration::RegistrationCountText(const TQOR_Section &section) const {
    // With known counts a section absent from the table shows "0"; with unknown counts the cell is
    // blank, so that a failure does not look like zero registrations.
    return m_countsKnown ? QString::number(m_registrationCounts.value(section.GetKey(), 0)) : QString();
}

void TFlow_SectionAdministration::FillGrid() {
    TBusyCursor busy;
    // The counts must be fresh before the base class fills the list, because the registration
    // column reads them for its rows.
    CountRegistrations();
    TFlow_AdminDialogOf::FillGrid();
}

void TFlow_SectionAdministration::FocusedRowChanged(int row) {
    TFlow_AdminDialogOf::FocusedRowChanged(row);
    // The section with the focus shows at once.
    if (State() == TState::Browse && Current() && Model() && Model()->RowAt(row) == Current()) {
        KeepCurrentKey();
        ShowRecord(Current());
    }
}

void TFlow_SectionAdministration::ShowSection(uint32_t sectionKey) {
    // Comes before the lookup, so the state is reset even when the key matches no section and
    // nothing else happens.
    ResetState();
    TQOR_Section *section = MasterData() ? MasterData()->Sections().FindByKey(sectionKey) : nullptr;
    if (!section)
        return;
    SetCurrent(section);
    KeepCurrentKey();
    if (Model())
        m_form->lpList->SelectRow(Model()->RowOf(section));
    // Remove takes the highlighted row: the section when the list shows it.
    UpdateRemove();
    // The change of page shows it.
    ShowPage(TGUI_AdminDialogDlg::DetailPage);
}

// ---- Messages ---------------------------------------------------------------

void TFlow_SectionAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    if (senderId == DialogId())
        return;
    try {
        // An import can replace the objects themselves, so the full reload is needed. The messages
        // below concern sections that are still there and only need the list filled again.
        if (senderId == ImportId && (kind == KindImportFinished || kind == KindImportReloaded)) {
            MasterDataReloaded();
            return;
        }
        if ((senderId == EventLoaderId && kind == KindEventLoaded) ||
            (senderId == CloseEventId && kind == KindEventClosed) ||
            (senderId == EventSectionsId && kind == KindEventSectionsChanged)) {
            // The marks of the sections in use changed; Remove follows the
            // rows still highlighted, never the current section alone.
            FillGrid();
            // In the other states Remove is left as it is.
            if (State() == TState::Browse)
                UpdateRemove();
        }
    } catch (...) {
        // A message never breaks the dialog that hears it.
    }
}

void TFlow_SectionAdministration::MasterDataReloaded() {
    // The records the dialog borrowed are gone: the grid lets go of them
    // first, then each is found again by its key.
    if (Model())
        Model()->Clear();
    // Key 0 means no current section. The old pointer is never followed; it is replaced by the
    // result of this lookup, which is null when the section is gone.
    TQOR_Section *current = m_currentKey && MasterData() ? MasterData()->Sections().FindByKey(m_currentKey) : nullptr;
    SetCurrent(current);
    if (!current)
        m_currentKey = 0;
    FillGrid();
    switch (State()) {
    case TState::Browse:
        // A null section is passed on too, which empties the fields of one that no longer exists.
        if (EditMode() == emExisting)
            ShowRecord(current);
        UpdateRemove();
        break;
    case TState::Modified:
        // The edits stay for Save, unless their section is gone.
        if (EditMode() == emExisting && !current)
            Cancel();
        break;
    // A new section is not in the list and needs no lookup. A rule chosen for it is held as a key,
    // which RuleToStore resolves against the reloaded rules.
    case TState::New:
        break;
    }
}
