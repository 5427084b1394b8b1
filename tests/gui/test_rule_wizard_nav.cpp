// The rule wizard's navigation without widgets: Next and Back by the
// choices, the page checks a move runs, the Save/Next/Back/Cancel/Close
// buttons, the enable rules on arrival and after a change, and the value
// effects the rules force. A small fake form plays the dialog: it keeps the
// values, enabled states and buttons, and runs the drivers as the dialog
// does.

#include "gui/admin/RuleWizardNav.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The dialog as far as navigation sees it.
class TFakeWizard : public IRuleWizardView {
public:
    // The map gets one entry for each of the ten names that ApplyButtons can write. A test that
    // reads buttons["next"] therefore sees a start state or a later change, and not a false that
    // operator[] has just inserted. A new button needs an entry here as well as a line in
    // ApplyButtons.
    TFakeWizard()
    {
        // The buttons as the form starts.
        buttons = {{"next", true},        {"back", false},          {"saveVisible", false},
                   {"saveEnabled", false}, {"copyVisible", false},   {"copyEnabled", true},
                   {"deleteVisible", false}, {"deleteEnabled", true}, {"cancelVisible", false},
                   {"closeVisible", true}};
    }

    // Tests change these in two ways. Writing here directly, as the set-up helpers do, runs no
    // handler, so nothing is forced, enabled or disabled. Change and ChangeText write the value
    // and then run the drivers, as a user's edit would.
    TRuleChoices choices;
    // A control has an entry here once an effect has carried an enabled state for it, or once a
    // test has put one in. A missing entry means "untouched", which is different from disabled;
    // some tests count entries to tell the two apart.
    std::map<QString, bool> enabled;
    std::map<QString, bool> visible;
    // The bits are collected with OR over the life of the fake and are never cleared. A comparison
    // with one exact flag therefore also shows that no other flag reached that control earlier in
    // the test.
    std::map<QString, unsigned> flags; // flags seen per control
    std::map<std::string, bool> buttons;
    // Written by ShowPage and again from the return value of GoNext and GoBack, so after Next or
    // Back it holds the page the driver says the wizard is on. It equals the old page when the
    // move did not happen.
    int page = 0;
    // Page numbers whose check shall fail. Tests assign a whole new set, so a page that failed
    // before passes again unless it is listed once more.
    std::set<int> failingChecks;
    // Holds every check asked for, failed ones included, in the order of the calls. It is never
    // reset, so a longer walk adds to what earlier moves left.
    std::vector<int> checksRun;
    // The text ids that came with failed checks. Passing checks leave no trace here.
    std::vector<int> warnings;
    std::vector<TRuleNavAction> actions;
    // One switch for all actions. When it is false, RunAction still records the action but reports
    // failure and changes no choice.
    bool actionsSucceed = true;

    TRuleChoices Snapshot() const override { return choices; }

    // The request is recorded before the result is decided, so checksRun shows a check even if it
    // then blocks the move. The fail text is stored just for a failing page, as the dialog would
    // show it just then.
    bool RunPageCheck(int checkPage, int failTextId) override
    {
        checksRun.push_back(checkPage);
        if (failingChecks.count(checkPage) == 0)
            return true;
        warnings.push_back(failTextId);
        return false;
    }

    bool RunAction(TRuleNavAction action) override
    {
        // Recording comes first, so a test can see an attempted action that then failed. Past the
        // failure exit, StartMode in new mode resets the rule type to 1. A test that wants another
        // type must therefore set it after this action has run, which is the order NewRuleAt14
        // keeps.
        actions.push_back(action);
        if (!actionsSucceed)
            return false;
        if (action == TRuleNavAction::StartMode && choices.Mode() == RuleWizardMode::kNew)
            choices.SetRuleType(1); // a new rule starts as a standard rule
        return true;
    }

    void ShowPage(int p) override
    {
        // The page number is stored first, then the page-change handler runs with the same number
        // and may call back into ApplyButtons and ApplyEffects. Tests also call ShowPage directly
        // to open a page without the move, the check or the step's own enable pages that Next
        // would bring.
        page = p;
        TRuleWizardNav::PageChanged(p, *this);
    }

    void ApplyButtons(const TRuleButtonState &b) override
    {
        // An empty optional means "leave this button alone", so the previous state survives. This
        // is what lets a step change one button and say nothing of the others: a state with just
        // nextEnabled set to false leaves nine entries as they were.
        auto set = [this](const char *name, const std::optional<bool> &v) {
            if (v)
                buttons[name] = *v;
        };
        set("next", b.nextEnabled);
        set("back", b.backEnabled);
        set("saveVisible", b.saveVisible);
        set("saveEnabled", b.saveEnabled);
        set("copyVisible", b.copyVisible);
        set("copyEnabled", b.copyEnabled);
        set("deleteVisible", b.deleteVisible);
        set("deleteEnabled", b.deleteEnabled);
        set("cancelVisible", b.cancelVisible);
        set("closeVisible", b.closeVisible);
    }

    void ApplyEffects(const TRuleEffects &effects) override
    {
        // Forced values go into the choices before the states are recorded, so any later Snapshot
        // already contains them. In the loop a later effect for the same control overwrites an
        // earlier enabled or visible state, while flags add up. An effect without a state, such as
        // one that only forces a value, creates no enabled entry.
        choices = TRuleWizardNav::Applied(choices, effects);
        for (const TRuleEnableEffect &e : effects) {
            if (e.enabled)
                enabled[e.control] = *e.enabled;
            if (e.visible)
                visible[e.control] = *e.visible;
            flags[e.control] |= e.flags;
        }
    }

    // The driver gets the current page and this view, and returns the page to be on afterwards.
    // Neither method looks at buttons["next"] or buttons["back"], so a test can press a button
    // that the form would show disabled.
    void Next() { page = TRuleWizardNav::GoNext(page, *this); }
    void Back() { page = TRuleWizardNav::GoBack(page, *this); }

    // A user change of a control on the current page.
    void Change(const char *control, int value)
    {
        // The value has to be stored before the handlers run, because they read the choices
        // through Snapshot and would otherwise decide by the old value. EditorChanged gets the
        // current page as well, ControlChanged just the control, so the page that is open can
        // matter for the result.
        choices.Set(QLatin1String(control), value);
        TRuleWizardNav::EditorChanged(page, QLatin1String(control), *this);
        TRuleWizardNav::ControlChanged(QLatin1String(control), *this);
    }

    void ChangeText(const char *control, const char *text)
    {
        // The same sequence for combos whose meaning is their text, such as the last own level
        // "1024" or the last own letter "Y". The text is stored first for the same reason as in
        // Change.
        choices.SetText(QLatin1String(control), QLatin1String(text));
        TRuleWizardNav::EditorChanged(page, QLatin1String(control), *this);
        TRuleWizardNav::ControlChanged(QLatin1String(control), *this);
    }

    // Walks Next until the page stays (or a limit); the pages visited.
    std::vector<int> WalkNext(int limit = 40)
    {
        // The result begins with the page the walk starts on, so a page that cannot be left gives
        // a path of one. The last Next, the one that stays, is still a full call: it runs its
        // page's check and applies its buttons and enable rules. The limit ends the walk if a
        // routing error makes pages form a circle.
        std::vector<int> path{page};
        for (int i = 0; i < limit; ++i) {
            const int before = page;
            Next();
            if (page == before)
                break;
            path.push_back(page);
        }
        return path;
    }

    std::vector<int> WalkBack(int limit = 40)
    {
        // Page 0 ends the loop before another Back is tried, since Back does nothing there.
        // Otherwise it works like WalkNext: the start page comes first, a page that stays ends the
        // walk, and the limit guards against a circle.
        std::vector<int> path{page};
        for (int i = 0; i < limit && page != 0; ++i) {
            const int before = page;
            Back();
            if (page == before)
                break;
            path.push_back(page);
        }
        return path;
    }

    bool On(const char *control) const
    {
        // True just for a control that was explicitly enabled. A control without an entry gives
        // false, so EXPECT_FALSE(On(...)) accepts both disabled and untouched.
        const auto it = enabled.find(QLatin1String(control));
        return it != enabled.end() && it->second;
    }
    bool Off(const char *control) const
    {
        // This is not the negation of On: for an untouched control both return false. Tests use
        // Off where they need proof that a rule really disabled the control.
        const auto it = enabled.find(QLatin1String(control));
        return it != enabled.end() && !it->second;
    }
    // The fallback -99 lies outside the values the tests use, so a control that was never set
    // cannot pass for a choice of 0.
    int Value(const char *control) const { return choices.Value(QLatin1String(control), -99); }
};

// The values a new rule starts with, as far as navigation reads them.
void NewRuleValues(TRuleChoices &c)
{
    // In the three rgYN groups 0 means yes and 1 means no. A new rule therefore starts without
    // practice but with training and qualifying, which is why its path skips page 22 and goes 14
    // 21 1 2 3 4. The map is ordered by pointer, which does no harm as each entry sets a different
    // control.
    const std::map<const char *, int> values = {
        {"rgYNPractice", 1},       {"rgYNTraining", 0},        {"rgYNQualy", 0},
        {"rgPracticePoints", 0},   {"rgTrainingPoints", 0},    {"rgQualyPoints", 0},
        {"rgRankingPractice", 0},  {"rgRankingTraining", 0},   {"rgRankingQualy", 0},
        {"rgEndModePractice", 0},  {"rgEndModeTraining", 0},   {"rgEndModeQualy", 0},
        {"rgRaceModePractice", 0}, {"rgRaceModeTraining", 0},  {"rgRaceModeQualy", 0},
        {"rgQualyStartOrder", 0},  {"rgQualyReseeding", 0},    {"rgRankingList", 0},
        {"sedtNumberOfBlocks", 2}, {"rgPointsIncrPractice", 0}, {"rgPointsIncrTraining", 0},
        {"rgPointsIncrQualy", 0},  {"rgPointsIncrSubFinal", 0}, {"rgCalcParticAutoPractice", 1},
        {"rgCalcParticAutoTraining", 1}, {"rgCalcParticAutoQualy", 1}, {"rgCalcParticAutoSubFinal", 1},
        {"rgFinalMode", 0},        {"rgEndModeFinal", 0},      {"rgUsePointsForSubFinals", 0},
        {"rgFinalRankingMode", 0}, {"rgPointsForFinal", 0},    {"rgPointsForMixFinal", 0},
        {"rgMoveUpType", 0},       {"rgAttendeePointsQualy", 0}, {"rgChampQualyPoints", 0},
        {"rgAttendeePointsFinal", 0}, {"rgChampFinalPoints", 0}, {"rgChampFinalMorePoints", 0},
        {"rbPracticeTogether", 1}, {"rbTrainingTogether", 1},  {"rbQualyTogether", 1},
        {"rbFinalTogether", 0},    {"rbRankingListTogether", 0},
    };
    for (const auto &[name, value] : values)
        c.Set(QLatin1String(name), value);
    // These two combos are read by text. "65536" as the last own level and "Z" as the last own
    // letter are the end values, so the default rule has no mix level on page 7 and no mix finals
    // on page 8. Tests that need them choose a lower level or an earlier letter.
    c.SetText(QStringLiteral("cbUntilWhichSubfinal"), QStringLiteral("65536"));
    c.SetText(QStringLiteral("cbUntilWhichFinal"), QStringLiteral("Z"));
    c.SetRuleType(1);
}

void SetAll(TRuleChoices &c, const std::map<std::string, int> &values)
{
    // Writes plain numbers and runs no handler, so combinations that the rules would correct stay
    // as given until a test applies the rules. Combos that are read by text need SetText.
    for (const auto &[name, value] : values)
        c.Set(QString::fromStdString(name), value);
}

// Sets the five together buttons (1 together, 0 separated) in the order
// practice, training, qualifying, finals, ranking list.
void Placement(TRuleChoices &c, int practice, int training, int qualy, int finals, int ranking)
{
    // The order of the arguments is also the order of the five numbers in each `together` list of
    // the tables below. {0, 1, 0, 1, 0} means training and finals together, the rest separated.
    SetAll(c, {{"rbPracticeTogether", practice},
               {"rbTrainingTogether", training},
               {"rbQualyTogether", qualy},
               {"rbFinalTogether", finals},
               {"rbRankingListTogether", ranking}});
}

// Choices of a new rule with some values changed.
TRuleChoices Rule(int type, const std::map<std::string, int> &values = {})
{
    // The order matters: defaults first, then the type, then the changed values, so an entry in
    // `values` wins over both. The mode is not set here; without an rgWhatToDo entry the choices
    // report edit mode.
    TRuleChoices c;
    NewRuleValues(c);
    c.SetRuleType(type);
    SetAll(c, values);
    return c;
}

