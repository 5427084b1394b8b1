#pragma once
// A complete event of any size, generated into a real event database and
// loaded as the program loads it. Tests (reports, gui) and benchmarks share
// it.
//
// What is stored (StoreGeneratedEvent, one transaction, only the database
// engine needed): an organiser with a track and its track scheme, four
// clubs; per section a rule with its practice, training, qualifying, final
// and championship schemes and the section on it; per driver a person
// (club, one of four countries, every second one licensed) and a
// registration (transponder 1, every third driver a transponder 2, a
// frequency, car number, licence); the event with its section rows and
// participant rows; per section practice, training and qualifying groups
// of `driversPerGroup` drivers (link-ups, seats, heat data) and the final
// groups "A", "B", ... of the main final level; every heat's results and
// laps when `run`; and one time schedule with an item per heat, in race
// order.
//
// The load (TGeneratedEvent) starts the program parts of
// LoadedEventFixture.h over a temporary program folder, loads the event
// through the event loader and puts the stored practice and training groups
// into their sections as well (the loader itself reads the qualifying and
// final groups only).
//
//   TGeneratedEventSize size;                 // 2 sections x 12 drivers ...
//   size.sections = 3;
//   TGeneratedEvent event(size);              // stored and loaded; throws on failure
//   event.Race();                             // the loaded race manager
//   event.BuildTables();                      // every phase table, as after a confirmed heat
//
// With the report engine (TGeneratedReportEvent): the program folder also
// holds the shipped templates, style sheets, report configurations and page
// templates; the report managers run over a fake of the application
// services (tests/reports/ReportFakes.h) and the report manager is the race
// manager's report writer.
//
//   TGeneratedReportEvent event(size);
//   event.Reports().MakeEventParticipantList(...);
//   event.EventFolder();                      // <program folder>Reports/<event folder>/
//
// Driver d of a section (from 0) has car number d + 1; in every heat run,
// driver d drives `laps` laps of 20 s + d * 0.1 s (+ a little per lap), so
// the results rank the drivers by their number.

#include "common/FileUtils.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/Lap.h"
#include "model/LinkUp.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/TimeTable.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "../reports/ReportFakes.h"
#include "LoadedEventFixture.h"
#include "StoredEvent.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// How big the event is.
struct TGeneratedEventSize {
    int sections = 2;
    int driversPerSection = 12;
    // Drivers of one practice, training or qualifying group and of one final.
    int driversPerGroup = 10;
    // Heats of every practice, training and qualifying group (0: the phase
    // has no groups).
    int practiceHeats = 1;
    int trainingHeats = 1;
    int qualyHeats = 2;
    // Final groups of the main final level ("A", "B", ...; 0 none), each
    // with finalHeats heats.
    int finals = 1;
    int finalHeats = 1;
    // Laps of every driver in every heat run.
    int laps = 5;
    // The heats were run: started, counted and confirmed, with results and
    // laps stored. Otherwise every heat is stored not started.
    bool run = true;
    // One time schedule with an item per heat.
    bool timeSchedule = true;
    QString eventName = QStringLiteral("Spring Cup");
    QString reportPrefix = QStringLiteral("Cup");
};

struct TGeneratedSectionKeys {
    uint32_t section = 0;
    uint32_t rule = 0;
    QString name;
    QString code;
    // Per driver, in car-number order.
    std::vector<uint32_t> persons;
    std::vector<uint32_t> registrations;
    // The groups of each phase, in order (finals "A", "B", ...).
    std::vector<uint32_t> practiceGroups;
    std::vector<uint32_t> trainingGroups;
    std::vector<uint32_t> qualyGroups;
    std::vector<uint32_t> finalGroups;
};

struct TGeneratedEventKeys {
    uint32_t event = 0;
    uint32_t host = 0;
    uint32_t track = 0;
    uint32_t timeSchedule = 0;
    std::vector<TGeneratedSectionKeys> sections;
    // Heats stored (of every phase) and of those the ones run.
    int heats = 0;
    int heatsRun = 0;
};

