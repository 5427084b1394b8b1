// The master-data choosers, driven headless by their controls' names while
// Execute waits, on master data loaded from a real SQLite database: the
// fields each chooser filters by, the records each Execute variant offers,
// OK and the default button, Enter, double click, Escape and the close
// button, names in Greek and Cyrillic, a very long filter, the grid's
// columns, and a reload of the master data while a chooser is open.

#include "ChooserDriver.h"
#include "EnglishFormsFixture.h"
#include "FakeRaceServices.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "common/Containers.h"
#include "database/ServerEngine.h"
#include "gui/admin/Choosers.h"
#include "model/MasterData.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using TKeys = std::vector<uint32_t>;

// Each test follows the same path: records are inserted through engine, Load reads them into data,
// and a chooser built on env is worked inside Drive while its Execute waits. The helpers that free
// templates below call are public and static for that reason. The three members depend on each
// other in the order declared, as the database lies in dataDir, the engine opens it and the master
// data is built on the engine.
class ChooserTest : public TEnglishFormsFixture {
public:
    // Declared first, so the directory is removed after engine and data are gone even if TearDown
    // did not run to its end.
    QTemporaryDir dataDir;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> data;

protected:
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be asked for here before going on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(dataDir.isValid());
        engine = std::make_unique<TNexus_ServerEngine>(dataDir.path());
        engine->Open(true);
        data = std::make_unique<TCore_MasterData>(*engine);
        // env holds a plain pointer while data stays the owner. Load therefore refills this same
        // object and does not create another, which keeps the pointer good for a chooser that is
        // already open.
        env.MasterData = data.get();
    }
    void TearDown() override {
        // The master data was built on a reference to the engine, so it has to go first.
        data.reset();
        engine.reset();
    }

