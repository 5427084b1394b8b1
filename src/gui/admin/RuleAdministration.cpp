/*
 * Builds the wizard window in which rules are created, edited, copied and deleted, and runs it.
 * The form class makes the pages and registers their controls by name. The flow class binds the
 * field table to a rule model and reads the controls into a snapshot, which the navigation
 * functions turn into steps, button states and effects. Move carries out a step in a fixed order:
 * buttons, check, action, page, buttons, effects. The rule in hand is kept as a key and looked up
 * on use, since a reload may free the rule objects. Code that changes controls itself switches
 * tracking off first, so that the change does not count as the user's.
 */
#include "gui/admin/RuleWizardPages.h"  // first: see there

#include "gui/admin/RuleAdministration.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/FormControls.h"
#include "gui/admin/Choosers.h"
#include "model/MasterData.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

// The colour given to the cells of a rule that is in use; for other rules the column functions
// return an invalid QColor.
const QColor TFlow_RuleAdministration::InUseColor(0x00, 0xFF, 0x00);

namespace {

using R = TQOR_Rule;

QPushButton *BarButton(QWidget *bar, const char *name, int textId) {
    return Named(new QPushButton(bar), name, textId);
}

// Date editors made by hand get their format and calendar popup here, so that the list, copy and
// delete pages show dates alike. The parent owns the editor.
QDateEdit *DateEdit(QWidget *parent, const char *name) {
    auto *edit = Named(new QDateEdit(parent), name);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    edit->setCalendarPopup(true);
    return edit;
}

QPlainTextEdit *Memo(QWidget *parent, const char *name) {
    auto *memo = Named(new QPlainTextEdit(parent), name);
    memo->setMaximumHeight(90);
    return memo;
}

// A row of label and editor in a grid.
void PlaceRow(QGridLayout *grid, QWidget *label, QWidget *editor) {
    // An empty QGridLayout already reports one row, so the first pair lands in row 1, the next in
    // row 2; row 0 stays empty and takes no height. Appending by rowCount() lets rows be added to
    // a grid that other code has begun.
    const int row = grid->rowCount();
    if (label) {
        grid->addWidget(label, row, 0);
        if (auto *text = qobject_cast<QLabel *>(label))
            text->setBuddy(editor);
    }
    grid->addWidget(editor, row, 1);
}

// The header texts of a page (second 0: none), from the wizard's page table;
// the pages the table does not list: the list page's own.
std::pair<int, int> HeaderTexts(int page) {
    // The table is asked first, so an entry for 13, 15 or 16 there would win over the texts below.
    // A page found in neither place gets {0, 0}, and BuildFrame then makes no header group for it.
    for (const TRuleWizardPage &entry : RuleWizardPages()) {
        if (entry.Page == page)
            return {entry.HeaderTextId, entry.SecondHeaderTextId};
    }
    switch (page) {
    case 13:
        return {TextId(931), TextId(948)};
    case 15:
        return {TextId(951), TextId(952)};
    case 16:
        return {TextId(954), 0};
    default:
        return {0, 0};
    }
}

// The page must have its layout already. The group is returned without a layout of its own:
// whoever fills it installs one. A text id of 0 leaves the title empty.
QGroupBox *HeaderGroup(QWidget *page, const QString &name, int textId) {
    auto *group = new QGroupBox(page);
    group->setObjectName(name);
    if (textId)
        SetTextId(group, textId);
    page->layout()->addWidget(group);
    return group;
}

// The control the field rows made of that name; one made here when the rows
// lack it.
template <class T>
T *FindOrMake(QWidget *parent, const char *name, TRuleWizardControls &controls, int page) {
    // The cast is part of the search: a control of that name but of another class counts as not
    // found. A control made here is registered with no label, so code that asks its entry for a
    // label must expect null.
    if (T *found = qobject_cast<T *>(controls.Find(QString::fromLatin1(name))))
        return found;
    auto *made = Named(new T(parent), name);
    if (auto *grid = qobject_cast<QGridLayout *>(parent->layout()))
        grid->addWidget(made, grid->rowCount(), 1);
    controls.Add(made->objectName(), made, nullptr, page);
    return made;
}

} // namespace

// ---- TGUI_RuleAdministrationDlg ---------------------------------------------

TGUI_RuleAdministrationDlg::TGUI_RuleAdministrationDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_RuleAdministrationDlg"));
    // The order matters: BuildFrame makes the page contents and header groups that the other
    // builders put their controls in, and the field loop below must run before BuildRulePage and
    // BuildCopyPage, which look up in m_controls what the loop made.
    BuildFrame();
    BuildModePage();
    BuildListPage();
    // Page 0 holds the mode group, and pages 13 and 16 are built by hand in BuildListPage and
    // BuildDeletePage, so the field table is not applied to them.
    for (int page = 1; page < PageCount; ++page) {
        if (page == 13 || page == 16)
            continue;
        // Page 14: the rule's data in the first group, its type buttons in
        // the second; page 15: the copy's data in the second.
        QGroupBox *target = page == 15 && SecondPageHeader(page) ? SecondPageHeader(page) : PageHeader(page);
        if (!target)
            continue;
        QGroupBox *second = page == 14 ? SecondPageHeader(page) : nullptr;
        // The callback chooses a parent for a single field: on page 14 radio buttons go to the
        // second group, everything else gets null. On other pages `second` is null and so is the
        // answer for each field.
        BuildRuleFieldPage(page, target, m_controls, [second](const TRuleField &field) -> QWidget * {
            return second && field.Kind == TRuleFieldKind::RadioButton ? second : nullptr;
        });
    }
    BuildRulePage();
    BuildCopyPage();
    BuildDeletePage();
    // The stretch pushes the controls of a page to its top. Page 13 gets none, because there the
    // list is to take the spare height.
    for (int page = 0; page < PageCount; ++page) {
        if (page != 13)
            static_cast<QVBoxLayout *>(PageContent(page)->layout())->addStretch(1);
    }
    resize(913, 654);
    SetPlacement(DialogIds::RuleAdministration, 854, 539);
    FormCreate();
}

TGUI_RuleAdministrationDlg::~TGUI_RuleAdministrationDlg() = default;

// Null both for an index outside 0 to PageCount - 1 and for a page without a header text, so
// callers that loop over pages have to test it. Page 13 gets its group from BuildFrame, which
// falls back to text 948.
QGroupBox *TGUI_RuleAdministrationDlg::PageHeader(int index) const {
    return index >= 0 && index < PageCount ? m_headers[size_t(index)] : nullptr;
}

QGroupBox *TGUI_RuleAdministrationDlg::SecondPageHeader(int index) const {
    return index >= 0 && index < PageCount ? m_secondHeaders[size_t(index)] : nullptr;
}

// Creates the pages, their header groups and the button bar. The four vectors are appended to once
// per turn of the loop, null pointers included, so the index of a page is also its index in each
// of them.
void TGUI_RuleAdministrationDlg::BuildFrame() {
    auto *layout = new QVBoxLayout(this);
    pnlWizzard = Named(new QWidget(this), "pnlWizzard");
    auto *wizard = new QVBoxLayout(pnlWizzard);
    wizard->setContentsMargins(0, 0, 0, 0);
    cxPageControl = Named(new QTabWidget(pnlWizzard), "cxPageControl");
    // With the tab bar hidden the user goes from page to page by the buttons below, and so through
    // the checks in Move.
    cxPageControl->tabBar()->hide();
    wizard->addWidget(cxPageControl);
    layout->addWidget(pnlWizzard, 1);

    for (int i = 0; i < PageCount; ++i) {
        auto *page = new QWidget;
        // The sheet names count from 1 and the content names below from 0: page 13 is cxTabSheet14
        // with pnlPage13.
        page->setObjectName(QStringLiteral("cxTabSheet%1").arg(i + 1));
        cxPageControl->addTab(page, QString());
        // The settings of a page may be more than the window shows: they
        // scroll.
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(page);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("pnlPage%1").arg(i));
        new QVBoxLayout(content);
        scroll->setWidget(content);
        pageLayout->addWidget(scroll);
        // For example, page 16 without an entry in the table gives 954 and 0: one group gbPage16,
        // and a null second header. The two values are then changed for pages 0 and 13 before the
        // groups are made.
        auto [first, second] = HeaderTexts(i);
        if (i == 0) {
            // The mode group is the page's header.
            first = second = 0;
        } else if (i == 13) {
            // The first header is the label above the list (pnlHeader14);
            // the list's group has the second.
            first = second ? second : TextId(948);
            second = 0;
        }
        m_pages.push_back(page);
        m_contents.push_back(content);
        m_headers.push_back(first ? HeaderGroup(content, QStringLiteral("gbPage%1").arg(i), first) : nullptr);
        m_secondHeaders.push_back(second ? HeaderGroup(content, QStringLiteral("gbPage%1Second").arg(i), second)
                                         : nullptr);
    }

    pnlToolBar = Named(new QWidget(this), "pnlToolBar");
    auto *bar = new QHBoxLayout(pnlToolBar);
    bar->addStretch(1);
    btnBack = BarButton(pnlToolBar, "btnBack", TextId(113));
    btnNext = BarButton(pnlToolBar, "btnNext", TextId(112));
    btnSave = BarButton(pnlToolBar, "btnSave", TextId(115));
    btnCopy = BarButton(pnlToolBar, "btnCopy", TextId(707));
    btnDelete = BarButton(pnlToolBar, "btnDelete", TextId(708));
    btnCancel = BarButton(pnlToolBar, "btnCancel", TextId(102));
    btnClose = BarButton(pnlToolBar, "btnClose", TextId(107));
    for (QPushButton *button : {btnBack, btnNext, btnSave, btnCopy, btnDelete, btnCancel, btnClose})
        bar->addWidget(button);
    // The state before any page was shown. Later ApplyButtons changes those buttons a state names
    // and leaves the rest as they are, so this start has to be complete.
    btnBack->setEnabled(false);
    btnNext->setDefault(true);
    btnSave->setVisible(false);
    btnSave->setEnabled(false);
    btnCopy->setVisible(false);
    btnDelete->setVisible(false);
    btnCancel->setVisible(false);
    layout->addWidget(pnlToolBar);
}

