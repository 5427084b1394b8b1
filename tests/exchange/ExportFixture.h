#pragma once
// A whole, populated program folder for the export chain: the import
// chain's program folder (ImportFixture.h: engine, master data, fake host,
// services) plus
//  - Populate(): a realistic master data set written through the entities
//    (clubs, teams, associations, countries, frequencies, hosts with tracks,
//    rules with all their schemes and points schemes, sections, persons with
//    registrations and pictures, a championship with events, standings and
//    results), the picture files in Images/ and report templates in
//    Config/Template/ (with a sub-folder) and Config/StyleSheets/;
//  - StoreEvent(): an event with its sections, participants, heats, laps and
//    results (GeneratedEvent.h) that a real race manager over the program's
//    master data loads: the host's LoadEventByKey and OpenEventKey go to that
//    race manager, so the export finds the active event open or opens it;
//    and a report folder Reports/<the event's folder>/ with a few files;
//  - export jobs (Job, MasterDataJob, ChampionshipJob, EventJob) aimed at
//    <root>Export/, RunExport (and PrepareColumns / RunTableExport for the
//    table kinds) and ImportFile through a data manager made on first use;
//  - readers of what an export wrote (TArchiveView, FindResultFile), row
//    comparisons (RowLines, RowDifferences) and the outside tools
//    (ArchivePassesOutsideTools: unzip -t and Python's zipfile).
//
//   TExportProgram program;
//   program.Populate();
//   program.StoreEvent();
//   auto job = program.EventJob();
//   ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
//   TArchiveView archive(program.FindResultFile(QStringLiteral("QOR Event Export")));
//   EXPECT_TRUE(archive.Entries().contains(QStringLiteral("Database/laps")));
//
// The race services of the program made last are the installed ones (the
// race engine reads them through a global): programs used one after another
// (a round trip: export here, import there) are made and dropped in turn, or
// at least dropped in the reverse order of their making.

#include "ImportFixture.h"

#include "GeneratedEvent.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "exchange/DataExport.h"
#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/ExportArchive.h"
#include "exchange/ExportFactory.h"
#include "exchange/GridData.h"
#include "model/Block.h"
#include "model/Championship.h"
#include "model/Event.h"
#include "model/Frequency.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Transponder.h"
#include "race/EngineServices.h"
#include "race/EventLoader.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"

#include "ManualClock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// ---- The race manager behind the fake host -------------------------------------------

// The race engine of the program over its own master data (the one the
// export chain reads, as in the program where the core shares it), with the
// race configuration of the program folder. Made once; an event is loaded
// into it and closed again as often as the chain asks.
class TExportRace {
public:
    TExportRace(TNexus_ServerEngine &engine, TCore_MasterData &masterData, const QString &root)
    {
        config = std::make_unique<TCore_RaceConfig>(root);
        engineServices = std::make_unique<TRace_EngineServices>(masterData, *config);
        scope = std::make_unique<TRaceServicesScope>(*engineServices);
        raceManager = std::make_unique<TCore_RaceManager>(engine, root, nullptr, clock);
        raceManager->SetMasterData(&masterData);
        engineServices->SetRaceManager(raceManager.get());
        TRace_EventLoaderServices loaderServices;
        loaderServices.RaceManager = raceManager.get();
        loaderServices.MasterData = &masterData;
        loaderServices.ProgramFolder = root;
        loader = std::make_unique<TRace_EventLoader>(loaderServices);
    }
    ~TExportRace()
    {
        if (engineServices)
            engineServices->SetRaceManager(nullptr);
        loader.reset();
        raceManager.reset();
        scope.reset();
        engineServices.reset();
        config.reset();
    }
    TExportRace(const TExportRace &) = delete;
    TExportRace &operator=(const TExportRace &) = delete;

    uint32_t OpenEventKey() const { return raceManager->IsEventLoaded() ? raceManager->GetCurrentEvent().GetKey() : 0; }
    bool Load(uint32_t eventKey)
    {
        Close();
        return loader->LoadEventByKey(eventKey);
    }
    void Close()
    {
        if (raceManager->IsEventLoaded())
            raceManager->Reset();
    }

    TRace_ManualClock clock;
    std::unique_ptr<TCore_RaceConfig> config;
    std::unique_ptr<TRace_EngineServices> engineServices;
    std::unique_ptr<TRaceServicesScope> scope;
    std::unique_ptr<TCore_RaceManager> raceManager;
    std::unique_ptr<TRace_EventLoader> loader;
};

// The fake host (every call logged, as in ImportFixture.h) whose event calls
// go to the race manager: OpenEventKey is the race manager's open event,
// LoadEventByKey loads through the event loader (the failing switch still
// refuses), CloseOpenEvent closes it unless closeRefused.
class TExportHost : public TFakeImportHost {
public:
    uint32_t OpenEventKey() const override { return race ? race->OpenEventKey() : openEventKey; }
    bool LoadEventByKey(uint32_t eventKey) override
    {
        ++loadEventByKey;
        calls.push_back("LoadEventByKey " + std::to_string(eventKey));
        if (!race)
            return TFakeImportHost::LoadEventByKey(eventKey);
        if (!loadEventSucceeds) {
            race->Close();
            return false;
        }
        return race->Load(eventKey);
    }
    void CloseOpenEvent() override
    {
        ++closeOpenEvent;
        calls.push_back("CloseOpenEvent");
        if (race && !closeRefused)
            race->Close();
        else if (!race && !closeRefused)
            openEventKey = 0;
    }

