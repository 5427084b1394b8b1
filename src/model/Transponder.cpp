/*
 * Loads, changes and searches a three-level tree in which sets hold series and series hold
 * transponders. Loading runs from the top down: every object fetches its children by its own key
 * before it moves into its parent's list, and the list is sorted once its rows are in. Children
 * also store their parents' keys, which are written when they are attached, so a parent needs its
 * key by then. Deletion works on database rows inside a transaction first and frees the objects
 * only after the commit. Searches walk the loaded lists and return the first hit in list order.
 */
#include "model/Transponder.h"

#include "common/Placeholders.h"
#include "common/Routines.h"
#include "database/SqliteDb.h"

// ---- TQOR_Transponder ---------------------------------------------------------------

const TColumnMap &TQOR_Transponder::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_Transponder;
    static const TColumnMap map(QStringLiteral("transponder"), {
        Column("set_id", &T::m_setId),
        Column("serie_id", &T::m_serieId),
        Column("tx_nr", &T::m_txNr),
        Column("tx_number", &T::m_txNumber),
        Column("car_number", &T::m_carNumber),
    });
    return map;
}

void TQOR_Transponder::MergeFrom(const TQOR_Transponder &imported)
{
    // sync_key is not among the columns listed in Columns(), so Copy alone would not carry it
    // over.
    SetSyncKey(imported.GetSyncKey());
    Columns().Copy(*this, imported);
}
void TQOR_TransponderList::Sort()
{
    // The strict comparison is true only when the later element has the smaller position, so equal
    // ones are not exchanged. Positions 3, 1, 1 become 1, 1, 3 with the two ones in their former
    // order.
    SortBy([](const TQOR_Transponder &later, const TQOR_Transponder &earlier) {
        return later.GetTxNr() < earlier.GetTxNr();
    });
}

void TQOR_TransponderList::LoadBySerie(uint32_t serieKey)
{
    // Key 0 means no filter, so a series that has no key yet would read the transponders of all
    // series.
    if (serieKey != 0)
        LoadWhere(QStringLiteral("\"serie_id\" = ?1"), {serieKey});
    else
        LoadWhere();
    Sort();
}


TQOR_Transponder *TQOR_TransponderList::FindSame(const TQOR_Transponder &transponder) const
{
    // Code and car number are left out of the comparison: a transponder whose code was changed
    // still counts as the same one while it keeps its place in the series.
    return FindFirst([&](const TQOR_Transponder &candidate) {
        return candidate.GetSetId() == transponder.GetSetId() && candidate.GetSerieId() == transponder.GetSerieId()
               && candidate.GetTxNr() == transponder.GetTxNr();
    });
}

// ---- TQOR_TransponderSerie --------------------------------------------------------------

const TColumnMap &TQOR_TransponderSerie::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_TransponderSerie;
    static const TColumnMap map(QStringLiteral("transponder_serie"), {
        Column("set_id", &S::m_setId),
        Column("name", &S::m_name),
    });
    return map;
}

int TQOR_TransponderSerie::AddTransponder(std::unique_ptr<TQOR_Transponder> transponder)
{
    if (!transponder)
        return -1;
    // The keys are copied at this moment and must be set before the move, which leaves the pointer
    // empty. A series whose key is still 0 hands on serie_id 0.
    transponder->SetSetId(m_setId);
    transponder->SetSerieId(GetKey());
    return m_transponders.Add(std::move(transponder));
}

bool TQOR_TransponderSerie::ContainsNumber(const QString &code) const
{
    return m_transponders.FindFirst([&](const TQOR_Transponder &t) { return t.GetTxNumber() == code; });
}

void TQOR_TransponderSerie::MergeFrom(const TQOR_TransponderSerie &imported)
{
    // Unlike the merge of a transponder, this leaves the parent key alone: set_id stays that of
    // the stored series, and the transponders are not merged either.
    SetSyncKey(imported.GetSyncKey());
    m_name = imported.m_name;
}
void TQOR_TransponderSerieList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_TransponderSerie &serie) { return serie.GetName(); });
}

