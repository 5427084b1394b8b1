/*
 * Builds the controls of the rule wizard from rows of a field table, lays them out page by page
 * and ties them to the rule model. BuildRuleFieldPage walks a page's fields in table order, has
 * CreateRuleFieldControl make each control with its label, and enters both by name in a
 * TRuleWizardControls registry. Pages 7, 8 and 17 and the driver counts of page 18 leave the
 * general layout for table builders, which share the registry and the set of placed names through
 * TPageBuild. BindRuleField connects a control with the model and must come after placement,
 * because only placement marks a control as a table cell. Afterwards the registry reads, writes
 * and enables controls by name, using the number conventions of TRuleChoices.
 */
#include "gui/admin/RuleWizardPages.h"

#include "gui/admin/RuleWizardNav.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QEvent>
#include <QPointer>

#include <iterator>
#include <map>
#include <set>

// ---- TRadioGroup ------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget *parent, const QString &name, int textId, const QList<int> &itemTextIds,
                         int columns)
    : QGroupBox(parent), m_buttons(new QButtonGroup(this)) {
    setObjectName(name);
    if (textId)
        SetTextId(this, textId);
    auto *layout = new QGridLayout(this);
    // At least one column, since the count divides the item index below.
    columns = std::max(columns, 1);
    // The button id is the item's index, so checkedId() is the item index without a look-up. Items
    // fill row by row: with 5 items in 2 columns, item 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
    for (int i = 0; i < itemTextIds.size(); ++i) {
        auto *item = new QRadioButton(this);
        item->setObjectName(name + QStringLiteral("Item%1").arg(i));
        // A text id of 0 leaves the item without a caption, but it still takes its index and its
        // cell, so later indexes do not shift.
        if (itemTextIds[i])
            SetTextId(item, itemTextIds[i]);
        m_buttons->addButton(item, i);
        m_items.append(item);
        layout->addWidget(item, i / columns, i % columns);
    }
    // A change of choice toggles two buttons, the old one off and the new one on. Only the one
    // switched on is passed on, so listeners get a single signal with the new index.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit ItemIndexChanged(id);
    });
}

int TRadioGroup::Count() const {
    return int(m_items.size());
}

// An index outside 0 .. Count() - 1 gives nullptr; SetItemIndex relies on this to treat such an
// index as "no item".
QRadioButton *TRadioGroup::Item(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

// -1 when no item is checked, which is also the value SetItemIndex accepts to clear the choice.
int TRadioGroup::ItemIndex() const {
    return m_buttons->checkedId();
}

// A valid index checks that item, and the exclusive group unchecks the old one; setting the item
// that is already checked emits nothing. Any other index, such as -1, clears the choice.
void TRadioGroup::SetItemIndex(int index) {
    if (QRadioButton *item = Item(index)) {
        item->setChecked(true);
        return;
    }
    // Nothing is checked already, so there is no change to signal.
    if (m_buttons->checkedId() < 0)
        return;
    // No item: an exclusive group would keep one checked.
    m_buttons->setExclusive(false);
    // These unchecks reach the idToggled handler with checked = false and are dropped there. That
    // is why the signal with -1 has to be emitted by hand below, after the group is exclusive
    // again and ItemIndex() already answers -1.
    for (QRadioButton *item : m_items)
        item->setChecked(false);
    m_buttons->setExclusive(true);
    emit ItemIndexChanged(-1);
}

// ---- TChooserEdit -----------------------------------------------------------

TChooserEdit::TChooserEdit(QWidget *parent, const QString &name, bool withClearButton) : TButtonEdit(parent) {
    setObjectName(name);
    // The user cannot type here; the text changes only through code, such as the binder or
    // SetValue. The action buttons stay usable because read-only is not disabled.
    setReadOnly(true);
    actChoose = AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    actChoose->setObjectName(name + QStringLiteral("Choose"));
    // The clear button exists only when asked for and starts hidden until SetClearVisible(true).
    // The two methods below therefore test the pointer first.
    if (withClearButton) {
        actClear = AddButton(style()->standardIcon(QStyle::SP_DialogResetButton));
        actClear->setObjectName(name + QStringLiteral("Clear"));
        actClear->setVisible(false);
    }
}

void TChooserEdit::SetClearVisible(bool visible) {
    if (actClear)
        actClear->setVisible(visible);
}

// False both for a hidden clear button and for an edit that was made without one.
bool TChooserEdit::ClearVisible() const {
    return actClear && actClear->isVisible();
}

// ---- TRuleWizardControls ----------------------------------------------------

void TRuleWizardControls::Add(const QString &name, QWidget *control, QWidget *label, int page) {
    // The name is listed only the first time. Adding a name again replaces its control, label and
    // page but keeps its place in the list, so the test has to run before the insert.
    if (!m_entries.contains(name))
        m_names.append(name);
    m_entries.insert(name, {control, label, page});
}

// nullptr for a name that was never added. The callers below treat that as "nothing to do" or as a
// zero or empty value.
QWidget *TRuleWizardControls::Find(const QString &name) const {
    const auto it = m_entries.constFind(name);
    return it == m_entries.cend() ? nullptr : it->Control;
}

// Points into the registry's own storage, so use the result at once and do not keep it across a
// later Add.
const TRuleWizardControls::TEntry *TRuleWizardControls::Entry(const QString &name) const {
    const auto it = m_entries.constFind(name);
    return it == m_entries.cend() ? nullptr : &*it;
}

// Switches the control together with its registered label. Further texts beside a control are not
// known here; they follow through TEnabledFollower. Names without an entry are ignored, so an
// effect may name a control the form does not have.
void TRuleWizardControls::SetEnabled(const QString &name, bool enabled) const {
    const TEntry *entry = Entry(name);
    if (!entry)
        return;
    entry->Control->setEnabled(enabled);
    if (entry->Label)
        entry->Label->setEnabled(enabled);
}

bool TRuleWizardControls::IsEnabled(const QString &name) const {
    const QWidget *control = Find(name);
    // isEnabled also answers for a page that is not shown.
    return control && control->isEnabled();
}

// One number for each kind of control: item index for groups and combo boxes, 0 or 1 for check
// boxes and radio buttons, the value of a spin box, seconds for a time. A radio group or combo box
// without a choice gives -1, while an unknown name gives 0.
int TRuleWizardControls::NumberOf(const QString &name) const {
    QWidget *control = Find(name);
    if (!control)
        return 0;
    if (auto *group = qobject_cast<TRadioGroup *>(control))
        return group->ItemIndex();
    if (auto *check = qobject_cast<QCheckBox *>(control))
        return check->isChecked() ? 1 : 0;
    if (auto *radio = qobject_cast<QRadioButton *>(control))
        return radio->isChecked() ? 1 : 0;
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentIndex();
    // Seconds since midnight: 01:30:00 gives 5400. SetValue turns the same number back into a
    // time.
    if (auto *time = qobject_cast<QTimeEdit *>(control))
        return QTime(0, 0).secsTo(time->time());
    // Kinds without a number, such as text edits, date fields and labels, count as 0.
    return 0;
}

// The text of combo boxes, line edits (choosers included) and memos as shown. Other controls give
// their number as text, so a spin box at 3 answers "3" and a checked box "1"; an unknown name
// gives an empty string.
QString TRuleWizardControls::TextOf(const QString &name) const {
    QWidget *control = Find(name);
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentText();
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        return memo->toPlainText();
    return control ? QString::number(NumberOf(name)) : QString();
}

// The reverse of NumberOf and TextOf: the kind of the control decides how the variant is read.
// Setting goes through the ordinary widget setters, so their change signals fire as they do for
// input by the user.
void TRuleWizardControls::SetValue(const QString &name, const QVariant &value) const {
    QWidget *control = Find(name);
    if (!control)
        return;
    if (auto *group = qobject_cast<TRadioGroup *>(control)) {
        // An index the group does not have, such as -1, clears the choice.
        group->SetItemIndex(value.toInt());
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        check->setChecked(value.toInt() != 0);
    } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        radio->setChecked(value.toInt() != 0);
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        // The value is held within the spin box's present range: 12 in a box of 0 to 10 becomes
        // 10. Only the binder's read in BindRuleField widens the range.
        spin->setValue(value.toInt());
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        // A string variant chooses the item by its text, everything else is taken as an item
        // index. A text the items lack leaves the present choice alone and is not added, unlike in
        // ComboIndexOf.
        if (value.typeId() == QMetaType::QString) {
            const int index = combo->findText(value.toString());
            if (index >= 0)
                combo->setCurrentIndex(index);
        } else {
            combo->setCurrentIndex(value.toInt());
        }
    } else if (auto *time = qobject_cast<QTimeEdit *>(control)) {
        // addSecs wraps at midnight, so 5400 shows 01:30:00 and 86400 shows 00:00:00.
        time->setTime(QTime(0, 0).addSecs(value.toInt()));
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(value.toString());
    }
}

