// The report navigator of the print panel over a generated event: the race
// tree and the report-files tree with their captions, images and payloads,
// the section box, the popup menu of each node, the report each node gives
// for each action (through a recording report maker), the "Report Manager"
// panels and the heat-state refresh.

#include "gui/reports/RaceOverview.h"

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
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "GeneratedEvent.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Gives gtest a std::string, so that a failing comparison prints readable text and a caption can
// be compared straight with a char literal.
std::string S(const QString &text) { return text.toStdString(); }

// Report production that only records what it was asked and answers a file
// that exists (or one that does not, when told).
class TRecordingReports : public IRaceOverviewReports {
public:
    // The folder is put in front of file names without a separator, so it must end with one. The
    // configuration is borrowed: this class never frees it.
    TRecordingReports(const QString &folder, TReport_Configuration *found) : m_folder(folder), m_found(found) {}

    // Answers the same configuration whatever family and race kind are asked for. The recorded
    // text, such as "Find 3 7" for family 3 and race kind 7, is what tells one lookup from
    // another.
    TReport_Configuration *FindReportConfiguration(TQOR_Section &, int family, int raceKind) override
    {
        calls << QStringLiteral("Find %1 %2").arg(family).arg(raceKind);
        return m_found;
    }
    // Like the other makers, it logs its name and arguments as one line and answers a page file.
    // The makers that take a configuration read its template key without a null check, so the
    // navigator must have settled on a configuration before it calls them.
    QString MakeRulesPage(TQOR_Section &, int raceKind) override { return Made(QStringLiteral("Rules %1").arg(raceKind)); }
    QString MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &) override
    {
        return Made(QStringLiteral("Participants t%1").arg(configuration->GetTemplateKey()));
    }
    QString MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &, TQOR_Group &group) override
    {
        return Made(QStringLiteral("GroupList g%1 t%2").arg(group.GetKey()).arg(configuration->GetTemplateKey()));
    }
    QString MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &, TGroupType raceType) override
    {
        return Made(QStringLiteral("SectionList %1 t%2").arg(int(raceType)).arg(configuration->GetTemplateKey()));
    }
    QString MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &,
                                       const QList<const TQOR_Group *> &groups) override
    {
        return Made(QStringLiteral("SelectedFinals %1 t%2").arg(groups.size()).arg(configuration->GetTemplateKey()));
    }
    QString MakeFinalGroupRanking(TQOR_Section &, TQOR_Group &group) override
    {
        return Made(QStringLiteral("FinalGroupRanking g%1").arg(group.GetKey()));
    }
    // The heat pages are asked for by name and not made, yet the file is still written here,
    // because the navigator's callers look for it on disk.
    QString GetQualyHeatFileName(TQOR_Section &, TQOR_Group &, TQOR_Heat &heat) override
    {
        return Named(QStringLiteral("QualyHeat %1").arg(heat.GetKey()));
    }
    QString GetFinalHeatFileName(TQOR_Section &, TQOR_Group &, TQOR_Heat &heat) override
    {
        return Named(QStringLiteral("FinalHeat %1").arg(heat.GetKey()));
    }
    // Making a ranking and naming its file log different words, "MakeQualyRanking" and
    // "QualyRanking", so that a test can see whether a ranking was rebuilt or just looked up, and
    // in which order.
    QString MakeSectionQualyRanking(TQOR_Section &) override { return Made(QStringLiteral("MakeQualyRanking")); }
    QString GetSectionQualyRankingFileName(TQOR_Section &) override { return Named(QStringLiteral("QualyRanking")); }
    QString MakeSectionFinalRanking(TQOR_Section &) override { return Made(QStringLiteral("MakeFinalRanking")); }
    QString GetSectionFinalRankingFileName(TQOR_Section &) override { return Named(QStringLiteral("FinalRanking")); }
    QString MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &, int level, int kind) override
    {
        return Made(QStringLiteral("RankingTable k%1 l%2 t%3").arg(kind).arg(level).arg(configuration->GetTemplateKey()));
    }
    // Ends with a slash, because the tests append folder names such as "Block_5" to it directly.
    QString GetTimeSchedulePath() override { return m_folder + QStringLiteral("TimeSchedule/"); }
    void BuildQualyTable(TQOR_Section &) override { calls << QStringLiteral("BuildQualyTable"); }
    // A null group stands for the whole section and is logged as "all"; otherwise the group's key
    // is logged.
    void BuildFinalTable(TQOR_Section &, const TQOR_Group *group) override
    {
        calls << (group ? QStringLiteral("BuildFinalTable g%1").arg(group->GetKey()) : QStringLiteral("BuildFinalTable all"));
    }
    void UseStyleSheetOf(TReport_Configuration &configuration) override
    {
        calls << QStringLiteral("UseStyleSheet t%1").arg(configuration.GetTemplateKey());
    }

    QStringList calls;
    // Makers and names answer files that do not exist.
    bool missing = false;

private:
    QString Made(const QString &call) { return Named(call); }
    QString Named(const QString &call)
    {
        // The call is logged before the name is formed, so the first call gives page1.html.
        // Lookups count too: "Find 0 7" followed by a heat name gives page2.html. Clearing the
        // list starts the numbers again at 1.
        calls << call;
        const QString file = m_folder + QStringLiteral("page%1.html").arg(calls.size());
        // With missing set the name is still answered but nothing is written. A file left by an
        // earlier call with the same number stays, so a test must set the flag before that number
        // has been used.
        if (!missing) {
            QFile out(file);
            if (out.open(QIODevice::WriteOnly))
                out.write("<html></html>");
        }
        return file;
    }

    // Comes with its trailing separator; see the constructor.
    QString m_folder;
    TReport_Configuration *m_found;
};

} // namespace

class RaceOverviewTest : public TEnglishFormsFixture {
protected:
    void SetUp() override
    {
        // The base fixture supplies language, env and mainWindow, so it has to run first. A fatal
        // failure in there just returns from the base method, which is why it is checked before
        // the rest goes on.
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.GuiLanguage = language.get();
        TGeneratedEventSize size;
        // The tests lean on these numbers: they expect four qualifying groups and four finals, and
        // the refresh test takes the second heat of a final.
        size.driversPerSection = 40;
        size.finals = 4;
        size.finalHeats = 2;
        event_ = std::make_unique<TGeneratedReportEvent>(size);

        // The button, the box and both trees are children of the panel, so deleting the panel
        // frees them too. The tests use this both for cleaning up and for pulling the controls
        // away from a living navigator.
        panel_ = new QWidget(&mainWindow);
        hide_ = new QPushButton(panel_);
        box_ = new QComboBox(panel_);
        raceTree_ = new QTreeWidget(panel_);
        filesTree_ = new QTreeWidget(panel_);
        // The trees get a real size side by side, because the popup tests work out mouse positions
        // from the rectangles of their rows.
        panel_->resize(800, 800);
        raceTree_->setGeometry(0, 0, 400, 800);
        filesTree_->setGeometry(400, 0, 400, 800);
        // Starts hidden, so that a visible panel later proves that the navigator showed it.
        panel_->hide();
        menus_ = BuildPrintMenus(&mainWindow);
        // The recording maker answers this one for each lookup. It belongs to the event's
        // configurations.
        found_ = event_->Configs().FindByKey(TReport_TemplateType::Miscellaneous, 1);
        recording_ = std::make_shared<TRecordingReports>(event_->ProgramFolder(), found_);
    }
    void TearDown() override
    {
        // The navigator goes first, as it holds pointers to the widgets and the event. Deleting
        // the panel is harmless when a test has already freed it and set the pointer to null.
        overview_.reset();
        delete panel_;
        event_.reset();
    }

