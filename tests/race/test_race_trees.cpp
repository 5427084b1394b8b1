// What the race dialogs' trees and section box show: captions, images,
// order and which objects appear.

#include "race/RaceTrees.h"

#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/phases/SectionManagers.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/SectionManager.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "FrequencyDisplay.h"
#include "MapTexts.h"
#include "NameOrderLocale.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sections, groups, heats and persons are built in memory and handed to the functions that
// describe the race trees, and the returned nodes are compared by caption, image number, object
// and children. No widget is involved, because a tree is a plain value. The fixture owns the
// sections and persons, while the section manager and the fake services only borrow the sections,
// which fixes the order of tear-down. Member captions and heat looks are tested first, then the
// trees that are composed of them. At the end come the rule that decides which sections a box
// offers and the list made with it. Texts are looked up by number in the table below.
const TMapTexts kTexts({{12353, QStringLiteral("Heat")},
                        {12362, QStringLiteral("Warm-up")},
                        {12364, QStringLiteral("Persons")},
                        {12374, QStringLiteral("Final")},
                        {12375, QStringLiteral("Run")},
                        {12410, QStringLiteral("confirmed")},
                        {12411, QStringLiteral("open")},
                        {12450, QStringLiteral("none")}});

// Reads one level only; the children of the nodes are not visited, so nested levels need a call of
// their own.
std::vector<QString> Captions(const TTreeNodes &nodes) {
    std::vector<QString> captions;
    for (const TTreeNodeDesc &node : nodes)
        captions.push_back(node.caption);
    return captions;
}

template <class T>
T *ObjectOf(const TTreeNodeDesc &node) {
    // Asks for the exact pointer type. A node holding another type, or nothing, yields null, so a
    // wrong object shows as a failed comparison instead of an exception.
    const auto *object = std::get_if<T *>(&node.object);
    return object ? *object : nullptr;
}

class RaceTreeTest : public TEngineFixture {
protected:
    void SetUp() override {
        TEngineFixture::SetUp();
        // Set before the section manager is built, so the fake services are already in force when
        // its constructor runs.
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        manager_ = std::make_unique<TRace_SectionManager>(*engine_);
    }
    // Goes from borrower to owner: the manager points at sections, and the groups and participant
    // lists in the sections point at registrations owned by the persons. The services and then the
    // engine go last, as the objects were built while both were in place.
    void TearDown() override {
        manager_.reset();
        sections_.clear();
        persons_.clear();
        scope_.reset();
        TEngineFixture::TearDown();
    }

    // A section with its own rule, known to the race engine.
    TTiedSection &Section(uint32_t key, const QString &name) {
        // The vector holds pointers, so the reference returned here stays valid when later
        // sections make the vector grow.
        sections_.push_back(std::make_unique<TTiedSection>(*engine_));
        TQOR_Section &section = *sections_.back()->section;
        section.SetKey(key);
        section.SetName(name);
        section.SetCode(name.left(2).toUpper());
        // The section is registered in two places: the fake services' list and the manager that
        // the tree functions receive. Both hold a bare pointer, and sections_ stays the owner.
        services_.sections.push_back(&section);
        manager_->AddSection(&section);
        return *sections_.back();
    }
    // A registration of a new person with that last name.
    TQOR_UserAdds *Driver(const QString &lastName, uint32_t pilotNumber = 0) {
        persons_.push_back(std::make_unique<TQOR_User>(*engine_));
        TQOR_User &person = *persons_.back();
        person.SetLastName(lastName);
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        // Keys follow the number of persons made so far, so the first driver of a test has key 1.
        registration->SetKey(uint32_t(persons_.size()));
        registration->SetPilotNr(pilotNumber);
        // The address is taken before the move, since the unique pointer is empty afterwards. The
        // person owns the registration from then on, and the returned pointer lives as long as
        // persons_ keeps that person.
        TQOR_UserAdds *added = registration.get();
        person.AddPilot(std::move(registration));
        return added;
    }
    // The race type on the group and the one used to pick the group manager have to agree, so both
    // are fixed to qualifying here.
    TQOR_Group &QualyGroup(TQOR_Section &section, int number) {
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(TGroupType::gtQualy);
        group->SetNumber(number);
        return *section.GetGroupManager(TGroupType::gtQualy)->AddLoadedGroup(std::move(group));
    }
    // Level 1 is the main final and 2 the level below it; letter index 0 is shown as A and 1 as B.
    // Groups are added in the order of the calls, whatever their letters.
    TQOR_Group &FinalGroup(TQOR_Section &section, uint32_t level, uint8_t letter) {
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(TGroupType::gtFinal);
        group->SetFinalLevel(level);
        group->SetLetterIndex(letter);
        return *section.GetFinalManager().AddLoadedGroup(std::move(group));
    }
    static void SetState(TQOR_Heat &heat, bool started, bool counted, bool confirmed, bool running) {
        TQOR_HeatData *data = heat.GetHeatData();
        // A failure here ends this helper only. The calling test is marked as failed but runs on
        // with the flags unset.
        ASSERT_NE(data, nullptr);
        data->SetStarted(started);
        data->SetCounted(counted);
        data->SetConfirmed(confirmed);
        data->SetRunning(running);
    }

    TFakeRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TTiedSection>> sections_;
    // The race engine's sections; borrows those of sections_.
    std::unique_ptr<TRace_SectionManager> manager_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
};

// ---- Captions --------------------------------------------------------------------

TEST_F(RaceTreeTest, MemberCaptionsByMode) {
    TQOR_UserAdds *driver = Driver(QStringLiteral("Müßig"), 17);
    // The space after the last name is part of the caption, although nothing follows it for a
    // person with only a last name.
    EXPECT_EQ(MemberCaption(*driver, 3, MemberCaptionMode::kName, kTexts), QStringLiteral("3 (17) - Müßig "));
    EXPECT_EQ(MemberCaption(*driver, 3, MemberCaptionMode::kNameAndFrequency, kTexts),
              QStringLiteral("3 (17) - Müßig   [none]"));
    // Modes other than the two named ones give no caption at all, which is different from an empty
    // one.
    EXPECT_FALSE(MemberCaption(*driver, 3, 2, kTexts).has_value());
    EXPECT_FALSE(MemberCaption(*driver, 3, -1, kTexts).has_value());

    // A registration that belongs to no person still gets a caption: the name is empty and the
    // pilot number is 0.
    TQOR_UserAdds orphan(*engine_);
    EXPECT_EQ(MemberCaption(orphan, 1, MemberCaptionMode::kName, kTexts), QStringLiteral("1 (0) - "));
}

// A member caption with frequency shows it as the settings file says.
TEST_F(RaceTreeTest, MemberCaptionsShowTheFrequencyAsTheSavedDisplaySays) {
    TQOR_UserAdds *driver = Driver(QStringLiteral("Müßig"), 17);
    const TMapTexts texts({{12365, QStringLiteral("Channel")}});
    TChannelServices channels(*engine_);
    // Takes the place of the fixture's services for this test only. The services object is
    // declared before it and so outlives it.
    TRaceServicesScope services(channels);
    for (const TFrequencyDisplayCase &c : FrequencyDisplayCases()) {
        SCOPED_TRACE(testing::Message() << "display " << int(c.display) << " frequency " << c.value);
        // Created before the caption is asked for and gone at the end of the turn, so each case is
        // read under its own display setting.
        const TFrequencyDisplayFromFile display(folder_.path(), c.display);
        // The same driver serves all cases, so the frequency is set anew in each turn.
        DriveOnFrequency(*driver, c.value);
        EXPECT_EQ(MemberCaption(*driver, 3, MemberCaptionMode::kNameAndFrequency, texts),
                  QStringLiteral("3 (17) - Müßig   [%1]").arg(QString::fromUtf8(c.text)));
    }
}

TEST_F(RaceTreeTest, QualyHeatCaptionsAndImagesFollowTheHeatData) {
    struct TCase {
        bool started, counted, confirmed, running;
        QString caption;
        int image;
    };
    // Started is asked first. Before the start the confirmed flag is ignored, the state is a dash,
    // and running alone picks 82 over 5. After the start confirmed picks the word, while a heat
    // that is not counted gets 75 whether confirmed or not. Only a counted heat tells the two
    // apart by image, with 8 for confirmed and 6 for open. Running no longer matters then, as the
    // fifth row shows.
    const TCase cases[] = {
        {false, true, false, false, QStringLiteral("Heat 2  [-]"), 5},
        {false, true, false, true, QStringLiteral("Heat 2  [-]"), 82},
        {false, true, true, false, QStringLiteral("Heat 2  [-]"), 5},
        {true, false, true, false, QStringLiteral("Heat 2  [confirmed]"), 75},
        {true, false, false, true, QStringLiteral("Heat 2  [open]"), 75},
        {true, true, true, false, QStringLiteral("Heat 2  [confirmed]"), 8},
        {true, true, false, false, QStringLiteral("Heat 2  [open]"), 6},
    };
    for (const TCase &c : cases) {
        TQOR_Heat heat(*engine_);
        heat.SetHeatNumber(9); // the caption numbers by position, not by this
        SetState(heat, c.started, c.counted, c.confirmed, c.running);
        const THeatLook look = QualyHeatLook(heat, 2, kTexts);
        EXPECT_EQ(look.caption, c.caption) << c.started << c.counted << c.confirmed << c.running;
        EXPECT_EQ(look.image, c.image) << c.started << c.counted << c.confirmed << c.running;
    }
}

