// The merge of imported master data into the stored rows: the flags, the
// delete cascades and their counts, the matching of persons and the section
// mapping, each checked in memory and in the database file.

#include "ImportFixture.h"

#include "exchange/ImportBase.h"
#include "exchange/ImportItem.h"
#include "model/Block.h"
#include "model/Championship.h"
#include "model/EventType.h"
#include "model/Frequency.h"
#include "model/PointsScheme.h"
#include "model/FinalScheme.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/Track.h"
#include "model/Transponder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The first column of the row the statement finds for the key ("<none>" for no row).
QString Cell(TNexus_ServerEngine &engine, const QString &sql, uint32_t key)
{
    // The key is bound unconditionally, so each statement passed in needs a ?1, if only in a
    // condition that holds for any row, such as "?1 >= 0".
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Params().BindInt(1, key);
    query->Open();
    // Only the first row is read; a statement that can find several rows has to count or narrow
    // them itself.
    const QString value = query->Eof() ? QStringLiteral("<none>") : query->FieldText(0);
    query->Close();
    return value;
}

int Count(TNexus_ServerEngine &engine, const QString &sql, uint32_t key)
{
    return Cell(engine, sql, key).toInt();
}

// Filled by position in the tests: {0, 1, 0, 0, 0} is one update, {0, 0, 0, 0, 1} one new row
// skipped. Changing the order of the fields changes the meaning of each such list.
struct TMergeCounters {
    int inserted, updated, deleted, skippedExisting, skippedNew;
};

// The counters add up over the life of one import object, so the wanted numbers are the sum of all
// merges done on it so far, not those of the last call.
void ExpectCounters(const TImportBaseFile &base, const TMergeCounters &wanted)
{
    EXPECT_EQ(base.Inserted, wanted.inserted);
    EXPECT_EQ(base.Updated, wanted.updated);
    EXPECT_EQ(base.Deleted, wanted.deleted);
    EXPECT_EQ(base.SkippedExisting, wanted.skippedExisting);
    EXPECT_EQ(base.SkippedNew, wanted.skippedNew);
}

// A test first stores its rows with program.Add, then calls Base(), merges, and compares three
// things: the key returned, the counters, and the result both through Master() and by SQL through
// Engine().
class ImportBaseMerge : public TImportFixture {
protected:
    // The import object over the master data as stored now.
    TImportBaseFile &Base()
    {
        // Only the first call loads. Rows meant to be stored before the import must be added ahead
        // of it; later calls return the same object with its counters as they stand.
        if (!base) {
            program.ReloadServices();
            base = std::make_unique<TImportBaseFile>(program.services);
        }
        return *base;
    }
    TCore_MasterData &Master() { return program.MasterData(); }
    TNexus_ServerEngine &Engine() { return program.Engine(); }

    // Builds the club without storing it: a row appears only if the merge that takes the object
    // over inserts it. The foreign key is a conspicuous number that would be easy to spot in the
    // table.
    std::unique_ptr<TQOR_Club> ImportedClub(const QString &initial, const QString &name, int32_t sourceKey)
    {
        auto club = std::make_unique<TQOR_Club>(Engine());
        club->SetInitial(initial);
        club->SetName(name);
        club->SetSyncKey(sourceKey);
        club->SetForeignKey(123456789);
        return club;
    }
    // Leaves country and online id unset, so that the names decide the match. A test that needs
    // one of them sets it on the returned object.
    std::unique_ptr<TQOR_User> ImportedUser(const QString &last, const QString &first, int32_t sourceKey)
    {
        auto user = std::make_unique<TQOR_User>(Engine());
        user->SetLastName(last);
        user->SetFirstName(first);
        user->SetSyncKey(sourceKey);
        return user;
    }

    // Empty until Base() is called. Being a member of the derived class, it is destroyed before
    // the members of TImportFixture.
    std::unique_ptr<TImportBaseFile> base;
};

// ---- The flags ------------------------------------------------------------------------

struct TFlagCase {
    // Goes into SCOPED_TRACE, so that a failure tells which case it belongs to.
    const char *name;
    bool stored;    // a stored club "RCN" matches the import
    // A set of bits, written as plain numbers here: 1 insert, 2 update, 3 both, 8 delete.
    int flags;
    bool keyIsStored; // the answer is the stored key (else 0 or a new key)
    TMergeCounters counters;
    int clubsAfter;
    const char *nameAfter; // the name of the club "RCN" in the table afterwards
    // Compared only if a club is left: 0 if the stored row was not touched, 77 if the import's key
    // was taken over.
    int syncAfter;
};

