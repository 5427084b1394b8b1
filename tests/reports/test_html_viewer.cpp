// The print engine: report pages laid out as printed pages with the page
// header in the top margin and the footer in the bottom margin, printed to
// PDF files (read back with poppler's pdfinfo, pdftotext and pdftoppm) and
// rendered into pictures for the preview; the adapted copy of a page that
// the layout engine reads; and what a hostile report file does to it.
//
// The ranking is a real one: the qualifying ranking page of a generated
// event, written by the report engine from the shipped templates, printed
// with the page header the core builds.

#include "app/Core.h"
#include "common/FileUtils.h"
#include "common/TextCodec.h"
#include "race/ReportListOrder.h"
#include "reports/HtmlNormalizer.h"
#include "reports/HtmlViewer.h"

#include "GeneratedEvent.h"
#include "HeatPages.h"
#include "HangGuard.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// ---- helpers --------------------------------------------------------------------

// The print margins of a fresh configuration, in centimetres.
void SetDefaultMargins(THtmlViewer &viewer)
{
    // The pixel sums in the tests below repeat these margins as numbers (3.1 cm at 96 dpi is 117
    // px), and the ten pages of the ranking depend on them too, so a change here means changing
    // those as well.
    viewer.PrintMarginLeft = 1.0;
    viewer.PrintMarginRight = 0.5;
    viewer.PrintMarginTop = 3.1;
    viewer.PrintMarginBottom = 1.5;
}

// The layout has no margins of its own; the space around the body comes from the viewer's print
// margins, which SetDefaultMargins sets.
QPageLayout A4(QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF());
}

// A PDF printer writing to the file, as the test printers of the print
// dialogs do.
std::unique_ptr<QPrinter> PdfPrinter(const QString &file, int copies = 1,
                                     QPageLayout::Orientation orientation = QPageLayout::Portrait)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // PDF output needs no installed printer, so the print tests run on a machine that has none.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(orientation);
    printer->setOutputFileName(file);
    // Qt's PDF output does not repeat pages by itself, so a count above one asks the viewer to
    // print the pages again for each copy.
    printer->setCopyCount(copies);
    return printer;
}

// Makes the folders above the file first, so a test can name a nested path such as
// Layout/CSS/qor.css in an empty temporary folder. The result of mkpath is not looked at; the
// caller learns of a failure from the write.
bool WriteUtf16(const QString &file, const QString &text)
{
    QDir().mkpath(QFileInfo(file).path());
    return TextCodec::WriteUtf16File(file, text);
}

// Same as WriteUtf16, but the bytes go to the file as they are: for other encodings, for texts cut
// off at a chosen place and for content that is no text.
bool WriteBytes(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    return WriteFileAtomically(file, bytes);
}

// A poppler tool's standard output; empty with `why` set when it is missing
// or fails.
bool RunTool(const QString &tool, const QStringList &arguments, QString &output, QString &why)
{
    // Searches the folders of the PATH and gives an empty string when the tool is not there, so
    // this case gets its own message instead of a failed start.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        why = tool + QStringLiteral(" is not installed (poppler-utils, ./qor setup)");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    // Waiting also reads the tool's output into the process object, so a long text cannot fill the
    // pipe and block the tool. The wait also ends with false when the program could not be
    // started, and that is then reported as not finished.
    if (!process.waitForFinished(HangGuardMs * 2)) {
        process.kill();
        // kill() only asks for the end; the second wait lets the process really go before the
        // QProcess object is destroyed, which would otherwise happen with the process still
        // running.
        process.waitForFinished(HangGuardMs);
        why = tool + QStringLiteral(" did not finish");
        return false;
    }
    // Set before the exit code is looked at, so a tool that fails still leaves what it printed.
    // After the two earlier returns the caller's string is as it was passed in.
    output = QString::fromUtf8(process.readAllStandardOutput());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = tool + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and that has to be the test itself. An argument list with commas in braces needs round
// brackets around it, or the preprocessor takes its parts for further macro arguments. The tool
// must be a string literal, since QStringLiteral is applied to it.
#define QOR_RUN_TOOL(tool, arguments, output)                                                                         \
    do {                                                                                                               \
        QString why_;                                                                                                  \
        if (QStandardPaths::findExecutable(QStringLiteral(tool)).isEmpty())                                           \
            GTEST_SKIP() << tool << " is not installed (poppler-utils, ./qor setup)";                                  \
        ASSERT_TRUE(RunTool(QStringLiteral(tool), arguments, output, why_)) << why_.toStdString();                     \
    } while (false)

// The count of -1 stands for output without a "Pages:" line, so a text that could not be read does
// not agree with an expected page count by chance.
struct TPdfFacts {
    int pages = -1;
    QSizeF pageSize; // in points
};

// Picks the two facts out of pdfinfo's listing: "Pages: 10" gives 10, and "Page size: 841.89 x
// 595.28 pts" gives a width of 841.89 and a height of 595.28. A line that is not found leaves its
// default, -1 for the count and an invalid size.
TPdfFacts ParsePdfInfo(const QString &info)
{
    TPdfFacts facts;
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    if (pages.hasMatch())
        facts.pages = pages.captured(1).toInt();
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    if (size.hasMatch())
        facts.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return facts;
}

// Text on one page of a PDF file (pdftotext keeps the reading order of
// the lines).
#define QOR_PAGE_TEXT(file, page, text)                                                                                \
    QOR_RUN_TOOL("pdftotext", (QStringList{QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),    \
                                           QStringLiteral("-l"), QString::number(page), file, QStringLiteral("-")}),   \
                 text)

// The number of pixels of the image region darker than `limit` (0-255 grey).
int DarkPixels(const QImage &image, const QRect &region, int limit = 100)
{
    int dark = 0;
    // Cut to the image, so a region reaching over the edge counts only pixels that exist and
    // pixel() is not asked for one outside. A region wholly outside gives an empty rectangle, the
    // loops do not run and the result is 0.
    const QRect area = region.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < limit)
                ++dark;
    return dark;
}

