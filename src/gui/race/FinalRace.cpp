/*
 * Drives the race window of the finals: it shows the heats in a tree, takes the chosen heat over
 * for racing and moves drivers up into the next final. The final mode read from the section's
 * scheme fixes the tree level at which heats stand, so it must be read before nodes are captioned
 * or chosen. A chosen heat runs through SelectHeat, TakeHeat, PrepareHeat and ShowFinalSettings,
 * which share CurrentGroup and CurrentHeat with the base window. Confirming a heat ends in
 * MoveUpFrom, and ForceMoveUp reaches the same method after storing a whole level as confirmed in
 * one transaction.
 */
#include "gui/race/FinalRace.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/RaceForm.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "platform/SystemMessages.h"
#include "race/BaseRaceManager.h"
#include "race/PanelManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLCDNumber>
#include <QMenu>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QTreeWidget>

#include <algorithm>
#include <stdexcept>

namespace {

// The move-up of the finals could not be stored.
constexpr int kMoveUpFailedText = 21095;
// Taking the moved-up drivers back failed.
constexpr int kRestoreFailedText = 21096;

// What ForceMoveUp changes of one heat, to be given back when a step
// fails (the database then keeps nothing of it either).
struct THeatSnapshot {
    // Null for a heat without data; Restore then gives back the drivers' flags alone.
    TQOR_HeatData *data = nullptr;
    uint32_t key = 0;
    bool started = false;
    bool confirmed = false;
    QDateTime startTime;
    // The members' own heats with the started flag as the number it was, so that Restore writes
    // back exactly that value.
    std::vector<std::pair<TQOR_Heat *, uint8_t>> driverHeats;

    // Has to be built before the heat is touched, since it copies the values of that moment.
    // Members without a heat of their own for this one are left out.
    THeatSnapshot(const TQOR_Group &group, const TQOR_Heat &heat) : data(heat.GetHeatData()) {
        if (data) {
            key = data->GetKey();
            started = data->IsStarted();
            confirmed = data->IsConfirmed();
            startTime = data->GetStartTime();
        }
        for (int i = 0; i < group.GetParticipantCount(); ++i) {
            if (const TQOR_UserAdds *member = group.GetParticipant(i)) {
                if (TQOR_Heat *own = group.FindDriverHeat(*member, heat))
                    driverHeats.emplace_back(own, own->GetStarted());
            }
        }
    }

    // Works on the objects in memory; the rows are given back by the transaction. The key is
    // restored as well, because a key given inside a rolled back transaction would name a row that
    // does not exist.
    void Restore() const {
        if (data) {
            data->SetKey(key);
            data->SetStarted(started);
            data->SetConfirmed(confirmed);
            data->SetStartTime(startTime);
        }
        for (const auto &[own, flag] : driverHeats)
            own->SetStarted(flag);
    }
};

} // namespace

// The context is moved into the base here, so later code reads it through Context() and not from
// the parameter.
TFlow_FinalRace::TFlow_FinalRace(const TDialogEnvironment &env, TRaceDialogContext context)
    : TFlow_BaseRace(env, std::move(context), DialogGroups::RaceOperation, DialogIds::FinalRace) {
    WatchClose();
}

// Called in this destructor because a virtual call such as RunningSwitch still reaches this class
// here; once the base destructor runs it no longer would.
TFlow_FinalRace::~TFlow_FinalRace() { EndWindow(); }

// Points into the window's own context, so the pointer must not outlive the window.
const std::function<void(bool)> *TFlow_FinalRace::RunningSwitch() const { return &Context().SetFinalRaceRunning; }

THeatLook TFlow_FinalRace::NodeCaptionAndImage(const TQOR_Heat &heat, uint8_t finalMode, bool shown,
                                               const ITextSource &texts) {
    THeatLook look = FinalHeatLook(heat, finalMode, texts);
    // The image of the shown heat replaces the one for its state, while the caption still tells
    // the state.
    if (shown)
        look.image = RaceWindowImage::kSelectedHeat;
    return look;
}