void TGUI_RuleAdministrationDlg::BuildModePage() {
    QWidget *page = PageContent(0);
    // The position of a text is the mode: Mode() casts the item index to TMode and SetMode writes
    // it back. Reordering these texts without the enumeration would, for instance, start a delete
    // where the user chose a copy. The group is registered as a control so that Choices() includes
    // the chosen mode.
    rgWhatToDo = new TRadioGroup(page, QStringLiteral("rgWhatToDo"), TextId(714),
                                 {TextId(715), TextId(716), TextId(717), TextId(718)});
    rgWhatToDo->SetItemIndex(0);
    page->layout()->addWidget(rgWhatToDo);
    m_controls.Add(rgWhatToDo->objectName(), rgWhatToDo, nullptr, 0);
}

void TGUI_RuleAdministrationDlg::BuildListPage() {
    QWidget *page = PageContent(13);
    // The cast holds because BuildFrame gives each page content a QVBoxLayout. The layout already
    // contains the group of the list, hence the insertion at 0 to get the label above it.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    pnlHeader14 = Named(new QLabel(page), "pnlHeader14", TextId(931));
    layout->insertWidget(0, pnlHeader14);

    auto *list = new QVBoxLayout(PageHeader(13));
    lpRules = new TListPage(PageHeader(13), "cxRuleTable");
    edtTools = lpRules->edtTools;
    list->addWidget(lpRules, 1);
    // The group of the list takes the free height; the label above and the details below keep what
    // they need.
    layout->setStretchFactor(PageHeader(13), 1);

    pnlHeader16 = Named(new QWidget(page), "pnlHeader16");
    auto *grid = new QGridLayout(pnlHeader16);
    lblRuleNameLoad = Named(new QLabel(pnlHeader16), "lblRuleNameLoad", TextId(925));
    edtRuleNameLoad = Named(new QLineEdit(pnlHeader16), "edtRuleNameLoad");
    // Read-only matters beyond typing: EditorChanged passes over read-only line edits and memos,
    // so the details of the highlighted rule are not taken for an edit.
    edtRuleNameLoad->setReadOnly(true);
    lblRuleDescriptionLoad = Named(new QLabel(pnlHeader16), "lblRuleDescriptionLoad", TextId(926));
    memDescriptionLoad = Memo(pnlHeader16, "memDescriptionLoad");
    memDescriptionLoad->setReadOnly(true);
    dedtRuleValidFromLoad = DateEdit(pnlHeader16, "dedtRuleValidFromLoad");
    dedtRuleValidFromLoad->setReadOnly(true);
    dedtRuleValidToLoad = DateEdit(pnlHeader16, "dedtRuleValidToLoad");
    dedtRuleValidToLoad->setReadOnly(true);
    PlaceRow(grid, lblRuleNameLoad, edtRuleNameLoad);
    PlaceRow(grid, lblRuleDescriptionLoad, memDescriptionLoad);
    auto *dates = new QHBoxLayout;
    dates->addWidget(dedtRuleValidFromLoad);
    dates->addWidget(dedtRuleValidToLoad);
    dates->addStretch(1);
    grid->addLayout(dates, grid->rowCount(), 1);
    layout->addWidget(pnlHeader16);
}

void TGUI_RuleAdministrationDlg::BuildRulePage() {
    // The field rows give these; the form names them for its controller.
    QGroupBox *data = PageHeader(14);
    edtEditRuleName = FindOrMake<QLineEdit>(data, "edtEditRuleName", m_controls, 14);
    memEditDescription = FindOrMake<QPlainTextEdit>(data, "memEditDescription", m_controls, 14);
    dedtEditRuleValidFrom = FindOrMake<QDateEdit>(data, "dedtEditRuleValidFrom", m_controls, 14);
    dedtEditRuleValidTo = FindOrMake<QDateEdit>(data, "dedtEditRuleValidTo", m_controls, 14);
    // Without a second header the type buttons go into the data group, so that the lookups below
    // have a parent in either case.
    QGroupBox *types = SecondPageHeader(14) ? SecondPageHeader(14) : data;
    rbStandardRule = FindOrMake<QRadioButton>(types, "rbStandardRule", m_controls, 14);
    rbTopPlusRule = FindOrMake<QRadioButton>(types, "rbTopPlusRule", m_controls, 14);
    rbCombinationRule = FindOrMake<QRadioButton>(types, "rbCombinationRule", m_controls, 14);
    rbOpenPromo = FindOrMake<QRadioButton>(types, "rbOpenPromo", m_controls, 14);
    rbPerformanceRule = FindOrMake<QRadioButton>(types, "rbPerformanceRule", m_controls, 14);
    // The type can be shown when a stored rule has it, but the user cannot pick it on this page.
    rbPerformanceRule->setEnabled(false);
    // The label is the one the field row made for the editor. It is renamed to the name given
    // here, and PageChanged later rewrites its text through the member: 927 for a new rule, 925
    // otherwise.
    const TRuleWizardControls::TEntry *name = m_controls.Entry(QStringLiteral("edtEditRuleName"));
    lRuleName = name ? qobject_cast<QLabel *>(name->Label) : nullptr;
    if (!lRuleName)
        lRuleName = Named(new QLabel(data), "lRuleName", TextId(925));
    lRuleName->setObjectName(QStringLiteral("lRuleName"));
    const TRuleWizardControls::TEntry *description = m_controls.Entry(QStringLiteral("memEditDescription"));
    lRuleDescription = description ? qobject_cast<QLabel *>(description->Label) : nullptr;
    if (!lRuleDescription)
        lRuleDescription = Named(new QLabel(data), "lRuleDescription", TextId(926));
    lRuleDescription->setObjectName(QStringLiteral("lRuleDescription"));
}

void TGUI_RuleAdministrationDlg::BuildCopyPage() {
    QGroupBox *source = PageHeader(15);
    auto *grid = new QGridLayout(source);
    edtCopyRuleName = Named(new QLineEdit(source), "edtCopyRuleName");
    memCopyDescription = Memo(source, "memCopyDescription");
    dedtCopyRuleValidFrom = DateEdit(source, "dedtCopyRuleValidFrom");
    dedtCopyRuleValidTo = DateEdit(source, "dedtCopyRuleValidTo");
    // The source of the copy is shown, not edited: FillSourcePage writes these four, and CopyClick
    // compares the new name with the one shown here.
    for (QWidget *editor : std::initializer_list<QWidget *>{edtCopyRuleName, memCopyDescription,
                                                            dedtCopyRuleValidFrom, dedtCopyRuleValidTo})
        editor->setEnabled(false);
    PlaceRow(grid, Named(new QLabel(source), "lCopyRuleName", TextId(925)), edtCopyRuleName);
    PlaceRow(grid, Named(new QLabel(source), "lCopyDescription", TextId(926)), memCopyDescription);
    auto *dates = new QHBoxLayout;
    dates->addWidget(dedtCopyRuleValidFrom);
    dates->addWidget(dedtCopyRuleValidTo);
    dates->addStretch(1);
    grid->addLayout(dates, grid->rowCount(), 1);

    QGroupBox *copy = SecondPageHeader(15) ? SecondPageHeader(15) : source;
    edtNewSchemeName = FindOrMake<QLineEdit>(copy, "edtNewSchemeName", m_controls, 15);
    mNewDescription = FindOrMake<QPlainTextEdit>(copy, "mNewDescription", m_controls, 15);
    dedtNewRuleValidFrom = FindOrMake<QDateEdit>(copy, "dedtNewRuleValidFrom", m_controls, 15);
    dedtNewRuleValidTo = FindOrMake<QDateEdit>(copy, "dedtNewRuleValidTo", m_controls, 15);
}

void TGUI_RuleAdministrationDlg::BuildDeletePage() {
    // The field loop in the constructor skips page 16, so this group has no layout yet and can
    // take the grid.
    QGroupBox *data = PageHeader(16);
    auto *grid = new QGridLayout(data);
    edtRemoveRuleName = Named(new QLineEdit(data), "edtRemoveRuleName");
    memRemoveDescription = Memo(data, "memRemoveDescription");
    dedtRemoveRuleValidFrom = DateEdit(data, "dedtRemoveRuleValidFrom");
    dedtRemoveRuleValidTo = DateEdit(data, "dedtRemoveRuleValidTo");
    // Disabled, as the page just shows which rule is about to go. What is deleted comes from the
    // keys collected in RunAction, not from these editors.
    for (QWidget *editor : std::initializer_list<QWidget *>{edtRemoveRuleName, memRemoveDescription,
                                                            dedtRemoveRuleValidFrom, dedtRemoveRuleValidTo})
        editor->setEnabled(false);
    PlaceRow(grid, Named(new QLabel(data), "lRemoveRuleName", TextId(925)), edtRemoveRuleName);
    PlaceRow(grid, Named(new QLabel(data), "lRemoveDescription", TextId(926)), memRemoveDescription);
    auto *dates = new QHBoxLayout;
    dates->addWidget(dedtRemoveRuleValidFrom);
    dates->addWidget(dedtRemoveRuleValidTo);
    dates->addStretch(1);
    grid->addLayout(dates, grid->rowCount(), 1);
}

// ---- TFlow_RuleAdministration -----------------------------------------------

namespace {

// A date field shows the date of the value; today for none.
void ShowDate(QDateEdit *edit, const QDateTime &value) {
    edit->setDate(value.isValid() ? value.date() : QDate::currentDate());
}

} // namespace

