// The heat result file: writing a heat's results with their laps, reading
// such a file back into live results and the database, and what a bad file,
// a broken database write or a full disk do to a heat (nothing, or the whole
// import, never half of it).

#include "exchange/HeatResultFile.h"

#include "common/TextCodec.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/RaceServices.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceResults.h"

#include "EngineFixture.h"
#include "SmallDisk.h"
#include "StoredEvent.h"
#include "TestFiles.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

// Texts in failure messages as text, not as code units.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The registration's licence values count (licence mode 2).
class TLicenceOfRegistration : public IQOR_RaceServices {
public:
    // The golden file test puts this service in scope, so the licence values set on the
    // registration itself are the ones it expects in the Result attributes.
    int GetLicenceMode() const override { return 2; }
};

// The byte order mark is put in front, as in the files the program saves. A test that searches for
// such bytes inside a file has to cut those two bytes off first.
QByteArray Utf16(const QString &text)
{
    return TextCodec::ToUtf16Le(text, true);
}

// "\n" of a raw string literal as the writer's CR LF.
QString Lines(const char *text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// A Result element of a file, with the values given and every other one
// left out.
QString ResultXml(int carNumber, const QString &inner)
{
    // inner is raw markup and goes in with the last arg call, so a percent sign followed by a
    // digit in it is not mistaken for a place marker.
    return QStringLiteral("<Result CarNumber=\"%1\">%2</Result>").arg(carNumber).arg(inner);
}

// Writes the three elements that StoredLaps compares and nothing more; the reader gives the
// missing ones their defaults.
QString LapXml(int number, uint32_t time)
{
    return QStringLiteral("<Lap><lap_nr>%1</lap_nr><l_time>%2</l_time><valid_lap>1</valid_lap></Lap>")
        .arg(number)
        .arg(time);
}

// A Lap element with every element, as the program writes it.
QString FullLapXml(int number, uint32_t time)
{
    // The arguments go to the markers by number, not by place in the text: %1 fills three
    // elements, %2 the lap time, and %3 both the decoder time and the absolute time, as lap number
    // times 20000. That product is worked out in 64 bits.
    return QStringLiteral("      <Lap>\r\n"
                          "        <lap_position>%1</lap_position>\r\n"
                          "        <lap_nr>%1</lap_nr>\r\n"
                          "        <seq_nr>%1</seq_nr>\r\n"
                          "        <tx_nr>1000001</tx_nr>\r\n"
                          "        <car_id>1</car_id>\r\n"
                          "        <decoder_time>%3</decoder_time>\r\n"
                          "        <receiving_time>01.06.2024 14:03:05</receiving_time>\r\n"
                          "        <l_time_abs>%3</l_time_abs>\r\n"
                          "        <l_time>%2</l_time>\r\n"
                          "        <hit_nr>42</hit_nr>\r\n"
                          "        <strength_nr>120</strength_nr>\r\n"
                          "        <battery_loop>1</battery_loop>\r\n"
                          "        <voltage>58</voltage>\r\n"
                          "        <temperatur>75</temperatur>\r\n"
                          "        <AMBID_Source>2</AMBID_Source>\r\n"
                          "        <track_condition>0</track_condition>\r\n"
                          "        <valid_lap>1</valid_lap>\r\n"
                          "        <manual_lap>0</manual_lap>\r\n"
                          "        <history>0</history>\r\n"
                          "      </Lap>\r\n")
        .arg(number)
        .arg(time)
        .arg(qint64(number) * 20000);
}

// Builds on a stored event with one qualifying group of four drivers, each with live objects for
// heat 1. StoreRun puts laps and a result row into the database, ImportHeat reads a file over
// them, and HeatRows, StoredLaps and CountRows show what the tables hold afterwards, independent
// of the live results. Index i of drivers_ belongs to car number i + 1.
class HeatResultFileTest : public TEngineFixture {
protected:
    static constexpr int kDrivers = 4;

    // A driver of the stored event's qualifying group, with its live result
    // bound to heat 1.
    struct TDriver {
        // The heat owns the live result, so the raw pointer below is valid as long as heat is. The
        // registration refers to person and heat and is declared after them, so that it is
        // destroyed first. Moving a TDriver, as the vector does when it grows, leaves the objects
        // where they are, and the pointers between them stay valid.
        std::unique_ptr<TQOR_Heat> heat;
        std::unique_ptr<TQOR_User> person;
        std::unique_ptr<TQOR_UserAdds> registration;
        TCore_RaceResults *result = nullptr;
    };

    void SetUp() override
    {
        TEngineFixture::SetUp();
        // A fatal assertion in the base class ends that function, not this one. Without the check
        // the code below would go on with an engine that was not set up.
        if (HasFatalFailure())
            return;
        TStoredEventOptions options;
        options.drivers = kDrivers;
        keys_ = StoreEvent(*engine_, options);
        for (int i = 0; i < kDrivers; ++i)
            drivers_.push_back(MakeDriver(i));
    }

    void TearDown() override
    {
        // The objects in drivers_ were built with a reference to the engine, so they have to go
        // before it does.
        drivers_.clear();
        engine_.reset();
    }

    TDriver MakeDriver(int i)
    {
        TDriver d;
        d.heat = std::make_unique<TQOR_Heat>(*engine_);
        d.heat->SetGroupKey(keys_.qualyGroup);
        d.heat->SetHeatNumber(1);
        auto result = std::make_unique<TCore_RaceResults>(*engine_);
        // The raw pointer is taken before ownership passes to the heat, because the unique_ptr is
        // empty after the move.
        d.result = result.get();
        d.heat->SetLiveResult(std::move(result));
        d.result->SetGroupId(keys_.qualyGroup);
        // Laps and results are stored under the driver's seat in the group, which comes from
        // another list of keys than the registration's own key further down.
        d.result->SetPilotId(keys_.qualySeats[size_t(i)]);
        d.result->SetHeatNumber(1);
        d.result->SetTransponder(keys_.transponders[i]);
        d.person = std::make_unique<TQOR_User>(*engine_);
        d.person->SetLastName(QStringLiteral("Fahrer%1").arg(i + 1));
        d.person->SetFirstName(QStringLiteral("Vorname"));
        d.registration = std::make_unique<TQOR_UserAdds>(*engine_);
        d.registration->SetKey(keys_.registrations[size_t(i)]);
        d.registration->SetUser(d.person.get());
        d.registration->SetGroupPosition(uint8_t(i + 1), TGroupType::gtQualy);
        // WriteResultToXml gets to the live result through this link; a registration without a
        // current heat writes nothing and answers false.
        d.registration->SetCurrentHeat(d.heat.get());
        return d;
    }

    // Stores laps of those times (valid, numbered from 1) and the result
    // row of the driver's live result in heat 1.
    void StoreRun(int driver, const std::vector<uint32_t> &times)
    {
        TCore_RaceResults &r = *drivers_[size_t(driver)].result;
        // Absolute times are the running sum: laps of 40000 and 41000 are stored with 40000 and
        // 81000, and the last sum becomes the end time of the result.
        uint32_t abs = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            TQOR_Lap lap(*engine_);
            lap.SetGroupId(r.GetGroupId());
            lap.SetPilotId(r.GetPilotId());
            lap.SetHeatNr(r.GetHeatNumber());
            lap.SetTxNr(r.GetTransponder());
            lap.SetLapNr(int32_t(i + 1));
            abs += times[i];
            lap.SetLapTimeAbs(abs);
            lap.SetLapTime(times[i]);
            lap.SetValidLap(1);
            // Insert answers the key of the new row, and 0 counts as failure. A failed assertion
            // ends StoreRun alone; the test that called it goes on.
            ASSERT_NE(lap.Insert(), 0u);
        }
        r.SetLaps(uint32_t(times.size()));
        r.SetForecast(int32_t(times.size()));
        r.EndTime().SetMilliseconds(abs);
        ASSERT_TRUE(r.Update());
    }

    // Every row of the results and laps tables, as text: what a heat import
    // may change.
    QStringList HeatRows()
    {
        // One text per row, with the table name in front and the fields in column order. Sorting
        // by key makes two snapshots comparable, so equal lists mean that no row was added,
        // removed or altered, keys included.
        QStringList rows;
        for (const QString &table : {QStringLiteral("results"), QStringLiteral("laps")}) {
            TQueryGuard query(*engine_);
            query->SetSQL(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table) + QStringLiteral(" ORDER BY key"));
            query->Open();
            for (; !query->Eof(); query->Next()) {
                QStringList fields;
                for (int i = 0; i < query->FieldCount(); ++i)
                    fields << query->FieldText(i);
                rows << table + u':' + fields.join(u'|');
            }
        }
        return rows;
    }

    // (lap_nr, l_time, valid_lap) of the stored laps of a driver's heat 1,
    // in key order.
    std::vector<std::tuple<int, uint32_t, int>> StoredLaps(int driver, uint32_t heat = 1)
    {
        // The order by key makes the order of storing part of the comparison: laps stored in
        // another order than the file's give a different list.
        std::vector<std::tuple<int, uint32_t, int>> laps;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT lap_nr, l_time, valid_lap FROM laps WHERE group_id = ?1 AND "
                                     "pilot_id = ?2 AND h_nr = ?3 ORDER BY key"));
        query->Params().BindInt(1, keys_.qualyGroup).BindInt(2, keys_.qualySeats[size_t(driver)]).BindInt(3, heat);
        query->Open();
        for (; !query->Eof(); query->Next())
            laps.emplace_back(int(query->FieldInt(0)), uint32_t(query->FieldInt(1)), int(query->FieldInt(2)));
        return laps;
    }

    int CountRows(const QString &table)
    {
        // Counts the whole table, across drivers and heats, so a test can see whether an import
        // replaced rows or added to them.
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table));
        query->Open();
        return int(query->FieldInt(0));
    }

    // A whole heat's file as the race window writes it.
    QByteArray ExportHeat()
    {
        // The results node lives inside document, so its text is taken before document goes out of
        // scope. WriteStoredResultToXml reads the laps from the database; the live lap lists play
        // no part.
        TXMLDocument document;
        TXMLNode &results = NewHeatResultDocument(document);
        for (int i = 0; i < kDrivers; ++i) {
            EXPECT_TRUE(WriteStoredResultToXml(results, *drivers_[size_t(i)].registration, uint8_t(i + 1)));
        }
        return Utf16(document.GetText());
    }

    // Reads the file and imports car 1 .. 4 into drivers 1 .. 4.
    bool ImportHeat(const QByteArray &bytes, QString *error)
    {
        // Parsing, looking up the four cars and writing follow in that order. A bad file or a
        // missing car ends the import before Run, when nothing has been written yet, and Run
        // stores all four results or none. file is declared before import, so its nodes are still
        // there while Run works.
        THeatResultFile file;
        if (!file.LoadFromBytes(bytes)) {
            *error = file.ErrorText();
            return false;
        }
        THeatResultImport import(*engine_);
        for (int i = 0; i < kDrivers; ++i) {
            const TXMLNode *element = file.FindResult(i + 1);
            if (!element) {
                *error = QStringLiteral("no result for car %1").arg(i + 1);
                return false;
            }
            import.Add(*element, *drivers_[size_t(i)].result);
        }
        return import.Run(error);
    }

    TStoredEventKeys keys_;
    std::vector<TDriver> drivers_;
};

