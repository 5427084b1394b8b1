/*
 * Exercises conflict messages between drivers: how two messages compare, how lists drop
 * duplicates, and which line and caption each kind yields. The fixture builds three drivers anew
 * for each test and keeps owning them, while messages receive plain pointers, so a driver has to
 * outlive the messages that name it. Lists take over the messages handed to them and answer with
 * the new index, or -1 when they refuse one. Text tests pass the wording in as a table, and those
 * whose lines show mechanics also put a name service in place before asking for the text.
 */
#include "model/ConflictMsg.h"

#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "FrequencyDisplay.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Wording by text number, passed into the text calls so that expected strings depend on nothing
// outside this file. Number 12450 is no caption: it stands in a line where a driver has no active
// frequency.
const TMapTexts kConflictTexts({{12367, QStringLiteral("Image frequency")},
                               {12368, QStringLiteral("Same frequency")},
                               {12369, QStringLiteral("No frequency")},
                               {12370, QStringLiteral("Frequency distance")},
                               {12371, QStringLiteral("Same mechanic")},
                               {12372, QStringLiteral("Unspecified conflict")},
                               {12397, QStringLiteral("Mutual mechanics")},
                               {12450, QStringLiteral("none")},
                               {12473, QStringLiteral("Locked frequency")}});

// The race engine's person names, from a map.
class TNamingServices : public TFakeRaceServices {
public:
    // An unknown key gives an empty name instead of failing. Driver c_ relies on this: its
    // mechanic key is 0, which no test enters in the map, so its line ends in "Mike Miller - ".
    QString GetUserName(uint32_t userKey) const override
    {
        // Looked up with find because the method is const and a miss must not add an entry, as
        // operator[] would.
        const auto found = names.find(userKey);
        return found != names.end() ? found->second : QString();
    }
    std::map<uint32_t, QString> names;
};

// A message that tells when it is freed.
class TWatchedMsg : public TQOR_ConflictMsg {
public:
    // The flag is held by reference, so the caller's bool has to outlive the message; the
    // destructor writes to it.
    TWatchedMsg(TNexus_ServerEngine &engine, uint8_t kind, TQOR_UserAdds *first, TQOR_UserAdds *second,
                bool &freed)
        : TQOR_ConflictMsg(engine, kind, first, second), freed_(freed)
    {
    }
    // Runs also when a list deletes the message through a base class pointer, which is what lets a
    // test see that a refused message was really freed.
    ~TWatchedMsg() override { freed_ = true; }

private:
    bool &freed_;
};

class ConflictTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because Driver() dereferences engine_.
        TEngineFixture::SetUp();
        // The two positions differ for each driver, so a line built from the wrong race type shows
        // up: a_ is 1 in practice and 3 in qualifying. Frequencies are whole numbers that the
        // lines show with a point, 27145 as 27.145.
        a_ = Driver(1, 3, 27145, 101);
        b_ = Driver(2, 5, 27155, 102);
        c_ = Driver(3, 6, 40685, 0);
    }

    // A driver on its first frequency with positions practice `practice`,
    // qualifying `qualy` and the mechanic.
    std::unique_ptr<TQOR_UserAdds> Driver(uint8_t practice, uint8_t qualy, uint32_t frequency, uint32_t mechanic)
    {
        auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
        driver->SetGroupPosition(practice, TGroupType::gtPractice);
        driver->SetGroupPosition(qualy, TGroupType::gtQualy);
        // The frequency goes into slot 1 and the next call makes that slot the active one. The
        // lines show the active frequency: once a test sets it to kNone, the stored number no
        // longer appears.
        driver->SetFrequency(1, frequency);
        driver->SetActiveFrequency(1);
        driver->SetMechId(mechanic);
        return driver;
    }

    // Leave out `second` for the kinds that concern one driver. The caller owns the result and can
    // move it straight into a list; the drivers stay with the fixture.
    std::unique_ptr<TQOR_ConflictMsg> Msg(uint8_t kind, TQOR_UserAdds *first, TQOR_UserAdds *second = nullptr)
    {
        return std::make_unique<TQOR_ConflictMsg>(*engine_, kind, first, second);
    }

    std::unique_ptr<TQOR_UserAdds> a_, b_, c_;
};

