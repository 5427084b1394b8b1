/*
 * Holds championships with their events, driver results and standings, and works out the standings
 * from the stored points. A championship reads its lists when first needed; the events own the
 * results, while the standings merely refer to them. A recalculation adds absent standings, picks
 * the results that count for each driver, sums them, then ranks the drivers by points and a tie
 * rule. These steps write in one transaction, with a snapshot that puts memory back on failure, so
 * no event, result or standing may be removed during such a write.
 */
#include "model/Championship.h"

#include "common/Clock.h"
#include "common/Routines.h"

#include <QSet>

#include <algorithm>
#include <unordered_map>

namespace {

// One value of a driver's qualifying or final points, stored in a column of
// its own: the attendance or the list points. The list rank and the fourth
// value are not stored and stay as they are when the column is read.
TColumn PointsColumn(const char *name, TQOR_Points TQOR_CH_Result::*member,
                     uint16_t (TQOR_Points::*get)() const, void (*set)(TQOR_Points &, uint16_t))
{
    using namespace ColumnMap;
    // Two columns share one TQOR_Points member, so the copy, bind and read steps are replaced
    // below by ones that touch a single value. Handling the whole member would let one column
    // overwrite what the other has just set.
    TColumn column = Detail::Base(name, TColumnKind::Integer, member, [] { return TQOR_Points(); },
                                  TColumnUse::ReadWrite);
    // The lambdas capture by value because the column lives on in a static map, long after this
    // call has returned.
    column.copy = [member, get, set](TBaseObject &to, const TBaseObject &from) {
        set(Detail::As<TQOR_CH_Result>(to).*member, (Detail::As<TQOR_CH_Result>(from).*member.*get)());
    };
    column.bind = [member, get](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        statement.BindInt(parameter, (Detail::As<TQOR_CH_Result>(entity).*member.*get)());
    };
    column.read = [member, set](TBaseObject &entity, const TNexusQuery &query, int field) {
        set(Detail::As<TQOR_CH_Result>(entity).*member, Detail::IntegerFromField<uint16_t>(query.FieldInt(field)));
    };
    return column;
}

void SetAttendance(TQOR_Points &points, uint16_t value)
{
    points.SetAttendance(value);
}

void SetListPoints(TQOR_Points &points, uint16_t value)
{
    // The setter takes points and rank together; handing the present rank back keeps it unchanged.
    points.SetListPoints(value, points.GetListRank());
}

// Moves every item of `from` to the end of `to`, which owns them from now
// on. Loaders read into a list of their own first, so that a load that
// fails half-way adds nothing.
template <class List>
void MoveItems(List &from, List &to)
{
    for (int i = 0; i < from.Count(); ++i)
        to.Add(static_cast<TBaseObject *>(from.Item(i)));
    // Lets go of the items without freeing them. Without this both lists would own them and free
    // them twice.
    from.Clear();
}

// Appends the stored children of one parent (the rows whose parentColumn
// holds the key), each prepared as it comes, then sorts the list. All or
// nothing: a load that fails half-way adds nothing.
template <class List, class Prepare>
void LoadChildren(List &list, const char *parentColumn, uint32_t parentKey, Prepare prepare)
{
    // The local list owns the rows until they are moved. If the query or a prepare step throws, it
    // frees them and the caller's list is untouched.
    List loaded(list.GetEngine());
    loaded.LoadWhere(QuoteIdentifier(QString::fromLatin1(parentColumn)) + QStringLiteral(" = ?1"), {parentKey});
    for (int i = 0; i < loaded.Count(); ++i)
        prepare(*loaded.Item(i));
    MoveItems(loaded, list);
    // Sorts the whole list, including items that were there before the load, since the new ones
    // were put at the end.
    list.Sort();
}

template <class List>
void LoadChildren(List &list, const char *parentColumn, uint32_t parentKey)
{
    LoadChildren(list, parentColumn, parentKey, [](auto &) {});
}

// The order of events and standings: by position, ascending.
template <class T>
bool LowerPosition(const T &later, const T &earlier)
{
    // Used as a sort rule that asks whether the later item goes before the earlier one. Equal
    // positions answer false, so they give no reason to swap.
    return later.GetPosition() < earlier.GetPosition();
}

} // namespace

// ---- TQOR_CH_ResultList ---------------------------------------------------------------

TQOR_CH_ResultList::TQOR_CH_ResultList(TNexus_ServerEngine &engine, bool owning)
    : TBaseListOf<TQOR_CH_Result>(engine), m_owning(owning)
{
}

