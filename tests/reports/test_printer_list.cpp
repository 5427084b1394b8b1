// The chosen printers and their file Config/Printer/Printers.ini: what a
// load reads, what every change writes, and how a check-list line finds its
// entry.

#include "common/IniFile.h"
#include "platform/SystemMessages.h"
#include "reports/PrinterList.h"
#include "reports/PrinterSystem.h"

#include "../support/FakeRaceServices.h"
#include "../support/ReadOnlyFiles.h"
#include "../support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PrinterListTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TRecordedSystemMessages messages;

    QString File() const { return dir.path() + QStringLiteral("/Config/Printer/Printers.ini"); }
    TCore_PlatformServicesSource Services() {
        return [this] {
            TCore_PlatformServices services;
            services.SystemMessages = &messages;
            return services;
        };
    }
    static QStringList Names(const TApp_PrinterList &list) {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.GetItem(i)->PrinterName;
        return names;
    }
};

// What is added, changed and removed reads back the same from the file, in
// file order and with every field; the folder is made on the first write.
TEST_F(PrinterListTest, ChangesRoundTripThroughTheFile) {
    TApp_PrinterList list;
    list.Load(File());
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(list.AddPrinter(QStringLiteral("Office")), 0);
    ASSERT_EQ(list.AddPrinter(QStringLiteral("Office Colour")), 1);
    ASSERT_EQ(list.AddPrinter(QStringLiteral("Track side")), 2);
    EXPECT_TRUE(QFile::exists(File()));
    EXPECT_EQ(TestFiles::ReadAll(File()).left(2), QByteArray("\xFF\xFE"));

    const TIniFile written(File());
    const QString first = list.GetItem(0)->SectionKey;
    EXPECT_EQ(written.ReadSection(first),
              (QStringList{"Enabled", "PrinterName", "Copies", "UseDefault"}));

    TApp_Printer *colour = list.GetItem(1);
    colour->Enabled = false;
    colour->Copies = 4;
    colour->UseDefault = false;
    colour->PrinterName = QStringLiteral("renamed in memory only");
    EXPECT_TRUE(list.UpdateInFile(*colour));
    EXPECT_TRUE(list.Remove(list.GetItem(2)));
    EXPECT_TRUE(list.Remove(nullptr));

    TApp_PrinterList again;
    again.Load(File());
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(Names(again), (QStringList{"Office", "Office Colour"}));
    const TApp_Printer &read = *again.GetItem(1);
    EXPECT_FALSE(read.Enabled);
    EXPECT_EQ(read.Copies, 4);
    EXPECT_FALSE(read.UseDefault);
    EXPECT_EQ(read.SectionKey, colour->SectionKey);
    EXPECT_TRUE(again.GetItem(0)->Enabled);
    EXPECT_EQ(again.GetItem(2), nullptr);
    EXPECT_EQ(again.GetItem(-1), nullptr);

    again.Clear();
    EXPECT_EQ(again.Count(), 0);
    EXPECT_EQ(TIniFile(File()).ReadSections().size(), 2) << "Clear leaves the file alone";
}

// Entries added in the same millisecond, also after a load, get sections of
// their own.
TEST_F(PrinterListTest, KeysAddedInOneMillisecondDiffer) {
    TApp_PrinterList list;
    list.Load(File());
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(list.AddPrinter(QStringLiteral("P%1").arg(i)), i);
    QStringList keys;
    for (int i = 0; i < list.Count(); ++i)
        keys << list.GetItem(i)->SectionKey;
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 20);
    EXPECT_EQ(TIniFile(File()).ReadSections().size(), 20);

    TApp_PrinterList reloaded;
    reloaded.Load(File());
    EXPECT_EQ(reloaded.AddPrinter(QStringLiteral("late")), 20);
    EXPECT_EQ(TIniFile(File()).ReadSections().size(), 21);
}

// An 8-bit file is converted to UTF-16 before it is read (its umlaut kept);
// a section without keys gives an entry with the defaults and no name, which
// the load with the installed printers drops with its section, as it drops
// printers the system no longer has.
TEST_F(PrinterListTest, EightBitFileIsConvertedAndMissingPrintersDropped) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(File()).path()));
    ASSERT_TRUE(TestFiles::WriteAll(File(), QByteArray("[100]\r\nEnabled=0\r\nPrinterName=B\xc3\xbcro\r\nCopies=3\r\n"
                                                       "UseDefault=NO\r\n[200]\r\n[300]\r\nPrinterName=Gone\r\n")));
    {
        TApp_PrinterList plain;
        plain.Load(File());
        ASSERT_EQ(plain.Count(), 3);
        EXPECT_EQ(plain.GetItem(0)->PrinterName, QStringLiteral("B\u00fcro"));
        EXPECT_FALSE(plain.GetItem(0)->Enabled);
        EXPECT_EQ(plain.GetItem(0)->Copies, 3);
        EXPECT_FALSE(plain.GetItem(0)->UseDefault);
        const TApp_Printer &nameless = *plain.GetItem(1);
        EXPECT_TRUE(nameless.Enabled);
        EXPECT_EQ(nameless.Copies, 1);
        EXPECT_TRUE(nameless.UseDefault);
        EXPECT_TRUE(nameless.PrinterName.isEmpty());
    }
    EXPECT_EQ(TestFiles::ReadAll(File()).left(2), QByteArray("\xFF\xFE"));

    TApp_PrinterList list;
    list.Load(File(), {QStringLiteral("B\u00fcro"), QStringLiteral("gone")});
    EXPECT_EQ(Names(list), QStringList{QStringLiteral("B\u00fcro")});
    EXPECT_EQ(TIniFile(File()).ReadSections(), QStringList{"100"});
}

