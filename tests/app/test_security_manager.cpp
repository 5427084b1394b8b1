/*
 * Drives a real security manager against a recording host and compares what it sets on menus,
 * actions and the event caption with expected names. Each row of the state table builds a fresh
 * host and manager, replays its steps through RunStep and then reads the host's maps back as text.
 * The maps hold just the last value per key, so the table checks end states, while the order of
 * caption and reset calls is checked through a separate call log. The lock list test needs no
 * steps, because the paths are requested while the manager is being constructed.
 */
#include "app/SecurityManager.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Looked up with at(), so a menu that the manager sets but that has no entry here throws and fails
// the test instead of dropping out of the comparison.
const std::map<TCore_MainMenu, QString> kMenuNames = {
    {TCore_MainMenu::File, "File"},
    {TCore_MainMenu::MasterData, "MasterData"},
    {TCore_MainMenu::Settings, "Settings"},
    {TCore_MainMenu::Tools, "Tools"},
    {TCore_MainMenu::Windows, "Windows"},
    {TCore_MainMenu::Help, "Help"},
    {TCore_MainMenu::ListAdministration, "ListAdministration"},
    {TCore_MainMenu::Classification, "Classification"},
};
// The spelling must match the expected strings of the state table, which are compared as text. A
// new action needs an entry here before the manager may set it under test.
const std::map<TCore_MainAction, QString> kActionNames = {
    {TCore_MainAction::PracticeRace, "actPracticeRace"},
    {TCore_MainAction::TrainingRace, "actTrainingRace"},
    {TCore_MainAction::QualyRace, "actQualyRace"},
    {TCore_MainAction::FinalRace, "actFinalRace"},
    {TCore_MainAction::CloseRace, "actCloseRace"},
    {TCore_MainAction::OnlineRace, "actOnlineRace"},
    {TCore_MainAction::ImportData, "actImportData"},
};

// The main window and the race manager as the security manager sees them:
// the last state it set on each menu and action, and what it asked for.
class FakeHost : public ICore_SecurityHost {
public:
    // A key exists only once the manager has set it. That is how "switched off" and "never
    // touched" stay apart in all three maps.
    std::map<TCore_MainMenu, bool> menus;
    std::map<TCore_MainAction, bool> enabled;
    std::map<TCore_MainAction, bool> visible;
    QString eventName = "Winter Cup";
    // Differs from an empty caption on purpose: after closing an event the caption is set to empty
    // text, which must not look like "no call was made".
    QString caption = "(never set)";
    // Holds caption and reset calls only, in the order they came; menu and action calls leave no
    // trace here.
    QStringList calls;

    void SetMenuEnabled(TCore_MainMenu menu, bool on) override { menus[menu] = on; }
    void SetActionEnabled(TCore_MainAction action, bool on) override { enabled[action] = on; }
    void SetActionVisible(TCore_MainAction action, bool on) override { visible[action] = on; }
    void SetEventCaption(const QString &name) override {
        caption = name;
        calls << "caption " + name;
    }
    QString GetEventName() const override { return eventName; }
    void ResetEvent() override {
        // Clearing the name makes GetEventName return empty text from now on, so a caption fetched
        // after the reset differs from one fetched before it.
        eventName.clear();
        calls << "reset";
    }

    // Menus and actions that are on, and those that are off; anything never
    // set is in neither list.
    QString Menus(bool on) const {
        QStringList names;
        for (const auto &[menu, state] : menus)
            if (state == on)
                names << kMenuNames.at(menu);
        // The names come out in the order of the enum values, not of the expected strings, so the
        // caller sorts both sides before comparing.
        return names.join(u' ');
    }
    QString Actions(bool on) const {
        QStringList names;
        for (const auto &[action, state] : enabled)
            if (state == on)
                names << kActionNames.at(action);
        return names.join(u' ');
    }
    QString Visible() const {
        QStringList names;
        // Unlike Actions, this lists each action whose visibility was set, with its last state
        // attached: shown gives "actOnlineRace+", hidden would give "actOnlineRace-".
        for (const auto &[action, state] : visible)
            names << kActionNames.at(action) + (state ? "+" : "-");
        return names.join(u' ');
    }
};