public:
    // Stores a new entity that setup(entity) has filled; gives its key.
    template <class Entity, class Setup>
    uint32_t Store(Setup setup) {
        // The caller names Entity, as in Store<TQOR_Host>(...), because it appears in no
        // parameter; Setup is deduced from the lambda. The record goes to the database, and the
        // tests call Load afterwards so that the choosers see it.
        Entity entity(*engine);
        setup(entity);
        return entity.Insert();
    }
    // A club key of 0 stands for no club. The key is not compared with the stored clubs, which
    // lets a test store a person whose club does not exist.
    uint32_t StorePerson(const QString &last, const QString &first, uint32_t club = 0) {
        return Store<TQOR_User>([&](TQOR_User &p) {
            p.SetLastName(last);
            p.SetFirstName(first);
            p.SetClubId(club);
        });
    }
    // Ties a person to a section by their keys and gives the key of the registration itself. Some
    // Execute variants leave out by that key and not by the person's or the section's. The section
    // need not exist.
    uint32_t StoreRegistration(uint32_t person, uint32_t section) {
        return Store<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(section);
        });
    }
    // The type matters beyond the rule chooser: several variants of the section chooser offer a
    // section or not depending on the type of its rule.
    uint32_t StoreRule(const QString &name, uint16_t type) {
        return Store<TQOR_Rule>([&](TQOR_Rule &r) {
            r.SetRuleName(name);
            r.SetType(type);
        });
    }
    // A rule key of 0 stores a section without a rule, which plain Execute offers but the variants
    // tied to registrations and to ExecuteExcept do not.
    uint32_t StoreSection(const QString &name, uint32_t rule = 0, const QString &code = {}) {
        return Store<TQOR_Section>([&](TQOR_Section &s) {
            s.SetName(name);
            s.SetCode(code);
            s.SetRuleId(rule);
        });
    }
    // The master data read again from the database, as a reload does.
    void Load() {
        // Pointers to records taken before this call must not be used after it; look the records
        // up again by key.
        data->Clear();
        data->LoadAll();
    }

    // Runs execute() (the chooser's Execute) while act(form) works the
    // open chooser. act must end the chooser; one still open afterwards is
    // a failure and is cancelled, and one still open after HangGuardMs too.
    static bool Drive(TFlow_Chooser &chooser, const std::function<bool()> &execute,
                      const std::function<void(TGUI_ChooserDlg &)> &act) {
        TGUI_ChooserDlg *form = chooser.Form();
        bool acted = false;
        // The timer is set before execute() runs, but it can fire only when an event loop turns,
        // and that is the one inside Execute. So act runs in the middle of execute(), with the
        // form open and modal, and all of this happens on one thread.
        QTimer::singleShot(0, form, [&] {
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(QApplication::activeModalWidget(), form);
            // Qt gives the keyboard focus to widgets of the active window, and a headless run has
            // no window manager to activate the form. Without this line setFocus() in act would
            // not take effect at once, and the checks on the focused filter box would fail.
            QApplication::setActiveWindow(form);
            act(*form);
            acted = true;
            // Also reached when an ASSERT inside act fails, since that returns from act alone.
            // Rejecting the form makes Execute return, so a failed check ends its test and does
            // not hang it.
            if (form->isVisible()) {
                ADD_FAILURE() << "the chooser is still open";
                form->reject();
            }
        });
        // Covers a wait that act did not end, such as act itself being stuck in a nested event
        // loop. Being a local object, it stops when Drive returns, and with form as the context
        // the connection ends with the form. It needs a turning event loop to fire, so it does not
        // interrupt a busy loop.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, form, [form] {
            if (form->isVisible())
                form->reject();
        });
        watchdog.start(HangGuardMs);
        const bool result = execute();
        // The flag is set after act has returned, so it stays false when Execute came back without
        // running an event loop, for example because it refused to open.
        EXPECT_TRUE(acted) << "the chooser never waited";
        return result;
    }

    // The keys of the rows shown now, in key order.
    static TKeys Shown(const TFlow_Chooser &chooser) {
        // Reads the model's rows and not the painted view, so the result does not depend on
        // scrolling. A vector keeps duplicates: a record offered twice gives its key twice and
        // fails the comparison.
        TKeys keys;
        for (const TChooserRow &row : chooser.Model()->Rows())
            keys.push_back(row.Key);
        // Sorting makes the result independent of the grid's order. Expected lists must therefore
        // be ascending too, either written in the order the records were stored or passed through
        // Sorted.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    // The texts of one column in the order shown.
    static QStringList ColumnTexts(const TFlow_Chooser &chooser, const char *columnName) {
        const TChooserModel &model = *chooser.Model();
        // Columns are looked up by name, so a test does not break when columns change places.
        const int column = model.ColumnOf(QString::fromLatin1(columnName));
        // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
        EXPECT_GE(column, 0) << columnName;
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.data(model.index(row, column)).toString();
        return texts;
    }
    // The keys the chooser offers when it opens; the chooser is cancelled.
    static TKeys Offered(TFlow_Chooser &chooser, const std::function<bool()> &execute) {
        TKeys offered;
        const bool result = Drive(chooser, execute, [&](TGUI_ChooserDlg &form) {
            // Has to be read while the form is open and before Cancel, as it is the state of the
            // first fill that is wanted, with an empty filter box.
            offered = Shown(chooser);
            form.btnCancel->click();
        });
        EXPECT_FALSE(result) << "cancelled";
        return offered;
    }

    // Delivers one event straight to the target, whether or not it has the focus, and returns
    // after it was handled. Press and release are separate calls because the choosers react to
    // different ones: the tests send Down as a release, Return and Escape as a press.
    static void SendKey(QWidget *target, QEvent::Type type, int key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // Replaces the text as a whole, so each call is a new filter and does not add to the last one.
    // The focus comes first because what Escape does depends on the box having it.
    static void Type(TGUI_ChooserDlg &form, const QString &text) {
        form.edtTools->setFocus();
        form.edtTools->setText(text);
    }
};

// Takes a copy, so the caller's list keeps its order; in the field checks that order ties each key
// to its case.
TKeys Sorted(TKeys keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

// ---- Filter fields ------------------------------------------------------------

// One field of a record: its name, whether the chooser's filter searches it,
// and how to put a text into it.
template <class Entity>
struct TFieldCase {
    // Doubles as the text of the marker, so it has to be unique within a list, and no marker of a
    // searched field may be part of another record's text.
    const char *Field;
    // False states that the chooser must not find the field, so a field that starts to be searched
    // by accident fails the test as well.
    bool Searched;
    // A plain function pointer, which a lambda without captures converts to. It may be null for a
    // case whose record is stored by hand and not by StoreMarked.
    void (*Put)(Entity &record, const QString &text);
};

// For each field a record of its own holds a marker in that field alone;
// each marker, typed in another letter case, finds its record exactly when
// the chooser searches that field.
template <class Entity, class Chooser>
void CheckFilterFields(Chooser &chooser, const std::function<bool()> &execute,
                       const std::vector<TFieldCase<Entity>> &cases, const std::vector<uint32_t> &keys) {
    // keys[i] is the record of cases[i], so the lists must be equally long before the loop indexes
    // both. The chooser must also offer no other record, since the empty filter is compared with
    // the whole list.
    ASSERT_EQ(keys.size(), cases.size());
    const bool result = ChooserTest::Drive(chooser, execute, [&](TGUI_ChooserDlg &form) {
        for (size_t i = 0; i < cases.size(); ++i) {
            // For the field last_name the record holds "Qxlast_name" and the box gets
            // "QXLAST_NAME". The prefix keeps a short field name such as "name" from being found
            // inside another marker that ends in it.
            const QString marker = QStringLiteral("qX") + QLatin1String(cases[i].Field);
            form.edtTools->setText(marker.toUpper());
            // For a field that is not searched the expected list is empty: the marker stands in
            // that field alone, so no other record can match either.
            const TKeys expected = cases[i].Searched ? TKeys{keys[i]} : TKeys{};
            EXPECT_EQ(ChooserTest::Shown(chooser), expected) << form.objectName().toStdString() << ": " << cases[i].Field;
        }
        form.edtTools->clear();
        // Clearing after the last filter shows that a fill starts from all records of the variant
        // and not from the rows the filter before had left.
        EXPECT_EQ(ChooserTest::Shown(chooser), Sorted(keys)) << "an empty filter shows every record";
        form.btnCancel->click();
    });
    EXPECT_FALSE(result);
}

// Stores one record per field case, with the case's marker in that field;
// gives their keys in case order.
template <class Entity>
TKeys StoreMarked(TNexus_ServerEngine &engine, const std::vector<TFieldCase<Entity>> &cases,
                  const std::function<void(Entity &)> &base = {}) {
    TKeys keys;
    for (const TFieldCase<Entity> &c : cases) {
        Entity record(engine);
        // The base step sets what a record needs to be offered at all, such as a track's
        // organiser. It runs before Put so that it cannot overwrite the marker.
        if (base)
            base(record);
        // Put must not be null here, so a case without a setter may join the list only after its
        // other records were stored.
        c.Put(record, QStringLiteral("Qx") + QLatin1String(c.Field));
        keys.push_back(record.Insert());
    }
    return keys;
}

// Records of all kinds are stored first and loaded once; then each chooser runs in a block of its
// own, so that one form is freed before the next is created. A case marked false is as much a
// requirement as one marked true.
TEST_F(ChooserTest, EachChooserFiltersByItsFieldsAlone) {
    // The licence code and the exhibitor are the two person fields listed that the filter must
    // pass over.
    const std::vector<TFieldCase<TQOR_User>> persons = {
        {"last_name", true, [](TQOR_User &p, const QString &t) { p.SetLastName(t); }},
        {"first_name", true, [](TQOR_User &p, const QString &t) { p.SetFirstName(t); }},
        {"address_street_nr", true, [](TQOR_User &p, const QString &t) { p.SetStreet(t); }},
        {"address_zip_code", true, [](TQOR_User &p, const QString &t) { p.SetZipCode(t); }},
        {"address_location", true, [](TQOR_User &p, const QString &t) { p.SetLocation(t); }},
        {"address_country", true, [](TQOR_User &p, const QString &t) { p.SetCountry(t); }},
        {"phone", true, [](TQOR_User &p, const QString &t) { p.SetPhone(t); }},
        {"email", true, [](TQOR_User &p, const QString &t) { p.SetEmail(t); }},
        {"lic_code", false, [](TQOR_User &p, const QString &t) { p.SetLicCode(t); }},
        {"exhibitor", false, [](TQOR_User &p, const QString &t) { p.SetExhibitor(t); }},
    };
    const std::vector<TFieldCase<TQOR_Track>> tracks = {
        {"track_name", true, [](TQOR_Track &t, const QString &x) { t.SetTrackName(x); }},
    };
    const std::vector<TFieldCase<TQOR_Block>> blocks = {
        {"initial", true, [](TQOR_Block &b, const QString &t) { b.SetInitial(t); }},
        {"name", true, [](TQOR_Block &b, const QString &t) { b.SetName(t); }},
        {"address", true, [](TQOR_Block &b, const QString &t) { b.SetAddress(t); }},
        {"location", true, [](TQOR_Block &b, const QString &t) { b.SetLocation(t); }},
        {"country", true, [](TQOR_Block &b, const QString &t) { b.SetCountry(t); }},
        {"contact", true, [](TQOR_Block &b, const QString &t) { b.SetContact(t); }},
        {"phone", true, [](TQOR_Block &b, const QString &t) { b.SetPhone(t); }},
        {"email", true, [](TQOR_Block &b, const QString &t) { b.SetEmail(t); }},
        {"web", true, [](TQOR_Block &b, const QString &t) { b.SetWeb(t); }},
        {"comment", true, [](TQOR_Block &b, const QString &t) { b.SetComment(t); }},
    };
    const std::vector<TFieldCase<TQOR_Section>> sections = {
        {"section_name", true, [](TQOR_Section &s, const QString &t) { s.SetName(t); }},
        {"section_code", true, [](TQOR_Section &s, const QString &t) { s.SetCode(t); }},
    };
    const std::vector<TFieldCase<TQOR_Rule>> rules = {
        {"rulename", true, [](TQOR_Rule &r, const QString &t) { r.SetRuleName(t); }},
        {"ruledescription", true, [](TQOR_Rule &r, const QString &t) { r.SetRuleDescription(t); }},
    };
    const std::vector<TFieldCase<TQOR_P_Scheme>> schemes = {
        {"pointname", true, [](TQOR_P_Scheme &s, const QString &t) { s.SetPointName(t); }},
        {"pointdescription", true, [](TQOR_P_Scheme &s, const QString &t) { s.SetPointDescription(t); }},
    };
    const std::vector<TFieldCase<TQOR_Country>> countries = {
        {"name", true, [](TQOR_Country &c, const QString &t) { c.SetName(t); }},
        {"code0", true, [](TQOR_Country &c, const QString &t) { c.SetCode0(t); }},
        {"code1", true, [](TQOR_Country &c, const QString &t) { c.SetCode1(t); }},
        {"code2", true, [](TQOR_Country &c, const QString &t) { c.SetCode2(t); }},
    };
    // Unlike a block's, a team's initial is not searched, although the remaining fields of the two
    // lists are the same.
    const std::vector<TFieldCase<TQOR_Team>> teams = {
        {"initial", false, [](TQOR_Team &m, const QString &t) { m.SetInitial(t); }},
        {"name", true, [](TQOR_Team &m, const QString &t) { m.SetName(t); }},
        {"address", true, [](TQOR_Team &m, const QString &t) { m.SetAddress(t); }},
        {"location", true, [](TQOR_Team &m, const QString &t) { m.SetLocation(t); }},
        {"country", true, [](TQOR_Team &m, const QString &t) { m.SetCountry(t); }},
        {"contact", true, [](TQOR_Team &m, const QString &t) { m.SetContact(t); }},
        {"phone", true, [](TQOR_Team &m, const QString &t) { m.SetPhone(t); }},
        {"email", true, [](TQOR_Team &m, const QString &t) { m.SetEmail(t); }},
        {"web", true, [](TQOR_Team &m, const QString &t) { m.SetWeb(t); }},
        {"comment", true, [](TQOR_Team &m, const QString &t) { m.SetComment(t); }},
    };
    // The contact is the one club field here that is not searched, while the contact of a team or
    // a block is.
    const std::vector<TFieldCase<TQOR_Club>> clubs = {
        {"clubinitial", true, [](TQOR_Club &c, const QString &t) { c.SetInitial(t); }},
        {"clubname", true, [](TQOR_Club &c, const QString &t) { c.SetName(t); }},
        {"clubadresse", true, [](TQOR_Club &c, const QString &t) { c.SetAddress(t); }},
        {"clubort", true, [](TQOR_Club &c, const QString &t) { c.SetLocation(t); }},
        {"clubcountry", true, [](TQOR_Club &c, const QString &t) { c.SetCountry(t); }},
        {"clubphone", true, [](TQOR_Club &c, const QString &t) { c.SetPhone(t); }},
        {"clubemail", true, [](TQOR_Club &c, const QString &t) { c.SetEmail(t); }},
        {"clubweb", true, [](TQOR_Club &c, const QString &t) { c.SetWeb(t); }},
        {"clubkontakt", false, [](TQOR_Club &c, const QString &t) { c.SetContact(t); }},
    };

    const TKeys personKeys = StoreMarked(*engine, persons);
    // The track chooser shows the tracks of one organiser, so the marked tracks need one.
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC")); });
    // The entity type is spelled out because a lambda cannot take part in deducing the parameter
    // of a std::function.
    const TKeys trackKeys = StoreMarked<TQOR_Track>(*engine, tracks, [host](TQOR_Track &t) { t.SetHostId(host); });
    const TKeys blockKeys = StoreMarked(*engine, blocks);
    // Not const, unlike the other lists, because the section found by its rule adds a third key
    // below.
    TKeys sectionKeys = StoreMarked(*engine, sections);
    // A section is found by the name of its rule as well.
    const uint32_t markedRule = StoreRule(QStringLiteral("Qxrulename_of_section"), 1);
    // Neither its name nor its code holds a marker, so only the rule's name can lead the filter to
    // this section.
    sectionKeys.push_back(StoreSection(QStringLiteral("Plain"), markedRule));
    // The case is added to a copy after StoreMarked has run, so its null setter is not called. Key
    // and case are both appended last and stay at the same index.
    std::vector<TFieldCase<TQOR_Section>> sectionCases = sections;
    sectionCases.push_back({"rulename_of_section", true, nullptr});
    const TKeys ruleKeys = StoreMarked(*engine, rules);
    const TKeys schemeKeys = StoreMarked(*engine, schemes);
    const TKeys countryKeys = StoreMarked(*engine, countries);
    const TKeys teamKeys = StoreMarked(*engine, teams);
    const TKeys clubKeys = StoreMarked(*engine, clubs);
    Load();

    {
        TFlow_ChooseUser chooser(env);
        CheckFilterFields<TQOR_User>(chooser, [&] { return chooser.Execute(); }, persons, personKeys);
    }
    {
        TFlow_ChooseTrack chooser(env);
        // The organiser is looked up when Execute is called, after Load, so the pointer belongs to
        // the loaded data.
        CheckFilterFields<TQOR_Track>(chooser, [&] { return chooser.Execute(data->Hosts().FindByKey(host)); },
                                      tracks, trackKeys);
    }
    {
        TFlow_ChooseBlock chooser(env);
        CheckFilterFields<TQOR_Block>(chooser, [&] { return chooser.Execute(); }, blocks, blockKeys);
    }
    {
        TFlow_ChooseSection chooser(env);
        // With false the sections of the current event are offered too.
        CheckFilterFields<TQOR_Section>(chooser, [&] { return chooser.Execute(false); }, sectionCases,
                                        sectionKeys);
    }
    {
        // Without the section's rule, whose name holds the rule name marker.
        TFlow_ChooseRule chooser(env);
        // Typing "QXRULENAME" would otherwise also find "Qxrulename_of_section" and give two rows.
        // The check refills the grid many times and at last with an empty filter, so it also
        // requires that a rule left out stays out of later fills, which is not so for a track.
        CheckFilterFields<TQOR_Rule>(chooser, [&] { return chooser.ExecuteExcept(markedRule); }, rules, ruleKeys);
    }
    {
        TFlow_ChoosePoint chooser(env);
        CheckFilterFields<TQOR_P_Scheme>(chooser, [&] { return chooser.Execute(); }, schemes, schemeKeys);
    }
    {
        TFlow_ChooseCountry chooser(env);
        CheckFilterFields<TQOR_Country>(chooser, [&] { return chooser.Execute(); }, countries, countryKeys);
    }
    {
        TFlow_ChooseTeam chooser(env);
        CheckFilterFields<TQOR_Team>(chooser, [&] { return chooser.Execute(); }, teams, teamKeys);
    }
    {
        TFlow_ChooseClub chooser(env);
        CheckFilterFields<TQOR_Club>(chooser, [&] { return chooser.Execute(); }, clubs, clubKeys);
    }
}

// ---- Records offered by each Execute variant -----------------------------------

TEST_F(ChooserTest, EachExecuteVariantOffersItsRecords) {
    // One rule of each type, so that the section variants can be told apart by the rule types they
    // accept.
    const uint32_t standard = StoreRule(QStringLiteral("Standard rule"), RuleType::kStandard);
    const uint32_t topPlus = StoreRule(QStringLiteral("Top plus rule"), RuleType::kTopPlus);
    const uint32_t combined = StoreRule(QStringLiteral("Combined rule"), RuleType::kCombination);
    // Touring and Buggy, with standard rules, are what ExecuteExcept can offer. Truggy, with a top
    // plus rule, joins them in the variants about a person's registrations. Combination and the
    // section without a rule show up in plain Execute alone.
    const uint32_t s1 = StoreSection(QStringLiteral("Touring"), standard);
    const uint32_t s2 = StoreSection(QStringLiteral("Buggy"), standard);
    const uint32_t s3 = StoreSection(QStringLiteral("Truggy"), topPlus);
    const uint32_t s4 = StoreSection(QStringLiteral("Combination"), combined);
    const uint32_t s5 = StoreSection(QStringLiteral("Without rule"));
    const uint32_t ann = StorePerson(QStringLiteral("Ann"), QStringLiteral("A"));
    const uint32_t bob = StorePerson(QStringLiteral("Bob"), QStringLiteral("B"));
    const uint32_t cid = StorePerson(QStringLiteral("Cid"), QStringLiteral("C"));
    // Dan gets no registration, so he appears just where no section limits the persons.
    const uint32_t dan = StorePerson(QStringLiteral("Dan"), QStringLiteral("D"));
    // This key is kept because ExecuteRegistered leaves out a registration: without it Ann's
    // sections are s1 and s3, with it s3 alone.
    const uint32_t annInS1 = StoreRegistration(ann, s1);
    StoreRegistration(ann, s3);
    // ExecuteRegistered for Ann must pass over this registration and still offer the others.
    StoreRegistration(ann, 777);  // a section that is not there
    const uint32_t bobInS1 = StoreRegistration(bob, s1);
    StoreRegistration(cid, s2);
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC")); });
    // A second organiser with a track of its own, Delta, which must not appear among the first
    // one's tracks.
    const uint32_t other = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("RC")); });
    const auto storeTrack = [this](uint32_t hostKey, const char *name) {
        return Store<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(hostKey);
            t.SetTrackName(QString::fromLatin1(name));
        });
    };
    const uint32_t alpha = storeTrack(host, "Alpha"), beta = storeTrack(host, "Beta"), gamma = storeTrack(host, "Gamma");
    storeTrack(other, "Delta");
    Load();
    // The list holds registration keys, not person keys: naming Bob's registration in s1 leaves
    // Ann as the one person offered for that section.
    TLongList bobsRegistration;
    bobsRegistration.Add(int32_t(bobInS1));

    // A case pairs a factory with the call to make on its product. The chooser is passed as the
    // base type so that all four kinds fit one table.
    struct TCase {
        const char *variant;
        std::function<std::unique_ptr<TFlow_Chooser>()> make;
        std::function<bool(TFlow_Chooser &)> execute;
        TKeys offered;
    };
    const auto user = [this] { return std::make_unique<TFlow_ChooseUser>(env); };
    const auto section = [this] { return std::make_unique<TFlow_ChooseSection>(env); };
    const auto rule = [this] { return std::make_unique<TFlow_ChooseRule>(env); };
    const auto track = [this] { return std::make_unique<TFlow_ChooseTrack>(env); };
    // The casts below are unchecked, so a case must pair each of them with the factory of the same
    // kind.
    const auto asUser = [](TFlow_Chooser &c) -> TFlow_ChooseUser & { return static_cast<TFlow_ChooseUser &>(c); };
    const auto asSection = [](TFlow_Chooser &c) -> TFlow_ChooseSection & {
        return static_cast<TFlow_ChooseSection &>(c);
    };
    const auto asRule = [](TFlow_Chooser &c) -> TFlow_ChooseRule & { return static_cast<TFlow_ChooseRule &>(c); };
    const auto asTrack = [](TFlow_Chooser &c) -> TFlow_ChooseTrack & { return static_cast<TFlow_ChooseTrack &>(c); };
    // Stands for an event that already has s2. Execute(true) leaves that section out and offers
    // s1, s3, s4 and s5, while Execute(false) takes no notice of it. The scope is declared after
    // the fake and so ends before it.
    TFakeRaceServices race;
    race.sections = {data->Sections().FindByKey(s2)};
    const TRaceServicesScope raceScope(race);
    // A reference into the loaded master data, good for the whole test because no Load follows.
    const TQOR_User &annObject = *data->FindUserObject(ann);

    // Section key 0 means no limit, and the list of registrations to leave out then has no effect:
    // Bob is offered although his registration is on it. A null list leaves out nobody. Keys that
    // match nothing are harmless: 999 among the sections left out changes nothing, and for an
    // unknown person all three sections with a standard or top plus rule count as unregistered.
    // Without an organiser the track chooser still opens, with an empty grid.
    const TCase cases[] = {
        {"persons: Execute", user, [&](TFlow_Chooser &c) { return asUser(c).Execute(); }, {ann, bob, cid, dan}},
        {"persons: ExecuteForSection", user, [&](TFlow_Chooser &c) { return asUser(c).ExecuteForSection(s1); },
         {ann, bob}},
        {"persons: ExecuteForSection 0", user, [&](TFlow_Chooser &c) { return asUser(c).ExecuteForSection(0); },
         {ann, bob, cid, dan}},
        {"persons: ExecuteForSectionExcept",
         user,
         [&](TFlow_Chooser &c) { return asUser(c).ExecuteForSectionExcept(s1, &bobsRegistration); },
         {ann}},
        {"persons: ExecuteForSectionExcept without list",
         user,
         [&](TFlow_Chooser &c) { return asUser(c).ExecuteForSectionExcept(s1, nullptr); },
         {ann, bob}},
        {"persons: ExecuteForSectionExcept 0",
         user,
         [&](TFlow_Chooser &c) { return asUser(c).ExecuteForSectionExcept(0, &bobsRegistration); },
         {ann, bob, cid, dan}},
        {"sections: Execute", section, [&](TFlow_Chooser &c) { return asSection(c).Execute(false); },
         {s1, s2, s3, s4, s5}},
        {"sections: Execute leaving out the event's", section,
         [&](TFlow_Chooser &c) { return asSection(c).Execute(true); }, {s1, s3, s4, s5}},
        {"sections: ExecuteExcept", section, [&](TFlow_Chooser &c) { return asSection(c).ExecuteExcept({s2, 999}); },
         {s1}},
        {"sections: ExecuteExcept nothing", section, [&](TFlow_Chooser &c) { return asSection(c).ExecuteExcept({}); },
         {s1, s2}},
        {"sections: ExecuteUnregistered", section,
         [&](TFlow_Chooser &c) { return asSection(c).ExecuteUnregistered(ann); }, {s2}},
        {"sections: ExecuteUnregistered, unknown person", section,
         [&](TFlow_Chooser &c) { return asSection(c).ExecuteUnregistered(99999); }, {s1, s2, s3}},
        {"sections: ExecuteRegistered", section,
         [&](TFlow_Chooser &c) { return asSection(c).ExecuteRegistered(annObject, annInS1); }, {s3}},
        {"sections: ExecuteRegistered, no registration left out", section,
         [&](TFlow_Chooser &c) { return asSection(c).ExecuteRegistered(annObject, 0); }, {s1, s3}},
        {"rules: Execute", rule, [&](TFlow_Chooser &c) { return asRule(c).Execute(); }, {standard, topPlus, combined}},
        {"rules: ExecuteExcept", rule, [&](TFlow_Chooser &c) { return asRule(c).ExecuteExcept(topPlus); },
         {standard, combined}},
        {"tracks: Execute", track,
         [&](TFlow_Chooser &c) { return asTrack(c).Execute(data->Hosts().FindByKey(host)); }, {alpha, beta, gamma}},
        {"tracks: ExecuteExcept", track,
         [&](TFlow_Chooser &c) { return asTrack(c).ExecuteExcept(data->Hosts().FindByKey(host), beta); },
         {alpha, gamma}},
        {"tracks: no organiser", track, [&](TFlow_Chooser &c) { return asTrack(c).Execute(nullptr); }, {}},
    };
    for (const TCase &c : cases) {
        // Each case gets a new chooser, so no filter, row or choice carries over from the case
        // before.
        const std::unique_ptr<TFlow_Chooser> chooser = c.make();
        // The variant's name is the message, since the table otherwise gives no hint which case
        // failed.
        EXPECT_EQ(Offered(*chooser, [&] { return c.execute(*chooser); }), Sorted(c.offered)) << c.variant;
    }
}

