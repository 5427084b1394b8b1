#include "decoders/AmbRc3Decoder.h"

#include "common/TextSource.h"

#include <QByteArray>

namespace {

// The start command of the serial decoders, sent as text before the first
// frame.
QString StartText() {
    return QChar(0x01) + QStringLiteral("?;;0;37;2;\r\n");
}

} // namespace

// ---- the records, whatever the link ---------------------------------------------------

TAmbRc3_RecordHandler::TAmbRc3_RecordHandler(TBase_Decoder &decoder, TReportError reportError,
                                             TLogLine logBadFrame)
    : m_decoder(decoder), m_reportError(std::move(reportError)), m_logBadFrame(std::move(logBadFrame)) {}

void TAmbRc3_RecordHandler::TakeFrames(TMemoryBuffer &buffer) {
    for (const QByteArray &frame : TakeAmbRc3Frames(buffer)) {
        switch (m_record.Read(frame)) {
        case TDataRecord::TRead::Record:
            Handle(m_record);
            break;
        case TDataRecord::TRead::WrongCrc: {
            const int64_t count = ++m_badFrames;
            if (m_logBadFrame)
                m_logBadFrame(QStringLiteral("Frame with a wrong CRC dropped (%1 so far): %2")
                                  .arg(QString::number(count), QString::fromLatin1(frame.toHex().toUpper())));
            break;
        }
        case TDataRecord::TRead::NoRecord:
            // An echo of a request, a cut-off frame: nothing to do.
            break;
        }
    }
}

void TAmbRc3_RecordHandler::ExpectTimeAnswer() {
    std::lock_guard guard(m_requestLock);
    m_timeRequests.push_back(m_decoder.ClockNowMs());
}

void TAmbRc3_RecordHandler::ForgetTimeRequests() {
    std::lock_guard guard(m_requestLock);
    m_timeRequests.clear();
}

void TAmbRc3_RecordHandler::Handle(const TDataRecord &record) {
    switch (record.RecordType()) {
    case AmbRc3::RecordPassing:
        // No duplicate filter: the decoder's passing number tells passings
        // apart.
        m_decoder.HandOverPassing(AmbRc3PassingOf(record));
        break;
    case AmbRc3::RecordTime: {
        // Only the answer to a request of the program is the race start.
        bool expected = false;
        int64_t askedAtMs = 0;
        {
            std::lock_guard guard(m_requestLock);
            if (!m_timeRequests.empty()) {
                expected = true;
                askedAtMs = m_timeRequests.front();
                m_timeRequests.pop_front();
            }
        }
        // The start-up of a link opened again in a running heat asks too:
        // a clock that ran on (the device was only out of reach) leaves the
        // heat's race start alone; a clock that started again (the device
        // restarted) is mapped onto the heat clock where it stands, so the
        // race time runs on.
        if (expected)
            m_decoder.DeviceClockAnswered(AmbRc3TimeOf(record), askedAtMs);
        break;
    }
    case AmbRc3::RecordError: {
        const TDataField *text = record.Find(AmbRc3::TagErrorText);
        m_reportError(TextId(21033), QStringLiteral("ERROR: %1 reported error %2: %3")
                                         .arg(m_decoder.GetName(), QString::number(record.WordOf(AmbRc3::TagErrorCode)),
                                              text ? text->AsText() : QString()));
        break;
    }
    default:
        break;
    }
    // Every record that reads is proof of life, a passing as much as a
    // status record: a device that sends no status records stays on line
    // while it sends passings. Last, so that a time record's race start is
    // in place once the decoder shows on line.
    m_decoder.DataReceived();
}

// ---- serial -----------------------------------------------------------------------------

TAmbRC3_ComDecoder::TAmbRC3_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmbRC3_ComDecoder(services, settings, NameTextId, SourceCode) {}

TAmbRC3_ComDecoder::TAmbRC3_ComDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                       int16_t sourceCode)
    : TAmbRc3_LinkDecoder(services, settings, nameTextId, sourceCode) {}

TAmbRC3_ComDecoder::~TAmbRC3_ComDecoder() {
    Stop();
}

bool TAmbRC3_ComDecoder::Initialize() {
    ForgetTimeRequests();
    if (!Resume())
        return false;
    SendText(StartText());
    AwaitClockInRunningHeat();
    RequestTime();
    return true;
}

void TAmbRC3_ComDecoder::DataReceived(int count) {
    const QByteArray bytes = ReadReceived(count);
    if (bytes.isEmpty())
        return;
    m_receiveBuffer.Append(bytes.constData(), bytes.size());
    Handler().TakeFrames(m_receiveBuffer);
}

void TAmbRC3_ComDecoder::RunRound() {
    TBase_ComDecoder::RunRound();
    WriteQueued();
}

void TAmbRC3_ComDecoder::QueueFrame(const QByteArray &frame) {
    std::lock_guard guard(m_sendLock);
    m_sendBuffer.Append(frame.constData(), frame.size());
}

void TAmbRC3_ComDecoder::WriteQueued() {
    // A closed port keeps the frames for when it is open again.
    if (!IsPortOpen())
        return;
    QByteArray pending;
    {
        std::lock_guard guard(m_sendLock);
        if (m_sendBuffer.GetSize() == 0)
            return;
        pending = QByteArray(reinterpret_cast<const char *>(m_sendBuffer.GetPointer(0)), m_sendBuffer.GetSize());
        m_sendBuffer.Clear();
    }
    if (!WriteBytes(pending.constData(), pending.size()))
        WriteSystemLog(QStringLiteral("ERROR: %1 bytes to %2 could not be written to %3")
                           .arg(QString::number(pending.size()), GetName(), PortName()));
}

TAmbRC4_ComDecoder::TAmbRC4_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmbRC3_ComDecoder(services, settings, NameTextId, SourceCode) {}

TAmbRC4_ComDecoder::~TAmbRC4_ComDecoder() {
    Stop();
}

// ---- TCP --------------------------------------------------------------------------------

TAmbRC3_NetDecoder::TAmbRC3_NetDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmbRC3_NetDecoder(services, settings, NameTextId, SourceCode) {}

TAmbRC3_NetDecoder::TAmbRC3_NetDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                       int16_t sourceCode)
    : TAmbRc3_LinkDecoder(services, settings, nameTextId, sourceCode) {}

TAmbRC3_NetDecoder::~TAmbRC3_NetDecoder() {
    Stop();
}

bool TAmbRC3_NetDecoder::Initialize() {
    ForgetTimeRequests();
    if (!Resume())
        return false;
    AwaitClockInRunningHeat();
    RequestTime();
    return true;
}

void TAmbRC3_NetDecoder::ParseInput() {
    Handler().TakeFrames(ReceiveBuffer());
}

void TAmbRC3_NetDecoder::QueueFrame(const QByteArray &frame) {
    QueueSend(frame.constData(), frame.size());
}

TAmbRC4_NetDecoder::TAmbRC4_NetDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmbRC3_NetDecoder(services, settings, NameTextId, SourceCode) {}

TAmbRC4_NetDecoder::~TAmbRC4_NetDecoder() {
    Stop();
}