// Two results are easy to get wrong: a delete with a match answers with the stored key although
// the row is gone, and a delete without a match counts as skipped new, just like an update without
// one.
TEST_F(ImportBaseMerge, FlagsDecideBetweenInsertUpdateDeleteAndSkip)
{
    const TFlagCase cases[] = {
        {"insert only, match: skipped existing", true, 1, true, {0, 0, 0, 1, 0}, 1, "Stored name", 0},
        {"update only, no match: skipped new", false, 2, false, {0, 0, 0, 0, 1}, 0, "<none>", 0},
        {"update, match", true, 2, true, {0, 1, 0, 0, 0}, 1, "Imported name", 77},
        {"insert and update, match", true, 3, true, {0, 1, 0, 0, 0}, 1, "Imported name", 77},
        {"insert, no match", false, 1, false, {1, 0, 0, 0, 0}, 1, "Imported name", 77},
        {"delete, match", true, 8, true, {0, 0, 1, 0, 0}, 0, "<none>", 0},
        {"delete, no match", false, 8, false, {0, 0, 0, 0, 1}, 0, "<none>", 0},
    };
    for (const TFlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a program of its own, so that table counts and counters start at zero and
        // no case sees the club of another.
        TImportProgram local;
        uint32_t storedKey = 0;
        if (c.stored)
            storedKey = local.Add<TQOR_Club>([](TQOR_Club &club) {
                // The sync key is left unset here, which is why the skipped case expects 0
                // afterwards.
                club.SetInitial(QStringLiteral("RCN"));
                club.SetName(QStringLiteral("Stored name"));
            });
        // Has to come after the club is added and before the import object is made, so that the
        // merge finds the club in memory.
        local.ReloadServices();
        TImportBaseFile base(local.services);
        auto imported = std::make_unique<TQOR_Club>(local.Engine());
        imported->SetInitial(QStringLiteral("RCN"));
        imported->SetName(QStringLiteral("Imported name"));
        // 77 and the foreign key below are different on purpose: the first must arrive in the row
        // on insert and update, the second must not.
        imported->SetSyncKey(77);
        imported->SetForeignKey(123456789);

        const uint32_t key = base.MergeClub(std::move(imported), c.flags);

        ExpectCounters(base, c.counters);
        // Three outcomes: the stored key on a match, some new key after an insert, and 0 if
        // nothing matched and nothing was inserted.
        if (c.keyIsStored)
            EXPECT_EQ(key, storedKey);
        else if (c.counters.inserted == 1)
            EXPECT_NE(key, 0u);
        else
            EXPECT_EQ(key, 0u);
        // Table and memory are compared with the same number, so a merge that changes only one of
        // them fails.
        EXPECT_EQ(TableCount(local.Engine(), QStringLiteral("clubs")), c.clubsAfter);
        EXPECT_EQ(local.MasterData().Clubs().Count(), c.clubsAfter);
        // %1 takes the column name. The condition on ?1 is there only to give Cell's bound
        // parameter a place; with the 0 passed below it is true.
        const QString initialSql = QStringLiteral("SELECT %1 FROM clubs WHERE clubinitial = 'RCN' AND ?1 >= 0");
        EXPECT_EQ(Cell(local.Engine(), initialSql.arg(QStringLiteral("clubname")), 0), QString::fromUtf8(c.nameAfter));
        // Without a remaining club there is no row to read and no Item(0) to ask, as after the
        // delete.
        if (c.clubsAfter == 1) {
            EXPECT_EQ(Count(local.Engine(), initialSql.arg(QStringLiteral("sync_key")), 0), c.syncAfter);
            // The source's f_key is never taken over.
            EXPECT_NE(Cell(local.Engine(), initialSql.arg(QStringLiteral("f_key")), 0), QStringLiteral("123456789"));
            EXPECT_EQ(local.MasterData().Clubs().Item(0)->GetSyncKey(), c.syncAfter);
        }
    }
}

// Countries, points and the like never take the source's key over.
// An archive's master data are read up to three times in one run: a club
// without initial must find itself the second time, by its name.
TEST_F(ImportBaseMerge, ClubWithoutInitialIsFoundByNameOnTheNextPass)
{
    for (int pass = 0; pass < 3; ++pass) {
        // The first pass inserts the club, the second and third find it by its name and update it,
        // so one row is left of three merges.
        Base().MergeClub(ImportedClub(QString(), QStringLiteral("RC Nord"), 7), MergeFlag::kInsertUpdate);
        // A name of one blank counts as no name, as the three rows expected below show.
        Base().MergeClub(ImportedClub(QString(), QStringLiteral(" "), 8), MergeFlag::kInsertUpdate);
    }
    // Counts the rows by their trimmed name. The key bound is 0, which no stored row has, so the
    // condition on it leaves none out. The name is pasted into the text of the statement and must
    // not contain a quote.
    const auto stored = [this](const QString &name) {
        return Cell(Engine(), QStringLiteral("SELECT count(*) FROM clubs WHERE trim(clubname) = '%1' AND key <> ?1")
                                  .arg(name),
                    0)
            .toInt();
    };
    EXPECT_EQ(stored(QStringLiteral("RC Nord")), 1);
    // The nameless club has nothing to be known by: each pass adds it.
    EXPECT_EQ(stored(QString()), 3);
    // A club with an initial is never taken for one without.
    program.Add<TQOR_Club>([](TQOR_Club &club) {
        club.SetInitial(QStringLiteral("RCS"));
        club.SetName(QStringLiteral("RC Sued"));
    });
    Base().MergeClub(ImportedClub(QString(), QStringLiteral("RC Sued"), 9), MergeFlag::kInsertUpdate);
    // The stored club with the initial and the new one without it: had the name alone matched,
    // there would still be one.
    EXPECT_EQ(stored(QStringLiteral("RC Sued")), 2);
}

// The country is matched and updated, which the new code1 proves, while its sync key stays 5 and
// does not become the 99 of the import.
TEST_F(ImportBaseMerge, KindsWithoutSyncKeyKeepTheirStoredSyncKey)
{
    const uint32_t stored = program.Add<TQOR_Country>([](TQOR_Country &country) {
        country.SetName(QStringLiteral("Germany"));
        country.SetSyncKey(5);
    });
    auto imported = std::make_unique<TQOR_Country>(Engine());
    // Blanks around the name and another case, so the match has to trim and to ignore case.
    imported->SetName(QStringLiteral(" germany "));
    imported->SetCode1(QStringLiteral("DE"));
    imported->SetSyncKey(99);

    // Base() is called here for the first time, after Germany was stored, and so loads it.
    EXPECT_EQ(Base().MergeCountry(std::move(imported), MergeFlag::kUpdate), stored);

    ExpectCounters(Base(), {0, 1, 0, 0, 0});
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT sync_key FROM country_code WHERE key = ?1"), stored), 5);
    EXPECT_EQ(Cell(Engine(), QStringLiteral("SELECT code1 FROM country_code WHERE key = ?1"), stored), "DE");
}

// A kind with a parent: without the parent the row is left out.
TEST_F(ImportBaseMerge, MissingParentCountsAsSkippedNew)
{
    auto track = std::make_unique<TQOR_Track>(Engine());
    // No host is stored in this test, so the key leads nowhere. Although the flags allow an
    // insert, the answer is 0 and the track table stays empty.
    track->SetHostId(4711);
    track->SetTrackName(QStringLiteral("Nowhere"));

    EXPECT_EQ(Base().MergeTrack(std::move(track), MergeFlag::kInsertUpdate), 0u);

    ExpectCounters(Base(), {0, 0, 0, 0, 1});
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("track")), 0);
}

