// The walk's second stage: the organiser sets up the event in the race
// wizard (name, organiser and its track, the two sections, their drivers),
// stores it, gives the drivers entered by hand the transponder of their
// first registration in their section's registration (person
// administration, take over the data of another registration), loads the
// event through the event loader and seeds the qualifying groups of both
// sections in the qualifying heat classification, with start numbers.

#include "Walk.h"
#include "WalkMdPeople.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "GridClicks.h"
#include "HangGuard.h"

#include "app/App.h"
#include "app/Core.h"
#include "database/ServerEngine.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/UserAdministration.h"
#include "gui/race/LoadRace.h"
#include "gui/race/QualyHeatClassification.h"
#include "gui/race/RaceWizard.h"
#include "gui/race/RaceWizardParticipants.h"
#include "gui/race/RaceWizardSections.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace WalkMd;

namespace {

// Typed into the wizard and compared with the open event's name after Save, so both places must
// keep using this one constant.
const QString kEventName = QStringLiteral("Lakeside Club Race 2026");

// Sends only the events already posted to the receiver, at once. The dialogs' closing is finished
// through these, so code that waits for a dialog to disappear calls this inside its wait
// condition.
void DeliverCloseMessages(TWalk &walk) { QCoreApplication::sendPostedEvents(&(*walk.receiver)); }

// Gives the master data's own object, looked up anew on each call. Callers compare it by address
// with the objects the dialogs hold, so a copy would not do.
TQOR_Section *SectionOfCode(TWalk &walk, int s) {
    return (*walk.core).MasterData()->Sections().FindFirst(
        [&](const TQOR_Section &x) { return x.GetCode() == QLatin1String(kSectionCodes[s]); });
}

// The driver of the plan a person is; -1 for none.
int DriverOf(const TQOR_User *person) {
    // The loop condition also tests the person, so a null pointer skips the loop and ends in -1.
    // Last and first name must both match, and the first hit wins, so the plan's full names have
    // to be unique.
    for (int i = 0; person && i < kDriverCount; ++i) {
        if (person->GetLastName() == LastName(i) && person->GetFirstName() == FirstName(i))
            return i;
    }
    return -1;
}

// The number the query counts in the program's database.
int64_t Stored(TWalk &walk, const QString &sql) {
    // Reads through the program's own engine, not a second connection. A count query yields one
    // row even when nothing matches, so -1 means no row came back and cannot be confused with a
    // count of 0.
    TQueryGuard query(*(*walk.core).Engine());
    query->SetSQL(sql);
    query->Open();
    return query->Eof() ? -1 : query->FieldInt(0);
}

// ---- The race wizard -----------------------------------------------------------

void SetUpInWizard(TWalk &walk) {
    // Walks the pages in order and checks the page index after every Next, because later steps
    // need the controls of the page that should now be shown. An ASSERT leaves only this function,
    // which is why WalkEvent asks for failures after the call.
    TApp &app = (*walk.app);
    // Created before the wizard opens so that it collects the message boxes from the start; the
    // list is judged after Save.
    TMessageBoxAnswers boxes;
    app.ShowRaceWizard();
    auto *wizard = OpenedDialog<TFlow_RaceWizard>(app);
    ASSERT_NE(wizard, nullptr) << "the race wizard did not open";
    ASSERT_NE(wizard->Form(), nullptr);
    QWidget &form = *wizard->Form();

    // The event data.
    ControlOf<QLineEdit>(form, "edtEventName")->setText(kEventName);
    auto *hosts = ControlOf<QComboBox>(form, "cbHost");
    ASSERT_NE(hosts, nullptr);
    // Matches by prefix, so an entry that carries more text after the club's name is found too.
    // findText gives -1 when nothing fits, which the next check turns into a failure.
    const int hostIndex = hosts->findText(QStringLiteral("RC Club Lakeside"), Qt::MatchStartsWith);
    ASSERT_GE(hostIndex, 0) << "the organiser is not offered";
    hosts->setCurrentIndex(hostIndex);
    auto *sport = ControlOf<QComboBox>(form, "cbSport");
    // The sport is optional here: index 2 exists only from three entries upwards, and with fewer
    // the wizard's own preselection stays.
    if (sport && sport->count() > 2)
        sport->setCurrentIndex(2);
    walk.Grab("wizard-event", &form);
    Press(form, "btnNext");
    ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Sections) << "the event data were refused";

