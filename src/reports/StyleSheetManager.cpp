/*
 * Reads report style sheets from INI files, writes edited values back and renders them as CSS
 * files. The manager holds one loader per INI file, and the loader owns its classes; values run
 * from ReadFrom through the sorted class list and ToCss to CssText, and WriteCss puts that text on
 * disk. A sheet's CSS name is derived from its INI file name, and lookup, creation and writing
 * rest on it. SaveChanged touches no CSS: WriteCssFile is a separate call and renders the values
 * in memory, saved or not. LoadAll comes first, because lookups see just the loaders in the list.
 */
#include "reports/StyleSheetManager.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "model/Event.h"
#include "reports/ReportBase.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// A value of a declaration as it may stand in the CSS file: without what
// could end the declaration or the rule early or open a block, a string or a
// comment that swallows what follows (";", "{", "}", line breaks and other
// control characters, "\", "/*" and "*/", "<" and ">"), and without quotes
// that are not paired. Blanks at the ends go too.
QString CssValue(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u';' || u == u'{' || u == u'}' || u == u'\\' || u == u'<'
            || u == u'>' || u == 0x2028 || u == 0x2029)
            continue;
        out += c;
    }
    // A comment mark would hide the rest of the rule, and with it the rules
    // after it.
    while (out.contains(QStringLiteral("/*")) || out.contains(QStringLiteral("*/"))) {
        out.replace(QStringLiteral("/*"), QStringLiteral("/"));
        out.replace(QStringLiteral("*/"), QStringLiteral("/"));
    }
    // An unpaired quote would run the string on into the next declaration.
    for (const QChar quote : {QChar(u'"'), QChar(u'\'')}) {
        // Each kind of quote is counted by itself, and an odd count drops every quote of that
        // kind, as there is no telling which one is the stray: three double quotes all go, while a
        // pair of single quotes in the same value stays.
        if (out.count(quote) % 2 != 0)
            out.remove(quote);
    }
    // Trimming comes last because the removals can bare a blank at the end: "red ;" is "red " by
    // now and leaves as "red".
    return out.trimmed();
}

// A class name as a CSS selector takes it: letters, digits, "-", "_" and
// characters beyond ASCII; everything else is left out.
QString CssClassName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // The loop sees UTF-16 units. Both halves of a surrogate pair lie above 0xA0 and pass, so
        // such characters stay whole, while isSpace() keeps out the no-break space at 0xA0 itself.
        // "my class.1" comes out as "myclass1".
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || (u >= 0xA0 && u != 0x2028 && u != 0x2029 && !c.isSpace()))
            out += c;
    }
    return out;
}

// A border that is off is written with width 0 instead of being left out, so the rule has the same
// lines whatever the flags: "border-top: 0pt solid black;" or "border-top: 1pt solid black;".
QString BorderLine(const char *side, bool on)
{
    return QStringLiteral("  border-") + QLatin1String(side) + QStringLiteral(": ") + QString::number(on ? 1 : 0)
           + QStringLiteral("pt solid black;") + kReportCrLf;
}

