#pragma once
// The grids' own layout files: column order, widths, visibility and sorting
// of the list windows' grids (QTableView and QTreeView), kept per grid under
// Config/GridRegistration/ below the program folder.
//
// A layout file is a UTF-16 INI file (common/IniFile.h). Each grid has the
// section of its objectName ("Grid" when it has none), so that grids may
// share a file; saving replaces that section and keeps the others:
//
//   [grdClubs]
//   ColumnCount=3        the model's columns when saved
//   SortColumn=1         logical column of the sort indicator, -1 none
//   SortOrder=0          0 ascending, 1 descending
//   Column0Position=2    visual position of logical column 0
//   Column0Width=120     its width (also of a hidden column)
//   Column0Visible=1
//   ...
//
// Columns are known by their logical index. Restoring never makes a grid
// unusable: a missing or unreadable file, a missing section or key, or a
// value out of range keeps the grid's own setting for what it concerns; a
// file written for a different number of columns sets the columns it knows
// and leaves the others, which keep their own places where they can; stored
// positions that are missing, repeated or outside the stored columns leave
// the column order as it is.
//
// A list window restores its grids' layouts when it is created and stores
// them when it is closed and when it is destroyed; TGridLayoutKeeper does
// that for it. A layout that cannot be written leaves its file as it was.
// Main thread only.

#include "platform/SaveFailures.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;
class QHeaderView;
class QWidget;

// The column header of a grid view (QTableView or QTreeView); nullptr for
// any other view.
QHeaderView *GridHeader(const QAbstractItemView *view);

// The layout file of that name below the program folder (which ends with a
// separator): "<program folder>Config/GridRegistration/<name>".
QString GridLayoutFileName(const QString &programFolder, const QString &name);

// Writes the grid's layout into its section of the file, creating the file
// and its folder when missing. False when the view is no grid, has no
// columns (its model is gone: nothing is stored over a good layout), or the
// file cannot be written; only then *error (when given) is set, to
// "<file>: <cause>".
bool SaveGridLayout(QAbstractItemView *view, const QString &fileName, QString *error = nullptr);
// Sets the grid's layout from its section of the file. True when the file
// held a layout for the grid; false, with the grid unchanged, when it did not
// or the view is no grid with columns.
bool RestoreGridLayout(QAbstractItemView *view, const QString &fileName);

// Keeps the layouts of one form's grids: a grid's layout is restored when it
// is added, and every grid's layout is stored when the form is hidden (it is
// closed) and, when it changed since it was last stored, when the keeper is
// destroyed. Make the keeper a member of the
// form, so that it goes while the grids still exist. A layout that cannot
// be restored keeps the grid's own; one that cannot be stored is reported
// through the services (title "Form Setup"), once while the same failure
// repeats (closing and then freeing a form stores twice), or not at all
// without services.
class TGridLayoutKeeper : public QObject {
public:
    explicit TGridLayoutKeeper(QWidget *form, TCore_PlatformServicesSource services = {});
    ~TGridLayoutKeeper() override;

    // Restores the grid's layout from the file and keeps it there from now on.
    void Add(QAbstractItemView *view, const QString &fileName);
    // Stores every grid's layout; onlyChanged: only those that changed
    // since they were last stored.
    void SaveAll(bool onlyChanged = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TGrid {
        QPointer<QAbstractItemView> View;
        QString FileName;
        // The failure last reported for the grid; empty after a store.
        QString Reported;
        // The header's state when the layout was last stored.
        QByteArray Stored;
    };

    TCore_PlatformServicesSource m_services;
    QList<TGrid> m_grids;
};
