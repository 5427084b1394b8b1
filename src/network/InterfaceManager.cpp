/*
 * Builds the four client interfaces, starts, reconfigures and stops them together, and reports a
 * server thread that hangs. Settings arrive through SetParameters, which must come before Start
 * for an interface to listen; later changes take effect through ApplySettings. Both Start and
 * ApplySettings refresh the shared ports before the interfaces act. A timer calls Watchdog, which
 * compares each loop's time stamp with the clock.
 */
#include "network/InterfaceManager.h"

#include "common/Clock.h"
#include "model/Parameter.h"
#include "network/BoardInterface.h"
#include "network/DataDispatcher.h"
#include "network/PublisherInterface.h"
#include "network/SignalInterface.h"
#include "platform/LogFile.h"

namespace {

// A server thread silent for longer than this is reported.
constexpr int64_t SilentLoopMs = 5000;
constexpr int WatchdogIntervalMs = 1000;

} // namespace

TCore_InterfaceManager::TCore_InterfaceManager(const TNet_Services &services) : m_services(services) {
    // The position is the index that Interface(kind) looks up with int(kind), so this order must
    // follow the values of TNet_InterfaceKind.
    m_interfaces.push_back(std::make_unique<TVoice_Interface>(m_services, m_ports));
    m_interfaces.push_back(std::make_unique<TBoard_Interface>(m_services, m_ports));
    m_interfaces.push_back(std::make_unique<TSignal_Interface>(m_services, m_ports));
    m_interfaces.push_back(std::make_unique<TPublisher_Interface>(m_services, m_ports));
    m_reportedSilent.assign(m_interfaces.size(), false);
    m_watchdog.setInterval(WatchdogIntervalMs);
    QObject::connect(&m_watchdog, &QTimer::timeout, [this] { Watchdog(); });
}

TCore_InterfaceManager::~TCore_InterfaceManager() { Stop(); }

void TCore_InterfaceManager::SetParameters(const TCore_Parameter *parameters) {
    m_parameters = parameters;
    for (auto &interface : m_interfaces)
        interface->SetParameters(parameters);
    UpdatePorts();
}

void TCore_InterfaceManager::UpdatePorts() {
    if (!m_parameters)
        return;
    m_ports.Publisher = m_parameters->PublisherInterface.ListenerPort;
    m_ports.Board = m_parameters->BoardInterface.ListenerPort;
    m_ports.Signal = m_parameters->HornInterface.ListenerPort;
    m_ports.Voice = m_parameters->VoiceInterface.ListenerPort;
}

void TCore_InterfaceManager::Start() {
    UpdatePorts();
    for (auto &interface : m_interfaces)
        if (!interface->IsListening())
            interface->Start();
    // Set even when an interface could not listen: ApplySettings then passes, and
    // TBase_Interface::ApplySettings tries an activated one again.
    m_started = true;
    SendConfiguration();
    m_watchdog.start();
}

void TCore_InterfaceManager::ApplySettings() {
    if (!m_started)
        return;
    UpdatePorts();
    for (auto &interface : m_interfaces)
        interface->ApplySettings();
}

void TCore_InterfaceManager::SendConfiguration() {
    // Counts requests, not posts: with two interfaces listening it rises by one while two items
    // are posted.
    ++m_configurationsSent;
    if (!m_dispatcher)
        return;
    for (auto &interface : m_interfaces)
        if (interface->IsListening())
            m_dispatcher->PostConfiguration();
}

void TCore_InterfaceManager::Stop() {
    m_watchdog.stop();
    for (auto &interface : m_interfaces)
        interface->Stop();
}

TBase_Interface *TCore_InterfaceManager::GetInterface(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_interfaces[size_t(index)].get();
}

std::vector<INet_ItemTarget *> TCore_InterfaceManager::Targets() const {
    // The manager keeps ownership; the pointers hold as long as it lives, since the list is not
    // changed after the constructor.
    std::vector<INet_ItemTarget *> targets;
    for (const auto &interface : m_interfaces)
        targets.push_back(interface.get());
    return targets;
}

void TCore_InterfaceManager::Watchdog() {
    // The same choice as in TBase_Interface::Clock, which the server loop stamps with; times of
    // two different clocks could not be compared.
    const int64_t now = (m_services.Clock ? *m_services.Clock : SystemClock()).NowMs();
    for (size_t i = 0; i < m_interfaces.size(); ++i) {
        const TBase_Interface &interface = *m_interfaces[i];
        const int64_t stamp = interface.LoopStampMs();
        // An idle loop still stamps about once a second. With stamp 1000, a check at 6000 finds
        // 5000 ms and stays quiet; one at 7000 logs 6000 ms.
        const bool silent = interface.IsListening() && now - stamp > SilentLoopMs;
        if (silent && !m_reportedSilent[i] && m_services.Platform.LogManager)
            m_services.Platform.LogManager->WriteLog(
                TCore_LogManager::SystemLogId,
                QStringLiteral("%1: the server thread has not run for %2 ms")
                    .arg(interface.SectionName(), QString::number(now - stamp)),
                lkError);
        m_reportedSilent[i] = silent;
    }
}
