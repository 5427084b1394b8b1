#pragma once
// The persistence pattern every database entity shares, the base of every
// entity list, and the entity of the program's message log.
//
// Writing an entity: keep the members, declare the column map once, and
// write only the behaviour and the audit texts. Clearing, insert, update,
// delete, reading a row and loading all come from the map.
//
//   // Club.h
//   class TQOR_Club : public TBaseObject {
//   public:
//       explicit TQOR_Club(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }
//       static const TColumnMap &Columns();
//       void Reset() override { Clear(); }
//       const QString &GetName() const { return m_name; }
//       void SetName(const QString &name) { m_name = name; }
//   protected:
//       QString AuditText(TRowOperation operation) const override {
//           return AuditLine(operation, QStringLiteral("Club \"%1\" [Key: %2]").arg(m_name, QString::number(GetKey())));
//       }
//   private:
//       QString m_initial;       // defaults come from the map alone
//       QString m_name;
//       bool m_zovov{};
//   };
//
//   // Club.cpp
//   const TColumnMap &TQOR_Club::Columns() {
//       using namespace ColumnMap;
//       static const TColumnMap map(QStringLiteral("clubs"), {
//           Column("clubinitial", &TQOR_Club::m_initial),
//           Column("clubname", &TQOR_Club::m_name),
//           Column("zovov", &TQOR_Club::m_zovov, true),
//       }, {QStringLiteral("clubadresse"), ...});   // the table's columns left unmapped on purpose
//       return map;
//   }
//   namespace { const TRegisterEntity<TQOR_Club> registration; }
//
//   // Use
//   TQOR_Club club(engine);                    // every column at its default
//   club.SetName(QStringLiteral("RC Nord"));
//   club.Insert();                             // new f_key, the row, "Inserted Club ..."
//   auto clubs = LoadEntities<TQOR_Club>(engine, QStringLiteral("\"zovov\" = ?1"), {true});
//
// The map's order is the stored order. Column(...) picks the storage form
// from the member's type (ColumnMap.h); ForeignKeyColumn stores a 64-bit
// number as f_key text; the default `kNow` stamps a date with the moment of
// clearing. A column the loaders must not read, or insert and update must
// not write, says so with TColumnUse. An entity with run-time state
// overrides Clear (calling the base first) for the members outside the map,
// and Reset to clear only that state. Insert, Update and Delete come from
// the base; an entity overrides them only to add behaviour, around
// InsertRow, UpdateRow and DeleteRow. Every entity is constructible from the
// engine alone and has a static Columns(); the loaders rely on both.
//
// The statements, built from the map and the columns the open table has:
//
//   insert  sync_key, f_key (a new one), the mapped columns, locked
//   update  sync_key, f_key (only with TRowRules::updateWritesForeignKey),
//           the mapped columns, locked; WHERE key = the entity's key (found
//           by f_key first when the key is 0, unless the rules say not to)
//   delete  WHERE key = the entity's key (found by f_key as for update)
//   load    key, sync_key, f_key, locked and the columns the map reads;
//           WHERE the caller's condition, with bound parameters
//
// sync_key, f_key and locked are written and read only where the table has
// them; a table without f_key gets no new f_key. Every value is bound as a
// parameter and every name quoted. Insert and update keep their prepared
// statements with the engine's table for the next row. After a row was
// inserted, updated or deleted the entity's audit line (AuditText) goes to
// table `message`; an update or delete that found no row changes nothing,
// writes no audit line and reports false.
//
// Database errors reach the caller as TSqliteError; borrowed queries are
// given back and kept statements reset in every case. Writing the audit line
// never fails the operation.
//
// Main thread only: all entities of a table share its table object.

#include "common/NameOrder.h"
#include "common/NeighbourSort.h"
#include "common/Routines.h"
#include "database/ColumnMap.h"
#include "database/ServerEngine.h"

class TCore_MainThreadPort;

#include <QChar>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Message types of the message log.
namespace EventLogType {
constexpr int kInformation = 1;
constexpr int kError = 2;
constexpr int kWarning = 3;
} // namespace EventLogType

