#include "database/IniFileUpdate.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kJournal = QStringLiteral("Config/Update/FileUpdate.ini");
const QString kVersion = QStringLiteral("Version");
const QString kTemplate = QStringLiteral("Template");

// Dates written for the record; nothing reads them back.
QString NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString TodayText()
{
    return QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
}

QString FieldSection(int number)
{
    return QStringLiteral("Field%1").arg(number, 2, 10, QLatin1Char('0'));
}

// True when one of the template's fields (Field01 up to its FieldCount) has
// that name.
bool HasTemplateField(const TIniFile &file, const QString &name)
{
    const int count = file.ReadInteger(kTemplate, QStringLiteral("FieldCount"), 0);
    for (int field = 1; field <= count; ++field) {
        if (file.ReadString(FieldSection(field), QStringLiteral("Name"), QString()) == name)
            return true;
    }
    return false;
}

// Every file below the folder (with sub-folders) whose extension is one of
// the list (any extension for an empty list), in a fixed order. Extensions
// are compared without regard to case, as the file system they came from did.
QStringList FilesBelow(const QString &folder, const QStringList &extensions)
{
    QStringList files;
    ListFiles(folder, true, files, true);
    if (!extensions.isEmpty())
        KeepFilesWithExtensions(files, extensions);
    files.sort();
    return files;
}

} // namespace

TCore_IniFileUpdate::TCore_IniFileUpdate(TSplashReporter splash, const QString &programFolder)
    : splash_(std::move(splash)), programFolder_(FolderWithSlash(programFolder))
{
}

int TCore_IniFileUpdate::ReadVersion() const
{
    return TIniFile(Path(kJournal)).ReadInteger(kVersion, QStringLiteral("Number"), 0);
}

bool TCore_IniFileUpdate::WriteJournal(int step)
{
    if (!QDir().mkpath(Path(QStringLiteral("Config/Update"))))
        return false;
    TIniFile journal(Path(kJournal));
    const QString now = NowText();
    journal.WriteInteger(kVersion, QStringLiteral("Number"), step);
    journal.WriteString(kVersion, QStringLiteral("Date"), now);
    journal.WriteString(QStringLiteral("Update-%1").arg(step, 3, 10, QLatin1Char('0')), QStringLiteral("Date"), now);
    return journal.UpdateFile();
}

bool TCore_IniFileUpdate::Run()
{
    int version = ReadVersion();
    while (version < kTargetVersion) {
        ++version;
        if (!ProcessUpdate(version) || !WriteJournal(version))
            return false;
        if (stepPause_ > 0)
            DelayWithMessages(static_cast<uint32_t>(stepPause_));
    }
    return true;
}

