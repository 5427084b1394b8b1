/*
 * Lets the user pick the program and report language and manage the language files behind them.
 * The TGUI_ classes build the controls, while the TFlow_ classes wire the signals and hold the
 * state. TFlow_Language gathers pointers to the usable entries of the shared list in m_present,
 * which fills the table and the combo boxes; the selected row becomes m_focused, on which removing
 * and exporting work. Combo choices wait in m_choice until Apply. Adding, importing and removing
 * deal with the file first and the list second, then call RefreshDialog, which rebuilds what
 * points into the list.
 */
#include "gui/LanguageDialogs.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "core/LanguageList.h"
#include "core/ListPage.h"
#include "gui/FormControls.h"
#include "model/Parameter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString LanguageFileFilter = QStringLiteral("QOR Language File (*.lng)");
// Without the dot: the file dialog's default suffix and FileNameFor both put it in themselves.
const QString LanguageExtension = QStringLiteral("lng");

// A name that stands for a file of the languages folder itself: no folder
// part, no "." or "..". File names come from Languages.ini and from the
// user; anything else must not lead outside the folder.
bool IsBareFileName(const QString &fileName) {
    // Both kinds of slash are refused, whatever the platform: "Language_English.lng" passes,
    // "../a.lng" and "a\b.lng" do not. Adding, importing, exporting and moving a file away ask
    // this before they build a path from the name.
    return !fileName.isEmpty() && fileName != QStringLiteral(".") && fileName != QStringLiteral("..") &&
           !fileName.contains(u'/') && !fileName.contains(u'\\');
}

// Draws the flag of the image index in ImageIndexRole 5 pixels from the
// cell's left edge and 3 from its top.
class TFlagDelegate : public QStyledItemDelegate {
public:
    TFlagDelegate(const TFlagImageList &flags, QObject *parent) : QStyledItemDelegate(parent), m_flags(flags) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        // The base class paints first, so that background and selection lie under the flag and do
        // not cover it.
        QStyledItemDelegate::paint(painter, option, index);
        // A cell without data in this role gives index 0, since an invalid QVariant converts to 0.
        const QPixmap flag = m_flags.Flag(index.data(TGUI_LanguageDlg::ImageIndexRole).toInt());
        if (!flag.isNull())
            painter->drawPixmap(option.rect.left() + 5, option.rect.top() + 3, flag);
    }

private:
    // Kept by reference: the image list must outlive the delegate, and with it the grid that owns
    // the delegate.
    const TFlagImageList &m_flags;
};

// Labelled fields above OK and Cancel at the right edge: the layout of the
// small dialogs that ask for one language.
void LayOutFieldsDialog(QWidget *dialog, std::initializer_list<std::pair<QWidget *, QWidget *>> rows,
                        QPushButton *ok, QPushButton *cancel) {
    // The rows appear in the order given. The two inner layouts are added to the dialog's own
    // layout below, which takes them over.
    auto *fields = new QFormLayout;
    for (const auto &[label, field] : rows)
        fields->addRow(label, field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(dialog);
    layout->addLayout(fields);
    layout->addLayout(buttons);
}

} // namespace

// ---- File dialogs -----------------------------------------------------------

