// The archive level of the export chain.

#include "exchange/ExportArchive.h"

#include "common/ArchiveLimits.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/ZipArchive.h"
#include "common/ZipWriter.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "exchange/DataExport.h"
#include "exchange/FileSyncList.h"
#include "exchange/TableDocument.h"
#include "model/Championship.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

constexpr int kTextSectionWithoutRule = TextId(0x31B0);
constexpr int kTextRuleWithoutHeatScheme = TextId(0x31B1);
constexpr int kTextArchiveNoActiveEvent = TextId(0x31B2);
constexpr int kTextArchiveOtherEventOpen = TextId(0x31B3);
constexpr int kTextArchiveFileNotWritten = TextId(0x31B4);
constexpr int kTextNotAdded = TextId(0x31B5);
constexpr int kTextFolderNotMade = TextId(0x31B6);
constexpr int kTextNoChampionship = TextId(0x31B7);
constexpr int kTextTableTooLarge = TextId(0x31C0);
constexpr int kTextNotAddedBecause = TextId(0x31C1);
constexpr int kTextArchiveDiskFull = TextId(0x31C2);

// The tables the parts that take every row write, in their order.
const QStringList &AddOnTables()
{
    // Every row of these three tables is written, without a filter. CountAddOnData announces them
    // as a fixed 3 files, so a table added here needs that number raised too.
    static const QStringList tables = {QStringLiteral("country_code"), QStringLiteral("frequency"),
                                       QStringLiteral("frequency_lock")};
    return tables;
}

const QStringList &EventTables()
{
    // Twelve names, which CountEventData repeats as its fixed 12 files. The tables are written
    // unfiltered, so BeginExport can judge their size beforehand with CheckTableSizes.
    static const QStringList tables = {
        QStringLiteral("groups"),       QStringLiteral("pilot"),           QStringLiteral("heat_data"),
        QStringLiteral("laps"),         QStringLiteral("linkup"),          QStringLiteral("participant"),
        QStringLiteral("results"),      QStringLiteral("section_data"),    QStringLiteral("timetable"),
        QStringLiteral("timetable_config"), QStringLiteral("timetable_item"), QStringLiteral("frequency_history"),
    };
    return tables;
}

const QStringList &LogTables()
{
    static const QStringList tables = {QStringLiteral("message"), QStringLiteral("db_update")};
    return tables;
}

// The name the run's archive file has until its title is known at its end
// (the file itself is this name followed by ".part").
const QString kProvisionalName = QStringLiteral("QOR Export.arv");

// Bytes as megabytes with one decimal, the same in every locale.
QString MegabytesOf(qint64 bytes)
{
    // 1572864 bytes give "1.5". QString::number does not follow the locale, so the decimal sign
    // stays a point.
    return QString::number(double(bytes) / double(1 << 20), 'f', 1);
}

// The data-kind codes the import uses for the same tables.
namespace Kind {
constexpr int kUsers = 0;
constexpr int kUserAdds = 1;
constexpr int kClubs = 2;
constexpr int kSections = 3;
constexpr int kPoints = 4;
constexpr int kRules = 5;
constexpr int kChScheme = 6;
constexpr int kHScheme = 7;
constexpr int kFScheme = 8;
constexpr int kPScheme = 9;
constexpr int kTScheme = 10;
constexpr int kEScheme = 11;
constexpr int kGScheme = 12;
constexpr int kTransponderSet = 13;
constexpr int kTransponderSerie = 14;
constexpr int kTransponder = 15;
constexpr int kHost = 16;
constexpr int kTrack = 17;
constexpr int kRecord = 18;
constexpr int kChampionship = 34;
constexpr int kChEvents = 35;
constexpr int kChRank = 36;
constexpr int kChResults = 37;
constexpr int kTeam = 38;
// What GetDataKind answers for a table it does not list. The selection mode takes no row of this
// kind, while the championship and event modes take all of them.
constexpr int kOther = 43;
} // namespace Kind

// The numbers as an SQL list "(1, 2, 3)"; "(NULL)" for none, which matches
// no row.
QString KeyList(const QSet<int64_t> &keys)
{
    // An empty list "()" is not standard SQL. A comparison with NULL is never true, so the select
    // still runs and simply finds nothing.
    if (keys.isEmpty())
        return QStringLiteral("(NULL)");
    // A QSet has no fixed order; sorting makes the same keys give the same SQL text. The keys 30
    // and 4 become "(4, 30)".
    QList<int64_t> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    parts.reserve(sorted.size());
    for (int64_t key : sorted)
        parts << QString::number(key);
    return u'(' + parts.join(QStringLiteral(", ")) + u')';
}

// A file or folder path relative to the program folder as the program spells
// it ("Config\Template\") turned into a path below the folder.
QString SlashPath(const QString &relative)
{
    QString path = relative;
    path.replace(u'\\', u'/');
    return path;
}

// The entries directly in a folder, folders and files apart, each in the
// order of their names (code unit order, the same on every system).
struct TFolderListing {
    QFileInfoList folders;
    QFileInfoList files;
};

// Lists one level only; CountFolderFiles and AddFolder do the descent themselves. A path that is
// missing, is no folder or is itself a link gives an empty listing, which the callers treat like
// an empty folder.
TFolderListing ListFolder(const QString &path)
{
    TFolderListing listing;
    const QFileInfo self(path);
    if (!self.isDir() || self.isSymLink())
        return listing;
    QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    for (const QFileInfo &entry : entries) {
        // A link to a folder lands among the files. Nobody descends into it there, and
        // IsPlainCandidate turns it away later, so a folder copy cannot leave the program folder
        // or run in a circle through a link.
        if (entry.isDir() && !entry.isSymLink())
            listing.folders << entry;
        else
            listing.files << entry;
    }
    return listing;
}

// A file a folder copy may take: a plain file, no link, and a name that the
// import will not split into folders.
bool IsPlainCandidate(const QFileInfo &file)
{
    return !file.isSymLink() && file.isFile() && !file.fileName().contains(u'\\');
}

QString PictureKey(const QString &path)
{
    // One spelling for one file: absolute, without "." and ".." steps, and in lower case.
    // AddPictureFile stores this key and AddFolder asks for it, so both must build it here or
    // wanted pictures would not be found.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toLower();
}

} // namespace

// ---- The row filter's key sets -------------------------------------------------

// The keys each table's filter takes for one mode, made once per part from
// the marks, the open event and the stored rows, so that every row costs one
// look-up.
struct TExportQORFile::TAcceptSets {
    // The export filter mode the sets were built for. AcceptSets compares it to decide whether the
    // sets at hand can serve the next row; -1 stands until a mode is set.
    int mode = -1;
    // Kinds whose every row is taken.
    QSet<int> all;
    // Kind -> the keys taken.
    QHash<int, QSet<int64_t>> keys;
    // Persons and registrations by key, for their pictures.
    QHash<int64_t, const TQOR_User *> users;
    // Plain pointers into the master data, which the sets do not own. They hold only while those
    // objects live, which is one reason to drop the sets when a new run begins.
    QHash<int64_t, const TQOR_UserAdds *> registrations;
    // The stored picture names of the rows of persons and registrations
    // (the hidden persons are not in memory), by kind and key.
    QHash<int, QHash<int64_t, QString>> storedPictures;

    // A kind in "all" is taken whatever the key. Otherwise the key must be in the kind's own set,
    // and a kind with no set at all is refused, so a kind forgotten while building the sets loses
    // its rows rather than letting too many through.
    bool Takes(int kind, int64_t key) const
    {
        if (all.contains(kind))
            return true;
        const auto it = keys.constFind(kind);
        return it != keys.constEnd() && it->contains(key);
    }
};

