// Dispatcher items (trimmed values, look-up ignoring case, the boolean and
// integer forms, stamps that tell every item apart) and the data dispatcher's
// thread and posting operations: the remaining-time announcements, the
// order of the event items, two race states in a row, a burst handed on in
// order, targets replaced while it runs, and a stop with items still queued.

#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"

#include "HangGuard.h"
#include "test_dispatcher_support.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Checks dispatcher items on their own first, then a running dispatcher whose thread hands posted
// items to its targets. The fixture connects one dispatcher to one recording target; a test calls
// posting operations and then Drain, which sends a marker through the same queue and returns what
// arrived ahead of it, so the tests need no sleeps. Pairs are compared for content, stamps for
// identity and order. Targets are passed as plain pointers, so the fixture frees the dispatcher
// while its target still lives. The last test goes without the fixture because it stops and frees
// dispatchers itself.
const QString kValue = QStringLiteral("Value");

// Reduces the items to their codes, so that one comparison covers number, kind and order, and a
// mismatch prints the whole sequence.
std::vector<int32_t> Codes(const std::vector<std::unique_ptr<TDispatcherItem>> &items)
{
    std::vector<int32_t> codes;
    for (const auto &item : items)
        codes.push_back(item->Code());
    return codes;
}

// ---- Items --------------------------------------------------------------------------

