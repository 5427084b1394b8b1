// The event data of an export archive: the event held in the event tables
// is archived and the tables emptied, the archive's event becomes a new row
// of `events`, and the rows of its event tables are inserted with every
// reference renumbered to the keys of this database.
//
// The archive's tables are rows of the same tables in the exporting
// database, so each row is read the way a stored row is: the values of the
// document (or the reader's defaults) are put into the stored form of the
// entity's columns and the entity's column map reads them, which applies the
// same conversions as loading from our own database (race types, final
// letters, lap times). The row is then stored through the entity's insert,
// whose prepared statement is kept for the next row.

#include "exchange/ImportArchiveEvent.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "database/BaseObject.h"
#include "database/ColumnMap.h"
#include "database/RowBinder.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/FileSyncList.h"
#include "exchange/ImportArchive.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/Frequency.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/Lap.h"
#include "model/LinkUp.h"
#include "model/LogoPicture.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/Pilot.h"
#include "model/Result.h"
#include "model/Section.h"
#include "model/TimeTable.h"
#include "model/Transponder.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"

#include <QVariant>

#include <stdexcept>

namespace {

// ---- What each event table's reader reads ---------------------------------

// What a column's value refers to, and how it is renumbered.
enum class TRef : uint8_t {
    None,         // the value as the archive holds it
    Group,        // through the group map
    Pilot,        // through the pilot-row map
    Event,        // through the event key (the index's EventKey)
    NewEvent,     // always the event created by the step
    Section,      // the section with that sync key
    Registration, // the section entry (user_adds row) with that sync key
    Track,        // the track with that sync key
    TimeTable,    // through the time-table map
};

// The default of a column that the document does not give (or gives empty).
enum class TDefault : uint8_t {
    Zero,  // 0, false or empty
    Now,   // the current date and time
    Value, // the value given
};

struct TField {
    const char *column; // the column, and the element of the document
    TRef ref = TRef::None;
    // The row is inserted only when the reference is found.
    bool required = false;
    TDefault kind = TDefault::Zero;
    QVariant value = {};
};

TField Ref(const char *column, TRef ref, bool required)
{
    return TField{column, ref, required};
}

TField Now(const char *column)
{
    return TField{column, TRef::None, false, TDefault::Now};
}

TField WithDefault(const char *column, const QVariant &value)
{
    return TField{column, TRef::None, false, TDefault::Value, value};
}

// What happens with a row after it was inserted.
enum class TKeep : uint8_t { Nothing, Group, Pilot, TimeTable };

struct TTableReader {
    int dataKind;
    const TColumnMap &(*columns)();
    std::unique_ptr<TBaseObject> (*create)(TNexus_ServerEngine &engine);
    std::vector<TField> fields;
    // The row's `key` becomes the sync key.
    bool keyIsSyncKey = false;
    // The row's `locked` is taken over.
    bool readsLocked = false;
    TKeep keep = TKeep::Nothing;
    // Only rows whose event_id is the archive's event are read; the others
    // are passed over without counting.
    bool onlyOwnEvent = false;
};

template <class Entity>
std::unique_ptr<TBaseObject> Make(TNexus_ServerEngine &engine)
{
    return std::make_unique<Entity>(engine);
}

QDateTime TimeOfDayValue(int hour)
{
    return QDateTime(QDate(1899, 12, 30), QTime(hour, 0));
}

std::vector<TField> TimeTableFields()
{
    std::vector<TField> fields{
        Ref("event_id", TRef::NewEvent, false),
        TField{"name"},
        TField{"sortindex"},
        WithDefault("observe_breaks", true),
        WithDefault("morning", TimeOfDayValue(8)),
        WithDefault("noon_from", TimeOfDayValue(12)),
        WithDefault("noon_to", TimeOfDayValue(13)),
        WithDefault("evening", TimeOfDayValue(19)),
    };
    static const char *const kPrefixed[4][6] = {
        {"p_startdate", "p_tolerance", "p_groupbreak", "p_timeinterval", "p_use_heatbreak", "p_heatbreak"},
        {"t_startdate", "t_tolerance", "t_groupbreak", "t_timeinterval", "t_use_heatbreak", "t_heatbreak"},
        {"q_startdate", "q_tolerance", "q_groupbreak", "q_timeinterval", "q_use_heatbreak", "q_heatbreak"},
        {"f_startdate", "f_tolerance", "f_groupbreak", "f_timeinterval", "f_use_heatbreak", "f_heatbreak"},
    };
    for (const auto &names : kPrefixed) {
        fields.push_back(Now(names[0]));
        fields.push_back(WithDefault(names[1], 300));
        fields.push_back(WithDefault(names[2], 180));
        fields.push_back(WithDefault(names[3], 0));
        fields.push_back(WithDefault(names[4], false));
        fields.push_back(WithDefault(names[5], 3600));
    }
    return fields;
}

const std::vector<TTableReader> &TableReaders()
{
    static const std::vector<TTableReader> readers{
        {20, &TQOR_Group::Columns, &Make<TQOR_Group>,
         {TField{"g_nr"}, TField{"g_id"}, TField{"g_sf_nr"}, TField{"g_f_nr"}, TField{"g_name"},
          TField{"g_f_char"}, TField{"g_type"}},
         true, false, TKeep::Group},
        {21, &TQOR_HeatData::Columns, &Make<TQOR_HeatData>,
         {Ref("group_id", TRef::Group, true), TField{"h_nr"}, TField{"endmode"}, TField{"startmode"},
          TField{"rating"}, Now("starttime"), Now("endtime"), TField{"started"}, TField{"confirmed"},
          TField{"is_training"}, TField{"counted"}, TField{"decodertime"}}},
        {22, &TQOR_Lap::Columns, &Make<TQOR_Lap>,
         {Ref("group_id", TRef::Group, true), Ref("pilot_id", TRef::Pilot, true), TField{"h_nr"},
          TField{"is_training"}, TField{"lap_position"}, TField{"lap_nr"}, TField{"seq_nr"}, TField{"tx_nr"},
          TField{"car_id"}, TField{"decoder_time"}, Now("receiving_time"), TField{"l_time_abs"}, TField{"l_time"},
          TField{"hit_nr"}, TField{"strength_nr"}, TField{"battery_loop"}, TField{"voltage"},
          TField{"temperatur"}, TField{"AMBID_Source"}, TField{"track_condition"}, TField{"valid_lap"},
          TField{"manual_lap"}, TField{"history"}}},
        {23, &TQOR_LinkUp::Columns, &Make<TQOR_LinkUp>,
         {Ref("event_id", TRef::Event, true), Ref("section_id", TRef::Section, true),
          Ref("group_id", TRef::Group, true), TField{"group_type"}}},
        {24, &TQOR_Participant::Columns, &Make<TQOR_Participant>,
         {Ref("event_id", TRef::Event, true), Ref("section_id", TRef::Section, true),
          Ref("pilot_id", TRef::Registration, true), TField{"combi_key"}, WithDefault("combi_item", true),
          TField{"punishment"}, TField{"p_punishment"}, TField{"t_punishment"}, TField{"h_punishment"},
          TField{"f_punishment"}, TField{"best_heat_nr"}, TField{"p_best_heat_nr"}, TField{"t_best_heat_nr"},
          TField{"h_best_heat_nr"}, TField{"f_best_heat_nr"}, TField{"laponbestheat"}, TField{"p_laponbestheat"},
          TField{"t_laponbestheat"}, TField{"h_laponbestheat"}, TField{"f_laponbestheat"},
          TField{"timeonbestheat"}, TField{"p_timeonbestheat"}, TField{"t_timeonbestheat"},
          TField{"h_timeonbestheat"}, TField{"f_timeonbestheat"}, TField{"disqualified"}, TField{"warnings_1"},
          TField{"warnings_2"}, TField{"warnings_3"}, TField{"warnings_4"}, TField{"warnings_5"}},
         false, true},
        {25, &TQOR_Pilot::Columns, &Make<TQOR_Pilot>,
         {Ref("group_id", TRef::Group, false), Ref("pilot_id", TRef::Registration, true),
          Ref("mechanic_id", TRef::Registration, false), TField{"p_pos"}, TField{"group_type"}},
         true, true, TKeep::Pilot},
        {26, &TQOR_Result::Columns, &Make<TQOR_Result>,
         {Ref("group_id", TRef::Group, true), Ref("pilot_id", TRef::Pilot, true), TField{"h_nr"},
          TField{"is_training"}, TField{"transponder"}, TField{"r_laps"}, TField{"r_forecast"},
          TField{"r_besttime_n_nr"}, TField{"r_besttime_n_mode"}, TField{"r_corrected"}, TField{"r_was_corrected"},
          TField{"r_punished"}, TField{"r_was_punished"}, TField{"r_jury_text"}, TField{"r_jury_auto"},
          TField{"r_punish_text"}, TField{"r_punish_auto"}, TField{"r_laps_ori"}, TField{"r_bestheatnr"},
          TField{"r_laponbestheat"}, TField{"r_timeout"}, TField{"r_timeout_time"}, TField{"r_endtime"},
          TField{"r_besttime"}, TField{"r_besttime_n"}, TField{"r_mediumtime"}, TField{"r_lastlaptime"},
          TField{"r_endtime_ori"}, TField{"r_besttime_ori"}, TField{"r_besttime_n_ori"}, TField{"r_penaltytime"},
          TField{"r_stopandgo"}, TField{"r_timeonbestheat"}, TField{"r_standard_deviation"}}},
        {27, &TQOR_SectionData::Columns, &Make<TQOR_SectionData>,
         {TField{"sortindex"}, Ref("event_id", TRef::Event, true), Ref("section_id", TRef::Section, true),
          Ref("parent_id", TRef::Section, false), Ref("track_id", TRef::Track, false), TField{"auxiliary"},
          TField{"max_registrations"}, TField{"entryfee"}, TField{"agegroupentryfee"}, TField{"youthentryfee"},
          TField{"juniorentryfee"}, TField{"seniorentryfee"}}},
        {28, &TQOR_TimeTable::Columns, &Make<TQOR_TimeTable>, TimeTableFields(), true, false, TKeep::TimeTable},
        {29, &TQOR_TimeTableConfig::Columns, &Make<TQOR_TimeTableConfig>,
         {Ref("timetable_id", TRef::TimeTable, true), Ref("section_id", TRef::Section, false),
          TField{"participants"}, TField{"p_timedelay"}, TField{"t_timedelay"}, TField{"q_timedelay"},
          TField{"f_timedelay"}}},
        // group_id holds a group key: it follows the group map like every
        // other group reference (a key of the exporting database would point
        // at an unrelated group here). heat_id is a heat number.
        {30, &TQOR_TimeTableItem::Columns, &Make<TQOR_TimeTableItem>,
         {Ref("timetable_id", TRef::TimeTable, true), Ref("section_id", TRef::Section, false),
          Ref("group_id", TRef::Group, false), TField{"heat_id"}, TField{"type"}, TField{"section"},
          TField{"group"}, TField{"heat"}, TField{"marshals"}, TField{"break"}, TField{"report_group"},
          TField{"report_heat"}, TField{"counted"}, TField{"groupnr"}, TField{"heatnr"}, TField{"finalchar"},
          TField{"subfinalnr"}, TField{"icon"}, TField{"position"}, TField{"race_time"}, Now("start_time"),
          Now("end_time"), TField{"applied"}, TField{"manually_set"}, TField{"calculated"}, TField{"special_item"},
          WithDefault("backgroundcolor", QStringLiteral("#FFFF00"))}},
        {31, &TQOR_FrequencyHistory::Columns, &Make<TQOR_FrequencyHistory>,
         {Ref("event_id", TRef::NewEvent, false), Ref("section_id", TRef::Section, true),
          Ref("pilot_id", TRef::Registration, true), TField{"frequency1"}, TField{"frequency2"},
          TField{"frequencytype1"}, TField{"frequencytype2"}, Now("exchange_date")},
         false, false, TKeep::Nothing, true},
    };
    return readers;
}

const TTableReader *FindTableReader(int dataKind)
{
    for (const TTableReader &reader : TableReaders()) {
        if (reader.dataKind == dataKind)
            return &reader;
    }
    return nullptr;
}

// ---- Rows in their stored form --------------------------------------------

// Turns the values of one document row into an entity as if the row had
// been loaded from the entity's table: every column the map reads is bound
// to a one-row select and the column map reads that row.
class TStoredRow {
public:
    TStoredRow(TNexus_ServerEngine &engine, const TTableReader &tableReader)
        : m_defaults(tableReader.create(engine))
    {
        const TColumnMap &map = tableReader.columns();
        const std::vector<TColumn> &columns = map.GetColumns();
        for (const TColumn &column : columns) {
            if (column.IsRead())
                m_selected.push_back(&column);
        }
        m_fieldOf.assign(m_selected.size(), nullptr);
        for (const TField &field : tableReader.fields) {
            const QString name = QString::fromLatin1(field.column);
            bool found = false;
            for (size_t i = 0; i < m_selected.size(); ++i) {
                if (m_selected[i]->name == name) {
                    m_fieldOf[i] = &field;
                    found = true;
                }
            }
            if (!found)
                throw std::logic_error("event table reader names a column its entity does not read: "
                                       + name.toStdString());
        }
        m_binder = std::make_unique<TRowBinder>(engine.GetDatabase(), map, m_selected);
    }

