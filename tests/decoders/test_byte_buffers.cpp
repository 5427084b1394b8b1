// The receive buffer of the HID-to-UART bridge link and the binary parsers.

#include "decoders/ByteBuffers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks a byte buffer that is filled at the end and emptied from the front, as a parser does
// between two reads. Holding builds a buffer from listed bytes and Held copies the content out
// again, so a test can compare whole contents after a step. The tests pin what happens at the
// edges: a request outside the held bytes changes nothing and yields 0, -1 or false. The last test
// also follows the memory held, which may exceed the byte count after a Consume.
TByteBuffer Holding(const std::vector<uint8_t> &bytes) {
    TByteBuffer buffer;
    buffer.Append(bytes.data(), int64_t(bytes.size()));
    return buffer;
}

// Reads through CopyTo, so the result starts at the first byte not yet consumed. An empty buffer
// gives an empty vector, since copying 0 bytes succeeds.
std::vector<uint8_t> Held(const TByteBuffer &buffer) {
    std::vector<uint8_t> bytes(size_t(buffer.Count()));
    EXPECT_TRUE(buffer.CopyTo(bytes.data(), buffer.Count()));
    return bytes;
}

TEST(ByteBuffer, EmptyBuffer) {
    TByteBuffer buffer;
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.ByteAt(0), 0);
    EXPECT_EQ(buffer.WordAt(0), 0);
    EXPECT_EQ(buffer.FindWord(0, 0), -1);
    // A marker value: it must survive the refused copy below.
    uint8_t target = 0x55;
    EXPECT_TRUE(buffer.CopyTo(&target, 0));
    EXPECT_FALSE(buffer.CopyTo(&target, 1));
    EXPECT_EQ(target, 0x55);
    buffer.Consume(1);
    EXPECT_EQ(buffer.Count(), 0);
}

TEST(ByteBuffer, ConsumeMoreThanHeldKeepsEverything) {
    struct TCase {
        int64_t n;
        std::vector<uint8_t> left;
    };
    // Consume takes all or nothing: 4 of 4 empties the buffer, while 5 of 4 is not cut down to 4
    // but ignored, like a negative count.
    const TCase cases[] = {
        {0, {1, 2, 3, 4}}, {-2, {1, 2, 3, 4}}, {1, {2, 3, 4}}, {3, {4}}, {4, {}}, {5, {1, 2, 3, 4}},
    };
    for (const TCase &c : cases) {
        TByteBuffer buffer = Holding({1, 2, 3, 4});
        buffer.Consume(c.n);
        EXPECT_EQ(Held(buffer), c.left) << "consume " << c.n;
    }
}

TEST(ByteBuffer, AppendGrows) {
    TByteBuffer buffer = Holding({0xAA});
    const std::vector<uint8_t> more(5000, 0x42);
    buffer.Append(more.data(), int64_t(more.size()));
    buffer.Append(more.data(), 0);
    // A null source adds nothing even with a length of 7, so the count stays 1 + 5000.
    buffer.Append(nullptr, 7);
    EXPECT_EQ(buffer.Count(), 5001);
    EXPECT_EQ(buffer.ByteAt(0), 0xAA);
    EXPECT_EQ(buffer.ByteAt(5000), 0x42);
    EXPECT_EQ(buffer.ByteAt(5001), 0);
    buffer.Clear();
    EXPECT_EQ(buffer.Count(), 0);
}

TEST(ByteBuffer, FindWordGivesTheOffsetAfterTheMatch) {
    struct TCase {
        std::vector<uint8_t> bytes;
        uint16_t value;
        int64_t start;
        int64_t found;
    };
    const TCase cases[] = {
        {{0x33, 0x33, 0x44, 0x44}, 0x4444, 0, 4},
        {{0x33, 0x33, 0x44, 0x44}, 0x3333, 0, 2},
        {{0x33, 0x33, 0x44, 0x44}, 0x4433, 0, 3},   // little-endian: 33 44
        {{0x33, 0x33, 0x44, 0x44}, 0x3333, 1, -1},  // only before the start
        {{0x33, 0x33, 0x44, 0x44}, 0x4444, 2, 4},   // start at count - 2
        {{0x33, 0x33, 0x44, 0x44}, 0x4444, 3, -1},  // start beyond count - 2
        {{0x33, 0x33, 0x44, 0x44}, 0x4444, -1, -1},
        {{0x33}, 0x0033, 0, -1},                    // no whole word
        {{0x01, 0x02, 0x01, 0x02}, 0x0201, 1, 4},   // the first match from the start
    };
    for (const TCase &c : cases) {
        const TByteBuffer buffer = Holding(c.bytes);
        // The search moves byte by byte, not in word steps: 0x4433 lies at the odd offset 1, so
        // the result is 1 + 2 = 3.
        EXPECT_EQ(buffer.FindWord(c.value, c.start), c.found)
            << "value " << std::hex << c.value << std::dec << " from " << c.start;
    }
}