TEST_F(RaceTreeTest, FinalHeatCaptionsAndImagesByModeAndKind) {
    struct TCase {
        bool warmUp;
        // The final mode matters only for a started race heat that is not counted: such a heat, if
        // confirmed, has image 8 in modes 0 and 1 and image 75 in mode 2. Heats not yet started
        // and warm-up heats look the same in every mode listed.
        uint8_t mode;
        bool started, counted, confirmed, running;
        QString caption;
        int image;
    };
    const TCase cases[] = {
        // Not started.
        {true, 0, false, true, false, false, QStringLiteral("Warm-up  [-]"), 5},
        {true, 2, false, true, false, true, QStringLiteral("Warm-up  [-]"), 82},
        {false, 0, false, true, false, false, QStringLiteral("Run 3  [-]"), 5},
        {false, 1, false, true, false, true, QStringLiteral("Run 3  [-]"), 82},
        // A started warm-up heat never shows a number and never counts.
        {true, 0, true, true, true, false, QStringLiteral("Warm-up  [confirmed]"), 75},
        {true, 2, true, false, false, false, QStringLiteral("Warm-up  [open]"), 75},
        // Modes 0 and 1: a started race heat whatever its counted flag.
        {false, 1, true, false, true, false, QStringLiteral("Run 3  [confirmed]"), 8},
        {false, 1, true, false, false, false, QStringLiteral("Run 3  [open]"), 6},
        {false, 0, true, true, true, false, QStringLiteral("Run 3  [confirmed]"), 8},
        // Mode 2: not counted shows 75.
        {false, 2, true, false, true, false, QStringLiteral("Run 3  [confirmed]"), 75},
        {false, 2, true, false, false, false, QStringLiteral("Run 3  [open]"), 75},
        {false, 2, true, true, true, false, QStringLiteral("Run 3  [confirmed]"), 8},
        {false, 2, true, true, false, false, QStringLiteral("Run 3  [open]"), 6},
    };
    for (const TCase &c : cases) {
        TQOR_Heat heat(*engine_);
        heat.SetWarmUp(c.warmUp ? 1 : 0);
        // A final heat takes the number in its caption from here, unlike a qualifying heat, whose
        // position is passed in by the caller. Warm-up rows get the number too, to show that it is
        // left out.
        heat.SetHeatNumber(3);
        SetState(heat, c.started, c.counted, c.confirmed, c.running);
        const THeatLook look = FinalHeatLook(heat, c.mode, kTexts);
        EXPECT_EQ(look.caption, c.caption) << c.warmUp << int(c.mode) << c.started << c.counted << c.confirmed;
        EXPECT_EQ(look.image, c.image) << c.warmUp << int(c.mode) << c.started << c.counted << c.confirmed;
    }
}

TEST_F(RaceTreeTest, AHeatWithoutHeatDataShowsAsNotStarted) {
    // Whether a heat made this way carries heat data is up to the model. The test has something to
    // check only if it does not, and is skipped otherwise.
    const auto driverHeat = TQOR_Heat::CreateWithResult(*engine_, 0);
    if (driverHeat->GetHeatData())
        GTEST_SKIP() << "driver heats carry heat data";
    EXPECT_EQ(QualyHeatLook(*driverHeat, 1, kTexts).image, 5);
    EXPECT_EQ(FinalHeatLook(*driverHeat, 2, kTexts).image, 5);
}

// ---- Trees -------------------------------------------------------------------------

TEST_F(RaceTreeTest, SectionTreeNumbersTheSectionsUnderAnOpenRoot) {
    Section(4, QStringLiteral("Touring"));
    // The keys 4 and 9 differ from the positions, so the expected [1] and [2] can only come from
    // counting.
    TQOR_Section *buggy = Section(9, QStringLiteral("Buggy")).section.get();
    TCore_MasterDataSettings display;
    display.displaySection = 1; // the name alone

    const TTreeNodeDesc root = BuildSectionTree(QStringLiteral("Event"), *manager_, display);
    EXPECT_EQ(root.caption, QStringLiteral("Event"));
    // The root stands for the event and carries no object, so code that reacts to a chosen node
    // has to expect an empty one.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(root.object));
    EXPECT_TRUE(root.expanded);
    EXPECT_EQ(Captions(root.children), (std::vector<QString>{QStringLiteral("[1] - Touring"), QStringLiteral("[2] - Buggy")}));
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(ObjectOf<TQOR_Section>(root.children[1]), buggy);
    EXPECT_EQ(root.children[0].image, 1);
}

TEST_F(RaceTreeTest, ParticipantTreeOfASectionNotLoadedIsEmpty) {
    Section(1, QStringLiteral("Touring"));
    // Built directly and not through Section(), so the manager does not know it.
    TTiedSection stranger(*engine_);
    // With a participant inside, an empty tree can only mean that the section was refused, not
    // that there was nobody to show.
    stranger.section->GetParticipantManager().AddParticipant(Driver(QStringLiteral("Zorn")), 0);

    EXPECT_TRUE(BuildParticipantTree(*manager_, stranger.section.get(), kTexts).empty());
    EXPECT_TRUE(BuildParticipantTree(*manager_, nullptr, kTexts).empty());
}

