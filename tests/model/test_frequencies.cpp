/*
 * Tests how frequencies are stored, compared, looked up and shown, using the database of the
 * engine fixture. Small helpers write rows for master frequencies, host locks and pilot changes;
 * the tests then fill a list with Load and put their questions to that list. The last test hands a
 * loaded master list to the race services, through which a registration finds the channel
 * belonging to its own frequency. Values are whole numbers such as 27145, and their text form
 * 27.145 serves as the search key for a master frequency. Rows have to be stored before Load,
 * because that is the call that fills a list.
 */
#include "model/Frequency.h"

#include "database/BaseObject.h"
#include "model/PersonSettings.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each helper writes one row through a temporary object and hands back the key from Insert. The
// object is gone on return, so a test meets the row again only through a loaded list or by reading
// the table.
class FrequencyTest : public TEngineFixture {
protected:
    uint32_t StoreFrequency(int32_t channel, int32_t value)
    {
        TQOR_Frequency frequency(*engine_);
        frequency.SetChannel(channel);
        frequency.SetFrequency(value);
        return frequency.Insert();
    }
    uint32_t StoreLock(uint32_t host, uint32_t track, uint32_t frequency)
    {
        TQOR_FrequencyLock lock(*engine_);
        lock.SetHostId(host);
        lock.SetTrackId(track);
        lock.SetFrequencyId(frequency);
        return lock.Insert();
    }
    // The old value goes into frequency 1 and the new one into frequency 2. Types, synthesizer
    // flags and exchange date keep what a new entry starts with.
    uint32_t StoreHistory(int32_t event, uint32_t section, uint32_t pilot, uint32_t before, uint32_t after)
    {
        TQOR_FrequencyHistory entry(*engine_);
        entry.SetEventId(event);
        entry.SetSectionId(section);
        entry.SetPilotId(pilot);
        entry.SetFrequency1(before);
        entry.SetFrequency2(after);
        return entry.Insert();
    }
};

TEST(FrequencyText, FiveDigitsSplitTwoThreeSixDigitsThreeThreeAndOthersShowZero)
{
    struct Case {
        int64_t value;
        const char *text;
    };
    // Up to 99999 the number is padded to five digits, so 40 becomes 00040 and then 00.040. From
    // 100000 to 999999 it is split in the middle. Negative numbers and those from 1000000 on give
    // 00.000. FrequencyValueToText differs here: it already gives 00.000 at 100000.
    const Case cases[] = {
        {27145, "27.145"},   {40685, "40.685"},     {7000, "07.000"},    {40, "00.040"},
        {0, "00.000"},       {99999, "99.999"},     {100000, "100.000"}, {433920, "433.920"},
        {999999, "999.999"}, {1000000, "00.000"},   {2147483647, "00.000"}, {-27145, "00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQOR_Frequency::FrequencyText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST_F(FrequencyTest, MasterFrequenciesGoThroughTheirTableKeepingTheirLockedFlag)
{
    TQOR_Frequency frequency(*engine_);
    frequency.SetChannel(12);
    frequency.SetFrequency(27145);
    frequency.SetMirrorFrequencyUp(27600);
    frequency.SetMirrorFrequencyDown(26690);
    frequency.SetSyncKey(4);
    frequency.SetLocked(true);
    const uint32_t key = frequency.Insert();
    ASSERT_GT(key, 0u);

    TQOR_FrequencyList frequencies(*engine_);
    frequencies.Load();
    ASSERT_EQ(frequencies.Count(), 1);
    TQOR_Frequency &loaded = *frequencies[0];
    EXPECT_EQ(loaded.GetChannel(), 12);
    EXPECT_EQ(loaded.GetFrequency(), 27145);
    EXPECT_EQ(loaded.GetMirrorFrequencyUp(), 27600u);
    EXPECT_EQ(loaded.GetMirrorFrequencyDown(), 26690u);
    EXPECT_EQ(loaded.GetSyncKey(), 4);
    EXPECT_EQ(loaded.GetFrequencyText(), QStringLiteral("27.145"));
    // A loaded frequency that is stored again must not lose its lock.
    EXPECT_TRUE(loaded.GetLocked());
    // Only the channel is changed before Update, so the locked column read below shows what is
    // written for a field that nobody touched after Load.
    loaded.SetChannel(13);
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(QStringLiteral("frequency"), key, QStringLiteral("locked")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("frequency"), key, QStringLiteral("channel")), QStringLiteral("13"));
    ASSERT_TRUE(loaded.Delete());

    // The audit lines name the frequency by its raw number, not by its text 27.145. The list must
    // match exactly, so loading and reading back may add no line of their own.
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted Frequency \"27145\" [Key: %1]").arg(key),
                                       QStringLiteral("Updated Frequency \"27145\" [Key: %1]").arg(key),
                                       QStringLiteral("Deleted Frequency \"27145\" [Key: %1]").arg(key)}));
}

