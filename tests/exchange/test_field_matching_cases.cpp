// Pairing file columns with import fields: the column list's positions and
// look-ups, pairing by hand, Auto match on captions and mapping files.

#include "CsvImportFixture.h"
#include "ExportFixture.h"

#include "common/TextCodec.h"
#include "exchange/DataExport.h"
#include "exchange/FieldCaptions.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"
#include "exchange/ImportMapping.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads the names by list index and leaves Position aside, so that a test can check the order of
// the list and the stored numbers apart from each other.
QStringList Names(const TFieldNames &columns)
{
    QStringList names;
    for (int i = 0; i < columns.Count(); ++i)
        names << columns.Get(i)->Name;
    return names;
}

// Returns the Position each column holds, in list order. The value is not derived from the index
// here, so comparing with 1, 2, 3 shows that the list itself renumbered its columns.
QList<int> Positions(const TFieldNames &columns)
{
    QList<int> positions;
    for (int i = 0; i < columns.Count(); ++i)
        positions << columns.Get(i)->Position;
    return positions;
}

// Appends in the order given, so on an empty list the name at index i becomes the column that
// Get(i) returns. The tests rely on this when they pick columns by number.
void AddColumns(TFieldNames &columns, const QStringList &names)
{
    for (const QString &name : names)
        columns.Add(name);
}

// A match list of plain fields (no texts: each caption is its field name).
void AddFields(TMatchList &matches, const QStringList &fields)
{
    // A refused field gives a negative index. The fatal assertion leaves only this helper: the
    // test is marked as failed, but the caller goes on with a shorter list.
    for (const QString &field : fields)
        ASSERT_GE(matches.AddField(field), 0) << field.toStdString();
}

// "field<-source" for every entry, "field<-" while unpaired.
QStringList Pairs(const TMatchList &matches)
{
    QStringList pairs;
    // Entries come in the order the fields were added, not in the order they were paired, so
    // expected lists are written in field order.
    for (int i = 0; i < matches.GetCount(); ++i)
        pairs << matches.GetItem(i)->FieldName + QStringLiteral("<-") + matches.GetItem(i)->Source;
    return pairs;
}

// Reads only the marks on the columns and never the match list. Together with Pairs it lets a test
// check both sides of a pairing, which have to agree.
QStringList AssignedColumns(const TFieldNames &columns)
{
    QStringList assigned;
    for (int i = 0; i < columns.Count(); ++i) {
        if (columns.Get(i)->Assigned)
            assigned << columns.Get(i)->Name;
    }
    return assigned;
}

// ---- Column positions ----------------------------------------------------------------------

struct TMoveCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // within the suite and made of characters allowed in an identifier.
    const char *name;
    int from;
    // The index the column has once the move is done: moving "a" from 0 to 2 in a,b,c gives b,c,a,
    // with "a" at index 2.
    int to;
    const char *order; // the names after the move, joined by ","
};

class ColumnMoves : public ::testing::TestWithParam<TMoveCase> {};

