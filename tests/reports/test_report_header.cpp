// The event header page and the section start pages on a real event
// database with the shipped templates: what header.html shows (event name,
// event block, product line, the logo with its print size, always the
// default style sheet), where it goes for awkward section codes, the start
// pages beside it, the event's own logo copied from the event folder's root,
// and what goes wrong: missing templates, folders that cannot be made, a
// report folder that refuses writes.

#include "common/Routines.h"
#include "common/TextReplacer.h"
#include "model/Event.h"
#include "model/Section.h"
#include "race/SectionManager.h"
#include "reports/ReportHeader.h"
#include "reports/ReportHeat.h"

#include "RefusingFolder.h"
#include "ReportProductionFixture.h"
#include "TidyCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTextDocument>

#include <memory>

namespace {

// Each test arranges the current event, the sections and the template files first, then makes
// pages and reads the written files back from disk. Most checks therefore concern finished files
// and their exact bytes or names, together with what reports_ recorded: SaveFailures() for
// failures meant for the user and LogLines() for the rest. Tests that run several cases in one
// body must empty the report folder or call ClearRecords() between them, or one case would be
// judged by what another left behind.
class ReportHeaderTest : public TReportProductionFixture {
protected:
    void SetUp() override
    {
        TReportProductionFixture::SetUp();
        // The tests recognise the application's logo by this size: width 200 and height 50 in the
        // page, or 200x50 in the own-template test.
        reports_->SetLogoPrintSize(QSize(200, 50));
    }

    // The order of the four objects must match what TReport_Environment expects: services, race,
    // configurations, headers.
    TReport_Environment Env() { return TReport_Environment{*reports_, *race_, *configs_, *header_}; }
    QString HeaderFile(const QString &folder = QStringLiteral("EL")) const
    {
        // EL is the folder of the fixture's own section. For other sections pass the folder name,
        // not the code: Open_Class for the code "Open Class".
        return EventFolder() + folder + QStringLiteral("/header.html");
    }
    QString TemplateFile(const QString &relative) const
    {
        // Tests remove, rename and overwrite files found through this path to play a missing
        // template or one of their own.
        return programFolder_ + QStringLiteral("Template/") + relative;
    }

    // A second section of the event with this code.
    TQOR_Section &AddSection(const QString &code)
    {
        // The section manager takes ownership with the move, so callers hold only a reference and
        // must not delete the section.
        auto section = std::make_unique<TQOR_Section>(*engine_);
        section->SetCode(code);
        return *race_->GetSectionManager().AddOwnedSection(std::move(section));
    }

    // Makes the header page of the fixture's section; the page's text, empty
    // when it was not made.
    QString MakeHeader()
    {
        // An empty result stands for a failed page, so callers assert that the text is not empty
        // before they search it. The folder check expects the code EL; tests that change the code
        // use TReport_Header directly.
        TReport_Header page(Env());
        if (!page.MakePage(Section()))
            return QString();
        EXPECT_EQ(page.SectionFolder(), EventFolder() + QStringLiteral("EL/"));
        return Text(HeaderFile());
    }

    // Every file below the folder (folders left out), relative to it.
    static QStringList Files(const QString &folder)
    {
        // The paths are made relative in place and then sorted, so the result can be compared with
        // a fixed list whatever order the file system gives. An expected list has to be in the
        // same sorted order.
        QStringList files;
        ListFiles(folder, true, files, true);
        for (QString &file : files)
            file = QDir(folder).relativeFilePath(file);
        files.sort();
        return files;
    }

    // Tidy finds no error in the page (warnings are fine).
    static void CheckWithTidy(const QString &page)
    {
        // With an empty path from FindTidy the page is not run through Tidy at all. Callers wrap
        // this in ASSERT_NO_FATAL_FAILURE because a fatal failure in a helper leaves only the
        // helper, not the test.
        if (const QString tidy = FindTidy(qPrintable(page)); !tidy.isEmpty())
            ExpectTidyAccepts(tidy, page);
    }

