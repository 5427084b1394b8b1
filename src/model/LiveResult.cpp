#include "model/LiveResult.h"

#include "model/RaceServices.h"

// Until the race engine installs its own results, driver heats hold the
// data model's.
std::unique_ptr<TQOR_LiveResult> IQOR_RaceServices::CreateLiveResult(TNexus_ServerEngine &engine)
{
    return std::make_unique<TQOR_LiveResult>(engine);
}
