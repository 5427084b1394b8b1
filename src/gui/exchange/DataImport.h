#pragma once
// The import dialog: a wizard that leads through the pages an import needs
// (the file and its kind, the data kind of a table, the pairing of the
// table's columns with the database fields, the parts of an archive, the
// mapping of the archive's sections) and runs the import through the data
// manager, showing its progress and counters. A run is whole or nothing:
// Cancel during a run stops it and everything it changed is rolled back.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/exchange/ExchangeContext.h"
#include "gui/exchange/ImportWizardState.h"

#include <QPointer>

#include <functional>
#include <memory>

class QButtonGroup;
class QFileInfo;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class TCore_Parameter;
class TDataImport;
class TFieldMatchPage;
class TGUI_FileViewerDlg;
class TImportItemList;
class TSectionMappingPage;

class TGUI_DataImportDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // settings: how section names are shown on the section mapping page.
    TGUI_DataImportDlg(const TDialogEnvironment &env, const TCore_Parameter &settings);

    QPushButton *btnBack, *btnNext, *btnImport, *btnCancel, *btnClose;
    QStackedWidget *cxPageControl;
    // Page 0: the file, its kind and the mode.
    TButtonEdit *edtImportFile;
    QAction *actChooseFile;
    QRadioButton *rbImportFile1, *rbImportFile2, *rbImportFile3, *rbImportFile4;
    QRadioButton *rbImportMode1, *rbImportMode2, *rbImportMode3, *rbImportMode4;
    // Page 1: the data kinds, buttons 1..12 (index 0..11).
    QRadioButton *rbImportScheme[12];
    QButtonGroup *schemeGroup;
    // Page 2: the stored sections.
    QTableView *cxSectionTable;
    // Page 3: the field matching and why the file could not be read.
    TFieldMatchPage *fieldMatchPage;
    QLabel *lblSourceError;
    // Page 4: the archive's parts.
    QCheckBox *cbMasterData, *cbChampionship, *cbAddOnData, *cbEventData, *cbEventReports, *cbConfiguration,
        *cbReportTemplates, *cbSectionMapping;
    // Why the archive offers no part (hidden while it offers some).
    QLabel *lblArchiveError;
    // Page 5: the run.
    QLabel *lInsertedRecords, *lUpdatedRecords, *lRemovedRecords, *lUnusedRecords, *lImportErrors, *lImportStep;
    QProgressBar *cxProgressBar, *cxLoadingProgress;
    // Page 6: the section mapping.
    TSectionMappingPage *sectionMappingPage;

    QRadioButton *FileKindButton(int button) const;  // 1..4
    QRadioButton *ModeButton(int mode) const;        // 0..3
    QCheckBox *PartBox(TImportPartBoxes::TBox box) const;

signals:
    // The rejected-records counter was clicked.
    void ImportErrorsClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TFlow_DataImport : public TFlow_Handle {
public:
    TFlow_DataImport(const TDialogEnvironment &env, const TExchangeContext &context);
    ~TFlow_DataImport() override;

    void Show() override;
    void BringToFront() override;

    // Asks for the file to import: (parent, folder, filter) -> the chosen
    // path, empty when the user cancelled. The default is a non-native
    // QFileDialog; tests put their own.
    using TFileChooser = std::function<QString(QWidget *parent, const QString &folder, const QString &filter)>;
    void SetFileChooser(TFileChooser chooser) { m_chooseFile = std::move(chooser); }
    // The file-dialog filter of a file-kind button (1..4).
    static QString FileFilter(int fileButton);

    // The steps as the buttons run them.
    void ChooseFile();
    // A path typed or pasted into the file box.
    void FileTyped(const QString &text);
    // The file becomes the job's file; Next follows whether it exists.
    void TakeFile(const QFileInfo &info);
    // The path a typed or pasted text names: without the blanks and quotes
    // around it, a file URL as its local path, "~" as the home folder.
    static QString TypedFilePath(const QString &text);
    void NextClick();
    void BackClick();
    void ImportClick();
    void CancelClick();
    // Opens the import log in the file viewer.
    void ShowImportLog();

    TGUI_DataImportDlg *Form() const { return m_form.get(); }
    TGUI_FileViewerDlg *LogViewer() const;
    TDataImport &Job() { return *m_job; }
    const TImportWizardState &State() const { return m_state; }
    TImportItemList *SectionMapping() const { return m_sectionMapping.get(); }

private:
    void Init();
    void WireEvents();
    void WireFactory(bool on);
    void ApplyState();
    void ShowCurrentPage();
    void PageChanged(int page);
    // The job takes the data kind of the ticked data-kind button.
    void TakeCheckedDataKind();
    void ReadTableSource();
    void ReadArchiveIndex();
    void ApplyPartBoxes();
    void ApplyMappingFile();
    void FileKindChanged(int button);
    void DataKindChanged(int button);
    void ModeChanged(int mode);
    void PartBoxChanged(TImportPartBoxes::TBox box, bool checked);
    void UpdateModeButtons();
    void FillSectionTable();
    void ResetCounters();
    void SetFileKindButtons();
    void Run();
    void ImportFinished();
    void ResetWizard();
    // After a failed or cancelled run.
    void KeepChoicesForRetry();
    void WriteLogLine(const QString &format, int type) const;

    TDialogEnvironment m_env;
    TExchangeContext m_context;
    std::unique_ptr<TCore_Parameter> m_ownSettings;
    std::unique_ptr<TDataImport> m_job;
    TOwnedForm<TGUI_DataImportDlg> m_form;
    // The log window: the main window's, freed when the user closes it.
    QPointer<TGUI_FileViewerDlg> m_logViewer;
    std::unique_ptr<TImportItemList> m_sectionMapping;
    TImportWizardState m_state;
    TImportPartBoxes m_parts;
    TFileChooser m_chooseFile;
    bool m_initialized = false;
    bool m_handlersActive = false;
    // Set while the controller changes controls itself.
    bool m_updating = false;
    // The data-kind button chosen (1..12): the map key of mapping files.
    int m_dataKindButton = 1;
    bool m_listening = false;
};
