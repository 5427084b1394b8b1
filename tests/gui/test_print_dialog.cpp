// Printing a report file: the print dialog driven headless by its controls'
// names, and the silent print, on test printers that write every job to a
// PDF file, read back with poppler-utils.

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "HangGuard.h"
#include "PdfPrinters.h"
#include "TestFiles.h"
#include "common/IniFile.h"
#include "gui/reports/HeatReportPrinter.h"
#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrintStatus.h"
#include "gui/reports/PrinterSetup.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterList.h"
#include "reports/ReportConfigManager.h"

#include "../reports/ReportFakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// ---- Reading the PDF files -----------------------------------------------------

bool HavePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

QString ToolOutput(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(HangGuardMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PdfPages(const QString &file) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(ToolOutput(QStringLiteral("pdfinfo"), {file}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// True when the first page is wider than high.
bool PdfLandscape(const QString &file) {
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                                              .match(ToolOutput(QStringLiteral("pdfinfo"), {file}));
    return match.hasMatch() && match.captured(1).toDouble() > match.captured(2).toDouble();
}

// The text of every page.
QStringList PdfPageTexts(const QString &file) {
    QStringList pages = ToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    while (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Every page carries the page header and "n / total", the pages counting
// 1 to total once per copy.
void ExpectHeaderAndFooterOnEveryPage(const QString &file, int total, int copies) {
    const QStringList pages = PdfPageTexts(file);
    ASSERT_EQ(pages.size(), total * copies) << file.toStdString();
    for (int i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const QString page = pages[i].simplified();
        EXPECT_TRUE(page.contains(QStringLiteral("Club Cup 2026"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("%1 / %2").arg(i % total + 1).arg(total))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("Ranking page %1").arg(i % total + 1))) << page.toStdString();
    }
}

// ---- The fixture -------------------------------------------------------------------

class PrintDialogTest : public TEnglishFormsFixture {
protected:
    TFakeReportServices reports;
    std::unique_ptr<TPdfPrinterSystem> pdf;
    TApp_PrinterList printers;
    THtmlViewer viewer;
    TRecordedSystemMessages messages;
    TPrintEnvironment print;
    int pageTotal = -1;
    int defaultCopies = 1;
    QList<int> storedDefaults;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(PdfFolder()));
        pdf = std::make_unique<TPdfPrinterSystem>(PdfFolder(), QStringList{"Office", "Office Colour"});
        printers.Load(PrinterFile());
        ASSERT_EQ(printers.AddPrinter(QStringLiteral("Office")), 0);
        ASSERT_EQ(printers.AddPrinter(QStringLiteral("Office Colour")), 1);
        viewer.OnPrintHeader = [](THtmlViewer &v) { v.SetPageHeader(QStringLiteral("<p>Club Cup 2026</p>")); };
        viewer.OnPrintFooter = [this](THtmlViewer &v, int page) {
            v.SetPageFooter(QStringLiteral("<p>%1 / %2</p>").arg(page).arg(pageTotal));
        };
        env.GuiLanguage = language.get();
        print.Dialogs = env;
        print.Viewer = &viewer;
        print.Printers = &printers;
        print.PrinterSystem = pdf.get();
        print.Messages = &messages;
        print.Settings = [this] {
            TPrintSettings settings;
            settings.DefaultCopies = defaultCopies;
            return settings;
        };
        print.SetDefaultCopies = [this](int copies) {
            defaultCopies = copies;
            storedDefaults << copies;
        };
        print.SetPageTotal = [this](int total) { pageTotal = total; };
    }

    QString PdfFolder() const { return Root() + QStringLiteral("pdf"); }
    QString PrinterFile() const { return Root() + QStringLiteral("Config/Printer/Printers.ini"); }
    QString Pdf(const QString &printer, int job = 1) const {
        return PdfFolder() + u'/' + printer + u'-' + QString::number(job) + QStringLiteral(".pdf");
    }

    // A ranking of `pages` pages, each starting on a new sheet, written as
    // the program writes its pages (UTF-16 with mark, declared UTF-8).
    QString WriteReport(int pages) {
        QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Ranking</title>"
                                      "</head><body>");
        for (int page = 1; page <= pages; ++page) {
            html += page == 1 ? QStringLiteral("<h2>") : QStringLiteral("<h2 style=\"page-break-before: always\">");
            html += QStringLiteral("Ranking page %1</h2><table border=\"1\">").arg(page);
            for (int row = 1; row <= 10; ++row)
                html += QStringLiteral("<tr><td>%1</td><td>Driver %2</td><td>12 laps</td></tr>")
                            .arg(row)
                            .arg((page - 1) * 10 + row);
            html += QStringLiteral("</table>");
        }
        html += QStringLiteral("</body></html>");
        const QString file = Root() + QStringLiteral("Reports/ranking.html");
        EXPECT_TRUE(TestFiles::WriteUtf16(file, html));
        return file;
    }

    // A template file with these settings, loaded.
    std::unique_ptr<TReport_Configuration> Template(bool defaultCopies, int copyNumber, bool landscape) {
        const QString file = TemplateFile();
        EXPECT_TRUE(TestFiles::WriteUtf16(
            file, QStringLiteral("[Template]\r\nName=Ranking\r\nOrientation=%1\r\nCopyNumber=%2\r\n"
                                 "DefaultCopies=%3\r\nUseDefault=0\r\n")
                      .arg(landscape ? 1 : 0)
                      .arg(copyNumber)
                      .arg(defaultCopies ? 1 : 0)));
        auto configuration = std::make_unique<TReport_Configuration>(reports);
        configuration->LoadFromFile(file);
        return configuration;
    }
    QString TemplateFile() const { return Root() + QStringLiteral("Config/Template/Ranking/T100.tpl"); }

    // Runs the dialog; `act` works its form once it waits and must end it.
    // A dialog still open after HangGuardMs is closed (and a status window
    // cancelled), so that a failing test cannot hang.
    bool Run(TFlow_PrintWizard &wizard, TReport_Configuration *configuration, const QString &file, bool preview,
             const std::function<void(TGUI_PrintDialogDlg &)> &act) {
        QObject guard;
        bool acted = false;
        bool hung = false;
        QTimer::singleShot(0, &guard, [&] {
            act(*wizard.Form());
            acted = true;
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            hung = true;
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            wizard.Close();
        });
        watchdog.start(HangGuardMs);
        const bool result = wizard.Execute(configuration, file, preview);
        EXPECT_TRUE(acted) << "the dialog never waited";
        EXPECT_FALSE(hung) << "the dialog stayed open";
        return result;
    }

    static void Click(TGUI_PrintDialogDlg &form, const char *button) {
        if (auto *control = ControlOf<QPushButton>(form, button))
            control->click();
    }

    static QStringList Lines(const QListWidget *list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
};

// ---- Printing through the dialog -----------------------------------------------------

// A landscape template of 2 copies: the printer that takes the template's
// copies prints the 10 pages twice, the one with its own single copy once;
// every page is landscape and carries the header and "n / 10".
TEST_F(PrintDialogTest, TenPagesOnEveryPrinterWithCopiesAndOrientation) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils missing";
    TApp_Printer *colour = printers.GetItem(1);
    colour->UseDefault = false;
    colour->Copies = 1;
    ASSERT_TRUE(printers.UpdateInFile(*colour));
    auto configuration = Template(false, 2, true);
    const QString file = WriteReport(10);

    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    const bool printed = Run(wizard, configuration.get(), file, true, [](TGUI_PrintDialogDlg &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Print"));
        EXPECT_EQ(ControlOf<QSpinBox>(form, "sedtNrOfPrints")->value(), 2);
        EXPECT_EQ(Lines(ControlOf<QListWidget>(form, "cbPrinters")),
                  (QStringList{"[D] Office", "[1] Office Colour"}));
        EXPECT_TRUE(form.btnOk->isVisibleTo(&form));
        EXPECT_TRUE(form.btnPreview->isVisibleTo(&form));
        Click(form, "btnOk");
    });
    EXPECT_TRUE(printed);
    EXPECT_EQ(pageTotal, 10);
    EXPECT_EQ(pdf->Files(), (QStringList{Pdf("Office"), Pdf("Office Colour")}));
    EXPECT_EQ(PdfPages(Pdf("Office")), 20);
    EXPECT_EQ(PdfPages(Pdf("Office Colour")), 10);
    EXPECT_TRUE(PdfLandscape(Pdf("Office")));
    EXPECT_TRUE(PdfLandscape(Pdf("Office Colour")));
    ExpectHeaderAndFooterOnEveryPage(Pdf("Office"), 10, 2);
    ExpectHeaderAndFooterOnEveryPage(Pdf("Office Colour"), 10, 1);
    EXPECT_TRUE(messages.posts.empty());
}

// Cancel in the status window of the first printer ends its job; the second
// printer still prints the whole report.
TEST_F(PrintDialogTest, CancelOnTheFirstPrinterStillPrintsTheSecond) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils missing";
    const QString file = WriteReport(10);
    // Cancel once the first status window shows a printed page.
    bool cancelled = false;
    QStringList statusTexts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *status = dynamic_cast<TPrnStatusForm *>(QApplication::activeModalWidget());
        if (!status || cancelled)
            return;
        statusTexts << status->lblStatus->text();
        if (status->lblStatus->text().startsWith(QStringLiteral("Page Number"))) {
            status->btnCancel->click();
            cancelled = true;
        }
    });
    poll.start(0);

    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    const bool printed = Run(wizard, nullptr, file, false, [](TGUI_PrintDialogDlg &form) { Click(form, "btnOk"); });
    poll.stop();
    EXPECT_TRUE(cancelled) << statusTexts.join(u',').toStdString();
    EXPECT_TRUE(printed);
    EXPECT_EQ(PdfPages(Pdf("Office Colour")), 10);
    if (QFile::exists(Pdf("Office"))) {
        EXPECT_LT(PdfPages(Pdf("Office")), 10);
    }
}

