/*
 * Maps a timed lap to its row in the `laps` table, renders its values as text, and keeps the laps
 * of one driver in a list that finds the best ones. A load fills the list row by row through Add
 * and records the track, race type and start mode, from which the evaluation later decides whether
 * the first lap is skipped. The best-N evaluation sorts the list first and then answers with
 * positions, so these hold only until the list is next sorted or changed. Several getters also
 * re-sort the list, and two of the sum methods remove its invalid laps, so the order of calls
 * matters.
 */
#include "model/Lap.h"

#include "common/Clock.h"
#include "common/TextSource.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Track.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>

// ---- TQOR_Lap -----------------------------------------------------------------------

namespace {

// The history bits in the order their captions are listed, with the kind
// that sets each and the text id of its caption.
struct THistoryBit {
    int kind;
    uint8_t bit;
    int textId;
};
constexpr THistoryBit kHistoryBits[] = {
    {LapHistory::kMadeInvalid, 0x01, TextId(12478)},
    {LapHistory::kMadeValid, 0x02, TextId(12479)},
    {LapHistory::kPunishedZero, 0x04, TextId(12480)},
    {LapHistory::kPunishedFinal, 0x08, TextId(12481)},
    {LapHistory::kPunishedExcluded, 0x10, TextId(12447)},
    {LapHistory::kTimeChanged, 0x20, TextId(12531)},
};

// An unknown kind gives 0, which makes setting or clearing it leave the history as it is and
// asking for it answer false.
uint8_t HistoryBit(int kind)
{
    for (const THistoryBit &entry : kHistoryBits) {
        if (entry.kind == kind)
            return entry.bit;
    }
    return 0;
}

// lap_classify holds the state plus 1 (1 Start ... 5 Delete); a state
// beyond Delete leaves it empty. The loaders never read it back.
TColumn ClassifyColumn(uint8_t TQOR_Lap::*state)
{
    TColumn column = ColumnMap::Column("lap_classify", state, uint8_t(LapState::kStart), TColumnUse::WriteOnly);
    column.bind = [state](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        const uint8_t value = static_cast<const TQOR_Lap &>(entity).*state;
        // The state is stored one higher, so 0 (Start) is written as 1 and 4 (Delete) as 5.
        if (value <= LapState::kDelete)
            statement.BindInt(parameter, value + 1);
        else
            statement.BindNull(parameter);
    };
    return column;
}

} // namespace

const TColumnMap &TQOR_Lap::Columns()
{
    using namespace ColumnMap;
    using L = TQOR_Lap;
    // Laps are found by key alone: the table has no f_key.
    static const TColumnMap map(QStringLiteral("laps"), {
        Column("group_id", &L::m_groupId),
        Column("pilot_id", &L::m_pilotId),
        Column("h_nr", &L::m_hNr),
        Column("is_training", &L::m_isTraining),
        Column("lap_position", &L::m_lapPosition),
        Column("lap_nr", &L::m_lapNr),
        Column("seq_nr", &L::m_seqNr),
        Column("tx_nr", &L::m_txNr),
        Column("car_id", &L::m_carId),
        Column("decoder_time", &L::m_decoderTime),
        // Its default is left due (see Clear); storing or copying a lap
        // takes it.
        [] {
            TColumn column = Column("receiving_time", &L::m_receivingTime);
            column.setDefault = [](TBaseObject &entity) {
                L &lap = static_cast<L &>(entity);
                // Only marks the time as due instead of reading the clock here; the first
                // GetReceivingTime fills it in.
                lap.m_receivingTime = QDateTime();
                lap.m_receivingTimeDue = true;
            };
            // Binding goes through the getter, so a time still due is fixed at this moment and the
            // row holds the same value the lap reports afterwards.
            column.bind = [](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
                statement.BindDateTime(parameter, static_cast<const L &>(entity).GetReceivingTime());
            };
            column.read = [](TBaseObject &entity, const TNexusQuery &query, int field) {
                static_cast<L &>(entity).SetReceivingTime(query.FieldDateTime(field));
            };
            // Reading the source through its getter fixes a due time there first, so both laps end
            // up with one and the same time.
            column.copy = [](TBaseObject &to, const TBaseObject &from) {
                static_cast<L &>(to).SetReceivingTime(static_cast<const L &>(from).GetReceivingTime());
            };
            return column;
        }(),
        Column("l_time_abs", &L::m_lTimeAbs),
        Column("l_time", &L::m_lTime),
        Column("hit_nr", &L::m_hitNr),
        Column("strength_nr", &L::m_strengthNr),
        Column("battery_loop", &L::m_batteryLoop),
        Column("voltage", &L::m_voltage),
        Column("temperatur", &L::m_temperatur),
        Column("AMBID_Source", &L::m_ambidSource),
        Column("track_condition", &L::m_trackCondition),
        Column("valid_lap", &L::m_validLap),
        Column("manual_lap", &L::m_manualLap),
        Column("history", &L::m_history),
        ClassifyColumn(&L::m_state),
    }, {}, TRowRules{.resolveByForeignKey = false});
    return map;
}