// A page played from its picture onto a white image of the page's size.
QImage PlayPage(const THtmlRenderedPages &pages, int index)
{
    // The picture is drawn without scaling, so the image has to have the pixel size the pages were
    // rendered for.
    QImage image(pages.PageSize, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; without the white ground DarkPixels would count
    // whatever was in memory.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPicture(0, 0, pages.Pages.at(size_t(index)));
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

// ---- the normaliser -------------------------------------------------------------

struct TNormalizerCase {
    // The name goes into the failure message. The strings of contains must each occur in the
    // normalised page and those of lacks must not; both are compared letter by letter, spaces
    // included.
    const char *name;
    QString html;
    std::vector<QString> contains;
    std::vector<QString> lacks;
};

// Sends one small piece of HTML per case through NormalizePage and looks for parts of the result.
// The style sheets come from a map instead of a folder, so no file is involved.
TEST(HtmlNormalizer, AdaptsWhatTheLayoutEngineCannotRead)
{
    // The lengths are chosen for their results at 96 px to 72 pt: 3pt becomes 4px and 13pt becomes
    // 17.33px. Border widths come out as whole pixels of at least one, so 0.5pt and 1pt both give
    // 1px and 2pt gives 3px. Font sizes stay in pt. The last rule has one class the page uses and
    // one it does not, and must survive for the first.
    const QString css = QStringLiteral(".tableborder { border-top: 1pt solid black; border-left: 0.5pt solid black; "
                                       "text-indent: 3pt; line-height: 13pt; font-size: 9pt; }\r\n"
                                       ".tableheader { border-bottom: 2pt solid red; background-color: #2F3E4E; }\r\n"
                                       ".unused { border: 5pt solid green; }\r\n"
                                       "td.tabledata, .alsounused { padding: 3pt; }\r\n");
    // One sheet under two names: the relative one of report pages and an absolute one, as the
    // printed page header links it. The reader looks for the exact text of the href.
    const std::map<QString, QString> sheets = {{QStringLiteral("Layout/CSS/qor.css"), css},
                                               {QStringLiteral("/abs/qor.css"), css}};
    // Returning false tells the normaliser that there is no such sheet; the case with gone.css
    // relies on it.
    const HtmlNormalizer::TStyleSheetReader reader = [&](const QString &href, QString &text) {
        const auto found = sheets.find(href);
        if (found == sheets.end())
            return false;
        text = found->second;
        return true;
    };
    // One cell for each class whose rules a case expects to find. Rules of classes that no element
    // carries are dropped, so without these cells the expected rules would be gone from the
    // result.
    const QString used = QStringLiteral("<td class=\"tableborder\">x</td><td class=\"tableheader\">h</td>"
                                        "<td class=\"tabledata\">d</td>");

    // Where two steps meet, the expected text shows their order: the class borders are put in
    // front of the inline style, a new style or width attribute goes behind the existing ones, and
    // a width of 150px in the style becomes width="150". A cell gets nowrap only when its text is
    // made of times or numbers, so "(3) *1:02.500" gets it and "1:00 min" does not.
    const std::vector<TNormalizerCase> cases = {
        {"linked style sheet with type: handed over as text, in px",
         QStringLiteral("<head><link rel=\"stylesheet\" type=\"text/css\" href=\"Layout/CSS/qor.css\"></head>") + used,
         {QStringLiteral("<style type=\"text/css\">"), QStringLiteral("border-top: 1px solid black"),
          QStringLiteral("border-left: 1px solid black"), QStringLiteral("text-indent: 4px"),
          QStringLiteral("line-height: 17.33px"), QStringLiteral("font-size: 9pt"), QStringLiteral("padding: 4px")},
         {QStringLiteral("<link"), QStringLiteral(".unused"), QStringLiteral("1pt")}},
        {"linked style sheet without type (the printed page header)",
         QStringLiteral("<head><link href=\"/abs/qor.css\" rel=\"stylesheet\" media=\"screen\"></head>") + used,
         {QStringLiteral("<style type=\"text/css\">"), QStringLiteral("border-bottom: 3px solid red")},
         {QStringLiteral("<link")}},
        {"missing style sheet: the link goes, nothing comes",
         QStringLiteral("<head><link rel=\"stylesheet\" type=\"text/css\" href=\"Layout/CSS/gone.css\"></head><p>x</p>"),
         {QStringLiteral("<head></head><p>x</p>")},
         {QStringLiteral("<style"), QStringLiteral("<link")}},
        {"other links stay",
         QStringLiteral("<link rel=\"icon\" href=\"favicon.ico\">"),
         {QStringLiteral("<link rel=\"icon\" href=\"favicon.ico\">")},
         {}},
        {"cell with inline style: width attribute and the class borders",
         QStringLiteral("<link rel=\"stylesheet\" href=\"Layout/CSS/qor.css\">"
                        "<td class=\"tableheader\" style=\"width:150px\" align=\"right\">Name</td>"),
         {QStringLiteral("<td class=\"tableheader\" style=\"border-bottom: 3px solid red; width:150px\" "
                         "align=\"right\" width=\"150\">Name</td>")},
         {}},
        {"cell width in percent",
         QStringLiteral("<td class=\"none\" style=\"width:12%\">x</td>"),
         {QStringLiteral("width=\"12%\"")},
         {}},
        {"a width attribute of the cell wins",
         QStringLiteral("<td style=\"width:150px\" width=\"80\">x</td>"),
         {QStringLiteral("width=\"80\"")},
         {QStringLiteral("width=\"150\"")}},
        {"inline pt lengths of other elements",
         QStringLiteral("<span style=\"font-size: 4pt;\">a</span><p style=\"line-height: 6pt\">b</p>"),
         {QStringLiteral("<span style=\"font-size: 4pt;\">a</span>"), QStringLiteral("<p style=\"line-height: 8px; -qt-line-height-type: fixed\">")},
         {}},
        {"strike through",
         QStringLiteral("<STRIKE class=\"x\">late</Strike>"),
         {QStringLiteral("<s class=\"x\">late</s>")},
         {QStringLiteral("strike"), QStringLiteral("STRIKE")}},
        {"radio buttons and check boxes",
         QStringLiteral("<input type=\"radio\" checked><input type=radio><input TYPE=\"checkbox\" checked=\"checked\">"
                        "<input type=\"checkbox\"/><input type=\"text\" value=\"v\">"),
         {QStringLiteral("\u25C9\u25CB\u2611\u2610<input type=\"text\" value=\"v\">")},
         {}},
        {"a style element's rules in px, unused classes dropped",
         QStringLiteral("<style>.tableborder{border:1pt solid} .unused{color:red} p{margin:3pt}</style>") + used,
         {QStringLiteral(".tableborder{border:1px solid}"), QStringLiteral("p{margin:4px}")},
         {QStringLiteral(".unused")}},
        {"comments and cut-off tags stay as written",
         QStringLiteral("<!-- <strike> --><p>text</p><td style=\"width:1"),
         {QStringLiteral("<!-- <strike> --><p>text</p><td style=\"width:1")},
         {}},
        {"borders of no width get no style (the engine would draw them thick)",
         QStringLiteral("<style>td { border-top: 0pt solid black; border-width: 0 1px; border-style: solid }</style>"
                        "<td style=\"border-left: 0px\">x</td>"),
         {QStringLiteral("border-style: solid; border-top-style: none; border-bottom-style: none; }"),
          QStringLiteral("style=\"border-left: 0px\"")},
         {}},
        {"cells of times and numbers do not wrap; a cell of words may",
         QStringLiteral("<link rel=\"stylesheet\" href=\"Layout/CSS/qor.css\">"
                        "<tr><td class=\"tableheader\" align=\"right\"><b>+1:00.000</b>&nbsp;</td>"
                        "<td style=\"width:40px\">12</td><td>(3) *1:02.500</td><td>Driver 7</td>"
                        "<td>1:00 min</td><td>-</td></tr>"),
         {QStringLiteral("<td class=\"tableheader\" align=\"right\" style=\"border-bottom: 3px solid red; "
                         "white-space: nowrap;\"><b>+1:00.000</b>"),
          QStringLiteral("<td style=\"width:40px; white-space: nowrap;\" width=\"40\">12</td>"),
          QStringLiteral("<td style=\"white-space: nowrap;\">(3) *1:02.500</td>"), QStringLiteral("<td>Driver 7</td>"),
          QStringLiteral("<td>1:00 min</td>"), QStringLiteral("<td>-</td>")},
         {}},
        {"a style sheet cannot end its style element",
         QStringLiteral("<link rel=\"stylesheet\" href=\"evil.css\">"),
         {QStringLiteral("content: \"<\\/style>\"")},
         {QStringLiteral("</style>\"")}},
    };
    // Wraps the reader above and adds one sheet that holds a closing style tag inside a CSS
    // string. Copied as it stands, it would end the style element in the middle of the sheet and
    // the rest would become page text. Written as <\/style> it means the same to CSS and no longer
    // ends the element.
    const HtmlNormalizer::TStyleSheetReader evilReader = [&](const QString &href, QString &text) {
        if (href == QLatin1String("evil.css")) {
            text = QStringLiteral("p:after { content: \"</style>\" }");
            return true;
        }
        return reader(href, text);
    };
    for (const TNormalizerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes through the wrapped reader, which hands hrefs other than evil.css on to
        // the first one.
        const QString out = HtmlNormalizer::NormalizePage(c.html, evilReader);
        for (const QString &part : c.contains)
            EXPECT_TRUE(out.contains(part)) << "missing " << part.toStdString() << "\nin " << out.toStdString();
        for (const QString &part : c.lacks)
            EXPECT_FALSE(out.contains(part)) << "still " << part.toStdString() << "\nin " << out.toStdString();
    }
}

// What the adaptation is for: the layout engine draws the cell borders of
// the class (also on a cell with an inline style), its width, and the style
// sheet's line height.
TEST(HtmlNormalizer, LayoutEngineAppliesTheAdaptedPage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Written where the href of the page points when it is taken from the temporary folder, so the
    // folder's own style sheet reader has to find it. The rules run over several lines here,
    // unlike the one-line rules of the test above.
    ASSERT_TRUE(WriteUtf16(folder.filePath(QStringLiteral("Layout/CSS/qor.css")),
                           QStringLiteral(".tableborder {\r\n  border-top: 1pt solid black;\r\n  border-bottom: 1pt "
                                          "solid black;\r\n  border-left: 1pt solid black;\r\n  border-right: 1pt solid "
                                          "black;\r\n  line-height: 30pt;\r\n}\r\n"
                                          ".tabledata {\r\n  border-top: 0pt solid black;\r\n}\r\n")));
    const QString html = QStringLiteral(
        "<html><head><link rel=\"stylesheet\" href=\"Layout/CSS/qor.css\"></head><body>"
        "<table><tr><td class=\"tableborder\">plain</td>"
        "<td class=\"tableborder\" style=\"width:150px\">styled</td><td class=\"tabledata\">none</td></tr>"
        "</table></body></html>");
    QTextDocument document;
    // From here on the checks read the formats Qt made of the page, not the text of the
    // normaliser.
    document.setHtml(HtmlNormalizer::NormalizePage(html, HtmlNormalizer::FolderStyleSheetReader(folder.path())));

    // A table is a frame in Qt's document, so the first child frame that casts to QTextTable is
    // the one wanted. The assignment in the condition leaves the pointer null when none fits,
    // which the assertion then catches.
    QTextTable *table = nullptr;
    for (QTextFrame *frame : document.rootFrame()->childFrames())
        if ((table = qobject_cast<QTextTable *>(frame)))
            break;
    ASSERT_NE(table, nullptr);
    // Columns 0 and 1 carry the same class. The second also has an inline style, so its borders
    // show that they were carried over into that style. Column 2 has the other class and is
    // checked after the loop.
    for (int column = 0; column < 2; ++column) {
        SCOPED_TRACE(column);
        const QTextTableCellFormat cell = table->cellAt(0, column).format().toTableCellFormat();
        EXPECT_GE(cell.topBorder(), 1.0);
        EXPECT_GE(cell.leftBorder(), 1.0);
        EXPECT_EQ(cell.topBorderStyle(), QTextFrameFormat::BorderStyle_Solid);
        // Line height belongs to the paragraph and not to the cell, so it is read from the first
        // block inside the cell.
        const QTextBlockFormat block = table->cellAt(0, column).firstCursorPosition().blockFormat();
        EXPECT_EQ(block.lineHeightType(), int(QTextBlockFormat::FixedHeight));
        // The sheet says 30pt, and 30 * 96 / 72 is 40 px.
        EXPECT_NEAR(block.lineHeight(), 40.0, 0.01);
    }
    // The sheet gives this border a width of 0pt but the style solid, so the style has to have
    // been turned to none on the way.
    EXPECT_EQ(table->cellAt(0, 2).format().toTableCellFormat().topBorderStyle(), QTextFrameFormat::BorderStyle_None);
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    // Stops the test before widths[1] is read from a list that is too short.
    ASSERT_EQ(widths.size(), 3);
    EXPECT_EQ(widths[1].type(), QTextLength::FixedLength);
    // The 150px of the inline style, handed to the engine as a width attribute of the cell.
    EXPECT_EQ(widths[1].rawValue(), 150.0);
}

// A style sheet of ten thousand classes, some of which the page uses.
TEST(HtmlNormalizer, StyleSheetOfTenThousandClasses)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString css;
    QString cells;
    // Every fiftieth class gets a row, so the page uses 200 of the 10000 classes (c0, c50, up to
    // c9950) and the normaliser has to drop the other 9800.
    for (int i = 0; i < 10000; ++i) {
        // The second argument writes the number as six hexadecimal digits filled with zeros, so
        // class 50 gets the colour #000032 and the value is a valid colour for each class.
        css += QStringLiteral(".c%1 { border-top: 1pt solid black; line-height: 12pt; color: #%2; }\r\n")
                   .arg(i)
                   .arg(i % 0xFFFFFF, 6, 16, QLatin1Char('0'));
        if (i % 50 == 0)
            cells += QStringLiteral("<tr><td class=\"c%1\" style=\"width:40px\">row %1</td></tr>").arg(i);
    }
    ASSERT_TRUE(WriteUtf16(folder.filePath(QStringLiteral("big.css")), css));
    ASSERT_TRUE(WriteUtf16(folder.filePath(QStringLiteral("page.html")),
                           QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"big.css\"></head><body>"
                                          "<table>") +
                               cells + QStringLiteral("</table></body></html>")));
    THtmlViewer viewer;
    SetDefaultMargins(viewer);
    QString error;
    ASSERT_TRUE(viewer.LoadFromFile(folder.filePath(QStringLiteral("page.html")), &error)) << error.toStdString();
    // Only asks that the page is read and laid out at all. The time it takes is not measured here.
    EXPECT_GE(viewer.PageCount(A4()), 1);
}

