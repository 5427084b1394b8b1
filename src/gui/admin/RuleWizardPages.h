#pragma once
// The controls of the rule wizard's pages and the factory that lays a page
// out from the rows of the wizard's field tables (gui/admin/RuleWizardModel.h):
//
//   TRadioGroup     a group box of radio buttons whose value is the index
//                   of the checked item (-1: none)
//   TChooserEdit    a read-only field with an ellipsis button that runs a
//                   chooser and, where asked, a clear button shown while a
//                   record is set
//   TRuleWizardControls  every control the factory made, by its design name,
//                   with the label that follows it when it is enabled or
//                   disabled
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/ListPage.h"
#include "gui/admin/RuleWizardModel.h"

#include <QGroupBox>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QButtonGroup;
class QGridLayout;

// A radio group: the group box carries the group's design name and caption
// text id, its radio buttons the item text ids. Items are named
// "<group>Item<n>" from 0.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // columns: items side by side in that many columns.
    TRadioGroup(QWidget *parent, const QString &name, int textId, const QList<int> &itemTextIds, int columns = 1);

    int Count() const;
    QRadioButton *Item(int index) const;
    // The checked item; -1 when none is.
    int ItemIndex() const;
    // Checks the item; an index that no item has unchecks them all.
    void SetItemIndex(int index);

    // The field binder (core/ListPage.h) gives and takes the index of the
    // checked item.
    friend void Put(TRadioGroup *editor, int index) { editor->SetItemIndex(index); }
    friend int Take(const TRadioGroup *editor) { return editor->ItemIndex(); }
    friend void Empty(TRadioGroup *editor) { editor->SetItemIndex(-1); }

signals:
    // The user or the program checked another item (or none).
    void ItemIndexChanged(int index);

private:
    QButtonGroup *m_buttons;
    QList<QRadioButton *> m_items;
};

// A read-only field that shows the name of a chosen record. Its ellipsis
// button (actChoose) runs the chooser; a field with a clear button
// (actClear) shows it while the field holds a record.
class TChooserEdit : public TButtonEdit {
    Q_OBJECT
public:
    TChooserEdit(QWidget *parent, const QString &name, bool withClearButton);

    QAction *actChoose;
    QAction *actClear = nullptr;  // none without clear button

    // Shows the clear button (when there is one) or hides it.
    void SetClearVisible(bool visible);
    bool ClearVisible() const;
};

// Every control of the wizard's pages by its design name, and the label
// that follows each one.
class TRuleWizardControls {
public:
    struct TEntry {
        QWidget *Control = nullptr;
        QWidget *Label = nullptr;
        int Page = -1;
    };

    void Add(const QString &name, QWidget *control, QWidget *label, int page);
    // None for a name that no control has.
    QWidget *Find(const QString &name) const;
    const TEntry *Entry(const QString &name) const;
    // The names in the order the controls were added.
    const QStringList &Names() const { return m_names; }
    // Enables or disables the control and its label.
    void SetEnabled(const QString &name, bool enabled) const;
    bool IsEnabled(const QString &name) const;
    // The control's value as a number: a radio group's item index, a check
    // box or radio button 0 or 1, a spin box its value, a combo box its item
    // index, a time edit its seconds; 0 for other controls.
    int NumberOf(const QString &name) const;
    // The control's value as text: a combo box's or an edit's text, the
    // number of the others.
    QString TextOf(const QString &name) const;
    // Sets the control's value: a radio group's item index, a check box's
    // or radio button's state, a spin box's value, a combo box's item of
    // that index (of that text for a text), a time edit's time of that many
    // seconds, an edit's text.
    void SetValue(const QString &name, const QVariant &value) const;

private:
    QHash<QString, TEntry> m_entries;
    QStringList m_names;
};

// Colours of the checks.
namespace RuleWizardColors {
// A field that fails a page check, and one that passes.
inline const QColor Failed(0xFF, 0xFF, 0x00);
inline const QColor Passed(0xFF, 0xFF, 0xFF);
// The rule name: empty, and given.
inline const QColor NameMissing(0xFF, 0x59, 0x59);
inline const QColor NameGiven(0xFF, 0xFF, 0xCC);
} // namespace RuleWizardColors

// Paints the editor's background.
void SetEditorBackground(QWidget *editor, const QColor &colour);
QColor EditorBackground(const QWidget *editor);

// ---- The factory ------------------------------------------------------------

// What the factory made of one field row: its control and the label that
// shows its text id (none where the control shows it itself: radio groups,
// check boxes, radio buttons, captions, level labels).
struct TRuleFieldControl {
    QWidget *Control = nullptr;
    QLabel *Label = nullptr;
};

// Makes the control of a field row, named as the row says, by its kind:
//
//   RadioGroup   TRadioGroup of the item texts
//   RadioButton  QRadioButton
//   SpinBox,     QSpinBox of the row's range
//   Days
//   CheckBox     QCheckBox
//   Time,        QTimeEdit (hh:mm:ss)
//   DaysTime
//   LetterCombo, QComboBox of the letters, the levels, the final letters,
//   LevelCombo,  or of the item texts
//   FinalLetter,
//   ItemCombo
//   Chooser      TChooserEdit (with a clear button where the row asks)
//   Text, Memo   QLineEdit, QPlainTextEdit
//   Date         QDateEdit (dd.mm.yyyy)
//   Label,       QLabel showing what the model gives
//   LevelLabel
//   Caption      QLabel of the row's text
//
// Hidden rows are hidden, rows that are never enabled disabled.
TRuleFieldControl CreateRuleFieldControl(const TRuleField &field, QWidget *parent);

// Binds the control to the row's value on the model. A spin box widens its
// range to show a value outside it (a stored value is never clamped); a
// letter combo shows a stored letter that its items lack. Label, level label
// and caption rows are not bound: the dialog sets their texts.
void BindRuleField(TFieldBinder<TRuleWizardModel> &binder, const TRuleField &field, const TRuleFieldControl &made);

// Builds the controls of every field row of the page in the page's header
// group (or the group groupOf gives a row), one row each (a days field and
// its time field in one row), and registers them. Page 18 puts the category
// fields into the panels of RuleCategoryPanels (gui/admin/RuleWizardNav.h)
// above the phase placement.
void BuildRuleFieldPage(int page, QWidget *header, TRuleWizardControls &controls,
                        const std::function<QWidget *(const TRuleField &field)> &groupOf = {});
