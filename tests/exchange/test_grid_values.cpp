// Grid columns, records and the typed getters of grid values.

#include "exchange/GridData.h"

#include "common/IniFile.h"
#include "model/Parameter.h"
#include "support/MapTexts.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The tables mix texts with plain numbers, booleans and dates, and the getters treat them
// differently: T("2.6") reads as the integer 3, QVariant(2.5) as 2. A text cell therefore has to
// go in as a string variant.
QVariant T(const char *text) {
    return QVariant(S(text));
}

// A value read from a file, with its fallback, under the given format.
TGridField Field(const QVariant &value, const QVariant &fallback, const TGridFormat *format) {
    TGridField field(value, format);
    field.Fallback = fallback;
    return field;
}

QDateTime Day(int year, int month, int day) {
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// A time without a date hangs on 30.12.1899, day zero of the OLE date count. AsDate answers the
// midnight of that same day when neither value nor fallback is a date, so Day(1899, 12, 30) and
// Clock(0, 0, 0) both stand for "nothing readable".
QDateTime Clock(int hour, int minute, int second) {
    return QDateTime(QDate(1899, 12, 30), QTime(hour, minute, second));
}

} // namespace

// Indexes count from 0 and Position from 1, and the list keeps Position equal to index + 1 through
// additions and moves. IndexOf and Unassign compare names exactly, while FindUnassigned ignores
// case and skips columns that are already assigned.
TEST(GridColumns, AddMoveAndAssignedMarks) {
    TFieldNames names;
    EXPECT_EQ(names.Add(QStringLiteral("A")), 0);
    EXPECT_EQ(names.Get(0)->Position, 1);
    EXPECT_EQ(names.Add(QStringLiteral("b")), 1);
    names.Add(QStringLiteral("C"));
    EXPECT_TRUE(names.Get(0)->Export);
    EXPECT_FALSE(names.Get(0)->Assigned);
    EXPECT_EQ(names.Get(3), nullptr);
    EXPECT_EQ(names.IndexOf(QStringLiteral("B")), -1);
    EXPECT_EQ(names.IndexOf(QStringLiteral("b")), 1);

    // A, b, C becomes C, A, b: the moved column takes the target index and those it passes slide
    // down by one. The loop below checks that the positions were numbered afresh, since the old
    // ones would read 3, 1, 2.
    names.Move(2, 0);
    ASSERT_EQ(names.Get(0)->Name, QStringLiteral("C"));
    for (int i = 0; i < names.Count(); ++i)
        EXPECT_EQ(names.Get(i)->Position, i + 1);
    names.Move(0, 7); // out of range: nothing
    EXPECT_EQ(names.Get(0)->Name, QStringLiteral("C"));

    names.Get(0)->Assigned = true;
    // With C assigned, A and b are left. GetUnassigned counts among the unassigned columns alone,
    // so its index 0 is A, although A stands at index 1 of the whole list.
    EXPECT_EQ(names.CountUnassigned(), 2);
    EXPECT_EQ(names.GetUnassigned(0)->Name, QStringLiteral("A"));
    EXPECT_EQ(names.GetUnassigned(1)->Name, QStringLiteral("b"));
    EXPECT_EQ(names.GetUnassigned(2), nullptr);
    EXPECT_EQ(names.FindUnassigned(QStringLiteral("B")), names.Get(2));
    EXPECT_EQ(names.FindUnassigned(QStringLiteral("c")), nullptr); // assigned
    names.Unassign(QStringLiteral("c"));                      // not the exact name
    EXPECT_TRUE(names.Get(0)->Assigned);
    names.Unassign(QStringLiteral("C"));
    EXPECT_FALSE(names.Get(0)->Assigned);
}

