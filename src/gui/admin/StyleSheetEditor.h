#pragma once
// The style sheet editor: the look of the HTML reports, class by class.
//
// On the left the report templates (type Reports, no ranking kind, those
// not hidden from this editor), each with the icon of the style sheet it
// uses: the standard one (qor.css, StyleSheet.ini) or an extended one of its
// own (<name>.css, StyleSheet-<name>.ini). The template menu switches a
// template between the two; the combo box above the styles chooses a
// template by its style sheet. The style tree shows the classes of the
// selected template's style sheet by category; a class of a category is
// edited in the editors beside it: font colour, weight, size and family,
// the four borders, background colour, text indent and line height. A
// category node (or a class standing at the top) leaves the editors empty
// and disabled.
//
// Edits change the classes in memory and mark them; Save writes every
// marked class to its style-sheet file and writes the CSS file again
// (Template/Layout/CSS/<css> and, with an event loaded, the event's copy);
// Cancel reads the marked classes again from their files. A file that
// cannot be written is named in a message box; the files stay as they were
// and the editor stays modified, so that Save can be tried again. While
// modified (Save and Cancel enabled, Close disabled) the window refuses to
// close.
//
// Switching a template to its extended style sheet first makes that style
// sheet (a copy of StyleSheet.ini and its CSS file) and only then writes the
// template; when the style sheet cannot be made the template stays on the
// standard one and the editor says so. Switching back to the standard one
// writes the template. Neither switch touches the edits of the classes.
//
// A settings window (dialog group 3, dialog id 40, caption text 4900, help
// index 25); closing it posts the close message with its dialog id.
//
// Main thread only.

#include "core/Flow.h"

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TCore_StyleSheetManager;
class TReport_ConfigManager;
class TReport_Configuration;
class TStyleSheet;
class TStyleSheetLoader;

// What the style sheet editor uses of the program.
struct TStyleSheetEditorServices {
    // The core's style sheets; none: no style tree and nothing to save.
    TCore_StyleSheetManager *StyleSheets = nullptr;
    // The core's report templates; none: empty template tree and combo box.
    TReport_ConfigManager *Templates = nullptr;
    // Lets the user choose a colour, starting at `colour`; false when the
    // choice was cancelled. Default: Qt's colour dialog.
    std::function<bool(QWidget *owner, QColor &colour)> ChooseColor;
    // The pictures of the shared image list by index; unset: the trees show
    // none (the index stays on every node, ImageRole).
    std::function<QIcon(int imageIndex)> Images;
};

class TGUI_StyleSheetEditorDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_StyleSheetEditorDlg(const TDialogEnvironment &env);

    // The top bar.
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;

    // The templates.
    QGroupBox *gbTemplates;
    QTreeWidget *tvTemplate;
    QMenu *pmTemplate;
    QAction *miDefaultStyleSheet;
    QAction *miExtendedStyleSheet;

    // The style sheet in use.
    QGroupBox *gbStyleSheetChoice;
    QComboBox *cbTemplate;

    // The classes.
    QGroupBox *gbStyles;
    QTreeWidget *tvStyleSheet;

    // The editors of one class.
    QGroupBox *gbStyleEditor;
    TButtonEdit *edtFontColor;
    QAction *edtFontColorButton;
    QComboBox *cbFontStyle;
    QSpinBox *sedtFontSize;
    TButtonEdit *edtFontFamiliy;
    QAction *edtFontFamiliyButton;
    QCheckBox *cbBorderTop;
    QCheckBox *cbBorderButtom;
    QCheckBox *cbBorderLeft;
    QCheckBox *cbBorderReight;
    TButtonEdit *edtBackgroundColor;
    QAction *edtBackgroundColorButton;
    QSpinBox *sedtTextIdent;
    QSpinBox *sedtLineHeight;
};

class TFlow_StyleSheetEditor : public TFlow_Base {
public:
    static constexpr int HelpIndex = 25;
    // Item data of the tree nodes.
    static constexpr int ImageRole = Qt::UserRole + 2;  // int: the node's image index
    // Images of the shared image list.
    static constexpr int GroupExpandedImage = 9;
    static constexpr int GroupCollapsedImage = 27;
    static constexpr int StyleImage = 72;

