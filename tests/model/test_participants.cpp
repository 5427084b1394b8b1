// Participants: punishment bits per kind, event-wide and per phase, the
// best-heat figures, the stored row, the loads of an event, and the lists'
// ownership of participants that a registration took over.

#include "model/Participant.h"

#include "EngineFixture.h"
#include "FreedProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The four race types that carry a punishment set and best-heat figures of their own.
// FillEveryField and ExpectEveryField both derive their numbers from the order here, so one array
// must serve both.
constexpr TGroupType kPhases[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy,
                                  TGroupType::gtFinal};
// Race types without figures of their own. For these the getters answer with fixed defaults:
// punishment 0, best heat 1, laps 0 and time 0.
constexpr TGroupType kNotPhases[] = {TGroupType::gtOnline, TGroupType::gtAll, TGroupType::gtNone};

// A test fills a participant from a seed, passes it through the database and checks it with the
// same seed. For lists, the registration key identifies a row.
class ParticipantTest : public TEngineFixture {
protected:
    uint32_t Store(uint32_t eventKey, uint32_t sectionKey, uint32_t registrationKey)
    {
        TQOR_Participant participant(*engine_);
        participant.SetEventId(eventKey);
        participant.SetSectionId(sectionKey);
        participant.SetPilotId(registrationKey);
        return participant.Insert();
    }

    // Every figure set to a value of its own, derived from the seed.
    static void FillEveryField(TQOR_Participant &participant, int seed)
    {
        // The offsets differ so that two swapped columns show up. With seed 20 the event is 21,
        // the section 22, the punishment 26 and the best heat 27.
        participant.SetEventId(seed + 1);
        participant.SetSectionId(seed + 2);
        participant.SetPilotId(seed + 3);
        participant.SetZovovId(seed + 4);
        participant.SetCombiKey(seed + 5);
        // False is the value that differs from the cleared state, where IsCombiItem is true; with
        // true here, a column that is not stored could go unnoticed.
        participant.SetCombiItem(false);
        participant.SetPunishment(uint16_t(seed + 6));
        participant.SetEventBestHeatNr(seed + 7);
        participant.SetEventLapsOnBestHeat(uint16_t(seed + 8));
        // Above 65535, so a time cut to 16 bits would fail the comparison.
        participant.SetEventTimeOnBestHeat(100000 + seed);
        participant.SetDisqualified(true);
        // Starts above the event-wide offsets, which end at 8, and moves by 10 per phase, leaving
        // room for the offsets 0 to 2. With seed 20 practice gets 30, 31, 32 and 200030, the final
        // 60, 61, 62 and 200060.
        int n = seed + 10;
        for (TGroupType phase : kPhases) {
            participant.SetPhasePunishment(phase, uint16_t(n));
            participant.SetBestHeatNr(phase, uint32_t(n + 1));
            participant.SetLapsOnBestHeat(phase, uint16_t(n + 2));
            participant.SetTimeOnBestHeat(phase, 200000 + n);
            n += 10;
        }
        // The two-argument arg() replaces both places in one pass and leaves the percent sign
        // after %1 alone: seed 20 and number 3 give "20% warning 3".
        for (int number = 1; number <= 5; ++number)
            participant.SetWarning(number, QStringLiteral("%1% warning %2").arg(QString::number(seed), QString::number(number)));
    }

