#pragma once
// CSV and Excel imports run the way the import wizard runs them: a table
// file written in any encoding and separator, a job of import kind 2 (CSV),
// 3 (Excel) or 5 (association package) with its data kind and merge mode,
// the data manager's PrepareImport, every file column paired with its field
// (Auto match on the captions, then the columns named like a field), and
// RunImport, over a whole program folder (ImportFixture.h).
//
//   TCsvImportProgram program;
//   const QString file = program.WriteCsv(QStringLiteral("persons.csv"),
//       {QStringLiteral("last_name;first_name"), QStringLiteral("Müller;Jürgen")}, TCsvEncoding::Windows1252);
//   ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kPersons));
//   EXPECT_EQ(program.Persons(), 1);
//
// The source files lie in a folder of their own outside the program folder,
// so that ProgramChecksum() sees only what the import wrote.

#include "ImportFixture.h"

#include "common/TextCodec.h"
#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/FieldCaptions.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"
#include "exchange/ImportCsv.h"
#include "exchange/ImportFactory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// The data kinds of a table import.
namespace CsvDataKind {
constexpr int kPersons = 0;
constexpr int kRegistrations = 1;
constexpr int kClubs = 2;
constexpr int kSections = 3;
constexpr int kHosts = 16;
constexpr int kTracks = 17;
constexpr int kFrequencies = 19;
constexpr int kParticipantList = 24;
constexpr int kCountries = 32;
constexpr int kTeams = 38;
constexpr int kAssociations = 39;
constexpr int kPersonsWithRegistrations = 41;
constexpr int kAssociationMembers = 42;
} // namespace CsvDataKind

// How a table file's text is stored.
enum class TCsvEncoding { Utf8, Utf8Mark, Windows1252, Utf16Le, Utf16LeNoMark, Utf16Be, Utf16BeNoMark };

inline const char *CsvEncodingName(TCsvEncoding encoding)
{
    switch (encoding) {
    case TCsvEncoding::Utf8: return "Utf8";
    case TCsvEncoding::Utf8Mark: return "Utf8Mark";
    case TCsvEncoding::Windows1252: return "Windows1252";
    case TCsvEncoding::Utf16Le: return "Utf16Le";
    case TCsvEncoding::Utf16LeNoMark: return "Utf16LeNoMark";
    case TCsvEncoding::Utf16Be: return "Utf16Be";
    case TCsvEncoding::Utf16BeNoMark: return "Utf16BeNoMark";
    }
    return "?";
}

// The bytes of the text in that encoding. Windows-1252 throws for a
// character the code page lacks (a test's own mistake).
inline QByteArray EncodeCsv(const QString &text, TCsvEncoding encoding)
{
    switch (encoding) {
    case TCsvEncoding::Utf8: return text.toUtf8();
    case TCsvEncoding::Utf8Mark: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TCsvEncoding::Windows1252: {
        const QByteArray bytes = TextCodec::ToCp1252(text);
        if (TextCodec::FromCp1252(bytes) != text)
            throw std::runtime_error("CsvImportFixture: text not in Windows-1252");
        return bytes;
    }
    case TCsvEncoding::Utf16Le:
    case TCsvEncoding::Utf16LeNoMark:
    case TCsvEncoding::Utf16Be:
    case TCsvEncoding::Utf16BeNoMark: {
        const bool big = encoding == TCsvEncoding::Utf16Be || encoding == TCsvEncoding::Utf16BeNoMark;
        const bool mark = encoding == TCsvEncoding::Utf16Le || encoding == TCsvEncoding::Utf16Be;
        QByteArray bytes;
        bytes.reserve(2 * text.size() + 2);
        const auto put = [&](char16_t unit) {
            const char low = char(unit & 0xFF), high = char(unit >> 8);
            if (big) {
                bytes.append(high);
                bytes.append(low);
            } else {
                bytes.append(low);
                bytes.append(high);
            }
        };
        if (mark)
            put(0xFEFF);
        for (const QChar c : text)
            put(c.unicode());
        return bytes;
    }
    }
    return text.toUtf8();
}

// Every pairing the import wizard's user would make for a file whose
// columns are named after the fields: Auto match on the captions, then each
// field still without a column gets the unassigned column named like the
// field itself (without regard to case). Answers how many fields have a
// column now.
inline int MatchAllColumns(TGridData &grid)
{
    TFieldNames &columns = grid.Columns();
    TMatchList &matches = grid.Matches();
    FieldMatching::AutoMatch(columns, matches);
    int paired = 0;
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *item = matches.GetItem(i);
        if (item->Source.isEmpty()) {
            if (TFieldItem *column = columns.FindUnassigned(item->FieldName))
                FieldMatching::AddMatch(*item, *column);
        }
        if (!item->Source.isEmpty())
            ++paired;
    }
    return paired;
}

// A table import job: the file, its import kind (2 CSV, 3 Excel, 5
// package), the data kind and the merge mode (0 insert, 1 update, 2 both,
// 3 delete).
inline TDataImport TableJob(const QString &file, int importKind, int dataKind, int mergeMode = 2)
{
    TDataImport job;
    job.FileName = file;
    job.ImportKind = importKind;
    job.DataKind = dataKind;
    job.MergeMode = mergeMode;
    return job;
}

