/*
 * Keeps the page, the button flags and the state of the source for the import dialog, and works
 * out which part boxes of an archive can be used. Next and Back look up the neighbouring page in a
 * table for the import kind, show it and set the flags for it. Reading the source is separate: a
 * new file or data kind marks it pending, SourceRead reports the outcome, and Next uses that
 * outcome when it reaches the run page. During a run Buttons overrides the stored flags without
 * changing them. The part boxes start from the archive's parts and are turned back into job flags.
 */
#include "gui/exchange/ImportWizardState.h"

#include "exchange/DataImport.h"

namespace {

// The pages of each import kind, in the order Next passes them.
const std::array<int, 2> kXmlPages = {ImportWizardPage::kFile, ImportWizardPage::kRun};
const std::array<int, 4> kTablePages = {ImportWizardPage::kFile, ImportWizardPage::kDataKind,
                                        ImportWizardPage::kFieldMatch, ImportWizardPage::kRun};
const std::array<int, 3> kArchivePages = {ImportWizardPage::kFile, ImportWizardPage::kArchiveParts,
                                          ImportWizardPage::kRun};

// Returns -1 both at the end of the table and for a page that is not in it. On kTablePages a step
// of 1 from kFieldMatch goes from index 2 to 3, kRun; one more gives 4, which is outside the
// table.
template <size_t N>
int Step(const std::array<int, N> &pages, int page, int by)
{
    for (size_t i = 0; i < N; ++i) {
        if (pages[i] != page)
            continue;
        // Signed on purpose: index 0 with a step of -1 must become -1, not wrap round to a huge
        // size_t.
        const int next = int(i) + by;
        return next >= 0 && next < int(N) ? pages[size_t(next)] : -1;
    }
    return -1;
}

// An unknown import kind has no pages, so Next and Back find no step and the page stays.
int StepFor(int importKind, int page, int by)
{
    switch (importKind) {
    case ImportKind::kXml: return Step(kXmlPages, page, by);
    case ImportKind::kCsv:
    case ImportKind::kExcel: return Step(kTablePages, page, by);
    case ImportKind::kArchive: return Step(kArchivePages, page, by);
    default: return -1;
    }
}
} // namespace

const std::array<TImportDataKind, 12> &ImportDataKinds()
{
    static const std::array<TImportDataKind, 12> kinds = {{
        {1, 0, true},
        {2, 1, true},
        {3, 2, true},
        {4, 38, false},
        {5, 3, false},
        {6, 16, true},
        {7, 17, true},
        {8, 32, false},
        {9, 19, false},
        {10, 39, false},
        {11, 41, true},
        {12, 24, false},
    }};
    return kinds;
}

// The Enabled flag is not looked at: button 4 gives 38 although its entry is disabled.
int DataKindOfButton(int button)
{
    for (const TImportDataKind &kind : ImportDataKinds()) {
        if (kind.Button == button)
            return kind.DataKind;
    }
    return -1;
}

int ImportKindOfFileButton(int button)
{
    switch (button) {
    case 1: return ImportKind::kXml;
    case 2: return ImportKind::kCsv;
    case 3: return ImportKind::kArchive;
    case 4: return ImportKind::kExcel;
    default: return -1;
    }
}

// ---- TImportWizardState ----------------------------------------------------------

int TImportWizardState::NextPage(int importKind, int page) { return StepFor(importKind, page, 1); }

int TImportWizardState::PreviousPage(int importKind, int page) { return StepFor(importKind, page, -1); }

bool TImportWizardState::ModeEnabled(int importKind, int mergeMode)
{
    if (mergeMode < 0 || mergeMode > 3)
        return false;
    return !(mergeMode == 3 && importKind == ImportKind::kArchive);
}

bool TImportWizardState::ReadsTable(int importKind)
{
    return importKind == ImportKind::kCsv || importKind == ImportKind::kExcel;
}

void TImportWizardState::Start(int importKind)
{
    m_running = false;
    m_importKind = importKind;
    m_fileOk = false;
    MarkSourcePending();
    m_back = false;
    m_next = false;
    m_import = false;
    m_page = ImportWizardPage::kFile;
}

void TImportWizardState::FileKindChanged(int importKind)
{
    m_importKind = importKind;
    if (m_page == ImportWizardPage::kFile) {
        m_fileOk = false;
        m_next = false;
    }
    MarkSourcePending();
}

// Away from the file page just the result is remembered; Back and Cancel copy it into the Next
// flag when they return there.
void TImportWizardState::FileChosen(bool exists)
{
    m_fileOk = exists;
    if (m_page == ImportWizardPage::kFile)
        m_next = exists;
    MarkSourcePending();
}

// Both flags change together, so that the result of an earlier read cannot switch Import on for a
// changed source.
void TImportWizardState::MarkSourcePending()
{
    m_sourcePending = true;
    m_sourceReady = false;
}

// Leaves the Import flag alone. The result counts when Next arrives at the run page, so it has to
// be reported before that step.
void TImportWizardState::SourceRead(bool ok)
{
    m_sourcePending = false;
    m_sourceReady = ok;
}