    // The navigator over the recording report maker (or the real one).
    void Make(bool realReports = false)
    {
        // Everything that would open a window or wait for a user is replaced by a callback that
        // notes the call in a member of the fixture, so the tests run without input and can check
        // what was asked for.
        TRaceOverviewParts parts;
        parts.Panel = panel_;
        parts.HideButton = hide_;
        parts.SectionBox = box_;
        parts.RaceTree = raceTree_;
        parts.FilesTree = filesTree_;
        parts.Menus = &menus_;
        parts.RaceManager = &event_->Race();
        if (realReports)
            parts.Reports = std::make_shared<TRaceOverviewReports>([this] { return &event_->Reports(); },
                                                                  event_->Race());
        else
            parts.Reports = recording_;
        // The managers are handed over as functions, which look them up through event_ at the time
        // of each call and not when the navigator is built.
        parts.ReportManager = [this] { return &event_->Reports(); };
        parts.Configs = [this] { return &event_->Configs(); };
        parts.PrintEnvironment = [this] {
            TPrintEnvironment print;
            print.Dialogs = env;
            // No MDI area is offered to whatever uses this environment, while the message panels
            // go to the recorder that Posts() reads.
            print.Dialogs.MdiArea = nullptr;
            print.Messages = &messages_;
            return print;
        };
        parts.SectionChosen = [this](TQOR_Section *section) { chosenSections_.push_back(section); };
        // Keeps the template and the file in place of showing a dialog; the last argument is not
        // recorded.
        parts.RunPrintDialog = [this](const TPrintEnvironment &, TReport_Configuration *configuration,
                                      const QString &file, int) { printed_.push_back({configuration, file}); };
        // Counts the request and answers an empty pointer, so previews_ tells how often a preview
        // was asked for and no window is made.
        parts.CreatePreview = [this](const TPrintEnvironment &, int) {
            ++previews_;
            return std::unique_ptr<TFlow_PrintPreview>();
        };
        parts.ChooseFinalGroups = [this](std::vector<TQOR_Group *> &chosen, TRace_FinalManager &finals) {
            // The list is emptied before the answer is decided, so a cancelled choice leaves no
            // groups behind. Otherwise each final group is chosen, four in the generated event.
            chosen.clear();
            if (!chooseGroups_)
                return false;
            for (int i = 0; i < finals.GetGroupCount(); ++i)
                chosen.push_back(finals.GetGroup(i));
            return true;
        };
        // Notes the menu's object name and does not open it, so no menu waits for a click.
        parts.OpenMenu = [this](QMenu *menu, const QPoint &) { opened_.push_back(menu->objectName()); };
        overview_ = std::make_unique<TRace_Overview>(env, std::move(parts));
    }
    // The event loaded: the box filled, the panel shown, both trees built.
    void Show()
    {
        Make();
        overview_->ShowForLoadedEvent();
    }

    TQOR_Section &Section(int i = 0) const { return event_->Section(i); }
    // Gives a reference into the event's own rule, so a change made through it is seen at the next
    // tree build.
    TQOR_F_Scheme &Final(int i = 0) const { return *Section(i).GetRule()->GetFinalScheme(); }
    void SetFinalMode(int mode)
    {
        // The scheme stores the mode under another code: modes 1 and 2 swap places while 0 and 3
        // stay. SetFinalMode(1) therefore stores code 2, and SetFinalMode(2) stores code 1. The
        // mode is used as an index without a check and must be 0 to 3. Section 0 is the one
        // changed.
        static const uint8_t codes[] = {0, 2, 1, 3};
        Final().SetFinalModeCode(codes[mode]);
    }

    static const TTreeData &Data(const QTreeWidgetItem *node)
    {
        // A node without payload yields one shared default value, so that an expectation fails
        // with a message where a null pointer would end the run.
        static const TTreeData none;
        const TTreeData *data = TRace_Overview::NodeData(node);
        return data ? *data : none;
    }
    // The first node (depth first) of that kind and sub-kind.
    static QTreeWidgetItem *Find(QTreeWidget *tree, uint8_t kind, uint8_t subKind, int skip = 0)
    {
        // The walk looks at a node before its children, and skip counts down across the whole
        // tree. The && chain lowers it just for nodes that match. With skip 1, the first match
        // sees 1 and is passed over, and the second sees 0 and is returned.
        std::function<QTreeWidgetItem *(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) -> QTreeWidgetItem * {
            const TTreeData *data = TRace_Overview::NodeData(node);
            if (data && data->kind == kind && data->subKind == subKind && skip-- == 0)
                return node;
            for (int i = 0; i < node->childCount(); ++i)
                if (QTreeWidgetItem *found = walk(node->child(i)))
                    return found;
            return nullptr;
        };
        // Null is the answer when fewer than skip + 1 nodes match, which the callers use to end
        // their loops.
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (QTreeWidgetItem *found = walk(tree->topLevelItem(i)))
                return found;
        return nullptr;
    }
    QTreeWidgetItem *FindHeat(const TQOR_Heat *heat) const
    {
        // Tries both phases, since a heat node carries its phase as sub-kind. Raising skip visits
        // one heat node after another until Find runs out. The heat is matched by address, not by
        // caption, because captions such as "Heat 1" repeat in each group.
        for (uint8_t subKind : {OverviewNode::Qualifying, OverviewNode::Finals})
            for (int skip = 0;; ++skip) {
                QTreeWidgetItem *node = Find(raceTree_, OverviewNode::Heat, subKind, skip);
                if (!node)
                    break;
                if (Data(node).object == heat)
                    return node;
            }
        return nullptr;
    }
    // "kind/sub-kind/image caption" of the node and below, one per line.
    static QStringList Outline(QTreeWidgetItem *node, int depth = 0)
    {
        const TTreeData &data = Data(node);
        // Two blanks for each level below the start. A confirmed first qualifying heat sits three
        // levels below the event and gives six blanks and "1/8/8 Heat 1  [confirmed]". The caption
        // is filled in last, so a percent sign in it cannot be taken for a place marker.
        QStringList lines{QStringLiteral("%1%2/%3/%4 %5")
                              .arg(QString(depth * 2, u' '))
                              .arg(data.kind)
                              .arg(data.subKind)
                              .arg(TRace_Overview::NodeImage(node))
                              .arg(node->text(0))};
        for (int i = 0; i < node->childCount(); ++i)
            lines << Outline(node->child(i), depth + 1);
        return lines;
    }
    // A right-click on the node (its parents opened so that it is seen).
    void RightClick(QTreeWidgetItem *node)
    {
        // A failed ASSERT leaves this helper alone; the calling test goes on with its next line.
        ASSERT_NE(node, nullptr);
        QTreeWidget *tree = node->treeWidget();
        tree->scrollToItem(node);
        // The rectangle is read after the scrolling, because a row that is closed away or out of
        // view has no usable position. Besides selecting the node, the call marks its tree as the
        // one used last, which decides what the print actions work on.
        overview_->RequestPopup(tree, tree->visualItemRect(node).center());
        ASSERT_EQ(tree->currentItem(), node);
    }
    QStringList Posts() const
    {
        QStringList posts;
        // One line for each panel: kind, title, text and lifetime, as in "0 Report Manager #21007
        // 7000". Comparing whole lists also catches a panel too many or one in the wrong order.
        for (const auto &post : messages_.posts)
            posts << QStringLiteral("%1 %2 %3 %4").arg(post.kind).arg(post.title, post.text).arg(post.lifetimeMs);
        return posts;
    }
    static void SetState(TQOR_Heat &heat, bool started, bool running, bool counted, bool confirmed)
    {
        // Sets the four flags together, so that nothing is left over from an earlier state of the
        // same heat.
        TQOR_HeatData &data = *heat.GetHeatData();
        data.SetStarted(started);
        data.SetRunning(running);
        data.SetCounted(counted);
        data.SetConfirmed(confirmed);
    }

