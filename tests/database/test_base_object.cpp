/*
 * Exercises the entity base class, its event log and its lists against the engine and tables that
 * the fixture supplies. Small test entities hand the base a column map tying C++ members to table
 * columns; Insert, Update and Delete then work from that map. Results are mostly checked by
 * reading the tables back with separate queries, so a value held only in the object does not pass
 * for a stored one. The message table serves as the record of audit lines. Several tests finish by
 * checking that every pooled query has been given back.
 */
#include "common/Routines.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include "EngineFixture.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// A club as the entities of the data model are built: its columns and its
// audit texts, nothing else.
class TTestClub : public TBaseObject {
public:
    // The map is a parameter so that a derived class can hand in a different one for the same
    // members; TBrokenClub does so.
    explicit TTestClub(TNexus_ServerEngine &engine, const TColumnMap &columns = Columns())
        : TBaseObject(engine, columns)
    {
        // Called in this body because name and initial do not exist yet while the base constructor
        // runs; anything that reaches the mapped members has to wait until here.
        Clear();
    }

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        // Built on the first call and then shared by all clubs. Being static, it outlives every
        // entity that was given the reference.
        static const TColumnMap map(QStringLiteral("clubs"), {
            Column("clubinitial", &TTestClub::initial),
            Column("clubname", &TTestClub::name),
        });
        return map;
    }
    void Reset() override { Clear(); }

    QString name;
    QString initial;

protected:
    // The key is read when the text is made, so after an insert this has to run once the new key
    // is set; otherwise the line would say [Key: 0]. Passing both values to one arg() call keeps a
    // "%2" inside a club name from being replaced.
    QString AuditText(TRowOperation operation) const override
    {
        return AuditLine(operation, QStringLiteral("Club \"%1\" [Key: %2]").arg(name, QString::number(GetKey())));
    }
};

// A club whose table lacks one of its columns: every statement fails.
class TBrokenClub : public TTestClub {
public:
    // Columns() here means the one declared in this class, which hides the base's; without that
    // declaration the club would get the working map.
    explicit TBrokenClub(TNexus_ServerEngine &engine) : TTestClub(engine, Columns()) {}

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        // The extra column reuses an existing member, since only its name matters: the table has
        // no such column, so SQLite rejects the statement.
        static const TColumnMap map(QStringLiteral("clubs"), {
            Column("clubinitial", &TTestClub::initial),
            Column("clubname", &TTestClub::name),
            Column("no_such_column", &TTestClub::initial),
        });
        return map;
    }
};

// A lap: no sync_key, f_key or locked column, no audit line, and update and
// delete go by the key alone.
class TTestLap : public TBaseObject {
public:
    explicit TTestLap(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns()
    {
        using namespace ColumnMap;
        static const TColumnMap map(QStringLiteral("laps"), {
            Column("pilot_id", &TTestLap::pilot),
            Column("l_time", &TTestLap::lapTime),
        }, {}, TRowRules{.resolveByForeignKey = false});
        return map;
    }
    void Reset() override { Clear(); }

    int pilot = 0;
    int lapTime = 0;
};

// Filled by position from the SELECT in Messages(), so the members must stay in the order of its
// columns.
struct TMessageRow {
    QString msg;
    int type;
    int source;
    QDateTime date;
};

class BaseObjectTest : public TEngineFixture {
protected:
    // No message-log rows kept from earlier tests.
    void SetUp() override
    {
        TEngineFixture::SetUp();
        SetEventLogSink({});
    }
    // Some tests install a sink for their own engine. Dropping it here keeps a later test from
    // writing through it.
    void TearDown() override { SetEventLogSink({}); }

    // Gives a club that is not stored yet and has key 0; the caller decides on Insert. The initial
    // is the first three characters, blanks included: "RC Nord" gives "RC ".
    std::unique_ptr<TTestClub> NewClub(const QString &name)
    {
        auto club = std::make_unique<TTestClub>(*engine_);
        club->name = name;
        club->initial = name.left(3);
        return club;
    }

