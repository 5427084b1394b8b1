/*
 * Drives a panel with two trees, one of a section's phases, groups and heats, one of the report
 * pages found on disk, and turns the chosen node into a printed or previewed report. Each node
 * carries a kind, a sub-kind and a plain pointer, and menus and report making branch on these. A
 * menu action fetches a file name through GetReportFile, which leaves the matching template in
 * m_chosen, and ShowFile passes both to the print dialog or a preview. The chosen section,
 * m_section, is shared by the box, the race tree and the reports, so it must be set before they
 * are filled.
 */
#include "gui/reports/RaceOverview.h"

#include "common/TextSource.h"
#include "core/Language.h"
#include "gui/reports/PrintCountry.h"
#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrintMenus.h"
#include "gui/reports/PrintPreview.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/TimeTable.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/RaceTrees.h"
#include "race/TableManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"
#include "reports/ReportServices.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The picture number is kept beside the icon, since it cannot be read back from a QIcon; NodeImage
// relies on it.
constexpr int kImageRole = Qt::UserRole + 1;
// Marks the items made here. NodeData checks this type before it casts, so a foreign item in a
// tree is answered with null instead of being misread.
constexpr int kOverviewItemType = QTreeWidgetItem::UserType + 34;

// A node of the navigator with its payload.
class TOverviewItem : public QTreeWidgetItem {
public:
    TOverviewItem() : QTreeWidgetItem(kOverviewItemType) {}
    // The object pointer inside is not owned: depending on the kind it leads to an event, group,
    // heat, template or report file that must outlive the node.
    TTreeData Data;
};

// The user-interface texts, "0x..." where a text is missing.
class TOverviewTexts : public ITextSource {
public:
    explicit TOverviewTexts(const TCore_Language *language) : m_language(language) {}
    QString GetText(int id) const override
    {
        if (m_language)
            return m_language->GetText(id);
        // Without a language the id itself is shown in hexadecimal: 12353 becomes 0x3041.
        return QStringLiteral("0x") + QString::number(id, 16).toUpper();
    }

private:
    const TCore_Language *m_language;
};

// Watches the trees for the focus, so that the handlers know which one the
// user worked in last.
class TFocusWatch : public QObject {
public:
    explicit TFocusWatch(std::function<void(QObject *)> focused) : m_focused(std::move(focused)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_focused(watched);
        // False lets the tree handle the event as usual; the watch just listens.
        return false;
    }

private:
    std::function<void(QObject *)> m_focused;
};

bool IsStarted(const TQOR_Heat &heat)
{
    const TQOR_HeatData *data = heat.GetHeatData();
    // A heat without data counts as not started.
    return data && data->IsStarted();
}

int RaceHeatCount(const TQOR_Group &group)
{
    int count = 0;
    const TQOR_HeatList &heats = group.GetFinalHeats();
    // Warm-ups and empty slots are left out, so two final heats plus one warm-up count as 2.
    // MenuForNode compares this count with 2 to choose the group's menu.
    for (int i = 0; i < heats.Count(); ++i)
        if (const TQOR_Heat *heat = heats.Item(i); heat && !heat->IsWarmUp())
            ++count;
    return count;
}

bool FileExists(const QString &file)
{
    // A dash is what the report methods return for no page. It is refused by name, so a file that
    // happens to be called that is never opened.
    return !file.isEmpty() && file != QStringLiteral("-") && QFileInfo(file).isFile();
}

} // namespace

// ---- TRaceOverviewReports ------------------------------------------------------------

TRaceOverviewReports::TRaceOverviewReports(std::function<TRace_ReportManager *()> reports, TCore_RaceManager &race)
    : m_reports(std::move(reports)), m_race(race)
{
}

TReport_Configuration *TRaceOverviewReports::FindReportConfiguration(TQOR_Section &section, int family, int raceKind)
{
    // The manager is asked for on each call and not kept, so it may be missing at one time and
    // there at another.
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return nullptr;
    return manager->FindReportConfiguration(section, family, raceKind);
}

QString TRaceOverviewReports::MakeRulesPage(TQOR_Section &section, int raceKind)
{
    TRace_ReportManager *manager = Manager();
    // The dash ends in FileExists as no file, so a missing manager leads to the no-file message
    // and not to a crash.
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeRulesPage(&section, raceKind);
}

QString TRaceOverviewReports::MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &section)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeSectionParticipantList(configuration, section);
}

QString TRaceOverviewReports::MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                                TQOR_Group &group)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeGroupHeatList(configuration, section, group);
}

QString TRaceOverviewReports::MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                                  TGroupType raceType)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeSectionHeatList(configuration, section, raceType);
}

QString TRaceOverviewReports::MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                                         const QList<const TQOR_Group *> &groups)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    // The group type is fixed to finals here; callers hand over just the groups they want.
    return manager->MakeSelectedFinalsHeatList(configuration, section, TGroupType::gtFinal, groups);
}

QString TRaceOverviewReports::MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeFinalGroupRanking(section, group);
}

QString TRaceOverviewReports::GetQualyHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->GetQualyHeatFileName(section, group, heat);
}

QString TRaceOverviewReports::GetFinalHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->GetFinalHeatFileName(section, group, heat);
}

QString TRaceOverviewReports::MakeSectionQualyRanking(TQOR_Section &section)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeSectionQualyRanking(section, 0);
}

QString TRaceOverviewReports::GetSectionQualyRankingFileName(TQOR_Section &section)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->GetSectionQualyRankingFileName(section, 0);
}

QString TRaceOverviewReports::MakeSectionFinalRanking(TQOR_Section &section)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeSectionFinalRanking(section, 0);
}

QString TRaceOverviewReports::GetSectionFinalRankingFileName(TQOR_Section &section)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->GetSectionFinalRankingFileName(section, 0);
}

QString TRaceOverviewReports::MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &section, int level,
                                               int kind)
{
    TRace_ReportManager *manager = Manager();
    if (!manager)
        return QStringLiteral("-");
    return manager->MakeRankingTable(configuration, section, level, kind);
}

QString TRaceOverviewReports::GetTimeSchedulePath()
{
    TRace_ReportManager *manager = Manager();
    // LoadReportFolders takes the dash as no folder and gives an empty list, without creating
    // anything.
    if (!manager)
        return QStringLiteral("-");
    return manager->GetTimeSchedulePath(QString());
}

void TRaceOverviewReports::BuildQualyTable(TQOR_Section &section)
{
    // The tables belong to the race, so rebuilding them works without a report manager.
    m_race.TableManager().BuildQualyTable(&section);
}

void TRaceOverviewReports::BuildFinalTable(TQOR_Section &section, const TQOR_Group *group)
{
    m_race.TableManager().BuildFinalTable(&section, group);
}

void TRaceOverviewReports::UseStyleSheetOf(TReport_Configuration &configuration)
{
    configuration.ApplyStyleSheet();
}

// ---- Life ----------------------------------------------------------------------------

TRaceOverviewParts RaceOverviewPanelParts(QWidget *panel)
{
    TRaceOverviewParts parts;
    parts.Panel = panel;
    if (!panel)
        return parts;
    // Controls are found by their object names, at any depth below the panel. One that is missing
    // stays null, and the navigator tests each before use. The callbacks are not filled in here.
    parts.HideButton = panel->findChild<QAbstractButton *>(QStringLiteral("btnHidePrintMenu"));
    parts.SectionBox = panel->findChild<QComboBox *>(QStringLiteral("cbCategory"));
    parts.RaceTree = panel->findChild<QTreeWidget *>(QStringLiteral("tvRaceOverview"));
    parts.FilesTree = panel->findChild<QTreeWidget *>(QStringLiteral("tvEventOverview"));
    return parts;
}