namespace {

// Runs a select whose columns are all whole numbers; calls the receiver with
// the row.
template <class Receiver>
void SelectKeys(TNexus_ServerEngine &engine, const QString &sql, Receiver receiver)
{
    // A NULL arrives as 0, so a receiver cannot tell a missing reference from a stored 0. A
    // registration 7 of person 3 without team and club comes as {7, 3, 0, 0}. The same vector is
    // filled again for the next row, so a receiver must copy what it wants to keep.
    TSqliteStatement statement = engine.GetDatabase().Prepare(sql);
    const int columns = statement.ColumnCount();
    std::vector<int64_t> row(size_t(columns), 0);
    while (statement.Step()) {
        for (int i = 0; i < columns; ++i)
            row[size_t(i)] = statement.IsNull(i) ? 0 : statement.ColumnInt(i);
        receiver(row);
    }
}

// True when the database file holds the table, whatever its table object
// holds of it.
bool TableInFile(TNexus_ServerEngine &engine, const QString &table)
{
    // Asks the database itself and not the table object, because WriteTableToStream needs this
    // answer after a failed read to tell a missing table from a damaged one. A table unknown to
    // the engine is looked for in the main schema.
    const TNexusTable *found = engine.FindTable(table);
    return engine.GetDatabase().HasTable(found ? found->GetSchemaName() : QStringLiteral("main"), table);
}

// A table the export may read: its table object is open and the file holds
// it. A table missing from the file is left out, not read.
bool TableExists(TNexus_ServerEngine &engine, const QString &table)
{
    const TNexusTable *found = engine.FindTable(table);
    return found && found->IsOpen() && TableInFile(engine, table);
}

QString Table(TNexus_ServerEngine &engine, const QString &table)
{
    // The name as it goes into SQL text: with its schema where the engine knows the table,
    // otherwise just quoted.
    const TNexusTable *found = engine.FindTable(table);
    return found ? found->GetQualifiedName() : QuoteIdentifier(table);
}

// The schemes of the rules and the points schemes they name, with the points
// rows of those schemes.
void AddRuleSchemes(TNexus_ServerEngine &engine, const QSet<int64_t> &rules, QHash<int, QSet<int64_t>> &keys)
{
    struct TSchemeTable {
        int kind;
        const char *table;
        const char *references;
    };
    static const TSchemeTable schemeTables[] = {
        {Kind::kChScheme, "ch_scheme", "pointsq_id, pointsf_id, pointsf2_id, pointsf3_id"},
        {Kind::kHScheme, "h_scheme", "h_pointscheme_id"},
        {Kind::kFScheme, "f_scheme", "f_pointscheme_id, fe_final_pointscheme_id, fe_finalmix_pointscheme_id"},
        {Kind::kTScheme, "t_scheme", "t_pointscheme_id"},
        {Kind::kEScheme, "e_scheme", "t_pointscheme_id"},
    };
    QSet<int64_t> &pointSchemes = keys[Kind::kPScheme];
    for (const TSchemeTable &scheme : schemeTables) {
        const QString table = QString::fromLatin1(scheme.table);
        QSet<int64_t> &taken = keys[scheme.kind];
        if (!TableExists(engine, table) || rules.isEmpty())
            continue;
        SelectKeys(engine,
                   QStringLiteral("SELECT key, ") + QString::fromLatin1(scheme.references) + QStringLiteral(" FROM ")
                       + Table(engine, table) + QStringLiteral(" WHERE rules_id IN ") + KeyList(rules),
                   [&](const std::vector<int64_t> &row) {
                       taken.insert(row[0]);
                       for (size_t i = 1; i < row.size(); ++i) {
                           // SelectKeys hands on an empty reference as 0, so 0 means that the
                           // scheme names no points scheme in this column.
                           if (row[i] != 0)
                               pointSchemes.insert(row[i]);
                       }
                   });
    }
    QSet<int64_t> &points = keys[Kind::kPoints];
    if (!pointSchemes.isEmpty() && TableExists(engine, QStringLiteral("points"))) {
        SelectKeys(engine,
                   QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("points"))
                       + QStringLiteral(" WHERE points_id IN ") + KeyList(pointSchemes),
                   [&](const std::vector<int64_t> &row) { points.insert(row[0]); });
    }
}

} // namespace

// ---- Life -----------------------------------------------------------------------

TExportQORFile::TExportQORFile(TImportServices services) : TExportXMLFile(std::move(services))
{
    // Inside a constructor a virtual call reaches this class's own version, so the skip masks are
    // in place as soon as the object exists.
    Reset();
}

TExportQORFile::~TExportQORFile() = default;

void TExportQORFile::Reset()
{
    TExportXMLFile::Reset();
    // Set again on each Reset, so masks changed in between do not outlive it. IsFileAllowed
    // compares them without regard to case.
    m_skipMasks = {QStringLiteral("*.FF2"), QStringLiteral("*.nx1"), QStringLiteral("*.DB"), QStringLiteral("*.avi")};
}

const QStringList &TExportQORFile::MasterTables()
{
    // The order in which WriteMasterData writes. A new table also needs an entry in GetDataKind:
    // without one it counts as kOther, and under the filter it would give no row in a selection
    // export and every row in the other two modes.
    static const QStringList tables = {
        QStringLiteral("p_scheme"),          QStringLiteral("points"),      QStringLiteral("rules"),
        QStringLiteral("e_scheme"),          QStringLiteral("t_scheme"),    QStringLiteral("h_scheme"),
        QStringLiteral("f_scheme"),          QStringLiteral("ch_scheme"),   QStringLiteral("sections"),
        QStringLiteral("clubs"),             QStringLiteral("team"),        QStringLiteral("association"),
        QStringLiteral("event_type"),        QStringLiteral("users"),       QStringLiteral("user_adds"),
        QStringLiteral("transponder_set"),   QStringLiteral("transponder_serie"), QStringLiteral("transponder"),
        QStringLiteral("host"),              QStringLiteral("track"),       QStringLiteral("g_scheme"),
        QStringLiteral("record"),
    };
    return tables;
}

// ---- Counting --------------------------------------------------------------------

void TExportQORFile::BeginExport()
{
    // What an earlier run collected must not reach this one: old picture keys would let AddFolder
    // take pictures of persons who are not exported now, and old accept sets would still follow
    // the former marks.
    m_pictureList.clear();
    m_pictureKeys.clear();
    m_leftOut.clear();
    m_accept.reset();
    m_partList.reset();
    PictureCount = 0;
    TDataExport *job = Job();
    if (!job)
        return;
    const auto enabled = [job](TArchivePart part) { return job->Part(part).Enabled; };

    int steps = 0;
    // Master data can be counted up to three times, once for each mode whose part is enabled,
    // because a championship and an event bring along the master data they refer to.
    if (enabled(TArchivePart::MasterData))
        steps += CountMasterData(ExportFilter::kSelection);
    if (enabled(TArchivePart::ChampionshipData))
        steps += CountMasterData(ExportFilter::kChampionship) + CountChampionshipData();
    if (enabled(TArchivePart::EventData)) {
        steps += CountMasterData(ExportFilter::kEvent) + CountEventData();
        // Checked while nothing has been written yet. The message depends on whether
        // FindActiveEvent still finds an event although the wanted one could not be made active.
        if (!EnsureActiveEvent())
            throw TExportError(Text(FindActiveEvent() ? kTextArchiveOtherEventOpen : kTextArchiveNoActiveEvent));
        // The report is asked for only inside the event branch, so an enabled report part without
        // event data adds no steps.
        if (enabled(TArchivePart::EventReport))
            steps += CountEventReport();
    }
    if (enabled(TArchivePart::AddOnData))
        steps += CountAddOnData();
    if (job->Configuration) {
        if (enabled(TArchivePart::ReportTemplates))
            steps += CountReportTemplates();
        if (enabled(TArchivePart::MediaConfiguration))
            steps += CountMediaConfiguration();
    }
    if (enabled(TArchivePart::LogEvent))
        steps += CountLogEvent();
    StepTotal += steps;

    // A table too large to come back is refused before anything is written.
    if (enabled(TArchivePart::AddOnData))
        CheckTableSizes(AddOnTables());
    // Only the parts that write every row are checked here. For filtered master data the size of
    // the whole table would say nothing about the rows that are really taken.
    if (enabled(TArchivePart::EventData))
        CheckTableSizes(EventTables());
    if (enabled(TArchivePart::LogEvent))
        CheckTableSizes(LogTables());
    // Comes last on purpose: a missing event or an oversized table has thrown by now, and no
    // archive file has been started for it.
    OpenArchiveFile();
}