// Message sources of the message log, as the message-log viewer names them.
namespace EventLogSource {
constexpr int kException = 1;
constexpr int kQOR = 2;
constexpr int kPublisher = 3;
constexpr int kSignal = 4;
constexpr int kBoard = 5;
constexpr int kFTP = 6;
constexpr int kError = 7;
constexpr int kEventLoader = 8;
constexpr int kDataManager = 9;
constexpr int kVoice = 10;
constexpr int kHttpManager = 11;
} // namespace EventLogSource

// Which operation an audit line is written for.
enum class TRowOperation { Insert, Update, Delete };

// The letters a to z upper-cased and ä, ö, ü replaced by Ä, Ö, Ü; every other
// character stays as it is (é stays é, ß stays ß).
QString UpperCaseUmlauts(const QString &text);

class TBaseObject {
public:
    // An entity that is never stored: Insert gives 0, Update and Delete
    // false, and loading fails.
    explicit TBaseObject(TNexus_ServerEngine &engine);
    // A stored entity: the map names its table and columns. The map must be
    // the entity class's own (or that of a base class of it); Clear checks.
    TBaseObject(TNexus_ServerEngine &engine, const TColumnMap &columns);
    virtual ~TBaseObject() = default;
    TBaseObject(const TBaseObject &) = delete;
    TBaseObject &operator=(const TBaseObject &) = delete;

    // key, sync_key and f_key 0; visible; not in use, not marked, not
    // locked; every mapped column its default; the map's table bound.
    // Entities with members outside the map call the base first, then
    // clear those.
    virtual void Clear();
    virtual void SetInUse(bool flag) { inUse_ = flag; }
    // Entities without run-time state clear themselves; entities with race
    // state clear only that state.
    virtual void Reset() = 0;
    // The update pattern: true when the stored row was found and rewritten.
    virtual bool Update();
    // The insert pattern: stores the entity as a new row and returns its key.
    virtual uint32_t Insert();
    // The delete pattern: true when the stored row was found and deleted.
    virtual bool Delete();

    uint32_t GetKey() const { return key_; }
    void SetKey(uint32_t key) { key_ = key; }
    int32_t GetSyncKey() const { return syncKey_; }
    void SetSyncKey(int32_t syncKey) { syncKey_ = syncKey; }
    int64_t GetForeignKey() const { return foreignKey_; }
    void SetForeignKey(int64_t foreignKey) { foreignKey_ = foreignKey; }
    // f_key from its stored decimal text; a text that is not a number gives 0.
    void SetForeignKeyText(const QString &text) { foreignKey_ = ForeignKeyFromText(text); }
    bool GetVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool GetInUse() const { return inUse_; }
    bool GetMark() const { return mark_; }
    void SetMark(bool mark) { mark_ = mark; }
    bool GetLocked() const { return locked_; }
    void SetLocked(bool locked) { locked_ = locked; }

    TNexusTable *GetTable() const { return table_; }
    TNexus_ServerEngine &GetEngine() const { return *engine_; }
    // The entity's column map; none for an entity that is never stored.
    const TColumnMap *GetColumnMap() const { return columns_; }
    // Takes over what a stored row of the entity holds: every column of the
    // map, and key, sync_key, f_key and locked. An editor's working copy is
    // made and handed back this way. Members outside the map stay.
    void CopyRowFrom(const TBaseObject &from);

    // Fills the entity from the current row of a query on its table: key,
    // each of sync_key, f_key and locked the result holds, and every column
    // the map reads (a result without one of them throws TSqliteError).
    // Members outside the map are left as they are.
    void ReadRow(const TNexusQuery &query);
    // Clears the entity and fills it from the first row (in key order) that
    // matches the condition (see ForEachLoaded). False, with the entity left
    // as it was, when no row matches.
    bool LoadFirst(const QString &condition, const QVariantList &parameters = {});

    // Looks the stored row up by f_key and takes its key. When the table has
    // no f_key column, f_key is 0 or no row has it, the key stays as it was.
    // Returns whether a row was found.
    bool ResolveKeyByForeignKey();

