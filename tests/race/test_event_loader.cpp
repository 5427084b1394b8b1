// The event loader on a stored event: sections (derived Top and Plus ones
// in memory), participants with their repairs, qualifying and final groups
// with heat data and results, the announcements, and the failures: rules
// refused, a broken event database, a database error in the middle of the
// load. A failed load leaves no event open and none of its repairs stored.

#include "race/EventLoader.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/FinalScheme.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "platform/PlatformServices.h"
#include "race/EngineServices.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceOutput.h"

#include "EngineFixture.h"
#include "LoadedEventFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Loads one stored event that is damaged on purpose and compares memory, database, log and
// announcements with what the load should leave. The fixture first writes the event's rows, sound
// and broken ones mixed, and only then starts the program around the loader, so the master data
// see them. One test walks through the complete result of a successful load and repeats it. The
// others make the load fail through an unknown key, refused rules, a trigger or a damaged page,
// and check that memory is empty again and the repairs are undone.
class TEventDispatcher : public IRace_Dispatcher {
public:
    void PostEventData(int64_t eventKey) override { events.push_back(eventKey); }
    std::vector<int64_t> events;
};

class TLoaderBusRecorder : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        heard.push_back({senderId, kind, object});
    }
    struct TMessage {
        int32_t sender;
        uint8_t kind;
        int32_t object;
    };
    std::vector<TMessage> heard;
};

// A loader whose rule check refuses the event.
class TRefusingLoader : public TRace_EventLoader {
public:
    using TRace_EventLoader::TRace_EventLoader;
    // Stays at -1 if the loader never gets as far as the rule check, which differs from a check
    // that saw 0 sections.
    int sectionsAtCheck = -1;
    // Must be set before a load, because CheckRules reads the section count through it.
    TCore_RaceManager *raceManager = nullptr;

protected:
    // Notes how many sections are loaded at the moment of the check, which shows that the refusal
    // comes after loading began and so has something to undo.
    bool CheckRules() override
    {
        sectionsAtCheck = raceManager->GetSectionManager().GetSectionCount();
        return false;
    }
};

class EventLoaderTest : public TEngineFixture, protected TLoadedEventProgram {
protected:
    // No section row is stored under these two keys: the event's rows name them, and the load has
    // to derive the sections in memory.
    static constexpr uint32_t kTopKey = 9001;
    static constexpr uint32_t kPlusKey = 9002;
    // No person is stored under this key; the registration r3_ points to it, so the load has to
    // restore the person.
    static constexpr uint32_t kLostPersonKey = 555;

