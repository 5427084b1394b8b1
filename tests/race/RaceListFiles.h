#pragma once
// Where the race lists lie in the program folder.

#include <QString>

inline const QString kBestTimes = QStringLiteral("Config/Race/BestTimeList.ini");
inline const QString kTriggers = QStringLiteral("Config/Race/LapTriggerList.ini");
