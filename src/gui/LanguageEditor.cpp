/*
 * Lets the user translate the texts of the current user-interface language file, with another
 * language shown beside them for reference. The edited file and the reference are each read into
 * memory behind a progress window; two tables, one for a chosen section and one for search hits,
 * show the edited items by pointer. Choosing a row makes its item the focused one, typing in the
 * memo writes straight into that item, and saving writes the whole edited file and reloads the
 * languages in use. Because the tables and the focus point into the edited file, they are emptied
 * before it is read again. Flags tell the program's own changes to controls from the user's.
 */
#include "gui/LanguageEditor.h"
#include "common/FileUtils.h"

#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "core/LanguageList.h"
#include "core/ListPage.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The width of the section list when the section view comes back.
constexpr int SectionListWidth = 255;
// While a file is read, the window is kept alive every so many lines.
constexpr int LinesPerEventRound = 64;

// The model is set here, at creation, because a view gets a new selection model with each model it
// is given. WireEvents connects to that selection model, so giving a table another model later
// would leave its row changes unheard.
QTableView *MakeTable(QWidget *parent, const char *name, QStandardItemModel *model) {
    auto *view = ReadOnlyGrid(Named(new QTableView(parent), name));
    view->setModel(model);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

// "0x%.5x": the id in five upper-case hexadecimal digits.
QString IdCell(int32_t id) {
    // The cast makes a negative id print as its 32-bit pattern instead of with a minus sign. Only
    // the digits are upper-cased, so 4203 gives "0x0106B"; an id with more than five digits is
    // shown in full, as the padding cuts nothing off.
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(id), 16).toUpper().rightJustified(5, u'0');
}

QString MissingText(int32_t id) {
    return QStringLiteral("Missing Text: ") + IdCell(id);
}

// " %s >> %d": the section's name and number of texts. The name is put in as
// it is; a "%" in it is no placeholder.
QString SectionStatus(const TCore_LanguageSection &section) {
    // A section "Main" with 12 texts gives " Main >> 12"; the leading blank keeps the text off the
    // edge of its panel.
    return u' ' + section.Name + QStringLiteral(" >> ") + QString::number(section.Count());
}

} // namespace

// ---- TGUI_LanguageProgressDlg -----------------------------------------------

TGUI_LanguageProgressDlg::TGUI_LanguageProgressDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_LanguageProgressDlg"));
    lblTextDefinitions = Named(new QLabel(this), "lblTextDefinitions", TextId(0x109B));
    pbTexts = Named(new QProgressBar(this), "pbTexts");
    lblSections = Named(new QLabel(this), "lblSections", TextId(0x109C));
    pbSections = Named(new QProgressBar(this), "pbSections");
    auto *layout = new QVBoxLayout(this);
    for (QWidget *w : std::initializer_list<QWidget *>{lblTextDefinitions, pbTexts, lblSections, pbSections})
        layout->addWidget(w);
    resize(360, 130);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(0x109A), 0);
    FormCreate();
}

// ---- TGUI_LanguageTranslatorDlg ---------------------------------------------