// Every kind finds what it inserted: a second row of the same content
// updates the first instead of adding another. Parents come first, as an
// archive lists them; the children are stored under the parent's key.
TEST_F(ImportBaseMerge, EveryKindMatchesWhatItInsertedUnderItsParent)
{
    TImportBaseFile &base = Base();
    TNexus_ServerEngine &engine = Engine();
    // The parents' keys, 0 until the loop below fills them in. The lambdas capture them by
    // reference and so read the value at the time of the call, not at the time the table is built.
    uint32_t host = 0, track = 0, set = 0, serie = 0, points = 0, block = 0, frequency = 0, championship = 0,
             chEvent = 0;
    struct TKind {
        const char *table;
        // Builds a new object on each call, because a merge takes over the one it is given; that
        // is what allows the loop to call it twice.
        std::function<uint32_t(int flags)> merge;
        // Where to put the key for the kinds further down that refer to it; null if no later entry
        // or check needs it.
        uint32_t *remember;
    };
    // The order is binding: a track reads the host's key, a transponder those of set and serie, a
    // result that of the championship event. The registration 77 of ranks and results is not
    // stored anywhere in this test, and they are inserted all the same.
    const TKind kinds[] = {
        {"team", [&](int f) { auto e = std::make_unique<TQOR_Team>(engine); e->SetName(QStringLiteral("Team")); return base.MergeTeam(std::move(e), f); }, nullptr},
        {"host", [&](int f) { auto e = std::make_unique<TQOR_Host>(engine); e->SetName(QStringLiteral("Host")); return base.MergeHost(std::move(e), f); }, &host},
        {"track", [&](int f) { auto e = std::make_unique<TQOR_Track>(engine); e->SetHostId(host); e->SetTrackName(QStringLiteral("Track")); return base.MergeTrack(std::move(e), f); }, &track},
        {"g_scheme", [&](int f) { auto e = std::make_unique<TQOR_G_Scheme>(engine); e->SetTrackId(track); return base.MergeGScheme(std::move(e), f); }, nullptr},
        {"transponder_set", [&](int f) { auto e = std::make_unique<TQOR_TransponderSet>(engine); e->SetSetName(QStringLiteral("Set")); return base.MergeTransponderSet(std::move(e), f); }, &set},
        {"transponder_serie", [&](int f) { auto e = std::make_unique<TQOR_TransponderSerie>(engine); e->SetSetId(set); e->SetName(QStringLiteral("A")); return base.MergeTransponderSerie(std::move(e), f); }, &serie},
        {"transponder", [&](int f) { auto e = std::make_unique<TQOR_Transponder>(engine); e->SetSetId(set); e->SetSerieId(serie); e->SetTxNr(1); e->SetTxNumber(QStringLiteral("12345")); return base.MergeTransponder(std::move(e), f); }, nullptr},
        {"p_scheme", [&](int f) { auto e = std::make_unique<TQOR_P_Scheme>(engine); e->SetPointName(QStringLiteral("Points")); return base.MergePScheme(std::move(e), f); }, &points},
        {"points", [&](int f) { auto e = std::make_unique<TQOR_PointItem>(engine); e->SetPointsId(points); e->SetRank(1); e->SetPoints(100); return base.MergePointItem(std::move(e), f); }, nullptr},
        {"association", [&](int f) { auto e = std::make_unique<TQOR_Block>(engine); e->SetInitial(QStringLiteral("DMC")); return base.MergeBlock(std::move(e), f); }, &block},
        {"event_type", [&](int f) { auto e = std::make_unique<TQOR_EventType>(engine); e->SetAssociationId(block); e->SetName(QStringLiteral("Cup")); return base.MergeEventType(std::move(e), f); }, nullptr},
        {"frequency", [&](int f) { auto e = std::make_unique<TQOR_Frequency>(engine); e->SetFrequency(27145); return base.MergeFrequency(std::move(e), f); }, &frequency},
        {"frequency_lock", [&](int f) { auto e = std::make_unique<TQOR_FrequencyLock>(engine); e->SetHostId(host); e->SetTrackId(track); e->SetFrequencyId(frequency); return base.MergeFrequencyLock(std::move(e), f); }, nullptr},
        {"ch_championship", [&](int f) { auto e = std::make_unique<TQOR_Championship>(engine); e->SetName(QStringLiteral("Cup")); e->SetYear(2026); return base.MergeChampionship(std::move(e), f); }, &championship},
        {"ch_events", [&](int f) { auto e = std::make_unique<TQOR_CH_Event>(engine); e->SetChampionshipId(championship); e->SetPosition(1); return base.MergeChampionshipEvent(std::move(e), f); }, &chEvent},
        {"ch_rank", [&](int f) { auto e = std::make_unique<TQOR_CH_Rank>(engine); e->SetChampionshipId(championship); e->SetUserAddsId(77); return base.MergeChampionshipRank(std::move(e), f); }, nullptr},
        {"ch_results", [&](int f) { auto e = std::make_unique<TQOR_CH_Result>(engine); e->SetChEventId(chEvent); e->SetUserAddsId(77); return base.MergeChampionshipResult(std::move(e), f); }, nullptr},
    };
    for (const TKind &kind : kinds) {
        SCOPED_TRACE(kind.table);
        // All kinds share one import object, so only the difference to the counters before the
        // kind says something about it.
        const int insertedBefore = base.Inserted;
        const int updatedBefore = base.Updated;
        const uint32_t key = kind.merge(MergeFlag::kInsertUpdate);
        EXPECT_NE(key, 0u);
        // The same content again must answer with the same key, and so raises Updated and not
        // Inserted.
        EXPECT_EQ(kind.merge(MergeFlag::kInsertUpdate), key);
        EXPECT_EQ(base.Inserted, insertedBefore + 1);
        EXPECT_EQ(base.Updated, updatedBefore + 1);
        EXPECT_EQ(TableCount(engine, QString::fromLatin1(kind.table)), 1);
        // Must happen before the next entry runs, or its children would be built with parent key
        // 0.
        if (kind.remember)
            *kind.remember = key;
    }
    // A child whose parent was not found would have been counted here.
    EXPECT_EQ(base.SkippedNew, 0);
    // The new ones are where the program looks for them.
    ASSERT_NE(Master().FindTrack(track), nullptr);
    // From here on the children are looked up by way of their parents in memory, which shows that
    // each was hung into the right parent and not merely written to its table.
    EXPECT_NE(Master().FindTrack(track)->GetGScheme(), nullptr);
    ASSERT_NE(Master().TransponderSets().FindSerie(serie), nullptr);
    EXPECT_EQ(Master().TransponderSets().FindSerie(serie)->GetTransponderCount(), 1);
    EXPECT_EQ(Master().PointsSchemes().FindByKey(points)->GetItemCount(), 1);
    EXPECT_EQ(Master().Blocks().FindByKey(block)->GetEventTypeCount(), 1);
    ASSERT_NE(Master().Championships().FindChampionshipEvent(chEvent), nullptr);
    EXPECT_EQ(Master().Championships().FindChampionshipEvent(chEvent)->GetResultCount(), 1);
    // The test does not set the mark itself, yet expects it on the championship after the import.
    EXPECT_TRUE(Master().Championships().FindByKey(championship)->GetMarked());
}