QString TExportQORFile::ArchiveFolder() const
{
    const TDataExport *job = Job();
    QString folder = job ? job->TargetFolder() : QString();
    // The program folder is joined directly to the sub-folder's name, here and elsewhere in this
    // code, so it must already end with a separator.
    if (folder.isEmpty())
        folder = Services().ProgramFolder + QStringLiteral("Export/");
    // The callers append the file name directly, so the result ends with a separator in either
    // case. On Windows a trailing backslash is accepted as it is; elsewhere the separator is "/"
    // and only that counts.
    if (!folder.endsWith(u'/') && !folder.endsWith(QDir::separator()))
        folder += u'/';
    return folder;
}

void TExportQORFile::OpenArchiveFile()
{
    // A writer left from a run that did not finish is aborted before its pointer goes, since the
    // new one opens a file of the same provisional name.
    if (m_writer)
        m_writer->Abort();
    m_writer.reset();
    const QString folder = ArchiveFolder();
    if (!QDir().mkpath(folder))
        throw TExportError(FillPlaceholders(Text(kTextFolderNotMade), {folder}));
    auto writer = std::make_unique<TZipStreamWriter>();
    // As small as the archives were when they were made in memory.
    writer->SetCompressionLevel(-1);
    if (!writer->Open(folder + kProvisionalName)) {
        const QString file = TZipStreamWriter::PartPathFor(folder + kProvisionalName);
        throw TExportError(FillPlaceholders(Text(kTextArchiveFileNotWritten), {file}) + u' ' + writer->LastError());
    }
    // Handed over only once it is open. The other methods take a set m_writer to mean that entries
    // go into the file, and a null one to mean that they go into the zip in memory.
    m_writer = std::move(writer);
}

void TExportQORFile::ClearBuffers()
{
    TExportXMLFile::ClearBuffers();
    // After a successful SaveArchive the writer is already gone and nothing is aborted. If the run
    // ended early, it is still set and is given up here.
    if (m_writer)
        m_writer->Abort();
    m_writer.reset();
}

QString TExportQORFile::TooLargeText(const QString &table, qint64 bytes) const
{
    return FillPlaceholders(Text(kTextTableTooLarge),
                            {table, MegabytesOf(bytes), MegabytesOf(ArchiveLimits::kMaxTableEntrySize)});
}

void TExportQORFile::CheckTableSizes(const QStringList &tables)
{
    if (!Services().Engine)
        return;
    TNexus_ServerEngine &engine = *Services().Engine;
    for (const QString &table : tables) {
        if (!TableExists(engine, table))
            continue;
        // Measures without building the document, and is only a lower bound. A table that passes
        // can still grow past the limit while it is written, which the running count in
        // WriteTableToStream catches.
        const qint64 least = TableDocument::LeastBytes(engine, table);
        if (least > ArchiveLimits::kMaxTableEntrySize)
            throw TExportError(TooLargeText(table, least));
    }
}

void TExportQORFile::ThrowWriteError(const QString &entryName) const
{
    const QString cause = m_writer ? m_writer->LastError() : QString();
    // A full disk gets a message of its own that names the target folder instead of the entry,
    // since any entry would have failed there. This method always throws, so no caller goes on
    // after it.
    if (m_writer && m_writer->IsDiskFull())
        throw TExportError(
            FillPlaceholders(Text(kTextArchiveDiskFull), {QDir::toNativeSeparators(ArchiveFolder()), cause}));
    throw TExportError(FillPlaceholders(Text(kTextNotAddedBecause), {entryName, cause}));
}

bool TExportQORFile::AddFileEntry(const QString &sourceFile, const QString &entryName)
{
    // Without a writer the entry goes into the zip in memory, where a false may have either cause;
    // the distinction between source and archive below is made only for the writer.
    if (!m_writer)
        return Zip().AddFile(sourceFile, entryName);
    // False means that the source could not be taken while the archive is still usable. AddFolder
    // then leaves the file out and goes on; FinishPart and SaveArchive throw, because a list or an
    // index may not be missing.
    if (m_writer->AddFile(sourceFile, entryName))
        return true;
    // A file that cannot be read is the caller's to judge; an archive that
    // cannot be written ends the run.
    if (m_writer->IsFailed() || !m_writer->IsOpen())
        ThrowWriteError(entryName);
    return false;
}

int TExportQORFile::CountMasterData(int mode)
{
    int tables = 0;
    for (const QString &table : MasterTables()) {
        if (Job()->IsTableSelected(table, mode))
            ++tables;
    }
    // Counts all files in Images/ that pass the masks, as the filter has not run yet and nobody
    // knows which pictures will be wanted. WriteMasterData later replaces DataFiles with the
    // number really taken.
    PictureCount = CountFolderFiles(QStringLiteral("Images\\"));
    Job()->Part(TArchivePart::MasterData).DataFiles = tables + PictureCount;
    // The extra one is the part's list, which FinishPart adds as a file of its own. With 22 tables
    // and 10 pictures the result is 33.
    return tables + PictureCount + 1;
}

int TExportQORFile::CountChampionshipData()
{
    // The four tables named in WriteChampionshipData; with the part's list that makes five steps.
    // Both numbers have to follow a change of the tables there.
    Job()->Part(TArchivePart::ChampionshipData).DataFiles = 4;
    return 5;
}

int TExportQORFile::CountAddOnData()
{
    Job()->Part(TArchivePart::AddOnData).DataFiles = 3;
    return 4;
}

int TExportQORFile::CountEventData()
{
    Job()->Part(TArchivePart::EventData).DataFiles = 12;
    return 13;
}

int TExportQORFile::CountEventReport()
{
    const QString folder = ReportFolder();
    // Without an active event, or with an unusable folder name, the count is 0 but the list still
    // counts as one step.
    const int files = folder.isEmpty() ? 0 : CountFolderFiles(folder);
    Job()->Part(TArchivePart::EventReport).DataFiles = files;
    return files + 1;
}

int TExportQORFile::CountReportTemplates()
{
    const int files = CountFolderFiles(QStringLiteral("Config\\Template\\"))
                      + CountFolderFiles(QStringLiteral("Config\\StyleSheets\\"));
    Job()->Part(TArchivePart::ReportTemplates).DataFiles = files;
    return files + 1;
}

int TExportQORFile::CountMediaConfiguration()
{
    const int files =
        CountFolderFiles(QStringLiteral("Config\\Media\\")) + CountFolderFiles(QStringLiteral("Config\\Announce\\"));
    Job()->Part(TArchivePart::MediaConfiguration).DataFiles = files;
    return files + 1;
}

int TExportQORFile::CountLogEvent()
{
    Job()->Part(TArchivePart::LogEvent).DataFiles = 2;
    return 3;
}

int TExportQORFile::CountFolderFiles(const QString &folder) const
{
    // Goes through the tree by the same rules as AddFolder: the same listing, the same refusal of
    // names with a backslash and the same masks. If one of the two changes alone, the announced
    // total no longer fits the files that are visited.
    const TFolderListing listing = ListFolder(Services().ProgramFolder + SlashPath(folder));
    int count = 0;
    for (const QFileInfo &sub : listing.folders) {
        // The path is handed down in the program's spelling: the sub-folder "Logos" of
        // "Config\Media\" is counted as "Config\Media\Logos\" and becomes "/" only when the disk
        // is read.
        if (!sub.fileName().contains(u'\\'))
            count += CountFolderFiles(folder + sub.fileName() + u'\\');
    }
    for (const QFileInfo &file : listing.files) {
        if (IsPlainCandidate(file) && IsFileAllowed(file.fileName()))
            ++count;
    }
    return count;
}