    // Counterpart of FillEveryField: offsets, phase order and warning texts must change in both
    // together. The key, the foreign key and the attached flag are not compared here, so tests
    // check them separately.
    static void ExpectEveryField(const TQOR_Participant &participant, int seed)
    {
        EXPECT_EQ(participant.GetEventId(), uint32_t(seed + 1));
        EXPECT_EQ(participant.GetSectionId(), uint32_t(seed + 2));
        EXPECT_EQ(participant.GetPilotId(), uint32_t(seed + 3));
        EXPECT_EQ(participant.GetZovovId(), uint32_t(seed + 4));
        EXPECT_EQ(participant.GetCombiKey(), uint32_t(seed + 5));
        EXPECT_FALSE(participant.IsCombiItem());
        EXPECT_EQ(participant.GetPunishment(), seed + 6);
        EXPECT_EQ(participant.GetEventBestHeatNr(), uint32_t(seed + 7));
        EXPECT_EQ(participant.GetEventLapsOnBestHeat(), seed + 8);
        EXPECT_EQ(participant.GetEventTimeOnBestHeat(), 100000 + seed);
        EXPECT_TRUE(participant.IsDisqualified());
        int n = seed + 10;
        for (TGroupType phase : kPhases) {
            EXPECT_EQ(participant.GetPhasePunishment(phase), n) << int(phase);
            EXPECT_EQ(participant.GetBestHeatNr(phase), uint32_t(n + 1)) << int(phase);
            EXPECT_EQ(participant.GetLapsOnBestHeat(phase), n + 2) << int(phase);
            EXPECT_EQ(participant.GetTimeOnBestHeat(phase), 200000 + n) << int(phase);
            n += 10;
        }
        for (int number = 1; number <= 5; ++number)
            EXPECT_EQ(participant.GetWarning(number), QStringLiteral("%1% warning %2").arg(QString::number(seed), QString::number(number)));
    }

    // Keeps the order of the list, so comparing the result with a vector checks both which rows
    // were loaded and how they were sorted.
    static std::vector<uint32_t> Registrations(const TQOR_ParticipantList &list)
    {
        std::vector<uint32_t> keys;
        for (int i = 0; i < list.Count(); ++i)
            keys.push_back(list[i]->GetPilotId());
        return keys;
    }
};

TEST_F(ParticipantTest, EachPunishmentKindHasItsOwnBitAndOtherKindsNone)
{
    // The bits do not follow the order of the kinds: 4, 5 and 6 take the lowest three, 10 to 12
    // the next three, 2 and 3 the top of the low byte.
    const struct {
        uint8_t kind;
        uint16_t bit;
    } cases[] = {{2, 0x40}, {3, 0x80}, {4, 0x01}, {5, 0x02}, {6, 0x04}, {10, 0x08}, {11, 0x10}, {12, 0x20}};
    TQOR_Participant participant(*engine_);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(TQOR_Participant::PunishmentBit(c.kind), c.bit);
        participant.SetPunishment(c.bit);
        EXPECT_TRUE(participant.HasPunishment(c.kind));
        // Setting all bits but the one asked for shows that a kind ignores its neighbours. For
        // kind 6 the set becomes 0xFFFB.
        participant.SetPunishment(uint16_t(0xFFFF & ~c.bit));
        EXPECT_FALSE(participant.HasPunishment(c.kind));
    }
    // All 16 bits are set, so a false below comes from the kind having no bit and not from an
    // empty set.
    participant.SetPunishment(0xFFFF);
    for (uint8_t kind : {0, 1, 7, 8, 9, 13, 255}) {
        EXPECT_EQ(TQOR_Participant::PunishmentBit(kind), 0) << int(kind);
        EXPECT_FALSE(participant.HasPunishment(kind)) << int(kind);
    }
}

TEST_F(ParticipantTest, APhasePunishmentNeedsTheEventWideBitAndTheBitOfThatPhase)
{
    const uint16_t excluded = TQOR_Participant::PunishmentBit(6);
    for (TGroupType punished : kPhases) {
        SCOPED_TRACE(int(punished));
        TQOR_Participant participant(*engine_);
        participant.SetPunishment(excluded);
        participant.SetPhasePunishment(punished, excluded);
        for (TGroupType asked : kPhases)
            EXPECT_EQ(participant.HasRaceTypePunishment(asked, 6), asked == punished) << int(asked);
        EXPECT_FALSE(participant.HasRaceTypePunishment(punished, 10));

        // The phase still holds its bit. Clearing the event-wide set alone is enough to lift the
        // punishment, since both bits are needed.
        participant.SetPunishment(0);
        EXPECT_FALSE(participant.HasRaceTypePunishment(punished, 6));
    }

    // Every bit is set in every place, so the race type is the sole reason for the refusals below.
    TQOR_Participant everything(*engine_);
    everything.SetPunishment(0xFFFF);
    for (TGroupType phase : kPhases)
        everything.SetPhasePunishment(phase, 0xFFFF);
    for (TGroupType other : kNotPhases) {
        EXPECT_FALSE(everything.HasRaceTypePunishment(other, 6)) << int(other);
        EXPECT_EQ(everything.GetPhasePunishment(other), 0) << int(other);
    }
}

