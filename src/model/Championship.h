#pragma once
// Championships: a series of events of one section in one year whose results
// add up to a standing.
//
// A championship (table `ch_championship`) owns its championship events
// (`ch_events`, ordered by their position in the series), each event owns
// the drivers' results of that event (`ch_results`), and the championship
// owns the standings (`ch_rank`), one per driver registration. Drivers are
// registrations (`user_adds`), named here by their key only.
//
// The master data loads the championships bare; their events, results and
// standings are loaded on first use (EnsureLoaded) and kept for the run.
// Import creates and changes championships, marks them and recalculates the
// marked ones; the qualifying seeding asks for a recalculation when the
// championship's recalculate flag says so and then orders drivers by their
// position (GetPositionOfDriver).
//
// The recalculation: every driver with a result in a counted event gets a
// standing; each standing takes the driver's results in the events that are
// counted and processed, best first (more net points, then more final list
// points, then more qualifying list points); the best `events - not counted`
// of them count, the others are struck. The standings are then ranked by
// points, equal points by the championship's tie rule (calculation mode):
//   0  the better counted results, then the better struck results
//      (value by value, each list best first);
//   1  more struck points, then the better struck results;
//   2  the better single best result, then who scored it in an earlier event.
// With equal rankings set, drivers with equal points share the position of
// the first of them; the next driver's position is still its place + 1.
//
// A recalculation and a ranking are each one write: whole or not at all.
// When one fails, the database keeps what it held before and the
// championship in memory is put back as it was, so that it can be run again.
//
// No championship entity writes an audit line. Main thread only.

#include "common/Containers.h"
#include "database/BaseObject.h"
#include "model/PointsScheme.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

class TQOR_CH_Result;
class TQOR_CH_Event;
class TQOR_CH_Rank;

// The results of one championship event (owning), or the references of a
// standing to the results of its driver (not owning: emptying or destroying
// the list leaves the results to their events).
class TQOR_CH_ResultList : public TBaseListOf<TQOR_CH_Result> {
public:
    explicit TQOR_CH_ResultList(TNexus_ServerEngine &engine, bool owning = true);
    ~TQOR_CH_ResultList() override;

    bool IsOwning() const { return m_owning; }

    // Result order: more net points first; equal net points by more final
    // list points, then by more qualifying list points; otherwise the order
    // stays.
    void Sort() override;
    // Frees the results when the list owns them; a list of references is
    // only emptied.
    void ClearAndFree() override;

    // Removes the result at the index, or the first with the key (false
    // when none has it); an owning list frees it, a list of references only
    // lets go of it.
    void RemoveAt(int index);
    bool RemoveByKey(uint32_t key);

    // Appends the stored results of the championship event, then sorts.
    // Database errors reach the caller; a load that fails adds nothing.
    void LoadForEvent(uint32_t championshipEventKey);
    // The first result with the same championship event and driver as the
    // given one; none when there is none.
    TQOR_CH_Result *FindSameDriver(const TQOR_CH_Result &result) const;

private:
    bool m_owning;
};

