// The order of names in lists that people read: the collation of the
// locale, not the code units of the texts.

#include "common/NameOrder.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace {

// Sorts names the way the lists do: stable, ties keep their order.
QStringList SortedNames(QStringList names)
{
    std::stable_sort(names.begin(), names.end(), NameOrder::Less);
    return names;
}

class NameOrderTest : public ::testing::Test {
protected:
    void TearDown() override { NameOrder::ResetLocale(); }

    const QStringList names{QStringLiteral("Çelik"), QStringLiteral("Østergaard"), QStringLiteral("Łukasz"),
                            QStringLiteral("Zeller"), QStringLiteral("Adams")};
};

TEST_F(NameOrderTest, NamesSortByTheCollationOfTheLocaleSet)
{
    struct Case {
        QLocale locale;
        QStringList order;
    };
    const QStringList latin{QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"),
                            QStringLiteral("Østergaard"), QStringLiteral("Zeller")};
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), latin},
        {QLocale(QLocale::English, QLocale::UnitedStates), latin},
        {QLocale(QLocale::Polish, QLocale::Poland), latin},
        // Danish has Ø as a letter of its own after Z.
        {QLocale(QLocale::Danish, QLocale::Denmark),
         {QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"), QStringLiteral("Zeller"),
          QStringLiteral("Østergaard")}},
        // The "C" locale has no collation: names go by the English one, not
        // by code units (which would put Ç, Ø and Ł after Z).
        {QLocale::c(), latin},
    };
    for (const Case &c : cases) {
        NameOrder::SetLocale(c.locale);
        EXPECT_EQ(SortedNames(names), c.order) << c.locale.name().toStdString();
        EXPECT_NE(NameOrder::Locale().language(), QLocale::C);
    }
}

TEST_F(NameOrderTest, LetterCaseAloneDecidesNothingAndAShorterBeginningComesFirst)
{
    NameOrder::SetLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NameOrder::Compare(QStringLiteral("adams"), QStringLiteral("ADAMS")), 0);
    EXPECT_FALSE(NameOrder::Less(QStringLiteral("adams"), QStringLiteral("ADAMS")));
    EXPECT_EQ(SortedNames({QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("Alph"),
                           QStringLiteral("Müller"), QStringLiteral("Mueller"), QStringLiteral("Muller")}),
              (QStringList{QStringLiteral("Alph"), QStringLiteral("Alpha"), QStringLiteral("alpha"),
                           QStringLiteral("Mueller"), QStringLiteral("Muller"), QStringLiteral("Müller")}));
    EXPECT_LT(NameOrder::Compare(QString(), QStringLiteral("A")), 0);
}

} // namespace
