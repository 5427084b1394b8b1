/*
 * Turns an update answer in INI form into the list of packages worth installing, and writes the
 * chosen ones back out in the same layout. BuildPackages takes flags and counts from
 * TUpdateOffer::Read, looks up the numbered sections of each flagged kind and keeps those that
 * pass IsPackageRelevant, which picks a test by kind. WritePackageFile later fetches the values
 * again through each package's Section, so it needs the same answer the list was built from. The
 * remaining functions compare versions and make or check file and folder names.
 */
#include "network/UpdatePackages.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/IniText.h"
#include "common/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <limits>

namespace {

// Name serves as the [Update] key, as the name of the count section and, with a dash, as the
// package section prefix; Title is only for display. An entry's position in Kinds must equal its
// TPackageKind value, because loop indices are cast to the enum and back.
struct TKindInfo {
    const char *Name;
    const char *Title;
};

// The kinds in their fixed order: the order of the [Update] keys, of the
// package list and of the prefix test.
constexpr TKindInfo Kinds[PackageKindCount] = {
    {"Software", "Software Update Packages"}, {"InlineHelp", "InlineHelp Packages"},
    {"Language", "Language Packages"},        {"Media", "Media Packages"},
    {"MediaUpdate", "Media Update Packages"}, {"Tools", "Tools Packages"},
    {"Template", "Template Packages"},
};

// The dash keeps kinds apart whose names begin alike: "MediaUpdate-1" does not contain "Media-".
QString KindPrefix(int kind) { return PackageKindName(kind) + u'-'; }

// One version part: decimal digits only (blanks around allowed); anything
// else, or a number beyond 64 bits, counts as 0.
int64_t VersionPart(const QString &text) {
    const QString part = text.trimmed();
    if (part.isEmpty())
        return 0;
    for (const QChar c : part)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qlonglong value = part.toLongLong(&ok);
    return ok ? int64_t(value) : 0;
}

QString Value(const TIniText &answer, const QString &section, const char *key, const QString &defaultValue = {}) {
    return answer.ReadString(section, QString::fromLatin1(key), defaultValue).trimmed();
}

// A number of up to 64 bits (sizes may pass 2 GiB); 0 when it is none.
int64_t NumberValue(const QString &text, bool *ok) {
    // The int conversion comes first; when it reports failure, the text is read again as 64 bits,
    // which a size like 3000000000 needs. ok must not be null, and it tells a real 0 from a text
    // that is no number.
    const int value = TextToInt(text, 0, ok);
    if (*ok)
        return value;
    const qlonglong big = text.toLongLong(ok);
    return *ok ? int64_t(big) : 0;
}

// A count, size or flag written to a package file as an integer: a number
// as it stands, a boolean word as 1 or 0 ("True" must not lose its meaning),
// anything else 0.
int64_t IntegerValue(const TIniText &answer, const QString &section, const char *key) {
    const QString text = Value(answer, section, key);
    bool ok = false;
    const int64_t value = NumberValue(text, &ok);
    if (ok)
        return value;
    return TextToBool(text, false) ? 1 : 0;
}

bool HasSection(const TIniText &answer, const QString &section) {
    // Names are compared exactly, letter case included.
    for (int i = 0; i < answer.Count(); ++i)
        if (answer.GetSection(i)->Name() == section)
            return true;
    return false;
}

// A path below the program folder as a package names it ("Help\Help.ini"
// or "Help/Help.ini"): '/'-separated, or empty when it would leave the
// folder (absolute, a drive, "..").
QString SafeRelativePath(const QString &path, bool *safe) {
    QString text = path.trimmed();
    // Backslashes are turned first, so the tests below see one form only: "Help\..\..\a.ini"
    // splits into Help, "..", ".." and a.ini and is refused. An empty path passes and also returns
    // empty text, so callers must look at the flag, not at the result.
    text.replace(u'\\', u'/');
    *safe = false;
    if (text.startsWith(u'/') || text.contains(u':'))
        return {};
    for (const QString &segment : text.split(u'/'))
        if (segment.trimmed() == u"..")
            return {};
    for (const QChar c : text)
        if (c.unicode() < 0x20)
            return {};
    *safe = true;
    return text;
}

bool IsSoftwareNewer(const TIniText &answer, const QString &section, const TRelevanceSources &sources) {
    bool safe = false;
    const QString file = SafeRelativePath(Value(answer, section, "VersionFile"), &safe);
    if (!safe)
        return false;
    const QString installedText = sources.FileVersionOf ? sources.FileVersionOf(FolderWithSlash(sources.ProgramFolder) + file)
                                                        : QStringLiteral("0.0.0.0");
    const TVersion4 installed = TVersion4::FromText(installedText);
    const TVersion4 offered = TVersion4::FromParts(Value(answer, section, "Major"), Value(answer, section, "Minor"),
                                                   Value(answer, section, "Release"), Value(answer, section, "Compilation"));
    return IsVersionNewer(offered, installed);
}

bool IsDataNewer(const TIniText &answer, const QString &section, const TRelevanceSources &sources) {
    bool safe = false;
    const QString file = SafeRelativePath(Value(answer, section, "VersionFile"), &safe);
    if (!safe)
        return false;
    const int offered = answer.ReadInteger(section, QStringLiteral("Version"), 0);
    const QFileInfo info(FolderWithSlash(sources.ProgramFolder) + file);
    // With no installed file, an offered version above 0 is enough. An empty VersionFile also ends
    // here, since the path is then the program folder itself and not a file.
    if (!info.dir().exists() || !info.isFile())
        return offered > 0;
    // Read without touching the file (opening it as a settings file would
    // convert an 8-bit file in place).
    QString text;
    TextCodec::ReadTextFile(info.filePath(), text);
    TIniFile ini;
    ini.SetText(text);
    // A file without a [DataInfo] Version counts as version 1, so an offer of 1 is not newer and
    // an offer of 2 is.
    return ini.ReadInteger(QStringLiteral("DataInfo"), QStringLiteral("Version"), 1) < offered;
}

bool IsLanguageMissing(const TIniText &answer, const QString &section, const TRelevanceSources &sources) {
    // Only the name decides, in exact letter case; no version is compared, so a language already
    // in the list is not offered again.
    const QString node = Value(answer, section, "NodeName");
    return !sources.LanguageNames.contains(node);
}

} // namespace