namespace {
const TRegisterEntity<TQOR_Lap> lapRegistration;
} // namespace

void TQOR_Lap::Clear()
{
    // The members reset below have no column in the map, so each must be cleared by hand; a new
    // member without a column belongs here too.
    TBaseObject::Clear();
    m_changed = false;
    m_offClock = false;
    m_timedBeforeHeat = false;
    m_best = false;
    m_driverName.clear();
}

// Although const, the first call after the default was set takes the wall clock and keeps it;
// later calls return that same time until it is set or cleared again.
const QDateTime &TQOR_Lap::GetReceivingTime() const
{
    if (m_receivingTimeDue) {
        m_receivingTime = WallClockNow();
        m_receivingTimeDue = false;
    }
    return m_receivingTime;
}

// The failure is logged with the data that identifies the passing and then thrown on, so the
// caller still has to handle it.
uint32_t TQOR_Lap::Insert()
{
    try {
        return InsertRow();
    } catch (const TSqliteError &error) {
        // One statement: a row it could not write is not there at all.
        WriteEventLog(QStringLiteral("Lap not stored (group %1, pilot row %2, heat %3, transponder %4): %5")
                          .arg(QString::number(m_groupId), QString::number(m_pilotId), QString::number(m_hNr),
                               m_txNr, QString::fromUtf8(error.what())),
                      EventLogType::kError, EventLogSource::kQOR);
        throw;
    }
}

// A key of 0 means the lap was never stored, so there is no row to update. The changed mark goes
// only after a successful write, so a failed one leaves the lap marked.
bool TQOR_Lap::Update()
{
    if (GetKey() == 0 || !UpdateRow())
        return false;
    m_changed = false;
    return true;
}

bool TQOR_Lap::Delete()
{
    return GetKey() != 0 && DeleteRow();
}

// The copy keeps the key and so stands for the same stored row. The track condition is not taken
// over but set to its default, and the changed mark, best mark and driver name are not copied
// either.
std::unique_ptr<TQOR_Lap> TQOR_Lap::Clone() const
{
    std::unique_ptr<TQOR_Lap> copy(new TQOR_Lap(GetEngine(), TUncleared{}));
    copy->SetKey(GetKey());
    Columns().Copy(*copy, *this, {QStringLiteral("track_condition")});
    // The result of Find is used unchecked, so the name here must match a column in the map, as
    // must the one left out of the copy above.
    Columns().Find(QStringLiteral("track_condition"))->setDefault(*copy);
    copy->m_offClock = m_offClock;
    copy->m_timedBeforeHeat = m_timedBeforeHeat;
    return copy;
}

// Only validity, number and the two times count: a lap with a transponder or driver but none of
// these is still empty.
bool TQOR_Lap::IsEmpty() const
{
    return m_validLap == 0 && m_lapNr == 0 && m_lTimeAbs == 0 && m_lTime == 0;
}