TEST_F(ParticipantTest, ThePunishedRaceTypeIsTheFirstPhaseHoldingTheBitOfAnExclusionKind)
{
    const auto bit = TQOR_Participant::PunishmentBit;
    // The four sets stand in the order of the search: bits in qualifying and final give
    // qualifying, bits in all four give practice. A phase holding 0x10 of kind 11 does not count
    // for kind 12, whose bit is 0x20.
    const struct {
        uint16_t practice, training, qualifying, final;
        uint8_t kind;
        TGroupType expected;
    } cases[] = {
        {0, 0, bit(6), bit(6), 6, TGroupType::gtQualy},
        {bit(6), bit(6), bit(6), bit(6), 6, TGroupType::gtPractice},
        {0, bit(10), 0, 0, 10, TGroupType::gtTraining},
        {0, 0, 0, bit(11), 11, TGroupType::gtFinal},
        {0, 0, uint16_t(bit(12) | bit(11)), 0, 12, TGroupType::gtQualy},
        {0, 0, bit(11), 0, 12, TGroupType::gtNone},
        {0, 0, 0, 0, 6, TGroupType::gtNone},
        // Kinds other than 6, 10, 11 and 12 never name a phase.
        {bit(2), bit(2), bit(2), bit(2), 2, TGroupType::gtNone},
        {bit(4), bit(4), bit(4), bit(4), 4, TGroupType::gtNone},
    };
    for (const auto &c : cases) {
        TQOR_Participant participant(*engine_);
        // The event-wide bits are all on, so the phase sets alone decide the answer.
        participant.SetPunishment(0xFFFF);
        participant.SetPhasePunishment(TGroupType::gtPractice, c.practice);
        participant.SetPhasePunishment(TGroupType::gtTraining, c.training);
        participant.SetPhasePunishment(TGroupType::gtQualy, c.qualifying);
        participant.SetPhasePunishment(TGroupType::gtFinal, c.final);
        EXPECT_EQ(participant.GetPunishedRaceType(c.kind), c.expected) << int(c.kind);
    }

    // The event-wide set alone names no phase.
    TQOR_Participant eventWide(*engine_);
    eventWide.SetPunishment(0xFFFF);
    EXPECT_EQ(eventWide.GetPunishedRaceType(6), TGroupType::gtNone);
}

TEST_F(ParticipantTest, BestHeatFiguresArePerPhaseWithDefaultsForOtherRaceTypes)
{
    TQOR_Participant participant(*engine_);
    for (TGroupType phase : kPhases) {
        EXPECT_EQ(participant.GetBestHeatNr(phase), 1u) << int(phase);
        EXPECT_EQ(participant.GetLapsOnBestHeat(phase), 0) << int(phase);
    }
    uint16_t value = 10;
    for (TGroupType phase : kPhases) {
        participant.SetBestHeatNr(phase, value);
        participant.SetLapsOnBestHeat(phase, uint16_t(value + 1));
        participant.SetTimeOnBestHeat(phase, value * 1000);
        value += 10;
    }
    // Event-wide figures unlike any phase value: neither a phase getter nor one for another race
    // type may fall back on them.
    participant.SetEventBestHeatNr(99);
    participant.SetEventLapsOnBestHeat(98);
    value = 10;
    for (TGroupType phase : kPhases) {
        EXPECT_EQ(participant.GetBestHeatNr(phase), value) << int(phase);
        EXPECT_EQ(participant.GetLapsOnBestHeat(phase), value + 1) << int(phase);
        EXPECT_EQ(participant.GetTimeOnBestHeat(phase), value * 1000) << int(phase);
        value += 10;
    }
    for (TGroupType other : kNotPhases) {
        EXPECT_EQ(participant.GetBestHeatNr(other), 1u) << int(other);
        EXPECT_EQ(participant.GetLapsOnBestHeat(other), 0) << int(other);
        EXPECT_EQ(participant.GetTimeOnBestHeat(other), 0) << int(other);
    }
}

