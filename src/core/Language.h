#pragma once
// Language texts: the text table of one language, the language object the
// program asks for texts, and the entry that describes one available language.
//
// Every visible text and every report text is a numeric text id looked up in
// a language file, Languages/Language_<code>.lng below the program folder.
// The file is UTF-16 LE with the mark FF FE and CR LF line ends, laid out like
// an INI file:
//
//   [Metadata]
//   Version=1
//   Date=05.03.2026 14:07:09
//   ISO2=GB
//   ImageIndex=76
//
//   [Any section name]
//   0x1075|TXT_HELLO=Hello
//   0x1076|TXT_BYE@=Bye
//
// A text line is the id (hexadecimal after "0x" or "$", or decimal; leading
// zeros allowed), "|", a symbolic name that only the translation editor uses,
// "=", and the text. An "@" right before "=" marks a text the language update
// added and no translator has reviewed yet; it reads like any other. Inside a
// text "\\" is a backslash and "\n" a line break (CR LF); a backslash followed
// by any other character drops both, and a backslash at the very end of the
// line stays. Sections and metadata do not matter for reading texts.
//
// The core holds two language objects: one for the user interface and one for
// reports. Both belong to the main thread.

#include "common/TextSource.h"
#include "platform/EventBus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TApp_LanguageList;

// Shows one message of the language loader (a missing file, the duplicate
// text ids of one load). The default shows a plain warning box when the
// program has a screen, and writes a warning to the debug output otherwise;
// it never blocks in a program without a screen. The core reports through
// its own (the start-up's messages together, none in a box during a smoke
// test); tests install a reporter that collects.
using TLanguageReporter = std::function<void(const QString &message)>;
void DefaultLanguageReporter(const QString &message);

// One text of a table.
struct TLanguageTextEntry {
    int32_t Id = 0;
    QString Text;
};

// The text table of one language: the texts in the order they were read, and
// a direct index over the whole id range, so a lookup costs two array reads
// (all forms are labelled anew at every language change).
class TCore_LanguageManager {
public:
    // Ids 0 to 0xFFFFE have slots; any other id has no text.
    static constexpr int32_t MaxTextId = 0xFFFFE;
    // How many duplicates the message of one load lists line by line.
    static constexpr int ShownDuplicates = 10;

    explicit TCore_LanguageManager(TLanguageReporter reporter = {});
    TCore_LanguageManager(const TCore_LanguageManager &) = delete;
    TCore_LanguageManager &operator=(const TCore_LanguageManager &) = delete;

    void SetReporter(TLanguageReporter reporter);

    // Forgets every text.
    void Clear();
    // Adds the text, trimmed of blanks and control characters at both ends,
    // under the id; the new text wins over one the id has already. Such a
    // duplicate is reported at once (DuplicatesMessage) unless a file is
    // being loaded, which reports its duplicates together. An id outside 0
    // to MaxTextId is ignored; false then.
    bool AddText(int32_t id, const QString &text);
    // The text of the id, or "0x" and the id in upper-case hexadecimal without
    // leading zeros (4213 gives "0x1075") when it has none.
    QString GetText(int32_t id) const;
    bool HasText(int32_t id) const;
    // Texts in the order they were added (replaced duplicates included).
    const std::vector<TLanguageTextEntry> &Entries() const { return m_entries; }

    // Clears the table and reads the file (see the file format above). A
    // file without a UTF-16 byte-order mark is first rewritten in place as
    // UTF-16 LE with the mark. Lines without both "=" and "|", and lines whose
    // id is not a number or lies outside the table, are skipped. False, with
    // the table empty, when the file is missing ("Language file %s not
    // found.", reported) or cannot be read.
    //
    // The duplicate text ids of the file are reported once, after the whole
    // file was read, however many there are: one row of the message log
    // names the file and every duplicate id, and one message
    // (DuplicatesMessage) lists the first few.
    bool LoadFromFile(const QString &path);
    // The text lines of the last load whose id had a text already, in file
    // order, with the text as read.
    const std::vector<TLanguageTextEntry> &LoadDuplicates() const { return m_duplicates; }

    // The escapes of the file format.
    static QString Unescape(const QString &text);
    // "0x" and the id in upper-case hexadecimal without leading zeros.
    static QString IdText(int32_t id);
    // The message about duplicates: for a file (path) a first line naming it
    // and their number; then "Duplicate text id: 0x%X / %s" with the text as
    // read for each of the first ShownDuplicates, and a last line with the
    // number of the others. A text added on its own (no path) gives its one
    // line.
    static QString DuplicatesMessage(const QString &path, const std::vector<TLanguageTextEntry> &duplicates);

private:
    void Report(const QString &message) const;
    void ReportDuplicates(const QString &path) const;