    TExportRace *race = nullptr;
};

// ---- What Populate stores ---------------------------------------------------------------

struct TPopulatedKeys {
    std::vector<uint32_t> clubs;          // 3
    std::vector<uint32_t> teams;          // 2
    std::vector<uint32_t> blocks;         // 2 (association)
    std::vector<uint32_t> countries;      // 3
    std::vector<uint32_t> frequencies;    // 3
    std::vector<uint32_t> hosts;          // 2
    std::vector<uint32_t> tracks;         // 2: the first with a track scheme
    uint32_t trackScheme = 0;
    std::vector<uint32_t> pointsSchemes;  // 2
    std::vector<uint32_t> rules;          // 3; rule 2's qualifying scheme names rule 3 as its ranking-list rule
    std::vector<uint32_t> sections;       // 3, section i on rule i
    std::vector<uint32_t> persons;        // 8; person 7 is hidden (registered in sections[2] only)
    // Per person, its registrations (section, key).
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> registrations;
    uint32_t transponderSet = 0;
    uint32_t championship = 0;            // over sections[0]
    std::vector<uint32_t> championshipEvents;
    // Picture files (names in Images/) of persons and registrations.
    QStringList personPictures;
    QStringList registrationPictures;
};

// Persons of the populated set: last name, first name, club (index), block
// (index), team of their registrations (index, -1 none), sections (indexes).
struct TPopulatedPerson {
    const char *lastName;
    const char *firstName;
    int club;
    int block;
    int team;
    std::vector<int> sections;
    bool visible;
    bool picture;
};

inline const std::vector<TPopulatedPerson> &PopulatedPersons()
{
    static const std::vector<TPopulatedPerson> persons = {
        {"Ahrens", "Anna", 0, 0, 0, {0}, true, true},
        {"Brückner", "Bernd", 0, 0, 0, {0, 1}, true, false},
        {"Cordes", "Clara", 1, 0, 1, {1}, true, true},
        {"Dörner", "Dieter", 1, 1, -1, {1, 2}, true, false},
        {"Engel", "Eva", 2, 1, 1, {2}, true, false},
        {"Franke", "Frieda", 2, 1, -1, {0, 2}, true, true},
        {"Gärtner", "Gustav", 0, 0, -1, {}, true, false},
        {"Hofmann", "Heinz", 1, 1, 0, {2}, false, false},
    };
    return persons;
}

// ---- Reading what an export wrote -----------------------------------------------------

// An export archive opened for reading: its entries in order, the text of
// an entry (UTF-16 with mark, or 8-bit text), Export.ini as the import reads
// it, a part list or table document parsed.
class TArchiveView {
public:
    TArchiveView() = default;
    explicit TArchiveView(const QString &file) { Open(file); }

    bool Open(const QString &file)
    {
        file_ = file;
        opened_ = zip_.OpenFile(file);
        return opened_;
    }
    bool IsOpen() const { return opened_; }
    const QString &FileName() const { return file_; }
    TZipArchive &Zip() { return zip_; }

    // Every entry's path as the archive holds it ('/' between the parts), in
    // the order they were added.
    QStringList Entries() const
    {
        QStringList names;
        for (int i = 0; i < zip_.Count(); ++i)
            names << zip_.GetEntry(i)->Path();
        return names;
    }
    bool Has(const QString &entry) const { return Entries().contains(QString(entry).replace(u'\\', u'/')); }

    // The raw bytes of an entry; empty when there is none.
    QByteArray Bytes(const QString &entry)
    {
        QByteArray data;
        if (!zip_.ExtractToStream(entry, data))
            return QByteArray();
        return data;
    }
    // The text of an entry: UTF-16 by mark or NUL bytes, else UTF-8 or
    // Windows-1252.
    QString Text(const QString &entry) { return TextCodec::DecodeTextFile(Bytes(entry)); }

    // Export.ini read by the import's own reader; false when it is missing.
    bool ReadIndex(TDataImport &index)
    {
        const QByteArray bytes = Bytes(QStringLiteral("Export.ini"));
        if (bytes.isEmpty())
            return false;
        QTemporaryFile temporary;
        if (!temporary.open())
            return false;
        temporary.write(bytes);
        temporary.flush();
        return index.ReadArchiveIndex(temporary.fileName());
    }
    // An INI entry (Export.ini, a part list) as an INI file.
    std::unique_ptr<TIniFile> Ini(const QString &entry)
    {
        auto ini = std::make_unique<TIniFile>();
        ini->SetText(Text(entry));
        return ini;
    }
    // The files a part list names, as "FilePath|FileName|SyncItem", in the
    // order of its sections "File-1", "File-2", ...
    QStringList PartList(const QString &entry)
    {
        const std::unique_ptr<TIniFile> ini = Ini(entry);
        QStringList lines;
        for (int n = 1; ini->SectionExists(QStringLiteral("File-%1").arg(n)); ++n) {
            const QString section = QStringLiteral("File-%1").arg(n);
            lines << ini->ReadStringUntrimmed(section, QStringLiteral("FilePath"), QString()) + u'|'
                         + ini->ReadStringUntrimmed(section, QStringLiteral("FileName"), QString()) + u'|'
                         + ini->ReadStringUntrimmed(section, QStringLiteral("SyncItem"), QString());
        }
        return lines;
    }

