// The row readers of the XML table import, one per master-data table.
//
// Every reader is a table description rather than a loop of its own. The
// elements of a row are named like the columns of the entity's table, so a
// reader walks the entity's column map and reads each mapped column (except
// the ones the documents do not carry) with the value reader of its storage
// kind; a description only states where a table differs: date, time and
// picture-type columns, defaults other than 0, empty or false, references
// and which of them a row needs, fixed values, the sync-key reset and the
// "Sync Error" line. The values of a row are handed to the entity through
// the column map's own readers (a one-row select over a scratch in-memory
// database binds them), so every member is set exactly as loading a stored
// row sets it. A few hooks carry the rules of single tables (persons,
// registrations, rules in two passes, tracks with their track scheme,
// participants of the open event).

#include "exchange/ImportXml.h"

#include "common/Routines.h"
#include "common/XmlDocument.h"
#include "database/ColumnMap.h"
#include "database/RowBinder.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "exchange/DataImport.h"
#include "exchange/ImportFill.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Participant.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

// ---- Table descriptions ---------------------------------------------------------

// How an element's text is read when the column's storage kind does not
// say it alone.
enum class TValue : uint8_t {
    // By the column's kind: whole numbers, flags, texts.
    OfColumn,
    // dd.mm.yyyy (the date part of a date-time text).
    Date,
    // hh:mm:ss (the time part of a date-time text), on the zero date.
    Time,
    // dd.mm.yyyy hh:mm:ss.
    DateTime,
    // "JPG", "GIF", "BMP".
    PictureType,
};

// A reference column: the element holds a key (or a name) of the source,
// translated into the local key of the row it stands for.
struct TReference {
    // The name serves twice: as the child element looked up in the row, and as the column of the
    // entity's map that receives the translated key. Build refuses a name the map does not have.
    QString element;
    TReferenceKind kind = TReferenceKind::User;
    // Resolved by sync key whatever the reader's mode.
    bool bySyncKey = false;
    // A row whose reference finds nothing is refused.
    bool needed = false;
    // In name mode a person of that name is created when none exists.
    bool createsUser = false;
    // The refused row's own "Sync Error" line (%1 the row's key, %2 the
    // element read as a number); empty: the table's line.
    QString line;
    // A refused row counts as skipped existing rather than skipped new.
    bool countsAsExisting = false;
};

// One mapped column as a reader reads it.
struct TPlannedColumn {
    // Points into the entity's column map and is not owned, so the map has to stay alive and
    // unchanged as long as the description is used.
    const TColumn *column = nullptr;
    TValue value = TValue::OfColumn;
    // An invalid variant means that no default was given. The date forms test for that and take
    // the zero date; the other kinds convert it, which gives 0, false or the empty text.
    QVariant defaultValue;
    // Index into the references, -1 for none.
    int reference = -1;
    // A value every row gets whatever the document says.
    std::optional<QVariant> fixed;
};

// 30 December 1899 is day zero of the date-time values used here: a pure time of day is held as
// that date plus the time, so this value stands for both "no date" and 00:00:00.
QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// Builds the defaults of duration columns. OnZeroDate(0, 45, 0) is 30.12.1899 00:45:00, a race
// time of 45 minutes. A column read as a time takes just the time part of it, one read as a
// date-time takes the whole value.
QDateTime OnZeroDate(int hours, int minutes, int seconds)
{
    return QDateTime(QDate(1899, 12, 30), QTime(hours, minutes, seconds));
}