    // A new f_key: TimestampMs x 1000 + a random number 0..998. Every value
    // this process issues is new, also for calls within one millisecond and
    // when the clock steps back.
    static int64_t NewForeignKey();
    // Milliseconds since 1970-01-01 of the system clock.
    static int64_t TimestampMs();

    // Writes one row to the message log; every error is swallowed.
    void WriteEventLog(const QString &text, int messageType, int messageSource) const;

    // Runs the select of the map's table: key, the base columns the table
    // has and every column the map reads, WHERE the condition (when not
    // empty) with the parameters bound as ?1, ?2 ..., ORDER BY orderBy (key
    // when empty), at most `limit` rows when it is above 0. Calls onRow for
    // every row until it returns false. The loaders build on it.
    static void SelectRows(TNexus_ServerEngine &engine, const TColumnMap &columns, const QString &condition,
                           const QVariantList &parameters, const QString &orderBy, int limit,
                           const std::function<bool(const TNexusQuery &query)> &onRow);
    // The same select, prepared once and kept with the table
    // (TNexus_ServerEngine::KeptStatement, named by `user`), for loaders
    // that run for one key after another. Each `user` stands for one
    // condition and order, the same text at every call. While that select is
    // being read (a loader called again from within its own rows) a
    // statement of its own serves the inner call.
    static void SelectKeptRows(TNexus_ServerEngine &engine, const TColumnMap &columns, const void *user,
                               const QString &condition, const QVariantList &parameters, const QString &orderBy,
                               const std::function<bool(const TNexusQuery &query)> &onRow);
    // Runs the select of the SQL text, which names its values as parameters
    // ?1, ?2 ... (exactly as many as given, else TSqliteError), through a
    // borrowed query, and calls onRow for every row until it returns false.
    // For the loaders whose select joins other tables.
    static void SelectQuery(TNexus_ServerEngine &engine, const QString &sql, const QVariantList &parameters,
                            const std::function<bool(const TNexusQuery &query)> &onRow);
    // The number a "SELECT count(*) ..." of the SQL text gives (parameters
    // as for SelectQuery); 99999 when it gives no row.
    static uint32_t CountRows(TNexus_ServerEngine &engine, const QString &sql, const QVariantList &parameters);
    // How many rows of the table hold each value of the key column (a key
    // no row holds is absent). Database errors reach the caller.
    static QHash<uint32_t, uint32_t> CountRowsPerKey(TNexus_ServerEngine &engine, const QString &table,
                                                     const QString &keyColumn);

protected:
    // Binds the table object of that name (none for an unknown name). Clear
    // binds the map's table; entities without a map may bind one here.
    void BindTable(const QString &name);

    // The audit line for an operation that changed a row; empty for none.
    // Fill placeholders in one go (QString::arg with several arguments) so
    // that a "%" in a stored text is never read as a placeholder.
    virtual QString AuditText(TRowOperation operation) const { return {}; }
    // "Inserted ", "Updated " or "Deleted " followed by the text: the form of
    // every audit line.
    static QString AuditLine(TRowOperation operation, const QString &text);

    // The patterns themselves, for entities that override Insert, Update or
    // Delete to add to them.
    uint32_t InsertRow();
    bool UpdateRow();
    bool DeleteRow();

private:
    TNexusTable &RequireTable() const;
    const TColumnMap &RequireColumns() const;
    // Binds the values an insert or update writes, in the order of the
    // statement the same layout built.
    void BindRow(TSqliteStatement &statement, const TNexusTable &table, bool withForeignKey) const;
    void WriteAudit(TRowOperation operation) const;

    const TColumnMap *columns_ = nullptr;
    TNexusTable *table_ = nullptr;
    bool visible_ = true;
    uint32_t key_ = 0;
    int32_t syncKey_ = 0;
    int64_t foreignKey_ = 0;
    bool inUse_ = false;
    bool mark_ = false;
    bool locked_ = false;
    TNexus_ServerEngine *engine_;
};

