// The transponder log driven by passings as the race manager hands them over,
// with the shipped English texts, in a temporary program folder.

#include "EnglishFormsFixture.h"
#include "common/IniFile.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "gui/TxLogDlg.h"
#include "model/CommonTypes.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using Col = TFlow_TxLogFile::TColumn;


const QColor TxLogLine1(0xE0, 0xF0, 0xFF);
const QColor TxLogLine2(0xFF, 0xF8, 0xE0);

TTxLogPassing Passing(const QString &tx, int64_t decoderTime, uint32_t lapTime = 0) {
    TTxLogPassing lap;
    lap.TxNr = tx;
    lap.CarId = 3;
    lap.BatteryLoop = 2;
    lap.HitNr = 40;
    lap.VoltageText = QStringLiteral("4.8 V");
    lap.TemperatureText = QStringLiteral("25 °C");
    lap.SeqNr = 77;
    lap.DecoderTime = decoderTime;
    lap.ReceivingTime = QDateTime(QDate(2024, 6, 1), QTime(10, 11, 12, 345));
    lap.LapTime = lapTime;
    lap.LapNr = 1;
    lap.Valid = true;
    return lap;
}

class TxLogTest : public TEnglishFormsFixture {
protected:
    TTxLogRaceState race;
    bool raceFails = false;
    std::unique_ptr<TFlow_TxLogFile> log;

    QString GridFile(const char *name) const {
        return Root() + QStringLiteral("Config/GridRegistration/") + QString::fromLatin1(name);
    }

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{TxLogLine1, TxLogLine2}; };
        log = std::make_unique<TFlow_TxLogFile>(env, [this] {
            if (raceFails)
                throw std::runtime_error("race manager failed");
            return race;
        });
    }

    void TearDown() override { log.reset(); }

    const TListModel<TTxLogRow> &Model() const { return *log->Model(); }
    int Rows() const { return Model().rowCount(); }
    QString Cell(int row, int column) const { return Model().data(Model().index(row, column)).toString(); }
    QString Last(int column) const { return Cell(Rows() - 1, column); }
    QColor Background(int row, int column) const {
        return Model().data(Model().index(row, column), Qt::BackgroundRole).value<QColor>();
    }

    // The message numbers posted so far.
    QList<int> Delivered() {
        QCoreApplication::sendPostedEvents(&receiver);
        QList<int> numbers;
        for (const auto &message : receiver.Messages)
            numbers.append(message.first);
        return numbers;
    }
};

// The first passing of a transponder starts its lap, unless the first-lap
// rule of the running heat counts it; the next passing counts a lap of the
// difference of the two decoder times.
TEST_F(TxLogTest, LapCountsAndTimesPerTransponder) {
    struct Case {
        const char *name;
        TTxLogRaceState race;
        bool valid;
        int lapNr;
        bool firstCounts;
    } cases[] = {
        {"no heat", {false, true, 3, true, true}, true, 1, false},
        {"qualifying with its rule", {true, true, 3, true, false}, true, 1, true},
        {"practice with the rule", {true, true, 1, true, false}, true, 1, true},
        {"final with the qualifying rule only", {true, true, 4, true, false}, true, 1, false},
        {"final with its rule", {true, true, 4, false, true}, true, 1, true},
        {"online race", {true, true, 0, true, true}, true, 1, false},
        {"no active section", {true, false, 3, true, true}, true, 1, false},
        {"invalid lap", {true, true, 3, true, true}, false, 1, false},
        {"second lap number", {true, true, 3, true, true}, true, 2, false},
    };
    log->SetVisible(true);
    for (const Case &c : cases) {
        log->Clear();
        race = c.race;
        TTxLogPassing first = Passing(QStringLiteral("4711"), 100000, 12345);
        first.Valid = c.valid;
        first.LapNr = c.lapNr;
        log->AddPassing(first, nullptr, 0);
        EXPECT_EQ(Last(Col::colLaps), c.firstCounts ? u"1" : u"0") << c.name;
        EXPECT_EQ(Last(Col::colLapTime), c.firstCounts ? u"12.345" : u"0.000") << c.name;
        EXPECT_EQ(Last(Col::colAbsoluteTime), c.firstCounts ? u"0:12.345" : u"0:00.000") << c.name;

        log->AddPassing(Passing(QStringLiteral("4711"), 100000 + 65432), nullptr, 0);
        EXPECT_EQ(Last(Col::colLaps), c.firstCounts ? u"2" : u"1") << c.name;
        EXPECT_EQ(Last(Col::colLapTime), u"1:05.432") << c.name;
        EXPECT_EQ(Last(Col::colAbsoluteTime), c.firstCounts ? u"1:17.777" : u"1:05.432") << c.name;
    }

    // Each transponder counts on its own; names are compared exactly.
    log->Clear();
    race = {};
    log->AddPassing(Passing(QStringLiteral("A1"), 1000), nullptr, 0);
    log->AddPassing(Passing(QStringLiteral("a1"), 2000), nullptr, 0);
    log->AddPassing(Passing(QStringLiteral("A1"), 3601000 + 1000), nullptr, 0);
    EXPECT_EQ(log->LapStateCount(), 2);
    EXPECT_EQ(Last(Col::colLaps), u"1");
    EXPECT_EQ(Last(Col::colLapTime), u"1.000") << "whole hours are dropped from the lap time";
    EXPECT_EQ(Last(Col::colAbsoluteTime), u"1:00:01.000");
    // A decoder time that goes back counts a lap of no time.
    log->AddPassing(Passing(QStringLiteral("A1"), 500), nullptr, 0);
    EXPECT_EQ(Last(Col::colLaps), u"2");
    EXPECT_EQ(Last(Col::colLapTime), u"0.000");
}