// Writes just this one column, without touching the changed mark. A lap not stored yet takes the
// position in memory only, and its later insert writes it.
void TQOR_Lap::SetLapPosition(uint32_t position)
{
    m_lapPosition = position;
    if (GetKey() == 0)
        return;
    // Runs at every passing: prepared once and kept with the table.
    static const int kPositionStatement = 0;
    TNexusTable &table = *GetTable();
    // The address of the static int, not its value, identifies the kept statement, so another
    // statement needs a static of its own.
    TSqliteStatement &update = GetEngine().KeptStatement(table, &kPositionStatement, 0, [&table] {
        return QStringLiteral("UPDATE ") + table.GetQualifiedName()
               + QStringLiteral(" SET \"lap_position\" = ?1 WHERE \"key\" = ?2");
    });
    update.BindInt(1, position).BindInt(2, GetKey());
    update.Run();
}

// The changed mark is set even when the bit already had the wanted value. A flag other than 0 and
// 1 leaves the history alone; with history 0x05, flag 0 and kind kMadeInvalid (0x01) leave 0x04.
TQOR_Lap &TQOR_Lap::SetHistoryFlag(int flag, int kind)
{
    m_changed = true;
    const uint8_t bit = HistoryBit(kind);
    if (flag == 1)
        m_history |= bit;
    else if (flag == 0)
        m_history &= static_cast<uint8_t>(~bit);
    return *this;
}

bool TQOR_Lap::HasHistoryFlag(int kind) const
{
    const uint8_t bit = HistoryBit(kind);
    return bit != 0 && (m_history & bit) != 0;
}

QString TQOR_Lap::GetDecoderName() const
{
    // Indexed by the lap source, so the names must stay in the order of the LapSource values, and
    // a source added at the end needs its name here and the bound below moved.
    static const char *const kNames[] = {"AMB20",   "AMBrc",      "RobiLap", "AMBrc3",       "AMBrc4",   "KyoshoIC",
                                         "GiroZ",   "KyoshoLapZ", "Harting", "RfLapCounter", "SPRacing", "I-LapRC"};
    if (m_manualLap || m_ambidSource > LapSource::kILapRC)
        return QStringLiteral("MANUAL");
    return QString::fromLatin1(kNames[m_ambidSource]);
}

QString TQOR_Lap::GetValidText() const
{
    switch (m_validLap) {
    case 1:
        return QStringLiteral("OK");
    case 0:
        return QStringLiteral("NOK");
    default:
        return QStringLiteral("-");
    }
}

QString TQOR_Lap::GetStateText() const
{
    // Indexed by the state from 0 (Start) to 4 (Delete); the check below keeps larger values out
    // of the array.
    static const char *const kStates[] = {"Start", "Interrupt", "NewStart", "Lock", "Delete"};
    if (m_state > LapState::kDelete)
        return QStringLiteral("-");
    return QString::fromLatin1(kStates[m_state]);
}

// Captions follow the order of the table, not the order of the events: history 0x21 gives the
// captions 12478 and 12531, parted by a comma.
QString TQOR_Lap::GetHistoryText(const ITextSource &texts) const
{
    QString text;
    for (const THistoryBit &entry : kHistoryBits) {
        if ((m_history & entry.bit) != 0)
            AppendText(text, texts.GetText(entry.textId));
    }
    return text;
}

// The voltage is held in tenths, so 74 reads "7.4 V"; zero and negative values count as not
// measured.
QString TQOR_Lap::GetVoltageText() const
{
    if (m_voltage <= 0)
        return QStringLiteral("n/a");
    return QString::number(m_voltage / 10.0, 'f', 1) + QStringLiteral(" V");
}

// The temperature is held 50 degrees too high so that 0 can mean no reading: 75 reads "25 °C" and
// 1 reads "-49 °C".
QString TQOR_Lap::GetTemperatureText() const
{
    if (m_temperatur < 1)
        return QStringLiteral("n/a");
    return QString::number(m_temperatur - 50) + QStringLiteral(" °C");
}

void TQOR_Lap::AppendText(QString &text, const QString &part)
{
    if (!text.isEmpty())
        text += QStringLiteral(", ");
    text += part;
}

