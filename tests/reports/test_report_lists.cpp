// The participant list and the group lists of a section over a real event
// database: the sort orders, the country filter of both lists, the numbering
// of group members, the transponder and section cells, the captions, which
// groups give a block, the shipped templates, and a section of 10,000
// drivers.

#include "reports/GroupList.h"
#include "reports/ParticipantList.h"

#include "common/NameOrder.h"
#include "common/TextCodec.h"
#include "model/Club.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"
#include "race/SectionManager.h"
#include "reports/ReportConfigManager.h"

#include "FrequencyDisplay.h"
#include "ReportProductionFixture.h"
#include "ReportTableRows.h"
#include "TestFiles.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace {

// Heading text ids of the test templates: kFirstListHeading + the column's
// index in kListColumns; each heading reads as the column name.
constexpr int kFirstListHeading = 91000;
// Key of the templates the fixture writes. WriteTemplate puts it into the file name as well
// (T90.tpl), and it stays clear of the keys 1 to 6 under which the shipped templates are looked
// up.
constexpr int kTestKey = 90;

// The order carries meaning: a column's index here gives its heading text id and its cell position
// in a group row. "Name" has index 6, so its heading id is 91006 and it is the seventh cell.
// Inserting a column in the middle shifts both for everything after it.
const QStringList kListColumns = {
    QStringLiteral("Nr"),         QStringLiteral("Liz"),        QStringLiteral("LizAddOn"),
    QStringLiteral("LizCountryCode"), QStringLiteral("LizLicenser"), QStringLiteral("PilotNumber"),
    QStringLiteral("Name"),       QStringLiteral("Nat"),        QStringLiteral("Club"),
    QStringLiteral("Sponsor"),    QStringLiteral("Comment"),    QStringLiteral("Team"),
    QStringLiteral("AgeGroup"),   QStringLiteral("TX1"),        QStringLiteral("TX2"),
    QStringLiteral("TX3"),        QStringLiteral("TX4"),        QStringLiteral("TempTX"),
    QStringLiteral("Freq"),       QStringLiteral("ResFreq1"),   QStringLiteral("ResFreq2"),
    QStringLiteral("ResFreq3"),   QStringLiteral("Model"),      QStringLiteral("Engine"),
    QStringLiteral("Body"),       QStringLiteral("Tyres"),      QStringLiteral("Radio"),
    QStringLiteral("Battery"),    QStringLiteral("AddOn"),      QStringLiteral("Section"),
    QStringLiteral("TextField1"), QStringLiteral("TextField2"), QStringLiteral("TextField3"),
    QStringLiteral("TextField4"), QStringLiteral("TextField5"), QStringLiteral("Conflicts"),
    QStringLiteral("FreqHistory")};

// The columns only the group list writes.
const QStringList kGroupOnly = {QStringLiteral("Section"),    QStringLiteral("TextField1"),
                                QStringLiteral("TextField2"), QStringLiteral("TextField3"),
                                QStringLiteral("TextField4"), QStringLiteral("TextField5"),
                                QStringLiteral("Conflicts"),  QStringLiteral("FreqHistory")};

// The columns of the participant template: the 37 of kListColumns without the 8 of kGroupOnly,
// which leaves 29. Those 8 stand at the end of kListColumns, so the other columns have the same
// index in both lists.
QStringList ParticipantColumns()
{
    QStringList columns = kListColumns;
    for (const QString &name : kGroupOnly)
        columns.removeAll(name);
    return columns;
}

// Collects the inner markup of the heading rows, told from other rows by their valign attribute.
// An empty result means that the text has no heading row, which the tests also use as a check.
QStringList HeaderRows(const QString &text)
{
    QStringList rows;
    // The match is lazy, so it stops at the first row end instead of running on to the last one,
    // and the dot has to match line breaks because the cells of a row may stand on lines of their
    // own.
    static const QRegularExpression row(QStringLiteral("<tr valign=\"top\">\r\n(.*?)</tr>\r\n"),
                                        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = row.globalMatch(text); it.hasNext();)
        rows << it.next().captured(1);
    return rows;
}

// The last name in a Name cell (the display name puts the first name "X"
// before or after it).
QString LastName(const QString &cell)
{
    // Drops each part that is exactly "X" and joins the rest, so "Berger X" and "X Berger" both
    // give "Berger" and a last name of several words keeps its blanks. A test driver must
    // therefore not have "X" as a last name.
    QStringList parts = cell.trimmed().split(u' ');
    parts.removeAll(QStringLiteral("X"));
    return parts.join(u' ');
}

// The captions of the group blocks, in order.
QStringList Captions(const QString &text)
{
    // Reads the caption cells by their class. A group that gives no block has no such cell, so the
    // result also tells which groups were written.
    QStringList captions;
    static const QRegularExpression caption(QStringLiteral("<td class=\"tableinfo\">(.*?)</td>"));
    for (auto it = caption.globalMatch(text); it.hasNext();)
        captions << it.next().captured(1);
    return captions;
}

// The texts of a shipped language file by id.
std::map<int, QString> ShippedEnglishTexts()
{
    // Each entry has the form id, bar, anything, equals sign, text. The file is split at CR LF
    // after decoding, and lines that do not fit the form are passed over without an error.
    std::map<int, QString> texts;
    const QString file = QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng");
    const QStringList lines = TextCodec::DecodeTextFile(TestFiles::ReadAll(file)).split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        const int bar = line.indexOf(u'|');
        const int equals = line.indexOf(u'=');
        // Skips lines without a bar or with nothing before it. The second test also covers a
        // missing equals sign, because indexOf then gives -1, which is below any bar position.
        if (bar <= 0 || equals < bar)
            continue;
        const QString head = line.left(bar).trimmed();
        bool ok = false;
        // Ids may be hexadecimal or decimal: "0x10|a=b" gives id 16 with the text "b", and
        // "10|a=b" gives id 10. The prefix is cut off before the conversion to base 16.
        const int id = head.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? head.mid(2).toInt(&ok, 16)
                                                                                 : head.toInt(&ok, 10);
        // The text runs from the first equals sign to the end of the line, so further equals signs
        // belong to it. If an id occurs twice, the later line wins.
        if (ok)
            texts[id] = line.mid(equals + 1);
    }
    return texts;
}

