#include "core/Help.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/Language.h"

#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// ---- TCore_HelpManager ------------------------------------------------------

void TCore_HelpManager::Clear() {
    m_entries.clear();
}

void TCore_HelpManager::Load(const QString &fileName) {
    if (!QFileInfo::exists(fileName))
        return;
    const TIniFile ini(fileName);
    for (const QString &section : ini.ReadSections()) {
        auto entry = std::make_unique<TQOR_Help>();
        entry->Key = section;
        entry->HelpIndex = ini.ReadInteger(section, QStringLiteral("HelpIndex"), 0);
        entry->FileName = ini.ReadString(section, QStringLiteral("FileName"), QString())
                              .replace(u'\\', u'/');
        entry->ItemIndex = ini.ReadInteger(section, QStringLiteral("ItemIndex"), 0);
        entry->ParentItem = ini.ReadInteger(section, QStringLiteral("ParentItem"), 0);
        // Wraps rather than overflows for a Description near the top of the range.
        const uint32_t description = uint32_t(ini.ReadInteger(section, QStringLiteral("Description"), 0));
        entry->CaptionTextId = int32_t(description + uint32_t(TQOR_Help::DescriptionOffset));
        m_entries.push_back(std::move(entry));
    }
}

const TQOR_Help *TCore_HelpManager::FindByHelpIndex(int32_t helpIndex) const {
    for (const auto &entry : m_entries) {
        if (entry->HelpIndex == helpIndex)
            return entry.get();
    }
    return nullptr;
}

bool TCore_HelpManager::HasChildren(int32_t itemIndex) const {
    for (const auto &entry : m_entries) {
        if (entry->ParentItem == itemIndex)
            return true;
    }
    return false;
}

QList<const TQOR_Help *> TCore_HelpManager::GetChildren(int32_t itemIndex) const {
    QList<const TQOR_Help *> children;
    for (const auto &entry : m_entries) {
        if (entry->ParentItem == itemIndex)
            children.append(entry.get());
    }
    return children;
}

QString TCore_HelpManager::GetHelpFilePath(const TQOR_Help &entry, const QString &languageCode) {
    return languageCode + u'/' + entry.FileName;
}

std::vector<TCore_HelpManager::TPlacement> TCore_HelpManager::BuildTree() const {
    const size_t count = m_entries.size();
    std::vector<TPlacement> tree;
    tree.reserve(count);
    std::vector<bool> placed(count, false);

    // The entries not placed yet below the item index, claimed at once, so
    // that an entry below one of them with the same item index cannot take
    // them away from their first parent.
    const auto claimChildren = [&](int32_t itemIndex) {
        std::vector<size_t> children;
        for (size_t i = 0; i < count; ++i) {
            if (!placed[i] && m_entries[i]->ParentItem == itemIndex) {
                placed[i] = true;
                children.push_back(i);
            }
        }
        return children;
    };

    // Depth first, without recursion: a long chain of entries must not run
    // out of stack. Each level keeps its claimed children and the next one
    // to place.
    struct TLevel {
        std::vector<size_t> children;
        size_t next = 0;
        const TQOR_Help *parent = nullptr;
    };
    std::vector<TLevel> levels;
    levels.push_back({claimChildren(0), 0, nullptr});
    while (!levels.empty()) {
        TLevel &level = levels.back();
        if (level.next == level.children.size()) {
            levels.pop_back();
            continue;
        }
        const TQOR_Help *entry = m_entries[level.children[level.next++]].get();
        tree.push_back({entry, level.parent});
        levels.push_back({claimChildren(entry->ItemIndex), 0, entry});
    }
    return tree;
}

// ---- Page look-up -----------------------------------------------------------

namespace {

// True when the path is the folder or lies below it.
bool IsInside(const QString &folder, const QString &path) {
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath == cleanFolder || cleanPath.startsWith(cleanFolder + u'/');
}

bool IsFileInside(const QString &folder, const QString &path) {
    return IsInside(folder, path) && QFileInfo(path).isFile();
}

}  // namespace

QString GetHelpPageFile(const QString &programFolder, const QString &helpFilePath) {
    const QString base = FolderWithSlash(programFolder) + QStringLiteral("Help/");
    const QString notFound = base + QStringLiteral("FileNotFound/intro.htm");

    const QString path = QString(helpFilePath).replace(u'\\', u'/');
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folderPart = path.left(slash + 1);
    const QString bareName = path.mid(slash + 1);

    const QString folder = base + folderPart;
    if (IsInside(base, folder) && QFileInfo(folder).isDir()) {
        const QString page = base + path;
        return IsFileInside(base, page) ? QDir::cleanPath(page) : notFound;
    }
    const QString english = base + QStringLiteral("English/") + bareName;
    return IsFileInside(base + QStringLiteral("English"), english) ? QDir::cleanPath(english) : notFound;
}

