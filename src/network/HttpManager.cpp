/*
 * Fetches the release history of the running version over HTTP and works off a queue of post jobs
 * on a worker thread. LoadReleaseHistory runs on the caller's thread: it builds the address from
 * the file version, gets the reply and has TTicketList turn its XML into tickets, whose texts are
 * decoded only when asked for. Execute takes jobs from the front of the queue, posts them and lets
 * ReadAnswer judge the reply. Settings, queue and last message are shared under m_lock, which is
 * never held during a transfer or a callback.
 */
#include "network/HttpManager.h"

#include "common/IniText.h"
#include "common/Placeholders.h"
#include "common/XmlDocument.h"

#include <QUrl>

#include <stdexcept>
#include <stop_token>

namespace {

// Replies of the history service and of the jobs are small documents.
constexpr int64_t MaxReplyBytes = 1024 * 1024;

const QString KeyPrimaryKey = QStringLiteral("PrimaryKey");

// The entity references of the history service and what they stand for,
// in the order they are tried at each position.
struct TTicketEntity {
    const char16_t *Entity;
    const char16_t *Text;
};
// The first entry that matches wins, so a longer reference goes before one it begins with: a lone
// &#13; added here would have to stand after the pair &#13;&#10;.
constexpr TTicketEntity TicketEntities[] = {
    {u"&#13;&#10;", u"\r\n"}, {u"&amp;", u"&"},   {u"&#xFC;", u"\u00FC"}, {u"&#xE4;", u"\u00E4"},
    {u"&#xF6;", u"\u00F6"},   {u"&#xDC;", u"\u00DC"}, {u"&#xC4;", u"\u00C4"}, {u"&#xD6;", u"\u00D6"},
    {u"&#xDF;", u"ss"},       {u"&quot;", u"\""}, {u"&lt;", u"<"},        {u"&gt;", u">"},
    {u"&lsqb;", u"["},        {u"&rsqb;", u"]"},  {u"&lcub;", u"{"},      {u"&rcub;", u"}"},
    {u"&#x2019;", u"'"},
};

QString HostOf(const QString &address)
{
    const QString host = QUrl(address).host();
    return host.isEmpty() ? address : host;
}

}  // namespace

// The field stays encoded and is decoded afresh on each call. Storing the result back would decode
// twice, and &amp;lt; would end as <.
QString TTicket::GetTitle() const { return DecodeTicketText(Title); }

QString TTicket::GetDescription() const { return DecodeTicketText(Description); }

bool TTicketList::LoadFromXml(const QString &text)
{
    TXMLDocument document;
    document.LoadFromText(text);
    // Text that holds no element at all, or breaks off, is no reply of the
    // service.
    if (!document.IsComplete() || document.Root().ChildCount() == 0)
        return false;
    const TXMLNode *data = document.FindNode(QStringLiteral("DATA"));
    if (!data)
        return true;
    // Each child counts, whatever its element name. Tickets are appended to those already held, so
    // a second load adds to the first unless Clear comes between.
    for (int i = 0; i < data->ChildCount(); ++i) {
        const TXMLAttributeList &fields = data->Child(i)->attributes;
        TTicket ticket;
        ticket.PrimaryKey = fields.GetIntegerDef(KeyPrimaryKey, 0);
        ticket.Title = fields.GetValueOf(QStringLiteral("Title"));
        ticket.Description = fields.GetValueOf(QStringLiteral("Description"));
        ticket.Priority = fields.GetValueOf(QStringLiteral("Priority"));
        ticket.Status = fields.GetValueOf(QStringLiteral("Status"));
        ticket.Type = fields.GetValueOf(QStringLiteral("Type"));
        ticket.Tag = fields.GetValueOf(QStringLiteral("Tag"));
        ticket.SeqNumber = fields.GetValueOf(QStringLiteral("SeqNumber"));
        m_items.append(ticket);
    }
    return true;
}

const TTicket *TTicketList::GetItem(int index) const
{
    // The pointer leads into the list and holds only until the list is changed or destroyed; a
    // negative index gives null too.
    return index >= 0 && index < m_items.size() ? &m_items[index] : nullptr;
}

