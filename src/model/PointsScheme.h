#pragma once
// Points schemes: a named table of points per rank (`p_scheme`), whose rows
// are the point items (`points`, tied by `points_id`). Phase, final and
// championship schemes name the points scheme they take their points from;
// the race engine looks the points of a rank up here.

#include "model/Scheme.h"

#include <QString>

#include <cstdint>
#include <memory>

// The points for one rank of a points scheme. Writes no audit line; update
// and delete go by the key alone.
class TQOR_PointItem : public TBaseObject {
public:
    explicit TQOR_PointItem(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();

    void Reset() override { Clear(); }
    // An item that has no key yet is inserted instead.
    bool Update() override;

    // Rank and points, not the scheme.
    void AssignFrom(const TQOR_PointItem &other);

    uint32_t GetPointsId() const { return m_pointsId; }
    void SetPointsId(uint32_t schemeKey) { m_pointsId = schemeKey; }
    int32_t GetRank() const { return m_rank; }
    void SetRank(int32_t rank) { m_rank = rank; }
    uint32_t GetPoints() const { return m_points; }
    void SetPoints(uint32_t points) { m_points = points; }

private:
    uint32_t m_pointsId{};
    int32_t m_rank{};
    uint32_t m_points{};
};

// The items of one scheme, in ascending rank as loaded; owns them.
class TQOR_PointItemList : public TBaseListOf<TQOR_PointItem> {
public:
    using TBaseListOf::TBaseListOf;

    // Appends the items of the scheme, in ascending rank (equal ranks in the
    // order they were stored).
    void LoadForScheme(uint32_t schemeKey);

    // The first item with the same rank as the given one, or none.
    TQOR_PointItem *FindSameRank(const TQOR_PointItem &item) const;
};

class TQOR_P_Scheme : public TQOR_Scheme {
public:
    explicit TQOR_P_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();

    // The base's Clear; the items stay (Reset also frees them).
    void Reset() override;

    // The scheme's row, then every item in list order under the scheme's new
    // key: a new scheme's items are stored with the key it just got.
    uint32_t Insert() override;
    // The scheme's row, then every item in list order (items without a key are
    // inserted), each under the scheme's key. True when the scheme's row was
    // found.
    bool Update() override;
    // Deletes the scheme's row; its items' rows stay.

    // Replaces the items by those stored for the scheme's key.
    void LoadItems();

    // sync_key, name and description; not the items.
    void AssignFrom(const TQOR_P_Scheme &other);

    const QString &GetPointName() const { return m_pointName; }
    void SetPointName(const QString &name) { m_pointName = name; }
    const QString &GetPointDescription() const { return m_pointDescription; }
    void SetPointDescription(const QString &text) { m_pointDescription = text; }

    TQOR_PointItemList &Items() { return m_items; }
    const TQOR_PointItemList &Items() const { return m_items; }
    int GetItemCount() const { return m_items.Count(); }
    TQOR_PointItem *GetItem(int index) const { return m_items.Get(index); }
    // Appends an item with that rank and points (owned by the scheme).
    TQOR_PointItem &AddItem(int32_t rank, uint32_t points);

    // The points of the first item of that rank; 0 when none has it.
    uint32_t GetPointsForRank(int32_t rank) const;
    // 3 without items; 1 when the last item's points are at least the first
    // one's (the points count up with the rank), else 0.
    uint8_t GetOrder() const;
    // The most points of any item; 0 without items.
    uint32_t GetMaxPoints() const;
    // True for an empty text, else when the text occurs in the name or the
    // description, letter case ignored.
    bool MatchesFilter(const QString &text) const;

protected:
    // "Inserted Point Scheme \"<name>\" [Key: <key>]", likewise Updated and
    // Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    class TWriteRollback;
    // The scheme's row by writeRow, then every item under the scheme's key
    // (inserted as new rows, or updated), in one transaction.
    template <class WriteRow>
    auto WriteWithItems(WriteRow writeRow, bool insertItems);

    QString m_pointName;
    QString m_pointDescription;
    TQOR_PointItemList m_items;
};

// All points schemes with their items, sorted by name; owns them.
class TQOR_P_SchemeList : public TBaseListOf<TQOR_P_Scheme> {
public:
    using TBaseListOf::TBaseListOf;
    // By name, letter case ignored; a name that begins another comes first;
    // equal names keep their order.
    void Sort() override;

    // Appends every scheme with its items, then sorts.
    void Load();

    bool Contains(uint32_t key) const { return FindByKey(key) != nullptr; }
    // The first scheme whose name is exactly the given scheme's name.
    TQOR_P_Scheme *FindByName(const TQOR_P_Scheme &scheme) const;
    // The name of the scheme with that key; empty when none has it.
    QString GetNameByKey(uint32_t key) const;
};

// One driver's points of one phase: attendance points, the points taken from
// a points scheme and the rank they were taken for, and a fourth value that
// the championship rankings sum. All 16-bit, wrapping around.
class TQOR_Points {
public:
    void Reset() { *this = TQOR_Points(); }
    void AddPoints(int16_t amount) { m_attendance = uint16_t(m_attendance + amount); }
    uint16_t GetSum() const { return uint16_t(m_attendance + m_listPoints); }

    uint16_t GetAttendance() const { return m_attendance; }
    void SetAttendance(uint16_t points) { m_attendance = points; }
    uint16_t GetListPoints() const { return m_listPoints; }
    uint16_t GetListRank() const { return m_listRank; }
    void SetListPoints(uint16_t points, uint16_t rank)
    {
        m_listPoints = points;
        m_listRank = rank;
    }
    uint16_t GetFourth() const { return m_fourth; }
    void SetFourth(uint16_t value) { m_fourth = value; }

private:
    uint16_t m_attendance{};
    uint16_t m_listPoints{};
    uint16_t m_listRank{};
    uint16_t m_fourth{};
};