TQOR_CH_ResultList::~TQOR_CH_ResultList()
{
    // The base frees what is still listed: a list of references lets go first.
    if (!m_owning)
        Clear();
}

void TQOR_CH_ResultList::ClearAndFree()
{
    // A list of references must not free its items: the results in a standing belong to the
    // events, and freeing them here would leave the events with dead pointers.
    if (m_owning)
        TBaseListOf::ClearAndFree();
    else
        Clear();
}

void TQOR_CH_ResultList::RemoveAt(int index)
{
    // Both branches ignore nothing silently except a bad index: the reference branch checks the
    // range itself before it takes the entry out, and leaves the result alive for its owner.
    if (m_owning)
        DeleteAt(index);
    else if (index >= 0 && index < Count())
        Remove(index);
}

bool TQOR_CH_ResultList::RemoveByKey(uint32_t key)
{
    TQOR_CH_Result *result = FindByKey(key);
    if (!result)
        return false;
    // Goes through RemoveAt so that the ownership rule is decided in one place.
    RemoveAt(IndexOf(result));
    return true;
}

void TQOR_CH_ResultList::Sort()
{
    // Higher net points first, then higher final list points, then higher qualifying list points.
    // For example, net 40 with 20 final points goes before net 40 with 18. RecalculateStandings
    // relies on this order: it counts results from the front, so among equal net points these
    // later keys decide which result is struck.
    SortBy([](const TQOR_CH_Result &later, const TQOR_CH_Result &earlier) {
        if (later.GetNetPoints() != earlier.GetNetPoints())
            return later.GetNetPoints() > earlier.GetNetPoints();
        if (later.FinalPoints().GetListPoints() != earlier.FinalPoints().GetListPoints())
            return later.FinalPoints().GetListPoints() > earlier.FinalPoints().GetListPoints();
        return later.QualyPoints().GetListPoints() > earlier.QualyPoints().GetListPoints();
    });
}

void TQOR_CH_ResultList::LoadForEvent(uint32_t championshipEventKey)
{
    LoadChildren(*this, "ch_event_id", championshipEventKey);
}

TQOR_CH_Result *TQOR_CH_ResultList::FindSameDriver(const TQOR_CH_Result &result) const
{
    // The driver alone is not enough, as the same driver has a result in several events; the
    // championship event has to match too.
    return FindFirst([&result](const TQOR_CH_Result &item) {
        return item.GetChEventId() == result.GetChEventId() && item.GetUserAddsId() == result.GetUserAddsId();
    });
}

// ---- TQOR_CH_Result -------------------------------------------------------------------

const TColumnMap &TQOR_CH_Result::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_CH_Result;
    static const TColumnMap map(QStringLiteral("ch_results"), {
        Column("ch_event_id", &T::m_chEventId),
        Column("user_adds_id", &T::m_userAddsId),
        Column("pilot_pos", &T::m_position),
        PointsColumn("q_attendance", &T::m_qualyPoints, &TQOR_Points::GetAttendance, &SetAttendance),
        PointsColumn("q_listpoints", &T::m_qualyPoints, &TQOR_Points::GetListPoints, &SetListPoints),
        PointsColumn("f_attendance", &T::m_finalPoints, &TQOR_Points::GetAttendance, &SetAttendance),
        PointsColumn("f_listpoints", &T::m_finalPoints, &TQOR_Points::GetListPoints, &SetListPoints),
        Column("resultpoints", &T::m_resultPoints),
        Column("penaltypoints", &T::m_penaltyPoints),
        Column("counted", &T::m_counted, true),
    });
    return map;
}

void TQOR_CH_Result::AssignFrom(const TQOR_CH_Result &other)
{
    if (&other != this)
        Columns().Copy(*this, other);
}

uint16_t TQOR_CH_Result::GetNetPoints() const
{
    // Stops at 0 when the penalty exceeds the points. With 25 points and a penalty of 30 a plain
    // 16-bit subtraction would give 65531 and put the driver on top.
    return m_penaltyPoints > m_resultPoints ? uint16_t(0) : uint16_t(m_resultPoints - m_penaltyPoints);
}

// ---- TQOR_CH_Event --------------------------------------------------------------------

TQOR_CH_Event::TQOR_CH_Event(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()), m_results(engine)
{
    Clear();
}

const TColumnMap &TQOR_CH_Event::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_CH_Event;
    static const TColumnMap map(QStringLiteral("ch_events"), {
        Column("championship_id", &T::m_championshipId),
        Column("event_id", &T::m_eventId),
        Column("position", &T::m_position),
        Column("event_name", &T::m_eventName),
        Column("startdate", &T::m_startDate, kNow),
        Column("enddate", &T::m_endDate, kNow),
        Column("counted", &T::m_counted),
        Column("processed", &T::m_processed),
    });
    return map;
}

