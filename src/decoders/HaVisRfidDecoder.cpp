/*
 * Leads an RFID reader through its configuration one answer at a time, then turns the tags it
 * reports into passings. Received bytes are cut into frames; a frame goes to the configuration,
 * whose reply carries the next command, or, once that is done, to the tag reading. The
 * configuration state is shared between threads, so its mutex guards each access and is released
 * before anything is queued or reported.
 */
#include "decoders/HaVisRfidDecoder.h"

#include "platform/SystemMessages.h"

THartingRFID_NetDecoder::THartingRFID_NetDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_NetDecoder(services, settings, NameTextId, SourceCode) {}

THartingRFID_NetDecoder::~THartingRFID_NetDecoder() {
    // Stops the thread while this class's overrides and configuration still exist; the base
    // destructor would run too late.
    Stop();
}

bool THartingRFID_NetDecoder::Initialize() {
    QByteArray first;
    {
        std::lock_guard guard(m_configurationLock);
        first = m_configuration.Start();
    }
    // The configuration counts the answers: nothing else may go ahead of it.
    DropQueuedSend();
    QueueFrame(first);
    return Resume();
}

bool THartingRFID_NetDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    return TakeTickCountAsRaceStart();
}

int THartingRFID_NetDecoder::ConfigurationStep() const {
    std::lock_guard guard(m_configurationLock);
    return m_configuration.Step();
}

bool THartingRFID_NetDecoder::IsConfigured() const {
    std::lock_guard guard(m_configurationLock);
    return m_configuration.IsConfigured();
}

void THartingRFID_NetDecoder::Poll() {
    QueueFrame(HaVisInventoryCommand());
}

void THartingRFID_NetDecoder::RunRound() {
    // The base polls only while on line; a configured reader that went
    // silent is asked on, so that its next answer brings it back.
    if (!IsOnline() && IsConfigured())
        Poll();
    TBase_NetDecoder::RunRound();
}

void THartingRFID_NetDecoder::CloseLink() {
    {
        std::lock_guard guard(m_configurationLock);
        // A fresh state makes IsConfigured false, so RunRound stops polling until Initialize runs
        // again.
        m_configuration = THaVis_Configuration();
    }
    DropQueuedSend();
    TBase_NetDecoder::CloseLink();
}

void THartingRFID_NetDecoder::ParseInput() {
    for (const QByteArray &frame : TakeHaVisFrames(ReceiveBuffer())) {
        HandleFrame(frame);
        if (StopRequested())
            return;
    }
}

void THartingRFID_NetDecoder::HandleFrame(const QByteArray &frame) {
    std::unique_lock guard(m_configurationLock);
    if (!m_configuration.IsConfigured()) {
        const THaVis_Configuration::TReply reply = m_configuration.Answer(frame);
        // Released early because the mutex is not recursive: a status handler that asked for
        // ConfigurationStep on this thread would otherwise deadlock.
        guard.unlock();
        QueueFrame(reply.command);
        if (reply.refused)
            PostMessageTitled(QString::fromLatin1(ConfigurationTitle), smError, TextId(21049));
        if (reply.configured)
            DataReceived();
        else
            NotifyStatus();
        return;
    }
    guard.unlock();

    DataReceived();
    // A frame with a non-zero status has already counted as data, but gives no passings.
    if (HaVisStatus(frame) != 0)
        return;
    for (const QString &tag : HaVisTagIds(frame)) {
        if (!HandOverNewPassing(tag, TickCountMs()))
            return;
    }
}

void THartingRFID_NetDecoder::QueueFrame(const QByteArray &frame) {
    // An empty frame means there is no command to send.
    if (!frame.isEmpty())
        QueueSend(frame.constData(), frame.size());
}
