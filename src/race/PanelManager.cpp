#include "race/PanelManager.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

TRace_CorrectionPanel::TRace_CorrectionPanel(QWidget *host, const QString &text, int pilotNumber, int number)
    : m_text(text), m_pilotNumber(pilotNumber), m_number(number)
{
    (void)host;
}
TRace_CorrectionPanel::~TRace_CorrectionPanel() = default;
void TRace_CorrectionPanel::DisableButtons() {}
void TRace_CorrectionPanel::EnableButtons() {}
void TRace_CorrectionPanel::Place(int, int) { m_placed = true; }
bool TRace_CorrectionPanel::IsShown() const { return false; }
void TRace_CorrectionPanel::SetShown(bool) {}

TRace_PanelManager::TRace_PanelManager(QWidget *host, TCore_RaceManager &raceManager)
    : m_host(host), m_raceManager(raceManager)
{
}
TRace_PanelManager::~TRace_PanelManager() = default;
void TRace_PanelManager::Clear() { m_panels.clear(); m_buttonsEnabled = false; }
TRace_CorrectionPanel *TRace_PanelManager::AddPanel(int, int, const QString &) { return nullptr; }
void TRace_PanelManager::RemoveLast() {}
void TRace_PanelManager::ShowPanelOf(int) {}
void TRace_PanelManager::MarkPanel(int) {}
void TRace_PanelManager::UnmarkPanel(int) {}
void TRace_PanelManager::EnableButtons(bool flag) { m_buttonsEnabled = flag; }
void TRace_PanelManager::Arrange(bool) {}
int TRace_PanelManager::CountShown(bool) const { return 0; }
TRace_CorrectionPanel *TRace_PanelManager::GetPanel(int) const { return nullptr; }
void TRace_PanelManager::AddManualLap(int) {}
void TRace_PanelManager::RemoveLap(int) {}
void TRace_PanelManager::Resized() {}
QWidget *TRace_PanelManager::Strip() const { return nullptr; }
