#include "decoders/GiroZDecoder.h"

#include <QString>

#include <vector>

TGiroZ_ComDecoder::TGiroZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_ComDecoder(services, settings, NameTextId, SourceCode) {}

TGiroZ_ComDecoder::~TGiroZ_ComDecoder() {
    Stop();
}

bool TGiroZ_ComDecoder::Initialize() {
    Resume();
    return true;
}

bool TGiroZ_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    return TakeTickCountAsRaceStart();
}

void TGiroZ_ComDecoder::DataReceived(int count) {
    try {
        std::vector<uint8_t> bytes(size_t(count > 0 ? count : 0));
        m_parser.Append(bytes.data(), ReadBytes(bytes.data(), int64_t(bytes.size())));
        const TGiroZ_Parser::TTaken taken = m_parser.Take();
        if (taken.markers > 0 && !IsOnline())
            DataReceived();
        for (const TGiroZ_Record &record : taken.records) {
            Evaluate(record);
            if (StopRequested())
                return;
        }
    } catch (...) {
        m_parser.Clear();
    }
}

void TGiroZ_ComDecoder::Evaluate(const TGiroZ_Record &record) {
    const int64_t time = TickCountMs();
    for (const int channel : GiroZPassingChannels(record)) {
        if (!HandOverNewPassing(QString::number(channel), time))
            return;
    }
}
