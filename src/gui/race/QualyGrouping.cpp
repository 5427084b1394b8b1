/*
 * Builds the texts, control boxes and numbering steps used when drivers are sorted into qualifying
 * groups. The free functions keep no state: callers pass in widgets, managers and the conflict
 * list, and most of them accept a null manager as "no section". TQualyNumbering holds its setup
 * and, once ConnectButtons has run, turns a button click into a step that fetches the current
 * group manager, may ask a question, changes the numbers and refills the tree. Button states and
 * hooks follow last, because they have to reflect the manager after the change.
 */
#include "gui/race/QualyGrouping.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/BaseForm.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/GroupTree.h"
#include "model/Club.h"
#include "model/ConflictMsg.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/phases/GroupManager.h"
#include "race/SectionManager.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kNoGroupsText = 17871;

// The English text of missing championship data, shown when the language
// text does not take a year and a section name.
const QString kChampionshipFallback = QStringLiteral("Champinshipdata for year %d are not available [ %s ]");

// The letters of the C-style placeholders of a text ("%d", "%5s" ...), in
// order; "%%" is none.
QString PlaceholderLetters(const QString &text) {
    // "%%" is the first alternative so that both signs are consumed as one match. Otherwise the
    // second sign of "%%d" would be read as the start of "%d". Group 2 holds the bare letter
    // without flags, width or precision: "%-5s, 100%%, %d" gives "sd".
    static const QRegularExpression placeholder(QStringLiteral("%(%|[-0+#]*[0-9]*(?:\\.[0-9]+)?([sdiu]))"));
    QString letters;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(1) != QStringLiteral("%"))
            letters += match.captured(2);
    }
    return letters;
}

} // namespace

// ---- Texts ---------------------------------------------------------------------------

QString TooFewPlacesText(const ITextSource &texts, int participants, int groupCount, int driversPerGroup) {
    const QString cr = QStringLiteral("\r");
    // The sum line is built from the arguments: 4 groups of 10 drivers give "4 * 10 = 40", to be
    // compared with the participant count two lines above it.
    return texts.GetText(TextId(12355)) + cr + cr + texts.GetText(TextId(12356)) + QString::number(participants) + cr +
           texts.GetText(TextId(12357)) +
           QStringLiteral("%1 * %2 = %3").arg(groupCount).arg(driversPerGroup).arg(groupCount * driversPerGroup) + cr +
           cr + texts.GetText(TextId(12358)) + cr + texts.GetText(TextId(12359)) + cr + texts.GetText(TextId(12360));
}

QString ChampionshipMissingText(const ITextSource &texts, int year, const QString &sectionName) {
    const QString text = texts.GetText(TextId(11014));
    const QString letters = PlaceholderLetters(text);
    // The size is tested first because at(0) and at(1) need two letters. The order matters as
    // well, since the values are passed as year, then name: "du" or "sd" selects the fallback,
    // while "ds", "is" and "us" keep the language text. An empty text yields no letters and so
    // also takes the fallback.
    const bool usable = letters.size() == 2 && QStringLiteral("diu").contains(letters.at(0)) && letters.at(1) == u's';
    return FillPlaceholders(usable ? text : kChampionshipFallback, {year, sectionName});
}

QString GroupsNotBuiltText(const ITextSource &texts, int arrangementMode, int currentYear,
                           const QString &sectionName) {
    if (arrangementMode == 6 || arrangementMode == 7) {
        // With a current year of 2024, mode 6 names 2023 and mode 7 names 2024.
        const int year = currentYear - (arrangementMode == 6 ? 1 : 0);
        return ChampionshipMissingText(texts, year, sectionName);
    }
    return texts.GetText(TextId(kNoGroupsText));
}

QString RemoveGroupQuestion(const ITextSource &texts, const TQOR_Group &group) {
    return texts.GetText(TextId(12361)) + QStringLiteral("\r\r>> ") + group.GetDisplayName(texts);
}

// ---- Form ----------------------------------------------------------------------------

TGroupCounterControls BuildGroupCounterControls(QWidget *parent, const char *boxName) {
    TGroupCounterControls c;
    c.gbCounters = Named(new QGroupBox(parent), boxName, TextId(2969));
    auto *layout = new QGridLayout(c.gbCounters);
    layout->addWidget(Named(new QLabel(c.gbCounters), "lblParticipants", TextId(2970)), 0, 0);
    c.lParticipants = Named(new QLabel(QStringLiteral("0"), c.gbCounters), "lParticipants");
    layout->addWidget(c.lParticipants, 0, 1);
    layout->addWidget(Named(new QLabel(c.gbCounters), "lblErrorMessages", TextId(2971)), 1, 0);
    c.lErrorMessages = Named(new QLabel(QStringLiteral("0"), c.gbCounters), "lErrorMessages");
    layout->addWidget(c.lErrorMessages, 1, 1);
    c.iError = Named(new QLabel(c.gbCounters), "iError");
    // The icon comes from the parent's style, so it matches the look of the surrounding form. It
    // stays hidden until a caller shows it.
    c.iError->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16));
    c.iError->setVisible(false);
    layout->addWidget(c.iError, 1, 2);
    return c;
}

