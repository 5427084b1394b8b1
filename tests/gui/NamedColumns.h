#pragma once
// The columns of a grid found by their design names, which the grid keeps in
// its "columnNames" property.

#include "support/DialogControls.h"

#include <QString>
#include <QStringList>
#include <QTableView>

#include <gtest/gtest.h>

// The design name's logical column of a grid; -1 when it has none.
inline int ColumnNamed(const QTableView *grid, const char *name)
{
    return grid->property("columnNames").toStringList().indexOf(QString::fromLatin1(name));
}

// The texts of the column of that design name, in the order the grid shows
// them; a failure when the grid has no such column.
inline QStringList Column(const QTableView *grid, const char *name)
{
    const int column = ColumnNamed(grid, name);
    EXPECT_GE(column, 0) << name;
    return ColumnTexts(grid, column);
}
