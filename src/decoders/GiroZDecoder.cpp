/*
 * Turns the serial byte stream into passings on the decoder thread: each read is stamped with the
 * tick count and parsed, and the channels found are handed over one by one. RunRound settles a
 * record left open once the line has been quiet for QuietMs. Both paths share the parser and end
 * in Evaluate.
 */
#include "decoders/GiroZDecoder.h"

#include <QString>

#include <algorithm>
#include <vector>

TGiroZ_ComDecoder::TGiroZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_ComDecoder(services, settings, NameTextId, SourceCode) {}

TGiroZ_ComDecoder::~TGiroZ_ComDecoder() {
    // The thread runs this class's overrides and uses m_parser, so it must end before the members
    // are destroyed.
    Stop();
}

bool TGiroZ_ComDecoder::Initialize() {
    return Resume();
}

bool TGiroZ_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    return TakeTickCountAsRaceStart();
}

int64_t TGiroZ_ComDecoder::QuietMs(const TDecoder &settings) {
    // Start bit, data bits, parity bit, stop bits (one and a half as two).
    const int stopBits = settings.GetStopBits() == 1 ? 1 : 2;
    const int parityBits = settings.Parity == TDecoderParity::None ? 0 : 1;
    const int64_t bitsPerByte = 1 + settings.GetDataBits() + parityBits + stopBits;
    const int64_t baud = std::max(1, settings.BaudRate);
    // Rounded up to whole milliseconds; 8 data bits without parity and one stop bit make 10 bits a
    // byte.
    const int64_t recordMs = (GiroZRecordBytes * bitsPerByte * 1000 + baud - 1) / baud;
    return std::max(LeastQuietMs, recordMs);
}

void TGiroZ_ComDecoder::DataReceived(int count) {
    try {
        std::vector<uint8_t> bytes(size_t(count > 0 ? count : 0));
        const int64_t read = ReadBytes(bytes.data(), int64_t(bytes.size()));
        if (read <= 0)
            return;
        // Every record of this read came now.
        m_lastReadMs = TickCountMs();
        m_quietTold = false;
        m_parser.Append(bytes.data(), read, m_lastReadMs);
        const TGiroZ_Parser::TTaken taken = m_parser.Take();
        if (taken.markers > 0 && !IsOnline())
            DataReceived();
        Evaluate(taken);
    } catch (...) {
        m_parser.Clear();
    }
}

void TGiroZ_ComDecoder::RunRound() {
    TBase_ComDecoder::RunRound();
    if (m_quietTold || !m_parser.HasOpenRecord() || StopRequested())
        return;
    if (TickCountMs() - m_lastReadMs < QuietMs(Settings()))
        return;
    // Set before the parser is asked, so one silence is settled once, even when that throws; the
    // next read clears it.
    m_quietTold = true;
    try {
        Evaluate(m_parser.Quiet());
    } catch (...) {
        m_parser.Clear();
    }
}

bool TGiroZ_ComDecoder::Evaluate(const TGiroZ_Parser::TTaken &taken) {
    for (const TGiroZ_Record &record : taken.records) {
        for (const int channel : record.channels) {
            if (!HandOverNewPassing(QString::number(channel), record.time))
                return false;
        }
        if (StopRequested())
            return false;
    }
    return true;
}