// Without an engine there is no model: the form is still built and shown, but loading, saving,
// copying and choosing return early, and the page checks pass. The bindings come first, then the
// list, the signals, and at last the reset that puts a new rule on the form.
TFlow_RuleAdministration::TFlow_RuleAdministration(const TDialogEnvironment &env) : TFlow_Template(env) {
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(DialogIds::RuleAdministration);
    m_form.reset(new TGUI_RuleAdministrationDlg(env));
    SetForm(m_form.get());
    if (env.Engine)
        m_model = std::make_unique<TRuleWizardModel>(*env.Engine);

    TGUI_RuleAdministrationDlg *form = m_form.get();
    // An object that serves as the context of the connections. Qt cuts a connection when its
    // context is destroyed, so the destructor ends the wiring to this flow by deleting this one
    // object.
    m_wiring = std::make_unique<QObject>();
    QObject *context = m_wiring.get();
    TRuleWizardControls &controls = form->Controls();
    // Every field row bound to the model through its control.
    for (const TRuleField &field : RuleFields()) {
        // A field whose control was not made stays unbound: the form neither shows nor changes its
        // value in the model.
        const TRuleWizardControls::TEntry *entry = controls.Entry(QString::fromLatin1(field.Control));
        if (!entry)
            continue;
        BindRuleField(m_fields, field, {entry->Control, qobject_cast<QLabel *>(entry->Label)});
    }

    // The list of rules.
    const TListColumn<R>::TColour inUse = [](const R &rule) { return rule.GetInUse() ? InUseColor : QColor(); };
    const auto empty = [](const R &) { return QString(); };
    // The order must agree with the column constants used below (colName, colLocked, colFlag).
    // Beside its text a column can give a typed value: keys and counts as numbers, dates as dates,
    // names in upper case. These compare by value where the shown text would not: as text, 10
    // comes before 9.
    TListColumns<R> columns = {
        {0, 10, [](const R &rule) { return rule.GetInUse() ? QStringLiteral("1") : QStringLiteral("0"); },
         [](const R &rule) { return QVariant(rule.GetInUse() ? 1 : 0); }, inUse},
        {0, 10, empty, {}, inUse},
        {TextId(929), 50, [](const R &rule) { return QString::number(rule.GetKey()); },
         [](const R &rule) { return QVariant::fromValue(rule.GetKey()); }, inUse},
        {TextId(930), 200, [](const R &rule) { return rule.GetRuleName(); },
         [](const R &rule) { return QVariant(rule.GetRuleName().toUpper()); }, inUse},
        {TextId(24588), 110, [form](const R &rule) { return rule.GetTypeText(*form); }, {}, inUse},
        {TextId(12472), 70, [this](const R &rule) { return QString::number(ListedSectionCount(rule)); },
         [this](const R &rule) { return QVariant::fromValue(ListedSectionCount(rule)); }, inUse},
        {TextId(24657), 60,
         [form, env](const R &rule) {
             // Without master data the configuration cannot be judged and the cell shows text 105,
             // the same as for a rule that is not valid.
             const bool valid = env.MasterData && rule.IsConfigurationValid(env.MasterData->PointsSchemes());
             return form->GetText(valid ? TextId(104) : TextId(105));
         },
         {}, inUse},
        {TextId(17610), 80, [](const R &rule) { return DayText(rule.GetValidFrom()); },
         [](const R &rule) { return QVariant(rule.GetValidFrom()); }, inUse},
        {TextId(17611), 80, [](const R &rule) { return DayText(rule.GetValidTo()); },
         [](const R &rule) { return QVariant(rule.GetValidTo()); }, inUse},
    };
    QTableView *grid = form->Grid();
    // Set before sorting is enabled, because QTableView sorts at once by the current indicator
    // when sorting is switched on. The list so starts in ascending order of names.
    grid->horizontalHeader()->setSortIndicator(colName, Qt::AscendingOrder);
    m_rules = form->lpRules->SetColumns<R>(env, QStringLiteral("MasterDataRule.ini"), std::move(columns));
    m_rules->SetFilter([](const R &rule, const QString &text) { return rule.MatchesFilter(text); });
    grid->setSortingEnabled(true);
    for (int column : {colLocked, colFlag}) {
        grid->setColumnHidden(column, true);
        grid->setColumnWidth(column, 10);
    }

    // The wiring, cut before the form goes.
    QObject::connect(form->lpRules, &TListPage::HighlightChanged, context, [this] { UpdateListNext(); });
    QObject::connect(form->btnNext, &QPushButton::clicked, context, [this] { GoNext(); });
    QObject::connect(form->btnBack, &QPushButton::clicked, context, [this] { GoBack(); });
    QObject::connect(form->btnSave, &QPushButton::clicked, context, [this] { SaveClick(); });
    QObject::connect(form->btnCopy, &QPushButton::clicked, context, [this] { CopyClick(); });
    QObject::connect(form->btnDelete, &QPushButton::clicked, context, [this] { DeleteClick(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, context, [this] { CancelEdit(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, context, [this] {
        if (m_form)
            m_form->CloseForm();
    });
    // SetPage calls PageChanged itself and holds m_settingPage meanwhile; without the test the
    // handler would run twice for a page set by code. A page change from elsewhere is still
    // handled here.
    QObject::connect(form->cxPageControl, &QTabWidget::currentChanged, context, [this](int page) {
        if (!m_settingPage)
            PageChanged(page);
    });
    QObject::connect(form->lpRules, &TListPage::CurrentRowChanged, context, [this](int row) { RuleFocused(row); });
    QObject::connect(form->lpRules, &TListPage::RowActivated, context, [this](int row) { RuleDoubleClick(row); });
    QObject::connect(form->lpRules, &TListPage::FilterChanged, context,
                     [this](const QString &text) { SetSearchText(text); });
    for (const TRuleField &field : RuleFields()) {
        auto *chooser = qobject_cast<TChooserEdit *>(controls.Find(QString::fromLatin1(field.Control)));
        if (!chooser || field.Kind != TRuleFieldKind::Chooser)
            continue;
        // The connection keeps the address of the table row, and ShowChoice compares rows by
        // address. RuleFields() must therefore return the same rows on each call and keep them as
        // long as this dialog lives.
        const TRuleField *row = &field;
        QObject::connect(chooser->actChoose, &QAction::triggered, context, [this, row] { RunChooser(*row); });
        if (chooser->actClear)
            QObject::connect(chooser->actClear, &QAction::triggered, context, [this, row] { ClearChooser(*row); });
    }
    // A child of a disabled form counts as disabled too, so while RunChooser has the form disabled
    // the window refuses to close under the open chooser.
    form->SetCloseQuery([this] { return !m_form || m_form->btnClose->isEnabled(); });

    // The form starts as a new rule.
    ResetForm();
}

TFlow_RuleAdministration::~TFlow_RuleAdministration() {
    // The wiring goes first, so that nothing the form does while it is torn down calls into a half
    // destroyed flow. The modified callback and the close query capture this object and are
    // dropped for the same reason.
    m_wiring.reset();
    SetModifiedCallback({});
    SetTracking(false);
    if (m_form)
        m_form->SetCloseQuery({});
}

// The state is reset before the window appears, so each opening starts on the mode page with a
// list read anew. BringToFront shows the form without that reset and so keeps an edit in progress.
void TFlow_RuleAdministration::Show() {
    ResetState();
    if (m_form) {
        m_form->ShowForm();
        m_form->rgWhatToDo->setFocus();
    }
}

void TFlow_RuleAdministration::BringToFront() {
    if (m_form)
        m_form->ShowForm();
}

void TFlow_RuleAdministration::HookEditControls() {
    TFlow_Template::HookEditControls();
    SetModifiedCallback([this](QObject *sender) { EditorChanged(sender); });
}

// Takes the dialog back to the mode page with no rule chosen. The filter is cleared before the
// list is filled, so ShowRule, which starts with this reset, can find the row of its rule
// afterwards. Tracking is switched on here and not restored, because this is where work with the
// dialog begins.
void TFlow_RuleAdministration::ResetState() {
    TFlow_Template::ResetState();
    if (!m_form)
        return;
    SetCaption();
    m_modified = false;
    m_currentKey = 0;
    m_deleteKeys.clear();
    m_structureChanged = false;
    m_form->btnCopy->setVisible(false);
    m_form->btnDelete->setVisible(false);
    m_form->lpRules->ClearFilter();
    SetPage(ModePage);
    SetTracking(true);
    FillRuleGrid();
}

// An index outside the enumeration, such as -1 when no button is checked, counts as modeEdit.
// TMode must stay contiguous from modeEdit to modeDelete for this range test.
TFlow_RuleAdministration::TMode TFlow_RuleAdministration::Mode() const {
    const int index = m_form ? m_form->rgWhatToDo->ItemIndex() : 0;
    return index >= modeEdit && index <= modeDelete ? TMode(index) : modeEdit;
}

// Looked up on each call instead of keeping a pointer, because a reload of the master data may
// free the rule. Key 0 stands for no rule; a key that no longer exists also gives null, so callers
// have to test the result.
TQOR_Rule *TFlow_RuleAdministration::CurrentRule() const {
    TCore_MasterData *data = Environment().MasterData;
    return data && m_currentKey ? data->Rules().FindByKey(m_currentKey) : nullptr;
}

// Null in copy and delete mode even when a rule is chosen: there the current rule is the source,
// and what is on the form must not be taken from or written to it.
TQOR_Rule *TFlow_RuleAdministration::EditedRule() const {
    return Mode() == modeEdit ? CurrentRule() : nullptr;
}

void TFlow_RuleAdministration::SetCaption(const QString &ruleName) {
    if (!m_form)
        return;
    // The test is for a null string, not an empty one. The call without a name restores the plain
    // caption by its text id, while a stored name that is empty but not null still gives the
    // caption with the dash.
    if (ruleName.isNull())
        m_form->SetCaptionKey(TextId(16422), 18);
    else
        m_form->SetCaptionText(m_form->GetText(TextId(16422)) + QStringLiteral("  -  ") + ruleName, 18);
}

// ---- Messages -----------------------------------------------------------------

void TFlow_RuleAdministration::Warn(int textId) {
    if (m_form)
        ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(textId), mkWarning, mbOk);
}

void TFlow_RuleAdministration::WarnCheckFailed(int page, int textId) {
    if (!m_form)
        return;
    QString text = m_form->GetText(textId);
    // On this page the message names what failed, one line per failure below the general text.
    // RunPageCheck has stored the form into the model just before, so the failures are worked out
    // from what the user sees, with the present enabled state of the controls.
    if (page == MoveUpPage && m_model) {
        const TRuleWizardControls &controls = m_form->Controls();
        const TRuleIsEnabled isEnabled = [&controls](const QString &control) { return controls.IsEnabled(control); };
        QStringList lines;
        for (const TMoveUpFailure &failure : MoveUpFailures(*m_model, isEnabled))
            lines << MoveUpFailureText(failure, *m_form.get());
        if (!lines.isEmpty())
            text += QStringLiteral("\n\n") + lines.join(u'\n');
    }
    ShowMessageBoxOnForm(*m_form.get(), text, mkWarning, mbOk);
}

// Without a form the answer is mrCancel, which the callers take neither for mrYes nor for mrOk, so
// nothing is stored or deleted. The box runs while the dialog may be destroyed; callers check
// m_alive before they touch members again.
int TFlow_RuleAdministration::Ask(int textId, int buttons, int kind) {
    if (!m_form)
        return mrCancel;
    return ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(textId), TMsgDlgKind(kind),
                                TMsgDlgButtons(TMsgDlgButton(buttons)));
}

void TFlow_RuleAdministration::ShowStoreError(int textId, const QString &detail) {
    if (m_form)
        ShowMessageBoxOnForm(*m_form.get(), FormatCaption(m_form->GetText(textId), {detail}), mkError, mbOk);
}

// ---- The list -----------------------------------------------------------------

void TFlow_RuleAdministration::CountSections() {
    // The flag is lowered before the query and raised after it, so neither a missing engine nor an
    // exception leaves old counts in force. One query covers the whole list instead of one per
    // rule.
    m_sectionCounts.clear();
    m_countsKnown = false;
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine)
        return;
    try {
        m_sectionCounts = TBaseObject::CountRowsPerKey(*engine, QStringLiteral("sections"), QStringLiteral("rule_id"));
        m_countsKnown = true;
    } catch (const std::exception &) {
        // Counted as used: a rule is never deleted on a count that failed.
        m_sectionCounts.clear();
    }
}

// A rule that the result lacks is used by no section and gives 0. UnknownSectionCount has to
// differ from 0, because UpdateListNext and DeleteClick read 0 as free to be deleted.
uint32_t TFlow_RuleAdministration::ListedSectionCount(const TQOR_Rule &rule) const {
    return m_countsKnown ? m_sectionCounts.value(rule.GetKey(), 0) : UnknownSectionCount;
}

void TFlow_RuleAdministration::FillRuleGrid() {
    if (!m_rules)
        return;
    // The grid gets plain pointers to rules that the master data owns. It must be filled again
    // after whatever may free or replace rules, and before anything reads its rows: hence the
    // calls after save, delete and reload.
    TBusyCursor busy;
    CountSections();
    std::vector<R *> rows;
    if (TCore_MasterData *data = Environment().MasterData) {
        const TQOR_RuleList &rules = data->Rules();
        rows.reserve(size_t(rules.Count()));
        for (int i = 0; i < rules.Count(); ++i)
            rows.push_back(rules.Item(i));
    }
    m_rules->SetRows(std::move(rows));
}

void TFlow_RuleAdministration::ClearListSelection() {
    // While the flag is set, UpdateListNext does not take the empty highlight for the user's
    // choice and keeps m_currentKey. EditSelectedRule needs that: it clears the highlight on the
    // way to the editor, and the later save finds its rule by the key. The rollback also resets
    // the flag if an exception passes.
    const QScopedValueRollback clearing(m_clearingList, true);
    if (m_form)
        ClearGridSelection(m_form->Grid());
}

QList<int> TFlow_RuleAdministration::SelectedRows() const {
    return m_form ? m_form->lpRules->HighlightedRows() : QList<int>();
}

void TFlow_RuleAdministration::ShowNoRule() {
    // Forgets the key as well as the details, unlike ShowSelectedRule(nullptr), which empties the
    // editors but leaves the key.
    m_currentKey = 0;
    ShowSelectedRule(nullptr);
}

void TFlow_RuleAdministration::ShowSelectedRule(const TQOR_Rule *rule) {
    if (!m_form)
        return;
    // The former state is saved and put back rather than switched on at the end, so the method can
    // be called from code that already has tracking off. The other helpers that fill controls
    // follow the same pattern.
    const bool tracking = Tracking();
    SetTracking(false);
    m_form->edtRuleNameLoad->setText(rule ? rule->GetRuleName() : QString());
    m_form->memDescriptionLoad->setPlainText(rule ? rule->GetRuleDescription() : QString());
    ShowDate(m_form->dedtRuleValidFromLoad, rule ? rule->GetValidFrom() : QDateTime());
    ShowDate(m_form->dedtRuleValidToLoad, rule ? rule->GetValidTo() : QDateTime());
    SetTracking(tracking);
}

void TFlow_RuleAdministration::RuleFocused(int) {
    // The highlighted rows choose the rule, not the current row.
    UpdateListNext();
}

void TFlow_RuleAdministration::UpdateListNext() {
    // Highlight changes also arrive while another page is shown, for example when the list is
    // refilled. They must not switch the Next button of that page.
    if (!m_form || !m_rules || m_state != ListPage || Mode() == modeNew)
        return;
    const QList<int> rows = SelectedRows();
    const TQOR_Rule *rule = nullptr;
    // The current row decides when it is among the highlighted ones, otherwise the first
    // highlighted row. With rows 2 and 5 highlighted, current row 5 gives the rule of row 5, and
    // current row 7 gives that of row 2.
    if (!rows.isEmpty()) {
        const int current = m_form->lpRules->CurrentRow();
        rule = m_rules->RowAt(rows.contains(current) ? current : rows.first());
    }
    // The list shows the rule highlighted, or none once the user takes it
    // out of the highlight (Next is off then). The dialog clears the
    // highlight itself on its way to the editor: the rule chosen stays.
    if (rule ? rule->GetKey() != m_currentKey : !m_clearingList && m_currentKey != 0) {
        m_currentKey = rule ? rule->GetKey() : 0;
        ShowSelectedRule(rule);
    }
    using HighlightedRows::Enables;
    using HighlightedRows::TNeeds;
    bool next = false;
    if (rule && Mode() == modeDelete) {
        // A rule that a section uses cannot be deleted alone.
        const bool usedAlone = ListedSectionCount(*rule) != 0 && rows.size() <= 1;
        next = Enables(TNeeds::Rows, int(rows.size())) && !usedAlone;
    } else if (rule) {
        next = Enables(TNeeds::OneRow, int(rows.size()));
    }
    m_form->btnNext->setEnabled(next);
}

void TFlow_RuleAdministration::RuleDoubleClick(int row) {
    TQOR_Rule *rule = m_rules ? m_rules->RowAt(row) : nullptr;
    if (!rule || m_state != ListPage)
        return;
    // The key is set here so that the step has its rule whatever the highlight signals have done
    // so far. In delete mode a used rule is shown but the wizard does not go on, even if further
    // rows are highlighted.
    m_currentKey = rule->GetKey();
    ShowSelectedRule(rule);
    if (Mode() == modeDelete && ListedSectionCount(*rule) != 0)
        return;
    GoNext();
}

void TFlow_RuleAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    // Events this dialog sent itself are passed over, since it refreshes its list directly after
    // its own changes. Of the others, loading or closing an event and a finished import or reload
    // refill the list; the choice names in the model are renewed after the import kinds alone.
    if (senderId == DialogId())
        return;
    try {
        const bool marks = (senderId == EventLoaderId && kind == KindEventLoaded) ||
                           (senderId == CloseEventId && kind == KindEventClosed);
        const bool reloaded = senderId == ImportId && (kind == KindImportFinished || kind == KindImportReloaded);
        if (!marks && !reloaded)
            return;
        // The grid lets go of rows that a reload may have freed; the current
        // rule is kept by key and found again.
        FillRuleGrid();
        if (reloaded && m_model && Environment().MasterData)
            m_model->RefreshChoiceNames(*Environment().MasterData);
    } catch (...) {
        // A notification never breaks the dialog that hears it.
    }
}