// Midnight of the day, the same form BindValue gives a date read from the document, so defaults
// and read values compare alike.
QDateTime OnDate(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// The description of one table: which columns of the entity's map the
// reader reads, and how. Built once; a description that names a column the
// map does not have, or leaves a date-time column without its form, throws
// std::logic_error when it is built.
class TTable {
public:
    // The map is held by reference, also in copies of the description, so it must outlive them.
    // Nothing is checked or planned before Build.
    explicit TTable(const TColumnMap &map) : m_map(map) {}

    // Mapped columns the documents do not carry (or the reader sets itself).
    TTable &Skip(std::initializer_list<const char *> columns)
    {
        // Names are added to those already skipped, so a shared description can be narrowed by a
        // second call: the userdata registration skips open_complain through RegistrationColumns
        // and then user_id. A skipped column is not bound at all, and the entity keeps what its
        // constructor gave it unless the reader sets it.
        for (const char *column : columns)
            m_skipped << QString::fromLatin1(column);
        return *this;
    }
    // The column's value form and its default other than 0, empty, false
    // or the zero date.
    TTable &Field(const char *column, TValue value, const QVariant &defaultValue = {})
    {
        // Rules are collected in call order, and Build lets the last one for a column win. A later
        // call therefore replaces both the form and the default of an earlier one.
        m_fields.push_back({QString::fromLatin1(column), value, defaultValue});
        return *this;
    }
    // Keeps the value form that follows from the column's kind. A date-time column cannot be
    // described this way, as Build asks for an explicit date or time form; use Field there.
    TTable &Default(const char *column, const QVariant &defaultValue)
    {
        return Field(column, TValue::OfColumn, defaultValue);
    }
    // A fixed value goes before everything else when a row is bound: the element of that name is
    // not read, even when the document holds it.
    TTable &Fixed(const char *column, const QVariant &value)
    {
        m_fixed.push_back({QString::fromLatin1(column), value});
        return *this;
    }
    // References are resolved in the order they are declared; the first
    // needed one that finds nothing refuses the row, and those after it are
    // not looked up (so that a refused row creates no person).
    TTable &Reference(TReference reference)
    {
        // The position in this list is what the plan stores for a column and what the row reader
        // uses to index its resolved keys, so declaration order matters beyond the order of the
        // look-ups.
        m_references.push_back(std::move(reference));
        return *this;
    }
    TTable &SyncErrorLine(const char *line)
    {
        // The text is used for a refused row whose reference brings no line of its own. %1 in it
        // becomes the row's key.
        m_line = QString::fromLatin1(line);
        return *this;
    }
    // For tables whose rows have no f_key to take over: the reader then leaves the entity's
    // foreign key as the constructor set it, instead of overwriting it with 0 for the missing
    // element.
    TTable &WithoutForeignKey()
    {
        m_readsForeignKey = false;
        return *this;
    }
    // As with the foreign key: without this call a missing "locked" element would set the flag to
    // false, with it the entity's own value stays.
    TTable &WithoutLocked()
    {
        m_readsLocked = false;
        return *this;
    }

    // The description with the plan of its columns made.
    TTable &Build();

    const TColumnMap &Map() const { return m_map; }
    const std::vector<TPlannedColumn> &Plan() const { return m_plan; }
    const std::vector<TReference> &References() const { return m_references; }
    const QString &Line() const { return m_line; }
    bool ReadsForeignKey() const { return m_readsForeignKey; }
    bool ReadsLocked() const { return m_readsLocked; }

private:
    struct TFieldRule {
        QString column;
        TValue value;
        QVariant defaultValue;
    };

    // Used by Build for the names in the field rules, fixed values and references. A column that
    // is both skipped and described is an error too, since the description would otherwise have no
    // effect without anyone noticing.
    const TColumn &RequireColumn(const QString &name) const
    {
        const TColumn *column = m_map.Find(name);
        if (!column || m_skipped.contains(name))
            throw std::logic_error(QStringLiteral("Import of %1: no column %2 to read")
                                       .arg(m_map.GetTable(), name)
                                       .toStdString());
        return *column;
    }

    const TColumnMap &m_map;
    QStringList m_skipped;
    std::vector<TFieldRule> m_fields;
    std::vector<std::pair<QString, QVariant>> m_fixed;
    std::vector<TReference> m_references;
    QString m_line;
    bool m_readsForeignKey = true;
    bool m_readsLocked = true;
    std::vector<TPlannedColumn> m_plan;
};

// Checks the names first, then walks the map's columns and joins the rules that apply to each into
// one planned column. It has to run once per description and after the last rule was added: a
// second run would append every column again, and rules added later would not reach the plan.
TTable &TTable::Build()
{
    for (const auto &field : m_fields)
        RequireColumn(field.column);
    for (const auto &fixed : m_fixed)
        RequireColumn(fixed.first);
    for (const auto &reference : m_references)
        RequireColumn(reference.element);
    // The plan follows the order of the map's columns, not the order of the rules. The row reader
    // numbers the statement's parameters by the same order.
    for (const TColumn &column : m_map.GetColumns()) {
        // Blob columns have no text form among the value readers, so they are left out without
        // having to be named in Skip.
        if (m_skipped.contains(column.name) || column.kind == TColumnKind::Blob)
            continue;
        TPlannedColumn planned;
        planned.column = &column;
        // There is no break after a match, which is what makes the last rule for a column win.
        for (const auto &field : m_fields) {
            if (field.column == column.name) {
                planned.value = field.value;
                planned.defaultValue = field.defaultValue;
            }
        }
        for (const auto &fixed : m_fixed) {
            if (fixed.first == column.name)
                planned.fixed = fixed.second;
        }
        // The plan keeps an index rather than a pointer because finished descriptions are copied
        // into their static variable; a pointer into m_references would still lead to the
        // temporary it was copied from.
        for (size_t i = 0; i < m_references.size(); ++i) {
            if (m_references[i].element == column.name)
                planned.reference = static_cast<int>(i);
        }
        // Without a form the value would end in BindValue's last case and be bound as null for
        // every row. Throwing here shows the omission the first time the table is used. A fixed
        // value needs no form, as nothing is read from the document.
        if (column.kind == TColumnKind::DateTime && planned.value == TValue::OfColumn && !planned.fixed)
            throw std::logic_error(QStringLiteral("Import of %1: column %2 needs its date or time form")
                                       .arg(m_map.GetTable(), column.name)
                                       .toStdString());
        m_plan.push_back(std::move(planned));
    }
    return *this;
}

// A reference that follows the reader's mode: looked up by name for an XML file import and by sync
// key for an archive. With needed left false, a reference that finds nothing is stored as 0 and
// the row is still imported.
TReference Mode(const char *element, TReferenceKind kind, bool needed = false)
{
    TReference reference;
    reference.element = QString::fromLatin1(element);
    reference.kind = kind;
    reference.needed = needed;
    return reference;
}

// A reference whose element holds a source key in both modes. It can be found only after the row
// it names was merged in the same run and left its sync key behind.
TReference Sync(const char *element, TReferenceKind kind, bool needed = false)
{
    TReference reference = Mode(element, kind, needed);
    reference.bySyncKey = true;
    return reference;
}

// ---- The tables -------------------------------------------------------------------

const TTable &UsersTable()
{
    // "visible" defaults to true because the readers pass over persons that are not visible; a
    // document without that element would otherwise import nobody. Neither reference is needed, so
    // a person with an unknown club or block is imported with key 0 there.
    static TTable table = TTable(TQOR_User::Columns())
                              .Skip({"voice_key"})
                              .Field("birthday", TValue::Date)
                              .Field("issue_date", TValue::Date)
                              .Field("picture_type", TValue::PictureType)
                              .Default("visible", true)
                              .Reference(Mode("block_nr", TReferenceKind::Block))
                              .Reference(Mode("club_id", TReferenceKind::Club))
                              .Build();
    return table;
}

// The person part of a userdata row: as users, without the online id.
const TTable &UserDataPersonTable()
{
    // A description of its own, not a variant chosen per row, since the row reader keeps one
    // prepared statement for each description. Rules added to the users table have to be repeated
    // here when they hold for userdata rows as well.
    static TTable table = TTable(TQOR_User::Columns())
                              .Skip({"voice_key", "zovov_id"})
                              .Field("birthday", TValue::Date)
                              .Field("issue_date", TValue::Date)
                              .Field("picture_type", TValue::PictureType)
                              .Default("visible", true)
                              .Reference(Mode("block_nr", TReferenceKind::Block))
                              .Reference(Mode("club_id", TReferenceKind::Club))
                              .Build();
    return table;
}

// Returned without Build on purpose: the two callers still add their references, and a plan made
// here would not know them.
TTable RegistrationColumns()
{
    return TTable(TQOR_UserAdds::Columns())
        .Skip({"open_complain"})
        .Field("picture_type", TValue::PictureType);
}

// The section is needed, because a registration belongs to a section of a person. Its own line
// replaces the table's, so the two registration descriptions do without a SyncErrorLine.
TReference SectionOfRegistration()
{
    TReference section = Mode("section_id", TReferenceKind::Section, true);
    section.line = QString::fromLatin1(ImportFill::kSectionMissingLine);
    return section;
}

const TTable &UserAddsTable()
{
    // The section is declared before the person, and that order counts. In name mode the person
    // reference may create a person; a row with an unknown section is refused before that look-up,
    // so it leaves no new person without a registration. Mechanic and team come last and may be
    // missing.
    static TTable table = [] {
        TReference user = Mode("user_id", TReferenceKind::User, true);
        user.createsUser = true;
        user.line = QString::fromLatin1(ImportFill::kUserMissingLine);
        user.countsAsExisting = true;
        return RegistrationColumns()
            .Reference(SectionOfRegistration())
            .Reference(user)
            .Reference(Mode("mech_id", TReferenceKind::User))
            .Reference(Mode("team_id", TReferenceKind::Team));
    }();
    // The lambda returns the description without a plan, so Build runs here, once, guarded by the
    // initialisation of a static. Calling it on each use would append the columns again.
    static const bool built = (table.Build(), true);
    (void)built;
    return table;
}

// The registration part of a userdata row: its person is the one the row's
// person part merged into.
const TTable &UserDataRegistrationTable()
{
    // user_id is skipped because ReadUserData sets it from the key the merge of the person
    // returned. Looking it up again could find another person of the same name.
    static TTable table = RegistrationColumns()
                              .Skip({"user_id"})
                              .Reference(SectionOfRegistration())
                              .Reference(Mode("mech_id", TReferenceKind::User))
                              .Reference(Mode("team_id", TReferenceKind::Team))
                              .Build();
    return table;
}

const TTable &ClubsTable()
{
    // With no rules at all, every column of the map except blobs is read by its kind. A date-time
    // column added to the map later makes Build throw until it is given a form here.
    static TTable table = TTable(TQOR_Club::Columns()).Build();
    return table;
}

const TTable &TeamsTable()
{
    // The documents' rows fill the whole team except "initial", which keeps the value a new entity
    // starts with.
    static TTable table = TTable(TQOR_Team::Columns()).Skip({"initial"}).Build();
    return table;
}

const TTable &SectionsTable()
{
    // The four voice profiles are set to 1 for every imported section, whatever profile numbers
    // the document holds. The rule is not needed: a section whose rule is not found is still
    // merged, with rule key 0.
    static TTable table = TTable(TQOR_Section::Columns())
                              .Skip({"sortindex", "voice_key", "flag"})
                              .Fixed("voice_profile_id_p", 1)
                              .Fixed("voice_profile_id_t", 1)
                              .Fixed("voice_profile_id_q", 1)
                              .Fixed("voice_profile_id_f", 1)
                              .Reference(Mode("rule_id", TReferenceKind::Rule))
                              .Build();
    return table;
}

// The columns both rule passes share. The links to other rules and to sections hold source keys
// even in an XML file, so they are resolved by sync key in both modes. None of them is needed, so
// a link that finds nothing becomes 0. A rule without validity dates gets the year 2012, from 1
// January to 31 December.
TTable RuleColumns()
{
    TTable table(TQOR_Rule::Columns());
    table.Field("validfrom", TValue::Date, OnDate(2012, 1, 1))
        .Field("validto", TValue::Date, OnDate(2012, 12, 31))
        .Reference(Sync("tp_top_rule_id", TReferenceKind::Rule))
        .Reference(Sync("tp_plus_rule_id", TReferenceKind::Rule));
    for (const char *section : {"cb_section_1_id", "cb_section_2_id", "cb_section_3_id", "cb_section_4_id",
                                "cb_section_5_id", "cb_section_6_id"})
        table.Reference(Sync(section, TReferenceKind::Section));
    return table;
}

// The first pass: every rule as a standard rule.
const TTable &RulesFirstPassTable()
{
    // The fixed type hides the element "type" in this pass. Links are looked up already, but one
    // to a rule further down the document still gives 0.
    static TTable table = RuleColumns().Fixed("type", RuleType::kStandard).Build();
    return table;
}

// The second pass: the rule's own type.
const TTable &RulesSecondPassTable()
{
    // The same columns without the fixed value, so "type" is read from the row. By the time it is
    // used, the first pass has given the document's rules their sync keys, and links in either
    // direction can be found.
    static TTable table = RuleColumns().Build();
    return table;
}

// Practice and training schemes share their columns.
TTable TrainingSchemeColumns(const TColumnMap &map, const char *line)
{
    // A missing t_racetime gives 00:05:00, the other three times 00:00:00. t_yn is 1 for each
    // imported scheme regardless of the row. The rule is needed, the points scheme is not; the
    // line is the one place where the two kinds differ in wording.
    TTable table(map);
    table.Field("t_racetime", TValue::Time, OnZeroDate(0, 5, 0))
        .Field("t_aftertime", TValue::Time)
        .Field("t_delaytime", TValue::Time)
        .Field("t_intervalltime", TValue::Time)
        .Fixed("t_yn", 1)
        .Reference(Mode("rules_id", TReferenceKind::Rule, true))
        .Reference(Mode("t_pointscheme_id", TReferenceKind::PointsScheme))
        .SyncErrorLine(line);
    return table;
}

const TTable &ESchemesTable()
{
    // For a row with key 7 and an unknown rule the line reads "Sync Error : E-Scheme [Key: 7]".
    static TTable table = TrainingSchemeColumns(TQOR_E_Scheme::Columns(), "Sync Error : E-Scheme [Key: %1]").Build();
    return table;
}

const TTable &TSchemesTable()
{
    static TTable table = TrainingSchemeColumns(TQOR_T_Scheme::Columns(), "Sync Error : T-Scheme [Key: %1]").Build();
    return table;
}

const TTable &HSchemesTable()
{
    // Rows that lack the block sizes get 60 pilots for the first block and 20 for the others, with
    // 2 blocks. The ranking rule is found by sync key in both modes, unlike rules_id, which
    // follows the mode and is the one reference whose absence refuses the row.
    static TTable table = TTable(TQOR_H_Scheme::Columns())
                              .Field("h_racetime", TValue::Time, OnZeroDate(0, 5, 0))
                              .Field("h_aftertime", TValue::Time)
                              .Field("h_delaytime", TValue::Time)
                              .Field("h_intervalltime", TValue::Time)
                              .Default("h_nrofblocks", 2)
                              .Default("h_nrofpilotsblock1", 60)
                              .Default("h_nrofpilotsblock2", 20)
                              .Default("h_nrofpilotsblock3", 20)
                              .Default("h_nrofpilotsblock4", 20)
                              .Default("h_nrofpilotsblockN", 20)
                              .Reference(Mode("rules_id", TReferenceKind::Rule, true))
                              .Reference(Mode("h_pointscheme_id", TReferenceKind::PointsScheme))
                              .Reference(Sync("h_rankinglist_rule_id", TReferenceKind::Rule))
                              .SyncErrorLine("Sync Error : H-Scheme [Key: %1]")
                              .Build();
    return table;
}

const TTable &FSchemesTable()
{
    // Made in a lambda because several groups of columns share a default and are added in loops.
    // Mind the two forms: the columns read as DateTime keep the date of the document's value,
    // those read as Time are put on the zero date whatever date the text carries. For a missing
    // element both give the default duration, for example 30.12.1899 00:45:00 for f_racetimeA.
    static TTable table = [] {
        TTable f(TQOR_F_Scheme::Columns());
        f.Skip({"fm_activated"})
            .Default("f_startmode", 1)
            .Default("f_nrofmaxdrin", 10)
            .Default("f_nrofdirectdrinA", 4)
            .Default("f_nrofdirectdrin2", 7)
            .Default("f_nrofdirectdrin4", 7)
            .Default("f_nrofdirectdrin8andff", 7)
            .Default("f_untilwhichfinal", 10)
            .Field("f_racetimeA", TValue::DateTime, OnZeroDate(0, 45, 0))
            .Field("f_racetime2", TValue::DateTime, OnZeroDate(0, 20, 0))
            .Field("f_racetime4", TValue::DateTime, OnZeroDate(0, 15, 0))
            .Field("f_racetime8andff", TValue::DateTime, OnZeroDate(0, 10, 0))
            .Field("f_racetimemix", TValue::DateTime, OnZeroDate(0, 10, 0))
            .Field("f_racetimeagegroup", TValue::DateTime, OnZeroDate(0, 20, 0))
            .Field("f_aftertime", TValue::Time)
            .Field("f_trainingtime", TValue::Time, OnZeroDate(0, 10, 0))
            .Default("f_groupnrfinalA", QStringLiteral("A"))
            .Default("f_abcmixgroups", QStringLiteral("C"))
            .Default("f_moveupinA", 2)
            .Default("f_moveupin2", 3)
            .Default("f_moveupin4", 3)
            .Default("f_moveupin8andff", 3)
            .Default("f_moveupbetterinA", 2)
            .Default("fe_nrofdrmaxin", 10)
            .Default("fe_untilmixfinal", QStringLiteral("Z"))
            .Default("fe_nrofmaxfinallaps", 60)
            .Default("fe_nroffinaldrivers", 10)
            .Field("fe_racetimefinal", TValue::DateTime, OnZeroDate(0, 5, 0))
            .Default("fe_nrofmaxfinallapsmix", 60)
            .Default("fe_nrofmixdrivers", 10)
            .Field("fe_racetimemix", TValue::DateTime, OnZeroDate(0, 5, 0))
            .Field("fe_aftertime", TValue::Time)
            .Field("fe_trainingtime", TValue::Time, OnZeroDate(0, 10, 0))
            .Default("fm_startwith2", QStringLiteral("C"))
            .Default("fm_startwith4", QStringLiteral("F"))
            .Default("fm_startwithhope", QStringLiteral("A"))
            .Default("fm_followwith2", QStringLiteral("A"));
        // These group letters default to "B", unlike f_groupnrfinalA above, which defaults to "A".
        // An element that is present but empty gives the empty text, not the letter.
        for (const char *letter : {"f_groupnrfinal2", "f_groupnrfinal4", "f_groupnrfinal8andff", "f_groupnrfinalmix"})
            f.Default(letter, QStringLiteral("B"));
        // The number of finals and the number of counted finals default to 1 together, so that a
        // row without them does not count more finals than it has.
        for (const char *one : {"f_nroffinalA", "f_nroffinal2", "f_nroffinal4", "f_nroffinal8andff", "f_nroffinalmix",
                                "f_nrofcountedfinalA", "f_nrofcountedfinal2", "f_nrofcountedfinal4",
                                "f_nrofcountedfinal8andff", "f_nrofcountedfinalmix"})
            f.Default(one, 1);
        // The same limit of 60 laps that the two fe_ lap columns above have as their default.
        for (const char *laps : {"f_nrofmaxlapsA", "f_nrofmaxlaps2", "f_nrofmaxlaps4", "f_nrofmaxlaps8andff",
                                 "f_nrofmaxlapsmix"})
            f.Default(laps, 60);
        // Read as times, not as date-times like most of the race times above: whatever date the
        // element carries is dropped, and a missing one gives 00:05:00 on the zero date.
        for (const char *raceTime : {"fm_racetimegf", "fm_racetimekf", "rm_racetime2", "fm_racetimehope",
                                     "fm_racetime4"})
            f.Field(raceTime, TValue::Time, OnZeroDate(0, 5, 0));
        // Only the rule can refuse the row. A points scheme that is not found is stored as 0 and
        // the final scheme is imported without it.
        f.Reference(Mode("rules_id", TReferenceKind::Rule, true))
            .Reference(Mode("f_pointscheme_id", TReferenceKind::PointsScheme))
            .Reference(Mode("fe_final_pointscheme_id", TReferenceKind::PointsScheme))
            .Reference(Mode("fe_finalmix_pointscheme_id", TReferenceKind::PointsScheme))
            .SyncErrorLine("Sync Error : F-Scheme [Key: %1]");
        return f;
    }();
    // The plan is made once, after the loops have added their rules; see the registrations for the
    // same pattern.
    static const bool built = (table.Build(), true);
    (void)built;
    return table;
}

const TTable &CHSchemesTable()
{
    // Up to four points schemes can be missing without losing the row: each that finds nothing
    // becomes key 0, while a missing rule refuses it.
    static TTable table = TTable(TQOR_CH_Scheme::Columns())
                              .Default("ch_champpointsfinal", 1)
                              .Reference(Mode("rules_id", TReferenceKind::Rule, true))
                              .Reference(Mode("pointsq_id", TReferenceKind::PointsScheme))
                              .Reference(Mode("pointsf_id", TReferenceKind::PointsScheme))
                              .Reference(Mode("pointsf2_id", TReferenceKind::PointsScheme))
                              .Reference(Mode("pointsf3_id", TReferenceKind::PointsScheme))
                              .SyncErrorLine("Sync Error : CH-Scheme [Key: %1]")
                              .Build();
    return table;
}

const TTable &TransponderSetsTable()
{
    // "-" is the name when the element is missing altogether. An element that is there but empty
    // gives an empty name, as texts do not fall back to their default then.
    static TTable table = TTable(TQOR_TransponderSet::Columns()).Default("setname", QStringLiteral("-")).Build();
    return table;
}

const TTable &TransponderSeriesTable()
{
    // A series is held in the list of its set, so it cannot be imported before the set it names;
    // the set is therefore needed.
    static TTable table = TTable(TQOR_TransponderSerie::Columns())
                              .Default("name", QStringLiteral("-"))
                              .Reference(Mode("set_id", TReferenceKind::TransponderSet, true))
                              .SyncErrorLine("Sync Error : TransponderSerie [Key: %1]")
                              .Build();
    return table;
}

const TTable &TranspondersTable()
{
    // The set is looked up before the series. When either finds nothing the row is refused with
    // the same line, and after a missing set the series is not looked up at all.
    static TTable table = TTable(TQOR_Transponder::Columns())
                              .Reference(Mode("set_id", TReferenceKind::TransponderSet, true))
                              .Reference(Mode("serie_id", TReferenceKind::TransponderSerie, true))
                              .SyncErrorLine("Sync Error : Transponder [Key: %1]")
                              .Build();
    return table;
}

const TTable &HostsTable()
{
    // "initial" and "flag" keep the values of a newly made host.
    static TTable table = TTable(TQOR_Host::Columns()).Skip({"initial", "flag"}).Build();
    return table;
}

const TTable &TracksTable()
{
    // Hosts have to be imported before tracks, as a track whose host is not found is refused.
    static TTable table = TTable(TQOR_Track::Columns())
                              .Skip({"flag"})
                              .Reference(Mode("host_id", TReferenceKind::Host, true))
                              .SyncErrorLine("Sync Error : Track [Key: %1]")
                              .Build();
    return table;
}

// off_time goes through the scheme's setter (TrackSchemeOffTime).
TTable TrackSchemeColumns()
{
    // Shared by the separate track-scheme table and by the scheme inside a track row. A missing
    // start_delay gives two minutes, a missing freq_distance 5.
    TTable table(TQOR_G_Scheme::Columns());
    table.Skip({"off_time"})
        .Field("start_delay", TValue::Time, OnZeroDate(0, 2, 0))
        .Default("freq_distance", 5);
    return table;
}

const TTable &GSchemesTable()
{
    // For rows that stand on their own: the track has to be found, so tracks must be imported
    // first.
    static TTable table = TrackSchemeColumns()
                              .Reference(Mode("track_id", TReferenceKind::Track, true))
                              .SyncErrorLine("Sync Error : G-Scheme [Key: %1]")
                              .Build();
    return table;
}

// The track scheme a track row carries: its track is the one the row
// merged into.
const TTable &TrackRowSchemeTable()
{
    // Leaving out track_id removes the one needed reference, so reading a row with this
    // description cannot be refused. ReadTracks relies on that and does not look at the result.
    // Adding a needed reference here means handling the refusal there.
    static TTable table = TrackSchemeColumns().Skip({"track_id"}).Build();
    return table;
}

const TTable &PSchemesTable()
{
    static TTable table = TTable(TQOR_P_Scheme::Columns()).Build();
    return table;
}

const TTable &PointItemsTable()
{
    // Points schemes come before their items: an item whose scheme is not found has nowhere to go
    // and is refused.
    static TTable table = TTable(TQOR_PointItem::Columns())
                              .Reference(Mode("points_id", TReferenceKind::PointsScheme, true))
                              .SyncErrorLine("Sync Error : PointItem [Key: %1]")
                              .Build();
    return table;
}

const TTable &CountriesTable()
{
    // Without this setting, a country would have its foreign key set to 0 whenever the row has no
    // f_key element.
    static TTable table = TTable(TQOR_Country::Columns()).WithoutForeignKey().Build();
    return table;
}

const TTable &FrequenciesTable()
{
    static TTable table = TTable(TQOR_Frequency::Columns()).WithoutForeignKey().Build();
    return table;
}

const TTable &FrequencyLocksTable()
{
    // The keys are source keys in both modes, so hosts and frequencies have to be imported earlier
    // in the same run. The track is optional: one that is not found is stored as 0, and the lock
    // is still merged.
    static TTable table = TTable(TQOR_FrequencyLock::Columns())
                              .WithoutForeignKey()
                              .Reference(Sync("host_id", TReferenceKind::Host, true))
                              .Reference(Sync("frequency_id", TReferenceKind::Frequency, true))
                              .Reference(Sync("track_id", TReferenceKind::Track))
                              .SyncErrorLine("Sync Error : FrequencyLock [Key: %1]")
                              .Build();
    return table;
}

const TTable &BlocksTable()
{
    static TTable table = TTable(TQOR_Block::Columns()).Build();
    return table;
}

const TTable &EventTypesTable()
{
    // The association is a row of the blocks table. It is needed, yet no line is given for a
    // missing one, because ReadEventTypes runs its own loop and drops such a row without calling
    // Refuse.
    static TTable table = TTable(TQOR_EventType::Columns())
                              .WithoutLocked()
                              .Default("type", 0)
                              .Reference(Mode("association_id", TReferenceKind::Block, true))
                              .Build();
    return table;
}

const TTable &ChampionshipsTable()
{
    // "recalculate" is set for every imported championship, whatever the row says. The section is
    // found by sync key in both modes, so sections have to come earlier in the run.
    static TTable table = TTable(TQOR_Championship::Columns())
                              .Skip({"zovov"})
                              .Default("year", 2005)
                              .Fixed("recalculate", true)
                              .Reference(Sync("section_id", TReferenceKind::Section, true))
                              .SyncErrorLine("Sync Error : Championship [Key: %1]")
                              .Build();
    return table;
}

const TTable &ChampionshipEventsTable()
{
    // event_id is not taken over, so the entity keeps its initial value. Events without dates
    // start and end on 1 January 2005, and one without a "processed" element counts as processed.
    static TTable table = TTable(TQOR_CH_Event::Columns())
                              .Skip({"event_id"})
                              .Field("startdate", TValue::Date, OnDate(2005, 1, 1))
                              .Field("enddate", TValue::Date, OnDate(2005, 1, 1))
                              .Default("processed", true)
                              .Reference(Sync("championship_id", TReferenceKind::Championship, true))
                              .SyncErrorLine("Sync Error : Championship Event [Key: %1]")
                              .Build();
    return table;
}

const TTable &ChampionshipRanksTable()
{
    // The championship is checked first, the registration second. Both are source keys, so
    // championships and registrations must have been imported earlier in the run for a rank to be
    // accepted.
    static TTable table = TTable(TQOR_CH_Rank::Columns())
                              .Reference(Sync("championship_id", TReferenceKind::Championship, true))
                              .Reference(Sync("user_adds_id", TReferenceKind::Registration, true))
                              .SyncErrorLine("Sync Error : Championship Rank [Key: %1]")
                              .Build();
    return table;
}

const TTable &ChampionshipResultsTable()
{
    // A result needs both the registration and the championship event. A row without "counted" is
    // taken as a result that counts.
    static TTable table = TTable(TQOR_CH_Result::Columns())
                              .Default("counted", true)
                              .Reference(Sync("user_adds_id", TReferenceKind::Registration, true))
                              .Reference(Sync("ch_event_id", TReferenceKind::ChampionshipEvent, true))
                              .SyncErrorLine("Sync Error : Championship Result [Key: %1]")
                              .Build();
    return table;
}

// ---- Reading rows ------------------------------------------------------------------

// The pipeline steps of the XML level that the table runner calls.
struct TPipeline {
    // The row reader and RunTable are no members of the import class and may not name its
    // protected steps. Pointers formed inside a member function can be called from anywhere, so
    // each reader method passes them in through this structure.
    void (TImportXMLFile::*resetSyncKeys)(const QString &, const std::function<void()> &, const QString &);
    void (TImportXMLFile::*beginRows)(const QString &, bool, int);
    // EndRow and SyncError are inherited; the pointer to the base class's method converts to one
    // of the derived class, which is why the two fit in the same structure.
    void (TImportXMLFile::*endRow)();
    uint32_t (TImportXMLFile::*resolve)(const TXMLNode *, const QString &, TReferenceKind, TResolveMode, bool);
    void (TImportXMLFile::*syncError)(const QString &);
};

// Taken where the XML level's own steps may be named: inside its members.
#define XML_PIPELINE                                                                                            \
    TPipeline                                                                                                   \
    {                                                                                                           \
        &TImportXMLFile::ResetSyncKeys, &TImportXMLFile::BeginRows, &TImportXMLFile::EndRow,                    \
            &TImportXMLFile::Resolve, &TImportXMLFile::SyncError                                                \
    }

// One sync-key reset: its status text, the list in memory, the table.
struct TReset {
    const char *statusText;
    // Clears the sync keys of the entities held in memory. It is a function because lists differ:
    // some entities have a list of their own, others hang under a person, a set or a block.
    std::function<void()> clearInMemory;
    // The name as the column map gives it; RunTable turns it into an empty one when the stored
    // table has no sync_key column.
    QString table;
};

// The reverse of ReadPictureType: the number goes back to the text under which the column is
// stored, so the column map's reader can load it like a stored row. "GIF" is read as 2 and bound
// as "GIF"; a missing element gives 0 and becomes "BMP", as does any other number.
QString PictureTypeText(int type)
{
    switch (type) {
    case PictureType::kJpg:
        return QStringLiteral("JPG");
    case PictureType::kGif:
        return QStringLiteral("GIF");
    default:
        return QStringLiteral("BMP");
    }
}

// Binds the element's value (or its default) for the column.
void BindValue(TSqliteStatement &statement, int parameter, const TPlannedColumn &planned, const TXMLNode *row)
{
    // Two steps decide how the text is read: first the form the description gives, and for
    // OfColumn the storage kind of the column. Fixed values and references do not come here, Read
    // binds them itself.
    const TColumn &column = *planned.column;
    const QString &name = column.name;
    const QVariant &fallback = planned.defaultValue;
    switch (planned.value) {
    case TValue::Date: {
        // The test is needed because an invalid variant converts to an invalid date-time, not to
        // the zero date.
        const QDateTime byDefault = fallback.isValid() ? fallback.toDateTime() : ZeroDateTime();
        const QDate date = TImportXMLFile::ReadDate(row, name, byDefault.date());
        // The time of day is dropped: "24.12.1980 13:30:00" is bound as 24.12.1980 00:00:00.
        statement.BindDateTime(parameter, QDateTime(date, QTime(0, 0)));
        return;
    }
    case TValue::Time: {
        const QDateTime byDefault = fallback.isValid() ? fallback.toDateTime() : ZeroDateTime();
        const QTime time = TImportXMLFile::ReadTime(row, name, byDefault.time());
        // The opposite of the date case: "01.02.2010 00:05:00" is bound as 30.12.1899 00:05:00, so
        // equal durations compare equal whatever date they were written with.
        statement.BindDateTime(parameter, QDateTime(QDate(1899, 12, 30), time));
        return;
    }
    case TValue::DateTime: {
        const QDateTime byDefault = fallback.isValid() ? fallback.toDateTime() : ZeroDateTime();
        // Keeps both parts of the element's value. The default also applies whole, with its date.
        statement.BindDateTime(parameter, TImportXMLFile::ReadDateTime(row, name, byDefault));
        return;
    }
    case TValue::PictureType:
        statement.BindText(parameter, PictureTypeText(TImportXMLFile::ReadPictureType(row, name, fallback.toInt())));
        return;
    case TValue::OfColumn:
        break;
    }
    switch (column.kind) {
    case TColumnKind::Integer:
        // An invalid default converts to 0, so whole-number columns without a rule need no special
        // case.
        statement.BindInt(parameter, TImportXMLFile::ReadInteger(row, name, fallback.toInt()));
        return;
    case TColumnKind::Int64:
    case TColumnKind::ForeignKey:
        // A foreign-key column that no reference describes is bound with the number the document
        // holds, untranslated. If it points to a row with a local key of its own, it needs a
        // Reference in the table's description.
        statement.BindInt(parameter, TImportXMLFile::ReadInt64(row, name, fallback.toLongLong()));
        return;
    case TColumnKind::Boolean:
        statement.BindBool(parameter, TImportXMLFile::ReadBoolean(row, name, fallback.toBool()));
        return;
    case TColumnKind::Real: {
        bool ok = false;
        const double value = TImportXMLFile::ReadText(row, name).trimmed().toDouble(&ok);
        statement.BindDouble(parameter, ok ? value : fallback.toDouble());
        return;
    }
    case TColumnKind::Text:
        // The default replaces a missing element only; an empty one is bound as the empty text.
        statement.BindText(parameter, TImportXMLFile::ReadText(row, name, fallback.toString()));
        return;
    case TColumnKind::DateTime:
    case TColumnKind::Blob:
        // Not reached with a plan made by Build, which leaves out blobs and throws for a date-time
        // column without a form. Null keeps the parameter from holding the value of the previous
        // row.
        statement.BindNull(parameter);
        return;
    }
}

void BindFixed(TSqliteStatement &statement, int parameter, const TColumn &column, const QVariant &value)
{
    // Date-times take the same binding as those read from a document, so the column map's reader
    // finds one form in both cases.
    if (column.kind == TColumnKind::DateTime)
        statement.BindDateTime(parameter, value.toDateTime());
    else
        statement.BindVariant(parameter, value);
}

// Reads rows of one table into entities, for one run of a reader.
class TTableRowReader {
public:
    // Made anew for each run: the row number starts at 1 and the prepared statements go with the
    // reader at the end.
    TTableRowReader(TImportXMLFile &xml, const TPipeline &pipeline, TResolveMode mode)
        : m_xml(xml), m_pipeline(pipeline), m_mode(mode)
    {
    }

    // Fills the entity from the row as the table describes it: "key" into
    // the sync key, "f_key", "locked", every planned column, the references
    // translated. Answers the first needed reference that found nothing (the
    // entity is then only partly filled), or none.
    const TReference *Read(TBaseObject &entity, const TXMLNode *row, const TTable &table)
    {
        // One slot for each reference, in the order of the description; a planned column finds its
        // key through its reference index.
        std::vector<uint32_t> keys(table.References().size(), 0);
        for (size_t i = 0; i < table.References().size(); ++i) {
            const TReference &reference = table.References()[i];
            const TResolveMode mode = reference.bySyncKey ? TResolveMode::SyncKey : m_mode;
            // References are resolved before anything is bound, so a refused row costs no select.
            // The look-up may create a person when the reference allows it, which is why their
            // order counts.
            keys[i] = (m_xml.*m_pipeline.resolve)(row, reference.element, reference.kind, mode,
                                                  reference.createsUser);
            // Key 0 means that nothing was found. The returned pointer leads into the table's
            // static description and so stays valid after the call. A reference that is not needed
            // goes on with 0, which is then stored as the column's value.
            if (keys[i] == 0 && reference.needed)
                return &reference;
        }
        // The statement is shared by the rows of a run. Each planned column is bound again for
        // every row, with a default where the element is missing, so no value of the row before
        // can show through.
        TRowBinder &binder = BinderOf(table);
        TSqliteStatement &statement = binder.Statement();
        const auto &plan = table.Plan();
        for (size_t i = 0; i < plan.size(); ++i) {
            // SQLite numbers parameters from 1, so the first column of the plan is parameter 1.
            const int parameter = static_cast<int>(i) + 1;
            const TPlannedColumn &planned = plan[i];
            // The order of the tests gives the precedence: a fixed value, then a translated key,
            // then the element's own text.
            if (planned.fixed)
                BindFixed(statement, parameter, *planned.column, *planned.fixed);
            else if (planned.reference >= 0)
                statement.BindInt(parameter, keys[static_cast<size_t>(planned.reference)]);
            else
                BindValue(statement, parameter, planned, row);
        }
        // Runs the select and sets the entity's members from its one row, so it has to come after
        // the last parameter is bound.
        binder.Read(entity);

        // The sync key comes from the element "key", the row's key in the source; later rows that
        // refer to this one are matched against it. A missing element gives 0, the same value a
        // reset leaves, so such a row cannot be told from one without a sync key.
        entity.SetSyncKey(TImportXMLFile::ReadInteger(row, QStringLiteral("key")));
        if (table.ReadsForeignKey())
            entity.SetForeignKey(TImportXMLFile::ReadInt64(row, QStringLiteral("f_key")));
        if (table.ReadsLocked())
            entity.SetLocked(TImportXMLFile::ReadBoolean(row, QStringLiteral("locked")));
        return nullptr;
    }

    // The refused row's "Sync Error" line and count.
    void Refuse(const TReference &reference, const TXMLNode *row, const TTable &table)
    {
        // For a row with key 12 and the table line "Sync Error : Track [Key: %1]" the log shows
        // "Sync Error : Track [Key: 12]".
        const int key = TImportXMLFile::ReadInteger(row, QStringLiteral("key"));
        // The reference's own line wins; the table's line serves the references that have none. A
        // needed reference therefore wants at least one of the two, unless the reader does not
        // call Refuse.
        const QString &line = reference.line.isEmpty() ? table.Line() : reference.line;
        QString text = line;
        text.replace(QStringLiteral("%1"), QString::number(key));
        // The element is read as a number just for lines that show it. In name mode it holds a
        // name, so the number says little there.
        if (text.contains(QStringLiteral("%2")))
            text.replace(QStringLiteral("%2"),
                         QString::number(TImportXMLFile::ReadInteger(row, reference.element)));
        (m_xml.*m_pipeline.syncError)(text);
        // One of the two counters goes up for each refused row, so that the totals shown at the
        // end account for it.
        if (reference.countsAsExisting)
            ++m_xml.SkippedExisting;
        else
            ++m_xml.SkippedNew;
    }

    // Belongs at the end of every row, refused and dropped ones included. Leaving it out for some
    // would shift the row numbers in the log against the document and leave the progress short of
    // its total.
    void EndRow()
    {
        (m_xml.*m_pipeline.endRow)();
        ++m_rowNumber;
    }
    // The number of the row being read, from 1 in file order.
    int RowNumber() const { return m_rowNumber; }
    // Whether the rows come from an XML file of master data (names), not
    // from the program's own archive (keys).
    bool ReadsFile() const { return m_mode == TResolveMode::Name; }

private:
    // The row's values go through a one-row select of the table's planned
    // columns, so that the column map's own readers set the members.
    TRowBinder &BinderOf(const TTable &table)
    {
        // Keyed by the address of the description, which is stable because the descriptions are
        // static variables. ReadUserData switches between two descriptions within a single row;
        // each keeps its own statement, so neither is prepared again.
        std::unique_ptr<TRowBinder> &binder = m_binders[&table];
        if (!binder) {
            // The columns go to the binder in plan order. Read counts its parameters by the same
            // order, so the two must not be changed separately.
            std::vector<const TColumn *> columns;
            columns.reserve(table.Plan().size());
            for (const TPlannedColumn &planned : table.Plan())
                columns.push_back(planned.column);
            binder = std::make_unique<TRowBinder>(m_xml.Services().Engine->GetDatabase(), table.Map(),
                                                  std::move(columns));
        }
        return *binder;
    }

    TImportXMLFile &m_xml;
    TPipeline m_pipeline;
    TResolveMode m_mode;
    // Kept with the reader instead of taken from the node, as the row handlers get just the row
    // itself and log its number.
    int m_rowNumber = 1;
    std::map<const TTable *, std::unique_ptr<TRowBinder>> m_binders;
};

struct TRunArgs {
    // May be null; RunTable then returns before it resets or reports anything.
    TXMLNode *table = nullptr;
    QString source;
    bool setTotal = false;
    TResolveMode mode = TResolveMode::Name;
};

// The rows of a table element, in file order.
std::vector<const TXMLNode *> RowsOf(const TXMLNode *table)
{
    // A missing table gives an empty list. The pointers lead into the document and are not owned,
    // so the document must not be cleared while they are in use.
    std::vector<const TXMLNode *> rows;
    if (!table)
        return rows;
    rows.reserve(static_cast<size_t>(table->ChildCount()));
    for (int i = 0; i < table->ChildCount(); ++i)
        rows.push_back(table->Child(i));
    return rows;
}

QString TableOf(const TColumnMap &map)
{
    // Brings the map's table name into the type the resets hold.
    return map.GetTable();
}

// The table whose sync keys a reset clears in the database; none for a table
// that keeps no sync key (the championships keep theirs in memory only).
QString StoredSyncKeys(TNexus_ServerEngine &engine, const QString &table)
{
    // A table the engine does not know, or one without the column, gives an empty name, so no
    // statement is meant for a column that does not exist. The list in memory is cleared in either
    // case.
    const TNexusTable *stored = engine.FindTable(table);
    return stored && stored->HasColumn(QStringLiteral("sync_key")) ? table : QString();
}

// The whole pipeline of a reader: the resets, the status and total, then
// every row read into a new entity; a row that lacks a needed reference
// gets its line, the others go to onRow(entity, row); each row ends with
// the row step and the counters.
template <class Entity, class OnRow>
void RunTable(TImportXMLFile &xml, const TPipeline &pipeline, const TRunArgs &args, const TTable &table,
              const std::vector<TReset> &resets, OnRow onRow)
{
    // Comes before the resets: without a document, the sync keys of an earlier table stay as they
    // are. Readers with nothing to do after the run rely on this test and have none of their own.
    if (!args.table)
        return;
    TNexus_ServerEngine &engine = *xml.Services().Engine;
    // The resets must come before the first row is read. A key left from an earlier import could
    // equal one of this document and make a reference find the wrong row. They run for an empty
    // table too.
    for (const TReset &reset : resets)
        (xml.*pipeline.resetSyncKeys)(QString::fromLatin1(reset.statusText), reset.clearInMemory,
                                      StoredSyncKeys(engine, reset.table));
    // The rows are collected first, as their number is the total the progress runs to.
    const std::vector<const TXMLNode *> rows = RowsOf(args.table);
    (xml.*pipeline.beginRows)(args.source, args.setTotal, static_cast<int>(rows.size()));
    TTableRowReader reader(xml, pipeline, args.mode);
    for (const TXMLNode *row : rows) {
        // Each row gets a new entity. An accepted one passes to the handler together with its
        // ownership; a refused one is deleted at the end of the step.
        auto entity = std::make_unique<Entity>(engine);
        if (const TReference *missing = reader.Read(*entity, row, table))
            reader.Refuse(*missing, row, table);
        else
            onRow(std::move(entity), row, reader);
        // Reached by every row, also when the handler returned early.
        reader.EndRow();
    }
}

// The merge routine of an entity kind, as a row handler.
template <class Entity>
auto MergeWith(TImportXMLFile &xml, uint32_t (TImportBaseFile::*merge)(std::unique_ptr<Entity>, int), int flags)
{
    // For tables that need no step between reading and merging. The key the merge returns is
    // ignored, so a table that needs it has to write its own handler. The import object is held by
    // reference, which is enough as the handler lives no longer than the run.
    return [&xml, merge, flags](std::unique_ptr<Entity> entity, const TXMLNode *, TTableRowReader &) {
        (xml.*merge)(std::move(entity), flags);
    };
}

// Resets of lists whose entities hang under a parent.
std::function<void()> ClearRegistrations(TCore_MasterData &data)
{
    // Registrations have no list of their own but belong to persons, so the keys are cleared by
    // going through each person's registrations. The function keeps a reference to the master data
    // and runs later, inside the reset step.
    return [&data] {
        const TQOR_UserList &persons = data.Users();
        for (int i = 0; i < persons.Count(); ++i) {
            const TQOR_User &person = *persons.Item(i);
            for (int j = 0; j < person.GetPilotCount(); ++j)
                person.GetPilot(j)->SetSyncKey(0);
        }
    };
}

std::function<void()> ClearSeries(TCore_MasterData &data)
{
    // Every set holds its own list of series, so the reset goes through the sets and clears list
    // by list.
    return [&data] {
        for (int i = 0; i < data.TransponderSets().Count(); ++i)
            data.TransponderSets().Item(i)->Series().ResetSyncKeys(false);
    };
}

std::function<void()> ClearEventTypes(TCore_MasterData &data)
{
    // Event types are kept under their association, one list for each block, and are cleared the
    // same way as the series.
    return [&data] {
        for (int i = 0; i < data.Blocks().Count(); ++i)
            data.Blocks().Item(i)->EventTypes().ResetSyncKeys(false);
    };
}

// What an imported person takes from the row besides its columns: the
// picture's bare file name, the flag texts the merge looks at, and the
// last name in upper case when the settings ask for it.
void FinishPerson(TQOR_User &person, const TXMLNode *row, const TCore_Parameter *parameter)
{
    // The column map set the member directly, as when loading a stored row. Passing the value
    // through its setter once applies the setter's treatment, which the import wants and the
    // binder does not give.
    person.SetPictureFile(person.GetPictureFile());
    // The text is set when the element exists, even if it is empty. Without the element the member
    // keeps its initial value, so the merge can tell a flag that was not in the document from one
    // that was cleared.
    if (TImportXMLFile::FindField(row, QStringLiteral("is_licenced")))
        person.IsLicencedImportText = TImportXMLFile::ReadText(row, QStringLiteral("is_licenced"));
    // Has to happen before the merge, which is handed the name in its final spelling. The first
    // name is left as read.
    if (parameter && parameter->ImportToUpperCase)
        person.SetLastName(UpperCaseUnicode(person.GetLastName()));
}

void FinishRegistration(TQOR_UserAdds &registration, const TXMLNode *row)
{
    registration.SetPictureFile(registration.GetPictureFile());
    // Here a missing element and an empty one give the same empty text, and the three members are
    // set for each row.
    const auto flagText = [row](const char *element) {
        const QString name = QString::fromLatin1(element);
        return TImportXMLFile::FindField(row, name) ? TImportXMLFile::ReadText(row, name) : QString();
    };
    registration.IsLicencedImportText = flagText("is_licenced");
    registration.SynthesizerImportText = flagText("synthesizer");
    registration.RegisteredImportText = flagText("registered");
}

// Both "zovov" forms of clubs and teams: the flag, and its text for the
// merge ("-" clears the stored flag).
template <class Entity>
void TakeZovovText(Entity &entity, const TXMLNode *row)
{
    // The flag column itself is bound like the others; this hands over the raw text as well, since
    // a flag alone cannot carry the "-". A missing element gives the empty text.
    entity.SetZovovImport(TImportXMLFile::ReadText(row, QStringLiteral("zovov")));
}

// The rule types a second pass restores.
bool IsLinkedRuleType(int type)
{
    // Depends on the numbering of the rule types: the linked ones must stay together between these
    // two. A new linked type outside the range would remain a standard rule after the import.
    return type >= RuleType::kTopPlus && type <= RuleType::kPerformance;
}

// The off time of a track scheme, through its setter (seconds below 50).
void TakeOffTime(TQOR_G_Scheme &scheme, const TXMLNode *row)
{
    // A missing element gives 10000, which goes through the same conversion as a value read from
    // the document.
    const int32_t value = TImportXMLFile::ReadInteger(row, QStringLiteral("off_time"), 10000);
    scheme.SetOffTime(ImportFill::OffTimeValue(value));
}

} // namespace