    // A table document ("Database/<table>") as its rows: per "DataRecord"
    // the column elements by name (texts as the document holds them, "@3C"
    // and "@40" turned back). Empty when the entry is missing.
    using TRow = QMap<QString, QString>;
    std::vector<TRow> Table(const QString &table) { return ParseTable(Text(QStringLiteral("Database/") + table)); }

    // The rows of a table document's (or an XML table file's) text.
    static std::vector<TRow> ParseTable(const QString &text)
    {
        std::vector<TRow> rows;
        if (text.isEmpty())
            return rows;
        TXMLDocument document;
        document.LoadFromText(text);
        const TXMLNode &top = document.Root();
        for (int i = 0; i < top.ChildCount(); ++i) {
            const TXMLNode *root = top.Child(i);
            if (root->declaration)
                continue;
            for (int r = 0; r < root->ChildCount(); ++r) {
                const TXMLNode *record = root->Child(r);
                TRow row;
                for (int c = 0; c < record->ChildCount(); ++c)
                    row.insert(record->Child(c)->name, record->Child(c)->text);
                rows.push_back(row);
            }
        }
        return rows;
    }
    // The root element's name of a table document's text (the table or the
    // data kind of an XML table file).
    static QString RootName(const QString &text)
    {
        TXMLDocument document;
        document.LoadFromText(text);
        for (int i = 0; i < document.Root().ChildCount(); ++i) {
            if (!document.Root().Child(i)->declaration)
                return document.Root().Child(i)->name;
        }
        return QString();
    }

private:
    QString file_;
    bool opened_ = false;
    TZipArchive zip_;
};

// The newest file of the folder whose name starts with the prefix (letter
// case counting); empty when none does.
inline QString FindResultFile(const QString &folder, const QString &prefix)
{
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo &file : files) {
        if (file.fileName().startsWith(prefix))
            return file.absoluteFilePath();
    }
    return QString();
}

// Writes a small file (its folders made); throws when it cannot.
inline void WriteTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("ExportFixture: cannot write " + path.toStdString());
}

// ---- Comparing archives ----------------------------------------------------------------

// Columns a row of an archive carries that name rows of its own database:
// the row key (the first column), the row identity f_key, the sync key
// (the key the row had in the archive it was imported from) and the
// references to other rows (".._id", ".._key", block_nr). Two programs
// hold the same data under other keys; these columns are left out when
// rows of different programs are compared through their other values.
inline bool IsKeyLikeColumn(const QString &column, const QString &firstColumn)
{
    return column == firstColumn || column == QLatin1String("f_key") || column == QLatin1String("sync_key")
           || column.endsWith(QLatin1String("_id")) || column.endsWith(QLatin1String("_key"))
           || column == QLatin1String("block_nr");
}

// The rows of a table document as lines "column=value|..." (columns by
// name), without the columns `dropped` names; sorted when asked.
inline QStringList RowLines(const std::vector<TArchiveView::TRow> &rows,
                            const std::function<bool(const QString &column)> &dropped, bool sorted)
{
    QStringList lines;
    for (const TArchiveView::TRow &row : rows) {
        QStringList fields;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            if (!dropped(it.key()))
                fields << it.key() + u'=' + it.value();
        }
        lines << fields.join(u'|');
    }
    if (sorted)
        lines.sort();
    return lines;
}

// The differences of two row lists compared row by row (sorted by their
// lines first when asked): "row <n> <column>: <a> | <b>" and the rows only
// one side has, at most `limit` lines; empty when they agree.
inline QString RowDifferences(std::vector<TArchiveView::TRow> a, std::vector<TArchiveView::TRow> b,
                              const std::function<bool(const QString &column)> &dropped, bool sorted,
                              int limit = 20)
{
    const auto line = [&](const TArchiveView::TRow &row) { return RowLines({row}, dropped, false).value(0); };
    if (sorted) {
        const auto byLine = [&](const TArchiveView::TRow &x, const TArchiveView::TRow &y) { return line(x) < line(y); };
        std::sort(a.begin(), a.end(), byLine);
        std::sort(b.begin(), b.end(), byLine);
    }
    QStringList out;
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        QStringList columns = a[i].keys() + b[i].keys();
        columns.removeDuplicates();
        columns.sort();
        for (const QString &column : columns) {
            if (dropped(column))
                continue;
            if (a[i].contains(column) != b[i].contains(column) || a[i].value(column) != b[i].value(column))
                out << QStringLiteral("row %1 %2: '%3' | '%4'")
                           .arg(i)
                           .arg(column, a[i].contains(column) ? a[i].value(column) : QStringLiteral("<none>"),
                                b[i].contains(column) ? b[i].value(column) : QStringLiteral("<none>"));
        }
    }
    for (size_t i = common; i < a.size(); ++i)
        out << QStringLiteral("only left: ") + line(a[i]).left(300);
    for (size_t i = common; i < b.size(); ++i)
        out << QStringLiteral("only right: ") + line(b[i]).left(300);
    if (out.size() > limit) {
        const qsizetype more = out.size() - limit;
        out = out.mid(0, limit);
        out << QStringLiteral("... and %1 more").arg(more);
    }
    return out.join(u'\n');
}

