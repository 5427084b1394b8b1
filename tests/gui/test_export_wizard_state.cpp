// The export wizard's decisions without its window: page flow, buttons, the
// archive part boxes, the master-table boxes and the tables and sections a
// master-data export takes.

#include "gui/exchange/ExportWizardState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// These four values go into TExportFlow::Format as plain ints. The flow rows tie them to
// behaviour: 0 to 2 share the path through the data-kind and columns pages, and only 3 leaves the
// first page for the archive parts.
constexpr int kXml = 0;
constexpr int kCsv = 1;
constexpr int kExcel = 2;
constexpr int kArchive = 3;

// One row serves both flow tests: page is where the user stands, and expected is what NextPage or
// BackPage has to return from there. Rows are filled by position, so the three bools must keep the
// order championship, master, sectionBox; two swapped ones would still compile and test a
// different flow.
struct TFlowRow {
    int format;
    bool championship;
    bool master;
    bool sectionBox;
    int page;
    int expected;
};

// Takes over only the inputs of the flow. The row's page is passed to NextPage or BackPage
// separately, because the flow describes the choices made and not the position in the wizard.
TExportFlow FlowOf(const TFlowRow &row) {
    TExportFlow flow;
    flow.Format = row.format;
    flow.ChampionshipData = row.championship;
    flow.MasterData = row.master;
    flow.SectionBox = row.sectionBox;
    return flow;
}

} // namespace

// Next is a function of the current page and the flow alone. When championship and master are both
// set, the championship page wins. With neither set, the parts page leads straight to the run
// page, and the run page returns itself, so Next can't run past the end.
TEST(ExportWizardFlow, NextFollowsFormatAndParts) {
    const std::vector<TFlowRow> rows = {
        // Tables: 0 -> 2 -> 3 -> 5, whatever the parts say.
        {kXml, false, false, false, ExportPage::kFormat, ExportPage::kDataKind},
        {kCsv, true, true, true, ExportPage::kFormat, ExportPage::kDataKind},
        {kExcel, false, false, false, ExportPage::kDataKind, ExportPage::kColumns},
        {kCsv, false, false, false, ExportPage::kColumns, ExportPage::kRun},
        {kXml, true, false, false, ExportPage::kColumns, ExportPage::kRun},
        {kCsv, false, false, false, ExportPage::kRun, ExportPage::kRun},
        // Archive.
        {kArchive, false, false, false, ExportPage::kFormat, ExportPage::kParts},
        {kArchive, true, false, false, ExportPage::kParts, ExportPage::kChampionship},
        {kArchive, true, true, false, ExportPage::kParts, ExportPage::kChampionship},
        {kArchive, false, true, false, ExportPage::kParts, ExportPage::kTables},
        {kArchive, false, false, false, ExportPage::kParts, ExportPage::kRun},
        {kArchive, true, false, false, ExportPage::kChampionship, ExportPage::kRun},
        {kArchive, false, true, true, ExportPage::kTables, ExportPage::kSections},
        {kArchive, false, true, false, ExportPage::kTables, ExportPage::kRun},
        {kArchive, false, true, true, ExportPage::kSections, ExportPage::kRun},
        {kArchive, false, false, false, ExportPage::kRun, ExportPage::kRun},
    };
    // The message prints the whole input of the row, since the expected page by itself would not
    // show which of the rows sharing a page has failed.
    for (const TFlowRow &row : rows) {
        EXPECT_EQ(TExportWizardState::NextPage(row.page, FlowOf(row)), row.expected)
            << "format " << row.format << " page " << row.page << " champ " << row.championship << " master "
            << row.master << " section " << row.sectionBox;
    }
}