QString TExportQORFile::ReportFolder() const
{
    const TQOR_Event *event = FindActiveEvent();
    if (!event)
        return QString();
    // The name becomes part of a path below the program folder. ".." would reach the program
    // folder itself and a separator would reach deeper or elsewhere, so such names give an empty
    // string, which the callers take as no folder.
    const QString name = event->GetReportFolderName();
    // A name that would leave Reports/ or name no folder is not copied.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return QString();
    return QStringLiteral("Reports\\") + name + u'\\';
}

// ---- Files -----------------------------------------------------------------------

bool TExportQORFile::IsFileAllowed(const QString &fileName) const
{
    // Only the part from the last dot counts: "laps.ff2" is refused by "*.FF2", while
    // "laps.ff2.txt" passes. A name without a dot has an empty extension and so passes the four
    // standard masks.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    for (const QString &mask : m_skipMasks) {
        if (mask.startsWith(u'*')) {
            // The mask without its star is compared with the whole extension, dot included, so
            // "*.DB" does not hit "x.dbf". A mask that does not begin with a star has to equal the
            // whole file name.
            if (mask.mid(1).compare(extension, Qt::CaseInsensitive) == 0)
                return false;
        } else if (mask.compare(fileName, Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

void TExportQORFile::AddPictureFile(const QString &path)
{
    // A person may name a picture that is no longer on disk; it is dropped here without an error
    // and does not fail the export.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    const QString key = PictureKey(path);
    // A person and a registration may share a picture. The key keeps it in the list once, however
    // many rows name it.
    if (m_pictureKeys.contains(key))
        return;
    m_pictureKeys.insert(key);
    m_pictureList << path;
}

void TExportQORFile::AddFolder(const QString &folder, bool picturesOnly)
{
    // Outside a part (a caller of its own) the files go into a list of
    // their own.
    if (!m_partList)
        StartPart();
    // Both kinds of path are needed: with "/" for reading the disk, and the unchanged one with
    // backslashes as the entry name in the archive and in the part's list.
    const TFolderListing listing = ListFolder(Services().ProgramFolder + SlashPath(folder));
    for (const QFileInfo &sub : listing.folders) {
        // A folder name holding "\" would turn into other folders on import.
        if (sub.fileName().contains(u'\\'))
            m_leftOut << folder + sub.fileName() + u'\\';
        else
            AddFolder(folder + sub.fileName() + u'\\', picturesOnly);
    }
    for (const QFileInfo &file : listing.files) {
        const QString name = file.fileName();
        if (!IsPlainCandidate(file)) {
            // Links are never followed, and a name holding "\" would become
            // folders on import.
            if (IsFileAllowed(name))
                m_leftOut << folder + name;
            continue;
        }
        if (!IsFileAllowed(name))
            continue;
        bool copied = false;
        // With picturesOnly, only files whose keys the row filter has collected are taken. The
        // others are passed over without a note in m_leftOut, as leaving them out is intended.
        if (!picturesOnly || m_pictureKeys.contains(PictureKey(file.absoluteFilePath()))) {
            NotifyExporting(name);
            if (AddFileEntry(file.absoluteFilePath(), folder + name)) {
                // Listed and counted only after the entry is in the archive, so the part's list
                // never names a file that was not added.
                m_partList->Add(name, folder, false);
                ++m_partFiles;
                copied = true;
            } else {
                // Gone or unreadable since it was counted: left out of the
                // archive and of its list.
                m_leftOut << folder + name;
            }
        }
        // Reached for each file that CountFolderFiles counts, also for a picture nobody wanted and
        // a file that could not be read; the flag says whether it was copied.
        Step(copied);
    }
}

// ---- The row filter --------------------------------------------------------------

int TExportQORFile::GetDataKind(const QString &table)
{
    static const QHash<QString, int> kinds = {
        {QStringLiteral("users"), Kind::kUsers},
        {QStringLiteral("user_adds"), Kind::kUserAdds},
        {QStringLiteral("clubs"), Kind::kClubs},
        {QStringLiteral("sections"), Kind::kSections},
        {QStringLiteral("points"), Kind::kPoints},
        {QStringLiteral("rules"), Kind::kRules},
        {QStringLiteral("ch_scheme"), Kind::kChScheme},
        {QStringLiteral("h_scheme"), Kind::kHScheme},
        {QStringLiteral("f_scheme"), Kind::kFScheme},
        {QStringLiteral("p_scheme"), Kind::kPScheme},
        {QStringLiteral("t_scheme"), Kind::kTScheme},
        {QStringLiteral("e_scheme"), Kind::kEScheme},
        {QStringLiteral("g_scheme"), Kind::kGScheme},
        {QStringLiteral("transponder_set"), Kind::kTransponderSet},
        {QStringLiteral("transponder_serie"), Kind::kTransponderSerie},
        {QStringLiteral("transponder"), Kind::kTransponder},
        {QStringLiteral("host"), Kind::kHost},
        {QStringLiteral("track"), Kind::kTrack},
        {QStringLiteral("record"), Kind::kRecord},
        {QStringLiteral("ch_championship"), Kind::kChampionship},
        {QStringLiteral("ch_events"), Kind::kChEvents},
        {QStringLiteral("ch_rank"), Kind::kChRank},
        {QStringLiteral("ch_results"), Kind::kChResults},
        {QStringLiteral("team"), Kind::kTeam},
    };
    return kinds.value(table, Kind::kOther);
}

bool TExportQORFile::AcceptRecord(const QString &table, int64_t key, bool filter, int mode)
{
    return AcceptKind(GetDataKind(table), key, filter, mode);
}

bool TExportQORFile::AcceptKind(int kind, int64_t key, bool filter, int mode)
{
    // Tables written whole leave here without any sets being built, so they need neither marks nor
    // an open event.
    if (!filter || mode == ExportFilter::kAll)
        return true;
    if (mode != ExportFilter::kSelection && mode != ExportFilter::kChampionship && mode != ExportFilter::kEvent)
        return false;
    // A filter whose rows cannot be read fails the run: taking nothing would
    // give an archive that lacks rows without a word.
    const TAcceptSets &sets = AcceptSets(mode);
    if (!sets.Takes(kind, key))
        return false;
    // Taking a row has a side effect: the picture of each accepted person or registration is
    // noted. That is how AddFolder later knows which files in Images/ to copy, so the rows must be
    // written before the pictures.
    if (kind == Kind::kUsers) {
        // A person in memory supplies the path itself. One who exists only in the database, such
        // as a hidden person, has just the stored name, which AddStoredPicture resolves.
        if (const TQOR_User *user = sets.users.value(key))
            AddPictureFile(user->GetPictureFilePath());
        else
            AddStoredPicture(sets, kind, key);
    } else if (kind == Kind::kUserAdds) {
        if (const TQOR_UserAdds *registration = sets.registrations.value(key))
            AddPictureFile(registration->GetPictureFilePath());
        else
            AddStoredPicture(sets, kind, key);
    }
    return true;
}

void TExportQORFile::AddStoredPicture(const TAcceptSets &sets, int kind, int64_t key)
{
    const QString file = sets.storedPictures.value(kind).value(key);
    // Only a plain file name in Images/ (as the persons themselves take it).
    if (file.isEmpty() || file.contains(u'/') || file.contains(u'\\') || file == QLatin1String("..")
        || file == QLatin1String("."))
        return;
    AddPictureFile(Services().ProgramFolder + QStringLiteral("Images/") + file);
}

const TExportQORFile::TAcceptSets &TExportQORFile::AcceptSets(int mode)
{
    // Sets of the same mode serve row after row and table after table. A change of marks does not
    // show in the mode, which is why WriteMasterData drops them explicitly.
    if (m_accept && m_accept->mode == mode)
        return *m_accept;
    // Sets that fail to be made are not kept: the error ends the run.
    auto sets = std::make_unique<TAcceptSets>();
    sets->mode = mode;
    BuildAcceptSets(*sets);
    // Stored only when complete. If BuildAcceptSets throws, m_accept keeps its former state and no
    // half-filled sets can decide about rows.
    m_accept = std::move(sets);
    return *m_accept;
}

void TExportQORFile::BuildAcceptSets(TAcceptSets &sets)
{
    const TImportServices &services = Services();
    TNexus_ServerEngine &engine = *services.Engine;
    TCore_MasterData *masterData = services.MasterData;
    TDataExport *job = Job();

    // The persons and registrations in memory, for their pictures.
    if (masterData) {
        const TQOR_UserList &users = masterData->Users();
        for (int i = 0; i < users.Count(); ++i) {
            const TQOR_User *user = users.Item(i);
            sets.users.insert(user->GetKey(), user);
            for (int p = 0; p < user->GetPilotCount(); ++p) {
                const TQOR_UserAdds *registration = user->GetPilot(p);
                sets.registrations.insert(registration->GetKey(), registration);
            }
        }
    }
    for (const auto &[kind, table] : {std::pair<int, const char *>{Kind::kUsers, "users"},
                                      std::pair<int, const char *>{Kind::kUserAdds, "user_adds"}}) {
        const QString name = QString::fromLatin1(table);
        const TNexusTable *found = engine.FindTable(name);
        // A database may lack the table or its picture column. Pictures are then known only from
        // the objects in memory, and the filter of the rows is not affected.
        if (!found || !found->IsOpen() || !found->HasColumn(QStringLiteral("picture_file")))
            continue;
        QHash<int64_t, QString> &pictures = sets.storedPictures[kind];
        TSqliteStatement statement = engine.GetDatabase().Prepare(
            QStringLiteral("SELECT key, picture_file FROM ") + found->GetQualifiedName()
            + QStringLiteral(" WHERE picture_file IS NOT NULL AND picture_file <> ''"));
        while (statement.Step()) {
            const int64_t rowKey = statement.ColumnInt(0);
            // Rows that have an object in memory are skipped, because AcceptKind asks the object
            // first and would never look at the stored name.
            if (!(kind == Kind::kUsers ? sets.users.contains(rowKey) : sets.registrations.contains(rowKey)))
                pictures.insert(rowKey, statement.ColumnText(1));
        }
    }
    // The default for the championship and event modes. The selection mode replaces the whole set
    // below and thereby takes kOther out again.
    sets.all.insert(Kind::kOther);
    QSet<int64_t> rules;

    switch (sets.mode) {
    case ExportFilter::kSelection: {
        // Selection: the marked sections, rules, persons and registrations;
        // clubs, teams and the organiser tables whole; nothing of the
        // championships and of other tables.
        sets.all = {Kind::kClubs,      Kind::kGScheme, Kind::kTransponderSet, Kind::kTransponderSerie,
                    Kind::kTransponder, Kind::kHost,    Kind::kTrack,          Kind::kRecord,
                    Kind::kTeam};
        // Without master data there are no marks to read. The tables taken whole still go through,
        // while persons, registrations, sections and rules stay empty.
        if (!masterData)
            break;
        const TQOR_UserList &users = masterData->Users();
        for (int i = 0; i < users.Count(); ++i) {
            const TQOR_User *user = users.Item(i);
            // A registration goes only together with its person: an unmarked person is skipped
            // with all registrations, so no exported registration lacks its owner.
            if (!user->GetMark())
                continue;
            sets.keys[Kind::kUsers].insert(user->GetKey());
            for (int p = 0; p < user->GetPilotCount(); ++p) {
                const TQOR_UserAdds *registration = user->GetPilot(p);
                if (registration->GetMark())
                    sets.keys[Kind::kUserAdds].insert(registration->GetKey());
            }
        }
        const TQOR_SectionList &sections = masterData->Sections();
        for (int i = 0; i < sections.Count(); ++i) {
            if (sections.Item(i)->GetMark())
                sets.keys[Kind::kSections].insert(sections.Item(i)->GetKey());
        }
        const TQOR_RuleList &ruleList = masterData->Rules();
        for (int i = 0; i < ruleList.Count(); ++i) {
            if (ruleList.Item(i)->GetMark())
                rules.insert(ruleList.Item(i)->GetKey());
        }
        break;
    }
    case ExportFilter::kChampionship: {
        // The championship's section with its rule, the registrations in it
        // with their persons, clubs and teams, and the championship's rows.
        const int64_t section = job ? job->ChampionshipSectionKey : 0;
        const int64_t championship = job ? job->ChampionshipKey : 0;
        // Without a job both keys are 0. Otherwise everything in this mode starts from these two:
        // the section leads to its rule and drivers, the championship to its events, ranks and
        // results.
        sets.keys[Kind::kSections].insert(section);
        SelectKeys(engine,
                   QStringLiteral("SELECT rule_id FROM ") + Table(engine, QStringLiteral("sections"))
                       + QStringLiteral(" WHERE key = ") + QString::number(section),
                   [&](const std::vector<int64_t> &row) { rules.insert(row[0]); });
        // The outer join keeps a registration whose person row is missing; an inner join would
        // lose it. Person, team and club come in the same pass, and an absent one is noted as key
        // 0.
        SelectKeys(engine,
                   QStringLiteral("SELECT a.key, a.user_id, a.team_id, u.club_id FROM ")
                       + Table(engine, QStringLiteral("user_adds")) + QStringLiteral(" a LEFT JOIN ")
                       + Table(engine, QStringLiteral("users"))
                       + QStringLiteral(" u ON u.key = a.user_id WHERE a.section_id = ") + QString::number(section),
                   [&](const std::vector<int64_t> &row) {
                       sets.keys[Kind::kUserAdds].insert(row[0]);
                       sets.keys[Kind::kUsers].insert(row[1]);
                       sets.keys[Kind::kTeam].insert(row[2]);
                       sets.keys[Kind::kClubs].insert(row[3]);
                   });
        sets.keys[Kind::kChampionship].insert(championship);
        QSet<int64_t> &events = sets.keys[Kind::kChEvents];
        SelectKeys(engine,
                   QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("ch_events"))
                       + QStringLiteral(" WHERE championship_id = ") + QString::number(championship),
                   [&](const std::vector<int64_t> &row) { events.insert(row[0]); });
        SelectKeys(engine,
                   QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("ch_rank"))
                       + QStringLiteral(" WHERE championship_id = ") + QString::number(championship),
                   [&](const std::vector<int64_t> &row) { sets.keys[Kind::kChRank].insert(row[0]); });
        if (!events.isEmpty()) {
            SelectKeys(engine,
                       QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("ch_results"))
                           + QStringLiteral(" WHERE ch_event_id IN ") + KeyList(events),
                       [&](const std::vector<int64_t> &row) { sets.keys[Kind::kChResults].insert(row[0]); });
        }
        break;
    }
    case ExportFilter::kEvent: {
        // The open event: its sections with their rules, tracks and track
        // schemes, its participants with their persons, clubs and teams, its
        // organiser and transponder set; the rules in use.
        const TQOR_Event *event = FindActiveEvent();
        QSet<int64_t> registrations;
        QSet<int64_t> tracks;
        QSet<int64_t> &sections = sets.keys[Kind::kSections];
        bool fromRace = false;
        if (services.RaceManager) {
            const TRace_SectionManager &manager = services.RaceManager->GetSectionManager();
            // A race manager that holds no sections is treated like none, so the participant table
            // is read instead. Otherwise an open but unloaded race would export an event without
            // its drivers.
            fromRace = manager.GetSectionCount() > 0;
            for (int i = 0; i < manager.GetSectionCount(); ++i) {
                const TQOR_Section *section = manager.GetSection(i);
                if (!section)
                    continue;
                sections.insert(section->GetKey());
                if (section->GetRule())
                    rules.insert(section->GetRule()->GetKey());
                // 0 means that the section has no track assigned.
                if (section->GetTrackKey() != 0)
                    tracks.insert(section->GetTrackKey());
                const TRace_ParticipantManager &participants = section->GetParticipantManager();
                for (int p = 0; p < participants.GetCount(); ++p) {
                    if (const TQOR_UserAdds *registration = participants.GetParticipant(p))
                        registrations.insert(registration->GetKey());
                }
            }
        }
        if (!fromRace) {
            // No race manager at hand: the event tables hold the open event
            // alone, so its participant rows name its sections and drivers.
            if (TableExists(engine, QStringLiteral("participant"))) {
                // One row per participant names the same section many times; the sets keep each
                // key once. Two columns in one select spare a second pass over the table.
                SelectKeys(engine,
                           QStringLiteral("SELECT section_id, pilot_id FROM ")
                               + Table(engine, QStringLiteral("participant")),
                           [&](const std::vector<int64_t> &row) {
                               sections.insert(row[0]);
                               registrations.insert(row[1]);
                           });
            }
            if (masterData) {
                // The participant rows name no rule, so it is looked up through the section in
                // memory. Without master data the rules of this path stay empty.
                for (int64_t key : std::as_const(sections)) {
                    const TQOR_Section *section = masterData->Sections().FindByKey(uint32_t(key));
                    if (section && section->GetRule())
                        rules.insert(section->GetRule()->GetKey());
                }
            }
        }
        // Adds the tracks stored for the event to those of the sections, whichever way the
        // sections were found. The table may be missing, and then the tracks found so far stand
        // alone.
        if (TableExists(engine, QStringLiteral("section_data"))) {
            SelectKeys(engine,
                       QStringLiteral("SELECT track_id FROM ") + Table(engine, QStringLiteral("section_data")),
                       [&](const std::vector<int64_t> &row) {
                           if (row[0] != 0)
                               tracks.insert(row[0]);
                       });
        }
        if (masterData) {
            // Comes on top of the sections' rules: a rule flagged as in use is exported even if no
            // section found above refers to it.
            const TQOR_RuleList &ruleList = masterData->Rules();
            for (int i = 0; i < ruleList.Count(); ++i) {
                if (ruleList.Item(i)->GetInUse())
                    rules.insert(ruleList.Item(i)->GetKey());
            }
        }
        sets.keys[Kind::kUserAdds] = registrations;
        // Persons, teams and clubs are derived from the participants' registrations only. With no
        // participants KeyList gives "(NULL)", and the select adds nobody.
        SelectKeys(engine,
                   QStringLiteral("SELECT a.user_id, a.team_id, u.club_id FROM ")
                       + Table(engine, QStringLiteral("user_adds")) + QStringLiteral(" a LEFT JOIN ")
                       + Table(engine, QStringLiteral("users")) + QStringLiteral(" u ON u.key = a.user_id WHERE a.key IN ")
                       + KeyList(registrations),
                   [&](const std::vector<int64_t> &row) {
                       sets.keys[Kind::kUsers].insert(row[0]);
                       sets.keys[Kind::kTeam].insert(row[1]);
                       sets.keys[Kind::kClubs].insert(row[2]);
                   });
        sets.keys[Kind::kTrack] = tracks;
        // The track schemes hang on the tracks, so this has to wait until the tracks of both
        // sources above are together.
        SelectKeys(engine,
                   QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("g_scheme"))
                       + QStringLiteral(" WHERE track_id IN ") + KeyList(tracks),
                   [&](const std::vector<int64_t> &row) { sets.keys[Kind::kGScheme].insert(row[0]); });
        if (event) {
            // Without an open event neither an organiser nor transponders are taken, since their
            // kinds then have no set and Takes refuses them.
            sets.keys[Kind::kHost].insert(event->GetHostId());
            const int64_t set = event->GetTransponderSetId();
            sets.keys[Kind::kTransponderSet].insert(set);
            QSet<int64_t> &series = sets.keys[Kind::kTransponderSerie];
            SelectKeys(engine,
                       QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("transponder_serie"))
                           + QStringLiteral(" WHERE set_id = ") + QString::number(set),
                       [&](const std::vector<int64_t> &row) { series.insert(row[0]); });
            // Goes down in two steps: the event names one set, the set has series, and the series
            // have the transponders. The series must therefore be complete before their keys are
            // put into this select.
            SelectKeys(engine,
                       QStringLiteral("SELECT key FROM ") + Table(engine, QStringLiteral("transponder"))
                           + QStringLiteral(" WHERE serie_id IN ") + KeyList(series),
                       [&](const std::vector<int64_t> &row) { sets.keys[Kind::kTransponder].insert(row[0]); });
        }
        break;
    }
    default:
        return;
    }
    // The shared end of the three modes. Each has only gathered its rule keys until now, and the
    // schemes and points that depend on a rule are found in the same way for all of them.
    sets.keys[Kind::kRules] = rules;
    AddRuleSchemes(engine, rules, sets.keys);
}

