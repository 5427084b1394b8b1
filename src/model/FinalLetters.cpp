/*
 * Converts between letter indexes, character codes and letter texts by their offset from the code
 * of "A", and words the caption of a final level.
 */
#include "model/FinalLetters.h"

#include "common/TextSource.h"

namespace {

constexpr uint8_t kLetterCount = 26;
constexpr uint8_t kNoLetter = 26;

} // namespace

QString GetFinalLetter(uint8_t letterIndex)
{
    const uint8_t index = letterIndex & 0x7F;
    if (index < kLetterCount)
        return QString(QChar(kFinalLetterCodeA + index));
    return QStringLiteral("-");
}

uint8_t ParseFinalLetter(const QString &text)
{
    if (text.size() != 1)
        return kNoLetter;
    // A code above 0xFF becomes 0 rather than its low byte, or U+0141 would read as "A".
    return LetterCodeToIndex(text.at(0).unicode() <= 0xFF ? uint8_t(text.at(0).unicode()) : uint8_t(0));
}

uint8_t IndexToLetterCode(uint8_t letterIndex)
{
    return letterIndex < kLetterCount ? uint8_t(kFinalLetterCodeA + letterIndex) : uint8_t(0);
}

uint8_t LetterCodeToIndex(uint8_t letterCode)
{
    return letterCode >= kFinalLetterCodeA && letterCode < kFinalLetterCodeA + kLetterCount
               ? uint8_t(letterCode - kFinalLetterCodeA)
               : kNoLetter;
}

QString GetFinalLevelCaption(uint32_t finalLevel, const ITextSource &texts)
{
    const QString word = texts.GetText(TextId(12374));
    if (finalLevel <= 1)
        return word;
    // A power of two shares no bit with the number before it: 6 & 5 is 4, so 6 gives "-".
    if (finalLevel > 65536 || (finalLevel & (finalLevel - 1)) != 0)
        return QStringLiteral("-");
    return QStringLiteral("1/%1 ").arg(finalLevel) + word;
}
