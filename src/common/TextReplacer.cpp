#include "common/TextReplacer.h"

#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QString kTextMark = QStringLiteral("[$TEXT=");
const QString kStartMark = QStringLiteral("[$");
const QChar kEndMark = u']';

// Second guard behind the chain rule (see Execute), against values that are
// not cyclic but multiply (A holds B twice, B holds C twice ...): per line and
// pass, placeholders brought in by values or texts are expanded only this deep,
// this often and up to this many inserted characters. Past a bound they stay
// as written. Placeholders of the template itself are always expanded.
constexpr qsizetype kMaxNestingDepth = 32;
constexpr int kMaxNestedExpansions = 10000;
constexpr qsizetype kMaxNestedLength = qsizetype(1) << 24;

} // namespace

struct TTextReplacer::TExpansion {
    int Expansions = 0;
    qsizetype Length = 0;

    // Takes one nested expansion of `length` characters at `depth` from the
    // budget; false when that would exceed it.
    bool Take(qsizetype depth, qsizetype length) {
        if (depth >= kMaxNestingDepth || Expansions >= kMaxNestedExpansions ||
            Length + length > kMaxNestedLength)
            return false;
        ++Expansions;
        Length += length;
        return true;
    }
};

TTextReplacer::TTextReplacer(const ITextSource &texts) : FTexts(texts) {}

bool TTextReplacer::LoadTemplate(const QString &file) {
    Clear();
    QString text;
    if (!TextCodec::ReadTextFile(file, text))
        return false;
    FSourceLines = TextCodec::SplitLines(text);
    return true;
}

void TTextReplacer::AddPair(const QString &placeholder, const QString &value) {
    FPairs.append({placeholder, value});
}

// Every line goes through two passes, each scanning left to right:
// 1. Language placeholders. A text may hold further language placeholders,
//    which are expanded in turn.
// 2. Named placeholders, over the line as pass 1 left it (so a language text
//    may hold named placeholders). A value may hold further named
//    placeholders, which are expanded in turn; a language placeholder that a
//    value brings in is, like any placeholder without a pair, removed.
// Values carry user data such as driver names, and texts may be edited by
// users, so expansion must end whatever they hold. The rule: a placeholder is
// never expanded again inside text that its own expansion brought in, directly
// or through other placeholders. It stays there as written (a driver called
// "[$NAME]" prints as such); a language placeholder kept so is then removed by
// pass 2. Other placeholders keep expanding, within the bounds above.
void TTextReplacer::Execute() {
    FResultLines.clear();
    FResultLines.reserve(FSourceLines.size());
    for (const QString &line : FSourceLines) {
        TExpansion textBudget;
        QList<int> textChain;
        QString withTexts;
        ExpandTexts(line, textBudget, textChain, withTexts);
        TExpansion namedBudget;
        QStringList namedChain;
        QString filled;
        ExpandNamed(withTexts, namedBudget, namedChain, filled);
        FResultLines.append(filled);
    }
}

// Appends `text` with its language placeholders expanded to `out`. `chain`
// holds the ids whose texts are being expanded around `text`.
void TTextReplacer::ExpandTexts(QStringView text, TExpansion &expansion, QList<int> &chain, QString &out) const {
    qsizetype pos = 0;
    for (;;) {
        const qsizetype start = text.indexOf(kTextMark, pos);
        if (start < 0)
            break;
        const qsizetype keyStart = start + kTextMark.size();
        const qsizetype end = text.indexOf(kEndMark, keyStart);
        if (end < 0)
            break; // no "]" follows: the rest stays as it is
        out += text.mid(pos, start - pos);
        pos = end + 1;
        const QStringView placeholder = text.mid(start, pos - start);
        // "[$TEXT=]" is no language placeholder; pass 2 removes it.
        if (end == keyStart) {
            out += placeholder;
            continue;
        }
        const int id = HexTextToInt(text.mid(keyStart, end - keyStart).toString());
        if (chain.contains(id)) {
            out += placeholder;
            continue;
        }
        const QString value = TrimText(FTexts.GetText(id));
        if (!chain.isEmpty() && !expansion.Take(chain.size(), value.size())) {
            out += placeholder;
            continue;
        }
        chain.append(id);
        ExpandTexts(value, expansion, chain, out);
        chain.removeLast();
    }
    out += text.mid(pos);
}

// Appends `text` with its named placeholders expanded to `out`. `chain` holds
// the placeholders whose values are being expanded around `text`.
void TTextReplacer::ExpandNamed(QStringView text, TExpansion &expansion, QStringList &chain, QString &out) const {
    qsizetype pos = 0;
    for (;;) {
        const qsizetype start = text.indexOf(kStartMark, pos);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(kEndMark, start + kStartMark.size());
        if (end < 0)
            break; // "[$" without "]" stays as it is
        out += text.mid(pos, start - pos);
        pos = end + 1;
        const QString placeholder = text.mid(start, pos - start).toString();
        if (chain.contains(placeholder)) {
            out += placeholder;
            continue;
        }
        const TKeyValuePair *pair = FindPair(placeholder);
        if (!pair)
            continue; // unknown: removed
        if (!chain.isEmpty() && !expansion.Take(chain.size(), pair->Value.size())) {
            out += placeholder;
            continue;
        }
        chain.append(placeholder);
        ExpandNamed(pair->Value, expansion, chain, out);
        chain.removeLast();
    }
    out += text.mid(pos);
}

// "Every attribute cleared" on this platform means: writable by its owner.
// The file writer refuses a file that is not writable and keeps the
// permissions of the file it replaces, so write permission is granted before
// writing.
bool TTextReplacer::SaveResult(const QString &file, QString *error, TFlushToDisk flush) const {
    QString text;
    qsizetype size = 0;
    for (const QString &line : FResultLines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : FResultLines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    const bool existed = QFileInfo::exists(file);
    const QFile::Permissions before = existed ? QFile::permissions(file) : QFile::Permissions();
    if (existed && !(before & QFile::WriteOwner))
        QFile::setPermissions(file, before | QFile::WriteOwner);
    if (!TextCodec::WriteUtf16File(file, text, error, flush)) {
        if (existed)
            QFile::setPermissions(file, before);
        return false;
    }
    return QFile::setPermissions(file, QFile::permissions(file) | QFile::WriteOwner);
}

void TTextReplacer::Clear() {
    FSourceLines.clear();
    FResultLines.clear();
    FPairs.clear();
}

const TKeyValuePair *TTextReplacer::FindPair(const QString &placeholder) const {
    for (const TKeyValuePair &pair : FPairs)
        if (pair.Placeholder == placeholder)
            return &pair;
    return nullptr;
}

QString TTextReplacer::ExtractBetween(const QString &line, const QString &startMark, const QString &endMark) {
    const qsizetype start = line.indexOf(startMark);
    if (start < 0)
        return {};
    const qsizetype from = start + startMark.size();
    const qsizetype end = line.indexOf(endMark, from);
    if (end < 0)
        return {};
    return line.mid(from, end - from);
}

QString TTextReplacer::ExtractToken(const QString &line, const QString &startMark, const QString &endMark) {
    const qsizetype start = line.indexOf(startMark);
    if (start < 0)
        return {};
    const qsizetype end = line.indexOf(endMark, start + startMark.size());
    if (end < 0)
        return {};
    return line.mid(start, end + endMark.size() - start);
}