// ---- Selection marks -------------------------------------------------------------

void TExportQORFile::MarkSelectedSections()
{
    TCore_MasterData *masterData = Services().MasterData;
    TDataExport *job = Job();
    if (!masterData || !job)
        return;
    // All marks are cleared first, since the code below only ever sets some. A rule or person
    // marked in an earlier run would otherwise be exported again.
    masterData->ClearMarks();
    // The registrations keep their marks through ClearMarks; a mark of an
    // earlier run would take a registration of a section not selected now.
    const TQOR_UserList &users = masterData->Users();
    for (int i = 0; i < users.Count(); ++i) {
        const TQOR_User *user = users.Item(i);
        for (int p = 0; p < user->GetPilotCount(); ++p)
            user->GetPilot(p)->SetMark(false);
    }
    for (uint32_t key : std::as_const(job->SelectedSectionKeys)) {
        // A key without a section, for example of one deleted since it was chosen, is passed over;
        // the other sections are still exported.
        TQOR_Section *section = masterData->Sections().FindByKey(key);
        if (!section)
            continue;
        TQOR_Rule *rule = section->GetRule();
        // Ends the export instead of writing a section that refers to no rule. The marks set up to
        // this point stay until the next call clears them.
        if (!rule)
            throw TExportError(FillPlaceholders(Text(kTextSectionWithoutRule), {section->GetName()}));
        const TQOR_H_Scheme *qualifying = rule->GetQualifyingScheme();
        if (!qualifying)
            throw TExportError(FillPlaceholders(Text(kTextRuleWithoutHeatScheme), {rule->GetRuleName(), section->GetName()}));
        section->SetMark(true);
        rule->SetMark(true);
        // The ranking list may follow another rule than the section's own. That rule has to go
        // along, or the exported scheme would point to a rule the archive does not hold. 0 means
        // there is none.
        if (const uint32_t rankingRule = qualifying->GetRankingListRuleId()) {
            if (TQOR_Rule *other = masterData->Rules().FindByKey(rankingRule))
                other->SetMark(true);
        }
    }
    // The drivers come last, once all selected sections have been checked, and are marked by the
    // same list of section keys.
    for (int i = 0; i < users.Count(); ++i)
        users.Item(i)->MarkPilotsOfSections(job->SelectedSectionKeys);
}

