// Peak memory of a table import, each in a process of its own (the peak of
// a process only grows). Run without arguments it imports a federation's
// files, 100,000 persons with a registration each as a CSV file and as an
// XML file of the XML export, each in a child process, and prints the
// outcome and the peak resident memory of each; the files lie in the
// system's temporary folder while it runs.
//
//   bench_import_peak                          the federation's files
//   bench_import_peak csv|xls|xml FILE [KIND]  one file (KIND: the data kind
//                                              of a CSV or Excel file, 41)
//   bench_import_peak write-csv|write-xls|write-xml FILE ROWS
//                                              writes a federation's file
//   bench_import_peak limit-csv|limit-xls|limit-xml FILE [over]
//                                              writes a file just under every
//                                              limit (rows, values or elements,
//                                              characters), or with "over" one
//                                              just over the character limit
//   bench_import_peak limit-csv3 FILE [over]  the same CSV file in letters of
//                                              three bytes in UTF-8 (a
//                                              Japanese club's list)
//   bench_import_peak limit-xls-distinct FILE  a workbook of a sheet's most
//                                              rows and the values limit's
//                                              columns, every value distinct
//   bench_import_peak long-xls FILE [ROWS]     a workbook of ROWS (400) rows of
//                                              76 cells, every cell the same
//                                              text of 32,767 characters
//   bench_import_peak random DIR COUNT         writes COUNT small tables of
//                                              random shape and texts as
//                                              .csv and .xls files
//   bench_import_peak digest csv|xls FILE      reads one into a grid and
//                                              prints its columns, records
//                                              and a checksum of its values,
//                                              or the cause of the refusal
//                                              (to compare two builds)
//   bench_import_peak own-csv|own-xls|own-xml FILE PERSONS
//                                              writes the program's own export
//                                              of persons with registrations
//                                              (49 columns, OwnPersonsExport.h)
//
// One file: a fresh program folder with one section, the file imported the
// wizard's way (prepare, every column paired, run); it prints the persons
// and registrations stored, or the cause of the refusal, and the peak (the
// process's VmHWM). Under /usr/bin/time -v the maximum resident set size
// says the same.

#include "../tests/exchange/CsvImportFixture.h"
#include "../tests/exchange/OwnPersonsExport.h"
#include "MemberFiles.h"

#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/GridData.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportXml.h"
#include "exchange/XlsFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <string>

