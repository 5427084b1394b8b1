/*
 * Fills header.html for a section from a template and places the start pages beside it.
 * BuildSectionStartPages reads the shared templates once, then has a single TReport_Header make
 * the header page section by section. It writes the other files into the folder that MakePage
 * leaves in m_sectionFolder, so the header page has to come first. That object also carries the
 * flags that hold back repeated failure messages. CopyEventLogo stands apart from this loop: it
 * puts the event's logo where ChooseLogo looks for it, so header pages made before the copy show
 * the application's logo unless the file was there already.
 */
#include "reports/ReportHeader.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/TextReplacer.h"
#include "model/Event.h"
#include "model/Section.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFileInfo>
#include <QSize>
#include <QUrl>

#include <exception>
#include <utility>

namespace {

// Page templates larger than this are refused rather than read.
constexpr qint64 kMaxHeaderTemplateBytes = qint64(32) << 20;

// A logo file name the pages may link to and the start pages may copy:
// one plain name, never a path that leaves Layout/Images/.
bool IsPlainFileName(const QString &name)
{
    // Both kinds of slash are refused on every platform, so "a/b.png" and "..\b.png" fail while
    // "logo..png" passes. An empty name has to fail too, since folder plus name would then be the
    // folder itself.
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

// The event folder below Reports/ of the program folder, as report
// production names it.
QString EventFolderOf(const TReport_Environment &env)
{
    // ProgramFolder() is joined without a separator, so it must end in a slash. The result ends in
    // one as well, and the callers append to it directly.
    return env.Services.ProgramFolder() + QStringLiteral("Reports/") +
           MakeFileNameSafe(env.RaceManager.GetCurrentEvent().GetReportFolderName()) + u'/';
}

// Reads a page template whole; false (lines left empty) when it is missing,
// unreadable or too large.
bool ReadTemplate(const QString &file, QStringList &lines)
{
    // Cleared before the first return, so that a false answer cannot leave the lines of an earlier
    // page in the list.
    lines.clear();
    // The size is tested before the text is loaded into memory. The limit is 33,554,432 bytes, and
    // a file of exactly that size is still read.
    if (FileSizeOf(file) > kMaxHeaderTemplateBytes)
        return false;
    QString text;
    if (!TextCodec::ReadTextFile(file, text))
        return false;
    lines = TextCodec::SplitLines(text);
    return true;
}

} // namespace

// ---- TReport_Header ------------------------------------------------------------

TReport_Header::TReport_Header(const TReport_Environment &env) : TReport_Base(env)
{
    // The page's title is the loaded event's name.
    m_title = m_eventName;
}

TReport_Header::~TReport_Header() = default;

// BuildSectionStartPages calls this for its own files too, so a run over many sections shows the
// user one save failure, whichever file fails first. The flag is not cleared again during the life
// of the object.
void TReport_Header::ReportFailure(const QString &error)
{
    // The first failure of this page object reaches the user; every further
    // one (the same folder refusing the next section, say) goes to the log.
    if (m_failureReported) {
        m_env.Services.LogLine(kReportProductionTitle + QStringLiteral(": ") + error);
        return;
    }
    m_failureReported = true;
    m_env.Services.ReportSaveFailure(kReportProductionTitle, error);
}

TReport_Header::TLogo TReport_Header::ChooseLogo() const
{
    TLogo logo{m_env.Services.LogoFileName(), m_env.Services.LogoPrintSize()};
    const TQOR_Event &event = m_env.RaceManager.GetCurrentEvent();
    const QString name = event.GetLogoFileName();
    // The event's own logo only when the file the page links to is there.
    if (event.GetLogo() && IsPlainFileName(name) &&
        QFileInfo(EventFolderOf(m_env) + QStringLiteral("Layout/Images/") + name).isFile()) {
        logo.FileName = name;
        const QSize size = event.GetLogoPrintSize();
        // A size with a zero or negative side, such as 0 x 40, is ignored; the event's picture is
        // then shown at the application logo's print size.
        if (size.width() > 0 && size.height() > 0)
            logo.PrintSize = size;
    }
    return logo;
}

// Needs a bound section; without one it answers kReportNoFile and reports nothing. The event
// folder is made before the section folder inside it.
QString TReport_Header::GetOutputFile()
{
    m_sectionFolder.clear();
    if (!m_section)
        return kReportNoFile;
    const QString event = EventFolderOf(m_env);
    if (!MakeReportFolder(event)) {
        ReportFailure(event + QStringLiteral(": the folder cannot be created"));
        return kReportNoFile;
    }
    const QString section = event + MakeFileNameSafe(m_section->GetCode()) + u'/';
    if (!MakeReportFolder(section)) {
        ReportFailure(section + QStringLiteral(": the folder cannot be created"));
        return kReportNoFile;
    }
    // Set last, when both folders exist, so a filled m_sectionFolder means that files can be
    // placed there.
    m_sectionFolder = section;
    return section + QStringLiteral("header.html");
}

bool TReport_Header::MakePage(TQOR_Section &section)
{
    // Cleared here as well as in GetOutputFile, because a return before that call, for example for
    // a missing template, would otherwise leave the folder of the previous section.
    m_sectionFolder.clear();
    try {
        BindSection(&section);
        m_title = m_eventName;
        BuildHeaderBlock();

        const QString templateFile = m_env.Services.ProgramFolder() + QStringLiteral("Template/Header/Template.html");
        TTextReplacer replacer(m_env.Services.ReportTexts());
        if (!ReadTemplate(templateFile, replacer.SourceLines())) {
            // The sections of a run share this template, so its absence is logged once and not
            // again for each section.
            if (!m_templateReported) {
                m_templateReported = true;
                m_env.Services.LogLine(kReportProductionTitle +
                                       QStringLiteral(": the header page template cannot be read: ") + templateFile);
            }
            return false;
        }

        const TLogo logo = ChooseLogo();
        // A file name as a relative URL: letters, digits and "-._~" stay,
        // everything else is percent-encoded (also quotes and blanks).
        const QString logoUrl = QStringLiteral("../Layout/Images/") +
                                QString::fromLatin1(QUrl::toPercentEncoding(logo.FileName));
        // The links start from header.html in the section folder, so "../Layout/" is the Layout
        // folder of the event, the place where ChooseLogo looked for the file.
        const std::pair<QString, QString> pairs[] = {
            {QStringLiteral("[$CSS_REFERENZ]"), QStringLiteral("../Layout/CSS/qor.css")},
            {QStringLiteral("[$ENCODING]"), m_env.Services.Encoding()},
            {QStringLiteral("[$REPORT_TITLE]"), m_title},
            {QStringLiteral("[$EVEMT_NAME]"), m_title},
            {QStringLiteral("[$QOR_INFO]"), m_productLine},
            {QStringLiteral("[$REPORT_HEADER]"), m_eventBlock},
            {QStringLiteral("[$REPORT_LOGO]"), logoUrl},
            {QStringLiteral("[$REPORT_LOGO_WIDTH]"), QString::number(logo.PrintSize.width())},
            {QStringLiteral("[$REPORT_LOGO_HEIGHT]"), QString::number(logo.PrintSize.height())},
        };
        for (const auto &[placeholder, value] : pairs)
            replacer.AddPair(placeholder, value);
        replacer.Execute();

        // The folders are made only now, after the page text is finished, so a missing template or
        // an exception before this point creates none.
        const QString file = GetOutputFile();
        if (file == kReportNoFile)
            return false;
        QString error;
        if (!replacer.SaveResult(file, &error, TFlushToDisk::No)) {
            ReportFailure(error.isEmpty() ? file + QStringLiteral(": cannot be written") : error);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        // An exception costs this section's page and the caller goes on with the next one. It goes
        // straight to the log and does not use up the one message that ReportFailure shows to the
        // user.
        m_env.Services.LogLine(kReportProductionTitle + QStringLiteral(": the header page failed: ") +
                               QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- Start pages ---------------------------------------------------------------

bool BuildSectionStartPages(const TReport_Environment &env)
{
    const QString programFolder = env.Services.ProgramFolder();
    const QString webFolder = programFolder + QStringLiteral("Template/WebPage/");
    TReport_Header header(env);
    // Failures are remembered here while the work goes on, so one section that fails does not keep
    // the others from getting their pages.
    bool ok = true;

    // The two pages beside header.html come from templates read once.
    struct TStartPage {
        QString Name;
        QStringList Lines;
        // Without this flag a template that could not be read would be saved as an empty page in
        // each section folder.
        bool Read = false;
    };
    TStartPage pages[] = {{QStringLiteral("index.html"), {}, false}, {QStringLiteral("empty.html"), {}, false}};
    for (TStartPage &page : pages) {
        page.Read = ReadTemplate(webFolder + page.Name, page.Lines);
        if (!page.Read) {
            env.Services.LogLine(kReportProductionTitle + QStringLiteral(": the start page template cannot be read: ") +
                                 webFolder + page.Name);
            ok = false;
        }
    }
    const QString fileTime = webFolder + QStringLiteral("filetime.php");
    const bool haveFileTime = QFileInfo(fileTime).isFile();
    if (!haveFileTime) {
        env.Services.LogLine(kReportProductionTitle + QStringLiteral(": the start page file is missing: ") + fileTime);
        ok = false;
    }

    TTextReplacer replacer(env.Services.ReportTexts());
    const TRace_SectionManager &sections = env.RaceManager.GetSectionManager();
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        TQOR_Section *section = sections.GetSection(i);
        if (!section)
            continue;
        // A section whose header page failed is skipped whole, even when its folder exists; files
        // already in that folder stay as they are.
        if (!header.MakePage(*section) || header.SectionFolder().isEmpty()) {
            ok = false;
            continue;
        }
        const QString folder = header.SectionFolder();
        for (const TStartPage &page : pages) {
            if (!page.Read)
                continue;
            // The replacer is shared by the pages, so the previous page's content goes first. The
            // lines are then copied, which keeps the template in pages whole for the next section.
            replacer.Clear();
            replacer.SourceLines() = page.Lines;
            replacer.AddPair(QStringLiteral("[$ENCODING]"), env.Services.Encoding());
            replacer.Execute();
            QString error;
            if (!replacer.SaveResult(folder + page.Name, &error, TFlushToDisk::No)) {
                header.ReportFailure(error.isEmpty() ? folder + page.Name + QStringLiteral(": cannot be written")
                                                     : error);
                ok = false;
            }
        }
        if (haveFileTime && !CopyOneFile(fileTime, folder + QStringLiteral("filetime.php"), true, true)) {
            header.ReportFailure(folder + QStringLiteral("filetime.php: cannot be written"));
            ok = false;
        }
    }
    return ok;
}

// True also covers the cases with nothing to copy: no event, no logo, a name with a path, or no
// such file in the event folder. False is left for a copy that was tried and failed.
bool CopyEventLogo(const TReport_Environment &env, const QString &eventFolder)
{
    if (!env.RaceManager.IsEventLoaded())
        return true;
    const TQOR_Event &event = env.RaceManager.GetCurrentEvent();
    const QString name = event.GetLogoFileName();
    if (!event.GetLogo() || !IsPlainFileName(name))
        return true;
    const QString folder = FolderWithSlash(eventFolder);
    const QString source = folder + name;
    // With an empty folder the source would be a bare file name, looked up in the current
    // directory.
    if (folder.isEmpty() || !QFileInfo(source).isFile())
        return true;
    const QString images = folder + QStringLiteral("Layout/Images/");
    const QString target = images + name;
    // The same file under both names (a link): nothing to copy.
    const QString sourcePath = QFileInfo(source).canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist, so a target still to be made
    // differs from the source and is copied.
    if (!sourcePath.isEmpty() && sourcePath == QFileInfo(target).canonicalFilePath())
        return true;
    // A copy: the root file stays where it is, whatever happens here.
    if (MakeReportFolder(images) && CopyOneFile(source, target, true, true))
        return true;
    // There is no page object here to hold a flag, so each failed call reaches the user as a save
    // failure.
    env.Services.ReportSaveFailure(kReportProductionTitle,
                                   target + QStringLiteral(": the event logo cannot be copied"));
    return false;
}