// A printer taken away after the dialog opened: warned about for 5 s and
// dropped from the list and its file; the other printer prints.
TEST_F(PrintDialogTest, PrinterRemovedAfterOpeningIsSkipped) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils missing";
    const QString file = WriteReport(3);
    const QString officeSection = printers.GetItem(0)->SectionKey;

    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    const bool printed = Run(wizard, nullptr, file, false, [this](TGUI_PrintDialogDlg &form) {
        pdf->Remove(QStringLiteral("Office"));
        Click(form, "btnOk");
    });
    EXPECT_TRUE(printed);
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smWarning);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Print Manager"));
    EXPECT_EQ(messages.posts[0].lifetimeMs, 5000);
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("'Office'"))) << messages.posts[0].text.toStdString();
    EXPECT_FALSE(printers.ContainsPrinter(QStringLiteral("Office")));
    EXPECT_FALSE(TIniFile(PrinterFile()).SectionExists(officeSection));
    EXPECT_EQ(pdf->Files(), QStringList{Pdf("Office Colour")});
    EXPECT_EQ(PdfPages(Pdf("Office Colour")), 3);
}

// A printer that fails is reported with its name and the cause and the next
// one prints; when nothing printed, the dialog says so by its result.
TEST_F(PrintDialogTest, FailingPrinterIsReportedAndResultSaysWhetherAnythingPrinted) {
    const QString file = WriteReport(2);
    pdf->SetUnreadable(QStringLiteral("Office"));
    {
        TFlow_PrintWizard wizard(print, &mainWindow, 0);
        EXPECT_TRUE(Run(wizard, nullptr, file, false, [](TGUI_PrintDialogDlg &form) { Click(form, "btnOk"); }));
    }
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Print Manager"));
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("Office")));
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("cannot be asked for its state")))
        << messages.posts[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(Pdf("Office")));
    EXPECT_TRUE(QFile::exists(Pdf("Office Colour")));

    messages.posts.clear();
    printers.GetItem(1)->Enabled = false;
    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    EXPECT_FALSE(Run(wizard, nullptr, file, false, [](TGUI_PrintDialogDlg &form) { Click(form, "btnOk"); }));
    EXPECT_EQ(messages.posts.size(), 1u);
}

