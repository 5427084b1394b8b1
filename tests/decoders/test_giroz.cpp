// GiroZ pulse-interval decoding: the channel of an interval sum, the votes of
// a pulse record (a record across the wrap of the device's 16-bit counter
// included), cutting keep-alives and records out of the stream, and the
// decoder end to end on a pseudo-terminal against a simulated device.

#include "decoders/DecoderManager.h"
#include "decoders/GiroZDecoder.h"
#include "decoders/GiroZProtocol.h"

#include "DecoderTestKit.h"
#include "GiroZSimulator.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

namespace {

using namespace GiroZSimulator;

TGiroZ_Record RecordOf(const QByteArray &bytes) {
    TGiroZ_Parser parser;
    parser.Append(bytes.constData(), bytes.size());
    TGiroZ_Parser::TTaken taken = parser.Take();
    EXPECT_EQ(taken.records.size(), 1u);
    return taken.records.empty() ? TGiroZ_Record() : taken.records.front();
}

TEST(GiroZProtocol, ChannelOfAnIntervalSum) {
    struct TCase {
        int sum;
        int channel;
    };
    const TCase cases[] = {
        {2337, 0},  // below the window
        {2338, 24},
        {3000, 0},  // 13.74: rounds to 14 but lies too far from it
        {3058, 13},
        {4087, 1},
        {4088, 0},  // above the window
    };
    for (const TCase &c : cases)
        EXPECT_EQ(GiroZChannelOfSum(c.sum), c.channel) << c.sum;
    for (int channel = 1; channel <= GiroZChannels; ++channel)
        EXPECT_EQ(GiroZChannelOfSum(PeriodOfChannel(channel)), channel);
}

TEST(GiroZProtocol, SixVotesMakeAPassing) {
    struct TCase {
        const char *what;
        std::vector<uint16_t> stamps;
        int channel;  // the one that gets votes
        int votes;
        std::vector<int> passings;
    };
    const TCase cases[] = {
        {"seven pulses: six intervals", Pulses(1000, 3058, 7), 13, 6, {13}},
        {"six pulses: five intervals", Pulses(1000, 3058, 6), 13, 5, {}},
        {"two intervals that together make the period", {1000, 2500, 4058}, 13, 1, {}},
        {"across the counter's wrap", Pulses(60000, 3058, 7), 13, 6, {13}},
        {"wrapping to zero exactly", Pulses(uint16_t(65536 - 3 * 3058), 3058, 7), 13, 6, {13}},
        {"one pulse", {1000}, 13, 0, {}},
        {"no pulse", {}, 13, 0, {}},
    };
    for (const TCase &c : cases) {
        const TGiroZ_Record record = RecordOf(PulseRecord(c.stamps));
        const auto votes = GiroZVotes(record);
        EXPECT_EQ(votes[size_t(c.channel)], c.votes) << c.what;
        int all = 0;
        for (const int v : votes)
            all += v;
        EXPECT_EQ(all, c.votes) << c.what << ": votes for other channels";
        EXPECT_EQ(GiroZPassingChannels(record), c.passings) << c.what;
    }
}

TEST(GiroZProtocol, TwoTransmittersInOneRecord) {
    // Channel 7 pulses, then channel 20 pulses, in one detection.
    std::vector<uint16_t> stamps = Pulses(500, PeriodOfChannel(7), 7);
    for (const uint16_t stamp : Pulses(uint16_t(stamps.back() + 20000), PeriodOfChannel(20), 7))
        stamps.push_back(stamp);
    // The record keeps 49 bytes: 21 stamps are evaluated.
    stamps.resize(size_t(std::min<size_t>(stamps.size(), 21)));
    EXPECT_EQ(GiroZPassingChannels(RecordOf(PulseRecord(stamps))), (std::vector<int>{7, 20}));
}

// The kept bytes hold 21 stamps: a record with more is evaluated on them, up
// to the longest record; one that is longer still lost its end on the line,
// and the record behind it still comes.
TEST(GiroZProtocol, ARecordLongerThanItsKeptBytesIsEvaluatedOnThem) {
    for (const int count : {GiroZKeptStamps, GiroZKeptStamps + 1, GiroZKeptStamps + 2, 40, GiroZMaxStamps}) {
        const QByteArray bytes = PulseRecord(Pulses(1000, 3058, count));
        TGiroZ_Parser parser;
        parser.Append(bytes.constData(), bytes.size());
        const TGiroZ_Parser::TTaken taken = parser.Take();
        ASSERT_EQ(taken.records.size(), 1u) << count << " stamps";
        const TGiroZ_Record &record = taken.records[0];
        EXPECT_EQ(record.length, bytes.size()) << count << " stamps";
        EXPECT_EQ(record.bytes.size(), size_t(GiroZRecordBytes)) << count << " stamps";
        // 21 stamps, 20 intervals.
        EXPECT_EQ(GiroZVotes(record)[13], GiroZKeptStamps - 1) << count << " stamps";
        EXPECT_EQ(GiroZPassingChannels(record), std::vector<int>{13}) << count << " stamps";
        EXPECT_EQ(taken.dropped, 0) << count << " stamps";
        EXPECT_EQ(parser.Count(), 0) << count << " stamps";
    }
    EXPECT_EQ(PulseRecord(Pulses(1000, 3058, GiroZMaxStamps)).size(), GiroZMaxRecordBytes);

    const QByteArray next = PulseRecord(Pulses(500, 3529, 7));
    TGiroZ_Parser parser;
    const QByteArray stream = PulseRecord(Pulses(1000, 3058, GiroZMaxStamps + 1)) + next;
    parser.Append(stream.constData(), stream.size());
    const TGiroZ_Parser::TTaken taken = parser.Take();
    EXPECT_EQ(taken.dropped, 1);
    ASSERT_EQ(taken.records.size(), 1u);
    EXPECT_EQ(taken.records[0].length, next.size());
    EXPECT_EQ(GiroZPassingChannels(taken.records[0]), std::vector<int>{7});
}

// The passings of the records Take gives back, in order.
std::vector<int> TakeChannels(TGiroZ_Parser &parser, const QByteArray &bytes) {
    parser.Append(bytes.constData(), bytes.size());
    std::vector<int> channels;
    for (const TGiroZ_Record &record : parser.Take().records)
        for (const int channel : record.channels)
            channels.push_back(channel);
    return channels;
}

// The channels of the records taken from a stream fed in reads of piece
// bytes, and of those that a keep-alive behind it brings out (none when
// every record came at once).
struct TPieceChannels {
    std::vector<int> taken;
    std::vector<int> late;
};

TPieceChannels TakeChannelsInPieces(const QByteArray &stream, int piece) {
    TGiroZ_Parser parser;
    TPieceChannels result;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        const std::vector<int> channels = TakeChannels(parser, stream.mid(at, piece));
        result.taken.insert(result.taken.end(), channels.begin(), channels.end());
    }
    result.late = TakeChannels(parser, KeepAlive());
    return result;
}

// Stamps shifted so that the one at index k is the pulse marker: on the
// record's word boundaries it opens a record of its own, which ends at the
// record's end word.
std::vector<uint16_t> WithMarkerStampAt(std::vector<uint16_t> stamps, size_t k) {
    const uint16_t shift = uint16_t(GiroZPulseMarker - stamps[k]);
    for (uint16_t &stamp : stamps)
        stamp = uint16_t(stamp + shift);
    return stamps;
}

// Two transmitters in one record (channel 7, then channel 20 after a pause),
// one of whose stamps is 0x3333: the record gives both passings, at once,
// wherever that stamp stands and however the record comes in reads.
TEST(GiroZProtocol, AStampThatIsAMarkerCostsNoTransmitterOfTheRecord) {
    for (const int second : {7, 10, 14}) {
        std::vector<uint16_t> stamps = Pulses(500, PeriodOfChannel(7), 7);
        for (const uint16_t stamp : Pulses(uint16_t(stamps.back() + 20000), PeriodOfChannel(20), second))
            stamps.push_back(stamp);
        ASSERT_LE(stamps.size(), size_t(GiroZKeptStamps));
        for (size_t k = 0; k < stamps.size(); ++k) {
            const std::vector<uint16_t> shifted = WithMarkerStampAt(stamps, k);
            if (std::count(shifted.begin(), shifted.end(), GiroZEndMarker) > 0)
                continue;
            const QByteArray record = PulseRecord(shifted);
            for (const int piece : {1, 7, int(record.size())}) {
                const TPieceChannels channels = TakeChannelsInPieces(record, piece);
                const std::string what = "channel 20 x" + std::to_string(second) + ", marker at stamp " +
                                         std::to_string(k) + ", reads of " + std::to_string(piece);
                EXPECT_EQ(channels.taken, (std::vector<int>{7, 20})) << what;
                EXPECT_TRUE(channels.late.empty()) << what << ": late";
            }
        }
    }
}