    // The sections: each added from the grid as a double click adds it;
    // the organiser's only track is taken.
    TRaceWizardSectionsPage &sections = *wizard->SectionsPage();
    for (int s = 0; s < 2; ++s) {
        TQOR_Section *section = SectionOfCode(walk, s);
        ASSERT_NE(section, nullptr);
        // Read again for each section, since adding the first one may change what the grid offers
        // and a row number taken earlier could then point elsewhere.
        const std::vector<TQOR_Section *> shown = sections.ShownSections();
        const auto at = std::find(shown.begin(), shown.end(), section);
        ASSERT_NE(at, shown.end()) << kSectionCodes[s] << " is not offered";
        // The position in the shown list serves as the grid row: the third entry is row 2. The row
        // has to be selected first, because AddFocusedSection takes no argument and works on the
        // focus.
        sections.SectionList()->SelectRow(int(at - shown.begin()));
        sections.AddFocusedSection();
        ASSERT_NE(sections.NodeOfSection(section), nullptr) << kSectionCodes[s] << " was not added";
    }
    walk.Grab("wizard-sections", &form);
    Press(form, "btnNext");
    ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Participants);

    // The participants: persons without a registration in the section are
    // offered with virtual pilots on; each planned driver added.
    TRaceWizardParticipantsPage &participants = *wizard->ParticipantsPage();
    auto *virtualPilots = ControlOf<QCheckBox>(form, "cbVirtualPilot");
    ASSERT_NE(virtualPilots, nullptr);
    // A click toggles the box, so it is clicked only while unchecked; otherwise a box that is
    // already on would be switched off and the persons without a registration would be missing.
    if (!virtualPilots->isChecked())
        virtualPilots->click();
    auto *sectionChoice = ControlOf<QComboBox>(form, "cbSectionSelection1");
    ASSERT_NE(sectionChoice, nullptr);
    ASSERT_EQ(sectionChoice->count(), 2);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(kSectionCodes[s]);
        TQOR_Section *section = SectionOfCode(walk, s);
        int item = -1;
        // An entry may show the section's name or its code, so either counts. The loop does not
        // stop at a hit: if several entries fit, the last one is taken, and the check of
        // CurrentSection below catches a wrong choice.
        for (int i = 0; i < sectionChoice->count(); ++i) {
            if (sectionChoice->itemText(i).contains(QLatin1String(kSectionNames[s])) ||
                sectionChoice->itemText(i).contains(QLatin1String(kSectionCodes[s])))
                item = i;
        }
        ASSERT_GE(item, 0) << "not in the section list";
        sectionChoice->setCurrentIndex(item);
        ASSERT_EQ(participants.CurrentSection(), section);
        for (int i = 0; i < kDriverCount; ++i) {
            if (SectionOf(i) != s)
                continue;
            // The candidates are fetched anew for every driver, because each driver added before
            // may have changed the list. They are matched to the plan by the person's name through
            // DriverOf.
            TQOR_UserAdds *candidate = nullptr;
            for (TQOR_UserAdds *c : participants.Candidates()) {
                if (DriverOf(c->GetUser()) == i)
                    candidate = c;
            }
            ASSERT_NE(candidate, nullptr) << LastName(i).toStdString() << " is not offered";
            // The candidate's row clicked, as the organiser picks a driver.
            TParticipantCandidateGrid *grid = participants.CandidateGrid();
            ASSERT_NE(grid, nullptr);
            // The row is found by comparing the candidate's address in the grid itself, so nothing
            // depends on the grid showing the candidates in the order of the list.
            int row = -1;
            for (int r = 0; r < grid->RowCount(); ++r) {
                if (grid->CandidateAt(r) == candidate)
                    row = r;
            }
            ASSERT_GE(row, 0) << LastName(i).toStdString() << " has no row in the grid";
            // The rows were just filled: laid out, as the screen shows them
            // before the organiser clicks.
            grid->Grid()->doItemsLayout();
            ClickRow(grid->Grid(), row);
            Press(form, "btnAddPilot");
        }
        walk.Grab(QStringLiteral("wizard-participants-%1").arg(s + 1), &form);
    }
    Press(form, "btnNext");
    ASSERT_EQ(wizard->PageIndex(), RaceWizardPage::Groups);
    walk.Grab("wizard-groups", &form);

    // Save stores the event and opens it; the wizard closes.
    Press(form, "btnSave");
    // The wizard disappears only once its close messages are delivered, so they are sent on every
    // round of the wait. Nothing after this point may use the wizard, its form or its pages.
    ASSERT_TRUE(PumpUntil([&] {
        DeliverCloseMessages(walk);
        return app.FindDialog(typeid(TFlow_RaceWizard)) == nullptr;
    })) << "the wizard stays open after Save";
    // Any box at all counts as a failure. ADD_FAILURE does not leave the function, so the texts of
    // all boxes are reported.
    for (const auto &shown : boxes.Shown)
        ADD_FAILURE() << "the race wizard said: " << shown.Text.toStdString();
    TCore_RaceManager &race = *(*walk.core).RaceManager();
    ASSERT_TRUE(race.IsEventLoaded());
    EXPECT_EQ(race.GetCurrentEvent().GetEventName(), kEventName);
    // The keys are kept for what follows: the loader's list, the database counts and the later
    // comparison of the exported event find the event by this number.
    walk.eventKey = int32_t(race.GetCurrentEvent().GetKey());
    // Appended in the order of kSectionCodes, so sectionKeys[s] belongs to section s. This holds
    // only if the list was empty before, that is, if the stage runs once per walk.
    for (int s = 0; s < 2; ++s)
        walk.sectionKeys.push_back(int32_t(SectionOfCode(walk, s)->GetKey()));
}

