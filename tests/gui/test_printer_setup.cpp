// One chosen printer made ready for a report: its copies and orientation,
// the warning about its state, and the small printer dialog, on test
// printers that write PDF files.

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "ModalDriver.h"
#include "PdfPrinters.h"
#include "TestFiles.h"
#include "gui/reports/PrinterSetup.h"
#include "reports/PrinterList.h"
#include "reports/ReportConfigManager.h"

#include "../reports/ReportFakes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the print functions against a printer system of two PDF test printers, "Office" and "Office
// Colour", and a recorder for system messages. SetUp joins both in print, which the status check
// takes, while PrepareForReport gets the printer system itself. A test fills a printer entry,
// where needed loads a template through Template(), and reads the outcome from the QPrinter, the
// recorded messages or the edited entry. The recorder keeps collecting within a test, so posts is
// cleared before a new count.
class PrinterSetupTest : public TEnglishFormsFixture {
protected:
    TFakeReportServices reports;
    std::unique_ptr<TPdfPrinterSystem> printers;
    TRecordedSystemMessages messages;
    TPrintEnvironment print;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so it has to be asked for
        // here; otherwise the lines below would go on with a half built fixture.
        ASSERT_FALSE(HasFatalFailure());
        printers = std::make_unique<TPdfPrinterSystem>(Root(), QStringList{"Office", "Office Colour"});
        env.GuiLanguage = language.get();
        print.Dialogs = env;
        // print works with plain pointers to members of this fixture. Both printers and messages
        // are declared before print, so they are destroyed after it.
        print.PrinterSystem = printers.get();
        print.Messages = &messages;
    }

    // A template file with these settings, loaded.
    std::unique_ptr<TReport_Configuration> Template(bool defaultCopies, int copyNumber, bool useDefault,
                                                    int orientation) {
        // Every call writes the same path, so the settings must be loaded before the next call
        // replaces the file. The orientation test keeps two configurations from this one path
        // alive side by side.
        const QString file = Root() + QStringLiteral("Config/Template/Ranking/T100.tpl");
        // Chained arg() calls fill the lowest marker left, so the order here is that of the
        // markers and not of the parameters: Template(true, 1, false, 1) writes Orientation=1,
        // CopyNumber=1, DefaultCopies=1 and UseDefault=0. The function returns a value, so a
        // failed write can only be an EXPECT and loading is still tried.
        EXPECT_TRUE(TestFiles::WriteUtf16(
            file, QStringLiteral("[Template]\r\nName=Ranking\r\nOrientation=%1\r\nCopyNumber=%2\r\n"
                                 "DefaultCopies=%3\r\nUseDefault=%4\r\n")
                      .arg(orientation)
                      .arg(copyNumber)
                      .arg(defaultCopies ? 1 : 0)
                      .arg(useDefault ? 1 : 0)));
        auto configuration = std::make_unique<TReport_Configuration>(reports);
        configuration->LoadFromFile(file);
        return configuration;
    }
};

// ---- Copies and orientation ------------------------------------------------------