// A record that the line cut short (its end never came) in front of a whole
// one: the whole record gives its passing the moment its last byte came,
// whatever follows it and however the cut one ends. A cut one that holds a
// passing of its own (seven stamps or more, evaluated up to the marker of the
// record behind it) gives that passing first; one that holds none, none.
TEST(GiroZProtocol, ARecordBehindOneTheLineCutShortComesAtOnce) {
    const QByteArray whole = PulseRecord(Pulses(1000, PeriodOfChannel(13), 9));
    // The same with a last stamp 0x44xx: 44 44 at an odd offset in front of
    // its end.
    const QByteArray endsIn44 = PulseRecord(Pulses(uint16_t(0x4412 - 8 * PeriodOfChannel(13)), PeriodOfChannel(13), 9));
    ASSERT_EQ(endsIn44.indexOf(QByteArray("\x44\x44", 2)) % 2, 1);
    // Cut records: as the line left one, and every cut of records of
    // another channel of 12, 21 and 30 stamps, long enough to give a passing
    // of their own.
    std::vector<QByteArray> cuts = {QByteArray::fromHex("3333000000002b7e598d87")};
    for (const int count : {12, 21, 30}) {
        const QByteArray other = PulseRecord(Pulses(7, PeriodOfChannel(5), count));
        for (qsizetype n = 2; n < other.size() - 1; ++n)
            cuts.push_back(other.left(n));
    }
    for (const QByteArray &record : {whole, endsIn44}) {
        for (const QByteArray &cut : cuts) {
            // Seven whole stamps: six intervals of channel 5.
            const bool cutHoldsAPassing = (cut.size() - GiroZFirstStampOffset) / 2 >= GiroZMinVotes + 1;
            const std::vector<int> expected = cutHoldsAPassing ? std::vector<int>{5, 13} : std::vector<int>{13};
            for (const QByteArray &behind : {QByteArray("\x44", 1), QByteArray(1, '\0'), QByteArray()}) {
                TGiroZ_Parser parser;
                const std::string what = cut.toHex().toStdString() + " in front, " + behind.toHex().toStdString() +
                                         " behind, record " + record.toHex().toStdString();
                // The record's end is the end of a read.
                EXPECT_EQ(TakeChannels(parser, cut + record), expected) << what;
                EXPECT_TRUE(TakeChannels(parser, behind + KeepAlive()).empty()) << what;
            }
        }
    }
}

// A passing as the parser gives it: its channel and the time of its bytes.
struct TTimedPassing {
    int channel;
    int64_t time;
    bool operator==(const TTimedPassing &other) const = default;
};

void PrintTo(const TTimedPassing &passing, std::ostream *out) {
    *out << passing.channel << "@" << passing.time;
}

void AddPassings(const TGiroZ_Parser::TTaken &taken, std::vector<TTimedPassing> &into) {
    for (const TGiroZ_Record &record : taken.records)
        for (const int channel : record.channels)
            into.push_back({channel, record.time});
}

// Reads, each with its time; a read without bytes tells the parser that the
// line was quiet.
struct TTimedRead {
    QByteArray bytes;
    int64_t time;
};

std::vector<TTimedPassing> TimedPassings(const std::vector<TTimedRead> &reads) {
    TGiroZ_Parser parser;
    std::vector<TTimedPassing> passings;
    for (const TTimedRead &read : reads) {
        if (read.bytes.isEmpty()) {
            AddPassings(parser.Quiet(), passings);
            continue;
        }
        parser.Append(read.bytes.constData(), read.bytes.size(), read.time);
        AddPassings(parser.Take(), passings);
    }
    return passings;
}

