/*
 * Reports the program's version to an update server, asks what it offers and turns the answer into
 * a notice text. In TUpdateCheck the server calls go through Request, which builds the address and
 * records errors, and LoadAnswer replaces the answer, its text and the offer together.
 * TCore_SoftwareUpdate runs one such check on its own thread after the core has started, working
 * on a copy of the settings. The settings and the last answer text are shared with other threads
 * under m_lock.
 */
#include "network/SoftwareUpdate.h"

#include "common/TextCodec.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <stop_token>

namespace {

const QString ScriptFolder = QStringLiteral("/script/");

} // namespace

TUpdateCheck::TUpdateCheck(TSoftwareUpdateSettings settings) : m_settings(std::move(settings)) {
    // The transfer is given the address of this object's own flag, so the flag must stay in place
    // while the transfer is in use.
    m_transfer.SetLimits(m_settings.Limits);
    m_transfer.SetCancelFlag(&m_cancel);
}

TUpdateCheck::~TUpdateCheck() = default;

// An address of "host//" gives "host/script/". One made only of blanks and slashes gives an empty
// string, which callers take as no server being set.
QString TUpdateCheck::ScriptBase() const {
    QString address = m_settings.ServerAddress.trimmed();
    while (address.endsWith(u'/'))
        address.chop(1);
    if (address.isEmpty())
        return {};
    return address + ScriptFolder;
}

// The result is never empty: for "3.1", index 1 gives "1" and index 2 gives "0", so the query has
// a value for all four parts.
QString TUpdateCheck::GetVersionPart(int index) const {
    const QStringList parts = m_settings.FileVersion.split(u'.');
    if (index < 0 || index >= parts.size())
        return QStringLiteral("0");
    const QString part = parts[index].trimmed();
    return part.isEmpty() ? QStringLiteral("0") : part;
}

QString TUpdateCheck::VersionQuery() const {
    const auto part = [this](int index) { return QString::fromLatin1(QUrl::toPercentEncoding(GetVersionPart(index))); };
    // The four-argument form of arg replaces all markers in one pass. An encoded part such as
    // "%26" is therefore not mistaken for a marker, as it could be with chained calls.
    return QStringLiteral("AppType=20&MajorID=%1&MinorID=%2&ReleaseID=%3&CompilationID=%4")
        .arg(part(0), part(1), part(2), part(3));
}

// On false, body is empty and m_lastError holds the reason; success clears the error.
bool TUpdateCheck::Request(const QString &script, const QString &query, QString &body) {
    body.clear();
    const QString base = ScriptBase();
    if (base.isEmpty()) {
        m_lastError = QStringLiteral("No update server address is set");
        return false;
    }
    // The flag stays set after a cancel: a request started after it (a race
    // with the caller that cancelled) must not go out either.
    if (m_cancel) {
        m_lastError = QStringLiteral("Cancelled");
        return false;
    }
    QByteArray bytes;
    const TTransferResult result = m_transfer.Get(base + script + u'?' + query, bytes);
    if (!result.Ok) {
        m_lastError = result.Error.isEmpty() ? QStringLiteral("Request failed") : result.Error;
        return false;
    }
    m_lastError.clear();
    body = DecodeReplyText(bytes);
    return true;
}

bool TUpdateCheck::ReportVersion() {
    // Request checks this too, but the early return below would otherwise report success with no
    // address set.
    if (ScriptBase().isEmpty()) {
        m_lastError = QStringLiteral("No update server address is set");
        return false;
    }
    // Nothing is reported before the core has started; that is no failure.
    if (m_settings.CoreStarted && !m_settings.CoreStarted())
        return true;
    QString body;
    return Request(QStringLiteral("version.php"), VersionQuery(), body);
}

// False can mean that the core has not started, the request failed, the answer was empty or
// nothing is offered.
bool TUpdateCheck::CheckForUpdates() {
    if (m_settings.CoreStarted && !m_settings.CoreStarted())
        return false;
    QString body;
    if (!Request(QStringLiteral("update.php"), VersionQuery(), body))
        return false;
    // An empty answer offers nothing and keeps what the last one said.
    if (body.trimmed().isEmpty())
        return false;
    LoadAnswer(body);
    return m_offer.Any();
}

bool TUpdateCheck::TestConnectivity() {
    QString body;
    if (!Request(QStringLiteral("connectivity.php"), QString(), body))
        return false;
    // A completed transfer is not enough: a reply without this text counts as no connection.
    return body.contains(QStringLiteral("Connectivity=1"));
}

