// Auto match of an import's columns: every caption of the caption table and
// the everyday names of the fields pair without the user's hand.

#include "CsvImportFixture.h"

#include "core/Language.h"
#include "exchange/FieldCaptions.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class TEnglishFieldTexts : public ITextSource {
public:
    TEnglishFieldTexts() { loaded = table.LoadFromFile(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng")); }
    QString GetText(int id) const override { return table.GetText(id); }

    TCore_LanguageManager table;
    bool loaded = false;
};

// Auto match of one field against one column: the column it took, empty
// when none.
QString AutoPairedColumn(const ITextSource &texts, const QString &field, const QString &column)
{
    TMatchList matches(&texts);
    if (matches.AddField(field) < 0)
        return QStringLiteral("<not importable>");
    TFieldNames columns;
    columns.Add(column);
    FieldMatching::AutoMatch(columns, matches);
    return matches.GetItem(0)->Source;
}

TEST(FieldAutoMatchForms, EveryCaptionAndFieldNamePairsAsWrittenOrInAnotherSpelling)
{
    const TEnglishFieldTexts texts;
    ASSERT_TRUE(texts.loaded);
    const QStringList fields = TFieldUtility::CaptionedFields();
    ASSERT_EQ(fields.size(), 97);
    const TMatchList captions(&texts);
    for (const QString &field : fields) {
        if (!TMatchList::IsImportableField(field, 43))
            continue;
        const QString caption = captions.GetFieldCaption(field);
        ASSERT_NE(caption, field) << "no English caption for " << field.toStdString();
        // As the caption table writes it, in other letter case, with blanks
        // and punctuation of its own, and as the database names the field.
        QString spaced = caption.toUpper();
        spaced.replace(u' ', QStringLiteral(" - "));
        for (const QString &column : {caption, caption.toLower(), QStringLiteral("  %1. ").arg(spaced), field,
                                      field.toUpper()}) {
            EXPECT_EQ(AutoPairedColumn(texts, field, column), column)
                << field.toStdString() << " <- '" << column.toStdString() << "'";
        }
    }
}

TEST(FieldAutoMatchForms, PlainFormsReadNumberWordsAlikeAndDropCaseBlanksAndPunctuation)
{
    struct Case {
        const char *name;
        const char *plain;
    };
    const Case cases[] = {
        {"Transponder", "transponder"},        {"transponder no", "transpondernr"},
        {"Transponder No.", "transpondernr"},  {"Transponder-Nr", "transpondernr"},
        {"Transponder #", "transpondernr"},    {"TRANSPONDER NUMBER 2", "transpondernr2"},
        {"transponder_id1", "transponderid1"}, {"E-Mail", "email"},
        {"Straße", "strasse"},                 {"Norman", "norman"}, // "no" only as a word of its own
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FieldMatching::PlainForm(QString::fromUtf8(c.name)), QString::fromUtf8(c.plain)) << c.name;
}

// A club's persons list with transponders, its columns named the way people
// name them: Auto match pairs every column, the run stores the transponders.
TEST(FieldAutoMatchForms, EverydayColumnNamesOfAPersonsListWithTransponders)
{
    TCsvImportProgram program;
    program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL"));
    program.ReloadServices();
    const QString file = program.WriteCsv(
        QStringLiteral("members.csv"),
        {QStringLiteral("Surname;Given name;Club;Class;Transponder;transponder no 2;TX3;Date of birth;e-mail;Car no"),
         QStringLiteral("Adams;Anna;MSC Nordheide;EL;4711;4712;4713;03.05.1990;anna@example.org;7")});
    TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersonsWithRegistrations);
    ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
    TGridData &grid = program.Grid();
    FieldMatching::AutoMatch(grid.Columns(), grid.Matches());

    struct Pair {
        const char *field;
        const char *column;
    };
    const Pair pairs[] = {
        {"last_name", "Surname"},         {"first_name", "Given name"},      {"club_id", "Club"},
        {"section_id", "Class"},          {"transponder_id1", "Transponder"}, {"transponder_id2", "transponder no 2"},
        {"transponder_id3", "TX3"},       {"birthday", "Date of birth"},      {"email", "e-mail"},
        {"pilot_nr", "Car no"},
    };
    for (const Pair &p : pairs) {
        EXPECT_EQ(grid.Matches().GetMappedSource(QString::fromLatin1(p.field)), QString::fromLatin1(p.column))
            << p.field;
    }
    EXPECT_EQ(grid.Columns().CountUnassigned(), 0);

    ASSERT_TRUE(program.Manager().RunImport(&job)) << program.Manager().LastError().toStdString();
    EXPECT_EQ(ShowRows(program.Rows(QStringLiteral(
                  "SELECT transponder_id1, transponder_id2, transponder_id3, pilot_nr FROM user_adds"))),
              ShowRows({QStringLiteral("4711|4712|4713|7")}));
}

} // namespace