TEST(ByteBuffer, ReadersAndCopyStayInside) {
    const TByteBuffer buffer = Holding({0x01, 0x80, 0xFF});
    EXPECT_EQ(buffer.ByteAt(2), 0xFF);
    EXPECT_EQ(buffer.ByteAt(3), 0);
    EXPECT_EQ(buffer.ByteAt(-1), 0);
    EXPECT_EQ(buffer.WordAt(0), 0x8001);
    EXPECT_EQ(buffer.WordAt(1), 0xFF80);
    // One byte is left at offset 2, and half a word reads as 0, not as 0x00FF.
    EXPECT_EQ(buffer.WordAt(2), 0);
    uint8_t two[2] = {};
    EXPECT_TRUE(buffer.CopyTo(two, 2));
    EXPECT_EQ(two[0], 0x01);
    EXPECT_EQ(two[1], 0x80);
    uint8_t four[4] = {9, 9, 9, 9};
    EXPECT_FALSE(buffer.CopyTo(four, 4));
    EXPECT_EQ(four[0], 9);
}

// Taking from the front moves a read offset: every reader counts from it,
// and the bytes before it are given back once, when the next read comes.
TEST(ByteBuffer, TakingFromTheFrontKeepsTheRestAndGivesMemoryBackWithTheNextRead) {
    TByteBuffer buffer = Holding({0x10, 0x33, 0x33, 0x44, 0x44, 0x20, 0x21});
    buffer.Consume(1);
    EXPECT_EQ(buffer.Count(), 6);
    EXPECT_EQ(buffer.ByteAt(0), 0x33);
    EXPECT_EQ(buffer.WordAt(2), 0x4444);
    EXPECT_EQ(buffer.FindWord(0x4444, 0), 4);
    EXPECT_EQ(buffer.FindWord(0x3333, 1), -1);
    EXPECT_EQ(buffer.Data()[5], 0x21);
    EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x33, 0x33, 0x44, 0x44, 0x20, 0x21}));
    buffer.Consume(4);
    buffer.Consume(3);  // more than held: nothing
    EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x20, 0x21}));
    // Two bytes are held, but the five taken still occupy memory: 5 + 2 = 7.
    EXPECT_EQ(buffer.Footprint(), 7);

    const uint8_t more[] = {0x22};
    buffer.Append(more, 1);
    EXPECT_EQ(Held(buffer), (std::vector<uint8_t>{0x20, 0x21, 0x22}));
    // Append dropped the five taken bytes before adding one: 2 + 1 = 3.
    EXPECT_EQ(buffer.Footprint(), 3);
    buffer.Consume(3);
    EXPECT_EQ(buffer.Count(), 0);
    // Taking the last byte frees the memory at once, without waiting for an Append.
    EXPECT_EQ(buffer.Footprint(), 0);

    // A parser taking a thousand frames out of one read: the memory held
    // is that of the read, until the next one.
    std::vector<uint8_t> frames(4000, 0x55);
    buffer.Append(frames.data(), int64_t(frames.size()));
    // 999 frames of 4 bytes take 3996 of 4000, leaving one frame.
    for (int frame = 0; frame < 999; ++frame)
        buffer.Consume(4);
    EXPECT_EQ(buffer.Count(), 4);
    EXPECT_EQ(buffer.Footprint(), 4000);
    buffer.Append(more, 1);
    EXPECT_EQ(buffer.Count(), 5);
    EXPECT_EQ(buffer.Footprint(), 5);
}

} // namespace