void TQOR_CH_Event::AssignFrom(const TQOR_CH_Event &other)
{
    if (&other == this)
        return;
    // The sync key is not part of the column map and is taken over separately. The results of the
    // other event are not copied.
    SetSyncKey(other.GetSyncKey());
    Columns().Copy(*this, other);
}

void TQOR_CH_Event::LoadResults()
{
    m_results.LoadForEvent(GetKey());
}

TQOR_CH_Result *TQOR_CH_Event::FindResultOfDriver(uint32_t userAddsKey) const
{
    // Takes the first match, so a driver is expected at most once in an event; a second result
    // would not reach the standing.
    return m_results.FindFirst([userAddsKey](const TQOR_CH_Result &result) {
        return result.GetUserAddsId() == userAddsKey;
    });
}

// ---- TQOR_CH_EventList ----------------------------------------------------------------

void TQOR_CH_EventList::Sort()
{
    SortBy(&LowerPosition<TQOR_CH_Event>);
}

void TQOR_CH_EventList::LoadForChampionship(uint32_t championshipKey)
{
    // The results are read while the events are still in the loader's own list, so a failing
    // result load adds no event either.
    LoadChildren(*this, "championship_id", championshipKey, [](TQOR_CH_Event &event) { event.LoadResults(); });
}

TQOR_CH_Event *TQOR_CH_EventList::FindSamePosition(const TQOR_CH_Event &event) const
{
    return FindFirst([&event](const TQOR_CH_Event &item) { return item.GetPosition() == event.GetPosition(); });
}

// ---- TQOR_CH_Rank ---------------------------------------------------------------------

TQOR_CH_Rank::TQOR_CH_Rank(TNexus_ServerEngine &engine)
    : TBaseObject(engine, Columns()), m_results(engine, false)
{
    Clear();
}

const TColumnMap &TQOR_CH_Rank::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_CH_Rank;
    static const TColumnMap map(QStringLiteral("ch_rank"), {
        Column("championship_id", &T::m_championshipId),
        Column("user_adds_id", &T::m_userAddsId),
        Column("champ_pos", &T::m_position),
        Column("champ_points", &T::m_points),
        Column("champ_points_lock", &T::m_struckPoints),
        Column("events_nr", &T::m_countedEvents),
        Column("events_lock_nr", &T::m_struckEvents),
    });
    return map;
}

void TQOR_CH_Rank::Clear()
{
    TBaseObject::Clear();
    // The share mark and the result references are not columns, so the base class does not reset
    // them. The results are let go, not freed, because the list was made as a list of references.
    ClearSharesPosition();
    m_results.Clear();
}

void TQOR_CH_Rank::AssignFrom(const TQOR_CH_Rank &other)
{
    if (&other == this)
        return;
    SetSyncKey(other.GetSyncKey());
    Columns().Copy(*this, other);
    // Takes the flag but not the standing it points to, nor the result references: those belong to
    // the list the other standing is in. TRestorePoint depends on this and keeps both separately.
    m_sharesPosition = other.m_sharesPosition;
}

void TQOR_CH_Rank::MarkSharesPositionWith(TQOR_CH_Rank *other)
{
    m_sharesPosition = true;
    // A plain pointer without ownership. It is valid as long as the other standing is listed,
    // which is why RankList drops the marks to a standing before deleting it.
    m_sharesPositionWith = other;
}

void TQOR_CH_Rank::ClearSharesPosition()
{
    m_sharesPosition = false;
    m_sharesPositionWith = nullptr;
}

// ---- TQOR_CH_RankList -----------------------------------------------------------------

void TQOR_CH_RankList::Sort()
{
    SortBy(&LowerPosition<TQOR_CH_Rank>);
}

void TQOR_CH_RankList::LoadForChampionship(uint32_t championshipKey)
{
    LoadChildren(*this, "championship_id", championshipKey);
}

void TQOR_CH_RankList::DropShareMarksTo(const TQOR_CH_Rank *standing)
{
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->GetSharesPositionWith() == standing)
            Item(i)->ClearSharesPosition();
    }
}

void TQOR_CH_RankList::RemoveAt(int index)
{
    if (TQOR_CH_Rank *standing = Get(index)) {
        // Must come before the deletion, or other standings would keep a pointer to freed memory,
        // which the next ranking or restore could follow.
        DropShareMarksTo(standing);
        DeleteAt(index);
    }
}

