#include "common/Crc32.h"

#include <QFile>

#include <zlib.h>

// zlib's crc32_z inverts the value on entry and on return; the running value
// here stays inverted between calls, as the header describes.
uint32_t TCRC32Calculator::Update(const void *data, int64_t length, uint32_t running) {
    if (length <= 0)
        return running;
    return ~static_cast<uint32_t>(crc32_z(~running, static_cast<const Bytef *>(data), z_size_t(length)));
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
