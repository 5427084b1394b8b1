/*
 * Builds the rows of a table export from the master data or the open event and saves them as a CSV
 * text file or an Excel workbook. An export method first gets the grid's columns ready for its
 * kind, then walks the records; each record becomes a row of cells that carry a field name, a form
 * and a raw value. The row goes to a sink, which here writes the display text and the sheet value
 * of each cell into the grid. Saving is a separate, later call that writes what the grid then
 * holds. The grid, the prepared kind and the map from field to column are shared by these steps
 * and must match each other.
 */
#include "exchange/ExportCsv.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "exchange/DataExport.h"
#include "exchange/GridData.h"
#include "exchange/ImportFill.h"
#include "model/Block.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/OnlineManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/FinalTable.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "race/TableManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Causes of a failed table export.
constexpr int kTextNoActiveEvent = TextId(0x31AC);
// Chosen by RequireActiveEvent when an active event exists but the host has a different one open.
constexpr int kTextOtherEventOpen = TextId(0x31AD);
// Takes two values in this order: the file name, then the folder.
constexpr int kTextFileNotWritten = TextId(0x31AE);
// Takes two values in this order: the file name, then the number of records in the grid.
constexpr int kTextExcelTooLong = TextId(0x31AF);

// The most records an Excel 97-2003 sheet takes below its header row.
constexpr int kMaxXlsSheetRecords = 65535;

// The association result list's columns: these names are the header.
const QStringList &AssociationColumns()
{
    // EventRows picks these names by index, 0 for the licence code up to 9 for the host, so a
    // change of order or number here needs the same change there.
    static const QStringList names{
        QStringLiteral("Mitgliedernummer"), QStringLiteral("Name"),  QStringLiteral("Vorname"),
        QStringLiteral("Rennen"),           QStringLiteral("Lauf"),  QStringLiteral("Klasse"),
        QStringLiteral("Punktesystem"),     QStringLiteral("Datum"), QString::fromUtf8("G\u00fcltig f\u00fcr"),
        QStringLiteral("Ausrichter"),
    };
    return names;
}

// These kinds walk the persons list in PersonRows and need no open event.
bool IsPersonKind(int kind)
{
    return kind == ExportKind::kPersons || kind == ExportKind::kRegistrations ||
           kind == ExportKind::kPersonsWithRegistrations;
}

// A range test: a new kind numbered between these two counts as an event kind, so BeginExport asks
// for an active event and WalkRows sends it to EventRows.
bool IsEventKind(int kind) { return kind >= ExportKind::kParticipants && kind <= ExportKind::kAssociationResults; }

// Kinds whose rows are registrations shown with their person.
bool IsCombinedKind(int kind)
{
    // PrepareColumns adds the user_adds columns behind those of the main table for these kinds.
    // Plain registrations are not among them because user_adds already is their main table.
    return kind == ExportKind::kPersonsWithRegistrations || kind == ExportKind::kParticipants ||
           kind == ExportKind::kQualyRanking || kind == ExportKind::kFinalRanking;
}

// The main table of a kind; empty for kind 17 and unknown kinds.
QString MainTable(int kind)
{
    // The kinds that show a person with a registration start from "users"; their registration
    // columns come from the second table that PrepareColumns adds. An empty answer makes WalkRows
    // stop without a row.
    switch (kind) {
    case ExportKind::kPersons:
    case ExportKind::kPersonsWithRegistrations:
    case ExportKind::kParticipants:
    case ExportKind::kQualyRanking:
    case ExportKind::kFinalRanking: return QStringLiteral("users");
    case ExportKind::kRegistrations: return QStringLiteral("user_adds");
    case ExportKind::kClubs: return QStringLiteral("clubs");
    case ExportKind::kTeams: return QStringLiteral("team");
    case ExportKind::kSections: return QStringLiteral("sections");
    case ExportKind::kHosts: return QStringLiteral("host");
    case ExportKind::kTracks: return QStringLiteral("track");
    case ExportKind::kCountries: return QStringLiteral("country_code");
    case ExportKind::kFrequencies: return QStringLiteral("frequency");
    case ExportKind::kBlocks: return QStringLiteral("association");
    default: return QString();
    }
}

// The status name of a kind (the event kinds name theirs per section).
QString StatusName(int kind)
{
    // WalkRows and PersonRows show this text once, before their first row. An event kind gets an
    // empty string here, since EventRows puts its own text together with the section's name.
    switch (kind) {
    case ExportKind::kPersons:
    case ExportKind::kPersonsWithRegistrations: return QStringLiteral("Userdata");
    case ExportKind::kRegistrations: return QStringLiteral("Pilotdata");
    case ExportKind::kClubs: return QStringLiteral("Clubdata");
    case ExportKind::kTeams: return QStringLiteral("Teamdata");
    case ExportKind::kSections: return QStringLiteral("Sectiondata");
    case ExportKind::kHosts: return QStringLiteral("Hostdata");
    case ExportKind::kTracks: return QStringLiteral("Trackdata");
    case ExportKind::kCountries: return QStringLiteral("Countrydata");
    case ExportKind::kFrequencies: return QStringLiteral("Frequencydata");
    case ExportKind::kBlocks: return QStringLiteral("Blockdata");
    default: return QString();
    }
}

} // namespace

// The services are moved into the base, so the grid must take its texts from Services() and not
// from the parameter, which has been emptied by then.
TExportCSVFile::TExportCSVFile(TImportServices services)
    : TExportBaseFile(std::move(services)),
      m_grid(std::make_unique<TGridData>(Services().Texts))
{
    // Without a Parameter the grid keeps the format it was created with. PrepareColumns reads the
    // format again, so a changed setting takes effect the next time the columns are built.
    if (Services().Parameter)
        m_grid->Format() = TGridFormat::FromParameter(*Services().Parameter);
}

// Defined here because the unique_ptr needs the complete TGridData type to delete the grid.
TExportCSVFile::~TExportCSVFile() = default;

// SaveTable uses this as the data name of the workbook. Persons with registrations share the table
// "users" with plain persons, so they are told apart as "userdata" and "users". A kind without a
// table, also the -1 of columns not prepared, gives "Sheet1".
QString TExportCSVFile::DataName(int exportKind)
{
    // The combined and event kinds have names of their own; the others are
    // named by their table.
    switch (exportKind) {
    case ExportKind::kPersonsWithRegistrations: return QStringLiteral("userdata");
    case ExportKind::kParticipants: return QStringLiteral("participants");
    case ExportKind::kQualyRanking: return QStringLiteral("qualy_ranking");
    case ExportKind::kFinalRanking: return QStringLiteral("final_ranking");
    case ExportKind::kAssociationResults: return QStringLiteral("association_results");
    default: break;
    }
    const QString table = MainTable(exportKind);
    return table.isEmpty() ? QStringLiteral("Sheet1") : table;
}

// ---- Columns ---------------------------------------------------------------------------