bool TQOR_CH_RankList::RemoveByKey(uint32_t key)
{
    TQOR_CH_Rank *standing = FindByKey(key);
    if (!standing)
        return false;
    // Not a direct delete: RemoveAt also clears the marks that point to this standing.
    RemoveAt(IndexOf(standing));
    return true;
}

TQOR_CH_Rank *TQOR_CH_RankList::FindSameDriver(const TQOR_CH_Rank &standing) const
{
    return FindByDriver(standing.GetUserAddsId());
}

TQOR_CH_Rank *TQOR_CH_RankList::FindByDriver(uint32_t userAddsKey) const
{
    return FindFirst([userAddsKey](const TQOR_CH_Rank &item) { return item.GetUserAddsId() == userAddsKey; });
}

uint32_t TQOR_CH_RankList::GetPositionOfDriver(uint32_t userAddsKey) const
{
    const TQOR_CH_Rank *standing = FindByDriver(userAddsKey);
    return standing ? standing->GetPosition() : kNoPosition;
}

TQOR_CH_Rank *TQOR_CH_RankList::EnsureStanding(uint32_t championshipKey, uint32_t userAddsKey)
{
    // Makes the call repeatable: one standing per driver, however many events the driver has
    // results in.
    if (TQOR_CH_Rank *existing = FindByDriver(userAddsKey))
        return existing;
    auto standing = std::make_unique<TQOR_CH_Rank>(GetEngine());
    standing->SetChampionshipId(championshipKey);
    standing->SetUserAddsId(userAddsKey);
    // Writes the row before the standing is listed. If the insert throws, the unique_ptr frees the
    // object and the list stays as it was.
    standing->Insert();
    return Add(std::move(standing), false);
}

void TQOR_CH_RankList::Renumber()
{
    for (int i = 0; i < Count(); ++i) {
        Item(i)->SetPosition(uint16_t(i + 1));
        // Writes each standing, changed or not. RecalculateStandings relies on this to store the
        // points and event counts it has set, as it makes no other update of the standings'
        // values.
        Item(i)->Update();
    }
}

void TQOR_CH_RankList::ClearShareMarks()
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->ClearSharesPosition();
}

// ---- TQOR_Championship ----------------------------------------------------------------

// What a recalculation or a ranking may change in memory, noted before it
// runs, so that a write the database rolled back leaves no trace in memory
// either: the flags and keys of the championship, each result's counted flag
// and keys, and the standings with their order, values, marks and result
// references. Standings added since are freed.
class TQOR_Championship::TRestorePoint {
public:
    // Takes the snapshot by pointer, so it needs the lists loaded and their objects alive until
    // the end of the write. New standings may be added meanwhile, but none of the noted objects
    // may be deleted.
    explicit TRestorePoint(TQOR_Championship &championship)
        : championship_(championship), key_(championship.GetKey()), foreignKey_(championship.GetForeignKey()),
          recalculate_(championship.m_recalculate)
    {
        for (int e = 0; e < championship.m_events.Count(); ++e) {
            const TQOR_CH_ResultList &results = championship.m_events.Item(e)->Results();
            for (int r = 0; r < results.Count(); ++r) {
                TQOR_CH_Result *result = results.Item(r);
                results_.push_back({result, result->GetKey(), result->GetForeignKey(), result->GetCounted()});
            }
        }
        for (int i = 0; i < championship.m_standings.Count(); ++i) {
            TQOR_CH_Rank *standing = championship.m_standings.Item(i);
            TSavedStanding saved;
            saved.standing = standing;
            saved.key = standing->GetKey();
            saved.foreignKey = standing->GetForeignKey();
            // A spare standing serves as store for the column values. Key, foreign key, partner
            // and result references are noted beside it because AssignFrom does not carry them.
            saved.values = std::make_unique<TQOR_CH_Rank>(standing->GetEngine());
            saved.values->AssignFrom(*standing);
            saved.sharesWith = standing->GetSharesPositionWith();
            for (int r = 0; r < standing->Results().Count(); ++r)
                saved.results.push_back(standing->Results().Item(r));
            standings_.push_back(std::move(saved));
        }
    }

