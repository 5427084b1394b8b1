// What each part of an export archive takes: the master data of selected
// sections, a championship, the open event, report and template folders.

#include "ExportFixture.h"

#include "exchange/ExportArchive.h"

#include <QFile>
#include <QSet>

namespace {

// The values of one column of a table document's rows.
QSet<QString> ColumnValues(TArchiveView &archive, const QString &table, const QString &column = QStringLiteral("key"))
{
    // A set drops order and repeats, so a document that held the same key twice would still
    // compare equal here. Checks on the number of rows go through DocumentRows instead.
    QSet<QString> values;
    for (const TArchiveView::TRow &row : archive.Table(table))
        values.insert(row.value(column));
    return values;
}

// The values of the first column of a select, as texts.
QSet<QString> SelectTexts(TNexus_ServerEngine &engine, const QString &sql)
{
    QSet<QString> values;
    TQueryGuard query(engine);
    query->SetSQL(sql);
    query->Open();
    while (!query->Eof()) {
        values.insert(query->FieldText(0));
        query->Next();
    }
    query->Close();
    return values;
}

// Turns numeric keys into decimal texts, the form in which ColumnValues and SelectTexts return
// them, so that the three can be compared directly. Keys({7, 9}) gives the set "7", "9".
QSet<QString> Keys(std::initializer_list<uint32_t> keys)
{
    QSet<QString> values;
    for (uint32_t key : keys)
        values.insert(QString::number(key));
    return values;
}

// Counts rows rather than distinct values, so a row written twice shows up here though
// ColumnValues would hide it. The cast to int lets the result be compared with TableCount and
// plain literals.
int DocumentRows(TArchiveView &archive, const QString &table)
{
    return int(archive.Table(table).size());
}

} // namespace

// ---- Master data of selected sections ---------------------------------------------------

