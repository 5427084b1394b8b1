#pragma once
// A blocking test client for the client network (publisher, board, horn and
// voice ports). It speaks the wire format on its own, written from the
// protocol description and not from the server's framing code, so that a
// fault in the server's frames shows up here instead of being mirrored.
//
// Frame: magic A0 A2, i16 type, i32 payload length (all little-endian),
// payload. Text payloads are Windows-1252 (format 1) or UTF-16LE (format 2);
// a compressed text is one zlib stream of the UTF-16LE text.
//
// Every wait is bounded; the destructor closes the socket. A protocol fault
// seen on the way (wrong magic, impossible length, a zlib stream with bytes
// after its end) is kept in Error() and ends the reading.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace NetTest {

namespace Packet {
enum : int16_t {
    Hello = 1,
    Accept = 2,
    Reject = 3,
    Goodbye = 4,
    GoodbyeReply = 5,
    Text = 49,
    Binary = 50,
    ClientOptions = 52,
    KeepAlive = 65,
};
} // namespace Packet

struct TFrame {
    int16_t type = 0;
    QByteArray payload;
};

// The server's answer to a hello.
struct THelloAnswer {
    int16_t type = 0;        // Accept, Reject or whatever came
    uint16_t reason = 0xFFFF; // Reject only
    uint16_t constant = 0;   // Reject only: always 2
    uint32_t port = 0;       // Reject only
    bool Accepted() const { return type == Packet::Accept; }
};

// One received text message, its pairs in the order sent.
struct TMessage {
    std::vector<std::pair<QString, QString>> pairs;
    QString text;             // the decoded text as it came (escaped)
    bool compressed = false;  // the payload was a zlib stream

