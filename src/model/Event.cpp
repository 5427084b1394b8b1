/*
 * Keeps a race meeting in memory, ties it to its database row and derives the places of its
 * reports and logo. One column map serves storing, defaults and copying; the organiser's name, the
 * transponder set and the logo's print size lie outside it and must be bound or worked out
 * separately. The report folder follows from the event's own fields, so a change to prefix, start
 * date, type or naming scheme also changes where the logo is looked for. The list therefore sizes
 * a logo only once its row is complete.
 */
#include "model/Event.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "model/LogoPicture.h"
#include "model/Picture.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdint>

namespace {

const QSize kDefaultLogoPrintSize(240, 60);

} // namespace

// ---- TQOR_Event -------------------------------------------------------------------

TQOR_Event::TQOR_Event(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_Event::Columns()
{
    using namespace ColumnMap;
    using E = TQOR_Event;
    // Built once, on the first call, and shared by all events. A third argument is the column's
    // default. SetDefaults and Copy work from this map, so a column added here is covered by
    // ResetFields and Assign without further code.
    static const TColumnMap map(QStringLiteral("events"), {
        Column("host_id", &E::m_hostId),
        Column("transponder_set_id", &E::m_transponderSetId),
        Column("event_name", &E::m_eventName),
        Column("sports", &E::m_sports),
        Column("startdate", &E::m_startDate, kNow),
        Column("enddate", &E::m_endDate, kNow),
        Column("report_prefix", &E::m_reportPrefix),
        Column("report_version", &E::m_reportVersion),
        Column("block", &E::m_block),
        Column("event_type", &E::m_eventType, 1),
        Column("event_type_name", &E::m_eventTypeName),
        Column("event_number", &E::m_eventNumber, 1),
        Column("zovov", &E::m_zovov),
        Column("registration", &E::m_registration),
        Column("open_registration", &E::m_openRegistration, kNow),
        Column("close_registration", &E::m_closeRegistration, kNow),
        Column("transfer_clubs", &E::m_transferClubs),
        Column("transfer_teams", &E::m_transferTeams),
        Column("waitinglist", &E::m_waitingList),
        Column("show_waitinglist", &E::m_showWaitingList),
        Column("max_registrations", &E::m_maxRegistrations, 120),
        Column("limit_by_section", &E::m_limitBySection),
        Column("account_required", &E::m_accountRequired),
        Column("paypal", &E::m_payPal),
        Column("entryfee", &E::m_entryFee),
        Column("currency", &E::m_currency),
        Column("sectionentryfee", &E::m_sectionEntryFee),
        Column("customer_link", &E::m_customerLink),
        Column("logo", &E::m_logo),
        Column("filename", &E::m_logoFileName),
        Column("race_director", &E::m_raceDirector),
        Column("timekeeper", &E::m_timekeeper),
        Column("sport_commission", &E::m_sportCommission),
        Column("technical_inspector", &E::m_technicalInspector),
        Column("custom_field", &E::m_customField),
        Column("flag", &E::m_flag),
        Column("version", &E::m_version),
        Column("completed", &E::m_completed),
        Column("archived", &E::m_archived),
    }, {}, TRowRules{.updateWritesForeignKey = true});
    return map;
}

namespace {
// Nothing refers to this object by name; it exists for what its constructor does at program start.
const TRegisterEntity<TQOR_Event> eventRegistration;
} // namespace

void TQOR_Event::Clear()
{
    TBaseObject::Clear();
    ResetOwnFields();
}

void TQOR_Event::ResetFields()
{
    // Sets key and columns directly instead of calling the base's Clear.
    SetKey(0);
    Columns().SetDefaults(*this);
    ResetOwnFields();
}

void TQOR_Event::ResetOwnFields()
{
    m_hostName.clear();
    m_transponderSet = nullptr;
    m_logoPrintSize = kDefaultLogoPrintSize;
}

void TQOR_Event::Assign(const TQOR_Event &other)
{
    if (&other == this)
        return;
    SetKey(other.GetKey());
    SetForeignKey(other.GetForeignKey());
    Columns().Copy(*this, other, {QStringLiteral("flag")});
    // Copy brings the prefix as the other event's column holds it; this puts the trimmed,
    // upper-case form in its place, so " dm " becomes "DM".
    SetReportPrefix(other.GetReportPrefix());
    m_hostName = other.m_hostName;
    // Both events then point to the same set, which neither of them owns.
    m_transponderSet = other.m_transponderSet;
    m_logoPrintSize = other.m_logoPrintSize;
}

QString TQOR_Event::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Event \"%1\" [Key: %2]").arg(m_eventName, QString::number(GetKey())));
}

void TQOR_Event::SetDates(const QDateTime &start, const QDateTime &end)
{
    m_startDate = start;
    m_endDate = end;
}

