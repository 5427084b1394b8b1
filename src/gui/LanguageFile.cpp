/*
 * Parses the lines of a language file into sections and items, and lays the edited state out again
 * as text. Read sorts lines by a small state machine (before the first header, metadata, section
 * text) and hands text lines to ReadTextLine, which fills the current section and, for
 * untranslated ids, the pseudo-section. Written sections own their items, while the pseudo-section
 * and the display list hold plain pointers to the same objects, so an edit shows in both places
 * and reaches ToText. Those pointers last only until the next Clear, Read or ReadFile.
 */
#include "gui/LanguageFile.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "core/Language.h"

#include <algorithm>

namespace {

const QString MetadataHeader = QStringLiteral("[Metadata]");

// The key of a "key=value" line; empty when the line has no "=".
QString KeyOf(const QString &line) {
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QString() : line.left(equals);
}

// The mark comes from Missing, not from Name, so clearing that flag is enough to drop the "@" at
// the next write.
QString ItemLine(const TCore_LanguageItem &item) {
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(item.Id), 16).toUpper() +
           QStringLiteral("|TXT_") + item.Name + (item.Missing ? QStringLiteral("@=") : QStringLiteral("=")) +
           item.Text;
}

} // namespace

// ---- TCore_LanguageSection --------------------------------------------------

TCore_LanguageItem *TCore_LanguageSection::Item(int index) const {
    return index >= 0 && index < Count() ? m_items[index] : nullptr;
}

TCore_LanguageItem *TCore_LanguageSection::FindById(int32_t id) const {
    return m_byId.value(id, nullptr);
}

TCore_LanguageItem *TCore_LanguageSection::AddItem(std::unique_ptr<TCore_LanguageItem> item) {
    TCore_LanguageItem *added = item.get();
    m_owned.push_back(std::move(item));
    AddReference(added);
    return added;
}

// With a repeated id the first item stays the one FindById returns, yet the later one still enters
// m_items and is therefore listed and written.
void TCore_LanguageSection::AddReference(TCore_LanguageItem *item) {
    m_items.push_back(item);
    if (!m_byId.contains(item->Id))
        m_byId.insert(item->Id, item);
}

void TCore_LanguageSection::AddOtherLine(const QString &line) {
    // The current item count serves as position: a note read after two items is stored as (2,
    // note) and comes out between the second and third.
    m_otherLines.emplace_back(Count(), line);
}

QStringList TCore_LanguageSection::Lines() const {
    QStringList lines{Name};
    auto other = m_otherLines.begin();
    // Runs one step past the last item so that lines stored after it are written too. The single
    // pass over m_otherLines relies on their positions never decreasing, which holds because items
    // are only appended.
    for (int i = 0; i <= Count(); ++i) {
        for (; other != m_otherLines.end() && other->first == i; ++other)
            lines << other->second;
        if (i < Count())
            lines << ItemLine(*m_items[i]);
    }
    return lines;
}

// ---- TCore_LanguageFile -----------------------------------------------------

void TCore_LanguageFile::Clear() {
    // The display list points into m_sections, so it is emptied before the sections are destroyed.
    m_display.clear();
    m_sections.clear();
    m_metadata.clear();
    m_leading.clear();
    m_textCount = 0;
}

void TCore_LanguageFile::Read(const QStringList &lines, const TReadOptions &options, const TProgress &progress) {
    Clear();
    // The pseudo-section must be created first: ReadTextLine, PseudoSection and SortDisplay take
    // the front entry for it.
    m_sections.push_back(std::make_unique<TCore_LanguageSection>(options.PseudoSectionName, false));
    m_display.push_back(m_sections.front().get());

    enum { TextMode, MetadataMode } mode = TextMode;
    TCore_LanguageSection *section = nullptr;
    bool headerSeen = false;
    int sectionCount = 0;
    for (const QString &line : lines) {
        // Blank lines are dropped here because ToText puts in its own after the metadata and after
        // each section.
        if (line.isEmpty())
            continue;
        const bool hasEquals = line.contains(u'=');
        // The "=" test keeps a text such as "0x1075|TXT_HELLO=[Hello]" from being taken for a
        // header.
        if (!hasEquals && line.contains(u'[')) {
            headerSeen = true;
            if (line == MetadataHeader) {
                // The header line itself is not stored, since ToText writes it anew. Text mode
                // returns only with a new section, so section is never null when a text line is
                // handled.
                mode = MetadataMode;
            } else {
                m_sections.push_back(std::make_unique<TCore_LanguageSection>(line, true));
                section = m_sections.back().get();
                m_display.push_back(section);
                mode = TextMode;
                ++sectionCount;
            }
        } else if (!headerSeen) {
            // Before the first header: not shown, but written back as it is.
            if (hasEquals)
                ++m_textCount;
            if (!options.Reference)
                m_leading << line;
        } else if (mode == MetadataMode) {
            if (!options.Reference)
                m_metadata << line;
        } else if (!hasEquals) {
            // Lines with "=" in text mode before any section header were
            // handled above; here a section is current.
            section->AddOtherLine(line);
        } else {
            ++m_textCount;
            ReadTextLine(line, section, options);
        }
        if (progress)
            progress(m_textCount, sectionCount);
    }
    SortDisplay();
}