QStringList TExportCSVFile::TableColumns(const QString &table) const
{
    // Raises when there is no engine, the table is unknown or closed, or it has no columns.
    // PrepareColumns turns this into false; out of the row walkers it reaches the caller of the
    // export.
    const TNexusTable *found = Services().Engine ? Services().Engine->FindTable(table) : nullptr;
    if (!found || !found->IsOpen() || found->GetColumns().isEmpty())
        throw std::runtime_error("the table " + table.toStdString() + " is not open");
    return found->GetColumns();
}

// Adds the column of one field and records which column the field belongs to. The map holds column
// names and not positions, so it stays right when PrepareColumns moves a column afterwards.
void TExportCSVFile::AddKindColumn(const QString &fieldName, int kindArgument)
{
    if (!TGridData::IsExportableField(fieldName, kindArgument))
        return;
    // The grid may decline to add a column, for instance when its caption is taken already.
    // Comparing the count before and after shows which of the two happened.
    const int before = m_grid->GetFieldCount();
    // The callers pass 18 for the fields of a second table, user_adds or g_scheme; these are added
    // without a kind. Any other argument is the export kind itself and goes on to the grid.
    if (kindArgument == 18)
        m_grid->AddExportField(fieldName);
    else
        m_grid->AddExportFieldOfKind(fieldName, kindArgument);
    if (m_grid->GetFieldCount() > before) {
        // A new column is expected at the end of the grid, so the last name is the one just made.
        // This must be read before any column is moved.
        m_columnOfField.insert(fieldName, m_grid->GetFieldName(m_grid->GetFieldCount() - 1));
        m_ownsColumn.insert(fieldName);
        return;
    }
    // Its caption names a column another field made: the column is shared.
    QString caption = m_grid->GetFieldCaption(fieldName);
    // Quotes around the caption are taken off, so that "Name" with its quotes is looked up as the
    // bare word Name.
    while (caption.startsWith(u'"'))
        caption.remove(0, 1);
    while (caption.endsWith(u'"'))
        caption.chop(1);
    // The field is mapped but not entered in m_ownsColumn. IsFieldMarked can then answer for it,
    // while ExportKindRows leaves its value out and the owner's value in that column is not
    // overwritten.
    if (m_grid->IndexOfField(caption) >= 0)
        m_columnOfField.insert(fieldName, caption);
}

// Builds the columns in the order they are shown: the rank, the main table, the second table, and
// last the section moved to the front. Answers false when a table is not open.
bool TExportCSVFile::PrepareColumns(int exportKind)
{
    // Reset before anything can fail, so that after a failure EnsureColumns does not take
    // half-built columns for finished ones.
    m_preparedKind = -1;
    m_columnOfField.clear();
    m_ownsColumn.clear();
    try {
        // Clearing drops the old columns along with the user's marks on them, which is why
        // ExportKindRows saves the marks before it calls this for a repeated run.
        m_grid->Clear();
        if (Services().Parameter)
            m_grid->Format() = TGridFormat::FromParameter(*Services().Parameter);
        const QString main = MainTable(exportKind);
        // The rank is no field of a table. It is added before the others so that it becomes column
        // 0.
        if (exportKind == ExportKind::kQualyRanking || exportKind == ExportKind::kFinalRanking)
            AddKindColumn(QStringLiteral("ranking"), exportKind);
        if (!main.isEmpty()) {
            for (const QString &column : TableColumns(main))
                AddKindColumn(column, exportKind);
        }
        if (IsCombinedKind(exportKind)) {
            // The user_id is left out because the person's own columns stand in the same row;
            // EventRows and PersonRows leave it out of their combined rows as well.
            for (const QString &column : TableColumns(QStringLiteral("user_adds")))
                if (column != QLatin1String("user_id"))
                    AddKindColumn(column, 18);
        } else if (exportKind == ExportKind::kTracks) {
            for (const QString &column : TableColumns(QStringLiteral("g_scheme")))
                AddKindColumn(column, 18);
        }
        // The section becomes the first column, or the second one behind the rank. This has to
        // wait until the user_adds columns exist.
        if (exportKind == ExportKind::kPersonsWithRegistrations || exportKind == ExportKind::kParticipants)
            m_grid->MoveExportField(QStringLiteral("section_id"), 0);
        else if (exportKind == ExportKind::kQualyRanking || exportKind == ExportKind::kFinalRanking)
            m_grid->MoveExportField(QStringLiteral("section_id"), 1);
        if (exportKind == ExportKind::kAssociationResults) {
            // These names are the header itself, never a caption.
            for (const QString &name : AssociationColumns()) {
                // The ten columns are made straight from the list, without the test for exportable
                // fields. Each name serves as field name too, because EventRows labels its cells
                // with these names.
                TFieldItem *item = m_grid->AddField(name);
                item->FieldName = name;
                m_columnOfField.insert(name, item->Name);
                m_ownsColumn.insert(name);
            }
        }
        // Set only after the last column is in place, so a kind found here stands for a complete
        // set of columns.
        m_preparedKind = exportKind;
        return true;
    } catch (...) {
        // Every exception ends here as a plain false. The grid may then hold part of the columns,
        // but m_preparedKind still is -1.
        return false;
    }
}

// Columns already built for this kind are kept, together with the marks the user set on them. A
// grid without columns is built again even when the kind matches.
void TExportCSVFile::EnsureColumns(int exportKind)
{
    if (m_preparedKind == exportKind && m_grid->GetFieldCount() > 0)
        return;
    if (!PrepareColumns(exportKind))
        throw std::runtime_error("the columns of the export cannot be prepared");
}

// Asks by the table's field name, not by caption. Fields that share a column get the same answer,
// and a field that has no column counts as not marked.
bool TExportCSVFile::IsFieldMarked(const QString &fieldName) const
{
    const auto found = m_columnOfField.constFind(fieldName);
    if (found == m_columnOfField.constEnd())
        return false;
    const int index = m_grid->IndexOfField(found.value());
    const TFieldItem *item = index >= 0 ? m_grid->Columns().Get(index) : nullptr;
    return item && item->Export;
}

// ---- Values ----------------------------------------------------------------------------

QString TExportCSVFile::CellText(const TExportCell &cell, bool typed) const
{
    // The form decides how the raw value is written. With typed false the text follows the user's
    // format settings; with typed true it has one fixed form whatever the settings are.
    switch (cell.Form) {
    case TCellForm::Boolean: return FormatBoolean(cell.Value.toBool(), typed);
    case TCellForm::Date:
        // No date stays empty rather than becoming a made-up day.
        return cell.Value.toDateTime().isValid() ? FormatDate(typed, cell.Value.toDateTime()) : QString();
    // Clock and Day pass true whatever the caller asked for, so their text is the same in every
    // output and does not follow the user's pattern.
    case TCellForm::Clock: return FormatTime(true, cell.Value.toDateTime());
    case TCellForm::Day: return FormatDate(true, cell.Value.toDateTime());
    case TCellForm::Number:
        // The stored type picks the conversion: unsigned values keep their full range, and signed
        // ones such as a track length or a channel keep their sign.
        return cell.Value.typeId() == QMetaType::ULongLong ? QString::number(cell.Value.toULongLong())
                                                            : QString::number(cell.Value.toLongLong());
    case TCellForm::Seconds:
        // The raw value counts milliseconds. A lock time of 10000 is written as "10000" when
        // typed, while the display text shows it as seconds.
        return typed ? QString::number(cell.Value.toULongLong())
                     : ImportFill::LockTimeSecondsText(cell.Value.toULongLong());
    case TCellForm::Text:
    default: return cell.Value.toString();
    }
}

