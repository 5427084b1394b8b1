// Printing lists per country, choosing the final groups of a sub-final
// list, and printing data sheets: headless by the names of the controls,
// over a generated event in a real database, on printers that write PDF
// files.

#include "gui/reports/PrintCountry.h"

#include "common/TextCodec.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/SystemMessages.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterList.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "GeneratedEvent.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "PdfPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The text poppler finds in a PDF file; empty when it cannot be read.
QString PdfText(const QString &file)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    // A wait that fails covers both a hung process and a program that could not be started. Either
    // way the caller gets an empty string, which HoldsName then reports as a missing name.
    if (!process.waitForFinished(HangGuardMs)) {
        process.kill();
        // The second wait lets the killed process really end before the QProcess object is
        // destroyed.
        process.waitForFinished(HangGuardMs);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Without the tool PdfText returns nothing and every search for a name would fail, so tests ask
// this first and leave out only their checks of the PDF text.
bool HasPoppler() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

// Whether the text holds the first name as a whole ("Driver 1" is not
// found in "Driver 12").
bool HoldsName(const QString &text, const QString &firstName)
{
    // The name is escaped so that punctuation in it is matched literally. The word boundaries need
    // a name that begins and ends with a letter or digit, and an empty name would match any text
    // that has a word in it.
    return text.contains(QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(firstName) +
                                            QStringLiteral("\\b")));
}

