// The person list after a persons import is in the order people read names
// in the locale (the persons dialog and the choosers show it so).

#include "CsvImportFixture.h"

#include "common/NameOrder.h"
#include "model/MasterData.h"
#include "model/User.h"

#include <QLocale>

namespace {

class CsvPersonOrder : public TCsvImportFixture {
protected:
    void TearDown() override { NameOrder::ResetLocale(); }

    QStringList LastNamesInListOrder()
    {
        QStringList names;
        const TQOR_UserList &persons = program.MasterData().Users();
        for (int i = 0; i < persons.Count(); ++i)
            names << persons.Item(i)->GetLastName();
        return names;
    }
};

TEST_F(CsvPersonOrder, ImportedPersonsAreListedByTheLocalesCollation)
{
    const QString file = program.WriteCsv(QStringLiteral("persons.csv"),
                                          {QStringLiteral("last_name;first_name"), QStringLiteral("Çelik;Can"),
                                           QStringLiteral("Østergaard;Can"), QStringLiteral("Łukasz;Can"),
                                           QStringLiteral("Zeller;Can"), QStringLiteral("Adams;Can")});
    struct Case {
        QLocale locale;
        QStringList order;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany),
         {QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"), QStringLiteral("Østergaard"),
          QStringLiteral("Zeller")}},
        {QLocale(QLocale::Danish, QLocale::Denmark),
         {QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"), QStringLiteral("Zeller"),
          QStringLiteral("Østergaard")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        NameOrder::SetLocale(c.locale);
        // The import sorts the list it merged into ...
        ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kPersons));
        EXPECT_EQ(LastNamesInListOrder(), c.order);
        // ... and so does loading the master data again.
        program.DropManager();
        program.ReloadServices();
        EXPECT_EQ(LastNamesInListOrder(), c.order);
        EXPECT_EQ(program.Persons(), 5);
    }
}

} // namespace
