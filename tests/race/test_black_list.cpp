// The transponder black list: which numbers it refuses, and the notice that
// names the owner of a refused transponder.

#include "race/BlackList.h"

#include "RaceFolder.h"

#include <QStringList>

namespace {

// Relative to the race folder of the fixture, like the names of the other list files.
const QString kListFile = QStringLiteral("Config/BlackList/TransponderList.ini");

class BlackListTest : public TRaceFolderTest {
protected:
    // Writes the file first, because the manager reads it in its constructor. Each call replaces
    // the list file, so a test can load several texts one after another.
    TCore_BlackListManager Load(const QString &text)
    {
        WriteIni(kListFile, text);
        return TCore_BlackListManager(Folder());
    }
    // The refused numbers in list order, one per item; an entry with several numbers shows up once
    // for each.
    QStringList Numbers(const TCore_BlackListManager &list)
    {
        QStringList numbers;
        for (int i = 0; i < list.GetCount(); ++i)
            numbers << list.GetItem(i)->TransponderNr;
        return numbers;
    }
};

TEST_F(BlackListTest, NoticeNamesTheOwnerLineByLine)
{
    TBlackListItem item;
    item.TransponderNr = QStringLiteral("4711");
    item.Name = QStringLiteral("Müller");
    item.Prename = QStringLiteral("Jörg");
    item.Address = QStringLiteral("Hauptstraße 5");
    item.ZipCode = QStringLiteral("80331");
    item.Location = QStringLiteral("München");
    item.Country = QStringLiteral("Germany");
    item.EMail = QStringLiteral("joerg@example.org");

    // The company line is left out while Company is empty. The blank before the line end of the
    // name line belongs to the format, and the e-mail address does not appear in the notice.
    const QString withoutCompany = QStringLiteral("Transponder Nr. '4711' found in BlackList !\r\n"
                                                  "> Müller Jörg \r\n"
                                                  "> Hauptstraße 5\r\n"
                                                  "> 80331 München\r\n"
                                                  "> Germany\r\n");
    EXPECT_EQ(item.GetMessageText(), withoutCompany);

    // Filling in the company adds one line above the name and changes nothing else.
    item.Company = QStringLiteral("Racing Ltd");
    EXPECT_EQ(item.GetMessageText(), QStringLiteral("Transponder Nr. '4711' found in BlackList !\r\n"
                                                    "> Racing Ltd \r\n"
                                                    "> Müller Jörg \r\n"
                                                    "> Hauptstraße 5\r\n"
                                                    "> 80331 München\r\n"
                                                    "> Germany\r\n"));
}

// Owner texts are inserted as data: '%s' and '%d' must come out unchanged and not be taken as
// format fields. Empty fields keep their lines and separators, so the name line ends in two
// blanks, one after the name and one after the empty first name. Only the company line disappears.
TEST_F(BlackListTest, NoticeShowsOwnerTextsAsWrittenEvenWithPercentSigns)
{
    TBlackListItem item;
    item.TransponderNr = QStringLiteral("%s");
    item.Name = QStringLiteral("100%d");
    EXPECT_EQ(item.GetMessageText(), QStringLiteral("Transponder Nr. '%s' found in BlackList !\r\n"
                                                    "> 100%d  \r\n> \r\n>  \r\n> \r\n"));
}

TEST_F(BlackListTest, EveryNumberOfAnEntryIsRefusedWithTheSameOwner)
{
    // One entry with two numbers gives two items with the same owner data. The blanks around 1234
    // are trimmed, so it is found without them.
    const TCore_BlackListManager list = Load(QStringLiteral("[First owner]\r\n"
                                                            "TransponderNr= 1234 ,5678\r\n"
                                                            "Company=Racing Ltd\r\n"
                                                            "Name=Müller\r\n"
                                                            "Prename=Jörg\r\n"
                                                            "[Second]\r\n"
                                                            "TransponderNr=99\r\n"
                                                            "Name=Groß\r\n"));

    EXPECT_EQ(Numbers(list), (QStringList{"1234", "5678", "99"}));
    for (const QString &number : {QStringLiteral("1234"), QStringLiteral("5678")}) {
        SCOPED_TRACE(number.toStdString());
        EXPECT_FALSE(list.IsAllowed(number));
        const TBlackListItem *item = list.FindByTransponder(number);
        // Stops the test here if the number is missing, before the pointer is used.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Company, QStringLiteral("Racing Ltd"));
        EXPECT_EQ(item->Name, QStringLiteral("Müller"));
        EXPECT_EQ(item->Prename, QStringLiteral("Jörg"));
    }
    EXPECT_EQ(list.FindByTransponder(QStringLiteral("99"))->Name, QStringLiteral("Groß"));
    // The second section has no company; that of the first must not carry over into it.
    EXPECT_TRUE(list.FindByTransponder(QStringLiteral("99"))->Company.isEmpty());
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(BlackListTest, ComparisonIsExactAndCaseSensitive)
{
    // Blanks are trimmed from numbers in the file but not from the number asked for, which is why
    // ' AB12' is allowed while 'AB12' is refused. Beginnings and extensions such as AB1 and AB123
    // do not match either.
    const TCore_BlackListManager list = Load(QStringLiteral("[Owner]\r\nTransponderNr=AB12\r\n"));

    EXPECT_FALSE(list.IsAllowed(QStringLiteral("AB12")));
    for (const QString &other : {QStringLiteral("ab12"), QStringLiteral("AB1"), QStringLiteral("AB123"),
                                QStringLiteral(" AB12")})
        EXPECT_TRUE(list.IsAllowed(other)) << other.toStdString();
}

// A stray comma or an empty value names no transponder: transponder "0" and
// the empty number stay allowed.
TEST_F(BlackListTest, EmptyNumbersBlockNothing)
{
    // Each value is split at the commas, the pieces are trimmed and empty ones dropped. For ' , 12
    // ,  ' the three pieces are blank, 12 and blank, so only 12 remains.
    const struct {
        const char *value;
        QStringList numbers;
    } cases[] = {
        {"12,", {"12"}},
        {"12,,13", {"12", "13"}},
        {" , 12 ,  ", {"12"}},
        {",", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const TCore_BlackListManager list =
            Load(QStringLiteral("[Owner]\r\nTransponderNr=") + QString::fromUtf8(c.value) + QStringLiteral("\r\n"));
        EXPECT_EQ(Numbers(list), c.numbers);
        EXPECT_TRUE(list.IsAllowed(QStringLiteral("0")));
        // An empty number must not match an entry either, which it could if empty pieces were kept
        // as items.
        EXPECT_TRUE(list.IsAllowed(QString()));
    }
}

TEST_F(BlackListTest, WithoutFileEveryTransponderIsAllowed)
{
    // Made directly and not through Load(), which would write the file first.
    TCore_BlackListManager list(Folder());
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(list.IsAllowed(QStringLiteral("0")));
    EXPECT_TRUE(list.IsAllowed(QStringLiteral("1234")));
    EXPECT_EQ(list.FindByTransponder(QStringLiteral("1234")), nullptr);
}

// The umlauts in name and location come back intact only if the file is read as UTF-8.
TEST_F(BlackListTest, ReadsAFileSavedAsUtf8WithMarkAndClears)
{
    WriteUtf8WithMark(kListFile, QStringLiteral("[Owner]\r\nTransponderNr=777\r\nName=Weiß\r\nLocation=Zürich\r\n"));
    TCore_BlackListManager list(Folder());

    const TBlackListItem *item = list.FindByTransponder(QStringLiteral("777"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name, QStringLiteral("Weiß"));
    EXPECT_EQ(item->Location, QStringLiteral("Zürich"));

    // Clearing lifts the block at once: 777 is allowed although the file still lists it.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(list.IsAllowed(QStringLiteral("777")));
}

} // namespace