    static bool AllLinesEndWithCrLf(const QString &text)
    {
        // The two counts agree only when each LF belongs to a CR LF: "a\r\nb\n" has two LF but one
        // pair and is refused. An empty text is refused too, so a page that was not written cannot
        // pass.
        return !text.isEmpty() && text.endsWith(QStringLiteral("\r\n")) &&
               text.count(u'\n') == text.count(QStringLiteral("\r\n"));
    }
};

// ---- The page -----------------------------------------------------------------------

TEST_F(ReportHeaderTest, HeaderPageShowsTheEventAndIsValidHtml)
{
    // The name holds markup characters and the text of a placeholder, so it tries both the
    // escaping and the token replacement.
    race_->GetCurrentEvent().SetEventName(kHostileName);
    reports_->SetProductText(QStringLiteral("QOR Server 9.1"));
    const QString html = MakeHeader();
    ASSERT_FALSE(html.isEmpty());

    // The text from MakeHeader() is already decoded, so the byte order mark can be checked only on
    // the raw bytes.
    const QByteArray bytes = Bytes(HeaderFile());
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2)) << "UTF-16 LE with its mark";
    EXPECT_TRUE(AllLinesEndWithCrLf(html));
    // This holds although the event name contains a token, because its opening bracket is written
    // as &#91;.
    EXPECT_FALSE(html.contains(QStringLiteral("[$"))) << "every placeholder filled or removed";
    EXPECT_TRUE(html.contains(QStringLiteral("charset=\"UTF-8\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"../Layout/CSS/qor.css\"")));
    // The event name as title and in the page, as text and never as markup.
    const QString escaped = QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]");
    EXPECT_TRUE(html.contains(QStringLiteral("<title>") + escaped + QStringLiteral("</title>")));
    // One hit is the title checked above, so at least one more must stand elsewhere in the page.
    EXPECT_GE(html.count(escaped), 2);
    EXPECT_FALSE(html.contains(kHostileName));
    // The event block of the page base and the product line.
    EXPECT_TRUE(html.contains(QStringLiteral("Organiser:")));
    EXPECT_TRUE(html.contains(QStringLiteral("Track:")));
    EXPECT_TRUE(html.contains(QStringLiteral("Powered by Tavolen")));
    EXPECT_TRUE(html.contains(QStringLiteral("QOR Server 9.1")));
    // The application's logo with its print size.
    EXPECT_TRUE(html.contains(
        QStringLiteral("src=\"../Layout/Images/logo.gif\" width=\"200\" height=\"50\"")));

    // Parsing the page turns the escapes back into characters. Finding the raw name in the plain
    // text shows that a reader sees exactly the name that was set.
    QTextDocument document;
    document.setHtml(html);
    EXPECT_TRUE(document.toPlainText().contains(kHostileName));
    ASSERT_NO_FATAL_FAILURE(CheckWithTidy(HeaderFile()));
}

