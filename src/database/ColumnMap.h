#pragma once
// Column maps: which member of an entity each column of its table stores,
// in which storage form, with which default, and whether the loaders read it
// and insert and update write it. TBaseObject (database/BaseObject.h) derives
// clearing, writing, reading a row and loading from an entity's map; the
// header of BaseObject.h shows how an entity declares one.
//
// key, sync_key, f_key and locked belong to TBaseObject and are never part of
// a map; every other column of the table is either mapped or named as left
// unmapped on purpose. A test holds every registered map against the schema.

#include "common/Clock.h"
#include "database/ServerEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

class TBaseObject;

// The storage forms of the schema, one per kind of member.
enum class TColumnKind {
    Integer,    // INTEGER: whole numbers up to 32 bits and enumerations
    Int64,      // INTEGER: 64-bit numbers (decoder times)
    Boolean,    // INTEGER 0 or 1
    Real,       // REAL
    Text,       // TEXT (UTF-8)
    DateTime,   // REAL: days since 1899-12-30 00:00, the fraction the time of day
    ForeignKey, // TEXT: a 64-bit number in decimal, as f_key is stored
    Blob,       // BLOB
};

// The type a column of that kind is declared with in the schema.
QString ColumnKindSqlType(TColumnKind kind);
// The kind's name, for messages.
QString ColumnKindName(TColumnKind kind);

enum class TColumnUse : uint8_t {
    ReadWrite, // written by insert and update, read by the loaders
    WriteOnly, // written, not read back: a loaded entity keeps the default
    ReadOnly,  // read, never written by insert or update
};

// f_key text read as a signed 64-bit decimal number; any other text gives 0.
int64_t ForeignKeyFromText(const QString &text);

// One mapped column. Built by the functions of namespace ColumnMap, which
// bind it to a member of the entity class.
struct TColumn {
    QString name;
    TColumnKind kind = TColumnKind::Integer;
    TColumnUse use = TColumnUse::ReadWrite;
    // Sets the member to the column's default.
    std::function<void(TBaseObject &)> setDefault;
    // Binds the member's value to a parameter of a statement.
    std::function<void(const TBaseObject &, TSqliteStatement &, int parameter)> bind;
    // Sets the member from a field of the query's current row.
    std::function<void(TBaseObject &, const TNexusQuery &, int field)> read;
    // Copies the member from another entity of the class.
    std::function<void(TBaseObject &, const TBaseObject &)> copy;
    // Whether the entity is of the class whose member the column binds.
    bool (*fits)(const TBaseObject &) = nullptr;

    bool IsRead() const { return use != TColumnUse::WriteOnly; }
    bool IsWritten() const { return use != TColumnUse::ReadOnly; }
};

// How insert, update and delete treat the base's columns.
struct TRowRules {
    // Update and delete of an entity whose key is 0 look its row up by f_key
    // first. Heat data, results and points-scheme items go by the key alone.
    bool resolveByForeignKey = true;
    // Update rewrites f_key from the entity (the event); others keep the
    // stored f_key.
    bool updateWritesForeignKey = false;
};

// The column map of one entity class: its table, its mapped columns in their
// stored order (the order insert writes them), the columns of the table it
// leaves unmapped on purpose, and its row rules. A map is built once, as a
// function-local static of the entity (see BaseObject.h); building a map
// that names a column twice, maps a column of the base or maps a column it
// also lists as unmapped throws std::logic_error.
class TColumnMap {
public:
    TColumnMap(const QString &table, std::vector<TColumn> columns, const QStringList &unmapped = {},
               TRowRules rules = {});
    TColumnMap(const TColumnMap &) = delete;
    TColumnMap &operator=(const TColumnMap &) = delete;

    const QString &GetTable() const { return table_; }
    const std::vector<TColumn> &GetColumns() const { return columns_; }
    const QStringList &GetUnmapped() const { return unmapped_; }
    const TRowRules &GetRules() const { return rules_; }
    // The mapped column of that name, or none.
    const TColumn *Find(const QString &name) const;

    // Every mapped member to its default.
    void SetDefaults(TBaseObject &entity) const;
    // Every mapped member of `from` into `to`, except the columns named.
    void Copy(TBaseObject &to, const TBaseObject &from, const QStringList &except = {}) const;
    // Throws std::logic_error when the entity is not of the class the map
    // was built for, so that a map handed to the wrong class fails at once
    // instead of writing into members the object does not have.
    void RequireFits(const TBaseObject &entity) const;

    // The columns TBaseObject keeps itself: key, sync_key, f_key, locked.
    static bool IsBaseColumn(const QString &name);

private:
    QString table_;
    std::vector<TColumn> columns_;
    QStringList unmapped_;
    TRowRules rules_;
    // The last class found to fit, so that the check runs once per class.
    mutable std::atomic<const std::type_info *> fittingClass_{nullptr};
};

// Every stored entity class registers itself once (TRegisterEntity of
// BaseObject.h, in its .cpp file) with its column map and a way to create
// one, so that checks can run over every entity without listing them.
class TEntityRegistry {
public:
    struct TEntry {
        const TColumnMap &(*columns)();
        std::unique_ptr<TBaseObject> (*create)(TNexus_ServerEngine &engine);
    };
    static void Add(TEntry entry);
    // The registered entities, in no particular order.
    static std::vector<TEntry> All();
};

