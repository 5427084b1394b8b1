#pragma once
// The list-page kit: what the list dialogs are built from, so that a dialog
// states each column and each field once.
//
//   TListColumn<Row>    one grid column: text id, width, value, sort key and
//                       colour, stated once for header, widths and chooser
//   TListModel<Row>     the grid's rows: the entities that pass a filter
//   TListPage           the filter box "edtTools" above a read-only grid,
//                       with the grid's saved layout and the column chooser
//   TFieldBinder<Entity> the editors of a detail page bound to an entity
//
// A list dialog on the kit. The form holds the page like any other control:
//
//   TGUI_ClubsDlg::TGUI_ClubsDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
//       lpClubs = new TListPage(this, "grdClubs");      // filter box and grid
//       (new QVBoxLayout(this))->addWidget(lpClubs);
//       SetPlacement(DialogIds::ClubAdministration, 864, 558);
//       FormCreate();
//   }
//
// and the controller gives it the columns and the rows:
//
//   TFlow_Clubs::TFlow_Clubs(const TDialogEnvironment &env) : TFlow_Template(env) {
//       m_form.reset(new TGUI_ClubsDlg(env));
//       SetForm(m_form.get());
//       m_clubs = m_form->lpClubs->SetColumns<TQOR_Club>(env, "MasterDataClub.ini", {
//           {TextId(0x300C), 50, [](const TQOR_Club &c) { return QString::number(c.GetKey()); },
//            [](const TQOR_Club &c) { return c.GetKey(); }},
//           {TextId(0x3010), 150, &TQOR_Club::GetClubInitial},
//       });
//       m_clubs->SetFilter(&TQOR_Club::MatchesFilter);
//       m_clubs->SetRows(masterData.Clubs());           // the list keeps owning them
//       QObject::connect(m_form->lpClubs, &TListPage::CurrentRowChanged, m_form.get(),
//                        [this](int row) { m_current = m_clubs->RowAt(row); });
//   }
//
// Typing in the filter box filters the rows and selects the one row left;
// Down moves into the grid, Escape empties the box (and closes the form
// when it is empty already); the layout of the grid is restored from and
// kept in Config/GridRegistration/<layout file> of the program folder.
//
// A detail page binds each editor once, with its label's text id, in a
// binder of the controller (TFieldBinder<TQOR_Club> m_fields{this}):
//
//   m_fields.Bind(m_form->edtName, m_form->lblName, TextId(0x300B),
//                 &TQOR_Club::GetClubName, &TQOR_Club::SetClubName);
//   m_fields.Load(*m_current);    // tracking off while it fills
//   m_fields.Store(*m_current);
//
// Main thread only.

#include "common/NameOrder.h"
#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/GridModel.h"
#include "core/NullableDateEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QTimeEdit>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAbstractItemView;
class QAction;
class QTableView;
class TGridLayoutKeeper;

// ---- Columns ----------------------------------------------------------------

// One column of a list grid. The list of columns is the one statement of a
// grid's columns: it gives the model its column count, the header its text
// ids, the grid its widths, and the column chooser the columns it offers.
template <class Row>
struct TListColumn {
    using TText = std::function<QString(const Row &)>;
    using TSortKey = std::function<QVariant(const Row &)>;
    using TColour = std::function<QColor(const Row &)>;

    TListColumn(int textId, int width, TText value, TSortKey sortKey = {}, TColour background = {})
        : TextId(textId), Width(width), Value(std::move(value)), SortKey(std::move(sortKey)),
          Background(std::move(background)) {}

    // The header's text id; 0 for a system column (keys, colour codes),
    // which is hidden and not offered by the column chooser.
    int TextId;
    // The width the grid starts with, before a saved layout.
    int Width;
    // The text shown (Qt::DisplayRole). Texts, not numbers: the grid would
    // format numbers by the process locale.
    TText Value;
    // What the column sorts by (Qt::UserRole); unset: the text shown.
    TSortKey SortKey;
    // The cell's background (Qt::BackgroundRole); unset or an invalid
    // colour: the line colour of the row.
    TColour Background;
};
template <class Row>
using TListColumns = std::vector<TListColumn<Row>>;

// ---- The model --------------------------------------------------------------

// What the page needs of a list model whatever its rows are.
class TListModelBase : public TGridTableModel {
    Q_OBJECT
public:
    using TGridTableModel::TGridTableModel;