void TCore_LanguageFile::ReadTextLine(const QString &line, TCore_LanguageSection *section,
                                      const TReadOptions &options) {
    // The first "=" ends the key and the bar is sought only within the key, so the text may itself
    // contain "=" or "|". "0x1076|TXT_BYE@=Bye" gives id 0x1076, name "BYE" and Missing set.
    const qsizetype equals = line.indexOf(u'=');
    const QString key = line.left(equals);
    const qsizetype bar = key.indexOf(u'|');
    bool isNumber = false;
    const int id = bar < 0 ? -1 : TextToInt(key.left(bar), -1, &isNumber);
    // No text table has a place for such a line: it is kept, not edited.
    if (!isNumber || id < 0 || id > TCore_LanguageManager::MaxTextId) {
        section->AddOtherLine(line);
        return;
    }
    auto item = std::make_unique<TCore_LanguageItem>();
    item->Id = id;
    item->SectionName = section->Name;
    item->Text = line.mid(equals + 1);
    item->Name = key.mid(bar + 1);
    if (item->Name.startsWith(QStringLiteral("TXT_")))
        item->Name.remove(0, 4);
    if (!options.Reference && item->Name.contains(u'@')) {
        item->Name.remove(u'@');
        item->Missing = true;
    }
    // Worked out before the item is moved into the section, because item is null afterwards.
    const bool untranslated = options.Reference ? options.UntranslatedIds.contains(id) : item->Missing;
    TCore_LanguageItem *added = section->AddItem(std::move(item));
    if (untranslated)
        m_sections.front()->AddReference(added);
}

bool TCore_LanguageFile::ReadFile(const QString &path, const TReadOptions &options, const TProgress &progress) {
    // Clearing before the file is opened makes a failed read leave an empty object instead of the
    // previous language's texts.
    Clear();
    QString content;
    if (!TextCodec::ReadTextFile(path, content))
        return false;
    Read(TextCodec::SplitLines(content), options, progress);
    return true;
}

void TCore_LanguageFile::SortDisplay() {
    if (m_display.empty())
        return;
    // Sorting starts at the second entry to keep the pseudo-section on top. Only the display list
    // is reordered; m_sections keeps the order in which ToText writes.
    std::stable_sort(m_display.begin() + 1, m_display.end(),
                     [](const TCore_LanguageSection *a, const TCore_LanguageSection *b) {
                         return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
                     });
}

TCore_LanguageSection *TCore_LanguageFile::PseudoSection() const {
    return m_sections.empty() ? nullptr : m_sections.front().get();
}

// The comparison is exact, letter case included, and the pseudo-section's display name can match
// as well.
TCore_LanguageSection *TCore_LanguageFile::FindSection(const QString &name) const {
    for (const auto &section : m_sections) {
        if (section->Name == name)
            return section.get();
    }
    return nullptr;
}

QSet<int32_t> TCore_LanguageFile::UntranslatedIds() const {
    QSet<int32_t> ids;
    for (const auto &section : m_sections) {
        // The pseudo-section only repeats items of the written sections, so it is skipped.
        if (!section->Written())
            continue;
        for (const TCore_LanguageItem *item : section->Items()) {
            if (item->Missing)
                ids.insert(item->Id);
        }
    }
    return ids;
}

// A file without metadata or sections gives "[Metadata]", "Version=1", "Date=" and a blank line.
// The empty string after each block becomes that blank line in the join.
QString TCore_LanguageFile::ToText() const {
    QStringList lines = m_leading;
    lines << MetadataHeader;
    const auto hasKey = [this](const QString &key) {
        return std::any_of(m_metadata.begin(), m_metadata.end(), [&](const QString &l) { return KeyOf(l) == key; });
    };
    if (!hasKey(QStringLiteral("Version")))
        lines << QStringLiteral("Version=1");
    if (!hasKey(QStringLiteral("Date")))
        lines << QStringLiteral("Date=");
    lines << m_metadata << QString();
    for (const auto &section : m_sections) {
        if (section->Written())
            lines << section->Lines() << QString();
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

bool TCore_LanguageFile::WriteFile(const QString &path, QString *error) const {
    return TextCodec::WriteUtf16File(path, ToText(), error);
}

// Counts by the first character alone, whereas Read counts lines with "=", so the two totals can
// differ for unusual lines.
int TCore_LanguageFile::CountTextLines(const QStringList &lines) {
    return int(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u'0'); }));
}

int TCore_LanguageFile::CountSectionLines(const QStringList &lines) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const QString &l) { return l.startsWith(u'[') && l != MetadataHeader; }));
}

QString TCore_LanguageFile::EscapeText(const QString &text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            // Skips the LF of a CR LF pair, which would otherwise yield two breaks.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QStringLiteral("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

QString TCore_LanguageFile::UnescapeText(const QString &text) {
    // The run-time form breaks lines with CR LF; reducing it to LF matches the memo, and
    // EscapeText turns either form back into "\n".
    return TCore_LanguageManager::Unescape(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
