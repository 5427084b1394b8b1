// The walk's first stage: the master data an organiser enters before the
// first event, each through its own window: a rule for two qualifying heats
// and finals with a move-up (rule wizard), an organiser with its track, the
// two sections the drivers race in, thirty persons typed into the person
// administration with the transponder and car number of their first
// registration, and ten more imported from a CSV file by the import wizard.

#include "Walk.h"
#include "WalkMdPeople.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "HangGuard.h"

#include "app/App.h"
#include "app/Core.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/RuleAdministration.h"
#include "gui/admin/SectionAdministration.h"
#include "gui/admin/TrackAdministration.h"
#include "gui/admin/UserAdministration.h"
#include "gui/exchange/DataImport.h"
#include "model/FinalScheme.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace WalkMd;

namespace {

// These three names are typed into the windows and then used again to find or check what was
// stored. The rule name also serves as the filter text when a section picks its rule, so a change
// here reaches all of those places together.
const QString kRuleName = QStringLiteral("Club Cup 2 Qualifiers");
const QString kHostName = QStringLiteral("RC Club Lakeside");
const QString kTrackName = QStringLiteral("Lakeside Ring");

// The failed assertion leaves this function but not its caller, which goes on with its next step;
// the failure is noticed at the caller's next check for failures. setText() replaces the whole
// content, so a field that already holds a text needs no clearing first.
void Type(QWidget &form, const char *name, const QString &text) {
    auto *edit = ControlOf<QLineEdit>(form, name);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->setText(text);
}

// Closes an administration window through its close message, as the main
// window does.
void CloseDialog(TWalk &walk, QWidget &form) {
    Press(form, "btnClose");
    // Delivers the events already posted to the receiver at once, without running the event loop.
    // The next stage therefore starts after the close has been handled.
    QCoreApplication::sendPostedEvents(&(*walk.receiver));
}

// ---- The rule ------------------------------------------------------------------

// A new standard rule through the wizard's pages: no practice or training,
// two qualifying heats of which the better counts, started as a group; the
// finals by level with a main final (six drivers directly) and a 1/2 final
// whose best two move up into the main final.
void CreateRule(TWalk &walk) {
    TApp &app = (*walk.app);
    app.ShowRuleAdministration();
    auto *flow = OpenedDialog<TFlow_RuleAdministration>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_RuleAdministrationDlg &form = *flow->Form();
    // Created before the first click, so that boxes coming up on any wizard page are collected in
    // Shown and can be quoted in a failure message.
    TMessageBoxAnswers boxes;
    walk.Grab("rule-administration", &form);

    // The assertions in this and the next two lambdas end just the lambda, not CreateRule; the
    // page loop therefore tests for a fatal failure after its switch. The item is clicked instead
    // of being set, so handlers of the click run as for a user. Items count from 0.
    auto choose = [&](const char *group, int item) {
        auto *radios = ControlOf<TRadioGroup>(form, group);
        ASSERT_NE(radios, nullptr);
        ASSERT_NE(radios->Item(item), nullptr) << group;
        radios->Item(item)->click();
    };
    // A spin box silently limits a value to its range: with a maximum of 5, a requested 6 would
    // become 5. Such a loss shows up at the end, where the stored scheme is compared with the
    // numbers entered here.
    auto spin = [&](const char *name, int value) {
        auto *box = ControlOf<QSpinBox>(form, name);
        ASSERT_NE(box, nullptr);
        box->setValue(value);
    };
    // findText() gives -1 for a missing entry, and setting that index would clear the selection.
    // The check stops this and names the box and the letter.
    auto letter = [&](const char *name, const QString &text) {
        auto *box = ControlOf<QComboBox>(form, name);
        ASSERT_NE(box, nullptr);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << name << " offers no " << text.toStdString();
        box->setCurrentIndex(index);
    };

    ASSERT_EQ(flow->State(), TFlow_RuleAdministration::ModePage);
    choose("rgWhatToDo", TFlow_RuleAdministration::modeNew);
    Press(form, "btnNext");
    ASSERT_EQ(flow->State(), TFlow_RuleAdministration::RulePage);
    Type(form, "edtEditRuleName", kRuleName);
    ControlOf<QPlainTextEdit>(form, "memEditDescription")
        ->setPlainText(QStringLiteral("Two qualifying heats, 1/2 final and A final with move-up"));
    // The kind of rule is not chosen here; the pages below are filled on the condition that the
    // wizard presets the standard rule.
    ASSERT_TRUE(form.rbStandardRule->isChecked());

    // Next through the pages, setting each page's values as it shows, until
    // the last page.
    std::vector<int> visited;
    // The loop normally ends when Next is disabled or hidden. The limit of 30 steps keeps a wizard
    // that circles between pages from hanging the test; the check of the save button after the
    // loop then names the page reached.
    for (int step = 0; step < 30; ++step) {
        // Taken before Next is clicked, so that the state after the click can be compared with it.
        // Pages without a case below are passed with the values they already show.
        const int page = flow->State();
        visited.push_back(page);
        switch (page) {
        case 21: // practice
            // In these yes/no groups item 0 is the yes and item 1 the no: practice and training
            // are turned off with 1, qualifying is turned on with 0.
            choose("rgYNPractice", 1);
            break;
        case 1: // training
            choose("rgYNTraining", 1);
            break;
        case 3: // qualifying
            choose("rgYNQualy", 0);
            choose("rgRaceModeQualy", 1);
            break;
        case 4: // qualifying times and counts
            ControlOf<QTimeEdit>(form, "tedtRaceTimeQualy")->setTime(QTime(0, 5, 0));
            spin("sedtnrOfQualy", 2);
            spin("sedtNrOfCountedQualy", 1);
            spin("sedtNrOfMaxDrInH", 10);
            break;
        case 7: // final levels
            spin("sedtNrOfMaxDrInSandF", 10);
            // Letter A at the main and the 1/2 level gives one group each; the dash leaves the
            // remaining levels without a group.
            letter("cbFinalGroups", QStringLiteral("A"));
            letter("cbSubFinalGroups2", QStringLiteral("A"));
            letter("cbSubFinalGroups4", QStringLiteral("-"));
            letter("cbSubFinalGroups8FF", QStringLiteral("-"));
            letter("cbSubFinalGroupsMix", QStringLiteral("-"));
            // Six drivers go straight into the main final and four into the 1/2 final. With the
            // two who move up, set on page 17, the main final holds 6 + 2 = 8 drivers, within the
            // limit of 10 entered above.
            spin("sedtNrOfDirectDrInA", 6);
            spin("sedtNrOfDirectDrIn2", 4);
            // Club finals of five minutes, as the qualifying heats.
            ControlOf<QTimeEdit>(form, "tedtRaceTimeA")->setTime(QTime(0, 5, 0));
            ControlOf<QTimeEdit>(form, "tedtRaceTime2")->setTime(QTime(0, 5, 0));
            break;
        case 17: // move-up
            // Two move up into the main final, and the second count stays at zero. Both are
            // checked separately after the save, as GetMoveUps() and GetMoveUpsBetter().
            spin("sedtMoveUpInA", 2);
            spin("sedtBetterAorBInFinal", 0);
            break;
        default:
            break;
        }
        // Catches a control that was missing in one of the lambdas or in Type; without it the
        // wizard would go on with a half-filled page.
        if (::testing::Test::HasFatalFailure())
            return;
        // The pictures are taken after the page's values are set and before Next leaves the page.
        if (page == 7)
            walk.Grab("rule-final-levels", &form);
        if (page == 17)
            walk.Grab("rule-move-up", &form);
        // isVisible() is true just when the button's parents are shown as well, so on a hidden
        // window the loop would end at its first page.
        if (!form.btnNext->isEnabled() || !form.btnNext->isVisible())
            break;
        form.btnNext->click();
        // An unchanged state means the page refused to go on. Returning here avoids filling the
        // same page again until the step limit, and the last box, if there was one, tells the
        // reason.
        if (flow->State() == page) {
            ADD_FAILURE() << "Next stays on rule page " << page << "; boxes: "
                          << (boxes.Shown.empty() ? std::string() : boxes.Shown.back().Text.toStdString());
            return;
        }
    }
    walk.Grab("rule-last-page", &form);
    ASSERT_TRUE(form.btnSave->isEnabled()) << "Save is not offered on page " << flow->State();
    // Boxes from the wizard's pages are already in the list. If one was shown before and three are
    // there after the save, indexes 1 and 2 are reported as the save's own.
    const size_t shownBefore = boxes.Shown.size();
    form.btnSave->click();
    for (size_t i = shownBefore; i < boxes.Shown.size(); ++i)
        ADD_FAILURE() << "the rule's save said: " << boxes.Shown[i].Text.toStdString();
    EXPECT_EQ(flow->State(), TFlow_RuleAdministration::ListPage);
    walk.Grab("rule-saved", &form);

    TCore_MasterData &data = *(*walk.core).MasterData();
    // From here on the stored objects are read, not the form, so the checks cover what the save
    // really put into the master data.
    const TQOR_Rule *rule =
        data.Rules().FindFirst([](const TQOR_Rule &r) { return r.GetRuleName() == kRuleName; });
    ASSERT_NE(rule, nullptr) << "the rule is not in the master data";
    // Kept for the sections stage, which compares each section's rule id with this key.
    walk.ruleKey = int32_t(rule->GetKey());
    const TQOR_H_Scheme *qualy = data.HeatSchemes().FindByRule(rule->GetKey());
    ASSERT_NE(qualy, nullptr);
    EXPECT_EQ(qualy->GetHeatCount(), 2u);
    EXPECT_EQ(qualy->GetPhaseRun(), 0);
    const TQOR_F_Scheme *finals = data.FinalSchemes().FindByRule(rule->GetKey());
    ASSERT_NE(finals, nullptr);
    EXPECT_EQ(finals->GetLetters().main, u"A");
    EXPECT_EQ(finals->GetLetters().half, u"A");
    EXPECT_EQ(finals->GetDirectEntries().main, 6u);
    EXPECT_EQ(finals->GetDirectEntries().half, 4u);
    EXPECT_EQ(finals->GetMoveUps().intoMain, 2u);
    EXPECT_EQ(finals->GetMoveUpsBetter().intoMain, 0u);
    // The five minutes set on the page come back as 5 * 60 = 300 seconds.
    EXPECT_EQ(DurationSeconds(finals->GetRaceTimes().main), 300);
    EXPECT_EQ(DurationSeconds(finals->GetRaceTimes().half), 300);
    EXPECT_EQ(DurationSeconds(qualy->GetRaceTime()), 300);
    CloseDialog(walk, form);
}

// ---- The organiser and its track -----------------------------------------------

void CreateHostAndTrack(TWalk &walk) {
    TApp &app = (*walk.app);
    app.ShowTrackAdministration();
    auto *flow = OpenedDialog<TFlow_TrackAdministration>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_TrackAdministrationDlg &form = *flow->Form();
    TMessageBoxAnswers boxes;

    // The organiser is saved first because the track is added to it: the track is later looked up
    // through the organiser, not in a list of its own.
    Press(form, "btnNewHost");
    Type(form, "edtName", kHostName);
    Type(form, "edtLocation", QStringLiteral("Lakeside"));
    Type(form, "edtPhone", QStringLiteral("+41 44 555 01 02"));
    walk.Grab("organiser", &form);
    Press(form, "btnSave");
    // Fatal, since the pointer is followed in the next two steps.
    ASSERT_NE(flow->CurrentHost(), nullptr) << "the organiser is not selected after its save";
    ASSERT_EQ(flow->CurrentHost()->GetName(), kHostName);
    walk.hostKey = int32_t(flow->CurrentHost()->GetKey());

    Press(form, "btnNewTrack");
    Type(form, "edtTrackName", kTrackName);
    ControlOf<QSpinBox>(form, "sedtTrackLength")->setValue(180);
    // The lock time: no lap under 5 s counts.
    ControlOf<QDoubleSpinBox>(form, "sedtOffTime")->setValue(5.0);
    walk.Grab("track", &form);
    Press(form, "btnSave");
    // One list covers both saves. Any box counts as a failure, but a non-fatal one, so the
    // remaining checks still run.
    for (const auto &shown : boxes.Shown)
        ADD_FAILURE() << "the track administration said: " << shown.Text.toStdString();
    ASSERT_NE(flow->CurrentTrack(), nullptr);
    walk.trackKey = int32_t(flow->CurrentTrack()->GetKey());

    const TQOR_Host *host = (*walk.core).MasterData()->Hosts().FindByKey(uint32_t(walk.hostKey));
    ASSERT_NE(host, nullptr);
    const TQOR_Track *track = host->FindTrack(uint32_t(walk.trackKey));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetTrackName(), kTrackName);
    ASSERT_NE(track->GetGScheme(), nullptr);
    // The window takes seconds and the model keeps milliseconds: 5.0 becomes 5000.
    EXPECT_EQ(track->GetGScheme()->GetOffTime(), 5000);
    CloseDialog(walk, form);
}

