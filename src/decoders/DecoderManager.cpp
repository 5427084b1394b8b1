/*
 * Runs the one decoder object that belongs to the list's active entry and reports its state to the
 * display and the message list. CreateDecoder picks a class by link and type, hands it the entry,
 * then connects, initialises and sets its clock; a device that starts slowly finishes through
 * DecoderStartUpEnded. Two remembered pairs of type and link, created and starting, decide whether
 * a later call leaves the object alone, reconnects it or builds a new one. A failed start keeps
 * the object retrying, and DecoderLinkRestored marks it created once it answers.
 */
#include "decoders/DecoderManager.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "decoders/Amb20Decoder.h"
#include "decoders/AmbRc3Decoder.h"
#include "decoders/AmbRcDecoder.h"
#include "decoders/GiroZDecoder.h"
#include "decoders/HaVisRfidDecoder.h"
#include "decoders/ILapDecoder.h"
#include "decoders/KyoshoDecoder.h"
#include "decoders/RfLapCounterDecoder.h"
#include "decoders/RobiLapDecoder.h"
#include "platform/SystemMessages.h"

namespace {

// The object of device class T, built with a blank entry.
template <class T>
std::unique_ptr<TBase_Decoder> Make(const TDecoder_Services &services) {
    // The blank entry is only a placeholder: CreateDecoder passes the real one through ApplyEntry
    // before it connects.
    return std::make_unique<T>(services, TDecoder());
}

} // namespace

// The table is built on the first call and shared by later ones, so the returned reference stays
// valid. Supporting a new device or link takes a row here.
const std::vector<TDecoder_FactoryRow> &TDecoder_DefaultFactory::Rows() {
    // One line per (interface kind, decoder type) pair, in the group of its
    // device family; a pair appears at most once.
    static const std::vector<TDecoder_FactoryRow> rows = {
        // AMBrc3 and AMBrc4 records, AMBrc text
        {DecoderLink::kSerial, DecoderKind::kAMBrc3, &Make<TAmbRC3_ComDecoder>},
        {DecoderLink::kTcp, DecoderKind::kAMBrc3, &Make<TAmbRC3_NetDecoder>},
        {DecoderLink::kSerial, DecoderKind::kAMBrc4, &Make<TAmbRC4_ComDecoder>},
        {DecoderLink::kTcp, DecoderKind::kAMBrc4, &Make<TAmbRC4_NetDecoder>},
        {DecoderLink::kSerial, DecoderKind::kAMBrc, &Make<TAmbRC_ComDecoder>},
        {DecoderLink::kUsbHid, DecoderKind::kAMBrc, &Make<TAmbRC_USBDecoder>},

        // AMB20, SPRacing, I-Lap, Kyosho LapZ, Kyosho IC-Tag, RfLapCounter
        {DecoderLink::kSerial, DecoderKind::kAMB20, &Make<TAmb20_Decoder>},
        {DecoderLink::kSerial, DecoderKind::kSPRacing, &Make<TSPRacing_ComDecoder>},
        {DecoderLink::kSerial, DecoderKind::kILap, &Make<TILapRC_ComDecoder>},
        {DecoderLink::kSerial, DecoderKind::kKyoshoLapZ, &Make<TKyoshoLapZ_ComDecoder>},
        {DecoderLink::kSerial, DecoderKind::kKyoshoICTag, &Make<TKyoshoIcTag_ComDecoder>},
        {DecoderLink::kSerial, DecoderKind::kRfLapCounter, &Make<TRfLapCounter_ComDecoder>},

        // RobiLap
        {DecoderLink::kSerial, DecoderKind::kRobiLap, &Make<TRobiLap_ComDecoder>},
        {DecoderLink::kUsbHid, DecoderKind::kRobiLap,
         [](const TDecoder_Services &services) -> std::unique_ptr<TBase_Decoder> {
             // This class is built from the services alone, so Make, which also passes an entry,
             // does not fit.
             return std::make_unique<TRobiLap_HidDecoder>(services);
         }},

        // GiroZ, Ha-VIS RFID
        {DecoderLink::kSerial, DecoderKind::kGiroZ, &Make<TGiroZ_ComDecoder>},
        {DecoderLink::kTcp, DecoderKind::kHaVisRFID, &Make<THartingRFID_NetDecoder>},
    };
    return rows;
}