namespace {

// The process's peak resident memory in MB (VmHWM), -1 when unknown.
long PeakMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return -1;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The rows as the grid writes a workbook (at most 65,535 rows).
bool WriteFederationXls(const QString &path, int rows)
{
    TGridData grid;
    for (const QString &column : MemberColumns())
        grid.AddField(column);
    for (int i = 1; i <= rows; ++i) {
        const QStringList row = MemberRow(i);
        TGridRecord *record = grid.AddRecord();
        for (int c = 0; c < row.size(); ++c)
            record->InsertText(c, row[c]);
    }
    return grid.SaveToExcel(path);
}

bool WriteFederationCsv(const QString &path, int rows)
{
    return WriteBytes(path, MemberCsvText(rows).toUtf8());
}

// As the XML export writes persons with their registrations: UTF-16 with
// its mark.
bool WriteFederationXml(const QString &path, int rows)
{
    return WriteBytes(path, EncodeCsv(MemberXmlText(rows), TCsvEncoding::Utf16Le));
}

// A CSV file of the most rows and values the limits allow (150,000 rows of
// 33 columns: the members' columns and filler) whose text comes up to the
// character limit, or one character beyond it, the filler made of that
// letter.
bool WriteLimitCsv(const QString &path, bool over, QChar letter = u'f')
{
    constexpr int kRows = TGridData::kMaxTextRecords;
    const int fillers = int(TGridData::kMaxTextCells / kRows) - int(MemberColumns().size());
    QStringList header = MemberColumns();
    for (int f = 1; f <= fillers; ++f)
        header << QStringLiteral("x%1").arg(f);
    const auto rowText = [&](int i, const QString &pad) {
        QStringList row = MemberRow(i);
        for (int f = 1; f <= fillers; ++f)
            row << (f == 1 ? pad : QString());
        return row.join(u';') + QStringLiteral("\n");
    };
    QString text = header.join(u';') + QStringLiteral("\n");
    qint64 length = text.size();
    for (int i = 1; i <= kRows; ++i)
        length += rowText(i, QString()).size();
    // The rest of the characters in the first filler of every row.
    const qint64 rest = TGridData::kMaxTextChars - length + (over ? 1 : 0);
    text.reserve(TGridData::kMaxTextChars + 2);
    for (int i = 1; i <= kRows; ++i)
        text += rowText(i, QString(int(rest / kRows + (i <= rest % kRows ? 1 : 0)), letter));
    return WriteBytes(path, text.toUtf8());
}

// A workbook of a sheet's most rows (65,535 below the header) with as many
// columns as the values limit allows (the members' columns and filler), or
// one column more.
bool WriteLimitXls(const QString &path, bool over)
{
    constexpr int kRows = 65535;
    const int columns = int(TGridData::kMaxTextCells / kRows) + (over ? 1 : 0);
    TGridData grid;
    for (int c = 0; c < columns; ++c)
        grid.AddField(c < MemberColumns().size() ? MemberColumns()[c] : QStringLiteral("x%1").arg(c));
    for (int i = 1; i <= kRows; ++i) {
        const QStringList row = MemberRow(i);
        TGridRecord *record = grid.AddRecord();
        for (int c = 0; c < columns; ++c)
            record->InsertText(c, c < row.size() ? row[c] : QStringLiteral("f%1").arg(c));
    }
    return grid.SaveToExcel(path);
}

// A workbook of a sheet's most rows with as many columns as the values
// limit allows, every value distinct (the members' columns, then the row
// and column numbers): its shared strings hold every value once.
bool WriteDistinctLimitXls(const QString &path)
{
    constexpr int kRows = 65535;
    const int columns = int(TGridData::kMaxTextCells / kRows);
    TXlsWriter writer(QStringLiteral("Sheet1"));
    for (int c = 0; c < columns; ++c) {
        if (!writer.SetCell(0, c, c < MemberColumns().size() ? MemberColumns()[c] : QStringLiteral("x%1").arg(c)))
            return false;
    }
    for (int i = 1; i <= kRows; ++i) {
        const QStringList row = MemberRow(i);
        for (int c = 0; c < columns; ++c) {
            const QString value = c < row.size() && !row[c].isEmpty() ? row[c] + QString::number(i)
                                                                     : QStringLiteral("%1.%2").arg(i).arg(c);
            if (!writer.SetCell(i, c, value))
                return false;
        }
    }
    QString error;
    return writer.SaveToFile(path, &error);
}

// A workbook of that many rows below its header, 76 columns, every cell the
// same text of a cell's most characters: one shared string, a few hundred
// KB on disk, that every record held would copy.
bool WriteLongTextXls(const QString &path, int rows)
{
    constexpr int kColumns = 76;
    const QString text(TXlsWriter::kMaxCellLength, u'L');
    TXlsWriter writer(QStringLiteral("Sheet1"));
    for (int c = 0; c < kColumns; ++c) {
        if (!writer.SetCell(0, c, c < MemberColumns().size() ? MemberColumns()[c] : QStringLiteral("x%1").arg(c)))
            return false;
    }
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (!writer.SetCell(r, c, text))
                return false;
        }
    }
    QString error;
    return writer.SaveToFile(path, &error);
}

// An XML table file in UTF-8 (a byte a character, so that its characters
// and not its size decide) of the most rows the limits allow, its models
// long enough to bring the text up to the character limit, or beyond it.
bool WriteLimitXml(const QString &path, bool over)
{
    constexpr int kRows = TImportXMLFile::kMaxXmlRows;
    QString text = MemberXmlText(kRows);
    const qint64 missing = TImportXMLFile::kMaxXmlChars - text.size() + (over ? 1 : 0);
    const QString pad(int(missing / kRows), u'm');
    text.replace(QStringLiteral("<model>"), QStringLiteral("<model>") + pad);
    text.replace(QStringLiteral("encoding=\"UTF-16\""), QStringLiteral("encoding=\"UTF-8\""));
    text += QString(TImportXMLFile::kMaxXmlChars - text.size() + (over ? 1 : 0), u' ');
    return WriteBytes(path, text.toUtf8());
}

