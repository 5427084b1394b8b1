#pragma once
// The persistence pattern every database entity shares, the base of every
// entity list, and the entity of the program's message log.
//
// An entity derives from TBaseObject, binds its table in Clear (BindTable) and
// lists its own columns in WriteColumns; its Insert, Update and Delete then
// call InsertRow, UpdateRow and DeleteRow, which build the statements from the
// table's columns:
//
//   insert  sync_key, f_key (a new one), the entity's columns, locked
//   update  sync_key, the entity's columns, locked; WHERE key = the entity's
//           key (found by f_key first when the key is 0)
//   delete  WHERE key = the entity's key (found by f_key first when it is 0)
//
// sync_key, f_key and locked are written only where the table has them.
// Every value is bound as a parameter and every name quoted. After a row was
// inserted, updated or deleted the entity's audit line (AuditText) goes to
// table `message`; an update or delete that found no row changes nothing,
// writes no audit line and reports false.
//
// Database errors reach the caller as TSqliteError; the borrowed query is
// given back in every case. Writing the audit line never fails the operation.
//
// Main thread only: all entities of a table share its table object.

#include "database/ServerEngine.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <utility>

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

// One column and the value to store in it. The value's type picks the
// binding: bool, whole numbers, double, QString, QDateTime (stored as a day
// number), QByteArray; a null QVariant stores NULL.
using TColumnValue = std::pair<QString, QVariant>;
using TColumnValues = QList<TColumnValue>;

// Which operation an audit line is written for.
enum class TRowOperation { Insert, Update, Delete };

// The letters a to z upper-cased and ä, ö, ü replaced by Ä, Ö, Ü; every other
// character stays as it is (é stays é, ß stays ß).
QString UpperCaseUmlauts(const QString &text);

class TBaseObject {
public:
    explicit TBaseObject(TNexus_ServerEngine &engine);
    virtual ~TBaseObject() = default;
    TBaseObject(const TBaseObject &) = delete;
    TBaseObject &operator=(const TBaseObject &) = delete;

    // key, sync_key and f_key 0; visible; not in use, not marked, not locked.
    // Entities call the base first, then set their defaults and bind their
    // table.
    virtual void Clear();
    virtual void SetInUse(bool flag) { inUse_ = flag; }
    // Entities without run-time state clear themselves; entities with race
    // state clear only that state.
    virtual void Reset() = 0;
    // True when the stored row was found and rewritten.
    virtual bool Update() = 0;
    // Stores the entity as a new row and returns its key.
    virtual uint32_t Insert() = 0;
    // True when the stored row was found and deleted.
    virtual bool Delete() = 0;

    uint32_t GetKey() const { return key_; }
    void SetKey(uint32_t key) { key_ = key; }
    int32_t GetSyncKey() const { return syncKey_; }
    void SetSyncKey(int32_t syncKey) { syncKey_ = syncKey; }
    int64_t GetForeignKey() const { return foreignKey_; }
    void SetForeignKey(int64_t foreignKey) { foreignKey_ = foreignKey; }
    // f_key from its stored decimal text; a text that is not a number gives 0.
    void SetForeignKeyText(const QString &text);
    bool GetVisible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    bool GetInUse() const { return inUse_; }
    bool GetMark() const { return mark_; }
    void SetMark(bool mark) { mark_ = mark; }
    bool GetLocked() const { return locked_; }
    void SetLocked(bool locked) { locked_ = locked; }

    TNexusTable *GetTable() const { return table_; }
    TNexus_ServerEngine &GetEngine() const { return *engine_; }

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

protected:
    // Binds the table object of that name (none for an unknown name).
    void BindTable(const QString &name);

    // The entity's own columns in their stored order, without key, sync_key,
    // f_key and locked.
    virtual void WriteColumns(TColumnValues &columns) const {}
    // The audit line for an operation that changed a row; empty for none.
    // Fill placeholders in one go (QString::arg with several arguments) so
    // that a "%" in a stored text is never read as a placeholder.
    virtual QString AuditText(TRowOperation operation) const { return {}; }

    // The insert pattern; with newForeignKey false (laps, the message log)
    // f_key is neither drawn nor written. Returns the new key.
    uint32_t InsertRow(bool newForeignKey = true);
    // The update pattern. resolveByForeignKey false: the row is looked up by
    // the key alone, also when it is 0. writeForeignKey: f_key is written too
    // (the event keeps the f_key it holds).
    bool UpdateRow(bool resolveByForeignKey = true, bool writeForeignKey = false);
    // The delete pattern.
    bool DeleteRow(bool resolveByForeignKey = true);

private:
    TNexusTable &RequireTable() const;
    // The values an insert or update writes, in stored order: sync_key, f_key
    // (withForeignKey), the entity's own columns, locked; each of the shared
    // columns only where the table has it.
    TColumnValues RowColumns(const TNexusTable &table, bool withForeignKey) const;
    void WriteAudit(TRowOperation operation) const;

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

// One row of table `message`, the program's message log.
class TEventLog : public TBaseObject {
public:
    // An empty row (source QOR, type error, now, no text).
    explicit TEventLog(TNexus_ServerEngine &engine);
    // A row stamped with the current local date and time.
    TEventLog(TNexus_ServerEngine &engine, const QString &text, int messageSource, int messageType);

    void Clear() override;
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

protected:
    void WriteColumns(TColumnValues &columns) const override;

private:
    uint8_t msgSource_ = 2;
    uint8_t msgType_ = 2;
    QDateTime date_;
    QString msg_;
};

// Routes the common routine WriteEventLog (and WriteEventLogText) into table
// `message` of this engine. Remove it with SetEventLogSink({}) before the
// engine is destroyed.
void InstallEventLogSink(TNexus_ServerEngine &engine);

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

    // Passes over neighbouring pairs from the first item, swapping a pair
    // whenever mustPrecede(later, earlier) is true, until a pass swaps
    // nothing. Equal items keep their order.
    template <class MustPrecede>
    void BubbleSort(MustPrecede mustPrecede)
    {
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int i = 0; i + 1 < Count(); ++i) {
                if (mustPrecede(items_.at(i + 1), items_.at(i))) {
                    Move(i + 1, i);
                    swapped = true;
                }
            }
        }
    }

private:
    QChar separator_ = u';';
    TNexusTable *table_ = nullptr;
    TNexus_ServerEngine *engine_;
    QList<TBaseObject *> items_;
};

// A list that owns entities of one class: typed access, frees its items when
// destroyed, and sorts with a comparison of the entity class.
template <class T>
class TBaseListOf : public TBaseList {
public:
    using TBaseList::TBaseList;
    ~TBaseListOf() override { ClearAndFree(); }

    T *operator[](int index) const { return static_cast<T *>(Get(index)); }
    T *Item(int index) const { return static_cast<T *>(Get(index)); }

protected:
    // mustPrecede(const T &later, const T &earlier).
    template <class MustPrecede>
    void SortBy(MustPrecede mustPrecede)
    {
        BubbleSort([&](TBaseObject *later, TBaseObject *earlier) {
            return mustPrecede(*static_cast<const T *>(later), *static_cast<const T *>(earlier));
        });
    }
};