    // Ordering by key puts the rows in the order they were written, which is why tests may take
    // the first as the oldest and the last as the newest.
    std::vector<TMessageRow> Messages()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT msg, msg_type, msg_source, date FROM message ORDER BY key"));
        std::vector<TMessageRow> rows;
        for (query->Open(); !query->Eof(); query->Next()) {
            rows.push_back({query->FieldText(0), static_cast<int>(query->FieldInt(1)),
                            static_cast<int>(query->FieldInt(2)), query->FieldDateTime(3)});
        }
        return rows;
    }

    QStringList MessageTexts()
    {
        QStringList texts;
        for (const TMessageRow &row : Messages())
            texts << row.msg;
        return texts;
    }

    // Values come back as text, so numbers are compared as strings, 42 as "42". A missing row
    // shows as "<no row>", which is how the delete test recognises it.
    QString ClubValue(uint32_t key, const QString &column) { return Stored(QStringLiteral("clubs"), key, column); }

    int64_t Count(const QString &table)
    {
        // A table name cannot be bound as a statement parameter, so it goes into the SQL text as a
        // quoted identifier.
        return engine_->GetDatabase().QueryInt(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table));
    }

    // Goes through the whole pool, so a query still borrowed after a nested or failed operation
    // shows up with its slot number.
    void ExpectNoQueryInUse()
    {
        for (int i = 0; i < engine_->GetPoolSize(); ++i)
            EXPECT_FALSE(engine_->GetPoolSlot(i)->GetInUse()) << "pool slot " << i;
    }

};