namespace {

// Common part of opening and saving. The full path comes back, or an empty string when the user
// cancels, which callers take as "do nothing".
QString RunFileDialog(QWidget *owner, const QString &presetFileName, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(mode);
    // Saving must accept a name that does not exist yet; opening insists on a file that is there.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(LanguageFileFilter);
    // Completes a name typed without an extension: "German" becomes "German.lng".
    dialog.setDefaultSuffix(LanguageExtension);
    if (!presetFileName.isEmpty())
        dialog.selectFile(presetFileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

// The preset, if there is one, is selected when the dialog opens.
QString OpenLanguageFile(QWidget *owner, const QString &presetFileName) {
    return RunFileDialog(owner, presetFileName, QFileDialog::AcceptOpen);
}

QString SaveLanguageFile(QWidget *owner, const QString &presetFileName) {
    return RunFileDialog(owner, presetFileName, QFileDialog::AcceptSave);
}

// ---- The name dialog --------------------------------------------------------

TGUI_LanguageNameDlg::TGUI_LanguageNameDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    // The form has no behaviour of its own. TFlow_LanguageName fills the country box and connects
    // the fields and buttons.
    setObjectName(QStringLiteral("TGUI_LanguageNameDlg"));
    lblLanguage = Named(new QLabel(this), "lblLanguage", TextId(0x1131));
    edtLanguage = Named(new QLineEdit(this), "edtLanguage");
    lblFileName = Named(new QLabel(this), "lblFileName", TextId(0x1132));
    edtFileName = Named(new QLineEdit(this), "edtFileName");
    // The file name is derived from the language name on each change of it, so typing here would
    // be overwritten.
    edtFileName->setReadOnly(true);
    lblCountry = Named(new QLabel(this), "lblCountry", TextId(0x1133));
    cbCountry = Named(new TTerritoryBox(this), "cbCountry");
    btnCancel = NamedButton(this, "btnCancel", TextId(0x66));
    btnOK = NamedButton(this, "btnOK", TextId(0x65));
    btnOK->setDefault(true);

    LayOutFieldsDialog(this, {{lblLanguage, edtLanguage}, {lblFileName, edtFileName}, {lblCountry, cbCountry}},
                       btnOK, btnCancel);
    resize(380, 150);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(0x1130), 0);
    // Called last, when the controls, size, style and caption are in place; the other forms here
    // keep the same order.
    FormCreate();
}

TFlow_LanguageName::TFlow_LanguageName(const TDialogEnvironment &env, QWidget *owner, const TFlagImageList &flags,
                                       const QString &prefix, const QString &extension)
    : m_prefix(prefix), m_extension(extension), m_form(new TGUI_LanguageNameDlg(env, owner)) {
    TGUI_LanguageNameDlg *f = m_form.get();
    f->cbCountry->Fill(flags);
    // The name is still empty. NameChanged enables the button once there is something to accept.
    f->btnOK->setEnabled(false);
    f->cbCountry->setFocus();
    // The form is the context object, so Qt drops the connection when the form goes. The lambda
    // holds this, so the flow object must stay where it is while the form lives.
    QObject::connect(f->edtLanguage, &QLineEdit::textChanged, f, [this](const QString &name) { NameChanged(name); });
    QObject::connect(f->btnOK, &QPushButton::clicked, f, &QDialog::accept);
    QObject::connect(f->btnCancel, &QPushButton::clicked, f, &QDialog::reject);
}

// Turns a language name into a file name without a folder part. Control characters and those that
// Windows forbids in file names become "_": prefix "Language", name "A/B" and extension "lng" give
// "Language_A_B.lng", and without a prefix "A_B.lng".
QString TFlow_LanguageName::FileNameFor(const QString &prefix, const QString &name, const QString &extension) {
    QString safe = name;
    for (QChar &c : safe) {
        if (c < u' ' || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return prefix.isEmpty() ? safe + u'.' + extension : prefix + u'_' + safe + u'.' + extension;
}

void TFlow_LanguageName::NameChanged(const QString &name) {
    TGUI_LanguageNameDlg *f = m_form.get();
    f->edtFileName->setText(FileNameFor(m_prefix, name, m_extension));
    // A name of blanks alone does not count: Result trims the name, which would leave nothing.
    f->btnOK->setEnabled(!name.trimmed().isEmpty());
}

// Runs the dialog modally and gives a new entry that the caller owns, or null when the user
// cancels.
std::unique_ptr<TApp_Language> TFlow_LanguageName::Execute() {
    if (m_form->exec() != QDialog::Accepted)
        return nullptr;
    return Result();
}

// Reads the entry from the fields as they stand, without asking whether the dialog was accepted;
// Execute does that.
std::unique_ptr<TApp_Language> TFlow_LanguageName::Result() const {
    const TGUI_LanguageNameDlg *f = m_form.get();
    auto entry = std::make_unique<TApp_Language>();
    entry->Assign(f->edtLanguage->text().trimmed(), f->edtFileName->text(), f->cbCountry->SelectedImageIndex());
    // Marks the language as the user's own, which FocusLanguage and RemoveLanguage require before
    // it can be removed.
    entry->BuiltIn = false;
    return entry;
}

// ---- The import dialog ------------------------------------------------------

TGUI_ImportLanguageDlg::TGUI_ImportLanguageDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_ImportLanguageDlg"));
    lblFileName = Named(new QLabel(this), "lblFileName", TextId(0x1164));
    edtFileName = Named(new TButtonEdit(this), "edtFileName");
    // The path can only come from the browse button, so that ChooseFile checks it and reads the
    // details that go with it.
    edtFileName->setReadOnly(true);
    // The button sits inside the edit field and appears as an action, whose triggered signal
    // TFlow_ImportLanguage connects.
    actBrowse = edtFileName->AddButton(style()->standardIcon(QStyle::SP_DirOpenIcon));
    actBrowse->setObjectName(QStringLiteral("actBrowse"));
    lblLanguage = Named(new QLabel(this), "lblLanguage", TextId(0x1163));
    edtLanguage = Named(new QLineEdit(this), "edtLanguage");
    lblCountry = Named(new QLabel(this), "lblCountry", TextId(0x1133));
    cbCountry = Named(new TTerritoryBox(this), "cbCountry");
    btnCancel = NamedButton(this, "btnCancel", TextId(0x66));
    btnOK = NamedButton(this, "btnOK", TextId(0x65));
    btnOK->setDefault(true);

    LayOutFieldsDialog(this, {{lblFileName, edtFileName}, {lblLanguage, edtLanguage}, {lblCountry, cbCountry}},
                       btnOK, btnCancel);
    resize(440, 150);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(0x1162), 0);
    FormCreate();
}

TFlow_ImportLanguage::TFlow_ImportLanguage(const TDialogEnvironment &env, QWidget *owner,
                                           const TFlagImageList &flags, TLanguageFileChooser chooser)
    : m_chooser(std::move(chooser)), m_form(new TGUI_ImportLanguageDlg(env, owner)) {
    TGUI_ImportLanguageDlg *f = m_form.get();
    f->cbCountry->Fill(flags);
    // Name, country and OK stay locked until ChooseFile has accepted a file, because it fills the
    // first two from that file.
    for (QWidget *w : std::initializer_list<QWidget *>{f->edtLanguage, f->cbCountry, f->btnOK})
        w->setEnabled(false);
    QObject::connect(f->actBrowse, &QAction::triggered, f, [this] {
        if (!m_chooser)
            return;
        // The file chosen before serves as the preset; at the first call m_path is empty. The
        // chooser is a function object, so another way of asking can take the place of a file
        // dialog.
        const QString path = m_chooser(m_form.get(), m_path);
        // A cancelled chooser leaves the earlier file and its details as they are.
        if (!path.isEmpty())
            ChooseFile(path);
    });
    QObject::connect(f->btnOK, &QPushButton::clicked, f, &QDialog::accept);
    QObject::connect(f->btnCancel, &QPushButton::clicked, f, &QDialog::reject);
}

// Takes over a file for the import and fills the fields from it. If the path is not an existing
// file, it answers false before anything has changed.
bool TFlow_ImportLanguage::ChooseFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    TGUI_ImportLanguageDlg *f = m_form.get();
    // Kept absolute, so that the later copy does not depend on the current folder.
    m_path = info.absoluteFilePath();
    f->edtFileName->setText(m_path);
    // Read, not opened through TIniFile: that would convert an 8-bit file in
    // place, and the user's file is only to be copied.
    TIniFile metadata;
    QString text;
    // A file that cannot be read leaves the metadata empty. The choice still stands, and the user
    // can set the country by hand.
    if (TextCodec::ReadTextFile(m_path, text))
        metadata.SetText(text);
    // The language file names its country by the key ISO2 in its section Metadata; if the key is
    // missing, the empty default is passed on.
    f->cbCountry->SelectCode(metadata.ReadString(QStringLiteral("Metadata"), QStringLiteral("ISO2"), QString()));
    // A name already in the field is kept, whether it was typed or taken from a file chosen
    // earlier.
    if (f->edtLanguage->text().isEmpty())
        f->edtLanguage->setText(TApp_LanguageList::NameFromFileName(info.fileName()));
    for (QWidget *w : std::initializer_list<QWidget *>{f->edtLanguage, f->cbCountry, f->btnOK})
        w->setEnabled(true);
    return true;
}