// ---------------------------------------------------------------------------
// Writing and the round trip

TEST_F(HeatResultFileTest, WritesTheGoldenFileAndReadsItBackIntoAnotherHeatUnchanged)
{
    // The service is declared before the scope that refers to it, so it outlives the scope at the
    // end of the test.
    TLicenceOfRegistration licence;
    TRaceServicesScope scope(licence);
    TDriver &d = drivers_[0];
    d.person->SetLastName(QStringLiteral("Müller"));
    d.person->SetFirstName(QStringLiteral("Jürgen"));
    d.registration->SetLicCode(QStringLiteral("DE-123"));
    d.registration->SetLicAddOn(QStringLiteral("Ü18"));
    d.registration->SetLicCountryCode(QStringLiteral("DE"));
    d.registration->SetLicLicenser(QStringLiteral("DMC"));
    TCore_RaceResults &r = *d.result;
    r.SetKey(77);
    r.SetLaps(2);
    r.SetForecast(3);
    r.EndTime().SetMilliseconds(61234);
    r.BestTime().SetMilliseconds(30100);
    r.BestNTime().SetMilliseconds(60300);
    r.SetBestNNumber(2);
    r.SetBestNMode(1);
    r.MediumTime().SetMilliseconds(30617);
    r.LastLapTime().SetMilliseconds(31134);
    r.SetCorrected(true);
    r.SetCorrectionBits(5);
    // Of the special characters in this text, the writer replaces only the opening angle bracket,
    // by @3C with its hexadecimal code. The umlaut, the closing bracket, the ampersand and the
    // quotes go into the file unchanged.
    r.SetJuryText(QStringLiteral("Start <früh> & \"x\""));
    r.SetPunishAuto(QStringLiteral("-1 Runde"));
    r.SetLapsOriginal(3);
    r.EndTimeOriginal().SetMilliseconds(90000);
    r.BestTimeOriginal().SetMilliseconds(29000);
    r.BestNTimeOriginal().SetMilliseconds(59000);
    r.PenaltyTime().SetMilliseconds(5000);
    r.StopAndGoTime().SetMilliseconds(10000);
    r.SetBestHeatNumber(1);
    r.SetLapsOnBestHeat(2);
    r.TimeOnBestHeat().SetMilliseconds(61234);
    r.SetTimeoutTime(-1);
    r.StandardDeviation().SetMilliseconds(517);
    for (int i = 0; i < 2; ++i) {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetLapPosition(uint32_t(i + 1));
        lap->SetLapNr(i + 1);
        lap->SetSeqNr(uint32_t(17 + i));
        lap->SetTxNr(QStringLiteral("1000001"));
        lap->SetCarId(3);
        lap->SetDecoderTime(123456789012LL + i);
        // The half second is dropped on writing: the file has 14:03:05 and 14:03:06.
        lap->SetReceivingTime(QDateTime(QDate(2024, 6, 1), QTime(14, 3, 5 + i, 500)));
        lap->SetLapTimeAbs(i == 0 ? 30100 : 61234);
        lap->SetLapTime(i == 0 ? 30100 : 31134);
        lap->SetHitNr(42);
        lap->SetStrengthNr(120);
        lap->SetBatteryLoop(1);
        lap->SetVoltage(58);
        lap->SetTemperatur(75);
        lap->SetAMBIDSource(2);
        lap->SetValidLap(i == 0 ? 1 : 0);
        lap->SetManualLap(i == 1);
        // Flags of this field are written as a decimal number, so 0x20 appears as 32. The second
        // lap is also invalid and manual, which shows that such laps are written and stored rather
        // than filtered out.
        lap->SetHistory(i == 1 ? 0x20 : 0);
        r.AppendLap(std::move(lap));
    }

    TXMLDocument document;
    ASSERT_TRUE(WriteResultToXml(NewHeatResultDocument(document), *d.registration, 1));
    // The literal fixes names, order and indentation of the elements. Person names lose their
    // umlauts, Müller becoming Mueller, while the jury text keeps früh. Empty texts such as
    // r_jury_auto are written as closed elements, not left out.
    const QString golden = Lines(R"(<Results>
  <Result CarNumber="1" Key="77" Name="Mueller" Prename="Juergen" LicNumber="DE-123" LicAddOn="Ue18" LicCountryCode="DE" Licenser="DMC">
    <transponder>1000001</transponder>
    <r_laps>2</r_laps>
    <r_forecast>3</r_forecast>
    <r_endtime>61234</r_endtime>
    <r_besttime>30100</r_besttime>
    <r_besttime_n>60300</r_besttime_n>
    <r_besttime_n_nr>2</r_besttime_n_nr>
    <r_besttime_n_mode>1</r_besttime_n_mode>
    <r_mediumtime>30617</r_mediumtime>
    <r_lastlaptime>31134</r_lastlaptime>
    <r_corrected>1</r_corrected>
    <r_was_corrected>5</r_was_corrected>
    <r_punished>0</r_punished>
    <r_was_punished>0</r_was_punished>
    <r_jury_text>Start @3Cfrüh> & "x"</r_jury_text>
    <r_jury_auto/>
    <r_punish_text/>
    <r_punish_auto>-1 Runde</r_punish_auto>
    <r_laps_ori>3</r_laps_ori>
    <r_endtime_ori>90000</r_endtime_ori>
    <r_besttime_ori>29000</r_besttime_ori>
    <r_besttime_n_ori>59000</r_besttime_n_ori>
    <r_penaltytime>5000</r_penaltytime>
    <r_stopandgo>10000</r_stopandgo>
    <r_bestheatnr>1</r_bestheatnr>
    <r_laponbestheat>2</r_laponbestheat>
    <r_timeonbestheat>61234</r_timeonbestheat>
    <r_timeout>0</r_timeout>
    <r_timeout_time>-1</r_timeout_time>
    <r_standard_deviation>517</r_standard_deviation>
    <Laps>
      <Lap>
        <lap_position>1</lap_position>
        <lap_nr>1</lap_nr>
        <seq_nr>17</seq_nr>
        <tx_nr>1000001</tx_nr>
        <car_id>3</car_id>
        <decoder_time>123456789012</decoder_time>
        <receiving_time>01.06.2024 14:03:05</receiving_time>
        <l_time_abs>30100</l_time_abs>
        <l_time>30100</l_time>
        <hit_nr>42</hit_nr>
        <strength_nr>120</strength_nr>
        <battery_loop>1</battery_loop>
        <voltage>58</voltage>
        <temperatur>75</temperatur>
        <AMBID_Source>2</AMBID_Source>
        <track_condition>0</track_condition>
        <valid_lap>1</valid_lap>
        <manual_lap>0</manual_lap>
        <history>0</history>
      </Lap>
      <Lap>
        <lap_position>2</lap_position>
        <lap_nr>2</lap_nr>
        <seq_nr>18</seq_nr>
        <tx_nr>1000001</tx_nr>
        <car_id>3</car_id>
        <decoder_time>123456789013</decoder_time>
        <receiving_time>01.06.2024 14:03:06</receiving_time>
        <l_time_abs>61234</l_time_abs>
        <l_time>31134</l_time>
        <hit_nr>42</hit_nr>
        <strength_nr>120</strength_nr>
        <battery_loop>1</battery_loop>
        <voltage>58</voltage>
        <temperatur>75</temperatur>
        <AMBID_Source>2</AMBID_Source>
        <track_condition>0</track_condition>
        <valid_lap>0</valid_lap>
        <manual_lap>1</manual_lap>
        <history>32</history>
      </Lap>
    </Laps>
  </Result>
</Results>
)");
    EXPECT_EQ(document.GetText().toStdString(), golden.toStdString());

    // Saved as the program saves it, read back into driver 2's heat 2.
    const QString path = folder_.filePath(QStringLiteral("Export/123456789.xml"));
    QDir().mkpath(folder_.filePath(QStringLiteral("Export")));
    ASSERT_TRUE(document.SaveToFile(path));
    // FF FE is the byte order mark of UTF-16 in little-endian order.
    EXPECT_TRUE(TestFiles::ReadAll(path).startsWith("\xFF\xFE"));
    THeatResultFile file;
    ASSERT_TRUE(file.LoadFromFile(path)) << file.ErrorText().toStdString();
    ASSERT_EQ(file.ResultCount(), 1);
    ASSERT_NE(file.SingleResult(), nullptr);
    EXPECT_EQ(file.SingleResult()->attributes.GetValueOf(QStringLiteral("Name")), QStringLiteral("Mueller"));

    TDriver &target = drivers_[1];
    // The binding takes the place of the group, seat and heat that the live result stands for, so
    // the laps go to heat 2 of driver 2 and that driver's heat 1 stays empty.
    THeatResultImport import(*engine_);
    import.Add(*file.FindResult(1), *target.result,
               THeatBinding{keys_.qualyGroup, keys_.qualySeats[1], 2, false});
    // The laps are known as soon as the element has been added, before anything is stored.
    ASSERT_EQ(import.LapCount(0), 2);
    QString error;
    ASSERT_TRUE(import.Run(&error)) << error.toStdString();
    EXPECT_NE(target.result->GetKey(), 0u);
    EXPECT_EQ(target.result->GetHeatNumber(), 2u);

    // Written again from what was stored, the values and laps are the same.
    target.heat->SetHeatNumber(2);
    // Heat and live result both stand on heat 2 by now, so the laps stored there are the ones
    // written.
    TXMLDocument again;
    ASSERT_TRUE(WriteStoredResultToXml(NewHeatResultDocument(again), *target.registration, 1));
    // Only the child elements are compared. The attributes carry the name of the person the result
    // belongs to, and that differs between the two drivers.
    const TXMLNode &first = *document.FindNode(QStringLiteral("Results.Result"));
    const TXMLNode &second = *again.FindNode(QStringLiteral("Results.Result"));
    ASSERT_EQ(second.ChildCount(), first.ChildCount());
    for (int i = 0; i < first.ChildCount(); ++i)
        EXPECT_EQ(WriteXmlNode(false, 0, *second.Child(i)), WriteXmlNode(false, 0, *first.Child(i))) << i;
    EXPECT_EQ(StoredLaps(1, 2), (std::vector<std::tuple<int, uint32_t, int>>{{1, 30100, 1}, {2, 31134, 0}}));
    EXPECT_TRUE(StoredLaps(1, 1).empty()) << "heat 1 of the driver is not touched";
}

