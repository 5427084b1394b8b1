#pragma once
// What the import dialog allows at each moment, without any window: the
// pages an import kind passes through, which of Back, Next, Import, Cancel
// and Close can be used, which file kinds, modes and data kinds are offered,
// and the rules of the archive's part boxes. The dialog asks it after every
// step and shows what it says.

#include <array>
#include <cstdint>

namespace ImportWizardPage {
constexpr int kFile = 0;
constexpr int kDataKind = 1;
constexpr int kSections = 2;  // filled, never shown
constexpr int kFieldMatch = 3;
constexpr int kArchiveParts = 4;
constexpr int kRun = 5;
constexpr int kSectionMapping = 6;
} // namespace ImportWizardPage

// The data-kind buttons 1..12 of the dialog: the button number is also the
// map key of mapping files.
struct TImportDataKind {
    int Button;
    int DataKind;  // the job's data-kind code
    bool Enabled;
};
const std::array<TImportDataKind, 12> &ImportDataKinds();
// The data-kind code of a button (1..12); -1 for another number.
int DataKindOfButton(int button);

// The file-kind buttons 1..4 and the import kind each one chooses.
int ImportKindOfFileButton(int button);

class TImportWizardState {
public:
    struct TButtons {
        bool Back = false;
        bool Next = false;
        bool Import = false;
        bool Cancel = true;
        bool Close = true;  // shown
        bool operator==(const TButtons &) const = default;
    };

    // The page Next (or Back) leads to from the page for the import kind;
    // -1 when there is no step.
    static int NextPage(int importKind, int page);
    static int PreviousPage(int importKind, int page);
    // Whether the merge mode (0..3) can be chosen for the import kind: the
    // delete mode imports nothing from an archive.
    static bool ModeEnabled(int importKind, int mergeMode);
    // Whether the import kind's source is read on the field matching page.
    static bool ReadsTable(int importKind);

    // A new start (also after a run): page 0 of that import kind, no file.
    void Start(int importKind);
    // Another file kind chosen: on page 0 the file is forgotten.
    void FileKindChanged(int importKind);
    // A file was chosen; Next only for a file that exists. The source must
    // be read again.
    void FileChosen(bool exists);
    // Next and Back; false when there is no step (the page stays).
    bool Next();
    bool Back();
    // Cancel outside a run: back to page 0.
    void Cancel();
    // The data kind changed: the source must be read again.
    void DataKindChanged() { MarkSourcePending(); }
    // Whether entering the field matching page must read the source.
    bool SourcePending() const { return m_sourcePending; }
    void MarkSourcePending();
    // The result of reading the source: Import stays off until a read
    // succeeded.
    void SourceRead(bool ok);
    bool SourceReady() const { return m_sourceReady; }
    // The section mapping page is shown (Import goes on from there).
    void ShowSectionMapping();
    // A run starts and ends: during it only Cancel can be used and the
    // window cannot be closed.
    void RunStarted();
    void RunEnded();
    bool Running() const { return m_running; }

    int Page() const { return m_page; }
    int ImportKind() const { return m_importKind; }
    bool HasFile() const { return m_fileOk; }
    TButtons Buttons() const;
    bool CanClose() const { return !m_running; }

private:
    void ShowPage(int page);

    int m_page = ImportWizardPage::kFile;
    int m_importKind = 4;
    bool m_fileOk = false;
    bool m_sourcePending = true;
    bool m_sourceReady = false;
    bool m_running = false;
    bool m_back = false;
    bool m_next = false;
    bool m_import = false;
};

// The part boxes of an archive (page 4) and the part flags they write into
// the job.
class TImportPartBoxes {
public:
    enum TBox {
        MasterData = 0,
        Championship,
        AddOnData,
        EventData,
        EventReports,
        Configuration,
        ReportTemplates,
        SectionMapping,
        BoxCount
    };
    // The archive's parts, in the job's part order (TArchivePart): what
    // the archive carries.
    enum TPart { pMasterData = 0, pChampionship, pAddOn, pEvent, pEventReport, pReportTemplates, pMedia, pLogEvent };
    using TParts = std::array<bool, 8>;

    // Every box disabled and unchecked (before an index was read).
    TImportPartBoxes() = default;
    // The index was read: each box enabled and checked exactly when the
    // archive has its part; Configuration when it has report templates or
    // media configurations; SectionMapping enabled when it has master,
    // championship or event data, unchecked.
    void Load(const TParts &present);
    // The user checks or unchecks a box; boxes it governs follow.
    void SetChecked(TBox box, bool checked);

    bool Enabled(TBox box) const { return m_enabled[box]; }
    bool Checked(TBox box) const { return m_checked[box]; }
    const TParts &Present() const { return m_present; }
    // The part flags for the job: a present part whose box is unchecked is
    // skipped; media configurations go whenever present.
    TParts JobParts() const;

private:
    TParts m_present{};
    std::array<bool, BoxCount> m_enabled{};
    std::array<bool, BoxCount> m_checked{};
};