    void Restore()
    {
        championship_.SetKey(key_);
        championship_.SetForeignKey(foreignKey_);
        championship_.m_recalculate = recalculate_;
        for (const TSavedResult &saved : results_) {
            saved.result->SetKey(saved.key);
            saved.result->SetForeignKey(saved.foreignKey);
            saved.result->SetCounted(saved.counted);
        }

        TQOR_CH_RankList &list = championship_.m_standings;
        QSet<TQOR_CH_Rank *> kept;
        for (const TSavedStanding &saved : standings_)
            kept.insert(saved.standing);
        // Collected while the list still holds them: after the Clear below nothing else would
        // refer to the standings added during the write.
        QList<TQOR_CH_Rank *> added;
        for (int i = 0; i < list.Count(); ++i) {
            if (!kept.contains(list.Item(i)))
                added << list.Item(i);
        }
        // Lets go of all standings without freeing them; the loop then lists the noted ones again
        // in their old order, which undoes a ranking.
        list.Clear();
        for (TSavedStanding &saved : standings_) {
            TQOR_CH_Rank &standing = *saved.standing;
            standing.AssignFrom(*saved.values);
            standing.SetKey(saved.key);
            standing.SetForeignKey(saved.foreignKey);
            // AssignFrom has just set the flag alone, so the partner has to be set with it here.
            // The noted partners were listed at the start and are therefore still alive.
            if (saved.values->GetSharesPosition())
                standing.MarkSharesPositionWith(saved.sharesWith);
            else
                standing.ClearSharesPosition();
            standing.Results().Clear();
            for (TQOR_CH_Result *result : saved.results)
                standing.AddResult(result);
            list.Add(static_cast<TBaseObject *>(&standing));
        }
        // Freed last, when no restored standing has a mark to one of them any more.
        qDeleteAll(added);
    }

private:
    struct TSavedResult {
        TQOR_CH_Result *result;
        uint32_t key;
        int64_t foreignKey;
        bool counted;
    };
    struct TSavedStanding {
        TQOR_CH_Rank *standing = nullptr;
        uint32_t key = 0;
        int64_t foreignKey = 0;
        // Position, points, event counts and the shares-position flag.
        std::unique_ptr<TQOR_CH_Rank> values;
        TQOR_CH_Rank *sharesWith = nullptr;
        std::vector<TQOR_CH_Result *> results;
    };

    TQOR_Championship &championship_;
    uint32_t key_;
    int64_t foreignKey_;
    bool recalculate_;
    std::vector<TSavedResult> results_;
    std::vector<TSavedStanding> standings_;
};

TQOR_Championship::TQOR_Championship(TNexus_ServerEngine &engine)
    : TBaseObject(engine, Columns()), m_events(engine), m_standings(engine)
{
    Clear();
}

TQOR_Championship::~TQOR_Championship() = default;

const TColumnMap &TQOR_Championship::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_Championship;
    static const TColumnMap map(QStringLiteral("ch_championship"), {
        Column("section_id", &T::m_sectionId),
        Column("name", &T::m_name),
        Column("description", &T::m_description),
        Column("year", &T::m_year),
        Column("events", &T::m_eventsNumber, uint16_t(6)),
        Column("notcounted", &T::m_notCounted, uint16_t(2)),
        Column("lic_required", &T::m_licRequired),
        Column("level", &T::m_level),
        Column("calculation_mode", &T::m_calculationMode),
        Column("equal_rankings", &T::m_equalRankings),
        Column("recalculate", &T::m_recalculate),
        Column("zovov", &T::m_upload),
    });
    return map;
}

void TQOR_Championship::Clear()
{
    TBaseObject::Clear();
    // Set after the base class has put the column defaults in place, so a new championship starts
    // with the current year.
    m_year = uint16_t(WallClockNow().date().year());
    m_loaded = false;
    m_marked = false;
    // The standings go first, since they hold references to the results that the events are about
    // to free.
    m_standings.ClearAndFree();
    m_events.ClearAndFree();
}

uint32_t TQOR_Championship::Insert()
{
    const uint32_t key = TBaseObject::Insert();
    // A championship just inserted already has its lists in memory. Without this the next
    // EnsureLoaded would read the stored children and append them to the ones present.
    m_loaded = true;
    return key;
}

void TQOR_Championship::AssignFrom(const TQOR_Championship &other)
{
    if (&other == this)
        return;
    SetSyncKey(other.GetSyncKey());
    Columns().Copy(*this, other, {QStringLiteral("zovov")});
}

template <class Write>
void TQOR_Championship::WriteAtOnce(Write write)
{
    // The order matters: the transaction opens first, then memory is noted before anything
    // changes. A failure while noting leaves through the same path with nothing to restore.
    TSqliteTransaction transaction(GetEngine().GetDatabase());
    TRestorePoint restorePoint(*this);
    try {
        write();
        // Inside the try, so that a failing commit restores memory as well. The exception goes on
        // to the caller after the restore.
        transaction.Commit();
    } catch (...) {
        restorePoint.Restore();
        throw;
    }
}

