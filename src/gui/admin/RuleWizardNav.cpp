/*
 * Decides how the rule wizard moves between its numbered pages and which buttons and controls are
 * on, working from a snapshot of the form's choices. Next and Back turn a page number and a
 * snapshot into a step: target page, check, action, button changes and the pages whose enable
 * rules apply. The enable rules run in a builder that collects effects and feeds forced values
 * back into its own copy of the choices, so the order of rules matters. None of this touches the
 * form; only the drivers at the end do, through IRuleWizardView, and Run fixes the order in which
 * a step is carried out.
 */
#include "gui/admin/RuleWizardNav.h"

#include "common/TextSource.h"

#include <algorithm>
#include <initializer_list>

// ---------------------------------------------------------------------------
// TRuleChoices

int TRuleChoices::Value(const QString &control, int def) const
{
    // The default counts only for a control without a stored number; a stored 0 is returned as 0.
    // Callers that must tell "first item" from "not set" therefore ask Has or pass a default of
    // their own.
    const auto it = m_values.find(control);
    return it == m_values.end() ? def : it->second;
}

QString TRuleChoices::Text(const QString &control) const
{
    const auto it = m_texts.find(control);
    return it == m_texts.end() ? QString() : it->second;
}

bool TRuleChoices::Has(const QString &control) const
{
    // A control counts as present with either a number or a text. MixLevel and LastOwnFinalLetter
    // rely on this to separate a combo at item 0 from one that was not read at all.
    return m_values.count(control) != 0 || m_texts.count(control) != 0;
}

namespace {

// The order is the rule type: the button at index i stands for type i + 1. RuleType and
// SetRuleType both count on it, so a button moved here changes the meaning of each type test
// below.
const char *const kTypeButtons[] = {"rbStandardRule", "rbTopPlusRule", "rbCombinationRule", "rbOpenPromo",
                                    "rbPerformanceRule"};

} // namespace

// The first button that is set wins, and with no button set the type is 1, the standard rule.
// Callers so get a value from 1 to 5 in every case.
int TRuleChoices::RuleType() const
{
    for (int i = 0; i < 5; ++i) {
        if (Value(QLatin1String(kTypeButtons[i])) != 0)
            return i + 1;
    }
    return 1;
}

// Writes all five buttons, not just the chosen one, because RuleType stops at the first one set
// and an older lower button would otherwise win. A type outside 1 to 5 clears them all, which
// RuleType then reads as 1.
void TRuleChoices::SetRuleType(int t)
{
    for (int i = 0; i < 5; ++i)
        Set(QLatin1String(kTypeButtons[i]), i + 1 == t ? 1 : 0);
}

// Tells whether the rule has settings of its own for a phase. Type 1 owns each phase, types 2 to 4
// own those whose "together" button is set, and type 5 owns none, so the page chain needs separate
// handling for type 5.
bool TRuleChoices::PhaseOwn(TRulePhase phase) const
{
    const int t = RuleType();
    if (t == 1)
        return true;
    if (t < 2 || t > 4)
        return false;
    switch (phase) {
    case TRulePhase::Practice:
        return Value(QStringLiteral("rbPracticeTogether")) != 0;
    case TRulePhase::Training:
        return Value(QStringLiteral("rbTrainingTogether")) != 0;
    case TRulePhase::Qualifying:
        return Value(QStringLiteral("rbQualyTogether")) != 0;
    case TRulePhase::Finals:
        return Value(QStringLiteral("rbFinalTogether")) != 0;
    case TRulePhase::RankingList:
        return Value(QStringLiteral("rbRankingListTogether")) != 0;
    }
    return false;
}

// ---------------------------------------------------------------------------
// TRuleButtonState, TRuleEnableEffect

void TRuleButtonState::SetLast(bool last)
{
    // Save and Next are set as opposites: on the last page of a path Save is on and Next off,
    // elsewhere the reverse.
    saveEnabled = last;
    nextEnabled = !last;
}

// A button that the later state leaves unset keeps its present value; one that it sets, to true or
// to false, replaces it. A new button field has to be added here and in the comparison below.
void TRuleButtonState::Merge(const TRuleButtonState &later)
{
    auto take = [](std::optional<bool> &mine, const std::optional<bool> &theirs) {
        if (theirs)
            mine = theirs;
    };
    take(nextEnabled, later.nextEnabled);
    take(backEnabled, later.backEnabled);
    take(saveVisible, later.saveVisible);
    take(saveEnabled, later.saveEnabled);
    take(copyVisible, later.copyVisible);
    take(copyEnabled, later.copyEnabled);
    take(deleteVisible, later.deleteVisible);
    take(deleteEnabled, later.deleteEnabled);
    take(cancelVisible, later.cancelVisible);
    take(closeVisible, later.closeVisible);
}

bool TRuleButtonState::Empty() const
{
    // Rests on the comparison covering each field. A field left out there would make a state that
    // sets only this field look empty, and Run and PageChanged would then not pass it to the view.
    return *this == TRuleButtonState();
}

bool TRuleButtonState::operator==(const TRuleButtonState &o) const
{
    return nextEnabled == o.nextEnabled && backEnabled == o.backEnabled && saveVisible == o.saveVisible &&
           saveEnabled == o.saveEnabled && copyVisible == o.copyVisible && copyEnabled == o.copyEnabled &&
           deleteVisible == o.deleteVisible && deleteEnabled == o.deleteEnabled &&
           cancelVisible == o.cancelVisible && closeVisible == o.closeVisible;
}

bool TRuleEnableEffect::operator==(const TRuleEnableEffect &o) const
{
    return control == o.control && enabled == o.enabled && value == o.value && text == o.text &&
           items == o.items && visible == o.visible && height == o.height && flags == o.flags;
}

// ---------------------------------------------------------------------------
// Shared reading of the choices