    // Fills the entity: no key, sync key and locked as given, every column
    // the reader lists from the row (references as resolved), every other
    // column its default.
    template <class Resolved>
    void Fill(TBaseObject &entity, const TXMLNode *row, int32_t syncKey, bool locked, Resolved resolved)
    {
        TSqliteStatement &statement = m_binder->Statement();
        for (size_t i = 0; i < m_fieldOf.size(); ++i) {
            const int parameter = static_cast<int>(i) + 1;
            const TField *field = m_fieldOf[i];
            const TColumn &column = *m_selected[i];
            const QString &element = column.name;
            if (!field)
                column.bind(*m_defaults, statement, parameter);
            else if (field->ref != TRef::None)
                statement.BindInt(parameter, resolved(*field, element));
            else
                BindValue(statement, parameter, column.kind, *field, element, row);
        }
        entity.SetKey(0);
        entity.SetSyncKey(syncKey);
        entity.SetLocked(locked);
        m_binder->Read(entity);
    }

private:
    static void BindValue(TSqliteStatement &statement, int parameter, TColumnKind kind, const TField &field,
                          const QString &name, const TXMLNode *row)
    {
        const QVariant &value = field.value;
        const bool given = field.kind == TDefault::Value;
        switch (kind) {
        case TColumnKind::Integer:
        case TColumnKind::Int64:
            statement.BindInt(parameter,
                              TImportXMLFile::ReadInt64(row, name, given ? value.toLongLong() : int64_t(0)));
            break;
        case TColumnKind::Boolean:
            statement.BindBool(parameter, TImportXMLFile::ReadBoolean(row, name, given && value.toBool()));
            break;
        case TColumnKind::Real: {
            bool ok = false;
            const double read = TImportXMLFile::ReadText(row, name).trimmed().toDouble(&ok);
            statement.BindDouble(parameter, ok ? read : (given ? value.toDouble() : 0.0));
            break;
        }
        case TColumnKind::DateTime: {
            QDateTime fallback;
            if (field.kind == TDefault::Now)
                fallback = WallClockNow();
            else if (given)
                fallback = value.toDateTime();
            else
                fallback = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
            statement.BindDateTime(parameter, TImportXMLFile::ReadDateTime(row, name, fallback));
            break;
        }
        case TColumnKind::Text:
        case TColumnKind::ForeignKey:
            statement.BindText(parameter, TImportXMLFile::ReadText(row, name, given ? value.toString() : QString()));
            break;
        case TColumnKind::Blob:
            statement.BindNull(parameter);
            break;
        }
    }

