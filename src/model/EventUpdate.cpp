/*
 * Brings an event's race data up to the current version by running numbered steps. UpdateEvent
 * keeps the event in event_ and calls RunStep for each number; RunStep opens the transaction, lets
 * ProcessUpdate apply the step, and saves the raised version before the commit. The table changes
 * come from one static map, while steps 1, 2, 17 and 26 add code of their own. A function handed
 * to the constructor links a section to its final scheme, and the warm-up conversion uses it to
 * pick the groups to change. After a failed step UpdateEvent stops and logs the cause.
 */
#include "model/EventUpdate.h"

#include "database/BaseObject.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/LinkUp.h"
#include "model/MasterData.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"

#include <utility>

namespace {

using F = TFieldType;

// Pads with zeros to three digits for messages: 2 gives "002" and 17 gives "017". A longer number
// is not cut.
QString StepNumber(int number)
{
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

// The time tables of the events, as step 002 creates them beside the items
// of the older format.
const QList<TFieldDef> &TimetableFields()
{
    // Built once, at the first call. The list describes `timetable` as of step 2, so columns that
    // come later, such as groupbreak in step 3 or sortindex in step 10, are left to those steps.
    static const QList<TFieldDef> columns = [] {
        QList<TFieldDef> c;
        TCore_BaseUpdate::AddFieldDef(c, "key", "", true, 0, F::AutoInc, QStringLiteral("Primary Key"));
        TCore_BaseUpdate::AddFieldDef(c, "sync_key", "", false, 0, F::Word32, QStringLiteral("Primary Key for Sync"));
        TCore_BaseUpdate::AddFieldDef(c, "f_key", "", true, 20, F::ShortString, QStringLiteral("Key to Locate Entry"));
        // MarkNewTimeTableItems selects on this column to tell the time tables of other events
        // apart.
        TCore_BaseUpdate::AddFieldDef(c, "event_id", "", true, 0, F::Word32, QStringLiteral("Foreign Key to Event"));
        TCore_BaseUpdate::AddFieldDef(c, "name", "", true, 200, F::ShortString, QStringLiteral("TimeTable Name"));
        // Step 3 moves this value to groupbreak and sets it to 0; step 10 then copies both to
        // separate columns for training, qualy and final.
        TCore_BaseUpdate::AddFieldDef(c, "heatbreak", "", false, 0, F::Word32, QStringLiteral("Break between 2 Heats"));
        // Step 10 fills t_tolerance, q_tolerance and f_tolerance from this column, so it must
        // still exist under this name by then.
        TCore_BaseUpdate::AddFieldDef(c, "tolerance", "", false, 0, F::Word32, QStringLiteral("Calculation Tolerance"));
        // Step 10 reads this date and the next two by name to fill t_startdate, q_startdate and
        // f_startdate.
        TCore_BaseUpdate::AddFieldDef(c, "date_training", "", false, 0, F::DateTime, QStringLiteral("Date of Training"));
        TCore_BaseUpdate::AddFieldDef(c, "date_qualy", "", false, 0, F::DateTime, QStringLiteral("Date of Qualy"));
        TCore_BaseUpdate::AddFieldDef(c, "date_final", "", false, 0, F::DateTime, QStringLiteral("Date of Final"));
        TCore_BaseUpdate::AddFieldDef(c, "morning", "", false, 0, F::DateTime, QStringLiteral("Morning RestingTime"));
        TCore_BaseUpdate::AddFieldDef(c, "noon_from", "", false, 0, F::DateTime, QStringLiteral("Noon RestingTime From"));
        TCore_BaseUpdate::AddFieldDef(c, "noon_to", "", false, 0, F::DateTime, QStringLiteral("Noon RestingTime To"));
        TCore_BaseUpdate::AddFieldDef(c, "evening", "", false, 0, F::DateTime, QStringLiteral("Evening RestingTime"));
        TCore_BaseUpdate::AddFieldDef(c, "locked", "", false, 0, F::Boolean, QStringLiteral("Record locked"));
        return c;
    }();
    return columns;
}

// The tables whose rows carry a heat number and the warm-up flag.
const char *const kHeatTables[] = {"heat_data", "results", "laps"};

} // namespace

TSectionFinalScheme SectionFinalSchemeOf(TCore_MasterData &masterData)
{
    // The function returned holds masterData by reference, not a copy. An unknown section key and
    // a section without a rule both give a null scheme, and ProcessUpdateScript017 skips the group
    // in that case.
    return [&masterData](uint32_t sectionKey) -> const TQOR_F_Scheme * {
        const TQOR_Section *section = masterData.Sections().FindByKey(sectionKey);
        return section && section->GetRule() ? section->GetRule()->GetFinalScheme() : nullptr;
    };
}

// The function may be empty. ProcessUpdateScript017 then finds no scheme for any group and leaves
// them all unchanged, and step 17 still counts as done.
TCore_EventUpdate::TCore_EventUpdate(TNexus_ServerEngine &engine, TSectionFinalScheme finalSchemeOfSection)
    : TCore_BaseUpdate(&engine), finalSchemeOfSection_(std::move(finalSchemeOfSection))
{
}

// Columns are added at the end of their table (SQLite finds columns by
// name), columns are removed by name, and a type change to text converts
// the stored numbers. Decoder times are kept as whole numbers, as every
// other reader and writer of them does.
const std::map<int, std::vector<TSchemaAction>> &TCore_EventUpdate::Steps()
{
    using namespace MigrationActions;
    // Each key is the version an event has once the step is done, so stored versions depend on
    // these numbers. The order inside a step counts too: step 3 fills groupbreak before it clears
    // heatbreak, so a heatbreak of 600 ends as groupbreak 600 and heatbreak 0, which step 10
    // copies to the t_, q_ and f_ columns. The SQL updates have no event filter and change the
    // rows of all events; once step 10 has run, the guards of steps 3 and 10 keep a later event
    // from repeating them. Step 5 may repeat, as no 0 is left.
    static const std::map<int, std::vector<TSchemaAction>> steps = {
        {1, {
            Add("pilot", "group_type", F::Byte, 0, "", "Type of Group (0 = Training, 1 = Qualy, 2 = Final)"),
        }},
        {2, {
            Add("timetable_item", "sync_key", F::Word32, 0, "", "Primary Key for Sync"),
            Add("timetable_item", "timetable_id", F::Word32, 0, "", "Foreign Key to TimeTable"),
            CreateWhenMissing("timetable", TimetableFields()),
        }},
        {3, {
            SkipWhenExists("timetable", "t_use_heatbreak"),
            Add("timetable", "groupbreak", F::Word32, 0, "", "Break between 2 Groups"),
            Add("timetable", "use_heatbreak", F::Boolean, 0, "", "Use HeatBreak Delay fro Calc"),
            Sql(R"(update "event"."timetable" set "groupbreak" = "heatbreak")"),
            Sql(R"(update "event"."timetable" set "heatbreak" = 0)"),
            Sql(R"(update "event"."timetable" set "use_heatbreak" = 0)"),
        }},
        {4, {
            SkipWhenExists("results", "r_punished"),
            Add("results", "r_punished", F::Boolean, 0, "", "Race Result Punishment"),
            Add("results", "r_was_punished", F::Word32, 0, "", "Binär codiert"),
            Add("results", "r_jury_auto", F::ShortString, 255, "", "Auto Kommentar zur Korrektur"),
            Add("results", "r_punish_text", F::ShortString, 255, "", "Kommentar zu Punishments"),
            Add("results", "r_punish_auto", F::ShortString, 255, "", "Auto Kommentar zu Punishments"),
            Add("results", "r_stopandgo", F::Word32, 0, "", "Individual Stop & Go Time"),
            Add("heat_data", "note", F::ShortString, 255, "", "Freier Kommentar"),
            Add("laps", "history", F::Word32, 0, "", "Binär codiert"),
            Add("participant", "punishment", F::Word16, 0, "", "Punishment Information"),
            Add("participant", "t_punishment", F::Word16, 0, "", "Training Punishment Information"),
            Add("participant", "h_punishment", F::Word16, 0, "", "Qualy Punishment Information"),
            Add("participant", "f_punishment", F::Word16, 0, "", "Final Punishment Information"),
            Add("participant", "best_heat_nr", F::Word16, 0, "", "Nr of BestHeat Punishments"),
            Add("participant", "disqualified", F::Boolean, 0, "", "Disqualified from Event"),
            Add("participant", "warnings_1", F::ShortString, 255, "", "Offizielle Warnung 1"),
            Add("participant", "warnings_2", F::ShortString, 255, "", "Offizielle Warnung 2"),
            Add("participant", "warnings_3", F::ShortString, 255, "", "Offizielle Warnung 3"),
            Add("participant", "warnings_4", F::ShortString, 255, "", "Offizielle Warnung 4"),
            Add("participant", "warnings_5", F::ShortString, 255, "", "Offizielle Warnung 5"),
            Add("participant", "locked", F::Boolean, 0, "", "Record Locked"),
        }},
        {5, {
            Sql(R"(update "event"."results" set "h_nr" = 1 where "h_nr" = 0)"),
            Sql(R"(update "event"."laps" set "h_nr" = 1 where "h_nr" = 0)"),
        }},
        {6, {
            SkipWhenExists("section_data", "auxiliary"),
            Add("section_data", "parent_id", F::Word32, 0, "0", "Key of Parent Section"),
            Add("section_data", "auxiliary", F::Word16, 0, "0", "Auxiliary Flag"),
        }},
        {7, {
            SkipWhenExists("timetable_item", "counted"),
            Add("timetable_item", "counted", F::Boolean, 0, "True", "Heat counted Flag"),
            Add("timetable_item", "groupnr", F::Word32, 0, "0", "Group Number 1,2,3,4,5,..."),
            Add("timetable_item", "heatnr", F::Word32, 0, "0", "Heat Number 1,2,3,4,5,..."),
            Add("timetable_item", "finalchar", F::ShortString, 1, "-", "A,B,C,D,F,.... Finaldescription"),
            Add("timetable_item", "subfinalnr", F::Word32, 0, "0", "0 if no Subfinal,1 if Mainfinal with SF,2 Semifinal,..."),
        }},
        {8, {
            SkipWhenExists("events", "event_type_name"),
            Add("events", "event_type_name", F::ShortString, 100, "", "Name of Eventtype"),
            Add("events", "event_number", F::Byte, 0, "0", "Number of Event"),
        }},
        {9, {
            SkipWhenExists("groups", "g_name"),
            Add("groups", "g_name", F::ShortString, 100, "", "Name of Group"),
        }},
        {10, {
            SkipWhenExists("timetable", "sortindex"),
            Add("timetable", "sortindex", F::Word16, 0, "", "Sort Index"),
            Add("timetable", "observe_breaks", F::Boolean, 0, "True", "Observe break time"),
            Add("timetable", "t_startdate", F::DateTime, 0, "", "Training StartDate"),
            Add("timetable", "t_tolerance", F::Word32, 0, "300", "Training Tolerance"),
            Add("timetable", "t_groupbreak", F::Word32, 0, "180", "Training GroupBreak"),
            Add("timetable", "t_timeinterval", F::Word32, 0, "0", "Training TimeInterval"),
            Add("timetable", "t_use_heatbreak", F::Boolean, 0, "False", "Training UseHeatBreak"),
            Add("timetable", "t_heatbreak", F::Word32, 0, "3600", "Training HeatBreak"),
            Add("timetable", "q_startdate", F::DateTime, 0, "", "Qualy StartDate"),
            Add("timetable", "q_tolerance", F::Word32, 0, "300", "Qualy Tolerance"),
            Add("timetable", "q_groupbreak", F::Word32, 0, "180", "Qualy GroupBreak"),
            Add("timetable", "q_timeinterval", F::Word32, 0, "0", "Qualy TimeInterval"),
            Add("timetable", "q_use_heatbreak", F::Boolean, 0, "False", "Qualy UseHeatBreak"),
            Add("timetable", "q_heatbreak", F::Word32, 0, "3600", "Qualy HeatBreak"),
            Add("timetable", "f_startdate", F::DateTime, 0, "", "Final StartDate"),
            Add("timetable", "f_tolerance", F::Word32, 0, "300", "Final Tolerance"),
            Add("timetable", "f_groupbreak", F::Word32, 0, "180", "Final GroupBreak"),
            Add("timetable", "f_timeinterval", F::Word32, 0, "0", "Final TimeInterval"),
            Add("timetable", "f_use_heatbreak", F::Boolean, 0, "False", "Final UseHeatBreak"),
            Add("timetable", "f_heatbreak", F::Word32, 0, "3600", "Final HeatBreak"),
            Sql(R"(update "event"."timetable" set "t_startdate" = "date_training")"),
            Sql(R"(update "event"."timetable" set "q_startdate" = "date_qualy")"),
            Sql(R"(update "event"."timetable" set "f_startdate" = "date_final")"),
            Sql(R"(update "event"."timetable" set "t_tolerance" = "tolerance")"),
            Sql(R"(update "event"."timetable" set "q_tolerance" = "tolerance")"),
            Sql(R"(update "event"."timetable" set "f_tolerance" = "tolerance")"),
            Sql(R"(update "event"."timetable" set "t_groupbreak" = "groupbreak")"),
            Sql(R"(update "event"."timetable" set "q_groupbreak" = "groupbreak")"),
            Sql(R"(update "event"."timetable" set "f_groupbreak" = "groupbreak")"),
            Sql(R"(update "event"."timetable" set "t_use_heatbreak" = "use_heatbreak")"),
            Sql(R"(update "event"."timetable" set "q_use_heatbreak" = "use_heatbreak")"),
            Sql(R"(update "event"."timetable" set "t_heatbreak" = "heatbreak")"),
            Sql(R"(update "event"."timetable" set "q_heatbreak" = "heatbreak")"),
            Sql(R"(update "event"."timetable" set "f_heatbreak" = "heatbreak")"),
        }},
        {11, {
            SkipWhenExists("section_data", "sortindex"),
            Add("section_data", "sortindex", F::Word32, 0, "10", "Index for Sorting"),
        }},
        {12, {
            SkipWhenExists("groups", "g_id"),
            Add("groups", "g_id", F::Word32, 0, "0", "Gruppenindex (Kategorieübergreiffend)"),
        }},
        {13, {
            SkipWhenExists("results", "r_besttime_n_nr"),
            Add("results", "r_besttime_n_nr", F::Word32, 0, "0", "Anzahl Bestzeiten"),
            Add("results", "r_besttime_n_mode", F::Word32, 0, "0", "Bestzeiten Modus"),
        }},
        {14, {
            SkipWhenExists("results", "r_laponbestheat"),
            Add("results", "r_laponbestheat", F::Word32, 0, "0", "Laps on Best Heat"),
            Add("results", "r_timeonbestheat", F::Word32, 0, "0", "Time on Best Heat"),
            Add("participant", "laponbestheat", F::Word32, 0, "0", "Laps on Best Heat"),
            Add("participant", "timeonbestheat", F::Word32, 0, "0", "Time on Best Heat"),
        }},
        {15, {
            SkipWhenExists("participant", "t_best_heat_nr"),
            Add("participant", "t_best_heat_nr", F::Word16, 0, "0", "Nr of Best Training Heat Punishments"),
            Add("participant", "h_best_heat_nr", F::Word16, 0, "0", "Nr of Best Qualy Heat Punishments"),
            Add("participant", "f_best_heat_nr", F::Word16, 0, "0", "Nr of Best Final Heat Punishments"),
            Add("participant", "t_laponbestheat", F::Word32, 0, "0", "Laps on Best Training Heat"),
            Add("participant", "h_laponbestheat", F::Word32, 0, "0", "Laps on Best Qualy Heat"),
            Add("participant", "f_laponbestheat", F::Word32, 0, "0", "Laps on Best Final Heat"),
            Add("participant", "t_timeonbestheat", F::Word32, 0, "0", "Time on Best Training Heat"),
            Add("participant", "h_timeonbestheat", F::Word32, 0, "0", "Time on Best Qualy Heat"),
            Add("participant", "f_timeonbestheat", F::Word32, 0, "0", "Time on Best Final Heat"),
        }},
        {16, {
            SkipWhenExists("results", "r_bestheatnr"),
            Add("results", "r_bestheatnr", F::Word32, 0, "0", "Number of Best Heats"),
        }},
        {17, {
            SkipWhenExists("results", "is_training"),
            Add("results", "is_training", F::Boolean, 0, "False", "Training Heat"),
            Add("heat_data", "is_training", F::Boolean, 0, "False", "Training Heat"),
            Add("laps", "is_training", F::Boolean, 0, "False", "Training Heat"),
        }},
        {18, {
            SkipWhenExists("results", "r_timeout"),
            Add("results", "r_timeout", F::Boolean, 0, "False", "Timeout eingegeben"),
            Add("results", "r_timeout_time", F::Word32, 0, "0", "Timeout Zeit"),
        }},
        {19, {
            SkipWhenExists("participant", "combi_key"),
            Add("participant", "combi_key", F::Word32, 0, "0", "Combi Section Key"),
            Add("participant", "combi_item", F::Boolean, 0, "True", "Combi Master Item"),
        }},
        {20, {
            SkipWhenExists("section_data", "max_registrations"),
            Add("section_data", "max_registrations", F::Word32, 0, "0", "Maximum Number of Registrations"),
        }},
        {21, {
            SkipWhenExists("timetable_item", "report_group"),
            Add("timetable_item", "report_group", F::ShortString, 100, "", "Group name for report"),
            Add("timetable_item", "report_heat", F::ShortString, 100, "", "Heat name for report"),
            Add("timetable_item", "report_break", F::ShortString, 255, "", "Break for report"),
            SkipWhenExists("participant", "zovov_id"),
            Add("participant", "zovov_id", F::Word32, 0, "0", "Key of subscription on ZoVOV"),
        }},
        {22, {
            SkipWhenExists("laps", "lap_position"),
            Add("laps", "lap_position", F::Word32, 0, "0", "Pilot Position of current Lap"),
        }},
        {23, {
            SkipWhenExists("timetable_item", "marshals"),
            Remove("timetable_item", "report_break"),
            Add("timetable_item", "marshals", F::ShortString, 255, "", "Field for Marshals Info"),
        }},
        {24, {
            ChangeWhenExists("laps", "tx_nr", F::ShortString, 50),
        }},
        {25, {
            SkipWhenExists("participant", "p_punishment"),
            Add("participant", "p_punishment", F::Word16, 0, "0", "Practice Punishment Information"),
            Add("participant", "p_best_heat_nr", F::Word16, 0, "0", "Nr of Best Practice Heat Punishments"),
            Add("participant", "p_laponbestheat", F::Word32, 0, "0", "Laps on Best Practice Heat"),
            Add("participant", "p_timeonbestheat", F::Word32, 0, "0", "Time on Best Practice Heat"),
        }},
        {26, {
            SkipWhenExists("timetable", "p_startdate"),
            Add("timetable", "p_startdate", F::DateTime, 0, "", "Practice StartDate"),
            Add("timetable", "p_tolerance", F::Word32, 0, "300", "Practice Tolerance"),
            Add("timetable", "p_groupbreak", F::Word32, 0, "180", "Practice GroupBreak"),
            Add("timetable", "p_timeinterval", F::Word32, 0, "0", "Practice TimeInterval"),
            Add("timetable", "p_use_heatbreak", F::Boolean, 0, "False", "Practice UseHeatBreak"),
            Add("timetable", "p_heatbreak", F::Word32, 0, "3600", "Practice HeatBreak"),
        }},
        {27, {
            SkipWhenExists("laps", "decoder_time"),
            Add("laps", "decoder_time", F::Word32, 0, "0", "Original Decoder Time"),
            Add("laps", "receiving_time", F::DateTime, 0, "", "Lap receiving timestamp"),
        }},
        {28, {
            SkipWhenExists("results", "r_standard_deviation"),
            Add("results", "r_standard_deviation", F::Word32, 0, "0", "Standard Deviation"),
        }},
        {29, {
            SkipWhenExists("laps", "car_id"),
            Add("laps", "car_id", F::Word32, 0, "0", "AMBrc4 Car Identifier (0..7)"),
            Add("laps", "voltage", F::Word32, 0, "0", "Voltage of Battery"),
            Add("laps", "temperatur", F::Word32, 0, "0", "Temperatur of Transponder"),
        }},
        {30, {
            CreateUncounted("timetable_config", TimetableConfigFields()),
        }},
        {31, {
            SkipWhenExists("timetable_item", "backgroundcolor"),
            Add("timetable_item", "backgroundcolor", F::ShortString, 7, "#FFFF00", "Background Color"),
        }},
        {32, {
            SkipWhenExists("results", "transponder"),
            // The empty text as default (kEmptyTextDefault).
            Add("results", "transponder", F::ShortString, 50, "''", "Transponder Number"),
        }},
        {33, {
            SkipWhenExists("section_data", "entryfee"),
            Add("section_data", "entryfee", F::Word16, 0, "0", "Specific section entry fee"),
            Add("section_data", "agegroupentryfee", F::Boolean, 0, "False", "Enable age group entry fee"),
            Add("section_data", "youthentryfee", F::Word16, 0, "0", "Entry fee for youth age group"),
            Add("section_data", "juniorentryfee", F::Word16, 0, "0", "Entry fee for junior age group"),
            Add("section_data", "seniorentryfee", F::Word16, 0, "0", "Entry fee for senior age group"),
        }},
        {34, {
            SkipWhenExists("heat_data", "running"),
            Add("heat_data", "running", F::Boolean, 0, "False", "Heat is running"),
            Add("heat_data", "decodertime", F::Word32, 0, "0", "DecoderTime at Start"),
        }},
    };
    // The highest entry is 34. With a larger kTargetVersion, ProcessUpdate would find no step and
    // fail with "no event update 035", so a higher target needs its entry here first.
    return steps;
}

// Reopens the engine's object for one table in the middle of a step, as ProcessUpdate002 needs
// after its rename; RunStep reopens the tables as a whole only at the end. A table for which the
// engine finds no object is passed over.
void TCore_EventUpdate::TableChanged(const QString &table)
{
    if (TNexusTable *object = engine_->FindTable(table))
        engine_->ReopenTable(*object);
}

// Looks in the event schema only, so a table of the same name in another attached database does
// not count.
bool TCore_EventUpdate::HasEventTable(const QString &table)
{
    return Db().HasTable(Schema::kEventSchema, table);
}

bool TCore_EventUpdate::UpdateEvent(TQOR_Event &event)
{
    // The pointer serves ProcessUpdate, the data steps and ReportFailure. It is not cleared at the
    // end, so the event object must still exist if ProcessUpdate is called directly later.
    event_ = &event;
    // The results of the previous run are cleared ahead of the archive check, so an archived event
    // too ends with step 0 and no error text.
    failedStep_ = 0;
    lastError_.clear();
    if (event.IsArchived())
        return true;
    // RunStep raises the version in the event object itself, and that is what ends this loop. An
    // event at or above the target runs no step.
    while (event.GetVersion() < kTargetVersion) {
        // A negative version counts as 0: both -1 and 0 lead to step 1, and 16 leads to step 17.
        const int number = std::max(event.GetVersion(), 0) + 1;
        if (!RunStep(number)) {
            // Must be set before ReportFailure, which prints it. RunStep has already put the old
            // version back after a rollback, so the log line shows the version the event now has.
            failedStep_ = number;
            ReportFailure();
            return false;
        }
    }
    return true;
}

bool TCore_EventUpdate::RunStep(int number)
{
    // A rollback restores the tables but not the event object in memory, so its old version is
    // kept here and put back by hand below.
    const int before = event_->GetVersion();
    bool done = false;
    try {
        // The transaction lives in this block so that it has ended before the tables are reopened
        // further down. An exception leaves the block as well, so the transaction is gone before
        // the catch part runs.
        TSqliteTransaction transaction(Db());
        if (ProcessUpdate(number)) {
            // The object needs the new version before Update writes the row. The step's changes
            // and the version then become permanent with the same commit; were the version saved
            // separately, an interruption between the two could repeat a finished step or skip an
            // unfinished one.
            event_->SetVersion(number);
            if (event_->Update()) {
                transaction.Commit();
                // Reached only when Commit has not thrown, so an error during the commit counts as
                // a failed step and the old version is put back.
                done = true;
            } else {
                Fail(QStringLiteral("the event's row is gone"));
            }
        }
    } catch (const TSqliteError &error) {
        Fail(error.GetMessage());
    }
    if (!done)
        event_->SetVersion(before);
    // The table objects follow the tables as the step left them, or as
    // they were again after a rollback.
    try {
        engine_->ReopenTables();
    } catch (const TSqliteError &error) {
        // If the step had failed already, done is false and Fail is not called, which keeps the
        // first cause in lastError_. If the step was committed, this error becomes the cause and
        // the result turns false, while the event keeps its new version.
        return done && Fail(error.GetMessage());
    }
    return done;
}

// Steps 1 and 2 return from their own cases; the others leave the switch and run their actions
// from the map. Step 26 changes its data before the actions and step 17 after them. A false result
// undoes nothing here: the rollback is up to the caller's transaction.
bool TCore_EventUpdate::ProcessUpdate(int number)
{
    const auto step = Steps().find(number);
    // Both checks come before the switch, since the cases use event_ and step->second unchecked. A
    // call made before an event was set ends here too.
    if (!event_ || step == Steps().end())
        return Fail(QStringLiteral("no event update ") + StepNumber(number));
    switch (number) {
    case 1:
        // The first event adds the column. For later events it exists, so the && skips the
        // actions, but the pilots below are still handled, because each run fills only the rows of
        // its own event.
        if (!FieldExists(QStringLiteral("pilot"), QStringLiteral("group_type")) && !RunActions(step->second))
            return false;
        SetPilotGroupTypes();
        return true;
    case 2:
        return ProcessUpdate002();
    case 26:
        // Kept out of the step's action list on purpose of scope: the SkipWhenExists there asks
        // about the shared table, while this change is due for each event, even when the columns
        // exist already.
        MarkNewTimeTableItems();
        break;
    default:
        break;
    }
    // In step 17 the actions have to come first, because the script reads and writes the
    // is_training columns that they add.
    if (!RunActions(step->second))
        return false;
    // Every event that passes this step has its final groups converted; the
    // script leaves groups alone that have their warm-up heat already.
    if (number == kWarmUpHeatScript)
        return ProcessUpdateScript017();
    return true;
}

// There are three starting points. With both tables present an earlier event has done this step;
// with the items alone it fails; without the items the old `time_table` is renamed and then
// extended.
bool TCore_EventUpdate::ProcessUpdate002()
{
    const QString items = QStringLiteral("timetable_item");
    if (HasEventTable(items)) {
        if (HasEventTable(QStringLiteral("timetable")))
            return true;
        return Fail(QStringLiteral("the time-table items have no time tables"));
    }
    // The time table of the older format becomes the items of the new time
    // tables.
    if (!TryExec(QStringLiteral(R"(ALTER TABLE "event"."time_table" RENAME TO "timetable_item")")))
        return false;
    // The actions that follow add columns to the table under its new name, so its object is
    // reopened before they run.
    TableChanged(items);
    // If an action fails, RunStep's rollback takes back the rename as well, since SQLite includes
    // table changes in a transaction. The next run finds `time_table` again and starts from there.
    return RunActions(Steps().at(2));
}

void TCore_EventUpdate::SetPilotGroupTypes()
{
    TQOR_LinkUpList linkUps(*engine_);
    // All group types are loaded, as a pilot's group may belong to training, qualy or final.
    linkUps.LoadByEvent(event_->GetKey(), TGroupType::gtAll);
    TQOR_PilotList pilots(*engine_);
    // This loads pilots without regard to the event; the lookup through this event's link-ups
    // decides which of them are changed.
    pilots.LoadAll();
    for (int i = 0; i < pilots.Count(); ++i) {
        TQOR_Pilot &pilot = *pilots.Item(i);
        // A negative code leaves the pilot's row unwritten, so pilots of other events wait for
        // their own event's step 1. Codes from 0 up reach the cast below and have to fit in 8
        // bits: 256 would turn into 0.
        const int code = StoredRaceTypeCode(linkUps.GetRaceTypeOfGroup(pilot.GetGroupId()));
        if (code < 0)
            continue;   // a group of another event, or none
        pilot.SetGroupType(static_cast<uint8_t>(code));
        pilot.Update();
    }
}

void TCore_EventUpdate::MarkNewTimeTableItems()
{
    // An item without a time table has a null timetable_id, and null NOT IN a filled list is null,
    // which would leave the row out; coalesce turns it into 0 so that it is marked. The subquery
    // names the tables to spare rather than those to change, so items whose time table no longer
    // exists are marked too.
    TSqliteStatement update = Db().Prepare(QStringLiteral(
        R"(UPDATE "event"."timetable_item" SET "type" = 255 WHERE "type" = 0 AND coalesce("timetable_id", 0) NOT IN )"
        R"((SELECT "key" FROM "event"."timetable" WHERE "event_id" <> ?1))"));
    // Example for event 5, with time table 1 belonging to it and time table 2 to event 6: the list
    // holds only 2. Items of type 0 with timetable_id 1, 0 or null become 255, and those with
    // timetable_id 2 stay 0.
    update.BindInt(1, event_->GetKey()).Execute();
}

bool TCore_EventUpdate::ProcessUpdateScript017()
{
    TQOR_LinkUpList linkUps(*engine_);
    // Only final groups are candidates, so training and qualy heats keep their numbers.
    linkUps.LoadByEvent(event_->GetKey(), TGroupType::gtFinal);
    for (int i = 0; i < linkUps.Count(); ++i) {
        const TQOR_LinkUp &linkUp = *linkUps.Item(i);
        // The scheme is looked up per link-up, because the final groups of one event can belong to
        // different sections. The level and letter then decide whether this particular final has a
        // warm-up heat.
        const TQOR_F_Scheme *scheme = finalSchemeOfSection_ ? finalSchemeOfSection_(linkUp.GetSectionId()) : nullptr;
        if (!scheme || !scheme->HasTrainingHeat(linkUp.GetFinalLevel(), linkUp.GetFinalLetterIndex()))
            continue;
        const int64_t group = linkUp.GetGroupId();
        bool converted = false;
        // One flagged row in any of the three tables marks the whole group as converted. A table
        // added to kHeatTables needs the columns group_id, h_nr and is_training, since both loops
        // build their SQL from that list.
        for (const char *table : kHeatTables) {
            TSqliteStatement warmUp = Db().Prepare(QStringLiteral(R"(SELECT 1 FROM "event".)") + QuoteIdentifier(QLatin1String(table))
                                                   + QStringLiteral(R"( WHERE "group_id" = ?1 AND "is_training" <> 0 LIMIT 1)"));
            // Once a flagged row is found, the || no longer runs the remaining queries.
            converted = converted || warmUp.BindInt(1, group).Step();
        }
        if (converted)
            continue;
        for (const char *table : kHeatTables) {
            const QString name = QStringLiteral(R"("event".)") + QuoteIdentifier(QLatin1String(table));
            // Heat 1 must be flagged before the numbers shift. In the opposite order heat 1 would
            // become 0 and heat 2 would become 1, and the wrong heat would be flagged.
            Db().Prepare(QStringLiteral("UPDATE ") + name
                         + QStringLiteral(R"( SET "is_training" = 1 WHERE "group_id" = ?1 AND "h_nr" = 1)"))
                .BindInt(1, group)
                .Execute();
            // Rows just flagged are left out, so heats 1, 2 and 3 become warm-up heat 1 and heats
            // 1 and 2. Number 1 now occurs twice in the group, and only is_training tells the two
            // apart. The coalesce lets rows with a null flag count as ordinary heats; a plain
            // comparison with 0 would not shift them.
            Db().Prepare(QStringLiteral("UPDATE ") + name
                         + QStringLiteral(R"( SET "h_nr" = "h_nr" - 1 WHERE "group_id" = ?1 AND coalesce("is_training", 0) = 0)"))
                .BindInt(1, group)
                .Execute();
        }
    }
    return true;
}

bool TCore_EventUpdate::RunScript(TQOR_Event &event, int script)
{
    // Returns before event_ and lastError_ are touched, so the state of an earlier run stays
    // readable.
    if (script != kWarmUpHeatScript)
        return true;
    event_ = &event;
    lastError_.clear();
    try {
        TSqliteTransaction transaction(Db());
        // The columns of step 17 must exist already, as nothing here adds them. Unlike RunStep,
        // this neither raises the event's version nor reopens tables; it changes rows only.
        ProcessUpdateScript017();
        transaction.Commit();
        return true;
    } catch (const TSqliteError &error) {
        // The transaction has been left by now, without a commit unless Commit itself threw.
        // FailedStep keeps its value from the last UpdateEvent, so only the result and the error
        // text report this failure.
        return Fail(error.GetMessage());
    }
}

// Relies on event_, failedStep_ and lastError_, so it may run only after UpdateEvent has set all
// three.
void TCore_EventUpdate::ReportFailure() const
{
    // All five texts go into one arg call, which replaces the places in a single pass. An event
    // name or database message that contains "%4" is therefore printed as it stands.
    event_->WriteEventLog(QStringLiteral("The data update %1 of event \"%2\" [Key: %3] failed: %4; the event stays at "
                                         "version %5 and the update is tried again when the event is selected.")
                              .arg(StepNumber(failedStep_), event_->GetEventName(), QString::number(event_->GetKey()),
                                   lastError_, QString::number(event_->GetVersion())),
                          EventLogType::kError, EventLogSource::kQOR);
}