    // With no services (an empty editor; the application object builds it
    // with the core's style sheets and templates).
    explicit TFlow_StyleSheetEditor(const TDialogEnvironment &env);
    TFlow_StyleSheetEditor(const TDialogEnvironment &env, TStyleSheetEditorServices services);
    ~TFlow_StyleSheetEditor() override;

    void Show() override;
    void BringToFront() override;
    // After a change of language: the template tree anew (the first template
    // selected) with the captions of the new language.
    void Refresh() override;

    TGUI_StyleSheetEditorDlg *Form() const { return m_form.get(); }

    // ---- the state, for tests
    TStyleSheetLoader *CurrentLoader() const { return m_loader; }
    TStyleSheet *CurrentStyle() const { return m_style; }
    TReport_Configuration *CurrentTemplate() const { return m_template; }
    // Save and Cancel enabled, Close disabled.
    bool IsModified() const;
    // The template of a template node; none for other nodes.
    static TReport_Configuration *TemplateOf(const QTreeWidgetItem *node);
    // The class of a style node; none for other nodes.
    static TStyleSheet *StyleOf(const QTreeWidgetItem *node);
    static int ImageOf(const QTreeWidgetItem *node);
    // The template node of the template; none when the tree has none.
    QTreeWidgetItem *FindTemplateNode(const TReport_Configuration *configuration) const;
    // The templates behind the combo box's entries, in entry order; the
    // first is none (the standard style sheet).
    const std::vector<TReport_Configuration *> &ComboTemplates() const { return m_comboList; }

    // ---- what the controls do
    void Save();
    void Cancel();
    // Switches the current template to the standard / its extended style
    // sheet (the template menu's entries).
    void UseDefaultStyleSheet();
    void UseExtendedStyleSheet();

private:
    void Wire();
    void FillCombo();
    void BuildTemplateTree();
    // Makes the node current without running TemplateSelected / StyleSelected.
    void SelectQuietly(QTreeWidget *tree, QTreeWidgetItem *node);
    void TemplateSelected(QTreeWidgetItem *node);
    void ShowStyleSheet(const QString &cssName);
    void StyleSelected(QTreeWidgetItem *node);
    void LoadStyle();
    // No class open for editing: the editors empty and disabled.
    void ShowNoStyle();
    void EnableStyleEditors(bool enabled);
    void ComboChosen(int index);
    void TemplateContextMenu(const QPoint &position);
    void UpdateTemplateMenu();
    void UpdateGroupImage(QTreeWidgetItem *node) const;
    void SetNodeImage(QTreeWidgetItem *node, int image) const;
    void PaintColorBoxes();
    // A style editor changed (sender).
    void Edited(QObject *sender);
    void ChooseColor(TButtonEdit *edit);
    void ChooseFontFamily();
    void SetModified(bool modified);
    // Names the files in a message box.
    void ReportNotSaved(const QStringList &files);
    // Sets the template's DefaultStyleSheet flag and saves the template;
    // a failed save takes the flag back and is reported. On success the
    // tree, the combo and the template menu show the new choice.
    void SwitchStyleSheet(TReport_Configuration &configuration, bool useDefault);

    TStyleSheetEditorServices m_services;
    TOwnedForm<TGUI_StyleSheetEditorDlg> m_form;
    // The context of every connection to the form, dropped first on
    // destruction so that nothing the form does while it goes reaches us.
    std::unique_ptr<QObject> m_wiring;
    std::vector<TReport_Configuration *> m_comboList;
    TStyleSheetLoader *m_loader = nullptr;
    TStyleSheet *m_style = nullptr;
    TReport_Configuration *m_template = nullptr;
    // Loaders whose classes were saved but whose CSS file could not be
    // written; written again by the next Save or Cancel.
    std::vector<TStyleSheetLoader *> m_cssPending;
    // While set, tree selection changes made by the controller run nothing.
    int m_quiet = 0;
};
