// The whole report tree of a generated event: every heat page, the section
// and event rankings, participant and heat lists, points rankings, rules
// pages, the web start pages and a detail lap page are made through the
// report manager; then every page must exist, pass tidy without errors,
// parse with a strict HTML parser (every element closed in order) and every
// style sheet, image and page it links to must be there.

#include "common/TextCodec.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/FinalManager.h"
#include "race/RaceManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportHeat.h"
#include "reports/ReportManager.h"

#include "GeneratedEvent.h"
#include "HeatPages.h"
#include "TidyCheck.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A parser of its own over python's html.parser: every start tag must be
// closed in order (void elements aside; the elements whose end tag HTML
// leaves optional may be closed by the end of their parent), no end tag
// without its start tag, nothing left open at the end. Each page is read by
// its byte-order mark (else UTF-8). Prints "ERROR <file>: <what>" per fault
// and "LINK <file>\t<value>" per href and src.
const char *const kParserScript = R"PY(
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
        "source", "track", "wbr", "frame", "basefont", "keygen"}
OPTIONAL_END = {"p", "li", "td", "th", "tr", "thead", "tbody", "tfoot", "option", "dt", "dd",
                "colgroup", "caption"}

class Checker(HTMLParser):
    def __init__(self, name):
        super().__init__(convert_charrefs=True)
        self.name = name
        self.stack = []
        self.errors = []
        self.links = []

    def handle_starttag(self, tag, attrs):
        for key, value in attrs:
            if key in ("href", "src") and value is not None:
                self.links.append(value)
        if tag not in VOID:
            self.stack.append((tag, self.getpos()))

    def handle_startendtag(self, tag, attrs):
        for key, value in attrs:
            if key in ("href", "src") and value is not None:
                self.links.append(value)

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        open_tags = [t for t, _ in self.stack]
        if tag not in open_tags:
            self.errors.append("end tag </%s> without start tag at line %d" % (tag, self.getpos()[0]))
            return
        while self.stack:
            top, pos = self.stack.pop()
            if top == tag:
                return
            if top not in OPTIONAL_END:
                self.errors.append("<%s> of line %d closed by </%s> at line %d"
                                   % (top, pos[0], tag, self.getpos()[0]))

def decode(data):
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le")
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be")
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8")
    return data.decode("utf-8")

for name in sys.argv[1:]:
    try:
        with open(name, "rb") as f:
            text = decode(f.read())
    except Exception as e:
        print("ERROR %s: unreadable (%s)" % (name, e))
        continue
    checker = Checker(name)
    try:
        checker.feed(text)
        checker.close()
    except Exception as e:
        checker.errors.append("parser failed: %s" % e)
    for tag, pos in checker.stack:
        if tag not in OPTIONAL_END and tag not in ("html", "body", "head"):
            checker.errors.append("<%s> of line %d never closed" % (tag, pos[0]))
    if not any(t == "html" for t, _ in checker.stack) and "<html" in text.lower() and "</html>" not in text.lower():
        checker.errors.append("</html> missing")
    for error in checker.errors:
        print("ERROR %s: %s" % (name, error))
    for link in checker.links:
        print("LINK %s\t%s" % (name, link))
)PY";

// The defaults describe a run that gave nothing: a program that could not be started or had to be
// killed leaves finished at false, exitCode at -1 and output empty. A caller checks finished
// before it relies on exitCode.
struct TProcessResult {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the program; a run that does not end within two minutes is killed
// (and reported as not finished).
TProcessResult RunProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Errors and normal output come as one stream, so that a python traceback lands in output,
    // which is the only text the caller prints on a failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    TProcessResult result;
    if (!process.waitForStarted(30000))
        return result;
    // The wait also takes in what the program prints, so a child whose output is larger than a
    // pipe holds does not block on it.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // kill() does not wait for the end. The second wait collects the process before the
        // QProcess object goes out of scope.
        process.waitForFinished(30000);
        return result;
    }
    // A crash ends the process too, but not with NormalExit: finished is then false although the
    // output read so far is still filled in, which helps to see where it stopped.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Every file below the folder with one of the suffixes (lower case).
