#pragma once
// Random input for the protocol parsers, from fixed seeds so that a failure
// repeats: a byte stream cut into pieces as reads of a line cut it, and
// noise.

#include <QByteArray>

#include <cstdint>
#include <random>
#include <vector>

// The bytes in pieces of 1 to maxPiece bytes.
inline std::vector<QByteArray> RandomPieces(const QByteArray &bytes, uint32_t seed, int maxPiece = 9) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, maxPiece);
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        const int n = size(random);
        pieces.push_back(bytes.mid(at, n));
        at += n;
    }
    return pieces;
}

// n random bytes; none of the bytes in avoid.
inline QByteArray RandomNoise(int n, uint32_t seed, const QByteArray &avoid = QByteArray()) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, 255);
    QByteArray noise;
    while (noise.size() < n) {
        const char c = char(value(random));
        if (!avoid.contains(c))
            noise.append(c);
    }
    return noise;
}

// Feeds the stream in random pieces to a parser's feed (a function of the
// piece that returns a vector) and collects everything it gave back, in
// order.
template <class TFeed>
auto FeedInRandomPieces(const QByteArray &stream, uint32_t seed, TFeed feed, int maxPiece = 9) {
    decltype(feed(QByteArray())) all;
    for (const QByteArray &piece : RandomPieces(stream, seed, maxPiece))
        for (auto &item : feed(piece))
            all.push_back(std::move(item));
    return all;
}
