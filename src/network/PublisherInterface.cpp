#include "network/PublisherInterface.h"

#include "common/Clock.h"
#include "common/Crc32.h"
#include "common/TextSource.h"
#include "network/ClientFrame.h"
#include "network/TextMessage.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <algorithm>

namespace {

const QString NoticeTitle = QStringLiteral("Publisher Interface");
// The key under which a session remembers the logo-refresh item it had.
const QString LogoKey = QStringLiteral("LOGO");
// "The report logo (%d bytes) was not sent: only files below %d KB ..."
constexpr int TextLogoTooLarge = TextId(21016);
// "The report logo %s could not be found."
constexpr int TextLogoMissing = TextId(21017);

// The message key of a dispatcher code: the code in decimal.
QString KeyOf(int32_t code)
{
    return QString::number(code);
}

std::unique_ptr<TNet_TextMessage> NewCommand(const QString &command)
{
    auto message = std::make_unique<TNet_TextMessage>();
    message->AddText(QStringLiteral("Command"), command);
    return message;
}

void AddInteger(TNet_TextMessage &message, const TDispatcherItem &item, const QString &key)
{
    message.AddInteger(key, item.GetInteger(key, 0));
}

void AddText(TNet_TextMessage &message, const TDispatcherItem &item, const QString &key)
{
    message.AddText(key, item.GetText(key));
}

std::unique_ptr<TNet_TextMessage> EventData(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("EVENT_DATA"));
    QString key = item.GetText(QStringLiteral("Value"));
    if (key.isEmpty())
        key = QStringLiteral("0");
    message->AddText(QStringLiteral("IdentKey"), key);
    return message;
}

std::unique_ptr<TNet_TextMessage> GridUpdate(const TDispatcherItem &item)
{
    // The row letters, and which of them carry integers.
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    static const QString IntegerLetters = QStringLiteral("ABCGHIJKLMQTUVW");

    auto message = NewCommand(QStringLiteral("GRID_UPDATE"));
    const int64_t count = std::clamp<int64_t>(item.GetInteger(QStringLiteral("Count"), 0), 0,
                                              PublisherCommands::MaxGridRows);
    message->AddInteger(QStringLiteral("RecordCount"), count);
    for (int64_t row = 1; row <= count; ++row) {
        const QString number = QString::number(row);
        for (const char *letter = Letters; *letter; ++letter) {
            const QChar l = QLatin1Char(*letter);
            const QString key = QString(l) + number;
            if (IntegerLetters.contains(l))
                AddInteger(*message, item, key);
            else
                AddText(*message, item, key);
        }
    }
    message->SetCompressible(true);
    return message;
}

std::unique_ptr<TNet_TextMessage> GroupInfo(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("GROUP_INFO"));
    // The dispatcher adds the loaded event's name and date to the item.
    message->AddText(QStringLiteral("Name"), item.GetText(QStringLiteral("EventName")));
    message->AddText(QStringLiteral("Date"), item.GetText(QStringLiteral("EventDate")));
    AddText(*message, item, QStringLiteral("Section"));
    AddText(*message, item, QStringLiteral("Group"));
    message->AddBoolean(QStringLiteral("BestNField"), item.GetBoolean(QStringLiteral("BestNField"), false));
    AddInteger(*message, item, QStringLiteral("NrOfBestLaps"));
    return message;
}

std::unique_ptr<TNet_TextMessage> RecordInfo(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("RECORD_INFO"));
    AddText(*message, item, QStringLiteral("Name"));
    AddText(*message, item, QStringLiteral("Time"));
    AddInteger(*message, item, QStringLiteral("Laps"));
    AddInteger(*message, item, QStringLiteral("Type"));
    return message;
}

std::unique_ptr<TNet_TextMessage> ClockUpdate(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("CLOCK_UPDATE"));
    message->AddInteger(QStringLiteral("A"), item.GetInteger(QStringLiteral("RaceTime"), 0));
    message->AddInteger(QStringLiteral("B"), item.GetInteger(QStringLiteral("RemainingTime"), 0));
    message->AddInteger(QStringLiteral("C"), item.GetInteger(QStringLiteral("CurrentTime"), 0));
    return message;
}

