/*
 * Checks the column maps through which entities are cleared and copied, and keeps the process-wide
 * list of entity classes. A map is validated once, in its constructor, and a wrong declaration
 * throws std::logic_error, so the later loops can call each column's functions without testing
 * them. SetDefaults and Copy first make sure the entity's class fits the map, then go through the
 * columns in map order. The registry is filled by TRegisterEntity objects and handed out as a copy
 * under the same lock.
 */
#include "database/ColumnMap.h"

#include "database/BaseObject.h"

#include <QSet>

#include <mutex>
#include <stdexcept>

namespace {

const QStringList kBaseColumns = {QStringLiteral("key"), QStringLiteral("sync_key"), QStringLiteral("f_key"),
                                  QStringLiteral("locked")};

[[noreturn]] void MapError(const QString &table, const QString &text)
{
    throw std::logic_error(QStringLiteral("Column map of table %1: %2").arg(table, text).toStdString());
}

struct TRegistry {
    std::mutex lock;
    std::vector<TEntityRegistry::TEntry> entries;
};

// The static is built on the first call, so registration objects in other source files find it
// ready whatever order their static initialisation runs in.
TRegistry &Registry()
{
    static TRegistry registry;
    return registry;
}

} // namespace

QString ColumnKindSqlType(TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::Integer:
    case TColumnKind::Int64:
    case TColumnKind::Boolean:
        return QStringLiteral("INTEGER");
    case TColumnKind::Real:
    case TColumnKind::DateTime:
        return QStringLiteral("REAL");
    case TColumnKind::Text:
    case TColumnKind::ForeignKey:
        return QStringLiteral("TEXT");
    case TColumnKind::Blob:
        return QStringLiteral("BLOB");
    }
    return QString();
}

QString ColumnKindName(TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::Integer:
        return QStringLiteral("whole number");
    case TColumnKind::Int64:
        return QStringLiteral("64-bit number");
    case TColumnKind::Boolean:
        return QStringLiteral("boolean");
    case TColumnKind::Real:
        return QStringLiteral("real");
    case TColumnKind::Text:
        return QStringLiteral("text");
    case TColumnKind::DateTime:
        return QStringLiteral("date-time");
    case TColumnKind::ForeignKey:
        return QStringLiteral("f_key text");
    case TColumnKind::Blob:
        return QStringLiteral("blob");
    }
    return QString();
}

int64_t ForeignKeyFromText(const QString &text)
{
    bool ok = false;
    // Surrounding blanks are accepted: " 42 " gives 42, while "42a", an empty text or a number
    // beyond 64 bits gives 0, the value that ResolveKeyByForeignKey treats as no f_key.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// ---- TColumnMap ----------------------------------------------------------------

TColumnMap::TColumnMap(const QString &table, std::vector<TColumn> columns, const QStringList &unmapped,
                       TRowRules rules)
    : table_(table), columns_(std::move(columns)), unmapped_(unmapped), rules_(rules)
{
    QSet<QString> seen;
    for (const TColumn &column : columns_) {
        if (IsBaseColumn(column.name))
            MapError(table_, column.name + QStringLiteral(" is a column of the base"));
        if (seen.contains(column.name))
            MapError(table_, column.name + QStringLiteral(" is mapped twice"));
        if (!column.setDefault || !column.bind || !column.read || !column.copy || !column.fits)
            MapError(table_, column.name + QStringLiteral(" is not bound to a member"));
        seen.insert(column.name);
    }
    for (const QString &name : unmapped_) {
        if (seen.contains(name))
            MapError(table_, name + QStringLiteral(" is both mapped and unmapped"));
    }
}

// Names match exactly, letter case included; the pointer leads into the map's own storage, so it
// must not outlive the map.
const TColumn *TColumnMap::Find(const QString &name) const
{
    for (const TColumn &column : columns_) {
        if (column.name == name)
            return &column;
    }
    return nullptr;
}

void TColumnMap::SetDefaults(TBaseObject &entity) const
{
    RequireFits(entity);
    for (const TColumn &column : columns_)
        column.setDefault(entity);
}

// Since the constructor refuses base columns, key, sync_key, f_key and locked of the target stay
// untouched here.
void TColumnMap::Copy(TBaseObject &to, const TBaseObject &from, const QStringList &except) const
{
    RequireFits(to);
    RequireFits(from);
    for (const TColumn &column : columns_) {
        if (!except.contains(column.name))
            column.copy(to, from);
    }
}

void TColumnMap::RequireFits(const TBaseObject &entity) const
{
    // TBaseObject is polymorphic, so typeid gives the entity's actual class, not the declared one.
    // Only the last class that passed is remembered; entities of two classes taking turns on one
    // map repeat the column check at each change.
    const std::type_info &type = typeid(entity);
    if (fittingClass_.load() == &type)
        return;
    for (const TColumn &column : columns_) {
        if (!column.fits(entity)) {
            MapError(table_, column.name + QStringLiteral(" belongs to another class than ")
                                 + QString::fromLatin1(type.name()));
        }
    }
    // Stored only after every column fitted, so a class that failed is checked, and refused, again
    // next time.
    fittingClass_.store(&type);
}

bool TColumnMap::IsBaseColumn(const QString &name)
{
    return kBaseColumns.contains(name);
}

// ---- TEntityRegistry ---------------------------------------------------------------

void TEntityRegistry::Add(TEntry entry)
{
    TRegistry &registry = Registry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    registry.entries.push_back(entry);
}

std::vector<TEntityRegistry::TEntry> TEntityRegistry::All()
{
    TRegistry &registry = Registry();
    const std::lock_guard<std::mutex> guard(registry.lock);
    // The copy is made while the lock is held, so callers can walk it while further classes
    // register.
    return registry.entries;
}