TEST_F(HeatResultFileTest, AResultWithoutLapsWritesAnEmptyLapsElementAndReadingItClearsTheHeatsLaps)
{
    // Driver 3 gets three laps, so that an import which merely added the file's laps, here none,
    // would leave them standing.
    StoreRun(2, {30000, 31000, 32000});
    ASSERT_EQ(StoredLaps(2).size(), 3u);
    drivers_[0].result->SetLaps(0);
    TXMLDocument document;
    ASSERT_TRUE(WriteResultToXml(NewHeatResultDocument(document), *drivers_[0].registration, 1));
    const TXMLNode *laps = document.FindNode(QStringLiteral("Results.Result.Laps"));
    ASSERT_NE(laps, nullptr);
    EXPECT_EQ(laps->ChildCount(), 0);
    EXPECT_TRUE(document.GetText().contains(QStringLiteral("    <Laps/>\r\n")));

    // Read into driver 3, whose heat had three laps: none are left.
    ReadResultFromXml(*document.FindNode(QStringLiteral("Results.Result")), drivers_[2].result);
    EXPECT_TRUE(StoredLaps(2).empty());
    EXPECT_EQ(drivers_[2].result->GetLaps(), 0u);

    // A registration without live result writes nothing.
    drivers_[3].registration->SetCurrentHeat(nullptr);
    // document still holds the earlier result. The zero children at the end show that
    // NewHeatResultDocument starts it afresh and that the two refused calls added nothing.
    TXMLNode &results = NewHeatResultDocument(document);
    EXPECT_FALSE(WriteResultToXml(results, *drivers_[3].registration, 4));
    EXPECT_FALSE(WriteStoredResultToXml(results, *drivers_[3].registration, 4));
    EXPECT_EQ(results.ChildCount(), 0);
}