QString DecodeTicketText(const QString &text)
{
    QString decoded;
    decoded.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == u'&') {
            for (const TTicketEntity &entry : TicketEntities) {
                const QStringView entity(entry.Entity);
                if (QStringView(text).sliced(i).startsWith(entity)) {
                    decoded += QStringView(entry.Text);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A reference not in the table keeps its text: the & is copied alone and the scan goes on
        // behind it.
        if (!replaced)
            decoded += text[i++];
    }
    return decoded;
}

TCore_HttpManager::TCore_HttpManager(THttpManagerSettings settings)
    : TCore_WorkerThread(QStringLiteral("HTTP manager")), m_settings(std::move(settings))
{
}

// The thread must end while this class's members still exist, since Execute uses m_lock, m_jobs
// and m_settings; the base destructor would run too late.
TCore_HttpManager::~TCore_HttpManager() { Stop(); }

void TCore_HttpManager::SetSettings(const THttpManagerSettings &settings)
{
    std::lock_guard lock(m_lock);
    m_settings = settings;
}

bool TCore_HttpManager::IsInternetConnected() const
{
    std::function<bool()> test;
    QString address;
    {
        std::lock_guard lock(m_lock);
        test = m_settings.ConnectionTest;
        address = m_settings.ServerAddress;
    }
    // Called on the copy with the lock released, so a slow test does not block the other methods.
    return test ? test() : !address.trimmed().isEmpty();
}

std::optional<TTicketList> TCore_HttpManager::LoadReleaseHistory() const
{
    THttpManagerSettings settings;
    {
        std::lock_guard lock(m_lock);
        settings = m_settings;
    }
    QString address = settings.ReleaseHistoryAddress.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    if (settings.ConnectionTest && !settings.ConnectionTest())
        return std::nullopt;
    if (!address.endsWith(u'/'))
        address += u'/';

    const QString url = address + QStringLiteral("history.php?type=%1&tag=%2&build=%3&status=%4")
                                      .arg(QString::number(1),
                                           QString::fromLatin1(QUrl::toPercentEncoding(
                                               VersionMajorPart(settings.FileVersion))),
                                           QString::fromLatin1(QUrl::toPercentEncoding(
                                               VersionRestPart(settings.FileVersion))),
                                           QString::number(6));
    TNet_Transfer transfer;
    TTransferLimits limits = settings.Limits;
    limits.MaxBytes = MaxReplyBytes;
    transfer.SetLimits(limits);
    // The local settings copy shares ownership of the flag, so the flag outlives the transfer even
    // when SetSettings replaces the original meanwhile.
    transfer.SetCancelFlag(settings.Cancel.get());
    QByteArray body;
    const TTransferResult result = transfer.Get(url, body);
    // Checked before the error, so that a cancelled request gives nothing instead of throwing.
    if (result.Cancelled)
        return std::nullopt;

    QString cause = result.Error;
    TTicketList tickets;
    if (result.Ok && !tickets.LoadFromXml(DecodeReplyText(body)))
        cause = QStringLiteral("the reply is not a ticket list");
    if (!result.Ok || !cause.isEmpty()) {
        const QString message =
            QStringLiteral("Could not load release history from webserver: '%1'").arg(HostOf(address));
        if (settings.EventLog)
            settings.EventLog(2, message + QStringLiteral(" (") + cause + u')');
        throw std::runtime_error(message.toStdString());
    }
    return tickets;
}

QString TCore_HttpManager::VersionMajorPart(const QString &version)
{
    const qsizetype dot = version.lastIndexOf(u'.');
    return dot < 0 ? QString() : version.left(dot);
}

QString TCore_HttpManager::VersionRestPart(const QString &version)
{
    const qsizetype dot = version.lastIndexOf(u'.');
    return dot < 0 ? version : version.mid(dot + 1);
}

bool TCore_HttpManager::ReadAnswer(const QString &answer, uint8_t kind)
{
    const TIniText ini(answer);
    {
        std::lock_guard lock(m_lock);
        // Stored before the kind is looked at, so LastMessage also serves a refused answer; it is
        // empty when the answer has no such value.
        m_lastMessage = ini.ReadString(QStringLiteral("Message"), QStringLiteral("Value"), QString());
    }
    if (kind != 1)
        return false;
    return ini.ReadResult(QStringLiteral("Update"), QStringLiteral("Status"), false);
}

QString TCore_HttpManager::LastMessage() const
{
    std::lock_guard lock(m_lock);
    return m_lastMessage;
}

void TCore_HttpManager::QueueJob(THttpJob job)
{
    std::lock_guard lock(m_lock);
    m_jobs.push_back(std::move(job));
}

void TCore_HttpManager::Execute()
{
    // A stop request ends a post under way.
    std::atomic<bool> stopping = false;
    // Declared after the flag it sets, so it is destroyed first and cannot write to a dead flag.
    // If stop was already requested, it runs at once.
    const std::stop_callback onStop(StopToken(), [&stopping] { stopping = true; });
    TNet_Transfer transfer;
    transfer.SetCancelFlag(&stopping);

    while (!StopRequested()) {
        std::optional<THttpJob> job;
        THttpManagerSettings settings;
        {
            std::lock_guard lock(m_lock);
            settings = m_settings;
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        if (job) {
            try {
                TTransferLimits limits = settings.Limits;
                limits.MaxBytes = MaxReplyBytes;
                transfer.SetLimits(limits);
                bool ok = false;
                QString message;
                if (job->Address.trimmed().isEmpty()) {
                    message = QStringLiteral("no address");
                } else {
                    QByteArray reply;
                    const TTransferResult result =
                        transfer.Post(job->Address, job->Document, job->ContentType, job->ContentEncoding, reply);
                    // Leaves the loop, not only the try block; the job is already off the queue
                    // and ends without a log line.
                    if (result.Cancelled)
                        break;
                    if (result.Ok) {
                        // ReadAnswer and LastMessage take m_lock themselves; std::mutex is not
                        // recursive, so the block above must have released it.
                        ok = ReadAnswer(DecodeReplyText(reply), job->Kind);
                        message = LastMessage();
                    } else {
                        message = result.Error;
                    }
                }
                if (settings.EventLog) {
                    if (ok)
                        settings.EventLog(1, job->SuccessText);
                    else
                        settings.EventLog(2, FillPlaceholders(job->FailureFormat, {message}));
                }
            } catch (...) {
                // One failing job never ends the loop.
            }
        }
        // One job per pass, so queued jobs have this wait between them. The lower bound of 1 keeps
        // a zero from spinning the loop and a negative value from waiting without end, as -1 does
        // in TNet_IdleWorker.
        if (WaitForStop(std::max(1, settings.PollMs)))
            break;
    }
}