    // Rows are stored in the order of their references: Store returns the new key, which the next
    // row needs, so host comes before track, the Top and Plus rules before the main rule, and
    // persons before registrations. Build runs last.
    void SetUp() override
    {
        TEngineFixture::SetUp();
        host_ = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        track_ = Store<TQOR_Track>([this](TQOR_Track &t) {
            t.SetHostId(host_);
            t.SetTrackName(QStringLiteral("Große Runde"));
        });
        Store<TQOR_G_Scheme>([this](TQOR_G_Scheme &s) { s.SetTrackId(track_); });

        topRule_ = StoreRule(QStringLiteral("Top rule"));
        plusRule_ = StoreRule(QStringLiteral("Plus rule"));
        mainRule_ = StoreRule(QStringLiteral("Main rule"), topRule_, plusRule_);
        sectionA_ = Store<TQOR_Section>([this](TQOR_Section &s) {
            s.SetName(QStringLiteral("Elektro"));
            s.SetCode(QStringLiteral("EL"));
            s.SetRuleId(mainRule_);
        });
        // Without a rule this section cannot be taken into the event. The load has to report it
        // and go on.
        sectionNoRule_ = Store<TQOR_Section>([](TQOR_Section &s) {
            s.SetName(QStringLiteral("Ohne Regel"));
            s.SetCode(QStringLiteral("OR"));
        });

        event_ = Store<TQOR_Event>([this](TQOR_Event &e) {
            e.SetEventName(QStringLiteral("Sommerlauf"));
            e.SetHostId(host_);
        });
        // The arguments are section, parent, kind and sort index. Kind 0 is a section of its own,
        // 1 the Top and 2 the Plus section derived from the parent. The last three rows each break
        // one of these references and must be skipped.
        SectionRow(sectionA_, 0, 0, 10);
        SectionRow(sectionNoRule_, 0, 0, 20);
        SectionRow(kTopKey, sectionA_, 1, 30);
        SectionRow(kPlusKey, sectionA_, 2, 40);
        SectionRow(9003, 777, 3, 50); // parent gone
        SectionRow(9004, sectionA_, 5, 60); // no such kind
        SectionRow(8888, 0, 0, 70);   // section gone

        // Drivers of section A: r1 an ordinary participant, r2 a hidden
        // person's, r3 one whose person row is gone, r4 seated but not a
        // participant, r5 seeded only.
        const uint32_t p1 = StorePerson(QStringLiteral("Adler"), true);
        const uint32_t p2 = StorePerson(QStringLiteral("Bär"), false);
        const uint32_t p4 = StorePerson(QStringLiteral("Dachs"), true);
        const uint32_t p5 = StorePerson(QStringLiteral("Elch"), true);
        r1_ = StoreRegistration(p1);
        r2_ = StoreRegistration(p2);
        r3_ = StoreRegistration(kLostPersonKey);
        r4_ = StoreRegistration(p4);
        r5_ = StoreRegistration(p5);
        hiddenPerson_ = p2;

        // The combination key 5 and its flag are stored on the participant row only, so finding
        // them on the registration later shows that the load copied them over.
        StoreParticipant(sectionA_, r1_, 5, true);
        StoreParticipant(sectionA_, r2_);
        StoreParticipant(sectionA_, r3_);
        // No registration has key 99999, so this row has to be deleted by the load. The next one
        // is just as broken but belongs to the section without a rule, which the load leaves
        // alone.
        goneParticipant_ = StoreParticipant(sectionA_, 99999);
        untakenParticipant_ = StoreParticipant(sectionNoRule_, 88888);

        // Qualifying: one group with r1, r4, r2; heat 1 started.
        qualyGroup_ = StoreGroup(TGroupType::gtQualy, 1, 26);
        StoreLink(TGroupType::gtQualy, qualyGroup_);
        r1Seat_ = StoreSeat(qualyGroup_, r1_, 1, 1);
        StoreSeat(qualyGroup_, r4_, 1, 2);
        StoreSeat(qualyGroup_, r2_, 1, 3);
        // Only heat 1 has heat data. Heat 2 gets a result below but no heat data, so it has to
        // come out as not started.
        StoreHeatData(qualyGroup_, 1, false, true);
        StoreResult(qualyGroup_, r1Seat_, 1, false, 12);
        StoreResult(qualyGroup_, r1Seat_, 2, false, 9);
        StoreResult(qualyGroup_, r1Seat_, 7, false, 99); // no such heat

        // Seeded rows without group.
        seedGone_ = StoreSeat(0, 77777, 1, 0);
        seedTwin_ = StoreSeat(0, r1_, 1, 0);
        seedR5_ = StoreSeat(0, r5_, 1, 0);

        // Finals: the A final (level 1, letter A) with a warm-up heat, and
        // a 1/2 final B; r1 drives both.
        finalA_ = StoreGroup(TGroupType::gtFinal, 1, 0);
        finalB_ = StoreGroup(TGroupType::gtFinal, 2, 1);
        // The links are stored with B before A, so the stored order differs from the order of the
        // letters.
        StoreLink(TGroupType::gtFinal, finalB_);
        StoreLink(TGroupType::gtFinal, finalA_);
        seatA_ = StoreSeat(finalA_, r1_, 2, 1);
        seatB_ = StoreSeat(finalB_, r1_, 2, 1);
        // Both results of final A carry heat number 1; only the warm-up flag tells the 3 laps from
        // the 20.
        StoreResult(finalA_, seatA_, 1, true, 3);
        StoreResult(finalA_, seatA_, 1, false, 20);
        StoreResult(finalB_, seatB_, 1, false, 15);
        // Group B combined with the seat of final A. If the loader matched by driver or heat
        // number alone, these 44 laps could replace the 15 of the row before.
        StoreResult(finalB_, seatA_, 1, false, 44); // another final's seat

        Build();
    }