// Adds to the report fixture what the lists need: heading texts, three countries, one template per
// list type, and helpers that make drivers, clubs and groups. The model objects refer to each
// other by plain pointers, so the fixture keeps the owners of these objects as members and a test
// can pass raw pointers around until TearDown.
class ReportListsTest : public TReportProductionFixture {
protected:
    // The base class comes first, since the rest works on its reports_, race_ and engine_.
    // Templates and settings are in place before MakeManagers at the end, and tests fetch the
    // templates from configs_ after that.
    void SetUp() override
    {
        TReportProductionFixture::SetUp();
        // The texts the tests compare literally: the titles of the two lists and the name for
        // drivers without a country.
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {12351, "Participant list"}, {12392, "Group arrangement"}, {12500, "No country"}})
            reports_->SetReportText(id, QString::fromLatin1(text));
        // The same id is set again in the program's own texts, which are kept apart from the
        // report texts, so a lookup in either gives the same words.
        reports_->SetGuiText(12500, QStringLiteral("No country"));
        // Gives each column a heading equal to its name, under the id that WriteTemplate later
        // writes as TextKey.
        for (int i = 0; i < kListColumns.size(); ++i)
            reports_->SetReportText(kFirstListHeading + i, kListColumns[i]);

        // Each country gets two codes and a name, because the filter tests write the same country
        // as "de", "GER" and "germany" and expect one result.
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        for (auto [code1, code2, name] : std::initializer_list<std::array<const char *, 3>>{
                 {"DE", "GER", "Germany"}, {"AT", "AUT", "Austria"}, {"CH", "SUI", "Switzerland"}}) {
            auto country = std::make_unique<TQOR_Country>(*engine_);
            country->SetCode1(QString::fromLatin1(code1));
            country->SetCode2(QString::fromLatin1(code2));
            country->SetName(QString::fromLatin1(name));
            masterData_->Countries().Add(std::move(country), false);
        }
        // The race gets a plain pointer while the fixture stays the owner, which is why TearDown
        // has to take it back before the data is destroyed.
        race_->SetMasterData(masterData_.get());

        // The lists start from a section without participants; the
        // qualifying group of the race fixture stays as it is.
        Section().GetParticipantManager().Release();
        // A fixed starting value, so that tests which do not care about the order get rows by
        // name. The sorting tests overwrite it for each case.
        Config().SortOrder = ParticipantSortOrder::kName;
        WriteTemplate(QStringLiteral("Participants"), ParticipantColumns());
        WriteTemplate(QStringLiteral("Groups"), kListColumns);
        MakeManagers();
    }
    // Undoes SetUp in reverse: first the race lets go of the master data, then the data is
    // destroyed, and the base class comes last because the data was built on its engine.
    void TearDown() override
    {
        // race_ can still be null here when the base SetUp stopped early, as TearDown runs in that
        // case too.
        if (race_)
            race_->SetMasterData(nullptr);
        masterData_.reset();
        TReportProductionFixture::TearDown();
    }

    // Bundles the fixture's objects for a list's constructor. Tests make a new list for each
    // build, so no rows or title of an earlier build can slip into a check.
    TReport_Environment Env() { return TReport_Environment{*reports_, *race_, *configs_, *header_}; }

    // A test template of the folder: the columns in order, each visible,
    // enabled and left-aligned, headed by its name.
    void WriteTemplate(const QString &folder, const QStringList &columns, int key = kTestKey)
    {
        // The head of the template file. FieldCount has to agree with the number of field sections
        // that follow, so it is taken from the same list.
        QString text = QStringLiteral("[Template]\r\nName=Test\r\nTemplateKey=%1\r\nFieldCount=%2\r\n"
                                      "StyleSheet=test.css\r\n")
                           .arg(key)
                           .arg(columns.size());
        // Field sections count from 1 and Pos repeats that number, since arg replaces both places
        // of %1. TextKey uses the index in kListColumns and not the one in the given list, so a
        // column has the same heading id in both templates. A name missing from kListColumns would
        // give 90999, for which no heading is set.
        for (int i = 0; i < columns.size(); ++i)
            text += QStringLiteral("[Field%1]\r\nPos=%1\r\nName=%2\r\nTextKey=%3\r\nEnabled=1\r\nVisible=1\r\n")
                        .arg(i + 1)
                        .arg(columns[i])
                        .arg(kFirstListHeading + kListColumns.indexOf(columns[i]));
        // A failed assertion here leaves WriteTemplate but not its caller. The test is still
        // marked as failed.
        ASSERT_TRUE(WriteUtf16(programFolder_ + QStringLiteral("Config/Template/%1/T%2.tpl").arg(folder).arg(key),
                               text));
    }
    // Looks the template up by type and key. Both list types use the same kTestKey, so the type is
    // what tells their two templates apart.
    TReport_Configuration *ParticipantTemplate(int key = kTestKey) const
    {
        return configs_->FindByKey(TReport_TemplateType::Participants, key);
    }
    TReport_Configuration *GroupTemplate(int key = kTestKey) const
    {
        return configs_->FindByKey(TReport_TemplateType::Groups, key);
    }

    // A participant of the section with a person of its own ("<last> X").
    TQOR_UserAdds *Entrant(const QString &last, const QString &country = QString())
    {
        // The driver comes from the base fixture and already counts as a participant of the
        // section: tests build a list straight after this call and find the row.
        TQOR_UserAdds *driver = Driver();
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetLastName(last);
        person->SetFirstName(QStringLiteral("X"));
        person->SetCountry(country);
        // The registration keeps a plain pointer to the person. Moving the owner into persons_
        // afterwards does not move the person itself, so the pointer stays valid.
        driver->SetUser(person.get());
        driver->SetSectionId(Section().GetKey());
        persons_.push_back(std::move(person));
        return driver;
    }
    // Makes a club that lives as long as the fixture. The vector holds pointers to the clubs, so
    // adding more of them does not invalidate those returned earlier.
    TQOR_Club *Club(const QString &name)
    {
        clubs_.push_back(std::make_unique<TQOR_Club>(*engine_));
        clubs_.back()->SetName(name);
        return clubs_.back().get();
    }
    // A group of the phase in the section's manager with the members in
    // start order.
    TQOR_Group &PhaseGroup(TGroupType phase, const QString &name, const std::vector<TQOR_UserAdds *> &members)
    {
        // Finals are kept by the final manager and all other phases by the manager of their phase.
        // The group is handed over with its ownership, so from then on it may be reached only
        // through the pointer that AddLoadedGroup returns.
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(phase);
        group->SetName(name);
        group->SetSection(&Section());
        TQOR_Group *added = phase == TGroupType::gtFinal ? Section().GetFinalManager().AddLoadedGroup(std::move(group))
                                                         : Manager(phase).AddLoadedGroup(std::move(group));
        // The order of the vector becomes the start order and so the numbers in the Nr column. A
        // negative result would mean that the member was not taken, and the positions behind it
        // would be wrong.
        for (TQOR_UserAdds *member : members)
            EXPECT_GE(added->AppendParticipant(member, true), 0);
        return *added;
    }
    // A driver made for an unknown transponder during a heat.
    TQOR_UserAdds *Temporary(const QString &transponder)
    {
        // Such a driver has no person and is not entered in the section. The placeholder flag
        // marks him, and the group lists are expected to leave him out.
        temporaries_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        TQOR_UserAdds *driver = temporaries_.back().get();
        driver->SetTransponder1(transponder);
        driver->SetPlaceholder(true);
        return driver;
    }

    // The live settings of the race, not a copy: setting SortOrder through this reference affects
    // the next build.
    TCore_RaceConfig &Config() const { return race_->RaceConfig(); }

    // The cell of the column in a row written through a template with the
    // columns.
    static QString Cell(const QString &row, const QString &column, const QStringList &columns = kListColumns)
    {
        // The column list must be the one the template was written with, because the cell is found
        // by position alone. An unknown column gives index -1, and value then returns the default
        // "<no cell>", which matches no expected text, so the mistake shows up as a failure.
        return Cells(row).value(int(columns.indexOf(column)), QStringLiteral("<no cell>"));
    }
    // One column read down all rows, so a test can compare numbers, names or sections of a whole
    // list in a single check.
    static QStringList Column(const QStringList &rows, const QString &column, const QStringList &columns = kListColumns)
    {
        QStringList cells;
        for (const QString &row : rows)
            cells << Cell(row, column, columns);
        return cells;
    }
    // Reads the order from the section itself, not from the report. The tests use it to show that
    // building the participant list sorts the section's own participants. Each participant needs a
    // person here.
    QStringList ParticipantOrder() const
    {
        QStringList names;
        const TRace_ParticipantManager &participants = Section().GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i)
            names << participants.GetParticipant(i)->GetUser()->GetLastName();
        return names;
    }

    // Lent to the race as a plain pointer between SetUp and TearDown.
    std::unique_ptr<TCore_MasterData> masterData_;
    // Owners of the clubs from Club(), to which drivers hold pointers.
    std::vector<std::unique_ptr<TQOR_Club>> clubs_;
    // Owners of the temporary drivers. The section's manager does not have them as participants,
    // but groups point to them.
    std::vector<std::unique_ptr<TQOR_UserAdds>> temporaries_;
    // A section the race manager borrows; it outlives the race manager.
    std::unique_ptr<TQOR_Section> linked_;
    // Participants made in bulk, in memory only; they outlive the section.
    std::vector<std::unique_ptr<TQOR_User>> bulkPersons_;
    // Declared after the persons and so destroyed before them, since each registration points to
    // its person.
    std::vector<std::unique_ptr<TQOR_UserAdds>> bulkRegistrations_;
};