// ---- Persons and registrations -------------------------------------------------------

// A person row of an XML file needs a name, as a row of a CSV file does.
// The archive is the program's own copy of its database and is taken as
// stored.
bool TImportXMLFile::RefusedWithoutName(const TQOR_User &person, bool fromFile, int rowNumber)
{
    // The source of the row is tested first, so nameless persons of an archive are kept. When this
    // answers true the caller must not merge the person; the row still counts and its step still
    // runs.
    if (!fromFile || HasPersonName(person.GetLastName(), person.GetFirstName()))
        return false;
    RefuseNamelessRow(rowNumber);
    return true;
}

void TImportXMLFile::ReadUsers(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    // Needed in addition to RunTable's own test: without a table the person list should not be
    // sorted again either.
    if (!table)
        return;
    TCore_MasterData &data = *Services().MasterData;
    const TCore_Parameter *parameter = Services().Parameter;
    RunTable<TQOR_User>(*this, XML_PIPELINE, {table, source, setTotal, mode}, UsersTable(),
                        {{ImportFill::kUserReset, ImportFill::ClearListSyncKeys(data.Users()),
                          TableOf(TQOR_User::Columns())}},
                        [&](std::unique_ptr<TQOR_User> person, const TXMLNode *row, TTableRowReader &reader) {
                            // Reached with false just when the document says so, as a missing
                            // element counts as visible. Such a row is counted as skipped, without
                            // a line in the log.
                            if (!person->GetVisible()) {
                                ++SkippedExisting;
                                return;
                            }
                            if (RefusedWithoutName(*person, reader.ReadsFile(), reader.RowNumber()))
                                return;
                            FinishPerson(*person, row, parameter);
                            // The person is moved into the merge and must not be used afterwards.
                            // Key 0 means that no person came out of it, so there are no age
                            // groups to update.
                            const uint32_t key = MergeUser(std::move(person), flags, true, true, true);
                            if (key != 0)
                                UpdateAgeGroups(key);
                        });
    // Sorted once after the run instead of after each person, as nothing in the loop needs the
    // order.
    data.Users().Sort();
}