// The first column of a table document (the row key): the first element of
// its first record, read from the document text.
inline QString FirstColumnOf(const QString &documentText)
{
    TXMLDocument document;
    document.LoadFromText(documentText);
    for (int i = 0; i < document.Root().ChildCount(); ++i) {
        const TXMLNode *root = document.Root().Child(i);
        if (root->declaration || root->ChildCount() == 0)
            continue;
        const TXMLNode *record = root->Child(0);
        return record->ChildCount() > 0 ? record->Child(0)->name : QString();
    }
    return QString();
}

// A list of texts on one line (for readable test failures).
inline std::string Joined(const QStringList &texts) { return texts.join(QStringLiteral(" ¦ ")).toStdString(); }

// ---- Outside tools -------------------------------------------------------------------

// Runs a tool with the arguments; its exit code (-1 when it did not start,
// crashed or ran longer than a minute; it is killed then). Its standard
// output and error go to `output` when given.
inline int RunTool(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForStarted(30000))
        return -1;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(30000);
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Debian's Python (it has xlrd); the one first on PATH may lack it.
inline QString SystemPython() { return QStringLiteral("/usr/bin/python3"); }

// The archive is a sound zip file for other programs: `unzip -t` passes
// (exit code 0) and Python's zipfile finds no bad entry (testzip() None).
inline ::testing::AssertionResult ArchivePassesOutsideTools(const QString &file)
{
    QByteArray output;
    const int unzip = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), file}, &output);
    if (unzip != 0)
        return ::testing::AssertionFailure() << "unzip -t " << file.toStdString() << " gave " << unzip << ":\n"
                                             << output.toStdString();
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                          "    bad = z.testzip()\n"
                                          "print('OK' if bad is None else 'BAD ' + bad)\n");
    const int python = RunTool(SystemPython(), {QStringLiteral("-c"), script, file}, &output);
    if (python != 0 || output.trimmed() != "OK")
        return ::testing::AssertionFailure() << "zipfile.testzip of " << file.toStdString() << " gave " << python
                                             << ":\n" << output.toStdString();
    return ::testing::AssertionSuccess();
}

// ---- The program ----------------------------------------------------------------------

class TExportProgram : public TImportProgram {
public:
    TExportProgram()
    {
        QDir().mkpath(Root() + QStringLiteral("Export"));
        race_ = std::make_unique<TExportRace>(*engine, *masterData, Root());
        exportHost.race = race_.get();
        FillExportServices();
    }
    ~TExportProgram()
    {
        manager_.reset();
        exportHost.race = nullptr;
        race_.reset();
    }

    // <root>Export/
    QString ExportFolder() const { return Root() + QStringLiteral("Export/"); }

    TExportRace &Race() { return *race_; }
    TCore_RaceManager &RaceManager() { return *race_->raceManager; }

    // The master data read again in place (the race manager's event is
    // closed first, as the import does), e.g. after rows were written behind
    // their back. Use this, not ReloadServices (which makes a new master
    // data object under the race manager).
    void ReloadMasterData()
    {
        race_->Close();
        masterData->Clear();
        masterData->LoadAll();
    }

    // The clubs (by initial), associations and, with teams, the teams of
    // `source`, stored by name only: what the XML import finds by name and
    // never creates. ReloadMasterData then shows them.
    void AddNamesOf(TCore_MasterData &source, bool withTeams)
    {
        const TQOR_ClubList &clubs = source.Clubs();
        for (int i = 0; i < clubs.Count(); ++i) {
            const QString initial = clubs.Item(i)->GetClubInitial();
            Add<TQOR_Club>([&](TQOR_Club &club) { club.SetInitial(initial); });
        }
        const TQOR_BlockList &blocks = source.Blocks();
        for (int i = 0; i < blocks.Count(); ++i) {
            const QString name = blocks.Item(i)->GetName();
            Add<TQOR_Block>([&](TQOR_Block &block) { block.SetName(name); });
        }
        if (!withTeams)
            return;
        const TQOR_TeamList &teams = source.Teams();
        for (int i = 0; i < teams.Count(); ++i) {
            const QString name = teams.Item(i)->GetName();
            Add<TQOR_Team>([&](TQOR_Team &team) { team.SetName(name); });
        }
    }

    // ---- The master data set ------------------------------------------------
    TPopulatedKeys keys;

