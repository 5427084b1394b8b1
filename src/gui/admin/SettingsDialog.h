#pragma once
// The base of the settings dialogs (general configuration, interfaces).
//
// A settings dialog shows an options tree on the left (`tvOptions`) that
// chooses the page of a stacked widget on the right. Group nodes show image 9
// while expanded and 27 while collapsed; every node carries the index of the
// page it shows and, where the dialog needs it, a value of its own.
//
// Two states:
//   clean     Close visible, Save disabled, Cancel disabled
//   modified  Save enabled, Cancel enabled, Close hidden; the window refuses
//             to close
// The first change of a hooked control makes the dialog modified, unless it
// happens while the dialog fills its controls (TLoadingGuard). Save and a
// confirmed Cancel make it clean again; a save that fails keeps it modified.
//
// A subclass creates its form, calls AttachSettingsForm with the form's
// tree, pages and buttons, hooks the controls (HookSettingsControls) and
// builds the tree in BuildTree. It loads under a TLoadingGuard and writes in
// SaveSettings. Closing the form posts the close message with the dialog id
// (core/BaseForm.h). Dialog group 3.
//
// Main thread only.

#include "core/Flow.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QColor;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TButtonEdit;

// The pictures of the shared image list by index; an empty icon where there
// is none. The dialogs keep the index on every node (SettingsTreeRoles::Image)
// whether or not a picture is shown.
using TSettingsImageSource = std::function<QIcon(int imageIndex)>;

// The program's configuration file Config/config.ini belongs to the
// application object, above the dialogs; a settings dialog saves it through
// this. Unset: the dialog saves no config.ini.
struct TSettingsConfigFile {
    // The file's full path, for the message that names a file not saved.
    QString FileName;
    // Writes the file whole from the configuration in memory; false when it
    // could not be saved (the file on disk is then as it was).
    std::function<bool()> Save;
};

// The colour settings of the settings dialogs: colours held as HTML colour
// text ("#RRGGBB") and shown as the background of a read-only edit whose
// button chooses them.
namespace SettingsColors {
QColor ColorOfText(const QString &htmlColor);
QString TextOfColor(const QColor &color);
// Qt's colour dialog starting at color; false when cancelled.
bool ChooseInDialog(QWidget *owner, QColor &color);
// A read-only edit with the chooser button "<name>Button".
TButtonEdit *CreateEdit(QWidget *parent, const char *name);
// The chooser button of such an edit; none for other edits.
QAction *ButtonOf(const TButtonEdit *edit);
} // namespace SettingsColors

namespace SettingsTreeRoles {
constexpr int Page = Qt::UserRole + 1;   // int: the page index the node shows
constexpr int Image = Qt::UserRole + 2;  // int: the node's image index
constexpr int Data = Qt::UserRole + 3;   // the dialog's own value for the node
constexpr int Text = Qt::UserRole + 4;   // int: the text id of the node's text
} // namespace SettingsTreeRoles

class TFlow_SettingsDialog : public TFlow_Base {
public:
    static constexpr int GroupExpandedImage = 9;
    static constexpr int GroupCollapsedImage = 27;

    explicit TFlow_SettingsDialog(const TDialogEnvironment &env);
    ~TFlow_SettingsDialog() override;

    // While one lives, changes of the controls do not count; nests.
    class TLoadingGuard {
    public:
        explicit TLoadingGuard(TFlow_SettingsDialog &dialog);
        ~TLoadingGuard();
        TLoadingGuard(const TLoadingGuard &) = delete;
        TLoadingGuard &operator=(const TLoadingGuard &) = delete;

    private:
        TFlow_SettingsDialog &m_dialog;
    };

    bool IsLoading() const { return m_loading > 0; }
    bool IsModified() const { return m_modified; }
    // Set after the first show; Refresh rebuilds the tree only then.
    bool IsShown() const { return m_shown; }
    void SetShown(bool shown) { m_shown = shown; }

    // Rebuilds the tree with the texts of the new language when shown; the
    // selected page stays and the edits keep their values.
    void Refresh() override;
    // Brings the settings form to the front; page and edits stay.
    void BringToFront() override;

    // ---- for tests and for the subclasses
    // Enable Save and Cancel, hide Close; then AfterModified. Does nothing
    // while loading.
    void MarkModified(QObject *sender = nullptr);
    // Close visible, Save and Cancel disabled.
    void MarkClean();
    // The Save button: SaveSettings; clean when it succeeded, else the dialog
    // stays modified. The selected page is shown again in both cases.
    void Save();
    // The Cancel button: asks the question of CancelQuestionTextId (warning,
    // yes and no); on yes RevertSettings and clean.
    void Cancel();
    // The Close button: closes the form (refused while modified).
    void Close();

