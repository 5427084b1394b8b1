/*
 * Keeps the program's languages in memory and mirrors the added ones in an INI file. The
 * constructor puts four built-in entries first, LoadFromIni appends the stored ones, and
 * ScanFolder adds language files that no entry names yet. LoadFromIni has to run before the scan,
 * which compares file names with the list in memory and would otherwise store known languages
 * again under new sections. New entries pass through Add, which numbers them before they are
 * written; stored ones bypass it and keep their index.
 */
#include "core/LanguageList.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "model/Parameter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString KeyName = QStringLiteral("Name");
const QString KeyFileIndex = QStringLiteral("FileIndex");
const QString KeyFileName = QStringLiteral("FileName");
// Also read from the [Metadata] section of the language files, so a new spelling here would affect
// both formats.
const QString KeyImageIndex = QStringLiteral("ImageIndex");

} // namespace

// The clock is kept by reference and must outlive the list.
TApp_LanguageList::TApp_LanguageList(const QString &programFolder, IMonotonicClock &clock)
    : m_programFolder(FolderWithSlash(programFolder)), m_clock(clock) {
    AddBuiltIns();
}

QString TApp_LanguageList::IniFileName() const {
    return m_programFolder + QStringLiteral("Config/Language/Languages.ini");
}

void TApp_LanguageList::AddBuiltIns() {
    // The order fixes the file indexes: on an empty list these four calls get 1, 2, 3 and 4, and
    // TLanguageChoice relies on English being 2.
    AddLanguage(QStringLiteral("Deutsch"), QStringLiteral("Language_German.lng"), false, 55);
    AddLanguage(QStringLiteral("English"), QStringLiteral("Language_English.lng"), false, 76);
    AddLanguage(QStringLiteral("Italiano"), QStringLiteral("Language_Italian.lng"), false, 110);
    AddLanguage(QStringLiteral("Fran\u00E7ais"), QStringLiteral("Language_French.lng"), false, 74);
}

void TApp_LanguageList::LoadFromIni() {
    // A missing file is no error: the list then holds the built-in entries.
    if (!QFileInfo::exists(IniFileName()))
        return;
    const TIniFile ini(IniFileName());
    for (const QString &section : ini.ReadSections()) {
        auto entry = std::make_unique<TApp_Language>();
        entry->Key = section;
        // A section without FileIndex gets 0, not -1.
        entry->AssignIndexed(ini.ReadString(section, KeyName, QString()),
                             ini.ReadString(section, KeyFileName, QString()),
                             ini.ReadInteger(section, KeyFileIndex, 0),
                             ini.ReadInteger(section, KeyImageIndex, 0));
        entry->BuiltIn = false;
        m_entries.push_back(std::move(entry));
    }
}

void TApp_LanguageList::ScanIfEnabled(const TCore_Parameter &parameter) {
    if (parameter.AutoScanLanguage)
        ScanFolder();
}

void TApp_LanguageList::ScanFolder() {
    const QString folder = GetLanguagesFolder(m_programFolder);
    // Sorting by name makes the file indexes given to several new files follow their names.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &fileName : names) {
        // The folder holds other files too (flags, a read-me): only language
        // files are languages.
        if (!IsLanguageFileName(fileName) || ContainsFile(fileName))
            continue;
        // Read, not opened through TIniFile, which would convert an 8-bit
        // file in place: the scan only looks.
        TIniFile metadata;
        QString text;
        // An unreadable file leaves the metadata empty; its language is still added, with image
        // index -1.
        if (TextCodec::ReadTextFile(folder + fileName, text))
            metadata.SetText(text);
        auto entry = std::make_unique<TApp_Language>();
        entry->Assign(NameFromFileName(fileName), fileName,
                      metadata.ReadInteger(QStringLiteral("Metadata"), KeyImageIndex, -1));
        // A new entry counts as built-in until told otherwise.
        entry->BuiltIn = false;
        Add(std::move(entry), true);
    }
}

int TApp_LanguageList::AddLanguage(const QString &name, const QString &fileName, bool persist, int32_t imageIndex) {
    auto entry = std::make_unique<TApp_Language>();
    entry->Assign(name, fileName, imageIndex);
    return Add(std::move(entry), persist);
}