// A driver's result in one championship event.
class TQOR_CH_Result : public TBaseObject {
public:
    explicit TQOR_CH_Result(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // Position, attendance and list points of both phases, result and
    // penalty points, event, driver and the counted flag.
    void AssignFrom(const TQOR_CH_Result &other);

    // Result points minus penalty points; 0 when the penalty is larger.
    uint16_t GetNetPoints() const;

    uint16_t GetPosition() const { return m_position; }
    void SetPosition(uint16_t position) { m_position = position; }
    uint16_t GetResultPoints() const { return m_resultPoints; }
    void SetResultPoints(uint16_t points) { m_resultPoints = points; }
    uint16_t GetPenaltyPoints() const { return m_penaltyPoints; }
    void SetPenaltyPoints(uint16_t points) { m_penaltyPoints = points; }
    uint32_t GetChEventId() const { return m_chEventId; }
    void SetChEventId(uint32_t key) { m_chEventId = key; }
    // The driver's registration key.
    uint32_t GetUserAddsId() const { return m_userAddsId; }
    void SetUserAddsId(uint32_t key) { m_userAddsId = key; }
    // The qualifying and final points: attendance and list points are
    // stored; the list rank and the fourth value are not.
    TQOR_Points &QualyPoints() { return m_qualyPoints; }
    const TQOR_Points &QualyPoints() const { return m_qualyPoints; }
    TQOR_Points &FinalPoints() { return m_finalPoints; }
    const TQOR_Points &FinalPoints() const { return m_finalPoints; }
    // Whether the result counts for the standing; the recalculation keeps it.
    bool GetCounted() const { return m_counted; }
    void SetCounted(bool counted) { m_counted = counted; }

private:
    uint16_t m_position{};
    uint16_t m_resultPoints{};
    uint16_t m_penaltyPoints{};
    uint32_t m_chEventId{};
    uint32_t m_userAddsId{};
    TQOR_Points m_qualyPoints;
    TQOR_Points m_finalPoints;
    bool m_counted{};
};

// One event (round) of a championship with the drivers' results.
class TQOR_CH_Event : public TBaseObject {
public:
    explicit TQOR_CH_Event(TNexus_ServerEngine &engine);

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // sync_key, counted and processed flags, event, position, event name,
    // both dates and championship; not the results.
    void AssignFrom(const TQOR_CH_Event &other);

    // Appends the event's stored results (see TQOR_CH_ResultList).
    void LoadResults();
    int GetResultCount() const { return m_results.Count(); }
    // The result at the index; none past either end.
    TQOR_CH_Result *GetResult(int index) const { return m_results.Get(index); }
    // The first result of the driver (registration key); none when absent.
    TQOR_CH_Result *FindResultOfDriver(uint32_t userAddsKey) const;

    TQOR_CH_ResultList &Results() { return m_results; }
    const TQOR_CH_ResultList &Results() const { return m_results; }

    // The number of the event within the series; events are ordered by it.
    uint16_t GetPosition() const { return m_position; }
    void SetPosition(uint16_t position) { m_position = position; }
    // The event counts for the championship.
    bool GetCounted() const { return m_counted; }
    void SetCounted(bool counted) { m_counted = counted; }
    // The event's results are complete and are used.
    bool GetProcessed() const { return m_processed; }
    void SetProcessed(bool processed) { m_processed = processed; }
    // Counted and processed: the results take part in points and tie rules.
    bool IsScored() const { return m_counted && m_processed; }
    // The event of this system; 0 for an event held elsewhere.
    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    const QString &GetEventName() const { return m_eventName; }
    void SetEventName(const QString &name) { m_eventName = name; }
    const QDateTime &GetStartDate() const { return m_startDate; }
    void SetStartDate(const QDateTime &date) { m_startDate = date; }
    const QDateTime &GetEndDate() const { return m_endDate; }
    void SetEndDate(const QDateTime &date) { m_endDate = date; }
    uint32_t GetChampionshipId() const { return m_championshipId; }
    void SetChampionshipId(uint32_t key) { m_championshipId = key; }

private:
    uint16_t m_position{};
    bool m_counted{};
    bool m_processed{};
    uint32_t m_eventId{};
    QString m_eventName;
    QDateTime m_startDate;
    QDateTime m_endDate;
    uint32_t m_championshipId{};
    TQOR_CH_ResultList m_results;
};

// The events of one championship, by position ascending; owns them.
class TQOR_CH_EventList : public TBaseListOf<TQOR_CH_Event> {
public:
    using TBaseListOf::TBaseListOf;

    // By position, ascending; equal positions keep their order.
    void Sort() override;

