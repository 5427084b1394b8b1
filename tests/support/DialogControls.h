#pragma once
// What the dialog tests ask of a form: a control found by its name, and the
// texts of a grid column in the order the grid shows them.

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

// The form's control of that name; a failure (and nullptr) when it has none.
template <class T = QWidget>
T *ControlOf(const QWidget &form, const QByteArray &name) {
    T *control = form.findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name.constData();
    return control;
}

// The texts of a grid column in the order the grid shows them.
inline QStringList ColumnTexts(const QTableView *grid, int column) {
    QStringList cells;
    const QAbstractItemModel *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row)
        cells << model->data(model->index(row, column)).toString();
    return cells;
}