// Gives the value a workbook cell shows as a number, a date or a time. An invalid QVariant means
// the cell has no such value and only its text from CellText.
QVariant TExportCSVFile::SheetValue(const TExportCell &cell)
{
    switch (cell.Form) {
    case TCellForm::Number: return cell.Value;
    // 10000 milliseconds become 10.0 here. Dividing by a double keeps fractions, so 2500 gives
    // 2.5.
    case TCellForm::Seconds:
        // A number cell of seconds; the import reads every whole number up
        // to the longest lock time as seconds (LockTimeCellValue).
        return double(cell.Value.toULongLong()) / 1000.0;
    case TCellForm::Date:
    case TCellForm::Day: {
        // The zero date value is the program's empty date: an empty cell.
        const QDateTime when = cell.Value.toDateTime();
        // The empty string makes a valid QVariant, unlike the QVariant() that text cells return,
        // so the empty date is still a sheet value of its own and does not look like a missing
        // one.
        if (!when.isValid() || when.date() == QDate(1899, 12, 30))
            return QString();
        // Only the day is kept; a time of day stored with the value does not reach the sheet.
        return when.date();
    }
    case TCellForm::Clock: {
        // The date part is dropped because a clock value has only a base day there, such as the
        // 30.12.1899 that WalkRows uses for its default start delay. An invalid value has no valid
        // time and gives no sheet value.
        const QTime time = cell.Value.toDateTime().time();
        return time.isValid() ? QVariant(time) : QVariant();
    }
    case TCellForm::Boolean:
    case TCellForm::Text:
    default: return QVariant();
    }
}

namespace {

// The text of a contact-like record's field, by the names the tables use
// (clubs, team, host, association); false for another field.
template <class Entity>
bool ContactText(const Entity &entity, const QString &field, QString &text)
{
    // The tables use different names for the same thing, so "address", "adresse" and "clubadresse"
    // all map to 2. The map is built once for each entity type, at the first call.
    static const QHash<QString, int> kinds{
        {QStringLiteral("initial"), 0},     {QStringLiteral("clubinitial"), 0}, {QStringLiteral("name"), 1},
        {QStringLiteral("clubname"), 1},    {QStringLiteral("address"), 2},     {QStringLiteral("adresse"), 2},
        {QStringLiteral("clubadresse"), 2}, {QStringLiteral("location"), 3},    {QStringLiteral("ort"), 3},
        {QStringLiteral("clubort"), 3},     {QStringLiteral("contact"), 4},     {QStringLiteral("kontakt"), 4},
        {QStringLiteral("clubkontakt"), 4}, {QStringLiteral("phone"), 5},       {QStringLiteral("clubphone"), 5},
        {QStringLiteral("email"), 6},       {QStringLiteral("clubemail"), 6},   {QStringLiteral("web"), 7},
        {QStringLiteral("clubweb"), 7},     {QStringLiteral("country"), 8},     {QStringLiteral("clubcountry"), 8},
    };
    // An unknown field gives -1, and text stays as the caller set it. All getters named below must
    // exist in the entity type, even for fields its table lacks, since every case is compiled.
    switch (kinds.value(field, -1)) {
    case 0: text = entity.GetInitial(); return true;
    case 1: text = entity.GetName(); return true;
    case 2: text = entity.GetAddress(); return true;
    case 3: text = entity.GetLocation(); return true;
    case 4: text = entity.GetContact(); return true;
    case 5: text = entity.GetPhone(); return true;
    case 6: text = entity.GetEmail(); return true;
    case 7: text = entity.GetWeb(); return true;
    case 8: text = entity.GetCountry(); return true;
    default: return false;
    }
}

// The exportable fields of a table for a kind, in table order.
QStringList ExportableFields(const QStringList &columns, int kindArgument, const QString &leaveOut = QString())
{
    // Applies the same test as AddKindColumn. A row must bring the fields the columns were made
    // from, so both places have to use the same kind argument for a table.
    QStringList fields;
    for (const QString &column : columns)
        if (column != leaveOut && TGridData::IsExportableField(column, kindArgument))
            fields.append(column);
    return fields;
}

} // namespace

// Walks the visible persons and sends one row for each person or, for the two registration kinds,
// one row for each registration. Cancelling raises out of RecordStep and ends the walk between two
// persons.
void TExportCSVFile::PersonRows(int exportKind, const TRowSink &sink)
{
    TCore_MasterData &master = *Services().MasterData;
    // The delimiter stands between last and first name where a field points to a person; a comma
    // is used when there are no settings.
    const QString linkDelimiter = Services().Parameter ? Services().Parameter->LinkDelimiter : QStringLiteral(",");
    const bool combined = exportKind == ExportKind::kPersonsWithRegistrations;
    // Plain registrations have no person columns, so the list stays empty and the loop over it
    // below adds nothing.
    const QStringList personFields =
        exportKind == ExportKind::kRegistrations
            ? QStringList()
            : ExportableFields(TableColumns(QStringLiteral("users")), exportKind);
    // The user_id stays in for plain registrations, where it is the only column that says whose
    // registration it is. Combined rows drop it.
    const QStringList registrationFields =
        exportKind == ExportKind::kPersons
            ? QStringList()
            : ExportableFields(TableColumns(QStringLiteral("user_adds")), 18,
                               combined ? QStringLiteral("user_id") : QString());

    NotifyExporting(StatusName(exportKind));
    TQOR_UserList &persons = master.Users();
    const int count = persons.Count();
    for (int i = 0; i < count; ++i) {
        TQOR_User *person = persons.Item(i);
        // A hidden person gives no row but still takes a step below, so the progress reaches its
        // maximum: with 3 persons of whom 1 is hidden, there are 2 rows and 3 steps.
        if (person->GetVisible()) {
            if (exportKind == ExportKind::kPersons) {
                TExportRow row;
                row.reserve(static_cast<size_t>(personFields.size()));
                for (const QString &field : personFields)
                    row.push_back(PersonCell(*person, field, exportKind));
                sink(row);
            } else {
                // Registrations are loaded when first needed, and before the count is read, as the
                // loop below depends on it.
                if (!person->PilotsLoaded())
                    person->LoadPilots();
                // A person without registrations gives no row here, also when persons and
                // registrations are exported together.
                for (int r = 0; r < person->GetPilotCount(); ++r) {
                    const TQOR_UserAdds *registration = person->GetPilot(r);
                    TExportRow row;
                    row.reserve(static_cast<size_t>(personFields.size() + registrationFields.size()));
                    for (const QString &field : personFields)
                        row.push_back(PersonCell(*person, field, exportKind));
                    for (const QString &field : registrationFields)
                        row.push_back(RegistrationCell(*registration, *person, field, exportKind, linkDelimiter));
                    sink(row);
                }
            }
        }
        // One step for each person and not for each row, so a person with 4 registrations moves
        // the progress by 1.
        RecordStep(i + 1, count);
    }
}