// Reads the rows of one query into entities of one column map: the fields
// are found once, then each row fills an entity.
class TRowReader {
public:
    // The query must be open; every column the map reads must be in its
    // result (else TSqliteError).
    TRowReader(const TColumnMap &columns, const TNexusQuery &query);
    // Fills the entity from the query's current row.
    void Read(TBaseObject &entity) const;

private:
    const TColumnMap &columns_;
    const TNexusQuery &query_;
    int key_ = -1;
    int syncKey_ = -1;
    int foreignKey_ = -1;
    int locked_ = -1;
    // Field of each mapped column; -1 for the columns the map does not read.
    std::vector<int> fields_;
};

namespace BaseObjectDetail {

// The row handler of the loaders: the fields are found on the first row,
// then each row becomes a new entity handed to onEntity(entity, query).
template <class Entity, class OnEntity>
auto EntityPerRow(TNexus_ServerEngine &engine, OnEntity &onEntity)
{
    return [&engine, &onEntity, reader = std::shared_ptr<TRowReader>()](const TNexusQuery &query) mutable {
        if (!reader)
            reader = std::make_shared<TRowReader>(Entity::Columns(), query);
        auto entity = std::make_unique<Entity>(engine);
        reader->Read(*entity);
        onEntity(std::move(entity), query);
        return true;
    };
}

} // namespace BaseObjectDetail

// Every row of Entity's table that matches the condition, each as a new
// entity filled from its row and handed to onEntity as it is read. The
// condition is SQL text after WHERE that names its values as parameters ?1,
// ?2 ... (never text from the user pasted in); the parameters are bound in
// their order, and there must be as many as the condition names. An empty
// condition takes every row. Rows come in key order
// unless orderBy (SQL text after ORDER BY) says otherwise. Database errors
// reach the caller; the entities handed over before stay with it.
template <class Entity, class OnEntity>
void ForEachLoaded(TNexus_ServerEngine &engine, const QString &condition, const QVariantList &parameters,
                   const QString &orderBy, OnEntity onEntity)
{
    auto handOver = [&onEntity](std::unique_ptr<Entity> entity, const TNexusQuery &) { onEntity(std::move(entity)); };
    TBaseObject::SelectRows(engine, Entity::Columns(), condition, parameters, orderBy, 0,
                            BaseObjectDetail::EntityPerRow<Entity>(engine, handOver));
}

// The same through a select kept for reuse (TBaseObject::SelectKeptRows):
// for a loader that runs once per key, many times in a row.
template <class Entity, class OnEntity>
void ForEachLoadedKept(TNexus_ServerEngine &engine, const void *user, const QString &condition,
                       const QVariantList &parameters, const QString &orderBy, OnEntity onEntity)
{
    auto handOver = [&onEntity](std::unique_ptr<Entity> entity, const TNexusQuery &) { onEntity(std::move(entity)); };
    TBaseObject::SelectKeptRows(engine, Entity::Columns(), user, condition, parameters, orderBy,
                                BaseObjectDetail::EntityPerRow<Entity>(engine, handOver));
}

// Every row of the caller's select (SQL text with parameters ?1, ?2 ...,
// see TBaseObject::SelectQuery) as a new Entity filled from its row, handed
// to onEntity(std::unique_ptr<Entity>, const TNexusQuery &) with the query
// still on that row, so that columns of joined tables can be read too. The
// result must hold every column the entity's map reads.
template <class Entity, class OnEntity>
void ForEachQueried(TNexus_ServerEngine &engine, const QString &sql, const QVariantList &parameters,
                    OnEntity onEntity)
{
    TBaseObject::SelectQuery(engine, sql, parameters, BaseObjectDetail::EntityPerRow<Entity>(engine, onEntity));
}

// The same, collected in a vector: a list's loader in one call.
template <class Entity>
std::vector<std::unique_ptr<Entity>> LoadEntities(TNexus_ServerEngine &engine, const QString &condition = {},
                                                  const QVariantList &parameters = {},
                                                  const QString &orderBy = {})
{
    std::vector<std::unique_ptr<Entity>> entities;
    ForEachLoaded<Entity>(engine, condition, parameters, orderBy,
                          [&entities](std::unique_ptr<Entity> entity) { entities.push_back(std::move(entity)); });
    return entities;
}