TGUI_LanguageTranslatorDlg::TGUI_LanguageTranslatorDlg(const TDialogEnvironment &env, const QString &gridLayoutFile)
    : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_LanguageTranslatorDlg"));

    lblReference = Named(new QLabel(this), "lblReference", TextId(0x106D));
    cbReference = Named(new QComboBox(this), "cbReference");
    lblSearch = Named(new QLabel(this), "lblSearch", TextId(0x106F));
    edtTools = Named(new TButtonEdit(this), "edtTools");
    // Escape empties the field, which sends textChanged and so ends the search in the same way as
    // the clear button.
    edtTools->SetClearOnEscape(true);
    actSearch = edtTools->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    actSearch->setObjectName(QStringLiteral("actSearch"));
    actClearSearch = edtTools->AddButton(style()->standardIcon(QStyle::SP_DialogResetButton));
    actClearSearch->setObjectName(QStringLiteral("actClearSearch"));
    // The search and clear buttons take turns: SetSearchView shows one and hides the other. The
    // form starts in the section view, so the clear button starts hidden.
    actClearSearch->setVisible(false);

    spMain = Named(new QSplitter(Qt::Horizontal, this), "spMain");
    gbSections = Named(new QGroupBox(spMain), "gbSections", TextId(0x1070));
    lbSections = Named(new QListWidget(gbSections), "lbSections");
    (new QVBoxLayout(gbSections))->addWidget(lbSections);

    auto *right = new QSplitter(Qt::Vertical, spMain);
    gbTexts = Named(new QGroupBox(right), "gbTexts", TextId(0x1071));
    pcViews = Named(new QStackedWidget(gbTexts), "pcViews");
    (new QVBoxLayout(gbTexts))->addWidget(pcViews);
    mdlTexts = new QStandardItemModel(0, 4, this);
    grdTexts = MakeTable(pcViews, "grdTexts", mdlTexts);
    SetColumnTextIds(grdTexts, {0, TextId(0x106A), TextId(0x106B), TextId(0x106C)});
    // The flag column holds "1" for a missing text and "0" otherwise. It is data for the row only;
    // the user sees the same fact as the row's colour.
    grdTexts->setColumnHidden(tcFlag, true);
    mdlSearch = new QStandardItemModel(0, 5, this);
    grdSearch = MakeTable(pcViews, "grdSearch", mdlSearch);
    SetColumnTextIds(grdSearch, {0, TextId(0x106A), TextId(0x106E), TextId(0x106B), TextId(0x106C)});
    grdSearch->setColumnHidden(scFlag, true);
    grdSearch->setColumnHidden(scSection, true);
    pcViews->addWidget(grdTexts);
    pcViews->addWidget(grdSearch);

    auto *memos = new QWidget(right);
    gbText = Named(new QGroupBox(memos), "gbText", TextId(0x1072));
    memText = Named(new QPlainTextEdit(gbText), "memText");
    (new QVBoxLayout(gbText))->addWidget(memText);
    gbReference = Named(new QGroupBox(memos), "gbReference", TextId(0x1073));
    memReference = Named(new QPlainTextEdit(gbReference), "memReference");
    memReference->setReadOnly(true);
    (new QVBoxLayout(gbReference))->addWidget(memReference);
    auto *memoRow = new QHBoxLayout(memos);
    memoRow->setContentsMargins(0, 0, 0, 0);
    memoRow->addWidget(gbText);
    memoRow->addWidget(gbReference);
    right->addWidget(gbTexts);
    right->addWidget(memos);
    spMain->addWidget(gbSections);
    spMain->addWidget(right);
    // Extra width goes to the right-hand part when the window grows, so the section list keeps its
    // width.
    spMain->setStretchFactor(1, 1);

    btnSave = Named(new QPushButton(this), "btnSave", TextId(0x73));
    btnReload = Named(new QPushButton(this), "btnReload", TextId(0x1069));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(0x6B));

    auto *status = Named(new QStatusBar(this), "sbStatus");
    status->setSizeGripEnabled(false);
    stbTexts = Named(new QLabel(status), "stbTexts");
    stbModified = Named(new QLabel(status), "stbModified");
    stbSection = Named(new QLabel(status), "stbSection");
    stbItem = Named(new QLabel(status), "stbItem");
    for (QLabel *panel : {stbTexts, stbModified, stbSection})
        status->addWidget(panel);
    status->addWidget(stbItem, 1);

    auto *top = new QHBoxLayout;
    top->addWidget(lblReference);
    top->addWidget(cbReference, 1);
    top->addSpacing(12);
    top->addWidget(lblSearch);
    top->addWidget(edtTools, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnReload);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(spMain, 1);
    layout->addLayout(buttons);
    layout->addWidget(status);

    resize(786, 465);
    // With the width of 786 this gives 255 for the section list and 531 for the texts.
    spMain->setSizes({SectionListWidth, 786 - SectionListWidth});
    SetPlacement(DialogIds::LanguageEditor, 786, 465);
    FormCreate();
    // Both tables keep their column layouts in the same file. They are added after the columns
    // have been set up, and a stored layout may change what is visible, hence the hiding that
    // follows.
    m_gridLayouts.Add(grdTexts, gridLayoutFile);
    m_gridLayouts.Add(grdSearch, gridLayoutFile);
    // A stored layout shows the columns it has; these stay hidden.
    grdTexts->setColumnHidden(tcFlag, true);
    grdSearch->setColumnHidden(scFlag, true);
    grdSearch->setColumnHidden(scSection, true);
}