// The track left out is left out of the first fill only: the next key in
// the filter box, or the clear button, offers it again.
TEST_F(ChooserTest, TrackLeftOutComesBackWithTheNextFill) {
    // Stored in alphabetical order, so keys[0] to keys[2] are Alpha, Beta and Gamma and the list
    // is ascending as Shown gives it.
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC")); });
    TKeys keys;
    for (const char *name : {"Alpha", "Beta", "Gamma"})
        keys.push_back(Store<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QString::fromLatin1(name));
        }));
    Load();
    TFlow_ChooseTrack chooser(env);
    const bool chosen = Drive(chooser, [&] { return chooser.ExecuteExcept(data->Hosts().FindByKey(host), keys[1]); },
                              [&](TGUI_ChooserDlg &form) {
                                  EXPECT_EQ(Shown(chooser), (TKeys{keys[0], keys[2]}));
                                  // Of the three names only Beta contains "ta", so the filter
                                  // leaves exactly the track that was missing from the first fill.
                                  Type(form, QStringLiteral("ta"));
                                  EXPECT_EQ(Shown(chooser), (TKeys{keys[1]})) << "Beta again";
                                  EXPECT_EQ(chooser.SelectedKey(), keys[1]) << "the one row left";
                                  // Clearing brings back three rows, and with more than one row
                                  // left none gets the focus by itself, so OK goes off again.
                                  form.lpGrid->actClear->trigger();
                                  EXPECT_EQ(Shown(chooser), keys);
                                  EXPECT_FALSE(form.btnOk->isEnabled()) << "no row has the focus now";
                                  // The row is found through the key, because its position depends
                                  // on the grid's sorting.
                                  form.lpGrid->SelectRow(chooser.Model()->RowOfKey(keys[1]));
                                  form.btnOk->click();
                              });
    EXPECT_TRUE(chosen);
    // Selected still answers after the form has closed, and it is checked for null before its name
    // is read.
    ASSERT_NE(chooser.Selected(), nullptr);
    EXPECT_EQ(chooser.Selected()->GetTrackName(), u"Beta");
}

