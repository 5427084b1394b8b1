// The new-event wizard: its rules as tables (the way through the pages for
// every combination of the online boxes, the order of the event data
// checks, the default selections, which online controls are enabled), and
// the wizard itself driven headless by its controls' names over a real
// program folder: the start (refused during a heat, the open event closed
// only when the user agrees, no wizard when the event tables cannot be
// emptied), the defaults it remembers, the checks, Cancel and Save.

#include "ArchiveRefusals.h"
#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "LoadedEventFixture.h"
#include "MasterDataProgram.h"
#include "SectionPageFixture.h"

#include "core/MainWindowEvents.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "gui/race/RaceWizard.h"
#include "gui/race/RaceWizardGroups.h"
#include "gui/race/RaceWizardParticipants.h"
#include "gui/race/RaceWizardSections.h"
#include "model/Track.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/ArchiveManager.h"
#include "model/Block.h"
#include "model/Event.h"
#include "model/EventType.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/Transponder.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

namespace {

// ---- The rules -------------------------------------------------------------------------

// Every combination of the three flow switches: the pages Next walks from
// the event data page to the groups page, and Back walks the same way back.
TEST(RaceWizardRules, NextAndBackWalkThePagesForEveryCombinationOfTheOnlineBoxes)
{
    using namespace RaceWizardPage;
    // The three low bits of the counter stand for the three switches, so 0 to 7 covers all eight
    // combinations. For example 5 is binary 101: upload and limits on, registration off, which
    // must give event data, online, sections, participants, groups without the limits page.
    for (int bits = 0; bits < 8; ++bits) {
        const TRaceWizardFlow flow{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        SCOPED_TRACE(testing::Message() << "U=" << flow.Upload << " R=" << flow.Registration << " L=" << flow.Limits);
        // The expected way is written out here instead of being asked of the rule under test. The
        // online page hangs on the upload alone, the limits page on all three switches together.
        std::vector<int> expected = {EventData};
        if (flow.Upload)
            expected.push_back(Online);
        expected.push_back(Sections);
        if (flow.Upload && flow.Registration && flow.Limits)
            expected.push_back(Limits);
        expected.push_back(Participants);
        expected.push_back(Groups);

        std::vector<int> forward = {EventData};
        // The longest way has six pages, so five steps are enough. The bound of ten ends the loop
        // if the rule ever runs in a circle; the comparison below then fails and the test does not
        // hang.
        for (int step = 0; step < 10 && forward.back() != Groups; ++step)
            forward.push_back(RaceWizardNextPage(forward.back(), flow));
        EXPECT_EQ(forward, expected);
        // The last page leads to itself, as the first page does for Back below. A caller can thus
        // ask for the next page at either end without getting an index outside the pages.
        EXPECT_EQ(RaceWizardNextPage(Groups, flow), Groups);

        std::vector<int> backward = {Groups};
        for (int step = 0; step < 10 && backward.back() != EventData; ++step)
            backward.push_back(RaceWizardBackPage(backward.back(), flow));
        // Reversing the expected list ties Back to Next: a page that Next skips for this flow must
        // be skipped by Back too, and no page may turn up on one way only.
        EXPECT_EQ(backward, std::vector<int>(expected.rbegin(), expected.rend()));
        EXPECT_EQ(RaceWizardBackPage(EventData, flow), EventData);

        // The online and limits pages lead on the same way whatever the boxes
        // say now (they may have changed on the way).
        EXPECT_EQ(RaceWizardNextPage(Online, flow), Sections);
        EXPECT_EQ(RaceWizardNextPage(Limits, flow), Participants);
        EXPECT_EQ(RaceWizardBackPage(Online, flow), EventData);
        EXPECT_EQ(RaceWizardBackPage(Limits, flow), Sections);
    }
}

// The limits apply when the waiting list and the participant limit are both on, or PayPal and the
// entry fee are both on. One box from each pair does not count: waiting list with fee, or limit
// with PayPal, gives false.
TEST(RaceWizardRules, LimitsNeedBothBoxesOfAPair)
{
    struct TCase {
        bool waiting, limit, payPal, fee, expected;
    };
    for (const TCase &c : {TCase{false, false, false, false, false}, TCase{true, false, false, false, false},
                           TCase{false, true, false, false, false}, TCase{true, true, false, false, true},
                           TCase{false, false, true, false, false}, TCase{false, false, false, true, false},
                           TCase{false, false, true, true, true}, TCase{true, false, false, true, false},
                           TCase{false, true, true, false, false}, TCase{true, true, true, true, true}}) {
        // The four flags are written into the failure text as digits, because the loop shares one
        // expectation and the line number alone would not tell which row failed.
        EXPECT_EQ(RaceWizardLimits(c.waiting, c.limit, c.payPal, c.fee), c.expected)
            << c.waiting << c.limit << c.payPal << c.fee;
    }
}

// A check reports one field and one text at a time. The test therefore starts from data with every
// rule broken and repairs them in the expected order, so a changed order shows as a wrong field at
// the first step it affects.
TEST(RaceWizardRules, TheEventDataCheckStopsAtTheFirstFailureInItsOrder)
{
    // A fixed day keeps the date rules independent of the day the test runs on; all other dates
    // are counted from it.
    const QDate day(2026, 6, 13);
    TRaceWizardEventData good;
    good.Name = QStringLiteral("Sommerlauf");
    good.HostText = QStringLiteral("MSC Süd");
    good.SportIndex = 2;
    good.Start = day;
    good.End = day.addDays(1);
    good.RegistrationDatesEnabled = true;
    good.OpenRegistration = day.addDays(-30);
    // The good data sit close to the rules: registration closes on the start day, one day before
    // the event ends, and opens thirty days earlier.
    good.CloseRegistration = day;
    EXPECT_TRUE(CheckRaceWizardEventData(good).Passed());

    // Everything wrong at once: each fix lets the check go one step further.
    TRaceWizardEventData data;
    // Index 0 is refused as a sport, so a value above it is needed to pass. The name and the host
    // text are not set at all and stay empty, which makes them the first two failures.
    data.SportIndex = 0;
    data.Start = day;
    data.End = day.addDays(-1);
    data.RegistrationDatesEnabled = true;
    // These dates stay wrong after the earlier repairs. Once the end is moved to the day, closing
    // five days later is still after the end; once closing is moved to the day, opening nine days
    // later is still after closing. Each date rule thus gets its own turn.
    data.CloseRegistration = day.addDays(5);
    data.OpenRegistration = day.addDays(9);
    struct TStep {
        TRaceWizardField field;
        int textId;
        // A std::function is needed because the repairs differ in type: some lambdas capture
        // nothing, the date ones refer to the day declared above.
        std::function<void(TRaceWizardEventData &)> fix;
    };
    // The order of the rows is the order the check must keep: name, host, sport, end, closing,
    // opening. A new rule in the check needs a row at its place here and a broken value in the
    // data above.
    const std::vector<TStep> steps = {
        {TRaceWizardField::Name, 16457, [](TRaceWizardEventData &d) { d.Name = QStringLiteral("X"); }},
        {TRaceWizardField::Host, 2994, [](TRaceWizardEventData &d) { d.HostText = QStringLiteral("H"); }},
        {TRaceWizardField::Sport, 3734, [](TRaceWizardEventData &d) { d.SportIndex = 6; }},
        {TRaceWizardField::End, 15859, [&](TRaceWizardEventData &d) { d.End = day; }},
        {TRaceWizardField::CloseRegistration, 15860, [&](TRaceWizardEventData &d) { d.CloseRegistration = day; }},
        {TRaceWizardField::OpenRegistration, 15861, [&](TRaceWizardEventData &d) { d.OpenRegistration = day; }},
    };
    // The same data go through all rounds, so repairs add up. After the last one the end, closing
    // and opening dates all equal the start day and the check passes, which shows that equal dates
    // are accepted.
    for (const TStep &step : steps) {
        const TRaceWizardCheck check = CheckRaceWizardEventData(data);
        EXPECT_EQ(check.Field, step.field);
        EXPECT_EQ(check.TextId, step.textId);
        step.fix(data);
    }
    EXPECT_TRUE(CheckRaceWizardEventData(data).Passed());

    // The registration dates count only while they are enabled; an end on
    // the start day is fine.
    TRaceWizardEventData off = good;
    // Start and end are now the same day, while closing lies one year and opening two years later.
    // Both registration rules would fail if they were looked at.
    off.End = off.Start;
    off.RegistrationDatesEnabled = false;
    off.CloseRegistration = day.addYears(1);
    off.OpenRegistration = day.addYears(2);
    EXPECT_TRUE(CheckRaceWizardEventData(off).Passed());
    off.RegistrationDatesEnabled = true;
    // With the dates enabled again the same data fail at once, and closing after the end is
    // reported before opening after closing.
    EXPECT_EQ(CheckRaceWizardEventData(off).TextId, 15860);
}

// Both rules take the first entry when nothing is stored and give -1 for an empty list. They
// differ for a stored name that is not in the list: the general rule then chooses nothing, the
// event type rule falls back to the first entry.
TEST(RaceWizardRules, DefaultSelection)
{
    const QStringList names = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    struct TCase {
        QStringList names;
        QString stored;
        int index;       // the hosts, blocks and transponder sets
        int eventType;   // the event types
    };
    // "Delta" is unknown and gives -1 against 0. "beta" gives the same pair although "Beta" is in
    // the list, so the comparison minds upper and lower case.
    for (const TCase &c : {TCase{names, QStringLiteral("Beta"), 1, 1}, TCase{names, QString(), 0, 0},
                           TCase{names, QStringLiteral("Delta"), -1, 0}, TCase{names, QStringLiteral("beta"), -1, 0},
                           TCase{{}, QString(), -1, -1}, TCase{{}, QStringLiteral("Beta"), -1, -1}}) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(RaceWizardDefaultIndex(c.names, c.stored), c.index);
        EXPECT_EQ(RaceWizardEventTypeIndex(c.names, c.stored), c.eventType);
    }
}

TEST(RaceWizardRules, OnlineControlsEnabledByUploadRegistrationWaitingListAndPayPal)
{
    // T teams, C clubs, G registration, D dates, W waiting list, A account,
    // P PayPal, S show waiting list, M maximum registrations, L participant
    // limit, E entry fee, U currency, F entry fee per section.
    const auto letters = [](const TRaceWizardOnlineEnabling &e) {
        QString s;
        // The letters come out in the order of this table, so the expected strings below must keep
        // that order too. "TCGDWAP" matches, while the same letters in another order would fail.
        const std::pair<bool, char> marks[] = {{e.Teams, 'T'},           {e.Clubs, 'C'},
                                               {e.Registration, 'G'},    {e.RegistrationDates, 'D'},
                                               {e.WaitingList, 'W'},     {e.Account, 'A'},
                                               {e.PayPal, 'P'},          {e.ShowWaitingList, 'S'},
                                               {e.MaxRegistrations, 'M'}, {e.ParticipantLimit, 'L'},
                                               {e.EntryFee, 'E'},        {e.Currency, 'U'},
                                               {e.SectionEntryFee, 'F'}};
        for (const auto &[on, letter] : marks)
            if (on)
                s += QLatin1Char(letter);
        return s;
    };
    struct TCase {
        bool upload, registration, waiting, payPal;
        const char *enabled;
    };
    // The boxes build on one another. Upload alone enables T, C and G; registration adds D, W, A
    // and P; the waiting list then adds S, M and L, and PayPal adds E, U and F. A waiting list or
    // PayPal box that is still checked has no effect while upload or registration is off, as the
    // rows with "" and "TCG" show.
    const std::vector<TCase> cases = {
        {false, false, false, false, ""}, {false, true, true, true, ""},
        {false, true, false, false, ""},  {false, false, true, true, ""},
        {true, false, false, false, "TCG"}, {true, false, true, true, "TCG"},
        {true, true, false, false, "TCGDWAP"}, {true, true, true, false, "TCGDWAPSML"},
        {true, true, false, true, "TCGDWAPEUF"}, {true, true, true, true, "TCGDWAPSMLEUF"},
    };
    for (const TCase &c : cases) {
        // Comparing one string per row makes a failure show directly which controls are enabled
        // too many or too few.
        EXPECT_EQ(letters(RaceWizardOnlineEnabling(c.upload, c.registration, c.waiting, c.payPal)),
                  QString::fromLatin1(c.enabled))
            << c.upload << c.registration << c.waiting << c.payPal;
    }
}

// ---- The wizard ------------------------------------------------------------------------

class RaceWizardTest : public TEnglishFormsFixture, protected TLoadedEventProgram {
protected:
    // The fixture owns these three. The archive manager and the wizard work on the engine and on
    // the program's objects, so they have to go before those do; Start and TearDown both keep to
    // that.
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_ArchiveManager> archive;
    std::unique_ptr<TFlow_RaceWizard> wizard;
    // The keys the database gave to the rows stored in SetUp. Tests compare them with what the
    // event holds, because the combo boxes show names and the event stores keys.
    uint32_t hostA = 0, hostB = 0, blockX = 0, blockY = 0, setA = 0, setB = 0;
    // Counted by the callbacks in Context, and never set back by Start, so a test that restarts
    // the program goes on counting.
    int eventsClosed = 0;
    int eventsOpened = 0;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        // A failed ASSERT in the base class returns from that SetUp only. Without this line the
        // setup would go on over a half-built base.
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        using StoredEventDetail::Insert;
        // The rows go into the database before Start, since the program is built over what is
        // stored at that moment. A test that stores more rows through the engine has to call Start
        // again to have them in the master data.
        hostA = Insert<TQOR_Host>(*engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Nord")); });
        hostB = Insert<TQOR_Host>(*engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Süd")); });
        blockX = Insert<TQOR_Block>(*engine, [](TQOR_Block &b) {
            b.SetInitial(QStringLiteral("DMC"));
            b.SetName(QStringLiteral("DMC"));
        });
        blockY = Insert<TQOR_Block>(*engine, [](TQOR_Block &b) {
            b.SetInitial(QStringLiteral("SRCCA"));
            b.SetName(QStringLiteral("SRCCA"));
        });
        // The first block gets two event types and the second one gets one, so the number of
        // entries in the event type box tells which block it was filled for.
        for (const auto &[block, name] : {std::pair{blockX, "Lauf"}, std::pair{blockX, "Meisterschaft"},
                                          std::pair{blockY, "Cup"}})
            Insert<TQOR_EventType>(*engine, [&](TQOR_EventType &t) {
                // The block's key ties the type to its block; the wizard offers the types of the
                // chosen block only.
                t.SetAssociationId(block);
                t.SetName(QString::fromUtf8(name));
            });
        setA = Insert<TQOR_TransponderSet>(*engine, [](TQOR_TransponderSet &s) { s.SetSetName(QStringLiteral("Clubsatz")); });
        setB = Insert<TQOR_TransponderSet>(*engine, [](TQOR_TransponderSet &s) { s.SetSetName(QStringLiteral("Leihsatz")); });
        Start();
    }
    void TearDown() override
    {
        // Users go before what they use: the wizard, then the archive manager, then the running
        // program, and the engine last because the others were built on it.
        wizard.reset();
        archive.reset();
        StopProgram();
        engine.reset();
    }

    // The program over what is stored now.
    void Start()
    {
        // Both still refer to the program of the previous Start, so they are dropped before
        // StartProgram runs. On the first call from SetUp they are empty and the resets do
        // nothing.
        wizard.reset();
        archive.reset();
        TLoadedEventOptions options;
        options.systemMessages = true;
        options.announce = true;
        options.raceConfigOnManager = true;
        StartProgram(*engine, Root(), options);
        // The archive manager works on the event list of the master data just built, so it cannot
        // be created before StartProgram and cannot be kept over a restart.
        archive = std::make_unique<TCore_ArchiveManager>(Root(), *engine, masterData->Events());
        // The environment holds plain pointers without owning anything. They are set anew after
        // each start, otherwise the next wizard would be given the objects of the previous run.
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        env.EventBus = bus.get();
        env.RaceConfig = config.get();
    }
    TRaceDialogContext Context()
    {
        // The context too lends plain pointers, and its callbacks capture the fixture. It is built
        // for each Open, so it carries the objects of the latest Start.
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.RaceConfig = config.get();
        context.ArchiveManager = archive.get();
        context.SystemMessages = &messages;
        context.EventOpened = [this] { ++eventsOpened; };
        context.EventClosed = [this] { ++eventsClosed; };
        return context;
    }
    TFlow_RaceWizard &Open()
    {
        // When an earlier wizard is still there, the new one is constructed first and the old one
        // is destroyed by the assignment.
        wizard = std::make_unique<TFlow_RaceWizard>(env, Context());
        // Fixed digits make the event's report prefix predictable; the test of the stored fields
        // expects exactly these.
        wizard->SetRandomDigits([] { return QStringLiteral("123456"); });
        // Show may refuse to open. The wizard object exists all the same but its form is null, so
        // a test has to look at Form before it touches a control.
        wizard->Show();
        return *wizard;
    }
    // The form is dereferenced without a check, so this may be called only after a start that was
    // not refused.
    template <class T>
    T *Control(const char *name)
    {
        return ControlOf<T>(*wizard->Form(), name);
    }
    void Click(const char *name) { Control<QPushButton>(name)->click(); }
    int ClosedMessages()
    {
        // The message is posted, not sent, and no event loop runs in the test. Delivering the
        // receiver's pending events here makes the count complete at the time of the call.
        QCoreApplication::sendPostedEvents(&receiver);
        // The count covers everything since the receiver's messages were last cleared. Tests that
        // open the wizard more than once clear them in between, otherwise a close from an earlier
        // try would be counted again.
        int closed = 0;
        for (const auto &message : receiver.Messages)
            closed += message.first == MainWindowMessage::DialogClosed && message.second == DialogIds::RaceWizard;
        return closed;
    }
    int Rows(const QString &sql) { return int(TBaseObject::CountRows(*engine, sql, {})); }
    // An event whose race data are live: not archived, with a group row.
    uint32_t StoreOpenEvent() { return StoreLiveEvent(*engine, QStringLiteral("Altlauf")); }
    // The configuration as the file holds it.
    std::unique_ptr<TCore_RaceConfig> StoredConfig()
    {
        // A second configuration object reads the file from the same folder. Comparing with it
        // proves that a choice was written out, which the program's own object in memory could not
        // show.
        auto stored = std::make_unique<TCore_RaceConfig>(Root());
        stored->Load(stored->DefaultFileName());
        return stored;
    }
    // The event data that pass the check.
    void FillEventData()
    {
        // Only the name and the sport are missing after a start with the default rows: the host is
        // preselected and all four dates are today. Index 2 is "Off-road" and is stored as 2.
        Control<QLineEdit>("edtEventName")->setText(QStringLiteral("Sommerlauf"));
        Control<QComboBox>("cbSport")->setCurrentIndex(2);
    }
    // A track of the first organiser and a section of a standard rule.
    uint32_t StoreSectionWithTrack()
    {
        // The track belongs to the first organiser because that is the one the wizard preselects
        // when no default is stored.
        StoreTrackWithScheme(*engine, hostA, QStringLiteral("Hauptstrecke"));
        const uint32_t rule = EventRows::Rule(
            *engine, {.name = QStringLiteral("Standard"), .type = RuleType::kStandard, .mainFinalWarmUp = true});
        // The key returned is that of the section. The rows are only in the database so far; a
        // Start must follow before the master data can find them by that key.
        return EventRows::Section(*engine, QStringLiteral("Elektro"), QStringLiteral("EL"), rule);
    }
    // The wizard open with the event data filled in, on the sections page with
    // the section added.
    void OpenWithSection(uint32_t section)
    {
        // The restart brings a section stored after SetUp into the master data, where it is looked
        // up below.
        Start();
        Open();
        // An ASSERT leaves only this helper and not the test that calls it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, without which they would go on with a null form.
        ASSERT_NE(wizard->Form(), nullptr);
        FillEventData();
        Click("btnNext");
        ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Sections);
        ASSERT_TRUE(wizard->SectionsPage()->AddSection(masterData->Sections().FindByKey(section)));
    }
    // The wizard marks fields through the Base colour of their palette, so the colour can be
    // compared without painting anything.
    QColor Background(QWidget *widget) { return widget->palette().color(QPalette::Base); }
};

TEST_F(RaceWizardTest, OpensOnTheEventDataPageWithTheFirstEntriesWhenNoDefaultsAreStored)
{
    // Created before the wizard opens, so that a box shown during the start would be recorded and
    // fail the check for an empty list below.
    TMessageBoxAnswers answers;
    TFlow_RaceWizard &flow = Open();
    ASSERT_NE(flow.Form(), nullptr);
    EXPECT_TRUE(flow.Form()->isVisible());
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_EQ(flow.Form()->windowTitle(), QStringLiteral("New event"));
    EXPECT_EQ(Control<QStackedWidget>("cxPageControl")->currentIndex(), 0);
    EXPECT_EQ(Control<QStackedWidget>("cxPageControl")->count(), 6);
    for (const char *page : {"cxTabSheet1", "cxTabSheet2", "cxTabSheet3", "cxTabSheet4", "cxTabSheet9", "cxTabSheet10"})
        EXPECT_NE(Control<QWidget>(page), nullptr) << page;
    EXPECT_FALSE(Control<QPushButton>("btnBack")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnNext")->isEnabled());
    EXPECT_EQ(Control<QComboBox>("cbHost")->currentText(), QStringLiteral("MSC Nord"));
    EXPECT_EQ(Control<QComboBox>("cbBlock")->currentText(), QStringLiteral("DMC"));
    // The two types belong to the preselected block; "Cup" belongs to the other one and must not
    // be offered.
    EXPECT_EQ(Control<QComboBox>("cbEventType")->count(), 2);
    EXPECT_EQ(Control<QComboBox>("cbEventType")->currentText(), QStringLiteral("Lauf"));
    EXPECT_EQ(Control<QComboBox>("cbTransponderSet")->currentText(), QStringLiteral("Clubsatz"));
    // The new event took the organiser and the set at once.
    ASSERT_NE(flow.Event(), nullptr);
    // A preselected entry has to reach the event as well as the box. If it only showed in the box,
    // an event saved without touching the organiser would have none.
    EXPECT_EQ(flow.Event()->GetHostId(), hostA);
    EXPECT_EQ(flow.Event()->GetTransponderSetId(), setA);
    const QDate today = QDate::currentDate();
    for (const char *date : {"dtpRaceStart", "dtpRaceEnd", "dedtOpenRegistration", "dedtCloseRegistration"})
        EXPECT_EQ(Control<QDateEdit>(date)->date(), today) << date;
    EXPECT_EQ(Control<QSpinBox>("sedtEntryFee")->value(), 120);
    // The first of the seven entries is the one the event data check refuses, so a user has to
    // choose a sport before going on.
    EXPECT_EQ(Control<QComboBox>("cbSport")->count(), 7);
    EXPECT_EQ(Control<QComboBox>("cbSport")->itemText(2), QStringLiteral("Off-road"));
    // Without the upload the online page is off.
    EXPECT_FALSE(Control<QCheckBox>("cbZoVOVRegistration")->isEnabled());
    EXPECT_EQ(ClosedMessages(), 0);
}

TEST_F(RaceWizardTest, StoredDefaultsAreChosenAndEveryChoiceIsStoredAtOnce)
{
    // The defaults are read while the wizard opens, so they are set before Open. No event type is
    // stored, which leaves "Cup" as the first entry of the chosen block.
    config->SetHost(QStringLiteral("MSC Süd"));
    config->SetBlock(QStringLiteral("SRCCA"));
    config->SetTransponderSet(QStringLiteral("Gibt es nicht"));
    config->SetCurrency(QStringLiteral("EUR"));
    Open();
    EXPECT_EQ(Control<QComboBox>("cbHost")->currentText(), QStringLiteral("MSC Süd"));
    EXPECT_EQ(wizard->Event()->GetHostId(), hostB);
    EXPECT_EQ(Control<QComboBox>("cbBlock")->currentText(), QStringLiteral("SRCCA"));
    EXPECT_EQ(Control<QComboBox>("cbEventType")->currentText(), QStringLiteral("Cup"));
    // A stored set that names none: none chosen.
    EXPECT_EQ(Control<QComboBox>("cbTransponderSet")->currentIndex(), -1);
    // No choice in the box must also mean no set in the event: the key stays 0 instead of falling
    // back to the first set.
    EXPECT_EQ(wizard->Event()->GetTransponderSetId(), 0u);
    EXPECT_EQ(Control<QComboBox>("cbCurrency")->currentText(), QStringLiteral("EUR"));

    // Each choice is the default of the next run, in the file at once.
    Control<QComboBox>("cbHost")->setCurrentIndex(0);
    Control<QComboBox>("cbTransponderSet")->setCurrentIndex(1);
    // Choosing a block fills the event types anew, here from one entry to two. The event type
    // therefore has to be chosen after the block; before it, index 1 would not exist.
    Control<QComboBox>("cbBlock")->setCurrentIndex(0);
    EXPECT_EQ(Control<QComboBox>("cbEventType")->count(), 2);
    Control<QComboBox>("cbEventType")->setCurrentIndex(1);
    EXPECT_EQ(wizard->Event()->GetHostId(), hostA);
    EXPECT_EQ(wizard->Event()->GetTransponderSetId(), setB);
    const auto stored = StoredConfig();
    EXPECT_EQ(stored->Host, QStringLiteral("MSC Nord"));
    EXPECT_EQ(stored->TransponderSet, QStringLiteral("Leihsatz"));
    EXPECT_EQ(stored->Block, QStringLiteral("DMC"));
    EXPECT_EQ(stored->EventType, QStringLiteral("Meisterschaft"));
}

TEST_F(RaceWizardTest, TheEndDateMovesTheCloseRegistrationDate)
{
    Open();
    const QDate end = QDate::currentDate().addDays(3);
    // The closing date is first moved away from the end date, five days into the past. Otherwise
    // the expectation below could not tell a date that followed from one that was left alone.
    Control<QDateEdit>("dedtCloseRegistration")->setDate(QDate::currentDate().addDays(-5));
    Control<QDateEdit>("dtpRaceEnd")->setDate(end);
    EXPECT_EQ(Control<QDateEdit>("dedtCloseRegistration")->date(), end);
    // The end date goes into the event as soon as the control changes, without waiting for Next or
    // Save.
    EXPECT_EQ(wizard->Event()->GetEndDate().date(), end);
    // The start date leaves it alone.
    Control<QDateEdit>("dtpRaceStart")->setDate(end.addDays(-1));
    EXPECT_EQ(Control<QDateEdit>("dedtCloseRegistration")->date(), end);
}

TEST_F(RaceWizardTest, NextAndSaveStopAtTheFirstFailingFieldWhichTurnsYellow)
{
    Open();
    TMessageBoxAnswers answers;
    // The name is the first rule in the order and the box is still empty, so this is what the
    // check reports although the sport is missing too.
    Click("btnNext");
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Please enter the name of the event."));
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(Background(Control<QLineEdit>("edtEventName")), QColor(0xFF, 0xFF, 0x00));

    FillEventData();
    // The end is now yesterday while the start is still today. Name, host and sport pass, so the
    // check gets as far as the end date.
    Control<QDateEdit>("dtpRaceEnd")->setDate(QDate::currentDate().addDays(-1));
    Click("btnNext");
    Click("btnSave");
    // One box came from the empty name, one from Next and one from Save. Both buttons run the same
    // check and stop with the same text, and Save has stored nothing.
    ASSERT_EQ(answers.Shown.size(), 3u);
    EXPECT_EQ(answers.Shown[1].Text, QStringLiteral("The event cannot end before it starts."));
    EXPECT_EQ(answers.Shown[2].Text, answers.Shown[1].Text);
    EXPECT_EQ(wizard->PageIndex(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM events")), 0);
    // A field that passes again loses the strong yellow. The name goes back to its own pale
    // yellow, whereas the end date further down goes back to the application's normal base colour.
    EXPECT_EQ(Background(Control<QLineEdit>("edtEventName")), QColor(0xFF, 0xFF, 0xCC));
    EXPECT_EQ(Background(Control<QDateEdit>("dtpRaceEnd")), QColor(0xFF, 0xFF, 0x00));

    // A close-registration date after the end counts only while the
    // registration dates are enabled.
    Control<QDateEdit>("dtpRaceEnd")->setDate(QDate::currentDate());
    // This has to come after the end date is set, because a change of the end date moves the
    // closing date with it and would undo the nine days.
    Control<QDateEdit>("dedtCloseRegistration")->setDate(QDate::currentDate().addDays(9));
    EXPECT_TRUE(wizard->ValidateEventData());
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
    Control<QCheckBox>("cbZoVOVRegistration")->setChecked(true);
    // Nothing but the two boxes has changed since the check passed. They enable the registration
    // dates, and closing nine days after the end now counts.
    EXPECT_FALSE(wizard->ValidateEventData());
    ASSERT_EQ(answers.Shown.size(), 4u);
    EXPECT_EQ(answers.Shown[3].Text, QStringLiteral("The registration cannot close after the end of the event."));
    EXPECT_EQ(Background(Control<QDateEdit>("dtpRaceEnd")), QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(Background(Control<QDateEdit>("dedtCloseRegistration")), QColor(0xFF, 0xFF, 0x00));
    // The failing field is on the online page, so the wizard turns to that page. Until now it
    // stood on the event data page, where the marked field could not be seen.
    EXPECT_EQ(wizard->PageIndex(), RaceWizardPage::Online);
}

TEST_F(RaceWizardTest, ThePagesFollowTheOnlineBoxesAndDisablingKeepsTheChecks)
{
    Open();
    FillEventData();
    QStackedWidget *pages = Control<QStackedWidget>("cxPageControl");
    // The walk goes through the real buttons. Qt ignores click on a disabled button, so a button
    // switched off too early shows as a repeated page index in the result.
    const auto walk = [&](const char *button, int steps) {
        std::vector<int> seen;
        for (int i = 0; i < steps; ++i) {
            Click(button);
            seen.push_back(pages->currentIndex());
            EXPECT_EQ(wizard->PageIndex(), pages->currentIndex());
        }
        return seen;
    };
    // The numbers are positions in the stacked widget, not steps: event data is 0, sections 1,
    // participants 2, groups 3, online 4 and limits 5.
    EXPECT_EQ(walk("btnNext", 3), std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(Control<QPushButton>("btnNext")->isEnabled());
    EXPECT_EQ(walk("btnBack", 3), std::vector<int>({2, 1, 0}));
    EXPECT_FALSE(Control<QPushButton>("btnBack")->isEnabled());

    // Upload and registration open the online page's controls, and waiting list with participant
    // limit is one of the two pairs that bring in the limits page. PayPal stays off, so the
    // currency is still disabled.
    for (const char *box : {"cbZoVOVUpload", "cbZoVOVRegistration", "cbZoVOVWaitingList", "cbParticipantLimit"})
        Control<QCheckBox>(box)->setChecked(true);
    EXPECT_TRUE(Control<QSpinBox>("sedtMaxRegistrations")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>("cbCurrency")->isEnabled());
    // The way leads to page 4 first, back to 1, then to 5 and on to 2 and 3. The index jumps
    // because the two online pages stand last in the widget.
    EXPECT_EQ(walk("btnNext", 5), std::vector<int>({4, 1, 5, 2, 3}));
    EXPECT_EQ(walk("btnBack", 5), std::vector<int>({2, 5, 1, 4, 0}));

    // Switching the upload off disables the online controls but keeps their
    // checks; the way is the short one again.
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(false);
    for (const char *box : {"cbZoVOVRegistration", "cbZoVOVWaitingList", "cbParticipantLimit"}) {
        EXPECT_FALSE(Control<QCheckBox>(box)->isEnabled()) << box;
        EXPECT_TRUE(Control<QCheckBox>(box)->isChecked()) << box;
    }
    EXPECT_FALSE(Control<QSpinBox>("sedtMaxRegistrations")->isEnabled());
    // From the event data page the next one is the sections page again, although registration and
    // the limit boxes are still checked.
    EXPECT_EQ(walk("btnNext", 1), std::vector<int>({1}));
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
    // Checking the upload box is enough to bring the maximum of registrations back, because the
    // boxes below it were disabled without losing their checks.
    EXPECT_TRUE(Control<QSpinBox>("sedtMaxRegistrations")->isEnabled());
}

TEST_F(RaceWizardTest, RefusedWhileAHeatIsStartedInterruptedOrOver)
{
    for (const TRaceState state : {TRaceState::rsStarted, TRaceState::rsInterrupted, TRaceState::rsRaceOver}) {
        SCOPED_TRACE(int(state));
        // Cleared for each state, so that the one close message expected below belongs to this
        // refusal and not to the one before.
        receiver.Messages.clear();
        raceManager->SetRaceState(state);
        TMessageBoxAnswers answers;
        Open();
        EXPECT_EQ(wizard->Form(), nullptr);
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("heat"))) << answers.Shown[0].Text.toStdString();
        // A refused start announces the dialog as closed just as a normal end does, and does it
        // once, so whoever waits for that message is not left waiting.
        EXPECT_EQ(ClosedMessages(), 1);
        EXPECT_EQ(raceManager->GetRaceState(), state);
    }
    // With the heat finalised the same program lets the wizard open, so the refusals above came
    // from the race state and from nothing else.
    raceManager->SetRaceState(TRaceState::rsFinalized);
    Open();
    EXPECT_NE(wizard->Form(), nullptr);
}

TEST_F(RaceWizardTest, WithAnOpenEventNoKeepsItOpenAndTheWizardIsNeverShown)
{
    const uint32_t key = StoreOpenEvent();
    // The event was stored after SetUp, so the program is started again before the event can be
    // loaded.
    Start();
    ASSERT_TRUE(LoadEvent(key));
    ASSERT_TRUE(raceManager->IsScheduleEnabled());
    {
        TMessageBoxAnswers answers;
        // Answers are taken from this list in order, so the question about the open event is met
        // with No.
        answers.Next = {mrNo};
        Open();
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("An event is open. Close it and set up a new event?"));
    }
    EXPECT_EQ(wizard->Form(), nullptr);
    EXPECT_EQ(ClosedMessages(), 1);
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), key);
    EXPECT_EQ(eventsClosed, 0);
    // No leaves everything as it was: the event is still the current one, is not archived and
    // keeps its group row, and the callback for a closed event was not called.
    EXPECT_FALSE(masterData->Events().FindByKey(key)->IsArchived());
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM \"groups\"")), 1);

    // Yes: the event is closed and archived, the tables emptied, the wizard
    // shown.
    receiver.Messages.clear();
    {
        TMessageBoxAnswers answers;
        // This second try runs over the same program with the event still open, which also shows
        // that the first refusal left it usable.
        answers.Next = {mrYes};
        Open();
    }
    ASSERT_NE(wizard->Form(), nullptr);
    EXPECT_TRUE(wizard->Form()->isVisible());
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_EQ(eventsClosed, 1);
    EXPECT_TRUE(masterData->Events().FindByKey(key)->IsArchived());
    // The tables must be empty before a new event is set up, but the old event's rows may go only
    // once they are archived. The archived mark and the zero rows are therefore checked together.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM \"groups\"")), 0);
    EXPECT_EQ(ClosedMessages(), 0);
}

