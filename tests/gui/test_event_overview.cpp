// The event overview, driven headless by its controls' names: the wrapping
// of long names, an event without sections, and the buttons that open the
// administration dialogs at the open event's items.

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "MasterDataProgram.h"
#include "StoredEvent.h"

#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "gui/race/Overview.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/Transponder.h"
#include "race/RaceManager.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

namespace {

using StoredEventDetail::Insert;

// WrapText is a free function, so this test needs neither form nor fixture. The table pins its
// rule: a text no longer than the limit comes back unchanged, a longer one is cut at the last
// blank among its first limit characters, and without such a blank after limit - 1 characters. The
// rest goes through the same rule until it fits; an empty text becomes "-".
TEST(WrapText, BreaksAtTheLastBlankWithinTheLimitOrWithinTheWord)
{
    const QString fortyFour(44, u'a');
    const QString fifteen(15, u'b');
    const QString forty(40, u'c');
    const QString thirty(30, u'd');
    // The name ends up in the failure message, since the cases share one assertion in a loop.
    struct TCase {
        const char *name;
        QString text;
        int limit;
        QString expected;
    };
    const TCase cases[] = {
            {"empty", QString(), 30, QStringLiteral("-")},
            {"exactly the limit", thirty, 30, thirty},
            {"shorter than the limit", QStringLiteral("Seeblick Cup"), 30, QStringLiteral("Seeblick Cup")},
            // 60 characters, the blank at position 45: 44 characters, the
            // line break, the remaining 15 (the blank dropped).
            {"blank at 45, limit 50", fortyFour + u' ' + fifteen, 50, fortyFour + QStringLiteral("\r\n") + fifteen},
            // 40 characters without blank: 29, the line break, 11.
            {"no blank, limit 30", forty, 30, forty.left(29) + QStringLiteral("\r\n") + forty.mid(29)},
            // The last blank within the limit wins, the rest is wrapped again.
            {"several lines", QStringLiteral("aaaa bbbb cccc dddd"), 10,
             QStringLiteral("aaaa bbbb\r\ncccc dddd")},
            {"rest wrapped again", QString(25, u'e'), 10,
             QString(9, u'e') + QStringLiteral("\r\n") + QString(9, u'e') + QStringLiteral("\r\n") + QString(7, u'e')},
            // A blank after the limit does not count.
            {"blank beyond the limit", QString(12, u'f') + u' ' + QStringLiteral("gg"), 10,
             QString(9, u'f') + QStringLiteral("\r\n") + QString(3, u'f') + QStringLiteral(" gg")},
            // A blank right at the limit's position.
            {"blank at the limit", QString(9, u'h') + u' ' + QString(5, u'i'), 10,
             QString(9, u'h') + QStringLiteral("\r\n") + QString(5, u'i')},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(WrapText(c.text, c.limit), c.expected) << c.name;
    // A limit of one still ends: one character a line.
    EXPECT_EQ(WrapText(QStringLiteral("abc"), 1), QStringLiteral("a\r\nb\r\nc"));
}

// SetUp stores one host, track, transponder set and event plus two rules and two sections, then
// loads them back as the program's master data and open event. The event starts without sections
// in the race manager; a test that needs them calls AddSections before Open, because the dialog is
// built from what the race manager holds at that moment.
class EventOverviewTest : public TEnglishFormsFixture, protected TMasterDataProgram {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TFlow_Overview> flow;
    // Database keys of the stored objects, filled in by SetUp.
    uint32_t host = 0, track = 0, txSet = 0, standard = 0, promo = 0, buggy = 0, truck = 0, event = 0;
    // What the dialog's buttons asked for, in click order, each as a kind and its key, such as
    // "rule 2". The callbacks set in Open write it, so no administration dialog is really opened.
    std::vector<std::string> opened;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone; without this check
        // the code below would run on a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        TNexus_ServerEngine &e = *engine;
        // The order of the inserts follows the references: the track and the event need the host's
        // key, and the sections need the keys of the rules.
        host = Insert<TQOR_Host>(e, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Seeblick")); });
        track = Insert<TQOR_Track>(e, [this](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QStringLiteral("Seeblick-Ring"));
        });
        // Built by hand instead of through Insert, because the event below takes a pointer to the
        // set and not its key. The object therefore has to live until the event is inserted.
        TQOR_TransponderSet set(e);
        set.SetSetName(QStringLiteral("Clubsatz"));
        txSet = set.Insert();
        ASSERT_NE(txSet, 0u);
        standard = Insert<TQOR_Rule>(e, [](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Standard")); });
        promo = Insert<TQOR_Rule>(e, [](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Promo")); });
        buggy = Insert<TQOR_Section>(e, [this](TQOR_Section &s) {
            s.SetName(QStringLiteral("Buggy"));
            s.SetRuleId(standard);
        });
        truck = Insert<TQOR_Section>(e, [this](TQOR_Section &s) {
            s.SetName(QStringLiteral("Truck"));
            s.SetRuleId(promo);
        });
        event = Insert<TQOR_Event>(e, [this, &set](TQOR_Event &ev) {
            ev.SetEventName(QStringLiteral("Sommerlauf"));
            ev.SetHostId(host);
            ev.SetTransponderSet(&set);
        });
        // Loading comes after the last insert, so that the master data contains everything stored
        // above; the event is then opened by its key.
        LoadMasterDataProgram(*engine, Root(), env);
        OpenStoredEvent(event);
    }
    void TearDown() override
    {
        // The dialog goes first: its context holds plain pointers to the race manager and the
        // master data.
        flow.reset();
        FreeMasterDataProgram();
    }

    // The event's sections in the race manager: Buggy on the track, Truck
    // without one.
    void AddSections()
    {
        // The section manager gets the master data's own section objects, no copies made here.
        // That is why the tests can compare ChosenSection with FindByKey by pointer.
        TQOR_Section *first = masterData->Sections().FindByKey(buggy);
        TQOR_Section *second = masterData->Sections().FindByKey(truck);
        ASSERT_TRUE(first && second);
        // SetUp gave the sections just the keys of their rules; here the rule and track objects
        // themselves are attached.
        first->SetRule(masterData->Rules().FindByKey(standard));
        first->SetTrack(masterData->FindTrack(track));
        second->SetRule(masterData->Rules().FindByKey(promo));
        second->SetTrack(nullptr);
        // The order of adding decides the order in the combo box: Buggy becomes index 0, Truck
        // index 1.
        raceManager->GetSectionManager().AddSection(first);
        raceManager->GetSectionManager().AddSection(second);
    }

    // Can be called again within a test to show changed data. Such a test resets flow first, since
    // the assignment below would otherwise construct the new dialog while the old one still
    // exists.
    void Open()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.OpenEvent = [this](uint32_t key) { opened.push_back("event " + std::to_string(key)); };
        context.OpenTransponderSet = [this](uint32_t key) { opened.push_back("set " + std::to_string(key)); };
        // Host and track share this callback; a track key of 0 stands for the host alone.
        context.OpenTrackAdministration = [this](uint32_t hostKey, uint32_t trackKey) {
            opened.push_back("host " + std::to_string(hostKey) + " track " + std::to_string(trackKey));
        };
        context.OpenSection = [this](uint32_t key) { opened.push_back("section " + std::to_string(key)); };
        context.OpenRule = [this](uint32_t key) { opened.push_back("rule " + std::to_string(key)); };
        flow = std::make_unique<TFlow_Overview>(env, context);
        flow->Show();
    }
    // The helpers look the control up in the current form on each call, so they stay valid when a
    // test opens a second dialog. A pointer kept from the first one would not.
    QPushButton *Button(const char *name) { return ControlOf<QPushButton>(*flow->Form(), name); }
    QString Label(const char *name) { return ControlOf<QLabel>(*flow->Form(), name)->text(); }
    QComboBox *Sections() { return ControlOf<QComboBox>(*flow->Form(), "cbSection"); }
};

TEST_F(EventOverviewTest, AnEventWithoutSectionsLeavesSectionRuleAndTrackOff)
{
    Open();
    EXPECT_EQ(flow->Form()->windowTitle(), QStringLiteral("Event overview"));
    EXPECT_EQ(Label("lEventName"), QStringLiteral("Sommerlauf"));
    EXPECT_EQ(Label("lHostName"), QStringLiteral("MSC Seeblick"));
    EXPECT_EQ(Label("lTxSetName"), QStringLiteral("Clubsatz"));
    EXPECT_TRUE(Button("btnEditEvent")->isEnabled());
    EXPECT_TRUE(Button("btnEditHost")->isEnabled());
    EXPECT_TRUE(Button("btnEditTxSet")->isEnabled());

    EXPECT_FALSE(Sections()->isEnabled());
    EXPECT_EQ(Sections()->count(), 0);
    for (const char *name : {"btnEditSection", "btnEditRule", "btnEditTrack"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    EXPECT_EQ(Label("lRuleName"), QStringLiteral("-"));
    EXPECT_EQ(Label("lTrackName"), QStringLiteral("-"));
    // Without sections the choice is a null pointer, not a default section.
    EXPECT_EQ(flow->ChosenSection(), nullptr);
    // The captions are all the same, so the tooltip is what tells the buttons apart and must not
    // be empty.
    for (const char *name : {"btnEditEvent", "btnEditHost", "btnEditTxSet", "btnEditSection", "btnEditRule",
                             "btnEditTrack"}) {
        EXPECT_EQ(Button(name)->text(), QStringLiteral("...")) << name;
        EXPECT_FALSE(Button(name)->toolTip().isEmpty()) << name;
    }

    // An event without organiser and transponder set: both off with "-".
    flow.reset();
    // The open event is changed in memory after the first dialog is gone; the second dialog has to
    // pick the changes up when it is built.
    raceManager->GetCurrentEvent().SetHostId(0);
    raceManager->GetCurrentEvent().SetTransponderSet(nullptr);
    Open();
    EXPECT_FALSE(Button("btnEditHost")->isEnabled());
    EXPECT_FALSE(Button("btnEditTxSet")->isEnabled());
    EXPECT_EQ(Label("lHostName"), QStringLiteral("-"));
    EXPECT_EQ(Label("lTxSetName"), QStringLiteral("-"));
}

TEST_F(EventOverviewTest, ButtonsOpenTheAdministrationAtTheItemsOfTheOpenEvent)
{
    AddSections();
    Open();
    ASSERT_TRUE(Sections()->isEnabled());
    EXPECT_EQ(Sections()->count(), 2);
    EXPECT_EQ(Sections()->currentIndex(), 0);
    // The first section is chosen on opening, without any action on the combo box.
    EXPECT_EQ(flow->ChosenSection(), masterData->Sections().FindByKey(buggy));
    EXPECT_EQ(Label("lRuleName"), QStringLiteral("Standard"));
    EXPECT_EQ(Label("lTrackName"), QStringLiteral("Seeblick-Ring"));

    // The list order is the order expected in opened below. Each button is asserted enabled first,
    // as a click on a disabled one would do nothing and merely leave an entry out.
    for (const char *name : {"btnEditEvent", "btnEditTxSet", "btnEditHost", "btnEditSection", "btnEditRule",
                             "btnEditTrack"}) {
        ASSERT_TRUE(Button(name)->isEnabled()) << name;
        Button(name)->click();
    }
    const std::string h = std::to_string(host);
    // The host button and the track button both end in OpenTrackAdministration with the same host;
    // they differ in the track key, 0 for the host button.
    EXPECT_EQ(opened, (std::vector<std::string>{"event " + std::to_string(event), "set " + std::to_string(txSet),
                                                "host " + h + " track 0", "section " + std::to_string(buggy),
                                                "rule " + std::to_string(standard),
                                                "host " + h + " track " + std::to_string(track)}));

    // The second section has its own rule and no track: the first
    // section's track is no longer shown nor opened.
    opened.clear();
    // Changing the index from 0 to 1 makes the combo box signal the change, as a choice by the
    // user would, and the labels and buttons follow.
    Sections()->setCurrentIndex(1);
    EXPECT_EQ(flow->ChosenSection(), masterData->Sections().FindByKey(truck));
    EXPECT_EQ(Label("lRuleName"), QStringLiteral("Promo"));
    EXPECT_EQ(Label("lTrackName"), QStringLiteral("-"));
    EXPECT_FALSE(Button("btnEditTrack")->isEnabled());
    Button("btnEditSection")->click();
    Button("btnEditRule")->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"section " + std::to_string(truck), "rule " + std::to_string(promo)}));
}

TEST_F(EventOverviewTest, LongNamesAreWrappedAndCloseClosesTheDialog)
{
    // 44 characters, a blank and 15 more make 60. The expected break at the blank holds for a
    // label limit from 45 to 59: below that the first line would be cut inside the word, from 60
    // on nothing would be wrapped.
    const QString longName = QString(44, u'S') + u' ' + QString(15, u'L');
    raceManager->GetCurrentEvent().SetEventName(longName);
    Open();
    EXPECT_EQ(Label("lEventName"), QString(44, u'S') + QStringLiteral("\r\n") + QString(15, u'L'));

    Button("btnClose")->click();
    // The form reports its closing with a posted event, and no event loop runs here to deliver it.
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Messages.size(), 1);
    EXPECT_EQ(receiver.Messages[0].first, MainWindowMessage::DialogClosed);
    EXPECT_EQ(receiver.Messages[0].second, 55);
}

} // namespace
