// The rule administration as the application object opens it: from its
// menu entry, and at a rule given by its key.

#include "app/App.h"
#include "app/Core.h"
#include "gui/admin/RuleAdministration.h"
#include "model/MasterData.h"

#include "AppFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class AppRuleAdministrationTest : public AppFixture {};

// OpenRule opens the wizard's editor at the rule of the key, with its
// schemes (a missing one is stored); a key no rule has leaves the dialog on
// its first page. The menu entry brings the one open dialog forward as it
// is; its close message frees it.
TEST_F(AppRuleAdministrationTest, OpenRuleTakesAKey) {
    StartCore();
    mdi.show();
    TQOR_RuleList &rules = core->MasterData()->Rules();
    uint32_t offroad = 0;
    for (const char *name : {"Touring Rule", "Offroad Rule"}) {
        auto rule = std::make_unique<TQOR_Rule>(*core->Engine());
        rule->SetRuleName(QString::fromLatin1(name));
        offroad = rule->Insert();
        rules.Add(std::move(rule), true);
    }

    app->OpenRule(offroad);
    auto *dialog = dynamic_cast<TFlow_RuleAdministration *>(app->FindDialog(typeid(TFlow_RuleAdministration)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->State(), TFlow_RuleAdministration::RulePage);
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TFlow_RuleAdministration::RulePage);
    EXPECT_EQ(dialog->CurrentRule(), rules.FindByKey(offroad));
    EXPECT_EQ(dialog->Form()->edtEditRuleName->text(), u"Offroad Rule");
    EXPECT_NE(core->MasterData()->FinalSchemes().FindByRule(offroad), nullptr);

    app->ShowRuleAdministration();
    EXPECT_EQ(app->FindDialog(typeid(TFlow_RuleAdministration)), dialog) << "one dialog";
    EXPECT_EQ(dialog->State(), TFlow_RuleAdministration::RulePage) << "brought forward as it is";

    app->OpenRule(987654);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_RuleAdministration)), dialog);
    EXPECT_EQ(dialog->State(), TFlow_RuleAdministration::ModePage);
    EXPECT_EQ(dialog->Form()->cxPageControl->currentIndex(), TFlow_RuleAdministration::ModePage);

    dialog->Form()->btnClose->click();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_RuleAdministration)), nullptr);
}

} // namespace
