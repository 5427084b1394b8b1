#pragma once
// The race services' look-ups that the master data answers: persons' names,
// master frequencies by display text and by value with their image
// frequencies, frequency locks at an organiser, and clubs, sections and
// registrations by key. The core installs them once the master data exists;
// the race engine's own services build on them. The defaults of
// IQOR_RaceServices answer the rest.
//
// Main thread only.

#include "model/RaceServices.h"

class TCore_MasterData;

class TMasterDataRaceServices : public IQOR_RaceServices {
public:
    explicit TMasterDataRaceServices(TCore_MasterData &masterData) : m_masterData(masterData) {}
    // Uninstalls itself when it is still installed.
    ~TMasterDataRaceServices() override;
    TMasterDataRaceServices(const TMasterDataRaceServices &) = delete;
    TMasterDataRaceServices &operator=(const TMasterDataRaceServices &) = delete;

    // The master frequency of that value (a value of 456 or more not listed
    // is added unsaved, with its image frequencies 455 kHz above and below).
    bool FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown) override;
    // A frequency lock for the master frequency of that value at the host;
    // an unknown or unsaved frequency is never locked.
    bool IsFrequencyLocked(uint32_t frequency, uint32_t hostKey) const override;
    const TQOR_Frequency *FindFrequencyByName(const QString &text) const override;
    QString GetUserName(uint32_t userKey) const override;
    QString GetTeamName(uint32_t teamKey) const override;
    TQOR_Club *FindClub(uint32_t clubKey) const override;
    TQOR_UserAdds *FindRegistration(uint32_t registrationKey) const override;
    TQOR_UserAdds *FindRegistrationByTransponder(const QString &number, uint16_t carNumber) const override;
    const TQOR_Section *FindMasterSection(uint32_t sectionKey) const override;
    TQOR_Championship *FindChampionship(uint32_t sectionKey, uint16_t year) const override;

protected:
    TCore_MasterData &MasterData() const { return m_masterData; }

private:
    TCore_MasterData &m_masterData;
};