void TQOR_TransponderSerieList::LoadBySet(uint32_t setKey)
{
    // The transponders have to be loaded first, because the series pointer is empty once it has
    // moved into the list.
    const auto load = [this](std::unique_ptr<TQOR_TransponderSerie> serie) {
        serie->LoadTransponders();
        Add(std::move(serie));
    };
    if (setKey != 0)
        ForEachLoaded<TQOR_TransponderSerie>(GetEngine(), QStringLiteral("\"set_id\" = ?1"), {setKey}, {}, load);
    else
        ForEachLoaded<TQOR_TransponderSerie>(GetEngine(), {}, {}, {}, load);
    Sort();
}


TQOR_TransponderSerie *TQOR_TransponderSerieList::FindByName(const TQOR_TransponderSerie &serie) const
{
    // Neither trims nor folds case, unlike the sort order and SerieNamed: "Club" and "Club " are
    // two different names here.
    return FindFirst([&](const TQOR_TransponderSerie &s) { return s.GetName() == serie.GetName(); });
}

// ---- TQOR_TransponderSet ---------------------------------------------------------------

const TColumnMap &TQOR_TransponderSet::Columns()
{
    using namespace ColumnMap;
    static const TColumnMap map(QStringLiteral("transponder_set"), {
        Column("setname", &TQOR_TransponderSet::m_setName),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Transponder> transponderRegistration;
const TRegisterEntity<TQOR_TransponderSerie> serieRegistration;
const TRegisterEntity<TQOR_TransponderSet> setRegistration;
} // namespace

void TQOR_TransponderSet::Reload()
{
    m_series.ClearAndFree();
    LoadSeries();
    if (GetKey() == 0)
        ResolveKeyByForeignKey();
    // The row is read into a separate object so that a missing row leaves the fields of this set
    // as they are.
    TQOR_TransponderSet stored(GetEngine());
    if (stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {GetKey()})) {
        SetSyncKey(stored.GetSyncKey());
        m_setName = stored.m_setName;
        SetLocked(stored.GetLocked());
    }
}

int TQOR_TransponderSet::AttachSerie(std::unique_ptr<TQOR_TransponderSerie> serie)
{
    if (!serie)
        return -1;
    serie->SetSetId(GetKey());
    return m_series.Add(std::move(serie));
}

int TQOR_TransponderSet::AddSerie(std::unique_ptr<TQOR_TransponderSerie> serie, const QString &namePattern)
{
    if (!serie)
        return -1;
    // The number is taken before the series joins the list: with two series present the new one
    // gets 3. It follows the count, not the numbers in existing names.
    serie->SetName(FillPlaceholders(namePattern, {m_series.Count() + 1}));
    return AttachSerie(std::move(serie));
}

void TQOR_TransponderSet::DeleteSerieRows(TQOR_TransponderSerie &serie)
{
    // Removes rows only; the objects stay in memory for the caller to free. It opens no
    // transaction of its own, so callers must hold one to keep the transponder rows and the series
    // row together.
    for (int i = 0; i < serie.GetTransponderCount(); ++i)
        serie.GetTransponder(i)->Delete();
    serie.Delete();
}

void TQOR_TransponderSet::DeleteSerie(TQOR_TransponderSerie *serie)
{
    // A null pointer and a series that is not in this set both end in -1, and nothing is deleted.
    const int index = serie ? m_series.IndexOf(serie) : -1;
    if (index < 0)
        return;
    TSqliteTransaction transaction(GetEngine().GetDatabase());
    DeleteSerieRows(*serie);
    transaction.Commit();
    // Comes after the commit so that an exception during the deletion leaves the series in the
    // list. The caller's pointer is dangling from here on.
    m_series.DeleteAt(index);
}

void TQOR_TransponderSet::DeleteAllSeries()
{
    TSqliteTransaction transaction(GetEngine().GetDatabase());
    // The loop removes no list entries, so the indexes stay valid; the list is emptied in one go
    // after the commit.
    for (int i = m_series.Count() - 1; i >= 0; --i)
        DeleteSerieRows(*m_series.Item(i));
    transaction.Commit();
    m_series.ClearAndFree();
}

TQOR_TransponderSerie *TQOR_TransponderSet::SerieNamed(const QString &name) const
{
    // Trimming applies to both sides but case still counts: " Club A" finds "Club A " and not
    // "club a".
    const QString wanted = name.trimmed();
    return m_series.FindFirst([&](const TQOR_TransponderSerie &s) { return s.GetName().trimmed() == wanted; });
}

TQOR_TransponderSerie *TQOR_TransponderSet::SerieWithSyncKey(int32_t syncKey) const
{
    // 0 is compared like any other value, so after ClearSerieSyncKeys it finds the first series of
    // the set.
    return m_series.FindFirst([&](const TQOR_TransponderSerie &s) { return s.GetSyncKey() == syncKey; });
}

uint32_t TQOR_TransponderSet::FindSerieKeyByName(const QString &name) const
{
    const TQOR_TransponderSerie *serie = SerieNamed(name);
    // 0 stands for no match as well as for a series that has no key yet; HasSerieNamed tells the
    // two apart.
    return serie ? serie->GetKey() : 0;
}

uint32_t TQOR_TransponderSet::FindSerieKeyBySyncKey(int32_t syncKey) const
{
    const TQOR_TransponderSerie *serie = SerieWithSyncKey(syncKey);
    return serie ? serie->GetKey() : 0;
}

bool TQOR_TransponderSet::ContainsTransponderNumber(const QString &code) const
{
    return m_series.FindFirst([&](const TQOR_TransponderSerie &s) { return s.ContainsNumber(code); });
}

bool TQOR_TransponderSet::MatchesFilter(const QString &filter) const
{
    return filter.isEmpty() || UpperCaseUnicode(m_setName).contains(UpperCaseUnicode(filter));
}

void TQOR_TransponderSet::MergeFrom(const TQOR_TransponderSet &imported)
{
    SetSyncKey(imported.GetSyncKey());
    m_setName = imported.m_setName;
}

uint16_t TQOR_TransponderSet::FindCarNumber(const QString &code) const
{
    for (int s = 0; s < m_series.Count(); ++s) {
        const TQOR_TransponderSerie &serie = *m_series.Item(s);
        for (int t = 0; t < serie.GetTransponderCount(); ++t) {
            const TQOR_Transponder &transponder = *serie.GetTransponder(t);
            // A car number of 0 does not end the search. If the code stands in the first series
            // with 0 and in the second with 7, the result is 7.
            if (transponder.GetTxNumber() == code && transponder.GetCarNumber() != 0)
                return transponder.GetCarNumber();
        }
    }
    return 0;
}

// ---- TQOR_TransponderSetList -----------------------------------------------------------

void TQOR_TransponderSetList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_TransponderSet &set) { return set.GetSetName(); });
}