    // Stops the program while the dispatcher and the bus recorder it was given still exist; the
    // fixture's members are destroyed only after TearDown.
    void TearDown() override { StopProgram(); }

    // The program around the loader, with the master data as stored now.
    void Build()
    {
        TLoadedEventOptions options;
        options.dispatcher = &dispatcher_;
        // The callbacks only count, so a test can tell one announcement from none or from two.
        options.eventOpened = [this] { ++eventsOpened_; };
        options.buildWebStartPages = [this] {
            ++startPages_;
            return true;
        };
        StartProgram(*engine_, folder_.path() + QStringLiteral("/"), options);
        // Attached after the start, so the recorder hears nothing that the start itself may send.
        busRecorder_ = std::make_unique<TLoaderBusRecorder>();
        Listen(busRecorder_.get());
    }

    // A key of 0 means that the rule names no Top or Plus rule. The warm-up setting is on for
    // every rule here, since the load test expects a warm-up heat in final A.
    uint32_t StoreRule(const QString &name, uint32_t top = 0, uint32_t plus = 0)
    {
        return EventRows::Rule(*engine_, {.name = name, .topRule = top, .plusRule = plus, .mainFinalWarmUp = true});
    }
    void SectionRow(uint32_t section, uint32_t parent, int16_t kind, uint32_t sortIndex)
    {
        EventRows::SectionRow(*engine_, {event_, section, parent, kind, sortIndex, track_});
    }
    // The invisible person is the one that master data do not hand out until the load has made it
    // visible again.
    uint32_t StorePerson(const QString &last, bool visible)
    {
        return EventRows::Person(*engine_, last, QStringLiteral("Toni"), visible);
    }
    // All registrations belong to section A, even r4_ and r5_, which get no participant row. The
    // load has to find those two through their pilot rows.
    uint32_t StoreRegistration(uint32_t person)
    {
        return Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(sectionA_);
        });
    }
    uint32_t StoreParticipant(uint32_t section, uint32_t registration, uint32_t combiKey = 0, bool combiItem = false)
    {
        return EventRows::Participant(*engine_, {event_, section, registration, combiKey, combiItem});
    }
    uint32_t StoreGroup(TGroupType raceType, uint32_t level, uint8_t letter)
    {
        return Store<TQOR_Group>([&](TQOR_Group &g) {
            g.SetRaceType(raceType);
            g.SetNumber(1);
            g.SetFinalLevel(level);
            g.SetLetterIndex(letter);
        });
    }
    void StoreLink(TGroupType raceType, uint32_t group)
    {
        Store<TQOR_LinkUp>([&](TQOR_LinkUp &l) { l.SetLink(event_, sectionA_, raceType, group); });
    }
    // A seat ties a registration to a group. Its key, not that of the registration, is what
    // results refer to.
    uint32_t StoreSeat(uint32_t group, uint32_t registration, uint8_t groupType, uint32_t position)
    {
        return Store<TQOR_Pilot>([&](TQOR_Pilot &p) { p.SetSeat(group, registration, groupType, position, 0); });
    }
    void StoreHeatData(uint32_t group, uint32_t number, bool warmUp, bool started)
    {
        Store<TQOR_HeatData>([&](TQOR_HeatData &d) {
            d.SetIdentity(group, number, warmUp);
            d.SetStarted(started);
            d.SetCounted(true);
        });
    }
    // Group, seat, heat number and warm-up flag together say where a result belongs; the lap
    // counts in SetUp all differ, so a misplaced result shows by its number.
    void StoreResult(uint32_t group, uint32_t seat, uint32_t number, bool warmUp, uint32_t laps)
    {
        Store<TQOR_Result>([&](TQOR_Result &r) {
            r.SetGroupId(group);
            r.SetPilotId(seat);
            r.SetHeatNumber(number);
            r.SetTraining(warmUp);
            r.SetLaps(laps);
        });
    }

    int Rows(const QString &table, const QString &condition) { return EventRows::Count(*engine_, table, condition); }
    // The loader's lines of the message log, as "<type>|<text>".
    QStringList LoaderLines()
    {
        QStringList lines;
        for (const auto &row : LoadEntities<TEventLog>(*engine_)) {
            if (row->GetMsgSource() == EventLogSource::kEventLoader)
                lines << QStringLiteral("%1|%2").arg(row->GetMsgType()).arg(row->GetMsg());
        }
        return lines;
    }
    // Keeps the order of posting, so last() is the newest message of that title.
    QStringList Posts(const QString &title)
    {
        QStringList texts;
        for (const auto &post : messages.posts) {
            if (post.title == title)
                texts << post.text;
        }
        return texts;
    }
    // Looks the event up anew on each call and dereferences at once, so the key must be known to
    // the master data.
    TQOR_Event &Event() { return *masterData->Events().FindByKey(event_); }
    TRace_SectionManager &Sections() { return raceManager->GetSectionManager(); }
    TQOR_UserAdds *Registration(uint32_t key) { return masterData->Users().FindUserAddsByKey(key); }

    // What a failed load must have left: no event, no section, every repair
    // undone, no restored person in memory.
    void ExpectNothingKept()
    {
        EXPECT_FALSE(raceManager->IsEventLoaded());
        EXPECT_EQ(Sections().GetSectionCount(), 0);
        // The broken row must be back, and the row for r4_ must be gone: one check for an undone
        // delete, one for an undone insert.
        EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("key = %1").arg(goneParticipant_)), 1);
        EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("pilot_id = %1").arg(r4_)), 0);
        EXPECT_EQ(Rows(QStringLiteral("users"), QStringLiteral("key = %1").arg(kLostPersonKey)), 0);
        EXPECT_EQ(Stored(QStringLiteral("users"), hiddenPerson_, QStringLiteral("visible")), QStringLiteral("0"));
        EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("key = %1").arg(seedGone_)), 1);
        EXPECT_EQ(Stored(QStringLiteral("pilot"), seedTwin_, QStringLiteral("locked")), QStringLiteral("0"));
        // Memory has to follow the rollback. A person left in the master data would have no row,
        // or would be visible there while its row still says hidden.
        EXPECT_EQ(masterData->FindUserObject(kLostPersonKey), nullptr);
        EXPECT_EQ(masterData->FindUserObject(hiddenPerson_), nullptr);
        // The announcements may only go out after a complete load, since listeners cannot take
        // back what they were told.
        EXPECT_TRUE(dispatcher_.events.empty());
        EXPECT_EQ(eventsOpened_, 0);
        // The log line about the deleted participant must not outlive the deletion that was
        // undone.
        EXPECT_TRUE(LoaderLines().filter(QStringLiteral("PilotKey not found")).isEmpty());
    }

    uint32_t host_ = 0, track_ = 0, topRule_ = 0, plusRule_ = 0, mainRule_ = 0;
    uint32_t sectionA_ = 0, sectionNoRule_ = 0, event_ = 0;
    uint32_t r1_ = 0, r2_ = 0, r3_ = 0, r4_ = 0, r5_ = 0, hiddenPerson_ = 0;
    uint32_t goneParticipant_ = 0, untakenParticipant_ = 0;
    uint32_t qualyGroup_ = 0, r1Seat_ = 0, seedGone_ = 0, seedTwin_ = 0, seedR5_ = 0;
    uint32_t finalA_ = 0, finalB_ = 0, seatA_ = 0, seatB_ = 0;

    TEventDispatcher dispatcher_;
    int eventsOpened_ = 0;
    int startPages_ = 0;
    std::unique_ptr<TLoaderBusRecorder> busRecorder_;
};