TEST_F(ReportHeaderTest, LogoIsTheEventsOnlyWhenItsFileIsInLayoutImages)
{
    // A case combines the event's flag, file name and print size with the places where the file
    // lies. The file is only a few bytes, not a real picture, because here the size comes from the
    // event.
    struct TCase {
        const char *name;
        bool flag;
        QString logoName;
        QSize eventSize;
        bool fileInImages;
        bool fileInRoot;
        QString expected; // the tag's src, width and height
    };
    // This is the fallback expected when the event's logo cannot be used. Source, width and height
    // are compared as one string, so their order in the template's tag matters.
    const QString appLogo = QStringLiteral("src=\"../Layout/Images/logo.gif\" width=\"200\" height=\"50\"");
    // In the URL case the blank becomes %20 and each quote %22, giving Cup%20%222026%22.png. For
    // "../cup.png" a file is really written, one level above Images, so it is the name and not a
    // missing file that leads to the application's logo. In the last case source and size are
    // chosen apart: the event's file with 200 by 50.
    const TCase cases[] = {
        {"event logo", true, QStringLiteral("cup.png"), QSize(300, 80), true, false,
         QStringLiteral("src=\"../Layout/Images/cup.png\" width=\"300\" height=\"80\"")},
        {"flag set, no file in Layout/Images", true, QStringLiteral("cup.png"), QSize(300, 80), false, false, appLogo},
        {"flag set, file only in the event folder's root", true, QStringLiteral("cup.png"), QSize(300, 80), false,
         true, appLogo},
        {"file there, flag off", false, QStringLiteral("cup.png"), QSize(300, 80), true, false, appLogo},
        {"flag set, no file name", true, QString(), QSize(300, 80), true, false, appLogo},
        {"a name with blanks and quotes becomes a URL", true, QStringLiteral("Cup \"2026\".png"), QSize(120, 40), true,
         false, QStringLiteral("src=\"../Layout/Images/Cup%20%222026%22.png\" width=\"120\" height=\"40\"")},
        {"a name that leaves the folder", true, QStringLiteral("../cup.png"), QSize(300, 80), true, false, appLogo},
        {"an event logo without a print size keeps the application's", true, QStringLiteral("cup.png"), QSize(0, 0),
         true, false, QStringLiteral("src=\"../Layout/Images/cup.png\" width=\"200\" height=\"50\"")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the cup.png written by the first case would still be there for the second,
        // which expects no file.
        DeleteFolderContents(ReportsFolder(), true, true);
        TQOR_Event &event = race_->GetCurrentEvent();
        event.SetLogo(c.flag);
        event.SetLogoFile(c.logoName, c.eventSize);
        // An empty name would make the path the folder itself, so that case writes no file even
        // though fileInImages is set.
        if (c.fileInImages && !c.logoName.isEmpty()) {
            ASSERT_TRUE(WriteBytes(EventFolder() + QStringLiteral("Layout/Images/") + c.logoName, "PNG"));
        }
        if (c.fileInRoot) {
            ASSERT_TRUE(WriteBytes(EventFolder() + c.logoName, "PNG"));
        }

        const QString html = MakeHeader();
        ASSERT_FALSE(html.isEmpty());
        EXPECT_TRUE(html.contains(c.expected)) << html.toStdString();
    }
}

// The event's own logo, as the event list loads the event, prints at the
// size its picture gives: 60 high and as wide as its proportions, at most 240.
TEST_F(ReportHeaderTest, TheEventLogoPrintsAtTheSizeOfItsPicture)
{
    // The event has to be stored, since the loop below loads it back from the database instead of
    // using this object.
    event_->SetEventName(QStringLiteral("Club Cup"));
    event_->SetReportPrefix(QStringLiteral("Cup"));
    event_->SetLogo(true);
    ASSERT_TRUE(event_->Update());
    // The path is built from the stored event's folder name because the race's current event is
    // not assigned until later; the loop then checks that EventFolder() leads to the same place.
    const QString images = ReportsFolder() + MakeFileNameSafe(event_->GetReportFolderName())
                           + QStringLiteral("/Layout/Images/");
    struct TCase {
        const char *file;
        QSize picture;
        QString expected;
    };
    // At 60 high, 600x100 would be 360 wide, over the limit, so the width becomes 240 and the
    // height 240 * 100 / 600 = 40. 90x90 shrinks to 60x60. 30x120 is halved to 15x60 and stays
    // narrow, as only the height limit applies.
    const TCase cases[] = {
        {"wide.png", QSize(600, 100), QStringLiteral("src=\"../Layout/Images/wide.png\" width=\"240\" height=\"40\"")},
        {"square.png", QSize(90, 90), QStringLiteral("src=\"../Layout/Images/square.png\" width=\"60\" height=\"60\"")},
        {"tall.png", QSize(30, 120), QStringLiteral("src=\"../Layout/Images/tall.png\" width=\"15\" height=\"60\"")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        DeleteFolderContents(ReportsFolder(), true, true);
        // The clearing above took the folder away or left it empty, and QImage::save makes no
        // folders itself.
        ASSERT_TRUE(QDir().mkpath(images));
        // A real picture is needed here because its dimensions are what the test is about. A new
        // QImage has undefined pixels, hence the fill, and save() picks the format from the file's
        // suffix.
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(images + QLatin1String(c.file)));
        // The file name goes straight into the event's row, so the next load finds it together
        // with the picture just saved.
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("UPDATE events SET filename = ?1 WHERE key = ?2"));
        query->Params().BindText(1, QLatin1String(c.file));
        query->Params().BindInt(2, event_->GetKey());
        // Exactly one row must change; 0 would mean that the key matched no event and the rest
        // would test an old file name.
        ASSERT_EQ(query->ExecSQL(), 1);

        // A new list in each round reads the name just stored. The loaded event belongs to that
        // list, which ends with the round, so its values are assigned to the race's current event.
        TQOR_EventList events(*engine_);
        events.LoadAll();
        const TQOR_Event *loaded = events.FindByKey(event_->GetKey());
        ASSERT_NE(loaded, nullptr);
        race_->GetCurrentEvent().Assign(*loaded);
        // Makes sure the picture lies where the page will look for it; otherwise a wrong folder
        // would show up only as a wrong logo.
        ASSERT_EQ(EventFolder() + QStringLiteral("Layout/Images/"), images);

        const QString html = MakeHeader();
        ASSERT_FALSE(html.isEmpty());
        EXPECT_TRUE(html.contains(c.expected)) << html.toStdString();
    }
}