bool TCore_IniFileUpdate::ProcessUpdate(int number)
{
    if (number < 1 || number > kTargetVersion)
        return false;
    if (splash_)
        splash_(QStringLiteral("Processing IniFile Update >> %1").arg(number, 3, 10, QLatin1Char('0')));

    switch (number) {
    case 1:
        return ConvertFilesToUnicode();
    case 2: {
        // The miscellaneous list T006 gets the columns car id, voltage and
        // temperature.
        const QString path = Path(QStringLiteral("Config/Template/Miscellaneous/T006.tpl"));
        if (!QFileInfo::exists(path))
            return true;
        TIniFile file(path);
        // Run again (the journal lost), the step would undo what the user
        // changed in these columns since, and cut off columns added later.
        if (HasTemplateField(file, QStringLiteral("CarId")) && HasTemplateField(file, QStringLiteral("Voltage"))
            && HasTemplateField(file, QStringLiteral("Temperatur")))
            return true;
        file.WriteString(kTemplate, QStringLiteral("Version"), QStringLiteral("1.2"));
        file.WriteString(kTemplate, QStringLiteral("BuildDate"), TodayText());
        file.WriteInteger(kTemplate, QStringLiteral("FieldCount"), 15);
        WriteTemplateField(file, FieldSection(13), QStringLiteral("CarId"), 16043, 0, 0, 0, 13, false);
        WriteTemplateField(file, FieldSection(14), QStringLiteral("Voltage"), 16044, 0, 0, 0, 14, false);
        WriteTemplateField(file, FieldSection(15), QStringLiteral("Temperatur"), 16045, 0, 0, 0, 15, false);
        return file.UpdateFile();
    }
    case 3: {
        // Every list that shows a registration gets the additional model
        // field.
        static const char *const templates[] = {
            "Groups/T001.tpl", "Groups/T002.tpl", "Groups/T003.tpl", "Groups/T004.tpl", "Groups/T005.tpl",
            "Groups/T006.tpl", "Miscellaneous/T003.tpl", "Miscellaneous/T004.tpl", "Miscellaneous/T006.tpl",
            "Analysis/T005.tpl", "Participants/T001.tpl", "Participants/T002.tpl", "Participants/T003.tpl",
            "Participants/T004.tpl", "Participants/T005.tpl", "Participants/T006.tpl", "Participants/T007.tpl",
            "Participants/T008.tpl", "Ranking/Practice/T001.tpl", "Ranking/Practice/T002.tpl",
            "Ranking/Practice/T005.tpl", "Ranking/Training/T001.tpl", "Ranking/Training/T002.tpl",
            "Ranking/Training/T005.tpl", "Ranking/Qualy/T001.tpl", "Ranking/Qualy/T003.tpl",
            "Ranking/Qualy/T005.tpl", "Ranking/Final/T004.tpl", "Ranking/Final/T005.tpl",
            "Ranking/SubFinal/T004.tpl", "Ranking/SubFinal/T005.tpl", "Ranking/Team/T006.tpl",
        };
        for (const char *name : templates) {
            if (!AddTemplateField(QStringLiteral("Config/Template/") + QLatin1String(name), QStringLiteral("AddOn"),
                                  16046, 0, 0, 0, false))
                return false;
        }
        return true;
    }
    case 4: {
        const QString path = Path(QStringLiteral("Config/Template/Reports/T004.tpl"));
        if (!QFileInfo::exists(path))
            return true;
        TIniFile file(path);
        // The modes are the change; the widths the user may have set since.
        if (file.ReadInteger(QStringLiteral("Field1"), QStringLiteral("Mode"), 0) == 1
            && file.ReadInteger(QStringLiteral("Field2"), QStringLiteral("Mode"), 0) == 2)
            return true;
        file.WriteInteger(QStringLiteral("Field1"), QStringLiteral("Mode"), 1);
        file.WriteInteger(QStringLiteral("Field1"), QStringLiteral("Width"), 47);
        file.WriteInteger(QStringLiteral("Field2"), QStringLiteral("Mode"), 2);
        file.WriteInteger(QStringLiteral("Field2"), QStringLiteral("Width"), 9);
        return file.UpdateFile();
    }
    case 8:
        return UpdateImageIndexes(QStringLiteral("Config/Language/Languages.ini"));
    case 9:
        return UpdateImageIndexes(QStringLiteral("Config/Language/Voices.ini"));
    default:
        // Steps 5 to 7 had nothing left to do.
        return true;
    }
}

// Older releases wrote 8-bit files; every file read as UTF-16 from then on is
// converted in place. Only those files: the language folder also holds
// pictures and other files, which a conversion would destroy. A file that is
// UTF-16 already stays as it is (ConvertTextFileToUnicode), and one that
// cannot be converted stays as it is and is converted when it is next read.
bool TCore_IniFileUpdate::ConvertFilesToUnicode()
{
    const QStringList textFiles = {QStringLiteral("ini"), QStringLiteral("tpl"), QStringLiteral("html"),
                                   QStringLiteral("css")};
    ConvertTextFilesToUnicode(FilesBelow(Path(QStringLiteral("Config")), textFiles));
    QStringList languageFiles = FilesBelow(Path(QStringLiteral("Languages")), {});
    languageFiles.removeIf([](const QString &file) { return !IsLanguageFileName(file); });
    ConvertTextFilesToUnicode(languageFiles);
    ConvertTextFilesToUnicode(FilesBelow(Path(QStringLiteral("Template")), textFiles));
    return true;
}