std::unique_ptr<TNet_TextMessage> AfterTime(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("AFTERTIME"));
    AddInteger(*message, item, QStringLiteral("Value"));
    return message;
}

std::unique_ptr<TNet_TextMessage> Divergence(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("DIVERGENCE"));
    AddInteger(*message, item, QStringLiteral("Value"));
    TScheduleState state = TScheduleState::ssNone;
    if (ScheduleStateFromName(item.GetText(QStringLiteral("State")), state)) {
        if (state == TScheduleState::ssBehind)
            message->AddText(QStringLiteral("State"), QStringLiteral("-"));
        else if (state == TScheduleState::ssBefore)
            message->AddText(QStringLiteral("State"), QStringLiteral("+"));
    }
    return message;
}

std::unique_ptr<TNet_TextMessage> TickerData(const TDispatcherItem &item)
{
    auto message = NewCommand(QStringLiteral("TICKER_DATA"));
    AddInteger(*message, item, QStringLiteral("Type"));
    AddText(*message, item, QStringLiteral("Msg"));
    message->AddBoolean(QStringLiteral("Timeout"), item.GetBoolean(QStringLiteral("Timeout"), false));
    message->AddBoolean(QStringLiteral("Active"), item.GetBoolean(QStringLiteral("Active"), false));
    AddInteger(*message, item, QStringLiteral("Delay"));
    AddInteger(*message, item, QStringLiteral("Speed"));
    AddText(*message, item, QStringLiteral("TextColor"));
    message->AddText(QStringLiteral("Background"), item.GetText(QStringLiteral("BackgroundColor")));
    return message;
}

// A text identifying one version of a file (path, size, modification and
// status-change times: a write, a rename or a reset modification time all
// change the latter).
QString FileSignature(const QFileInfo &info)
{
    return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('|') +
           QString::number(info.metadataChangeTime().toMSecsSinceEpoch());
}

} // namespace

namespace PublisherCommands {

std::unique_ptr<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex)
{
    switch (item.Code()) {
    case dcEventData:
        return EventData(item);
    case dcGroupResults:
        return GridUpdate(item);
    case dcGroupInfo:
        return GroupInfo(item);
    case dcRecordInfo:
        return RecordInfo(item);
    case dcRaceTime:
        return ClockUpdate(item);
    case dcCountdown:
        return std::make_unique<TNet_TextMessage>(NetCommands::Countdown(item));
    case dcAfterTime:
        return AfterTime(item);
    case dcScheduleDivergence:
        return Divergence(item);
    case dcRaceState:
        return std::make_unique<TNet_TextMessage>(NetCommands::RaceState(item, QStringLiteral("STATE_UPDATE")));
    case dcLapData:
        return std::make_unique<TNet_TextMessage>(NetCommands::LapData(item));
    case dcTickerData:
        return TickerData(item);
    case dcConfiguration:
        return std::make_unique<TNet_TextMessage>(NetCommands::Configuration(languageIndex));
    default:
        return nullptr;
    }
}

std::unique_ptr<TNet_TextMessage> BinaryMetadata(const QString &fileName, int64_t size)
{
    auto message = NewCommand(QStringLiteral("BINARY_METADATA"));
    message->AddText(QStringLiteral("FileName"), fileName);
    message->AddInteger(QStringLiteral("FileSize"), size);
    return message;
}

} // namespace PublisherCommands

// ---- TPublisher_Client ----

bool TPublisher_Client::AcceptsClientType(uint16_t code) const
{
    return code == 50 || code == 51 || code == 130 || code == 131;
}

void TPublisher_Client::SendBinaryMetadata(const QString &fileName, int64_t size)
{
    SendText(PublisherCommands::BinaryMetadata(fileName, size)->ToText());
}

