#include "exchange/ImportCsv.h"

#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/Security.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "common/ZipArchive.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/GridData.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "platform/SystemMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// Text ids of the prepare causes.
constexpr int kTextNotExcel = TextId(8000);
constexpr int kTextNoTable = TextId(0x3140);
constexpr int kTextTableMissing = TextId(0x3141);
constexpr int kTextPackageUnreadable = TextId(0x3142);
constexpr int kTextPackageNotAssociation = TextId(0x3143);
constexpr int kTextPackageEntryRefused = TextId(0x3144);
constexpr int kTextPackageEntryMissing = TextId(0x3145);
constexpr int kTextNoText = TextId(0x3146);
constexpr int kTextNoRows = TextId(0x3148);
constexpr int kTextNothingPaired = TextId(0x3149);
constexpr int kTextBrokenOff = TextId(0x314A);
constexpr int kTextOutOfMemory = TextId(0x3150);
constexpr int kTextUnknownFailure = TextId(0x3151);

// The data kind of association members (from a package).
constexpr int kAssociationMembers = 42;

// The destination table of a data kind whose rows fill one table; empty for
// the kinds that fill two or none.
QString TableOfKind(int dataKind)
{
    switch (dataKind) {
    case 0: return QStringLiteral("users");
    case 1: return QStringLiteral("user_adds");
    case 2: return QStringLiteral("clubs");
    case 3: return QStringLiteral("sections");
    case 16: return QStringLiteral("host");
    case 17: return QStringLiteral("track");
    case 19: return QStringLiteral("frequency");
    case 32: return QStringLiteral("country_code");
    case 38: return QStringLiteral("team");
    case 39: return QStringLiteral("association");
    default: return QString();
    }
}

bool HasRowRoutine(int dataKind)
{
    return !TableOfKind(dataKind).isEmpty() || dataKind == 24 || dataKind == 41 || dataKind == kAssociationMembers;
}

} // namespace

TImportCSVFile::TImportCSVFile(TImportServices services)
    : TImportBaseFile(std::move(services)), m_grid(std::make_unique<TGridData>(Services().Texts))
{
    m_grid->Matches().SetTexts(Services().Texts);
}

TImportCSVFile::~TImportCSVFile() = default;

void TImportCSVFile::Reset()
{
    TImportBaseFile::Reset();
}

TGridData &TImportCSVFile::Grid()
{
    return *m_grid;
}

const TGridData &TImportCSVFile::Grid() const
{
    return *m_grid;
}

// ---- Prepare -------------------------------------------------------------------------

QChar TImportCSVFile::FieldSeparator() const
{
    return Services().Parameter ? Services().Parameter->GetFieldDelimiter() : QChar(u';');
}

void TImportCSVFile::ApplyGridFormat()
{
    TGridFormat &format = m_grid->Format();
    if (Services().Parameter)
        format = TGridFormat::FromParameter(*Services().Parameter);
    TCore_MasterData *data = Services().MasterData;
    if (!data) {
        format.FrequencyOfChannel = nullptr;
        return;
    }
    // The channel list as it stands when the rows run; the first frequency
    // of a channel wins.
    format.FrequencyOfChannel = [data](uint32_t channel, uint32_t &frequency) {
        const TQOR_FrequencyList &list = data->Frequencies();
        for (int i = 0; i < list.Count(); ++i) {
            const TQOR_Frequency &item = *list.Item(i);
            if (item.GetChannel() >= 0 && uint32_t(item.GetChannel()) == channel) {
                frequency = uint32_t(item.GetFrequency());
                return true;
            }
        }
        return false;
    };
}

void TImportCSVFile::ResetGrid()
{
    m_prepareError.clear();
    m_prepareNotice.clear();
    m_grid->Clear();
    ApplyGridFormat();
}

QString TImportCSVFile::CauseText(int textId, const QVariant &value) const
{
    QString text = FillPlaceholders(Text(textId), {value});
    const QString shown = value.toString();
    if (!shown.isEmpty() && !text.contains(shown))
        text += QStringLiteral(": ") + shown;
    return text;
}