// The registration belongs to a person who is not visible. Its row must go with the person's
// although the test loads the person only afterwards.
TEST_F(ImportBaseMerge, DeletingAHiddenPersonTakesItsUnloadedRegistrations)
{
    const uint32_t hidden = program.AddUser(QStringLiteral("Versteckt"), QStringLiteral("Vera"), false);
    program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
        r.SetUserId(hidden);
        r.SetSectionId(1);
    });
    TImportBaseFile &base = Base();
    // Comes after Base(), whose first call reloads the services; the hidden person has to be in
    // memory for the merge to find it.
    Master().Users().LoadHidden();

    EXPECT_EQ(base.MergeUser(ImportedUser(QStringLiteral("Versteckt"), QStringLiteral("Vera"), 1), MergeFlag::kDelete,
                             true, false, true),
              hidden);
    // One person and one registration.
    EXPECT_EQ(base.Deleted, 2);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("user_adds")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("users")), 0);
}

// ---- Delete cascades ------------------------------------------------------------------

TEST_F(ImportBaseMerge, DeletingAHostWithTwoTracksCountsSeven)
{
    // Builds one host with two tracks, each with a scheme and a record of its own, to check that a
    // delete reaches down two levels.
    const uint32_t host = program.Add<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MAC Nord")); });
    std::vector<uint32_t> tracks;
    for (const char *name : {"Inside", "Outside"}) {
        const uint32_t track = program.Add<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QString::fromLatin1(name));
        });
        program.Add<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) { s.SetTrackId(track); });
        program.Add<TQOR_Record>([&](TQOR_Record &r) { r.SetTrackId(track); });
        tracks.push_back(track);
    }
    // A record of another track stays.
    program.Add<TQOR_Record>([](TQOR_Record &r) { r.SetTrackId(999); });
    TImportBaseFile &base = Base();
    // Makes sure that host and tracks were loaded, so that a wrong count further down can only
    // come from the delete.
    ASSERT_EQ(Master().Hosts().Count(), 1);
    ASSERT_EQ(Master().Hosts().Item(0)->GetTrackCount(), 2);

    // The name is all the imported host carries, and it is enough for the match; tracks, schemes
    // and records are found from the stored host.
    auto imported = std::make_unique<TQOR_Host>(Engine());
    imported->SetName(QStringLiteral("MAC Nord"));
    EXPECT_EQ(base.MergeHost(std::move(imported), MergeFlag::kDelete), host);

    // 1 host + 2 tracks + 2 schemes + 2 records = 7.
    EXPECT_EQ(base.Deleted, 7);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("host")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("track")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("g_scheme")), 0);
    // What is left is the record of track 999, which belongs to neither of the two tracks.
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("record")), 1);
    EXPECT_EQ(Master().Hosts().Count(), 0);
    // The schemes must be gone from memory too, not only from their table.
    for (uint32_t track : tracks)
        EXPECT_EQ(Master().TrackSchemes().FindByTrack(track), nullptr);
}

// Builds one set with two series of three transponders each and deletes it by naming the set
// alone.
TEST_F(ImportBaseMerge, DeletingATransponderSetWithTwoSeriesCountsTwentyThree)
{
    const uint32_t set =
        program.Add<TQOR_TransponderSet>([](TQOR_TransponderSet &s) { s.SetSetName(QStringLiteral("Club set")); });
    for (const char *name : {"A", "B"}) {
        const uint32_t serie = program.Add<TQOR_TransponderSerie>([&](TQOR_TransponderSerie &s) {
            s.SetSetId(set);
            s.SetName(QString::fromLatin1(name));
        });
        for (uint8_t position = 1; position <= 3; ++position)
            program.Add<TQOR_Transponder>([&](TQOR_Transponder &t) {
                t.SetSetId(set);
                t.SetSerieId(serie);
                t.SetTxNr(position);
                // Mixes position and key of the serie so that the numbers differ between the two
                // series: position 3 in a serie with key 2 gives 3002.
                t.SetTxNumber(QString::number(1000 * position + serie));
            });
    }
    TImportBaseFile &base = Base();

    auto imported = std::make_unique<TQOR_TransponderSet>(Engine());
    imported->SetSetName(QStringLiteral("Club set"));
    EXPECT_EQ(base.MergeTransponderSet(std::move(imported), MergeFlag::kDelete), set);

    EXPECT_EQ(base.Deleted, 23);
    // All three levels have to be empty, although the import named only the uppermost.
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("transponder_set")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("transponder_serie")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("transponder")), 0);
    EXPECT_EQ(Master().TransponderSets().Count(), 0);
}