TEST_F(TExportFixture, ExportArchiveOneSectionTakesItsPersonsRegistrationsAndTheirPicturesOnly)
{
    const TPopulatedKeys &k = program.keys;
    // The first list names the tables to write, the second the sections that limit their rows.
    // Both users and user_adds must be named to get persons together with their registrations.
    auto job = program.MasterDataJob({QStringLiteral("sections"), QStringLiteral("users"), QStringLiteral("user_adds")},
                                     {k.sections[0]});
    // A failed run leaves ResultFile empty, so the test stops here instead of opening an archive
    // that does not exist.
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    ASSERT_TRUE(archive.IsOpen());

    EXPECT_EQ(ColumnValues(archive, QStringLiteral("sections")), Keys({k.sections[0]}));
    // The shown persons registered in the section (a hidden person is not
    // among the persons shown, so it is never selected) and those
    // registrations.
    QSet<QString> persons, registrations;
    const std::vector<TPopulatedPerson> &populated = PopulatedPersons();
    // The index p ties three lists together: populated[p], k.persons[p] and k.registrations[p]
    // belong to the same person. A registration entry holds the section's key first and the
    // registration's own key second.
    for (size_t p = 0; p < populated.size(); ++p) {
        for (const auto &entry : k.registrations[p]) {
            if (entry.first == k.sections[0] && populated[p].visible) {
                persons.insert(QString::number(k.persons[p]));
                registrations.insert(QString::number(entry.second));
            }
        }
    }
    // Without this check, populated data with no visible person in the section would let two empty
    // sets match below and prove nothing.
    ASSERT_FALSE(persons.isEmpty());
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("users")), persons);
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("user_adds")), registrations);
    // The rules table was not asked for, so it gets no document, whatever rule the selected
    // section uses.
    EXPECT_FALSE(archive.Has(QStringLiteral("Database/rules")));

    // Exactly the pictures those persons and registrations name.
    QSet<QString> named;
    // Both tables can name a picture. Rows with an empty picture_file are skipped, and the set
    // merges a file named by two rows, because the archive is expected to list it once.
    for (const char *table : {"users", "user_adds"}) {
        for (const QString &file : ColumnValues(archive, QString::fromLatin1(table), QStringLiteral("picture_file"))) {
            if (!file.isEmpty())
                named.insert(file);
        }
    }
    QSet<QString> pictures;
    for (const QString &entry : archive.Entries()) {
        // The 7 is the length of "Images/", so "Images/person1.JPG" becomes "person1.JPG", the
        // form used in the picture_file column.
        if (entry.startsWith(QLatin1String("Images/")))
            pictures.insert(entry.mid(7));
    }
    EXPECT_FALSE(pictures.isEmpty());
    EXPECT_EQ(pictures, named);
    // This file lies in the picture folder but no exported row names it, so it must stay out
    // although it is part of the count below.
    EXPECT_FALSE(pictures.contains(QStringLiteral("photo.JPG")));
    // Every picture file of Images/ is counted (photo.JPG too, movie.AVI and
    // users.nx1 never); DataFiles holds the tables and the pictures taken.
    const int counted = int(k.personPictures.size() + k.registrationPictures.size()) + 1;
    // PictureCount covers the whole folder, not the selection. That is why it has to be larger
    // than the number of pictures taken for one section.
    EXPECT_EQ(program.Manager().ExportFactory().PictureCount, counted);
    EXPECT_LT(pictures.size(), counted);
    const QStringList list = archive.PartList(QStringLiteral("MasterData.ini"));
    // Three table documents plus one line for a picture taken: with 4 pictures the list would have
    // 7 lines.
    EXPECT_EQ(list.size(), 3 + pictures.size());
    // A list line has three fields split by a bar: the folder with backslashes and a closing one,
    // the file name, and a flag. Pictures carry 0 there, while the table line checked further down
    // carries 1.
    for (const QString &picture : pictures)
        EXPECT_TRUE(list.contains(QStringLiteral("Images\\|") + picture + QStringLiteral("|0"))) << picture.toStdString();
    EXPECT_EQ(job->Part(TArchivePart::MasterData).DataFiles, 3 + pictures.size());
    // The same count must reach both the job in memory and the index stored in the archive, so the
    // index is read back from the file and compared separately.
    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    EXPECT_EQ(index.Part(TArchivePart::MasterData).DataFiles, 3 + pictures.size());
}

TEST_F(TExportFixture, ExportArchiveSectionsWithoutRulesTableWriteNoRulesThoughRulesAreMarked)
{
    const TPopulatedKeys &k = program.keys;
    auto job = program.MasterDataJob({QStringLiteral("sections")}, {k.sections[0]});
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    // Entries are compared as an ordered list. Table documents come first, then the part's list,
    // and Export.ini closes the archive.
    const QStringList expected = {QStringLiteral("Database/sections"), QStringLiteral("MasterData.ini"),
                                  QStringLiteral("Export.ini")};
    EXPECT_EQ(archive.Entries(), expected);
    // The run still marks the selected section's rule in the loaded master data. The missing
    // document therefore follows from the table list of the job, not from an unmarked rule.
    const TQOR_Rule *rule = program.MasterData().Rules().FindByKey(k.rules[0]);
    ASSERT_NE(rule, nullptr);
    EXPECT_TRUE(rule->GetMark());
}

