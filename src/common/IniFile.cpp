#include "common/IniFile.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// The form in which names are hashed and compared.
QString Folded(const QString &name) {
    return name.toLower();
}

// A name or value as it can stand on one line: line breaks become blanks.
QString WithoutLineBreaks(const QString &text) {
    QString s = text;
    for (QChar &c : s)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return s;
}

// The same, and blanks at the ends go, as reading the line back would drop them.
QString OneLine(const QString &text) {
    return TrimText(WithoutLineBreaks(text));
}

const char16_t *const kTrueWords[] = {u"YES", u"TRUE", u"WAHR", u"1"};
const char16_t *const kFalseWords[] = {u"NO", u"FALSE", u"FALSCH", u"0"};

struct ExtraWords {
    std::shared_mutex lock;
    QString trueWord;
    QString falseWord;
};

ExtraWords &Extra() {
    static ExtraWords words;
    return words;
}

bool IsOneOf(QStringView text, const char16_t *const (&words)[4]) {
    for (const char16_t *w : words)
        if (text.compare(QStringView(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool TextToBool(const QString &text, bool defaultValue, bool *ok) {
    const QStringView t = TrimTextView(text);
    if (ok)
        *ok = true;
    if (IsOneOf(t, kTrueWords))
        return true;
    if (IsOneOf(t, kFalseWords))
        return false;
    {
        ExtraWords &extra = Extra();
        std::shared_lock guard(extra.lock);
        if (!extra.trueWord.isEmpty() && t.compare(extra.trueWord, Qt::CaseInsensitive) == 0)
            return true;
        if (!extra.falseWord.isEmpty() && t.compare(extra.falseWord, Qt::CaseInsensitive) == 0)
            return false;
    }
    bool isNumber = false;
    const int v = TextToInt(text, 0, &isNumber);
    if (isNumber)
        return v != 0;
    if (ok)
        *ok = false;
    return defaultValue;
}

void SetExtraBoolWords(const QString &trueWord, const QString &falseWord) {
    ExtraWords &extra = Extra();
    std::unique_lock guard(extra.lock);
    extra.trueWord = TrimText(trueWord);
    extra.falseWord = TrimText(falseWord);
}

int TextToInt(const QString &text, int defaultValue, bool *ok) {
    if (ok)
        *ok = false;
    const QStringView s = TrimTextView(text);
    const qsizetype n = s.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return defaultValue;

    uint64_t v = 0;
    const uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return defaultValue;
        v = v * (hex ? 16 : 10) + d;
        if (v > limit)
            return defaultValue;
    }
    // Two's complement in 32 bits: hexadecimal values above 7FFFFFFF wrap.
    uint32_t bits = static_cast<uint32_t>(v);
    if (negative)
        bits = 0u - bits;
    if (ok)
        *ok = true;
    return static_cast<int>(static_cast<int32_t>(bits));
}

// One line of a section (or of the lines before the first section).
struct TIniFile::Line {
    bool isKey = false;
    QString key;   // key lines: the key as written
    QString value; // key lines: the value
    // Other lines: the line as written. Key lines: the line as written when
    // it differs from key=value (blanks around "=" or at the ends), else
    // empty; emptied when the value changes.
    QString text;

    // Key lines: the value as it stands after the first "=" of the line. A
    // line kept as written differs from key=value only by blanks, and the
    // key holds no "=", so the first one of the line ends the key.
    QString RawValue() const { return text.isEmpty() ? value : text.mid(text.indexOf(u'=') + 1); }
};

struct TIniFile::Section {
    QString name;
    // The header line as written when it differs from "[name]".
    QString header;
    std::vector<Line> lines;
    // Lower-cased key → index of the first line of that key.
    QHash<QString, qsizetype> keyIndex;

    // Indexes the key line unless an earlier line of that key is indexed already.
    void IndexKey(qsizetype i) {
        const QString k = Folded(lines[i].key);
        if (!keyIndex.contains(k))
            keyIndex.insert(k, i);
    }
    void RebuildIndex() {
        keyIndex.clear();
        for (qsizetype i = 0; i < qsizetype(lines.size()); ++i)
            if (lines[i].isKey)
                IndexKey(i);
    }
    const Line *Find(const QString &key) const {
        const auto it = keyIndex.constFind(Folded(key));
        return it == keyIndex.cend() ? nullptr : &lines[*it];
    }
};

TIniFile::TIniFile() : preamble_(std::make_unique<Section>()) {}

TIniFile::TIniFile(const QString &fileName) : TIniFile() {
    fileName_ = fileName;
    if (!QFileInfo::exists(fileName))
        return;
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        readFailed_ = true;
        return;
    }
    // An 8-bit file becomes UTF-16 on disk; the text in memory is decoded the
    // same way, so the object holds what the converted file holds even when
    // the conversion cannot write.
    if (!TextCodec::HasUtf16LeBom(bytes))
        ConvertTextFileToUnicode(fileName);
    SetText(TextCodec::DecodeTextFile(bytes));
}

TIniFile::~TIniFile() = default;

void TIniFile::Clear() {
    preamble_ = std::make_unique<Section>();
    sections_.clear();
    sectionIndex_.clear();
}

void TIniFile::SetText(const QString &text) {
    Clear();
    Section *current = preamble_.get();
    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = start;
        while (end < n && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView raw = all.mid(start, end - start);
        start = end + ((end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n') ? 2 : 1);

        const QStringView t = TrimTextView(raw);
        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            auto section = std::make_unique<Section>();
            section->name = TrimTextView(t.mid(1, t.size() - 2)).toString();
            if (raw.size() != section->name.size() + 2)
                section->header = raw.toString();
            current = section.get();
            IndexSection(current);
            sections_.push_back(std::move(section));
            continue;
        }

        Line line;
        const qsizetype eq = (t.isEmpty() || t.front() == u';') ? -1 : t.indexOf(u'=');
        if (eq > 0) {
            line.isKey = true;
            line.key = TrimTextView(t.left(eq)).toString();
            line.value = TrimTextView(t.mid(eq + 1)).toString();
            if (raw.size() != line.key.size() + 1 + line.value.size())
                line.text = raw.toString();
        } else {
            line.text = raw.toString();
        }
        current->lines.push_back(std::move(line));
        if (current->lines.back().isKey)
            current->IndexKey(qsizetype(current->lines.size()) - 1);
    }
}

QString TIniFile::GetText() const {
    QString out;
    qsizetype size = 0;
    auto measure = [&size](const Section &s) {
        size += s.name.size() + s.header.size() + 4;
        for (const Line &l : s.lines)
            size += l.key.size() + l.value.size() + l.text.size() + 3;
    };
    measure(*preamble_);
    for (const auto &s : sections_)
        measure(*s);
    out.reserve(size);

    auto write = [&out](const Section &s) {
        for (const Line &l : s.lines) {
            if (l.isKey && l.text.isEmpty()) {
                out += l.key;
                out += u'=';
                out += l.value;
            } else {
                out += l.text;
            }
            out += u"\r\n";
        }
    };
    write(*preamble_);
    for (const auto &s : sections_) {
        if (s->header.isEmpty()) {
            out += u'[';
            out += s->name;
            out += u']';
        } else {
            out += s->header;
        }
        out += u"\r\n";
        write(*s);
    }
    return out;
}

TIniFile::Section *TIniFile::FindSection(const QString &section) const {
    return sectionIndex_.value(Folded(section), nullptr);
}

const TIniFile::Line *TIniFile::FindLine(const QString &section, const QString &key) const {
    const Section *s = FindSection(section);
    return s ? s->Find(key) : nullptr;
}

TIniFile::Section *TIniFile::AddSection(const QString &name) {
    // Keep a blank line between the last block of the file and the new
    // section, as files written by the program always had.
    Section *last = sections_.empty() ? preamble_.get() : sections_.back().get();
    const bool fileEmpty = sections_.empty() && preamble_->lines.empty();
    if (!fileEmpty && (last->lines.empty() || !TrimTextView(last->lines.back().text).isEmpty() ||
                       last->lines.back().isKey))
        last->lines.push_back(Line());

    auto section = std::make_unique<Section>();
    section->name = name;
    Section *added = section.get();
    sections_.push_back(std::move(section));
    IndexSection(added);
    return added;
}

// Indexes the section unless an earlier one of that name is indexed already.
void TIniFile::IndexSection(Section *section) {
    const QString k = Folded(section->name);
    if (!sectionIndex_.contains(k))
        sectionIndex_.insert(k, section);
}

void TIniFile::RebuildSectionIndex() {
    sectionIndex_.clear();
    for (const auto &s : sections_)
        IndexSection(s.get());
}

bool TIniFile::SectionExists(const QString &section) const {
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const {
    return FindLine(section, key) != nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const {
    const Line *l = FindLine(section, key);
    return l ? l->value : defaultValue;
}

QString TIniFile::ReadStringUntrimmed(const QString &section, const QString &key,
                                      const QString &defaultValue) const {
    const Line *l = FindLine(section, key);
    return l ? l->RawValue() : defaultValue;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
    const Line *l = FindLine(section, key);
    return l ? TextToInt(l->value, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const {
    const Line *l = FindLine(section, key);
    return l ? TextToBool(l->value, defaultValue) : defaultValue;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double defaultValue) const {
    const Line *l = FindLine(section, key);
    if (!l)
        return defaultValue;
    QString text = l->value;
    if (!text.contains(u'.') && text.count(u',') == 1)
        text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : defaultValue;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    Write(section, key, value, true);
}

void TIniFile::WriteStringUntrimmed(const QString &section, const QString &key, const QString &value) {
    Write(section, key, value, false);
}

void TIniFile::Write(const QString &section, const QString &key, const QString &value, bool trimmed) {
    const QString sectionName = OneLine(section);
    const QString keyName = OneLine(key);
    const QString untrimmed = WithoutLineBreaks(value);
    const QString text = TrimText(untrimmed);
    if (keyName.isEmpty())
        return;
    // A value with blanks at its ends stands in the file as a line kept as
    // written; its trimmed form is what ReadString gives.
    const bool keepBlanks = !trimmed && untrimmed != text;

    Section *s = FindSection(sectionName);
    if (!s)
        s = AddSection(sectionName);
    const auto it = s->keyIndex.constFind(Folded(keyName));
    if (it != s->keyIndex.cend()) {
        Line &l = s->lines[*it];
        if (trimmed ? l.value != text : l.RawValue() != untrimmed) {
            l.value = text;
            l.text = keepBlanks ? l.key + u'=' + untrimmed : QString();
        }
        return;
    }

    // After the last line that is not blank: only blank lines follow, so no
    // indexed key moves.
    qsizetype pos = qsizetype(s->lines.size());
    while (pos > 0 && !s->lines[pos - 1].isKey && TrimTextView(s->lines[pos - 1].text).isEmpty())
        --pos;
    Line line;
    line.isKey = true;
    line.key = keyName;
    line.value = text;
    if (keepBlanks)
        line.text = keyName + u'=' + untrimmed;
    s->lines.insert(s->lines.begin() + pos, std::move(line));
    s->keyIndex.insert(Folded(keyName), pos);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString &section, const QString &key, double value) {
    WriteString(section, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

QStringList TIniFile::ReadSection(const QString &section) const {
    QStringList keys;
    const Section *s = FindSection(section);
    if (!s)
        return keys;
    for (qsizetype i = 0; i < qsizetype(s->lines.size()); ++i) {
        const Line &l = s->lines[i];
        if (l.isKey && s->keyIndex.value(Folded(l.key), -1) == i)
            keys.append(l.key);
    }
    return keys;
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    for (const auto &s : sections_)
        if (sectionIndex_.value(Folded(s->name)) == s.get())
            names.append(s->name);
    return names;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const {
    QStringList values;
    const Section *s = FindSection(section);
    if (!s)
        return values;
    for (const Line &l : s->lines)
        if (l.isKey)
            values.append(l.key + u'=' + l.value);
    return values;
}

void TIniFile::EraseSection(const QString &section) {
    const QString k = Folded(section);
    const auto before = sections_.size();
    std::erase_if(sections_, [&k](const std::unique_ptr<Section> &s) { return Folded(s->name) == k; });
    if (sections_.size() != before)
        RebuildSectionIndex();
}

void TIniFile::DeleteKey(const QString &section, const QString &key) {
    Section *s = FindSection(section);
    if (!s || !s->Find(key))
        return;
    const QString k = Folded(key);
    std::erase_if(s->lines, [&k](const Line &l) { return l.isKey && Folded(l.key) == k; });
    s->RebuildIndex();
}

bool TIniFile::UpdateFile() {
    error_.clear();
    if (fileName_.isEmpty()) {
        error_ = QStringLiteral("no file name");
        return false;
    }
    if (readFailed_) {
        error_ = fileName_ + QStringLiteral(": could not be read, so it is not written either");
        return false;
    }
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!QDir().mkpath(folder)) {
        error_ = folder + QStringLiteral(": the folder cannot be created");
        return false;
    }
    return TextCodec::WriteUtf16File(fileName_, GetText(), &error_);
}