void TQOR_Championship::LoadLists()
{
    // Both lists are read into locals and moved only when both reads have succeeded. If the
    // standings fail to load, the events are not added either, and a second attempt does not list
    // them twice.
    TQOR_CH_EventList events(GetEngine());
    events.LoadForChampionship(GetKey());
    TQOR_CH_RankList standings(GetEngine());
    standings.LoadForChampionship(GetKey());
    MoveItems(events, m_events);
    m_events.Sort();
    MoveItems(standings, m_standings);
    m_standings.Sort();
}

void TQOR_Championship::EnsureLoaded(bool recalculateWhenAsked)
{
    const bool freshlyLoaded = !m_loaded;
    if (freshlyLoaded) {
        LoadLists();
        // Set after the load, so a load that throws is tried again on the next call.
        m_loaded = true;
    }
    if (!recalculateWhenAsked)
        return;
    if (m_recalculate) {
        WriteAtOnce([this] {
            // Calls the inner step, not Recalculate, which would open a transaction of its own
            // within this one.
            RecalculateStandings();
            // Cleared before Update so that the row is stored with the flag off, in the same
            // transaction as the new standings. If anything fails, the restore point sets it again
            // and the next call repeats the work.
            m_recalculate = false;
            Update();
        });
    } else if (freshlyLoaded) {
        // The marks for shared places are not stored, so freshly read standings are ranked again
        // to get them. Only positions that differ are written.
        RankStandings();
    }
}

void TQOR_Championship::RecalculateAndUnmark()
{
    if (!m_loaded) {
        LoadLists();
        m_loaded = true;
    }
    Recalculate();
    // Reached only when the recalculation succeeded; after an exception the mark stays and the
    // championship is still due.
    m_marked = false;
}

void TQOR_Championship::Recalculate()
{
    WriteAtOnce([this] { RecalculateStandings(); });
}

void TQOR_Championship::RankStandings()
{
    WriteAtOnce([this] { RankLoadedStandings(); });
}

void TQOR_Championship::RecalculateStandings()
{
    // Every driver with a result in a counted event has a standing, also
    // while the event is not processed yet.
    for (int e = 0; e < m_events.Count(); ++e) {
        // Tests GetCounted here but IsScored in the loop further down: a driver can have a
        // standing before any result contributes to it, and then gets 0 points.
        const TQOR_CH_Event &event = *m_events.Item(e);
        if (!event.GetCounted())
            continue;
        for (int r = 0; r < event.GetResultCount(); ++r)
            m_standings.EnsureStanding(GetKey(), event.GetResult(r)->GetUserAddsId());
    }

    const uint16_t counting = GetCountedResults();
    for (int i = 0; i < m_standings.Count(); ++i) {
        TQOR_CH_Rank &standing = *m_standings.Item(i);
        // Lets go of the references from the last run; adding to them would count results twice.
        standing.Results().Clear();
        for (int e = 0; e < m_events.Count(); ++e) {
            const TQOR_CH_Event &event = *m_events.Item(e);
            if (!event.IsScored())
                continue;
            if (TQOR_CH_Result *result = event.FindResultOfDriver(standing.GetUserAddsId()))
                standing.AddResult(result);
        }
        // Puts the best results first, so that the place in the list alone tells below whether a
        // result counts.
        standing.Results().Sort();

        // The best `counting` results count, the others are struck.
        uint16_t points = 0;
        // With 4 counting results and net points 25, 20, 18, 15 and 10, points become 78 and
        // struck points 10, with 4 counted events and 1 struck.
        uint16_t struckPoints = 0;
        const int n = standing.Results().Count();
        for (int r = 0; r < n; ++r) {
            TQOR_CH_Result &result = *standing.Results().Item(r);
            const bool counts = r < counting;
            if (counts)
                points = uint16_t(points + result.GetNetPoints());
            else
                struckPoints = uint16_t(struckPoints + result.GetNetPoints());
            // Writes a result only when its flag changes. Results of events that are not scored
            // are not visited and keep the flag they have.
            if (result.GetCounted() != counts) {
                result.SetCounted(counts);
                result.Update();
            }
        }
        // A driver with fewer results than may count has all of them counted and none struck: 3
        // results with 4 counting give 3 and 0.
        const int counted = std::min<int>(n, counting);
        standing.SetPoints(points);
        standing.SetStruckPoints(struckPoints);
        standing.SetCountedEvents(uint16_t(counted));
        standing.SetStruckEvents(uint16_t(n - counted));
    }

    // Stores all values set above, with provisional positions in the present list order. It has to
    // run before the ranking, which writes only those standings whose position changes.
    m_standings.Renumber();
    RankLoadedStandings();
}