// ---- TQOR_LapList -------------------------------------------------------------------

namespace {

// Sums are built in 64 bits and capped at the largest 32-bit value here, since a plain cast would
// wrap round to a small, seemingly fast time.
uint32_t ClampedSum(uint64_t sum)
{
    return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

// Throws instead of answering null, so callers can use the table without a check.
TNexusTable &OpenTable(TNexus_ServerEngine &engine, const QString &name)
{
    TNexusTable *table = engine.FindTable(name);
    if (!table || !table->IsOpen())
        throw TSqliteError(SQLITE_MISUSE, QStringLiteral("Table not open: ") + name);
    return *table;
}

} // namespace

TQOR_LapList::TQOR_LapList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Lap>(engine)
{
    InitTable();
}

void TQOR_LapList::InitTable()
{
    TBaseListOf<TQOR_Lap>::InitTable();
    // Starts the shortest time high and the longest at 0, so that the first lap added replaces
    // them through min and max.
    m_shortestLapTime = 100000000;
    m_longestLapTime = 0;
}

// Appends to whatever the list already holds and returns the number of laps added by this call.
// The track, race type and start mode set here decide later on whether the first lap is skipped.
int TQOR_LapList::Load(TQOR_Track *track, uint8_t startMode, bool validOnly, bool isTraining, uint32_t pilotKey,
                       uint32_t heatNr, uint32_t groupKey, TGroupType raceType)
{
    m_pilotKey = pilotKey;
    m_startMode = startMode;
    m_raceType = raceType;
    m_track = track;

    // A heat page loads the laps of every driver of the heat, a rebuild those
    // of every heat: each of the four forms of the select is prepared once
    // and kept with the table.
    const bool placeholder = pilotKey >= kPlaceholderPilotKey;
    TNexus_ServerEngine &engine = GetEngine();
    TNexusTable &lapsTable = OpenTable(engine, QStringLiteral("laps"));
    const QString laps = lapsTable.GetQualifiedName();
    // The pilot table is opened only for the form that joins it, so a placeholder load works
    // without it.
    const QString pilot = placeholder ? QString() : OpenTable(engine, QStringLiteral("pilot")).GetQualifiedName();
    const auto buildSql = [&] {
        QString sql;
        if (placeholder) {
            // A driver without pilot row: the pilot key stands for the registration.
            sql = QStringLiteral("SELECT l.*, ?2 AS \"userAddsId\" FROM ") + laps + QStringLiteral(" AS l WHERE ");
        } else {
            // The join drops laps whose pilot row does not exist. It also brings the registration
            // key along under the same field name as the other form, so the loop below reads both
            // alike.
            sql = QStringLiteral("SELECT l.*, p.\"pilot_id\" AS \"userAddsId\" FROM ") + laps
                  + QStringLiteral(" AS l, ") + pilot + QStringLiteral(" AS p WHERE l.\"pilot_id\" = p.\"key\" AND ");
        }
        sql += QStringLiteral(
            "l.\"group_id\" = ?1 AND l.\"pilot_id\" = ?2 AND l.\"h_nr\" = ?3 AND l.\"is_training\" = ?4");
        if (validOnly)
            sql += QStringLiteral(" AND l.\"valid_lap\" <> 0");
        sql += QStringLiteral(" ORDER BY l.\"key\" ASC");
        return sql;
    };
    static const int kLoadStatements = 0;
    // The variants are 0 for all laps and 1 for valid laps of a driver with a pilot row, and 2 and
    // 3 for the same of a placeholder. A further condition in the SQL needs variant numbers of its
    // own, or a statement with other text would be reused.
    TSqliteStatement &kept =
        engine.KeptStatement(lapsTable, &kLoadStatements, (placeholder ? 2 : 0) + (validOnly ? 1 : 0), buildSql);

    // A load while the same form still runs (the program does not nest
    // them) prepares a statement of its own.
    const bool busy = kept.IsBusy();
    // Declared outside the branches because the query and statement used in the loop live inside
    // whichever of the two is filled.
    std::optional<TQueryGuard> borrowed;
    std::optional<TNexusQuery> own;
    if (busy) {
        borrowed.emplace(engine);
        borrowed->Query().SetSQL(buildSql());
    } else {
        own.emplace(engine.GetDatabase());
    }
    TNexusQuery *query = busy ? &borrowed->Query() : &*own;
    TSqliteStatement &statement = busy ? query->Params() : kept;
    // The numbers match ?1 to ?4 in the SQL, and the values must be bound before the query is
    // opened.
    statement.BindInt(1, groupKey).BindInt(2, pilotKey).BindInt(3, heatNr).BindBool(4, isTraining);
    if (busy)
        query->Open();
    else
        query->OpenKept(kept);
    // Without rows the registration key and current lap key keep their earlier values.
    if (query->Eof())
        return 0;
    const TRowReader reader(TQOR_Lap::Columns(), *query);
    const int registrationField = query->FieldIndex(QStringLiteral("userAddsId"));
    int added = 0;
    for (; !query->Eof(); query->Next()) {
        auto lap = std::make_unique<TQOR_Lap>(GetEngine());
        reader.Read(*lap);
        // Each row of one load carries the same registration, as the select is bound to a single
        // pilot key.
        m_registrationKey = static_cast<uint32_t>(query->FieldInt(registrationField));
        // Taken before the lap is moved into the list; after the loop it is the highest key
        // loaded, since the rows come in key order.
        m_currentLapKey = lap->GetKey();
        Add(std::move(lap));
        ++added;
    }
    return added;
}

// Copies the evaluation settings and each lap in the current order; adding them rebuilds the
// shortest and longest times. The pilot, registration and current lap keys are not carried over.
std::unique_ptr<TQOR_LapList> TQOR_LapList::Clone() const
{
    auto copy = std::make_unique<TQOR_LapList>(GetEngine());
    copy->SetTrack(GetTrack());
    copy->SetStartMode(GetStartMode());
    copy->SetRaceType(GetRaceType());
    copy->SetBestLapsMode(GetBestLapsMode());
    copy->SetBestN(GetBestN());
    copy->SetBestNKind(GetBestNKind());
    for (int i = 0; i < Count(); ++i)
        if (const TQOR_Lap *lap = GetItem(i))
            copy->Add(lap->Clone());
    return copy;
}

// Invalid laps and zero times count towards both extremes too, and taking a lap out does not undo
// its share. The time is read before the move empties the pointer.
int TQOR_LapList::Add(std::unique_ptr<TQOR_Lap> lap)
{
    const uint32_t time = lap->GetLapTime();
    m_shortestLapTime = std::min(m_shortestLapTime, time);
    m_longestLapTime = std::max(m_longestLapTime, time);
    return TBaseListOf<TQOR_Lap>::Add(std::move(lap));
}

// Takes the lap out without freeing it, so the caller has to own it from then on. A lap that is
// not in the list gives false.
bool TQOR_LapList::Remove(TQOR_Lap *lap)
{
    const int index = IndexOf(lap);
    if (index < 0)
        return false;
    TBaseList::Remove(index);
    return true;
}

// Goes by the current order of the list, which is the latest lap only while the keys ascend;
// GetLatestValidLap sorts first.
TQOR_Lap *TQOR_LapList::GetLastValid() const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (Item(i)->IsValid())
            return Item(i);
    }
    return nullptr;
}