// ---- the generated ranking --------------------------------------------------------

// Drivers of the section whose qualifying ranking fills ten A4 pages with the
// default margins (about nine and a half; the rows have a fixed height).
constexpr int kRankingDrivers = 500;
// Belongs to the driver count above, the default margins and A4 portrait; the tests take it as an
// exact number. When a row's height or a margin changes, both constants have to be looked at
// together.
constexpr int kRankingPages = 10;
// Goes into the generated event and into the printed header, so a test can look for the header by
// this name.
const QString kEventName = QStringLiteral("Spring Cup");

// One section with one qualifying heat of the drivers in groups of ten, no
// other heats and no time schedule.
TGeneratedEventSize OneQualifyingHeat(int drivers)
{
    // Fields not set here keep the defaults of the struct. The ranking fixture sets its laps and
    // event name on top of this result.
    TGeneratedEventSize size;
    size.sections = 1;
    size.driversPerSection = drivers;
    size.driversPerGroup = 10;
    size.practiceHeats = 0;
    size.trainingHeats = 0;
    size.qualyHeats = 1;
    size.finals = 0;
    size.timeSchedule = false;
    return size;
}

// The generated event is expensive, so one is built for the whole suite and its ranking page is
// only read by the tests. Viewer, output folder and counters are new for each test. The footer
// handler reads total_ when it is called, so total_ must be set before printing starts; PrintToPdf
// does that, and a test that renders directly sets it by itself.
class HtmlViewerRanking : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        TGeneratedEventSize size = OneQualifyingHeat(kRankingDrivers);
        size.laps = 2;
        size.eventName = kEventName;
        // The reason is kept as text, and SetUp then fails each test of the suite with it.
        try {
            s_event = new TGeneratedReportEvent(size);
        } catch (const std::exception &e) {
            s_failure = QString::fromUtf8(e.what());
            return;
        }
        // The tables come back as a list of files. value() gives an empty string for a list that
        // is too short, so SetUp reports that there is no ranking page and nothing reads past the
        // end.
        const QStringList pages = s_event->BuildTables();
        // Practice, training, qualifying, final.
        s_ranking = pages.value(2);
        // The event's layout files (style sheet, logo) beside its pages.
        s_event->Reports().BuildWebStartPages();
    }
    static void TearDownTestSuite()
    {
        // Harmless when the constructor threw, since the pointer is then still null.
        delete s_event;
        s_event = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString();
        ASSERT_TRUE(QFileInfo(s_ranking).isFile()) << "no qualifying ranking page: " << s_ranking.toStdString();
        ASSERT_TRUE(out_.isValid());
        SetDefaultMargins(viewer_);
        // Runs once for each page that is printed or rendered and puts the header in place before
        // that page is drawn. The counter lets a test compare the number of calls with the number
        // of pages.
        viewer_.OnPrintHeader = [this](THtmlViewer &viewer) {
            ++headers_;
            viewer.SetPageHeader(TCore::BuildPageHeader(Header()));
        };
        // As the core fills the footer fields.
        viewer_.OnPrintFooter = [this](THtmlViewer &viewer, int page) {
            // The style sheet is given with its full path, put together without a slash between
            // the parts, so the event folder has to end with one.
            QString html = QStringLiteral("<html><head><link href=\"") + s_event->EventFolder() +
                           QStringLiteral("Layout/CSS/qor.css\" rel=\"stylesheet\" media=\"screen\"></head>"
                                          "<body><table width=\"100%\" border=\"0\" cellspacing=\"0\" "
                                          "cellpadding=\"0\"><tr height=\"5\"><td height=\"5\"></td></tr><tr>"
                                          "<td class=\"footer\" width=\"50%\">Printed by the engine test</td>"
                                          "<td class=\"footer\" width=\"50%\" align=\"right\">[PAGE] / [TOTAL]</td>"
                                          "</tr></table></body></html>");
            html.replace(QStringLiteral("[PAGE]"), QString::number(page));
            // Read at the time of the call and not when the handler is set, so it shows the count
            // that was made just before printing.
            html.replace(QStringLiteral("[TOTAL]"), QString::number(total_));
            viewer.SetPageFooter(html);
        };
        // The ranking is loaded last, so a test starts with the handlers set and the document
        // ready.
        QString error;
        ASSERT_TRUE(viewer_.LoadFromFile(s_ranking, &error)) << error.toStdString();
    }

    static TCore_PageHeader Header()
    {
        TCore_PageHeader h;
        h.Charset = QStringLiteral("UTF-8");
        h.ProductText = QStringLiteral("1.0");
        // Folder and style sheet path are separate fields; the sheet is named relative to the
        // event folder.
        h.ReportFolder = s_event->EventFolder();
        h.StyleSheetPath = QStringLiteral("Layout/CSS/qor.css");
        h.EventName = kEventName;
        h.OrganiserLabel = QStringLiteral("Organiser:");
        h.Organiser = QStringLiteral("Model Car Club");
        h.DateLabel = QStringLiteral("Date:");
        h.Date = QStringLiteral("01.05.2026");
        h.TrackLabel = QStringLiteral("Track:");
        h.Track = QStringLiteral("North Track");
        h.LogoPath = LogoPath();
        // FirstPageImageShowsBordersAndLogo searches an area of this width at the right margin, so
        // the two belong together.
        h.LogoSize = QSize(240, 60);
        return h;
    }
    static QString LogoPath()
    {
        // Takes the copy beside the event's pages when it is there, otherwise the one in the
        // program's template folder.
        const QString inEvent = s_event->EventFolder() + QStringLiteral("Layout/Images/logo.gif");
        return QFileInfo(inEvent).isFile() ? inEvent
                                           : s_event->ProgramFolder() + QStringLiteral("Template/Layout/Images/logo.gif");
    }

    // Counts the pages and prints them to a PDF file as the print sequence
    // does; the file.
    QString PrintToPdf(const QString &name, int copies = 1,
                       QPageLayout::Orientation orientation = QPageLayout::Portrait)
    {
        const QString file = out_.filePath(name);
        const std::unique_ptr<QPrinter> printer = PdfPrinter(file, copies, orientation);
        // Counted on the same printer that prints, so paper, orientation and resolution agree, and
        // before Print, because the footers already need the total on page 1.
        total_ = viewer_.PrinterPageCount(*printer);
        // 9999 lies beyond the last page of these documents; the range is cut to the pages there
        // are.
        result_ = viewer_.Print(*printer, 1, 9999);
        return file;
    }

    // Static because SetUpTestSuite is static and runs before any fixture object exists.
    static TGeneratedReportEvent *s_event;
    static QString s_ranking;
    static QString s_failure;

    // The folder is deleted with the fixture, so files to be looked at later have to be copied out
    // of it.
    QTemporaryDir out_;
    THtmlViewer viewer_;
    int total_ = 0;
    int headers_ = 0;
    THtmlPrintResult result_;
};

