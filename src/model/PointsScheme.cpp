/*
 * Stores points schemes together with their rank items in two tables and answers look-ups on the
 * loaded items. A scheme owns its item list, and each item row points back to the scheme's key
 * through points_id. Saving runs through one shared routine that writes the scheme first and the
 * items second inside a transaction, with a snapshot to restore the in-memory keys on failure.
 * Loading the list fetches the items of each scheme before the scheme is added, then sorts by
 * name.
 */
#include "model/PointsScheme.h"

#include "common/Routines.h"

#include <algorithm>
#include <vector>

// ---- TQOR_PointItem ---------------------------------------------------------------

TQOR_PointItem::TQOR_PointItem(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_PointItem::Columns()
{
    using namespace ColumnMap;
    using I = TQOR_PointItem;
    static const TColumnMap map(QStringLiteral("points"), {
        Column("points_id", &I::m_pointsId),
        Column("p_rank", &I::m_rank),
        Column("p_points", &I::m_points),
    }, {}, TRowRules{.resolveByForeignKey = false});
    return map;
}

namespace {
const TRegisterEntity<TQOR_PointItem> pointItemRegistration;
const TRegisterEntity<TQOR_P_Scheme> pointsSchemeRegistration;
} // namespace

bool TQOR_PointItem::Update()
{
    // Key 0 marks an item without a row. Insert gives the new key, so a result of 0 is reported as
    // false.
    if (GetKey() == 0)
        return Insert() != 0;
    return UpdateRow();
}

void TQOR_PointItem::AssignFrom(const TQOR_PointItem &other)
{
    // The item's key and points_id stay untouched, so copying values from another scheme's item
    // does not move this one to that scheme.
    m_rank = other.m_rank;
    m_points = other.m_points;
}

// ---- TQOR_PointItemList -----------------------------------------------------------

void TQOR_PointItemList::LoadForScheme(uint32_t schemeKey)
{
    // The key as second sort column fixes the order of equal ranks, on which the first-match
    // look-ups by rank depend.
    LoadWhere(QStringLiteral("points_id = ?1"), {schemeKey}, QStringLiteral("p_rank ASC, key ASC"));
}

TQOR_PointItem *TQOR_PointItemList::FindSameRank(const TQOR_PointItem &item) const
{
    return FindFirst([&](const TQOR_PointItem &candidate) { return candidate.GetRank() == item.GetRank(); });
}

// ---- TQOR_P_Scheme ----------------------------------------------------------------

TQOR_P_Scheme::TQOR_P_Scheme(TNexus_ServerEngine &engine) : TQOR_Scheme(engine, Columns()), m_items(engine)
{
    Clear();
}

const TColumnMap &TQOR_P_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_P_Scheme;
    static const TColumnMap map(QStringLiteral("p_scheme"), {
        Column("pointname", &S::m_pointName),
        Column("pointdescription", &S::m_pointDescription),
    });
    return map;
}

void TQOR_P_Scheme::Reset()
{
    Clear();
    m_items.ClearAndFree();
}

// What a write of a scheme with its items gives out (keys, f_keys, the
// items' scheme key), taken back when the write fails, so that neither
// claims rows the rolled-back transaction took away.
class TQOR_P_Scheme::TWriteRollback {
public:
    explicit TWriteRollback(TQOR_P_Scheme &scheme) : scheme_(scheme)
    {
        // The snapshot holds plain pointers and list positions, so the item list must not gain,
        // lose or reorder entries until Undo has run or the write is over.
        Note(scheme);
        for (int i = 0; i < scheme.m_items.Count(); ++i) {
            Note(*scheme.m_items[i]);
            pointsIds_.push_back(scheme.m_items[i]->GetPointsId());
        }
    }
    void Undo()
    {
        for (const TSaved &saved : saved_) {
            saved.entity->SetKey(saved.key);
            saved.entity->SetForeignKey(saved.foreignKey);
        }
        for (size_t i = 0; i < pointsIds_.size(); ++i)
            scheme_.m_items[int(i)]->SetPointsId(pointsIds_[i]);
    }

private:
    struct TSaved {
        TBaseObject *entity;
        uint32_t key;
        int64_t foreignKey;
    };
    void Note(TBaseObject &entity) { saved_.push_back({&entity, entity.GetKey(), entity.GetForeignKey()}); }

    TQOR_P_Scheme &scheme_;
    std::vector<TSaved> saved_;
    std::vector<uint32_t> pointsIds_;
};

