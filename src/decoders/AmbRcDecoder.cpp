/*
 * Drives an AMBrc decoder over a serial port or USB through one shared session. Each decoder class
 * passes the bytes it reads to TAmbRc_Session::Received, which cuts them into lines and acts on
 * each by its kind; commands go back through the send function given to the session. Handshake has
 * to succeed before passings are handed over, and Forget, called on disconnect, closes that gate
 * again. The two atomic flags carry this state between the threads.
 */
#include "decoders/AmbRcDecoder.h"

#include "common/TextSource.h"
#include "decoders/DecoderConfig.h"
#include "platform/SystemMessages.h"

#include <QString>

namespace {

// How long the CRC warnings stay.
constexpr int CrcWarningLifetimeMs = 8000;

} // namespace

// ---- the protocol, whatever the link ----------------------------------------------------

TAmbRc_Session::TAmbRc_Session(TBase_Decoder &decoder, TSend send, TPost post, bool statusBeforeStartUp)
    : m_decoder(decoder), m_send(std::move(send)), m_post(std::move(post)),
      m_statusBeforeStartUp(statusBeforeStartUp) {}

// An incomplete line stays in m_buffer and is completed by a later call, so a read may end
// anywhere within a line.
void TAmbRc_Session::Received(const QByteArray &bytes) {
    m_buffer.append(bytes);
    QByteArray line;
    while (TakeAmbRcLine(m_buffer, line))
        TakeLine(line);
}

// Number 0 stands for no answer: an identification line whose number cannot be read also yields 0,
// so the wait goes on until the timeout.
bool TAmbRc_Session::Handshake(int timeoutMs) {
    m_startedUp = false;
    m_awaitingId = true;
    Send(TAmbRcCommand::Identify, m_decoder.Settings().DecoderID);
    m_decoder.AwaitAnswer([this] { return m_decoder.GetDecoderId() != 0; }, timeoutMs);
    // Cleared before the second identify, so that the answer to it cannot set the number again.
    m_awaitingId = false;
    const uint16_t number = m_decoder.GetDecoderId();
    if (number == 0)
        return false;
    Send(TAmbRcCommand::Identify, number);
    // Set before request 33 goes out; otherwise TakeLine would drop the first passings that the
    // request brings.
    m_startedUp = true;
    m_decoder.DataReceived();
    Send(TAmbRcCommand::Request33, number);
    return true;
}

bool TAmbRc_Session::Send(TAmbRcCommand command, int decoderNumber) {
    return m_send(AmbRcCommand(command, decoderNumber));
}

// m_buffer is left alone here, since it belongs to the decoder thread while disconnecting runs on
// the main thread.
void TAmbRc_Session::Forget() {
    m_awaitingId = false;
    m_startedUp = false;
}

void TAmbRc_Session::TakeLine(const QByteArray &line) {
    const bool startedUp = m_startedUp.load();
    switch (AmbRcLineKind(line)) {
    case AmbRc::KindIdentification:
        if (m_awaitingId)
            m_decoder.SetDecoderId(AmbRcIdentification(line));
        else if (startedUp)
            m_decoder.DataReceived();
        break;
    case AmbRc::KindStatus:
        if (startedUp || m_statusBeforeStartUp)
            StatusLine(line);
        break;
    // The length counts lead-in and CR LF: a line of 30 bytes is left out, one of 31 is read.
    case AmbRc::KindPassing:
        // Before the start-up is through nothing is entered.
        if (!startedUp || line.size() <= AmbRc::MaxShortPassingLine)
            break;
        // Comes before the parsing, so a passing line that is then dropped still feeds the
        // watchdog.
        m_decoder.DataReceived();
        PassingLine(line);
        break;
    default:
        break;
    }
}

void TAmbRc_Session::StatusLine(const QByteArray &line) {
    m_decoder.DataReceived();
    if (!AmbRcCrcMatches(line) && m_decoder.Settings().ShowSystemMessage)
        m_post(smWarning, TextId(11034), {}, CrcWarningLifetimeMs);
}