TEST_F(ReportHeaderTest, TokensAndTextsOfAnOwnTemplate)
{
    // The default style sheet whatever the template intends, report texts by
    // id, and tokens without a pair removed.
    reports_->SetReportText(0x1234, QStringLiteral("  Event  "));
    // This overwrites the template for the header page. The tokens must be spelled as the page
    // fills them, EVEMT_NAME included, or they count as unknown and vanish.
    ASSERT_TRUE(WriteUtf16(TemplateFile(QStringLiteral("Header/Template.html")),
                           QStringLiteral("<p>[$CSS_REFERENZ]|[$TEXT=1234]|[$NO_SUCH_TOKEN]|[$REPORT_TITLE]|"
                                          "[$EVEMT_NAME]|[$REPORT_LOGO_WIDTH]x[$REPORT_LOGO_HEIGHT]|[$ENCODING]"
                                          "</p>\r\n")));
    const QString html = MakeHeader();
    // Read between the bars: the style sheet; the text with id 1234, which is read as hexadecimal
    // and trimmed from "  Event  "; nothing for the unknown token; the event name twice, as title
    // and as name; the logo size; the encoding.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p>../Layout/CSS/qor.css|Event||Club Cup|Club Cup|200x50|UTF-8</p>\r\n")))
        << html.toStdString();
}

TEST_F(ReportHeaderTest, SectionCodesBecomeOneSafeFolder)
{
    struct TCase {
        QString code;
        QString folder;
    };
    // Blanks and dots become underscores, colons and both kinds of slash become hyphens. So
    // "../up" turns into two underscores, a hyphen and "up", one folder inside the event folder
    // instead of a path out of it.
    const TCase cases[] = {
        {QStringLiteral("Elektro 1:8"), QStringLiteral("Elektro_1-8")},
        {QStringLiteral("2.5 ccm"), QStringLiteral("2_5_ccm")},
        {QStringLiteral("A/B\\C"), QStringLiteral("A-B-C")},
        {QStringLiteral("../up"), QStringLiteral("__-up")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        DeleteFolderContents(ReportsFolder(), true, true);
        Section().SetCode(c.code);
        TReport_Header page(Env());
        ASSERT_TRUE(page.MakePage(Section()));
        // The section folder is given with its closing slash, so file names can be appended
        // directly.
        EXPECT_EQ(page.SectionFolder(), EventFolder() + c.folder + u'/');
        // Comparing the whole list also catches a file written elsewhere because a slash in the
        // code was taken as a path. MakePage alone writes only the header page, none of the start
        // pages.
        EXPECT_EQ(Files(ReportsFolder()),
                  QStringList{QDir(ReportsFolder()).relativeFilePath(HeaderFile(c.folder))});
    }
}

// ---- Failures -------------------------------------------------------------------------

TEST_F(ReportHeaderTest, MissingTemplateWritesNothing)
{
    ASSERT_TRUE(QFile::remove(TemplateFile(QStringLiteral("Header/Template.html"))));
    // With a second section the log count below can tell one report per page object from one
    // report per section.
    AddSection(QStringLiteral("OPEN"));

    TReport_Header page(Env());
    EXPECT_FALSE(page.MakePage(Section()));
    // An empty section folder is the sign that no header page was made.
    EXPECT_TRUE(page.SectionFolder().isEmpty());
    EXPECT_FALSE(BuildSectionStartPages(Env()));
    EXPECT_TRUE(Files(ReportsFolder()).isEmpty()) << "no start page of a section without header page";
    // Nothing was ever saved, so a missing template appears in the log but not among the save
    // failures.
    EXPECT_TRUE(reports_->SaveFailures().empty());
    // One line comes from the page made here and one from BuildSectionStartPages, although that
    // ran over two sections; a line for each section would give 3.
    EXPECT_EQ(reports_->LogLines().filter(QStringLiteral("Header/Template.html")).size(), 2)
        << "once per page object: " << reports_->LogLines().join(u'\n').toStdString();
}

TEST_F(ReportHeaderTest, FolderThatCannotBeMadeGivesFalseReportedOnce)
{
    // A file stands where the section's folder should be.
    ASSERT_TRUE(WriteBytes(EventFolder() + QStringLiteral("EL"), "file"));
    TReport_Header page(Env());
    EXPECT_FALSE(page.MakePage(Section()));
    // After the failure the output file is a single hyphen, not the path that was tried.
    EXPECT_EQ(page.GetOutputFile(), QStringLiteral("-"));
    EXPECT_TRUE(page.SectionFolder().isEmpty());
    // The blocking file is still there and nothing was written beside it.
    EXPECT_EQ(Files(ReportsFolder()), QStringList{QDir(ReportsFolder()).relativeFilePath(EventFolder() + QStringLiteral("EL"))});
    // This must be an ASSERT, because the next lines read element 0.
    ASSERT_EQ(reports_->SaveFailures().size(), 1u);
    EXPECT_EQ(reports_->SaveFailures()[0].Title, QStringLiteral("ReportManager"));
    // The closing slash tells the folder that was wanted from the file of the same name.
    EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(EventFolder() + QStringLiteral("EL/")));
}

