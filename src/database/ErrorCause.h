#pragma once
// The cause of a database error as a person reads it, for notices that name
// the database file themselves: the connection's error texts (TSqliteDb) end
// with the statement that failed and may begin with the files it touched.

#include <QString>
#include <QStringList>

// The error without the statement that failed (' in "..."'), without the
// files named in front of it when each of them is one of the labels given
// (TSqliteDb::FileLabelOf), without full stops at the end; "unknown error"
// when nothing is left.
inline QString PlainErrorCause(const QString &error, const QStringList &fileLabels)
{
    QString cause = error;
    const qsizetype statement = cause.indexOf(QStringLiteral(" in \""));
    if (statement > 0)
        cause.truncate(statement);
    const qsizetype colon = cause.indexOf(QStringLiteral(": "));
    if (colon > 0) {
        bool named = true;
        for (const QString &file : cause.left(colon).split(QStringLiteral(", ")))
            named = named && !file.isEmpty() && fileLabels.contains(file);
        if (named)
            cause.remove(0, colon + 2);
    }
    cause = cause.trimmed();
    while (cause.endsWith(u'.'))
        cause.chop(1);
    return cause.isEmpty() ? QStringLiteral("unknown error") : cause;
}
