#pragma once
// A complete, realistic event written into a program's database through the
// model classes, ready for the event loader: an organiser with a track and
// its track scheme, a rule with its schemes (qualifying: group start, race
// time, two heats; finals: subfinals and main final, an A final of the
// drivers, one race heat), a section on that rule, the persons with their
// registrations (transponder 1 and car number each), the event with its
// section row and participant rows, and one qualifying group holding every
// driver with its link-up, its pilot rows and the heat data of its heats.
//
// Only needs the database engine, so a test over a bare engine, a test over
// a started program (tests/app/AppFixture.h: the core's engine) and a small
// program preparing a program folder by hand use it alike:
//
//   TStoredEventOptions options;           // 10 drivers, 1000001 ...
//   const TStoredEventKeys keys = StoreEvent(engine, options);
//   ...  load keys.event, race, look at keys.registrations ...
//   StoreFinalGroup(engine, keys, 2, 0, {keys.registrations[6], ...}); // a 1/2 final
//
// Write it before the master data is loaded (or load them again after).

#include "database/ServerEngine.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <cstdint>
#include <stdexcept>
#include <vector>

struct TStoredEventOptions {
    int drivers = 10;
    // Transponder 1 of driver i (from 0) is firstTransponder + i; its car
    // number i + 1.
    uint32_t firstTransponder = 1000001;
    QString eventName = QStringLiteral("Sommerlauf");
    QString sectionName = QStringLiteral("Elektro 1:10");
    QString sectionCode = QStringLiteral("EL10");
    // Qualifying: heat duration, heats, counted heats, start mode (0
    // single, 1 group), countdown seconds.
    int qualyRaceSeconds = 300;
    uint32_t qualyHeats = 2;
    uint32_t countedQualyHeats = 1;
    uint8_t qualyStartMode = 1;
    uint32_t qualyCountdown = 0;
    // Finals: final mode code (stored f_finalmode), drivers of a final,
    // heat duration, the last letter of the main final level and of the 1/2
    // finals ("-" none), the direct entries of the main final and of a 1/2
    // final, drivers moving up out of a 1/2 final into the main final.
    uint8_t finalModeCode = 0;
    uint16_t finalDrivers = 10;
    int finalRaceSeconds = 300;
    QString mainFinalLetters = QStringLiteral("A");
    QString halfFinalLetters = QStringLiteral("-");
    uint32_t directEntriesMain = 10;
    uint32_t directEntriesHalf = 10;
    uint32_t moveUpsIntoMain = 0;
    // ... and the further ones moving up by a better result (after every
    // final of the level was run).
    uint32_t moveUpsBetterIntoMain = 0;
    // The track's minimum lap time in milliseconds.
    uint16_t offTimeMs = 1000;
};

struct TStoredEventKeys {
    uint32_t host = 0;
    uint32_t track = 0;
    uint32_t trackScheme = 0;
    uint32_t rule = 0;
    uint32_t section = 0;
    uint32_t event = 0;
    uint32_t qualyGroup = 0;
    // Per driver, in start order.
    std::vector<uint32_t> persons;
    std::vector<uint32_t> registrations;
    std::vector<uint32_t> participants;
    std::vector<uint32_t> qualySeats;
    QStringList transponders;
};

namespace StoredEventDetail {

// Inserts an entity that setup(entity) filled; its new key.
template <class Entity, class Setup>
uint32_t Insert(TNexus_ServerEngine &engine, Setup setup)
{
    Entity entity(engine);
    setup(entity);
    const uint32_t key = entity.Insert();
    if (key == 0)
        throw std::runtime_error("StoredEvent: a row could not be stored");
    return key;
}

// The heat data row of a heat of a group, not run yet.
inline void InsertHeatData(TNexus_ServerEngine &engine, uint32_t group, uint32_t number, bool warmUp,
                           uint8_t startMode)
{
    Insert<TQOR_HeatData>(engine, [&](TQOR_HeatData &d) {
        d.ResetStatus();
        d.SetIdentity(group, number, warmUp);
        d.SetModes(startMode, 0);
    });
}

} // namespace StoredEventDetail

