// Column maps: every registered entity against the schema of a fresh
// database, every mapped column through its own member, and the rules of the
// maps themselves (storage forms, defaults, use, mistakes that fail at once).

#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include "EngineFixture.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace {

// The helpers ask the database directly through SQL, so what an entity stored or loaded is checked
// against the rows themselves and not against another run of the entity code.
class ColumnMapTest : public TEngineFixture {
protected:
    // Column names and declared types of a table, as PRAGMA table_info has them.
    QList<QPair<QString, QString>> TableInfo(const TNexusTable &table)
    {
        TSqliteStatement info = Db().Prepare(QStringLiteral("SELECT name, type FROM pragma_table_info(?1, ?2)"));
        info.BindText(1, table.GetTableName()).BindText(2, table.GetSchemaName());
        QList<QPair<QString, QString>> columns;
        while (info.Step())
            columns.append({info.ColumnText(0), info.ColumnText(1)});
        return columns;
    }

    // Whether the value bound as ?1 is the stored value of the column.
    bool StoredIs(const TNexusTable &table, uint32_t key, const QString &column,
                  const std::function<void(TSqliteStatement &)> &bindValue)
    {
        // IS instead of = makes two NULLs count as equal, where = would yield NULL and read as
        // false. The column name cannot be bound, so it is quoted into the text, while the value
        // and the key are bound.
        TSqliteStatement statement = Db().Prepare(QStringLiteral("SELECT ?1 IS ") + QuoteIdentifier(column)
                                                  + QStringLiteral(" FROM ") + table.GetQualifiedName()
                                                  + QStringLiteral(" WHERE key = ?2"));
        bindValue(statement);
        statement.BindInt(2, key);
        // A key without a row gives false as well, so a failed check can mean a missing row and
        // not only a different value.
        return statement.Step() && statement.ColumnBool(0);
    }

    // Whether two rows hold the same value in the column.
    bool SameIn(const TNexusTable &table, uint32_t first, uint32_t second, const QString &column)
    {
        const QString name = QuoteIdentifier(column);
        // The table is joined with itself, one row picked by each key, so SQLite compares the
        // stored values and nothing is converted on the way. Two NULLs count as the same; if
        // either row is missing the result is false.
        TSqliteStatement statement = Db().Prepare(QStringLiteral("SELECT a.") + name + QStringLiteral(" IS b.") + name
                                                  + QStringLiteral(" FROM ") + table.GetQualifiedName()
                                                  + QStringLiteral(" a, ") + table.GetQualifiedName()
                                                  + QStringLiteral(" b WHERE a.key = ?1 AND b.key = ?2"));
        statement.BindInt(1, first).BindInt(2, second);
        return statement.Step() && statement.ColumnBool(0);
    }
};

// A value of the column's storage form that no other column of the row has.
QVariant DistinctValue(const TColumn &column, int index)
{
    // The index of the column goes into the numbers, so a swapped pair shows. Integers start at 2
    // (index 3 gives 5), clear of the usual defaults 0 and 1 and small enough for 8-bit members.
    // The Int64 values exceed 32 bits, so a narrowing member would lose digits.
    switch (column.kind) {
    case TColumnKind::Integer:
        return index + 2;
    case TColumnKind::Int64:
        return qlonglong(1000000000000LL + index);
    case TColumnKind::Boolean:
        return true;
    case TColumnKind::Real:
        return index + 0.5;
    case TColumnKind::DateTime:
        // Dates are stored as a day number with the time as its fraction: .25 is 06:00. A quarter
        // has an exact binary form, so the round trip can be compared without a tolerance.
        return 45000.25 + index;
    case TColumnKind::Text:
        return QStringLiteral("text of %1 ä€").arg(column.name);
    case TColumnKind::ForeignKey:
        return QString::number(1700000000000000LL + index);
    case TColumnKind::Blob:
        // The length is given because the bytes begin with a zero: without it the array would be
        // empty. The leading zero also catches a blob handled as a C string.
        return QByteArray("\x00\x01", 2) + column.name.toUtf8();
    }
    return {};
}

// These columns belong to the base object and not to the maps. A table may lack some of them,
// which is why the tests ask for each one before using it.
const QString kSyncKey = QStringLiteral("sync_key");
const QString kForeignKey = QStringLiteral("f_key");
const QString kLocked = QStringLiteral("locked");

// The following tests loop over the registry and would pass without checking anything if it were
// empty. Naming two tables from different parts of the program guards against that.
TEST_F(ColumnMapTest, TheRegistryHoldsTheProgramsEntities)
{
    QSet<QString> tables;
    for (const TEntityRegistry::TEntry &entry : TEntityRegistry::All())
        tables.insert(entry.columns().GetTable());
    // The entities of the database and of the data model alike.
    EXPECT_TRUE(tables.contains(QStringLiteral("message")));
    EXPECT_TRUE(tables.contains(QStringLiteral("events")));
}