int TQOR_LapList::CountValidLaps() const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += Item(i)->IsValid() ? 1 : 0;
    return count;
}

int TQOR_LapList::GetSkipCount() const
{
    return FirstLapSkipCount(m_track, m_raceType, m_startMode);
}

// Gives 0 or 1, and the window search in FindBestNLaps relies on it never being more. Only start
// mode 1 can skip, and the scheme has one setting for practice, training and qualifying and
// another for finals.
int FirstLapSkipCount(const TQOR_Track *track, TGroupType raceType, uint8_t startMode)
{
    if (startMode != 1 || !track)
        return 0;
    const TQOR_G_Scheme *scheme = track->GetGScheme();
    if (!scheme)
        return 0;
    switch (raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy:
        return scheme->GetCountFirstLapQT() ? 1 : 0;
    case TGroupType::gtFinal:
        return scheme->GetCountFirstLapF() ? 1 : 0;
    default:
        return 0;
    }
}

// No valid lap gives 0, while valid laps of which none qualifies give kNoQualifyingLap, so callers
// must tell the two apart. The result also overwrites the shortest time kept by Add.
uint32_t TQOR_LapList::GetBestLapTime()
{
    const uint32_t lockTime = RaceServices().GetLockTime();
    const int skip = GetSkipCount();
    bool anyValid = false;
    uint32_t best = kNoQualifyingLap;
    for (int i = 0; i < Count(); ++i) {
        const TQOR_Lap &lap = *Item(i);
        if (!lap.IsValid())
            continue;
        anyValid = true;
        // Valid laps are numbered from 1, so a skip of 1 leaves out lap 1.
        if (lap.GetLapTime() > lockTime && lap.GetLapNr() > skip)
            best = std::min(best, lap.GetLapTime());
    }
    m_shortestLapTime = anyValid ? best : 0;
    return m_shortestLapTime;
}

