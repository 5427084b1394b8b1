// The walk's last stage: the event that was run is exported through the
// export wizard into the program's own archive and imported through the
// import wizard into a second, fresh program folder; both databases must
// then hold the same event (persons, sections, participants, groups and
// their heats, laps and results), compared through the names the keys lead
// to, since the second database numbers its rows itself. Then the program
// is shut down and QOR Backup packs its folder; the archive must pass
// unzip -t and hold both databases.
//
// The program keeps process-wide state for its one core (the installed race
// services, the core's and the application object's instance), so the first
// program is shut down after the export, before the second one starts.

#include "Walk.h"
#include "WalkExchProgram.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "HangGuard.h"
#include "ToolRun.h"

#include "database/SqliteDb.h"
#include "gui/exchange/DataExport.h"
#include "gui/exchange/DataImport.h"
#include "gui/exchange/ImportWizardState.h"
#include "race/RaceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kBackupLimitMs = 60000;
const QString kBackupProgram = QStringLiteral(QOR_PROGRAM_DIR "/Tools/Backup/qor-backup");

// ---- Driving the wizards ----------------------------------------------------------

template <class T = QWidget>
T *Find(const QWidget &form, const char *name) {
    return ControlOf<T>(form, name);
}

// Clicks an enabled button; false (with the failure) when it is missing or
// disabled.
bool PressButton(const QWidget &form, const char *name) {
    auto *button = Find<QPushButton>(form, name);
    if (!button)
        return false;
    if (!button->isEnabled()) {
        ADD_FAILURE() << name << " is disabled";
        return false;
    }
    button->click();
    return true;
}

bool Tick(const QWidget &form, const char *name) {
    auto *box = Find<QCheckBox>(form, name);
    if (!box)
        return false;
    if (!box->isEnabled()) {
        ADD_FAILURE() << name << " is disabled";
        return false;
    }
    if (!box->isChecked())
        box->click();
    return box->isChecked();
}

int ShownPage(const QWidget &form) {
    auto *pages = Find<QStackedWidget>(form, "cxPageControl");
    return pages ? pages->currentIndex() : -1;
}

// Grabs the wizard and the message box that is open over it.
void GrabWithBox(TWalk &walk, const QString &step, QWidget *form) {
    walk.Grab(step, form);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (dynamic_cast<TGUI_MessageDlg *>(window) && window->isVisible())
            walk.Grab(step + QStringLiteral("-box"), window);
    }
}

QStringList FilesIn(const QString &folder, const QStringList &patterns) {
    return QDir(folder).entryList(patterns, QDir::Files, QDir::Name);
}

// ---- Reading a program's databases --------------------------------------------------

// A query's rows, each as its cells joined by " | ", sorted. A missing value
// and 0 read alike: the import reads a value the archive leaves out as 0.
using TRows = QStringList;

TRows ReadRows(TSqliteDb &db, const QString &sql, int64_t event) {
    TRows rows;
    TSqliteStatement query = db.Prepare(sql);
    if (sql.contains(QStringLiteral(":event")))
        query.BindInt(QStringLiteral(":event"), event);
    while (query.Step()) {
        QStringList cells;
        for (int c = 0; c < query.ColumnCount(); ++c) {
            QString cell = query.IsNull(c) ? QString() : query.ColumnText(c);
            if (cell == QLatin1String("0"))
                cell.clear();
            cells << cell;
        }
        rows << cells.join(QStringLiteral(" | "));
    }
    rows.sort();
    return rows;
}

