// The participants table of an XML file enrols persons into the event the
// race manager has open: the persons and their registrations are merged
// first, then each registration becomes a participant of its section.

#include "ImportFixture.h"
#include "LoadedEventFixture.h"
#include "RaceImportHost.h"
#include "StoredEvent.h"

#include "exchange/ImportFactory.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString ParticipantsDocument(const QStringList &rows)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\r\n<participants>\r\n");
    for (const QString &row : rows)
        text += QStringLiteral("<DataRecord>") + row + QStringLiteral("</DataRecord>\r\n");
    return text + QStringLiteral("</participants>\r\n");
}

QString Row(int key, const QString &last, const QString &first, const QString &section)
{
    return QStringLiteral("<key>%1</key><last_name>%2</last_name><first_name>%3</first_name><section_id>%4</section_id>")
        .arg(QString::number(key), last, first, section);
}

int Participants(TNexus_ServerEngine &engine, uint32_t eventKey)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM participant WHERE event_id = ?1"));
    query->Params().BindInt(1, eventKey);
    query->Open();
    const int count = int(query->FieldInt(0));
    query->Close();
    return count;
}

} // namespace

TEST(ImportParticipants, NewPersonIsEnrolledIntoTheOpenEventAndAnEnrolledOneIsNot)
{
    TImportProgram program;
    const TStoredEventKeys keys = StoreEvent(program.Engine());
    TLoadedEventProgram race;
    race.StartProgram(program.Engine(), program.Root());
    ASSERT_TRUE(race.LoadEvent(keys.event)) << race.loader->LastError().toStdString();
    TRaceHost host(race);

    TImportFactory factory(ImportServicesWithRace(program.services, race, host));

    QTemporaryDir sources;
    ASSERT_TRUE(sources.isValid());
    const QString file = QDir(sources.path()).filePath(QStringLiteral("participants.xml"));
    // A new person with a registration for the event's section, a driver
    // who is a participant already, and one of a section the event lacks.
    ASSERT_TRUE(WriteFileAtomically(
        file, ParticipantsDocument({Row(1, QStringLiteral("Neu"), QStringLiteral("Nora"), QStringLiteral("EL10")),
                                    Row(2, QStringLiteral("Adler"), QStringLiteral("Fahrer 1"), QStringLiteral("EL10")),
                                    Row(3, QStringLiteral("Weit"), QStringLiteral("Walter"), QStringLiteral("XX99"))})
                  .toUtf8()));
    TDataImport job = TImportProgram::Job(file, ImportKind::kXml, 2);
    const int before = Participants(program.Engine(), keys.event);

    factory.SetJob(&job);
    ASSERT_TRUE(factory.Run()) << factory.LastError().toStdString();

    // Nora is a person with a registration and a participant of the event.
    EXPECT_EQ(Participants(program.Engine(), keys.event), before + 1);
    const TQOR_User *nora = race.masterData->FindUser(QStringLiteral("Neu"), QStringLiteral("Nora"), {}, {}, {});
    ASSERT_NE(nora, nullptr);
    const TQOR_UserAdds *registration = nora->FindPilotOfSection(keys.section);
    ASSERT_NE(registration, nullptr);
    TQueryGuard query(program.Engine());
    query->SetSQL(QStringLiteral("SELECT count(*) FROM participant WHERE event_id = ?1 AND pilot_id = ?2"));
    query->Params().BindInt(1, keys.event);
    query->Params().BindInt(2, registration->GetKey());
    query->Open();
    EXPECT_EQ(query->FieldInt(0), 1);
    query->Close();
    // The race manager holds the event again, with Nora in the section.
    ASSERT_TRUE(race.raceManager->IsEventLoaded());
    EXPECT_EQ(race.raceManager->GetCurrentEvent().GetKey(), keys.event);
    EXPECT_GE(host.loads, 1);
    // The driver enrolled already and the unknown section enrol nothing.
    EXPECT_EQ(factory.Total, 6);
    EXPECT_EQ(factory.SkippedExisting, 1) << "inserted " << factory.Inserted << ", skipped new " << factory.SkippedNew;
}
