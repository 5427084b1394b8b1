/*
 * Keeps the user-interface texts of one language in a table by number and switches that table
 * between language files. TCore_LanguageManager stores the texts in a list and finds them through
 * an index with one slot per possible id, where -1 means no text. TCore_Language picks the file
 * from the language list, has the manager load it and then calls Notify. Every load empties the
 * table first, so texts of two languages never mix.
 */
#include "core/Language.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "core/LanguageList.h"
#include "database/BaseObject.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QtDebug>

#include <algorithm>

namespace {

// The file SetLanguage falls back to, and the one Reload takes for an index without a name of its
// own.
const QString EnglishFileName = QStringLiteral("Language_English.lng");


} // namespace

// The cast fails without a widget application, and being tested first it also keeps platformName
// from being asked when there is none.
void DefaultLanguageReporter(const QString &message) {
    // A box needs a screen; without one (a windowless run, the offscreen
    // platform of the tests) a box would wait for a click nobody can give.
    const bool hasScreen = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr
                           && QGuiApplication::platformName() != QLatin1String("offscreen")
                           && QGuiApplication::platformName() != QLatin1String("minimal");
    if (hasScreen)
        QMessageBox::warning(nullptr, GetApplicationTitle(), message);
    else
        qWarning().noquote() << message;
}

// ---- TCore_LanguageManager --------------------------------------------------

TCore_LanguageManager::TCore_LanguageManager(TLanguageReporter reporter)
    : m_index(MaxTextId + 1, -1), m_reporter(std::move(reporter)) {}

// An empty reporter is allowed; Report then uses DefaultLanguageReporter.
void TCore_LanguageManager::SetReporter(TLanguageReporter reporter) {
    m_reporter = std::move(reporter);
}

void TCore_LanguageManager::Report(const QString &message) const {
    if (m_reporter)
        m_reporter(message);
    else
        DefaultLanguageReporter(message);
}

// Both parts must be emptied together, because the index holds positions in the list. The index
// keeps its full size, which AddText and HasText rely on after their range check.
void TCore_LanguageManager::Clear() {
    m_entries.clear();
    std::fill(m_index.begin(), m_index.end(), -1);
}

// Adds one text, trimmed, and returns false only for an id outside 0 to MaxTextId. For a repeated
// id the later text wins: if id 5 comes first at position 0 and again at position 1, the index
// ends at 1 and the older entry stays in the list, no longer reached by GetText.
bool TCore_LanguageManager::AddText(int32_t id, const QString &text) {
    if (id < 0 || id > MaxTextId)
        return false;
    if (m_index[id] != -1) {
        // While a file loads, duplicates are collected for one joint report at the end; outside a
        // load each is reported at once.
        if (m_loading)
            m_duplicates.push_back({id, text});
        else
            Report(DuplicatesMessage(QString(), {{id, text}}));
    }
    // The size before the push is the position the new entry will get, so this line must come
    // first.
    m_index[id] = static_cast<int32_t>(m_entries.size());
    m_entries.push_back({id, TrimText(text)});
    return true;
}

// An id without a text yields its hexadecimal form, so a gap shows up on screen with its number:
// 107 gives 0x6B.
QString TCore_LanguageManager::GetText(int32_t id) const {
    if (!HasText(id))
        return IdText(id);
    return m_entries[m_index[id]].Text;
}

bool TCore_LanguageManager::HasText(int32_t id) const {
    return id >= 0 && id <= MaxTextId && m_index[id] != -1;
}

// The cast makes negative ids readable: -1 gives 0xFFFFFFFF. Only the digits are put in upper
// case, the x stays small.
QString TCore_LanguageManager::IdText(int32_t id) {
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(id), 16).toUpper();
}