// Each entry opens one optional page: practice leads to 22 and its points to 23, training points
// to 19, qualifying points to 5, subfinal points to 24, and the two championship choices to 11 and
// 12. Pages 8 and 20 stay out, as they need final heats and block seeding.
const std::map<std::string, int> kStandardFull = {
    {"rgYNPractice", 0},       {"rgPracticePoints", 1},   {"rgTrainingPoints", 1},
    {"rgQualyPoints", 1},      {"rgUsePointsForSubFinals", 1}, {"rgChampQualyPoints", 1},
    {"rgChampFinalPoints", 1},
};

std::string PathText(const std::vector<int> &path)
{
    // Turning a path into text lets a failed expectation print both routes in full. {14, 21, 1}
    // becomes "14 21 1" and an empty path becomes an empty string.
    std::string s;
    for (int p : path)
        s += (s.empty() ? "" : " ") + std::to_string(p);
    return s;
}

// A fake at page 0 in new mode whose rule is set up by `setup` after the
// new-rule start (page 14), then walked on.
TFakeWizard NewRuleAt14(const std::function<void(TRuleChoices &)> &setup)
{
    // The choices must be complete before the first Next, and the set-up must follow it:
    // StartMode, run by that move, sets the rule type back to 1 and would undo a type chosen
    // earlier. As `setup` writes the choices directly, the buttons are still those of the arrival
    // on page 14.
    TFakeWizard w;
    NewRuleValues(w.choices);
    w.choices.Set(QStringLiteral("rgWhatToDo"), RuleWizardMode::kNew);
    w.Next();
    setup(w.choices);
    return w;
}

} // namespace

// ---------------------------------------------------------------------------
// Paths

TEST(RuleWizardNavPath, StandardRuleWithEverythingVisitsEveryPageAndSavesOnTheLast)
{
    // The helper has already moved from 0 to 14, so the walk starts at 14 and the 0 is put in
    // front by hand to make the path complete.
    TFakeWizard w = NewRuleAt14([](TRuleChoices &c) { SetAll(c, kStandardFull); });
    std::vector<int> path{0};
    const std::vector<int> rest = w.WalkNext();
    path.insert(path.end(), rest.begin(), rest.end());
    EXPECT_EQ(PathText(path), "0 14 21 22 23 1 2 19 3 4 5 6 7 17 24 10 11 12");

    // The checks each move ran, in order.
    EXPECT_EQ(PathText(w.checksRun), "14 22 23 2 19 4 5 7 17 24 11 12");
    // Next on page 12 stays: Save is the way out, and Close replaces Cancel.
    EXPECT_EQ(w.page, 12);
    // Next is off because nothing follows page 12. Had page 10 found no championship kind chosen,
    // the same state would already have been reached there.
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_TRUE(w.buttons["back"]);
    EXPECT_TRUE(w.buttons["saveVisible"]);
    EXPECT_TRUE(w.buttons["saveEnabled"]);
    EXPECT_TRUE(w.buttons["closeVisible"]);
    EXPECT_FALSE(w.buttons["cancelVisible"]);

    // Back retraces the way exactly and leaves Save disabled.
    const std::vector<int> back = w.WalkBack();
    // The result must be the forward path in reverse. That holds as long as the choices stay the
    // same during the walk, since Back works out the previous page from the choices and keeps no
    // record of the pages visited.
    EXPECT_EQ(PathText(back), "12 11 10 24 17 7 6 5 4 3 19 2 1 23 22 21 14 0");
    EXPECT_FALSE(w.buttons["saveEnabled"]);
    EXPECT_FALSE(w.buttons["back"]);
    EXPECT_TRUE(w.buttons["next"]);
}