QStringList FilesBelow(const QString &folder, const QStringList &suffixes)
{
    QStringList files;
    // Hidden files are not listed, since QDir::Hidden is not asked for. A folder that does not
    // exist gives an empty list and no error.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // suffix() is the part after the last dot, without the dot: "Index.HTML" gives "html" and
        // "a.b.htm" gives "htm". The caller therefore names its suffixes in lower case and without
        // a dot.
        if (suffixes.contains(QFileInfo(file).suffix().toLower()))
            files << file;
    }
    // The iterator promises no order of its own; sorted, the pages are checked and reported in the
    // same order on every run.
    files.sort();
    return files;
}

// Holds one generated event and the record of what each maker answered. MakeEveryPage fills the
// record, the test body then checks it against the files on disk.
class ReportTreeTest : public ::testing::Test {
protected:
    static TGeneratedEventSize Size()
    {
        // 14 drivers are more than one group of 8 takes, so a section needs more than one group.
        // No phase is set to zero, because MakeEveryPage walks the heats of all four and takes
        // group 0 of the qualifying without asking whether it is there.
        TGeneratedEventSize size;
        size.sections = 3;
        size.driversPerSection = 14;
        size.driversPerGroup = 8;
        size.practiceHeats = 1;
        size.trainingHeats = 1;
        size.qualyHeats = 2;
        size.finals = 2;
        size.laps = 4;
        return size;
    }

