/*
 * Holds received bytes in one vector with a read offset: Append adds at the back, Consume moves
 * the offset over parsed frames, and the lookups and copies in between count their offsets from
 * the first unconsumed byte.
 */
#include "decoders/ByteBuffers.h"

#include "common/LittleEndian.h"

#include <cstring>
#include <new>
#include <stdexcept>

void TByteBuffer::Clear() {
    m_bytes.clear();
    m_read = 0;
}

// The bytes must not lie in this buffer itself: the erase moves its contents and the insert may
// reallocate them.
void TByteBuffer::Append(const void *bytes, int64_t n) {
    if (!bytes || n <= 0)
        return;
    // Give back what the parser took since the last read, once per read.
    if (m_read > 0) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + m_read);
        m_read = 0;
    }
    const auto *first = static_cast<const uint8_t *>(bytes);
    try {
        m_bytes.insert(m_bytes.end(), first, first + n);
    } catch (const std::bad_alloc &) {
        // vector::insert leaves the buffer as it was.
    } catch (const std::length_error &) {
    }
}

void TByteBuffer::Consume(int64_t n) {
    if (n <= 0 || n > Count())
        return;
    // Taking everything resets the offset too, so the next append has nothing to move.
    if (n == Count()) {
        Clear();
        return;
    }
    m_read += n;
}

// With 31 0D 0A held, 0x0A0D from offset 0 matches at 1 and gives 3.
int64_t TByteBuffer::FindWord(uint16_t value, int64_t start) const {
    if (start < 0)
        return -1;
    const uint8_t *bytes = Data();
    const auto low = uint8_t(value & 0xFF);
    const auto high = uint8_t(value >> 8);
    for (int64_t offset = start; offset <= Count() - 2; ++offset) {
        if (bytes[offset] == low && bytes[offset + 1] == high)
            return offset + 2;
    }
    return -1;
}

bool TByteBuffer::CopyTo(void *destination, int64_t n) const {
    if (n < 0 || n > Count())
        return false;
    if (n == 0)
        return true;
    if (!destination)
        return false;
    std::memcpy(destination, Data(), size_t(n));
    return true;
}

uint8_t TByteBuffer::ByteAt(int64_t offset) const {
    return uint8_t(ReadLittleEndian(Data(), Count(), offset, 1));
}

uint16_t TByteBuffer::WordAt(int64_t offset) const {
    return uint16_t(ReadLittleEndian(Data(), Count(), offset, 2));
}