// The name of the person of a registration (user_adds key) and of a seat
// in a group (pilot key); the section of a group and the group itself.
QString PersonOfRegistration(const QString &key) {
    return QStringLiteral("(SELECT IFNULL(u.last_name,'') || ', ' || IFNULL(u.first_name,'') FROM user_adds a "
                          "JOIN users u ON u.key = a.user_id WHERE a.key = %1)")
        .arg(key);
}
QString PersonOfSeat(const QString &key) {
    return QStringLiteral("(SELECT IFNULL(u.last_name,'') || ', ' || IFNULL(u.first_name,'') FROM pilot s "
                          "JOIN user_adds a ON a.key = s.pilot_id JOIN users u ON u.key = a.user_id WHERE s.key = %1)")
        .arg(key);
}
QString GroupOf(const QString &key) {
    return QStringLiteral(
               "(SELECT IFNULL((SELECT x.section_code FROM linkup l JOIN sections x ON x.key = l.section_id "
               "WHERE l.group_id = g.key LIMIT 1), '?') || ' type ' || IFNULL(g.g_type,'') || ' nr ' || "
               "IFNULL(g.g_nr,'') || '/' || IFNULL(g.g_id,'') || ' final ' || IFNULL(g.g_f_char,'') || '/' || "
               "IFNULL(g.g_sf_nr,'') || '/' || IFNULL(g.g_f_nr,'') || ' ' || IFNULL(g.g_name,'') "
               "FROM groups g WHERE g.key = %1)")
        .arg(key);
}

// A date-time (a day number) to the second: the archive carries date-times
// to the second (a lap's receiving time, a heat's start), the event's dates
// as days.
QString Seconds(const QString &column) {
    return QStringLiteral("(CAST(ROUND(%1 * 86400000) AS INTEGER) / 1000)").arg(column);
}
QString Day(const QString &column) {
    return QStringLiteral("CAST(%1 AS INTEGER)").arg(column);
}

struct TEventAspect {
    const char *name;
    QString sql;  // :event is the event's key
};

std::vector<TEventAspect> EventAspects() {
    const QString person = PersonOfRegistration(QStringLiteral("p.pilot_id"));
    return {
        {"event",
         QStringLiteral("SELECT e.event_name, e.report_prefix, %1, %2, e.sports, e.event_type, e.block, "
                        "(SELECT h.name FROM host h WHERE h.key = e.host_id) FROM events e WHERE e.key = :event")
             .arg(Day(QStringLiteral("e.startdate")), Day(QStringLiteral("e.enddate")))},
        {"persons",
         QStringLiteral("SELECT DISTINCT u.last_name, u.first_name, u.address_street_nr, u.address_zip_code, "
                        "u.address_location, u.address_country, u.phone, u.email, %1, u.is_licenced, u.lic_code, "
                        "u.lic_add_on, u.lic_country_code, u.lic_licenser, "
                        "(SELECT c.clubname FROM clubs c WHERE c.key = u.club_id) "
                        "FROM participant p JOIN user_adds a ON a.key = p.pilot_id JOIN users u ON u.key = a.user_id "
                        "WHERE p.event_id = :event")
             .arg(Day(QStringLiteral("u.birthday")))},
        {"sections",
         QStringLiteral("SELECT s.section_code, s.section_name, s.scale, s.type, d.sortindex, d.auxiliary, "
                        "d.max_registrations, d.entryfee, (SELECT t.track_name FROM track t WHERE t.key = d.track_id), "
                        "(SELECT r.rulename FROM rules r WHERE r.key = s.rule_id) "
                        "FROM section_data d JOIN sections s ON s.key = d.section_id WHERE d.event_id = :event")},
        {"participants",
         QStringLiteral("SELECT (SELECT x.section_code FROM sections x WHERE x.key = p.section_id), %1, a.pilot_nr, "
                        "a.transponder_id1, a.car_id1, a.transponder_id2, p.combi_key, p.combi_item, p.punishment, "
                        "p.t_punishment, p.h_punishment, p.f_punishment, p.best_heat_nr, p.h_best_heat_nr, "
                        "p.f_best_heat_nr, p.laponbestheat, p.h_laponbestheat, p.timeonbestheat, p.h_timeonbestheat, "
                        "p.disqualified, p.warnings_1, p.warnings_2, p.locked "
                        "FROM participant p JOIN user_adds a ON a.key = p.pilot_id WHERE p.event_id = :event")
             .arg(person)},
        {"groups", QStringLiteral("SELECT %1 FROM groups gr").arg(GroupOf(QStringLiteral("gr.key")))},
        {"seats in the groups",
         QStringLiteral("SELECT %1, %2, s.p_pos, s.group_type, s.locked FROM pilot s")
             .arg(GroupOf(QStringLiteral("s.group_id")), PersonOfRegistration(QStringLiteral("s.pilot_id")))},
        {"heats",
         QStringLiteral("SELECT %1, h.h_nr, h.is_training, h.endmode, h.startmode, h.rating, h.started, h.confirmed, "
                        "h.counted, %2, %3 FROM heat_data h")
             .arg(GroupOf(QStringLiteral("h.group_id")), Seconds(QStringLiteral("h.starttime")),
                  Seconds(QStringLiteral("h.endtime")))},
        {"laps",
         QStringLiteral("SELECT %1, %2, l.h_nr, l.is_training, l.lap_position, l.lap_nr, l.seq_nr, l.tx_nr, l.car_id, "
                        "l.decoder_time, %3, l.l_time_abs, l.l_time, l.hit_nr, l.strength_nr, l.battery_loop, "
                        "l.voltage, l.temperatur, l.AMBID_Source, l.track_condition, l.valid_lap, l.manual_lap, "
                        "l.history FROM laps l")
             .arg(GroupOf(QStringLiteral("l.group_id")), PersonOfSeat(QStringLiteral("l.pilot_id")),
                  Seconds(QStringLiteral("l.receiving_time")))},
        {"results",
         QStringLiteral("SELECT %1, %2, r.h_nr, r.is_training, r.transponder, r.r_laps, r.r_forecast, r.r_endtime, "
                        "r.r_besttime, r.r_besttime_n, r.r_besttime_n_nr, r.r_besttime_n_mode, r.r_mediumtime, "
                        "r.r_lastlaptime, r.r_corrected, r.r_was_corrected, r.r_punished, r.r_was_punished, "
                        "r.r_jury_text, r.r_jury_auto, r.r_punish_text, r.r_punish_auto, r.r_laps_ori, "
                        "r.r_endtime_ori, r.r_besttime_ori, r.r_besttime_n_ori, r.r_penaltytime, r.r_stopandgo, "
                        "r.r_bestheatnr, r.r_laponbestheat, r.r_timeonbestheat, r.r_timeout, r.r_timeout_time, "
                        "r.r_standard_deviation FROM results r")
             .arg(GroupOf(QStringLiteral("r.group_id")), PersonOfSeat(QStringLiteral("r.pilot_id")))},
    };
}