    void SetUp() override
    {
        // The event must stand before the texts are set, since they go into its own services. A
        // new one is made for each test, so no page or save failure is carried over.
        event_ = std::make_unique<TGeneratedReportEvent>(Size());
        // The texts a page shows in its header, as the language has them.
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12412, "Organiser:"}, {12413, "Date:"}, {12415, "Track:"}, {12353, "Qualifying"},
                 {178, "Practice"}, {12362, "Training"}, {12375, "Heat"}, {16047, "Lap chart"}})
            event_->Services().SetReportText(id, QString::fromLatin1(text));
    }

    // A page made by a maker: what it is and the file it answered.
    void Made(const QString &what, const QString &file) { made_.emplace_back(what, file); }

    // Every page of the event, through the report manager's makers in the
    // order a rebuild writes them.
    void MakeEveryPage()
    {
        // The tables are built first, and the makers below are then called one by one for each
        // section and for the event. A missing template is noted as a failure but does not stop
        // the rest, so one run shows all gaps.
        TRace_ReportManager &reports = event_->Reports();
        TReport_ConfigManager &configs = event_->Configs();
        const QString section0 = QStringLiteral(" of section ");

        // The rankings of every phase, as after the last confirmed heat.
        const QStringList rankings = event_->BuildTables();
        // A ranking listed here may be answered again by its own maker further down. Doubles in
        // made_ do no harm, as the test body puts each path only once into the list it parses.
        for (const QString &page : rankings)
            Made(QStringLiteral("section ranking (after the tables)"), page);

        for (int s = 0; s < int(event_->Keys().sections.size()); ++s) {
            TQOR_Section &section = event_->Section(s);
            const QString of = section0 + section.GetCode();
            // One loop serves the four phases: the group type picks the heats and goes on to the
            // page maker, the text only names the page in a failure message.
            for (const auto &phase : std::initializer_list<std::pair<TGroupType, const char *>>{
                     {TGroupType::gtPractice, "practice heat page"},
                     {TGroupType::gtTraining, "training heat page"},
                     {TGroupType::gtQualy, "qualifying heat page"},
                     {TGroupType::gtFinal, "final heat page"}}) {
                ForEachHeat(section, phase.first, [&](TQOR_Group &group, TQOR_Heat &heat) {
                    Made(QString::fromLatin1(phase.second) + of,
                         MakeHeatPage(reports, section, group, heat, phase.first));
                });
            }
            // The practice, training and qualifying rankings are made in both variants, 0 and 1.
            // The label does not tell the variant, so a failure of either reads the same.
            for (int variant : {0, 1}) {
                Made(QStringLiteral("practice ranking") + of, reports.MakeSectionPracticeRanking(section, variant));
                Made(QStringLiteral("training ranking") + of, reports.MakeSectionTrainingRanking(section, variant));
                // The test body finds these entries by the beginning "qualifying ranking" and
                // looks for drivers in them, so the label has to keep these words at its start.
                Made(QStringLiteral("qualifying ranking") + of, reports.MakeSectionQualyRanking(section, variant));
            }
            Made(QStringLiteral("final ranking") + of, reports.MakeSectionFinalRanking(section, 0));
            TRace_FinalManager &finals = section.GetFinalManager();
            for (int g = 0; g < finals.GetGroupCount(); ++g)
                Made(QStringLiteral("final group ranking") + of,
                     reports.MakeFinalGroupRanking(section, *finals.GetGroup(g)));

            for (int key : {1, 6}) {
                TReport_Configuration *participants = configs.FindByKey(TReport_TemplateType::Participants, key);
                // ADD_FAILURE marks the test as failed but lets it run on, and the loop goes to
                // the next key instead of using a null template.
                if (!participants) {
                    ADD_FAILURE() << "no participants template " << key;
                    continue;
                }
                Made(QStringLiteral("participant list %1").arg(key) + of,
                     reports.MakeSectionParticipantList(participants, section));
            }
            // There is no else branch here: a missing template 1 has already been reported by the
            // loop above.
            if (TReport_Configuration *participants = configs.FindByKey(TReport_TemplateType::Participants, 1))
                Made(QStringLiteral("country participant list") + of,
                     reports.MakeSectionParticipantListForCountry(participants, section, QStringLiteral("Germany")));

            // One template serves all heat lists of the section: by race type, by country, by
            // group and for the selected finals.
            if (TReport_Configuration *groups = configs.FindByKey(TReport_TemplateType::Groups, 1)) {
                for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy,
                                            TGroupType::gtFinal}) {
                    Made(QStringLiteral("heat list %1").arg(int(raceType)) + of,
                         reports.MakeSectionHeatList(groups, section, raceType));
                    Made(QStringLiteral("country heat list %1").arg(int(raceType)) + of,
                         reports.MakeSectionHeatListForCountry(groups, section, QStringLiteral("Austria"), raceType));
                }
                // The group is dereferenced at once, so every section must have at least one
                // qualifying group.
                TQOR_Group &group = *section.GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
                Made(QStringLiteral("group heat list") + of, reports.MakeGroupHeatList(groups, section, group));
                Made(QStringLiteral("country group heat list") + of,
                     reports.MakeGroupHeatListForCountry(groups, section, QStringLiteral("Germany"), group));
                // The list holds plain pointers to the groups of the final manager and owns none
                // of them. Here it selects all the final groups.
                QList<const TQOR_Group *> selected;
                for (int g = 0; g < finals.GetGroupCount(); ++g)
                    selected << finals.GetGroup(g);
                Made(QStringLiteral("selected finals heat list") + of,
                     reports.MakeSelectedFinalsHeatList(groups, section, TGroupType::gtFinal, selected));
            } else {
                ADD_FAILURE() << "no groups template 1";
            }

            // Kinds 0 to 3 give four points rankings per section; the race kinds 5 to 8 below,
            // both ends included, give four rules pages.
            for (int kind = 0; kind < 4; ++kind)
                Made(QStringLiteral("points ranking %1").arg(kind) + of, reports.MakeRankingTableDefault(section, kind));
            for (int raceKind = 5; raceKind <= 8; ++raceKind)
                Made(QStringLiteral("rules page %1").arg(raceKind) + of, reports.MakeRulesPage(&section, raceKind));
        }

        // Event-wide pages.
        const std::pair<const char *, TReport_Configuration *(TRace_ReportManager::*)()> eventRankings[] = {
            {"event practice ranking", &TRace_ReportManager::MakeEventPracticeRanking},
            {"event training ranking", &TRace_ReportManager::MakeEventTrainingRanking},
            {"event qualifying ranking", &TRace_ReportManager::MakeEventQualyRanking},
            {"event final ranking", &TRace_ReportManager::MakeEventFinalRanking}};
        // The four makers share one signature and answer the configuration instead of a file name,
        // so the path is taken from GetOutputFile(). A null answer is recorded as "-", which the
        // test body counts as a page not written.
        for (const auto &[what, make] : eventRankings) {
            TReport_Configuration *configuration = (reports.*make)();
            Made(QString::fromLatin1(what), configuration ? configuration->GetOutputFile() : QStringLiteral("-"));
        }
        for (int key : {1, 6}) {
            // No failure is added here for a missing template, since the section loop has already
            // reported the same two keys.
            if (TReport_Configuration *participants = configs.FindByKey(TReport_TemplateType::Participants, key))
                Made(QStringLiteral("event participant list %1").arg(key), reports.MakeEventParticipantList(participants));
        }
        // Five templates times four race types make twenty event heat lists when every template is
        // found. The label gives the template key first and then the number of the race type.
        for (int key : {1, 2, 3, 4, 6}) {
            TReport_Configuration *groups = configs.FindByKey(TReport_TemplateType::Groups, key);
            if (!groups) {
                ADD_FAILURE() << "no groups template " << key;
                continue;
            }
            for (TGroupType raceType :
                 {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy, TGroupType::gtFinal})
                Made(QStringLiteral("event heat list %1/%2").arg(key).arg(int(raceType)),
                     reports.MakeEventHeatList(groups, raceType));
        }

        // A driver's detail lap page: the first qualifying heat's winner.
        TQOR_Section &first = event_->Section(0);
        TQOR_Group &group = *first.GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
        TQOR_UserAdds &driver = *group.GetParticipant(0);
        TQOR_LapList laps(event_->Engine());
        // The pilot key is asked for the same phase the laps are loaded for; both calls name
        // gtQualy and have to be changed together.
        laps.Load(nullptr, 1, false, false, driver.GetPilotKey(TGroupType::gtQualy), 1, group.GetKey(),
                  TGroupType::gtQualy);
        // Checked here because the later checks only see whether the page exists and is well
        // formed, not whether it shows a lap. It is an EXPECT, so the page is made in either case.
        EXPECT_GT(laps.Count(), 0) << "the generated laps of the driver";
        Made(QStringLiteral("detail lap page"), reports.MakeDetailLapList(QStringLiteral("Adler, Driver 1"),
                                                                          QStringLiteral("Heat 1"), laps));

        // These two makers answer only yes or no. Success is recorded as a text in brackets, which
        // the test body passes over because it is no path; failure is recorded as "-" like that of
        // any page.
        Made(QStringLiteral("layout"), reports.CopyEventLayout() ? QStringLiteral("(layout)") : QStringLiteral("-"));
        Made(QStringLiteral("web start pages"),
             reports.BuildWebStartPages() ? QStringLiteral("(web start pages)") : QStringLiteral("-"));
    }

    std::unique_ptr<TGeneratedReportEvent> event_;
    // The label and the answer of each maker in the order of the calls. The answer is a path, "-"
    // for no page, or a text in brackets for a step without a file of its own.
    std::vector<std::pair<QString, QString>> made_;
};