// ---- The sections ------------------------------------------------------------

void CreateSections(TWalk &walk) {
    TApp &app = (*walk.app);
    app.ShowSectionAdministration();
    auto *flow = OpenedDialog<TFlow_SectionAdministration>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_SectionAdministrationDlg &form = *flow->Form();
    TMessageBoxAnswers boxes;
    for (int s = 0; s < 2; ++s) {
        Press(form, "btnAdd");
        // The sign-up sheet refers to sections by these same codes, so both must be stored before
        // the import runs.
        Type(form, "edtCode", QString::fromLatin1(kSectionCodes[s]));
        Type(form, "edtName", QString::fromLatin1(kSectionNames[s]));
        ControlOf<QComboBox>(form, "cbType")->setCurrentIndex(s == 0 ? 3 : 1); // electric, nitro
        ControlOf<QComboBox>(form, "cbScale")->setCurrentIndex(s == 0 ? 4 : 5); // 1:10, 1:8
        // The action that opens the chooser is handed over as a callback, together with the rule
        // name to filter by. The edit field is then checked, since the section's link to the rule
        // comes from this choice.
        ASSERT_TRUE(ChooseByFilter([&] { form.actChooseRule->trigger(); }, kRuleName)) << "the rule chooser";
        EXPECT_EQ(ControlOf<QLineEdit>(form, "edtRule")->text(), kRuleName);
        if (s == 1)
            walk.Grab("section", &form);
        Press(form, "btnSave");
    }
    for (const auto &shown : boxes.Shown)
        ADD_FAILURE() << "the section administration said: " << shown.Text.toStdString();
    walk.Grab("sections", &form);
    // Runs after both saves, so it also notices if saving the second section disturbed the first.
    for (int s = 0; s < 2; ++s) {
        const TQOR_Section *section = (*walk.core).MasterData()->Sections().FindFirst(
            [&](const TQOR_Section &x) { return x.GetCode() == QLatin1String(kSectionCodes[s]); });
        ASSERT_NE(section, nullptr) << kSectionCodes[s];
        EXPECT_EQ(section->GetRuleId(), uint32_t(walk.ruleKey));
    }
    CloseDialog(walk, form);
}

