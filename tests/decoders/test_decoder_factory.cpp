// The program's decoder factory: every (interface kind, decoder type) pair
// that has a device class makes an object of the right decoder kind, every
// other pair makes nothing, and no pair is served twice or on a link its
// device does not have.

#include "decoders/DecoderManager.h"

#include "DecoderTestKit.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// The links each device has: a row outside these is a mistake in the table.
const std::set<std::pair<uint8_t, uint8_t>> &PossiblePairs() {
    using namespace DecoderKind;
    using namespace DecoderLink;
    static const std::set<std::pair<uint8_t, uint8_t>> pairs = {
        {kSerial, kAMB20},        {kSerial, kAMBrc},       {kUsbHid, kAMBrc},   {kSerial, kAMBrc3},
        {kTcp, kAMBrc3},          {kSerial, kAMBrc4},      {kTcp, kAMBrc4},     {kSerial, kRobiLap},
        {kUsbHid, kRobiLap},      {kSerial, kKyoshoLapZ},  {kSerial, kKyoshoICTag}, {kSerial, kGiroZ},
        {kTcp, kHaVisRFID},       {kSerial, kRfLapCounter}, {kSerial, kSPRacing}, {kSerial, kILap},
    };
    return pairs;
}

TEST(DecoderFactory, MakesTheDeviceClassOfEveryRowAndNothingElse) {
    TDecoderTestServices kit;
    TDecoder_DefaultFactory factory;
    std::set<std::pair<uint8_t, uint8_t>> rows;
    for (const TDecoder_FactoryRow &row : TDecoder_DefaultFactory::Rows()) {
        const std::pair<uint8_t, uint8_t> pair{row.InterfaceType, row.DecoderType};
        EXPECT_TRUE(rows.insert(pair).second) << "pair served twice: " << int(pair.first) << "/" << int(pair.second);
        EXPECT_TRUE(PossiblePairs().count(pair)) << "no such link: " << int(pair.first) << "/" << int(pair.second);
    }
    for (uint8_t link = 0; link <= DecoderLink::kNone; ++link) {
        for (uint8_t kind = 0; kind <= DecoderKind::kNone; ++kind) {
            std::unique_ptr<TBase_Decoder> decoder = factory.CreateDecoder(link, kind, kit.Services());
            const bool listed = rows.count({link, kind}) > 0;
            ASSERT_EQ(decoder != nullptr, listed) << int(link) << "/" << int(kind);
            if (!decoder)
                continue;
            // Its passings carry the decoder kind the configuration stores.
            EXPECT_EQ(decoder->GetSourceCode(), StoredCodeOfDecoderKind(kind)) << int(link) << "/" << int(kind);
            EXPECT_FALSE(decoder->IsConnected());
            EXPECT_FALSE(decoder->IsOnline());
        }
    }
}

} // namespace