// A column is named by the caption of its field, so two fields with one caption share a column.
// Look-ups and moves still take the field name and lead to the column of that caption.
TEST(GridColumns, ExportColumnsByCaption) {
    const TMapTexts texts({{12299, S("Name")}, {12290, S("First Name")}, {12320, S("\"Section\"")},
                           {10241, S("Licence number")}});
    TGridData grid(&texts);
    grid.AddExportFieldOfKind(QStringLiteral("last_name"), 5);
    grid.AddExportFieldOfKind(QStringLiteral("first_name"), 5);
    grid.AddExportFieldOfKind(QStringLiteral("key"), 5);      // never exported
    grid.AddExportFieldOfKind(QStringLiteral("lic_code"), 5); // licence of the registration
    grid.AddExportFieldOfKind(QStringLiteral("name"), 5);     // shares 12299: one column
    grid.AddExportField(QStringLiteral("section_id"));
    grid.AddExportField(QStringLiteral("remark")); // no caption: its own name
    // Seven calls leave four columns. key and lic_code are refused for kind 5, and name finds the
    // column that last_name has already made.
    ASSERT_EQ(grid.GetFieldCount(), 4);
    EXPECT_EQ(grid.GetFieldName(2), QStringLiteral("Section")); // quotes stripped
    EXPECT_EQ(grid.GetFieldName(3), QStringLiteral("remark"));
    EXPECT_EQ(grid.FindExportField(QStringLiteral("last_name")), grid.Columns().Get(0));
    EXPECT_EQ(grid.FindExportField(QStringLiteral("section_id"))->Name, QStringLiteral("Section"));
    EXPECT_EQ(grid.FindExportField(QStringLiteral("lic_code")), nullptr);

    grid.MoveExportField(QStringLiteral("section_id"), 0);
    EXPECT_EQ(grid.GetFieldName(0), QStringLiteral("Section"));
    EXPECT_EQ(grid.GetFieldName(1), QStringLiteral("Name"));
    EXPECT_EQ(grid.Columns().Get(0)->Position, 1);
    EXPECT_EQ(grid.Columns().Get(1)->Position, 2);
    grid.MoveExportField(QStringLiteral("lic_code"), 0); // no column: nothing
    EXPECT_EQ(grid.GetFieldName(0), QStringLiteral("Section"));

    // The same field is accepted under kind 3 and goes to the end: four columns are there, so it
    // takes index 4. Index 5 is past the end and gives an empty name, not a failure.
    grid.AddExportFieldOfKind(QStringLiteral("lic_code"), 3);
    EXPECT_EQ(grid.GetFieldName(4), QStringLiteral("Licence number"));
    EXPECT_EQ(grid.GetFieldName(5), QString());
}

