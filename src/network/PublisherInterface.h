#pragma once
// The publisher interface: live-display and result-publishing clients get
// the live grid (zlib-compressed on request, at most four times a second),
// clock, race state, laps, group, record and schedule data, ticker texts,
// the configured language and the report logo as a file.

#include "network/ClientSession.h"
#include "network/InterfaceServer.h"

#include <cstdint>
#include <functional>
#include <memory>

class QFileInfo;

class TPublisher_Client final : public TBase_Client {
public:
    // Logos of this size or more are not sent.
    static constexpr int64_t MaxLogoSize = 1000000;

    using TBase_Client::TBase_Client;
    bool AcceptsClientType(uint16_t code) const override;

    // Sends the report logo (BINARY_METADATA, then the file in a binary
    // packet) unless this session already had this very file. The file is
    // read whole before anything goes out; a missing, too large or unreadable
    // file sends nothing and is reported (a notice, or a log line).
    void SendLogo();
    // BINARY_METADATA with FileName and FileSize, to this session only.
    void SendBinaryMetadata(const QString &fileName, int64_t size);

    // The interface hands on a new logo-refresh item: a missing or
    // unreadable logo may be reported again for it.
    void NewLogoRequest() { m_logoNoticeGiven = false; }

protected:
    // "RequestLogo" with the size of the logo the client holds (texts of a
    // session whose hello was not accepted never come here).
    void HandleText(const TNet_TextMessage &message) override;
    bool TakesText() const override { return true; }
    // Only a text naming "RequestLogo" can be one: escapes stand for none of
    // its letters, so such a command holds the name as it stands.
    bool MayActOnText(const QString &text) const override;
    bool TakesClientOptions() const override { return true; }

private:
    // CRC-32 of the last logo sent to this client (valid once one was sent).
    uint32_t m_lastLogoCrc = 0;
    bool m_logoSent = false;
    // A missing or unreadable logo was reported since the last logo-refresh
    // item.
    bool m_logoNoticeGiven = false;
    // The last logo refused for its size (path, size, modification time), so
    // that a client asking again is not reported again for the same file.
    QString m_refusedLogo;
};

class TPublisher_Interface final : public TBase_Interface {
public:
    // The grid goes out at most once in this many milliseconds.
    static constexpr int64_t GridIntervalMs = 250;

    // Reads at most maxBytes of a logo file into bytes; false with the
    // reason when the file cannot be read.
    using TLogoReader =
        std::function<bool(const QString &path, int64_t maxBytes, QByteArray &bytes, QString &error)>;

    TPublisher_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports);
    // With a reader of its own in place of plain file reading.
    TPublisher_Interface(TLogoReader reader, const TNet_Services &services, const TNet_ListenerPorts &ports);
    ~TPublisher_Interface() override;

    // The bytes of the logo file and their CRC-32, shared by the sessions.
    // The file is read again only when its path, size, modification or
    // status-change time changed, and once more when a file read while so
    // new that a change within the file system's time resolution could not
    // be seen has aged past that resolution. Null (and the
    // reason in error) when it cannot be read. Interface thread only; the
    // bytes stay valid until the next call.
    const QByteArray *Logo(const QFileInfo &info, uint32_t &crc, QString &error);

protected:
    std::unique_ptr<TBase_Client> NewSession(int socket) override;
    void HandleItem(const TDispatcherItem &item) override;

private:
    void HandleGrid(const TDispatcherItem &item);
    void HandleLogoRefresh(const TDispatcherItem &item);

    struct TLogoCache;
    TLogoReader m_readLogo;
    std::unique_ptr<TLogoCache> m_logo;

    // Clock reading when the last new grid went out.
    int64_t m_lastGridMs = 0;
    bool m_gridSent = false;
    // Stamp of the last grid item broadcast: the same grid again (a session
    // accepted later) is not held back by the rate limit.
    uint64_t m_lastGridStamp = 0;
};

// The publisher's messages, built from dispatcher items without any session.
namespace PublisherCommands {
// The most rows a grid message carries (the dispatcher posts no more).
constexpr int MaxGridRows = 30;
// The message the publisher sends for the item: EVENT_DATA, GRID_UPDATE
// (compressible), GROUP_INFO, RECORD_INFO, CLOCK_UPDATE, COUNTDOWN,
// AFTERTIME, DIVERGENCE, STATE_UPDATE, LAPDATA, TICKER_DATA, CONFIG_UPDATE
// (with languageIndex). Null for the logo refresh, which is no message, and
// for codes the publisher does not handle.
std::unique_ptr<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex = -1);
// BINARY_METADATA announcing a file.
std::unique_ptr<TNet_TextMessage> BinaryMetadata(const QString &fileName, int64_t size);
} // namespace PublisherCommands