TRace_Overview::TRace_Overview(const TDialogEnvironment &env, TRaceOverviewParts parts)
    : TFlow_Base(env), m_parts(std::move(parts)), m_context(std::make_unique<QObject>())
{
    // Menus handed in take precedence. Otherwise the panel's window is searched, and the result is
    // used only when it has an action list; m_foundMenus keeps it alive for the pointer in
    // m_parts.
    if (!m_parts.Menus && m_parts.Panel) {
        m_foundMenus = std::make_unique<TPrintMenus>(FindPrintMenus(m_parts.Panel->window()));
        if (m_foundMenus->ActionList)
            m_parts.Menus = m_foundMenus.get();
    }
    // The receiver of the connections made here and in WireActions. Deleting it cuts them in one
    // stroke, which the destructor relies on because the handlers capture this.
    QObject *context = m_context.get();
    // A control freed before the navigator is forgotten, with the nodes of
    // its tree.
    const auto forget = [context](QObject *control, std::function<void()> clear) {
        if (control)
            QObject::connect(control, &QObject::destroyed, context, [clear = std::move(clear)] { clear(); });
    };
    forget(m_parts.Panel, [this] { m_parts.Panel = nullptr; });
    forget(m_parts.HideButton, [this] { m_parts.HideButton = nullptr; });
    forget(m_parts.SectionBox, [this] { m_parts.SectionBox = nullptr; });
    // The tree deletes its items, so the remembered nodes would dangle along with the tree
    // pointer.
    forget(m_parts.RaceTree, [this] {
        m_parts.RaceTree = nullptr;
        m_eventNode = m_rulesNode = m_participantsNode = m_qualyNode = m_finalsNode = nullptr;
    });
    forget(m_parts.FilesTree, [this] { m_parts.FilesTree = nullptr; });
    if (m_parts.HideButton)
        QObject::connect(m_parts.HideButton, &QAbstractButton::clicked, context, [this] { HidePanel(); });
    if (m_parts.SectionBox)
        QObject::connect(m_parts.SectionBox, qOverload<int>(&QComboBox::currentIndexChanged), context,
                         [this](int index) { SectionBoxChanged(index); });
    // Popup menus and dialogs take the focus away; the tree noted here tells SelectedNode later
    // where the user was working. As a child of the context the watch goes with it, and its event
    // filters with it.
    auto *watch = new TFocusWatch([this](QObject *tree) { m_lastTree = qobject_cast<QTreeWidget *>(tree); });
    watch->setParent(context);
    for (QTreeWidget *tree : {m_parts.RaceTree, m_parts.FilesTree}) {
        if (!tree)
            continue;
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        tree->installEventFilter(watch);
        QObject::connect(tree, &QWidget::customContextMenuRequested, context,
                         [this, tree](const QPoint &pos) { RequestPopup(tree, pos); });
    }
    if (QTreeWidget *tree = m_parts.RaceTree) {
        // The two pages below the rules folder also carry a phase kind, but with the sub-kind
        // Rules. They are left out so that they keep their page picture.
        const auto phaseImage = [this](QTreeWidgetItem *node, int image) {
            const TTreeData *data = NodeData(node);
            if (data && (data->kind == OverviewNode::QualyPhase || data->kind == OverviewNode::FinalPhase) &&
                data->subKind != OverviewNode::Rules)
                SetNodeImage(node, image);
        };
        QObject::connect(tree, &QTreeWidget::itemExpanded, context,
                         [phaseImage](QTreeWidgetItem *node) { phaseImage(node, OverviewImage::PhaseOpen); });
        QObject::connect(tree, &QTreeWidget::itemCollapsed, context,
                         [phaseImage](QTreeWidgetItem *node) { phaseImage(node, OverviewImage::Phase); });
    }
    // Comes last because it needs both the context and the menus settled above.
    WireActions();
}

// Takes just the controls found in the panel, with a default dialog environment; what the
// callbacks would supply falls back to the built-in ways.
TRace_Overview::TRace_Overview(QWidget *panel) : TRace_Overview(TDialogEnvironment(), RaceOverviewPanelParts(panel))
{
}

TRace_Overview::~TRace_Overview()
{
    // No handler may run into a half-freed navigator.
    m_context.reset();
    // Open previews are freed while the rest of the navigator still exists.
    m_previews.clear();
    // The trees belong to the panel and may live on. Their nodes hold pointers into m_folders and
    // the model, so they must not stay behind.
    ClearTree(m_parts.RaceTree);
    ClearTree(m_parts.FilesTree);
}

void TRace_Overview::WireActions()
{
    TPrintMenus *menus = m_parts.Menus;
    if (!menus)
        return;
    QObject *context = m_context.get();
    // A name the menus lack is skipped without a word, so a window may offer a part of the
    // actions.
    const auto bind = [&](const char *name, std::function<void()> run) {
        if (QAction *action = menus->Action(QLatin1String(name)))
            QObject::connect(action, &QAction::triggered, context, [run = std::move(run)] { run(); });
    };
    // Of the nodes, just the two phase nodes look at the number 17, and take it as their ranking
    // page. Rules, participant, heat and file nodes have a single report and ignore the number.
    for (const char *name : {"actPrint", "actPrint_PracticeTable", "actPrint_TrainingTable", "actPrint_QualyTable",
                             "actPrint_FinalTable"})
        bind(name, [this] { PrintSelected(17, false); });
    for (const char *name : {"actPrintPreview", "actPrintPreview_PracticeTable", "actPrintPreview_TrainingTable",
                             "actPrintPreview_QualyTable", "actPrintPreview_FinalTable"})
        bind(name, [this] { PrintSelected(17, true); });
    // The position in the array is the action number that GetReportFile maps to a template key,
    // and the preview names follow in the same order. Reordering one array alone would pair a menu
    // entry with another list's template.
    const char *const groupPrints[] = {"actPrintGroup", "actPrintGroup_Frequency", "actPrintGroup_Conflicts",
                                       "actPrintGroup_TextFields"};
    const char *const groupPreviews[] = {"actPrintPreviewGroup", "actPrintPreviewGroup_Frequency",
                                         "actPrintPreviewGroup_Conflicts", "actPrintPreviewGroup_TextFields"};
    for (int action = 0; action < 4; ++action) {
        bind(groupPrints[action], [this, action] { PrintSelected(action, false); });
        bind(groupPreviews[action], [this, action] { PrintSelected(action, true); });
    }
    bind("actPrint_GroupTable", [this] { FinalGroupRanking(false); });
    bind("actPrintPreview_GroupTable", [this] { FinalGroupRanking(true); });
    // True prints the group lists of the current node, false the participant lists of the whole
    // section.
    bind("actPrintGroup_Country", [this] { PrintCountry(true); });
    bind("actPrintPerCountry", [this] { PrintCountry(false); });
    bind("actPrintDataSheets", [this] { DataSheets(); });
    // The first number is the kind handed to MakeRankingTable, the second the level. The first
    // three lists go without a level, as -1; the six level lists share kind 3 and differ in levels
    // 1 to 6, so RankingLevelC is kind 3, level 3.
    bind("actPrint_RankingAll", [this] { PrintRankingList(0, -1); });
    bind("actPrint_RankingLicensed", [this] { PrintRankingList(1, -1); });
    bind("actPrint_RankingUnlicensed", [this] { PrintRankingList(2, -1); });
    const char *const levels[] = {"actPrint_RankingLevelA", "actPrint_RankingLevelB", "actPrint_RankingLevelC",
                                  "actPrint_RankingLevelD", "actPrint_RankingLevelE", "actPrint_RankingLevelF"};
    for (int level = 1; level <= 6; ++level)
        bind(levels[level - 1], [this, level] { PrintRankingList(3, level); });
    if (m_parts.RebuildReports) {
        bind("actRebuildSectionReports", [this] {
            // The section is read at the click, not when the action is wired. The test matters
            // because a null section would ask for the whole event, as the event action below does
            // on purpose.
            if (m_section)
                m_parts.RebuildReports(m_section);
        });
        bind("actRebuildEventReports", [this] { m_parts.RebuildReports(nullptr); });
    } else {
        // Without the callback the two actions could do nothing, so they are hidden.
        for (const char *name : {"actRebuildSectionReports", "actRebuildEventReports"})
            if (QAction *action = menus->Action(QLatin1String(name)))
                action->setVisible(false);
    }
}

