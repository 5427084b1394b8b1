#pragma once
// The administration of the events (table events) and, per event, of its
// sections (table section_data): organiser, transponder set, dates, sport,
// association and event type, the track, registration limit and entry fees
// of each section, the online registration, the report logo, the officials
// of the report footers, and a view of the event's report folder.
//
// It is an administration dialog (gui/admin/AdminDialog.h) that neither
// creates nor deletes events: Add and Remove are hidden. What it does besides:
//
// - Selecting an event in the list first brings the event's race data up to
//   the current data version (TDialogEnvironment::UpdateEventData). An event
//   whose update fails is not shown: nothing is editable until another event
//   is selected.
// - The organiser decides the tracks the sections may have. Choosing another
//   organiser than the stored one gives every section its only track, or
//   none when it has several; a double click on a section row chooses its
//   track among the organiser's. Save is refused (on the sections page)
//   while a section has no track of the chosen organiser.
// - Save checks the fields first (the warning names the first that fails),
//   then the tracks; only then are the editors read into a copy of the
//   event, which is stored with the changed section rows in one
//   transaction. After the commit, and only then, the master data's event
//   takes the copy over, a chosen logo is copied into the report folder,
//   the organiser and tracks are marked in use, the race engine's loaded
//   event (and its active transponder set) takes the saved values, and
//   (34, 13) goes out on the event bus. A failed store shows the database's
//   error and changes nothing.
// - While changes are unsaved the dialog refuses to close, by its close
//   button, Escape or the window's close box.
// - The bus messages event loaded (7, 6), event closed (80, 7) and import
//   finished (8, 0), (8, 5) reset the dialog to its list: unsaved changes
//   are dropped and every borrowed record let go.
//
// Main thread only.

#include "gui/admin/AdminDialog.h"
#include "model/Event.h"
#include "model/Section.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class TBalloonControl;
class TQOR_Host;
class TQOR_TransponderSet;

class TGUI_EventAdministrationDlg : public TGUI_AdminDialogDlg {
public:
    // The pages of cxPageControl1, the inner page control of the detail
    // page.
    enum TInnerPage { EventPage, OnlinePage, SectionsPage, LogoPage, FooterPage, ReportPage };

    explicit TGUI_EventAdministrationDlg(const TDialogEnvironment &env);

    QTabWidget *cxPageControl1;
    QWidget *cxTabSheet3;  // the event (3707)
    QWidget *cxTabSheet7;  // online registration (3720), hidden unless the event takes part
    QWidget *cxTabSheet4;  // sections (3708)
    QWidget *cxTabSheet6;  // report logo (3712)
    QWidget *cxTabSheet8;  // footer (3721)
    QWidget *cxTabSheet5;  // report folder (3709)

    // ---- The event
    QLabel *lEventName;
    QLineEdit *edtEventName;
    QLabel *lHost;
    QComboBox *cbHost;
    QLabel *lTransponderSet;
    QComboBox *cbTransponderSet;
    QLabel *lRaceStart;
    QDateEdit *dtpRaceStart;
    QLabel *lRaceEnd;
    QDateEdit *dtpRaceEnd;
    QLabel *lEventNr;
    QSpinBox *sedtEventNr;
    QLabel *lSport;
    QComboBox *cbSport;
    QLabel *lBlock;
    QComboBox *cbBlock;
    QLabel *lEventType;
    QComboBox *cbEventType;
    // Hidden: the flag travels between event and editor all the same.
    QLabel *lZoVOV;
    QCheckBox *cbZoVOVUpload;

    // ---- Online registration
    QCheckBox *cbZoVOVTeams;
    QCheckBox *cbZoVOVClubs;
    QCheckBox *cbZoVOVRegistration;
    QDateTimeEdit *dedtOpenRegistration;
    QLabel *lTo;
    QDateTimeEdit *dedtCloseRegistration;
    QCheckBox *cbZoVOVWaitingList;
    QCheckBox *cbZoVOVShowWaitingList;
    QLabel *lMaxRegistrations;
    QSpinBox *sedtMaxRegistrations;
    QCheckBox *cbParticipantLimit;
    QCheckBox *cbZoVOVAccount;
    QCheckBox *cbPaypal;
    QLabel *iPaypalInfo;
    QLabel *lEntryFee;
    QSpinBox *sedtEntryFee;
    QLabel *lCurrency;
    QComboBox *cbCurrency;
    QCheckBox *cbSectionEntryFee;
    QWidget *Panel37;  // the customer link
    QLabel *lCustomerLink;
    QLineEdit *edtCustomerLink;