// The comparison runs both ways: each mapped or listed column must exist in the table, and each
// column of the table must be accounted for by the map, its unmapped list or the base.
TEST_F(ColumnMapTest, EveryMapMatchesItsTableInAFreshDatabase)
{
    for (const TEntityRegistry::TEntry &entry : TEntityRegistry::All()) {
        const TColumnMap &map = entry.columns();
        SCOPED_TRACE(map.GetTable().toStdString());
        const TNexusTable *table = engine_->FindTable(map.GetTable());
        // ASSERT and not EXPECT, because the table is dereferenced right below; a missing table
        // ends the whole test.
        ASSERT_NE(table, nullptr) << "no such table";

        QHash<QString, QString> types;
        for (const auto &[name, type] : TableInfo(*table))
            types.insert(name, type);
        for (const TColumn &column : map.GetColumns()) {
            ASSERT_TRUE(types.contains(column.name)) << "mapped column missing: " << column.name.toStdString();
            // The declared type is compared as text with the one the kind calls for, so a column
            // declared differently in the schema fails even if SQLite would still accept the
            // values.
            EXPECT_EQ(types.value(column.name), ColumnKindSqlType(column.kind))
                << column.name.toStdString() << " mapped as " << ColumnKindName(column.kind).toStdString();
        }
        for (const QString &name : map.GetUnmapped())
            EXPECT_TRUE(types.contains(name)) << "listed as unmapped but not in the table: " << name.toStdString();
        for (auto it = types.cbegin(); it != types.cend(); ++it) {
            // A column added to the schema fails here until somebody maps it or lists it as
            // unmapped, so it cannot be forgotten silently.
            const bool covered = TColumnMap::IsBaseColumn(it.key()) || map.Find(it.key())
                                 || map.GetUnmapped().contains(it.key());
            EXPECT_TRUE(covered) << "column neither mapped nor listed as unmapped: " << it.key().toStdString();
        }
        // The base's own columns carry their stored forms.
        const std::pair<QString, QString> baseTypes[] = {
            {kSyncKey, QStringLiteral("INTEGER")}, {kForeignKey, QStringLiteral("TEXT")}, {kLocked, QStringLiteral("INTEGER")}};
        for (const auto &[name, type] : baseTypes) {
            if (types.contains(name)) {
                EXPECT_EQ(types.value(name), type) << name.toStdString();
            }
        }
        // With this rule the update statement names f_key, so on a table without that column every
        // update would fail.
        if (map.GetRules().updateWritesForeignKey) {
            EXPECT_TRUE(types.contains(kForeignKey)) << "update writes f_key the table lacks";
        }
    }
}

