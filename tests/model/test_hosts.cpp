/*
 * Checks how hosts, tracks and associations are stored, loaded, sorted, searched, merged and
 * logged, first as single objects, then in their lists and at last through the master data. The
 * database tests share one path: rows are stored through objects, read back into a fresh list, and
 * compared by getter, raw column or audit line. Other tests build their objects in memory and
 * store nothing. Where schemes matter, a fake provider is handed to the host list before loading,
 * because tracks are bound to schemes while they load. Exact counts such as one loaded host hold
 * only if a test starts with empty tables.
 */
#include "model/Block.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Track.h"

#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Track schemes as the master data hands them out: the tests only look at
// which scheme a track is bound to, never into it.
class FakeTrackSchemes : public ITrackSchemes {
public:
    TQOR_G_Scheme *FindTrackScheme(uint32_t trackKey) override
    {
        // The first entry with the key wins, so a second entry for the same track would stay
        // hidden.
        for (const auto &[key, scheme] : schemes)
            if (key == trackKey)
                return scheme;
        // Null means the track has no scheme; a loaded track then keeps a null scheme, which the
        // binding test expects.
        return nullptr;
    }
    TQOR_G_Scheme *CreateOnlineTrackScheme(uint32_t trackKey) override
    {
        // The token is picked by the list size before the new entry is added: an empty list gives
        // Token(0), a list with one entry Token(1). The track key plays no part in the choice.
        TQOR_G_Scheme *scheme = Token(schemes.size());
        schemes.emplace_back(trackKey, scheme);
        return scheme;
    }
    // The result is the address of an int dressed up as a scheme pointer. It is non-null and
    // differs per index, which is enough for comparing, but it must not be dereferenced. Indexes
    // run from 0 to 7; at() throws std::out_of_range beyond that.
    static TQOR_G_Scheme *Token(size_t index) { return reinterpret_cast<TQOR_G_Scheme *>(&tokens.at(index)); }

    // Pairs of track key and scheme, not owned. Public, so that a test can seed an entry by hand
    // or count what was created.
    std::vector<std::pair<uint32_t, TQOR_G_Scheme *>> schemes;
    // Static, so the same index gives the same address in all fakes and outside them. The values
    // are not read; the array just supplies distinct addresses.
    static inline std::array<int, 8> tokens{};
};

class HostTest : public TEngineFixture {
protected:
    // Returns the key from Insert and drops the object, so a test that needs the host itself has
    // to load it again. Storing also writes an audit line.
    uint32_t StoreHost(const QString &name, const QString &initial = {})
    {
        TQOR_Host host(*engine_);
        host.SetName(name);
        host.SetInitial(initial);
        return host.Insert();
    }

    // The host key goes in as given, so the host should be stored first. The default sync key 0 is
    // also the value that ClearTrackSyncKeys leaves behind.
    uint32_t StoreTrack(uint32_t hostKey, const QString &name, int32_t syncKey = 0)
    {
        TQOR_Track track(*engine_);
        track.SetHostId(hostKey);
        track.SetTrackName(name);
        track.SetSyncKey(syncKey);
        return track.Insert();
    }

    // Keeps the order of the list, so one comparison checks both which tracks are there and how
    // they are sorted.
    static QStringList TrackNames(const TQOR_TrackList &tracks)
    {
        QStringList names;
        for (int i = 0; i < tracks.Count(); ++i)
            names << tracks[i]->GetTrackName();
        return names;
    }
};

