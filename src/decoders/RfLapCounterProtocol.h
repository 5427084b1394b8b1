#pragma once
// The RfLapCounter protocol: two bytes per passing, the transponder number
// with its high byte first. No framing, no clock, no checksum: a byte lost
// on the line pairs every later byte wrongly until another one is lost.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class TRfLapCounter_Parser {
public:
    // Appends the bytes and takes out every whole pair; an odd byte waits
    // for its partner.
    std::vector<uint16_t> Feed(const QByteArray &bytes);
    qsizetype Pending() const { return m_buffer.size(); }

    // The transponder as six decimal digits with leading zeros.
    static QString TransponderText(uint16_t number);

private:
    QByteArray m_buffer;
};