TEST(RuleWizardNavPath, NextPathsByChoices)
{
    // An empty `together` leaves the placement of a new rule: practice, training and qualifying
    // together, finals and ranking list separated. It matters for types 2, 3 and 4; types 1 and 5
    // do not use it.
    struct Case {
        const char *name;
        int type;
        std::map<std::string, int> values;
        std::vector<int> together; // practice, training, qualifying, finals, ranking list; empty = new rule's
        const char *path;          // from page 14
    };
    // Phases that are separated or switched off drop out of the path. With type 4 and {0, 1, 0, 1,
    // 0} the route goes from the categories on 18 to training (1, 2, and 19 for its points), skips
    // qualifying and continues with the finals on 6. The ends differ too: type 2 reaches page 10
    // just when the ranking list is its own, while types 3 and 4 go there even when it is
    // separated.
    const std::vector<Case> cases = {
        {"new rule as it starts", 1, {}, {}, "14 21 1 2 3 4 6 7 17 10"},
        {"practice without points", 1, {{"rgYNPractice", 0}}, {}, "14 21 22 1 2 3 4 6 7 17 10"},
        {"no training, no qualifying", 1, {{"rgYNTraining", 1}, {"rgYNQualy", 1}}, {}, "14 21 1 3 6 7 17 10"},
        {"block seeding with points", 1, {{"rgQualyReseeding", 2}, {"rgQualyPoints", 1}}, {},
         "14 21 1 2 3 4 20 5 6 7 17 10"},
        {"block seeding without points", 1, {{"rgQualyReseeding", 2}}, {}, "14 21 1 2 3 4 20 6 7 17 10"},
        {"final heats", 1, {{"rgFinalMode", 1}}, {}, "14 21 1 2 3 4 6 8 10"},
        {"mix mode with subfinal points", 1, {{"rgFinalMode", 2}, {"rgUsePointsForSubFinals", 1}}, {},
         "14 21 1 2 3 4 6 7 17 24 10"},
        {"only final championship", 1, {{"rgAttendeePointsFinal", 2}}, {}, "14 21 1 2 3 4 6 7 17 10 12"},
        {"qualifying attendance only", 1, {{"rgAttendeePointsQualy", 1}}, {}, "14 21 1 2 3 4 6 7 17 10 11"},
        {"top/plus, all separated", 2, {}, {0, 0, 0, 0, 0}, "14 18"},
        {"top/plus, only practice own, no practice", 2, {}, {1, 0, 0, 0, 0}, "14 18 21"},
        {"top/plus, only practice own, with practice", 2, {{"rgYNPractice", 0}}, {1, 0, 0, 0, 0},
         "14 18 21 22"},
        {"top/plus as a new rule (practice, training, qualifying own)", 2, {}, {}, "14 18 21 1 2 3 4"},
        {"top/plus, finals own, ranking list separated", 2, {}, {0, 0, 0, 1, 0}, "14 18 6 7 17"},
        {"top/plus, finals own, ranking list own", 2, {}, {0, 0, 0, 1, 1}, "14 18 6 7 17 10"},
        {"top/plus, final heats, ranking list separated", 2, {{"rgFinalMode", 1}}, {0, 0, 0, 1, 0},
         "14 18 6 8"},
        {"top/plus, only the ranking list own", 2, {}, {0, 0, 0, 0, 1}, "14 18 10"},
        {"combination, only practice own, no practice", 3, {}, {1, 0, 0, 0, 0}, "14 18 21 10"},
        {"combination, qualifying own", 3, {}, {0, 0, 1, 0, 0}, "14 18 3 4 10"},
        {"open/promo, training and finals own", 4, {{"rgTrainingPoints", 1}}, {0, 1, 0, 1, 0},
         "14 18 1 2 19 6 7 17 10"},
        {"performance rule stays", 5, {}, {}, "14"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Type, values and placement are applied after the start of the new rule, in this order,
        // so each row overrides the defaults. The lambda captures the row by reference, which is
        // fine as the helper calls it before returning.
        TFakeWizard w = NewRuleAt14([&](TRuleChoices &c) {
            c.SetRuleType(k.type);
            SetAll(c, k.values);
            if (!k.together.empty())
                Placement(c, k.together[0], k.together[1], k.together[2], k.together[3], k.together[4]);
        });
        // The walk presses Next whatever the button's state is. The paths therefore pin the
        // routing alone; where Next is enabled is tested separately with the buttons.
        EXPECT_EQ(PathText(w.WalkNext()), k.path);
    }
}

TEST(RuleWizardNavPath, BlockModeGoesThroughTheBlocksPageBothWays)
{
    const TRuleChoices c = Rule(1, {{"rgQualyReseeding", 2}, {"rgQualyPoints", 1}});
    // Next here only describes the move and needs no dialog: the step names the target, the check
    // to run first with its fail text, the buttons before and after, an action and the pages whose
    // rules apply. The drivers used by the fake carry such a step out.
    TRuleNavStep s = TRuleWizardNav::Next(4, c);
    EXPECT_EQ(s.target, 20);
    EXPECT_EQ(s.checkPage, 4);
    EXPECT_EQ(s.checkFailTextId, 16502);
    s = TRuleWizardNav::Next(20, c);
    EXPECT_EQ(s.target, 5);
    EXPECT_EQ(s.checkPage, -1) << "the blocks page has no check";
    EXPECT_EQ(TRuleWizardNav::Back(5, c).target, 20);
    EXPECT_EQ(TRuleWizardNav::Back(20, c).target, 4);
    // Without block seeding Back from the points goes to the times page.
    EXPECT_EQ(TRuleWizardNav::Back(5, Rule(1, {{"rgQualyPoints", 1}})).target, 4);
    // Back from the finals into qualifying in block mode without points.
    EXPECT_EQ(TRuleWizardNav::Back(6, Rule(1, {{"rgQualyReseeding", 2}})).target, 20);
}

TEST(RuleWizardNavPath, TopPlusAllSeparatedEndsOnTheCategoriesWithSave)
{
    // With all five phases separated, the rule has no page of its own after the categories on 18.
    // That makes 18 the last page, so Save must come on there.
    TFakeWizard w = NewRuleAt14([](TRuleChoices &c) {
        c.SetRuleType(2);
        Placement(c, 0, 0, 0, 0, 0);
    });
    EXPECT_TRUE(w.buttons["saveVisible"]);
    EXPECT_FALSE(w.buttons["saveEnabled"]) << "a new rule's Save is disabled on page 14";
    w.Next();
    ASSERT_EQ(w.page, 18);
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_TRUE(w.buttons["saveVisible"]);
    EXPECT_TRUE(w.buttons["saveEnabled"]);
    EXPECT_TRUE(w.buttons["back"]);
    // The Top/Plus layout; nothing to load for a new rule.
    EXPECT_TRUE(w.visible[QStringLiteral("pnlTopPlusRules")]);
    EXPECT_TRUE(w.visible[QStringLiteral("pnlTopPlusPilots")]);
    EXPECT_FALSE(w.visible[QStringLiteral("pnlCombinationSections")]);
    EXPECT_FALSE(w.visible[QStringLiteral("pnlOpenPromoSections")]);
    EXPECT_EQ(w.flags[QStringLiteral("pnlCategoryTop")] & TRuleEffectFlag::kLoadCategorySettings, 0u);

    // Pressing Next anyway (after its check) stays.
    w.Next();
    EXPECT_EQ(w.page, 18);

    // Ticking a together button makes Next the way on.
    w.Change("rbQualyTogether", 1);
    // The qualifying phase now belongs to this rule, so 18 is no longer the last page and the two
    // buttons swap. The next target is 3, as practice and training are still separated and their
    // pages are skipped.
    EXPECT_TRUE(w.buttons["next"]);
    EXPECT_FALSE(w.buttons["saveEnabled"]);
    w.Next();
    EXPECT_EQ(w.page, 3);
}

TEST(RuleWizardNavPath, TopPlusWithOnlyPracticeOwnAndNoPracticeStaysOnPractice)
{
    // Page 21 is shown because practice is the rule's own, but rgYNPractice is 1, so neither 22
    // nor any later phase follows. Next must return 21 again and again without falling through to
    // a page of a separated phase.
    TFakeWizard w = NewRuleAt14([](TRuleChoices &c) {
        c.SetRuleType(2);
        Placement(c, 1, 0, 0, 0, 0);
    });
    w.Next();
    ASSERT_EQ(w.page, 18);
    w.Next();
    ASSERT_EQ(w.page, 21);
    for (int i = 0; i < 3; ++i) {
        w.Next();
        EXPECT_EQ(w.page, 21);
    }
    // The same with the ranking list own leads on to the championship.
    w.Change("rbRankingListTogether", 1);
    // The changed placement is picked up by the next move, as the target is worked out from the
    // current choices each time.
    w.Next();
    EXPECT_EQ(w.page, 10);
}

TEST(RuleWizardNavPath, EditingAStoredTopPlusRuleLoadsItsCategories)
{
    // The counterpart of the new rule above: in edit mode with a current rule there are stored
    // categories, so the first effect for page 18 carries kLoadCategorySettings. Without the flag
    // the page would be laid out but not told to load them.
    TRuleChoices c = Rule(2);
    c.Set(QStringLiteral("rgWhatToDo"), RuleWizardMode::kEdit);
    c.SetHasCurrentRule(true);
    const TRuleNavStep s = TRuleWizardNav::Next(14, c);
    EXPECT_EQ(s.target, 18);
    ASSERT_EQ(s.enablePages, std::vector<int>{18});
    const TRuleEffects fx = TRuleWizardNav::EnableRules(18, c);
    // The assertion has to stop the test here, since front() on an empty list is undefined. The
    // test also relies on the effect for pnlCategoryTop being the first in the list.
    ASSERT_FALSE(fx.empty());
    EXPECT_EQ(fx.front().control, QStringLiteral("pnlCategoryTop"));
    EXPECT_EQ(fx.front().height, 72);
    EXPECT_EQ(fx.front().flags, TRuleEffectFlag::kLoadCategorySettings);

    struct Layout {
        int type;
        int height;
        bool topPlus, combination, openPromo;
    };
    for (const Layout &l : {Layout{2, 72, true, false, false}, Layout{3, 170, false, true, false},
                            Layout{4, 72, false, false, true}}) {
        // Each type gets a fresh fake, so a panel shown for an earlier type cannot leak into the
        // next row. Just one group of sections is visible per type, and type 3 is the one with the
        // greater height, 170 in place of 72.
        SCOPED_TRACE(l.type);
        TFakeWizard w;
        w.choices = Rule(l.type);
        w.ApplyEffects(TRuleWizardNav::EnableRules(18, w.choices));
        EXPECT_EQ(w.visible[QStringLiteral("pnlTopPlusRules")], l.topPlus);
        EXPECT_EQ(w.visible[QStringLiteral("pnlTopPlusPilots")], l.topPlus);
        EXPECT_EQ(w.visible[QStringLiteral("pnlCombinationSections")], l.combination);
        EXPECT_EQ(w.visible[QStringLiteral("pnlOpenPromoSections")], l.openPromo);
        const TRuleEffects top = TRuleWizardNav::EnableRules(18, w.choices);
        EXPECT_EQ(top.front().height, l.height);
    }
    // Types 1 and 5 have no categories page in their path, so there is no layout to apply for
    // them.
    EXPECT_TRUE(TRuleWizardNav::EnableRules(18, Rule(1)).empty());
    EXPECT_TRUE(TRuleWizardNav::EnableRules(18, Rule(5)).empty());
}

// ---------------------------------------------------------------------------
// The list, the modes and page 0

TEST(RuleWizardNavModes, NextFromTheStartPageByMode)
{
    struct Case {
        int mode;
        int target;
        // An empty optional is an expectation of its own: the step must leave that button
        // untouched. In the copy row, for example, just copyEnabled is given, as false, and a step
        // that also set deleteEnabled would fail.
        std::optional<bool> copyEnabled, deleteEnabled, saveVisible, cancelVisible, closeVisible;
        std::vector<int> enablePages;
    };
    const std::vector<Case> cases = {
        {RuleWizardMode::kEdit, 13, {}, {}, {}, {}, {}, {}},
        {RuleWizardMode::kNew, 14, {}, {}, true, true, false, {21}},
        {RuleWizardMode::kCopy, 13, false, {}, {}, {}, {}, {}},
        {RuleWizardMode::kDelete, 13, {}, false, {}, {}, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mode);
        TRuleChoices c = Rule(1, {{"rgWhatToDo", k.mode}});
        // Every mode starts with the StartMode action and no check. New goes straight to the
        // editor on 14 and already applies the practice rules of page 21; the other three modes go
        // to the list on 13 first.
        const TRuleNavStep s = TRuleWizardNav::Next(0, c);
        EXPECT_EQ(s.target, k.target);
        EXPECT_EQ(s.action, TRuleNavAction::StartMode);
        EXPECT_EQ(s.checkPage, -1);
        EXPECT_EQ(s.after.copyEnabled, k.copyEnabled);
        EXPECT_EQ(s.after.deleteEnabled, k.deleteEnabled);
        EXPECT_EQ(s.after.saveVisible, k.saveVisible);
        EXPECT_EQ(s.after.cancelVisible, k.cancelVisible);
        EXPECT_EQ(s.after.closeVisible, k.closeVisible);
        EXPECT_EQ(s.after.backEnabled, true);
        // On the list, Next stays off until a rule has been picked. For a new rule the step leaves
        // Next as it is, because page 14 can be used at once.
        EXPECT_EQ(s.after.nextEnabled, k.target == 13 ? std::optional<bool>(false) : std::nullopt);
        EXPECT_EQ(s.enablePages, k.enablePages);
    }
}

TEST(RuleWizardNavModes, NextFromTheListByMode)
{
    // Edit: the selected rule goes into the editor (the action may fail).
    TRuleChoices c = Rule(1, {{"rgWhatToDo", RuleWizardMode::kEdit}});
    // The step names 14 as its target even though no current rule is set here. Whether the edit
    // can begin is decided by the EditSelectedRule action when the driver runs it. Next is
    // switched off before that, so it stays off if the action fails.
    TRuleNavStep s = TRuleWizardNav::Next(13, c);
    EXPECT_EQ(s.before.nextEnabled, false);
    EXPECT_EQ(s.action, TRuleNavAction::EditSelectedRule);
    EXPECT_EQ(s.target, 14);
    EXPECT_EQ(s.after.saveVisible, true);
    EXPECT_EQ(s.after.saveEnabled, false);
    EXPECT_EQ(s.after.cancelVisible, true);
    EXPECT_EQ(s.after.closeVisible, false);
    EXPECT_EQ(s.after.nextEnabled, true);

    // Copy and delete with a selected rule: their page and button.
    c.SetHasCurrentRule(true);
    // Copy and delete differ from edit here: they look at the current rule while the step is being
    // built, which is why it is set first. Each one shows its own button and hides the other's, so
    // a switch between the modes leaves no wrong button behind.
    c.Set(QStringLiteral("rgWhatToDo"), RuleWizardMode::kCopy);
    s = TRuleWizardNav::Next(13, c);
    EXPECT_EQ(s.target, 15);
    EXPECT_EQ(s.action, TRuleNavAction::FillCopyPage);
    EXPECT_EQ(s.after.copyVisible, true);
    EXPECT_EQ(s.after.copyEnabled, true);
    EXPECT_EQ(s.after.deleteVisible, false);
    EXPECT_EQ(s.after.saveVisible, false);
    c.Set(QStringLiteral("rgWhatToDo"), RuleWizardMode::kDelete);
    s = TRuleWizardNav::Next(13, c);
    EXPECT_EQ(s.target, 16);
    EXPECT_EQ(s.action, TRuleNavAction::FillDeletePage);
    EXPECT_EQ(s.after.deleteVisible, true);
    EXPECT_EQ(s.after.deleteEnabled, true);
    EXPECT_EQ(s.after.copyVisible, false);

    // On the copy and delete pages Next does nothing.
    for (int page : {15, 16}) {
        // On these pages the work is done with the Copy or Delete button. The step has to be
        // completely empty, because even a `before` state would change a button on a press that
        // leads nowhere.
        s = TRuleWizardNav::Next(page, c);
        EXPECT_FALSE(s.Moves());
        EXPECT_TRUE(s.before.Empty());
        EXPECT_TRUE(s.after.Empty());
        EXPECT_EQ(s.action, TRuleNavAction::None);
    }
}

TEST(RuleWizardNavModes, CopyOrDeleteWithoutASelectedRuleStaysOnTheList)
{
    // Without a current rule there is no target and no action, but the early switching off of Next
    // remains. The list page then looks the same as after a failed edit: Next waits for a row to
    // be picked.
    for (int mode : {RuleWizardMode::kCopy, RuleWizardMode::kDelete}) {
        SCOPED_TRACE(mode);
        const TRuleChoices c = Rule(1, {{"rgWhatToDo", mode}});
        const TRuleNavStep s = TRuleWizardNav::Next(13, c);
        EXPECT_FALSE(s.Moves());
        EXPECT_EQ(s.action, TRuleNavAction::None) << "nothing to fill the page from";
        EXPECT_EQ(s.before.nextEnabled, false);
    }
}

TEST(RuleWizardNavModes, AFailedEditLeavesTheListWithNextDisabled)
{
    // No mode is set, so the choices report edit mode and the first Next goes to the list on 13.
    TFakeWizard w;
    NewRuleValues(w.choices);
    w.Next();
    ASSERT_EQ(w.page, 13);
    EXPECT_FALSE(w.buttons["next"]);
    w.buttons["next"] = true; // a row got the focus
    w.actionsSucceed = false; // no rule, or loading failed
    // The `before` part of the step is applied, the action fails, and the `after` part must not
    // follow. That is why Next ends up off while Save stays hidden. After the two switches below
    // are set back, the same move succeeds, so the failure leaves nothing behind that blocks a
    // second try.
    w.Next();
    EXPECT_EQ(w.page, 13);
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_FALSE(w.buttons["saveVisible"]);
    w.actionsSucceed = true;
    w.buttons["next"] = true;
    w.Next();
    EXPECT_EQ(w.page, 14);
    EXPECT_TRUE(w.buttons["saveVisible"]);
    EXPECT_FALSE(w.buttons["saveEnabled"]);
    EXPECT_TRUE(w.buttons["cancelVisible"]);
    EXPECT_FALSE(w.buttons["closeVisible"]);
    // Back in edit mode leaves the editor for the list.
    w.Back();
    EXPECT_EQ(w.page, 13);
    EXPECT_EQ(w.actions.back(), TRuleNavAction::LeaveEditor);
    EXPECT_TRUE(w.buttons["closeVisible"]);
    EXPECT_FALSE(w.buttons["cancelVisible"]);
    EXPECT_TRUE(w.buttons["next"]);
    w.Back();
    EXPECT_EQ(w.page, 0);
    EXPECT_FALSE(w.buttons["back"]);
    EXPECT_FALSE(w.buttons["saveVisible"]);
}

TEST(RuleWizardNavModes, AFailedCheckKeepsThePageAndOnlyTheEarlyButtonChanges)
{
    // Practice is switched on so that the path includes page 22, the first page after the rule
    // name that has a check.
    TFakeWizard w = NewRuleAt14([](TRuleChoices &c) { SetAll(c, {{"rgYNPractice", 0}}); });
    w.failingChecks = {14};
    w.Next();
    EXPECT_EQ(w.page, 14);
    EXPECT_EQ(w.warnings, std::vector<int>{960}) << "an empty rule name has its own warning";
    // This replaces the set, so page 14 passes now. The two moves after it go 14 to 21 and 21 to
    // 22, and only the third one meets the failing check, with the general text id 16502 in place
    // of 960.
    w.failingChecks = {22};
    w.Next();
    w.Next();
    ASSERT_EQ(w.page, 22);
    w.Next();
    EXPECT_EQ(w.page, 22);
    EXPECT_EQ(w.warnings, (std::vector<int>{960, 16502}));
    w.failingChecks.clear();
    w.Next();
    EXPECT_EQ(w.page, 1);

    // On page 13 Next disables itself before the edit is tried.
    TRuleNavStep s = TRuleWizardNav::Next(13, Rule(1));
    EXPECT_EQ(s.before.nextEnabled, false);
    // Back disables Save before it moves.
    s = TRuleWizardNav::Back(22, Rule(1));
    EXPECT_EQ(s.before.saveEnabled, false);
    EXPECT_TRUE(TRuleWizardNav::Back(0, Rule(1)).before.Empty()) << "Back on page 0 does nothing";
}

// ---------------------------------------------------------------------------
// Back

TEST(RuleWizardNavBack, BackTable)
{
    // One row per way of leaving a page backwards, with the page number in front of each name.
    // `together` is given where the placement decides the target.
    struct Case {
        const char *name;
        int type;
        std::map<std::string, int> values;
        std::vector<int> together; // empty = new rule's placement
        int from;
        int to;
    };
    const std::vector<int> none{0, 0, 0, 0, 0};
    // Back looks for the nearest earlier phase that is the rule's own and switched on, and lands
    // on its last page. From 6 with type 4, qualifying separated and training with points, that is
    // 19; with training separated too it is the categories page 18. It is not a mirror of Next in
    // all rows: in mix mode 10 leads to 17 even with subfinal points, though Next passes through
    // 24.
    const std::vector<Case> cases = {
        {"1: standard, practice with points", 1, {{"rgYNPractice", 0}, {"rgPracticePoints", 1}}, {}, 1, 23},
        {"1: standard, practice without points", 1, {{"rgYNPractice", 0}}, {}, 1, 22},
        {"1: standard, no practice", 1, {}, {}, 1, 21},
        {"1: top/plus, practice own", 2, {}, {1, 1, 1, 0, 0}, 1, 21},
        {"1: top/plus, practice separated", 2, {{"rgYNPractice", 0}}, {0, 1, 1, 0, 0}, 1, 18},
        {"2", 1, {}, {}, 2, 1},
        {"19", 1, {}, {}, 19, 2},
        {"3: training with points", 1, {{"rgTrainingPoints", 1}}, {}, 3, 19},
        {"3: training without points", 1, {}, {}, 3, 2},
        {"3: no training", 1, {{"rgYNTraining", 1}}, {}, 3, 1},
        {"3: combination, training separated", 3, {}, {1, 0, 1, 0, 0}, 3, 18},
        {"4", 1, {}, {}, 4, 3},
        {"20", 1, {}, {}, 20, 4},
        {"5: linear", 1, {{"rgQualyPoints", 1}}, {}, 5, 4},
        {"5: block mode", 1, {{"rgQualyPoints", 1}, {"rgQualyReseeding", 2}}, {}, 5, 20},
        {"6: qualifying with points", 1, {{"rgQualyPoints", 1}}, {}, 6, 5},
        {"6: qualifying without points", 1, {}, {}, 6, 4},
        {"6: no qualifying", 1, {{"rgYNQualy", 1}}, {}, 6, 3},
        {"6: open/promo, qualifying separated, training own", 4, {{"rgTrainingPoints", 1}}, {0, 1, 0, 1, 0}, 6,
         19},
        {"6: open/promo, qualifying and training separated", 4, {}, {1, 0, 0, 1, 0}, 6, 18},
        {"7", 1, {}, {}, 7, 6},
        {"8", 1, {}, {}, 8, 6},
        {"9", 1, {}, {}, 9, 6},
        {"17", 1, {}, {}, 17, 7},
        {"24", 1, {}, {}, 24, 17},
        {"10: subfinals without points", 1, {}, {}, 10, 17},
        {"10: subfinals with points", 1, {{"rgUsePointsForSubFinals", 1}}, {}, 10, 24},
        {"10: final heats", 1, {{"rgFinalMode", 1}}, {}, 10, 8},
        {"10: mix mode", 1, {{"rgFinalMode", 2}, {"rgUsePointsForSubFinals", 1}}, {}, 10, 17},
        {"10: top/plus, finals separated, qualifying own", 2, {{"rgQualyPoints", 1}}, {0, 0, 1, 0, 1}, 10, 5},
        {"10: top/plus, only training own", 2, {}, {0, 1, 0, 0, 1}, 10, 2},
        {"10: top/plus, nothing own", 2, {}, none, 10, 18},
        {"11", 1, {}, {}, 11, 10},
        {"12: qualifying championship chosen", 1, {{"rgChampQualyPoints", 1}}, {}, 12, 11},
        {"12: qualifying attendance chosen", 1, {{"rgAttendeePointsQualy", 2}}, {}, 12, 11},
        {"12: only final championship", 1, {{"rgChampFinalPoints", 1}}, {}, 12, 10},
        {"13", 1, {}, {}, 13, 0},
        {"14: new", 1, {{"rgWhatToDo", RuleWizardMode::kNew}}, {}, 14, 0},
        {"14: copy", 1, {{"rgWhatToDo", RuleWizardMode::kCopy}}, {}, 14, 0},
        {"14: edit", 1, {{"rgWhatToDo", RuleWizardMode::kEdit}}, {}, 14, 13},
        {"15", 1, {}, {}, 15, 13},
        {"16", 1, {}, {}, 16, 13},
        {"18", 2, {}, {}, 18, 14},
        {"21: standard", 1, {}, {}, 21, 14},
        {"21: combination", 3, {}, {}, 21, 18},
        {"22", 1, {}, {}, 22, 21},
        {"23", 1, {}, {}, 23, 22},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TRuleChoices c = Rule(k.type, k.values);
        if (!k.together.empty())
            Placement(c, k.together[0], k.together[1], k.together[2], k.together[3], k.together[4]);
        const TRuleNavStep s = TRuleWizardNav::Back(k.from, c);
        EXPECT_EQ(s.target, k.to);
        // Going back means the user is no longer on the last page, so Save goes off before the
        // move and Next comes on after it. This holds for each row, whatever the type. Back also
        // never asks for a check, so an incomplete page can be left backwards.
        EXPECT_EQ(s.before.saveEnabled, false);
        EXPECT_EQ(s.after.nextEnabled, true);
        EXPECT_EQ(s.checkPage, -1) << "Back runs no check";
        // Page 0 is the start, so Back goes off and the buttons of the copy and delete pages are
        // hidden.
        if (k.to == 0) {
            EXPECT_EQ(s.after.backEnabled, false);
            EXPECT_EQ(s.after.copyVisible, false);
            EXPECT_EQ(s.after.deleteVisible, false);
        }
    }
}

TEST(RuleWizardNavBack, BackFromCopyAndDeleteHidesTheirButtons)
{
    for (int page : {15, 16}) {
        // No action is expected, as nothing was loaded into the editor on these pages. The rule
        // has no mode set and so reports edit mode, which shows that LeaveEditor depends on the
        // page being left as well as on the mode.
        const TRuleNavStep s = TRuleWizardNav::Back(page, Rule(1));
        EXPECT_EQ(s.target, 13);
        EXPECT_EQ(s.after.copyVisible, false);
        EXPECT_EQ(s.after.deleteVisible, false);
        EXPECT_EQ(s.action, TRuleNavAction::None);
    }
    // Back from the editor runs LeaveEditor only in edit mode.
    EXPECT_EQ(TRuleWizardNav::Back(14, Rule(1, {{"rgWhatToDo", RuleWizardMode::kNew}})).action,
              TRuleNavAction::None);
}

// ---------------------------------------------------------------------------
// The performance rule

TEST(RuleWizardNavPerformance, MovesIntoAChainAndOutOfFinalsStay)
{
    struct Case {
        bool next;
        int from;
        std::map<std::string, int> values;
        int to; // == from when it stays
    };
    // For type 5 the moves inside a phase work, such as 2 back to 1 or 4 on to 20 with block
    // seeding. Moves from one phase to another mostly stay: Next from 23 does not reach 1, and
    // Back from 3 does not reach training. The championship can be entered from 24, but 17 stays
    // even with subfinal points.
    const std::vector<Case> cases = {
        {true, 14, {}, 14},
        {true, 21, {{"rgYNPractice", 1}}, 21},
        {true, 21, {{"rgYNPractice", 0}}, 22},
        {true, 22, {{"rgPracticePoints", 0}}, 22},
        {true, 22, {{"rgPracticePoints", 1}}, 23},
        {true, 23, {}, 23},
        {true, 1, {{"rgYNTraining", 1}}, 1},
        {true, 1, {}, 2},
        {true, 2, {}, 2},
        {true, 19, {}, 19},
        {true, 3, {}, 4},
        {true, 4, {}, 4},
        {true, 4, {{"rgQualyReseeding", 2}}, 20},
        {true, 20, {}, 20},
        {true, 20, {{"rgQualyPoints", 1}}, 5},
        {true, 5, {}, 5},
        {true, 6, {}, 7},
        {true, 7, {}, 17},
        {true, 17, {}, 17},
        {true, 17, {{"rgUsePointsForSubFinals", 1}}, 17},
        {true, 8, {}, 8},
        {true, 24, {}, 10},
        {true, 10, {{"rgChampQualyPoints", 1}}, 11},
        {true, 18, {}, 18},
        {false, 1, {}, 1},
        {false, 3, {}, 3},
        {false, 6, {}, 6},
        {false, 10, {}, 10},
        {false, 21, {}, 21},
        {false, 2, {}, 1},
        {false, 22, {}, 21},
        {false, 5, {}, 4},
        {false, 14, {}, 13},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.next ? "next " : "back ") + std::to_string(k.from));
        TRuleChoices c = Rule(5, k.values);
        // All phases are set together, the setting that would open every phase for a split type.
        // If the placement were read for type 5, the rows that stay would move on and fail.
        Placement(c, 1, 1, 1, 1, 1); // placement plays no part for T = 5
        const TRuleNavStep s = k.next ? TRuleWizardNav::Next(k.from, c) : TRuleWizardNav::Back(k.from, c);
        EXPECT_EQ(s.target, k.to);
    }
}

