#include "model/MasterData.h"

#include <memory>

TQOR_G_Scheme *TCore_MasterData::CreateOnlineTrackScheme(uint32_t trackKey) {
    auto scheme = std::make_unique<TQOR_G_Scheme>(m_gSchemes.GetEngine());
    scheme->SetTrackId(trackKey);
    scheme->SetOffTime(10000);
    scheme->SetCountFirstLapQT(false);
    scheme->Insert();
    TQOR_G_Scheme *created = scheme.get();
    m_gSchemes.Add(std::move(scheme));
    return created;
}