TEST_F(RaceTreeTest, ParticipantTreeSortsTheParticipantsByNameAndMarksThoseInGroups) {
    TQOR_Section &section = *Section(1, QStringLiteral("Touring")).section;
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    TQOR_UserAdds *zorn = Driver(QStringLiteral("zorn"), 5);
    TQOR_UserAdds *adler = Driver(QStringLiteral("Adler"), 7);
    TQOR_UserAdds *oehler = Driver(QStringLiteral("Öhler"), 0);
    TQOR_UserAdds *mueller = Driver(QStringLiteral("Müller"), 3);
    // Added out of order on purpose: the sorted result must differ from the order of entry.
    for (TQOR_UserAdds *driver : {zorn, adler, oehler, mueller})
        participants.AddParticipant(driver, section.GetKey());
    // Membership in a group is what changes this driver's image from 3 to 20.
    QualyGroup(section, 1).AppendParticipant(mueller, false);

    // Must be in force while the tree is built, because names are compared by the locale. By plain
    // character codes "Ö" would come after "z", and Öhler would stand behind zorn.
    const TNameOrderLocale german(TNameOrderLocale::German());
    const TTreeNodes nodes = BuildParticipantTree(*manager_, &section, kTexts);
    ASSERT_EQ(nodes.size(), 1u);
    const TTreeNodeDesc &root = nodes[0];
    // The number in the root's caption is the count of participants, not the position of the
    // section, which is the first and only one here.
    EXPECT_EQ(root.caption, QStringLiteral("[4] Touring"));
    EXPECT_EQ(ObjectOf<TQOR_Section>(root), &section);
    EXPECT_TRUE(root.expanded);
    // Case ignored; by the collation "Ö" sorts with the o's.
    EXPECT_EQ(Captions(root.children),
              (std::vector<QString>{QStringLiteral("1 (7) - Adler "), QStringLiteral("2 (3) - Müller "),
                                    QStringLiteral("3 (0) - Öhler "), QStringLiteral("4 (5) - zorn ")}));
    // The order stays in the participant manager.
    EXPECT_EQ(participants.GetParticipant(0), adler);
    // Building the tree sorts the manager's own list, so indexes into it that were taken before
    // the call may mean another driver afterwards.
    EXPECT_EQ(participants.GetParticipant(2), oehler);
    EXPECT_EQ(participants.GetParticipant(3), zorn);
    ASSERT_EQ(root.children.size(), 4u);
    EXPECT_EQ(root.children[1].image, 20);
    EXPECT_EQ(root.children[0].image, 3);
    EXPECT_EQ(ObjectOf<TQOR_UserAdds>(root.children[1]), mueller);
}

TEST_F(RaceTreeTest, GroupMembersCreatedOnTheFlyHaveNoNodeButKeepTheirNumber) {
    TQOR_Section &section = *Section(1, QStringLiteral("Touring")).section;
    TQOR_Group &group = QualyGroup(section, 1);
    TQOR_UserAdds *first = Driver(QStringLiteral("Adler"), 11);
    TQOR_UserAdds *onTheFly = Driver(QStringLiteral("4711/3"));
    // The mark alone decides that the member gets no node; the odd last name plays no part in the
    // check.
    onTheFly->SetPlaceholder(true);
    TQOR_UserAdds *third = Driver(QStringLiteral("Berg"), 12);
    TQOR_UserAdds *fourth = Driver(QStringLiteral("Claus"), 13);
    // The marked driver takes position 2 in the group. The visible members are therefore numbered
    // 1, 3 and 4, which keeps the captions in step with the positions in the group.
    for (TQOR_UserAdds *driver : {first, onTheFly, third, fourth})
        group.AppendParticipant(driver, false);
    // An empty group still gets a node, one without children.
    QualyGroup(section, 2);

    const TGroupTree tree = BuildQualyGroupTree(&section, MemberCaptionMode::kName, kTexts);
    EXPECT_TRUE(tree.hasGroups);
    ASSERT_EQ(tree.nodes.size(), 2u);
    const TTreeNodeDesc &node = tree.nodes[0];
    EXPECT_EQ(node.caption, group.GetDisplayName(kTexts));
    EXPECT_EQ(node.image, 2);
    EXPECT_TRUE(node.expanded);
    EXPECT_EQ(Captions(node.children),
              (std::vector<QString>{QStringLiteral("1 (11) - Adler "), QStringLiteral("3 (12) - Berg "),
                                    QStringLiteral("4 (13) - Claus ")}));
    for (const TTreeNodeDesc &member : node.children) {
        EXPECT_NE(ObjectOf<TQOR_UserAdds>(member), onTheFly);
        EXPECT_EQ(member.image, 3);
    }
    EXPECT_TRUE(tree.nodes[1].children.empty());
}

