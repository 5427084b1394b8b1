#pragma once
// The interface manager: the TCP servers of the voice, board, signal and
// publisher clients.
//
// For now it keeps only whether it was started: the servers, their sessions
// and their protocol come with the client network, so nothing listens yet.
//
// Main thread only.

class TCore_InterfaceManager {
public:
    TCore_InterfaceManager() = default;
    TCore_InterfaceManager(const TCore_InterfaceManager &) = delete;
    TCore_InterfaceManager &operator=(const TCore_InterfaceManager &) = delete;

    // Start and Stop only note the state; no server listens yet.
    void Start() { m_started = true; }
    void Stop() { m_started = false; }
    // Nothing to apply or send while there are no servers and clients; the
    // requests to send the configuration are counted, so that what asks
    // for them can be checked.
    void ApplySettings() {}
    void SendConfiguration() { ++m_configurationsSent; }

    bool IsStarted() const { return m_started; }
    int ConfigurationsSent() const { return m_configurationsSent; }

private:
    bool m_started = false;
    int m_configurationsSent = 0;
};