TEST_F(ConflictTest, SamenessAndMirrors)
{
    TQOR_UserAdds *a = a_.get();
    TQOR_UserAdds *b = b_.get();
    TQOR_UserAdds *c = c_.get();
    // Two messages and the expected answers to both comparisons. `same` asks for equal kind, first
    // and second driver; `mirror` asks for the same conflict seen from the other driver.
    struct Pair {
        const char *what;
        uint8_t kind1;
        TQOR_UserAdds *first1, *second1;
        uint8_t kind2;
        TQOR_UserAdds *first2, *second2;
        bool same, mirror;
    };
    // A full pair mirrors another of the same kind when the drivers are swapped. Once either side
    // lacks its second driver, the first drivers decide: (a, none) mirrors (a, b), and (b, a)
    // mirrors (b, none). That is why (a, none) is both same as and mirror of itself. A missing
    // first driver never gives a mirror in these rows, not even against another missing one.
    const Pair pairs[] = {
        {"same pair", 1, a, b, 1, a, b, true, false},
        {"turned pair", 1, a, b, 1, b, a, false, true},
        {"turned pair of another kind", 1, a, b, 4, b, a, false, false},
        {"same pair of another kind", 1, a, b, 4, a, b, false, false},
        {"other pair", 1, a, b, 1, a, c, false, false},
        {"one driver twice", 2, a, nullptr, 2, a, nullptr, true, true},
        {"one driver, others", 2, a, nullptr, 2, b, nullptr, false, false},
        {"one driver against a pair with it first", 2, a, nullptr, 2, a, b, false, true},
        {"pair against one driver", 2, b, a, 2, b, nullptr, false, true},
        {"no first drivers", 8, nullptr, nullptr, 8, nullptr, nullptr, true, false},
        {"no first driver on one side", 2, nullptr, a, 2, a, nullptr, false, false},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.what);
        const auto one = Msg(p.kind1, p.first1, p.second1);
        const auto other = Msg(p.kind2, p.first2, p.second2);
        EXPECT_EQ(one->IsSameAs(*other), p.same);
        EXPECT_EQ(one->IsMirrorOf(*other), p.mirror);
        // Mirroring has to hold in both directions; otherwise whether a list refuses a message
        // would depend on which of the two came first.
        EXPECT_EQ(other->IsMirrorOf(*one), p.mirror);
    }
}

TEST_F(ConflictTest, AddUniqueKeepsEachConflictOnceAndFreesTheRest)
{
    TQOR_ConflictMsgList list(*engine_);
    // Stored as (b, a) on purpose, so that the next message, (a, b), is a duplicate only by
    // mirroring.
    EXPECT_EQ(list.AddUnique(Msg(ConflictKind::kSameFrequency, b_.get(), a_.get())), 0);

    // Declared outside the call because the message refers to it until it is destroyed.
    bool freed = false;
    const int turned = list.AddUnique(std::make_unique<TWatchedMsg>(*engine_, ConflictKind::kSameFrequency, a_.get(),
                                                                    b_.get(), freed));
    // Refused as the mirror of entry 0. The list had already taken ownership, so it must also free
    // the message, which the flag confirms.
    EXPECT_EQ(turned, -1);
    EXPECT_TRUE(freed);

    // Same drivers as entry 0 but another kind, so it counts as a new conflict and gets the next
    // index.
    EXPECT_EQ(list.AddUnique(Msg(ConflictKind::kFrequencyDistance, b_.get(), a_.get())), 1);
    EXPECT_EQ(list.AddUnique(Msg(ConflictKind::kNoFrequency, a_.get())), 2);
    EXPECT_EQ(list.AddUnique(Msg(ConflictKind::kNoFrequency, a_.get())), -1);
    EXPECT_EQ(list.AddUnique(Msg(ConflictKind::kNoFrequency, c_.get())), 3);
    EXPECT_EQ(list.AddUnique(nullptr), -1);
    // Seven further calls would not change the rule: only accepted messages count. Here indexes 0
    // to 3 were handed out, and the turned, repeated and null ones left no gap.
    EXPECT_EQ(list.Count(), 4);

    // Contains accepts mirrors as well: the entry was stored as (b, a) and is asked for as (a, b).
    // The temporary message lives until the end of the statement, long enough for the comparison.
    EXPECT_TRUE(list.Contains(*Msg(ConflictKind::kFrequencyDistance, a_.get(), b_.get())));
    EXPECT_FALSE(list.Contains(*Msg(ConflictKind::kSameMechanic, a_.get(), b_.get())));
    EXPECT_EQ(list.Get(1)->GetKind(), ConflictKind::kFrequencyDistance);
    // With four entries the last index is 3; one past it gives null rather than an invalid read.
    EXPECT_EQ(list.Get(4), nullptr);
}