// A row whose every column holds a value of its own: loading it, storing the
// entity as a new row and writing it over another row must carry each value
// through its own member. Two columns bound to one member, a column the
// loader does not read or a statement that binds in the wrong order show up
// here, for every entity registered now or later.
TEST_F(ColumnMapTest, EveryColumnTravelsThroughItsOwnMember)
{
    for (const TEntityRegistry::TEntry &entry : TEntityRegistry::All()) {
        const TColumnMap &map = entry.columns();
        SCOPED_TRACE(map.GetTable().toStdString());
        TNexusTable &table = *engine_->FindTable(map.GetTable());

        // The row, written by hand.
        QStringList names;
        QVariantList values;
        // f_key is given as text because it is stored as decimal text, although the entity hands
        // it out as a 64-bit number.
        const QHash<QString, QVariant> base = {
            {kSyncKey, 4242}, {kForeignKey, QStringLiteral("1234567890123456")}, {kLocked, true}};
        // Name and value are appended together, so they stay paired by position whatever order the
        // hash yields.
        for (auto it = base.cbegin(); it != base.cend(); ++it) {
            if (table.HasColumn(it.key())) {
                names << QuoteIdentifier(it.key());
                values << it.value();
            }
        }
        const std::vector<TColumn> &columns = map.GetColumns();
        for (size_t i = 0; i < columns.size(); ++i) {
            names << QuoteIdentifier(columns[i].name);
            values << DistinctValue(columns[i], int(i));
        }
        QStringList parameters;
        for (int i = 1; i <= values.size(); ++i)
            parameters << QStringLiteral("?%1").arg(i);
        TSqliteStatement insert = Db().Prepare(QStringLiteral("INSERT INTO ") + table.GetQualifiedName() + u'('
                                               + names.join(u',') + QStringLiteral(") VALUES (")
                                               + parameters.join(u',') + u')');
        // SQLite numbers parameters from 1 and the list counts from 0, hence i + 1: values.at(0)
        // goes to ?1, the first name in the column list.
        for (int i = 0; i < values.size(); ++i)
            insert.BindVariant(i + 1, values.at(i));
        insert.Execute();
        // This relies on key being the table's rowid; the loaded entity's key is compared with it
        // below.
        const auto original = static_cast<uint32_t>(Db().LastInsertRowId());

        // Loaded: every read column holds the stored value.
        std::unique_ptr<TBaseObject> entity = entry.create(*engine_);
        ASSERT_TRUE(entity->LoadFirst(QStringLiteral("key = ?1"), {original}));
        EXPECT_EQ(entity->GetKey(), original);
        if (table.HasColumn(kSyncKey)) {
            EXPECT_EQ(entity->GetSyncKey(), 4242);
        }
        if (table.HasColumn(kForeignKey)) {
            EXPECT_EQ(entity->GetForeignKey(), 1234567890123456LL);
        }
        if (table.HasColumn(kLocked)) {
            EXPECT_TRUE(entity->GetLocked());
        }
        for (const TColumn &column : columns) {
            // A write-only column is never loaded, so its member still holds the default and could
            // not match the row.
            if (!column.IsRead())
                continue;
            // The column's own bind puts the member back into ?1, closing the circle from row to
            // member to value. If two columns shared a member, the later read would overwrite the
            // earlier value, and one of the two distinct values would no longer match.
            EXPECT_TRUE(StoredIs(table, original, column.name,
                                 [&](TSqliteStatement &s) { column.bind(*entity, s, 1); }))
                << "read and written through another member: " << column.name.toStdString();
        }

        // Only columns that are both read and written can carry a value from the original to
        // another row: a write-only one was not loaded, a read-only one is not stored. f_key is
        // left out here and checked on its own after the update.
        const auto expectSameRow = [&](uint32_t other, const char *how) {
            for (const TColumn &column : columns) {
                if (column.IsRead() && column.IsWritten()) {
                    EXPECT_TRUE(SameIn(table, original, other, column.name)) << how << " " << column.name.toStdString();
                }
            }
            for (const QString &name : {kSyncKey, kLocked}) {
                if (table.HasColumn(name)) {
                    EXPECT_TRUE(SameIn(table, original, other, name)) << how << " " << name.toStdString();
                }
            }
        };

        // Stored as a new row by the base's insert (an entity may override
        // Insert with more behaviour).
        const uint32_t copy = entity->TBaseObject::Insert();
        // Inserting an entity that was loaded from a row must add a second row, even though it
        // already had a key.
        ASSERT_NE(copy, original);
        expectSameRow(copy, "insert");

        // Written over a row of defaults by the base's update.
        std::unique_ptr<TBaseObject> blank = entry.create(*engine_);
        // The target starts with defaults, so a value equal to the original's can only have come
        // from the update. The qualified call bypasses an override of Insert.
        const uint32_t target = blank->TBaseObject::Insert();
        // Taken after the insert, so it is the f_key the target row has before the update.
        const int64_t blankForeignKey = blank->GetForeignKey();
        // The key decides which row Update writes; pointing it at the target sends the loaded
        // values there instead of to the row they came from.
        entity->SetKey(target);
        ASSERT_TRUE(entity->TBaseObject::Update());
        expectSameRow(target, "update");
        if (table.HasColumn(kForeignKey)) {
            // If the rules let an update write f_key, the row takes over the entity's; otherwise
            // it must keep the one it got when it was inserted.
            const int64_t expected = map.GetRules().updateWritesForeignKey ? entity->GetForeignKey() : blankForeignKey;
            EXPECT_TRUE(StoredIs(table, target, kForeignKey,
                                 [&](TSqliteStatement &s) { s.BindText(1, QString::number(expected)); }));
        }
    }
}

// ---- The rules of a map ---------------------------------------------------------

enum class TCondition : uint8_t { Dry = 0, Wet = 3 };