TEST(GridColumns, ExportableFieldsByKind) {
    struct Case {
        const char *field;
        int kind;
        bool exportable;
    };
    // The first names are refused in the one kind tried for them, while lic_code depends on the
    // kind: refused for 5 and 14, allowed for 3, 4, 17 and 18. Names are compared exactly, so Key
    // passes where key does not, and zovov passes although zovov_id does not.
    const Case cases[] = {
        {"key", 3, false},          {"zovov_id", 3, false},   {"flag", 18, false},    {"picture_file", 4, false},
        {"visible", 3, false},      {"lic_code", 5, false},   {"lic_code", 14, false}, {"is_licenced", 15, false},
        {"lic_licenser", 16, false}, {"lic_code", 3, true},   {"lic_code", 4, true},  {"lic_code", 17, true},
        {"lic_code", 18, true},     {"last_name", 5, true},   {"zovov", 6, true},     {"Key", 3, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TGridData::IsExportableField(S(c.field), c.kind), c.exportable) << c.field << " " << c.kind;
}

TEST(GridColumns, AddFieldStripsQuotesAndKeepsNamesUnique) {
    TGridData grid;
    // Two quotes in front and one behind: all of them go, whether or not they pair up. This
    // happens before names are compared, so the plain spelling in the next call finds the same
    // item.
    TFieldItem *first = grid.AddField(QStringLiteral("\"\"Name\""));
    EXPECT_EQ(first->Name, QStringLiteral("Name"));
    EXPECT_EQ(grid.AddField(QStringLiteral("Name")), first);
    grid.AddField(QStringLiteral("name"));
    EXPECT_EQ(grid.GetFieldCount(), 2);
    EXPECT_EQ(grid.IndexOfField(QStringLiteral("name")), 1);
    EXPECT_EQ(grid.IndexOfField(QStringLiteral("NAME")), -1);
    EXPECT_EQ(grid.GetRecord(0), nullptr);
    grid.AddRecord();
    grid.Matches().AddField(QStringLiteral("last_name"));
    // Clear has to empty three lists: columns, records and matches. A match kept from an earlier
    // file could name a source column that the next file lacks.
    grid.Clear();
    EXPECT_EQ(grid.GetFieldCount(), 0);
    EXPECT_EQ(grid.GetRecordCount(), 0);
    EXPECT_EQ(grid.Matches().GetCount(), 0);
}

// An insert index may be at most the number of values already held; a larger one is ignored
// without a message. Inserting at 0 pushes the earlier value to index 1, and line breaks are taken
// out of the text.
TEST(GridRecords, InsertsByIndex) {
    TGridData grid;
    grid.AddField(QStringLiteral("A"));
    grid.AddField(QStringLiteral("B"));
    TGridRecord *record = grid.AddRecord();
    record->InsertText(1, QStringLiteral("beyond")); // beyond the count: nothing
    EXPECT_EQ(record->GetValueCount(), 0);
    record->InsertText(0, QStringLiteral("b\r\nc"));
    record->InsertText(0, QStringLiteral("a"));
    EXPECT_EQ(record->GetValueCount(), 2);
    EXPECT_EQ(record->GetField(1)->AsString(), QStringLiteral("bc"));
    EXPECT_EQ(record->GetField(2), nullptr);
    record->InsertInteger(5, 1);
    EXPECT_EQ(record->GetValueCount(), 2);
}

TEST(GridRecords, SetTextFillsByColumnName) {
    TGridData grid;
    grid.AddField(QStringLiteral("A"));
    grid.AddField(QStringLiteral("B"));
    grid.AddField(QStringLiteral("C"));
    TGridRecord *record = grid.AddRecord();
    // The row is still empty and C is column 2, so A and B get empty values first. Value index and
    // column index stay equal that way.
    record->SetText(QStringLiteral("C"), QStringLiteral("c\r\n"));
    record->SetValue(QStringLiteral("A"), 7);
    record->SetText(QStringLiteral("Z"), QStringLiteral("no column"));
    // A, B and C, plus the value for Z, which has no column and is appended as an added value.
    // Unlike the added answers of GetValue, this one is counted among the row's values until
    // RemoveAddedFields takes it out.
    ASSERT_EQ(record->GetValueCount(), 4);
    EXPECT_EQ(record->GetField(0)->AsInteger(), 7);
    EXPECT_EQ(record->GetField(1)->AsString(), QString());
    EXPECT_EQ(record->GetField(2)->AsString(), QStringLiteral("c"));
    EXPECT_TRUE(record->GetField(3)->Added);
    record->SetText(QStringLiteral("B"), QStringLiteral("b"));
    EXPECT_EQ(record->GetField(1)->AsString(), QStringLiteral("b"));
    record->RemoveAddedFields();
    EXPECT_EQ(record->GetValueCount(), 3);
}

// The match list translates a destination field into a file column: an item holds the field name
// and, in Source, the column that feeds it. A field whose item has no Source answers its fallback.
TEST(GridRecords, ValuesThroughTheMatchList) {
    TGridData grid;
    grid.AddField(QStringLiteral("Surname"));
    grid.AddField(QStringLiteral("Born"));
    grid.Matches().AddField(QStringLiteral("last_name"));
    grid.Matches().AddField(QStringLiteral("birthday"));
    grid.Matches().AddField(QStringLiteral("comment"));
    grid.Matches().AddField(QStringLiteral("comment"));
    grid.Matches().GetItem(0)->Source = QStringLiteral("Surname");
    // comment stands in the list twice, as items 2 and 3, and the second alone is given a source.
    // GetValueOf tells them apart by an occurrence number that counts from 1.
    grid.Matches().GetItem(3)->Source = QStringLiteral("Born");
    TGridRecord *record = grid.AddRecord();
    record->InsertText(0, QStringLiteral("Meier"));
    record->InsertText(1, QStringLiteral("24.12.1990"));

    // The answer is the row's own value object, not a copy, and the call leaves the fallback on
    // it. A change through this pointer changes the row.
    TGridField *name = record->GetValue(QStringLiteral("last_name"), QStringLiteral("none"));
    EXPECT_EQ(name, record->GetField(0));
    EXPECT_EQ(name->AsString(), QStringLiteral("Meier"));
    EXPECT_EQ(name->Fallback.toString(), QStringLiteral("none"));

    // Not mapped: an added value holding the fallback. It stands beside the
    // row's values, not among them.
    TGridField *birthday = record->GetValue(QStringLiteral("birthday"), 5);
    EXPECT_TRUE(birthday->Added);
    EXPECT_EQ(birthday->AsInteger(), 5);
    EXPECT_EQ(record->GetValueCount(), 2);
    EXPECT_EQ(record->GetValueOf(QStringLiteral("comment"), 1, QStringLiteral("-"))->AsString(), QStringLiteral("-"));
    EXPECT_EQ(record->GetValueOf(QStringLiteral("comment"), 2, QString())->AsDate(), Day(1990, 12, 24));
    EXPECT_EQ(record->GetValueCount(), 2);
    // The first added value still holds its own fallback.
    EXPECT_EQ(birthday->AsInteger(), 5);

    // A value the row holds is not overwritten: Meier stays, and the fallback alone changes from
    // none to X. A column the grid lacks gives an added value holding the text passed in.
    TGridField *byColumn = record->SetValueByColumn(QStringLiteral("Surname"), QStringLiteral("X"));
    EXPECT_EQ(byColumn->AsString(), QStringLiteral("Meier"));
    EXPECT_EQ(byColumn->Fallback.toString(), QStringLiteral("X"));
    TGridField *added = record->SetValueByColumn(QStringLiteral("Nope"), QStringLiteral("Y"));
    EXPECT_TRUE(added->Added);
    EXPECT_EQ(added->AsString(), QStringLiteral("Y"));

    record->RemoveAddedFields();
    EXPECT_EQ(record->GetValueCount(), 2);
    EXPECT_EQ(record->GetField(1)->AsString(), QStringLiteral("24.12.1990"));
}

// A table run asks every row for the destination's fields; those the file
// lacks answer their fallback, row after row, whatever an earlier row's
// answer was changed to, and the rows keep exactly their cells. A value the
// file holds stays its own: a column that a row's short line leaves out
// answers the fallback.
TEST(GridRecords, FieldsWithoutAValueAnswerTheirFallbackInEveryRow) {
    TGridData grid;
    grid.AddField(QStringLiteral("Surname"));
    grid.AddField(QStringLiteral("Channel"));
    grid.Matches().AddField(QStringLiteral("last_name"));
    grid.Matches().AddField(QStringLiteral("frequency_1"));
    grid.Matches().AddField(QStringLiteral("model"));
    grid.Matches().AddField(QStringLiteral("validity"));
    grid.Matches().GetItem(0)->Source = QStringLiteral("Surname");
    grid.Matches().GetItem(1)->Source = QStringLiteral("Channel");
    const QStringList surnames{QStringLiteral("Meier"), QStringLiteral("Huber"), QStringLiteral("Short")};
    for (int r = 0; r < surnames.size(); ++r) {
        TGridRecord *record = grid.AddRecord();
        record->InsertText(0, surnames[r]);
        if (r < 2)
            record->InsertText(1, QStringLiteral("2714%1").arg(r));
    }
    const auto cells = [&grid] {
        QStringList texts;
        for (int r = 0; r < grid.GetRecordCount(); ++r) {
            QStringList row;
            for (int i = 0; i < grid.GetRecord(r)->GetValueCount(); ++i)
                row << grid.GetRecord(r)->GetField(i)->AsString();
            texts << row.join(u'|');
        }
        return texts;
    };
    const QStringList before = cells();
    // The second pass meets whatever the first one left behind, so a change that leaked into a row
    // or into a kept answer would show up here.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < grid.GetRecordCount(); ++r) {
            TGridRecord *record = grid.GetRecord(r);
            // The text differs by pass and row, for instance "none 1 2", so an answer left over
            // from an earlier row cannot pass for the right one.
            const QString fallback = QStringLiteral("none %1 %2").arg(pass).arg(r);
            EXPECT_EQ(record->GetValue(QStringLiteral("last_name"), QString())->AsString(), surnames[r]);
            TGridField *model = record->GetValue(QStringLiteral("model"), fallback);
            TGridField *validity = record->GetValue(QStringLiteral("validity"), 365 + r);
            EXPECT_NE(model, validity);
            EXPECT_TRUE(model->Added && validity->Added);
            EXPECT_EQ(model->AsString(), fallback);
            EXPECT_EQ(validity->AsInteger(), 365 + r);
            EXPECT_FALSE(model->SheetValue.isValid());
            // A later row must not see what this one did to its answer.
            model->Value = QStringLiteral("changed");
            validity->SheetValue = 7;
            // frequency_1 is mapped to Channel, but row 2 has no such cell. Having a column is not
            // enough, so that row gets an added value with 12345, while rows 0 and 1 answer their
            // own 27140 and 27141.
            TGridField *channel = record->GetValue(QStringLiteral("frequency_1"), 12345u);
            EXPECT_EQ(channel->Added, r == 2) << r;
            EXPECT_EQ(channel->AsString(), r < 2 ? QStringLiteral("2714%1").arg(r) : QStringLiteral("12345")) << r;
            EXPECT_EQ(record->GetValueCount(), r < 2 ? 2 : 1);
            record->RemoveAddedFields();
            EXPECT_EQ(record->GetValueCount(), r < 2 ? 2 : 1);
        }
    }
    EXPECT_EQ(cells(), before);
}