    // Appends the stored events of the championship, each with its results,
    // then sorts. Database errors reach the caller; a load that fails adds
    // nothing.
    void LoadForChampionship(uint32_t championshipKey);
    // The first event with the same position as the given one, or none.
    TQOR_CH_Event *FindSamePosition(const TQOR_CH_Event &event) const;
};

// A driver's standing in a championship.
class TQOR_CH_Rank : public TBaseObject {
public:
    explicit TQOR_CH_Rank(TNexus_ServerEngine &engine);

    static const TColumnMap &Columns();

    // The base's Clear; no shared position and no result references.
    void Clear() override;
    void Reset() override { Clear(); }

    // sync_key, position, points, struck points, counted and struck events,
    // driver, championship and the shares-position flag (not the standing
    // it shares with, not the results).
    void AssignFrom(const TQOR_CH_Rank &other);

    // Appends a reference to a result of the driver; the list stays unsorted.
    void AddResult(TQOR_CH_Result *result) { m_results.Add(result); }
    // The references to the driver's results in the counted and processed
    // events, as the last recalculation left them. They refer to results of
    // the championship's events: valid until those results are removed.
    TQOR_CH_ResultList &Results() { return m_results; }
    const TQOR_CH_ResultList &Results() const { return m_results; }

    // The standing shares the position of the other one.
    void MarkSharesPositionWith(TQOR_CH_Rank *other);
    void ClearSharesPosition();
    bool GetSharesPosition() const { return m_sharesPosition; }
    TQOR_CH_Rank *GetSharesPositionWith() const { return m_sharesPositionWith; }

    uint16_t GetPosition() const { return m_position; }
    void SetPosition(uint16_t position) { m_position = position; }
    uint16_t GetCountedEvents() const { return m_countedEvents; }
    void SetCountedEvents(uint16_t count) { m_countedEvents = count; }
    uint16_t GetStruckEvents() const { return m_struckEvents; }
    void SetStruckEvents(uint16_t count) { m_struckEvents = count; }
    uint16_t GetPoints() const { return m_points; }
    void SetPoints(uint16_t points) { m_points = points; }
    uint16_t GetStruckPoints() const { return m_struckPoints; }
    void SetStruckPoints(uint16_t points) { m_struckPoints = points; }
    // The driver's registration key.
    uint32_t GetUserAddsId() const { return m_userAddsId; }
    void SetUserAddsId(uint32_t key) { m_userAddsId = key; }
    uint32_t GetChampionshipId() const { return m_championshipId; }
    void SetChampionshipId(uint32_t key) { m_championshipId = key; }

private:
    uint16_t m_position{};
    uint16_t m_countedEvents{};
    uint16_t m_struckEvents{};
    uint16_t m_points{};
    uint16_t m_struckPoints{};
    uint32_t m_userAddsId{};
    uint32_t m_championshipId{};
    bool m_sharesPosition = false;
    TQOR_CH_Rank *m_sharesPositionWith = nullptr;
    TQOR_CH_ResultList m_results;
};

// The standings of one championship, by position ascending; owns them.
class TQOR_CH_RankList : public TBaseListOf<TQOR_CH_Rank> {
public:
    using TBaseListOf::TBaseListOf;

    // The position a driver without a standing has: behind every ranked one.
    static constexpr uint32_t kNoPosition = 99999;

    // By position, ascending; equal positions keep their order.
    void Sort() override;

    // Appends the stored standings of the championship, then sorts.
    // Database errors reach the caller; a load that fails adds nothing.
    void LoadForChampionship(uint32_t championshipKey);

    // Frees and removes the standing at the index, or the first with the
    // key; no other standing keeps sharing its position.
    void RemoveAt(int index);
    bool RemoveByKey(uint32_t key);