TEST(DispatcherItemTest, ValuesAreTrimmedAndLookUpIgnoresCaseTakingTheFirst)
{
    TDispatcherItem item(dcLapData);
    // The trim has to take the tab as well as the blanks, while the key is given in another case
    // than the look-up below uses.
    item.AddText(QStringLiteral("Name"), QStringLiteral("  Miller \t"));
    item.AddText(QStringLiteral("NAME"), QStringLiteral("Second"));
    item.AddInteger(QStringLiteral("LapTime"), 30500);
    // This value needs more than 32 bits, so reading it back whole shows that GetInteger does not
    // narrow it.
    item.AddInt64(QStringLiteral("Key"), 1234567890123LL);

    EXPECT_EQ(item.Code(), dcLapData);
    EXPECT_EQ(item.GetText(QStringLiteral("name")), QStringLiteral("Miller"));
    EXPECT_EQ(item.GetText(QStringLiteral("missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // Integers are held as text, so the same pair can be read through GetText as well as through
    // GetInteger.
    EXPECT_EQ(item.GetText(QStringLiteral("laptime")), QStringLiteral("30500"));
    EXPECT_EQ(item.GetInteger(QStringLiteral("KEY")), 1234567890123LL);
    EXPECT_TRUE(item.HasKey(QStringLiteral("lAptIme")));
    // "Lap" is only the beginning of "LapTime": a key matches as a whole or not at all.
    EXPECT_FALSE(item.HasKey(QStringLiteral("Lap")));
    // The second "NAME" is kept as a pair of its own although look-up by key stops at the first.
    // It stays reachable by index, which counts from 0 in the order of adding and gives the key in
    // the spelling it was added with.
    ASSERT_EQ(item.Count(), 4);
    EXPECT_EQ(item.Key(1), QStringLiteral("NAME"));
    EXPECT_EQ(item.Value(1), QStringLiteral("Second"));
}

TEST(DispatcherItemTest, BooleansAndIntegersReadTheirFormsElseTheDefault)
{
    TDispatcherItem item(dcGroupInfo);
    item.AddBoolean(QStringLiteral("On"), true);
    item.AddBoolean(QStringLiteral("Off"), false);
    // True is written as -1 and not as 1, so a reader of the raw text has to test for non-zero.
    EXPECT_EQ(item.GetText(QStringLiteral("On")), QStringLiteral("-1"));
    EXPECT_EQ(item.GetText(QStringLiteral("Off")), QStringLiteral("0"));

    // Each text is read with both boolean defaults: equal results mean the text decided, while
    // differing results mean that it was not recognised and the default came through.
    struct TCase {
        const char *value;
        bool fromTrueDefault;
        bool fromFalseDefault;
        int64_t integer; // with default 77
    };
    // Any whole number other than 0 reads as true, and the words true and false count in any case.
    // The words are no integers, so "True" gives 77, the default. "1.5" is neither form: it gives
    // the default for the boolean and 77 for the integer, not a cut-off 1.
    const TCase cases[] = {
        {"-1", true, true, -1},      {"0", false, false, 0},        {"5", true, true, 5},
        {"True", true, true, 77},    {"fALSE", false, false, 77},   {"TRUE", true, true, 77},
        {"x", true, false, 77},      {"", true, false, 77},         {"1.5", true, false, 77},
        {" 12 ", true, true, 12}, // stored trimmed
    };
    for (const TCase &c : cases) {
        // A fresh item for each case is needed: look-up takes the first pair with a key, so a
        // reused item would keep answering with "-1" from the first case.
        TDispatcherItem probe(dcGroupInfo);
        probe.AddText(QStringLiteral("V"), QString::fromLatin1(c.value));
        EXPECT_EQ(probe.GetBoolean(QStringLiteral("v"), true), c.fromTrueDefault) << c.value;
        EXPECT_EQ(probe.GetBoolean(QStringLiteral("v"), false), c.fromFalseDefault) << c.value;
        EXPECT_EQ(probe.GetInteger(QStringLiteral("v"), 77), c.integer) << c.value;
    }
    EXPECT_TRUE(item.GetBoolean(QStringLiteral("missing"), true));
    EXPECT_EQ(item.GetInteger(QStringLiteral("missing"), -3), -3);
}

TEST(DispatcherItemTest, CloneKeepsCodeStampAndPairsWhileNewItemsTakeNewStamps)
{
    TDispatcherItem item(dcRaceState);
    item.AddText(kValue, QStringLiteral("rsRaceOver"));
    // The stamp goes along with the copy because it identifies the item: a target that keeps
    // clones can still tell that two copies are the same item.
    const auto clone = item.Clone();
    EXPECT_EQ(clone->Code(), item.Code());
    EXPECT_EQ(clone->Stamp(), item.Stamp());
    EXPECT_EQ(clone->GetText(kValue), QStringLiteral("rsRaceOver"));

    // Items made one right after the other, even at the same moment on
    // several threads, never share a stamp.
    constexpr int kThreads = 4;
    // Four threads with 5000 items each give 20000 stamps, made close enough together that a stamp
    // taken from the clock alone would be likely to repeat.
    constexpr int kPerThread = 5000;
    std::vector<std::vector<uint64_t>> stamps(kThreads);
    {
        // Each thread writes to its own list without a lock. The threads live in this inner block
        // so that they are gone before the lists are read.
        std::vector<TScopedThread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&stamps, t] {
                // Starting from 0 also requires the first stamp to be above 0.
                uint64_t last = 0;
                for (int i = 0; i < kPerThread; ++i) {
                    const uint64_t stamp = TDispatcherItem(dcRaceState).Stamp();
                    if (stamp <= last)
                        return; // not increasing: shows as a missing stamp below
                    last = stamp;
                    stamps[size_t(t)].push_back(stamp);
                }
            });
    }
    // A set drops duplicates, so a stamp shared between two threads would leave fewer than 20000
    // entries. Within one thread the strict increase has already ruled that out.
    std::set<uint64_t> all;
    for (const auto &list : stamps) {
        EXPECT_EQ(list.size(), size_t(kPerThread));
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), size_t(kThreads * kPerThread));
    // Even the smallest stamp of the threads has to lie above that of the item made before they
    // started.
    EXPECT_GT(*all.begin(), item.Stamp());
}

// ---- The dispatcher -----------------------------------------------------------------

class DataDispatcherTest : public ::testing::Test {
protected:
    // Builds a new dispatcher for each test, so no queued item or target list carries over from
    // the test before.
    void SetUp() override
    {
        dispatcher_ = std::make_unique<TCore_DataDispatcher>();
        dispatcher_->SetTargets({&target_});
    }
    // Frees the dispatcher here rather than in the member destructors, so that the watchdog covers
    // a thread that does not end.
    void TearDown() override
    {
        THangWatchdog watchdog("data dispatcher stop");
        dispatcher_.reset();
    }