// The practice scheme is the exception: its row and its object outlive the rule, while training
// and final schemes go with it.
TEST_F(ImportBaseMerge, DeletingARuleTakesTrainingAndFinalSchemeButLeavesPractice)
{
    const uint32_t rule = program.Add<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("EFRA 1:8")); });
    program.Add<TQOR_E_Scheme>([&](TQOR_E_Scheme &s) { s.SetRuleId(rule); });
    program.Add<TQOR_T_Scheme>([&](TQOR_T_Scheme &s) { s.SetRuleId(rule); });
    program.Add<TQOR_F_Scheme>([&](TQOR_F_Scheme &s) { s.SetRuleId(rule); });
    // A section bound to the rule lets go of it.
    const uint32_t section = program.Add<TQOR_Section>([&](TQOR_Section &s) {
        s.SetName(QStringLiteral("Buggy"));
        s.SetCode(QStringLiteral("B"));
        s.SetRuleId(rule);
    });
    // Loads the rule, its schemes and the section. From here on the section holds a pointer to the
    // rule as well as its key.
    TImportBaseFile &fresh = Base();
    // Loading ties every rule to all five schemes, storing the missing ones:
    // the rule is left with practice, training and final only.
    ASSERT_TRUE(Master().HeatSchemes().DeleteByRule(rule));
    // Both kinds are removed directly and not through the import object, so they do not show in
    // the count of deleted rows below.
    ASSERT_TRUE(Master().ChampionshipSchemes().DeleteByRule(rule));
    // The pointer is kept across the delete and asked again at the end, so the section itself must
    // stay in the list.
    TQOR_Section *bound = Master().Sections().FindByKey(section);
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(bound->GetRule(), nullptr);

    auto imported = std::make_unique<TQOR_Rule>(Engine());
    imported->SetRuleName(QStringLiteral("EFRA 1:8"));
    EXPECT_EQ(fresh.MergeRule(std::move(imported), MergeFlag::kDelete), rule);

    // The rule, its training scheme and its final scheme.
    EXPECT_EQ(fresh.Deleted, 3);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM rules WHERE key = ?1"), rule), 0);
    // The practice row still carries the key of the rule, whose own row is already gone.
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM e_scheme WHERE rules_id = ?1"), rule), 1);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM t_scheme WHERE rules_id = ?1"), rule), 0);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM f_scheme WHERE rules_id = ?1"), rule), 0);
    EXPECT_NE(Master().PracticeSchemes().FindByRule(rule), nullptr);
    EXPECT_EQ(Master().TrainingSchemes().FindByRule(rule), nullptr);
    EXPECT_EQ(Master().Rules().Count(), 0);
    // The rule is no longer in the list, so a section still pointing to it would be left with a
    // dead object.
    EXPECT_EQ(bound->GetRule(), nullptr);
}

// Takes one scheme through insert, update and delete, with the stored rule object watched all the
// way.
TEST_F(ImportBaseMerge, SchemesOfAnImportedRuleAreTiedToItOneByOne)
{
    // Called while the test has stored no rule. Loading would give a rule all five schemes; this
    // one is added only afterwards and so starts with none.
    TImportBaseFile &base = Base();
    auto rule = std::make_unique<TQOR_Rule>(Engine());
    rule->SetRuleName(QStringLiteral("Imported rule"));
    const uint32_t ruleKey = base.MergeRule(std::move(rule), MergeFlag::kInsert);
    ASSERT_NE(ruleKey, 0u);
    TQOR_Rule *stored = Master().Rules().FindByKey(ruleKey);
    ASSERT_NE(stored, nullptr);
    // Each call gets its own sync key and race time (in seconds), so that the checks can tell
    // whose values were taken over.
    const auto training = [&](int32_t sourceKey, uint16_t raceTime) {
        auto scheme = std::make_unique<TQOR_T_Scheme>(Engine());
        scheme->SetRuleId(ruleKey);
        scheme->SetSyncKey(sourceKey);
        scheme->SetRaceTime(DurationFromSeconds(raceTime));
        return scheme;
    };

    // The rule has no training scheme yet, so this inserts one and ties it to the stored rule
    // object at once, without a reload.
    const uint32_t schemeKey = base.MergeTScheme(training(1, 300), MergeFlag::kInsertUpdate);
    // Only the imported kind: no default schemes of the other kinds appear.
    EXPECT_EQ(stored->GetPracticeScheme(), nullptr);
    EXPECT_EQ(stored->GetQualifyingScheme(), nullptr);
    ASSERT_NE(stored->GetTrainingScheme(), nullptr);
    EXPECT_EQ(stored->GetTrainingScheme()->GetKey(), schemeKey);
    // Checked in the table as well: a default scheme could have been stored without being tied to
    // the rule.
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("h_scheme")), 0);

    // Sync key and race time both differ from the first scheme, so only the rule can have led to
    // it. The race time goes from 300 to 420 in the same row.
    EXPECT_EQ(base.MergeTScheme(training(2, 420), MergeFlag::kInsertUpdate), schemeKey);
    EXPECT_EQ(DurationSeconds(stored->GetTrainingScheme()->GetRaceTime()), 420);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM t_scheme WHERE rules_id = ?1"), ruleKey), 1);

    // The rule alone decides the match here too; the race time of 0 plays no part in it.
    EXPECT_EQ(base.MergeTScheme(training(3, 0), MergeFlag::kDelete), schemeKey);
    EXPECT_EQ(stored->GetTrainingScheme(), nullptr);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM t_scheme WHERE rules_id = ?1"), ruleKey), 0);
    // Two inserts (rule and scheme), one update and one delete.
    ExpectCounters(base, {2, 1, 1, 0, 0});
}

