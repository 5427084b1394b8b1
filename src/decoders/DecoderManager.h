#pragma once
// The decoder manager: the configured timing decoders and the thread of the
// one that is connected.
//
// For now no decoder can be configured, so none is ever started: CreateDecoder
// and Restart do nothing, there is no decoder thread and the decoder's status
// panel stays empty. The decoder list, the decoder threads and their
// protocols come with the timing decoders.
//
// Main thread only.

#include <cstdint>

class TCore_DecoderManager {
public:
    TCore_DecoderManager() = default;
    TCore_DecoderManager(const TCore_DecoderManager &) = delete;
    TCore_DecoderManager &operator=(const TCore_DecoderManager &) = delete;

    // Would start the thread of the first active configured decoder; there
    // is none yet.
    void CreateDecoder() {}
    // Would replace or reconnect the running decoder; there is none yet.
    void Restart() {}

    // Whether a decoder thread exists (never yet), and the decoder time it
    // took as the start of the running heat.
    bool HasDecoder() const { return false; }
    int64_t GetDecoderOffset() const { return 0; }
};