// ---- Participant list --------------------------------------------------------------------------

TEST_F(ReportListsTest, TheParticipantListFollowsEverySortOrderAndLeavesTheSectionInIt)
{
    // Equal keys (letter case aside) keep their order; a text that begins
    // another comes first.
    struct Entry {
        // One driver to register. The fields are the keys of the sort orders 1 to 5: name,
        // country, club, frequency and pilot number.
        const char *name;
        const char *country;
        const char *club; // none when empty
        uint32_t frequency; // active frequency 1; none for 0
        uint32_t pilotNumber;
    };
    // The values contain ties on purpose: "Alpha" and "alpha" agree in all keys once letter case
    // is ignored, and "de" and "DE" tie by country. "Alph" against "Alpha" and "Zeta" against
    // "Zeta RC" test that the shorter text comes first.
    const std::vector<Entry> entries = {{"delta", "de", "Zeta RC", 27145, 5}, {"Alpha", "AT", "alpha club", 27045, 3},
                                        {"charlie", "", "", 0, 9},           {"Bravo", "ch", "Beta", 40685, 1},
                                        {"alpha", "at", "Alpha Club", 27045, 3}, {"Alph", "DE", "Zeta", 35000, 2}};
    std::vector<TQOR_UserAdds *> drivers;
    for (const Entry &e : entries) {
        TQOR_UserAdds *driver = Entrant(QString::fromLatin1(e.name), QString::fromLatin1(e.country));
        if (*e.club)
            driver->SetClub(Club(QString::fromLatin1(e.club)));
        if (e.frequency != 0) {
            driver->SetFrequency(1, e.frequency);
            driver->SetActiveFrequency(1);
        } else {
            // Without an active frequency charlie counts as lowest in sort order 4, ahead of the
            // two drivers on 27045.
            driver->SetActiveFrequency(ActiveFrequency::kNone);
        }
        driver->SetPilotNr(e.pilotNumber);
        drivers.push_back(driver);
    }
    // An expected result: the names in row order for one value of the setting.
    struct Case {
        int sortOrder;
        QStringList order; // empty: no rows
    };
    const auto names = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *name : list)
            out << QString::fromLatin1(name);
        return out;
    };
    // By country (2), charlie without one leads, then AT, at, ch, de and DE. Here delta stays
    // before Alph because delta was registered first. By frequency (4) the keys run none, 27045,
    // 27045, 27145, 35000, 40685, and by pilot number (5) they run 1, 2, 3, 3, 5, 9.
    const std::vector<Case> cases = {
        {1, names({"Alph", "Alpha", "alpha", "Bravo", "charlie", "delta"})},
        {2, names({"charlie", "Alpha", "alpha", "Bravo", "delta", "Alph"})},
        {3, names({"charlie", "Alpha", "alpha", "Bravo", "Alph", "delta"})},
        {4, names({"charlie", "Alpha", "alpha", "delta", "Alph", "Bravo"})},
        {5, names({"Bravo", "Alph", "Alpha", "alpha", "delta", "charlie"})},
        {7, {}},
    };
    const QStringList columns = ParticipantColumns();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sortOrder);
        // Every case starts from the order of registration.
        TRace_ParticipantManager &participants = Section().GetParticipantManager();
        // A build sorts the section's own list, so without emptying it the order left by the last
        // case would decide the ties of this one. The drivers themselves live on and are entered
        // again.
        participants.Release();
        for (TQOR_UserAdds *driver : drivers)
            participants.AddParticipant(driver, 0);
        Config().SortOrder = c.sortOrder;

        TReport_Participant list(Env());
        ASSERT_TRUE(list.Build(ParticipantTemplate(), Section()));
        EXPECT_EQ(list.Title(), QStringLiteral("EL - Participant list"));
        const QString block = list.GetBlock();
        const QStringList rows = DataRows(block);
        if (c.order.isEmpty()) {
            // Another sort order gives no rows, no header and no event
            // block, and leaves the participants as they were.
            EXPECT_TRUE(rows.isEmpty());
            EXPECT_TRUE(HeaderRows(block).isEmpty());
            EXPECT_TRUE(list.EventBlock().isEmpty());
            EXPECT_EQ(ParticipantOrder(), names({"delta", "Alpha", "charlie", "Bravo", "alpha", "Alph"}));
            continue;
        }
        // A list with rows has its heading row once.
        EXPECT_EQ(HeaderRows(block).size(), 1);
        // The numbers count the rows after sorting, so they run from 1 to 6 whatever the order of
        // registration was.
        EXPECT_EQ(Column(rows, QStringLiteral("Nr"), columns),
                  (QStringList{"1.", "2.", "3.", "4.", "5.", "6."}));
        // The build leaves the sorted order behind in the section, where later users of the
        // participants see it.
        EXPECT_EQ(ParticipantOrder(), c.order);
        // The rows follow that order.
        QStringList rowNames;
        for (const QString &name : Column(rows, QStringLiteral("Name"), columns))
            rowNames << LastName(name);
        EXPECT_EQ(rowNames, c.order);
    }
}