TEST_F(ParticipantTest, ClearingGivesAMasterItemWithPhaseBestHeatsOneAndNothingElse)
{
    TQOR_Participant participant(*engine_);
    participant.SetKey(5);
    participant.SetAttached(true);
    FillEveryField(participant, 3);

    participant.Clear();
    EXPECT_EQ(participant.GetKey(), 0u);
    EXPECT_FALSE(participant.IsAttached());
    EXPECT_EQ(participant.GetEventId(), 0u);
    EXPECT_EQ(participant.GetSectionId(), 0u);
    EXPECT_EQ(participant.GetPilotId(), 0u);
    EXPECT_EQ(participant.GetZovovId(), 0u);
    EXPECT_EQ(participant.GetCombiKey(), 0u);
    EXPECT_TRUE(participant.IsCombiItem());
    EXPECT_EQ(participant.GetPunishment(), 0);
    // The event-wide best heat goes back to 0, unlike the phase ones, which return to 1.
    EXPECT_EQ(participant.GetEventBestHeatNr(), 0u);
    EXPECT_EQ(participant.GetEventLapsOnBestHeat(), 0);
    EXPECT_EQ(participant.GetEventTimeOnBestHeat(), 0);
    EXPECT_FALSE(participant.IsDisqualified());
    for (TGroupType phase : kPhases) {
        EXPECT_EQ(participant.GetPhasePunishment(phase), 0);
        EXPECT_EQ(participant.GetBestHeatNr(phase), 1u);
        EXPECT_EQ(participant.GetLapsOnBestHeat(phase), 0);
        EXPECT_EQ(participant.GetTimeOnBestHeat(phase), 0);
    }
    // Runs one past both ends of the valid numbers 1 to 5: 0 and 6 give an empty text instead of
    // failing.
    for (int number = 0; number <= 6; ++number)
        EXPECT_TRUE(participant.GetWarning(number).isEmpty());
}

TEST_F(ParticipantTest, InsertUpdateAndDeleteKeepEveryFigureAndWriteNoAuditLine)
{
    TQOR_Participant participant(*engine_);
    FillEveryField(participant, 20);
    const uint32_t key = participant.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("participant"), key, QStringLiteral("f_key")),
              QString::number(participant.GetForeignKey()));

    TQOR_Participant loaded(*engine_);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    ExpectEveryField(loaded, 20);
    EXPECT_FALSE(loaded.IsAttached());

    // Found by f_key when the key is not known.
    participant.SetKey(0);
    FillEveryField(participant, 40);
    // Refilling the figures leaves the foreign key alone, so Update can still find the row and
    // puts its key back into the object.
    ASSERT_TRUE(participant.Update());
    EXPECT_EQ(participant.GetKey(), key);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    ExpectEveryField(loaded, 40);

    ASSERT_TRUE(loaded.Delete());
    EXPECT_EQ(Stored(QStringLiteral("participant"), key, QStringLiteral("event_id")), QStringLiteral("<no row>"));
    EXPECT_FALSE(participant.Update());
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(ParticipantTest, ListsLoadAnEventOrItsSectionInKeyOrder)
{
    // Sections and events are mixed: 101 lies in section 20 and still comes before 102 of section
    // 10, so the order follows the keys and not the sections.
    Store(1, 20, 101);
    Store(2, 10, 201);
    Store(1, 10, 102);
    Store(1, 20, 103);
    Store(1, 10, 104);

    TQOR_ParticipantList event(*engine_);
    event.LoadByEvent(1);
    EXPECT_EQ(Registrations(event), (std::vector<uint32_t>{101, 102, 103, 104}));

    TQOR_ParticipantList section(*engine_);
    section.LoadByEventSection(1, 10);
    EXPECT_EQ(Registrations(section), (std::vector<uint32_t>{102, 104}));

    TQOR_ParticipantList none(*engine_);
    // With this row stored, a query for event 0 would find something. The empty list shows that 0
    // as event or section loads nothing, rather than standing for all.
    Store(0, 0, 999);
    none.LoadByEvent(0);
    none.LoadByEventSection(0, 10);
    none.LoadByEventSection(1, 0);
    EXPECT_EQ(none.Count(), 0);

    TQOR_ParticipantList queried(*engine_);
    // Matches 104, 201 and 999, the last one from the row of event 0 above. The result is the
    // number loaded, and the list keeps the descending order of the query.
    EXPECT_EQ(queried.LoadByQuery(QStringLiteral("SELECT * FROM participant WHERE pilot_id > ?1 ORDER BY pilot_id DESC"),
                                  {103}),
              3);
    EXPECT_EQ(Registrations(queried), (std::vector<uint32_t>{999, 201, 104}));
    // The placeholder gets no value, which throws; the count afterwards shows that a failed load
    // leaves the previous items in the list.
    EXPECT_THROW(queried.LoadByQuery(QStringLiteral("SELECT * FROM participant WHERE pilot_id = ?1"), {}), TSqliteError);
    EXPECT_EQ(queried.Count(), 3);
}

