#pragma once
// Streams for the parser tests: items (frames, lines) with noise between
// them, cut into reads at random, as a real line delivers them.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

struct TNoisyStream {
    // The items, in the order they stand in the stream.
    std::vector<QByteArray> items;
    // The stream cut into reads of 1 to maxRead bytes.
    std::vector<QByteArray> reads;
};

// count items made by item(n), each after 0 to maxNoise bytes of noise:
// mostly bytes of the alphabet (the bytes a parser looks for), now and then
// any byte.
inline TNoisyStream MakeNoisyStream(std::mt19937 &random, const QByteArray &alphabet, uint32_t count,
                                    const std::function<QByteArray(uint32_t n)> &item, int maxNoise = 12,
                                    int maxRead = 40) {
    TNoisyStream result;
    QByteArray stream;
    for (uint32_t n = 0; n < count; ++n) {
        for (int i = int(random() % uint32_t(maxNoise + 1)); i > 0; --i)
            stream += random() % 3 ? alphabet[qsizetype(random() % uint32_t(alphabet.size()))] : char(random());
        result.items.push_back(item(n));
        stream += result.items.back();
    }
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype size = 1 + qsizetype(random() % uint32_t(maxRead));
        result.reads.push_back(stream.mid(at, size));
        at += size;
    }
    return result;
}

// Whether every item stands in taken, in order (noise may add others).
inline bool TakesEveryItemInOrder(const std::vector<QByteArray> &items, const std::vector<QByteArray> &taken) {
    size_t next = 0;
    for (const QByteArray &takenItem : taken) {
        if (next < items.size() && takenItem == items[next])
            ++next;
    }
    return next == items.size();
}