// Back gets no history of visited pages, so from the run page it has to derive the previous page
// from the same flow that Next used. The section box counts only together with the master part:
// archive with master and section box goes back to the sections page, but the section box alone
// goes back to the parts page. The format page returns itself.
TEST(ExportWizardFlow, BackFollowsFormatAndParts) {
    const std::vector<TFlowRow> rows = {
        {kArchive, false, false, false, ExportPage::kFormat, ExportPage::kFormat},
        {kArchive, false, false, false, ExportPage::kParts, ExportPage::kFormat},
        {kCsv, false, false, false, ExportPage::kDataKind, ExportPage::kFormat},
        {kCsv, false, false, false, ExportPage::kColumns, ExportPage::kDataKind},
        {kArchive, true, false, false, ExportPage::kChampionship, ExportPage::kParts},
        {kArchive, false, true, false, ExportPage::kTables, ExportPage::kParts},
        {kArchive, false, true, true, ExportPage::kSections, ExportPage::kTables},
        // From the run page by format and parts.
        {kCsv, false, false, false, ExportPage::kRun, ExportPage::kColumns},
        {kXml, true, true, true, ExportPage::kRun, ExportPage::kColumns},
        {kExcel, false, false, false, ExportPage::kRun, ExportPage::kColumns},
        {kArchive, true, false, false, ExportPage::kRun, ExportPage::kChampionship},
        {kArchive, false, true, true, ExportPage::kRun, ExportPage::kSections},
        {kArchive, false, true, false, ExportPage::kRun, ExportPage::kTables},
        {kArchive, false, false, true, ExportPage::kRun, ExportPage::kParts},
        {kArchive, false, false, false, ExportPage::kRun, ExportPage::kParts},
    };
    for (const TFlowRow &row : rows) {
        EXPECT_EQ(TExportWizardState::BackPage(row.page, FlowOf(row)), row.expected)
            << "format " << row.format << " page " << row.page << " champ " << row.championship << " master "
            << row.master << " section " << row.sectionBox;
    }
}

TEST(ExportWizardFlow, ButtonsOfEachPage) {
    // Left at its defaults, which must mean that no condition is met and no run is going; the rows
    // that expect Next to be disabled rest on that.
    TExportPageInputs none;
    TExportPageInputs all;
    // Meets every page condition but leaves Running alone, so the checks against this set show the
    // idle wizard at its most permissive.
    all.TargetFolderExists = all.JobReady = all.AnyColumnTicked = all.AnyTableBox = all.AnySectionTicked =
        all.ChampionshipSelected = true;
    // Holds only what differs from page to page when nothing is fulfilled. The expectations for
    // the fulfilled case follow from the page number and are computed in the loop.
    struct TRow {
        int page;
        bool nextWithNone;
    };
    // Next on the data-kind page needs nothing; every other page below the
    // run page needs its own condition, the run page offers none.
    const std::vector<TRow> rows = {{ExportPage::kFormat, false},  {ExportPage::kParts, false},
                                    {ExportPage::kDataKind, true},  {ExportPage::kColumns, false},
                                    {ExportPage::kChampionship, false}, {ExportPage::kRun, false},
                                    {ExportPage::kTables, false},  {ExportPage::kSections, false}};
    for (const TRow &row : rows) {
        const TExportButtons withNone = TExportWizardState::PageButtons(row.page, none);
        const TExportButtons withAll = TExportWizardState::PageButtons(row.page, all);
        EXPECT_EQ(withNone.NextEnabled, row.nextWithNone) << row.page;
        // Even with all conditions met the run page offers no Next, as it is the last page; Export
        // takes its place there.
        EXPECT_EQ(withAll.NextEnabled, row.page != ExportPage::kRun) << row.page;
        EXPECT_EQ(withAll.BackEnabled, row.page != ExportPage::kFormat) << row.page;
        EXPECT_EQ(withAll.ExportEnabled, row.page == ExportPage::kRun) << row.page;
        // Close shows on the first page only, the same page that has no Back. Cancel stays enabled
        // on all pages.
        EXPECT_EQ(withAll.CloseVisible, row.page == ExportPage::kFormat) << row.page;
        EXPECT_TRUE(withAll.CancelEnabled) << row.page;
    }
    // Each condition opens its own page only.
    auto nextWith = [](int page, bool TExportPageInputs::*flag) {
        // Fresh inputs on each call, so that exactly one condition is met. The member pointer lets
        // the caller pick which one.
        TExportPageInputs inputs;
        inputs.*flag = true;
        return TExportWizardState::PageButtons(page, inputs).NextEnabled;
    };
    EXPECT_TRUE(nextWith(ExportPage::kFormat, &TExportPageInputs::TargetFolderExists));
    // The counter-check to the line above: the folder opens the format page but not the parts
    // page, which waits for JobReady.
    EXPECT_FALSE(nextWith(ExportPage::kParts, &TExportPageInputs::TargetFolderExists));
    EXPECT_TRUE(nextWith(ExportPage::kParts, &TExportPageInputs::JobReady));
    EXPECT_TRUE(nextWith(ExportPage::kColumns, &TExportPageInputs::AnyColumnTicked));
    EXPECT_TRUE(nextWith(ExportPage::kChampionship, &TExportPageInputs::ChampionshipSelected));
    EXPECT_TRUE(nextWith(ExportPage::kTables, &TExportPageInputs::AnyTableBox));
    // A ticked section doesn't open the tables page. That page looks at the table boxes, although
    // the sections page comes right after it.
    EXPECT_FALSE(nextWith(ExportPage::kTables, &TExportPageInputs::AnySectionTicked));
    EXPECT_TRUE(nextWith(ExportPage::kSections, &TExportPageInputs::AnySectionTicked));

    // A run: only Cancel.
    TExportPageInputs running = all;
    // Set on top of inputs that meet every condition, on the page where an idle wizard would
    // enable Back and Export. This shows that a run overrides the page conditions and doesn't
    // merely coincide with unmet ones.
    running.Running = true;
    TExportButtons expected;
    // The result is compared as a whole struct, so each button is given a value here instead of
    // relying on the defaults of TExportButtons.
    expected.BackEnabled = expected.NextEnabled = expected.ExportEnabled = expected.CloseVisible = false;
    expected.CancelEnabled = true;
    EXPECT_EQ(TExportWizardState::PageButtons(ExportPage::kRun, running), expected);
}