// ---- Snapshot and effects ---------------------------------------------------------

TRuleChoices TFlow_RuleAdministration::Choices() const {
    TRuleChoices choices;
    if (!m_form)
        return choices;
    const TRuleWizardControls &controls = m_form->Controls();
    // A combo box gives its index and its text, the groups, check boxes, radio buttons and spin
    // boxes a number. Line edits, memos and dates are left out. The result is a copy: after
    // effects have changed controls it must be taken again.
    for (const QString &name : controls.Names()) {
        QWidget *control = controls.Find(name);
        if (auto *combo = qobject_cast<QComboBox *>(control)) {
            choices.Set(name, combo->currentIndex());
            choices.SetText(name, combo->currentText());
        } else if (qobject_cast<TRadioGroup *>(control) || qobject_cast<QCheckBox *>(control) ||
                   qobject_cast<QRadioButton *>(control) || qobject_cast<QSpinBox *>(control)) {
            choices.Set(name, controls.NumberOf(name));
        }
    }
    // A stored rule to edit, copy or delete; none for a new one.
    choices.SetHasCurrentRule(Mode() != modeNew && CurrentRule() != nullptr);
    return choices;
}

void TFlow_RuleAdministration::ApplyButtons(const TRuleButtonState &state) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    // An unset value means that the button stays as it is. Several states can therefore be applied
    // in turn, and a later one overrides just what it names.
    const auto set = [](const std::optional<bool> &value, const auto &apply) {
        if (value)
            apply(*value);
    };
    set(state.nextEnabled, [form](bool on) { form->btnNext->setEnabled(on); });
    set(state.backEnabled, [form](bool on) { form->btnBack->setEnabled(on); });
    set(state.saveVisible, [form](bool on) { form->btnSave->setVisible(on); });
    set(state.saveEnabled, [form](bool on) { form->btnSave->setEnabled(on); });
    set(state.copyVisible, [form](bool on) { form->btnCopy->setVisible(on); });
    set(state.copyEnabled, [form](bool on) { form->btnCopy->setEnabled(on); });
    set(state.deleteVisible, [form](bool on) { form->btnDelete->setVisible(on); });
    set(state.deleteEnabled, [form](bool on) { form->btnDelete->setEnabled(on); });
    set(state.cancelVisible, [form](bool on) { form->btnCancel->setVisible(on); });
    set(state.closeVisible, [form](bool on) { form->btnClose->setVisible(on); });
}