void TImportXMLFile::ReadUserAdds(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    if (!table)
        return;
    TCore_MasterData &data = *Services().MasterData;
    // Clears the keys of the registrations and leaves those of the persons alone. In an archive,
    // user_id is found through the sync keys the users table left, so clearing the persons here
    // would refuse every row.
    RunTable<TQOR_UserAdds>(*this, XML_PIPELINE, {table, source, setTotal, mode}, UserAddsTable(),
                            {{ImportFill::kUserAddsReset, ClearRegistrations(data), TableOf(TQOR_UserAdds::Columns())}},
                            [&](std::unique_ptr<TQOR_UserAdds> registration, const TXMLNode *row, TTableRowReader &) {
                                FinishRegistration(*registration, row);
                                MergeUserAdds(std::move(registration), flags);
                            });
    // Done once after the last row, when the registrations are in place.
    data.BindClubsToPilots();
}

void TImportXMLFile::ReadUserData(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    if (!table)
        return;
    TCore_MasterData &data = *Services().MasterData;
    const TCore_Parameter *parameter = Services().Parameter;
    TNexus_ServerEngine &engine = *Services().Engine;
    // One row gives two entities, a person and a registration, so both kinds of sync keys are
    // cleared first. The run is described by the person part; the handler reads the registration
    // from the same row.
    RunTable<TQOR_User>(
        *this, XML_PIPELINE, {table, source, setTotal, mode}, UserDataPersonTable(),
        {{ImportFill::kUserReset, ImportFill::ClearListSyncKeys(data.Users()), TableOf(TQOR_User::Columns())},
         {ImportFill::kUserAddsReset, ClearRegistrations(data), TableOf(TQOR_UserAdds::Columns())}},
        [&](std::unique_ptr<TQOR_User> person, const TXMLNode *row, TTableRowReader &reader) {
            if (!person->GetVisible()) {
                ++SkippedExisting;
                return;
            }
            if (RefusedWithoutName(*person, reader.ReadsFile(), reader.RowNumber()))
                return;
            FinishPerson(*person, row, parameter);
            const uint32_t personKey = MergeUser(std::move(person), flags, true, true, true);
            // Without a person the registration has no owner. The rest of the row is left, and the
            // row step still runs in RunTable.
            if (personKey == 0)
                return;
            auto registration = std::make_unique<TQOR_UserAdds>(engine);
            const TTable &part = UserDataRegistrationTable();
            // The row is read a second time with the registration's description, so both entities
            // take the element "key" as their sync key. When the section is unknown just the
            // registration is refused; the person merged above stays.
            if (const TReference *missing = reader.Read(*registration, row, part)) {
                reader.Refuse(*missing, row, part);
            } else {
                // Has to follow Read, which does not bind user_id. The key is that of the person
                // this very row merged into.
                registration->SetUserId(personKey);
                FinishRegistration(*registration, row);
                // Set before the merge takes the registration away, so that it is merged with its
                // age group.
                PresetAgeGroup(*registration);
                MergeUserAdds(std::move(registration), flags);
            }
            // Runs for a refused registration as well, because the person was merged and may have
            // others.
            UpdateAgeGroups(personKey);
        });
    data.BindClubsToPilots();
    data.Users().Sort();
}