// ---- Helpers -------------------------------------------------------------------------

QString TRace_Overview::Text(int id) const
{
    return TOverviewTexts(Environment().GuiLanguage).GetText(id);
}

QIcon TRace_Overview::Icon(int index) const
{
    return m_parts.Image ? m_parts.Image(index) : QIcon();
}

TPrintEnvironment TRace_Overview::PrintEnv() const
{
    // Built afresh on each call. Without the callback just the dialog part is set, and the rest
    // keeps its defaults.
    if (m_parts.PrintEnvironment)
        return m_parts.PrintEnvironment();
    TPrintEnvironment env;
    env.Dialogs = Environment();
    return env;
}

void TRace_Overview::Post(int kind, int textId, int ms) const
{
    // Without a message service the text is dropped silently.
    if (ICore_SystemMessages *messages = PrintEnv().Messages)
        messages->PostTimedTextId(kind, QLatin1String(kTitle), textId, ms);
}

// Makes a node with its payload and hangs it below the parent, or at the top of the tree without
// one. With a parent the tree may be null, as AddHeatNodes passes it. The node is owned by where
// it hangs.
QTreeWidgetItem *TRace_Overview::AddNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &caption,
                                         int image, uint8_t kind, uint8_t subKind, void *object)
{
    auto *node = new TOverviewItem;
    node->Data.kind = kind;
    node->Data.subKind = subKind;
    node->Data.object = object;
    node->setText(0, caption);
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    SetNodeImage(node, image);
    return node;
}

void TRace_Overview::SetNodeImage(QTreeWidgetItem *node, int image)
{
    node->setData(0, kImageRole, image);
    node->setIcon(0, Icon(image));
}

const TTreeData *TRace_Overview::NodeData(const QTreeWidgetItem *node)
{
    // Null, for a missing node as well as a foreign one, is what callers test before they read a
    // payload.
    if (!node || node->type() != kOverviewItemType)
        return nullptr;
    return &static_cast<const TOverviewItem *>(node)->Data;
}

int TRace_Overview::NodeImage(const QTreeWidgetItem *node)
{
    if (!node)
        return -1;
    const QVariant image = node->data(0, kImageRole);
    return image.isValid() ? image.toInt() : -1;
}

void TRace_Overview::ClearTree(QTreeWidget *tree)
{
    if (!tree)
        return;
    // The remembered nodes are about to be deleted. Setting them to null first also lets later
    // code tell a phase that is not shown from one that is.
    if (tree == m_parts.RaceTree) {
        m_eventNode = m_rulesNode = m_participantsNode = m_qualyNode = m_finalsNode = nullptr;
    }
    // The payloads go with their nodes.
    tree->clear();
}

TReport_ConfigManager *TRace_Overview::ConfigManager() const
{
    return m_parts.Configs ? m_parts.Configs() : nullptr;
}

TRace_ReportManager *TRace_Overview::ReportManager() const
{
    return m_parts.ReportManager ? m_parts.ReportManager() : nullptr;
}

uint8_t TRace_Overview::FinalMode() const
{
    const TQOR_F_Scheme *scheme = FinalSchemeOf(m_section);
    // Without a scheme the mode is 3, outside the modes 0 to 2 that have group nodes.
    // BuildRaceTree then leaves the finals node empty and RefreshHeatState does nothing there.
    return scheme ? scheme->GetFinalMode() : uint8_t(3);
}

// ---- The panel -----------------------------------------------------------------------

void TRace_Overview::ShowForLoadedEvent()
{
    // Forgetting the old section makes FillSectionBox choose the first one and report it through
    // SectionChosen. The Rebuild inside SetPanelVisible may then still move to the active section.
    m_section = nullptr;
    FillSectionBox();
    SetPanelVisible(true);
}

void TRace_Overview::Clear()
{
    if (QComboBox *box = m_parts.SectionBox) {
        // clear changes the current index; the flag keeps SectionBoxChanged from taking that for a
        // choice by the user.
        m_fillingBox = true;
        box->clear();
        m_fillingBox = false;
    }
    m_section = nullptr;
    HidePanel();
}

void TRace_Overview::HidePanel()
{
    if (m_parts.Panel)
        m_parts.Panel->hide();
}

void TRace_Overview::SetPanelVisible(bool visible)
{
    if (!visible) {
        HidePanel();
        return;
    }
    if (m_parts.Panel)
        m_parts.Panel->show();
    // Each showing rebuilds, which is why RefreshHeatState may ignore changes while the panel is
    // hidden.
    Rebuild();
}

bool TRace_Overview::IsPanelVisible() const
{
    // Asks whether the panel itself was hidden, so it counts as visible even while its window is
    // not on screen.
    return m_parts.Panel && !m_parts.Panel->isHidden();
}

void TRace_Overview::Rebuild()
{
    TCore_RaceManager *race = m_parts.RaceManager;
    // While a race window is open its active section overrides the user's choice. This has to come
    // before the box is filled, since the box selects the row of m_section and the race tree is
    // built from it.
    if (race && m_parts.RaceWindowOpen && m_parts.RaceWindowOpen()) {
        if (TQOR_Section *active = race->GetActiveSection())
            m_section = active;
    }
    FillSectionBox();
    BuildRaceTree();
    BuildReportFilesTree();
}

void TRace_Overview::Refresh()
{
    // Unlike Rebuild this leaves the section and its box alone.
    BuildRaceTree();
    BuildReportFilesTree();
}

void TRace_Overview::FillSectionBox()
{
    QComboBox *box = m_parts.SectionBox;
    TCore_RaceManager *race = m_parts.RaceManager;
    if (!box)
        return;
    // Stays on until the current row is set. Each way out has to switch it off again, or later
    // choices of the user would be ignored.
    m_fillingBox = true;
    box->clear();
    const TRace_SectionManager *sections = race ? &race->GetSectionManager() : nullptr;
    if (!sections || sections->GetSectionCount() == 0 || !race->IsEventLoaded()) {
        m_fillingBox = false;
        // A null section is what makes the race tree stay empty afterwards.
        m_section = nullptr;
        return;
    }
    int current = -1;
    for (int i = 0; i < sections->GetSectionCount(); ++i) {
        TQOR_Section *section = sections->GetSection(i);
        if (!section)
            continue;
        const QString name =
            Environment().Parameter ? section->GetDisplayName(*Environment().Parameter) : section->GetName();
        // The row is the box's count so far, not i, because empty slots are skipped: with slot 0
        // empty, the section in slot 2 sits in row 1.
        if (section == m_section)
            current = box->count();
        // The key is stored instead of the pointer and looked up again when the row is chosen.
        box->addItem(name, QVariant::fromValue<quint32>(section->GetKey()));
    }
    // No section was chosen, or the chosen one is no longer listed. The first row steps in, and
    // SectionChosen is called here because the flag silences the box's own signal.
    if (current < 0 && box->count() > 0) {
        current = 0;
        m_section = sections->FindByKey(box->itemData(0).value<quint32>());
        if (m_parts.SectionChosen)
            m_parts.SectionChosen(m_section);
    }
    box->setCurrentIndex(current);
    m_fillingBox = false;
}

