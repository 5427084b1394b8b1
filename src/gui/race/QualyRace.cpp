/*
 * Runs the race window for qualifying heats on top of the common race window: it supplies the heat
 * tree, the race settings and the heat menu, and leaves the rest to the base class. A click
 * arrives in SelectHeat, which hands a heat node to TakeHeat; that sets the current group and heat
 * and then prepares the race state. A right click goes through the same path before the menu is
 * planned from the node. Code that writes into the widgets or takes a heat pauses EventsEnabled,
 * so the signals it causes are not handled as operator input.
 */
#include "gui/race/QualyRace.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/RaceForm.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/phases/SectionManagers.h"
#include "race/BaseRaceManager.h"
#include "race/PanelManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QDoubleSpinBox>
#include <QTreeWidget>

namespace {

// Gives null when there is no section, no rule or no qualifying scheme, so callers need only one
// test.
const TQOR_H_Scheme *QualySchemeOf(const TQOR_Section *section) {
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    return rule ? rule->GetQualifyingScheme() : nullptr;
}

} // namespace

TFlow_QualyRace::TFlow_QualyRace(const TDialogEnvironment &env, TRaceDialogContext context)
    : TFlow_BaseRace(env, std::move(context), DialogGroups::RaceOperation, DialogIds::QualyRace) {
    WatchClose();
}

// EndWindow is called here because, once this body has ended, virtual calls such as RunningSwitch
// no longer reach this class.
TFlow_QualyRace::~TFlow_QualyRace() { EndWindow(); }

// The pointer leads into the context itself, so it is valid only as long as the context; the
// callback behind it may be unset.
const std::function<void(bool)> *TFlow_QualyRace::RunningSwitch() const { return &Context().SetQualyRaceRunning; }

THeatLook TFlow_QualyRace::NodeCaptionAndImage(const TQOR_Heat &heat, int number, bool shown,
                                               const ITextSource &texts) {
    THeatLook look = QualyHeatLook(heat, number, texts);
    if (shown)
        look.image = RaceWindowImage::kSelectedHeat;
    return look;
}

void TFlow_QualyRace::Initialise() { InitialiseWindow(16453, TGroupType::gtQualy); }

void TFlow_QualyRace::WireEvents() {
    TFlow_BaseRace::WireEvents();
    WireHeatTree();
}

void TFlow_QualyRace::FillHeatTree() {
    if (TGUI_RaceDlg *form = Form())
        FillQualyHeatTree(form->tvRaceOverview, CurrentSection, *form);
}

void TFlow_QualyRace::CaptionHeatNode(QTreeWidgetItem *node) {
    TGUI_RaceDlg *form = Form();
    const TQOR_Heat *heat = NodeObject<TQOR_Heat>(node);
    if (!form || !heat)
        return;
    // The number comes from the position in the tree, so the third child (index 2) is captioned as
    // heat 3; a node without a parent counts as 1.
    const int number = node->parent() ? node->parent()->indexOfChild(node) + 1 : 1;
    const THeatLook look = NodeCaptionAndImage(*heat, number, node == CurrentNode, *form);
    node->setText(0, look.caption);
    SetTreeNodeImage(node, look.image);
}

void TFlow_QualyRace::UpdateHeatTreeCaptions() {
    TGUI_RaceDlg *form = Form();
    if (!form)
        return;
    QTreeWidget *tree = form->tvRaceOverview;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *groupNode = tree->topLevelItem(g);
        for (int h = 0; h < groupNode->childCount(); ++h)
            CaptionHeatNode(groupNode->child(h));
    }
}

