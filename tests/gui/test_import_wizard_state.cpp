// The import dialog's rules without a window: the page flow of every import
// kind, the buttons on every page, the modes and data kinds offered, and the
// archive's part boxes.

#include "exchange/DataImport.h"
#include "gui/exchange/ImportWizardState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
using namespace ImportWizardPage;
using TButtons = TImportWizardState::TButtons;

// The expected buttons of a wizard that is not running an import. Cancel is set in every result,
// so a call names only the four flags that differ from page to page.
TButtons Buttons(bool back, bool next, bool import, bool close)
{
    TButtons buttons;
    buttons.Back = back;
    buttons.Next = next;
    buttons.Import = import;
    buttons.Cancel = true;
    buttons.Close = close;
    return buttons;
}

// Turns the flags into text for the failure message. Buttons(true, false, true, false) reads
// "back=1 next=0 import=1 cancel=1 close=0".
std::string Describe(const TButtons &b)
{
    return std::string("back=") + (b.Back ? "1" : "0") + " next=" + (b.Next ? "1" : "0") + " import="
           + (b.Import ? "1" : "0") + " cancel=" + (b.Cancel ? "1" : "0") + " close=" + (b.Close ? "1" : "0");
}

// A wizard of that kind with an existing file chosen.
TImportWizardState WithFile(int kind)
{
    TImportWizardState state;
    state.Start(kind);
    // Without a chosen file Next() refuses to leave the file page, so the tests that walk the
    // pages depend on this call.
    state.FileChosen(true);
    return state;
}
} // namespace

// Checks the static page table alone, with no wizard object. Each neighbouring pair of a row is
// tested in both directions, so Back has to undo Next.
TEST(ImportWizardFlow, NextAndBackFollowTheKindsPages)
{
    struct TRow {
        int kind;
        std::vector<int> pages;  // Next from the first page on
    };
    const std::vector<TRow> rows = {
        {ImportKind::kXml, {kFile, kRun}},
        {ImportKind::kCsv, {kFile, kDataKind, kFieldMatch, kRun}},
        {ImportKind::kExcel, {kFile, kDataKind, kFieldMatch, kRun}},
        {ImportKind::kArchive, {kFile, kArchiveParts, kRun}},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        // The bound is written as i + 1 so that pages[i + 1] stays inside the row: four pages give
        // three pairs, i = 0 to 2.
        for (size_t i = 0; i + 1 < row.pages.size(); ++i) {
            EXPECT_EQ(TImportWizardState::NextPage(row.kind, row.pages[i]), row.pages[i + 1]);
            EXPECT_EQ(TImportWizardState::PreviousPage(row.kind, row.pages[i + 1]), row.pages[i]);
        }
        // -1 means there is no such page; it marks both ends of every flow.
        EXPECT_EQ(TImportWizardState::NextPage(row.kind, kRun), -1);
        EXPECT_EQ(TImportWizardState::PreviousPage(row.kind, kFile), -1);
        // Pages the kind does not pass have no step.
        for (int page = kFile; page <= kSectionMapping; ++page) {
            const bool passes = std::find(row.pages.begin(), row.pages.end(), page) != row.pages.end();
            // kSectionMapping stands in no row, so it is expected to have no step for any kind
            // here. The wizard object handles that page itself, see
            // SectionMappingPageLeadsToTheRun.
            if (!passes) {
                EXPECT_EQ(TImportWizardState::NextPage(row.kind, page), -1) << page;
                EXPECT_EQ(TImportWizardState::PreviousPage(row.kind, page), -1) << page;
            }
        }
    }
    // This kind has no page flow at all: even the file page leads nowhere.
    EXPECT_EQ(TImportWizardState::NextPage(ImportKind::kAssociation, kFile), -1);
}

