/*
 * Switches the main window's menus and race actions through the host interface, from two pieces of
 * state: whether an event is open and which race kind runs. The constructor brings both to "none"
 * and has the lock lists loaded. After that EventOpened and EventClosed switch the event side,
 * while the calls for the race windows record the kind and, for qualifying and final, block the
 * competing races. The host's switches are never read back, so the last call made decides what is
 * enabled.
 */
#include "app/SecurityManager.h"

#include "common/FileUtils.h"

// Init calls the host and the loader at once, so both must be ready for use before this object is
// created.
TCore_SecurityManager::TCore_SecurityManager(const QString &programFolder, ICore_SecurityHost &host,
                                             TCore_LockListLoader loadLockList)
    : m_programFolder(FolderWithSlash(programFolder)),
      m_host(host),
      m_loadLockList(std::move(loadLockList)) {
    Init();
}

void TCore_SecurityManager::Init() {
    m_eventOpen = false;
    m_raceKind = rkNone;

    for (TCore_MainMenu menu : {TCore_MainMenu::File, TCore_MainMenu::MasterData, TCore_MainMenu::Settings,
                                TCore_MainMenu::Tools, TCore_MainMenu::Windows, TCore_MainMenu::Help})
        m_host.SetMenuEnabled(menu, true);
    SetEventMenus(false);
    SetEventRaceActions(false);
    m_host.SetActionVisible(TCore_MainAction::OnlineRace, true);
    // Without an event the online race is what can run; switched on here so
    // that it does not depend on how the window was built.
    m_host.SetActionEnabled(TCore_MainAction::OnlineRace, true);

    // Calling an empty std::function throws, so without a loader the lists are skipped.
    if (m_loadLockList) {
        for (TCore_LockListKind kind : {TCore_LockListKind::Server, TCore_LockListKind::Voice,
                                        TCore_LockListKind::Board, TCore_LockListKind::Signal,
                                        TCore_LockListKind::Publisher})
            m_loadLockList(kind, m_programFolder + LockFileName(kind));
    }
}

void TCore_SecurityManager::EventOpened() {
    m_eventOpen = true;
    SetEventMenus(true);
    m_host.SetActionEnabled(TCore_MainAction::ImportData, true);
    SetEventRaceActions(true);
    m_host.SetActionEnabled(TCore_MainAction::OnlineRace, false);
    m_host.SetEventCaption(m_host.GetEventName());
}

void TCore_SecurityManager::EventClosed() {
    // Must come before the caption is set below, which would otherwise still show the name of the
    // closed event.
    m_host.ResetEvent();
    m_eventOpen = false;
    SetEventMenus(false);
    m_host.SetActionEnabled(TCore_MainAction::ImportData, true);
    SetEventRaceActions(false);
    m_host.SetActionEnabled(TCore_MainAction::OnlineRace, true);
    m_host.SetEventCaption(m_host.GetEventName());
}

// A race window that closes after its event was closed must not switch the
// event's race actions back on: with no event they would open race windows
// on nothing.
void TCore_SecurityManager::SetRaceRunning(TCore_RaceKind kind, bool running, TCore_MainAction otherRace) {
    m_raceKind = running ? kind : rkNone;
    // A final window closing with an event open gives true, and practice, training and qualifying
    // come back. After EventClosed the same call gives false and they stay off.
    const bool enabled = !running && m_eventOpen;
    for (TCore_MainAction action : {TCore_MainAction::PracticeRace, TCore_MainAction::TrainingRace, otherRace})
        m_host.SetActionEnabled(action, enabled);
}

void TCore_SecurityManager::SetQualyRaceRunning(bool running) {
    SetRaceRunning(rkQualy, running, TCore_MainAction::FinalRace);
}

void TCore_SecurityManager::SetFinalRaceRunning(bool running) {
    SetRaceRunning(rkFinal, running, TCore_MainAction::QualyRace);
}

// Only the kind is recorded here: no action is switched, and the event state plays no part.
void TCore_SecurityManager::SetOnlineRaceRunning(bool running) {
    m_raceKind = running ? rkOnline : rkNone;
}

QString TCore_SecurityManager::LockFileName(TCore_LockListKind kind) {
    switch (kind) {
    case TCore_LockListKind::Server:
        return QStringLiteral("Config/Locks/Server.ini");
    case TCore_LockListKind::Voice:
        return QStringLiteral("Config/Locks/Voice.ini");
    case TCore_LockListKind::Board:
        return QStringLiteral("Config/Locks/Board.ini");
    case TCore_LockListKind::Signal:
        return QStringLiteral("Config/Locks/Signal.ini");
    case TCore_LockListKind::Publisher:
        return QStringLiteral("Config/Locks/Publisher.ini");
    }
    // Reached only with a value outside the enumeration; the result is then a null string.
    return {};
}

void TCore_SecurityManager::SetEventMenus(bool eventOpen) {
    m_host.SetMenuEnabled(TCore_MainMenu::ListAdministration, eventOpen);
    m_host.SetMenuEnabled(TCore_MainMenu::Classification, eventOpen);
}

// CloseRace follows the event alone: it is switched here but not in SetRaceRunning, so a running
// race leaves it as it was.
void TCore_SecurityManager::SetEventRaceActions(bool enabled) {
    for (TCore_MainAction action : {TCore_MainAction::PracticeRace, TCore_MainAction::TrainingRace,
                                    TCore_MainAction::QualyRace, TCore_MainAction::FinalRace,
                                    TCore_MainAction::CloseRace})
        m_host.SetActionEnabled(action, enabled);
}
