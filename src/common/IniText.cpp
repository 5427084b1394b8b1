/*
 * Cuts bracketed text into sections held in order and answers look-ups by scanning them from the
 * front. Parse appends, so a second load adds to the first, and the earlier of two sections with
 * the same name is the one read. The typed readers all go through ReadString and differ in the
 * default they pass and the conversion they apply.
 */
#include "common/IniText.h"

#include "common/Containers.h"
#include "common/IniFile.h"
#include "common/TextCodec.h"

void TIniItem::AddLines(const QString &text) {
    QString body = text;
    body.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    TTokenizer tokens(body, u'\n');
    while (!tokens.IsEmpty()) {
        const QString line = tokens.NextToken();
        if (!line.isEmpty())
            lines_.append(line);
    }
}

bool TIniItem::GetValue(const QString &key, QString &value) const {
    for (const QString &line : lines_) {
        // Line order decides: with "SubMinor=4" before "Minor=2", the key "Minor" gives "4".
        if (!line.contains(key))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Only the first "=" splits, so "a=b=c" gives "b=c"; blanks after it stay in the value.
        value = eq < 0 ? line : line.mid(eq + 1);
        return true;
    }
    return false;
}

const TIniItem *TIniText::GetSection(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    // The section stays owned by this object; the pointer dies with Clear().
    return sections_[index].get();
}

bool TIniText::LoadFromFile(const QString &fileName) {
    QString text;
    if (!TextCodec::ReadTextFile(fileName, text))
        return false;
    Parse(TextCodec::SplitLines(text).join(QStringLiteral("\r\n")));
    return true;
}

void TIniText::Parse(const QString &text) {
    if (!text.contains(u']'))
        return;
    // `pos` is where the remaining text starts. The first character of a
    // piece is taken to be its "[" (it is one after the first piece), so the
    // name starts one character later.
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype close = text.indexOf(u']', pos);
        if (close < 0)
            break; // a header cut off: nothing of the rest is a section
        // For "[A]x=1[B]y=2" the first pass takes "A" and "x=1", leaving pos at 6, the second "[".
        // With "]" right at pos the length would be -1, which mid() reads as "to the end", hence
        // the empty name.
        auto item = std::make_unique<TIniItem>(close > pos ? text.mid(pos + 1, close - pos - 1) : QString());
        pos = close + 1;
        const qsizetype open = text.indexOf(u'[', pos);
        const qsizetype end = open < 0 ? n : open;
        item->AddLines(text.mid(pos, end - pos));
        pos = end;
        sections_.push_back(std::move(item));
    }
}

QString TIniText::ReadString(const QString &section, const QString &key, const QString &defaultValue) const {
    QString value = defaultValue;
    for (const auto &item : sections_) {
        if (item->Name() == section) {
            // A missing key leaves the default in place, and later sections of that name are not
            // tried.
            item->GetValue(key, value);
            break;
        }
    }
    return value;
}

int TIniText::ReadInteger(const QString &section, const QString &key, int defaultValue) const {
    return TextToInt(ReadString(section, key, QString::number(defaultValue)), defaultValue);
}

bool TIniText::ReadResult(const QString &section, const QString &key, bool defaultValue) const {
    const QString value = ReadString(section, key, QStringLiteral("False"));
    if (value == u"Ok")
        return true;
    if (value == u"Nok")
        return false;
    return TextToBool(value, defaultValue);
}

QString TIniText::ReadVersion(const QString &section) const {
    // One arg() call fills all four parts together, so a "%2" inside a value is not replaced.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ReadString(section, QStringLiteral("Major"), QString()),
             ReadString(section, QStringLiteral("Minor"), QString()),
             ReadString(section, QStringLiteral("Release"), QString()),
             ReadString(section, QStringLiteral("Compilation"), QString()));
}
