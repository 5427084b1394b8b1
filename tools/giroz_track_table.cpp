// Prints the table of the GiroZ parser against a track's line (the scenarios
// of the property test in tests/decoders/test_giroz_track.cpp). Built by
// tools/giroz_track_table.sh against the parser of any revision, so that two
// parsers can be compared on the same lines. With a file name, it also
// writes there the true passings it gave, one a line (scenario, key), so that
// the script can tell which passings one revision gave and another lost.

#include "GiroZTrack.h"

#include <cstdio>

int main(int argc, char **argv) {
    using namespace GiroZTrack;
    FILE *found = argc > 1 ? std::fopen(argv[1], "w") : nullptr;
    std::printf("%s\n", TableHead().c_str());
    int scenario = 0;
    for (const TTrackOptions &options : Scenarios()) {
        const TLine line = TLineBuilder(options).Build();
        const TTally tally = Check(line, Play(line));
        std::printf("%s\n", TableRow(options, tally).c_str());
        std::fflush(stdout);
        if (found) {
            for (const int64_t key : tally.found)
                std::fprintf(found, "%d %lld\n", scenario, (long long)key);
        }
        ++scenario;
    }
    if (found)
        std::fclose(found);
    return 0;
}
