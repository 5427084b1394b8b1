// The race window's form, headless: the cell colours of the live grid by
// display state, selection, record mark and Info rule, the trend arrows,
// the layout saves at close and at destruction over real files in a program
// folder of the test's own, the sharing of the time boxes, the countdown
// label and the text ids of the controls.

#include "EnglishFormsFixture.h"
#include "common/IniFile.h"
#include "core/FormSetup.h"
#include "core/GridLayout.h"
#include "gui/race/RaceForm.h"
#include "race/BaseRaceManager.h"
#include "race/RaceConfig.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimeEdit>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Qt's model and header calls take plain int columns. The enumerator's value is the logical
// section, which stays with its column when the user moves it; visualIndex turns it into the
// position on screen.
int ColIndex(TGridColumn column) { return static_cast<int>(column); }

// Every colour here and in kLines is different, so a failed comparison shows which rule picked the
// wrong one. The tests compare exact values, even for painted pixels.
const TRaceGridColors kColors = [] {
    TRaceGridColors c;
    c.Present = QColor(1, 1, 6);
    c.LoopPassed = QColor(2, 2, 2);
    c.LockTime = QColor(3, 3, 7);
    c.MediumTime = QColor(4, 4, 5);
    c.LostTime = QColor(5, 5, 8);
    c.RaceTimeOver = QColor(6, 6, 4);
    return c;
}();
// Line1 belongs to even row indexes and Line2 to odd ones, counted from 0: row 2 expects Line1,
// row 3 Line2.
const TTableLineColors kLines = [] {
    TTableLineColors l;
    l.Line1 = QColor(10, 10, 11);
    l.Line2 = QColor(20, 20, 22);
    return l;
}();

// ---- cell colours ---------------------------------------------------------------

struct TCellCase {
    const char *what;
    TGridColumn column;
    // The display state, which a grid row carries in its Index column. In the table below 1 is a
    // running driver, 5 medium time and 7 lock time.
    int state;
    // The record mark; 1 turns the text red and bold, but only in the Driver column.
    int record;
    bool selected;
    int row;
    QColor background; // invalid: the view's own
    // True when the cell must keep its own background although its row is selected. The one case
    // that expects it is a selected Info cell in state 7.
    bool ignoreSelection;
    QColor text;       // invalid: the view's own
    bool bold;
};

// The table pins the order of the rules. A state colour beats the row stripe, and a selected row
// gives up both, so its background is expected invalid and the view draws the selection. The lock
// time in the Info column is the exception that survives selection. States 2 and 7 colour the Info
// cell only; elsewhere such a row keeps its stripe.
TEST(RaceCellStyleTest, ColoursByStateSelectionRecordAndInfoRule) {
    const QColor red(0xFF, 0, 0);
    // A driver without a record expects explicit black rather than an invalid colour, unlike the
    // text of the other columns.
    const QColor black(Qt::black);
    // The row numbers matter where a state colour is expected: "medium" stands on row 1, where a
    // missed state rule would show up as Line2.
    const std::vector<TCellCase> cases = {
        {"over", TGridColumn::Rounds, 4, 0, false, 0, kColors.RaceTimeOver, false, {}, false},
        {"medium", TGridColumn::Rounds, 5, 0, false, 1, kColors.MediumTime, false, {}, false},
        {"medium selected", TGridColumn::Rounds, 5, 0, true, 1, {}, false, {}, false},
        {"lost", TGridColumn::BestTime, 8, 0, false, 0, kColors.LostTime, false, {}, false},
        {"present", TGridColumn::Club, 6, 0, false, 3, kColors.Present, false, {}, false},
        {"running even row", TGridColumn::Rounds, 1, 0, false, 2, kLines.Line1, false, {}, false},
        {"running odd row", TGridColumn::Rounds, 1, 0, false, 3, kLines.Line2, false, {}, false},
        {"not started odd row", TGridColumn::Number, 0, 0, false, 1, kLines.Line2, false, {}, false},
        {"running selected", TGridColumn::Rounds, 1, 0, true, 2, {}, false, {}, false},
        {"driver with record", TGridColumn::Driver, 1, 1, false, 0, kLines.Line1, false, red, true},
        {"driver with record selected", TGridColumn::Driver, 1, 1, true, 0, {}, false, red, true},
        {"driver without record", TGridColumn::Driver, 5, 0, false, 0, kColors.MediumTime, false, black, false},
        {"record mark elsewhere", TGridColumn::Club, 1, 1, false, 0, kLines.Line1, false, {}, false},
        {"info running odd", TGridColumn::Info, 1, 0, false, 1, kLines.Line2, false, {}, false},
        {"info loop passed", TGridColumn::Info, 2, 0, false, 0, kColors.LoopPassed, false, {}, false},
        {"info lock time", TGridColumn::Info, 7, 0, false, 1, kColors.LockTime, false, {}, false},
        {"info lock time selected", TGridColumn::Info, 7, 0, true, 1, kColors.LockTime, true, {}, false},
        {"info medium", TGridColumn::Info, 5, 0, false, 0, kColors.MediumTime, false, {}, false},
        {"info medium selected", TGridColumn::Info, 5, 0, true, 0, {}, false, {}, false},
        {"loop passed outside info", TGridColumn::Rounds, 2, 0, false, 0, kLines.Line1, false, {}, false},
        {"lock time outside info", TGridColumn::Rounds, 7, 0, true, 0, {}, false, {}, false},
    };
    for (const TCellCase &c : cases) {
        SCOPED_TRACE(c.what);
        const TRaceCellStyle style = RaceCellStyle(ColIndex(c.column), c.state, c.record, c.selected, c.row, kColors, kLines);
        // Two invalid QColor values compare equal, so an empty expected colour passes only when
        // the function left the colour unset.
        EXPECT_EQ(style.Background, c.background);
        EXPECT_EQ(style.IgnoreSelection, c.ignoreSelection);
        EXPECT_EQ(style.Text, c.text);
        EXPECT_EQ(style.Bold, c.bold);
    }
}