    // The columns' text ids and widths, by logical column.
    virtual QList<int> ColumnTextIds() const = 0;
    virtual QList<int> ColumnWidths() const = 0;
    // Shows anew the rows that pass the filter, in the grid's sort order.
    virtual void Refilter() = 0;

    // The filter box's text, handed to the filter; the rows are filtered
    // again.
    void SetFilterText(const QString &text) {
        m_filterText = text;
        Refilter();
    }
    const QString &FilterText() const { return m_filterText; }

    // Whether the rows are being shown anew: between the model's
    // "about to be reset" and its reset the shown rows are the old ones,
    // which may be gone already.
    bool Refilling() const { return m_refilling; }

protected:
    bool m_refilling = false;

private:
    QString m_filterText;
};

// The rows of a read-only grid: the entities it was given (SetRows,
// AppendRow), of which those that pass the filter are shown. The model does
// not own the entities: they stay their list's (the master data, the
// controller's rows), which outlives the grid, so the model never frees what
// others still show. Shown row i is ShownRows()[i] in the order the grid
// shows, also after sorting.
template <class Row>
class TListModel : public TListModelBase {
public:
    // Whether the row passes the filter box's text.
    using TFilter = std::function<bool(const Row &row, const QString &filterText)>;

    explicit TListModel(TListColumns<Row> columns, QObject *parent = nullptr)
        : TListModelBase(int(columns.size()), parent), m_columns(std::move(columns)) {}

    // Unset: every row passes.
    void SetFilter(TFilter filter) {
        m_filter = std::move(filter);
        Refilter();
    }

    // Every row the grid may show, in list order; shown anew.
    void SetRows(std::vector<Row *> rows) {
        m_rows = std::move(rows);
        Refilter();
    }
    // The same from any list of pointers to rows (raw or owning).
    template <class List>
    void SetRows(const List &list) {
        std::vector<Row *> rows;
        for (const auto &item : list)
            rows.push_back(&*item);
        SetRows(std::move(rows));
    }
    // Adds a row after the others; it is shown at once when it passes the
    // filter, at its place when the grid is sorted. The grid keeps its
    // selection and position: nothing is shown anew.
    void AppendRow(Row *row) {
        m_rows.push_back(row);
        if (!Passes(*row))
            return;
        const auto place = m_sortColumn < 0 ? m_shown.end()
                                            : std::upper_bound(m_shown.begin(), m_shown.end(), row, Less());
        const int at = int(place - m_shown.begin());
        beginInsertRows({}, at, at);
        m_shown.insert(place, row);
        endInsertRows();
    }
    // No rows at all.
    void Clear() { SetRows(std::vector<Row *>()); }

    void Refilter() override {
        m_refilling = true;
        beginResetModel();
        m_shown = PassingRowsInOrder();
        endResetModel();
        m_refilling = false;
    }

    // The entity of a shown row; nullptr for a row that is not there.
    Row *RowAt(int row) const { return row >= 0 && row < int(m_shown.size()) ? m_shown[size_t(row)] : nullptr; }
    // The shown row of an entity; -1 when it is not shown.
    int RowOf(const Row *row) const {
        const auto it = std::find(m_shown.begin(), m_shown.end(), row);
        return it == m_shown.end() ? -1 : int(it - m_shown.begin());
    }
    const std::vector<Row *> &ShownRows() const { return m_shown; }
    const std::vector<Row *> &AllRows() const { return m_rows; }
    const TListColumns<Row> &Columns() const { return m_columns; }