TEST_F(RaceTreeTest, GroupTreesWithoutSectionOrGroupsAreEmpty) {
    // Both functions share one signature, which lets a single loop run them by pointer. The second
    // argument is the caption mode and has no effect without a section.
    for (const auto &build : {BuildQualyGroupTree, BuildFinalGroupTree}) {
        const TGroupTree none = build(nullptr, 0, kTexts);
        EXPECT_FALSE(none.hasGroups);
        EXPECT_TRUE(none.nodes.empty());
    }
    TQOR_Section &section = *Section(1, QStringLiteral("Touring")).section;
    // A section that is present but has no groups reports the same as a missing section.
    EXPECT_FALSE(BuildQualyGroupTree(&section, 0, kTexts).hasGroups);
    EXPECT_FALSE(BuildFinalGroupTree(&section, 0, kTexts).hasGroups);
}

TEST_F(RaceTreeTest, FinalGroupTreeCaptionsByFinalNameAndMode) {
    TQOR_Section &section = *Section(1, QStringLiteral("Touring")).section;
    TQOR_Group &a = FinalGroup(section, 1, 0);
    a.AppendParticipant(Driver(QStringLiteral("Adler"), 4), false);

    const TGroupTree withFrequency = BuildFinalGroupTree(&section, MemberCaptionMode::kNameAndFrequency, kTexts);
    ASSERT_EQ(withFrequency.nodes.size(), 1u);
    // Final groups are captioned by their final name, while the qualifying tree uses the display
    // name.
    EXPECT_EQ(withFrequency.nodes[0].caption, a.GetFinalName(kTexts));
    EXPECT_EQ(Captions(withFrequency.nodes[0].children),
              (std::vector<QString>{QStringLiteral("1 (4) - Adler   [none]")}));
    // Another mode gives the members no caption, but they are there.
    const TGroupTree uncaptioned = BuildFinalGroupTree(&section, 5, kTexts);
    // The missing caption becomes an empty string on the node, so the number of children still
    // equals the number of members.
    EXPECT_EQ(Captions(uncaptioned.nodes[0].children), (std::vector<QString>{QString()}));
}

TEST_F(RaceTreeTest, QualyHeatTreeNumbersTheHeatsOfEachGroup) {
    TQOR_Section &section = *Section(1, QStringLiteral("Touring")).section;
    TQOR_Group &group = QualyGroup(section, 1);
    // Creates the three heats. The last one is left untouched below to show how a new heat looks.
    group.SetQualyHeatCount(3);
    // The flags are started, counted, confirmed and running, in this order. The first heat
    // therefore gets image 8, and the second, running but not started, gets 82.
    SetState(*group.GetQualyHeats().Get(0), true, true, true, false);
    SetState(*group.GetQualyHeats().Get(1), false, true, false, true);

    const TTreeNodes nodes = BuildQualyHeatTree(&section, kTexts);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].expanded);
    EXPECT_EQ(ObjectOf<TQOR_Group>(nodes[0]), &group);
    EXPECT_EQ(Captions(nodes[0].children),
              (std::vector<QString>{QStringLiteral("Heat 1  [confirmed]"), QStringLiteral("Heat 2  [-]"),
                                    QStringLiteral("Heat 3  [-]")}));
    ASSERT_EQ(nodes[0].children.size(), 3u);
    EXPECT_EQ(nodes[0].children[0].image, 8);
    EXPECT_EQ(nodes[0].children[1].image, 82);
    // Heat nodes point at the heats held by the group itself, in the same order.
    EXPECT_EQ(ObjectOf<TQOR_Heat>(nodes[0].children[2]), group.GetQualyHeats().Get(2));
}

class FinalHeatTreeTest : public RaceTreeTest {
protected:
    // A section whose rule stores the final mode code.
    TQOR_Section &SectionWithFinalMode(uint8_t storedCode) {
        // The key is the same in every call, so a test that needs a second section has to clear
        // the first one away.
        TTiedSection &tied = Section(1, QStringLiteral("Touring"));
        TQOR_F_Scheme *scheme = tied.Rule()->GetFinalScheme();
        // Has to come before the letter switch, which is chosen by the mode derived from this
        // code. Code and mode are not the same number: in these tests code 0 is mode 0, code 2 is
        // mode 1, code 1 is mode 2 and code 3 is mode 3.
        scheme->SetFinalModeCode(storedCode);
        // Letters ascending within a level (the extended mode reads the
        // switch the other way round).
        scheme->SetStartWithA(scheme->GetFinalMode() == 2 ? 0 : 1);
        return *tied.section;
    }
};