QStringList Lines(const QListWidget *list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Only a full tick counts as true; a partly checked line would come out as false. The result is in
// line order, so it can be compared with a plain list of values.
std::vector<bool> Ticks(const QListWidget *list)
{
    std::vector<bool> ticks;
    for (int i = 0; i < list->count(); ++i)
        ticks.push_back(list->item(i)->checkState() == Qt::Checked);
    return ticks;
}

void SetTick(QListWidget *list, const QString &line, bool ticked)
{
    // The line must exist exactly once. A failed assertion here leaves only this helper, so the
    // calling test goes on with the tick unchanged.
    const QList<QListWidgetItem *> items = list->findItems(line, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << line.toStdString();
    items.first()->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// Shared ground for the print wizards. Generate has to run first, because Section, PrintEnv and
// MakeCountry all reach into the event it creates. The wizards hold plain pointers to that event's
// managers and to members of the fixture, so each must be gone before the event is replaced or
// torn down.
class PrintCountryTest : public TEnglishFormsFixture {
protected:
    void TearDown() override
    {
        // The event is released while everything the base fixture set up still stands.
        event_.reset();
        TEnglishFormsFixture::TearDown();
    }

    // A generated event of one section of `drivers` drivers (countries
    // Germany, Austria, Switzerland, Netherlands in turn) and the printers.
    void Generate(int drivers, const QStringList &printerNames = {QStringLiteral("Office")}, int finals = 1,
                  bool run = true)
    {
        TGeneratedEventSize size;
        size.sections = 1;
        size.driversPerSection = drivers;
        // The drivers are split evenly over the finals: 6 drivers and 3 finals give 2 per group, 8
        // drivers and 1 final give 8. The inner maximum prevents a division by zero, the outer one
        // keeps a group at one driver or more when there are more finals than drivers.
        size.driversPerGroup = std::max(1, drivers / std::max(1, finals));
        size.finals = finals;
        size.run = run;
        // Assigning the new event directly would build it while the old one still exists. The
        // reset makes sure that there is never more than one.
        event_.reset();
        event_ = std::make_unique<TGeneratedReportEvent>(size);
        // A new printer system starts its file numbers at 1 again but writes into the same folder,
        // so a test that generates twice has to empty the folder in between.
        system_ = std::make_unique<TPdfPrinterSystem>(pdfFolder_.path(), printerNames);
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/Printer")));
        printers_.Load(Root() + QStringLiteral("Config/Printer/Printers.ini"));
        for (const QString &name : printerNames)
            ASSERT_GE(printers_.AddPrinter(name), 0);
        // This pointer is borrowed from the event and is set anew with each Generate, since the
        // previous one dies with the old event.
        env.MasterData = event_->Program().masterData.get();
    }

    TQOR_Section &Section() const { return event_->Section(0); }

    TPrintEnvironment PrintEnv()
    {
        // The environment points at the fixture's own members, so what a wizard prints, posts or
        // stores can be checked after it has closed.
        TPrintEnvironment print;
        print.Dialogs = env;
        print.Viewer = &viewer_;
        print.Printers = &printers_;
        print.PrinterSystem = system_.get();
        print.Messages = &messages_;
        // The settings are read at the moment of the call and handed out as a copy. A test may
        // therefore change settings_ after the wizard is made, and the only way back is
        // SetDefaultCopies.
        print.Settings = [this] { return settings_; };
        print.SetDefaultCopies = [this](int copies) { settings_.DefaultCopies = copies; };
        print.SetPageTotal = [this](int total) { pageTotals_.push_back(total); };
        return print;
    }

    std::unique_ptr<TFlow_PrintCountry> MakeCountry()
    {
        // The managers are taken from the event as it is now, so this is called after Generate and
        // after any MakeManagers.
        return std::make_unique<TFlow_PrintCountry>(PrintEnv(), &mainWindow, 1, &event_->Reports(),
                                                    &event_->Configs());
    }

    // Runs the wizard with `act` acting on its form once it is shown; `act`
    // ends it (OK or Close), else the test closes it. A wizard still open
    // after the hang limit is closed.
    template <class Flow, class Form>
    bool Drive(Flow &flow, const std::function<bool()> &run, const std::function<void(Form &)> &act)
    {
        bool acted = false;
        // The call is queued before run starts and can fire only once the dialog's own event loop
        // is running. That is how the test gets to act on a form while run is still blocked in it.
        QTimer::singleShot(0, [&] {
            Form *form = flow.Form();
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(form->isVisible());
            act(*form);
            // A failed assertion inside act returns only from act, so this line is still reached
            // and the form is still closed below.
            acted = true;
            if (form->isVisible())
                form->btnClose->click();
        });
        // The timer lives on the stack, so it is gone as soon as run has returned and cannot hit a
        // later dialog.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&flow] {
            // A dialog lying on top of the wizard has to go first, otherwise it would keep the
            // wizard's own button from ending the loop.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            if (flow.Form())
                flow.Form()->btnClose->click();
        });
        watchdog.start(HangGuardMs);
        const bool result = run();
        // If run returned without ever entering an event loop, act was not called and none of its
        // checks took place. This turns that silent pass into a failure.
        EXPECT_TRUE(acted) << "the dialog never waited";
        return result;
    }

    bool DriveCountry(TFlow_PrintCountry &flow, const std::function<bool()> &run,
                      const std::function<void(TGUI_PrintCountryDlg &)> &act)
    {
        // The types are spelled out because the form type cannot be deduced from a lambda passed
        // as a std::function.
        return Drive<TFlow_PrintCountry, TGUI_PrintCountryDlg>(flow, run, act);
    }

    // The first names of the section's drivers whose country is that one.
    QStringList DriversOf(const QString &country) const
    {
        QStringList names;
        const TRace_ParticipantManager &participants = Section().GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            const TQOR_User *person = participants.GetParticipant(i)->GetUser();
            // Case is ignored but blanks are not trimmed, so a driver whose country is two blanks
            // is found only by asking for two blanks. Participants without a person are passed
            // over.
            if (person && person->GetCountry().compare(country, Qt::CaseInsensitive) == 0)
                names << person->GetFirstName();
        }
        return names;
    }

    void SetCountries(const QStringList &countries)
    {
        const TRace_ParticipantManager &participants = Section().GetParticipantManager();
        // One country per participant, in the order of the participant manager. A list of another
        // length would leave some drivers with their generated country, or read past its end.
        ASSERT_EQ(participants.GetCount(), countries.size());
        for (int i = 0; i < participants.GetCount(); ++i)
            participants.GetParticipant(i)->GetUser()->SetCountry(countries[i]);
    }

    QString Text(int id) const { return env.FormSetup->GetText(id); }

    // Declared first and so destroyed last, after the printer system that writes into the folder.
    QTemporaryDir pdfFolder_;
    std::unique_ptr<TGeneratedReportEvent> event_;
    std::unique_ptr<TPdfPrinterSystem> system_;
    TApp_PrinterList printers_;
    THtmlViewer viewer_;
    TRecordedSystemMessages messages_;
    TPrintSettings settings_;
    // One entry for each time a wizard sets the page total, in the order of the calls.
    std::vector<int> pageTotals_;
};