// ---------------------------------------------------------------------------
// Enable rules on arrival

TEST(RuleWizardNavArrival, WhichPagesRulesAMoveApplies)
{
    // `pages` lists the pages whose enable rules the step asks the driver to apply. An empty list
    // is a real expectation: the move keeps the states as they are, even though the page changes.
    struct Case {
        const char *name;
        bool next;
        int from;
        int type;
        std::map<std::string, int> values;
        std::vector<int> together;
        int to;
        std::vector<int> pages;
    };
    // The list need not match the target. Next on 10 asks for 11 and 12 even when it stays, since
    // the choices on 10 decide what those two pages enable. Back from 10 to 17 asks for 7 and 17
    // in final mode 0 but for 7 alone in mode 2.
    const std::vector<Case> cases = {
        {"next 0 -> 14 applies practice's", true, 0, 1, {{"rgWhatToDo", 1}}, {}, 14, {21}},
        {"next 14 -> 21", true, 14, 1, {}, {}, 21, {21}},
        {"next 14 -> 18 layout", true, 14, 3, {}, {}, 18, {18}},
        {"next 21 -> 22", true, 21, 1, {{"rgYNPractice", 0}}, {}, 22, {22}},
        {"next 21 -> 1", true, 21, 1, {}, {}, 1, {1}},
        {"next 21 -> 3 keeps", true, 21, 2, {}, {1, 0, 1, 0, 0}, 3, {}},
        {"next 21 -> 10 keeps", true, 21, 3, {}, {1, 0, 0, 0, 0}, 10, {}},
        {"next 1 -> 10 keeps", true, 1, 3, {{"rgYNTraining", 1}}, {0, 1, 0, 0, 0}, 10, {}},
        {"next 3 -> 10 keeps", true, 3, 3, {{"rgYNQualy", 1}}, {0, 0, 1, 0, 0}, 10, {}},
        {"next 4 -> 10 keeps", true, 4, 3, {}, {0, 0, 1, 0, 0}, 10, {}},
        {"next 20 -> 10 keeps", true, 20, 3, {}, {0, 0, 1, 0, 0}, 10, {}},
        {"next 2 -> 10 applies", true, 2, 3, {}, {0, 1, 0, 0, 0}, 10, {10}},
        {"next 5 -> 6", true, 5, 1, {}, {}, 6, {6}},
        {"next 17 -> 10", true, 17, 1, {}, {}, 10, {10}},
        {"next 10 -> 11 applies 11 and 12", true, 10, 1, {{"rgChampQualyPoints", 1}}, {}, 11, {11, 12}},
        {"next 10 stays, still 11 and 12", true, 10, 1, {}, {}, 10, {11, 12}},
        {"next 11 -> 12", true, 11, 1, {{"rgChampFinalPoints", 1}}, {}, 12, {12}},
        {"next 13 -> 14 none", true, 13, 1, {}, {}, 14, {}},
        {"back 19 -> 2 keeps", false, 19, 1, {}, {}, 2, {}},
        {"back 20 -> 4 keeps", false, 20, 1, {}, {}, 4, {}},
        {"back 17 -> 7 keeps", false, 17, 1, {}, {}, 7, {}},
        {"back 12 -> 11 keeps", false, 12, 1, {{"rgChampQualyPoints", 1}}, {}, 11, {}},
        {"back 24 -> 17 keeps", false, 24, 1, {}, {}, 17, {}},
        {"back 10 -> 17 mode 0", false, 10, 1, {}, {}, 17, {7, 17}},
        {"back 10 -> 17 mode 2", false, 10, 1, {{"rgFinalMode", 2}}, {}, 17, {7}},
        {"back 10 -> 24", false, 10, 1, {{"rgUsePointsForSubFinals", 1}}, {}, 24, {24}},
        {"back 10 -> 8", false, 10, 1, {{"rgFinalMode", 1}}, {}, 8, {8}},
        {"back 12 -> 10", false, 12, 1, {}, {}, 10, {10}},
        {"back 2 -> 1", false, 2, 1, {}, {}, 1, {1}},
        {"back 7 -> 6", false, 7, 1, {}, {}, 6, {6}},
        {"back 1 -> 18 none", false, 1, 2, {}, {0, 1, 1, 0, 0}, 18, {}},
        {"back 18 -> 14 none", false, 18, 2, {}, {}, 14, {}},
        {"back 21 -> 14 none", false, 21, 1, {}, {}, 14, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TRuleChoices c = Rule(k.type, k.values);
        if (!k.together.empty())
            Placement(c, k.together[0], k.together[1], k.together[2], k.together[3], k.together[4]);
        // The step is inspected without running it, so the table pins what the move requests and
        // not what the page-change handler adds on its own.
        const TRuleNavStep s = k.next ? TRuleWizardNav::Next(k.from, c) : TRuleWizardNav::Back(k.from, c);
        EXPECT_EQ(s.target, k.to);
        EXPECT_EQ(s.enablePages, k.pages);
    }
    // The page-change handler applies the finals' rules on every arrival.
    EXPECT_EQ(TRuleWizardNav::PageChangeEnablePages(6), std::vector<int>{6});
    // Page 7 gets nothing from the page-change handler, so its rules have to come from the step
    // that leads there. A test that opens page 7 with ShowPage alone starts without them.
    EXPECT_TRUE(TRuleWizardNav::PageChangeEnablePages(7).empty());
}

TEST(RuleWizardNavArrival, NextOnTheChampionshipKindsWithNothingChosen)
{
    TFakeWizard w;
    w.choices = Rule(1, {{"rgWhatToDo", RuleWizardMode::kEdit}});
    // Opening 17 directly saves the walk through the earlier pages. With neither subfinal points
    // nor a championship kind chosen, the next page is 10 and it is the last one.
    w.ShowPage(17);
    w.Next();
    ASSERT_EQ(w.page, 10);
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_TRUE(w.buttons["saveEnabled"]);
    // The form would not allow this press, as Next is disabled. Forcing it shows that the move
    // stays on 10, keeps Save on, and still applies the rules of pages 11 and 12.
    w.buttons["next"] = true; // even if Next were pressed
    w.Next();
    EXPECT_EQ(w.page, 10);
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_TRUE(w.buttons["saveEnabled"]);
    // Pages 11 and 12 were set up for the nothing chosen.
    EXPECT_TRUE(w.Off("sedtAttendeePointsQualy"));
    EXPECT_TRUE(w.Off("edtPointsQualy"));
    EXPECT_TRUE(w.Off("sedtAttendeePointsFinal"));
    EXPECT_TRUE(w.Off("edtPointsFinalMain"));
    EXPECT_TRUE(w.Off("edtPointsFinal2nd"));

    // Choosing a kind turns Next on and Save off at once.
    w.Change("rgChampFinalPoints", 1);
    EXPECT_TRUE(w.buttons["next"]);
    EXPECT_FALSE(w.buttons["saveEnabled"]);
    EXPECT_TRUE(w.On("rgChampFinalMorePoints"));
    w.Change("rgChampFinalMorePoints", 1);
    // The move skips 11, because no qualifying kind is chosen, and goes to 12. There the scheme
    // for the main final and the rows for the 2nd and 3rd are on, while the attendance field stays
    // off, as rgAttendeePointsFinal is still 0.
    w.Next();
    EXPECT_EQ(w.page, 12);
    EXPECT_TRUE(w.On("edtPointsFinalMain"));
    EXPECT_TRUE(w.On("sedtLessParticFor2nd"));
    EXPECT_TRUE(w.On("edtPointsFinal3rd"));
    EXPECT_TRUE(w.Off("sedtAttendeePointsFinal"));
    EXPECT_TRUE(w.buttons["saveEnabled"]);
    EXPECT_FALSE(w.buttons["next"]);

    // Back to 10 and taking the final championship away again forces its
    // participant-dependent choice to no.
    w.Back();
    ASSERT_EQ(w.page, 10);
    // The dependent choice was 1. Switching the championship off must reset it to 0 as well as
    // lock it, or a hidden yes would remain in the rule. With no kind left, page 10 is the last
    // page again.
    w.Change("rgChampFinalPoints", 0);
    EXPECT_EQ(w.Value("rgChampFinalMorePoints"), 0);
    EXPECT_TRUE(w.Off("rgChampFinalMorePoints"));
    EXPECT_FALSE(w.buttons["next"]);
    EXPECT_TRUE(w.buttons["saveEnabled"]);
}

// ---------------------------------------------------------------------------
// Buttons

TEST(RuleWizardNavButtons, LastPagesOfSplitRules)
{
    // "last" = Save enabled and Next disabled.
    struct Case {
        const char *name;
        int page;
        int type;
        std::map<std::string, int> values;
        std::vector<int> together;
        // Three outcomes: true means this is the last page, false means another phase follows, and
        // nullopt means the page says nothing because a page of its own phase comes next or the
        // type is not split.
        std::optional<bool> last; // nullopt: no change
    };
    const std::vector<int> allSep{0, 0, 0, 0, 0};
    // The rows follow one idea: a page that ends its phase is the last one if no later phase is
    // together. Page 2 without training points ends training, so with the rest separated it gets
    // Save; with points page 19 follows and 2 leaves the buttons alone. Page 17 is different and
    // answers false when subfinal points lead on to 24.
    const std::vector<Case> cases = {
        {"1 no training, rest separated", 1, 2, {{"rgYNTraining", 1}}, {0, 1, 0, 0, 0}, true},
        {"1 no training, qualifying own", 1, 2, {{"rgYNTraining", 1}}, {0, 1, 1, 0, 0}, false},
        {"1 with training", 1, 2, {}, {0, 1, 0, 0, 0}, std::nullopt},
        {"1 standard", 1, 1, {{"rgYNTraining", 1}}, {}, std::nullopt},
        {"2 no points, rest separated", 2, 3, {}, {0, 1, 0, 0, 0}, true},
        {"2 no points, finals own", 2, 3, {}, {0, 1, 0, 1, 0}, false},
        {"2 with points", 2, 3, {{"rgTrainingPoints", 1}}, {0, 1, 0, 0, 0}, std::nullopt},
        {"19 rest separated", 19, 4, {}, {0, 1, 0, 0, 0}, true},
        {"19 ranking list own", 19, 4, {}, {0, 1, 0, 0, 1}, false},
        {"3 no qualifying, rest separated", 3, 2, {{"rgYNQualy", 1}}, {0, 0, 1, 0, 0}, true},
        {"3 no qualifying, finals own", 3, 2, {{"rgYNQualy", 1}}, {0, 0, 1, 1, 0}, false},
        {"4 no points", 4, 2, {}, {0, 0, 1, 0, 0}, true},
        {"4 with points", 4, 2, {{"rgQualyPoints", 1}}, {0, 0, 1, 0, 0}, std::nullopt},
        {"5", 5, 2, {}, {0, 0, 1, 0, 0}, true},
        {"5 finals own", 5, 2, {}, {0, 0, 1, 1, 0}, false},
        {"5 standard", 5, 1, {}, {}, std::nullopt},
        {"8 ranking list separated", 8, 3, {}, {0, 0, 0, 1, 0}, true},
        {"8 ranking list own", 8, 3, {}, {0, 0, 0, 1, 1}, false},
        {"24 ranking list separated", 24, 2, {}, {0, 0, 0, 1, 0}, true},
        {"17 no subfinal points", 17, 2, {}, {0, 0, 0, 1, 0}, true},
        {"17 subfinal points", 17, 2, {{"rgUsePointsForSubFinals", 1}}, {0, 0, 0, 1, 0}, false},
        {"17 ranking list own", 17, 2, {}, {0, 0, 0, 1, 1}, false},
        {"17 standard", 17, 1, {}, {}, std::nullopt},
        {"22 no points, rest separated", 22, 2, {}, {1, 0, 0, 0, 0}, true},
        {"22 no points, training own", 22, 2, {}, {1, 1, 0, 0, 0}, false},
        {"22 with points", 22, 2, {{"rgPracticePoints", 1}}, {1, 0, 0, 0, 0}, std::nullopt},
        {"23 rest separated", 23, 4, {}, {1, 0, 0, 0, 0}, true},
        {"23 qualifying own", 23, 4, {}, {1, 0, 1, 0, 0}, false},
        {"23 performance", 23, 5, {}, allSep, std::nullopt},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TRuleChoices c = Rule(k.type, k.values);
        if (!k.together.empty())
            Placement(c, k.together[0], k.together[1], k.together[2], k.together[3], k.together[4]);
        const TRuleButtonState b = TRuleWizardNav::PageButtons(k.page, c);
        // Empty() covers the whole state, so a row without an expectation also fails if a
        // visibility changes. The loop goes on to the next row, because k.last must not be
        // dereferenced when it is empty.
        if (!k.last) {
            EXPECT_TRUE(b.Empty());
            continue;
        }
        // The two values must be present and opposite. An empty optional is not equal to a bool,
        // so a state that sets just one of them fails.
        EXPECT_EQ(b.saveEnabled, *k.last);
        EXPECT_EQ(b.nextEnabled, !*k.last);
    }
}

TEST(RuleWizardNavButtons, FixedPagesAndChampionshipPages)
{
    // Page 0 does not depend on the choices: it brings the buttons back to the start whatever page
    // was shown before, which Back from a deeper page relies on.
    TRuleButtonState b = TRuleWizardNav::PageButtons(0, Rule(1));
    EXPECT_EQ(b.saveVisible, false);
    EXPECT_EQ(b.backEnabled, false);
    EXPECT_EQ(b.cancelVisible, false);
    EXPECT_EQ(b.closeVisible, true);
    EXPECT_EQ(b.nextEnabled, true);

    // Page 11 is the last page unless something was chosen for the finals. The first call has the
    // qualifying championship alone and gets Save; the second adds final attendance points, so 12
    // follows and Next is on. Page 12 has no successor and offers Save in any case.
    b = TRuleWizardNav::PageButtons(11, Rule(1, {{"rgChampQualyPoints", 1}}));
    EXPECT_EQ(b.saveVisible, true);
    EXPECT_EQ(b.saveEnabled, true);
    EXPECT_EQ(b.nextEnabled, false);
    b = TRuleWizardNav::PageButtons(11, Rule(1, {{"rgChampQualyPoints", 1}, {"rgAttendeePointsFinal", 1}}));
    EXPECT_EQ(b.saveEnabled, false);
    EXPECT_EQ(b.nextEnabled, true);
    b = TRuleWizardNav::PageButtons(12, Rule(1));
    EXPECT_EQ(b.saveVisible, true);
    EXPECT_EQ(b.saveEnabled, true);
    EXPECT_EQ(b.nextEnabled, false);
    for (int page : {6, 7, 9, 13, 14, 15, 16, 20, 21})
        EXPECT_TRUE(TRuleWizardNav::PageButtons(page, Rule(2)).Empty()) << page;
}

TEST(RuleWizardNavButtons, ModifiedCallbackRepeats)
{
    // These are the buttons after a change on a page that is already open, as opposed to
    // PageButtons on arrival. The optionals again tell "set to false" from "not touched".
    struct Case {
        const char *name;
        int page;
        int type;
        std::map<std::string, int> values;
        std::vector<int> together;
        std::optional<bool> saveEnabled, nextEnabled, saveVisible;
    };
    const std::vector<int> allSep{0, 0, 0, 0, 0};
    // Page 1 shows why this differs from the arrival rules. On arrival with training chosen the
    // buttons stay as they are, but after a change they must be set to "not last". Otherwise
    // switching training from no to yes would leave Save on and Next off from the earlier answer.
    // Pages 2 and 22 have no such choice and repeat nothing.
    const std::vector<Case> cases = {
        {"1 training chosen: not last", 1, 2, {}, allSep, false, true, {}},
        {"1 no training: as on arrival", 1, 2, {{"rgYNTraining", 1}}, allSep, true, false, {}},
        {"1 standard: nothing", 1, 1, {{"rgYNTraining", 1}}, {}, {}, {}, {}},
        {"3 qualifying chosen: not last", 3, 3, {}, allSep, false, true, {}},
        {"3 no qualifying, finals own", 3, 3, {{"rgYNQualy", 1}}, {0, 0, 0, 1, 0}, false, true, {}},
        {"3 no qualifying, rest separated", 3, 3, {{"rgYNQualy", 1}}, allSep, true, false, {}},
        {"10 a kind chosen", 10, 1, {{"rgAttendeePointsFinal", 1}}, {}, false, true, {}},
        {"10 nothing", 10, 1, {}, {}, true, false, {}},
        {"11 final points chosen", 11, 1, {{"rgChampFinalPoints", 1}}, {}, false, {}, {}},
        {"11 no final points", 11, 1, {}, {}, true, {}, {}},
        {"12", 12, 1, {}, {}, true, {}, true},
        {"18 one together", 18, 2, {}, {0, 0, 0, 1, 0}, false, true, true},
        {"18 none together", 18, 2, {}, allSep, true, false, true},
        {"2 no repeat", 2, 2, {}, allSep, {}, {}, {}},
        {"22 no repeat", 22, 2, {}, allSep, {}, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TRuleChoices c = Rule(k.type, k.values);
        if (!k.together.empty())
            Placement(c, k.together[0], k.together[1], k.together[2], k.together[3], k.together[4]);
        const TRuleButtonState b = TRuleWizardNav::ModifiedButtons(k.page, c);
        EXPECT_EQ(b.saveEnabled, k.saveEnabled);
        EXPECT_EQ(b.nextEnabled, k.nextEnabled);
        EXPECT_EQ(b.saveVisible, k.saveVisible);
    }
}

// ---------------------------------------------------------------------------
// Enable rules

TEST(RuleWizardNavEnable, TotalLapsForcesThePointsToNoAndLocksThem)
{
    // The three general pages follow the same pattern with different control names, so one table
    // serves them all.
    struct Case {
        int page;
        const char *yn;
        const char *ranking;
        const char *points;
    };
    for (const Case &k : {Case{21, "rgYNPractice", "rgRankingPractice", "rgPracticePoints"},
                          Case{1, "rgYNTraining", "rgRankingTraining", "rgTrainingPoints"},
                          Case{3, "rgYNQualy", "rgRankingQualy", "rgQualyPoints"}}) {
        SCOPED_TRACE(k.points);
        TFakeWizard w;
        // Both the phase and its points are switched on at first, so the 0 expected after the
        // ranking change must come from the rule and not from the defaults.
        w.choices = Rule(1, {{k.yn, 0}, {k.points, 1}});
        w.ShowPage(k.page);
        // Ranking 2 rules out points: the value is forced to 0 and the group is locked in the same
        // step. Forcing without locking would let the user choose points again; locking alone
        // would keep a 1 that cannot be changed.
        w.Change(k.ranking, 2);
        EXPECT_EQ(w.Value(k.points), 0);
        EXPECT_TRUE(w.Off(k.points));
        // Another ranking frees the choice; it stays No until changed.
        w.Change(k.ranking, 1);
        EXPECT_EQ(w.Value(k.points), 0);
        EXPECT_TRUE(w.On(k.points));
        // Without the phase every general choice is off.
        w.Change(k.yn, 1);
        EXPECT_TRUE(w.Off(k.points));
        EXPECT_TRUE(w.Off(k.ranking));
    }
}

TEST(RuleWizardNavEnable, GeneralPages)
{
    TFakeWizard w;
    w.choices = Rule(1, {{"rgYNTraining", 1}});
    // EnableRules is applied without showing the page, so what the fake records comes from page
    // 1's rules and from nothing else.
    w.ApplyEffects(TRuleWizardNav::EnableRules(1, w.choices));
    for (const char *c : {"rgEndModeTraining", "rgRaceModeTraining", "rgRankingTraining", "rgTrainingPoints",
                          "rgTrainingStartOrder", "rgTrainingReseeding"})
        EXPECT_TRUE(w.Off(c)) << c;
    // The same fake is used again on purpose: the rules must write an explicit "on" over the "off"
    // from before, and not merely leave out the disabling.
    w.choices.Set(QStringLiteral("rgYNTraining"), 0);
    w.ApplyEffects(TRuleWizardNav::EnableRules(1, w.choices));
    for (const char *c : {"rgEndModeTraining", "rgRaceModeTraining", "rgRankingTraining", "rgTrainingPoints",
                          "rgTrainingStartOrder", "rgTrainingReseeding"})
        EXPECT_TRUE(w.On(c)) << c;

    // Qualifying: the ranking-list mode only with start order 3 or 5.
    struct Case {
        int startOrder;
        bool listOn;
    };
    for (const Case &k : {Case{0, false}, Case{2, false}, Case{3, true}, Case{4, false}, Case{5, true}}) {
        SCOPED_TRACE(k.startOrder);
        TFakeWizard q;
        q.choices = Rule(1, {{"rgQualyStartOrder", k.startOrder}});
        // The rule field is enabled beforehand so that "left alone" becomes visible. With start
        // order 3 or 5 page 3 does not touch it and it stays true; with another start order the
        // group is off and the field has to be switched off along with it.
        q.enabled[QStringLiteral("edtRankingListRule")] = true;
        q.ApplyEffects(TRuleWizardNav::EnableRules(3, q.choices));
        EXPECT_EQ(q.On("rgRankingList"), k.listOn);
        EXPECT_EQ(q.On("edtRankingListRule"), k.listOn) << "off with the group, else left to page 4";
        EXPECT_TRUE(q.On("rgQualyReseeding"));
    }
    TFakeWizard none;
    // Start order 3 would enable the ranking-list group, but without qualifying the answer "no"
    // takes precedence and everything below it is off.
    none.choices = Rule(1, {{"rgYNQualy", 1}, {"rgQualyStartOrder", 3}});
    none.ApplyEffects(TRuleWizardNav::EnableRules(3, none.choices));
    for (const char *c : {"rgEndModeQualy", "rgRaceModeQualy", "rgRankingQualy", "rgQualyPoints",
                          "rgQualyStartOrder", "rgRankingList", "rgQualyReseeding"})
        EXPECT_TRUE(none.Off(c)) << c;
}

TEST(RuleWizardNavEnable, TimesAndCountsPages)
{
    struct Case {
        int page;
        const char *sfx;
        int endMode, ranking, startMode;
        bool time, laps, bestLaps;
        std::optional<bool> delay, interval;
    };
    // Three independent choices are read here. End mode 0 enables the time, 1 the laps and 2 both.
    // Ranking 1 enables the three best-lap controls. Start mode 2 enables the delay and 3 the
    // interval, while 0 and 1 leave both off.
    const std::vector<Case> cases = {
        {22, "Practice", 0, 0, 0, true, false, false, false, false},
        {22, "Practice", 1, 1, 1, false, true, true, false, false},
        {2, "Training", 2, 2, 2, true, true, false, true, false},
        {2, "Training", 0, 1, 3, true, false, true, false, true},
        {4, "Qualy", 1, 2, 3, false, true, false, false, true},
        {4, "Qualy", 2, 1, 2, true, true, true, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.page) + " end " + std::to_string(k.endMode) + " start " +
                     std::to_string(k.startMode));
        // The control names of the three phases differ in their ending alone, so "tedtRaceTime" +
        // "Qualy" gives the name on page 4 and one set of expectations covers all three pages.
        const std::string sfx = k.sfx;
        TFakeWizard w;
        w.choices = Rule(1, {{"rgEndMode" + sfx, k.endMode},
                             {"rgRanking" + sfx, k.ranking},
                             {"rgRaceMode" + sfx, k.startMode}});
        w.ApplyEffects(TRuleWizardNav::EnableRules(k.page, w.choices));
        auto on = [&](const std::string &name) { return w.On(name.c_str()); };
        EXPECT_EQ(on("tedtRaceTime" + sfx), k.time);
        EXPECT_EQ(on("sedtNrOfLaps" + sfx), k.laps);
        EXPECT_EQ(on("sedtNrOfBLaps" + sfx), k.bestLaps);
        EXPECT_EQ(on("rgBLapsNotCoherent" + sfx), k.bestLaps);
        EXPECT_EQ(on("rgBLapsCalculate" + sfx), k.bestLaps);
        EXPECT_EQ(on("tedtDelayTime" + sfx), *k.delay);
        EXPECT_EQ(on("tedtIntervallTime" + sfx), *k.interval);
    }

    // Page 4 also: the ranking-list rule and the block count.
    struct Q {
        int listMode, startOrder, seeding;
        std::optional<bool> rule;
        bool blocks;
    };
    // The rule field is on with list mode 1 and start order 3 or 5, and off with list mode 0. In
    // the last row the start order is 0, so the group is off and page 4 must not write the field
    // at all. The block count depends just on seeding 2.
    for (const Q &q : {Q{0, 3, 0, false, false}, Q{1, 3, 2, true, true}, Q{1, 5, 1, true, false},
                       Q{1, 0, 2, std::nullopt, true}}) {
        SCOPED_TRACE(std::to_string(q.listMode) + "/" + std::to_string(q.startOrder));
        TFakeWizard w;
        w.choices = Rule(1, {{"rgRankingList", q.listMode},
                             {"rgQualyStartOrder", q.startOrder},
                             {"rgQualyReseeding", q.seeding}});
        w.ApplyEffects(TRuleWizardNav::EnableRules(4, w.choices));
        if (q.rule) {
            EXPECT_EQ(w.On("edtRankingListRule"), *q.rule);
        } else {
            // On returns false for a disabled field too, so it could not prove that nothing was
            // written. Counting the entries can.
            EXPECT_EQ(w.enabled.count(QStringLiteral("edtRankingListRule")), 0u)
                << "mode 1 while the group is off leaves the field";
        }
        EXPECT_EQ(w.On("sedtNumberOfBlocks"), q.blocks);
    }
}

TEST(RuleWizardNavEnable, BlockSizesFollowTheBlockCount)
{
    struct Case {
        int blocks;
        bool b2, b3, b4, bN;
    };
    // The field of block k is on when the count is greater than k, and the N field from 6 on. With
    // 4 blocks the fields 1, 2 and 3 are on and 4 is off; the last block never has a field of its
    // own.
    for (const Case &k : {Case{2, false, false, false, false}, Case{3, true, false, false, false},
                          Case{4, true, true, false, false}, Case{5, true, true, true, false},
                          Case{6, true, true, true, true}, Case{10, true, true, true, true}}) {
        SCOPED_TRACE(k.blocks);
        TFakeWizard w;
        w.choices = Rule(1);
        w.ShowPage(20);
        w.Change("sedtNumberOfBlocks", k.blocks);
        EXPECT_TRUE(w.On("sedtNrOfPilotBlock1"));
        EXPECT_EQ(w.On("sedtNrOfPilotBlock2"), k.b2);
        EXPECT_EQ(w.On("sedtNrOfPilotBlock3"), k.b3);
        EXPECT_EQ(w.On("sedtNrOfPilotBlock4"), k.b4);
        EXPECT_EQ(w.On("sedtNrOfPilotBlockN"), k.bN);
    }
}

TEST(RuleWizardNavEnable, PointsPages)
{
    struct Case {
        int order, rank1Mode;
        int rank1ModeAfter;
        bool modeOn, schemeOn, rank1On, deltasOn, offsetOn;
    };
    // Order 0 forces the rank-1 mode to 1 and locks it, whatever it was: 2 becomes 1 in the second
    // row. In order 1 the mode is free, and the points for rank 1 are on just with mode 1. Order 2
    // uses the scheme field and switches the deltas and the mode off.
    const std::vector<Case> cases = {
        {0, 0, 1, false, false, true, true, false}, // ascending: rank 1 by hand
        {0, 2, 1, false, false, true, true, false},
        {1, 1, 1, true, false, true, true, true},
        {1, 0, 0, true, false, false, true, true},
        {1, 2, 2, true, false, false, true, true},
        {2, 1, 1, false, true, false, false, false},
    };
    struct Page {
        int page;
        const char *sfx;
        const char *order;
    };
    for (const Page &p : {Page{23, "Practice", "rgPointsIncrPractice"}, Page{19, "Training", "rgPointsIncrTraining"},
                          Page{5, "Qualy", "rgPointsIncrQualy"}, Page{24, "SubFinal", "rgPointsIncrSubFinal"}}) {
        for (const Case &k : cases) {
            const std::string sfx = p.sfx;
            SCOPED_TRACE(sfx + " order " + std::to_string(k.order) + " mode " + std::to_string(k.rank1Mode));
            TFakeWizard w;
            w.choices = Rule(1, {{"rgCalcParticAuto" + sfx, k.rank1Mode}});
            // This relies on showing the page not applying its rules. The order is still 0 at this
            // point, which would force the mode to 1, and the rows with order 1 and mode 0 or 2
            // would then find their start value gone.
            w.ShowPage(p.page);
            w.Change(p.order, k.order); // the order triggers its page's rules
            auto on = [&](const std::string &name) { return w.On(name.c_str()); };
            EXPECT_EQ(w.Value(("rgCalcParticAuto" + sfx).c_str()), k.rank1ModeAfter);
            EXPECT_EQ(on("rgCalcParticAuto" + sfx), k.modeOn);
            EXPECT_EQ(on("edtPointScheme" + sfx), k.schemeOn);
            EXPECT_EQ(on("sedtPointsForRank1" + sfx), k.rank1On);
            EXPECT_EQ(on("sedtOffsetPoints" + sfx), k.offsetOn);
            for (const char *d : {"12", "23", "34", "45", "5f"})
                EXPECT_EQ(on("sedtDeltaPoints" + std::string(d) + sfx), k.deltasOn) << d;
        }
    }
    // In descending order the rank-1 mode triggers the same rules.
    TFakeWizard w;
    // The order is already 1 here, so the mode is a free choice. Changing it alone must enable or
    // disable the points for rank 1 without the order being touched again.
    w.choices = Rule(1, {{"rgPointsIncrQualy", 1}, {"rgCalcParticAutoQualy", 1}});
    w.ShowPage(5);
    w.Change("rgCalcParticAutoQualy", 0);
    EXPECT_TRUE(w.Off("sedtPointsForRank1Qualy"));
    w.Change("rgCalcParticAutoQualy", 1);
    EXPECT_TRUE(w.On("sedtPointsForRank1Qualy"));
}

TEST(RuleWizardNavEnable, FinalsGeneralPage)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        TFakeWizard w;
        // Both values start at 1 to show which modes reset them. Mode 0 keeps them, while modes 1
        // and 2 force them to 0.
        w.choices = Rule(1, {{"rgFinalArrangement", 1}, {"rgFinalRankingList", 1}});
        // Page 6 is the one whose rules run on each arrival, so they have already been applied
        // once with mode 0 before the change. That mode keeps the two values, so the start state
        // survives.
        w.ShowPage(6);
        w.Change("rgFinalMode", mode);
        for (const char *c : {"rgFinalByAgeGroup", "rgFinalStartOrder", "rgFinalArrangement", "rgFinalRankingList",
                              "rgFinalByAgeGroupMode", "cbFinalByAgeGroup", "sedtRaceDayAgeGroup",
                              "tedtRaceTimeAgeGroup", "cbSubFinalAgeGroupTraining"})
            EXPECT_TRUE(w.Off(c)) << c;
        EXPECT_EQ(w.On("rgFinalRankingMode"), mode == 1);
        EXPECT_EQ(w.Value("rgFinalArrangement"), mode == 0 ? 1 : 0);
        EXPECT_EQ(w.Value("rgFinalRankingList"), mode == 0 ? 1 : 0);
        EXPECT_EQ(w.flags[QStringLiteral("rgFinalByAgeGroupMode")], TRuleEffectFlag::kFormatAgeGroupCaption);
    }
}

