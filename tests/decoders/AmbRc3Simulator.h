#pragma once
// The frames an AMBrc3/AMBrc4 decoder sends, for the parser tests and the
// simulated decoder of the end-to-end tests; and the simulated decoder's
// answer to the time request.

#include "SimulatorKit.h"

#include "decoders/AmbRc3Protocol.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

// A frame as the device sends it: unlike the program's own frames, it fills
// the version byte (offset 1) and the frame's length (offsets 2-3) of the
// header; the CRC covers them.
inline QByteArray AmbRc3SimFrame(uint16_t recordType, const QByteArray &fields) {
    QByteArray plain(AmbRc3::FieldsOffset, '\0');
    plain[0] = char(AmbRc3::StartByte);
    plain[1] = '\x02';
    const qsizetype length = plain.size() + fields.size() + 1;
    plain[2] = char(length & 0xFF);
    plain[3] = char(length >> 8);
    plain[AmbRc3::RecordTypeOffset] = char(recordType & 0xFF);
    plain[AmbRc3::RecordTypeOffset + 1] = char(recordType >> 8);
    plain.append(fields);
    plain.append(char(AmbRc3::EndByte));
    return AmbRc3Sealed(plain);
}

struct TAmbRc3SimPassing {
    uint32_t Number = 1;
    uint32_t Transponder = 1234567;
    int64_t RtcMicros = 0;
    uint16_t Strength = 120;
    uint16_t Hits = 33;
    uint16_t Flags = 0;
    uint8_t Voltage = 0;
    uint8_t Temperature = 0;
    uint8_t CarId = 0;
};

// A passing record with every field the decoder sends, plus a field of a tag
// the program does not know.
inline QByteArray AmbRc3SimPassingFrame(const TAmbRc3SimPassing &p) {
    QByteArray fields;
    fields += AmbRc3Field(AmbRc3::TagPassingNumber, p.Number, 4);
    fields += AmbRc3Field(AmbRc3::TagTransponder, p.Transponder, 4);
    fields += AmbRc3Field(AmbRc3::TagRtcTime, uint64_t(p.RtcMicros), 8);
    fields += AmbRc3Field(AmbRc3::TagStrength, p.Strength, 2);
    fields += AmbRc3Field(AmbRc3::TagHits, p.Hits, 2);
    fields += AmbRc3Field(AmbRc3::TagFlags, p.Flags, 2);
    fields += AmbRc3Field(AmbRc3::TagVoltage, p.Voltage, 1);
    fields += AmbRc3Field(AmbRc3::TagTemperature, p.Temperature, 1);
    fields += AmbRc3Field(AmbRc3::TagCarId, p.CarId, 1);
    fields += AmbRc3Field(0x81, 0x11223344, 4);  // decoder id
    fields += AmbRc3Field(0x77, 5, 1);           // unknown to the program
    return AmbRc3SimFrame(AmbRc3::RecordPassing, fields);
}

// A status record: noise, loop state, temperature (signed), decoder id.
inline QByteArray AmbRc3SimStatusFrame(uint16_t noise = 40, int16_t temperature = 21) {
    QByteArray fields;
    fields += AmbRc3Field(1, noise, 2);
    fields += AmbRc3Field(6, 1, 1);
    fields += AmbRc3Field(7, uint16_t(temperature), 2);
    fields += AmbRc3Field(0x81, 0x11223344, 4);
    return AmbRc3SimFrame(AmbRc3::RecordStatus, fields);
}

// The answer to the time request: the decoder's clock in microseconds.
inline QByteArray AmbRc3SimTimeFrame(int64_t micros) {
    QByteArray fields;
    fields += AmbRc3Field(AmbRc3::TagTime, uint64_t(micros), 8);
    fields += AmbRc3Field(0x81, 0x11223344, 4);
    return AmbRc3SimFrame(AmbRc3::RecordTime, fields);
}

inline QByteArray AmbRc3SimErrorFrame(uint16_t code, const QByteArray &text) {
    QByteArray fields;
    fields += AmbRc3Field(AmbRc3::TagErrorCode, code, 2);
    fields += char(AmbRc3::TagErrorText);
    fields += char(text.size());
    fields += text;
    return AmbRc3SimFrame(AmbRc3::RecordError, fields);
}

// The simulated decoder answers every time request with its clock (while
// answers, when given, says so; a request it does not answer is gone).
inline void AmbRc3SimAnswerTimeRequests(TSimulatorBase &simulator, std::function<int64_t()> clockMicros,
                                        std::function<bool()> answers = {}) {
    simulator.AddResponder([clockMicros = std::move(clockMicros), answers = std::move(answers)](QByteArray &pending) {
        QByteArray reply;
        const QByteArray request = AmbRc3TimeRequest();
        for (qsizetype at = pending.indexOf(request); at >= 0; at = pending.indexOf(request)) {
            pending.remove(0, at + request.size());
            if (!answers || answers())
                reply += AmbRc3SimTimeFrame(clockMicros());
        }
        return reply;
    });
}