// Null as long as no section is chosen; each caller tests for that.
TRace_FinalManager *TFlow_FinalRace::Finals() const {
    return CurrentSection ? &CurrentSection->GetFinalManager() : nullptr;
}

void TFlow_FinalRace::ReadFinalMode() {
    const TQOR_F_Scheme *scheme = FinalSchemeOf(CurrentSection);
    // Mode 3 stands in when there is no scheme. HeatLevel then gives -1, and no node can be taken
    // as a heat.
    m_finalMode = scheme ? scheme->GetFinalMode() : 3;
}

int TFlow_FinalRace::HeatLevel() const {
    if (m_finalMode == 0 || m_finalMode == 1)
        return 2;
    if (m_finalMode == 2)
        return 1;
    // No node has level -1, so the comparison in SelectHeat fails for whatever node is clicked.
    return -1;
}

void TFlow_FinalRace::ReportFailure(int textId, const QString &detail) const {
    if (ICore_SystemMessages *messages = Context().SystemMessages)
        messages->PostText(smError, QStringLiteral("Final Manager"), FillPlaceholders(Text(textId), {detail}));
}

// ---- Window operations --------------------------------------------------------------

void TFlow_FinalRace::Initialise() { InitialiseWindow(16408, TGroupType::gtFinal); }

void TFlow_FinalRace::WireEvents() {
    TFlow_BaseRace::WireEvents();
    WireHeatTree();
    TGUI_RaceDlg *form = Form();
    // Connecting a second time would run ForceMoveUp and RestoreMoveUp twice for one click, hence
    // the flag. The form is the context object of both connections, so they end with it.
    if (!form || m_actionsWired)
        return;
    m_actionsWired = true;
    QObject::connect(form->actRestoreHeat, &QAction::triggered, form, [this] { RestoreMoveUp(); });
    QObject::connect(form->actForceMoveUp, &QAction::triggered, form, [this] { ForceMoveUp(); });
}

void TFlow_FinalRace::FillHeatTree() {
    // Read before filling, as MenuPlanOf and SelectHeat later judge the new nodes by this mode.
    ReadFinalMode();
    if (TGUI_RaceDlg *form = Form())
        FillFinalHeatTree(form->tvRaceOverview, CurrentSection, *form);
}

void TFlow_FinalRace::CaptionHeatNode(QTreeWidgetItem *node) {
    TGUI_RaceDlg *form = Form();
    const TQOR_Heat *heat = NodeObject<TQOR_Heat>(node);
    if (!form || !heat)
        return;
    // The form is passed as the source of the texts. CurrentNode decides which single node gets
    // the image of the shown heat.
    const THeatLook look = NodeCaptionAndImage(*heat, m_finalMode, node == CurrentNode, *form);
    node->setText(0, look.caption);
    SetTreeNodeImage(node, look.image);
}

