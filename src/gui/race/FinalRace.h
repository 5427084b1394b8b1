#pragma once
// The race window of the finals. In final modes 0 and 1 the heat tree holds
// the final levels, their groups and the groups' heats (heats on level 2);
// in final mode 2 the groups and their heats (heats on level 1). Clicking a
// heat takes it (its group becomes the final manager's current group);
// confirming a heat moves the best drivers up into the next higher final;
// a right click on a level offers to move its finals up by force, on a heat
// the heat's menu. The window refuses to close while a heat runs or its
// race time is over but the heat is not finished.
//
// While the window is open the application's qualifying race actions are
// off (the context's SetFinalRaceRunning).
//
// Main thread only.

#include "gui/race/BaseRace.h"
#include "gui/race/RaceWindowRules.h"
#include "race/RaceTrees.h"

#include <QPoint>

#include <vector>

class ITextSource;
class QMenu;
class TRace_FinalManager;

class TFlow_FinalRace : public TFlow_BaseRace {
public:
    // The context comes from the application object.
    explicit TFlow_FinalRace(const TDialogEnvironment &env, TRaceDialogContext context);
    // The running flag of the final window is cleared.
    ~TFlow_FinalRace() override;

    // Caption and image of a final heat node under the final mode; the node
    // of the heat now shown gets image 4.
    static THeatLook NodeCaptionAndImage(const TQOR_Heat &heat, uint8_t finalMode, bool shown,
                                         const ITextSource &texts);
    // The rule of CanForceMoveUp over the facts of the final groups.
    static bool CanForceMoveUp(uint32_t size, const std::vector<TFinalGroupFacts> &groups)
    {
        return CanForceMoveUpRule(size, groups);
    }
    // Whether the finals of the size (level) of the shown section may be
    // moved up by force now.
    bool CanForceMoveUp(uint32_t size) const;

    // Running flag on, the base's initialisation, caption, the sections of
    // the finals.
    void Initialise() override;
    // Also the final's own actions: confirm, restore and force move-up.
    void WireEvents() override;
    void FillHeatTree() override;
    // Every heat node (level 2 in final modes 0 and 1, level 1 in mode 2)
    // by the rules of NodeCaptionAndImage.
    void UpdateHeatTreeCaptions() override;
    // Rating laps and time.
    void ShowRaceSettings(bool apply) override;
    // The inherited confirmation, then the move-up out of the shown group.
    void ConfirmHeat() override;
    // A heat node is taken, then the common part; any other node changes
    // nothing.
    void SelectHeat(QObject *sender) override;

    // Start mode, rating, lock time and race time of the shown final heat
    // (mode 0 for final modes 0 and 1, 2 for final mode 2).
    void ShowFinalSettings(int mode);
    // ShowFinalSettings, the time displays and the race state of the heat.
    void PrepareHeat(int mode);
    // Confirms every race heat of the finals of the selected level and
    // moves their drivers up; the shown heat and group stay the shown ones,
    // also when a step fails (then nothing is stored and the failure is
    // told).
    void ForceMoveUp();
    // After asking: the moved-up drivers leave the shown group again and the
    // finals that fed it are open again.
    void RestoreMoveUp();

    // The right click on the node: it is selected and taken; a level gets
    // the force move-up menu when allowed, a heat node its menu. The menu
    // planned (none: no menu), popped up at the global position when one is
    // given.
    QMenu *TreeMouseDown(QTreeWidgetItem *node, const QPoint *globalPos = nullptr) override;
    THeatMenuPlan MenuPlanOf(QTreeWidgetItem *node) const;

    uint8_t FinalMode() const { return m_finalMode; }

protected:
    // SetFinalRaceRunning.
    const std::function<void(bool)> *RunningSwitch() const override;

private:
    void TakeHeat(QTreeWidgetItem *node, int mode);
    void CaptionHeatNode(QTreeWidgetItem *node) override;
    // The level of the tree's heat nodes under the final mode; -1 for none.
    int HeatLevel() const;
    void ReadFinalMode();
    TRace_FinalManager *Finals() const;
    // Moves up out of the group and shows the frequency conflicts of the
    // groups that received drivers; false when the move-up failed.
    bool MoveUpFrom(TQOR_Group *group);
    // A system message of the final manager with the text of the id filled
    // with the detail.
    void ReportFailure(int textId, const QString &detail) const;

    uint8_t m_finalMode = 3;
    // The final's own actions are bound once.
    bool m_actionsWired = false;
};