// An empty path leaves out the heading with the file and the total, which is how AddText reports a
// single duplicate.
QString TCore_LanguageManager::DuplicatesMessage(const QString &path,
                                                 const std::vector<TLanguageTextEntry> &duplicates) {
    QStringList lines;
    if (!path.isEmpty())
        lines << QStringLiteral("Duplicate text ids in %1: %2").arg(path, QString::number(duplicates.size()));
    const size_t shown = std::min(duplicates.size(), size_t(ShownDuplicates));
    for (size_t i = 0; i < shown; ++i)
        lines << QStringLiteral("Duplicate text id: %1 / %2").arg(IdText(duplicates[i].Id), duplicates[i].Text);
    // With three duplicates beyond ShownDuplicates the last line reads "... and 3 more".
    if (duplicates.size() > shown)
        lines << QStringLiteral("... and %1 more").arg(duplicates.size() - shown);
    return lines.join(u'\n');
}

// One row of the message log with every duplicate id, one message with the
// first few: a file with thousands of duplicates must not bury the user in
// messages.
void TCore_LanguageManager::ReportDuplicates(const QString &path) const {
    if (m_duplicates.empty())
        return;
    QStringList ids;
    for (const TLanguageTextEntry &duplicate : m_duplicates)
        ids << IdText(duplicate.Id);
    WriteEventLogText(QStringLiteral("Duplicate text ids in %1: %2").arg(path, ids.join(QStringLiteral(", "))),
                      EventLogType::kWarning, EventLogSource::kQOR);
    Report(DuplicatesMessage(path, m_duplicates));
}

// Turns the escapes of a language file into characters, reading left to right in one pass.
QString TCore_LanguageManager::Unescape(const QString &text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\\') {
            out += c;
        } else if (i + 1 == n) {
            out += c; // a backslash at the very end stays
        } else {
            // The increment consumes the escaped character, so it is not looked at again: two
            // backslashes followed by n give a backslash and the letter n, not a line break.
            const QChar next = text[++i];
            if (next == u'\\')
                out += u'\\';
            else if (next == u'n')
                out += QStringLiteral("\r\n");
            // any other escape stands for nothing
        }
    }
    return out;
}

// Replaces the whole table by the file's texts. True means the file could be read, even if no line
// in it gave a text; after false the table is empty and the reason has been reported.
bool TCore_LanguageManager::LoadFromFile(const QString &path) {
    Clear();
    m_duplicates.clear();
    if (!QFileInfo(path).isFile()) {
        Report(QStringLiteral("Language file %1 not found.").arg(path));
        return false;
    }
    // Older 8-bit files are converted once, so that every later reader (and
    // the translation editor, which writes UTF-16) sees the same text.
    ConvertTextFileToUnicode(path);
    QString content;
    if (!TextCodec::ReadTextFile(path, content)) {
        Report(QStringLiteral("Language file %1 cannot be read.").arg(path));
        return false;
    }
    // Set only around the loop, so that AddText collects duplicates here and reports them directly
    // again afterwards.
    m_loading = true;
    for (const QString &line : TextCodec::SplitLines(content)) {
        // A line holds the id before the first bar and the text after the first equals sign:
        // "107|x=a=b" stores "a=b" under 107. What stands between the two is not used, and lines
        // lacking either sign are skipped.
        const qsizetype bar = line.indexOf(u'|');
        const qsizetype equals = line.indexOf(u'=');
        if (bar < 0 || equals < 0)
            continue;
        bool isNumber = false;
        // The flag tells a real id 0 from text that is no number, for which 0 is passed as the
        // default.
        const int id = TextToInt(line.left(bar), 0, &isNumber);
        // A line whose id is not a number, or lies outside the table, has no
        // place to go: it is skipped.
        if (!isNumber || id < 0 || id > MaxTextId)
            continue;
        AddText(id, Unescape(line.mid(equals + 1)));
    }
    m_loading = false;
    ReportDuplicates(path);
    return true;
}

// ---- TApp_Language ----------------------------------------------------------

void TApp_Language::Clear() {
    *this = TApp_Language();
}