// ---- TFlow_LanguageEditor ---------------------------------------------------

TFlow_LanguageEditor::TFlow_LanguageEditor(const TDialogEnvironment &env, TLanguageEditorServices services)
    : TFlow_EventHandle(env),
      m_programFolder(FolderWithSlash(env.ProgramFolder)),
      m_languages(*env.Languages),
      m_uiLanguage(*env.GuiLanguage),
      m_reportLanguage(*env.ReportLanguage),
      m_services(std::move(services)) {
    // The initialisers above dereference the environment's language list and both languages, so
    // all three must be set. They are held by reference and have to outlive this controller.
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::LanguageEditor);
    m_form.reset(new TGUI_LanguageTranslatorDlg(env, GridLayoutFileName(m_programFolder, GridLayoutName)));
    AttachForm(*m_form.get());
    WireEvents();
}

TFlow_LanguageEditor::~TFlow_LanguageEditor() = default;

// The form is the context object of these connections, so they end with it. The form must exist
// before this runs, which is why the constructor calls it last.
void TFlow_LanguageEditor::WireEvents() {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    QObject::connect(f->btnSave, &QPushButton::clicked, f, [this] { Save(); });
    QObject::connect(f->btnReload, &QPushButton::clicked, f, [this] { ReloadFile(); });
    QObject::connect(f->btnClose, &QPushButton::clicked, f, [f] { f->CloseForm(); });
    QObject::connect(f->cbReference, &QComboBox::currentIndexChanged, f, [this](int index) { SelectReference(index); });
    QObject::connect(f->lbSections, &QListWidget::currentRowChanged, f, [this](int row) {
        // Row -1 means that the list has no current row; the section shown before then stays.
        if (row >= 0)
            ShowSection(row);
    });
    for (QTableView *view : {f->grdTexts, f->grdSearch}) {
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, f,
                         [this, view](const QModelIndex &current) {
                             // Both tables report row changes, also the hidden one when its rows
                             // are removed. Only the visible table may move the focus, because
                             // FocusRow reads a row number as a search hit or as a section item
                             // depending on m_searchView.
                             const bool active = view == (m_searchView ? m_form->grdSearch : m_form->grdTexts);
                             if (!active)
                                 return;
                             if (current.isValid()) {
                                 FocusRow(current.row());
                             } else {
                                 // No row chosen: no text is edited.
                                 m_focused = nullptr;
                                 m_focusedRow = -1;
                                 ClearMemos();
                             }
                         });
    }
    // The signal comes for changes by the program as well as for typing; EditFocusedItem tells
    // them apart by m_fillingMemo.
    QObject::connect(f->memText, &QPlainTextEdit::textChanged, f,
                     [this] { EditFocusedItem(m_form->memText->toPlainText()); });
    QObject::connect(f->edtTools, &QLineEdit::textChanged, f, [this](const QString &text) { Search(text); });
    // Emptying the field is all that is needed: its textChanged calls Search with an empty text,
    // which brings the section view back.
    for (QAction *button : {f->actSearch, f->actClearSearch})
        QObject::connect(button, &QAction::triggered, f, [this] { m_form->edtTools->clear(); });
}