TEST_F(ReportHeaderTest, RefusingReportFolderGivesFalseAndWritesNothing)
{
    // Two sections fail in the same way, which makes it visible that only the first failure is
    // passed on to the user.
    AddSection(QStringLiteral("OPEN"));
    // The folder must exist before it can be made to refuse writes.
    ASSERT_TRUE(QDir().mkpath(ReportsFolder()));
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        reports_->ClearRecords();
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // refuse() gives an empty text when the folder now refuses writes, otherwise the reason
        // why this cannot be done here. GTEST_SKIP then leaves the whole test, so later kinds of
        // refusal are not tried either.
        if (const QString why = refusal.refuse(ReportsFolder(), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        TReport_Header page(Env());
        EXPECT_FALSE(page.MakePage(Section()));
        // Two outcomes are allowed: no section folder at all, or a folder that was made but holds
        // no header page.
        EXPECT_TRUE(page.SectionFolder().isEmpty() || !QFileInfo::exists(HeaderFile()));
        EXPECT_EQ(reports_->SaveFailures().size(), 1u);

        // Cleared again so that the counts below belong to the start pages alone and not to the
        // page tried above.
        reports_->ClearRecords();
        EXPECT_FALSE(BuildSectionStartPages(Env()));
        QStringList files = Files(ReportsFolder());
        // The filler belongs to the small disk and is not a page, so it is taken out before
        // checking that nothing was written.
        files.removeAll(TSmallDisk::FillerName());
        EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
        EXPECT_EQ(reports_->SaveFailures().size(), 1u) << "the first failure reaches the user, once";
        EXPECT_FALSE(reports_->LogLines().isEmpty()) << "the second section's failure is logged";
        // Undone at the end of the round, since the next kind of refusal needs an ordinary folder
        // again.
        disk.Unmount();
        readOnly.Release();
    }
}

TEST_F(ReportHeaderTest, FailedSaveKeepsTheOldPage)
{
    ASSERT_FALSE(MakeHeader().isEmpty());
    const QByteArray before = Bytes(HeaderFile());
    // The new name would change the page's bytes. Without it a page written anew would equal the
    // old one and the comparison below would prove nothing.
    race_->GetCurrentEvent().SetEventName(QStringLiteral("Renamed"));
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        reports_->ClearRecords();
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // Here the section's folder refuses, not the report folder above it: the folder already
        // exists, so it is the saving of the file that fails.
        if (const QString why = refusal.refuse(EventFolder() + QStringLiteral("EL"), readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        TReport_Header page(Env());
        EXPECT_FALSE(page.MakePage(Section()));
        EXPECT_EQ(Bytes(HeaderFile()), before);
        ASSERT_EQ(reports_->SaveFailures().size(), 1u);
        EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(QStringLiteral("header.html")));
        disk.Unmount();
        readOnly.Release();
    }
    // Once the folder accepts writes again the same call succeeds, so the failed attempts left
    // nothing behind that blocks the page.
    EXPECT_TRUE(MakeHeader().contains(QStringLiteral("Renamed")));
}

// ---- Start pages ----------------------------------------------------------------------

TEST_F(ReportHeaderTest, StartPagesOfEverySection)
{
    AddSection(QStringLiteral("Open Class"));
    // The encoding set here is the charset looked for in index.html below.
    reports_->SetEncoding(QStringLiteral("UTF-8"));
    ASSERT_TRUE(BuildSectionStartPages(Env()));

    // Two folders with four files each give eight paths. The exact comparison also shows that no
    // temporary or extra file remains.
    QStringList expected;
    for (const QString &folder : {QStringLiteral("EL"), QStringLiteral("Open_Class")})
        for (const QString &file : {QStringLiteral("empty.html"), QStringLiteral("filetime.php"),
                                   QStringLiteral("header.html"), QStringLiteral("index.html")})
            expected << QDir(ReportsFolder()).relativeFilePath(EventFolder() + folder + u'/' + file);
    expected.sort();
    EXPECT_EQ(Files(ReportsFolder()), expected);
    EXPECT_TRUE(reports_->SaveFailures().empty());
    EXPECT_TRUE(reports_->LogLines().isEmpty()) << reports_->LogLines().join(u'\n').toStdString();

    for (const QString &folder : {QStringLiteral("EL/"), QStringLiteral("Open_Class/")}) {
        SCOPED_TRACE(folder.toStdString());
        const QString index = Text(EventFolder() + folder + QStringLiteral("index.html"));
        EXPECT_TRUE(index.contains(QStringLiteral("charset=UTF-8")));
        EXPECT_TRUE(index.contains(QStringLiteral("src=\"header.html\"")));
        EXPECT_TRUE(index.contains(QStringLiteral("src=\"empty.html\"")));
        EXPECT_FALSE(index.contains(QStringLiteral("[$")));
        EXPECT_TRUE(AllLinesEndWithCrLf(index));
        EXPECT_FALSE(Text(EventFolder() + folder + QStringLiteral("empty.html")).contains(QStringLiteral("[$")));
        // The script is compared byte by byte, whereas the three pages have their tokens filled
        // and are written as UTF-16.
        EXPECT_EQ(Bytes(EventFolder() + folder + QStringLiteral("filetime.php")),
                  Bytes(TemplateFile(QStringLiteral("WebPage/filetime.php"))))
            << "copied as it is";
        for (const QString &page : {QStringLiteral("header.html"), QStringLiteral("index.html"),
                                   QStringLiteral("empty.html")}) {
            EXPECT_EQ(Bytes(EventFolder() + folder + page).left(2), QByteArray("\xFF\xFE", 2));
            ASSERT_NO_FATAL_FAILURE(CheckWithTidy(EventFolder() + folder + page));
        }
    }
    EXPECT_TRUE(Text(HeaderFile(QStringLiteral("Open_Class"))).contains(QStringLiteral("Club Cup")));
}

TEST_F(ReportHeaderTest, SectionWhoseHeaderFailsGetsNoStartPages)
{
    AddSection(QStringLiteral("OPEN"));
    // A file named EL keeps the first section's folder from being made. The second section must
    // still get its four files, while the overall result is false.
    ASSERT_TRUE(WriteBytes(EventFolder() + QStringLiteral("EL"), "file"));
    EXPECT_FALSE(BuildSectionStartPages(Env()));
    // Already in sorted order, as Files() returns it: EL, the blocking file, comes before the
    // paths that begin with OPEN.
    QStringList expected{QStringLiteral("EL")};
    for (const QString &file : {QStringLiteral("empty.html"), QStringLiteral("filetime.php"),
                               QStringLiteral("header.html"), QStringLiteral("index.html")})
        expected << QStringLiteral("OPEN/") + file;
    EXPECT_EQ(Files(EventFolder()), expected);
    EXPECT_EQ(reports_->SaveFailures().size(), 1u);
}

TEST_F(ReportHeaderTest, MissingStartPageTemplateSkipsOnlyThatFile)
{
    // The header page is not in this list because it comes from another template and is expected
    // in every round.
    const QString all[] = {QStringLiteral("index.html"), QStringLiteral("empty.html"), QStringLiteral("filetime.php")};
    for (const QString &missing : all) {
        SCOPED_TRACE(missing.toStdString());
        DeleteFolderContents(ReportsFolder(), true, true);
        reports_->ClearRecords();
        const QString source = TemplateFile(QStringLiteral("WebPage/") + missing);
        const QString aside = source + QStringLiteral(".aside");
        // Renamed and not removed, so the template can be put back at the end of the round and the
        // next one lacks only its own file.
        ASSERT_TRUE(QFile::rename(source, aside));

        // One missing template makes the result false even though the other three files are
        // written.
        EXPECT_FALSE(BuildSectionStartPages(Env()));
        QStringList expected{QStringLiteral("header.html")};
        for (const QString &file : all)
            if (file != missing)
                expected << file;
        expected.sort();
        EXPECT_EQ(Files(EventFolder() + QStringLiteral("EL/")), expected);
        EXPECT_EQ(reports_->LogLines().filter(missing).size(), 1);
        EXPECT_TRUE(reports_->SaveFailures().empty());
        ASSERT_TRUE(QFile::rename(aside, source));
    }
}

TEST_F(ReportHeaderTest, RaceTreeTemplateMakesAValidPage)
{
    // The page is filled by hand through the replacer: first the pairs, then Execute(), then
    // SaveResult(). A pair added after Execute() would come too late for the saved text.
    TReport_RaceTree tree(*reports_);
    // Without lines the template was not found, and the checks below would say nothing about it.
    ASSERT_FALSE(tree.TemplateLines().isEmpty());
    TTextReplacer &replacer = tree.Replacer();
    replacer.AddPair(QStringLiteral("[$CSS_REFERENZ]"), QStringLiteral("../Layout/CSS/qor.css"));
    replacer.AddPair(QStringLiteral("[$ENCODING]"), QStringLiteral("UTF-8"));
    replacer.AddPair(QStringLiteral("[$REPORT_TITLE]"), QStringLiteral("EL"));
    replacer.AddPair(QStringLiteral("[$EVEMT_NAME]"), QStringLiteral("Club Cup"));
    // This value goes in as markup and must come out unchanged, unlike an event name, which the
    // header page escapes.
    replacer.AddPair(QStringLiteral("[$REPORT_DATA]"), QStringLiteral("<p>Finals</p>"));
    replacer.Execute();
    const QString page = programFolder_ + QStringLiteral("racetree.html");
    ASSERT_TRUE(replacer.SaveResult(page));
    const QString html = Text(page);
    EXPECT_TRUE(html.contains(QStringLiteral("<p>Finals</p>")));
    EXPECT_FALSE(html.contains(QStringLiteral("[$")));
    ASSERT_NO_FATAL_FAILURE(CheckWithTidy(page));
}

TEST_F(ReportHeaderTest, ShippedFileTimeScriptIsPlainAscii)
{
    const QByteArray script = Bytes(TemplateFile(QStringLiteral("WebPage/filetime.php")));
    // Also catches a missing or empty file, for which the loop below would have nothing to check
    // and would pass.
    ASSERT_TRUE(script.startsWith("<?php"));
    // Allowed are line ends and the characters from 0x20 to 0x7E. Bytes from 0x80 up fail whether
    // char is signed (negative, below 0x20) or unsigned (above the upper limit), and so does a
    // byte order mark.
    for (const char c : script)
        EXPECT_TRUE(c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F)) << int(c);
    EXPECT_TRUE(script.contains("realpath")) << "answers only for files of its own folder";
}