    void Populate()
    {
        TNexus_ServerEngine &db = *engine;
        using StoredEventDetail::Insert;

        // Countries, frequencies.
        const char *const countries[][3] = {{"Germany", "DE", "GER"}, {"Austria", "AT", "AUT"}, {"Schweiz", "CH", "SUI"}};
        for (const auto &c : countries)
            keys.countries.push_back(Insert<TQOR_Country>(db, [&](TQOR_Country &country) {
                country.SetName(QString::fromUtf8(c[0]));
                country.SetCode1(QString::fromLatin1(c[1]));
                country.SetCode2(QString::fromLatin1(c[2]));
            }));
        const int32_t frequencies[] = {27145, 40685, 2400000};
        for (int i = 0; i < 3; ++i)
            keys.frequencies.push_back(Insert<TQOR_Frequency>(db, [&](TQOR_Frequency &f) {
                f.SetChannel(i + 1);
                f.SetFrequency(frequencies[i]);
            }));

        // Associations, clubs, teams.
        const char *const blocks[][2] = {{"DMC", "Deutscher Modellsport-Club"}, {"ÖFMAV", "Österreichischer Verband"}};
        for (const auto &b : blocks)
            keys.blocks.push_back(Insert<TQOR_Block>(db, [&](TQOR_Block &block) {
                block.SetInitial(QString::fromUtf8(b[0]));
                block.SetName(QString::fromUtf8(b[1]));
                block.SetComment(QStringLiteral("a<b & c>d"));
            }));
        const char *const clubs[][3] = {
            {"MSK", "MSC Kiel e.V.", "Kiel"}, {"RCB", "RC Bergland", "Graz"}, {"AMS", "AMS Süd; Team \"Nord\"", "München"}};
        for (const auto &c : clubs)
            keys.clubs.push_back(Insert<TQOR_Club>(db, [&](TQOR_Club &club) {
                club.SetInitial(QString::fromUtf8(c[0]));
                club.SetName(QString::fromUtf8(c[1]));
                club.SetLocation(QString::fromUtf8(c[2]));
                club.SetCountry(QStringLiteral("Germany"));
            }));
        const char *const teams[][2] = {{"TR", "Team Rot"}, {"BL", "Blau & Weiß"}};
        for (int i = 0; i < 2; ++i)
            keys.teams.push_back(Insert<TQOR_Team>(db, [&](TQOR_Team &team) {
                team.SetInitial(QString::fromUtf8(teams[i][0]));
                team.SetName(QString::fromUtf8(teams[i][1]));
                team.SetNumber(uint32_t(i + 1));
            }));

        // Organisers with their tracks: the first track has a track scheme.
        const char *const hosts[][2] = {{"MSC Ostsee", "Ostsee-Ring"}, {"RC Bergland", "Bergland Arena"}};
        for (int i = 0; i < 2; ++i) {
            const uint32_t host = Insert<TQOR_Host>(db, [&](TQOR_Host &h) {
                h.SetName(QString::fromUtf8(hosts[i][0]));
                h.SetLocation(i == 0 ? QStringLiteral("Kiel") : QStringLiteral("Graz"));
            });
            keys.hosts.push_back(host);
            keys.tracks.push_back(Insert<TQOR_Track>(db, [&](TQOR_Track &t) {
                t.SetHostId(host);
                t.SetTrackName(QString::fromUtf8(hosts[i][1]));
                t.SetTrackLength(int16_t(180 + 40 * i));
            }));
        }
        keys.trackScheme = Insert<TQOR_G_Scheme>(db, [&](TQOR_G_Scheme &s) {
            s.SetTrackId(keys.tracks[0]);
            s.SetOffTime(1500);
            s.SetFreqDistance(20);
            s.SetStartDelay(DurationFromSeconds(2));
        });

        // A transponder set with a series of two transponders.
        keys.transponderSet = Insert<TQOR_TransponderSet>(db, [](TQOR_TransponderSet &s) {
            s.SetSetName(QStringLiteral("Clubsatz"));
        });
        const uint32_t serie = Insert<TQOR_TransponderSerie>(db, [&](TQOR_TransponderSerie &s) {
            s.SetSetId(keys.transponderSet);
            s.SetName(QStringLiteral("Serie A"));
        });
        for (int i = 0; i < 2; ++i)
            Insert<TQOR_Transponder>(db, [&](TQOR_Transponder &t) {
                t.SetSetId(keys.transponderSet);
                t.SetSerieId(serie);
                t.SetTxNr(uint8_t(i + 1));
                t.SetTxNumber(QString::number(5550001 + i));
                t.SetCarNumber(uint16_t(i + 1));
            });

        // Points schemes with their rows.
        const char *const pointsNames[] = {"Punkte 10-8-6", "Meisterschaft 25"};
        for (int p = 0; p < 2; ++p) {
            const uint32_t scheme = Insert<TQOR_P_Scheme>(db, [&](TQOR_P_Scheme &s) {
                s.SetPointName(QString::fromUtf8(pointsNames[p]));
                s.SetPointDescription(QStringLiteral("Rang 1 < Rang 2"));
            });
            keys.pointsSchemes.push_back(scheme);
            const uint32_t points[][3] = {{10, 8, 6}, {25, 20, 16}};
            for (int r = 0; r < 3; ++r)
                Insert<TQOR_PointItem>(db, [&](TQOR_PointItem &item) {
                    item.SetPointsId(scheme);
                    item.SetRank(r + 1);
                    item.SetPoints(points[p][r]);
                });
        }

        // Rules with all five schemes; rule 2 (index 1) ranks by the list of
        // rule 3 (index 2).
        const char *const rules[] = {"Standard EL", "Verbrenner 1:8", "Rangliste"};
        for (int r = 0; r < 3; ++r) {
            const uint32_t rule = Insert<TQOR_Rule>(db, [&](TQOR_Rule &rl) {
                rl.SetRuleName(QString::fromUtf8(rules[r]));
                rl.SetRuleDescription(QStringLiteral("Regel %1").arg(r + 1));
            });
            keys.rules.push_back(rule);
        }
        for (int r = 0; r < 3; ++r) {
            const uint32_t rule = keys.rules[size_t(r)];
            const uint32_t points = keys.pointsSchemes[size_t(r % 2)];
            Insert<TQOR_E_Scheme>(db, [&](TQOR_E_Scheme &s) {
                s.SetRuleId(rule);
                s.SetPhaseRun(1);
            });
            Insert<TQOR_T_Scheme>(db, [&](TQOR_T_Scheme &s) {
                s.SetRuleId(rule);
                s.SetPhaseRun(0);
                s.SetMaxDrivers(10);
                s.SetRaceTime(DurationFromSeconds(240));
                s.SetHeatCount(1);
                s.SetCountedHeatCount(1);
                if (r == 0)
                    s.SetPointsSchemeId(points);
            });
            Insert<TQOR_H_Scheme>(db, [&](TQOR_H_Scheme &s) {
                s.SetRuleId(rule);
                s.SetPhaseRun(0);
                s.SetMaxDrivers(10);
                s.SetRaceTime(DurationFromSeconds(300));
                s.SetHeatCount(3);
                s.SetCountedHeatCount(2);
                s.SetPointsSchemeId(points);
                if (r == 1) {
                    s.SetRankingListMode(1);
                    s.SetRankingListRuleId(keys.rules[2]);
                }
            });
            Insert<TQOR_F_Scheme>(db, [&](TQOR_F_Scheme &s) {
                s.SetRuleId(rule);
                s.SetFinalModeCode(0);
                s.SetMaxDrivers(10);
                s.SetLetters({QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                              QStringLiteral("-")});
                s.SetDirectEntries({10, 0, 0, 0, 0});
                s.SetHeatCounts({3, 1, 1, 1, 1});
                s.SetCountedHeatCounts({2, 1, 1, 1, 1});
                s.SetTrainingFlags({false, false, false, false, false});
                s.SetPointsSchemeId(points);
            });
            Insert<TQOR_CH_Scheme>(db, [&](TQOR_CH_Scheme &s) {
                s.SetRuleId(rule);
                s.SetQualyPoints(1);
                s.SetFinalPoints(1);
                s.SetGradedFinalPoints(0);
                s.SetQualyPointsSchemeId(keys.pointsSchemes[0]);
                s.SetFinalPointsSchemeId(keys.pointsSchemes[1]);
            });
        }

        // Sections, one per rule.
        const char *const sections[][2] = {{"Elektro 1:10 Touring", "EL10"}, {"Verbrenner 1:8", "VB8"}, {"Rangliste Jugend", "RLJ"}};
        for (int s = 0; s < 3; ++s)
            keys.sections.push_back(Insert<TQOR_Section>(db, [&](TQOR_Section &section) {
                section.SetName(QString::fromUtf8(sections[s][0]));
                section.SetCode(QString::fromLatin1(sections[s][1]));
                section.SetRuleId(keys.rules[size_t(s)]);
                section.SetScale(uint16_t(10 - 2 * s));
            }));

        // Persons with their registrations and pictures.
        const QString images = Root() + QStringLiteral("Images/");
        const std::vector<TPopulatedPerson> &persons = PopulatedPersons();
        for (size_t p = 0; p < persons.size(); ++p) {
            const TPopulatedPerson &who = persons[p];
            QString picture;
            if (who.picture) {
                picture = QStringLiteral("person%1.JPG").arg(p + 1);
                WriteTestFile(images + picture, "JPEG person " + QByteArray::number(int(p)));
                keys.personPictures << picture;
            }
            const uint32_t person = Insert<TQOR_User>(db, [&](TQOR_User &u) {
                u.SetLastName(QString::fromUtf8(who.lastName));
                u.SetFirstName(QString::fromUtf8(who.firstName));
                u.SetStreet(QStringLiteral("Hauptstraße %1").arg(p + 1));
                u.SetZipCode(QStringLiteral("2410%1").arg(p));
                u.SetLocation(QStringLiteral("Kiel"));
                u.SetCountry(QStringLiteral("Germany"));
                u.SetEmail(QStringLiteral("p%1@example.org").arg(p + 1));
                u.SetBirthday(QDateTime(QDate(1980 + int(p), 3, 1 + int(p)), QTime(0, 0)));
                u.SetClubId(keys.clubs[size_t(who.club)]);
                u.SetBlockNr(keys.blocks[size_t(who.block)]);
                u.SetIsLicenced(true);
                u.SetLicCode(QStringLiteral("P-%1").arg(1000 + p));
                u.SetLicCountryCode(QStringLiteral("DE"));
                u.SetLicLicenser(QStringLiteral("DMC"));
                u.SetVisible(who.visible);
                if (!picture.isEmpty()) {
                    u.SetPictureTypeText(QStringLiteral("JPG"));
                    u.SetPictureFile(picture);
                }
            });
            keys.persons.push_back(person);
            std::vector<std::pair<uint32_t, uint32_t>> registrations;
            for (int s : who.sections) {
                QString regPicture;
                if (who.picture && s == who.sections.front() && p == 0) {
                    regPicture = QStringLiteral("car%1.JPG").arg(p + 1);
                    WriteTestFile(images + regPicture, "JPEG car " + QByteArray::number(int(p)));
                    keys.registrationPictures << regPicture;
                }
                const uint32_t registration = Insert<TQOR_UserAdds>(db, [&](TQOR_UserAdds &r) {
                    r.SetUserId(person);
                    r.SetSectionId(keys.sections[size_t(s)]);
                    if (who.team >= 0)
                        r.SetTeamId(keys.teams[size_t(who.team)]);
                    r.SetTransponder1(QString::number(3000000 + 10 * p + size_t(s)));
                    r.SetCarId(1, uint16_t(p + 1));
                    r.SetPilotNr(uint32_t(p + 1));
                    r.SetFrequency(1, uint32_t(frequencies[size_t(s) % 3]));
                    if (s == 1)
                        r.SetFrequency(2, uint32_t(frequencies[1]));
                    r.SetIsLicenced(s != 2);
                    r.SetLicCode(QStringLiteral("R-%1-%2").arg(p + 1).arg(s + 1));
                    r.SetLicCountryCode(QStringLiteral("AT"));
                    r.SetModel(QStringLiteral("Model <%1>").arg(s + 1));
                    r.SetComment(QStringLiteral("Kommentar; mit \"Anführung\""));
                    r.SetRegistered(true);
                    if (!regPicture.isEmpty()) {
                        r.SetPictureTypeText(QStringLiteral("JPG"));
                        r.SetPictureFile(regPicture);
                    }
                });
                registrations.emplace_back(keys.sections[size_t(s)], registration);
            }
            keys.registrations.push_back(registrations);
        }
        // Files of Images/ no person names: a photo counted, a movie and an
        // index never.
        WriteTestFile(images + QStringLiteral("photo.JPG"), "JPEG photo");
        WriteTestFile(images + QStringLiteral("movie.AVI"), "RIFF movie");
        WriteTestFile(images + QStringLiteral("users.nx1"), "index");

        // A championship over the first section: two events, standings and
        // results of its registrations.
        keys.championship = Insert<TQOR_Championship>(db, [&](TQOR_Championship &c) {
            c.SetName(QStringLiteral("Nordcup 2026"));
            c.SetYear(2026);
            c.SetEventsNumber(2);
            c.SetSectionId(keys.sections[0]);
            c.SetDescription(QStringLiteral("Lauf 1 & 2"));
        });
        std::vector<uint32_t> championshipRegistrations;
        for (const auto &list : keys.registrations) {
            for (const auto &entry : list) {
                if (entry.first == keys.sections[0])
                    championshipRegistrations.push_back(entry.second);
            }
        }
        for (int e = 0; e < 2; ++e) {
            const uint32_t chEvent = Insert<TQOR_CH_Event>(db, [&](TQOR_CH_Event &ev) {
                ev.SetChampionshipId(keys.championship);
                ev.SetPosition(uint16_t(e + 1));
                ev.SetCounted(true);
                ev.SetProcessed(true);
                ev.SetEventName(QStringLiteral("Nordcup Lauf %1").arg(e + 1));
                ev.SetStartDate(QDateTime(QDate(2026, 5 + e, 10), QTime(8, 0)));
                ev.SetEndDate(QDateTime(QDate(2026, 5 + e, 10), QTime(18, 0)));
            });
            keys.championshipEvents.push_back(chEvent);
            for (size_t i = 0; i < championshipRegistrations.size(); ++i)
                Insert<TQOR_CH_Result>(db, [&](TQOR_CH_Result &res) {
                    res.SetChEventId(chEvent);
                    res.SetUserAddsId(championshipRegistrations[i]);
                    res.SetPosition(uint16_t(i + 1));
                    res.SetResultPoints(uint16_t(25 - 5 * i));
                    res.SetCounted(true);
                });
        }
        for (size_t i = 0; i < championshipRegistrations.size(); ++i)
            Insert<TQOR_CH_Rank>(db, [&](TQOR_CH_Rank &rank) {
                rank.SetChampionshipId(keys.championship);
                rank.SetUserAddsId(championshipRegistrations[i]);
                rank.SetPosition(uint16_t(i + 1));
                rank.SetCountedEvents(2);
                rank.SetPoints(uint16_t(50 - 10 * i));
            });

        // Report templates with a sub-folder, style sheets.
        WriteTestFile(Root() + QStringLiteral("Config/Template/Layout/Kopf.htm"), "<html>Kopf</html>");
        WriteTestFile(Root() + QStringLiteral("Config/Template/Layout/Fuss.htm"), "<html>Fuss</html>");
        WriteTestFile(Root() + QStringLiteral("Config/Template/Ergebnis.htm"), "<html>Ergebnis</html>");
        WriteTestFile(Root() + QStringLiteral("Config/StyleSheets/Export.css"), "body { color: black; }");

        ReloadMasterData();
    }