TEST_F(TExportFixture, ExportArchiveSelectedSectionBringsItsRankingListRule)
{
    const TPopulatedKeys &k = program.keys;
    // The second rule's qualifying scheme names the third rule.
    auto job = program.MasterDataJob({QStringLiteral("rules"), QStringLiteral("h_scheme"), QStringLiteral("p_scheme"),
                                      QStringLiteral("points")},
                                     {k.sections[1]});
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    // The sections table itself is not requested, yet the selected section still decides which
    // rules are written: its own rule and, through the qualifying scheme, one more.
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("rules")), Keys({k.rules[1], k.rules[2]}));
    // The scheme rows are compared by the rule they belong to. The sets match when both rules
    // bring at least one scheme row and no foreign rule does.
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("h_scheme"), QStringLiteral("rules_id")),
              Keys({k.rules[1], k.rules[2]}));
    // Points rows belong to the points schemes taken.
    const QSet<QString> schemes = ColumnValues(archive, QStringLiteral("p_scheme"));
    EXPECT_FALSE(schemes.isEmpty());
    const QSet<QString> owners = ColumnValues(archive, QStringLiteral("points"), QStringLiteral("points_id"));
    EXPECT_FALSE(owners.isEmpty());
    // This is a subset test: an owner found in the points rows has to be among the schemes taken.
    // A scheme without any points row is allowed.
    EXPECT_TRUE(schemes.contains(owners));
    // The subset test alone would pass if points rows were missing. The count closes that gap:
    // with schemes 3 and 4 the select asks for points_id IN (3,4), and the document must have as
    // many rows as the select finds.
    EXPECT_EQ(DocumentRows(archive, QStringLiteral("points")),
              int(SelectTexts(program.Engine(), QStringLiteral("SELECT key FROM points WHERE points_id IN (")
                                                    + QStringList(schemes.values()).join(u',') + u')')
                      .size()));
}

TEST_F(TExportFixture, ExportArchiveSelectedSectionWithoutRuleEndsTheRunWithItsCause)
{
    // The section gets a name and a code but no rule, which is the state the export has to refuse.
    const uint32_t section = program.Add<TQOR_Section>([](TQOR_Section &s) {
        s.SetName(QStringLiteral("Ohne Regel"));
        s.SetCode(QStringLiteral("OR"));
    });
    // Add stores the row in the database, while the export selects from the loaded master data.
    // The lists are loaded again so that the new section can be found by its key.
    program.ReloadMasterData();
    auto job = program.MasterDataJob({QStringLiteral("sections")}, {section});
    EXPECT_FALSE(program.RunExport(*job));
    // The cause must name the section, so that a user who selected several knows which one lacks a
    // rule.
    EXPECT_TRUE(program.LastError().contains(QStringLiteral("Ohne Regel"))) << program.LastError().toStdString();
    // A run that ends early must leave neither a partial archive in the export folder nor working
    // files in the temporary one.
    EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(program.TempEntries().isEmpty());
}

// ---- A championship -------------------------------------------------------------------