void TImportXMLFile::ReadParticipants(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                      TResolveMode mode)
{
    if (!table)
        return;
    const std::vector<const TXMLNode *> rows = RowsOf(table);
    // The rows are gone through twice, and both passes run the row step. 100 rows give a total of
    // 200; the first pass gets false for set-total so that it does not put it back to 100.
    if (setTotal)
        Total = 2 * static_cast<int32_t>(rows.size());
    ReadUserData(table, flags, source, false, mode);

    // The event is needed from here on, for the enrolment. The persons and registrations are
    // master data and were merged without it.
    EnsureEventLoaded();
    ShowStatus(QStringLiteral("Synchronizing Participant List..."));
    // Made after the first pass, so that the persons it added can be found.
    ImportFill::TListedPersons<TCore_MasterData, TQOR_User> persons(*Services().MasterData);
    for (const TXMLNode *row : rows) {
        // ReadUserData does not tell which person a row merged into, so the row is matched again
        // by name, country and licence.
        const QString lastName = ReadText(row, QStringLiteral("last_name"));
        const QString firstName = ReadText(row, QStringLiteral("first_name"));
        const QString country = ReadText(row, QStringLiteral("address_country"));
        const QString licCode = ReadText(row, QStringLiteral("lic_code"));
        const QString licAddOn = ReadText(row, QStringLiteral("lic_add_on"));
        // The section is found the same way as for the registration. If it is unknown the key is
        // 0, and the row has been reported in the first pass already.
        const uint32_t sectionKey = Resolve(row, QStringLiteral("section_id"), TReferenceKind::Section, mode);
        TQOR_User *person = persons.Find(lastName, firstName, country, licCode, licAddOn);
        TQOR_UserAdds *registration = person ? person->FindPilotOfSection(sectionKey) : nullptr;
        // A row whose person or registration cannot be found is passed over here without a line or
        // a count of its own.
        if (person && registration)
            EnrolParticipant(*person, *registration, sectionKey, 0);
        // The second half of the doubled total; it runs whether the participant was enrolled or
        // not.
        EndRow();
    }
}