// Sets FileIndex to -1, the value GetFileIndex also returns for no entry; AssignIndexed is for
// entries that have an index.
void TApp_Language::Assign(const QString &name, const QString &fileName, int32_t imageIndex) {
    Name = name;
    FileName = fileName;
    ImageIndex = imageIndex;
    FileIndex = -1;
}

void TApp_Language::AssignIndexed(const QString &name, const QString &fileName, int32_t fileIndex,
                                  int32_t imageIndex) {
    Name = name;
    FileName = fileName;
    FileIndex = fileIndex;
    ImageIndex = imageIndex;
}

QString TApp_Language::GetFilePath(const QString &programFolder) const {
    return GetLanguagesFolder(programFolder) + FileName;
}

QString GetLanguagesFolder(const QString &programFolder) {
    return FolderWithSlash(programFolder) + QStringLiteral("Languages/");
}

QString GetLanguageCode(const TApp_Language &entry) {
    QString code = entry.FileName;
    code.remove(QStringLiteral("Language_"), Qt::CaseSensitive);
    code.remove(QStringLiteral(".lng"), Qt::CaseSensitive);
    return code;
}

// ---- TCore_Language ---------------------------------------------------------

TCore_Language::TCore_Language(const QString &programFolder, const TApp_LanguageList *languages,
                               TLanguageReporter reporter)
    : m_programFolder(FolderWithSlash(programFolder)),
      m_folder(GetLanguagesFolder(programFolder)),
      m_languages(languages),
      m_table(std::move(reporter)) {}

const TApp_Language *TCore_Language::FindEntry(int32_t index) const {
    return m_languages ? m_languages->FindByFileIndex(index) : nullptr;
}

// Switches to the language with that file index. Without force, the current index loads nothing
// and informs nobody. The result is true on every path, also when the English file had to stand
// in.
bool TCore_Language::SetLanguage(int32_t index, bool force) {
    // Looked up before the early return, so the entry is renewed from the list even when the
    // language stays the same.
    m_entry = FindEntry(index);
    if (!force && index == m_index)
        return true;
    // English is loaded when the list has no such entry or its file fails; in the second case
    // LoadFromFile has already reported the failure.
    if (!m_entry || !m_table.LoadFromFile(m_entry->GetFilePath(m_programFolder)))
        m_table.LoadFromFile(m_folder + EnglishFileName);
    // The requested index is kept even after the fallback. It is set before the two calls below,
    // so code they run already finds the new index and texts.
    m_index = index;
    if (m_sendConfiguration)
        m_sendConfiguration();
    Notify();
    return true;
}

void TCore_Language::Reload() {
    // The entry may have been removed from the list since the last switch.
    if (m_entry && !(m_languages && m_languages->IndexOf(m_entry) >= 0))
        m_entry = nullptr;
    if (m_entry) {
        // Loads without comparing indexes, so edits to the file of the current language take
        // effect.
        m_table.LoadFromFile(m_entry->GetFilePath(m_programFolder));
    } else if (m_index != -1) {
        // Without an entry, indexes 1, 3 and 4 have fixed file names and others get English. Index
        // -1 loads nothing, though Notify still follows.
        QString fileName = EnglishFileName;
        if (m_index == 1)
            fileName = QStringLiteral("Language_German.lng");
        else if (m_index == 3)
            fileName = QStringLiteral("Language_Italian.lng");
        else if (m_index == 4)
            fileName = QStringLiteral("Language_French.lng");
        m_table.LoadFromFile(m_folder + fileName);
    }
    Notify();
}

// Searches the list again by the current index and stores the result, so this call also renews
// m_entry. The path is empty when the list has no match.
QString TCore_Language::GetLanguageFileName() {
    m_entry = FindEntry(m_index);
    return m_entry ? m_entry->GetFilePath(m_programFolder) : QString();
}

int32_t TCore_Language::GetFileIndex() const {
    // Membership in the list is checked before the entry is read, since it may have been removed
    // after the last switch.
    if (!m_entry || !m_languages || m_languages->IndexOf(m_entry) < 0)
        return -1;
    return m_entry->FileIndex;
}