int TApp_LanguageList::Add(std::unique_ptr<TApp_Language> entry, bool persist) {
    // Must come before the write, which stores the index. An index other than -1 is kept
    // unchecked.
    if (entry->FileIndex == -1)
        entry->FileIndex = NextFileIndex();
    if (persist)
        WriteEntry(*entry);
    m_entries.push_back(std::move(entry));
    return Count() - 1;
}

int32_t TApp_LanguageList::NextFileIndex() const {
    // The largest index, not the last entry's: entries read from the file
    // keep their stored indexes, which need not ascend.
    int32_t largest = 0;
    for (const auto &entry : m_entries)
        largest = std::max(largest, entry->FileIndex);
    return largest + 1;
}

void TApp_LanguageList::Remove(const TApp_Language *entry) {
    const int index = IndexOf(entry);
    if (index >= 0)
        Delete(index);
}

void TApp_LanguageList::Delete(int index) {
    if (index < 0 || index >= Count())
        return;
    // The section goes first, as its key is read from the entry that the next line frees.
    EraseEntry(*m_entries[index]);
    m_entries.erase(m_entries.begin() + index);
}

bool TApp_LanguageList::WriteEntry(TApp_Language &entry) {
    const QString fileName = IniFileName();
    if (!QDir().mkpath(QFileInfo(fileName).path()))
        return false;
    TIniFile ini(fileName);
    // The tick count names the section. Two entries written within the same
    // tick take the next free number instead of waiting for the clock.
    int64_t tick = m_clock.NowMs();
    QString key = QString::number(tick);
    while (ContainsKey(key) || ini.SectionExists(key)) {
        // The number rises on each pass, so the loop ends: if 5000 is taken and the clock still
        // says 5000, 5001 is tried; if it says 5040, 5040 is.
        tick = std::max(m_clock.NowMs(), tick + 1);
        key = QString::number(tick);
    }
    // EraseEntry later finds the section by this key.
    entry.Key = key;
    ini.WriteString(key, KeyName, entry.Name);
    ini.WriteInteger(key, KeyFileIndex, entry.FileIndex);
    ini.WriteString(key, KeyFileName, entry.FileName);
    ini.WriteInteger(key, KeyImageIndex, entry.ImageIndex);
    return Saved(ini);
}

bool TApp_LanguageList::EraseEntry(const TApp_Language &entry) {
    if (entry.Key.isEmpty())
        return true;
    TIniFile ini(IniFileName());
    ini.EraseSection(entry.Key);
    return Saved(ini);
}

bool TApp_LanguageList::Saved(TIniFile &ini) const {
    if (ini.UpdateFile())
        return true;
    ReportSaveFailure(m_services, QStringLiteral("Language Manager"), ini.ErrorString());
    return false;
}

bool TApp_LanguageList::ContainsFile(const QString &fileName) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const auto &e) { return e->FileName == fileName; });
}

bool TApp_LanguageList::ContainsName(const QString &name) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e->Name == name; });
}

bool TApp_LanguageList::ContainsKey(const QString &key) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto &e) { return e->Key == key; });
}

TApp_Language *TApp_LanguageList::GetItem(int index) const {
    return index >= 0 && index < Count() ? m_entries[index].get() : nullptr;
}

// Built-in entries stand first, so they win over a stored entry with the same index. The pointer
// survives additions, because the vector holds owning pointers, and ends with Delete.
TApp_Language *TApp_LanguageList::FindByFileIndex(int32_t fileIndex) const {
    for (const auto &entry : m_entries) {
        if (entry->FileIndex == fileIndex)
            return entry.get();
    }
    return nullptr;
}

int TApp_LanguageList::IndexOf(const TApp_Language *entry) const {
    for (int i = 0; i < Count(); ++i) {
        if (m_entries[i].get() == entry)
            return i;
    }
    return -1;
}

// Only the first underscore counts: "Language_German_AT.lng" gives "German_AT".
QString TApp_LanguageList::NameFromFileName(const QString &fileName) {
    const qsizetype underscore = fileName.indexOf(u'_');
    QString name = underscore >= 0 ? fileName.mid(underscore + 1) : fileName;
    const qsizetype dot = name.indexOf(u'.');
    return dot >= 0 ? name.left(dot) : name;
}