bool TImportCSVFile::PrepareBrokenOff(const QString &fileName, bool outOfMemory, const QString &error)
{
    // The grid first: what it held of the file is what the memory went to.
    m_grid->Clear();
    const ITextSource *texts = Services().Texts;
    QString why = outOfMemory ? TextOr(texts, kTextOutOfMemory,
                                       QStringLiteral("there is not enough memory to read it"))
                              : error.trimmed();
    if (why.isEmpty())
        why = TextOr(texts, kTextUnknownFailure, QStringLiteral("an unexpected error"));
    return PrepareFailed(FillPlaceholders(
        TextOr(texts, kTextBrokenOff, QStringLiteral("The file \"%s\" could not be read: %s. Nothing was imported.")),
        {QDir::toNativeSeparators(fileName), why}));
}

bool TImportCSVFile::PrepareFailed(const QString &cause)
{
    m_grid->Clear();
    m_prepareError = cause;
    return false;
}

bool TImportCSVFile::FillMatchList(TMatchList &matches, int dataKind) const
{
    TNexus_ServerEngine *engine = Services().Engine;
    if (!engine || !HasRowRoutine(dataKind))
        return false;
    // The columns of a table in the database's order; none when the table
    // is missing.
    QStringList missing;
    const auto columnsOf = [&](const QString &table) {
        const TNexusTable *found = engine->FindTable(table);
        if (!found || !found->IsOpen() || found->GetColumns().isEmpty()) {
            missing << table;
            return QStringList();
        }
        return found->GetColumns();
    };
    std::vector<std::pair<QString, int>> fields;
    if (dataKind == 24 || dataKind == 41) {
        for (const QString &column : columnsOf(QStringLiteral("users")))
            fields.emplace_back(column, dataKind);
        for (const QString &column : columnsOf(QStringLiteral("user_adds"))) {
            if (column != QLatin1String("user_id"))
                fields.emplace_back(column, 43);
        }
    } else if (dataKind == kAssociationMembers) {
        for (const char *table : {"users", "clubs"}) {
            const QString prefix = QString::fromLatin1(table) + u':';
            for (const QString &column : columnsOf(QString::fromLatin1(table))) {
                // Keys, sync and internal columns are never offered, with
                // or without the table's prefix.
                if (TMatchList::IsImportableField(column, 43))
                    fields.emplace_back(prefix + column, 43);
            }
        }
    } else {
        for (const QString &column : columnsOf(TableOfKind(dataKind)))
            fields.emplace_back(column, 43);
        if (dataKind == 17) {
            for (const QString &column : columnsOf(QStringLiteral("g_scheme")))
                fields.emplace_back(column, 43);
        }
    }
    if (!missing.isEmpty())
        return false;
    matches.Clear();
    for (const auto &[name, kind] : fields)
        matches.AddFieldOfKind(name, kind);
    return true;
}

bool TImportCSVFile::PrepareText(TDataImport &job)
{
    ResetGrid();
    if (!HasRowRoutine(job.DataKind))
        return PrepareFailed(CauseText(kTextNoTable, job.DataKind));
    if (!m_grid->LoadFromText(job.FileName, false, FieldSeparator()))
        return PrepareFailed(m_grid->LastError());
    // Not even a header line: an empty file, a byte-order mark alone or
    // blank lines.
    if (m_grid->GetFieldCount() == 0)
        return PrepareFailed(CauseText(kTextNoText, QDir::toNativeSeparators(job.FileName)));
    if (!FillMatchList(m_grid->Matches(), job.DataKind))
        return PrepareFailed(CauseText(kTextTableMissing, TableOfKind(job.DataKind)));
    return true;
}