template <class WriteRow>
auto TQOR_P_Scheme::WriteWithItems(WriteRow writeRow, bool insertItems)
{
    // The scheme and its items are one write: whole or not at all.
    TSqliteTransaction transaction(GetEngine().GetDatabase());
    // Taken before writeRow, since that call may already change the scheme's own key.
    TWriteRollback rollback(*this);
    try {
        const auto result = writeRow();
        // A new scheme has its key only now: its items are stored under it.
        for (int i = 0; i < m_items.Count(); ++i) {
            // Items added to a new scheme carry points_id 0. If the scheme's row gets key 7, each
            // item is set to 7 here before it is written. With key 0 the items keep the value they
            // had.
            if (GetKey() != 0)
                m_items[i]->SetPointsId(GetKey());
            // Insert makes a new row even for an item that already has a key, whereas the item's
            // Update inserts only when its key is 0.
            if (insertItems)
                m_items[i]->Insert();
            else
                m_items[i]->Update();
        }
        // The commit is inside the try block, so a commit that throws also restores the keys.
        transaction.Commit();
        return result;
    } catch (...) {
        rollback.Undo();
        throw;
    }
}

uint32_t TQOR_P_Scheme::Insert()
{
    return WriteWithItems([this] { return InsertRow(); }, true);
}

bool TQOR_P_Scheme::Update()
{
    // The result is that of the scheme's row alone. The items are written and committed even when
    // it is false.
    return WriteWithItems([this] { return UpdateRow(); }, false);
}

void TQOR_P_Scheme::LoadItems()
{
    // LoadForScheme appends, so without this a second load would double the items. Pointers to the
    // earlier items become invalid.
    m_items.ClearAndFree();
    m_items.LoadForScheme(GetKey());
}

void TQOR_P_Scheme::AssignFrom(const TQOR_P_Scheme &other)
{
    AssignColumnsFrom(other);
}

TQOR_PointItem &TQOR_P_Scheme::AddItem(int32_t rank, uint32_t points)
{
    auto item = std::make_unique<TQOR_PointItem>(GetEngine());
    item->SetPointsId(GetKey());
    item->SetRank(rank);
    item->SetPoints(points);
    // The reference is taken before the move empties the pointer. It stays usable as long as the
    // list keeps the item.
    TQOR_PointItem &added = *item;
    m_items.Add(std::move(item));
    return added;
}

uint32_t TQOR_P_Scheme::GetPointsForRank(int32_t rank) const
{
    for (int i = 0; i < m_items.Count(); ++i) {
        if (m_items[i]->GetRank() == rank)
            return m_items[i]->GetPoints();
    }
    // A caller cannot tell a missing rank from an item that is worth 0 points.
    return 0;
}

uint8_t TQOR_P_Scheme::GetOrder() const
{
    if (m_items.IsEmpty())
        return 3;
    // Only the two ends in list order count: 10, 8, 6 gives 0 because 6 is below 10, while 1, 5, 3
    // gives 1. A single item also gives 1.
    return m_items[m_items.Count() - 1]->GetPoints() >= m_items[0]->GetPoints() ? 1 : 0;
}

uint32_t TQOR_P_Scheme::GetMaxPoints() const
{
    uint32_t most = 0;
    for (int i = 0; i < m_items.Count(); ++i)
        most = std::max(most, m_items[i]->GetPoints());
    return most;
}

bool TQOR_P_Scheme::MatchesFilter(const QString &text) const
{
    if (text.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(text);
    return UpperCaseUnicode(m_pointName).contains(wanted) || UpperCaseUnicode(m_pointDescription).contains(wanted);
}

QString TQOR_P_Scheme::AuditText(TRowOperation operation) const
{
    // Both values go into one arg call, so a scheme name that itself contains "%2" is not replaced
    // by the key.
    return AuditLine(operation,
                     QStringLiteral("Point Scheme \"%1\" [Key: %2]").arg(m_pointName, QString::number(GetKey())));
}

// ---- TQOR_P_SchemeList ------------------------------------------------------------

void TQOR_P_SchemeList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_P_Scheme &scheme) { return scheme.GetPointName(); });
}

void TQOR_P_SchemeList::Load()
{
    ForEachLoaded<TQOR_P_Scheme>(GetEngine(), {}, {}, {}, [this](std::unique_ptr<TQOR_P_Scheme> scheme) {
        scheme->LoadItems();
        Add(std::move(scheme));
    });
    Sort();
}

TQOR_P_Scheme *TQOR_P_SchemeList::FindByName(const TQOR_P_Scheme &scheme) const
{
    // This comparison respects letter case, unlike Sort and MatchesFilter.
    return FindFirst([&](const TQOR_P_Scheme &item) { return item.GetPointName() == scheme.GetPointName(); });
}

QString TQOR_P_SchemeList::GetNameByKey(uint32_t key) const
{
    const TQOR_P_Scheme *scheme = FindByKey(key);
    return scheme ? scheme->GetPointName() : QString();
}