// A lap with a member of every kind the laps table can hold.
class TKindsLap : public TBaseObject {
public:
    // Clear runs in this constructor's body because the members do not exist yet while the base
    // constructor runs; the initialisers below would overwrite anything set earlier.
    explicit TKindsLap(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        // Built once on first use and shared by all objects of the class. Defaults such as 7,
        // true, "none" and Wet differ from the zero or empty initialisers of the members, so a
        // default that was not applied is noticed.
        static const TColumnMap map(QStringLiteral("laps"), {
            Column("group_id", &TKindsLap::group, 7),
            Column("lap_position", &TKindsLap::position),
            Column("is_training", &TKindsLap::training, true),
            Column("tx_nr", &TKindsLap::transponder, QStringLiteral("none")),
            Column("decoder_time", &TKindsLap::decoderTime),
            Column("receiving_time", &TKindsLap::received, kNow),
            Column("track_condition", &TKindsLap::condition, TCondition::Wet),
            Column("l_time", &TKindsLap::lapTime, 0, TColumnUse::WriteOnly),
            Column("history", &TKindsLap::history, 0, TColumnUse::ReadOnly),
        }, {}, TRowRules{.resolveByForeignKey = false});
        return map;
    }
    void Reset() override { Clear(); }

    int group{};
    uint8_t position{};
    bool training{};
    QString transponder;
    int64_t decoderTime{};
    QDateTime received;
    TCondition condition{};
    int lapTime{};
    int history{};
};

// A lap whose transponder column holds another row's f_key, as a link by
// f_key is stored.
class TLinkedResult : public TBaseObject {
public:
    // As in TKindsLap, the member gets its column's default only once it exists, so the call
    // belongs here and not in the base.
    explicit TLinkedResult(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        // The member is a 64-bit number while tx_nr holds text; ForeignKeyColumn marks the column
        // for conversion between the two.
        static const TColumnMap map(QStringLiteral("laps"), {
            ForeignKeyColumn("tx_nr", &TLinkedResult::linked),
        });
        return map;
    }
    void Reset() override { Clear(); }

    int64_t linked{};
};

TEST_F(ColumnMapTest, ClearingSetsEveryMemberToTheDefaultOfItsColumn)
{
    const QDateTime before = QDateTime::currentDateTime();
    TKindsLap lap(*engine_);
    EXPECT_EQ(lap.group, 7);
    EXPECT_EQ(lap.position, 0);
    EXPECT_TRUE(lap.training);
    EXPECT_EQ(lap.transponder, QStringLiteral("none"));
    EXPECT_EQ(lap.condition, TCondition::Wet);
    // The map is static and may have been built by an earlier test, so the time must be taken when
    // the object is cleared, not when the map is made.
    EXPECT_GE(lap.received, before);
    EXPECT_LE(lap.received, QDateTime::currentDateTime());
    EXPECT_EQ(lap.GetTable(), engine_->FindTable(QStringLiteral("laps")));

    lap.group = 1;
    lap.transponder = QStringLiteral("123");
    lap.SetKey(9);
    lap.Clear();
    EXPECT_EQ(lap.group, 7);
    EXPECT_EQ(lap.transponder, QStringLiteral("none"));
    // Clearing also drops the key, so the object no longer stands for a row.
    EXPECT_EQ(lap.GetKey(), 0u);
}

TEST_F(ColumnMapTest, EachKindIsStoredInItsFormAndReadBack)
{
    TKindsLap lap(*engine_);
    lap.group = -12;
    // Above 127, so a signed 8-bit conversion on the way would turn it negative.
    lap.position = 250;
    lap.training = false;
    lap.transponder = QStringLiteral("Ölfeld \"7\"");
    // This is 2^53 + 1; passed through a double it would come back as 9007199254740992.
    lap.decoderTime = 9007199254740993LL; // beyond a double's exact range
    lap.received = QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30, 250));
    lap.condition = TCondition::Dry;
    const uint32_t key = lap.Insert();

    // The row is read with plain SQL, so a mistake made alike in writing and reading cannot cancel
    // itself out. typeof shows the storage class, which the column functions would hide by
    // converting.
    TSqliteStatement row = Db().Prepare(QStringLiteral(
        "SELECT group_id, lap_position, is_training, tx_nr, decoder_time, receiving_time, track_condition, "
        "typeof(decoder_time), typeof(receiving_time) FROM event.laps WHERE key = ?1"));
    row.BindInt(1, key);
    ASSERT_TRUE(row.Step());
    EXPECT_EQ(row.ColumnInt(0), -12);
    EXPECT_EQ(row.ColumnInt(1), 250);
    EXPECT_EQ(row.ColumnInt(2), 0);
    EXPECT_EQ(row.ColumnText(3), QStringLiteral("Ölfeld \"7\""));
    EXPECT_EQ(row.ColumnInt(4), 9007199254740993LL);
    // Day 45429 counted from 30 December 1899 is 17 May 2024. 13:45:30.250 is 49530.25 seconds,
    // about 0.57327 of a day.
    EXPECT_DOUBLE_EQ(row.ColumnDouble(5), 45429.0 + (13 * 3600 + 45 * 60 + 30.25) / 86400.0);
    EXPECT_EQ(row.ColumnInt(6), 0);
    EXPECT_EQ(row.ColumnText(7), QStringLiteral("integer"));
    EXPECT_EQ(row.ColumnText(8), QStringLiteral("real"));

    TKindsLap loaded(*engine_);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    EXPECT_EQ(loaded.group, -12);
    EXPECT_EQ(loaded.position, 250);
    EXPECT_FALSE(loaded.training);
    EXPECT_EQ(loaded.transponder, lap.transponder);
    EXPECT_EQ(loaded.decoderTime, lap.decoderTime);
    // Equality to the millisecond: converting the day fraction back must round to 250 ms and not
    // cut off to 249.
    EXPECT_EQ(loaded.received, lap.received);
    EXPECT_EQ(loaded.condition, TCondition::Dry);
}

