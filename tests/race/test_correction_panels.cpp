// The correction panels of the race window, headless: the layout of the
// panels in rows with the strip growing with them (also on a host narrower
// than one panel, and after the host was resized), and the two corrections
// made by clicking the panels' buttons.

#include "race/PanelManager.h"

#include "model/phases/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/phases/GroupManager.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include "OnlineRaceFixture.h"
#include "RefusedCommit.h"

#include <sqlite3.h>
#include "TiedRule.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks the correction panels by building their widgets in memory and clicking the buttons in
// code. SetUp nests strip, frame and host, puts a panel manager on the host and makes one stored
// section active; the layout tests then compare panel positions and strip height with fixed pixel
// values. The click tests seat a driver through SeatDriver, enable the buttons and click: a click
// finds its driver by the panel's number in the current group, so the seating has to come before
// it. The effect is read from the driver's live result, the laps table and the recorded
// announcements.
class CorrectionPanelsTest : public TOnlineRaceFixture {
protected:
    // Height of the strip before any layout. The expected heights start from it: with three rows
    // 200 - 144 + 3 * 41 + 120 = 299, with one row 217.
    static constexpr int kStripHeight = 200;

    // The section is inserted before its key is used to make it the active one. SeatDriver later
    // builds its groups in this section.
    void SetUp() override
    {
        TOnlineRaceFixture::SetUp();
        // The race window's strip holds a frame that holds the host.
        strip_ = std::make_unique<QWidget>();
        // Wider than the host on purpose: 400 pixels would take five cells of 68, so four columns
        // show that the host's width decides.
        strip_->resize(400, kStripHeight);
        // Frame and host are plain pointers because Qt gives them to their parent: deleting the
        // strip deletes both.
        auto *frame = new QWidget(strip_.get());
        host_ = new QWidget(frame);
        host_->resize(300, 120);
        panels_ = std::make_unique<TRace_PanelManager>(host_, *raceManager_);
        tied_ = std::make_unique<TTiedSection>(*engine_);
        tied_->section->Insert();
        tied_->section->SetTrack(track_.get());
        raceManager_->GetSectionManager().AddSection(tied_->section.get());
        raceManager_->GetSectionManager().SetActiveSection(tied_->section->GetKey());
    }
    // The panels go first, while the host they were built on still exists, then the strip with its
    // children. Section and drivers are released before the base fixture takes down the rest.
    void TearDown() override
    {
        panels_.reset();
        strip_.reset();
        tied_.reset();
        drivers_.clear();
        TOnlineRaceFixture::TearDown();
    }

    // Numbers start at 1, so the panel at index i carries number i + 1. The panels stay hidden
    // until Arrange lays them out, and their buttons stay disabled until EnableButtons.
    void AddPanels(int count)
    {
        for (int number = 1; number <= count; ++number)
            panels_->AddPanel(number, 0, QStringLiteral("tx%1").arg(number));
    }

    TQOR_Section &RaceSection() const { return *tied_->section; }

    // A driver with its live result, seated first in the current group of
    // the race type (qualifying or final) of the active section.
    TCore_RaceResults &SeatDriver(TGroupType raceType, uint32_t laps)
    {
        auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
        driver->SetKey(501);
        // The heat has to exist before it can be selected; selecting counts from 1.
        driver->EnsureQualyHeats(1);
        driver->SelectQualyHeat(1);
        TQOR_Group *group = nullptr;
        RaceSection().SelectRaceType(raceType);
        if (raceType == TGroupType::gtFinal) {
            // The final manager takes the group over and hands back a plain pointer, which is used
            // from here on because the unique_ptr is empty after the move.
            auto final = std::make_unique<TQOR_Group>(*engine_);
            final->SetRaceType(TGroupType::gtFinal);
            final->SetSection(&RaceSection());
            group = RaceSection().GetFinalManager().AddGroup(std::move(final));
            RaceSection().GetFinalManager().SetCurrentGroup(group);
        } else {
            TRace_GroupManager &manager = *RaceSection().GetGroupManager(raceType);
            // Going down to 0 first drops the group of an earlier call. Otherwise the earlier
            // driver could still sit in first place and take the clicks meant for the new one.
            manager.SetGroupCount(0);
            manager.SetGroupCount(1);
            group = manager.GetGroup(0);
            manager.SetCurrentGroup(group);
        }
        group->AppendParticipant(driver.get(), true);
        TCore_RaceResults *result = ResultOf(driver.get());
        result->SetContext(raceManager_.get());
        result->SetLaps(laps);
        // The group and the returned reference both rely on this driver, so it is kept until
        // teardown. Moving the unique_ptr, or growing the vector, does not move the driver itself.
        drivers_.push_back(std::move(driver));
        return *result;
    }