namespace {

QString N(const char *name)
{
    return QLatin1String(name);
}

// Joins a control family and a phase, so "rgRanking" with "Qualy" gives "rgRankingQualy". One rule
// function can this way serve the same controls on several pages.
QString N(const char *prefix, const char *suffix)
{
    return QLatin1String(prefix) + QLatin1String(suffix);
}

// In the three yes/no groups item 0 means that the phase takes place. A practice group that is not
// in the snapshot reads as 1 here, that is, as a rule without practice.
bool WithPractice(const TRuleChoices &c) { return c.Value(N("rgYNPractice"), 1) == 0; }
bool WithTraining(const TRuleChoices &c) { return c.Value(N("rgYNTraining")) == 0; }
bool WithQualifying(const TRuleChoices &c) { return c.Value(N("rgYNQualy")) == 0; }
bool PracticePoints(const TRuleChoices &c) { return c.Value(N("rgPracticePoints")) == 1; }
bool TrainingPoints(const TRuleChoices &c) { return c.Value(N("rgTrainingPoints")) == 1; }
bool QualifyingPoints(const TRuleChoices &c) { return c.Value(N("rgQualyPoints")) == 1; }
bool BlockSeeding(const TRuleChoices &c) { return c.Value(N("rgQualyReseeding")) == 2; }
bool SubfinalPoints(const TRuleChoices &c) { return c.Value(N("rgUsePointsForSubFinals")) == 1; }
int FinalMode(const TRuleChoices &c) { return c.Value(N("rgFinalMode")); }

// Championship kinds of page 10.
bool QualifyingChampionship(const TRuleChoices &c)
{
    // Either source is enough: points for attending or points for the result. Both groups have
    // "none" at item 0, so each index above 0 counts.
    return c.Value(N("rgAttendeePointsQualy")) > 0 || c.Value(N("rgChampQualyPoints")) > 0;
}

bool FinalChampionship(const TRuleChoices &c)
{
    return c.Value(N("rgAttendeePointsFinal")) > 0 || c.Value(N("rgChampFinalPoints")) > 0;
}

// The levels after the last own subfinal level get the mix row, unless the
// last own level is the last level there is (65536).
bool MixLevel(const TRuleChoices &c)
{
    // The text is preferred and the item index is used only when there is no text. The levels
    // start at 8 and double with each item, so item 13 is 8 * 2^13 = 65536, the level after which
    // no mix row can follow.
    const QString name = N("cbUntilWhichSubfinal");
    const QString text = c.Text(name).trimmed();
    if (!text.isEmpty())
        return text != QLatin1String("65536");
    if (c.Has(name))
        return c.Value(name) != 13; // the item of 65536
    return false;                   // a new rule's 65536
}

// The last final letter with settings of its own (final-heats mode); the
// letters after it are mix finals. "Z" (and anything that is no letter
// before "Z") means no mix finals.
QChar LastOwnFinalLetter(const TRuleChoices &c)
{
    // Text comes first, then the item index, where 3 gives 'D'. A text of more than one character
    // and an index outside 0 to 25 both end as 'Z', so an unreadable choice switches the mix
    // finals off.
    const QString name = N("cbUntilWhichFinal");
    const QString text = c.Text(name).trimmed();
    if (!text.isEmpty())
        return text.size() == 1 ? text.at(0) : QChar('Z');
    if (c.Has(name)) {
        const int index = c.Value(name);
        if (index >= 0 && index < 26)
            return QChar('A' + index);
    }
    return QChar('Z');
}

bool MixFinals(const TRuleChoices &c)
{
    // The range test also rejects single characters that are not capital letters: "-" lies below
    // 'A' and a lower-case letter above 'Z'. For 'Z' itself no letter is left for mix finals.
    const QChar letter = LastOwnFinalLetter(c);
    return letter >= QChar('A') && letter < QChar('Z');
}

// The types whose phases can be either together or separate. Only they pass through page 18, and
// only for them can the path end before the championship pages.
bool Split(int t) { return t >= 2 && t <= 4; }

// The page from which Next leaves practice, used by Back to return to the same place: 21 without
// practice, 23 with points, else 22. It has to agree with the Next cases of 21, 22 and 23.
int LastPracticePage(const TRuleChoices &c)
{
    if (!WithPractice(c))
        return 21;
    return PracticePoints(c) ? 23 : 22;
}

int LastTrainingPage(const TRuleChoices &c)
{
    if (!WithTraining(c))
        return 1;
    return TrainingPoints(c) ? 19 : 2;
}

// Points are tested before block seeding because Next shows the block page 20 before the points
// page 5. With both chosen, page 5 is the last one.
int LastQualifyingPage(const TRuleChoices &c)
{
    if (!WithQualifying(c))
        return 3;
    if (QualifyingPoints(c))
        return 5;
    return BlockSeeding(c) ? 20 : 4;
}

// The first own phase after `after` (practice, training or qualifying);
// `from` when the move stays.
int ChainAfter(TRulePhase after, int from, const TRuleChoices &c)
{
    // Type 5 must leave first: it owns no phase, so the tests below would all fail and send it to
    // page 10. For type 2 coming from practice with training separate and qualifying together, the
    // result is 3; with all later phases separate it is `from`, and the wizard stays.
    const int t = c.RuleType();
    if (t == 5)
        return from;
    if (after == TRulePhase::Practice && c.PhaseOwn(TRulePhase::Training))
        return 1;
    if (after != TRulePhase::Qualifying && c.PhaseOwn(TRulePhase::Qualifying))
        return 3;
    if (c.PhaseOwn(TRulePhase::Finals))
        return 6;
    if (t == 2 && !c.PhaseOwn(TRulePhase::RankingList))
        return from;
    return 10;
}

// Pages with enable rules that an arrival applies (page 18's layout only
// comes with Next from page 14).
bool HasArrivalRules(int page)
{
    // These are the pages PageRules handles, except 18. A page that gains rules there also needs
    // an entry here, or arriving at it by the general case of Next and Back applies none of them.
    switch (page) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
    case 10: case 11: case 12: case 17: case 19: case 20: case 21:
    case 22: case 23: case 24:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Enable rules

// Collects effects and keeps a copy of the choices up to date with the
// values the effects force, so that later rules see them.
class TEffectBuilder {
public:
    explicit TEffectBuilder(const TRuleChoices &choices) : c(choices) {}

    // The working copy of the choices, not the form's. Rule functions hold references to it, so a
    // value forced in the middle of a function is seen by the tests that follow.
    TRuleChoices c;
    TRuleEffects fx;

    // Only records the effect; an enabled state is not a choice, so the copy stays as it is.
    // Effects are appended and not merged, so one control can occur several times and the order of
    // the list has to be kept.
    void Enable(const QString &control, bool on)
    {
        TRuleEnableEffect e;
        e.control = control;
        e.enabled = on;
        fx.push_back(e);
    }

    void EnableAll(std::initializer_list<QString> controls, bool on)
    {
        for (const QString &control : controls)
            Enable(control, on);
    }

    // Forces a value and sets the enabled state.
    void Force(const QString &control, int value, std::optional<bool> on)
    {
        // With an empty `on` the effect changes the value alone and leaves the enabled state of an
        // earlier effect in force, as FinalsGeneralRules needs.
        TRuleEnableEffect e;
        e.control = control;
        e.value = value;
        e.enabled = on;
        fx.push_back(e);
        // Makes the forced number visible to later rules. On page 8 a stock car ranking forces
        // rgPointsForFinal to 0, so the later test for 3 fails and the points scheme field goes
        // off, even if 3 was chosen before.
        c.Set(control, value);
    }

    void Push(const TRuleEnableEffect &e)
    {
        fx.push_back(e);
        // Goes through Applied because such an effect may carry a text or new items, which change
        // the number and the text of the control together.
        c = TRuleWizardNav::Applied(c, {e});
    }

    // Time and laps fields by an end mode: 0 time, 1 laps, 2 time or laps.
    void FollowEndMode(int endMode, std::initializer_list<QString> timeFields,
                       std::initializer_list<QString> lapsFields)
    {
        // Time fields are on for each mode but 1, so at least one of the two lists is enabled
        // whatever the mode. Callers that need both off must disable the fields themselves.
        const bool time = endMode != 1;
        const bool laps = endMode == 1 || endMode == 2;
        EnableAll(timeFields, time);
        EnableAll(lapsFields, laps);
    }
};

// Pages 21, 1 and 3: the general choices of a heat phase.
void GeneralRules(TEffectBuilder &b, int page)
{
    const TRuleChoices &c = b.c;
    if (page == 21 || page == 1) {
        const char *sfx = page == 21 ? "Practice" : "Training";
        const bool with = page == 21 ? WithPractice(c) : WithTraining(c);
        const QString ranking = N("rgRanking", sfx);
        const QString points = page == 21 ? N("rgPracticePoints") : N("rgTrainingPoints");
        const QString startOrder = page == 21 ? N("rgPracticeStartOrder") : N("rgTrainingStartOrder");
        std::vector<QString> groups = {N("rgEndMode", sfx), N("rgRaceMode", sfx), ranking, startOrder};
        // Reseeding joins the list for training only; practice has no such group among its
        // controls here.
        if (page == 1)
            groups.push_back(N("rgTrainingReseeding"));
        for (const QString &g : groups)
            b.Enable(g, with);
        // Without the phase the points group is only disabled and keeps its value. With ranking by
        // total laps it is forced to 0 as well, so that PracticePoints or TrainingPoints turns
        // false and Next passes over the points page.
        if (!with)
            b.Enable(points, false);
        else if (c.Value(ranking) == 2) // total laps: no points
            b.Force(points, 0, false);
        else
            b.Enable(points, true);
        return;
    }
    // Qualifying.
    const bool with = WithQualifying(c);
    b.EnableAll({N("rgEndModeQualy"), N("rgRaceModeQualy"), N("rgQualyStartOrder"), N("rgQualyReseeding"),
                 N("rgRankingQualy")},
                with);
    // Returns before the ranking and start order are looked at, so nothing is forced when there is
    // no qualifying and the chosen values stay for when it is switched on again.
    if (!with) {
        b.EnableAll({N("rgQualyPoints"), N("rgRankingList")}, false);
        return;
    }
    if (c.Value(N("rgRankingQualy")) == 2)
        b.Force(N("rgQualyPoints"), 0, false);
    else
        b.Enable(N("rgQualyPoints"), true);
    // Only start orders 3 and 5 use a ranking list. For them just the group is enabled here, and
    // whether the rule field is on is left to page 4, which also looks at the list mode. For other
    // start orders both go off.
    const int startOrder = c.Value(N("rgQualyStartOrder"));
    if (startOrder == 3 || startOrder == 5) {
        b.Enable(N("rgRankingList"), true);
    } else {
        b.Enable(N("rgRankingList"), false);
        b.Enable(N("edtRankingListRule"), false);
    }
}

// Pages 22, 2 and 4: times and counts of a heat phase.
void TimesRules(TEffectBuilder &b, int page)
{
    const char *sfx = page == 22 ? "Practice" : page == 2 ? "Training" : "Qualy";
    const TRuleChoices &c = b.c;
    b.FollowEndMode(c.Value(N("rgEndMode", sfx)), {N("tedtRaceTime", sfx)}, {N("sedtNrOfLaps", sfx)});
    // The number of best laps and its two options matter only when the ranking goes by best laps,
    // item 1.
    const bool bestLaps = c.Value(N("rgRanking", sfx)) == 1;
    b.EnableAll({N("sedtNrOfBLaps", sfx), N("rgBLapsNotCoherent", sfx), N("rgBLapsCalculate", sfx)}, bestLaps);
    // Delay and interval exclude each other: mode 2 uses the delay, mode 3 the interval, modes 0
    // and 1 neither. Another index leaves both fields as they are.
    switch (c.Value(N("rgRaceMode", sfx))) {
    case 0:
    case 1:
        b.Enable(N("tedtDelayTime", sfx), false);
        b.Enable(N("tedtIntervallTime", sfx), false);
        break;
    case 2:
        b.Enable(N("tedtDelayTime", sfx), true);
        b.Enable(N("tedtIntervallTime", sfx), false);
        break;
    case 3:
        b.Enable(N("tedtDelayTime", sfx), false);
        b.Enable(N("tedtIntervallTime", sfx), true);
        break;
    default:
        break;
    }
    if (page != 4)
        return;
    // The rule field needs list mode 1 and a start order that uses a ranking list. With mode 1 but
    // another start order no effect is added here, because page 3's rules already switch the field
    // off for that start order.
    const int listMode = c.Value(N("rgRankingList"));
    const int startOrder = c.Value(N("rgQualyStartOrder"));
    const bool listGroupOn = WithQualifying(c) && (startOrder == 3 || startOrder == 5);
    if (listMode == 0)
        b.Enable(N("edtRankingListRule"), false);
    else if (listMode == 1 && listGroupOn)
        b.Enable(N("edtRankingListRule"), true);
    const int seeding = c.Value(N("rgQualyReseeding"));
    if (seeding == 0 || seeding == 1)
        b.Enable(N("sedtNumberOfBlocks"), false);
    else if (seeding == 2)
        b.Enable(N("sedtNumberOfBlocks"), true);
}

// Page 20: the block sizes by the block count.
void BlockRules(TEffectBuilder &b)
{
    // One size fewer than there are blocks can be edited, up to five blocks. With 4 blocks
    // ownBlocks is 2, so the sizes of blocks 1, 2 and 3 are on and those of 4 and N off. From 6
    // blocks on, the N field covers the further ones. A missing count is taken as 2.
    const int n = b.c.Value(N("sedtNumberOfBlocks"), 2);
    int ownBlocks; // blocks 2, 3, 4 that are on
    bool further;  // block N
    switch (n) {
    case 2: ownBlocks = 0; further = false; break;
    case 3: ownBlocks = 1; further = false; break;
    case 4: ownBlocks = 2; further = false; break;
    case 5: ownBlocks = 3; further = false; break;
    default: ownBlocks = 3; further = true; break;
    }
    b.Enable(N("sedtNrOfPilotBlock1"), true);
    b.Enable(N("sedtNrOfPilotBlock2"), ownBlocks >= 1);
    b.Enable(N("sedtNrOfPilotBlock3"), ownBlocks >= 2);
    b.Enable(N("sedtNrOfPilotBlock4"), ownBlocks >= 3);
    b.Enable(N("sedtNrOfPilotBlockN"), further);
}

// Pages 23, 19, 5 and 24: the points of a phase.
void PointsRules(TEffectBuilder &b, int page)
{
    const char *sfx = page == 23 ? "Practice" : page == 19 ? "Training" : page == 5 ? "Qualy" : "SubFinal";
    const QString calc = N("rgCalcParticAuto", sfx);
    const QString scheme = N("edtPointScheme", sfx);
    const QString rank1 = N("sedtPointsForRank1", sfx);
    const QString offset = N("sedtOffsetPoints", sfx);
    // The strings live as long as `deltas` only because the list is initialised directly from the
    // braces. Assigning the list later or returning it would leave it pointing at destroyed
    // strings.
    const std::initializer_list<QString> deltas = {N("sedtDeltaPoints12", sfx), N("sedtDeltaPoints23", sfx),
                                                   N("sedtDeltaPoints34", sfx), N("sedtDeltaPoints45", sfx),
                                                   N("sedtDeltaPoints5f", sfx)};
    // The three ways to give points decide which inputs count. A points scheme replaces the rank 1
    // value, the steps and the offset, so those go off and the scheme field on; the other two
    // modes do the opposite with the scheme and the steps.
    switch (b.c.Value(N("rgPointsIncr", sfx))) {
    case 0: // ascending: rank 1 set by hand
        b.Force(calc, 1, false);
        b.Enable(scheme, false);
        b.Enable(rank1, true);
        b.EnableAll(deltas, true);
        b.Enable(offset, false);
        break;
    case 1: // descending
        b.Enable(calc, true);
        b.Enable(scheme, false);
        b.EnableAll(deltas, true);
        b.Enable(offset, true);
        // When descending, the points of rank 1 can be entered only while the calculation group
        // stands at 1. That group is a trigger for the same page, so a change of it comes back
        // through this line.
        b.Enable(rank1, b.c.Value(calc) == 1);
        break;
    case 2: // from a points scheme
        b.Enable(calc, false);
        b.Enable(scheme, true);
        b.Enable(rank1, false);
        b.EnableAll(deltas, false);
        b.Enable(offset, false);
        break;
    default:
        break;
    }
}

// Page 6: the finals' general choices.
void FinalsGeneralRules(TEffectBuilder &b)
{
    const int mode = FinalMode(b.c);
    // These age-group and arrangement controls are disabled whatever the final mode is; the mode
    // only decides about the ranking mode and the forced values below.
    b.EnableAll({N("rgFinalByAgeGroup"), N("rgFinalStartOrder"), N("rgFinalArrangement"), N("rgFinalRankingList"),
                 N("cbFinalByAgeGroup"), N("sedtRaceDayAgeGroup"), N("tedtRaceTimeAgeGroup"),
                 N("cbSubFinalAgeGroupTraining")},
                false);
    TRuleEnableEffect caption;
    caption.control = N("rgFinalByAgeGroupMode");
    caption.enabled = false;
    caption.flags = TRuleEffectFlag::kFormatAgeGroupCaption;
    b.Push(caption);
    b.Enable(N("rgFinalRankingMode"), mode == 1);
    // Outside mode 0 arrangement and ranking list go back to their first item. The enabled state
    // is left empty on purpose, since both were already disabled above.
    if (mode != 0) {
        b.Force(N("rgFinalArrangement"), 0, std::nullopt);
        b.Force(N("rgFinalRankingList"), 0, std::nullopt);
    }
}

// The mix-level part of page 7 (also run when the last own level changes).
void MixLevelRules(TEffectBuilder &b)
{
    const bool mix = MixLevel(b.c);
    b.EnableAll({N("lbMixSubFinal"), N("cbSubFinalGroupsMix"), N("sedtNrOfDirectDrInMix"), N("sedtNrOfSubFinalMix"),
                 N("sedtNrOfCountedSubFinalMix"), N("cbSubFinalMixTraining"), N("sedtMoveUpIn8andFF")},
                mix);
    // Moving up by the final ranking has no fastest drivers at any level.
    b.Enable(N("sedtBetterAorBIn8andFF"), mix && b.c.Value(N("rgMoveUpType")) != 1);
    // FollowEndMode enables time or laps in each mode, so it may run only when there is a mix
    // level; otherwise the three fields are switched off one by one.
    if (mix)
        b.FollowEndMode(b.c.Value(N("rgEndModeFinal")), {N("sedtRaceDayMix"), N("tedtRaceTimeMix")},
                        {N("sedtNrOfLapsMix")});
    else
        b.EnableAll({N("sedtNrOfLapsMix"), N("sedtRaceDayMix"), N("tedtRaceTimeMix")}, false);
    // Carries no value and no enabled state, just the request to rewrite the level labels. It is
    // sent with or without a mix level, because the labels depend on the last own level in both
    // cases.
    TRuleEnableEffect labels;
    labels.control = N("cbUntilWhichSubfinal");
    labels.flags = TRuleEffectFlag::kRewriteLevelLabels;
    b.Push(labels);
}

// The item index is the place of the letter: "-" is 0, "A" is 1 and "Z" is 26. The short list
// holds only "-" and "A".
QStringList FinalLetters(bool all)
{
    QStringList items{QStringLiteral("-")};
    for (char letter = 'A'; letter <= (all ? 'Z' : 'A'); ++letter)
        items << QString(QChar(letter));
    return items;
}

// Page 7: subfinal levels and main final.
void SubfinalLevelRules(TEffectBuilder &b)
{
    MixLevelRules(b);
    TRuleEnableEffect letter;
    letter.control = N("cbFinalGroups");
    // In mode 2 the full list comes without a text, so Applied keeps the present letter if the
    // list has it. In the other modes the text "A" goes with the short list, which gives index 1,
    // and the combo is locked.
    if (FinalMode(b.c) == 2) {
        letter.items = FinalLetters(true);
        letter.enabled = true;
    } else {
        letter.items = FinalLetters(false);
        letter.text = QStringLiteral("A");
        letter.enabled = false;
    }
    b.Push(letter);
    b.FollowEndMode(b.c.Value(N("rgEndModeFinal")),
                    {N("sedtRaceDayA"), N("tedtRaceTimeA"), N("sedtRaceDay2"), N("tedtRaceTime2"),
                     N("sedtRaceDay4"), N("tedtRaceTime4"), N("sedtRaceDay8andFF"), N("tedtRaceTime8andFF")},
                    {N("sedtNrOfLaps1"), N("sedtNrOfLaps2"), N("sedtNrOfLaps4"), N("sedtNrOfLaps8andFF")});
}

bool StockCar(const TRuleChoices &c) { return c.Value(N("rgFinalRankingMode")) == 1; }

// The final points scheme and mix-finals part of page 8 (also run when the
// last own final letter changes).
void MixFinalRules(TEffectBuilder &b)
{
    // Reads the points choice from the working copy. FinalHeatRules must therefore force its
    // values before calling this function.
    b.Enable(N("edtPointSchemeFinal"), b.c.Value(N("rgPointsForFinal")) == 3);
    TRuleEnableEffect label;
    label.control = N("lblUpToMixFinal");
    const bool stock = StockCar(b.c);
    if (MixFinals(b.c)) {
        // The first letter of the mix finals follows the last own one: "C" gives "D". It cannot
        // run past "Z", since MixFinals is true only for letters before "Z".
        label.text = QString(QChar(LastOwnFinalLetter(b.c).unicode() + 1));
        label.enabled = true;
        b.Push(label);
        b.EnableAll({N("sedtNrOfMixFinal"), N("sedtnrOfCountedMixFinal"), N("cbTrainingMix"),
                     N("cbUseNrOfMixDrivers")},
                    true);
        // Has to come before the scheme field is decided a few lines below: a stock car ranking
        // sets the choice to 0, and the test for 3 then disables the scheme.
        if (stock)
            b.Force(N("rgPointsForMixFinal"), 0, false);
        else
            b.Enable(N("rgPointsForMixFinal"), true);
        b.Enable(N("sedtNrOfMixDrivers"), b.c.Value(N("cbUseNrOfMixDrivers")) == 1);
        b.Enable(N("edtPointSchemeMixFinal"), b.c.Value(N("rgPointsForMixFinal")) == 3);
        b.FollowEndMode(b.c.Value(N("rgEndModeFinal")), {N("sedtRaceDayMixFinal"), N("tedtRaceTimeMixFinal")},
                        {N("sedtNrOfFinalLapsMix")});
    } else {
        label.text = QStringLiteral("Z");
        label.enabled = false;
        b.Push(label);
        // All inputs of the mix finals go off together, including those that otherwise follow the
        // end mode or a check box. Their values stay, apart from the points choice that a stock
        // car ranking forces to 0.
        b.EnableAll({N("sedtNrOfMixFinal"), N("sedtnrOfCountedMixFinal"), N("cbTrainingMix"),
                     N("cbUseNrOfMixDrivers"), N("sedtNrOfMixDrivers"), N("edtPointSchemeMixFinal"),
                     N("sedtNrOfFinalLapsMix"), N("sedtRaceDayMixFinal"), N("tedtRaceTimeMixFinal")},
                    false);
        if (stock)
            b.Force(N("rgPointsForMixFinal"), 0, false);
        else
            b.Enable(N("rgPointsForMixFinal"), false);
    }
}

// Page 8: final heats.
void FinalHeatRules(TEffectBuilder &b)
{
    const int rankingMode = b.c.Value(N("rgFinalRankingMode"));
    // Mode 1 forces three groups and locks them; mode 0 only unlocks them and leaves the values
    // where they are, so switching back does not bring back what was chosen before the stock car
    // ranking.
    if (rankingMode == 1) { // stock car: no points, ranking independent of the groups
        b.Force(N("rgPointsForFinal"), 0, false);
        b.Force(N("rgPointsForMixFinal"), 0, false);
        b.Force(N("rgRankperFinal"), 1, false);
        b.Enable(N("rgCalcNotCountedFinal"), false);
    } else if (rankingMode == 0) {
        b.EnableAll({N("rgPointsForFinal"), N("rgRankperFinal"), N("rgCalcNotCountedFinal")}, true);
    }
    // Runs after the ranking mode because it reads the two points choices that may just have been
    // forced to 0.
    MixFinalRules(b);
    b.FollowEndMode(b.c.Value(N("rgEndModeFinal")), {N("sedtRaceDayFinal"), N("tedtRaceTimeFinal")},
                    {N("sedtNrOfFinalLaps")});
    b.Enable(N("sedtNrOfFinalDrivers"), b.c.Value(N("cbUseNrOfFinalDrivers")) == 1);
}

// Page 17: move-up between levels.
void MoveUpRules(TEffectBuilder &b)
{
    const bool mix = MixLevel(b.c);
    // The fastest drivers can be taken from a stored scheme only when there is a current rule. For
    // a new rule the fields are enabled but keep the numbers they show.
    const bool reload = b.c.HasCurrentRule();
    auto reloadFrom = [&](const QString &control) {
        if (!reload)
            return;
        // The stored number is not known here, so the effect holds only the request and the
        // working copy keeps its old value. A rule that needs the reloaded number must work from a
        // later snapshot.
        TRuleEnableEffect e;
        e.control = control;
        e.flags = TRuleEffectFlag::kReloadFastestFromStoredScheme;
        b.Push(e);
    };
    const QString a = N("sedtBetterAorBInFinal"), l2 = N("sedtBetterAorBIn2"), l4 = N("sedtBetterAorBIn4"),
                  l8 = N("sedtBetterAorBIn8andFF");
    switch (b.c.Value(N("rgMoveUpType"))) {
    case 0: // fixed movers plus fastest drivers
        b.EnableAll({a, l2, l4}, true);
        b.Enable(l8, mix);
        for (const QString &f : {a, l2, l4, l8})
            reloadFrom(f);
        break;
    case 1: // by the final ranking: no fastest drivers
        // Zero and locked at each of the four levels, so that no old count of fastest drivers
        // remains in a rule that moves up by ranking alone.
        for (const QString &f : {a, l2, l4, l8})
            b.Force(f, 0, false);
        break;
    case 2: // alternating from the 1/2 level into the final: none into A
        b.Force(a, 0, false);
        b.EnableAll({l2, l4}, true);
        b.Enable(l8, mix);
        for (const QString &f : {l2, l4, l8})
            reloadFrom(f);
        break;
    default:
        break;
    }
}

void ChampionshipKindRules(TEffectBuilder &b)
{
    // More than one points scheme makes sense only when the final gives points by scheme, item 1.
    // Otherwise the choice is forced to 0, which page 12's rules then read to disable the 2nd and
    // 3rd final's fields.
    if (b.c.Value(N("rgChampFinalPoints")) == 1)
        b.Enable(N("rgChampFinalMorePoints"), true);
    else
        b.Force(N("rgChampFinalMorePoints"), 0, false);
}

void QualifyingChampionshipRules(TEffectBuilder &b)
{
    b.Enable(N("sedtAttendeePointsQualy"), b.c.Value(N("rgAttendeePointsQualy")) > 0);
    b.Enable(N("edtPointsQualy"), b.c.Value(N("rgChampQualyPoints")) == 1);
}

void FinalChampionshipRules(TEffectBuilder &b)
{
    b.Enable(N("sedtAttendeePointsFinal"), b.c.Value(N("rgAttendeePointsFinal")) > 0);
    b.Enable(N("edtPointsFinalMain"), b.c.Value(N("rgChampFinalPoints")) == 1);
    b.EnableAll({N("sedtLessParticFor2nd"), N("edtPointsFinal2nd"), N("sedtLessParticFor3rd"),
                 N("edtPointsFinal3rd")},
                b.c.Value(N("rgChampFinalMorePoints")) == 1);
}

// Page 18: the layout of the rule type.
void CategoryLayoutRules(TEffectBuilder &b)
{
    const int t = b.c.RuleType();
    // Types 1 and 5 have no category page, so no effect is produced and the panels stay as they
    // are.
    if (!Split(t))
        return;
    TRuleEnableEffect top;
    top.control = QLatin1String(RuleCategoryPanels::kTop);
    top.height = t == 3 ? 170 : 72;
    // The stored category settings are asked for only when a rule is being worked on; a new rule
    // has nothing to load.
    if (b.c.HasCurrentRule())
        top.flags = TRuleEffectFlag::kLoadCategorySettings;
    b.Push(top);
    // Sends an effect for hidden panels too. Without it, a change of rule type would leave the
    // panels of the former type on the page.
    auto show = [&](const char *panel, bool visible) {
        TRuleEnableEffect e;
        e.control = QLatin1String(panel);
        e.visible = visible;
        b.Push(e);
    };
    show(RuleCategoryPanels::kTopPlusRules, t == 2);
    show(RuleCategoryPanels::kTopPlusPilots, t == 2);
    show(RuleCategoryPanels::kCombination, t == 3);
    show(RuleCategoryPanels::kOpenPromo, t == 4);
}

void PageRules(TEffectBuilder &b, int page)
{
    switch (page) {
    case 21: case 1: case 3:
        GeneralRules(b, page);
        break;
    case 22: case 2: case 4:
        TimesRules(b, page);
        break;
    case 20:
        BlockRules(b);
        break;
    case 23: case 19: case 5: case 24:
        PointsRules(b, page);
        break;
    case 6:
        FinalsGeneralRules(b);
        break;
    case 7:
        SubfinalLevelRules(b);
        break;
    case 8:
        FinalHeatRules(b);
        break;
    case 17:
        MoveUpRules(b);
        break;
    case 10:
        ChampionshipKindRules(b);
        break;
    case 11:
        QualifyingChampionshipRules(b);
        break;
    case 12:
        FinalChampionshipRules(b);
        break;
    case 18:
        CategoryLayoutRules(b);
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Next and Back

TRuleNavStep TRuleWizardNav::Next(int page, const TRuleChoices &c)
{
    TRuleNavStep s;
    // The target starts as the page itself, so a case that finds no way forward stays put without
    // further code, as page 14 does for type 5.
    s.from = s.target = page;
    const int t = c.RuleType();
    // Names the check that Run has to pass before anything moves, with the text to show on
    // failure: 960 for the name on page 14, 16502 for the other pages.
    auto check = [&](int p) {
        s.checkPage = p;
        s.checkFailTextId = p == 14 ? TextId(960) : TextId(16502);
    };

    switch (page) {
    case 0:
        s.action = TRuleNavAction::StartMode;
        switch (c.Mode()) {
        case RuleWizardMode::kNew:
            s.target = 14;
            s.after.saveVisible = true;
            s.after.saveEnabled = false;
            s.after.closeVisible = false;
            s.after.cancelVisible = true;
            break;
        case RuleWizardMode::kCopy:
            s.target = 13;
            s.after.copyEnabled = false;
            break;
        case RuleWizardMode::kDelete:
            s.target = 13;
            s.after.deleteEnabled = false;
            break;
        default:
            s.target = 13;
            break;
        }
        break;
    case 13:
        // Next goes off before the action runs, also when the step ends without a move because no
        // rule is selected. Editing turns it on again on page 14; the copy and delete pages leave
        // it off, as they end in their own button.
        s.before.nextEnabled = false;
        switch (c.Mode()) {
        case RuleWizardMode::kEdit:
            s.action = TRuleNavAction::EditSelectedRule;
            s.target = 14;
            s.after.saveVisible = true;
            s.after.saveEnabled = false;
            s.after.cancelVisible = true;
            s.after.closeVisible = false;
            s.after.nextEnabled = true;
            break;
        case RuleWizardMode::kCopy:
        case RuleWizardMode::kDelete: {
            if (!c.HasCurrentRule())
                return s; // nothing selected: nothing to fill the page from
            const bool copy = c.Mode() == RuleWizardMode::kCopy;
            s.action = copy ? TRuleNavAction::FillCopyPage : TRuleNavAction::FillDeletePage;
            s.target = copy ? 15 : 16;
            s.after.saveVisible = false;
            s.after.copyVisible = copy;
            s.after.copyEnabled = copy;
            s.after.deleteVisible = !copy;
            s.after.deleteEnabled = !copy;
            break;
        }
        default:
            return s;
        }
        break;
    case 14:
        check(14);
        if (t == 1)
            s.target = 21;
        else if (Split(t))
            s.target = 18;
        break;
    case 18:
        check(18);
        // The first phase the rule owns gets its first page, in the order of the race day. With
        // none owned the target stays 18, where PageButtons offers Save instead of Next.
        if (c.PhaseOwn(TRulePhase::Practice))
            s.target = 21;
        else if (c.PhaseOwn(TRulePhase::Training))
            s.target = 1;
        else if (c.PhaseOwn(TRulePhase::Qualifying))
            s.target = 3;
        else if (c.PhaseOwn(TRulePhase::Finals))
            s.target = 6;
        else if (c.PhaseOwn(TRulePhase::RankingList))
            s.target = 10;
        break;
    case 21:
        s.target = WithPractice(c) ? 22 : ChainAfter(TRulePhase::Practice, page, c);
        break;
    case 22:
        check(22);
        s.target = PracticePoints(c) ? 23 : ChainAfter(TRulePhase::Practice, page, c);
        break;
    case 23:
        check(23);
        s.target = ChainAfter(TRulePhase::Practice, page, c);
        break;
    case 1:
        s.target = WithTraining(c) ? 2 : ChainAfter(TRulePhase::Training, page, c);
        break;
    case 2:
        check(2);
        s.target = TrainingPoints(c) ? 19 : ChainAfter(TRulePhase::Training, page, c);
        break;
    case 19:
        check(19);
        s.target = ChainAfter(TRulePhase::Training, page, c);
        break;
    case 3:
        s.target = WithQualifying(c) ? 4 : ChainAfter(TRulePhase::Qualifying, page, c);
        break;
    case 4:
        check(4);
        // Block sizes come before points, so page 20 repeats the points test afterwards. With
        // block seeding and points the way is 4, 20, 5.
        if (BlockSeeding(c))
            s.target = 20;
        else
            s.target = QualifyingPoints(c) ? 5 : ChainAfter(TRulePhase::Qualifying, page, c);
        break;
    case 20:
        s.target = QualifyingPoints(c) ? 5 : ChainAfter(TRulePhase::Qualifying, page, c);
        break;
    case 5:
        check(5);
        s.target = ChainAfter(TRulePhase::Qualifying, page, c);
        break;
    case 6:
        // Mode 1 is decided by final heats and goes to page 8; the other modes have subfinals and
        // go through the levels on 7 and the move-up on 17.
        s.target = FinalMode(c) == 1 ? 8 : 7;
        break;
    case 7:
        check(7);
        s.target = 17;
        break;
    case 17:
        check(17);
        if (t == 5)
            break;
        // Points for subfinals add page 24. Without them the way leads to the championship, except
        // for type 2 with a separate ranking list, which ends here.
        if (SubfinalPoints(c))
            s.target = 24;
        else if (t != 2 || c.PhaseOwn(TRulePhase::RankingList))
            s.target = 10;
        break;
    case 24:
        check(24);
        s.target = 10;
        break;
    case 8:
        check(8);
        if (t != 5 && (t != 2 || c.PhaseOwn(TRulePhase::RankingList)))
            s.target = 10;
        break;
    case 9:
        s.target = 10;
        break;
    case 10:
        if (QualifyingChampionship(c))
            s.target = 11;
        else if (FinalChampionship(c))
            s.target = 12;
        else
            s.after.nextEnabled = false;
        // Both championship pages are prepared at once whatever the target, since page 12 can be
        // reached from 11 as well as directly. The arrival rules further down leave page 10 out
        // for this reason.
        s.enablePages = {11, 12};
        break;
    case 11:
        check(11);
        if (FinalChampionship(c)) {
            s.target = 12;
            s.after.nextEnabled = false;
        } else {
            s.after.closeVisible = true;
            s.after.cancelVisible = false;
            s.after.nextEnabled = false;
        }
        break;
    case 12:
        check(12);
        s.after.closeVisible = true;
        s.after.cancelVisible = false;
        s.after.nextEnabled = false;
        break;
    default: // 15, 16: Copy or Delete is the action; page 9 and others: nothing
        // Returns before Back is enabled below, so a page without a Next step yields a step that
        // changes nothing.
        return s;
    }

    s.after.backEnabled = true;
    // On the selection page Next has to wait for a rule to be chosen, so it starts disabled for
    // edit, copy and delete alike.
    if (s.target == 13)
        s.after.nextEnabled = false;

    // Enable rules on arrival.
    if (s.Moves() && page != 10) {
        // The special cases come before the general one. A new rule gets the rules of page 21
        // already on reaching 14, and page 18 is named here because HasArrivalRules leaves it out.
        // The two empty branches skip the rules on purpose: going from 21 to 3, for example,
        // applies none.
        if (page == 0 && s.target == 14)
            s.enablePages = {21};
        else if (page == 14 && s.target == 18)
            s.enablePages = {18};
        else if (page == 21 && s.target == 3)
            ; // keeps its enable state
        else if (s.target == 10 && (page == 1 || page == 3 || page == 4 || page == 20 || page == 21))
            ; // keeps its enable state
        else if (HasArrivalRules(s.target))
            s.enablePages = {s.target};
    }
    return s;
}

TRuleNavStep TRuleWizardNav::Back(int page, const TRuleChoices &c)
{
    TRuleNavStep s;
    s.from = s.target = page;
    if (page <= 0 || page >= kPageCount)
        return s;
    const int t = c.RuleType();
    // Save is switched off before the page changes; if the target is a last page, its own button
    // state has to turn it on again.
    s.before.saveEnabled = false;

    // The way back into training: its last page when it is own, else the
    // categories.
    auto intoTraining = [&]() { return c.PhaseOwn(TRulePhase::Training) ? LastTrainingPage(c) : 18; };

    switch (page) {
    case 1:
        // Goes to the page from which Next left practice, which depends on the choices made there.
        // Type 1 owns each phase and so takes this branch; types 2 to 4 without own practice
        // return to the categories.
        if (c.PhaseOwn(TRulePhase::Practice))
            s.target = LastPracticePage(c);
        else if (Split(t))
            s.target = 18;
        break;
    case 2:
        s.target = 1;
        break;
    case 19:
        s.target = 2;
        break;
    case 3:
        if (c.PhaseOwn(TRulePhase::Training))
            s.target = LastTrainingPage(c);
        else if (Split(t))
            s.target = 18;
        break;
    case 4:
        s.target = 3;
        break;
    case 20:
        s.target = 4;
        break;
    case 5:
        s.target = BlockSeeding(c) ? 20 : 4;
        break;
    case 6:
        if (c.PhaseOwn(TRulePhase::Qualifying))
            s.target = LastQualifyingPage(c);
        else if (Split(t))
            s.target = intoTraining();
        break;
    case 7:
    case 8:
    case 9:
        s.target = 6;
        break;
    case 17:
        s.target = 7;
        break;
    case 24:
        s.target = 17;
        break;
    case 10:
        if (c.PhaseOwn(TRulePhase::Finals)) {
            const int mode = FinalMode(c);
            if (mode == 1)
                s.target = 8;
            else if (mode == 0 && SubfinalPoints(c))
                s.target = 24;
            else
                s.target = 17;
        } else if (Split(t)) {
            s.target = c.PhaseOwn(TRulePhase::Qualifying) ? LastQualifyingPage(c) : intoTraining();
        }
        break;
    case 11:
        s.target = 10;
        break;
    case 12:
        // Page 11 is entered only when a qualifying championship exists, so the way back skips it
        // under the same condition.
        s.target = QualifyingChampionship(c) ? 11 : 10;
        break;
    case 13:
        s.target = 0;
        break;
    case 14:
        // Only an edited rule has to be left through an action; Run stays on page 14 if the view
        // refuses it. A new rule came straight from page 0 and returns there.
        if (c.Mode() == RuleWizardMode::kEdit) {
            s.action = TRuleNavAction::LeaveEditor;
            s.target = 13;
            s.after.closeVisible = true;
            s.after.cancelVisible = false;
        } else {
            s.target = 0;
        }
        break;
    case 15:
    case 16:
        s.target = 13;
        // Copy and Delete belong to pages 15 and 16 alone and are hidden on leaving them,
        // whichever of the two was shown.
        s.after.copyVisible = false;
        s.after.deleteVisible = false;
        break;
    case 18:
        s.target = 14;
        break;
    case 21:
        if (t == 1)
            s.target = 14;
        else if (Split(t))
            s.target = 18;
        break;
    case 22:
        s.target = 21;
        break;
    case 23:
        s.target = 22;
        break;
    default:
        break;
    }

    s.after.nextEnabled = true;
    // Page 0 is the start, so Back has nowhere to go. Copy and Delete are hidden because another
    // mode may be chosen next.
    if (s.target == 0) {
        s.after.backEnabled = false;
        s.after.copyVisible = false;
        s.after.deleteVisible = false;
    }

    // Enable rules on arrival.
    if (s.Moves()) {
        // On these ways back within one group of pages the target keeps the enable state it had,
        // so no rules are applied again.
        const bool keeps = (page == 19 && s.target == 2) || (page == 20 && s.target == 4) ||
                           (page == 17 && s.target == 7) || (page == 12 && s.target == 11) ||
                           (page == 24 && s.target == 17);
        if (keeps)
            ;
        else if (page == 10 && s.target == 17)
            s.enablePages = FinalMode(c) == 2 ? std::vector<int>{7} : std::vector<int>{7, 17};
        else if (HasArrivalRules(s.target))
            s.enablePages = {s.target};
    }
    return s;
}

// ---------------------------------------------------------------------------
// Buttons

TRuleButtonState TRuleWizardNav::PageButtons(int page, const TRuleChoices &c)
{
    // Buttons left unset keep their present state on the form. For types 1 and 5 most pages
    // therefore ask for no change, because the "last page" question arises only when phases can be
    // separate.
    TRuleButtonState b;
    const int t = c.RuleType();
    const bool split = Split(t);
    auto sep = [&](TRulePhase p) { return !c.PhaseOwn(p); };
    const bool rankingSep = sep(TRulePhase::RankingList);
    // Each of these flags adds one phase to the flag before it, from the end of the chain forward.
    // qualyOnSep, for example, is true when qualifying, finals and ranking list are all separate,
    // so training is the last phase with own pages.
    const bool finalsOnSep = sep(TRulePhase::Finals) && rankingSep;
    const bool qualyOnSep = sep(TRulePhase::Qualifying) && finalsOnSep;
    const bool trainingOnSep = sep(TRulePhase::Training) && qualyOnSep;

    switch (page) {
    case 0:
        b.saveVisible = false;
        b.backEnabled = false;
        b.cancelVisible = false;
        b.closeVisible = true;
        b.nextEnabled = true;
        break;
    case 1:
        // Only a phase that does not take place can end on its first page. Otherwise page 2
        // follows and the buttons are left alone here.
        if (split && !WithTraining(c))
            b.SetLast(qualyOnSep);
        break;
    case 2:
        if (split && !TrainingPoints(c))
            b.SetLast(qualyOnSep);
        break;
    case 3:
        if (split && !WithQualifying(c))
            b.SetLast(finalsOnSep);
        break;
    case 4:
        if (split && !QualifyingPoints(c))
            b.SetLast(finalsOnSep);
        break;
    case 5:
        if (split)
            b.SetLast(finalsOnSep);
        break;
    case 8:
    case 24:
        if (split)
            b.SetLast(rankingSep);
        break;
    case 10: {
        // Without points of either kind no championship page follows, so the rule can be saved
        // here; with either kind Next leads on.
        const bool any = QualifyingChampionship(c) || FinalChampionship(c);
        b.nextEnabled = any;
        b.saveEnabled = !any;
        break;
    }
    case 11:
        if (FinalChampionship(c)) {
            b.SetLast(false);
        } else {
            b.saveVisible = true;
            b.SetLast(true);
        }
        break;
    case 12:
        b.saveVisible = true;
        b.SetLast(true);
        break;
    case 17:
        // The move-up page is the last one only if no subfinal points page follows and the ranking
        // list is separate too.
        if (split)
            b.SetLast(!SubfinalPoints(c) && rankingSep);
        break;
    case 18: {
        // Reads the "together" buttons directly instead of through PhaseOwn, so the result does
        // not depend on the rule type. With none set there is no phase page to go to, and Save
        // takes the place of Next.
        bool anyTogether = false;
        for (const char *name : {"rbPracticeTogether", "rbTrainingTogether", "rbQualyTogether", "rbFinalTogether",
                                 "rbRankingListTogether"})
            anyTogether = anyTogether || c.Value(N(name)) != 0;
        b.saveVisible = true;
        b.nextEnabled = anyTogether;
        b.saveEnabled = !anyTogether;
        break;
    }
    case 19:
        if (split)
            b.SetLast(qualyOnSep);
        break;
    case 22:
        if (split && !PracticePoints(c))
            b.SetLast(trainingOnSep);
        break;
    case 23:
        if (split)
            b.SetLast(trainingOnSep);
        break;
    default:
        break;
    }
    return b;
}

std::vector<int> TRuleWizardNav::PageChangeEnablePages(int page)
{
    if (page == 6)
        return {6};
    return {};
}

TRuleButtonState TRuleWizardNav::ModifiedButtons(int page, const TRuleChoices &c)
{
    // Follows a change on the page, where the buttons may still show the state of the former
    // choice. That is why pages 1 and 3 switch Save off explicitly when the phase takes place, a
    // case for which PageButtons leaves them unset.
    TRuleButtonState b;
    switch (page) {
    case 1:
        if (Split(c.RuleType())) {
            if (WithTraining(c))
                b.SetLast(false);
            else
                b = PageButtons(1, c);
        }
        break;
    case 3:
        if (Split(c.RuleType())) {
            if (WithQualifying(c))
                b.SetLast(false);
            else
                b = PageButtons(3, c);
        }
        break;
    case 10:
    case 18:
        b = PageButtons(page, c);
        break;
    case 11:
        b.saveEnabled = !FinalChampionship(c);
        break;
    case 12:
        b.saveVisible = true;
        b.saveEnabled = true;
        break;
    default:
        break;
    }
    return b;
}

// ---------------------------------------------------------------------------
// Enable rules, triggers

TRuleEffects TRuleWizardNav::EnableRules(int page, const TRuleChoices &choices)
{
    return EnableRules(std::vector<int>{page}, choices);
}

TRuleEffects TRuleWizardNav::EnableRules(const std::vector<int> &pages, const TRuleChoices &choices)
{
    // One builder serves all pages of the list, so a value forced by an earlier page is seen by
    // the later ones. The order of the list therefore matters.
    TEffectBuilder b(choices);
    for (int page : pages)
        PageRules(b, page);
    return b.fx;
}

int TRuleWizardNav::TriggerPage(const QString &control)
{
    // Maps a control to the page whose rules run again when it changes. That is where its effects
    // are decided: rgRankingList is switched by page 3's rules but leads to 4, because those rules
    // settle the ranking-list rule field.
    static const std::map<QString, int> triggers = {
        {N("rgWhatToDo"), kTriggerLeaveEditor},
        {N("rgYNPractice"), 21},           {N("rgRankingPractice"), 21},
        {N("rgPointsIncrPractice"), 23},   {N("rgCalcParticAutoPractice"), 23},
        {N("rgYNTraining"), 1},            {N("rgRankingTraining"), 1},
        {N("rgPointsIncrTraining"), 19},   {N("rgCalcParticAutoTraining"), 19},
        {N("rgYNQualy"), 3},               {N("rgQualyStartOrder"), 3},
        {N("rgRankingQualy"), 3},          {N("rgRankingList"), 4},
        {N("rgPointsIncrQualy"), 5},       {N("rgCalcParticAutoQualy"), 5},
        {N("rgFinalMode"), 6},             {N("rgFinalByAgeGroup"), 6},
        {N("cbFinalByAgeGroup"), 6},       {N("rgPointsIncrSubFinal"), 24},
        {N("rgCalcParticAutoSubFinal"), 24}, {N("rgPointsForFinal"), 8},
        {N("rgPointsForMixFinal"), 8},     {N("rgFinalRankingMode"), 8},
        {N("cbUseNrOfFinalDrivers"), 8},   {N("cbUseNrOfMixDrivers"), 8},
        {N("rgMoveUpType"), 17},           {N("rgChampFinalPoints"), 10},
        {N("sedtNumberOfBlocks"), 20},
    };
    const auto it = triggers.find(control);
    return it == triggers.end() ? kTriggerNone : it->second;
}

TRuleEffects TRuleWizardNav::ChangeHandlerEffects(const QString &control, const TRuleChoices &choices)
{
    TEffectBuilder b(choices);
    // These controls run only the part of a page's rules that depends on them. For
    // cbUntilWhichSubfinal the mix row is decided again, while the letter combo of the main final
    // is left alone.
    if (control == QLatin1String("cbUntilWhichSubfinal")) {
        MixLevelRules(b);
    } else if (control == QLatin1String("cbUntilWhichFinal")) {
        MixFinalRules(b);
    } else if (control == QLatin1String("sedtTopTo")) {
        TRuleEnableEffect e;
        e.control = N("lPlusFrom");
        // The Plus drivers begin right after the last Top driver: 10 gives "11". The number is
        // widened before adding 1, so the largest int does not overflow.
        e.text = QString::number(static_cast<long long>(choices.Value(control)) + 1);
        b.Push(e);
    }
    return b.fx;
}

TRuleChoices TRuleWizardNav::Applied(const TRuleChoices &choices, const TRuleEffects &effects)
{
    TRuleChoices c = choices;
    // Only value, text and items alter the choices; enabled state, visibility, height and flags
    // are passed over. Effects are applied in list order, so the last one for a control decides.
    for (const TRuleEnableEffect &e : effects) {
        if (e.value)
            c.Set(e.control, *e.value);
        if (e.text)
            c.SetText(e.control, *e.text);
        if (!e.items)
            continue;
        const QStringList &items = *e.items;
        // With a forced index the text is taken from the new items, so that number and text agree.
        // An index outside the list leaves the text as it is.
        if (e.value) {
            if (*e.value >= 0 && *e.value < items.size())
                c.SetText(e.control, items.at(*e.value));
            continue;
        }
        // Without an index the text decides. For the items "-" and "A" with the text "A" the index
        // becomes 1; a former "D" without a new text is not in the list and falls back to item 0,
        // "-". An empty list changes nothing.
        const QString text = e.text ? *e.text : c.Text(e.control);
        const int index = items.indexOf(text);
        if (index >= 0) {
            c.Set(e.control, index);
            c.SetText(e.control, text);
        } else if (!items.isEmpty()) {
            c.Set(e.control, 0);
            c.SetText(e.control, items.first());
        }
    }
    return c;
}

// ---------------------------------------------------------------------------
// Drivers

int TRuleWizardNav::GoNext(int page, IRuleWizardView &view)
{
    // The whole step is decided from one snapshot before the view is touched; what happens after
    // that is up to Run.
    return Run(Next(page, view.Snapshot()), view);
}

int TRuleWizardNav::GoBack(int page, IRuleWizardView &view)
{
    return Run(Back(page, view.Snapshot()), view);
}

int TRuleWizardNav::Run(const TRuleNavStep &s, IRuleWizardView &view)
{
    // These buttons are applied before the check and the action, so they remain changed even when
    // one of the two stops the step.
    if (!s.before.Empty())
        view.ApplyButtons(s.before);
    // The check comes before the action, so a page with failing values triggers nothing. Returning
    // `from` tells the caller that the wizard has not moved.
    if (s.checkPage >= 0 && !view.RunPageCheck(s.checkPage, s.checkFailTextId))
        return s.from;
    if (s.action != TRuleNavAction::None && !view.RunAction(s.action))
        return s.from;
    if (s.Moves())
        view.ShowPage(s.target);
    // Applied after the page is shown, so that these states win over any that showing the page has
    // set.
    if (!s.after.Empty())
        view.ApplyButtons(s.after);
    if (!s.enablePages.empty()) {
        // Takes a new snapshot because the action and the page change may have altered the
        // controls since the step was worked out, for example by loading the selected rule.
        const TRuleEffects effects = EnableRules(s.enablePages, view.Snapshot());
        if (!effects.empty())
            view.ApplyEffects(effects);
    }
    return s.target;
}

void TRuleWizardNav::PageChanged(int page, IRuleWizardView &view)
{
    // Buttons and effects are worked out from the same snapshot, so both describe the form as it
    // was when the page appeared.
    const TRuleChoices c = view.Snapshot();
    const TRuleButtonState buttons = PageButtons(page, c);
    if (!buttons.Empty())
        view.ApplyButtons(buttons);
    const std::vector<int> pages = PageChangeEnablePages(page);
    if (!pages.empty())
        view.ApplyEffects(EnableRules(pages, c));
}

void TRuleWizardNav::EditorChanged(int page, const QString &control, IRuleWizardView &view)
{
    const TRuleChoices c = view.Snapshot();
    const TRuleButtonState buttons = ModifiedButtons(page, c);
    if (!buttons.Empty())
        view.ApplyButtons(buttons);
    // The leave-editor trigger is not a page and has to be tested before the page test. A control
    // without a trigger has changed the buttons at most.
    const int trigger = TriggerPage(control);
    if (trigger == kTriggerLeaveEditor)
        view.RunAction(TRuleNavAction::LeaveEditor);
    else if (trigger >= 0)
        view.ApplyEffects(EnableRules(trigger, c));
}

void TRuleWizardNav::ControlChanged(const QString &control, IRuleWizardView &view)
{
    // Serves the few controls whose change has a narrower effect than a page's full rules; for
    // other controls the list is empty and the view is not called.
    const TRuleEffects effects = ChangeHandlerEffects(control, view.Snapshot());
    if (!effects.empty())
        view.ApplyEffects(effects);
}