// In a group start that runs, every car's lap count starts with the race: a
// first passing shows the race time since the start and no lap yet. Before
// the start, and in the other start modes, it starts at the first passing.
TEST_F(TxLogTest, AGroupStartCountsEveryCarFromTheRaceStart) {
    struct Case {
        const char *name;
        TRaceStart mode;
        bool started;
        const char *sinceStartFirst;
        const char *sinceStartSecond;
    } cases[] = {
        {"group start, running", TRaceStart::rsGroupStart, true, "0:12.345", "1:17.777"},
        {"group start, not yet running", TRaceStart::rsGroupStart, false, "0:00.000", "1:05.432"},
        {"single start, running", TRaceStart::rsSingleStart, true, "0:00.000", "1:05.432"},
        {"interval start, running", TRaceStart::rsIntervalStart, true, "0:00.000", "1:05.432"},
    };
    log->SetVisible(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        race = {true, true, 3, false, false, c.mode, c.started};
        log->AddPassing(Passing(QStringLiteral("4711"), 100000, 12345), nullptr, 0);
        EXPECT_EQ(Last(Col::colLaps), u"0");
        EXPECT_EQ(Last(Col::colLapTime), u"0.000");
        EXPECT_EQ(Last(Col::colAbsoluteTime), QString::fromLatin1(c.sinceStartFirst));
        log->AddPassing(Passing(QStringLiteral("4711"), 100000 + 65432), nullptr, 0);
        EXPECT_EQ(Last(Col::colLaps), u"1");
        EXPECT_EQ(Last(Col::colLapTime), u"1:05.432");
        EXPECT_EQ(Last(Col::colAbsoluteTime), QString::fromLatin1(c.sinceStartSecond));
    }
}