// Starts afresh: the file is read again, the search is emptied and no reference is chosen.
// BringToFront, in contrast, leaves texts, edits and search as they are. The window is shown
// before the reading so that the progress window has a visible editor to stand over.
void TFlow_LanguageEditor::Show() {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    m_uiLanguage.GetLanguageFileName();
    const TApp_Language *entry = m_uiLanguage.CurrentEntry();
    f->SetCaptionFormat1(TextId(0x405C), entry ? entry->Name : QString(), 23);
    f->ShowForm();
    {
        // Without the blocker, clearing the field would run Search on the items of the previous
        // reading, just before they are replaced.
        const QSignalBlocker block(f->edtTools);
        f->edtTools->clear();
    }
    SetSearchView(false);
    ReadEditedLanguage();
    {
        // A combo box makes the first item added to it the current one. Unblocked, that would call
        // SelectReference and read the first language as reference although the user has chosen
        // none.
        const QSignalBlocker block(f->cbReference);
        f->cbReference->clear();
        for (int i = 0; i < m_languages.Count(); ++i)
            f->cbReference->addItem(m_languages.GetItem(i)->Name);
        f->cbReference->setCurrentIndex(-1);
    }
    m_referenceIndex = -1;
    m_reference.Clear();
    ShowSection(0);
}

void TFlow_LanguageEditor::BringToFront() {
    m_form->ShowForm();
}

// Only the pseudo-section's name depends on the user-interface language, so only that name is
// replaced: in both files, in the first row of the list and in the status bar. Both files must get
// the same name, because ReferenceSection finds the counterpart of the shown section by name.
void TFlow_LanguageEditor::Refresh() {
    // Reading handles events in between, so a refresh can arrive while the sections are still
    // being built. They must not be touched then.
    if (m_reading)
        return;
    const QString name = PseudoSectionName();
    for (TCore_LanguageFile *file : {&m_edited, &m_reference}) {
        if (TCore_LanguageSection *pseudo = file->PseudoSection())
            pseudo->Name = name;
    }
    if (QListWidgetItem *first = m_form->lbSections->item(0))
        first->setText(name);
    if (m_section && !m_section->Written())
        m_form->stbSection->setText(SectionStatus(*m_section));
}

QString TFlow_LanguageEditor::PseudoSectionName() const {
    return m_uiLanguage.GetText(TextId(0x1075));
}

// A message box given by the services takes the place of the program's own, which is otherwise
// shown with the help handler if the environment has one. The result is the box's answer in both
// cases.
int TFlow_LanguageEditor::ShowMessage(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons) {
    if (m_services.ShowMessage)
        return m_services.ShowMessage(m_form.get(), text, kind, buttons);
    TMessageBoxServices box{&m_uiLanguage, {}};
    if (const auto &help = Environment().ShowHelp)
        box.ShowHelpContext = [help](int context) { help(context, hmStayOnTop, true); };
    return ShowMessageBoxOnForm(box, m_form.get(), text, kind, buttons);
}

// ---- Reading ----------------------------------------------------------------