void TFlow_RuleAdministration::ApplyEffects(const TRuleEffects &effects) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form || effects.empty())
        return;
    // Programmatic changes: none of them counts as the user's.
    const bool tracking = Tracking();
    SetTracking(false);
    const TRuleWizardControls &controls = form->Controls();
    bool reloadFastest = false;
    for (const TRuleEnableEffect &effect : effects) {
        // Controls from the field table are found in the registry; things such as group boxes are
        // looked up on the form by object name. An effect for a name found in neither is skipped.
        QWidget *control = controls.Find(effect.control);
        if (!control)
            control = form->findChild<QWidget *>(effect.control);
        if (!control)
            continue;
        const TRuleWizardControls::TEntry *entry = controls.Entry(effect.control);
        QWidget *label = entry ? entry->Label : nullptr;
        const TRuleField *field = FindRuleField(effect.control);
        // Items come before value and text, because both of these can select among the new
        // entries. The entry shown is kept by its text: with "B" shown, the new list A, B, C
        // selects index 1, and the list A, C falls back to index 0.
        if (effect.items) {
            if (auto *combo = qobject_cast<QComboBox *>(control)) {
                const QString current = combo->currentText();
                combo->clear();
                combo->addItems(*effect.items);
                const int keep = combo->findText(current);
                combo->setCurrentIndex(keep >= 0 ? keep : 0);
            }
        }
        if (effect.value) {
            // QSpinBox clamps a value to its range, so the range is widened first: with 1 to 10
            // and a value of 12 it becomes 1 to 12. The range never shrinks here, and spin boxes
            // outside the field table keep theirs.
            if (auto *spin = qobject_cast<QSpinBox *>(control); spin && field)
                spin->setRange(std::min(spin->minimum(), *effect.value), std::max(spin->maximum(), *effect.value));
            controls.SetValue(effect.control, *effect.value);
        }
        if (effect.text) {
            if (auto *combo = qobject_cast<QComboBox *>(control)) {
                const int index = combo->findText(*effect.text);
                if (index >= 0)
                    combo->setCurrentIndex(index);
            } else if (auto *text = qobject_cast<QLabel *>(control)) {
                text->setText(*effect.text);
            } else if (auto *group = qobject_cast<QGroupBox *>(control)) {
                group->setTitle(*effect.text);
            }
        }
        // The table has the last word: an effect can neither enable a field marked AlwaysDisabled
        // nor, below, show one marked Hidden. The label follows its control in both.
        if (effect.enabled && !(field && field->AlwaysDisabled)) {
            control->setEnabled(*effect.enabled);
            if (label)
                label->setEnabled(*effect.enabled);
        }
        if (effect.visible && !(field && field->Hidden)) {
            control->setVisible(*effect.visible);
            if (label)
                label->setVisible(*effect.visible);
        }
        if (effect.height)
            control->setMinimumHeight(*effect.height);
        // Put off until the loop is done, because ReloadFastest stores the form into the model and
        // loads it back: it has to see the controls with all effects applied. However many effects
        // carry the flag, it runs once.
        if (effect.flags & TRuleEffectFlag::kReloadFastestFromStoredScheme)
            reloadFastest = true;
        if (effect.flags & TRuleEffectFlag::kRewriteLevelLabels)
            RewriteLevelLabels();
        if (effect.flags & TRuleEffectFlag::kFormatAgeGroupCaption) {
            if (auto *group = qobject_cast<QGroupBox *>(control)) {
                // The text may lack a placeholder in a language; then it is used as it is, without
                // the chosen age group.
                const QString format = form->GetText(TextId(17614));
                const QString choice = controls.TextOf(QStringLiteral("cbFinalByAgeGroup"));
                group->setTitle(format.contains(u'%') ? FormatCaption(format, {choice}) : format);
            }
        }
        if (effect.flags & TRuleEffectFlag::kLoadCategorySettings)
            LoadCategorySettings();
    }
    if (reloadFastest)
        ReloadFastest();
    SetTracking(tracking);
}

void TFlow_RuleAdministration::RewriteLevelLabels() {
    if (!m_form)
        return;
    // The ranges follow from the text shown in the combo box, not from the model, so the labels
    // are right while an edit is not yet stored. Two labels show the own range and two the mixed
    // one.
    const TRuleLevelLabels levels = RuleLevelLabels(m_form->Controls().TextOf(QStringLiteral("cbUntilWhichSubfinal")));
    const auto put = [this](const char *name, const QPair<int, int> &range) {
        if (auto *label = m_form->findChild<QLabel *>(QString::fromLatin1(name)))
            label->setText(RuleLevelLabelText(*m_form.get(), range));
    };
    put("lSubFinal8FF", levels.Own);
    put("lMoveUp8FF", levels.Own);
    put("lbMixSubFinal", levels.Mix);
    put("lMoveUpMix", levels.Mix);
}

void TFlow_RuleAdministration::LoadCategorySettings() {
    // New mode has no stored rule to load them from.
    TQOR_Rule *rule = EditedRule();
    TCore_MasterData *data = Environment().MasterData;
    if (!rule || !m_model || !data)
        return;
    // The form is stored first so that edits in other fields survive the LoadForm at the end. Then
    // the category settings are overwritten with those of the stored rule, the names of the
    // choices are looked up for the new keys, and the whole form is shown again.
    m_fields.Store(*m_model);
    TQOR_Rule &copy = m_model->Rule();
    copy.SetTopRuleId(rule->GetTopRuleId());
    copy.SetPlusRuleId(rule->GetPlusRuleId());
    copy.SetTopPilotCount(rule->GetTopPilotCount());
    copy.SetPlusPilotCount(rule->GetPlusPilotCount());
    copy.SetPracticeMode(rule->GetPracticeMode());
    copy.SetTrainingMode(rule->GetTrainingMode());
    copy.SetQualyMode(rule->GetQualyMode());
    copy.SetFinalMode(rule->GetFinalMode());
    copy.SetRankingListMode(rule->GetRankingListMode());
    for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
        copy.SetCombinedSectionKey(n, rule->GetCombinedSectionKey(n));
    m_model->RefreshChoiceNames(*data);
    LoadForm();
}

void TFlow_RuleAdministration::ReloadFastest() {
    TQOR_Rule *rule = EditedRule();
    TCore_MasterData *data = Environment().MasterData;
    if (!rule || !m_model || !data || !m_form)
        return;
    // Stored first for the same reason as in LoadCategorySettings: LoadForm rewrites all bound
    // controls, and edits missing from the model would be lost. The move-up type is passed as the
    // form shows it now.
    m_fields.Store(*m_model);
    m_model->ReloadFastest(*data, rule, m_form->Controls().NumberOf(QStringLiteral("rgMoveUpType")));
    LoadForm();
}

void TFlow_RuleAdministration::LoadForm() {
    if (!m_model || !m_form)
        return;
    const bool tracking = Tracking();
    m_fields.Load(*m_model);
    SetTracking(false);
    // What the binder does not show: the labels the model gives and the
    // clear buttons of the chosen sections.
    TRuleWizardControls &controls = m_form->Controls();
    for (const TRuleField &field : RuleFields()) {
        QWidget *control = controls.Find(QString::fromLatin1(field.Control));
        if (field.Kind == TRuleFieldKind::Label) {
            if (auto *label = qobject_cast<QLabel *>(control))
                label->setText(field.Get(*m_model).toString());
        } else if (field.Kind == TRuleFieldKind::LevelLabel) {
            // A level label's value is a list of two numbers, the ends of the range. A list of
            // another length leaves the label unchanged.
            const QVariantList range = field.Get(*m_model).toList();
            if (auto *label = qobject_cast<QLabel *>(control); label && range.size() == 2)
                label->setText(RuleLevelLabelText(*m_form.get(), {range[0].toInt(), range[1].toInt()}));
        } else if (field.Kind == TRuleFieldKind::Chooser) {
            // The clear button needs both a key and a visible name; a choice whose name could not
            // be found shows an empty editor and no button.
            if (auto *chooser = qobject_cast<TChooserEdit *>(control))
                chooser->SetClearVisible(m_model->ChoiceKey(field.Choice) != 0 && !chooser->text().isEmpty());
        }
    }
    // Runs after the load because it reads the combo box that the load has just set; for its four
    // labels it decides the final text.
    RewriteLevelLabels();
    SetTracking(tracking);
}

void TFlow_RuleAdministration::ResetCheckColours() {
    if (!m_form)
        return;
    const TRuleWizardControls &controls = m_form->Controls();
    for (const QString &name : controls.Names()) {
        // Spin boxes, date editors, combo boxes and choosers lose the colour of an earlier check.
        // The two name fields have a colour pair of their own and are set below.
        QWidget *control = controls.Find(name);
        if (qobject_cast<QAbstractSpinBox *>(control) || qobject_cast<QComboBox *>(control) ||
            qobject_cast<TChooserEdit *>(control))
            SetEditorBackground(control, RuleWizardColors::Passed);
    }
    SetEditorBackground(m_form->edtEditRuleName, RuleWizardColors::NameGiven);
    SetEditorBackground(m_form->edtNewSchemeName, RuleWizardColors::NameGiven);
}

bool TFlow_RuleAdministration::RunPageCheck(int page) {
    if (!m_model || !m_form)
        return true;
    // The checks work on the model, so the form has to be stored before. This also means that a
    // failed check leaves the user's input in the model.
    m_fields.Store(*m_model);
    const TRuleWizardControls &controls = m_form->Controls();
    if (page == RulePage || page == CopyPage) {
        QWidget *name = page == RulePage ? static_cast<QWidget *>(m_form->edtEditRuleName)
                                         : static_cast<QWidget *>(m_form->edtNewSchemeName);
        const bool failed = !(page == RulePage ? CheckRuleName(*m_model) : CheckCopyName(*m_model)).isEmpty();
        SetEditorBackground(name, failed ? RuleWizardColors::NameMissing : RuleWizardColors::NameGiven);
        if (failed) {
            // The name is checked from other pages too, as SaveRule does it wherever Save was
            // pressed. The user is therefore taken to the page with the name before the field gets
            // the focus.
            SetPage(page);
            name->setFocus();
        }
        return !failed;
    }
    const TRuleIsEnabled isEnabled = [&controls](const QString &control) { return controls.IsEnabled(control); };
    const QStringList failed = CheckPage(page, *m_model, isEnabled);
    // The order of the loops is needed: the controls checked are first painted as passed, then the
    // failed ones over them. A control corrected since the last attempt so loses its failure
    // colour.
    for (const QString &name : CheckedControls(page, *m_model, isEnabled))
        SetEditorBackground(controls.Find(name), RuleWizardColors::Passed);
    for (const QString &name : failed)
        SetEditorBackground(controls.Find(name), RuleWizardColors::Failed);
    return failed.isEmpty();
}

// ---- Pages --------------------------------------------------------------------

