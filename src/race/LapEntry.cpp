// The lap entry: the one road of every passing into the race engine.

#include "model/Lap.h"
#include "race/RaceManager.h"

void TCore_RaceManager::AddPassing(std::unique_ptr<TQOR_Lap> lap) { (void)lap; }

void TCore_RaceManager::EnterPassing(TQOR_Lap &lap) { (void)lap; }
