// The exchange dialogs as the application object opens them, next to an
// import that reloads the master data.

#include "app/App.h"
#include "app/Core.h"
#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/FieldCaptions.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"
#include "exchange/ImportFactory.h"
#include "gui/exchange/DataExport.h"
#include "model/MasterData.h"
#include "model/User.h"

#include "AppFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class AppExchangeDialogsTest : public AppFixture {};

// An import of master data frees the lists the export dialog shows (its
// championship list holds the championships themselves): the export dialog
// is closed with the master-data dialogs before the reload, as they are.
TEST_F(AppExchangeDialogsTest, AnImportOfMasterDataClosesTheExportDialog) {
    StartCore();
    mdi.show();
    app->ShowDataExport();
    ASSERT_NE(app->FindDialog(typeid(TFlow_DataExport)), nullptr);

    const QString file = folder.Path() + QStringLiteral("persons.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("last_name;first_name\r\nMeier;Anna\r\n");
    }
    TDataManager *manager = core->DataManager();
    ASSERT_NE(manager, nullptr);
    TDataImport job(core->ImportServices());
    job.FileName = file;
    job.ImportKind = ImportKind::kCsv;
    job.DataKind = 0;
    job.MergeMode = 2;
    ASSERT_TRUE(manager->PrepareImport(&job)) << manager->Factory().PrepareError().toStdString();
    TGridData &grid = manager->Factory().Grid();
    for (int i = 0; i < grid.Matches().GetCount(); ++i) {
        TMatchItem *item = grid.Matches().GetItem(i);
        if (TFieldItem *column = grid.Columns().FindUnassigned(item->FieldName))
            FieldMatching::AddMatch(*item, *column);
    }
    ASSERT_TRUE(manager->RunImport(&job)) << manager->LastError().toStdString();

    EXPECT_NE(core->MasterData()->FindUser(QStringLiteral("Meier"), QStringLiteral("Anna"), QString(), QString(),
                                           QString()),
              nullptr);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_DataExport)), nullptr);
}

} // namespace