TEST_F(TExportFixture, ExportArchiveChampionshipTakesItsSectionRuleAndRowsFromAll22Tables)
{
    const TPopulatedKeys &k = program.keys;
    // A hidden person with a picture, registered in the championship's
    // section.
    WriteTestFile(program.Root() + QStringLiteral("Images/hidden.JPG"), "JPEG hidden");
    // The person has to be stored first, because the registration below needs the returned key to
    // point to it. The picture lets the test follow the hidden person into the archive's files as
    // well.
    const uint32_t hidden = program.Add<TQOR_User>([](TQOR_User &u) {
        u.SetLastName(QStringLiteral("Versteckt"));
        u.SetFirstName(QStringLiteral("Vera"));
        u.SetVisible(false);
        u.SetPictureTypeText(QStringLiteral("JPG"));
        u.SetPictureFile(QStringLiteral("hidden.JPG"));
    });
    program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &r) {
        r.SetUserId(hidden);
        r.SetSectionId(k.sections[0]);
    });
    program.ReloadMasterData();
    auto job = program.ChampionshipJob();
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    ASSERT_TRUE(archive.IsOpen());
    // The prefix holds the championship's name and its year. Just the start is compared, since the
    // text after the last bracket is not fixed by the test.
    EXPECT_TRUE(QFileInfo(archive.FileName()).fileName().startsWith(QStringLiteral("QOR Championship Export [Nordcup 2026] [2026] [")));

    // Every master table has its document, in the master part's order.
    QStringList documents;
    for (const QString &entry : archive.Entries()) {
        // The 9 is the length of "Database/", which leaves the bare table name. The texts stay in
        // a list and not a set because the order of the documents is checked too.
        if (entry.startsWith(QLatin1String("Database/")))
            documents << entry.mid(9);
    }
    const QStringList expected = TExportProgram::AllMasterTables()
                                 + QStringList{QStringLiteral("ch_championship"), QStringLiteral("ch_events"),
                                               QStringLiteral("ch_rank"), QStringLiteral("ch_results")};
    EXPECT_EQ(documents, expected);

    // The job names no section. The section and its rule are reached from the championship alone,
    // so one key is expected in either document.
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("sections")), Keys({k.sections[0]}));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("rules")), Keys({k.rules[0]}));
    // Every person registered in the section, the hidden one too.
    const QSet<QString> registered = SelectTexts(
        program.Engine(), QStringLiteral("SELECT user_id FROM user_adds WHERE section_id = %1").arg(k.sections[0]));
    EXPECT_TRUE(registered.contains(QString::number(hidden)));
    EXPECT_TRUE(registered.contains(QString::number(k.persons[0])));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("users")), registered);
    EXPECT_TRUE(archive.Has(QStringLiteral("Images/hidden.JPG")));
    EXPECT_TRUE(archive.PartList(QStringLiteral("MasterData.ini")).contains(QStringLiteral("Images\\|hidden.JPG|0")));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("user_adds"), QStringLiteral("section_id")), Keys({k.sections[0]}));
    // Teams are reached through the registrations of the section. The outer select on team drops a
    // team_id that has no row of its own, which the export could not write either.
    const QSet<QString> teams = SelectTexts(
        program.Engine(), QStringLiteral("SELECT key FROM team WHERE key IN (SELECT team_id FROM user_adds "
                                         "WHERE section_id = %1)").arg(k.sections[0]));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("team")), teams);
    // This proves that the data holds at least one team outside the section. Otherwise an export
    // of the complete table would pass the comparison above.
    EXPECT_LT(teams.size(), TableCount(program.Engine(), QStringLiteral("team")));
    // These tables still have their documents, as the list of documents above shows, but with no
    // rows. The table name is streamed so that a failure tells which one had content.
    for (const char *empty : {"g_scheme", "transponder_set", "transponder_serie", "transponder", "host", "track", "record"})
        EXPECT_EQ(DocumentRows(archive, QString::fromLatin1(empty)), 0) << empty;
    // These tables are not narrowed by the championship and must arrive with as many rows as the
    // database holds.
    for (const char *whole : {"association", "event_type"})
        EXPECT_EQ(DocumentRows(archive, QString::fromLatin1(whole)), TableCount(program.Engine(), QString::fromLatin1(whole)))
            << whole;

    EXPECT_EQ(ColumnValues(archive, QStringLiteral("ch_championship")), Keys({k.championship}));
    EXPECT_EQ(DocumentRows(archive, QStringLiteral("ch_events")), 2);
    EXPECT_EQ(DocumentRows(archive, QStringLiteral("ch_rank")), TableCount(program.Engine(), QStringLiteral("ch_rank")));
    EXPECT_EQ(DocumentRows(archive, QStringLiteral("ch_results")),
              TableCount(program.Engine(), QStringLiteral("ch_results")));

    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    // The master part stays switched off in the index although master tables and a MasterData.ini
    // are in the archive. They accompany the championship, whose own count covers just its four
    // tables.
    EXPECT_FALSE(index.Part(TArchivePart::MasterData).Enabled);
    EXPECT_TRUE(index.Part(TArchivePart::ChampionshipData).Enabled);
    EXPECT_EQ(index.Part(TArchivePart::ChampionshipData).DataFiles, 4);
    EXPECT_EQ(index.DataVersion, 105);
}

// ---- The open event ---------------------------------------------------------------------

