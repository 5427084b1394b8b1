#pragma once
// The template editor: arranges the columns of the report templates (type
// Reports, no ranking kind). For each column (field) of a template it sets
// whether it is printed, its width mode and width, its alignment and its
// place in the column order; for each template its printing orientation and
// number of copies, or that it follows the application's defaults.
//
// A settings-group dialog (id 39, caption text 4800, help index 26), an MDI
// child. The editor changes the core's template objects in place and marks
// them changed, so changes may span several templates; Save writes every
// marked template, Cancel reads every marked template from its file again.
// While anything is unsaved Save and Cancel are enabled, Close is disabled
// and the window refuses to close. A template file that cannot be written is
// named with its cause in a message box; its marks stay and the editor stays
// modified, so that Save can be tried again.
//
// The form's template tree offers, by right-click on a template, the
// template info (gui/admin/TemplateInfo.h).
//
// Main thread only.

#include "core/Flow.h"

#include <QIcon>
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
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TListPage;
class TReport_ConfigItem;
class TReport_ConfigManager;
class TReport_Configuration;

// What the template editor uses of the program.
struct TTemplateEditorServices {
    // The core's report templates; none: the tree is empty.
    TReport_ConfigManager *Templates = nullptr;
    // The application's default print orientation (true landscape), which a
    // template following the default prints in. Unset: portrait.
    std::function<bool()> IsLandscape;
    // The pictures of the shared image list by index; unset: none.
    std::function<QIcon(int imageIndex)> Images;
};

class TGUI_TemplateEditorDlg : public TGUI_BaseFormDlg {
public:
    // Columns of the field grid.
    enum TFieldColumn { fcIndex, fcPosition, fcField, fcName, fcMode, fcWidth, fcPrinted, fcAlign, fcCount };

    explicit TGUI_TemplateEditorDlg(const TDialogEnvironment &env);
    ~TGUI_TemplateEditorDlg() override;

    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;

    QGroupBox *gbTemplates;
    QTreeWidget *tvTemplate;
    QMenu *pmTemplate;
    QAction *miFileInfo;

    QGroupBox *gbFields;
    // The field grid's page (no filter box); its grid is cxGridFields.
    TListPage *lpFields;
    QTableView *cxGridFields;
    QPushButton *btnUp;
    QPushButton *btnDown;

    QGroupBox *gbFieldSettings;
    QCheckBox *cbEnabled;
    QLabel *lWidthMode;
    QComboBox *cbWidthMode;
    QLabel *lFieldWidth;
    QSpinBox *sedtFieldWidth;
    QLabel *lWidthModeValue;
    QLabel *lAllignment;
    QComboBox *cbAllignment;

    QGroupBox *gbOrientation;
    QCheckBox *cbDefaultOrientation;
    QRadioButton *rbPortrait;
    QRadioButton *rbLandscape;

    QGroupBox *gbCopies;
    QCheckBox *cbDefaultCopies;
    QLabel *lCopyNumber;
    QSpinBox *sedtCopyNumber;

    // A row of the field grid was dragged onto another row (grid rows).
    std::function<void(int fromRow, int toRow)> OnRowDropped;

private:
    class TRowDrag;
    TRowDrag *m_rowDrag;
};

class TFlow_TemplateEditor : public TFlow_Base {
public:
    static constexpr int HelpIndex = 26;
    static constexpr int GroupExpandedImage = 9;
    static constexpr int GroupCollapsedImage = 27;

    // Without the program's templates (the application object gives them).
    explicit TFlow_TemplateEditor(const TDialogEnvironment &env);
    TFlow_TemplateEditor(const TDialogEnvironment &env, TTemplateEditorServices services);
    ~TFlow_TemplateEditor() override;

    void Show() override;
    void BringToFront() override;
    // After a language change: the tree anew (its first template selected)
    // and the grid's texts.
    void Refresh() override;

    TGUI_TemplateEditorDlg *Form() const { return m_form.get(); }
    TReport_Configuration *CurrentTemplate() const { return m_template; }
    TReport_ConfigItem *CurrentField() const { return m_field; }
    // Something is unsaved: Save and Cancel enabled, Close disabled.
    bool IsModified() const { return m_modified; }

    // ---- what the controls do (also for tests)
    // The template of the node becomes the current one (nothing for another
    // node or the current template's).
    void TemplateSelected(QTreeWidgetItem *node);
    // The field of the grid row becomes the current one (none for -1).
    void RowFocused(int row);
    // The field of the focused row one place up or down.
    void MoveUp();
    void MoveDown();
    // The field of grid row `fromRow` moves to grid row `toRow`.
    void DropRow(int fromRow, int toRow);
    // Writes every marked template; clean when all were written.
    void Save();
    // Reads every marked template from its file again; clean.
    void Cancel();
    // The Close button: closes the form (refused while modified).
    void Close();
    // The template info of the current template, modal.
    void ShowTemplateInfo();

    // The template of a tree node; none for the group node.
    static TReport_Configuration *TemplateOf(const QTreeWidgetItem *node);
    static int ImageOf(const QTreeWidgetItem *node);
    // The template field index shown in a grid row; -1 for none.
    int FieldIndexOfRow(int row) const;

private:
    class TFieldModel;
    struct TFieldRow {
        int Index;
        TReport_ConfigItem *Field;
    };

    void Wire();
    void BuildTree();
    void SetNodeImage(QTreeWidgetItem *node, int image) const;
    void UpdateGroupImage(QTreeWidgetItem *node) const;
    void FillGrid();
    void SelectRow(int row);
    void ClearEditors();
    void LoadField();
    void LoadTemplateSettings();
    void ApplyFieldEditorStates();
    void ApplyWidthMode();
    void UpdateUpDown();
    void MoveFocusedField(int step);
    void MoveField(int fromRow, int toRow);
    void UpdateField();
    void MarkModified();
    void MarkClean();
    void ApplyButtonStates();

    // Change handlers of the controls.
    void PrintedChanged();
    void WidthModeChanged();
    void DefaultOrientationChanged();
    void OrientationChanged();
    void DefaultCopiesChanged();
    void CopyNumberChanged();
    void TemplateMenuRequested(const QPoint &position);

    TTemplateEditorServices m_services;
    TOwnedForm<TGUI_TemplateEditorDlg> m_form;
    // The context of every connection to the form's controls; it goes
    // first, so nothing the form does while it is freed reaches us.
    std::unique_ptr<QObject> m_context;
    TFieldModel *m_model = nullptr;
    std::vector<TFieldRow> m_rows;
    TReport_Configuration *m_template = nullptr;
    TReport_ConfigItem *m_field = nullptr;
    bool m_modified = false;
};