TEST_F(HostTest, HostRoundTripUnderItsOwnColumnNamesWithAuditLinesShowingTheInitial)
{
    TQOR_Host host(*engine_);
    // The percent sign must reach the audit line unchanged. In the expected text below it is
    // followed by a quote, not a digit, so arg() does not take it for a place marker.
    host.SetInitial(QStringLiteral("MSC 50%"));
    host.SetName(QStringLiteral("Modellsportclub"));
    host.SetAddress(QStringLiteral("Ringstr. 4"));
    host.SetLocation(QStringLiteral("Nordhausen"));
    host.SetContact(QStringLiteral("A. Meier"));
    host.SetPhone(QStringLiteral("0123"));
    host.SetEmail(QStringLiteral("info@msc.example"));
    host.SetWeb(QStringLiteral("msc.example"));
    host.SetCountry(QStringLiteral("DE"));
    host.SetFlag(7);
    host.SetSyncKey(12);
    const uint32_t key = host.Insert();
    // Key 0 is used as "none" by the look-ups and as "every host" by LoadByHost, so a stored row
    // needs a key above it. The checks below all depend on this key, hence the assert.
    ASSERT_GT(key, 0u);
    // Reads the raw columns as text, past the getters, so a wrong column name cannot hide behind a
    // matching load and save. The locked value was not set above and must arrive as 0.
    const char *const stored[][2] = {{"adresse", "Ringstr. 4"}, {"ort", "Nordhausen"}, {"kontakt", "A. Meier"},
                                     {"flag", "7"}, {"sync_key", "12"}, {"locked", "0"}};
    for (const auto &[column, value] : stored)
        EXPECT_EQ(Stored(QStringLiteral("host"), key, QString::fromLatin1(column)), QString::fromUtf8(value)) << column;

    TQOR_HostList hosts(*engine_);
    hosts.LoadAll();
    ASSERT_EQ(hosts.Count(), 1);
    // Refers to the object inside the list, so it is valid only as long as the list holds that
    // object.
    TQOR_Host &loaded = *hosts[0];
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetSyncKey(), 12);
    EXPECT_EQ(loaded.GetInitial(), host.GetInitial());
    EXPECT_EQ(loaded.GetName(), host.GetName());
    EXPECT_EQ(loaded.GetAddress(), host.GetAddress());
    EXPECT_EQ(loaded.GetLocation(), host.GetLocation());
    EXPECT_EQ(loaded.GetContact(), host.GetContact());
    EXPECT_EQ(loaded.GetPhone(), host.GetPhone());
    EXPECT_EQ(loaded.GetEmail(), host.GetEmail());
    EXPECT_EQ(loaded.GetWeb(), host.GetWeb());
    EXPECT_EQ(loaded.GetCountry(), host.GetCountry());
    EXPECT_EQ(loaded.GetFlag(), 7u);

    loaded.SetInitial(QStringLiteral("MSC"));
    loaded.SetName(QStringLiteral("Renamed"));
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(QStringLiteral("host"), key, QStringLiteral("name")), QStringLiteral("Renamed"));
    ASSERT_TRUE(loaded.Delete());

    // The lines are expected in the order of the calls. The update line already shows "MSC",
    // because the initial was changed before Update; the new name does not appear, which is why
    // its column is checked separately.
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted Host \"MSC 50%\" [Key: %1]").arg(key),
                                       QStringLiteral("Updated Host \"MSC\" [Key: %1]").arg(key),
                                       QStringLiteral("Deleted Host \"MSC\" [Key: %1]").arg(key)}));
}

TEST_F(HostTest, TrackRoundTripWithAuditLinesNamingItsHost)
{
    const uint32_t hostKey = StoreHost(QStringLiteral("Club"));
    // Storing the host has already written an audit line; emptying the table leaves just the three
    // lines of the track for the comparison at the end.
    Db().Exec(QStringLiteral("DELETE FROM message"));

    TQOR_Track track(*engine_);
    track.SetHostId(hostKey);
    track.SetTrackName(QStringLiteral("Ring \"Nord\""));
    track.SetTrackLength(-320); // held as a signed 16-bit value
    track.SetFlag(1);
    track.SetLocked(true);
    const uint32_t key = track.Insert();

    TQOR_TrackList tracks(*engine_);
    tracks.LoadByHost(hostKey);
    ASSERT_EQ(tracks.Count(), 1);
    TQOR_Track &loaded = *tracks[0];
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetHostId(), hostKey);
    EXPECT_EQ(loaded.GetTrackName(), track.GetTrackName());
    EXPECT_EQ(loaded.GetTrackLength(), -320);
    EXPECT_EQ(loaded.GetFlag(), 1u);
    EXPECT_TRUE(loaded.GetLocked());
    // No scheme provider was given to this list, so the track stays unbound.
    EXPECT_EQ(loaded.GetGScheme(), nullptr);

    loaded.SetTrackLength(300);
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(QStringLiteral("track"), key, QStringLiteral("track_length")), QStringLiteral("300"));
    ASSERT_TRUE(loaded.Delete());

    // arg() fills the lowest place marker first, so the track key lands in %1 and the host key in
    // %2. With both keys 1 the tail reads: Track "Ring "Nord"" [Key: 1] [Host Key: 1]. The quotes
    // inside the name are expected unescaped.
    const QString tail = QStringLiteral(" Track \"Ring \"Nord\"\" [Key: %1] [Host Key: %2]").arg(key).arg(hostKey);
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted") + tail, QStringLiteral("Updated") + tail,
                                       QStringLiteral("Deleted") + tail}));
}