// A chooser that runs a second Execute offers each record once.
TEST_F(ChooserTest, ASecondExecuteStartsFromItsOwnRecords) {
    // The section needs no rule here, since the person variants go by registrations alone.
    const uint32_t section = StoreSection(QStringLiteral("Touring"));
    const uint32_t ann = StorePerson(QStringLiteral("Ann"), QStringLiteral("A"));
    const uint32_t bob = StorePerson(QStringLiteral("Bob"), QStringLiteral("B"));
    StoreRegistration(ann, section);
    Load();
    TFlow_ChooseUser chooser(env);
    // Narrow, wide and narrow again on the same chooser. If rows of an earlier run were kept, the
    // second list would hold Ann twice, or the third would still hold Bob.
    EXPECT_EQ(Offered(chooser, [&] { return chooser.ExecuteForSection(int32_t(section)); }), (TKeys{ann}));
    EXPECT_EQ(Offered(chooser, [&] { return chooser.Execute(); }), (TKeys{ann, bob}));
    EXPECT_EQ(Offered(chooser, [&] { return chooser.ExecuteForSection(int32_t(section)); }), (TKeys{ann}));
}

// ---- OK, the default button, Enter and double click ------------------------------

// Cancel is the default button until a row first has the focus; from then
// on OK is, also while it is disabled. OK is enabled exactly while a row has
// the focus; the one row left by the filter gets it, Down in the box gives
// it to the first row shown.
TEST_F(ChooserTest, OkAndTheDefaultButtonFollowTheFocusedRow) {
    // Two names that share "mill" and "mil", and a third that matches neither, so that filters can
    // leave two rows or one.
    const uint32_t miller = StorePerson(QStringLiteral("Miller"), QStringLiteral("Ann"));
    const uint32_t millet = StorePerson(QStringLiteral("Millet"), QStringLiteral("Bob"));
    StorePerson(QStringLiteral("Adams"), QStringLiteral("Cid"));
    Load();
    TFlow_ChooseUser chooser(env);
    const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
        EXPECT_EQ(form.windowTitle(), u"Choose Person");
        // The form opens with the focus in the filter box, so the user can type at once, and with
        // no row chosen in advance.
        EXPECT_EQ(form.focusWidget(), form.edtTools);
        EXPECT_EQ(form.lpGrid->CurrentRow(), -1);
        EXPECT_TRUE(form.btnCancel->isDefault());
        EXPECT_FALSE(form.btnOk->isDefault());
        EXPECT_FALSE(form.btnOk->isEnabled());

        // Adams drops out, but Miller and Millet both remain; a narrower filter alone does not
        // pick a row.
        Type(form, QStringLiteral("mill"));
        EXPECT_EQ(form.lpGrid->CurrentRow(), -1) << "two rows: none has the focus";
        EXPECT_FALSE(form.btnOk->isEnabled());
        EXPECT_TRUE(form.btnCancel->isDefault());
        // Null here because no row has had the focus since the chooser opened.
        EXPECT_EQ(chooser.Selected(), nullptr);

        // Down to one row, which gets the focus without a key or click. That enables OK and makes
        // it the default button in the same step.
        Type(form, QStringLiteral("MILLET"));
        EXPECT_EQ(form.lpGrid->CurrentRow(), 0);
        EXPECT_TRUE(form.btnOk->isEnabled());
        EXPECT_TRUE(form.btnOk->isDefault());
        EXPECT_FALSE(form.btnCancel->isDefault());
        EXPECT_EQ(chooser.Selected(), data->FindUserObject(millet));

        // The second row comes back and the focus is taken away. OK goes off, but the default does
        // not return to Cancel, so the two states have to be kept apart.
        Type(form, QStringLiteral("mil"));
        EXPECT_EQ(form.lpGrid->CurrentRow(), -1);
        EXPECT_FALSE(form.btnOk->isEnabled());
        EXPECT_TRUE(form.btnOk->isDefault()) << "OK stays the default button";
        EXPECT_FALSE(form.btnCancel->isDefault());
        // The remembered key outlives the row's focus, so it alone must not be taken as a sign
        // that something can be chosen now; the state of OK is that sign.
        EXPECT_EQ(chooser.SelectedKey(), millet) << "Selected keeps the last focused row";

        // Sent as a release, which is the event the box reacts to. The focus moves to the grid and
        // to its first row: Miller comes before Millet, and the key changes from one to the other.
        SendKey(form.edtTools, QEvent::KeyRelease, Qt::Key_Down);
        EXPECT_EQ(form.focusWidget(), form.View);
        EXPECT_EQ(chooser.SelectedKey(), miller) << "the first row shown, by name";
        EXPECT_TRUE(form.btnOk->isEnabled());
        form.btnOk->click();
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(chooser.Selected(), data->FindUserObject(miller));
}

