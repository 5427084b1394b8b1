/*
 * Decides what a right click on a heat tree node offers and then carries that out on the form, in
 * two separate steps. PlanHeatMenu turns plain facts about the node into a plan without touching a
 * widget; ApplyHeatMenuPlan looks each planned action up by name on the form, changes it and
 * returns the menu. The action names link the two steps, so a name used in a plan must also stand
 * in kMenuActions to have an effect. The other functions are independent helpers, and nothing here
 * keeps state between calls.
 */
#include "gui/race/RaceWindowRules.h"

#include "common/TextSource.h"
#include "gui/race/RaceForm.h"
#include "model/Group.h"
#include "model/UserAdds.h"
#include "race/RaceResults.h"
#include "race/RaceTrees.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

#include <algorithm>

namespace {

constexpr TActionChange Shown(bool visible) { return {visible, std::nullopt}; }
constexpr TActionChange Enabled(bool enabled) { return {std::nullopt, enabled}; }
constexpr TActionChange ShownAndEnabled(bool visible, bool enabled) { return {visible, enabled}; }

// Merges into an existing entry, so each action has one entry and a later call overrides only the
// halves it sets. After Shown(false), a call with Enabled(true) leaves the action hidden but
// enabled. FinalPlan relies on this to adjust what the shared heat functions have planned.
void Set(THeatMenuPlan &plan, const char *action, TActionChange change) {
    const QString name = QString::fromLatin1(action);
    for (auto &entry : plan.actions) {
        if (entry.first == name) {
            if (change.visible)
                entry.second.visible = change.visible;
            if (change.enabled)
                entry.second.enabled = change.enabled;
            return;
        }
    }
    plan.actions.emplace_back(name, change);
}

// Caption id and image are set together so that they cannot disagree. The id is no more than a
// request here: the caption itself reaches ApplyHeatMenuPlan as a separate argument.
void SetComment(THeatMenuPlan &plan, bool hasNote) {
    plan.commentTextId = hasNote ? TextId(2686) : TextId(2685);
    plan.commentImage = hasNote ? RaceWindowImage::kCommentPresent : RaceWindowImage::kCommentAbsent;
}

// Exactly one of the two actions is enabled, whichever reverses the heat's present state.
void SetConfirmation(THeatMenuPlan &plan, bool confirmed) {
    Set(plan, "actConfirmHeat", Enabled(!confirmed));
    Set(plan, "actUnconfirmHeat", Enabled(confirmed));
}

THeatMenuPlan QualyPlan(const THeatMenuFacts &facts) {
    THeatMenuPlan plan;
    if (facts.level != 1 || !facts.isHeat)
        return plan;
    // A heat not yet started gets the recovery menu. The two recovery sources start disabled here,
    // since the facts say nothing about whether either one is available.
    if (!facts.started) {
        Set(plan, "miHeatRecovery", Enabled(true));
        Set(plan, "actRecoverHeatByDecoder", Enabled(false));
        Set(plan, "actRecoverHeatByDatabase", Enabled(false));
        Set(plan, "actSetStartedFlag", Shown(true));
        Set(plan, "actLoadDummyPilots", Shown(false));
        plan.menu = THeatMenu::Recovery;
        return plan;
    }
    Set(plan, "miHeatRecovery", Enabled(false));
    Set(plan, "actSetStartedFlag", Shown(false));
    Set(plan, "actCountHeat", Enabled(!facts.counted));
    Set(plan, "actCancelHeat", Enabled(facts.counted));
    SetConfirmation(plan, facts.confirmed);
    SetComment(plan, facts.hasNote);
    Set(plan, "actTransferHeatToMaster", Enabled(false));
    Set(plan, "actLoadDummyPilots", ShownAndEnabled(true, facts.dummyResults));
    // The move-up is a final's; the qualifying window offers no restore.
    Set(plan, "actRestoreHeat", ShownAndEnabled(false, false));
    plan.menu = THeatMenu::HeatTools;
    return plan;
}

// A final's started heat.
void StartedFinalHeat(THeatMenuPlan &plan, const THeatMenuFacts &facts) {
    Set(plan, "actRestoreHeat", ShownAndEnabled(false, false));
    Set(plan, "miHeatRecovery", Enabled(false));
    Set(plan, "actSetStartedFlag", Shown(false));
    SetConfirmation(plan, facts.confirmed);
    Set(plan, "actRebuildReport", Enabled(true));
    Set(plan, "actHeatComment", Enabled(true));
    Set(plan, "actExportHeat", Enabled(true));
    Set(plan, "actTransferHeatToMaster", Enabled(false));
    SetComment(plan, facts.hasNote);
    Set(plan, "actLoadDummyPilots", ShownAndEnabled(true, facts.dummyResults));
    Set(plan, "actCountHeat", Shown(false));
    Set(plan, "actCancelHeat", Shown(false));
    plan.menu = THeatMenu::HeatTools;
}

// A final's heat not yet started.
void WaitingFinalHeat(THeatMenuPlan &plan) {
    Set(plan, "actRestoreHeat", ShownAndEnabled(true, true));
    Set(plan, "miHeatRecovery", Enabled(true));
    Set(plan, "actRecoverHeatByDecoder", Enabled(false));
    Set(plan, "actRecoverHeatByDatabase", Enabled(false));
    Set(plan, "actConfirmHeat", Enabled(false));
    Set(plan, "actUnconfirmHeat", Enabled(false));
    Set(plan, "actSetStartedFlag", Shown(true));
    Set(plan, "actRebuildReport", Enabled(false));
    Set(plan, "actHeatComment", Enabled(false));
    Set(plan, "actExportHeat", Enabled(false));
    Set(plan, "actTransferHeatToMaster", Enabled(false));
    Set(plan, "actLoadDummyPilots", Shown(false));
    Set(plan, "actCountHeat", Shown(false));
    Set(plan, "actCancelHeat", Shown(false));
    plan.menu = THeatMenu::HeatTools;
}

// Final modes 0 and 1 have group nodes above their heats, so heats sit on level 2; in mode 2 they
// sit on level 1. A node that matches no case returns the empty plan, which has no menu and no
// action changes.
THeatMenuPlan FinalPlan(const THeatMenuFacts &facts) {
    THeatMenuPlan plan;
    if (!facts.hasData)
        return plan;
    if (facts.finalMode == 0 || facts.finalMode == 1) {
        if (facts.level == 0) {
            // Size 1 is left out because there is no higher final to move up to. The top-level
            // node changes no actions, only the menu is chosen.
            if (facts.finalSize >= 2 && facts.canForceMoveUp)
                plan.menu = THeatMenu::MoveUp;
            return plan;
        }
        if (facts.level != 2 || !facts.isHeat)
            return plan;
        if (facts.started)
            StartedFinalHeat(plan, facts);
        else
            WaitingFinalHeat(plan);
        return plan;
    }
    if (facts.finalMode != 2 || facts.level != 1 || !facts.isHeat)
        return plan;
    if (facts.started) {
        StartedFinalHeat(plan, facts);
        // A warm-up heat is never counted.
        Set(plan, "actCountHeat", ShownAndEnabled(true, !facts.warmUp && !facts.counted));
        // For a warm-up heat both count and cancel end up visible but disabled. For other heats
        // exactly one is enabled: counted = true gives count off and cancel on.
        Set(plan, "actCancelHeat", ShownAndEnabled(true, !facts.warmUp && facts.counted));
    } else {
        // The shared plan must come first: it shows the restore action and hides count and cancel,
        // and the three calls after it turn that round for final mode 2. In the other order the
        // shared values would win.
        WaitingFinalHeat(plan);
        Set(plan, "actRestoreHeat", ShownAndEnabled(false, false));
        Set(plan, "actCountHeat", ShownAndEnabled(true, false));
        Set(plan, "actCancelHeat", ShownAndEnabled(true, false));
    }
    return plan;
}

using TActionMember = QAction *TGUI_RaceDlg::*;
struct TNamedAction {
    const char *name;
    TActionMember member;
};
// Ties the names used in the plans to the form's members. A planned action that is not listed here
// is skipped by ApplyHeatMenuPlan without any message.
const TNamedAction kMenuActions[] = {
    {"actConfirmHeat", &TGUI_RaceDlg::actConfirmHeat},
    {"actUnconfirmHeat", &TGUI_RaceDlg::actUnconfirmHeat},
    {"actRestoreHeat", &TGUI_RaceDlg::actRestoreHeat},
    {"actSetStartedFlag", &TGUI_RaceDlg::actSetStartedFlag},
    {"actCountHeat", &TGUI_RaceDlg::actCountHeat},
    {"actCancelHeat", &TGUI_RaceDlg::actCancelHeat},
    {"actRebuildReport", &TGUI_RaceDlg::actRebuildReport},
    {"actHeatComment", &TGUI_RaceDlg::actHeatComment},
    {"actExportHeat", &TGUI_RaceDlg::actExportHeat},
    {"actTransferHeatToMaster", &TGUI_RaceDlg::actTransferHeatToMaster},
    {"actLoadDummyPilots", &TGUI_RaceDlg::actLoadDummyPilots},
    {"actRecoverHeatByDecoder", &TGUI_RaceDlg::actRecoverHeatByDecoder},
    {"actRecoverHeatByDatabase", &TGUI_RaceDlg::actRecoverHeatByDatabase},
    {"miHeatRecovery", &TGUI_RaceDlg::miHeatRecovery},
};

// Null for an unknown name, and also when the form's own pointer is null, so the caller has one
// test for both.
QAction *ActionNamed(TGUI_RaceDlg &form, const QString &name) {
    for (const TNamedAction &entry : kMenuActions) {
        if (name == QLatin1String(entry.name))
            return form.*entry.member;
    }
    return nullptr;
}

} // namespace