void TFlow_FinalRace::UpdateHeatTreeCaptions() {
    TGUI_RaceDlg *form = Form();
    if (!form)
        return;
    ReadFinalMode();
    const int heatLevel = HeatLevel();
    if (heatLevel < 0)
        return;
    QTreeWidget *tree = form->tvRaceOverview;
    // A std::function, because a lambda held in an auto variable could not call itself by name.
    std::function<void(QTreeWidgetItem *, int)> visit = [&](QTreeWidgetItem *node, int level) {
        // In mode 2 the top nodes are level 0 and their children, at level 1, are captioned. The
        // walk stops there, so whatever hangs below a heat node is left alone.
        if (level == heatLevel) {
            CaptionHeatNode(node);
            return;
        }
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visit(tree->topLevelItem(i), 0);
}

void TFlow_FinalRace::ShowRaceSettings(bool) {
    if (!Context().RaceManager)
        return;
    // The finals use rating scheme 0 whatever the argument says; ShowFinalSettings sets the same
    // again for each heat taken.
    RaceManager().SetRatingScheme(0);
    if (TGUI_RaceDlg *form = Form())
        form->lRatingScheme->setText(Text(TextId(12338)));
}

void TFlow_FinalRace::ConfirmHeat() {
    if (!CurrentGroup || !CurrentHeat)
        return;
    // The base has to confirm first: the move-up goes by the confirmed heats. The result of
    // MoveUpFrom is not needed, as it reports a failure itself.
    TFlow_BaseRace::ConfirmHeat();
    // The final manager moves drivers up only once every heat of the final
    // has been run and confirmed.
    MoveUpFrom(CurrentGroup);
}

bool TFlow_FinalRace::MoveUpFrom(TQOR_Group *group) {
    TRace_FinalManager *finals = Finals();
    if (!finals || !group)
        return false;
    // The list belongs to this function and is freed on return; the groups it points to are not.
    // An empty list is a success without receivers, a null pointer means that no move-up took
    // place.
    const std::unique_ptr<QList<TQOR_Group *>> received = finals->MoveUp(group, m_finalMode);
    if (!received) {
        // Only the final modes by level move drivers up at all.
        if (m_finalMode == 0 || m_finalMode == 1) {
            ReportFailure(kMoveUpFailedText, group->GetFinalName(*Form()));
            return false;
        }
        return true;
    }
    // New members may bring frequencies that clash within the receiving group, so each receiver is
    // looked at on its own.
    for (TQOR_Group *target : *received)
        ShowFrequencyConflicts(target, nullptr);
    return true;
}

void TFlow_FinalRace::SelectHeat(QObject *sender) {
    TGUI_RaceDlg *form = Form();
    // EventsEnabled is off while the window changes its own widgets; without this test such a
    // change could start another selection.
    if (!EventsEnabled || !form || !Context().RaceManager)
        return;
    QTreeWidgetItem *node = form->tvRaceOverview->currentItem();
    if (!node)
        return;
    RaceManager().ClearTransponderLog();
    TQOR_Heat *heat = NodeObject<TQOR_Heat>(node);
    TQOR_Group *group = NodeObject<TQOR_Group>(node->parent());
    // In modes 0 and 1 a node on level 2 with a group as parent passes. A click on a level or
    // group node ends here and the shown heat stays.
    if (NodeLevel(node) != HeatLevel() || !heat || !group)
        return;
    // Both must be set before TakeHeat, which works from these fields and not from the node.
    CurrentGroup = group;
    CurrentHeat = heat;
    // Modes 0 and 1 share the settings of mode 0, mode 2 has its own. No other mode gets this far,
    // because HeatLevel is -1 for it.
    TakeHeat(node, m_finalMode == 2 ? 2 : 0);
    ShowButtonsOfHeat();
    TFlow_BaseRace::SelectHeat(sender);
}

void TFlow_FinalRace::TakeHeat(QTreeWidgetItem *node, int mode) {
    TGUI_RaceDlg *form = Form();
    if (!form || !CurrentGroup || !CurrentHeat)
        return;
    TFlagPause pause(EventsEnabled);
    if (TRace_FinalManager *finals = Finals())
        finals->SetCurrentGroup(CurrentGroup);
    // The kind goes along with the number, so that a warm-up heat is not mistaken for a race heat
    // with the same number.
    CurrentGroup->SelectFinalHeat(int(CurrentHeat->GetHeatNumber()),
                                  CurrentHeat->IsWarmUp() ? HeatKind::kWarmUp : HeatKind::kRace);
    ShowTakenNode(node);
    PrepareHeat(mode);
}

// The settings come first because they also take over the race duration, which the time display
// should already reflect.
void TFlow_FinalRace::PrepareHeat(int mode) {
    ShowFinalSettings(mode);
    if (Form() && Context().RaceManager)
        ShowHeatTimes();
}

void TFlow_FinalRace::ShowFinalSettings(int mode) {
    TGUI_RaceDlg *form = Form();
    const TQOR_F_Scheme *scheme = FinalSchemeOf(CurrentSection);
    if (!form || !scheme || !Context().RaceManager)
        return;
    TFlagPause pause(EventsEnabled);
    StartMode = uint8_t(scheme->GetStartMode());
    RaceManager().SetStartMode(StartMode);
    if (const auto text = StartModeTextId(StartMode))
        form->lRaceMode->setText(Text(*text));
    RaceManager().SetRatingScheme(0);
    form->lRatingScheme->setText(Text(TextId(12338)));
    // Dividing by a floating point number keeps the fraction: a lock time of 2500 is shown as 2.5,
    // where an integer division would give 2.
    form->sedtOffTime->setValue(RaceConfig().GetLockTime() / 1000.0);
    form->cxRaceTable->setColumnHidden(int(TGridColumn::BestN), true);
    // 300 seconds hold when no heat is chosen or the mode is neither 0 nor 2.
    int seconds = 5 * 60;
    if (CurrentGroup && CurrentHeat) {
        const bool warmUp = CurrentHeat->IsWarmUp();
        const uint8_t letter = CurrentGroup->GetLetterIndex();
        // In mode 0 the race time depends on the level and on whether the letter index is above
        // zero: level 2 with index 1 asks for GetRaceTime(2, true). Mode 2 looks the time up by
        // the letter index itself.
        if (mode == 0)
            seconds = DurationSeconds(warmUp ? scheme->GetTrainingTime()
                                             : scheme->GetRaceTime(CurrentGroup->GetFinalLevel(), letter != 0));
        else if (mode == 2)
            seconds = DurationSeconds(warmUp ? scheme->GetExtTrainingTime() : scheme->GetExtRaceTime(letter));
    }
    TakeRaceTimes(seconds, seconds);
}

// ---- Move-up ---------------------------------------------------------------------------

bool TFlow_FinalRace::CanForceMoveUp(uint32_t size) const {
    const TRace_FinalManager *finals = Finals();
    if (!finals)
        return false;
    // The facts of all groups are gathered, not just those of the asked size, and the static rule
    // decides on them without needing the window.
    std::vector<TFinalGroupFacts> groups;
    for (int i = 0; i < finals->GetGroupCount(); ++i) {
        if (const TQOR_Group *group = finals->GetGroup(i))
            groups.push_back({group->GetFinalLevel(), group->GetFinalHeats().AnyStarted(),
                              group->GetFinalHeats().AllConfirmed()});
    }
    return CanForceMoveUp(size, groups);
}

void TFlow_FinalRace::ForceMoveUp() {
    TGUI_RaceDlg *form = Form();
    TRace_FinalManager *finals = Finals();
    QTreeWidgetItem *node = form ? form->tvRaceOverview->currentItem() : nullptr;
    // Only a top node counts. Its group stands for the whole level: with a group of level 4
    // chosen, every final of level 4 is collected below.
    const TQOR_Group *chosen = node && !node->parent() ? NodeObject<TQOR_Group>(node) : nullptr;
    if (!finals || !chosen)
        return;
    const uint32_t level = chosen->GetFinalLevel();
    std::vector<TQOR_Group *> groups;
    for (int i = 0; i < finals->GetGroupCount(); ++i) {
        if (TQOR_Group *group = finals->GetGroup(i); group && group->GetFinalLevel() == level)
            groups.push_back(group);
    }

    // The shown heat and group stay the shown ones however the steps end.
    struct TKeepShown {
        TFlow_FinalRace &window;
        TRace_FinalManager &finals;
        TQOR_Group *group;
        TQOR_Heat *heat;
        // As a destructor this also runs when MoveUpFrom throws. The loops below move the manager
        // and the groups from heat to heat, and this sets them back on the heat the user sees.
        ~TKeepShown() {
            window.CurrentGroup = group;
            window.CurrentHeat = heat;
            finals.SetCurrentGroup(group);
            if (group && heat)
                group->SelectFinalHeat(int(heat->GetHeatNumber()), heat->IsWarmUp() ? HeatKind::kWarmUp
                                                                                     : HeatKind::kRace);
        }
    } keep{*this, *finals, CurrentGroup, CurrentHeat};

    // Every race heat of the level run and confirmed, as one change.
    std::vector<THeatSnapshot> touched;
    bool marked = false;
    try {
        // The transaction needs a database even when no group was collected; the chosen group's
        // engine then supplies it, since front() of an empty vector is not allowed.
        TSqliteTransaction transaction(groups.empty() ? chosen->GetEngine().GetDatabase()
                                                      : groups.front()->GetEngine().GetDatabase());
        for (TQOR_Group *group : groups) {
            TQOR_HeatList &heats = group->GetFinalHeats();
            for (int h = 0; h < heats.Count(); ++h) {
                TQOR_Heat *heat = heats.Get(h);
                if (!heat || heat->IsWarmUp())
                    continue;
                finals->SetCurrentGroup(group);
                group->SelectFinalHeat(int(heat->GetHeatNumber()), HeatKind::kRace);
                // Taken before MarkHeatStarted and SetConfirmed change anything, and also for a
                // heat without data, whose drivers' flags are kept.
                touched.emplace_back(*group, *heat);
                TQOR_HeatData *data = heat->GetHeatData();
                if (!data)
                    continue;
                // A heat that was really run is not marked again, so it keeps what its own start
                // recorded.
                if (!data->IsStarted())
                    group->MarkHeatStarted(heat);
                data->SetConfirmed(true);
                // Throwing unwinds the transaction before the catch block runs, so the database is
                // already rolled back when the snapshots are restored.
                if (!data->Update())
                    throw std::runtime_error("the heat data could not be stored");
            }
        }
        transaction.Commit();
        marked = true;
    } catch (const std::exception &error) {
        // Backwards, so that where two snapshots hold the same object the older one is written
        // last and wins.
        for (auto it = touched.rbegin(); it != touched.rend(); ++it)
            it->Restore();
        ReportFailure(kMoveUpFailedText, QString::fromLocal8Bit(error.what()));
    }
    if (marked) {
        // Begins only after the commit, because the move-up relies on the confirmed heats. The
        // first failure ends the loop, so the user gets one message.
        for (TQOR_Group *group : groups) {
            if (!MoveUpFrom(group))
                break;
        }
    }
    UpdateHeatTreeCaptions();
}

void TFlow_FinalRace::RestoreMoveUp() {
    TRace_FinalManager *finals = Finals();
    if (!CurrentGroup || !finals)
        return;
    if (!Ask(TextId(16410)))
        return;
    // Drivers move from a higher level number to a lower one. With 4 as the highest level, groups
    // of levels 1 to 3 can have received drivers, while level 4 has nothing to give back.
    if (CurrentGroup->GetFinalLevel() < finals->GetHighestLevel()) {
        // The order matters: the lower finals are reopened only if the moved-up drivers have left
        // this group.
        if (!finals->RemoveMovedUp(CurrentGroup) || !finals->ReopenLowerFinals(CurrentGroup))
            ReportFailure(kRestoreFailedText, CurrentGroup->GetFinalName(*Form()));
    }
    UpdateHeatTreeCaptions();
    // Takes the current node once more, so that buttons and settings follow the changed group.
    SelectHeat(nullptr);
}

// ---- Tree menus and closing -------------------------------------------------------------

THeatMenuPlan TFlow_FinalRace::MenuPlanOf(QTreeWidgetItem *node) const {
    THeatMenuFacts facts = HeatMenuFactsOf(node);
    facts.finalWindow = true;
    facts.finalMode = m_finalMode;
    const TQOR_Group *group = NodeObject<TQOR_Group>(node);
    if (group && facts.level == 0 && (m_finalMode == 0 || m_finalMode == 1)) {
        facts.finalSize = group->GetFinalLevel();
        // A final of level 1 has no higher final above it, so the rule is asked from level 2 on.
        facts.canForceMoveUp = facts.finalSize >= 2 && CanForceMoveUp(facts.finalSize);
    }
    return PlanHeatMenu(facts);
}

QMenu *TFlow_FinalRace::TreeMouseDown(QTreeWidgetItem *node, const QPoint *globalPos) {
    TGUI_RaceDlg *form = Form();
    if (!form || !node)
        return nullptr;
    // Made current first, because SelectHeat, and later ForceMoveUp from the menu, read the tree's
    // current item.
    form->tvRaceOverview->setCurrentItem(node);
    SelectHeat(form->tvRaceOverview);
    return PopUpHeatMenu(MenuPlanOf(node), globalPos);
}