TEST_F(FinalHeatTreeTest, LevelsCarryTheirGroupsAndTheirHeats) {
    TQOR_Section &section = SectionWithFinalMode(0); // mode 0
    ASSERT_EQ(section.GetRule()->GetFinalScheme()->GetFinalMode(), 0);
    // Out of letter order: the final manager puts them in order first.
    TQOR_Group &semiB = FinalGroup(section, 2, 1);
    TQOR_Group &semiA = FinalGroup(section, 2, 0);
    TQOR_Group &main = FinalGroup(section, 1, 0);
    // The second argument adds a warm-up heat in front of the races, so the group holds three
    // heats: index 0 is the warm-up and index 1 is Run 1.
    main.SetFinalHeats(2, true);
    SetState(*main.GetFinalHeats().Get(1), true, false, true, false);

    const TTreeNodes nodes = BuildFinalHeatTree(&section, kTexts);
    // There is one node for each level and not for each group: level 2 with its two groups comes
    // first, then level 1 with the main final.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].caption, semiA.GetFinalLevelName(kTexts));
    EXPECT_EQ(nodes[0].image, 65);
    // A level has no object of its own, so its node borrows the first group after sorting. That is
    // semiA, although semiB was added earlier.
    EXPECT_EQ(ObjectOf<TQOR_Group>(nodes[0]), &semiA);
    EXPECT_TRUE(nodes[0].expanded);
    EXPECT_EQ(Captions(nodes[0].children), (std::vector<QString>{QStringLiteral("Final A"), QStringLiteral("Final B")}));
    EXPECT_EQ(ObjectOf<TQOR_Group>(nodes[0].children[1]), &semiB);
    ASSERT_EQ(nodes[1].children.size(), 1u);
    const TTreeNodeDesc &mainNode = nodes[1].children[0];
    EXPECT_EQ(mainNode.image, 2);
    EXPECT_TRUE(mainNode.expanded);
    EXPECT_EQ(Captions(mainNode.children),
              (std::vector<QString>{QStringLiteral("Warm-up  [-]"), QStringLiteral("Run 1  [confirmed]"),
                                    QStringLiteral("Run 2  [-]")}));
    // Mode 0: a started race heat counts whatever its flag says.
    EXPECT_EQ(mainNode.children[1].image, 8);
}

TEST_F(FinalHeatTreeTest, ModeTwoShowsTopLevelGroupsAndOtherModesNothing) {
    struct TCase {
        uint8_t storedCode;
        size_t nodes;
    };
    // Stored 1 is mode 2 (final heats), stored 3 mode 3 (no finals).
    for (const TCase &c : {TCase{1, 2}, TCase{3, 0}}) {
        // The manager lets go of the sections before they are destroyed, because it only borrows
        // them. The services' list is emptied as well, so the next case starts with its own
        // section alone.
        manager_->Clear(false);
        sections_.clear();
        services_.sections.clear();
        TQOR_Section &section = SectionWithFinalMode(c.storedCode);
        // In mode 2 the groups have level 0 and stand at the top of the tree without a level node
        // above them.
        TQOR_Group &a = FinalGroup(section, 0, 0);
        FinalGroup(section, 0, 1);
        // Without a warm-up heat, index 0 is already Run 1.
        a.SetFinalHeats(1, false);
        SetState(*a.GetFinalHeats().Get(0), true, false, false, false);

        const TTreeNodes nodes = BuildFinalHeatTree(&section, kTexts);
        ASSERT_EQ(nodes.size(), c.nodes) << int(c.storedCode);
        // With no nodes expected, the checks below would have nothing to index.
        if (c.nodes == 0)
            continue;
        EXPECT_EQ(nodes[0].caption, a.GetFinalName(kTexts));
        EXPECT_EQ(nodes[0].image, 2);
        EXPECT_EQ(Captions(nodes[0].children), (std::vector<QString>{QStringLiteral("Run 1  [open]")}));
        // The heat is started but not counted, which in mode 2 gives 75; modes 0 and 1 would show
        // 6.
        EXPECT_EQ(nodes[0].children[0].image, 75);
    }
}

TEST_F(FinalHeatTreeTest, AGroupBeforeAnyLevelNodeIsLeftOut) {
    TQOR_Section &section = SectionWithFinalMode(2); // mode 1
    // In this mode groups hang below level nodes, and a group of level 0 does not open one. As it
    // comes before the main final, there is no node yet to take it, and it is dropped without an
    // error.
    FinalGroup(section, 0, 0);
    TQOR_Group &main = FinalGroup(section, 1, 0);

    const TTreeNodes nodes = BuildFinalHeatTree(&section, kTexts);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0].children.size(), 1u);
    EXPECT_EQ(ObjectOf<TQOR_Group>(nodes[0].children[0]), &main);
}

