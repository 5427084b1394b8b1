// Archives of the program travel from one installation to the next and
// back out again: an archive written here (A) is imported into a fresh
// program folder and exported from there (B), B is imported into a third
// folder and exported again (C).
//
// What must hold:
//  - C equals B: the same entries in the same order, the same index (but
//    the event's IdentKey) and, table by table, the same rows in the same
//    order with the same values. Left out of that comparison are the columns
//    that hold keys of the writing database: f_key (the row's identity),
//    sync_key (the key the row had in the archive it was imported from: B's
//    rows name A's keys, C's rows B's keys), the row key and the references
//    (.._id, .._key, block_nr), since two databases that merged the same
//    rows may number them differently. The references are compared through
//    the names they lead to instead;
//  - A agrees with B through names: the same entries, the same part counts,
//    every table the same rows without those columns, the references leading
//    to the same names, and what the import itself changes by its rules
//    (kImportRules below) taken into account.

#include "ExportFixture.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The archive just written into the program's Export/ folder, copied under
// the name into the store; empty when there is none.
QString KeepResult(TExportProgram &program, const QString &prefix, const QString &store, const QString &name)
{
    const QString written = FindResultFile(program.ExportFolder(), prefix);
    if (written.isEmpty())
        return QString();
    const QString kept = store + u'/' + name;
    QFile::remove(kept);
    return QFile::copy(written, kept) ? kept : QString();
}

struct TArchiveCase {
    const char *name;
    const char *prefix;
    // The job of this kind for the program (its keys found in its master
    // data, so that the job is the same in every folder).
    std::function<std::unique_ptr<TDataExport>(TExportProgram &)> makeJob;
};

std::unique_ptr<TDataExport> MasterDataJobOf(TExportProgram &program)
{
    auto job = program.Job(ExportFormat::kArchive);
    job->Part(TArchivePart::MasterData).Enabled = true;
    job->SelectedTables = TExportProgram::AllMasterTables();
    const TQOR_SectionList &sections = program.MasterData().Sections();
    for (int i = 0; i < sections.Count(); ++i)
        job->SelectedSectionKeys << sections.Item(i)->GetKey();
    return job;
}

std::unique_ptr<TDataExport> ChampionshipJobOf(TExportProgram &program)
{
    auto job = program.Job(ExportFormat::kArchive);
    job->Part(TArchivePart::ChampionshipData).Enabled = true;
    const TQOR_ChampionshipList &championships = program.MasterData().Championships();
    if (championships.Count() > 0) {
        job->ChampionshipKey = championships.Item(0)->GetKey();
        job->ChampionshipSectionKey = championships.Item(0)->GetSectionId();
    }
    return job;
}

std::unique_ptr<TDataExport> EventJobOf(TExportProgram &program)
{
    return program.EventJob(true);
}

const TArchiveCase kCases[] = {
    {"MasterData", "QOR MasterData Export", MasterDataJobOf},
    {"Championship", "QOR Championship Export", ChampionshipJobOf},
    {"Event", "QOR Event Export", EventJobOf},
};

::testing::AssertionResult Export(TExportProgram &program, const TArchiveCase &kind, const QString &store,
                                  const QString &name, QString &kept)
{
    std::unique_ptr<TDataExport> job = kind.makeJob(program);
    if (!program.RunExport(*job))
        return ::testing::AssertionFailure() << "export failed: " << program.LastError().toStdString();
    kept = KeepResult(program, QString::fromLatin1(kind.prefix), store, name);
    if (kept.isEmpty())
        return ::testing::AssertionFailure() << "no archive " << kind.prefix << " in " << program.ExportFolder().toStdString();
    return ::testing::AssertionSuccess();
}

// Export.ini as "section/key=value" lines, in file order, without the keys
// the filter drops.
QStringList IndexLines(TArchiveView &archive, const std::function<bool(const QString &)> &dropped)
{
    const std::unique_ptr<TIniFile> ini = archive.Ini(QStringLiteral("Export.ini"));
    QStringList lines;
    for (const QString &section : ini->ReadSections()) {
        for (const QString &key : ini->ReadSection(section)) {
            const QString name = section + u'/' + key;
            if (!dropped(name))
                lines << name + u'=' + ini->ReadStringUntrimmed(section, key, QString());
        }
    }
    return lines;
}

QStringList TablesOf(const TArchiveView &archive)
{
    QStringList tables;
    for (const QString &entry : archive.Entries()) {
        if (entry.startsWith(QLatin1String("Database/")))
            tables << entry.mid(9);
    }
    return tables;
}

// A value of the row of that key in a table, by the key column's name.
QString ValueOf(const std::vector<TArchiveView::TRow> &rows, const QString &keyColumn, const QString &key,
                const QString &column)
{
    for (const TArchiveView::TRow &row : rows) {
        if (row.value(keyColumn) == key)
            return row.value(column);
    }
    return QStringLiteral("<no row %1>").arg(key);
}