TEST(ExportWizardFlow, DataKindButtons) {
    // The kind is not the button number plus a fixed offset: button 2 gives 4, button 3 gives 6,
    // and button 11 gives 5. Numbers just outside 1 to 12 give 0, tested at both ends with 0 and
    // 13.
    const std::vector<std::pair<int, int>> kinds = {{1, 3},  {2, 4},  {3, 6},  {4, 7},   {5, 8},  {6, 9},  {7, 10},
                                                    {8, 11}, {9, 12}, {10, 13}, {11, 5}, {12, 14}, {0, 0}, {13, 0}};
    for (const auto &[button, kind] : kinds)
        EXPECT_EQ(TExportWizardState::ExportKindOfButton(button), kind) << button;
    std::vector<int> disabled;
    // Gathers the numbers first and compares them once, so a failure prints the full set of
    // disabled buttons. The range is the same 1 to 12 that has a kind.
    for (int n = 1; n <= 12; ++n) {
        if (TExportWizardState::DataKindButtonDisabledAtStart(n))
            disabled.push_back(n);
    }
    EXPECT_EQ(disabled, (std::vector<int>{4, 5, 8, 9, 10, 12}));
}

// ---- Part boxes ---------------------------------------------------------------

namespace {

// The boxes as "name:ce" letters: c checked, e enabled, '-' for not.
std::string Describe(const TExportPartBoxes &boxes) {
    std::string text;
    // The index is cast to the enum, so the enumerators must run from 0 without gaps. Their order
    // and the object names are part of the expected strings, so renaming or reordering a box
    // changes these texts.
    for (int i = 0; i < kExportPartBoxCount; ++i) {
        const TExportBox &box = boxes[TExportPartBox(i)];
        // Every entry ends in a space, the last one too, and the expected strings carry it.
        // Visible is not part of the text and needs its own check.
        text += std::string(TExportPartBoxes::ObjectName(TExportPartBox(i))) + ':' + (box.Checked ? 'c' : '-')
                + (box.Enabled ? 'e' : '-') + ' ';
    }
    return text;
}

std::string Describe(const TExportTableBoxes &boxes) {
    std::string text;
    // Same format and same demand on the enum as for the part boxes, so both step tests read
    // alike.
    for (int i = 0; i < kExportTableBoxCount; ++i) {
        const TExportBox &box = boxes[TExportTableBox(i)];
        text += std::string(TExportTableBoxes::ObjectName(TExportTableBox(i))) + ':' + (box.Checked ? 'c' : '-')
                + (box.Enabled ? 'e' : '-') + ' ';
    }
    return text;
}

} // namespace