// One program's databases, read-only use: the master database with the
// event database attached.
class TProgramDatabases {
public:
    explicit TProgramDatabases(const QString &programFolder) {
        const QString master = programFolder + QStringLiteral("Database/qor.db");
        const QString event = programFolder + QStringLiteral("Database/event.db");
        if (!QFileInfo::exists(master) || !QFileInfo::exists(event)) {
            why_ = QStringLiteral("no databases in ") + programFolder;
            return;
        }
        try {
            db_.Open(master);
            db_.Attach(event, QStringLiteral("event"));
        } catch (const TSqliteError &e) {
            why_ = e.GetMessage();
        }
    }
    ~TProgramDatabases() {
        try {
            if (db_.IsOpen())
                db_.Close();
        } catch (...) {
        }
    }
    bool IsOpen() const { return why_.isEmpty(); }
    QString Why() const { return why_; }
    TSqliteDb &Db() { return db_; }

private:
    TSqliteDb db_;
    QString why_;
};

// The rows of one list that the other lacks, a few of them, for the failure
// message.
QString Missing(const TRows &from, const TRows &in) {
    QStringList lines;
    QStringList rest = in;
    for (const QString &row : from) {
        const qsizetype at = rest.indexOf(row);
        if (at >= 0)
            rest.removeAt(at);
        else if (lines.size() < 5)
            lines << QStringLiteral("    ") + row;
    }
    return lines.join(u'\n');
}