// ---- Thirty persons typed in ---------------------------------------------------

// Each new person is stored with a first registration (in the online
// section); its transponder and car number go onto that registration's page.
void EnterPersons(TWalk &walk) {
    TApp &app = (*walk.app);
    app.ShowUserAdministration();
    auto *flow = OpenedDialog<TFlow_UserAdministration>(app);
    ASSERT_NE(flow, nullptr);
    TGUI_UserAdministrationDlg &form = *flow->Form();
    TMessageBoxAnswers boxes;
    TCore_MasterData &data = *(*walk.core).MasterData();

    for (int i = 0; i < kEnteredCount; ++i) {
        // Adds the person's index to every failure message raised in this pass.
        SCOPED_TRACE(i);
        Press(form, "btnAddUser");
        Type(form, "edtName", LastName(i));
        Type(form, "edtPrename", FirstName(i));
        Type(form, "edtLocation", QStringLiteral("Lakeside"));
        if (i == 0)
            walk.Grab("person-new", &form);
        Press(form, "btnSave");
        TQOR_User *person = flow->Current();
        ASSERT_NE(person, nullptr);
        ASSERT_EQ(person->GetLastName(), LastName(i));
        ASSERT_EQ(person->GetPilotCount(), 1) << "the new person has no first registration";

        // Its registration: the node under the person's node.
        QTreeWidgetItem *personNode = nullptr;
        // The node is found by the object it stands for, not by text or position, so the order of
        // the tree does not matter. An empty tree or a person without a node leaves the pointer
        // null, which the assertion below catches.
        QTreeWidgetItem *root = form.tvMaindata->topLevelItem(0);
        for (int n = 0; root && n < root->childCount() && !personNode; ++n) {
            if (NodeObject<TQOR_User>(root->child(n)) == person)
                personNode = root->child(n);
        }
        ASSERT_NE(personNode, nullptr);
        ASSERT_EQ(personNode->childCount(), 1);
        // Selecting the registration node switches the window to the registration's page. The
        // level is checked before typing, because the transponder and car fields belong to that
        // page.
        ClickNode(form.tvMaindata, personNode->child(0));
        ASSERT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slRegistration);
        Type(form, "edtTransponder1", TransponderOf(i));
        // The transponder sits in the driver's first car.
        ControlOf<QSpinBox>(form, "sedtCarId1")->setValue(1);
        if (i == 0)
            walk.Grab("person-registration", &form);
        // The second save of the pass: the first stored the person, this one stores the
        // registration, through the same button.
        Press(form, "btnSave");
        const TQOR_UserAdds *registration = person->GetPilot(0);
        ASSERT_NE(registration, nullptr);
        EXPECT_EQ(registration->GetTransponder1(), TransponderOf(i));
        EXPECT_EQ(registration->GetCarId(1), 1);
        // Keys are added in the order of the index, and the import stage continues the list, so
        // with an empty list at the start entry i belongs to person i.
        walk.personKeys.push_back(int32_t(person->GetKey()));
    }
    for (const auto &shown : boxes.Shown)
        ADD_FAILURE() << "the person administration said: " << shown.Text.toStdString();
    walk.Grab("persons", &form);
    // Holds on the condition that the master data had no persons before this stage.
    EXPECT_EQ(data.Users().Count(), kEnteredCount);
    CloseDialog(walk, form);
}