    // The button of panel `number` with that face; both buttons of a panel
    // carry the same name.
    QPushButton *Button(int number, const QString &face) const
    {
        // The name alone gives two buttons, so the text decides. A button deleted with its panel
        // is no longer found, which gives nullptr.
        for (QPushButton *button : host_->findChildren<QPushButton *>(QStringLiteral("Button_%1").arg(number)))
            if (button->text() == face)
                return button;
        return nullptr;
    }

    QPoint PanelAt(int index) const { return panels_->GetPanel(index)->Box()->pos(); }

    std::unique_ptr<QWidget> strip_;
    QWidget *host_ = nullptr;
    std::unique_ptr<TRace_PanelManager> panels_;
    std::unique_ptr<TTiedSection> tied_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};

// Cells are 68 pixels wide and 40 high and start at (4, 2). Four take 272 of the 300 pixels and a
// fifth would need 340, so ten panels need three rows. Index 9 is column 1 of row 2: x = 4 + 68 =
// 72, y = 2 + 2 * 40 = 82.
TEST_F(CorrectionPanelsTest, TenPanelsOnA300PixelHostFillFourColumnsAndThreeRows)
{
    AddPanels(10);
    EXPECT_FALSE(panels_->GetPanel(0)->IsShown());

    panels_->Arrange(true);

    EXPECT_EQ(panels_->GetColumns(), 4);
    EXPECT_EQ(panels_->GetRows(), 3);
    EXPECT_EQ(strip_->height(), kStripHeight - 144 + 3 * 41 + 120);
    EXPECT_EQ(PanelAt(0), QPoint(4, 2));
    EXPECT_EQ(PanelAt(4), QPoint(4, 42));
    EXPECT_EQ(PanelAt(9), QPoint(72, 82));
    EXPECT_EQ(panels_->CountShown(false), 10);
    // A box is 41 pixels high while rows step by 40, so neighbouring rows share one pixel line.
    EXPECT_EQ(panels_->GetPanel(9)->Box()->size(), QSize(64, 41));
}

// Arrange(true) lays out and shows every panel, Arrange(false) packs only those shown, in their
// order: indexes 2, 5 and 9 move to cells 0, 1 and 2, at x = 4, 72 and 140.
TEST_F(CorrectionPanelsTest, ArrangingTheShownPanelsLaysOutOnlyThoseInTheFirstCells)
{
    AddPanels(10);
    panels_->Arrange(true);
    for (int i = 0; i < 10; ++i)
        panels_->GetPanel(i)->SetShown(i == 2 || i == 5 || i == 9);

    panels_->Arrange(false);

    EXPECT_EQ(panels_->GetRows(), 1);
    EXPECT_EQ(strip_->height(), kStripHeight - 144 + 41 + 120);
    EXPECT_EQ(PanelAt(2), QPoint(4, 2));
    EXPECT_EQ(PanelAt(5), QPoint(72, 2));
    EXPECT_EQ(PanelAt(9), QPoint(140, 2));
    EXPECT_FALSE(panels_->GetPanel(0)->IsShown());
    EXPECT_EQ(panels_->CountShown(false), 3);
}

// No whole cell of 68 fits into 50 pixels, so plain division would give 0 columns. The count stays
// at 1, and the third panel lands at y = 2 + 2 * 40 = 82.
TEST_F(CorrectionPanelsTest, AHostNarrowerThanOnePanelStillTakesOneColumn)
{
    AddPanels(3);
    host_->resize(50, 120);

    panels_->Arrange(true);

    EXPECT_EQ(panels_->GetColumns(), 1);
    EXPECT_EQ(panels_->GetRows(), 3);
    EXPECT_EQ(PanelAt(2), QPoint(4, 82));
}

