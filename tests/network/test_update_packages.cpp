// The package list of an update answer: kinds, version comparison, which
// packages are worth offering, and the update package file that keeps
// downloaded packages for a later installation.

#include "network/UpdatePackages.h"

#include "common/IniText.h"
#include "common/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each line ends in CR LF, the last one too, so a result can be extended with more INI text or
// compared character by character with a written file. SoftwareIsListedOnlyWhenNewer appends its
// version keys this way; without the closing break "Major=" would land on the Name line.
QString Lines(std::initializer_list<const char *> lines) {
    QStringList out;
    for (const char *line : lines)
        out << QString::fromUtf8(line);
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Reduces a list to its section names in list order, so one comparison checks which packages were
// kept and how they are sorted, and a mismatch prints readable names.
QStringList Sections(const QList<TPackage> &packages) {
    QStringList names;
    for (const TPackage &package : packages)
        names << package.Section;
    return names;
}

// The hyphen belongs to the match: "Software" alone is Other, while "Old-Software-2" counts
// because "Software-" may stand anywhere in the name. It also keeps "MediaUpdate-1" from being
// taken for Media, since that name does not contain "Media-". Case matters, so "software-1" is
// Other.
TEST(UpdatePackageKinds, FirstContainedPrefixDecides) {
    const struct {
        const char *Section;
        TPackageKind Kind;
    } cases[] = {
        {"Software-1", TPackageKind::Software},     {"InlineHelp-3", TPackageKind::InlineHelp},
        {"Language-2", TPackageKind::Language},     {"Media-1", TPackageKind::Media},
        {"MediaUpdate-1", TPackageKind::MediaUpdate}, {"Tools-9", TPackageKind::Tools},
        {"Template-5", TPackageKind::Template},     {"Old-Software-2", TPackageKind::Software},
        {"Software", TPackageKind::Other},          {"software-1", TPackageKind::Other},
        {"FTP", TPackageKind::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetPackageKind(QString::fromLatin1(c.Section)), c.Kind) << c.Section;
    // The number is the kind's position in the order Software, InlineHelp, Language, Media,
    // MediaUpdate, Tools, Template, counted from 0. So 4 is MediaUpdate, and 7 is one past the end
    // and gives an empty name.
    EXPECT_EQ(PackageKindName(4), QStringLiteral("MediaUpdate"));
    EXPECT_EQ(PackageGroupTitle(TPackageKind::MediaUpdate), QStringLiteral("Media Update Packages"));
    EXPECT_EQ(PackageGroupTitle(TPackageKind::Software), QStringLiteral("Software Update Packages"));
    EXPECT_TRUE(PackageKindName(7).isEmpty());
}

TEST(UpdatePackageVersions, ComparesTheFourPartsInOrder) {
    const struct {
        const char *Offered;
        const char *Installed;
        bool Newer;
    } cases[] = {
        {"2.0.1.94", "2.0.1.93", true},
        {"2.0.1.93", "2.0.1.93", false},
        {"2.0.1.92", "2.0.1.93", false},
        // Packed into one number these two were equal.
        {"2.0.2.0", "2.0.1.1000", true},
        {"2.0.1.1000", "2.0.2.0", false},
        // Packed into 32 bits a major of 215 overflowed.
        {"215.0.0.0", "214.99.99.999", true},
        {"3000.0.0.0", "2.0.0.0", true},
        {"2.0.1", "2.0.0.5", true},
        {" 2 . 0 . 1 . 94 ", "2.0.1.93", true},
        {"2.x.1.94", "2.0.1.93", true},  // a bad part counts as 0
        {"0.0.0.0", "0.0.0.0", false},
        {"99999999999.0.0.0", "4294967296.0.0.0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsVersionNewer(TVersion4::FromText(QString::fromLatin1(c.Offered)),
                                 TVersion4::FromText(QString::fromLatin1(c.Installed))),
                  c.Newer)
            << c.Offered << " vs " << c.Installed;
    // Missing parts are filled with 0, and a negative part becomes 0 on its own without spoiling
    // the parts after it.
    EXPECT_EQ(TVersion4::FromText(QStringLiteral("2.0")).ToText(), QStringLiteral("2.0.0.0"));
    EXPECT_EQ(TVersion4::FromText(QStringLiteral("-1.2.3.4")).ToText(), QStringLiteral("0.2.3.4"));
    // Separate parts follow the same rule as a dotted text: the null first part and the "x" both
    // become 0, while 1 and 7 stay in their places.
    EXPECT_EQ(TVersion4::FromParts({}, QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("7")).ToText(),
              QStringLiteral("0.1.0.7"));
}

// True, Ok and 1 all switch a flag on; False, Nok and a missing key (Template here) leave it off.
// Blanks around the equals sign are allowed in "Count = 3".
TEST(UpdatePackageOffer, ReadsFlagsAndCountsByTheIniRules) {
    // "Media" must come before "MediaUpdate": a key is the first line that
    // contains it.
    const TIniText answer(Lines({"[Update]", "Software=True", "InlineHelp=Ok", "Language=1", "Media=False",
                                 "MediaUpdate=True", "Tools=Nok", "[Software]", "Count=1", "[Language]", "Count = 3",
                                 "[Template]", "Count=x"}));
    const TUpdateOffer offer = TUpdateOffer::Read(answer);
    // Both arrays are indexed by the numeric value of TPackageKind, so a change in the order of
    // the kinds changes what each position means here.
    EXPECT_EQ(offer.Flags, (std::array<bool, 7>{true, true, true, false, true, false, false}));
    // A count that is no number ("Count=x") and a section that is absent both give 0, so neither
    // leads to packages being looked for.
    EXPECT_EQ(offer.Counts, (std::array<int, 7>{1, 0, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(offer.Any());
    // Text without any section is read as an answer that offers nothing, not as an error.
    EXPECT_FALSE(TUpdateOffer::Read(TIniText(QStringLiteral("no ini at all"))).Any());

    // The other order: "MediaUpdate=True" is the first line holding "Media".
    const TIniText swapped(Lines({"[Update]", "MediaUpdate=True", "Media=False"}));
    EXPECT_TRUE(TUpdateOffer::Read(swapped).Flags[int(TPackageKind::Media)]);
}

// Stands in for an installed program: a temporary program folder, a callback that reports file
// versions, and a list of installed languages. Tests change these members to describe another
// installation, then ask Relevant about one section or Build about a whole answer.
class UpdateRelevanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a temporary folder the path would be empty and ProgramFolder would become "/",
        // the root of the file system. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(m_dir.isValid());
        m_sources.ProgramFolder = m_dir.path() + u'/';
        // The callback reads m_installed when it is called, not when it is set up, so a test can
        // change the installed version between two checks. It holds this, which is fine as
        // m_sources lives in the same fixture.
        m_sources.FileVersionOf = [this](const QString &path) {
            m_askedPaths << path;
            return path == m_sources.ProgramFolder + QStringLiteral("qor") ? m_installed : QStringLiteral("0.0.0.0");
        };
        // These are compared with the NodeName of a language package, not with its Name.
        m_sources.LanguageNames = {QStringLiteral("English"), QStringLiteral("Deutsch")};
    }
    QList<TPackage> Build(const QString &text) { return BuildPackages(TIniText(text), m_sources); }
    // Asks about one section directly, so the text needs neither the [Update] flags nor the Count
    // keys that Build goes by.
    bool Relevant(const QString &text, const char *section) {
        return IsPackageRelevant(TIniText(text), QString::fromLatin1(section), m_sources);
    }

    QTemporaryDir m_dir;
    TRelevanceSources m_sources;
    QString m_installed = QStringLiteral("2.0.1.93");
    QStringList m_askedPaths;
};

// A software package is judged by its own Major, Minor, Release and Compilation keys against the
// version of the file named in VersionFile. Unlike the data kinds, it does not use a Version key.
TEST_F(UpdateRelevanceTest, SoftwareIsListedOnlyWhenNewer) {
    const struct {
        const char *Installed;
        const char *Offered;  // Major.Minor.Release.Compilation
        bool Listed;
    } cases[] = {
        {"2.0.1.93", "2.0.1.94", true},  {"2.0.1.93", "2.0.1.93", false}, {"2.0.1.94", "2.0.1.93", false},
        {"2.0.1.1000", "2.0.2.0", true}, {"2.0.2.0", "2.0.1.1000", false}, {"214.0.0.0", "215.0.0.0", true},
        {"0.0.0.0", "0.0.0.1", true},
    };
    for (const auto &c : cases) {
        m_installed = QString::fromLatin1(c.Installed);
        // Every offered version must have four parts, because v[0] to v[3] are read without a
        // check.
        const QStringList v = QString::fromLatin1(c.Offered).split(u'.');
        // The call to arg binds tighter than the plus, so it fills just the second text; the
        // section heading and the Name line are not searched for place markers.
        const QString text = Lines({"[Software-1]", "Name=QOR"}) + QStringLiteral("Major=%1\r\nMinor=%2\r\nRelease=%3\r\n"
                                                                                   "Compilation=%4\r\nVersionFile=qor\r\n")
                                                                       .arg(v[0], v[1], v[2], v[3]);
        EXPECT_EQ(Relevant(text, "Software-1"), c.Listed) << c.Installed << " installed, " << c.Offered << " offered";
    }
    // VersionFile is looked up below the program folder. Taking the first entry with value gives
    // an empty string if nothing was asked, so the check fails instead of reading past the end.
    EXPECT_EQ(m_askedPaths.value(0), m_sources.ProgramFolder + QStringLiteral("qor"));
}

// For these kinds the offered Version must be greater than the one in the installed data file.
// With Version=3 installed, 4 is listed and 3 is not.
TEST_F(UpdateRelevanceTest, DataKindsCompareTheirDataInfoVersion) {
    // Help/Help.ini holds [DataInfo] Version=3 (UTF-16 as the program writes
    // it); Tools/Tools.ini has no Version (counts as 1); Template/ is missing.
    ASSERT_TRUE(QDir().mkpath(m_sources.ProgramFolder + QStringLiteral("Help")));
    ASSERT_TRUE(TextCodec::WriteUtf16File(m_sources.ProgramFolder + QStringLiteral("Help/Help.ini"),
                                          QStringLiteral("[DataInfo]\r\nVersion=3\r\n")));
    ASSERT_TRUE(QDir().mkpath(m_sources.ProgramFolder + QStringLiteral("Tools")));
    // The file exists but has no Version key, which is not the same as no file. It counts as 1, so
    // an offer of 1 is refused here, while the same offer for the missing Template file is
    // accepted because that one counts as 0.
    ASSERT_TRUE(TextCodec::WriteUtf16File(m_sources.ProgramFolder + QStringLiteral("Tools/Tools.ini"),
                                          QStringLiteral("[DataInfo]\r\nName=Tools\r\n")));
    const struct {
        const char *Section;
        const char *Body;
        bool Listed;
    } cases[] = {
        {"InlineHelp-1", "Version=4\r\nVersionFile=Help/Help.ini", true},
        {"InlineHelp-1", "Version=3\r\nVersionFile=Help/Help.ini", false},
        {"InlineHelp-1", "Version=4\r\nVersionFile=Help\\Help.ini", true},  // a Windows separator
        {"Tools-1", "Version=2\r\nVersionFile=Tools/Tools.ini", true},
        {"Tools-1", "Version=1\r\nVersionFile=Tools/Tools.ini", false},
        // No file: listed when a version above 0 is offered.
        {"Template-1", "Version=1\r\nVersionFile=Template/Template.ini", true},
        {"Template-1", "Version=0\r\nVersionFile=Template/Template.ini", false},
        {"Template-1", "VersionFile=Template/Template.ini", false},
        {"InlineHelp-1", "Version=1\r\nVersionFile=Help/Missing.ini", true},
        // A path out of the program folder is never looked at.
        {"InlineHelp-1", "Version=9\r\nVersionFile=../Help.ini", false},
        {"InlineHelp-1", "Version=9\r\nVersionFile=/etc/Help.ini", false},
        {"InlineHelp-1", "Version=9\r\nVersionFile=C:\\Help.ini", false},
        // VersionFile before Version: "Version" finds the VersionFile line,
        // which is no integer, so 0 is offered.
        {"Template-1", "VersionFile=Template/Template.ini\r\nVersion=5", false},
    };
    for (const auto &c : cases) {
        // The body keeps its own key order behind a Name line that does not contain "Version". The
        // last case depends on this, as it is about which matching line comes first.
        const QString text = u'[' + QString::fromLatin1(c.Section) + QStringLiteral("]\r\nName=x\r\n") +
                             QString::fromLatin1(c.Body) + QStringLiteral("\r\n");
        EXPECT_EQ(Relevant(text, c.Section), c.Listed) << c.Section << ": " << c.Body;
    }
}

// A language is offered when its NodeName is not in the installed list, and case matters:
// "deutsch" is listed although "Deutsch" is installed. Name plays no part, since "German" is not
// in the list either and is still refused with NodeName=Deutsch.
TEST_F(UpdateRelevanceTest, LanguagesMissingFromTheListAndNeverMedia) {
    EXPECT_TRUE(Relevant(Lines({"[Language-1]", "Name=French", "NodeName=Francais"}), "Language-1"));
    EXPECT_FALSE(Relevant(Lines({"[Language-1]", "Name=German", "NodeName=Deutsch"}), "Language-1"));
    EXPECT_TRUE(Relevant(Lines({"[Language-1]", "Name=German", "NodeName=deutsch"}), "Language-1"));
    // For InlineHelp a version of 9 with a missing file would be listed. Both media kinds are
    // refused whatever their keys say.
    EXPECT_FALSE(Relevant(Lines({"[Media-1]", "Version=9", "VersionFile=Media/x.ini"}), "Media-1"));
    EXPECT_FALSE(Relevant(Lines({"[MediaUpdate-1]", "Version=9", "VersionFile=Media/x.ini"}), "MediaUpdate-1"));
    // A section the answer does not hold is nothing to offer.
    EXPECT_FALSE(Relevant(Lines({"[Language-2]", "NodeName=Francais"}), "Language-1"));
}

TEST_F(UpdateRelevanceTest, BuildsTheListKindByKind) {
    const QString answer = Lines({
        "[Update]", "Software=True", "InlineHelp=True", "Language=True", "Media=True", "MediaUpdate=False",
        "Tools=False", "Template=True",
        "[Software]", "Count=2", "[InlineHelp]", "Count=1", "[Language]", "Count=5", "[Media]", "Count=1",
        "[Template]", "Count=2",
        "[Version]", "Major=2", "Minor=0", "Release=1", "Compilation=94",
        "[Software-1]", "Name=Old program", "Size=100", "Major=2", "Minor=0", "Release=1", "Compilation=93",
        "VersionFile=qor",
        "[Software-2]", "Name=QOR 2.0.1.94", "Size=5000000", "Major = 2", "Minor=0", "Release=1", "Compilation=94",
        "VersionFile=qor", "ForceRestart=1", "PackageRequired=1",
        "[InlineHelp-1]", "Size=5000000000", "Version=2", "VersionFile=Help/Help.ini",
        "[Language-1]", "Name=French", "Version=3", "NodeName=Francais", "VersionFile=Francais.lng",
        "[Language-2]", "Name=German", "NodeName=Deutsch",
        "[Media-1]", "Name=Movie", "Version=9",
        "[Template-1]", "Name=Reports", "VersionFile=Template/T.ini", "Version=7",
        "[Template-2]", "Name=More reports", "Version=7", "VersionFile=Template/T.ini", "PackageRequired=True",
    });
    const QList<TPackage> packages = Build(answer);
    // Language-3..5 are counted but absent; Template-1 offers version 0
    // because its VersionFile line comes first.
    ASSERT_EQ(Sections(packages),
              (QStringList{"Software-2", "InlineHelp-1", "Language-1", "Template-2"}));
    // The check on the section names above is fatal, so the fixed indices 0 to 3 used from here on
    // exist.
    const TPackage &software = packages[0];
    EXPECT_EQ(software.Description, QStringLiteral("QOR 2.0.1.94"));
    EXPECT_EQ(software.Size, 5000000);
    // Software shows its four parts joined with dots; the other kinds show the text of their
    // Version key.
    EXPECT_EQ(software.VersionText, QStringLiteral("2.0.1.94"));
    EXPECT_TRUE(software.Required);
    // The initial selection follows PackageRequired: 1 here and True in Template-2 select the
    // package, while InlineHelp-1 has no such key and starts unselected.
    EXPECT_TRUE(software.Selected);
    EXPECT_EQ(software.Kind, TPackageKind::Software);
    // InlineHelp-1 has no Name, and a dash takes its place.
    EXPECT_EQ(packages[1].Description, QStringLiteral("-"));
    EXPECT_EQ(packages[1].Size, 5000000000LL);  // beyond 32 bits
    EXPECT_EQ(packages[1].VersionText, QStringLiteral("2"));
    EXPECT_FALSE(packages[1].Selected);
    EXPECT_EQ(packages[2].VersionText, QStringLiteral("3"));
    EXPECT_TRUE(packages[3].Selected);
    // Row is the position in the finished list, not the number in the section name: Template-2 is
    // in row 3.
    for (int i = 0; i < packages.size(); ++i)
        EXPECT_EQ(packages[i].Row, i);

    // The VersionFile-first section shows its path as its version text.
    const QString early = Lines({"[Update]", "Language=True", "[Language]", "Count=1", "[Language-1]",
                                 "Name=Italiano", "NodeName=Italiano", "VersionFile=Italiano.lng", "Version=4"});
    // The path read as a version does not keep the package off the list, because a language is
    // judged by its NodeName alone.
    const QList<TPackage> language = Build(early);
    ASSERT_EQ(language.size(), 1);
    EXPECT_EQ(language[0].VersionText, QStringLiteral("Italiano.lng"));
}

// A remote name must be a single path component. Separators of both systems, a drive colon,
// control characters, blank text and the two dot names are refused on every platform; dots within
// a longer name are allowed, as in "a..b.zip".
TEST(UpdatePackageNames, RefusesAnythingButOnePlainName) {
    for (const char *good : {"pack.zip", "QOR 2.0.1.94.zip", "a..b.zip", ".hidden"})
        EXPECT_TRUE(IsSafeRemoteName(QString::fromUtf8(good))) << good;
    for (const char *bad : {"", ".", "..", "../pack.zip", "/abs.zip", "sub/pack.zip", "sub\\pack.zip", "C:pack.zip",
                            "C:\\pack.zip", "\\\\server\\share", "pack\n.zip", "   "})
        EXPECT_FALSE(IsSafeRemoteName(QString::fromUtf8(bad))) << bad;
}

// Adds an answer with more packages than get selected, so that writing has to close gaps in the
// numbering. The installed state comes from the base fixture: there is no Template folder, so
// every template with a version above 0 is relevant.
class UpdatePackageFileTest : public UpdateRelevanceTest {
protected:
    // Software-1 is older than the installed program and drops out, which leaves Software-2 to be
    // renumbered. Some keys are left out or given as words on purpose, to show how the writer
    // fills in and normalises them.
    const QString m_answer = Lines({
        "[Update]", "Software=True", "InlineHelp=False", "Language=True", "Media=False", "MediaUpdate=False",
        "Tools=False", "Template=True",
        "[Software]", "Count=2", "[Language]", "Count=1", "[Template]", "Count=5",
        "[Version]", "Major=2", "Minor=0", "Release=1", "Compilation=94",
        "[FTP]", "Host=ftp.example.org", "User=u", "Passwd=secret",
        "[Software-1]", "Name=Old", "Major=1", "Minor=0", "Release=0", "Compilation=0", "VersionFile=qor",
        "[Software-2]", "Name=QOR 2.0.1.94", "Size=5000000", "Version=0", "ForceRestart=True",
        "PackageRequired=1", "ExclusiveAccess=1", "UpdatePackage=3", "VersionFile=qor", "SubDirectory=Software",
        "FileName=qor-2.0.1.94.zip", "Major=2", "Minor=0", "Release=1", "Compilation=94",
        "[Language-1]", "Name=French", "Size=20", "Version=3", "NodeName=Francais", "VersionFile=Francais.lng",
        "FileName=fr.zip",
        "[Template-1]", "Name=T1", "Version=1", "VersionFile=Template/T.ini", "FileName=t1.zip",
        "[Template-2]", "Name=T2", "Version=1", "VersionFile=Template/T.ini", "FileName=t2.zip",
        "[Template-3]", "Name=T3", "Size=33", "Version=4", "VersionFile=Template/T.ini", "FileName=t3.zip",
        "[Template-4]", "Name=T4", "Version=1", "VersionFile=Template/T.ini", "FileName=t4.zip",
        "[Template-5]", "Name=T5", "Size=55", "Version=5", "VersionFile=Template/T.ini", "FileName=t5.zip",
        "SubDirectory=Templates",
    });
    // A fixed time with one-digit day, month, hour and minute, so that the file name shows the
    // padding with zeros: 07032026-0905.
    const QDateTime m_when{QDate(2026, 3, 7), QTime(9, 5)};
};

TEST_F(UpdatePackageFileTest, RenumbersTheSelectedPackagesPerKind) {
    const TIniText answer(m_answer);
    QList<TPackage> packages = BuildPackages(answer, m_sources);
    ASSERT_EQ(Sections(packages), (QStringList{"Software-2", "Language-1", "Template-1", "Template-2", "Template-3",
                                               "Template-4", "Template-5"}));
    // Replaces the initial selection completely. Software-2 becomes Software-1 in the file,
    // Template-3 becomes Template-1 and Template-5 becomes Template-2.
    for (TPackage &package : packages)
        package.Selected = package.Section == u"Software-2" || package.Section == u"Template-3" ||
                           package.Section == u"Template-5";

    QString error;
    // The folder "kept" does not exist yet, so the writer has to create it.
    const QString path = WritePackageFile(answer, packages, m_dir.path() + QStringLiteral("/kept"), m_when, &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    EXPECT_EQ(path, m_dir.path() + QStringLiteral("/kept/Package [07032026-0905].upc"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    const QString text = TextCodec::FromUtf16Le(bytes);
    // Flags and counts are worked out from the selection, not copied: Language was True in the
    // answer but is False here with Count=0. Every package gets the full set of keys, with 0 or
    // empty text for missing ones and 1 for a True. Version stands before VersionFile, which the
    // lookup by first containing line needs when the file is read back. Only software carries the
    // four version parts.
    EXPECT_EQ(text, Lines({
                        "[Update]", "Software=True", "InlineHelp=False", "Language=False", "Media=False",
                        "MediaUpdate=False", "Tools=False", "Template=True",
                        "[Software]", "Count=1", "[InlineHelp]", "Count=0", "[Language]", "Count=0", "[Media]",
                        "Count=0", "[MediaUpdate]", "Count=0", "[Tools]", "Count=0", "[Template]", "Count=2",
                        "[Version]", "Major=2", "Minor=0", "Release=1", "Compilation=94",
                        "[Software-1]", "Name=QOR 2.0.1.94", "Size=5000000", "Version=0", "ForceRestart=1",
                        "PackageRequired=1", "ExclusiveAccess=1", "UpdatePackage=3", "NodeName=",
                        "VersionFile=qor", "SubDirectory=Software", "FileName=qor-2.0.1.94.zip", "Major=2",
                        "Minor=0", "Release=1", "Compilation=94",
                        "[Template-1]", "Name=T3", "Size=33", "Version=4", "ForceRestart=0", "PackageRequired=0",
                        "ExclusiveAccess=0", "UpdatePackage=0", "NodeName=", "VersionFile=Template/T.ini",
                        "SubDirectory=", "FileName=t3.zip",
                        "[Template-2]", "Name=T5", "Size=55", "Version=5", "ForceRestart=0", "PackageRequired=0",
                        "ExclusiveAccess=0", "UpdatePackage=0", "NodeName=", "VersionFile=Template/T.ini",
                        "SubDirectory=Templates", "FileName=t5.zip",
                    }));
    // The login data of the answer must not end up in the kept file. These two checks state that
    // rule by themselves, so it still holds if the expected text above is edited.
    EXPECT_FALSE(text.contains(QStringLiteral("FTP")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret")));
    // No temporary file stays beside it.
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/kept")).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

// The written file must work as an answer of its own: the same reader and the same relevance rules
// have to find the selected packages again under their new numbers.
TEST_F(UpdatePackageFileTest, ReadsBackAsTheSameOfferAndPackages) {
    const TIniText answer(m_answer);
    QList<TPackage> packages = BuildPackages(answer, m_sources);
    // Leaving out one package in the middle makes Template-5 move up to Template-4, while the
    // others keep their numbers.
    for (TPackage &package : packages)
        package.Selected = package.Section != u"Template-4";
    const QString path = WritePackageFile(answer, packages, m_dir.path(), m_when);
    ASSERT_FALSE(path.isEmpty());

    TIniText reread;
    ASSERT_TRUE(reread.LoadFromFile(path));
    const TUpdateOffer offer = TUpdateOffer::Read(reread);
    EXPECT_EQ(offer.Flags, (std::array<bool, 7>{true, false, true, false, false, false, true}));
    EXPECT_EQ(offer.Counts, (std::array<int, 7>{1, 0, 1, 0, 0, 0, 4}));
    EXPECT_EQ(reread.ReadString(QStringLiteral("Version"), QStringLiteral("Compilation"), {}), QStringLiteral("94"));

    // The installed state is the same as for the first list, so a package missing here was lost in
    // writing or reading, not dropped as irrelevant.
    const QList<TPackage> again = BuildPackages(reread, m_sources);
    ASSERT_EQ(Sections(again), (QStringList{"Software-1", "Language-1", "Template-1", "Template-2", "Template-3",
                                            "Template-4"}));
    // The selected packages in their old order are what the file should give back. Section and Row
    // are not compared below, because renumbering changes them.
    QList<TPackage> expected;
    for (const TPackage &package : packages)
        if (package.Selected)
            expected << package;
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(again.size(), expected.size());
    for (int i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].Description, expected[i].Description) << i;
        EXPECT_EQ(again[i].Size, expected[i].Size) << i;
        EXPECT_EQ(again[i].VersionText, expected[i].VersionText) << i;
        EXPECT_EQ(again[i].Required, expected[i].Required) << i;
        EXPECT_EQ(again[i].Kind, expected[i].Kind) << i;
    }
    // ForceRestart given as a word still restarts after the round trip.
    EXPECT_TRUE(reread.ReadResult(QStringLiteral("Software-1"), QStringLiteral("ForceRestart"), false));
    // Template-5 was the only template with a SubDirectory, so finding it under Template-4 shows
    // that the fields moved along with the new number.
    EXPECT_EQ(reread.ReadString(QStringLiteral("Template-4"), QStringLiteral("SubDirectory"), {}),
              QStringLiteral("Templates"));
}

// The third of November tells the two orders apart: 03112026 in the file name, 11032026 in the
// folder name. The two forms must not be swapped or merged.
TEST_F(UpdatePackageFileTest, DatesDayFirstInTheFileMonthFirstInTheFolder) {
    const QDateTime when(QDate(2026, 11, 3), QTime(17, 42));
    EXPECT_EQ(PackageFileName(QStringLiteral("/x/dl"), when), QStringLiteral("/x/dl/Package [03112026-1742].upc"));
    EXPECT_EQ(KeptPackageFolder(QStringLiteral("/opt/qor/"), when), QStringLiteral("/opt/qor/Update/Package/11032026-1742/"));
    // The second time checks the padding down to 0007 and swaps the folder spellings: each
    // function takes its folder with or without a closing slash and puts exactly one in between.
    const QDateTime morning(QDate(2027, 1, 2), QTime(0, 7));
    EXPECT_EQ(PackageFileName(QStringLiteral("/x/"), morning), QStringLiteral("/x/Package [02012027-0007].upc"));
    EXPECT_EQ(KeptPackageFolder(QStringLiteral("/opt/qor"), morning), QStringLiteral("/opt/qor/Update/Package/01022027-0007/"));
}

TEST_F(UpdatePackageFileTest, AFailedWriteKeepsTheOldFile) {
    const TIniText answer(m_answer);
    QList<TPackage> packages = BuildPackages(answer, m_sources);
    for (TPackage &package : packages)
        package.Selected = true;
    // A folder in the file's place: the write fails and says why.
    const QString folder = m_dir.path() + QStringLiteral("/blocked/");
    // Creates a folder under the very name the writer will use, which works because
    // PackageFileName gives the same path for the same folder and time. A file cannot take the
    // place of a folder, so the write has to fail.
    ASSERT_TRUE(QDir().mkpath(PackageFileName(folder, m_when)));
    QString error;
    // Failure shows as an empty path, with the reason in the optional last argument.
    EXPECT_TRUE(WritePackageFile(answer, packages, folder, m_when, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // What stood at the target before the failed write must still be there.
    EXPECT_TRUE(QFileInfo(PackageFileName(folder, m_when)).isDir());
}

} // namespace