// Names, countries and clubs sort the way people read them in the locale:
// Ç, Ł and Ø among the other letters, not after Z.
TEST_F(ReportListsTest, TheParticipantListSortsNamesAndClubsByTheLocalesCollation)
{
    // Registered out of order, so neither leaving the list as it is nor sorting by character code
    // gives an expected result. By code the order would be Adams, Zeller, Çelik, Østergaard,
    // Łukasz.
    const QStringList names{QStringLiteral("Çelik"), QStringLiteral("Østergaard"), QStringLiteral("Łukasz"),
                            QStringLiteral("Zeller"), QStringLiteral("Adams")};
    std::vector<TQOR_UserAdds *> drivers;
    for (const QString &name : names) {
        // Because the club starts with the driver's name, sorting by club has to give the same
        // order as sorting by name, and one expected list serves both.
        TQOR_UserAdds *driver = Entrant(name);
        // Each driver's club is named like the driver.
        driver->SetClub(Club(QStringLiteral("%1 RC").arg(name)));
        drivers.push_back(driver);
    }
    struct Case {
        QLocale locale;
        int sortOrder;
        QStringList order;
    };
    // German sorts the marked letters next to their base letters: Ç with C, Ł with L and Ø with O.
    const QStringList german{QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"),
                             QStringLiteral("Østergaard"), QStringLiteral("Zeller")};
    // Danish treats Ø as a letter of its own after Z, so Østergaard moves behind Zeller while the
    // rest stays.
    const QStringList danish{QStringLiteral("Adams"), QStringLiteral("Çelik"), QStringLiteral("Łukasz"),
                             QStringLiteral("Zeller"), QStringLiteral("Østergaard")};
    // The C locale is expected to give the German order, so it must not fall back to comparing
    // character codes.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), ParticipantSortOrder::kName, german},
        {QLocale(QLocale::German, QLocale::Germany), ParticipantSortOrder::kClub, german},
        {QLocale(QLocale::Danish, QLocale::Denmark), ParticipantSortOrder::kName, danish},
        {QLocale::c(), ParticipantSortOrder::kName, german},
    };
    const QStringList columns = ParticipantColumns();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " sort order " + std::to_string(c.sortOrder));
        // The locale applies to the whole process and not to one list, so it has to be reset
        // before the test can end.
        NameOrder::SetLocale(c.locale);
        TRace_ParticipantManager &participants = Section().GetParticipantManager();
        participants.Release();
        for (TQOR_UserAdds *driver : drivers)
            participants.AddParticipant(driver, 0);
        Config().SortOrder = c.sortOrder;

        TReport_Participant list(Env());
        // The result is kept and checked only after ResetLocale. An assertion directly on the call
        // would leave the test on failure with the locale still set, and later tests would sort by
        // it.
        const bool built = list.Build(ParticipantTemplate(), Section());
        NameOrder::ResetLocale();
        ASSERT_TRUE(built);
        EXPECT_EQ(ParticipantOrder(), c.order);
        QStringList rowNames;
        for (const QString &name : Column(DataRows(list.GetBlock()), QStringLiteral("Name"), columns))
            rowNames << LastName(name);
        EXPECT_EQ(rowNames, c.order);
    }
}

// One driver fills most kinds of cell at once: plain text, text with characters that mean
// something in markup, transponders with car numbers and frequencies. The test then goes through
// the row column by column.
TEST_F(ReportListsTest, TheParticipantListWritesEveryColumnOfTheDriver)
{
    // The angle brackets have to arrive escaped, as does the ampersand of the club below.
    TQOR_UserAdds *driver = Entrant(QStringLiteral("Berger <Jr>"), QStringLiteral("de"));
    driver->SetPilotNr(17);
    driver->SetClub(Club(QStringLiteral("RC & Friends")));
    // Only the opening bracket is expected to be written as a character reference. The closing one
    // stays as it is.
    driver->SetSponsor(QStringLiteral("[Shop]"));
    driver->SetModel(QStringLiteral("XB-4"));
    driver->SetTransponder1(QStringLiteral("4711"));
    // Car 3 for transponder slot 1, so the TX1 cell becomes "4711/3". The temporary transponder is
    // put together in the same way to "999/8".
    driver->SetCarId(1, 3);
    driver->SetTempTransponder(QStringLiteral("999"));
    driver->SetTempCarId(8);
    driver->SetFrequency(1, 27045);
    driver->SetFrequency(2, 27145);
    // With slot 2 active, Freq has to show 27145 as 27.145, and the first of the remaining
    // frequencies, 27045, moves to ResFreq1.
    driver->SetActiveFrequency(2);

    const QStringList columns = ParticipantColumns();
    TReport_Participant list(Env());
    ASSERT_TRUE(list.Build(ParticipantTemplate(), Section()));
    const QStringList rows = DataRows(list.GetBlock());
    ASSERT_EQ(rows.size(), 1);
    // Every column has its cell.
    EXPECT_EQ(Cells(rows[0]).size(), columns.size());
    EXPECT_EQ(Cells(HeaderRows(list.GetBlock()).value(0)).size(), columns.size());
    const QString row = rows[0];
    EXPECT_EQ(Cell(row, QStringLiteral("Nr"), columns), QStringLiteral("1."));
    EXPECT_EQ(Cell(row, QStringLiteral("PilotNumber"), columns), QStringLiteral("17"));
    EXPECT_TRUE(Cell(row, QStringLiteral("Name"), columns).contains(QStringLiteral("Berger &lt;Jr&gt;")));
    EXPECT_EQ(Cell(row, QStringLiteral("Nat"), columns), QStringLiteral("de"));
    EXPECT_EQ(Cell(row, QStringLiteral("Club"), columns), QStringLiteral("RC &amp; Friends"));
    EXPECT_EQ(Cell(row, QStringLiteral("Sponsor"), columns), QStringLiteral("&#91;Shop]"));
    EXPECT_EQ(Cell(row, QStringLiteral("Model"), columns), QStringLiteral("XB-4"));
    EXPECT_EQ(Cell(row, QStringLiteral("TX1"), columns), QStringLiteral("4711/3"));
    // An empty slot gives an empty cell in the participant list.
    EXPECT_EQ(Cell(row, QStringLiteral("TX2"), columns), QStringLiteral("&nbsp;"));
    EXPECT_EQ(Cell(row, QStringLiteral("TempTX"), columns), QStringLiteral("999/8"));
    // The frequencies in the program's language.
    EXPECT_EQ(Cell(row, QStringLiteral("Freq"), columns),
              ReportDataText(driver->GetFrequencyText(reports_->GuiTexts())));
    // The check before this one compares with the driver's own text function and would also pass
    // if both were wrong. This one holds the value itself.
    EXPECT_TRUE(Cell(row, QStringLiteral("Freq"), columns).contains(QStringLiteral("27.145")))
        << Cell(row, QStringLiteral("Freq"), columns).toStdString();
    EXPECT_TRUE(Cell(row, QStringLiteral("ResFreq1"), columns).contains(QStringLiteral("27.045")));
    // The info line is the section's display name in the block's frame.
    EXPECT_TRUE(list.GetBlock().startsWith(
        QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>\r\n"
                       "<td class=\"report_info\">\r\n")
        + list.SectionName() + QStringLiteral("\r\n</td>")));
    EXPECT_TRUE(list.GetBlock().endsWith(QStringLiteral("</table>\r\n<br>\r\n")));

    // Without a template the build fails.
    TReport_Participant none(Env());
    // A null template is a valid call that returns false, not a crash.
    EXPECT_FALSE(none.Build(nullptr, Section()));
}