TEST_F(HostTest, AssociationRoundTripWithAuditLinesShowingTheInitial)
{
    // An association is a TQOR_Block in the code, but its table and its audit lines say
    // "association".
    TQOR_Block block(*engine_);
    // Setters, columns and getters are parallel arrays joined by index. A new field has to go into
    // all three at the same place, or the texts are compared with the wrong field.
    const std::array<void (TQOR_Block::*)(const QString &), 10> setters{
        &TQOR_Block::SetInitial, &TQOR_Block::SetName,  &TQOR_Block::SetAddress, &TQOR_Block::SetLocation,
        &TQOR_Block::SetCountry, &TQOR_Block::SetContact, &TQOR_Block::SetPhone, &TQOR_Block::SetEmail,
        &TQOR_Block::SetWeb,     &TQOR_Block::SetComment};
    const std::array<const char *, 10> columns{"initial", "name",  "address", "location", "country",
                                               "contact", "phone", "email",   "web",      "comment"};
    // Every field gets a text of its own, from "text 0" for the initial to "text 9" for the
    // comment, so two swapped columns would be noticed.
    for (size_t i = 0; i < setters.size(); ++i)
        (block.*setters[i])(QStringLiteral("text %1").arg(i));
    const uint32_t key = block.Insert();
    for (size_t i = 0; i < columns.size(); ++i)
        EXPECT_EQ(Stored(QStringLiteral("association"), key, QString::fromLatin1(columns[i])),
                  QStringLiteral("text %1").arg(i));

    TQOR_BlockList blocks(*engine_);
    blocks.LoadAll();
    ASSERT_EQ(blocks.Count(), 1);
    const TQOR_Block &loaded = *blocks[0];
    // The return type is part of the pointer type: a getter changed to return its string by value
    // would no longer compile here.
    const std::array<const QString &(TQOR_Block::*)() const, 10> getters{
        &TQOR_Block::GetInitial, &TQOR_Block::GetName,  &TQOR_Block::GetAddress, &TQOR_Block::GetLocation,
        &TQOR_Block::GetCountry, &TQOR_Block::GetContact, &TQOR_Block::GetPhone, &TQOR_Block::GetEmail,
        &TQOR_Block::GetWeb,     &TQOR_Block::GetComment};
    for (size_t i = 0; i < getters.size(); ++i)
        EXPECT_EQ((loaded.*getters[i])(), QStringLiteral("text %1").arg(i)) << columns[i];
    EXPECT_EQ(blocks.GetInitialByKey(key), QStringLiteral("text 0"));
    // No loaded association has this key, and the look-up answers with an empty string instead of
    // failing.
    EXPECT_EQ(blocks.GetInitialByKey(key + 1), QString());

    blocks[0]->SetInitial(QStringLiteral("DMC"));
    ASSERT_TRUE(blocks[0]->Update());
    ASSERT_TRUE(blocks[0]->Delete());
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted Association \"text 0\" [Key: %1]").arg(key),
                                       QStringLiteral("Updated Association \"DMC\" [Key: %1]").arg(key),
                                       QStringLiteral("Deleted Association \"DMC\" [Key: %1]").arg(key)}));
}

TEST_F(HostTest, HostsLoadWithTheirOwnTracksSortedByNameIgnoringCase)
{
    // The mixed case is deliberate. Plain character order would give East, South, north; ignoring
    // case gives East, north, South, as expected below.
    const uint32_t north = StoreHost(QStringLiteral("north"));
    const uint32_t south = StoreHost(QStringLiteral("South"));
    const uint32_t east = StoreHost(QStringLiteral("East"));
    StoreTrack(north, QStringLiteral("oval"));
    StoreTrack(south, QStringLiteral("Carpet"));
    StoreTrack(north, QStringLiteral("Asphalt"));
    StoreTrack(north, QStringLiteral("Offroad"));

    TQOR_HostList hosts(*engine_);
    hosts.LoadAll();
    ASSERT_EQ(hosts.Count(), 3);
    EXPECT_EQ(hosts[0]->GetKey(), east);
    EXPECT_EQ(hosts[1]->GetKey(), north);
    EXPECT_EQ(hosts[2]->GetKey(), south);
    EXPECT_EQ(TrackNames(hosts[1]->Tracks()), (QStringList{"Asphalt", "Offroad", "oval"}));
    EXPECT_EQ(TrackNames(hosts[2]->Tracks()), QStringList{"Carpet"});
    EXPECT_EQ(hosts[0]->GetTrackCount(), 0);
    // North has three tracks, at indexes 0 to 2, so 3 is the first index past the end and must
    // give null. The same holds for Get on the list of three hosts.
    EXPECT_EQ(hosts[1]->GetTrack(3), nullptr);
    EXPECT_EQ(hosts.Get(3), nullptr);

    // Key 0 loads the tracks of every host.
    TQOR_TrackList all(*engine_);
    all.LoadByHost(0);
    EXPECT_EQ(TrackNames(all), (QStringList{"Asphalt", "Carpet", "Offroad", "oval"}));

    const uint32_t carpet = hosts[2]->GetTrack(0)->GetKey();
    // The search goes across the hosts and returns the very object a host holds, not a copy, so
    // the pointers can be compared.
    EXPECT_EQ(hosts.FindTrack(carpet), hosts[2]->GetTrack(0));
    EXPECT_EQ(hosts.FindTrack(0), nullptr);
}

