#include "common/Crc32.h"

#include <QFile>

#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

uint32_t TCRC32Calculator::Update(const void *data, int64_t length, uint32_t running) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (int64_t i = 0; i < length; ++i)
        running = kTable[(p[i] ^ running) & 0xFF] ^ (running >> 8);
    return running;
}

uint32_t TCRC32Calculator::FileCrc(const QString &file, bool &readError) {
    readError = false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        readError = true;
        return 0;
    }
    // Read in blocks rather than loading the whole file: same value, bounded memory.
    uint32_t running = 0xFFFFFFFFu;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        if (n < 0) {
            readError = true;
            return 0;
        }
        if (n == 0)
            break;
        running = Update(block.constData(), n, running);
    }
    return ~running;
}