TEST_F(HeatResultFileTest, ExportReadsTheStoredLapsAndLeavesTheLiveLapListAlone)
{
    StoreRun(0, {30000, 31000});
    TCore_RaceResults &r = *drivers_[0].result;
    // This lap goes into the live list and is not inserted into the database, like one that has
    // just been driven. The export has to show the two stored laps and leave this one where it is.
    auto running = std::make_unique<TQOR_Lap>(*engine_);
    running->SetLapTime(99999);
    r.AppendLap(std::move(running));
    TXMLDocument document;
    ASSERT_TRUE(WriteStoredResultToXml(NewHeatResultDocument(document), *drivers_[0].registration, 1));
    const TXMLNode *laps = document.FindNode(QStringLiteral("Results.Result.Laps"));
    ASSERT_NE(laps, nullptr);
    ASSERT_EQ(laps->ChildCount(), 2);
    EXPECT_EQ(ReadXmlInt(*laps->Child(1), QStringLiteral("l_time")), 31000);
    ASSERT_EQ(r.GetLapList().Count(), 1);
    EXPECT_EQ(r.GetLapList().GetItem(0)->GetLapTime(), 99999u);
}

// ---------------------------------------------------------------------------
// Element readers, writers and the look-up by car number

TEST(HeatResultElements, ReadersConvertOrGiveTheirDefault)
{
    TXMLDocument document;
    document.LoadFromText(QStringLiteral(
        "<R><one>1</one><true>true</true><x>x</x><zero>0</zero><falsch>falsch</falsch><maybe>maybe</maybe>"
        "<ten>10</ten><empty></empty><int> -42 </int><big>99999999999</big><abc>abc</abc>"
        "<date>01.06.2024 14:03:05</date><dateonly>7.6.2024</dateonly><baddate>31.02.2024 10:00:00</baddate>"
        "<text>Zeile</text><dup>first</dup><dup>second</dup></R>"));
    const TXMLNode &r = *document.FindNode(QStringLiteral("R"));

    struct BoolCase {
        const char *element;
        bool defaultValue;
        bool expected;
    };
    // Words that are neither true nor false, such as maybe or 10, give the default and are tried
    // with both. x, 0 and falsch are false against a default of true, so that answer comes from
    // the element itself.
    const BoolCase bools[] = {
        {"one", false, true},     {"true", false, true},   {"x", true, false},     {"missing", true, true},
        {"missing", false, false}, {"zero", true, false},  {"falsch", true, false}, {"maybe", true, true},
        {"maybe", false, false},  {"ten", true, true},     {"ten", false, false},  {"empty", true, true},
    };
    for (const BoolCase &c : bools)
        EXPECT_EQ(ReadXmlBool(r, QString::fromLatin1(c.element), c.defaultValue), c.expected)
            << c.element << " default " << c.defaultValue;

    EXPECT_EQ(ReadXmlInt(r, QStringLiteral("int"), 7), -42);
    // The number is above 2147483647. Cut to 32 bits it would turn into some other number, so the
    // reader gives the default, while the 64-bit reader below takes the same text whole.
    EXPECT_EQ(ReadXmlInt(r, QStringLiteral("big"), 7), 7) << "beyond 32 bits";
    EXPECT_EQ(ReadXmlInt(r, QStringLiteral("abc"), 7), 7);
    EXPECT_EQ(ReadXmlInt(r, QStringLiteral("missing"), 7), 7);
    EXPECT_EQ(ReadXmlInt64(r, QStringLiteral("big"), 7), 99999999999LL);
    EXPECT_EQ(ReadXmlInt64(r, QStringLiteral("abc"), 7), 7);

    const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
    EXPECT_EQ(ReadXmlDateTime(r, QStringLiteral("date"), fallback), QDateTime(QDate(2024, 6, 1), QTime(14, 3, 5)));
    // A date without a time means midnight, and day and month need no leading zero. The impossible
    // 31.02. in the next line is refused as a whole, its readable time included.
    EXPECT_EQ(ReadXmlDateTime(r, QStringLiteral("dateonly"), fallback), QDateTime(QDate(2024, 6, 7), QTime(0, 0)));
    EXPECT_EQ(ReadXmlDateTime(r, QStringLiteral("baddate"), fallback), fallback);
    EXPECT_EQ(ReadXmlDateTime(r, QStringLiteral("missing"), fallback), fallback);

    EXPECT_EQ(ReadXmlText(r, QStringLiteral("text"), QStringLiteral("d")), QStringLiteral("Zeile"));
    EXPECT_EQ(ReadXmlText(r, QStringLiteral("dup"), QStringLiteral("d")), QStringLiteral("first"));
    EXPECT_EQ(ReadXmlText(r, QStringLiteral("Text"), QStringLiteral("d")), QStringLiteral("d")) << "exact names";
}