// ---- The country list ----------------------------------------------------------------------

TEST_F(PrintCountryTest, ParticipantsWithoutCountryMakeOneLineAndArePrinted)
{
    Generate(4);
    // Missing and blank-only countries are mixed on purpose: all four drivers must end up in the
    // same line.
    SetCountries({QString(), QString(), QStringLiteral("  "), QString()});
    auto flow = MakeCountry();
    const bool printed = DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); },
                                      [&](TGUI_PrintCountryDlg &form) {
                                          EXPECT_EQ(Lines(form.cbCountry), QStringList{Text(12500)});
                                          EXPECT_EQ(Ticks(form.cbCountry), std::vector<bool>{true});
                                          // From page 1 at once.
                                          ASSERT_TRUE(form.btnOk->isEnabled());
                                          form.btnOk->click();
                                      });
    EXPECT_TRUE(printed);
    ASSERT_EQ(system_->Files().size(), 1);
    EXPECT_TRUE(messages_.posts.empty());
    // The skip comes after the checks on files and messages, so those count even where the PDF
    // text cannot be read.
    if (!HasPoppler())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString text = PdfText(system_->Files().first());
    // Two searches are needed to gather all four drivers, because DriversOf tells an empty country
    // from a blank one although the wizard does not.
    for (const QString &driver : DriversOf(QString()) + DriversOf(QStringLiteral("  ")))
        EXPECT_TRUE(HoldsName(text, driver)) << driver.toStdString() << "\n" << text.toStdString();
}

TEST_F(PrintCountryTest, CountryNamesDifferingOnlyInCaseMakeOneSortedLine)
{
    Generate(5);
    SetCountries({QStringLiteral("Germany"), QStringLiteral("GERMANY"), QStringLiteral("austria"),
                  QStringLiteral("Austria"), QString()});
    auto flow = MakeCountry();
    const bool printed = DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); },
                                      [&](TGUI_PrintCountryDlg &form) {
                                          const QStringList lines = Lines(form.cbCountry);
                                          ASSERT_EQ(lines.size(), 3) << lines.join(u'|').toStdString();
                                          // Lower case is compared because the test leaves open
                                          // which of the two spellings the merged line shows. The
                                          // order is fixed: names sorted without regard to case,
                                          // then the line for drivers without a country.
                                          EXPECT_EQ(lines[0].toLower(), u"austria");
                                          EXPECT_EQ(lines[1].toLower(), u"germany");
                                          EXPECT_EQ(lines[2], Text(12500));
                                          form.btnClose->click();
                                      });
    EXPECT_FALSE(printed);
    EXPECT_TRUE(system_->Files().isEmpty());
}

TEST_F(PrintCountryTest, PagesAndButtonsFollowTheTicks)
{
    Generate(4);
    auto flow = MakeCountry();
    DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); }, [&](TGUI_PrintCountryDlg &form) {
        EXPECT_EQ(form.pcPages->currentWidget(), form.tsCountry);
        EXPECT_FALSE(form.btnBack->isEnabled());
        EXPECT_TRUE(form.btnNext->isEnabled());
        EXPECT_TRUE(form.btnOk->isEnabled());

        // Nothing ticked: OK stays off on the printer page.
        form.btnDeselect->click();
        // Four drivers take the four generated countries in turn, so there are four lines.
        EXPECT_EQ(Ticks(form.cbCountry), std::vector<bool>(4, false));
        form.btnNext->click();
        EXPECT_EQ(form.pcPages->currentWidget(), form.tsPrinter);
        EXPECT_TRUE(form.btnBack->isEnabled());
        EXPECT_FALSE(form.btnNext->isEnabled());
        EXPECT_FALSE(form.btnOk->isEnabled());

        form.btnBack->click();
        EXPECT_EQ(form.pcPages->currentWidget(), form.tsCountry);
        EXPECT_FALSE(form.btnBack->isEnabled());
        EXPECT_FALSE(form.btnOk->isEnabled());
        // Next does not depend on the ticks; only OK does. The user can look at the printer page
        // with nothing chosen.
        EXPECT_TRUE(form.btnNext->isEnabled());

        // One tick by hand.
        form.cbCountry->item(2)->setCheckState(Qt::Checked);
        form.btnNext->click();
        EXPECT_TRUE(form.btnOk->isEnabled());
        form.btnBack->click();
        form.btnSelect->click();
        EXPECT_EQ(Ticks(form.cbCountry), std::vector<bool>(4, true));
        form.btnClose->click();
    });
    EXPECT_TRUE(system_->Files().isEmpty());
    EXPECT_TRUE(messages_.posts.empty());
}