// Every aspect of the event the same in both programs; the walk's event
// must have heats, laps and results for the comparison to mean anything.
void CompareEvents(const QString &firstFolder, int64_t firstEvent, const QString &secondFolder) {
    TProgramDatabases first(firstFolder);
    TProgramDatabases second(secondFolder);
    ASSERT_TRUE(first.IsOpen()) << first.Why().toStdString();
    ASSERT_TRUE(second.IsOpen()) << second.Why().toStdString();
    try {
        const QString name = ReadRows(first.Db(), QStringLiteral("SELECT event_name FROM events WHERE key = :event"),
                                      firstEvent)
                                 .value(0);
        ASSERT_FALSE(name.isEmpty()) << "the walk's event " << firstEvent << " is not stored";
        // The imported event: a new row of the second program's events,
        // the one its event tables hold.
        TSqliteStatement find = second.Db().Prepare(
            QStringLiteral("SELECT e.key FROM events e WHERE e.event_name = ?1 AND EXISTS "
                           "(SELECT 1 FROM section_data d WHERE d.event_id = e.key) ORDER BY e.key DESC"));
        find.BindText(1, name);
        ASSERT_TRUE(find.Step()) << "the second program has no event \"" << name.toStdString() << "\" with sections";
        const int64_t secondEvent = find.ColumnInt(0);

        for (const TEventAspect &aspect : EventAspects()) {
            SCOPED_TRACE(aspect.name);
            const TRows mine = ReadRows(first.Db(), aspect.sql, firstEvent);
            const TRows theirs = ReadRows(second.Db(), aspect.sql, secondEvent);
            EXPECT_FALSE(mine.isEmpty()) << "the walk's event has no " << aspect.name;
            EXPECT_EQ(mine.size(), theirs.size()) << aspect.name << " in the first and in the second program";
            EXPECT_TRUE(mine == theirs) << aspect.name << " differ.\n  only in the first program:\n"
                                        << Missing(mine, theirs).toStdString()
                                        << "\n  only in the second program:\n"
                                        << Missing(theirs, mine).toStdString();
        }
        // The event tables hold one event: nothing of another one came in.
        EXPECT_EQ(second.Db().QueryInt(QStringLiteral("SELECT COUNT(*) FROM participant WHERE event_id <> %1")
                                           .arg(secondEvent)),
                  0);
    } catch (const TSqliteError &e) {
        ADD_FAILURE() << "reading the databases: " << e.GetMessage().toStdString();
    }
}

// ---- The steps ------------------------------------------------------------------------

// Exports the open event through the export wizard into the program's own
// archive; the archive's path, empty on failure.
QString ExportEvent(TWalk &walk, TApp &app, TCloseReceiver &receiver) {
    app.ShowDataExport();
    auto *wizard = dynamic_cast<TFlow_DataExport *>(app.FindDialog(typeid(TFlow_DataExport)));
    if (!wizard || !wizard->Form()) {
        ADD_FAILURE() << "the export wizard did not open";
        return QString();
    }
    TGUI_DataExportDlg &form = *wizard->Form();
    for (const char *name : {"edtExportDirectory", "rbExportType3", "cbEventData", "cbMasterData"}) {
        if (!Find(form, name))
            return QString();
    }
    const QString target = Find<QLineEdit>(form, "edtExportDirectory")->text();
    EXPECT_FALSE(target.isEmpty());
    EXPECT_TRUE(Find<QRadioButton>(form, "rbExportType3")->isChecked()) << "the own archive is not the format";
    Find<QRadioButton>(form, "rbExportType3")->click();
    walk.Grab(QStringLiteral("export-format"), &form);
    const QStringList before = FilesIn(target, {QStringLiteral("*.arv")});

    if (!PressButton(form, "btnNext"))
        return QString();
    if (!Tick(form, "cbEventData"))
        return QString();
    // The event alone: its master data come with it.
    EXPECT_FALSE(Find<QCheckBox>(form, "cbMasterData")->isChecked());
    walk.Grab(QStringLiteral("export-parts"), &form);
    if (!PressButton(form, "btnNext"))
        return QString();
    EXPECT_EQ(ShownPage(form), 5) << "the run page";

    TMessageBoxAnswers boxes;
    boxes.WhileOpen = [&](const TMessageBoxAnswers::TShown &) { GrabWithBox(walk, QStringLiteral("export-done"), &form); };
    if (!PressButton(form, "btnExport"))
        return QString();
    if (boxes.Shown.size() != 1u) {
        ADD_FAILURE() << boxes.Shown.size() << " boxes after the export";
        return QString();
    }
    EXPECT_EQ(boxes.Shown[0].Text, form.GetText(TextId(5117))) << "the export failed";
    const QStringList after = FilesIn(target, {QStringLiteral("*.arv")});
    QStringList written;
    for (const QString &file : after) {
        if (!before.contains(file))
            written << file;
    }
    if (written.size() != 1) {
        ADD_FAILURE() << "the export wrote " << written.join(u',').toStdString() << " into " << target.toStdString();
        return QString();
    }
    const QString archive = QDir(target).filePath(written.first());
    EXPECT_GT(QFileInfo(archive).size(), 0);

    // Closed as the organiser closes it.
    PressButton(form, "btnClose");
    const bool closed = PumpUntil([&] {
        QCoreApplication::sendPostedEvents(&receiver);
        return app.FindDialog(typeid(TFlow_DataExport)) == nullptr;
    });
    EXPECT_TRUE(closed) << "the export wizard did not close";
    return archive;
}