void TRace_Overview::SectionBoxChanged(int index)
{
    // Index -1 means that the box has no current row; the section is then left as it is.
    if (m_fillingBox || index < 0 || !m_parts.SectionBox || !m_parts.RaceManager)
        return;
    const uint32_t key = m_parts.SectionBox->itemData(index).value<quint32>();
    m_section = m_parts.RaceManager->GetSectionManager().FindByKey(key);
    if (m_parts.SectionChosen)
        m_parts.SectionChosen(m_section);
    // Only the race tree depends on the section; the report files belong to the event.
    BuildRaceTree();
}

// ---- The race tree -------------------------------------------------------------------

bool TRace_Overview::ShowsQualifying(const TQOR_Section &section) const
{
    const int16_t auxiliary = section.GetSectionData().GetAuxiliary();
    // A child section with auxiliary 3 or 4 goes by its parent's rule when that rule has
    // qualifying mode 1. With another mode it falls through to its own rule below, and when the
    // parent cannot be found the phase is shown.
    if (section.GetSectionData().GetParentId() != 0 && (auxiliary == 3 || auxiliary == 4)) {
        const TQOR_Section *parent =
            m_parts.RaceManager ? m_parts.RaceManager->GetSectionManager().FindByKey(section.GetSectionData().GetParentId()) : nullptr;
        if (!parent)
            return true;
        const TQOR_Rule *parentRule = parent->GetRule();
        if (parentRule && parentRule->GetQualyMode() == 1) {
            const TQOR_H_Scheme *scheme = parentRule->GetQualifyingScheme();
            return scheme && scheme->GetPhaseRun() == 0;
        }
    }
    const TQOR_Rule *rule = section.GetRule();
    const TQOR_H_Scheme *scheme = rule ? rule->GetQualifyingScheme() : nullptr;
    // A section without a rule or a qualifying scheme shows no qualifying, nor does one whose
    // scheme has a phase run other than 0.
    return scheme && scheme->GetPhaseRun() == 0;
}

bool TRace_Overview::ShowsFinals(const TQOR_Section &section) const
{
    if (section.GetSectionData().GetAuxiliary() != 0)
        return true;
    const TQOR_Rule *rule = section.GetRule();
    const int type = rule ? int(rule->GetType()) : 0;
    // Types 2, 3 and 4 alone pass this line. A missing rule counts as type 0 and leaves here, so
    // the last line may use the rule without a test.
    if (type == 1 || type == 5 || type < 1 || type > 5)
        return true;
    return rule->GetFinalMode() == 1;
}

void TRace_Overview::CaptionHeatNode(QTreeWidgetItem *node, TQOR_Heat &heat, int number, bool qualifying,
                                     uint8_t finalMode)
{
    const TOverviewTexts texts(Environment().GuiLanguage);
    // The number is used for qualifying heats alone; finals take their look from the mode. The
    // shortening below cuts two blanks at five characters from the end and puts one back: "Heat 1
    // [-]" has 11 characters, the cut starts at 6, and "Heat 1 [-]" remains.
    THeatLook look = qualifying ? QualyHeatLook(heat, number, texts) : FinalHeatLook(heat, finalMode, texts);
    // The finals by level show a heat not yet started with one blank before
    // its mark.
    if (!qualifying && (finalMode == 0 || finalMode == 1) && !IsStarted(heat) &&
        look.caption.endsWith(QStringLiteral("  [-]")))
        look.caption.replace(look.caption.size() - 5, 2, QStringLiteral(" "));
    node->setText(0, look.caption);
    SetNodeImage(node, look.image);
}

void TRace_Overview::AddHeatNodes(QTreeWidgetItem *groupNode, TQOR_Group &group, bool qualifying, uint8_t finalMode)
{
    const TQOR_HeatList &heats = qualifying ? group.GetQualyHeats() : group.GetFinalHeats();
    const uint8_t subKind = qualifying ? OverviewNode::Qualifying : OverviewNode::Finals;
    for (int i = 0; i < heats.Count(); ++i) {
        TQOR_Heat *heat = heats.Item(i);
        if (!heat)
            continue;
        // Created without caption or picture. Both come from CaptionHeatNode, which
        // RefreshHeatState calls too, so a fresh node and a refreshed one look alike.
        QTreeWidgetItem *node = AddNode(nullptr, groupNode, QString(), -1, OverviewNode::Heat, subKind, heat);
        // The number is the place in the heat list plus one, and empty slots count: with slot 1
        // empty, the heat in slot 2 is number 3. RefreshHeatState has to count the same way.
        CaptionHeatNode(node, *heat, i + 1, qualifying, finalMode);
    }
}

