/*
 * Converts the results and laps of a heat between model objects and an XML tree, and brings such a
 * tree back into the database and the live results. Both directions index the same two name tables
 * with the same two enums, so a table and its enum must change together. For an import,
 * THeatResultFile yields checked elements, and THeatResultImport takes them through Add, Store and
 * Apply in that order. Add fills detached copies, Store writes these to the database, and Apply
 * copies them into the live results. Apply does nothing until a Store has succeeded, so a failed
 * import leaves the live objects alone.
 */
#include "exchange/HeatResultFile.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Result.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceResults.h"

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace {

// These names are compared with ==, so letter case counts: an element "results" is not found.
const QString kResults = QStringLiteral("Results");
const QString kResult = QStringLiteral("Result");
const QString kLaps = QStringLiteral("Laps");
const QString kLap = QStringLiteral("Lap");

// A heat of 20 drivers with 100 laps each makes a file of about 3 MB; one
// with 100,000 laps about 100 MB. Beyond this a file is no heat result file
// and would only exhaust the memory.
constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;

// The first child with exactly that name.
const TXMLNode *FindChild(const TXMLNode &node, const QString &name)
{
    for (int i = 0; i < node.ChildCount(); ++i) {
        if (node.Child(i)->name == name)
            return node.Child(i);
    }
    // Null tells a missing child from one whose text is empty; the ReadXml functions use their
    // default for the first and look at the text of the second.
    return nullptr;
}

// The whole text must be one decimal number that fits 64 bits: " 42 " gives 42, while "", "12.5"
// and a number too long for 64 bits give none. Range checks for narrower types are left to the
// callers.
std::optional<int64_t> ParseInt64(const QString &text)
{
    bool ok = false;
    const qlonglong value = TrimTextView(text).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return static_cast<int64_t>(value);
}

// The program's boolean words; none for any other text.
std::optional<bool> BoolWord(const QString &text)
{
    // Folding to upper case first lets "Wahr" or "true" match; blanks are not trimmed, so "YES "
    // is no boolean word.
    const QString word = text.toUpper();
    if (word == u"YES" || word == u"TRUE" || word == u"WAHR" || word == u"1")
        return true;
    if (word == u"NO" || word == u"FALSE" || word == u"FALSCH" || word == u"0")
        return false;
    return std::nullopt;
}

// The length decides which rule holds. With a default of true, "x" still gives false because one
// character is compared with "1" alone, while "xy" gives true because no word matches and the
// default applies.
bool BoolOf(const QString &text, bool defaultValue)
{
    if (text.size() == 1)
        return text == u"1";
    return BoolWord(text).value_or(defaultValue);
}

// Two checks follow each other: the pattern settles the form, then QDate and QTime settle the
// values. Day 31 of month 2 or the time 24:00 fits the pattern but gives none.
std::optional<QDateTime> ParseDateTime(const QString &text)
{
    // Static, so the expression is built once although an import may parse a time for each lap.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{1,2})\.(\d{1,2})\.(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The text has the day first but QDate takes year, month, day, hence groups 3, 2, 1.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    // Midnight stands when the text has a date only. When hours and minutes are there without
    // seconds, the seconds become 0: "9:05" reads as 09:05:00.
    QTime time(0, 0);
    if (match.hasCaptured(4))
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// Pads every part to a fixed width, so day 3 becomes "03"; fractions of a second are dropped. An
// invalid value becomes an empty text, which ParseDateTime reads as no value, so "no time"
// survives writing and reading.
QString FormatDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    const QDate d = value.date();
    const QTime t = value.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(d.day()) + u'.' + two(d.month()) + u'.' + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'))
           + u' ' + two(t.hour()) + u':' + two(t.minute()) + u':' + two(t.second());
}

// The elements of a table (ResultElementNames, LapElementNames) below a
// node, by their index in the table: for each the first child of that name.
// One pass over the children; a file written by the program holds them in
// the table's order, so each name is found at once.
class TElementReader {
public:
    // Keeps pointers into the node instead of copying texts, so the node must outlive the reader
    // and its children must stay in place.
    TElementReader(const TXMLNode &node, const QStringList &names)
    {
        // A std::array of pointers starts with indeterminate values; without this fill a missing
        // element would look like a found one.
        m_first.fill(nullptr);
        // Keeps the index within the 32 slots. The tables have 30 and 19 names, so both fit; a
        // table grown beyond 32 needs a larger array, or its last names are ignored.
        const int count = std::min(static_cast<int>(names.size()), static_cast<int>(m_first.size()));
        for (int i = 0; i < node.ChildCount(); ++i) {
            const TXMLNode *child = node.Child(i);
            // Tries the name at the child's own position before searching the table. If an element
            // was left out, those after it sit one place early and are found by indexOf instead. A
            // Laps child is in no table, gets index -1 and is passed over.
            const int index = i < count && names[i] == child->name ? i : static_cast<int>(names.indexOf(child->name));
            if (index >= 0 && index < count && !m_first[size_t(index)])
                m_first[size_t(index)] = child;
        }
    }

    // The index is not checked; callers pass enum values, which stay below 32.
    const TXMLNode *Child(int index) const { return m_first[size_t(index)]; }
    QString Text(int index) const
    {
        const TXMLNode *child = Child(index);
        return child ? child->text : QString();
    }
    bool Has(int index) const { return Child(index) != nullptr; }
    // A number in [low, high]; the default for a missing child, no number
    // or a value outside the range (a count or time cannot be negative, and
    // must fit the column it goes into).
    int64_t Number(int index, int64_t low, int64_t high) const
    {
        const TXMLNode *child = Child(index);
        if (!child)
            return 0;
        // Out of range means 0, not a wrapped value: "70000" read as uint16_t gives 0, where a
        // plain cast would give 4464, and "-5" read as uint32_t gives 0 too.
        const std::optional<int64_t> value = ParseInt64(child->text);
        return value && *value >= low && *value <= high ? *value : 0;
    }
    // The limits of T are handed on as int64_t, so T must be a type whose whole range fits in it.
    // With uint64_t the upper limit would turn into -1 and valid numbers would be refused.
    template <class T>
    T Of(int index) const
    {
        return static_cast<T>(Number(index, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
    // Milliseconds in 32 bits reach to about 49.7 days; a larger value reads as 0.
    uint32_t Time(int index) const { return Of<uint32_t>(index); }
    bool Flag(int index) const
    {
        const TXMLNode *child = Child(index);
        return child ? BoolOf(child->text, false) : false;
    }

private:
    // Not owned: the elements belong to the XML tree. A null slot means the element was not there.
    std::array<const TXMLNode *, 32> m_first;
};

// The result elements in the order of ResultElementNames.
enum TResultElement {
    // The values are positions in ResultElementNames, counted from 0. A name added in the middle
    // of the table needs its enumerator at the same place here, otherwise later values are read
    // and written under a neighbour's name.
    reTransponder, reLaps, reForecast, reEndTime, reBestTime, reBestTimeN, reBestTimeNNr, reBestTimeNMode,
    reMediumTime, reLastLapTime, reCorrected, reWasCorrected, rePunished, reWasPunished, reJuryText, reJuryAuto,
    rePunishText, rePunishAuto, reLapsOri, reEndTimeOri, reBestTimeOri, reBestTimeNOri, rePenaltyTime, reStopAndGo,
    reBestHeatNr, reLapOnBestHeat, reTimeOnBestHeat, reTimeout, reTimeoutTime, reStandardDeviation,
};

// The lap elements in the order of LapElementNames.
enum TLapElement {
    // The same coupling holds for LapElementNames, from lePosition = 0 to leHistory = 18.
    lePosition, leLapNr, leSeqNr, leTxNr, leCarId, leDecoderTime, leReceivingTime, leTimeAbs, leTime, leHitNr,
    leStrengthNr, leBatteryLoop, leVoltage, leTemperatur, leAmbIdSource, leTrackCondition, leValidLap, leManualLap,
    leHistory,
};

// Sets each listed value, also when its element is missing: a file without r_laps sets the laps to
// 0 and does not keep what the result held before. Group, pilot, heat number and training flag are
// not in the table and stay as the caller set them.
void ReadResultValues(const TXMLNode &element, TQOR_Result &r)
{
    const TElementReader in(element, ResultElementNames());
    r.SetTransponder(in.Text(reTransponder));
    r.SetLaps(in.Of<uint32_t>(reLaps));
    r.SetForecast(in.Of<int32_t>(reForecast));
    r.EndTime().SetMilliseconds(in.Time(reEndTime));
    r.BestTime().SetMilliseconds(in.Time(reBestTime));
    r.BestNTime().SetMilliseconds(in.Time(reBestTimeN));
    r.SetBestNNumber(in.Of<uint16_t>(reBestTimeNNr));
    r.SetBestNMode(in.Of<uint16_t>(reBestTimeNMode));
    r.MediumTime().SetMilliseconds(in.Time(reMediumTime));
    r.LastLapTime().SetMilliseconds(in.Time(reLastLapTime));
    r.SetCorrected(in.Flag(reCorrected));
    r.SetCorrectionBits(in.Of<uint16_t>(reWasCorrected));
    r.SetPunished(in.Flag(rePunished));
    r.SetPunishmentBits(in.Of<uint16_t>(reWasPunished));
    r.SetJuryText(in.Text(reJuryText));
    r.SetJuryAuto(in.Text(reJuryAuto));
    r.SetPunishText(in.Text(rePunishText));
    r.SetPunishAuto(in.Text(rePunishAuto));
    r.SetLapsOriginal(in.Of<int32_t>(reLapsOri));
    r.EndTimeOriginal().SetMilliseconds(in.Time(reEndTimeOri));
    r.BestTimeOriginal().SetMilliseconds(in.Time(reBestTimeOri));
    r.BestNTimeOriginal().SetMilliseconds(in.Time(reBestTimeNOri));
    r.PenaltyTime().SetMilliseconds(in.Time(rePenaltyTime));
    r.StopAndGoTime().SetMilliseconds(in.Time(reStopAndGo));
    r.SetBestHeatNumber(in.Of<uint16_t>(reBestHeatNr));
    r.SetLapsOnBestHeat(in.Of<uint16_t>(reLapOnBestHeat));
    r.TimeOnBestHeat().SetMilliseconds(in.Time(reTimeOnBestHeat));
    r.SetTimeout(in.Flag(reTimeout));
    r.SetTimeoutTime(in.Of<int32_t>(reTimeoutTime));
    r.StandardDeviation().SetMilliseconds(in.Time(reStandardDeviation));
}

// A lap of the result's heat with the values of the Lap element.
std::unique_ptr<TQOR_Lap> ReadLap(const TXMLNode &element, const TQOR_Result &result, const QDate &today)
{
    // Group, pilot, heat number and training flag come from the result, not from the file, so a
    // lap lands in the heat being imported into, wherever it was timed. The result must therefore
    // be bound before this runs.
    auto lap = std::make_unique<TQOR_Lap>(result.GetEngine());
    lap->SetGroupId(result.GetGroupId());
    lap->SetPilotId(result.GetPilotId());
    lap->SetHeatNr(result.GetHeatNumber());
    lap->SetTraining(result.IsTraining());
    const TElementReader in(element, LapElementNames());
    lap->SetLapPosition(in.Of<uint32_t>(lePosition));
    lap->SetLapNr(in.Of<int32_t>(leLapNr));
    lap->SetSeqNr(in.Of<uint32_t>(leSeqNr));
    lap->SetTxNr(in.Text(leTxNr));
    lap->SetCarId(in.Of<uint32_t>(leCarId));
    lap->SetDecoderTime(in.Of<int64_t>(leDecoderTime));
    const std::optional<QDateTime> received = in.Has(leReceivingTime) ? ParseDateTime(in.Text(leReceivingTime))
                                                                      : std::nullopt;
    // A missing or unreadable time becomes midnight of the given day. The caller passes the day
    // in, so laps of one import share it even if midnight passes meanwhile.
    lap->SetReceivingTime(received.value_or(QDateTime(today, QTime(0, 0))));
    lap->SetLapTimeAbs(in.Of<uint32_t>(leTimeAbs));
    lap->SetLapTime(in.Time(leTime));
    lap->SetHitNr(in.Of<int32_t>(leHitNr));
    lap->SetStrengthNr(in.Of<uint32_t>(leStrengthNr));
    lap->SetBatteryLoop(in.Of<int32_t>(leBatteryLoop));
    lap->SetVoltage(in.Of<int32_t>(leVoltage));
    lap->SetTemperatur(in.Of<int32_t>(leTemperatur));
    lap->SetAMBIDSource(in.Of<uint16_t>(leAmbIdSource));
    lap->SetTrackCondition(in.Of<uint8_t>(leTrackCondition));
    lap->SetValidLap(in.Flag(leValidLap) ? 1 : 0);
    lap->SetManualLap(in.Flag(leManualLap));
    lap->SetHistory(in.Of<uint8_t>(leHistory));
    // Comes after the setters, so the flag ends false whatever they did to it.
    lap->SetChanged(false);
    return lap;
}

// The counterpart of ReadLap. Values that ReadLap takes as uint32_t or int64_t go through
// WriteXmlInt64, since a value such as 3000000000 does not fit the int32_t of WriteXmlInt.
void WriteLap(TXMLNode &parent, const TQOR_Lap &lap)
{
    TXMLNode &node = *parent.NewChild();
    node.name = kLap;
    const QStringList &n = LapElementNames();
    WriteXmlInt64(node, n[lePosition], lap.GetLapPosition());
    WriteXmlInt(node, n[leLapNr], lap.GetLapNr());
    WriteXmlInt64(node, n[leSeqNr], lap.GetSeqNr());
    WriteXmlText(node, n[leTxNr], lap.GetTxNr());
    WriteXmlInt64(node, n[leCarId], lap.GetCarId());
    WriteXmlInt64(node, n[leDecoderTime], lap.GetDecoderTime());
    WriteXmlDateTime(node, n[leReceivingTime], lap.GetReceivingTime());
    WriteXmlInt64(node, n[leTimeAbs], lap.GetLapTimeAbs());
    WriteXmlInt64(node, n[leTime], lap.GetLapTime());
    WriteXmlInt(node, n[leHitNr], lap.GetHitNr());
    WriteXmlInt64(node, n[leStrengthNr], lap.GetStrengthNr());
    WriteXmlInt(node, n[leBatteryLoop], lap.GetBatteryLoop());
    WriteXmlInt(node, n[leVoltage], lap.GetVoltage());
    WriteXmlInt(node, n[leTemperatur], lap.GetTemperatur());
    WriteXmlInt(node, n[leAmbIdSource], lap.GetAMBIDSource());
    WriteXmlInt(node, n[leTrackCondition], lap.GetTrackCondition());
    // The stored value is passed as it is, so anything but 0 or 1 leaves the element out, and
    // ReadLap then sets 0.
    WriteXmlBool(node, n[leValidLap], lap.GetValidLap());
    WriteXmlBool(node, n[leManualLap], lap.IsManualLap() ? 1 : 0);
    WriteXmlInt(node, n[leHistory], lap.GetHistory());
}

// The Laps element is appended before the loop, so it is there even for an empty list.
void WriteLapList(TXMLNode &parent, const TQOR_LapList &laps)
{
    TXMLNode &node = *parent.NewChild();
    node.name = kLaps;
    for (int i = 0; i < laps.Count(); ++i)
        WriteLap(node, *laps.GetItem(i));
}

// The Result element without its Laps; the element to append them to.
TXMLNode &WriteResultElement(TXMLNode &parent, const TQOR_UserAdds &registration, const TQOR_Result &r,
                             uint8_t carNumber)
{
    TXMLNode &node = *parent.NewChild();
    node.name = kResult;
    // A registration may have no person; the name attributes are then written empty instead of
    // being left out.
    const TQOR_User *person = registration.GetUser();
    TXMLAttributeList &a = node.attributes;
    // This is the attribute FindResultNodeByCarNumber searches by. The attributes after it are not
    // read by the import, which takes the row key from its own result and not from Key.
    a.AddInteger(QStringLiteral("CarNumber"), carNumber);
    a.AddString(QStringLiteral("Key"), QString::number(r.GetKey()));
    a.AddString(QStringLiteral("Name"), person ? person->GetLastName() : QString());
    a.AddString(QStringLiteral("Prename"), person ? person->GetFirstName() : QString());
    a.AddString(QStringLiteral("LicNumber"), registration.GetLicenceCode());
    a.AddString(QStringLiteral("LicAddOn"), registration.GetLicenceAddOn());
    a.AddString(QStringLiteral("LicCountryCode"), registration.GetLicenceCountryCode());
    a.AddString(QStringLiteral("Licenser"), registration.GetLicenser());

    const QStringList &n = ResultElementNames();
    // Looks up the name and writes whole milliseconds, the unit ReadResultValues expects: one
    // minute is written as 60000.
    const auto time = [&](int index, const TQOR_LapTime &t) { WriteXmlInt64(node, n[index], t.GetMilliseconds()); };
    WriteXmlText(node, n[reTransponder], r.GetTransponder());
    WriteXmlInt64(node, n[reLaps], r.GetLaps());
    WriteXmlInt(node, n[reForecast], r.GetForecast());
    time(reEndTime, r.EndTime());
    time(reBestTime, r.BestTime());
    time(reBestTimeN, r.BestNTime());
    WriteXmlInt(node, n[reBestTimeNNr], r.GetBestNNumber());
    WriteXmlInt(node, n[reBestTimeNMode], r.GetBestNMode());
    time(reMediumTime, r.MediumTime());
    time(reLastLapTime, r.LastLapTime());
    // Turning the bool into 1 or 0 guarantees an element, because WriteXmlBool skips other values.
    WriteXmlBool(node, n[reCorrected], r.IsCorrected() ? 1 : 0);
    WriteXmlInt(node, n[reWasCorrected], r.GetCorrectionBits());
    WriteXmlBool(node, n[rePunished], r.IsPunished() ? 1 : 0);
    WriteXmlInt(node, n[reWasPunished], r.GetPunishmentBits());
    WriteXmlText(node, n[reJuryText], r.GetJuryText());
    WriteXmlText(node, n[reJuryAuto], r.GetJuryAuto());
    WriteXmlText(node, n[rePunishText], r.GetPunishText());
    WriteXmlText(node, n[rePunishAuto], r.GetPunishAuto());
    WriteXmlInt(node, n[reLapsOri], r.GetLapsOriginal());
    time(reEndTimeOri, r.EndTimeOriginal());
    time(reBestTimeOri, r.BestTimeOriginal());
    time(reBestTimeNOri, r.BestNTimeOriginal());
    time(rePenaltyTime, r.PenaltyTime());
    time(reStopAndGo, r.StopAndGoTime());
    WriteXmlInt(node, n[reBestHeatNr], r.GetBestHeatNumber());
    WriteXmlInt(node, n[reLapOnBestHeat], r.GetLapsOnBestHeat());
    time(reTimeOnBestHeat, r.TimeOnBestHeat());
    WriteXmlBool(node, n[reTimeout], r.HasTimeout() ? 1 : 0);
    WriteXmlInt(node, n[reTimeoutTime], r.GetTimeoutTime());
    time(reStandardDeviation, r.StandardDeviation());
    return node;
}

} // namespace

// ---------------------------------------------------------------------------
// Element readers and writers

QString ReadXmlText(const TXMLNode &node, const QString &name, const QString &defaultValue)
{
    // The default stands for a missing child only; a child that is there but empty gives an empty
    // text.
    const TXMLNode *child = FindChild(node, name);
    return child ? child->text : defaultValue;
}

int32_t ReadXmlInt(const TXMLNode &node, const QString &name, int32_t defaultValue)
{
    const TXMLNode *child = FindChild(node, name);
    if (!child)
        return defaultValue;
    // Parsed in 64 bits first, so that a number beyond 32 bits can be recognised: "3000000000"
    // gives the default and not a wrapped negative number.
    const std::optional<int64_t> value = ParseInt64(child->text);
    if (!value || *value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max())
        return defaultValue;
    return static_cast<int32_t>(*value);
}

int64_t ReadXmlInt64(const TXMLNode &node, const QString &name, int64_t defaultValue)
{
    const TXMLNode *child = FindChild(node, name);
    if (!child)
        return defaultValue;
    return ParseInt64(child->text).value_or(defaultValue);
}

bool ReadXmlBool(const TXMLNode &node, const QString &name, bool defaultValue)
{
    const TXMLNode *child = FindChild(node, name);
    return child ? BoolOf(child->text, defaultValue) : defaultValue;
}

QDateTime ReadXmlDateTime(const TXMLNode &node, const QString &name, const QDateTime &defaultValue)
{
    const TXMLNode *child = FindChild(node, name);
    if (!child)
        return defaultValue;
    return ParseDateTime(child->text).value_or(defaultValue);
}

// The other element writers end here. It appends without looking for an element of that name, so
// writing a name twice leaves two children, of which the readers take the first.
void WriteXmlText(TXMLNode &node, const QString &name, const QString &value)
{
    TXMLNode *child = node.NewChild();
    child->name = name;
    child->text = value;
}

void WriteXmlInt(TXMLNode &node, const QString &name, int32_t value)
{
    WriteXmlText(node, name, QString::number(value));
}

void WriteXmlInt64(TXMLNode &node, const QString &name, int64_t value)
{
    WriteXmlText(node, name, QString::number(value));
}

void WriteXmlBool(TXMLNode &node, const QString &name, uint8_t value)
{
    // A value outside 0 and 1 has no text in this format; with the element left out, a reader
    // falls back to its default.
    if (value == 0 || value == 1)
        WriteXmlText(node, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// An invalid date and time still gets its element, with empty text; ReadXmlDateTime then returns
// its default.
void WriteXmlDateTime(TXMLNode &node, const QString &name, const QDateTime &value)
{
    WriteXmlText(node, name, FormatDateTime(value));
}

const QStringList &ResultElementNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order is both the order in the file and the numbering of TResultElement.
    static const QStringList names = {
        QStringLiteral("transponder"),      QStringLiteral("r_laps"),           QStringLiteral("r_forecast"),
        QStringLiteral("r_endtime"),        QStringLiteral("r_besttime"),       QStringLiteral("r_besttime_n"),
        QStringLiteral("r_besttime_n_nr"),  QStringLiteral("r_besttime_n_mode"), QStringLiteral("r_mediumtime"),
        QStringLiteral("r_lastlaptime"),    QStringLiteral("r_corrected"),      QStringLiteral("r_was_corrected"),
        QStringLiteral("r_punished"),       QStringLiteral("r_was_punished"),   QStringLiteral("r_jury_text"),
        QStringLiteral("r_jury_auto"),      QStringLiteral("r_punish_text"),    QStringLiteral("r_punish_auto"),
        QStringLiteral("r_laps_ori"),       QStringLiteral("r_endtime_ori"),    QStringLiteral("r_besttime_ori"),
        QStringLiteral("r_besttime_n_ori"), QStringLiteral("r_penaltytime"),    QStringLiteral("r_stopandgo"),
        QStringLiteral("r_bestheatnr"),     QStringLiteral("r_laponbestheat"),  QStringLiteral("r_timeonbestheat"),
        QStringLiteral("r_timeout"),        QStringLiteral("r_timeout_time"),   QStringLiteral("r_standard_deviation"),
    };
    return names;
}

const QStringList &LapElementNames()
{
    // Indexed by TLapElement. The spelling is part of the file format and matched exactly,
    // including the mixed case of "AMBID_Source".
    static const QStringList names = {
        QStringLiteral("lap_position"), QStringLiteral("lap_nr"),         QStringLiteral("seq_nr"),
        QStringLiteral("tx_nr"),        QStringLiteral("car_id"),         QStringLiteral("decoder_time"),
        QStringLiteral("receiving_time"), QStringLiteral("l_time_abs"),   QStringLiteral("l_time"),
        QStringLiteral("hit_nr"),       QStringLiteral("strength_nr"),    QStringLiteral("battery_loop"),
        QStringLiteral("voltage"),      QStringLiteral("temperatur"),     QStringLiteral("AMBID_Source"),
        QStringLiteral("track_condition"), QStringLiteral("valid_lap"),   QStringLiteral("manual_lap"),
        QStringLiteral("history"),
    };
    return names;
}

// ---------------------------------------------------------------------------
// Writing

TXMLNode &NewHeatResultDocument(TXMLDocument &document)
{
    // Clearing first drops whatever the document held, so earlier node references into it must not
    // be used afterwards. The returned reference points into the document and holds only while
    // that lives and is not cleared again.
    document.Clear();
    TXMLNode &results = *document.Root().NewChild();
    results.name = kResults;
    return results;
}

bool WriteResultToXml(TXMLNode &parent, const TQOR_UserAdds &registration, uint8_t carNumber)
{
    const TQOR_LiveResult *result = registration.GetCurrentResult();
    if (!result)
        return false;
    // The Laps go into the returned node after the result values. This keeps those values at their
    // table positions, where TElementReader finds them without a search.
    TXMLNode &node = WriteResultElement(parent, registration, *result, carNumber);
    WriteLapsToXml(node, *result);
    return true;
}

bool WriteStoredResultToXml(TXMLNode &parent, const TQOR_UserAdds &registration, uint8_t carNumber)
{
    const TQOR_LiveResult *result = registration.GetCurrentResult();
    if (!result)
        return false;
    // Read first: should reading fail, nothing has been appended.
    TQOR_LapList laps(result->GetEngine());
    // The heat is picked by the result's own pilot, heat number, group and training flag, so the
    // result must already belong to the heat that is to be written.
    laps.Load(result->GetTrack(), result->GetStartMode(), false, result->IsTraining(), result->GetPilotId(),
              result->GetHeatNumber(), result->GetGroupId(), result->GetRaceType());
    TXMLNode &node = WriteResultElement(parent, registration, *result, carNumber);
    WriteLapList(node, laps);
    return true;
}

void WriteLapsToXml(TXMLNode &parent, const TQOR_LiveResult &result)
{
    WriteLapList(parent, result.GetLapList());
}

// ---------------------------------------------------------------------------
// Reading

const TXMLNode *FindResultNodeByCarNumber(const TXMLNode &node, int carNumber)
{
    // The first match wins when two children carry the same number. Searching for 0 also finds a
    // child without the attribute, so participants should be numbered from 1.
    for (int i = 0; i < node.ChildCount(); ++i) {
        const TXMLNode *child = node.Child(i);
        if (child->attributes.GetIntegerDef(QStringLiteral("CarNumber"), 0) == carNumber)
            return child;
    }
    return nullptr;
}

// m_results points into m_document, so both are reset together and no pointer into a cleared tree
// remains. The fixed result false lets a caller set the reason and leave in one statement.
bool THeatResultFile::Fail(const QString &reason)
{
    m_document.Clear();
    m_results = nullptr;
    m_error = reason;
    return false;
}

bool THeatResultFile::LoadFromFile(const QString &fileName)
{
    // The size is asked before reading, so an oversized file is never brought into memory.
    // LoadFromBytes checks again because it can also be called directly.
    if (FileSizeOf(fileName) > kMaxFileBytes)
        return Fail(QStringLiteral("The file %1 is too large for a heat result file.").arg(fileName));
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes))
        return Fail(QStringLiteral("The file %1 cannot be read.").arg(fileName));
    return LoadFromBytes(bytes, fileName);
}

bool THeatResultFile::LoadFromBytes(const QByteArray &bytes, const QString &fileName)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("The file") : QStringLiteral("The file ") + fileName;
    // Reset before the document is loaded anew, since the pointer refers to the old tree. An
    // earlier success is thereby gone even if this load fails.
    m_results = nullptr;
    m_error.clear();
    if (bytes.size() > kMaxFileBytes)
        return Fail(name + QStringLiteral(" is too large for a heat result file."));
    // UTF-16 with or without mark as written here; UTF-8 or Windows-1252
    // when a text editor saved the file.
    const QString text = TextCodec::DecodeTextFile(bytes);
    // Checked apart from completeness, so that a file of blanks alone is reported as empty and not
    // as damaged.
    if (TrimTextView(text).isEmpty())
        return Fail(name + QStringLiteral(" is empty."));
    m_document.LoadFromText(text);
    // LoadFromText gives no result that is checked here; completeness is asked separately, and
    // before the search, so a cut-off file is refused even if its Results element was already
    // read.
    if (!m_document.IsComplete())
        return Fail(name + QStringLiteral(" is incomplete or damaged: it is no complete heat result file."));
    const TXMLNode &root = m_document.Root();
    // Only direct children of the root count: a Results element nested deeper is not found. Of
    // several, the first is taken, and a declaration of that name is passed over.
    for (int i = 0; i < root.ChildCount(); ++i) {
        if (root.Child(i)->name == kResults && !root.Child(i)->declaration) {
            m_results = root.Child(i);
            break;
        }
    }
    if (!m_results)
        return Fail(name + QStringLiteral(" holds no heat results (element \"Results\" missing)."));
    return true;
}

int THeatResultFile::ResultCount() const
{
    return m_results ? m_results->ChildCount() : 0;
}

const TXMLNode *THeatResultFile::FindResult(int carNumber) const
{
    return m_results ? FindResultNodeByCarNumber(*m_results, carNumber) : nullptr;
}

const TXMLNode *THeatResultFile::SingleResult() const
{
    // Exactly one child is required, because with two or more it would be open which participant
    // is meant.
    if (!m_results || m_results->ChildCount() != 1)
        return nullptr;
    const TXMLNode *only = m_results->Child(0);
    return only->name == kResult ? only : nullptr;
}

// ---------------------------------------------------------------------------
// Import

struct THeatResultImport::TItem {
    // Not owned; the live result must stay alive from Add until Apply has run.
    TQOR_LiveResult *target = nullptr;
    // The values to store: the live result's, bound to the heat, with the
    // file's values; its key once stored.
    std::unique_ptr<TQOR_Result> values;
    // Owned here until Apply either moves them into the live result or drops them.
    std::vector<std::unique_ptr<TQOR_Lap>> laps;
};

THeatResultImport::THeatResultImport(TNexus_ServerEngine &engine) : m_engine(engine) {}

// Defined here and not in the header because destroying m_items needs the complete TItem, which
// the header only declares.
THeatResultImport::~THeatResultImport() = default;

void THeatResultImport::Add(const TXMLNode &element, TQOR_LiveResult &result,
                            const std::optional<THeatBinding> &binding)
{
    auto item = std::make_unique<TItem>();
    item->target = &result;
    item->values = std::make_unique<TQOR_Result>(m_engine);
    // The qualified name calls exactly the TQOR_Result version, without virtual dispatch. The copy
    // provides what the file does not hold, such as the heat the result belongs to when no binding
    // is given.
    item->values->TQOR_Result::Assign(result);
    // Must come before the laps are read: ReadLap copies group, pilot, heat number and training
    // flag from these values, so a later binding would leave the laps in the old heat.
    if (binding) {
        item->values->SetGroupId(binding->groupKey);
        item->values->SetPilotId(binding->pilotKey);
        item->values->SetHeatNumber(binding->heatNumber);
        item->values->SetTraining(binding->training);
    }
    ReadResultValues(element, *item->values);
    // An element without Laps is accepted and gives an item with no laps; Store then still deletes
    // the heat's old laps.
    if (const TXMLNode *laps = FindChild(element, kLaps)) {
        const QDate today = QDate::currentDate();
        item->laps.reserve(static_cast<size_t>(laps->ChildCount()));
        for (int i = 0; i < laps->ChildCount(); ++i)
            item->laps.push_back(ReadLap(*laps->Child(i), *item->values, today));
    }
    // Appended last, so an exception while reading leaves no half-filled item in the list.
    m_items.push_back(std::move(item));
}

int THeatResultImport::LapCount(int index) const
{
    // Out-of-range indexes give 0. Apply empties the list, so counts have to be asked for before
    // it.
    if (index < 0 || index >= Count())
        return 0;
    return static_cast<int>(m_items[static_cast<size_t>(index)]->laps.size());
}

void THeatResultImport::Store()
{
    // A second call after a success writes nothing; Apply resets the flag.
    if (m_stored)
        return;
    // The keys as they were, for a Store that fails and is tried again.
    std::vector<uint32_t> keys;
    // One key per item in the same order, so keys[i] belongs to m_items[i] in the handler below.
    for (const auto &item : m_items)
        keys.push_back(item->values->GetKey());
    try {
        // Declared inside the try block, so it is destroyed, and an uncommitted transaction with
        // it, before the catch block runs.
        TSqliteTransaction transaction(m_engine.GetDatabase());
        for (const auto &item : m_items) {
            TQOR_Result &values = *item->values;
            // A 0 in any of the three means the result is not bound to a heat. The check sits
            // inside the loop: if the third of five results fails it, the two already written are
            // undone as well.
            if (values.GetGroupId() == 0 || values.GetPilotId() == 0 || values.GetHeatNumber() == 0) {
                throw std::runtime_error(
                    QStringLiteral("The result of transponder %1 belongs to no heat and cannot be stored.")
                        .arg(values.GetTransponder())
                        .toStdString());
            }
            // Before the inserts, or the old laps would stay beside the new ones. The heat is
            // taken from the bound values, not from the live result.
            TCore_RaceResults::DeletePilotHeatLaps(values);
            // A row that is gone meanwhile is written anew.
            if (values.GetKey() != 0 && !values.Update())
                values.SetKey(0);
            // Reached with key 0 in two cases: the result never had a row, or the update just
            // found none. An insert that returns 0 counts as a failure and ends the whole import.
            if (values.GetKey() == 0 && values.Insert() == 0)
                throw std::runtime_error("A heat result could not be stored.");
            for (const auto &lap : item->laps)
                lap->Insert();
        }
        transaction.Commit();
    } catch (...) {
        // The objects in memory do not roll back with the database. Keys given by the undone
        // inserts are taken back, so that a retry inserts anew and does not try to update rows
        // that no longer exist.
        for (size_t i = 0; i < m_items.size(); ++i) {
            m_items[i]->values->SetKey(keys[i]);
            for (const auto &lap : m_items[i]->laps)
                lap->SetKey(0);
        }
        // Passes on the original exception with its type; m_stored is still false, so Apply stays
        // without effect.
        throw;
    }
    // Set only after the commit; this is what opens the way for Apply.
    m_stored = true;
}

void THeatResultImport::Apply()
{
    if (!m_stored)
        return;
    for (const auto &item : m_items) {
        TQOR_LiveResult &target = *item->target;
        // A row inserted by Store has a new key; the live result needs it so that its next save
        // updates that row and does not insert a second one.
        target.SetKey(item->values->GetKey());
        TQOR_Result::Columns().Copy(target, *item->values);
        // Only a target that is a TCore_RaceResults has this state, hence the cast. It comes after
        // the copy because the state is worked out from the new laps and forecast.
        if (auto *live = dynamic_cast<TCore_RaceResults *>(&target))
            live->DeriveStateFromForecast();
        // A lap list held in memory shows the laps now stored.
        if (target.GetLapList().Count() > 0) {
            // Cleared before appending, so that old and new laps do not mix. A target whose list
            // is empty is left empty and its laps are not loaded into memory.
            target.ClearLaps();
            for (auto &lap : item->laps)
                target.AppendLap(std::move(lap));
        }
        // After a move only empty pointers are left here; otherwise this frees the laps that
        // nobody took over.
        item->laps.clear();
    }
    // Emptying the list and resetting the flag make the object ready for another round of Add and
    // Store.
    m_items.clear();
    m_stored = false;
}

bool THeatResultImport::Run(QString *error)
{
    // Only Store is guarded: an exception from Apply would reach the caller. After a failure the
    // items are kept, so Run may be called again.
    try {
        Store();
    } catch (const std::exception &e) {
        // The reason is optional. The text is taken as UTF-8, which is what toStdString produced
        // for the message with the transponder.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    Apply();
    return true;
}

void ReadResultFromXml(const TXMLNode &resultNode, TQOR_LiveResult *result)
{
    if (!result)
        return;
    // A single-use import without a binding, so the values go to the heat the live result already
    // belongs to. If Store throws, Apply is not reached.
    THeatResultImport import(result->GetEngine());
    import.Add(resultNode, *result);
    import.Store();
    import.Apply();
}

int ReadLapsFromXml(const TXMLNode &resultNode, const TQOR_Result &result)
{
    const TXMLNode *laps = FindChild(resultNode, kLaps);
    if (!laps)
        return 0;
    const QDate today = QDate::currentDate();
    // Each lap is inserted as soon as it is read and then freed. Unlike Store, this does not
    // delete laps already stored for the heat; a caller wanting to replace them must do that
    // first.
    for (int i = 0; i < laps->ChildCount(); ++i)
        ReadLap(*laps->Child(i), result, today)->Insert();
    return laps->ChildCount();
}