// ---- Clubs, teams, sections, rules ------------------------------------------------------

void TImportXMLFile::ReadClubs(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Club>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ClubsTable(),
                        {{"Resetting Club SyncKeys...", ImportFill::ClearListSyncKeys(data.Clubs()), TableOf(TQOR_Club::Columns())}},
                        [&](std::unique_ptr<TQOR_Club> club, const TXMLNode *row, TTableRowReader &) {
                            // Set before the merge, which takes the ownership of the club and
                            // looks at the text.
                            TakeZovovText(*club, row);
                            MergeClub(std::move(club), flags);
                        });
}

void TImportXMLFile::ReadTeams(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Team>(*this, XML_PIPELINE, {table, source, setTotal, mode}, TeamsTable(),
                        {{"Resetting Team SyncKeys...", ImportFill::ClearListSyncKeys(data.Teams()), TableOf(TQOR_Team::Columns())}},
                        [&](std::unique_ptr<TQOR_Team> team, const TXMLNode *row, TTableRowReader &) {
                            TakeZovovText(*team, row);
                            MergeTeam(std::move(team), flags);
                        });
}

void TImportXMLFile::ReadSections(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Section>(
        *this, XML_PIPELINE, {table, source, setTotal, mode}, SectionsTable(),
        {{"Resetting Section SyncKeys...", ImportFill::ClearListSyncKeys(data.Sections()), TableOf(TQOR_Section::Columns())}},
        [&](std::unique_ptr<TQOR_Section> section, const TXMLNode *, TTableRowReader &) {
            // Reading the row sets the rule's key, already translated to the local one. The object
            // behind it has to be attached separately, before the section is moved away. Rules
            // therefore have to be imported before sections.
            section->SetRule(data.Rules().FindByKey(section->GetRuleId()));
            MergeSection(std::move(section), flags);
        });
}