    QList<int> ColumnTextIds() const override {
        QList<int> ids;
        for (const TListColumn<Row> &column : m_columns)
            ids.append(column.TextId);
        return ids;
    }
    QList<int> ColumnWidths() const override {
        QList<int> widths;
        for (const TListColumn<Row> &column : m_columns)
            widths.append(column.Width);
        return widths;
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
        const Row *row = index.isValid() ? RowAt(index.row()) : nullptr;
        if (!row || index.column() >= int(m_columns.size()))
            return {};
        const TListColumn<Row> &column = m_columns[size_t(index.column())];
        switch (role) {
        case Qt::DisplayRole:
            return column.Value ? column.Value(*row) : QString();
        case Qt::UserRole:
            return SortKey(column, *row);
        case Qt::BackgroundRole:
            if (column.Background) {
                const QColor colour = column.Background(*row);
                if (colour.isValid())
                    return colour;
            }
            return LineColor(index.row());
        default:
            return {};
        }
    }
    // Sorts the shown rows by the column's sort key; equal keys keep their
    // order. Rows shown later (filtering, appending) keep to this order.
    // Column -1 shows the rows in list order again.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override {
        if (column >= int(m_columns.size()))
            return;
        m_sortColumn = std::max(column, -1);
        m_sortOrder = order;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        std::vector<Row *> rowsBefore;
        for (const QModelIndex &index : before)
            rowsBefore.push_back(RowAt(index.row()));
        m_shown = PassingRowsInOrder();
        QModelIndexList after;
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(RowOf(rowsBefore[size_t(i)]), before[i].column()));
        changePersistentIndexList(before, after);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    bool Passes(const Row &row) const { return !m_filter || m_filter(row, FilterText()); }

    // The rows that pass the filter, in the sort order, else in list order.
    std::vector<Row *> PassingRowsInOrder() const {
        std::vector<Row *> rows;
        for (Row *row : m_rows) {
            if (Passes(*row))
                rows.push_back(row);
        }
        if (m_sortColumn >= 0)
            std::stable_sort(rows.begin(), rows.end(), Less());
        return rows;
    }

    static QVariant SortKey(const TListColumn<Row> &column, const Row &row) {
        if (column.SortKey)
            return column.SortKey(row);
        return column.Value ? QVariant(column.Value(row)) : QVariant();
    }

    // The order of the sort column.
    auto Less() const {
        return [this](const Row *a, const Row *b) {
            const TListColumn<Row> &column = m_columns[size_t(m_sortColumn)];
            const QVariant left = SortKey(column, *a), right = SortKey(column, *b);
            const bool ascending = m_sortOrder == Qt::AscendingOrder;
            // Texts in the order of names people read (the locale's
            // collation); numbers and dates as they are.
            if (left.typeId() == QMetaType::QString && right.typeId() == QMetaType::QString) {
                const int order = NameOrder::Compare(left.toString(), right.toString());
                return ascending ? order < 0 : order > 0;
            }
            const QPartialOrdering order = ascending ? QVariant::compare(left, right) : QVariant::compare(right, left);
            return order == QPartialOrdering::Less;
        };
    }

    TListColumns<Row> m_columns;
    TFilter m_filter;
    std::vector<Row *> m_rows;
    std::vector<Row *> m_shown;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// ---- The rows an action takes ------------------------------------------------

// Qt keeps the current row (the keyboard focus) apart from the highlighted
// rows: a Ctrl+click that takes a row out of the selection leaves the
// current row on it, unmarked. The rows the user has chosen are the
// highlighted ones, so every action on the rows of a grid keeps to one
// rule:
//   - it takes exactly the highlighted rows, never the current row instead;
//   - an action for one row is enabled only while exactly one row is
//     highlighted, an action for rows while one or more are; with none
//     highlighted both are disabled;
//   - an action that asks first acts on the rows as they were highlighted
//     when it asked: it takes their keys before the question.
// The grids of the list pages and every other grid of the dialogs (tables
// and trees) keep to it through these helpers.
namespace HighlightedRows {
// The highlighted rows of the view, each as the index of its first column
// (rows of a tree under any parent), in the order they were highlighted.
QModelIndexList Of(const QAbstractItemView *view);
// The same as row numbers, for a table.
QList<int> RowsOf(const QAbstractItemView *view);
// The one highlighted row; invalid (-1) with none or with several.
QModelIndex SingleOf(const QAbstractItemView *view);
int SingleRowOf(const QAbstractItemView *view);

// What an action needs highlighted.
enum class TNeeds { OneRow, Rows };
// Whether an action that needs that is enabled with that many rows
// highlighted.
inline bool Enables(TNeeds needs, int highlighted) {
    return needs == TNeeds::OneRow ? highlighted == 1 : highlighted >= 1;
}
// Whether it is enabled with the view's highlighted rows.
bool Enables(TNeeds needs, const QAbstractItemView *view);
// Calls changed whenever the highlighted rows may have changed: the
// selection changed, or rows were shown anew, removed or moved (the
// selection model says nothing of a reset). The view's model and
// selection model are the ones it has now; the calls stop with context.
void Watch(QAbstractItemView *view, QObject *context, std::function<void()> changed);
} // namespace HighlightedRows