// Imports the archive through the import wizard of the second program.
void ImportArchive(TWalk &walk, TWalkSecondProgram &second, const QString &archive) {
    using namespace ImportWizardPage;
    second.app->ShowDataImport();
    auto *wizard = dynamic_cast<TFlow_DataImport *>(second.app->FindDialog(typeid(TFlow_DataImport)));
    ASSERT_TRUE(wizard && wizard->Form()) << "the import wizard did not open";
    TGUI_DataImportDlg &form = *wizard->Form();
    for (const char *name : {"edtImportFile", "rbImportFile3", "cbEventData", "cbSectionMapping"})
        ASSERT_NE(Find(form, name), nullptr) << name;
    // No event is open in the fresh program: the own archive is offered.
    ASSERT_TRUE(Find<QRadioButton>(form, "rbImportFile3")->isEnabled());
    Find<QRadioButton>(form, "rbImportFile3")->click();

    // The file chosen in the wizard's file dialog.
    TMessageBoxAnswers boxes;
    bool fileDialog = false;
    boxes.AnswerOther = [&](QWidget *window) {
        auto *dialog = qobject_cast<QFileDialog *>(window);
        if (!dialog || dialog->objectName() != QStringLiteral("dlgImportFile"))
            return false;
        fileDialog = true;
        dialog->selectFile(archive);
        walk.Grab(QStringLiteral("import-file-dialog"), dialog);
        static_cast<QDialog *>(dialog)->accept();
        return true;
    };
    form.actChooseFile->trigger();
    ASSERT_TRUE(fileDialog) << "no file dialog";
    ASSERT_EQ(QFileInfo(Find<QLineEdit>(form, "edtImportFile")->text()).canonicalFilePath(),
              QFileInfo(archive).canonicalFilePath());
    walk.Grab(QStringLiteral("import-file"), &form);

    ASSERT_TRUE(PressButton(form, "btnNext"));
    ASSERT_EQ(ShownPage(form), kArchiveParts);
    // The archive's part as the export wrote it: the event (its master
    // data travel with it).
    EXPECT_TRUE(Find<QCheckBox>(form, "cbEventData")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(form, "cbEventData")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>(form, "cbSectionMapping")->isChecked());
    walk.Grab(QStringLiteral("import-parts"), &form);
    ASSERT_TRUE(PressButton(form, "btnNext"));
    ASSERT_EQ(ShownPage(form), kRun);

    boxes.WhileOpen = [&](const TMessageBoxAnswers::TShown &) { GrabWithBox(walk, QStringLiteral("import-done"), &form); };
    ASSERT_TRUE(PressButton(form, "btnImport"));
    ASSERT_TRUE(PumpUntil([&] { return !wizard->State().Running() && !boxes.Shown.empty(); }))
        << "the import did not end";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, form.GetText(TextId(0x4014)))
        << "the import did not finish cleanly: " << boxes.Shown[0].Text.toStdString();

    PressButton(form, "btnClose");
    EXPECT_TRUE(PumpUntil([&] {
        second.DeliverCloseMessages();
        return second.app->FindDialog(typeid(TFlow_DataImport)) == nullptr;
    })) << "the import wizard did not close";
}