void TUpdateCheck::LoadAnswer(const QString &text) {
    // Cleared first so that no key of an earlier answer survives, and the offer is read last
    // because it is derived from the parsed answer.
    m_answer.Clear();
    m_answer.Parse(text);
    m_answerText = text;
    m_offer = TUpdateOffer::Read(m_answer);
}

// Feeds a local file through the same path as a server reply. If reading fails, the previous
// answer and offer stay.
bool TUpdateCheck::LoadPackageInfo(const QString &path) {
    QString text;
    if (!TextCodec::ReadTextFile(path, text)) {
        m_lastError = QStringLiteral("Cannot read %1").arg(path);
        return false;
    }
    LoadAnswer(TextCodec::SplitLines(text).join(QStringLiteral("\r\n")));
    return true;
}

QString TUpdateCheck::NewVersionText() const {
    const QString section = QStringLiteral("Version");
    return QStringLiteral("v%1.%2.%3.%4")
        .arg(m_answer.ReadInteger(section, QStringLiteral("Major"), 0))
        .arg(m_answer.ReadInteger(section, QStringLiteral("Minor"), 0))
        .arg(m_answer.ReadInteger(section, QStringLiteral("Release"), 0))
        .arg(m_answer.ReadInteger(section, QStringLiteral("Compilation"), 0));
}

QString TUpdateCheck::NoticeText() const {
    static const QString fallback = QStringLiteral("A new QOR Version is available for downloading: %s");
    const QString marker = QStringLiteral("%s");
    QString format = m_settings.NoticeFormat ? m_settings.NoticeFormat() : QString();
    // The text comes from a language file: it is never used as a format,
    // only its one "%s" is replaced; a text without exactly one falls back.
    if (format.count(marker) != 1)
        format = fallback;
    // For "New: %s!" the marker is at 5, so the text before it and the "!" from position 7 on are
    // kept around the version.
    const qsizetype at = format.indexOf(marker);
    return format.left(at) + NewVersionText() + format.mid(at + marker.size());
}

TCore_SoftwareUpdate::TCore_SoftwareUpdate(TSoftwareUpdateSettings settings)
    : TCore_WorkerThread(QStringLiteral("software update")), m_settings(std::move(settings)) {}

// Execute uses members of this class, so the thread must end before they are destroyed.
TCore_SoftwareUpdate::~TCore_SoftwareUpdate() { Stop(); }

// Execute copies the settings once when it begins; a later change does not reach that pass.
void TCore_SoftwareUpdate::SetSettings(const TSoftwareUpdateSettings &settings) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_settings = settings;
}

TSoftwareUpdateSettings TCore_SoftwareUpdate::Settings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_settings;
}

TIniText TCore_SoftwareUpdate::LastAnswer() const {
    QString text;
    {
        // Only the copy is made under the lock; parsing happens outside it, so the worker is not
        // held up.
        std::lock_guard<std::mutex> guard(m_lock);
        text = m_lastAnswerText;
    }
    return TIniText(text);
}

void TCore_SoftwareUpdate::Execute() {
    const TSoftwareUpdateSettings settings = Settings();
    if (WaitForStop(std::max(0, settings.StartDelayMs)))
        return;
    // Nothing goes out before the core has started.
    while (settings.CoreStarted && !settings.CoreStarted())
        if (WaitForStop(50))
            return;

    // Declared before the stop callback and so destroyed after it: the callback cannot run on a
    // check that is gone. If a stop was already requested, the callback runs at once on
    // registration.
    TUpdateCheck check(settings);
    // A stop request aborts a request in flight at once.
    const std::stop_callback cancelOnStop(StopToken(), [&check] { check.Cancel(); });
    // Without a connection test of its own the address alone decides.
    const bool connected = settings.IsInternetConnected ? settings.IsInternetConnected() : true;
    // The order matters: without a connection or an address nothing is sent, and a failed version
    // report skips the update query.
    if (connected && !check.ScriptBase().isEmpty() && check.ReportVersion()) {
        const bool offered = check.CheckForUpdates();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_lastAnswerText = check.AnswerText();
        }
        // Only a software package leads to a notice, though the answer text is stored either way.
        // The lock is already released, so PostNotice may call LastAnswer without a deadlock.
        if (offered && check.Offer().Flags[int(TPackageKind::Software)] && settings.PostNotice)
            settings.PostNotice(check.NoticeText());
    }
    // Set even when the check was skipped or failed, but not when a stop ended one of the waits
    // above.
    m_passDone = true;
    WaitForStop(-1);
}