TEST_P(ColumnMoves, PositionsFollowTheListOrder)
{
    const TMoveCase &move = GetParam();
    TFieldNames columns;
    // Three columns make 0 to 2 the valid indexes, so 3 is the first one beyond the end and -1 the
    // first one below.
    AddColumns(columns, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    columns.Move(move.from, move.to);
    EXPECT_EQ(Names(columns).join(u','), QString::fromLatin1(move.order));
    // Positions belong to the places and not to the columns: they read 1, 2, 3 after a real move
    // as well as after one that was refused and left the list alone.
    EXPECT_EQ(Positions(columns), (QList<int>{1, 2, 3}));
    // A column added after the move is numbered on from there.
    EXPECT_EQ(columns.Add(QStringLiteral("d")), 3);
    // Indexes count from zero and positions from one, so the fourth column has index 3 and
    // position 4.
    EXPECT_EQ(columns.Get(3)->Position, 4);
}

// An index outside the list, as source or as target, must leave the order unchanged. It is not
// clamped to the nearest end: 0 to 3 keeps a,b,c, while 0 to 2 gives b,c,a.
INSTANTIATE_TEST_SUITE_P(FieldNames, ColumnMoves,
                         ::testing::Values(TMoveCase{"FirstToLast", 0, 2, "b,c,a"},
                                           TMoveCase{"LastToFirst", 2, 0, "c,a,b"},
                                           TMoveCase{"MiddleToFirst", 1, 0, "b,a,c"},
                                           TMoveCase{"OntoItself", 1, 1, "a,b,c"},
                                           TMoveCase{"FromBeyondTheEnd", 3, 0, "a,b,c"},
                                           TMoveCase{"ToBeyondTheEnd", 0, 3, "a,b,c"},
                                           TMoveCase{"FromBelowZero", -1, 1, "a,b,c"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Also fixes the state of a fresh column, which is unassigned and ticked for export, and that Get
// beyond the end answers null instead of failing.
TEST(FieldNames, AddOnAnEmptyListGivesIndexZeroAndPositionOne)
{
    TFieldNames columns;
    EXPECT_EQ(columns.Add(QStringLiteral("Last_Name")), 0);
    EXPECT_EQ(columns.Get(0)->Position, 1);
    EXPECT_FALSE(columns.Get(0)->Assigned);
    EXPECT_TRUE(columns.Get(0)->Export);
    EXPECT_EQ(columns.Get(1), nullptr);
}

// ---- Look-ups: exact against without regard to case -------------------------------------

struct TLookupCase {
    const char *name;
    const char *column;
    const char *wanted;
    bool byIndexOf;        // IndexOf finds it (exact)
    bool byFindUnassigned; // FindUnassigned finds it (both upper-cased)
};

class ColumnLookups : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(ColumnLookups, IndexOfIsExactFindUnassignedIgnoresCase)
{
    const TLookupCase &lookup = GetParam();
    TFieldNames columns;
    // "Key" fills index 0, so a hit has to be index 1. A look-up that just answered with the first
    // column would fail.
    AddColumns(columns, {QStringLiteral("Key"), QString::fromUtf8(lookup.column)});
    const QString wanted = QString::fromUtf8(lookup.wanted);
    EXPECT_EQ(columns.IndexOf(wanted), lookup.byIndexOf ? 1 : -1);
    TFieldItem *found = columns.FindUnassigned(wanted);
    if (lookup.byFindUnassigned) {
        ASSERT_NE(found, nullptr);
        // Compares addresses: the look-up must hand out the list's own item, because callers set
        // the Assigned mark through it.
        EXPECT_EQ(found, columns.Get(1));
    } else {
        EXPECT_EQ(found, nullptr);
    }
}

// Upper-casing turns "ß" into "SS", so "Straße_Ort" and "STRASSE_ORT" become equal although their
// lengths differ. Underscores are kept, which is why "lastname" does not find "Last_Name".
INSTANTIATE_TEST_SUITE_P(FieldNames, ColumnLookups,
                         ::testing::Values(TLookupCase{"SameCase", "Last_Name", "Last_Name", true, true},
                                           TLookupCase{"OtherCase", "Last_Name", "last_name", false, true},
                                           TLookupCase{"Umlaut", "Straße_Ort", "STRASSE_ORT", false, true},
                                           TLookupCase{"UmlautOtherCase", "Größe", "GRÖSSE", false, true},
                                           TLookupCase{"OtherName", "Last_Name", "lastname", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FieldNames, FindUnassignedPassesOverAssignedColumns)
{
    TFieldNames columns;
    // Upper-cased, both names are the same, so only the Assigned mark decides which one the
    // look-up returns: first index 1, then null once both are taken.
    AddColumns(columns, {QStringLiteral("Name"), QStringLiteral("NAME")});
    columns.Get(0)->Assigned = true;
    EXPECT_EQ(columns.FindUnassigned(QStringLiteral("name")), columns.Get(1));
    columns.Get(1)->Assigned = true;
    EXPECT_EQ(columns.FindUnassigned(QStringLiteral("name")), nullptr);
    EXPECT_EQ(columns.CountUnassigned(), 0);
}

// ---- Pairing by hand ----------------------------------------------------------------------

TEST(FieldPairing, AddAndRemoveKeepColumnMarksAndSourcesInStep)
{
    TFieldNames columns;
    AddColumns(columns, {QStringLiteral("Nachname"), QStringLiteral("Vorname")});
    TMatchList matches;
    AddFields(matches, {QStringLiteral("last_name"), QStringLiteral("first_name")});
    // Both fields are added before these references are taken, and the list does not grow while
    // they are in use.
    TMatchItem &last = *matches.GetItem(0);
    TMatchItem &first = *matches.GetItem(1);

    // One call changes both sides: the field's Source receives the column's name and the column
    // gets its Assigned mark.
    ASSERT_TRUE(FieldMatching::AddMatch(last, *columns.Get(0)));
    EXPECT_EQ(last.Source, QStringLiteral("Nachname"));
    EXPECT_TRUE(columns.Get(0)->Assigned);
    // Neither a paired column nor a paired field is paired again.
    EXPECT_FALSE(FieldMatching::AddMatch(first, *columns.Get(0)));
    EXPECT_FALSE(FieldMatching::AddMatch(last, *columns.Get(1)));
    // The two refused calls must leave no trace: first_name still has no source and "Vorname"
    // carries no mark.
    EXPECT_EQ(ShowRows(Pairs(matches)), ShowRows((QStringList{"last_name<-Nachname", "first_name<-"})));
    EXPECT_EQ(ShowRows(AssignedColumns(columns)), ShowRows(QStringList{"Nachname"}));

    // The field knows its column only by the name in Source, so the column list is passed along to
    // find the column whose mark has to be cleared.
    ASSERT_TRUE(FieldMatching::RemoveMatch(columns, last));
    EXPECT_TRUE(last.Source.isEmpty());
    EXPECT_FALSE(columns.Get(0)->Assigned);
    // With Source empty there is nothing left to undo, and the second call reports that with
    // false.
    EXPECT_FALSE(FieldMatching::RemoveMatch(columns, last));

    // The freed column can go to the other field now.
    EXPECT_TRUE(FieldMatching::AddMatch(first, *columns.Get(0)));
    EXPECT_EQ(matches.GetMappedSource(QStringLiteral("first_name")), QStringLiteral("Nachname"));
    // An unpaired field answers with the constant kNoSource, so callers compare with that and not
    // with a column name.
    EXPECT_EQ(matches.GetMappedSource(QStringLiteral("last_name")), TMatchList::kNoSource);
}

TEST(FieldPairing, RemoveClearsOnlyTheColumnOfExactlyThatName)
{
    TFieldNames columns;
    AddColumns(columns, {QStringLiteral("email"), QStringLiteral("EMAIL")});
    TMatchList matches;
    AddFields(matches, {QStringLiteral("email"), QStringLiteral("phone")});
    // The pairs are crossed on purpose: the field email takes "EMAIL" at index 1 and phone takes
    // "email" at index 0. A removal that ignored case would meet "email" first and clear the mark
    // that belongs to phone.
    ASSERT_TRUE(FieldMatching::AddMatch(*matches.GetItem(0), *columns.Get(1)));
    ASSERT_TRUE(FieldMatching::AddMatch(*matches.GetItem(1), *columns.Get(0)));
    ASSERT_TRUE(FieldMatching::RemoveMatch(columns, *matches.GetItem(0)));
    EXPECT_EQ(ShowRows(AssignedColumns(columns)), ShowRows(QStringList{"email"}));
}

// ---- Auto match ---------------------------------------------------------------------------

TEST(FieldAutoMatch, PairsEachFreeFieldWithTheFirstFreeColumnOfItsCaption)
{
    // "Email" and "email" both fit the field email, so the result shows that list order decides.
    // The exact spelling further down gets no preference.
    TFieldNames columns;
    AddColumns(columns, {QStringLiteral("PHONE"), QStringLiteral("Email"), QStringLiteral("email"),
                         QStringLiteral("comment")});
    TMatchList matches;
    AddFields(matches, {QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("address_location")});
    // A field paired already keeps its column.
    ASSERT_TRUE(FieldMatching::AddMatch(*matches.GetItem(1), *columns.Get(3)));

    // The result counts only pairs made by this call. email takes "Email"; phone already has
    // "comment", so "PHONE" stays free; address_location finds no column. That makes 1, although
    // two fields are paired afterwards.
    EXPECT_EQ(FieldMatching::AutoMatch(columns, matches), 1);
    EXPECT_EQ(ShowRows(Pairs(matches)), ShowRows((QStringList{"email<-Email", "phone<-comment", "address_location<-"})));
    EXPECT_EQ(ShowRows(AssignedColumns(columns)), ShowRows((QStringList{"Email", "comment"})));
    // Nothing is left to pair by a second run.
    EXPECT_EQ(FieldMatching::AutoMatch(columns, matches), 0);
}

// The file the persons export writes names its columns by the fields'
// captions: Auto match pairs every one of them when the data kind is
// persons.
TEST(FieldAutoMatch, PairsEveryColumnOfAPersonsExport)
{
    TExportProgram program;
    program.Populate();
    ASSERT_TRUE(program.RunTableExport(ExportFormat::kCsv, ExportKind::kPersons)) << program.LastError().toStdString();
    const QString file = FindResultFile(program.ExportFolder(), QString());
    ASSERT_FALSE(file.isEmpty());

    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
    TDataManager &manager = program.Manager();
    // Preparing the job comes first, since the columns and the match entries used below are those
    // of the grid for this job.
    ASSERT_TRUE(manager.PrepareImport(&job)) << manager.Factory().PrepareError().toStdString();
    TGridData &grid = manager.Factory().Grid();
    // Guards the next comparisons: with no columns at all, zero pairs would equal zero fields and
    // the test would pass without having matched anything.
    ASSERT_GE(grid.GetFieldCount(), 10);
    const int paired = FieldMatching::AutoMatch(grid.Columns(), grid.Matches());
    EXPECT_EQ(paired, grid.GetFieldCount());
    // The message names the first column left over. GetUnassigned can return null, hence the test
    // before its Name is read.
    EXPECT_EQ(grid.Columns().CountUnassigned(), 0) << "left: "
                                                   << (grid.Columns().GetUnassigned(0)
                                                           ? grid.Columns().GetUnassigned(0)->Name.toStdString()
                                                           : std::string());
    // Each column went to the field whose caption it is.
    for (int i = 0; i < grid.Matches().GetCount(); ++i) {
        const TMatchItem *item = grid.Matches().GetItem(i);
        // Fields without a column are skipped here, as the match list may offer more fields than
        // the file has columns.
        if (!item->Source.isEmpty()) {
            EXPECT_EQ(item->Source.toUpper(), item->Caption.toUpper()) << item->FieldName.toStdString();
        }
    }
    // The loop above says nothing about unpaired fields, so two fields that must have found a
    // column are checked by name.
    EXPECT_NE(grid.Matches().GetMappedSource(QStringLiteral("last_name")), TMatchList::kNoSource);
    EXPECT_NE(grid.Matches().GetMappedSource(QStringLiteral("birthday")), TMatchList::kNoSource);
}

// ---- Mapping files ---------------------------------------------------------------------------

QString MappingText(const QString &name, int mapKey, const QStringList &items, bool mappingLast = false)
{
    // items: "section|source|destination"
    QString body;
    for (const QString &item : items) {
        // value() gives an empty string for a part that is not there, so an item with fewer than
        // two bars yields empty entries instead of an index out of range.
        const QStringList parts = item.split(u'|');
        // "1|Nachname|last_name" becomes the section [1] with SourceField=Nachname and
        // DestinationField=last_name. The three-argument arg() fills all places in one pass, so a
        // percent sign in a name is not taken for another place.
        body += QStringLiteral("[%1]\r\nFieldType=STRING\r\nSourceField=%2\r\nDestinationField=%3\r\n")
                    .arg(parts.value(0), parts.value(1), parts.value(2));
    }
    const QString head = QStringLiteral("[Mapping]\r\nName=%1\r\nMapKey=%2\r\n").arg(name).arg(mapKey);
    // Only the place of the [Mapping] section differs; the item sections keep their order in both
    // forms.
    return mappingLast ? body + head : head + body;
}

void WriteMapping(const QString &path, const QString &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes UTF-16 with the little-endian byte order mark FF FE. utf16() gives the units in the
    // machine's own order, so mark and text agree on little-endian machines; each unit takes two
    // bytes, hence size() * 2.
    const QByteArray bytes = QByteArray("\xFF\xFE") +
                             QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Writes each item back in the "section|source|destination" form that MappingText takes, so what
// was loaded can be compared directly with what was put in.
QStringList Items(const TImportMapping &mapping)
{
    QStringList items;
    for (int i = 0; i < mapping.Count(); ++i) {
        const TMapItem *item = mapping.Get(i);
        items << item->Name + u'|' + item->SourceField + u'|' + item->DestinationField;
    }
    return items;
}

TEST(MappingFiles, MappingSectionLastReadsLikeFirst)
{
    const QStringList items{QStringLiteral("1|Nachname|last_name"), QStringLiteral("2|Vorname|first_name")};
    TImportMapping first;
    first.LoadFromText(MappingText(QStringLiteral("Personen"), 1, items));
    TImportMapping last;
    last.LoadFromText(MappingText(QStringLiteral("Personen"), 1, items, true));
    EXPECT_EQ(last.Name, QStringLiteral("Personen"));
    EXPECT_EQ(last.MapKey, 1);
    EXPECT_EQ(ShowRows(Items(last)), ShowRows(Items(first)));
    // Comparing with the input as well rules out that both forms were read equally wrong, for
    // example as two empty lists.
    EXPECT_EQ(ShowRows(Items(last)), ShowRows(items));
}

// Two files with one map key: the one first by name (without regard to
// case) is found and applied; the other never is.
TEST(MappingFiles, OfTwoFilesWithOneKeyTheFirstByNameWins)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The file names are appended directly to this path, so it needs the closing slash.
    const QString root = folder.path() + u'/';
    // This file is written first but comes second by name, so the order of writing does not match
    // the order that should win.
    WriteMapping(root + QStringLiteral("b_drivers.ini"),
                 MappingText(QStringLiteral("Second"), 2, {QStringLiteral("1|Klasse|section_id")}));
    WriteMapping(root + QStringLiteral("A_drivers.txt"),
                 MappingText(QStringLiteral("First"), 2, {QStringLiteral("1|Kategorie|section_id")}));
    WriteMapping(root + QStringLiteral("c_zero.ini"),
                 MappingText(QStringLiteral("Zero"), 0, {QStringLiteral("1|Klasse|section_id")}));

    TImportManager manager;
    // All three files are loaded, whether .ini or .txt. A repeated key does not reject the second
    // file; it only stays out of reach for FindByKey.
    ASSERT_EQ(manager.LoadAll(root), 3);
    const TImportMapping *found = manager.FindByKey(2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Name, QStringLiteral("First"));
    EXPECT_EQ(manager.FindByKey(0)->Name, QStringLiteral("Zero"));
    // A key without a file gives null. In particular it does not fall back to the mapping with key
    // 0, which is loaded here.
    for (int key = 1; key <= 12; ++key) {
        if (key != 2) {
            EXPECT_EQ(manager.FindByKey(key), nullptr) << key;
        }
    }

    TFieldNames columns;
    // The list holds the source columns of both files with key 2, "Klasse" even first, so the pair
    // made tells which of the two was applied.
    AddColumns(columns, {QStringLiteral("Klasse"), QStringLiteral("Kategorie")});
    TMatchList matches;
    AddFields(matches, {QStringLiteral("section_id")});
    EXPECT_EQ(FieldMatching::ApplyMapping(*found, columns, matches), 1);
    EXPECT_EQ(ShowRows(Pairs(matches)), ShowRows(QStringList{"section_id<-Kategorie"}));
    EXPECT_EQ(ShowRows(AssignedColumns(columns)), ShowRows(QStringList{"Kategorie"}));
}

struct TApplyCase {
    const char *name;
    QStringList columns;
    QStringList fields;
    QStringList items; // "section|source|destination"
    QStringList pairs;
    // The items expected to be reported, each as "section: source -> destination".
    QStringList unplaced;
    // The number of pairs the call makes, which can be smaller than the number of items.
    int paired;
};

class MappingApplied : public ::testing::TestWithParam<TApplyCase> {};

TEST_P(MappingApplied, PairsInFileOrderAndNamesWhatFoundNoPlace)
{
    const TApplyCase &apply = GetParam();
    TFieldNames columns;
    AddColumns(columns, apply.columns);
    TMatchList matches;
    AddFields(matches, apply.fields);
    TImportMapping mapping;
    mapping.LoadFromText(MappingText(QStringLiteral("Test"), 1, apply.items));
    // Makes sure that every item was read, so that a missing pair further down is due to the
    // matching and not to the loading.
    ASSERT_EQ(mapping.Count(), apply.items.size());

    QStringList unplaced;
    EXPECT_EQ(FieldMatching::ApplyMapping(mapping, columns, matches, &unplaced), apply.paired);
    EXPECT_EQ(ShowRows(Pairs(matches)), ShowRows(apply.pairs));
    EXPECT_EQ(ShowRows(unplaced), ShowRows(apply.unplaced));
    // Every paired column carries the mark, and no other does.
    QStringList sources;
    for (int i = 0; i < matches.GetCount(); ++i) {
        if (!matches.GetItem(i)->Source.isEmpty())
            sources << matches.GetItem(i)->Source;
    }
    // Sources were gathered in field order and marked columns come in column order, so both are
    // sorted before they are compared.
    sources.sort();
    QStringList assigned = AssignedColumns(columns);
    assigned.sort();
    EXPECT_EQ(ShowRows(assigned), ShowRows(sources));
    // Without a list for them the same items are passed over silently.
    TFieldNames columns2;
    // The first lists are paired by now and would refuse further pairs, so the second call needs
    // fresh ones.
    AddColumns(columns2, apply.columns);
    TMatchList matches2;
    AddFields(matches2, apply.fields);
    EXPECT_EQ(FieldMatching::ApplyMapping(mapping, columns2, matches2), apply.paired);
    EXPECT_EQ(ShowRows(Pairs(matches2)), ShowRows(apply.pairs));
}

// An item is reported only when its column is there and free but no free field has its
// destination. An item whose column is absent or already paired is dropped silently. Names match
// without regard to case, and Source takes the column's spelling: the item "vorname" pairs as
// "Vorname".
INSTANTIATE_TEST_SUITE_P(
    FieldMatching, MappingApplied,
    ::testing::Values(
        TApplyCase{"EachItemOnce",
                   {"Nachname", "Vorname", "Ort"},
                   {"last_name", "first_name", "address_location"},
                   {"1|Nachname|last_name", "2|vorname|FIRST_NAME", "3|ORT|address_location"},
                   {"last_name<-Nachname", "first_name<-Vorname", "address_location<-Ort"},
                   {},
                   3},
        // A column read by a second item is paired already: nothing happens.
        TApplyCase{"SourceTwice",
                   {"Name", "Ort"},
                   {"last_name", "first_name"},
                   {"1|Name|last_name", "2|name|first_name"},
                   {"last_name<-Name", "first_name<-"},
                   {},
                   1},
        TApplyCase{"SourceMissing",
                   {"Name"},
                   {"last_name", "first_name"},
                   {"1|Vorname|first_name", "2|Name|last_name"},
                   {"last_name<-Name", "first_name<-"},
                   {},
                   1},
        // A destination taken by an earlier item: that item is named, the
        // later items still pair.
        TApplyCase{"DestinationTaken",
                   {"Nachname", "Name", "Vorname"},
                   {"last_name", "first_name"},
                   {"1|Nachname|last_name", "2|Name|last_name", "3|Vorname|first_name"},
                   {"last_name<-Nachname", "first_name<-Vorname"},
                   {"2: Name -> last_name"},
                   2},
        // A field twice in the list takes two columns, a third finds none.
        TApplyCase{"FieldTwiceInTheList",
                   {"Transponder A", "Transponder B", "Transponder C"},
                   {"transponder_id1", "transponder_id1"},
                   {"a|Transponder A|transponder_id1", "b|Transponder B|transponder_id1",
                    "c|Transponder C|transponder_id1"},
                   {"transponder_id1<-Transponder A", "transponder_id1<-Transponder B"},
                   {"c: Transponder C -> transponder_id1"},
                   2},
        TApplyCase{"NoSuchDestination",
                   {"Nachname", "Geburtstag"},
                   {"last_name"},
                   {"1|Geburtstag|birth_day", "2|Nachname|last_name"},
                   {"last_name<-Nachname"},
                   {"1: Geburtstag -> birth_day"},
                   1}),
    [](const auto &info) { return std::string(info.param.name); });

// The mapping pairs on top of what the user paired: a field paired by hand
// keeps its column and the item aimed at it is named.
TEST(FieldMatching, MappingLeavesPairsMadeByHand)
{
    TFieldNames columns;
    AddColumns(columns, {QStringLiteral("Nachname"), QStringLiteral("Familienname")});
    TMatchList matches;
    AddFields(matches, {QStringLiteral("last_name")});
    // The field takes "Familienname" by hand, while the item below wants "Nachname" for it. That
    // column is free, so only the taken field stands in the way.
    ASSERT_TRUE(FieldMatching::AddMatch(*matches.GetItem(0), *columns.Get(1)));
    TImportMapping mapping;
    mapping.LoadFromText(MappingText(QStringLiteral("Test"), 1, {QStringLiteral("x|Nachname|last_name")}));
    QStringList unplaced;
    EXPECT_EQ(FieldMatching::ApplyMapping(mapping, columns, matches, &unplaced), 0);
    EXPECT_EQ(ShowRows(Pairs(matches)), ShowRows(QStringList{"last_name<-Familienname"}));
    EXPECT_EQ(ShowRows(unplaced), ShowRows(QStringList{"x: Nachname -> last_name"}));
    // A column whose item found no place must stay free, so that the user can still pair it with
    // another field.
    EXPECT_FALSE(columns.Get(0)->Assigned);
}

} // namespace