// Works as in the name dialog: null for a cancelled dialog, otherwise an entry owned by the
// caller.
std::unique_ptr<TApp_Language> TFlow_ImportLanguage::Execute() {
    if (m_form->exec() != QDialog::Accepted)
        return nullptr;
    return Result();
}

std::unique_ptr<TApp_Language> TFlow_ImportLanguage::Result() const {
    // Without a chosen file there is nothing to import, so no entry is made.
    if (m_path.isEmpty())
        return nullptr;
    const TGUI_ImportLanguageDlg *f = m_form.get();
    auto entry = std::make_unique<TApp_Language>();
    // The entry carries the bare file name for the languages folder, while SourcePath keeps where
    // the file is now. ImportLanguage copies from the one to the other.
    entry->Assign(f->edtLanguage->text().trimmed(), QFileInfo(m_path).fileName(), f->cbCountry->SelectedImageIndex());
    entry->SourcePath = m_path;
    entry->BuiltIn = false;
    return entry;
}

// ---- The language dialog's form ---------------------------------------------

TGUI_LanguageDlg::TGUI_LanguageDlg(const TDialogEnvironment &env, const TFlagImageList &flags)
    : TGUI_BaseFormDlg(env) {
    // Builds the option tree at the left, the stacked pages beside it and the buttons below.
    // Contents and signals are the business of TFlow_Language. The flag list goes on to the grid's
    // delegate, which keeps a reference to it.
    setObjectName(QStringLiteral("TGUI_LanguageDlg"));
    tvOptions = Named(new QTreeWidget(this), "tvOptions");
    tvOptions->setHeaderHidden(true);
    tvOptions->setFixedWidth(150);
    pcPages = Named(new QStackedWidget(this), "pcPages");

    // The language page.
    tsLanguage = Named(new QWidget(pcPages), "tsLanguage");
    gbLocalisation = Named(new QGroupBox(tsLanguage), "gbLocalisation", TextId(0x6C0));
    lblProgramLanguage = Named(new QLabel(gbLocalisation), "lblProgramLanguage", TextId(0x6BE));
    cbProgramLanguage = Named(new QComboBox(gbLocalisation), "cbProgramLanguage");
    lblReportLanguage = Named(new QLabel(gbLocalisation), "lblReportLanguage", TextId(0x6BF));
    cbReportLanguage = Named(new QComboBox(gbLocalisation), "cbReportLanguage");
    for (QComboBox *box : {cbProgramLanguage, cbReportLanguage})
        box->setIconSize(QSize(TFlagImageList::Width, TFlagImageList::Height));
    auto *localisation = new QFormLayout(gbLocalisation);
    localisation->addRow(lblProgramLanguage, cbProgramLanguage);
    localisation->addRow(lblReportLanguage, cbReportLanguage);

    gbAvailable = Named(new QGroupBox(tsLanguage), "gbAvailable", TextId(0x6C1));
    // Five columns, which FillTable fills in this order: row number, flag, name, file and the
    // letter for the kind. The caption ids below follow the same order.
    mdlLanguages = new QStandardItemModel(0, 5, this);
    grdLanguages = ReadOnlyGrid(Named(new QTableView(gbAvailable), "grdLanguages"));
    grdLanguages->setModel(mdlLanguages);
    // A view does not own its delegate, so the grid is made its parent and deletes it.
    grdLanguages->setItemDelegateForColumn(lcFlag, new TFlagDelegate(flags, grdLanguages));
    SetColumnTextIds(grdLanguages, {0, 0, TextId(0x6B2), TextId(0x6B3), TextId(0x6B4)});
    // At the default size every row of the languages the program brings
    // along shows whole: rows as high as a line of text or a flag needs,
    // and columns that share the width without a scroll bar. The file
    // column takes what is left and shows the end of its path, the file
    // name.
    grdLanguages->setWordWrap(false);
    grdLanguages->setTextElideMode(Qt::ElideLeft);
    grdLanguages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView *rows = grdLanguages->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // The flag is drawn 3 pixels below the top, so it needs its height plus 3. With a font height
    // of 16 and a flag height of 12, a row gets max(16, 15) + 4 = 20 pixels.
    rows->setDefaultSectionSize(std::max(fontMetrics().height(), TFlagImageList::Height + 3) + 4);
    QHeaderView *columns = grdLanguages->horizontalHeader();
    // Off, because the file column takes the spare width and not the last one, which holds a
    // single letter.
    columns->setStretchLastSection(false);
    // The flag starts 5 pixels from the left edge; 10 more than its width leaves another 5 at the
    // right.
    columns->setMinimumSectionSize(TFlagImageList::Width + 10);
    // This sets all columns and must come before the exception for the file column, which it would
    // otherwise undo. The model has to be set already, or the header would have no sections to
    // address.
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(lcFile, QHeaderView::Stretch);
    auto *available = new QVBoxLayout(gbAvailable);
    available->setContentsMargins(4, 4, 4, 4);
    available->addWidget(grdLanguages);

    gbTools = Named(new QGroupBox(tsLanguage), "gbTools", TextId(0x6C3));
    btnAdd = NamedButton(gbTools, "btnAdd", TextId(0x9A));
    btnRemove = NamedButton(gbTools, "btnRemove", TextId(0x74));
    btnImport = NamedButton(gbTools, "btnImport", TextId(0x474A));
    btnExport = NamedButton(gbTools, "btnExport", TextId(0x474B));
    auto *tools = new QVBoxLayout(gbTools);
    for (QPushButton *b : {btnAdd, btnRemove, btnImport, btnExport})
        tools->addWidget(b);
    // The stretch keeps the buttons together at the top when the group grows with the table.
    tools->addStretch(1);
    chkAutoScan = Named(new QCheckBox(tsLanguage), "chkAutoScan", TextId(0x6C4));

    auto *languagePage = new QGridLayout(tsLanguage);
    languagePage->setContentsMargins(0, 0, 0, 0);
    languagePage->addWidget(gbLocalisation, 0, 0, 1, 2);
    languagePage->addWidget(gbAvailable, 1, 0);
    languagePage->addWidget(gbTools, 1, 1);
    languagePage->addWidget(chkAutoScan, 2, 0, 1, 2);
    // Spare height goes to the row of the table and spare width to its column, so the tools keep
    // their size when the dialog grows.
    languagePage->setRowStretch(1, 1);
    languagePage->setColumnStretch(0, 1);

    // The voice page.
    tsVoice = Named(new QWidget(pcPages), "tsVoice");
    lblVoiceLanguage = Named(new QLabel(tsVoice), "lblVoiceLanguage", TextId(0x6C6));
    cbVoiceLanguage = Named(new QComboBox(tsVoice), "cbVoiceLanguage");
    gbVoices = Named(new QGroupBox(tsVoice), "gbVoices", TextId(0x6C5));
    grdVoices = Named(new QTableView(gbVoices), "grdVoices");
    (new QVBoxLayout(gbVoices))->addWidget(grdVoices);
    btnVoiceAdd = NamedButton(tsVoice, "btnVoiceAdd", TextId(0x9A));
    btnVoiceRemove = NamedButton(tsVoice, "btnVoiceRemove", TextId(0x74));
    btnVoiceImport = NamedButton(tsVoice, "btnVoiceImport", TextId(0x474A));
    btnVoiceExport = NamedButton(tsVoice, "btnVoiceExport", TextId(0x474B));
    chkVoiceAutoScan = Named(new QCheckBox(tsVoice), "chkVoiceAutoScan", TextId(0x6C7));
    auto *voiceButtons = new QVBoxLayout;
    for (QPushButton *b : {btnVoiceAdd, btnVoiceRemove, btnVoiceImport, btnVoiceExport})
        voiceButtons->addWidget(b);
    voiceButtons->addStretch(1);
    // Three columns: label, combo box and buttons. The group of voices spans the first two, the
    // check box all three.
    auto *voicePage = new QGridLayout(tsVoice);
    voicePage->setContentsMargins(0, 0, 0, 0);
    voicePage->addWidget(lblVoiceLanguage, 0, 0);
    voicePage->addWidget(cbVoiceLanguage, 0, 1);
    voicePage->addWidget(gbVoices, 1, 0, 1, 2);
    voicePage->addLayout(voiceButtons, 1, 2);
    voicePage->addWidget(chkVoiceAutoScan, 2, 0, 1, 3);
    voicePage->setRowStretch(1, 1);
    voicePage->setColumnStretch(1, 1);

    // The order sets the page numbers: the language page is 0, the voice page 1. ShowPage and the
    // secondId of a tree node use these numbers, so a new page belongs at the end.
    pcPages->addWidget(tsLanguage);
    pcPages->addWidget(tsVoice);

    btnOK = NamedButton(this, "btnOK", TextId(0x65));
    btnCancel = NamedButton(this, "btnCancel", TextId(0x66));
    btnApply = NamedButton(this, "btnApply", TextId(0x6F));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {btnOK, btnCancel, btnApply})
        buttons->addWidget(b);
    auto *body = new QHBoxLayout;
    body->addWidget(tvOptions);
    body->addWidget(pcPages, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    resize(545, 315);
    // Repeats the size set just above; change both together.
    SetPlacement(DialogIds::Language, 545, 315);
    FormCreate();
}