TEST_F(PrintCountryTest, WithoutPrinterLinesOkStaysOff)
{
    Generate(4, {});
    auto flow = MakeCountry();
    DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); }, [&](TGUI_PrintCountryDlg &form) {
        EXPECT_EQ(form.cbPrinters->count(), 0);
        // The countries come up ticked, so the empty printer list alone is what keeps OK off, on
        // this page and on the next.
        EXPECT_FALSE(form.btnOk->isEnabled());
        form.btnNext->click();
        EXPECT_FALSE(form.btnOk->isEnabled());
        form.btnClose->click();
    });
}

// ---- The batch -----------------------------------------------------------------------------

// Every list kind prints one job per ticked country and printer, each with
// the drivers of its country only.
TEST_F(PrintCountryTest, OneJobPerTickedCountryAndPrinterWithThatCountrysDrivers)
{
    // One way of starting the wizard, with the name that marks its failures in the trace. The same
    // checks then run for all of them.
    struct TCase {
        const char *name;
        std::function<bool(TFlow_PrintCountry &, TQOR_Section &)> print;
    };
    const TCase cases[] = {
        {"participant lists of the section",
         [](TFlow_PrintCountry &flow, TQOR_Section &section) { return flow.PrintSection(section, 1); }},
        {"group lists of one group",
         [](TFlow_PrintCountry &flow, TQOR_Section &section) {
             return flow.PrintGroup(section, *section.GetGroupManager(TGroupType::gtQualy)->GetGroup(0), 0);
         }},
        {"group lists of the qualifying",
         [](TFlow_PrintCountry &flow, TQOR_Section &section) {
             return flow.PrintRaceType(section, TGroupType::gtQualy, 0);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own event and printer system, so the expected file names can be the
        // same every time. Eight drivers over four countries make two drivers per country.
        Generate(8, {QStringLiteral("Office"), QStringLiteral("Office Colour")});
        // The recorder belongs to the fixture and would otherwise carry messages over from the
        // previous case.
        messages_.posts.clear();
        auto flow = MakeCountry();
        const bool printed = DriveCountry(*flow, [&] { return c.print(*flow, Section()); },
                                          [&](TGUI_PrintCountryDlg &form) {
                                              EXPECT_EQ(Lines(form.cbCountry),
                                                        (QStringList{QStringLiteral("Austria"), QStringLiteral("Germany"),
                                                                     QStringLiteral("Netherlands"),
                                                                     QStringLiteral("Switzerland")}));
                                              SetTick(form.cbCountry, QStringLiteral("Germany"), false);
                                              SetTick(form.cbCountry, QStringLiteral("Netherlands"), false);
                                              form.btnNext->click();
                                              ASSERT_TRUE(form.btnOk->isEnabled());
                                              form.btnOk->click();
                                              // The click returns only when the batch is done, so
                                              // the bar can be read at once. It counts countries
                                              // and not jobs: two countries on two printers make
                                              // four files but a maximum of 2.
                                              EXPECT_EQ(form.pbPrint->maximum(), 2);
                                              EXPECT_EQ(form.pbPrint->value(), 2);
                                          });
        EXPECT_TRUE(printed);
        EXPECT_TRUE(messages_.posts.empty());
        const QString folder = pdfFolder_.path() + u'/';
        // Country by country, each on every printer.
        EXPECT_EQ(system_->Files(),
                  (QStringList{folder + QStringLiteral("Office-1.pdf"), folder + QStringLiteral("Office Colour-1.pdf"),
                               folder + QStringLiteral("Office-2.pdf"), folder + QStringLiteral("Office Colour-2.pdf")}));
        if (HasPoppler()) {
            // Both printers are checked for Austria and one for Switzerland, which shows that the
            // country changes with the file number and not with the printer.
            const std::pair<QString, QString> jobs[] = {{QStringLiteral("Office-1.pdf"), QStringLiteral("Austria")},
                                                        {QStringLiteral("Office Colour-1.pdf"), QStringLiteral("Austria")},
                                                        {QStringLiteral("Office-2.pdf"), QStringLiteral("Switzerland")}};
            for (const auto &[file, country] : jobs) {
                const QString text = PdfText(folder + file);
                for (const QString &other :
                     {QStringLiteral("Austria"), QStringLiteral("Germany"), QStringLiteral("Netherlands"),
                      QStringLiteral("Switzerland")}) {
                    // Drivers of all four countries are looked up in each file and must be found
                    // exactly when their country is the job's. This catches a driver too many as
                    // well as one missing.
                    for (const QString &driver : DriversOf(other))
                        EXPECT_EQ(HoldsName(text, driver), other == country)
                            << file.toStdString() << " " << driver.toStdString() << "\n" << text.toStdString();
                }
            }
        }
        // The wizard points at the managers of the event that the next Generate destroys, so it
        // goes first.
        flow.reset();
        // This deletes the folder itself too, hence the mkpath that follows. A PDF left over from
        // this case could be taken for one of the next, as the names repeat.
        QDir(pdfFolder_.path()).removeRecursively();
        QDir().mkpath(pdfFolder_.path());
        // The list in memory and its file both go, so that the next Generate adds the same printer
        // names to an empty list.
        printers_.Clear();
        QFile::remove(Root() + QStringLiteral("Config/Printer/Printers.ini"));
    }
}

// The bar counts the countries ticked when OK is pressed, also when the
// printer page was never opened.
TEST_F(PrintCountryTest, ProgressCountsTheCountriesTickedAtOk)
{
    Generate(8);
    auto flow = MakeCountry();
    const bool printed = DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); },
                                      [&](TGUI_PrintCountryDlg &form) {
                                          SetTick(form.cbCountry, QStringLiteral("Germany"), false);
                                          // OK is pressed on the first page, with three of the
                                          // four countries still ticked. One printer then gives
                                          // three files, the same number as on the bar.
                                          form.btnOk->click();
                                          EXPECT_EQ(form.pbPrint->maximum(), 3);
                                          EXPECT_EQ(form.pbPrint->value(), 3);
                                      });
    EXPECT_TRUE(printed);
    EXPECT_EQ(system_->Files().size(), 3);
    // Each list is one page, and the footers count so.
    ASSERT_FALSE(pageTotals_.empty());
    // The total is set for each list and does not add up over the batch, which would give 3 by the
    // end.
    for (int total : pageTotals_)
        EXPECT_EQ(total, 1);
}