namespace GeneratedEventDetail {

using StoredEventDetail::Insert;

inline const char *const kCountries[] = {"Germany", "Austria", "Switzerland", "Netherlands"};
inline const char *const kLastNames[] = {"Adler", "Bauer", "Claasen", "Dietz", "Ebert",
                                         "Fuchs", "Graf",  "Hahn",    "Imhof", "Jung"};

// What one heat of a group is stored as.
struct THeatRows {
    uint32_t group = 0;
    uint8_t storedType = 0;
    std::vector<uint32_t> seats;
    std::vector<int> drivers; // the drivers' numbers in the section (from 0)
    QStringList transponders;
};

class TWriter {
public:
    TWriter(TNexus_ServerEngine &engine, const TGeneratedEventSize &size) : m_engine(engine), m_size(size) {}

    TGeneratedEventKeys Write()
    {
        if (m_size.sections < 1 || m_size.driversPerSection < 1 || m_size.driversPerGroup < 1)
            throw std::runtime_error("GeneratedEvent: at least one section, driver and driver per group");
        m_day = QDateTime(QDate::currentDate(), QTime(8, 0));
        WriteOrganiser();
        WriteClubs();
        for (int s = 0; s < m_size.sections; ++s)
            WriteSection(s);
        WriteEvent();
        for (size_t s = 0; s < m_keys.sections.size(); ++s)
            WriteGroups(s);
        if (m_size.timeSchedule)
            WriteTimeSchedule();
        return m_keys;
    }

private:
    struct TScheduled {
        uint32_t section;
        QString sectionName;
        TGroupType raceType;
        uint32_t group;
        QString groupName;
        uint32_t groupNumber;
        uint32_t heat;
        uint8_t letter;
    };

