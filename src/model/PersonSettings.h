#pragma once
// The settings of the settings file that persons and registrations read:
// how names and frequencies are shown, the order persons load in, the
// association a new person gets, and which stored values an import may
// replace.
//
// The settings file belongs to the core, above the data model. The core
// fills these settings from it (PersonSettingsFrom) and installs them after
// every load and save of the file; until then the file's defaults answer.
// Tests install their own with TPersonSettingsScope.
//
// Main thread only.

#include <cstdint>

class TCore_Parameter;

// [Display] Name: how a person's name is shown and the order persons load in.
namespace DisplayNameOrder {
constexpr uint8_t kLastFirst = 1;  // last name, blank, first name
constexpr uint8_t kFirstLast = 2;  // first name, blank, last name
} // namespace DisplayNameOrder

// [Display] Frequency: how a registration's frequency is shown.
namespace FrequencyDisplay {
constexpr uint8_t kFrequency = 1;            // the frequency text
constexpr uint8_t kFrequencyAndChannel = 2;  // the text and "[Channel <n>]"
constexpr uint8_t kChannel = 3;              // "Channel <n>"
constexpr uint8_t kAutomatic = 4;            // the channel when there is one
} // namespace FrequencyDisplay

struct TQOR_PersonSettings {
    // [Display] Name; any value other than 2 shows and orders last name
    // first.
    uint8_t displayName = DisplayNameOrder::kLastFirst;
    // [Display] Frequency (FrequencyDisplay); any other value shows the
    // frequency text.
    uint8_t displayFrequency = FrequencyDisplay::kFrequency;
    // [Default] Association: the association (block) a new person gets.
    uint32_t defaultAssociation = 1;
    // [UserDataSync]: an import may replace a person's club, association,
    // country.
    bool syncUserClub = true;
    bool syncUserBlock = true;
    bool syncUserCountry = true;
    // [PilotDataSync]: an import may replace a registration's team,
    // mechanic.
    bool syncPilotTeam = true;
    bool syncPilotMech = true;

    bool FirstNameFirst() const { return displayName == DisplayNameOrder::kFirstLast; }
};

// The settings installed now (the file's defaults until the core installs
// its own).
const TQOR_PersonSettings &PersonSettings();
void SetPersonSettings(const TQOR_PersonSettings &settings);
// The settings as the settings file holds them.
TQOR_PersonSettings PersonSettingsFrom(const TCore_Parameter &parameter);

// Installs settings for a scope and restores the earlier ones at its end.
class TPersonSettingsScope {
public:
    explicit TPersonSettingsScope(const TQOR_PersonSettings &settings);
    ~TPersonSettingsScope();
    TPersonSettingsScope(const TPersonSettingsScope &) = delete;
    TPersonSettingsScope &operator=(const TPersonSettingsScope &) = delete;

private:
    TQOR_PersonSettings m_previous;
};