// The entry's own copies unless it takes the default; then the template's
// copies unless the template takes the default; then the application's.
TEST_F(PrinterSetupTest, CopiesFollowEntryThenTemplateThenApplication) {
    // Each source has its own number, 5 in the entry, 3 in the template and 2 in the application,
    // so the result tells where it came from. Only the last row differs: the entry's own 0 is
    // raised to 1.
    struct TCase {
        const char *name;
        bool entryUseDefault;
        int entryCopies;
        bool withTemplate;
        bool templateDefaultCopies;
        int copyNumber;
        int expected;
    };
    const TCase cases[] = {
        {"own copies, no template", false, 5, false, true, 3, 5},
        {"own copies beat the template", false, 5, true, false, 3, 5},
        {"default, no template: application", true, 5, false, true, 3, 2},
        {"default, template on default: application", true, 5, true, true, 3, 2},
        {"default, template DefaultCopies off: CopyNumber", true, 5, true, false, 3, 3},
        {"own copies 0 still print once", false, 0, false, true, 3, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TApp_Printer entry;
        entry.PrinterName = QStringLiteral("Office");
        entry.UseDefault = c.entryUseDefault;
        entry.Copies = c.entryCopies;
        // The template's UseDefault is on in every row, yet the row with DefaultCopies off still
        // expects CopyNumber 3, so UseDefault does not decide about the copies.
        auto configuration = Template(c.templateDefaultCopies, c.copyNumber, true, 0);
        const TReport_Configuration *used = c.withTemplate ? configuration.get() : nullptr;
        EXPECT_EQ(PrintCopies(entry, used, 2), c.expected);

        TPrintSettings settings;
        // Must be the same 2 that PrintCopies gets above, because both ways are held against one
        // expected number.
        settings.DefaultCopies = 2;
        const std::unique_ptr<QPrinter> printer = PrepareForReport(*printers, entry, used, settings);
        ASSERT_NE(printer, nullptr);
        EXPECT_EQ(printer->copyCount(), c.expected);
        EXPECT_EQ(printer->docName(), QStringLiteral("Tavolen"));
    }
}

// The template's orientation (its own, or the application's when it takes
// the default); without template the application's. A printer that has
// gone gives no printer object at all.
TEST_F(PrinterSetupTest, OrientationAndMissingPrinter) {
    TApp_Printer entry;
    entry.PrinterName = QStringLiteral("Office Colour");
    TPrintSettings portrait;
    TPrintSettings landscape;
    landscape.Landscape = true;

    // The two templates differ in UseDefault only; both files say Orientation=1. The first prints
    // landscape against portrait settings, the second ignores its own 1 and comes out portrait.
    auto ownLandscape = Template(true, 1, false, 1);
    auto followsDefault = Template(true, 1, true, 1);
    EXPECT_EQ(PrepareForReport(*printers, entry, ownLandscape.get(), portrait)->pageLayout().orientation(),
              QPageLayout::Landscape);
    EXPECT_EQ(PrepareForReport(*printers, entry, followsDefault.get(), portrait)->pageLayout().orientation(),
              QPageLayout::Portrait);
    // With a template on its default the orientation comes from the report services: the settings
    // passed below are still portrait, but the result turns to landscape. The Landscape flag of
    // the settings counts in the calls without a template.
    reports.SetLandscape(true);
    EXPECT_EQ(PrepareForReport(*printers, entry, followsDefault.get(), portrait)->pageLayout().orientation(),
              QPageLayout::Landscape);
    EXPECT_EQ(PrepareForReport(*printers, entry, nullptr, landscape)->pageLayout().orientation(),
              QPageLayout::Landscape);
    EXPECT_EQ(PrepareForReport(*printers, entry, nullptr, portrait)->pageLayout().orientation(),
              QPageLayout::Portrait);

    printers->Remove(QStringLiteral("Office Colour"));
    EXPECT_EQ(PrepareForReport(*printers, entry, nullptr, portrait), nullptr);
    // Exact names only.
    entry.PrinterName = QStringLiteral("office");
    // "Office" has not been removed, so the null here comes from the lower case letter and not
    // from a missing printer.
    EXPECT_EQ(PrepareForReport(*printers, entry, nullptr, portrait), nullptr);
}

// ---- The printer's state -------------------------------------------------------------

// The first reason set decides the warning, also when several are set.
TEST_F(PrinterSetupTest, StatusWarnsByTheFirstReasonSet) {
    // Among several bits the lowest one listed wins: 0x90 is 0x10 and 0x80 and gives the text of
    // 0x10, 0x400080 gives that of 0x80. Bit 0x20 is set but has no warning, so a state other than
    // zero does not always post one.
    const struct {
        uint32_t state;
        int textId;
        const char *english;
    } cases[] = {
        {0, 0, nullptr},
        {0x20, 0, nullptr},
        {0x2, 21064, "reports an error"},
        {0x8, 21065, "paper jam"},
        {0x10, 21066, "out of paper"},
        {0x40, 21067, "paper problem"},
        {0x80, 21072, "offline"},
        {0x800, 21068, "output bin"},
        {0x1000, 21069, "not available"},
        {0x40000, 21070, "toner"},
        {0x200000, 21071, "memory"},
        {0x400000, 21073, "door"},
        {0x90, 21066, "out of paper"},
        {0x400080, 21072, "offline"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(PrinterStatusTextId(c.state), c.textId);
        messages.posts.clear();
        printers->SetState(QStringLiteral("Office Colour"), c.state);
        // Starts with a value no row uses, so the comparison below also proves that a state of 0
        // was really written.
        uint32_t state = 0xFFFFFFFF;
        // True means the state could be read, not that the printer is ready: the rows with a
        // warning return true as well.
        EXPECT_TRUE(CheckPrinterStatus(print, QStringLiteral("Office Colour"), &state));
        EXPECT_EQ(state, c.state);
        if (!c.english) {
            EXPECT_TRUE(messages.posts.empty());
            continue;
        }
        ASSERT_EQ(messages.posts.size(), 1u);
        const auto &post = messages.posts[0];
        EXPECT_EQ(post.kind, smWarning);
        EXPECT_EQ(post.title, QStringLiteral("Print Manager"));
        EXPECT_EQ(post.lifetimeMs, 0) << "the warning stays";
        EXPECT_TRUE(post.text.contains(QStringLiteral("Office Colour"))) << post.text.toStdString();
        EXPECT_TRUE(post.text.contains(QLatin1String(c.english))) << post.text.toStdString();
        EXPECT_FALSE(post.text.contains(QStringLiteral("%s")));
    }

    messages.posts.clear();
    // A state that cannot be read is a failure and not a warning: the call returns false and fills
    // the error text, but posts no message. The null shows that the state pointer may be left out.
    printers->SetUnreadable(QStringLiteral("Office"));
    QString error;
    EXPECT_FALSE(CheckPrinterStatus(print, QStringLiteral("Office"), nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(messages.posts.empty());
}

// ---- The printer dialog ----------------------------------------------------------------

// OK starts disabled and wakes at the first change; the copies edit is
// usable only while the template's copies are not used; OK writes both
// into the entry, Cancel nothing.
TEST_F(PrinterSetupTest, PrinterDialogEditsTheEntry) {
    TApp_Printer entry;
    entry.PrinterName = QStringLiteral("Office Colour");
    entry.Copies = 2;
    {
        TFlow_Printer dialog(env, &mainWindow);
        // Edit() does not return until the form is closed, so the second function works on the
        // open form meanwhile. Its last step has to be the click on a closing button, and Drive
        // hands back what Edit() returned.
        const bool ok = Drive<TGUI_PrinterDlg>([&] { return dialog.Edit(entry); },
                                               [](TGUI_PrinterDlg &form) {
                                                   EXPECT_EQ(form.windowTitle(), QStringLiteral("Printer"));
                                                   auto *group = ControlOf<QGroupBox>(form, "gbPrinter");
                                                   auto *check = ControlOf<QCheckBox>(form, "cbUseDefault");
                                                   auto *copies = ControlOf<QSpinBox>(form, "sedtCopies");
                                                   auto *ok = ControlOf<QPushButton>(form, "btnOk");
                                                   ASSERT_TRUE(group && check && copies && ok);
                                                   EXPECT_EQ(group->title(), QStringLiteral("Office Colour"));
                                                   EXPECT_TRUE(check->isChecked());
                                                   EXPECT_EQ(copies->value(), 2);
                                                   EXPECT_EQ(copies->minimum(), 1);
                                                   EXPECT_EQ(copies->maximum(), 40);
                                                   EXPECT_FALSE(copies->isEnabled());
                                                   EXPECT_FALSE(ok->isEnabled());
                                                   check->click();
                                                   EXPECT_TRUE(ok->isEnabled());
                                                   EXPECT_TRUE(copies->isEnabled());
                                                   copies->setValue(7);
                                                   ok->click();
                                               });
        EXPECT_TRUE(ok);
    }
    EXPECT_FALSE(entry.UseDefault);
    EXPECT_EQ(entry.Copies, 7);
    EXPECT_EQ(TApp_PrinterList::DisplayText(entry), QStringLiteral("[7] Office Colour"));

    // The entry now has UseDefault off, so this time the copies edit is usable from the start. The
    // 30 set in it is dropped by Cancel, and the 7 from the first dialog stays.
    TFlow_Printer again(env, &mainWindow);
    const bool ok = Drive<TGUI_PrinterDlg>([&] { return again.Edit(entry); },
                                           [](TGUI_PrinterDlg &form) {
                                               auto *copies = ControlOf<QSpinBox>(form, "sedtCopies");
                                               ASSERT_TRUE(copies);
                                               EXPECT_TRUE(copies->isEnabled());
                                               copies->setValue(30);
                                               ControlOf<QPushButton>(form, "btnCancel")->click();
                                           });
    EXPECT_FALSE(ok);
    EXPECT_EQ(entry.Copies, 7);
    EXPECT_FALSE(entry.UseDefault);
}

} // namespace