TEST_F(PrintCountryTest, AFailedCountryIsReportedAndTheNextIsStillPrinted)
{
    Generate(8);
    auto flow = MakeCountry();
    QStringList hooked;
    // The hook is called when a country's list is written but not yet printed, so the test can
    // spoil the file in between.
    flow->SetListHook([&](const QString &country, const QString &file) {
        hooked << country;
        // The first country's list grows too large to be printed.
        if (hooked.size() == 1) {
            QFile page(file);
            // One byte over the viewer's limit is enough to make printing this list fail.
            ASSERT_TRUE(page.resize(THtmlViewer::MaxFileSize + 1));
        }
    });
    const bool printed = DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); },
                                      [&](TGUI_PrintCountryDlg &form) {
                                          SetTick(form.cbCountry, QStringLiteral("Germany"), false);
                                          SetTick(form.cbCountry, QStringLiteral("Netherlands"), false);
                                          form.btnOk->click();
                                          // The failed country moves the bar on as well, so it
                                          // still reaches its end.
                                          EXPECT_EQ(form.pbPrint->value(), 2);
                                      });
    // One printed list is enough for a positive result; the failure shows only in the message.
    EXPECT_TRUE(printed);
    EXPECT_EQ(hooked, (QStringList{QStringLiteral("Austria"), QStringLiteral("Switzerland")}));
    ASSERT_EQ(messages_.posts.size(), 1u);
    EXPECT_EQ(messages_.posts[0].kind, smError);
    EXPECT_EQ(messages_.posts[0].title, u"Report Manager");
    EXPECT_TRUE(messages_.posts[0].text.contains(QStringLiteral("Austria"))) << messages_.posts[0].text.toStdString();
    ASSERT_EQ(system_->Files().size(), 1);
    if (HasPoppler()) {
        const QString text = PdfText(system_->Files().first());
        for (const QString &driver : DriversOf(QStringLiteral("Switzerland")))
            EXPECT_TRUE(HoldsName(text, driver)) << driver.toStdString();
    }
}