TEST(RuleWizardNavEnable, SubfinalLevelsPage)
{
    struct Case {
        const char *lastLevel;
        int finalMode, endMode;
        bool mix;
        bool time, laps;
    };
    // A last own level other than "65536" leaves levels over for the mix part. The mix fields for
    // laps and time need both conditions: in the second row end mode 1 enables the mix laps but
    // not the mix time, in the last row the laps are on but the mix laps are off. Final mode 1
    // does not appear, since it leads to page 8.
    const std::vector<Case> cases = {
        {"65536", 0, 0, false, true, false},
        {"1024", 0, 1, true, false, true},
        {"8", 2, 2, true, true, true},
        {"65536", 2, 1, false, false, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.lastLevel) + " mode " + std::to_string(k.finalMode));
        TFakeWizard w;
        w.choices = Rule(1, {{"rgFinalMode", k.finalMode}, {"rgEndModeFinal", k.endMode}});
        w.choices.SetText(QStringLiteral("cbUntilWhichSubfinal"), QLatin1String(k.lastLevel));
        // "C" is a letter that mode 2 allows and mode 0 does not. In mode 0 it must be replaced by
        // "A" and the combo locked; in mode 2 it must come through unchanged.
        w.choices.SetText(QStringLiteral("cbFinalGroups"), QStringLiteral("C"));
        w.ShowPage(6);
        // The move is needed, as page 7's rules come with the step from 6 and not with the page
        // change. Opening page 7 directly would leave the fields untouched.
        w.Next();
        ASSERT_EQ(w.page, 7);
        for (const char *c : {"lbMixSubFinal", "cbSubFinalGroupsMix", "sedtNrOfDirectDrInMix", "sedtNrOfSubFinalMix",
                              "sedtNrOfCountedSubFinalMix", "cbSubFinalMixTraining", "sedtMoveUpIn8andFF",
                              "sedtBetterAorBIn8andFF"})
            EXPECT_EQ(w.On(c), k.mix) << c;
        EXPECT_EQ(w.On("sedtNrOfLapsMix"), k.mix && k.laps);
        EXPECT_EQ(w.On("tedtRaceTimeMix"), k.mix && k.time);
        EXPECT_EQ(w.On("sedtRaceDayMix"), k.mix && k.time);
        for (const char *row : {"A", "2", "4", "8andFF"}) {
            EXPECT_EQ(w.On(("tedtRaceTime" + std::string(row)).c_str()), k.time) << row;
            EXPECT_EQ(w.On(("sedtRaceDay" + std::string(row)).c_str()), k.time) << row;
        }
        for (const char *row : {"1", "2", "4", "8andFF"})
            EXPECT_EQ(w.On(("sedtNrOfLaps" + std::string(row)).c_str()), k.laps) << row;
        EXPECT_EQ(w.flags[QStringLiteral("cbUntilWhichSubfinal")], TRuleEffectFlag::kRewriteLevelLabels);
        // The main final's letter: any letter in mix mode, else only A.
        EXPECT_EQ(w.On("cbFinalGroups"), k.finalMode == 2);
        EXPECT_EQ(w.choices.Text(QStringLiteral("cbFinalGroups")), k.finalMode == 2 ? "C" : "A");
    }

    // Choosing the last own level on the page runs the mix-level part.
    TFakeWizard w;
    w.choices = Rule(1);
    w.ShowPage(7);
    // TriggerPage gives no page for this combo, so what is checked here comes with the change on
    // the open page. Going to "1024" and back to "65536" shows that the mix part is switched both
    // ways.
    w.ChangeText("cbUntilWhichSubfinal", "1024");
    EXPECT_TRUE(w.On("cbSubFinalGroupsMix"));
    EXPECT_TRUE(w.On("sedtMoveUpIn8andFF"));
    EXPECT_EQ(w.flags[QStringLiteral("cbUntilWhichSubfinal")], TRuleEffectFlag::kRewriteLevelLabels);
    w.ChangeText("cbUntilWhichSubfinal", "65536");
    EXPECT_TRUE(w.Off("cbSubFinalGroupsMix"));
    EXPECT_TRUE(w.Off("sedtNrOfLapsMix"));
    EXPECT_TRUE(w.Off("sedtBetterAorBIn8andFF"));
}