// A check-list line belongs to the entry whose whole line it is: the line
// of "Office Colour" is not the line of "Office", whichever comes first.
TEST_F(PrinterListTest, DisplayTextFindsTheWholeLine) {
    TApp_PrinterList list;
    list.Load(File());
    list.AddPrinter(QStringLiteral("Office"));
    list.AddPrinter(QStringLiteral("Office Colour"));
    TApp_Printer *office = list.GetItem(0);
    TApp_Printer *colour = list.GetItem(1);

    EXPECT_EQ(TApp_PrinterList::DisplayText(*colour), QStringLiteral("[D] Office Colour"));
    EXPECT_EQ(list.FindByDisplayText(QStringLiteral("[D] Office Colour")), colour);
    EXPECT_EQ(list.FindByDisplayText(QStringLiteral("[D] Office")), office);
    colour->UseDefault = false;
    colour->Copies = 12;
    EXPECT_EQ(TApp_PrinterList::DisplayText(*colour), QStringLiteral("[12] Office Colour"));
    EXPECT_EQ(list.FindByDisplayText(QStringLiteral("[12] Office Colour")), colour);
    EXPECT_EQ(list.FindByDisplayText(QStringLiteral("[D] Office Colour")), nullptr);
    EXPECT_EQ(list.FindByDisplayText(QStringLiteral("Office")), nullptr);
}

// A folder that refuses the write: the change is reported with the file's
// name, the file stays as it was, and the list says what the file holds.
TEST_F(PrinterListTest, UnwritableFolderIsReported) {
    TApp_PrinterList list;
    list.SetServices(Services());
    list.Load(File());
    ASSERT_EQ(list.AddPrinter(QStringLiteral("Office")), 0);
    ASSERT_EQ(list.AddPrinter(QStringLiteral("Office Colour")), 1);
    const QByteArray before = TestFiles::ReadAll(File());

    TReadOnlyFolder readOnly;
    if (!readOnly.Set(QFileInfo(File()).path()))
        GTEST_SKIP() << readOnly.Why().toStdString();
    TApp_Printer *office = list.GetItem(0);
    office->Copies = 9;
    EXPECT_FALSE(list.UpdateInFile(*office));
    EXPECT_EQ(list.AddPrinter(QStringLiteral("Third")), -1);
    EXPECT_FALSE(list.RemoveMissingPrinters({QStringLiteral("Office")}));
    EXPECT_EQ(Names(list), QStringList{"Office"});
    EXPECT_EQ(TestFiles::ReadAll(File()), before);

    ASSERT_EQ(messages.posts.size(), 3u);
    for (const auto &post : messages.posts) {
        EXPECT_EQ(post.kind, smError);
        EXPECT_EQ(post.title, QStringLiteral("Print Manager"));
        EXPECT_TRUE(post.text.contains(QStringLiteral("Printers.ini"))) << post.text.toStdString();
    }
}

// The state reasons CUPS gives, with or without their severity, as the
// reasons printing warns about.
TEST(PrinterStateTest, ReasonsMapToStateBits) {
    const struct {
        QStringList reasons;
        int printerState;
        uint32_t expected;
    } cases[] = {
        {{}, 3, 0},
        {{"none"}, 4, 0},
        {{"media-jam-error"}, 3, TPrinterState::PaperJam},
        {{"media-empty-warning"}, 3, TPrinterState::PaperOut},
        {{"media-needed"}, 3, TPrinterState::PaperOut},
        {{"toner-empty-error"}, 3, TPrinterState::NoToner},
        {{"marker-supply-empty-warning"}, 3, TPrinterState::NoToner},
        {{"door-open-report"}, 3, TPrinterState::DoorOpen},
        {{"cover-open"}, 3, TPrinterState::DoorOpen},
        {{"output-area-full-warning"}, 3, TPrinterState::OutputBinFull},
        {{"offline-report"}, 3, TPrinterState::Offline},
        {{"paused"}, 5, TPrinterState::Offline},
        {{}, 5, TPrinterState::Offline},
        {{"fuser-over-temp-error"}, 3, TPrinterState::Error},
        {{"toner-low-warning", "marker-supply-low-report"}, 3, 0},
        {{"media-empty-error", "offline-report"}, 3, TPrinterState::PaperOut | TPrinterState::Offline},
        {{" Media-Jam-Error "}, 3, TPrinterState::PaperJam},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reasons.join(u',').toStdString());
        EXPECT_EQ(TCupsPrinterSystem::StateFromReasons(c.reasons, c.printerState), c.expected);
    }
}

} // namespace