// Enter in the grid and a double click choose the focused row; without one
// they do nothing, and Enter does not press Cancel, the default button.
TEST_F(ChooserTest, EnterAndDoubleClickChooseOnlyAFocusedRow) {
    StorePerson(QStringLiteral("Adams"), QStringLiteral("Ann"));
    const uint32_t baker = StorePerson(QStringLiteral("Baker"), QStringLiteral("Bob"));
    Load();
    // Both ways of confirming go through the same steps, each with a new chooser.
    for (const bool byEnter : {true, false}) {
        TFlow_ChooseUser chooser(env);
        const auto confirm = [&](TGUI_ChooserDlg &form) {
            if (byEnter) {
                SendKey(form.View, QEvent::KeyPress, Qt::Key_Return);
            } else {
                // The signal is emitted directly, without mouse events. With no current row it
                // carries the first row's index, so the form stays open only if the choice depends
                // on the focused row and not on the index handed over.
                const QModelIndex current = form.View->currentIndex();
                emit form.View->doubleClicked(current.isValid() ? current : chooser.Model()->index(0, 1));
            }
        };
        const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // Nobody matches, so the grid is empty and there is nothing to confirm.
            Type(form, QStringLiteral("nobody"));
            confirm(form);
            EXPECT_TRUE(form.isVisible()) << "an empty grid";
            Type(form, QString());
            // Two rows are back and none has the focus. If that did not hold, the next step would
            // test something else, so the function ends here.
            ASSERT_EQ(form.lpGrid->CurrentRow(), -1);
            confirm(form);
            EXPECT_TRUE(form.isVisible()) << "rows, but none has the focus";
            // Baker is the second row by name, so a choice that fell back to the first row would
            // give Adams and fail the check of the key below.
            form.lpGrid->SelectRow(chooser.Model()->RowOfKey(baker));
            confirm(form);
            EXPECT_FALSE(form.isVisible());
        });
        EXPECT_TRUE(chosen) << (byEnter ? "Enter" : "double click");
        ASSERT_NE(chooser.Selected(), nullptr);
        EXPECT_EQ(chooser.Selected()->GetKey(), baker);
    }
}

