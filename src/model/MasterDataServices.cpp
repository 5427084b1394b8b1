/*
 * Passes the race engine's questions on to the master data or one of its lists. The object keeps
 * only a reference, so the master data must outlive it. Pointers are handed on as the look-ups
 * give them, without a null check here. Asking for image frequencies can add to the frequency
 * list, while asking for a lock cannot.
 */
#include "model/MasterDataServices.h"

#include "model/MasterData.h"

TMasterDataRaceServices::~TMasterDataRaceServices()
{
    // Other services may have been installed since, and those must stay. If this object is still
    // the installed one, the slot is cleared so that it does not refer to a destroyed object.
    if (&RaceServices() == this)
        SetRaceServices(nullptr);
}

bool TMasterDataRaceServices::FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown)
{
    const TQOR_Frequency *master = m_masterData.FindFrequencyByValue(frequency, true);
    // On false both outputs keep the values the caller gave them.
    if (!master)
        return false;
    imageUp = master->GetMirrorFrequencyUp();
    imageDown = master->GetMirrorFrequencyDown();
    return true;
}

bool TMasterDataRaceServices::IsFrequencyLocked(uint32_t frequency, uint32_t hostKey) const
{
    // Passing false keeps a mere query from adding the frequency.
    const TQOR_Frequency *master = m_masterData.FindFrequencyByValue(frequency, false);
    return master && m_masterData.FrequencyLocks().IsLocked(master->GetKey(), hostKey);
}

const TQOR_Frequency *TMasterDataRaceServices::FindFrequencyByName(const QString &text) const
{
    return m_masterData.Frequencies().FindByText(text);
}

QString TMasterDataRaceServices::GetUserName(uint32_t userKey) const
{
    return m_masterData.GetUserName(userKey);
}

TQOR_Club *TMasterDataRaceServices::FindClub(uint32_t clubKey) const
{
    return m_masterData.Clubs().FindByKey(clubKey);
}

TQOR_UserAdds *TMasterDataRaceServices::FindRegistration(uint32_t registrationKey) const
{
    return m_masterData.Users().FindUserAddsByKey(registrationKey);
}

TQOR_UserAdds *TMasterDataRaceServices::FindRegistrationByTransponder(const QString &number,
                                                                      uint16_t carNumber) const
{
    return m_masterData.Users().FindUserAddsByTransponder(number, carNumber);
}

const TQOR_Section *TMasterDataRaceServices::FindMasterSection(uint32_t sectionKey) const
{
    return m_masterData.Sections().FindByKey(sectionKey);
}

TQOR_Championship *TMasterDataRaceServices::FindChampionship(uint32_t sectionKey, uint16_t year) const
{
    return m_masterData.Championships().FindBySectionYear(sectionKey, year);
}

QString TMasterDataRaceServices::GetTeamName(uint32_t teamKey) const { return m_masterData.GetTeamName(teamKey); }