QString TQOR_Event::GetDateText(const ITextSource *texts) const
{
    const QString start = m_startDate.toString(QStringLiteral("dd.MM.yyyy"));
    if (m_startDate == m_endDate)
        return start;
    const QString end = m_endDate.toString(QStringLiteral("dd.MM.yyyy"));
    // The text needs two places, filled with start and then end. Without a language, 1 to 3 May
    // 2024 gives "01.05.2024 - 03.05.2024".
    const QString format = texts ? texts->GetText(TextId(0x307E)) : QStringLiteral("%s - %s");
    return FillPlaceholders(format, {start, end});
}

void TQOR_Event::SetTransponderSet(TQOR_TransponderSet *set)
{
    m_transponderSet = set;
    // The stored key must follow the pointer, as Activate finds the set again by this key alone.
    // No set is key 0.
    m_transponderSetId = set ? set->GetKey() : 0;
}

void TQOR_Event::Activate(const TQOR_TransponderSetList &sets, IQOR_EventActivation &race)
{
    // Looked up before the copy below, so that the current event receives the pointer just found.
    // When the key matches no set, the race keeps the active set it had.
    m_transponderSet = sets.FindByKey(m_transponderSetId);
    if (m_transponderSet)
        race.SetActiveTransponderSet(m_transponderSet);
    race.CurrentEvent().Assign(*this);
}

bool TQOR_Event::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(filter);
    return UpperCaseUnicode(m_eventName).contains(wanted) || UpperCaseUnicode(m_block).contains(wanted);
}

QString TQOR_Event::GetReportFolderName() const
{
    const QString unnamed = QStringLiteral("[ ! ]");
    const QString prefix = GetReportPrefix();
    const QString date = m_startDate.toString(QStringLiteral("ddMMyyyy"));
    const auto join = [](const QString &first, const QString &second) { return first + u'_' + second; };
    // For prefix DM and 5 March 2024, scheme 1 with event type 1 gives "NR_05032024_DM", scheme 2
    // "DM_05032024", scheme 3 "05032024_DM" and scheme 4 "20240305_DM". Existing folders are found
    // by these names, so changing a format loses sight of them.
    switch (m_reportVersion) {
    case 1:
        switch (m_eventType) {
        case 0: return QStringLiteral("IR_") + join(date, prefix);
        case 1: return QStringLiteral("NR_") + join(date, prefix);
        case 2: return QStringLiteral("CR_") + join(date, prefix);
        default: return unnamed;
        }
    case 2: return join(prefix, date);
    case 3: return join(date, prefix);
    case 4: return join(m_startDate.toString(QStringLiteral("yyyyMMdd")), prefix);
    default:
        // Zero and negative schemes share the form of scheme 2, with the prefix made safe for file
        // names here already. Schemes above 4 have no name.
        if (m_reportVersion <= 0)
            return join(MakeFileNameSafe(prefix), date);
        return unnamed;
    }
}

QString TQOR_Event::GetReportFolder() const
{
    return GetProgramFolder() + QStringLiteral("Reports/") + MakeFileNameSafe(GetReportFolderName()) + u'/';
}

namespace {

// A name that stays one folder directly below its parent: not empty, no
// separator, not "." or "..".
bool IsPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
           && !name.contains(u'/') && !name.contains(u'\\');
}

} // namespace

TReportFolderMove TQOR_Event::MoveOldReportFolder(const QString &programFolder) const
{
    // The older name begins with the organiser, so BindHost or SetHostName must have run before; a
    // key without a name is not enough.
    if (m_hostId == 0 || m_hostName.isEmpty())
        return TReportFolderMove::NothingToMove;
    // cleanPath removes a doubled slash, so the program folder may be given with or without one at
    // its end.
    const QString reports = QDir::cleanPath(programFolder + QStringLiteral("/Reports"));
    // Organiser "Ring", prefix DM and 5 March 2024 give "Ring_DM_05032024".
    const QString oldName = MakeFileNameSafe(m_hostName) + u'_' + MakeFileNameSafe(GetReportPrefix()) + u'_'
                            + m_startDate.toString(QStringLiteral("ddMMyyyy"));
    const QString oldFolder = reports + u'/' + oldName;
    if (!IsPlainFolderName(oldName) || !QFileInfo(oldFolder).isDir())
        return TReportFolderMove::NothingToMove;
    // The new name is the one the reports are looked for under
    // (GetReportFolder), made safe like it, so that it stays below Reports/.
    const QString newName = MakeFileNameSafe(GetReportFolderName());
    if (!IsPlainFolderName(newName))
        return TReportFolderMove::Refused;
    const QString newFolder = reports + u'/' + newName;
    // A plain file of that name blocks the move as well, not just a folder.
    if (QFileInfo::exists(newFolder))
        return TReportFolderMove::TargetExists;
    return QDir().rename(oldFolder, newFolder) ? TReportFolderMove::Moved : TReportFolderMove::Refused;
}

void TQOR_Event::SetLogoFile(const QString &fileName, QSize printSize)
{
    m_logoFileName = fileName;
    m_logoPrintSize = printSize;
}

bool TQOR_Event::HasLogoFile() const
{
    // The empty name is ruled out first: the path would otherwise be the image folder itself,
    // whose existence would count as a logo.
    return !m_logoFileName.isEmpty()
           && QFileInfo::exists(GetReportFolder() + QStringLiteral("Layout/Images/") + m_logoFileName);
}