// Runs QOR Backup over the program folder; the archive it wrote.
QString RunBackup(const QString &programFolder) {
    if (!QFileInfo(kBackupProgram).isExecutable()) {
        ADD_FAILURE() << kBackupProgram.toStdString() << " is not built";
        return QString();
    }
    QProcess backup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    backup.setProcessEnvironment(env);
    backup.setProcessChannelMode(QProcess::MergedChannels);
    backup.start(kBackupProgram, {programFolder});
    const bool ended = backup.waitForFinished(kBackupLimitMs);
    if (!ended) {
        backup.kill();
        backup.waitForFinished(HangGuardMs);
        ADD_FAILURE() << "QOR Backup did not end within " << kBackupLimitMs / 1000 << " s";
        return QString();
    }
    const QString output = QString::fromLocal8Bit(backup.readAll());
    if (backup.exitStatus() != QProcess::NormalExit || backup.exitCode() != 0) {
        ADD_FAILURE() << "QOR Backup ended with " << backup.exitCode() << ": " << output.toStdString();
        return QString();
    }
    const QString folder = programFolder + QStringLiteral("Tools/Backups/");
    const QStringList archives = FilesIn(folder, {QStringLiteral("*.zip")});
    if (archives.size() != 1) {
        ADD_FAILURE() << "backups: " << archives.join(u',').toStdString() << "; QOR Backup said "
                      << output.toStdString();
        return QString();
    }
    return folder + archives.first();
}

} // namespace

void WalkExchangeAndBackup(TWalk &walk) {
    if (!walk.core) {
        ADD_FAILURE() << "no program";
        return;
    }
    TCore *core = walk.core;
    TApp *app = walk.app;
    const QString firstFolder = walk.folder;
    if (!core || !app || !core->RaceManager()) {
        ADD_FAILURE() << "the program is not started";
        return;
    }
    if (walk.eventKey == 0 || !core->RaceManager()->IsEventLoaded()
        || core->RaceManager()->GetCurrentEvent().GetKey() != uint32_t(walk.eventKey)) {
        ADD_FAILURE() << "the walk's event " << walk.eventKey << " is not the open event";
        return;
    }

    // 1. The event into the program's own archive.
    walk.exportFile = ExportEvent(walk, *app, (*walk.receiver));
    if (walk.exportFile.isEmpty())
        return;

    // 2. The first program ends as its main window ends it; its databases
    // are free from here on (also for the backup), and the fixture's own
    // tear-down finds the core shut down.
    app->SaveAndLogShutdown();
    app->FreeControllers();
    core->Shutdown();

    // 3. A second, fresh program imports the archive.
    {
        TWalkSecondProgram second;
        if (!second.Start())
            return;
        ImportArchive(walk, second, walk.exportFile);
        const QString secondFolder = second.folder.Path();
        second.Stop();
        if (testing::Test::HasFailure())
            return;

        // 4. The same event in both databases.
        CompareEvents(firstFolder, walk.eventKey, secondFolder);
        if (testing::Test::HasFailure())
            return;
    }

    // 5. QOR Backup over the first program's folder.
    walk.backupArchive = RunBackup(firstFolder);
    if (walk.backupArchive.isEmpty())
        return;
    const TToolResult test = UnzipTest(walk.backupArchive);
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    const TToolResult listing = RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), walk.backupArchive});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    const QStringList entries = listing.output.split(u'\n', Qt::SkipEmptyParts);
    for (const char *entry : {"Database/qor.db", "Database/event.db"})
        EXPECT_TRUE(entries.contains(QString::fromLatin1(entry))) << entry << " is not in the backup";
}
