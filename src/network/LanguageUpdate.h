#pragma once
// The language-file update: numbered language update files in
// Update/Language/ are merged, in ascending order, into every language
// file in Languages/ whose [Metadata] Version is below their number.
//
// An update file is UTF-16 LE INI text:
//
//   [Metadata]
//   Update=3            its number (1 when missing)
//   Count=2             how many [TextItem-<n>] sections it holds
//   [TextItem-1]
//   Section=Common      the language file's section
//   Key=0x1A            the text id
//   Component=TXT_lblName
//   English=Name        one key per language; English is the fallback
//   German=Name
//
// A language file receives every update whose number is above its Version
// (also several that share a number, in file-name order) and ends with the
// highest number. Only language files (IsLanguageFileName) are touched; each is rewritten
// whole by temp file and rename. An update file that cannot be read (not
// UTF-16 text with its byte-order mark, damaged, without [Metadata]) and a
// language file that cannot be read or written are logged and left as they
// are; the start-up goes on. Update files are never changed.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TIniFile;

class TCore_LanguageUpdate {
public:
    // Lists both folders and sorts the update files by their number.
    // actionText receives the splash texts ("Processing Language Update >>
    // 003"); log receives one line per file that could not be handled.
    explicit TCore_LanguageUpdate(const QString &programFolder,
                                  std::function<void(const QString &text)> actionText = {},
                                  std::function<void(const QString &line)> log = {});
    TCore_LanguageUpdate();  // nothing to do (no program folder)
    ~TCore_LanguageUpdate();
    TCore_LanguageUpdate(const TCore_LanguageUpdate &) = delete;
    TCore_LanguageUpdate &operator=(const TCore_LanguageUpdate &) = delete;

    // Brings every language file up to the highest update number; true
    // when at least one file was written.
    bool ApplyUpdates();

    // Names only, sorted by name.
    const QStringList &LanguageFiles() const { return m_languageFiles; }
    // Names only, sorted by update number (equal numbers keep name order);
    // update files that could not be read are not listed.
    const QStringList &UpdateFiles() const { return m_updateFiles; }
    const QList<int> &UpdateNumbers() const { return m_updateNumbers; }
    // -1 when there is no update file.
    int HighestUpdate() const { return m_highest; }

    // The language a language file holds: the text after the first "_" up
    // to the following "."; without "_" the text before the first ".".
    // "Language_German.lng" gives "German".
    static QString LanguageOfFile(const QString &fileName);

private:
    void Log(const QString &line) const;
    // Applies one update file to the language file's content.
    void ApplyUpdateFile(const TIniFile &update, int number, const QString &languageName, TIniFile &language) const;

    QString m_programFolder;
    std::function<void(const QString &)> m_actionText;
    std::function<void(const QString &)> m_log;
    QStringList m_languageFiles;
    QStringList m_updateFiles;
    QList<int> m_updateNumbers;
    // The update files' contents, in the order of m_updateFiles.
    std::vector<std::shared_ptr<const TIniFile>> m_updates;
    int m_highest = -1;
};