// Marking the best N leaves the list sorted for that search; ask for kKeyAscending to get the key
// order back. Other sort kinds leave the order as the marking left it.
void TQOR_LapList::MarkBestLaps(int sortKind)
{
    ClearBestMarks();
    if (m_bestLapsMode == BestLapsMode::kSingle)
        MarkBestLap();
    else if (m_bestLapsMode == BestLapsMode::kBestN)
        MarkBestNLaps();
    if (sortKind == LapSort::kKeyAscending)
        SortByKey(LapSort::kKeyAscending);
}

void TQOR_LapList::ClearBestMarks()
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetBestLap(false);
}

void TQOR_LapList::MarkBestLap()
{
    const uint32_t lockTime = RaceServices().GetLockTime();
    const int skip = GetSkipCount();
    uint32_t best = kNoQualifyingLap;
    TQOR_Lap *bestLap = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TQOR_Lap *lap = Item(i);
        const uint32_t time = lap->GetLapTime();
        // The strict comparison with the best so far lets the first of equally fast laps in list
        // order win.
        if (lap->IsValid() && time != 0 && time >= lockTime && time < best && lap->GetLapNr() > skip) {
            best = time;
            bestLap = lap;
        }
    }
    if (bestLap)
        bestLap->SetBestLap(true);
}

// Both sorts bring the valid laps to the front, so positions below the valid count are exactly the
// valid laps. True only says that there were valid laps: the range may still be empty, for example
// with one valid lap and a skip of 1.
bool TQOR_LapList::FindBestNLaps(TBestNLaps &range)
{
    range = {};
    if (m_bestLapsMode != BestLapsMode::kBestN)
        return false;
    const int valid = CountValidLaps();
    if (valid == 0)
        return false;
    if (m_bestNKind == BestNKind::kConsecutive)
        SortValidFirst();
    else
        SortByLapTime();
    range = ::FindBestNLaps([this](int position) { return Item(position)->GetLapTime(); }, valid, valid, m_bestN,
                          GetSkipCount(), m_bestNKind);
    return true;
}

// True when the first lap has to stand before the second. Equal lap times and invalid laps fall
// back to the key, which keeps the order definite.
bool LapPrecedesForBestN(const TQOR_Lap &later, const TQOR_Lap &earlier, bool byLapTime)
{
    if (later.IsValid() != earlier.IsValid())
        return later.IsValid();
    if (byLapTime && later.IsValid() && later.GetLapTime() != earlier.GetLapTime())
        return later.GetLapTime() < earlier.GetLapTime();
    return later.GetKey() < earlier.GetKey();
}