TEST_F(RaceTreeTest, PersonTreeListsRegistrationsWithKeyAndKnownSection) {
    TCore_MasterData master(*engine_);
    TCore_MasterDataSettings display;
    display.displaySection = 1;
    master.SetSettings(display);
    auto touring = std::make_unique<TQOR_Section>(*engine_);
    touring->SetKey(4);
    touring->SetName(QStringLiteral("Touring"));
    // The section is owned by the master data, and the registrations below refer to it only by its
    // key 4.
    master.Sections().Add(std::move(touring));

    auto person = std::make_unique<TQOR_User>(*engine_);
    person->SetLastName(QStringLiteral("Weiß"));
    person->SetInUse(true);
    // Each entry is key, section key and in-use flag. Key 0 is left out though its section exists,
    // and key 8 is left out because no section has key 99. Keys 7 and 9 remain, so two nodes with
    // the same caption are expected, told apart by their registration.
    for (const auto &[key, sectionKey, inUse] : {std::tuple{7u, 4u, true}, std::tuple{0u, 4u, false},
                                                 std::tuple{8u, 99u, false}, std::tuple{9u, 4u, false}}) {
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetKey(key);
        registration->SetSectionId(sectionKey);
        registration->SetInUse(inUse);
        person->AddPilot(std::move(registration));
    }
    // The pointer is fetched back from the list because ownership has moved there and the local
    // variable is empty.
    TQOR_User *weiss = master.Users().Get(master.Users().Add(std::move(person)));
    // A person with no registrations and not in use still gets a node, with image 3 instead of 20.
    auto idle = std::make_unique<TQOR_User>(*engine_);
    idle->SetLastName(QStringLiteral("Abel"));
    master.Users().Add(std::move(idle));

    const TTreeNodeDesc root = BuildPersonTree(master, kTexts);
    EXPECT_EQ(root.caption, QStringLiteral("Persons"));
    EXPECT_TRUE(root.expanded);
    ASSERT_EQ(root.children.size(), 2u);
    // Persons keep the order in which they were added: Weiß comes before Abel, so this tree is not
    // sorted by name.
    const TTreeNodeDesc &node = root.children[0];
    EXPECT_EQ(ObjectOf<TQOR_User>(node), weiss);
    EXPECT_EQ(node.image, 20);
    // Only the root opens by itself; the registrations of a person stay folded.
    EXPECT_FALSE(node.expanded);
    EXPECT_EQ(root.children[1].image, 3);
    EXPECT_EQ(Captions(node.children), (std::vector<QString>{QStringLiteral("Touring"), QStringLiteral("Touring")}));
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(ObjectOf<TQOR_UserAdds>(node.children[0])->GetKey(), 7u);
    // The in-use flag of the registration picks the image, 21 when set and 7 when not. It has no
    // say in whether the node appears.
    EXPECT_EQ(node.children[0].image, 21);
    EXPECT_EQ(ObjectOf<TQOR_UserAdds>(node.children[1])->GetKey(), 9u);
    EXPECT_EQ(node.children[1].image, 7);
}

// ---- Section box -------------------------------------------------------------------