    // The first standing of the same driver as the given one, or none.
    TQOR_CH_Rank *FindSameDriver(const TQOR_CH_Rank &standing) const;
    // The first standing of the driver (registration key), or none.
    TQOR_CH_Rank *FindByDriver(uint32_t userAddsKey) const;
    // The driver's position; kNoPosition for a driver without a standing.
    uint32_t GetPositionOfDriver(uint32_t userAddsKey) const;
    // The driver's standing; when there is none, a new one with these two
    // keys is stored and appended.
    TQOR_CH_Rank *EnsureStanding(uint32_t championshipKey, uint32_t userAddsKey);
    // Position := place in the list + 1 for every standing, each stored.
    void Renumber();
    void ClearShareMarks();

    // Passes of neighbour swaps: mustSwap(earlier, later) may mark the two
    // standings while it decides.
    template <class MustSwap>
    void RankBy(MustSwap mustSwap)
    {
        NeighbourSort([&](TBaseObject *earlier, TBaseObject *later) {
            return mustSwap(*static_cast<TQOR_CH_Rank *>(earlier), *static_cast<TQOR_CH_Rank *>(later));
        });
    }

private:
    void DropShareMarksTo(const TQOR_CH_Rank *standing);
};

// A championship with its events and standings.
class TQOR_Championship : public TBaseObject {
public:
    explicit TQOR_Championship(TNexus_ServerEngine &engine);
    ~TQOR_Championship() override;

    static const TColumnMap &Columns();

    // Every column at its default (the current year, 6 events, 2 struck),
    // not loaded, not marked, no events and no standings.
    void Clear() override;
    void Reset() override { Clear(); }

    // The insert pattern; a new championship counts as loaded.
    uint32_t Insert() override;

    // sync_key, year, events, not counted, section, name, description,
    // level, licence required, calculation mode, equal rankings and the
    // recalculate flag; not the upload flag, not the lists.
    void AssignFrom(const TQOR_Championship &other);

    int GetEventCount() const { return m_events.Count(); }
    // The championship event at the index; none past either end.
    TQOR_CH_Event *GetEvent(int index) const { return m_events.Get(index); }

    // Loads events (with their results) and standings unless loaded. With
    // recalculateWhenAsked: when the recalculate flag is set, recalculates,
    // clears the flag and stores the championship; freshly loaded without
    // the flag, only ranks the standings. Database errors reach the caller;
    // a load that failed leaves the championship unloaded and empty as
    // before, a recalculation that failed leaves it loaded as it was.
    void EnsureLoaded(bool recalculateWhenAsked);
    // Recalculates (loading first when not loaded), then clears the mark.
    void RecalculateAndUnmark();
    // Standings for every driver with a result in a counted event, each
    // standing's counted and struck results and points, positions by list
    // order, then RankStandings. One transaction; see the head of the file.
    void Recalculate();
    // Orders the standings by points and the tie rule and gives them their
    // positions; a standing whose position changes is stored. One
    // transaction.
    void RankStandings();

    // Compares the net points of two drivers' results in the counted and
    // processed events, value by value (each list best first when sorted; a
    // missing value counts 0): with countedFirst the counted places
    // (0 .. counted - 1) first, then the struck places up to `events`.
    // 1 when E's values are better, -1 when L's are, 0 when none differs.
    int CompareResultLists(const TQOR_CH_Rank &earlier, const TQOR_CH_Rank &later, bool countedFirst,
                           bool sorted) const;
    // The larger best result wins (1 E, -1 L); equal best results: -1 when L
    // scored it in an earlier championship event than E, else 0.
    int CompareBestResult(const TQOR_CH_Rank &earlier, const TQOR_CH_Rank &later) const;

    // The number of results that count: events - not counted, 16-bit.
    uint16_t GetCountedResults() const { return uint16_t(m_eventsNumber - m_notCounted); }

    TQOR_CH_EventList &Events() { return m_events; }
    const TQOR_CH_EventList &Events() const { return m_events; }
    TQOR_CH_RankList &Standings() { return m_standings; }
    const TQOR_CH_RankList &Standings() const { return m_standings; }