TExportCSVFile::TExportCell TExportCSVFile::PersonCell(const TQOR_User &person, const QString &field,
                                                      int exportKind) const
{
    (void)exportKind;
    TCore_MasterData &master = *Services().MasterData;
    TExportCell cell;
    cell.Field = field;
    // Maps the field names to the case numbers of the switch below; both have to be changed
    // together. The map is static, as this runs for every cell.
    static const QHash<QString, int> kinds{
        {QStringLiteral("last_name"), 0},         {QStringLiteral("first_name"), 1},
        {QStringLiteral("address_street_nr"), 2}, {QStringLiteral("address_zip_code"), 3},
        {QStringLiteral("address_location"), 4},  {QStringLiteral("address_country"), 5},
        {QStringLiteral("phone"), 6},             {QStringLiteral("email"), 7},
        {QStringLiteral("birthday"), 8},          {QStringLiteral("block_nr"), 9},
        {QStringLiteral("club_id"), 10},          {QStringLiteral("is_licenced"), 11},
        {QStringLiteral("lic_code"), 12},         {QStringLiteral("lic_add_on"), 13},
        {QStringLiteral("lic_country_code"), 14}, {QStringLiteral("lic_licenser"), 15},
    };
    // A case that sets no Form leaves the cell with the default form. An unknown field still gives
    // a cell, with empty text, so its column stays in the row.
    switch (kinds.value(field, -1)) {
    case 0: cell.Value = person.GetLastName(); break;
    case 1: cell.Value = person.GetFirstName(); break;
    case 2: cell.Value = person.GetStreet(); break;
    case 3: cell.Value = person.GetZipCode(); break;
    case 4: cell.Value = person.GetLocation(); break;
    case 5: cell.Value = person.GetCountry(); break;
    case 6: cell.Value = person.GetPhone(); break;
    case 7: cell.Value = person.GetEmail(); break;
    // The Date form lets CellText write an empty text when the birthday is not valid.
    case 8:
        cell.Form = TCellForm::Date;
        cell.Value = person.GetBirthday();
        break;
    // The block number and the club id are written as names, since a reader of the file does not
    // have the keys.
    case 9: cell.Value = master.GetBlockName(person.GetBlockNr()); break;
    case 10: cell.Value = master.GetClubName(person.GetClubId()); break;
    case 11:
        cell.Form = TCellForm::Boolean;
        cell.Value = person.GetIsLicenced();
        break;
    case 12: cell.Value = person.GetLicCode(); break;
    case 13: cell.Value = person.GetLicAddOn(); break;
    case 14: cell.Value = person.GetLicCountryCode(); break;
    case 15: cell.Value = person.GetLicLicenser(); break;
    default: cell.Value = QString(); break;
    }
    return cell;
}

// Turns one field of a registration into a cell. Keys of other records are written as names or
// codes: the driver, the mechanic, the team and the section.
TExportCSVFile::TExportCell TExportCSVFile::RegistrationCell(const TQOR_UserAdds &registration,
                                                            const TQOR_User &person, const QString &field,
                                                            int exportKind, const QString &linkDelimiter) const
{
    TCore_MasterData &master = *Services().MasterData;
    // Kind 4 shows the registration's own licence; the others the licence
    // that counts by the LicenceMode setting.
    const bool own = exportKind == ExportKind::kRegistrations;
    TExportCell cell;
    cell.Field = field;
    // Sets form and value together. The value is stored unsigned, which is the type CellText looks
    // for, and a zero is written as "0" and not as an empty cell.
    const auto number = [&cell](qulonglong value) {
        cell.Form = TCellForm::Number;
        cell.Value = value;
    };
    const auto boolean = [&cell](bool value) {
        cell.Form = TCellForm::Boolean;
        cell.Value = value;
    };
    static const QHash<QString, int> kinds{
        {QStringLiteral("user_id"), 0},          {QStringLiteral("mech_id"), 1},
        {QStringLiteral("team_id"), 2},          {QStringLiteral("section_id"), 3},
        {QStringLiteral("is_licenced"), 4},      {QStringLiteral("lic_code"), 5},
        {QStringLiteral("lic_add_on"), 6},       {QStringLiteral("lic_country_code"), 7},
        {QStringLiteral("lic_licenser"), 8},     {QStringLiteral("pilot_nr"), 9},
        {QStringLiteral("frequency_1"), 10},     {QStringLiteral("frequency_2"), 11},
        {QStringLiteral("frequency_3"), 12},     {QStringLiteral("frequency_4"), 13},
        {QStringLiteral("synthesizer"), 14},     {QStringLiteral("active_frequency"), 15},
        {QStringLiteral("transponder_id1"), 16}, {QStringLiteral("transponder_id2"), 17},
        {QStringLiteral("transponder_id3"), 18}, {QStringLiteral("transponder_id4"), 19},
        {QStringLiteral("car_id1"), 20},         {QStringLiteral("car_id2"), 21},
        {QStringLiteral("car_id3"), 22},         {QStringLiteral("car_id4"), 23},
        {QStringLiteral("model"), 24},           {QStringLiteral("engine"), 25},
        {QStringLiteral("body"), 26},            {QStringLiteral("tyres"), 27},
        {QStringLiteral("radio"), 28},           {QStringLiteral("battery"), 29},
        {QStringLiteral("addon"), 30},           {QStringLiteral("sponsor"), 31},
        {QStringLiteral("agegroup"), 32},        {QStringLiteral("level"), 33},
        {QStringLiteral("personal_goal1"), 34},  {QStringLiteral("personal_goal2"), 35},
        {QStringLiteral("skill"), 36},           {QStringLiteral("registered"), 37},
        {QStringLiteral("comment"), 38},
    };
    // The case number is kept in a variable because the frequencies and the car ids calculate
    // their index from it.
    switch (const int kind = kinds.value(field, -1)) {
    // With a comma as delimiter this gives "Last,First", without a space.
    case 0: cell.Value = person.GetLastName() + linkDelimiter + person.GetFirstName(); break;
    case 1: {
        // The mechanic is a person: written in the form the table import
        // finds a person by (last name, link delimiter, first name).
        const TQOR_User *mechanic = registration.GetMechId() ? master.FindUserObject(registration.GetMechId()) : nullptr;
        // An id of 0 is not looked up. It gives an empty text, as does an id that no person has.
        cell.Value = mechanic ? mechanic->GetLastName() + linkDelimiter + mechanic->GetFirstName() : QString();
        break;
    }
    case 2: cell.Value = master.GetTeamName(registration.GetTeamId()); break;
    case 3: cell.Value = master.GetSectionCode(registration.GetSectionId()); break;
    case 4: boolean(own ? registration.GetIsLicenced() : registration.IsLicenced()); break;
    case 5: cell.Value = own ? registration.GetLicCode() : registration.GetLicenceCode(); break;
    case 6: cell.Value = own ? registration.GetLicAddOn() : registration.GetLicenceAddOn(); break;
    case 7: cell.Value = own ? registration.GetLicCountryCode() : registration.GetLicenceCountryCode(); break;
    case 8: cell.Value = own ? registration.GetLicLicenser() : registration.GetLicenser(); break;
    case 9: number(registration.GetPilotNr()); break;
    case 10:
    case 11:
    case 12:
    // The cases 10 to 13 become the indexes 1 to 4: frequency_3 is case 12 and reads frequency 3.
    case 13: number(registration.GetFrequency(kind - 9)); break;
    case 14: boolean(registration.GetSynthesizer()); break;
    case 15: number(registration.GetActiveFrequency()); break;
    case 16: cell.Value = registration.GetTransponder1(); break;
    case 17: cell.Value = registration.GetTransponder2(); break;
    case 18: cell.Value = registration.GetTransponder3(); break;
    case 19: cell.Value = registration.GetTransponder4(); break;
    case 20:
    case 21:
    case 22:
    // The cases 20 to 23 become the indexes 1 to 4: car_id3 is case 22 and reads car id 3.
    case 23: number(registration.GetCarId(kind - 19)); break;
    case 24: cell.Value = registration.GetModel(); break;
    case 25: cell.Value = registration.GetCarEngine(); break;
    case 26: cell.Value = registration.GetBody(); break;
    case 27: cell.Value = registration.GetTyres(); break;
    case 28: cell.Value = registration.GetRadio(); break;
    case 29: cell.Value = registration.GetBattery(); break;
    case 30: cell.Value = registration.GetAddon(); break;
    case 31: cell.Value = registration.GetSponsor(); break;
    case 32: number(registration.GetAgeGroup()); break;
    case 33: number(registration.GetLevel()); break;
    case 34: cell.Value = registration.GetPersonalGoal1(); break;
    case 35: cell.Value = registration.GetPersonalGoal2(); break;
    case 36: number(registration.GetSkill()); break;
    case 37: boolean(registration.GetRegistered()); break;
    case 38: cell.Value = registration.GetComment(); break;
    default: cell.Value = QString(); break;
    }
    return cell;
}