    std::unique_ptr<TGeneratedReportEvent> event_;
    // Set to null by a test that deletes the panel itself, which keeps TearDown from deleting it
    // twice.
    QWidget *panel_ = nullptr;
    QPushButton *hide_ = nullptr;
    QComboBox *box_ = nullptr;
    QTreeWidget *raceTree_ = nullptr;
    QTreeWidget *filesTree_ = nullptr;
    TPrintMenus menus_;
    TReport_Configuration *found_ = nullptr;
    // Shared with the navigator's parts, so a test can read the calls and change the answers while
    // the navigator is using it.
    std::shared_ptr<TRecordingReports> recording_;
    TRecordedSystemMessages messages_;
    // Its callbacks write into members declared below, which would be destroyed before it.
    // TearDown therefore frees it while they still exist.
    std::unique_ptr<TRace_Overview> overview_;
    std::vector<TQOR_Section *> chosenSections_;
    struct TPrinted {
        TReport_Configuration *configuration;
        QString file;
    };
    std::vector<TPrinted> printed_;
    // Number of previews asked for through the callback, not of previews that are open.
    int previews_ = 0;
    // False plays a user who cancels the choice of final groups.
    bool chooseGroups_ = true;
    QStringList opened_;
};

// Compares the whole race tree as text, so a node that is missing, added, misplaced or wrongly
// captioned shows up in one check, and a failure prints the tree as it was built.
TEST_F(RaceOverviewTest, RaceTreeOfALoadedSection)
{
    Show();
    EXPECT_TRUE(overview_->IsPanelVisible());
    EXPECT_EQ(overview_->CurrentSection(), &Section(0));
    ASSERT_EQ(raceTree_->topLevelItemCount(), 1);
    QTreeWidgetItem *root = raceTree_->topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(Data(root).object, &event_->Race().GetCurrentEvent());

    std::vector<TReport_Configuration *> templates;
    // The participant lines are built from the same list that the configurations give, so the test
    // holds for whatever templates are installed, as long as there is at least one.
    event_->Configs().ListByType(TReport_TemplateType::Participants, templates);
    ASSERT_FALSE(templates.empty());
    QStringList expected{QStringLiteral("25/0/65 Spring Cup"), QStringLiteral("  25/3/42 Settings"),
                         QStringLiteral("    15/3/93 Heat"), QStringLiteral("    16/3/93 Final"),
                         QStringLiteral("  25/5/3 Participants")};
    for (TReport_Configuration *configuration : templates)
        expected << QStringLiteral("    4/5/93 ") + language->GetText(configuration->GetTextKey());
    expected << QStringLiteral("  15/8/27 Heat");
    // The qualifying groups of two heats each, all run and confirmed.
    TRace_GroupManager &qualyGroups = *Section().GetGroupManager(TGroupType::gtQualy);
    ASSERT_EQ(qualyGroups.GetGroupCount(), 4);
    for (int g = 0; g < qualyGroups.GetGroupCount(); ++g) {
        // A qualifying group shows its own display name, whereas the finals further down are
        // captioned "Group" plus the letter found through the letter index.
        expected << QStringLiteral("    0/8/2 ") + qualyGroups.GetGroup(g)->GetDisplayName(*language);
        expected << QStringLiteral("      1/8/8 Heat 1  [confirmed]") << QStringLiteral("      1/8/8 Heat 2  [confirmed]");
    }
    // Final mode 0: the four finals of the main level under one level node.
    expected << QStringLiteral("  16/9/27 Final") << QStringLiteral("    17/9/65 Final");
    TRace_FinalManager &finals = Section().GetFinalManager();
    ASSERT_EQ(finals.GetGroupCount(), 4);
    for (int g = 0; g < 4; ++g) {
        expected << QStringLiteral("      0/9/2 Group ") + GetFinalLetter(finals.GetGroup(g)->GetLetterIndex());
        const TQOR_HeatList &heats = finals.GetGroup(g)->GetFinalHeats();
        // Final heats are captioned with their stored number. The qualifying lines above spell out
        // 1 and 2, because those heats are numbered by their position in the group.
        for (int h = 0; h < heats.Count(); ++h)
            expected << QStringLiteral("        1/9/8 Heat %1  [confirmed]").arg(heats.Item(h)->GetHeatNumber());
    }
    EXPECT_EQ(Outline(root), expected) << S(Outline(root).join(u'\n'));
    // Groups and levels open, phases closed.
    EXPECT_TRUE(Find(raceTree_, 0, 8)->isExpanded());
    EXPECT_TRUE(Find(raceTree_, 17, 9)->isExpanded());
    EXPECT_FALSE(Find(raceTree_, 15, 8)->isExpanded());

    // A phase node shows image 9 while open.
    QTreeWidgetItem *qualy = Find(raceTree_, 15, 8);
    // The image follows the open state at once, without a rebuild: 27 while closed, 9 while open,
    // and 27 again after closing.
    qualy->setExpanded(true);
    EXPECT_EQ(TRace_Overview::NodeImage(qualy), 9);
    qualy->setExpanded(false);
    EXPECT_EQ(TRace_Overview::NodeImage(qualy), 27);
}

TEST_F(RaceOverviewTest, HeatCaptionsAndImages)
{
    Show();
    // The second heat of the group, so its caption has to read "Heat 2" by position.
    TQOR_Heat &qualyHeat = *Section().GetGroupManager(TGroupType::gtQualy)->GetGroup(0)->GetQualyHeats().Item(1);
    TQOR_Group &finalGroup = *Section().GetFinalManager().GetGroup(0);
    TQOR_Heat &finalHeat = *finalGroup.GetFinalHeats().Item(0);
    // Seven differs from the heat's position in its group, so the expected "Heat 7" can come from
    // nothing but the stored number.
    finalHeat.SetHeatNumber(7);
    struct TCase {
        bool final;
        int finalMode;
        bool warmUp;
        bool started, running, counted, confirmed;
        const char *caption;
        int image;
    };
    // For a qualifying heat, 82 means running, 5 not started, 75 started but not counted, 6
    // counted and unconfirmed, 8 counted and confirmed. The blanks are part of the check: a final
    // heat that has not started has one blank before the bracket in modes 0 and 1 ("Heat 7 [-]")
    // but two in mode 2 ("Heat 7  [-]").
    const TCase cases[] = {
        // Qualifying: the heat's position in its group.
        {false, 0, false, false, true, false, false, "Heat 2  [-]", 82},
        {false, 0, false, false, false, false, false, "Heat 2  [-]", 5},
        {false, 0, false, true, false, false, false, "Heat 2  [unconfirmed]", 75},
        {false, 0, false, true, false, false, true, "Heat 2  [confirmed]", 75},
        {false, 0, false, true, false, true, false, "Heat 2  [unconfirmed]", 6},
        {false, 0, false, true, false, true, true, "Heat 2  [confirmed]", 8},
        // Finals by level: the stored heat number; a started heat by its
        // confirmed flag alone.
        {true, 0, false, false, true, false, false, "Heat 7 [-]", 82},
        {true, 1, false, false, false, false, false, "Heat 7 [-]", 5},
        {true, 0, false, true, false, false, false, "Heat 7  [unconfirmed]", 6},
        {true, 1, false, true, false, false, true, "Heat 7  [confirmed]", 8},
        {true, 0, false, true, false, true, true, "Heat 7  [confirmed]", 8},
        // Final heats (mode 2): not counted yet shows 75.
        {true, 2, false, false, false, false, false, "Heat 7  [-]", 5},
        {true, 2, false, true, false, false, true, "Heat 7  [confirmed]", 75},
        {true, 2, false, true, false, true, false, "Heat 7  [unconfirmed]", 6},
        // The warm-up heat: no number, 75 once started.
        {true, 0, true, false, false, false, false, "Warm-up [-]", 5},
        {true, 2, true, false, false, false, false, "Warm-up  [-]", 5},
        {true, 0, true, true, false, true, true, "Warm-up  [confirmed]", 75},
        {true, 2, true, true, false, false, false, "Warm-up  [unconfirmed]", 75},
    };
    for (const TCase &c : cases) {
        TQOR_Heat &heat = c.final ? finalHeat : qualyHeat;
        // Mode, warm-up flag and state are all written anew for each row, so the rows do not
        // depend on one another although they share the same two heats.
        SetFinalMode(c.finalMode);
        heat.SetWarmUp(c.warmUp ? 1 : 0);
        SetState(heat, c.started, c.running, c.counted, c.confirmed);
        overview_->BuildRaceTree();
        // Looked up after the build, as a node pointer from an earlier row may be gone with the
        // earlier tree.
        QTreeWidgetItem *node = FindHeat(&heat);
        ASSERT_NE(node, nullptr) << c.caption;
        EXPECT_EQ(S(node->text(0)), c.caption) << "final mode " << c.finalMode;
        EXPECT_EQ(TRace_Overview::NodeImage(node), c.image) << c.caption << ", final mode " << c.finalMode;
    }
}