// ---- Persons --------------------------------------------------------------------------

TEST_F(ImportBaseMerge, InvisibleMatchBecomesVisibleEvenWhenSkipped)
{
    const uint32_t hidden = program.AddUser(QStringLiteral("Hidden"), QStringLiteral("Hanna"), false);
    const uint32_t section = program.AddSection(QStringLiteral("Buggy"), QStringLiteral("B"));
    program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
        r.SetUserId(hidden);
        r.SetSectionId(section);
    });
    TImportBaseFile &base = Base();
    // Without this the hidden person would not be in memory, and the lookup on the next line would
    // have nothing to find.
    Master().Users().LoadHidden();
    TQOR_User *stored = Master().FindUserObject(hidden);
    ASSERT_NE(stored, nullptr);
    ASSERT_FALSE(stored->GetVisible());

    // Other case and a trailing blank still match. With insert as the only flag, a match would
    // normally leave the row as it is.
    EXPECT_EQ(base.MergeUser(ImportedUser(QStringLiteral("hidden"), QStringLiteral("HANNA "), 3), MergeFlag::kInsert,
                             true, true, true),
              hidden);

    // Becoming visible is not counted as an update.
    ExpectCounters(base, {0, 0, 0, 1, 0});
    EXPECT_TRUE(stored->GetVisible());
    // Once visible, the person also has its registration in memory.
    EXPECT_EQ(stored->GetPilotCount(), 1);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT visible FROM users WHERE key = ?1"), hidden), 1);
    // Skipped: nothing else of the row changed.
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT sync_key FROM users WHERE key = ?1"), hidden), 0);
}

// Two different people may share a name within one import. With insert and update both set, the
// first takes over the stored row and the second gets a row of its own instead of overwriting the
// first.
TEST_F(ImportBaseMerge, SameNamedPersonsUnderInsertAndUpdate)
{
    const uint32_t stored = program.AddUser(QStringLiteral("Muster"), QStringLiteral("Max"));
    TImportBaseFile &base = Base();

    const uint32_t first = base.MergeUser(ImportedUser(QStringLiteral("Muster"), QStringLiteral("Max"), 11),
                                          MergeFlag::kInsertUpdate, true, true, true);
    const uint32_t second = base.MergeUser(ImportedUser(QStringLiteral("Muster"), QStringLiteral("Max"), 12),
                                           MergeFlag::kInsertUpdate, true, true, true);

    EXPECT_EQ(first, stored);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, stored);
    // The first call updated, the second inserted.
    ExpectCounters(base, {1, 1, 0, 0, 0});
    // Still 11: the second person's 12 went into the new row.
    EXPECT_EQ(Master().FindUserObject(stored)->GetSyncKey(), 11);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT sync_key FROM users WHERE key = ?1"), stored), 11);
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT sync_key FROM users WHERE key = ?1"), second), 12);
    EXPECT_EQ(Master().Users().Count(), 2);
}

// The counterpart to the test before: without the update flag nothing is taken over from either
// person, and both are led to the one stored row.
TEST_F(ImportBaseMerge, SameNamedPersonsUnderInsertOnlyBothMatchTheStoredOne)
{
    const uint32_t stored = program.AddUser(QStringLiteral("Muster"), QStringLiteral("Max"));
    TImportBaseFile &base = Base();

    const uint32_t first = base.MergeUser(ImportedUser(QStringLiteral("Muster"), QStringLiteral("Max"), 11),
                                          MergeFlag::kInsert, true, true, true);
    const uint32_t second = base.MergeUser(ImportedUser(QStringLiteral("Muster"), QStringLiteral("Max"), 12),
                                           MergeFlag::kInsert, true, true, true);

    EXPECT_EQ(first, stored);
    EXPECT_EQ(second, stored);
    ExpectCounters(base, {0, 0, 0, 2, 0});
    // The stored person keeps its sync key of 0; neither 11 nor 12 was written.
    EXPECT_EQ(Master().FindUserObject(stored)->GetSyncKey(), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("users")), 1);
}

struct TPersonCase {
    const char *name;
    const char *last, *first, *country;
    // 0 stands for a person without an online id.
    uint32_t onlineId;
    // Handed to MergeUser as its last argument. The country counts only if this and uniqueCountry
    // are both set.
    bool strict;
    // Goes into the settings of the master data, not into the call.
    bool uniqueCountry;
    int expected; // index of the stored person that matches, -1 for none
};