TEST_F(CorrectionPanelsTest, ResizingTheHostRearrangesThePanels)
{
    // Qt holds back the resize event of a hidden widget until it is shown, so the strip must be
    // visible for the resize below to reach the panels at once.
    strip_->show();
    AddPanels(5);
    panels_->Arrange(true);
    ASSERT_EQ(panels_->GetColumns(), 4);

    // Two cells take 136 of the 140 pixels, so five panels need three rows with the last one
    // alone. No Arrange call follows: the resize itself has to trigger the layout.
    host_->resize(140, 120);

    EXPECT_EQ(panels_->GetColumns(), 2);
    EXPECT_EQ(panels_->GetRows(), 3);
    EXPECT_EQ(PanelAt(4), QPoint(4, 82));
}

// A placeholder handed over to a registered driver gives up its own panel,
// wherever it stands in the strip: the panels of the other drivers stay.
TEST_F(CorrectionPanelsTest, RemovingThePanelOfANumberTakesOnlyThatPanel)
{
    struct TCase {
        int number;
        bool removed;
        std::vector<int> left;
    };
    const TCase cases[] = {
        {3, true, {1, 2, 4, 5}}, // in the middle, not the last
        {1, true, {2, 3, 4, 5}},
        {5, true, {1, 2, 3, 4}},
        {9, false, {1, 2, 3, 4, 5}}, // no panel carries it
        {0, false, {1, 2, 3, 4, 5}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.number);
        // Each case starts from five fresh panels, since the case before may have taken one away.
        panels_->Clear();
        AddPanels(5);
        panels_->Arrange(true);
        // A QPointer turns null when its object is deleted, which tells a deleted box from a
        // hidden one. Only the removing cases look a panel up: numbers 9 and 0 would ask for
        // indexes 8 and -1.
        QPointer<QGroupBox> box = c.removed ? panels_->GetPanel(c.number - 1)->Box() : nullptr;

        EXPECT_EQ(panels_->RemovePanelOf(c.number), c.removed);
        panels_->Arrange(false);

        std::vector<int> left;
        for (int i = 0; i < panels_->GetCount(); ++i)
            left.push_back(panels_->GetPanel(i)->GetNumber());
        EXPECT_EQ(left, c.left);
        if (c.removed) {
            EXPECT_TRUE(box.isNull());
        }
        // With four panels left the last sits in cell 3 at (208, 2), with five in cell 4 at (4,
        // 42).
        EXPECT_EQ(panels_->CountShown(false), static_cast<int>(c.left.size()));
        // The remaining panels close the gap.
        EXPECT_EQ(PanelAt(static_cast<int>(c.left.size()) - 1),
                  QPoint(((static_cast<int>(c.left.size()) - 1) % 4) * 68 + 4,
                         ((static_cast<int>(c.left.size()) - 1) / 4) * 40 + 2));
    }
}

TEST_F(CorrectionPanelsTest, RemovingThePanelOfANumberTwiceTakesTheSecondOfTheSameNumberToo)
{
    // Panels of on-the-fly drivers are appended; should a number be given
    // twice, each request takes one panel.
    AddPanels(2);
    // The numbers are now 1, 2, 2. The removals leave 1, 2 and then 1, and the third request finds
    // nothing.
    panels_->AddPanel(2, 0, QString());
    EXPECT_TRUE(panels_->RemovePanelOf(2));
    ASSERT_EQ(panels_->GetCount(), 2);
    EXPECT_EQ(panels_->GetPanel(1)->GetNumber(), 2);
    EXPECT_TRUE(panels_->RemovePanelOf(2));
    EXPECT_FALSE(panels_->RemovePanelOf(2));
    ASSERT_EQ(panels_->GetCount(), 1);
    EXPECT_EQ(panels_->GetPanel(0)->GetNumber(), 1);
    EXPECT_TRUE(Button(2, QStringLiteral("+")) == nullptr);
}

// A pilot number of 0 counts as none, so the caption then holds the panel's number alone.
TEST_F(CorrectionPanelsTest, CaptionsCarryThePilotNumberWhenThereIsOne)
{
    TRace_CorrectionPanel *numbered = panels_->AddPanel(3, 17, QStringLiteral("4711"));
    TRace_CorrectionPanel *plain = panels_->AddPanel(4, 0, QStringLiteral("4712"));

    EXPECT_EQ(numbered->GetCaption(), QStringLiteral("# 3 / 17"));
    EXPECT_EQ(plain->GetCaption(), QStringLiteral("# 4"));
    // Both buttons of a panel share their name and start disabled.
    const auto buttons = host_->findChildren<QPushButton *>(QStringLiteral("Button_3"));
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_FALSE(buttons[1]->isEnabled());
    panels_->EnableButtons(true);
    EXPECT_TRUE(Button(3, QStringLiteral("+"))->isEnabled());
    // Marking panel 3 disables its minus button, while that of panel 4 stays enabled.
    panels_->MarkPanel(3);
    EXPECT_FALSE(Button(3, QStringLiteral("-"))->isEnabled());
    EXPECT_TRUE(Button(4, QStringLiteral("-"))->isEnabled());
}