TQOR_Championship::TNetPoints TQOR_Championship::NetPointsOf(const TQOR_CH_Rank &standing) const
{
    // Keeps two lists in step: the value at place i was scored in the event at eventIndices[i].
    // Missed events leave no gap, so a driver absent from event 1 has values from events 0 and 2
    // at places 0 and 1.
    TNetPoints net;
    for (int e = 0; e < m_events.Count(); ++e) {
        const TQOR_CH_Event &event = *m_events.Item(e);
        if (!event.IsScored())
            continue;
        if (const TQOR_CH_Result *result = event.FindResultOfDriver(standing.GetUserAddsId())) {
            net.values.Add(result->GetNetPoints());
            net.eventIndices << e;
        }
    }
    // A sorted copy; the unsorted values have to stay in event order for CompareBest.
    net.best = net.values;
    net.best.SortDescending();
    return net;
}

int TQOR_Championship::CompareLists(const TNetPoints &earlier, const TNetPoints &later, bool countedFirst,
                                    bool sorted) const
{
    // Returns 1 when the earlier standing is ahead, -1 when the later one is and 0 when undecided.
    // Sorted compares best against best, unsorted compares in the order of the events driven.
    const TWordList &first = sorted ? earlier.best : earlier.values;
    const TWordList &second = sorted ? later.best : later.values;
    // Past the end of both lists every value is 0 on both sides: no place
    // there can decide.
    const int filled = int(std::max(first.Count(), second.Count()));
    const auto compareFrom = [&](int from, int to) {
        for (int i = from; i <= std::min(to, filled - 1); ++i) {
            const uint16_t own = first.ValueAt(i);
            const uint16_t other = second.ValueAt(i);
            if (own != other)
                return own > other ? 1 : -1;
        }
        return 0;
    };
    const int counting = GetCountedResults();
    // The last place to compare, 5 for 6 events. For 0 events the cast wraps to 65535, and the
    // bound by the filled places then ends the comparison.
    const int lastPlace = uint16_t(m_eventsNumber - 1);
    if (countedFirst) {
        // A difference in the counting places settles it. With 4 counting, the lists 25, 20, 18,
        // 15, 10 and 25, 20, 18, 15, 8 tie here and are decided at the fifth place, in favour of
        // the first.
        if (const int decided = compareFrom(0, counting - 1))
            return decided;
    }
    // The struck places. Where every place counts there are none, and the result stays undecided.
    if (counting <= lastPlace)
        return compareFrom(counting, lastPlace);
    return 0;
}

int TQOR_Championship::CompareBest(const TNetPoints &earlier, const TNetPoints &later)
{
    const uint16_t ownBest = earlier.values.Maximum();
    const uint16_t otherBest = later.values.Maximum();
    if (ownBest != otherBest)
        return ownBest > otherBest ? 1 : -1;
    // Who scored it first: in the earlier championship event, not at the
    // earlier place of the list, which skips the events a driver missed.
    const qsizetype own = earlier.values.IndexOf(ownBest);
    const qsizetype other = later.values.IndexOf(otherBest);
    // A driver without results has no place to look up in eventIndices, so the comparison ends
    // undecided instead of reading outside the list.
    if (own < 0 || other < 0)
        return 0;
    // Say both have 25 as best, the earlier one in event 3 and the later one in event 1: the
    // result is -1. Otherwise it is 0, even if the earlier standing scored first, so 0 here means
    // "no reason to swap", not a full tie.
    return later.eventIndices.at(other) < earlier.eventIndices.at(own) ? -1 : 0;
}

int TQOR_Championship::CompareResultLists(const TQOR_CH_Rank &earlier, const TQOR_CH_Rank &later, bool countedFirst,
                                          bool sorted) const
{
    return CompareLists(NetPointsOf(earlier), NetPointsOf(later), countedFirst, sorted);
}

int TQOR_Championship::CompareBestResult(const TQOR_CH_Rank &earlier, const TQOR_CH_Rank &later) const
{
    return CompareBest(NetPointsOf(earlier), NetPointsOf(later));
}

