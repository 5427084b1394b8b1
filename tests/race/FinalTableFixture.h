#pragma once
// Finals of a section (FinalsFixture) with what the final classification
// table needs besides: a race configuration in a temporary program folder
// and the master data's point schemes. The section's placeholder copies are
// freed before the section goes.

#include "model/FinalsFixture.h"

#include "model/PointsScheme.h"
#include "race/RaceConfig.h"

#include <QTemporaryDir>

#include <memory>

class TFinalTableFixture : public FinalsFixture {
protected:
    void SetUp() override
    {
        FinalsFixture::SetUp();
        ASSERT_TRUE(program_.isValid());
        config_ = std::make_unique<TCore_RaceConfig>(program_.path() + u'/');
        points_ = std::make_unique<TQOR_P_SchemeList>(*engine_);
    }
    void TearDown() override
    {
        Section().FreeTemporaryPilots();
        points_.reset();
        FinalsFixture::TearDown();
    }

    QTemporaryDir program_;
    std::unique_ptr<TCore_RaceConfig> config_;
    std::unique_ptr<TQOR_P_SchemeList> points_;
};
