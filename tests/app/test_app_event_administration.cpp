// The event administration as the application object opens it: at an event
// given by its key, with the core's event update, race configuration and
// race engine behind it.

#include "app/App.h"
#include "app/Core.h"
#include "gui/admin/EventAdministration.h"
#include "model/MasterData.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"

#include "AppFixture.h"
#include "BoxAnswers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class AppEventAdministrationTest : public AppFixture {
protected:
    // Answers every message box, so that none can keep a test waiting.
    TMessageBoxAnswers boxes;

    // Stores an organiser without tracks and lists it; gives its key.
    uint32_t AddHost(const char *name) {
        auto host = std::make_unique<TQOR_Host>(*core->Engine());
        host->SetName(QString::fromUtf8(name));
        const uint32_t key = host->Insert();
        core->MasterData()->Hosts().Add(std::move(host), true);
        return key;
    }
    // Stores an event and lists it in the master data.
    TQOR_Event *AddEvent(const char *name, int version, uint32_t transponderSet = 0, uint32_t host = 0) {
        auto event = std::make_unique<TQOR_Event>(*core->Engine());
        event->SetEventName(QString::fromUtf8(name));
        event->SetVersion(version);
        event->SetSports(2);
        event->SetHostId(host);
        event->Insert();
        if (transponderSet != 0)
            event->SetTransponderSet(core->MasterData()->TransponderSets().FindByKey(transponderSet));
        return core->MasterData()->Events().Add(std::move(event), true);
    }
};

// OpenEvent opens the dialog at the event of the key; a key no event has
// leaves it on its list. Only one dialog is ever open.
TEST_F(AppEventAdministrationTest, OpenEventTakesAKey) {
    StartCore();
    mdi.show();
    AddEvent("Frühjahrspreis", 34);
    TQOR_Event *autumn = AddEvent("Herbstlauf", 34);

    app->OpenEvent(autumn->GetKey());
    auto *dialog = dynamic_cast<TFlow_EventAdministration *>(app->FindDialog(typeid(TFlow_EventAdministration)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Current(), autumn);
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(dialog->Form()->edtEventName->text(), u"Herbstlauf");

    app->OpenEvent(987654);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_EventAdministration)), dialog) << "one dialog";
    EXPECT_EQ(dialog->Current(), nullptr);
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(dialog->Model()->rowCount(), 2);
}

// Through the application's dialog context the dialog reaches the core: the
// event update brings an older event up to date, and saving the event the
// race engine holds updates the race manager's event and the transponder
// manager's active set.
TEST_F(AppEventAdministrationTest, DialogReachesTheCoresServices) {
    StartCore();
    mdi.show();
    const TDialogEnvironment &dialogs = app->DialogEnvironment();
    EXPECT_EQ(dialogs.RaceConfig, core->RaceConfig());
    ASSERT_TRUE(dialogs.UpdateEventData);

    auto set = std::make_unique<TQOR_TransponderSet>(*core->Engine());
    set->SetSetName(QStringLiteral("Club Set"));
    const uint32_t setKey = set->Insert();
    core->MasterData()->TransponderSets().Add(std::move(set), true);
    TQOR_Event *old = AddEvent("Altes Rennen", 30, setKey, AddHost("Alpha Club"));
    EXPECT_TRUE(dialogs.UpdateEventData(*old));
    EXPECT_EQ(old->GetVersion(), 34);

    // The race engine holds the event.
    core->RaceManager()->GetCurrentEvent().Assign(*old);
    app->OpenEvent(old->GetKey());
    auto *dialog = dynamic_cast<TFlow_EventAdministration *>(app->FindDialog(typeid(TFlow_EventAdministration)));
    ASSERT_NE(dialog, nullptr);
    dialog->Form()->edtEventName->setText(QStringLiteral("Neues Rennen"));
    dialog->Form()->btnSave->click();
    EXPECT_TRUE(boxes.Shown.empty()) << (boxes.Shown.empty() ? "" : boxes.Shown[0].Text.toStdString());
    EXPECT_EQ(dialog->State(), TFlow_AdminDialog::TState::Browse);
    EXPECT_EQ(core->RaceManager()->GetCurrentEvent().GetEventName(), u"Neues Rennen");
    EXPECT_EQ(core->TxManager()->GetTransponderSet(), core->MasterData()->TransponderSets().FindByKey(setKey));
}

} // namespace