// The time field becomes whole milliseconds: "12.3456" gives 12000 + 300 + 40 + 5 = 12345, and the
// last digit is cut off.
void TAmbRc_Session::PassingLine(const QByteArray &line) {
    const std::optional<TAmbRc_Passing> read = ParseAmbRcPassing(line);
    if (!read) {
        m_post(smError, TextId(21020), {QString()}, 0);
        return;
    }
    if (!read->CrcMatches) {
        // One copy of the settings serves both decisions, so a change in between cannot split
        // them.
        const TDecoder settings = m_decoder.Settings();
        if (settings.ShowSystemMessage)
            m_post(smWarning, TextId(11035), {}, CrcWarningLifetimeMs);
        if (!settings.IgnoreWrongCRC)
            return;
    }
    // No duplicate filter: each line is one passing.
    m_decoder.HandOverPassing(read->Passing);
}

// ---- serial -----------------------------------------------------------------------------

TAmbRC_ComDecoder::TAmbRC_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_ComDecoder(services, settings, NameTextId, SourceCode),
      m_session(
          *this, [this](const QByteArray &bytes) { return SendText(QString::fromLatin1(bytes)); },
          [this](int kind, int textId, const QVariantList &values, int lifetimeMs) {
              PostMessage(kind, textId, values, lifetimeMs);
          },
          true) {}

// Stops while m_session and the overrides still exist; both are gone once the base destructor
// runs.
TAmbRC_ComDecoder::~TAmbRC_ComDecoder() {
    Stop();
}

bool TAmbRC_ComDecoder::StartUp() {
    return m_session.Handshake(m_identifyTimeoutMs);
}

// The stop command needs the open port, so it goes out before the base class disconnects. The
// session is reset even when the port was already closed.
bool TAmbRC_ComDecoder::Disconnect() {
    if (IsPortOpen()) {
        m_session.Send(TAmbRcCommand::Stop, GetDecoderId());
        LowerControlLines();
        Delay(StopDelayMs);
    }
    m_session.Forget();
    return TBase_ComDecoder::Disconnect();
}

bool TAmbRC_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    m_session.Send(TAmbRcCommand::ClockReset, GetDecoderId());
    SetDecoderOffset(0);
    return true;
}

void TAmbRC_ComDecoder::DataReceived(int count) {
    const QByteArray bytes = ReadReceived(count);
    if (!bytes.isEmpty())
        m_session.Received(bytes);
}

// ---- USB --------------------------------------------------------------------------------

TAmbRC_USBDecoder::TAmbRC_USBDecoder(const TDecoder_Services &services, const TDecoder &settings,
                                     std::unique_ptr<IUsbBus> bus)
    : TBase_USBDecoder(services, settings, NameTextId, SourceCode, std::move(bus)),
      m_session(
          *this, [this](const QByteArray &bytes) { return WriteDevice(bytes); },
          [this](int kind, int textId, const QVariantList &values, int lifetimeMs) {
              PostMessage(kind, textId, values, lifetimeMs);
          },
          false) {}

TAmbRC_USBDecoder::~TAmbRC_USBDecoder() {
    Stop();
}

// Connected is set only after both the device and the thread are up, so each failure leaves the
// decoder off line.
bool TAmbRC_USBDecoder::Connect() {
    SetConnected(false);
    if (!OpenDevice())
        return false;
    // No thread to read the device: the device is not kept open for nobody.
    if (!Resume()) {
        CloseDevice();
        return false;
    }
    SetConnected(true);
    return true;
}

bool TAmbRC_USBDecoder::StartUp() {
    return m_session.Handshake(m_identifyTimeoutMs);
}

bool TAmbRC_USBDecoder::Disconnect() {
    if (IsDeviceOpen()) {
        m_session.Send(TAmbRcCommand::Stop, GetDecoderId());
        CloseDevice();
    }
    m_session.Forget();
    SetConnected(false);
    return true;
}

bool TAmbRC_USBDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    // Without an open device there is no clock to reset, and the offset keeps its value.
    if (!IsDeviceOpen())
        return true;
    m_session.Send(TAmbRcCommand::ClockReset, GetDecoderId());
    SetDecoderOffset(0);
    return true;
}

// An empty read ends the round without touching the session.
void TAmbRC_USBDecoder::RunRound() {
    const QByteArray bytes = ReadDevice();
    if (!bytes.isEmpty())
        m_session.Received(bytes);
}
