#pragma once
// A federation's members file as the import tests and benchmarks make it:
// member i (from 1) is a person with a registration in section EL10, in the
// columns of MemberColumns(); as CSV text, or as the XML export writes
// persons with their registrations (a "userdata" table, one DataRecord a
// row).

#include <QLatin1Char>
#include <QLatin1String>
#include <QString>
#include <QStringList>

inline const QStringList &MemberColumns()
{
    static const QStringList columns = {QStringLiteral("last_name"), QStringLiteral("first_name"),
                                        QStringLiteral("birthday"),  QStringLiteral("email"),
                                        QStringLiteral("section_id"), QStringLiteral("pilot_nr"),
                                        QStringLiteral("transponder_id1"), QStringLiteral("model")};
    return columns;
}

// Member i; lastName holds %1 for the number (another name makes another
// person of the same data).
inline QStringList MemberRow(int i, const QString &lastName = QStringLiteral("Fahrer%1"))
{
    return {lastName.arg(i),
            QStringLiteral("Vorname%1").arg(i % 97),
            QStringLiteral("%1.%2.%3")
                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                .arg(1960 + i % 50),
            QStringLiteral("f%1@example.org").arg(i),
            QStringLiteral("EL10"),
            QString::number(i),
            QString::number(5000000 + i),
            QStringLiteral("Modell %1").arg(i % 13)};
}

// Members 1 to count as CSV text with its header line.
inline QString MemberCsvText(int count)
{
    QString text = MemberColumns().join(u';') + QStringLiteral("\r\n");
    for (int i = 1; i <= count; ++i)
        text += MemberRow(i).join(u';') + QStringLiteral("\r\n");
    return text;
}

// Members 1 to count as the text of an XML table file (to be written as
// UTF-16, as its declaration says).
inline QString MemberXmlText(int count)
{
    const QStringList &columns = MemberColumns();
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<userdata>\r\n");
    for (int i = 1; i <= count; ++i) {
        text += QStringLiteral("  <DataRecord>\r\n");
        const QStringList row = MemberRow(i);
        for (int c = 0; c < columns.size(); ++c) {
            const QString value =
                columns[c] == QLatin1String("birthday") ? row[c] + QStringLiteral(" 00:00:00") : row[c];
            text += QStringLiteral("    <%1>%2</%1>\r\n").arg(columns[c], value);
        }
        text += QStringLiteral("  </DataRecord>\r\n");
    }
    text += QStringLiteral("</userdata>\r\n");
    return text;
}