TEST_F(ConflictTest, ErrorMessagesCountAsOneOnlyInTheSameGroup)
{
    // The groups are declared before the list and so are destroyed after it, which keeps the group
    // pointers in its messages valid.
    TQOR_Group groupOne(*engine_);
    TQOR_Group groupTwo(*engine_);
    TQOR_Group *one = &groupOne;
    TQOR_Group *two = &groupTwo;
    const auto error = [&](TQOR_Group *group, TQOR_UserAdds *first, TQOR_UserAdds *second) {
        return std::make_unique<TQOR_ErrorMsg>(*engine_, ConflictKind::kSameMechanic, group, first, second);
    };

    TQOR_ErrorMsgList list(*engine_);
    // Within one group both the repeat and the swapped pair are refused. The same pair in the
    // second group is accepted at index 1, and its swapped form is then refused there too.
    EXPECT_EQ(list.AddUnique(error(one, a_.get(), b_.get())), 0);
    EXPECT_EQ(list.AddUnique(error(one, a_.get(), b_.get())), -1);
    EXPECT_EQ(list.AddUnique(error(one, b_.get(), a_.get())), -1);
    EXPECT_EQ(list.AddUnique(error(two, a_.get(), b_.get())), 1);
    EXPECT_EQ(list.AddUnique(error(two, b_.get(), a_.get())), -1);
    EXPECT_EQ(list.Get(1)->GetGroup(), two);

    TQOR_ErrorMsg cleared(*engine_, ConflictKind::kPersonMessage, one, a_.get(), b_.get());
    cleared.SetMessageText(QStringLiteral("twice"));
    EXPECT_EQ(cleared.GetKind(), ConflictKind::kPersonMessage);
    // Clear takes kind and text back to what a message made from the engine alone has; the kind is
    // compared with such a message's below.
    cleared.Clear();
    EXPECT_EQ(cleared.GetKind(), ConflictKind::kUnspecified);
    EXPECT_EQ(cleared.GetMessageText(), QString());
    EXPECT_EQ(TQOR_ErrorMsg(*engine_).GetKind(), ConflictKind::kUnspecified);
    // Never stored.
    EXPECT_EQ(cleared.Insert(), 0u);
    EXPECT_FALSE(cleared.Update());
}