// ---- The dialog itself ------------------------------------------------------------------

// Without a file it is the printer settings dialog: no OK, no preview; the
// copies edit the application's default; Close gives false.
TEST_F(PrintDialogTest, WithoutFileThereIsNoOkAndCloseGivesFalse) {
    defaultCopies = 3;
    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    const bool result = Run(wizard, nullptr, QString(), true, [](TGUI_PrintDialogDlg &form) {
        EXPECT_FALSE(form.btnOk->isVisibleTo(&form));
        EXPECT_FALSE(form.btnPreview->isVisibleTo(&form));
        EXPECT_TRUE(form.btnClose->isVisibleTo(&form));
        auto *copies = ControlOf<QSpinBox>(form, "sedtNrOfPrints");
        EXPECT_EQ(copies->value(), 3);
        EXPECT_EQ(copies->maximum(), 150);
        copies->setValue(4);
        Click(form, "btnClose");
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(storedDefaults, QList<int>{4});
    EXPECT_TRUE(pdf->Files().isEmpty());
}

// With no printer set up the dialog says so in place of an empty list and
// Enter closes it; a finished heat opens no dialog at all but says that its
// report was not printed.
TEST_F(PrintDialogTest, WithoutPrintersTheDialogSaysSoAndTheHeatEndOpensNone) {
    printers.RemoveByName(QStringLiteral("Office"));
    printers.RemoveByName(QStringLiteral("Office Colour"));
    ASSERT_EQ(printers.Count(), 0);
    const QString report = WriteReport(1);
    {
        TFlow_PrintWizard wizard(print, &mainWindow, 0);
        const bool result = Run(wizard, nullptr, report, true, [](TGUI_PrintDialogDlg &form) {
            auto *notice = ControlOf<QLabel>(form, "lblNoPrinter");
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->isVisibleTo(&form));
            EXPECT_TRUE(notice->text().contains(QStringLiteral("No printer is set up"))) << notice->text().toStdString();
            EXPECT_TRUE(notice->text().contains(QStringLiteral("printer-driver-cups-pdf")));
            EXPECT_FALSE(form.btnOk->isEnabled());
            EXPECT_FALSE(form.btnOk->isDefault());
            EXPECT_TRUE(form.btnClose->isDefault());
            Click(form, "btnClose");
        });
        EXPECT_FALSE(result);
    }

    // The heat end: no print dialog comes up (one that does is closed by
    // the guard and counted).
    int dialogsShown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *form = dynamic_cast<TGUI_PrintDialogDlg *>(widget); form && form->isVisible()) {
                ++dialogsShown;
                Click(*form, "btnClose");
            }
    });
    watch.start(50);
    TReport_HeatReportPrinter heatPrinter([this] { return print; }, [] { return nullptr; });
    heatPrinter.PrintHeatReport(&mainWindow, nullptr, report, 7);
    watch.stop();
    EXPECT_EQ(dialogsShown, 0);
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smInformation);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Print Manager"));
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("not printed"))) << messages.posts[0].text.toStdString();
    EXPECT_TRUE(pdf->Files().isEmpty());

    // With a printer set up again the heat end opens the dialog.
    printers.AddPrinter(QStringLiteral("Office"));
    watch.start(50);
    heatPrinter.PrintHeatReport(&mainWindow, nullptr, report, 7);
    watch.stop();
    EXPECT_EQ(dialogsShown, 1);
}