bool TImportCSVFile::PrepareExcel(TDataImport &job)
{
    ResetGrid();
    if (!HasRowRoutine(job.DataKind))
        return PrepareFailed(CauseText(kTextNoTable, job.DataKind));
    if (!m_grid->LoadFromExcel(job.FileName)) {
        // A workbook beyond a limit is refused with that limit alone.
        if (m_grid->RefusedOverLimit())
            return PrepareFailed(m_grid->LastError());
        // Reported, and the wizard goes on with an empty file: the match
        // list is offered all the same.
        QString cause = Text(kTextNotExcel);
        if (!m_grid->LastError().isEmpty())
            cause += u'\n' + m_grid->LastError();
        m_grid->Clear();
        m_prepareError = cause;
        if (Services().SystemMessages)
            Services().SystemMessages->PostText(smError, kImportMessageTitle, cause);
    }
    // Rows below the end of the records are left out, never without a word:
    // the organiser is told when the file is read and in the import log.
    m_prepareNotice = m_grid->RowsNotReadText();
    if (!m_prepareNotice.isEmpty() && Services().SystemMessages)
        Services().SystemMessages->PostText(smWarning, kImportMessageTitle, m_prepareNotice);
    if (!FillMatchList(m_grid->Matches(), job.DataKind)) {
        const QString cause = CauseText(kTextTableMissing, TableOfKind(job.DataKind));
        return PrepareFailed(m_prepareError.isEmpty() ? cause : m_prepareError + u'\n' + cause);
    }
    return true;
}

bool TImportCSVFile::LoadPackageLines(const QString &entryName, const QByteArray &bytes, bool enciphered,
                                      QChar separator)
{
    const QString text = TextCodec::DecodeTextFile(bytes);
    // The lines are counted against the grid's limits first and kept only
    // on a second pass, so that an entry beyond them never has its rows
    // held.
    const auto pass = [&](bool keep) {
        TSecurity cipher;
        TGridData::TTextTally tally;
        int lineNumber = 0;
        for (const QString &line : TextCodec::SplitLines(text)) {
            ++lineNumber;
            if (line.trimmed().isEmpty())
                continue;
            if (line.size() > TGridData::kMaxTextRecordChars) {
                m_prepareError = m_grid->RecordTooLongError(entryName, lineNumber);
                return false;
            }
            QString plain = enciphered ? cipher.Decrypt(line.trimmed()) : line;
            plain.remove(u'"');
            if (plain.trimmed().isEmpty())
                continue;
            if (!m_grid->AddTextFields(entryName, TGridData::SplitLine(plain, separator), tally, keep)) {
                m_prepareError = m_grid->LastError();
                return false;
            }
        }
        return true;
    };
    if (!pass(false))
        return false;
    // The header's columns stand; the second pass reads it again without
    // adding a column twice.
    return pass(true);
}

void TImportCSVFile::PairPackageColumns()
{
    TMatchList &matches = m_grid->Matches();
    TFieldNames &columns = m_grid->Columns();
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *item = matches.GetItem(i);
        TFieldItem *column = columns.FindUnassigned(item->FieldName);
        if (!column) {
            const qsizetype colon = item->FieldName.indexOf(u':');
            if (colon >= 0)
                column = columns.FindUnassigned(item->FieldName.mid(colon + 1));
        }
        if (column) {
            item->Source = column->Name;
            column->Assigned = true;
        }
    }
}

bool TImportCSVFile::PrepareAssociationPackage(TDataImport &job)
{
    ResetGrid();
    const QChar separator = FieldSeparator();
    TZipArchive &archive = *m_archive;
    const auto close = [&archive] { archive.Clear(); };
    // The description is a few lines; the data file a table file of master
    // data. An entry that states more is not unpacked.
    constexpr qint64 kMaxInfoBytes = 64 * 1024;
    // The package is read whole: one larger than its data file can be is
    // refused by its size, unread.
    if (QFileInfo(job.FileName).size() > TGridData::kMaxTextFileBytes + (qint64(1) << 20))
        return PrepareFailed(m_grid->FileTooLargeError(job.FileName));
    QByteArray infoBytes;
    if (!archive.OpenFile(job.FileName) ||
        !archive.ExtractToStream(QStringLiteral("info.ini"), infoBytes, kMaxInfoBytes, nullptr)) {
        close();
        return PrepareFailed(CauseText(kTextPackageUnreadable, job.FileName));
    }
    TIniFile info;
    info.SetText(QString::fromLatin1(infoBytes));
    const QString exportInfo = QStringLiteral("ExportInfo");
    if (info.ReadString(exportInfo, QStringLiteral("Association"), QString()) != QLatin1String("ZOV")) {
        close();
        return PrepareFailed(CauseText(kTextPackageNotAssociation, job.FileName));
    }
    // The data file is an entry of the package, read where it stands: its
    // name never becomes a path.
    const QString entryName = info.ReadString(exportInfo, QStringLiteral("FileName"), QString());
    if (!TZipArchive::IsSafeEntryName(entryName)) {
        close();
        return PrepareFailed(CauseText(kTextPackageEntryRefused, entryName));
    }
    job.PackageVersion = info.ReadInteger(exportInfo, QStringLiteral("Version"), 0);
    job.PackageEnciphered = info.ReadBool(exportInfo, QStringLiteral("Encrypted"), true);
    QByteArray entryBytes;
    bool tooLarge = false;
    const bool read = archive.ExtractToStream(entryName, entryBytes, TGridData::kMaxTextFileBytes, &tooLarge);
    close();
    if (tooLarge)
        return PrepareFailed(m_grid->FileTooLargeError(entryName));
    if (!read)
        return PrepareFailed(CauseText(kTextPackageEntryMissing, entryName));
    if (!m_grid->CheckTextLength(entryName, entryBytes))
        return PrepareFailed(m_grid->LastError());
    if (!LoadPackageLines(entryName, entryBytes, job.PackageEnciphered, separator))
        return PrepareFailed(m_prepareError);
    // A package holds association members whatever kind the job names.
    job.DataKind = kAssociationMembers;
    if (!FillMatchList(m_grid->Matches(), kAssociationMembers))
        return PrepareFailed(CauseText(kTextTableMissing, QStringLiteral("users")));
    PairPackageColumns();
    return true;
}

