/*
 * Holds the decisions of the export wizard as plain rules on values: the page paths, the button
 * states, the way ticked boxes affect each other, and the tables and sections a master-data export
 * takes. The two box classes keep their states in arrays indexed by the box enums; a tick enters
 * through Change, which runs the rules on the dependent boxes. The wizard functions keep no state:
 * the caller passes the page and its current choices on each call. The same choices must therefore
 * reach NextPage and BackPage, or the way back differs from the way forward.
 */
#include "gui/exchange/ExportWizardState.h"

#include "common/TextSource.h"


namespace {
// Splits the page paths in two: a Format of 3, also the default in TExportFlow, takes the archive
// pages, and every other value takes the data-kind and column pages.
constexpr int kArchiveFormat = 3;
} // namespace

// ---- TExportPartBoxes -------------------------------------------------------------

TExportPartBoxes::TExportPartBoxes() {
    (*this)[TExportPartBox::EventAsTemplate].Enabled = false;
    (*this)[TExportPartBox::EventReports].Enabled = false;
    (*this)[TExportPartBox::ReportTemplates].Enabled = false;
    (*this)[TExportPartBox::EventLog].Visible = false;
}

// The names stand in the order of TExportPartBox, since the enum value is the index. A box added
// to the enum and the count but not here would yield a null pointer.
const char *TExportPartBoxes::ObjectName(TExportPartBox box) {
    static const char *const names[kExportPartBoxCount] = {
        "cbMasterData",  "cbChampionship",   "cbAddOnData",       "cbEventData", "cbEventAsTemplate",
        "cbEventReports", "cbConfiguration", "cbReportTemplates", "cbEventLog",
    };
    return names[size_t(box)];
}

// Gives the id of the caption, not the text. The ids follow the enum and not their own numbers:
// EventData at index 3 has 5104, EventAsTemplate at index 4 has 5136.
int TExportPartBoxes::BoxTextId(TExportPartBox box) {
    static const int ids[kExportPartBoxCount] = {TextId(5103), TextId(5119), TextId(5118),
                                                 TextId(5104), TextId(5136), TextId(5105),
                                                 TextId(5106), TextId(5134), TextId(5107)};
    return ids[size_t(box)];
}

// Enabled is not looked at, so a disabled box can be set from code as well. Setting the state a
// box already has leaves the other boxes untouched.
void TExportPartBoxes::Change(TExportPartBox box, bool checked) {
    TExportBox &target = (*this)[box];
    if (target.Checked == checked)
        return;
    // Stored before the rule runs, because Rule reads the new state back from the box.
    target.Checked = checked;
    Rule(box);
}

void TExportPartBoxes::Rule(TExportPartBox box) {
    // Writes the state directly instead of calling Change. Through Change, unticking a ticked
    // EventData would run its own rule, which offers MasterData and Championship again and so
    // works against the rule in progress.
    auto off = [this](TExportPartBox b) {
        (*this)[b].Checked = false;
        (*this)[b].Enabled = false;
    };
    const bool checked = (*this)[box].Checked;
    switch (box) {
    case TExportPartBox::MasterData:
        // Master data, a championship and the event exclude each other;
        // unchecking one offers the other two again.
        if (checked) {
            off(TExportPartBox::Championship);
            off(TExportPartBox::EventData);
        } else {
            (*this)[TExportPartBox::Championship].Enabled = true;
            (*this)[TExportPartBox::EventData].Enabled = true;
        }
        break;
    case TExportPartBox::Championship:
        if (checked) {
            off(TExportPartBox::MasterData);
            off(TExportPartBox::EventData);
        } else {
            (*this)[TExportPartBox::MasterData].Enabled = true;
            (*this)[TExportPartBox::EventData].Enabled = true;
        }
        break;
    // Ticking the event only offers its two dependent boxes and leaves them unticked; unticking it
    // also clears them, so no tick stays behind in a disabled box.
    case TExportPartBox::EventData:
        (*this)[TExportPartBox::EventAsTemplate].Enabled = checked;
        (*this)[TExportPartBox::EventReports].Enabled = checked;
        if (checked) {
            off(TExportPartBox::MasterData);
            off(TExportPartBox::Championship);
        } else {
            (*this)[TExportPartBox::EventAsTemplate].Checked = false;
            (*this)[TExportPartBox::EventReports].Checked = false;
            (*this)[TExportPartBox::MasterData].Enabled = true;
            (*this)[TExportPartBox::Championship].Enabled = true;
        }
        break;
    // Unlike the event's dependent boxes, the report templates are ticked along with the
    // configuration. The user can then untick them alone, as their own change has no rule.
    case TExportPartBox::Configuration:
        (*this)[TExportPartBox::ReportTemplates].Enabled = checked;
        (*this)[TExportPartBox::ReportTemplates].Checked = checked;
        break;
    default:
        break;
    }
}

// The dependent boxes need no call here: unticking EventData clears EventAsTemplate and
// EventReports, and unticking Configuration clears ReportTemplates.
void TExportPartBoxes::ResetForInit() {
    Change(TExportPartBox::MasterData, false);
    Change(TExportPartBox::EventData, false);
    Change(TExportPartBox::AddOnData, false);
    Change(TExportPartBox::Configuration, false);
    Change(TExportPartBox::EventLog, false);
}

