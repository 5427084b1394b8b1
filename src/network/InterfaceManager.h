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

    // Creates the voice, board, signal and publisher interfaces, in that
    // order, with the settings, and starts those not listening.
    void Start() { m_started = true; }
    // Every interface stops listening; its thread is ended and waited for.
    void Stop() { m_started = false; }
    // Each interface applies its settings again.
    void ApplySettings() {}
    // Tells the clients of every listening interface the current language.
    void SendConfiguration() {}

    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};