// The range runs from first up to, but not including, last. With times 10, 20, 12, 11, 13, n 3 and
// skip 1 the consecutive kind starts at 20 + 12 + 11 = 43, slides to 12 + 11 + 13 = 36 and gives
// positions 2 to 5.
TBestNLaps FindBestNLaps(const std::function<uint32_t(int)> &lapTime, int validLaps, int windowLaps, int n,
                         int skip, uint8_t kind)
{
    TBestNLaps range;
    if (n <= 0 || validLaps <= 0)
        return range;
    const bool consecutive = kind == BestNKind::kConsecutive;
    const int count = consecutive ? std::clamp(windowLaps, 0, validLaps) : validLaps;
    if (consecutive && n < count) {
        // Windows of n laps starting at the skip position, all inside the
        // count (n < count and skip <= 1 leave room for the first); the
        // earliest of equal windows wins.
        uint64_t sum = 0;
        for (int i = skip; i < skip + n; ++i)
            sum += lapTime(i);
        range = {skip, skip + n, sum};
        for (int start = skip + 1; start + n <= count; ++start) {
            // Adding the new lap before taking off the old one keeps the unsigned sum from
            // dropping below zero.
            sum = sum + lapTime(start + n - 1) - lapTime(start - 1);
            if (sum < range.sum)
                range = {start, start + n, sum};
        }
        return range;
    }
    // The n fastest laps, or all laps there are when there are no more than
    // n: the skipped position stays out either way.
    range.first = std::min(skip, count);
    // With n 3, skip 1 and only three laps the range is 1 to 3 and holds two laps, so fewer than n
    // may be summed.
    range.last = std::min(skip + n, count);
    for (int i = range.first; i < range.last; ++i)
        range.sum += lapTime(i);
    return range;
}

// Uses the positions at once, while the list is still in the order the search gave it; nothing may
// sort in between.
void TQOR_LapList::MarkBestNLaps()
{
    TBestNLaps range;
    if (!FindBestNLaps(range))
        return;
    // A best window replaces every earlier marking.
    if (m_bestNKind == BestNKind::kConsecutive && m_bestN < CountValidLaps())
        ClearBestMarks();
    for (int i = range.first; i < range.last; ++i)
        Item(i)->SetBestLap(true);
}

bool TQOR_LapList::EvaluateBestN(TBestNLaps &range)
{
    range = {};
    if (m_bestLapsMode != BestLapsMode::kBestN || CountValidLaps() == 0)
        return false;
    // Frees the invalid laps for good, so pointers to them end here. The checks above come first
    // so that a list in another mode or without valid laps is left whole.
    DeleteInvalidLaps(0);
    return FindBestNLaps(range);
}

uint32_t TQOR_LapList::GetBestNLapsSum()
{
    TBestNLaps range;
    // The answer can be ignored, because a failed evaluation leaves an empty range whose sum is 0.
    EvaluateBestN(range);
    return ClampedSum(range.sum);
}

uint32_t TQOR_LapList::GetBestNLapsAverage()
{
    TBestNLaps range;
    if (!EvaluateBestN(range))
        return 0;
    // Divided by the laps the sum holds: one valid lap with the first lap
    // skipped holds none.
    const int counted = range.last - range.first;
    return counted > 0 ? ClampedSum(range.sum / static_cast<uint64_t>(counted)) : 0;
}

