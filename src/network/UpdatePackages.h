#pragma once
// What the update check, the update wizard and the package installation
// share about the offered packages: the seven kinds, the version
// comparison, the package list read from an update answer, and the update
// package file (*.upc) that keeps downloaded packages for a later,
// offline installation.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

class QDateTime;
class TIniText;

// The kinds in their fixed order; also the [Update] keys, the count
// sections and the package-section prefixes ("Software-1").
enum class TPackageKind : int {
    Software = 0, InlineHelp = 1, Language = 2, Media = 3, MediaUpdate = 4, Tools = 5, Template = 6, Other = 7
};
inline constexpr int PackageKindCount = 7;
// "Software", "InlineHelp", ... ; index 0..6.
const QString &PackageKindName(int kind);
// The first prefix ("Software-", "InlineHelp-", ...) found anywhere in the
// section name decides; Other when none.
TPackageKind GetPackageKind(const QString &sectionName);
// The group title in the package grid ("Software Update Packages", ...).
QString PackageGroupTitle(TPackageKind kind);

// A dotted version in four parts (missing or bad parts 0).
struct TVersion4 {
    std::array<int64_t, 4> Parts{};
    static TVersion4 FromText(const QString &text);
    static TVersion4 FromParts(const QString &a, const QString &b, const QString &c, const QString &d);
    QString ToText() const;
};
// Compares the four parts in order (no packing into one number).
bool IsVersionNewer(const TVersion4 &offered, const TVersion4 &installed);

// The seven [Update] flags and counts of an answer or package file.
struct TUpdateOffer {
    std::array<bool, PackageKindCount> Flags{};
    std::array<int, PackageKindCount> Counts{};
    bool Any() const;
    static TUpdateOffer Read(const TIniText &answer);
};

// One offered package.
struct TPackage {
    QString Section;
    QString Description;
    int64_t Size = 0;
    QString VersionText;  // "-" when the section has none
    bool Required = false;
    bool Selected = false;
    int Row = -1;
    int64_t Received = 0;
    TPackageKind Kind = TPackageKind::Other;
};

// What the relevance tests need of the program.
struct TRelevanceSources {
    QString ProgramFolder;  // ending with '/'
    // The file version of a file ("0.0.0.0" when it cannot be read).
    std::function<QString(const QString &path)> FileVersionOf;
    // The display names of the program's language list.
    QStringList LanguageNames;
};

// Whether a package section is worth listing (Software newer, data newer,
// language missing; Media kinds never).
bool IsPackageRelevant(const TIniText &answer, const QString &section, const TRelevanceSources &sources);

// Builds the package list of an answer: kinds in order, sections 1..Count
// of each flagged kind, relevant ones only, Selected = PackageRequired.
QList<TPackage> BuildPackages(const TIniText &answer, const TRelevanceSources &sources);

// A package's FileName, SubDirectory or entry name is safe to use as one
// local path part: not empty, ".", or "..", no separator ('/' or '\'), no
// drive or other ':', no control character.
bool IsSafeRemoteName(const QString &name);

// Writes the update package file of the selected packages into folder
// (named by PackageFileName) as UTF-16 INI in the layout of an update
// answer, by temp file and rename: [Update] flags, the seven Count
// sections, [Version], then one section per selected package, renumbered
// from 1 within each kind. [FTP] is not written. Returns the file's path;
// empty on failure (error says why).
QString WritePackageFile(const TIniText &answer, const QList<TPackage> &packages, const QString &folder,
                         const QDateTime &when, QString *error = nullptr);
// "<folder>Package [ddmmyyyy-hhnn].upc".
QString PackageFileName(const QString &folder, const QDateTime &when);
// "Update/Package/mmddyyyy-hhnn/" below the program folder.
QString KeptPackageFolder(const QString &programFolder, const QDateTime &when);
// Creates a kept-packages folder for a download made at when that did not
// exist before: KeptPackageFolder, or that name with "-2", "-3", ... when it
// is taken, so that a download never writes into the folder of an earlier
// one. The folder with '/' at the end; empty when none could be created.
QString CreateKeptPackageFolder(const QString &programFolder, const QDateTime &when);
