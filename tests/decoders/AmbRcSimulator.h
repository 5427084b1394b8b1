#pragma once
// The lines an AMBrc decoder sends, for the parser tests and the simulated
// decoder of the end-to-end tests; and the simulated decoder's answer to the
// identify command.

#include "SimulatorKit.h"

#include "decoders/AmbRcProtocol.h"
#include "decoders/DecoderBase.h"

#include <QByteArray>

#include <cstdint>

// The line head (lead-in up to the TAB before the CRC field) with its CRC
// field and CR LF.
inline QByteArray AmbRcSimWithCrc(const QByteArray &head) {
    const uint16_t crc =
        TBase_Decoder::CrcOfBytes(reinterpret_cast<const uint8_t *>(head.constData()) + 1, head.size() - 2);
    return head + 'x' + QByteArray::number(crc, 16).toUpper().rightJustified(4, '0') + "\r\n";
}

struct TAmbRcSimPassing {
    uint32_t Number = 1;
    QByteArray Transponder = "1234567";
    QByteArray Seconds = "12.345";
    int Hits = 20;
    int Strength = 80;
    int Battery = 0;
};

inline QByteArray AmbRcSimPassingLine(const TAmbRcSimPassing &p) {
    QByteArray head;
    head += AmbRc::LeadIn;
    head += "@\t1\t" + QByteArray::number(p.Number) + '\t' + p.Transponder + '\t' + p.Seconds + '\t' +
            QByteArray::number(p.Hits) + '\t' + QByteArray::number(p.Strength) + '\t' +
            QByteArray::number(p.Battery) + '\t';
    return AmbRcSimWithCrc(head);
}

inline QByteArray AmbRcSimStatusLine(int value = 37) {
    QByteArray head;
    head += AmbRc::LeadIn;
    head += "#\t1\t0\t" + QByteArray::number(value) + '\t';
    return AmbRcSimWithCrc(head);
}

inline QByteArray AmbRcSimIdentificationLine(int number) {
    QByteArray line;
    line += AmbRc::LeadIn;
    line += "$\t" + QByteArray::number(number) + "\tAMBrc 2.1\r\n";
    return line;
}

// The reply of a decoder with that number to whatever the program wrote:
// its identification for each identify command.
inline QByteArray AmbRcSimReplyTo(const QByteArray &written, int number) {
    QByteArray reply;
    for (qsizetype at = written.indexOf(";0;37;0;\r\n"); at >= 0; at = written.indexOf(";0;37;0;\r\n", at + 1))
        reply += AmbRcSimIdentificationLine(number);
    return reply;
}

// The simulated decoder answers every identify command with its number.
inline void AmbRcSimAnswerIdentify(TSimulatorBase &simulator, int number) {
    simulator.AddResponder([number](QByteArray &pending) {
        const qsizetype end = pending.lastIndexOf("\r\n");
        if (end < 0)
            return QByteArray();
        const QByteArray complete = pending.left(end + 2);
        pending.remove(0, end + 2);
        return AmbRcSimReplyTo(complete, number);
    });
}
