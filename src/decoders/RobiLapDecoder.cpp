/*
 * Connects the protocol session to a serial port or a HID bridge. The template holds the thread
 * loop and the session's callbacks, while the two final classes supply sending, reading and
 * closing. Received bytes go from the link into the session, which calls back with passings,
 * on-line changes and notices. Start-up and loop share the decoder thread, so the held passings
 * need no lock.
 */
#include "decoders/RobiLapDecoder.h"

#include "common/TextSource.h"
#include "platform/SystemMessages.h"

// ---- Both links -------------------------------------------------------------

template <class TLinkBase>
bool TRobiLap_Decoder<TLinkBase>::StartUp() {
    // Only this path holds passings: a start-up that the session begins from its Tick does not
    // come through here, so passings arriving then are handed over at once.
    m_holdPassings = true;
    const bool started = m_session.StartUp();
    m_holdPassings = false;
    // A failed start-up leaves the checks off. After a good one the interval restarts first, so
    // the first check is a full interval away.
    if (m_checksAfterStartUpOnly) {
        if (started)
            m_session.RestartChecks();
        m_checksEnabled = started;
    }
    return started;
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::HandOverHeldPassings() {
    // A moved-from vector has unspecified content, so the clear makes it surely empty for the next
    // start-up. A stop request drops the passings not yet handed over.
    std::vector<TDecoder_Passing> held = std::move(m_heldPassings);
    m_heldPassings.clear();
    for (TDecoder_Passing &passing : held) {
        if (this->StopRequested())
            break;
        this->HandOverPassing(std::move(passing));
    }
}

template <class TLinkBase>
bool TRobiLap_Decoder<TLinkBase>::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    // Does not wait for the device: a refusal comes later, through Notice, when the decoder thread
    // reads the answer.
    m_session.SendClockReset();
    this->SetDecoderOffset(0);
    return true;
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::Execute() {
    // The bridge needs Tick before any start-up has succeeded, because Tick also reopens and
    // starts a device that is off line.
    if (!m_checksAfterStartUpOnly) {
        m_session.RestartChecks();
        m_checksEnabled = true;
    }
    while (!this->StopRequested()) {
        // A lost link is opened again first; the start-up runs after it.
        if (this->RecoverLink())
            continue;
        // The outcome goes to the main thread ahead of the held passings.
        if (this->RunRequestedStartUp()) {
            HandOverHeldPassings();
            continue;
        }
        ReadLink(TBase_Decoder::IdleRoundMs);
        // Passings held on a clock nothing decided are judged in time.
        this->ReleaseOverdueHeldPassings();
        if (m_checksEnabled)
            m_session.Tick();
    }
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::PassingReceived(TDecoder_Passing passing) {
    if (m_holdPassings)
        m_heldPassings.push_back(std::move(passing));
    else
        this->HandOverPassing(std::move(passing));
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::WentOnline(uint16_t decoderId) {
    this->SetDecoderId(decoderId);
    this->SetOnline(true);
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::WentOffline() {
    this->SetOnline(false);
}

template <class TLinkBase>
void TRobiLap_Decoder<TLinkBase>::Notice(TRobiLap_Notice notice) {
    const QString title = QString::fromLatin1(TBase_Decoder::ManagerMessageTitle);
    switch (notice) {
    case TRobiLap_Notice::StatusFlag:
        this->PostPlainText(title, smWarning, QStringLiteral("Status Flag <> 0 !"));
        break;
    case TRobiLap_Notice::ClockResetRefused:
        this->PostPlainText(title, smWarning, QStringLiteral("Could not Reset Time of Decoder for Groupstart !"));
        break;
    case TRobiLap_Notice::NoAnswer:
        this->PostMessageTitled(title, smError, TextId(21022), {}, NoAnswerLifetimeMs);
        break;
    }
}

template <class TLinkBase>
TRaceState TRobiLap_Decoder<TLinkBase>::RaceState() const {
    return this->Services().Sink->GetRaceState();
}

// The template's members are defined in this file only, so each link base needs its instantiation
// here or its users fail to link.
template class TRobiLap_Decoder<TBase_ComDecoder>;
template class TRobiLap_Decoder<TBase_HidDecoder>;

// ---- Serial -----------------------------------------------------------------

TRobiLap_ComDecoder::TRobiLap_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TRobiLap_Decoder(services, settings, TRobiLap_Session::TOptions{AnswerTimeoutMs, false, false}, true) {}

TRobiLap_ComDecoder::~TRobiLap_ComDecoder() {
    // The thread calls overrides of this class, such as SendFrame and ReadLink, so it has to end
    // before this part of the object is gone.
    Stop();
}

bool TRobiLap_ComDecoder::Disconnect() {
    SessionForLink().CancelAnswerWait();
    return TBase_ComDecoder::Disconnect();
}

void TRobiLap_ComDecoder::DataReceived(int count) {
    // A count of 1200 is read as 512, 512 and 176 bytes; a read that yields nothing ends the loop
    // early.
    uint8_t bytes[512];
    while (count > 0) {
        const int64_t n = ReadBytes(bytes, std::min<int64_t>(count, int64_t(sizeof bytes)));
        if (n <= 0)
            break;
        SessionForLink().Receive(bytes, n);
        count -= int(n);
    }
}

bool TRobiLap_ComDecoder::SendFrame(const QByteArray &frame) {
    return WriteBytes(frame.constData(), frame.size());
}

bool TRobiLap_ComDecoder::ReadLink(int ms) {
    (void)ms;  // a round waits at most IdleRoundMs, never longer than a slice
    RunRound();
    // False makes the session's wait give up, which ends a running start-up as failed.
    return !StopRequested();
}

// ---- HID-to-UART bridge -----------------------------------------------------

TRobiLap_HidDecoder::TRobiLap_HidDecoder(const TDecoder_Services &services, std::unique_ptr<IHidBus> bus)
    : TRobiLap_Decoder(services, std::move(bus), TRobiLap_Session::TOptions{AnswerTimeoutMs, true, true}, false) {}

TRobiLap_HidDecoder::~TRobiLap_HidDecoder() {
    Stop();
}

bool TRobiLap_HidDecoder::Connect() {
    try {
        SetConnected(OpenDevice());
        return true;
    } catch (...) {
        SetConnected(false);
        return false;
    }
}

bool TRobiLap_HidDecoder::Disconnect() {
    SessionForLink().CancelAnswerWait();
    CloseDevice();
    SetConnected(false);
    return true;
}

void TRobiLap_HidDecoder::ParseBuffer() {
    TByteBuffer &buffer = ReceiveBuffer();
    const int64_t count = buffer.Count();
    if (count == 0)
        return;
    // Everything is moved on at once, even half a frame: the session's own buffer keeps it until
    // the rest arrives.
    QByteArray bytes(qsizetype(count), '\0');
    buffer.CopyTo(bytes.data(), count);
    buffer.Consume(count);
    SessionForLink().Receive(reinterpret_cast<const uint8_t *>(bytes.constData()), count);
}

bool TRobiLap_HidDecoder::SendFrame(const QByteArray &frame) {
    return WriteDevice(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
}

bool TRobiLap_HidDecoder::ReadLink(int ms) {
    (void)ms;  // a read waits at most IdleRoundMs, never longer than a slice
    ReadDevice();
    return !StopRequested();
}

bool TRobiLap_HidDecoder::ReopenLink() {
    // Connect also returns true when no bridge was found, so IsConnected must confirm it;
    // otherwise Tick would run a start-up with no device open.
    return Connect() && IsConnected();
}