TEST_F(ColumnMapTest, NumbersThatDoNotFitTheirMemberReadAsMissing)
{
    struct Case {
        const char *stored;
        int position;
    };
    // The member is an unsigned 8-bit number. 255 is the last value that fits; 256 and -1 must
    // give 0. The case -1 tells a range check from wrapping, which would give 255. Text that is a
    // number counts, other text does not.
    const Case cases[] = {{"255", 255}, {"256", 0}, {"-1", 0}, {"NULL", 0}, {"'12'", 12}, {"'abc'", 0}};
    for (const Case &c : cases) {
        Db().Exec(QStringLiteral("DELETE FROM event.laps"));
        // The value is spliced in as an SQL literal, so NULL and quoted text can be stored as well
        // as numbers.
        Db().Exec(QStringLiteral("INSERT INTO event.laps (lap_position) VALUES (%1)").arg(QString::fromLatin1(c.stored)));
        auto laps = LoadEntities<TKindsLap>(*engine_);
        ASSERT_EQ(laps.size(), 1u) << c.stored;
        EXPECT_EQ(laps[0]->position, c.position) << c.stored;
    }
}

TEST_F(ColumnMapTest, WriteOnlyColumnsAreNotReadAndReadOnlyColumnsNotWritten)
{
    TKindsLap lap(*engine_);
    lap.lapTime = 21500;
    lap.history = 5;
    const uint32_t key = lap.Insert();
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT l_time FROM event.laps WHERE key = %1").arg(key)), 21500);
    // The insert leaves the read-only column out, so it stays NULL although the member held 5.
    EXPECT_EQ(Db().QueryText(QStringLiteral("SELECT typeof(history) FROM event.laps WHERE key = %1").arg(key)),
              QStringLiteral("null"));

    // The row gets 3 behind the object's back and the member gets 8. If the update wrote the
    // column, the check would find 8.
    Db().Exec(QStringLiteral("UPDATE event.laps SET history = 3 WHERE key = %1").arg(key));
    lap.history = 8;
    ASSERT_TRUE(lap.Update());
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT history FROM event.laps WHERE key = %1").arg(key)), 3);

    TKindsLap loaded(*engine_);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    EXPECT_EQ(loaded.history, 3);
    // The row holds 21500, but a write-only column is not read, so the member keeps the default of
    // 0.
    EXPECT_EQ(loaded.lapTime, 0);
}

TEST_F(ColumnMapTest, ForeignKeyColumnsHoldTheDecimalText)
{
    TLinkedResult result(*engine_);
    // One above the smallest 64-bit number: sign and all 19 digits must survive as text.
    result.linked = -9223372036854775807LL;
    const uint32_t key = result.Insert();
    EXPECT_EQ(Db().QueryText(QStringLiteral("SELECT tx_nr FROM event.laps WHERE key = %1").arg(key)),
              QStringLiteral("-9223372036854775807"));

    struct Case {
        const char *stored;
        int64_t linked;
    };
    // Blanks around the number are accepted, but the text must be a number as a whole: '12ab'
    // gives 0 and not 12. NULL gives 0, too.
    const Case cases[] = {{"'1734000000000123'", 1734000000000123LL}, {"' 42 '", 42}, {"'12ab'", 0}, {"NULL", 0}};
    for (const Case &c : cases) {
        Db().Exec(QStringLiteral("UPDATE event.laps SET tx_nr = %1 WHERE key = %2").arg(QString::fromLatin1(c.stored)).arg(key));
        TLinkedResult loaded(*engine_);
        ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
        EXPECT_EQ(loaded.linked, c.linked) << c.stored;
    }
}