// A CSS name that may become a file name in our folders: a plain name (no
// folder part, no control characters) ending in ".css" with something before
// it.
bool IsPlainCssName(const QString &cssName)
{
    // The comparison is case-sensitive, so "mini.CSS" is refused; GetIniFileName swaps the ending
    // by the same spelling. The size check refuses a bare ".css".
    if (!cssName.endsWith(QStringLiteral(".css")) || cssName.size() <= 4)
        return false;
    for (const QChar c : cssName) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

// ---- TStyleSheet ------------------------------------------------------------

QString TStyleSheet::DefaultFontFamily()
{
    return QStringLiteral("Arial, Helvetica, Geneva, Swiss, SunSans-Regular");
}

QString TStyleSheet::ToCss() const
{
    QString css;
    // The strings go through CssClassName or CssValue; the numbers need no such step, as
    // QString::number gives nothing but digits and a sign.
    css += u'.' + CssClassName(ClassName) + QStringLiteral(" {") + kReportCrLf;
    css += QStringLiteral("  color: ") + CssValue(Color) + u';' + kReportCrLf;
    if (FontWeight == 0)
        css += QStringLiteral("  font-weight: normal;");
    else if (FontWeight == 1)
        css += QStringLiteral("  font-weight: bold;");
    // The line end stands outside the branches, so a weight other than 0 or 1 leaves an empty line
    // and the rule keeps its number of lines.
    css += kReportCrLf;
    css += QStringLiteral("  font-size: ") + QString::number(FontSize) + QStringLiteral("pt;") + kReportCrLf;
    css += QStringLiteral("  font-family: ") + CssValue(FontFamily) + u';' + kReportCrLf;
    css += BorderLine("top", BorderTop);
    css += BorderLine("bottom", BorderBottom);
    css += BorderLine("left", BorderLeft);
    css += BorderLine("right", BorderRight);
    css += QStringLiteral("\tbackground-color: ") + CssValue(BackgroundColor) + u';' + kReportCrLf;
    css += QStringLiteral("  text-indent: ") + QString::number(TextIndent) + QStringLiteral("pt;") + kReportCrLf;
    css += QStringLiteral("  line-height: ") + QString::number(LineHeight) + QStringLiteral("pt;") + kReportCrLf;
    css += u'}' + kReportCrLf;
    return css;
}

QString TStyleSheet::GetCaption(const ITextSource &guiTexts) const
{
    return guiTexts.GetText(TextKey);
}

QString TStyleSheet::GetCategoryCaption(const ITextSource &guiTexts) const
{
    return guiTexts.GetText(CategoryKey);
}

void TStyleSheet::ReadFrom(const TIniFile &ini, const QString &section)
{
    // A fresh object supplies the fallbacks, so the initial values in the class definition are the
    // one place for them. On a repeated read a missing key therefore gives the default, such as
    // font size 10, and not the value held before.
    const TStyleSheet defaults;
    // RevertChanged passes this very member as the section, so it must not be cleared before the
    // reads below. Changed is left alone here; the caller clears it.
    SectionName = section;
    ClassName = ini.ReadString(section, QStringLiteral("ClassName"), defaults.ClassName);
    TextKey = ini.ReadInteger(section, QStringLiteral("TextKey"), defaults.TextKey);
    CategoryKey = ini.ReadInteger(section, QStringLiteral("CategoryKey"), defaults.CategoryKey);
    GroupIndex = ini.ReadInteger(section, QStringLiteral("GroupIndex"), defaults.GroupIndex);
    SortIndex = ini.ReadInteger(section, QStringLiteral("SortIndex"), defaults.SortIndex);
    Color = ini.ReadString(section, QStringLiteral("Color"), defaults.Color);
    FontWeight = ini.ReadInteger(section, QStringLiteral("FontWeight"), defaults.FontWeight);
    FontSize = ini.ReadInteger(section, QStringLiteral("FontSize"), defaults.FontSize);
    // The key is spelled so in every style-sheet file.
    FontFamily = ini.ReadString(section, QStringLiteral("FontFamiliy"), defaults.FontFamily);
    BorderTop = ini.ReadBool(section, QStringLiteral("BorderTop"), defaults.BorderTop);
    // "BorderButtom" and, below, "TextIdent" are spelled the same way in WriteTo. The two methods
    // must agree on each key, or a saved value would come back as the default.
    BorderBottom = ini.ReadBool(section, QStringLiteral("BorderButtom"), defaults.BorderBottom);
    BorderLeft = ini.ReadBool(section, QStringLiteral("BorderLeft"), defaults.BorderLeft);
    BorderRight = ini.ReadBool(section, QStringLiteral("BorderRight"), defaults.BorderRight);
    BackgroundColor = ini.ReadString(section, QStringLiteral("BackgroundColor"), defaults.BackgroundColor);
    TextIndent = ini.ReadInteger(section, QStringLiteral("TextIdent"), defaults.TextIndent);
    LineHeight = ini.ReadInteger(section, QStringLiteral("LineHeight"), defaults.LineHeight);
}

// Writes all values, not just the edited ones: a section that had no LineHeight key has one
// afterwards, with the default 10 if nobody changed it.
void TStyleSheet::WriteTo(TIniFile &ini) const
{
    const QString &s = SectionName;
    ini.WriteString(s, QStringLiteral("ClassName"), ClassName);
    ini.WriteInteger(s, QStringLiteral("TextKey"), TextKey);
    ini.WriteInteger(s, QStringLiteral("CategoryKey"), CategoryKey);
    ini.WriteInteger(s, QStringLiteral("GroupIndex"), GroupIndex);
    ini.WriteInteger(s, QStringLiteral("SortIndex"), SortIndex);
    ini.WriteString(s, QStringLiteral("Color"), Color);
    ini.WriteInteger(s, QStringLiteral("FontWeight"), FontWeight);
    ini.WriteInteger(s, QStringLiteral("FontSize"), FontSize);
    ini.WriteString(s, QStringLiteral("FontFamiliy"), FontFamily);
    ini.WriteBool(s, QStringLiteral("BorderTop"), BorderTop);
    ini.WriteBool(s, QStringLiteral("BorderButtom"), BorderBottom);
    ini.WriteBool(s, QStringLiteral("BorderLeft"), BorderLeft);
    ini.WriteBool(s, QStringLiteral("BorderRight"), BorderRight);
    ini.WriteString(s, QStringLiteral("BackgroundColor"), BackgroundColor);
    ini.WriteInteger(s, QStringLiteral("TextIdent"), TextIndent);
    ini.WriteInteger(s, QStringLiteral("LineHeight"), LineHeight);
}

// ---- TStyleSheetLoader ------------------------------------------------------

TStyleSheetLoader::TStyleSheetLoader(IReport_Services &services) : m_services(services) {}

TStyleSheetLoader::~TStyleSheetLoader() = default;

bool TStyleSheetLoader::Load(const QString &filePath)
{
    // Set before the file is read, so that a loader whose file cannot be read still has its CSS
    // name and is found by it.
    m_fileName = filePath;
    const TIniFile ini(filePath);
    if (ini.ReadFailed()) {
        m_services.LogLine(QStringLiteral("Style sheet cannot be read: ") + filePath);
        return false;
    }
    for (const QString &section : ini.ReadSections()) {
        // Classes are held by pointer, so a TStyleSheet handed out by GetStyle or AddStyle stays
        // where it is when the vector grows or is sorted.
        auto style = std::make_unique<TStyleSheet>();
        style->ReadFrom(ini, section);
        m_styles.push_back(std::move(style));
    }
    Sort();
    return true;
}

bool TStyleSheetLoader::SaveChanged()
{
    // The marks of the classes decide, not m_changed: a loader flagged as changed without a marked
    // class just has its flag cleared.
    const bool any = std::any_of(m_styles.begin(), m_styles.end(), [](const auto &s) { return s->Changed; });
    if (!any) {
        m_changed = false;
        return true;
    }
    TIniFile ini(m_fileName);
    for (const auto &style : m_styles) {
        // Unmarked classes are skipped, so their sections are not filled up with default values
        // for missing keys.
        if (style->Changed)
            style->WriteTo(ini);
    }
    if (!SaveReportSettings(m_services, QString::fromLatin1(kStyleSheetManagerTitle), ini))
        return false;
    // The marks go only after the write has succeeded; after a failure the next call finds the
    // same classes marked and tries them again.
    for (const auto &style : m_styles)
        style->Changed = false;
    m_changed = false;
    return true;
}

bool TStyleSheetLoader::RevertChanged()
{
    const TIniFile ini(m_fileName);
    // A loader built through AddStyle alone has no file name and so nothing to go back to.
    if (m_fileName.isEmpty() || ini.ReadFailed()) {
        m_services.LogLine(QStringLiteral("Style sheet cannot be read: ") + m_fileName);
        return false;
    }
    for (const auto &style : m_styles) {
        if (!style->Changed)
            continue;
        // The object is refilled in place, which keeps pointers to it valid. Group and sort index
        // are read again too, but without a Sort() the indexes into the list keep their meaning.
        style->ReadFrom(ini, style->SectionName);
        style->Changed = false;
    }
    m_changed = false;
    return true;
}

TStyleSheet *TStyleSheetLoader::GetStyle(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // The loader stays the owner. After a Sort() the pointer still means the same class, while the
    // index may mean another.
    return m_styles[size_t(index)].get();
}

void TStyleSheetLoader::Sort()
{
    // Repeated neighbour swaps on the group index, then on the sort index
    // within a group, come to this: a stable order by both keys.
    std::stable_sort(m_styles.begin(), m_styles.end(), [](const auto &a, const auto &b) {
        // The group outweighs the sort index: group 1, sort 5 stands before group 2, sort 1.
        if (a->GroupIndex != b->GroupIndex)
            return a->GroupIndex < b->GroupIndex;
        return a->SortIndex < b->SortIndex;
    });
}

QString TStyleSheetLoader::GetCssFileName() const
{
    return CssFileNameOf(m_fileName);
}

QString TStyleSheetLoader::CssFileNameOf(const QString &filePath)
{
    QString name = filePath;
    // The folder part has to go first, or a "-" in a folder name would count:
    // "/my-app/StyleSheet.ini" must give "qor.css". Both kinds of slash are looked for; a missing
    // one gives -1 and loses in std::max.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // The first "-" is the separator, so the name itself may hold more of them:
    // "StyleSheet-a-b.ini" gives "a-b.css".
    const qsizetype dash = name.indexOf(u'-');
    if (dash < 0)
        return QStringLiteral("qor.css");
    name = name.mid(dash + 1);
    // Only the last ending is cut: "StyleSheet-v1.2.ini" gives "v1.2.css".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral(".css");
}

// The class goes to the end whatever its indexes are, and is not marked as changed; call Sort()
// once all classes are added.
TStyleSheet *TStyleSheetLoader::AddStyle(std::unique_ptr<TStyleSheet> style)
{
    m_styles.push_back(std::move(style));
    return m_styles.back().get();
}

// ---- TCore_StyleSheetManager ------------------------------------------------

TCore_StyleSheetManager::TCore_StyleSheetManager(IReport_Services &services) : m_services(services) {}

TCore_StyleSheetManager::~TCore_StyleSheetManager() = default;

QString TCore_StyleSheetManager::StyleSheetFolder() const
{
    return FolderWithSlash(m_services.ProgramFolder()) + QStringLiteral("Config/StyleSheets/");
}

QString TCore_StyleSheetManager::CssFolder() const
{
    return FolderWithSlash(m_services.ProgramFolder()) + QStringLiteral("Template/Layout/CSS/");
}

void TCore_StyleSheetManager::LoadAll()
{
    QStringList names;
    ListFiles(StyleSheetFolder(), false, names, false);
    // The default style sheet comes first, so that qor.css is its CSS file
    // even when another file without "-" lies beside it; the others follow
    // by name, the same order on every machine.
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return n.startsWith(u'.'); }),
                names.end());
    const QString defaultName = QStringLiteral("StyleSheet.ini");
    std::sort(names.begin(), names.end(), [&](const QString &a, const QString &b) {
        // True when exactly one of the two is the default file, which then wins; otherwise plain
        // name order decides. The position matters because FindByCssName takes the first match.
        if ((a == defaultName) != (b == defaultName))
            return a == defaultName;
        return a < b;
    });
    for (const QString &name : names) {
        auto loader = std::make_unique<TStyleSheetLoader>(m_services);
        // The result is not looked at: a file that cannot be read still gets its loader, so its
        // CSS name counts as taken and AddLoader does not copy the default sheet to that name.
        loader->Load(StyleSheetFolder() + name);
        m_loaders.push_back(std::move(loader));
    }
}

