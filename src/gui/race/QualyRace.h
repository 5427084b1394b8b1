#pragma once
// The race window of the qualifying heats: the heat tree holds the
// section's qualifying groups with their heats; clicking a heat takes it
// (its group becomes the section's current qualifying group), a right click
// opens the heat's menu, and the window refuses to close while a heat runs
// or its race time is over but the heat is not finished.
//
// While the window is open the application's final race actions are off
// (the context's SetQualyRaceRunning).
//
// Main thread only.

#include "gui/race/BaseRace.h"
#include "gui/race/RaceWindowRules.h"
#include "race/RaceTrees.h"

#include <QPoint>

class ITextSource;
class QMenu;

class TFlow_QualyRace : public TFlow_BaseRace {
public:
    // The context comes from the application object.
    explicit TFlow_QualyRace(const TDialogEnvironment &env, TRaceDialogContext context);
    // The running flag of the qualifying window is cleared.
    ~TFlow_QualyRace() override;

    // Caption and image of a qualifying heat node: the heat at its place
    // (from 1) in the group; the node of the heat now shown gets image 4.
    static THeatLook NodeCaptionAndImage(const TQOR_Heat &heat, int number, bool shown, const ITextSource &texts);

    // Running flag on, the base's initialisation, caption, the sections of
    // the qualifying.
    void Initialise() override;
    void WireEvents() override;
    void FillHeatTree() override;
    // Every heat node (level 1) by the rules of NodeCaptionAndImage.
    void UpdateHeatTreeCaptions() override;
    // Race mode and rating of the section's qualifying scheme; apply also
    // takes start mode, lock time and race time over.
    void ShowRaceSettings(bool apply) override;
    // The tree's heat node (level 1) is taken; another node empties the
    // correction panels. Then the common part.
    void SelectHeat(QObject *sender) override;

    // The right click on the node: it is selected and taken; a heat node
    // gets its menu. The menu planned (none: no menu), popped up at the
    // global position when one is given.
    QMenu *TreeMouseDown(QTreeWidgetItem *node, const QPoint *globalPos = nullptr) override;
    // The plan of the right click on the node as it stands now.
    THeatMenuPlan MenuPlanOf(QTreeWidgetItem *node) const;

protected:
    // SetQualyRaceRunning.
    const std::function<void(bool)> *RunningSwitch() const override;
    // Closing takes the unknown participants out of the shown group.
    bool RemovesUnknownOnClose() const override { return true; }

private:
    // Takes the heat of the node: group, heat, the group's qualifying heat,
    // the previous node put back, the node marked, caption and race state.
    void TakeHeat(QTreeWidgetItem *node);
    // Re-captions one heat node.
    void CaptionHeatNode(QTreeWidgetItem *node) override;
};