// Mode 1 is a stand-alone window above the others; the main window waits
// while it is open and is usable again afterwards.
TEST_F(PrintDialogTest, ModeOneStandsAloneAndHoldsTheMainWindow) {
    {
        TFlow_PrintWizard wizard(print, &mainWindow, 1);
        Run(wizard, nullptr, WriteReport(1), false, [this](TGUI_PrintDialogDlg &form) {
            EXPECT_TRUE(form.isWindow());
            EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_FALSE(mainWindow.isEnabled());
            Click(form, "btnClose");
        });
    }
    EXPECT_TRUE(mainWindow.isEnabled());
}

// A long job (2,000 pages) cancelled in its status window stops cleanly
// after the page it was on; nothing is reported, nothing counts as printed.
TEST_F(PrintDialogTest, LongJobCancelledStopsCleanly) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils missing";
    const QString file = WriteReport(2000);
    bool cancelled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *status = dynamic_cast<TPrnStatusForm *>(QApplication::activeModalWidget());
        if (status && !cancelled && status->lblStatus->text() == QStringLiteral("Page Number 3")) {
            status->btnCancel->click();
            cancelled = true;
        }
    });
    poll.start(0);
    printers.GetItem(1)->Enabled = false;
    bool printed = true;
    {
        THangWatchdog watchdog("TCore_PrintManager::PrintReport", 4 * HangGuardMs);
        TCore_PrintManager manager(print, &mainWindow);
        printed = manager.PrintReport(nullptr, file);
    }
    poll.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(printed);
    EXPECT_EQ(pageTotal, 2000);
    EXPECT_TRUE(messages.posts.empty());
    if (QFile::exists(Pdf("Office"))) {
        EXPECT_LE(PdfPages(Pdf("Office")), 3);
    }
}