// Steps are plain values so that a table row can hold a whole sequence, such as {Open, QualyOn,
// Close}.
enum Step { Open, Close, QualyOn, QualyOff, FinalOn, FinalOff, OnlineOn, OnlineOff, InitAgain };

void RunStep(TCore_SecurityManager &manager, Step step) {
    switch (step) {
    case Open: manager.EventOpened(); break;
    case Close: manager.EventClosed(); break;
    case QualyOn: manager.SetQualyRaceRunning(true); break;
    case QualyOff: manager.SetQualyRaceRunning(false); break;
    case FinalOn: manager.SetFinalRaceRunning(true); break;
    case FinalOff: manager.SetFinalRaceRunning(false); break;
    case OnlineOn: manager.SetOnlineRaceRunning(true); break;
    case OnlineOff: manager.SetOnlineRaceRunning(false); break;
    case InitAgain: manager.Init(); break;
    }
}

// The menus that stay on without an event. kAllMenus adds the two that need an open one.
const char *const kAlwaysOn = "File MasterData Settings Tools Windows Help";
const char *const kAllMenus = "File MasterData Settings Tools Windows Help ListAdministration Classification";
// The races that need an open event. They go on and off together, except while a qualifying or
// final window runs: then only that race and actCloseRace stay on.
const char *const kEventRaces = "actPracticeRace actTrainingRace actQualyRace actFinalRace actCloseRace";

// Every state the security manager can reach from start-up, with every menu
// and action it sets: what is on, what is off, and (by omission) what it
// never touched.
TEST(SecurityManager, StateTable) {
    // actImportData is in neither list for start-up and the online cases, because nothing has set
    // it yet. Once an event was opened or closed it is on, and it stays on even after a second
    // Init.
    const struct {
        const char *name;
        std::vector<Step> steps;  // after start-up (Init)
        // Independent of the race kind: closing the event while the qualifying window runs gives
        // false here but still rkQualy, until QualyOff brings rkNone.
        bool eventOpen;
        TCore_RaceKind kind;
        QString menusOn;
        QString menusOff;
        QString actionsOn;
        QString actionsOff;
    } cases[] = {
        {"start-up", {}, false, rkNone, kAlwaysOn, "ListAdministration Classification",
         "actOnlineRace", kEventRaces},
        {"event loaded", {Open}, true, rkNone, kAllMenus, "",
         QString(kEventRaces) + " actImportData", "actOnlineRace"},
        {"event closed", {Open, Close}, false, rkNone, kAlwaysOn, "ListAdministration Classification",
         "actOnlineRace actImportData", kEventRaces},
        {"closed without an event", {Close}, false, rkNone, kAlwaysOn, "ListAdministration Classification",
         "actOnlineRace actImportData", kEventRaces},
        {"qualifying window open", {Open, QualyOn}, true, rkQualy, kAllMenus, "",
         "actQualyRace actCloseRace actImportData", "actPracticeRace actTrainingRace actFinalRace actOnlineRace"},
        {"qualifying window closed", {Open, QualyOn, QualyOff}, true, rkNone, kAllMenus, "",
         QString(kEventRaces) + " actImportData", "actOnlineRace"},
        {"final window open", {Open, FinalOn}, true, rkFinal, kAllMenus, "",
         "actFinalRace actCloseRace actImportData", "actPracticeRace actTrainingRace actQualyRace actOnlineRace"},
        {"final window closed", {Open, FinalOn, FinalOff}, true, rkNone, kAllMenus, "",
         QString(kEventRaces) + " actImportData", "actOnlineRace"},
        {"online race running", {OnlineOn}, false, rkOnline, kAlwaysOn, "ListAdministration Classification",
         "actOnlineRace", kEventRaces},
        {"online race ended", {OnlineOn, OnlineOff}, false, rkNone, kAlwaysOn,
         "ListAdministration Classification", "actOnlineRace", kEventRaces},
        {"event closed while the qualifying window runs", {Open, QualyOn, Close}, false, rkQualy, kAlwaysOn,
         "ListAdministration Classification", "actOnlineRace actImportData", kEventRaces},
        // A race window that closes after its event must not bring the
        // event's races back.
        {"qualifying window closed after its event", {Open, QualyOn, Close, QualyOff}, false, rkNone, kAlwaysOn,
         "ListAdministration Classification", "actOnlineRace actImportData", kEventRaces},
        {"final window closed after its event", {Open, FinalOn, Close, FinalOff}, false, rkNone, kAlwaysOn,
         "ListAdministration Classification", "actOnlineRace actImportData", kEventRaces},
        {"next event after a closed one", {Open, QualyOn, Close, QualyOff, Open}, true, rkNone, kAllMenus, "",
         QString(kEventRaces) + " actImportData", "actOnlineRace"},
        {"start-up state again", {Open, FinalOn, InitAgain}, false, rkNone, kAlwaysOn,
         "ListAdministration Classification", "actOnlineRace actImportData", kEventRaces},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // No Init call follows, yet the row without steps expects menus and actions to be set, so
        // construction alone must bring the start-up state.
        TCore_SecurityManager manager(QStringLiteral("/opt/qor"), host);
        for (Step s : c.steps)
            RunStep(manager, s);

        EXPECT_EQ(manager.IsEventOpen(), c.eventOpen);
        EXPECT_EQ(manager.GetRaceKind(), c.kind);
        // Compared as sorted sets of names: the lists name them in any order.
        auto sorted = [](const QString &s) {
            // Skipping empty parts turns "" into an empty list, so a row with nothing switched off
            // compares equal to a host that reports nothing.
            QStringList l = s.split(u' ', Qt::SkipEmptyParts);
            l.sort();
            return l.join(u' ').toStdString();
        };
        EXPECT_EQ(sorted(host.Menus(true)), sorted(c.menusOn));
        EXPECT_EQ(sorted(host.Menus(false)), sorted(c.menusOff));
        EXPECT_EQ(sorted(host.Actions(true)), sorted(c.actionsOn));
        EXPECT_EQ(sorted(host.Actions(false)), sorted(c.actionsOff));
        // Only the online race is ever shown or hidden, and only shown.
        EXPECT_EQ(host.Visible().toStdString(), "actOnlineRace+");
    }
}