    // Returns what reached target_ since the last drain. A missing marker is recorded as a failure
    // but does not end the test, so the caller still checks the size before it indexes.
    std::vector<std::unique_ptr<TDispatcherItem>> Drain()
    {
        bool ok = false;
        auto items = target_.Drain(*dispatcher_, &ok);
        EXPECT_TRUE(ok) << "the marker item never arrived";
        return items;
    }

    TRecordingTarget target_;
    std::unique_ptr<TCore_DataDispatcher> dispatcher_;
};

TEST_F(DataDispatcherTest, RaceTimeAnnouncesWholeMinutesAndTensOfSecondsOnceTheClockRuns)
{
    struct TCase {
        uint32_t elapsed;
        uint32_t remaining;
        int32_t announcement; // 0: none
        uint32_t value;
    };
    // An announcement needs elapsed time above 0. From 60 seconds up, the remaining time must
    // divide by 60: 240 gives 4 minutes, while 290 gives nothing although it divides by 10. Below
    // 60 it must divide by 10: 50 is announced, 45 is not. Exactly 60 counts as 1 minute and not
    // as 60 seconds, and 0 is announced as 0 seconds.
    const TCase cases[] = {
        {0, 300, 0, 0},          // the race length set: no announcement
        {0, 0, 0, 0},            // nor at 0 before the clock ran
        {0, 50, 0, 0},           //
        {10, 300, dcRemainingMinutes, 5},
        {20, 290, 0, 0},
        {60, 240, dcRemainingMinutes, 4},
        {239, 61, 0, 0},
        {240, 60, dcRemainingMinutes, 1},
        {241, 59, 0, 0},
        {250, 50, dcRemainingSeconds, 50},
        {255, 45, 0, 0},
        {290, 10, dcRemainingSeconds, 10},
        {299, 1, 0, 0},
        {300, 0, dcRemainingSeconds, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << ", remaining " << c.remaining);
        dispatcher_->PostRaceTime(300, c.elapsed, c.remaining);
        // Draining after each post ties the items to this one case; the time item comes first and
        // an announcement, if due, second.
        const auto items = Drain();
        ASSERT_GE(items.size(), 1u);
        const TDispatcherItem &time = *items[0];
        EXPECT_EQ(time.Code(), dcRaceTime);
        EXPECT_EQ(time.GetInteger(QStringLiteral("RaceTime"), -1), 300);
        EXPECT_EQ(time.GetInteger(QStringLiteral("CurrentTime"), -1), c.elapsed);
        EXPECT_EQ(time.GetInteger(QStringLiteral("RemainingTime"), -1), c.remaining);
        if (c.announcement == 0) {
            EXPECT_EQ(items.size(), 1u);
            continue;
        }
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1]->Code(), c.announcement);
        EXPECT_EQ(items[1]->GetInteger(kValue, -1), c.value);
        // The announcement carries nothing but its value; the times are left to the item before
        // it.
        EXPECT_EQ(items[1]->Count(), 1);
    }
}

TEST_F(DataDispatcherTest, EventDataPostsTheKeyThenTheLogoRefresh)
{
    // The key is 2^53 + 1, the first whole number a double cannot hold. A detour through floating
    // point would end in 992 instead of 993, which the text comparison shows.
    dispatcher_->PostEventData(9007199254740993LL);
    const auto items = Drain();
    ASSERT_EQ(Codes(items), (std::vector<int32_t>{dcEventData, dcLogoRefresh}));
    EXPECT_EQ(items[0]->GetText(kValue), QStringLiteral("9007199254740993"));
    EXPECT_EQ(items[1]->Count(), 0);
    // Both items come from one call, and their stamps rise in the order in which they were posted.
    EXPECT_LT(items[0]->Stamp(), items[1]->Stamp());
}

