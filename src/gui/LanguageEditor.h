#pragma once
// The translation editor: edits the texts of the current user-interface
// language and writes its file back.
//
// The editor reads the language's file (gui/LanguageFile.h), lists its
// sections, shows the texts of the chosen section in a table with, beside
// each, the text of the same id in a reference language the user picks, lets
// the user change a text in a memo, searches all texts, and writes the file
// back on Save. Texts the language update added without review (marked "@")
// are painted red and also gathered in a pseudo-section listed first.
//
// The controller TFlow_LanguageEditor owns the form TGUI_LanguageTranslatorDlg
// and, while the file is read, the small progress form
// TGUI_LanguageProgressDlg. The layouts of its tables are kept in
// Config/GridRegistration/LanguageTranslotor.ini (core/GridLayout.h). The
// application object creates the controller
// when the menu entry is chosen, calls Show, and frees it when the form
// reports that it was closed (dialog id DialogIds::LanguageEditor). After a
// save the user-interface language is reloaded, and the report language too
// when it is the same language, so that every open form shows the new texts
// at once.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/GridLayout.h"
#include "gui/LanguageFile.h"
#include "core/MessageBox.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class TApp_LanguageList;
class TCore_Language;

// The configuration's alternating row colours of tables.
// The message box of a dialog: text, kind and buttons (core/MessageBox.h);
// gives the result code of the button pressed. Tests answer in its place.
using TDialogMessageBox =
    std::function<int(QWidget *owner, const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons)>;

// ---- Forms ------------------------------------------------------------------

class TGUI_LanguageProgressDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_LanguageProgressDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lblTextDefinitions;
    QProgressBar *pbTexts;
    QLabel *lblSections;
    QProgressBar *pbSections;
};

class TGUI_LanguageTranslatorDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // Columns of the section table and of the search table. The flag column
    // (the "@" mark) and the search table's section column are hidden.
    enum TTextColumn { tcFlag, tcId, tcText, tcReference };
    enum TSearchColumn { scFlag, scId, scSection, scText, scReference };
    // The row colour of a text not yet reviewed.
    static inline const QColor MissingColor = QColor(0xFF, 0x59, 0x59);

    // gridLayoutFile: the file that keeps the layout of both tables.
    TGUI_LanguageTranslatorDlg(const TDialogEnvironment &env, const QString &gridLayoutFile);

    QLabel *lblReference;
    QComboBox *cbReference;
    QLabel *lblSearch;
    // The search box; Escape, the buttons and deleting the last character
    // empty it and go back to the section view.
    TButtonEdit *edtTools;
    QAction *actSearch;
    QAction *actClearSearch;
    QSplitter *spMain;
    QGroupBox *gbSections;
    QListWidget *lbSections;
    QGroupBox *gbTexts;
    QStackedWidget *pcViews;
    QTableView *grdTexts;
    QTableView *grdSearch;
    QStandardItemModel *mdlTexts;
    QStandardItemModel *mdlSearch;
    QGroupBox *gbText;
    QPlainTextEdit *memText;
    QGroupBox *gbReference;
    QPlainTextEdit *memReference;
    QPushButton *btnSave;
    QPushButton *btnReload;
    QPushButton *btnClose;
    // Status panels: text count, modified, section, item name.
    QLabel *stbTexts;
    QLabel *stbModified;
    QLabel *stbSection;
    QLabel *stbItem;

private:
    TGridLayoutKeeper m_gridLayouts{this};
};

// ---- Controller -------------------------------------------------------------

// The questions the editor asks the user; tests answer in their place.
struct TLanguageEditorServices {
    // The message box for a file that cannot be written; without it the
    // program's message box on the editor.
    TDialogMessageBox ShowMessage;
};

class TFlow_LanguageEditor : public TFlow_EventHandle {
public:
    // The table layouts are kept in this file below the program folder.
    static inline const QString GridLayoutName = QStringLiteral("LanguageTranslotor.ini");

    // From the context: the program folder; the language list, the reference
    // languages offered; the user-interface language, edited (its current
    // file) and reloaded after a save; the report language, reloaded too when
    // it is the same language; the table colours (white rows without). The
    // context must hold the language list and both languages.
    explicit TFlow_LanguageEditor(const TDialogEnvironment &env, TLanguageEditorServices services = {});
    ~TFlow_LanguageEditor() override;

    // Caption with the language's name, section view, reads the file, fills
    // the reference languages and shows the first section.
    void Show() override;
    void BringToFront() override;
    // After a language change: the pseudo-sections take the new name.
    void Refresh() override;

    // ---- what the form's controls do
    // Reads the edited language's file again: table emptied, modified flag
    // cleared, first section shown.
    void ReloadFile();
    // Reads the language at that position of the language list as
    // reference and shows the current view again; -1 drops the reference.
    void SelectReference(int listIndex);
    // Shows the section at that position of the section list.
    void ShowSection(int displayIndex);
    // Focuses a row of the current view (section or search table): the
    // memos show its text and the reference text.
    void FocusRow(int row);
    // The memo's text becomes the focused item's text.
    void EditFocusedItem(const QString &memoText);
    // An empty text shows the section view, any other the search view with
    // every text that contains it (letter case ignored).
    void Search(const QString &text);
    // Writes the file that was read; reloads the languages. False, with a
    // message and the changes kept, when the file cannot be written.
    bool Save();

    // ---- state
    TGUI_LanguageTranslatorDlg *Form() const { return m_form.get(); }
    // The file being edited (the user-interface language's file when read).
    QString FileName() const { return m_fileName; }
    const TCore_LanguageFile &Edited() const { return m_edited; }
    const TCore_LanguageFile &Reference() const { return m_reference; }
    TCore_LanguageSection *CurrentSection() const { return m_section; }
    TCore_LanguageItem *FocusedItem() const { return m_focused; }
    bool Modified() const { return m_modified; }
    bool SearchView() const { return m_searchView; }

private:
    struct TSearchRow {
        TCore_LanguageItem *Item;
        QString Reference;
    };

    void WireEvents();
    void ReadEditedLanguage();
    void ReadReference();
    void FillSectionList();
    void FillSectionTable();
    void SetSearchView(bool on);
    void ClearMemos();
    void SetModified(bool on);
    void PaintRow(QStandardItemModel *model, int row, bool missing);
    // The reference language's section an item of the current view is
    // compared with; null when the reference has no such section.
    const TCore_LanguageSection *ReferenceSection(const TCore_LanguageItem &item) const;
    // The reference text beside an item: the text of the same id in its
    // reference section, "Missing Text: 0x%.5x" when that section lacks the
    // id, empty without such a section.
    QString ReferenceText(const TCore_LanguageItem &item) const;
    QString PseudoSectionName() const;
    int ShowMessage(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons);

    QString m_programFolder;
    const TApp_LanguageList &m_languages;
    TCore_Language &m_uiLanguage;
    TCore_Language &m_reportLanguage;
    TLanguageEditorServices m_services;
    TOwnedForm<TGUI_LanguageTranslatorDlg> m_form;

    QString m_fileName;
    TCore_LanguageFile m_edited;
    TCore_LanguageFile m_reference;
    int m_referenceIndex = -1;
    TCore_LanguageSection *m_section = nullptr;
    TCore_LanguageItem *m_focused = nullptr;
    int m_focusedRow = -1;
    bool m_searchView = false;
    bool m_modified = false;
    bool m_reading = false;
    // Set while the memo is filled by the editor, not typed into.
    bool m_fillingMemo = false;
    std::vector<TSearchRow> m_searchRows;
};