void TPublisher_Client::SendLogo()
{
    // A client that takes no text could not be told what the binary packet
    // holds.
    if (TextFormat() != TextFormatAnsi && TextFormat() != TextFormatUtf16)
        return;

    const TNet_Snapshot snapshot = Owner().Snapshot();
    const QString path = snapshot.EventLogoFile.isEmpty() ? snapshot.LogoFile : snapshot.EventLogoFile;
    const TNet_Services &services = Owner().Services();

    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        if (!m_logoNoticeGiven && services.PostNotice)
            services.PostNotice(smInformation, NoticeTitle, TextLogoMissing, QVariantList{path});
        m_logoNoticeGiven = true;
        return;
    }

    if (info.size() >= MaxLogoSize) {
        const QString signature = FileSignature(info);
        if (signature != m_refusedLogo && services.PostNotice)
            services.PostNotice(smInformation, NoticeTitle, TextLogoTooLarge,
                                QVariantList{qlonglong(info.size()), 1000});
        m_refusedLogo = signature;
        return;
    }

    // The whole file is at hand before anything goes out, so that the client
    // never gets an announcement without the file.
    QString error;
    uint32_t crc = 0;
    const QByteArray *bytes = static_cast<TPublisher_Interface &>(Owner()).Logo(info, crc, error);
    if (!bytes) {
        if (!m_logoNoticeGiven && services.Platform.LogManager)
            services.Platform.LogManager->WriteLog(
                TCore_LogManager::SystemLogId,
                QStringLiteral("Publisher Interface: the report logo %1 could not be read: %2").arg(path, error),
                lkError);
        m_logoNoticeGiven = true;
        return;
    }
    // Readable again: a later trouble is worth a report.
    m_logoNoticeGiven = false;
    if (bytes->size() >= MaxLogoSize) {
        // The file grew since it was looked at.
        if (services.PostNotice)
            services.PostNotice(smInformation, NoticeTitle, TextLogoTooLarge,
                                QVariantList{qlonglong(bytes->size()), 1000});
        return;
    }

    if (m_logoSent && crc == m_lastLogoCrc)
        return;

    SendBinaryMetadata(info.fileName(), bytes->size());
    QueuePacket(NewPacket(BinaryPacket, *bytes));
    m_lastLogoCrc = crc;
    m_logoSent = true;
}

bool TPublisher_Client::MayActOnText(const QString &text) const
{
    return text.contains(QLatin1String("RequestLogo"), Qt::CaseInsensitive);
}

void TPublisher_Client::HandleText(const TNet_TextMessage &message)
{
    if (message.GetText(QStringLiteral("Command")).compare(QLatin1String("RequestLogo"), Qt::CaseInsensitive) != 0)
        return;
    const int64_t clientSize = message.GetInteger(QStringLiteral("Size"), 0);
    const QFileInfo configured(Owner().Snapshot().LogoFile);
    const int64_t configuredSize = configured.isFile() ? configured.size() : 0;
    if (clientSize != configuredSize)
        SendLogo();
}

// ---- TPublisher_Interface ----

// The logo as last read. A file whose time stamps are not clearly older
// than its reading may still change without its signature changing (file
// times are coarse): such a file is read once more when it has aged past
// that resolution, and not for every request before.
struct TPublisher_Interface::TLogoCache {
    static constexpr int64_t SettleMs = 3000;
    QString signature;
    QByteArray bytes;
    uint32_t crc = 0;
    bool settled = false;
    // Wall-clock time after which an unsettled file is read again.
    int64_t settlesAtMs = 0;
};

namespace {

bool ReadLogoFile(const QString &path, int64_t maxBytes, QByteArray &bytes, QString &error)
{
    QFile file(path);
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        bytes = file.read(maxBytes);
        ok = file.error() == QFileDevice::NoError;
    }
    if (!ok)
        error = file.errorString();
    return ok;
}

} // namespace

TPublisher_Interface::TPublisher_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports)
    : TPublisher_Interface(TLogoReader(), services, ports)
{
}