// Phase numbers 3 and 4 stand for qualifying and finals here. The node pointers are kept through
// the refreshes, so the test also shows that existing nodes are changed in place.
TEST_F(RaceOverviewTest, RefreshHeatStateUpdatesOnlyTheCurrentSectionWhileShown)
{
    Show();
    TQOR_Heat &heat = *Section().GetGroupManager(TGroupType::gtQualy)->GetGroup(1)->GetQualyHeats().Item(0);
    TQOR_Heat &final = *Section().GetFinalManager().GetGroup(2)->GetFinalHeats().Item(1);
    QTreeWidgetItem *node = FindHeat(&heat);
    QTreeWidgetItem *finalNode = FindHeat(&final);
    ASSERT_TRUE(node && finalNode);
    // Both heats change before the first refresh. The nodes still show image 8 from the build,
    // which makes a refresh of the wrong phase visible.
    SetState(heat, false, true, false, false);
    SetState(final, true, false, false, false);

    // Another section, or practice and training: nothing changes.
    overview_->RefreshHeatState(Section(1).GetKey(), 3);
    overview_->RefreshHeatState(Section().GetKey(), 1);
    overview_->RefreshHeatState(Section().GetKey(), 2);
    EXPECT_EQ(TRace_Overview::NodeImage(node), 8);
    // The qualifying phase changes its nodes alone.
    overview_->RefreshHeatState(Section().GetKey(), 3);
    EXPECT_EQ(S(node->text(0)), "Heat 1  [-]");
    EXPECT_EQ(TRace_Overview::NodeImage(node), 82);
    // The final heat is already unconfirmed, yet its node keeps 8 until phase 4 is refreshed; then
    // it turns to 6.
    EXPECT_EQ(TRace_Overview::NodeImage(finalNode), 8);
    overview_->RefreshHeatState(Section().GetKey(), 4);
    EXPECT_EQ(TRace_Overview::NodeImage(finalNode), 6);
    EXPECT_EQ(FindHeat(&heat), node) << "the tree was refreshed, not built anew";

    // Hidden: nothing at all.
    overview_->HidePanel();
    // Counted and confirmed would give image 8, so the 82 that stays proves that the hidden panel
    // skipped the refresh.
    SetState(heat, true, false, true, true);
    overview_->RefreshHeatState(Section().GetKey(), 3);
    EXPECT_EQ(TRace_Overview::NodeImage(node), 82);

    // Key 0 builds the report-files tree alone.
    overview_->SetPanelVisible(true);
    // Fetched again after the panel is shown, so that the last comparison covers the refresh with
    // key 0 and nothing before it.
    node = FindHeat(&heat);
    // The folder is made after the report-files tree was built. The list therefore stays empty
    // until the refresh with key 0 reads the disk and finds one.
    QDir().mkpath(recording_->GetTimeSchedulePath() + QStringLiteral("Block_5"));
    ASSERT_EQ(overview_->Folders().size(), 0u);
    overview_->RefreshHeatState(0, 3);
    EXPECT_EQ(overview_->Folders().size(), 1u);
    EXPECT_EQ(FindHeat(&heat), node);
}

// Asks the two decisions directly, without building a tree. The rows share one pair of sections,
// so each loop rewrites the settings its rows depend on.
TEST_F(RaceOverviewTest, WhichPhasesTheSectionShows)
{
    Make();
    TQOR_Section &section = Section(0);
    TQOR_Section &parent = Section(1);
    TQOR_Rule &rule = *section.GetRule();
    TQOR_Rule &parentRule = *parent.GetRule();
    struct TCase {
        int auxiliary;
        uint32_t parent;  // 0 none, 1 the other section, 2 a section that is not loaded
        int parentQualyMode;
        int parentPhaseRun;
        int phaseRun;
        bool expected;
    };
    // The phase-run flag reads the other way round: 0 shows the phase and 1 hides it. With
    // auxiliary 3 or 4 and a loaded parent in qualifying mode 1, the parent's flag decides; in
    // parent mode 0, the section's own does. So {3, 1, 1, 1, 0} is hidden though its own flag is
    // 0. If the parent is not loaded, the phase shows even with its own flag at 1. With auxiliary
    // 2 the section's own flag counts despite the parent.
    const TCase qualifying[] = {
        {0, 0, 0, 0, 0, true},  {0, 0, 0, 0, 1, false}, {3, 1, 1, 1, 0, false}, {4, 1, 1, 0, 1, true},
        {3, 1, 0, 1, 1, false}, {4, 1, 0, 1, 0, true},  {3, 2, 1, 1, 1, true},  {2, 1, 1, 1, 0, true},
        {2, 1, 1, 0, 1, false},
    };
    for (const TCase &c : qualifying) {
        section.GetSectionData().SetAuxiliary(int16_t(c.auxiliary));
        // 99999 is meant to match no loaded section, which gives a parent id that is set but leads
        // nowhere.
        section.GetSectionData().SetParentId(c.parent == 0 ? 0 : c.parent == 1 ? parent.GetKey() : 99999);
        parentRule.SetQualyMode(uint16_t(c.parentQualyMode));
        parentRule.GetQualifyingScheme()->SetPhaseRun(uint8_t(c.parentPhaseRun));
        rule.GetQualifyingScheme()->SetPhaseRun(uint8_t(c.phaseRun));
        EXPECT_EQ(overview_->ShowsQualifying(section), c.expected)
            << "auxiliary " << c.auxiliary << ", parent " << c.parent << ", parent mode " << c.parentQualyMode
            << ", parent h_yn " << c.parentPhaseRun << ", h_yn " << c.phaseRun;
    }
    struct TFinalCase {
        int auxiliary;
        int type;
        int finalMode;
        bool expected;
    };
    // With auxiliary 0, rule types 0, 1, 5 and 6 show the finals and types 2 and 4 hide them,
    // while type 3 shows them in final mode 1 but not in mode 0. The two rows with another
    // auxiliary value show the finals for types 2 and 4 as well.
    const TFinalCase finals[] = {
        {0, 1, 0, true}, {0, 5, 2, true}, {0, 0, 0, true}, {0, 6, 0, true},  {0, 2, 0, false},
        {0, 3, 1, true}, {0, 4, 2, false}, {0, 3, 0, false}, {1, 2, 0, true}, {3, 4, 0, true},
    };
    for (const TFinalCase &c : finals) {
        // The parent id is not reset here: it keeps the value of the last qualifying row, the key
        // of the other section.
        section.GetSectionData().SetAuxiliary(int16_t(c.auxiliary));
        rule.SetType(uint16_t(c.type));
        rule.SetFinalMode(uint16_t(c.finalMode));
        EXPECT_EQ(overview_->ShowsFinals(section), c.expected)
            << "auxiliary " << c.auxiliary << ", rule type " << c.type << ", tp_final_mode " << c.finalMode;
    }
}