TEST_F(RaceWizardTest, WhenTheOpenEventCannotBeArchivedTheWizardDoesNotOpen)
{
    // The event is stored but not loaded into the race manager. The wizard then does not ask about
    // an open event, and the single box expected below is the failure itself.
    const uint32_t key = StoreOpenEvent();
    Start();
    // A file where the archive folder belongs: the archive cannot be written.
    {
        // A plain file with the folder's name keeps the folder from being created. The inner block
        // closes the file before the wizard starts; the file itself stays.
        QFile blocker(Root() + QStringLiteral("Archiv"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TMessageBoxAnswers answers;
    Open();
    EXPECT_EQ(wizard->Form(), nullptr);
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(answers.Shown[0].Text.startsWith(QStringLiteral("The event database could not be prepared")))
        << answers.Shown[0].Text.toStdString();
    EXPECT_EQ(ClosedMessages(), 1);
    // The stored event stays as it was and can be loaded again.
    EXPECT_FALSE(masterData->Events().FindByKey(key)->IsArchived());
    // The group row must survive: emptying the tables after a failed archive would destroy the
    // only copy of the event's race data.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM \"groups\"")), 1);
    EXPECT_TRUE(LoadEvent(key));
}

// A refused archive says why, in the box and as a system message: the file
// and the cause the archive manager found.
TEST_F(RaceWizardTest, ARefusedArchiveTellsItsCauseInTheBoxAndAsASystemMessage)
{
    for (const auto &c : ArchiveRefusals()) {
        SCOPED_TRACE(c.name);
        // Takes away what the previous case left in the archive folder's place, so each cause is
        // met on its own.
        RemoveArchiveFolder(Root());
        const uint32_t key = StoreOpenEvent();
        // The new event has to be in the master data, and Start also builds the archive manager
        // that the case is then applied to.
        Start();
        // The case sets up its obstacle and returns the text expected as the cause. This has to
        // happen after Start, which would replace the archive manager.
        const QString cause = c.refuse(*archive, Root());
        // The list is emptied just before the wizard opens, so the one post expected below comes
        // from this refusal.
        messages.posts.clear();
        TMessageBoxAnswers answers;
        Open();
        EXPECT_EQ(wizard->Form(), nullptr);
        // Every case is checked whole, whatever a check before it found.
        [&] {
            // Inside the lambda a failed ASSERT returns from the lambda only. The checks after it
            // and the remaining cases still run, and the index 0 below is not used on an empty
            // list.
            ASSERT_EQ(answers.Shown.size(), 1u);
            const QString shown = answers.Shown[0].Text;
            EXPECT_TRUE(shown.startsWith(wizard->TablesNotReadyText())) << shown.toStdString();
            // The part of the cause before its first slash, put behind the program folder, must
            // appear in the box. For a cause that begins with "a/b" this looks for the folder
            // followed by "a".
            EXPECT_TRUE(shown.contains(Root() + cause.section(u'/', 0, 0))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(cause)) << shown.toStdString();
            ASSERT_EQ(messages.posts.size(), 1u);
            EXPECT_EQ(messages.posts[0].kind, 0);
            EXPECT_EQ(messages.posts[0].title, QStringLiteral("Event Manager"));
            EXPECT_TRUE(messages.posts[0].text.startsWith(wizard->TablesNotReadyText())) << messages.posts[0].text.toStdString();
            EXPECT_TRUE(messages.posts[0].text.contains(cause)) << messages.posts[0].text.toStdString();
        }();
        // The stored event stays as it was.
        EXPECT_FALSE(masterData->Events().FindByKey(key)->IsArchived());
        wizard.reset();
    }
}

TEST_F(RaceWizardTest, WithoutAnOpenEventTheTablesAreEmptiedFirst)
{
    // A group row left in the event tables without any open event.
    TQOR_Group group(*engine);
    // The row is written straight to the database and no event is stored, so there is nothing to
    // archive and nothing to ask about.
    group.SetRaceType(TGroupType::gtQualy);
    group.Insert();
    Open();
    ASSERT_NE(wizard->Form(), nullptr);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM \"groups\"")), 0);
}

