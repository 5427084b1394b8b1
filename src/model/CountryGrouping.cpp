/*
 * Gathers registrations into country groups, flattens those groups into one ordered vector, and
 * gives out pilot numbers along a vector. The order OrderByCountry returns fits NumberPilots,
 * whose callback receives positions in the vector it is given. The registrations are passed as
 * pointers throughout, so a new number shows in the very objects the caller holds.
 */
#include "model/CountryGrouping.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Club.h"
#include "model/User.h"
#include "model/UserAdds.h"

void GroupByCountry(const TQOR_UserAddsList &registrations, TCountryList &countries,
                    const TQOR_CountryList &masterCountries, const ITextSource &texts)
{
    countries.Clear();
    const QString noCountry = texts.GetText(TextId(12500));
    for (int i = 0; i < registrations.Count(); ++i) {
        TQOR_UserAdds *registration = registrations.Item(i);
        const TQOR_User *person = registration ? registration->GetUser() : nullptr;
        if (!person)
            continue;
        // A country of blanks alone counts as none. Resolving before comparing lets a code and a
        // full name of the same country end in one group.
        const QString name =
            TrimText(person->GetCountry()).isEmpty() ? noCountry : masterCountries.ResolveCountryName(person->GetCountry());
        bool joined = false;
        for (int c = 0; c < countries.GetCount(); ++c) {
            TCountry *group = countries.GetItem(c);
            if (NamesEqual(group->GetName(), name)) {
                group->Add(registration);
                joined = true;
            }
        }
        // The new group gets its first registration at once, so no group made here is empty.
        if (!joined)
            countries.GetItem(countries.AddCountry(name))->Add(registration);
    }
    countries.Sort([](const TQOR_UserAdds &registration) {
        return registration.GetUser() ? registration.GetUser()->GetDisplayName() : QString();
    });
}

std::vector<TQOR_UserAdds *> OrderByCountry(TNexus_ServerEngine &engine, const std::vector<TQOR_UserAdds *> &registrations,
                                            const TQOR_CountryList &masterCountries, const ITextSource &texts)
{
    TQOR_UserAddsList gathered(engine, false);
    for (TQOR_UserAdds *registration : registrations)
        gathered.Add(registration);
    TCountryList countries;
    GroupByCountry(gathered, countries, masterCountries, texts);
    std::vector<TQOR_UserAdds *> ordered;
    for (int c = 0; c < countries.GetCount(); ++c) {
        const TCountry &country = *countries.GetItem(c);
        for (int r = 0; r < country.GetCount(); ++r)
            ordered.push_back(country.GetItem(r));
    }
    return ordered;
}

bool NumberPilots(TNexus_ServerEngine &engine, const std::vector<TQOR_UserAdds *> &registrations,
                  const std::function<uint32_t(int)> &number)
{
    // Only the numbers change: they are put back by hand when storing fails.
    std::vector<uint32_t> before;
    // Read before the first change, index for index with the registrations. The pointers are used
    // unchecked, so none may be null.
    for (const TQOR_UserAdds *registration : registrations)
        before.push_back(registration->GetPilotNr());
    bool done = true;
    try {
        // Lives inside the try block: an exception leaves this scope before Commit, and the
        // handler runs once the transaction object is gone.
        TSqliteTransaction transaction(engine.GetDatabase());
        for (size_t i = 0; i < registrations.size(); ++i) {
            const uint32_t value = number(int(i));
            // An unchanged number costs no database write.
            if (registrations[i]->GetPilotNr() == value)
                continue;
            registrations[i]->SetPilotNr(value);
            // Key 0 marks a registration without a row yet: it takes the number in memory only.
            if (registrations[i]->GetKey() != 0)
                registrations[i]->Update();
        }
        transaction.Commit();
    } catch (const std::exception &) {
        done = false;
    }
    if (!done) {
        // Restores every entry, including those the loop had not reached, for which this changes
        // nothing.
        for (size_t i = 0; i < registrations.size(); ++i)
            registrations[i]->SetPilotNr(before[i]);
    }
    return done;
}