// ---- TFlow_Language ---------------------------------------------------------

TFlow_Language::TFlow_Language(const TDialogEnvironment &env, TLanguageDialogServices services)
    : TFlow_EventHandle(env),
      m_programFolder(FolderWithSlash(env.ProgramFolder)),
      m_languages(*env.Languages),
      m_uiLanguage(*env.GuiLanguage),
      m_reportLanguage(*env.ReportLanguage),
      m_parameter(env.Parameter),
      m_services(std::move(services)),
      m_flags(m_programFolder) {
    // The environment must bring the language list and both language objects, because they were
    // dereferenced above. Parameter may be null and is tested before each use.
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::Language);
    // The form comes after m_flags, since its delegate keeps a reference to that list, and before
    // WireEvents, which connects its controls.
    m_form.reset(new TGUI_LanguageDlg(env, m_flags));
    AttachForm(*m_form.get());
    WireEvents();
}

TFlow_Language::~TFlow_Language() = default;

// The callers append file names directly, so the path must end with a slash.
QString TFlow_Language::LanguagesFolder() const {
    return GetLanguagesFolder(m_programFolder);
}

// A folder below the languages folder that takes the files of removed languages; MoveOutOfScan
// creates it when needed.
QString TFlow_Language::RemovedFolder() const {
    return LanguagesFolder() + QStringLiteral("Removed/");
}