TEST_F(RaceWizardTest, CancelAsksAndOnlyYesResetsAndCloses)
{
    Open();
    FillEventData();
    TMessageBoxAnswers answers;
    // The first answer serves the Cancel button, the second the closing of the form.
    answers.Next = {mrNo, mrYes};
    Click("btnCancel");
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Cancel the new event? Nothing of it is stored."));
    ASSERT_NE(wizard->Form(), nullptr);
    EXPECT_TRUE(wizard->Form()->isVisible());
    // After No the event under construction is still there, so the user can go on where the
    // question came up.
    EXPECT_NE(wizard->Event(), nullptr);
    EXPECT_EQ(ClosedMessages(), 0);

    // The form's own close asks the same.
    wizard->Form()->CloseForm();
    EXPECT_EQ(answers.Shown.size(), 2u);
    // After Yes the wizard gives up its event, and the close message is sent once although the
    // question was asked twice.
    EXPECT_EQ(wizard->Event(), nullptr);
    EXPECT_EQ(ClosedMessages(), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM events")), 0);
}

TEST_F(RaceWizardTest, CancelYesEmptiesTheRaceManagersSections)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithSection(StoreSectionWithTrack()));
    // The section is in the race manager's section list as soon as it is added on the page, long
    // before Save. Cancel therefore has to empty that list, or the section would be left over for
    // the next event.
    ASSERT_EQ(raceManager->GetSectionManager().GetSectionCount(), 1);
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    Click("btnCancel");
    EXPECT_EQ(raceManager->GetSectionManager().GetSectionCount(), 0);
    EXPECT_EQ(ClosedMessages(), 1);
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("section_data"), QStringLiteral("1")), 0);
}