TEST(RuleWizardNavEnable, FinalHeatsPage)
{
    // Stock-car ranking forces no points and a ranking independent of the
    // groups, and locks them with the tie-break; normal mode frees them.
    TFakeWizard w;
    // The start values 3, 2 and 0 all differ from what stock-car ranking forces (0, 0 and 1), so
    // each forced value is visible as a change.
    w.choices = Rule(1, {{"rgFinalMode", 1}, {"rgPointsForFinal", 3}, {"rgPointsForMixFinal", 2},
                         {"rgRankperFinal", 0}});
    w.choices.SetText(QStringLiteral("cbUntilWhichFinal"), QStringLiteral("C"));
    w.ShowPage(8);
    w.Change("rgFinalRankingMode", 1);
    EXPECT_EQ(w.Value("rgPointsForFinal"), 0);
    EXPECT_EQ(w.Value("rgPointsForMixFinal"), 0);
    EXPECT_EQ(w.Value("rgRankperFinal"), 1);
    for (const char *c : {"rgPointsForFinal", "rgPointsForMixFinal", "rgRankperFinal", "rgCalcNotCountedFinal",
                          "edtPointSchemeFinal", "edtPointSchemeMixFinal"})
        EXPECT_TRUE(w.Off(c)) << c;
    // Normal ranking unlocks the groups but does not bring the earlier values back. The points
    // stay 0, so the scheme field stays off until 3 is chosen again.
    w.Change("rgFinalRankingMode", 0);
    for (const char *c : {"rgPointsForFinal", "rgPointsForMixFinal", "rgRankperFinal", "rgCalcNotCountedFinal"})
        EXPECT_TRUE(w.On(c)) << c;
    EXPECT_TRUE(w.Off("edtPointSchemeFinal")) << "the points are none now";
    w.Change("rgPointsForFinal", 3);
    EXPECT_TRUE(w.On("edtPointSchemeFinal"));
    w.Change("rgPointsForMixFinal", 3);
    EXPECT_TRUE(w.On("edtPointSchemeMixFinal"));

    // The mix finals follow the last own letter.
    EXPECT_EQ(w.choices.Text(QStringLiteral("lblUpToMixFinal")), "D");
    EXPECT_TRUE(w.On("lblUpToMixFinal"));
    // The box enables its count field while mix finals exist. With "Z" as the last own letter this
    // field goes off together with the rest, although the box is still checked.
    w.Change("cbUseNrOfMixDrivers", 1);
    EXPECT_TRUE(w.On("sedtNrOfMixDrivers"));
    w.ChangeText("cbUntilWhichFinal", "Z");
    EXPECT_EQ(w.choices.Text(QStringLiteral("lblUpToMixFinal")), "Z");
    for (const char *c : {"lblUpToMixFinal", "sedtNrOfMixFinal", "sedtnrOfCountedMixFinal", "cbTrainingMix",
                          "rgPointsForMixFinal", "cbUseNrOfMixDrivers", "sedtNrOfMixDrivers",
                          "edtPointSchemeMixFinal", "sedtNrOfFinalLapsMix", "sedtRaceDayMixFinal",
                          "tedtRaceTimeMixFinal"})
        EXPECT_TRUE(w.Off(c)) << c;
    // The label shows the letter after the last own one: "C" gives "D" and "Y" gives "Z". "Z" has
    // no successor, so the label stays at "Z" and is disabled. The text alone cannot tell "Y" from
    // "Z"; the enabled state does.
    w.ChangeText("cbUntilWhichFinal", "Y");
    EXPECT_EQ(w.choices.Text(QStringLiteral("lblUpToMixFinal")), "Z");
    EXPECT_TRUE(w.On("lblUpToMixFinal"));
    EXPECT_TRUE(w.On("sedtNrOfMixFinal"));

    // In stock-car mode a new last letter keeps the mix points at none.
    w.Change("rgFinalRankingMode", 1);
    // Two rules meet here. The new letter brings mix finals and enables their number, but the
    // ranking mode still rules out points. The letter's rule must not free the points group again.
    w.ChangeText("cbUntilWhichFinal", "B");
    EXPECT_EQ(w.Value("rgPointsForMixFinal"), 0);
    EXPECT_TRUE(w.Off("rgPointsForMixFinal"));
    EXPECT_TRUE(w.On("sedtNrOfMixFinal"));

    // The separate driver counts follow their boxes; laps and time the end mode.
    TFakeWizard e;
    // A second fake keeps the earlier changes out. End mode 1 means laps, so the time fields must
    // be off, and the checked box must enable the separate driver count even without a change
    // event.
    e.choices = Rule(1, {{"rgFinalMode", 1}, {"rgEndModeFinal", 1}, {"cbUseNrOfFinalDrivers", 1}});
    e.ApplyEffects(TRuleWizardNav::EnableRules(8, e.choices));
    EXPECT_TRUE(e.On("sedtNrOfFinalDrivers"));
    EXPECT_TRUE(e.On("sedtNrOfFinalLaps"));
    EXPECT_TRUE(e.Off("tedtRaceTimeFinal"));
    EXPECT_TRUE(e.Off("sedtRaceDayFinal"));
    EXPECT_TRUE(e.Off("sedtNrOfMixFinal")) << "a new rule has no mix finals";
}