    std::vector<TLanguageTextEntry> m_entries;
    // While a file is loaded: its duplicates, reported when it is read.
    std::vector<TLanguageTextEntry> m_duplicates;
    bool m_loading = false;
    // One slot per id 0 to MaxTextId: the position of its entry, or -1.
    std::vector<int32_t> m_index;
    TLanguageReporter m_reporter;
};

// One available language. The language list owns the entries; language
// objects only borrow them.
class TApp_Language {
public:
    TApp_Language() = default;

    // Name, key, file name and source path empty, file index -1, image index
    // 0, built-in.
    void Clear();
    // Sets name, file name and image index; the file index becomes -1 so the
    // list gives it one when it adds the entry.
    void Assign(const QString &name, const QString &fileName, int32_t imageIndex);
    void AssignIndexed(const QString &name, const QString &fileName, int32_t fileIndex, int32_t imageIndex);
    // The program folder, "Languages/" and the file name.
    QString GetFilePath(const QString &programFolder) const;

    // Display name ("English").
    QString Name;
    // The entry's section in Config/Language/Languages.ini; empty for the
    // built-in languages.
    QString Key;
    // Identifies the language everywhere else (the configuration stores it);
    // -1 until the list gives one.
    int32_t FileIndex = -1;
    // "Language_", the language code and ".lng", without folder.
    QString FileName;
    // Flag image in the image list of the language dialogs.
    int32_t ImageIndex = 0;
    // Full path of the file the entry is being imported from (import only).
    QString SourcePath;
    // True for the four languages the program brings along.
    bool BuiltIn = true;
};

// The languages chosen in the configuration ([Language] Program, Report and
// Voice of config.ini), as file indexes; English (2) by default.
struct TLanguageChoice {
    int32_t Program = 2;
    int32_t Report = 2;
    int32_t Voice = 2;
    bool operator==(const TLanguageChoice &) const = default;
};

// The program folder followed by "Languages/".
QString GetLanguagesFolder(const QString &programFolder);
// The entry's file name with every "Language_" and ".lng" removed (letter case
// counts): "Language_English.lng" gives "English". Names the help sub-folder
// of the language.
QString GetLanguageCode(const TApp_Language &entry);

// The language object: the texts of the current language for the rest of the
// program. Observers (the form setup, which labels every form anew) hear of
// every switch and every reload.
class TCore_Language : public TObservable, public ITextSource {
public:
    // programFolder: with or without a trailing '/'. languages: the program's
    // language list (owned by the configuration), looked up by file index at
    // every switch; may be null, then no language has an entry.
    TCore_Language(const QString &programFolder, const TApp_LanguageList *languages,
                   TLanguageReporter reporter = {});

    // Switches to the language with that file index. Without force, the same
    // index as now only looks its entry up again: nothing is read and nobody
    // is notified. Otherwise the entry's file is read (the English file when
    // that fails or when no entry has the index), the index becomes current
    // even without an entry, the configuration sender is called and the
    // observers are notified. Always true.
    bool SetLanguage(int32_t index, bool force);
    // Reads the current entry's file again (no English fallback). Without an
    // entry the index picks a built-in file (1 German, 3 Italian, 4 French,
    // -1 none: the table keeps its texts, any other English). Notifies.
    void Reload();

    int32_t GetLanguageIndex() const { return m_index; }
    // Looks the current index up in the list again, makes the entry found
    // current and gives its full file path; empty when there is none.
    QString GetLanguageFileName();
    // The file index of the current entry; -1 when no entry is current
    // (after switching to an index the list does not have), which matches no
    // entry the list has given an index.
    int32_t GetFileIndex() const;
    const TApp_Language *CurrentEntry() const { return m_entry; }

    QString GetText(int id) const override { return m_table.GetText(id); }
    bool HasText(int id) const override { return m_table.HasText(id); }
    const TCore_LanguageManager &Table() const { return m_table; }

    // Called at every switch (not at a reload) so that connected clients
    // learn the language; the core sets it once its interface manager exists.
    void SetConfigurationSender(std::function<void()> sender) { m_sendConfiguration = std::move(sender); }

private:
    const TApp_Language *FindEntry(int32_t index) const;

    QString m_programFolder;
    QString m_folder;
    const TApp_LanguageList *m_languages;
    int32_t m_index = -1;
    const TApp_Language *m_entry = nullptr;
    TCore_LanguageManager m_table;
    std::function<void()> m_sendConfiguration;
};