// The whole stored event, each thing the load must show.
TEST_F(EventLoaderTest, LoadsTheStoredEventAndMendsWhatIsBroken)
{
    ASSERT_TRUE(loader->LoadEvent(Event())) << loader->LastError().toStdString();
    EXPECT_TRUE(loader->LastError().isEmpty());
    ASSERT_TRUE(raceManager->IsEventLoaded());
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), event_);

    // Sections in stored order; Top and Plus derived in memory.
    struct TSectionWant {
        uint32_t key;
        QString name;
        QString code;
        uint32_t sortIndex;
        uint32_t rule;
        bool owned;
    };
    // Derived sections do not keep the sort indexes 30 and 40 of their rows. They follow directly
    // on their parent: 10 + 1 = 11 for Top and 10 + 2 = 12 for Plus. Their rules come from the
    // main rule's two references.
    const std::vector<TSectionWant> want = {
        {sectionA_, QStringLiteral("Elektro"), QStringLiteral("EL"), 10, mainRule_, false},
        {kTopKey, QStringLiteral("Elektro [ Top ]"), QStringLiteral("TOP"), 11, topRule_, true},
        {kPlusKey, QStringLiteral("Elektro [ Plus ]"), QStringLiteral("PLUS"), 12, plusRule_, true},
    };
    ASSERT_EQ(Sections().GetSectionCount(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const TQOR_Section &section = *Sections().GetSection(int(i));
        EXPECT_EQ(section.GetKey(), want[i].key);
        EXPECT_EQ(section.GetName(), want[i].name);
        EXPECT_EQ(section.GetCode(), want[i].code);
        EXPECT_EQ(section.GetSortIndex(), want[i].sortIndex);
        // Stops the test here, because the next line dereferences the rule.
        ASSERT_NE(section.GetRule(), nullptr);
        EXPECT_EQ(section.GetRule()->GetKey(), want[i].rule);
        // Derived sections exist only in the section manager, which therefore owns them; section A
        // is owned elsewhere.
        EXPECT_EQ(Sections().IsOwned(&section), want[i].owned);
        EXPECT_EQ(section.GetVirtual(), want[i].owned);
        EXPECT_TRUE(section.GetInUse());
        ASSERT_NE(section.GetTrack(), nullptr);
        EXPECT_EQ(section.GetTrack()->GetKey(), track_);
    }
    // The rule-less section and the three rows that name no section are
    // told, and the load went on.
    const QStringList loaderPosts = Posts(QStringLiteral("Event Loader"));
    EXPECT_EQ(loaderPosts.filter(QStringLiteral("Ohne Regel")).size(), 1);
    for (const char *key : {"9003", "9004", "8888"})
        EXPECT_EQ(loaderPosts.filter(QString::fromLatin1(key)).size(), 1) << key;
    // The total shows that nothing else was posted: the deleted participant row, for example, is
    // told in the log only.
    EXPECT_EQ(loaderPosts.size(), 4);

    // Participants: r1 with its combination, r2 of the hidden person made
    // visible, r3 under a person "?" of its old key, r4 (seated only) given
    // a participant row; the row of a registration that is gone deleted
    // with an error line; the row of the section not taken kept.
    TRace_ParticipantManager &participants = Sections().GetSection(0)->GetParticipantManager();
    std::vector<uint32_t> keys;
    for (int i = 0; i < participants.GetCount(); ++i)
        keys.push_back(participants.GetParticipant(i)->GetKey());
    // r4 comes last because it is added from its seat after the stored rows were read. r5 is
    // missing because a seeded row alone makes no participant.
    EXPECT_EQ(keys, std::vector<uint32_t>({r1_, r2_, r3_, r4_}));
    EXPECT_EQ(Registration(r1_)->GetCombinationKey(), 5u);
    EXPECT_TRUE(Registration(r1_)->GetCombinationFlag());
    EXPECT_EQ(Stored(QStringLiteral("users"), hiddenPerson_, QStringLiteral("visible")), QStringLiteral("1"));
    ASSERT_NE(masterData->FindUserObject(hiddenPerson_), nullptr);
    const TQOR_User *lost = masterData->FindUserObject(kLostPersonKey);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->GetLastName(), QStringLiteral("?"));
    EXPECT_EQ(lost->GetFirstName(), QStringLiteral("?"));
    EXPECT_EQ(Stored(QStringLiteral("users"), kLostPersonKey, QStringLiteral("last_name")), QStringLiteral("?"));
    // The registration must point to the restored person object itself, not to another one with
    // the same name.
    EXPECT_EQ(Registration(r3_)->GetUser(), lost);
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("key = %1").arg(goneParticipant_)), 0);
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("key = %1").arg(untakenParticipant_)), 1);
    // Exactly one row, with event and section filled in, so the load has neither forgotten nor
    // doubled the insert.
    EXPECT_EQ(Rows(QStringLiteral("participant"),
                   QStringLiteral("pilot_id = %1 AND event_id = %2 AND section_id = %3").arg(r4_).arg(event_).arg(sectionA_)),
              1);
    const QStringList lines = LoaderLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("2|PilotKey not found [Event Key: %1 / Section Key: %2 / Pilot Key: 99999]"
                                              " -> Removing Participant from Event")
                                   .arg(event_)
                                   .arg(sectionA_)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("1|Inserted new Participant to Event [Event Key: %1 / Section Key: %2 / Pilot Key: %3]")
                                   .arg(event_)
                                   .arg(sectionA_)
                                   .arg(r4_)));
    EXPECT_TRUE(lines.contains(QStringLiteral("1|Loading Event \"Sommerlauf\" [Key: %1]").arg(event_)));

    // Qualifying group in seat order; seeded rows deleted, locked or taken.
    TRace_GroupManager &qualy = *Sections().GetSection(0)->GetGroupManager(TGroupType::gtQualy);
    ASSERT_EQ(qualy.GetGroupCount(), 1);
    TQOR_Group &group = *qualy.GetGroup(0);
    ASSERT_EQ(group.GetParticipantCount(), 3);
    EXPECT_EQ(group.GetParticipant(0)->GetKey(), r1_);
    EXPECT_EQ(group.GetParticipant(1)->GetKey(), r4_);
    EXPECT_EQ(group.GetParticipant(2)->GetKey(), r2_);
    EXPECT_TRUE(qualy.IsBuilt());
    // r1 also has the seeded twin row. Its key has to be that of the seat in the group, or the
    // results stored under the seat would not be found.
    EXPECT_EQ(Registration(r1_)->GetPilotKey(TGroupType::gtQualy), r1Seat_);
    EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("key = %1").arg(seedGone_)), 0);
    EXPECT_EQ(Stored(QStringLiteral("pilot"), seedTwin_, QStringLiteral("locked")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), seedR5_, QStringLiteral("locked")), QStringLiteral("0"));
    EXPECT_EQ(Registration(r5_)->GetPilotKey(TGroupType::gtQualy), seedR5_);

    // Qualifying heats: stored heat data and results by heat number; the
    // result of heat 7 went to no heat.
    TQOR_UserAdds &r1 = *Registration(r1_);
    ASSERT_EQ(r1.GetQualyHeatCount(), 2);
    EXPECT_EQ(r1.GetQualyHeat(0)->GetStarted(), 1);
    EXPECT_EQ(r1.GetQualyHeat(1)->GetStarted(), 0);
    EXPECT_EQ(r1.GetQualyHeat(0)->GetLiveResult()->GetLaps(), 12u);
    EXPECT_EQ(r1.GetQualyHeat(1)->GetLiveResult()->GetLaps(), 9u);
    // r4 has a seat but no stored result, so its live result must start at 0 and not show laps of
    // the driver beside it.
    EXPECT_EQ(Registration(r4_)->GetQualyHeat(0)->GetLiveResult()->GetLaps(), 0u);

    // Finals keyed by level and letter, in letter order; results by heat
    // number and warm-up flag; the other final's seat takes nothing here.
    TRace_FinalManager &finals = Sections().GetSection(0)->GetFinalManager();
    ASSERT_EQ(finals.GetGroupCount(), 2);
    // r1 drives both finals, so one key per race type is not enough: level 1 with letter 0 gives
    // the seat in A, level 2 with letter 1 that in B.
    EXPECT_EQ(r1.GetPilotKeyFull(1, 0, TGroupType::gtFinal), seatA_);
    EXPECT_EQ(r1.GetPilotKeyFull(2, 1, TGroupType::gtFinal), seatB_);
    const TQOR_Heat *warmUpA = r1.GetFinalHeatByKind(finalA_, 1, HeatKind::kWarmUp);
    const TQOR_Heat *raceA = r1.GetFinalHeatByKind(finalA_, 1, HeatKind::kRace);
    const TQOR_Heat *raceB = r1.GetFinalHeatByKind(finalB_, 1, HeatKind::kRace);
    // All three heats have to be found before their live results are read through the pointers.
    ASSERT_TRUE(warmUpA && raceA && raceB);
    EXPECT_EQ(warmUpA->GetLiveResult()->GetLaps(), 3u);
    EXPECT_EQ(raceA->GetLiveResult()->GetLaps(), 20u);
    EXPECT_EQ(raceB->GetLiveResult()->GetLaps(), 15u);

    // Announced once each.
    EXPECT_EQ(eventsOpened_, 1);
    EXPECT_EQ(startPages_, 1);
    EXPECT_TRUE(raceManager->IsScheduleEnabled());
    // The dispatcher receives the event's foreign key, not the key that the database row has here.
    EXPECT_EQ(dispatcher_.events, std::vector<int64_t>({Event().GetForeignKey()}));
    ASSERT_EQ(busRecorder_->heard.size(), 1u);
    EXPECT_EQ(busRecorder_->heard[0].sender, 7);
    EXPECT_EQ(busRecorder_->heard[0].kind, 6);

    // A second load of the same event mends nothing more and gives the
    // same picture.
    ASSERT_TRUE(loader->LoadEvent(Event()));
    EXPECT_EQ(Sections().GetSectionCount(), 3);
    EXPECT_EQ(Sections().GetSection(0)->GetParticipantManager().GetCount(), 4);
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("pilot_id = %1").arg(r4_)), 1);
    EXPECT_EQ(Rows(QStringLiteral("users"), QStringLiteral("last_name = '?'")), 1);
}