TEST_F(HostTest, TracksAreBoundToTheSchemesOfTheirKeysWhenLoaded)
{
    const uint32_t hostKey = StoreHost(QStringLiteral("Club"));
    const uint32_t first = StoreTrack(hostKey, QStringLiteral("A"));
    StoreTrack(hostKey, QStringLiteral("B"));
    FakeTrackSchemes schemes;
    // Token(5) cannot be mistaken for a newly created scheme: with one entry in the list, the fake
    // would hand out Token(1).
    schemes.schemes.emplace_back(first, FakeTrackSchemes::Token(5));

    TQOR_HostList hosts(*engine_);
    hosts.SetTrackSchemes(&schemes);
    hosts.LoadAll();
    ASSERT_EQ(hosts[0]->GetTrackCount(), 2);
    EXPECT_EQ(hosts[0]->GetTrack(0)->GetGScheme(), FakeTrackSchemes::Token(5));
    // Loading looks schemes up but does not create them, so the track without an entry stays at
    // null.
    EXPECT_EQ(hosts[0]->GetTrack(1)->GetGScheme(), nullptr);
}

TEST_F(HostTest, TheOnlineHostIsCreatedOnceWithOneOnlineTrackAndItsScheme)
{
    StoreHost(QStringLiteral("Zeta"));
    FakeTrackSchemes schemes;
    TQOR_HostList hosts(*engine_);
    hosts.SetTrackSchemes(&schemes);
    hosts.LoadAll();

    TQOR_Host *online = hosts.GetOrCreateOnlineHost(TrackFlag::kOnline);
    ASSERT_NE(online, nullptr);
    // A second call has to find the host made by the first one; the count of two, Zeta and the
    // online host, shows that no further one was added.
    EXPECT_EQ(hosts.GetOrCreateOnlineHost(TrackFlag::kOnline), online);
    EXPECT_EQ(hosts.Count(), 2);
    EXPECT_EQ(hosts[0], online); // "Online Host" sorts before "Zeta"
    EXPECT_EQ(online->GetName(), QStringLiteral("Online Host"));
    EXPECT_EQ(Stored(QStringLiteral("host"), online->GetKey(), QStringLiteral("flag")), QStringLiteral("1"));

    ASSERT_EQ(online->GetTrackCount(), 1);
    const TQOR_Track &track = *online->GetTrack(0);
    EXPECT_EQ(track.GetTrackName(), QStringLiteral("Online Track"));
    EXPECT_EQ(track.GetTrackLength(), 100);
    EXPECT_EQ(track.GetFlag(), TrackFlag::kOnline);
    EXPECT_EQ(track.GetHostId(), online->GetKey());
    EXPECT_GT(track.GetKey(), 0u);
    // Exactly one scheme was requested, and it is filed under the track's stored key. The track
    // therefore needs its key before the scheme is created.
    ASSERT_EQ(schemes.schemes.size(), 1u);
    EXPECT_EQ(schemes.schemes[0].first, track.GetKey());
    EXPECT_EQ(track.GetGScheme(), schemes.schemes[0].second);
    // Asking the track list directly finds the existing track, and the unchanged scheme count
    // below shows that nothing was created on the way.
    EXPECT_EQ(online->Tracks().GetOnlineTrack(online->GetKey(), TrackFlag::kOnline), &track);
    EXPECT_EQ(schemes.schemes.size(), 1u);

    // Found again by its flag after a reload, with its scheme.
    TQOR_HostList reloaded(*engine_);
    // The same fake is passed on, since it alone knows which scheme belongs to the online track's
    // key.
    reloaded.SetTrackSchemes(&schemes);
    reloaded.LoadAll();
    TQOR_Host *again = reloaded.GetOrCreateOnlineHost(TrackFlag::kOnline);
    EXPECT_EQ(again->GetKey(), online->GetKey());
    EXPECT_EQ(again->GetTrack(0)->GetGScheme(), schemes.schemes[0].second);
    EXPECT_EQ(reloaded.Count(), 2);
}