// Answers the new loader even when its CSS file could not be written; CreateOwnStyleSheet is the
// call that treats this as a failure.
TStyleSheetLoader *TCore_StyleSheetManager::AddStyleSheet(const QString &cssName)
{
    bool cssWritten = false;
    return AddLoader(cssName, &cssWritten);
}

TStyleSheetLoader *TCore_StyleSheetManager::CreateOwnStyleSheet(const QString &cssName)
{
    if (TStyleSheetLoader *found = FindByCssName(cssName)) {
        if (QFileInfo(CssFolder() + cssName).isFile())
            return found;
        bool written = false;
        // The answer rests on "written" and not on the return value, which is also false when just
        // the copy for the event failed.
        WriteCss(*found, &written);
        return written ? found : nullptr;
    }
    bool cssWritten = false;
    // AddLoader leaves cssWritten false for a loader it merely finds, too. The search above has
    // ruled that case out, so false means a new sheet here, and the undo below cannot hit the INI
    // file of an existing one.
    TStyleSheetLoader *added = AddLoader(cssName, &cssWritten);
    if (!added || cssWritten)
        return added;
    // Copied, because erasing the loader destroys the string that FileName() refers to.
    const QString iniFile = added->FileName();
    m_loaders.erase(std::find_if(m_loaders.begin(), m_loaders.end(),
                                 [added](const auto &loader) { return loader.get() == added; }));
    // Left in place, the INI file would be picked up by the next LoadAll as a style sheet.
    QFile::remove(iniFile);
    m_services.LogLine(QStringLiteral("Style sheet not created, its CSS file cannot be written: ") + cssName);
    return nullptr;
}