// A record the line cut short gives its passing as soon as the line shows
// that its end will not come: a keep-alive, the next record, or a quiet
// line. It is timed by its own bytes, whatever comes after it and when, and
// a whole record behind it gives its own passing with its own time.
TEST(GiroZProtocol, ACutRecordGivesItsPassingOnceTheLineShowsTheCut) {
    const QByteArray cut5 = PulseRecord(Pulses(7, PeriodOfChannel(5), 12)).chopped(2);
    const QByteArray cut3 = PulseRecord(Pulses(700, PeriodOfChannel(3), 9)).chopped(3);
    const QByteArray whole6 = PulseRecord(Pulses(1000, PeriodOfChannel(6), 8));
    const QByteArray whole3 = PulseRecord(Pulses(2000, PeriodOfChannel(3), 8));
    const QByteArray k = KeepAlive();
    std::vector<uint16_t> keepAliveStamp = Pulses(100, PeriodOfChannel(11), 10);
    const uint16_t shift = uint16_t(GiroZKeepAliveMarker - keepAliveStamp[8]);
    for (uint16_t &stamp : keepAliveStamp)
        stamp = uint16_t(stamp + shift);
    struct TCase {
        const char *what;
        std::vector<TTimedRead> reads;
        std::vector<TTimedPassing> passings;
    };
    const TCase cases[] = {
        {"a keep-alive behind it", {{cut5, 1000}, {k, 1500}}, {{5, 1000}}},
        {"keep-alives, then a record of another car ten seconds later",
         {{cut5, 1000}, {k, 1500}, {k, 2000}, {k + whole6, 11000}, {k, 11500}},
         {{5, 1000}, {6, 11000}}},
        {"the same car again ten seconds later", {{cut3, 1000}, {k, 1500}, {whole3, 11000}}, {{3, 1000}, {3, 11000}}},
        {"the same car right behind it, in the next read", {{cut3, 1000}, {whole3, 1040}}, {{3, 1000}, {3, 1040}}},
        {"two records in one read", {{whole6 + k + whole3, 5000}}, {{6, 5000}, {3, 5000}}},
        {"nothing behind it: the line falls quiet", {{cut5, 1000}, {{}, 1200}}, {{5, 1000}}},
        {"cut in two reads, then quiet", {{cut5.left(9), 900}, {cut5.mid(9), 1000}, {{}, 1200}}, {{5, 1000}}},
        {"quiet, then its end word after all: the record adds nothing",
         {{cut5, 1000}, {{}, 1200}, {QByteArray("\x44\x44", 2), 1300}},
         {{5, 1000}}},
        // The stamps in front of a stamp 0x1111 give the passing, the whole
        // record adds nothing.
        {"a whole record with a stamp 0x1111", {{PulseRecord(keepAliveStamp), 1000}, {k, 1500}}, {{11, 1000}}},
        {"a whole record with a stamp 0x1111, in two reads",
         {{PulseRecord(keepAliveStamp).left(24), 900}, {PulseRecord(keepAliveStamp).mid(24), 1000}},
         {{11, 900}}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TimedPassings(c.reads), c.passings) << c.what;
}

// Reads of a line: each read, then the line quiet for a while (as the
// decoder tells it while a record is open).
std::vector<TTimedRead> WithQuietLine(const std::vector<TTimedRead> &reads, int64_t quietMs) {
    std::vector<TTimedRead> all;
    for (const TTimedRead &read : reads) {
        all.push_back(read);
        all.push_back({QByteArray(), read.time + quietMs});
    }
    return all;
}

// A record cut on its word boundaries (its end word lost, or with it its last
// byte or its last stamp; the end word coming behind what is left, or not),
// then keep-alives every half second or a silent line, then the same car's
// whole record 3 to 30 seconds later: two passings, each timed by its own
// bytes. What the cut record gave strikes nothing from the next record.
TEST(GiroZProtocol, TheSameCarBehindARecordTheLineCutGivesItsOwnPassing) {
    const QByteArray full = PulseRecord(Pulses(700, PeriodOfChannel(3), 9));
    const QByteArray whole = PulseRecord(Pulses(2000, PeriodOfChannel(3), 8));
    for (const int chopped : {2, 3, 4}) {
        for (const bool endWord : {false, true}) {
            for (const bool keepAlives : {true, false}) {
                for (const int64_t gap : {3000, 10000, 30000}) {
                    QByteArray cut = full.chopped(chopped);
                    if (endWord)
                        cut += QByteArray("\x44\x44", 2);
                    std::vector<TTimedRead> reads = {{cut, 1000}};
                    for (int64_t t = 1500; keepAlives && t < 1000 + gap; t += 500)
                        reads.push_back({KeepAlive(), t});
                    reads.push_back({whole, 1000 + gap});
                    reads.push_back({KeepAlive(), 1000 + gap + 500});
                    const std::string what = std::to_string(chopped) + " bytes cut" +
                                             (endWord ? ", end word behind" : "") +
                                             (keepAlives ? ", keep-alives" : ", silence") + ", " +
                                             std::to_string(gap) + " ms later";
                    EXPECT_EQ(TimedPassings(WithQuietLine(reads, 60)),
                              (std::vector<TTimedPassing>{{3, 1000}, {3, 1000 + gap}}))
                        << what;
                }
            }
        }
    }
}

// A record the line cut at any byte, then another car's whole record right
// behind it in later reads, split at any byte, the bytes behind its marker
// not zero: the cut car's passing comes once, timed by its own bytes, where
// its stamps that came hold one (seven whole stamps of channel 5), and the
// other car's once, timed by its end word. Read from the cut record's marker
// to the end word, the bytes hold the cut car's pulses again: that reading
// gave them at the cut already.
TEST(GiroZProtocol, ACutRecordAndAnotherCarsRecordBehindItGiveEachChannelOnce) {
    const QByteArray full = PulseRecord(Pulses(7, PeriodOfChannel(5), 12));
    const QByteArray other = PulseRecord(Pulses(30000, PeriodOfChannel(13), 9), QByteArray::fromHex("129a5c07"));
    int doubled = 0;
    for (qsizetype n = 2; n < full.size() - 1; ++n) {
        const QByteArray cut = full.left(n);
        const bool cutHoldsAPassing = (n - GiroZFirstStampOffset) / 2 >= GiroZMinVotes + 1;
        for (qsizetype split = 1; split <= other.size(); split += 3) {
            std::vector<TTimedRead> reads = {{cut, 1000}, {other.left(split), 1040}};
            if (split < other.size())
                reads.push_back({other.mid(split), 1060});
            reads.push_back({KeepAlive(), 1500});
            std::vector<TTimedPassing> expected;
            if (cutHoldsAPassing)
                expected.push_back({5, 1000});
            expected.push_back({13, split < other.size() ? 1060 : 1040});
            const std::vector<TTimedPassing> passings = TimedPassings(reads);
            doubled += int(std::count_if(passings.begin(), passings.end(),
                                         [](const TTimedPassing &p) { return p.channel == 5; }) > 1);
            EXPECT_EQ(passings, expected) << n << " bytes cut, the record behind split after byte " << split;
        }
    }
    EXPECT_EQ(doubled, 0);
}

// The line falls quiet inside the record behind a cut one, at any byte: the
// cut record is not read across the next record's marker (its own stamps give
// channel 4 four votes; across the marker it would get six), and the next
// car's passing comes once, timed by bytes of its own.
TEST(GiroZProtocol, APauseInTheRecordBehindACutOneReadsNothingAcrossItsMarker) {
    const QByteArray cut = QByteArray::fromHex("3333000000000c5fdb6dab7c7d8b4c9a");
    const QByteArray whole =
        QByteArray::fromHex("333300000000c20e13196623bb2d0f386142b44c06575a61ab6bfe754f80a08af5944444");
    for (qsizetype pause = 1; pause < whole.size(); ++pause) {
        for (const bool apart : {false, true}) {
            std::vector<TTimedRead> reads;
            if (apart)
                reads = {{cut, 990}, {whole.left(pause), 1000}};
            else
                reads = {{cut + whole.left(pause), 1000}};
            reads.push_back({QByteArray(), 1100});
            reads.push_back({whole.mid(pause), 1900});
            reads.push_back({KeepAlive(), 2400});
            reads.push_back({QByteArray(), 2500});
            const std::vector<TTimedPassing> passings = TimedPassings(reads);
            const std::string what = "pause after byte " + std::to_string(pause) + (apart ? ", cut apart" : "");
            ASSERT_EQ(passings.size(), 1u) << what << ": " << ::testing::PrintToString(passings);
            EXPECT_EQ(passings[0].channel, 19) << what;
            EXPECT_TRUE(passings[0].time == 1000 || passings[0].time == 1900) << what << ": " << passings[0].time;
        }
    }
}

// A record the line cut at any byte, then a whole record of the same car or
// of another right behind it, the bytes behind its marker not zero, the line
// quiet inside that record at any byte: each passing comes once, timed by a
// read that brought its bytes. The cut car's comes where its own stamps hold
// one (a cut of odd length reads its last byte with the next one: its
// passing may come with that read). Read from the cut record's marker, the
// bytes up to the quiet line hold the cut car's few pulses and those of the
// record behind: six votes of the same car already, where the record behind
// has only five so far.
TEST(GiroZProtocol, TheLineQuietInsideTheRecordBehindACutOneGivesEachPassingOnce) {
    const QByteArray full = PulseRecord(Pulses(7, PeriodOfChannel(5), 12));
    for (const int behindChannel : {5, 13}) {
        const QByteArray whole =
            PulseRecord(Pulses(30000, PeriodOfChannel(behindChannel), 9), QByteArray::fromHex("129a5c07"));
        for (qsizetype n = 2; n < full.size() - 1; ++n) {
            const QByteArray cut = full.left(n);
            const bool cutHoldsAPassing = (n - GiroZFirstStampOffset) / 2 >= GiroZMinVotes + 1;
            for (qsizetype split = 1; split < whole.size(); ++split) {
                const std::vector<TTimedPassing> passings =
                    TimedPassings({{cut, 1000}, {whole.left(split), 1040}, {QByteArray(), 1100},
                                   {whole.mid(split), 1900}, {KeepAlive(), 2400}, {QByteArray(), 2500}});
                const std::string what = "channel " + std::to_string(behindChannel) + " behind " +
                                         std::to_string(n) + " bytes cut, the line quiet after its byte " +
                                         std::to_string(split) + ": " + ::testing::PrintToString(passings);
                const auto count = [&](int channel) {
                    return std::count_if(passings.begin(), passings.end(),
                                         [&](const TTimedPassing &p) { return p.channel == channel; });
                };
                EXPECT_EQ(count(5), (cutHoldsAPassing ? 1 : 0) + (behindChannel == 5 ? 1 : 0)) << what;
                EXPECT_EQ(count(13), behindChannel == 13 ? 1 : 0) << what;
                EXPECT_EQ(passings.size(), size_t(count(5) + count(13))) << what;
                for (const TTimedPassing &passing : passings)
                    EXPECT_TRUE(passing.time == 1000 || passing.time == 1040 || passing.time == 1900) << what;
            }
        }
    }
}

// A whole record whose bytes come one by one, the line quiet between them,
// holding the bytes 11 11 as a stamp 0x1111 or across two stamps, anywhere:
// its passing comes once, timed by its bytes.
TEST(GiroZProtocol, ASlowRecordHoldingTheBytes1111GivesItsPassing) {
    const int period = PeriodOfChannel(11);
    for (const bool across : {false, true}) {
        for (size_t k = 0; k + 1 < 10; ++k) {
            std::vector<uint16_t> stamps = Pulses(100, period, 10);
            const uint16_t target = across ? uint16_t(0x1100 | ((0x11 - period) & 0xFF)) : GiroZKeepAliveMarker;
            const uint16_t shift = uint16_t(target - stamps[k]);
            for (uint16_t &stamp : stamps)
                stamp = uint16_t(stamp + shift);
            const QByteArray record = PulseRecord(stamps);
            ASSERT_TRUE(record.contains(QByteArray("\x11\x11", 2)));
            std::vector<TTimedRead> reads;
            for (qsizetype at = 0; at < record.size(); ++at)
                reads.push_back({record.mid(at, 1), 1000 + 60 * at});
            reads.push_back({KeepAlive(), 1000 + 60 * record.size() + 500});
            const std::vector<TTimedPassing> passings = TimedPassings(WithQuietLine(reads, 55));
            const std::string what = std::string(across ? "across stamps " : "stamp ") + std::to_string(k);
            ASSERT_EQ(passings.size(), 1u) << what << ": " << ::testing::PrintToString(passings);
            EXPECT_EQ(passings[0].channel, 11) << what;
            EXPECT_GE(passings[0].time, 1000) << what;
            EXPECT_LE(passings[0].time, 1000 + 60 * (record.size() - 1)) << what;
        }
    }
}

// A record cut after five stamps (four intervals of channel 4), the bytes
// behind its marker zero, and a whole record of channel 19 right behind it:
// read as one record, the marker's zero interval and the next record's first
// stamp would give channel 4 its fifth and sixth vote. Two stamps alike are
// no two pulses: the cut record votes with its own stamps only. A whole
// record of two transmitters with a stamp 0x3333 still gives both.
TEST(GiroZProtocol, ACutRecordVotesWithItsOwnStampsOnly) {
    const QByteArray cut = QByteArray::fromHex("3333000000000c5fdb6dab7c7d8b4c9a");
    const QByteArray whole =
        QByteArray::fromHex("333300000000c20e13196623bb2d0f386142b44c06575a61ab6bfe754f80a08af5944444");
    ASSERT_EQ(GiroZVotes(RecordOf(cut + QByteArray("\x44\x44", 2)))[4], 4);
    std::vector<uint16_t> twoCars = Pulses(500, PeriodOfChannel(4), 5);
    for (const uint16_t stamp : Pulses(uint16_t(twoCars.back() + PeriodOfChannel(4)), PeriodOfChannel(4), 3))
        twoCars.push_back(stamp);
    for (const uint16_t stamp : Pulses(uint16_t(twoCars.back() + 20000), PeriodOfChannel(19), 9))
        twoCars.push_back(stamp);
    struct TCase {
        const char *what;
        QByteArray stream;
        std::vector<int> channels;
    };
    const TCase cases[] = {
        {"cut after four intervals, then a whole record", cut + whole, {19}},
        {"the same behind a keep-alive", cut + KeepAlive() + whole, {19}},
        // Channel 4 pulses on through the stamp 0x3333 and the two behind it.
        {"two cars in one record, a stamp 0x3333 among the first car's", PulseRecord(WithMarkerStampAt(twoCars, 5)),
         {4, 19}},
    };
    for (const TCase &c : cases) {
        for (const int piece : {1, 5, int(c.stream.size())}) {
            const TPieceChannels channels = TakeChannelsInPieces(c.stream, piece);
            EXPECT_EQ(channels.taken, c.channels) << c.what << ", reads of " << piece;
            EXPECT_TRUE(channels.late.empty()) << c.what << ", reads of " << piece;
        }
    }
}

// A whole record whose line falls quiet right in front of the bytes 33 33
// inside it (a stamp 0x3333, or 0x33 and 0x33 across two stamps) and goes on
// 150 ms later: its passing comes once.
TEST(GiroZProtocol, APauseInFrontOfTheBytes3333InsideARecordCostsNoPassing) {
    // As a slow adapter gave it: two stamps, the quiet line, then a stamp
    // 0x3333 and the rest.
    EXPECT_EQ(TimedPassings({{QByteArray::fromHex("333300000000e91b8d27"), 1000},
                             {QByteArray(), 1060},
                             {QByteArray::fromHex("3333d93e7c4a2056c661696d0d79b1844444"), 1200},
                             {QByteArray(), 1300}}),
              (std::vector<TTimedPassing>{{14, 1200}}));
    for (const int channel : {2, 9, 14, 23}) {
        for (const bool across : {false, true}) {
            for (const size_t k : {size_t(1), size_t(4), size_t(8), size_t(12)}) {
                qsizetype marker = -1;
                const QByteArray record = RecordWith3333Inside(channel, k, across, marker);
                ASSERT_GT(marker, 2);
                const std::vector<TTimedPassing> passings =
                    TimedPassings({{record.left(marker), 1000}, {QByteArray(), 1060}, {record.mid(marker), 1150},
                                   {QByteArray(), 1210}, {KeepAlive(), 1500}});
                const std::string what = "channel " + std::to_string(channel) + (across ? ", across stamps " : ", stamp ") +
                                         std::to_string(k);
                ASSERT_EQ(passings.size(), 1u) << what << ": " << ::testing::PrintToString(passings);
                EXPECT_EQ(passings[0].channel, channel) << what;
            }
        }
    }
}

// A whole record with a stamp 0x3333 that holds a passing on either side of
// it gives its channel once, however its bytes come in reads.
TEST(GiroZProtocol, ARecordWithAStamp3333GivesItsChannelOnce) {
    for (const int channel : {3, 14, 20}) {
        const QByteArray record = PulseRecord(WithMarkerStampAt(Pulses(0, PeriodOfChannel(channel), 20), 7));
        for (qsizetype split = 1; split < record.size(); ++split) {
            const std::vector<TTimedPassing> passings = TimedPassings(
                {{record.left(split), 1000}, {record.mid(split), 1010}, {QByteArray(), 1100}, {KeepAlive(), 1500}});
            ASSERT_EQ(passings.size(), 1u) << "channel " << channel << ", split after byte " << split << ": "
                                           << ::testing::PrintToString(passings);
            EXPECT_EQ(passings[0].channel, channel);
        }
    }
}

// A cut record of odd length, and in the same read a whole record whose
// stamps hold the bytes 44 44 at an odd offset (a stamp 0x44xx, then one
// 0xyy44): on the cut record's word boundaries, those end its reading inside
// the whole record, which still gives its passing.
TEST(GiroZProtocol, AnEndWordOfACutRecordInsideTheRecordBehindItCostsThatRecordNothing) {
    for (const int channel : {3, 15}) {
        for (size_t k = 0; k + 1 < 8; ++k) {
            std::vector<uint16_t> stamps = Pulses(0, PeriodOfChannel(channel), 8);
            const uint16_t target = uint16_t(0x4400 | ((0x44 - PeriodOfChannel(channel)) & 0xFF));
            const uint16_t shift = uint16_t(target - stamps[k]);
            for (uint16_t &stamp : stamps)
                stamp = uint16_t(stamp + shift);
            const QByteArray whole = PulseRecord(stamps);
            for (const int cut : {5, 13, 21, 23, 29}) {
                const QByteArray stream = PulseRecord(Pulses(5000, PeriodOfChannel(5), 14)).left(cut) + whole;
                const std::vector<TTimedPassing> passings =
                    TimedPassings({{stream, 1000}, {QByteArray(), 1100}, {KeepAlive(), 1500}});
                const std::string what = "channel " + std::to_string(channel) + ", stamp " + std::to_string(k) +
                                         ", cut after " + std::to_string(cut) + " bytes";
                EXPECT_EQ(std::count(passings.begin(), passings.end(), TTimedPassing{channel, 1000}), 1)
                    << what << ": " << ::testing::PrintToString(passings);
            }
        }
    }
}

// A stamp 0x44xx in front of the end word holds 44 44 at an odd offset: the
// end is looked for on the record's word boundaries only.
TEST(GiroZProtocol, TheEndWordLiesOnTheRecordsWordBoundaries) {
    const std::vector<uint16_t> stamps = Pulses(100, PeriodOfChannel(15), 7);
    ASSERT_EQ(stamps.back(), 0x4498);
    const QByteArray record = PulseRecord(stamps);
    ASSERT_EQ(record.indexOf(QByteArray("\x44\x44", 2)) % 2, 1);

    // As well behind a stray byte 0x33 (33 33 33), and a run of them.
    for (const QByteArray &front : {QByteArray(), QByteArray("\x33", 1), QByteArray("\x33\x33\x33", 3)}) {
        for (const int piece : {1, 5, 100}) {
            TGiroZ_Parser parser;
            const QByteArray stream = front + record + KeepAlive();
            std::vector<TGiroZ_Record> records;
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                const QByteArray part = stream.mid(at, piece);
                parser.Append(part.constData(), part.size());
                for (TGiroZ_Record &taken : parser.Take().records)
                    records.push_back(std::move(taken));
            }
            ASSERT_EQ(records.size(), 1u) << front.size() << " in front, pieces of " << piece;
            EXPECT_EQ(records[0].length, record.size()) << front.size() << " in front, pieces of " << piece;
            EXPECT_EQ(GiroZPassingChannels(records[0]), std::vector<int>{15})
                << front.size() << " in front, pieces of " << piece;
            EXPECT_EQ(parser.Count(), 0);
        }
    }
}