void TRace_Overview::BuildRaceTree()
{
    QTreeWidget *tree = m_parts.RaceTree;
    if (!tree)
        return;
    // Cleared before the checks, so that without an event or section the tree ends up empty
    // instead of showing old nodes.
    ClearTree(tree);
    m_participantTemplates.clear();
    TCore_RaceManager *race = m_parts.RaceManager;
    if (!race || !race->IsEventLoaded() || !m_section)
        return;
    TQOR_Section &section = *m_section;
    const TOverviewTexts texts(Environment().GuiLanguage);

    m_eventNode = AddNode(tree, nullptr, race->GetCurrentEvent().GetEventName(), OverviewImage::Event,
                          OverviewNode::Folder, OverviewNode::Event, &race->GetCurrentEvent());
    m_rulesNode = AddNode(tree, m_eventNode, Text(TextId(12307)), OverviewImage::RulesFolder, OverviewNode::Folder,
                          OverviewNode::Rules, nullptr);
    m_participantsNode = AddNode(tree, m_eventNode, Text(TextId(12373)), OverviewImage::Participants, OverviewNode::Folder,
                                 OverviewNode::Participants, nullptr);
    const bool qualifying = ShowsQualifying(section);
    const bool finals = ShowsFinals(section);
    // A phase that is not shown leaves its node null after ClearTree, and RefreshHeatState tests
    // for that.
    if (qualifying)
        m_qualyNode = AddNode(tree, m_eventNode, Text(TextId(12353)), OverviewImage::Phase, OverviewNode::QualyPhase,
                              OverviewNode::Qualifying, nullptr);
    if (finals)
        m_finalsNode = AddNode(tree, m_eventNode, Text(TextId(12374)), OverviewImage::Phase, OverviewNode::FinalPhase,
                               OverviewNode::Finals, nullptr);

    // Both rules pages are added whichever phases the section shows. The phase kind tells which
    // rules are meant, the sub-kind Rules keeps them apart from the real phase nodes, so code that
    // branches on the kind has to look at the sub-kind as well.
    AddNode(tree, m_rulesNode, Text(TextId(12353)), OverviewImage::Page, OverviewNode::QualyPhase, OverviewNode::Rules,
            nullptr);
    AddNode(tree, m_rulesNode, Text(TextId(12374)), OverviewImage::Page, OverviewNode::FinalPhase, OverviewNode::Rules,
            nullptr);

    if (TReport_ConfigManager *configs = ConfigManager())
        configs->ListByType(TReport_TemplateType::Participants, m_participantTemplates);
    // The template itself is the payload, so MenuForNode and GetReportFile need no further lookup.
    for (TReport_Configuration *configuration : m_participantTemplates)
        AddNode(tree, m_participantsNode, Text(configuration->GetTextKey()), OverviewImage::Page,
                OverviewNode::ParticipantTemplate, OverviewNode::Participants, configuration);

    if (qualifying) {
        if (TRace_GroupManager *groups = section.GetGroupManager(TGroupType::gtQualy)) {
            for (int g = 0; g < groups->GetGroupCount(); ++g) {
                TQOR_Group *group = groups->GetGroup(g);
                if (!group)
                    continue;
                QTreeWidgetItem *node = AddNode(tree, m_qualyNode, group->GetDisplayName(texts), OverviewImage::Group,
                                                OverviewNode::Group, OverviewNode::Qualifying, group);
                AddHeatNodes(node, *group, true, 0);
                node->setExpanded(true);
            }
        }
    }

    if (finals) {
        TRace_FinalManager &manager = section.GetFinalManager();
        const uint8_t mode = FinalMode();
        QTreeWidgetItem *levelNode = nullptr;
        const TQOR_Group *previous = nullptr;
        // The mode test in the loop condition does not change while looping: another mode than 0
        // to 2 leaves the finals node without children.
        for (int g = 0; g < manager.GetGroupCount() && (mode == 0 || mode == 1 || mode == 2); ++g) {
            TQOR_Group *group = manager.GetGroup(g);
            if (!group)
                continue;
            QTreeWidgetItem *parent = m_finalsNode;
            QString caption;
            if (mode == 0 || mode == 1) {
                // A level node starts whenever the level differs from the group before, so groups
                // of one level have to follow each other: levels 1, 1, 2 give two nodes, 1, 2, 1
                // would give three. The first group always starts one, so levelNode is set when it
                // is used as parent. Its payload is the first group of the level.
                if (!previous || previous->GetFinalLevel() != group->GetFinalLevel()) {
                    levelNode = AddNode(tree, m_finalsNode, group->GetFinalLevelName(texts), OverviewImage::Event,
                                        OverviewNode::FinalLevel, OverviewNode::Finals, group);
                    levelNode->setExpanded(true);
                }
                parent = levelNode;
                caption = QStringLiteral("%1 %2").arg(Text(TextId(12321)), GetFinalLetter(group->GetLetterIndex()));
            } else {
                // Mode 2 has no levels; its groups hang directly below the phase under their own
                // names.
                caption = group->GetDisplayName(texts);
            }
            previous = group;
            QTreeWidgetItem *node =
                AddNode(tree, parent, caption, OverviewImage::Group, OverviewNode::Group, OverviewNode::Finals, group);
            AddHeatNodes(node, *group, false, mode);
            node->setExpanded(true);
        }
    }
    m_eventNode->setExpanded(true);
}

QTreeWidgetItem *TRace_Overview::FindHeatNode(QTreeWidgetItem *from, const TQOR_Heat *heat) const
{
    // Lets callers search below a phase node that may be null.
    if (!from)
        return nullptr;
    for (int i = 0; i < from->childCount(); ++i) {
        QTreeWidgetItem *child = from->child(i);
        const TTreeData *data = NodeData(child);
        // Heats are matched by identity, not by name or number. The kind is tested first because
        // the payload is an untyped pointer.
        if (data && data->kind == OverviewNode::Heat && data->object == heat)
            return child;
        if (QTreeWidgetItem *found = FindHeatNode(child, heat))
            return found;
    }
    return nullptr;
}

void TRace_Overview::RefreshHeatState(uint32_t sectionKey, int raceType)
{
    if (!IsPanelVisible())
        return;
    // Key 0 stands for no particular section: just the report files are read again.
    if (sectionKey == 0) {
        BuildReportFilesTree();
        return;
    }
    // Heats of a section that is not on show have no nodes here.
    if (!m_section || m_section->GetKey() != sectionKey)
        return;
    if (raceType == int(TGroupType::gtQualy)) {
        TRace_GroupManager *groups = m_section->GetGroupManager(TGroupType::gtQualy);
        if (!groups || !m_qualyNode)
            return;
        // Existing nodes get a new caption in place instead of the tree being rebuilt, so the
        // selection and the opened branches stay. A heat without a node is skipped; it appears
        // with the next rebuild.
        for (int g = 0; g < groups->GetGroupCount(); ++g) {
            TQOR_Group *group = groups->GetGroup(g);
            if (!group)
                continue;
            const TQOR_HeatList &heats = group->GetQualyHeats();
            for (int i = 0; i < heats.Count(); ++i)
                if (TQOR_Heat *heat = heats.Item(i))
                    if (QTreeWidgetItem *node = FindHeatNode(m_qualyNode, heat))
                        CaptionHeatNode(node, *heat, i + 1, true, 0);
        }
    } else if (raceType == int(TGroupType::gtFinal)) {
        const uint8_t mode = FinalMode();
        // Modes above 2 have no heat nodes to refresh.
        if (!m_finalsNode || mode > 2)
            return;
        TRace_FinalManager &manager = m_section->GetFinalManager();
        for (int g = 0; g < manager.GetGroupCount(); ++g) {
            TQOR_Group *group = manager.GetGroup(g);
            if (!group)
                continue;
            const TQOR_HeatList &heats = group->GetFinalHeats();
            for (int i = 0; i < heats.Count(); ++i)
                if (TQOR_Heat *heat = heats.Item(i))
                    if (QTreeWidgetItem *node = FindHeatNode(m_finalsNode, heat))
                        CaptionHeatNode(node, *heat, i + 1, false, mode);
        }
    }
}

// ---- The report-files tree -----------------------------------------------------------

uint32_t TRace_Overview::FolderTimeTableKey(const QString &folderName)
{
    // The last underscore counts: "A_B_7" gives 7, and a name without one is read as a number as a
    // whole. "Day_x" is no number and gives 0.
    const int underscore = folderName.lastIndexOf(u'_');
    const QString number = underscore < 0 ? folderName : folderName.mid(underscore + 1);
    bool ok = false;
    const uint32_t key = number.toUInt(&ok);
    return ok ? key : 0;
}

std::vector<TOverviewFolder> TRace_Overview::LoadReportFolders(const QString &folder)
{
    std::vector<TOverviewFolder> folders;
    if (folder.isEmpty() || folder == QStringLiteral("-"))
        return folders;
    // Reading also creates the folder when it is missing, so the listing then simply comes out
    // empty.
    QDir().mkpath(folder);
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        TOverviewFolder entry;
        entry.Name = name;
        const QDir sub(dir.filePath(name));
        const QFileInfoList files = sub.entryInfoList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
        for (const QFileInfo &info : files) {
            // Tested beyond the name filter, so that just files whose ending is exactly html, in
            // upper or lower case, get through.
            if (info.suffix().compare(QStringLiteral("html"), Qt::CaseInsensitive) != 0)
                continue;
            TOverviewFile file;
            file.Path = info.filePath();
            file.Name = info.fileName();
            // The first ten characters must be two-digit day, two-digit month and four-digit year
            // with dots between. Anything else gives an invalid date, and the page is then shown
            // by its name.
            file.Date = QDate::fromString(file.Name.left(10), QStringLiteral("dd.MM.yyyy"));
            entry.Files.push_back(file);
        }
        // Oldest first; pages without a date after the dated ones, by name.
        std::stable_sort(entry.Files.begin(), entry.Files.end(), [](const TOverviewFile &a, const TOverviewFile &b) {
            // A dated page comes before an undated one. Two undated pages compare as equal, and
            // the stable sort leaves them in the name order of the listing.
            if (a.Date.isValid() != b.Date.isValid())
                return a.Date.isValid();
            return a.Date < b.Date;
        });
        folders.push_back(std::move(entry));
    }
    return folders;
}

