#pragma once
// The receive buffer of the HID-to-UART bridge link and of the binary
// parsers: the bytes read from the device, which the parser takes from the
// front.
//
// Unlike TMemoryBuffer, consuming more than is held leaves the buffer as it
// is: a parser that miscounts keeps its bytes instead of losing a record.
//
// Taking from the front costs nothing: the buffer keeps a read offset, and
// the bytes before it are given back once, when the next read is appended.
// So a parser that takes a thousand frames out of one large read works in
// time proportional to the read, not to its square.
//
// Not synchronised: the decoder thread alone uses it.

#include <cstdint>
#include <vector>

class TByteBuffer {
public:
    TByteBuffer() = default;

    void Clear();
    // Appends n bytes; n of 0 or less does nothing. When the buffer cannot
    // grow, it keeps what it held and the bytes are dropped.
    void Append(const void *bytes, int64_t n);
    int64_t Count() const { return int64_t(m_bytes.size()) - m_read; }
    // n equal to the count empties the buffer, n less than the count keeps the
    // bytes from n on, n greater than the count (or 0 or less) changes nothing.
    void Consume(int64_t n);
    // Looks for the 16-bit little-endian value at the offsets from start to
    // Count() - 2 and gives the offset just after the first match; -1 when
    // there is none, when start is greater than Count() - 2, or negative.
    int64_t FindWord(uint16_t value, int64_t start) const;
    // Copies the first n bytes into destination when at least n are held;
    // false (and nothing copied) otherwise.
    bool CopyTo(void *destination, int64_t n) const;
    // The byte, or the 16-bit little-endian value, at offset; 0 when it does
    // not lie inside.
    uint8_t ByteAt(int64_t offset) const;
    uint16_t WordAt(int64_t offset) const;
    // The held bytes (Count() of them); valid until the next change.
    const uint8_t *Data() const { return m_bytes.data() + m_read; }
    // The bytes kept in memory, the consumed ones not yet given back
    // included.
    int64_t Footprint() const { return int64_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    // The bytes before this offset are consumed.
    int64_t m_read = 0;
};
