#pragma once
// Reading unsigned little-endian fields out of byte blocks received from a
// device or a peer. A field that does not lie wholly inside the block reads
// as 0, so a short or damaged record never reads past its end.

#include <cstddef>
#include <cstdint>

// The value of the width bytes (1 to 4) at offset of a block of size bytes;
// 0 when the field does not lie wholly inside the block (a negative offset
// included) or there is no block.
inline uint32_t ReadLittleEndian(const uint8_t *bytes, int64_t size, int64_t offset, int width) {
    if (!bytes || width < 1 || width > 4 || offset < 0 || size < 0 || offset > size - width)
        return 0;
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[offset + i];
    return value;
}