TEST_F(ConflictTest, EveryKindHasItsLine)
{
    TNamingServices services;
    services.names = {{101, QStringLiteral("Mike Miller")}, {102, QStringLiteral("Sam Stone")}};
    // Declared after `services`, so the scope ends before the object it was given is destroyed.
    TRaceServicesScope scope(services);

    struct Case {
        uint8_t kind;
        bool withSecond;
        const char *line;
    };
    // Lines for qualifying, hence numbers 3 and 5. Equal frequencies are written once, from the
    // first driver: 27.145, although b_ is on 27.155 here. Kinds without a line, the unknown
    // number 9 and pair kinds lacking their second driver give an empty text.
    const Case cases[] = {
        {ConflictKind::kImageFrequency, true, "Nr. 3 <> Nr. 5 >>> 27.145 - 27.155"},
        {ConflictKind::kSameFrequency, true, "Nr. 3 <> Nr. 5 >>> 27.145"},
        {ConflictKind::kNoFrequency, false, "Nr. 3"},
        {ConflictKind::kLockedFrequency, false, "Nr. 3"},
        {ConflictKind::kFrequencyDistance, true, "Nr. 3 <> Nr. 5 >>> 27.145 - 27.155"},
        {ConflictKind::kSameMechanic, true, "Nr. 3 <> Nr. 5 >>> Mike Miller - Sam Stone"},
        {ConflictKind::kMutualMechanics, true, "Nr. 3 <> Nr. 5 >>> Mike Miller - Sam Stone"},
        {ConflictKind::kPersonMessage, true, ""},
        {ConflictKind::kUnspecified, true, ""},
        {9, true, ""},
        // Pair kinds without their second driver.
        {ConflictKind::kSameFrequency, false, ""},
        {ConflictKind::kFrequencyDistance, false, ""},
        {ConflictKind::kSameMechanic, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " second " << c.withSecond);
        const auto msg = Msg(c.kind, a_.get(), c.withSecond ? b_.get() : nullptr);
        EXPECT_EQ(msg->GetText(TGroupType::gtQualy, kConflictTexts, false), QString::fromLatin1(c.line));
        // Without a first driver the line is empty for each kind in the table, even for those that
        // would need only one driver.
        EXPECT_EQ(Msg(c.kind, nullptr, b_.get())->GetText(TGroupType::gtQualy, kConflictTexts, false), QString());
    }

    // The positions are those of the race type asked for.
    EXPECT_EQ(
        Msg(ConflictKind::kSameFrequency, a_.get(), b_.get())->GetText(TGroupType::gtPractice, kConflictTexts, false),
        QStringLiteral("Nr. 1 <> Nr. 2 >>> 27.145"));
    // For the online race type the qualifying position is used: c_ is 3 in practice and 6 in
    // qualifying, and the line says 6.
    EXPECT_EQ(Msg(ConflictKind::kNoFrequency, c_.get())->GetText(TGroupType::gtOnline, kConflictTexts, false),
              QStringLiteral("Nr. 6"));
    // A second driver without mechanic shows an empty name; the spectrum
    // frequency shows the language's text.
    c_->SetActiveFrequency(ActiveFrequency::kNone);
    EXPECT_EQ(Msg(ConflictKind::kSameMechanic, a_.get(), c_.get())->GetText(TGroupType::gtQualy, kConflictTexts, false),
              QStringLiteral("Nr. 3 <> Nr. 6 >>> Mike Miller - "));
    EXPECT_EQ(
        Msg(ConflictKind::kImageFrequency, a_.get(), c_.get())->GetText(TGroupType::gtQualy, kConflictTexts, false),
        QStringLiteral("Nr. 3 <> Nr. 6 >>> 27.145 - none"));
}

// The frequencies of a message line are shown as the settings file says:
// frequency, frequency and channel, channel, or the channel where there is
// one.
TEST_F(ConflictTest, TheFrequenciesOfALineFollowTheSavedFrequencyDisplay)
{
    const TMapTexts texts({{12365, QStringLiteral("Channel")}});
    TChannelServices channels(*engine_);
    TRaceServicesScope services(channels);
    for (const TFrequencyDisplayCase &c : FrequencyDisplayCases()) {
        SCOPED_TRACE(testing::Message() << "display " << int(c.display) << " frequency " << c.value);
        // Named so that it lives to the end of the loop pass; an unnamed temporary would be gone
        // before GetText runs.
        const TFrequencyDisplayFromFile display(folder_.path(), c.display);
        // Both drivers get the same value, so one expected text serves both kinds: once for the
        // same frequency, twice for the image frequency.
        DriveOnFrequency(*a_, c.value);
        DriveOnFrequency(*b_, c.value);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(Msg(ConflictKind::kSameFrequency, a_.get(), b_.get())->GetText(TGroupType::gtQualy, texts, false),
                  QStringLiteral("Nr. 3 <> Nr. 5 >>> ") + text);
        EXPECT_EQ(Msg(ConflictKind::kImageFrequency, a_.get(), b_.get())->GetText(TGroupType::gtQualy, texts, false),
                  QStringLiteral("Nr. 3 <> Nr. 5 >>> ") + text + QStringLiteral(" - ") + text);
    }
}