void TRace_Overview::BuildReportFilesTree()
{
    QTreeWidget *tree = m_parts.FilesTree;
    if (!tree)
        return;
    // The nodes go before the folder list, because the file nodes point at its elements.
    ClearTree(tree);
    m_folders.clear();
    TCore_RaceManager *race = m_parts.RaceManager;
    if (!race || !race->IsEventLoaded())
        return;
    QTreeWidgetItem *eventNode = AddNode(tree, nullptr, race->GetCurrentEvent().GetEventName(), OverviewImage::Event,
                                         OverviewNode::Folder, OverviewNode::Event, &race->GetCurrentEvent());
    // m_folders is filled completely before nodes are made from it. Adding or removing elements
    // later would move them and leave the file nodes with dangling pointers.
    if (m_parts.Reports)
        m_folders = LoadReportFolders(m_parts.Reports->GetTimeSchedulePath());
    QTreeWidgetItem *htmlNode = AddNode(tree, eventNode, Text(TextId(12456)), OverviewImage::HtmlFolder, OverviewNode::Folder,
                                        OverviewNode::Files, nullptr);
    const TQOR_TimeTableList &schedule = race->TimeSchedule();
    // Taken by reference, here and for the files, since the node keeps the address of the element;
    // a copy would be gone after the loop pass.
    for (TOverviewFolder &folder : m_folders) {
        // The caption is the timetable entry's name, looked up by the key at the end of the folder
        // name; key 0 is asked for when there is no number.
        QTreeWidgetItem *folderNode =
            AddNode(tree, htmlNode, schedule.GetNameByKey(FolderTimeTableKey(folder.Name)),
                    OverviewImage::TimeTableFolder, OverviewNode::Folder, OverviewNode::Files, nullptr);
        for (TOverviewFile &file : folder.Files)
            AddNode(tree, folderNode, file.Date.isValid() ? file.Date.toString(QStringLiteral("dd.MM.yyyy")) : file.Name,
                    OverviewImage::Page, OverviewNode::ReportFile, OverviewNode::Files, &file);
    }
    if (!m_folders.empty()) {
        htmlNode->setExpanded(true);
        for (int i = 0; i < htmlNode->childCount(); ++i)
            htmlNode->child(i)->setExpanded(true);
    }
    eventNode->setExpanded(true);
}

// ---- Popup menus ---------------------------------------------------------------------

QMenu *TRace_Overview::MenuForNode(const QTreeWidget *tree, const QTreeWidgetItem *node) const
{
    const TTreeData *data = NodeData(node);
    TPrintMenus *menus = m_parts.Menus;
    if (!data || !menus)
        return nullptr;
    const auto menu = [menus](const char *name) { return menus->Menu(QLatin1String(name)); };
    // The files tree is settled first: its event node has the same kind and sub-kind as the one in
    // the race tree but gets another menu.
    if (tree == m_parts.FilesTree) {
        if (data->kind == OverviewNode::Folder && data->subKind == OverviewNode::Event)
            return menu("pmEventTools");
        if (data->kind == OverviewNode::ReportFile)
            return menu("pmPrintTools");
        return nullptr;
    }
    // Has to come before the test for Rules: the rules folder carries that sub-kind too but must
    // not offer the print menu of its pages.
    if (data->kind == OverviewNode::Folder) {
        return data->subKind == OverviewNode::Event ? menu("pmSectionTools") : nullptr;
    }
    // Has to come before the switch, where the rules pages would match as phase nodes and get the
    // phase menus.
    if (data->subKind == OverviewNode::Rules)
        return menu("pmPrintTools");
    if (data->subKind == OverviewNode::Participants && data->kind == OverviewNode::ParticipantTemplate) {
        const auto *configuration = static_cast<const TReport_Configuration *>(data->object);
        return configuration && configuration->GetPrintingType() ? menu("pmPrintCountry") : menu("pmPrintTools");
    }
    switch (data->kind) {
    case OverviewNode::Group:
        // A ranking of the group is offered from two final heats on, warm-ups not counted; with
        // fewer the plain group menu opens.
        if (data->subKind == OverviewNode::Finals && data->object &&
            RaceHeatCount(*static_cast<const TQOR_Group *>(data->object)) >= 2)
            return menu("pmFinalGroup");
        return menu("pmGroupTools");
    case OverviewNode::Heat:
        // A heat that has not started gets no menu, since it has no result to print.
        return data->object && IsStarted(*static_cast<const TQOR_Heat *>(data->object)) ? menu("pmPrintTools")
                                                                                          : nullptr;
    case OverviewNode::QualyPhase: return menu("pmQualyTools");
    case OverviewNode::FinalPhase: return menu("pmFinalTools");
    // Level nodes of the finals end here and have no menu.
    default: return nullptr;
    }
}

void TRace_Overview::RequestPopup(QTreeWidget *tree, const QPoint &pos)
{
    if (!tree)
        return;
    // Noted even when no node was hit, so that a right click alone makes this the tree the user
    // works in.
    m_lastTree = tree;
    QTreeWidgetItem *node = tree->itemAt(pos);
    if (!node)
        return;
    // The menu's actions run later and ask for the tree's current item, so the clicked node has to
    // become current before the menu opens.
    tree->setCurrentItem(node);
    QMenu *menu = MenuForNode(tree, node);
    if (!menu)
        return;
    const QPoint global = tree->viewport()->mapToGlobal(pos);
    if (m_parts.OpenMenu)
        m_parts.OpenMenu(menu, global);
    else
        menu->popup(global);
}

// ---- Reports of the nodes ------------------------------------------------------------