// ---- Colours ----------------------------------------------------------------

QColor EditorBackground(const QWidget *editor) {
    // The palette's colour behind the text of an editor. Without an editor the result is an
    // invalid QColor, which callers can tell by isValid().
    return editor ? editor->palette().color(QPalette::Base) : QColor();
}

// ---- Radio buttons ----------------------------------------------------------

// ---- The factory ------------------------------------------------------------

namespace {

QSpinBox *SpinBox(QWidget *parent, const TRuleField &field) {
    auto *spin = new QSpinBox(parent);
    // A maximum below the minimum gives a range of the minimum alone: Min 1 and Max 0 allow just
    // 1.
    spin->setRange(field.Min, std::max(field.Min, field.Max));
    return spin;
}

QTimeEdit *TimeEdit(QWidget *parent) {
    auto *edit = new QTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return edit;
}

QComboBox *Combo(QWidget *parent, const QStringList &items) {
    auto *combo = new QComboBox(parent);
    combo->addItems(items);
    return combo;
}

// True for the kinds that get no separate caption label: they carry their text themselves or, as
// LevelLabel does, show a range that the model gives. CreateRuleFieldControl makes a label for the
// others when the field has a text id.
bool HasOwnText(TRuleFieldKind kind) {
    switch (kind) {
    case TRuleFieldKind::RadioGroup:
    case TRuleFieldKind::RadioButton:
    case TRuleFieldKind::CheckBox:
    case TRuleFieldKind::LevelLabel:
    case TRuleFieldKind::Caption:
        return true;
    default:
        return false;
    }
}

// Editors of numbers, times, dates and short item lists: as wide as their
// content.
bool IsCompact(TRuleFieldKind kind) {
    // Compact controls get a fixed size policy in the factory, and the default branch of
    // BuildRuleFieldPage places them at the left of their cell instead of stretching them.
    switch (kind) {
    case TRuleFieldKind::SpinBox:
    case TRuleFieldKind::Days:
    case TRuleFieldKind::Time:
    case TRuleFieldKind::DaysTime:
    case TRuleFieldKind::LetterCombo:
    case TRuleFieldKind::LevelCombo:
    case TRuleFieldKind::FinalLetter:
    case TRuleFieldKind::Date:
        return true;
    default:
        return false;
    }
}

// A control that sits in a table cell: the row and column headers name it,
// so it shows no text of its own.
constexpr const char *kTableCellProperty = "ruleTableCell";

bool IsTableCell(const QWidget *control) {
    // The property is set by TPageBuild::Make alone; a control without it gives an invalid
    // variant, which reads as false.
    return control && control->property(kTableCellProperty).toBool();
}

// The spin box shows the value, widening its range where the value lies
// outside the range of new input.
void ShowInSpinBox(QSpinBox *spin, const TRuleField &field, int value) {
    // Sets the range, not the value, so it has to run before the value is put in or the spin box
    // would cut it off. The range starts from the field's limits each time and does not grow: with
    // 1 to 10, a value of 15 gives 1 to 15, and a following 5 gives 1 to 10 again.
    spin->setRange(std::min(field.Min, value), std::max(std::max(field.Min, field.Max), value));
}

// The combo box's item of that text; a text its items lack is added.
int ComboIndexOf(QComboBox *combo, const QString &text) {
    // An unknown text is appended, so a stored letter outside the standard items still shows and
    // can be written back. An empty text is not added and gives -1, no choice, unless the items
    // hold an empty one.
    int index = combo->findText(text);
    if (index < 0 && !text.isEmpty()) {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    return index;
}

} // namespace

// Makes the control for one field row, plus a caption label where the kind shows no text of its
// own and the row has a text id; otherwise no label is made. Both belong to the parent given.
// Nothing is placed, registered or bound here: the caller puts them in a layout and the registry,
// and BindRuleField connects them.
TRuleFieldControl CreateRuleFieldControl(const TRuleField &field, QWidget *parent) {
    const QString name = QString::fromLatin1(field.Control);
    TRuleFieldControl made;
    switch (field.Kind) {
    case TRuleFieldKind::RadioGroup: {
        // More than four items go into two columns: 4 items stand in one column of four rows, 5
        // items take three rows of two.
        QList<int> items(field.Items.begin(), field.Items.end());
        made.Control = new TRadioGroup(parent, name, field.TextId, items, items.size() > 4 ? 2 : 1);
        break;
    }
    case TRuleFieldKind::RadioButton:
        made.Control = Named(new QRadioButton(parent), field.Control, field.TextId);
        break;
    case TRuleFieldKind::SpinBox:
    case TRuleFieldKind::Days:
        made.Control = SpinBox(parent, field);
        break;
    case TRuleFieldKind::CheckBox:
        made.Control = Named(new QCheckBox(parent), field.Control, field.TextId);
        break;
    case TRuleFieldKind::Time:
    case TRuleFieldKind::DaysTime:
        made.Control = TimeEdit(parent);
        break;
    case TRuleFieldKind::LetterCombo:
        made.Control = Combo(parent, RuleLetterItems());
        break;
    case TRuleFieldKind::LevelCombo:
        made.Control = Combo(parent, RuleLevelItems());
        break;
    case TRuleFieldKind::FinalLetter:
        made.Control = Combo(parent, RuleFinalLetterItems());
        break;
    case TRuleFieldKind::ItemCombo: {
        auto *combo = new QComboBox(parent);
        // Each item is added empty first, so that item i exists when its text id is attached to
        // it. The item's index is also what the model stores for this kind.
        for (size_t i = 0; i < field.Items.size(); ++i) {
            combo->addItem(QString());
            SetItemTextId(combo, int(i), field.Items[i]);
        }
        made.Control = combo;
        break;
    }
    case TRuleFieldKind::Chooser:
        made.Control = new TChooserEdit(parent, name, field.HasClearButton);
        break;
    case TRuleFieldKind::Text:
        made.Control = new QLineEdit(parent);
        break;
    case TRuleFieldKind::Memo: {
        auto *memo = new QPlainTextEdit(parent);
        memo->setMaximumHeight(90);
        made.Control = memo;
        break;
    }
    case TRuleFieldKind::Date: {
        auto *date = new QDateEdit(parent);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setCalendarPopup(true);
        made.Control = date;
        break;
    }
    case TRuleFieldKind::Label:
        // Shows what the model gives; its text id goes on a caption beside.
        made.Control = new QLabel(parent);
        break;
    case TRuleFieldKind::LevelLabel:
        // Shows the level range the model gives.
        made.Control = new QLabel(parent);
        break;
    case TRuleFieldKind::Caption:
        made.Control = Named(new QLabel(parent), field.Control, field.TextId);
        break;
    }
    // Names the control whatever branch made it. The name is what the registry, the navigation
    // rules and the handlers go by, so it has to equal the field's Control text.
    made.Control->setObjectName(name);
    if (IsCompact(field.Kind)) {
        // As wide as its longest value, never the width of the window.
        made.Control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The buddy lets the shortcut in a caption, where it has one, move the focus to the control.
    // TPageBuild::Make may delete this label again when table headers name the control.
    if (!HasOwnText(field.Kind) && field.TextId != 0) {
        made.Label = new QLabel(parent);
        made.Label->setObjectName(name + QStringLiteral("Label"));
        made.Label->setBuddy(made.Control);
        SetTextId(made.Label, field.TextId);
    }
    // Only the starting state is set here; a later SetEnabled on the same name would override it.
    if (field.AlwaysDisabled) {
        made.Control->setEnabled(false);
        if (made.Label)
            made.Label->setEnabled(false);
    }
    // An explicit hide stays in force when the page around it is shown. Without it, Qt would show
    // the control together with its parent.
    if (field.Hidden) {
        made.Control->setVisible(false);
        if (made.Label)
            made.Label->setVisible(false);
    }
    return made;
}

// Gives the binder a reader and a writer for the control, chosen by the kind of field. The lambdas
// keep a pointer to the field row, and some also to the widget, so both must live as long as the
// binder uses them. The kind must be the one the control was made with, because the casts below
// are not checked.
void BindRuleField(TFieldBinder<TRuleWizardModel> &binder, const TRuleField &field, const TRuleFieldControl &made) {
    const TRuleField *row = &field;
    QLabel *label = made.Label;
    // Table cells pass 0, matching the text that TPageBuild::Make removed from them; their row and
    // column headers name them.
    const int textId = IsTableCell(made.Control) ? 0 : field.TextId;
    switch (field.Kind) {
    case TRuleFieldKind::RadioGroup:
        binder.Bind(
            static_cast<TRadioGroup *>(made.Control), nullptr, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toInt(); },
            [row](TRuleWizardModel &m, int index) { row->Set(m, index); });
        break;
    case TRuleFieldKind::RadioButton:
        binder.Bind(
            static_cast<QRadioButton *>(made.Control), nullptr, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toBool(); },
            [row](TRuleWizardModel &m, bool checked) { row->Set(m, checked); });
        break;
    case TRuleFieldKind::SpinBox:
    case TRuleFieldKind::Days: {
        auto *spin = static_cast<QSpinBox *>(made.Control);
        binder.Bind(
            spin, label, textId,
            [row, spin](const TRuleWizardModel &m) {
                const int value = row->Get(m).toInt();
                // The reader widens the range before it hands over the value. A stored 15 in a
                // field of 1 to 10 would otherwise be cut to 10 when shown, and a later write
                // could then store the 10.
                ShowInSpinBox(spin, *row, value);
                return value;
            },
            [row](TRuleWizardModel &m, int value) { row->Set(m, value); });
        break;
    }
    case TRuleFieldKind::CheckBox:
        binder.Bind(
            static_cast<QCheckBox *>(made.Control), nullptr, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toBool(); },
            [row](TRuleWizardModel &m, bool checked) { row->Set(m, checked); });
        break;
    case TRuleFieldKind::Time:
    case TRuleFieldKind::DaysTime:
        binder.Bind(
            static_cast<QTimeEdit *>(made.Control), label, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toTime(); },
            [row](TRuleWizardModel &m, const QTime &time) { row->Set(m, time); });
        break;
    case TRuleFieldKind::LetterCombo:
    case TRuleFieldKind::FinalLetter: {
        // Letters are kept in the model as text, not as an index, so a letter that ComboIndexOf
        // had to append is stored correctly too.
        auto *combo = static_cast<QComboBox *>(made.Control);
        binder.Bind(
            combo, label, textId,
            [row, combo](const TRuleWizardModel &m) { return ComboIndexOf(combo, row->Get(m).toString()); },
            [row, combo](TRuleWizardModel &m, int index) {
                // -1 means that no item is chosen; the model then keeps its letter instead of
                // receiving an empty one.
                if (index >= 0)
                    row->Set(m, combo->itemText(index));
            });
        break;
    }
    case TRuleFieldKind::LevelCombo:
    // Here the model holds the item index itself, so the order of the items is part of the stored
    // meaning. As with letters, an index of -1 does not reach the model.
    case TRuleFieldKind::ItemCombo:
        binder.Bind(
            static_cast<QComboBox *>(made.Control), label, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toInt(); },
            [row](TRuleWizardModel &m, int index) {
                if (index >= 0)
                    row->Set(m, index);
            });
        break;
    case TRuleFieldKind::Chooser:
    case TRuleFieldKind::Text:
        binder.Bind(
            static_cast<QLineEdit *>(made.Control), label, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toString(); },
            [row](TRuleWizardModel &m, const QString &text) { row->Set(m, text); });
        break;
    case TRuleFieldKind::Memo:
        binder.Bind(
            static_cast<QPlainTextEdit *>(made.Control), label, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toString(); },
            [row](TRuleWizardModel &m, const QString &text) { row->Set(m, text); });
        break;
    case TRuleFieldKind::Date:
        // The model holds date and time while the control shows only the day. Writing stores the
        // first moment of the chosen day in local time, so a time of day held before is lost on a
        // change.
        binder.Bind(
            static_cast<QDateEdit *>(made.Control), label, textId,
            [row](const TRuleWizardModel &m) { return row->Get(m).toDateTime().date(); },
            [row](TRuleWizardModel &m, const QDate &date) { row->Set(m, date.startOfDay()); });
        break;
    case TRuleFieldKind::Label:
    case TRuleFieldKind::LevelLabel:
    case TRuleFieldKind::Caption:
        // Not editors: their texts follow the model or the language; a
        // caption beside one has its text id from the factory.
        break;
    }
}