    bool Has(const QString &key) const
    {
        for (const auto &p : pairs)
            if (p.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QString Get(const QString &key, const QString &fallback = QString()) const
    {
        for (const auto &p : pairs)
            if (p.first.compare(key, Qt::CaseInsensitive) == 0)
                return p.second;
        return fallback;
    }
    qint64 GetInt(const QString &key, qint64 fallback = 0) const
    {
        bool ok = false;
        const qint64 v = Get(key).toLongLong(&ok);
        return ok ? v : fallback;
    }
    QString Command() const { return Get(QStringLiteral("Command")); }
    uint32_t Id() const { return static_cast<uint32_t>(GetInt(QStringLiteral("@MessageId"), 0)); }
    // The keys in order (the @MessageId and Command pairs included).
    QStringList Keys() const
    {
        QStringList keys;
        for (const auto &p : pairs)
            keys << p.first;
        return keys;
    }
};

// --- Encodings -------------------------------------------------------------

inline QString Unescape(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'/' && i + 1 < s.size()) {
            const QChar n = s[i + 1];
            QChar r;
            if (n == u's') r = u'/';
            else if (n == u'e') r = u'=';
            else if (n == u'i') r = u'|';
            else if (n == u'c') r = QChar(10);
            else if (n == u'n') r = QChar(13);
            if (!r.isNull()) {
                out += r;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

inline QString Escape(const QString &s)
{
    QString out;
    for (const QChar c : s) {
        if (c == u'/') out += u"/s";
        else if (c == u'=') out += u"/e";
        else if (c == u'|') out += u"/i";
        else if (c == QChar(10)) out += u"/c";
        else if (c == QChar(13)) out += u"/n";
        else out += c;
    }
    return out;
}

// Splits a serialised message into its pairs ("key=value|" ..., CR LF).
inline std::vector<std::pair<QString, QString>> ParsePairs(QString text)
{
    std::vector<std::pair<QString, QString>> pairs;
    if (text.endsWith(u"\r\n"))
        text.chop(2);
    const QStringList pieces = text.split(u'|');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        if (i == pieces.size() - 1 && piece.size() <= 1)
            break;
        const qsizetype eq = piece.indexOf(u'=');
        if (eq < 0)
            continue;
        pairs.emplace_back(Unescape(piece.left(eq)), Unescape(piece.mid(eq + 1)));
    }
    return pairs;
}

inline QString DecodeUtf16Le(const QByteArray &b)
{
    QString s;
    s.reserve(b.size() / 2);
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        s += QChar(static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
    return s;
}

inline QByteArray EncodeUtf16Le(const QString &s)
{
    QByteArray b;
    b.reserve(s.size() * 2);
    for (const QChar c : s) {
        b += static_cast<char>(c.unicode() & 0xFF);
        b += static_cast<char>(c.unicode() >> 8);
    }
    return b;
}

inline QString DecodeWindows1252(const QByteArray &b)
{
    // 0x80..0x9F differ from Latin-1; 0 marks the five unassigned bytes.
    static const char16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
        0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    QString s;
    s.reserve(b.size());
    for (const char ch : b) {
        const uint8_t u = static_cast<uint8_t>(ch);
        if (u >= 0x80 && u < 0xA0 && high[u - 0x80] != 0)
            s += QChar(high[u - 0x80]);
        else
            s += QChar(static_cast<char16_t>(u));
    }
    return s;
}

// Inflates one whole zlib stream; nullopt when it is broken or has bytes
// after its end.
inline std::optional<QByteArray> Inflate(const QByteArray &in)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    QByteArray out;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole)
        return std::nullopt;
    return out;
}

inline bool LooksLikeZlib(const QByteArray &b)
{
    if (b.size() < 2)
        return false;
    const uint8_t c0 = static_cast<uint8_t>(b[0]), c1 = static_cast<uint8_t>(b[1]);
    return (c0 & 0x0F) == 8 && ((c0 << 8) | c1) % 31 == 0;
}

inline QByteArray Le16(uint16_t v)
{
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    return QByteArray(b, 2);
}
inline QByteArray Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v & 0xFFFF)) + Le16(static_cast<uint16_t>(v >> 16)); }
inline uint16_t ReadLe16(const QByteArray &b, qsizetype at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
inline uint32_t ReadLe32(const QByteArray &b, qsizetype at)
{
    return ReadLe16(b, at) | (static_cast<uint32_t>(ReadLe16(b, at + 2)) << 16);
}

// The whole frame: header and payload. The length field may be given
// separately to build broken frames.
inline QByteArray Frame(int16_t type, const QByteArray &payload)
{
    return QByteArray("\xA0\xA2", 2) + Le16(static_cast<uint16_t>(type)) +
           Le32(static_cast<uint32_t>(payload.size())) + payload;
}
inline QByteArray FrameHeader(int16_t type, int32_t length)
{
    return QByteArray("\xA0\xA2", 2) + Le16(static_cast<uint16_t>(type)) + Le32(static_cast<uint32_t>(length));
}

// --- The client --------------------------------------------------------------

} // namespace NetTest

// The client itself: NetTest::TFrame and NetTest::TMessage are what it reads.
class TNetTestClient {
public:
    using TFrame = NetTest::TFrame;
    using TMessage = NetTest::TMessage;
    using THelloAnswer = NetTest::THelloAnswer;
    TNetTestClient() = default;
    TNetTestClient(const TNetTestClient &) = delete;
    TNetTestClient &operator=(const TNetTestClient &) = delete;
    ~TNetTestClient() { Close(); }