// A map that cannot be right fails when it is built or first used, not by
// writing into the wrong place.
TEST_F(ColumnMapTest, MistakesInAMapFailAtOnce)
{
    using namespace ColumnMap;
    struct Case {
        const char *name;
        std::function<void()> build;
    };
    // Each map is built inside a function, so the exception is thrown within EXPECT_THROW and not
    // while this array is being set up.
    const Case cases[] = {
        {"column mapped twice", [] {
             TColumnMap map(QStringLiteral("laps"), {Column("l_time", &TKindsLap::lapTime),
                                                     Column("l_time", &TKindsLap::history)});
         }},
        {"base column mapped", [] { TColumnMap map(QStringLiteral("laps"), {Column("key", &TKindsLap::lapTime)}); }},
        {"mapped and unmapped", [] {
             TColumnMap map(QStringLiteral("laps"), {Column("l_time", &TKindsLap::lapTime)}, {QStringLiteral("l_time")});
         }},
    };
    for (const Case &c : cases)
        EXPECT_THROW(c.build(), std::logic_error) << c.name;

    // A map handed to a class it was not built for.
    class TWrongClass : public TBaseObject {
    public:
        // The map's columns point to members of TKindsLap, which this class does not have. The
        // constructor leaves out Clear so that the object can be made and the failing call is
        // tested by itself.
        explicit TWrongClass(TNexus_ServerEngine &engine) : TBaseObject(engine, TKindsLap::Columns()) {}
        void Reset() override {}
    };
    TWrongClass wrong(*engine_);
    EXPECT_THROW(wrong.Clear(), std::logic_error);
    EXPECT_THROW(wrong.Insert(), std::logic_error);
    // The refused insert must leave no row behind.
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), 0);
}

// ---- Loading by a condition -------------------------------------------------------

TEST_F(ColumnMapTest, LoadingTakesTheRowsOfTheConditionWithItsValuesBound)
{
    // Both kinds of quote and a comment mark: put into the SQL text instead of being bound, it
    // would break the statement or match all rows.
    const QString tricky = QStringLiteral("O'Brien\" OR 1=1; --");
    const QStringList transponders = {QStringLiteral("A"), tricky, QStringLiteral("B"), QStringLiteral("A")};
    std::vector<uint32_t> keys;
    for (int i = 0; i < transponders.size(); ++i) {
        TKindsLap lap(*engine_);
        lap.transponder = transponders[i];
        // The group identifies the row in the expected lists: 10 and 13 have transponder A, 11 the
        // tricky text, 12 has B.
        lap.group = 10 + i;
        keys.push_back(lap.Insert());
    }

    struct Case {
        const char *name;
        QString condition;
        QVariantList parameters;
        QString orderBy;
        std::vector<int> groups;
    };
    // An empty condition takes all rows and an empty order means key order. In "two values",
    // group_id >= 11 leaves 11, 12 and 13, and tx_nr <> 'B' removes 12.
    const Case cases[] = {
        {"all rows in key order", {}, {}, {}, {10, 11, 12, 13}},
        {"text value", QStringLiteral("tx_nr = ?1"), {QStringLiteral("A")}, {}, {10, 13}},
        {"value that looks like SQL", QStringLiteral("tx_nr = ?1"), {tricky}, {}, {11}},
        {"two values", QStringLiteral("group_id >= ?1 AND tx_nr <> ?2"), {11, QStringLiteral("B")}, {}, {11, 13}},
        {"own order", QStringLiteral("group_id < ?1"), {13}, QStringLiteral("group_id DESC"), {12, 11, 10}},
        {"no row", QStringLiteral("tx_nr = ?1"), {QStringLiteral("C")}, {}, {}},
    };
    for (const Case &c : cases) {
        const auto laps = LoadEntities<TKindsLap>(*engine_, c.condition, c.parameters, c.orderBy);
        std::vector<int> groups;
        for (const auto &lap : laps)
            groups.push_back(lap->group);
        EXPECT_EQ(groups, c.groups) << c.name;
    }
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), 4);

    // One entity: the first row; none leaves the entity as it was.
    TKindsLap lap(*engine_);
    // Two rows match A, groups 10 and 13; the one with the lower key is taken.
    ASSERT_TRUE(lap.LoadFirst(QStringLiteral("tx_nr = ?1"), {QStringLiteral("A")}));
    EXPECT_EQ(lap.GetKey(), keys[0]);
    // Changed in memory only, so a failed load that cleared or reloaded the object would show.
    lap.group = 99;
    EXPECT_FALSE(lap.LoadFirst(QStringLiteral("tx_nr = ?1"), {QStringLiteral("C")}));
    EXPECT_EQ(lap.group, 99);
    EXPECT_EQ(lap.GetKey(), keys[0]);

    // A list appends what it loads.
    class TLapList : public TBaseListOf<TKindsLap> {
    public:
        using TBaseListOf::TBaseListOf;
    } list(*engine_);
    // The return value counts the rows of this call, while the list keeps growing: first 12, then
    // 10 and 13, so list[2] is 13.
    EXPECT_EQ(list.LoadWhere(QStringLiteral("tx_nr = ?1"), {QStringLiteral("B")}), 1);
    EXPECT_EQ(list.LoadWhere(QStringLiteral("tx_nr = ?1"), {QStringLiteral("A")}), 2);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->group, 12);
    EXPECT_EQ(list[2]->group, 13);
}