// The driver columns by participant and transponder kind, and the raw values
// of the passing.
TEST_F(TxLogTest, RowShowsTheMatchAndTheRawValues) {
    log->SetVisible(true);
    const TTxLogParticipant driver{QStringLiteral("Ann Smith"), 17, 4};
    struct Case {
        const TTxLogParticipant *participant;
        int kind;
        const char *txType, *carNumber, *pilotNumber, *driver;
    } cases[] = {
        {&driver, 12, "Club", "4", "17", "Ann Smith"},
        {&driver, -1, "Temporary", "4", "17", "Ann Smith"},
        {&driver, 0, "Personal", "4", "17", "Ann Smith"},
        {nullptr, 12, "Club", "12", "", "-"},
        {nullptr, 0, "Personal", "0", "", "-"},
    };
    for (const Case &c : cases) {
        log->AddPassing(Passing(QStringLiteral("123456"), 5000), c.participant, c.kind);
        EXPECT_EQ(Last(Col::colTxType), QString::fromUtf8(c.txType));
        EXPECT_EQ(Last(Col::colCarNumber), QString::fromUtf8(c.carNumber));
        EXPECT_EQ(Last(Col::colPilotNumber), QString::fromUtf8(c.pilotNumber));
        EXPECT_EQ(Last(Col::colDriver), QString::fromUtf8(c.driver));
    }
    EXPECT_EQ(Last(Col::colIndex), u"5");
    const QStringList raw = {Last(Col::colTransponder), Last(Col::colCarId),       Last(Col::colBattery),
                             Last(Col::colHits),        Last(Col::colVoltage),     Last(Col::colTemperature),
                             Last(Col::colRecordNumber), Last(Col::colDecoderTime), Last(Col::colTimeStamp)};
    EXPECT_EQ(raw, (QStringList{"123456", "3", "2", "40", "4.8 V", "25 °C", "77", "5000",
                                "01.06.2024 10:11:12.345"}));

    // The window and its texts.
    TGUI_TxLogFileDlg &form = *log->Form();
    EXPECT_EQ(form.windowTitle(), u"Transponder Log");
    EXPECT_EQ(form.HelpIndex(), 35);
    EXPECT_EQ(form.btnClear->text(), u"Clear");
    EXPECT_FALSE(form.lblCopy->text().isEmpty());
    EXPECT_TRUE(form.lpTxLog->Grid()->isColumnHidden(Col::colBatteryCode));
    EXPECT_TRUE(form.lpTxLog->Grid()->isColumnHidden(Col::colHitsCode));
    EXPECT_EQ(Model().headerData(Col::colBattery, Qt::Horizontal).toString(), u"Battery");
    EXPECT_EQ(Model().headerData(Col::colHits, Qt::Horizontal).toString(), u"Hits");
    EXPECT_EQ(Model().headerData(Col::colDriver, Qt::Horizontal).toString(), u"Driver");
}

// Hits and battery cells in red, yellow or green; every other cell in the
// line colour of its row.
TEST_F(TxLogTest, HitsAndBatteryCellsAreColoured) {
    const QColor red(0xFF, 0, 0), yellow(0xFF, 0xFF, 0), green(0, 0xFF, 0);
    struct Case { int hits; QColor hitsColor; int battery; QColor batteryColor; } cases[] = {
        {5, red, 0, red},        {6, yellow, 1, yellow},  {29, yellow, 2, green},
        {30, green, 3, green},   {-1, red, -1, green},
    };
    log->SetVisible(true);
    for (const Case &c : cases) {
        TTxLogPassing lap = Passing(QStringLiteral("9"), 1000);
        lap.HitNr = c.hits;
        lap.BatteryLoop = c.battery;
        log->AddPassing(lap, nullptr, 0);
        const int row = Rows() - 1;
        EXPECT_EQ(Background(row, Col::colHits), c.hitsColor) << "hits " << c.hits;
        EXPECT_EQ(Background(row, Col::colBattery), c.batteryColor) << "battery " << c.battery;
        EXPECT_EQ(Background(row, Col::colDriver), row % 2 == 0 ? TxLogLine1 : TxLogLine2) << row;
    }
}

// At its limit the grid starts anew with the new passing as its only row;
// the lap counts go on.
TEST_F(TxLogTest, GridIsCutBackAtItsLimit) {
    log->SetVisible(true);
    for (int i = 0; i < TFlow_TxLogFile::MaxRows; ++i)
        log->AddPassing(Passing(QStringLiteral("1"), 1000 * (i + 1)), nullptr, 0);
    EXPECT_EQ(Rows(), TFlow_TxLogFile::MaxRows);
    EXPECT_EQ(Last(Col::colIndex), QString::number(TFlow_TxLogFile::MaxRows));

    log->AddPassing(Passing(QStringLiteral("1"), 1000 * (TFlow_TxLogFile::MaxRows + 1)), nullptr, 0);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, Col::colIndex), u"1");
    EXPECT_EQ(Cell(0, Col::colLaps), QString::number(TFlow_TxLogFile::MaxRows));
    EXPECT_EQ(log->Form()->lpTxLog->Grid()->currentIndex().row(), 0);
}