TGeneratedReportEvent *HtmlViewerRanking::s_event = nullptr;
QString HtmlViewerRanking::s_ranking;
QString HtmlViewerRanking::s_failure;

TEST_F(HtmlViewerRanking, TenPagesEachWithHeaderAndPageOfTotal)
{
    std::vector<int> pagesSeen;
    // Set before PrintToPdf, so the list holds the calls made while counting as well as those made
    // while printing.
    viewer_.OnPage = [&](int page) { pagesSeen.push_back(page); };
    const QString file = PrintToPdf(QStringLiteral("ranking.pdf"));
    ASSERT_EQ(total_, kRankingPages);
    EXPECT_TRUE(result_.Error.isEmpty()) << result_.Error.toStdString();
    EXPECT_FALSE(result_.Stopped);
    EXPECT_EQ(result_.PagesPrinted, kRankingPages);
    // The pages were counted before they were printed, yet there is one header per page: counting
    // does not call the header handler.
    EXPECT_EQ(headers_, kRankingPages);
    // The handler gets 0 for the laying out and then the number of each page. The 0 comes once,
    // although the pages are counted first and printed afterwards.
    std::vector<int> expected{0};
    for (int page = 1; page <= kRankingPages; ++page)
        expected.push_back(page);
    EXPECT_EQ(pagesSeen, expected);

    QString info;
    QOR_RUN_TOOL("pdfinfo", QStringList{file}, info);
    EXPECT_EQ(ParsePdfInfo(info).pages, kRankingPages) << info.toStdString();
    // Each page is read on its own, so a header or a number that is only on some pages is noticed.
    // On page 3 the footer has to read "3 / 10".
    for (int page = 1; page <= kRankingPages; ++page) {
        SCOPED_TRACE(page);
        QString text;
        QOR_PAGE_TEXT(file, page, text);
        EXPECT_TRUE(text.contains(kEventName)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Model Car Club"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 / %2").arg(page).arg(kRankingPages))) << text.toStdString();
    }
    // Every driver is printed once, the last on the last page.
    QString last;
    QOR_PAGE_TEXT(file, kRankingPages, last);
    // The word boundaries keep 500 from being found inside a longer number such as 1500.
    EXPECT_TRUE(last.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(kRankingDrivers))))
        << last.toStdString();
}

TEST_F(HtmlViewerRanking, CopiesArePrintedWhereThePrinterCannotMakeThem)
{
    const QString file = PrintToPdf(QStringLiteral("copies.pdf"), 2);
    EXPECT_TRUE(result_.Error.isEmpty()) << result_.Error.toStdString();
    // The result counts sheets over both copies, 2 * 10, while the total in the footer stays that
    // of one copy.
    EXPECT_EQ(result_.PagesPrinted, 2 * kRankingPages);
    QString info;
    QOR_RUN_TOOL("pdfinfo", QStringList{file}, info);
    EXPECT_EQ(ParsePdfInfo(info).pages, 2 * kRankingPages) << info.toStdString();
    // The second copy starts again with page 1.
    QString text;
    // Page 11 of the file is the first page of the second copy. Finding "1 / 10" there shows that
    // the copies come one after the other and not page 1 twice in a row.
    QOR_PAGE_TEXT(file, kRankingPages + 1, text);
    EXPECT_TRUE(text.contains(QStringLiteral("1 / %1").arg(kRankingPages))) << text.toStdString();
}