    // ---- The event --------------------------------------------------------------
    TGeneratedEventKeys eventKeys;
    // The report folder of the event, "Reports/<name>/" below the root.
    QString reportFolder;

    // Stores an event (its own organiser, track, clubs, rules, sections,
    // persons with registrations, groups, heats, laps, results), loads the
    // master data again, opens the event in the race manager and writes
    // `reportFiles` files into its report folder. Throws when it cannot.
    void StoreEvent(const TGeneratedEventSize &size = SmallEvent(), int reportFiles = 3)
    {
        race_->Close();
        eventKeys = StoreGeneratedEvent(*engine, size);
        ReloadMasterData();
        if (!race_->Load(eventKeys.event))
            throw std::runtime_error("ExportFixture: the event did not load: "
                                     + race_->loader->LastError().toStdString());
        const TQOR_Event *event = masterData->Events().FindByKey(eventKeys.event);
        if (!event)
            throw std::runtime_error("ExportFixture: the event is not in the master data");
        reportFolder = QStringLiteral("Reports/") + event->GetReportFolderName() + u'/';
        for (int i = 0; i < reportFiles; ++i)
            WriteTestFile(Root() + reportFolder + QStringLiteral("Seite%1.htm").arg(i + 1),
                          "<html>Seite " + QByteArray::number(i + 1) + "</html>");
    }
    static TGeneratedEventSize SmallEvent()
    {
        TGeneratedEventSize size;
        size.sections = 2;
        size.driversPerSection = 6;
        size.driversPerGroup = 6;
        size.laps = 3;
        return size;
    }