TEST_F(HostTest, TreeImagesFollowTheInUseMarkWhichOnlyBusyTracksKeep)
{
    // The two marks set beforehand, the kind asked for, then the expected image and the host's
    // mark afterwards.
    struct Case {
        bool hostInUse;
        bool trackInUse;
        int kind;
        int image;
        bool inUseAfter;
    };
    // A host counts as in use only if it is marked and its track is too. For kind 0, both marks
    // give 104; the host's mark alone gives 27 and is lost; the track's mark alone gives 27 and
    // does not mark the host. Kinds 2 and -1 have no image and give 0, yet a justified mark
    // survives even then.
    const Case cases[] = {
        {false, false, 0, 27, false}, {false, true, 0, 27, false}, {true, true, 0, 104, true},
        {true, false, 0, 27, false},  {true, true, 1, 105, true},  {false, false, 1, 9, false},
        {true, false, 1, 9, false},   {true, true, 2, 0, true},    {false, false, -1, 0, false},
    };
    for (const Case &c : cases) {
        TQOR_Host host(*engine_);
        // AddTrack takes over the track and returns a pointer to it, so it can still be marked
        // after the move.
        host.AddTrack(std::make_unique<TQOR_Track>(*engine_))->SetInUse(c.trackInUse);
        host.SetInUse(c.hostInUse);
        EXPECT_EQ(host.GetTreeImageIndex(c.kind), c.image) << c.hostInUse << c.trackInUse << c.kind;
        // Has to come after the image look-up: by now a host marked without a busy track must have
        // lost its mark.
        EXPECT_EQ(host.GetInUse(), c.inUseAfter) << c.hostInUse << c.trackInUse << c.kind;
    }
    TQOR_Track track(*engine_);
    EXPECT_EQ(track.GetInUseImageIndex(), 0);
    track.SetInUse(true);
    EXPECT_EQ(track.GetInUseImageIndex(), 106);
}

TEST_F(HostTest, NameLookUpsOfHostsAreExactAndOfAssociationsIgnoreTheCaseOfUmlauts)
{
    TQOR_HostList hosts(*engine_);
    TQOR_BlockList blocks(*engine_);
    for (const char *name : {"Müller RC", "Other"}) {
        // The list takes ownership first, and the text is set through the pointer Add returns.
        // Hosts are searched by name, associations by initial, although both look-ups are called
        // FindByName.
        hosts.Add(std::make_unique<TQOR_Host>(*engine_), false)->SetName(QString::fromUtf8(name));
        blocks.Add(std::make_unique<TQOR_Block>(*engine_), false)->SetInitial(QString::fromUtf8(name));
    }
    struct Case {
        const char *name;
        int host;  // index found, -1 none
        int block; // index found, -1 none
    };
    // "MÜLLER RC" finds the association but not the host. "Muller RC" finds neither, as an umlaut
    // is not reduced to its base letter. The blank in "other " is not trimmed, and an empty text
    // matches nothing.
    const Case cases[] = {
        {"Müller RC", 0, 0}, {"MÜLLER RC", -1, 0}, {"müller rc", -1, 0}, {"Muller RC", -1, -1},
        {"Other", 1, 1},     {"other ", -1, -1},   {"", -1, -1},
    };
    for (const Case &c : cases) {
        TQOR_Host host(*engine_);
        host.SetName(QString::fromUtf8(c.name));
        TQOR_Block block(*engine_);
        block.SetInitial(QString::fromUtf8(c.name));
        EXPECT_EQ(hosts.FindByName(host), c.host < 0 ? nullptr : hosts[c.host]) << c.name;
        EXPECT_EQ(blocks.FindByName(block), c.block < 0 ? nullptr : blocks[c.block]) << c.name;
    }
}