TEST_F(TExportFixture, ExportArchiveEventTakesItsTablesWholeAndTheMasterRowsItUses)
{
    // The event has to be stored before the job runs; the test without a stored event shows that
    // the run otherwise ends with false.
    program.StoreEvent();
    TNexus_ServerEngine &engine = program.Engine();
    auto job = program.EventJob();
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    ASSERT_TRUE(archive.IsOpen());

    for (const char *table : {"groups", "pilot", "heat_data", "laps", "linkup", "participant", "results",
                              "section_data", "timetable", "timetable_config", "timetable_item",
                              "frequency_history"}) {
        EXPECT_TRUE(archive.Has(QStringLiteral("Database/") + QString::fromLatin1(table))) << table;
        // Equal counts mean the table was taken whole. Two empty tables would match as well, which
        // is why laps is also required to have rows.
        EXPECT_EQ(DocumentRows(archive, QString::fromLatin1(table)), TableCount(engine, QString::fromLatin1(table)))
            << table;
    }
    EXPECT_GT(DocumentRows(archive, QStringLiteral("laps")), 0);

    // The references run in two steps: pilot_id of a participant is the key of a registration, and
    // the user_id of that registration is the key of a person. The document for registrations is
    // compared first, then the one for persons.
    const QSet<QString> participants = SelectTexts(engine, QStringLiteral("SELECT pilot_id FROM participant"));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("user_adds")), participants);
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("users")),
              SelectTexts(engine, QStringLiteral("SELECT user_id FROM user_adds WHERE key IN "
                                                 "(SELECT pilot_id FROM participant)")));
    QSet<QString> sections;
    // The expected sections are those held by the race manager in memory, not a select on the
    // database, since the open event lives there.
    const TRace_SectionManager &manager = program.RaceManager().GetSectionManager();
    for (int i = 0; i < manager.GetSectionCount(); ++i)
        sections.insert(QString::number(manager.GetSection(i)->GetKey()));
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("sections")), sections);
    EXPECT_EQ(ColumnValues(archive, QStringLiteral("host")), Keys({program.eventKeys.host}));
    // Containing the event's track is enough here, while the host above has to be the single one
    // exported.
    EXPECT_TRUE(ColumnValues(archive, QStringLiteral("track")).contains(QString::number(program.eventKeys.track)));
    // The populated persons of other sections stay out.
    EXPECT_FALSE(ColumnValues(archive, QStringLiteral("users")).contains(QString::number(program.keys.persons[6])));

    // The report pages of the event, with their folder.
    const QString folder = QString(program.reportFolder).replace(u'/', u'\\');
    const QStringList reports = archive.PartList(QStringLiteral("EventReport.ini"));
    EXPECT_EQ(reports, (QStringList{folder + QStringLiteral("|Seite1.htm|0"), folder + QStringLiteral("|Seite2.htm|0"),
                                    folder + QStringLiteral("|Seite3.htm|0")}));
    EXPECT_TRUE(archive.Has(program.reportFolder + QStringLiteral("Seite2.htm")));

    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    // The twelve event tables are counted alone. The master tables that come with them and the
    // three report pages do not add to this number.
    EXPECT_EQ(index.Part(TArchivePart::EventData).DataFiles, 12);
    EXPECT_EQ(index.Part(TArchivePart::EventReport).DataFiles, 3);
    EXPECT_EQ(uint32_t(index.Event.EventKey), program.eventKeys.event);
    const TQOR_Event *event = program.MasterData().Events().FindByKey(program.eventKeys.event);
    ASSERT_NE(event, nullptr);
    // The event's name goes into a file name, so the expected text passes through
    // ReplaceReservedChars as well; the raw name would fail to match if it held a reserved
    // character.
    EXPECT_TRUE(QFileInfo(archive.FileName())
                    .fileName()
                    .startsWith(QStringLiteral("QOR Event Export [") + ReplaceReservedChars(event->GetEventName())
                                + QStringLiteral("] [")));
}

TEST_F(TExportFixture, ExportArchiveWithoutAnEventEndsWithFalseAndNoFile)
{
    // No event was stored in this test, so the job has nothing to take. The run must report a
    // cause and leave both the export folder and the temporary folder empty.
    auto job = program.EventJob();
    EXPECT_FALSE(program.RunExport(*job));
    EXPECT_EQ(program.LastError().isEmpty(), false);
    EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(program.TempEntries().isEmpty());
}