// ---- The page ---------------------------------------------------------------

// Makes the grid read-only, selecting whole rows one at a time, without row
// header: the list pages' grid and the other dialogs' tables. Returns it.
QTableView *ReadOnlyGrid(QTableView *grid);

// The list page of a list dialog: the filter box "edtTools" above a
// read-only grid (whole rows, one at a time, no row header, no word wrap).
//
// The filter box has three buttons: actSearch, a search mark shown while the
// box is empty; actClear, shown while it holds text, which empties it; and
// actColumns, the column chooser. Every change of its text filters the rows
// (TListModelBase::SetFilterText); then the one row left is selected, and
// with more or fewer rows nothing is. Down in the box moves the focus into
// the grid, on its first row. Escape empties the box; in an empty box it
// closes the form (TGUI_BaseFormDlg::FormKeyDown). A page without filter box
// is the grid alone. A grid with sorting enabled (Grid()->setSortingEnabled)
// sorts by its columns' sort keys, also as its saved layout says.
class TListPage : public QWidget {
    Q_OBJECT
public:
    enum TFilterBox { NoFilterBox, WithFilterBox };

    // gridName: the grid's objectName, its section in the layout file.
    TListPage(QWidget *parent, const char *gridName, TFilterBox filterBox = WithFilterBox);
    ~TListPage() override;

    // Gives the grid its model, owned by the page from now on: the header
    // text ids and widths from the model's columns, system columns hidden,
    // the header texts of the current language and the context's line
    // colours. With a layout file name and a program folder, the grid's
    // layout is restored from Config/GridRegistration/<layoutFile> and kept
    // there when the form is closed and when it is freed; a layout that
    // cannot be kept is reported through the context's services. Once per
    // page.
    void SetModel(TListModelBase *model, const TDialogEnvironment &env, const QString &layoutFile);
    // A model of these columns, set as SetModel does; the page owns it.
    template <class Row>
    TListModel<Row> *SetColumns(const TDialogEnvironment &env, const QString &layoutFile, TListColumns<Row> columns) {
        auto *model = new TListModel<Row>(std::move(columns));
        SetModel(model, env, layoutFile);
        return model;
    }

    QTableView *Grid() const { return m_grid; }
    TListModelBase *Model() const { return m_model; }
    // The filter box and its buttons; all nullptr without filter box.
    TButtonEdit *edtTools = nullptr;
    QAction *actSearch = nullptr;
    QAction *actClear = nullptr;
    QAction *actColumns = nullptr;

    QString FilterText() const;
    // Empties the filter box and shows every row.
    void ClearFilter();
    // The focus to the grid, its first row current.
    void FocusGrid();
    // Selects the one row left; clears the selection otherwise.
    void SelectSingleRow();
    // Makes the row current and selected and scrolls to it.
    void SelectRow(int row);
    // Puts the grid back on the row a handler of CurrentRowChanged shows
    // (-1: on no row), current and selected, without CurrentRowChanged, and
    // keeps it selected until the input that moved the grid has done its
    // work: a mouse press makes the row under the mouse current first and
    // selects it after the handler ran, and would otherwise highlight a row
    // that the handler refused or left. Another row made current ends the
    // hold, and so do rows shown anew.
    void HoldRow(int row);
    // The current row; -1 when there is none. It is where the keyboard
    // is, not what the user chose: actions take the highlighted rows.
    int CurrentRow() const;
    // The highlighted rows, in the order they were highlighted.
    QList<int> HighlightedRows() const;
    // The one highlighted row; -1 with none or with several.
    int HighlightedRow() const;
    // Runs the column chooser on the grid; true when the columns changed.
    bool ChooseColumns();

signals:
    // The filter box's text after each change, once the rows are filtered.
    void FilterChanged(const QString &text);
    // The current row changed; -1 when there is none.
    void CurrentRowChanged(int row);
    // A row was double-clicked.
    void RowActivated(int row);
    // The highlighted rows may have changed (HighlightedRows::Watch).
    void HighlightChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FilterTextChanged(const QString &text);
    // The first column the user sees.
    int FirstVisibleColumn() const;

    // Selects the held row again when something else was selected while
    // it is current; ends the hold when another row is current.
    void KeepHeldRow();
    void EndHold();