void TImportXMLFile::ReadRules(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    if (!table)
        return;
    TCore_MasterData &data = *Services().MasterData;
    const TPipeline pipeline = XML_PIPELINE;
    // First every rule as a standard rule: a rule of another type names
    // rules that may come later in the document.
    RunTable<TQOR_Rule>(*this, pipeline, {table, source, setTotal, mode}, RulesFirstPassTable(),
                        {{"Resetting Rule SyncKeys...", ImportFill::ClearListSyncKeys(data.Rules()), TableOf(TQOR_Rule::Columns())}},
                        MergeWith<TQOR_Rule>(*this, &TImportBaseFile::MergeRule, flags));
    // Then those rules again with their own type, every reference found
    // anew; no row steps here.
    TTableRowReader reader(*this, pipeline, mode);
    // No second reset: the links of this pass are found through the sync keys the first pass left,
    // and clearing them would turn every link into 0. A rule 5 that names rule 9 further down got
    // 0 before and finds the local key of rule 9 now.
    TNexus_ServerEngine &engine = *Services().Engine;
    for (const TXMLNode *row : RowsOf(table)) {
        // Other rules are complete after the first pass and are not merged again.
        if (!IsLinkedRuleType(ReadInteger(row, QStringLiteral("type"))))
            continue;
        auto rule = std::make_unique<TQOR_Rule>(engine);
        // None of the rule's references is needed, so Read refuses nothing at present. With a
        // needed one added, the row would be left as the first pass merged it.
        if (!reader.Read(*rule, row, RulesSecondPassTable()))
            MergeRule(std::move(rule), flags);
    }
}

// ---- Schemes ----------------------------------------------------------------------------

void TImportXMLFile::ReadESchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    // Rules and points schemes have to be there before the schemes that name them: a missing rule
    // refuses the row, a missing points scheme leaves 0.
    RunTable<TQOR_E_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ESchemesTable(),
                            {{"Resetting E-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.PracticeSchemes()),
                              TableOf(TQOR_E_Scheme::Columns())}},
                            MergeWith<TQOR_E_Scheme>(*this, &TImportBaseFile::MergeEScheme, flags));
}

void TImportXMLFile::ReadTSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_T_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, TSchemesTable(),
                            {{"Resetting T-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.TrainingSchemes()),
                              TableOf(TQOR_T_Scheme::Columns())}},
                            [&](std::unique_ptr<TQOR_T_Scheme> scheme, const TXMLNode *, TTableRowReader &) {
                                // Works on the entity as read, so it has to come before the merge
                                // compares or stores it.
                                AdjustTScheme(*scheme);
                                MergeTScheme(std::move(scheme), flags);
                            });
}

void TImportXMLFile::ReadHSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_H_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, HSchemesTable(),
                            {{"Resetting H-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.HeatSchemes()),
                              TableOf(TQOR_H_Scheme::Columns())}},
                            [&](std::unique_ptr<TQOR_H_Scheme> scheme, const TXMLNode *, TTableRowReader &) {
                                // As for the training schemes: the values are adjusted to the
                                // data's version first, then merged.
                                AdjustHScheme(*scheme);
                                MergeHScheme(std::move(scheme), flags);
                            });
}

void TImportXMLFile::ReadFSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_F_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, FSchemesTable(),
                            {{"Resetting F-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.FinalSchemes()),
                              TableOf(TQOR_F_Scheme::Columns())}},
                            MergeWith<TQOR_F_Scheme>(*this, &TImportBaseFile::MergeFScheme, flags));
}

void TImportXMLFile::ReadCHSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                   TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_CH_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, CHSchemesTable(),
                             {{"Resetting CH-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.ChampionshipSchemes()),
                               TableOf(TQOR_CH_Scheme::Columns())}},
                             MergeWith<TQOR_CH_Scheme>(*this, &TImportBaseFile::MergeCHScheme, flags));
}

// ---- Transponders ------------------------------------------------------------------------

void TImportXMLFile::ReadTransponderSets(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                         TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    // First of the three transponder tables: the series need their set, and the transponders need
    // both set and series.
    RunTable<TQOR_TransponderSet>(*this, XML_PIPELINE, {table, source, setTotal, mode}, TransponderSetsTable(),
                                  {{"Resetting TransponderSet SyncKeys...", ImportFill::ClearListSyncKeys(data.TransponderSets()),
                                    TableOf(TQOR_TransponderSet::Columns())}},
                                  MergeWith<TQOR_TransponderSet>(*this, &TImportBaseFile::MergeTransponderSet, flags));
}

void TImportXMLFile::ReadTransponderSeries(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                           TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_TransponderSerie>(
        *this, XML_PIPELINE, {table, source, setTotal, mode}, TransponderSeriesTable(),
        {{"Resetting TransponderSerie SyncKeys...", ClearSeries(data), TableOf(TQOR_TransponderSerie::Columns())}},
        MergeWith<TQOR_TransponderSerie>(*this, &TImportBaseFile::MergeTransponderSerie, flags));
}