TEST_F(CorrectionPanelsTest, MinusTakesOneCountedLapOffEvenWhileNoHeatRunsButNeverBelowZero)
{
    const struct {
        uint32_t laps;
        uint32_t after;
        bool corrected;
        size_t messages;
    } cases[] = {{0, 0, false, 0}, {3, 2, true, 1}};
    // With 0 laps the click changes nothing, sets no correction mark and announces nothing; with 3
    // it leaves 2, marks the result as corrected and announces once.
    for (const auto &c : cases) {
        raceManager_->SetRaceState(TRaceState::rsIdle);
        recorder_.heard.clear();
        TCore_RaceResults &result = SeatDriver(TGroupType::gtQualy, c.laps);
        panels_->Clear();
        AddPanels(1);
        // In Qt click() does nothing on a disabled button, and new panels start disabled. Without
        // this line the case with 0 laps would pass without testing anything.
        panels_->EnableButtons(true);

        Button(1, QStringLiteral("-"))->click();

        EXPECT_EQ(result.GetLaps(), c.after) << c.laps;
        EXPECT_EQ(result.IsCorrected(), c.corrected) << c.laps;
        ASSERT_EQ(recorder_.heard.size(), c.messages) << c.laps;
        if (c.messages) {
            EXPECT_EQ(recorder_.heard[0], std::make_tuple(78, uint8_t(9), 0));
        }
    }
}

TEST_F(CorrectionPanelsTest, AManualLapInAFinalWithoutStartModeCountsNothing)
{
    // Code 4 lies outside the start modes 0 to 3 that the plus test goes through. The click must
    // then leave no counted lap, no entry in the lap list and no row.
    tied_->Rule()->GetFinalScheme()->SetStartModeCode(4);
    TCore_RaceResults &result = SeatDriver(TGroupType::gtFinal, 0);
    AddPanels(1);
    panels_->EnableButtons(true);

    Button(1, QStringLiteral("+"))->click();

    EXPECT_EQ(result.GetLaps(), 0u);
    EXPECT_EQ(result.GetLapList().Count(), 0);
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM laps"));
    query->Open();
    EXPECT_EQ(query->FieldText(0), QStringLiteral("0"));
    // The lap is still announced.
    ASSERT_EQ(recorder_.heard.size(), 1u);
    EXPECT_EQ(recorder_.heard[0], std::make_tuple(78, uint8_t(9), 0));
}

TEST_F(CorrectionPanelsTest, PlusEntersAManualLapForTheDriverOfThatNumber)
{
    for (uint8_t startMode : {0, 1, 2, 3}) {
        tied_->Rule()->GetQualifyingScheme()->SetStartModeCode(startMode);
        raceManager_->SetRaceState(TRaceState::rsStarted);
        recorder_.heard.clear();
        TCore_RaceResults &result = SeatDriver(TGroupType::gtQualy, 0);
        TQOR_UserAdds &driver = *drivers_.back();
        TQOR_Group &group = *RaceSection().GetCurrentGroup();
        // The laps of all four passes stay in one table, so each mode gets its own group key (600
        // + mode) and pilot key (900 + mode), and the counts by key see one pass only.
        group.SetKey(600 + startMode);
        group.SetQualyHeatCount(1);
        group.SelectQualyHeat(1);
        driver.SetPilotKey(900 + startMode, TGroupType::gtQualy);
        result.PrepareHeat(300, 0, 3, startMode, 0, 0, 1, 0);
        // Under group start the drivers' clocks run from the start signal,
        // as the race manager starts them: a hand-entered lap is timed on
        // them (a lap of 0 ms would count nothing).
        if (startMode == 1)
            result.SetStartTime(clock_.Now());
        panels_->Clear();
        AddPanels(1);
        panels_->EnableButtons(true);

        // Entries at 0, 20 and 40 seconds store three rows but enclose only two laps. Under group
        // start the first entry falls on the start time itself, a lap of 0 ms.
        for (int i = 0; i < 3; ++i) {
            Button(1, QStringLiteral("+"))->click();
            clock_.Advance(20000);
        }

        EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("pilot_id"), 900 + startMode), 3) << int(startMode);
        EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("group_id"), 600 + startMode), 3);
        // This count runs over the passes so far: 3, 6, 9 and 12 rows.
        EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("manual_lap"), 1), 3 * (startMode + 1));
        EXPECT_EQ(result.GetLaps(), 2u) << int(startMode);
        EXPECT_EQ(recorder_.heard.size(), 3u);
    }
}

