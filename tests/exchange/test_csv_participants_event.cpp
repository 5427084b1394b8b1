// A participant list from a CSV file (data kind 24) enrols its drivers into
// the event the race manager holds: the persons and their section entries
// are merged first, then each entry of a section the event has becomes a
// participant, with its heat rows and the file's "Key" as its online id.
// Run as the import wizard runs it (PrepareImport, the columns paired,
// RunImport) over a program folder whose event is open in a running race
// manager.

#include "CsvImportFixture.h"
#include "LoadedEventFixture.h"
#include "RaceImportHost.h"
#include "StoredEvent.h"

#include "model/Participant.h"
#include "model/RaceTypes.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// The counters of a run.
struct TRunCounters {
    int inserted = 0;
    int skippedNew = 0;
    int skippedExisting = 0;
    int updated = 0;
};

TRunCounters RunCountersOf(const TImportBaseFile &chain)
{
    return {chain.Inserted, chain.SkippedNew, chain.SkippedExisting, chain.Updated};
}

// A program folder with the stored event (StoredEvent.h: ten drivers of
// section "EL10", every one a participant seated in the qualifying group)
// and a master section "VB8" the event lacks; the event open in a running
// race manager, the data manager over the running program's parts.
class TRaceCsvProgram {
public:
    // `more` writes further rows before the program starts.
    explicit TRaceCsvProgram(const std::function<void(TNexus_ServerEngine &, const TStoredEventKeys &)> &more = {})
    {
        TNexus_ServerEngine &engine = csv.Engine();
        keys = StoreEvent(engine);
        otherSection = EventRows::Section(engine, QStringLiteral("Verbrenner 1:8"), QStringLiteral("VB8"), keys.rule);
        if (more)
            more(engine, keys);
        race.StartProgram(engine, csv.Root());
        loaded = race.LoadEvent(keys.event);
        loadError = race.loader->LastError();
        csv.services = ImportServicesWithRace(csv.services, race, host);
    }
    ~TRaceCsvProgram()
    {
        // The data manager works over the race program's master data.
        csv.DropManager();
        race.StopProgram();
    }

    // Writes the lines as a CSV file and imports them as a participant list
    // (insert and update); `beforeRun` sees the prepared chain. The chain's
    // counters as they stood when the enrolment began land in `atEnrolment`,
    // the progress reports in `progress`.
    ::testing::AssertionResult ImportList(const QStringList &lines,
                                          const std::function<void(TImportFactory &)> &beforeRun = {})
    {
        const QString file = csv.WriteCsv(QStringLiteral("participants.csv"), lines);
        TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kParticipantList);
        TDataManager &manager = csv.Manager();
        if (!manager.PrepareImport(&job))
            return ::testing::AssertionFailure() << "prepare: " << manager.Factory().PrepareError().toStdString();
        MatchAllColumns(manager.Factory().Grid());
        TImportFactory &chain = manager.Factory();
        progress.clear();
        enrolmentSeen = false;
        chain.OnProgress = [this](int position, int total) { progress.emplace_back(position, total); };
        chain.OnStatus = [this, &chain](const QString &text) {
            if (text == QLatin1String("Synchronizing Participant List...")) {
                enrolmentSeen = true;
                atEnrolment = RunCountersOf(chain);
            }
        };
        if (beforeRun)
            beforeRun(chain);
        const bool done = manager.RunImport(&job);
        chain.OnProgress = nullptr;
        chain.OnStatus = nullptr;
        if (!done)
            return ::testing::AssertionFailure() << "run: " << manager.LastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The counters the enrolment added.
    TRunCounters Enrolment()
    {
        const TRunCounters now = RunCountersOf(csv.Chain());
        return {now.inserted - atEnrolment.inserted, now.skippedNew - atEnrolment.skippedNew,
                now.skippedExisting - atEnrolment.skippedExisting, now.updated - atEnrolment.updated};
    }

