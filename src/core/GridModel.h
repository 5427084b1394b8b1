#pragma once
// The base of the program's read-only grid models: column captions that the
// form setup fills with language texts, and the alternating row colours of
// the configuration.

#include "core/BaseForm.h"

#include <QAbstractTableModel>
#include <QStringList>

class TGridTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TGridTableModel(int columnCount, QObject *parent = nullptr);

    // Line1 for the rows with an even record index (the first, third, ...
    // row), Line2 for the others; asked whenever a cell is painted. Unset:
    // the grid's own colours.
    void SetLineColors(TTableLineColorsProvider colors) { m_colors = std::move(colors); }

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The form setup puts the language texts of the columns here.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;

protected:
    // The background of a row by the line colours; invalid when unset.
    QVariant LineColor(int row) const;

private:
    QStringList m_headers;
    TTableLineColorsProvider m_colors;
};