// Writes the rows of the open event, section by section, in the order of the section manager. The
// rankings are built for all sections first, because the total for the progress is counted from
// them.
void TExportCSVFile::EventRows(int exportKind, const TRowSink &sink)
{
    TCore_RaceManager *race = Services().RaceManager;
    // Without a loaded event there are no rows and no error. BeginExport is the step that raises
    // the error for the user.
    if (!race || !race->IsEventLoaded())
        return;
    TCore_MasterData &master = *Services().MasterData;
    TRace_SectionManager &sections = race->GetSectionManager();
    const QString linkDelimiter = Services().Parameter ? Services().Parameter->LinkDelimiter : QStringLiteral(",");
    const QString empty;

    // True for the association results as well; they are neither participants nor a qualifying
    // ranking, so they use the final classification.
    const bool ranking = exportKind != ExportKind::kParticipants;
    const bool qualy = exportKind == ExportKind::kQualyRanking;
    // The association results fill their ten fixed columns themselves and need no table fields, so
    // the tables are not asked for here.
    const QStringList personFields =
        exportKind == ExportKind::kAssociationResults
            ? QStringList()
            : ExportableFields(TableColumns(QStringLiteral("users")), exportKind);
    const QStringList registrationFields =
        exportKind == ExportKind::kAssociationResults
            ? QStringList()
            : ExportableFields(TableColumns(QStringLiteral("user_adds")), 18, QStringLiteral("user_id"));

    // The list of every section: its participants, or its table built first.
    const auto entriesOf = [&](TQOR_Section &section) -> const TQOR_UserAddsList & {
        if (!ranking)
            return section.GetParticipantManager().Participants();
        // Filled by the build loop below, so this may be read only after that loop has run.
        return qualy ? section.QualyClassification() : section.FinalClassification();
    };
    if (ranking) {
        for (int s = 0; s < sections.GetSectionCount(); ++s) {
            TQOR_Section *section = sections.GetSection(s);
            NotifyExporting(qualy ? QStringLiteral("Building Qualytable") : QStringLiteral("Building Finaltable"));
            if (qualy)
                race->TableManager().BuildQualyTable(section, 0, 1, 0);
            else
                race->TableManager().BuildFinalTable(section);
            // Lets the window work between two sections. Yield does not check for a stop, so a
            // cancel made during the building takes effect at the next RecordStep.
            Yield();
        }
    }
    int total = 0;
    // Counts every entry, also those that get no row below. Each entry takes a step, so the
    // position ends exactly at the total.
    for (int s = 0; s < sections.GetSectionCount(); ++s)
        total += entriesOf(*sections.GetSection(s)).Count();

    const TQOR_Event &event = race->GetCurrentEvent();
    int position = 0;
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        TQOR_Section &section = *sections.GetSection(s);
        const QString displayName =
            Services().Parameter ? section.GetDisplayName(*Services().Parameter) : section.GetName();
        const QString what =
            ranking ? QStringLiteral("Exporting Racedata: ") : QStringLiteral("Exporting Participants: ");
        NotifyExporting(what + displayName);
        // Stays "-" when any link is absent on the way from the section's rule over its
        // championship scheme to the final points scheme.
        QString pointsScheme = QStringLiteral("-");
        if (exportKind == ExportKind::kAssociationResults) {
            const TQOR_Rule *rule = section.GetRule();
            const TQOR_CH_Scheme *scheme = rule ? rule->GetChampionshipScheme() : nullptr;
            const TQOR_P_Scheme *points =
                scheme ? master.PointsSchemes().FindByKey(scheme->GetFinalPointsSchemeId()) : nullptr;
            if (points)
                pointsScheme = points->GetPointName();
        }
        const TQOR_UserAddsList &entries = entriesOf(section);
        for (int e = 0; e < entries.Count(); ++e) {
            // An entry can be empty or have no person. It is passed over, but it still takes its
            // step.
            const TQOR_UserAdds *registration = entries.GetItem(e);
            const TQOR_User *person = registration ? registration->GetUser() : nullptr;
            // Drivers the race engine made up for unknown transponders are
            // nobody's registration.
            const bool temporary = registration && (registration->GetPlaceholder() ||
                                                    section.GetOnlineManager().IsTemporaryDriver(registration));
            // Only the rankings leave temporary drivers out; the participants list shows them when
            // they have a person.
            if (person && !(ranking && temporary)) {
                TExportRow row;
                if (exportKind == ExportKind::kAssociationResults) {
                    const QDateTime start = event.GetStartDate();
                    // Holds the values under their column names. The host, at index 9, is absent
                    // because the loop below looks it up.
                    const QHash<QString, QVariant> values{
                        {AssociationColumns()[0], person->GetLicCode()},
                        {AssociationColumns()[1], person->GetLastName()},
                        {AssociationColumns()[2], person->GetFirstName()},
                        {AssociationColumns()[3], event.GetEventTypeName()},
                        {AssociationColumns()[4], qulonglong(event.GetEventNumber())},
                        {AssociationColumns()[5], section.GetCode()},
                        {AssociationColumns()[6], pointsScheme},
                        {AssociationColumns()[7], start},
                        {AssociationColumns()[8],
                         start.isValid() ? QVariant(qulonglong(start.date().year())) : QVariant(QString())},
                    };
                    // The loop follows the column list and not the hash, whose order is not
                    // defined.
                    for (const QString &name : AssociationColumns()) {
                        TExportCell cell;
                        cell.Field = name;
                        // The host is written by its initial, or as an empty text when the event
                        // names no known host.
                        if (name == AssociationColumns()[9]) {
                            const TQOR_Host *host = master.Hosts().FindByKey(event.GetHostId());
                            cell.Value = host ? host->GetInitial() : QString();
                        } else {
                            cell.Value = values.value(name);
                        }
                        // The number of the event, its day and its year.
                        if (name == AssociationColumns()[7])
                            cell.Form = TCellForm::Day;
                        else if (cell.Value.typeId() == QMetaType::ULongLong)
                            cell.Form = TCellForm::Number;
                        row.push_back(std::move(cell));
                    }
                } else {
                    if (ranking) {
                        TExportCell rank;
                        rank.Field = QStringLiteral("ranking");
                        rank.Form = TCellForm::Number;
                        // The rank is the place in the classification, starting at 1. The entry at
                        // index 2 gets 3 even if the entry before it was left out.
                        rank.Value = qulonglong(e + 1);
                        row.push_back(std::move(rank));
                    }
                    for (const QString &field : personFields)
                        row.push_back(PersonCell(*person, field, exportKind));
                    for (const QString &field : registrationFields)
                        row.push_back(RegistrationCell(*registration, *person, field, exportKind, linkDelimiter));
                }
                sink(row);
            }
            RecordStep(++position, total);
        }
    }
}