// Zeros behind a start marker never end the record: it is dropped at its
// longest, and the parser holds no more than that.
TEST(GiroZProtocol, AnOpenRecordNeverGrowsPastTheLongest) {
    TGiroZ_Parser parser;
    const QByteArray marker("\x33\x33", 2);
    parser.Append(marker.constData(), marker.size());
    const QByteArray zeros(1000, '\0');
    int dropped = 0;
    for (int read = 0; read < 1000; ++read) {
        parser.Append(zeros.constData(), zeros.size());
        const TGiroZ_Parser::TTaken taken = parser.Take();
        dropped += taken.dropped;
        EXPECT_TRUE(taken.records.empty());
        ASSERT_LT(parser.Count(), GiroZMaxRecordBytes) << "read " << read;
        ASSERT_LE(parser.Footprint(), GiroZMaxRecordBytes + zeros.size()) << "read " << read;
    }
    EXPECT_EQ(dropped, 1);
    const QByteArray record = PulseRecord(Pulses(1000, 3058, 7));
    parser.Append(record.constData(), record.size());
    const TGiroZ_Parser::TTaken taken = parser.Take();
    ASSERT_EQ(taken.records.size(), 1u);
    EXPECT_EQ(GiroZPassingChannels(taken.records[0]), std::vector<int>{13});
}