std::unique_ptr<TBase_Decoder> TDecoder_DefaultFactory::CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                                      const TDecoder_Services &services) {
    for (const TDecoder_FactoryRow &row : Rows()) {
        if (row.InterfaceType == interfaceType && row.DecoderType == decoderType)
            return row.Make(services);
    }
    // A pair without a row, such as AMB20 over TCP, gives no decoder, and CreateDecoder then ends
    // without a message.
    return nullptr;
}

TCore_DecoderManager::TCore_DecoderManager(const QString &programFolder, const TDecoder_Services &services,
                                           IDecoder_StatusDisplay *statusDisplay,
                                           std::unique_ptr<IDecoder_Factory> factory)
    : m_programFolder(programFolder), m_services(services), m_statusDisplay(statusDisplay),
      m_factory(std::move(factory)) {
    // Only loads the list; no decoder runs until CreateDecoder or Restart is called.
    Reset();
}

TCore_DecoderManager::~TCore_DecoderManager() {
    // The decoder's callbacks hold this manager's pointer, so it is stopped while the members they
    // use still exist.
    FreeDecoder();
}

// Load appends to its list, so a fresh list is made instead of filling the old one twice. Entry
// pointers taken from the old list are invalid afterwards.
void TCore_DecoderManager::Reset() {
    FreeDecoder();
    m_decoders = std::make_unique<TDecoderList>(m_programFolder, m_services.SystemMessages);
    m_decoders->Load();
    m_decoders->ValidatePorts();
}

void TCore_DecoderManager::CreateDecoder() {
    // Until the user chooses a decoder, the preselected one is not started
    // and nothing is said about a device nobody asked for.
    if (m_decoders->ActiveByDefault())
        return;
    const TDecoder *entry = m_decoders->GetActiveDecoder();
    if (!entry) {
        PostError(TextId(11016));
        return;
    }
    const uint8_t decoderType = entry->DecoderType;
    const uint8_t interfaceType = entry->InterfaceType;
    // A pair already created or still starting is left alone, so changed settings of the same pair
    // take effect through Restart, not here. An entry with neither type nor link (12 and 3) equals
    // the cleared pairs and returns here too.
    if ((decoderType == m_createdType && interfaceType == m_createdInterface) ||
        (decoderType == m_startingType && interfaceType == m_startingInterface))
        return;

    FreeDecoder();
    m_activeDecoder = m_factory ? m_factory->CreateDecoder(interfaceType, decoderType, m_services) : nullptr;
    if (!m_activeDecoder)
        return;

    // Kept apart from the created pair, which a failed start clears: DecoderLinkRestored needs to
    // know later what this object was built for.
    m_activeType = decoderType;
    m_activeInterface = interfaceType;
    TBase_Decoder &decoder = *m_activeDecoder;
    ApplyEntry(decoder, *entry);
    // The handlers are set before Connect so that a status reported while connecting already
    // reaches the display.
    decoder.SetOnStatus([this](TBase_Decoder &source, bool online) { DecoderStatusChanged(source, online); });
    decoder.SetOnStartUp([this](TBase_Decoder &source, bool started) { DecoderStartUpEnded(source, started); });
    decoder.SetOnLinkRestored([this](TBase_Decoder &source) { DecoderLinkRestored(source); });
    // The name is captured as a copy, not the entry pointer, because Reset replaces the list and
    // would leave the pointer dangling.
    decoder.SetOnDecoderId([this, name = entry->Name](uint16_t decoderId) { DecoderIdChanged(name, decoderId); });
    if (m_statusDisplay)
        m_statusDisplay->ShowDecoderStatus(
            QStringLiteral("  %1 : %2").arg(decoder.GetName(), QStringLiteral("Offline")));

    // A device that throws counts as failed: the start-up goes on without it.
    bool connected = false;
    try {
        connected = decoder.Connect();
    } catch (...) {
    }
    if (!connected) {
        ForgetCreatedPair();
        PostError(interfaceType == DecoderLink::kUsbHid ? TextId(11031)
                  : interfaceType == DecoderLink::kTcp  ? TextId(11032)
                                                        : TextId(11017));
        // A device switched on later is connected then.
        decoder.RetryLink();
        // The object stays in m_activeDecoder although the start failed; freeing it would end the
        // retries.
        return;
    }
    bool initialized = false;
    try {
        initialized = decoder.Initialize();
    } catch (...) {
    }
    if (!initialized) {
        StartFailed(decoder);
        return;
    }
    if (decoder.IsStartingUp()) {
        // The outcome comes later (DecoderStartUpEnded).
        m_startingType = decoderType;
        // While this pair stands, another CreateDecoder for it does nothing. CompleteStart and
        // StartFailed clear it.
        m_startingInterface = interfaceType;
        return;
    }
    CompleteStart(decoder, decoderType, interfaceType);
}