// ---- The event's own logo ---------------------------------------------------------------

TEST_F(ReportHeaderTest, EventLogoIsCopiedFromTheEventFolderRoot)
{
    struct TCase {
        const char *name;
        bool loaded;
        bool flag;
        QString logoName;
        bool inRoot;
        bool oldInImages;
        QByteArray expectedInImages; // empty: no file there
    };
    // The two files differ in content, so the bytes found in Layout/Images tell which of them is
    // there.
    const QByteArray root = "ROOT LOGO";
    const QByteArray old = "TEMPLATE LOGO";
    const TCase cases[] = {
        {"copied over the template's file", true, true, QStringLiteral("logo.gif"), true, true, root},
        {"copied where none was", true, true, QStringLiteral("cup.png"), true, false, root},
        {"flag off", true, false, QStringLiteral("logo.gif"), true, true, old},
        {"no file in the root", true, true, QStringLiteral("logo.gif"), false, true, old},
        {"no event loaded", false, true, QStringLiteral("logo.gif"), true, true, old},
        {"a name that leaves the folder", true, true, QStringLiteral("../logo.gif"), true, true, old},
    };
    // Kept because one case sets the key to 0 to play an event that is not loaded.
    const auto eventKey = race_->GetCurrentEvent().GetKey();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFolderContents(ReportsFolder(), true, true);
        reports_->ClearRecords();
        TQOR_Event &event = race_->GetCurrentEvent();
        event.SetKey(eventKey);
        event.SetLogo(c.flag);
        event.SetLogoFile(c.logoName, QSize(300, 80));
        const QString images = EventFolder() + QStringLiteral("Layout/Images/");
        // Only the last part of the name counts here: "../logo.gif" puts the old file at
        // Layout/Images/logo.gif, which the copy must then leave alone.
        const QString target = images + QFileInfo(c.logoName).fileName();
        if (c.inRoot) {
            ASSERT_TRUE(WriteBytes(EventFolder() + c.logoName, root));
        }
        if (c.oldInImages) {
            ASSERT_TRUE(WriteBytes(target, old));
        }
        // Taken before the key may become 0, so the call and the checks use the folder in which
        // the files were just written.
        const QString eventFolder = EventFolder();
        if (!c.loaded)
            event.SetKey(0);

        // True also when there is nothing to copy, as with the flag off or no file in the root;
        // that is not a failure.
        EXPECT_TRUE(CopyEventLogo(Env(), eventFolder));
        EXPECT_EQ(Bytes(target), c.expectedInImages);
        if (c.inRoot) {
            EXPECT_EQ(Bytes(eventFolder + c.logoName), root) << "the root copy stays";
        }
        EXPECT_TRUE(reports_->SaveFailures().empty());
    }
    // Leaves the event with its key whichever case comes last in the table.
    race_->GetCurrentEvent().SetKey(eventKey);
}