// The text comes in the program language now in force, not in one merely chosen in the combo box,
// with the arguments put into its placeholders.
QString TFlow_Language::Text(int textId, const QStringList &arguments) const {
    return FormatCaption(m_uiLanguage.GetText(textId), arguments);
}

// Single way out for the questions and messages of this dialog. A ShowMessage service, if set,
// answers instead of the message box, so the flow can run without a visible box.
int TFlow_Language::ShowMessage(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons) {
    if (m_services.ShowMessage)
        return m_services.ShowMessage(m_form.get(), text, kind, buttons);
    TMessageBoxServices box{&m_uiLanguage, {}};
    // The box gets a help handler only if the environment offers one. The function is captured by
    // copy, so the handler does not depend on this reference.
    if (const auto &help = Environment().ShowHelp)
        box.ShowHelpContext = [help](int context) { help(context, hmStayOnTop, true); };
    return ShowMessageBoxOnForm(box, m_form.get(), text, kind, buttons);
}

// Called once from the constructor; a second call would connect everything twice. The form is the
// context of the connections, which therefore end with it.
void TFlow_Language::WireEvents() {
    TGUI_LanguageDlg *f = m_form.get();
    QObject::connect(f->btnApply, &QPushButton::clicked, f, [this] { Apply(); });
    QObject::connect(f->btnOK, &QPushButton::clicked, f, [this] { Ok(); });
    QObject::connect(f->btnCancel, &QPushButton::clicked, f, [this] { Cancel(); });
    QObject::connect(f->btnAdd, &QPushButton::clicked, f, [this] { AddLanguage(); });
    QObject::connect(f->btnRemove, &QPushButton::clicked, f, [this] { RemoveLanguage(); });
    QObject::connect(f->btnImport, &QPushButton::clicked, f, [this] { ImportLanguage(); });
    QObject::connect(f->btnExport, &QPushButton::clicked, f, [this] { ExportLanguage(); });
    // This signal also comes when code changes the box. FillCombo blocks it and m_tracking guards
    // the handler, so that filling does not pass for a choice.
    QObject::connect(f->cbProgramLanguage, &QComboBox::currentIndexChanged, f,
                     [this](int index) { ChooseProgramLanguage(index); });
    QObject::connect(f->cbReportLanguage, &QComboBox::currentIndexChanged, f,
                     [this](int index) { ChooseReportLanguage(index); });
    QObject::connect(f->chkAutoScan, &QCheckBox::toggled, f, [this](bool on) { SetAutoScan(true, on); });
    QObject::connect(f->chkVoiceAutoScan, &QCheckBox::toggled, f, [this](bool on) { SetAutoScan(false, on); });
    // The selection model exists because the form has set the grid's model. Setting another model
    // would bring a new selection model, which this connection would not follow.
    QObject::connect(f->grdLanguages->selectionModel(), &QItemSelectionModel::currentRowChanged, f,
                     [this](const QModelIndex &current) { FocusLanguage(current.isValid() ? current.row() : -1); });
    QObject::connect(f->tvOptions, &QTreeWidget::currentItemChanged, f, [this](QTreeWidgetItem *item) {
        // The node's data holds the address of a TTreeData that m_treeData owns. No item, or an
        // item without data, gives null and leaves the page as it is.
        const auto *data = item ? reinterpret_cast<const TTreeData *>(item->data(0, Qt::UserRole).value<quintptr>())
                                : nullptr;
        if (data)
            ShowPage(data->secondId);
    });
}

void TFlow_Language::Show() {
    TGUI_LanguageDlg *f = m_form.get();
    f->SetCaptionKey(TextId(0x401C), 33);
    {
        // Without the blockers setChecked would run SetAutoScan, which would write the parameters
        // back while they are being shown.
        const QSignalBlocker blockLanguage(f->chkAutoScan);
        const QSignalBlocker blockVoice(f->chkVoiceAutoScan);
        // Without parameters the boxes show fixed values: languages on, voices off.
        f->chkAutoScan->setChecked(m_parameter ? m_parameter->AutoScanLanguage : true);
        f->chkVoiceAutoScan->setChecked(m_parameter ? m_parameter->AutoScanVoice : false);
    }
    RefreshDialog();
    f->ShowForm();
}