// ---- The transponders of the drivers entered by hand ---------------------------

// Their section's registration was made by the wizard; its transponder
// comes from their first registration (in the online section) by the
// person administration's "take over data" of the registration's menu.
void TakeOverTransponders(TWalk &walk) {
    TApp &app = (*walk.app);
    TCore_MasterData &data = *(*walk.core).MasterData();
    app.ShowUserAdministration();
    auto *flow = OpenedDialog<TFlow_UserAdministration>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_UserAdministrationDlg &form = *flow->Form();
    TMessageBoxAnswers boxes;
    QTreeWidget *tree = form.tvMaindata;
    // Flag 1 picks out the online section, whose registration is the source of the transponder;
    // its name is used below to choose that registration.
    const TQOR_Section *online = data.Sections().FindFirst([](const TQOR_Section &s) { return s.GetFlag() == 1; });
    ASSERT_NE(online, nullptr) << "no online section";

    for (int i = 0; i < kEnteredCount; ++i) {
        SCOPED_TRACE(LastName(i).toStdString());
        // The index runs through the plan and the stored keys alike, so personKeys must be in plan
        // order, with the drivers entered by hand first.
        TQOR_User *person = data.FindUserObject(uint32_t(walk.personKeys[size_t(i)]));
        ASSERT_NE(person, nullptr);
        TQOR_Section *section = SectionOfCode(walk, SectionOf(i));
        TQOR_UserAdds *registration = person->FindPilotOfSection(section->GetKey());
        ASSERT_NE(registration, nullptr) << "the wizard made no registration in the section";
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QTreeWidgetItem *node = nullptr;
        // The tree is read as one root, persons below it and registrations below each person.
        // Nodes are recognised by the object they carry, not by their text, and both loops end as
        // soon as the node is found. A missing root leaves the node null.
        for (int p = 0; root && p < root->childCount() && !node; ++p) {
            QTreeWidgetItem *personNode = root->child(p);
            for (int r = 0; r < personNode->childCount() && !node; ++r) {
                if (NodeObject<TQOR_UserAdds>(personNode->child(r)) == registration)
                    node = personNode->child(r);
            }
        }
        ASSERT_NE(node, nullptr) << "the registration has no node";
        ClickNode(tree, node);
        // The menu entry works on what is selected, so the click must really have brought up the
        // registration before it is triggered.
        ASSERT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slRegistration);
        ASSERT_TRUE(form.miCopyData->isEnabled() || person->GetPilotCount() > 1);
        // The trigger is passed as a function for ChooseByFilter to run; the online section's name
        // is the filter that selects the source registration.
        ChooseByFilter([&] { form.miCopyData->trigger(); }, online->GetName());
        // Only an EXPECT, so one wrong transponder does not hide the result for the remaining
        // drivers; WalkEvent still stops after this step.
        EXPECT_EQ(registration->GetTransponder1(), TransponderOf(i));
        if (i == 0)
            walk.Grab("person-take-over", &form);
    }
    for (const auto &shown : boxes.Shown)
        ADD_FAILURE() << "the person administration said: " << shown.Text.toStdString();
    Press(form, "btnClose");
    DeliverCloseMessages(walk);
}

// ---- Loading and seeding -------------------------------------------------------