TEST(GiroZProtocol, ParserTakesEveryWholeRecordAndSkipsTheRest) {
    const QByteArray a = PulseRecord(Pulses(1000, 3058, 7));
    const QByteArray b = PulseRecord(Pulses(2000, 3529, 7));
    QByteArray lostByte = a;
    lostByte.remove(9, 1);

    struct TCase {
        const char *what;
        QByteArray stream;
        int markers;
        std::vector<QByteArray> records;  // as their first bytes
        int dropped;
        int64_t left;
    };
    const TCase cases[] = {
        {"keep-alive and two records in one read", KeepAlive() + a + b, 3, {a, b}, 0, 0},
        {"odd garbage in front", QByteArray("\x07\x11\x05", 3) + a, 1, {a}, 0, 0},
        {"garbage between records", a + QByteArray("\x00\x44\x55\x11", 4) + b, 2, {a, b}, 0, 0},
        // Its end word is no longer on its word boundaries: the record is
        // dropped at its longest, and the ones behind it come.
        {"a record that lost a byte on the line", lostByte + b + KeepAlive() + a, 3, {b, a}, 1, 0},
        {"a record without its end yet", KeepAlive() + a.left(12), 1, {}, 0, 12},
        {"half a keep-alive", KeepAlive().left(5), 0, {}, 0, 5},
        {"one stray byte", QByteArray("\x11", 1), 0, {}, 0, 1},
    };
    for (const TCase &c : cases) {
        TGiroZ_Parser parser;
        parser.Append(c.stream.constData(), c.stream.size());
        const TGiroZ_Parser::TTaken taken = parser.Take();
        EXPECT_EQ(taken.markers, c.markers) << c.what;
        EXPECT_EQ(taken.dropped, c.dropped) << c.what;
        ASSERT_EQ(taken.records.size(), c.records.size()) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i) {
            const QByteArray expected = c.records[i].left(GiroZRecordBytes);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(taken.records[i].bytes.data()),
                                 qsizetype(taken.records[i].bytes.size())),
                      expected)
                << c.what << " " << i;
            EXPECT_EQ(taken.records[i].length, c.records[i].size()) << c.what << " " << i;
        }
        EXPECT_EQ(parser.Count(), c.left) << c.what;
    }

    // A keep-alive split over two receives is taken once its sixth byte came.
    TGiroZ_Parser parser;
    const QByteArray keepAlive = KeepAlive();
    parser.Append(keepAlive.constData(), 5);
    EXPECT_EQ(parser.Take().markers, 0);
    parser.Append(keepAlive.constData() + 5, 1);
    EXPECT_EQ(parser.Take().markers, 1);
    EXPECT_EQ(parser.Count(), 0);
}

// A keep-alive that lost bytes on the line leaves its marker in front of the
// pulse record behind it: the record still comes. A whole keep-alive whose
// bytes hold a pulse marker stays one keep-alive.
TEST(GiroZProtocol, ADamagedKeepAliveCostsNoRecord) {
    const QByteArray record = PulseRecord(Pulses(1000, 3058, 7));
    const QByteArray marker("\x11\x11", 2);
    QByteArray withMarker = marker;
    withMarker.append("\x33\x33\x00\x00", 4);
    struct TCase {
        const char *what;
        QByteArray stream;
        int markers;
        int records;
    };
    const TCase cases[] = {
        {"only the marker left", marker + record + KeepAlive(), 3, 1},
        {"one byte left", marker + "\x01" + record + KeepAlive(), 3, 1},
        {"two bytes left", marker + "\x01\x02" + record + KeepAlive(), 3, 1},
        {"three bytes left", marker + "\x01\x02\x03" + record + KeepAlive(), 3, 1},
        {"a whole one that holds a marker, a record behind", withMarker + record, 2, 1},
        {"a whole one that holds a marker, a keep-alive and a record behind", withMarker + KeepAlive() + record, 3, 1},
    };
    for (const TCase &c : cases) {
        // In one read, and byte by byte.
        for (const int step : {int(c.stream.size()), 1}) {
            TGiroZ_Parser parser;
            int markers = 0;
            std::vector<TGiroZ_Record> records;
            for (qsizetype from = 0; from < c.stream.size(); from += step) {
                parser.Append(c.stream.constData() + from, std::min<qsizetype>(step, c.stream.size() - from));
                TGiroZ_Parser::TTaken taken = parser.Take();
                markers += taken.markers;
                for (TGiroZ_Record &r : taken.records)
                    records.push_back(std::move(r));
            }
            EXPECT_EQ(markers, c.markers) << c.what << ", reads of " << step;
            ASSERT_EQ(int(records.size()), c.records) << c.what << ", reads of " << step;
            EXPECT_EQ(GiroZPassingChannels(records.back()), std::vector<int>{13}) << c.what;
            EXPECT_EQ(parser.Count(), 0) << c.what;
        }
    }
}

// Keep-alives and pulse records among random noise, the stream cut into
// random reads: every record comes out once, in order. The noise holds
// marker bytes, though no whole marker word (which starts a record the
// format cannot tell from a real one), and the stamps hold 0x44 bytes;
// damaged keep-alives stand in front of some records.
TEST(GiroZProtocol, NoiseNeverCostsARecord) {
    std::mt19937 random(23);
    for (int run = 0; run < 50; ++run) {
        QByteArray stream;
        std::vector<QByteArray> sent;
        int markers = 0;
        for (int i = 0; i < 20; ++i) {
            const int noise = int(random() % 9);
            for (int n = 0; n < noise; ++n) {
                const char bytes[] = {0x11, 0x33, 0x44, char(random())};
                char b = bytes[random() % 4];
                if ((b == 0x11 || b == 0x33) && !stream.isEmpty() && stream.back() == b)
                    b = 0x12;
                stream.append(b);
            }
            if (random() % 3 == 0)
                stream.append(KeepAlive());
            else {
                // Now and then a keep-alive that lost bytes on the line
                // stands right in front of the record.
                if (random() % 4 == 0) {
                    stream.append(KeepAlive().left(2 + int(random() % 4)));
                    ++markers;
                }
                std::vector<uint16_t> stamps(size_t(random() % (GiroZKeptStamps + 1)));
                for (uint16_t &stamp : stamps) {
                    stamp = uint16_t(random());
                    if (random() % 3 == 0)
                        stamp = uint16_t(0x4400 | (stamp & 0xFF));
                    if (random() % 3 == 0)
                        stamp = uint16_t(0x0044 | (stamp & 0xFF00));
                    if (stamp == GiroZEndMarker)
                        stamp = 0x1234;
                }
                sent.push_back(PulseRecord(stamps));
                stream.append(sent.back());
            }
            ++markers;
        }
        TGiroZ_Parser parser;
        std::vector<QByteArray> taken;
        int found = 0;
        for (qsizetype from = 0; from < stream.size();) {
            const qsizetype n = qsizetype(1 + random() % 30);
            parser.Append(stream.constData() + from, std::min(n, stream.size() - from));
            from += n;
            const TGiroZ_Parser::TTaken part = parser.Take();
            found += part.markers;
            for (const TGiroZ_Record &record : part.records)
                taken.push_back(QByteArray(reinterpret_cast<const char *>(record.bytes.data()),
                                           qsizetype(record.bytes.size())));
        }
        ASSERT_EQ(found, markers) << "run " << run;
        ASSERT_EQ(taken.size(), sent.size()) << "run " << run;
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(taken[i], sent[i].left(GiroZRecordBytes)) << "run " << run << " record " << i;
    }
}