TEST_F(HtmlViewerRanking, LandscapePrintsLandscapePages)
{
    const QString file = PrintToPdf(QStringLiteral("landscape.pdf"), 1, QPageLayout::Landscape);
    EXPECT_TRUE(result_.Error.isEmpty()) << result_.Error.toStdString();
    // Fewer rows fit on a landscape page.
    EXPECT_GT(total_, kRankingPages);
    EXPECT_EQ(result_.PagesPrinted, total_);
    // Counting from a page layout and counting from a printer have to give the same number, since
    // the preview uses the first and printing the second.
    EXPECT_EQ(viewer_.PageCount(A4(QPageLayout::Landscape)), total_);
    QString info;
    QOR_RUN_TOOL("pdfinfo", QStringList{file}, info);
    const TPdfFacts facts = ParsePdfInfo(info);
    EXPECT_EQ(facts.pages, total_);
    // A4 is 297 x 210 mm, which is 841.9 x 595.3 points, with the long side as the width here.
    EXPECT_NEAR(facts.pageSize.width(), 841.9, 1.0) << info.toStdString();
    EXPECT_NEAR(facts.pageSize.height(), 595.3, 1.0) << info.toStdString();
    QString text;
    QOR_PAGE_TEXT(file, total_, text);
    // One argument fills both places, so this looks for the last page's footer, such as "15 / 15"
    // for fifteen pages.
    EXPECT_TRUE(text.contains(QStringLiteral("%1 / %1").arg(total_))) << text.toStdString();
}

TEST_F(HtmlViewerRanking, RenderedPagesAgreeWithThePrintedOnes)
{
    const int count = viewer_.PageCount(A4());
    ASSERT_EQ(count, kRankingPages);
    // Set by hand, because this test renders without PrintToPdf and the footer handler needs the
    // total.
    total_ = count;
    std::vector<int> pagesSeen;
    viewer_.OnPage = [&](int page) { pagesSeen.push_back(page); };
    const THtmlRenderedPages pages = viewer_.RenderPages(A4(), 96);
    ASSERT_EQ(int(pages.Pages.size()), count);
    EXPECT_EQ(pages.PageSize, A4().fullRectPixels(96).size());
    // 210 mm at 96 dpi is 793.7 px and 297 mm is 1122.5 px; the tolerance leaves the rounding
    // open.
    EXPECT_NEAR(pages.PageSize.width(), 794, 1);
    EXPECT_NEAR(pages.PageSize.height(), 1123, 1);
    EXPECT_EQ(pages.Dpi, 96);
    // One call for the laying out and one for each page, the same as in printing.
    EXPECT_EQ(int(pagesSeen.size()), count + 1);

    // Every page: the header's dark title bar in the top margin, rows in
    // the body, the footer's line in the bottom margin; nothing in the
    // left margin.
    const int top = int(3.1 / 2.54 * 96);
    // With the default margins the body begins at row 117 and ends at row 1123 - 56 = 1067; the
    // left margin is 37 px wide.
    const int bottom = 1123 - int(1.5 / 2.54 * 96);
    const int left = int(1.0 / 2.54 * 96);
    const QString keep = qEnvironmentVariable("QOR_KEEP_PAGE_IMAGE");
    if (!keep.isEmpty() && QDir().mkpath(keep))
        PlayPage(pages, 0).save(keep + QStringLiteral("/rendered-page-1.png"));
    for (int page = 0; page < count; ++page) {
        SCOPED_TRACE(page + 1);
        const QImage image = PlayPage(pages, page);
        EXPECT_GT(DarkPixels(image, QRect(left, 0, 400, 40)), 2000);
        // Leaves out the lowest 200 px of the body and so looks at 750 rows, from 117 to 866.
        EXPECT_GT(DarkPixels(image, QRect(left, top, 794 - left, bottom - top - 200)), 1000);
        // The limit is 200 and not the usual 100, so lighter grey counts here as well.
        EXPECT_GT(DarkPixels(image, QRect(left, bottom, 794 - left, 20), 200), 200);
        // Ends two pixels before the margin does (columns 0 to 34), so the soft edge of a border
        // drawn at the margin is not counted.
        EXPECT_EQ(DarkPixels(image, QRect(0, 0, left - 2, 1123)), 0);
    }

    // At printer resolution the pictures scale, the pages stay the same.
    const THtmlRenderedPages fine = viewer_.RenderPages(A4(), 300);
    // The same ten pages at 300 dpi: the page breaks must not depend on the resolution, or the
    // preview would number its pages differently from the paper.
    EXPECT_EQ(int(fine.Pages.size()), count);
    EXPECT_EQ(fine.PageSize, A4().fullRectPixels(300).size());
    // 210 mm at 300 dpi is 2480.3 px.
    EXPECT_NEAR(fine.PageSize.width(), 2480, 1);
}