// ---- TQOR_EventList -----------------------------------------------------------------

void TQOR_EventList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Event &event) { return event.GetEventName(); });
}

void TQOR_EventList::LoadAll()
{
    ForEachLoaded<TQOR_Event>(GetEngine(), {}, {}, {}, [this](std::unique_ptr<TQOR_Event> event) {
        // Writes the prefix back in its trimmed, upper-case form, as a row may hold it otherwise.
        event->SetReportPrefix(event->GetReportPrefix());
        // With every column read, the logo's report folder is known.
        const QString logo = event->GetLogoFileName();
        event->SetLogoFile(logo, LogoPicture::EventLogoPrintSize(*event, logo));
        Add(std::move(event));
    });
    // Sorted once at the end, not after each row.
    Sort();
}

TQOR_Event *TQOR_EventList::FindFirstNotArchived() const
{
    return FindFirst([](const TQOR_Event &event) { return !event.IsArchived(); });
}

bool TQOR_EventList::DeleteByForeignKey(int64_t foreignKey)
{
    TQOR_Event *event =
        FindFirst([foreignKey](const TQOR_Event &e) { return e.GetForeignKey() == foreignKey; });
    if (!event)
        return false;
    // The row goes first, because RemoveEvent frees the object and the pointer is dead afterwards.
    event->Delete();
    RemoveEvent(event);
    return true;
}

TQOR_Event *TQOR_EventList::GetOrCreateOnlineEvent(uint32_t flag)
{
    if (TQOR_Event *event = FindFirst([flag](const TQOR_Event &e) { return e.GetFlag() == flag; }))
        return event;
    auto event = std::make_unique<TQOR_Event>(GetEngine());
    // Flag, name and sports are set before Insert so that the new row holds them. The flag is what
    // finds this event again on the next call.
    event->SetFlag(flag);
    event->SetEventName(QStringLiteral("Online Event"));
    event->SetSports(6);
    event->Insert();
    // Taken before the move, which leaves the unique_ptr empty. The list owns the event, so the
    // returned pointer lasts only as long as the list keeps it.
    TQOR_Event *created = event.get();
    Add(std::move(event));
    return created;
}

void TQOR_Event::BindHost(const TQOR_HostList &hosts) {
    // Key 0 means no organiser and is not looked up. The name does not follow SetHostId by itself,
    // so a changed key needs another call.
    const TQOR_Host *host = m_hostId ? hosts.FindByKey(m_hostId) : nullptr;
    m_hostName = host ? host->GetName() : QString();
}

// ---- Report logos ----

namespace LogoPicture {

// Fits a picture into the largest print area, keeping its proportions: full height first, then
// full width if that came out too wide. In an area of, say, 240 by 60, a picture of 800 by 100
// would first be 480 wide, so it becomes 240 by 30. Small pictures are enlarged the same way.
QSize PrintSize(QSize picture) {
    // 64 bits keep the products below from overflowing with very large pictures.
    const int64_t width = picture.width();
    const int64_t height = picture.height();
    // Prevents a division by zero. An invalid QSize is -1 by -1, so callers pass QSize() to get
    // the full area for an unknown picture.
    if (height <= 0)
        return QSize(MaxPrintWidth, MaxPrintHeight);
    int64_t printWidth = width * MaxPrintHeight / height;
    int64_t printHeight = MaxPrintHeight;
    if (printWidth > MaxPrintWidth) {
        printWidth = MaxPrintWidth;
        printHeight = height * MaxPrintWidth / width;
    }
    return QSize(int(printWidth), int(printHeight));
}

QSize PrintSizeOfFile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return PrintSize(QSize());
    // The size from the picture's header: decoding a photo of many
    // megapixels only to learn its size would hold up every start.
    QImageReader header(path);
    // Goes by the file's content, so a picture with the wrong extension is still read.
    header.setDecideFormatFromContent(true);
    const QSize size = header.size();
    if (size.isValid() && !size.isEmpty())
        return PrintSize(size);
    // A format that tells its size only by decoding the picture.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    // A file that cannot be decoded gets the full area, like a missing one.
    return PrintSize(picture.isNull() ? QSize() : picture.size());
}

QSize EventLogoPrintSize(const TQOR_Event &event, const QString &fileName) {
    // Only a bare file name is looked for; one with a folder part gets the full area without the
    // disk being touched.
    if (fileName.isEmpty() || TQOR_Picture::FileNamePart(fileName) != fileName)
        return PrintSize(QSize());
    // The engine's own program folder takes precedence, and the general one serves when it is
    // empty. The rest of the path must match GetReportFolder and HasLogoFile, or the size would
    // belong to another file.
    const QString programFolder = event.GetEngine().GetProgramFolder();
    const QString folder = (programFolder.isEmpty() ? GetProgramFolder() : FolderWithSlash(programFolder))
                           + QStringLiteral("Reports/") + MakeFileNameSafe(event.GetReportFolderName())
                           + QStringLiteral("/Layout/Images/");
    return PrintSizeOfFile(folder + fileName);
}

} // namespace LogoPicture