    bool Connect(const char *host, uint16_t port, int timeoutMs = 10000)
    {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            return Fail("socket failed");
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, host, &addr.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            if (errno != EINPROGRESS)
                return Fail("connect failed");
            if (!WaitFor(POLLOUT, timeoutMs))
                return Fail("connect timed out");
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0)
                return Fail("connect refused");
        }
        m_eof = false;
        m_in.clear();
        m_frames.clear();
        m_lastKeepAliveSent = QDeadlineTimer(0);
        return true;
    }
    bool IsConnected() const { return m_fd >= 0; }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes with a reset instead of an orderly shutdown.
    void Abort()
    {
        if (m_fd >= 0) {
            const linger l{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        Close();
    }

    bool SendRaw(const QByteArray &bytes, int timeoutMs = 10000)
    {
        if (m_fd < 0)
            return false;
        const QDeadlineTimer deadline(timeoutMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (deadline.hasExpired() || !WaitFor(POLLOUT, Remaining(deadline)))
                return false;
        }
        return true;
    }
    bool SendFrame(int16_t type, const QByteArray &payload = QByteArray()) { return SendRaw(NetTest::Frame(type, payload)); }

    // Says hello and waits for the answer (nullopt: none came in time).
    std::optional<THelloAnswer> Hello(uint16_t code, int16_t format = 2, int timeoutMs = 10000)
    {
        m_format = format;
        if (!SendFrame(NetTest::Packet::Hello, NetTest::Le16(code) + NetTest::Le16(static_cast<uint16_t>(format)) + NetTest::Le16(0)))
            return std::nullopt;
        const QDeadlineTimer deadline(timeoutMs);
        while (auto f = ReadFrame(Remaining(deadline))) {
            if (f->type == NetTest::Packet::KeepAlive) {
                ++m_keepAlives;
                continue;
            }
            THelloAnswer a;
            a.type = f->type;
            if (f->type == NetTest::Packet::Reject) {
                if (f->payload.size() < 8) {
                    m_error = QStringLiteral("reject payload of %1 bytes").arg(f->payload.size());
                    return std::nullopt;
                }
                a.reason = NetTest::ReadLe16(f->payload, 0);
                a.constant = NetTest::ReadLe16(f->payload, 2);
                a.port = NetTest::ReadLe32(f->payload, 4);
            }
            return a;
        }
        return std::nullopt;
    }
    bool Options(uint8_t compression) { return SendFrame(NetTest::Packet::ClientOptions, QByteArray(5, '\0') + char(compression) + QByteArray(4, '\0')); }
    bool KeepAlive() { return SendFrame(NetTest::Packet::KeepAlive); }
    bool Goodbye() { return SendFrame(NetTest::Packet::Goodbye); }
    // A text from the client: always UTF-16LE.
    bool SendText(const QString &text) { return SendFrame(NetTest::Packet::Text, NetTest::EncodeUtf16Le(text)); }

    // With ms > 0 the reads answer the server's need for signs of life: a
    // keep-alive goes out whenever ms passed since the last one.
    void SetAutoKeepAlive(int ms) { m_autoKeepAliveMs = ms; }

    // The next frame, or nullopt after timeoutMs, on close or on a fault.
    std::optional<TFrame> ReadFrame(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (!m_frames.empty()) {
                TFrame f = std::move(m_frames.front());
                m_frames.pop_front();
                return f;
            }
            if (m_fd < 0 || m_eof || !m_error.isEmpty())
                return std::nullopt;
            MaybeKeepAlive();
            const int wait = m_autoKeepAliveMs > 0 ? std::min(Remaining(deadline), m_autoKeepAliveMs) : Remaining(deadline);
            if (!Pump(wait) && deadline.hasExpired())
                return std::nullopt;
            if (deadline.hasExpired() && m_frames.empty())
                return std::nullopt;
        }
    }

    // True when the server closes the connection within timeoutMs; frames
    // that come before stay readable.
    bool IsClosedByPeer(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_eof && m_fd >= 0 && m_error.isEmpty()) {
            if (deadline.hasExpired())
                return false;
            Pump(Remaining(deadline));
        }
        return m_eof;
    }

    // The next text message; keep-alives are counted, other frames kept in
    // OtherFrames().
    std::optional<TMessage> ReadMessage(int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (auto f = ReadFrame(Remaining(deadline))) {
            if (f->type == NetTest::Packet::KeepAlive) {
                ++m_keepAlives;
                continue;
            }
            if (f->type != NetTest::Packet::Text) {
                m_other.push_back(std::move(*f));
                continue;
            }
            return Decode(f->payload);
        }
        return std::nullopt;
    }

    // Reads until a message with this command comes; the others are counted
    // in SkippedMessages().
    std::optional<TMessage> WaitForCommand(const QString &command, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (auto m = ReadMessage(Remaining(deadline))) {
            if (m->Command() == command)
                return m;
            ++m_skipped;
        }
        return std::nullopt;
    }

    // Every message that comes within forMs (less when the server closes).
    std::vector<TMessage> Collect(int forMs)
    {
        std::vector<TMessage> all;
        const QDeadlineTimer deadline(forMs);
        while (!deadline.hasExpired()) {
            if (auto m = ReadMessage(Remaining(deadline)))
                all.push_back(std::move(*m));
            else if (m_eof || m_fd < 0 || !m_error.isEmpty())
                break;
        }
        return all;
    }

    // A text payload as this session's format makes it (compressed streams
    // recognised by their zlib header and inflated as UTF-16LE).
    std::optional<TMessage> Decode(const QByteArray &payload)
    {
        TMessage m;
        if (NetTest::LooksLikeZlib(payload)) {
            const auto plain = NetTest::Inflate(payload);
            if (!plain) {
                m_error = QStringLiteral("broken or padded zlib stream of %1 bytes").arg(payload.size());
                return std::nullopt;
            }
            m.compressed = true;
            m.text = NetTest::DecodeUtf16Le(*plain);
        } else {
            m.text = m_format == 1 ? NetTest::DecodeWindows1252(payload) : NetTest::DecodeUtf16Le(payload);
        }
        m.pairs = NetTest::ParsePairs(m.text);
        return m;
    }

    int KeepAlivesSeen() const { return m_keepAlives; }
    int SkippedMessages() const { return m_skipped; }
    std::vector<TFrame> &OtherFrames() { return m_other; }
    bool ClosedByPeer() const { return m_eof; }
    QString Error() const { return m_error; }
    int Format() const { return m_format; }
    int Fd() const { return m_fd; }

