// The GiroZ parser against a track's line: cars on their channels, keep-alives,
// cut records of every length, the same car again at any gap, noise, pauses
// and slow bytes inside records, reads of one byte to several records. Every
// true passing comes once, in time; no false one but where the bytes are a
// whole record that gives it, or (rarely) noise right behind a cut record.

#include "GiroZTrack.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

using namespace GiroZTrack;

// Each scenario's table row: records, cut records, passings of whole and
// cut records, then lost and late ones of each, false passings, and the
// passings whose bytes are a whole record that gives them.
TEST(GiroZTrack, EveryPassingOfATracksLineComesOnceAndInTime) {
    int64_t records = 0;
    std::string table = TableHead();
    for (const TTrackOptions &options : Scenarios()) {
        const TLine line = TLineBuilder(options).Build();
        const TTally tally = Check(line, Play(line));
        records += tally.records;
        table += "\n" + TableRow(options, tally);
        std::string examples;
        for (const std::string &example : tally.examples)
            examples += "\n  " + example;
        EXPECT_GT(tally.wholePassings, 0) << options.name;
        // Every whole record gives its passings in time, and every cut one
        // that holds a passing gives it in time.
        EXPECT_EQ(tally.wholeLost, 0) << options.name << examples;
        EXPECT_EQ(tally.wholeLate, 0) << options.name << examples;
        EXPECT_EQ(tally.cutLost, 0) << options.name << examples;
        EXPECT_EQ(tally.cutLate, 0) << options.name << examples;
        // No other passing but those the check proves, case by case, to be
        // what the bytes give read as one record: a whole record (two
        // transmitters' pulses), or a record the adapter paused inside and
        // the line then cut (noise behind a quiet line behind a cut record
        // reads the same).
        EXPECT_EQ(tally.falsePassings, 0) << options.name << examples;
    }
    std::cout << table << std::endl;
    EXPECT_GE(records, 200000);
}

} // namespace
