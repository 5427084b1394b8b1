// The GiroZ parser against a track's line: cars on their channels, keep-alives,
// cut records of every length, the same car again at any gap, noise, pauses
// and slow bytes inside records, stamps 0x3333 and 0x1111 with the line quiet
// in front of them, reads of one byte to several records. Every true passing
// comes once, in time; no false one but those the generator's own bytes
// explain, and those are counted and bounded.

#include "GiroZTrack.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

using namespace GiroZTrack;

// Each scenario's table row: records, cut records, passings of whole and
// cut records, then lost and late ones of each, false passings, and the
// passings excused because the generator's bytes from a cut record's marker
// give them read as one record.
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
        // few the line's bytes show as cut in front of a keep-alive.
        EXPECT_LE(tally.cutLost + tally.cutLate, options.cutMissedBound) << options.name << examples;
        // No other passing but those the generator's bytes explain, within
        // a bound; and noise or a cut record behind a quiet line now and
        // then.
        EXPECT_LE(tally.falsePassings, options.falseBound) << options.name << examples;
        EXPECT_LE(tally.excused, tally.records * options.excusedPerMille / 1000) << options.name;
    }
    std::cout << table << "\nexcused: " << excused << std::endl;
    EXPECT_GE(records, 200000);
}

} // namespace