private:
    static int Remaining(const QDeadlineTimer &d) { return static_cast<int>(std::max<qint64>(0, d.remainingTime())); }

    bool Fail(const char *what)
    {
        m_error = QString::fromLatin1(what);
        Close();
        return false;
    }

    bool WaitFor(short events, int timeoutMs)
    {
        pollfd p{m_fd, events, 0};
        int rc;
        do
            rc = ::poll(&p, 1, timeoutMs);
        while (rc < 0 && errno == EINTR);
        return rc > 0;
    }

    void MaybeKeepAlive()
    {
        if (m_autoKeepAliveMs > 0 && m_fd >= 0 && !m_eof && m_lastKeepAliveSent.hasExpired()) {
            SendRaw(NetTest::Frame(NetTest::Packet::KeepAlive, {}), 1000);
            m_lastKeepAliveSent = QDeadlineTimer(m_autoKeepAliveMs);
        }
    }

    // Reads what arrives within timeoutMs and cuts complete frames; false
    // when nothing came.
    bool Pump(int timeoutMs)
    {
        if (!WaitFor(POLLIN, timeoutMs))
            return false;
        char buf[65536];
        bool any = false;
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) {
                m_in.append(buf, n);
                any = true;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                m_eof = true;
            break;
        }
        while (m_in.size() >= 8 && m_error.isEmpty()) {
            if (static_cast<uint8_t>(m_in[0]) != 0xA0 || static_cast<uint8_t>(m_in[1]) != 0xA2) {
                m_error = QStringLiteral("frame without magic word");
                break;
            }
            const int32_t length = static_cast<int32_t>(NetTest::ReadLe32(m_in, 4));
            if (length < 0 || length > (64 << 20)) {
                m_error = QStringLiteral("frame length %1").arg(length);
                break;
            }
            if (m_in.size() < 8 + length)
                break;
            m_frames.push_back(TFrame{static_cast<int16_t>(NetTest::ReadLe16(m_in, 2)), m_in.mid(8, length)});
            m_in.remove(0, 8 + length);
        }
        return any || m_eof;
    }

    int m_fd = -1;
    bool m_eof = false;
    int m_format = 2;
    int m_keepAlives = 0;
    int m_skipped = 0;
    int m_autoKeepAliveMs = 0;
    QDeadlineTimer m_lastKeepAliveSent{0};
    QByteArray m_in;
    std::deque<TFrame> m_frames;
    std::vector<TFrame> m_other;
    QString m_error;
};
