#pragma once
// The program's help: an index of HTML pages and the window that shows them.
//
// The pages lie in the folder Help of the program folder, one subfolder per
// language (named by the language code, "English" for Language_English.lng),
// plus the folder FileNotFound whose intro.htm stands in for any page that is
// missing. The index is Config/Help/help.ini, a UTF-16 INI file in which every
// section is one entry:
//
//   [Intro]
//   HelpIndex=0        the number by which forms ask for the entry (context help)
//   FileName=intro.htm the page, relative to the language folder
//   ItemIndex=1        the entry's own number in the tree
//   ParentItem=0       the ItemIndex of the parent entry, 0 at the top
//   Description=1      the caption: user-interface text Description + 20479
//
// The help manager reads the index once at start-up and keeps it until
// shut-down. The help window (TFlow_Help with its form TGUI_HelpDlg) shows the
// index as a tree and the page of the chosen entry in a QTextBrowser. It is
// opened from the menu as an ordinary window, or as context help for a help
// index, in which case the caller waits until the user closes it. Its window
// position is kept under the dialog id of the help (DialogIds::Help).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class QPushButton;
class QSplitter;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

// One entry of the help index.
class TQOR_Help {
public:
    // The caption text id is the Description key plus this offset.
    static constexpr int32_t DescriptionOffset = 20479;

    QString Key;              // the section name
    int32_t HelpIndex = 0;
    QString FileName;         // relative to the language folder, with '/'
    int32_t ItemIndex = 0;
    int32_t ParentItem = 0;
    int32_t CaptionTextId = 0;  // Description + DescriptionOffset
};

// The help index, in the order of the sections of the file.
class TCore_HelpManager {
public:
    TCore_HelpManager() = default;
    TCore_HelpManager(const TCore_HelpManager &) = delete;
    TCore_HelpManager &operator=(const TCore_HelpManager &) = delete;

    // Frees every entry.
    void Clear();
    // Appends one entry per section of the file, in file order, after the
    // entries already loaded. Missing keys read as 0 or empty; a FileName
    // written with '\' is kept with '/'. A missing file adds nothing.
    void Load(const QString &fileName);

    int Count() const { return int(m_entries.size()); }
    // The entry at the index (0 to Count() - 1).
    const TQOR_Help *Item(int index) const { return m_entries.at(size_t(index)).get(); }

    // The first entry with that help index, or nullptr.
    const TQOR_Help *FindByHelpIndex(int32_t helpIndex) const;
    // True when any entry names that item index as its parent.
    bool HasChildren(int32_t itemIndex) const;
    // The entries whose parent item is that value, in list order. The entries
    // stay the manager's.
    QList<const TQOR_Help *> GetChildren(int32_t itemIndex) const;
    // languageCode + "/" + the entry's file name.
    static QString GetHelpFilePath(const TQOR_Help &entry, const QString &languageCode);

    // One node of the help tree: the entry and the entry it stands under
    // (nullptr at the top).
    struct TPlacement {
        const TQOR_Help *Entry;
        const TQOR_Help *Parent;
    };
    // The help tree as the help window shows it, parents before their
    // children: every entry whose parent item is 0 at the top, in list order,
    // and below each entry, in list order, the entries not placed yet whose
    // parent item is its item index. The file need not form a tree: item
    // indexes may repeat, and an entry may name itself or one of its
    // ancestors as parent. Each entry is placed at most once, so the tree
    // never has more nodes than the file has entries; an entry that names a
    // repeated item index stands under the first entry placed with it, and
    // an entry out of reach of the top is left out.
    std::vector<TPlacement> BuildTree() const;

private:
    std::vector<std::unique_ptr<TQOR_Help>> m_entries;
};

// The page shown for a help file path (GetHelpFilePath) below the program
// folder, as a full path with '/':
// - when the folder part of the path exists below Help/ (the language folder,
//   with any subfolder the file name has): Help/<path> when that file exists,
//   otherwise Help/FileNotFound/intro.htm, with no fall-back to English;
// - when it does not (no help for this language): Help/English/<bare file
//   name> when that file exists, otherwise Help/FileNotFound/intro.htm.
// A path that would lead out of the Help folder ("..", a leading '/') counts
// as missing.
QString GetHelpPageFile(const QString &programFolder, const QString &helpFilePath);

// What the help window needs of the rest of the program.
struct THelpEnvironment {
    // The folder that holds Help/ (with or without a trailing '/').
    QString ProgramFolder;
    // The language code of the user-interface language ("English"); asked
    // again for every page, so a language change shows in the next page.
    std::function<QString()> LanguageCode;
    // The user-interface text of a text id.
    std::function<QString(int textId)> GuiText;
};