// ---- TGUI_HelpDlg -----------------------------------------------------------

TGUI_HelpDlg::TGUI_HelpDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_HelpDlg"));
    SetFormStyle(fsNormal);

    tvHelp = new QTreeWidget;
    tvHelp->setObjectName(QStringLiteral("tvHelp"));
    tvHelp->setHeaderHidden(true);
    tvHelp->setColumnCount(1);
    tvHelp->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvHelp->setSelectionMode(QAbstractItemView::SingleSelection);
    tvHelp->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvHelp->setAllColumnsShowFocus(true);
    // The chosen entry stays marked while the reader works in the browser.
    QPalette palette = tvHelp->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    tvHelp->setPalette(palette);

    wbHelp = new QTextBrowser;
    wbHelp->setObjectName(QStringLiteral("wbHelp"));
    wbHelp->setOpenExternalLinks(false);

    splHelp = new QSplitter(Qt::Horizontal);
    splHelp->setObjectName(QStringLiteral("splHelp"));
    splHelp->addWidget(tvHelp);
    splHelp->addWidget(wbHelp);
    splHelp->setStretchFactor(1, 1);
    splHelp->setSizes({250, 650});

    btnClose = new QPushButton;
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setProperty("textId", TextId(0x006B));
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splHelp, 1);
    layout->addLayout(buttons);

    resize(TFlow_Help::DefaultWidth, TFlow_Help::DefaultHeight);
    SetPlacement(DialogIds::Help, TFlow_Help::DefaultWidth, TFlow_Help::DefaultHeight);
    FormCreate();
}

void TGUI_HelpDlg::closeEvent(QCloseEvent *event) {
    TGUI_BaseFormDlg::closeEvent(event);
    if (OnCloseRequest)
        OnCloseRequest();
}

// A reject closes the window like its close button, so that the controller
// hears of it.
void TGUI_HelpDlg::reject() {
    close();
}

// ---- TFlow_Help -------------------------------------------------------------

TFlow_Help::TFlow_Help(const TCore_HelpManager &manager, THelpEnvironment environment,
                       const TDialogEnvironment &dialogs)
    : TFlow_Base(dialogs), m_manager(manager), m_env(std::move(environment)),
      m_form(std::make_unique<TGUI_HelpDlg>(dialogs)) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::Help);
    // Opened from the menu, the window reports its closing to the main
    // window, which then frees the controller.
    AttachForm(*m_form);
    m_form->OnCloseRequest = [this] { CloseRequested(); };
    QObject::connect(m_form->tvHelp, &QTreeWidget::currentItemChanged, m_form.get(),
                     [this](QTreeWidgetItem *current) { ShowPage(current); });
    ApplyTexts();
    FillTree();
    m_form->show();
}

namespace {

// The help index of a program without help.
const TCore_HelpManager &NoHelp() {
    static const TCore_HelpManager empty;
    return empty;
}

} // namespace

THelpEnvironment HelpEnvironmentOf(const TDialogEnvironment &dialogs) {
    const TCore_Language *language = dialogs.GuiLanguage;
    THelpEnvironment help;
    help.ProgramFolder = dialogs.ProgramFolder;
    help.LanguageCode = [language] {
        const TApp_Language *entry = language ? language->CurrentEntry() : nullptr;
        return entry ? GetLanguageCode(*entry) : QStringLiteral("English");
    };
    if (language)
        help.GuiText = [language](int id) { return language->GetText(id); };
    return help;
}

TFlow_Help::TFlow_Help(const TDialogEnvironment &dialogs)
    : TFlow_Help(dialogs.HelpManager ? *dialogs.HelpManager : NoHelp(), HelpEnvironmentOf(dialogs), dialogs) {}

TFlow_Help::~TFlow_Help() {
    // The form must not call back into a controller that is going away.
    m_form->OnCloseRequest = nullptr;
}

void TFlow_Help::Show() {}

void TFlow_Help::ShowEntry(const TQOR_Help &entry, int mode) {
    m_waiting = true;
    m_done = false;
    // The caller frees the controller once the wait is over; the main window
    // has nothing to do.
    m_form->SetDialogId(0);
    if (mode == StayOnTop)
        m_form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_form->show();  // also after a change of the flags, which hides the window
    if (QTreeWidgetItem *node = FindNode(entry)) {
        const QSignalBlocker blocker(m_form->tvHelp);
        m_form->tvHelp->setCurrentItem(node);
        m_form->tvHelp->scrollToItem(node);
    }
    ShowPageOf(entry);

    QEventLoop loop;
    m_loop = &loop;
    // Ends when the window is closed, or when the application quits.
    loop.exec();
    m_loop = nullptr;
}

