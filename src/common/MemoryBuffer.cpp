/*
 * Holds bytes in one vector whose front is the next unread byte, so offsets count from there and
 * shrink by n after Consume(n).
 */
#include "common/MemoryBuffer.h"

#include "common/LittleEndian.h"

#include <algorithm>

void TMemoryBuffer::Append(const void *bytes, int64_t n) {
    if (!bytes || n <= 0)
        return;
    const auto *first = static_cast<const uint8_t *>(bytes);
    // Growth may move the storage: pointers from GetPointer do not outlast this call.
    m_bytes.insert(m_bytes.end(), first, first + n);
}

const uint8_t *TMemoryBuffer::GetPointer(int64_t offset) const {
    if (offset < 0 || offset >= GetSize())
        return nullptr;
    return m_bytes.data() + offset;
}

void TMemoryBuffer::Consume(int64_t n) {
    if (n <= 0)
        return;
    if (n >= GetSize()) {
        m_bytes.clear();
        return;
    }
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + n);
}

uint16_t TMemoryBuffer::WordAt(int64_t offset) const {
    // Bytes 34 12 (hex) read as 0x1234; an empty buffer gives 0.
    return uint16_t(ReadLittleEndian(m_bytes.data(), GetSize(), offset, 2));
}

int64_t TMemoryBuffer::IndexOf(uint8_t value) const {
    const auto found = std::find(m_bytes.begin(), m_bytes.end(), value);
    return found == m_bytes.end() ? -1 : int64_t(found - m_bytes.begin());
}
