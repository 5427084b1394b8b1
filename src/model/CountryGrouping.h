#pragma once
// The registrations of an event grouped by their persons' countries: what
// numbering by nation and the country reports go by.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

class ITextSource;
class TNexus_ServerEngine;
class TQOR_UserAdds;
class TCountryList;
class TQOR_CountryList;
class TQOR_UserAddsList;

// Empties the country list, then puts every registration that has a person
// into the group of its person's country: the text 12500 of the texts for a
// person without country, else the country resolved by code or name in the
// master countries (the stored text itself when none matches). A
// registration joins every group whose name equals that name, letter case
// ignored character by character; with none, a new group of that name is
// appended. Finally the groups are sorted by name and the registrations of
// each by their persons' display names. Registrations without a person are
// left out.
void GroupByCountry(const TQOR_UserAddsList &registrations, TCountryList &countries,
                    const TQOR_CountryList &masterCountries, const ITextSource &texts);

// The registrations in the order numbering by nation goes: country group
// after country group (GroupByCountry), each in display-name order.
// Registrations without a person are left out.
std::vector<TQOR_UserAdds *> OrderByCountry(TNexus_ServerEngine &engine, const std::vector<TQOR_UserAdds *> &registrations,
                                            const TQOR_CountryList &masterCountries, const ITextSource &texts);

// Gives each registration the pilot number number(index) and stores the
// ones that changed, all in one transaction: on a failure no number is
// stored, the registrations keep their numbers from before, and the result
// is false.
bool NumberPilots(TNexus_ServerEngine &engine, const std::vector<TQOR_UserAdds *> &registrations,
                  const std::function<uint32_t(int)> &number);
