#pragma once
// The language dialog and its two small dialogs.
//
// The language dialog (controller TFlow_Language, form TGUI_LanguageDlg,
// dialog id DialogIds::Language) lets the user choose the program language
// and the report language among the languages of the language list whose
// file is in the languages folder, lists those, and adds, imports, exports
// and removes language files. The name dialog
// (TFlow_LanguageName) asks for a new language's name and country, the
// import dialog (TFlow_ImportLanguage) for a language file to import, its
// name and country. Countries and flags: gui/LanguageFlags.h.
//
// Files, all below the program folder:
// - Languages/Language_<code>.lng: the language files. A new language starts
//   as a copy of Language_English.lng.
// - Languages/Removed/: where the file of a removed language goes. The
//   start-up scan adds every file of Languages/ it does not know as a
//   language, so a file left there would bring a removed language back; the
//   scan does not look into sub-folders, and the file is kept for the user.
// - Config/Language/Languages.ini: the added languages (core/LanguageList.h).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/LanguageEditor.h"
#include "gui/LanguageFlags.h"
#include "common/TreeData.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QTreeWidget;
class TApp_Language;
class TApp_LanguageList;
class TCore_Language;
class TCore_Parameter;

// ---- The name dialog --------------------------------------------------------

class TGUI_LanguageNameDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_LanguageNameDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lblLanguage;
    QLineEdit *edtLanguage;
    QLabel *lblFileName;
    QLineEdit *edtFileName;
    QLabel *lblCountry;
    TTerritoryBox *cbCountry;
    QPushButton *btnCancel;
    QPushButton *btnOK;
};

// Asks for the name and country of a new language. Every change of the name
// sets the file name to "<prefix>_<name>.<extension>" ("<name>.<extension>"
// without a prefix); characters that cannot stand in a file name (path
// separators, ":*?\"<>|" and control characters) become "_". OK is enabled
// while the name holds more than blanks.
class TFlow_LanguageName : public TFlow_Handle {
public:
    TFlow_LanguageName(const TDialogEnvironment &env, QWidget *owner, const TFlagImageList &flags,
                       const QString &prefix, const QString &extension);

    // Shows the dialog modally; the new entry on OK, none on Cancel.
    std::unique_ptr<TApp_Language> Execute();
    // The entry the fields describe: name, file name, the chosen country's
    // flag index (-1 without country), not built-in, no file index yet.
    std::unique_ptr<TApp_Language> Result() const;

    // The file name for a language name.
    static QString FileNameFor(const QString &prefix, const QString &name, const QString &extension);

    TGUI_LanguageNameDlg *Form() const { return m_form.get(); }

private:
    void NameChanged(const QString &name);

    QString m_prefix;
    QString m_extension;
    TOwnedForm<TGUI_LanguageNameDlg> m_form;
};

// ---- The import dialog ------------------------------------------------------

class TGUI_ImportLanguageDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_ImportLanguageDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lblFileName;
    // The chosen file; its button opens the file dialog.
    TButtonEdit *edtFileName;
    QAction *actBrowse;
    QLabel *lblLanguage;
    QLineEdit *edtLanguage;
    QLabel *lblCountry;
    TTerritoryBox *cbCountry;
    QPushButton *btnCancel;
    QPushButton *btnOK;
};

// The file dialog for language files (filter "QOR Language File (*.lng)",
// default extension "lng"). Gives the chosen path; empty when cancelled.
using TLanguageFileChooser = std::function<QString(QWidget *owner, const QString &presetFileName)>;
QString OpenLanguageFile(QWidget *owner, const QString &presetFileName);
// Save dialog: asks before replacing an existing file.
QString SaveLanguageFile(QWidget *owner, const QString &presetFileName);

// Asks for a language file to import, its name and country. Name, country
// and OK are disabled until a file that exists has been chosen.
class TFlow_ImportLanguage : public TFlow_Handle {
public:
    TFlow_ImportLanguage(const TDialogEnvironment &env, QWidget *owner, const TFlagImageList &flags,
                         TLanguageFileChooser chooser = OpenLanguageFile);

    std::unique_ptr<TApp_Language> Execute();
    // Takes the file when it exists: selects the country of its [Metadata]
    // ISO2 (none when missing or unknown), fills an empty name from the file
    // name ("Language_Spanish.lng" gives Spanish) and enables the fields.
    // The file is only read, never converted. False for a missing file.
    bool ChooseFile(const QString &path);
    // The entry the fields describe: name, bare file name, the country's
    // flag index (-1 without country), the chosen file as source path, not
    // built-in; none before a file was chosen.
    std::unique_ptr<TApp_Language> Result() const;

    TGUI_ImportLanguageDlg *Form() const { return m_form.get(); }

private:
    TLanguageFileChooser m_chooser;
    QString m_path;
    TOwnedForm<TGUI_ImportLanguageDlg> m_form;
};

// ---- The language dialog ----------------------------------------------------