// A Save that fails stores nothing, says why and keeps the wizard open with
// everything entered; the next Save stores the event.
TEST_F(RaceWizardTest, AFailedSaveKeepsTheWizardOpenForAnotherTry)
{
    ASSERT_NO_FATAL_FAILURE(OpenWithSection(StoreSectionWithTrack()));
    // Makes the store fail before its first section. The value is a section index counted from 0,
    // and -1 further down switches the failure off.
    wizard->SetStoreFailBeforeSection(0);
    TMessageBoxAnswers answers;
    EXPECT_FALSE(wizard->SaveEvent());
    ASSERT_NE(wizard->Form(), nullptr);
    EXPECT_TRUE(wizard->Form()->isVisible());
    EXPECT_TRUE(wizard->Form()->isEnabled());
    EXPECT_EQ(ClosedMessages(), 0);
    EXPECT_FALSE(raceManager->IsEventLoaded());
    // There must be no event row either: a failure at a section undoes the whole store, so no
    // event without its sections is left behind.
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("events"), QStringLiteral("1")), 0);
    // The reason reached the operator.
    ASSERT_FALSE(messages.posts.empty());
    EXPECT_EQ(messages.posts.back().title, QStringLiteral("Event Manager"));
    ASSERT_NE(wizard->Event(), nullptr);
    // The key must be 0 after the failure. An event that kept a key would look as if it were
    // already stored when the next Save runs.
    EXPECT_EQ(wizard->Event()->GetKey(), 0u);
    EXPECT_EQ(Control<QLineEdit>("edtEventName")->text(), QStringLiteral("Sommerlauf"));

    wizard->SetStoreFailBeforeSection(-1);
    EXPECT_TRUE(wizard->SaveEvent());
    EXPECT_EQ(ClosedMessages(), 1);
    EXPECT_TRUE(raceManager->IsEventLoaded());
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("events"), QStringLiteral("1")), 1);
    // One row shows that the second try did not store the section twice. The first section gets
    // the sort index 10.
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("section_data"), QStringLiteral("sortindex = 10")), 1);
}

