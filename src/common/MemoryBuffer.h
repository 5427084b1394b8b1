#pragma once
// A growable byte buffer between a link and its parser: the link appends what
// it received (or what is to be sent), the parser reads from the front and
// consumes what it has dealt with. The timing decoders' network link and the
// client network share it.
//
// Not synchronised: a buffer used by two threads is guarded by its owner.

#include <cstdint>
#include <vector>

class TMemoryBuffer {
public:
    TMemoryBuffer() = default;

    void Clear() { m_bytes.clear(); }
    // Appends n bytes at the end; n of 0 or less (or no bytes) does nothing.
    void Append(const void *bytes, int64_t n);
    int64_t GetSize() const { return int64_t(m_bytes.size()); }
    // The byte at offset; none when the buffer is empty or the offset lies
    // outside it.
    const uint8_t *GetPointer(int64_t offset = 0) const;
    // Removes the first n bytes and moves the rest to the front; n not below
    // the size empties the buffer, n of 0 or less does nothing.
    void Consume(int64_t n);
    // The 16-bit little-endian value at offset; 0 when fewer than offset + 2
    // bytes are held.
    uint16_t WordAt(int64_t offset) const;
    // The index of the first byte of that value; -1 when there is none.
    int64_t IndexOf(uint8_t value) const;

private:
    std::vector<uint8_t> m_bytes;
};