TEST_F(PrintCountryTest, WithoutTemplateAnErrorThatStaysAndNothingPrinted)
{
    Generate(4);
    ASSERT_TRUE(QFile::remove(event_->ProgramFolder() + QStringLiteral("Config/Template/Participants/T006.tpl")));
    // The managers are built again after the file is gone, so the wizard works with a
    // configuration that lacks this template.
    event_->MakeManagers();
    auto flow = MakeCountry();
    const bool printed = DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); },
                                      [&](TGUI_PrintCountryDlg &form) { form.btnOk->click(); });
    EXPECT_FALSE(printed);
    EXPECT_TRUE(system_->Files().isEmpty());
    ASSERT_EQ(messages_.posts.size(), 1u);
    EXPECT_EQ(messages_.posts[0].kind, smError);
    EXPECT_EQ(messages_.posts[0].title, u"Report Manager");
    EXPECT_EQ(messages_.posts[0].text, u"#21007");
    // A lifetime of 0 is what staying means here: the message has no time after which it
    // disappears.
    EXPECT_EQ(messages_.posts[0].lifetimeMs, 0);
}

TEST_F(PrintCountryTest, CopiesEditWritesTheTemplatesCopyNumber)
{
    Generate(4);
    TReport_Configuration *participants = event_->Configs().FindByKey(TReport_TemplateType::Participants, 6);
    ASSERT_NE(participants, nullptr);
    // With the default switched off the template's own number counts, so the form must show 2 and
    // not the application's 5.
    participants->SetDefaultCopies(false);
    participants->SetCopyNumber(2);
    settings_.DefaultCopies = 5;
    auto flow = MakeCountry();
    DriveCountry(*flow, [&] { return flow->PrintSection(Section(), 1); }, [&](TGUI_PrintCountryDlg &form) {
        EXPECT_EQ(form.sedtNrOfPrints->value(), 2);
        form.sedtNrOfPrints->setValue(3);
        // The form is closed without OK, so the new number must have been stored by the edit
        // itself.
        form.btnClose->click();
    });
    EXPECT_EQ(settings_.DefaultCopies, 5);
    // Reading the configuration back from its store proves that the 3 was saved and not merely
    // kept in the object.
    participants->Reload();
    EXPECT_EQ(participants->GetCopyNumber(), 3);

    // Group lists follow the application's default.
    auto groups = MakeCountry();
    DriveCountry(*groups, [&] { return groups->PrintRaceType(Section(), TGroupType::gtQualy, 0); },
                 [&](TGUI_PrintCountryDlg &form) {
                     EXPECT_EQ(form.sedtNrOfPrints->value(), 5);
                     form.sedtNrOfPrints->setValue(4);
                     form.btnClose->click();
                 });
    // The change from 5 to 4 arrived through SetDefaultCopies, the only route by which the wizard
    // can write to these settings.
    EXPECT_EQ(settings_.DefaultCopies, 4);
}

// ---- The sub-final choice ------------------------------------------------------------------