    // The person's section entry as the running program holds it now.
    TQOR_UserAdds *Registration(const QString &last, const QString &first, uint32_t section) const
    {
        const TQOR_User *person = race.masterData->FindUser(last, first, QString(), QString(), QString());
        return person ? person->FindPilotOfSection(section) : nullptr;
    }

    // "zovov_id|combi_key|combi_item" of each participant row of the entry
    // in the event.
    QStringList ParticipantRows(uint32_t registration, uint32_t section)
    {
        return csv.Rows(QStringLiteral("SELECT zovov_id, combi_key, combi_item FROM participant"
                                       " WHERE event_id = %1 AND section_id = %2 AND pilot_id = %3")
                            .arg(keys.event)
                            .arg(section)
                            .arg(registration));
    }
    int EventParticipants()
    {
        return EventRows::Count(csv.Engine(), QStringLiteral("participant"),
                                QStringLiteral("event_id = %1").arg(keys.event));
    }

    // The section of the open event; none when no event is open.
    TQOR_Section *OpenSection(uint32_t section) const
    {
        const TCore_RaceManager &manager = *race.raceManager;
        return manager.IsEventLoaded() ? manager.GetSectionManager().FindByKey(section) : nullptr;
    }
    bool IsParticipantNow(const TQOR_UserAdds *registration) const
    {
        const TQOR_Section *section = OpenSection(keys.section);
        return section && registration && section->GetParticipantManager().Contains(registration);
    }
    uint32_t OpenEventKey() const { return host.OpenEventKey(); }

    TCsvImportProgram csv;
    TLoadedEventProgram race;
    TRaceHost host{race};
    TStoredEventKeys keys;
    uint32_t otherSection = 0;
    bool loaded = false;
    QString loadError;

    std::vector<std::pair<int, int>> progress;
    bool enrolmentSeen = false;
    TRunCounters atEnrolment;
};

// Sets the online id of a stored participant row.
void SetOnlineId(TNexus_ServerEngine &engine, uint32_t participant, uint32_t onlineId)
{
    engine.GetDatabase().Exec(
        QStringLiteral("UPDATE participant SET zovov_id = %1 WHERE \"key\" = %2").arg(onlineId).arg(participant));
}

// A person with a section entry, a participant of the event with that
// online id and not seated in any group; its heat rows without group are
// stored as an enrolment leaves them.
uint32_t StoreUnplacedOnlineParticipant(TNexus_ServerEngine &engine, const TStoredEventKeys &keys,
                                        const QString &last, const QString &first, uint32_t onlineId)
{
    using StoredEventDetail::Insert;
    const uint32_t person = EventRows::Person(engine, last, first);
    const uint32_t registration = Insert<TQOR_UserAdds>(engine, [&](TQOR_UserAdds &r) {
        r.SetUserId(person);
        r.SetSectionId(keys.section);
    });
    const uint32_t participant = EventRows::Participant(engine, {keys.event, keys.section, registration, 0, true});
    SetOnlineId(engine, participant, onlineId);
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
        Insert<TQOR_Pilot>(engine, [&](TQOR_Pilot &p) {
            p.SetSeat(0, registration, uint8_t(PilotRowGroupType(raceType)), 0, 0);
        });
    }
    return registration;
}

int PilotRows(TCsvImportProgram &csv, uint32_t registration)
{
    return EventRows::Count(csv.Engine(), QStringLiteral("pilot"), QStringLiteral("pilot_id = %1").arg(registration));
}

} // namespace