void LoadEvent(TWalk &walk) {
    TApp &app = (*walk.app);
    app.ShowLoadRace();
    auto *loader = OpenedDialog<TFlow_LoadRace>(app);
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->Form(), nullptr);
    QTableView *grid = ControlOf<QTableView>(*loader->Form(), "cxEventTable");
    ASSERT_NE(grid, nullptr);
    bool found = false;
    for (int row = 0; row < grid->model()->rowCount() && !found; ++row) {
        // The row is identified by the event's key rather than its name, which another event could
        // share. The cell is compared as text, hence the key is turned into a string.
        if (grid->model()->index(row, TFlow_LoadRace::ColKey).data().toString() == QString::number(walk.eventKey)) {
            grid->selectionModel()->setCurrentIndex(grid->model()->index(row, TFlow_LoadRace::ColEvent),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            found = true;
        }
    }
    ASSERT_TRUE(found) << "the event is not in the loader's list";
    walk.Grab("load-event", loader->Form());
    // The open event is loaded again from what was stored.
    auto *load = ControlOf<QPushButton>(*loader->Form(), "btnReload");
    ASSERT_NE(load, nullptr);
    // Clicking a disabled button does nothing in Qt, so without this check the failure would only
    // appear as a loader that never closes.
    ASSERT_TRUE(load->isEnabled());
    load->click();
    ASSERT_TRUE(PumpUntil([&] {
        DeliverCloseMessages(walk);
        return app.FindDialog(typeid(TFlow_LoadRace)) == nullptr;
    })) << "the event loader stays open";
    TCore_RaceManager &race = *(*walk.core).RaceManager();
    ASSERT_TRUE(race.IsEventLoaded());
    ASSERT_EQ(race.GetCurrentEvent().GetKey(), uint32_t(walk.eventKey));
    ASSERT_EQ(race.GetSectionManager().GetSectionCount(), 2);
}