TEST_F(PrintCountryTest, FinalGroupsWithAStartedRaceHeatComeUpUnticked)
{
    // The event is generated without running it, so the only started heats are those marked below.
    // Six drivers in three finals make two per group.
    Generate(6, {QStringLiteral("Office")}, 3, false);
    TRace_FinalManager &finals = Section().GetFinalManager();
    ASSERT_EQ(finals.GetGroupCount(), 3);
    TQOR_Group *a = finals.GetGroup(0);
    TQOR_Group *b = finals.GetGroup(1);
    TQOR_Group *c = finals.GetGroup(2);
    // B has run a race heat; C only its warm-up.
    ASSERT_GT(b->GetFinalHeats().Count(), 0);
    b->GetFinalHeats().Item(0)->GetHeatData()->SetStarted(true);
    // The second argument gives the group a warm-up, which the next line looks up by its kind.
    c->SetFinalHeats(1, true);
    TQOR_Heat *warmUp = c->GetFinalHeats().FindByNumberAndKind(1, HeatKind::kWarmUp);
    ASSERT_NE(warmUp, nullptr);
    warmUp->GetHeatData()->SetStarted(true);
    warmUp->SetStarted(1);

    // The list starts with B in it to show that Choose ignores what it is given: B still comes up
    // unticked, and cancelling leaves the list empty.
    std::vector<TQOR_Group *> chosen = {b};
    // The leading colons are needed because the fixture's own Drive template hides the global
    // function of the same name.
    const bool cancelled = ::Drive<TGUI_SubFinalSelectDlg>(
        [&] { return TGUI_SubFinalSelectDlg::Choose(env, chosen, finals, &mainWindow); },
        [&](TGUI_SubFinalSelectDlg &form) {
            EXPECT_EQ(form.windowTitle(), Text(15900));
            EXPECT_EQ(Lines(form.cxCheckListBox),
                      (QStringList{a->GetDisplayName(form), b->GetDisplayName(form), c->GetDisplayName(form)}));
            EXPECT_EQ(Ticks(form.cxCheckListBox), (std::vector<bool>{true, false, true}));
            EXPECT_TRUE(form.btnOk->isEnabled());
            form.btnDeselectAll->click();
            EXPECT_FALSE(form.btnOk->isEnabled());
            form.cxCheckListBox->item(1)->setCheckState(Qt::Checked);
            EXPECT_TRUE(form.btnOk->isEnabled());
            form.cxCheckListBox->item(1)->setCheckState(Qt::Unchecked);
            EXPECT_FALSE(form.btnOk->isEnabled());
            form.btnSelectAll->click();
            EXPECT_TRUE(form.btnOk->isEnabled());
            // All groups are ticked at this moment, yet none may reach the caller after a cancel.
            form.btnCancel->click();
        });
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(chosen.empty());

    // The second dialog starts from the state of the heats again and not from the ticks of the
    // first, so a plain OK yields A and C.
    const bool accepted = ::Drive<TGUI_SubFinalSelectDlg>(
        [&] { return TGUI_SubFinalSelectDlg::Choose(env, chosen, finals, &mainWindow); },
        [&](TGUI_SubFinalSelectDlg &form) { form.btnOk->click(); });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(chosen, (std::vector<TQOR_Group *>{a, c}));
}

// ---- Data sheets ---------------------------------------------------------------------------