// ---- Ten persons imported ------------------------------------------------------

// The CSV file a club's sign-up sheet gives: persons with their entry in a
// section, transponder, its car and the start number; ';' between the
// cells.
QString WriteSignUpSheet(const QString &folder) {
    // The column heads are the captions the import wizard shows, so that its
    // Auto match pairs them.
    QString text = QStringLiteral("Name;First Name;Section;Transponder 1;Car 1;Driver number\r\n");
    // The numbering goes on where the typed persons ended, so the sheet's names, transponders and
    // numbers come from the same functions with the next indexes.
    for (int i = kEnteredCount; i < kDriverCount; ++i) {
        // The first arg() call fills %1 to %4 in one pass, the second fills the remaining %5. The
        // fixed 1 between them is the cell for the first car.
        text += QStringLiteral("%1;%2;%3;%4;1;%5\r\n")
                    .arg(LastName(i), FirstName(i), QString::fromLatin1(kSectionCodes[SectionOf(i)]),
                         TransponderOf(i))
                    .arg(CarOf(i));
    }
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/signup-sheet.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // Latin-1 cannot hold every character; one outside it would be written as a question mark, and
    // the person would then not be found by name after the import.
    file.write(text.toLatin1());
    // The file object is destroyed on return, which flushes and closes the file before the import
    // opens it. An empty path, returned above, tells the caller that it could not be written.
    return path;
}