// The choice is the highlighted row, never the current one: a Ctrl+click
// that takes the only highlighted row out leaves the current row on it,
// and then OK is off and neither OK nor Enter chooses anything. A click
// on a row afterwards chooses that row. Checked by key.
TEST_F(ChooserTest, TheChoiceIsTheHighlightedRowNotTheCurrentOne) {
    const uint32_t adams = StorePerson(QStringLiteral("Adams"), QStringLiteral("Ann"));
    const uint32_t baker = StorePerson(QStringLiteral("Baker"), QStringLiteral("Bob"));
    const uint32_t carter = StorePerson(QStringLiteral("Carter"), QStringLiteral("Cid"));
    StorePerson(QStringLiteral("Dyer"), QStringLiteral("Dan"));
    Load();
    // OK and Enter reach the choice by different routes, a button that can be disabled and a key
    // press in the grid, and both have to refuse a row that is not highlighted.
    const struct {
        const char *how;
        std::function<void(TGUI_ChooserDlg &)> confirm;
    } ways[] = {
        {"OK", [](TGUI_ChooserDlg &form) { form.btnOk->click(); }},
        {"Enter", [](TGUI_ChooserDlg &form) { SendKey(form.View, QEvent::KeyPress, Qt::Key_Return); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        TFlow_ChooseUser chooser(env);
        // Clicks go by the person's key, and the row is looked up at that moment.
        const auto click = [&](TGUI_ChooserDlg &form, uint32_t key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            ClickRow(form.View, chooser.Model()->RowOfKey(key), -1, modifiers);
        };
        const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // The only highlighted row Ctrl+clicked out.
            click(form, adams);
            EXPECT_TRUE(form.btnOk->isEnabled());
            // In Qt a Ctrl+click on a highlighted row removes the highlight but leaves the current
            // index there. This is how current and highlighted come apart.
            click(form, adams, Qt::ControlModifier);
            // The ASSERTs make sure that this state was really reached; otherwise the checks after
            // them would prove nothing.
            ASSERT_EQ(form.View->currentIndex().row(), chooser.Model()->RowOfKey(adams));
            ASSERT_TRUE(SelectedRowsOf(form.View).isEmpty());
            EXPECT_FALSE(form.btnOk->isEnabled());
            // A click on a disabled button does nothing, so for the OK way this relies on the
            // button being off. For Enter the grid's own handling has to refuse.
            way.confirm(form);
            EXPECT_TRUE(form.isVisible()) << "nothing is highlighted";

            // Another row Ctrl+clicked in and out again: the current row
            // stays on it, unmarked.
            click(form, baker);
            // The grid highlights one row at a time: the click marks Baker, the first Ctrl+click
            // moves the mark to Carter, and the second takes it away. Nothing is marked then, and
            // Baker does not come back.
            click(form, carter, Qt::ControlModifier);
            click(form, carter, Qt::ControlModifier);
            ASSERT_EQ(form.View->currentIndex().row(), chooser.Model()->RowOfKey(carter));
            ASSERT_TRUE(SelectedRowsOf(form.View).isEmpty());
            EXPECT_FALSE(form.btnOk->isEnabled());
            way.confirm(form);
            EXPECT_TRUE(form.isVisible()) << "nothing is highlighted";

            // A click on a row chooses it.
            click(form, baker);
            EXPECT_TRUE(form.btnOk->isEnabled());
            way.confirm(form);
            EXPECT_FALSE(form.isVisible());
        });
        EXPECT_TRUE(chosen);
        // Adams and Carter were current before and must leave no trace; the key is that of the
        // last highlighted row.
        EXPECT_EQ(chooser.SelectedKey(), baker);
    }
}

// A double click is two presses: with Ctrl held, the first takes the
// highlighted row out, and the double click that follows on it (the
// current row, unmarked) chooses nothing. A double click on a row chooses
// it. Checked by key.
TEST_F(ChooserTest, ADoubleClickChoosesOnlyAHighlightedRow) {
    const uint32_t adams = StorePerson(QStringLiteral("Adams"), QStringLiteral("Ann"));
    const uint32_t baker = StorePerson(QStringLiteral("Baker"), QStringLiteral("Bob"));
    Load();
    TFlow_ChooseUser chooser(env);
    // Press, release, double click, release on the row, as the platform
    // delivers a double click.
    const auto doubleClick = [&](TGUI_ChooserDlg &form, uint32_t key, Qt::KeyboardModifiers modifiers) {
        QTableView *view = form.View;
        // Column 1 is the name column; the row comes from the key.
        const QModelIndex index = chooser.Model()->index(chooser.Model()->RowOfKey(key), 1);
        // Scrolled into view first, because a point outside the visible part would hit no cell.
        // The check on indexAt makes sure the events will land on the intended row.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        ASSERT_EQ(view->indexAt(at).row(), index.row());
        // Gives the first press and release, which already change the highlight before the double
        // click arrives.
        ClickCell(view, index, modifiers);
        // An item view gets its mouse events through its viewport, and the position is in the
        // viewport's coordinates.
        QWidget *viewport = view->viewport();
        // The second press arrives as a double click event in place of an ordinary press. A
        // release follows, even when the double click has closed the form; the form still exists
        // then, as the chooser owns it until it is freed.
        GridClicks::SendMouse(viewport, QEvent::MouseButtonDblClick, at, Qt::LeftButton, modifiers);
        GridClicks::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    };
    const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
        ClickRow(form.View, chooser.Model()->RowOfKey(adams));
        ASSERT_EQ(SelectedRowsOf(form.View), QList<int>{chooser.Model()->RowOfKey(adams)});
        // Adams starts highlighted, the first Ctrl press takes the mark away, and the double click
        // finds the row current but not marked, so the form has to stay open.
        doubleClick(form, adams, Qt::ControlModifier);
        ASSERT_EQ(form.View->currentIndex().row(), chooser.Model()->RowOfKey(adams));
        ASSERT_TRUE(SelectedRowsOf(form.View).isEmpty());
        EXPECT_TRUE(form.isVisible()) << "the double click took the row out";
        EXPECT_FALSE(form.btnOk->isEnabled());

        // Without Ctrl the first press marks Baker, so the double click that follows finds a
        // highlighted row and ends the chooser.
        doubleClick(form, baker, Qt::NoModifier);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(chooser.SelectedKey(), baker);
}

// ---- Ending without a choice ---------------------------------------------------

// Escape ends the chooser with false, except while the focused filter box
// holds text (the box is emptied, the next Escape ends it); the title bar's
// close button and Cancel end it with false too. The chosen row's record is
// not given then either.
TEST_F(ChooserTest, EscapeCloseAndCancelEndWithoutAChoice) {
    StorePerson(QStringLiteral("Miller"), QStringLiteral("Ann"));
    StorePerson(QStringLiteral("Millet"), QStringLiteral("Bob"));
    Load();
    // Each case has to end the form by itself; otherwise the check after it fails and Drive closes
    // the form.
    struct TCase {
        const char *how;
        std::function<void(TGUI_ChooserDlg &)> end;
    } cases[] = {
        {"Escape in the empty filter box",
         [](TGUI_ChooserDlg &form) {
             form.edtTools->setFocus();
             SendKey(form.edtTools, QEvent::KeyPress, Qt::Key_Escape);
         }},
        {"Escape twice in the filter box with text",
         [](TGUI_ChooserDlg &form) {
             // The text leaves one row, which gets the focus, so there is a chosen row at the time
             // of Escape. The first press empties the box and brings the second row back, and the
             // next one ends the chooser.
             Type(form, QStringLiteral("millet"));
             SendKey(form.edtTools, QEvent::KeyPress, Qt::Key_Escape);
             EXPECT_TRUE(form.isVisible()) << "the box held text";
             EXPECT_TRUE(form.edtTools->text().isEmpty());
             SendKey(form.edtTools, QEvent::KeyPress, Qt::Key_Escape);
         }},
        {"Escape in the grid",
         [](TGUI_ChooserDlg &form) {
             Type(form, QStringLiteral("millet"));
             // The box still holds text but no longer has the focus, so a single Escape is enough.
             form.View->setFocus();
             SendKey(form.View, QEvent::KeyPress, Qt::Key_Escape);
         }},
        {"the close button", [](TGUI_ChooserDlg &form) { form.close(); }},
        {"Cancel",
         [](TGUI_ChooserDlg &form) {
             // A row has the focus and OK is enabled here, so the false result comes from Cancel
             // and not from a missing choice.
             Type(form, QStringLiteral("millet"));
             form.btnCancel->click();
         }},
    };
    for (const TCase &c : cases) {
        TFlow_ChooseUser chooser(env);
        const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            c.end(form);
            EXPECT_FALSE(form.isVisible()) << c.how;
        });
        EXPECT_FALSE(chosen) << c.how;
    }
}