    // ---- Jobs -------------------------------------------------------------------
    // A job of that format and table kind, aimed at Export/.
    std::unique_ptr<TDataExport> Job(int format, int kind = ExportKind::kPersons)
    {
        auto job = std::make_unique<TDataExport>(services);
        job->Format = uint8_t(format);
        job->ExportKind = uint8_t(kind);
        job->SetTargetFolder(ExportFolder());
        return job;
    }
    static QStringList AllMasterTables() { return TExportQORFile::MasterTables(); }
    // A master-data archive job: the tables (all 22 by default) of the
    // sections (every populated section by default).
    std::unique_ptr<TDataExport> MasterDataJob(const QStringList &tables = AllMasterTables(),
                                               const QList<uint32_t> &sections = {})
    {
        auto job = Job(ExportFormat::kArchive);
        job->Part(TArchivePart::MasterData).Enabled = true;
        job->SelectedTables = tables;
        if (sections.isEmpty()) {
            for (uint32_t section : keys.sections)
                job->SelectedSectionKeys << section;
        } else {
            job->SelectedSectionKeys = sections;
        }
        return job;
    }
    // A championship archive job of the populated championship.
    std::unique_ptr<TDataExport> ChampionshipJob()
    {
        auto job = Job(ExportFormat::kArchive);
        job->Part(TArchivePart::ChampionshipData).Enabled = true;
        job->ChampionshipKey = keys.championship;
        job->ChampionshipSectionKey = keys.sections.empty() ? 0 : keys.sections[0];
        return job;
    }
    // An event archive job of the active event, with its report folder.
    std::unique_ptr<TDataExport> EventJob(bool withReport = true)
    {
        auto job = Job(ExportFormat::kArchive);
        job->Part(TArchivePart::EventData).Enabled = true;
        job->Part(TArchivePart::EventReport).Enabled = withReport;
        return job;
    }