void ImportPersons(TWalk &walk) {
    TApp &app = (*walk.app);
    const QString csv = WriteSignUpSheet(walk.folder + QStringLiteral("/Import"));
    ASSERT_FALSE(csv.isEmpty());
    app.ShowDataImport();
    auto *flow = OpenedDialog<TFlow_DataImport>(app);
    ASSERT_NE(flow, nullptr);
    // Stands in for the file dialog, which would otherwise wait for a user. The lambda refers to
    // the local path, so it may be called just while this function runs.
    flow->SetFileChooser([&](QWidget *, const QString &, const QString &) { return csv; });
    TGUI_DataImportDlg &form = *flow->Form();

    // The file: a CSV file (kind 2).
    ControlOf<QRadioButton>(form, "rbImportFile2")->click();
    form.actChooseFile->trigger();
    EXPECT_EQ(ControlOf<QLineEdit>(form, "edtImportFile")->text().isEmpty(), false);
    walk.Grab("import-file", &form);
    Press(form, "btnNext");
    // The data kind: persons with their entries.
    ControlOf<QRadioButton>(form, "rbImportScheme11")->click();
    walk.Grab("import-data-kind", &form);
    Press(form, "btnNext");
    // The columns paired by their captions.
    Press(form, "btnAutoMatch");
    walk.Grab("import-fields", &form);
    Press(form, "btnNext");
    // Created right before the import starts, so the first box in the list is the import's own
    // message.
    TMessageBoxAnswers boxes;
    Press(form, "btnImport");
    // The appearance of a message box is taken as the end of the import; events are processed
    // while waiting.
    ASSERT_TRUE(PumpUntil([&] { return !boxes.Shown.empty(); })) << "the import never ended";
    walk.Grab("import-done", &form);
    EXPECT_EQ(boxes.Shown.size(), 1u);
    // What the import said, and its log, for a failure below.
    const QString said = boxes.Shown.empty() ? QString() : boxes.Shown.front().Text;
    // The log is gathered when a person is missing: the streamed text of a passed assertion is not
    // evaluated. fileName() returns the path given to QFile, so the word is looked for in the
    // folders too. At most 3000 bytes are taken from each log.
    const auto importLog = [&] {
        QString text = said;
        QDirIterator it(walk.folder + QStringLiteral("/Logfile"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile log(it.next());
            if (log.fileName().contains(QStringLiteral("Import")) && log.open(QIODevice::ReadOnly))
                text += QStringLiteral("\n") + QString::fromUtf8(log.readAll().left(3000));
        }
        return text.toStdString();
    };
    CloseDialog(walk, form);

    TCore_MasterData &data = *(*walk.core).MasterData();
    for (int i = kEnteredCount; i < kDriverCount; ++i) {
        SCOPED_TRACE(i);
        const TQOR_User *person = data.Users().FindFirst([&](const TQOR_User &p) {
            return p.GetLastName() == LastName(i) && p.GetFirstName() == FirstName(i);
        });
        ASSERT_NE(person, nullptr) << "not imported; the import said: " << importLog();
        const TQOR_Section *section = data.Sections().FindFirst(
            [&](const TQOR_Section &x) { return x.GetCode() == QLatin1String(kSectionCodes[SectionOf(i)]); });
        ASSERT_NE(section, nullptr);
        // The registration is fetched by the section named in the person's row, which proves that
        // the entry landed in the right one and not just that some entry exists.
        const TQOR_UserAdds *registration = person->FindPilotOfSection(section->GetKey());
        ASSERT_NE(registration, nullptr) << "no entry in " << kSectionCodes[SectionOf(i)];
        EXPECT_EQ(registration->GetTransponder1(), TransponderOf(i));
        EXPECT_EQ(registration->GetCarId(1), 1);
        // The start number comes from the sheet's last column and differs from the car number
        // checked above, which is 1 for each driver.
        EXPECT_EQ(registration->GetPilotNr(), uint32_t(CarOf(i)));
        walk.personKeys.push_back(int32_t(person->GetKey()));
    }
}

} // namespace

// The order of the stages matters: sections need the stored rule, and the import needs the section
// codes. A failed assertion leaves just the stage it is in, so the test for failures after a stage
// is what stops the walk. It also reacts to non-fatal failures, so no stage builds on data already
// found wrong.
void WalkMasterData(TWalk &walk) {
    ASSERT_NE(walk.core, nullptr);
    (*walk.mdi).show();
    CreateRule(walk);
    if (::testing::Test::HasFailure())
        return;
    CreateHostAndTrack(walk);
    if (::testing::Test::HasFailure())
        return;
    CreateSections(walk);
    if (::testing::Test::HasFailure())
        return;
    EnterPersons(walk);
    if (::testing::Test::HasFailure())
        return;
    ImportPersons(walk);
    // Counts the keys of the typed and the imported persons together.
    EXPECT_EQ(walk.personKeys.size(), size_t(kDriverCount));
}
