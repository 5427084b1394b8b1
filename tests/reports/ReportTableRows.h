#pragma once
// The rows of a report table as the pages write them, one "<tr>" per line
// block ending in CR LF.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The data rows of a block (cells of class tabledata1 or tabledata2): the
// text of each "<tr>" up to its "</tr>".
inline QStringList DataRows(const QString &block)
{
    QStringList rows;
    static const QRegularExpression row(QStringLiteral("<tr>\r\n(<td class=\"tabledata[12]\".*?)</tr>\r\n"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = row.globalMatch(block); it.hasNext();)
        rows << it.next().captured(1);
    return rows;
}

// The texts of the cells of a row, in order.
inline QStringList Cells(const QString &row)
{
    QStringList cells;
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>(.*?)</td>"));
    for (auto it = cell.globalMatch(row); it.hasNext();)
        cells << it.next().captured(1);
    return cells;
}
