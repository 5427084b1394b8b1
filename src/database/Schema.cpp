/*
 * Holds the CREATE text of each table as data and builds new databases from it. One list, kTables,
 * is the shared source: an entry pairs a table name with a flag for the kind of database it
 * belongs to and the SQL to run. The lookups and name lists walk that list and change nothing. The
 * two creation functions open a transaction, let CreateTables() run the entries whose flag
 * matches, and commit at the end; the master one also fills the update journal before it commits.
 * Tables that already exist are not altered here.
 */
#include "database/Schema.h"

#include "database/SqliteDb.h"

// Storage forms, the same in every table:
//   key                 INTEGER PRIMARY KEY AUTOINCREMENT (keys are never reused)
//   sync_key            INTEGER  the key the row had in the system it came from
//   f_key               TEXT     a signed 64-bit number in decimal
//   locked, flags       INTEGER  booleans as 0 and 1
//   whole numbers       INTEGER  (bytes, 16- and 32-bit values, times in ms)
//   date-time values    REAL     days counted from 1899-12-30 00:00; the
//                                fraction is the time of day. Durations are
//                                stored the same way: 00:02:00 is 120/86400.
//   texts               TEXT     (8-bit and UTF-16 texts alike, as UTF-8)
//   decoder times       INTEGER  the decoders' 64-bit time stamps
// Which of sync_key, f_key and locked a table carries follows its entity.
// Column defaults are those the stored format declares; columns without one
// are always written by their entity, and a missing value reads as 0, false or
// empty text.

namespace Schema {

namespace {

// The two constants fill the second member of an entry, so that the list says which kind of
// database is meant instead of a bare true or false. kMaster has to stay false and kEvent true:
// the creation functions pass plain false and true to CreateTables(), which compares them with the
// stored flag, and IsEventTable() returns the flag as its answer.
constexpr bool kMaster = false;
// Tables with this flag are skipped by CreateMasterDatabase() and are the ones EventTableNames()
// gives. Changing the flag of an entry moves the table for databases created afterwards only;
// nothing here carries rows or tables over in a database made earlier.
constexpr bool kEvent = true;

// The order of the entries is the order in which tables are created and names are listed. SQLite
// needs no special order: no column declares a foreign key, so the columns ending in _id are plain
// integers that the database does not check, and an index stands after its table in the same text.
// Names must stay unique, since FindDef() stops at the first match and a second CREATE TABLE of
// one name fails within a database. Index names count too, because SQLite keeps tables and indexes
// in one name space.
const std::vector<TTableDef> kTables = {

// Not used by the program; kept so that the table set is complete.
{"sync", kMaster, R"sql(
CREATE TABLE "sync" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT
);)sql"},

// Not used by the program.
{"data_sync", kMaster, R"sql(
CREATE TABLE "data_sync" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT
);)sql"},

// TCore_DatabaseUpdate: one row per schema step that has been run.
{"db_update", kMaster, R"sql(
CREATE TABLE "db_update" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "version"                   INTEGER,
    "update"                    REAL,
    "success"                   INTEGER
);)sql"},

// TEventLog: the program's message log.
{"message", kMaster, R"sql(
CREATE TABLE "message" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "msg_source"                INTEGER,
    "msg_type"                  INTEGER,
    "date"                      REAL,
    "msg"                       TEXT
);)sql"},