void TFlow_Language::BringToFront() {
    m_form->ShowForm();
}

// FillTree read the node's text once, so it has to be fetched again after a change of the program
// language. An empty tree is left alone.
void TFlow_Language::Refresh() {
    if (QTreeWidgetItem *node = m_form->tvOptions->topLevelItem(0))
        node->setText(0, m_uiLanguage.GetText(TextId(0x6BD)));
}

// Rebuilds the dialog from the stored choice and the current list; Show, adding, importing and
// removing use it. A combo choice not yet applied is replaced by the stored one.
void TFlow_Language::RefreshDialog() {
    const auto &read = Environment().ReadLanguageChoice;
    m_choice = read ? read() : TLanguageChoice();
    DisableButtons();
    // Cleared before the rebuilding, because after a removal it would still point to the entry
    // taken from the list.
    m_focused = nullptr;
    // While this is off, the two combo handlers ignore changes of index, so that m_choice and the
    // Apply button stay untouched by the filling.
    m_tracking = false;
    FillTree();
    // Must come before the table and the combo boxes, which are all filled from m_present.
    CollectPresentLanguages();
    FillTable();
    FillCombo(m_form->cbProgramLanguage, m_choice.Program);
    FillCombo(m_form->cbReportLanguage, m_choice.Report);
    m_tracking = true;
    m_form->tvOptions->setCurrentItem(m_form->tvOptions->topLevelItem(0));
    // Called directly as well, since the tree signals only a change of its current item.
    ShowPage(0);
}

// Remove and Export come back when FocusLanguage gets a suitable row, Apply when a combo choice is
// made. Add, Import, OK and Cancel are not touched.
void TFlow_Language::DisableButtons() {
    TGUI_LanguageDlg *f = m_form.get();
    for (QPushButton *b : {f->btnRemove, f->btnExport, f->btnApply, f->btnVoiceAdd, f->btnVoiceRemove,
                           f->btnVoiceImport, f->btnVoiceExport})
        b->setEnabled(false);
}

void TFlow_Language::FillTree() {
    QTreeWidget *tree = m_form->tvOptions;
    // Clearing and refilling would otherwise signal a new current item in the middle of the
    // rebuilding. The nodes go first and their data after them, so no node is left with the
    // address of deleted data.
    const QSignalBlocker block(tree);
    tree->clear();
    m_treeData.clear();
    auto data = std::make_unique<TTreeData>();
    data->secondId = 0;  // the language page
    auto *node = new QTreeWidgetItem(tree, {m_uiLanguage.GetText(TextId(0x6BD))});
    // Stored as a number, because the item does not own the data. Moving the unique_ptr into
    // m_treeData below does not move the object, so the address stays good until the next
    // FillTree.
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data.get())));
    node->setData(0, TGUI_LanguageDlg::ImageIndexRole, TGUI_LanguageDlg::OptionImageIndex);
    m_treeData.push_back(std::move(data));
}

void TFlow_Language::ShowPage(int page) {
    // A number outside the pages is ignored and the current page stays.
    if (page >= 0 && page < m_form->pcPages->count())
        m_form->pcPages->setCurrentIndex(page);
}

// A language can only be used when its file is there: an entry whose file
// was deleted, or a built-in language that was never installed, is not
// offered.
void TFlow_Language::CollectPresentLanguages() {
    // The pointers are borrowed from m_languages and hold only until that list changes. Adding,
    // importing and removing therefore call RefreshDialog straight after the change.
    m_present.clear();
    for (int i = 0; i < m_languages.Count(); ++i) {
        TApp_Language *entry = m_languages.GetItem(i);
        // An entry without a file name would give the path of the folder itself, which isFile
        // refuses.
        if (QFileInfo(LanguagesFolder() + entry->FileName).isFile())
            m_present.push_back(entry);
    }
}

// Row n of the table is entry n of m_present, and FocusLanguage relies on that. Sorting or
// filtering the grid would need a mapping there.
void TFlow_Language::FillTable() {
    QStandardItemModel *model = m_form->mdlLanguages;
    const TTableLineColors colors = Environment().LineColors();
    // Going through 0 drops the old cells and the current row before the new rows are made.
    model->setRowCount(0);
    model->setRowCount(int(m_present.size()));
    for (int row = 0; row < int(m_present.size()); ++row) {
        const TApp_Language *entry = m_present[size_t(row)];
        auto *flag = new QStandardItem;
        flag->setData(entry->ImageIndex, TGUI_LanguageDlg::ImageIndexRole);
        auto *file = new QStandardItem(LanguagesFolder() + entry->FileName);
        // The column cuts long paths at the left, so the tool tip shows the whole path.
        file->setToolTip(file->text());
        const QList<QStandardItem *> cells = {
            new QStandardItem(QString::number(row)), flag, new QStandardItem(entry->Name), file,
            new QStandardItem(entry->BuiltIn ? QStringLiteral("S") : QStringLiteral("U"))};
        for (int column = 0; column < cells.size(); ++column) {
            cells[column]->setBackground(row % 2 == 0 ? colors.Line1 : colors.Line2);
            // The model takes ownership of the cell.
            model->setItem(row, column, cells[column]);
        }
    }
}