TEST_F(TExportFixture, ExportArchiveReportFolderLeavesLinksAndBackslashNamesOut)
{
    program.StoreEvent();
    const QString folder = program.Root() + program.reportFolder;
    // A link back up (a loop if it were followed), a link to a file outside
    // and a name that would turn into folders on import.
    ASSERT_TRUE(QFile::link(folder, folder + QStringLiteral("loop")));
    WriteTestFile(program.Root() + QStringLiteral("secret.txt"), "outside");
    ASSERT_TRUE(QFile::link(program.Root() + QStringLiteral("secret.txt"), folder + QStringLiteral("secret.htm")));
    // The doubled backslash is one character in the name, so this is a single file named a\b.htm.
    // Its list line would read like a file b.htm in a folder a.
    WriteTestFile(folder + QStringLiteral("a\\b.htm"), "backslash");
    WriteTestFile(folder + QStringLiteral("c\\d/e.htm"), "in a folder with a backslash");

    auto job = program.EventJob();
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    // Just the file names are collected, in a list that keeps repeats. Pages reached a second time
    // through the loop would appear twice, and e.htm would show that the odd folder had been
    // entered.
    QStringList reportEntries;
    for (const QString &entry : archive.Entries()) {
        if (entry.startsWith(QLatin1String("Reports/")))
            reportEntries << QFileInfo(entry).fileName();
    }
    reportEntries.sort();
    EXPECT_EQ(reportEntries,
              (QStringList{QStringLiteral("Seite1.htm"), QStringLiteral("Seite2.htm"), QStringLiteral("Seite3.htm")}));
    const QString relative = QString(program.reportFolder).replace(u'/', u'\\');
    // Left out names are reported relative to the program folder, with backslashes. The folder c\d
    // appears with a closing backslash, which sets it apart from a file.
    const QStringList leftOut = program.Manager().ExportFactory().LeftOut();
    for (const char *name : {"a\\b.htm", "loop", "secret.htm", "c\\d\\"})
        EXPECT_TRUE(leftOut.contains(relative + QString::fromLatin1(name))) << name << " in " << leftOut.join(u',').toStdString();
    EXPECT_EQ(job->Part(TArchivePart::EventReport).DataFiles, 3);
}

// ---- Folders --------------------------------------------------------------------------

TEST_F(TExportFixture, ExportArchiveTemplateFolderListsItsSubFolderFirstAndSkipsMaskedFiles)
{
    const QString templates = program.Root() + QStringLiteral("Config/Template/");
    WriteTestFile(templates + QStringLiteral("photo.JPG"), "JPEG");
    WriteTestFile(templates + QStringLiteral("movie.AVI"), "RIFF");
    WriteTestFile(templates + QStringLiteral("users.nx1"), "index");

    auto job = program.Job(ExportFormat::kArchive);
    // The job needs the configuration switch as well as the enabled part for the templates.
    job->Configuration = true;
    job->Part(TArchivePart::ReportTemplates).Enabled = true;
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    const QStringList list = archive.PartList(QStringLiteral("ReportTemplates.ini"));

    const qsizetype kopf = list.indexOf(QStringLiteral("Config\\Template\\Layout\\|Kopf.htm|0"));
    const qsizetype fuss = list.indexOf(QStringLiteral("Config\\Template\\Layout\\|Fuss.htm|0"));
    const qsizetype ergebnis = list.indexOf(QStringLiteral("Config\\Template\\|Ergebnis.htm|0"));
    const qsizetype css = list.indexOf(QStringLiteral("Config\\StyleSheets\\|Export.css|0"));
    // indexOf gives -1 for a line that is not in the list, and -1 would pass as "before" any found
    // position. The positions are therefore checked before their order is compared.
    ASSERT_GE(kopf, 0) << list.join(u'\n').toStdString();
    ASSERT_GE(ergebnis, 0);
    ASSERT_GE(css, 0);
    EXPECT_LT(fuss, kopf); // names in order
    EXPECT_LT(kopf, ergebnis); // the sub-folder before the folder's own files
    EXPECT_LT(ergebnis, css);  // templates before style sheets
    EXPECT_TRUE(list.contains(QStringLiteral("Config\\Template\\|photo.JPG|0")));
    EXPECT_FALSE(archive.Has(QStringLiteral("Config/Template/movie.AVI")));
    EXPECT_FALSE(archive.Has(QStringLiteral("Config/Template/users.nx1")));
    // The archive view is asked with backslashes here and with slashes above, and it has to find
    // the file either way. The content must come back byte for byte.
    EXPECT_EQ(archive.Bytes(QStringLiteral("Config\\Template\\Layout\\Kopf.htm")), QByteArray("<html>Kopf</html>"));

    // Every listed file is in the archive, and the list's count is the
    // part's DataFiles in the index.
    for (const QString &line : list) {
        // The first field keeps its closing backslash, so folder and name can be joined directly:
        // "Config\Template\" and "Ergebnis.htm" give the full path.
        const QStringList parts = line.split(u'|');
        EXPECT_TRUE(archive.Has(parts[0] + parts[1])) << line.toStdString();
    }
    TDataImport index;
    ASSERT_TRUE(archive.ReadIndex(index));
    EXPECT_EQ(index.Part(TArchivePart::ReportTemplates).DataFiles, int(list.size()));

    // Counting agrees: photo.JPG counts, movie.AVI and users.nx1 never.
    TExportQORFile &factory = program.Manager().ExportFactory();
    EXPECT_EQ(factory.CountFolderFiles(QStringLiteral("Images\\")),
              int(program.keys.personPictures.size() + program.keys.registrationPictures.size()) + 1);
}

