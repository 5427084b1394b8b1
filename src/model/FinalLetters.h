#pragma once
// The letters of final groups. A final group carries a letter index: 0 to 25
// for "A" to "Z", 26 (TFinalChar::fcNone) for none. The data model stores
// letters as text ("A" ... "Z", "-" for none) and compares them by their
// character codes; the race engine works with the indexes.

#include <QString>

#include <cstdint>

// The character codes of the first and the last letter, "A" and "Z".
constexpr uint8_t kFinalLetterCodeA = 'A';
constexpr uint8_t kFinalLetterCodeZ = 'Z';

// "A" to "Z" for the index 0 to 25, "-" for any other index. Only the low
// seven bits of the index count, so 128 gives "A".
QString GetFinalLetter(uint8_t letterIndex);

// 0 to 25 for the one-letter texts "A" to "Z" (upper case only); 26 for any
// other text, a lower-case letter or "-" among them.
uint8_t ParseFinalLetter(const QString &text);

// The character code of the letter: 0 to 25 give 65 to 90 ("A" to "Z"); any
// other index gives 0.
uint8_t IndexToLetterCode(uint8_t letterIndex);

// The letter index of a character code: 65 to 90 give 0 to 25; any other code
// gives 26.
uint8_t LetterCodeToIndex(uint8_t letterCode);

class ITextSource;

// The caption of a final level in the language of the texts: the word for a
// final (text 12374) for levels 0 and 1, the same prefixed by "1/2 ",
// "1/4 " ... "1/65536 " for the levels 2, 4 ... 65536, "-" for any other
// level.
QString GetFinalLevelCaption(uint32_t finalLevel, const ITextSource &texts);