// ---- Run -----------------------------------------------------------------------------

bool TImportCSVFile::RunRows(int flags)
{
    TGridData &grid = *m_grid;
    if (!Job())
        return true;
    const QString fileName = QDir::toNativeSeparators(Job()->FileName);
    if (!m_prepareNotice.isEmpty())
        LogInfo(m_prepareNotice);
    // A file refused when it was read is not imported: the run says why,
    // as the prepare did, and not that the file has no rows.
    if (grid.GetRecordCount() == 0 && !m_prepareError.isEmpty())
        throw TImportError(m_prepareError);
    if (grid.GetRecordCount() == 0) {
        // Nothing to do, but not without a word: the file has its column
        // names (or nothing at all) and no rows.
        const QString text = CauseText(kTextNoRows, fileName);
        LogInfo(text);
        if (Services().SystemMessages)
            Services().SystemMessages->PostText(smWarning, kImportMessageTitle, text);
        return true;
    }
    // Rows of nothing but defaults would store persons without names and
    // clubs without initials.
    bool paired = false;
    for (int i = 0; i < grid.Matches().GetCount() && !paired; ++i)
        paired = !grid.Matches().GetItem(i)->Source.isEmpty();
    if (!paired)
        throw TImportError(CauseText(kTextNothingPaired, fileName));
    // The formats of the settings and the channels as they are now; the
    // columns, pairing and rows stay as prepared.
    ApplyGridFormat();
    switch (Job()->DataKind) {
    case 0: ImportUsers(grid, flags, true); break;
    case 1: ImportUserAdds(grid, flags, true); break;
    case 2: ImportClubs(grid, flags, true); break;
    case 3: ImportSections(grid, flags, true); break;
    case 16: ImportHosts(grid, flags, true); break;
    case 17: ImportTracks(grid, flags, true); break;
    case 19: ImportFrequencies(grid, flags, true); break;
    case 24: ImportParticipantList(grid, flags, true); break;
    case 32: ImportCountries(grid, flags, true); break;
    case 38: ImportTeams(grid, flags, true); break;
    case 39: ImportBlocks(grid, flags, true); break;
    case 41: ImportUserData(grid, flags, true); break;
    case kAssociationMembers: ImportAssociationMembers(grid, flags, true); break;
    default: break;
    }
    return true;
}

void TImportCSVFile::BeginGridRows(const TGridData &grid, bool setTotal, const QString &statusText)
{
    ShowStatus(statusText);
    if (setTotal)
        Total = grid.GetRecordCount();
}

void TImportCSVFile::RunGridRows(TGridData &grid, bool setTotal, const QString &statusText,
                                 const std::function<void(TGridRecord &)> &fill)
{
    BeginGridRows(grid, setTotal, statusText);
    for (int i = 0; i < grid.GetRecordCount(); ++i) {
        fill(*grid.GetRecord(i));
        EndRow();
    }
}
