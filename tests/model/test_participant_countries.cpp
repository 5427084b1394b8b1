// The participants of a section grouped by their persons' countries.

#include "model/phases/ParticipantManager.h"

#include "model/Club.h"
#include "model/User.h"

#include "EngineFixture.h"
#include "MapTexts.h"
#include "NameOrderLocale.h"
#include "PersonFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Each call of Participant() stores a person, registers it for section 1 and lists the
// registration, so the call order in a test is the order before grouping. The manager is handed
// plain pointers, which is why persons_ and orphan_ keep their objects here for the length of the
// test.
class ParticipantCountriesTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        participants_ = std::make_unique<TRace_ParticipantManager>(*engine_);
    }

    TQOR_UserAdds *Participant(const char *lastName, const QString &country)
    {
        // The vector holds pointers, so the person stays at its address when a later call makes
        // the vector grow.
        persons_.push_back(std::make_unique<TQOR_User>(*engine_));
        TQOR_User &person = *persons_.back();
        person.SetLastName(QString::fromUtf8(lastName));
        person.SetFirstName(QStringLiteral("X"));
        person.SetCountry(country);
        person.Insert();
        TQOR_UserAdds *registration = StoreRegistration(*engine_, person, 1);
        participants_->AddParticipant(registration, 1);
        return registration;
    }

    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::unique_ptr<TQOR_UserAdds> orphan_;
    // Listed last: it goes before the registrations it lists.
    std::unique_ptr<TRace_ParticipantManager> participants_;
};

TEST_F(ParticipantCountriesTest, ParticipantsAreGroupedByTheirCountryWhateverItsLetterCase)
{
    TQOR_CountryList countries(*engine_);
    // Denmark is not among these countries, so its participants take the path of a text that
    // matches neither a code nor a name.
    for (auto [code1, name] : {std::pair{"DE", "Deutschland"}, std::pair{"AT", "Österreich"}}) {
        auto country = std::make_unique<TQOR_Country>(*engine_);
        country->SetCode1(QString::fromUtf8(code1));
        country->SetName(QString::fromUtf8(name));
        countries.Add(std::move(country));
    }
    // "de" finds the code "DE", and the group then bears the name "Deutschland" instead of the
    // person's text.
    TQOR_UserAdds *weber = Participant("Weber", QStringLiteral("de"));                // by code
    TQOR_UserAdds *huber = Participant("Huber", QString::fromUtf8("ÖSTERREICH"));     // by name
    TQOR_UserAdds *kein = Participant("Kein", QString());                              // no country
    TQOR_UserAdds *lund = Participant("Lund", QString::fromUtf8("dänemark"));         // unknown: as stored
    TQOR_UserAdds *gruber = Participant("Gruber", QString::fromUtf8("österreich"));
    // Lund was added first, so its spelling names the group, yet Berg precedes it there because
    // members sort by name. The match has to fold "Ä" as well as the plain letters.
    TQOR_UserAdds *berg = Participant("Berg", QString::fromUtf8("DÄNEMARK"));         // joins "dänemark"
    orphan_ = std::make_unique<TQOR_UserAdds>(*engine_);
    participants_->AddParticipant(orphan_.get(), 1);                                   // no person: left out

    const TNameOrderLocale german(TNameOrderLocale::German());
    // Text 12500 names the group of those without a country, which sorts among the others by that
    // text.
    const std::unique_ptr<TCountryList> groups =
        participants_->GetCountries(countries, TMapTexts({{12500, QStringLiteral("Ohne Land")}}));

    // Countries by name in the collation, the umlauts with their plain
    // letters; names within.
    const std::vector<std::pair<QString, std::vector<TQOR_UserAdds *>>> expected = {
        {QString::fromUtf8("dänemark"), {berg, lund}},
        {QStringLiteral("Deutschland"), {weber}},
        {QStringLiteral("Ohne Land"), {kein}},
        {QString::fromUtf8("Österreich"), {gruber, huber}},
    };
    // Fatal on a mismatch, because the loop runs over the groups and would read past the end of
    // expected if there were more of them.
    ASSERT_EQ(groups->GetCount(), int(expected.size()));
    for (int i = 0; i < groups->GetCount(); ++i) {
        const TCountry &group = *groups->GetItem(i);
        EXPECT_EQ(group.GetName(), expected[i].first);
        std::vector<TQOR_UserAdds *> members;
        for (int m = 0; m < group.GetCount(); ++m)
            members.push_back(group.GetItem(m));
        EXPECT_EQ(members, expected[i].second) << group.GetName().toStdString();
    }
}

} // namespace
