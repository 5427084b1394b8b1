#pragma once
// The languages the program offers.
//
// Four languages are built in; those added later (by the language dialog, by
// the scan of the Languages folder, by an installed language package) are kept
// in Config/Language/Languages.ini below the program folder, one section per
// language:
//
//   [81234567]          the entry's key: a tick count taken when it was written
//   Name=Español
//   FileIndex=5
//   FileName=Language_Spanish.lng
//   ImageIndex=197
//
// The file index identifies a language everywhere else: the configuration
// stores the chosen languages by it and the language objects find their
// entry by it. The configuration owns the program's one list.

#include "common/Clock.h"
#include "core/Language.h"
#include "platform/SaveFailures.h"

#include <QString>

#include <memory>
#include <vector>

class TCore_Parameter;
class TIniFile;

class TApp_LanguageList {
public:
    // programFolder: with or without a trailing '/'. clock: the tick source
    // of new section keys. Starts with the built-in entries.
    explicit TApp_LanguageList(const QString &programFolder, IMonotonicClock &clock = SystemClock());
    TApp_LanguageList(const TApp_LanguageList &) = delete;
    TApp_LanguageList &operator=(const TApp_LanguageList &) = delete;

    // Config/Language/Languages.ini below the program folder.
    QString IniFileName() const;
    // Where a failed write of Languages.ini is reported (ReportSaveFailure);
    // unset: the result alone says so.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }

    // Deutsch 1, English 2, Italiano 3, Français 4, not written to the file.
    void AddBuiltIns();
    // Appends one entry per section of Languages.ini (an 8-bit file is first
    // converted to UTF-16 in place) with its key and stored values, not
    // built-in, as they stand. A missing file adds nothing.
    void LoadFromIni();
    // ScanFolder when the settings file enables the scan ([AutoScan]
    // Language).
    void ScanIfEnabled(const TCore_Parameter &parameter);
    // Adds every language file of the Languages folder ("Language_<code>.lng",
    // IsLanguageFileName; hidden files left out) whose name no entry has yet
    // (letter case counts), named by NameFromFileName, with the image index
    // of its [Metadata] ImageIndex (-1 when missing), not built-in, written
    // to Languages.ini. Other files of the folder are passed over. Files are
    // only read, never converted.
    void ScanFolder();

    // A new entry with these values and the next file index; gives its
    // position in the list.
    int AddLanguage(const QString &name, const QString &fileName, bool persist, int32_t imageIndex);
    // Appends the entry, giving it the next file index when it has -1, and
    // first writes it to Languages.ini when persist is set. Its position.
    int Add(std::unique_ptr<TApp_Language> entry, bool persist);
    // 1 for an empty list, else one above the largest file index, so that a
    // new entry never takes the index of one already there.
    int32_t NextFileIndex() const;

    // Deletes the entry (found by identity); nothing when it is not in the
    // list.
    void Remove(const TApp_Language *entry);
    // For a valid position: erases the entry's section from Languages.ini and
    // frees the entry. Pointers to it become invalid.
    void Delete(int index);

    // Gives the entry a new key (the tick count's decimal text, taken anew
    // until neither the list nor the file has it) and writes its section.
    // False, with nothing written, when the folder or file cannot be written.
    bool WriteEntry(TApp_Language &entry);
    // Erases the entry's section; a built-in entry (no key) changes nothing.
    bool EraseEntry(const TApp_Language &entry);

    // Exact comparisons.
    bool ContainsFile(const QString &fileName) const;
    bool ContainsName(const QString &name) const;
    bool ContainsKey(const QString &key) const;

    int Count() const { return static_cast<int>(m_entries.size()); }
    // Null for a position outside the list.
    TApp_Language *GetItem(int index) const;
    // The first entry with that file index, or null.
    TApp_Language *FindByFileIndex(int32_t fileIndex) const;
    // Position of the entry (by identity), or -1.
    int IndexOf(const TApp_Language *entry) const;

    // The text after the first "_" (the whole name without one), cut before
    // its first ".": "Language_Spanish.lng" gives "Spanish".
    static QString NameFromFileName(const QString &fileName);

private:
    // The write's result; a failure reported with its cause.
    bool Saved(TIniFile &ini) const;

    QString m_programFolder;
    IMonotonicClock &m_clock;
    TCore_PlatformServicesSource m_services;
    std::vector<std::unique_ptr<TApp_Language>> m_entries;
};