bool TCore_IniFileUpdate::UpdateImageIndexes(const QString &relativePath)
{
    const QString path = Path(relativePath);
    if (!QFileInfo::exists(path))
        return true;
    TIniFile file(path);
    bool changed = false;
    for (const QString &section : file.ReadSections()) {
        const int index = LanguageImageIndex(file.ReadString(section, QStringLiteral("Name"), QString()));
        if (file.ReadString(section, QStringLiteral("ImageIndex"), QString()) != QString::number(index)) {
            file.WriteInteger(section, QStringLiteral("ImageIndex"), index);
            changed = true;
        }
    }
    // A list that has every index already is not written again.
    return !changed || file.UpdateFile();
}

bool TCore_IniFileUpdate::AddTemplateField(const QString &relativePath, const QString &name, int textId, int mode,
                                           int width, int align, bool enabled)
{
    const QString path = Path(relativePath);
    if (!QFileInfo::exists(path))
        return true;
    TIniFile file(path);
    if (HasTemplateField(file, name))
        return true;
    const int number = file.ReadInteger(kTemplate, QStringLiteral("FieldCount"), 0) + 1;
    file.WriteString(kTemplate, QStringLiteral("Version"),
                     NextTemplateVersion(file.ReadString(kTemplate, QStringLiteral("Version"), QStringLiteral("1.0"))));
    file.WriteString(kTemplate, QStringLiteral("BuildDate"), TodayText());
    file.WriteInteger(kTemplate, QStringLiteral("FieldCount"), number);
    WriteTemplateField(file, FieldSection(number), name, textId, mode, width, align, number, enabled);
    return file.UpdateFile();
}

void TCore_IniFileUpdate::WriteTemplateField(TIniFile &file, const QString &section, const QString &name, int textId,
                                             int mode, int width, int align, int position, bool enabled, int chapter,
                                             int visible)
{
    file.WriteString(section, QStringLiteral("Name"), name);
    file.WriteInteger(section, QStringLiteral("TextKey"), textId);
    file.WriteInteger(section, QStringLiteral("Mode"), mode);
    file.WriteInteger(section, QStringLiteral("Width"), width);
    file.WriteInteger(section, QStringLiteral("Align"), align);
    file.WriteInteger(section, QStringLiteral("Pos"), position);
    file.WriteBool(section, QStringLiteral("Enabled"), enabled);
    file.WriteInteger(section, QStringLiteral("IsChapter"), chapter);
    file.WriteInteger(section, QStringLiteral("Visible"), visible);
}

QString TCore_IniFileUpdate::NextTemplateVersion(const QString &version)
{
    bool ok = false;
    double value = QString(version).replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
    if (!ok)
        value = 1.0;
    // Shortest text that reads back as the sum: 1.2 + 0.1 gives "1.3", not
    // "1.3000000000000003".
    return QString::number(value + 0.1, 'g', 15);
}

int TCore_IniFileUpdate::LanguageImageIndex(const QString &name)
{
    static const struct {
        const char *name;
        int index;
    } images[] = {
        {"Croatian", 97},
        {"Czech Republic", 54},
        {"Hungarian", 99},
        {"Dutch", 165},
        {"Spanish", 66},
        {"Greek", 88},
        {"Swedish", 196},
        {"Portuguese", 183},
        {"Polish", 178},
        {"Danish", 57},
        {"Russian", 190},
        {"Japanese", 114},
        {"English (Audrey)", 76},
        {"German (Luca)", 55},
        {"German (Laura)", 55},
        {"Portuguese (Madalena)", 183},
        {"Czech (Cestina)", 54},
        {"Dutch (Saskia)", 165},
        {"French (Alain)", 74},
        {"French (Sandra)", 74},
        {"Italian (Nives)", 110},
        {"Italian (Sara)", 110},
        {"Japanese (Keiko)", 114},
        {"Russian (Alyona)", 190},
        {"Russian (Nastya)", 190},
    };
    for (const auto &image : images) {
        if (name == QLatin1String(image.name))
            return image.index;
    }
    return -1;
}
