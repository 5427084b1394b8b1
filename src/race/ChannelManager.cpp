#include "race/ChannelManager.h"

#include "model/Frequency.h"

TQOR_Frequency *TCore_ChannelManager::FindByChannel(int32_t channel)
{
    return Remember(m_frequencies.FindByChannel(channel));
}

TQOR_Frequency *TCore_ChannelManager::FindByName(const QString &text)
{
    return Remember(m_frequencies.FindByText(text));
}

TQOR_Frequency *TCore_ChannelManager::FindByFrequency(uint32_t value)
{
    // Forgotten first, so that a failed store leaves no stale answer.
    m_last = nullptr;
    TQOR_Frequency *frequency = m_frequencies.FindOrAddByValue(value);
    // A frequency new to the list, or one the race data added unsaved
    // before, gets its row now.
    if (frequency && frequency->GetKey() == 0)
        frequency->Insert();
    return Remember(frequency);
}