TEST(GridValues, StringsIntegersAndCardinals) {
    const TGridFormat format;
    struct Case {
        QVariant value;
        QVariant fallback;
        const char *text;
        int32_t integer;
        uint32_t cardinal;
    };
    // AsString strips quotes but keeps blanks, while the number getters skip blanks: " -3 " is -3,
    // and as a cardinal 4294967293, the same 32 bits read unsigned. A leading $ marks hexadecimal,
    // so $FF is 255. The text 2.6 is rounded to 3, but the number 2.5 gives 2. Where the fallback
    // is no number either, the answer is 0.
    const Case cases[] = {
        {T("\"quoted\""), QVariant(), "quoted", 0, 0},
        {T("42"), 7, "42", 42, 42},
        {T(" -3 "), 7, " -3 ", -3, 0xFFFFFFFDu},
        {T("abc"), 7, "abc", 7, 7},
        {T("abc"), T("also no number"), "abc", 0, 0},
        {T("4294967295"), 0, "4294967295", 0, 4294967295u}, // too big for 32-bit signed: fallback 0
        {T("$FF"), 0, "$FF", 255, 255},
        {T("2.6"), 0, "2.6", 3, 3},
        {QVariant(), T("\"fb\""), "\"fb\"", 0, 0}, // no value: the fallback, untrimmed
        {QVariant(true), 0, "Ja", 1, 1},
        {QVariant(2.5), 0, "2.5", 2, 2},
    };
    for (const Case &c : cases) {
        const TGridField field = Field(c.value, c.fallback, &format);
        const std::string what = c.value.toString().toStdString();
        EXPECT_EQ(field.AsString(), S(c.text)) << what;
        EXPECT_EQ(field.AsInteger(), c.integer) << what;
        EXPECT_EQ(field.AsCardinal(), c.cardinal) << what;
    }
}