// Walks one wizard per row and compares page and buttons after each step. In the rows Close is on
// only on the file page, Import only on the run page, and Next everywhere but on the run page.
TEST(ImportWizardFlow, ButtonsOnEveryStepThereAndBack)
{
    struct TStep {
        // Any text other than "next" is carried out as Back().
        const char *action;  // "next", "back"
        int page;
        TButtons buttons;
    };
    struct TRow {
        int kind;
        // Has no effect for XML and archive, whose flows never reach the field match page where
        // the value is reported.
        bool sourceRead;  // for the table kinds: the file was read
        std::vector<TStep> steps;
    };
    const std::vector<TRow> rows = {
        {ImportKind::kXml, true,
         {{"next", kRun, Buttons(true, false, true, false)}, {"back", kFile, Buttons(false, true, false, true)}}},
        {ImportKind::kArchive, true,
         {{"next", kArchiveParts, Buttons(true, true, false, false)},
          {"next", kRun, Buttons(true, false, true, false)},
          {"back", kArchiveParts, Buttons(true, true, false, false)},
          {"back", kFile, Buttons(false, true, false, true)}}},
        {ImportKind::kCsv, true,
         {{"next", kDataKind, Buttons(true, true, false, false)},
          {"next", kFieldMatch, Buttons(true, true, false, false)},
          {"next", kRun, Buttons(true, false, true, false)},
          {"back", kFieldMatch, Buttons(true, true, false, false)},
          {"back", kDataKind, Buttons(true, true, false, false)},
          {"back", kFile, Buttons(false, true, false, true)}}},
        // A file that could not be read: the run page offers no Import.
        {ImportKind::kExcel, false,
         {{"next", kDataKind, Buttons(true, true, false, false)},
          {"next", kFieldMatch, Buttons(true, true, false, false)},
          {"next", kRun, Buttons(true, false, false, false)},
          {"back", kFieldMatch, Buttons(true, true, false, false)}}},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        TImportWizardState state = WithFile(row.kind);
        EXPECT_EQ(state.Buttons(), Buttons(false, true, false, true)) << Describe(state.Buttons());
        for (const TStep &step : row.steps) {
            SCOPED_TRACE(std::string(step.action) + " to " + std::to_string(step.page));
            // The conversion to std::string makes this a comparison of text; two const char
            // pointers would be compared by address.
            const bool moved = std::string(step.action) == "next" ? state.Next() : state.Back();
            EXPECT_TRUE(moved);
            // Plays the dialog's part: on reaching the field match page it reports how reading the
            // file went. This has to happen before the step to the run page, because the result
            // decides about Import there. In the Excel row it is false, so Next stays on here but
            // Import is off on the run page.
            if (state.Page() == kFieldMatch && state.SourcePending())
                state.SourceRead(row.sourceRead);
            EXPECT_EQ(state.Page(), step.page);
            EXPECT_EQ(state.Buttons(), step.buttons) << Describe(state.Buttons());
        }
    }
}

TEST(ImportWizardFlow, FileKindAndFileDecideNext)
{
    TImportWizardState state;
    state.Start(ImportKind::kCsv);
    EXPECT_FALSE(state.Buttons().Next);
    // Next() has to refuse by itself, not only through the disabled button: it returns false and
    // the page stays.
    EXPECT_FALSE(state.Next());
    EXPECT_EQ(state.Page(), kFile);

    // A name that is no file keeps Next off.
    state.FileChosen(false);
    EXPECT_FALSE(state.Buttons().Next);
    state.FileChosen(true);
    EXPECT_TRUE(state.Buttons().Next);
    // Another file kind forgets the file.
    state.FileKindChanged(ImportKind::kXml);
    EXPECT_FALSE(state.Buttons().Next);
    EXPECT_FALSE(state.HasFile());
}