void TFlow_RuleAdministration::SetPage(int page) {
    if (!m_form)
        return;
    m_state = page;
    // The handler runs once, also for the page already shown.
    m_settingPage = true;
    m_form->cxPageControl->setCurrentIndex(page);
    m_settingPage = false;
    PageChanged(page);
}

void TFlow_RuleAdministration::PageChanged(int page) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    m_state = page;
    // One snapshot serves the buttons and the effects. It is taken after m_state is set but before
    // any effect has changed a control.
    const TRuleChoices choices = Choices();
    ApplyButtons(TRuleWizardNav::PageButtons(page, choices));
    ApplyEffects(TRuleWizardNav::EnableRules(TRuleWizardNav::PageChangeEnablePages(page), choices));
    switch (page) {
    case ListPage: {
        m_structureChanged = false;
        const int header = Mode() == modeCopy ? TextId(958) : Mode() == modeDelete ? TextId(959) : TextId(957);
        SetTextId(form->pnlHeader14, header);
        form->pnlHeader14->setText(QStringLiteral(" ") + form->GetText(header) + QStringLiteral(" "));
        // Delete takes several rules at once, edit and copy work on one. The mode has to be set
        // before this page is shown, so code that changes it calls SetMode ahead of SetPage.
        form->Grid()->setSelectionMode(Mode() == modeDelete ? QAbstractItemView::ExtendedSelection
                                                            : QAbstractItemView::SingleSelection);
        form->edtTools->setFocus();
        break;
    }
    case RulePage: {
        const bool creating = Mode() == modeNew;
        form->lRuleName->setText(form->GetText(creating ? TextId(927) : TextId(925)));
        form->lRuleDescription->setText(form->GetText(creating ? TextId(928) : TextId(926)));
        form->edtEditRuleName->setFocus();
        break;
    }
    case CopyPage:
        form->edtNewSchemeName->setFocus();
        break;
    default:
        break;
    }
}

// ---- Next and Back ----------------------------------------------------------------

void TFlow_RuleAdministration::GoNext() {
    Move(TRuleWizardNav::Next(m_state, Choices()));
}

void TFlow_RuleAdministration::GoBack() {
    Move(TRuleWizardNav::Back(m_state, Choices()));
}

// Carries out one step of Next or Back. A failed check or an action that returns false ends it
// with the page unchanged by the step, but the button states in step.before have been applied by
// then and remain.
void TFlow_RuleAdministration::Move(const TRuleNavStep &step) {
    if (!m_form)
        return;
    // Message boxes and choosers process events, and this object may be destroyed before they
    // return. The weak pointer expires with it; no member may be touched until it has been tested.
    const std::weak_ptr<bool> alive = m_alive;
    ApplyButtons(step.before);
    if (step.checkPage >= 0 && !RunPageCheck(step.checkPage)) {
        WarnCheckFailed(step.checkPage, step.checkFailTextId ? step.checkFailTextId : TextId(16502));
        return;
    }
    if (step.action != TRuleNavAction::None) {
        const bool done = RunAction(step.action);
        // A question or a chooser may have waited while the dialog went.
        if (alive.expired() || !done)
            return;
    }
    if (step.Moves())
        SetPage(step.target);
    // Has to follow SetPage, whose PageChanged applies the page's general button states; the
    // step's own states then override them. The choices below are read anew because the page
    // change may have altered controls.
    ApplyButtons(step.after);
    ApplyEffects(TRuleWizardNav::EnableRules(step.enablePages, Choices()));
    // Back on the list: Next as the rows highlighted there say.
    if (step.Moves() && m_state == ListPage)
        UpdateListNext();
}

// Returns whether the step may go on. False keeps the wizard on its page, and the method concerned
// has told the user why, unless the dialog itself has gone.
bool TFlow_RuleAdministration::RunAction(TRuleNavAction action) {
    switch (action) {
    case TRuleNavAction::None:
        return true;
    case TRuleNavAction::StartMode:
        StartMode();
        return true;
    case TRuleNavAction::EditSelectedRule:
        return EditSelectedRule();
    case TRuleNavAction::FillCopyPage:
    case TRuleNavAction::FillDeletePage: {
        TQOR_Rule *rule = CurrentRule();
        if (!rule) {
            Warn(TextId(16429));
            return false;
        }
        FillSourcePage(action == TRuleNavAction::FillCopyPage, *rule);
        if (action == TRuleNavAction::FillDeletePage) {
            // Delete takes the rules highlighted now: the list is not seen
            // on the delete page, and a reload there may empty it.
            m_deleteKeys.clear();
            // Keys are kept, not rows or pointers, so a reload between this page and the delete
            // click cannot leave them pointing at freed rules. With rows 1 and 3 highlighted,
            // holding rules 12 and 40, the keys are 12 and 40.
            for (int row : SelectedRows()) {
                if (const TQOR_Rule *highlighted = m_rules ? m_rules->RowAt(row) : nullptr)
                    m_deleteKeys.push_back(highlighted->GetKey());
            }
        }
        return true;
    }
    case TRuleNavAction::LeaveEditor:
        return LeaveEditor();
    }
    return true;
}

void TFlow_RuleAdministration::StartMode() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    m_structureChanged = false;
    const bool tracking = Tracking();
    SetTracking(false);
    // The list starts with no rule chosen: none highlighted, none shown, and
    // none that Next would take.
    if (Mode() != modeNew)
        ShowNoRule();
    // The read-only details on the list page are greyed in edit and delete mode until a rule is
    // opened, and enabled for a new rule, which also starts as a standard rule. Copy resets the
    // form so that the copy page shows nothing of an earlier edit.
    switch (Mode()) {
    case modeEdit:
    case modeDelete:
        SetReadOnlyFieldsEnabled(false);
        ClearListSelection();
        break;
    case modeNew:
        form->rbStandardRule->setChecked(true);
        SetReadOnlyFieldsEnabled(true);
        break;
    case modeCopy:
        ResetForm();
        // Next stays off until a rule is chosen: no rule is highlighted.
        ClearListSelection();
        break;
    }
    LabelListFields();
    SetTracking(tracking);
}

void TFlow_RuleAdministration::LabelListFields() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    const bool creating = Mode() == modeNew;
    form->lblRuleNameLoad->setText(form->GetText(creating ? TextId(927) : TextId(925)));
    form->lblRuleDescriptionLoad->setText(form->GetText(creating ? TextId(928) : TextId(926)));
}

void TFlow_RuleAdministration::SetReadOnlyFieldsEnabled(bool enabled) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    for (QWidget *field : std::initializer_list<QWidget *>{form->edtRuleNameLoad, form->memDescriptionLoad,
                                                           form->dedtRuleValidFromLoad, form->dedtRuleValidToLoad})
        field->setEnabled(enabled);
}

void TFlow_RuleAdministration::FillSourcePage(bool copy, const TQOR_Rule &rule) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    const bool tracking = Tracking();
    // Tracking is off because these editors report changes too; a filled page would otherwise look
    // like an edit and switch the buttons.
    SetTracking(false);
    QLineEdit *name = copy ? form->edtCopyRuleName : form->edtRemoveRuleName;
    QPlainTextEdit *description = copy ? form->memCopyDescription : form->memRemoveDescription;
    name->setText(rule.GetRuleName());
    description->setPlainText(rule.GetRuleDescription());
    ShowDate(copy ? form->dedtCopyRuleValidFrom : form->dedtRemoveRuleValidFrom, rule.GetValidFrom());
    ShowDate(copy ? form->dedtCopyRuleValidTo : form->dedtRemoveRuleValidTo, rule.GetValidTo());
    SetTracking(tracking);
}

bool TFlow_RuleAdministration::EditSelectedRule() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    TQOR_Rule *rule = CurrentRule();
    if (!rule) {
        Warn(TextId(16429));
        return false;
    }
    // Copy and delete just need the rule's data on their page. The form keeps its state, and the
    // copy loads the source when it is carried out in CopyClick.
    if (Mode() == modeCopy || Mode() == modeDelete) {
        FillSourcePage(Mode() == modeCopy, *rule);
        return true;
    }
    if (!LoadRuleIntoForm(*rule)) {
        Warn(TextId(16428));
        return false;
    }
    SetCaption(rule->GetRuleName());
    // The highlight goes but the key stays, so CurrentRule() still finds the rule when it is
    // saved. Save is shown disabled until the first change, and Cancel takes the place of Close
    // while the editor is open.
    ClearListSelection();
    form->btnSave->setVisible(true);
    form->btnSave->setEnabled(false);
    form->btnCancel->setVisible(true);
    form->btnClose->setVisible(false);
    form->btnNext->setEnabled(true);
    SetReadOnlyFieldsEnabled(true);
    m_modified = false;
    return true;
}

bool TFlow_RuleAdministration::LoadRuleIntoForm(TQOR_Rule &rule) {
    TCore_MasterData *data = Environment().MasterData;
    if (!m_model || !data)
        return false;
    // Tracking is restored after the try block, so a failed load does not leave the dialog deaf to
    // edits. The caller learns of an exception as false and decides on the message.
    const bool tracking = Tracking();
    SetTracking(false);
    bool loaded = false;
    try {
        m_model->LoadFromMasterData(rule, *data);
        LoadForm();
        ResetCheckColours();
        loaded = true;
    } catch (const std::exception &) {
        loaded = false;
    }
    SetTracking(tracking);
    return loaded;
}

void TFlow_RuleAdministration::ResetForm() {
    if (!m_model)
        return;
    const bool tracking = Tracking();
    SetTracking(false);
    // The values of a new rule go through the same LoadForm as a stored one, and the colours of
    // earlier checks are removed since nothing on the form has been checked yet.
    m_model->ResetToNewRule();
    LoadForm();
    ResetCheckColours();
    SetTracking(tracking);
}

// ---- Changes --------------------------------------------------------------------