TEST_F(DataDispatcherTest, TwoRaceStatesInARowAreTwoItemsThatBothReachTheTarget)
{
    dispatcher_->PostRaceState(TRaceState::rsRaceOver);
    dispatcher_->PostRaceState(TRaceState::rsFinalized);
    const auto items = Drain();
    ASSERT_EQ(Codes(items), (std::vector<int32_t>{dcRaceState, dcRaceState}));
    EXPECT_EQ(items[0]->GetText(kValue), QStringLiteral("rsRaceOver"));
    EXPECT_EQ(items[1]->GetText(kValue), QStringLiteral("rsFinalized"));
    // An interface sends an item once per code and stamp: these are two.
    EXPECT_NE(items[0]->Stamp(), items[1]->Stamp());
}

TEST_F(DataDispatcherTest, FinishedCarIsOneItemWithCarAndPilotNumber)
{
    dispatcher_->PostRaceFinished(7, 12);
    const auto items = Drain();
    ASSERT_EQ(Codes(items), (std::vector<int32_t>{dcRaceFinished}));
    EXPECT_EQ(items[0]->Count(), 2);
    EXPECT_EQ(items[0]->GetInteger(QStringLiteral("CarNumber")), 7);
    EXPECT_EQ(items[0]->GetInteger(QStringLiteral("PilotNumber")), 12);
}

TEST_F(DataDispatcherTest, PostingOperationsWriteTheirKeysInOrder)
{
    // The arguments come in another order than the keys: 4000000000 is the absolute time, 30500
    // the lap time and 12 the lap. The absolute time lies above the signed 32-bit limit of
    // 2147483647 and must not turn negative.
    dispatcher_->PostLapData(QStringLiteral("Miller "), QStringLiteral(" Anna"), 7, 4000000000u, 30500, 12);
    dispatcher_->PostScheduleDivergence(95, TScheduleState::ssBehind);
    // The third argument becomes Type and the fourth Laps, though Laps is written first; swapping
    // 10 and 42 would show below.
    dispatcher_->PostRecordInfo(QStringLiteral("Anna Miller"), QStringLiteral("12.345"), 10, 42);
    // Mode and scheme are passed as bare numbers, yet the item carries the name of the enumerator.
    dispatcher_->PostRaceMode(uint8_t(TRaceStart::rsGroupStart));
    dispatcher_->PostRatingScheme(uint8_t(TRatingScheme::csBestLapTimes));
    dispatcher_->PostOffTime(12000);
    dispatcher_->PostOffTime(70000);
    dispatcher_->PostCountdown(-1);
    dispatcher_->PostAfterTime(15);
    dispatcher_->PostLoopPassed();
    dispatcher_->PostConfiguration();
    dispatcher_->PostTextValue(dcTicketing, QStringLiteral(" text "));
    // Negative and beyond 32 bits, so both the sign and the upper half have to survive.
    dispatcher_->PostInt64Value(dcDischarge, -5000000000LL);
    const auto items = Drain();
    ASSERT_EQ(Codes(items), (std::vector<int32_t>{dcLapData, dcScheduleDivergence, dcRecordInfo, dcRaceMode,
                                                  dcRatingScheme, dcOffTime, dcOffTime, dcCountdown, dcAfterTime,
                                                  dcLoopPassed, dcConfiguration, dcTicketing, dcDischarge}));
    // Joins the pairs in their stored order, so one comparison covers keys, values, order and the
    // absence of extra pairs.
    const auto pairs = [](const TDispatcherItem &item) {
        QStringList list;
        for (int i = 0; i < item.Count(); ++i)
            list << item.Key(i) + u'=' + item.Value(i);
        return list.join(u'|');
    };
    EXPECT_EQ(pairs(*items[0]),
              "CarNumber=7|LapNumber=12|LapTime=30500|AbsoluteTime=4000000000|Name=Miller|Prename=Anna");
    EXPECT_EQ(pairs(*items[1]), "Value=95|State=ssBehind");
    EXPECT_EQ(pairs(*items[2]), "Name=Anna Miller|Time=12.345|Laps=42|Type=10");
    EXPECT_EQ(pairs(*items[3]), "Value=rsGroupStart");
    EXPECT_EQ(pairs(*items[4]), "Value=csBestLapTimes");
    EXPECT_EQ(pairs(*items[5]), "Value=12");
    EXPECT_EQ(pairs(*items[6]), "Value=70");
    EXPECT_EQ(pairs(*items[7]), "Value=-1");
    EXPECT_EQ(pairs(*items[8]), "Value=15");
    EXPECT_EQ(items[9]->Count(), 0);
    EXPECT_EQ(items[10]->Count(), 0);
    EXPECT_EQ(pairs(*items[11]), "Value=text");
    EXPECT_EQ(pairs(*items[12]), "Value=-5000000000");
}