TEST_F(BaseObjectTest, InsertStoresTheCommonColumnsAndWritesTheAuditLine)
{
    auto club = NewClub(QStringLiteral("RC Nord"));
    club->SetSyncKey(42);
    club->SetLocked(true);
    // The accepted window is a second wider than the call at both ends, so that rounding of the
    // stored date cannot fail the test.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    const uint32_t key = club->Insert();

    EXPECT_GT(key, 0u);
    EXPECT_EQ(club->GetKey(), key);
    // No f_key was set on the club: Insert made one and left it in the object, and the stored
    // column must hold the same value.
    EXPECT_NE(club->GetForeignKey(), 0);
    EXPECT_EQ(ClubValue(key, QStringLiteral("clubname")), QStringLiteral("RC Nord"));
    EXPECT_EQ(ClubValue(key, QStringLiteral("clubinitial")), QStringLiteral("RC "));
    EXPECT_EQ(ClubValue(key, QStringLiteral("sync_key")), QStringLiteral("42"));
    EXPECT_EQ(ClubValue(key, QStringLiteral("f_key")), QString::number(club->GetForeignKey()));
    EXPECT_EQ(ClubValue(key, QStringLiteral("locked")), QStringLiteral("1"));

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, QStringLiteral("Inserted Club \"RC Nord\" [Key: %1]").arg(key));
    EXPECT_EQ(messages[0].type, 1);
    EXPECT_EQ(messages[0].source, 9);
    EXPECT_GE(messages[0].date, before);
    EXPECT_LE(messages[0].date, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(BaseObjectTest, InsertingTheSameObjectTwiceGivesTwoRows)
{
    auto club = NewClub(QStringLiteral("Twice"));
    const uint32_t firstKey = club->Insert();
    // Must be saved before the second Insert, which puts a new f_key in the object; afterwards the
    // object describes the second row only.
    const int64_t firstForeignKey = club->GetForeignKey();
    const uint32_t secondKey = club->Insert();

    EXPECT_NE(firstKey, secondKey);
    EXPECT_NE(firstForeignKey, club->GetForeignKey());
    EXPECT_EQ(Count(QStringLiteral("clubs")), 2);
    EXPECT_EQ(ClubValue(firstKey, QStringLiteral("f_key")), QString::number(firstForeignKey));
    EXPECT_EQ(ClubValue(secondKey, QStringLiteral("f_key")), QString::number(club->GetForeignKey()));
}

// Update and delete find the row by key, or by f_key when the key is 0; the
// entity then carries the key of the row found.
TEST_F(BaseObjectTest, UpdateAndDeleteFindTheRowByKeyOrByForeignKey)
{
    // Both passes use the same database, so rows left by the first are still there in the second.
    // The checks therefore go by the keys of this pass instead of by row counts.
    for (const bool byForeignKey : {false, true}) {
        SCOPED_TRACE(byForeignKey ? "by f_key" : "by key");
        auto other = NewClub(QStringLiteral("Other"));
        other->Insert();
        auto stored = NewClub(QStringLiteral("Stored"));
        const uint32_t key = stored->Insert();

        // A separate object that knows the stored row by one identifier only. In the f_key pass
        // its key is still 0, so the right key after Update can only have come from the look-up.
        auto club = NewClub(QStringLiteral("Renamed"));
        club->SetSyncKey(5);
        if (byForeignKey)
            club->SetForeignKeyText(QString::number(stored->GetForeignKey()));
        else
            club->SetKey(key);
        ASSERT_TRUE(club->Update());
        EXPECT_EQ(club->GetKey(), key);
        EXPECT_EQ(ClubValue(key, QStringLiteral("clubname")), QStringLiteral("Renamed"));
        EXPECT_EQ(ClubValue(key, QStringLiteral("sync_key")), QStringLiteral("5"));
        // An update keeps the stored f_key.
        EXPECT_EQ(ClubValue(key, QStringLiteral("f_key")), QString::number(stored->GetForeignKey()));
        // A statement with too wide a condition would have renamed this row too.
        EXPECT_EQ(ClubValue(other->GetKey(), QStringLiteral("clubname")), QStringLiteral("Other"));
        EXPECT_EQ(MessageTexts().last(), QStringLiteral("Updated Club \"Renamed\" [Key: %1]").arg(key));

        // Update has just filled in the key. Setting it back to 0 makes Delete search by f_key as
        // well, instead of taking the easier path by key.
        if (byForeignKey)
            club->SetKey(0);
        ASSERT_TRUE(club->Delete());
        EXPECT_EQ(club->GetKey(), key);
        EXPECT_EQ(ClubValue(key, QStringLiteral("clubname")), QStringLiteral("<no row>"));
        EXPECT_EQ(ClubValue(other->GetKey(), QStringLiteral("clubname")), QStringLiteral("Other"));
        const auto messages = Messages();
        EXPECT_EQ(messages.back().msg, QStringLiteral("Deleted Club \"Renamed\" [Key: %1]").arg(key));
        EXPECT_EQ(messages.back().type, 1);
        EXPECT_EQ(messages.back().source, 9);
    }
}

TEST_F(BaseObjectTest, UpdateAndDeleteOfAMissingRowReportFailureAndWriteNoAuditLine)
{
    auto stored = NewClub(QStringLiteral("Stored"));
    const uint32_t storedKey = stored->Insert();
    const QStringList messagesBefore = MessageTexts();

    struct Case {
        const char *name;
        uint32_t key;
        int64_t foreignKey;
    };
    // The foreign key is set in every case, to 0 where it is not the subject, so each case fails
    // for the reason in its name.
    const Case cases[] = {
        {"unknown key", storedKey + 100, 0},
        {"unknown f_key", 0, 123456789},
        // No row must be picked for an entity that was never stored.
        {"key and f_key 0", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto club = NewClub(QStringLiteral("Ghost"));
        club->SetKey(c.key);
        club->SetForeignKey(c.foreignKey);
        EXPECT_FALSE(club->Update());
        // A failed look-up must leave the key as it was, 0 in the last two cases, so the Delete
        // that follows starts from the same state.
        EXPECT_EQ(club->GetKey(), c.key);
        EXPECT_FALSE(club->Delete());
    }
    // Comparing the whole list also catches an audit line written for an operation that changed
    // nothing.
    EXPECT_EQ(MessageTexts(), messagesBefore);
    EXPECT_EQ(Count(QStringLiteral("clubs")), 1);
    EXPECT_EQ(ClubValue(storedKey, QStringLiteral("clubname")), QStringLiteral("Stored"));
}

TEST_F(BaseObjectTest, EntityWithoutCommonColumnsOrAuditTextStoresOnlyItsColumns)
{
    TTestLap lap(*engine_);
    lap.pilot = 7;
    lap.lapTime = 12345;
    const uint32_t key = lap.Insert();
    EXPECT_GT(key, 0u);
    // The table has no f_key column, so unlike a club the lap is not given a value on Insert.
    EXPECT_EQ(lap.GetForeignKey(), 0);

    lap.lapTime = 999;
    EXPECT_TRUE(lap.Update());
    EXPECT_EQ(engine_->GetDatabase().QueryInt(QStringLiteral("SELECT l_time FROM laps WHERE key = %1").arg(key)), 999);
    EXPECT_TRUE(lap.Delete());
    EXPECT_EQ(Count(QStringLiteral("laps")), 0);
    // The class does not override AuditText, so none of the three operations has left a message
    // row.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BaseObjectTest, OperationsRunWhileAnotherQueryIsOpen)
{
    // In an empty table these get keys 1 and 2, the limit used in the SELECT below. The two copies
    // come after them, which makes four rows at the end.
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B")})
        NewClub(name)->Insert();

    {
        TQueryGuard outer(*engine_);
        // The rows inserted meanwhile must not feed the loop.
        outer->SetSQL(QStringLiteral("SELECT key, clubname FROM clubs WHERE key <= 2 ORDER BY key"));
        QStringList seen;
        for (outer->Open(); !outer->Eof(); outer->Next()) {
            auto club = NewClub(outer->FieldText(1) + QStringLiteral("-copy"));
            const uint32_t key = club->Insert();
            club->name += QStringLiteral("!");
            // Found by f_key: the look-up borrows a second query.
            club->SetKey(0);
            EXPECT_TRUE(club->Update());
            EXPECT_EQ(club->GetKey(), key);
            seen << outer->FieldText(1);
        }
        EXPECT_EQ(seen, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // Checked while the outer guard is still in scope: it holds one query and the look-up
        // inside the loop needed another.
        EXPECT_GE(engine_->GetPoolSize(), 2);
    }
    ExpectNoQueryInUse();
    EXPECT_EQ(Count(QStringLiteral("clubs")), 4);
    EXPECT_NO_THROW(engine_->Close(true));
}

TEST_F(BaseObjectTest, AFailingStatementReachesTheCallerAndLeavesNothingOpen)
{
    auto stored = NewClub(QStringLiteral("Stored"));
    stored->Insert();

    TBrokenClub broken(*engine_);
    broken.name = QStringLiteral("Broken");
    EXPECT_THROW(broken.Insert(), TSqliteError);
    // The key of an existing row gives Update a target. A missing row would only make it return
    // false, whereas here the statement itself has to fail.
    broken.SetKey(stored->GetKey());
    EXPECT_THROW(broken.Update(), TSqliteError);

    // One club and one message, both from the stored club: the failed calls have added neither a
    // row nor an audit line.
    EXPECT_EQ(Count(QStringLiteral("clubs")), 1);
    EXPECT_EQ(MessageTexts().size(), 1);
    ExpectNoQueryInUse();
    EXPECT_NO_THROW(engine_->Close(true));

    // With the engine closed, operations fail instead of writing nowhere.
    EXPECT_THROW(stored->Insert(), TSqliteError);
    EXPECT_THROW(stored->Update(), TSqliteError);
}

TEST(ForeignKeyTest, EveryValueIsNewAndNoneEndsIn999)
{
    // The last three digits run from 000 to 998, so one millisecond has room for at most 999
    // values. 100000 values therefore need at least 101 different milliseconds, however fast the
    // loop runs.
    constexpr int kCount = 100000;
    std::unordered_set<int64_t> seen;
    seen.reserve(kCount);
    // Taken before the first value is made, so it is a lower bound for the time part of all of
    // them.
    const int64_t startMs = TBaseObject::TimestampMs();
    for (int i = 0; i < kCount; ++i) {
        const int64_t value = TBaseObject::NewForeignKey();
        ASSERT_NE(value % 1000, 999) << value;
        // insert() reports false in second when the value is already in the set, which is how a
        // repeat is noticed.
        ASSERT_TRUE(seen.insert(value).second) << "repeated " << value;
    }
    // The values keep the form: milliseconds since 1970 x 1000 + digits.
    const int64_t first = *std::min_element(seen.begin(), seen.end());
    // Dividing by 1000 drops the three digits and leaves the milliseconds: 1734000000000123
    // becomes 1734000000000. The minute of tolerance in the upper bound allows for a slow machine.
    EXPECT_GE(first / 1000, startMs);
    EXPECT_LE(first / 1000, startMs + 60000);
}

TEST(ForeignKeyTest, TextIsReadAsSigned64BitDecimal)
{
    struct Case {
        const char *text;
        int64_t value;
    };
    // Text that is not a number as a whole gives 0: "12ab" is not read as 12, and twenty nines,
    // too large for 64 bits, are not cut down to the maximum.
    const Case cases[] = {
        {"1734000000000123", 1734000000000123},
        {"9223372036854775807", INT64_MAX},
        {"-42", -42},
        {"", 0},
        {"12ab", 0},
        {"99999999999999999999", 0},
    };
    // The engine is never opened here; the club only needs one to refer to, and setting a foreign
    // key touches no database.
    TNexus_ServerEngine engine(QStringLiteral("/nonexistent"));
    TTestClub club(engine);
    for (const Case &c : cases) {
        // Starting from 1 makes the expected zeros meaningful: unreadable text must overwrite the
        // old value, not leave it standing.
        club.SetForeignKey(1);
        club.SetForeignKeyText(QString::fromUtf8(c.text));
        EXPECT_EQ(club.GetForeignKey(), c.value) << c.text;
    }
}

TEST(UpperCaseUmlautsTest, UpperCasesLatinLettersAndUmlautsOnly)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    // Narrower than QString::toUpper(), which would also change é and turn ß into "SS". Here both
    // stay, and so does the length of the text.
    const Case cases[] = {
        {"abcxyz", "ABCXYZ"},
        {"müller", "MÜLLER"},
        {"bär öl", "BÄR ÖL"},
        {"café", "CAFé"},
        {"straße", "STRAßE"},
        {"ABC 123 ;-", "ABC 123 ;-"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UpperCaseUmlauts(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
        // The list class offers the same function under its own name, and the two must agree.
        EXPECT_EQ(TBaseList::UpperCaseUmlauts(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}

// ---- TEventLog -------------------------------------------------------------

TEST_F(BaseObjectTest, EventLogRowsCarryTheirSourceTypeDateAndText)
{
    TEventLog empty(*engine_);
    EXPECT_EQ(empty.GetMsgSource(), 2);
    EXPECT_EQ(empty.GetMsgType(), 2);
    EXPECT_TRUE(empty.GetMsg().isEmpty());

    // The constructor takes source before type, here 8 and 3, while the WriteEventLog calls take
    // type before source. The text holds "100%" and "%1" to show that it is stored as it stands
    // and not treated as a format.
    TEventLog entry(*engine_, QStringLiteral("Loaded 100% of \"%1\""), 8, 3);
    entry.SetDate(QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30, 250)));
    // Returns 0 although the row is written, so the result says nothing about success; a closed
    // engine gives 0 too.
    EXPECT_EQ(entry.Insert(), 0u);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, QStringLiteral("Loaded 100% of \"%1\""));
    EXPECT_EQ(messages[0].source, 8);
    EXPECT_EQ(messages[0].type, 3);
    EXPECT_EQ(messages[0].date, QDateTime(QDate(2024, 5, 17), QTime(13, 45, 30, 250)));
}

TEST_F(BaseObjectTest, EventLogMatchesTextIgnoringCase)
{
    TEventLog entry(*engine_, QStringLiteral("Inserted Club \"Müller\" [Key: 3]"), 9, 1);
    struct Case {
        const char *search;
        bool matches;
    };
    // An empty search matches every entry. "key: 3]" is found as plain text, its bracket having no
    // special meaning, and the umlaut cases must match in either direction of case.
    const Case cases[] = {
        {"", true}, {"club", true}, {"MÜLLER", true}, {"müll", true}, {"key: 3]", true},
        {"Key: 4", false}, {"Deleted", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(entry.MatchesText(QString::fromUtf8(c.search)), c.matches) << c.search;
    EXPECT_TRUE(TEventLog(*engine_).MatchesText(QString()));
}

TEST_F(BaseObjectTest, AFailingMessageTableNeverFailsTheOperation)
{
    // Only the audit table goes, so the club itself can still be stored while writing its audit
    // line fails.
    engine_->GetDatabase().Exec(QStringLiteral("DROP TABLE message"));
    auto club = NewClub(QStringLiteral("Quiet"));
    uint32_t key = 0;
    // The key is assigned inside the macro so that it can be checked afterwards: the insert must
    // have worked in full, not merely kept quiet.
    EXPECT_NO_THROW(key = club->Insert());
    EXPECT_GT(key, 0u);
    EXPECT_NO_THROW(club->WriteEventLog(QStringLiteral("lost"), 1, 9));
    // The message table object itself reports the failure.
    TEventLog entry(*engine_, QStringLiteral("direct"), 2, 1);
    EXPECT_THROW(entry.Insert(), TSqliteError);
    ExpectNoQueryInUse();
}

TEST_F(BaseObjectTest, EventLogWritesNothingWhileTheEngineIsClosed)
{
    // Installed before closing, so the free WriteEventLog below has a sink to go to, and it is
    // that sink which meets the closed engine.
    InstallEventLogSink(*engine_);
    auto club = NewClub(QStringLiteral("Early"));
    engine_->Close(true);

    TEventLog entry(*engine_, QStringLiteral("closed"), 2, 1);
    EXPECT_EQ(entry.Insert(), 0u);
    EXPECT_NO_THROW(club->WriteEventLog(QStringLiteral("closed"), 1, 9));
    EXPECT_NO_THROW(WriteEventLog(QStringLiteral("TCore_Manager"), QStringLiteral("closed"), 1, 11));

    // The club was never inserted and owes no audit line, so an empty table shows that the three
    // texts were dropped and not held back until reopening.
    engine_->Open(true);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BaseObjectTest, TheCommonWriteEventLogLandsInTheMessageTable)
{
    InstallEventLogSink(*engine_);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The first argument, the name of the caller, does not appear in the stored text. The numbers
    // are type 2 and source 11, in that order.
    WriteEventLog(QStringLiteral("TCore_HttpManager"), QStringLiteral("Version check failed"), 2, 11);
    WriteEventLogText(QStringLiteral("Started"), 1, 2);

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].msg, QStringLiteral("Version check failed"));
    EXPECT_EQ(messages[0].type, 2);
    EXPECT_EQ(messages[0].source, 11);
    EXPECT_GE(messages[0].date, before);
    EXPECT_EQ(messages[1].msg, QStringLiteral("Started"));
    EXPECT_EQ(messages[1].source, 2);

    // Without the sink the row waits for the next one.
    SetEventLogSink({});
    WriteEventLogText(QStringLiteral("later"), 1, 2);
    EXPECT_EQ(Messages().size(), 2u);
    // Installing the sink is enough to deliver the waiting row; no further write is needed to push
    // it out.
    InstallEventLogSink(*engine_);
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[2].msg, QStringLiteral("later"));
}

// ---- TBaseList ---------------------------------------------------------------

// Records the order in which items are destroyed.
class TTracedClub : public TTestClub {
public:
    TTracedClub(TNexus_ServerEngine &engine, const QString &clubName, QStringList *destroyed)
        : TTestClub(engine), destroyed_(destroyed)
    {
        // Set in the body because name belongs to the base class, whose constructor has already
        // run Clear().
        name = clubName;
    }
    // The body runs before the base members are destroyed, so name can still be read here.
    ~TTracedClub() override { *destroyed_ << name; }

private:
    // Not owned, and written to by the destructor, so it must outlive the club. The tests declare
    // the QStringList ahead of the list of clubs, which means it is destroyed after it.
    QStringList *destroyed_;
};

class TTestClubList : public TBaseListOf<TTestClub> {
public:
    using TBaseListOf::TBaseListOf;

    void InitTable() override { BindTable(QStringLiteral("clubs")); }
    // The callback gets two neighbours and says whether they must change places: for b, a it
    // compares "A" < "B" and they swap. The comparison has to stay strict; with <= equal names
    // would swap as well and lose their order.
    void Sort() override
    {
        SortBy([](const TTestClub &later, const TTestClub &earlier) {
            return later.name.toUpper() < earlier.name.toUpper();
        });
    }
    // Joins name and initial, so that clubs with equal names can be told apart in the result.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < Count(); ++i)
            names << Item(i)->name + Item(i)->initial;
        return names;
    }
};

TEST_F(BaseObjectTest, ListFreesItsItemsLastToFirstAndRemoveDoesNotFree)
{
    QStringList destroyed;
    auto list = std::make_unique<TTestClubList>(*engine_);
    EXPECT_EQ(list->GetSeparator(), u';');
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")})
        list->Add(new TTracedClub(*engine_, name, &destroyed));

    // Takes over "B" before it leaves the list. Remove only drops the entry, so without this owner
    // nothing would free the club.
    std::unique_ptr<TTestClub> removed(list->Item(1));
    list->Remove(1);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_TRUE(destroyed.isEmpty());

    list->ClearAndFree();
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("D"), QStringLiteral("C"), QStringLiteral("A")}));
    EXPECT_EQ(list->Count(), 0);

    // Covers the other way of freeing: destroying the list must free what it still holds, without
    // a call to ClearAndFree.
    list->Add(new TTracedClub(*engine_, QStringLiteral("E"), &destroyed));
    list.reset();
    EXPECT_EQ(destroyed.last(), QStringLiteral("E"));
    removed.reset();
    EXPECT_EQ(destroyed.last(), QStringLiteral("B"));
}