const QString &PackageKindName(int kind) {
    // The names are static because the function returns a reference. The additional last entry
    // answers an index outside 0..6, TPackageKind::Other included.
    static const QString names[PackageKindCount + 1] = {
        QString::fromLatin1(Kinds[0].Name), QString::fromLatin1(Kinds[1].Name), QString::fromLatin1(Kinds[2].Name),
        QString::fromLatin1(Kinds[3].Name), QString::fromLatin1(Kinds[4].Name), QString::fromLatin1(Kinds[5].Name),
        QString::fromLatin1(Kinds[6].Name), QString()};
    return names[kind >= 0 && kind < PackageKindCount ? kind : PackageKindCount];
}

TPackageKind GetPackageKind(const QString &sectionName) {
    for (int kind = 0; kind < PackageKindCount; ++kind)
        if (sectionName.contains(KindPrefix(kind)))
            return TPackageKind(kind);
    return TPackageKind::Other;
}

QString PackageGroupTitle(TPackageKind kind) {
    const int k = int(kind);
    return k >= 0 && k < PackageKindCount ? QString::fromLatin1(Kinds[k].Title) : QString();
}

TVersion4 TVersion4::FromText(const QString &text) {
    TVersion4 version;
    const QStringList parts = text.split(u'.');
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        version.Parts[i] = VersionPart(parts[i]);
    return version;
}

TVersion4 TVersion4::FromParts(const QString &a, const QString &b, const QString &c, const QString &d) {
    TVersion4 version;
    version.Parts = {VersionPart(a), VersionPart(b), VersionPart(c), VersionPart(d)};
    return version;
}

QString TVersion4::ToText() const {
    return QStringLiteral("%1.%2.%3.%4").arg(Parts[0]).arg(Parts[1]).arg(Parts[2]).arg(Parts[3]);
}

bool IsVersionNewer(const TVersion4 &offered, const TVersion4 &installed) {
    return offered.Parts > installed.Parts;
}

bool TUpdateOffer::Any() const {
    // Looks at the flags alone; a flagged kind with a count of 0 still makes this true.
    for (const bool flag : Flags)
        if (flag)
            return true;
    return false;
}