// Sends every record of a kind to the sink as a row of cells and knows nothing of the output. The
// persons and the event have walks of their own; the remaining kinds follow one table each.
void TExportCSVFile::WalkRows(int exportKind, const TRowSink &sink)
{
    if (IsPersonKind(exportKind)) {
        PersonRows(exportKind, sink);
        return;
    }
    if (IsEventKind(exportKind)) {
        EventRows(exportKind, sink);
        return;
    }
    const QString table = MainTable(exportKind);
    // Reached by a kind that has no table. Nothing is sent and no status is shown.
    if (table.isEmpty())
        return;
    TCore_MasterData &master = *Services().MasterData;
    const QStringList fields = ExportableFields(TableColumns(table), exportKind);
    NotifyExporting(StatusName(exportKind));

    // For cells without a form of their own; they keep the default one.
    const auto text = [](const QString &field, const QString &value) {
        TExportCell cell;
        cell.Field = field;
        cell.Value = value;
        return cell;
    };
    // The tableOnly flag marks a value that stands in for a missing one, so that an output can
    // leave it out. FillRecord does not look at it and writes such cells too.
    const auto typed = [](const QString &field, TCellForm form, QVariant value, bool tableOnly = false) {
        TExportCell cell;
        cell.Field = field;
        cell.Form = form;
        cell.Value = std::move(value);
        cell.TableOnly = tableOnly;
        return cell;
    };
    // Shared by the kinds with one row for each record. The cellOf function is called once for
    // each field in table order and must return a cell for unknown fields too.
    const auto walk = [&](auto &list, auto cellOf) {
        const int count = list.Count();
        for (int i = 0; i < count; ++i) {
            const auto &item = *list.Item(i);
            TExportRow row;
            row.reserve(static_cast<size_t>(fields.size()));
            for (const QString &field : fields)
                row.push_back(cellOf(item, field));
            sink(row);
            RecordStep(i + 1, count);
        }
    };

    switch (exportKind) {
    case ExportKind::kClubs:
        walk(master.Clubs(), [&](const TQOR_Club &club, const QString &field) {
            if (field == QLatin1String("zovov"))
                return typed(field, TCellForm::Boolean, club.GetZovov());
            QString value;
            // The answer is not needed: for a field ContactText does not know, value stays empty
            // and an empty cell is written.
            ContactText(club, field, value);
            return text(field, value);
        });
        break;
    case ExportKind::kTeams:
        walk(master.Teams(), [&](const TQOR_Team &team, const QString &field) {
            if (field == QLatin1String("number"))
                return typed(field, TCellForm::Number, qulonglong(team.GetNumber()));
            if (field == QLatin1String("initial"))
                return text(field, QString()); // a team has no initial of its own
            if (field == QLatin1String("zovov"))
                return typed(field, TCellForm::Boolean, team.GetZovov());
            if (field == QLatin1String("comment"))
                return text(field, team.GetComment());
            QString value;
            ContactText(team, field, value);
            return text(field, value);
        });
        break;
    case ExportKind::kSections:
        walk(master.Sections(), [&](const TQOR_Section &section, const QString &field) {
            if (field == QLatin1String("sortindex"))
                return typed(field, TCellForm::Number, qulonglong(section.GetSortIndex()));
            if (field == QLatin1String("section_name"))
                return text(field, section.GetName());
            if (field == QLatin1String("section_code"))
                return text(field, section.GetCode());
            if (field == QLatin1String("junior_age"))
                return typed(field, TCellForm::Number, qulonglong(section.GetJuniorAge()));
            if (field == QLatin1String("youth_age"))
                return typed(field, TCellForm::Number, qulonglong(section.GetYouthAge()));
            if (field == QLatin1String("senior_age"))
                return typed(field, TCellForm::Number, qulonglong(section.GetSeniorAge()));
            if (field == QLatin1String("lic_required"))
                return typed(field, TCellForm::Boolean, section.GetLicRequired());
            // The rule is written by its name and not by its key.
            if (field == QLatin1String("rule_id"))
                return text(field, master.GetRuleName(section.GetRuleId()));
            return text(field, QString());
        });
        break;
    case ExportKind::kHosts:
        walk(master.Hosts(), [&](const TQOR_Host &host, const QString &field) {
            QString value;
            ContactText(host, field, value);
            return text(field, value);
        });
        break;
    case ExportKind::kTracks: {
        // The same argument 18 as in PrepareColumns, so the scheme's fields meet the columns made
        // for them.
        const QStringList schemeFields = ExportableFields(TableColumns(QStringLiteral("g_scheme")), 18);
        TQOR_HostList &hosts = master.Hosts();
        const int hostCount = hosts.Count();
        for (int h = 0; h < hostCount; ++h) {
            const TQOR_Host &host = *hosts.Item(h);
            // A host without tracks gives neither a row nor a step.
            for (int t = 0; t < host.GetTrackCount(); ++t) {
                const TQOR_Track &track = *host.GetTrack(t);
                // The scheme attached to the track comes first; otherwise it is searched by the
                // track's key. It may still be null after that, which the cells below must allow
                // for.
                const TQOR_G_Scheme *scheme = track.GetGScheme();
                if (!scheme)
                    scheme = master.TrackSchemes().FindByTrack(track.GetKey());
                TExportRow row;
                for (const QString &field : fields) {
                    if (field == QLatin1String("host_id"))
                        row.push_back(text(field, master.GetHostName(track.GetHostId())));
                    else if (field == QLatin1String("track_name"))
                        row.push_back(text(field, track.GetTrackName()));
                    else if (field == QLatin1String("track_length"))
                        row.push_back(typed(field, TCellForm::Number, qlonglong(track.GetTrackLength())));
                    else
                        row.push_back(text(field, QString()));
                }
                // Without a scheme the table files show the scheme's
                // defaults; an XML record leaves the elements out.
                const bool none = scheme == nullptr;
                // Only the time of this value is used: the Clock form writes it as "00:02:00", and
                // the day is just a base.
                const QDateTime twoMinutes(QDate(1899, 12, 30), QTime(0, 2, 0));
                for (const QString &field : schemeFields) {
                    if (field == QLatin1String("freq_distance")) {
                        // The test for none comes before any use of scheme, here and in the cases
                        // below, because the pointer is null then.
                        const qulonglong value = none ? 10 : scheme->GetFreqDistance();
                        row.push_back(typed(field, TCellForm::Number, value, none));
                    } else if (field == QLatin1String("count_first_lap_qt")) {
                        // Without a scheme the first part is false, so the pointer is not touched
                        // and the cell shows false.
                        row.push_back(typed(field, TCellForm::Boolean, !none && scheme->GetCountFirstLapQT(), none));
                    } else if (field == QLatin1String("count_first_lap_f")) {
                        row.push_back(typed(field, TCellForm::Boolean, !none && scheme->GetCountFirstLapF(), none));
                    } else if (field == QLatin1String("off_time")) {
                        // In milliseconds: the default of 10000 appears in a workbook as 10
                        // seconds.
                        const qulonglong value = none ? 10000 : scheme->GetOffTime();
                        row.push_back(typed(field, TCellForm::Seconds, value, none));
                    } else if (field == QLatin1String("start_delay")) {
                        const QDateTime delay = none ? twoMinutes : scheme->GetStartDelay();
                        row.push_back(typed(field, TCellForm::Clock, delay, none));
                    } else {
                        row.push_back(typed(field, TCellForm::Text, QString(), none));
                    }
                }
                sink(row);
                // One step for every track; the position is that of its host.
                RecordStep(h + 1, hostCount);
            }
        }
        break;
    }
    case ExportKind::kCountries:
        walk(master.Countries(), [&](const TQOR_Country &country, const QString &field) {
            if (field == QLatin1String("code0"))
                return text(field, country.GetCode0());
            if (field == QLatin1String("code1"))
                return text(field, country.GetCode1());
            if (field == QLatin1String("code2"))
                return text(field, country.GetCode2());
            if (field == QLatin1String("name"))
                return text(field, country.GetName());
            return text(field, QString());
        });
        break;
    case ExportKind::kFrequencies:
        walk(master.Frequencies(), [&](const TQOR_Frequency &frequency, const QString &field) {
            // Channel and frequency are passed as signed numbers, the mirror frequencies as
            // unsigned ones; CellText handles both.
            if (field == QLatin1String("channel"))
                return typed(field, TCellForm::Number, qlonglong(frequency.GetChannel()));
            if (field == QLatin1String("frequency"))
                return typed(field, TCellForm::Number, qlonglong(frequency.GetFrequency()));
            if (field == QLatin1String("mirror_frequency_up"))
                return typed(field, TCellForm::Number, qulonglong(frequency.GetMirrorFrequencyUp()));
            if (field == QLatin1String("mirror_frequency_down"))
                return typed(field, TCellForm::Number, qulonglong(frequency.GetMirrorFrequencyDown()));
            return text(field, QString());
        });
        break;
    case ExportKind::kBlocks:
        walk(master.Blocks(), [&](const TQOR_Block &block, const QString &field) {
            if (field == QLatin1String("comment"))
                return text(field, block.GetComment());
            QString value;
            ContactText(block, field, value);
            return text(field, value);
        });
        break;
    default: break;
    }
}