// Each step compares all the boxes, not just the changed one, so an unwanted side effect shows as
// well. Master data, championship and event exclude each other: checking one disables the other
// two. Dependent boxes lose both check and enabling with their parent, as in the last step, where
// unchecking the event also clears the reports and template boxes. The add-on box stays checked
// throughout, untouched by the other rules.
TEST(ExportWizardPartBoxes, RulesStepByStep) {
    using B = TExportPartBox;
    struct TStep {
        B box;
        bool checked;
        // The state of all boxes after the change, in the format of Describe. It builds on the
        // steps before it, so inserting or removing a step can change the later expectations.
        const char *expected;
    };
    // One wizard, one change after the other.
    const std::vector<TStep> steps = {
        // Master data, championship and event are all offered from the start.
        {B::AddOnData, true,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        {B::MasterData, true,
         "cbMasterData:ce cbChampionship:-- cbAddOnData:ce cbEventData:-- cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        // Unchecking the master box offers the other two again.
        {B::MasterData, false,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        // Configuration takes the report templates along.
        {B::Configuration, true,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:ce cbReportTemplates:ce cbEventLog:-e "},
        {B::ReportTemplates, false,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:ce cbReportTemplates:-e cbEventLog:-e "},
        {B::Configuration, false,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        // Championship: master and event off; unchecked: both on.
        {B::Championship, true,
         "cbMasterData:-- cbChampionship:ce cbAddOnData:ce cbEventData:-- cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        {B::Championship, false,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        // Event: its two companions on, master and championship off.
        {B::EventData, true,
         "cbMasterData:-- cbChampionship:-- cbAddOnData:ce cbEventData:ce cbEventAsTemplate:-e "
         "cbEventReports:-e cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        {B::EventReports, true,
         "cbMasterData:-- cbChampionship:-- cbAddOnData:ce cbEventData:ce cbEventAsTemplate:-e "
         "cbEventReports:ce cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        {B::EventAsTemplate, true,
         "cbMasterData:-- cbChampionship:-- cbAddOnData:ce cbEventData:ce cbEventAsTemplate:ce "
         "cbEventReports:ce cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
        {B::EventData, false,
         "cbMasterData:-e cbChampionship:-e cbAddOnData:ce cbEventData:-e cbEventAsTemplate:-- "
         "cbEventReports:-- cbConfiguration:-e cbReportTemplates:-- cbEventLog:-e "},
    };
    TExportPartBoxes boxes;
    // Checked apart because the step strings show this box as enabled, which says nothing about it
    // being hidden.
    EXPECT_FALSE(boxes[B::EventLog].Visible);
    // The step number in the message counts from 0, so step 3 is the one that checks the
    // configuration box.
    for (size_t i = 0; i < steps.size(); ++i) {
        boxes.Change(steps[i].box, steps[i].checked);
        EXPECT_EQ(Describe(boxes), steps[i].expected) << "step " << i;
    }
}

TEST(ExportWizardPartBoxes, InitUnchecksThePartsOfTheLastRun) {
    TExportPartBoxes boxes;
    // This disables championship and event, and the configuration change below checks the report
    // templates by itself. The reset therefore has to undo derived states too, not only the boxes
    // changed here.
    boxes.Change(TExportPartBox::MasterData, true);
    boxes.Change(TExportPartBox::AddOnData, true);
    boxes.Change(TExportPartBox::Configuration, true);
    boxes.ResetForInit();
    for (int i = 0; i < kExportPartBoxCount; ++i)
        EXPECT_FALSE(boxes[TExportPartBox(i)].Checked) << TExportPartBoxes::ObjectName(TExportPartBox(i));
    // Master data, a championship or the event: all three are offered again.
    EXPECT_TRUE(boxes[TExportPartBox::Championship].Enabled);
    EXPECT_TRUE(boxes[TExportPartBox::EventData].Enabled);
    // Stays disabled after the reset because its parent, the configuration box, is unchecked
    // again.
    EXPECT_FALSE(boxes[TExportPartBox::ReportTemplates].Enabled);
    EXPECT_TRUE(boxes[TExportPartBox::MasterData].Enabled);
}

// ---- Table boxes --------------------------------------------------------------

TEST(ExportWizardTableBoxes, RulesStepByStep) {
    using B = TExportTableBox;
    // Unlike the part boxes, these don't exclude each other: checking the club leaves section and
    // host enabled. Rule, team, block and transponder stay unchecked and disabled through all
    // steps.
    struct TStep {
        B box;
        bool checked;
        const char *expected;
        // What AnyChecked must return after the step. It stays true when the persons box is
        // unchecked, because the section box is still checked then.
        bool any;
    };
    const std::vector<TStep> steps = {
        {B::Club, true,
         "cbSection:-e cbRule:-- cbPilot:-- cbHost:-e cbTrack:-- cbClub:ce cbTeam:-- cbBlock:-- cbTransponder:-- ",
         true},
        {B::Club, false,
         "cbSection:-e cbRule:-- cbPilot:-- cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         false},
        // The section box takes the persons along.
        {B::Section, true,
         "cbSection:ce cbRule:-- cbPilot:ce cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         true},
        {B::Pilot, false,
         "cbSection:ce cbRule:-- cbPilot:-e cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         true},
        {B::Section, false,
         "cbSection:-e cbRule:-- cbPilot:-- cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         false},
        // The host box takes the tracks along.
        {B::Host, true,
         "cbSection:-e cbRule:-- cbPilot:-- cbHost:ce cbTrack:ce cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         true},
        {B::Host, false,
         "cbSection:-e cbRule:-- cbPilot:-- cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ",
         false},
    };
    TExportTableBoxes boxes;
    // Must hold before the first change, since the wizard lets the user leave the tables page only
    // when a box is checked.
    EXPECT_FALSE(boxes.AnyChecked());
    for (size_t i = 0; i < steps.size(); ++i) {
        boxes.Change(steps[i].box, steps[i].checked);
        EXPECT_EQ(Describe(boxes), steps[i].expected) << "step " << i;
        EXPECT_EQ(boxes.AnyChecked(), steps[i].any) << "step " << i;
    }
}

TEST(ExportWizardTableBoxes, SelectAndDeselectAndTheTablesTaken) {
    TExportTableBoxes boxes;
    // Checks the three boxes that are enabled from the start and the two that depend on them. The
    // other four stay unchecked, so they add no table to the list below.
    boxes.SelectOptions();
    EXPECT_EQ(Describe(boxes),
              "cbSection:ce cbRule:-- cbPilot:ce cbHost:ce cbTrack:ce cbClub:ce cbTeam:-- cbBlock:-- cbTransponder:-- ");
    // A box can stand for more than one table: five checked boxes give eight names here. The
    // comparison includes the order.
    EXPECT_EQ(boxes.CollectTables(),
              (QStringList{"sections", "users", "user_adds", "host", "track", "g_scheme", "record", "clubs"}));
    // Has to clear the dependent boxes as well and disable them again, which gives the same text
    // as the last step of the test above.
    boxes.DeselectOptions();
    EXPECT_EQ(Describe(boxes),
              "cbSection:-e cbRule:-- cbPilot:-- cbHost:-e cbTrack:-- cbClub:-e cbTeam:-- cbBlock:-- cbTransponder:-- ");
    EXPECT_TRUE(boxes.CollectTables().isEmpty());

    // Every box's tables, in the box order, when all are checked.
    for (int i = 0; i < kExportTableBoxCount; ++i)
        boxes[TExportTableBox(i)].Checked = true;
    // Checked was set directly and not through Change, so no rule ran, and even the boxes that
    // were disabled a moment ago count. CollectTables thus goes by Checked, not by Enabled. The
    // four added boxes bring the list from 8 tables to 22.
    EXPECT_EQ(boxes.CollectTables(),
              (QStringList{"sections", "rules", "e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme",
                           "p_scheme", "points", "users", "user_adds", "host", "track", "g_scheme", "record", "clubs",
                           "team", "association", "event_type", "transponder_set", "transponder_serie",
                           "transponder"}));
}

// ---- Sections -----------------------------------------------------------------

namespace {

// A negative ruleType stands for a section without a rule. The default of 1 gives a rule whose
// type takes no combined sections, and the default keys are all 0, which means empty slots.
TExportSectionEntry Section(uint32_t key, bool ticked, int ruleType = 1, std::array<uint32_t, 6> combined = {}) {
    TExportSectionEntry entry;
    entry.Key = key;
    entry.Ticked = ticked;
    entry.HasRule = ruleType >= 0;
    // Without a rule the type is stored as 0, so the helper's negative marker never reaches
    // CollectSections; HasRule alone tells the two cases apart.
    entry.RuleType = ruleType < 0 ? 0 : ruleType;
    entry.CombinedKeys = combined;
    return entry;
}

} // namespace

// With 70 ticked entries, a fixed limit below that number would show as missing keys at the end.
// The list also has to keep the order of the entries.
TEST(ExportWizardSections, EverySectionOfManyIsTaken) {
    std::vector<TExportSectionEntry> entries;
    QList<uint32_t> expected;
    for (uint32_t key = 1; key <= 70; ++key) {
        entries.push_back(Section(key, true));
        expected << key;
    }
    EXPECT_EQ(TExportWizardState::CollectSections(entries), expected);
}

TEST(ExportWizardSections, CombinedSectionsRulesAndDuplicates) {
    struct TCase {
        const char *what;
        std::vector<TExportSectionEntry> entries;
        QList<uint32_t> expected;
    };
    // The result keeps the place of a key's first appearance. In the duplicates case 5 is taken
    // for itself, 20 adds 6 and then 20 since 5 is already there, 21 adds only itself, and the
    // last entry, 6, adds nothing: 5, 6, 20, 21. A ticked section without a rule is dropped, so 13
    // is missing while 14 stays. Key 0 is skipped both as a combined slot and as a section's own
    // key.
    const std::vector<TCase> cases = {
        {"Open/Promo rule: its combined sections first, zeros skipped",
         {Section(10, true, 4, {3, 0, 5, 0, 0, 0})},
         {3, 5, 10}},
        {"rule type 3 too", {Section(11, true, 3, {7, 8, 0, 0, 0, 0})}, {7, 8, 11}},
        {"other rule types keep to the section itself", {Section(12, true, 2, {7, 8, 0, 0, 0, 0})}, {12}},
        {"a section without rule adds nothing", {Section(13, true, -1), Section(14, true)}, {14}},
        {"unticked adds nothing, also not its combined ones",
         {Section(15, false, 4, {1, 2, 0, 0, 0, 0}), Section(16, true)},
         {16}},
        {"a key once: a combined section ticked on its own, and two Open rules sharing one",
         {Section(5, true), Section(20, true, 4, {5, 6, 0, 0, 0, 0}), Section(21, true, 4, {6, 20, 0, 0, 0, 0}),
          Section(6, true)},
         {5, 6, 20, 21}},
        {"key 0 never", {Section(0, true)}, {}},
    };
    // The case's text is the failure message, so it should name the rule that the case covers.
    for (const TCase &c : cases)
        EXPECT_EQ(TExportWizardState::CollectSections(c.entries), c.expected) << c.what;
}