// The chooser's window keeps the main window disabled from its creation
// until it is freed; it is centred on its owner.
TEST_F(ChooserTest, MainWindowIsDisabledWhileAChooserExists) {
    // The owner lies whole on the (test platform's 800 x 800) screen: a
    // dialog centred on it is not moved back onto the screen.
    QWidget owner;
    owner.setGeometry(50, 50, 700, 600);
    owner.show();
    {
        // The form is created with the chooser and not by Execute, which is why its size, place
        // and effect on the main window can be checked before anything waits.
        TFlow_ChooseClub chooser(env, &owner);
        EXPECT_FALSE(mainWindow.isEnabled());
        EXPECT_EQ(chooser.Form()->size(), QSize(638, 377));
        // The offset is (700 - 638) / 2 = 31 to the right and (600 - 377) / 2 = 111 down, the half
        // of 223 rounded down by the integer division.
        EXPECT_EQ(chooser.Form()->pos(), owner.pos() + QPoint((700 - 638) / 2, (600 - 377) / 2));
        EXPECT_TRUE(chooser.Form()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(Drive(chooser, [&] { return chooser.Execute(); },
                           [](TGUI_ChooserDlg &form) { form.btnCancel->click(); }));
        // The end of Execute closes the form but does not enable the main window; that waits for
        // the end of this block, where the chooser is destroyed.
        EXPECT_FALSE(mainWindow.isEnabled()) << "until the chooser is freed";
    }
    EXPECT_TRUE(mainWindow.isEnabled());
}

// ---- Texts -----------------------------------------------------------------------

// Names in Greek and Cyrillic are found whatever the letter case of the
// filter (the final sigma included); each field is searched on its own, so
// a first and a last name together find nobody.
TEST_F(ChooserTest, GreekAndCyrillicNamesFilterWithoutRegardToCase) {
    // Two-letter-case scripts beyond Latin, plus a German name with umlauts, so folding limited to
    // ASCII letters would not be enough.
    const uint32_t greek = StorePerson(QStringLiteral("Παπαδόπουλος"), QStringLiteral("Γιώργος"));
    const uint32_t russian = StorePerson(QStringLiteral("Иванов"), QStringLiteral("Пётр"));
    const uint32_t german = StorePerson(QStringLiteral("Müller"), QStringLiteral("Jörg"));
    Load();
    const struct {
        const char *filter;
        TKeys found;
    } cases[] = {
        {"παπαδό", {greek}},
        {"ΠΑΠΑΔΌΠΟΥΛΟΣ", {greek}},
        {"πουλοσ", {greek}},  // a middle sigma finds the final one
        {"γιώρ", {greek}},
        {"иванов", {russian}},
        {"ИВАНОВ", {russian}},
        {"ПЁТР", {russian}},
        {"MÜLL", {german}},
        {"ö", {german}},
        {"Иванов Пётр", {}},
        {"Пётр Иванов", {}},
        {"Παπαδόπουλος Γιώργος", {}},
    };
    // One chooser takes all the filters in turn, so each result also has to be free of the one
    // before, including the cases that find nobody.
    TFlow_ChooseUser chooser(env);
    const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
        for (const auto &c : cases) {
            // The table holds plain char strings in UTF-8, so they are decoded as such and not as
            // Latin-1.
            Type(form, QString::fromUtf8(c.filter));
            EXPECT_EQ(Shown(chooser), c.found) << c.filter;
        }
        // Leaves one row, which gets the focus and lets OK be clicked below.
        Type(form, QStringLiteral("пётр"));
        // The column shows "Иванов Пётр" as one text, yet the same words as a filter found nobody
        // above: the filter searches the record's fields and not the texts shown in the grid.
        EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"), QStringList{QStringLiteral("Иванов Пётр")});
        form.btnOk->click();
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(chooser.SelectedKey(), russian);
}

// A filter of 10,000 characters pasted into the box is taken whole: it
// finds the record whose field holds it and nothing else; clearing shows
// every record again, none with the focus.
TEST_F(ChooserTest, AVeryLongPastedFilterIsTakenWhole) {
    // Seven characters repeated 1500 times give 10,500, cut to 10,000.
    const QString longText = QStringLiteral("Miller-").repeated(1500).left(10000);
    ASSERT_EQ(longText.size(), 10000);
    // Her name is the beginning of the long text, so a filter that was cut down to its first
    // letters would show her as well.
    const uint32_t miller = StorePerson(QStringLiteral("Miller"), QStringLiteral("Ann"));
    const uint32_t writer = Store<TQOR_User>([&](TQOR_User &p) {
        p.SetLastName(QStringLiteral("Writer"));
        // Stored in small letters while the filter has capitals, so the comparison has to ignore
        // case over the full length too.
        p.SetEmail(longText.toLower());
    });
    Load();
    TFlow_ChooseUser chooser(env);
    const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
        form.edtTools->setFocus();
        // insert puts the text in at the cursor in a single change, as a paste does.
        form.edtTools->insert(longText);
        EXPECT_EQ(form.edtTools->text().size(), 10000);
        EXPECT_EQ(Shown(chooser), (TKeys{writer}));
        EXPECT_TRUE(form.btnOk->isEnabled());

        // One character more, and the filter is longer than the field that held it, so no row is
        // left and OK goes off.
        form.edtTools->insert(QStringLiteral("x"));
        EXPECT_EQ(Shown(chooser), TKeys{});
        EXPECT_FALSE(form.btnOk->isEnabled());
        // The box shows one of two actions: clear while it holds text, search while it is empty.
        EXPECT_TRUE(form.lpGrid->actClear->isVisible());
        EXPECT_FALSE(form.lpGrid->actSearch->isVisible());

        form.lpGrid->actClear->trigger();
        EXPECT_TRUE(form.edtTools->text().isEmpty());
        EXPECT_EQ(Shown(chooser), (TKeys{miller, writer}));
        EXPECT_EQ(form.lpGrid->CurrentRow(), -1);
        EXPECT_TRUE(form.lpGrid->actSearch->isVisible());
        form.btnCancel->click();
    });
    EXPECT_FALSE(chosen);
}

// ---- The grid ----------------------------------------------------------------------

