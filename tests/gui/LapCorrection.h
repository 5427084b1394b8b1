#pragma once
// "Do not count lap" in the lap list dialog, as the operator does it.

#include <QAbstractItemModel>
#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QWidget>

// The row of the lap with that key focused, "Do not count lap", Save. False
// when the dialog shows no such lap or lacks a control.
inline bool NotCountLapAndSave(QWidget &dialog, const QString &lapKey) {
    auto *grid = dialog.findChild<QTableView *>(QStringLiteral("grdLaps"));
    auto *notCount = dialog.findChild<QAction *>(QStringLiteral("actNotCountLap"));
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("btnSave"));
    if (!grid || !notCount || !save)
        return false;
    const QAbstractItemModel *model = grid->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 1)).toString() != lapKey)
            continue;
        grid->selectionModel()->setCurrentIndex(model->index(row, 1),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        notCount->trigger();
        save->click();
        return true;
    }
    return false;
}