TEST(HeatResultElements, WritersWriteDecimalTextAndFlagsOnlyForZeroAndOne)
{
    TXMLNode node;
    WriteXmlInt(node, QStringLiteral("i"), -5);
    WriteXmlInt64(node, QStringLiteral("l"), 123456789012LL);
    WriteXmlBool(node, QStringLiteral("b0"), 0);
    WriteXmlBool(node, QStringLiteral("b1"), 1);
    // 2 and 255 are neither of the two flag values, so no element is written and a reader finds
    // its own default there.
    WriteXmlBool(node, QStringLiteral("b2"), 2);
    WriteXmlBool(node, QStringLiteral("b255"), 255);
    // The 999 milliseconds are cut off, not rounded up into the new year.
    WriteXmlDateTime(node, QStringLiteral("d"), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 999)));
    // The node keeps the angle bracket as it is; the replacement by @3C takes place when the
    // document is turned into text.
    WriteXmlText(node, QStringLiteral("t"), QStringLiteral("a<b"));
    QStringList names;
    QStringList texts;
    for (int i = 0; i < node.ChildCount(); ++i) {
        names << node.Child(i)->name;
        texts << node.Child(i)->text;
    }
    EXPECT_EQ(names, (QStringList{"i", "l", "b0", "b1", "d", "t"}));
    EXPECT_EQ(texts, (QStringList{"-5", "123456789012", "0", "1", "31.12.2024 23:59:58", "a<b"}));
}

TEST(HeatResultElements, FindByCarNumberTakesTheFirstMatchAndCountsMissingOrBadNumbersAsZero)
{
    TXMLDocument document;
    document.LoadFromText(QStringLiteral("<Results><A Key=\"1\"/><B CarNumber=\"abc\"/><C CarNumber=\"0\"/>"
                                         "<D CarNumber=\"3\"/><E CarNumber=\" 3 \"/><F CarNumber=\"2\"/></Results>"));
    const TXMLNode &results = *document.FindNode(QStringLiteral("Results"));
    // A has no CarNumber and counts as 0, so it is found before C, which says 0 outright. 3 gives
    // D, which stands before E. 256 must find nothing: cut to 8 bits it would become 0 and give A.
    const struct {
        int carNumber;
        const char *expected;
    } cases[] = {{0, "A"}, {3, "D"}, {2, "F"}, {1, nullptr}, {256, nullptr}};
    for (const auto &c : cases) {
        const TXMLNode *found = FindResultNodeByCarNumber(results, c.carNumber);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.carNumber;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.carNumber;
        EXPECT_EQ(found->name, QString::fromLatin1(c.expected)) << c.carNumber;
    }
    // Without the first child, 0 finds the one whose number is no number.
    document.LoadFromText(QStringLiteral("<Results><B CarNumber=\"abc\"/><C CarNumber=\"0\"/></Results>"));
    ASSERT_NE(FindResultNodeByCarNumber(*document.FindNode(QStringLiteral("Results")), 0), nullptr);
    EXPECT_EQ(FindResultNodeByCarNumber(*document.FindNode(QStringLiteral("Results")), 0)->name, QStringLiteral("B"));
}

TEST(HeatResultElements, TheDocumentTellsWhetherItReadTheWholeText)
{
    // The check looks at nesting and leftovers, not at content. An empty text is complete for the
    // document, although THeatResultFile refuses an empty file.
    const struct {
        const char *text;
        bool complete;
    } cases[] = {
        {"<Results><Result CarNumber=\"1\"><r_laps>3</r_laps></Result></Results>\r\n  ", true},
        {"<?xml version=\"1.0\"?><Results/>", true},
        {"", true},
        {"<Results><Result CarNumber=\"1\"><r_laps>3</r_laps></Result>", false},  // Results not closed
        {"<Results><Result CarNumber=\"1\"><r_laps>3</r_lapz></Result></Results>", false},
        {"<Results></Results></Results>", false},
        {"<Results></Results><Res", false},
        {"<Results></Results>tail", false},
        {"<Results><r_laps 1</r_laps></Results>", false},  // a tag without its ">"
    };
    for (const auto &c : cases) {
        TXMLDocument document;
        document.LoadFromText(QString::fromLatin1(c.text));
        EXPECT_EQ(document.IsComplete(), c.complete) << c.text;
        // Clear forgets a failed reading too, so the document can be used again.
        document.Clear();
        EXPECT_TRUE(document.IsComplete());
    }
}

