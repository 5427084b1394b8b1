/*
 * Merges numbered text updates into the program's language files. The constructor lists the
 * language files by name and loads the usable update files into memory, sorted by number.
 * ApplyUpdates later reads each language file that is behind, passes its in-memory content through
 * ApplyUpdateFile once per newer update, and writes it back with the new version. The name, number
 * and content lists of the updates run in parallel and are filled only during construction, so
 * files added afterwards are not noticed.
 */
#include "network/LanguageUpdate.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <numeric>

namespace {

const QString kMetadata = QStringLiteral("Metadata");

// The sub-path is appended as it stands, so a caller that goes on to add a file name must pass it
// with a trailing slash.
QString FolderOf(const QString &programFolder, const QString &sub) {
    QString folder = programFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + sub;
}

// Reads a UTF-16 LE INI file with its byte-order mark into ini (which has no
// file name of its own, so nothing converts or rewrites the file). Empty
// when it was read, else why not.
QString ReadUtf16Ini(const QString &path, TIniFile &ini) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // On a read error readAll returns the bytes it got so far, so the error is checked afterwards.
    // Otherwise a cut-off language file would be taken as complete and later written back short.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    if (!TextCodec::HasUtf16LeBom(bytes))
        return QStringLiteral("not UTF-16 text with a byte-order mark");
    if (bytes.size() % 2 != 0)
        return QStringLiteral("damaged UTF-16 text (odd number of bytes)");
    const QString text = TextCodec::FromUtf16Le(bytes, true);
    // Unpaired surrogates and NUL characters are refused here because a language file is rewritten
    // whole, which would carry the damage along.
    if (!QStringView(text).isValidUtf16() || text.contains(QChar(u'\0')))
        return QStringLiteral("damaged UTF-16 text");
    ini.SetText(text);
    return {};
}

// File names (no folders, no hidden files) of the folder, sorted by name.
QStringList FilesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A key the INI file can hold and give back as that key.
bool IsWritableKey(const QString &key) {
    // In INI text a "=" would end the key early, a leading ";" would make the line a comment and a
    // leading "[" a section header.
    return !key.isEmpty() && !key.contains(u'=') && !key.startsWith(u';') && !key.startsWith(u'[');
}

} // namespace

TCore_LanguageUpdate::TCore_LanguageUpdate(const QString &programFolder,
                                           std::function<void(const QString &)> actionText,
                                           std::function<void(const QString &)> log)
    : m_programFolder(programFolder), m_actionText(std::move(actionText)), m_log(std::move(log)) {
    for (const QString &name : FilesOf(FolderOf(m_programFolder, QStringLiteral("Languages"))))
        if (IsLanguageFileName(name))
            m_languageFiles << name;

    const QString updateFolder = FolderOf(m_programFolder, QStringLiteral("Update/Language/"));
    // Keeps name, number and content together while sorting, so that the parallel lists filled
    // afterwards agree index by index.
    struct TFound {
        QString Name;
        int Number;
        std::shared_ptr<const TIniFile> Ini;
    };
    std::vector<TFound> found;
    for (const QString &name : FilesOf(updateFolder)) {
        auto ini = std::make_shared<TIniFile>();
        QString why = ReadUtf16Ini(updateFolder + name, *ini);
        if (why.isEmpty() && !ini->SectionExists(kMetadata))
            why = QStringLiteral("no [Metadata] section");
        if (!why.isEmpty()) {
            Log(QStringLiteral("Language update file skipped [%1]: %2").arg(updateFolder + name, why));
            continue;
        }
        const int number = ini->ReadInteger(kMetadata, QStringLiteral("Update"), 1);
        found.push_back({name, number, std::move(ini)});
    }
    // Files arrive in name order and the stable sort keeps it for equal numbers: a=3, b=1, c=3
    // becomes b, a, c.
    std::stable_sort(found.begin(), found.end(),
                     [](const TFound &a, const TFound &b) { return a.Number < b.Number; });
    for (TFound &file : found) {
        m_updateFiles << file.Name;
        m_updateNumbers << file.Number;
        m_updates.push_back(std::move(file.Ini));
    }
    m_highest = m_updateNumbers.isEmpty() ? -1 : m_updateNumbers.last();
}

TCore_LanguageUpdate::TCore_LanguageUpdate() = default;
TCore_LanguageUpdate::~TCore_LanguageUpdate() = default;

QString TCore_LanguageUpdate::LanguageOfFile(const QString &fileName) {
    // The folder part goes first, so an underscore in a folder name is not taken for the
    // separator. Only the first underscore of the name counts: "Language_Pt_BR.lng" gives "Pt_BR".
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype bar = name.indexOf(u'_');
    const QString rest = bar < 0 ? name : name.mid(bar + 1);
    const qsizetype dot = rest.indexOf(u'.');
    return dot < 0 ? rest : rest.left(dot);
}