// The race engine hands on the lock time in milliseconds; the item carries
// whole seconds, as a 16-bit value (a voice client announces it as it is).
TEST_F(DataDispatcherTest, OffTimeIsPostedInWholeSeconds)
{
    // Half a second rounds up: 499 gives 0, 500 gives 1 and 2500 gives 3. Results above 65535 are
    // held at that limit instead of wrapping. The last case is the largest 32-bit input: adding
    // 500 to it in 32 bits would wrap to 499 and yield 0 seconds.
    const struct {
        uint32_t ms;
        int64_t seconds;
    } cases[] = {{0, 0}, {499, 0}, {500, 1}, {10000, 10}, {2500, 3}, {65535000, 65535}, {4294967295u, 65535}};
    for (const auto &c : cases)
        dispatcher_->PostOffTime(c.ms);
    const auto items = Drain();
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->Code(), dcOffTime);
        EXPECT_EQ(items[i]->GetInteger(kValue, -1), cases[i].seconds) << cases[i].ms << " ms";
    }
}

TEST_F(DataDispatcherTest, BurstOfPostsIsHandedOnWholeAndInOrder)
{
    // The posts are made without waiting, so the queue can fill faster than the thread empties it;
    // no item may be merged, dropped or overtaken by another.
    constexpr int kBurst = 1000;
    for (int i = 0; i < kBurst; ++i)
        dispatcher_->PostIntegerValue(dcCountdown, i);
    const auto items = Drain();
    ASSERT_EQ(items.size(), size_t(kBurst));
    for (int i = 0; i < kBurst; ++i) {
        // ASSERT ends the test at the first wrong item, since one lost item would shift every
        // later one and report hundreds of failures.
        ASSERT_EQ(items[size_t(i)]->GetInteger(kValue, -1), i) << "at " << i;
        if (i > 0) {
            ASSERT_GT(items[size_t(i)]->Stamp(), items[size_t(i - 1)]->Stamp());
        }
    }
}

TEST_F(DataDispatcherTest, EveryTargetGetsEveryItemAndAFailingOneKeepsNoneFromTheOthers)
{
    // Stands for a client interface that fails on every item; the exception must neither end the
    // dispatcher's thread nor keep the item from the remaining targets.
    class TThrowingTarget : public INet_ItemTarget {
    public:
        void QueueItem(const TDispatcherItem &) override { throw std::runtime_error("interface broke"); }
    };
    TThrowingTarget failing;
    TRecordingTarget second;
    // The failing target stands first and a null pointer sits in the middle, so target_ and second
    // are reached only if the dispatcher gets past both.
    dispatcher_->SetTargets({&failing, &target_, nullptr, &second});
    dispatcher_->PostRaceState(TRaceState::rsStarted);
    dispatcher_->PostLoopPassed();
    const auto items = Drain();
    EXPECT_EQ(Codes(items), (std::vector<int32_t>{dcRaceState, dcLoopPassed}));
    // Drain waited for target_ alone, so second may still be behind. Three means the two posted
    // items and the marker.
    ASSERT_TRUE(second.WaitForCount(3));
    EXPECT_EQ(second.At(0)->Code(), dcRaceState);
    // The stamps agree, so the targets received one and the same item and not two built
    // separately.
    EXPECT_EQ(second.At(0)->Stamp(), items[0]->Stamp());
    EXPECT_EQ(second.At(1)->Code(), dcLoopPassed);
}