    void WriteOrganiser()
    {
        m_keys.host = Insert<TQOR_Host>(m_engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Seeblick")); });
        m_keys.track = Insert<TQOR_Track>(m_engine, [&](TQOR_Track &t) {
            t.SetHostId(m_keys.host);
            t.SetTrackName(QStringLiteral("Seeblick-Ring"));
        });
        Insert<TQOR_G_Scheme>(m_engine, [&](TQOR_G_Scheme &s) {
            s.SetTrackId(m_keys.track);
            s.SetOffTime(1000);
            s.SetFreqDistance(10);
            s.SetStartDelay(DurationFromSeconds(0));
        });
    }

    void WriteClubs()
    {
        static const char *const names[][2] = {
            {"MSC", "MSC Seeblick"}, {"RCK", "RC Kiel"}, {"AMC", "AMC Wien"}, {"RCZ", "RC Zürich"}};
        for (const auto &name : names) {
            m_clubs.push_back(Insert<TQOR_Club>(m_engine, [&](TQOR_Club &c) {
                c.SetInitial(QString::fromUtf8(name[0]));
                c.SetName(QString::fromUtf8(name[1]));
            }));
        }
    }

    void WriteSection(int s)
    {
        TGeneratedSectionKeys keys;
        keys.name = QStringLiteral("Class %1").arg(s + 1);
        keys.code = QStringLiteral("C%1").arg(s + 1);
        keys.rule = Insert<TQOR_Rule>(m_engine, [&](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Rule %1").arg(s + 1)); });
        const uint32_t rule = keys.rule;
        const uint16_t perGroup = uint16_t(m_size.driversPerGroup);
        Insert<TQOR_E_Scheme>(m_engine, [&](TQOR_E_Scheme &e) {
            e.SetRuleId(rule);
            e.SetPhaseRun(m_size.practiceHeats > 0 ? 0 : 1); // 0: the phase is run
            e.SetMaxDrivers(perGroup);
            e.SetRaceTime(DurationFromSeconds(300));
            e.SetHeatCount(uint32_t(m_size.practiceHeats));
            e.SetCountedHeatCount(uint32_t(std::max(1, m_size.practiceHeats)));
        });
        Insert<TQOR_T_Scheme>(m_engine, [&](TQOR_T_Scheme &t) {
            t.SetRuleId(rule);
            t.SetPhaseRun(m_size.trainingHeats > 0 ? 0 : 1);
            t.SetMaxDrivers(perGroup);
            t.SetRaceTime(DurationFromSeconds(300));
            t.SetHeatCount(uint32_t(m_size.trainingHeats));
            t.SetCountedHeatCount(uint32_t(std::max(1, m_size.trainingHeats)));
        });
        Insert<TQOR_H_Scheme>(m_engine, [&](TQOR_H_Scheme &h) {
            h.SetRuleId(rule);
            h.SetPhaseRun(m_size.qualyHeats > 0 ? 0 : 1);
            h.SetMaxDrivers(perGroup);
            h.SetStartModeCode(1);
            h.SetRaceTime(DurationFromSeconds(300));
            h.SetAfterTime(DurationFromSeconds(60));
            h.SetHeatCount(uint32_t(std::max(1, m_size.qualyHeats)));
            h.SetCountedHeatCount(uint32_t(std::max(1, m_size.qualyHeats / 2)));
        });
        Insert<TQOR_F_Scheme>(m_engine, [&](TQOR_F_Scheme &f) {
            f.SetRuleId(rule);
            f.SetFinalModeCode(0);
            f.SetStartModeCode(1);
            f.SetMaxDrivers(perGroup);
            const QDateTime raceTime = DurationFromSeconds(300);
            f.SetRaceTimes({raceTime, raceTime, raceTime, raceTime, raceTime});
            f.SetAfterTime(DurationFromSeconds(60));
            const QString dash = QStringLiteral("-");
            const QString main = m_size.finals > 0 ? QString(QChar(u'A' + std::min(m_size.finals, 26) - 1)) : dash;
            f.SetLetters({main, dash, dash, dash, dash});
            f.SetDirectEntries({uint32_t(perGroup), 0, 0, 0, 0});
            const uint16_t heats = uint16_t(std::max(1, m_size.finalHeats));
            f.SetHeatCounts({heats, heats, heats, heats, heats});
            f.SetCountedHeatCounts({1, 1, 1, 1, 1});
            f.SetTrainingFlags({false, false, false, false, false});
        });
        Insert<TQOR_CH_Scheme>(m_engine, [&](TQOR_CH_Scheme &c) {
            c.SetRuleId(rule);
            c.SetQualyPoints(0);
            c.SetFinalPoints(0);
            c.SetGradedFinalPoints(0);
        });
        keys.section = Insert<TQOR_Section>(m_engine, [&](TQOR_Section &section) {
            section.SetName(keys.name);
            section.SetCode(keys.code);
            section.SetRuleId(rule);
        });

        for (int d = 0; d < m_size.driversPerSection; ++d) {
            const int n = s * m_size.driversPerSection + d;
            const QString lastName = QString::fromLatin1(kLastNames[d % 10])
                                     + (d >= 10 ? QString::number(d / 10 + 1) : QString());
            const bool licensed = d % 2 == 0;
            const uint32_t person = Insert<TQOR_User>(m_engine, [&](TQOR_User &p) {
                p.SetLastName(lastName);
                p.SetFirstName(QStringLiteral("Driver %1").arg(n + 1));
                p.SetCountry(QString::fromLatin1(kCountries[d % 4]));
                p.SetLocation(QStringLiteral("Kiel"));
                p.SetClubId(m_clubs[size_t(d % int(m_clubs.size()))]);
                p.SetBirthday(QDateTime(QDate(1970 + d % 40, 1 + d % 12, 1 + d % 28), QTime(0, 0)));
                p.SetIsLicenced(licensed);
                if (licensed)
                    p.SetLicCode(QStringLiteral("DE-%1").arg(n + 1));
                p.SetVisible(true);
            });
            const uint32_t registration = Insert<TQOR_UserAdds>(m_engine, [&](TQOR_UserAdds &r) {
                r.SetUserId(person);
                r.SetSectionId(keys.section);
                r.SetTransponder1(Transponder(s, d));
                if (d % 3 == 0)
                    r.SetTransponder2(QString::number(5000001 + n));
                r.SetFrequency(1, 27145 + uint32_t(d % 8) * 10);
                r.SetActiveFrequency(1);
                r.SetPilotNr(uint32_t(d + 1));
                r.SetIsLicenced(licensed);
                if (licensed)
                    r.SetLicCode(QStringLiteral("DE-%1").arg(n + 1));
                r.SetLevel(uint8_t(d % 3));
                r.SetRegistered(true);
            });
            keys.persons.push_back(person);
            keys.registrations.push_back(registration);
        }
        m_keys.sections.push_back(std::move(keys));
    }

    static QString Transponder(int s, int d) { return QString::number(1000001 + s * 10000 + d); }

    void WriteEvent()
    {
        m_keys.event = Insert<TQOR_Event>(m_engine, [&](TQOR_Event &e) {
            e.SetEventName(m_size.eventName);
            e.SetHostId(m_keys.host);
            e.SetReportPrefix(m_size.reportPrefix);
            e.SetDates(m_day, m_day.addSecs(10 * 3600));
        });
        for (size_t s = 0; s < m_keys.sections.size(); ++s) {
            const TGeneratedSectionKeys &keys = m_keys.sections[s];
            EventRows::SectionRow(m_engine, {m_keys.event, keys.section, 0, 0, uint32_t(10 * (s + 1)), m_keys.track});
            // As the race wizard enters a driver: bound to this section
            // (combination key and flag), so the classifications list him.
            for (uint32_t registration : keys.registrations)
                EventRows::Participant(m_engine, {m_keys.event, keys.section, registration, keys.section, true});
        }
    }

    void WriteGroups(size_t s)
    {
        TGeneratedSectionKeys &keys = m_keys.sections[s];
        const int drivers = m_size.driversPerSection;
        const int perGroup = m_size.driversPerGroup;
        const int groups = (drivers + perGroup - 1) / perGroup;
        // Practice, training and qualifying: group g takes drivers g,
        // g + groups, ... so that every group is as strong as the next.
        const struct {
            TGroupType raceType;
            int heats;
            std::vector<uint32_t> *keys;
        } phases[] = {{TGroupType::gtPractice, m_size.practiceHeats, &keys.practiceGroups},
                      {TGroupType::gtTraining, m_size.trainingHeats, &keys.trainingGroups},
                      {TGroupType::gtQualy, m_size.qualyHeats, &keys.qualyGroups}};
        for (const auto &phase : phases) {
            if (phase.heats <= 0)
                continue;
            for (int g = 0; g < groups; ++g) {
                std::vector<int> members;
                for (int d = g; d < drivers; d += groups)
                    members.push_back(d);
                phase.keys->push_back(WriteGroup(s, phase.raceType, g, 0, members, phase.heats));
            }
        }
        // Finals: "A" the best drivers by number, "B" the next ...
        for (int f = 0; f < std::min(m_size.finals, 26); ++f) {
            std::vector<int> members;
            for (int d = f * perGroup; d < std::min(drivers, (f + 1) * perGroup); ++d)
                members.push_back(d);
            if (members.empty())
                break;
            keys.finalGroups.push_back(WriteGroup(s, TGroupType::gtFinal, 0, uint8_t(f), members,
                                                  std::max(1, m_size.finalHeats)));
        }
    }

    uint32_t WriteGroup(size_t s, TGroupType raceType, int number, uint8_t letter, const std::vector<int> &members,
                        int heats)
    {
        const TGeneratedSectionKeys &keys = m_keys.sections[s];
        const bool final = raceType == TGroupType::gtFinal;
        const QString name = final ? QString(QChar(u'A' + letter)) : QString::number(number + 1);
        THeatRows rows;
        rows.group = Insert<TQOR_Group>(m_engine, [&](TQOR_Group &g) {
            g.SetRaceType(raceType);
            g.SetNumber(final ? 1 : number + 1);
            g.SetName(name);
            if (final) {
                g.SetFinalLevel(1);
                g.SetLetterIndex(letter);
            }
        });
        Insert<TQOR_LinkUp>(m_engine, [&](TQOR_LinkUp &l) {
            l.SetLink(m_keys.event, keys.section, raceType, rows.group);
            if (final) {
                l.SetFinalLevel(1);
                l.SetFinalLetterIndex(letter);
            }
        });
        rows.storedType = uint8_t(StoredRaceTypeCode(raceType));
        for (size_t i = 0; i < members.size(); ++i) {
            const int d = members[i];
            rows.seats.push_back(Insert<TQOR_Pilot>(m_engine, [&](TQOR_Pilot &p) {
                p.SetSeat(rows.group, keys.registrations[size_t(d)], rows.storedType, uint32_t(i + 1), 0);
            }));
            rows.drivers.push_back(d);
            rows.transponders << Transponder(int(s), d);
        }
        for (int h = 1; h <= heats; ++h) {
            WriteHeat(rows, uint32_t(h));
            m_scheduled.push_back({keys.section, keys.name, raceType, rows.group, name, uint32_t(number + 1),
                                   uint32_t(h), letter});
        }
        return rows.group;
    }

    void WriteHeat(const THeatRows &rows, uint32_t heat)
    {
        const QDateTime start = m_day.addSecs(qint64(m_keys.heats) * 420);
        ++m_keys.heats;
        Insert<TQOR_HeatData>(m_engine, [&](TQOR_HeatData &d) {
            d.ResetStatus();
            d.SetIdentity(rows.group, heat, false);
            d.SetModes(1, 0);
            if (m_size.run) {
                d.SetStarted(true);
                d.SetCounted(true);
                d.SetConfirmed(true);
                d.SetStartTime(start);
                d.SetEndTime(start.addSecs(300));
            }
        });
        if (!m_size.run)
            return;
        ++m_keys.heatsRun;
        for (size_t i = 0; i < rows.seats.size(); ++i) {
            const int d = rows.drivers[i];
            uint32_t total = 0;
            uint32_t best = 0;
            for (int lap = 1; lap <= m_size.laps; ++lap) {
                const uint32_t time = 20000 + uint32_t(d) * 100 + uint32_t((lap * 37 + int(heat) * 11) % 90);
                total += time;
                best = best == 0 ? time : std::min(best, time);
                Insert<TQOR_Lap>(m_engine, [&](TQOR_Lap &l) {
                    l.SetGroupId(rows.group);
                    l.SetPilotId(rows.seats[i]);
                    l.SetHeatNr(heat);
                    l.SetTxNr(rows.transponders[int(i)]);
                    l.SetLapNr(lap);
                    l.SetLapTime(time);
                    l.SetLapTimeAbs(total);
                    l.SetValidLap(1);
                    l.SetLapPosition(uint32_t(i + 1));
                    l.SetReceivingTime(start.addMSecs(total));
                    l.SetAMBIDSource(4);
                });
            }
            Insert<TQOR_Result>(m_engine, [&](TQOR_Result &r) {
                r.SetGroupId(rows.group);
                r.SetPilotId(rows.seats[i]);
                r.SetHeatNumber(heat);
                r.SetTraining(false);
                r.SetTransponder(rows.transponders[int(i)]);
                r.SetLaps(uint32_t(m_size.laps));
                r.EndTime().SetMilliseconds(total);
                r.BestTime().SetMilliseconds(best);
            });
        }
    }

    void WriteTimeSchedule()
    {
        TQOR_TimeTable table(m_engine);
        table.SetEventId(m_keys.event);
        table.SetName(QStringLiteral("Saturday"));
        table.SetSortIndex(1);
        m_keys.timeSchedule = table.Insert();
        if (m_keys.timeSchedule == 0)
            throw std::runtime_error("GeneratedEvent: the time schedule could not be stored");
        // In race order: every section's practice heats, then training,
        // qualifying by heat round, the finals last.
        std::stable_sort(m_scheduled.begin(), m_scheduled.end(), [](const TScheduled &a, const TScheduled &b) {
            if (a.raceType != b.raceType)
                return a.raceType < b.raceType;
            return a.heat < b.heat;
        });
        int position = 0;
        for (const TScheduled &entry : m_scheduled) {
            const QDateTime start = m_day.addSecs(qint64(position) * 420);
            Insert<TQOR_TimeTableItem>(m_engine, [&](TQOR_TimeTableItem &item) {
                item.SetTimeTableId(m_keys.timeSchedule);
                item.SetSectionId(int32_t(entry.section));
                item.SetGroupId(int32_t(entry.group));
                item.SetHeatId(int32_t(entry.heat));
                item.SetType(ItemType(entry.raceType));
                item.SetSection(entry.sectionName);
                item.SetGroup(entry.groupName);
                item.SetHeat(QString::number(entry.heat));
                item.SetCounted(true);
                item.SetGroupNr(entry.groupNumber);
                item.SetHeatNr(entry.heat);
                if (entry.raceType == TGroupType::gtFinal) {
                    item.SetFinalChar(QString(QChar(u'A' + entry.letter)));
                    item.SetSubFinalNr(1);
                }
                item.SetPosition(position);
                item.SetRaceTime(300);
                item.SetStartTime(start);
                item.SetEndTime(start.addSecs(300));
                item.SetActive(true);
            });
            ++position;
        }
    }

    static uint8_t ItemType(TGroupType raceType)
    {
        switch (raceType) {
        case TGroupType::gtPractice: return TimeTableItemType::kPractice;
        case TGroupType::gtTraining: return TimeTableItemType::kTraining;
        case TGroupType::gtQualy: return TimeTableItemType::kQualifying;
        default: return TimeTableItemType::kFinal;
        }
    }

    TNexus_ServerEngine &m_engine;
    const TGeneratedEventSize &m_size;
    TGeneratedEventKeys m_keys;
    QDateTime m_day;
    std::vector<uint32_t> m_clubs;
    std::vector<TScheduled> m_scheduled;
};

// The group's heats of its phase take their stored heat data, and its
// drivers' heats the group's heat data and their stored results.
inline void AttachHeats(TNexus_ServerEngine &engine, TQOR_Group &group, TGroupType raceType)
{
    TQOR_HeatList &heats = raceType == TGroupType::gtPractice ? group.GetPracticeHeats() : group.GetTrainingHeats();
    for (int h = 0; h < heats.Count(); ++h) {
        TQOR_Heat &heat = *heats.Item(h);
        heat.SetHeatNumber(uint32_t(h + 1));
        heat.SetGroupKey(group.GetKey());
        if (heat.GetHeatData())
            heat.GetHeatData()->LoadByHeat(group.GetKey(), uint32_t(h + 1), false);
    }
    TQOR_ResultList results(engine);
    results.LoadByFilter(QStringLiteral("\"group_id\" = ?1"), {group.GetKey()});
    for (int p = 0; p < group.GetParticipantCount(); ++p) {
        TQOR_UserAdds &registration = *group.GetParticipant(p);
        const uint32_t pilotKey = registration.GetPilotKey(raceType);
        for (int h = 0; h < heats.Count(); ++h) {
            TQOR_Heat *heat =
                raceType == TGroupType::gtPractice ? registration.GetPracticeHeat(h) : registration.GetTrainingHeat(h);
            if (!heat)
                continue;
            if (heats.Item(h)->GetHeatData())
                heat->ApplyHeatData(*heats.Item(h)->GetHeatData());
            for (int r = 0; r < results.Count(); ++r) {
                const TQOR_Result &result = *results.Item(r);
                if (result.GetPilotId() == pilotKey && result.GetHeatNumber() == uint32_t(h + 1)) {
                    if (TQOR_LiveResult *live = heat->GetLiveResult())
                        live->Assign(result);
                    break;
                }
            }
        }
    }
}

} // namespace GeneratedEventDetail

// Writes the event into the open engine's database in one transaction;
// throws std::runtime_error (nothing stored then) when a row cannot be
// stored.
inline TGeneratedEventKeys StoreGeneratedEvent(TNexus_ServerEngine &engine, const TGeneratedEventSize &size = {})
{
    TSqliteTransaction transaction(engine.GetDatabase());
    TGeneratedEventKeys keys = GeneratedEventDetail::TWriter(engine, size).Write();
    transaction.Commit();
    return keys;
}

// Puts the stored practice and training groups of the loaded event into
// their sections (the event loader reads only the qualifying and final
// groups), each with its drivers, its heats, their heat data and results.
inline void AttachStoredPracticeAndTraining(TNexus_ServerEngine &engine, TCore_RaceManager &race,
                                            const TGeneratedEventKeys &keys)
{
    TRace_SectionManager &sections = race.GetSectionManager();
    for (const TGeneratedSectionKeys &sectionKeys : keys.sections) {
        TQOR_Section *section = sections.FindByKey(sectionKeys.section);
        if (!section)
            throw std::runtime_error("GeneratedEvent: a section was not loaded");
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining}) {
            const std::vector<uint32_t> &groupKeys =
                raceType == TGroupType::gtPractice ? sectionKeys.practiceGroups : sectionKeys.trainingGroups;
            const TQOR_PhaseScheme *scheme = nullptr;
            if (const TQOR_Rule *rule = section->GetRule())
                scheme = raceType == TGroupType::gtPractice ? static_cast<const TQOR_PhaseScheme *>(rule->GetPracticeScheme())
                                                            : rule->GetTrainingScheme();
            const int heatCount = scheme ? int(scheme->GetHeatCount()) : 0;
            TRace_GroupManager &groups = *section->GetGroupManager(raceType);
            for (uint32_t groupKey : groupKeys) {
                auto loaded = std::make_unique<TQOR_Group>(engine);
                if (!loaded->LoadByKey(groupKey))
                    throw std::runtime_error("GeneratedEvent: a group could not be read");
                TQOR_Group &group = *groups.AddLoadedGroup(std::move(loaded));
                TQOR_PilotList pilots(engine);
                pilots.LoadByGroup(group.GetKey(), uint8_t(PilotRowGroupType(raceType)));
                for (int p = 0; p < pilots.Count(); ++p) {
                    const TQOR_Pilot &pilot = *pilots.Item(p);
                    TQOR_UserAdds *registration = nullptr;
                    const TRace_ParticipantManager &participants = section->GetParticipantManager();
                    for (int i = 0; i < participants.GetCount() && !registration; ++i) {
                        if (participants.GetParticipant(i)->GetKey() == pilot.GetPilotId())
                            registration = participants.GetParticipant(i);
                    }
                    if (!registration)
                        throw std::runtime_error("GeneratedEvent: a seated driver is no participant");
                    registration->SetPilotKey(pilot.GetKey(), raceType);
                    if (!group.ContainsParticipant(registration))
                        group.AppendParticipant(registration, true);
                }
                if (raceType == TGroupType::gtPractice)
                    group.SetPracticeHeatCount(heatCount);
                else
                    group.SetTrainingHeatCount(heatCount);
                GeneratedEventDetail::AttachHeats(engine, group, raceType);
            }
        }
    }
}

// The event stored into a fresh database of a temporary program folder and
// loaded into the program parts of LoadedEventFixture.h. Throws
// std::runtime_error when it cannot be stored or loaded.
class TGeneratedEvent {
public:
    // The program folder is made under parent (the system's temporary folder
    // when none is given).
    explicit TGeneratedEvent(const TGeneratedEventSize &size = {}, const QString &parent = QDir::tempPath())
        : m_folder(parent + QStringLiteral("/qor-event-XXXXXX")), m_root(m_folder.path() + u'/'),
          m_engine(std::make_unique<TNexus_ServerEngine>(m_folder.path()))
    {
        if (!m_folder.isValid())
            throw std::runtime_error("GeneratedEvent: no temporary folder");
        m_engine->Open(true);
        m_keys = StoreGeneratedEvent(*m_engine, size);
        Load();
    }
    virtual ~TGeneratedEvent()
    {
        m_program.StopProgram();
        if (m_engine)
            m_engine->Close(true);
    }
    TGeneratedEvent(const TGeneratedEvent &) = delete;
    TGeneratedEvent &operator=(const TGeneratedEvent &) = delete;