TEST(CsvParticipantList, EnrolsNewDriversIntoTheOpenEventAndGivesOnlineIdsToEnrolledOnes)
{
    TRaceCsvProgram program([](TNexus_ServerEngine &engine, const TStoredEventKeys &keys) {
        // Bauer has an online id already.
        SetOnlineId(engine, keys.participants[1], 9003);
    });
    ASSERT_TRUE(program.loaded) << program.loadError.toStdString();
    const TStoredEventKeys &keys = program.keys;
    const int participantsBefore = program.EventParticipants();

    // Nora is new; Adler, Bauer and Claasen take part already (Claasen's
    // row without a Key); Walter's section is not one of the event's.
    const QStringList lines{QStringLiteral("Key;last_name;first_name;section_id;pilot_nr"),
                            QStringLiteral("7001;Neu;Nora;EL10;42"),
                            QStringLiteral("7002;Adler;Fahrer 1;EL10;1"),
                            QStringLiteral("7003;Bauer;Fahrer 2;EL10;2"),
                            QStringLiteral(";Claasen;Fahrer 3;EL10;3"),
                            QStringLiteral("7005;Weit;Walter;vb8;5")};
    ASSERT_TRUE(program.ImportList(lines)) << ShowRows(lines);

    // The progress runs over both walks: twice the rows, one step a row.
    ASSERT_EQ(program.progress.size(), 10u);
    for (size_t i = 0; i < program.progress.size(); ++i)
        EXPECT_EQ(program.progress[i], std::make_pair(int(i) + 1, 10)) << "report " << i;
    // The enrolment: Nora inserted, the other four skipped as existing.
    ASSERT_TRUE(program.enrolmentSeen);
    const TRunCounters enrolment = program.Enrolment();
    EXPECT_EQ(enrolment.inserted, 1);
    EXPECT_EQ(enrolment.skippedExisting, 4);
    EXPECT_EQ(enrolment.skippedNew, 0);
    EXPECT_EQ(program.EventParticipants(), participantsBefore + 1);

    // The event is open again, with the program's master data reloaded.
    ASSERT_EQ(program.OpenEventKey(), keys.event);
    EXPECT_GE(program.host.loads, 1);

    // Nora: a person with an entry of the section, a participant of the
    // event with the file's Key as online id and the combination the
    // section gave her, her heat rows stored without group.
    const TQOR_UserAdds *nora = program.Registration(QStringLiteral("Neu"), QStringLiteral("Nora"), keys.section);
    ASSERT_NE(nora, nullptr);
    EXPECT_EQ(nora->GetPilotNr(), 42u);
    EXPECT_EQ(program.ParticipantRows(nora->GetKey(), keys.section),
              QStringList{QStringLiteral("7001|%1|1").arg(keys.section)});
    EXPECT_TRUE(program.IsParticipantNow(nora));
    ASSERT_NE(nora->GetParticipant(), nullptr);
    EXPECT_EQ(nora->GetParticipant()->GetZovovId(), 7001u);
    EXPECT_EQ(program.csv.SortedRows(QStringLiteral("SELECT group_id, group_type FROM pilot WHERE pilot_id = %1")
                                         .arg(nora->GetKey())),
              (QStringList{QStringLiteral("0|0"), QStringLiteral("0|1"), QStringLiteral("0|3")}));

    // Adler had no online id and takes the file's; Bauer keeps his; an
    // empty Key gives none.
    const struct {
        int driver;
        uint32_t onlineId;
    } enrolled[] = {{0, 7002}, {1, 9003}, {2, 0}};
    for (const auto &c : enrolled) {
        const uint32_t registration = keys.registrations[size_t(c.driver)];
        EXPECT_EQ(program.ParticipantRows(registration, keys.section),
                  QStringList{QStringLiteral("%1|0|1").arg(c.onlineId)})
            << "driver " << c.driver;
    }

    // Walter has his entry of VB8, and takes part nowhere.
    const TQOR_UserAdds *walter =
        program.Registration(QStringLiteral("Weit"), QStringLiteral("Walter"), program.otherSection);
    ASSERT_NE(walter, nullptr);
    EXPECT_EQ(EventRows::Count(program.csv.Engine(), QStringLiteral("participant"),
                               QStringLiteral("pilot_id = %1").arg(walter->GetKey())),
              0);
    EXPECT_EQ(PilotRows(program.csv, walter->GetKey()), 0);
}

