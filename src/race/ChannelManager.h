#pragma once
// The frequency look-up of the race engine: finds radio frequencies in the
// master data's frequency list by channel, display text or value, and adds
// an unknown value with its image frequencies.
//
// The list belongs to the master data, which outlives the channel manager.
//
// Main thread only.

#include <QString>

#include <cstdint>

class TQOR_Frequency;
class TQOR_FrequencyList;

class TCore_ChannelManager {
public:
    explicit TCore_ChannelManager(TQOR_FrequencyList &frequencies) : m_frequencies(frequencies) {}
    TCore_ChannelManager(const TCore_ChannelManager &) = delete;
    TCore_ChannelManager &operator=(const TCore_ChannelManager &) = delete;

    // The first frequency on that channel, or none.
    TQOR_Frequency *FindByChannel(int32_t channel);
    // The first frequency whose display text (27.145) is the text, or none.
    TQOR_Frequency *FindByName(const QString &text);
    // The first frequency of that value in kHz. A value of 456 or more that
    // is not listed becomes a new frequency with the image frequencies
    // value + 455 and value - 455, appended to the list. A frequency that
    // has no row yet (also one the race data added unsaved before) is stored
    // as a new row of the frequency table. None below 456. Database errors
    // reach the caller; the frequency then stays listed, unsaved.
    TQOR_Frequency *FindByFrequency(uint32_t value);

    // The frequency the last look-up gave; none when it found none.
    TQOR_Frequency *GetLastFrequency() const { return m_last; }

private:
    TQOR_Frequency *Remember(TQOR_Frequency *frequency) { return m_last = frequency; }

    TQOR_FrequencyList &m_frequencies;
    TQOR_Frequency *m_last = nullptr;
};