// An unknown key must be refused before anything is touched: the broken participant row is still
// there and the log has no line, not even the one that a load starts with.
TEST_F(EventLoaderTest, LoadEventByKeyLoadsTheEventOfTheKeyAndRefusesAnUnknownOne)
{
    EXPECT_FALSE(loader->LoadEventByKey(event_ + 100));
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("key = %1").arg(goneParticipant_)), 1);
    EXPECT_TRUE(LoaderLines().isEmpty());

    EXPECT_TRUE(loader->LoadEventByKey(event_));
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), event_);
}

TEST_F(EventLoaderTest, RefusedRulesResetTheRaceManagerAndKeepNoRepair)
{
    TRefusingLoader refusing(LoaderServices());
    refusing.raceManager = raceManager.get();
    // An event open before stays closed after the refusal.
    ASSERT_TRUE(loader->LoadEvent(Event()));
    // The load above has mended everything, so the refused one would have nothing to repair.
    // Pointing r4's row to a missing registration makes a new repair due, whose rollback can then
    // be seen.
    Db().Exec(QStringLiteral("UPDATE participant SET pilot_id = 99999 WHERE pilot_id = %1").arg(r4_));
    // Drops the messages of the first load, so the ones read below come from the refusal.
    messages.posts.clear();

    EXPECT_FALSE(refusing.LoadEvent(Event()));
    // Section A with its Top and Plus sections: the check runs when these three are already in
    // memory.
    EXPECT_EQ(refusing.sectionsAtCheck, 3);
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_EQ(Sections().GetSectionCount(), 0);
    // The row would be deleted by a load that succeeds. That it is still there shows that the
    // refusal rolled the repair back.
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("pilot_id = 99999")), 1);
    const QStringList refusals = Posts(QStringLiteral("Race Manager"));
    EXPECT_TRUE(refusals.contains(QStringLiteral("#11025"))) << refusals.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages.posts.back().kind, smError);
}