TEST_F(TExportFixture, ExportArchivePictureGoneBeforeItsCopyIsLeftOutAndNotListed)
{
    const TPopulatedKeys &k = program.keys;
    const QString picture = program.Root() + QStringLiteral("Images/person6.JPG");
    TExportFactory &factory = program.Manager().ExportFactory();
    // The file goes just as its copy starts (after it was counted and its
    // person taken).
    factory.OnStatus = [&](const QString &text) {
        // The status text that names the file is the hook: it is sent before the copy reads the
        // file. Removing the picture there hits the gap between selecting it and copying it.
        if (text.contains(QLatin1String("person6.JPG")))
            QFile::remove(picture);
    };
    auto job = program.MasterDataJob({QStringLiteral("users")}, {k.sections[0]});
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    // The handler holds a reference to the local picture path, while the factory belongs to the
    // fixture and outlives this function. It is taken off before that path goes away.
    factory.ClearEvents();
    // This confirms that the handler really ran. If no status had named the file, the picture
    // would still exist and the checks below would test nothing.
    EXPECT_FALSE(QFile::exists(picture));

    TArchiveView archive(factory.ResultFile);
    EXPECT_FALSE(archive.Has(QStringLiteral("Images/person6.JPG")));
    EXPECT_TRUE(archive.Has(QStringLiteral("Images/person1.JPG")));
    const QStringList list = archive.PartList(QStringLiteral("MasterData.ini"));
    EXPECT_FALSE(list.contains(QStringLiteral("Images\\|person6.JPG|0"))) << list.join(u'\n').toStdString();
    EXPECT_TRUE(factory.LeftOut().contains(QStringLiteral("Images\\person6.JPG")));
    // The table and the one picture taken.
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(job->Part(TArchivePart::MasterData).DataFiles, 2);
}

// ---- Places that cannot be written ------------------------------------------------------