// How merges of imported entities take a value: only when the import gives
// one, that is when it is not 0 (not empty for texts).
template <class T>
void TakeWhenGiven(T &mine, const T &theirs)
{
    if (theirs != T())
        mine = theirs;
}

// Registers a stored entity class with the entity registry (ColumnMap.h):
// one line in the entity's .cpp file, `const TRegisterEntity<TQOR_Club>
// registration;` in an unnamed namespace.
template <class Entity>
struct TRegisterEntity {
    TRegisterEntity()
    {
        TEntityRegistry::Add({&Entity::Columns, [](TNexus_ServerEngine &engine) -> std::unique_ptr<TBaseObject> {
                                  return std::make_unique<Entity>(engine);
                              }});
    }
};

// One row of table `message`, the program's message log.
class TEventLog : public TBaseObject {
public:
    // An empty row (source QOR, type error, now, no text).
    explicit TEventLog(TNexus_ServerEngine &engine);
    // A row stamped with the current local date and time.
    TEventLog(TNexus_ServerEngine &engine, const QString &text, int messageSource, int messageType);

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }
    bool Update() override { return false; }
    bool Delete() override { return false; }
    // Appends the row to table `message`; nothing while that table is not
    // open. Returns 0.
    uint32_t Insert() override;

    // True for an empty text, else when the upper-cased message contains the
    // upper-cased text.
    bool MatchesText(const QString &text) const;

    uint8_t GetMsgSource() const { return msgSource_; }
    void SetMsgSource(uint8_t source) { msgSource_ = source; }
    uint8_t GetMsgType() const { return msgType_; }
    void SetMsgType(uint8_t type) { msgType_ = type; }
    const QDateTime &GetDate() const { return date_; }
    void SetDate(const QDateTime &date) { date_ = date; }
    const QString &GetMsg() const { return msg_; }
    void SetMsg(const QString &msg) { msg_ = msg; }

private:
    uint8_t msgSource_ = 0;
    uint8_t msgType_ = 0;
    QDateTime date_;
    QString msg_;
};

// Routes the common routine WriteEventLog (and WriteEventLogText) into table
// `message` of this engine, rows kept until now first. With the main-thread
// port, rows written on other threads are stored on the main thread. Remove
// it with SetEventLogSink({}) before the engine is closed.
void InstallEventLogSink(TNexus_ServerEngine &engine, TCore_MainThreadPort *mainThread = nullptr);

// The base of every entity list: an ordered list of entities with the table
// of the list's entity and the field separator importers use. The base does
// not free its items; TBaseListOf owns them.
class TBaseList {
public:
    explicit TBaseList(TNexus_ServerEngine &engine);
    virtual ~TBaseList() = default;
    TBaseList(const TBaseList &) = delete;
    TBaseList &operator=(const TBaseList &) = delete;

    // The base sets the separator to ";"; entity lists bind their table.
    virtual void InitTable() { separator_ = u';'; }
    // Entity lists sort by their own key; the base keeps the order.
    virtual void Sort() {}
    // Frees every item, last to first, and empties the list.
    virtual void ClearAndFree();

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.isEmpty(); }
    TBaseObject *Get(int index) const { return items_.at(index); }
    int Add(TBaseObject *item);
    void Insert(int index, TBaseObject *item);
    int IndexOf(const TBaseObject *item) const;
    // Takes the item at the index out of the list without freeing it.
    void Remove(int index);
    // Moves the item at `from` so that it ends at index `to`.
    void Move(int from, int to);
    void Exchange(int first, int second);
    // Empties the list without freeing the items.
    void Clear() { items_.clear(); }

    void ClearMarks();
    // Sets every item's sync_key to 0; with inDatabase also the column of
    // every row of the list's table. Database errors reach the caller.
    void ResetSyncKeys(bool inDatabase);

    QChar GetSeparator() const { return separator_; }
    void SetSeparator(QChar separator) { separator_ = separator; }
    static QString UpperCaseUmlauts(const QString &text) { return ::UpperCaseUmlauts(text); }

    TNexusTable *GetTable() const { return table_; }
    TNexus_ServerEngine &GetEngine() const { return *engine_; }