std::optional<TActionChange> THeatMenuPlan::ChangeOf(const QString &action) const {
    for (const auto &entry : actions) {
        if (entry.first == action)
            return entry.second;
    }
    return std::nullopt;
}

THeatMenuPlan PlanHeatMenu(const THeatMenuFacts &facts) {
    return facts.finalWindow ? FinalPlan(facts) : QualyPlan(facts);
}

QMenu *ApplyHeatMenuPlan(TGUI_RaceDlg &form, const THeatMenuPlan &plan, const QString &commentCaption,
                         const std::function<QIcon(int)> &images) {
    // Only the halves that are set are applied. An action therefore keeps what an earlier right
    // click gave it until a plan names it again.
    for (const auto &[name, change] : plan.actions) {
        QAction *action = ActionNamed(form, name);
        if (!action)
            continue;
        if (change.visible)
            action->setVisible(*change.visible);
        if (change.enabled)
            action->setEnabled(*change.enabled);
    }
    if (form.actHeatComment) {
        // The id only tells whether the caption changes; the text shown is commentCaption, so the
        // caller must have resolved the same id beforehand.
        if (plan.commentTextId)
            form.actHeatComment->setText(commentCaption);
        if (plan.commentImage) {
            form.actHeatComment->setProperty("imageIndex", *plan.commentImage);
            if (images)
                form.actHeatComment->setIcon(images(*plan.commentImage));
        }
    }
    switch (plan.menu) {
    case THeatMenu::Recovery:
        return form.pmRecovery;
    case THeatMenu::HeatTools:
        return form.pmHeatTools;
    case THeatMenu::MoveUp:
        return form.pmMoveUp;
    case THeatMenu::None:
        break;
    }
    return nullptr;
}