// ---- Parts -----------------------------------------------------------------------

void TExportQORFile::StartPart()
{
    // Begins a fresh list and count. Each part has its own, and a list not finished yet is dropped
    // here with its entries.
    m_partList = std::make_unique<TFileSyncList>(Services().ProgramFolder);
    m_partFiles = 0;
}

void TExportQORFile::FinishPart(TArchivePart part)
{
    const QString name = ArchivePartListName(part);
    // The list goes to Temp/ first because AddFileEntry takes a file from disk. It is written
    // after the part's last entry, so it is complete.
    const QString path = m_partList->WriteToTemp(name);
    if (path.isEmpty())
        throw TExportError(FillPlaceholders(Text(kTextArchiveFileNotWritten),
                                            {Services().ProgramFolder + QStringLiteral("Temp/") + name}));
    if (!AddFileEntry(path, name))
        throw TExportError(FillPlaceholders(Text(kTextNotAdded), {name}));
    // Clears the list so that the next table or folder written outside a part starts one of its
    // own and does not extend this one.
    m_partList.reset();
    Step(true);
}

void TExportQORFile::WriteTables(const QStringList &tables, int32_t &rowCounter, bool filter, int mode)
{
    // Each table becomes an entry of its own, while the rows of all of them add up in the one
    // counter that ends as the part's DataCount.
    for (const QString &table : tables)
        WriteTableToStream(table, rowCounter, filter, mode);
}

