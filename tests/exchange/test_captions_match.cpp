// Field captions of table files and the match list of table imports.

#include "exchange/FieldCaptions.h"
#include "exchange/GridData.h"

#include "core/Language.h"
#include "support/MapTexts.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

namespace {

// The English texts of the program.
class EnglishCaptions : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so a missing or unreadable language
    // file shows up as one load failure instead of a wrong caption for every field.
    void SetUp() override {
        ASSERT_TRUE(language.LoadFromFile(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng")));
    }

    // Adapts the language table to the ITextSource interface that TFieldUtility takes. It keeps a
    // reference, not a copy, so the table has to outlive it.
    class TLanguageTexts : public ITextSource {
    public:
        explicit TLanguageTexts(const TCore_LanguageManager &table) : table_(table) {}
        QString GetText(int id) const override { return table_.GetText(id); }

    private:
        const TCore_LanguageManager &table_;
    };

    // Declared before the adapter that refers to it, so it is built first and destroyed last. The
    // adapter is bound while the table is still empty and sees the texts once SetUp has loaded
    // them.
    TCore_LanguageManager language;
    TLanguageTexts texts{language};
};

} // namespace

// A caption is found in two steps, field name to text id and text id to text. Three texts are
// enough here because several fields share an id: last_name, track_name and section_name all
// answer with text 12299.
TEST(FieldCaptions, NamesInTheTableGiveTheirTextOthersStayAsTheyAre) {
    const TMapTexts texts({{12299, S("Nachname")}, {12290, S("Vorname")}, {10296, S("Geburtstag")}});
    const TFieldUtility utility(&texts);
    struct Case {
        const char *field;
        const char *caption;
    };
    // A name without a text id comes back unchanged, the empty name included, so a caption lookup
    // on an unknown column still gives a usable heading.
    const Case cases[] = {
        {"clubname", "Nachname"},   // shares text 12299
        {"last_name", "Nachname"},  {"track_name", "Nachname"}, {"section_name", "Nachname"},
        {"first_name", "Vorname"},  {"birthday", "Geburtstag"},
        {"Last_Name", "Last_Name"}, // names compare with their case
        {"no_such_field", "no_such_field"},
        {"key", "key"},             {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utility.GetFieldCaption(S(c.field)), S(c.caption)) << c.field;

    // Without a text source even a known field falls back to its own name. The id lookup is static
    // and needs no texts; it answers 0 for a name it does not know, and case counts there too.
    const TFieldUtility withoutTexts;
    EXPECT_EQ(withoutTexts.GetFieldCaption(QStringLiteral("clubname")), QStringLiteral("clubname"));
    EXPECT_EQ(TFieldUtility::CaptionTextId(QStringLiteral("zovov_id")), 12540);
    EXPECT_EQ(TFieldUtility::CaptionTextId(QStringLiteral("ZOVOV_ID")), 0);
}

TEST_F(EnglishCaptions, EveryCaptionHasAnEnglishTextAndTheColumnsOfAKindStayApart) {
    // Every field of the table has a real English caption (not the stand-in
    // of a missing text), and the fields written side by side into one file
    // get different captions, so no column swallows another.
    const QStringList fields = {
        QStringLiteral("last_name"), QStringLiteral("first_name"), QStringLiteral("address_street_nr"),
        QStringLiteral("address_zip_code"), QStringLiteral("address_location"), QStringLiteral("address_country"),
        QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("birthday"), QStringLiteral("block_nr"),
        QStringLiteral("club_id"), QStringLiteral("section_id"), QStringLiteral("mech_id"), QStringLiteral("team_id"),
        QStringLiteral("is_licenced"), QStringLiteral("lic_code"), QStringLiteral("lic_add_on"),
        QStringLiteral("lic_country_code"), QStringLiteral("lic_licenser"), QStringLiteral("pilot_nr"),
        QStringLiteral("frequency_1"), QStringLiteral("frequency_2"), QStringLiteral("frequency_3"),
        QStringLiteral("frequency_4"), QStringLiteral("synthesizer"), QStringLiteral("active_frequency"),
        QStringLiteral("transponder_id1"), QStringLiteral("car_id1"), QStringLiteral("transponder_id2"),
        QStringLiteral("car_id2"), QStringLiteral("transponder_id3"), QStringLiteral("car_id3"),
        QStringLiteral("transponder_id4"), QStringLiteral("car_id4"), QStringLiteral("model"),
        QStringLiteral("engine"), QStringLiteral("body"), QStringLiteral("tyres"), QStringLiteral("radio"),
        QStringLiteral("battery"), QStringLiteral("addon"), QStringLiteral("sponsor"), QStringLiteral("agegroup"),
        QStringLiteral("personal_goal1"), QStringLiteral("personal_goal2"), QStringLiteral("level"),
        QStringLiteral("skill"), QStringLiteral("registered"), QStringLiteral("comment"), QStringLiteral("ranking"),
        QStringLiteral("user_id"),
    };
    // Goes through the fixture's adapter, so the captions come from the loaded language file and
    // not from a map made up for the test.
    const TFieldUtility utility(&texts);
    // Collects the captions of the whole list, so a clash is found between any two fields, not
    // just neighbours.
    QSet<QString> seen;
    for (const QString &field : fields) {
        const int id = TFieldUtility::CaptionTextId(field);
        // Fatal, because 0 means that the field has no text id, and the text checks below would
        // then say nothing about its caption.
        ASSERT_NE(id, 0) << field.toStdString();
        EXPECT_TRUE(language.HasText(id)) << field.toStdString();
        const QString caption = utility.GetFieldCaption(field);
        EXPECT_FALSE(caption.isEmpty()) << field.toStdString();
        // Checked before the insert, so the message names the later field of a clashing pair
        // together with the caption they share.
        EXPECT_FALSE(seen.contains(caption)) << field.toStdString() << " repeats " << caption.toStdString();
        seen.insert(caption);
    }
    // The other kinds' tables.
    const QStringList others[] = {
        {QStringLiteral("channel"), QStringLiteral("frequency"), QStringLiteral("mirror_frequency_up"),
         QStringLiteral("mirror_frequency_down")},
        {QStringLiteral("code0"), QStringLiteral("code1"), QStringLiteral("code2"), QStringLiteral("name")},
        {QStringLiteral("host_id"), QStringLiteral("track_name"), QStringLiteral("track_length"),
         QStringLiteral("freq_distance"), QStringLiteral("count_first_lap_qt"), QStringLiteral("count_first_lap_f"),
         QStringLiteral("off_time"), QStringLiteral("start_delay")},
        {QStringLiteral("sortindex"), QStringLiteral("section_name"), QStringLiteral("section_code"),
         QStringLiteral("lic_required"), QStringLiteral("rule_id")},
        {QStringLiteral("number"), QStringLiteral("initial"), QStringLiteral("name"), QStringLiteral("address"),
         QStringLiteral("location"), QStringLiteral("country"), QStringLiteral("contact"), QStringLiteral("phone"),
         QStringLiteral("email"), QStringLiteral("web"), QStringLiteral("comment"), QStringLiteral("zovov")},
    };
    // Each kind starts with an empty set, since captions have to differ only within one file.
    // Fields such as name and comment may therefore appear in more than one list.
    for (const QStringList &kind : others) {
        QSet<QString> captions;
        for (const QString &field : kind) {
            EXPECT_TRUE(language.HasText(TFieldUtility::CaptionTextId(field))) << field.toStdString();
            captions.insert(utility.GetFieldCaption(field));
        }
        // A set drops duplicates, so the sizes agree only when all captions differ: two equal
        // captions among the four channel fields would leave 3 against 4. The set cannot tell
        // which fields clashed, so the message lists the whole kind.
        EXPECT_EQ(captions.size(), kind.size()) << kind.join(u',').toStdString();
    }
    // Pins the exact wording of three captions; rewording these entries in the English language
    // file makes the test fail.
    EXPECT_EQ(utility.GetFieldCaption(QStringLiteral("birthday")), QStringLiteral("Birthday"));
    EXPECT_EQ(utility.GetFieldCaption(QStringLiteral("lic_code")), QStringLiteral("Licence number"));
    EXPECT_EQ(utility.GetFieldCaption(QStringLiteral("ranking")), QStringLiteral("Rank"));
}

// Whether a field can be imported depends on its name and, for the licence fields, on the import
// kind as well.
TEST(MatchList, ImportableFieldsByKind) {
    struct Case {
        const char *field;
        int kind;
        bool importable;
    };
    // lic_code shows the effect of the kind: refused for 24 and 41, accepted for 0 and 43.
    // last_name passes for 24, so that kind does not shut out every field.
    const Case cases[] = {
        {"key", 43, false},          {"sync_key", 0, false},      {"f_key", 0, false},
        {"picture", 0, false},       {"visible", 17, false},      {"zovov_bd_required", 2, false},
        {"lic_code", 24, false},     {"lic_code", 41, false},     {"is_licenced", 24, false},
        {"lic_licenser", 41, false}, {"lic_code", 0, true},       {"lic_code", 43, true},
        {"is_licenced", 1, true},    {"zovov_id", 0, true},       {"flag", 0, true},
        {"last_name", 24, true},     {"Key", 0, true}, // exact names
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TMatchList::IsImportableField(S(c.field), c.kind), c.importable) << c.field << " " << c.kind;
    }
}

// Adding answers the index of the new entry, or -1 when the field is refused; a refused field
// leaves the list as it was.
TEST(MatchList, AddingFieldsKeepsOrderAndCaptions) {
    const TMapTexts texts({{12299, S("Name")}});
    TMatchList list(&texts);
    EXPECT_EQ(list.AddField(QStringLiteral("key")), -1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.AddFieldOfKind(QStringLiteral("lic_code"), 24), -1);
    EXPECT_EQ(list.GetCount(), 0);
    // The field just refused for kind 24 is accepted for kind 0 and takes index 0, so the refusals
    // before it used up no index.
    EXPECT_EQ(list.AddFieldOfKind(QStringLiteral("lic_code"), 0), 0);
    EXPECT_EQ(list.AddField(QStringLiteral("last_name")), 1);
    // A repeated field is not merged but gets an entry of its own, which lets two columns of a
    // file map to the same field.
    EXPECT_EQ(list.AddField(QStringLiteral("last_name")), 2);
    // Fatal, because the following lines dereference entry 1.
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetItem(1)->FieldName, QStringLiteral("last_name"));
    EXPECT_EQ(list.GetItem(1)->Caption, QStringLiteral("Name"));
    EXPECT_TRUE(list.GetItem(1)->Source.isEmpty());
    // With three entries the last index is 2; an index past either end answers a null pointer.
    EXPECT_EQ(list.GetItem(3), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(MatchList, FindUnmatchedComparesUpperCasedAndSkipsMatchedEntries) {
    TMatchList list;
    list.AddField(QStringLiteral("first_name"));
    list.AddField(QStringLiteral("last_name"));
    list.AddField(QStringLiteral("last_name"));
    list.AddField(S("straße"));

    // The search runs in list order, so of the two last_name entries the one at index 1 is found
    // first, whatever the case of the text searched for.
    TMatchItem *first = list.FindUnmatched(QStringLiteral("LAST_NAME"));
    // Fatal, so that the write through the pointer below cannot hit null.
    ASSERT_EQ(first, list.GetItem(1));
    // A filled Source is what marks an entry as matched. The pointer leads to the list's own
    // entry, so the next search passes over it and reaches index 2.
    first->Source = QStringLiteral("Nachname");
    EXPECT_EQ(list.FindUnmatched(QStringLiteral("Last_Name")), list.GetItem(2));
    list.GetItem(2)->Source = QStringLiteral("Name 2");
    EXPECT_EQ(list.FindUnmatched(QStringLiteral("last_name")), nullptr);
    // Full case mapping: "ß" upper-cases to "SS".
    EXPECT_EQ(list.FindUnmatched(QStringLiteral("STRASSE")), list.GetItem(3));
    EXPECT_EQ(list.FindUnmatched(QStringLiteral("nothing")), nullptr);
}

// Occurrences count from 1 over the entries with the same field name, matched or not: comment
// stands at indexes 0 and 2, so its occurrence 2 is the entry at index 2. Unlike FindUnmatched,
// this lookup respects case.
TEST(MatchList, MappedSourceByOccurrence) {
    TMatchList list;
    list.AddField(QStringLiteral("comment"));
    list.AddField(QStringLiteral("last_name"));
    list.AddField(QStringLiteral("comment"));
    list.GetItem(1)->Source = QStringLiteral("Surname");
    list.GetItem(2)->Source = QStringLiteral("Remark");
    struct Case {
        const char *field;
        int occurrence;
        const char *answer;
    };
    const Case cases[] = {
        {"comment", 1, "<!>"},       // first entry unmatched
        {"comment", 2, "Remark"},    // second entry matched
        {"comment", 3, "<!>"},       // no third entry
        {"last_name", 1, "Surname"}, {"LAST_NAME", 1, "<!>"}, // exact names
        {"absent", 1, "<!>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.GetMappedSource(S(c.field), c.occurrence), S(c.answer)) << c.field << " " << c.occurrence;
    // Ties the constant to the literal used in the table above, so a changed marker fails here by
    // name.
    EXPECT_EQ(TMatchList::kNoSource, QStringLiteral("<!>"));
}