// TQOR_Frequency (no f_key column)
{"frequency", kMaster, R"sql(
CREATE TABLE "frequency" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "channel"                   INTEGER,
    "frequency"                 INTEGER,
    "mirror_frequency_up"       INTEGER,
    "mirror_frequency_down"     INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_FrequencyHistory
{"frequency_history", kMaster, R"sql(
CREATE TABLE "frequency_history" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "event_id"                  INTEGER,
    "section_id"                INTEGER,
    "pilot_id"                  INTEGER,
    "frequency1"                INTEGER,
    "frequency2"                INTEGER,
    "frequencytype1"            INTEGER,
    "frequencytype2"            INTEGER,
    "synthesizer1"              INTEGER,
    "synthesizer2"              INTEGER,
    "exchange_date"             REAL,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_FrequencyLock
{"frequency_lock", kMaster, R"sql(
CREATE TABLE "frequency_lock" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "host_id"                   INTEGER,
    "track_id"                  INTEGER,
    "frequency_id"              INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Block
{"association", kMaster, R"sql(
CREATE TABLE "association" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "initial"                   TEXT,
    "name"                      TEXT,
    "address"                   TEXT,
    "location"                  TEXT,
    "country"                   TEXT,
    "contact"                   TEXT,
    "phone"                     TEXT,
    "email"                     TEXT,
    "web"                       TEXT,
    "comment"                   TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_EventType (no locked column)
{"event_type", kMaster, R"sql(
CREATE TABLE "event_type" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "association_id"            INTEGER,
    "type"                      INTEGER,
    "name"                      TEXT
);)sql"},

// TQOR_Host
{"host", kMaster, R"sql(
CREATE TABLE "host" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "initial"                   TEXT,
    "name"                      TEXT,
    "adresse"                   TEXT,
    "ort"                       TEXT,
    "kontakt"                   TEXT,
    "phone"                     TEXT,
    "email"                     TEXT,
    "web"                       TEXT,
    "country"                   TEXT,
    "flag"                      INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Track
{"track", kMaster, R"sql(
CREATE TABLE "track" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "host_id"                   INTEGER,
    "track_name"                TEXT,
    "track_length"              INTEGER,
    "flag"                      INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_G_Scheme: the scheme of a track. off_time in milliseconds.
{"g_scheme", kMaster, R"sql(
CREATE TABLE "g_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "track_id"                  INTEGER,
    "freq_distance"             INTEGER,
    "count_first_lap_qt"        INTEGER,
    "count_first_lap_f"         INTEGER,
    "off_time"                  INTEGER,
    "start_delay"               REAL DEFAULT (120.0 / 86400),   -- 00:02:00
    "tx_serie_1"                INTEGER,
    "tx_serie_2"                INTEGER,
    "tx_serie_3"                INTEGER,
    "tx_serie_4"                INTEGER,
    "running_in_phase"          INTEGER,
    "rest_phase"                INTEGER,
    "start_phase"               INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Record: track and day records (no sync_key, no locked).
{"record", kMaster, R"sql(
CREATE TABLE "record" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "event_id"                  INTEGER,
    "track_id"                  INTEGER,
    "section_id"                INTEGER,
    "heat_type"                 INTEGER,
    "date"                      REAL,
    "track_condition"           INTEGER,
    "track_temperature"         INTEGER,
    "active"                    INTEGER,
    "pilot"                     TEXT,
    "record_type"               INTEGER,
    "day_record"                INTEGER,
    "race_term"                 INTEGER,
    "lap"                       INTEGER,
    "lap_nr"                    INTEGER DEFAULT 0,
    "best_lap_n"                INTEGER,
    "best_lap"                  INTEGER,
    "end_time"                  INTEGER
);)sql"},

// TQOR_Transponder
{"transponder", kMaster, R"sql(
CREATE TABLE "transponder" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "set_id"                    INTEGER,
    "serie_id"                  INTEGER,
    "tx_nr"                     INTEGER,
    "tx_number"                 TEXT,
    "car_number"                INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_TransponderSerie
{"transponder_serie", kMaster, R"sql(
CREATE TABLE "transponder_serie" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "set_id"                    INTEGER,
    "name"                      TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_TransponderSet
{"transponder_set", kMaster, R"sql(
CREATE TABLE "transponder_set" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "setname"                   TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_User: persons.
{"users", kMaster, R"sql(
CREATE TABLE "users" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "zovov_id"                  INTEGER DEFAULT 0,
    "last_name"                 TEXT,
    "first_name"                TEXT,
    "address_street_nr"         TEXT,
    "address_zip_code"          TEXT,
    "address_location"          TEXT,
    "address_country"           TEXT,
    "phone"                     TEXT,
    "email"                     TEXT,
    "birthday"                  REAL,
    "block_nr"                  INTEGER,
    "club_id"                   INTEGER,
    "is_licenced"               INTEGER,
    "lic_code"                  TEXT,
    "lic_add_on"                TEXT,
    "lic_country_code"          TEXT,
    "lic_licenser"              TEXT,
    "issue_date"                REAL,
    "validity"                  INTEGER,
    "exhibitor"                 TEXT,
    "locked"                    INTEGER DEFAULT 0,
    "visible"                   INTEGER DEFAULT 1,
    "picture_file"              TEXT,
    "picture_type"              TEXT,
    "voice_key"                 INTEGER DEFAULT 0
);)sql"},

// TQOR_UserAdds: a person's registration in a section. Frequencies in kHz.
{"user_adds", kMaster, R"sql(
CREATE TABLE "user_adds" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "user_id"                   INTEGER,
    "mech_id"                   INTEGER,
    "team_id"                   INTEGER,
    "section_id"                INTEGER,
    "is_licenced"               INTEGER,
    "lic_code"                  TEXT,
    "lic_add_on"                TEXT,
    "lic_country_code"          TEXT,
    "lic_licenser"              TEXT,
    "pilot_nr"                  INTEGER,
    "frequency_1"               INTEGER,
    "frequency_2"               INTEGER,
    "frequency_3"               INTEGER,
    "frequency_4"               INTEGER,
    "synthesizer"               INTEGER,
    "active_frequency"          INTEGER,
    "online_frequency"          INTEGER,
    "transponder_id1"           TEXT,
    "car_id1"                   INTEGER DEFAULT 0,
    "transponder_id2"           TEXT,
    "car_id2"                   INTEGER DEFAULT 0,
    "transponder_id3"           TEXT,
    "car_id3"                   INTEGER DEFAULT 0,
    "transponder_id4"           TEXT,
    "car_id4"                   INTEGER DEFAULT 0,
    "temp_transponder"          TEXT,
    "temp_car_id"               INTEGER DEFAULT 0,
    "online_transponder"        INTEGER,
    "model"                     TEXT,
    "engine"                    TEXT,
    "body"                      TEXT,
    "tyres"                     TEXT,
    "radio"                     TEXT,
    "battery"                   TEXT,
    "addon"                     TEXT,
    "sponsor"                   TEXT,
    "agegroup"                  INTEGER,
    "level"                     INTEGER DEFAULT 0,
    "personal_goal1"            TEXT,
    "personal_goal2"            TEXT,
    "skill"                     INTEGER,
    "skill1"                    INTEGER,
    "skill2"                    INTEGER,
    "registered"                INTEGER DEFAULT 0,
    "open_complain"             INTEGER,
    "comment"                   TEXT,
    "picture_file"              TEXT,
    "picture_type"              TEXT,
    "locked"                    INTEGER DEFAULT 0
);
CREATE INDEX "user_adds_user" ON "user_adds" ("user_id");)sql"},

// Not used by the program.
{"stuff", kMaster, R"sql(
CREATE TABLE "stuff" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT
);)sql"},

// TQOR_Club
{"clubs", kMaster, R"sql(
CREATE TABLE "clubs" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "clubinitial"               TEXT,
    "clubname"                  TEXT,
    "clubadresse"               TEXT,
    "clubort"                   TEXT,
    "clubcountry"               TEXT,
    "clubkontakt"               TEXT,
    "clubphone"                 TEXT,
    "clubemail"                 TEXT,
    "clubweb"                   TEXT,
    "zovov"                     INTEGER DEFAULT 1,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Country
{"country_code", kMaster, R"sql(
CREATE TABLE "country_code" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "code0"                     TEXT,
    "code1"                     TEXT,
    "code2"                     TEXT,
    "name"                      TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Event (no sync_key). "version" is the data version of the event.
{"events", kMaster, R"sql(
CREATE TABLE "events" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "host_id"                   INTEGER,
    "transponder_set_id"        INTEGER,
    "event_name"                TEXT,
    "sports"                    INTEGER DEFAULT 0,
    "startdate"                 REAL,
    "enddate"                   REAL,
    "report_prefix"             TEXT,
    "report_version"            INTEGER,
    "block"                     TEXT,
    "event_type"                INTEGER,
    "event_type_name"           TEXT,
    "event_number"              INTEGER DEFAULT 0,
    "zovov"                     INTEGER,
    "registration"              INTEGER DEFAULT 0,
    "open_registration"         REAL,
    "close_registration"        REAL,
    "transfer_clubs"            INTEGER DEFAULT 0,
    "transfer_teams"            INTEGER DEFAULT 0,
    "waitinglist"               INTEGER DEFAULT 0,
    "show_waitinglist"          INTEGER DEFAULT 0,
    "max_registrations"         INTEGER DEFAULT 120,
    "limit_by_section"          INTEGER DEFAULT 0,
    "account_required"          INTEGER DEFAULT 0,
    "paypal"                    INTEGER DEFAULT 0,
    "entryfee"                  INTEGER DEFAULT 0,
    "currency"                  TEXT,
    "sectionentryfee"           INTEGER DEFAULT 0,
    "customer_link"             TEXT,
    "logo"                      INTEGER DEFAULT 0,
    "filename"                  TEXT,
    "race_director"             TEXT,
    "timekeeper"                TEXT,
    "sport_commission"          TEXT,
    "technical_inspector"       TEXT,
    "custom_field"              TEXT,
    "flag"                      INTEGER DEFAULT 0,
    "version"                   INTEGER,
    "completed"                 INTEGER,
    "archived"                  INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Rule. The validity defaults are 2012-01-01 and 2012-12-31.
{"rules", kMaster, R"sql(
CREATE TABLE "rules" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "type"                      INTEGER,
    "rulename"                  TEXT,
    "ruledescription"           TEXT,
    "validfrom"                 REAL DEFAULT 40909,
    "validto"                   REAL DEFAULT 41274,
    "tp_top_rule_id"            INTEGER,
    "tp_plus_rule_id"           INTEGER,
    "tp_practice_mode"          INTEGER DEFAULT 1,
    "tp_training_mode"          INTEGER,
    "tp_qualy_mode"             INTEGER,
    "tp_final_mode"             INTEGER,
    "tp_rankinglist_mode"       INTEGER,
    "tp_top_pilot_count"        INTEGER,
    "tp_plus_pilot_count"       INTEGER,
    "cb_section_1_id"           INTEGER DEFAULT 0,
    "cb_section_2_id"           INTEGER DEFAULT 0,
    "cb_section_3_id"           INTEGER DEFAULT 0,
    "cb_section_4_id"           INTEGER DEFAULT 0,
    "cb_section_5_id"           INTEGER DEFAULT 0,
    "cb_section_6_id"           INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_E_Scheme: the practice scheme of a rule; same layout as t_scheme.
{"e_scheme", kMaster, R"sql(
CREATE TABLE "e_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "rules_id"                  INTEGER,
    "t_nrofmaxdrin"             INTEGER DEFAULT 10,
    "t_yn"                      INTEGER DEFAULT 1,
    "t_endmode"                 INTEGER DEFAULT 0,
    "t_startmode"               INTEGER DEFAULT 0,
    "t_reseedingmode"           INTEGER DEFAULT 0,
    "t_use_bl"                  INTEGER DEFAULT 0,
    "t_use_points"              INTEGER DEFAULT 0,
    "t_useforseats"             INTEGER DEFAULT 0,
    "t_racetime"                REAL,
    "t_aftertime"               REAL,
    "t_countdown"               INTEGER DEFAULT 0,
    "t_nroflaps"                INTEGER,
    "t_nrofpractise"            INTEGER,
    "t_nrofcountedpractice"     INTEGER,
    "t_nrofblaps"               INTEGER,
    "t_blapscoherent"           INTEGER DEFAULT 0,
    "t_blapscalculate"          INTEGER DEFAULT 1,
    "t_p_assignment"            INTEGER DEFAULT 0,
    "t_p_incr"                  INTEGER DEFAULT 1,
    "t_pcalcnotcountedpractice" INTEGER DEFAULT 0,
    "t_calcparticauto"          INTEGER DEFAULT 0,
    "t_pointscheme_id"          INTEGER DEFAULT 0,
    "t_pforrank1"               INTEGER DEFAULT 0,
    "t_poffset"                 INTEGER DEFAULT 0,
    "t_pdelta12"                INTEGER DEFAULT 1,
    "t_pdelta23"                INTEGER DEFAULT 1,
    "t_pdelta34"                INTEGER DEFAULT 1,
    "t_pdelta45"                INTEGER DEFAULT 1,
    "t_pdelta5f"                INTEGER DEFAULT 1,
    "t_delaytime"               REAL,
    "t_intervalltime"           REAL,
    "t_use_startorder"          INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_T_Scheme: the training scheme of a rule.
{"t_scheme", kMaster, R"sql(
CREATE TABLE "t_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "rules_id"                  INTEGER,
    "t_nrofmaxdrin"             INTEGER DEFAULT 10,
    "t_yn"                      INTEGER DEFAULT 1,
    "t_endmode"                 INTEGER DEFAULT 0,
    "t_startmode"               INTEGER DEFAULT 0,
    "t_reseedingmode"           INTEGER DEFAULT 0,
    "t_use_bl"                  INTEGER DEFAULT 0,
    "t_use_points"              INTEGER DEFAULT 0,
    "t_useforseats"             INTEGER DEFAULT 0,
    "t_racetime"                REAL,
    "t_aftertime"               REAL,
    "t_countdown"               INTEGER DEFAULT 0,
    "t_nroflaps"                INTEGER,
    "t_nrofpractise"            INTEGER,
    "t_nrofcountedpractice"     INTEGER,
    "t_nrofblaps"               INTEGER,
    "t_blapscoherent"           INTEGER DEFAULT 0,
    "t_blapscalculate"          INTEGER DEFAULT 1,
    "t_p_assignment"            INTEGER DEFAULT 0,
    "t_p_incr"                  INTEGER DEFAULT 1,
    "t_pcalcnotcountedpractice" INTEGER DEFAULT 0,
    "t_calcparticauto"          INTEGER DEFAULT 0,
    "t_pointscheme_id"          INTEGER DEFAULT 0,
    "t_pforrank1"               INTEGER DEFAULT 0,
    "t_poffset"                 INTEGER DEFAULT 0,
    "t_pdelta12"                INTEGER DEFAULT 1,
    "t_pdelta23"                INTEGER DEFAULT 1,
    "t_pdelta34"                INTEGER DEFAULT 1,
    "t_pdelta45"                INTEGER DEFAULT 1,
    "t_pdelta5f"                INTEGER DEFAULT 1,
    "t_delaytime"               REAL,
    "t_intervalltime"           REAL,
    "t_use_startorder"          INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_F_Scheme: the final scheme of a rule. Suffixes A, 2, 4, 8andff and
// mix are the main final, 1/2 finals, 1/4 finals, own and mixed subfinals;
// fe_ columns hold the settings of the mode "final heats", fm_ columns are
// stored and copied only.
{"f_scheme", kMaster, R"sql(
CREATE TABLE "f_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "rules_id"                  INTEGER,
    "f_finalmode"               INTEGER,
    "f_endmode"                 INTEGER DEFAULT 0,
    "f_startmode"               INTEGER,
    "f_arrangementmode"         INTEGER DEFAULT 0,
    "f_rankinglistmode"         INTEGER DEFAULT 0,
    "f_finalbyagemode"          INTEGER DEFAULT 0,
    "f_finalbyagegroup"         INTEGER DEFAULT 0,
    "f_finalbyagearrangement"   INTEGER DEFAULT 0,
    "f_rankalldrivers"          INTEGER,
    "f_nrofmaxdrin"             INTEGER,
    "f_nrofdirectdrinA"         INTEGER,
    "f_nrofdirectdrin2"         INTEGER,
    "f_nrofdirectdrin4"         INTEGER,
    "f_nrofdirectdrin8andff"    INTEGER,
    "f_nrofdirectdrinmix"       INTEGER,
    "f_untilwhichfinal"         INTEGER,
    "f_racetimeA"               REAL,
    "f_racetime2"               REAL,
    "f_racetime4"               REAL,
    "f_racetime8andff"          REAL,
    "f_racetimemix"             REAL,
    "f_racetimeagegroup"        REAL DEFAULT (1200.0 / 86400),  -- 00:20:00
    "f_aftertime"               REAL,
    "f_countdown"               INTEGER DEFAULT 0,
    "f_trainingtime"            REAL,
    "f_groupnrfinalA"           TEXT,
    "f_groupnrfinal2"           TEXT,
    "f_groupnrfinal4"           TEXT,
    "f_groupnrfinal8andff"      TEXT,
    "f_groupnrfinalmix"         TEXT,
    "f_nroffinalA"              INTEGER,
    "f_nroffinal2"              INTEGER,
    "f_nroffinal4"              INTEGER,
    "f_nroffinal8andff"         INTEGER,
    "f_nroffinalmix"            INTEGER,
    "f_nrofcountedfinalA"       INTEGER,
    "f_nrofcountedfinal2"       INTEGER,
    "f_nrofcountedfinal4"       INTEGER,
    "f_nrofcountedfinal8andff"  INTEGER,
    "f_nrofcountedfinalmix"     INTEGER,
    "f_nrofmaxlapsA"            INTEGER DEFAULT 60,
    "f_nrofmaxlaps2"            INTEGER DEFAULT 60,
    "f_nrofmaxlaps4"            INTEGER DEFAULT 60,
    "f_nrofmaxlaps8andff"       INTEGER DEFAULT 60,
    "f_nrofmaxlapsmix"          INTEGER DEFAULT 60,
    "f_trainingfinalA"          INTEGER,
    "f_trainingfinal2"          INTEGER,
    "f_trainingfinal4"          INTEGER,
    "f_trainingfinal8andff"     INTEGER,
    "f_trainingfinalmix"        INTEGER,
    "f_trainingfinalagegroup"   INTEGER DEFAULT 0,
    "f_trainingfinalAmode"      INTEGER DEFAULT 0,
    "f_usepoints"               INTEGER DEFAULT 0,
    "f_moveuptype"              INTEGER,
    "f_moveupinA"               INTEGER,
    "f_moveupin2"               INTEGER,
    "f_moveupin4"               INTEGER,
    "f_moveupin8andff"          INTEGER,
    "f_moveupbetterinA"         INTEGER,
    "f_moveupbetterin2"         INTEGER,
    "f_moveupbetterin4"         INTEGER,
    "f_moveupbetterin8andff"    INTEGER,
    "f_oddevenA"                INTEGER,
    "f_startwithA"              INTEGER,
    "f_optimize"                INTEGER,
    "f_extmode"                 INTEGER,
    "f_abcmixmode"              INTEGER,
    "f_abcmixgroups"            TEXT,
    "f_p_incr"                  INTEGER DEFAULT 1,
    "f_pcalcnotcountedfinal"    INTEGER DEFAULT 0,
    "f_calcparticauto"          INTEGER DEFAULT 0,
    "f_pointscheme_id"          INTEGER DEFAULT 0,
    "f_pforrank1"               INTEGER DEFAULT 0,
    "f_poffset"                 INTEGER DEFAULT 0,
    "f_pdelta12"                INTEGER DEFAULT 1,
    "f_pdelta23"                INTEGER DEFAULT 1,
    "f_pdelta34"                INTEGER DEFAULT 1,
    "f_pdelta45"                INTEGER DEFAULT 1,
    "f_pdelta5f"                INTEGER DEFAULT 1,
    "fe_nrofdrmaxin"            INTEGER,
    "fe_untilmixfinal"          TEXT,
    "fe_nroffinal"              INTEGER,
    "fe_nrofcountedfinal"       INTEGER,
    "fe_nrofmaxfinallaps"       INTEGER DEFAULT 60,
    "fe_usenroffinaldrivers"    INTEGER DEFAULT 0,
    "fe_nroffinaldrivers"       INTEGER DEFAULT 10,
    "fe_racetimefinal"          REAL,
    "fe_training"               INTEGER DEFAULT 0,
    "fe_pointsinfinal"          INTEGER,
    "fe_final_pointscheme_id"   INTEGER DEFAULT 0,
    "fe_nrofmix"                INTEGER,
    "fe_nrofcountedmix"         INTEGER,
    "fe_nrofmaxfinallapsmix"    INTEGER DEFAULT 60,
    "fe_usenrofmixdrivers"      INTEGER DEFAULT 0,
    "fe_nrofmixdrivers"         INTEGER DEFAULT 10,
    "fe_racetimemix"            REAL,
    "fe_trainingmix"            INTEGER DEFAULT 0,
    "fe_pointsinmix"            INTEGER,
    "fe_finalmix_pointscheme_id" INTEGER DEFAULT 0,
    "fe_aftertime"              REAL,
    "fe_countdown"              INTEGER DEFAULT 0,
    "fe_trainingtime"           REAL DEFAULT (600.0 / 86400),   -- 00:10:00
    "fe_calcnotcountedfinal"    INTEGER,
    "fe_rankperfinal"           INTEGER,
    "fe_finalrankingmode"       INTEGER DEFAULT 0,
    "fe_use_startorder"         INTEGER,
    "fe_calcmodenotstartedpilot" INTEGER DEFAULT 0,
    "fm_activated"              INTEGER,
    "fm_nrofgf"                 INTEGER,
    "fm_nrofkf"                 INTEGER,
    "fm_nrof2"                  INTEGER,
    "fm_nrofhope"               INTEGER,
    "fm_nrof4"                  INTEGER,
    "fm_racetimegf"             REAL,
    "fm_racetimekf"             REAL,
    "rm_racetime2"              REAL,
    "fm_racetimehope"           REAL,
    "fm_racetime4"              REAL,
    "fm_nrofdirectteamin2"      INTEGER,
    "fm_nrofdirectteamin4"      INTEGER,
    "fm_startwith2"             TEXT,
    "fm_startwith4"             TEXT,
    "fm_startwithhope"          TEXT,
    "fm_followwith2"            TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_H_Scheme: the qualifying-heat scheme of a rule.
{"h_scheme", kMaster, R"sql(
CREATE TABLE "h_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "rules_id"                  INTEGER,
    "h_yn"                      INTEGER,
    "h_nrofmaxdrin"             INTEGER,
    "h_endmode"                 INTEGER,
    "h_startmode"               INTEGER,
    "h_reseedingmode"           INTEGER DEFAULT 0,
    "h_use_bl"                  INTEGER,
    "h_use_points"              INTEGER,
    "h_racetime"                REAL,
    "h_aftertime"               REAL,
    "h_countdown"               INTEGER DEFAULT 0,
    "h_nroflaps"                INTEGER,
    "h_nrofqualy"               INTEGER,
    "h_nrofcountedqualy"        INTEGER,
    "h_nrofblaps"               INTEGER,
    "h_blapscoherent"           INTEGER,
    "h_blapscalculate"          INTEGER,
    "h_nrofblocks"              INTEGER DEFAULT 2,
    "h_nrofpilotsblock1"        INTEGER DEFAULT 60,
    "h_nrofpilotsblock2"        INTEGER DEFAULT 20,
    "h_nrofpilotsblock3"        INTEGER DEFAULT 20,
    "h_nrofpilotsblock4"        INTEGER DEFAULT 20,
    "h_nrofpilotsblockN"        INTEGER DEFAULT 20,
    "h_p_assignment"            INTEGER DEFAULT 0,
    "h_p_incr"                  INTEGER,
    "h_pcalcnotcountedqualy"    INTEGER,
    "h_calcparticauto"          INTEGER,
    "h_pointscheme_id"          INTEGER DEFAULT 0,
    "h_pforrank1"               INTEGER,
    "h_poffset"                 INTEGER,
    "h_pdelta12"                INTEGER,
    "h_pdelta23"                INTEGER,
    "h_pdelta34"                INTEGER,
    "h_pdelta45"                INTEGER,
    "h_pdelta5f"                INTEGER,
    "h_delaytime"               REAL,
    "h_intervalltime"           REAL,
    "h_use_startorder"          INTEGER,
    "h_rankinglist_mode"        INTEGER DEFAULT 0,
    "h_rankinglist_rule_id"     INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_P_Scheme: a named points table; its rows are in "points".
{"p_scheme", kMaster, R"sql(
CREATE TABLE "p_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "pointname"                 TEXT,
    "pointdescription"          TEXT,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_PointItem (no sync_key)
{"points", kMaster, R"sql(
CREATE TABLE "points" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "points_id"                 INTEGER,
    "p_rank"                    INTEGER,
    "p_points"                  INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Section: racing classes.
{"sections", kMaster, R"sql(
CREATE TABLE "sections" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "sortindex"                 INTEGER,
    "section_name"              TEXT,
    "section_code"              TEXT,
    "scale"                     INTEGER DEFAULT 0,
    "type"                      INTEGER DEFAULT 0,
    "junior_age"                INTEGER DEFAULT 14,
    "youth_age"                 INTEGER DEFAULT 18,
    "senior_age"                INTEGER DEFAULT 40,
    "voice_key"                 INTEGER DEFAULT 0,
    "isEFRASection"             INTEGER,
    "lic_required"              INTEGER,
    "zovov_lic_required"        INTEGER DEFAULT 0,
    "zovov_tx_required"         INTEGER DEFAULT 0,
    "zovov_bd_required"         INTEGER DEFAULT 0,
    "rule_id"                   INTEGER,
    "voice_profile_id_p"        INTEGER DEFAULT 1,
    "voice_profile_id_t"        INTEGER DEFAULT 1,
    "voice_profile_id_q"        INTEGER DEFAULT 1,
    "voice_profile_id_f"        INTEGER DEFAULT 1,
    "flag"                      INTEGER DEFAULT 0,
    "virtual"                   INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Team
{"team", kMaster, R"sql(
CREATE TABLE "team" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "number"                    INTEGER DEFAULT 0,
    "initial"                   TEXT,
    "name"                      TEXT,
    "address"                   TEXT,
    "location"                  TEXT,
    "country"                   TEXT,
    "contact"                   TEXT,
    "phone"                     TEXT,
    "email"                     TEXT,
    "web"                       TEXT,
    "comment"                   TEXT,
    "zovov"                     INTEGER DEFAULT 1,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Championship (no sync_key)
{"ch_championship", kMaster, R"sql(
CREATE TABLE "ch_championship" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "section_id"                INTEGER,
    "name"                      TEXT,
    "description"               TEXT,
    "year"                      INTEGER,
    "events"                    INTEGER,
    "notcounted"                INTEGER,
    "lic_required"              INTEGER DEFAULT 0,
    "level"                     INTEGER DEFAULT 0,
    "calculation_mode"          INTEGER DEFAULT 0,
    "equal_rankings"            INTEGER DEFAULT 0,
    "recalculate"               INTEGER DEFAULT 1,
    "zovov"                     INTEGER DEFAULT 0,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_CH_Event
{"ch_events", kMaster, R"sql(
CREATE TABLE "ch_events" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "championship_id"           INTEGER,
    "event_id"                  INTEGER,
    "position"                  INTEGER,
    "event_name"                TEXT,
    "startdate"                 REAL,
    "enddate"                   REAL,
    "counted"                   INTEGER,
    "processed"                 INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_CH_Rank: a driver's standing in a championship (no sync_key).
{"ch_rank", kMaster, R"sql(
CREATE TABLE "ch_rank" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "championship_id"           INTEGER,
    "user_adds_id"              INTEGER,
    "champ_pos"                 INTEGER,
    "champ_points"              INTEGER,
    "champ_points_lock"         INTEGER,
    "events_nr"                 INTEGER,
    "events_lock_nr"            INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_CH_Result (no sync_key)
{"ch_results", kMaster, R"sql(
CREATE TABLE "ch_results" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "ch_event_id"               INTEGER,
    "user_adds_id"              INTEGER,
    "pilot_pos"                 INTEGER,
    "q_attendance"              INTEGER,
    "q_listpoints"              INTEGER,
    "f_attendance"              INTEGER,
    "f_listpoints"              INTEGER,
    "resultpoints"              INTEGER,
    "penaltypoints"             INTEGER,
    "counted"                   INTEGER DEFAULT 1,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_CH_Scheme: the championship points of a rule.
{"ch_scheme", kMaster, R"sql(
CREATE TABLE "ch_scheme" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "rules_id"                  INTEGER,
    "pointsq_id"                INTEGER,
    "pointsf_id"                INTEGER,
    "pointsf2_id"               INTEGER,
    "pointsf3_id"               INTEGER,
    "ch_attpointsqualy"         INTEGER,
    "ch_champpointsqualy"       INTEGER,
    "ch_attpointsfinal"         INTEGER,
    "ch_champpointsfinal"       INTEGER,
    "ch_champpointsfinalmore"   INTEGER,
    "ch_nrofattpointsqualy"     INTEGER,
    "ch_nrofattpointsfinal"     INTEGER,
    "ch_pointswetqualy"         INTEGER,
    "ch_pointswetfinal"         INTEGER,
    "ch_lessparticfor2nd"       INTEGER,
    "ch_lessparticfor3rd"       INTEGER,
    "locked"                    INTEGER DEFAULT 0
);)sql"},

// TQOR_Participant: a driver's participation in an event and section
// (no sync_key). Punishments are bit sets; times in ms.
{"participant", kEvent, R"sql(
CREATE TABLE "participant" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "event_id"                  INTEGER,
    "section_id"                INTEGER,
    "pilot_id"                  INTEGER,
    "zovov_id"                  INTEGER DEFAULT 0,
    "combi_key"                 INTEGER DEFAULT 0,
    "combi_item"                INTEGER DEFAULT 1,
    "punishment"                INTEGER,
    "p_punishment"              INTEGER DEFAULT 0,
    "t_punishment"              INTEGER,
    "h_punishment"              INTEGER,
    "f_punishment"              INTEGER,
    "best_heat_nr"              INTEGER,
    "p_best_heat_nr"            INTEGER DEFAULT 0,
    "t_best_heat_nr"            INTEGER DEFAULT 0,
    "h_best_heat_nr"            INTEGER DEFAULT 0,
    "f_best_heat_nr"            INTEGER DEFAULT 0,
    "laponbestheat"             INTEGER DEFAULT 0,
    "p_laponbestheat"           INTEGER DEFAULT 0,
    "t_laponbestheat"           INTEGER DEFAULT 0,
    "h_laponbestheat"           INTEGER DEFAULT 0,
    "f_laponbestheat"           INTEGER DEFAULT 0,
    "timeonbestheat"            INTEGER DEFAULT 0,
    "p_timeonbestheat"          INTEGER DEFAULT 0,
    "t_timeonbestheat"          INTEGER DEFAULT 0,
    "h_timeonbestheat"          INTEGER DEFAULT 0,
    "f_timeonbestheat"          INTEGER DEFAULT 0,
    "disqualified"              INTEGER,
    "warnings_1"                TEXT,
    "warnings_2"                TEXT,
    "warnings_3"                TEXT,
    "warnings_4"                TEXT,
    "warnings_5"                TEXT,
    "locked"                    INTEGER
);)sql"},

// TQOR_Pilot: a driver's seat in a group. group_type is the stored race
// type: 3 practice, 0 training, 1 qualifying, 2 final.
{"pilot", kEvent, R"sql(
CREATE TABLE "pilot" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "group_id"                  INTEGER,
    "pilot_id"                  INTEGER,
    "mechanic_id"               INTEGER,
    "p_pos"                     INTEGER,
    "group_type"                INTEGER,
    "locked"                    INTEGER
);
CREATE INDEX "pilot_group" ON "pilot" ("group_id");)sql"},

// TQOR_LinkUp: which group belongs to which section and race type.
{"linkup", kEvent, R"sql(
CREATE TABLE "linkup" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "event_id"                  INTEGER,
    "section_id"                INTEGER,
    "group_id"                  INTEGER,
    "group_type"                INTEGER
);)sql"},

// TQOR_Group: g_f_char is "A".."Z" or "-", g_sf_nr the final level.
{"groups", kEvent, R"sql(
CREATE TABLE "groups" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "g_name"                    TEXT,
    "g_nr"                      INTEGER,
    "g_id"                      INTEGER DEFAULT 0,
    "g_f_char"                  TEXT,
    "g_sf_nr"                   INTEGER,
    "g_f_nr"                    INTEGER,
    "g_type"                    INTEGER
);)sql"},

// TQOR_HeatData
{"heat_data", kEvent, R"sql(
CREATE TABLE "heat_data" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "group_id"                  INTEGER,
    "h_nr"                      INTEGER,
    "endmode"                   INTEGER,
    "startmode"                 INTEGER,
    "starttime"                 REAL,
    "endtime"                   REAL,
    "rating"                    INTEGER,
    "running"                   INTEGER DEFAULT 0,
    "started"                   INTEGER,
    "confirmed"                 INTEGER,
    "is_training"               INTEGER DEFAULT 0,
    "counted"                   INTEGER,
    "note"                      TEXT,
    "decodertime"               INTEGER DEFAULT 0
);
CREATE INDEX "heat_data_heat" ON "heat_data" ("group_id", "h_nr");)sql"},

// TQOR_Lap: one counted passing (no sync_key, f_key or locked). Times in
// ms; lap_classify is the lap state plus 1.
{"laps", kEvent, R"sql(
CREATE TABLE "laps" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "group_id"                  INTEGER,
    "pilot_id"                  INTEGER,
    "h_nr"                      INTEGER,
    "is_training"               INTEGER DEFAULT 0,
    "lap_position"              INTEGER DEFAULT 0,
    "lap_nr"                    INTEGER,
    "seq_nr"                    INTEGER,
    "tx_nr"                     TEXT,
    "car_id"                    INTEGER DEFAULT 0,
    "decoder_time"              INTEGER DEFAULT 0,
    "receiving_time"            REAL,
    "l_time_abs"                INTEGER,
    "l_time"                    INTEGER,
    "hit_nr"                    INTEGER,
    "strength_nr"               INTEGER,
    "battery_loop"              INTEGER,
    "voltage"                   INTEGER DEFAULT 0,
    "temperatur"                INTEGER DEFAULT 0,
    "AMBID_Source"              INTEGER,
    "track_condition"           INTEGER,
    "valid_lap"                 INTEGER,
    "manual_lap"                INTEGER,
    "history"                   INTEGER,
    "lap_classify"              INTEGER
);
CREATE INDEX "laps_heat" ON "laps" ("group_id", "pilot_id", "h_nr");)sql"},

// TQOR_Result: a driver's result in one heat (no sync_key or locked).
// Times in ms.
{"results", kEvent, R"sql(
CREATE TABLE "results" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "group_id"                  INTEGER,
    "pilot_id"                  INTEGER,
    "h_nr"                      INTEGER,
    "is_training"               INTEGER DEFAULT 0,
    "transponder"               TEXT DEFAULT '',
    "r_laps"                    INTEGER,
    "r_forecast"                INTEGER,
    "r_endtime"                 INTEGER,
    "r_besttime"                INTEGER,
    "r_besttime_n"              INTEGER,
    "r_besttime_n_nr"           INTEGER DEFAULT 0,
    "r_besttime_n_mode"         INTEGER DEFAULT 0,
    "r_mediumtime"              INTEGER,
    "r_lastlaptime"             INTEGER,
    "r_corrected"               INTEGER,
    "r_was_corrected"           INTEGER,
    "r_punished"                INTEGER,
    "r_was_punished"            INTEGER,
    "r_jury_text"               TEXT,
    "r_jury_auto"               TEXT,
    "r_punish_text"             TEXT,
    "r_punish_auto"             TEXT,
    "r_laps_ori"                INTEGER,
    "r_endtime_ori"             INTEGER,
    "r_besttime_ori"            INTEGER,
    "r_besttime_n_ori"          INTEGER,
    "r_penaltytime"             INTEGER,
    "r_stopandgo"               INTEGER,
    "r_bestheatnr"              INTEGER DEFAULT 0,
    "r_laponbestheat"           INTEGER DEFAULT 0,
    "r_timeonbestheat"          INTEGER DEFAULT 0,
    "r_timeout"                 INTEGER DEFAULT 0,
    "r_timeout_time"            INTEGER DEFAULT 0,
    "r_standard_deviation"      INTEGER DEFAULT 0
);
CREATE INDEX "results_heat" ON "results" ("group_id", "pilot_id", "h_nr");)sql"},

// TQOR_SectionData: a section within an event (no sync_key or locked).
{"section_data", kEvent, R"sql(
CREATE TABLE "section_data" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "sortindex"                 INTEGER DEFAULT 10,
    "event_id"                  INTEGER,
    "section_id"                INTEGER,
    "track_id"                  INTEGER,
    "parent_id"                 INTEGER DEFAULT 0,
    "auxiliary"                 INTEGER DEFAULT 0,
    "max_registrations"         INTEGER DEFAULT 0,
    "entryfee"                  INTEGER DEFAULT 0,
    "agegroupentryfee"          INTEGER DEFAULT 0,
    "youthentryfee"             INTEGER DEFAULT 0,
    "juniorentryfee"            INTEGER DEFAULT 0,
    "seniorentryfee"            INTEGER DEFAULT 0
);)sql"},

// Not used by the program.
{"online_pilot", kMaster, R"sql(
CREATE TABLE "online_pilot" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT
);)sql"},

// TQOR_TimeTable: an event's schedule. Per race type (p_ practice, t_
// training, q_ qualifying, f_ final) a start date, tolerance, group break,
// interval, heat-break switch and heat break. The columns after f_heatbreak
// come from older schedules and are no longer read or written.
{"timetable", kEvent, R"sql(
CREATE TABLE "timetable" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "event_id"                  INTEGER,
    "name"                      TEXT,
    "sortindex"                 INTEGER,
    "observe_breaks"            INTEGER DEFAULT 1,
    "morning"                   REAL,
    "noon_from"                 REAL,
    "noon_to"                   REAL,
    "evening"                   REAL,
    "p_startdate"               REAL,
    "p_tolerance"               INTEGER DEFAULT 300,
    "p_groupbreak"              INTEGER DEFAULT 180,
    "p_timeinterval"            INTEGER DEFAULT 0,
    "p_use_heatbreak"           INTEGER DEFAULT 0,
    "p_heatbreak"               INTEGER DEFAULT 3600,
    "t_startdate"               REAL,
    "t_tolerance"               INTEGER DEFAULT 300,
    "t_groupbreak"              INTEGER DEFAULT 180,
    "t_timeinterval"            INTEGER DEFAULT 0,
    "t_use_heatbreak"           INTEGER DEFAULT 0,
    "t_heatbreak"               INTEGER DEFAULT 3600,
    "q_startdate"               REAL,
    "q_tolerance"               INTEGER DEFAULT 300,
    "q_groupbreak"              INTEGER DEFAULT 180,
    "q_timeinterval"            INTEGER DEFAULT 0,
    "q_use_heatbreak"           INTEGER DEFAULT 0,
    "q_heatbreak"               INTEGER DEFAULT 3600,
    "f_startdate"               REAL,
    "f_tolerance"               INTEGER DEFAULT 300,
    "f_groupbreak"              INTEGER DEFAULT 180,
    "f_timeinterval"            INTEGER DEFAULT 0,
    "f_use_heatbreak"           INTEGER DEFAULT 0,
    "f_heatbreak"               INTEGER DEFAULT 3600,
    "heatbreak"                 INTEGER,
    "tolerance"                 INTEGER,
    "groupbreak"                INTEGER,
    "use_heatbreak"             INTEGER,
    "date_training"             REAL,
    "date_qualy"                REAL,
    "date_final"                REAL,
    "locked"                    INTEGER
);)sql"},

// TQOR_TimeTableItem: one scheduled heat or break.
{"timetable_item", kEvent, R"sql(
CREATE TABLE "timetable_item" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "sync_key"                  INTEGER,
    "f_key"                     TEXT,
    "timetable_id"              INTEGER,
    "section_id"                INTEGER,
    "group_id"                  INTEGER,
    "heat_id"                   INTEGER,
    "type"                      INTEGER,
    "section"                   TEXT,
    "group"                     TEXT,
    "heat"                      TEXT,
    "marshals"                  TEXT,
    "break"                     TEXT,
    "report_group"              TEXT,
    "report_heat"               TEXT,
    "counted"                   INTEGER DEFAULT 1,
    "groupnr"                   INTEGER DEFAULT 0,
    "heatnr"                    INTEGER DEFAULT 0,
    "finalchar"                 TEXT DEFAULT '-',
    "subfinalnr"                INTEGER DEFAULT 0,
    "icon"                      INTEGER,
    "position"                  INTEGER,
    "race_time"                 INTEGER,
    "start_time"                REAL,
    "end_time"                  REAL,
    "applied"                   INTEGER,
    "manually_set"              INTEGER,
    "calculated"                INTEGER,
    "special_item"              INTEGER,
    "backgroundcolor"           TEXT DEFAULT '#FFFF00'
);)sql"},

// TQOR_TimeTableConfig: per-section settings of a time table.
{"timetable_config", kMaster, R"sql(
CREATE TABLE "timetable_config" (
    "key"                       INTEGER PRIMARY KEY AUTOINCREMENT,
    "f_key"                     TEXT,
    "sync_key"                  INTEGER,
    "timetable_id"              INTEGER,
    "section_id"                INTEGER,
    "participants"              INTEGER,
    "p_timedelay"               INTEGER,
    "t_timedelay"               INTEGER,
    "q_timedelay"               INTEGER,
    "f_timedelay"               INTEGER
);)sql"},

};

// Looks an entry up by table name with a plain search from the front, which is enough for a list
// this short. The pointer leads into kTables; that vector is const and does not reallocate, so the
// pointer stays valid while the program runs and the caller must not delete it. IsEventTable() and
// CreateStatement() both rely on null meaning an unknown name and test for it before they use the
// entry.
const TTableDef *FindDef(const QString &name)
{
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would be dead as soon as the loop moves on.
    for (const TTableDef &def : kTables) {
        // The comparison is exact and case-sensitive. "laps" is found but "Laps" is not, although
        // SQLite itself would accept both for the same table, so callers must pass the spelling
        // used in the list. Wrapping the stored name as Latin-1 avoids building a QString for each
        // entry passed.
        if (name == QLatin1String(def.name))
            return &def;
    }
    // An empty name ends here as well, since no entry has one.
    return nullptr;
}

// Creates the tables of one kind, together with their indexes. The database must not hold them
// yet: the texts say CREATE TABLE without IF NOT EXISTS, so SQLite reports an error for a table
// that is already there. The function opens no transaction of its own; both callers hold one
// around it, which makes the many statements a single unit and spares SQLite a separate commit for
// each of them.
void CreateTables(TSqliteDb &db, bool eventTables)
{
    // Entries run from front to back. With false the first table made is "sync" and the last
    // "timetable_config"; with true they are "participant" and "timetable_item".
    for (const TTableDef &def : kTables) {
        // Testing for equality lets one loop serve both kinds. A flag equals exactly one of false
        // and true, so the two calls together cover each entry once. The whole text goes to Exec()
        // in one piece, and for "user_adds", "pilot", "heat_data", "laps" and "results" it holds
        // two statements, the table and its index; both have to run. Default expressions are
        // worked out by SQLite: 120.0 / 86400 gives about 0.00139 of a day, while 120 / 86400 in
        // whole numbers would give 0, so the decimal point has to stay.
        if (def.eventTable == eventTables)
            db.Exec(QString::fromUtf8(def.sql));
    }
}

} // namespace

// Gives the list itself, not a copy, with both kinds of tables and their SQL. The reference stays
// valid while the program runs. The vector is filled by a constructor at program start, and C++
// does not fix the order of such constructors between source files, so the initializer of a global
// object elsewhere must not depend on this list being ready.
const std::vector<TTableDef> &Tables()
{
    return kTables;
}

// Names the tables of both kinds in list order, including those the program makes no use of, such
// as "sync" and "stuff". SQLite adds a table of its own, sqlite_sequence, to a database with
// AUTOINCREMENT keys; it is not in this list, so a comparison with the tables found in a database
// has to allow for it. Each call builds a new list, which the caller may change without touching
// the schema.
QStringList TableNames()
{
    QStringList names;
    // The names are plain ASCII, so reading them as Latin-1 gives the same text as UTF-8 would.
    // FindDef() reads them the same way, so each name given out here can be passed back to
    // IsEventTable() and CreateStatement() and will be found.
    for (const TTableDef &def : kTables)
        names << QString::fromLatin1(def.name);
    return names;
}

// Gives the names that CreateEventDatabase() creates, in the same order, because both go by the
// same flag. A name is in this list exactly when IsEventTable() is true for it. The table called
// "events" is not among them: its entry is a master one, and so is that of "timetable_config",
// although "timetable" and "timetable_item" are event tables.
QStringList EventTableNames()
{
    QStringList names;
    for (const TTableDef &def : kTables) {
        // The flag alone decides, so a new event table appears here as soon as its entry is in the
        // list; there is no second list to keep in step.
        if (def.eventTable)
            names << QString::fromLatin1(def.name);
    }
    return names;
}

// Tells whether a table is made by CreateEventDatabase(). False has two meanings: the table is a
// master table, or the name is not in the schema at all. "laps" gives true, "users" gives false,
// and so does a misspelt "lap". A caller that must tell the last two apart can ask
// CreateStatement(), which gives a null string only for an unknown name.
bool IsEventTable(const QString &name)
{
    const TTableDef *def = FindDef(name);
    // The pointer is tested first, and the short-circuit of && keeps the flag from being read
    // through null when the name is unknown.
    return def && def->eventTable;
}

// Gives the SQL that creates one table, and runs nothing. The result may be more than one
// statement: for "laps" it is the CREATE TABLE followed by the CREATE INDEX, each with its closing
// semicolon. Code that hands it to an interface which takes a single statement would lose the
// index. It is also not letter for letter what SQLite keeps in its own schema table, where tables
// and indexes have separate rows without the semicolon.
QString CreateStatement(const QString &name)
{
    const TTableDef *def = FindDef(name);
    // Each text starts with the line break after the opening of the raw string; trimmed() takes
    // that off, so the result begins with CREATE TABLE. Line breaks inside must survive:
    // "g_scheme" and "f_scheme" hold SQL comments that start with two dashes and run to the end of
    // their line. Folding the text into one line would turn all that follows into a comment. An
    // unknown name gives a null QString, which is also empty, while a known one always gives text.
    return def ? QString::fromUtf8(def->sql).trimmed() : QString();
}

// Sets up an empty database with the master tables and a full update journal. Because the journal
// claims every step up to kSchemaVersion, the texts in kTables must already describe the result of
// all those steps. Whoever adds a step that changes a master table has to change its CREATE text
// as well; otherwise a new database would lack the change while its journal says that it was made.
// The time of creation comes from the caller and is used for the journal rows only.
void CreateMasterDatabase(TSqliteDb &db, const QDateTime &now)
{
    // Starts before the first table is made, so that tables and journal rows belong to one unit;
    // in SQLite, CREATE TABLE takes part in a transaction like any other write. It is declared
    // ahead of the journal statement, and C++ destroys locals in reverse order, so the statement
    // is gone before the transaction object ends.
    TSqliteTransaction transaction(db);
    // This has to come before the journal insert is prepared: SQLite resolves table and column
    // names while it prepares, and "db_update" exists only after this call. For the same reason
    // the entry of "db_update" must keep the master flag. The false here selects the entries
    // marked kMaster.
    CreateTables(db, false);
    // The journal of a fresh database: every schema step counts as done.
    TSqliteStatement journal = db.Prepare(QStringLiteral(
        R"(INSERT INTO "db_update" ("version", "update", "success") VALUES (?1, ?2, 1))"));
    // Converted once, ahead of the loop, so that all journal rows carry the same moment. The
    // column is REAL and holds days as described at the top: noon on 2012-01-01 is 40909.5, half a
    // day past 40909.
    const double done = DateTimeToDayNumber(now);
    // Versions count from 1 and the last one is included. With a kSchemaVersion of 3 the loop
    // writes the versions 1, 2 and 3. As the table is new and empty, its automatic keys also start
    // at 1, so here the key of a row equals its version. A kSchemaVersion of 0 would leave the
    // journal empty.
    for (int version = 1; version <= kSchemaVersion; ++version) {
        // Parameter 1 is the version and 2 the time; success is written as a fixed 1 in the SQL.
        // Both values are bound again in each round, so the loop does not depend on whether a
        // reset keeps earlier bindings. In the insert, the column name "update" needs its double
        // quotes, because UPDATE is an SQL keyword.
        journal.BindInt(1, version).BindDouble(2, done).Execute();
        // SQLite refuses new bindings on a statement that has been run and not reset, so without
        // this the second round could not bind its version. It also leaves the statement at rest
        // after the last round, before the commit.
        journal.Reset();
    }
    // The last step on purpose: it is reached only when all tables and journal rows have been
    // written without an exception, so a database that is only partly set up is not committed
    // here.
    transaction.Commit();
}

// Sets up the tables that carry the event flag, and nothing else. No journal is written and no
// time is needed, because "db_update" is a master table and is not created here. Rows in these
// tables refer by number to master tables such as "sections" and "users", which this function does
// not create either; with no foreign keys declared, SQLite accepts such numbers without looking
// for the row.
void CreateEventDatabase(TSqliteDb &db)
{
    // Covers the tables and their indexes as one unit, as in CreateMasterDatabase().
    TSqliteTransaction transaction(db);
    // The true selects the entries marked kEvent. Where these tables have a "locked" column
    // ("participant", "pilot", "timetable") it has no default, unlike in the master tables, where
    // it is 0. An insert written by hand that leaves it out stores NULL, and a condition such as
    // "locked" = 0 then passes over that row, so it should be given a value explicitly.
    CreateTables(db, true);
    // Comes after the last CREATE statement for the same reason as in the master function: an
    // exception on the way leaves before this line, and the partial set of tables is not committed
    // by it.
    transaction.Commit();
}

} // namespace Schema