QString TRace_Overview::GetReportFile(QTreeWidgetItem *node, int action)
{
    // The method has two results, the returned file and m_chosen. Clearing m_chosen first keeps
    // the template of an earlier report from being used with a new file.
    m_chosen = nullptr;
    const TTreeData *data = NodeData(node);
    if (!data)
        return {};
    IRaceOverviewReports *reports = m_parts.Reports.get();
    TReport_ConfigManager *configs = ConfigManager();
    TQOR_Section *section = m_section;
    QString file;
    const auto groupsKey = [](int action) {
        // Maps the actions 0, 1, 2, 3 to the template keys 1, 2, 3, 6, so action 3 looks for key
        // 6. Other actions give -1, and no template is looked up.
        static const int keys[] = {1, 2, 3, 6};
        return action >= 0 && action <= 3 ? keys[action] : -1;
    };
    const auto groupsTemplate = [&]() -> TReport_Configuration * {
        const int key = groupsKey(action);
        return key > 0 && configs ? configs->FindByKey(TReport_TemplateType::Groups, key) : nullptr;
    };
    // A heat node does not name its group; it is taken from the node above.
    const auto parentGroup = [node]() -> TQOR_Group * {
        const TTreeData *parent = NodeData(node->parent());
        return parent && parent->kind == OverviewNode::Group ? static_cast<TQOR_Group *>(parent->object) : nullptr;
    };
    const auto parentRule = [&]() -> const TQOR_Rule * {
        // Null for a section without a parent, which also keeps such a section from having its
        // tables rebuilt below.
        if (!section || section->GetSectionData().GetParentId() == 0 || !m_parts.RaceManager)
            return nullptr;
        const TQOR_Section *parent = m_parts.RaceManager->GetSectionManager().FindByKey(section->GetSectionData().GetParentId());
        return parent ? parent->GetRule() : nullptr;
    };

    const uint8_t kind = data->kind;
    const uint8_t subKind = data->subKind;
    // Comes before the test for a section, as a page on disk can be shown without one.
    if (kind == OverviewNode::ReportFile && subKind == OverviewNode::Files) {
        const auto *page = static_cast<const TOverviewFile *>(data->object);
        m_chosen = configs ? configs->FindByKey(TReport_TemplateType::Miscellaneous, 1) : nullptr;
        if (m_chosen && reports)
            reports->UseStyleSheetOf(*m_chosen);
        if (page)
            file = page->Path;
    } else if (!section || !reports) {
        // Nothing to produce from.
    } else if ((kind == OverviewNode::QualyPhase || kind == OverviewNode::FinalPhase) &&
               subKind == OverviewNode::Rules) {
        // The race kinds 7 for qualifying and 8 for finals are used throughout the template
        // lookups of this method.
        const int raceKind = kind == OverviewNode::QualyPhase ? 7 : 8;
        file = reports->MakeRulesPage(*section, raceKind);
        m_chosen = reports->FindReportConfiguration(*section, 3, raceKind);
    } else if (kind == OverviewNode::ParticipantTemplate && subKind == OverviewNode::Participants) {
        m_chosen = static_cast<TReport_Configuration *>(data->object);
        // With another generator no page is made. The file stays empty while the template is set,
        // and ShowFile then reports that there is no file.
        if (m_chosen && m_chosen->GetReportGenerator() == 1)
            file = reports->MakeSectionParticipantList(m_chosen, *section);
    } else if (kind == OverviewNode::Group && (subKind == OverviewNode::Qualifying || subKind == OverviewNode::Finals)) {
        auto *group = static_cast<TQOR_Group *>(data->object);
        // The list actions serve both phases, the ranking, action 6, finals alone. Another action
        // on a group leaves file and template empty.
        if (group && action >= 0 && action <= 3) {
            m_chosen = groupsTemplate();
            if (m_chosen)
                file = reports->MakeGroupHeatList(m_chosen, *section, *group);
        } else if (group && action == 6 && subKind == OverviewNode::Finals) {
            m_chosen = reports->FindReportConfiguration(*section, 1, 8);
            file = reports->MakeFinalGroupRanking(*section, *group);
        }
    } else if (kind == OverviewNode::Heat && (subKind == OverviewNode::Qualifying || subKind == OverviewNode::Finals)) {
        auto *heat = static_cast<TQOR_Heat *>(data->object);
        TQOR_Group *group = parentGroup();
        const bool qualifying = subKind == OverviewNode::Qualifying;
        // The action is ignored here: a heat has one report, and just its file name is asked for,
        // without making the page. ShowFile finds out whether the file is there.
        m_chosen = reports->FindReportConfiguration(*section, 0, qualifying ? 7 : 8);
        if (heat && group)
            file = qualifying ? reports->GetQualyHeatFileName(*section, *group, *heat)
                              : reports->GetFinalHeatFileName(*section, *group, *heat);
    } else if (kind == OverviewNode::QualyPhase && subKind == OverviewNode::Qualifying) {
        if (action >= 0 && action <= 3) {
            m_chosen = groupsTemplate();
            if (m_chosen)
                file = reports->MakeSectionHeatList(m_chosen, *section, TGroupType::gtQualy);
        } else if (action == 17) {
            const TQOR_Rule *rule = parentRule();
            // When the parent's rule has qualifying mode 1, the table is built and the ranking
            // page made from the current state first, in that order. Otherwise the page already on
            // disk is used as it is.
            if (rule && rule->GetQualyMode() == 1) {
                reports->BuildQualyTable(*section);
                reports->MakeSectionQualyRanking(*section);
            }
            file = reports->GetSectionQualyRankingFileName(*section);
            m_chosen = reports->FindReportConfiguration(*section, 1, 7);
        }
    } else if (kind == OverviewNode::FinalPhase && subKind == OverviewNode::Finals) {
        if (action >= 0 && action <= 3) {
            m_chosen = groupsTemplate();
            if (m_chosen) {
                const uint8_t mode = FinalMode();
                // By level, the list holds just the groups the user picked. PrintSelected fills
                // m_chosenGroups before it calls here, so another caller would get the picks of
                // the last time.
                if (mode == 0 || mode == 1) {
                    QList<const TQOR_Group *> groups;
                    for (TQOR_Group *group : m_chosenGroups)
                        groups << group;
                    file = reports->MakeSelectedFinalsHeatList(m_chosen, *section, groups);
                } else {
                    file = reports->MakeSectionHeatList(m_chosen, *section, TGroupType::gtFinal);
                }
            }
        } else if (action == 17) {
            const TQOR_Rule *rule = parentRule();
            if (rule && rule->GetFinalMode() == 1) {
                // Null instead of a group asks for the whole finals table; FinalGroupRanking
                // passes its one group here.
                reports->BuildFinalTable(*section, nullptr);
                reports->MakeSectionFinalRanking(*section);
            }
            file = reports->GetSectionFinalRankingFileName(*section);
            m_chosen = reports->FindReportConfiguration(*section, 1, 8);
        }
    }
    if (!m_chosen)
        Post(smError, kNoConfigurationText, kNoConfigurationMs);
    // May be empty or a dash; ShowFile sorts that out. A file can also come back together with the
    // error above, when its template was not found.
    return file;
}

QTreeWidgetItem *TRace_Overview::SelectedNode() const
{
    QTreeWidget *race = m_parts.RaceTree;
    // The race tree wins when it has the focus, or when it was used last and the files tree does
    // not have the focus now. In the other cases, also before either was used, the files tree is
    // asked.
    const bool raceTree = race && (race->hasFocus() || (m_lastTree == race && !(m_parts.FilesTree &&
                                                                                  m_parts.FilesTree->hasFocus())));
    QTreeWidget *tree = raceTree ? race : m_parts.FilesTree;
    return tree ? tree->currentItem() : nullptr;
}

bool TRace_Overview::IsFinalsPhaseWithLevels(const QTreeWidgetItem *node) const
{
    const TTreeData *data = NodeData(node);
    if (!data || data->kind != OverviewNode::FinalPhase || data->subKind != OverviewNode::Finals)
        return false;
    const uint8_t mode = FinalMode();
    // Modes 0 and 1 are the ones for which BuildRaceTree makes level nodes; the user then chooses
    // the groups to print.
    return mode == 0 || mode == 1;
}