TEST(CsvParticipantList, AFileWithKeysDropsTheOnlineParticipantsNotPlacedAndNotListed)
{
    // Otto and Olga came from the online list before and sit in no group;
    // Bauer came from it too and is seated. The new list names Olga (with
    // a new Key) and Nora. Only a file with a "Key" column is the online
    // list: without one, nobody is dropped.
    for (const bool withKeys : {true, false}) {
        SCOPED_TRACE(withKeys ? "with Key column" : "without Key column");
        uint32_t otto = 0, olga = 0;
        TRaceCsvProgram program([&](TNexus_ServerEngine &engine, const TStoredEventKeys &keys) {
            otto = StoreUnplacedOnlineParticipant(engine, keys, QStringLiteral("Ost"), QStringLiteral("Otto"), 9101);
            olga = StoreUnplacedOnlineParticipant(engine, keys, QStringLiteral("Ost"), QStringLiteral("Olga"), 9102);
            SetOnlineId(engine, keys.participants[1], 9003);
        });
        ASSERT_TRUE(program.loaded) << program.loadError.toStdString();
        const TStoredEventKeys &keys = program.keys;

        const QStringList lines =
            withKeys ? QStringList{QStringLiteral("Key;last_name;first_name;section_id"),
                                   QStringLiteral("7202;Ost;Olga;EL10"), QStringLiteral("7001;Neu;Nora;EL10")}
                     : QStringList{QStringLiteral("last_name;first_name;section_id"), QStringLiteral("Ost;Olga;EL10"),
                                   QStringLiteral("Neu;Nora;EL10")};
        ASSERT_TRUE(program.ImportList(lines)) << ShowRows(lines);
        ASSERT_EQ(program.OpenEventKey(), keys.event);
        const TQOR_UserAdds *nora = program.Registration(QStringLiteral("Neu"), QStringLiteral("Nora"), keys.section);
        ASSERT_NE(nora, nullptr);
        const TQOR_User *ottoPerson =
            program.race.masterData->FindUser(QStringLiteral("Ost"), QStringLiteral("Otto"), {}, {}, {});
        ASSERT_NE(ottoPerson, nullptr);
        const TQOR_UserAdds *ottoNow = ottoPerson->FindPilotOfSection(keys.section);

        // Bauer, seated, stays whatever the file.
        EXPECT_EQ(program.ParticipantRows(keys.registrations[1], keys.section),
                  QStringList{QStringLiteral("9003|0|1")});
        const TRunCounters enrolment = program.Enrolment();
        if (withKeys) {
            // Otto is no participant any more, nor are his heat rows kept;
            // his person and entry stay.
            EXPECT_TRUE(program.ParticipantRows(otto, keys.section).isEmpty());
            EXPECT_EQ(PilotRows(program.csv, otto), 0);
            ASSERT_NE(ottoNow, nullptr);
            EXPECT_FALSE(program.IsParticipantNow(ottoNow));
            // Olga was dropped and enrolled again with the new Key.
            EXPECT_EQ(program.ParticipantRows(olga, keys.section),
                      QStringList{QStringLiteral("7202|%1|1").arg(keys.section)});
            EXPECT_EQ(program.ParticipantRows(nora->GetKey(), keys.section),
                      QStringList{QStringLiteral("7001|%1|1").arg(keys.section)});
            EXPECT_EQ(enrolment.inserted, 2);
            EXPECT_EQ(enrolment.skippedExisting, 0);
        } else {
            EXPECT_EQ(program.ParticipantRows(otto, keys.section), QStringList{QStringLiteral("9101|0|1")});
            EXPECT_EQ(PilotRows(program.csv, otto), 3);
            EXPECT_TRUE(program.IsParticipantNow(ottoNow));
            EXPECT_EQ(program.ParticipantRows(olga, keys.section), QStringList{QStringLiteral("9102|0|1")});
            EXPECT_EQ(program.ParticipantRows(nora->GetKey(), keys.section),
                      QStringList{QStringLiteral("0|%1|1").arg(keys.section)});
            EXPECT_EQ(enrolment.inserted, 1);
            EXPECT_EQ(enrolment.skippedExisting, 1);
        }
    }
}