TEST_F(RaceWizardTest, ChangedOrganisersAreListedAgainKeepingTheChoice)
{
    Open();
    // The choice also becomes the stored default. Setting the default back to the first organiser
    // makes the two differ, so the test can tell a kept choice from one taken from the default
    // again.
    Control<QComboBox>("cbHost")->setCurrentIndex(1);
    ASSERT_EQ(wizard->Event()->GetHostId(), hostB);
    // Another organiser comes first now; the default stays as chosen.
    config->SetHost(QStringLiteral("MSC Nord"));
    auto host = std::make_unique<TQOR_Host>(*engine);
    // This name sorts before the other two and moves the chosen organiser from index 1 to index 2.
    // Keeping the old index would select "MSC Nord", so the choice has to be found again by what
    // it names.
    host->SetName(QStringLiteral("AMC Aachen"));
    host->Insert();
    masterData->Hosts().Add(std::move(host), true);
    bus->Broadcast(19, 12, 0);
    QComboBox *hosts = Control<QComboBox>("cbHost");
    ASSERT_EQ(hosts->count(), 3);
    EXPECT_EQ(hosts->itemText(0), QStringLiteral("AMC Aachen"));
    EXPECT_EQ(hosts->currentText(), QStringLiteral("MSC Süd"));
    EXPECT_EQ(wizard->Event()->GetHostId(), hostB);
    // Filling the box again is not a choice by the user and must not be stored as one; the file
    // still names the other organiser.
    EXPECT_EQ(StoredConfig()->Host, QStringLiteral("MSC Nord"));
}