TNumberingControls BuildNumberingPage(QWidget *page, const TNumberingPageTexts &texts) {
    TNumberingControls c;
    // Constructing the layout with the page installs it there, so the page must not have a layout
    // yet; Qt refuses a second one.
    auto *column = new QVBoxLayout(page);
    c.Pilots = BuildPilotNumberControls(page, texts.Pilots);
    column->addWidget(c.Pilots.gbNumbers);
    auto *groupNumbers = Named(new QGroupBox(page), "gbGroupNumbers", texts.GroupBoxTextId);
    auto *inner = Named(new QGroupBox(groupNumbers), texts.GroupInnerName, texts.GroupInnerTextId);
    (new QVBoxLayout(groupNumbers))->addWidget(inner);
    auto *buttons = new QHBoxLayout(inner);
    c.btnCreateGroupNumber = Named(new QPushButton(inner), "btnCreateGroupNumber", texts.CreateGroupTextId);
    c.btnResetGroupNumber = Named(new QPushButton(inner), "btnResetGroupNumber", texts.ResetGroupTextId);
    buttons->addWidget(c.btnCreateGroupNumber);
    buttons->addWidget(c.btnResetGroupNumber);
    column->addWidget(groupNumbers);
    // The stretch takes up the spare height and keeps both boxes at the top of the page.
    column->addStretch(1);
    return c;
}

// ---- Controller ----------------------------------------------------------------------

TQOR_Section *FillQualySectionBox(QComboBox *box, const TRace_SectionManager &sections,
                                  const TCore_MasterData *masterData) {
    TCore_MasterDataSettings display;
    if (masterData)
        display = masterData->Settings();
    {
        // Filling would otherwise emit index changes for a half-filled box. As the blocker also
        // holds back the change to the first entry, the caller has to act on the returned section
        // itself.
        const QSignalBlocker block(box);
        FillSectionComboBox(box, sections, 3, true, true, display);
    }
    // The item data carries the section key, which is looked up again in the manager. Entry 0 is
    // used whatever the current index is.
    return box->count() > 0 ? sections.FindByKey(box->itemData(0).toUInt()) : nullptr;
}

void EnableNumberingButtons(const TPilotNumberControls &pilots, QPushButton *createGroupNumber,
                            QPushButton *resetGroupNumber, const TRace_GroupManager *manager, bool canNumberGroups) {
    // Each test checks the manager before calling it, so a null manager disables every button here
    // except btnCreateGroupNumber, which follows canNumberGroups alone.
    const bool hasGroups = manager && manager->GetGroupCount() > 0;
    pilots.btnCreatePilotNumber->setEnabled(hasGroups);
    pilots.btnCreateCrossPilotNr->setEnabled(hasGroups);
    pilots.btnResetPilotNumber->setEnabled(manager && manager->AllPilotNumbersAssigned());
    pilots.btnResetCrossPilotNr->setEnabled(manager && manager->AllPilotNumbersAssignedInAllSections());
    createGroupNumber->setEnabled(canNumberGroups);
    resetGroupNumber->setEnabled(manager && manager->HasGroupNumbers());
}

void FillConflictList(TConflictGrid *grid, std::unique_ptr<TQOR_ErrorMsgList> &conflicts,
                      const TRace_GroupManager *manager) {
    // The grid holds a plain pointer into the list owned by `conflicts`, so it must be detached
    // before reset() destroys that list.
    if (grid)
        grid->SetConflicts(nullptr);
    conflicts.reset();
    if (manager)
        conflicts = manager->BuildConflictList();
    // Ownership stays with `conflicts`, which must outlive the grid's use of it. Without a manager
    // it is null here and the grid shows no list.
    if (grid)
        grid->SetConflicts(conflicts.get());
}

// ---- Numbering -----------------------------------------------------------------------

void TQualyNumbering::ConnectButtons(QObject *receiver) {
    // The lambdas capture this object, while the connections end with the receiver. This object
    // must therefore stay at its address for as long as the receiver lives. A second call would
    // connect the buttons twice and run each step twice per click.
    const TPilotNumberControls &pilots = *m_setup.Pilots;
    QObject::connect(pilots.btnCreatePilotNumber, &QPushButton::clicked, receiver, [this] { CreatePilotNumber(); });
    QObject::connect(pilots.btnResetPilotNumber, &QPushButton::clicked, receiver, [this] { ResetPilotNumber(); });
    QObject::connect(pilots.btnCreateCrossPilotNr, &QPushButton::clicked, receiver, [this] { CreateCrossPilotNr(); });
    QObject::connect(pilots.btnResetCrossPilotNr, &QPushButton::clicked, receiver, [this] { ResetCrossPilotNr(); });
    QObject::connect(m_setup.CreateGroupNumber, &QPushButton::clicked, receiver, [this] { CreateGroupNumber(); });
    QObject::connect(m_setup.ResetGroupNumber, &QPushButton::clicked, receiver, [this] { ResetGroupNumber(); });
}