TEST_F(RaceOverviewTest, PhaseAndLevelNodesByTheSettings)
{
    Show();
    TRace_FinalManager &finals = Section().GetFinalManager();
    // Groups 0 and 1 share level 1, group 2 is on level 2 and group 3 is back on level 1. That
    // gives three level nodes with 2, 1 and 1 groups, where gathering equal levels would give two.
    const uint32_t levels[] = {1, 1, 2, 1};
    for (int g = 0; g < 4; ++g)
        finals.GetGroup(g)->SetFinalLevel(levels[g]);
    QTreeWidgetItem *phase = nullptr;

    // Modes 0 and 1: a new level node whenever the level changes, even back
    // to one seen before.
    for (int mode : {0, 1}) {
        SetFinalMode(mode);
        overview_->BuildRaceTree();
        phase = Find(raceTree_, 16, 9);
        ASSERT_NE(phase, nullptr);
        ASSERT_EQ(phase->childCount(), 3) << "final mode " << mode;
        EXPECT_EQ(S(phase->child(0)->text(0)), "Final");
        EXPECT_EQ(S(phase->child(1)->text(0)), "1/2 Final");
        EXPECT_EQ(phase->child(0)->childCount(), 2);
        EXPECT_EQ(phase->child(1)->childCount(), 1);
        EXPECT_EQ(phase->child(2)->childCount(), 1);
        // A level node carries the first group of its run as payload, here group 2, the one group
        // on level 2.
        EXPECT_EQ(Data(phase->child(1)).object, finals.GetGroup(2));
    }
    // Mode 2: the groups straight under the phase, by their display name.
    SetFinalMode(2);
    overview_->BuildRaceTree();
    phase = Find(raceTree_, 16, 9);
    ASSERT_EQ(phase->childCount(), 4);
    EXPECT_EQ(Data(phase->child(3)).kind, OverviewNode::Group);
    EXPECT_EQ(S(phase->child(3)->text(0)), S(finals.GetGroup(3)->GetDisplayName(*language)));
    // Mode 3: the phase without groups.
    SetFinalMode(3);
    overview_->BuildRaceTree();
    phase = Find(raceTree_, 16, 9);
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->childCount(), 0);

    // No qualifying: no qualifying phase, still both rules pages.
    Section().GetRule()->GetQualifyingScheme()->SetPhaseRun(1);
    // The phase disappears after the rebuild, since the flag now hides it, but the settings folder
    // lists both rules pages regardless.
    overview_->BuildRaceTree();
    EXPECT_EQ(Find(raceTree_, 15, 8), nullptr);
    EXPECT_NE(Find(raceTree_, 15, 3), nullptr);
    EXPECT_NE(Find(raceTree_, 16, 3), nullptr);
}