void TCore_LanguageUpdate::Log(const QString &line) const {
    // Calling an empty std::function throws, and the callback is optional.
    if (m_log)
        m_log(line);
}

bool TCore_LanguageUpdate::ApplyUpdates() {
    if (m_updates.empty())
        return false;
    const QString folder = FolderOf(m_programFolder, QStringLiteral("Languages/"));
    bool written = false;
    for (const QString &name : m_languageFiles) {
        const QString path = folder + name;
        TIniFile language;
        if (const QString why = ReadUtf16Ini(path, language); !why.isEmpty()) {
            Log(QStringLiteral("Language file not updated [%1]: %2").arg(path, why));
            continue;
        }
        // A file without a Version counts as 0 and so receives every update numbered 1 or higher.
        int current = language.ReadInteger(kMetadata, QStringLiteral("Version"), 0);
        if (current >= m_highest)
            continue;
        const QString languageName = LanguageOfFile(name);
        // Every update above the version the file had: update files that
        // share a number are all applied, in their order.
        const int before = current;
        // Compares with the version before the loop, not the running one. With Version 2 and
        // updates 3, 3, 4, the first 3 raises current to 3, yet the second 3 is still above 2 and
        // is applied.
        for (size_t i = 0; i < m_updates.size(); ++i) {
            const int number = m_updateNumbers[int(i)];
            if (number <= before)
                continue;
            ApplyUpdateFile(*m_updates[i], number, languageName, language);
            current = std::max(current, number);
        }
        // The version goes out in the same write as the texts. If that write fails, the file keeps
        // its old version and the next run tries the same updates again.
        language.WriteInteger(kMetadata, QStringLiteral("Version"), current);
        language.WriteString(kMetadata, QStringLiteral("Date"),
                             QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        QString error;
        if (!TextCodec::WriteUtf16File(path, language.GetText(), &error)) {
            Log(QStringLiteral("Language file not updated [%1]: %2").arg(path, error));
            continue;
        }
        written = true;
    }
    return written;
}

void TCore_LanguageUpdate::ApplyUpdateFile(const TIniFile &update, int number, const QString &languageName,
                                           TIniFile &language) const {
    // Pads to at least three digits: 3 shows as 003, 1234 stays 1234.
    if (m_actionText)
        m_actionText(QString::asprintf("Processing Language Update >> %.3d", number));

    // The items present, by number; a count far above the items a damaged
    // file holds costs nothing.
    const int count = update.ReadInteger(kMetadata, QStringLiteral("Count"), 0);
    // The ordered map applies item 2 before item 10 wherever they stand in the file, so for the
    // same key the higher item wins. Of two sections with the same number, such as "TextItem-1"
    // and "TextItem-01", emplace keeps the first.
    std::map<int, QString> items;
    static const QString kItemPrefix = QStringLiteral("TextItem-");
    for (const QString &section : update.ReadSections()) {
        if (!section.startsWith(kItemPrefix, Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = section.mid(kItemPrefix.size()).toInt(&ok);
        if (ok && n >= 1 && n <= count)
            items.emplace(n, section);
    }

    for (const auto &[n, item] : items) {
        const QString section = update.ReadString(item, QStringLiteral("Section"), QString());
        QString key = update.ReadString(item, QStringLiteral("Key"), QStringLiteral("0x0"));
        const QString component = update.ReadString(item, QStringLiteral("Component"), QString());
        QString text = update.ReadString(item, languageName, QString());
        // An entry that is present but empty falls back to English just like a missing one.
        if (text.isEmpty())
            text = update.ReadString(item, QStringLiteral("English"), QString());

        if (section.isEmpty() || !IsWritableKey(key) || component.contains(u'=')) {
            Log(QStringLiteral("Language update %1: item [%2] skipped (no section or an unusable key)")
                    .arg(number)
                    .arg(item));
            continue;
        }

        // The language file may hold the id with four digits ("0x001A"):
        // the update then replaces that line instead of adding a second line
        // of the same id. A text marked by an earlier update counts as well.
        const QString digits = key.mid(2).rightJustified(4, u'0');
        const QString padded = QStringLiteral("0x") + digits;
        const QString paddedKey = padded + u'|' + component;
        if (!language.ReadString(section, paddedKey, QString()).isEmpty() ||
            !language.ReadString(section, paddedKey + u'@', QString()).isEmpty())
            key = padded;

        const QString lineKey = key + u'|' + component;
        // The new text is stored under the key with "@" appended, so the unmarked line has to go
        // or both would remain. For example, "0x1A|TXT_lblName" is removed and "0x1A|TXT_lblName@"
        // written.
        language.DeleteKey(section, lineKey);
        language.WriteString(section, lineKey + u'@', text);
    }
}