// The frequency columns show the frequencies as the settings file says: the
// active one and the first of the others.
TEST_F(ReportListsTest, TheParticipantListShowsTheFrequenciesAsTheSavedDisplaySays)
{
    // A word for the channel display, set in the program's texts because the frequency cells are
    // written in the program's language.
    reports_->SetGuiText(12365, QStringLiteral("Channel"));
    TQOR_UserAdds *driver = Entrant(QStringLiteral("Berger"), QStringLiteral("de"));
    TChannelServices channels(*engine_);
    // Lives to the end of the test, so the channel data is in force for each build in the loop.
    TRaceServicesScope services(channels);
    const QStringList columns = ParticipantColumns();
    for (const TFrequencyDisplayCase &c : FrequencyDisplayCases()) {
        SCOPED_TRACE(testing::Message() << "display " << int(c.display) << " frequency " << c.value);
        // Declared inside the loop, so each case has its own settings file display and it does not
        // reach into the next case.
        const TFrequencyDisplayFromFile display(programFolder_, c.display);
        // Puts the case's value on the driver so that the active column and the first reserve
        // column both have to show it, as the two checks below expect.
        DriveOnFrequency(*driver, c.value);
        TReport_Participant list(Env());
        ASSERT_TRUE(list.Build(ParticipantTemplate(), Section()));
        const QStringList rows = DataRows(list.GetBlock());
        ASSERT_EQ(rows.size(), 1);
        // The expected text goes through the same escaping as cell text before it is compared. The
        // case table holds it as UTF-8.
        const QString text = ReportDataText(QString::fromUtf8(c.text));
        EXPECT_EQ(Cell(rows[0], QStringLiteral("Freq"), columns), text);
        EXPECT_EQ(Cell(rows[0], QStringLiteral("ResFreq1"), columns), text);
    }
}

// ---- Country lists -----------------------------------------------------------------------------

TEST_F(ReportListsTest, ACountryParticipantListSkipsOtherDriversAndACountryGroupListKeepsTheirPositions)
{
    // Codes and names in any letter case all resolve to one country.
    TQOR_UserAdds *a = Entrant(QStringLiteral("Adler"), QStringLiteral("de"));
    TQOR_UserAdds *b = Entrant(QStringLiteral("Bauer"), QStringLiteral("AT"));
    TQOR_UserAdds *c = Entrant(QStringLiteral("Cramer"), QStringLiteral("GER"));
    TQOR_UserAdds *d = Entrant(QStringLiteral("Dorn"), QStringLiteral("germany"));
    TQOR_UserAdds *e = Entrant(QStringLiteral("Eder"), QString());
    // The transponder is "10" and the driver's first letter, "10B" for Bauer, so a cell shows at
    // once whose row it is.
    for (TQOR_UserAdds *driver : {a, b, c, d, e})
        driver->SetTransponder1(QStringLiteral("10") + driver->GetUser()->GetLastName().left(1));
    // The one car number that is not left at its default. It makes "10B/4" the expected cell in
    // both kinds of group list.
    b->SetCarId(1, 4);

    const QStringList pcolumns = ParticipantColumns();
    // One country text as a caller might pass it, with the rows expected from the participant list
    // and from the group list.
    struct Case {
        QString country;
        QStringList participantNames; // first letters, in row order
        QStringList groupNumbers;     // Nr of each group row
        QStringList groupFull;        // first letters of the full rows ("" for a blank row)
    };
    // The two lists treat foreign drivers differently. For Germany the participant list leaves
    // them out and numbers A, C, D from 1 to 3. The group list keeps all five positions, so C
    // stays at 3 and D at 4, with blank rows for B and E.
    const std::vector<Case> cases = {
        {QStringLiteral("Germany"), {"A", "C", "D"}, {"1.", "2.", "3.", "4.", "5."}, {"A", "", "C", "D", ""}},
        {QStringLiteral("GERMANY "), {"A", "C", "D"}, {"1.", "2.", "3.", "4.", "5."}, {"A", "", "C", "D", ""}},
        {QStringLiteral("austria"), {"B"}, {"1.", "2.", "3.", "4.", "5."}, {"", "B", "", "", ""}},
        // Drivers without a country under the empty name and under "No
        // country", as the country lists group them.
        {QString(), {"E"}, {"1.", "2.", "3.", "4.", "5."}, {"", "", "", "", "E"}},
        {QStringLiteral("No country"), {"E"}, {"1.", "2.", "3.", "4.", "5."}, {"", "", "", "", "E"}},
    };
    // A single group with all five drivers serves all cases, since building a list leaves the
    // members in place.
    TQOR_Group &group = PhaseGroup(TGroupType::gtPractice, QStringLiteral("Heat A"), {a, b, c, d, e});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.country.toStdString());
        TReport_Participant list(Env());
        ASSERT_TRUE(list.BuildCountry(ParticipantTemplate(), Section(), k.country));
        const QStringList rows = DataRows(list.GetBlock());
        QStringList letters;
        for (const QString &name : Column(rows, QStringLiteral("Name"), pcolumns))
            letters << LastName(name).left(1);
        EXPECT_EQ(letters, k.participantNames);
        QStringList numbers;
        for (int i = 1; i <= k.participantNames.size(); ++i)
            numbers << QString::number(i) + u'.';
        // Numbers run over the rows written, without gaps for the drivers left out.
        EXPECT_EQ(Column(rows, QStringLiteral("Nr"), pcolumns), numbers);
        // The info line repeats the country text as it was passed in, not the name it resolved to:
        // "austria" keeps its small letter.
        EXPECT_EQ(list.InfoLine(), list.SectionName() + QStringLiteral("  :  ") + ReportDataText(k.country));

        TReport_Group groups(Env());
        ASSERT_TRUE(groups.BuildGroupCountry(GroupTemplate(), Section(), k.country, group));
        const QStringList grows = DataRows(groups.GetData());
        // All five numbers appear for each country, because a foreign driver still holds his start
        // position.
        EXPECT_EQ(Column(grows, QStringLiteral("Nr")), k.groupNumbers);
        QStringList full;
        for (const QString &row : grows) {
            const QString name = Cell(row, QStringLiteral("Name"));
            // A blank name cell turns into an empty string, so one list of letters shows both who
            // is in a row and which rows are blank.
            full << (name == QStringLiteral("&nbsp;") ? QString() : LastName(name).left(1));
            // A blank row carries its position only.
            if (name == QStringLiteral("&nbsp;")) {
                const QStringList cells = Cells(row);
                // All cells but one are blank, which with 37 columns means 36. Together with the
                // check on the Nr column, the one left can only be the position.
                EXPECT_EQ(cells.count(QStringLiteral("&nbsp;")), cells.size() - 1) << row.toStdString();
            }
        }
        EXPECT_EQ(full, k.groupFull);
    }

    // In the full rows of a country group list every transponder cell is
    // number, "/" and car number, also for an empty slot.
    TReport_Group austria(Env());
    // Bauer starts second and is the one Austrian, so the row at index 1 is the full one.
    ASSERT_TRUE(austria.BuildGroupCountry(GroupTemplate(), Section(), QStringLiteral("Austria"), group));
    const QString row = DataRows(austria.GetData()).value(1);
    EXPECT_EQ(Cell(row, QStringLiteral("TX1")), QStringLiteral("10B/4"));
    // An unset slot still gets the slash and car number 0 in this kind of list, unlike in the
    // plain list checked below.
    EXPECT_EQ(Cell(row, QStringLiteral("TX2")), QStringLiteral("/0"));
    EXPECT_EQ(Cell(row, QStringLiteral("TempTX")), QStringLiteral("/0"));
    // The normal group list leaves the empty slot empty.
    TReport_Group plain(Env());
    // The same driver through the plain build, so the difference in the cells comes from the kind
    // of list and not from his data.
    ASSERT_TRUE(plain.BuildGroup(GroupTemplate(), Section(), 0, group));
    const QString plainRow = DataRows(plain.GetData()).value(1);
    EXPECT_EQ(Cell(plainRow, QStringLiteral("TX1")), QStringLiteral("10B/4"));
    EXPECT_EQ(Cell(plainRow, QStringLiteral("TX2")), QStringLiteral("&nbsp;"));
    EXPECT_EQ(Cell(plainRow, QStringLiteral("TempTX")), QStringLiteral("&nbsp;"));
}

