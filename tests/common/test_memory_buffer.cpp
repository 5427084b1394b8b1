// The growable byte buffer between a link and its parser.

#include "common/MemoryBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the content for comparison. An empty buffer is handled first because its GetPointer(0) is
// null.
std::vector<uint8_t> Held(const TMemoryBuffer &buffer) {
    if (buffer.GetSize() == 0)
        return {};
    return {buffer.GetPointer(0), buffer.GetPointer(0) + buffer.GetSize()};
}

TEST(MemoryBuffer, EmptyBuffer) {
    TMemoryBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), 0);
    EXPECT_EQ(buffer.GetPointer(0), nullptr);
    EXPECT_EQ(buffer.WordAt(0), 0);
    EXPECT_EQ(buffer.IndexOf(0), -1);
    buffer.Consume(5);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(MemoryBuffer, AppendGrowsAndIgnoresNothingToAppend) {
    TMemoryBuffer buffer;
    const uint8_t bytes[] = {1, 2, 3};
    // A zero count, a negative count and a null source are each ignored.
    buffer.Append(bytes, 0);
    buffer.Append(bytes, -4);
    buffer.Append(nullptr, 3);
    EXPECT_EQ(buffer.GetSize(), 0);

    std::vector<uint8_t> expected;
    // The 3000 bytes arrive in small steps, so growing must preserve those already held.
    for (int round = 0; round < 1000; ++round) {
        buffer.Append(bytes, 3);
        expected.insert(expected.end(), bytes, bytes + 3);
    }
    EXPECT_EQ(Held(buffer), expected);
    // The position just past the end gives null, which is why Held adds the size to the first
    // pointer.
    EXPECT_EQ(buffer.GetPointer(buffer.GetSize()), nullptr);
    EXPECT_EQ(buffer.GetPointer(-1), nullptr);
    EXPECT_EQ(*buffer.GetPointer(4), 2);
}

TEST(MemoryBuffer, ConsumeMovesTheRestToTheFront) {
    struct TCase {
        int64_t n;
        std::vector<uint8_t> left;
    };
    // Zero and negative counts remove nothing; a count above the size empties the buffer.
    const TCase cases[] = {
        {0, {0x10, 0x20, 0x30, 0x40}},
        {-1, {0x10, 0x20, 0x30, 0x40}},
        {1, {0x20, 0x30, 0x40}},
        {3, {0x40}},
        {4, {}},   // the size
        {99, {}},  // more than held
    };
    for (const TCase &c : cases) {
        TMemoryBuffer buffer;
        const uint8_t bytes[] = {0x10, 0x20, 0x30, 0x40};
        buffer.Append(bytes, 4);
        buffer.Consume(c.n);
        EXPECT_EQ(Held(buffer), c.left) << "consume " << c.n;
    }
}

TEST(MemoryBuffer, WordAtAndIndexOf) {
    TMemoryBuffer buffer;
    const uint8_t bytes[] = {0x34, 0x12, 0x0D, 0x0A, 0x0D};
    buffer.Append(bytes, 5);
    // The low byte comes first: 0x34, 0x12 reads as 0x1234.
    EXPECT_EQ(buffer.WordAt(0), 0x1234);
    EXPECT_EQ(buffer.WordAt(3), 0x0D0A);
    EXPECT_EQ(buffer.WordAt(4), 0);  // size - 1: only one byte left
    EXPECT_EQ(buffer.WordAt(-1), 0);
    // 0x0D is held at 2 and 4, and the first position is returned.
    EXPECT_EQ(buffer.IndexOf(0x0D), 2);
    EXPECT_EQ(buffer.IndexOf(0x34), 0);
    EXPECT_EQ(buffer.IndexOf(0x99), -1);
    buffer.Clear();
    EXPECT_EQ(buffer.GetSize(), 0);
    // Bytes from before Clear must not be found again.
    EXPECT_EQ(buffer.IndexOf(0x0D), -1);
}

} // namespace