    // Loads the stored event again (as after a restart of the program): new
    // program parts, the event loaded, the practice and training groups
    // attached. Report managers made over the old race manager must go first.
    void Load()
    {
        m_program.StartProgram(*m_engine, m_root);
        if (!m_program.LoadEvent(m_keys.event))
            throw std::runtime_error("GeneratedEvent: the event did not load: "
                                     + m_program.loader->LastError().toStdString());
        AttachStoredPracticeAndTraining(*m_engine, Race(), m_keys);
    }

    // Every section's practice, training and qualifying table and its final
    // table, built as the race engine builds them after a confirmed heat
    // (the section ranking pages written when a report writer is
    // installed). The pages written, "-" for each that was not.
    QStringList BuildTables()
    {
        QStringList pages;
        for (const TGeneratedSectionKeys &section : m_keys.sections) {
            for (TGroupType raceType :
                 {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy, TGroupType::gtFinal}) {
                QString outFile;
                Race().RebuildTableAndReport(section.section, raceType, 0, outFile);
                pages << outFile;
            }
        }
        return pages;
    }

    // The loaded section of the generated section (from 0).
    TQOR_Section &Section(int index) const
    {
        TQOR_Section *section = Race().GetSectionManager().FindByKey(m_keys.sections.at(size_t(index)).section);
        if (!section)
            throw std::runtime_error("GeneratedEvent: no such section");
        return *section;
    }

