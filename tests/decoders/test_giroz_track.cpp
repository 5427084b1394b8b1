// The GiroZ parser against a track's line: cars on their channels, keep-alives,
// cut records of every length, the same car again at any gap, noise, pauses
// and slow bytes inside records, stamps 0x3333 and 0x1111 with the line quiet
// in front of them, reads of one byte to several records. Every true passing
// comes once, in time; no false one but those the generator's own bytes
// explain, and those are counted and bounded.

#include "GiroZTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>

namespace {

using namespace GiroZTrack;

// Each scenario's table row: records, cut records, passings of whole and
// cut records, then lost and late ones of each, false passings, and the
// passings excused because the generator's bytes from a cut record's marker
// give them read as one record: up to the next end word, and up to a quiet
// line inside the record right behind.
// The track's truth counts each interval between two pulses of one car as
// a vote of its channel and nothing else: that holds when every period with
// its jitter lies inside its channel's band (346 - 41.5 ln(sum) within 0.25
// of the channel) and the window, and two periods add up past the window.
TEST(GiroZTrack, EachIntervalOfACarVotesForItsChannelOnly) {
    for (int channel = 1; channel <= GiroZChannels; ++channel) {
        for (const int interval : {PeriodOf(channel) - PeriodJitter, PeriodOf(channel) + PeriodJitter}) {
            const double value = 346.0 - 41.5 * std::log(double(interval));
            EXPECT_LT(std::abs(value - channel), 0.2) << channel << ": " << interval;
            EXPECT_GE(interval, GiroZMinSum) << channel;
            EXPECT_LE(interval, GiroZMaxSum) << channel;
        }
        EXPECT_GT(2 * (PeriodOf(channel) - PeriodJitter), GiroZMaxSum) << channel;
    }
}

TEST(GiroZTrack, EveryPassingOfATracksLineComesOnceAndInTime) {
    int64_t records = 0;
    int64_t excused = 0;
    std::string table = TableHead();
    for (const TTrackOptions &options : Scenarios()) {
        const TLine line = TLineBuilder(options).Build();
        const TTally tally = Check(line, Play(line));
        records += tally.records;
        excused += tally.excused;
        table += "\n" + TableRow(options, tally);
        std::string examples;
        for (const std::string &example : tally.examples)
            examples += "\n  " + example;
        EXPECT_GT(tally.wholePassings, 0) << options.name;
        // Every whole record gives its passings in time.
        EXPECT_EQ(tally.wholeLost, 0) << options.name << examples;
        EXPECT_EQ(tally.wholeLate, 0) << options.name << examples;
        // Every cut one that holds a passing gives it in time, but for the
        // few whose bytes hold a marker's, which the line's bytes may show as
        // cut in front of a keep-alive.
        EXPECT_EQ(tally.cutLost + tally.cutLate, 0) << options.name << examples;
        EXPECT_LE(tally.markerCutMissed, options.cutMissedBound) << options.name << examples;
        // No other passing but those the generator's bytes explain, within
        // a bound per cut record; and, within a bound, behind a cut record.
        EXPECT_EQ(tally.falseElsewhere, 0) << options.name << examples;
        EXPECT_LE(tally.falsePassings, options.falseBound) << options.name << examples;
        EXPECT_LE(tally.excused, tally.cutRecords * options.excusedPerMille / 1000) << options.name;
        EXPECT_LE(tally.quietExcused, tally.cutFollowed * options.quietExcusedPerMille / 1000) << options.name;
    }
    std::cout << table << "\nexcused: " << excused << std::endl;
    EXPECT_GE(records, 200000);
}

} // namespace