namespace ColumnMap {

// The default "the current local date and time" of a date-time column.
struct TNow {};
inline constexpr TNow kNow{};

namespace Detail {

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
constexpr TColumnKind KindOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return TColumnKind::Boolean;
    else if constexpr (std::is_enum_v<T>)
        return TColumnKind::Integer;
    else if constexpr (std::is_integral_v<T>) {
        static_assert(!(std::is_unsigned_v<T> && sizeof(T) == 8), "SQLite stores signed 64-bit numbers");
        return sizeof(T) > 4 ? TColumnKind::Int64 : TColumnKind::Integer;
    } else if constexpr (std::is_floating_point_v<T>)
        return TColumnKind::Real;
    else if constexpr (std::is_same_v<T, QString>)
        return TColumnKind::Text;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return TColumnKind::DateTime;
    else if constexpr (std::is_same_v<T, QByteArray>)
        return TColumnKind::Blob;
    else
        static_assert(kUnsupported<T>, "no storage form for this member type");
}

// A stored whole number that does not fit the member reads as 0, as a
// missing value does, rather than wrapping onto another value.
template <class T>
T IntegerFromField(int64_t value)
{
    if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        return static_cast<T>(IntegerFromField<U>(value));
    } else {
        if constexpr (sizeof(T) < sizeof(int64_t)) {
            if (value < static_cast<int64_t>(std::numeric_limits<T>::min())
                || value > static_cast<int64_t>(std::numeric_limits<T>::max()))
                return T(0);
        }
        return static_cast<T>(value);
    }
}

template <class T>
void Bind(TSqliteStatement &statement, int parameter, const T &value)
{
    if constexpr (std::is_same_v<T, bool>)
        statement.BindBool(parameter, value);
    else if constexpr (std::is_enum_v<T>)
        statement.BindInt(parameter, static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value)));
    else if constexpr (std::is_integral_v<T>)
        statement.BindInt(parameter, static_cast<int64_t>(value));
    else if constexpr (std::is_floating_point_v<T>)
        statement.BindDouble(parameter, static_cast<double>(value));
    else if constexpr (std::is_same_v<T, QString>)
        statement.BindText(parameter, value);
    else if constexpr (std::is_same_v<T, QDateTime>)
        statement.BindDateTime(parameter, value);
    else if constexpr (std::is_same_v<T, QByteArray>)
        statement.BindBlob(parameter, value);
}

template <class T>
T Read(const TNexusQuery &query, int field)
{
    if constexpr (std::is_same_v<T, bool>)
        return query.FieldBool(field);
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        return IntegerFromField<T>(query.FieldInt(field));
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(query.FieldDouble(field));
    else if constexpr (std::is_same_v<T, QString>)
        return query.FieldText(field);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return query.FieldDateTime(field);
    else if constexpr (std::is_same_v<T, QByteArray>)
        return query.FieldBlob(field);
}

template <class Entity>
bool Fits(const TBaseObject &entity)
{
    return dynamic_cast<const Entity *>(&entity) != nullptr;
}

template <class Entity>
Entity &As(TBaseObject &entity)
{
    return static_cast<Entity &>(entity);
}

template <class Entity>
const Entity &As(const TBaseObject &entity)
{
    return static_cast<const Entity &>(entity);
}

// The parts every column shares: name, kind, use, default, copy, class.
template <class Entity, class T, class MakeDefault>
TColumn Base(const char *name, TColumnKind kind, T Entity::*member, MakeDefault makeDefault, TColumnUse use)
{
    TColumn column;
    column.name = QString::fromLatin1(name);
    column.kind = kind;
    column.use = use;
    column.setDefault = [member, makeDefault](TBaseObject &entity) { As<Entity>(entity).*member = makeDefault(); };
    column.copy = [member](TBaseObject &to, const TBaseObject &from) {
        As<Entity>(to).*member = As<Entity>(from).*member;
    };
    column.fits = &Fits<Entity>;
    return column;
}

} // namespace Detail

// A column stored in the form of the member's type: bool as 0/1; whole
// numbers and enumerations as INTEGER; floating point as REAL; QString as
// TEXT; QDateTime as REAL day number; QByteArray as BLOB. A stored number
// that does not fit the member reads as 0.
template <class Entity, class T>
TColumn Column(const char *name, T Entity::*member, std::type_identity_t<T> defaultValue = T(),
               TColumnUse use = TColumnUse::ReadWrite)
{
    TColumn column = Detail::Base(name, Detail::KindOf<T>(), member, [defaultValue] { return defaultValue; }, use);
    column.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        Detail::Bind(statement, parameter, Detail::As<Entity>(entity).*member);
    };
    column.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
        Detail::As<Entity>(entity).*member = Detail::Read<T>(query, field);
    };
    return column;
}

// A date-time column whose default is the moment the entity is cleared, as
// the wall clock (common/Clock.h) tells it.
template <class Entity>
TColumn Column(const char *name, QDateTime Entity::*member, TNow, TColumnUse use = TColumnUse::ReadWrite)
{
    TColumn column = Column(name, member, QDateTime(), use);
    column.setDefault = [member](TBaseObject &entity) {
        Detail::As<Entity>(entity).*member = WallClockNow();
    };
    return column;
}

// A 64-bit number stored as decimal text, as f_key is: the f_key of another
// row. Default 0; a stored text that is not a number reads as 0.
template <class Entity>
TColumn ForeignKeyColumn(const char *name, int64_t Entity::*member, TColumnUse use = TColumnUse::ReadWrite)
{
    TColumn column = Detail::Base(name, TColumnKind::ForeignKey, member, [] { return int64_t(0); }, use);
    column.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        statement.BindText(parameter, QString::number(Detail::As<Entity>(entity).*member));
    };
    column.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
        Detail::As<Entity>(entity).*member = ForeignKeyFromText(query.FieldText(field));
    };
    return column;
}

} // namespace ColumnMap