// Page 1 as an image from the PDF file: the cell borders of the table and
// the logo in the header are drawn. With QOR_KEEP_PAGE_IMAGE set to a
// folder, the image and the PDF file are kept there to be looked at (and
// the rendered page 1 of the test above).
TEST_F(HtmlViewerRanking, FirstPageImageShowsBordersAndLogo)
{
    const QString file = PrintToPdf(QStringLiteral("look.pdf"));
    ASSERT_TRUE(result_.Error.isEmpty()) << result_.Error.toStdString();
    QString output;
    const QString prefix = out_.filePath(QStringLiteral("page"));
    // With -singlefile pdftoppm adds only ".png" to the prefix and no page number, so the name of
    // the image is known beforehand. The round brackets around the list keep its commas out of the
    // macro's arguments.
    QOR_RUN_TOOL("pdftoppm", (QStringList{QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                                          QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                          QStringLiteral("1"), QStringLiteral("-singlefile"), file, prefix}),
                 output);
    const QString png = prefix + QStringLiteral(".png");
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    const QString keep = qEnvironmentVariable("QOR_KEEP_PAGE_IMAGE");
    if (!keep.isEmpty()) {
        QDir().mkpath(keep);
        for (const auto &[from, to] : {std::pair{png, QStringLiteral("/ranking-page-1.png")},
                                       std::pair{file, QStringLiteral("/ranking.pdf")}}) {
            // QFile::copy does not overwrite, so without the removal an image from an earlier run
            // would stay.
            QFile::remove(keep + to);
            QFile::copy(from, keep + to);
        }
    }
    // The loops below read single pixels by position, so the image has to be large enough first.
    ASSERT_GE(image.width(), 790);
    ASSERT_GE(image.height(), 1120);

    // The logo (240 x 60) at the right of the header block, under the title
    // bar: coloured pixels there.
    const int right = 794 - int(0.5 / 2.54 * 96);
    int coloured = 0;
    for (int y = 30; y < 117; ++y)
        for (int x = right - 245; x < right; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Saturation leaves out white, grey and black. The value leaves out nearly black
            // pixels, in which a tiny difference between the colours already counts as strong:
            // (10, 0, 0) has full saturation.
            if (c.saturation() > 60 && c.value() > 60)
                ++coloured;
        }
    EXPECT_GT(coloured, 500);

    // The frame of the ranking table: a long vertical black line near the
    // left margin of the body.
    const int left = int(1.0 / 2.54 * 96);
    int longest = 0;
    // Looks in 20 columns from the margin on, since the exact column of the line depends on
    // rounding.
    for (int x = left; x < left + 20; ++x) {
        int run = 0;
        for (int y = 120; y < 1060; ++y) {
            // A light pixel sets the run back to 0, so the strokes of letters give only short runs
            // while the frame's line goes on from row to row. More than 300 of the 940 rows looked
            // at have to be dark in one column.
            run = qGray(image.pixel(x, y)) < 80 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    EXPECT_GT(longest, 300);
}

// The page handler runs the event loop and a document is loaded meanwhile
// (a preview opened while a job prints): the job goes on with its own.
TEST_F(HtmlViewerRanking, DocumentLoadedDuringAPrintWaitsForTheNextOne)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString otherFile = other.filePath(QStringLiteral("other.html"));
    ASSERT_TRUE(WriteUtf16(otherFile, QStringLiteral("<html><body><p>Another page</p></body></html>")));
    viewer_.OnPage = [&](int page) {
        // Page 3 lies in the middle of the job: pages are already printed and more are to come.
        if (page == 3) {
            QString error;
            EXPECT_TRUE(viewer_.LoadFromFile(otherFile, &error)) << error.toStdString();
        }
    };
    const QString file = PrintToPdf(QStringLiteral("during.pdf"));
    EXPECT_EQ(result_.PagesPrinted, kRankingPages);
    // The viewer already names the new file, although the job that was running printed the old
    // document to its end.
    EXPECT_EQ(viewer_.FileName(), otherFile);
    QString text;
    QOR_PAGE_TEXT(file, kRankingPages, text);
    EXPECT_TRUE(text.contains(QStringLiteral("%1 / %1").arg(kRankingPages))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Another page")));
    viewer_.OnPage = nullptr;
    // The next count takes the document loaded in between, which has a single page.
    EXPECT_EQ(viewer_.PageCount(A4()), 1);
}

// ---- hostile files and stopped jobs ---------------------------------------------------

// A qualifying heat page of ten drivers with every result column the
// shipped template enables, headed in English, printed on A4 portrait.
class HtmlViewerHeatPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Ten drivers in groups of ten make one group with one heat, so there is one heat page to
        // print.
        const TGeneratedEventSize size = OneQualifyingHeat(10);
        try {
            s_event = new TGeneratedReportEvent(size);
        } catch (const std::exception &e) {
            s_failure = QString::fromUtf8(e.what());
            return;
        }
        // The headings are written into the page when it is made, so the English texts have to be
        // set before MakeHeatPage.
        for (const auto &[id, text] : ShippedEnglishTexts())
            s_event->Services().SetReportText(id, text);
        TQOR_Section &section = s_event->Section(0);
        ForEachHeat(section, TGroupType::gtQualy, [&](TQOR_Group &group, TQOR_Heat &heat) {
            // ForEachHeat is not told to stop; once a page is there, the calls for further heats
            // do nothing.
            if (!s_page.isEmpty())
                return;
            // The drivers in their order, as a rebuild lists them.
            ReportListOrder::FillReportList(group, heat);
            // The gaps relate a driver to the leader and to the one before him, so the list must
            // be filled and in its final order before CalculateGaps runs.
            ReportListOrder::OrderByLapsAndTime(group, heat);
            ReportListOrder::CalculateGaps(group, heat);
            s_page = MakeHeatPage(s_event->Reports(), section, group, heat, TGroupType::gtQualy);
        });
        s_event->Reports().BuildWebStartPages();
    }
    static void TearDownTestSuite()
    {
        delete s_event;
        s_event = nullptr;
    }

    // The texts of the shipped English language file by id.
    static std::map<int, QString> ShippedEnglishTexts()
    {
        std::map<int, QString> texts;
        QString file;
        TextCodec::ReadTextFile(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"), file);
        for (const QString &line : file.split(QRegularExpression(QStringLiteral("\r?\n")))) {
            // An entry has the form 0x<id>|...=<text>. The id lies between the prefix and the bar;
            // the text is what follows the first equals sign, and it may contain more of them.
            const qsizetype bar = line.indexOf(u'|');
            const qsizetype equals = line.indexOf(u'=');
            // Passes over comments, headings and blank lines. An equals sign that is not there
            // gives -1, which is less than the bar's position, so the last condition covers that
            // case too.
            if (!line.startsWith(QLatin1String("0x")) || bar <= 0 || equals < bar)
                continue;
            bool ok = false;
            // Starts after the two characters "0x" and reads base 16: in a line beginning with
            // 0x1A| the bar is at 4, two digits are read, and the id is 26. Digits that are no
            // hexadecimal number leave ok false and the line is not used.
            const int id = line.mid(2, bar - 2).toInt(&ok, 16);
            if (ok)
                texts[id] = line.mid(equals + 1);
        }
        return texts;
    }

    // No header or footer handler is set here, so the text read back from the PDF is that of the
    // heat page alone.
    void SetUp() override
    {
        ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString();
        ASSERT_TRUE(QFileInfo(s_page).isFile()) << "no heat page: " << s_page.toStdString();
        ASSERT_TRUE(out_.isValid());
        SetDefaultMargins(viewer_);
        QString error;
        ASSERT_TRUE(viewer_.LoadFromFile(s_page, &error)) << error.toStdString();
    }

    static TGeneratedReportEvent *s_event;
    static QString s_page;
    static QString s_failure;

    QTemporaryDir out_;
    THtmlViewer viewer_;
};

TGeneratedReportEvent *HtmlViewerHeatPage::s_event = nullptr;
QString HtmlViewerHeatPage::s_page;
QString HtmlViewerHeatPage::s_failure;

TEST_F(HtmlViewerHeatPage, A4PortraitKeepsTimesAndHeadingsWholeAndShowsEveryColumn)
{
    const QString file = out_.filePath(QStringLiteral("heat.pdf"));
    const std::unique_ptr<QPrinter> printer = PdfPrinter(file);
    // The checks below read page 1 only, so the table has to fit on a single page.
    ASSERT_EQ(viewer_.PrinterPageCount(*printer), 1);
    const THtmlPrintResult result = viewer_.Print(*printer, 1, 9999);
    ASSERT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    ASSERT_EQ(result.PagesPrinted, 1);

    QString text;
    QOR_PAGE_TEXT(file, 1, text);
    // A time cut after its minutes leaves "1:" at the end of one line and
    // "00.000" on the next.
    const QRegularExpression cutTime(QStringLiteral("\\d:(?!\\d)"));
    // The pattern is a digit and a colon without a digit behind it: "1:" at the end of a line
    // matches, "1:02.345" does not.
    EXPECT_FALSE(text.contains(cutTime)) << text.toStdString();
    // The words of the headings are whole, the last column's too (a table
    // cut at the paper's edge would lose it).
    for (const char *heading : {"Pos.", "No.", "Name", "Club", "Nat.", "Laps", "Time", "Best", "Average", "Corrections",
                                "leader", "previous"}) {
        // Escaped because the dot in "Pos." would otherwise stand for any character. White space
        // or the edge of the text is asked for on both sides, so a heading broken within a word,
        // or found only inside a longer word, does not count.
        const QString pattern = QStringLiteral("(^|\\s)%1(\\s|$)")
                                    .arg(QRegularExpression::escape(QString::fromLatin1(heading)));
        EXPECT_TRUE(text.contains(QRegularExpression(pattern))) << heading << " in\n" << text.toStdString();
    }
    // Every driver's row holds his total time on his line: ten lines with a
    // time of minutes, seconds and thousandths.
    int rowsWithTime = 0;
    for (const QString &line : text.split(u'\n'))
        if (line.contains(QRegularExpression(QStringLiteral("\\b\\d+:\\d\\d\\.\\d{3}\\b"))))
            ++rowsWithTime;
    // At least ten and not exactly ten, because a line outside the drivers' rows may show such a
    // time too.
    EXPECT_GE(rowsWithTime, 10) << text.toStdString();
}

// A table whose cells cannot wrap, well wider than the paper: drawn smaller
// so that every column is on the page, and paged by the height it then
// takes (more rows on a page than a table that fits).
TEST(HtmlViewerTooWide, TableShrinksToThePaperWidth)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // Prints 150 rows of `columns` times; the rows on the first page.
    const auto print = [&](int columns, QString &firstPage) {
        // The table asks for the full width of the page, so it grows wider than the paper only
        // when its cells do not fit.
        QString html =
            QStringLiteral("<html><body><table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");
        // A cell's text tells its place: column + 1 as minutes, the row as seconds and column * 7
        // as thousandths. The twentieth cell of the first row is therefore 20:00.133 and the
        // fourth is 4:00.021, which the checks at the end look for.
        for (int row = 0; row < 150; ++row) {
            html += QStringLiteral("<tr>");
            for (int column = 0; column < columns; ++column)
                html += QStringLiteral("<td style=\"font-size: 9pt\">%1:%2.%3&nbsp;</td>")
                            .arg(column + 1)
                            .arg(row % 60, 2, 10, QLatin1Char('0'))
                            .arg(column * 7, 3, 10, QLatin1Char('0'));
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table></body></html>");
        // A new viewer for each table, so nothing of the first layout, its scale included, can
        // carry over to the second.
        THtmlViewer viewer;
        SetDefaultMargins(viewer);
        viewer.LoadFromString(html);
        const QString file = out.filePath(QStringLiteral("table-%1.pdf").arg(columns));
        const std::unique_ptr<QPrinter> printer = PdfPrinter(file);
        const int pages = viewer.PrinterPageCount(*printer);
        const THtmlPrintResult result = viewer.Print(*printer, 1, 9999);
        EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
        EXPECT_EQ(result.PagesPrinted, pages);
        // Calls RunTool directly, because the lambda returns a number and the skipping and
        // asserting macro only works in a function that returns nothing.
        QString why;
        EXPECT_TRUE(RunTool(QStringLiteral("pdftotext"),
                            QStringList{QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"),
                                        QStringLiteral("-l"), QStringLiteral("1"), file, QStringLiteral("-")},
                            firstPage, why))
            << why.toStdString();
        int rows = 0;
        for (const QString &line : firstPage.split(u'\n'))
            if (line.contains(QRegularExpression(QStringLiteral("\\d:\\d\\d\\.\\d{3}"))))
                ++rows;
        return rows;
    };
    // Asked in the test itself and before the first call of the lambda, since a skip has to leave
    // the test.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (poppler-utils, ./qor setup)";

    QString narrow;
    const int narrowRows = print(4, narrow);
    QString wide;
    const int wideRows = print(20, wide);
    EXPECT_FALSE(wide.contains(QRegularExpression(QStringLiteral("\\d:(?!\\d)")))) << wide.toStdString();
    // The last column of the first row is on the page.
    EXPECT_TRUE(wide.contains(QStringLiteral("20:00.133"))) << wide.toStdString();
    EXPECT_TRUE(narrow.contains(QStringLiteral("4:00.021"))) << narrow.toStdString();
    // A floor for the comparison that follows; with hardly any rows on the narrow page the ratio
    // would say little.
    EXPECT_GT(narrowRows, 20) << narrow.toStdString();
    // A ratio of more than 1.3 in whole numbers: with 50 rows on the narrow page the wide one
    // needs at least 66, since 65 * 10 is not greater than 50 * 13.
    EXPECT_GT(wideRows * 10, narrowRows * 13) << "drawn at full size:\n" << wide.toStdString();
}

// Each test has an empty folder and a viewer of its own. The viewer is declared after the folder
// and so is destroyed before the folder is deleted.
class HtmlViewerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        SetDefaultMargins(viewer_);
    }
    QString Path(const QString &name) const { return folder_.filePath(name); }

    QTemporaryDir folder_;
    THtmlViewer viewer_;
};