TEST_F(FrequencyTest, MergeTakesEveryImportedValueThatIsNotZero)
{
    struct Case {
        int32_t channel, value;
        uint32_t up, down;
    };
    const Case stored{3, 27145, 27600, 26690};
    // Zero means "not given", field by field: {0, 40685, 0, 0} keeps channel 3 and both stored
    // mirrors but replaces 27145. A negative number is not zero, so the channel -1 is taken over.
    const Case cases[] = {{0, 0, 0, 0}, {7, 0, 0, 0}, {0, 40685, 0, 0}, {0, 0, 41140, 40230}, {-1, 40685, 1, 2}};
    for (const Case &c : cases) {
        TQOR_Frequency frequency(*engine_);
        frequency.SetChannel(stored.channel);
        frequency.SetFrequency(stored.value);
        frequency.SetMirrorFrequencyUp(stored.up);
        frequency.SetMirrorFrequencyDown(stored.down);
        TQOR_Frequency imported(*engine_);
        imported.SetChannel(c.channel);
        imported.SetFrequency(c.value);
        imported.SetMirrorFrequencyUp(c.up);
        imported.SetMirrorFrequencyDown(c.down);
        imported.SetSyncKey(77);
        frequency.MergeFrom(imported);
        EXPECT_EQ(frequency.GetChannel(), c.channel ? c.channel : stored.channel);
        EXPECT_EQ(frequency.GetFrequency(), c.value ? c.value : stored.value);
        EXPECT_EQ(frequency.GetMirrorFrequencyUp(), c.up ? c.up : stored.up);
        EXPECT_EQ(frequency.GetMirrorFrequencyDown(), c.down ? c.down : stored.down);
        // The sync key is taken from the import in each case, even when all four other values are
        // zero and nothing else changes.
        EXPECT_EQ(frequency.GetSyncKey(), 77);
    }
}

TEST_F(FrequencyTest, MasterFrequenciesAreFoundByValueTextAndChannelFirstInTableOrder)
{
    // 27145 is stored twice, on channels 1 and 3, so that the searches by value and by text have
    // to choose between two matches; the earlier row wins.
    StoreFrequency(1, 27145);
    StoreFrequency(2, 40685);
    StoreFrequency(3, 27145);
    StoreFrequency(4, 433920);
    TQOR_FrequencyList frequencies(*engine_);
    frequencies.Load();

    TQOR_Frequency wanted(*engine_);
    wanted.SetFrequency(27145);
    EXPECT_EQ(frequencies.FindSameFrequency(wanted), frequencies[0]);
    wanted.SetFrequency(35000);
    EXPECT_EQ(frequencies.FindSameFrequency(wanted), nullptr);

    EXPECT_EQ(frequencies.FindByText(QStringLiteral("40.685")), frequencies[1]);
    EXPECT_EQ(frequencies.FindByText(QStringLiteral("433.920")), frequencies[3]);
    // The search compares the whole text and does not strip the synthesizer suffix. A caller that
    // wants the channel has to ask with the plain text.
    EXPECT_EQ(frequencies.FindByText(QStringLiteral("27.145 (S)")), nullptr);
    EXPECT_EQ(frequencies.FindByChannel(3), frequencies[2]);
    EXPECT_EQ(frequencies.FindByChannel(9), nullptr);
    // Four entries have the indexes 0 to 3; the index just past the end gives null instead of
    // failing.
    EXPECT_EQ(frequencies.Get(4), nullptr);

    // With the first 27145 gone, the same text leads to the second one, on channel 3.
    frequencies.RemoveByKey(frequencies[0]->GetKey());
    EXPECT_EQ(frequencies.FindByText(QStringLiteral("27.145"))->GetChannel(), 3);
}

