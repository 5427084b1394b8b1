/*
 * Gives derived table models their captions and row colours: the caption list, sized once at
 * construction, also sets the column count, and the colour provider is asked anew on each
 * LineColor call.
 */
#include "core/GridModel.h"

TGridTableModel::TGridTableModel(int columnCount, QObject *parent) : QAbstractTableModel(parent) {
    for (int column = 0; column < columnCount; ++column)
        m_headers.append(QString());
}

int TGridTableModel::columnCount(const QModelIndex &parent) const {
    // Cells of a table have no children, so a valid parent has no columns.
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant TGridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 &&
        section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TGridTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) {
    // Display and edit role share one caption; other roles are refused here.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0 ||
        section >= m_headers.size())
        return false;
    m_headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

QVariant TGridTableModel::LineColor(int row) const {
    if (!m_colors)
        return {};
    const TTableLineColors colors = m_colors();
    // Row 0 takes Line1, row 1 Line2.
    return row % 2 == 0 ? colors.Line1 : colors.Line2;
}
