#pragma once
// The program's INI files in memory, and the value conversions they share.
//
// Configuration, language lists and templates are UTF-16 LE INI files that
// are read whole, changed in memory and written back whole. TIniFile keeps
// everything a file holds (section and key order, keys nobody asks for,
// comments, blank lines, lines before the first section, duplicate keys) so
// that writing a file back loses nothing, and it finds sections and keys
// without regard to letter case through hash tables on the lower-cased names.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Text to boolean, the program's rule everywhere: the words "YES", "TRUE",
// "WAHR", "1" (and the extra true word, see SetExtraBoolWords) are true;
// "NO", "FALSE", "FALSCH", "0" (and the extra false word) are false; letter
// case is ignored. Any other integer (TextToInt) is true when not 0. Anything
// else gives the default, and *ok (when given) becomes false.
bool TextToBool(const QString &text, bool defaultValue, bool *ok = nullptr);

// Sets the fifth true and false word of TextToBool for the whole process (the
// settings file installs its [Format] True and False words); empty texts
// remove them again. Safe to call while other threads convert.
void SetExtraBoolWords(const QString &trueWord, const QString &falseWord);

// Text to a 32-bit integer: decimal with an optional sign, or hexadecimal
// after "0x", "0X" or "$" (also after a sign) with at most eight digits, which
// wrap into the signed range ("0xFFFFFFFF" gives -1). Blanks around the number
// are allowed. A decimal value outside the 32-bit range, or any other text,
// gives the default, and *ok (when given) becomes false.
int TextToInt(const QString &text, int defaultValue, bool *ok = nullptr);

class TIniFile {
public:
    // An empty object with no file behind it (SetText/GetText use).
    TIniFile();
    // Reads the file whole. A missing file gives an empty object that
    // UpdateFile creates. A file without the UTF-16 LE mark FF FE is first
    // converted in place (ConvertTextFileToUnicode). A file that exists but
    // cannot be read leaves the object empty and makes UpdateFile refuse to
    // write, so that the file is not replaced by a nearly empty one.
    explicit TIniFile(const QString &fileName);
    ~TIniFile();

    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const { return fileName_; }
    // The file exists but could not be read (no permission, a folder in its
    // place): the object is empty and UpdateFile refuses to write.
    bool ReadFailed() const { return readFailed_; }

    // Replaces the whole content by the INI text; GetText gives it back with
    // CR LF after every line. A text read and given back unchanged is equal
    // to the original apart from its line ends.
    void SetText(const QString &text);
    QString GetText() const;

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;

    // Every read takes the first section and the first key of that name.
    // Values are read without the blanks and control characters at their
    // ends, except by ReadStringUntrimmed.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value exactly as it stands after the first "=" of its line, blanks
    // at either end kept: "TimeSeparator= : " gives " : ". For the values
    // whose blanks count, such as a separator or the texts put around a code.
    QString ReadStringUntrimmed(const QString &section, const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    // A decimal number with "." (or a single "," as older files may hold)
    // as decimal separator; any other text gives the default.
    double ReadFloat(const QString &section, const QString &key, double defaultValue) const;

    // Every write changes the first key of that name, or adds the key after
    // the last line of its section that is not blank (creating the section
    // at the end when missing). Writing the value a key holds already leaves
    // its line as written in the file. Line breaks in names and values
    // become blanks, so that a value can never start a new line or section,
    // and blanks at their ends are dropped, as reading the file back would.
    // An empty key writes nothing. A key must not hold "=" nor start with
    // ";" or "[" (it would not read back as that key).
    void WriteString(const QString &section, const QString &key, const QString &value);
    // As WriteString, but the value keeps the blanks at its ends, so that
    // ReadStringUntrimmed gives it back as written (ReadString still gives
    // it trimmed).
    void WriteStringUntrimmed(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    // Writes "1" or "0".
    void WriteBool(const QString &section, const QString &key, bool value);
    // Shortest text that reads back as the same number, with "." always.
    void WriteFloat(const QString &section, const QString &key, double value);

    // Key names of the section in file order, each name once.
    QStringList ReadSection(const QString &section) const;
    // Section names in file order, each name once.
    QStringList ReadSections() const;
    // Every key line of the section as "key=value", duplicates included.
    QStringList ReadSectionValues(const QString &section) const;

    // Removes every section of that name with all its lines.
    void EraseSection(const QString &section);
    // Removes every line of that key from the first section of that name.
    void DeleteKey(const QString &section, const QString &key);
    // Removes everything, also comments and lines before the first section.
    void Clear();

    // Writes the whole content to the file as UTF-16 LE with the mark FF FE
    // and CR LF line ends, creating its folder when missing. The file is
    // replaced whole or not at all (WriteFileAtomically): a full disk or any
    // other write error leaves it as it was. False when there is no file
    // name, when the file could not be read at construction, or when the
    // folder or file cannot be written; ErrorString then says why.
    bool UpdateFile();
    // Why the last UpdateFile failed ("<file>: <cause>"); empty after one
    // that succeeded.
    const QString &ErrorString() const { return error_; }

private:
    struct Line;
    struct Section;

    Section *FindSection(const QString &section) const;
    const Line *FindLine(const QString &section, const QString &key) const;
    void Write(const QString &section, const QString &key, const QString &value, bool trimmed);
    Section *AddSection(const QString &name);
    void IndexSection(Section *section);
    void RebuildSectionIndex();

    QString fileName_;
    bool readFailed_ = false;
    QString error_;
    // Lines before the first section header.
    std::unique_ptr<Section> preamble_;
    std::vector<std::unique_ptr<Section>> sections_;
    // Lower-cased name → the first section of that name.
    QHash<QString, Section *> sectionIndex_;
};