TEST_F(ColumnMapTest, LoadingFailuresReachTheCallerAndGiveTheQueryBack)
{
    EXPECT_THROW(LoadEntities<TKindsLap>(*engine_, QStringLiteral("no_such_column = ?1"), {1}), TSqliteError);
    // Parameters that do not match the condition's are a mistake, not NULLs.
    EXPECT_THROW(LoadEntities<TKindsLap>(*engine_, QStringLiteral("tx_nr = ?2"), {1}), TSqliteError);
    // One value too few, and in the next line one too many: both are refused, not filled up with
    // NULL or cut short.
    EXPECT_THROW(LoadEntities<TKindsLap>(*engine_, QStringLiteral("tx_nr = ?1"), {}), TSqliteError);
    EXPECT_THROW(LoadEntities<TKindsLap>(*engine_, QStringLiteral("tx_nr = ?1"), {1, 2}), TSqliteError);
    // A load that throws must still hand back its pooled query, or each failure would use up a
    // slot until the pool ran dry.
    for (int i = 0; i < engine_->GetPoolSize(); ++i)
        EXPECT_FALSE(engine_->GetPoolSlot(i)->GetInUse());
    engine_->Close(true);
    EXPECT_THROW(LoadEntities<TKindsLap>(*engine_), TSqliteError);
}

TEST_F(ColumnMapTest, MessageLogRowsGoInAndComeBackByCondition)
{
    const QDateTime when(QDate(2024, 5, 17), QTime(13, 45, 30, 250));
    struct Row {
        const char *text;
        int source;
        int type;
    };
    // The third text contains a percent sign and %1, which would be altered if the message were
    // used as a format on its way to the table.
    const Row rows[] = {{"Inserted Club \"A\" [Key: 1]", 9, 1}, {"Version check failed", 11, 2},
                        {"100% of \"%1\" loaded", 8, 1}};
    for (const Row &row : rows) {
        TEventLog entry(*engine_, QString::fromUtf8(row.text), row.source, row.type);
        entry.SetDate(when);
        entry.Insert();
    }

    // Types 1, 2 and 1 were inserted, so the first and third rows match; descending keys put the
    // third first.
    const auto information = LoadEntities<TEventLog>(*engine_, QStringLiteral("msg_type = ?1"), {1},
                                                     QStringLiteral("key DESC"));
    ASSERT_EQ(information.size(), 2u);
    EXPECT_EQ(information[0]->GetMsg(), QStringLiteral("100% of \"%1\" loaded"));
    EXPECT_EQ(information[0]->GetMsgSource(), 8);
    EXPECT_EQ(information[0]->GetMsgType(), 1);
    EXPECT_EQ(information[0]->GetDate(), when);
    EXPECT_EQ(information[1]->GetMsg(), QStringLiteral("Inserted Club \"A\" [Key: 1]"));
    EXPECT_GT(information[0]->GetKey(), information[1]->GetKey());

    // Source and type are 8-bit: a stored number beyond that is unknown (0),
    // never wrapped onto a known source.
    Db().Exec(QStringLiteral("INSERT INTO message (msg_source, msg_type, date, msg) VALUES (258, 2, 45000.5, 'wide')"));
    TEventLog wide(*engine_);
    ASSERT_TRUE(wide.LoadFirst(QStringLiteral("msg = ?1"), {QStringLiteral("wide")}));
    // Wrapped to 8 bits, 258 would become 2, a valid-looking source. The type beside it fits and
    // is read normally.
    EXPECT_EQ(wide.GetMsgSource(), 0);
    EXPECT_EQ(wide.GetMsgType(), 2);
}

// ---- Kept statements --------------------------------------------------------------

// The statements of the connection that are prepared (not finalised).
QStringList PreparedStatements(TSqliteDb &db)
{
    QStringList texts;
    // Passing null yields the connection's first statement, passing a statement yields the one
    // after it, and null ends the walk.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db.Handle(), nullptr); s; s = sqlite3_next_stmt(db.Handle(), s))
        texts << QString::fromUtf8(sqlite3_sql(s));
    return texts;
}