TEST_F(HtmlViewerFiles, RefusedFilesLeaveNoDocument)
{
    // A loaded document first: a refused file must not leave it behind.
    ASSERT_TRUE(WriteUtf16(Path(QStringLiteral("good.html")), QStringLiteral("<p>good</p>")));
    // The bytes of the GIF logo, stored below under the name of a page: the file has to be refused
    // for its content, as its name looks right.
    const QByteArray png = [] {
        QFile file(QStringLiteral(QOR_DATA_DIR "/Template/Layout/Images/logo.gif"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // An empty array would mean that the logo was not read, and the picture case would then test
    // an empty file.
    ASSERT_FALSE(png.isEmpty());
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("picture.html")), png));
    // Computed and not random, so the bytes are the same on each run. 251 is a prime number, so
    // the values 0 to 250 all occur within the 4096 bytes, zeros and control characters among
    // them.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    ASSERT_TRUE(WriteBytes(Path(QStringLiteral("noise.html")), noise));
    // 50 MB, written sparse: refused by its size before a byte is read.
    {
        QFile big(Path(QStringLiteral("big.html")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(50LL * 1024 * 1024));
    }
    // A folder that has the name of a page.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder.html"))));

    const struct {
        const char *name;
        QString file;
        QString reason;
    } cases[] = {
        {"missing", Path(QStringLiteral("gone.html")), QStringLiteral("does not exist")},
        {"no name", QString(), QStringLiteral("does not exist")},
        {"a folder", Path(QStringLiteral("folder.html")), QStringLiteral("is not a report file")},
        {"a picture", Path(QStringLiteral("picture.html")), QStringLiteral("is not a text file")},
        {"binary noise", Path(QStringLiteral("noise.html")), QStringLiteral("is not a text file")},
        {"50 MB", Path(QStringLiteral("big.html")), QStringLiteral("too large")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        // The good page is loaded again for each case, so each refusal has a document to clear
        // away and none profits from the one before.
        ASSERT_TRUE(viewer_.LoadFromFile(Path(QStringLiteral("good.html")), &error)) << error.toStdString();
        ASSERT_TRUE(viewer_.HasDocument());
        EXPECT_FALSE(viewer_.LoadFromFile(c.file, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(viewer_.HasDocument());
        // Without a document the count is 0, not an error, and the file name is empty as well.
        EXPECT_EQ(viewer_.PageCount(A4()), 0);
        EXPECT_TRUE(viewer_.FileName().isEmpty());
    }
}

// Files of every encoding the program meets, and a file cut off in the
// middle of a table: what is there is printed.
TEST_F(HtmlViewerFiles, EncodingsAndCutOffFilesPrintWhatTheyHold)
{
    // The u with two dots is the letter on which the encodings differ: FC 00 in UTF-16, C3 BC in
    // UTF-8 and the single byte FC in Windows-1252.
    const QString page = QStringLiteral("<html><head><title>t</title></head><body><table border=\"1\">"
                                        "<tr><td>Grand Prix Z\u00FCrich</td><td>1:02.345</td></tr>"
                                        "<tr><td>second row</td><td>1:03.456</td></tr></table></body></html>");
    // Cutting two characters after this position ends the text in "1:", within the second row's
    // time. The other cut ends it in "<td", so there only the first row is whole and its time is
    // what is looked for.
    const qsizetype cut = page.indexOf(QStringLiteral("1:03"));
    const struct {
        const char *name;
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"UTF-16 with mark", TextCodec::ToUtf16Le(page, true), QStringLiteral("Grand Prix Z\u00FCrich")},
        {"UTF-8", page.toUtf8(), QStringLiteral("Grand Prix Z\u00FCrich")},
        {"Windows-1252", TextCodec::ToCp1252(page), QStringLiteral("Grand Prix Z\u00FCrich")},
        {"cut off in a cell", TextCodec::ToUtf16Le(page.left(cut + 2), true), QStringLiteral("second row")},
        {"cut off in a tag", TextCodec::ToUtf16Le(page.left(page.indexOf(QStringLiteral("<td>second")) + 3), true),
         QStringLiteral("1:02.345")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same two file names serve each case, so the viewer has to read the file again and
        // must not keep what it held under that name.
        const QString file = Path(QStringLiteral("page.html"));
        ASSERT_TRUE(WriteBytes(file, c.bytes));
        QString error;
        ASSERT_TRUE(viewer_.LoadFromFile(file, &error)) << error.toStdString();
        ASSERT_EQ(viewer_.PageCount(A4()), 1);
        const QString pdf = Path(QStringLiteral("page.pdf"));
        const std::unique_ptr<QPrinter> printer = PdfPrinter(pdf);
        const THtmlPrintResult result = viewer_.Print(*printer, 1, 9999);
        EXPECT_EQ(result.PagesPrinted, 1);
        QString text;
        QOR_PAGE_TEXT(pdf, 1, text);
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
    }
}

// A job of ten thousand pages, stopped from the page handler on page 4:
// three pages printed.
TEST_F(HtmlViewerFiles, StoppedJobEndsCleanly)
{
    // Each paragraph ends its page, which gives one page per sheet. The count is checked with "at
    // least", so an empty page after the last break does no harm.
    QString html = QStringLiteral("<html><body>");
    for (int i = 1; i <= 10000; ++i)
        html += QStringLiteral("<p style=\"page-break-after: always\">Sheet %1</p>").arg(i);
    html += QStringLiteral("</body></html>");
    ASSERT_TRUE(WriteUtf16(Path(QStringLiteral("long.html")), html));
    QString error;
    ASSERT_TRUE(viewer_.LoadFromFile(Path(QStringLiteral("long.html")), &error)) << error.toStdString();
    ASSERT_GE(viewer_.PageCount(A4()), 10000);

    int calls = 0;
    viewer_.OnPage = [&](int page) {
        ++calls;
        // The handler is called before the page is drawn, so stopping on 4 leaves pages 1 to 3.
        if (page == 4)
            viewer_.Stop();
    };
    const QString pdf = Path(QStringLiteral("long.pdf"));
    const std::unique_ptr<QPrinter> printer = PdfPrinter(pdf);
    const THtmlPrintResult result = viewer_.Print(*printer, 1, 9999);
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.PagesPrinted, 3);
    EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    EXPECT_EQ(calls, 5); // laying out, pages 1 to 4
    QString info;
    QOR_RUN_TOOL("pdfinfo", QStringList{pdf}, info);
    // The stopped job is still closed in order: the file can be read and holds the three pages.
    EXPECT_EQ(ParsePdfInfo(info).pages, 3);

    // The next run starts afresh; a render stops the same way.
    viewer_.OnPage = [&](int page) {
        // The stop of the job before must not act on this run, or there would be no picture at
        // all; with the stop on page 2 there is one.
        if (page == 2)
            viewer_.Stop();
    };
    const THtmlRenderedPages pages = viewer_.RenderPages(A4());
    EXPECT_EQ(pages.Pages.size(), 1u);

    // Stopped while laying out: the job is never started, no file is made.
    viewer_.OnPage = [&](int) { viewer_.Stop(); };
    // This handler stops at its first call, the one for the laying out, so the printer is not
    // begun and does not create its file.
    const QString none = Path(QStringLiteral("none.pdf"));
    const std::unique_ptr<QPrinter> second = PdfPrinter(none);
    const THtmlPrintResult stopped = viewer_.Print(*second, 1, 9999);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.PagesPrinted, 0);
    EXPECT_FALSE(QFileInfo::exists(none));
}

TEST_F(HtmlViewerFiles, PrinterThatCannotStartReportsAnError)
{
    ASSERT_TRUE(WriteUtf16(Path(QStringLiteral("page.html")), QStringLiteral("<p>one page</p>")));
    ASSERT_TRUE(viewer_.LoadFromFile(Path(QStringLiteral("page.html"))));
    // The folders of this path are not created, so the PDF file cannot be opened for writing.
    const QString pdf = Path(QStringLiteral("no/such/folder/page.pdf"));
    // Three copies are asked for so that the last check can tell whether the viewer puts back the
    // printer's count after a job that failed.
    const std::unique_ptr<QPrinter> printer = PdfPrinter(pdf, 3);
    const THtmlPrintResult result = viewer_.Print(*printer, 1, 9999);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_TRUE(result.Error.contains(pdf)) << result.Error.toStdString();
    EXPECT_EQ(result.PagesPrinted, 0);
    // The printer's copy count is as it was.
    EXPECT_EQ(printer->copyCount(), 3);
}

// Pictures of the page are found next to it; the page ranges are clamped to
// the document.
TEST_F(HtmlViewerFiles, PicturesBesideThePageAndPageRanges)
{
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("Layout/Images"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Template/Layout/Images/logo.gif"),
                            Path(QStringLiteral("Layout/Images/logo.gif"))));
    // One picture and two forced breaks make three pages, the smallest document in which a range
    // can leave out pages at either end.
    ASSERT_TRUE(WriteUtf16(Path(QStringLiteral("page.html")),
                           QStringLiteral("<html><body><img src=\"Layout/Images/logo.gif\" width=\"240\" "
                                          "height=\"60\"><p style=\"page-break-before: always\">two</p>"
                                          "<p style=\"page-break-before: always\">three</p></body></html>")));
    ASSERT_TRUE(viewer_.LoadFromFile(Path(QStringLiteral("page.html"))));
    const THtmlRenderedPages pages = viewer_.RenderPages(A4());
    ASSERT_EQ(pages.Pages.size(), 3u);
    const QImage image = PlayPage(pages, 0);
    // The picture stands at the upper left corner of the body, at column 37 and row 117. The area
    // searched is 250 x 70 px, ten more each way than the picture.
    const int left = int(1.0 / 2.54 * 96);
    const int top = int(3.1 / 2.54 * 96);
    int coloured = 0;
    for (int y = top; y < top + 70; ++y)
        for (int x = left; x < left + 250; ++x)
            if (image.pixelColor(x, y).saturation() > 60)
                ++coloured;
    EXPECT_GT(coloured, 500);

    // First page, last page and pages expected of the three there are. 0 is raised to 1 and 9999
    // lowered to 3, so 3-9999 prints one page. A range that begins after the last page, or ends
    // before it begins, prints nothing.
    const struct {
        int first, last, printed;
    } ranges[] = {{2, 3, 2}, {0, 1, 1}, {3, 9999, 1}, {4, 9999, 0}, {2, 1, 0}};
    for (const auto &r : ranges) {
        SCOPED_TRACE(testing::Message() << r.first << "-" << r.last);
        const QString pdf = Path(QStringLiteral("range.pdf"));
        // The name is used again for each range, so the file of the one before has to go or the
        // check for its existence would mean nothing.
        QFile::remove(pdf);
        const std::unique_ptr<QPrinter> printer = PdfPrinter(pdf);
        const THtmlPrintResult result = viewer_.Print(*printer, r.first, r.last);
        EXPECT_EQ(result.PagesPrinted, r.printed);
        // An empty range is no error: the result has no message and no pages, and no file is made.
        EXPECT_TRUE(result.Error.isEmpty());
        EXPECT_EQ(QFileInfo::exists(pdf), r.printed > 0);
    }
}

} // namespace