TEST_F(PrintCountryTest, ADataSheetHoldsTheParticipantsValuesOfTheEnabledColumns)
{
    Generate(3);
    event_->Services().SetReportText(14802, QStringLiteral("Name"));
    event_->Services().SetReportText(14803, QStringLiteral("Club"));
    event_->Services().SetReportText(14804, QStringLiteral("Country"));
    event_->Services().SetReportText(14841, QStringLiteral("Comment"));
    TReport_Configuration *sheet = event_->Configs().FindByKey(TReport_TemplateType::Miscellaneous, 2);
    ASSERT_NE(sheet, nullptr);
    TQOR_UserAdds &participant = *Section().GetParticipantManager().GetParticipant(1);
    const TQOR_User &person = *participant.GetUser();

    // Counts the label cells of a page, one for each column shown.
    const auto labels = [](const QString &page) {
        return page.count(QStringLiteral("<td class=\"tableheader\""));
    };
    int enabled = 0;
    // The enabled columns are counted from the configuration, so the test holds whatever number of
    // them the template switches on.
    for (int i = 0; i < sheet->GetFieldCount(); ++i)
        enabled += sheet->GetField(i)->IsEnabled() ? 1 : 0;

    const QString file = event_->Reports().MakeDataSheet(sheet, Section(), participant);
    ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_TRUE(file.startsWith(event_->EventFolder()));
    // The file is read in a lambda that returns a value, where gtest allows EXPECT but not ASSERT.
    const QString page = TextCodec::DecodeTextFile([&] {
        QFile in(file);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        return in.readAll();
    }());
    EXPECT_EQ(labels(page), enabled);
    EXPECT_TRUE(page.contains(person.GetDisplayName())) << page.toStdString();
    EXPECT_TRUE(page.contains(person.GetCountry()));
    EXPECT_TRUE(page.contains(QStringLiteral(">Club</td>")));
    EXPECT_TRUE(page.contains(participant.GetTransponderText(0))) << page.toStdString();
    // The closing tag at the very end shows that the page was written completely.
    EXPECT_TRUE(page.trimmed().endsWith(QStringLiteral("</html>")));

    // A column switched off is left out.
    sheet->FindField(QStringLiteral("Club"))->SetEnabled(false);
    // The second sheet goes to the same path and replaces the first, so the first had to be read
    // before this call.
    const QString again = event_->Reports().MakeDataSheet(sheet, Section(), participant);
    ASSERT_EQ(again, file);
    QFile in(again);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString fewer = TextCodec::DecodeTextFile(in.readAll());
    // Exactly one label fewer: switching off one column must not take others with it.
    EXPECT_EQ(labels(fewer), enabled - 1);
    EXPECT_FALSE(fewer.contains(QStringLiteral(">Club</td>")));

    // No template: no page.
    EXPECT_EQ(event_->Reports().MakeDataSheet(nullptr, Section(), participant), u"-");
}

TEST_F(PrintCountryTest, DataSheetBatchPrintsOneSheetPerParticipant)
{
    Generate(3);
    settings_.DefaultCopies = 1;
    TFlow_PrintDataSheets flow(PrintEnv(), &mainWindow, 1, &event_->Reports(), &event_->Configs());
    const bool printed = Drive<TFlow_PrintDataSheets, TGUI_PrintDataSheetsDlg>(
        flow, [&] { return flow.PrintSection(Section()); },
        [&](TGUI_PrintDataSheetsDlg &form) {
            EXPECT_EQ(form.windowTitle(), Text(16443));
            EXPECT_EQ(form.sedtNrOfPrints->value(), 1);
            // The line shows more than the printer's name, so the whole text is compared.
            EXPECT_EQ(Lines(form.cbPrinters), QStringList{QStringLiteral("[D] Office")});
            ASSERT_TRUE(form.btnOk->isEnabled());
            form.btnOk->click();
            // Here the bar counts participants, one sheet for each of the three drivers.
            EXPECT_EQ(form.pbPrint->maximum(), 3);
            EXPECT_EQ(form.pbPrint->value(), 3);
        });
    EXPECT_TRUE(printed);
    EXPECT_TRUE(messages_.posts.empty());
    ASSERT_EQ(system_->Files().size(), 3);
    if (!HasPoppler())
        GTEST_SKIP() << "pdftotext is not installed";
    const TRace_ParticipantManager &participants = Section().GetParticipantManager();
    for (int i = 0; i < 3; ++i) {
        const QString text = PdfText(system_->Files()[i]);
        for (int j = 0; j < 3; ++j) {
            const QString name = participants.GetParticipant(j)->GetUser()->GetFirstName();
            // The files come in participant order, so sheet i must hold the name of driver i and
            // neither of the other two.
            EXPECT_EQ(HoldsName(text, name), i == j) << i << " " << name.toStdString() << "\n" << text.toStdString();
        }
    }
}