std::optional<int> StartModeTextId(int startMode) {
    switch (startMode) {
    case 0:
        return TextId(12400);
    case 1:
        return TextId(12401);
    case 2:
        return TextId(12483);
    case 3:
        return TextId(12484);
    default:
        return std::nullopt;
    }
}

std::optional<int> RatingTextId(int bestLapsMode) {
    switch (bestLapsMode) {
    case 0:
        return TextId(12338);
    case 1:
        return TextId(12340);
    case 2:
        return TextId(12529);
    default:
        return std::nullopt;
    }
}

// For size 4 the next higher final is 2 and the next lower one 8. A started heat in level 2 gives
// false at once; with no level above 4 the answer is true; otherwise every level 8 group must be
// confirmed.
bool CanForceMoveUpRule(uint32_t size, const std::vector<TFinalGroupFacts> &groups) {
    const uint32_t higher = size / 2;
    const bool higherStarted = std::any_of(groups.begin(), groups.end(), [higher](const TFinalGroupFacts &group) {
        return group.level == higher && group.anyStarted;
    });
    if (higherStarted)
        return false;
    const bool lowest = std::none_of(groups.begin(), groups.end(),
                                     [size](const TFinalGroupFacts &group) { return group.level > size; });
    if (lowest)
        return true;
    const uint32_t lower = size * 2;
    // Groups of other levels pass, so with levels 4 and 16 but no 8 the answer for size 4 is true.
    return std::all_of(groups.begin(), groups.end(), [lower](const TFinalGroupFacts &group) {
        return group.level != lower || group.allConfirmed;
    });
}

void StopResultTimersOf(const TQOR_Group *group) {
    if (!group)
        return;
    for (int i = 0; i < group->GetParticipantCount(); ++i) {
        const TQOR_UserAdds *participant = group->GetParticipant(i);
        // Missing participants, missing results and results of another type all end up as a null
        // pointer here and are passed over.
        if (auto *result = participant ? dynamic_cast<TCore_RaceResults *>(participant->GetCurrentResult()) : nullptr)
            result->StopTimers();
    }
}

QString BestNColumnCaption(const QString &word, int count) {
    return QStringLiteral("%1 [%2]").arg(word, QString::number(count));
}

QList<QIcon> HeatTreeImages(const std::function<QIcon(int)> &images) {
    QList<QIcon> icons;
    if (!images)
        return icons;
    // The upper bound is included. Icons are appended without gaps so that the position in the
    // list equals the image index.
    for (int i = 0; i <= NodeImage::kHeatRunning; ++i)
        icons.append(images(i));
    return icons;
}