// The group without a German is left out altogether, whereas a foreign driver within a listed
// group still takes up a row.
TEST_F(ReportListsTest, ACountryHeatListLeavesOutTheGroupsWithoutADriverOfTheCountry)
{
    TQOR_UserAdds *de1 = Entrant(QStringLiteral("Adler"), QStringLiteral("DE"));
    TQOR_UserAdds *at1 = Entrant(QStringLiteral("Bauer"), QStringLiteral("AT"));
    TQOR_UserAdds *de2 = Entrant(QStringLiteral("Cramer"), QStringLiteral("DE"));
    // The German starts first in one group and second in the other, so both positions of a blank
    // row are covered. The group between them has no German.
    PhaseGroup(TGroupType::gtTraining, QStringLiteral("One"), {de1, at1});
    PhaseGroup(TGroupType::gtTraining, QStringLiteral("Two"), {at1});
    PhaseGroup(TGroupType::gtTraining, QStringLiteral("Three"), {at1, de2});

    TReport_Group list(Env());
    ASSERT_TRUE(list.BuildCountry(GroupTemplate(), Section(), QStringLiteral("Germany"), TGroupType::gtTraining));
    const QString data = list.GetData();
    EXPECT_EQ(Captions(data), (QStringList{QStringLiteral("Training - One"), QStringLiteral("Training - Three")}));
    // Two rows per block: the Austrian has a numbered blank row in each, and counting begins again
    // at 1 with the next group.
    EXPECT_EQ(Column(DataRows(data), QStringLiteral("Nr")), (QStringList{"1.", "2.", "1.", "2."}));
    EXPECT_EQ(list.InfoLine(), list.SectionName() + QStringLiteral("  :  Germany"));
    EXPECT_EQ(list.Title(), QStringLiteral("EL - Group arrangement"));
    // No empty group adds a line: two blocks, each followed by one CR LF,
    // inside the leading and trailing CR LF.
    EXPECT_TRUE(data.startsWith(QStringLiteral("\r\n<table class=\"tabledata\"")));
    EXPECT_TRUE(data.endsWith(QStringLiteral("</table>\r\n\r\n\r\n")));
    // Counts the tables as well as the captions, so a table without a caption would be noticed.
    EXPECT_EQ(data.count(QStringLiteral("<table class=\"tabledata\"")), 2);
}

// ---- Group lists -------------------------------------------------------------------------------

TEST_F(ReportListsTest, AMemberKeepsHisStartPositionAfterASkippedTemporaryDriver)
{
    // Named after their start positions; the second place goes to the temporary driver.
    TQOR_UserAdds *first = Entrant(QStringLiteral("First"));
    TQOR_UserAdds *third = Entrant(QStringLiteral("Third"));
    TQOR_UserAdds *fourth = Entrant(QStringLiteral("Fourth"));
    TQOR_Group &group =
        PhaseGroup(TGroupType::gtQualy, QStringLiteral("Q"), {first, Temporary(QStringLiteral("555")), third, fourth});
    TReport_Group list(Env());
    ASSERT_TRUE(list.BuildGroup(GroupTemplate(), Section(), 0, group));
    const QStringList rows = DataRows(list.GetData());
    // The temporary driver's row is missing, but his position is not given to the next one: after
    // 1 comes 3. This differs from foreign drivers in a country list, who keep a blank row.
    EXPECT_EQ(Column(rows, QStringLiteral("Nr")), (QStringList{"1.", "3.", "4."}));
    EXPECT_TRUE(Cell(rows.value(2), QStringLiteral("Name")).contains(QStringLiteral("Fourth")));
    // The rows alternate by rows written, not by position.
    EXPECT_TRUE(rows.value(0).startsWith(QStringLiteral("<td class=\"tabledata1\"")));
    // The row of position 3 is the second one written and so gets the second style. Going by
    // position it would have the first.
    EXPECT_TRUE(rows.value(1).startsWith(QStringLiteral("<td class=\"tabledata2\"")));
    EXPECT_TRUE(rows.value(2).startsWith(QStringLiteral("<td class=\"tabledata1\"")));
}

TEST_F(ReportListsTest, GroupsOfOnlyTemporaryOrForeignDriversGiveNoBlock)
{
    // One driver of the country asked for and one from elsewhere, so that a group can be built for
    // each reason to give no block.
    TQOR_UserAdds *home = Entrant(QStringLiteral("Home"), QStringLiteral("DE"));
    TQOR_UserAdds *guest = Entrant(QStringLiteral("Guest"), QStringLiteral("CH"));
    // No member has a registration in the section, so nothing can be listed from this group.
    TQOR_Group &temporaries =
        PhaseGroup(TGroupType::gtPractice, QStringLiteral("T"),
                   {Temporary(QStringLiteral("1")), Temporary(QStringLiteral("2"))});
    TQOR_Group &foreign = PhaseGroup(TGroupType::gtPractice, QStringLiteral("F"), {guest});
    // Mixed on purpose: one German is enough for the group to appear in the German list.
    PhaseGroup(TGroupType::gtPractice, QStringLiteral("H"), {home, guest});

    // Every group listed: the one of temporary drivers adds only its line
    // break; the others are written.
    TReport_Group all(Env());
    ASSERT_TRUE(all.BuildAll(GroupTemplate(), Section(), TGroupType::gtPractice));
    // Without a country filter the foreign driver's group is written like any other, and the
    // blocks follow the order in which the groups were added.
    EXPECT_EQ(Captions(all.GetData()), (QStringList{QStringLiteral("Practice - F"), QStringLiteral("Practice - H")}));
    // The first line break opens the data and the second is what the temporary drivers' group
    // leaves behind.
    EXPECT_TRUE(all.GetData().startsWith(QStringLiteral("\r\n\r\n<table class=\"tabledata\"")));

    TReport_Group one(Env());
    ASSERT_TRUE(one.BuildGroup(GroupTemplate(), Section(), 0, temporaries));
    // A group without a block leaves the break before it and the break after it. With a block the
    // same two breaks surround the table.
    EXPECT_EQ(one.GetData(), QStringLiteral("\r\n\r\n"));
    TReport_Group country(Env());
    ASSERT_TRUE(country.BuildGroupCountry(GroupTemplate(), Section(), QStringLiteral("Germany"), foreign));
    EXPECT_EQ(country.GetData(), QStringLiteral("\r\n\r\n"));
    TReport_Group byCountry(Env());
    ASSERT_TRUE(byCountry.BuildCountry(GroupTemplate(), Section(), QStringLiteral("Germany"), TGroupType::gtPractice));
    // Here the group with just the Swiss driver is gone too, although BuildAll wrote it above.
    EXPECT_EQ(Captions(byCountry.GetData()), QStringList{QStringLiteral("Practice - H")});
}