// Last step of both the immediate and the delayed start. The pair counts as created only after the
// clock was set; a throw counts as a failure.
void TCore_DecoderManager::CompleteStart(TBase_Decoder &decoder, uint8_t decoderType, uint8_t interfaceType) {
    bool synced = false;
    try {
        synced = decoder.SyncDecoderTime(TRaceStart::rsNone);
    } catch (...) {
    }
    if (!synced) {
        StartFailed(decoder);
        return;
    }
    m_startingType = DecoderKind::kNone;
    m_startingInterface = DecoderLink::kNone;
    m_createdType = decoderType;
    m_createdInterface = interfaceType;
}

void TCore_DecoderManager::StartFailed(TBase_Decoder &decoder) {
    // The object stays and keeps trying on its own thread; the next Restart
    // builds it again.
    ForgetCreatedPair();
    const QString format = m_services.Texts ? m_services.Texts->GetText(TextId(11033)) : QString();
    PostError(FillPlaceholders(format, {decoder.GetName()}));
    decoder.RetryLink();
}

void TCore_DecoderManager::DecoderStartUpEnded(TBase_Decoder &decoder, bool started) {
    // Only the start that CreateDecoder began: the outcome of a reconnect's
    // start-up is the decoder's own to report.
    if (&decoder != m_activeDecoder.get() || !IsStarting())
        return;
    const uint8_t decoderType = m_startingType;
    const uint8_t interfaceType = m_startingInterface;
    if (started)
        CompleteStart(decoder, decoderType, interfaceType);
    else
        StartFailed(decoder);
}

void TCore_DecoderManager::DecoderLinkRestored(TBase_Decoder &decoder) {
    // A decoder that failed to start has now started; one that was created
    // and lost its link is created still.
    if (&decoder != m_activeDecoder.get() || IsStarting())
        return;
    // From now on Restart reconnects this object instead of building another. For a pair already
    // created the values stay the same.
    m_createdType = m_activeType;
    m_createdInterface = m_activeInterface;
}

void TCore_DecoderManager::FreeDecoder() {
    // Whatever happens below, no decoder of the created pair runs any more.
    ForgetCreatedPair();
    if (!m_activeDecoder)
        return;
    // Moved out first, so m_activeDecoder is null while the old object stops: a late start-up or
    // link report no longer matches it and is ignored.
    std::unique_ptr<TBase_Decoder> decoder = std::move(m_activeDecoder);
    m_activeType = DecoderKind::kNone;
    m_activeInterface = DecoderLink::kNone;
    // A throw skips the rest of this block, but the object is still destroyed below.
    try {
        decoder->Stop();
        // The panel keeps the text it has: a freed decoder reports nothing.
        decoder->SetOnStatus({});
        decoder->SetOnStartUp({});
        decoder->SetOnLinkRestored({});
        decoder->Disconnect();
    } catch (...) {
    }
    try {
        decoder.reset();
    } catch (...) {
    }
}