// Stored: 0 "Berg Anna" DE, 1 "Berg Anna" AT, 2 "Kurz Otto" DE with online id 500.
TEST_F(ImportBaseMerge, PersonMatchFollowsTheMasterDataRules)
{
    // With strict and uniqueCountry both set, "de" picks person 0 and "CH" finds nobody. With
    // uniqueCountry off, "CH" is ignored and the later of the two Bergs, person 1, is taken. The
    // online id 500 wins over names that do not fit, while the unknown 501 falls back to the
    // names.
    const TPersonCase cases[] = {
        {"names trimmed and in any case; the last one wins", " berg", "ANNA ", "", 0, false, false, 1},
        {"strict with country: the one of that country", "Berg", "Anna", "de", 0, true, true, 0},
        {"strict with country: none of that country", "Berg", "Anna", "CH", 0, true, true, -1},
        {"strict without the country check: names decide", "Berg", "Anna", "CH", 0, true, false, 1},
        {"online id before the names", "Other", "Name", "", 500, false, false, 2},
        {"unknown online id: names", "Kurz", "Otto", "", 501, false, false, 2},
        {"no such names", "Berg", "Annabel", "", 0, false, false, -1},
    };
    for (const TPersonCase &c : cases) {
        SCOPED_TRACE(c.name);
        TImportProgram local;
        // Filled in the order of adding, so that the expected index of a case can be used on it
        // directly.
        std::vector<uint32_t> keys;
        keys.push_back(local.Add<TQOR_User>([](TQOR_User &u) {
            u.SetLastName(QStringLiteral("Berg"));
            u.SetFirstName(QStringLiteral("Anna"));
            u.SetCountry(QStringLiteral("DE"));
        }));
        keys.push_back(local.Add<TQOR_User>([](TQOR_User &u) {
            u.SetLastName(QStringLiteral("Berg"));
            u.SetFirstName(QStringLiteral("Anna"));
            u.SetCountry(QStringLiteral("AT"));
        }));
        keys.push_back(local.Add<TQOR_User>([](TQOR_User &u) {
            u.SetLastName(QStringLiteral("Kurz"));
            u.SetFirstName(QStringLiteral("Otto"));
            u.SetZovovId(500);
        }));
        local.ReloadServices();
        // Takes a copy, changes the one setting and puts it back, so the others keep their values.
        // Done after the reload and before the first merge.
        TCore_MasterDataSettings settings = local.MasterData().Settings();
        settings.uniqueUserCountry = c.uniqueCountry;
        local.MasterData().SetSettings(settings);
        // The list order the walk from the last person goes by is the
        // order of the keys here ("Berg Anna" twice: DE first, then AT).
        TImportBaseFile base(local.services);
        auto imported = std::make_unique<TQOR_User>(local.Engine());
        imported->SetLastName(QString::fromUtf8(c.last));
        imported->SetFirstName(QString::fromUtf8(c.first));
        imported->SetCountry(QString::fromUtf8(c.country));
        imported->SetZovovId(c.onlineId);

        // Insert alone makes the outcome readable: a match is skipped and answers with the stored
        // key, no match gives a new row.
        const uint32_t key = base.MergeUser(std::move(imported), MergeFlag::kInsert, true, false, c.strict);

        if (c.expected < 0) {
            EXPECT_EQ(base.Inserted, 1);
            EXPECT_NE(key, 0u);
            // The new key must be none of the three stored ones.
            EXPECT_TRUE(std::find(keys.begin(), keys.end(), key) == keys.end());
        } else {
            EXPECT_EQ(base.SkippedExisting, 1);
            EXPECT_EQ(key, keys[size_t(c.expected)]);
        }
    }
}

TEST_F(ImportBaseMerge, DeletingAPersonTakesItsRegistrationsAndLeavesTheIndexInStep)
{
    const uint32_t user = program.AddUser(QStringLiteral("Weg"), QStringLiteral("Willi"));
    // Two sections, because the person gets one registration in each.
    for (const char *code : {"A", "B"}) {
        const uint32_t section = program.AddSection(QString::fromLatin1(code), QString::fromLatin1(code));
        program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(user);
            r.SetSectionId(section);
        });
    }
    TImportBaseFile &base = Base();

    EXPECT_EQ(base.MergeUser(ImportedUser(QStringLiteral("Weg"), QStringLiteral("Willi"), 1), MergeFlag::kDelete,
                             true, true, true),
              user);
    // One person and two registrations.
    EXPECT_EQ(base.Deleted, 3);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("users")), 0);
    EXPECT_EQ(TableCount(Engine(), QStringLiteral("user_adds")), 0);
    EXPECT_EQ(Master().FindUserObject(user), nullptr);

    // The same names again: no stored person any more.
    const uint32_t again = base.MergeUser(ImportedUser(QStringLiteral("Weg"), QStringLiteral("Willi"), 2),
                                          MergeFlag::kInsert, true, true, true);
    // Had the deleted person been left in the index, this merge would have matched it and inserted
    // nothing.
    EXPECT_NE(again, 0u);
    EXPECT_EQ(base.Inserted, 1);
}

// The index of names has to follow an update: afterwards the new name must lead to the person and
// the old one must not.
TEST_F(ImportBaseMerge, ChangedNamesMoveThePersonInTheIndex)
{
    const uint32_t user = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Alt"));
        u.SetFirstName(QStringLiteral("Name"));
        u.SetZovovId(70);
    });
    TImportBaseFile &base = Base();
    // Found by its online id, renamed by the update.
    auto renamed = ImportedUser(QStringLiteral("Neu"), QStringLiteral("Name"), 0);
    // The only thing shared with the stored person besides the first name; without it "Neu" would
    // not match "Alt".
    renamed->SetZovovId(70);
    ASSERT_EQ(base.MergeUser(std::move(renamed), MergeFlag::kUpdate, false, false, false), user);

    // No online id this time, so the new names have to find the person. Insert only leaves the row
    // as it is.
    EXPECT_EQ(base.MergeUser(ImportedUser(QStringLiteral("Neu"), QStringLiteral("Name"), 0), MergeFlag::kInsert,
                             false, false, false),
              user);
    // Update only, so that a miss answers 0 and adds no row that would blur the counters.
    EXPECT_EQ(base.MergeUser(ImportedUser(QStringLiteral("Alt"), QStringLiteral("Name"), 0), MergeFlag::kUpdate,
                             false, false, false),
              0u);
    // The renaming, the match by the new name and the miss by the old one, in this order.
    ExpectCounters(base, {0, 1, 0, 1, 1});
}

// ---- Registrations --------------------------------------------------------------------