TEST(RuleWizardNavEnable, MoveUpPage)
{
    const unsigned reload = TRuleEffectFlag::kReloadFastestFromStoredScheme;
    struct Case {
        const char *name;
        int type;
        const char *lastLevel;
        bool currentRule;
        // The three lists run over the same four fields in the order of `fields`. An empty value
        // means that the number must stay what it was before the change.
        std::vector<std::optional<bool>> on;         // A, 1/2, 1/4, next
        std::vector<std::optional<int>> value;       // forced values
        std::vector<unsigned> flags;
    };
    // Type 1 sets all four numbers to 0 and locks them; type 2 does so just for the first. The
    // reload flag goes to the fields that keep a number, and just with a current rule: the first
    // and third rows differ in nothing else. In the second row the next-level field is off but is
    // still told to reload.
    const std::vector<Case> cases = {
        {"fixed and fastest, edit", 0, "1024", true, {true, true, true, true}, {{}, {}, {}, {}},
         {reload, reload, reload, reload}},
        {"fixed and fastest, no mix level", 0, "65536", true, {true, true, true, false}, {{}, {}, {}, {}},
         {reload, reload, reload, reload}},
        {"fixed and fastest, new rule", 0, "1024", false, {true, true, true, true}, {{}, {}, {}, {}}, {0, 0, 0, 0}},
        {"by final ranking", 1, "1024", true, {false, false, false, false}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"alternating, edit", 2, "1024", true, {false, true, true, true}, {0, {}, {}, {}},
         {0, reload, reload, reload}},
        {"alternating, new rule", 2, "65536", false, {false, true, true, false}, {0, {}, {}, {}}, {0, 0, 0, 0}},
    };
    const char *fields[] = {"sedtBetterAorBInFinal", "sedtBetterAorBIn2", "sedtBetterAorBIn4",
                            "sedtBetterAorBIn8andFF"};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TFakeWizard w;
        w.choices = Rule(1, {{"sedtBetterAorBInFinal", 2}, {"sedtBetterAorBIn2", 4}, {"sedtBetterAorBIn4", 4},
                             {"sedtBetterAorBIn8andFF", 4}});
        w.choices.SetText(QStringLiteral("cbUntilWhichSubfinal"), QLatin1String(k.lastLevel));
        w.choices.SetHasCurrentRule(k.currentRule);
        w.ShowPage(17);
        w.Change("rgMoveUpType", k.type);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(fields[i]);
            EXPECT_EQ(w.On(fields[i]), *k.on[i]);
            // The start value is 2 for the first field and 4 for the others, as set above. With no
            // forced value the field must still hold it, so the third row expects 2, 4, 4 and 4.
            const int before = i == 0 ? 2 : 4;
            EXPECT_EQ(w.Value(fields[i]), k.value[i].value_or(before));
            EXPECT_EQ(w.flags[QLatin1String(fields[i])], k.flags[i]);
        }
    }
    // Under move-up by final ranking a new last level leaves the next
    // level's fastest field off.
    TFakeWizard w;
    // The last level and the move-up type both decide about this field. "256" leaves a next level,
    // so its move-up count comes on, but type 1 allows no fastest drivers. Looking at the level
    // alone would wrongly enable the field.
    w.choices = Rule(1, {{"rgMoveUpType", 1}});
    w.ShowPage(7);
    w.ChangeText("cbUntilWhichSubfinal", "256");
    EXPECT_TRUE(w.On("sedtMoveUpIn8andFF"));
    EXPECT_TRUE(w.Off("sedtBetterAorBIn8andFF"));
}

