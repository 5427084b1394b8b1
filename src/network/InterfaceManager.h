#pragma once
// The interface manager: owns the four client interfaces (voice, board,
// signal, publisher, in this order), starts and reconfigures them, watches
// their server threads and stops them.
//
// The interfaces exist from the manager's creation on, idle; Start makes
// the activated ones listen. The data dispatcher hands its items to them
// (Targets) from its own thread. Main thread otherwise.

#include "network/InterfaceServer.h"
#include "network/NetServices.h"

#include <QTimer>

#include <memory>
#include <vector>

class TCore_DataDispatcher;
class TCore_Parameter;

class TCore_InterfaceManager {
public:
    // Creates the four interfaces, idle. SetDispatcher names where
    // SendConfiguration posts.
    explicit TCore_InterfaceManager(const TNet_Services &services);
    ~TCore_InterfaceManager();
    TCore_InterfaceManager(const TCore_InterfaceManager &) = delete;
    TCore_InterfaceManager &operator=(const TCore_InterfaceManager &) = delete;

    void SetParameters(const TCore_Parameter *parameters);
    void SetDispatcher(TCore_DataDispatcher *dispatcher) { m_dispatcher = dispatcher; }

    // Starts the activated interfaces, sends the configuration and starts the
    // watchdog. Called once by the application's start.
    void Start();
    // The settings changed: each interface applies them, in list order.
    // Nothing before Start.
    void ApplySettings();
    // Posts item 603 once for each listening interface.
    void SendConfiguration();
    // Stops every interface (goodbye to their sessions). Called at shut-down.
    void Stop();

    bool IsStarted() const { return m_started; }
    // How often SendConfiguration was asked for.
    int ConfigurationsSent() const { return m_configurationsSent; }

    int Count() const { return int(m_interfaces.size()); }
    // The interface at that index; null past the end.
    TBase_Interface *GetInterface(int index) const;
    TBase_Interface *Interface(TNet_InterfaceKind kind) const { return GetInterface(int(kind)); }
    // The interfaces as the dispatcher's targets, in list order.
    std::vector<INet_ItemTarget *> Targets() const;

    // Once a second on the main thread: a listening interface whose server
    // thread has not woken for more than 5 s gets a log line (once until it
    // wakes again).
    void Watchdog();

private:
    // The ports a reject names, from the settings.
    void UpdatePorts();

    TNet_Services m_services;
    TNet_ListenerPorts m_ports;
    const TCore_Parameter *m_parameters = nullptr;
    TCore_DataDispatcher *m_dispatcher = nullptr;
    std::vector<std::unique_ptr<TBase_Interface>> m_interfaces;
    std::vector<bool> m_reportedSilent;
    QTimer m_watchdog;
    bool m_started = false;
    int m_configurationsSent = 0;
};