TPublisher_Interface::TPublisher_Interface(TLogoReader reader, const TNet_Services &services,
                                           const TNet_ListenerPorts &ports)
    : TBase_Interface(TNet_InterfaceKind::Publisher, services, ports),
      m_readLogo(reader ? std::move(reader) : TLogoReader(ReadLogoFile)),
      m_logo(std::make_unique<TLogoCache>())
{
}

const QByteArray *TPublisher_Interface::Logo(const QFileInfo &info, uint32_t &crc, QString &error)
{
    TLogoCache &cache = *m_logo;
    const QString signature = FileSignature(info);
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    if (signature != cache.signature || (!cache.settled && nowMs > cache.settlesAtMs)) {
        const int64_t readAtMs = nowMs;
        QByteArray bytes;
        if (!m_readLogo(info.absoluteFilePath(), TPublisher_Client::MaxLogoSize, bytes, error)) {
            cache = TLogoCache();
            return nullptr;
        }
        cache.signature = signature;
        cache.crc = ~TCRC32Calculator::Update(bytes.constData(), bytes.size(), 0xFFFFFFFFu);
        cache.bytes = std::move(bytes);
        // A write sets both times to the present: once either lies clearly
        // before the reading, any later change shows in the signature.
        const int64_t oldest = std::min(info.lastModified().toMSecsSinceEpoch(),
                                        info.metadataChangeTime().toMSecsSinceEpoch());
        cache.settled = oldest < readAtMs - TLogoCache::SettleMs;
        cache.settlesAtMs = oldest + TLogoCache::SettleMs;
    }
    crc = cache.crc;
    return &cache.bytes;
}

TPublisher_Interface::~TPublisher_Interface()
{
    // The server thread calls HandleItem of this class: end it while the
    // members above still exist.
    Stop();
}

std::unique_ptr<TBase_Client> TPublisher_Interface::NewSession(int socket)
{
    return std::make_unique<TPublisher_Client>(*this, socket);
}

void TPublisher_Interface::HandleItem(const TDispatcherItem &item)
{
    // Items every session already had under their code do not come here
    // again; the logo goes per session under its own key.
    switch (item.Code()) {
    case dcGroupResults:
        HandleGrid(item);
        return;
    case dcLogoRefresh:
        HandleLogoRefresh(item);
        return;
    case dcRaceState:
        SendRaceState(item, QStringLiteral("STATE_UPDATE"));
        return;
    case dcCountdown:
        SendCountdown(item);
        return;
    case dcLapData:
        SendLapData(item);
        return;
    case dcConfiguration:
        SendConfiguration(item);
        return;
    default:
        break;
    }
    if (const auto message = PublisherCommands::Build(item))
        Broadcast(*message, KeyOf(item.Code()), item.Stamp());
}

void TPublisher_Interface::HandleGrid(const TDispatcherItem &item)
{
    // A new grid waits until the last one is more than GridIntervalMs old;
    // the latest grid item then goes out. The grid already sent goes to a
    // session accepted later at once.
    if (!m_gridSent || item.Stamp() != m_lastGridStamp) {
        const int64_t now = Clock().NowMs();
        const int64_t elapsed = now - m_lastGridMs;
        if (m_gridSent && elapsed <= GridIntervalMs) {
            RetryIn(GridIntervalMs + 1 - elapsed);
            return;
        }
        m_gridSent = true;
        m_lastGridMs = now;
        m_lastGridStamp = item.Stamp();
    }
    const auto message = PublisherCommands::Build(item);
    Broadcast(*message, KeyOf(item.Code()), item.Stamp());
}

void TPublisher_Interface::HandleLogoRefresh(const TDispatcherItem &item)
{
    for (int i = 0; i < SessionCount(); ++i) {
        auto *session = static_cast<TPublisher_Client *>(GetClient(i));
        if (!session || session->IsDead() || !session->IsAccepted())
            continue;
        if (!session->ShouldSend(LogoKey, item.Stamp()))
            continue;
        session->NewLogoRequest();
        session->SendLogo();
    }
}