    QTableView *m_grid;
    TListModelBase *m_model = nullptr;
    bool m_hadCurrentRow = false;
    // The row HoldRow holds (m_holdNone: no row) until the event loop takes
    // its next turn.
    QPersistentModelIndex m_heldRow;
    bool m_holding = false;
    bool m_holdNone = false;
    bool m_holdQueued = false;
    // Set while the page moves the grid itself: nobody hears of it.
    bool m_quiet = false;
    // Goes before the grid: it stores the layout while the grid exists.
    std::unique_ptr<TGridLayoutKeeper> m_layout;
};

// ---- The field binder -------------------------------------------------------

// How each kind of editor takes and gives its value.
namespace FieldEditors {
inline void Put(QLineEdit *editor, const QString &value) { editor->setText(value); }
inline QString Take(const QLineEdit *editor) { return editor->text(); }
inline void Put(QPlainTextEdit *editor, const QString &value) { editor->setPlainText(value); }
inline QString Take(const QPlainTextEdit *editor) { return editor->toPlainText(); }
inline void Put(QCheckBox *editor, bool value) { editor->setChecked(value); }
inline bool Take(const QCheckBox *editor) { return editor->isChecked(); }
// A radio button alone: checked or not.
inline void Put(QRadioButton *editor, bool value) { editor->setChecked(value); }
inline bool Take(const QRadioButton *editor) { return editor->isChecked(); }
inline void Put(QSpinBox *editor, int value) { editor->setValue(value); }
inline int Take(const QSpinBox *editor) { return editor->value(); }
inline void Put(QDoubleSpinBox *editor, double value) { editor->setValue(value); }
inline double Take(const QDoubleSpinBox *editor) { return editor->value(); }
// A combo box gives the index of its current item.
inline void Put(QComboBox *editor, int index) { editor->setCurrentIndex(index); }
inline int Take(const QComboBox *editor) { return editor->currentIndex(); }
// A date or time editor emptied by the binder shows a blank: its special
// text at its minimum (clear() would blank only the part of the text the
// cursor stands in). The property keeps the special text the form gave the
// editor, which a value put in brings back; while the editor shows the
// blank, it gives no value (an invalid one). No value put in empties it.
inline constexpr char kFormSpecialText[] = "qorFormSpecialText";
inline bool ShowsNone(const QDateTimeEdit *editor) {
    return editor->property(kFormSpecialText).isValid() && editor->dateTime() == editor->minimumDateTime();
}
inline void Empty(QDateTimeEdit *editor) {
    if (!editor->property(kFormSpecialText).isValid())
        editor->setProperty(kFormSpecialText, editor->specialValueText());
    editor->setSpecialValueText(QStringLiteral(" "));
    editor->setDateTime(editor->minimumDateTime());
}
// Puts the value in with the form's special text back; no value empties.
template <class Value, class Setter>
void PutMoment(QDateTimeEdit *editor, const Value &value, Setter set) {
    if (!value.isValid()) {
        Empty(editor);
        return;
    }
    const QVariant formText = editor->property(kFormSpecialText);
    if (formText.isValid()) {
        editor->setProperty(kFormSpecialText, QVariant());
        editor->setSpecialValueText(formText.toString());
    }
    (editor->*set)(value);
}
inline void Put(QDateEdit *editor, const QDate &value) { PutMoment(editor, value, &QDateEdit::setDate); }
inline QDate Take(const QDateEdit *editor) { return ShowsNone(editor) ? QDate() : editor->date(); }
inline void Put(QTimeEdit *editor, const QTime &value) { PutMoment(editor, value, &QTimeEdit::setTime); }
inline QTime Take(const QTimeEdit *editor) { return ShowsNone(editor) ? QTime() : editor->time(); }
inline void Put(QDateTimeEdit *editor, const QDateTime &value) {
    PutMoment(editor, value, &QDateTimeEdit::setDateTime);
}
inline QDateTime Take(const QDateTimeEdit *editor) { return ShowsNone(editor) ? QDateTime() : editor->dateTime(); }
// A date that may be empty: day number 0 (30 December 1899) is none.
inline void Put(TNullableDateEdit *editor, const QDateTime &value) { editor->SetValue(value); }
inline QDateTime Take(const TNullableDateEdit *editor) { return editor->Value(); }

// How each kind of editor shows no value at all (no record is shown): text
// emptied, a box unticked, no entry of a list chosen, a number with its text
// emptied (the value the editor holds is not looked at while it shows none:
// the binder's editors are disabled then), a date as told above.
inline void Empty(QLineEdit *editor) { editor->clear(); }
inline void Empty(QPlainTextEdit *editor) { editor->clear(); }
inline void Empty(QAbstractButton *editor) { editor->setChecked(false); }
inline void Empty(QAbstractSpinBox *editor) { editor->clear(); }
inline void Empty(QComboBox *editor) {
    editor->setCurrentIndex(-1);
    if (editor->isEditable())
        editor->clearEditText();
}
inline void Empty(TNullableDateEdit *editor) { editor->Clear(); }
} // namespace FieldEditors
// An editor class of a higher folder gives its own Put and Take as friends of
// the class (found through the argument where the binder calls them), so
// that they are seen wherever the binder is instantiated.