    // The program folder, ending in '/'.
    const QString &ProgramFolder() const { return m_root; }
    TNexus_ServerEngine &Engine() const { return *m_engine; }
    TLoadedEventProgram &Program() { return m_program; }
    TCore_RaceManager &Race() const { return *m_program.raceManager; }
    const TGeneratedEventKeys &Keys() const { return m_keys; }

private:
    QTemporaryDir m_folder;
    QString m_root;
    std::unique_ptr<TNexus_ServerEngine> m_engine;
    TGeneratedEventKeys m_keys;
    TLoadedEventProgram m_program;
};

// The generated event with the report engine: the shipped report files in
// its program folder (Config/Template, Config/StyleSheets, Config/Report,
// Template), the report managers over a fake of the application services,
// the report manager the race manager's report writer.
class TGeneratedReportEvent : public TGeneratedEvent {
public:
    explicit TGeneratedReportEvent(const TGeneratedEventSize &size = {}, const QString &parent = QDir::tempPath())
        : TGeneratedEvent(size, parent), m_services(ProgramFolder())
    {
        for (const char *folder : {"Config/Template", "Config/StyleSheets", "Config/Report", "Template"})
            CopyFolder(QStringLiteral(QOR_DATA_DIR "/") + QLatin1String(folder), ProgramFolder() + QLatin1String(folder));
        m_services.SetLoadedEvent(&Race().GetCurrentEvent());
        MakeManagers();
    }
    ~TGeneratedReportEvent() override { DropManagers(); }