void TFlow_QualyRace::ShowRaceSettings(bool apply) {
    TGUI_RaceDlg *form = Form();
    const TQOR_H_Scheme *scheme = QualySchemeOf(CurrentSection);
    if (!form || !scheme || !Context().RaceManager)
        return;
    // Writing into the edits must not count as the operator's change.
    TFlagPause pause(EventsEnabled);
    const int startMode = int(scheme->GetStartMode());
    if (const auto text = StartModeTextId(startMode))
        form->lRaceMode->setText(Text(*text));
    const int bestLapsMode = int(scheme->GetBestLapsMode());
    if (const auto text = RatingTextId(bestLapsMode))
        form->lRatingScheme->setText(Text(*text));
    const int bestN = int(TGridColumn::BestN);
    // The column is visible only in best-laps mode 1, the same mode in which its heading carries
    // the lap count.
    form->cxRaceTable->setColumnHidden(bestN, bestLapsMode != 1);
    if (QAbstractItemModel *grid = form->cxRaceTable->model()) {
        const QString word = Text(TextId(12336));
        grid->setHeaderData(bestN, Qt::Horizontal,
                            bestLapsMode == 1 ? BestNColumnCaption(word, int(scheme->GetBestLapsCount())) : word);
    }
    // The rating scheme is passed on even when apply is false; start mode, lock time and race
    // times are left alone in that case.
    RaceManager().SetRatingScheme(uint8_t(bestLapsMode));
    if (!apply)
        return;
    StartMode = uint8_t(startMode);
    RaceManager().SetStartMode(StartMode);
    // The division by 1000.0 keeps the fraction: a lock time of 2500 shows as 2.5.
    form->sedtOffTime->setValue(RaceConfig().GetLockTime() / 1000.0);
    const int raceSeconds = DurationSeconds(scheme->GetRaceTime());
    // In an interval start the clock runs the interval.
    TakeRaceTimes(raceSeconds, startMode == int(TRaceStart::rsIntervalStart)
                                   ? DurationSeconds(scheme->GetIntervalTime())
                                   : raceSeconds);
}

void TFlow_QualyRace::SelectHeat(QObject *sender) {
    TGUI_RaceDlg *form = Form();
    if (!EventsEnabled || !form || !Context().RaceManager)
        return;
    if (QTreeWidgetItem *node = form->tvRaceOverview->currentItem()) {
        // The log is cleared for a group node as well as for a heat node, before any new heat is
        // taken.
        RaceManager().ClearTransponderLog();
        if (NodeLevel(node) == 1 && NodeObject<TQOR_Heat>(node)) {
            TakeHeat(node);
            ShowButtonsOfHeat();
        } else if (PanelManager()) {
            PanelManager()->Clear();
        }
    }
    TFlow_BaseRace::SelectHeat(sender);
}

void TFlow_QualyRace::TakeHeat(QTreeWidgetItem *node) {
    TGUI_RaceDlg *form = Form();
    TQOR_Heat *heat = NodeObject<TQOR_Heat>(node);
    TQOR_Group *group = NodeObject<TQOR_Group>(node ? node->parent() : nullptr);
    if (!form || !heat || !group)
        return;
    TFlagPause pause(EventsEnabled);
    CurrentGroup = group;
    CurrentHeat = heat;
    if (CurrentSection) {
        if (TRace_GroupManager *groups = CurrentSection->GetGroupManager(TGroupType::gtQualy))
            groups->SetCurrentGroup(group);
    }
    // SelectQualyHeat is given a place counted from 1, so the tree must list the heats in the
    // group's own order.
    group->SelectQualyHeat(node->parent()->indexOfChild(node) + 1);
    ShowTakenNode(node);
    PrepareHeatState();
}

THeatMenuPlan TFlow_QualyRace::MenuPlanOf(QTreeWidgetItem *node) const {
    THeatMenuFacts facts = HeatMenuFactsOf(node);
    facts.finalWindow = false;
    return PlanHeatMenu(facts);
}

QMenu *TFlow_QualyRace::TreeMouseDown(QTreeWidgetItem *node, const QPoint *globalPos) {
    TGUI_RaceDlg *form = Form();
    if (!form || !node)
        return nullptr;
    // The node must be current first, because SelectHeat reads the tree's current item and not
    // this argument.
    form->tvRaceOverview->setCurrentItem(node);
    if (NodeLevel(node) != 1)
        return nullptr;
    // Called directly because the tree signals no change when the node was already current.
    SelectHeat(form->tvRaceOverview);
    return PopUpHeatMenu(MenuPlanOf(node), globalPos);
}