// Pending and ready are two separate answers. A source still to be read is pending and not ready,
// one read well is ready and not pending, and one that failed is neither.
TEST(ImportWizardFlow, SourceIsReadAgainAfterEveryChange)
{
    TImportWizardState state = WithFile(ImportKind::kCsv);
    // Two steps lead from the file page over the data kind to the field match page, where the
    // source is due to be read.
    ASSERT_TRUE(state.Next());
    ASSERT_TRUE(state.Next());
    ASSERT_TRUE(state.SourcePending());
    state.SourceRead(true);
    EXPECT_FALSE(state.SourcePending());
    EXPECT_TRUE(state.SourceReady());

    // Back to the data kind and another kind chosen: read again.
    ASSERT_TRUE(state.Back());
    state.DataKindChanged();
    EXPECT_TRUE(state.SourcePending());
    EXPECT_FALSE(state.SourceReady());
    // A failed read also ends the pending state, so the source is not asked for again until
    // something changes.
    state.SourceRead(false);
    EXPECT_FALSE(state.SourcePending());
    EXPECT_FALSE(state.SourceReady());

    // A new file and a run mark the source pending too.
    state.FileChosen(true);
    EXPECT_TRUE(state.SourcePending());
    state.SourceRead(true);
    // Even a source that was read well counts as pending after a run, so a second import reads the
    // file afresh.
    state.RunStarted();
    state.RunEnded();
    EXPECT_TRUE(state.SourcePending());
}

TEST(ImportWizardFlow, CancelReturnsToTheFilePage)
{
    TImportWizardState state = WithFile(ImportKind::kArchive);
    ASSERT_TRUE(state.Next());
    ASSERT_TRUE(state.Next());
    // Goes from the run page straight to the first page, past the archive parts. The chosen file
    // is kept, which is why Next is expected to be on below.
    state.Cancel();
    EXPECT_EQ(state.Page(), kFile);
    EXPECT_EQ(state.Buttons(), Buttons(false, true, false, true)) << Describe(state.Buttons());
}

TEST(ImportWizardFlow, DuringARunOnlyCancelWorksAndCloseIsRefused)
{
    TImportWizardState state = WithFile(ImportKind::kXml);
    ASSERT_TRUE(state.Next());
    state.RunStarted();
    // Spelled out flag by flag, as this is the one state in which only Cancel is on.
    TButtons running;
    running.Back = running.Next = running.Import = false;
    running.Cancel = true;
    running.Close = false;
    EXPECT_EQ(state.Buttons(), running) << Describe(state.Buttons());
    EXPECT_FALSE(state.CanClose());
    EXPECT_FALSE(state.Back());
    EXPECT_FALSE(state.Next());
    state.Cancel();  // the dialog stops the chain; the page stays
    EXPECT_EQ(state.Page(), kRun);
    state.RunEnded();
    EXPECT_TRUE(state.CanClose());
}

TEST(ImportWizardFlow, SectionMappingPageLeadsToTheRun)
{
    TImportWizardState state = WithFile(ImportKind::kArchive);
    ASSERT_TRUE(state.Next());
    ASSERT_TRUE(state.Next());
    // The mapping page is entered by this call only, since NextPage() never leads to it. It offers
    // the same buttons as the run page, so Import can be pressed from there.
    state.ShowSectionMapping();
    EXPECT_EQ(state.Page(), kSectionMapping);
    EXPECT_EQ(state.Buttons(), Buttons(true, false, true, false)) << Describe(state.Buttons());
    // Starting the run leaves the mapping page by itself; the test makes no Next() call for it.
    state.RunStarted();
    EXPECT_EQ(state.Page(), kRun);
    // Back from the mapping page goes where Back from the run page goes.
    TImportWizardState other = WithFile(ImportKind::kArchive);
    ASSERT_TRUE(other.Next());
    ASSERT_TRUE(other.Next());
    other.ShowSectionMapping();
    ASSERT_TRUE(other.Back());
    EXPECT_EQ(other.Page(), kArchiveParts);
}