TEST(RuleWizardNavEnable, ChampionshipPages)
{
    struct Case {
        int attQ, champQ, attF, champF, more;
        bool attQOn, schemeQOn, attFOn, mainOn, moreOn, rowsOn;
        int moreAfter;
    };
    // In the first row the participant-dependent choice is 1 without a final championship, so it
    // is forced to 0 and its four controls stay off. Attendance points count as chosen for 1 as
    // well as 2, as the second and third rows show.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 1, false, false, false, false, false, false, 0},
        {1, 1, 2, 1, 1, true, true, true, true, true, true, 1},
        {2, 0, 1, 1, 0, true, false, true, true, true, false, 0},
        {0, 1, 0, 0, 0, false, true, false, false, false, false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.attQ) + std::to_string(k.champQ) + std::to_string(k.attF) +
                     std::to_string(k.champF) + std::to_string(k.more));
        TFakeWizard w;
        w.choices = Rule(1, {{"rgAttendeePointsQualy", k.attQ}, {"rgChampQualyPoints", k.champQ},
                             {"rgAttendeePointsFinal", k.attF}, {"rgChampFinalPoints", k.champF},
                             {"rgChampFinalMorePoints", k.more}});
        // The rules of the three pages are asked for in one call. The choice that page 10 forces
        // and the fields that pages 11 and 12 enable must agree in the combined result.
        w.ApplyEffects(TRuleWizardNav::EnableRules({10, 11, 12}, w.choices));
        EXPECT_EQ(w.On("sedtAttendeePointsQualy"), k.attQOn);
        EXPECT_EQ(w.On("edtPointsQualy"), k.schemeQOn);
        EXPECT_EQ(w.On("sedtAttendeePointsFinal"), k.attFOn);
        EXPECT_EQ(w.On("edtPointsFinalMain"), k.mainOn);
        EXPECT_EQ(w.On("rgChampFinalMorePoints"), k.moreOn);
        EXPECT_EQ(w.Value("rgChampFinalMorePoints"), k.moreAfter);
        for (const char *c : {"sedtLessParticFor2nd", "edtPointsFinal2nd", "sedtLessParticFor3rd", "edtPointsFinal3rd"})
            EXPECT_EQ(w.On(c), k.rowsOn) << c;
    }
}

TEST(RuleWizardNavEnable, PagesWithoutRulesGiveNothing)
{
    // These pages have no controls that depend on each other through the rules, so arriving there
    // must not change any state.
    for (int page : {0, 9, 13, 14, 15, 16})
        EXPECT_TRUE(TRuleWizardNav::EnableRules(page, Rule(2)).empty()) << page;
}

// ---------------------------------------------------------------------------
// Triggers and the choices

TEST(RuleWizardNavTriggers, ControlsTriggerTheirPage)
{
    // A change of the control applies the rules of the page given here. The two negative results
    // are kept apart: kTriggerLeaveEditor asks for an action, kTriggerNone for nothing. Names that
    // are not in the table, such as the last entry, also give none.
    const std::vector<std::pair<const char *, int>> table = {
        {"rgWhatToDo", TRuleWizardNav::kTriggerLeaveEditor},
        {"rgYNPractice", 21}, {"rgRankingPractice", 21},
        {"rgPointsIncrPractice", 23}, {"rgCalcParticAutoPractice", 23},
        {"rgYNTraining", 1}, {"rgRankingTraining", 1},
        {"rgPointsIncrTraining", 19}, {"rgCalcParticAutoTraining", 19},
        {"rgYNQualy", 3}, {"rgQualyStartOrder", 3}, {"rgRankingQualy", 3},
        {"rgRankingList", 4},
        {"rgPointsIncrQualy", 5}, {"rgCalcParticAutoQualy", 5},
        {"rgFinalMode", 6}, {"rgFinalByAgeGroup", 6}, {"cbFinalByAgeGroup", 6},
        {"rgPointsIncrSubFinal", 24}, {"rgCalcParticAutoSubFinal", 24},
        {"rgPointsForFinal", 8}, {"rgPointsForMixFinal", 8}, {"rgFinalRankingMode", 8},
        {"cbUseNrOfFinalDrivers", 8}, {"cbUseNrOfMixDrivers", 8},
        {"rgMoveUpType", 17}, {"rgChampFinalPoints", 10}, {"sedtNumberOfBlocks", 20},
        {"rgEndModePractice", TRuleWizardNav::kTriggerNone}, {"edtEditRuleName", TRuleWizardNav::kTriggerNone},
        {"cbUntilWhichSubfinal", TRuleWizardNav::kTriggerNone}, {"rgAttendeePointsQualy", TRuleWizardNav::kTriggerNone},
        {"rgypractice", TRuleWizardNav::kTriggerNone},
    };
    for (const auto &[control, page] : table)
        EXPECT_EQ(TRuleWizardNav::TriggerPage(QLatin1String(control)), page) << control;

    // Changing the mode leaves the editor.
    TFakeWizard w;
    // Change calls both EditorChanged and ControlChanged, and the action must still run exactly
    // once. That is why the size is checked before the first entry is read.
    w.Change("rgWhatToDo", RuleWizardMode::kCopy);
    ASSERT_EQ(w.actions.size(), 1u);
    EXPECT_EQ(w.actions.front(), TRuleNavAction::LeaveEditor);
}

TEST(RuleWizardNavTriggers, TopDriverCountShowsWherePlusBegins)
{
    // Plus begins with the driver after the last Top one, so 38 gives "39". The effect carries
    // text for a label and belongs to the change handler; rgFinalMode, whose rules come through
    // its trigger page, gives nothing there.
    TRuleChoices c = Rule(2, {{"sedtTopTo", 38}});
    const TRuleEffects fx = TRuleWizardNav::ChangeHandlerEffects(QStringLiteral("sedtTopTo"), c);
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx.front().control, QStringLiteral("lPlusFrom"));
    EXPECT_EQ(fx.front().text, QStringLiteral("39"));
    EXPECT_TRUE(TRuleWizardNav::ChangeHandlerEffects(QStringLiteral("rgFinalMode"), c).empty());
}

TEST(RuleWizardNavChoices, RuleTypePlacementAndCombos)
{
    TRuleChoices c;
    EXPECT_EQ(c.RuleType(), 1) << "no type button checked";
    EXPECT_EQ(c.Mode(), RuleWizardMode::kEdit);
    // Two type buttons are set at once, which the form would not allow. The later Set does not
    // win: the order of the buttons decides, so the result does not depend on the order of the
    // calls.
    c.Set(QStringLiteral("rbOpenPromo"), 1);
    c.Set(QStringLiteral("rbTopPlusRule"), 1);
    EXPECT_EQ(c.RuleType(), 2) << "the first checked in button order";
    // Setting the type must also clear the other type buttons. If rbTopPlusRule kept its 1,
    // reading the type back would still give 2.
    c.SetRuleType(3);
    EXPECT_EQ(c.RuleType(), 3);
    EXPECT_EQ(c.Value(QStringLiteral("rbTopPlusRule")), 0);

    // Placement only counts for the split types.
    Placement(c, 0, 0, 0, 0, 0);
    EXPECT_FALSE(c.PhaseOwn(TRulePhase::Finals));
    // The five together buttons are all 0 here, yet a standard rule owns its phases anyway. For
    // type 5 it is the other way round: all of them are 1 and the phase is still not reported as
    // own.
    c.SetRuleType(1);
    EXPECT_TRUE(c.PhaseOwn(TRulePhase::Finals));
    c.SetRuleType(5);
    Placement(c, 1, 1, 1, 1, 1);
    EXPECT_FALSE(c.PhaseOwn(TRulePhase::Practice));

    // A refilled combo keeps a text it still holds, else takes the first item.
    TRuleEnableEffect e;
    e.control = QStringLiteral("cbFinalGroups");
    e.items = QStringList{QStringLiteral("-"), QStringLiteral("A"), QStringLiteral("B")};
    // "B" is in the new list, so the text stays and the index follows its place there, 2. "Q" is
    // not, so the first item "-" with index 0 takes over. Applied returns a changed copy and
    // leaves c as it was, so both calls start from the text set just before them.
    c.SetText(e.control, QStringLiteral("B"));
    TRuleChoices d = TRuleWizardNav::Applied(c, {e});
    EXPECT_EQ(d.Text(e.control), "B");
    EXPECT_EQ(d.Value(e.control), 2);
    c.SetText(e.control, QStringLiteral("Q"));
    d = TRuleWizardNav::Applied(c, {e});
    EXPECT_EQ(d.Text(e.control), "-");
    EXPECT_EQ(d.Value(e.control), 0);

    // The last own level and letter read from the item index when there is no text.
    TRuleChoices idx = Rule(1);
    idx.SetText(QStringLiteral("cbUntilWhichSubfinal"), QString());
    // Index and text are two ways to the same choice, and the rules must understand the index when
    // the text gives nothing. Index 13 has to act like the last level, with no mix part, and index
    // 7 like an earlier one.
    idx.Set(QStringLiteral("cbUntilWhichSubfinal"), 13);
    TFakeWizard w;
    w.choices = idx;
    w.ApplyEffects(TRuleWizardNav::EnableRules(7, w.choices));
    EXPECT_TRUE(w.Off("cbSubFinalGroupsMix"));
    w.choices.Set(QStringLiteral("cbUntilWhichSubfinal"), 7);
    w.ApplyEffects(TRuleWizardNav::EnableRules(7, w.choices));
    EXPECT_TRUE(w.On("cbSubFinalGroupsMix"));
    w.choices.SetText(QStringLiteral("cbUntilWhichFinal"), QString());
    // Index 1 stands for the second letter, so the label must show the one after it, "C". This is
    // the same result as choosing "B" by text.
    w.choices.Set(QStringLiteral("cbUntilWhichFinal"), 1); // "B"
    w.ApplyEffects(TRuleWizardNav::EnableRules(8, w.choices));
    EXPECT_EQ(w.choices.Text(QStringLiteral("lblUpToMixFinal")), "C");
}