TEST_F(HostTest, TrackLookUpsOfAHost)
{
    TQOR_Host host(*engine_);
    // Keys are set by hand and nothing is stored, so the look-ups run purely on the host's tracks
    // in memory.
    const auto add = [&](const char *name, uint32_t key, int32_t syncKey) {
        auto track = std::make_unique<TQOR_Track>(*engine_);
        track->SetTrackName(QString::fromLatin1(name));
        track->SetKey(key);
        track->SetSyncKey(syncKey);
        host.AddTrack(std::move(track));
    };
    // One name with blanks around it and one name used twice, to show how trimming and duplicates
    // are treated.
    add(" Carpet ", 11, 5);
    add("Asphalt", 12, 6);
    add("Asphalt", 13, 7);

    struct NameCase {
        const char *name;
        uint32_t key;
    };
    // Blanks at the ends are ignored on both sides, so "  Carpet" finds " Carpet " under key 11.
    // Case does count, so "carpet" gives 0. Of the two Asphalt tracks the first added wins, key
    // 12. An empty name gives 0.
    for (const NameCase &c : {NameCase{"Carpet", 11}, NameCase{"  Carpet", 11}, NameCase{"carpet", 0},
                              NameCase{"Asphalt", 12}, NameCase{"", 0}})
        EXPECT_EQ(host.FindTrackKeyByName(QString::fromLatin1(c.name)), c.key) << c.name;
    EXPECT_EQ(host.FindTrackKeyBySyncKey(7), 13u);
    EXPECT_EQ(host.FindTrackKeyBySyncKey(8), 0u);

    TQOR_Track like(*engine_);
    like.SetTrackName(QStringLiteral("Carpet"));
    EXPECT_EQ(host.FindTrackLike(like), nullptr); // the stored name has blanks
    like.SetTrackName(QStringLiteral(" Carpet "));
    EXPECT_EQ(host.FindTrackLike(like), host.FindTrack(11));

    // With the first Asphalt gone, the same name must now lead to its duplicate, key 13. Deleting
    // the unknown key 99 changes nothing.
    host.DeleteTrack(12);
    EXPECT_EQ(host.GetTrackCount(), 2);
    EXPECT_EQ(host.FindTrackKeyByName(QStringLiteral("Asphalt")), 13u);
    host.DeleteTrack(99);
    EXPECT_EQ(host.GetTrackCount(), 2);
}

TEST_F(HostTest, MergingTakesOnlyTheValuesAnImportGives)
{
    TQOR_Host host(*engine_);
    host.SetInitial(QStringLiteral("OLD"));
    host.SetName(QStringLiteral("Old name"));
    host.SetPhone(QStringLiteral("111"));
    host.SetFlag(1);
    TQOR_Host imported(*engine_);
    imported.SetSyncKey(44);
    imported.SetName(QStringLiteral("New name"));
    imported.SetWeb(QStringLiteral("new.example"));
    // A flag of 0 counts as not given, just like an empty text, so the host keeps its 1. It
    // follows that a merge cannot clear a value.
    imported.SetFlag(0);
    host.MergeFrom(imported);
    EXPECT_EQ(host.GetSyncKey(), 44);
    EXPECT_EQ(host.GetInitial(), QStringLiteral("OLD"));
    EXPECT_EQ(host.GetName(), QStringLiteral("New name"));
    EXPECT_EQ(host.GetPhone(), QStringLiteral("111"));
    EXPECT_EQ(host.GetWeb(), QStringLiteral("new.example"));
    EXPECT_EQ(host.GetFlag(), 1u);

    struct TrackCase {
        const char *name;
        int16_t length;
        uint32_t hostId;
        const char *nameAfter;
        int16_t lengthAfter;
        uint32_t hostAfter;
    };
    // An empty name, a length of 0 and a host id of 0 each leave the old value alone. The first
    // row changes none of the three, the second just the name, the third length and host. The sync
    // key 2 is taken over in every row.
    for (const TrackCase &c : {TrackCase{"", 0, 0, "Old", 200, 3}, TrackCase{"New", 0, 0, "New", 200, 3},
                               TrackCase{"", 150, 9, "Old", 150, 9}}) {
        TQOR_Track track(*engine_);
        track.SetTrackName(QStringLiteral("Old"));
        track.SetTrackLength(200);
        track.SetHostId(3);
        TQOR_Track in(*engine_);
        in.SetTrackName(QString::fromLatin1(c.name));
        in.SetTrackLength(c.length);
        in.SetHostId(c.hostId);
        in.SetSyncKey(2);
        track.MergeFrom(in);
        EXPECT_EQ(track.GetTrackName(), QString::fromLatin1(c.nameAfter));
        EXPECT_EQ(track.GetTrackLength(), c.lengthAfter);
        EXPECT_EQ(track.GetHostId(), c.hostAfter);
        EXPECT_EQ(track.GetSyncKey(), 2);
    }

    // Associations follow the same rule: the import gives a name and a sync key, so the initial
    // and the comment stay.
    TQOR_Block block(*engine_);
    block.SetInitial(QStringLiteral("DMC"));
    block.SetComment(QStringLiteral("keep"));
    TQOR_Block fromImport(*engine_);
    fromImport.SetName(QStringLiteral("Deutscher Minicar Club"));
    fromImport.SetSyncKey(3);
    block.MergeFrom(fromImport);
    EXPECT_EQ(block.GetInitial(), QStringLiteral("DMC"));
    EXPECT_EQ(block.GetName(), QStringLiteral("Deutscher Minicar Club"));
    EXPECT_EQ(block.GetComment(), QStringLiteral("keep"));
    EXPECT_EQ(block.GetSyncKey(), 3);
}