// The manager is fetched anew for each step, so a change of section takes effect without
// reconnecting. The test is needed because calling an empty std::function throws.
TRace_GroupManager *TQualyNumbering::Manager() const {
    return m_setup.Manager ? m_setup.Manager() : nullptr;
}

// A missing callback or text source counts as "no", so without them the reset steps do nothing,
// and the create steps run only where no question is due.
bool TQualyNumbering::Confirmed(int textId) const {
    return m_setup.Confirm && m_setup.Texts && m_setup.Confirm(m_setup.Texts->GetText(TextId(textId)));
}

void TQualyNumbering::Refill() const {
    if (TFlow_GroupTree *tree = m_setup.Tree ? m_setup.Tree() : nullptr)
        tree->Refill();
}

void TQualyNumbering::Run(const std::function<void()> &hook) {
    if (hook)
        hook();
}

void TQualyNumbering::CreatePilotNumber() {
    TRace_GroupManager *manager = Manager();
    // The question is due only when every driver already has a number; otherwise numbering starts
    // at once.
    if (!manager || (manager->AllPilotNumbersAssigned() && !Confirmed(12487)))
        return;
    {
        // The inner block ends the busy cursor before the tree is refilled and the hooks run.
        TBusyCursor busy;
        manager->AssignPilotNumbers(m_setup.Pilots->cbConsecutivelyNr->isChecked(),
                                    uint32_t(m_setup.Pilots->sedtOffset->value()));
    }
    Refill();
    Run(m_setup.SetButtons);
    Run(m_setup.PilotNumbersChanged);
}

void TQualyNumbering::ResetPilotNumber() {
    TRace_GroupManager *manager = Manager();
    if (!manager || !Confirmed(12520))
        return;
    {
        TBusyCursor busy;
        manager->ResetPilotNumbers();
    }
    Refill();
    m_setup.Pilots->btnResetPilotNumber->setEnabled(false);
    // The state across all sections is asked from the manager again, as this step took back the
    // numbers of one section only.
    m_setup.Pilots->btnResetCrossPilotNr->setEnabled(manager->AllPilotNumbersAssignedInAllSections());
    Run(m_setup.PilotNumbersChanged);
}

void TQualyNumbering::CreateCrossPilotNr() {
    TRace_GroupManager *manager = Manager();
    if (!manager || (manager->AllPilotNumbersAssignedInAllSections() && !Confirmed(12487)))
        return;
    {
        TBusyCursor busy;
        const bool byCountry = m_setup.Pilots->cbEfraCrossPilotNr->isChecked();
        if (m_setup.MasterData) {
            manager->AssignPilotNumbersAcrossSections(byCountry, m_setup.MasterData->Countries(), *m_setup.Texts);
        } else if (m_setup.Engine) {
            // The empty list lives only for this call. With neither master data nor engine nothing
            // is assigned, yet the refill and the hooks below still run.
            const TQOR_CountryList none(*m_setup.Engine);
            manager->AssignPilotNumbersAcrossSections(byCountry, none, *m_setup.Texts);
        }
    }
    Refill();
    Run(m_setup.SetButtons);
    Run(m_setup.PilotNumbersChanged);
}

void TQualyNumbering::ResetCrossPilotNr() {
    TRace_GroupManager *manager = Manager();
    if (!manager || !Confirmed(12520))
        return;
    {
        TBusyCursor busy;
        manager->ResetPilotNumbersAcrossSections();
    }
    Refill();
    // Numbers are gone in all sections, so both reset buttons can be switched off without asking
    // the manager.
    m_setup.Pilots->btnResetPilotNumber->setEnabled(false);
    m_setup.Pilots->btnResetCrossPilotNr->setEnabled(false);
    Run(m_setup.PilotNumbersChanged);
}

void TQualyNumbering::CreateGroupNumber() {
    TRace_GroupManager *manager = Manager();
    if (!manager || (manager->HasGroupNumbers() && !Confirmed(12521)))
        return;
    manager->AssignGroupNumbers(m_setup.StoreGroupNumbers);
    Refill();
    // The manager is asked rather than assuming success, so the button stays off if no group
    // received a number.
    m_setup.ResetGroupNumber->setEnabled(manager->HasGroupNumbers());
    Run(m_setup.GroupNumbersChanged);
}

void TQualyNumbering::ResetGroupNumber() {
    TRace_GroupManager *manager = Manager();
    if (!manager || !Confirmed(12522))
        return;
    {
        TBusyCursor busy;
        manager->ResetGroupNumbers();
    }
    Refill();
    m_setup.ResetGroupNumber->setEnabled(false);
    Run(m_setup.GroupNumbersChanged);
}