// The references of an archive's rows, through names: one line each.
QStringList ReferencesByName(TArchiveView &archive)
{
    QStringList lines;
    const auto users = archive.Table(QStringLiteral("users"));
    const auto sections = archive.Table(QStringLiteral("sections"));
    const auto rules = archive.Table(QStringLiteral("rules"));
    const auto hosts = archive.Table(QStringLiteral("host"));
    const QString userKey = FirstColumnOf(archive.Text(QStringLiteral("Database/users")));
    const QString sectionKey = FirstColumnOf(archive.Text(QStringLiteral("Database/sections")));
    const QString ruleKey = FirstColumnOf(archive.Text(QStringLiteral("Database/rules")));
    const QString hostKey = FirstColumnOf(archive.Text(QStringLiteral("Database/host")));
    for (const auto &row : archive.Table(QStringLiteral("user_adds"))) {
        lines << QStringLiteral("registration %1, %2 in %3 (%4)")
                     .arg(ValueOf(users, userKey, row.value(QStringLiteral("user_id")), QStringLiteral("last_name")),
                          ValueOf(users, userKey, row.value(QStringLiteral("user_id")), QStringLiteral("first_name")),
                          ValueOf(sections, sectionKey, row.value(QStringLiteral("section_id")),
                                  QStringLiteral("section_code")),
                          row.value(QStringLiteral("transponder_id1")));
    }
    for (const auto &row : sections) {
        lines << QStringLiteral("section %1 on rule %2")
                     .arg(row.value(QStringLiteral("section_code")),
                          ValueOf(rules, ruleKey, row.value(QStringLiteral("rule_id")), QStringLiteral("rulename")));
    }
    for (const auto &row : archive.Table(QStringLiteral("track"))) {
        lines << QStringLiteral("track %1 of %2")
                     .arg(row.value(QStringLiteral("track_name")),
                          ValueOf(hosts, hostKey, row.value(QStringLiteral("host_id")), QStringLiteral("name")));
    }
    for (const auto &row : archive.Table(QStringLiteral("ch_championship"))) {
        lines << QStringLiteral("championship %1 of %2")
                     .arg(row.value(QStringLiteral("name")),
                          ValueOf(sections, sectionKey, row.value(QStringLiteral("section_id")),
                                  QStringLiteral("section_code")));
    }
    lines.sort();
    return lines;
}

void PrintTo(const TArchiveCase &kind, std::ostream *out) { *out << kind.name; }

// What the import of an archive changes by its own rules, column by column:
// a value compared by its day only, by its time of day only (a duration),
// or not at all.
enum class TImportRule { Day, TimeOfDay, Ignored };
struct TImportRuleEntry {
    const char *table;
    // A column name, or a prefix ending in '*'.
    const char *column;
    TImportRule rule;
    const char *why;
};
const TImportRuleEntry kImportRules[] = {
    {"rules", "validfrom", TImportRule::Day, "a rule's validity is read as a day"},
    {"rules", "validto", TImportRule::Day, "a rule's validity is read as a day"},
    {"f_scheme", "fm_racetime*", TImportRule::TimeOfDay, "race times are durations"},
    {"f_scheme", "rm_racetime*", TImportRule::TimeOfDay, "race times are durations"},
    {"e_scheme", "t_yn", TImportRule::Ignored, "the import sets the practice switch itself"},
    {"t_scheme", "t_yn", TImportRule::Ignored, "the import sets the training switch itself"},
    {"team", "initial", TImportRule::Ignored, "the import does not take a team's initial"},
    {"host", "initial", TImportRule::Ignored, "the import does not take an organiser's initial"},
    {"ch_championship", "recalculate", TImportRule::Ignored, "an imported championship is recalculated"},
    {"ch_results", "counted", TImportRule::Ignored, "the recalculation decides what counts"},
    {"ch_events", "startdate", TImportRule::Day, "a championship event's dates are days"},
    {"ch_events", "enddate", TImportRule::Day, "a championship event's dates are days"},
};

bool RuleMatches(const TImportRuleEntry &entry, const QString &table, const QString &column)
{
    if (table != QLatin1String(entry.table))
        return false;
    const QString pattern = QString::fromLatin1(entry.column);
    return pattern.endsWith(u'*') ? column.startsWith(pattern.chopped(1)) : column == pattern;
}

// The rows with the import's rules applied. Imported standings keep their
// points and counted events as locked values: ch_rank compares the sums.
std::vector<TArchiveView::TRow> AsImported(const QString &table, std::vector<TArchiveView::TRow> rows)
{
    for (TArchiveView::TRow &row : rows) {
        for (auto it = row.begin(); it != row.end();) {
            bool drop = false;
            for (const TImportRuleEntry &entry : kImportRules) {
                if (!RuleMatches(entry, table, it.key()))
                    continue;
                if (entry.rule == TImportRule::Ignored)
                    drop = true;
                else if (entry.rule == TImportRule::Day)
                    it.value() = it.value().left(10);
                else
                    it.value() = it.value().right(8);
            }
            it = drop ? row.erase(it) : std::next(it);
        }
        if (table == QLatin1String("ch_rank")) {
            const auto sum = [&](const char *a, const char *b) {
                const int total = row.value(QLatin1String(a)).toInt() + row.value(QLatin1String(b)).toInt();
                row.remove(QLatin1String(b));
                row.insert(QLatin1String(a), QString::number(total));
            };
            sum("champ_points", "champ_points_lock");
            sum("events_nr", "events_lock_nr");
        }
    }
    return rows;
}