bool TImportWizardState::Next()
{
    if (m_running || !m_next)
        return false;
    const int next = NextPage(m_importKind, m_page);
    if (next < 0)
        return false;
    ShowPage(next);
    // A step forward ends on a page after kFile, so there is a way back.
    m_back = true;
    if (next == ImportWizardPage::kRun) {
        // The run page closes each table: Next ends here and Import takes its place.
        m_next = false;
        // A table whose source could not be read has nothing to import.
        m_import = !ReadsTable(m_importKind) || m_sourceReady;
    }
    return true;
}

bool TImportWizardState::Back()
{
    if (m_running || !m_back)
        return false;
    // The section mapping page stands in no table, so Step would answer -1. Counted as the run
    // page, Back leads from it to the page before the run, for an archive kArchiveParts.
    const int page = m_page == ImportWizardPage::kSectionMapping ? ImportWizardPage::kRun : m_page;
    const int previous = PreviousPage(m_importKind, page);
    if (previous < 0)
        return false;
    ShowPage(previous);
    m_import = false;
    m_back = previous != ImportWizardPage::kFile;
    // On the file page Next depends on the file; the later pages were reached with Next on.
    m_next = previous != ImportWizardPage::kFile || m_fileOk;
    return true;
}

// The file and the state of its source are kept, so the user can go on with the same file.
void TImportWizardState::Cancel()
{
    if (m_running)
        return;
    ShowPage(ImportWizardPage::kFile);
    m_next = m_fileOk;
    m_back = false;
    m_import = false;
}

// Next does not lead to this page, so the flags are set directly. The running flag has to go, or
// Buttons would hide them.
void TImportWizardState::ShowSectionMapping()
{
    ShowPage(ImportWizardPage::kSectionMapping);
    m_running = false;
    m_next = false;
    m_back = true;
    m_import = true;
}

// A run started from the section mapping page is shown on the run page. The button flags stay
// untouched and count again after the run.
void TImportWizardState::RunStarted()
{
    if (m_page != ImportWizardPage::kRun)
        ShowPage(ImportWizardPage::kRun);
    m_running = true;
}

void TImportWizardState::RunEnded()
{
    m_running = false;
    // The source is read anew for the next run.
    MarkSourcePending();
}

void TImportWizardState::ShowPage(int page) { m_page = page; }

TImportWizardState::TButtons TImportWizardState::Buttons() const
{
    TButtons buttons;
    if (m_running) {
        buttons.Back = buttons.Next = buttons.Import = false;
        buttons.Cancel = true;
        buttons.Close = false;
        return buttons;
    }
    buttons.Back = m_back;
    buttons.Next = m_next;
    buttons.Import = m_import;
    buttons.Cancel = true;
    buttons.Close = m_page == ImportWizardPage::kFile;
    return buttons;
}

// ---- TImportPartBoxes ------------------------------------------------------------

void TImportPartBoxes::Load(const TParts &present)
{
    // Kept because SetChecked and JobParts decide by the archive's parts as well as by the boxes.
    m_present = present;
    const auto set = [this](TBox box, bool on) {
        m_enabled[box] = on;
        m_checked[box] = on;
    };
    set(MasterData, present[pMasterData]);
    set(Championship, present[pChampionship]);
    set(AddOnData, present[pAddOn]);
    set(EventData, present[pEvent]);
    set(EventReports, present[pEventReport]);
    set(Configuration, present[pReportTemplates] || present[pMedia]);
    set(ReportTemplates, present[pReportTemplates]);
    // This box stands for no part and JobParts does not read it; its state is asked through
    // Checked.
    m_enabled[SectionMapping] = present[pMasterData] || present[pChampionship] || present[pEvent];
    m_checked[SectionMapping] = false;
}

void TImportPartBoxes::SetChecked(TBox box, bool checked)
{
    // A disabled box refuses the change, so a governed box cannot be checked while its governor is
    // off.
    if (box < 0 || box >= BoxCount || !m_enabled[box])
        return;
    m_checked[box] = checked;
    // A governed box follows its governor while the archive has its part.
    const auto govern = [&](TBox governed, bool partPresent) {
        if (!partPresent)
            return;
        // Checking the governor again enables the governed box but does not check it: MasterData
        // off and on leaves Championship enabled and unchecked.
        m_enabled[governed] = checked;
        if (!checked)
            m_checked[governed] = false;
    };
    switch (box) {
    case MasterData: govern(Championship, m_present[pChampionship]); break;
    case EventData: govern(EventReports, m_present[pEventReport]); break;
    case Configuration:
        if (m_present[pReportTemplates] || m_present[pMedia])
            govern(ReportTemplates, m_present[pReportTemplates]);
        break;
    default: break;
    }
}

TImportPartBoxes::TParts TImportPartBoxes::JobParts() const
{
    TParts parts{};
    parts[pMasterData] = m_present[pMasterData] && m_checked[MasterData];
    parts[pChampionship] = m_present[pChampionship] && m_checked[Championship];
    parts[pAddOn] = m_present[pAddOn] && m_checked[AddOnData];
    parts[pEvent] = m_present[pEvent] && m_checked[EventData];
    parts[pEventReport] = m_present[pEventReport] && m_checked[EventReports];
    parts[pReportTemplates] = m_present[pReportTemplates] && m_checked[ReportTemplates];
    parts[pMedia] = m_present[pMedia];
    // No box stands for this part, so it goes into the job whenever the archive has it.
    parts[pLogEvent] = m_present[pLogEvent];
    return parts;
}
