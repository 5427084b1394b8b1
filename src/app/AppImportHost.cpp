#include "app/AppImportHost.h"

#include "app/App.h"
#include "app/Core.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "core/MessageBox.h"
#include "gui/race/CloseRace.h"
#include "gui/race/LoadRace.h"
#include "race/RaceManager.h"

#include <QCoreApplication>
#include <QWidget>

bool TApp_ImportHost::AskTemplateCopy()
{
    TMessageBoxServices services;
    services.Texts = m_core.GuiLanguage();
    const QString question = services.Texts ? services.Texts->GetText(TextId(0x3100)) : QString();
    return ShowMessageBoxOnForm(services, m_app.DialogEnvironment().MainWindow, question, mkConfirmation,
                                mbYes | mbNo) == mrYes;
}

void TApp_ImportHost::CloseMasterDataDialogs()
{
    for (const int dialogId : kMasterDataDialogs)
        m_app.CloseDialog(dialogId);
}

void TApp_ImportHost::ReloadReportConfiguration()
{
    m_core.ReloadReportConfiguration(false);
}

uint32_t TApp_ImportHost::OpenEventKey() const
{
    const TCore_RaceManager *race = m_core.RaceManager();
    return race && race->IsEventLoaded() ? race->GetCurrentEvent().GetKey() : 0;
}

bool TApp_ImportHost::LoadEventByKey(uint32_t eventKey)
{
    TFlow_LoadRace load(m_app.DialogEnvironment(), m_app.RaceDialogContext());
    return load.LoadEventByKey(eventKey);
}

void TApp_ImportHost::CloseOpenEvent()
{
    if (!OpenEventKey())
        return;
    TFlow_CloseRace close(m_app.DialogEnvironment(), m_app.RaceDialogContext(), [] { return true; });
    close.CloseEvent();
}

void TApp_ImportHost::SetBusy(bool busy)
{
    if (QWidget *window = m_app.DialogEnvironment().MainWindow)
        window->setEnabled(!busy);
}

void TApp_ImportHost::ProcessEvents()
{
    QCoreApplication::processEvents();
}

void TApp_ImportHost::HiddenPersonsProgress(int, int)
{
    // The import dialog shows its own loading bar meanwhile.
}