// 50 MB of random noise with pulse records spliced in: some behind a record
// the line cut short (which may hold a passing of its own; some of these cut
// records are followed by nothing but keep-alives, then noise), some behind
// marker or end bytes, some longer than the kept bytes, some of two
// transmitters, some ending in a stamp 0x44xx, some with a stamp 0x3333 on
// their word boundaries; the stream cut into reads of 1 byte to 4 KB, a read
// ending at the end of each record. Every record gives its passings, and a
// cut record that holds one gives it, by the Take of the read that brought
// the record's last byte; the noise gives at most one other passing per
// 10 MB.
TEST(GiroZProtocol, NoRecordIsLostOrLateInFiftyMegabytesOfNoise) {
    constexpr int64_t NoiseBytes = 50ll << 20;
    std::mt19937 random(20261215);
    const auto noise = [&](QByteArray &into, int n) {
        const qsizetype from = into.size();
        into.resize(from + n);
        for (int i = 0; i < n; i += 4) {
            const uint32_t value = random();
            for (int k = 0; k < 4 && i + k < n; ++k)
                into[from + i + k] = char(value >> (8 * k));
        }
    };
    struct TTransmitter {
        int channel;
        int count;
    };
    enum class TShift { None, LastIs44, MarkerStamp };
    // A record of cars on channels, one after the other with a pause
    // between: their pulses with a little jitter, the bytes not used zero or
    // random.
    // A stamp 0x3333 among the first markerWithin stamps.
    const auto record = [&](const std::vector<TTransmitter> &cars, TShift shift, int markerWithin = 1000) {
        std::vector<uint16_t> stamps;
        uint16_t stamp = uint16_t(random());
        for (const TTransmitter &car : cars) {
            const int period = PeriodOfChannel(car.channel);
            for (int i = 0; i < car.count; ++i) {
                stamps.push_back(stamp);
                stamp = uint16_t(stamp + period - 3 + int(random() % 7));
            }
            // A pause no sum of intervals spans.
            stamp = uint16_t(stamp + 5000 + int(random() % 20000));
        }
        uint16_t target = stamps.back();
        size_t at = stamps.size() - 1;
        if (shift == TShift::LastIs44) {
            target = uint16_t(0x4400 | (0x45 + random() % 0xB0));
        } else if (shift == TShift::MarkerStamp && markerWithin > 0) {
            target = GiroZPulseMarker;
            at = size_t(random() % uint32_t(std::min<int>(markerWithin, int(stamps.size()))));
        }
        const uint16_t by = uint16_t(target - stamps[at]);
        for (uint16_t &s : stamps)
            s = uint16_t(s + by);
        // A stamp 0x4444 would be the end word: the device's record ends
        // there.
        for (uint16_t &s : stamps) {
            if (s == GiroZEndMarker)
                ++s;
        }
        QByteArray unused(4, '\0');
        if (random() % 2) {
            unused.clear();
            noise(unused, 4);
        }
        return PulseRecord(stamps, unused);
    };
    const auto anyShift = [&] {
        const uint32_t pick = random() % 12;
        return pick < 4 ? TShift::LastIs44 : pick < 7 ? TShift::MarkerStamp : TShift::None;
    };
    // The passings of a record's bytes as the device meant them; of a cut
    // record as if its end word came right behind its bytes.
    const auto passingsOf = [](const QByteArray &bytes, int length) {
        TGiroZ_Record evaluated;
        evaluated.length = length;
        const QByteArray kept = bytes.left(GiroZRecordBytes);
        evaluated.bytes.assign(kept.begin(), kept.end());
        return GiroZPassingChannels(evaluated);
    };
    const std::vector<QByteArray> hardBytes = {QByteArray("\x33", 1), QByteArray("\x33\x33", 2),
                                               QByteArray("\x33\x33\x33", 3), QByteArray("\x44", 1),
                                               QByteArray("\x44\x44", 2), QByteArray("\x11\x11", 2),
                                               QByteArray("\x11\x11\x01", 3), QByteArray::fromHex("3333000000002b7e598d87")};

    TGiroZ_Parser parser;
    int64_t noiseBytes = 0;
    int records = 0;
    int cutPassings = 0;
    int cutThenKeepAlives = 0;
    int twoTransmitters = 0;
    int markerStamps = 0;
    int64_t falsePassings = 0;
    int64_t mostHeld = 0;
    std::vector<std::string> misses;
    QByteArray part;
    while (noiseBytes < NoiseBytes) {
        part.clear();
        noise(part, int(64 + random() % 8128));
        if (random() % 3 == 0)
            part += hardBytes[random() % hardBytes.size()];
        std::vector<int> expected;
        if (random() % 3 == 0) {
            // A record the line cut short, at any byte.
            const int cutChannel = int(1 + random() % 24);
            const int cutStamps = int(3 + random() % 28);
            const int size = GiroZFirstStampOffset + 2 * cutStamps + 2;
            const int keep = int(2 + random() % uint32_t(size - 3));
            // A stamp 0x3333 lies among the stamps kept, and not last: right
            // in front of the marker of the record behind (once in 65536 cut
            // records of a device) either would make that marker the next
            // pulse of the cut one, or repeat its last interval.
            const int keptStamps = (keep - GiroZFirstStampOffset) / 2;
            const QByteArray kept = record({{cutChannel, cutStamps}}, anyShift(), keptStamps - 1).left(keep);
            part += kept;
            expected = passingsOf(kept, int(kept.size()) + 2);
            cutPassings += int(expected.size());
            if (random() % 2 == 0) {
                // Nothing but keep-alives behind it: its passing comes with
                // the first of them.
                for (int n = int(1 + random() % 3); n > 0; --n)
                    part += KeepAlive();
                noise(part, int(64 + random() % 1024));
                cutThenKeepAlives += int(expected.size());
            }
        }
        noiseBytes += part.size();
        std::vector<TTransmitter> cars = {{int(1 + random() % 24), int(7 + random() % 34)}};
        if (random() % 4 == 0) {
            // Two cars in one detection, both within the kept bytes.
            cars[0].count = int(7 + random() % 8);
            cars.push_back({int(1 + random() % 24), int(7 + random() % uint32_t(GiroZKeptStamps - 6 - cars[0].count))});
            ++twoTransmitters;
        }
        const TShift shift = anyShift();
        markerStamps += shift == TShift::MarkerStamp ? 1 : 0;
        const QByteArray whole = record(cars, shift);
        part += whole;
        ++records;
        for (const int channel : passingsOf(whole, int(whole.size())))
            expected.push_back(channel);

        std::vector<int> channels;
        for (qsizetype at = 0; at < part.size();) {
            const qsizetype n = std::min(part.size() - at, qsizetype(random() % 5 == 0 ? 1 + random() % 4096
                                                                                       : 1 + random() % 64));
            parser.Append(part.constData() + at, n);
            at += n;
            for (const TGiroZ_Record &taken : parser.Take().records)
                for (const int c : taken.channels)
                    channels.push_back(c);
            mostHeld = std::max(mostHeld, parser.Count());
        }
        // The same channel twice at once is one passing: the decoder's
        // duplicate filter drops the second.
        for (const int channel : expected) {
            if (std::find(channels.begin(), channels.end(), channel) == channels.end() && misses.size() < 10)
                misses.push_back("record " + std::to_string(records) + " (channel " + std::to_string(channel) +
                                 "): " + part.right(40 + 2 * 41 + 8).toHex().toStdString());
        }
        falsePassings += std::count_if(channels.begin(), channels.end(), [&](int channel) {
            return std::find(expected.begin(), expected.end(), channel) == expected.end();
        });
    }
    // The cases the stream is to hold.
    EXPECT_GT(cutPassings, 1000);
    EXPECT_GT(cutThenKeepAlives, 500);
    EXPECT_GT(twoTransmitters, 1000);
    EXPECT_GT(markerStamps, 1000);
    EXPECT_TRUE(misses.empty()) << records << " records, " << misses.size() << "+ lost or late: " << [&] {
        std::string text;
        for (const std::string &miss : misses)
            text += "\n" + miss;
        return text;
    }();
    EXPECT_LE(falsePassings, NoiseBytes / (10 << 20)) << records << " records";
    EXPECT_LE(mostHeld, GiroZMaxRecordBytes);
}

