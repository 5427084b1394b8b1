#pragma once
// The field-matching page of the import dialog: the source file's columns
// that are not matched yet (left), the destination fields with the column
// matched to each (right), and the buttons that match by hand, remove a
// match and match automatically by caption. Rows are dragged from the left
// grid onto a destination (match) and from the right grid back (remove).
//
// Controls (objectName): Panel13 with cxTableSource, Panel14 with
// cxTableDestination, btnAddFieldMatch, btnRemoveFieldMatch, btnAutoMatch.

#include "core/BaseForm.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QTableView;
class TGridData;

class TFieldMatchPage : public QWidget {
    Q_OBJECT
public:
    // texts: the form's texts; colors: the configuration's table line
    // colours.
    TFieldMatchPage(const ITextSource &texts, TTableLineColorsProvider colors, QWidget *parent = nullptr);
    ~TFieldMatchPage() override;

    // The grid whose columns and match list the page shows and changes
    // (borrowed; none empties both grids). Both grids are filled anew.
    void SetGrid(TGridData *grid);
    TGridData *Grid() const { return m_grid; }
    // Fills both grids again from the grid and updates the buttons (after a
    // mapping file was applied behind the page's back).
    void Refill();

    // The three actions, as the buttons and drops run them.
    void AddFieldMatch();
    void RemoveFieldMatch();
    void AutoMatch();
    bool CanAddFieldMatch() const;
    bool CanRemoveFieldMatch() const;

    QTableView *SourceGrid() const;
    QTableView *DestinationGrid() const;

signals:
    // A match was made or removed.
    void MatchesChanged();

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
    TGridData *m_grid = nullptr;
};
