// The name sort of the entity lists: by the locale's collation of each item's
// text, letter case aside, equal texts in their order, each text made once per sort (a list of
// ten thousand persons sorts at every start).

#include "database/BaseObject.h"

#include "EngineFixture.h"
#include "NameOrderLocale.h"

#include <gtest/gtest.h>

namespace {

class TNamed : public TBaseObject {
public:
    TNamed(TNexus_ServerEngine &engine, const QString &name, const QString &tag)
        : TBaseObject(engine), name_(name), tag_(tag)
    {
    }
    void Reset() override {}
    const QString &Name() const { return name_; }
    const QString &Tag() const { return tag_; }

private:
    QString name_;
    QString tag_;
};

class TNamedList : public TBaseListOf<TNamed> {
public:
    using TBaseListOf::TBaseListOf;

    // Sorts by name and counts how often a name was asked for.
    void Sort() override
    {
        SortByTextIgnoringCase([this](const TNamed &item) {
            ++asked;
            return item.Name();
        });
    }
    QStringList Tags() const
    {
        QStringList tags;
        for (int i = 0; i < Count(); ++i)
            tags << Item(i)->Tag();
        return tags;
    }

    int asked = 0;
};

class ListTextSortTest : public TEngineFixture {};

TEST_F(ListTextSortTest, SortsByTheLocalesCollationIgnoringCaseKeepingEqualNamesInOrder)
{
    const struct {
        QStringList names;
        QString expected; // the tags (each name's position) in sorted order
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("b")}, QStringLiteral("0")},
        {{QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("b")}, QStringLiteral("120")},
        // Letter case is ignored; equal names keep their order.
        {{QStringLiteral("Meyer"), QStringLiteral("adams"), QStringLiteral("MEYER"), QStringLiteral("Adams"),
          QStringLiteral("meyer")},
         QStringLiteral("13024")},
        // A name that begins another comes first.
        {{QStringLiteral("Abcd"), QStringLiteral("ab"), QStringLiteral("ABC")}, QStringLiteral("120")},
        // The German collation: ä with the a's, ß as "ss".
        {{QStringLiteral("ärger"), QStringLiteral("Zander"), QStringLiteral("Arm"), QStringLiteral("st"),
          QStringLiteral("ß"), QStringLiteral("sr")},
         QStringLiteral("025431")},
    };
    const TNameOrderLocale german(TNameOrderLocale::German());
    for (const auto &c : cases) {
        TNamedList list(*engine_);
        for (int i = 0; i < c.names.size(); ++i)
            list.Add(std::make_unique<TNamed>(*engine_, c.names[i], QString::number(i)));
        list.Sort();
        EXPECT_EQ(list.Tags().join(QString()), c.expected) << c.names.join(u',').toStdString();
    }
}

TEST_F(ListTextSortTest, AsksForEachNameOncePerSort)
{
    TNamedList list(*engine_);
    constexpr int kCount = 1000;
    for (int i = 0; i < kCount; ++i)
        list.Add(std::make_unique<TNamed>(*engine_, QStringLiteral("Name%1").arg((i * 7919) % kCount), QString::number(i)));
    list.Sort();
    EXPECT_EQ(list.asked, kCount);
    for (int i = 1; i < kCount; ++i)
        ASSERT_LE(list.Item(i - 1)->Name().toUpper(), list.Item(i)->Name().toUpper()) << i;
}

} // namespace