// ---- Table rows ------------------------------------------------------------------------

void TExportCSVFile::FillRecord(const TExportRow &row, const QHash<QString, int> &columnOfField)
{
    // The text files show the display texts; a workbook shows numbers,
    // dates and times as such.
    std::vector<QString> texts(static_cast<size_t>(m_grid->GetFieldCount()));
    // One entry for each column of the grid, in step with the texts, so cells may come in any
    // order and are placed by their field.
    std::vector<QVariant> sheetValues(texts.size());
    for (const TExportCell &cell : row) {
        // A cell whose field owns no column is dropped, such as a field whose caption belongs to
        // another field's column.
        const auto found = columnOfField.constFind(cell.Field);
        if (found != columnOfField.constEnd()) {
            texts[static_cast<size_t>(found.value())] = CellText(cell, false);
            sheetValues[static_cast<size_t>(found.value())] = SheetValue(cell);
        }
    }
    TGridRecord *record = m_grid->AddRecord();
    // Runs over all columns and not over the cells, so a column without a cell gets an empty text
    // and every record has the full width.
    for (size_t i = 0; i < texts.size(); ++i) {
        record->InsertText(static_cast<int>(i), texts[i]);
        if (TGridField *field = record->GetField(static_cast<int>(i)))
            field->SheetValue = sheetValues[i];
    }
}