TEST(HeatResultElements, ASingleResultIsTheOnlyChildAndAResultElement)
{
    // All four files load without an error; SingleResult alone makes the difference. It needs
    // exactly one child, called Result, whatever its car number, so two results, another element
    // or none give null.
    const struct {
        const char *text;
        bool single;
    } cases[] = {
        {"<Results><Result CarNumber=\"4\"/></Results>", true},
        {"<Results><Result CarNumber=\"1\"/><Result CarNumber=\"2\"/></Results>", false},
        {"<Results><Other CarNumber=\"1\"/></Results>", false},
        {"<Results></Results>", false},
    };
    for (const auto &c : cases) {
        THeatResultFile file;
        ASSERT_TRUE(file.LoadFromBytes(Utf16(QString::fromLatin1(c.text)))) << c.text;
        EXPECT_EQ(file.SingleResult() != nullptr, c.single) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Reading into the live result

TEST_F(HeatResultFileTest, CountingStateFollowsLapsAndForecast)
{
    // before is the display state set ahead of the import, after the one expected. 12 laps reach a
    // forecast of 12 and give 4, 12 of 15 give 5, and without laps the state stays as it was, be
    // it 1 or 7.
    const struct {
        const char *inner;
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {"<r_laps>12</r_laps>", 1, 4},                                   // no forecast: finished
        {"<r_laps>12</r_laps><r_forecast>12</r_forecast>", 1, 4},
        {"<r_laps>12</r_laps><r_forecast>15</r_forecast>", 1, 5},        // below the forecast: overdue
        {"<r_laps>0</r_laps><r_forecast>15</r_forecast>", 1, 1},         // without laps: unchanged
        {"<r_forecast>15</r_forecast>", 7, 7},
    };
    for (const auto &c : cases) {
        TCore_RaceResults &r = *drivers_[0].result;
        // The cases share one live result, so the starting state is set anew in each round;
        // otherwise a case would begin with the state the previous one left.
        r.SetDisplayState(c.before);
        THeatResultFile file;
        ASSERT_TRUE(file.LoadFromBytes(Utf16(QStringLiteral("<Results>") + ResultXml(1, QString::fromLatin1(c.inner))
                                             + QStringLiteral("</Results>"))));
        ReadResultFromXml(*file.FindResult(1), &r);
        EXPECT_EQ(r.GetDisplayState(), c.after) << c.inner;
    }
}

TEST_F(HeatResultFileTest, MissingElementsGiveTheirDefaultsAndALapWithoutElementsIsStillStored)
{
    TCore_RaceResults &r = *drivers_[0].result;
    // Old values that the file does not mention. Defaults have to replace them, since an import
    // that left them standing would mix two results.
    r.SetJuryText(QStringLiteral("old"));
    r.BestTime().SetMilliseconds(1234);
    r.SetCorrected(true);
    THeatResultFile file;
    ASSERT_TRUE(file.LoadFromBytes(Utf16(
        QStringLiteral("<Results>") +
        ResultXml(1, QStringLiteral("<r_laps>-3</r_laps><r_endtime>abc</r_endtime><Laps><Lap/><Lap>"
                                    "<receiving_time>garbage</receiving_time><l_time>-5</l_time></Lap></Laps>")) +
        QStringLiteral("</Results>"))));
    ReadResultFromXml(*file.FindResult(1), &r);
    EXPECT_EQ(r.GetLaps(), 0u) << "a negative lap count is no lap count";
    EXPECT_EQ(r.EndTime().GetMilliseconds(), 0u);
    EXPECT_EQ(r.BestTime().GetMilliseconds(), 0u);
    EXPECT_TRUE(r.GetJuryText().isEmpty());
    EXPECT_FALSE(r.IsCorrected());
    // Both laps are stored, the empty one as well as the one with an unreadable receiving time.
    // Missing numbers and the negative lap time become 0.
    ASSERT_EQ(StoredLaps(0), (std::vector<std::tuple<int, uint32_t, int>>{{0, 0, 0}, {0, 0, 0}}));
    // A missing or bad receiving time is today at 00:00.
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT receiving_time FROM laps ORDER BY key"));
    query->Open();
    for (; !query->Eof(); query->Next())
        EXPECT_EQ(query->FieldDateTime(0), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

TEST_F(HeatResultFileTest, AWholeHeatReplacesEveryDriversLapsAndResultAndALoadedLapListFollows)
{
    for (int i = 0; i < kDrivers; ++i)
        StoreRun(i, {40000, 41000});
    // Driver 1 shows its laps (a lap list loaded).
    ASSERT_EQ(drivers_[0].result->LoadLaps(false), 2);

    QString file = QStringLiteral("<Results>");
    for (int car = kDrivers; car >= 1; --car) {  // any order in the file
        QString laps;
        // Car 1 gets two laps and car 4 five, with times such as 30102 for lap 2 of car 1. Count
        // and times differ by car, so a result that reached the wrong driver would show.
        for (int n = 1; n <= car + 1; ++n)
            laps += LapXml(n, uint32_t(30000 + car * 100 + n));
        file += ResultXml(car, QStringLiteral("<r_laps>%1</r_laps><r_forecast>%1</r_forecast><Laps>%2</Laps>")
                                   .arg(car + 1)
                                   .arg(laps));
    }
    file += QStringLiteral("</Results>");
    QString error;
    ASSERT_TRUE(ImportHeat(Utf16(file), &error)) << error.toStdString();
    for (int i = 0; i < kDrivers; ++i) {
        const int car = i + 1;
        std::vector<std::tuple<int, uint32_t, int>> expected;
        for (int n = 1; n <= car + 1; ++n)
            expected.emplace_back(n, uint32_t(30000 + car * 100 + n), 1);
        EXPECT_EQ(StoredLaps(i), expected) << car;
        EXPECT_EQ(drivers_[size_t(i)].result->GetLaps(), uint32_t(car + 1));
        EXPECT_EQ(drivers_[size_t(i)].result->GetDisplayState(), TCore_RaceResults::dsFinished);
    }
    EXPECT_EQ(CountRows(QStringLiteral("results")), kDrivers) << "rewritten, not added";
    // Driver 1 had its old laps of 40000 and 41000 loaded. The list now holds the imported laps
    // with their database keys, without another call of LoadLaps.
    ASSERT_EQ(drivers_[0].result->GetLapList().Count(), 2);
    EXPECT_EQ(drivers_[0].result->GetLapList().GetItem(1)->GetLapTime(), 30102u);
    EXPECT_NE(drivers_[0].result->GetLapList().GetItem(1)->GetKey(), 0u);
}

// ---------------------------------------------------------------------------
// One import, one transaction

TEST_F(HeatResultFileTest, AResultThatCannotBeStoredLeavesTheWholeHeatAndTheLiveResultsAsTheyWere)
{
    for (int i = 0; i < kDrivers; ++i)
        StoreRun(i, {40000, 41000, 42000});
    const QStringList before = HeatRows();
    // The third driver's result belongs to no heat.
    drivers_[2].result->SetKey(0);
    // Without key and group there is nothing to store the result under. The driver is the third of
    // four, so two good results stand before it and would remain in the tables if the import were
    // not undone as a whole.
    drivers_[2].result->SetGroupId(0);

    QString file = QStringLiteral("<Results>");
    for (int car = 1; car <= kDrivers; ++car)
        file += ResultXml(car, QStringLiteral("<r_laps>1</r_laps><Laps>%1</Laps>").arg(LapXml(1, 20000)));
    file += QStringLiteral("</Results>");
    QString error;
    EXPECT_FALSE(ImportHeat(Utf16(file), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(HeatRows(), before);
    // The live results still have three laps, not the single one of the file: they change in
    // Apply, which has its turn after a successful Store.
    for (int i = 0; i < kDrivers; ++i)
        EXPECT_EQ(drivers_[size_t(i)].result->GetLaps(), 3u) << i;

    // Inside a caller's transaction that rolls back, nothing stays either.
    drivers_[2].result->SetGroupId(keys_.qualyGroup);
    THeatResultFile parsed;
    ASSERT_TRUE(parsed.LoadFromBytes(Utf16(file)));
    {
        THeatResultImport import(*engine_);
        for (int i = 0; i < kDrivers; ++i)
            import.Add(*parsed.FindResult(i + 1), *drivers_[size_t(i)].result);
        // Store takes part in the transaction that is already open, and the count below sees one
        // lap per driver instead of three. Leaving the block without a commit rolls the rows back.
        // Apply is not called, so the live results keep their three laps.
        TSqliteTransaction transaction(Db());
        import.Store();
        EXPECT_EQ(CountRows(QStringLiteral("laps")), kDrivers);
    }
    EXPECT_EQ(HeatRows(), before);
    EXPECT_EQ(drivers_[0].result->GetLaps(), 3u);
}

TEST_F(HeatResultFileTest, ASingleResultWhoseDatabaseWriteFailsChangesNothing)
{
    StoreRun(0, {40000, 41000});
    const QStringList before = HeatRows();
    // The laps table refuses every new row.
    Db().Exec(QStringLiteral("CREATE TRIGGER \"event\".\"no_laps\" BEFORE INSERT ON \"laps\" "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    THeatResultFile file;
    ASSERT_TRUE(file.LoadFromBytes(Utf16(QStringLiteral("<Results>") +
                                         ResultXml(1, QStringLiteral("<r_laps>7</r_laps><Laps>%1</Laps>")
                                                          .arg(LapXml(1, 20000))) +
                                         QStringLiteral("</Results>"))));
    // ReadResultFromXml passes the database error on as an exception, whereas Run, used for whole
    // heats, answers false with a text.
    EXPECT_THROW(ReadResultFromXml(*file.SingleResult(), drivers_[0].result), TSqliteError);
    EXPECT_EQ(HeatRows(), before);
    EXPECT_EQ(drivers_[0].result->GetLaps(), 2u);

    // The same import goes through once the table takes rows again.
    THeatResultImport import(*engine_);
    import.Add(*file.SingleResult(), *drivers_[0].result);
    // Store and Apply are the two halves of an import: first the rows, then the live results.
    // Apply after a failed Store must do nothing, or the live result would show 7 laps that no
    // table holds.
    EXPECT_THROW(import.Store(), TSqliteError);
    import.Apply();
    EXPECT_EQ(drivers_[0].result->GetLaps(), 2u) << "nothing to apply after a failed Store";
    Db().Exec(QStringLiteral("DROP TRIGGER \"event\".\"no_laps\""));
    import.Store();
    import.Apply();
    // The same import object was used once more, so a failed Store keeps what was added to it
    // ready for another try.
    EXPECT_EQ(drivers_[0].result->GetLaps(), 7u);
    EXPECT_EQ(StoredLaps(0), (std::vector<std::tuple<int, uint32_t, int>>{{1, 20000, 1}}));
    EXPECT_EQ(CountRows(QStringLiteral("results")), 1);
}

// ---------------------------------------------------------------------------
// Hostile files

TEST_F(HeatResultFileTest, ATruncatedFileIsRefusedBeforeAnyRowIsTouched)
{
    for (int i = 0; i < kDrivers; ++i)
        StoreRun(i, {40000, 41000, 42000});
    const QByteArray whole = ExportHeat();
    const QStringList before = HeatRows();
    // Cut anywhere before the end tag of Results is complete.
    const qsizetype end = whole.lastIndexOf(Utf16(QStringLiteral("</Results>")).mid(2)) + 2 * 9;
    // The closing tag has ten characters of two bytes, and nine of them are counted from its
    // start, so end lies just before its last character and a shorter cut leaves the tag open.
    // mid(2) takes the mark off the bytes that are searched for.
    ASSERT_GT(end, 100);
    // The first cut leaves just the byte order mark. The step is odd, so cuts fall inside a
    // two-byte unit as well as between two.
    for (qsizetype cut = 2; cut < end; cut += 37) {
        THeatResultFile file;
        EXPECT_FALSE(file.LoadFromBytes(whole.left(cut))) << cut;
        EXPECT_FALSE(file.ErrorText().isEmpty());
        EXPECT_EQ(file.Results(), nullptr);
        EXPECT_EQ(file.FindResult(1), nullptr);
    }
    EXPECT_EQ(HeatRows(), before);
    // The uncut file is accepted, so the refusals above are due to the cut and not to the export.
    THeatResultFile file;
    EXPECT_TRUE(file.LoadFromBytes(whole));
    EXPECT_EQ(file.ResultCount(), kDrivers);
}

TEST_F(HeatResultFileTest, FilesThatAreNoHeatResultFilesAreRefusedWithAReason)
{
    const QString path = folder_.filePath(QStringLiteral("none.xml"));
    THeatResultFile file;
    EXPECT_FALSE(file.LoadFromFile(path));
    EXPECT_TRUE(file.ErrorText().contains(path));
    // A file of 300 MB (sparse: nothing is written) is refused unread.
    {
        // The inner block closes the file before LoadFromFile opens it. The path is the one that
        // did not exist a moment ago.
        QFile huge(path);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(300) * 1024 * 1024));
    }
    EXPECT_FALSE(file.LoadFromFile(path));
    EXPECT_TRUE(file.ErrorText().contains(QStringLiteral("too large"))) << file.ErrorText().toStdString();
    QFile::remove(path);
    // One THeatResultFile takes all these texts in turn and must hold no results after a refusal.
    // The binary entry gives its length of 8, because a byte array built from a plain C string
    // would end at the first zero byte.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"blanks", Utf16(QStringLiteral("  \r\n"))},
        {"no Results", Utf16(QStringLiteral("<Other><Result CarNumber=\"1\"/></Other>"))},
        {"stray end tag", Utf16(QStringLiteral("<Results></Results></Results>"))},
        {"text after the end", Utf16(QStringLiteral("<Results></Results><Result"))},
        {"binary", QByteArray("\x00\x01\x02\xFF<\x00R\x00", 8)},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(file.LoadFromBytes(c.bytes)) << c.name;
        EXPECT_FALSE(file.ErrorText().isEmpty()) << c.name;
        EXPECT_EQ(file.ResultCount(), 0) << c.name;
    }
}

TEST_F(HeatResultFileTest, ABadElementAfterTheThirdResultLeavesTheHeatUnchanged)
{
    for (int i = 0; i < kDrivers; ++i)
        StoreRun(i, {40000, 41000, 42000});
    const QStringList before = HeatRows();
    const QString good = QStringLiteral("<r_laps>1</r_laps><Laps>%1</Laps>").arg(LapXml(1, 20000));
    // Each text breaks the fourth result in another way, with three good ones before it. An import
    // that stored while it was still reading would have changed three drivers by the time it met
    // the error.
    const QString bad[] = {
        QStringLiteral("<r_laps>1</r_lapz>"),                       // end tag of another element
        QStringLiteral("<r_laps>1<r_laps>"),                        // never closed
        QStringLiteral("<Laps><Lap><l_time>5</l_time></Laps>"),     // Lap not closed
        QStringLiteral("<r_laps 1</r_laps>"),                       // broken tag
    };
    for (const QString &inner : bad) {
        QString text = QStringLiteral("<Results>");
        for (int car = 1; car <= 3; ++car)
            text += ResultXml(car, good);
        text += ResultXml(4, inner) + QStringLiteral("</Results>");
        QString error;
        EXPECT_FALSE(ImportHeat(Utf16(text), &error)) << inner.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(HeatRows(), before) << inner.toStdString();
        EXPECT_EQ(drivers_[0].result->GetLaps(), 3u);
    }
}

TEST_F(HeatResultFileTest, HundredThousandLapsAreImportedWhole)
{
    // This one lap has to be gone afterwards, or the count would be 100001.
    StoreRun(0, {40000});
    constexpr int kLaps = 100000;
    QString text;
    // Room for the whole text is taken at once, so that it need not be copied repeatedly while it
    // grows.
    text.reserve(qsizetype(kLaps) * 800);
    text += QStringLiteral("<Results>\r\n  <Result CarNumber=\"1\">\r\n    <r_laps>%1</r_laps>\r\n    <Laps>\r\n")
                .arg(kLaps);
    for (int n = 1; n <= kLaps; ++n)
        text += FullLapXml(n, uint32_t(20000 + n % 1000));
    text += QStringLiteral("    </Laps>\r\n  </Result>\r\n</Results>\r\n");
    QByteArray bytes = Utf16(text);
    // The text is given up as soon as its bytes exist, and the bytes once they are parsed, so that
    // the large forms of the file are not all in memory together. The import below then has to
    // work from the parsed nodes alone.
    text = QString();
    THeatResultFile file;
    ASSERT_TRUE(file.LoadFromBytes(bytes)) << file.ErrorText().toStdString();
    bytes = QByteArray();
    ReadResultFromXml(*file.SingleResult(), drivers_[0].result);
    EXPECT_EQ(drivers_[0].result->GetLaps(), uint32_t(kLaps));
    TQueryGuard query(*engine_);
    // One row of aggregates stands for comparing 100000 laps: count, lowest and highest number
    // show that none is missing at either end, and the sum checks the times.
    query->SetSQL(QStringLiteral("SELECT COUNT(*), MIN(lap_nr), MAX(lap_nr), SUM(l_time), MAX(decoder_time) "
                                 "FROM laps WHERE pilot_id = ?1"));
    query->Params().BindInt(1, keys_.qualySeats[0]);
    query->Open();
    // The times run from 20000 to 20999 and start again with every thousandth lap, so the sum is
    // 2000000000 + 100 * 499500 = 2049950000.
    int64_t sum = 0;
    for (int n = 1; n <= kLaps; ++n)
        sum += 20000 + n % 1000;
    EXPECT_EQ(query->FieldInt(0), kLaps);
    EXPECT_EQ(query->FieldInt(1), 1);
    EXPECT_EQ(query->FieldInt(2), kLaps);
    EXPECT_EQ(query->FieldInt(3), sum);
    EXPECT_EQ(query->FieldInt(4), int64_t(kLaps) * 20000) << "decoder times beyond 32 bits";
}

TEST_F(HeatResultFileTest, Utf8AndWindows1252FilesReadLikeTheProgramsOwn)
{
    const QString jury = QStringLiteral("Frühstart, Schäfer – 1 Runde");
    const QString text = QStringLiteral("<Results>\r\n") +
                         ResultXml(1, QStringLiteral("<r_jury_text>%1</r_jury_text><r_laps>5</r_laps>").arg(jury)) +
                         QStringLiteral("\r\n</Results>\r\n");
    // This text has a hyphen where the others have a dash, and the Windows-1252 case below expects
    // it back that way.
    const QString cp1252Text = QString(text).replace(QStringLiteral(" – "), QStringLiteral(" - "));
    // The bytes differ from case to case while the umlauts they stand for are the same, so the
    // reader has to find out the encoding itself, with or without a mark.
    const struct {
        const char *name;
        QByteArray bytes;
        QString jury;
    } cases[] = {
        {"UTF-16 with mark", Utf16(text), jury},
        {"UTF-16 without mark", TextCodec::ToUtf16Le(text, false), jury},
        {"UTF-8", text.toUtf8(), jury},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), jury},
        {"Windows-1252", TextCodec::ToCp1252(cp1252Text), QStringLiteral("Frühstart, Schäfer - 1 Runde")},
    };
    for (const auto &c : cases) {
        THeatResultFile file;
        ASSERT_TRUE(file.LoadFromBytes(c.bytes)) << c.name << ": " << file.ErrorText().toStdString();
        ReadResultFromXml(*file.SingleResult(), drivers_[0].result);
        EXPECT_EQ(drivers_[0].result->GetJuryText(), c.jury) << c.name;
        EXPECT_EQ(drivers_[0].result->GetLaps(), 5u) << c.name;
    }
}

TEST_F(HeatResultFileTest, QuotesAmpersandsAndUmlautsInNamesSurviveTheFile)
{
    TDriver &d = drivers_[0];
    d.person->SetLastName(QStringLiteral("O\"Neil & Söhne <Racing>"));
    d.person->SetFirstName(QStringLiteral("Jörg-Ülrich \"JÜ\""));
    // The text holds a real opening bracket and also the letters @3C, which stand for one in a
    // file. Both have to come back as they were, so the writer must keep the two apart.
    d.result->SetJuryText(QStringLiteral("\"Abkürzung\" & <Schikane> @3C"));
    TXMLDocument document;
    ASSERT_TRUE(WriteResultToXml(NewHeatResultDocument(document), *d.registration, 1));
    THeatResultFile file;
    ASSERT_TRUE(file.LoadFromBytes(Utf16(document.GetText()))) << file.ErrorText().toStdString();
    ASSERT_EQ(file.ResultCount(), 1);
    const TXMLNode &result = *file.FindResult(1);
    // Umlauts are spelled out in names and are not turned back on reading, while quotes, the
    // ampersand and angle brackets return unchanged.
    EXPECT_EQ(result.attributes.GetValueOf(QStringLiteral("Name")), QStringLiteral("O\"Neil & Soehne <Racing>"));
    EXPECT_EQ(result.attributes.GetValueOf(QStringLiteral("Prename")), QStringLiteral("Joerg-Uelrich \"JUe\""));
    EXPECT_EQ(result.attributes.GetValueOf(QStringLiteral("LicNumber")), QString());
    EXPECT_EQ(ReadXmlText(result, QStringLiteral("r_jury_text")), QStringLiteral("\"Abkürzung\" & <Schikane> @3C"));
    EXPECT_EQ(ReadXmlText(result, QStringLiteral("r_laps")), QStringLiteral("0"));
}

// A database on a small disk that fills up in the middle of an import.
using HeatResultFullDiskTest = TOnSmallDatabaseDisk<HeatResultFileTest>;

TEST_F(HeatResultFullDiskTest, AFullDiskLeavesTheHeatUnchangedAndWithRoomTheWholeHeatIsImported)
{
    for (int i = 0; i < kDrivers; ++i)
        StoreRun(i, {40000, 41000, 42000});
    // 20000 laps against the 12 stored so far, and a jury text of 2000 characters in each result,
    // so that both tables need far more room than before.
    constexpr int kLaps = 5000;
    QString text = QStringLiteral("<Results>");
    for (int car = 1; car <= kDrivers; ++car) {
        QString laps;
        for (int n = 1; n <= kLaps; ++n)
            laps += LapXml(n, uint32_t(20000 + car));
        text += ResultXml(car, QStringLiteral("<r_laps>%1</r_laps><r_jury_text>%2</r_jury_text><Laps>%3</Laps>")
                                   .arg(kLaps)
                                   .arg(QString(2000, u'j'))
                                   .arg(laps));
    }
    text += QStringLiteral("</Results>");
    const QByteArray bytes = Utf16(text);
    const QStringList before = HeatRows();

    ASSERT_TRUE(disk_.Fill());
    QString error;
    EXPECT_FALSE(ImportHeat(bytes, &error));
    // The database's reason has to reach the caller as text; the spelling of the word in capitals
    // or small letters is left open.
    EXPECT_TRUE(error.contains(QStringLiteral("full"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_EQ(HeatRows(), before);
    for (int i = 0; i < kDrivers; ++i)
        EXPECT_EQ(drivers_[size_t(i)].result->GetLaps(), 3u);

    // The same bytes go into the same live results, so the failed attempt must have left both the
    // database and the objects fit for another import.
    ASSERT_TRUE(disk_.MakeRoom());
    ASSERT_TRUE(ImportHeat(bytes, &error)) << error.toStdString();
    for (int i = 0; i < kDrivers; ++i) {
        EXPECT_EQ(drivers_[size_t(i)].result->GetLaps(), uint32_t(kLaps));
        EXPECT_EQ(StoredLaps(i).size(), size_t(kLaps));
    }
}

} // namespace