TEST_F(CorrectionPanelsTest, AManualLapInAFinalIsStoredUnderThePilotRowOfTheFinalsLevelAndLetter)
{
    tied_->Rule()->GetFinalScheme()->SetStartModeCode(0);
    raceManager_->SetRaceState(TRaceState::rsStarted);
    TCore_RaceResults &result = SeatDriver(TGroupType::gtFinal, 0);
    TQOR_Group &group = *RaceSection().GetCurrentGroup();
    group.SetKey(800);
    group.SetFinalLevel(2);
    group.SetLetterIndex(1);
    TQOR_UserAdds &driver = *drivers_.back();
    // The plain key of the race type is another row than the final's own.
    driver.SetPilotKey(960, TGroupType::gtFinal);
    driver.SetPilotKeyFull(970, 2, TGroupType::gtFinal, 1);
    // The setter takes level, race type, letter, but the getter level, letter, race type. This
    // check makes sure that 970 really lies under level 2 and letter 1 before the click relies on
    // it.
    ASSERT_EQ(driver.GetPilotKeyFull(2, 1, TGroupType::gtFinal), 970u);
    result.PrepareHeat(300, 0, 4, 0, 0, 0, 1, 0);
    AddPanels(1);
    panels_->EnableButtons(true);

    Button(1, QStringLiteral("+"))->click();

    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("pilot_id"), 970), 1);
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("group_id"), 800), 1);
}

// Only one driver is seated, so nobody answers to number 2. The click must not fall back on the
// seated driver, who keeps 3 laps.
TEST_F(CorrectionPanelsTest, NumbersWithoutDriverChangeNothing)
{
    SeatDriver(TGroupType::gtQualy, 3);
    AddPanels(2);
    panels_->EnableButtons(true);

    Button(2, QStringLiteral("-"))->click();

    EXPECT_TRUE(recorder_.heard.empty());
    EXPECT_EQ(ResultOf(drivers_[0].get())->GetLaps(), 3u);
}

TEST_F(CorrectionPanelsTest, AManualLapWhoseCommitFailsIsNotCounted)
{
    tied_->Rule()->GetQualifyingScheme()->SetStartModeCode(0);
    raceManager_->SetRaceState(TRaceState::rsStarted);
    TCore_RaceResults &result = SeatDriver(TGroupType::gtQualy, 0);
    TQOR_Group &group = *RaceSection().GetCurrentGroup();
    group.SetKey(700);
    group.SetQualyHeatCount(1);
    group.SelectQualyHeat(1);
    drivers_.back()->SetPilotKey(950, TGroupType::gtQualy);
    result.PrepareHeat(300, 0, 3, 0, 0, 0, 1, 0);
    AddPanels(1);
    panels_->EnableButtons(true);
    // The first entry only begins the timing and the second completes a lap, so there are two rows
    // and two list entries but one counted lap.
    Button(1, QStringLiteral("+"))->click();
    clock_.Advance(20000);
    Button(1, QStringLiteral("+"))->click();
    clock_.Advance(20000);
    ASSERT_EQ(result.GetLaps(), 1u);

    // A commit hook that returns non-zero makes SQLite turn the commit into a rollback. The third
    // lap then has no row, and lap count and lap list must not keep it either, or memory would be
    // ahead of the database.
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), &RefuseCommit, nullptr);
    Button(1, QStringLiteral("+"))->click();
    // The hook belongs to the connection and would act on later commits too, so it is taken off
    // right after the click.
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), nullptr, nullptr);

    EXPECT_EQ(result.GetLaps(), 1u);
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("pilot_id"), 950), 2);
    EXPECT_EQ(result.GetLapList().Count(), 2);
}

} // namespace
