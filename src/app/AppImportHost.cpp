/*
 * Lets an import act on the running program through the application object and the core. It asks
 * the user, closes dialogs that refer to master data, opens and closes the event, and blocks the
 * main window during a run. The only state it keeps is the list of widgets SetBusy disabled, which
 * Busy also reads, so a run has to end with SetBusy(false).
 */
#include "app/AppImportHost.h"

#include "app/App.h"
#include "app/Core.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "core/MessageBox.h"
#include "gui/race/CloseRace.h"
#include "gui/race/LoadRace.h"
#include "gui/race/RaceWizard.h"
#include "race/RaceManager.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

bool TApp_ImportHost::AskTemplateCopy()
{
    TMessageBoxServices services;
    services.Texts = m_core.GuiLanguage();
    // Without a language the box still appears, with an empty question.
    const QString question = services.Texts ? services.Texts->GetText(TextId(0x3100)) : QString();
    return ShowMessageBoxOnForm(services, m_app.DialogEnvironment().MainWindow, question, mkConfirmation,
                                mbYes | mbNo) == mrYes;
}

void TApp_ImportHost::CloseMasterDataDialogs()
{
    // The new-event wizard lists master sections and their registrations,
    // and the race manager holds the sections it chose: it goes as on a
    // confirmed Cancel, so that nothing points at the freed lists.
    if (auto *wizard = dynamic_cast<TFlow_RaceWizard *>(m_app.FindDialog(typeid(TFlow_RaceWizard)))) {
        wizard->Discard();
        m_app.CloseDialog(DialogIds::RaceWizard);
    }
    for (const int dialogId : kMasterDataDialogs)
        m_app.CloseDialog(dialogId);
}

bool TApp_ImportHost::AskCloseUnsavedDialogs()
{
    auto *wizard = dynamic_cast<TFlow_RaceWizard *>(m_app.FindDialog(typeid(TFlow_RaceWizard)));
    // Only asks; the wizard is closed later by CloseMasterDataDialogs. With no wizard open the
    // answer is true.
    return !wizard || wizard->AskDiscard();
}

void TApp_ImportHost::ReloadReportConfiguration()
{
    m_core.ReloadReportConfiguration(false);
}

uint32_t TApp_ImportHost::OpenEventKey() const
{
    const TCore_RaceManager *race = m_core.RaceManager();
    // A key of 0 stands for no open event, which CloseOpenEvent relies on.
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
    if (!busy) {
        for (const QPointer<QWidget> &widget : m_disabled) {
            // The QPointer is null if the widget was destroyed during the run.
            if (widget)
                widget->setEnabled(true);
        }
        m_disabled.clear();
        return;
    }
    const TDialogEnvironment &env = m_app.DialogEnvironment();
    QWidget *window = env.MainWindow;
    // Calls do not nest: a second SetBusy(true) changes nothing, and one SetBusy(false) ends the
    // run.
    if (!window || !m_disabled.isEmpty())
        return;
    const auto disable = [this](QWidget *widget) {
        // A widget that was already disabled is not recorded, so the end of the run does not
        // enable it by mistake.
        if (widget->isEnabled()) {
            widget->setEnabled(false);
            m_disabled.append(widget);
        }
    };
    // The dialog that runs the job lives in the main window's MDI area and
    // keeps its Cancel button: everything else of the main window is
    // disabled, not the window itself.
    QMdiArea *area = env.MdiArea;
    if (!area || !window->isAncestorOf(area)) {
        disable(window);
        return;
    }
    for (QObject *child : window->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // Disabling a parent disables its children in Qt, so ancestors of the MDI area are left
        // out; otherwise the job's dialog would lose its Cancel button. Children that are windows
        // of their own are left alone.
        if (widget && !widget->isWindow() && !widget->isAncestorOf(area) && widget != area)
            disable(widget);
    }
    for (QMdiSubWindow *sub : area->subWindowList()) {
        QWidget *inner = sub->widget();
        if (!inner || !inner->property(kRunsJobProperty).toBool())
            disable(sub);
    }
}

void TApp_ImportHost::ProcessEvents()
{
    // Delivers pending events, such as a click on Cancel, while a job occupies the main thread.
    QCoreApplication::processEvents();
}

void TApp_ImportHost::HiddenPersonsProgress(int loaded, int total)
{
    if (LoadingProgress)
        LoadingProgress(loaded, total);
}