TEST_F(ReportTreeTest, EveryMakerWritesItsPageAndEveryPageIsValidHtmlWithResolvingLinks)
{
    // The stages build on each other: the answers of the makers are checked, then joined with the
    // files found on disk, and that list goes through tidy and the parser. EXPECT serves single
    // findings, ASSERT stands where the later stages would have nothing to work on.
    MakeEveryPage();

    // Every maker wrote its page.
    QStringList pages;
    for (const auto &[what, file] : made_) {
        if (file.startsWith(u'('))
            continue;
        EXPECT_NE(file, QStringLiteral("-")) << what.toStdString() << ": no page written";
        if (file == QStringLiteral("-") || file.isEmpty())
            continue;
        EXPECT_TRUE(QFileInfo(file).isFile()) << what.toStdString() << ": " << file.toStdString() << " missing";
        // Made absolute, since the path is compared as text with the files found in the tree and
        // later serves as the base for the links of the page.
        pages << QFileInfo(file).absoluteFilePath();
    }
    // The rankings rebuilt from the stored results list the drivers: the
    // loaded event's classifications are not empty.
    for (const auto &[what, file] : made_) {
        // A page that is not there was already reported by the loop above, so it is left out here
        // and not reported twice.
        if (!what.startsWith(QStringLiteral("qualifying ranking")) || !QFileInfo(file).isFile())
            continue;
        QString text;
        ASSERT_TRUE(TextCodec::ReadTextFile(file, text)) << file.toStdString();
        // The number must be followed directly by a tag: "Adler, Driver 1</td>" matches, while a
        // heading that only speaks of drivers does not.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Driver \\d+<"))))
            << what.toStdString() << ": no driver listed";
    }
    // The services record failed saves, so a write that went wrong can show here even where its
    // maker answered a file name.
    EXPECT_TRUE(event_->Services().SaveFailures().empty())
        << "first save failure: "
        << (event_->Services().SaveFailures().empty() ? std::string()
                                                       : event_->Services().SaveFailures().front().Error.toStdString());

    // Every page of the tree (the web start pages too) and every page a
    // maker answered, once.
    QStringList html = FilesBelow(event_->ProgramFolder() + QStringLiteral("Reports"), {QStringLiteral("html"),
                                                                                        QStringLiteral("htm")});
    // A maker may have written outside the Reports folder; such a page is added. One that was
    // found already, or was answered by two makers, is not added again.
    for (const QString &page : pages) {
        if (!html.contains(page))
            html << page;
    }
    // With an empty list the loops below would run over nothing and find no fault.
    ASSERT_FALSE(html.isEmpty());
    // Each section's header page and web index page.
    for (const TGeneratedSectionKeys &section : event_->Keys().sections) {
        // The slashes on both sides make the code match a whole folder name: code "A" is found in
        // "/A/index.html" but not in "/BA/index.html". The index page may also lie deeper below
        // that folder.
        const bool hasIndex = std::any_of(html.cbegin(), html.cend(), [&](const QString &file) {
            return file.contains(u'/' + section.code + u'/') && file.endsWith(QStringLiteral("/index.html"));
        });
        EXPECT_TRUE(hasIndex) << "no index.html of section " << section.code.toStdString();
    }

    // tidy: no errors (exit code 2) on any page.
    const QString tidy = FindTidy("pages");
    // A missing tool fails the test instead of skipping it, so that unchecked pages do not pass as
    // good ones. The same holds for python3 below.
    ASSERT_FALSE(tidy.isEmpty()) << "tidy is not installed (./qor setup)";
    // A fatal failure inside a helper only leaves the helper. The macro carries it over to this
    // test, which then stops at that page.
    for (const QString &page : html)
        ASSERT_NO_FATAL_FAILURE(ExpectTidyAccepts(tidy, page));

    // A strict parse of every page, and every link it holds.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed";
    // One python process reads all pages. With -c the script sees "-c" as its first argument, so
    // its sys.argv[1:] is exactly this list of pages.
    const TProcessResult parsed = RunProgram(python, QStringList{QStringLiteral("-c"), QString::fromUtf8(kParserScript)} + html);
    // Faults in pages are printed as lines and leave the exit code at 0. Another code means that
    // the script itself failed, and its output then holds the traceback.
    ASSERT_TRUE(parsed.finished && parsed.exitCode == 0) << parsed.output.toStdString();
    int links = 0;
    for (const QString &line : parsed.output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("ERROR "))) {
            ADD_FAILURE() << line.toStdString();
            continue;
        }
        // Standard error is merged into the output, so lines of another kind, such as a warning of
        // python, can stand between the LINK lines.
        if (!line.startsWith(QStringLiteral("LINK ")))
            continue;
        // "LINK " takes 5 characters, so the page name starts at 5 and is tab - 5 long. In "LINK
        // /r/a.html", a tab and "b.css", the tab is at 14: the page is the 9 characters
        // "/r/a.html", the link "b.css".
        const qsizetype tab = line.indexOf(u'\t');
        const QString page = line.mid(5, tab - 5);
        QString link = line.mid(tab + 1).trimmed();
        if (link.isEmpty() || link.startsWith(u'#')
            || link.contains(QRegularExpression(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*:"))))
            continue; // in-page anchors and absolute addresses (http:, mailto:, javascript:)
        // The anchor and the query are cut off before the percent codes are decoded.
        // "a%23b.html#top" becomes "a%23b.html" and then "a#b.html"; decoded first, the name
        // itself would be cut at its "#".
        link = link.section(u'#', 0, 0).section(u'?', 0, 0);
        link = QUrl::fromPercentEncoding(link.toUtf8());
        ++links;
        // A link counts from the folder of its page: "../Layout/x.css" on /r/S1/a.html gives
        // /r/Layout/x.css. A target that is only a folder does not pass the isFile() check.
        const QString target = QDir::cleanPath(QFileInfo(page).absolutePath() + u'/' + link);
        EXPECT_TRUE(QFileInfo(target).isFile()) << page.toStdString() << " links to " << link.toStdString()
                                                << ", which is not there";
    }
    // Guards the loop above: if no link was taken from the pages at all, none could have been
    // found missing.
    EXPECT_GT(links, 0) << "the pages link to no style sheet at all";
}

} // namespace