// The help window's view of the dialogs' context: its program folder, and
// the code and texts of its user-interface language (English and no texts
// without one).
THelpEnvironment HelpEnvironmentOf(const TDialogEnvironment &dialogs);

// The help window: the index tree on the left, a splitter, the browser on the
// right and a close button below. Controls only; TFlow_Help drives it. A
// free-standing window, so that it can also stay on top of a dialog.
class TGUI_HelpDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_HelpDlg(const TDialogEnvironment &env = {});

    QTreeWidget *tvHelp;       // read-only, whole rows, selection kept visible
    QSplitter *splHelp;
    QTextBrowser *wbHelp;      // local files only
    QPushButton *btnClose;     // text 107

    // Called when the user closes the window (close button, the window's own
    // close, Escape), after its position was saved and the main window was
    // told; the window hides when the call returns.
    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

// The controller of the help window.
class TFlow_Help : public TFlow_Base {
public:
    // Default window size; the form setup keeps the position under
    // DialogIds::Help.
    static constexpr int DefaultWidth = 900;
    static constexpr int DefaultHeight = 600;

    // How ShowEntry presents the window: as a child window (menu, F1 on a
    // child window) or staying on top (F1 over a stay-on-top dialog, so the
    // help is not hidden behind it).
    enum Mode { ChildWindow = 1, StayOnTop = 3 };

    // Creates the form (shown at once, no owner), wires it and fills the
    // tree. The manager must outlive the controller. With a form setup in
    // `dialogs` the window is placed as it was left and follows language
    // changes. Opened from the menu, the window reports its closing to the
    // message receiver of `dialogs` (MainWindowMessage::DialogClosed with
    // DialogIds::Help), which then frees the controller.
    TFlow_Help(const TCore_HelpManager &manager, THelpEnvironment environment,
               const TDialogEnvironment &dialogs = {});
    // The same over the context's help index (an empty index without one)
    // and HelpEnvironmentOf (dialogs): the menu's help window.
    explicit TFlow_Help(const TDialogEnvironment &dialogs);
    ~TFlow_Help() override;

    // The menu's case: the form is visible from its creation.
    void Show() override;
    // Context help: shows the window (on top of every other in StayOnTop
    // mode), selects the entry's node and shows its page, then waits, keeping
    // the event loop running, until the user closes the window (or the
    // application quits). The caller frees the controller afterwards.
    void ShowEntry(const TQOR_Help &entry, int mode);
    void BringToFront() override;
    // After a language change: the window caption, the button and every tree
    // caption in the new language; the selected entry stays selected.
    void Refresh() override;

    TGUI_HelpDlg *Form() const { return m_form.get(); }
    bool Done() const { return m_done; }
    bool Waiting() const { return m_waiting; }

private:
    void ApplyTexts();
    void FillTree();
    QTreeWidgetItem *MakeNode(const TQOR_Help &entry) const;
    static const TQOR_Help *EntryOf(const QTreeWidgetItem *node);
    QTreeWidgetItem *FindNode(const TQOR_Help &entry) const;
    void ShowPage(QTreeWidgetItem *node);
    void ShowPageOf(const TQOR_Help &entry);
    void CloseRequested();

    const TCore_HelpManager &m_manager;
    const THelpEnvironment m_env;
    std::unique_ptr<TGUI_HelpDlg> m_form;
    bool m_done = false;
    bool m_waiting = false;
    QEventLoop *m_loop = nullptr;  // while ShowEntry waits
};

// Context help for a help index: the entry with that index or, with
// fallBackToIndexZero (F1 on a form), the entry with index 0; nullptr when
// there is neither.
const TQOR_Help *FindContextHelp(const TCore_HelpManager &manager, int32_t helpIndex,
                                 bool fallBackToIndexZero);

// Opens context help for the help index (FindContextHelp) in a help window of
// its own and returns when the user has closed it. Nothing happens, and false
// is returned, when no entry is found.
bool ShowContextHelp(const TCore_HelpManager &manager, const THelpEnvironment &environment,
                     int32_t helpIndex, int mode, bool fallBackToIndexZero,
                     const TDialogEnvironment &dialogs = {});

// ShowContextHelp over this manager and environment, as the help opener of
// TDialogEnvironment (F1 on a form, TFlow_Base::ShowHelp). The manager must
// outlive the opener.
std::function<bool(int32_t helpIndex, int mode, bool fallBackToIndexZero)>
ContextHelpOpener(const TCore_HelpManager &manager, THelpEnvironment environment, TDialogEnvironment dialogs = {});
