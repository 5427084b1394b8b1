#pragma once
// An entity of the data model that tells when it is freed:
//
//   bool freed = false;
//   auto result = std::make_unique<TFreedProbe<TQOR_LiveResult>>(*engine_, freed);

#include "database/BaseObject.h"

template <class T>
class TFreedProbe : public T {
public:
    TFreedProbe(TNexus_ServerEngine &engine, bool &freed) : T(engine), m_freed(freed) {}
    ~TFreedProbe() override { m_freed = true; }

private:
    bool &m_freed;
};