void TFlow_Language::FillCombo(QComboBox *box, int32_t selected) {
    // The first item added to an empty box becomes current by itself, and clearing changes the
    // index too; neither may reach the choice handlers.
    const QSignalBlocker block(box);
    box->clear();
    int current = -1;
    for (const TApp_Language *entry : m_present) {
        // The count before the item is added is the index it will get: if the third entry matches,
        // two items are there and current becomes 2. The first match wins.
        if (current < 0 && entry->FileIndex == selected)
            current = box->count();
        // The file index travels as item data. The choice handlers read it from there, so they
        // need not know the position in m_present.
        box->addItem(QIcon(m_flags.Flag(entry->ImageIndex)), u' ' + entry->Name, entry->FileIndex);
    }
    // If the selected language has no file in the folder, current is still -1 and the box shows no
    // choice.
    box->setCurrentIndex(current);
}

// Turns the table's current row into m_focused. Row -1, which the handler passes for no row,
// clears it. A built-in language can be exported but not removed.
void TFlow_Language::FocusLanguage(int row) {
    TGUI_LanguageDlg *f = m_form.get();
    m_focused = row >= 0 && row < int(m_present.size()) ? m_present[size_t(row)] : nullptr;
    f->btnExport->setEnabled(m_focused != nullptr);
    f->btnRemove->setEnabled(m_focused && !m_focused->BuiltIn);
}

void TFlow_Language::ChooseProgramLanguage(int comboIndex) {
    // Index -1 means that no item is current; the previous choice then stays.
    if (!m_tracking || comboIndex < 0)
        return;
    // The choice is only noted here. Nothing is stored or switched until Apply runs.
    m_choice.Program = m_form->cbProgramLanguage->itemData(comboIndex).toInt();
    m_form->btnApply->setEnabled(true);
}

void TFlow_Language::ChooseReportLanguage(int comboIndex) {
    if (!m_tracking || comboIndex < 0)
        return;
    // Independent of the program language: the two choices may differ, and both are applied
    // together.
    m_choice.Report = m_form->cbReportLanguage->itemData(comboIndex).toInt();
    m_form->btnApply->setEnabled(true);
}

// Takes effect and is saved at once, without waiting for Apply, so Cancel does not take it back.
// The first argument picks the setting: true for languages, false for voices.
void TFlow_Language::SetAutoScan(bool language, bool on) {
    if (!m_parameter)
        return;
    (language ? m_parameter->AutoScanLanguage : m_parameter->AutoScanVoice) = on;
    m_parameter->Save();
}

// Stores both choices through the environment, if it can store them, and then switches the two
// language objects. The busy cursor is set at the start and must be taken back at the end, so an
// early return in between would leave it on.
void TFlow_Language::Apply() {
    SetScreenCursorBusy(1);
    if (const auto &store = Environment().StoreLanguageChoice)
        store(m_choice);
    m_uiLanguage.SetLanguage(m_choice.Program, false);
    m_reportLanguage.SetLanguage(m_choice.Report, false);
    // Nothing is pending any more; the next combo choice enables the button again.
    m_form->btnApply->setEnabled(false);
    SetScreenCursorBusy(0);
}

void TFlow_Language::Ok() {
    // Runs even when no choice is pending; the current choice is then stored and set once more.
    Apply();
    m_form->CloseForm();
}

// Leaves m_choice unstored. What Apply has already stored stays, and the next Show reads the
// choice afresh.
void TFlow_Language::Cancel() {
    m_form->CloseForm();
}

// ---- Adding, removing, importing, exporting ---------------------------------

bool TFlow_Language::AddLanguage() {
    std::unique_ptr<TApp_Language> entry;
    // The service, if set, stands in for the dialog; from here on both ways are treated alike.
    if (m_services.AskNewLanguage) {
        entry = m_services.AskNewLanguage(m_form.get());
    } else {
        TFlow_LanguageName dialog(Environment(), m_form.get(), m_flags, QStringLiteral("Language"), LanguageExtension);
        entry = dialog.Execute();
    }
    // A cancelled dialog ends here without a message, and so does a name with a folder part.
    if (!entry || !IsBareFileName(entry->FileName))
        return false;
    // A new language starts as a copy of the English texts; a file of that
    // name that is there already is kept as it is.
    const QString target = LanguagesFolder() + entry->FileName;
    if (!QFileInfo::exists(target) &&
        !CopyOneFile(LanguagesFolder() + QStringLiteral("Language_English.lng"), target, false, true)) {
        ShowMessage(Text(TextId(0x5241), {target}), mkError, mbOk);
        return false;
    }
    // Set here whatever the dialog or the service filled in, so that the entry joins the list as a
    // new one of the user's.
    entry->FileIndex = -1;
    entry->BuiltIn = false;
    // Hands the entry over, so it must not be used afterwards. The file is in place by now, which
    // CollectPresentLanguages needs in order to show the language.
    m_languages.Add(std::move(entry), true);
    RefreshDialog();
    return true;
}