// Form 0 is phase and group name, and form 1 puts the section name in front of the same text. A
// final is named by its display name alone, without a phase in front.
TEST_F(ReportListsTest, CaptionsOfBothFormsForEveryPhase)
{
    TQOR_UserAdds *driver = Entrant(QStringLiteral("Driver"));
    TQOR_Group &practice = PhaseGroup(TGroupType::gtPractice, QStringLiteral("P <1>"), {driver});
    TQOR_Group &training = PhaseGroup(TGroupType::gtTraining, QStringLiteral("T & 1"), {driver});
    TQOR_Group &qualy = PhaseGroup(TGroupType::gtQualy, QStringLiteral("Q1"), {driver});
    // The group has no name of its own, so its caption has to come from GetDisplayName.
    TQOR_Group &final = PhaseGroup(TGroupType::gtFinal, QString(), {driver});
    const QString finalName = ReportDataText(final.GetDisplayName(reports_->ReportTexts()));
    // An empty name would let the comparison for the final pass without proving anything.
    ASSERT_FALSE(finalName.isEmpty());
    const std::vector<std::pair<TQOR_Group *, QString>> cases = {
        {&practice, QStringLiteral("Practice - P &lt;1&gt;")},
        {&training, QStringLiteral("Training - T &amp; 1")},
        {&qualy, QStringLiteral("Qualifying - Q1")},
        {&final, finalName},
    };
    // Each group is built twice, once per caption form, and the text of form 0 is used again as
    // the end of form 1.
    for (const auto &[group, form0] : cases) {
        SCOPED_TRACE(form0.toStdString());
        TReport_Group zero(Env());
        ASSERT_TRUE(zero.BuildGroup(GroupTemplate(), Section(), 0, *group));
        EXPECT_EQ(Captions(zero.GetData()), QStringList{form0});
        TReport_Group one(Env());
        ASSERT_TRUE(one.BuildGroup(GroupTemplate(), Section(), 1, *group));
        EXPECT_EQ(Captions(one.GetData()), QStringList{one.SectionName() + QStringLiteral(" - ") + form0});
        // Makes sure that the prefix compared above was real text.
        ASSERT_FALSE(one.SectionName().isEmpty());
        // One group: its block alone, without line breaks around it.
        EXPECT_TRUE(one.GetData().startsWith(QStringLiteral("\r\n<table class=\"tabledata\"")));
        EXPECT_TRUE(one.GetData().endsWith(QStringLiteral("</table>\r\n\r\n")));
    }
}