    // The report managers anew, over the files as they are now.
    void MakeManagers()
    {
        DropManagers();
        m_header = std::make_unique<TReport_HeaderManager>(m_services);
        m_header->Load();
        m_configs = std::make_unique<TReport_ConfigManager>(m_services);
        m_configs->LoadAll();
        m_reports = std::make_unique<TRace_ReportManager>(TReport_Environment{m_services, Race(), *m_configs, *m_header});
        Race().SetReportWriter(m_reports.get());
    }
    void DropManagers()
    {
        if (Program().raceManager)
            Race().SetReportWriter(nullptr);
        m_reports.reset();
        m_configs.reset();
        m_header.reset();
    }
    // Loads the event again, the report managers with it.
    void Reload()
    {
        DropManagers();
        Load();
        m_services.SetLoadedEvent(&Race().GetCurrentEvent());
        MakeManagers();
    }

    TFakeReportServices &Services() { return m_services; }
    TReport_ConfigManager &Configs() const { return *m_configs; }
    TReport_HeaderManager &Header() const { return *m_header; }
    TRace_ReportManager &Reports() const { return *m_reports; }
    // <program folder>Reports/<event folder>/
    QString EventFolder() const { return m_reports->EventFolder(); }

private:
    // Every file below source, copied into target with its folders.
    static void CopyFolder(const QString &source, const QString &target)
    {
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString copy = target + u'/' + QDir(source).relativeFilePath(file);
            QDir().mkpath(QFileInfo(copy).path());
            QFile::remove(copy);
            if (!QFile::copy(file, copy))
                throw std::runtime_error("GeneratedEvent: a shipped file could not be copied");
        }
    }

    TFakeReportServices m_services;
    std::unique_ptr<TReport_HeaderManager> m_header;
    std::unique_ptr<TReport_ConfigManager> m_configs;
    std::unique_ptr<TRace_ReportManager> m_reports;
};