// Fewer than six valid laps give their plain average; from six on it is the average of the fastest
// run of four. Divisions drop the remainder.
uint32_t TQOR_LapList::GetMediumTime() const
{
    const int valid = CountValidLaps();
    if (valid == 0)
        return 0;
    if (valid < 6) {
        uint64_t sum = 0;
        for (int i = 0; i < Count(); ++i) {
            if (Item(i)->IsValid())
                sum += Item(i)->GetLapTime();
        }
        return static_cast<uint32_t>(sum / static_cast<uint64_t>(valid));
    }
    // Every run of four valid laps in the current order whose first lap is
    // not the first entry; only full runs count.
    constexpr int kWindow = 4;
    // A ring of the last four times: the fifth lap takes slot 0, after the time held there has
    // left the sum. Times 10, 12, 11, 13 sum to 46, and a following 9 makes it 45.
    uint64_t times[kWindow] = {};
    int collected = 0;
    uint64_t sum = 0;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (int i = 1; i < Count(); ++i) {
        const TQOR_Lap &lap = *Item(i);
        // An invalid lap is passed over without breaking the run, so the laps before and after it
        // count as neighbours.
        if (!lap.IsValid())
            continue;
        const int slot = collected % kWindow;
        if (collected >= kWindow)
            sum -= times[slot];
        times[slot] = lap.GetLapTime();
        sum += times[slot];
        ++collected;
        if (collected >= kWindow)
            best = std::min(best, sum);
    }
    // At least six valid laps leave five or more after the first entry, so a full run was found
    // and the start value of best is gone.
    return static_cast<uint32_t>(best / kWindow);
}

void TQOR_LapList::RenumberValidLaps()
{
    SortByKey(LapSort::kKeyDescending);
    int32_t number = 0;
    // Walking the descending list from its end numbers the laps from the lowest key up: valid,
    // invalid, valid become 1, 0, 2. The list stays in descending order, and no row is written
    // here.
    for (int i = Count() - 1; i >= 0; --i) {
        TQOR_Lap *lap = Item(i);
        lap->SetLapNr(lap->IsValid() ? ++number : 0);
    }
}

// Mode 1 keeps the first entry even when it is invalid. Going backwards keeps the indexes still to
// be visited right while entries are removed.
void TQOR_LapList::DeleteInvalidLaps(int mode)
{
    const int keep = mode == 1 ? 1 : 0;
    for (int i = Count() - 1; i >= keep; --i) {
        if (!Item(i)->IsValid())
            DeleteAt(i);
    }
}

// The lap orders are strict weak orders (by key, valid before invalid, by
// lap time among the valid laps), so the stable sort reaches the very order
// that passes of neighbour swaps would, in n log n steps: a list of some
// hundred laps is sorted several times for every passing.
bool TQOR_LapList::SortByKey(int kind)
{
    // Any other kind leaves the order as it is, and the answer is true all the same.
    if (kind == LapSort::kKeyAscending)
        SortBy([](const TQOR_Lap &later, const TQOR_Lap &earlier) { return later.GetKey() < earlier.GetKey(); });
    else if (kind == LapSort::kKeyDescending)
        SortBy([](const TQOR_Lap &later, const TQOR_Lap &earlier) { return later.GetKey() > earlier.GetKey(); });
    return true;
}

bool TQOR_LapList::SortValidFirst()
{
    SortBy([](const TQOR_Lap &later, const TQOR_Lap &earlier) { return LapPrecedesForBestN(later, earlier, false); });
    return true;
}

bool TQOR_LapList::SortByLapTime()
{
    SortBy([](const TQOR_Lap &later, const TQOR_Lap &earlier) { return LapPrecedesForBestN(later, earlier, true); });
    return true;
}

// In descending order the next later lap stands one place before the given one. The newest lap and
// a lap not in the list both give none; an invalid follower is returned like any other.
TQOR_Lap *TQOR_LapList::GetFollowingLap(const TQOR_Lap *lap)
{
    SortByKey(LapSort::kKeyDescending);
    const int index = IndexOf(lap);
    return index > 0 ? Item(index - 1) : nullptr;
}

TQOR_Lap *TQOR_LapList::GetLatestValidLap()
{
    SortByKey(LapSort::kKeyDescending);
    return FindFirst([](const TQOR_Lap &lap) { return lap.IsValid(); });
}

// A 0 stands for no valid lap; like the method it calls, this leaves the list in descending key
// order.
uint32_t TQOR_LapList::GetLatestValidLapTime()
{
    const TQOR_Lap *lap = GetLatestValidLap();
    return lap ? lap->GetLapTime() : 0;
}

uint32_t TQOR_LapList::GetLastValidLapAbsTime()
{
    const TQOR_Lap *lap = GetLatestValidLap();
    return lap ? lap->GetLapTimeAbs() : 0;
}