void TQOR_TransponderSetList::LoadAll()
{
    ForEachLoaded<TQOR_TransponderSet>(GetEngine(), {}, {}, {}, [this](std::unique_ptr<TQOR_TransponderSet> set) {
        // Series and transponders are read here, while the set is still held by this pointer;
        // after the move it is empty.
        set->LoadSeries();
        Add(std::move(set));
    });
    Sort();
}

TQOR_TransponderSet *TQOR_TransponderSetList::FindByName(const TQOR_TransponderSet &set) const
{
    return FindFirst([&](const TQOR_TransponderSet &s) { return s.GetSetName() == set.GetSetName(); });
}

TQOR_TransponderSerie *TQOR_TransponderSetList::FindSerie(uint32_t key) const
{
    for (int i = 0; i < Count(); ++i) {
        const TQOR_TransponderSerieList &series = Item(i)->Series();
        if (auto *serie = series.FindByKey(key))
            return serie;
    }
    return nullptr;
}


void TQOR_TransponderSetList::ClearSerieSyncKeys()
{
    // One transaction spans all sets, so the reset reaches the database for every series together
    // or, when an exception skips the commit, is not committed.
    TSqliteTransaction transaction(GetEngine().GetDatabase());
    for (int i = 0; i < Count(); ++i)
        Item(i)->Series().ResetSyncKeys(true);
    transaction.Commit();
}