protected:
    void BindTable(const QString &name);

    // Sorts so that no item is followed by one that mustPrecede(later,
    // earlier) puts before it; equal items keep their order. This is the
    // order that passes of neighbour swaps reach (swapping a pair whenever
    // mustPrecede(later, earlier), until a pass swaps nothing), reached in
    // n log n steps, so that lists of thousands of persons sort at once.
    template <class MustPrecede>
    void StableSort(MustPrecede mustPrecede)
    {
        std::stable_sort(items_.begin(), items_.end(),
                         [&](TBaseObject *first, TBaseObject *second) { return mustPrecede(first, second); });
    }

    // The order StableSort gives with mustPrecede(later, earlier) =
    // keyOf(later) < keyOf(earlier), each item's key made once rather than
    // at every comparison.
    template <class KeyOf>
    void StableSortByKey(KeyOf keyOf)
    {
        using Key = std::decay_t<decltype(keyOf(items_.front()))>;
        std::vector<std::pair<Key, TBaseObject *>> keyed;
        keyed.reserve(static_cast<size_t>(items_.size()));
        for (TBaseObject *item : std::as_const(items_))
            keyed.emplace_back(keyOf(item), item);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &first, const auto &second) { return first.first < second.first; });
        for (qsizetype i = 0; i < items_.size(); ++i)
            items_[i] = keyed[static_cast<size_t>(i)].second;
    }

    // Stable sort by the name (TBaseObject *) -> QString each item gives, in
    // the order of names people read (common/NameOrder.h).
    template <class NameOf>
    void StableSortByName(NameOf nameOf)
    {
        std::vector<std::pair<QString, TBaseObject *>> keyed;
        keyed.reserve(static_cast<size_t>(items_.size()));
        for (TBaseObject *item : std::as_const(items_))
            keyed.emplace_back(nameOf(item), item);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &first, const auto &second) {
            return NameOrder::Less(first.first, second.first);
        });
        for (qsizetype i = 0; i < items_.size(); ++i)
            items_[i] = keyed[static_cast<size_t>(i)].second;
    }

    // Sorts by passes of neighbour swaps (common/NeighbourSort.h):
    // mustSwap(earlier, later) is true when the later item must stand first.
    // The order rankings that are no strict weak order need; false when the
    // pass cap ended the sort.
    template <class MustSwap>
    bool NeighbourSort(MustSwap mustSwap, int passCap = kNeighbourSortPassCap)
    {
        return NeighbourSwapSort(items_, mustSwap, passCap);
    }

private:
    QChar separator_ = u';';
    TNexusTable *table_ = nullptr;
    TNexus_ServerEngine *engine_;
    QList<TBaseObject *> items_;
};

// A list that owns entities of one class: typed access, frees its items when
// destroyed, and sorts with a comparison of the entity class. When the class
// has a column map, the list is bound to the map's table from the start and
// again by InitTable. The operations every entity list shares live here:
// access that answers none past the end, look-up by key or by a condition,
// adding with an optional re-sort, freeing by index, item or key (the stored
// rows stay), and the stable sort by a text with letter case ignored.
template <class T>
class TBaseListOf : public TBaseList {
public:
    explicit TBaseListOf(TNexus_ServerEngine &engine) : TBaseList(engine) { BindEntityTable(); }
    ~TBaseListOf() override { ClearAndFree(); }

    // The base's separator and, for an entity with a column map, its table.
    void InitTable() override
    {
        TBaseList::InitTable();
        BindEntityTable();
    }

    T *operator[](int index) const { return Item(index); }
    // The item at the index, which must be in the list.
    T *Item(int index) const { return static_cast<T *>(TBaseList::Get(index)); }
    // The item at the index; none past either end.
    T *Get(int index) const { return index >= 0 && index < Count() ? Item(index) : nullptr; }

