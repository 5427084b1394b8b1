/*
 * Turns files and grids into plain values that tests can compare: bytes are written and read
 * whole, and a TGridData is copied into a TGridContents, which operator== compares and Describe
 * prints when a test fails.
 */
#pragma once
// Small helpers of the grid tests: files in a temporary folder and the
// contents of a grid as plain texts.

#include "exchange/GridData.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace gridtest {

// The column names and the AsString texts of every record.
struct TGridContents {
    QStringList Columns;
    std::vector<QStringList> Records;

    bool operator==(const TGridContents &other) const {
        return Columns == other.Columns && Records == other.Records;
    }
};

inline TGridContents ContentsOf(const TGridData &grid) {
    TGridContents contents;
    for (int i = 0; i < grid.GetFieldCount(); ++i)
        contents.Columns << grid.GetFieldName(i);
    for (int r = 0; r < grid.GetRecordCount(); ++r) {
        QStringList values;
        const TGridRecord *record = grid.GetRecord(r);
        // The record's own value count is the bound, so its list is as long as the record,
        // whatever the number of columns.
        for (int i = 0; i < record->GetValueCount(); ++i)
            values << record->GetField(i)->AsString();
        contents.Records.push_back(values);
    }
    return contents;
}

inline std::string Describe(const TGridContents &contents) {
    QString text = QStringLiteral("[") + contents.Columns.join(QStringLiteral("|")) + QStringLiteral("]");
    for (const QStringList &record : contents.Records)
        text += QStringLiteral(" {") + record.join(QStringLiteral("|")) + QStringLiteral("}");
    return text.toStdString();
}

// False when the file cannot be opened or fewer bytes were written. Older contents are cut off
// first, so tests can reuse one name for several cases.
inline bool WriteBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString &path) {
    QFile file(path);
    // To the caller a file that cannot be opened looks the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Low byte first: € (U+20AC) becomes AC 20. A character beyond U+FFFF goes out as its two
// surrogates, four bytes in all.
inline QByteArray Utf16Le(const QString &text, bool withMark) {
    QByteArray bytes = withMark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// High byte first: € becomes 20 AC.
inline QByteArray Utf16Be(const QString &text, bool withMark) {
    QByteArray bytes = withMark ? QByteArray("\xFE\xFF", 2) : QByteArray();
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return bytes;
}

} // namespace gridtest
