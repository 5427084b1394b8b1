#pragma once
// What every scheme shares: the scheme base, the base of the schemes that
// belong to a rule (one row per rule, tied by `rules_id`), the list shape of
// the scheme kinds, and the conversions of durations and stored codes.
//
// Schemes write no audit line (points schemes excepted). Durations (race
// time, after-time, delays) are date-time values holding a time of day,
// stored as REAL day numbers like every date; DurationFromSeconds and
// DurationSeconds convert.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QDateTime>

#include <cstdint>
#include <memory>
#include <vector>

// The duration of that many seconds as a date-time value (a time of day on
// day 0, 30 December 1899).
QDateTime DurationFromSeconds(int seconds);
// The whole seconds of a duration; only its time of day counts, an invalid
// value gives 0.
int DurationSeconds(const QDateTime &duration);

// The columns of head, then those of middle, then those of tail: a map
// built around a run of columns that several maps share.
std::vector<TColumn> JoinColumns(std::vector<TColumn> head, std::vector<TColumn> middle, std::vector<TColumn> tail);

// Stored phase codes as the race engine's enumerations: start modes 1, 2, 3
// as stored and any other value single start; ratings 1, 2 as stored and any
// other value laps and time; end modes 1 (laps), 2 (time or laps) as stored
// and any other value 0 (time).
TRaceStart StartModeFromCode(uint8_t code);
TRatingScheme RatingFromCode(uint8_t code);
uint8_t EndModeFromCode(uint8_t code);

// The base of every scheme class; it adds no stored field. A scheme has no
// run-time state: Reset clears it.
class TQOR_Scheme : public TBaseObject {
public:
    using TBaseObject::TBaseObject;
    void Reset() override { Clear(); }

protected:
    // sync_key and every mapped column of the other scheme, which must be of
    // this scheme's class (the typed AssignFrom of each class ensures it);
    // key, f_key and the flags stay.
    void AssignColumnsFrom(const TQOR_Scheme &other);
};

// A scheme that belongs to a rule through `rules_id`.
class TQOR_RuleScheme : public TQOR_Scheme {
public:
    using TQOR_Scheme::TQOR_Scheme;

    uint32_t GetRuleId() const { return m_ruleId; }
    void SetRuleId(uint32_t ruleKey) { m_ruleId = ruleKey; }
    // The key the scheme lists find it by.
    uint32_t OwnerKey() const { return m_ruleId; }

protected:
    // The `rules_id` column, first column of every rule scheme's map.
    static TColumn RuleColumn();

private:
    uint32_t m_ruleId{};
};

// A rule scheme that computes points for its ranking: the order of the
// points, the tie rule, how rank 1's points are found, the points scheme,
// rank 1's points with their offset and the gaps between ranks. The columns
// share their names but for the scheme's prefix (t_, h_, f_) and the tie
// rule's column.
class TQOR_PointsRuleScheme : public TQOR_RuleScheme {
public:
    using TQOR_RuleScheme::TQOR_RuleScheme;