TEST(ExportArchiveFailures, NoArchiveWithoutItsListsIndexOrFolder)
{
    // One way to make a place unwritable. The function receives both the program and the job,
    // because a case may spoil either the folders on disk or the target set in the job.
    struct TCase {
        const char *name;
        // Spoils the program folder; gives the path the cause names.
        std::function<QString(TExportProgram &, TDataExport &)> spoil;
    };
    const TCase cases[] = {
        {"Temp is a file",
         [](TExportProgram &program, TDataExport &) {
             // The folder has to go first, since a file cannot be created under a name a folder
             // still holds. Afterwards nothing can be written below Temp, and the part's list is
             // the first file named in the cause.
             QDir(program.Root() + QStringLiteral("Temp")).removeRecursively();
             WriteTestFile(program.Root() + QStringLiteral("Temp"), "not a folder");
             return QStringLiteral("Temp/MasterData.ini");
         }},
        {"target below a file",
         [](TExportProgram &program, TDataExport &job) {
             // A plain file stands where a parent folder is needed, so the folder blocked/Export
             // cannot be created.
             WriteTestFile(program.Root() + QStringLiteral("blocked"), "not a folder");
             job.SetTargetFolder(program.Root() + QStringLiteral("blocked/Export"));
             return QStringLiteral("blocked/Export");
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new program is set up for either case, because spoiling its folders cannot be undone
        // for the next one.
        TExportProgram program;
        program.Populate();
        auto job = program.MasterDataJob({QStringLiteral("clubs")});
        // Spoiling comes after the data and the job are ready, so that nothing but the export
        // itself meets the unwritable place.
        const QString cause = c.spoil(program, *job);
        EXPECT_FALSE(program.RunExport(*job));
        EXPECT_TRUE(program.LastError().contains(cause)) << program.LastError().toStdString();
        EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(program.Manager().ExportFactory().ResultFile.isEmpty());
    }
}

TEST_F(TExportFixture, ExportArchiveTableThatCannotBeReadIsLeftOutAndTheRunGoesOn)
{
    // The table is dropped behind the back of the loaded master data, so the job can still name it
    // and the failure appears only when its rows are read.
    program.Engine().GetDatabase().Exec(QStringLiteral("DROP TABLE e_scheme"));
    auto job = program.MasterDataJob({QStringLiteral("e_scheme"), QStringLiteral("clubs")});
    // A table that cannot be read does not end the run, unlike a list file or target folder that
    // cannot be written. The other requested table must still arrive.
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    TArchiveView archive(program.Manager().ExportFactory().ResultFile);
    const QStringList expected = {QStringLiteral("Database/clubs"), QStringLiteral("MasterData.ini"),
                                  QStringLiteral("Export.ini")};
    EXPECT_EQ(archive.Entries(), expected);
    EXPECT_EQ(archive.PartList(QStringLiteral("MasterData.ini")), QStringList{QStringLiteral("Database\\|clubs|1")});
    // Two tables were requested but one was written, and the count follows what is in the archive.
    EXPECT_EQ(job->Part(TArchivePart::MasterData).DataFiles, 1);
}

TEST_F(TExportFixture, ExportArchiveRefusesTheEventWhileAnotherEventIsOpen)
{
    program.StoreEvent();
    const uint32_t open = program.eventKeys.event;
    // The active event (the first one not archived) is now another one
    // than the race manager holds.
    auto other = std::make_unique<TQOR_Event>(program.Engine());
    other->SetEventName(QStringLiteral("Zweites Rennen"));
    // The event must be inserted before it is handed to the list: the move on the next line leaves
    // the local pointer empty.
    ASSERT_NE(other->Insert(), 0u);
    program.MasterData().Events().Add(std::move(other));
    // The flag is set on the loaded event. The search for the active event now passes over it and
    // reaches "Zweites Rennen", while the race manager still holds the first one.
    program.MasterData().Events().FindByKey(open)->SetArchived(true);

    auto job = program.EventJob();
    EXPECT_FALSE(program.RunExport(*job));
    // The expected text is looked up by its id, so the check does not depend on the wording.
    EXPECT_TRUE(program.LastError().contains(program.texts.GetText(TextId(0x31B3)))) << program.LastError().toStdString();
    // The refused run must not switch events: the one that was open before is still open
    // afterwards.
    EXPECT_EQ(program.exportHost.OpenEventKey(), open);
    EXPECT_TRUE(QDir(program.ExportFolder()).entryList(QDir::Files).isEmpty());
}