// Writes the event; throws std::runtime_error when a row cannot be stored.
inline TStoredEventKeys StoreEvent(TNexus_ServerEngine &engine, const TStoredEventOptions &options = {})
{
    using StoredEventDetail::Insert;
    TStoredEventKeys keys;

    keys.host = Insert<TQOR_Host>(engine, [](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Seeblick")); });
    keys.track = Insert<TQOR_Track>(engine, [&](TQOR_Track &t) {
        t.SetHostId(keys.host);
        t.SetTrackName(QStringLiteral("Seeblick-Ring"));
    });
    keys.trackScheme = Insert<TQOR_G_Scheme>(engine, [&](TQOR_G_Scheme &s) {
        s.SetTrackId(keys.track);
        s.SetOffTime(options.offTimeMs);
        s.SetFreqDistance(10);
        s.SetStartDelay(DurationFromSeconds(0));
    });

    keys.rule = Insert<TQOR_Rule>(engine, [](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Vereinsregel")); });
    Insert<TQOR_E_Scheme>(engine, [&](TQOR_E_Scheme &s) {
        s.SetRuleId(keys.rule);
        s.SetPhaseRun(1);
    });
    Insert<TQOR_T_Scheme>(engine, [&](TQOR_T_Scheme &s) {
        s.SetRuleId(keys.rule);
        s.SetPhaseRun(1);
    });
    Insert<TQOR_H_Scheme>(engine, [&](TQOR_H_Scheme &s) {
        s.SetRuleId(keys.rule);
        s.SetPhaseRun(0);
        s.SetMaxDrivers(uint16_t(options.drivers));
        s.SetEndModeCode(0);
        s.SetStartModeCode(options.qualyStartMode);
        s.SetRatingCode(0);
        s.SetRaceTime(DurationFromSeconds(options.qualyRaceSeconds));
        s.SetAfterTime(DurationFromSeconds(60));
        s.SetCountdown(options.qualyCountdown);
        s.SetHeatCount(options.qualyHeats);
        s.SetCountedHeatCount(options.countedQualyHeats);
    });
    Insert<TQOR_F_Scheme>(engine, [&](TQOR_F_Scheme &s) {
        s.SetRuleId(keys.rule);
        s.SetFinalModeCode(options.finalModeCode);
        s.SetStartModeCode(1);
        s.SetMaxDrivers(options.finalDrivers);
        s.SetCountdown(0);
        const QDateTime raceTime = DurationFromSeconds(options.finalRaceSeconds);
        s.SetRaceTimes({raceTime, raceTime, raceTime, raceTime, raceTime});
        s.SetAfterTime(DurationFromSeconds(60));
        s.SetLetters({options.mainFinalLetters, options.halfFinalLetters, QStringLiteral("-"), QStringLiteral("-"),
                      QStringLiteral("-")});
        s.SetDirectEntries({options.directEntriesMain, options.directEntriesHalf, 0, 0, 0});
        s.SetHeatCounts({1, 1, 1, 1, 1});
        s.SetCountedHeatCounts({1, 1, 1, 1, 1});
        s.SetTrainingFlags({false, false, false, false, false});
        TFinalMoveUps moveUps;
        moveUps.intoMain = options.moveUpsIntoMain;
        s.SetMoveUps(moveUps);
        TFinalMoveUps better;
        better.intoMain = options.moveUpsBetterIntoMain;
        s.SetMoveUpsBetter(better);
    });
    Insert<TQOR_CH_Scheme>(engine, [&](TQOR_CH_Scheme &s) {
        s.SetRuleId(keys.rule);
        s.SetQualyPoints(0);
        s.SetFinalPoints(0);
        s.SetGradedFinalPoints(0);
    });

    keys.section = Insert<TQOR_Section>(engine, [&](TQOR_Section &s) {
        s.SetName(options.sectionName);
        s.SetCode(options.sectionCode);
        s.SetRuleId(keys.rule);
    });

    static const char *const kLastNames[] = {"Adler", "Bauer", "Claasen", "Dietz",  "Ebert",
                                             "Fuchs", "Graf",  "Hahn",    "Imhof",  "Jung"};
    for (int i = 0; i < options.drivers; ++i) {
        const QString lastName = QString::fromLatin1(kLastNames[i % 10])
                                 + (i >= 10 ? QString::number(i / 10 + 1) : QString());
        const uint32_t person = Insert<TQOR_User>(engine, [&](TQOR_User &p) {
            p.SetLastName(lastName);
            p.SetFirstName(QStringLiteral("Fahrer %1").arg(i + 1));
            p.SetVisible(true);
        });
        const QString transponder = QString::number(options.firstTransponder + uint32_t(i));
        const uint32_t registration = Insert<TQOR_UserAdds>(engine, [&](TQOR_UserAdds &r) {
            r.SetUserId(person);
            r.SetSectionId(keys.section);
            r.SetTransponder1(transponder);
            r.SetPilotNr(uint32_t(i + 1));
            r.SetRegistered(true);
        });
        keys.persons.push_back(person);
        keys.registrations.push_back(registration);
        keys.transponders << transponder;
    }

    keys.event = Insert<TQOR_Event>(engine, [&](TQOR_Event &e) {
        e.SetEventName(options.eventName);
        e.SetHostId(keys.host);
        const QDateTime start(QDate::currentDate(), QTime(8, 0));
        e.SetDates(start, start.addSecs(10 * 3600));
    });
    Insert<TQOR_SectionData>(engine, [&](TQOR_SectionData &d) {
        d.SetEventId(keys.event);
        d.SetSectionId(keys.section);
        d.SetParentId(0);
        d.SetAuxiliary(0);
        d.SetSortIndex(10);
        d.SetTrackId(keys.track);
    });
    for (uint32_t registration : keys.registrations) {
        keys.participants.push_back(Insert<TQOR_Participant>(engine, [&](TQOR_Participant &p) {
            p.SetEventId(keys.event);
            p.SetSectionId(keys.section);
            p.SetPilotId(registration);
        }));
    }

    // One qualifying group with every driver, in car-number order.
    keys.qualyGroup = Insert<TQOR_Group>(engine, [&](TQOR_Group &g) {
        g.SetRaceType(TGroupType::gtQualy);
        g.SetNumber(1);
        g.SetName(QStringLiteral("1"));
    });
    Insert<TQOR_LinkUp>(engine,
                        [&](TQOR_LinkUp &l) { l.SetLink(keys.event, keys.section, TGroupType::gtQualy, keys.qualyGroup); });
    for (size_t i = 0; i < keys.registrations.size(); ++i) {
        keys.qualySeats.push_back(Insert<TQOR_Pilot>(engine, [&](TQOR_Pilot &p) {
            p.SetSeat(keys.qualyGroup, keys.registrations[i], uint8_t(StoredRaceTypeCode(TGroupType::gtQualy)),
                      uint32_t(i + 1), 0);
        }));
    }
    for (uint32_t heat = 1; heat <= options.qualyHeats; ++heat)
        StoredEventDetail::InsertHeatData(engine, keys.qualyGroup, heat, false, options.qualyStartMode);
    return keys;
}

struct TStoredFinalGroup {
    uint32_t group = 0;
    std::vector<uint32_t> seats;
};

// A final group of the stored event: level (1 the main final, 2 the 1/2
// finals ...) and letter (0 "A", 1 "B" ...), its link-up, the drivers'
// pilot rows in start order and the heat data of its race heats.
inline TStoredFinalGroup StoreFinalGroup(TNexus_ServerEngine &engine, const TStoredEventKeys &keys, uint32_t level,
                                         uint8_t letter, const std::vector<uint32_t> &registrations, int heats = 1)
{
    using StoredEventDetail::Insert;
    TStoredFinalGroup stored;
    stored.group = Insert<TQOR_Group>(engine, [&](TQOR_Group &g) {
        g.SetRaceType(TGroupType::gtFinal);
        g.SetNumber(1);
        g.SetFinalLevel(level);
        g.SetLetterIndex(letter);
        g.SetName(QString(QChar(u'A' + letter)));
    });
    Insert<TQOR_LinkUp>(engine, [&](TQOR_LinkUp &l) {
        l.SetLink(keys.event, keys.section, TGroupType::gtFinal, stored.group);
        l.SetFinalLevel(level);
        l.SetFinalLetterIndex(letter);
    });
    for (size_t i = 0; i < registrations.size(); ++i) {
        stored.seats.push_back(Insert<TQOR_Pilot>(engine, [&](TQOR_Pilot &p) {
            p.SetSeat(stored.group, registrations[i], uint8_t(StoredRaceTypeCode(TGroupType::gtFinal)), uint32_t(i + 1),
                      0);
        }));
    }
    for (int heat = 1; heat <= heats; ++heat)
        StoredEventDetail::InsertHeatData(engine, stored.group, uint32_t(heat), false, 1);
    return stored;
}
