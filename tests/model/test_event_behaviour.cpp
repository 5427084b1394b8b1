/*
 * Tests events, event types and event activation from the outside, through stored rows, log texts,
 * returned names and folders on disk. The test classes build on TEngineFixture, whose engine_ is
 * handed to the events, lists and master data, so an insert through one object can be read back
 * through another. Results are read from memory and also from the database, by Stored and by
 * AuditLines, which collects the messages of the log rows. The last group needs a real temporary
 * directory, because moving report folders is judged by the files left behind.
 */
#include "model/Event.h"
#include "model/EventType.h"
#include "model/MasterData.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/BaseObject.h"
#include "race/EventActivation.h"

#include "EngineFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Day 31 cannot be read as a month, so the expected names show which date layout was used:
// 31122013 or 20131231.
const QDateTime kNewYearsEve(QDate(2013, 12, 31), QTime(10, 0));

// One row of the naming table: the version picks the layout, and the event type matters only where
// that layout contains a type code.
struct FolderNameCase {
    int reportVersion;
    int eventType;
    const char *prefix;
    const char *expected;
};

class ReportFolderNameTest : public TEngineFixture, public ::testing::WithParamInterface<FolderNameCase> {};

TEST_P(ReportFolderNameTest, FollowsTheNamingScheme)
{
    const FolderNameCase &c = GetParam();
    TQOR_Event event(*engine_);
    event.SetDates(kNewYearsEve, kNewYearsEve);
    event.SetReportVersion(c.reportVersion);
    event.SetEventType(static_cast<uint8_t>(c.eventType));
    event.SetReportPrefix(QString::fromUtf8(c.prefix));
    EXPECT_EQ(event.GetReportFolderName(), QString::fromUtf8(c.expected));
}

// Versions -1, 0 and 2 give prefix then date, 3 gives date then prefix, and 4 does so with the
// year first. Version 1 starts with a code chosen by the event type, so type 2 with "abc" gives
// CR_31122013_ABC, while type 3 has no code and yields the "[ ! ]" marker, as do versions 5 and 7.
// The prefix is trimmed and upper-cased, and dots and spaces inside it become underscores: "a.b c"
// turns into A_B_C.
INSTANTIATE_TEST_SUITE_P(Cases, ReportFolderNameTest,
                         ::testing::Values(FolderNameCase{0, 1, " abc ", "ABC_31122013"},
                                           FolderNameCase{-1, 1, "abc", "ABC_31122013"},
                                           FolderNameCase{0, 1, "a.b c", "A_B_C_31122013"},
                                           FolderNameCase{1, 0, "abc", "IR_31122013_ABC"},
                                           FolderNameCase{1, 1, "abc", "NR_31122013_ABC"},
                                           FolderNameCase{1, 2, "abc", "CR_31122013_ABC"},
                                           FolderNameCase{1, 3, "abc", "[ ! ]"},
                                           FolderNameCase{2, 1, "abc", "ABC_31122013"},
                                           FolderNameCase{3, 1, "abc", "31122013_ABC"},
                                           FolderNameCase{4, 1, "abc", "20131231_ABC"},
                                           FolderNameCase{5, 1, "abc", "[ ! ]"},
                                           FolderNameCase{7, 1, "abc", "[ ! ]"}));

class EventBehaviourTest : public TEngineFixture {
protected:
    // Reads the log rows from the database on every call, so it also sees lines written since the
    // last call. Callers use last() and mid(), and so depend on the rows coming back in the order
    // they were written.
    QStringList AuditLines()
    {
        QStringList texts;
        for (const auto &row : LoadEntities<TEventLog>(*engine_))
            texts << row->GetMsg();
        return texts;
    }
};

TEST_F(EventBehaviourTest, DateTextShowsOneDateOrBothThroughTheLanguageText)
{
    struct Texts : ITextSource {
        // Answers for a single id and returns a null string for others, so the " to " wording can
        // appear only if the event asks for exactly this id.
        QString GetText(int id) const override { return id == 0x307E ? QStringLiteral("%s to %s (%d)") : QString(); }
    } texts;
    TQOR_Event event(*engine_);
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0, 0));
    struct Case {
        QDateTime end;
        const ITextSource *texts;
        const char *expected;
    } cases[] = {
        {start, &texts, "01.03.2026"},
        {start.addSecs(3600), nullptr, "01.03.2026 - 01.03.2026"},
        // A language text with more placeholders than arguments still gives a text.
        {start.addDays(1), &texts, "01.03.2026 to 02.03.2026 ()"},
    };
    // The choice between one date and two depends on the full date and time: an end one hour later
    // on the same day still prints the date twice. Without a text source the dates are joined by "
    // - ".
    for (const Case &c : cases) {
        event.SetDates(start, c.end);
        EXPECT_EQ(event.GetDateText(c.texts), QString::fromUtf8(c.expected));
    }
}