TEST_F(DataDispatcherTest, ReplacedTargetsGetNothingOnceSetTargetsReturned)
{
    // Enough posts that some may still be queued when the targets change; how many have been
    // handed on by then is left open.
    for (int i = 0; i < 500; ++i)
        dispatcher_->PostIntegerValue(dcCountdown, i);
    TRecordingTarget next;
    dispatcher_->SetTargets({&next});
    // Counted after SetTargets has returned: from here on a late delivery to the old target would
    // raise the number and fail the comparison below.
    const size_t before = target_.Count();
    for (int i = 0; i < 100; ++i)
        dispatcher_->PostIntegerValue(dcAfterTime, i);
    bool ok = false;
    const auto items = next.Drain(*dispatcher_, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(target_.Count(), before);
    // What the new target got is the tail of the posts, in order.
    ASSERT_GE(items.size(), 100u);
    // Countdown items still queued at the change may come first, so only the last 100 are
    // compared, with the values 0 to 99.
    for (size_t i = items.size() - 100, value = 0; i < items.size(); ++i, ++value)
        EXPECT_EQ(items[i]->GetInteger(kValue, -1), int64_t(value));

    // Without targets the items are dropped and the thread goes on.
    dispatcher_->SetTargets({});
    dispatcher_->PostLoopPassed();
    // The loop item may be dropped or may still be queued when target_ returns, and target_ also
    // holds countdown items from the start. That is why only the last item is checked.
    dispatcher_->SetTargets({&target_});
    dispatcher_->PostRaceState(TRaceState::rsIdle);
    const auto tail = Drain();
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back()->Code(), dcRaceState);
}

TEST(DataDispatcherQueueTest, DequeueTakesByIndexAndAStopLeavesQueuedItemsBehind)
{
    std::unique_ptr<TCore_DataDispatcher> dispatcher = std::make_unique<TCore_DataDispatcher>();
    // Without targets the thread drops what it takes; Dequeue competes with
    // it, so the queue is examined with the thread stopped.
    {
        THangWatchdog watchdog("data dispatcher stop");
        ASSERT_TRUE(dispatcher->Stop());
    }
    // Posting to a stopped dispatcher still fills the queue, and with no thread taking items the
    // counts below are exact.
    dispatcher->PostIntegerValue(dcCountdown, 1);
    dispatcher->PostIntegerValue(dcCountdown, 2);
    dispatcher->PostIntegerValue(dcCountdown, 3);
    EXPECT_EQ(dispatcher->QueuedCount(), 3);
    // Three items have the indexes 0 to 2, so 3 is just past the end; it and a negative index give
    // null and remove nothing.
    EXPECT_EQ(dispatcher->Dequeue(3), nullptr);
    EXPECT_EQ(dispatcher->Dequeue(-1), nullptr);
    const auto middle = dispatcher->Dequeue(1);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->GetInteger(kValue), 2);
    // Taking the middle item closes the gap: 1 and 3 remain, and each is at index 0 when its turn
    // comes.
    EXPECT_EQ(dispatcher->Dequeue(0)->GetInteger(kValue), 1);
    EXPECT_EQ(dispatcher->Dequeue(0)->GetInteger(kValue), 3);
    EXPECT_EQ(dispatcher->QueuedCount(), 0);

    // A dispatcher freed with a full queue and a slow target ends promptly.
    auto running = std::make_unique<TCore_DataDispatcher>();
    TRecordingTarget target;
    running->SetTargets({&target});
    for (int i = 0; i < 20000; ++i)
        running->PostIntegerValue(dcCountdown, i);
    THangWatchdog watchdog("freeing a busy data dispatcher");
    // Freed by hand because target was declared later and would otherwise be destroyed first,
    // while the dispatcher still points to it.
    running.reset();
}

} // namespace
