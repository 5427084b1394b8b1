#pragma once
// INI text held in memory: the answers of the maker's update service and the
// configuration texts of update packages, which arrive as one string where
// line breaks may be written as "<br>".
//
// The parsing is deliberately looser than that of an INI file, and the
// look-ups rely on it: every "[" starts a new section (also one inside a
// value), the text up to the next "]" is the section's name, and a key is
// found in the first line that contains it anywhere. Section names and keys
// are compared with letter case.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One section: its name as written between the brackets (not trimmed) and
// its non-empty body lines, each trimmed.
class TIniItem {
public:
    explicit TIniItem(const QString &name = QString()) : name_(name) {}

    const QString &Name() const { return name_; }
    const QStringList &Lines() const { return lines_; }

    // Adds the lines of a section body: "<br>" counts as a line break; every
    // line is trimmed of blanks and control characters; empty lines are
    // dropped.
    void AddLines(const QString &text);
    // The text after the first "=" of the first line that contains the key
    // anywhere (the whole line when it has no "="). False, with the value
    // left as it was, when no line contains the key.
    bool GetValue(const QString &key, QString &value) const;

private:
    QString name_;
    QStringList lines_;
};

class TIniText {
public:
    TIniText() = default;
    explicit TIniText(const QString &text) { Parse(text); }

    void Clear() { sections_.clear(); }
    int Count() const { return int(sections_.size()); }
    // The section at the index; nullptr when the index is out of range.
    const TIniItem *GetSection(int index) const;

    // Reads a text file (encoding by byte-order mark, UTF-8 or Windows-1252
    // without one), joins its lines with CR LF and parses the result; the
    // sections are added to those held. False when the file cannot be read.
    bool LoadFromFile(const QString &fileName);
    // Adds the sections of the text. A text without any "]" adds nothing; a
    // section header cut off at the end (a "[" with no "]" after it) ends the
    // parse, so a damaged answer from the network can never make it loop.
    void Parse(const QString &text);

    // The value of the key in the first section of that name, else the
    // default.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // The value as an integer (TextToInt); a value that is not one, or a
    // missing key, gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // The answer of a service request: "Ok" is true, "Nok" false; any other
    // value goes through the program's boolean words (TextToBool), and a value
    // that is none of them gives the default. A missing section or key reads
    // as "False" and so gives false, whatever the default.
    bool ReadResult(const QString &section, const QString &key, bool defaultValue) const;
    // "Major.Minor.Release.Compilation" of the section; a missing key leaves
    // its part empty, so a missing section gives "...".
    QString ReadVersion(const QString &section) const;

private:
    std::vector<std::unique_ptr<TIniItem>> sections_;
};
