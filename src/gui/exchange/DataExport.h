#pragma once
// The export wizard: exports one master-data table as an XML, CSV or Excel
// file, or parts of the database (master data with a choice of tables and
// sections, a championship, add-on data, configurations) as the program's
// own archive, into a folder the user picks.
//
//   page 0 format and target folder     page 4 championship
//   page 1 archive parts                page 5 run
//   page 2 data kind                    page 6 master tables
//   page 3 columns                      page 7 sections
//
// The controller owns the export job and the form; the page flow and the
// box rules are ExportWizardState.h's. It runs the job through the data
// manager and follows the export chain's progress, file name and count.
// While a run is under way the main window is disabled, the form refuses to
// close and only Cancel (which asks the chain to stop) is usable.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/exchange/ExchangeContext.h"
#include "gui/exchange/ExportWizardState.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class TDataExport;
class TQOR_Championship;
template <class Row>
class TListModel;

class TGUI_DataExportDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_DataExportDlg(const TDialogEnvironment &env);

    // The button bar.
    QPushButton *btnBack;
    QPushButton *btnNext;
    QPushButton *btnExport;
    QPushButton *btnCancel;
    QPushButton *btnClose;
    QStackedWidget *cxPageControl;

    // Page 0: formats, record choice, target folder.
    QGroupBox *pnlHeader4;
    QGroupBox *pnlHeader5;
    QGroupBox *pnlHeader6;
    QRadioButton *rbExportType1;  // XML
    QRadioButton *rbExportType2;  // CSV
    QRadioButton *rbExportType3;  // archive
    QRadioButton *rbExportType4;  // Excel
    QRadioButton *rbExportMode1;
    QRadioButton *rbExportMode2;
    QGroupBox *lExportDirectory;
    TButtonEdit *edtExportDirectory;
    QAction *actChooseFolder;

    // Page 1: archive parts, in the order of TExportPartBox.
    QGroupBox *pnlHeader1;
    std::array<QCheckBox *, kExportPartBoxCount> PartBoxes{};
    QCheckBox *PartBox(TExportPartBox box) const { return PartBoxes[size_t(box)]; }

    // Page 2: data kinds; button n is DataKindButtons[n - 1].
    QGroupBox *pnlHeader7;
    QGroupBox *pnlHeader9;
    QGroupBox *pnlHeader10;
    std::array<QRadioButton *, 12> DataKindButtons{};
    QButtonGroup *DataKindGroup;

    // Page 3: columns.
    QGroupBox *pnlHeader8;
    QListWidget *clbFields;

    // Page 4: championships.
    QGroupBox *pnlHeader2;
    QTableView *cxChampTable;
    TListModel<TQOR_Championship> *ChampionshipModel;

    // Page 5: the run.
    QGroupBox *pnlHeader3;
    QLabel *lFileCountText;
    QLabel *lFileCount;
    QLabel *lFileNameText;
    QLabel *lFileName;
    QLabel *lExportStateText;
    QLabel *lExportState;
    QGroupBox *lProgress;
    QProgressBar *cxProgressBar;

    // Page 6: master tables, in the order of TExportTableBox.
    QGroupBox *pnlHeader11;
    std::array<QCheckBox *, kExportTableBoxCount> TableBoxes{};
    QCheckBox *TableBox(TExportTableBox box) const { return TableBoxes[size_t(box)]; }
    QPushButton *btnSelectOptions;
    QPushButton *btnDeselectOptions;

    // Page 7: sections.
    QGroupBox *pnlHeader12;
    QListWidget *clbSections;
    QPushButton *btnSelectItems;
    QPushButton *btnDeselectItems;
};

class TFlow_DataExport : public TFlow_Handle {
public:
    TFlow_DataExport(const TDialogEnvironment &env, const TExchangeContext &context);
    // Detaches the export chain's events; the job stores its target folder
    // as the next job's start.
    ~TFlow_DataExport() override;

    // Init, then the form is shown.
    void Show() override;
    void BringToFront() override;

    // Page 0, no championship, the run page's texts reset, the part boxes
    // of the last run unchecked, the chain's events wired, the checked data
    // kind's columns and the checked format taken.
    void Init();

    TGUI_DataExportDlg *Form() const { return m_form.get(); }
    TDataExport &Job() { return *m_job; }
    int Page() const { return m_page; }
    bool Running() const { return m_running; }
    const TExportPartBoxes &PartBoxes() const { return m_partBoxes; }
    const TExportTableBoxes &TableBoxes() const { return m_tableBoxes; }
    TQOR_Championship *SelectedChampionship() const { return m_championship; }

private:
    void Wire();
    void WireChainEvents();
    void ShowPage(int page);
    void ApplyButtons();
    TExportFlow Flow() const;

    void GoNext();
    void GoBack();
    void CancelClick();
    void ChooseFolder();
    void ExportClick();

    void FormatChanged();
    void DataKindChanged();
    void FieldClickCheck(QListWidgetItem *item);
    void PartBoxChanged(TExportPartBox box, bool checked);
    void ApplyPartBoxes();
    void TableBoxChanged(TExportTableBox box, bool checked);
    void ApplyTableBoxes();
    void FillChampionships();
    void ChampionshipFocused(int row);
    void FillSections();
    void TickAllSections(bool ticked);
    QList<uint32_t> CollectSections() const;

    void ExportProgress(int32_t position, int32_t maximum);
    void ExportFileCount(int32_t count);
    void ExportFileName(const QString &text);
    void ExportFinished();
    void PumpMessages(bool force);

    QString Text(int textId) const;
    bool AnyColumnTicked() const;
    bool AnySectionTicked() const;

    TExchangeContext m_context;
    std::unique_ptr<TDataExport> m_job;
    TOwnedForm<TGUI_DataExportDlg> m_form;
    TExportPartBoxes m_partBoxes;
    TExportTableBoxes m_tableBoxes;
    int m_page = ExportPage::kFormat;
    bool m_handlersActive = false;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_applying = false;
    TQOR_Championship *m_championship = nullptr;
    // The section key of each entry of clbSections.
    std::vector<uint32_t> m_sectionKeys;
    qint64 m_lastPump = 0;
};