void TFlow_RuleAdministration::EditorChanged(QObject *sender) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form || !sender || !Tracking())
        return;
    // The filter box and the read-only fields are no edit of the rule.
    if (sender == form->edtTools)
        return;
    // A chooser is let through although its line edit may be read-only: its text is set by a
    // choice, which is a change of the rule.
    if (auto *edit = qobject_cast<QLineEdit *>(sender); edit && edit->isReadOnly() && !qobject_cast<TChooserEdit *>(sender))
        return;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(sender); memo && memo->isReadOnly())
        return;
    // A radio button of a group speaks for its group, once: the button
    // that was checked.
    QObject *control = sender;
    if (auto *radio = qobject_cast<QRadioButton *>(sender)) {
        // Selecting another radio button makes two of them report, the one released and the one
        // pressed. Stopping at the released one keeps the change from being handled twice.
        if (!radio->isChecked())
            return;
        if (auto *group = qobject_cast<TRadioGroup *>(radio->parentWidget()))
            control = group;
    }
    const QString name = control->objectName();
    const int trigger = TRuleWizardNav::TriggerPage(name);
    // A control with this trigger ends the edit instead of being one: LeaveEditor asks about
    // unsaved changes, and the modified flag is not set by this change.
    if (trigger == TRuleWizardNav::kTriggerLeaveEditor) {
        LeaveEditor();
        return;
    }
    m_modified = true;
    if (m_state != ModePage && form->btnSave->isVisible()) {
        form->btnCancel->setVisible(true);
        form->btnClose->setVisible(false);
    }
    TRuleChoices choices = Choices();
    ApplyButtons(TRuleWizardNav::ModifiedButtons(m_state, choices));
    if (trigger >= 0) {
        ApplyEffects(TRuleWizardNav::EnableRules(trigger, choices));
        // The effects of the page rules may have changed controls, so the handler of the changed
        // control gets a new snapshot.
        choices = Choices();
    }
    ApplyEffects(TRuleWizardNav::ChangeHandlerEffects(name, choices));
}

// ---- Choosers -------------------------------------------------------------------

void TFlow_RuleAdministration::RunChooser(const TRuleField &field) {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    TCore_MasterData *data = Environment().MasterData;
    if (!form || !m_model || !data)
        return;
    // The chooser waits for the user, and this flow may be gone when it returns. The disabled form
    // also holds the window open meanwhile, through the close query.
    const std::weak_ptr<bool> alive = m_alive;
    uint32_t chosen = 0;
    form->setEnabled(false);
    try {
        switch (field.Chooser) {
        case TRuleChooser::PointsScheme: {
            TFlow_ChoosePoint chooser(Environment(), form);
            if (chooser.Execute() && chooser.Selected())
                chosen = chooser.Selected()->GetKey();
            break;
        }
        case TRuleChooser::Rule: {
            TFlow_ChooseRule chooser(Environment(), form);
            // The rule being edited is not offered, so that it cannot refer to itself. A new rule
            // has no key yet and nothing to exclude.
            const TQOR_Rule *edited = Mode() == modeNew ? nullptr : EditedRule();
            if (chooser.ExecuteExcept(edited ? edited->GetKey() : 0) && chooser.Selected())
                chosen = chooser.Selected()->GetKey();
            break;
        }
        case TRuleChooser::Section: {
            // Sections already chosen in the model are left out of the list, so one section cannot
            // be picked for two places.
            const std::vector<uint32_t> keys = m_model->SectionKeys();
            TFlow_ChooseSection chooser(Environment(), form);
            if (chooser.ExecuteExcept(QList<uint32_t>(keys.begin(), keys.end())) && chooser.Selected())
                chosen = chooser.Selected()->GetKey();
            break;
        }
        case TRuleChooser::None:
            break;
        }
    } catch (const std::exception &) {
        // An exception in a chooser counts as no choice: the form is enabled again below and keeps
        // the former value.
        chosen = 0;
    }
    if (alive.expired())
        return;
    form->setEnabled(true);
    if (!chosen)
        return;
    // The master data may have been loaded anew meanwhile: the name is
    // looked up by the key now.
    QString name;
    switch (field.Chooser) {
    case TRuleChooser::PointsScheme:
        name = data->PointsSchemes().GetNameByKey(chosen);
        break;
    case TRuleChooser::Rule:
        name = data->GetRuleName(chosen);
        break;
    case TRuleChooser::Section:
        name = data->GetSectionDisplayName(chosen);
        break;
    case TRuleChooser::None:
        break;
    }
    m_model->SetChoice(field.Choice, chosen, name);
    ShowChoice(field, field.ChoiceMarksModified);
}

void TFlow_RuleAdministration::ClearChooser(const TRuleField &field) {
    if (!m_model)
        return;
    m_model->ClearChoice(field.Choice);
    ShowChoice(field, field.ChoiceMarksModified);
}

void TFlow_RuleAdministration::ShowChoice(const TRuleField &chosen, bool countsAsChange) {
    if (!m_form || !m_model)
        return;
    const bool tracking = Tracking();
    SetTracking(false);
    QWidget *changed = nullptr;
    // The same choice can have editors on several pages, and all of them show the new name. Just
    // the editor that was used reports the change, so the edit is handled once.
    for (const TRuleField &field : RuleFields()) {
        if (field.Kind != TRuleFieldKind::Chooser || field.Choice != chosen.Choice)
            continue;
        auto *edit = qobject_cast<TChooserEdit *>(m_form->Controls().Find(QString::fromLatin1(field.Control)));
        if (!edit)
            continue;
        const QString name = m_model->ChoiceName(field.Choice);
        edit->setText(name);
        edit->SetClearVisible(m_model->ChoiceKey(field.Choice) != 0 && !name.isEmpty());
        if (&field == &chosen)
            changed = edit;
    }
    SetTracking(tracking);
    // The choice of a points scheme is a change of the rule, also when the
    // same scheme was chosen again.
    if (countsAsChange && changed)
        EditChanged(changed);
}

// ---- Save -----------------------------------------------------------------------

TFlow_RuleAdministration::TSaveResult TFlow_RuleAdministration::SaveRule() {
    TCore_MasterData *data = Environment().MasterData;
    if (!m_model || !data || !m_form)
        return TSaveResult::Failed;
    // Saves what is on the form in the present mode. Refused means that a check failed and the
    // user has been told; Failed means that nothing was stored and the caller reports it; Saved
    // leaves m_currentKey on the stored rule.
    m_fields.Store(*m_model);
    // The check of the page Save is pressed on.
    if ((m_state == 11 || m_state == 12 || m_state == CategoriesPage) && !RunPageCheck(m_state)) {
        Warn(TextId(16502));
        return TSaveResult::Refused;
    }
    const TMode mode = Mode();
    // The name is checked whatever page Save was pressed on: the new name on the copy page in copy
    // mode, otherwise the one on the rule page. A failure also takes the user to that page.
    if (!RunPageCheck(mode == modeCopy ? CopyPage : RulePage)) {
        Warn(TextId(16502));
        return TSaveResult::Refused;
    }
    TQOR_Rule *current = CurrentRule();
    if (mode == modeEdit && !current)
        return TSaveResult::Failed;
    const TRuleWizardMode storeMode = mode == modeCopy ? TRuleWizardMode::Copy
                                      : mode == modeNew ? TRuleWizardMode::New
                                                        : TRuleWizardMode::Edit;
    TRuleStoreResult result;
    try {
        // The free function does the storing. It gets an existing rule in edit mode alone; new and
        // copied rules come back in result.Rule, whose key becomes the current one.
        result = ::SaveRule(storeMode, *m_model, *data, mode == modeEdit ? current : nullptr);
    } catch (const std::exception &failure) {
        result.Ok = false;
        result.Error = QString::fromUtf8(failure.what());
    }
    if (!result.Ok || !result.Rule) {
        m_lastStoreError = result.Error;
        return TSaveResult::Failed;
    }
    m_currentKey = result.Rule->GetKey();
    m_structureChanged = result.StructureChanged;
    m_form->btnSave->setEnabled(false);
    // Warned when the structure of a rule in use was changed while an event is loaded. The rule
    // has been stored by then; the message does not undo anything.
    if (mode == modeEdit && m_structureChanged && result.Rule->GetInUse() && Environment().Race.LoadedEventKey() != 0)
        Warn(TextId(16534));
    return TSaveResult::Saved;
}

void TFlow_RuleAdministration::SaveClick() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // Off during the save because the checks may change pages and controls. It is switched on
    // again after the result has been handled, unless the dialog has gone.
    SetTracking(false);
    const TSaveResult saved = SaveRule();
    if (alive.expired())
        return;
    if (saved == TSaveResult::Saved) {
        AfterSaved();
    } else if (saved == TSaveResult::Failed) {
        ShowStoreError(TextId(0x52B0), m_lastStoreError);
    }
    SetTracking(true);
}

void TFlow_RuleAdministration::AfterSaved() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    SetCaption();
    // The grid is refilled before the mode and page change, so that the list page opens with the
    // stored names. The mode is set to edit ahead of SetPage because the page's header and
    // selection mode depend on it.
    FillRuleGrid();
    ClearListSelection();
    SetMode(modeEdit);
    m_modified = false;
    SetPage(ListPage);
    // Back on the list with no rule highlighted: none is shown.
    ShowNoRule();
    form->btnCancel->setVisible(false);
    form->btnClose->setVisible(true);
}

void TFlow_RuleAdministration::SetMode(TMode mode) {
    const bool tracking = Tracking();
    // Without this the changed group would reach EditorChanged as the user's doing and could end
    // in LeaveEditor with its question.
    SetTracking(false);
    m_form->rgWhatToDo->SetItemIndex(mode);
    LabelListFields();
    SetTracking(tracking);
}

// ---- Cancel ---------------------------------------------------------------------

