#include "model/CountryGrouping.h"

#include "common/Routines.h"
#include "common/TextSource.h"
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
        if (!joined)
            countries.GetItem(countries.AddCountry(name))->Add(registration);
    }
    countries.Sort([](const TQOR_UserAdds &registration) {
        return registration.GetUser() ? registration.GetUser()->GetDisplayName() : QString();
    });
}
