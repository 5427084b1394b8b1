/*
 * Cuts a byte stream into 16-bit numbers, carrying an odd last byte over to the next call.
 */
#include "decoders/RfLapCounterProtocol.h"

std::vector<uint16_t> TRfLapCounter_Parser::Feed(const QByteArray &bytes) {
    m_buffer.append(bytes);
    std::vector<uint16_t> numbers;
    const qsizetype pairs = m_buffer.size() / 2;
    numbers.reserve(size_t(pairs));
    // Bytes 01 02 03 give 258 and leave 03 waiting.
    for (qsizetype i = 0; i < pairs; ++i)
        numbers.push_back(uint16_t(uint8_t(m_buffer[2 * i]) << 8 | uint8_t(m_buffer[2 * i + 1])));
    m_buffer.remove(0, pairs * 2);
    return numbers;
}

QString TRfLapCounter_Parser::TransponderText(uint16_t number) {
    return QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}