TEST_F(EventBehaviourTest, FilterMatchesNameAndAssociationButNotThePrefix)
{
    TQOR_Event event(*engine_);
    event.SetEventName(QStringLiteral("Winter Cup"));
    event.SetBlock(QStringLiteral("Süd-Verband"));
    event.SetReportPrefix(QStringLiteral("WXYZ"));
    // An empty filter matches every event. The other filters differ from the stored text in case,
    // including the non-ASCII Ü, and match a part of it.
    for (const char *filter : {"", "cup", "SÜD", "verband"})
        EXPECT_TRUE(event.MatchesFilter(QString::fromUtf8(filter))) << filter;
    // The prefix was set to WXYZ above, so a match here would mean that the filter had started to
    // search it.
    EXPECT_FALSE(event.MatchesFilter(QStringLiteral("wxyz")));
}

TEST_F(EventBehaviourTest, TheOnlineEventIsCreatedOnceAndFoundByItsFlag)
{
    TQOR_EventList events(*engine_);
    TQOR_Event *first = events.GetOrCreateOnlineEvent(1);
    ASSERT_NE(first, nullptr);
    // Compares pointers: the second call must return the item already held by the list, not an
    // equal copy.
    EXPECT_EQ(events.GetOrCreateOnlineEvent(1), first);
    EXPECT_EQ(events.Count(), 1);
    EXPECT_EQ(first->GetEventName(), QStringLiteral("Online Event"));
    EXPECT_EQ(first->GetSports(), 6);
    EXPECT_EQ(Stored(QStringLiteral("events"), first->GetKey(), QStringLiteral("flag")), QStringLiteral("1"));

    // A second list knows only what the database holds. Finding the same key with a count of 1
    // shows that the event was recognised from its stored row and not created again.
    TQOR_EventList reloaded(*engine_);
    reloaded.LoadAll();
    EXPECT_EQ(reloaded.GetOrCreateOnlineEvent(1)->GetKey(), first->GetKey());
    EXPECT_EQ(reloaded.Count(), 1);
}

TEST_F(EventBehaviourTest, DeleteByForeignKeyRemovesRowAndItemAndWritesOneLine)
{
    TQOR_EventList events(*engine_);
    for (const char *name : {"A", "B"}) {
        auto event = std::make_unique<TQOR_Event>(*engine_);
        event->SetEventName(QString::fromLatin1(name));
        event->Insert();
        events.Add(std::move(event));
    }
    // The key is read before the delete, because the item leaves the list and can no longer be
    // asked for it.
    const uint32_t keyB = events.Get(1)->GetKey();
    EXPECT_TRUE(events.DeleteByForeignKey(events.Get(1)->GetForeignKey()));
    // An unknown foreign key reports false and adds no log line, otherwise last() below would not
    // be the deletion of B.
    EXPECT_FALSE(events.DeleteByForeignKey(424242));
    EXPECT_EQ(events.Count(), 1);
    EXPECT_EQ(Stored(QStringLiteral("events"), keyB, QStringLiteral("event_name")), QStringLiteral("<no row>"));
    EXPECT_EQ(AuditLines().last(), QStringLiteral("Deleted Event \"B\" [Key: %1]").arg(keyB));
}