// A template with its own copies shows them, and a change is saved into the
// template file at once; a template on the default changes the default.
TEST_F(PrintDialogTest, CopiesAreWrittenThroughToTheTemplate) {
    auto own = Template(false, 2, false);
    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    Run(wizard, own.get(), QString(), false, [this](TGUI_PrintDialogDlg &form) {
        auto *copies = ControlOf<QSpinBox>(form, "sedtNrOfPrints");
        EXPECT_EQ(copies->value(), 2);
        copies->setValue(3);
        EXPECT_EQ(TIniFile(TemplateFile()).ReadInteger(QStringLiteral("Template"), QStringLiteral("CopyNumber"), 0),
                  3);
        Click(form, "btnClose");
    });
    EXPECT_TRUE(storedDefaults.isEmpty());

    auto followsDefault = Template(true, 2, false);
    TFlow_PrintWizard second(print, &mainWindow, 0);
    Run(second, followsDefault.get(), QString(), false, [](TGUI_PrintDialogDlg &form) {
        auto *copies = ControlOf<QSpinBox>(form, "sedtNrOfPrints");
        EXPECT_EQ(copies->value(), 1);
        copies->setValue(5);
        Click(form, "btnClose");
    });
    EXPECT_EQ(storedDefaults, QList<int>{5});
    EXPECT_EQ(TIniFile(TemplateFile()).ReadInteger(QStringLiteral("Template"), QStringLiteral("CopyNumber"), 0), 2);
}