// Passings count while the window is closed; the window closed by the user
// asks the main window to toggle the log off, and a new window starts empty
// but continues the counts.
TEST_F(TxLogTest, LapCountsGoOnWhileTheWindowIsClosed) {
    log->AddPassing(Passing(QStringLiteral("7"), 1000), nullptr, 0);
    EXPECT_EQ(log->Form(), nullptr);
    EXPECT_FALSE(log->IsVisible());

    log->SetVisible(true);
    EXPECT_TRUE(log->IsVisible());
    EXPECT_EQ(Rows(), 0);
    log->AddPassing(Passing(QStringLiteral("7"), 2000), nullptr, 0);
    EXPECT_EQ(Last(Col::colLaps), u"1");

    log->Form()->CloseForm();
    EXPECT_EQ(Delivered(), QList<int>{TFlow_TxLogFile::ClosedMessage});
    log->SetVisible(false);  // what the main window does on that message
    EXPECT_EQ(log->Form(), nullptr);
    EXPECT_FALSE(log->IsVisible());

    log->AddPassing(Passing(QStringLiteral("7"), 3000), nullptr, 0);
    log->SetVisible(true);
    EXPECT_EQ(Rows(), 0);
    log->AddPassing(Passing(QStringLiteral("7"), 4500), nullptr, 0);
    EXPECT_EQ(Last(Col::colLaps), u"3");
    EXPECT_EQ(Last(Col::colLapTime), u"1.500");
    EXPECT_EQ(Last(Col::colIndex), u"1");
}

// The focused row's transponder fills the box, whose button copies it; the
// clear button empties the grid and forgets the lap counts.
TEST_F(TxLogTest, TransponderBoxCopiesAndClearStartsAnew) {
    log->SetVisible(true);
    log->AddPassing(Passing(QStringLiteral("1001"), 1000), nullptr, 0);
    log->AddPassing(Passing(QStringLiteral("2002"), 1500), nullptr, 0);
    TGUI_TxLogFileDlg &form = *log->Form();
    EXPECT_EQ(form.edtTransponder->text(), u"2002");
    EXPECT_EQ(log->SelectedTransponder(), u"2002");

    form.lpTxLog->Grid()->setCurrentIndex(Model().index(0, Col::colDriver));
    EXPECT_EQ(form.edtTransponder->text(), u"1001");
    EXPECT_EQ(log->SelectedTransponder(), u"1001");
    form.actCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"1001");

    form.btnClear->click();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(log->LapStateCount(), 0);
    log->AddPassing(Passing(QStringLiteral("1001"), 9000), nullptr, 0);
    EXPECT_EQ(Last(Col::colLaps), u"0");
    EXPECT_EQ(Last(Col::colIndex), u"1");
}

// The grid's layout lives in a file of its own and is there again in the
// next window; the event administration's grid file stays untouched.
TEST_F(TxLogTest, GridLayoutHasAFileOfItsOwn) {
    const QString shared = GridFile("MasterDataEvent.ini");
    const QByteArray sharedBytes = TextCodec::ToUtf16Le(QStringLiteral("[grdEvents]\r\nColumnCount=4\r\n"), true);
    ASSERT_TRUE(TestFiles::WriteAll(shared, sharedBytes));

    log->SetVisible(true);
    log->Form()->lpTxLog->Grid()->setColumnWidth(Col::colDriver, 222);
    log->SetVisible(false);

    const QString own = GridFile("TransponderLog.ini");
    ASSERT_TRUE(QFile::exists(own));
    EXPECT_EQ(TIniFile(own).ReadInteger(QStringLiteral("grdTxLog"), QStringLiteral("Column6Width"), 0), 222);
    EXPECT_EQ(TestFiles::ReadAll(shared), sharedBytes);

    log->SetVisible(true);
    EXPECT_EQ(log->Form()->lpTxLog->Grid()->columnWidth(Col::colDriver), 222);
}

// A failure while a passing is added loses that passing only.
TEST_F(TxLogTest, AFailingPassingIsLeftOut) {
    log->SetVisible(true);
    raceFails = true;
    log->AddPassing(Passing(QStringLiteral("5"), 1000), nullptr, 0);
    EXPECT_EQ(Rows(), 0);
    raceFails = false;
    log->AddPassing(Passing(QStringLiteral("5"), 2000), nullptr, 0);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Last(Col::colLaps), u"0");
}

} // namespace