void TQOR_Championship::RankLoadedStandings()
{
    // Marks from the last ranking would otherwise survive for standings that no longer have equal
    // points.
    m_standings.ClearShareMarks();

    // The results do not change while the standings are ranked: each
    // driver's net points are gathered once.
    std::unordered_map<const TQOR_CH_Rank *, TNetPoints> netPoints;
    // Keyed by address, which stays valid while the ranking moves the standings about in the list.
    // Every listed standing gets an entry, so the lookups below find theirs.
    for (int i = 0; i < m_standings.Count(); ++i)
        netPoints.emplace(m_standings.Item(i), NetPointsOf(*m_standings.Item(i)));

    // Answers whether the later standing goes before the earlier one. It also sets the share marks
    // as it compares, so it cannot be replaced by a plain comparison without losing them.
    m_standings.RankBy([&](TQOR_CH_Rank &earlier, TQOR_CH_Rank &later) {
        if (later.GetPoints() != earlier.GetPoints())
            return later.GetPoints() > earlier.GetPoints();
        const TNetPoints &own = netPoints.at(&earlier);
        const TNetPoints &other = netPoints.at(&later);
        bool swap = false;
        switch (m_calculationMode) {
        case 0:
            // Mode 0 compares the counting results from the best down, then the struck ones.
            swap = CompareLists(own, other, true, true) < 0;
            break;
        case 1:
            // Mode 1 looks at the sum of struck points first, and at the single struck results
            // only when the sums are equal.
            if (later.GetStruckPoints() != earlier.GetStruckPoints())
                swap = later.GetStruckPoints() > earlier.GetStruckPoints();
            else
                swap = CompareLists(own, other, false, true) < 0;
            break;
        case 2:
            swap = CompareBest(own, other) < 0;
            break;
        default:
            // An unknown mode leaves before the marking below: equal points then keep their order
            // and do not share a place.
            return false;
        }
        // Equal points share the place, whatever the tie rule decided.
        if (m_equalRankings) {
            // The mark goes to whichever standing will be behind after this decision and points to
            // the one in front, which is the direction the numbering below needs.
            if (swap)
                earlier.MarkSharesPositionWith(&later);
            else
                later.MarkSharesPositionWith(&earlier);
        }
        return swap;
    });

    for (int i = 0; i < m_standings.Count(); ++i) {
        TQOR_CH_Rank &standing = *m_standings.Item(i);
        uint16_t position = uint16_t(i + 1);
        if (standing.GetSharesPosition()) {
            // The one it shares with stands before it and is settled.
            const int shared = m_standings.IndexOf(standing.GetSharesPositionWith());
            // Points of 50, 40, 40 and 30 with shared places give positions 1, 2, 2 and 4: the
            // third takes over the 2 already settled, the fourth has its own place. A partner that
            // is not found or stands behind has no settled position yet, so the own place is used.
            if (shared >= 0 && shared < i)
                position = standing.GetSharesPositionWith()->GetPosition();
        }
        // Saves the write for standings that keep their position.
        if (standing.GetPosition() != position) {
            standing.SetPosition(position);
            standing.Update();
        }
    }
}

// ---- TQOR_ChampionshipList ------------------------------------------------------------

void TQOR_ChampionshipList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Championship &item) { return item.GetName(); });
}

void TQOR_ChampionshipList::Load()
{
    // Reads the championships alone; their events and standings follow when EnsureLoaded is called
    // on one.
    LoadWhere();
    Sort();
}

TQOR_Championship *TQOR_ChampionshipList::FindBySectionYear(uint32_t sectionKey, uint16_t year) const
{
    return FindFirst([sectionKey, year](const TQOR_Championship &item) {
        return item.GetSectionId() == sectionKey && item.GetYear() == year;
    });
}

TQOR_CH_Event *TQOR_ChampionshipList::FindChampionshipEvent(uint32_t championshipEventKey) const
{
    for (int i = 0; i < Count(); ++i) {
        // Searches the events in memory and loads nothing, so an event of a championship whose
        // lists have not been read is not found.
        if (TQOR_CH_Event *event = Item(i)->Events().FindByKey(championshipEventKey))
            return event;
    }
    return nullptr;
}

TQOR_Championship *TQOR_ChampionshipList::FindSame(const TQOR_Championship &championship) const
{
    return FindFirst([&championship](const TQOR_Championship &item) {
        // Compares by content, not by key, and the name has to match exactly, letter case
        // included.
        return item.GetName() == championship.GetName() && item.GetYear() == championship.GetYear()
               && item.GetSectionId() == championship.GetSectionId();
    });
}

void TQOR_ChampionshipList::RecalculateMarked()
{
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->GetMarked())
            Item(i)->RecalculateAndUnmark();
    }
}

namespace {
const TRegisterEntity<TQOR_Championship> championshipRegistration;
const TRegisterEntity<TQOR_CH_Event> chEventRegistration;
const TRegisterEntity<TQOR_CH_Result> chResultRegistration;
const TRegisterEntity<TQOR_CH_Rank> chRankRegistration;
} // namespace