bool TFlow_Language::RemoveLanguage() {
    TApp_Language *entry = m_focused;
    // The button is disabled in these cases, but the method checks for itself and so does not
    // depend on the button's state.
    if (!entry || entry->BuiltIn)
        return false;
    // Compares with the language in force, not with m_choice: a language still in use cannot be
    // removed, even if another is already chosen but not applied.
    if (entry->FileIndex == m_uiLanguage.GetFileIndex()) {
        ShowMessage(Text(TextId(0x523E)), mkWarning, mbOk);
        return false;
    }
    if (entry->FileIndex == m_reportLanguage.GetFileIndex()) {
        ShowMessage(Text(TextId(0x523F)), mkWarning, mbOk);
        return false;
    }
    // Asked after the checks for use, so the user does not confirm a removal that would then be
    // refused.
    if (ShowMessage(Text(TextId(0x4065)), mkConfirmation, mbOk | mbCancel) != mrOk)
        return false;
    // The file leaves the scanned folder, or the start-up scan would add the
    // language again. Another entry of the same file keeps it.
    bool shared = false;
    for (int i = 0; i < m_languages.Count(); ++i) {
        const TApp_Language *other = m_languages.GetItem(i);
        shared = shared || (other != entry && other->FileName == entry->FileName);
    }
    // The file goes first: if it cannot be moved, the entry stays and list and folder still agree.
    if (!shared && !MoveOutOfScan(entry->FileName)) {
        ShowMessage(Text(TextId(0x5242), {LanguagesFolder() + entry->FileName}), mkError, mbOk);
        return false;
    }
    // The pointer is not used after this call; RefreshDialog clears m_focused and gathers
    // m_present anew.
    m_languages.Remove(entry);
    RefreshDialog();
    return true;
}

// Moves a file of the languages folder to the Removed folder and does not delete it. The answer is
// true as well when there is nothing to move, so an entry whose file is already gone can still be
// removed; false means that the folder or the move failed.
bool TFlow_Language::MoveOutOfScan(const QString &fileName) {
    if (!IsBareFileName(fileName))
        return true;  // no file of the folder; nothing to move
    const QString source = LanguagesFolder() + fileName;
    if (!QFileInfo::exists(source))
        return true;
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(RemovedFolder()))
        return false;
    // A file of the same name removed earlier stays: the new one gets a
    // number.
    const QFileInfo name(fileName);
    QString target = RemovedFolder() + fileName;
    // The number goes before the last extension: if "Language_X.lng" is taken, "Language_X_2.lng"
    // is tried, then "Language_X_3.lng". For "a.b.lng" the base is "a.b", which gives "a.b_2.lng".
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = RemovedFolder() + name.completeBaseName() + u'_' + QString::number(n) +
                 (name.suffix().isEmpty() ? QString() : u'.' + name.suffix());
    }
    // QFile::rename does not replace an existing file, so the free name found above is needed for
    // the move to succeed.
    return QFile::rename(source, target);
}

// Brings a language file of the user into the languages folder and adds its entry to the list. The
// answer is false when the user cancels or declines to overwrite, or when the file cannot be
// copied; the list is then unchanged.
bool TFlow_Language::ImportLanguage() {
    std::unique_ptr<TApp_Language> entry;
    if (m_services.AskImportLanguage) {
        entry = m_services.AskImportLanguage(m_form.get());
    } else {
        TFlow_ImportLanguage dialog(Environment(), m_form.get(), m_flags);
        entry = dialog.Execute();
    }
    if (!entry || !IsBareFileName(entry->FileName))
        return false;
    const QString source = entry->SourcePath;
    const QString target = LanguagesFolder() + entry->FileName;
    // The file may have gone since it was chosen, or a service may have named one that does not
    // exist.
    if (!QFileInfo(source).isFile()) {
        ShowMessage(Text(TextId(0x5241), {target}), mkError, mbOk);
        return false;
    }
    // Canonical paths see through links and "..", so the same file is recognised by either route.
    // A missing target gives an empty path, which cannot equal that of the source, whose existence
    // was just checked.
    const bool samePlace = QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath();
    // A file that already lies in the folder is not copied onto itself; only its entry is added.
    if (!samePlace) {
        bool overwrite = false;
        if (QFileInfo::exists(target)) {
            // A language file of that name exists: replace it only when the
            // user says so.
            if (ShowMessage(Text(TextId(0x5240), {target}), mkConfirmation, mbYes | mbNo) != mrYes)
                return false;
            overwrite = true;
        }
        if (!CopyOneFile(source, target, overwrite, true)) {
            ShowMessage(Text(TextId(0x5241), {target}), mkError, mbOk);
            return false;
        }
    }
    // The file now lies in the languages folder under FileName, so its origin no longer matters.
    entry->SourcePath.clear();
    entry->FileIndex = -1;
    entry->BuiltIn = false;
    // As in AddLanguage, the list takes the entry only after its file is in place.
    m_languages.Add(std::move(entry), true);
    RefreshDialog();
    return true;
}

bool TFlow_Language::ExportLanguage() {
    // The row selected in the table, built-in or not. Without one there is nothing to export.
    const TApp_Language *entry = m_focused;
    if (!entry)
        return false;
    // The entry's own file name is offered as the preset; the service, if set, replaces the save
    // dialog.
    const QString target = m_services.AskExportFile ? m_services.AskExportFile(m_form.get(), entry->FileName)
                                                    : SaveLanguageFile(m_form.get(), entry->FileName);
    // An empty path means that the user cancelled, so no message follows.
    if (target.isEmpty())
        return false;
    // The save dialog has asked before replacing an existing file.
    if (!IsBareFileName(entry->FileName) || !CopyOneFile(LanguagesFolder() + entry->FileName, target, true, true)) {
        // The message names the target, also when the cause lies with the source file.
        ShowMessage(Text(TextId(0x5241), {target}), mkError, mbOk);
        return false;
    }
    return true;
}