// Only a text that is exactly one mark is translated. An empty text, another letter and even two
// marks in a row come back unchanged.
TEST(RaceCellStyleTest, TrendMarksBecomeArrows) {
    // The engine's marks: 0xE8 steady, 0xE9 faster, 0xEA slower.
    EXPECT_EQ(RaceTrendArrow(QString(QChar(0xE8))), QStringLiteral("\u2192"));
    EXPECT_EQ(RaceTrendArrow(QString(QChar(0xE9))), QStringLiteral("\u2191"));
    EXPECT_EQ(RaceTrendArrow(QString(QChar(0xEA))), QStringLiteral("\u2193"));
    EXPECT_EQ(RaceTrendArrow(QString()), QString());
    EXPECT_EQ(RaceTrendArrow(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(RaceTrendArrow(QString(QChar(0xE9)) + QChar(0xE9)), QString(QChar(0xE9)) + QChar(0xE9));
}

// 3723 seconds are 1 * 3600 + 2 * 60 + 3, hence 01:02:03. Negative input counts as zero, and the
// hours run on past 24 and past two digits instead of wrapping. The countdown has no hour field,
// so its minutes go up to 60.
TEST(RaceFormClockTest, ClockAndCountdownTexts) {
    EXPECT_EQ(TGUI_BaseRaceDlg::ClockText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(TGUI_BaseRaceDlg::ClockText(3723), QStringLiteral("01:02:03"));
    EXPECT_EQ(TGUI_BaseRaceDlg::ClockText(-5), QStringLiteral("00:00:00"));
    EXPECT_EQ(TGUI_BaseRaceDlg::ClockText(100 * 3600), QStringLiteral("100:00:00"));
    EXPECT_EQ(TGUI_BaseRaceDlg::CountdownText(180), QStringLiteral("03:00"));
    EXPECT_EQ(TGUI_BaseRaceDlg::CountdownText(59), QStringLiteral("00:59"));
    // The longest countdown is an hour, not nothing.
    EXPECT_EQ(TGUI_BaseRaceDlg::CountdownText(3600), QStringLiteral("60:00"));
}

TEST(RaceFormClockTest, UnlitSegmentsFadeWithContrast) {
    // With black lit segments on a white background the red channel alone measures the strength: 0
    // is fully lit, 255 is the background, and a larger value is fainter.
    const QColor lit(0, 0, 0);
    const QColor back(255, 255, 255);
    const QColor faint = TGUI_BaseRaceDlg::UnlitSegmentColor(9, lit, back);
    const QColor strong = TGUI_BaseRaceDlg::UnlitSegmentColor(0, lit, back);
    // Always between the background and the lit colour, stronger at low
    // contrast, never as strong as a lit segment.
    EXPECT_GT(faint.red(), strong.red());
    EXPECT_LT(faint.red(), 255);
    EXPECT_GT(strong.red(), 0);
    // A contrast above 9 gives the same colour as 9, so an out-of-range setting cannot push the
    // segments past the faintest step.
    EXPECT_EQ(TGUI_BaseRaceDlg::UnlitSegmentColor(42, lit, back), faint);
}

// ---- the form -------------------------------------------------------------------

// A grid row of the display state and record mark, with an Info text and a
// trend mark.
TRace_GridRow Row(int number, int state, int record, const QString &info = {}, QChar trend = QChar(0xE8)) {
    TRace_GridRow row;
    // Index holds the display state, not a running row number. The form hides this column and
    // Record, but the cell styles of the whole row depend on them.
    row[TGridColumn::Index] = state;
    row[TGridColumn::Record] = record;
    row[TGridColumn::Number] = number;
    row[TGridColumn::Driver] = QStringLiteral("Driver %1").arg(number);
    row[TGridColumn::Info] = info;
    row[TGridColumn::Trend] = QString(trend);
    // Gives each row its own round count, for example 12 for number 2.
    row[TGridColumn::Rounds] = 10 + number;
    return row;
}

// Holds what a form needs to live: the race configuration, a grid model and the form itself. A
// test opens the form, changes it and lets Settle run before it measures widths or reads saved
// files. The form is declared last and therefore goes first even without TearDown, while the
// configuration and the grid it points to still exist.
class RaceFormTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TCore_RaceConfig> raceConfig;
    // Handed to the form by address and never owned by it, so it has to outlive the form.
    TRace_RaceGridModel grid;
    TOwnedForm<TGUI_RaceDlg> form;

    QString RaceConfigIni() const { return Root() + QStringLiteral("Config/Race/RaceConfig.ini"); }
    QString LayoutIni() const { return Root() + QStringLiteral("Config/GridRegistration/MainRace.ini"); }
    QString PositionIni() const { return Root() + QStringLiteral("Config/FormRegistration/RegForm.ini"); }

    // The base class goes first because Root() and env come from it.
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // code below would run on a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/Race")));
        raceConfig = std::make_unique<TCore_RaceConfig>(Root());
        raceConfig->Load(RaceConfigIni());
        // env keeps a raw pointer. Whoever replaces raceConfig must set this again before the next
        // form opens.
        env.RaceConfig = raceConfig.get();
        env.TableLineColors = [] { return kLines; };
    }

    // The order matters: destroying an unclosed form still stores its layout and panel width, so
    // the configuration must live until the form is gone.
    void TearDown() override {
        form.reset();
        raceConfig.reset();
    }

    // Returns a pointer that the fixture still owns; it is dangling after form.reset(). The new
    // form is built before reset() drops an old one, so a test that needs the files saved by the
    // old form must free that form first. The size is set on the surrounding window after showing,
    // and the events are run so that callers can measure at once.
    TGUI_RaceDlg *Open(int width = 1007, int height = 633) {
        form.reset(new TGUI_RaceDlg(env));
        form->ShowForm();
        form->FormWindow()->resize(width, height);
        Settle();
        return form.get();
    }

    // Handling one event can post further ones, such as layout requests after a resize, so a
    // single round might leave widths out of date.
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    // The NavPanelWidth the race configuration file holds now; -1 without.
    int StoredNavWidth() const {
        if (!QFile::exists(RaceConfigIni()))
            return -1;
        TIniFile ini(RaceConfigIni());
        return ini.ReadInteger(QStringLiteral("FormSetup"), QStringLiteral("NavPanelWidth"), -1);
    }
    // Looks only for the section of this window's registration key; the stored coordinates are not
    // checked.
    bool PositionStored() const {
        if (!QFile::exists(PositionIni()))
            return false;
        TIniFile ini(PositionIni());
        return ini.SectionExists(TCore_FormSetup::GetFormRegKey(DialogIds::QualyRace));
    }
    // Called after the set-up steps and before the step under test, so that a file found later can
    // only come from that step. Removing a file that does not exist does no harm.
    void RemoveSavedFiles() {
        QFile::remove(RaceConfigIni());
        QFile::remove(LayoutIni());
        QFile::remove(PositionIni());
    }
};

TEST_F(RaceFormTest, ControlsCarryTheirTextIdsAndEnglishTexts) {
    TGUI_RaceDlg *f = Open();
    // Object name and text id of each control. An id may serve twice: miHeatRecovery and
    // miHeatRecovery1 share 2684.
    const std::vector<std::pair<const char *, int>> ids = {
        {"gbRaceTime", 12346},        {"gbCurrentTime", 12347},        {"gbRemainingTime", 12348},
        {"pnlHeader2", 2662},         {"pnlRecord1Text", 2657},        {"pnlRecord4Text", 2660},
        {"pnlHeader4", 2670},         {"lCountdown", 2671},            {"lCountdownTime", 2672},
        {"btnStartCountdown", 2673},  {"btnStopCountdown", 2674},      {"btnInterruptCountdown", 2683},
        {"pnlHeader5", 2676},         {"gbTimeSchedule", 2677},        {"pnlHeader6", 2678},
        {"pnlHeader8", 2682},         {"btnPanelSelection", 18000},    {"Label1", 12349},
        {"Label4", 12324},            {"Label6", 12327},               {"Label8", 12325},
        {"Label9", 12326},            {"pnlHeader3", 2609},            {"rbConditionDry", 2610},
        {"rbConditionWet", 2611},     {"btnInterruptRace", 2634},      {"btnAbortRace", 12328},
        {"btnRaceDone", 12329},       {"btnStartRace", 12330},         {"btnClearRace", 12409},
        {"pnlHeader1", 2656},         {"btnCountdown", 2669},          {"btnTools", 2695},
        {"miPrintPreview", 2638},     {"miOnlinePunishment", 2665},    {"miCorrections", 2680},
        {"miHeatRecovery", 2684},     {"miHeatRecovery1", 2684},       {"miTeamResult", 2679},
        {"miTimeSchedule", 84},       {"miEventOverview", 117},        {"miTickerMessages", 140},
        {"miVoiceManager", 143},      {"actPrintPreview", 67},         {"actConfirmHeat", 2649},
        {"actRestoreHeat", 2650},     {"actSetStartedFlag", 2651},     {"actCancelHeat", 2654},
        {"actCountHeat", 2655},       {"actUnconfirmHeat", 2697},      {"actAdjustLockTime", 2699},
        {"actRecoverHeatByDatabase", 18002}, {"actLoadDummyPilots", 18001}, {"actTimeout", 2688},
        {"actTransferHeatToMaster", 2694},
    };
    for (const auto &[name, id] : ids) {
        SCOPED_TRACE(name);
        // Searching for QObject rather than QWidget finds the menu items and actions as well as
        // the widgets, at any depth below the form.
        const QObject *control = f->findChild<QObject *>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(TextIdOf(control), id);
        // The English file has a text for it.
        EXPECT_FALSE(f->GetText(id).startsWith(QStringLiteral("0x"))) << f->GetText(id).toStdString();
    }
    EXPECT_EQ(f->gbRaceTime->title(), f->GetText(12346));
    EXPECT_EQ(f->btnStartRace->text(), f->GetText(12330));
    EXPECT_EQ(f->lRaceMode->text(), QStringLiteral("-"));
    EXPECT_EQ(f->lRatingScheme->text(), QStringLiteral("-"));
    EXPECT_EQ(f->lCountdownValue->text(), QStringLiteral("03:00"));
    EXPECT_FALSE(f->actStartRace->isEnabled());
    EXPECT_FALSE(f->actStopRace->isEnabled());
    EXPECT_EQ(f->actStartRace->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(f->actStopRace->shortcut(), QKeySequence(Qt::Key_F6));
    // isHidden() reports the control's own hidden flag, whereas isVisible() would also be false
    // just because a parent is not shown.
    EXPECT_TRUE(f->pnlCountdown->isHidden());
    EXPECT_TRUE(f->pnlRejectRecord->isHidden());
    EXPECT_TRUE(f->aProgress->isHidden());
    // The correction panels' host: its parent's parent is the strip.
    EXPECT_EQ(f->pnlCorrenction->parentWidget()->parentWidget(), f->Panel4);
    EXPECT_EQ(f->Panel4->height(), 144);

    // Column captions by their ids; the design hides Index, Record, BestN.
    f->SetGridModel(&grid);
    // Captions and rows are read from the model the view shows, not from grid, since that is what
    // the user sees.
    const QAbstractItemModel *shown = f->cxRaceTable->model();
    EXPECT_EQ(shown->headerData(ColIndex(TGridColumn::Number), Qt::Horizontal).toString(), f->GetText(12331));
    EXPECT_EQ(shown->headerData(ColIndex(TGridColumn::Deviation), Qt::Horizontal).toString(), f->GetText(2696));
    EXPECT_EQ(shown->headerData(ColIndex(TGridColumn::Temperatur), Qt::Horizontal).toString(), f->GetText(12552));
    const QHeaderView *header = f->cxRaceTable->horizontalHeader();
    EXPECT_TRUE(header->isSectionHidden(ColIndex(TGridColumn::Index)));
    EXPECT_TRUE(header->isSectionHidden(ColIndex(TGridColumn::Record)));
    EXPECT_TRUE(header->isSectionHidden(ColIndex(TGridColumn::BestN)));
    EXPECT_FALSE(header->isSectionHidden(ColIndex(TGridColumn::Driver)));
    // Index occupies the first visual position although it is hidden, so Number, the first column
    // to be seen, is at 1.
    EXPECT_EQ(header->visualIndex(ColIndex(TGridColumn::Index)), 0);
    EXPECT_EQ(header->visualIndex(ColIndex(TGridColumn::Number)), 1);
    EXPECT_GT(header->visualIndex(ColIndex(TGridColumn::Deviation)), header->visualIndex(ColIndex(TGridColumn::Section)));
}

TEST_F(RaceFormTest, GridPaintsStateColoursAndTrendArrowsThroughTheView) {
    TGUI_RaceDlg *f = Open(1200, 700);
    f->SetGridColors([] { return kColors; });
    // One row per rule: row 0 medium time, row 1 lock time with a record, row 2 running with the
    // faster mark. Row 1 is selected below to set selection against lock time.
    grid.SetRows({Row(1, 5, 0), Row(2, 7, 1), Row(3, 1, 0, {}, QChar(0xE9))});
    f->SetGridModel(&grid);
    EXPECT_EQ(f->GridModel(), &grid);
    ASSERT_EQ(f->cxRaceTable->model()->rowCount(), 3);
    f->cxRaceTable->selectRow(1);
    Settle();

    // Grabbing the viewport runs the real paint path through view, model and delegate, which the
    // style table alone does not cover.
    const QImage image = f->cxRaceTable->viewport()->grab().toImage();
    auto colourAt = [&](int row, TGridColumn column) {
        const QRect cell = f->cxRaceTable->visualRect(f->cxRaceTable->model()->index(row, ColIndex(column)));
        EXPECT_FALSE(cell.isEmpty());
        // Near the right end of the cell, where no text stands.
        const QPoint at(cell.right() - 2, cell.center().y());
        // Cell rectangles are in logical pixels but the image is in device pixels. At a ratio of 2
        // the point (50, 10) is read at (100, 20).
        return QColor(image.pixel(at * image.devicePixelRatio()));
    };
    // Row 0, medium time, not selected: every cell and its Info cell.
    EXPECT_EQ(colourAt(0, TGridColumn::Rounds), kColors.MediumTime);
    EXPECT_EQ(colourAt(0, TGridColumn::Info), kColors.MediumTime);
    // Row 1 is selected: its Info cell still shows the lock time, its other
    // cells the selection.
    EXPECT_EQ(colourAt(1, TGridColumn::Info), kColors.LockTime);
    // The selection colour comes from the view's palette and style, so the test can only say what
    // it is not: neither the stripe of an odd row nor the lock time colour.
    EXPECT_NE(colourAt(1, TGridColumn::Rounds), kLines.Line2);
    EXPECT_NE(colourAt(1, TGridColumn::Rounds), kColors.LockTime);
    // Row 2 running, even row index: Line1.
    EXPECT_EQ(colourAt(2, TGridColumn::Rounds), kLines.Line1);

    // What the delegate gives the cells: arrow text, red bold driver.
    QAbstractItemDelegate *delegate = f->cxRaceTable->itemDelegate();
    ASSERT_NE(dynamic_cast<TRaceGridDelegate *>(delegate), nullptr);
    // initStyleOption is protected in Qt's delegates. The using declaration makes it public here,
    // so the text, font and palette can be checked without reading pixels.
    struct TProbe : TRaceGridDelegate {
        using TRaceGridDelegate::initStyleOption;
        using TRaceGridDelegate::TRaceGridDelegate;
    } probe(nullptr, [] { return kLines; });
    probe.SetColors([] { return kColors; });
    QStyleOptionViewItem option;
    // Starts from the table's own font and palette, so a bold font or a red text must come from
    // the delegate.
    option.initFrom(f->cxRaceTable);
    probe.initStyleOption(&option, f->cxRaceTable->model()->index(2, ColIndex(TGridColumn::Trend)));
    EXPECT_EQ(option.text, QStringLiteral("\u2191"));
    QStyleOptionViewItem driver;
    driver.initFrom(f->cxRaceTable);
    // Row 1 is the one with record mark 1.
    probe.initStyleOption(&driver, f->cxRaceTable->model()->index(1, ColIndex(TGridColumn::Driver)));
    EXPECT_TRUE(driver.font.bold());
    EXPECT_EQ(driver.palette.color(QPalette::Text), QColor(0xFF, 0, 0));
}

TEST_F(RaceFormTest, ModelChangesKeepTheColumnLayoutAndTheModelIsNotOwned) {
    TGUI_RaceDlg *f = Open();
    QHeaderView *header = f->cxRaceTable->horizontalHeader();
    // Width and hiding are set before the first SetGridModel call, and both have to survive two
    // model changes.
    header->resizeSection(ColIndex(TGridColumn::Driver), 211);
    header->setSectionHidden(ColIndex(TGridColumn::Club), true);
    auto other = std::make_unique<TRace_RaceGridModel>();
    grid.SetRows({Row(1, 1, 0)});
    f->SetGridModel(&grid);
    f->SetGridModel(other.get());
    // The rows arrive after the model is already shown, so the count of 2 also proves that the
    // view follows later changes.
    other->SetRows({Row(1, 1, 0), Row(2, 1, 0)});
    EXPECT_EQ(f->cxRaceTable->model()->rowCount(), 2);
    EXPECT_EQ(header->sectionSize(ColIndex(TGridColumn::Driver)), 211);
    EXPECT_TRUE(header->isSectionHidden(ColIndex(TGridColumn::Club)));
    f->SetGridModel(nullptr);
    EXPECT_EQ(f->GridModel(), nullptr);
    // Without a grid model the view still has all its columns, only no rows, which gives the
    // header sections to keep their layout on.
    EXPECT_EQ(f->cxRaceTable->model()->rowCount(), 0);
    EXPECT_EQ(f->cxRaceTable->model()->columnCount(), kGridColumnCount);
    // Freed with a model shown: the model stays.
    f->SetGridModel(other.get());
    form.reset();
    // Reading the model after the form is gone shows that the form did not delete it.
    EXPECT_EQ(other->RowCount(), 2);
}

TEST_F(RaceFormTest, CloseSavesLayoutNavWidthAndPositionOnce) {
    TGUI_RaceDlg *f = Open(1100, 650);
    f->cxSplitter->setSizes({700, 333});
    Settle();
    // The splitter fits the requested sizes to the room it has, so the real width is read back
    // instead of expecting 333.
    const int navWidth = f->pnlSettings->width();
    f->cxRaceTable->horizontalHeader()->resizeSection(ColIndex(TGridColumn::Driver), 187);
    RemoveSavedFiles();

    f->CloseForm();
    Settle();
    EXPECT_EQ(StoredNavWidth(), navWidth);
    EXPECT_TRUE(PositionStored());
    ASSERT_TRUE(QFile::exists(LayoutIni()));
    TIniFile layout(LayoutIni());
    // The key carries the logical column number, so a saved width stays with its column wherever
    // that is moved.
    EXPECT_EQ(layout.ReadInteger(QStringLiteral("cxRaceTable"),
                                 QStringLiteral("Column%1Width").arg(ColIndex(TGridColumn::Driver)), -1),
              187);

    // Freed after the close: nothing is stored a second time.
    RemoveSavedFiles();
    form.reset();
    EXPECT_FALSE(QFile::exists(LayoutIni()));
    EXPECT_EQ(StoredNavWidth(), -1);
    EXPECT_FALSE(PositionStored());
}

// Destruction without a close must do the saving itself; the close has not run, so nothing else
// could have written the three files.
TEST_F(RaceFormTest, FreedWithoutCloseSavesOnce) {
    TGUI_RaceDlg *f = Open(1100, 650);
    f->cxSplitter->setSizes({760, 290});
    Settle();
    const int navWidth = f->pnlSettings->width();
    RemoveSavedFiles();
    form.reset();
    EXPECT_EQ(StoredNavWidth(), navWidth);
    EXPECT_TRUE(PositionStored());
    EXPECT_TRUE(QFile::exists(LayoutIni()));
}

TEST_F(RaceFormTest, RestoresNavWidthAndLayoutWithIndexAndNumberInFront) {
    {
        TGUI_RaceDlg *f = Open(1100, 650);
        QHeaderView *header = f->cxRaceTable->horizontalHeader();
        // Number goes to visual position 6 and then Index to 4. This layout is saved at close, yet
        // the next form must bring the two back to 0 and 1 while keeping the other columns' width
        // and hiding.
        header->moveSection(header->visualIndex(ColIndex(TGridColumn::Number)), 6);
        header->moveSection(header->visualIndex(ColIndex(TGridColumn::Index)), 4);
        header->resizeSection(ColIndex(TGridColumn::Club), 155);
        header->setSectionHidden(ColIndex(TGridColumn::Speed), true);
        f->CloseForm();
        Settle();
        // The old form must be gone before the configuration is changed, otherwise it would still
        // hold a pointer to the object replaced below.
        form.reset();
    }
    // With the field at zero, 301 is a change whatever width the close has stored.
    raceConfig->NavPanelWidth = 0;
    ASSERT_TRUE(raceConfig->SetNavPanelWidth(301));
    // A fresh object loaded from the file proves that the width reached the disk and not just
    // memory. The assignment frees the old configuration, so env is pointed at the new one before
    // a form opens.
    raceConfig = std::make_unique<TCore_RaceConfig>(Root());
    raceConfig->Load(RaceConfigIni());
    env.RaceConfig = raceConfig.get();
    ASSERT_EQ(raceConfig->NavPanelWidth, 301);

    TGUI_RaceDlg *f = Open(1100, 650);
    const QHeaderView *header = f->cxRaceTable->horizontalHeader();
    EXPECT_EQ(header->visualIndex(ColIndex(TGridColumn::Index)), 0);
    EXPECT_EQ(header->visualIndex(ColIndex(TGridColumn::Number)), 1);
    EXPECT_EQ(header->sectionSize(ColIndex(TGridColumn::Club)), 155);
    EXPECT_TRUE(header->isSectionHidden(ColIndex(TGridColumn::Speed)));
    EXPECT_EQ(f->pnlSettings->width(), 301);
}

TEST_F(RaceFormTest, TimeBoxesShareByQuartersOrThirds) {
    TGUI_RaceDlg *f = Open(1107, 633);
    for (int width : {1107, 903, 640}) {
        SCOPED_TRACE(width);
        f->FormWindow()->resize(width, 633);
        // Each round ends with the schedule box hidden, so it has to be shown again before
        // quarters are measured.
        f->pnlTimeSchedule->show();
        Settle();
        const int time = f->pnlTime->width();
        // Four boxes share the width less 15 pixels, in whole pixels. At 615 that makes 600 / 4 =
        // 150, and gbCurrentTime starts at 300.
        const int quarter = (time - 15) / 4;
        for (QGroupBox *box : {f->gbRaceTime, f->gbRemainingTime, f->gbCurrentTime})
            EXPECT_EQ(box->width(), quarter);
        EXPECT_EQ(f->gbRaceTime->x(), 0);
        EXPECT_EQ(f->gbCurrentTime->x(), 2 * quarter);
        for (QGroupBox *box : {f->pnlRecord1Text, f->pnlRecord2Text, f->pnlRecord3Text})
            EXPECT_EQ(box->width(), quarter);
        // Each LED sits in the middle of its box.
        EXPECT_EQ(f->lcdRaceTime->x(), (f->gbRaceTime->width() - f->lcdRaceTime->width()) / 2);
        EXPECT_EQ(f->lcdTimeDivergence->x(), (f->gbTimeSchedule->width() - f->lcdTimeDivergence->width()) / 2);

        f->pnlTimeSchedule->hide();
        Settle();
        // With the schedule hidden three boxes share the width less 12: at 615 each gets 603 / 3 =
        // 201. The displays inside must be centred again for the new width.
        const int third = (time - 12) / 3;
        for (QGroupBox *box : {f->gbRaceTime, f->gbRemainingTime, f->gbCurrentTime})
            EXPECT_EQ(box->width(), third);
        // The record boxes keep quarters.
        EXPECT_EQ(f->pnlRecord1Text->width(), quarter);
        EXPECT_EQ(f->lcdRemainingTime->x(), (third - f->lcdRemainingTime->width()) / 2);
    }
}

TEST_F(RaceFormTest, CountdownPanelLayoutAndLabel) {
    TGUI_RaceDlg *f = Open(1100, 650);
    EXPECT_TRUE(f->pnlCountdown->isHidden());
    f->btnCountdown->click();
    Settle();
    ASSERT_FALSE(f->pnlCountdown->isHidden());
    // Three buttons with four spaces of 12 pixels. A panel 348 wide gives w = 100, the second
    // button at 100 + 24 = 124 and the third at 200 + 36 = 236, which leaves 12 at the right edge.
    const int w = (f->pnlCountdown->width() - 48) / 3;
    EXPECT_EQ(f->btnStartCountdown->width(), w);
    EXPECT_EQ(f->btnStopCountdown->x(), w + 24);
    EXPECT_EQ(f->btnInterruptCountdown->x(), 2 * w + 36);

    // 185 seconds are 3 * 60 + 5. The label follows the spin box at once, without a countdown
    // running.
    f->sedtCountdown->setValue(185);
    EXPECT_EQ(f->lCountdownValue->text(), QStringLiteral("03:05"));
    f->sedtCountdown->setValue(3600);
    EXPECT_EQ(f->lCountdownValue->text(), QStringLiteral("60:00"));
    EXPECT_EQ(f->sedtCountdown->minimum(), 1);
    EXPECT_EQ(f->sedtCountdown->maximum(), 3600);
    // The same button opens and closes the panel.
    f->btnCountdown->click();
    EXPECT_TRUE(f->pnlCountdown->isHidden());
}

TEST_F(RaceFormTest, NavigationPanelResizeRules) {
    TGUI_RaceDlg *f = Open(1100, 650);
    f->cxSplitter->setSizes({750, 310});
    Settle();
    // Both edit fields follow the panel at a fixed distance of 118 pixels, so a wider panel widens
    // the fields and nothing else in the row.
    EXPECT_EQ(f->sedtOffTime->width(), f->pnlRaceSettings->width() - 118);
    EXPECT_EQ(f->tedtRaceTime->width(), f->pnlRaceSettings->width() - 118);
    EXPECT_EQ(f->cbActiveSection->width(), f->pnlSection->width() - 10);
    EXPECT_EQ(f->pnlConditionDry->width(), f->pnlTrackCondition->width() / 2);
    // The lock time: 0.5-50 s in steps of 0.1.
    EXPECT_DOUBLE_EQ(f->sedtOffTime->minimum(), 0.5);
    EXPECT_DOUBLE_EQ(f->sedtOffTime->maximum(), 50.0);
    EXPECT_DOUBLE_EQ(f->sedtOffTime->singleStep(), 0.1);
    EXPECT_DOUBLE_EQ(f->sedtOffTime->value(), 10.0);
}

TEST_F(RaceFormTest, ReportProgressAndLedColours) {
    TGUI_RaceDlg *f = Open();
    f->ShowReportProgress(true);
    EXPECT_TRUE(f->aProgress->isVisible());
    EXPECT_TRUE(f->aProgress->IsAnimating());
    // The up-to-date icon and the animation take turns: one is shown exactly when the other is
    // not.
    EXPECT_FALSE(f->iUptodate->isVisible());
    f->SetReportProgressStep(QStringLiteral("Heat report"));
    EXPECT_EQ(f->pnlProgressStep->text(), QStringLiteral("Heat report"));
    f->ShowReportProgress(false);
    EXPECT_FALSE(f->aProgress->isVisible());
    EXPECT_FALSE(f->aProgress->IsAnimating());
    EXPECT_TRUE(f->iUptodate->isVisible());
    EXPECT_EQ(f->pnlProgressStep->text(), f->GetText(12506));

    const QColor green(0, 200, 0);
    const QColor navy(0, 0, 60);
    // The arguments are contrast, lit colour and background. The same order goes into
    // UnlitSegmentColor below.
    f->ApplyLedSettings(4, green, navy);
    EXPECT_EQ(f->lcdRaceTime->palette().color(QPalette::WindowText), green);
    EXPECT_EQ(f->lcdRemainingTime->palette().color(QPalette::WindowText), green);
    // Mode 1 is the after time. It turns only the remaining time red; the current time keeps the
    // configured colour.
    f->SetRemainingTimeMode(1);
    EXPECT_EQ(f->lcdRemainingTime->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    EXPECT_EQ(f->lcdCurrentTime->palette().color(QPalette::WindowText), green);
    // New settings keep the red of the after time.
    f->ApplyLedSettings(9, navy, green);
    EXPECT_EQ(f->lcdRemainingTime->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
    // Leaving the after time takes the latest lit colour, navy, not the green that was set when
    // the red began.
    f->SetRemainingTimeMode(0);
    EXPECT_EQ(f->lcdRemainingTime->palette().color(QPalette::WindowText), navy);
    // The unlit segments behind each display.
    const auto *unlit = f->gbRaceTime->findChild<QLCDNumber *>(QStringLiteral("lcdRaceTimeUnlit"));
    // The unlit segments are a second LCD number in the same box, found by the display's name with
    // "Unlit" added. It has to cover exactly the same rectangle or the two sets of segments would
    // not line up.
    ASSERT_NE(unlit, nullptr);
    EXPECT_EQ(unlit->palette().color(QPalette::WindowText), TGUI_BaseRaceDlg::UnlitSegmentColor(9, navy, green));
    EXPECT_EQ(unlit->geometry(), f->lcdRaceTime->geometry());
}

} // namespace

// btnStartRace mirrors actStartRace and btnRaceDone mirrors actStopRace. Code that wants to enable
// or disable these buttons does it through the action, which also carries the shortcut.
TEST_F(RaceFormTest, ToolBarButtonsFollowTheirActionsAndNoHeatIsTakenAtFirst) {
    TGUI_RaceDlg *f = Open();
    // Nothing taken: nothing to start, finish, clear, interrupt or abort.
    EXPECT_FALSE(f->btnStartRace->isEnabled());
    EXPECT_FALSE(f->btnRaceDone->isEnabled());
    EXPECT_TRUE(f->btnClearRace->isHidden());
    EXPECT_FALSE(f->btnInterruptRace->isEnabled());
    EXPECT_FALSE(f->btnAbortRace->isEnabled());
    f->actStartRace->setEnabled(true);
    EXPECT_TRUE(f->btnStartRace->isEnabled());
    f->actStopRace->setEnabled(true);
    EXPECT_TRUE(f->btnRaceDone->isEnabled());
    // Checks the way back too, so a button that only ever gets enabled would fail.
    f->actStartRace->setEnabled(false);
    EXPECT_FALSE(f->btnStartRace->isEnabled());
}
