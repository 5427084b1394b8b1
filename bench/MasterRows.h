#pragma once
// Master data for the benchmarks that open an event's dialogs: a host with
// its track (and the track's points scheme), and many drivers written
// straight into the tables (persons and their registrations) through
// prepared statements, inside the caller's transaction.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"

#include "StoredEvent.h"

#include <QString>

#include <cstdint>

// The host "MSC" with its track "Ring" and the track's points scheme.
struct TBenchHostTrack {
    uint32_t host = 0;
    uint32_t track = 0;
};
inline TBenchHostTrack InsertHostWithTrack(TNexus_ServerEngine &engine)
{
    using StoredEventDetail::Insert;
    TBenchHostTrack keys;
    keys.host = Insert<TQOR_Host>(engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC")); });
    keys.track = Insert<TQOR_Track>(engine, [&](TQOR_Track &t) {
        t.SetHostId(keys.host);
        t.SetTrackName(QStringLiteral("Ring"));
    });
    Insert<TQOR_G_Scheme>(engine, [&](TQOR_G_Scheme &s) { s.SetTrackId(keys.track); });
    return keys;
}

// Persons (visible, from "DE") and their registrations (pilot number 0,
// frequency 5). The number given makes the row's f_key: 1700000000000000
// plus the number for a person, 1800000000000000 plus it for a
// registration.
class TDriverRows {
public:
    explicit TDriverRows(TSqliteDb &db)
        : m_person(db.Prepare(QStringLiteral(
              "INSERT INTO users (f_key, last_name, first_name, address_country, visible, locked) "
              "VALUES (?1, ?2, ?3, 'DE', 1, 0)"))),
          m_registration(db.Prepare(QStringLiteral(
              "INSERT INTO user_adds (f_key, user_id, section_id, pilot_nr, active_frequency, locked) "
              "VALUES (?1, ?2, ?3, 0, 5, 0)")))
    {
    }

    void AddPerson(int64_t number, const QString &lastName, const QString &firstName)
    {
        m_person.Reset();
        m_person.BindText(1, QString::number(1700000000000000LL + number))
            .BindText(2, lastName)
            .BindText(3, firstName);
        m_person.Execute();
    }
    // The registration of the person (its key) for the section (its key).
    void AddRegistration(int64_t number, int64_t person, int64_t section)
    {
        m_registration.Reset();
        m_registration.BindText(1, QString::number(1800000000000000LL + number))
            .BindInt(2, person)
            .BindInt(3, section);
        m_registration.Execute();
    }

private:
    TSqliteStatement m_person;
    TSqliteStatement m_registration;
};