class ExportRoundTrip : public ::testing::TestWithParam<TArchiveCase> {};

TEST_P(ExportRoundTrip, ReimportedArchiveExportsTheSameData)
{
    const TArchiveCase &kind = GetParam();
    QTemporaryDir store;
    ASSERT_TRUE(store.isValid());
    QString a, b, c;

    // The programs one after the other: each installs its race services.
    {
        TExportProgram first;
        first.Populate();
        first.StoreEvent();
        ASSERT_TRUE(Export(first, kind, store.path(), QStringLiteral("A.arv"), a));
    }
    {
        TExportProgram second;
        ASSERT_TRUE(second.ImportFile(a));
        ASSERT_TRUE(Export(second, kind, store.path(), QStringLiteral("B.arv"), b));
    }
    {
        TExportProgram third;
        ASSERT_TRUE(third.ImportFile(b));
        ASSERT_TRUE(Export(third, kind, store.path(), QStringLiteral("C.arv"), c));
    }

    TArchiveView archiveA(a), archiveB(b), archiveC(c);
    ASSERT_TRUE(archiveA.IsOpen() && archiveB.IsOpen() && archiveC.IsOpen());
    for (const QString &archive : {a, b, c})
        EXPECT_TRUE(ArchivePassesOutsideTools(archive));

    // ---- C equals B but for f_key ----
    EXPECT_EQ(Joined(archiveB.Entries()), Joined(archiveC.Entries()));
    const auto identity = [](const QString &name) { return name == QLatin1String("Event/IdentKey"); };
    EXPECT_TRUE(IndexLines(archiveB, identity) == IndexLines(archiveC, identity))
        << LineDiff(IndexLines(archiveB, identity).join(u'\n'), IndexLines(archiveC, identity).join(u'\n')).toStdString();
    for (const QString &table : TablesOf(archiveB)) {
        const QString first = FirstColumnOf(archiveB.Text(QStringLiteral("Database/") + table));
        const auto keyLike = [&](const QString &column) { return IsKeyLikeColumn(column, first); };
        const QString differences = RowDifferences(archiveB.Table(table), archiveC.Table(table), keyLike, false);
        EXPECT_TRUE(differences.isEmpty()) << "table " << table.toStdString() << " B | C:\n"
                                           << differences.toStdString();
    }
    EXPECT_TRUE(ReferencesByName(archiveB) == ReferencesByName(archiveC))
        << LineDiff(ReferencesByName(archiveB).join(u'\n'), ReferencesByName(archiveC).join(u'\n')).toStdString();
    for (const QString &entry : archiveB.Entries()) {
        if (entry.startsWith(QLatin1String("Database/")) || entry == QLatin1String("Export.ini"))
            continue;
        EXPECT_TRUE(archiveB.Bytes(entry) == archiveC.Bytes(entry)) << entry.toStdString();
    }

    // ---- A agrees with B through names ----
    EXPECT_TRUE(archiveA.Entries() == archiveB.Entries())
        << LineDiff(archiveA.Entries().join(u'\n'), archiveB.Entries().join(u'\n')).toStdString();
    const auto keysOfTheEvent = [](const QString &name) {
        return name == QLatin1String("Event/IdentKey") || name == QLatin1String("Event/EventKey")
               || name == QLatin1String("Event/HostKey") || name == QLatin1String("Event/TranspoderSetKey");
    };
    EXPECT_TRUE(IndexLines(archiveA, keysOfTheEvent) == IndexLines(archiveB, keysOfTheEvent))
        << LineDiff(IndexLines(archiveA, keysOfTheEvent).join(u'\n'), IndexLines(archiveB, keysOfTheEvent).join(u'\n'))
               .toStdString();
    for (const QString &table : TablesOf(archiveA)) {
        const QString first = FirstColumnOf(archiveA.Text(QStringLiteral("Database/") + table));
        const auto keyLike = [&](const QString &column) { return IsKeyLikeColumn(column, first); };
        const QString differences = RowDifferences(AsImported(table, archiveA.Table(table)), AsImported(table, archiveB.Table(table)), keyLike, true);
        EXPECT_TRUE(differences.isEmpty()) << "table " << table.toStdString() << " A | B:\n"
                                           << differences.toStdString();
    }
    // Part lists and copied files (pictures, report pages) travel byte for byte.
    for (const QString &entry : archiveA.Entries()) {
        if (entry.startsWith(QLatin1String("Database/")) || entry == QLatin1String("Export.ini"))
            continue;
        EXPECT_TRUE(archiveA.Bytes(entry) == archiveB.Bytes(entry)) << entry.toStdString();
    }
    const QStringList referencesA = ReferencesByName(archiveA);
    EXPECT_TRUE(referencesA == ReferencesByName(archiveB))
        << LineDiff(referencesA.join(u'\n'), ReferencesByName(archiveB).join(u'\n')).toStdString();
    EXPECT_FALSE(referencesA.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Archives, ExportRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TArchiveCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