void TImportXMLFile::ReadTransponders(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                      TResolveMode mode)
{
    // No sync keys to reset: no kind of reference points to a transponder, so nothing looks one up
    // by its source key.
    RunTable<TQOR_Transponder>(*this, XML_PIPELINE, {table, source, setTotal, mode}, TranspondersTable(), {},
                               MergeWith<TQOR_Transponder>(*this, &TImportBaseFile::MergeTransponder, flags));
}

// ---- Hosts and tracks -------------------------------------------------------------------

void TImportXMLFile::ReadHosts(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Host>(*this, XML_PIPELINE, {table, source, setTotal, mode}, HostsTable(),
                        {{"Resetting Host SyncKeys...", ImportFill::ClearListSyncKeys(data.Hosts()), TableOf(TQOR_Host::Columns())}},
                        MergeWith<TQOR_Host>(*this, &TImportBaseFile::MergeHost, flags));
}

void TImportXMLFile::ReadTracks(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    TNexus_ServerEngine &engine = *Services().Engine;
    RunTable<TQOR_Track>(
        *this, XML_PIPELINE, {table, source, setTotal, mode}, TracksTable(),
        {{"Resetting Track SyncKeys...", ImportFill::ClearTrackSyncKeys(data), TableOf(TQOR_Track::Columns())}},
        [&](std::unique_ptr<TQOR_Track> track, const TXMLNode *row, TTableRowReader &reader) {
            // The local key is needed for the scheme below. Whether the row carries one is told by
            // the presence of freq_distance, even when that element is empty. Without the test,
            // each plain track row would be given a track scheme made of defaults.
            const uint32_t trackKey = MergeTrack(std::move(track), flags);
            // A row that carries the track's scheme as well.
            if (trackKey == 0 || !FindField(row, QStringLiteral("freq_distance")))
                return;
            auto scheme = std::make_unique<TQOR_G_Scheme>(engine);
            // The answer is not looked at because this description has no needed reference.
            reader.Read(*scheme, row, TrackRowSchemeTable());
            // Set after reading, since track_id is not among the bound columns.
            scheme->SetTrackId(trackKey);
            TakeOffTime(*scheme, row);
            MergeGScheme(std::move(scheme), flags);
        });
}

void TImportXMLFile::ReadGSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_G_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, GSchemesTable(),
                            {{"Resetting G-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.TrackSchemes()),
                              TableOf(TQOR_G_Scheme::Columns())}},
                            [&](std::unique_ptr<TQOR_G_Scheme> scheme, const TXMLNode *row, TTableRowReader &) {
                                // The column is skipped in the description, so without this call
                                // the off time of the row would be lost.
                                TakeOffTime(*scheme, row);
                                MergeGScheme(std::move(scheme), flags);
                            });
}

// ---- Points ----------------------------------------------------------------------------

void TImportXMLFile::ReadPSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                  TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_P_Scheme>(*this, XML_PIPELINE, {table, source, setTotal, mode}, PSchemesTable(),
                            {{"Resetting P-Scheme SyncKeys...", ImportFill::ClearListSyncKeys(data.PointsSchemes()),
                              TableOf(TQOR_P_Scheme::Columns())}},
                            MergeWith<TQOR_P_Scheme>(*this, &TImportBaseFile::MergePScheme, flags));
}

void TImportXMLFile::ReadPointItems(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                    TResolveMode mode)
{
    RunTable<TQOR_PointItem>(*this, XML_PIPELINE, {table, source, setTotal, mode}, PointItemsTable(), {},
                             MergeWith<TQOR_PointItem>(*this, &TImportBaseFile::MergePointItem, flags));
}

// ---- Records -----------------------------------------------------------------------------

void TImportXMLFile::ReadRecords(TXMLNode *table, int, const QString &source, bool setTotal, TResolveMode)
{
    if (!table)
        return;
    // Track records are never taken over: every row is logged and left.
    const std::vector<const TXMLNode *> rows = RowsOf(table);
    // Goes without RunTable, as no entity is made and no sync key is touched. Flags and mode have
    // no influence here.
    BeginRows(source, setTotal, static_cast<int>(rows.size()));
    for (const TXMLNode *row : rows) {
        SyncError(QStringLiteral("Sync Error : Record [Key: %1]").arg(ReadInteger(row, QStringLiteral("key"))));
        ++SkippedExisting;
        EndRow();
    }
}

// ---- Countries and frequencies ----------------------------------------------------------

void TImportXMLFile::ReadCountries(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                   TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Country>(*this, XML_PIPELINE, {table, source, setTotal, mode}, CountriesTable(),
                           {{"Resetting Country SyncKeys...", ImportFill::ClearListSyncKeys(data.Countries()),
                             TableOf(TQOR_Country::Columns())}},
                           MergeWith<TQOR_Country>(*this, &TImportBaseFile::MergeCountry, flags));
}

void TImportXMLFile::ReadFrequencies(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                     TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Frequency>(*this, XML_PIPELINE, {table, source, setTotal, mode}, FrequenciesTable(),
                             {{"Resetting Frequency SyncKeys...", ImportFill::ClearListSyncKeys(data.Frequencies()),
                               TableOf(TQOR_Frequency::Columns())}},
                             MergeWith<TQOR_Frequency>(*this, &TImportBaseFile::MergeFrequency, flags));
}

void TImportXMLFile::ReadFrequencyLocks(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                        TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    // Resets the keys of the locks alone. Those of hosts, frequencies and tracks must survive
    // until here, since the references of a lock are found through them.
    RunTable<TQOR_FrequencyLock>(*this, XML_PIPELINE, {table, source, setTotal, mode}, FrequencyLocksTable(),
                                 {{"Resetting Frequency SyncKeys...", ImportFill::ClearListSyncKeys(data.FrequencyLocks()),
                                   TableOf(TQOR_FrequencyLock::Columns())}},
                                 MergeWith<TQOR_FrequencyLock>(*this, &TImportBaseFile::MergeFrequencyLock, flags));
}

// ---- Associations and event types -------------------------------------------------------

void TImportXMLFile::ReadBlocks(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    RunTable<TQOR_Block>(*this, XML_PIPELINE, {table, source, setTotal, mode}, BlocksTable(),
                         {{"Resetting Block SyncKeys...", ImportFill::ClearListSyncKeys(data.Blocks()), TableOf(TQOR_Block::Columns())}},
                         MergeWith<TQOR_Block>(*this, &TImportBaseFile::MergeBlock, flags));
}

void TImportXMLFile::ReadEventTypes(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                    TResolveMode mode)
{
    if (!table)
        return;
    TCore_MasterData &data = *Services().MasterData;
    TNexus_ServerEngine &engine = *Services().Engine;
    const TPipeline pipeline = XML_PIPELINE;
    // The steps of RunTable are written out because a row without its association must not reach
    // Refuse, which would log and count it. The order is the same: reset first, then the total,
    // then the rows.
    ResetSyncKeys(QStringLiteral("Resetting EventType SyncKeys..."), ClearEventTypes(data),
                  StoredSyncKeys(engine, TableOf(TQOR_EventType::Columns())));
    // An event type whose association is not there is dropped without a
    // line or a count; the row step still runs.
    const std::vector<const TXMLNode *> rows = RowsOf(table);
    BeginRows(source, setTotal, static_cast<int>(rows.size()));
    TTableRowReader reader(*this, pipeline, mode);
    for (const TXMLNode *row : rows) {
        auto eventType = std::make_unique<TQOR_EventType>(engine);
        if (!reader.Read(*eventType, row, EventTypesTable()))
            MergeEventType(std::move(eventType), flags);
        // Outside the condition, so that dropped rows move the progress on as well.
        reader.EndRow();
    }
}

// ---- Championships -------------------------------------------------------------------------

void TImportXMLFile::ReadChampionships(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                       TResolveMode mode)
{
    TCore_MasterData &data = *Services().MasterData;
    // Sections come first, as a championship whose section is not found by its sync key is
    // refused.
    RunTable<TQOR_Championship>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ChampionshipsTable(),
                                {{"Resetting Championship SyncKeys...", ImportFill::ClearListSyncKeys(data.Championships()),
                                  TableOf(TQOR_Championship::Columns())}},
                                MergeWith<TQOR_Championship>(*this, &TImportBaseFile::MergeChampionship, flags));
}

void TImportXMLFile::ReadChampionshipEvents(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                            TResolveMode mode)
{
    RunTable<TQOR_CH_Event>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ChampionshipEventsTable(), {},
                            MergeWith<TQOR_CH_Event>(*this, &TImportBaseFile::MergeChampionshipEvent, flags));
}

void TImportXMLFile::ReadChampionshipRanks(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                           TResolveMode mode)
{
    // Both references go through sync keys, those of the championships and those of the
    // registrations, so this reader belongs after the ones that import them.
    RunTable<TQOR_CH_Rank>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ChampionshipRanksTable(), {},
                           MergeWith<TQOR_CH_Rank>(*this, &TImportBaseFile::MergeChampionshipRank, flags));
}

void TImportXMLFile::ReadChampionshipResults(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                             TResolveMode mode)
{
    // Comes after the championship events and the registrations: a result is refused when either
    // was not imported in the same run.
    RunTable<TQOR_CH_Result>(*this, XML_PIPELINE, {table, source, setTotal, mode}, ChampionshipResultsTable(), {},
                             MergeWith<TQOR_CH_Result>(*this, &TImportBaseFile::MergeChampionshipResult, flags));
}

#undef XML_PIPELINE