class TGUI_LanguageDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // Columns of the language table.
    enum TLanguageColumn { lcNumber, lcFlag, lcName, lcFile, lcKind };
    // The image index of the flag column and of the option tree's node.
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    // The option tree's node carries this picture of the program's shared
    // image list.
    static constexpr int OptionImageIndex = 41;

    TGUI_LanguageDlg(const TDialogEnvironment &env, const TFlagImageList &flags);

    QTreeWidget *tvOptions;
    QStackedWidget *pcPages;
    QWidget *tsLanguage;
    QGroupBox *gbLocalisation;
    QLabel *lblProgramLanguage;
    QComboBox *cbProgramLanguage;
    QLabel *lblReportLanguage;
    QComboBox *cbReportLanguage;
    QGroupBox *gbAvailable;
    QTableView *grdLanguages;
    QStandardItemModel *mdlLanguages;
    QGroupBox *gbTools;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *btnImport;
    QPushButton *btnExport;
    QCheckBox *chkAutoScan;
    // The voice page: only its auto-scan check box does something.
    QWidget *tsVoice;
    QGroupBox *gbVoices;
    QTableView *grdVoices;
    QLabel *lblVoiceLanguage;
    QComboBox *cbVoiceLanguage;
    QPushButton *btnVoiceAdd;
    QPushButton *btnVoiceRemove;
    QPushButton *btnVoiceImport;
    QPushButton *btnVoiceExport;
    QCheckBox *chkVoiceAutoScan;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnApply;
};

// The questions the language dialog asks the user; tests answer in their
// place. Every member may be unset; the defaults are given.
struct TLanguageDialogServices {
    // The program's message box on the dialog.
    TDialogMessageBox ShowMessage;
    // The name dialog (prefix "Language", extension "lng").
    std::function<std::unique_ptr<TApp_Language>(QWidget *owner)> AskNewLanguage;
    // The import dialog.
    std::function<std::unique_ptr<TApp_Language>(QWidget *owner)> AskImportLanguage;
    // The save dialog of the export, preset with the language's file name;
    // it has asked before replacing an existing file.
    TLanguageFileChooser AskExportFile;
};

class TFlow_Language : public TFlow_EventHandle {
public:
    // From the context: the program folder; the language list, changed by
    // add, import and remove; the user-interface and report languages,
    // switched on apply (a language in use cannot be removed); the
    // configuration's choice (English for all three without it); the
    // settings file with the auto-scan switches (without it the check boxes
    // change nothing); the table colours. The context must hold the language
    // list and both languages.
    explicit TFlow_Language(const TDialogEnvironment &env, TLanguageDialogServices services = {});
    ~TFlow_Language() override;

    void Show() override;
    void BringToFront() override;
    // After a language change: the option tree's text.
    void Refresh() override;

    // ---- what the form's controls do
    // Stores the choice, saves the configuration, switches the
    // user-interface and then the report language.
    void Apply();
    void Ok();
    void Cancel();
    // Focuses the language at that row of the table.
    void FocusLanguage(int row);
    void ChooseProgramLanguage(int comboIndex);
    void ChooseReportLanguage(int comboIndex);
    void SetAutoScan(bool language, bool on);
    // Each gives true when the list was changed.
    bool AddLanguage();
    bool RemoveLanguage();
    bool ImportLanguage();
    // True when the file was written.
    bool ExportLanguage();
    // Takes the configuration's choice again, disables the buttons, forgets
    // the focused language and fills tree, table and combo boxes anew.
    void RefreshDialog();

    // ---- state
    TGUI_LanguageDlg *Form() const { return m_form.get(); }
    const TLanguageChoice &Choice() const { return m_choice; }
    TApp_Language *FocusedLanguage() const { return m_focused; }
    const TFlagImageList &Flags() const { return m_flags; }
    QString LanguagesFolder() const;
    // Where the files of removed languages go.
    QString RemovedFolder() const;

private:
    void WireEvents();
    void FillTree();
    void CollectPresentLanguages();
    void FillTable();
    void FillCombo(QComboBox *box, int32_t selected);
    void DisableButtons();
    void ShowPage(int page);
    int ShowMessage(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons);
    QString Text(int textId, const QStringList &arguments = {}) const;
    // Moves the file of a removed language out of the scanned folder; true
    // when nothing stays behind there.
    bool MoveOutOfScan(const QString &fileName);

    QString m_programFolder;
    TApp_LanguageList &m_languages;
    TCore_Language &m_uiLanguage;
    TCore_Language &m_reportLanguage;
    TCore_Parameter *m_parameter;
    TLanguageDialogServices m_services;
    TFlagImageList m_flags;
    TOwnedForm<TGUI_LanguageDlg> m_form;
    std::vector<std::unique_ptr<TTreeData>> m_treeData;
    TLanguageChoice m_choice;
    TApp_Language *m_focused = nullptr;
    // The languages of the list whose file is in the languages folder, in
    // list order: the rows of the table and the items of the combo boxes.
    std::vector<TApp_Language *> m_present;
    // False while the combo boxes are filled: filling is no change.
    bool m_tracking = false;
};