TEST_F(HostTest, FiltersMatchUpperCasedTexts)
{
    TQOR_Track track(*engine_);
    track.SetTrackName(QStringLiteral("Grüne Hölle"));
    TQOR_Block block(*engine_);
    block.SetInitial(QStringLiteral("DMC"));
    block.SetComment(QStringLiteral("größter Verband"));
    struct Case {
        const char *filter;
        bool track;
        bool block;
    };
    // Case is ignored on both sides, umlauts included: "hölle" and "GRÜNE" both find "Grüne
    // Hölle". An association is searched in its initial ("dmc") as well as its comment
    // ("VERBAND"). An empty filter lets everything through.
    const Case cases[] = {{"", true, true},         {"hölle", true, false}, {"GRÜNE", true, false},
                          {"dmc", false, true},     {"VERBAND", false, true}, {"xyz", false, false}};
    for (const Case &c : cases) {
        EXPECT_EQ(track.MatchesFilter(QString::fromUtf8(c.filter)), c.track) << c.filter;
        EXPECT_EQ(block.MatchesFilter(QString::fromUtf8(c.filter)), c.block) << c.filter;
    }
}

TEST_F(HostTest, ListsSortStablyIgnoringCaseAndFreeByKey)
{
    TQOR_BlockList blocks(*engine_);
    // The keys follow this order: b is 1, A is 2, B is 3, a is 4. Ignoring case, both As come
    // before both Bs, and a stable sort keeps equal ones in the order they were added, which gives
    // 2, 4, 1, 3.
    const char *initials[] = {"b", "A", "B", "a"};
    for (int i = 0; i < 4; ++i) {
        TQOR_Block *block = blocks.Add(std::make_unique<TQOR_Block>(*engine_), false);
        block->SetInitial(QString::fromLatin1(initials[i]));
        block->SetKey(uint32_t(i + 1));
    }
    blocks.Sort();
    QList<uint32_t> order;
    for (int i = 0; i < blocks.Count(); ++i)
        order << blocks[i]->GetKey();
    EXPECT_EQ(order, (QList<uint32_t>{2, 4, 1, 3}));

    blocks.RemoveByKey(4);
    blocks.RemoveByKey(99);
    EXPECT_EQ(blocks.Count(), 3);
    EXPECT_EQ(blocks.FindByKey(4), nullptr);
    // Index 5 lies past the end of the three remaining entries and must be ignored, like the
    // unknown key 99 above.
    blocks.DeleteAt(5);
    EXPECT_EQ(blocks.Count(), 3);
}

TEST_F(HostTest, TrackSyncKeysAreClearedInMemoryAndStored)
{
    const uint32_t hostKey = StoreHost(QStringLiteral("Club"));
    const uint32_t trackKey = StoreTrack(hostKey, QStringLiteral("A"), 17);
    TQOR_HostList hosts(*engine_);
    hosts.LoadAll();
    ASSERT_EQ(hosts[0]->GetTrack(0)->GetSyncKey(), 17);
    hosts.ClearTrackSyncKeys();
    EXPECT_EQ(hosts[0]->GetTrack(0)->GetSyncKey(), 0);
    // The test makes no Update call of its own, so clearing has to write the 0 to the database as
    // well.
    EXPECT_EQ(Stored(QStringLiteral("track"), trackKey, QStringLiteral("sync_key")), QStringLiteral("0"));
}

TEST_F(HostTest, AHostKeepsLoadingWhenItsTracksCannotBeRead)
{
    StoreHost(QStringLiteral("Club"));
    // Makes reading the tracks fail while the hosts stay readable. The error must not leave
    // LoadAll, and the host must still be listed, with no tracks.
    Db().Exec(QStringLiteral("DROP TABLE track"));
    TQOR_HostList hosts(*engine_);
    EXPECT_NO_THROW(hosts.LoadAll());
    ASSERT_EQ(hosts.Count(), 1);
    EXPECT_EQ(hosts[0]->GetTrackCount(), 0);
}