TStyleSheetLoader *TCore_StyleSheetManager::AddLoader(const QString &cssName, bool *cssWritten)
{
    *cssWritten = false;
    if (TStyleSheetLoader *found = FindByCssName(cssName))
        return found;
    // From here on the name becomes part of a path, so it is checked before any file is touched. A
    // name that matched a loader above needs no check, as nothing is created for it.
    if (!IsPlainCssName(cssName)) {
        m_services.LogLine(QStringLiteral("Style sheet not created, the name is no CSS file name: ") + cssName);
        return nullptr;
    }
    const QString source = StyleSheetFolder() + QStringLiteral("StyleSheet.ini");
    // The new file name has to lead back to the same CSS name, or later lookups would miss the
    // loader: "mini.css" gives "StyleSheet-mini.ini", and CssFileNameOf turns that into "mini.css"
    // again.
    const QString target = StyleSheetFolder() + GetIniFileName(cssName);
    if (!QFileInfo(source).isFile()) {
        m_services.LogLine(QStringLiteral("Style sheet not created, the default style sheet is missing: ") + source);
        return nullptr;
    }
    if (!CopyOneFile(source, target, true, true)) {
        m_services.ReportSaveFailure(QString::fromLatin1(kStyleSheetManagerTitle),
                                     target + QStringLiteral(": cannot be written"));
        return nullptr;
    }
    auto loader = std::make_unique<TStyleSheetLoader>(m_services);
    loader->Load(target);
    m_loaders.push_back(std::move(loader));
    // Taken from the vector, since the local pointer is empty after the move.
    TStyleSheetLoader *added = m_loaders.back().get();
    // A failure here is reported by WriteCss and does not remove the loader; the caller learns of
    // it through cssWritten.
    WriteCss(*added, cssWritten);
    return added;
}