void TExportQORFile::WriteMasterData(int mode)
{
    TDataExport *job = Job();
    // Must come before the first row is filtered, as the selection sets are built from these
    // marks. It throws when a selected section lacks its rule or heat scheme, before this part has
    // written anything.
    MarkSelectedSections();
    StartPart();
    // The sets of this part, made anew from the marks just set.
    m_accept.reset();
    int32_t rows = 0;
    for (const QString &table : MasterTables()) {
        if (!job->IsTableSelected(table, mode))
            continue;
        // Both tables are of the kind kOther, which the selection mode refuses. With the filter
        // on, they would come out empty there, so they are written whole in every mode.
        const bool filter = table != QLatin1String("association") && table != QLatin1String("event_type");
        WriteTableToStream(table, rows, filter, mode);
    }
    // Has to follow the tables: only the accepted rows of persons and registrations have filled
    // the picture keys. Before that the folder copy would find no picture wanted.
    if (job->IsTableSelected(QStringLiteral("users"), mode)) {
        AddFolder(QStringLiteral("Images\\"), true);
        Step(false);
    }
    // Set before FinishPart adds the list, so the list itself is not among the part's files. The
    // index written at the end takes these numbers from the job.
    TExportPart &part = job->Part(TArchivePart::MasterData);
    part.DataCount = rows;
    // The tables written and the pictures taken.
    part.DataFiles = m_partFiles;
    job->MasterDataVersion = kExportDatabaseVersion;
    FinishPart(TArchivePart::MasterData);
}

void TExportQORFile::WriteChampionshipData()
{
    TDataExport *job = Job();
    StartPart();
    int32_t rows = 0;
    // If master data was written just before in the championship mode, its sets are still at hand
    // and are used again; otherwise the first row builds them.
    WriteTables({QStringLiteral("ch_championship"), QStringLiteral("ch_events"), QStringLiteral("ch_rank"),
                 QStringLiteral("ch_results")},
                rows, true, ExportFilter::kChampionship);
    TExportPart &part = job->Part(TArchivePart::ChampionshipData);
    part.DataCount = rows;
    part.DataFiles = m_partFiles;
    job->MasterDataVersion = kExportDatabaseVersion;
    FinishPart(TArchivePart::ChampionshipData);
}

void TExportQORFile::WriteAddOnData()
{
    TDataExport *job = Job();
    StartPart();
    int32_t rows = 0;
    // With the filter off AcceptKind takes every row at once, and no key sets are made.
    WriteTables(AddOnTables(), rows, false, ExportFilter::kAll);
    TExportPart &part = job->Part(TArchivePart::AddOnData);
    part.DataCount = rows;
    part.DataFiles = m_partFiles;
    FinishPart(TArchivePart::AddOnData);
}

void TExportQORFile::WriteEventData()
{
    TDataExport *job = Job();
    const TQOR_Event *event = FindActiveEvent();
    // BeginExport has already looked for the event, but the window's events have run since then,
    // so it is asked for again before its settings are read.
    if (!event)
        throw TExportError(Text(kTextArchiveNoActiveEvent));
    // The job gets its own copy of the event's settings. ArchiveTitle falls back on the name in it
    // when no event is active at the end.
    job->CopyEventSettings(*event);
    StartPart();
    int32_t rows = 0;
    WriteTables(EventTables(), rows, false, ExportFilter::kAll);
    TExportPart &part = job->Part(TArchivePart::EventData);
    part.DataCount = rows;
    part.DataFiles = m_partFiles;
    job->MasterDataVersion = kExportDatabaseVersion;
    FinishPart(TArchivePart::EventData);
}

void TExportQORFile::WriteEventReport()
{
    if (!FindActiveEvent())
        return;
    StartPart();
    const QString folder = ReportFolder();
    // An empty name skips the copy but not the part, which is then finished with an empty list and
    // 0 files.
    if (!folder.isEmpty())
        AddFolder(folder, false);
    Step(false);
    TExportPart &part = Job()->Part(TArchivePart::EventReport);
    part.DataCount = 0;
    part.DataFiles = m_partFiles;
    FinishPart(TArchivePart::EventReport);
}

void TExportQORFile::WriteReportTemplates()
{
    StartPart();
    AddFolder(QStringLiteral("Config\\Template\\"), false);
    Step(false);
    AddFolder(QStringLiteral("Config\\StyleSheets\\"), false);
    Step(false);
    TExportPart &part = Job()->Part(TArchivePart::ReportTemplates);
    part.DataCount = 0;
    part.DataFiles = m_partFiles;
    FinishPart(TArchivePart::ReportTemplates);
}

void TExportQORFile::WriteMediaConfiguration()
{
    StartPart();
    AddFolder(QStringLiteral("Config\\Media\\"), false);
    Step(false);
    AddFolder(QStringLiteral("Config\\Announce\\"), false);
    Step(false);
    TExportPart &part = Job()->Part(TArchivePart::MediaConfiguration);
    part.DataCount = 0;
    part.DataFiles = m_partFiles;
    FinishPart(TArchivePart::MediaConfiguration);
}

void TExportQORFile::WriteLogEvent()
{
    TDataExport *job = Job();
    StartPart();
    int32_t rows = 0;
    // Like the add-on and event tables these two are taken whole, and BeginExport has checked
    // their size in advance.
    WriteTables(LogTables(), rows, false, ExportFilter::kAll);
    TExportPart &part = job->Part(TArchivePart::LogEvent);
    part.DataCount = rows;
    part.DataFiles = m_partFiles;
    FinishPart(TArchivePart::LogEvent);
}

// ---- One table -------------------------------------------------------------------