// Headers, widths and values of the columns: the person's club by its
// initial (empty without a club), the rule type as text; the key sorts as a
// number; a click on a key header that does not sort keeps the order.
TEST_F(ChooserTest, ColumnsShowTheirValuesAndSort) {
    const uint32_t club = Store<TQOR_Club>([](TQOR_Club &c) {
        c.SetInitial(QStringLiteral("RCN"));
        c.SetName(QStringLiteral("RC Nord"));
    });
    // The one person with a club that exists and a country, so the other two rows must show empty
    // texts in those columns.
    Store<TQOR_User>([&](TQOR_User &p) {
        p.SetLastName(QStringLiteral("zed"));
        p.SetFirstName(QStringLiteral("Zoe"));
        p.SetClubId(club);
        p.SetCountry(QStringLiteral("Germany"));
    });
    // The lookup of this club finds nothing, and the column has to stay empty, as it does for a
    // person without a club.
    StorePerson(QStringLiteral("Amy"), QStringLiteral("Adams"), 4711);  // a club that is not there
    StorePerson(QStringLiteral("Bea"), QStringLiteral("Brown"));
    StoreRule(QStringLiteral("Standard rule"), RuleType::kStandard);
    StoreRule(QStringLiteral("Combined rule"), RuleType::kCombination);
    // The names run against the keys: the first country stored is "Land 10" and the last is "Land
    // 1". Sorting by name and sorting by key therefore give different orders.
    for (int i = 1; i <= 10; ++i)
        Store<TQOR_Country>([i](TQOR_Country &c) { c.SetName(QStringLiteral("Land %1").arg(11 - i)); });
    Load();

    {
        TFlow_ChooseUser chooser(env);
        EXPECT_FALSE(Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            EXPECT_EQ(form.objectName(), u"TGUI_UserSelectionDlg");
            EXPECT_EQ(form.lpGrid->objectName(), u"cxGridUserAdds");
            EXPECT_EQ(form.View->objectName(), u"cxUserTable");
            EXPECT_EQ(form.size(), QSize(643, 350));
            const TChooserModel &model = *chooser.Model();
            QStringList headers;
            QList<int> widths;
            // Titles come from the model and widths from the view, gathered over all columns so
            // that an extra or missing column fails as well.
            for (int column = 0; column < model.columnCount(); ++column) {
                headers << model.headerData(column, Qt::Horizontal).toString();
                widths << form.View->columnWidth(column);
            }
            EXPECT_EQ(headers, (QStringList{"#", "Name", "Club", "Country"}));
            EXPECT_EQ(widths, (QList<int>{82, 314, 131, 74}));
            EXPECT_EQ(form.View->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
            EXPECT_EQ(form.View->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"),
                      (QStringList{"Amy Adams", "Bea Brown", "zed Zoe"}))
                << "by name, letter case ignored";
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnClub"), (QStringList{"", "", "RCN"}));
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnCountry"), (QStringList{"", "", "Germany"}));
            // Acts as a click on the key header would. The rows must keep their order, and the
            // sort mark has to go back to column 1 so that it does not claim a sorting that is not
            // there.
            form.View->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"),
                      (QStringList{"Amy Adams", "Bea Brown", "zed Zoe"}))
                << "the key column does not sort";
            EXPECT_EQ(form.View->horizontalHeader()->sortIndicatorSection(), 1);
            form.View->sortByColumn(1, Qt::DescendingOrder);
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"),
                      (QStringList{"zed Zoe", "Bea Brown", "Amy Adams"}));
            // "e" is in zed Zoe and Bea Brown but in no searched field of Amy Adams. The two come
            // in descending order, as set before the fill.
            Type(form, QStringLiteral("e"));
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"), (QStringList{"zed Zoe", "Bea Brown"}))
                << "a fill keeps the order";
            form.btnCancel->click();
        }));
    }
    {
        TFlow_ChooseCountry chooser(env);
        EXPECT_FALSE(Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // The chooser opens sorted by name, so the country stored last stands first.
            EXPECT_EQ(ColumnTexts(chooser, "cxCountryTableColumnName").first(), u"Land 1");
            // Unlike the person chooser, this one can sort by its key column. Compared as texts,
            // "10" would come right after "1".
            form.View->sortByColumn(0, Qt::AscendingOrder);
            EXPECT_EQ(ColumnTexts(chooser, "cxCountryTableColumnNumber"),
                      (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}))
                << "keys sort as numbers";
            form.btnCancel->click();
        }));
    }
    {
        TFlow_ChooseRule chooser(env);
        EXPECT_FALSE(Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // In the order of the rule names, Combined rule before Standard rule; the column shows
            // words and not the stored numbers.
            EXPECT_EQ(ColumnTexts(chooser, "cxRuleTableDBColumnType"), (QStringList{"Combination", "Standard"}));
            EXPECT_EQ(chooser.Model()->headerData(3, Qt::Horizontal).toString(), u"Rule Type");
            form.btnCancel->click();
        }));
    }
    {
        // Hidden as laid out; the column chooser of the filter box shows it.
        TFlow_ChoosePoint chooser(env);
        EXPECT_FALSE(Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // Found by name once and used before and after, since showing a column does not change
            // its index in the model.
            const int description = chooser.Model()->ColumnOf("cxPointTableDBColumnDescription");
            EXPECT_TRUE(form.View->isColumnHidden(description));
            EXPECT_FALSE(form.View->isColumnHidden(chooser.Model()->ColumnOf("cxPointTableDBColumnName")));
            // Triggering the action opens a second dialog on top of the chooser and waits in it;
            // the second function works that dialog meanwhile. The chooser's own wait goes on
            // around both.
            RunChooser([&] { form.lpGrid->actColumns->trigger(); return true; }, [](TGUI_GridFieldDlg &columns) {
                EXPECT_TRUE(columns.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                for (int i = 0; i < columns.clbFields->count(); ++i) {
                    // The entry is found by its title, and the others are left as they are, so the
                    // change to the grid comes from this one check mark.
                    if (columns.clbFields->item(i)->text() == u"Description")
                        columns.clbFields->item(i)->setCheckState(Qt::Checked);
                }
                columns.btnOk->click();
            });
            EXPECT_FALSE(form.View->isColumnHidden(description));
            form.btnCancel->click();
        }));
    }
    // Not executed at all: which columns are hidden is settled when the chooser is created.
    TFlow_ChooseTeam teams(env);
    EXPECT_TRUE(teams.Form()->View->isColumnHidden(teams.Model()->ColumnOf("cxTeamTableColumnLocation")));
    EXPECT_FALSE(teams.Form()->View->isColumnHidden(teams.Model()->ColumnOf("cxTeamTableColumnCountry")));
}

// ---- Master data reloaded while a chooser is open -----------------------------

// The chooser holds no pointer to a record across its wait: a reload of the
// master data under the open chooser leaves the grid painting its copies,
// the next fill reads the records as they are now, and the chosen key gives
// the reloaded record; a record gone with the reload is no choice.
TEST_F(ChooserTest, AReloadWhileOpenLeavesNoPointerBehind) {
    const uint32_t millet = StorePerson(QStringLiteral("Millet"), QStringLiteral("Bob"));
    StorePerson(QStringLiteral("Miller"), QStringLiteral("Ann"));
    Load();
    {
        TFlow_ChooseUser chooser(env);
        const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            // One row left, so Millet is chosen before the data under the chooser changes.
            Type(form, QStringLiteral("millet"));
            ASSERT_EQ(chooser.SelectedKey(), millet);
            StorePerson(QStringLiteral("Millington"), QStringLiteral("Cy"));
            // Replaces the records while the form is open. The rows shown have to be copies, or
            // painting them below would read records that are gone.
            Load();
            form.View->viewport()->grab();  // paints the rows shown
            // A reload does not refill the grid by itself: the row is as it was, and Millington
            // appears after the next change of the filter.
            EXPECT_EQ(ColumnTexts(chooser, "cxUserTableDBColumnName"), QStringList{QStringLiteral("Millet Bob")});
            // Selected goes by the remembered key, so its answer is the object that the master
            // data holds now.
            EXPECT_EQ(chooser.Selected(), data->FindUserObject(millet)) << "looked up in the reloaded data";
            Type(form, QStringLiteral("mill"));
            // Miller, Millet and Millington; the last was stored after the chooser had opened.
            EXPECT_EQ(chooser.Model()->rowCount(), 3) << "the new person is read";
            Type(form, QStringLiteral("millet"));
            form.btnOk->click();
        });
        EXPECT_TRUE(chosen);
        ASSERT_NE(chooser.Selected(), nullptr);
        EXPECT_EQ(chooser.Selected(), data->FindUserObject(millet)) << "the reloaded record";
    }
    {
        TFlow_ChooseUser chooser(env);
        const bool chosen = Drive(chooser, [&] { return chooser.Execute(); }, [&](TGUI_ChooserDlg &form) {
            Type(form, QStringLiteral("millet"));
            // Deleted in the database first and then gone from the reloaded data, while the grid
            // still shows the row and has it chosen.
            ASSERT_TRUE(data->FindUserObject(millet)->Delete());
            Load();
            form.View->viewport()->grab();
            // The click is accepted because the row still has the focus. The key then finds no
            // record, so Execute gives false although OK was pressed, and a caller that goes by
            // the result does not use a missing record.
            form.btnOk->click();
        });
        EXPECT_FALSE(chosen) << "the chosen person is gone";
        EXPECT_EQ(chooser.Selected(), nullptr);
    }
}

} // namespace