TEST_F(HostTest, TheMasterDataLoadsAssociationsAndOrganisersWithTheirTracks)
{
    TQOR_Block block(*engine_);
    block.SetInitial(QStringLiteral("DMC"));
    block.Insert();
    const uint32_t hostKey = StoreHost(QStringLiteral("Club"));
    const uint32_t trackKey = StoreTrack(hostKey, QStringLiteral("Ring"));

    TCore_MasterData data(*engine_);
    data.LoadAll();
    ASSERT_EQ(data.Blocks().Count(), 1);
    EXPECT_EQ(data.Blocks()[0]->GetInitial(), QStringLiteral("DMC"));
    ASSERT_EQ(data.Hosts().Count(), 1);
    ASSERT_NE(data.FindTrack(trackKey), nullptr);
    EXPECT_EQ(data.FindTrack(trackKey)->GetTrackName(), QStringLiteral("Ring"));
}

// Events load after the organisers and take their organiser's name; an
// event whose organiser is gone has none.
TEST_F(HostTest, TheMasterDataBindsEventsToTheirOrganisers)
{
    const uint32_t hostKey = StoreHost(QStringLiteral("Club Ring"));
    // The second key belongs to no host. With a host key of 1, the events are "Cup 1" and "Cup
    // 101", and the latter must end up with an empty host name.
    for (const uint32_t key : {hostKey, hostKey + 100}) {
        TQOR_Event event(*engine_);
        event.SetEventName(QStringLiteral("Cup %1").arg(key));
        event.SetHostId(key);
        event.Insert();
    }

    TCore_MasterData data(*engine_);
    data.LoadAll();
    ASSERT_EQ(data.Events().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        // The expected name is chosen by the event's own host id, so the check does not depend on
        // the order in which events are loaded.
        const TQOR_Event &event = *data.Events().Item(i);
        EXPECT_EQ(event.GetHostName(), event.GetHostId() == hostKey ? QStringLiteral("Club Ring") : QString())
            << event.GetEventName().toStdString();
    }
}

// The master data gives the tracks their schemes from its own list: a loaded
// track finds its stored scheme, and the online track gets a stored one.
TEST_F(HostTest, TheMasterDataBindsTracksToTheirStoredSchemes)
{
    const uint32_t trackKey = StoreTrack(StoreHost(QStringLiteral("Club")), QStringLiteral("Ring"));
    TQOR_G_Scheme ringScheme(*engine_);
    ringScheme.SetTrackId(trackKey);
    // Differs from the 10000 expected for the online scheme below, so the two schemes cannot be
    // confused.
    ringScheme.SetOffTime(3000);
    ringScheme.Insert();

    TCore_MasterData data(*engine_);
    data.LoadAll();
    ASSERT_NE(data.FindTrack(trackKey), nullptr);
    ASSERT_NE(data.FindTrack(trackKey)->GetGScheme(), nullptr);
    EXPECT_EQ(data.FindTrack(trackKey)->GetGScheme()->GetOffTime(), 3000);

    const TQOR_Track &online = *data.Hosts().GetOrCreateOnlineHost(TrackFlag::kOnline)->GetTrack(0);
    const TQOR_G_Scheme *onlineScheme = online.GetGScheme();
    ASSERT_NE(onlineScheme, nullptr);
    // The online scheme is created on demand with its own starting values and must already carry
    // the track's key, which is what a later load finds it by.
    EXPECT_EQ(onlineScheme->GetTrackId(), online.GetKey());
    EXPECT_EQ(onlineScheme->GetOffTime(), 10000);
    EXPECT_FALSE(onlineScheme->GetCountFirstLapQT());
    // The track points at the object in the master data's scheme list, so that pointer is good
    // only while this data lives.
    EXPECT_EQ(data.TrackSchemes().FindByTrack(online.GetKey()), onlineScheme);

    // Stored: a new start finds it again.
    TCore_MasterData again(*engine_);
    again.LoadAll();
    // The two are the scheme stored for Ring and the one created for the online track.
    EXPECT_EQ(again.TrackSchemes().Count(), 2);
    ASSERT_NE(again.FindTrack(online.GetKey()), nullptr);
    EXPECT_NE(again.FindTrack(online.GetKey())->GetGScheme(), nullptr);
}

} // namespace