// A database error in the middle of the load (locking a seeded row, after
// participant rows were deleted and inserted and persons restored).
TEST_F(EventLoaderTest, AFailureMidLoadRollsBackEveryRepairAndOpensNoEvent)
{
    // The trigger fires when the seeded twin is to be locked. ABORT undoes only that statement and
    // leaves the transaction open, so the earlier repairs vanish only if the loader rolls back
    // itself. As a TEMP trigger it is not written into the event database.
    Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_lock BEFORE UPDATE ON pilot"
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(loader->LoadEvent(Event()));
    // The trigger's own text has to come through, which also proves that the load failed at this
    // point and not somewhere else.
    EXPECT_TRUE(loader->LastError().contains(QStringLiteral("refused"))) << loader->LastError().toStdString();
    ExpectNothingKept();
    const QStringList posts = Posts(QStringLiteral("Event Loader"));
    ASSERT_FALSE(posts.isEmpty());
    EXPECT_TRUE(posts.last().contains(QStringLiteral("Sommerlauf"))) << posts.last().toStdString();
    EXPECT_TRUE(busRecorder_->heard.empty());

    // With the fault gone the next load succeeds and mends once.
    Db().Exec(QStringLiteral("DROP TRIGGER refuse_lock"));
    // The failed attempt must leave no trace that gets in the way: the same loader mends the same
    // rows, each one once.
    ASSERT_TRUE(loader->LoadEvent(Event())) << loader->LastError().toStdString();
    EXPECT_EQ(Rows(QStringLiteral("users"), QStringLiteral("key = %1").arg(kLostPersonKey)), 1);
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("pilot_id = %1").arg(r4_)), 1);
}