TEST(CsvParticipantList, CancelDuringTheEnrolmentKeepsNothingAndTheEventOpen)
{
    TRaceCsvProgram program;
    ASSERT_TRUE(program.loaded) << program.loadError.toStdString();
    const TStoredEventKeys &keys = program.keys;
    QStringList lines{QStringLiteral("Key;last_name;first_name;section_id")};
    for (int i = 1; i <= 4; ++i)
        lines << QStringLiteral("%1;Neu%2;Nora;EL10").arg(8000 + i).arg(i);
    const QString before = program.csv.DatabaseDump();
    const int participantsBefore = program.OpenSection(keys.section)->GetParticipantManager().GetCount();

    // Cancel pressed once two drivers of four were enrolled.
    int enrolledWhenStopped = -1;
    const ::testing::AssertionResult run = program.ImportList(lines, [&](TImportFactory &chain) {
        chain.OnProgress = [&](int position, int total) {
            program.progress.emplace_back(position, total);
            if (position == 6) {
                enrolledWhenStopped = chain.Inserted - program.atEnrolment.inserted;
                chain.RequestStop();
            }
        };
    });
    ASSERT_FALSE(run);
    ASSERT_TRUE(program.enrolmentSeen);
    EXPECT_EQ(enrolledWhenStopped, 2);
    EXPECT_EQ(program.progress.back(), std::make_pair(6, 8));

    // Not one person, entry, participant or heat row stays.
    EXPECT_EQ(program.csv.DatabaseDump(), before)
        << LineDiff(before, program.csv.DatabaseDump()).toStdString();
    EXPECT_EQ(program.race.masterData->FindUser(QStringLiteral("Neu1"), QStringLiteral("Nora"), {}, {}, {}), nullptr);
    // The event the program had open is open again, as it was.
    ASSERT_EQ(program.OpenEventKey(), keys.event);
    EXPECT_EQ(program.OpenSection(keys.section)->GetParticipantManager().GetCount(), participantsBefore);
}

TEST(CsvParticipantList, NamesakesAreToldApartAsTheUniqueKeySettingsAsk)
{
    // Two persons "Berg, Anna" of different countries, each with an entry
    // of the event's section; the country is part of a person's key.
    for (const char *wanted : {"Atlantis", "Lemuria"}) {
        SCOPED_TRACE(wanted);
        std::vector<uint32_t> registrations;
        TRaceCsvProgram program([&](TNexus_ServerEngine &engine, const TStoredEventKeys &keys) {
            for (const char *country : {"Atlantis", "Lemuria"}) {
                const uint32_t person = EventRows::Person(engine, QStringLiteral("Berg"), QStringLiteral("Anna"), true,
                                                          QString::fromLatin1(country));
                registrations.push_back(StoredEventDetail::Insert<TQOR_UserAdds>(engine, [&](TQOR_UserAdds &r) {
                    r.SetUserId(person);
                    r.SetSectionId(keys.section);
                }));
            }
        });
        ASSERT_TRUE(program.loaded) << program.loadError.toStdString();
        TCore_MasterDataSettings settings = program.race.masterData->Settings();
        settings.uniqueUserCountry = true;
        program.race.masterData->SetSettings(settings);

        const QStringList lines{QStringLiteral("last_name;first_name;address_country;section_id"),
                                QStringLiteral("Berg;Anna;%1;EL10").arg(QString::fromLatin1(wanted))};
        ASSERT_TRUE(program.ImportList(lines)) << ShowRows(lines);

        EXPECT_EQ(program.Enrolment().inserted, 1);
        const bool atlantis = QLatin1String(wanted) == QLatin1String("Atlantis");
        EXPECT_EQ(program.ParticipantRows(registrations[0], program.keys.section).size(), atlantis ? 1 : 0);
        EXPECT_EQ(program.ParticipantRows(registrations[1], program.keys.section).size(), atlantis ? 0 : 1);
    }
}