// Uses the real report maker, so the schedule folder and the chosen template come from the event
// itself. The folders and files must be on disk before the event is shown, because that is when
// the tree reads them.
TEST_F(RaceOverviewTest, ReportFilesTreeNamesFoldersByTheirTimeTableEntry)
{
    Make(true);
    const QString schedule = event_->Reports().GetTimeSchedulePath(QString());
    const TQOR_TimeTableList &tables = event_->Race().TimeSchedule();
    ASSERT_GT(tables.Count(), 0);
    const uint32_t key = tables.Item(0)->GetKey();
    const QString name = tables.GetNameByKey(key);
    // "n/a" is also the caption of a folder without an entry, so the test needs an entry with a
    // real name to tell the two apart.
    ASSERT_NE(name, QStringLiteral("n/a"));
    const QString blockKey = QStringLiteral("Block_%1").arg(key);
    const QString bare = QString::number(key);
    // Two of the four folders, the bare key and Block_<key>, lead to the same entry and must both
    // show its name. The other two have no usable key.
    for (const QString &folder : {blockKey, bare, QStringLiteral("Block"), QStringLiteral("Day_x")})
        ASSERT_TRUE(QDir().mkpath(schedule + folder));
    // Chosen so that date order and text order differ: by text 01.05 would come first, by date
    // 28.04 does. The captions drop "_Heats" and the extension, and notes.txt must not appear at
    // all.
    for (const char *file : {"03.05.2025_Heats.html", "01.05.2025_Heats.html", "28.04.2025.html", "notes.txt"}) {
        QFile out(schedule + blockKey + u'/' + QLatin1String(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    overview_->ShowForLoadedEvent();

    ASSERT_EQ(filesTree_->topLevelItemCount(), 1);
    QTreeWidgetItem *root = filesTree_->topLevelItem(0);
    const QStringList outline = Outline(root);
    const QStringList expected{
        QStringLiteral("25/0/65 Spring Cup"),
        QStringLiteral("  25/2/96 Time schedule"),
        QStringLiteral("    25/2/59 ") + name,  // the bare key
        QStringLiteral("    25/2/59 n/a"),      // "Block": entry 0
        QStringLiteral("    25/2/59 ") + name,  // Block_<key>
        QStringLiteral("      18/2/93 28.04.2025"),
        QStringLiteral("      18/2/93 01.05.2025"),
        QStringLiteral("      18/2/93 03.05.2025"),
        QStringLiteral("    25/2/59 n/a"),  // no number after "_"
    };
    EXPECT_EQ(outline, expected) << S(outline.join(u'\n'));
    EXPECT_TRUE(root->child(0)->isExpanded());
    // The key is the number after the last underscore, so "a_b_7" gives 7. Without an underscore
    // the whole name is read, and text that is no number gives 0, the entry shown as "n/a".
    EXPECT_EQ(TRace_Overview::FolderTimeTableKey(QStringLiteral("Block_12")), 12u);
    EXPECT_EQ(TRace_Overview::FolderTimeTableKey(QStringLiteral("12")), 12u);
    EXPECT_EQ(TRace_Overview::FolderTimeTableKey(QStringLiteral("Block")), 0u);
    EXPECT_EQ(TRace_Overview::FolderTimeTableKey(QStringLiteral("a_b_7")), 7u);

    // A page node names its file and prints with the Miscellaneous template 1.
    QTreeWidgetItem *page = Find(filesTree_, 18, 2);
    // The first page node is the oldest date, 28.04.2025, because of the sorting above. Its path
    // names the file as found on disk, not the shortened caption.
    const QString file = overview_->GetReportFile(page, 17);
    EXPECT_EQ(file, schedule + blockKey + QStringLiteral("/28.04.2025.html"));
    EXPECT_EQ(overview_->ChosenConfiguration(), event_->Configs().FindByKey(TReport_TemplateType::Miscellaneous, 1));
    EXPECT_TRUE(messages_.posts.empty());
}

TEST_F(RaceOverviewTest, SectionBoxFollowsTheEvent)
{
    Show();
    ASSERT_EQ(box_->count(), 2);
    EXPECT_EQ(box_->currentIndex(), 0);
    // One notice, for the first section: filling the box must not report a section twice or pass
    // through the others.
    EXPECT_EQ(chosenSections_, std::vector<TQOR_Section *>{&Section(0)});
    box_->setCurrentIndex(1);
    EXPECT_EQ(overview_->CurrentSection(), &Section(1));
    EXPECT_EQ(chosenSections_.back(), &Section(1));
    // Comparing the payload of the first qualifying group proves that the tree was rebuilt for
    // section 1 and that not just the box moved.
    EXPECT_EQ(Find(raceTree_, 0, 8) ? Data(Find(raceTree_, 0, 8)).object : nullptr,
              Section(1).GetGroupManager(TGroupType::gtQualy)->GetGroup(0));
    // Rebuilding keeps the chosen section.
    overview_->Rebuild();
    EXPECT_EQ(box_->currentIndex(), 1);
    EXPECT_EQ(overview_->CurrentSection(), &Section(1));

    // The close button hides; closing the event empties the box.
    hide_->click();
    EXPECT_FALSE(overview_->IsPanelVisible());
    // Shown again first, so that the hidden panel at the end is the work of Clear and not of the
    // button.
    overview_->SetPanelVisible(true);
    overview_->Clear();
    EXPECT_EQ(box_->count(), 0);
    EXPECT_TRUE(box_->currentText().isEmpty());
    EXPECT_EQ(overview_->CurrentSection(), nullptr);
    EXPECT_FALSE(overview_->IsPanelVisible());

    // Without sections the box stays empty and the race tree too.
    event_->Race().GetSectionManager().Clear(false);
    overview_->ShowForLoadedEvent();
    EXPECT_EQ(box_->count(), 0);
    EXPECT_EQ(raceTree_->topLevelItemCount(), 0);
}

// The rows run in order and their changes stay in place: the heat that is set back to not started
// and the heat turned into a warm-up remain so for later rows. A new row has to be placed with
// that in mind.
TEST_F(RaceOverviewTest, PopupMenuByNode)
{
    Show();
    TQOR_Group &finalGroup = *Section().GetFinalManager().GetGroup(0);
    TQOR_Heat &qualyHeat = *Section().GetGroupManager(TGroupType::gtQualy)->GetGroup(0)->GetQualyHeats().Item(0);
    std::vector<TReport_Configuration *> templates;
    event_->Configs().ListByType(TReport_TemplateType::Participants, templates);
    ASSERT_GE(templates.size(), 1u);
    struct TCase {
        const char *what;
        // A function and not a pointer, since a row may rebuild the tree and nodes found earlier
        // would then be out of date.
        std::function<QTreeWidgetItem *()> node;
        std::function<void()> before;
        const char *menu;  // "" none
    };
    const auto fileNode = [this] { return filesTree_->topLevelItem(0); };
    const TCase cases[] = {
        {"event", [this] { return raceTree_->topLevelItem(0); }, {}, "pmSectionTools"},
        {"rules folder", [this] { return Find(raceTree_, 25, 3); }, {}, ""},
        {"participants folder", [this] { return Find(raceTree_, 25, 5); }, {}, ""},
        {"qualifying rules page", [this] { return Find(raceTree_, 15, 3); }, {}, "pmPrintTools"},
        {"final rules page", [this] { return Find(raceTree_, 16, 3); }, {}, "pmPrintTools"},
        {"template printed as one", [this] { return Find(raceTree_, 4, 5); },
         [&] { templates[0]->SetPrintingType(false); }, "pmPrintTools"},
        {"template printed per country", [this] { return Find(raceTree_, 4, 5); },
         [&] { templates[0]->SetPrintingType(true); }, "pmPrintCountry"},
        {"qualifying group", [this] { return Find(raceTree_, 0, 8); }, {}, "pmGroupTools"},
        {"qualifying heat started", [&] { return FindHeat(&qualyHeat); }, {}, "pmPrintTools"},
        {"qualifying heat not started", [&] { return FindHeat(&qualyHeat); },
         [&] { SetState(qualyHeat, false, false, false, false); }, ""},
        {"qualifying phase", [this] { return Find(raceTree_, 15, 8); }, {}, "pmQualyTools"},
        {"finals phase", [this] { return Find(raceTree_, 16, 9); }, {}, "pmFinalTools"},
        {"final level", [this] { return Find(raceTree_, 17, 9); }, {}, ""},
        {"final group of two race heats", [this] { return Find(raceTree_, 0, 9); }, {}, "pmFinalGroup"},
        {"final group of a race heat and a warm-up heat", [this] { return Find(raceTree_, 0, 9); },
         [&] { finalGroup.GetFinalHeats().Item(0)->SetWarmUp(1); }, "pmGroupTools"},
        {"files: event", fileNode, {}, "pmEventTools"},
        {"files: html folder", [this] { return Find(filesTree_, 25, 2); }, {}, ""},
    };
    for (const TCase &c : cases) {
        if (c.before) {
            // The change is followed by a build, and the node is looked up after both.
            c.before();
            overview_->BuildRaceTree();
        }
        QTreeWidgetItem *node = c.node();
        ASSERT_NE(node, nullptr) << c.what;
        QTreeWidget *tree = node->treeWidget();
        QMenu *menu = overview_->MenuForNode(tree, node);
        // No menu is compared as an empty string, which lets the rows without a menu use the same
        // check.
        EXPECT_EQ(menu ? S(menu->objectName()) : std::string(), c.menu) << c.what;
        // A right-click on the node selects it and opens the same menu.
        opened_.clear();
        tree->scrollToItem(node);
        overview_->RequestPopup(tree, tree->visualItemRect(node).center());
        EXPECT_EQ(tree->currentItem(), node) << c.what;
        EXPECT_EQ(opened_.isEmpty() ? std::string() : S(opened_.front()), c.menu) << c.what;
    }
    // A right-click beside the nodes does nothing.
    opened_.clear();
    // Two pixels above the lower edge. The point counts on the rows ending before that, which the
    // 800 pixel high tree allows for.
    overview_->RequestPopup(raceTree_, QPoint(5, raceTree_->viewport()->height() - 2));
    EXPECT_TRUE(opened_.isEmpty());
}

// Checks four things for each node and action: the calls made and their order, the configuration
// chosen, whether a file came back, and whether the error panel appeared.
TEST_F(RaceOverviewTest, ReportOfEveryNodeAndAction)
{
    Show();
    TQOR_Section &section = Section();
    TQOR_Group &qualyGroup = *section.GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
    TQOR_Heat &qualyHeat = *qualyGroup.GetQualyHeats().Item(1);
    TQOR_Group &finalGroup = *section.GetFinalManager().GetGroup(1);
    TQOR_Heat &finalHeat = *finalGroup.GetFinalHeats().Item(0);
    std::vector<TReport_Configuration *> templates;
    event_->Configs().ListByType(TReport_TemplateType::Participants, templates);
    const auto groups = [this](int key) { return event_->Configs().FindByKey(TReport_TemplateType::Groups, key); };
    // Walks the qualifying group nodes until the wanted group turns up or none is left. In the
    // second case it answers null, which the ASSERT in the main loop reports.
    const auto qualyGroupNode = [&] {
        for (int skip = 0;; ++skip)
            if (QTreeWidgetItem *n = Find(raceTree_, 0, 8, skip); !n || Data(n).object == &qualyGroup)
                return n;
    };
    const auto finalGroupNode = [&] {
        for (int skip = 0;; ++skip)
            if (QTreeWidgetItem *n = Find(raceTree_, 0, 9, skip); !n || Data(n).object == &finalGroup)
                return n;
    };
    const QString g = QString::number(qualyGroup.GetKey());
    const QString f = QString::number(finalGroup.GetKey());
    // The calls are compared as a whole list, so the order counts: a rules page is made before its
    // template is looked up, while a heat's template is looked up before its page is named.
    struct TCase {
        const char *what;
        std::function<QTreeWidgetItem *()> node;
        int action;
        QStringList calls;
        // The configuration chosen: the recording maker's answer, a given
        // one, or none (then the 21007 panel).
        std::function<TReport_Configuration *()> chosen;
    };
    const auto found = [this] { return found_; };
    const auto none = []() -> TReport_Configuration * { return nullptr; };
    // Race kind 7 goes with qualifying and 8 with the finals. Rules and heat pages are asked for
    // with different actions on purpose, because the action does not matter for them. Action 6
    // gives a ranking on a final group but nothing on a qualifying group or phase.
    std::vector<TCase> cases = {
        {"qualifying rules page", [this] { return Find(raceTree_, 15, 3); }, 17, {"Rules 7", "Find 3 7"}, found},
        {"final rules page", [this] { return Find(raceTree_, 16, 3); }, 0, {"Rules 8", "Find 3 8"}, found},
        {"qualifying heat", [&] { return FindHeat(&qualyHeat); }, 17,
         {"Find 0 7", QStringLiteral("QualyHeat %1").arg(qualyHeat.GetKey())}, found},
        {"final heat", [&] { return FindHeat(&finalHeat); }, 3,
         {"Find 0 8", QStringLiteral("FinalHeat %1").arg(finalHeat.GetKey())}, found},
        {"qualifying phase, ranking", [this] { return Find(raceTree_, 15, 8); }, 17, {"QualyRanking", "Find 1 7"}, found},
        {"finals phase, ranking", [this] { return Find(raceTree_, 16, 9); }, 17, {"FinalRanking", "Find 1 8"}, found},
        {"final group ranking", finalGroupNode, 6, {"Find 1 8", "FinalGroupRanking g" + f}, found},
        {"qualifying group, ranking action", qualyGroupNode, 6, {}, none},
        {"qualifying phase, action 6", [this] { return Find(raceTree_, 15, 8); }, 6, {}, none},
        {"event", [this] { return raceTree_->topLevelItem(0); }, 17, {}, none},
        {"rules folder", [this] { return Find(raceTree_, 25, 3); }, 0, {}, none},
        {"final level", [this] { return Find(raceTree_, 17, 9); }, 17, {}, none},
        {"report-files event", [this] { return filesTree_->topLevelItem(0); }, 17, {}, none},
    };
    // Actions 0 to 3 pick the group-list template by position, so action 3 uses key 6 and not 4.
    const int groupKeys[] = {1, 2, 3, 6};
    for (int action = 0; action < 4; ++action) {
        const QString t = QString::number(groupKeys[action]);
        // The key is copied into the function, because it is called after this loop has ended.
        const auto chosen = [groups, key = groupKeys[action]] { return groups(key); };
        cases.push_back({"qualifying group list", qualyGroupNode, action, {"GroupList g" + g + " t" + t}, chosen});
        cases.push_back({"final group list", finalGroupNode, action, {"GroupList g" + f + " t" + t}, chosen});
        cases.push_back({"qualifying phase list", [this] { return Find(raceTree_, 15, 8); }, action,
                         {"SectionList 3 t" + t}, chosen});
        // Zero groups are listed, since the report is asked for directly and the step that lets
        // the user choose finals has not run.
        cases.push_back({"finals phase list (levels)", [this] { return Find(raceTree_, 16, 9); }, action,
                         {"SelectedFinals 0 t" + t}, chosen});
    }
    for (TReport_Configuration *configuration : templates) {
        // A template whose generator is not 1 is still chosen and raises no error panel, but no
        // page is made and the file name stays empty.
        const bool makes = configuration->GetReportGenerator() == 1;
        cases.push_back({"participant template",
                         [this, configuration] {
                             for (int skip = 0;; ++skip)
                                 if (QTreeWidgetItem *n = Find(raceTree_, 4, 5, skip); !n || Data(n).object == configuration)
                                     return n;
                         },
                         17,
                         makes ? QStringList{QStringLiteral("Participants t%1").arg(configuration->GetTemplateKey())}
                               : QStringList{},
                         [configuration] { return configuration; }});
    }
    for (const TCase &c : cases) {
        // Emptied for each row, so that calls and panels left by the row before cannot count
        // towards this one.
        recording_->calls.clear();
        messages_.posts.clear();
        QTreeWidgetItem *node = c.node();
        ASSERT_NE(node, nullptr) << c.what;
        const QString file = overview_->GetReportFile(node, c.action);
        EXPECT_EQ(recording_->calls, c.calls) << c.what << " action " << c.action << ": "
                                              << S(recording_->calls.join(QStringLiteral(", ")));
        EXPECT_EQ(overview_->ChosenConfiguration(), c.chosen()) << c.what << " action " << c.action;
        // A lookup alone makes no page. A file is expected just when the row lists some call other
        // than "Find".
        const bool produced = std::any_of(c.calls.begin(), c.calls.end(),
                                          [](const QString &call) { return !call.startsWith(QStringLiteral("Find")); });
        EXPECT_EQ(!file.isEmpty(), produced) << c.what << " action " << c.action;
        const QStringList error{QStringLiteral("0 Report Manager #21007 7000")};
        EXPECT_EQ(Posts(), c.chosen() ? QStringList() : error) << c.what << " action " << c.action;
    }
}

// Section 0 is tied to section 1 by its parent id, and section 1 has its modes switched on. The
// ranking table is then built, the page made and its file named, in that order. Without the link
// the same action just names the file and looks up the template.
TEST_F(RaceOverviewTest, RankingsOfLinkedSectionsAreRebuiltFirst)
{
    Show();
    TQOR_Section &section = Section(0);
    section.GetSectionData().SetParentId(Section(1).GetKey());
    Section(1).GetRule()->SetQualyMode(1);
    Section(1).GetRule()->SetFinalMode(1);
    overview_->GetReportFile(Find(raceTree_, 15, 8), 17);
    EXPECT_EQ(recording_->calls,
              QStringList({"BuildQualyTable", "MakeQualyRanking", "QualyRanking", "Find 1 7"}));
    recording_->calls.clear();
    overview_->GetReportFile(Find(raceTree_, 16, 9), 17);
    EXPECT_EQ(recording_->calls,
              QStringList({"BuildFinalTable all", "MakeFinalRanking", "FinalRanking", "Find 1 8"}));

    // Final mode 2 lists the whole section's finals.
    SetFinalMode(2);
    // The mode changes which nodes hang below the phase, so the tree is built again before the
    // node is looked up. The list is then made for race type 4, the finals, in one go.
    overview_->BuildRaceTree();
    recording_->calls.clear();
    overview_->GetReportFile(Find(raceTree_, 16, 9), 1);
    EXPECT_EQ(recording_->calls, QStringList({"SectionList 4 t2"}));
}

// Follows one long session in which the selection, the tree used last and the counters carry over
// from step to step. printed_ and previews_ are therefore compared with running totals.
TEST_F(RaceOverviewTest, PrintAndPreviewHandlersAndTheirPanels)
{
    Show();
    QAction *print = menus_.Action(QStringLiteral("actPrint"));
    QAction *preview = menus_.Action(QStringLiteral("actPrintPreview"));
    ASSERT_TRUE(print && preview);
    // Kind 2 with 5000 ms marks the "not found" panel; the error panel for a node without report
    // has kind 0 and 7000 ms.
    const QStringList noFile{QStringLiteral("2 Report Manager #12350 5000")};

    // Nothing selected: nothing produced, the "not found" panel.
    raceTree_->setCurrentItem(nullptr);
    filesTree_->setCurrentItem(nullptr);
    print->trigger();
    EXPECT_EQ(Posts(), noFile);
    EXPECT_TRUE(printed_.empty());

    // A node without report: the error panel, then "not found".
    messages_.posts.clear();
    RightClick(raceTree_->topLevelItem(0));
    print->trigger();
    EXPECT_EQ(Posts(), QStringList({"0 Report Manager #21007 7000", "2 Report Manager #12350 5000"}));

    // A heat whose page was not written: "not found" alone.
    TQOR_Heat &heat = *Section().GetGroupManager(TGroupType::gtQualy)->GetGroup(0)->GetQualyHeats().Item(0);
    raceTree_->setCurrentItem(FindHeat(&heat));
    // The navigator gets a file name and a template, so there is no error panel. The file is then
    // found missing on disk, and the preview is not asked for.
    recording_->missing = true;
    messages_.posts.clear();
    preview->trigger();
    EXPECT_EQ(Posts(), noFile);
    EXPECT_EQ(previews_, 0);

    // Written: the print dialog with the chosen template, the preview.
    recording_->missing = false;
    messages_.posts.clear();
    print->trigger();
    ASSERT_EQ(printed_.size(), 1u);
    // The dialog must get the configuration that the lookup answered, not one of its own choosing.
    EXPECT_EQ(printed_[0].configuration, found_);
    EXPECT_TRUE(QFileInfo::exists(printed_[0].file));
    preview->trigger();
    EXPECT_EQ(previews_, 1);
    EXPECT_TRUE(messages_.posts.empty());

    // The report-files tree when it was used last.
    const QString page = recording_->GetTimeSchedulePath() + QStringLiteral("Block_1/01.02.2025.html");
    QDir().mkpath(QFileInfo(page).path());
    // Creates an empty file, which is enough for the tree to list it. The temporary object closes
    // it at the end of the statement.
    QFile(page).open(QIODevice::WriteOnly);
    overview_->BuildReportFilesTree();
    // The heat is still selected in the race tree. The right-click makes the files tree the one
    // that counts, so printing takes the page from there.
    RightClick(Find(filesTree_, 18, 2));
    print->trigger();
    ASSERT_EQ(printed_.size(), 2u);
    EXPECT_EQ(printed_[1].file, page);

    // Group lists of the finals by level ask for the groups first; a
    // cancelled choice ends silently.
    RightClick(Find(raceTree_, 16, 9));
    chooseGroups_ = false;
    recording_->calls.clear();
    messages_.posts.clear();
    // Neither a report call nor a "not found" panel may follow, which sets a cancelled choice
    // apart from a report that failed.
    menus_.Action(QStringLiteral("actPrintGroup_Frequency"))->trigger();
    EXPECT_TRUE(recording_->calls.isEmpty());
    EXPECT_TRUE(messages_.posts.empty());
    chooseGroups_ = true;
    menus_.Action(QStringLiteral("actPrintPreviewGroup_Conflicts"))->trigger();
    // Four groups, as the callback chooses each final, and template 3 for the conflicts list. The
    // choice stays readable through ChosenFinalGroups.
    EXPECT_EQ(recording_->calls, QStringList({"SelectedFinals 4 t3"}));
    EXPECT_EQ(overview_->ChosenFinalGroups().size(), 4u);
    // One preview from the heat above and one from this list.
    EXPECT_EQ(previews_, 2);

    // The final group ranking rebuilds the group's table first.
    TQOR_Group &group = *Section().GetFinalManager().GetGroup(2);
    // Searches the final group nodes for the third group. If none is left, the loop still stops
    // and the ASSERT ends the test.
    for (int skip = 0;; ++skip)
        if (QTreeWidgetItem *n = Find(raceTree_, 0, 9, skip); !n || Data(n).object == &group) {
            ASSERT_NE(n, nullptr);
            RightClick(n);
            break;
        }
    recording_->calls.clear();
    menus_.Action(QStringLiteral("actPrint_GroupTable"))->trigger();
    // The rebuild belongs to the menu action: asking for the same report through GetReportFile
    // with action 6 does not log it.
    EXPECT_EQ(recording_->calls, QStringList({QStringLiteral("BuildFinalTable g%1").arg(group.GetKey()), "Find 1 8",
                                              QStringLiteral("FinalGroupRanking g%1").arg(group.GetKey())}));
    EXPECT_EQ(printed_.size(), 3u);

    // Day-end rankings: the points ranking through Miscellaneous key 3.
    recording_->calls.clear();
    // No node matters here and no "Find" is logged. Level C asks for kind 3 with level 3,
    // unlicensed for kind 2 with level -1, both with template 3, and each adds one print, which
    // brings the total to five.
    menus_.Action(QStringLiteral("actPrint_RankingLevelC"))->trigger();
    menus_.Action(QStringLiteral("actPrint_RankingUnlicensed"))->trigger();
    EXPECT_EQ(recording_->calls, QStringList({"RankingTable k3 l3 t3", "RankingTable k2 l-1 t3"}));
    EXPECT_EQ(printed_.size(), 5u);
}

// Constructing the navigator is enough, as that is when the actions are bound and the unbound ones
// hidden; no event needs to be shown.
TEST_F(RaceOverviewTest, MenusCarryEveryActionAndHideTheUnbound)
{
    Make();
    for (const QString &name : PrintActionNames())
        EXPECT_NE(menus_.Action(name), nullptr) << S(name);
    for (const char *name : {"pmSectionTools", "pmEventTools", "pmPrintTools", "pmGroupTools", "pmQualyTools",
                             "pmFinalTools", "pmFinalGroup", "pmPrintCountry"})
        EXPECT_NE(menus_.Menu(QLatin1String(name)), nullptr) << name;
    // No rebuild given: its entries are hidden; no page maker: hidden.
    for (const char *name : {"actRebuildSectionReports", "actRebuildEventReports", "actPrint_TeamTable",
                             "actPrint_ManualSelection", "actPrint_GroupArrangement"})
        EXPECT_FALSE(menus_.Action(QLatin1String(name))->isVisible()) << name;
    for (const char *name : {"actPrint_RankingAll", "actPrintGroup_Country", "actPrint_GroupTable"})
        EXPECT_TRUE(menus_.Action(QLatin1String(name))->isVisible()) << name;
    // The menus are found again on their owner by name.
    const TPrintMenus found = FindPrintMenus(&mainWindow);
    EXPECT_EQ(found.Actions.size(), menus_.Actions.size());
    EXPECT_EQ(found.Menus.size(), 8);
}

// Numbers start at 1, so the first three previews get 1, 2 and 3. Removing a number that is gone
// or was not given, such as 0, changes nothing.
TEST_F(RaceOverviewTest, PreviewsAreNumberedAndFreedByNumber)
{
    Make();
    TPrintEnvironment print;
    print.Dialogs = env;
    for (int i = 0; i < 3; ++i)
        overview_->AddPreview(std::make_unique<TFlow_PrintPreview>(print, 0));
    EXPECT_EQ(overview_->PreviewCount(), 3);
    overview_->RemovePreview(2);
    EXPECT_EQ(overview_->PreviewCount(), 2);
    overview_->RemovePreview(2);  // gone already
    overview_->RemovePreview(0);
    EXPECT_EQ(overview_->PreviewCount(), 2);
    overview_->AddPreview(std::make_unique<TFlow_PrintPreview>(print, 0));
    // The new preview must have number 4 and not the freed 2. Removing 4 and 1 then leaves just
    // number 3; had 2 been used again, removing 4 would do nothing and two would remain.
    overview_->RemovePreview(4);
    overview_->RemovePreview(1);
    EXPECT_EQ(overview_->PreviewCount(), 1);
    // The rest go with the navigator.
}

// The panel takes the box, the button and both trees with it while the navigator still lives. Each
// call after that must cope with having no controls.
TEST_F(RaceOverviewTest, ControlsFreedFirstAreForgotten)
{
    Show();
    delete panel_;
    // Keeps TearDown from deleting the panel a second time.
    panel_ = nullptr;
    overview_->Rebuild();
    overview_->RefreshHeatState(Section().GetKey(), 3);
    overview_->ShowForLoadedEvent();
    overview_->PrintSelected(17, false);
    EXPECT_FALSE(overview_->IsPanelVisible());
    EXPECT_EQ(overview_->SelectedNode(), nullptr);
    // Destroyed here on purpose, to show that it can also go after its controls. The reset in
    // TearDown then has nothing left to free.
    overview_.reset();
}