void TRace_Overview::ShowFile(TReport_Configuration *configuration, const QString &file, bool preview)
{
    // Catches the empty name, the dash and a page that was never written, so neither dialog nor
    // preview opens for nothing.
    if (!FileExists(file)) {
        Post(smInformation, kNoFileText, kNoFileMs);
        return;
    }
    const TPrintEnvironment env = PrintEnv();
    // Read once from the environment; below, mode 1 makes the preview modal, and other values let
    // it stay open.
    const int mode = env.DialogMode();
    if (!preview) {
        if (m_parts.RunPrintDialog) {
            m_parts.RunPrintDialog(env, configuration, file, mode);
        } else {
            TFlow_PrintWizard wizard(env, env.Dialogs.MainWindow, mode);
            wizard.Execute(configuration, file, true);
        }
        return;
    }
    // The factory may give null, which ends the preview quietly.
    std::unique_ptr<TFlow_PrintPreview> flow =
        m_parts.CreatePreview ? m_parts.CreatePreview(env, mode) : std::make_unique<TFlow_PrintPreview>(env, mode);
    if (!flow)
        return;
    if (mode == 1) {
        // Modal: Execute returns when the window was closed.
        flow->Execute(configuration, file, true);
        return;
    }
    // On failure the preview never opened; it is freed on return, and the user gets the same
    // message as for a missing file.
    if (!flow->Execute(configuration, file, true)) {
        Post(smInformation, kNoFileText, kNoFileMs);
        return;
    }
    // The window is still open at this point, so ownership moves to the list; otherwise the
    // preview would be destroyed at the end of this method.
    AddPreview(std::move(flow));
}

void TRace_Overview::PrintSelected(int action, bool preview)
{
    QTreeWidgetItem *node = SelectedNode();
    const bool groupList = action >= 0 && action <= 3;
    // The choice of groups is asked just for the list actions on a finals phase node in the race
    // tree. The ranking, action 17, covers the whole phase and goes on without it.
    if (groupList && node && node->treeWidget() == m_parts.RaceTree && IsFinalsPhaseWithLevels(node) && m_section) {
        bool chosen = false;
        if (m_parts.ChooseFinalGroups) {
            chosen = m_parts.ChooseFinalGroups(m_chosenGroups, m_section->GetFinalManager());
        } else {
            const TPrintEnvironment env = PrintEnv();
            chosen = TGUI_SubFinalSelectDlg::Choose(env.Dialogs, m_chosenGroups, m_section->GetFinalManager(),
                                                    env.Dialogs.MainWindow);
        }
        // Cancelling the choice ends the action without a message.
        if (!chosen)
            return;
    }
    // A statement of its own: GetReportFile sets m_chosen, and the order in which the arguments of
    // a call are evaluated is not fixed.
    const QString file = GetReportFile(node, action);
    ShowFile(m_chosen, file, preview);
}

void TRace_Overview::FinalGroupRanking(bool preview)
{
    // Reads the race tree directly and not SelectedNode, because groups are found in that tree
    // alone.
    QTreeWidgetItem *node = m_parts.RaceTree ? m_parts.RaceTree->currentItem() : nullptr;
    const TTreeData *data = NodeData(node);
    // The group's table is rebuilt first, so that the ranking made by GetReportFile below counts
    // the latest heats.
    if (data && data->kind == OverviewNode::Group && m_section && m_parts.Reports)
        m_parts.Reports->BuildFinalTable(*m_section, static_cast<TQOR_Group *>(data->object));
    const QString file = GetReportFile(node, 6);
    ShowFile(m_chosen, file, preview);
}

void TRace_Overview::PrintRankingList(int kind, int level)
{
    if (!m_section || !m_parts.Reports) {
        Post(smInformation, kNoFileText, kNoFileMs);
        return;
    }
    TReport_ConfigManager *configs = ConfigManager();
    // Sets m_chosen itself, since these lists depend on the section and not on a node.
    m_chosen = configs ? configs->FindByKey(TReport_TemplateType::Miscellaneous, 3) : nullptr;
    // Without the template no page can be made, so this stops before MakeRankingTable, which is
    // given the template. Both messages are posted, for the missing template and for the missing
    // file.
    if (!m_chosen) {
        Post(smError, kNoConfigurationText, kNoConfigurationMs);
        Post(smInformation, kNoFileText, kNoFileMs);
        return;
    }
    const QString file = m_parts.Reports->MakeRankingTable(m_chosen, *m_section, level, kind);
    ShowFile(m_chosen, file, false);
}

void TRace_Overview::PrintCountry(bool group)
{
    if (!m_section)
        return;
    const TPrintEnvironment env = PrintEnv();
    QTreeWidgetItem *node = m_parts.RaceTree ? m_parts.RaceTree->currentItem() : nullptr;
    const TTreeData *data = NodeData(node);
    TQOR_Group *chosenGroup = nullptr;
    TGroupType raceType = TGroupType::gtNone;
    // For participant lists the node does not matter. For group lists a group node narrows the job
    // to that group and a phase node to its race type; other nodes, such as a heat or a rules
    // page, end the action. With no node selected the whole section is printed.
    if (group && data) {
        if (data->kind == OverviewNode::Group)
            chosenGroup = static_cast<TQOR_Group *>(data->object);
        else if (data->kind == OverviewNode::QualyPhase && data->subKind == OverviewNode::Qualifying)
            raceType = TGroupType::gtQualy;
        else if (data->kind == OverviewNode::FinalPhase && data->subKind == OverviewNode::Finals)
            raceType = TGroupType::gtFinal;
        else
            return;
    }
    const int kind = group ? TFlow_PrintCountry::GroupLists : TFlow_PrintCountry::ParticipantLists;
    if (m_parts.PrintPerCountry) {
        m_parts.PrintPerCountry(env, *m_section, chosenGroup, kind);
        return;
    }
    // The flow lives on the stack, so its work has to be finished when the print call returns.
    TFlow_PrintCountry flow(env, env.Dialogs.MainWindow, env.DialogMode(), ReportManager(), ConfigManager());
    if (chosenGroup)
        flow.PrintGroup(*m_section, *chosenGroup, kind);
    else if (raceType != TGroupType::gtNone)
        flow.PrintRaceType(*m_section, raceType, kind);
    else
        flow.PrintSection(*m_section, kind);
}

void TRace_Overview::DataSheets()
{
    // Data sheets cover the whole section, whatever node is selected.
    if (!m_section)
        return;
    const TPrintEnvironment env = PrintEnv();
    if (m_parts.PrintDataSheets) {
        m_parts.PrintDataSheets(env, *m_section);
        return;
    }
    TFlow_PrintDataSheets flow(env, env.Dialogs.MainWindow, env.DialogMode(), ReportManager(), ConfigManager());
    flow.PrintSection(*m_section);
}

// ---- Previews ------------------------------------------------------------------------

void TRace_Overview::AddPreview(std::unique_ptr<TFlow_PrintPreview> preview)
{
    if (!preview)
        return;
    // Numbers are handed out in sequence and not reused, so a late close message for a freed
    // preview cannot hit a newer one.
    preview->SetNumber(m_nextPreview++);
    m_previews.push_back(std::move(preview));
}

void TRace_Overview::RemovePreview(int number)
{
    const auto found = std::find_if(m_previews.begin(), m_previews.end(),
                                    [number](const std::unique_ptr<TFlow_PrintPreview> &p) { return p->Number() == number; });
    // An unknown number is ignored, for instance when the close message arrives a second time.
    if (found == m_previews.end())
        return;
    // Taken out of the list first: freeing it may run the event loop.
    std::unique_ptr<TFlow_PrintPreview> preview = std::move(*found);
    // Erases the emptied slot before the preview is freed, so code run from its destruction sees a
    // list that is already in order. The iterator is not used after this.
    m_previews.erase(found);
    preview.reset();
}