TStyleSheetLoader *TCore_StyleSheetManager::FindByCssName(const QString &cssName) const
{
    for (const auto &loader : m_loaders) {
        if (loader->GetCssFileName() == cssName)
            return loader.get();
    }
    return nullptr;
}

QString TCore_StyleSheetManager::CssText(const TStyleSheetLoader &loader)
{
    QString text;
    // ToCss ends with a line end already, so the extra one puts an empty line after each rule. The
    // order of the classes matters to the pages: between CSS rules of equal weight the later one
    // wins. A loader without classes gives an empty text.
    for (int i = 0; i < loader.Count(); ++i)
        text += loader.GetStyle(i)->ToCss() + kReportCrLf;
    return text;
}

bool TCore_StyleSheetManager::WriteCssFile(const TStyleSheetLoader &loader)
{
    bool written = false;
    return WriteCss(loader, &written);
}

// The string is set on failure only, so a caller that reuses it should empty it first.
bool TCore_StyleSheetManager::WriteCssFile(const TStyleSheetLoader &loader, QString *failedFile)
{
    bool written = false;
    return WriteCss(loader, &written, failedFile);
}

bool TCore_StyleSheetManager::WriteCss(const TStyleSheetLoader &loader, bool *written, QString *failedFile)
{
    *written = false;
    const QString title = QString::fromLatin1(kStyleSheetManagerTitle);
    const QString cssName = loader.GetCssFileName();
    const QString target = CssFolder() + cssName;
    QString error;
    // Checked before writing, so that a missing folder is reported as such and not as a general
    // write error.
    if (!QFileInfo(CssFolder()).isDir()) {
        m_services.ReportSaveFailure(title, target + QStringLiteral(": the folder does not exist"));
        if (failedFile)
            *failedFile = target;
        return false;
    }
    if (!TextCodec::WriteUtf16File(target, CssText(loader), &error)) {
        m_services.ReportSaveFailure(title, error);
        if (failedFile)
            *failedFile = target;
        return false;
    }
    *written = true;
    // The main file is in place by now and "written" is set, so what fails from here on concerns
    // just the event's copy. Without a loaded event the work is done.
    const TQOR_Event *event = m_services.LoadedEvent();
    if (!event)
        return true;
    const QString copyFolder = FolderWithSlash(m_services.ProgramFolder()) + QStringLiteral("Reports/")
                               + MakeFileNameSafe(event->GetReportFolderName()) + QStringLiteral("/Layout/CSS/");
    const QString copy = copyFolder + cssName;
    // mkpath also succeeds when the folder is there already, so this fits the first copy and every
    // later one.
    if (!QDir().mkpath(copyFolder)) {
        m_services.ReportSaveFailure(title, copy + QStringLiteral(": the folder cannot be created"));
        if (failedFile)
            *failedFile = copy;
        return false;
    }
    // Copies the finished file instead of rendering the text again, so both folders hold the same
    // CSS.
    if (!CopyOneFile(target, copy, true, true)) {
        m_services.ReportSaveFailure(title, copy + QStringLiteral(": cannot be written"));
        if (failedFile)
            *failedFile = copy;
        return false;
    }
    return true;
}

QString TCore_StyleSheetManager::GetIniFileName(const QString &cssName)
{
    QString name = QStringLiteral("StyleSheet-") + cssName;
    // A name without ".css" just gets the prefix: "abc" gives "StyleSheet-abc". AddLoader refuses
    // such names before it calls this.
    if (name.endsWith(QStringLiteral(".css"))) {
        name.chop(4);
        name += QStringLiteral(".ini");
    }
    return name;
}

TStyleSheetLoader *TCore_StyleSheetManager::GetLoader(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // The pointer stays valid while sheets are added, as the vector holds the loaders by pointer;
    // the undo in CreateOwnStyleSheet removes none but the loader it has just added.
    return m_loaders[size_t(index)].get();
}