    // 0 ascending, 1 descending, 2 from the points scheme.
    uint8_t GetPointsOrder() const { return m_pointsOrder; }
    void SetPointsOrder(uint8_t value) { m_pointsOrder = value; }
    uint8_t GetTieRule() const { return m_tieRule; }
    void SetTieRule(uint8_t value) { m_tieRule = value; }
    // Points of rank 1: 0 computed, 1 set by hand, 2 the number of
    // participants; each plus the offset.
    uint8_t GetRank1PointsMode() const { return m_rank1PointsMode; }
    void SetRank1PointsMode(uint8_t value) { m_rank1PointsMode = value; }
    uint32_t GetPointsSchemeId() const { return m_pointsSchemeId; }
    void SetPointsSchemeId(uint32_t value) { m_pointsSchemeId = value; }
    uint32_t GetPointsForRank1() const { return m_pointsForRank1; }
    void SetPointsForRank1(uint32_t value) { m_pointsForRank1 = value; }
    uint32_t GetPointsOffset() const { return m_pointsOffset; }
    void SetPointsOffset(uint32_t value) { m_pointsOffset = value; }
    // Point differences between ranks 1-2, 2-3, 3-4, 4-5 and each further pair.
    uint32_t GetGap12() const { return m_gap12; }
    uint32_t GetGap23() const { return m_gap23; }
    uint32_t GetGap34() const { return m_gap34; }
    uint32_t GetGap45() const { return m_gap45; }
    uint32_t GetGap5f() const { return m_gap5f; }
    void SetGaps(uint32_t gap12, uint32_t gap23, uint32_t gap34, uint32_t gap45, uint32_t gap5f);

protected:
    // The columns from `<prefix>p_incr` to `<prefix>pdelta5f`, in their
    // stored order, with the tie rule's own column name.
    static std::vector<TColumn> PointsColumns(const char *prefix, const char *tieRuleColumn);

private:
    uint8_t m_pointsOrder{};
    uint8_t m_tieRule{};
    uint8_t m_rank1PointsMode{};
    uint32_t m_pointsSchemeId{};
    uint32_t m_pointsForRank1{};
    uint32_t m_pointsOffset{};
    uint32_t m_gap12{};
    uint32_t m_gap23{};
    uint32_t m_gap34{};
    uint32_t m_gap45{};
    uint32_t m_gap5f{};
};

// The list shape every scheme kind shares: it owns its schemes, loads the
// whole table in key order, does not sort, and finds a scheme by the key of
// its owner (the rule, or the track of a track scheme; T::OwnerKey()).
template <class T>
class TSchemeListOf : public TBaseListOf<T> {
public:
    using TBaseListOf<T>::TBaseListOf;

    // Appends every row of the table, in key order.
    void Load() { this->LoadWhere(); }

protected:
    // The first scheme of the owner, or none.
    T *FindByOwner(uint32_t ownerKey) const
    {
        return this->FindFirst([ownerKey](const T &scheme) { return scheme.OwnerKey() == ownerKey; });
    }
    // The first scheme of the owner: its row deleted, then freed and
    // removed. False when the owner has none. Database errors reach the
    // caller with the scheme still listed.
    bool DeleteByOwner(uint32_t ownerKey)
    {
        T *scheme = FindByOwner(ownerKey);
        if (!scheme)
            return false;
        scheme->Delete();
        this->DeleteItem(scheme);
        return true;
    }
};

// The list of one kind of rule scheme (practice, training, qualifying, final,
// championship).
template <class T>
class TRuleSchemeListOf : public TSchemeListOf<T> {
public:
    using TSchemeListOf<T>::TSchemeListOf;

    // The first scheme of the rule, or none.
    T *FindByRule(uint32_t ruleKey) const { return this->FindByOwner(ruleKey); }
    // The first scheme of the same rule as the given one, or none.
    T *FindSameRule(const T &scheme) const { return this->FindByOwner(scheme.GetRuleId()); }
    // Deletes the rule's first scheme from the table and the list; false
    // when the rule has none.
    bool DeleteByRule(uint32_t ruleKey) { return this->DeleteByOwner(ruleKey); }

    // The first scheme of the rule. When the rule has none, a scheme with its
    // defaults and this rule is inserted into the table and appended: every
    // rule that loads gets exactly one scheme of the kind, and loading again
    // adds none. Database errors reach the caller; nothing is appended then.
    T &GetOrCreateForRule(uint32_t ruleKey)
    {
        if (T *scheme = FindByRule(ruleKey))
            return *scheme;
        auto scheme = std::make_unique<T>(this->GetEngine());
        scheme->SetRuleId(ruleKey);
        scheme->Insert();
        T &created = *scheme;
        this->Add(std::move(scheme));
        return created;
    }
};