void TFlow_RuleAdministration::CancelEdit() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    SetTracking(false);
    const TMode mode = Mode();
    // A new rule is always asked about, an edited one when something was changed, copy and delete
    // never. Yes saves and goes to the list; any other answer drops the edits and goes back to the
    // mode page.
    const bool ask = (mode == modeEdit && m_modified) || mode == modeNew;
    bool keepEdits = false;
    if (ask && Ask(TextId(16425), mbYes | mbNo, mkConfirmation) == mrYes) {
        if (alive.expired())
            return;
        const TSaveResult saved = SaveRule();
        if (alive.expired())
            return;
        if (saved == TSaveResult::Saved) {
            SetMode(modeEdit);
            m_state = ListPage;
            FillRuleGrid();
            ClearListSelection();
            ShowNoRule();
            form->btnCancel->setVisible(false);
            form->btnClose->setVisible(true);
        } else {
            // Nothing was stored: the edits stay on the form.
            if (saved == TSaveResult::Failed)
                ShowStoreError(TextId(0x52B0), m_lastStoreError);
            keepEdits = true;
        }
    } else {
        if (alive.expired())
            return;
        ResetForm();
        // This records the target; the page itself changes in SetPage at the end, whose button
        // states come after the ones set here and override what they name.
        m_state = ModePage;
        switch (mode) {
        case modeEdit:
            form->btnSave->setVisible(false);
            form->btnSave->setEnabled(false);
            break;
        case modeNew:
            form->btnSave->setVisible(true);
            form->btnSave->setEnabled(false);
            break;
        case modeCopy:
            form->btnCopy->setVisible(true);
            form->btnCopy->setEnabled(false);
            form->btnSave->setVisible(false);
            break;
        case modeDelete:
            form->btnDelete->setVisible(true);
            form->btnDelete->setEnabled(false);
            break;
        }
    }
    SetCaption();
    // After a refused or failed save the page and the modified flag stay, so the user can correct
    // the input and a later Cancel asks again.
    if (!keepEdits) {
        SetPage(m_state);
        m_modified = false;
    }
    SetTracking(true);
}

// ---- Leaving the editor -------------------------------------------------------------

bool TFlow_RuleAdministration::LeaveEditor() {
    // Returns true when the editor may be left, with the edits stored, dropped or absent. False
    // keeps the user where they are: the save did not succeed, a name is missing, or the dialog
    // was destroyed during a question.
    TGUI_RuleAdministrationDlg *form = m_form.get();
    if (!form)
        return true;
    const std::weak_ptr<bool> alive = m_alive;
    const bool tracking = Tracking();
    bool asked = false;
    // Back from the rule page disables Save before it gets here: an edited
    // rule counts by its modified flag, so that its edits are never dropped
    // without the question.
    const bool editedRule = Mode() == modeEdit && m_state == RulePage && m_modified;
    if ((form->btnSave->isVisible() && form->btnSave->isEnabled()) || editedRule) {
        asked = true;
        const int answer = Ask(TextId(16425), mbYes | mbNo, mkConfirmation);
        if (alive.expired())
            return false;
        if (answer == mrYes) {
            if (m_state > 12 && form->edtRuleNameLoad->text().isEmpty()) {
                Warn(TextId(16427));
                form->edtRuleNameLoad->setFocus();
                return false;
            }
            SetTracking(false);
            const TSaveResult saved = SaveRule();
            SetTracking(tracking);
            if (alive.expired())
                return false;
            if (saved != TSaveResult::Saved) {
                // The editor stays open with the edits that could not be
                // stored, and Save with them.
                if (saved == TSaveResult::Failed)
                    Warn(TextId(16426));
                if (alive.expired())
                    return false;
                // Back may have switched Save off before the question came up. The page's own
                // button states are applied again so that the attempt can be repeated.
                if (m_state == RulePage)
                    ApplyButtons(TRuleWizardNav::PageButtons(m_state, Choices()));
                return false;
            }
            form->btnSave->setEnabled(false);
            form->btnBack->setEnabled(true);
            form->btnCancel->setVisible(false);
            form->btnClose->setVisible(true);
            form->btnNext->setEnabled(false);
            FillRuleGrid();
            m_modified = false;
            // From the settings pages the method goes to the list itself. From later pages that is
            // left to the step that Move is carrying out. Next and Back are set once more because
            // SetPage has applied the states of the list page.
            if (m_state <= 12) {
                SetPage(ListPage);
                form->btnNext->setEnabled(false);
                form->btnBack->setEnabled(true);
            }
            return true;
        }
    }
    // Reached when there was nothing to save or the user declined: the form goes back to a new
    // rule and the edits are gone.
    SetTracking(false);
    ResetForm();
    switch (Mode()) {
    case modeEdit:
        form->btnSave->setVisible(false);
        form->btnCopy->setVisible(false);
        form->btnDelete->setVisible(false);
        ShowSelectedRule(nullptr);
        SetReadOnlyFieldsEnabled(false);
        SetCaption();
        break;
    case modeNew:
        SetReadOnlyFieldsEnabled(true);
        break;
    case modeCopy:
    case modeDelete:
        SetReadOnlyFieldsEnabled(false);
        break;
    }
    if (asked) {
        // The mode's own action button.
        const TMode mode = Mode();
        // After a declined question the buttons follow the mode: Save for a new rule, Copy for a
        // copy, Delete for a delete, and none of them for an edit.
        form->btnSave->setVisible(mode == modeNew);
        form->btnSave->setEnabled(false);
        form->btnCopy->setVisible(mode == modeCopy);
        form->btnDelete->setVisible(mode == modeDelete);
    } else {
        form->btnSave->setVisible(false);
        form->btnCopy->setVisible(false);
        form->btnDelete->setVisible(false);
    }
    m_modified = false;
    SetTracking(tracking);
    return true;
}

// ---- Copy -----------------------------------------------------------------------

void TFlow_RuleAdministration::CopyClick() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    TCore_MasterData *data = Environment().MasterData;
    if (!form || !m_model || !data)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // Both tests of the new name come before the source is loaded. They look at the form itself:
    // the name must not be empty and must differ exactly, case included, from the name of the
    // source.
    if (form->edtNewSchemeName->text().isEmpty()) {
        Warn(TextId(16427));
        if (!alive.expired())
            form->edtNewSchemeName->setFocus();
        return;
    }
    if (form->edtNewSchemeName->text() == form->edtCopyRuleName->text()) {
        Warn(TextId(16431));
        return;
    }
    if (alive.expired())
        return;
    TQOR_Rule *source = CurrentRule();
    TSaveResult copied = TSaveResult::Failed;
    SetTracking(false);
    if (source) {
        // The copy takes every setting of its source through the form: the
        // source loaded over the form (the copy page keeps its values), then
        // stored as a new rule.
        try {
            // What the user typed on the copy page is put into the model before the source is
            // loaded over it. SaveRule then runs in copy mode, so it checks that new name and
            // stores a new rule instead of changing the source.
            m_fields.Store(*m_model);
            if (LoadRuleIntoForm(*source))
                copied = SaveRule();
        } catch (const std::exception &) {
            copied = TSaveResult::Failed;
        }
    }
    if (alive.expired())
        return;
    if (copied == TSaveResult::Saved) {
        form->btnCopy->setVisible(false);
        form->btnCancel->setVisible(false);
        form->btnClose->setVisible(true);
        // The mode has to leave copy before the list page is shown, since PageChanged picks header
        // and selection mode by it.
        SetMode(modeEdit);
        FillRuleGrid();
        SetPage(ListPage);
        ShowNoRule();
    } else if (copied == TSaveResult::Failed) {
        // A refused name was told of already.
        Warn(TextId(16430));
    }
    SetTracking(true);
}

// ---- Delete ---------------------------------------------------------------------

void TFlow_RuleAdministration::DeleteClick() {
    TGUI_RuleAdministrationDlg *form = m_form.get();
    TCore_MasterData *data = Environment().MasterData;
    if (!form || !data || !m_rules)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    // The rules highlighted when Next left the list, by key: the question
    // waits for the user, and the master data may be loaded anew meanwhile.
    const std::vector<uint32_t> keys = m_deleteKeys;
    // Nothing was collected, or an earlier click has used the keys up. They are cleared after the
    // question is confirmed, so a cancelled question can be asked again.
    if (keys.empty())
        return;
    const int answer = Ask(keys.size() < 2 ? TextId(16540) : TextId(16541), mbOk | mbCancel, mkConfirmation);
    if (alive.expired() || answer != mrOk)
        return;
    m_deleteKeys.clear();

    {
        TBusyCursor busy;
        // Counted anew, in one query: a rule that a section uses is kept,
        // also when the count fails.
        CountSections();
        std::vector<TQOR_Rule *> rules;
        for (uint32_t key : keys) {
            // A key whose rule vanished in a reload gives null and is skipped. For example, with
            // keys 4, 7 and 9 where a section uses 7, rules 4 and 9 are deleted and 7 stays in the
            // list.
            TQOR_Rule *rule = data->Rules().FindByKey(key);
            if (rule && ListedSectionCount(*rule) == 0)
                rules.push_back(rule);
        }
        if (!rules.empty()) {
            // The grid lets go of the rows before the rules are freed.
            ClearListSelection();
            m_rules->Clear();
            TRuleStoreResult result;
            try {
                result = DeleteRules(*data, rules);
            } catch (const std::exception &failure) {
                result.Ok = false;
                result.Error = QString::fromUtf8(failure.what());
            }
            // After a success the current key is dropped if its rule was among the deleted ones.
            // The list is refilled in both cases, as it was emptied before the attempt.
            if (!result.Ok)
                m_lastStoreError = result.Error;
            else if (!data->Rules().FindByKey(m_currentKey))
                m_currentKey = 0;
            FillRuleGrid();
            if (!result.Ok)
                ShowStoreError(TextId(0x52B1), m_lastStoreError);
            if (alive.expired())
                return;
        }
    }
    ClearListSelection();
    FillRuleGrid();
    SetPage(ListPage);
    // Back on the list with no rule highlighted: none is shown, the deleted
    // one least of all.
    ShowNoRule();
    form->btnCopy->setVisible(false);
    form->btnCancel->setVisible(false);
    form->btnClose->setVisible(true);
    form->btnDelete->setEnabled(false);
}

// ---- Opening at a rule ------------------------------------------------------------

void TFlow_RuleAdministration::ShowRule(uint32_t ruleKey) {
    if (!m_form)
        return;
    // Opens the dialog's pages at a stored rule. An unknown key or 0 leaves the dialog on the mode
    // page with edit mode selected.
    ResetState();
    SetMode(modeEdit);
    TCore_MasterData *data = Environment().MasterData;
    TQOR_Rule *rule = data && ruleKey ? data->Rules().FindByKey(ruleKey) : nullptr;
    if (!rule)
        return;
    // As the user would: the rule list in edit mode, the rule selected, Next.
    GoNext();
    // Set after the first step, because StartMode forgets the current rule on the way to the list.
    // The second step takes the rule by this key, and runs only if the first one reached the list.
    m_currentKey = ruleKey;
    ShowSelectedRule(rule);
    if (m_rules)
        m_form->lpRules->SelectRow(m_rules->RowOf(rule));
    if (m_state == ListPage)
        GoNext();
}