// Small tables of random shape: blank and long texts, texts shared by
// many cells, letters of one to four bytes in UTF-8, empty rows.
bool WriteRandomFiles(const QString &folder, int count)
{
    std::mt19937 random(79);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    QStringList letters;
    for (const QChar letter : QStringLiteral("abcXYZ äöüß日本語"))
        letters << QString(letter);
    letters << QString::fromUcs4(U"\U0001F600");
    const auto text = [&] {
        const int kind = pick(10);
        if (kind == 0)
            return QString();
        const int length = kind == 1 ? 1000 + pick(40000) : 1 + pick(20);
        QString value;
        for (int i = 0; i < length; ++i)
            value += letters[pick(int(letters.size()))];
        return value.left(TXlsWriter::kMaxCellLength);
    };
    for (int n = 0; n < count; ++n) {
        const int columns = 1 + pick(12);
        const int rows = pick(60);
        const QString shared = text();
        std::vector<QStringList> table;
        QStringList header;
        for (int c = 0; c < columns; ++c)
            header << QStringLiteral("col%1").arg(c);
        table.push_back(header);
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (int c = 0; c < columns; ++c)
                row << (pick(4) == 0 ? shared : text());
            table.push_back(row);
        }
        TXlsWriter writer(QStringLiteral("Sheet1"));
        QString csv;
        for (int r = 0; r < int(table.size()); ++r) {
            QStringList quoted;
            for (int c = 0; c < columns; ++c) {
                const QString &value = table[size_t(r)][c];
                if (!value.isEmpty() && !writer.SetCell(r, c, value))
                    return false;
                quoted << TGridData::QuoteValue(value, u';');
            }
            csv += quoted.join(u';') + QStringLiteral("\r\n");
        }
        const QString base = QStringLiteral("%1/random%2").arg(folder).arg(n, 4, 10, QLatin1Char('0'));
        QString error;
        if (!writer.SaveToFile(base + QStringLiteral(".xls"), &error) ||
            !WriteBytes(base + QStringLiteral(".csv"), n % 2 ? csv.toUtf8() : EncodeCsv(csv, TCsvEncoding::Utf16Le)))
            return false;
    }
    return true;
}

int Digest(const QString &kind, const QString &file)
{
    TGridData grid;
    const bool read = kind == QLatin1String("xls") ? grid.LoadFromExcel(file) : grid.LoadFromText(file, false, u';');
    if (!read) {
        std::printf("%s: refused: %s\n", qPrintable(QFileInfo(file).fileName()), qPrintable(grid.LastError()));
        return 0;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int c = 0; c < grid.GetFieldCount(); ++c)
        hash.addData(grid.GetFieldName(c).toUtf8() + '\x1f');
    for (int r = 0; r < grid.GetRecordCount(); ++r) {
        for (int c = 0; c < grid.GetFieldCount(); ++c) {
            const TGridField *field = grid.GetRecord(r)->GetField(c);
            hash.addData((field ? field->AsString() : QStringLiteral("<none>")).toUtf8() + '\x1f');
        }
        hash.addData("\x1e");
    }
    std::printf("%s: columns %d, records %d, %s\n", qPrintable(QFileInfo(file).fileName()), grid.GetFieldCount(),
                grid.GetRecordCount(), hash.result().toHex().constData());
    return 0;
}