TEST_F(EventBehaviourTest, ActivationHandsTheSetToTheTransponderManagerAndCopiesTheEvent)
{
    auto set = std::make_unique<TQOR_TransponderSet>(*engine_);
    set->SetSetName(QStringLiteral("Club set"));
    set->Insert();
    TCore_MasterData masterData(*engine_);
    TQOR_Event stored(*engine_);
    stored.SetEventName(QStringLiteral("Spring Race"));
    // The event gets a plain pointer while the test keeps ownership, so the set must outlive this
    // use. It was inserted first so that it has a key for the event row to store.
    stored.SetTransponderSet(set.get());
    stored.Insert();
    // Loading comes after both inserts, since activation looks for the set among the master data's
    // transponder sets.
    masterData.LoadAll();
    ASSERT_EQ(masterData.Events().Count(), 1);
    TQOR_Event &event = *masterData.Events().Get(0);
    EXPECT_EQ(event.GetTransponderSetId(), set->GetKey());

    TCore_RaceManager raceManager(*engine_, folder_.path() + u'/');
    TCore_TxManager txManager;
    TRace_EventActivation activation(raceManager, txManager);
    event.Activate(masterData.TransponderSets(), activation);
    ASSERT_NE(txManager.GetTransponderSet(), nullptr);
    EXPECT_EQ(txManager.GetTransponderSetKey(), set->GetKey());
    EXPECT_EQ(raceManager.GetCurrentEvent().GetKey(), event.GetKey());
    EXPECT_EQ(raceManager.GetCurrentEvent().GetEventName(), QStringLiteral("Spring Race"));
    // Pointer comparison: the current event and the transponder manager must refer to the same set
    // object, not to two sets with equal keys.
    EXPECT_EQ(raceManager.GetCurrentEvent().GetTransponderSet(), txManager.GetTransponderSet());

    // Without its set the event still becomes the current one; the active set stays.
    TQOR_Event other(*engine_);
    other.SetEventName(QStringLiteral("No set"));
    other.Activate(masterData.TransponderSets(), activation);
    EXPECT_EQ(raceManager.GetCurrentEvent().GetEventName(), QStringLiteral("No set"));
    EXPECT_EQ(txManager.GetTransponderSetKey(), set->GetKey());
}

TEST_F(EventBehaviourTest, EventTypesRoundTripByAssociationWithTheirAuditLines)
{
    for (uint32_t association : {1u, 2u, 1u}) {
        TQOR_EventType type(*engine_);
        EXPECT_EQ(type.GetType(), 1);
        type.SetAssociationId(association);
        // Gives types 5, 6 and 5 for associations 1, 2 and 1, all different from the default of 1
        // checked above.
        type.SetType(static_cast<uint16_t>(association + 4));
        type.SetName(QStringLiteral("Type %1").arg(association));
        type.Insert();
    }
    TQOR_EventTypeList ofFirst(*engine_);
    ofFirst.LoadByAssociation(1);
    ASSERT_EQ(ofFirst.Count(), 2);
    EXPECT_EQ(ofFirst.Get(0)->GetType(), 5);
    EXPECT_EQ(ofFirst.Get(1)->GetName(), QStringLiteral("Type 1"));
    // An index past the end gives a null pointer, so callers can probe without checking Count
    // first.
    EXPECT_EQ(ofFirst.Get(2), nullptr);
    TQOR_EventTypeList all(*engine_);
    // Association 0 acts as "no filter" and loads the types of all associations.
    all.LoadByAssociation(0);
    EXPECT_EQ(all.Count(), 3);

    TQOR_EventType &type = *ofFirst.Get(0);
    type.SetName(QStringLiteral("Club race"));
    ASSERT_TRUE(type.Update());
    ASSERT_TRUE(type.Delete());
    // The row is already gone, so the second delete reports false and must not log; the exact list
    // comparison below would catch an extra line.
    EXPECT_FALSE(type.Delete());
    const QString key = QString::number(type.GetKey());
    // Skips the three lines written by the inserts. The deletion line carries the new name, as it
    // is built from the object's current values.
    EXPECT_EQ(AuditLines().mid(3),
              (QStringList{QStringLiteral("Updated EventType \"Club race\" [Key: %1] [Association Key: 1]").arg(key),
                           QStringLiteral("Deleted EventType \"Club race\" [Key: %1] [Association Key: 1]").arg(key)}));
    // The object stays in the list after Delete and still has its key. Removing it from the list
    // is a separate step, after which the type reference should not be used.
    ofFirst.RemoveByKey(type.GetKey());
    EXPECT_EQ(ofFirst.Count(), 1);
}

// Moving an old report folder: the organiser, prefix and start date named
// the folder before; the current name replaces it, always inside Reports/.
class ReportFolderMoveTest : public EventBehaviourTest {
protected:
    void SetUp() override
    {
        EventBehaviourTest::SetUp();
        ASSERT_TRUE(program_.isValid());
        reports_ = program_.path() + QStringLiteral("/Reports/");
        QDir().mkpath(reports_);
        event_ = std::make_unique<TQOR_Event>(*engine_);
        // A host id other than 0 is needed, as the move does nothing for an event without an
        // organiser.
        event_->SetHostId(3);
        event_->SetHostName(QStringLiteral("RC Nord"));
        event_->SetDates(kNewYearsEve, kNewYearsEve);
        event_->SetReportVersion(2);
    }