TEST(GridValues, Booleans) {
    TGridFormat format; // "Ja" / "Nein"
    struct Case {
        QVariant value;
        QVariant fallback;
        bool result;
    };
    // Where the value is readable, the fallback is the opposite of the expected result, so a
    // getter that ignored the value would fail. vielleicht is tried with both fallbacks. A
    // fallback text is read like a value: Ja gives true, y gives false.
    const Case cases[] = {
        {T("Ja"), false, true},      {T("nein"), true, false},   {T("JA"), false, true},
        {T("0"), true, false},       {T("1"), false, true},      {T("TRUE"), false, true},
        {T("falsch"), true, false},  {T("yes"), false, true},    {T("5"), false, true},
        {T("vielleicht"), true, true}, {T("vielleicht"), false, false}, {T(""), T("Ja"), true},
        {T("x"), T("y"), false},     {QVariant(true), false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Field(c.value, c.fallback, &format).AsBoolean(), c.result)
            << c.value.toString().toStdString() << " / " << c.fallback.toString().toStdString();
    }
    format.TrueWord = QStringLiteral("Oui");
    format.FalseWord = QStringLiteral("Non");
    EXPECT_TRUE(Field(T("oui"), false, &format).AsBoolean());
    EXPECT_FALSE(Field(T("NON"), true, &format).AsBoolean());
}