int ImportOne(const QString &kind, const QString &file, int dataKind)
{
    TCsvImportProgram program;
    program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
    program.ReloadServices();
    program.DropManager();
    const int importKind = kind == QLatin1String("xml")   ? ImportKind::kXml
                           : kind == QLatin1String("xls") ? ImportKind::kExcel
                                                          : ImportKind::kCsv;
    TDataImport job = TableJob(file, importKind, importKind == ImportKind::kXml ? 0 : dataKind);
    TDataManager &manager = program.Manager();
    bool ran = false;
    QString cause;
    if (importKind == ImportKind::kXml) {
        ran = manager.RunImport(&job);
        cause = manager.LastError();
    } else if (!manager.PrepareImport(&job)) {
        cause = manager.Factory().PrepareError();
    } else {
        MatchAllColumns(manager.Factory().Grid());
        ran = manager.RunImport(&job);
        cause = manager.LastError();
    }
    std::printf("%s %s: %s, persons %d, registrations %d, peak %ld MB\n", qPrintable(kind),
                qPrintable(QFileInfo(file).fileName()), ran ? "imported" : qPrintable("refused: " + cause),
                program.Persons(), program.Registrations(), PeakMb());
    return ran ? 0 : 2;
}

// The federation's files, each imported by a child process.
int Federation(const QString &self)
{
    constexpr int kRows = 100000;
    QTemporaryDir folder;
    const QString csv = folder.filePath(QStringLiteral("federation.csv"));
    const QString xml = folder.filePath(QStringLiteral("XML Export [userdata].xml"));
    if (!folder.isValid() || !WriteFederationCsv(csv, kRows) || !WriteFederationXml(xml, kRows)) {
        std::fprintf(stderr, "the federation's files could not be written\n");
        return 1;
    }
    int failed = 0;
    for (const auto &[kind, file] : {std::pair{QStringLiteral("csv"), csv}, std::pair{QStringLiteral("xml"), xml}}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(self, {kind, file, QString::number(CsvDataKind::kPersonsWithRegistrations)});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failed;
    }
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    const QString what = args.value(0);
    if (what.startsWith(QLatin1String("write-"))) {
        const int rows = args.value(2).toInt();
        const bool ok = what == QLatin1String("write-csv")   ? WriteFederationCsv(args.value(1), rows)
                        : what == QLatin1String("write-xls") ? WriteFederationXls(args.value(1), rows)
                                                             : WriteFederationXml(args.value(1), rows);
        return ok ? 0 : 1;
    }
    if (what == QLatin1String("limit-csv"))
        return WriteLimitCsv(args.value(1), args.value(2) == QLatin1String("over")) ? 0 : 1;
    if (what == QLatin1String("random"))
        return WriteRandomFiles(args.value(1), args.value(2).toInt()) ? 0 : 1;
    if (what == QLatin1String("digest"))
        return Digest(args.value(1), args.value(2));
    if (what == QLatin1String("limit-csv3"))
        return WriteLimitCsv(args.value(1), args.value(2) == QLatin1String("over"), QChar(0x65E5)) ? 0 : 1;
    if (what == QLatin1String("limit-xls-distinct"))
        return WriteDistinctLimitXls(args.value(1)) ? 0 : 1;
    if (what == QLatin1String("long-xls"))
        return WriteLongTextXls(args.value(1), args.size() > 2 ? args.value(2).toInt() : 400) ? 0 : 1;
    if (what == QLatin1String("limit-xls"))
        return WriteLimitXls(args.value(1), args.value(2) == QLatin1String("over")) ? 0 : 1;
    if (what == QLatin1String("limit-xml"))
        return WriteLimitXml(args.value(1), args.value(2) == QLatin1String("over")) ? 0 : 1;
    if (what.startsWith(QLatin1String("own-"))) {
        const int format = what == QLatin1String("own-csv")   ? ExportFormat::kCsv
                           : what == QLatin1String("own-xls") ? ExportFormat::kExcel
                                                              : ExportFormat::kXml;
        return WriteOwnPersonsExport(format, args.value(2).toInt(), args.value(1)).isEmpty() ? 1 : 0;
    }
    if (what == QLatin1String("csv") || what == QLatin1String("xls") || what == QLatin1String("xml"))
        return ImportOne(what, args.value(1), args.size() > 2 ? args.value(2).toInt()
                                                              : CsvDataKind::kPersonsWithRegistrations);
    // No arguments, or those `./qor bench` hands to every benchmark.
    return Federation(application.applicationFilePath());
}
