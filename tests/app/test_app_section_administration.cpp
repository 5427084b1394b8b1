// The section administration as the application object opens it: at a
// section given by its key, and the race engine's sections put in order
// through the race view.

#include "app/App.h"
#include "app/Core.h"
#include "gui/admin/SectionAdministration.h"
#include "model/MasterData.h"
#include "race/RaceManager.h"

#include "AppFixture.h"

#include <QLineEdit>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class AppSectionAdministrationTest : public AppFixture {};

// OpenSection opens the dialog at the section of the key; a key no section
// has leaves it on its list.
TEST_F(AppSectionAdministrationTest, OpenSectionTakesAKey) {
    StartCore();
    mdi.show();
    TQOR_SectionList &sections = core->MasterData()->Sections();
    uint32_t offroad = 0;
    for (const char *name : {"Touring", "Offroad"}) {
        auto section = std::make_unique<TQOR_Section>(*core->Engine());
        section->SetName(QString::fromLatin1(name));
        section->SetCode(QString::fromLatin1(name).left(2));
        offroad = section->Insert();
        sections.Add(std::move(section), true);
    }

    app->OpenSection(offroad);
    auto *dialog =
        dynamic_cast<TFlow_SectionAdministration *>(app->FindDialog(typeid(TFlow_SectionAdministration)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Current(), sections.FindByKey(offroad));
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(dialog->Form()->edtName->text(), u"Offroad");

    app->OpenSection(987654);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_SectionAdministration)), dialog) << "one dialog";
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(dialog->Model()->rowCount(), 2);
}

// The race view sorts the race engine's sections of the loaded event.
TEST_F(AppSectionAdministrationTest, RaceViewSortsTheEventSections) {
    StartCore();
    TRace_SectionManager &manager = core->RaceManager()->GetSectionManager();
    TQOR_Section zulu(*core->Engine()), alpha(*core->Engine());
    zulu.SetName(QStringLiteral("Zulu"));
    alpha.SetName(QStringLiteral("Alpha"));
    manager.AddSection(&zulu);
    manager.AddSection(&alpha);
    app->DialogEnvironment().Race.SortEventSections();
    EXPECT_EQ(manager.GetSection(0), &alpha);
    EXPECT_EQ(manager.GetSection(1), &zulu);
    manager.Clear(false);
}

} // namespace