TEST_F(ImportBaseMerge, RegistrationsMatchByPersonAndSection)
{
    const uint32_t user = program.AddUser(QStringLiteral("Fahrer"), QStringLiteral("Fritz"));
    const uint32_t buggy = program.AddSection(QStringLiteral("Buggy"), QStringLiteral("B"));
    const uint32_t truck = program.AddSection(QStringLiteral("Truck"), QStringLiteral("T"));
    const uint32_t stored = program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
        r.SetUserId(user);
        r.SetSectionId(buggy);
    });
    TImportBaseFile &base = Base();
    // Gives each registration a source key of its own. As none of them is stored anywhere, a match
    // can only come from person and section.
    const auto registration = [&](uint32_t userKey, uint32_t sectionKey, int32_t sourceKey) {
        auto r = std::make_unique<TQOR_UserAdds>(Engine());
        r->SetUserId(userKey);
        r->SetSectionId(sectionKey);
        r->SetSyncKey(sourceKey);
        return r;
    };

    EXPECT_EQ(base.MergeUserAdds(registration(user, buggy, 1), MergeFlag::kInsert), stored);
    // The same person in another section is a new registration.
    const uint32_t added = base.MergeUserAdds(registration(user, truck, 2), MergeFlag::kInsert);
    // Without a section, and on the next line with a person who is not stored, there is nothing to
    // attach the registration to: both answer 0 and count as skipped new.
    EXPECT_EQ(base.MergeUserAdds(registration(user, 0, 3), MergeFlag::kInsert), 0u);
    EXPECT_EQ(base.MergeUserAdds(registration(98765, buggy, 4), MergeFlag::kInsert), 0u);
    ExpectCounters(base, {1, 0, 0, 1, 2});
    TQOR_User *person = Master().FindUserObject(user);
    ASSERT_NE(person, nullptr);
    ASSERT_NE(person->FindPilotOfSection(truck), nullptr);
    EXPECT_EQ(person->FindPilotOfSection(truck)->GetKey(), added);

    // A delete has to take the registration off the person in memory too, which the next line
    // checks on the same object.
    EXPECT_EQ(base.MergeUserAdds(registration(user, truck, 5), MergeFlag::kDelete), added);
    EXPECT_EQ(person->FindPilotOfSection(truck), nullptr);
    // The registration for the first section is untouched.
    EXPECT_EQ(Count(Engine(), QStringLiteral("SELECT count(*) FROM user_adds WHERE user_id = ?1"), user), 1);
}

// ---- Sections -------------------------------------------------------------------------

TEST_F(ImportBaseMerge, MappedSectionTakesOnlyFlagsAndRule)
{
    const uint32_t oldRule = program.Add<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Old")); });
    const uint32_t newRule = program.Add<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("New")); });
    const uint32_t stored = program.Add<TQOR_Section>([&](TQOR_Section &s) {
        s.SetName(QStringLiteral("Stored"));
        s.SetCode(QStringLiteral("S1"));
        s.SetJuniorAge(10);
        s.SetYouthAge(16);
        s.SetSeniorAge(45);
        s.SetLicRequired(false);
        s.SetRuleId(oldRule);
    });
    // Called early for its reload, so that rules and section are in memory for both import
    // objects; the object itself is used only at the end, without a mapping.
    TImportBaseFile &base = Base();
    TImportItemList mapping;
    // Add returns the new entry, whose target is set right here: source key 5 leads to the stored
    // section. The entry for 6 is left without a target.
    mapping.Add(5, QStringLiteral("Archive section"), QStringLiteral("X")).TargetKey = stored;
    mapping.Add(6, QStringLiteral("Unmapped"), QStringLiteral("Y"));
    // The using declarations inherit the constructors and make SetJobAndMapping callable from the
    // test.
    struct TMapped : TImportBaseFile {
        using TImportBaseFile::TImportBaseFile;
        using TImportBaseFile::SetJobAndMapping;
    };
    TMapped mapped(program.services);
    // The mapping goes in by address. It is declared before the import object and therefore
    // outlives it.
    mapped.SetJobAndMapping(nullptr, &mapping);
    // Each value differs from the stored section, so that a field taken over by mistake shows up
    // in the checks.
    const auto archived = [&](int32_t sourceKey, const QString &code) {
        auto s = std::make_unique<TQOR_Section>(Engine());
        s->SetName(QStringLiteral("Archive name"));
        s->SetCode(code);
        s->SetJuniorAge(1);
        s->SetYouthAge(2);
        s->SetSeniorAge(3);
        s->SetLicRequired(true);
        s->SetRuleId(newRule);
        s->SetSyncKey(sourceKey);
        return s;
    };

    // The code "X" fits no stored section; the entry for source key 5 alone leads to it.
    EXPECT_EQ(mapped.MergeSection(archived(5, QStringLiteral("X")), MergeFlag::kUpdate), stored);
    // No target chosen, and no entry at all: no match, even with the same code.
    EXPECT_EQ(mapped.MergeSection(archived(6, QStringLiteral("S1")), MergeFlag::kUpdate), 0u);
    EXPECT_EQ(mapped.MergeSection(archived(7, QStringLiteral("S1")), MergeFlag::kUpdate), 0u);
    // Counted by the mapped object only; base has counters of its own.
    ExpectCounters(mapped, {0, 1, 0, 0, 2});

    const TQOR_Section *section = Master().Sections().FindByKey(stored);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->GetName(), "Stored");
    EXPECT_EQ(section->GetCode(), "S1");
    EXPECT_EQ(section->GetJuniorAge(), 10);
    EXPECT_EQ(section->GetYouthAge(), 16);
    EXPECT_EQ(section->GetSeniorAge(), 45);
    // The licence flag and the rule are the two values that do come from the archive.
    EXPECT_TRUE(section->GetLicRequired());
    EXPECT_EQ(section->GetRuleId(), newRule);
    // Joins the columns into one text, because Cell returns a single column. A NULL in any of them
    // would make the whole text NULL.
    const QString row = QStringLiteral("SELECT section_name || '|' || section_code || '|' || junior_age || '|' || "
                                       "youth_age || '|' || senior_age || '|' || lic_required || '|' || rule_id "
                                       "FROM sections WHERE key = ?1");
    EXPECT_EQ(Cell(Engine(), row, stored), QStringLiteral("Stored|S1|10|16|45|1|%1").arg(newRule));

    // Without a mapping the code decides and everything given is taken.
    EXPECT_EQ(base.MergeSection(archived(8, QStringLiteral(" s1 ")), MergeFlag::kUpdate), stored);
    // Here the name is overwritten, unlike with the mapping, and " s1 " was matched to "S1"
    // regardless of blanks and case.
    EXPECT_EQ(Cell(Engine(), QStringLiteral("SELECT section_name FROM sections WHERE key = ?1"), stored),
              "Archive name");
}

} // namespace