// The value is tried first, then the fallback under the same format, and if both fail the answer
// is day zero. Pattern and separator are separate settings, which is why the American and ISO
// formats set both.
TEST(GridValues, DatesAndTimes) {
    TGridFormat german;
    TGridFormat american;
    american.DateFormat = QStringLiteral("MM/DD/YYYY");
    american.DateSeparator = QLatin1Char('/');
    TGridFormat iso;
    iso.DateFormat = QStringLiteral("YYYY-MM-DD");
    iso.DateSeparator = QLatin1Char('-');
    struct Case {
        const TGridFormat *format;
        QVariant value;
        QVariant fallback;
        QDateTime date;
    };
    // 1.2.2003 is the first of February and needs no leading zeros. A day that does not exist is
    // refused as a whole, not moved into the next month, and so is a date with a time behind it.
    // QDate variants are accepted both as value and as fallback.
    const Case cases[] = {
        {&german, T("24.12.2012"), QVariant(), Day(2012, 12, 24)},
        {&german, T("1.2.2003"), QVariant(), Day(2003, 2, 1)},
        {&german, T("31.02.2012"), T("01.01.2000"), Day(2000, 1, 1)}, // no such day: the fallback
        {&german, T("no date"), T("05.06.2007"), Day(2007, 6, 5)},
        {&german, T("no date"), QVariant(QDate(2010, 3, 4)), Day(2010, 3, 4)},
        {&german, T("no date"), T("also none"), Day(1899, 12, 30)},
        {&german, T(""), QVariant(), Day(1899, 12, 30)},
        {&american, T("12/24/2012"), QVariant(), Day(2012, 12, 24)},
        {&iso, T("2012-12-24"), QVariant(), Day(2012, 12, 24)},
        {&german, QVariant(QDate(2001, 9, 8)), QVariant(), Day(2001, 9, 8)},
        {&german, T("24.12.2012 10:00"), T("01.01.2000"), Day(2000, 1, 1)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Field(c.value, c.fallback, c.format).AsDate(), c.date)
            << c.value.toString().toStdString() << " / " << c.fallback.toString().toStdString();
    }

    const TGridFormat format;
    struct TimeCase {
        QVariant value;
        QVariant fallback;
        QDateTime time;
    };
    // Seconds may be left out and count as 0. The hour 25 is refused, so the fallback is read
    // instead; without a fallback the time is midnight.
    const TimeCase times[] = {
        {T("12:34:56"), QVariant(), Clock(12, 34, 56)},
        {T("7:05"), QVariant(), Clock(7, 5, 0)},
        {T("25:00:00"), T("00:02:00"), Clock(0, 2, 0)},
        {T("later"), QVariant(), Clock(0, 0, 0)},
    };
    for (const TimeCase &c : times)
        EXPECT_EQ(Field(c.value, c.fallback, &format).AsTime(), c.time) << c.value.toString().toStdString();
    TGridFormat dotted;
    dotted.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(Field(T("08.15.00"), QVariant(), &dotted).AsTime(), Clock(8, 15, 0));
}

