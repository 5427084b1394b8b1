#pragma once
// The HTTP manager: the release history of the running version from the
// maker's history service, the "is there a connection" test of the update
// check, and a worker thread with a queue of jobs that post an XML document
// and read an INI answer (nothing queues jobs yet; the thread looks at the
// empty queue once a second).
//
// Without a service address nothing is ever sent.

#include "network/CurlTransfer.h"
#include "platform/WorkerThread.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// One change ticket of the release history, as the service sends it
// (title and description still encoded).
class TTicket {
public:
    int32_t PrimaryKey = 0;
    QString Title;
    QString Description;
    QString Priority;
    QString Status;
    QString Type;
    QString Tag;
    QString SeqNumber;

    QString GetTitle() const;
    QString GetDescription() const;
};

class TTicketList {
public:
    // Adds one ticket per child of the top-level DATA element; nothing
    // when there is none. False when the text is not XML.
    bool LoadFromXml(const QString &text);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    // Null past the end.
    const TTicket *GetItem(int index) const;

private:
    QList<TTicket> m_items;
};

// The entity references of the history service, replaced in one pass
// ("&#xDF;" gives "ss"; "&amp;lt;" gives "&lt;").
QString DecodeTicketText(const QString &text);

// A job of the queue: post Document to Address and judge the answer.
struct THttpJob {
    QString SuccessText;
    // One "%s" for the answer's [Message] Value.
    QString FailureFormat;
    QString Address;
    QString ContentType;
    QString ContentEncoding;
    QByteArray Document;  // UTF-16 with its byte-order mark
    uint8_t Kind = 0;     // 1: [Update] Status decides; any other never succeeds
};

struct THttpManagerSettings {
    // The history service ([Update] ReleaseHistoryAddress), e.g.
    // "https://history.example.org/"; empty: LoadReleaseHistory gives none.
    QString ReleaseHistoryAddress;
    // The update server ([Update] ServerAddress); IsInternetConnected is
    // true when it is set (tests may replace the test). The release
    // history is asked only when the test, if one is given, passes.
    QString ServerAddress;
    std::function<bool()> ConnectionTest;
    // Time-outs of the history request and the jobs (replies are read with
    // at most 1 MiB whatever MaxBytes says).
    TTransferLimits Limits;
    // The running program's file version, e.g. "2.0.1.93".
    QString FileVersion;
    // Event-log line: type 1 information, 2 error; source HttpManager.
    std::function<void(int type, const QString &text)> EventLog;
    int PollMs = 1000;
    // Set (from any thread) to stop a LoadReleaseHistory under way, which
    // then gives none.
    std::shared_ptr<std::atomic<bool>> Cancel;
};

class TCore_HttpManager : public TCore_WorkerThread {
public:
    explicit TCore_HttpManager(THttpManagerSettings settings = {});
    ~TCore_HttpManager() override;

    void SetSettings(const THttpManagerSettings &settings);
    bool IsInternetConnected() const;
    // The tickets of the running version; none without a history address,
    // when not connected, or when Cancel was set. Throws
    // std::runtime_error "Could not load release history from webserver:
    // '<host>'" when the request or the reply fails (the cause goes to the
    // event log). Any thread; its own connection.
    std::optional<TTicketList> LoadReleaseHistory() const;
    static QString VersionMajorPart(const QString &version);
    static QString VersionRestPart(const QString &version);
    bool EventSaved() { return true; }
    // Reads the answer of a job; remembers [Message] Value.
    bool ReadAnswer(const QString &answer, uint8_t kind);
    QString LastMessage() const;
    void QueueJob(THttpJob job);

protected:
    void Execute() override;

private:
    mutable std::mutex m_lock;
    THttpManagerSettings m_settings;
    std::deque<THttpJob> m_jobs;
    QString m_lastMessage;
};