TEST(SecurityManager, CaptionFollowsTheRaceManagersEvent) {
    FakeHost host;
    TCore_SecurityManager manager(QStringLiteral("/opt/qor"), host);
    // Construction must leave the caption alone; only opening or closing an event sets it.
    EXPECT_EQ(host.caption, "(never set)");

    manager.EventOpened();
    EXPECT_EQ(host.caption, "Winter Cup");
    // Closing resets the event first and shows what is left of it.
    manager.EventClosed();
    // The last entry ends in a blank because the name is already empty. Setting the caption before
    // the reset would give "caption Winter Cup" a second time.
    EXPECT_EQ(host.calls, (QStringList{"caption Winter Cup", "reset", "caption "}));
}

TEST(SecurityManager, LockListsAreLoadedInOrderFromTheProgramFolder) {
    FakeHost host;
    QStringList loaded;
    // The callback runs inside the constructor, so the list it fills must be declared before the
    // manager.
    TCore_SecurityManager manager(QStringLiteral("/opt/qor"), host,
                                  [&](TCore_LockListKind kind, const QString &path) {
                                      loaded << QStringLiteral("%1 %2").arg(int(kind)).arg(path);
                                  });
    // Pins the numeric value of each kind as well as the order. The folder is passed without a
    // trailing slash, so the manager has to put the separator in itself.
    EXPECT_EQ(loaded, (QStringList{"0 /opt/qor/Config/Locks/Server.ini", "1 /opt/qor/Config/Locks/Voice.ini",
                                   "2 /opt/qor/Config/Locks/Board.ini", "3 /opt/qor/Config/Locks/Signal.ini",
                                   "4 /opt/qor/Config/Locks/Publisher.ini"}));
}

} // namespace