namespace {

// Reads the file with the progress form over the editor, which is disabled
// meanwhile. False when the file cannot be read.
bool ReadWithProgress(TCore_LanguageFile &file, const QString &path, const TCore_LanguageFile::TReadOptions &options,
                      const TDialogEnvironment &env, TGUI_BaseFormDlg *editor) {
    QString content;
    // A file that cannot be read is treated as one without lines, so the object still goes through
    // Read with the same options. ReadEditedLanguage relies on this, as it does not look at the
    // result.
    if (path.isEmpty() || !TextCodec::ReadTextFile(path, content)) {
        file.Read({}, options);
        return false;
    }
    const QStringList lines = TextCodec::SplitLines(content);
    TGUI_LanguageProgressDlg progress(env, editor);
    // The lines are counted beforehand to give both bars their full length before the first one is
    // read.
    progress.pbTexts->setMaximum(TCore_LanguageFile::CountTextLines(lines));
    progress.pbSections->setMaximum(TCore_LanguageFile::CountSectionLines(lines));
    progress.show();
    // The editor stays disabled until the reading is over, because its tables and memos have
    // nothing valid to work on meanwhile. Each way out after this point has to enable it again.
    editor->Disable();
    int rounds = 0;
    file.Read(lines, options, [&](int texts, int sections) {
        // The bars move on each 64th call only: 200 calls give three updates, at 64, 128 and 192.
        // Handling events on each call would slow the reading down.
        if (++rounds % LinesPerEventRound != 0)
            return;
        // A progress bar ignores a value above its maximum, so a count that runs past the estimate
        // is held at the end of the bar.
        progress.pbTexts->setValue(std::min(texts, progress.pbTexts->maximum()));
        progress.pbSections->setValue(std::min(sections, progress.pbSections->maximum()));
        // Repainting and timers go on, but clicks and keys wait, so the user cannot start another
        // action in the middle of the reading. Other events still get through, hence the m_reading
        // check in Refresh.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    editor->FormWindow()->setEnabled(true);
    return true;
}

} // namespace

void TFlow_LanguageEditor::ReadEditedLanguage() {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    m_reading = true;
    // The section, the focused item and the search rows point into m_edited, whose content is
    // about to be replaced. They have to go before the reading, not after it, because events are
    // handled while it runs.
    m_section = nullptr;
    m_focused = nullptr;
    m_focusedRow = -1;
    f->mdlTexts->setRowCount(0);
    f->mdlSearch->setRowCount(0);
    m_searchRows.clear();
    ClearMemos();
    // The file is remembered: a save writes what was read, also when the
    // user-interface language has changed since.
    m_fileName = m_uiLanguage.GetLanguageFileName();
    ReadWithProgress(m_edited, m_fileName, {PseudoSectionName(), false, {}}, Environment(), f);
    FillSectionList();
    f->stbTexts->setText(QStringLiteral(" %1 Texte").arg(m_edited.TextCount()));
    SetModified(false);
    m_reading = false;
}

// Needs the edited language to have been read first, since the ids of its untranslated texts go
// into the options. Without a chosen language, or when its file cannot be read, the reference ends
// up empty and the reference column stays blank.
void TFlow_LanguageEditor::ReadReference() {
    const TApp_Language *entry = m_languages.GetItem(m_referenceIndex);
    if (!entry) {
        m_reference.Clear();
        return;
    }
    m_reading = true;
    const QString path = entry->GetFilePath(m_programFolder);
    if (!ReadWithProgress(m_reference, path, {PseudoSectionName(), true, m_edited.UntranslatedIds()}, Environment(),
                          m_form.get()))
        m_reference.Clear();
    m_reading = false;
}

void TFlow_LanguageEditor::FillSectionList() {
    QListWidget *list = m_form->lbSections;
    // The rows follow DisplaySections, so a row number is also the index that ShowSection takes.
    // The signals are held back because the caller decides which section is shown.
    const QSignalBlocker block(list);
    list->clear();
    for (const TCore_LanguageSection *section : m_edited.DisplaySections())
        list->addItem(section->Name);
}

// Drops unsaved edits and takes the file of the current user-interface language, which may be
// another one than before. The chosen reference is kept and read again, after the edited file
// because it depends on its untranslated ids.
void TFlow_LanguageEditor::ReloadFile() {
    {
        const QSignalBlocker block(m_form->edtTools);
        m_form->edtTools->clear();
    }
    SetSearchView(false);
    ReadEditedLanguage();
    ReadReference();
    ShowSection(0);
}

// Only the reference is read anew; edits stay. The visible table has to be rebuilt because its
// rows hold copies of the reference texts, and rebuilding also drops the focused row.
void TFlow_LanguageEditor::SelectReference(int listIndex) {
    m_referenceIndex = listIndex;
    ReadReference();
    ClearMemos();
    if (m_searchView)
        Search(m_form->edtTools->text());
    else
        FillSectionTable();
}

// ---- Views ------------------------------------------------------------------

void TFlow_LanguageEditor::ShowSection(int displayIndex) {
    const auto &sections = m_edited.DisplaySections();
    // An index outside the list changes nothing, which also covers a file without sections.
    if (displayIndex < 0 || displayIndex >= int(sections.size()))
        return;
    m_section = sections[displayIndex];
    {
        // Selecting the row would otherwise send currentRowChanged and call this method a second
        // time.
        const QSignalBlocker block(m_form->lbSections);
        m_form->lbSections->setCurrentRow(displayIndex);
    }
    FillSectionTable();
    ClearMemos();
    m_form->stbSection->setText(SectionStatus(*m_section));
}

// Gives null when the reference has no section of that name, as when no reference is chosen. The
// result depends on m_searchView, so the view must be switched before the texts are looked up.
const TCore_LanguageSection *TFlow_LanguageEditor::ReferenceSection(const TCore_LanguageItem &item) const {
    // The section view looks in the reference's section named like the
    // shown one (for the pseudo-section: the reference's pseudo-section); a
    // searched item in the one named like the item's own section.
    return m_reference.FindSection(!m_searchView && m_section ? m_section->Name : item.SectionName);
}

// There are three outcomes: an empty text when the reference lacks the whole section, "Missing
// Text: 0x0106B" when it has the section but not the id 0x106B, and otherwise the text as stored,
// with its escapes.
QString TFlow_LanguageEditor::ReferenceText(const TCore_LanguageItem &item) const {
    const TCore_LanguageSection *reference = ReferenceSection(item);
    if (!reference)
        return QString();
    const TCore_LanguageItem *match = reference->FindById(item.Id);
    return match ? match->Text : MissingText(item.Id);
}

void TFlow_LanguageEditor::FillSectionTable() {
    QStandardItemModel *model = m_form->mdlTexts;
    // Removing the rows first also takes away the old current row, so the new content starts
    // without a focused item.
    model->setRowCount(0);
    m_focused = nullptr;
    m_focusedRow = -1;
    if (!m_section)
        return;
    // Row n shows item n of the section, and FocusRow relies on that. The model must therefore not
    // be sorted or have rows left out.
    model->setRowCount(m_section->Count());
    for (int row = 0; row < m_section->Count(); ++row) {
        const TCore_LanguageItem *item = m_section->Item(row);
        model->setItem(row, TGUI_LanguageTranslatorDlg::tcFlag, new QStandardItem(item->Missing ? "1" : "0"));
        model->setItem(row, TGUI_LanguageTranslatorDlg::tcId, new QStandardItem(IdCell(item->Id)));
        model->setItem(row, TGUI_LanguageTranslatorDlg::tcText, new QStandardItem(item->Text));
        model->setItem(row, TGUI_LanguageTranslatorDlg::tcReference, new QStandardItem(ReferenceText(*item)));
        PaintRow(model, row, item->Missing);
    }
}

void TFlow_LanguageEditor::PaintRow(QStandardItemModel *model, int row, bool missing) {
    const TTableLineColors colors = Environment().LineColors();
    // A missing text has its own colour; other rows alternate by number, so rows 0 and 2 get Line1
    // and row 1 gets Line2.
    const QColor color = missing ? TGUI_LanguageTranslatorDlg::MissingColor
                                 : (row % 2 == 0 ? colors.Line1 : colors.Line2);
    for (int column = 0; column < model->columnCount(); ++column) {
        if (QStandardItem *cell = model->item(row, column))
            cell->setBackground(color);
    }
}

void TFlow_LanguageEditor::ClearMemos() {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    // Clearing the memo sends textChanged. Without the flag, EditFocusedItem would store an empty
    // text in an item that is still focused and mark the file as modified. The focus itself is
    // left to the caller.
    m_fillingMemo = true;
    f->memText->clear();
    f->memText->setEnabled(false);
    f->memReference->clear();
    m_fillingMemo = false;
    f->stbItem->clear();
}

// Makes the item of that row the target of later typing. A row without an item is ignored and the
// former focus stays.
void TFlow_LanguageEditor::FocusRow(int row) {
    TCore_LanguageItem *item = nullptr;
    if (m_searchView)
        item = row >= 0 && row < int(m_searchRows.size()) ? m_searchRows[row].Item : nullptr;
    else if (m_section)
        item = m_section->Item(row);
    if (!item)
        return;
    m_focused = item;
    m_focusedRow = row;
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    // Filling the memo is no edit: without the flag, merely choosing a row would mark the file as
    // modified and clear the item's missing mark.
    m_fillingMemo = true;
    // The memo shows the text without escapes; EditFocusedItem puts them back before storing it.
    f->memText->setPlainText(TCore_LanguageFile::UnescapeText(item->Text));
    f->memText->setEnabled(true);
    const TCore_LanguageSection *reference = ReferenceSection(*item);
    const TCore_LanguageItem *match = reference ? reference->FindById(item->Id) : nullptr;
    // A text the reference lacks leaves this memo empty; the note "Missing Text" appears in the
    // table only.
    f->memReference->setPlainText(match ? TCore_LanguageFile::UnescapeText(match->Text) : QString());
    m_fillingMemo = false;
    f->stbItem->setText(u' ' + item->Name);
}

// Runs on each change of the memo, so the item is up to date at any moment and Save needs no extra
// step to collect the text. Any edit, even one that empties the text, ends the item's missing
// state.
void TFlow_LanguageEditor::EditFocusedItem(const QString &memoText) {
    if (m_fillingMemo || !m_focused)
        return;
    SetModified(true);
    m_focused->Text = TCore_LanguageFile::EscapeText(memoText);
    m_focused->Missing = false;
    // Only the visible table is updated. After an edit among the search hits the section table is
    // out of date until Search fills it again on leaving the search view. A hit stays listed even
    // if its text no longer matches.
    QStandardItemModel *model = m_searchView ? m_form->mdlSearch : m_form->mdlTexts;
    const int flagColumn = m_searchView ? int(TGUI_LanguageTranslatorDlg::scFlag) : int(TGUI_LanguageTranslatorDlg::tcFlag);
    const int textColumn = m_searchView ? int(TGUI_LanguageTranslatorDlg::scText) : int(TGUI_LanguageTranslatorDlg::tcText);
    if (m_focusedRow >= 0 && m_focusedRow < model->rowCount()) {
        model->item(m_focusedRow, flagColumn)->setText(QStringLiteral("0"));
        model->item(m_focusedRow, textColumn)->setText(m_focused->Text);
        PaintRow(model, m_focusedRow, false);
    }
}

void TFlow_LanguageEditor::SetSearchView(bool on) {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    m_searchView = on;
    f->gbSections->setVisible(!on);
    f->pcViews->setCurrentWidget(on ? f->grdSearch : f->grdTexts);
    f->actSearch->setVisible(!on);
    f->actClearSearch->setVisible(on);
    if (!on) {
        // The section list comes back with its standard width, whatever it was before: a total of
        // 786 is split into 255 and 531. For a total below 255 the second size is held at 0 rather
        // than going negative.
        QList<int> sizes = f->spMain->sizes();
        if (sizes.size() == 2) {
            const int total = sizes[0] + sizes[1];
            f->spMain->setSizes({SectionListWidth, std::max(0, total - SectionListWidth)});
        }
    }
}

void TFlow_LanguageEditor::Search(const QString &text) {
    TGUI_LanguageTranslatorDlg *f = m_form.get();
    m_focused = nullptr;
    m_focusedRow = -1;
    if (text.isEmpty()) {
        // The view is switched before the search rows are removed, so the row change this causes
        // comes from a table no longer active and is ignored.
        SetSearchView(false);
        f->mdlSearch->setRowCount(0);
        m_searchRows.clear();
        ClearMemos();
        // Texts may have been edited among the search hits, so the section table is filled again
        // from the items.
        if (m_section)
            FillSectionTable();
        return;
    }
    // This has to come before ReferenceText is called below: in the search view the reference is
    // looked up in each item's own section, not in the section last shown.
    SetSearchView(true);
    ClearMemos();
    m_searchRows.clear();
    // Upper-casing both sides makes the search ignore case, so "save" finds "Saved". Only the
    // stored text of the edited language is searched, not the ids, names or reference texts.
    const QString wanted = text.toUpper();
    for (const auto &section : m_edited.Sections()) {
        // Passes over sections that are not written to the file, such as the pseudo-section, whose
        // items carry the name of their own section.
        if (!section->Written())
            continue;
        for (TCore_LanguageItem *item : section->Items()) {
            // The row keeps a pointer to the item, so that an edit reaches the file, but a copy of
            // the reference text, so that reading another reference leaves no dangling pointer
            // here.
            if (item->Text.toUpper().contains(wanted))
                m_searchRows.push_back({item, ReferenceText(*item)});
        }
    }
    QStandardItemModel *model = f->mdlSearch;
    model->setRowCount(0);
    model->setRowCount(int(m_searchRows.size()));
    for (int row = 0; row < int(m_searchRows.size()); ++row) {
        const TCore_LanguageItem *item = m_searchRows[row].Item;
        model->setItem(row, TGUI_LanguageTranslatorDlg::scFlag, new QStandardItem(item->Missing ? "1" : "0"));
        model->setItem(row, TGUI_LanguageTranslatorDlg::scId, new QStandardItem(IdCell(item->Id)));
        model->setItem(row, TGUI_LanguageTranslatorDlg::scSection, new QStandardItem(item->SectionName));
        model->setItem(row, TGUI_LanguageTranslatorDlg::scText, new QStandardItem(item->Text));
        model->setItem(row, TGUI_LanguageTranslatorDlg::scReference, new QStandardItem(m_searchRows[row].Reference));
        PaintRow(model, row, item->Missing);
    }
}

// ---- Saving -----------------------------------------------------------------

void TFlow_LanguageEditor::SetModified(bool on) {
    // The flag, the save button and the status bar change together here, so they cannot disagree
    // as long as m_modified is set nowhere else.
    m_modified = on;
    m_form->btnSave->setEnabled(on);
    m_form->stbModified->setText(on ? QStringLiteral(" Modified") : QString());
}

bool TFlow_LanguageEditor::Save() {
    QString error;
    // An empty name, left when no language file was known at reading time, counts as a failure
    // without any attempt to write. The message then has no cause to add.
    if (m_fileName.isEmpty() || !m_edited.WriteFile(m_fileName, &error)) {
        // The text names the file; the cause follows it.
        QString text = FormatCaption(m_uiLanguage.GetText(TextId(0x5243)), {m_fileName});
        if (!error.isEmpty())
            text += QStringLiteral("\r\n\r\n") + error;
        ShowMessage(text, mkError, mbOk);
        // The modified state stays on after a failure, so the edits are kept and the save button
        // remains enabled for another try.
        return false;
    }
    SetModified(false);
    // The program's languages hold their own texts, so they have to read the written file again to
    // show the edits. The report language is reloaded only if it uses the same file, which equal
    // file indexes tell.
    m_uiLanguage.Reload();
    if (m_reportLanguage.GetFileIndex() == m_uiLanguage.GetFileIndex())
        m_reportLanguage.Reload();
    return true;
}