    uint16_t GetYear() const { return m_year; }
    void SetYear(uint16_t year) { m_year = year; }
    // The number of championship events (rounds) of the series.
    uint16_t GetEventsNumber() const { return m_eventsNumber; }
    void SetEventsNumber(uint16_t count) { m_eventsNumber = count; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    bool GetLoaded() const { return m_loaded; }
    bool GetRecalculate() const { return m_recalculate; }
    void SetRecalculate(bool recalculate) { m_recalculate = recalculate; }
    // The number of worst results struck.
    uint16_t GetNotCounted() const { return m_notCounted; }
    void SetNotCounted(uint16_t count) { m_notCounted = count; }
    const QString &GetDescription() const { return m_description; }
    void SetDescription(const QString &text) { m_description = text; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    // The tie rule for equal points (see the head of the file).
    uint16_t GetCalculationMode() const { return m_calculationMode; }
    void SetCalculationMode(uint16_t mode) { m_calculationMode = mode; }
    bool GetEqualRankings() const { return m_equalRankings; }
    void SetEqualRankings(bool equal) { m_equalRankings = equal; }
    uint8_t GetLevel() const { return m_level; }
    void SetLevel(uint8_t level) { m_level = level; }
    bool GetLicRequired() const { return m_licRequired; }
    void SetLicRequired(bool required) { m_licRequired = required; }
    // To be published on the maker's online result service.
    bool GetUpload() const { return m_upload; }
    void SetUpload(bool upload) { m_upload = upload; }
    // To be recalculated by TQOR_ChampionshipList::RecalculateMarked.
    bool GetMarked() const { return m_marked; }
    void SetMarked(bool marked) { m_marked = marked; }

private:
    class TRestorePoint;
    // A driver's net points in the counted and processed events, in event
    // order, with the index of each event in the event list.
    struct TNetPoints {
        TWordList values;
        QList<int> eventIndices;
        // The values, largest first.
        TWordList best;
    };
    TNetPoints NetPointsOf(const TQOR_CH_Rank &standing) const;
    int CompareLists(const TNetPoints &earlier, const TNetPoints &later, bool countedFirst, bool sorted) const;
    static int CompareBest(const TNetPoints &earlier, const TNetPoints &later);
    // Loads events and standings; on failure frees what this load added.
    void LoadLists();
    void RecalculateStandings();
    void RankLoadedStandings();
    // Runs the write in one transaction; on failure the championship in
    // memory is put back as it was and the error passed on.
    template <class Write>
    void WriteAtOnce(Write write);

    uint16_t m_year{};
    uint16_t m_eventsNumber{};
    QString m_name;
    bool m_loaded = false;
    bool m_recalculate{};
    uint16_t m_notCounted{};
    QString m_description;
    uint32_t m_sectionId{};
    uint16_t m_calculationMode{};
    bool m_equalRankings{};
    uint8_t m_level{};
    bool m_licRequired{};
    bool m_upload{};
    bool m_marked = false;
    // The standings refer to results of the events: declared last, they are
    // destroyed first.
    TQOR_CH_EventList m_events;
    TQOR_CH_RankList m_standings;
};

// All championships, sorted by name with letter case ignored; owns them.
class TQOR_ChampionshipList : public TBaseListOf<TQOR_Championship> {
public:
    using TBaseListOf::TBaseListOf;

    // By name, letter case ignored; a name that begins another comes first;
    // equal names keep their order.
    void Sort() override;

    // Appends every stored championship, bare (without events and
    // standings), then sorts.
    void Load();

    // The first championship of the section and year, or none.
    TQOR_Championship *FindBySectionYear(uint32_t sectionKey, uint16_t year) const;
    // The first loaded championship event with the key, championship by
    // championship in list order; none for key 0 or when none has it.
    TQOR_CH_Event *FindChampionshipEvent(uint32_t championshipEventKey) const;
    // The first championship with exactly the same name, year and section.
    TQOR_Championship *FindSame(const TQOR_Championship &championship) const;
    // Recalculates every marked championship, in list order, and unmarks it.
    void RecalculateMarked();
};