// The race type picks the manager whose groups are listed, and BuildSelected narrows these down to
// the groups passed in.
TEST_F(ReportListsTest, RaceTypesSelectTheirGroupsAndSelectedListsOnlyTheChosenOnes)
{
    TQOR_UserAdds *driver = Entrant(QStringLiteral("Driver"));
    PhaseGroup(TGroupType::gtPractice, QStringLiteral("P1"), {driver});
    TQOR_Group &f1 = PhaseGroup(TGroupType::gtFinal, QString(), {driver});
    // The letters run against the order of adding, so the test can tell the two apart: BuildAll is
    // expected to list the groups as added, not by letter.
    f1.SetLetterIndex(1);
    TQOR_Group &f2 = PhaseGroup(TGroupType::gtFinal, QString(), {driver});
    f2.SetLetterIndex(0);
    const QString name1 = ReportDataText(f1.GetDisplayName(reports_->ReportTexts()));
    const QString name2 = ReportDataText(f2.GetDisplayName(reports_->ReportTexts()));
    // The captions are the only sign of which group was written, so the two names must differ.
    ASSERT_NE(name1, name2);

    TReport_Group finals(Env());
    ASSERT_TRUE(finals.BuildAll(GroupTemplate(), Section(), TGroupType::gtFinal));
    EXPECT_EQ(Captions(finals.GetData()), (QStringList{name1, name2}));
    TReport_Group chosen(Env());
    // Selects the second final, so a build that ignored the selection or took the first group
    // would fail.
    ASSERT_TRUE(chosen.BuildSelected(GroupTemplate(), Section(), TGroupType::gtFinal, {&f2}));
    EXPECT_EQ(Captions(chosen.GetData()), QStringList{name2});
    // Another race type has no groups; the page still has its title.
    TReport_Group online(Env());
    ASSERT_TRUE(online.BuildAll(GroupTemplate(), Section(), TGroupType::gtOnline));
    // No groups is not an error: the build succeeds and the data holds nothing but the opening and
    // closing line breaks.
    EXPECT_EQ(online.GetData(), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(online.Title(), QStringLiteral("EL - Group arrangement"));
    EXPECT_FALSE(online.EventBlock().isEmpty());
    // Without a template every build fails.
    TReport_Group none(Env());
    // The missing template makes a build fail even for a race type that does have groups.
    EXPECT_FALSE(none.BuildAll(nullptr, Section(), TGroupType::gtPractice));
    EXPECT_FALSE(none.BuildGroup(nullptr, Section(), 0, f1));
    EXPECT_FALSE(none.BuildCountry(nullptr, Section(), QStringLiteral("Germany"), TGroupType::gtPractice));
}

TEST_F(ReportListsTest, TheSectionColumnShowsTheRegistrationsOwnSectionAndTheBlankColumnsStayEmpty)
{
    // Owned by the fixture, because the section manager receives a plain pointer and still holds
    // it when the test function has returned.
    linked_ = std::make_unique<TQOR_Section>(*engine_);
    TQOR_Section &linked = *linked_;
    // Derived from the key of the main section, so the two can never be equal.
    linked.SetKey(Section().GetKey() + 50);
    linked.SetCode(QStringLiteral("JR"));
    race_->GetSectionManager().AddSection(&linked);

    TQOR_UserAdds *own = Entrant(QStringLiteral("Own"));
    TQOR_UserAdds *other = Entrant(QStringLiteral("Linked"));
    // Entrant has just set the main section, so the id is changed afterwards. The driver still
    // joins a group of the main section below.
    other->SetSectionId(linked.GetKey());
    TQOR_UserAdds *lost = Entrant(QStringLiteral("Lost"));
    // An id that belongs to no section of the race: with main key k the linked section has k + 50
    // and this driver k + 1049. His cell is expected to show a dash.
    lost->SetSectionId(linked.GetKey() + 999);
    TQOR_Group &group = PhaseGroup(TGroupType::gtQualy, QStringLiteral("Q"), {own, other, lost});

    TReport_Group list(Env());
    ASSERT_TRUE(list.BuildGroup(GroupTemplate(), Section(), 0, group));
    const QStringList rows = DataRows(list.GetData());
    // The code comes from the section of the registration, not from the section that owns the
    // group, which would give "EL" three times.
    EXPECT_EQ(Column(rows, QStringLiteral("Section")), (QStringList{"EL", "JR", "-"}));
    // These columns are there to be filled in on paper or elsewhere, so they must exist with a
    // blank in each row.
    for (const QString &column : {QStringLiteral("TextField1"), QStringLiteral("TextField2"),
                                  QStringLiteral("TextField3"), QStringLiteral("TextField4"),
                                  QStringLiteral("TextField5"), QStringLiteral("Conflicts"),
                                  QStringLiteral("FreqHistory")})
        EXPECT_EQ(Column(rows, column), (QStringList{"&nbsp;", "&nbsp;", "&nbsp;"})) << column.toStdString();
    // Every row has a cell per column, under one header row.
    for (const QString &row : rows)
        EXPECT_EQ(Cells(row).size(), kListColumns.size());
    // The heading belongs to the block and is not repeated for the rows.
    EXPECT_EQ(HeaderRows(list.GetData()).size(), 1);
}

// ---- Shipped templates -------------------------------------------------------------------------

TEST_F(ReportListsTest, TheShippedListTemplatesWriteWholeRowsWithEnglishHeadings)
{
    // One German and one Austrian, so the country templates have something to leave out and still
    // give at least one row.
    TQOR_UserAdds *driver = Entrant(QStringLiteral("Driver"), QStringLiteral("DE"));
    driver->SetTransponder1(QStringLiteral("4711"));
    TQOR_UserAdds *guest = Entrant(QStringLiteral("Guest"), QStringLiteral("AT"));
    PhaseGroup(TGroupType::gtPractice, QStringLiteral("P1"), {driver, guest});
    // The real texts of the program, to prove that each text id used in a shipped template has an
    // English entry.
    const std::map<int, QString> english = ShippedEnglishTexts();

    // A shipped template by type and key. The flag says which value its printing type must have
    // and, for participants, which build is used.
    struct Case {
        uint8_t type;
        int key;
        bool perCountry;
    };
    for (const Case &c : std::vector<Case>{{TReport_TemplateType::Participants, 1, false},
                                          {TReport_TemplateType::Participants, 6, true},
                                          {TReport_TemplateType::Groups, 1, false},
                                          {TReport_TemplateType::Groups, 2, false},
                                          {TReport_TemplateType::Groups, 3, false},
                                          {TReport_TemplateType::Groups, 4, false},
                                          {TReport_TemplateType::Groups, 6, false}}) {
        // Type and key in one number, which names the template in a failure message.
        SCOPED_TRACE(c.type * 100 + c.key);
        TReport_Configuration *config = configs_->FindByKey(c.type, c.key);
        ASSERT_NE(config, nullptr);
        // Loading wrote nothing back: the file is as shipped.
        const QString relative = QDir(programFolder_).relativeFilePath(config->GetFileName());
        // The copy in the program folder is compared byte by byte with the source under the same
        // relative path, so even a change of line ends or encoding would be noticed.
        EXPECT_EQ(Bytes(config->GetFileName()), Bytes(QStringLiteral(QOR_DATA_DIR "/") + relative))
            << relative.toStdString();
        // The flag is compared with the number as 0 or 1. The group template with key 4 has 0
        // although it is built per country below.
        EXPECT_EQ(config->GetPrintingType(), c.perCountry);
        EXPECT_TRUE(english.count(config->GetTextKey())) << config->GetTextKey();
        QStringList shown;
        for (int i = 0; i < config->GetFieldCount(); ++i) {
            const TReport_ConfigItem *column = config->GetField(i);
            EXPECT_TRUE(english.count(column->GetTextKey())) << column->GetName().toStdString();
            // Every column of a list template is one the lists write.
            EXPECT_TRUE(kListColumns.contains(column->GetName())) << column->GetName().toStdString();
            if (c.type == TReport_TemplateType::Participants) {
                EXPECT_FALSE(kGroupOnly.contains(column->GetName())) << column->GetName().toStdString();
            }
            // Just the columns that give a cell: a hidden or disabled one gives none, and a
            // chapter is not a cell of the row. The length of this list is the expected cell
            // count.
            if (column->IsVisible() && column->IsEnabled() && !column->IsChapter())
                shown << column->GetName();
        }
        // A list without number or name would be useless however well formed its rows are.
        ASSERT_TRUE(shown.contains(QStringLiteral("Nr")));
        ASSERT_TRUE(shown.contains(QStringLiteral("Name")));

        QString text;
        if (c.type == TReport_TemplateType::Participants) {
            TReport_Participant list(Env());
            ASSERT_TRUE(c.perCountry ? list.BuildCountry(config, Section(), QStringLiteral("Germany"))
                                     : list.Build(config, Section()));
            text = list.GetBlock();
        } else {
            TReport_Group list(Env());
            const TGroupType practice = TGroupType::gtPractice;
            // For groups the key decides on the country build, since the printing type does not
            // tell it here.
            ASSERT_TRUE(c.key == 4 ? list.BuildCountry(config, Section(), QStringLiteral("Germany"), practice)
                                   : list.BuildAll(config, Section(), practice));
            text = list.GetData();
        }
        const QStringList rows = DataRows(text);
        // Without this the loop over the rows below would pass on an empty list.
        ASSERT_FALSE(rows.isEmpty());
        // Headings and rows are both measured against the template, so a column that appears in
        // just one of them is found.
        EXPECT_EQ(Cells(HeaderRows(text).value(0)).size(), shown.size());
        for (const QString &row : rows)
            EXPECT_EQ(Cells(row).size(), shown.size()) << row.toStdString();
    }
}

// ---- Hostile input -----------------------------------------------------------------------------

TEST_F(ReportListsTest, ASectionOfTenThousandDriversIsListedWhole)
{
    // Even, so in reversed order no driver already stands at his final place.
    constexpr int kDrivers = 10000;
    std::vector<std::unique_ptr<TQOR_User>> &persons = bulkPersons_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> &registrations = bulkRegistrations_;
    // The drivers are entered directly here, without Entrant.
    TRace_ParticipantManager &participants = Section().GetParticipantManager();
    // Registered in reverse name order: the sort moves every one of them.
    for (int i = kDrivers; i >= 1; --i) {
        // Persons and registrations are linked by key and by pointer alike, with keys from 100001
        // to 110000.
        persons.push_back(std::make_unique<TQOR_User>(*engine_));
        persons.back()->SetKey(uint32_t(100000 + i));
        // Padded to five digits so that text order equals number order: "D00002" comes before
        // "D10000", while unpadded "D2" would come after "D10000".
        persons.back()->SetLastName(QStringLiteral("D%1").arg(i, 5, 10, QLatin1Char('0')));
        registrations.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        registrations.back()->SetUserId(uint32_t(100000 + i));
        registrations.back()->SetUser(persons.back().get());
        registrations.back()->SetPilotNr(uint32_t(i));
        // Stops at the first driver who is not taken, instead of reporting thousands of follow-up
        // failures.
        ASSERT_GE(participants.AddParticipant(registrations.back().get(), 0), 0);
    }
    const QStringList columns = ParticipantColumns();
    TReport_Participant list(Env());
    ASSERT_TRUE(list.Build(ParticipantTemplate(), Section()));
    const QStringList rows = DataRows(list.GetBlock());
    // An assertion and not an expectation, as first() and last() below need a list that is not
    // empty.
    ASSERT_EQ(rows.size(), kDrivers);
    EXPECT_EQ(Cell(rows.first(), QStringLiteral("Nr"), columns), QStringLiteral("1."));
    // The number is written in full with five digits and without a thousands separator.
    EXPECT_EQ(Cell(rows.last(), QStringLiteral("Nr"), columns), QStringLiteral("10000."));
    EXPECT_TRUE(Cell(rows.first(), QStringLiteral("Name"), columns).contains(QStringLiteral("D00001")));
    EXPECT_TRUE(Cell(rows.last(), QStringLiteral("Name"), columns).contains(QStringLiteral("D10000")));
    // The pilot number equals the number in the name, so looking at both ends of the section shows
    // that its own order was turned round as well, not just the rows.
    EXPECT_EQ(participants.GetParticipant(0)->GetPilotNr(), 1u);
    EXPECT_EQ(participants.GetParticipant(kDrivers - 1)->GetPilotNr(), uint32_t(kDrivers));
}

} // namespace
