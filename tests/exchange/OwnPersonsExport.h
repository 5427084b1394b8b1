#pragma once
// The program's own export of persons with their registrations (export kind
// 5, every column marked) as CSV, Excel or XML: a program folder with a
// club, a team, the section EL10 and `count` persons, each with one
// registration whose columns are all filled, written straight into the
// tables and exported by the real export chain. Person i (from 1) is named
// "Fahrer<i>", first name "Vorname<i mod 97>".
//
//   const QString file = WriteOwnPersonsExport(ExportFormat::kCsv, 31000, folder.filePath("own.csv"));
//
// The file is moved to `target`; empty when the export failed.

#include "ExportFixture.h"

#include "database/SqliteDb.h"

#include <QFile>
#include <QString>

inline QString WriteOwnPersonsExport(int format, int count, const QString &target)
{
    TExportProgram program;
    TSqliteDb &db = program.Engine().GetDatabase();
    {
        TSqliteTransaction transaction(db);
        db.Prepare(QStringLiteral("INSERT INTO clubs (f_key, clubinitial, clubname, locked) "
                                  "VALUES ('1600000000000001', 'MSC', 'Motorsportclub', 0)"))
            .Execute();
        db.Prepare(QStringLiteral("INSERT INTO team (f_key, name, locked) VALUES ('1610000000000001', 'Team Blau', 0)"))
            .Execute();
        db.Prepare(QStringLiteral("INSERT INTO sections (f_key, sortindex, section_name, section_code, rule_id, locked) "
                                  "VALUES ('1650000000000001', 1, 'Elektro 1:10', 'EL10', 0, 0)"))
            .Execute();
        TSqliteStatement person = db.Prepare(QStringLiteral(
            "INSERT INTO users (f_key, last_name, first_name, address_street_nr, address_zip_code, "
            "address_location, address_country, phone, email, birthday, block_nr, club_id, is_licenced, "
            "lic_code, visible, locked) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 'Hamburg', 'Germany', ?6, ?7, ?8, 0, 1, 1, ?9, 1, 0)"));
        TSqliteStatement registration = db.Prepare(QStringLiteral(
            "INSERT INTO user_adds (f_key, user_id, mech_id, team_id, section_id, is_licenced, lic_code, "
            "pilot_nr, frequency_1, synthesizer, active_frequency, transponder_id1, car_id1, model, engine, "
            "body, tyres, radio, battery, sponsor, agegroup, level, skill, registered, comment, locked) "
            "VALUES (?1, ?2, 0, 1, 1, 1, ?3, ?4, 40685, 1, 1, ?5, 1, ?6, 'Brushless 13.5', 'Lexan', "
            "'Gummi 36', 'Futaba', 'LiPo 2S', 'Firma', 2, 1, 3, 1, ?7, 0)"));
        for (int i = 1; i <= count; ++i) {
            person.Reset();
            person.BindText(1, QString::number(1700000000000000LL + i))
                .BindText(2, QStringLiteral("Fahrer%1").arg(i))
                .BindText(3, QStringLiteral("Vorname%1").arg(i % 97))
                .BindText(4, QStringLiteral("Hauptstraße %1").arg(i % 200))
                .BindText(5, QString::number(20000 + i % 9000))
                .BindText(6, QStringLiteral("040 %1").arg(1000000 + i))
                .BindText(7, QStringLiteral("f%1@example.org").arg(i))
                .BindDouble(8, 18000.0 + (i * 37) % 22000)
                .BindText(9, QStringLiteral("DE-%1").arg(i));
            person.Execute();
            registration.Reset();
            registration.BindText(1, QString::number(1800000000000000LL + i))
                .BindInt(2, i)
                .BindText(3, QStringLiteral("DE-%1").arg(i))
                .BindInt(4, i % 1000)
                .BindText(5, QString::number(5000000 + i))
                .BindText(6, QStringLiteral("Modell %1").arg(i % 13))
                .BindText(7, QStringLiteral("Anmerkung %1").arg(i % 7));
            registration.Execute();
        }
        transaction.Commit();
    }
    program.ReloadMasterData();
    if (!program.RunTableExport(format, ExportKind::kPersonsWithRegistrations))
        return QString();
    const QString prefix = format == ExportFormat::kXml   ? QStringLiteral("XML Export")
                           : format == ExportFormat::kExcel ? QStringLiteral("XLS Export")
                                                            : QStringLiteral("CSV Export");
    const QString written = FindResultFile(program.ExportFolder(), prefix);
    QFile::remove(target);
    if (written.isEmpty() || !QFile::rename(written, target))
        return QString();
    return target;
}
