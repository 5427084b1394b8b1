// The archive level of the import chain: the program's own export archive.

#include "exchange/ImportArchive.h"

#include "common/ArchiveLimits.h"
#include "common/Placeholders.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "common/FileUtils.h"
#include "exchange/DataImport.h"
#include "exchange/FileSyncList.h"
#include "exchange/ImportArchiveEvent.h"
#include "exchange/ImportItem.h"
#include "model/Championship.h"
#include "model/MasterData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <cstdio>

namespace {

using ArchiveLimits::kMaxFileEntrySize;
using ArchiveLimits::kMaxListEntrySize;
using ArchiveLimits::kMaxTableEntrySize;

// Failure texts of the check: nothing of the archive is to be imported;
// files of the archive would clash with each other or with the program
// folder.
constexpr int kTextNothingToImport = TextId(0x3187);
constexpr int kTextFilesClash = TextId(0x3186);

const QString kStageFolderName = QStringLiteral("ImportStage");

QString Slashed(const QString &name)
{
    QString result = name;
    result.replace(u'\\', u'/');
    return result;
}

// A text with one value: the value is named also when the language lacks
// the text or its placeholder.
QString TextWith(const QString &text, const QString &value)
{
    const QString filled = FillPlaceholders(text, {value});
    return filled.contains(value) ? filled : filled + QStringLiteral(": ") + value;
}

// The data kinds a part hands to its readers.
bool PartReadsKind(TArchivePart part, int kind)
{
    switch (part) {
    case TArchivePart::AddOnData:
        return kind == 19 || kind == 32 || kind == 33;
    case TArchivePart::MasterData:
        return (kind >= 0 && kind <= 19) || (kind >= 38 && kind <= 40);
    case TArchivePart::ChampionshipData:
        return kind >= 34 && kind <= 37;
    case TArchivePart::EventData:
        return kind >= 20 && kind <= 31;
    default:
        return false;
    }
}

bool PartHasDataFiles(TArchivePart part)
{
    return part == TArchivePart::AddOnData || part == TArchivePart::MasterData
           || part == TArchivePart::ChampionshipData || part == TArchivePart::EventData;
}

bool PartExtractsPlainFiles(TArchivePart part)
{
    return part != TArchivePart::EventData && part != TArchivePart::LogEvent;
}

// Parts whose plain files pass the never-extract masks.
bool PartFiltersNames(TArchivePart part)
{
    return part == TArchivePart::MasterData || part == TArchivePart::ReportTemplates
           || part == TArchivePart::MediaConfiguration;
}

// The folders (in their canonical spelling) a part's plain files may go to.
QStringList PartFolders(TArchivePart part)
{
    switch (part) {
    case TArchivePart::MasterData:
    case TArchivePart::AddOnData:
    case TArchivePart::ChampionshipData:
        return {QStringLiteral("Images/")};
    case TArchivePart::EventReport:
        return {QStringLiteral("Reports/")};
    case TArchivePart::ReportTemplates:
        return {QStringLiteral("Config/Template/"), QStringLiteral("Config/StyleSheets/")};
    case TArchivePart::MediaConfiguration:
        return {QStringLiteral("Config/Media/"), QStringLiteral("Config/Announce/")};
    default:
        return {};
    }
}

// The target of a plain file relative to the program folder, in the
// canonical case of its part's folder ("images\x.jpg" -> "Images/x.jpg");
// empty when the name is unsafe or lies outside the part's folders. The
// event report part writes into one folder below Reports/ (reportFolder
// remembers the first one).
QString PlainTarget(TArchivePart part, const TFileSyncItem &item, QString &reportFolder)
{
    const QString entry = Slashed(item.EntryName());
    if (item.FileName.isEmpty() || entry.endsWith(u'/') || !TZipArchive::IsSafeEntryName(entry))
        return QString();
    const QStringList components = entry.split(u'/');
    for (const QString &component : components)
        if (component.isEmpty() || component == QLatin1String(".") || component.trimmed().isEmpty())
            return QString();
    for (const QString &folder : PartFolders(part)) {
        if (entry.size() <= folder.size() || !entry.startsWith(folder, Qt::CaseInsensitive))
            continue;
        QString rest = entry.mid(folder.size());
        if (part == TArchivePart::EventReport) {
            const int slash = rest.indexOf(u'/');
            if (slash <= 0)
                return QString();
            const QString sub = rest.left(slash);
            if (reportFolder.isEmpty())
                reportFolder = sub;
            else if (sub.compare(reportFolder, Qt::CaseInsensitive) != 0)
                return QString();
            rest = reportFolder + rest.mid(slash);
        }
        return folder + rest;
    }
    return QString();
}

// True when the target or one of its folders below the program folder is a
// symbolic link (which a written file would follow out of the folder).
bool PassesThroughLink(const QString &programFolder, const QString &relativeTarget)
{
    QString path = programFolder;
    if (!path.endsWith(u'/'))
        path += u'/';
    const QStringList components = relativeTarget.split(u'/', Qt::SkipEmptyParts);
    for (int i = 0; i < components.size(); ++i) {
        path += components[i];
        const QFileInfo info(path);
        if (info.isSymLink())
            return true;
        if (!info.exists())
            return false;
        path += u'/';
    }
    return false;
}

// The first clash among the targets of plain files (paths relative to the
// program folder, '/' between the parts): a file of the archive where
// another needs a folder ("Reports/X/a" and "Reports/X/a/b"), a file where
// the program folder has a folder, or a folder the archive needs where the
// program folder has a file. Either would leave the file out when the files
// are put in place. Empty when there is none, else the names that clash.
QString FindTargetClash(const QString &programFolder, const QStringList &targets)
{
    const QSet<QString> files(targets.cbegin(), targets.cend());
    QSet<QString> foldersSeen;
    for (const QString &target : targets) {
        const QFileInfo placed(programFolder + target);
        if (placed.isDir())
            return target;
        for (qsizetype slash = target.indexOf(u'/'); slash > 0; slash = target.indexOf(u'/', slash + 1)) {
            const QString folder = target.left(slash);
            if (files.contains(folder))
                return folder + QStringLiteral(", ") + target;
            if (foldersSeen.contains(folder))
                continue;
            foldersSeen.insert(folder);
            const QFileInfo existing(programFolder + folder);
            if (existing.exists() && !existing.isDir())
                return folder + QStringLiteral(", ") + target;
        }
    }
    return QString();
}

// Text files that an archive of the first versions holds as 8-bit text.
bool IsTextFileName(const QString &name)
{
    static const QStringList kExtensions = {QStringLiteral(".ini"), QStringLiteral(".tpl"), QStringLiteral(".css"),
                                            QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".txt")};
    for (const QString &ext : kExtensions)
        if (name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

// The directory entry an extraction of that name finds (the same rule as
// the archive's: exact name, the later of two; else letter case ignored
// when all matches are spelt alike).
const TZipFile *FindZipEntry(const TZipArchive &archive, const QString &entryName)
{
    const QString name = Slashed(entryName);
    for (int i = archive.Count() - 1; i >= 0; --i)
        if (archive.GetEntry(i)->Path() == name)
            return archive.GetEntry(i);
    const TZipFile *found = nullptr;
    for (int i = archive.Count() - 1; i >= 0; --i) {
        const TZipFile *entry = archive.GetEntry(i);
        if (entry->Path().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found && found->Path() != entry->Path())
            return nullptr;
        if (!found)
            found = entry;
    }
    return found;
}

// The nearest folder of the path that exists (free space is asked there).
QString ExistingFolderOf(const QString &path)
{
    QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    while (!QFileInfo(folder).exists()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

// Clears the document when the scope is left, on every path.
class TDocumentGuard {
public:
    explicit TDocumentGuard(TImportXMLFile &file) : m_file(file) {}
    ~TDocumentGuard() { m_file.ClearDocument(); }

private:
    TImportXMLFile &m_file;
};

} // namespace

bool StartsWith(const QString &text, const QString &prefix)
{
    return text.size() >= prefix.size() && text.startsWith(prefix, Qt::CaseSensitive);
}

TImportQORFile::TImportQORFile(TImportServices services) : TImportXMLFile(std::move(services))
{
    ResetSkipMasks();
}

TImportQORFile::~TImportQORFile()
{
    DropStagedFiles();
}

void TImportQORFile::Reset()
{
    ResetSkipMasks();
    TImportXMLFile::Reset();
}

void TImportQORFile::ResetSkipMasks()
{
    m_skipMasks = {QStringLiteral("*.FF2"), QStringLiteral("*.nx1"), QStringLiteral("*.DB")};
}

bool TImportQORFile::IsExtractable(const QString &fileName) const
{
    const QString name = fileName.toUpper();
    const int dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    for (const QString &rawMask : m_skipMasks) {
        const QString mask = rawMask.toUpper();
        if (mask.startsWith(u'*')) {
            if (!extension.isEmpty() && mask.mid(1) == extension)
                return false;
        } else if (mask == name) {
            return false;
        }
    }
    return true;
}

// ---- Archive ---------------------------------------------------------------------

bool TImportQORFile::OpenArchive()
{
    m_archiveOpen = false;
    if (!Job())
        return false;
    m_archiveOpen = m_archive->OpenFile(Job()->FileName);
    return m_archiveOpen;
}

void TImportQORFile::CloseArchive()
{
    if (m_archive)
        m_archive->Clear();
    m_archiveOpen = false;
}

qint64 TImportQORFile::UnpackEntry(const QString &entryName, qint64 maxSize,
                                   const std::function<bool(const char *, qint64)> &sink)
{
    const TZipFile *entry = m_archive ? FindZipEntry(*m_archive, entryName) : nullptr;
    if (!entry || entry->IsFolder())
        throw TImportError(TextWith(Text(TextId(0x3189)), entryName));
    // The declared size first: nothing is unpacked of an entry that says
    // it is too large.
    if (entry->UncompressedSize() > maxSize)
        throw TImportError(TextWith(Text(TextId(0x318C)), entryName));
    // Then the bytes as they come: a header may lie, the output may not
    // pass the limit.
    qint64 unpacked = 0;
    bool tooLarge = false;
    bool sinkStopped = false;
    const bool whole = m_archive->ExtractEntryToSink(entry->Index(), [&](const char *bytes, qint64 size) {
        unpacked += size;
        if (unpacked > maxSize) {
            tooLarge = true;
            return false;
        }
        if (!sink(bytes, size)) {
            sinkStopped = true;
            return false;
        }
        return true;
    });
    m_largestUnpacked = std::max(m_largestUnpacked, unpacked);
    if (tooLarge)
        throw TImportError(TextWith(Text(TextId(0x318C)), entryName));
    if (sinkStopped)
        return -1;
    if (!whole)
        throw TImportError(TextWith(Text(TextId(0x3189)), entryName));
    return unpacked;
}

QByteArray TImportQORFile::ExtractEntry(const QString &entryName, qint64 maxSize)
{
    QByteArray bytes;
    UnpackEntry(entryName, maxSize, [&bytes](const char *data, qint64 size) {
        bytes.append(data, static_cast<qsizetype>(size));
        return true;
    });
    return bytes;
}

qint64 TImportQORFile::CheckEntry(const QString &entryName, qint64 maxSize)
{
    return UnpackEntry(entryName, maxSize, [](const char *, qint64) { return true; });
}

bool TImportQORFile::ReadPartList(TArchivePart part, TFileSyncList &list)
{
    const QString listName = ArchivePartListName(part);
    if (!m_archive || !FindZipEntry(*m_archive, listName))
        return false;
    list.ReadFromBytes(ExtractEntry(listName, kMaxListEntrySize), Job()->ArchiveEncoding);
    return true;
}

TXMLNode *TImportQORFile::LoadDataFile(const QString &entryName)
{
    ClearDocument();
    if (!m_archive || !m_document)
        return nullptr;
    QByteArray bytes;
    try {
        bytes = ExtractEntry(entryName, kMaxTableEntrySize);
    } catch (const TImportError &) {
        return nullptr;
    }
    return ParseDataFile(bytes);
}

TXMLNode *TImportQORFile::ParseDataFile(const QByteArray &bytes)
{
    ClearDocument();
    if (!m_document)
        return nullptr;
    // The text form is found from the bytes (mark, NUL bytes, valid UTF-8),
    // which for the program's own archives is the index's encoding; a
    // document type declaration is skipped unread.
    if (!ParseTableDocument(*m_document, bytes)) {
        ClearDocument();
        return nullptr;
    }
    return IdentifyTable();
}

bool TImportQORFile::PrepareArchive(TDataImport &job)
{
    // Why the archive offers nothing, for the wizard to say.
    m_prepareError = TextWith(Text(TextId(0x3188)), job.FileName);
    try {
        const QString temp = Services().ProgramFolder + QStringLiteral("Temp/");
        if (!QDir().mkpath(temp)) {
            m_prepareError = TextWith(Text(TextId(0x318F)), temp);
            return false;
        }
        if (!m_archive->OpenFile(job.FileName))
            return false;
        // Missing, too large or damaged: refused by ExtractEntry.
        const QString index = QStringLiteral("Export.ini");
        const QByteArray bytes = ExtractEntry(index, kMaxListEntrySize);
        const QString path = temp + index;
        if (!WriteFileAtomically(path, bytes)) {
            m_prepareError = TextWith(Text(TextId(0x318F)), index);
            m_archive->Clear();
            m_archiveOpen = false;
            return false;
        }
        const bool ok = job.ReadArchiveIndex(path);
        m_archive->Clear();
        m_archiveOpen = false;
        if (ok)
            m_prepareError.clear();
        return ok;
    } catch (const TImportError &failure) {
        m_prepareError = TextWith(Text(TextId(0x3188)), job.FileName) + u'\n' + failure.Text();
    } catch (...) {
    }
    if (m_archive)
        m_archive->Clear();
    m_archiveOpen = false;
    return false;
}

std::unique_ptr<TImportItemList> TImportQORFile::ReadSectionList()
{
    auto items = std::make_unique<TImportItemList>();
    if (!Job() || !OpenArchive())
        return items;
    QByteArray bytes;
    try {
        bytes = ExtractEntry(QStringLiteral("Database/sections"), kMaxTableEntrySize);
    } catch (const TImportError &) {
        // No list of sections to offer: none is offered.
    }
    if (!bytes.isEmpty()) {
        TXMLDocument document;
        ParseTableDocument(document, bytes);
        // The table element: the first top-level element that is not the
        // declaration; one child per row.
        const TXMLNode *table = nullptr;
        for (int i = 0; i < document.Root().ChildCount() && !table; ++i)
            if (!document.Root().Child(i)->declaration)
                table = document.Root().Child(i);
        if (table && table->name == QLatin1String("sections")) {
            for (int i = 0; i < table->ChildCount(); ++i) {
                const TXMLNode *row = table->Child(i);
                items->Add(ReadInteger(row, QStringLiteral("key"), 0), ReadText(row, QStringLiteral("section_name")),
                           ReadText(row, QStringLiteral("section_code")));
            }
        }
    }
    CloseArchive();
    return items;
}

// ---- Check ---------------------------------------------------------------------------

void TImportQORFile::CheckPart(TArchivePart part, QString &reportFolder, QHash<QString, qint64> &needByFolder,
                               QStringList &targets)
{
    TFileSyncList list(Services().ProgramFolder);
    if (!ReadPartList(part, list))
        return;
    const QString program = Services().ProgramFolder;
    if (PartHasDataFiles(part)) {
        qint64 dataBytes = 0;
        for (int i = 0; i < list.DataCount(); ++i) {
            const QString entryName = list.GetData(i)->EntryName();
            // Missing, too large or damaged: named by ExtractEntry.
            const QByteArray bytes = ExtractEntry(entryName, kMaxTableEntrySize);
            dataBytes += bytes.size();
            TDocumentGuard guard(*this);
            if (!ParseDataFile(bytes) || !Job() || Job()->DataKind == DataKind::kUnknown)
                throw TImportError(TextWith(Text(TextId(0x318A)), entryName));
            Yield();
        }
        needByFolder[ExistingFolderOf(program + QStringLiteral("Database/"))] += dataBytes;
    }
    if (PartExtractsPlainFiles(part)) {
        for (int i = 0; i < list.PlainCount(); ++i) {
            const TFileSyncItem &item = *list.GetPlain(i);
            const QString target = PlainTarget(part, item, reportFolder);
            if (target.isEmpty() || PassesThroughLink(program, target))
                throw TImportError(TextWith(Text(TextId(0x318B)), item.EntryName()));
            if (PartFiltersNames(part) && !IsExtractable(item.FileName))
                continue;
            targets << target;
            // Unpacked to be tested, held nowhere.
            const qint64 size = CheckEntry(item.EntryName(), kMaxFileEntrySize);
            // Staged in Temp/ first, then put in place.
            needByFolder[ExistingFolderOf(program + QStringLiteral("Temp/"))] += size;
            needByFolder[ExistingFolderOf(program + target)] += size;
            Yield();
        }
    }
}

void TImportQORFile::CheckArchive()
{
    if (!Job())
        throw TImportError(TextWith(Text(TextId(0x3188)), QString()));
    if (!OpenArchive())
        throw TImportError(TextWith(Text(TextId(0x3188)), Job()->FileName));
    const TDataImport &job = *Job();
    auto enabled = [&](TArchivePart part) { return job.Part(part).Enabled; };

    // An index that names no part this import reads (or every part switched
    // off) would run without doing anything and report success.
    bool anyPart = false;
    for (int i = 0; i < kArchivePartCount; ++i) {
        const auto part = static_cast<TArchivePart>(i);
        if (part != TArchivePart::LogEvent && enabled(part))
            anyPart = true;
    }
    if (!anyPart)
        throw TImportError(TextWith(Text(kTextNothingToImport), job.FileName));

    if (enabled(TArchivePart::EventData)) {
        bool ok = false;
        job.Event.IdentKey.trimmed().toLongLong(&ok);
        if (!ok)
            throw TImportError(TextWith(Text(TextId(0x318D)), job.Event.IdentKey));
    }

    // The parts the run will read: the championship and event parts read the
    // master data first.
    std::vector<TArchivePart> parts;
    if (enabled(TArchivePart::AddOnData))
        parts.push_back(TArchivePart::AddOnData);
    if (enabled(TArchivePart::MasterData) || enabled(TArchivePart::ChampionshipData)
        || enabled(TArchivePart::EventData))
        parts.push_back(TArchivePart::MasterData);
    for (TArchivePart part : {TArchivePart::ChampionshipData, TArchivePart::EventData, TArchivePart::EventReport,
                              TArchivePart::ReportTemplates, TArchivePart::MediaConfiguration})
        if (enabled(part))
            parts.push_back(part);

    m_largestUnpacked = 0;
    QString reportFolder;
    QHash<QString, qint64> needByFolder;
    QStringList targets;
    for (TArchivePart part : parts)
        CheckPart(part, reportFolder, needByFolder, targets);
    const QString clash = FindTargetClash(Services().ProgramFolder, targets);
    if (!clash.isEmpty())
        throw TImportError(TextWith(Text(kTextFilesClash), clash));

    // The bytes each file system must take (folders of one file system
    // summed).
    QHash<QString, qint64> needByDevice;
    QHash<QString, QString> folderOfDevice;
    for (auto it = needByFolder.cbegin(); it != needByFolder.cend(); ++it) {
        const QStorageInfo storage(it.key());
        const QString device = storage.isValid() ? storage.rootPath() : it.key();
        needByDevice[device] += it.value();
        if (!folderOfDevice.contains(device))
            folderOfDevice[device] = it.key();
    }
    for (auto it = needByDevice.cbegin(); it != needByDevice.cend(); ++it) {
        const QStorageInfo storage(folderOfDevice.value(it.key()));
        if (storage.isValid() && storage.bytesAvailable() >= 0 && it.value() > storage.bytesAvailable())
            throw TImportError(TextWith(Text(TextId(0x318E)), folderOfDevice.value(it.key())));
    }
}

// ---- Run -------------------------------------------------------------------------------

bool TImportQORFile::RunArchive(int flags)
{
    struct TCloseGuard {
        TImportQORFile &file;
        ~TCloseGuard() { file.CloseArchive(); }
    } closeGuard{*this};

    m_templatesImported = false;
    m_masterDataImported = false;
    m_reportFolder.clear();
    if (!m_archiveOpen && !OpenArchive())
        throw TImportError(TextWith(Text(TextId(0x3188)), Job() ? Job()->FileName : QString()));
    // Deleting existing rows is no archive operation: nothing is imported.
    if (flags != MergeFlag::kInsert && flags != MergeFlag::kUpdate && flags != MergeFlag::kInsertUpdate)
        return true;

    const TDataImport &job = *Job();
    auto enabled = [&](TArchivePart part) { return job.Part(part).Enabled; };
    if (enabled(TArchivePart::AddOnData))
        ImportPart(TArchivePart::AddOnData, flags);
    if (enabled(TArchivePart::MasterData))
        ImportMasterData(flags);
    if (enabled(TArchivePart::ChampionshipData)) {
        ImportMasterData(flags);
        ImportPart(TArchivePart::ChampionshipData, flags);
    }
    if (enabled(TArchivePart::EventData))
        ImportEventData(flags);
    for (TArchivePart part :
         {TArchivePart::EventReport, TArchivePart::ReportTemplates, TArchivePart::MediaConfiguration})
        if (enabled(part))
            ImportPart(part, flags);
    return true;
}

void TImportQORFile::ImportMasterData(int flags)
{
    ImportPart(TArchivePart::MasterData, flags);
}

void TImportQORFile::ImportPart(TArchivePart part, int flags)
{
    TFileSyncList list(Services().ProgramFolder);
    if (!ReadPartList(part, list))
        return;

    if (PartExtractsPlainFiles(part)) {
        for (int i = 0; i < list.PlainCount(); ++i) {
            const TFileSyncItem &item = *list.GetPlain(i);
            ShowStatus(Text(TextId(0x310E)) + QStringLiteral(" > ") + item.FileName);
            StagePlainFile(part, item);
            RowDone();
        }
    }

    if (PartHasDataFiles(part) && part != TArchivePart::EventData) {
        QString lastRules;
        for (int i = 0; i < list.DataCount(); ++i) {
            const TFileSyncItem &item = *list.GetData(i);
            {
                TDocumentGuard guard(*this);
                TXMLNode *table = LoadDataFile(item.EntryName());
                if (!table)
                    throw TImportError(TextWith(Text(TextId(0x318A)), item.EntryName()));
                const int kind = Job()->DataKind;
                if (PartReadsKind(part, kind)) {
                    RunReader(kind, table, flags, item.FileName, false, TResolveMode::SyncKey);
                    if (part == TArchivePart::MasterData && kind == 5)
                        lastRules = item.EntryName();
                }
            }
            RowDone();
        }
        // The rules once more: they refer to sections that may come after
        // them in the list.
        if (!lastRules.isEmpty()) {
            TDocumentGuard guard(*this);
            TXMLNode *table = LoadDataFile(lastRules);
            if (!table)
                throw TImportError(TextWith(Text(TextId(0x318A)), lastRules));
            RunReader(5, table, flags, QFileInfo(Slashed(lastRules)).fileName(), false, TResolveMode::SyncKey);
        }
    }

    switch (part) {
    case TArchivePart::MasterData:
        m_masterDataImported = true;
        break;
    case TArchivePart::ChampionshipData:
        if (TCore_MasterData *masterData = Services().MasterData) {
            TQOR_ChampionshipList &championships = masterData->Championships();
            for (int i = 0; i < championships.Count(); ++i)
                if (TQOR_Championship *championship = championships.Get(i); championship && championship->GetRecalculate())
                    championship->SetMarked(true);
            championships.RecalculateMarked();
        }
        break;
    case TArchivePart::ReportTemplates:
        ShowStatus(Text(TextId(0x310F)));
        m_templatesImported = true;
        break;
    case TArchivePart::MediaConfiguration:
        ShowStatus(Text(TextId(0x3110)));
        break;
    default:
        break;
    }
}

// ---- Plain files -------------------------------------------------------------------

QString TImportQORFile::EnsureStageFolder()
{
    if (m_stageFolder.isEmpty()) {
        const QString folder = Services().ProgramFolder + QStringLiteral("Temp/") + kStageFolderName + u'/';
        // What a run that never ended left behind.
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder))
            throw TImportError(TextWith(Text(TextId(0x318F)), folder));
        m_stageFolder = folder;
    }
    return m_stageFolder;
}

void TImportQORFile::StagePlainFile(TArchivePart part, const TFileSyncItem &item)
{
    const QString entryName = item.EntryName();
    const QString relative = PlainTarget(part, item, m_reportFolder);
    const QString program = Services().ProgramFolder;
    if (relative.isEmpty() || PassesThroughLink(program, relative))
        throw TImportError(TextWith(Text(TextId(0x318B)), entryName));
    if (PartFiltersNames(part) && !IsExtractable(item.FileName))
        return;

    // The first versions wrote templates and media settings as 8-bit text:
    // text files only (pictures and sounds stay as they are).
    const bool mayConvert = (part == TArchivePart::ReportTemplates || part == TArchivePart::MediaConfiguration)
                            && StartsWith(Job()->ArchiveVersion, QStringLiteral("1."))
                            && IsTextFileName(item.FileName);

    const QString target = program + relative;
    int index = m_stagedIndex.value(target, -1);
    if (index < 0) {
        index = static_cast<int>(m_staged.size());
        m_staged.push_back({EnsureStageFolder() + QString::number(index), target});
        m_stagedIndex.insert(target, index);
    }
    const QString staged = m_staged[static_cast<size_t>(index)].Staged;
    QFile file(staged);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw TImportError(TextWith(Text(TextId(0x318F)), entryName));
    bool written = true;
    if (mayConvert) {
        QByteArray bytes = ExtractEntry(entryName, kMaxFileEntrySize);
        if (!bytes.contains('\0') && !TextCodec::HasUtf16LeBom(bytes))
            bytes = TextCodec::ToUtf16Le(TextCodec::DecodeText8(bytes), true);
        written = file.write(bytes) == bytes.size();
    } else {
        // Written as it is unpacked: never held whole.
        written = UnpackEntry(entryName, kMaxFileEntrySize,
                              [&file](const char *data, qint64 size) { return file.write(data, size) == size; })
                  >= 0;
    }
    if (!written || !file.flush()) {
        file.close();
        throw TImportError(TextWith(Text(TextId(0x318F)), entryName));
    }
    file.close();
}

void TImportQORFile::CheckStagedFiles() const
{
    const QString program = Services().ProgramFolder;
    QStringList targets;
    for (const TStagedFile &file : m_staged)
        targets << file.Target.mid(program.size());
    const QString clash = FindTargetClash(program, targets);
    if (!clash.isEmpty())
        throw TImportError(TextWith(Text(kTextFilesClash), clash));
}

bool TImportQORFile::CommitStagedFiles(QStringList *failed)
{
    bool all = true;
    const QString program = Services().ProgramFolder;
    for (const TStagedFile &file : m_staged) {
        const QString relative = file.Target.mid(program.size());
        bool ok = !PassesThroughLink(program, relative) && QDir().mkpath(QFileInfo(file.Target).absolutePath())
                  && !PassesThroughLink(program, relative);
        if (ok) {
            // A rename replaces the target in one step; across file systems
            // the bytes go to a new file beside the target first.
            if (std::rename(QFile::encodeName(file.Staged).constData(), QFile::encodeName(file.Target).constData())
                != 0) {
                QFile source(file.Staged);
                ok = source.open(QIODevice::ReadOnly);
                if (ok) {
                    const QByteArray bytes = source.readAll();
                    source.close();
                    ok = WriteFileAtomically(file.Target, bytes);
                }
            }
        }
        if (!ok) {
            all = false;
            if (failed)
                failed->append(relative);
        }
    }
    DropStagedFiles();
    return all;
}

void TImportQORFile::DropStagedFiles()
{
    if (!m_stageFolder.isEmpty())
        QDir(m_stageFolder).removeRecursively();
    m_stageFolder.clear();
    m_staged.clear();
    m_stagedIndex.clear();
}

// ---- Master data -------------------------------------------------------------------

void TImportQORFile::ReloadMasterData()
{
    ShowStatus(Text(TextId(0x3113)));
    // The dialogs show the lists about to be freed: closed first.
    if (IImportHost *host = Services().Host)
        host->CloseMasterDataDialogs();
    if (TCore_MasterData *masterData = Services().MasterData) {
        masterData->Clear();
        masterData->LoadAll();
    }
}