TEST_F(FrequencyTest, ALockBarsItsFrequencyAtItsHostOnWhateverTrack)
{
    StoreLock(1, 10, 5);
    StoreLock(2, 20, 6);
    StoreLock(1, 0, 0); // a lock without frequency: matches nothing
    StoreLock(0, 0, 7); // a lock without host: matches nothing
    TQOR_FrequencyLockList locks(*engine_);
    locks.Load();
    // The two locks that can never match are loaded all the same; it is IsLocked that passes over
    // them.
    ASSERT_EQ(locks.Count(), 4);
    EXPECT_EQ(locks[0]->GetTrackId(), 10u);

    struct Case {
        uint32_t frequency, host;
        bool locked;
    };
    // Frequency key and host must both match: 5 is barred at host 1 but free at host 2. IsLocked
    // takes no track, so the lock stored for track 10 holds for the whole host.
    const Case cases[] = {
        {5, 1, true}, {5, 2, false}, {6, 2, true}, {6, 1, false}, {8, 1, false},
        {0, 1, false}, // an unsaved master frequency (key 0)
        {7, 0, false}, // no host
    };
    for (const Case &c : cases)
        EXPECT_EQ(locks.IsLocked(c.frequency, c.host), c.locked) << c.frequency << " at " << c.host;

    TQOR_FrequencyLock same(*engine_);
    same.SetHostId(1);
    same.SetTrackId(10);
    same.SetFrequencyId(5);
    // FindSame compares the track as well, unlike IsLocked. On a match it returns the object
    // passed in, not the entry of the list, so the result tells no more than that an equal lock
    // exists.
    EXPECT_EQ(locks.FindSame(same), &same);
    same.SetTrackId(11);
    EXPECT_EQ(locks.FindSame(same), nullptr);
    // Storing locks leaves no audit line, whereas inserting a master frequency does.
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(FrequencyTest, AHistoryHoldsTheLastChangeOfEachPilotOfItsEventAndSection)
{
    StoreHistory(1, 10, 100, 27145, 27195);
    StoreHistory(1, 10, 200, 40665, 40685);
    StoreHistory(1, 10, 100, 27195, 27255);
    StoreHistory(2, 10, 100, 11111, 22222); // another event
    StoreHistory(1, 11, 100, 33333, 44444); // another section
    const uint32_t last = StoreHistory(1, 10, 100, 27255, 27145);

    TQOR_FrequencyHistoryList history(*engine_);
    history.Load(1, 10);
    // Six rows are stored, four of them for event 1 and section 10. A later row removes its
    // pilot's earlier entry and goes to the end: pilot 100 starts in front, is replaced by its
    // second row behind pilot 200, and its third row ends up at index 1.
    ASSERT_EQ(history.Count(), 2);
    EXPECT_EQ(history[0]->GetPilotId(), 200u);
    EXPECT_EQ(history[1]->GetKey(), last);
    EXPECT_EQ(history[1]->GetFrequency1(), 27255u);
    EXPECT_EQ(history.IndexOfPilot(100), 1);
    EXPECT_EQ(history.IndexOfPilot(300), -1);

    auto entry = std::make_unique<TQOR_FrequencyHistory>(*engine_);
    EXPECT_TRUE(entry->GetExchangeDate().isValid());
    entry->SetPilotId(200);
    entry->SetFrequencyType1(1);
    entry->SetFrequencyType2(5);
    entry->SetSynthesizer2(true);
    // The plain pointer is taken before the move, because the unique pointer is empty afterwards.
    TQOR_FrequencyHistory *put = entry.get();
    history.Put(std::move(entry));
    ASSERT_EQ(history.Count(), 2);
    // Pilot 200 moves from index 0 to 1: Put drops the old entry and appends the new one, just as
    // loading does.
    EXPECT_EQ(history.IndexOfPilot(200), 1);
    EXPECT_EQ(history[1], put);

    // Loading again does not empty the list: the rows replace their pilots'.
    history.Load(1, 10);
    EXPECT_EQ(history.Count(), 2);
    // 40685 comes from the stored row. The entry put in by hand was never inserted, so loading
    // replaces it.
    EXPECT_EQ(history[history.IndexOfPilot(200)]->GetFrequency2(), 40685u);
}

// The race engine's frequency look-up over a master frequency list.
class FrequencyServices : public TFakeRaceServices {
public:
    explicit FrequencyServices(const TQOR_FrequencyList &list) : frequencies(list) {}
    // Null when no master frequency has this text; among equal ones the first in table order,
    // since FindByText decides.
    const TQOR_Frequency *FindFrequencyByName(const QString &text) const override
    {
        return frequencies.FindByText(text);
    }
    // Only a reference, so the list has to outlive this object.
    const TQOR_FrequencyList &frequencies;
};

TEST_F(FrequencyTest, ARegistrationShowsItsFrequencyWithTheChannelOfItsMasterFrequency)
{
    StoreFrequency(7, 27145);
    StoreFrequency(0, 40685); // a master frequency without channel
    StoreFrequency(5, 0);     // an empty entry: no registration finds it
    TQOR_FrequencyList frequencies(*engine_);
    frequencies.Load();
    FrequencyServices services(frequencies);
    // Declared after the list and the services, so it is destroyed before them and never outlives
    // what it refers to.
    TRaceServicesScope scope(services);
    const TMapTexts texts({{12450, QStringLiteral("none")}, {12365, QStringLiteral("Kanal")}});

    struct Case {
        uint32_t value;
        bool synthesizer;
        uint8_t display;
        const char *text;
    };
    // Display 1 shows the frequency, 2 adds the channel in brackets, and 3 shows the channel
    // alone, as 0 if there is none. Display 4 shows the channel only if it is not zero: 27145
    // gives Kanal 7, while 40685, whose master frequency has channel 0, falls back to 40.685.
    const Case cases[] = {
        {27145, false, 1, "27.145"},
        {27145, false, 2, "27.145  [Kanal 7]"},
        {27145, false, 3, "Kanal 7"},
        {27145, false, 4, "Kanal 7"},
        {27145, true, 2, "27.145 (S)  [Kanal 7]"}, // the suffix does not hide the channel
        {27145, true, 4, "Kanal 7"},
        {35000, false, 2, "35.000  [Kanal 0]"}, // no master frequency
        {35000, false, 3, "Kanal 0"},
        {35000, true, 4, "35.000 (S)"},
        {40685, false, 4, "40.685"},
        {27145, false, 0, "27.145"}, // settings outside 1 to 4 show the text
        {27145, false, 9, "27.145"},
        {0, false, 2, "00.000  [Kanal 0]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " synthesizer " << c.synthesizer << " display "
                                        << int(c.display));
        TQOR_PersonSettings settings;
        settings.displayFrequency = c.display;
        // Made anew in each pass, so that one case's display setting does not reach into the next.
        TPersonSettingsScope display(settings);
        TQOR_UserAdds registration(*engine_);
        registration.SetFrequency(2, c.value);
        registration.SetSynthesizer(c.synthesizer);
        registration.SetActiveFrequency(2);
        EXPECT_EQ(registration.GetFrequencyText(texts), QString::fromUtf8(c.text));
        // The same frequency as the first alternative of another slot.
        registration.SetActiveFrequency(1);
        // With slot 1 active, slot 2 is the first of the remaining ones, and alternative 1
        // therefore shows the value set above.
        EXPECT_EQ(registration.GetAlternativeFrequencyText(1, texts), QString::fromUtf8(c.text));
        // None active: the text of "none", whatever the display.
        registration.SetActiveFrequency(5);
        EXPECT_EQ(registration.GetFrequencyText(texts), QStringLiteral("none"));
    }
}

} // namespace
