#pragma once
// What the export wizard decides without its window: which page Next and
// Back lead to, which buttons each page offers, how the archive part boxes
// and the master-table boxes follow each other, and which tables and
// sections a master-data export takes. The dialog (DataExport.h) reads its
// controls into these values, asks here and shows the answer.
//
// No widgets, no database.

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

// The pages of the export wizard.
namespace ExportPage {
constexpr int kFormat = 0;
constexpr int kParts = 1;
constexpr int kDataKind = 2;
constexpr int kColumns = 3;
constexpr int kChampionship = 4;
constexpr int kRun = 5;
constexpr int kTables = 6;
constexpr int kSections = 7;
constexpr int kCount = 8;
} // namespace ExportPage

// A check box as the rules see it.
struct TExportBox {
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
    bool operator==(const TExportBox &other) const {
        return Checked == other.Checked && Enabled == other.Enabled && Visible == other.Visible;
    }
};

// What decides where Next and Back go.
struct TExportFlow {
    int Format = 3;              // ExportFormat of exchange/DataExport.h
    bool ChampionshipData = false;
    bool MasterData = false;
    bool SectionBox = false;     // cbSection on the tables page
};

// What decides which buttons a page offers.
struct TExportPageInputs {
    bool TargetFolderExists = false;
    // The job's IsReady: the folder exists and a part is enabled.
    bool JobReady = false;
    bool AnyColumnTicked = false;
    bool AnyTableBox = false;
    bool AnySectionTicked = false;
    bool ChampionshipSelected = false;
    // An export is under way.
    bool Running = false;
};

struct TExportButtons {
    bool BackEnabled = false;
    bool NextEnabled = false;
    bool ExportEnabled = false;
    bool CancelEnabled = true;
    bool CloseVisible = false;
    bool operator==(const TExportButtons &other) const {
        return BackEnabled == other.BackEnabled && NextEnabled == other.NextEnabled
               && ExportEnabled == other.ExportEnabled && CancelEnabled == other.CancelEnabled
               && CloseVisible == other.CloseVisible;
    }
};

// ---- The archive part boxes (page 1) ------------------------------------------

enum class TExportPartBox {
    MasterData,       // cbMasterData
    Championship,     // cbChampionship
    AddOnData,        // cbAddOnData
    EventData,        // cbEventData
    EventAsTemplate,  // cbEventAsTemplate
    EventReports,     // cbEventReports
    Configuration,    // cbConfiguration
    ReportTemplates,  // cbReportTemplates
    EventLog,         // cbEventLog
};
constexpr int kExportPartBoxCount = 9;

class TExportPartBoxes {
public:
    // As the form is created: nothing checked; the event-as-template,
    // event-report and report-template boxes disabled; the message-log box
    // hidden. Master data, a championship and the event are all offered.
    TExportPartBoxes();

    TExportBox &operator[](TExportPartBox box) { return m_boxes[size_t(box)]; }
    const TExportBox &operator[](TExportPartBox box) const { return m_boxes[size_t(box)]; }
    static const char *ObjectName(TExportPartBox box);
    static int BoxTextId(TExportPartBox box);

    // The user (or the wizard) set the box to checked: the box takes the
    // state and, when that was a change, its rule runs on the others. The
    // rules' own changes start no further rules.
    void Change(TExportPartBox box, bool checked);
    // What the wizard does at its start and after every export: the master,
    // event, add-on, configuration and message-log boxes unchecked (each
    // through Change).
    void ResetForInit();

private:
    void Rule(TExportPartBox box);
    std::array<TExportBox, kExportPartBoxCount> m_boxes{};
};

// ---- The master-table boxes (page 6) ------------------------------------------

enum class TExportTableBox {
    Section,      // cbSection
    Rule,         // cbRule
    Pilot,        // cbPilot
    Host,         // cbHost
    Track,        // cbTrack
    Club,         // cbClub
    Team,         // cbTeam
    Block,        // cbBlock
    Transponder,  // cbTransponder
};
constexpr int kExportTableBoxCount = 9;

class TExportTableBoxes {
public:
    // As the form is created: nothing checked; the rule, team, block and
    // transponder boxes disabled, and the person and track boxes too until
    // the section or host box is checked.
    TExportTableBoxes();

    TExportBox &operator[](TExportTableBox box) { return m_boxes[size_t(box)]; }
    const TExportBox &operator[](TExportTableBox box) const { return m_boxes[size_t(box)]; }
    static const char *ObjectName(TExportTableBox box);
    static int BoxTextId(TExportTableBox box);
    // The tables a checked box adds to the job, in their order.
    static QStringList TablesOf(TExportTableBox box);

    // A box set to checked; when that was a change the rules run: the rule
    // box stays disabled; the section box unchecks the rule box and sets
    // the person box to its state; the host box sets the track box to its
    // state; the person box is enabled exactly while the section box is
    // checked and the track box exactly while the host box is.
    void Change(TExportTableBox box, bool checked);
    // btnSelectOptions: the section, person, host, track and club boxes
    // checked in turn.
    void SelectOptions();
    // btnDeselectOptions: all nine unchecked in turn.
    void DeselectOptions();
    bool AnyChecked() const;
    // The tables of the checked boxes, box after box.
    QStringList CollectTables() const;

private:
    void Rules(TExportTableBox changed);
    std::array<TExportBox, kExportTableBoxCount> m_boxes{};
};

// ---- Sections (page 7) ----------------------------------------------------------

// One master section of the sections page.
struct TExportSectionEntry {
    uint32_t Key = 0;
    bool Ticked = false;
    // The section is bound to a rule; then its type and the keys of the
    // rule's six combined sections (0 for none).
    bool HasRule = false;
    int RuleType = 0;
    std::array<uint32_t, 6> CombinedKeys{};
};

// ---- The wizard ---------------------------------------------------------------

namespace TExportWizardState {
// The page Next leads to; the page itself where Next goes nowhere.
int NextPage(int page, const TExportFlow &flow);
// The page Back leads to; the page itself where Back goes nowhere.
int BackPage(int page, const TExportFlow &flow);
// The buttons on entering the page (and while it stays shown): Close only
// on page 0, Back above page 0, Export only on the run page; Next by the
// page. While an export runs Back, Next and Export are disabled and Cancel
// (which stops the run) stays enabled.
TExportButtons PageButtons(int page, const TExportPageInputs &inputs);

// The export kind of data-kind button 1 to 12; 0 for any other number.
int ExportKindOfButton(int button);
// Data-kind buttons the form disables at its creation.
bool DataKindButtonDisabledAtStart(int button);

// The section keys of the ticked entries: a section without a rule adds
// nothing; a section whose rule has type 3 or 4 ("Open / Promo") adds the
// rule's combined sections first, then itself; a key is added only once
// and never 0.
QList<uint32_t> CollectSections(const std::vector<TExportSectionEntry> &entries);
} // namespace TExportWizardState
