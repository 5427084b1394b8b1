#pragma once
// Batch printing from the report navigator.
//
// - TFlow_PrintCountry: a two-page wizard that prints one group list or
//   participant list per country of a section's participants (the countries
//   the user ticks on page 1) on the chosen printers (page 2), with a
//   progress bar.
// - TGUI_SubFinalSelectDlg: the choice of the final groups a group list of
//   the finals covers.
// - TFlow_PrintDataSheets: one data sheet per participant of a section,
//   printed on the chosen printers.
//
// The countries come from the master data of the environment
// (env.Dialogs.MasterData; without master data every participant counts as
// one without country). Main thread only; the waits run a local event loop.

#include "gui/reports/PrintEnvironment.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QWidget;
class TQOR_Group;
class TQOR_Section;
class TRace_FinalManager;
class TRace_ReportManager;
class TReport_ConfigManager;
enum class TGroupType : uint8_t;

// The per-country wizard's form. Page 1 (tsCountry): the country check
// list; page 2 (tsPrinter): copies, the printer check list and the progress
// bar; below both the Back, Next, OK and Close buttons.
class TGUI_PrintCountryDlg : public TGUI_BaseFormDlg {
public:
    TGUI_PrintCountryDlg(const TDialogEnvironment &env, QWidget *owner, int mode);

    QStackedWidget *pcPages;
    QWidget *tsCountry;
    QWidget *tsPrinter;
    QLabel *lSelectCountry;
    QListWidget *cbCountry;
    QPushButton *btnSelect;
    QPushButton *btnDeselect;
    QLabel *lPrinter;
    QLabel *lPrintCount;
    QSpinBox *sedtNrOfPrints;
    QListWidget *cbPrinters;
    QLabel *lProgress;
    QProgressBar *pbPrint;
    QPushButton *btnBack;
    QPushButton *btnNext;
    QPushButton *btnOk;
    QPushButton *btnClose;
};

// The data-sheet batch's form: copies, the printer check list, the progress
// bar, OK and Close.
class TGUI_PrintDataSheetsDlg : public TGUI_BaseFormDlg {
public:
    TGUI_PrintDataSheetsDlg(const TDialogEnvironment &env, QWidget *owner, int mode);

    QLabel *lPrinter;
    QLabel *lPrintCount;
    QSpinBox *sedtNrOfPrints;
    QListWidget *cbPrinters;
    QLabel *lProgress;
    QProgressBar *pbPrint;
    QPushButton *btnOk;
    QPushButton *btnClose;
};

class TFlow_PrintCountry {
public:
    // mode 0: the form is a child window of the main window; 1: a stand-alone
    // window that stays on top (as the print dialog).
    TFlow_PrintCountry(const TPrintEnvironment &env, QWidget *owner, int mode, TRace_ReportManager *reports,
                       TReport_ConfigManager *configs);
    ~TFlow_PrintCountry();
    TFlow_PrintCountry(const TFlow_PrintCountry &) = delete;
    TFlow_PrintCountry &operator=(const TFlow_PrintCountry &) = delete;

    // List kinds.
    static constexpr int GroupLists = 0;
    static constexpr int ParticipantLists = 1;

    // Shows the wizard for the per-country lists of the whole section, of
    // one group, or of every group of a race type, and returns when it was
    // closed: true when at least one list was printed.
    bool PrintSection(TQOR_Section &section, int kind);
    bool PrintGroup(TQOR_Section &section, TQOR_Group &group, int kind);
    bool PrintRaceType(TQOR_Section &section, TGroupType raceType, int kind);

    // Called with each country's name and its list file (when one was
    // made) before the file is loaded for printing.
    using TListHook = std::function<void(const QString &country, const QString &file)>;
    void SetListHook(TListHook hook);

    TGUI_PrintCountryDlg *Form() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// The choice of the final groups a sub-final group list covers: caption
// 15900, a check list cxCheckListBox with one line per final group, select
// all and deselect all, OK (enabled while a line is ticked) and Cancel.
class TGUI_SubFinalSelectDlg : public TGUI_BaseFormDlg {
public:
    TGUI_SubFinalSelectDlg(const TDialogEnvironment &env, QWidget *owner);

    // Empties `chosen`, shows one line per final group of the final manager
    // (ticked when none of its race heats has started) and returns when OK,
    // Cancel or the close box ended the dialog. On OK (true) `chosen` holds
    // the ticked groups in line order.
    static bool Choose(const TDialogEnvironment &env, std::vector<TQOR_Group *> &chosen, TRace_FinalManager &finals,
                       QWidget *parent);

    QGroupBox *gbHeader;
    QListWidget *cxCheckListBox;
    QPushButton *btnSelectAll;
    QPushButton *btnDeselectAll;
    QPushButton *btnOk;
    QPushButton *btnCancel;
};

class TFlow_PrintDataSheets {
public:
    TFlow_PrintDataSheets(const TPrintEnvironment &env, QWidget *owner, int mode, TRace_ReportManager *reports,
                          TReport_ConfigManager *configs);
    ~TFlow_PrintDataSheets();
    TFlow_PrintDataSheets(const TFlow_PrintDataSheets &) = delete;
    TFlow_PrintDataSheets &operator=(const TFlow_PrintDataSheets &) = delete;

    // Shows the dialog for the section's participants and returns when it
    // was closed: true when at least one data sheet was printed.
    bool PrintSection(TQOR_Section &section);

    TGUI_PrintDataSheetsDlg *Form() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