TEST(ImportWizardChoices, ModesKindsAndFileButtons)
{
    for (int kind : {ImportKind::kXml, ImportKind::kCsv, ImportKind::kExcel, ImportKind::kArchive}) {
        // Modes 0 to 3 exist, and only the pair of mode 3 and archive is refused. Mode 4, checked
        // after the loop, is out of range.
        for (int mode = 0; mode < 4; ++mode)
            EXPECT_EQ(TImportWizardState::ModeEnabled(kind, mode), !(mode == 3 && kind == ImportKind::kArchive))
                << kind << "/" << mode;
    }
    EXPECT_FALSE(TImportWizardState::ModeEnabled(ImportKind::kCsv, 4));

    struct TKind {
        // Buttons count from 1. The codes follow no order, so button 4 gives 38 and button 5 gives
        // 3, and a disabled button still has its code.
        int button, code;
        bool enabled;
    };
    const TKind kinds[] = {{1, 0, true},   {2, 1, true},   {3, 2, true},    {4, 38, false},
                           {5, 3, false},  {6, 16, true},  {7, 17, true},   {8, 32, false},
                           {9, 19, false}, {10, 39, false}, {11, 41, true}, {12, 24, false}};
    for (const TKind &kind : kinds) {
        EXPECT_EQ(DataKindOfButton(kind.button), kind.code) << kind.button;
        // The list is in button order but counts from 0, so button 12 is entry 11.
        EXPECT_EQ(ImportDataKinds()[size_t(kind.button - 1)].Enabled, kind.enabled) << kind.button;
    }
    // 0 and 13 are the values just outside the buttons 1 to 12.
    EXPECT_EQ(DataKindOfButton(0), -1);
    EXPECT_EQ(DataKindOfButton(13), -1);

    // The buttons have an order of their own: the archive is the third and Excel the fourth.
    EXPECT_EQ(ImportKindOfFileButton(1), ImportKind::kXml);
    EXPECT_EQ(ImportKindOfFileButton(2), ImportKind::kCsv);
    EXPECT_EQ(ImportKindOfFileButton(3), ImportKind::kArchive);
    EXPECT_EQ(ImportKindOfFileButton(4), ImportKind::kExcel);
    EXPECT_EQ(ImportKindOfFileButton(5), -1);
}

// ---- The part boxes ----------------------------------------------------------------

namespace {
using TBox = TImportPartBoxes::TBox;
using TParts = TImportPartBoxes::TParts;

// Parts by letter: M master, C championship, A add-on, E event, R event
// report, T report templates, D media, L event log.
TParts Parts(const std::string &letters)
{
    // The braces set every part to false, so a part whose letter is not given is absent and ""
    // means an empty archive.
    TParts parts{};
    // A letter's place here is its index in TParts, so the string has to keep the order of the
    // parts: "CA" sets entries 1 and 2. Only these eight letters may be passed, as find() has no
    // valid index for another.
    const std::string order = "MCAERTDL";
    for (char c : letters)
        parts[order.find(c)] = true;
    return parts;
}

// Enabled and checked of the eight boxes as "e/c" letters: "EC" enabled
// and checked, "E-" enabled only, "--" neither.
std::string Boxes(const TImportPartBoxes &boxes)
{
    std::string text;
    for (int box = 0; box < TImportPartBoxes::BoxCount; ++box) {
        // Relies on the box values running from 0 to BoxCount - 1; the columns of the expected
        // strings follow that order.
        const auto b = static_cast<TBox>(box);
        if (!text.empty())
            text += ' ';
        text += boxes.Enabled(b) ? 'E' : '-';
        text += boxes.Checked(b) ? 'C' : '-';
    }
    return text;
}
} // namespace

TEST(ImportPartBoxes, LoadedFromWhatTheArchiveHolds)
{
    //                      Master Champ AddOn Event Reports Config Templ Mapping
    struct TRow {
        const char *parts;
        const char *boxes;
    };
    // Section mapping is enabled by master, championship or event data, but starts unchecked.
    // Templates enable two boxes, their own and the configuration, while media enable the
    // configuration alone.
    const TRow rows[] = {
        {"", "-- -- -- -- -- -- -- --"},
        {"M", "EC -- -- -- -- -- -- E-"},
        {"C", "-- EC -- -- -- -- -- E-"},
        {"A", "-- -- EC -- -- -- -- --"},
        {"ER", "-- -- -- EC EC -- -- E-"},
        {"T", "-- -- -- -- -- EC EC --"},
        {"D", "-- -- -- -- -- EC -- --"},
        {"L", "-- -- -- -- -- -- -- --"},
        {"MCAERTD", "EC EC EC EC EC EC EC E-"},
    };
    for (const TRow &row : rows) {
        TImportPartBoxes boxes;
        boxes.Load(Parts(row.parts));
        EXPECT_EQ(Boxes(boxes), row.boxes) << row.parts;
        // Right after loading, the job takes everything the archive holds. That includes the event
        // log "L", which has no box to show it.
        EXPECT_EQ(boxes.JobParts(), Parts(row.parts)) << row.parts;
    }
    EXPECT_EQ(Boxes(TImportPartBoxes()), "-- -- -- -- -- -- -- --");
}