// The editors of a detail page, each bound once to a field of the entity
// (a getter and a setter, or a data member) and to its label's text id.
// Load fills the editors with the controller's modified tracking off and
// turns it on at the end, so that filling is no change; Store writes the
// editors back. The controller's hooks (TFlow_Template::HookFormEdits)
// report the user's changes as ever.
template <class Entity>
class TFieldBinder {
public:
    // controller: whose tracking Load switches and whose form setup puts
    // the labels' texts on; may be nullptr.
    explicit TFieldBinder(TFlow_Template *controller = nullptr) : m_controller(controller) {}

    // Binds the editor to the entity's field through the getter and setter
    // (member functions or callables). The label gets the text id (without
    // label, the editor itself: a check box shows its own text). Returns the
    // editor.
    template <class Editor, class Get, class Set>
    Editor *Bind(Editor *editor, QLabel *label, int textId, Get get, Set set) {
        m_fields.push_back({editor,
                            [editor, get](const Entity &entity) {
                                using FieldEditors::Put;
                                Put(editor, std::invoke(get, entity));
                            },
                            [editor, set](Entity &entity) {
                                using FieldEditors::Take;
                                std::invoke(set, entity, Take(editor));
                            },
                            [editor] {
                                using FieldEditors::Empty;
                                Empty(editor);
                            }});
        Label(label ? static_cast<QObject *>(label) : editor, textId);
        return editor;
    }
    // Binds the editor to a data member of the entity.
    template <class Editor, class Value>
    Editor *Bind(Editor *editor, QLabel *label, int textId, Value Entity::*member) {
        return Bind(editor, label, textId, member,
                    [member](Entity &entity, const auto &value) { entity.*member = Value(value); });
    }

    // Fills every editor from the entity, tracking off for the duration and
    // on at the end.
    void Load(const Entity &entity) {
        if (m_controller)
            m_controller->SetTracking(false);
        for (const TField &field : m_fields)
            field.Load(entity);
        if (m_controller)
            m_controller->SetTracking(true);
    }
    // Empties every editor: no record is shown. Tracking off for the
    // duration and on at the end, as Load.
    void Clear() {
        if (m_controller)
            m_controller->SetTracking(false);
        for (const TField &field : m_fields)
            field.Clear();
        if (m_controller)
            m_controller->SetTracking(true);
    }
    // Writes every editor into the entity, as it stands (no trimming).
    void Store(Entity &entity) const {
        for (const TField &field : m_fields)
            field.Store(entity);
    }
    // Enables or disables every bound editor.
    void SetEnabled(bool enabled) const {
        for (const TField &field : m_fields)
            field.Editor->setEnabled(enabled);
    }
    // True for a bound editor: a change the controller hears of comes from
    // the detail page.
    bool IsBound(const QObject *editor) const {
        return std::any_of(m_fields.begin(), m_fields.end(), [editor](const TField &f) { return f.Editor == editor; });
    }

private:
    struct TField {
        QWidget *Editor;
        std::function<void(const Entity &)> Load;
        std::function<void(Entity &)> Store;
        std::function<void()> Clear;
    };

    // The text id goes on the control and, on a form already shown in its
    // language, its text at once.
    void Label(QObject *control, int textId) {
        if (textId <= 0)
            return;
        SetTextId(control, textId);
        if (TCore_FormSetup *setup = m_controller ? m_controller->Environment().FormSetup : nullptr)
            setup->ApplyTextByKind(control);
    }

    TFlow_Template *m_controller;
    std::vector<TField> m_fields;
};
