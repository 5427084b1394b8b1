#pragma once
// The decoder manager: the configured timing decoders and the thread of the
// one that is connected.
//
// For now no decoder is configured, so none is started: CreateDecoder and
// Restart find nothing to connect and the decoder's status panel stays
// empty. The decoder list, the decoder threads and their protocols come with
// the timing decoders.
//
// Main thread only.

#include <QString>

#include <cstdint>
#include <functional>

// Writes a text into a panel of the main window's status bar (the decoder's
// status goes to panel 0).
using TStatusPanelWriter = std::function<void(int panel, const QString &text)>;

class TCore_DecoderManager {
public:
    explicit TCore_DecoderManager(TStatusPanelWriter statusPanel = {}) : m_statusPanel(std::move(statusPanel)) {}
    // Ends the decoder thread, when one runs.
    ~TCore_DecoderManager() = default;
    TCore_DecoderManager(const TCore_DecoderManager &) = delete;
    TCore_DecoderManager &operator=(const TCore_DecoderManager &) = delete;

    // Starts the thread of the first active configured decoder, shows
    // "  <name> : Offline" in the decoder's status panel and connects.
    void CreateDecoder() {}
    // A changed decoder type or interface replaces the decoder; otherwise
    // the running decoder connects anew.
    void Restart() {}

    // Whether a decoder thread exists, and the decoder time it took as the
    // start of the running heat.
    bool HasDecoder() const { return false; }
    int64_t GetDecoderOffset() const { return 0; }

private:
    TStatusPanelWriter m_statusPanel;
};