// A date read from a file is the local midnight of that day, whatever the
// year and whether the clock is changed that day: the same day, time and
// moment as a QDateTime of the date at 00:00.
TEST(GridValues, DatesAreLocalMidnightsOfEveryDay) {
    const TGridFormat format;
    int checked = 0;
    // The steps alternate between 1 and 13 days, giving pairs of neighbouring days 14 days apart.
    // This relies on checked going up by one before the continue in the body, or an invalid day
    // would upset the rhythm.
    for (QDate day(1850, 1, 1); day < QDate(2100, 1, 1); day = day.addDays(checked % 2 ? 1 : 13)) {
        const QDateTime expected(day, QTime(0, 0));
        const QString text = day.toString(QStringLiteral("dd.MM.yyyy"));
        const QDateTime read = Field(QVariant(text), QVariant(), &format).AsDate();
        ++checked;
        ASSERT_EQ(read.isValid(), expected.isValid()) << text.toStdString();
        // A zone whose clock skips midnight has no such moment that day.
        if (!expected.isValid())
            continue;
        EXPECT_EQ(read.date(), day) << text.toStdString();
        EXPECT_EQ(read.time(), QTime(0, 0)) << text.toStdString();
        // The same date and clock time can still be two moments if the offset from UTC differs, so
        // the moment itself is compared too.
        EXPECT_EQ(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << text.toStdString();
        EXPECT_EQ(Field(QVariant(QStringLiteral("x")), QVariant(text), &format).AsDate(), expected);
    }
    // The span has 91311 days and two out of 14 are tried, which makes about 13000 rounds. A loop
    // that ended early would otherwise pass unnoticed.
    EXPECT_GT(checked, 10000);
}

// A bare number such as 5 is looked up as a channel through the format; a text with dots or
// commas, such as 27.145, is a frequency and loses them. The getter also writes what it found back
// into Value, so the field is not const here.
TEST(GridValues, Frequencies) {
    TGridFormat format;
    format.FrequencyOfChannel = [](uint32_t channel, uint32_t &frequency) {
        if (channel == 0 || channel > 60)
            return false;
        frequency = 26995 + 10 * channel;
        return true;
    };
    struct Case {
        QVariant value;
        QVariant fallback;
        uint32_t result;
        QVariant stays;
    };
    // A channel leaves its frequency in the value, or the fallback where none is known; a text
    // with separators leaves its bare digits. Text that is neither answers the fallback but stays
    // as it was: "no frequency" is still there after 27195 was returned.
    const Case cases[] = {
        {T("5"), 0, 27045, QVariant(27045u)},
        {T("12"), 0, 27115, QVariant(27115u)},
        {T("99"), 40000, 40000, QVariant(40000)}, // no frequency has the channel: the fallback
        {T("27.145"), 0, 27145, T("27145")},
        {T("40,685"), 0, 40685, T("40685")},
        {T("2.400.000"), 0, 2400000, T("2400000")},
        {T("no frequency"), T("27.195"), 27195, T("no frequency")},
    };
    for (const Case &c : cases) {
        TGridField field = Field(c.value, c.fallback, &format);
        EXPECT_EQ(field.AsFrequency(), c.result) << c.value.toString().toStdString();
        EXPECT_EQ(field.Value.toString(), c.stays.toString()) << c.value.toString().toStdString();
    }
    // Without master frequencies every channel number takes the fallback.
    TGridField lonely = Field(T("5"), 27255, nullptr);
    EXPECT_EQ(lonely.AsFrequency(), 27255u);
}

TEST(GridValues, FormatFromTheSettingsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/Config")));
    {
        // Nothing has been written to the new folder, so these are the built-in values. The block
        // ends the life of defaults before a second object is built on the same folder.
        TCore_Parameter defaults(dir.path());
        const TGridFormat format = TGridFormat::FromParameter(defaults);
        EXPECT_EQ(format.TrueWord, QStringLiteral("Ja"));
        EXPECT_EQ(format.FalseWord, QStringLiteral("Nein"));
        EXPECT_EQ(format.DateFormat, QStringLiteral("DD.MM.YYYY"));
        EXPECT_EQ(format.DateSeparator, QLatin1Char('.'));
        EXPECT_EQ(format.TimeFormat, QStringLiteral("HH:NN:SS"));
        EXPECT_EQ(format.TimeSeparator, QLatin1Char(':'));
    }
    TCore_Parameter parameter(dir.path());
    parameter.TrueWord = QStringLiteral("Yes");
    parameter.FalseWord = QStringLiteral("No");
    parameter.DateFormat = QStringLiteral("YYYY/MM/DD");
    // The setting is a text, but the format holds a single character: the first one counts, so
    // "-x" gives a hyphen.
    parameter.DateSeparator = QStringLiteral("-x");
    parameter.TimeFormat = QStringLiteral("HH:NN");
    parameter.TimeSeparator = QStringLiteral(".");
    const TGridFormat format = TGridFormat::FromParameter(parameter);
    EXPECT_EQ(format.TrueWord, QStringLiteral("Yes"));
    EXPECT_EQ(format.DateSeparator, QLatin1Char('-'));
    EXPECT_EQ(format.TimeSeparator, QLatin1Char('.'));
    // The pattern says YYYY/MM/DD and the text has hyphens. It is read all the same, because the
    // slash in the pattern marks the place of the separator, and the separator itself is the
    // hyphen.
    EXPECT_EQ(Field(T("2012-12-24"), QVariant(), &format).AsDate(), Day(2012, 12, 24));
    EXPECT_EQ(Field(T("13.45"), QVariant(), &format).AsTime(), Clock(13, 45, 0));
    EXPECT_FALSE(Field(T("no"), true, &format).AsBoolean());
}