TEST_F(BaseObjectTest, ListClearsMarksAndResetsSyncKeys)
{
    TTestClubList list(*engine_);
    list.InitTable();
    for (int i = 1; i <= 3; ++i) {
        auto *club = new TTestClub(*engine_);
        club->name = QStringLiteral("Club %1").arg(i);
        club->SetSyncKey(i * 10);
        club->SetMark(true);
        club->Insert();
        list.Add(club);
    }
    // Stored in the same table but not in the list, which separates a reset of the listed items
    // from a reset of the table.
    TTestClub outsider(*engine_);
    outsider.SetSyncKey(99);
    outsider.Insert();

    list.ClearMarks();
    list.ResetSyncKeys(false);
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_FALSE(list[i]->GetMark());
        EXPECT_EQ(list[i]->GetSyncKey(), 0);
    }
    // With false only the objects are set to 0; the stored values still add up to 159.
    EXPECT_EQ(engine_->GetDatabase().QueryInt(QStringLiteral("SELECT sum(sync_key) FROM clubs")), 10 + 20 + 30 + 99);

    // In the database every row of the table is reset, not only the listed.
    list.ResetSyncKeys(true);
    EXPECT_EQ(engine_->GetDatabase().QueryInt(QStringLiteral("SELECT sum(sync_key) FROM clubs")), 0);
    ExpectNoQueryInUse();

    // A list of entities without a column map is bound to no table.
    TBaseList unbound(*engine_);
    EXPECT_THROW(unbound.ResetSyncKeys(true), TSqliteError);
}