TEST(ImportPartBoxes, GoverningBoxesAndTheJobsParts)
{
    struct TRow {
        const char *parts;
        TBox box;
        bool checked;
        const char *boxes;
        const char *jobParts;
    };
    // Unchecking a governor both disables and unchecks the box below it: "MC" without master
    // leaves "E- --" and an empty job. Configuration stands for no part of its own, so "T" with
    // only the templates unchecked gives an empty job too, although configuration stays checked.
    // Section mapping never adds a part.
    const TRow rows[] = {
        // Master governs championship while the archive has it.
        {"MC", TImportPartBoxes::MasterData, false, "E- -- -- -- -- -- -- E-", ""},
        {"M", TImportPartBoxes::MasterData, false, "E- -- -- -- -- -- -- E-", ""},
        // Event governs its reports while the archive has them.
        {"ER", TImportPartBoxes::EventData, false, "-- -- -- E- -- -- -- E-", ""},
        {"E", TImportPartBoxes::EventData, false, "-- -- -- E- -- -- -- E-", ""},
        {"ER", TImportPartBoxes::EventReports, false, "-- -- -- EC E- -- -- E-", "E"},
        // Configuration governs the templates; media go whenever present.
        {"TD", TImportPartBoxes::Configuration, false, "-- -- -- -- -- E- -- --", "D"},
        {"D", TImportPartBoxes::Configuration, false, "-- -- -- -- -- E- -- --", "D"},
        {"T", TImportPartBoxes::ReportTemplates, false, "-- -- -- -- -- EC E- --", ""},
        // Other boxes govern nothing.
        {"MCA", TImportPartBoxes::AddOnData, false, "EC EC E- -- -- -- -- E-", "MC"},
        {"MC", TImportPartBoxes::Championship, false, "EC E- -- -- -- -- -- E-", "M"},
        {"M", TImportPartBoxes::SectionMapping, true, "EC -- -- -- -- -- -- EC", "M"},
        // A disabled box cannot be checked.
        {"M", TImportPartBoxes::EventData, true, "EC -- -- -- -- -- -- E-", "M"},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(std::string(row.parts) + " box " + std::to_string(int(row.box)));
        // Fresh boxes for every row, so that one row's unchecking cannot reach the next.
        TImportPartBoxes boxes;
        boxes.Load(Parts(row.parts));
        boxes.SetChecked(row.box, row.checked);
        EXPECT_EQ(Boxes(boxes), row.boxes);
        EXPECT_EQ(boxes.JobParts(), Parts(row.jobParts));
    }
}

// Unchecking a governor loses the check of the box below it for good; the user has to set it again
// by hand.
TEST(ImportPartBoxes, CheckingTheGovernorAgainEnablesButDoesNotCheck)
{
    TImportPartBoxes boxes;
    boxes.Load(Parts("MCTD"));
    boxes.SetChecked(TImportPartBoxes::MasterData, false);
    boxes.SetChecked(TImportPartBoxes::MasterData, true);
    EXPECT_TRUE(boxes.Enabled(TImportPartBoxes::Championship));
    EXPECT_FALSE(boxes.Checked(TImportPartBoxes::Championship));
    boxes.SetChecked(TImportPartBoxes::Championship, true);
    boxes.SetChecked(TImportPartBoxes::Configuration, false);
    boxes.SetChecked(TImportPartBoxes::Configuration, true);
    EXPECT_TRUE(boxes.Enabled(TImportPartBoxes::ReportTemplates));
    EXPECT_FALSE(boxes.Checked(TImportPartBoxes::ReportTemplates));
    // Championship was checked again by hand and counts, the templates were not and drop out, and
    // media go along in any case: "MCTD" becomes "MCD".
    EXPECT_EQ(boxes.JobParts(), Parts("MCD"));
}