    // ---- Sections
    TListPage *lpSections;
    QTableView *cxCategoryTable;
    QGroupBox *grpParticipantLimit;
    QSpinBox *sedtParticipantLimit;
    QLabel *lParticipantLimit;
    QGroupBox *grpSectionEntryFee;
    QLabel *lSectionEntryFee;
    QSpinBox *sedtSectionEntryFee;
    QCheckBox *cbAgeGroupFee;
    QLabel *lYouth;
    QSpinBox *sedtYouth;
    QLabel *lJunior;
    QSpinBox *sedtJunior;
    QLabel *lSenior;
    QSpinBox *sedtSenior;

    // ---- Report logo
    QCheckBox *cbLogo;
    QWidget *pnlLogo;
    // Read-only: only its button (actChooseLogo) sets it.
    TButtonEdit *edtLogo;
    QAction *actChooseLogo;
    QLabel *iReportLogo;
    QLabel *lImageHeight;
    QLabel *lImageWidth;
    QLabel *lFileSize;

    // ---- Footer
    QLabel *lRaceDirector;
    QLineEdit *edtRaceDirector;
    QLabel *lTimekeeping;
    QLineEdit *edtTimekeeping;
    QLabel *lSportCommission;
    QLineEdit *edtSportCommission;
    QLabel *lTechnicalInspection;
    QLineEdit *edtTechnicalInspection;
    QLabel *lCustomField;
    QLineEdit *edtCustomField;

    // ---- Report folder
    QWidget *pnlReport;
    QLineEdit *edtPath;
    QPushButton *btnUp;
    QListView *cxShellListView;
    QFileSystemModel *ShellModel;
};

class TFlow_EventAdministration : public TFlow_AdminDialogOf<TQOR_Event> {
public:
    // On the event bus.
    static constexpr uint8_t KindEventSaved = 13;

    // The columns of the event grid and of the section grid, by logical
    // index.
    enum TColumn {
        colKey,
        colFlag,    // hidden: 1 for an archived event
        colInfo,    // hidden, empty
        colActive,  // not archived
        colEventName,
        colHostName,
        colTxSetName,
        colStartDate,
        colEndDate,
        colVersion,
        colArchiveFile,
    };
    enum TSectionColumn {
        scTrackKey,  // hidden
        scKey,
        scSection,
        scTrack,
        scLimit,
        scEntryFee,
    };

    // What a save tells the parts of the program that publish the event:
    // the web start pages of the loaded event after a change of the logo,
    // and the online portal after every save of an event that is not
    // archived. Until those parts exist each answers true.
    struct TSaveHooks {
        std::function<bool()> BuildWebStartPages;
        std::function<bool(const TQOR_Event &event)> EventSaved;
    };

    explicit TFlow_EventAdministration(const TDialogEnvironment &env);
    ~TFlow_EventAdministration() override;

    TGUI_EventAdministrationDlg *Form() const { return m_form; }

    // The reset, then the event of that key on the detail page (without a
    // data update); an unknown key leaves the dialog as the reset left it.
    void ShowEvent(uint32_t key);

    // The template's reset, then: no event, no organiser or set chosen, the
    // organiser, association and transponder-set boxes filled anew from the
    // master data, the list page.
    void ResetState() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;
    void Refresh() override;
    // Events are neither created nor deleted here.
    void New() override {}
    void Delete() override {}
    // Shows the event as stored again (its section rows read anew).
    void Cancel() override;

    void SetSaveHooks(TSaveHooks hooks);

    // The organiser and transponder set chosen in their boxes; none when
    // none is.
    TQOR_Host *ChosenHost() const { return m_chosenHost; }
    TQOR_TransponderSet *ChosenTransponderSet() const { return m_chosenSet; }
    // The section rows of the event shown, in sort order (the dialog's own
    // copies, read from the table whenever the event is shown).
    const TQOR_SectionDataList *SectionRows() const { return m_rows.get(); }
    TQOR_SectionData *SelectedSectionRow() const { return m_selectedRow; }
    bool IsSectionRowModified(const TQOR_SectionData *row) const { return m_modifiedRows.count(row) != 0; }
    // The folder the report view shows, and the event's report folder it
    // starts at (both without a closing separator).
    const QString &ReportPath() const { return m_reportPath; }
    const QString &ReportRoot() const { return m_reportRoot; }
    // The picture chosen for the logo and not yet copied; empty otherwise.
    const QString &LogoSource() const { return m_logoSource; }

    // Where the event's reports and its logo lie: <program folder>Reports/
    // <report folder name>/, and its Layout/Images/ below.
    QString ReportFolderOf(const TQOR_Event &event) const;
    QString LogoFolderOf(const TQOR_Event &event) const;