// How often the first statement beginning with the given text has run, or -1 if there is none,
// which keeps "not prepared" apart from "never run".
int RunsOf(TSqliteDb &db, const QString &sqlStart)
{
    for (sqlite3_stmt *s = sqlite3_next_stmt(db.Handle(), nullptr); s; s = sqlite3_next_stmt(db.Handle(), s)) {
        if (QString::fromUtf8(sqlite3_sql(s)).startsWith(sqlStart))
            return sqlite3_stmt_status(s, SQLITE_STMTSTATUS_RUN, 0);
    }
    return -1;
}

TEST_F(ColumnMapTest, InsertAndUpdateReuseOneStatementEachUntilTheEngineCloses)
{
    constexpr int kLaps = 200;
    TKindsLap lap(*engine_);
    for (int i = 0; i < kLaps; ++i) {
        lap.group = i;
        lap.Insert();
    }
    // The object keeps the key of its last insert, so all 200 updates hit that one row; its group
    // ends at -199, while the row count stays 200.
    for (int i = 0; i < kLaps; ++i) {
        lap.group = -i;
        ASSERT_TRUE(lap.Update());
    }
    EXPECT_EQ(engine_->KeptStatementCount(), 2);
    // Besides the connection's own two of the outermost transaction.
    QStringList prepared = PreparedStatements(Db());
    // The transaction statements name the savepoint qor_sp1 at their end; without them only the
    // entity's insert and update remain.
    prepared.removeIf([](const QString &sql) { return sql.endsWith(QLatin1String(" qor_sp1")); });
    EXPECT_EQ(prepared.size(), 2) << prepared.join(QStringLiteral(" | ")).toStdString();
    // A run count of 200 on a single statement proves the reuse: one prepared afresh for each
    // insert would show 1.
    EXPECT_EQ(RunsOf(Db(), QStringLiteral("INSERT INTO \"event\".\"laps\"")), kLaps);
    EXPECT_EQ(RunsOf(Db(), QStringLiteral("UPDATE \"event\".\"laps\"")), kLaps);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), kLaps);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT group_id FROM event.laps WHERE key = %1").arg(lap.GetKey())),
              -(kLaps - 1));

    // A statement that failed is reset: it neither holds the database nor
    // keeps the engine from closing, and it runs again with the next values.
    Db().Exec(QStringLiteral("DELETE FROM event.laps"));
    // The table had to be emptied first, because its 200 rows share the transponder "none" and the
    // unique index could not be created over them. In SQLite the schema goes before the index
    // name, not the table name.
    Db().Exec(QStringLiteral("CREATE UNIQUE INDEX event.laps_unique_tx ON laps (tx_nr)"));
    lap.transponder = QStringLiteral("4711");
    lap.Insert();
    EXPECT_THROW(lap.Insert(), TSqliteError);
    // The failed insert must also have ended the transaction it opened for itself.
    EXPECT_FALSE(Db().InTransaction());
    lap.transponder = QStringLiteral("4712");
    EXPECT_GT(lap.Insert(), 0u);
    // Still the same two: the failed statement was kept for the next insert, not replaced by a
    // third.
    EXPECT_EQ(engine_->KeptStatementCount(), 2);

    EXPECT_NO_THROW(engine_->Close(true));
    EXPECT_EQ(engine_->KeptStatementCount(), 0);
    EXPECT_FALSE(engine_->IsOpen());

    // Opened again, the statements are prepared anew.
    engine_->Open(true);
    // The index is stored in the database and still applies after reopening, so a new transponder
    // is needed. With 4711 and 4712 from before the close, that makes three rows.
    lap.transponder = QStringLiteral("4713");
    EXPECT_GT(lap.Insert(), 0u);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), 3);
}

TEST_F(ColumnMapTest, AKeptStatementTakesPartInTheTransactionItRunsIn)
{
    TKindsLap lap(*engine_);
    lap.Insert();
    {
        // Each insert's own transaction is nested in this one, so finishing an insert does not
        // make its row permanent; leaving the block takes both rows back and only the one inserted
        // before remains.
        TSqliteTransaction transaction(Db());
        lap.Insert();
        lap.Insert();
        // Left without commit: rolled back.
    }
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), 1);
    {
        TSqliteTransaction transaction(Db());
        lap.Insert();
        transaction.Commit();
    }
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM event.laps")), 2);
    EXPECT_FALSE(Db().InTransaction());
    // Neither the rollback nor the commit may leave a kept statement running, or the engine could
    // not close.
    EXPECT_NO_THROW(engine_->Close(true));
}

} // namespace
