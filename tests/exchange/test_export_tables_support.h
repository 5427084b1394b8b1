#pragma once
// A table writer (the XML level, which holds the CSV level) over a program
// folder with a race manager, and readers of what it wrote: a CSV file as
// its lines and fields, an XML table file as its records with their
// elements in document order.

#include "ExportFixture.h"

#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "exchange/DataExport.h"
#include "exchange/ExportXml.h"
#include "exchange/GridData.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// One XML record: its elements (name, text) in document order.
using TXmlRecord = std::vector<std::pair<QString, QString>>;

inline QString ElementText(const TXmlRecord &record, const QString &name, bool *found = nullptr)
{
    for (const auto &element : record) {
        if (element.first == name) {
            if (found)
                *found = true;
            return element.second;
        }
    }
    if (found)
        *found = false;
    return QString();
}

inline bool HasElement(const TXmlRecord &record, const QString &name)
{
    bool found = false;
    ElementText(record, name, &found);
    return found;
}

class TTablesProgram : public TExportProgram {
public:
    TTablesProgram() : writer(services) {}

    // The job of the writer: that format and kind, aimed at Export/.
    TDataExport &UseJob(int format, int kind)
    {
        job = Job(format, kind);
        writer.SetJob(job.get());
        return *job;
    }

    // Runs the table level of the kind into a CSV file; its lines (without
    // the CR LF), each split at ';' with the field after the last ';'
    // (always empty) dropped.
    std::vector<QStringList> Csv(int kind)
    {
        UseJob(ExportFormat::kCsv, kind);
        writer.BeginExport();
        writer.ExportKindRows(kind);
        writer.SaveCsv();
        return ReadCsv(writer.ResultFile);
    }
    static std::vector<QStringList> ReadCsv(const QString &fileName)
    {
        QFile file(fileName);
        std::vector<QStringList> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        const QString text = TextCodec::DecodeTextFile(file.readAll());
        for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            QStringList fields = line.split(u';');
            if (!fields.isEmpty() && fields.last().isEmpty())
                fields.removeLast();
            lines.push_back(fields);
        }
        return lines;
    }

    // Runs the XML level of the kind into an XML table file; its records.
    std::vector<TXmlRecord> Xml(int kind)
    {
        UseJob(ExportFormat::kXml, kind);
        writer.BeginExport();
        writer.ExportKindDocument(kind);
        writer.SaveXml();
        return ReadXml(writer.ResultFile, &rootName);
    }
    static std::vector<TXmlRecord> ReadXml(const QString &fileName, QString *root = nullptr)
    {
        std::vector<TXmlRecord> records;
        TXMLDocument document;
        if (!document.LoadFromFile(fileName))
            return records;
        for (int i = 0; i < document.Root().ChildCount(); ++i) {
            const TXMLNode *top = document.Root().Child(i);
            if (top->declaration)
                continue;
            if (root)
                *root = top->name;
            for (int r = 0; r < top->ChildCount(); ++r) {
                TXmlRecord record;
                for (int c = 0; c < top->Child(r)->ChildCount(); ++c)
                    record.emplace_back(top->Child(r)->Child(c)->name, top->Child(r)->Child(c)->text);
                records.push_back(record);
            }
        }
        return records;
    }

    // The English caption of a field as the file header shows it.
    QString Caption(const QString &field) const { return writer.Grid().GetFieldCaption(field); }

    // Unticks the column that shows the field.
    void Untick(const QString &field)
    {
        TFieldItem *item = writer.Grid().FindExportField(field);
        ASSERT_NE(item, nullptr) << field.toStdString();
        item->Export = false;
    }

    // The files the export folder holds.
    QStringList ExportFiles() const { return QDir(ExportFolder()).entryList(QDir::Files); }

    TExportXMLFile writer;
    std::unique_ptr<TDataExport> job;
    QString rootName;
};