void TCore_DecoderManager::Restart() {
    const TDecoder *entry = m_decoders->ActiveByDefault() ? nullptr : m_decoders->GetActiveDecoder();
    if (!entry)
        return;
    // Same device and link, for example only the baud rate changed from 9600 to 19200: the object
    // is kept and reconnects with the new settings.
    if (entry->DecoderType == m_createdType && entry->InterfaceType == m_createdInterface) {
        if (m_activeDecoder) {
            ApplyEntry(*m_activeDecoder, *entry);
            m_activeDecoder->Reconnect();
        }
        return;
    }
    // CreateDecoder would return early for a pair that is still starting; freeing first clears
    // that pair, so the start begins anew.
    FreeDecoder();
    CreateDecoder();
}

void TCore_DecoderManager::PrepareHeatStart() {
    if (!m_activeDecoder)
        return;
    // The heat's race start is the device's next clock reading, also when
    // the device is out of reach now and answers only on a link opened
    // again.
    m_activeDecoder->TakeNextRaceStart();
    if (m_activeDecoder->IsConnected())
        m_activeDecoder->PrepareHeatStart();
}

void TCore_DecoderManager::SyncDecoderTime(TRaceStart mode) {
    if (!m_activeDecoder)
        return;
    // Noted before the connection test, as in PrepareHeatStart, so it also holds for a device that
    // is out of reach now.
    m_activeDecoder->TakeNextRaceStart();
    if (m_activeDecoder->IsConnected())
        m_activeDecoder->SyncDecoderTime(mode);
}

void TCore_DecoderManager::DecoderStatusChanged(TBase_Decoder &decoder, bool online) {
    // Null when the report comes from an object that FreeDecoder is just stopping.
    if (!m_activeDecoder) {
        ShowStatus(QStringLiteral("Undefined"), false);
        return;
    }
    ShowStatus(decoder.GetName(), online);
}

// Without a decoder the offset is 0, which callers cannot tell from a real offset of 0.
int64_t TCore_DecoderManager::GetDecoderOffset() const {
    return m_activeDecoder ? m_activeDecoder->GetDecoderOffset() : 0;
}

void TCore_DecoderManager::ShowStatus(const QString &name, bool online) {
    if (m_statusDisplay)
        m_statusDisplay->ShowDecoderStatus(
            QStringLiteral(" %1 : %2").arg(name, online ? QStringLiteral("Online") : QStringLiteral("Offline")));
}

void TCore_DecoderManager::PostError(int textId) {
    if (m_services.SystemMessages)
        m_services.SystemMessages->PostTimedTextId(smError, QString::fromLatin1(MessageTitle), textId,
                                                   MessageLifetimeMs);
}

// For texts whose placeholders are already filled; the other overload passes on just the id.
void TCore_DecoderManager::PostError(const QString &text) {
    if (m_services.SystemMessages)
        m_services.SystemMessages->PostTimedText(smError, QString::fromLatin1(MessageTitle), text,
                                                 MessageLifetimeMs);
}

// The none values match no factory row, so the next CreateDecoder for a real device builds it. The
// active pair is left for DecoderLinkRestored.
void TCore_DecoderManager::ForgetCreatedPair() {
    m_createdType = DecoderKind::kNone;
    m_createdInterface = DecoderLink::kNone;
    m_startingType = DecoderKind::kNone;
    m_startingInterface = DecoderLink::kNone;
}

// Runs on creation and on reconnect; watchdog and logging have setters of their own besides the
// settings.
void TCore_DecoderManager::ApplyEntry(TBase_Decoder &decoder, const TDecoder &entry) {
    decoder.SetSettings(entry);
    decoder.SetWatchdogEnabled(entry.WatchDog);
    decoder.SetLogCommunication(entry.LogCommunication);
}

void TCore_DecoderManager::DecoderIdChanged(const QString &entryName, uint16_t decoderId) {
    for (int i = 0; i < m_decoders->Count(); ++i) {
        TDecoder *entry = m_decoders->Get(i);
        if (entry->Name == entryName) {
            // Changed in memory only; the file gets the number when the entry is next saved.
            entry->DecoderID = decoderId;
            return;
        }
    }
}