TEST(SectionListing, TheRuleOfTheSectionBox) {
    // The rule works on plain facts, so no engine or fixture is needed and each row states only
    // the values it depends on.
    struct TCase {
        const char *what;
        TSectionListingFacts facts;
        int phase;
        bool filter, members, listed;
    };
    // Leaves the auxiliary kind at its default, which makes this a section in its own right; the
    // type and mode are its own.
    auto ordinary = [](int typeIndex, int phaseSwitch, int phaseMode) {
        TSectionListingFacts f;
        f.typeIndex = typeIndex;
        f.phaseSwitch = phaseSwitch;
        f.phaseMode = phaseMode;
        return f;
    };
    // For a linked section the type and the mode come from the parent, while the phase switch is
    // still its own.
    auto linked = [](int kind, bool parentLoaded, int parentTypeIndex, int parentPhaseMode, int phaseSwitch) {
        TSectionListingFacts f;
        f.auxiliary = kind;
        f.parentLoaded = parentLoaded;
        f.parentTypeIndex = parentTypeIndex;
        f.parentPhaseMode = parentPhaseMode;
        f.phaseSwitch = phaseSwitch;
        return f;
    };
    TSectionListingFacts noRule;
    noRule.hasRule = false;
    // Without the filter, ordinary sections are listed and linked ones are not. With it, phases 1
    // to 3 need a switch of 0, but phase 4 ignores the switch. For types 1 to 3 the mode decides
    // who appears: mode 1 lists the section itself and mode 2 its linked sections. Phase 5 lists
    // type 0, and linked sections whose parent has type 2 or 3 if members are wanted. The last row
    // shows that wanted members are listed even in a phase they skip, yet an unloaded parent still
    // rules them out.
    const TCase cases[] = {
        {"ordinary, no filter", ordinary(5, 1, 0), 3, false, false, true},
        {"ordinary without rule, no filter", noRule, 1, false, false, true},
        {"ordinary without rule, filter", noRule, 5, true, false, false},
        {"type 0 runs the phase", ordinary(0, 0, 0), 2, true, false, true},
        {"type 0 skips the phase", ordinary(0, 1, 0), 2, true, false, false},
        {"type 0 finals", ordinary(0, 1, 0), 4, true, false, true},
        {"type 0 all", ordinary(0, 1, 0), 5, true, true, true},
        {"type 1 mode 1 runs", ordinary(1, 0, 1), 1, true, false, true},
        {"type 1 mode 2", ordinary(1, 0, 2), 1, true, false, false},
        {"type 2 mode 1 skips", ordinary(2, 1, 1), 3, true, false, false},
        {"type 3 final mode 1", ordinary(3, 1, 1), 4, true, false, true},
        {"type 3 final mode 2", ordinary(3, 0, 2), 4, true, false, false},
        {"combining section, all", ordinary(2, 0, 1), 5, true, true, false},
        {"type 4", ordinary(4, 0, 1), 1, true, false, false},
        {"type 5", ordinary(5, 0, 0), 4, true, false, false},
        {"linked, no filter", linked(3, true, 2, 2, 0), 1, false, true, false},
        {"linked, parent not loaded", linked(3, false, 2, 2, 0), 1, true, true, false},
        {"linked, parent mode 2", linked(1, true, 1, 2, 0), 2, true, false, true},
        {"linked, parent mode 2, phase skipped", linked(1, true, 1, 2, 1), 2, true, false, false},
        {"linked, parent mode 1", linked(2, true, 1, 1, 0), 3, true, false, false},
        {"linked, parent final mode 2", linked(2, true, 1, 2, 1), 4, true, false, true},
        {"top section, all", linked(1, true, 1, 2, 0), 5, true, true, false},
        {"member, all", linked(3, true, 2, 0, 1), 5, true, true, true},
        {"member of type 3, all", linked(4, true, 3, 0, 1), 5, true, true, true},
        {"member without the members flag, all", linked(3, true, 2, 0, 1), 5, true, false, false},
        {"member, practice skipped but members wanted", linked(3, true, 2, 0, 1), 1, true, true, true},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsSectionListed(c.facts, c.phase, c.filter, c.members), c.listed) << c.what;
}

TEST_F(RaceTreeTest, SectionBoxForAllPhasesListsOrdinarySectionsAndMembersOfCombinedSections) {
    const auto typed = [this](uint32_t key, const QString &name, uint16_t type) -> TQOR_Section & {
        TTiedSection &tied = Section(key, name);
        tied.Rule()->SetType(type); // type index = type - 1
        return *tied.section;
    };
    typed(1, QStringLiteral("Touring"), 1);
    // Type index 2, so under the filter this section gives way to its member in the list for all
    // phases.
    TQOR_Section &combining = typed(2, QStringLiteral("Combined"), 3);
    TQOR_Section &member = typed(3, QStringLiteral("Member"), 1);
    member.GetSectionData().SetAuxiliary(SectionKind::kLinked3);
    member.GetSectionData().SetParentId(combining.GetKey());
    // Type index 1. Neither this section nor the top section linked to it is listed for all
    // phases, since only parents of index 2 or 3 bring in their linked sections.
    TQOR_Section &parentOfTop = typed(4, QStringLiteral("Pro"), 2);
    TQOR_Section &top = typed(5, QStringLiteral("Top"), 1);
    top.GetSectionData().SetAuxiliary(SectionKind::kTop);
    top.GetSectionData().SetParentId(parentOfTop.GetKey());
    TQOR_Section &orphan = typed(6, QStringLiteral("Orphan"), 1);
    orphan.GetSectionData().SetAuxiliary(SectionKind::kLinked3);
    // No section has key 77, so the parent cannot be found and the section is left out even though
    // members are wanted.
    orphan.GetSectionData().SetParentId(77);

    TCore_MasterDataSettings display;
    display.displaySection = 1;
    const std::vector<TSectionChoice> choices =
        ListSectionChoices(*manager_, SectionBoxPhase::kAll, true, true, display);
    std::vector<uint32_t> keys;
    for (const TSectionChoice &choice : choices)
        keys.push_back(choice.key);
    // Key 1 is there as an ordinary section of type index 0, and key 3 as a member of the combined
    // section.
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 3}));
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].name, QStringLiteral("Member"));

    // Without the filter only the ordinary sections, in their order.
    keys.clear();
    // The members flag is still set here but has no effect without the filter: the linked sections
    // 3, 5 and 6 are absent, and the combining sections 2 and 4 are back.
    for (const TSectionChoice &choice : ListSectionChoices(*manager_, SectionBoxPhase::kAll, false, true, display))
        keys.push_back(choice.key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 2, 4}));
}

} // namespace