// ---- TExportTableBoxes ------------------------------------------------------------

TExportTableBoxes::TExportTableBoxes() {
    // Boxes start out enabled by default, so the disabled ones are named here. Pilot and Track get
    // the state that Rules would give them while Section and Host are unticked.
    for (TExportTableBox box : {TExportTableBox::Rule, TExportTableBox::Team, TExportTableBox::Block,
                                TExportTableBox::Transponder, TExportTableBox::Pilot, TExportTableBox::Track})
        (*this)[box].Enabled = false;
}

const char *TExportTableBoxes::ObjectName(TExportTableBox box) {
    static const char *const names[kExportTableBoxCount] = {
        "cbSection", "cbRule", "cbPilot", "cbHost", "cbTrack", "cbClub", "cbTeam", "cbBlock", "cbTransponder",
    };
    return names[size_t(box)];
}

int TExportTableBoxes::BoxTextId(TExportTableBox box) {
    static const int ids[kExportTableBoxCount] = {TextId(5140), TextId(5141), TextId(5142),
                                                  TextId(5143), TextId(5144), TextId(5145),
                                                  TextId(5146), TextId(5147), TextId(5148)};
    return ids[size_t(box)];
}

QStringList TExportTableBoxes::TablesOf(TExportTableBox box) {
    switch (box) {
    case TExportTableBox::Section:
        return {QStringLiteral("sections")};
    case TExportTableBox::Rule:
        return {QStringLiteral("rules"),    QStringLiteral("e_scheme"),  QStringLiteral("t_scheme"),
                QStringLiteral("h_scheme"), QStringLiteral("f_scheme"),  QStringLiteral("ch_scheme"),
                QStringLiteral("p_scheme"), QStringLiteral("points")};
    case TExportTableBox::Pilot:
        return {QStringLiteral("users"), QStringLiteral("user_adds")};
    case TExportTableBox::Host:
        return {QStringLiteral("host")};
    case TExportTableBox::Track:
        return {QStringLiteral("track"), QStringLiteral("g_scheme"), QStringLiteral("record")};
    case TExportTableBox::Club:
        return {QStringLiteral("clubs")};
    case TExportTableBox::Team:
        return {QStringLiteral("team")};
    case TExportTableBox::Block:
        return {QStringLiteral("association"), QStringLiteral("event_type")};
    case TExportTableBox::Transponder:
        return {QStringLiteral("transponder_set"), QStringLiteral("transponder_serie"), QStringLiteral("transponder")};
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new box is missing from it.
    return {};
}

void TExportTableBoxes::Change(TExportTableBox box, bool checked) {
    TExportBox &target = (*this)[box];
    if (target.Checked == checked)
        return;
    target.Checked = checked;
    Rules(box);
}

// Runs after each real change, whichever box it was. The enabled states are worked out anew every
// time, while the ticks of Pilot and Track are set only when Section or Host itself changed; a
// Pilot unticked by hand thus stays unticked when, say, Club changes.
void TExportTableBoxes::Rules(TExportTableBox changed) {
    TExportBox &section = (*this)[TExportTableBox::Section];
    TExportBox &host = (*this)[TExportTableBox::Host];
    (*this)[TExportTableBox::Rule].Enabled = false;
    if (changed == TExportTableBox::Section) {
        (*this)[TExportTableBox::Rule].Checked = false;
        (*this)[TExportTableBox::Pilot].Checked = section.Checked;
    }
    if (changed == TExportTableBox::Host)
        (*this)[TExportTableBox::Track].Checked = host.Checked;
    (*this)[TExportTableBox::Pilot].Enabled = section.Checked;
    (*this)[TExportTableBox::Track].Enabled = host.Checked;
}

// Section comes before Pilot and Host before Track: the rule of the first already ticks and
// enables the second, whose own call then changes nothing.
void TExportTableBoxes::SelectOptions() {
    for (TExportTableBox box : {TExportTableBox::Section, TExportTableBox::Pilot, TExportTableBox::Host,
                                TExportTableBox::Track, TExportTableBox::Club})
        Change(box, true);
}

void TExportTableBoxes::DeselectOptions() {
    for (int i = 0; i < kExportTableBoxCount; ++i)
        Change(TExportTableBox(i), false);
}

bool TExportTableBoxes::AnyChecked() const {
    for (const TExportBox &box : m_boxes) {
        if (box.Checked)
            return true;
    }
    return false;
}

// Goes by the ticks alone, in enum order and not in the order of ticking. After SelectOptions the
// list is sections, users, user_adds, host, track, g_scheme, record, clubs.
QStringList TExportTableBoxes::CollectTables() const {
    QStringList tables;
    for (int i = 0; i < kExportTableBoxCount; ++i) {
        if (m_boxes[size_t(i)].Checked)
            tables += TablesOf(TExportTableBox(i));
    }
    return tables;
}

// ---- The wizard ------------------------------------------------------------------

int TExportWizardState::NextPage(int page, const TExportFlow &flow) {
    // Page numbers are not the order of the path, as kTables and kSections lie above kRun. An
    // archive with master data and the section box goes 0, 1, 6, 7, 5; a table export goes 0, 2,
    // 3, 5.
    if (flow.Format != kArchiveFormat) {
        switch (page) {
        case ExportPage::kFormat:
            return ExportPage::kDataKind;
        case ExportPage::kDataKind:
            return ExportPage::kColumns;
        case ExportPage::kColumns:
            return ExportPage::kRun;
        default:
            return page;
        }
    }
    switch (page) {
    case ExportPage::kFormat:
        return ExportPage::kParts;
    case ExportPage::kParts:
        // Asked before MasterData, so the championship page wins if both flags are set; BackPage
        // asks in the same order.
        if (flow.ChampionshipData)
            return ExportPage::kChampionship;
        return flow.MasterData ? ExportPage::kTables : ExportPage::kRun;
    case ExportPage::kChampionship:
        return ExportPage::kRun;
    case ExportPage::kTables:
        return flow.SectionBox ? ExportPage::kSections : ExportPage::kRun;
    case ExportPage::kSections:
        return ExportPage::kRun;
    default:
        return page;
    }
}

int TExportWizardState::BackPage(int page, const TExportFlow &flow) {
    switch (page) {
    case ExportPage::kParts:
    case ExportPage::kDataKind:
        return ExportPage::kFormat;
    case ExportPage::kColumns:
        return ExportPage::kDataKind;
    case ExportPage::kChampionship:
    case ExportPage::kTables:
        return ExportPage::kParts;
    case ExportPage::kSections:
        return ExportPage::kTables;
    // The one page reached by several paths, so the page before it is derived from the choices in
    // the same way as in NextPage. No history of visited pages is kept.
    case ExportPage::kRun:
        if (flow.Format != kArchiveFormat)
            return ExportPage::kColumns;
        if (flow.ChampionshipData)
            return ExportPage::kChampionship;
        if (flow.MasterData)
            return flow.SectionBox ? ExportPage::kSections : ExportPage::kTables;
        return ExportPage::kParts;
    default:
        return page;
    }
}

TExportButtons TExportWizardState::PageButtons(int page, const TExportPageInputs &inputs) {
    TExportButtons buttons;
    buttons.CloseVisible = page == ExportPage::kFormat;
    buttons.BackEnabled = page > ExportPage::kFormat;
    buttons.ExportEnabled = page == ExportPage::kRun;
    buttons.CancelEnabled = true;
    switch (page) {
    case ExportPage::kFormat:
        buttons.NextEnabled = inputs.TargetFolderExists;
        break;
    case ExportPage::kParts:
        buttons.NextEnabled = inputs.JobReady;
        break;
    case ExportPage::kDataKind:
        buttons.NextEnabled = true;
        break;
    case ExportPage::kColumns:
        buttons.NextEnabled = inputs.AnyColumnTicked;
        break;
    case ExportPage::kChampionship:
        buttons.NextEnabled = inputs.ChampionshipSelected;
        break;
    case ExportPage::kTables:
        buttons.NextEnabled = inputs.AnyTableBox;
        break;
    case ExportPage::kSections:
        buttons.NextEnabled = inputs.AnySectionTicked;
        break;
    default:
        buttons.NextEnabled = false;
        break;
    }
    // Comes last so that it overrides whatever the page allowed above.
    if (inputs.Running) {
        buttons.BackEnabled = false;
        buttons.NextEnabled = false;
        buttons.ExportEnabled = false;
        buttons.CancelEnabled = true;
        buttons.CloseVisible = false;
    }
    return buttons;
}

// The kinds do not simply count up with the buttons: button 3 gives 6, button 11 gives 5 and
// button 12 gives 14. No button has kind 0, so 0 clearly means an invalid number.
int TExportWizardState::ExportKindOfButton(int button) {
    static const int kinds[12] = {3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 5, 14};
    return button >= 1 && button <= 12 ? kinds[button - 1] : 0;
}

bool TExportWizardState::DataKindButtonDisabledAtStart(int button) {
    return button == 4 || button == 5 || button == 8 || button == 9 || button == 10 || button == 12;
}

// Keys keep the place where they first appear. A ticked entry with key 7, rule type 3 and combined
// keys 5, 0, 9, 5, 0, 0 gives 5, 9, 7; a ticked entry 9 after it adds nothing of its own.
QList<uint32_t> TExportWizardState::CollectSections(const std::vector<TExportSectionEntry> &entries) {
    QList<uint32_t> keys;
    auto add = [&keys](uint32_t key) {
        if (key != 0 && !keys.contains(key))
            keys << key;
    };
    for (const TExportSectionEntry &entry : entries) {
        if (!entry.Ticked || !entry.HasRule)
            continue;
        if (entry.RuleType == 3 || entry.RuleType == 4) {
            // Combined sections are taken even if their own entries are not ticked.
            for (uint32_t combined : entry.CombinedKeys)
                add(combined);
        }
        add(entry.Key);
    }
    return keys;
}