    // The first item for which the predicate (const T &) holds, or none.
    template <class Predicate>
    T *FindFirst(Predicate predicate) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (predicate(*Item(i)))
                return Item(i);
        }
        return nullptr;
    }
    // The first item with the key; none for key 0 (an entity never stored
    // has key 0 and is never what a key refers to) or a key no item has.
    T *FindByKey(uint32_t key) const
    {
        if (key == 0)
            return nullptr;
        return FindFirst([key](const T &item) { return item.GetKey() == key; });
    }

    // Appends the item, which the list owns from now on.
    int Add(std::unique_ptr<T> item) { return TBaseList::Add(item.release()); }
    // The same, then sorts when asked; gives the item.
    T *Add(std::unique_ptr<T> item, bool resort)
    {
        T *added = item.get();
        Add(std::move(item));
        if (resort)
            Sort();
        return added;
    }
    using TBaseList::Add;

    // Frees and removes the item at the index (nothing past either end), the
    // item itself (nothing for one not listed), the first item with the key
    // (false when none has it). The stored rows stay.
    void DeleteAt(int index)
    {
        if (T *item = Get(index)) {
            Remove(index);
            delete item;
        }
    }
    void DeleteItem(T *item) { DeleteAt(IndexOf(item)); }
    bool DeleteByKey(uint32_t key)
    {
        T *item = FindByKey(key);
        if (!item)
            return false;
        DeleteItem(item);
        return true;
    }
    // The name the merges use for DeleteByKey.
    bool RemoveByKey(uint32_t key) { return DeleteByKey(key); }

    // Appends every row that matches the condition as a new item, as it is
    // read (see ForEachLoaded), and returns how many it appended.
    int LoadWhere(const QString &condition = {}, const QVariantList &parameters = {},
                  const QString &orderBy = {})
    {
        int appended = 0;
        ForEachLoaded<T>(GetEngine(), condition, parameters, orderBy, [&](std::unique_ptr<T> entity) {
            Add(std::move(entity));
            ++appended;
        });
        return appended;
    }
    // The same through a select kept for reuse (see ForEachLoadedKept).
    int LoadWhereKept(const void *user, const QString &condition, const QVariantList &parameters,
                      const QString &orderBy = {})
    {
        int appended = 0;
        ForEachLoadedKept<T>(GetEngine(), user, condition, parameters, orderBy, [&](std::unique_ptr<T> entity) {
            Add(std::move(entity));
            ++appended;
        });
        return appended;
    }

protected:
    // mustPrecede(const T &later, const T &earlier).
    template <class MustPrecede>
    void SortBy(MustPrecede mustPrecede)
    {
        StableSort([&](TBaseObject *later, TBaseObject *earlier) {
            return mustPrecede(*static_cast<const T *>(later), *static_cast<const T *>(earlier));
        });
    }
    // Passes of neighbour swaps: mustSwap(const T &earlier, const T &later).
    template <class MustSwap>
    bool NeighbourSortBy(MustSwap mustSwap, int passCap = kNeighbourSortPassCap)
    {
        return NeighbourSort(
            [&](TBaseObject *earlier, TBaseObject *later) {
                return mustSwap(*static_cast<const T *>(earlier), *static_cast<const T *>(later));
            },
            passCap);
    }
    // Sorts by the text (const T &) -> QString each item gives, in the order
    // of names that people read (common/NameOrder.h: the locale's
    // collation, letter case aside); equal texts keep their order. Every
    // name sort of the entity lists compares this way; the look-ups by name
    // compare upper-cased texts (UpperCaseUnicode, UpperCaseUmlauts).
    template <class Text>
    void SortByTextIgnoringCase(Text text)
    {
        StableSortByName([&text](TBaseObject *item) { return text(*static_cast<const T *>(item)); });
    }

private:
    void BindEntityTable()
    {
        if constexpr (requires { T::Columns(); })
            BindTable(T::Columns().GetTable());
    }
};