void TExportQORFile::WriteTableToStream(const QString &table, int32_t &rowCounter, bool filter, int mode)
{
    if (!m_partList)
        StartPart();
    NotifyExporting(table);
    const int kind = GetDataKind(table);
    // Carries a backslash like the entries of the folder copies. The list below names the same
    // entry in two pieces, folder and table.
    const QString entryName = QStringLiteral("Database\\") + table;
    // The import reads no more of one table than this: a document that
    // reaches it ends the run with that cause.
    qint64 documentBytes = 0;
    const auto count = [&](qint64 bytes) {
        documentBytes += bytes;
        // A document of exactly the limit still passes. With a writer the check runs before each
        // piece is written, so nothing beyond the limit gets into the file.
        if (documentBytes > ArchiveLimits::kMaxTableEntrySize)
            throw TExportError(TooLargeText(table, documentBytes));
    };
    // The kind is found once per table and not once per row. The same call also notes the pictures
    // of the accepted rows.
    const TableDocument::TAcceptRow accept = [&](int64_t key) { return AcceptKind(kind, key, filter, mode); };
    // Runs between the rows, so a large table leaves the window alive and a cancel takes effect
    // within the table. Yield comes first, as the events it runs may be what asks for the stop.
    const TableDocument::TAfterRow afterRow = [this] {
        Yield();
        CheckStop();
    };
    try {
        int taken = 0;
        if (m_writer) {
            // Into the archive file as the rows are read, a piece at a time.
            if (!m_writer->BeginEntry(entryName))
                ThrowWriteError(entryName);
            taken = TableDocument::WriteBytes(
                *Services().Engine, table,
                [&](const QByteArray &piece) {
                    count(piece.size());
                    if (!m_writer->WriteEntry(piece))
                        ThrowWriteError(entryName);
                },
                accept, afterRow);
            // A last chance to stop before the entry is closed; afterwards the table belongs to
            // the archive.
            Yield();
            CheckStop();
            if (!m_writer->EndEntry())
                ThrowWriteError(entryName);
        } else {
            // The document goes straight into bytes, row by row, yielding
            // between the rows; only the deflate of the finished entry is one
            // piece.
            taken = TableDocument::BuildBytes(*Services().Engine, table, Stream(), accept, afterRow);
            // Without a writer the size is known only now that the whole document is in memory. It
            // is still refused before the deflate.
            count(Stream().size());
            Yield();
            CheckStop();
            if (!AddDeflated(entryName, Stream()))
                throw TExportError(FillPlaceholders(Text(kTextNotAdded), {entryName}));
        }
        // Only a finished entry is listed and counted. A table that is cancelled or left out
        // therefore shows up neither in the list nor in the numbers of files and rows.
        m_partList->Add(table, QStringLiteral("Database\\"), true);
        ++m_partFiles;
        rowCounter += taken;
    } catch (const TExportError &) {
        // A cancel, a table too large, or an archive that takes nothing
        // more: the run ends.
        if (m_writer)
            m_writer->CancelEntry();
        Stream().clear();
        throw;
    } catch (const std::exception &) {
        // A table missing from the database file is left out and the run
        // goes on. A table that is there but fails to be read (a damaged
        // file, an I/O error, a read stopped half-way) fails the run: the
        // archive would hold only a part of the data.
        if (m_writer)
            m_writer->CancelEntry();
        Stream().clear();
        // Decides between the two cases: a table still in the file has failed to be read and the
        // error goes on to the caller, while an absent one falls through to the step below, so the
        // progress moves on for it too.
        if (TableInFile(*Services().Engine, table))
            throw;
    }
    // Gives back the content of the document before the next table, which would otherwise find the
    // old bytes in the shared buffer.
    Stream().clear();
    Step(true);
}

bool TExportQORFile::AddDeflated(const QString &entryName, const QByteArray &data)
{
    // The zip reports its progress through the deflate of the entry; the
    // window gets its chances there too. No stop is taken inside: the zip
    // must finish the entry it is writing.
    struct TRestore {
        TZipArchive &zip;
        TZipArchive::TProgressEvent previous;
        // Runs on every way out, also when the deflate throws. The handler set below refers to
        // this local object, so it must not stay in the zip after the method has returned.
        ~TRestore() { zip.OnFileProgress = std::move(previous); }
    } restore{Zip(), std::move(Zip().OnFileProgress)};
    Zip().OnFileProgress = [this, &restore](TZipArchive &sender, int percent) {
        // The handler that was there before is still served, and first, so whoever watches the
        // zip's progress notices no difference.
        if (restore.previous)
            restore.previous(sender, percent);
        Yield();
    };
    return Zip().AddStream(entryName, data);
}

// ---- Saving ----------------------------------------------------------------------

QString TExportQORFile::ArchiveTitle(const QDateTime &now) const
{
    // The time is written with dots, as in 14.07.09, because Windows allows no colon in a file
    // name.
    const QString stamp = now.toString(QStringLiteral("dd-MM-yyyy hh.mm.ss"));
    const TDataExport *job = Job();
    QString title;
    // Several parts may be enabled at once, and the most specific one names the file: the event
    // before the championship, and that before the master data. An event export with master data
    // is thus titled as an event export.
    if (job && job->Part(TArchivePart::EventData).Enabled) {
        QString name;
        if (const TQOR_Event *event = FindActiveEvent())
            name = event->GetEventName();
        else
            name = job->Event.EventName;
        title = QStringLiteral("QOR Event Export [") + ReplaceReservedChars(name) + QStringLiteral("] [") + stamp
                + u']';
    } else if (job && job->Part(TArchivePart::ChampionshipData).Enabled) {
        const TCore_MasterData *masterData = Services().MasterData;
        const TQOR_Championship *championship =
            masterData ? masterData->Championships().FindByKey(job->ChampionshipKey) : nullptr;
        // The title needs the championship's name and year, so one that cannot be found ends the
        // run instead of giving a file without a name.
        if (!championship)
            throw TExportError(Text(kTextNoChampionship));
        title = QStringLiteral("QOR Championship Export [") + ReplaceReservedChars(championship->GetName())
                + QStringLiteral("] [") + QString::number(championship->GetYear()) + QStringLiteral("] [") + stamp
                + u']';
    } else if (job && job->Part(TArchivePart::MasterData).Enabled) {
        title = QStringLiteral("QOR MasterData Export [") + stamp + u']';
    } else {
        title = QStringLiteral("QOR Export [") + stamp + u']';
    }
    // Control characters have no place in a file name.
    title.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return title;
}

void TExportQORFile::SaveArchive()
{
    TDataExport *job = Job();
    if (!job)
        return;
    // MasterData DataFiles already counts the tables written and the
    // pictures actually taken (each part sets its DataFiles from what it
    // added), so pictures counted but not taken are not in it.
    const QString title = ArchiveTitle(QDateTime::currentDateTime());

    // The index can be written only now, since the counts in the job are final after the last
    // part. The title above comes first because it may throw, and then no index is made for
    // nothing.
    const QString index = job->WriteIndexFile(QStringLiteral("Export.ini"));
    if (index.isEmpty())
        throw TExportError(
            FillPlaceholders(Text(kTextArchiveFileNotWritten),
                             {Services().ProgramFolder + QStringLiteral("Temp/Export.ini")}));
    if (!AddFileEntry(index, QStringLiteral("Export.ini")))
        throw TExportError(FillPlaceholders(Text(kTextNotAdded), {QStringLiteral("Export.ini")}));

    const QString folder = ArchiveFolder();
    if (m_writer) {
        // The run's file, complete now, takes its title (replacing an older
        // file of that name only now).
        const QString file = folder + title + QStringLiteral(".arv");
        // Until this call succeeds nothing stands under the final name. On failure m_writer stays
        // set, so that ClearBuffers can still abort it.
        if (!m_writer->Finish(file)) {
            // The entry name given here does not appear in the message for a full disk, which
            // names the folder and the cause.
            if (m_writer->IsDiskFull())
                ThrowWriteError(QStringLiteral("Export.ini"));
            throw TExportError(FillPlaceholders(Text(kTextArchiveFileNotWritten), {file}) + u' '
                               + m_writer->LastError());
        }
        // Let go at once, so that a later ClearBuffers finds no writer and does not call Abort
        // after the archive is finished.
        m_writer.reset();
        ResultFile = file;
        return;
    }
    // Only the way through memory needs this: with a writer the folder was made when
    // OpenArchiveFile started the file.
    if (!QDir().mkpath(folder))
        throw TExportError(FillPlaceholders(Text(kTextFolderNotMade), {folder}));
    const QString file = folder + title + QStringLiteral(".arv");
    if (!Zip().SaveToFile(file))
        throw TExportError(FillPlaceholders(Text(kTextArchiveFileNotWritten), {file}));
    // Set only after the archive is saved, here as with the writer, so a failed attempt does not
    // enter its file as the result.
    ResultFile = file;
}