// A participant that tells when it is freed.
using TProbeParticipant = TFreedProbe<TQOR_Participant>;

TEST_F(ParticipantTest, AListNeverFreesTheParticipantsThatRegistrationsTookOver)
{
    // Four ways in which a list can lose its items. Each takes the unique_ptr by reference since
    // the first destroys the list itself, and the lambdas capture nothing, so they convert to
    // function pointers.
    struct {
        const char *how;
        void (*empty)(std::unique_ptr<TQOR_ParticipantList> &list);
    } const ways[] = {
        {"destroyed", [](std::unique_ptr<TQOR_ParticipantList> &list) { list.reset(); }},
        {"emptied", [](std::unique_ptr<TQOR_ParticipantList> &list) { list->ClearAndFree(); }},
        {"deleted by index",
         [](std::unique_ptr<TQOR_ParticipantList> &list) {
             // Ends because DeleteAt also takes an attached participant out of the list, though it
             // does not free it.
             while (list->Count() > 0)
                 list->DeleteAt(0);
         }},
        {"deleted as items",
         [](std::unique_ptr<TQOR_ParticipantList> &list) {
             while (list->Count() > 0)
                 list->DeleteItem(list->Get(list->Count() - 1));
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        bool ownFreed = false;
        bool attachedFreed = false;
        auto list = std::make_unique<TQOR_ParticipantList>(*engine_);
        list->Add(std::make_unique<TProbeParticipant>(*engine_, ownFreed));
        auto attached = std::make_unique<TProbeParticipant>(*engine_, attachedFreed);
        attached->SetAttached(true);
        // A raw pointer: the unique_ptr in this test remains the owner, in the place of a
        // registration. If the list freed the object as well, it would be freed twice.
        list->Add(attached.get());

        way.empty(list);
        EXPECT_TRUE(ownFreed);
        EXPECT_FALSE(attachedFreed);
        // Frees it now and shows that the probe does report, so the false just above means
        // something.
        attached.reset();
        EXPECT_TRUE(attachedFreed);
    }

    bool freed = false;
    TQOR_ParticipantList list(*engine_);
    auto attached = std::make_unique<TProbeParticipant>(*engine_, freed);
    attached->SetAttached(true);
    list.Add(attached.get());
    list.Add(std::make_unique<TQOR_Participant>(*engine_));
    // Drops the attached participant from the list without freeing it and keeps the list's own
    // one, which is why the count goes from 2 to 1.
    list.ReleaseAttached();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_FALSE(list[0]->IsAttached());
    EXPECT_FALSE(freed);
}

} // namespace