    // The largest picture taken as a logo, in bytes and in pixels each way.
    static constexpr qint64 MaxLogoBytes = 10 * 1024 * 1024;
    static constexpr int MaxLogoPixels = 4096;
    // Reads the picture within those limits; false for a file that is none
    // or is larger.
    static bool ReadLogoPicture(const QString &path, QImage &picture);

protected:
    void FocusedRowChanged(int row) override;
    void ShowRecord(TQOR_Event *event) override;
    bool ValidateRecord() override;
    std::unique_ptr<TQOR_Event> CopyRecord(const TQOR_Event &event) override;
    void ReadRecord(TQOR_Event &event) override;
    void StoreRecord(TQOR_Event &event, bool isNew) override;
    void TakeOver(TQOR_Event &record, const TQOR_Event &stored) override { record.Assign(stored); }
    bool CanDelete(const TQOR_Event &) const override { return false; }
    void AfterSave(TQOR_Event &event, bool wasNew) override;
    void Modified(QObject *sender) override;
    bool CanClose() override { return State() == TState::Browse; }
    void StateChanged() override;
    QWidget *FirstEditor() const override;

private:

    void WireEventForm();
    // The event shown, every editor filled, tracking off meanwhile.
    void LoadEvent(TQOR_Event &event);
    // Every editor of the detail page on or off.
    void SetEditorsEnabled(bool enabled);
    void FillHostBox();
    void FillBlockBox();
    void FillTransponderSetBox();
    void SelectCombos(const TQOR_Event &event);
    void SetCurrencyText(const QString &code);

    // The combo boxes' changes.
    void HostChanged(int index);
    void BlockChanged(int index);
    void TransponderSetChanged(int index);

    // Section rows. Reading them anew gives the database's error, empty
    // when they were read.
    QString LoadSectionRows(uint32_t eventKey);
    void ClearSectionRows();
    void FillSectionGrid();
    void RefreshSectionRow(const TQOR_SectionData *row);
    void SectionFocusedRecordChanged(int row);
    void SectionGridDblClick();
    // A value of the selected row changed in its editor.
    void SectionValueChanged(const std::function<void(TQOR_SectionData &row)> &apply);
    void MarkRowModified(TQOR_SectionData *row) { m_modifiedRows.insert(row); }
    TQOR_SectionData *FindRow(uint32_t key) const;
    QString SectionText(const TQOR_SectionData &row) const;
    QString TrackText(const TQOR_SectionData &row) const;
    // Whether the row's track is one of the chosen organiser's (without
    // one: whether it has a track at all).
    bool HasValidTrack(const TQOR_SectionData &row) const;
    void SetSectionEditorsEnabled();
    void SetAgeGroupEditorsEnabled();

    // The editors' rules.
    void UpdateOnlineRegistrationControls();
    bool RegistrationDatesEnabled() const;
    // A change that makes the dialog Modified, with the rules that follow.
    void ApplyModified(QObject *sender);

    // Validation: the field gets the colour of a failure and the focus, its
    // page is shown and the warning tells why. Always false.
    bool FailValidation(QWidget *field, int innerPage, int textId);
    void ShowInnerPage(int page);
    void ResetFieldColours();

    // The logo.
    void ChooseLogo();
    void ShowLogoInfo(const TQOR_Event &event);
    void ShowLogoPicture(const QImage &picture, qint64 fileSize);
    void ClearLogoPicture();
    // Copies the chosen picture into the event's logo folder, replacing the
    // file of that name only once the copy is whole. False, with the reason,
    // when it could not.
    bool CopyLogo(const TQOR_Event &event, QString &why) const;

    // The report view.
    void SetReportRoot(const QString &folder);
    void SetReportPath(const QString &folder);
    void ReportFolderUp();

    bool UpdateEventData(TQOR_Event &event);
    void ShowInformation(int textId);
    void ShowErrorText(int textId);

    TGUI_EventAdministrationDlg *m_form;
    TBalloonControl *m_balloon = nullptr;
    TSaveHooks m_hooks;

    TQOR_Host *m_chosenHost = nullptr;
    TQOR_TransponderSet *m_chosenSet = nullptr;

    std::unique_ptr<TQOR_SectionDataList> m_rows;
    TListModel<TQOR_SectionData> *m_sectionModel = nullptr;
    TQOR_SectionData *m_selectedRow = nullptr;
    std::set<const TQOR_SectionData *> m_modifiedRows;

    QString m_reportPath;
    QString m_reportRoot;
    QString m_logoSource;

    // While an event or a row is being put into the editors.
    bool m_loading = false;
    bool m_loadingRow = false;

    // What Save found before it stored, for what follows the commit.
    struct TPendingSave {
        uint32_t PreviousHost = 0;
        bool HostChanged = false;
        bool LogoChanged = false;
    } m_pending;
};