// Pairs of a record the line cut short at any byte and a whole record of
// another car, the bytes behind each marker zero (as the device sends them)
// or not, in two reads, with a keep-alive between them or in reads of a few
// bytes. Every passing of the cut record's own stamps and of the whole
// record comes, the cut one's with the time of its read. A passing of
// neither is allowed only where the two are byte for byte one whole record
// of two transmitters (the cut one's marker on the word boundaries of the
// record behind, no two stamps alike side by side), whose reading wins.
// Left out: cut records whose last six bytes begin with 11 11 (a keep-alive
// in front of the next marker, to the parser) or whose last byte is 0x33, and
// records whose first unused byte is 0x33 (a marker 33 33 33: a stray byte
// in front of a record, to the parser).
TEST(GiroZProtocol, ACutRecordAndTheRecordBehindItGiveTheirOwnPassings) {
    constexpr int Pairs = 200000;
    std::mt19937 random(20261216);
    const auto record = [&](int channel, int count, bool zeroUnused) {
        QByteArray unused(4, '\0');
        for (char &byte : unused)
            byte = zeroUnused ? '\0' : char(random());
        std::vector<uint16_t> stamps;
        uint16_t stamp = uint16_t(random());
        for (int i = 0; i < count; ++i) {
            stamps.push_back(stamp == GiroZEndMarker ? uint16_t(stamp + 1) : stamp);
            stamp = uint16_t(stamp + PeriodOfChannel(channel) - 3 + int(random() % 7));
        }
        return PulseRecord(stamps, unused);
    };
    const auto channelsOf = [](const QByteArray &bytes, int length) {
        TGiroZ_Record evaluated;
        evaluated.length = length;
        const QByteArray kept = bytes.left(GiroZRecordBytes);
        evaluated.bytes.assign(kept.begin(), kept.end());
        return GiroZPassingChannels(evaluated);
    };
    const auto holds = [](const std::vector<int> &channels, int channel) {
        return std::find(channels.begin(), channels.end(), channel) != channels.end();
    };
    int pairs = 0;
    int64_t expectedPassings = 0;
    int64_t cutPassings = 0;
    int64_t twoTransmitterReadings = 0;
    std::vector<std::string> faults;
    while (pairs < Pairs) {
        const QByteArray full = record(int(1 + random() % 24), int(3 + random() % 28), random() % 2 == 0);
        const QByteArray cut = full.left(int(2 + random() % uint32_t(full.size() - 3)));
        const QByteArray whole = record(int(1 + random() % 24), int(7 + random() % 14), random() % 2 == 0);
        const int feed = int(random() % 3);
        if ((cut.size() >= 6 && cut.mid(cut.size() - 6, 2) == QByteArray("\x11\x11", 2)) || cut.endsWith('\x33') ||
            cut.mid(2, 1) == "\x33" || whole.at(2) == '\x33')
            continue;
        ++pairs;
        const std::vector<int> ownCut = channelsOf(cut, int(cut.size()) + 2);
        const std::vector<int> ownWhole = channelsOf(whole, int(whole.size()));
        std::vector<int> expected = ownCut;
        expected.insert(expected.end(), ownWhole.begin(), ownWhole.end());
        expectedPassings += int64_t(expected.size());
        cutPassings += int64_t(ownCut.size());
        // The two read as one whole record.
        std::vector<int> asOne;
        if (cut.size() % 2 == 0) {
            const QByteArray one = cut + whole;
            bool alike = false;
            for (int at = GiroZFirstStampOffset; at + 4 <= std::min<int>(GiroZRecordBytes, int(one.size()) - 2); at += 2)
                alike = alike || one.mid(at, 2) == one.mid(at + 2, 2);
            if (!alike)
                asOne = channelsOf(one, int(one.size()));
        }

        TGiroZ_Parser parser;
        std::vector<TTimedPassing> passings;
        const auto play = [&](const QByteArray &bytes, int64_t time) {
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype n = feed == 2 ? std::min<qsizetype>(bytes.size() - at, 1 + random() % 9) : bytes.size();
                parser.Append(bytes.constData() + at, n, time);
                AddPassings(parser.Take(), passings);
                at += n;
            }
        };
        play(cut, 1);
        if (feed == 1)
            play(KeepAlive(), 2);
        play(whole, 3);
        play(KeepAlive(), 4);
        AddPassings(parser.Quiet(), passings);
        const auto given = [&](int channel) {
            return std::any_of(passings.begin(), passings.end(),
                               [&](const TTimedPassing &p) { return p.channel == channel; });
        };
        const std::string what = cut.toHex().toStdString() + " | " + whole.toHex().toStdString() + " (feed " +
                                 std::to_string(feed) + ")";
        for (const int channel : expected) {
            if (!given(channel) && faults.size() < 10)
                faults.push_back("lost " + std::to_string(channel) + ": " + what);
        }
        for (const TTimedPassing &passing : passings) {
            if (holds(expected, passing.channel))
                continue;
            if (holds(asOne, passing.channel))
                ++twoTransmitterReadings;
            else if (faults.size() < 10)
                faults.push_back("false " + std::to_string(passing.channel) + ": " + what);
        }
    }
    EXPECT_GT(cutPassings, Pairs / 4);
    EXPECT_TRUE(faults.empty()) << [&] {
        std::string text;
        for (const std::string &fault : faults)
            text += "\n" + fault;
        return text;
    }();
    // The two-transmitter reading wins where the bytes behind the marker are
    // not zero: some dozens per million pairs.
    EXPECT_LE(twoTransmitterReadings, Pairs / 5000) << expectedPassings << " passings";
}

// ---- end to end ----------------------------------------------------------------------

class GiroZDecoderTest : public ::testing::Test {
protected:
    GiroZDecoderTest() {
        kit.texts = TMapTexts({{1213, QStringLiteral("GiroZ")}, {21028, QStringLiteral("No data from '%s'")}});
        kit.clock.Set(100000);
        manager = MakeDecoderManager(kit, status, DecoderKind::kGiroZ, DecoderLink::kSerial);
        ActiveEntry(*manager).WatchDog = true;
        ActiveEntry(*manager).PortName = device.SlavePath();
    }
    ~GiroZDecoderTest() override { manager.reset(); }

    // Waits until the passings number count.
    bool WaitForPassings(size_t count) {
        return TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= count; });
    }
    std::vector<QString> Transponders() const {
        std::vector<QString> result;
        for (const TDecoder_Passing &passing : kit.sink.passings)
            result.push_back(passing.TxNr);
        return result;
    }

    TDecoderTestServices kit;
    TPtySimulator device;
    TRecordingStatusDisplay status;
    std::unique_ptr<TCore_DecoderManager> manager;
};

TEST_F(GiroZDecoderTest, PulseRecordsBecomePassingsOnTheMainThread) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_EQ(manager->CreatedType(), DecoderKind::kGiroZ);
    TBase_Decoder &decoder = *manager->ActiveDecoder();
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_TRUE(status.WaitFor(QStringLiteral("  GiroZ : Offline")));
    // The creation took the clock as race start.
    EXPECT_EQ(decoder.GetDecoderOffset(), 100000);

    // Garbage, then a keep-alive brings the decoder on line.
    ASSERT_TRUE(device.Play(QByteArray("\x05\x44", 2) + KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" GiroZ : Online")));

    // Two records cut over several reads: one passing each, in order.
    const QByteArray two =
        PulseRecord(Pulses(1000, PeriodOfChannel(13), 7)) + KeepAlive() + PulseRecord(Pulses(9, PeriodOfChannel(7), 8));
    ASSERT_TRUE(device.PlayInPieces(two, {3, 1, 11, 7}, 3));
    ASSERT_TRUE(WaitForPassings(2));
    EXPECT_EQ(Transponders(), (std::vector<QString>{QStringLiteral("13"), QStringLiteral("7")}));
    for (size_t i = 0; i < 2; ++i) {
        const TDecoder_Passing &passing = kit.sink.passings[i];
        EXPECT_EQ(passing.Source, 6);
        EXPECT_EQ(passing.SeqNr, std::optional<uint32_t>(uint32_t(i + 1)));
        EXPECT_EQ(passing.DecoderTime, 100000);
        EXPECT_EQ(passing.HitNr, 0);
        EXPECT_TRUE(kit.sink.onMainThread[i]);
    }

    // Channel 13 again within the duplicate window: dropped; channel 20
    // behind it comes through.
    kit.clock.Advance(TBase_Decoder::DuplicateWindowMs - 1);
    ASSERT_TRUE(device.Play(PulseRecord(Pulses(500, PeriodOfChannel(13), 7)) +
                            PulseRecord(Pulses(500, PeriodOfChannel(20), 7))));
    ASSERT_TRUE(WaitForPassings(3));
    EXPECT_EQ(Transponders().back(), QStringLiteral("20"));

    // Once the window passed, channel 13 counts again, also from a record
    // across the wrap of the device's counter.
    kit.clock.Advance(1);
    ASSERT_TRUE(device.Play(PulseRecord(Pulses(62000, PeriodOfChannel(13), 7))));
    ASSERT_TRUE(WaitForPassings(4));
    EXPECT_EQ(Transponders(), (std::vector<QString>{QStringLiteral("13"), QStringLiteral("7"), QStringLiteral("20"),
                                                    QStringLiteral("13")}));
    EXPECT_EQ(kit.sink.passings.back().DecoderTime, 100000 + TBase_Decoder::DuplicateWindowMs);

    // The device has no watchdog: silence leaves it on line.
    kit.clock.Advance(3 * TBase_Decoder::WatchdogSilenceMs);
    TDecoderTestServices::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_TRUE(kit.messages.posts.empty());

    // A heat start takes the clock as race start.
    manager->SyncDecoderTime(TRaceStart::rsGroupStart);
    EXPECT_EQ(decoder.GetDecoderOffset(), kit.clock.NowMs());
    manager->FreeDecoder();
}

// The line cut a record short; the whole record behind it gives its passing
// at once, with nothing more on the line (the next keep-alive would come a
// second later, and the passing is timed by the clock when it is taken).
TEST_F(GiroZDecoderTest, ARecordBehindACutOneIsTimedWhenItCame) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));
    kit.clock.Advance(1234);
    const QByteArray cut = QByteArray::fromHex("3333000000002b7e598d87");
    ASSERT_TRUE(device.Play(cut + PulseRecord(Pulses(1000, PeriodOfChannel(9), 8)) + QByteArray(1, '\0')));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(Transponders(), std::vector<QString>{QStringLiteral("9")});
    EXPECT_EQ(kit.sink.passings[0].DecoderTime, 100000 + 1234);
    manager->FreeDecoder();
}