    // Creates missing parent folders too. A failed ASSERT leaves only this helper, not the calling
    // test, which goes on with the failure recorded.
    void WriteReport(const QString &folder, const QByteArray &content)
    {
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/result.html"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray ReadReport(const QString &folder)
    {
        QFile file(folder + QStringLiteral("/result.html"));
        // The marker keeps a missing file apart from an existing but empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir program_;
    QString reports_;
    std::unique_ptr<TQOR_Event> event_;
};

TEST_F(ReportFolderMoveTest, TheOldFolderTakesTheCurrentName)
{
    event_->SetReportPrefix(QStringLiteral("wc"));
    // The old name is organiser, prefix and date. The prefix "wc" appears in capitals, while "RC
    // Nord" keeps its case and only swaps the space for an underscore.
    WriteReport(reports_ + QStringLiteral("RC_Nord_WC_31122013"), "old");
    EXPECT_EQ(event_->MoveOldReportFolder(program_.path()), TReportFolderMove::Moved);
    EXPECT_EQ(ReadReport(reports_ + QStringLiteral("WC_31122013")), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(reports_ + QStringLiteral("RC_Nord_WC_31122013")));
    // Nothing left to move, and nothing happens without an organiser.
    EXPECT_EQ(event_->MoveOldReportFolder(program_.path()), TReportFolderMove::NothingToMove);
    event_->SetHostId(0);
    EXPECT_EQ(event_->MoveOldReportFolder(program_.path()), TReportFolderMove::NothingToMove);
}

TEST_F(ReportFolderMoveTest, ReportsUnderTheCurrentNameAreNeverDeleted)
{
    event_->SetReportPrefix(QStringLiteral("wc"));
    WriteReport(reports_ + QStringLiteral("RC_Nord_WC_31122013"), "old");
    WriteReport(reports_ + QStringLiteral("WC_31122013"), "current");
    // With both folders present the move gives up and leaves both as they were, so neither set of
    // reports is overwritten or merged.
    EXPECT_EQ(event_->MoveOldReportFolder(program_.path()), TReportFolderMove::TargetExists);
    EXPECT_EQ(ReadReport(reports_ + QStringLiteral("WC_31122013")), QByteArray("current"));
    EXPECT_EQ(ReadReport(reports_ + QStringLiteral("RC_Nord_WC_31122013")), QByteArray("old"));
}

// A prefix with separators or ".." must neither reach outside Reports/ nor
// touch what lies there.
TEST_F(ReportFolderMoveTest, APrefixWithSeparatorsStaysInsideTheReportsFolder)
{
    // Versions 2, 3 and 4 are mixed so that the prefix lands at the start of the target name as
    // well as behind the date.
    struct Case {
        int reportVersion;
        const char *prefix;
    } cases[] = {{2, "../../x"}, {3, "..\\victim"}, {2, "/tmp/x"}, {4, ".."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        event_->SetReportVersion(c.reportVersion);
        event_->SetReportPrefix(QString::fromUtf8(c.prefix));
        // Data outside Reports/ that an unsafe name would point at.
        const QString outside = program_.path() + QStringLiteral("/VICTIM");
        WriteReport(outside, "keep");
        // The old name ends in day, month and year whatever the version, even for version 4, whose
        // current name starts with 20131231.
        const QString oldFolder = reports_ + MakeFileNameSafe(QStringLiteral("RC Nord")) + u'_'
                                  + MakeFileNameSafe(event_->GetReportPrefix()) + QStringLiteral("_31122013");
        WriteReport(oldFolder, "old");
        const TReportFolderMove result = event_->MoveOldReportFolder(program_.path());
        EXPECT_EQ(result, TReportFolderMove::Moved);
        const QString target = reports_ + MakeFileNameSafe(event_->GetReportFolderName());
        EXPECT_EQ(ReadReport(target), QByteArray("old"));
        // Canonical paths resolve ".." and links, so this proves that the target lies directly in
        // Reports/, not merely that its text starts that way.
        EXPECT_EQ(QFileInfo(QDir(target).canonicalPath()).dir().canonicalPath(), QDir(reports_).canonicalPath());
        EXPECT_EQ(ReadReport(outside), QByteArray("keep"));
        // Clears the target so that a later case producing the same name would not end in
        // TargetExists.
        QDir(target).removeRecursively();
    }
}

} // namespace