    std::unique_ptr<TBaseObject> m_defaults;
    // The columns the map reads, in the order of the select's parameters,
    // and the field that reads each (none: the default).
    std::vector<const TColumn *> m_selected;
    std::vector<const TField *> m_fieldOf;
    std::unique_ptr<TRowBinder> m_binder;
};

// The event's identity across exports from the index's IdentKey: a whole
// number; an index without one gets a new key, made as every f_key is.
// False for a text that is no whole number.
bool ReadIdentKey(const QString &text, int64_t &foreignKey)
{
    const QString identKey = text.trimmed();
    if (identKey.isEmpty()) {
        foreignKey = TBaseObject::NewForeignKey();
        return true;
    }
    bool ok = false;
    foreignKey = identKey.toLongLong(&ok, 10);
    return ok;
}

// Whether the archive holds the entry at its top level (letter case
// ignored, as the archive's look-up goes).
bool HasTopLevelEntry(const TZipArchive &archive, const QString &name)
{
    for (int i = 0; i < archive.Count(); ++i) {
        if (archive.GetEntry(i)->Path().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An event's date from an index date; an index without one gives now.
QDateTime IndexDate(const QDate &date)
{
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : WallClockNow();
}

} // namespace

// ---- The step ----------------------------------------------------------------

TArchiveEventMaps &TImportQORFile::EventMaps()
{
    if (!m_eventMaps)
        m_eventMaps = std::make_unique<TArchiveEventMaps>();
    return *m_eventMaps;
}

bool TImportQORFile::PrepareEventTables()
{
    m_eventTablesPrepared = false;
    m_archivedEventKey = 0;
    TCore_MasterData *masterData = Services().MasterData;
    TCore_ArchiveManager *archive = Services().ArchiveManager;
    if (!masterData || !archive)
        return false;
    if (TQOR_Event *held = masterData->Events().FindFirstNotArchived()) {
        ShowStatus(Text(TextId(0x3111)) + QStringLiteral(" > ") + held->GetEventName());
        const uint32_t heldKey = held->GetKey();
        if (!archive->ArchiveEvent(*held))
            return false;
        m_archivedEventKey = heldKey;
    }
    ShowStatus(Text(TextId(0x3112)));
    m_eventTablesPrepared = archive->ResetEventTables();
    return m_eventTablesPrepared;
}

QString TImportQORFile::ArchiveEventFailure() const
{
    QString text = Text(TextId(0x319C));
    const TCore_ArchiveManager *archive = Services().ArchiveManager;
    if (archive && !archive->LastError().isEmpty())
        text += u'\n' + archive->LastError();
    return text;
}

void TImportQORFile::ImportEventData(int flags)
{
    // The master data the event refers to come first. The merge flags go no
    // further: every accepted row of the event is inserted.
    ImportMasterData(flags);

    if (!Job() || !m_archive)
        return;
    const QString listName = ArchivePartListName(TArchivePart::EventData);
    if (!HasTopLevelEntry(*m_archive, listName))
        return;
    QByteArray listBytes;
    if (!m_archive->ExtractToStream(listName, listBytes))
        throw TImportError(FillPlaceholders(Text(TextId(0x3189)), {listName}));
    TFileSyncList list(Services().ProgramFolder);
    list.ReadFromBytes(listBytes, Job()->ArchiveEncoding);
    if (list.DataCount() == 0)
        return;

    // Nothing is archived for an event that cannot be made.
    int64_t identKey = 0;
    if (!ReadIdentKey(Job()->Event.IdentKey, identKey))
        throw TImportError(FillPlaceholders(Text(TextId(0x318D)), {Job()->Event.IdentKey}));
    // The factory prepares the event tables before its transaction (the
    // swap of the event database cannot happen inside one).
    if (!m_eventTablesPrepared && !PrepareEventTables())
        throw TImportError(ArchiveEventFailure());

    struct TMapsGuard {
        TImportQORFile &file;
        ~TMapsGuard() { file.ClearKeyMaps(); }
    } mapsGuard{*this};
    ClearKeyMaps();
    m_newEventKey = 0;
    m_newEventKey = CreateImportedEvent();

    for (int i = 0; i < list.DataCount(); ++i) {
        const TFileSyncItem *item = list.GetData(i);
        const QString entryName = item->EntryName();
        TXMLNode *table = LoadDataFile(entryName);
        // The archive was checked whole before the run: a document that
        // does not load now is a fault of the source, not a row to skip.
        if (!table)
            throw TImportError(FillPlaceholders(Text(TextId(0x318A)), {entryName}));
        const int kind = Job()->DataKind;
        if (table->ChildCount() > 0 && FindTableReader(kind)) {
            ShowStatus(Text(TextId(0x310E)) + QStringLiteral(" > ") + item->FileName);
            ReadEventRows(kind, table, false);
        }
        ClearDocument();
        RowDone(true);
    }
    // The event list's listeners hear of the new event once the run's
    // transaction committed (the factory tells them).
}

uint32_t TImportQORFile::CreateImportedEvent()
{
    m_migrationSteps.clear();
    TCore_MasterData *masterData = Services().MasterData;
    if (!Job() || !masterData || !Services().Engine)
        throw TImportError(Text(TextId(0x319C)));
    const TArchiveEventInfo &info = Job()->Event;

    int64_t foreignKey = 0;
    if (!ReadIdentKey(info.IdentKey, foreignKey))
        throw TImportError(FillPlaceholders(Text(TextId(0x318D)), {info.IdentKey}));

    bool copy = false;
    if (info.IsTemplate && Services().Host && Services().Host->AskTemplateCopy()) {
        foreignKey = TBaseObject::NewForeignKey();
        copy = true;
    }

    // The same event imported before is replaced; its archive file stays.
    TQOR_EventList &events = masterData->Events();
    while (events.DeleteByForeignKey(foreignKey)) {
    }

    auto event = std::make_unique<TQOR_Event>(*Services().Engine);
    event->SetEventName(info.EventName);
    event->SetBlock(info.BlockName);
    event->SetEventType(info.EventType);
    event->SetEventTypeName(info.EventTypeName);
    event->SetEventNumber(static_cast<uint16_t>(info.EventNumber));
    event->SetSports(static_cast<uint16_t>(info.Sports));
    event->SetReportPrefix(info.ReportPrefix);
    event->SetReportVersion(info.ReportVersion);
    event->SetLogo(info.OverrideLogo);
    event->SetRaceDirector(info.RaceDirector);
    event->SetTimekeeper(info.Timekeeper);
    event->SetSportCommission(info.SportCommission);
    event->SetTechnicalInspector(info.TechnicalInspector);
    event->SetCustomField(info.CustomField);
    event->SetHostId(masterData->FindHostBySyncKey(info.HostKey));
    event->SetTransponderSet(
        masterData->TransponderSets().FindByKey(masterData->FindTransponderSetBySyncKey(info.TranspoderSetKey)));
    event->SetDates(IndexDate(info.StartDate), IndexDate(info.EndDate));
    // The logo once the name of its report folder is complete.
    event->SetLogoFile(info.FileName, LogoPicture::EventLogoPrintSize(*event, info.FileName));

    int version = info.Version;
    if (version <= 16)
        m_migrationSteps << QStringLiteral("17");
    if (version > 34)
        version = 34;
    event->SetVersion(version);

    event->SetZovov(info.Activated);
    event->SetRegistration(info.Registration);
    event->SetOpenRegistration(IndexDate(info.OpenRegistration));
    event->SetCloseRegistration(IndexDate(info.CloseRegistration));
    event->SetTransferClubs(info.TransferClubs);
    event->SetTransferTeams(info.TransferTeams);
    event->SetWaitingList(info.Waitinglist);
    event->SetShowWaitingList(info.ShowWaitinglist);
    event->SetMaxRegistrations(static_cast<uint16_t>(info.MaxRegistrations));
    event->SetAccountRequired(info.AccountRequired);
    event->SetPayPal(info.Paypal);
    event->SetEntryFee(static_cast<uint16_t>(info.EntryFee));
    event->SetCurrency(info.Currency);
    event->SetCustomerLink(info.CustomerLink);
    event->SetSectionEntryFee(info.SectionEntryFee);
    event->SetLimitBySection(info.LimitBySection);
    event->SetArchived(false);

    event->Insert();
    event->SetForeignKey(foreignKey);
    if (copy) {
        event->SetZovov(false);
        event->SetRegistration(false);
        event->SetEventName(
            FillPlaceholders(QStringLiteral("%s \"%s\""), {Text(TextId(0x3101)), info.EventName}));
    }
    event->Update();
    event->BindHost(masterData->Hosts());
    const uint32_t key = event->GetKey();
    events.Add(std::move(event), true);
    m_newEventKey = key;
    return key;
}

// ---- Key maps ------------------------------------------------------------------

uint32_t TImportQORFile::MapGroup(int32_t archiveKey) const
{
    return m_eventMaps ? m_eventMaps->Groups.value(archiveKey, 0) : 0;
}

uint32_t TImportQORFile::MapPilot(int32_t archiveKey) const
{
    if (!m_eventMaps)
        return 0;
    const TArchiveEventMaps &maps = *m_eventMaps;
    const int index = maps.PilotByArchiveKey.value(archiveKey, -1);
    if (index < 0)
        return 0;
    const TArchiveEventMaps::TPilotRow &row = maps.Pilots[size_t(index)];
    if (row.GroupKey != 0)
        return row.NewKey;
    // A row without group: the seat of the same entry and group type that
    // has one.
    const int seated =
        maps.SeatedPilotByEntry.value(TArchiveEventMaps::EntryKey(row.RegistrationKey, row.GroupType), -1);
    return seated < 0 ? 0 : maps.Pilots[size_t(seated)].NewKey;
}

uint32_t TImportQORFile::MapEvent(int32_t archiveKey) const
{
    if (!Job() || m_newEventKey == 0)
        return 0;
    return archiveKey == Job()->Event.EventKey ? m_newEventKey : 0;
}

uint32_t TImportQORFile::MapTimeTable(int32_t archiveKey) const
{
    return m_eventMaps ? m_eventMaps->TimeTables.value(archiveKey, 0) : 0;
}

void TImportQORFile::ClearKeyMaps()
{
    if (m_eventMaps)
        m_eventMaps->Clear();
}

// ---- The table readers ---------------------------------------------------------

void TImportQORFile::ReadEventRows(int dataKind, TXMLNode *table, bool setTotal)
{
    const TTableReader *tableReader = FindTableReader(dataKind);
    TNexus_ServerEngine *engine = Services().Engine;
    if (!tableReader || !table || !engine)
        return;
    const int rowCount = table->ChildCount();
    if (setTotal)
        Total = rowCount;

    TArchiveEventMaps &maps = EventMaps();
    if (!maps.LookupsBuilt && Services().MasterData) {
        // Master data by sync key, first match in list order as the master
        // data's own look-ups go, built once for the step: the tables of an
        // event refer to the same few sections and entries on every row.
        const TCore_MasterData &data = *Services().MasterData;
        const auto add = [](QHash<int32_t, uint32_t> &hash, const TBaseObject &item) {
            if (item.GetSyncKey() != 0 && !hash.contains(item.GetSyncKey()))
                hash.insert(item.GetSyncKey(), item.GetKey());
        };
        for (int i = 0; i < data.Sections().Count(); ++i)
            add(maps.SectionBySync, *data.Sections()[i]);
        for (int i = 0; i < data.Users().Count(); ++i) {
            const TQOR_UserAddsList &entries = data.Users()[i]->Pilots();
            for (int j = 0; j < entries.Count(); ++j)
                add(maps.RegistrationBySync, *entries[j]);
        }
        for (int i = 0; i < data.Hosts().Count(); ++i) {
            const TQOR_TrackList &tracks = data.Hosts()[i]->Tracks();
            for (int j = 0; j < tracks.Count(); ++j)
                add(maps.TrackBySync, *tracks[j]);
        }
        maps.LookupsBuilt = true;
    }

    const int32_t ownEvent = Job() ? Job()->Event.EventKey : 0;
    TStoredRow stored(*engine, *tableReader);
    std::unique_ptr<TBaseObject> entity = tableReader->create(*engine);

    for (int r = 0; r < rowCount; ++r) {
        const TXMLNode *row = table->Child(r);
        if (tableReader->onlyOwnEvent && ReadInteger(row, QStringLiteral("event_id")) != ownEvent) {
            // Another event's history: not this import's business.
            CheckStop();
            Yield();
            continue;
        }

        bool missing = false;
        const auto resolve = [&](const TField &field, const QString &element) -> int64_t {
            const int32_t archiveKey = ReadInteger(row, element);
            uint32_t key = 0;
            switch (field.ref) {
            case TRef::None:
                return archiveKey;
            case TRef::Group:
                key = MapGroup(archiveKey);
                break;
            case TRef::Pilot:
                key = MapPilot(archiveKey);
                break;
            case TRef::Event:
                key = MapEvent(archiveKey);
                break;
            case TRef::NewEvent:
                key = m_newEventKey;
                break;
            case TRef::Section:
                key = maps.SectionBySync.value(archiveKey, 0);
                break;
            case TRef::Registration:
                key = maps.RegistrationBySync.value(archiveKey, 0);
                break;
            case TRef::Track:
                key = maps.TrackBySync.value(archiveKey, 0);
                break;
            case TRef::TimeTable:
                key = MapTimeTable(archiveKey);
                break;
            }
            if (key == 0 && field.required)
                missing = true;
            return key;
        };

        const int32_t archiveKey = ReadInteger(row, QStringLiteral("key"));
        const bool locked = tableReader->readsLocked && ReadBoolean(row, QStringLiteral("locked"));
        stored.Fill(*entity, row, tableReader->keyIsSyncKey ? archiveKey : 0, locked, resolve);
        if (missing) {
            ++SkippedExisting;
            EndRow();
            continue;
        }

        const uint32_t newKey = entity->Insert();
        ++Inserted;
        switch (tableReader->keep) {
        case TKeep::Nothing:
            break;
        case TKeep::Group:
            if (!maps.Groups.contains(archiveKey))
                maps.Groups.insert(archiveKey, newKey);
            break;
        case TKeep::TimeTable:
            if (!maps.TimeTables.contains(archiveKey))
                maps.TimeTables.insert(archiveKey, newKey);
            break;
        case TKeep::Pilot: {
            const auto &pilot = static_cast<const TQOR_Pilot &>(*entity);
            TArchiveEventMaps::TPilotRow kept;
            kept.ArchiveKey = archiveKey;
            kept.NewKey = newKey;
            kept.GroupKey = pilot.GetGroupId();
            kept.RegistrationKey = pilot.GetPilotId();
            kept.GroupType = pilot.GetGroupType();
            const int index = int(maps.Pilots.size());
            maps.Pilots.push_back(kept);
            if (!maps.PilotByArchiveKey.contains(archiveKey))
                maps.PilotByArchiveKey.insert(archiveKey, index);
            const uint64_t entry = TArchiveEventMaps::EntryKey(kept.RegistrationKey, kept.GroupType);
            if (kept.GroupKey != 0 && !maps.SeatedPilotByEntry.contains(entry))
                maps.SeatedPilotByEntry.insert(entry, index);
            break;
        }
        }
        EndRow();
    }
}