TEST_F(ReportHeaderTest, EventLogoThatCannotBeCopiedKeepsBothFiles)
{
    TQOR_Event &event = race_->GetCurrentEvent();
    event.SetLogo(true);
    event.SetLogoFile(QStringLiteral("logo.gif"), QSize(300, 80));
    const QString images = EventFolder() + QStringLiteral("Layout/Images/");
    ASSERT_TRUE(WriteBytes(EventFolder() + QStringLiteral("logo.gif"), "ROOT LOGO"));
    ASSERT_TRUE(WriteBytes(images + QStringLiteral("logo.gif"), "TEMPLATE LOGO"));
    for (const TFolderRefusal &refusal : kFolderRefusals) {
        SCOPED_TRACE(refusal.name);
        reports_->ClearRecords();
        TReadOnlyFolder readOnly;
        TSmallDisk disk;
        // Only the target folder refuses. The logo in the root can still be read, so the failure
        // is one of writing.
        if (const QString why = refusal.refuse(images, readOnly, disk); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();

        EXPECT_FALSE(CopyEventLogo(Env(), EventFolder()));
        // The old logo must survive whole: a copy that removed or emptied it before writing would
        // fail here.
        EXPECT_EQ(Bytes(images + QStringLiteral("logo.gif")), QByteArray("TEMPLATE LOGO"));
        EXPECT_EQ(Bytes(EventFolder() + QStringLiteral("logo.gif")), QByteArray("ROOT LOGO"));
        ASSERT_EQ(reports_->SaveFailures().size(), 1u);
        EXPECT_TRUE(reports_->SaveFailures()[0].Error.contains(QStringLiteral("logo.gif")));
        disk.Unmount();
        readOnly.Release();
    }
}

} // namespace