// Two entries of the same printer show the same line: each line still
// stands for the entry at its position, for its check mark and for the
// printer dialog its double click opens.
TEST_F(PrintDialogTest, CheckListLinesStandForTheEntryAtTheirPosition) {
    printers.Clear();
    QFile::remove(PrinterFile());
    printers.AddPrinter(QStringLiteral("Office"));
    printers.AddPrinter(QStringLiteral("Office"));
    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    Run(wizard, nullptr, QString(), false, [this](TGUI_PrintDialogDlg &form) {
        auto *list = ControlOf<QListWidget>(form, "cbPrinters");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->currentRow(), 1) << "the last added line is selected";
        list->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(printers.GetItem(0)->Enabled);
        EXPECT_FALSE(printers.GetItem(1)->Enabled);

        QObject guard;
        bool edited = false;
        QTimer::singleShot(0, &guard, [&] {
            auto *dialog = dynamic_cast<TGUI_PrinterDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_FALSE(form.isEnabled()) << "the print dialog waits for the printer dialog";
            dialog->cbUseDefault->click();
            dialog->sedtCopies->setValue(3);
            dialog->btnOk->click();
            edited = true;
        });
        emit list->itemDoubleClicked(list->item(0));
        EXPECT_TRUE(edited);
        EXPECT_TRUE(form.isEnabled());
        EXPECT_EQ(Lines(list), (QStringList{"[3] Office", "[D] Office"}));
        Click(form, "btnClose");
    });
    TApp_PrinterList reread;
    reread.Load(PrinterFile());
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_TRUE(reread.GetItem(0)->Enabled);
    EXPECT_FALSE(reread.GetItem(0)->UseDefault);
    EXPECT_EQ(reread.GetItem(0)->Copies, 3);
    EXPECT_FALSE(reread.GetItem(1)->Enabled);
    EXPECT_TRUE(reread.GetItem(1)->UseDefault);
}

// A file that cannot be loaded is reported for 3 s; the dialog still opens,
// with nothing to print. Without printer entries OK is disabled.
TEST_F(PrintDialogTest, LoadFailureIsReportedAndTheDialogStillOpens) {
    const QString missing = Root() + QStringLiteral("Reports/missing.html");
    TFlow_PrintWizard wizard(print, &mainWindow, 0);
    EXPECT_FALSE(Run(wizard, nullptr, missing, true, [](TGUI_PrintDialogDlg &form) {
        EXPECT_FALSE(form.btnOk->isVisibleTo(&form));
        Click(form, "btnClose");
    }));
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Print Manager"));
    EXPECT_EQ(messages.posts[0].lifetimeMs, 3000);
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("missing.html")));

    printers.Clear();
    TFlow_PrintWizard empty(print, &mainWindow, 0);
    Run(empty, nullptr, WriteReport(1), false, [](TGUI_PrintDialogDlg &form) {
        EXPECT_FALSE(form.btnOk->isEnabled());
        Click(form, "btnClose");
    });
}

// ---- The silent print ---------------------------------------------------------------

// The same pages as through the dialog, with no dialog; without printer
// entries one warning says nothing was printed; a file that cannot be
// loaded is reported for 4 s.
TEST_F(PrintDialogTest, SilentPrint) {
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils missing";
    const QString file = WriteReport(10);
    {
        THangWatchdog watchdog("TCore_PrintManager::PrintReport");
        TCore_PrintManager manager(print, &mainWindow);
        EXPECT_TRUE(manager.PrintReport(nullptr, file));
    }
    EXPECT_EQ(pageTotal, 10);
    EXPECT_FALSE(PdfLandscape(Pdf("Office")));
    ExpectHeaderAndFooterOnEveryPage(Pdf("Office"), 10, 1);
    ExpectHeaderAndFooterOnEveryPage(Pdf("Office Colour"), 10, 1);
    EXPECT_TRUE(messages.posts.empty());

    TCore_PrintManager manager(print, &mainWindow);
    EXPECT_FALSE(manager.PrintReport(nullptr, Root() + QStringLiteral("Reports/missing.html")));
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_EQ(messages.posts[0].lifetimeMs, 4000);
    EXPECT_TRUE(messages.posts[0].text.contains(QStringLiteral("missing.html")));

    messages.posts.clear();
    printers.Clear();
    EXPECT_FALSE(manager.PrintReport(nullptr, file));
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smWarning);
    EXPECT_EQ(messages.posts[0].title, QStringLiteral("Print Manager"));
    EXPECT_EQ(pdf->Files().size(), 2);
}

} // namespace