TEST_F(RaceWizardTest, ASectionAddedElsewhereIsOfferedAfterTheSectionsChanged)
{
    const uint32_t first = StoreSectionWithTrack();
    Start();
    Open();
    QTableView *grid = Control<QTableView>("cxSectionTable");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // The section administration stores another section and says so.
    auto section = std::make_unique<TQOR_Section>(*engine);
    section->SetName(QStringLiteral("Verbrenner"));
    section->SetCode(QStringLiteral("VB"));
    // The new section shares the rule of the first one, so that it differs from a section already
    // offered only in its name and code.
    section->SetRuleId(masterData->Sections().FindByKey(first)->GetRuleId());
    section->SetRule(masterData->Sections().FindByKey(first)->GetRule());
    ASSERT_NE(section->Insert(), 0u);
    masterData->Sections().Add(std::move(section), true);
    // Adding the section to the list changes nothing in the grid by itself. The page reads the
    // sections again when the broadcast arrives, and whoever changes them has to send it.
    EXPECT_EQ(grid->model()->rowCount(), 1);
    bus->Broadcast(14, 3, 0);
    EXPECT_EQ(grid->model()->rowCount(), 2);
}

TEST_F(RaceWizardTest, SaveStoresTheEventFieldsAsTheControlsHoldThemAndCloses)
{
    Open();
    FillEventData();
    Control<QSpinBox>("sedtEventNr")->setValue(7);
    Control<QCheckBox>("cbZoVOVUpload")->setChecked(true);
    Control<QCheckBox>("cbZoVOVTeams")->setChecked(true);
    Control<QCheckBox>("cbZoVOVRegistration")->setChecked(true);
    Control<QCheckBox>("cbPaypal")->setChecked(true);
    Control<QSpinBox>("sedtEntryFee")->setValue(35);
    // Typed in small letters on purpose: the event and the configuration must both hold the code
    // in capitals.
    Control<QComboBox>("cbCurrency")->setCurrentText(QStringLiteral("chf"));
    // The waiting list is checked while registration is on. Switching registration off next
    // disables it together with PayPal, yet both must be stored as checked.
    Control<QCheckBox>("cbZoVOVWaitingList")->setChecked(true);
    // Disabled again, still checked: Save takes it as it stands.
    Control<QCheckBox>("cbZoVOVRegistration")->setChecked(false);
    Control<QLineEdit>("edtCustomerLink")->setText(QStringLiteral("https://example.org/anmeldung"));

    TMessageBoxAnswers answers;
    // No section was added and no other page visited. Event data that pass the check are enough
    // for Save.
    ASSERT_TRUE(wizard->SaveEvent());
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_EQ(ClosedMessages(), 1);
    ASSERT_EQ(masterData->Events().Count(), 1);
    const uint32_t key = masterData->Events().Item(0)->GetKey();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), key);
    EXPECT_EQ(eventsOpened, 1);
    // A fresh object reads the row back from the database. The race manager's current event could
    // hold the right values even if they had not been written.
    TQOR_Event stored(*engine);
    ASSERT_TRUE(stored.LoadFirst(QStringLiteral("key = ?1"), {key}));
    EXPECT_EQ(stored.GetEventName(), QStringLiteral("Sommerlauf"));
    EXPECT_EQ(stored.GetHostId(), hostA);
    EXPECT_EQ(stored.GetTransponderSetId(), setA);
    EXPECT_EQ(stored.GetSports(), 2);
    EXPECT_EQ(stored.GetBlock(), QStringLiteral("DMC"));
    EXPECT_EQ(stored.GetEventTypeName(), QStringLiteral("Lauf"));
    EXPECT_EQ(stored.GetEventNumber(), 7);
    EXPECT_TRUE(stored.GetZovov());
    EXPECT_TRUE(stored.GetTransferTeams());
    // The clubs box was enabled like the teams box but not checked, so false here shows that the
    // two are not mixed up.
    EXPECT_FALSE(stored.GetTransferClubs());
    EXPECT_FALSE(stored.GetRegistration());
    EXPECT_TRUE(stored.GetWaitingList());
    EXPECT_TRUE(stored.GetPayPal());
    EXPECT_EQ(stored.GetEntryFee(), 35);
    EXPECT_EQ(stored.GetCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(stored.GetCustomerLink(), QStringLiteral("https://example.org/anmeldung"));
    EXPECT_EQ(stored.GetReportPrefix(), QStringLiteral("123456"));
    // The currency is remembered for the next wizard in the configuration file, not only in the
    // event.
    EXPECT_EQ(StoredConfig()->Currency, QStringLiteral("CHF"));
}