    // ---- Running ----------------------------------------------------------------
    // The program's data manager, made on first use over the services.
    TDataManager &Manager()
    {
        if (!manager_)
            manager_ = std::make_unique<TDataManager>(services);
        return *manager_;
    }
    bool RunExport(TDataExport &job) { return Manager().RunExport(&job); }
    // The columns of a table kind prepared as the export wizard does when a
    // kind is chosen (every column marked); the grid holds them.
    bool PrepareColumns(int kind) { return Manager().ExportFactory().PrepareColumns(kind); }
    TGridData &ExportGrid() { return Manager().ExportFactory().Grid(); }
    // A table job (CSV, Excel or XML) of the kind, its columns prepared
    // first, run.
    bool RunTableExport(int format, int kind)
    {
        if (!PrepareColumns(kind))
            return false;
        auto job = Job(format, kind);
        return RunExport(*job);
    }
    QString LastError() { return Manager().LastError(); }
    // Imports a file as the import wizard does: the data manager reads what
    // it offers (for an archive its index, which enables the parts), then
    // runs the job (insert and update by default).
    ::testing::AssertionResult ImportFile(const QString &file, int kind = ImportKind::kArchive, int mergeMode = 2)
    {
        TDataImport job = TImportProgram::Job(file, kind, mergeMode);
        if (kind != ImportKind::kXml && !Manager().PrepareImport(&job))
            return ::testing::AssertionFailure() << "the import cannot read " << file.toStdString();
        if (!Manager().RunImport(&job))
            return ::testing::AssertionFailure() << "import of " << file.toStdString()
                                                 << " failed: " << Manager().LastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The host the services name (its event calls go to the race manager).
    TExportHost exportHost;

private:
    void FillExportServices()
    {
        services.Host = &exportHost;
        services.RaceManager = race_->raceManager.get();
        services.RaceConfig = race_->config.get();
        services.ProgramVersion = QStringLiteral("2.1.0.7");
    }

    std::unique_ptr<TExportRace> race_;
    std::unique_ptr<TDataManager> manager_;
};

// The populated program as a test fixture.
class TExportFixture : public ::testing::Test {
protected:
    void SetUp() override { program.Populate(); }
    TExportProgram program;
};
