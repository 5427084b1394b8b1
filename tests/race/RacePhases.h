#pragma once
// Short names of the race phases the heat tests run their groups in.

#include "model/CommonTypes.h"

inline constexpr TGroupType kQualy = TGroupType::gtQualy;
inline constexpr TGroupType kFinal = TGroupType::gtFinal;