TUpdateOffer TUpdateOffer::Read(const TIniText &answer) {
    TUpdateOffer offer;
    for (int kind = 0; kind < PackageKindCount; ++kind) {
        offer.Flags[kind] = answer.ReadResult(QStringLiteral("Update"), PackageKindName(kind), false);
        // The count is taken as the answer gives it, even if negative or far too large;
        // BuildPackages limits it before looping.
        offer.Counts[kind] = answer.ReadInteger(PackageKindName(kind), QStringLiteral("Count"), 0);
    }
    return offer;
}

bool IsPackageRelevant(const TIniText &answer, const QString &section, const TRelevanceSources &sources) {
    // Must come before the tests by kind, which read defaults from an absent section: a missing
    // language section would give an empty NodeName and could pass as a language not yet
    // installed.
    if (!HasSection(answer, section))
        return false;
    switch (GetPackageKind(section)) {
    case TPackageKind::Software:
        return IsSoftwareNewer(answer, section, sources);
    case TPackageKind::InlineHelp:
    case TPackageKind::Tools:
    case TPackageKind::Template:
        return IsDataNewer(answer, section, sources);
    case TPackageKind::Language:
        return IsLanguageMissing(answer, section, sources);
    default:
        return false;
    }
}

QList<TPackage> BuildPackages(const TIniText &answer, const TRelevanceSources &sources) {
    const TUpdateOffer offer = TUpdateOffer::Read(answer);
    // Collected once so that each numbered name below is a quick lookup; the set's size also
    // bounds the loop.
    QSet<QString> sections;
    for (int i = 0; i < answer.Count(); ++i)
        sections.insert(answer.GetSection(i)->Name());
    QList<TPackage> packages;
    for (int kind = 0; kind < PackageKindCount; ++kind) {
        if (!offer.Flags[kind])
            continue;
        // Only sections the answer holds: a count larger than what came
        // (a cut or hostile answer) lists no phantom packages.
        const int count = std::min<qsizetype>(offer.Counts[kind], sections.size());
        // A count of 0 or less runs no pass. A gap does not end the search: with Count=3 and only
        // Software-1 and Software-3 present, both are examined.
        for (int n = 1; n <= count; ++n) {
            const QString section = KindPrefix(kind) + QString::number(n);
            if (!sections.contains(section) || !IsPackageRelevant(answer, section, sources))
                continue;
            TPackage package;
            package.Section = section;
            package.Kind = TPackageKind(kind);
            package.Description = answer.ReadString(section, QStringLiteral("Name"), QStringLiteral("-")).trimmed();
            // Needed only for the call: a size that is no number already comes back as 0, and a
            // negative one is raised to 0.
            bool ok = false;
            package.Size = std::max<int64_t>(0, NumberValue(Value(answer, section, "Size"), &ok));
            // One arg call fills in all four parts, so a "%1" inside a value from the answer is
            // not taken for a placeholder. The parts are shown as received, not through TVersion4,
            // so a missing one leaves its place empty.
            if (package.Kind == TPackageKind::Software) {
                package.VersionText = QStringLiteral("%1.%2.%3.%4")
                                          .arg(Value(answer, section, "Major"), Value(answer, section, "Minor"),
                                               Value(answer, section, "Release"), Value(answer, section, "Compilation"));
            } else {
                package.VersionText = Value(answer, section, "Version");
                if (package.VersionText.isEmpty())
                    package.VersionText = QStringLiteral("-");
            }
            package.Required = answer.ReadResult(section, QStringLiteral("PackageRequired"), false);
            package.Selected = package.Required;
            package.Row = int(packages.size());
            // Row was set from the list size before this append, so it equals the package's index
            // in the returned list.
            packages.append(package);
        }
    }
    return packages;
}

bool IsSafeRemoteName(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.trimmed().isEmpty())
        return false;
    // A bad name is refused, not repaired. Dots within a longer name, as in "a..b", are allowed.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':')
            return false;
    }
    return true;
}

QString PackageFileName(const QString &folder, const QDateTime &when) {
    // Day before month here, but month before day in KeptPackageFolder. The time stops at minutes,
    // so two calls for the same folder within one minute give the same path.
    return FolderWithSlash(folder) + QStringLiteral("Package [") + when.toString(QStringLiteral("ddMMyyyy-HHmm")) +
           QStringLiteral("].upc");
}

QString KeptPackageFolder(const QString &programFolder, const QDateTime &when) {
    return FolderWithSlash(programFolder) + QStringLiteral("Update/Package/") +
           when.toString(QStringLiteral("MMddyyyy-HHmm")) + u'/';
}