void TFlow_Help::BringToFront() {
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
}

void TFlow_Help::Refresh() {
    const TQOR_Help *entry = EntryOf(m_form->tvHelp->currentItem());
    ApplyTexts();
    const QSignalBlocker blocker(m_form->tvHelp);
    FillTree();
    if (entry) {
        if (QTreeWidgetItem *node = FindNode(*entry))
            m_form->tvHelp->setCurrentItem(node);
    }
}

void TFlow_Help::ApplyTexts() {
    const auto text = [this](int id) { return m_env.GuiText ? m_env.GuiText(id) : QString(); };
    m_form->setWindowTitle(text(TextId(0x4073)));
    m_form->btnClose->setText(text(TextId(0x006B)));
}

// One node per placement of the manager's tree (BuildTree), parents first.
void TFlow_Help::FillTree() {
    QTreeWidget *tree = m_form->tvHelp;
    tree->clear();
    QHash<const TQOR_Help *, QTreeWidgetItem *> nodes;
    for (const TCore_HelpManager::TPlacement &placement : m_manager.BuildTree()) {
        QTreeWidgetItem *node = MakeNode(*placement.Entry);
        if (placement.Parent)
            nodes.value(placement.Parent)->addChild(node);
        else
            tree->addTopLevelItem(node);
        nodes.insert(placement.Entry, node);
    }
}

QTreeWidgetItem *TFlow_Help::MakeNode(const TQOR_Help &entry) const {
    auto *node = new QTreeWidgetItem;
    node->setText(0, m_env.GuiText ? m_env.GuiText(entry.CaptionTextId) : QString());
    node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&entry)));
    return node;
}

// The entry a node carries; nullptr for no node.
const TQOR_Help *TFlow_Help::EntryOf(const QTreeWidgetItem *node) {
    return node ? reinterpret_cast<const TQOR_Help *>(node->data(0, Qt::UserRole).value<quintptr>())
                : nullptr;
}

// The first node, top to bottom, that carries the entry.
QTreeWidgetItem *TFlow_Help::FindNode(const TQOR_Help &entry) const {
    for (QTreeWidgetItemIterator it(m_form->tvHelp); *it; ++it) {
        if (EntryOf(*it) == &entry)
            return *it;
    }
    return nullptr;
}

void TFlow_Help::ShowPage(QTreeWidgetItem *node) {
    if (const TQOR_Help *entry = EntryOf(node))
        ShowPageOf(*entry);
}

void TFlow_Help::ShowPageOf(const TQOR_Help &entry) {
    const QString language = m_env.LanguageCode ? m_env.LanguageCode() : QString();
    const QString file = GetHelpPageFile(m_env.ProgramFolder,
                                         TCore_HelpManager::GetHelpFilePath(entry, language));
    QTextBrowser *browser = m_form->wbHelp;
    if (!QFileInfo(file).isFile()) {
        // Not even the not-found page is there: an empty page rather than
        // the previous one, which belongs to another entry.
        browser->clear();
        return;
    }
    browser->setSource(QUrl::fromLocalFile(file));
}

// A menu-opened window has posted its close message to the main window
// already (TGUI_BaseFormDlg); only a wait for context help ends here.
void TFlow_Help::CloseRequested() {
    if (!m_waiting)
        return;
    m_done = true;
    if (m_loop)
        m_loop->quit();
}

// ---- Context help -----------------------------------------------------------

const TQOR_Help *FindContextHelp(const TCore_HelpManager &manager, int32_t helpIndex,
                                 bool fallBackToIndexZero) {
    const TQOR_Help *entry = manager.FindByHelpIndex(helpIndex);
    if (!entry && fallBackToIndexZero)
        entry = manager.FindByHelpIndex(0);
    return entry;
}

bool ShowContextHelp(const TCore_HelpManager &manager, const THelpEnvironment &environment,
                     int32_t helpIndex, int mode, bool fallBackToIndexZero, const TDialogEnvironment &dialogs) {
    const TQOR_Help *entry = FindContextHelp(manager, helpIndex, fallBackToIndexZero);
    if (!entry)
        return false;
    TFlow_Help help(manager, environment, dialogs);
    help.ShowEntry(*entry, mode);
    return true;
}

std::function<bool(int32_t helpIndex, int mode, bool fallBackToIndexZero)>
ContextHelpOpener(const TCore_HelpManager &manager, THelpEnvironment environment, TDialogEnvironment dialogs) {
    return [&manager, environment = std::move(environment), dialogs = std::move(dialogs)](
               int32_t helpIndex, int mode, bool fallBackToIndexZero) {
        return ShowContextHelp(manager, environment, helpIndex, mode, fallBackToIndexZero, dialogs);
    };
}
