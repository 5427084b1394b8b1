// Prints the table of the GiroZ parser against a track's line (the scenarios
// of the property test in tests/decoders/test_giroz_track.cpp). Built by
// tools/giroz_track_table.sh against the parser of any revision, so that two
// parsers can be compared on the same lines.

#include "GiroZTrack.h"

#include <cstdio>

int main() {
    using namespace GiroZTrack;
    std::printf("%s\n", TableHead().c_str());
    for (const TTrackOptions &options : Scenarios()) {
        const TLine line = TLineBuilder(options).Build();
        std::printf("%s\n", TableRow(options, Check(line, Play(line))).c_str());
        std::fflush(stdout);
    }
    return 0;
}