// Prepare, pair every column, run: the wizard's way through a data manager.
// `paired` (when given) gets the number of fields with a column.
inline ::testing::AssertionResult ImportTableThrough(TDataManager &manager, TDataImport &job, int *paired = nullptr)
{
    if (!manager.PrepareImport(&job))
        return ::testing::AssertionFailure() << "the import cannot read " << job.FileName.toStdString() << ": "
                                             << manager.Factory().PrepareError().toStdString();
    const int count = MatchAllColumns(manager.Factory().Grid());
    if (paired)
        *paired = count;
    if (!manager.RunImport(&job))
        return ::testing::AssertionFailure() << "the import of " << job.FileName.toStdString()
                                             << " failed: " << manager.LastError().toStdString();
    return ::testing::AssertionSuccess();
}

// Rows on separate lines (for readable test failures).
inline std::string ShowRows(const QStringList &rows) { return rows.join(u'\n').toStdString(); }

// The rows only one side has, in full ("- " before, "+ " after).
inline std::string RowsDiff(const QStringList &before, const QStringList &after)
{
    QStringList diff;
    for (const QString &row : before) {
        if (!after.contains(row))
            diff << QStringLiteral("- ") + row;
    }
    for (const QString &row : after) {
        if (!before.contains(row))
            diff << QStringLiteral("+ ") + row;
    }
    return diff.join(u'\n').toStdString();
}

class TCsvImportProgram : public TImportProgram {
public:
    TCsvImportProgram()
    {
        if (!sources_.isValid())
            throw std::runtime_error("CsvImportFixture: no folder for the sources");
    }
    ~TCsvImportProgram() { manager_.reset(); }

    // The data manager over the program's services, made on first use.
    TDataManager &Manager()
    {
        if (!manager_)
            manager_ = std::make_unique<TDataManager>(services);
        return *manager_;
    }
    // The import chain of the data manager and its grid.
    TImportFactory &Chain() { return Manager().Factory(); }
    TGridData &Grid() { return Manager().Factory().Grid(); }
    // Drops the data manager (before the services change: CloseEngine,
    // ReloadServices); the next Manager() makes a new one.
    void DropManager() { manager_.reset(); }

    // ---- Source files -----------------------------------------------------------
    // The folder of the source files (outside the program folder), with '/'.
    QString SourceFolder() const { return QDir(sources_.path()).absolutePath() + u'/'; }
    QString Source(const QString &name) const { return SourceFolder() + name; }

    // Writes the lines (joined by CR LF, one at the end) in the encoding into
    // the source folder; answers the file's path.
    QString WriteCsv(const QString &name, const QStringList &lines, TCsvEncoding encoding = TCsvEncoding::Utf8)
    {
        return WriteSource(name, EncodeCsv(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), encoding));
    }
    QString WriteSource(const QString &name, const QByteArray &bytes)
    {
        const QString path = Source(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("CsvImportFixture: cannot write " + path.toStdString());
        return path;
    }

    // ---- Imports ----------------------------------------------------------------
    ::testing::AssertionResult Import(TDataImport &job, int *paired = nullptr)
    {
        return ImportTableThrough(Manager(), job, paired);
    }
    ::testing::AssertionResult ImportCsv(const QString &file, int dataKind, int mergeMode = 2)
    {
        TDataImport job = TableJob(file, ImportKind::kCsv, dataKind, mergeMode);
        return Import(job);
    }
    ::testing::AssertionResult ImportExcel(const QString &file, int dataKind, int mergeMode = 2)
    {
        TDataImport job = TableJob(file, ImportKind::kExcel, dataKind, mergeMode);
        return Import(job);
    }

    // ---- The outcome in the database ------------------------------------------------
    int Persons() { return TableCount(*engine, QStringLiteral("users")); }
    int Registrations() { return TableCount(*engine, QStringLiteral("user_adds")); }
    int Clubs() { return TableCount(*engine, QStringLiteral("clubs")); }
    // "last|first|visible" of every stored person, sorted.
    QStringList PersonNames() { return SortedRows(QStringLiteral("SELECT last_name, first_name, visible FROM users")); }
    QStringList Rows(const QString &sql) { return QueryRowLines(*engine, sql); }
    // The rows of the query sorted, for a comparison that ignores their order.
    QStringList SortedRows(const QString &sql)
    {
        QStringList rows = Rows(sql);
        rows.sort();
        return rows;
    }

private:
    QTemporaryDir sources_;
    std::unique_ptr<TDataManager> manager_;
};

// The program folder as a test fixture.
class TCsvImportFixture : public ::testing::Test {
protected:
    // The database and the program folder as they stand, for a refused
    // file to leave them so (ExpectNothingChanged).
    void Snapshot()
    {
        dump_ = program.DatabaseDump();
        files_ = program.ProgramChecksum();
    }
    void ExpectNothingChanged()
    {
        const QString dump = program.DatabaseDump();
        EXPECT_TRUE(dump == dump_) << LineDiff(dump_, dump).toStdString();
        const QString files = program.ProgramChecksum();
        EXPECT_TRUE(files == files_) << LineDiff(files_, files).toStdString();
    }

    TCsvImportProgram program;

private:
    QString dump_;
    QString files_;
};