// Fills the grid with the rows of one kind. The steps depend on each other: save the marks, build
// the columns, find their positions, then walk the records.
void TExportCSVFile::ExportKindRows(int exportKind)
{
    // The range test assumes that persons are the first kind and association results the last; a
    // kind outside it is ignored without an error.
    if (exportKind < ExportKind::kPersons || exportKind > ExportKind::kAssociationResults)
        return;
    // Without this a second run of the same kind would add its rows behind the old ones, because
    // EnsureColumns keeps a grid whose kind matches. For another kind EnsureColumns builds the
    // columns anew, which clears the grid.
    if (m_grid->GetRecordCount() > 0 && m_preparedKind == exportKind) {
        // The records of an earlier run go; the user's marks stay.
        QHash<QString, bool> marks;
        // Kept by column name, since positions and items do not outlast the rebuilding. If the
        // user took the mark off one column, that column is unmarked again after the loop below.
        for (int i = 0; i < m_grid->GetFieldCount(); ++i)
            marks.insert(m_grid->Columns().Get(i)->Name, m_grid->Columns().Get(i)->Export);
        if (!PrepareColumns(exportKind))
            throw std::runtime_error("the columns of the export cannot be prepared");
        for (int i = 0; i < m_grid->GetFieldCount(); ++i) {
            TFieldItem *item = m_grid->Columns().Get(i);
            // A column that was not there before starts out marked.
            item->Export = marks.value(item->Name, true);
        }
    }
    EnsureColumns(exportKind);
    // Where each field's value goes, found once for the run.
    QHash<QString, int> columnOfField;
    for (auto it = m_columnOfField.constBegin(); it != m_columnOfField.constEnd(); ++it) {
        // Only the owner of a column may write to it. If two fields share a column, the value of
        // the other one would replace the owner's.
        if (!m_ownsColumn.contains(it.key()))
            continue;
        // The positions are read after PrepareColumns has moved the section column; taken earlier
        // they would point to the wrong columns.
        const int index = m_grid->IndexOfField(it.value());
        if (index >= 0)
            columnOfField.insert(it.key(), index);
    }
    // The sink runs during this call only, so it may refer to the local map.
    WalkRows(exportKind, [&](const TExportRow &row) { FillRecord(row, columnOfField); });
}

// This method and those below only fill the grid. SaveCsv or SaveXls has to follow to get a file.
void TExportCSVFile::ExportUsers() { ExportKindRows(ExportKind::kPersons); }
void TExportCSVFile::ExportPilots() { ExportKindRows(ExportKind::kRegistrations); }
void TExportCSVFile::ExportUserData() { ExportKindRows(ExportKind::kPersonsWithRegistrations); }
void TExportCSVFile::ExportClubs() { ExportKindRows(ExportKind::kClubs); }
void TExportCSVFile::ExportTeams() { ExportKindRows(ExportKind::kTeams); }
void TExportCSVFile::ExportSections() { ExportKindRows(ExportKind::kSections); }
void TExportCSVFile::ExportHosts() { ExportKindRows(ExportKind::kHosts); }
void TExportCSVFile::ExportTracks() { ExportKindRows(ExportKind::kTracks); }
void TExportCSVFile::ExportCountries() { ExportKindRows(ExportKind::kCountries); }
void TExportCSVFile::ExportFrequencies() { ExportKindRows(ExportKind::kFrequencies); }
void TExportCSVFile::ExportBlocks() { ExportKindRows(ExportKind::kBlocks); }
// This kind and the three below read the open event. Without one they leave the grid without
// records.
void TExportCSVFile::ExportParticipants() { ExportKindRows(ExportKind::kParticipants); }
void TExportCSVFile::ExportQualyRanking() { ExportKindRows(ExportKind::kQualyRanking); }
void TExportCSVFile::ExportFinalRanking() { ExportKindRows(ExportKind::kFinalRanking); }
void TExportCSVFile::ExportAssociationResults() { ExportKindRows(ExportKind::kAssociationResults); }

// ---- The open event --------------------------------------------------------------------

void TExportCSVFile::RequireActiveEvent()
{
    // Loads the event when none is open. The rest runs only after a failure and finds the text
    // that fits its cause.
    if (EnsureActiveEvent())
        return;
    const TQOR_Event *active = FindActiveEvent();
    // A key of 0 means that no event is open, or that there is no host to ask.
    const uint32_t openKey = Services().Host ? Services().Host->OpenEventKey() : 0;
    // Only a different open event gets this text. When an active event exists but could not be
    // loaded and none is open, the other text below is raised.
    if (active && openKey != 0 && openKey != active->GetKey())
        throw TExportError(Text(kTextOtherEventOpen));
    throw TExportError(Text(kTextNoActiveEvent));
}

void TExportCSVFile::BeginExport()
{
    // Raises before any row is written. Runs without a job and kinds of the master data pass
    // without an event.
    if (Job() && IsEventKind(Job()->ExportKind))
        RequireActiveEvent();
}

// ---- Saving ----------------------------------------------------------------------------

QString TExportCSVFile::ResultPath(const QString &prefix, const QString &extension) const
{
    // Gives the full path for a new result file and makes sure its folder exists. The job's folder
    // comes first, then the Export folder of the program, which expects ProgramFolder to end with
    // a separator.
    QString folder = Job() ? Job()->TargetFolder() : QString();
    if (folder.isEmpty())
        folder = Services().ProgramFolder + QStringLiteral("Export/");
    // Both kinds of slash count as an end, so a folder typed with a backslash does not get a
    // second separator.
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    // Day, month, year, hour, minute and second without separators, 14 digits in all, which keeps
    // the names of runs apart to the second.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyhhmmss"));
    const QString path = folder + prefix + QStringLiteral(" [") + stamp + QStringLiteral("]") + extension;
    const QFileInfo info(folder);
    // The folder is asked for again with a new QFileInfo, because the first one may still hold
    // what it found before the folder was made.
    if (!(info.isDir() || QDir().mkpath(folder)) || !QFileInfo(folder).isDir())
        throw TExportError(FillPlaceholders(Text(kTextFileNotWritten), {QFileInfo(path).fileName(), folder}));
    return path;
}

// Writes the grid as it stands, so the rows must have been filled before. A failure raises
// TExportError with the file named in its text.
void TExportCSVFile::SaveTable(bool excel)
{
    const QString path = excel ? ResultPath(QStringLiteral("XLS Export"), QStringLiteral(".xls"))
                               : ResultPath(QStringLiteral("CSV Export"), QStringLiteral(".csv"));
    const QFileInfo info(path);
    // Tested before anything is written. With the header row the limit of 65535 records makes
    // 65536 rows in the sheet; text files have no such limit.
    if (excel && m_grid->GetRecordCount() > kMaxXlsSheetRecords)
        throw TExportError(FillPlaceholders(Text(kTextExcelTooLong), {info.fileName(), m_grid->GetRecordCount()}));
    // Used by the text file only; a semicolon when there are no settings.
    const QChar separator = Services().Parameter ? Services().Parameter->GetFieldDelimiter() : QChar(u';');
    const bool saved = excel ? m_grid->SaveToExcel(path, DataName(m_preparedKind))
                             : m_grid->SaveToText(path, true, separator);
    if (!saved) {
        QString text = FillPlaceholders(Text(kTextFileNotWritten), {info.fileName(), info.absolutePath()});
        // The grid's own reason, if it has one, follows the general text after a space.
        if (!m_grid->LastError().isEmpty())
            text += u' ' + m_grid->LastError();
        throw TExportError(text);
    }
    // Set only after a successful save, so after a failed run it still names the file of the last
    // good one.
    ResultFile = path;
}

void TExportCSVFile::SaveCsv() { SaveTable(false); }
void TExportCSVFile::SaveXls() { SaveTable(true); }