// Seeds and numbers both sections in one dialog, checking the groups in memory after each, and
// counts the stored rows once the dialog has been told to close. The in-memory checks show what
// the dialog made, the queries what was written.
void SeedQualifyingGroups(TWalk &walk) {
    TApp &app = (*walk.app);
    TMessageBoxAnswers boxes;
    app.ShowQualyHeatClassification();
    auto *flow = OpenedDialog<TFlow_QualyHeatClassification>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_QualyHeatClassificationDlg &form = *flow->Form();
    TCore_RaceManager &race = *(*walk.core).RaceManager();

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(kSectionCodes[s]);
        const uint32_t sectionKey = uint32_t(walk.sectionKeys[size_t(s)]);
        int item = -1;
        for (int i = 0; i < form.cbSectionSelection->count(); ++i) {
            if (form.cbSectionSelection->itemText(i).contains(QLatin1String(kSectionNames[s])) ||
                form.cbSectionSelection->itemText(i).contains(QLatin1String(kSectionCodes[s])))
                item = i;
        }
        ASSERT_GE(item, 0) << "not in the section list";
        form.cbSectionSelection->setCurrentIndex(item);
        ASSERT_NE(flow->CurrentSection(), nullptr);
        // Confirms that the choice in the list reached the dialog; otherwise the buttons below
        // would seed the wrong section.
        ASSERT_EQ(flow->CurrentSection()->GetKey(), sectionKey);

        // By strength class, ten drivers a group: two groups of ten. The
        // radios are 2.4 GHz: no frequency check.
        ControlOf<QRadioButton>(form, "rbStrengthClass")->click();
        if (auto *frequency = ControlOf<QCheckBox>(form, "cbFrequency"); frequency && frequency->isChecked())
            frequency->click();
        form.sedtDriverPerGroup->setValue(10);
        // The form works the group count out from the value just set: twenty drivers at ten a
        // group give 2.
        EXPECT_EQ(form.sedtGroupCount->value(), 2);
        // The list of boxes runs on over both sections, so positions mark which press caused which
        // box. If one box stands before seeding and seeding adds another, before is 1 and shown is
        // 2, and only box 1 is reported as seeding's.
        const size_t before = boxes.Shown.size();
        Press(form, "btnCreateClassification");
        const size_t shown = boxes.Shown.size();
        for (size_t b = before; b < shown; ++b)
            ADD_FAILURE() << "seeding said: " << boxes.Shown[b].Text.toStdString();
        // Stops here on any failure so far, the group count included, since numbering and
        // inspecting wrong groups would only add misleading messages.
        if (::testing::Test::HasFailure())
            return;
        // Start numbers, counted within the section, on the functions tab.
        form.pcPages->setCurrentWidget(form.tsFunctions);
        Press(form, "btnCreatePilotNumber");
        const size_t numbered = boxes.Shown.size();
        for (size_t b = shown; b < numbered; ++b)
            ADD_FAILURE() << "numbering said: " << boxes.Shown[b].Text.toStdString();
        // Back to the group page, so that the picture shows the groups and the next section starts
        // from the same page.
        form.pcPages->setCurrentWidget(form.tsGroupData);
        walk.Grab(QStringLiteral("qualifying-groups-%1").arg(s + 1), &form);

        const TQOR_Section *section = flow->CurrentSection();
        TRace_GroupManager *groups = section ? section->GetGroupManager(TGroupType::gtQualy) : nullptr;
        ASSERT_NE(groups, nullptr);
        ASSERT_EQ(groups->GetGroupCount(), 2);
        // A set keeps equal transponders once, so comparing its size with the seats reveals
        // sharing: twenty seats with one transponder used twice give 19.
        std::set<QString> transponders;
        int seated = 0;
        for (int g = 0; g < groups->GetGroupCount(); ++g) {
            const TQOR_Group &group = *groups->GetGroup(g);
            EXPECT_EQ(group.GetQualyHeats().Count(), 2) << "two qualifying heats a group";
            for (int d = 0; d < group.GetParticipantCount(); ++d) {
                const TQOR_UserAdds *driver = group.GetParticipant(d);
                ASSERT_NE(driver, nullptr);
                EXPECT_FALSE(driver->GetTransponder1().isEmpty()) << "a driver without a transponder";
                EXPECT_NE(driver->GetPilotNr(), 0u) << "a driver without a start number";
                transponders.insert(driver->GetTransponder1());
                ++seated;
            }
        }
        EXPECT_EQ(seated, 20);
        EXPECT_EQ(transponders.size(), 20u) << "every driver's own transponder";
    }
    (void)race;
    Press(form, "btnClose");
    DeliverCloseMessages(walk);

    // What the program folder holds now: per section its twenty
    // participants, seated in its qualifying groups with two heats each,
    // each with a transponder of his own and a start number.
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(kSectionCodes[s]);
        // Seats and heats are tied to event and section through their group's row in linkup, so
        // this condition is shared by the joined queries below.
        const QString where =
            QStringLiteral("l.event_id = %1 AND l.section_id = %2").arg(walk.eventKey).arg(walk.sectionKeys[size_t(s)]);
        EXPECT_EQ(Stored(walk, QStringLiteral("SELECT count(*) FROM participant WHERE event_id = %1 AND section_id = %2")
                                   .arg(walk.eventKey)
                                   .arg(walk.sectionKeys[size_t(s)])),
                  20);
        // The join counts a seat once per matching linkup row, so 20 also shows that no group is
        // linked twice to this event and section.
        EXPECT_EQ(Stored(walk, QStringLiteral("SELECT count(*) FROM pilot p JOIN linkup l ON l.group_id = p.group_id "
                                              "WHERE %1").arg(where)),
                  20);
        // Two groups with two heats each make 4.
        EXPECT_EQ(Stored(walk, QStringLiteral("SELECT count(*) FROM heat_data h JOIN linkup l ON l.group_id = h.group_id "
                                              "WHERE %1").arg(where)),
                  4);
        // A seat's pilot_id leads to a registration in user_adds, not to a person. Empty
        // transponders and start numbers of 0 are filtered out before counting distinct values, so
        // a single missing or shared one brings the result below 20.
        EXPECT_EQ(Stored(walk, QStringLiteral("SELECT count(DISTINCT u.transponder_id1) FROM pilot p "
                                              "JOIN linkup l ON l.group_id = p.group_id "
                                              "JOIN user_adds u ON u.key = p.pilot_id "
                                              "WHERE %1 AND u.transponder_id1 <> '' AND u.pilot_nr > 0")
                                   .arg(where)),
                  20);
    }
}

} // namespace

// Needs the rule and one person key per planned driver from the stage before, and leaves the
// event's and sections' keys in the walk. The order is fixed: registrations exist only after the
// wizard, and seeding expects every driver to have a transponder already. Each step relies on the
// one before, so the first failure ends the stage.
void WalkEvent(TWalk &walk) {
    ASSERT_NE(walk.core, nullptr);
    ASSERT_NE(walk.ruleKey, 0);
    ASSERT_EQ(walk.personKeys.size(), size_t(kDriverCount));
    SetUpInWizard(walk);
    if (::testing::Test::HasFailure())
        return;
    TakeOverTransponders(walk);
    if (::testing::Test::HasFailure())
        return;
    LoadEvent(walk);
    if (::testing::Test::HasFailure())
        return;
    SeedQualifyingGroups(walk);
}
