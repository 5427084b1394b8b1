#pragma once
// The registrations of an event grouped by their persons' countries: what
// numbering by nation and the country reports go by.
//
// Main thread only.

class ITextSource;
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