// An event database that lost the pages of its link-up table (zeroed, as a
// file cut short and padded again leaves them): the engine opens it, the load
// stumbles over the damage after the participants were mended.
TEST_F(EventLoaderTest, ADamagedEventDatabaseFailsTheLoadCleanly)
{
    // The path is asked for while the database is still open; it is needed after the close.
    const QString path = engine_->GetEventDatabasePath();
    qint64 rootPage = 0, pageSize = 0;
    {
        // The block ends the query before the engine closes the database it reads from.
        TQueryGuard query(*engine_);
        // rootpage is the number of the page where SQLite keeps the root of the table's tree;
        // without it the table cannot be read at all.
        query->SetSQL(QStringLiteral("SELECT rootpage FROM event.sqlite_master WHERE name = 'linkup'"));
        query->Open();
        ASSERT_FALSE(query->Eof());
        rootPage = query->FieldInt(0);
        query->SetSQL(QStringLiteral("PRAGMA event.page_size"));
        query->Open();
        pageSize = query->FieldInt(0);
    }
    // The file is changed behind SQLite's back, so the connection has to be gone first: an open
    // one could still answer from its page cache.
    engine_->Close(true);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Page 1 holds the file header and the schema. Zeroing it would already make the open
        // fail, and the loader would never run.
        ASSERT_GT(rootPage, 1);
        // SQLite counts pages from 1, so page n starts at (n - 1) * pageSize: with pages of 4096
        // bytes, page 5 starts at 16384.
        ASSERT_TRUE(file.seek((rootPage - 1) * pageSize));
        // Exactly one page is overwritten, so the file keeps its length and the other tables stay
        // readable.
        ASSERT_EQ(file.write(QByteArray(int(pageSize), '\0')), pageSize);
    }
    // A write-ahead log left behind could still hold a good copy of the page and hide the damage.
    // The -shm file is only its index and goes with it.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // Opening does not read the damaged table, so it has to succeed; the error is meant to come up
    // in the load.
    ASSERT_NO_THROW(engine_->Open(true));

    EXPECT_FALSE(loader->LoadEvent(Event()));
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_EQ(Sections().GetSectionCount(), 0);
    // SQLite's own text for a damaged file contains this word, so the cause reaches the caller of
    // the loader.
    EXPECT_TRUE(loader->LastError().contains(QStringLiteral("malformed"))) << loader->LastError().toStdString();
    const QStringList posts = Posts(QStringLiteral("Event Loader"));
    ASSERT_FALSE(posts.isEmpty());
    EXPECT_TRUE(posts.last().contains(QStringLiteral("Sommerlauf")));
    EXPECT_EQ(eventsOpened_, 0);
    EXPECT_TRUE(dispatcher_.events.empty());
    EXPECT_TRUE(busRecorder_->heard.empty());
    // The participants were mended before the link-up table was read, so this checks a real
    // rollback. It can still query, because participants, persons and pilots lie on other pages.
    ExpectNothingKept();
}

} // namespace