QString CreateKeptPackageFolder(const QString &programFolder, const QDateTime &when) {
    QString base = KeptPackageFolder(programFolder, when);
    // Without the closing slash a number can be appended to the folder name, and absolutePath
    // below gives the parent instead of the folder itself. Only that parent is made with mkpath;
    // the last level is left to mkdir, whose failure shows that a name is taken.
    base.chop(1);
    if (!QDir().mkpath(QFileInfo(base).absolutePath()))
        return {};
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + u'-' + QString::number(n);
        // mkdir (not mkpath) fails for a folder that exists already.
        if (QDir().mkdir(candidate))
            return candidate + u'/';
        // If mkdir failed and nothing has that name, the cause is something else, such as missing
        // write permission, and further numbers would not help. Otherwise the name is taken and
        // the next one is tried, up to "-1000".
        if (!QFileInfo::exists(candidate))
            return {};
    }
    return {};
}

QString WritePackageFile(const TIniText &answer, const QList<TPackage> &packages, const QString &folder,
                         const QDateTime &when, QString *error) {
    // Points into the caller's list, which must stay unchanged until the function returns.
    QList<const TPackage *> selected;
    std::array<int, PackageKindCount> counts{};
    for (const TPackage &package : packages) {
        // The kind comes from the section name, not from package.Kind, just as in the writing loop
        // below, so the counts and the numbered sections agree.
        const int kind = int(GetPackageKind(package.Section));
        // Packages of no known kind would never be listed again: left out.
        if (!package.Selected || kind < 0 || kind >= PackageKindCount)
            continue;
        selected.append(&package);
        ++counts[kind];
    }

    QStringList lines;
    const auto add = [&lines](const QString &key, const QString &value) { lines << key + u'=' + value; };
    lines << QStringLiteral("[Update]");
    // The flags follow from what was selected, not from the answer's own flags: a kind that was
    // offered but has no selected package is written as False.
    for (int kind = 0; kind < PackageKindCount; ++kind)
        add(PackageKindName(kind), counts[kind] > 0 ? QStringLiteral("True") : QStringLiteral("False"));
    for (int kind = 0; kind < PackageKindCount; ++kind) {
        lines << u'[' + PackageKindName(kind) + u']';
        add(QStringLiteral("Count"), QString::number(counts[kind]));
    }
    const char *const versionKeys[] = {"Major", "Minor", "Release", "Compilation"};
    lines << QStringLiteral("[Version]");
    for (const char *key : versionKeys)
        add(QString::fromLatin1(key), QString::number(IntegerValue(answer, QStringLiteral("Version"), key)));

    int previousKind = -1;
    int number = 0;
    for (const TPackage *package : selected) {
        const QString &section = package->Section;
        const int kind = int(GetPackageKind(section));
        // Numbering without gaps matters because BuildPackages looks only at 1..Count: selected
        // Software-1, Software-3 and Tools-2 become Software-1, Software-2 and Tools-1. It
        // restarts whenever the kind changes, so packages of one kind must stand together, as
        // BuildPackages delivers them.
        number = kind == previousKind ? number + 1 : 1;
        previousKind = kind;
        lines << u'[' + KindPrefix(kind) + QString::number(number) + u']';
        add(QStringLiteral("Name"), answer.ReadString(section, QStringLiteral("Name"), QStringLiteral("-")).trimmed());
        for (const char *key : {"Size", "Version", "ForceRestart", "PackageRequired", "ExclusiveAccess", "UpdatePackage"})
            add(QString::fromLatin1(key), QString::number(IntegerValue(answer, section, key)));
        // These stay text, and a missing key is written with an empty value, whereas the integer
        // keys above fall back to 0.
        for (const char *key : {"NodeName", "VersionFile", "SubDirectory", "FileName"})
            add(QString::fromLatin1(key), Value(answer, section, key));
        // IsSoftwareNewer needs these four parts when the file is loaded again; the data kinds are
        // judged by the single Version written above.
        if (kind == int(TPackageKind::Software))
            for (const char *key : versionKeys)
                add(QString::fromLatin1(key), QString::number(IntegerValue(answer, section, key)));
    }

    const QString path = PackageFileName(folder, when);
    QDir().mkpath(FolderWithSlash(folder));
    // Received locally because error may be null; the caller's string is written only when the
    // file could not be.
    QString why;
    if (!TextCodec::WriteUtf16File(path, lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), &why)) {
        if (error)
            *error = why;
        return {};
    }
    return path;
}