TEST_F(ConflictTest, EveryKindHasItsCaption)
{
    TQOR_Track track(*engine_);
    TQOR_G_Scheme scheme(*engine_);
    scheme.SetFreqDistance(20);

    struct Case {
        uint8_t kind;
        const char *caption;
    };
    // Unlike the lines, the unspecified kind has a caption of its own. Person messages and numbers
    // outside the known kinds have none.
    const Case cases[] = {
        {ConflictKind::kImageFrequency, "Image frequency"},
        {ConflictKind::kSameFrequency, "Same frequency"},
        {ConflictKind::kNoFrequency, "No frequency"},
        {ConflictKind::kLockedFrequency, "Locked frequency"},
        {ConflictKind::kFrequencyDistance, "Frequency distance <= 20 kHz"},
        {ConflictKind::kSameMechanic, "Same mechanic"},
        {ConflictKind::kMutualMechanics, "Mutual mechanics"},
        {ConflictKind::kPersonMessage, ""},
        {ConflictKind::kUnspecified, "Unspecified conflict"},
        {9, ""},
        {255, ""},
    };
    track.SetGScheme(&scheme);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(Msg(c.kind, a_.get(), b_.get())->GetKindText(&track, kConflictTexts, false),
                  QString::fromLatin1(c.caption));
        // Built without group or drivers: the caption depends on the kind and, for the distance,
        // on the track's scheme.
        EXPECT_EQ(TQOR_ErrorMsg(*engine_, c.kind).GetKindText(&track, kConflictTexts), QString::fromLatin1(c.caption));
    }

    // Without a scheme or a track the distance is 0.
    const auto distance = Msg(ConflictKind::kFrequencyDistance, a_.get(), b_.get());
    track.SetGScheme(nullptr);
    EXPECT_EQ(distance->GetKindText(&track, kConflictTexts, false), QStringLiteral("Frequency distance <= 0 kHz"));
    EXPECT_EQ(distance->GetKindText(nullptr, kConflictTexts, false), QStringLiteral("Frequency distance <= 0 kHz"));
    // The language's text is a value, never a format.
    const TMapTexts percent({{12370, QStringLiteral("Distance %d%s")}});
    EXPECT_EQ(distance->GetKindText(nullptr, percent, false), QStringLiteral("Distance %d%s <= 0 kHz"));
}

TEST_F(ConflictTest, EscapingWritesTheFiveXmlCharactersAsEntities)
{
    struct Case {
        const char *text;
        const char *escaped;
    };
    // The ampersand of an existing entity is escaped again, "&lt;" becoming "&amp;lt;", so text
    // must be escaped exactly once. The ampersands that escaping itself writes are left alone:
    // "<b>" gives "&lt;b&gt;".
    const Case cases[] = {
        {"plain text 27.145", "plain text 27.145"},
        {"A & B", "A &amp; B"},
        {"<b>", "&lt;b&gt;"},
        {"\"it's\"", "&quot;it&apos;s&quot;"},
        {"&lt;", "&amp;lt;"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQOR_ConflictMsg::EscapeXml(QString::fromLatin1(c.text)), QString::fromLatin1(c.escaped)) << c.text;

    TNamingServices services;
    services.names = {{101, QStringLiteral("Smith & Sons")}, {102, QStringLiteral("<Stone>")}};
    TRaceServicesScope scope(services);
    const auto mechanics = Msg(ConflictKind::kSameMechanic, a_.get(), b_.get());
    // The whole line is escaped, its own marks with the names.
    EXPECT_EQ(mechanics->GetText(TGroupType::gtQualy, kConflictTexts, true),
              QStringLiteral("Nr. 3 &lt;&gt; Nr. 5 &gt;&gt;&gt; Smith &amp; Sons - &lt;Stone&gt;"));
    EXPECT_EQ(mechanics->GetText(TGroupType::gtQualy, kConflictTexts, false),
              QStringLiteral("Nr. 3 <> Nr. 5 >>> Smith & Sons - <Stone>"));
    EXPECT_EQ(Msg(ConflictKind::kLockedFrequency, a_.get())->GetText(TGroupType::gtQualy, kConflictTexts, true),
              QStringLiteral("Nr. 3"));

    const TMapTexts quoted({{12371, QStringLiteral("Mechanic \"shared\"")}});
    // No track is needed here, since this kind's caption contains no distance. The flag alone
    // decides whether the quotes become entities.
    EXPECT_EQ(mechanics->GetKindText(nullptr, quoted, true), QStringLiteral("Mechanic &quot;shared&quot;"));
    EXPECT_EQ(mechanics->GetKindText(nullptr, quoted, false), QStringLiteral("Mechanic \"shared\""));
}

} // namespace
