#pragma once
// The master data of a big club season, written straight into the tables:
// 300 clubs, 20 sections, 10,000 persons (each with a birthday and a
// licence date of its own; every 50th hidden) and 20,000 registrations.
// The start-up and master-data benchmarks load it.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QString>

namespace BigSeason {

inline constexpr int kPersons = 10000;
inline constexpr int kRegistrations = 20000;
inline constexpr int kSections = 20;
inline constexpr int kClubs = 300;

// The master data of a big club season, in one transaction.
inline void InsertMasterData(TNexus_ServerEngine &engine)
{
    TSqliteDb &db = engine.GetDatabase();
    TSqliteTransaction transaction(db);
    TSqliteStatement club = db.Prepare(QStringLiteral("INSERT INTO clubs (f_key, clubinitial, clubname, locked) "
                                                      "VALUES (?1, ?2, ?3, 0)"));
    for (int i = 0; i < kClubs; ++i) {
        club.Reset();
        club.BindText(1, QString::number(1600000000000000LL + i))
            .BindText(2, QStringLiteral("C%1").arg(i))
            .BindText(3, QStringLiteral("Club %1").arg(i));
        club.Execute();
    }
    TSqliteStatement section = db.Prepare(QStringLiteral(
        "INSERT INTO sections (f_key, sortindex, section_name, section_code, rule_id, locked) "
        "VALUES (?1, ?2, ?3, ?4, 0, 0)"));
    for (int i = 0; i < kSections; ++i) {
        section.Reset();
        section.BindText(1, QString::number(1650000000000000LL + i))
            .BindInt(2, i)
            .BindText(3, QStringLiteral("Section %1").arg(i + 1))
            .BindText(4, QStringLiteral("S%1").arg(i + 1));
        section.Execute();
    }
    // Birthdays spread over sixty years and licence dates over twenty, each
    // person a day of its own, so that no two dates are alike.
    TSqliteStatement person = db.Prepare(QStringLiteral(
        "INSERT INTO users (f_key, last_name, first_name, address_location, address_country, birthday, "
        "block_nr, club_id, is_licenced, lic_code, issue_date, validity, visible, locked) "
        "VALUES (?1, ?2, ?3, 'Hamburg', 'Germany', ?4, 1, ?5, 1, ?6, ?7, 365, ?8, 0)"));
    for (int i = 0; i < kPersons; ++i) {
        person.Reset();
        person.BindText(1, QString::number(1700000000000000LL + i))
            .BindText(2, QStringLiteral("Driver%1").arg((i * 7919) % kPersons))
            .BindText(3, QStringLiteral("Firstname%1").arg(i % 97))
            .BindDouble(4, 18000.0 + (i * 37) % 22000)
            .BindInt(5, 1 + i % kClubs)
            .BindText(6, QStringLiteral("DE-%1").arg(i))
            .BindDouble(7, 38000.0 + (i * 13) % 7300 + 0.375)
            .BindInt(8, i % 50 == 0 ? 0 : 1);
        person.Execute();
    }
    TSqliteStatement registration = db.Prepare(QStringLiteral(
        "INSERT INTO user_adds (f_key, user_id, section_id, pilot_nr, transponder_id1, frequency_1, "
        "active_frequency, locked) VALUES (?1, ?2, ?3, ?4, ?5, 27145, 1, 0)"));
    for (int i = 0; i < kRegistrations; ++i) {
        registration.Reset();
        registration.BindText(1, QString::number(1800000000000000LL + i))
            .BindInt(2, 1 + i % kPersons)
            .BindInt(3, 1 + (i / kPersons + i) % kSections)
            .BindInt(4, 1 + i % 500)
            .BindText(5, QString::number(2000000 + i));
        registration.Execute();
    }
    transaction.Commit();
}

} // namespace BigSeason
