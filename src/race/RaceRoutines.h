#pragma once
// The free routines the race engine shares, in one place: the best-N time
// of a live result, the final letters and the captions of final levels, and
// the text forms of frequencies. They hold no state; main thread only. Most
// live in the data model, which needs them too; the race engine adds the
// caption of a final level in the language it is asked for.

#include "model/BestLapsTime.h"
#include "model/FinalLetters.h"
#include "model/FrequencyFormat.h"

#include <QString>

#include <cstdint>

// Which language a caption is given in.
namespace RaceLanguage {
constexpr int kUserInterface = 1;
// Any other selector, 2 by custom.
constexpr int kReports = 2;
} // namespace RaceLanguage

// The caption of a final level (see GetFinalLevelCaption in
// model/FinalLetters.h) in the user-interface language for the selector 1,
// in the report language for any other selector: the race services' texts
// of that language, the English word while they have none.
QString GetFinalLevelCaption(uint32_t finalLevel, int languageSelector);