TEST_F(BaseObjectTest, ListSortIsStableNeighbourSwapping)
{
    struct Case {
        QStringList names;     // name and initial: the initial tells equal names apart
        QStringList expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{QStringLiteral("b1")}, {QStringLiteral("b1")}},
        {{QStringLiteral("c1"), QStringLiteral("a1"), QStringLiteral("b1")},
         {QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1")}},
        // Equal names (ignoring case) keep their order.
        {{QStringLiteral("b1"), QStringLiteral("a1"), QStringLiteral("B2"), QStringLiteral("a2"), QStringLiteral("b3")},
         {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("B2"), QStringLiteral("b3")}},
        {{QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("b1"), QStringLiteral("a1")},
         {QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("d1")}},
    };
    for (const Case &c : cases) {
        TTestClubList list(*engine_);
        // The first character becomes the name and the rest the initial: "B2" gives name "B" and
        // initial "2", and only the name takes part in the sort.
        for (const QString &entry : c.names) {
            auto *club = new TTestClub(*engine_);
            club->name = entry.left(1);
            club->initial = entry.mid(1);
            list.Add(club);
        }
        list.Sort();
        EXPECT_EQ(list.Names(), c.expected) << c.names.join(u',').toStdString();
    }
}

TEST_F(BaseObjectTest, ListOfMappedEntitiesIsBoundAndFindsAddsAndFreesByIndexItemAndKey)
{
    QStringList destroyed;
    TTestClubList list(*engine_);
    // Bound to the map's table from the start, before any InitTable.
    ASSERT_NE(list.GetTable(), nullptr);
    // Compares pointers, not names: the list and a club created just for this line must share one
    // table object.
    EXPECT_EQ(list.GetTable(), TTestClub(*engine_).GetTable());

    // Added without sorting, so the indexes follow this order: c is 0, A is 1, b is 2 and a is 3.
    // The last is not inserted and keeps key 0.
    for (const char *name : {"c", "A", "b", "a"}) {
        auto club = std::make_unique<TTracedClub>(*engine_, QString::fromLatin1(name), &destroyed);
        if (QString::fromLatin1(name) != QStringLiteral("a"))
            club->Insert();
        list.Add(std::move(club), false);
    }
    TTestClub *const unsaved = list.Get(3);
    ASSERT_NE(unsaved, nullptr);
    EXPECT_EQ(unsaved->GetKey(), 0u);

    // None past either end; key 0 is never found, though an unsaved item has it.
    EXPECT_EQ(list.Get(-1), nullptr);
    EXPECT_EQ(list.Get(list.Count()), nullptr);
    EXPECT_EQ(list.FindByKey(0), nullptr);
    const uint32_t keyOfB = list.Get(2)->GetKey();
    EXPECT_EQ(list.FindByKey(keyOfB), list.Get(2));
    EXPECT_EQ(list.FindFirst([](const TTestClub &club) { return club.name == QStringLiteral("A"); }), list.Get(1));

    // A re-sort on adding puts the new item in its place and gives it back.
    auto added = std::make_unique<TTracedClub>(*engine_, QStringLiteral("B"), &destroyed);
    // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
    TTestClub *const addedItem = added.get();
    EXPECT_EQ(list.Add(std::move(added), true), addedItem);
    // The new B goes after b and the older a stays behind A, since names equal but for case keep
    // the order they had.
    EXPECT_EQ(list.Names(), (QStringList{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b"),
                                         QStringLiteral("B"), QStringLiteral("c")}));

    // Freeing: nothing outside the list, then by index, item and key.
    list.DeleteAt(-1);
    list.DeleteAt(list.Count());
    // Lives on the stack, so DeleteItem must not free an item it does not find in the list.
    TTestClub outsider(*engine_);
    list.DeleteItem(&outsider);
    EXPECT_FALSE(list.DeleteByKey(0));
    EXPECT_FALSE(list.DeleteByKey(keyOfB + 1000));
    EXPECT_EQ(list.Count(), 5);
    EXPECT_TRUE(destroyed.isEmpty());

    list.DeleteAt(0);
    list.DeleteItem(addedItem);
    // RemoveByKey frees the item, as the "b" in the destroyed names shows, whereas Remove by index
    // leaves it to the caller.
    EXPECT_TRUE(list.RemoveByKey(keyOfB));
    EXPECT_EQ(destroyed, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("b")}));
    EXPECT_EQ(list.Names(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    // The stored rows stay.
    EXPECT_EQ(engine_->GetDatabase().QueryInt(QStringLiteral("SELECT count(*) FROM clubs")), 3);
}

} // namespace