// Records that share bytes: two transmitters in one record with a stamp
// 0x3333 on its word boundaries, and a record the line cut short that holds
// a passing of its own in front of a whole one of another transmitter. Every
// passing comes at once, with nothing more on the line.
TEST_F(GiroZDecoderTest, RecordsThatShareBytesGiveEveryPassingAtOnce) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));

    std::vector<uint16_t> stamps = Pulses(500, PeriodOfChannel(7), 7);
    for (const uint16_t stamp : Pulses(uint16_t(stamps.back() + 20000), PeriodOfChannel(20), 10))
        stamps.push_back(stamp);
    kit.clock.Advance(1000);
    ASSERT_TRUE(device.Play(PulseRecord(WithMarkerStampAt(stamps, 7))));
    ASSERT_TRUE(WaitForPassings(2));
    EXPECT_EQ(Transponders(), (std::vector<QString>{QStringLiteral("7"), QStringLiteral("20")}));

    kit.clock.Advance(1000);
    const QByteArray cut = PulseRecord(Pulses(7, PeriodOfChannel(5), 12)).chopped(2);
    ASSERT_TRUE(device.PlayInPieces(cut + PulseRecord(Pulses(1000, PeriodOfChannel(13), 9)), {5, 13, 1, 20}, 3));
    ASSERT_TRUE(WaitForPassings(4));
    EXPECT_EQ(Transponders(), (std::vector<QString>{QStringLiteral("7"), QStringLiteral("20"), QStringLiteral("5"),
                                                    QStringLiteral("13")}));
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(kit.sink.passings[i].DecoderTime, 100000 + (i < 2 ? 1000 : 2000)) << i;
    manager->FreeDecoder();
}

// A record the line cut short with nothing behind it but keep-alives, or a
// quiet line: its passing comes all the same, timed by its bytes and not by
// what came after them; the same car ten seconds later is a passing of its
// own. Records of one read share its time, however long the race engine
// takes over the first.
TEST_F(GiroZDecoderTest, ACutRecordCountsWithTheTimeItsBytesCame) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));
    const auto passing = [&](size_t i) {
        return std::make_pair(kit.sink.passings[i].TxNr, kit.sink.passings[i].DecoderTime);
    };

    kit.clock.Set(200000);
    kit.sink.onEntry = [&] { kit.clock.Advance(63); };
    ASSERT_TRUE(device.Play(PulseRecord(Pulses(1000, PeriodOfChannel(13), 7)) +
                            PulseRecord(Pulses(500, PeriodOfChannel(20), 7))));
    ASSERT_TRUE(WaitForPassings(2));
    EXPECT_EQ(passing(0), std::make_pair(QStringLiteral("13"), int64_t(200000)));
    EXPECT_EQ(passing(1), std::make_pair(QStringLiteral("20"), int64_t(200000)));
    kit.sink.onEntry = nullptr;

    // A whole record and a cut one in one write: the whole one shows that
    // both were read; the next keep-alive half a second later, the same car
    // ten seconds later.
    const QByteArray cut3 = PulseRecord(Pulses(700, PeriodOfChannel(3), 9)).chopped(3);
    kit.clock.Set(300000);
    ASSERT_TRUE(device.Play(PulseRecord(Pulses(1000, PeriodOfChannel(9), 8)) + cut3));
    ASSERT_TRUE(WaitForPassings(3));
    kit.clock.Advance(500);
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(WaitForPassings(4));
    EXPECT_EQ(passing(3), std::make_pair(QStringLiteral("3"), int64_t(300000)));
    kit.clock.Set(310000);
    ASSERT_TRUE(device.Play(KeepAlive() + PulseRecord(Pulses(2000, PeriodOfChannel(3), 8))));
    ASSERT_TRUE(WaitForPassings(5));
    EXPECT_EQ(passing(4), std::make_pair(QStringLiteral("3"), int64_t(310000)));

    // Nothing behind the cut record: the line falls quiet.
    const QByteArray cut5 = PulseRecord(Pulses(7, PeriodOfChannel(5), 12)).chopped(2);
    kit.clock.Set(400000);
    ASSERT_TRUE(device.Play(PulseRecord(Pulses(1000, PeriodOfChannel(9), 8)) + cut5));
    ASSERT_TRUE(WaitForPassings(6));
    // Far longer than a record takes at the entry's 9600 baud.
    kit.clock.Advance(1000);
    ASSERT_TRUE(WaitForPassings(7));
    EXPECT_EQ(passing(6), std::make_pair(QStringLiteral("5"), int64_t(400000)));
    EXPECT_EQ(kit.sink.passings.size(), 7u);
    manager->FreeDecoder();
}

// A record that lost its end word on the line, keep-alives every half second,
// then the same car's whole record ten seconds later, in one write or with
// the line quiet for 100 ms inside it: two passings of the car, each timed by
// its own bytes, and no other channel.
TEST_F(GiroZDecoderTest, TheSameCarBehindARecordThatLostItsEndWordCountsAgain) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));
    const QByteArray other = PulseRecord(Pulses(1000, PeriodOfChannel(9), 8));
    const QByteArray cut = PulseRecord(Pulses(700, PeriodOfChannel(3), 9)).chopped(2);
    const QByteArray whole = PulseRecord(Pulses(2000, PeriodOfChannel(3), 8));
    std::vector<std::pair<QString, int64_t>> expected;
    int64_t start = 200000;
    for (const bool pause : {false, true}) {
        // Another car's record in the same write shows that the cut one was
        // read at this time.
        kit.clock.Set(start);
        ASSERT_TRUE(device.Play(other + cut));
        expected.emplace_back(QStringLiteral("9"), start);
        ASSERT_TRUE(WaitForPassings(expected.size()));
        for (int64_t t = start + 500; t < start + 10000; t += 500) {
            kit.clock.Set(t);
            ASSERT_TRUE(device.Play(KeepAlive()));
            if (t == start + 500) {
                expected.emplace_back(QStringLiteral("3"), start);
                ASSERT_TRUE(WaitForPassings(expected.size()));
            }
        }
        kit.clock.Set(start + 10000);
        if (pause) {
            // The marker and a stamp and a half: no passing of their own.
            ASSERT_TRUE(device.Play(whole.left(9)));
            TDecoderTestServices::PumpUntil([] { return false; }, 100);
            kit.clock.Advance(100);
            TDecoderTestServices::PumpUntil([] { return false; }, 100);
        }
        ASSERT_TRUE(device.Play(whole.mid(pause ? 9 : 0)));
        expected.emplace_back(QStringLiteral("3"), kit.clock.NowMs());
        ASSERT_TRUE(WaitForPassings(expected.size()));
        kit.clock.Advance(500);
        ASSERT_TRUE(device.Play(KeepAlive()));
        TDecoderTestServices::PumpUntil([] { return false; }, 200);
        start += 20000;
    }
    std::vector<std::pair<QString, int64_t>> passings;
    for (const TDecoder_Passing &passing : kit.sink.passings)
        passings.emplace_back(passing.TxNr, passing.DecoderTime);
    EXPECT_EQ(passings, expected);
    manager->FreeDecoder();
}

// Whole records of one transmitter each, the line quiet for 150 ms right in
// front of their own bytes 33 33 (a stamp 0x3333, or 0x33 and 0x33 across two
// stamps): every one is a passing.
TEST_F(GiroZDecoderTest, ARecordPausedInFrontOfItsOwnBytes3333CountsAsAWhole) {
    ASSERT_TRUE(device.IsOpen());
    manager->CreateDecoder();
    ASSERT_TRUE(device.Play(KeepAlive()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));
    std::vector<QString> expected;
    int64_t now = 200000;
    int n = 0;
    for (const int channel : {4, 9, 13, 17, 21, 24}) {
        const bool across = n % 2 == 1;
        qsizetype marker = -1;
        const QByteArray record = RecordWith3333Inside(channel, size_t(3 + n), across, marker);
        ASSERT_GT(marker, 2);
        kit.clock.Set(now);
        ASSERT_TRUE(device.Play(record.left(marker)));
        TDecoderTestServices::PumpUntil([] { return false; }, 100);
        kit.clock.Advance(150);
        TDecoderTestServices::PumpUntil([] { return false; }, 100);
        ASSERT_TRUE(device.Play(record.mid(marker)));
        expected.push_back(QString::number(channel));
        EXPECT_TRUE(WaitForPassings(expected.size())) << "channel " << channel;
        kit.clock.Advance(500);
        ASSERT_TRUE(device.Play(KeepAlive()));
        now += 10000;
        ++n;
    }
    TDecoderTestServices::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(Transponders(), expected);
    manager->FreeDecoder();
}

TEST(GiroZDecoder, TheLineIsQuietAfterARecordsSendingTime) {
    TDecoder entry;
    EXPECT_EQ(TGiroZ_ComDecoder::QuietMs(entry), 52);  // 9600 baud
    entry.BaudRate = 115200;
    EXPECT_EQ(TGiroZ_ComDecoder::QuietMs(entry), TGiroZ_ComDecoder::LeastQuietMs);
    entry.BaudRate = 1200;  // 49 bytes of 10 bits
    EXPECT_EQ(TGiroZ_ComDecoder::QuietMs(entry), 409);
    entry.StopBits = TDecoderStopBits::Two;
    entry.Parity = TDecoderParity::Even;
    EXPECT_EQ(TGiroZ_ComDecoder::QuietMs(entry), 490);
}

} // namespace
