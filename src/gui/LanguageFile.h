#pragma once
// A language file as the translation editor reads, edits and writes it.
//
// The run-time reader (core/Language.h) only looks at text lines; the editor
// also keeps the file's structure: its sections in file order, the texts of
// each section with their symbolic names and "@" marks, the [Metadata] lines
// and whatever else the file holds, so that writing the file back loses
// nothing the file held:
//
//   0x1000|TXT_EARLY=...     lines before the first section header: kept and
//                            written back first, as they stand
//   [Metadata]
//   Version=3                every metadata line is kept in its order; a file
//   Date=05.03.2026 14:07    without Version or Date gets "Version=1" and
//   ISO2=GB                  "Date=" in front of the others
//   ImageIndex=76
//
//   [General]                a section: its header line as read, then its
//   0x1075|TXT_HELLO=Hello   text lines, written as "0x%X|TXT_%s=%s" (the id
//   0x1076|TXT_BYE@=Bye      in upper-case hexadecimal without leading zeros;
//   ; a note                 "@=" for a text not yet reviewed); any other line
//                            of the section stays where it stood; one blank
//                            line closes each section
//
// Texts are kept escaped as the file has them ("\\" and "\n"); EscapeText
// and UnescapeText convert between the file's form and what a memo shows.
// A text line whose id is not a number in 0 to 0xFFFFE (which no text table
// can take) is kept as it stands but not offered for editing.
//
// The untranslated texts (marked "@") are also gathered in a pseudo-section,
// the first section of both lists, which is never written.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One text of a language file.
class TCore_LanguageItem {
public:
    // As written in the file, escapes included.
    QString Text;
    // Marked "@": added or replaced by the language update, not yet reviewed.
    bool Missing = false;
    // The header line of its section.
    QString SectionName;
    int32_t Id = -1;
    // The symbolic name: after "TXT_", without "@".
    QString Name;
};

// One section: a section of the file (written; owns its items) or the
// pseudo-section of untranslated texts (not written; refers to items of the
// written sections).
class TCore_LanguageSection {
public:
    TCore_LanguageSection(const QString &name, bool written) : Name(name), m_written(written) {}
    TCore_LanguageSection(const TCore_LanguageSection &) = delete;
    TCore_LanguageSection &operator=(const TCore_LanguageSection &) = delete;

    // The header line as read, brackets included ("[General]"); for the
    // pseudo-section its display name.
    QString Name;
    bool Written() const { return m_written; }

    const std::vector<TCore_LanguageItem *> &Items() const { return m_items; }
    int Count() const { return int(m_items.size()); }
    TCore_LanguageItem *Item(int index) const;
    // The first item with that id; null when there is none.
    TCore_LanguageItem *FindById(int32_t id) const;

    // A written section takes the item over; the pseudo-section only refers
    // to it.
    TCore_LanguageItem *AddItem(std::unique_ptr<TCore_LanguageItem> item);
    void AddReference(TCore_LanguageItem *item);
    // A line of a written section that is no editable text: written back at
    // the place where it stood among the items.
    void AddOtherLine(const QString &line);

    // The section's lines as the writer puts them into the file, header line
    // included, without the closing blank line.
    QStringList Lines() const;

private:
    bool m_written;
    std::vector<std::unique_ptr<TCore_LanguageItem>> m_owned;
    std::vector<TCore_LanguageItem *> m_items;
    QHash<int32_t, TCore_LanguageItem *> m_byId;
    // (number of items before the line, the line)
    std::vector<std::pair<int, QString>> m_otherLines;
};

class TCore_LanguageFile {
public:
    // What a reading is for: the edited language keeps the metadata and
    // takes the "@" marks; a reference language ignores its metadata, keeps
    // "@" in the names and gathers into its pseudo-section the ids that are
    // untranslated in the edited language, so that both pseudo-sections line
    // up.
    struct TReadOptions {
        QString PseudoSectionName;
        bool Reference = false;
        QSet<int32_t> UntranslatedIds;
    };
    // Called after each line read with the text lines and section headers
    // read so far.
    using TProgress = std::function<void(int texts, int sections)>;

    TCore_LanguageFile() = default;
    TCore_LanguageFile(const TCore_LanguageFile &) = delete;
    TCore_LanguageFile &operator=(const TCore_LanguageFile &) = delete;

    // Forgets everything read.
    void Clear();
    // Reads the lines of a file (without line ends) after Clear.
    void Read(const QStringList &lines, const TReadOptions &options, const TProgress &progress = {});
    // Reads the file (UTF-16 with mark, or 8-bit text). False, with nothing
    // read, when it cannot be read.
    bool ReadFile(const QString &path, const TReadOptions &options, const TProgress &progress = {});

    // The sections in file order, the pseudo-section first.
    const std::vector<std::unique_ptr<TCore_LanguageSection>> &Sections() const { return m_sections; }
    // The same sections in display order: the pseudo-section first, then by
    // name with letter case ignored (equal names keep their file order).
    const std::vector<TCore_LanguageSection *> &DisplaySections() const { return m_display; }
    TCore_LanguageSection *PseudoSection() const;
    // The first section of that name; null when there is none.
    TCore_LanguageSection *FindSection(const QString &name) const;
    // The ids of the items marked "@".
    QSet<int32_t> UntranslatedIds() const;

    // Lines with "=" read in text mode, also those before the first section.
    int TextCount() const { return m_textCount; }
    // The [Metadata] lines as read.
    const QStringList &MetadataLines() const { return m_metadata; }
    // The lines before the first section header.
    const QStringList &LeadingLines() const { return m_leading; }

    // The file as the writer lays it out (see the header), each line ended
    // by CR LF.
    QString ToText() const;
    // Writes ToText as UTF-16 LE with mark, replacing the file only once the
    // whole text is written. False when it cannot be written, with
    // "<file>: <cause>" in *error (when given); the file is then unchanged.
    bool WriteFile(const QString &path, QString *error = nullptr) const;

    // Counting for the progress form: lines beginning with "0", and lines
    // beginning with "[" other than "[Metadata]".
    static int CountTextLines(const QStringList &lines);
    static int CountSectionLines(const QStringList &lines);

    // The memo's text to the file's form: each "\" becomes "\\", each line
    // break (CR LF, LF or CR) becomes "\n".
    static QString EscapeText(const QString &text);
    // The file's form to what a memo shows: as the run-time reader unescapes
    // ("\\" a backslash, "\n" a line break, a backslash before any other
    // character drops both, a backslash at the very end stays), with LF as
    // line break.
    static QString UnescapeText(const QString &text);

private:
    void ReadTextLine(const QString &line, TCore_LanguageSection *section, const TReadOptions &options);
    void SortDisplay();

    std::vector<std::unique_ptr<TCore_LanguageSection>> m_sections;
    std::vector<TCore_LanguageSection *> m_display;
    QStringList m_metadata;
    QStringList m_leading;
    int m_textCount = 0;
};