    // The page of the selected node; nothing when none is selected.
    void ShowSelectedPage();
    // Selects the node and shows its page.
    void SelectNode(QTreeWidgetItem *node);
    // The first node (depth first) whose page is the given one; none when
    // there is none.
    QTreeWidgetItem *FindNodeByPage(int page) const;
    static int PageOf(const QTreeWidgetItem *node);
    static int ImageOf(const QTreeWidgetItem *node);
    static QVariant DataOf(const QTreeWidgetItem *node);

    // Where the node pictures come from; unset: none are drawn. Nodes made
    // before keep theirs until the tree is rebuilt.
    void SetImageSource(TSettingsImageSource images) { m_images = std::move(images); }
    // Sets the node's image index (and its picture, when there is a source).
    void SetNodeImage(QTreeWidgetItem *node, int image) const;

protected:
    // Binds the controls the base works with; the cancel button may be none.
    // Sets the form's close query and wires the tree and the buttons;
    // attaching again replaces that wiring. A
    // subclass that owns its form calls DetachSettingsForm first in its
    // destructor, so that nothing the form does while it is freed reaches
    // the controller.
    void AttachSettingsForm(TGUI_BaseFormDlg *form, QTreeWidget *tree, QStackedWidget *pages, QPushButton *save,
                            QPushButton *close, QPushButton *cancel);
    // Routes the changes of every edit-like control of the form to
    // MarkModified: text edits (edited by the user), memos, check boxes,
    // radio buttons, date and time edits, spin boxes, combo boxes (index and
    // edit text) and the check state of list widget items. Pushing a button
    // or pressing a key that edits nothing counts as no change. Hooking again
    // replaces the hooks made before.
    void HookSettingsControls();
    // Drops every hook and connection to the form and forgets its controls.
    void DetachSettingsForm();
    // The first show: the caption, the hooks, the tree, then load() fills
    // the controls, and the form is shown.
    void ShowSettingsForm(int captionTextId, int helpIndex, const std::function<void()> &load);

    // ---- the tree
    // Empties the tree; the subclass then adds its nodes.
    void ClearTree();
    // A root node (image 9) showing the page.
    QTreeWidgetItem *AddGroupNode(int textId, int page);
    // A node under the group (or a root node when the group is none).
    QTreeWidgetItem *AddPageNode(QTreeWidgetItem *group, int textId, int page, int image,
                                 const QVariant &data = QVariant());
    // Expands every node and gives each group the image of its state.
    void ExpandTree();
    // Builds the tree anew: BuildTree, then the node of the same page and
    // data as before is selected and shown (the first child of the first
    // group when there was none).
    void RebuildTree();
    // Adds the nodes (ClearTree first); nothing here.
    virtual void BuildTree() {}

    // ---- what the subclass does
    // Writes the controls back and saves the files; false when a file could
    // not be saved (the subclass has named it, ReportFileNotSaved).
    virtual bool SaveSettings() { return true; }
    // Loads the settings again (Cancel with yes); under a loading guard.
    virtual void RevertSettings() {}
    // The text id of the Cancel question; 0 asks nothing.
    virtual int CancelQuestionTextId() const { return 0; }
    // After every counted change (examples, dependent controls).
    virtual void AfterModified(QObject *sender) {}
    // After a page was shown for the node (none when nothing is selected).
    virtual void PageShown(QTreeWidgetItem *node) {}

    // A message box (error, OK) naming the file that could not be saved and
    // why ("<file>: <cause>" or the file alone).
    void ReportFileNotSaved(const QString &fileAndCause);

    TGUI_BaseFormDlg *SettingsForm() const { return m_form.data(); }
    QTreeWidget *OptionsTree() const { return m_tree; }
    QStackedWidget *Pages() const { return m_pages; }

private:
    void UpdateGroupImage(QTreeWidgetItem *node) const;
    void ApplyButtonStates();

    // Asked only while it lives: a subclass may free its form first.
    QPointer<TGUI_BaseFormDlg> m_form;
    QTreeWidget *m_tree = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    TSettingsImageSource m_images;
    // The context of the tree and button connections, and that of the
    // control hooks (hooking again drops the old hooks only).
    std::unique_ptr<QObject> m_wiring;
    std::unique_ptr<QObject> m_hooks;
    int m_loading = 0;
    bool m_modified = false;
    bool m_shown = false;
};