// An organiser sets up an event through every page: a section with its
// track, twelve drivers, qualifying groups of ten; Save stores it whole and
// opens it, and the wizard closes.
TEST_F(RaceWizardTest, ThroughEveryPageToSave)
{
    using StoredEventDetail::Insert;
    // The online boxes stay off in this test, so the way leads over event data, sections,
    // participants and groups.
    const uint32_t section = StoreSectionWithTrack();
    for (int i = 0; i < 12; ++i) {
        const uint32_t person =
            EventRows::Person(*engine, QStringLiteral("Fahrer%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Toni"));
        // This row links the person to the section, which makes the driver a candidate for it on
        // the participants page. All of it has to be stored before OpenWithSection starts the
        // program again.
        Insert<TQOR_UserAdds>(*engine, [&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
        });
    }
    TMessageBoxAnswers answers;
    ASSERT_NO_FATAL_FAILURE(OpenWithSection(section));
    ASSERT_EQ(raceManager->GetSectionManager().GetSectionCount(), 1);

    Click("btnNext");
    ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Participants);
    EXPECT_EQ(wizard->ParticipantsPage()->AddAllCandidates(), 12);

    Click("btnNext");
    ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Groups);
    EXPECT_FALSE(Control<QPushButton>("btnNext")->isEnabled());
    TRaceWizardGroupsPage &groups = *wizard->GroupsPage();
    // The pages' controls carry the texts of the language too.
    EXPECT_EQ(groups.btnAddGroup->text(), wizard->Form()->GetText(TextIdOf(groups.btnAddGroup)));
    EXPECT_FALSE(groups.btnAddGroup->text().isEmpty());
    ASSERT_NE(groups.CurrentSection(), nullptr);
    // Twelve drivers at ten per group need a second group: ten fit into one, two remain. The group
    // count below is therefore 2.
    groups.sedtDriverPerGroup->setValue(10);
    groups.CreateClassification();
    ASSERT_NE(groups.QualyManager(), nullptr);
    EXPECT_EQ(groups.QualyManager()->GetGroupCount(), 2);

    Click("btnSave");
    // If the wizard stays open, the text of the first box shown is printed, since that normally
    // holds the reason why Save stopped.
    EXPECT_EQ(ClosedMessages(), 1) << (answers.Shown.empty() ? std::string() : answers.Shown[0].Text.toStdString());
    ASSERT_TRUE(raceManager->IsEventLoaded());
    const uint32_t eventKey = raceManager->GetCurrentEvent().GetKey();
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("events"), QStringLiteral("1")), 1);
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("section_data"),
                               QStringLiteral("event_id = %1 AND sortindex = 10").arg(eventKey)),
              1);
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("participant"), QStringLiteral("1")), 12);
    // Three rows for each of the twelve participants.
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("pilot"), QStringLiteral("1")), 36);
    // The two groups created on the page must arrive in the database as two rows, neither lost nor
    // stored again when the event is opened after Save.
    EXPECT_EQ(EventRows::Count(*engine, QStringLiteral("groups"), QStringLiteral("1")), 2);
    EXPECT_EQ(eventsOpened, 1);
}

} // namespace