// ---- Pages ------------------------------------------------------------------

namespace {

// Texts of the table pages' headers.
constexpr int kTextMainFinal = TextId(27280);
constexpr int kTextHalfFinal = TextId(27281);
constexpr int kTextQuarterFinal = TextId(27282);
constexpr int kTextOwnLevels = TextId(27283);
constexpr int kTextMixLevels = TextId(27284);
constexpr int kTextLastOwnLevel = TextId(27285);
constexpr int kTextLevel = TextId(27286);
constexpr int kTextOwnFinals = TextId(27287);
constexpr int kTextFixedMovers = TextId(27288);
constexpr int kTextFastestDrivers = TextId(27289);
constexpr int kTextTopDrivers = TextId(27291);
constexpr int kTextPlusDrivers = TextId(27292);
constexpr int kTextUpTo = TextId(27293);

// The panel of page 18 that a category field goes into; none for the
// other fields.
const char *CategoryPanelOf(const QString &control) {
    // The names must match the Control texts of the field table. A field of page 18 that is not
    // listed here goes to its group or straight onto the page, and does not hide with the panels
    // of a rule type.
    static const std::map<QString, const char *> panels = {
        {QStringLiteral("edtTopRule"), RuleCategoryPanels::kTopPlusRules},
        {QStringLiteral("edtPlusRule"), RuleCategoryPanels::kTopPlusRules},
        {QStringLiteral("sedtTopTo"), RuleCategoryPanels::kTopPlusPilots},
        {QStringLiteral("lPlusFrom"), RuleCategoryPanels::kTopPlusPilots},
        {QStringLiteral("sedtPlusTo"), RuleCategoryPanels::kTopPlusPilots},
        {QStringLiteral("edtSection1"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtSection2"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtSection3"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtSection4"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtSection5"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtSection6"), RuleCategoryPanels::kCombination},
        {QStringLiteral("edtOpenSection"), RuleCategoryPanels::kOpenPromo},
        {QStringLiteral("edtPromoSection"), RuleCategoryPanels::kOpenPromo},
    };
    const auto it = panels.find(control);
    return it == panels.end() ? nullptr : it->second;
}

// Returns the widget's grid, making one on first use. The widget must not have a layout of another
// kind, since Qt does not install a second layout on a widget that has one.
QGridLayout *GridOf(QWidget *widget) {
    if (auto *grid = qobject_cast<QGridLayout *>(widget->layout()))
        return grid;
    return new QGridLayout(widget);
}

// Keeps a label's enabled state that of its control (for the labels that
// are not the control's registered one: second texts, parts of a sentence).
class TEnabledFollower : public QObject {
public:
    // The follower is a child of the control and goes away with it, so nobody has to keep or
    // delete it. The label's state is matched once here, because the event filter only hears about
    // later changes.
    TEnabledFollower(QWidget *control, QWidget *label) : QObject(control), m_label(label) {
        control->installEventFilter(this);
        label->setEnabled(control->isEnabled());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Qt also sends EnabledChange when a parent is enabled or disabled, so the label follows
        // in that case too. isEnabled() is the resulting state, not just the control's own flag.
        if (event->type() == QEvent::EnabledChange && m_label)
            m_label->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
        // The event is only watched; false lets the control handle it as usual.
        return false;
    }

private:
    // Turns null by itself when the label is deleted before the control, which the filter tests
    // for.
    QPointer<QWidget> m_label;
};

void FollowEnabled(QWidget *control, QWidget *label) {
    // Make may have given no control, and then there is nothing to follow.
    if (control && label)
        new TEnabledFollower(control, label);
}

// A label of a text id.
QLabel *TextLabel(QWidget *parent, const QString &name, int textId) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    SetTextId(label, textId);
    return label;
}

// The header of a table column: bold, centred over its cells, wrapping.
QLabel *ColumnHeader(QWidget *parent, const QString &name, int textId) {
    QLabel *label = TextLabel(parent, name, textId);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    return label;
}

// The header of a table row: bold.
QLabel *RowHeader(QWidget *parent, const QString &name, int textId) {
    QLabel *label = TextLabel(parent, name, textId);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Pieces side by side, left-aligned.
QHBoxLayout *Line(std::initializer_list<QWidget *> pieces, bool stretch = true) {
    // The layout has no parent yet; the caller hands it over with addLayout or setLayout, which
    // take ownership. Null pieces are skipped, so results of Make can be passed unchecked. Table
    // cells pass stretch = false to be no wider than their pieces.
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    for (QWidget *piece : pieces) {
        if (piece)
            line->addWidget(piece);
    }
    if (stretch)
        line->addStretch(1);
    return line;
}

// What a page's builder shares: the registry and the fields already placed.
struct TPageBuild {
    int Page;
    // Held by reference: the controls go straight into the caller's registry, which must outlive
    // this object.
    TRuleWizardControls &Controls;
    // Names already made by a table builder or by the main loop of BuildRuleFieldPage. The loop
    // skips them, which keeps a table's fields from appearing a second time below it.
    std::set<QString> Placed;

    // The control of the named field, registered with the label given (or
    // its own). A table cell drops its own label and text: the headers
    // name it. nullptr for a name no field row has.
    QWidget *Make(const char *name, QWidget *parent, bool tableCell, QWidget *label = nullptr) {
        const QString key = QString::fromLatin1(name);
        const TRuleField *field = FindRuleField(key);
        // A field that belongs to another page is refused as well, so a builder cannot register a
        // control under the wrong page. Callers must therefore expect nullptr.
        if (!field || field->Page != Page)
            return nullptr;
        TRuleFieldControl made = CreateRuleFieldControl(*field, parent);
        // The factory's label is not yet registered or in a layout, so it can be deleted at once.
        // The property has to be set before BindRuleField runs, which reads it to decide whether
        // the control gets a text.
        if (tableCell) {
            delete made.Label;
            made.Label = nullptr;
            made.Control->setProperty(kTableCellProperty, true);
            SetTextId(made.Control, 0);
        }
        // The label registered here is the one SetEnabled switches with the control. This is how a
        // row header or a caption made by a builder greys out along with its field.
        Controls.Add(key, made.Control, label ? label : made.Label, Page);
        Placed.insert(key);
        return made.Control;
    }
    // The label the factory made for a placed control.
    QWidget *LabelOf(const char *name) const {
        // nullptr both for a name that is not registered and for a control that has no label.
        const TRuleWizardControls::TEntry *entry = Controls.Entry(QString::fromLatin1(name));
        return entry ? entry->Label : nullptr;
    }
};

void AddCell(QGridLayout *grid, QWidget *widget, int row, int column, Qt::Alignment align = Qt::AlignLeft) {
    // A missing control leaves its cell empty, and the remaining cells keep their row and column.
    if (widget)
        grid->addWidget(widget, row, column, align | Qt::AlignVCenter);
}

QWidget *NewTable(QWidget *parent, const char *name) {
    auto *table = new QWidget(parent);
    table->setObjectName(QString::fromLatin1(name));
    // The grid is installed here, so GridOf on the returned table finds this one with its margins
    // and spacing.
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 6, 0, 6);
    grid->setHorizontalSpacing(12);
    return table;
}

// Page 7: the last own level above a table of the levels (rows main final,
// 1/2, 1/4, the own levels from 1/8, the mix levels) by their settings.
void BuildSubfinalTable(TPageBuild &b, QWidget *parent, QGridLayout *target) {
    // The caption is made here and registered as the combo box's label, so both turn on and off
    // together. On this page the combo box comes first and the five rows of the table go below it.
    QLabel *levelCaption = TextLabel(parent, QStringLiteral("lUntilWhichSubfinal"), kTextLastOwnLevel);
    QWidget *level = b.Make("cbUntilWhichSubfinal", parent, false, levelCaption);
    levelCaption->setBuddy(level);
    target->addLayout(Line({levelCaption, level}), target->rowCount(), 0, 1, 2);

    QWidget *table = NewTable(parent, "tblSubFinalLevels");
    QGridLayout *grid = GridOf(table);
    // Columns: the level, then its settings; the race time is days and time.
    struct TColumn {
        int textId;
        int span;
    };
    const TColumn columns[] = {{kTextLevel, 1}, {TextId(967), 1}, {TextId(826), 1}, {TextId(968), 1},
                               {TextId(969), 1}, {TextId(970), 1}, {TextId(833), 2}, {TextId(24652), 1}};
    // `at` is the grid column and runs ahead of i once a header spans two. The race time header (i
    // = 6) covers columns 6 and 7, days and time, so the laps header (i = 7) stands in column 8.
    int at = 0;
    for (int i = 0; i < int(std::size(columns)); ++i) {
        QLabel *header = ColumnHeader(table, QStringLiteral("lSubFinalColumn%1").arg(i), columns[i].textId);
        grid->addWidget(header, 0, at, 1, columns[i].span, i == 0 ? Qt::AlignLeft | Qt::AlignBottom
                                                                   : Qt::AlignHCenter | Qt::AlignBottom);
        at += columns[i].span;
    }
    // After the loop `at` is 9, one past the last used column. That empty column takes the spare
    // width, so the cells stay close together.
    grid->setColumnStretch(at, 1);

    struct TRow {
        // The controls of one level in the order of the columns. The loop below places them in the
        // fixed columns 1 to 8, so a new setting needs a header, a member here and a column number
        // there.
        const char *letter, *direct, *heats, *counted, *warmUp, *days, *time, *laps;
    };
    const TRow rows[] = {
        {"cbFinalGroups", "sedtNrOfDirectDrInA", "sedtNrOfFinal1", "sedtNrOfCountedFinal1", "cbFinalTraining",
         "sedtRaceDayA", "tedtRaceTimeA", "sedtNrOfLaps1"},
        {"cbSubFinalGroups2", "sedtNrOfDirectDrIn2", "sedtNrOfSubFinal2", "sedtNrOfCountedSubFinal2",
         "cbSubFinal2Training", "sedtRaceDay2", "tedtRaceTime2", "sedtNrOfLaps2"},
        {"cbSubFinalGroups4", "sedtNrOfDirectDrIn4", "sedtNrOfSubFinal4", "sedtNrOfCountedSubFinal4",
         "cbSubFinal4Training", "sedtRaceDay4", "tedtRaceTime4", "sedtNrOfLaps4"},
        {"cbSubFinalGroups8FF", "sedtNrOfDirectDrIn8andFF", "sedtNrOfSubFinal8andFF", "sedtNrOfCountedSubFinal8andFF",
         "cbSubFinal8FFTraining", "sedtRaceDay8andFF", "tedtRaceTime8andFF", "sedtNrOfLaps8andFF"},
        {"cbSubFinalGroupsMix", "sedtNrOfDirectDrInMix", "sedtNrOfSubFinalMix", "sedtNrOfCountedSubFinalMix",
         "cbSubFinalMixTraining", "sedtRaceDayMix", "tedtRaceTimeMix", "sedtNrOfLapsMix"},
    };
    for (int r = 0; r < int(std::size(rows)); ++r) {
        // Row 0 holds the headers.
        const int row = r + 1;
        // The row's name; the last two rows name their range of levels
        // (the level label), its caption following the label.
        if (r < 3) {
            const int names[3] = {kTextMainFinal, kTextHalfFinal, kTextQuarterFinal};
            AddCell(grid, RowHeader(table, QStringLiteral("lSubFinalRow%1").arg(r), names[r]), row, 0);
        } else {
            QLabel *caption = RowHeader(table, QStringLiteral("lSubFinalRow%1").arg(r),
                                        r == 3 ? kTextOwnLevels : kTextMixLevels);
            // The range label is registered with the caption as its label, so enabling or
            // disabling the range reaches the caption too.
            QWidget *range = b.Make(r == 3 ? "lSubFinal8FF" : "lbMixSubFinal", table, true, caption);
            auto *cell = new QWidget(table);
            cell->setLayout(Line({caption, range}, false));
            AddCell(grid, cell, row, 0);
        }
        const TRow &names = rows[r];
        AddCell(grid, b.Make(names.letter, table, true), row, 1, Qt::AlignHCenter);
        AddCell(grid, b.Make(names.direct, table, true), row, 2, Qt::AlignHCenter);
        AddCell(grid, b.Make(names.heats, table, true), row, 3, Qt::AlignHCenter);
        AddCell(grid, b.Make(names.counted, table, true), row, 4, Qt::AlignHCenter);
        AddCell(grid, b.Make(names.warmUp, table, true), row, 5, Qt::AlignHCenter);
        AddCell(grid, b.Make(names.days, table, true), row, 6, Qt::AlignRight);
        AddCell(grid, b.Make(names.time, table, true), row, 7);
        AddCell(grid, b.Make(names.laps, table, true), row, 8, Qt::AlignHCenter);
    }
    target->addWidget(table, target->rowCount(), 0, 1, 2);
}

// Page 8: the last own final letter above a table of the own finals and
// the mix finals side by side.
void BuildFinalHeatTable(TPageBuild &b, QWidget *parent, QGridLayout *target) {
    QWidget *letter = b.Make("cbUntilWhichFinal", parent, false);
    QWidget *letterLabel = b.LabelOf("cbUntilWhichFinal");
    QLabel *later = TextLabel(parent, QStringLiteral("lUntilWhichFinalNote"), TextId(851));
    // The note stands after the combo box and is not its registered label, so it needs a follower
    // of its own to grey out with it.
    FollowEnabled(letter, later);
    // The row is read once before anything is added: rowCount() grows with the first addition, and
    // a second reading would put the combo box one row below its label.
    const int at = target->rowCount();
    if (letterLabel)
        target->addWidget(letterLabel, at, 0);
    target->addLayout(Line({letter, later}), at, 1);

    QWidget *table = NewTable(parent, "tblFinalHeats");
    QGridLayout *grid = GridOf(table);
    QLabel *ownHeader = ColumnHeader(table, QStringLiteral("lFinalHeatsColumn0"), kTextOwnFinals);
    ownHeader->setWordWrap(false);
    AddCell(grid, ownHeader, 0, 1);
    // The mix column: its header shows the first mix letter.
    QWidget *mixLetter = b.Make("lblUpToMixFinal", table, false);
    // The mix letter is made with tableCell = false to keep the factory's label, which serves as
    // the caption of the column header. If the field has no caption, the letter alone forms the
    // header.
    if (auto *mixLabel = qobject_cast<QLabel *>(b.LabelOf("lblUpToMixFinal"))) {
        for (QLabel *bold : {mixLabel, qobject_cast<QLabel *>(mixLetter)}) {
            if (!bold)
                continue;
            QFont font = bold->font();
            font.setBold(true);
            bold->setFont(font);
        }
        auto *cell = new QWidget(table);
        cell->setLayout(Line({mixLabel, mixLetter}, false));
        AddCell(grid, cell, 0, 2);
    } else {
        AddCell(grid, mixLetter, 0, 2);
    }

    // Rows of one setting: the own finals' and the mix finals' controls
    // (a pair shares a cell).
    struct TRow {
        int textId;
        // The second names are nullptr where a setting has one control per side; otherwise both
        // controls go side by side into the one cell.
        const char *own, *ownSecond, *mix, *mixSecond;
    };
    const TRow rows[] = {
        {TextId(968), "sedtNrOfFinal", nullptr, "sedtNrOfMixFinal", nullptr},
        {TextId(969), "sedtNrOfCountedFinal", nullptr, "sedtnrOfCountedMixFinal", nullptr},
        {TextId(833), "sedtRaceDayFinal", "tedtRaceTimeFinal", "sedtRaceDayMixFinal", "tedtRaceTimeMixFinal"},
        {TextId(24652), "sedtNrOfFinalLaps", nullptr, "sedtNrOfFinalLapsMix", nullptr},
        {TextId(970), "cbTraining", nullptr, "cbTrainingMix", nullptr},
        {TextId(863), "rgPointsForFinal", nullptr, "rgPointsForMixFinal", nullptr},
        {TextId(24613), "edtPointSchemeFinal", nullptr, "edtPointSchemeMixFinal", nullptr},
        {TextId(24651), "cbUseNrOfFinalDrivers", "sedtNrOfFinalDrivers", "cbUseNrOfMixDrivers", "sedtNrOfMixDrivers"},
    };
    for (int r = 0; r < int(std::size(rows)); ++r) {
        const TRow &row = rows[r];
        AddCell(grid, RowHeader(table, QStringLiteral("lFinalHeatsRow%1").arg(r), row.textId), r + 1, 0);
        // Side 0 is the own finals in column 1, side 1 the mix finals in column 2, hence side + 1
        // for the grid column.
        for (int side = 0; side < 2; ++side) {
            QWidget *first = b.Make(side == 0 ? row.own : row.mix, table, true);
            const char *secondName = side == 0 ? row.ownSecond : row.mixSecond;
            QWidget *second = secondName ? b.Make(secondName, table, true) : nullptr;
            if (second) {
                auto *cell = new QWidget(table);
                cell->setLayout(Line({first, second}, false));
                AddCell(grid, cell, r + 1, side + 1);
            } else if (qobject_cast<TChooserEdit *>(first) || qobject_cast<TRadioGroup *>(first)) {
                // Added without an alignment so that choosers and radio groups fill the width of
                // the cell; AddCell would keep them at their preferred width.
                grid->addWidget(first, r + 1, side + 1);
            } else {
                AddCell(grid, first, r + 1, side + 1);
            }
        }
    }
    // The two sides share the width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    target->addWidget(table, target->rowCount(), 0, 1, 2);
}

// Page 17: the move-ups into each level, fixed movers and fastest drivers
// side by side.
void BuildMoveUpTable(TPageBuild &b, QWidget *parent, QGridLayout *target) {
    QWidget *table = NewTable(parent, "tblMoveUp");
    QGridLayout *grid = GridOf(table);
    AddCell(grid, ColumnHeader(table, QStringLiteral("lMoveUpColumn0"), kTextLevel), 0, 0);
    AddCell(grid, ColumnHeader(table, QStringLiteral("lMoveUpColumn1"), kTextFixedMovers), 0, 1, Qt::AlignHCenter);
    AddCell(grid, ColumnHeader(table, QStringLiteral("lMoveUpColumn2"), kTextFastestDrivers), 0, 2, Qt::AlignHCenter);
    grid->setColumnMinimumWidth(1, 160);
    grid->setColumnMinimumWidth(2, 160);
    struct TRow {
        // 0 marks the last row, whose header is built from two captions with their ranges instead
        // of one fixed text.
        int textId;
        const char *fixed, *fastest;
    };
    const TRow rows[] = {
        {kTextMainFinal, "sedtMoveUpInA", "sedtBetterAorBInFinal"},
        {kTextHalfFinal, "sedtMoveUpIn2", "sedtBetterAorBIn2"},
        {kTextQuarterFinal, "sedtMoveUpIn4", "sedtBetterAorBIn4"},
        {0, "sedtMoveUpIn8andFF", "sedtBetterAorBIn8andFF"},
    };
    for (int r = 0; r < int(std::size(rows)); ++r) {
        const int row = r + 1;
        if (rows[r].textId) {
            AddCell(grid, RowHeader(table, QStringLiteral("lMoveUpRow%1").arg(r), rows[r].textId), row, 0);
        } else {
            // The own levels from 1/8 and the mix levels after them, each
            // with its range.
            QLabel *own = RowHeader(table, QStringLiteral("lMoveUpRow%1").arg(r), kTextOwnLevels);
            QLabel *mix = RowHeader(table, QStringLiteral("lMoveUpRow%1Mix").arg(r), kTextMixLevels);
            // Each range is registered with its own caption, so the own and the mix line can be
            // enabled separately, although the row has a single control for fixed movers and a
            // single one for fastest drivers.
            QWidget *ownRange = b.Make("lMoveUp8FF", table, true, own);
            QWidget *mixRange = b.Make("lMoveUpMix", table, true, mix);
            auto *cell = new QWidget(table);
            auto *lines = new QGridLayout(cell);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->addWidget(own, 0, 0);
            if (ownRange)
                lines->addWidget(ownRange, 0, 1);
            lines->addWidget(mix, 1, 0);
            if (mixRange)
                lines->addWidget(mixRange, 1, 1);
            AddCell(grid, cell, row, 0);
        }
        AddCell(grid, b.Make(rows[r].fixed, table, true), row, 1, Qt::AlignHCenter);
        AddCell(grid, b.Make(rows[r].fastest, table, true), row, 2, Qt::AlignHCenter);
    }
    // Column 3 is empty and takes the spare width, so the two number columns stay beside the level
    // names.
    grid->setColumnStretch(3, 1);
    target->addWidget(table, target->rowCount(), 0, 1, 2);
}

// Page 18, Top/Plus: "Top: drivers 1 to [n]" over "Plus: drivers n+1 to
// [m] 0 = no limit", the numbers in columns.
void BuildTopPlusDrivers(TPageBuild &b, QWidget *panel, QGridLayout *target) {
    QLabel *top = TextLabel(panel, QStringLiteral("lTopTo"), kTextTopDrivers);
    // A fixed "1", since the Top drivers start with the first. It is no field of the table and is
    // therefore neither registered nor bound.
    auto *topFrom = new QLabel(QStringLiteral("1"), panel);
    topFrom->setObjectName(QStringLiteral("lTopFrom"));
    QLabel *topUpTo = TextLabel(panel, QStringLiteral("lTopUpTo"), kTextUpTo);
    QWidget *topTo = b.Make("sedtTopTo", panel, true, top);
    top->setBuddy(topTo);
    // Only one label can be registered with a control, here the "Top" caption. The other two parts
    // of the sentence follow the spin box by event filter.
    FollowEnabled(topTo, topFrom);
    FollowEnabled(topTo, topUpTo);

    QLabel *plus = TextLabel(panel, QStringLiteral("lPlusFromCaption"), kTextPlusDrivers);
    QWidget *plusFrom = b.Make("lPlusFrom", panel, true, plus);
    QLabel *plusUpTo = TextLabel(panel, QStringLiteral("lPlusTo"), kTextUpTo);
    // The caption of this line is already registered with lPlusFrom, so the spin box takes the "up
    // to" text as its label, and the "no limit" note follows it.
    QWidget *plusTo = b.Make("sedtPlusTo", panel, true, plusUpTo);
    plusUpTo->setBuddy(plusTo);
    QLabel *noLimit = TextLabel(panel, QStringLiteral("lPlusNoLimit"), TextId(24599));
    FollowEnabled(plusTo, noLimit);

    const int at = target->rowCount();
    // The two lines share a grid of their own so that the numbers and the spin boxes stand exactly
    // below each other: from-numbers in column 1, spin boxes in column 3.
    auto *numbers = new QGridLayout;
    numbers->setContentsMargins(0, 0, 0, 0);
    numbers->setHorizontalSpacing(8);
    numbers->addWidget(top, 0, 0);
    numbers->addWidget(topFrom, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    numbers->addWidget(topUpTo, 0, 2);
    if (topTo)
        numbers->addWidget(topTo, 0, 3, Qt::AlignLeft | Qt::AlignVCenter);
    numbers->addWidget(plus, 1, 0);
    if (plusFrom)
        numbers->addWidget(plusFrom, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    numbers->addWidget(plusUpTo, 1, 2);
    if (plusTo)
        numbers->addWidget(plusTo, 1, 3, Qt::AlignLeft | Qt::AlignVCenter);
    numbers->addWidget(noLimit, 1, 4);
    numbers->setColumnStretch(5, 1);
    target->addLayout(numbers, at, 0, 1, 2);
}

// The table a page lays out where its first field comes; false for the
// other fields.
bool BuildTableAt(TPageBuild &b, const QString &name, QWidget *parent, QGridLayout *target) {
    // The named field must be the first of its table in the page's field order. If another field
    // of the table came earlier, the main loop would place it on its own, and the builder, which
    // does not look at Placed, would make it a second time.
    if (b.Page == 7 && name == QLatin1String("cbUntilWhichSubfinal"))
        BuildSubfinalTable(b, parent, target);
    else if (b.Page == 8 && name == QLatin1String("cbUntilWhichFinal"))
        BuildFinalHeatTable(b, parent, target);
    else if (b.Page == 17 && name == QLatin1String("lMoveUp8FF"))
        BuildMoveUpTable(b, parent, target);
    else if (b.Page == 18 && name == QLatin1String("sedtTopTo"))
        BuildTopPlusDrivers(b, parent, target);
    else
        return false;
    return true;
}

} // namespace

// Builds one page in a single pass over its fields. The grids have two columns, labels in 0 and
// editors in 1, and each new row goes below the last used one. groupOf may be empty or return
// nullptr, and then the field goes onto the header widget itself. Call it once per page: a second
// call would make another set of controls and replace the registered ones. A page without fields
// is left untouched.
void BuildRuleFieldPage(int page, QWidget *header, TRuleWizardControls &controls,
                        const std::function<QWidget *(const TRuleField &field)> &groupOf) {
    const std::vector<const TRuleField *> fields = RuleFieldsOfPage(page);
    if (fields.empty())
        return;
    QGridLayout *grid = GridOf(header);
    TPageBuild build{page, controls, {}};

    // Page 18: the panels of the rule types above the phase placement.
    std::map<QString, QWidget *> panels;
    // The panels must exist before the loop, which looks them up as parents for their fields. They
    // are stacked in one column, so a panel that is hidden gives up its room to those below it,
    // and the stretch at the end keeps the shown ones at the top.
    if (page == 18) {
        auto *top = new QWidget(header);
        top->setObjectName(QString::fromLatin1(RuleCategoryPanels::kTop));
        auto *stack = new QVBoxLayout(top);
        stack->setContentsMargins(0, 0, 0, 0);
        for (const char *name : {RuleCategoryPanels::kTopPlusRules, RuleCategoryPanels::kTopPlusPilots,
                                 RuleCategoryPanels::kCombination, RuleCategoryPanels::kOpenPromo}) {
            auto *panel = new QWidget(top);
            panel->setObjectName(QString::fromLatin1(name));
            new QGridLayout(panel);
            stack->addWidget(panel);
            panels[QString::fromLatin1(name)] = panel;
        }
        stack->addStretch(1);
        grid->addWidget(top, grid->rowCount(), 0, 1, 2);
    }

    // A days field and its time field share a row.
    std::map<QString, QHBoxLayout *> pairRows;
    // Radio buttons that stand alone form groups: a run of them on the page,
    // a new group beginning where a button's value repeats one of the run.
    QButtonGroup *buttons = nullptr;
    std::set<int> buttonValues;
    int buttonColumn = 0;
    int captionColumn = 0;

    for (const TRuleField *field : fields) {
        const QString name = QString::fromLatin1(field->Control);
        // Already made by a table builder when an earlier field set it off.
        if (build.Placed.count(name))
            continue;
        const char *panelName = page == 18 ? CategoryPanelOf(name) : nullptr;
        QWidget *group = groupOf ? groupOf(*field) : nullptr;
        // A panel of page 18 takes precedence over the caller's group, and the group over the page
        // itself. The target grid belongs to that parent, so rows are counted separately in each
        // panel and group.
        QWidget *parent = panelName ? panels[QString::fromLatin1(panelName)] : group ? group : header;
        QGridLayout *target = GridOf(parent);
        if (BuildTableAt(build, name, parent, target)) {
            // A table ends a run of radio buttons and a row of captions, so what comes after it
            // starts afresh.
            buttons = nullptr;
            buttonValues.clear();
            captionColumn = 0;
            continue;
        }
        const TRuleFieldControl made = CreateRuleFieldControl(*field, parent);
        controls.Add(name, made.Control, made.Label, page);
        build.Placed.insert(name);

        // Any other kind of field ends the run, and the next radio button opens a new group.
        if (field->Kind != TRuleFieldKind::RadioButton) {
            buttons = nullptr;
            buttonValues.clear();
        }
        if (field->Kind != TRuleFieldKind::Caption)
            captionColumn = 0;
        switch (field->Kind) {
        case TRuleFieldKind::RadioButton: {
            // Buttons with the values 0, 1, 0, 1 in a row give two groups of two, because the
            // second 0 repeats a value of the run. Without groups of their own, Qt would treat all
            // radio buttons of one parent as a single choice, and checking one pair would clear
            // the other.
            if (!buttons || buttonValues.count(field->ButtonValue)) {
                buttons = new QButtonGroup(parent);
                buttons->setObjectName(name + QStringLiteral("Group"));
                buttonValues.clear();
                buttonColumn = 0;
            }
            buttons->addButton(static_cast<QRadioButton *>(made.Control));
            buttonValues.insert(field->ButtonValue);
            // The buttons of a pair side by side under their two captions,
            // longer runs one below the other.
            const bool pair = page == 18;
            // The first button of a pair opens a new row and the second joins that row through
            // rowCount() - 1. After it buttonColumn returns to 0, so the next button opens a row
            // again.
            const int row = pair && buttonColumn > 0 ? target->rowCount() - 1 : target->rowCount();
            target->addWidget(made.Control, row, pair ? buttonColumn : 0, 1, pair ? 1 : 2);
            buttonColumn = pair ? (buttonColumn + 1) % 2 : 0;
            break;
        }
        case TRuleFieldKind::Caption: {
            // Captions of the columns of the pairs side by side.
            const bool pair = page == 18;
            // Works like the buttons above: the first caption opens a row in column 0 and the
            // second joins it in column 1, so both stand over the columns that the button pairs
            // use.
            const int row = pair && captionColumn > 0 ? target->rowCount() - 1 : target->rowCount();
            target->addWidget(made.Control, row, pair ? captionColumn : 0, 1, pair ? 1 : 2);
            captionColumn = pair ? (captionColumn + 1) % 2 : 0;
            break;
        }
        case TRuleFieldKind::RadioGroup:
        case TRuleFieldKind::CheckBox:
            target->addWidget(made.Control, target->rowCount(), 0, 1, 2);
            break;
        case TRuleFieldKind::Days:
        case TRuleFieldKind::DaysTime: {
            const QString partner = field->Partner ? QString::fromLatin1(field->Partner) : QString();
            // Rows are kept under the name of the field that opened them. The second field of a
            // pair finds that row through its Partner, while the first finds none and opens one.
            const auto placed = pairRows.find(partner);
            if (placed != pairRows.end()) {
                // Days go to position 0 and the time to position 1, so the days stand left of the
                // time whichever of the two the table names first.
                placed->second->insertWidget(field->Kind == TRuleFieldKind::Days ? 0 : 1, made.Control);
                if (made.Label)
                    placed->second->addWidget(made.Label);
                break;
            }
            auto *row = new QHBoxLayout;
            row->addWidget(made.Control);
            row->addStretch(1);
            const int at = target->rowCount();
            if (made.Label)
                target->addWidget(made.Label, at, 0);
            target->addLayout(row, at, 1);
            pairRows[name] = row;
            break;
        }
        default: {
            const int at = target->rowCount();
            if (made.Label)
                target->addWidget(made.Label, at, 0);
            if (field->SecondTextId) {
                // The second text reads on after the value.
                QLabel *second = TextLabel(parent, name + QStringLiteral("Second"), field->SecondTextId);
                // The label in front is the registered one, so the text behind the value needs a
                // follower.
                FollowEnabled(made.Control, second);
                target->addLayout(Line({made.Control, second}), at, 1);
            } else if (IsCompact(field->Kind)) {
                target->addWidget(made.Control, at, 1, Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                target->addWidget(made.Control, at, 1);
            }
            break;
        }
        }
    }
    // The editor column takes the spare width. This covers the page's own grid only; panels and
    // groups have grids of their own.
    grid->setColumnStretch(1, 1);
}
