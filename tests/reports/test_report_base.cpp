// The shared blocks of every report page: lap-time texts, heat captions and
// race terms, section codes, final-group texts, the event block, the info
// block, the style-sheet reference and the escaping of data texts.

#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "reports/HeaderManager.h"
#include "reports/ReportBase.h"
#include "reports/ReportConfigManager.h"

#include "ReportFakes.h"
#include "ReportPageObjects.h"
#include "race/RaceEngineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A page object whose template a test may choose.
class TTestPage : public TReport_Base {
public:
    using TReport_Base::TReport_Base;
    // The page gets the raw pointer itself, so a configuration on the test's stack must still
    // exist whenever the page reads it.
    void SetConfiguration(TReport_Configuration *configuration) { m_configuration = configuration; }
};

// Builds the report environment anew for each test on top of the race engine fixture. Pages,
// groups and heats come from the factory helpers, and their owners are locals of the test body, so
// they are gone before TearDown takes the services away.
class ReportBaseTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        // Must run first, because the environment below dereferences raceManager_ and the section
        // is reached through the base fixture.
        TRaceEngineFixture::SetUp();
        services_ = std::make_unique<TFakeReportServices>();
        TFakeReportTexts &texts = services_->ReportTextsToSet();
        // The expected captions and table cells below are put together from these texts, so a
        // changed entry here changes the expectations of several tests.
        for (auto [id, text] : std::initializer_list<std::pair<int, const char *>>{
                 {178, "Practice"}, {12362, "Warm-up"}, {12353, "Heat"}, {12375, "Final heat"}, {12374, "Final"},
                 {12416, "min."}, {12412, "Organiser:"}, {12413, "Date:"}, {12415, "Track:"}, {10377, "Confirmed"},
                 {10378, "Not confirmed"}, {10379, "Counted"}, {10380, "Not counted"}})
            texts.Set(id, QString::fromLatin1(text));
        configs_ = std::make_unique<TReport_ConfigManager>(*services_);
        header_ = std::make_unique<TReport_HeaderManager>(*services_);
        // The environment is made from the services, race manager, configuration manager and
        // header manager, so all four have to exist by now.
        env_ = std::make_unique<TReport_Environment>(
            TReport_Environment{*services_, *raceManager_, *configs_, *header_});
        // This code returns as the pilot's section code and as the first part of the page title,
        // "EL - Blue - Heat 3".
        Section().SetCode(QStringLiteral("EL"));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the environment goes before the objects it was
        // made from, and the base fixture with the race manager goes last.
        env_.reset();
        header_.reset();
        configs_.reset();
        services_.reset();
        TRaceEngineFixture::TearDown();
    }

    // Binds the fixture's section to the page, which the section codes and the title need. A test
    // that wants an unbound page constructs TTestPage directly.
    std::unique_ptr<TTestPage> Page()
    {
        auto page = std::make_unique<TTestPage>(*env_);
        page->BindSection(&Section());
        return page;
    }

    // The name "Blue" shows up in practice, warm-up and qualifying captions, while finals are
    // captioned by their letter instead.
    std::unique_ptr<TQOR_Group> Group(TGroupType raceType)
    {
        auto group = NewPageGroup(*engine_, Section(), raceType);
        group->SetName(QStringLiteral("Blue"));
        return group;
    }
    std::unique_ptr<TQOR_Heat> Heat(uint32_t number, bool warmUp = false) { return NewPageHeat(*engine_, number, warmUp); }

    std::unique_ptr<TFakeReportServices> services_;
    std::unique_ptr<TReport_ConfigManager> configs_;
    std::unique_ptr<TReport_HeaderManager> header_;
    std::unique_ptr<TReport_Environment> env_;
};

TEST(ReportDataTextTest, EscapesMarkupAndTokenStart)
{
    // The ampersand of an inserted entity must not be escaped a second time: "<" becomes "&lt;",
    // not "&amp;lt;". Escaping the opening bracket alone is enough to stop data text from reading
    // as a "[$...]" token, so "]" stays.
    EXPECT_EQ(ReportDataText(QStringLiteral("<b>&\"[$REPORT_DATA]")),
              QStringLiteral("&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]"));
    // Umlauts and the single quote pass through unchanged.
    EXPECT_EQ(ReportDataText(QStringLiteral("Müller 'Jo'")), QStringLiteral("Müller 'Jo'"));
    EXPECT_EQ(ReportDataText(QString()), QString());
}

TEST(ReportLapTimeTest, MinutesAndSecondsWithoutHours)
{
    // Minutes appear once there is at least one: 59999 ms stays "59.999". The table expects one
    // minute with a single digit (65123 ms gives "1:05.123") but two minutes padded (125123 ms
    // gives "02:05.123"). Seconds always have two digits and milliseconds three.
    const struct {
        uint32_t ms;
        const char *text;
    } cases[] = {
        {5123, "05.123"},
        {65123, "1:05.123"},
        {125123, "02:05.123"},
        {3725123, "02:05.123"}, // 1 h 2 min 5.123 s: the hour drops out
        {0, "00.000"},
        {59999, "59.999"},
        {600001, "10:00.001"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TReport_Base::FormatLapTime(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

TEST_F(ReportBaseTest, ResetTextsAndProductLine)
{
    services_->SetProductText(QStringLiteral("QOR <Server> 1.0"));
    // No section is bound and nothing is built, so the checks see the bare starting state: title,
    // caption and info block hold a non-breaking space, while event block and info line are empty.
    TTestPage page(*env_);
    EXPECT_EQ(page.Title(), QStringLiteral("&nbsp;"));
    EXPECT_EQ(page.Caption(), QStringLiteral("&nbsp;"));
    EXPECT_EQ(page.InfoBlock(), QStringLiteral("&nbsp;"));
    EXPECT_TRUE(page.EventBlock().isEmpty());
    EXPECT_TRUE(page.InfoLine().isEmpty());
    EXPECT_EQ(page.Configuration(), nullptr);
    // The product text is escaped before it goes into the span; the markup around it is not.
    EXPECT_EQ(page.ProductLine(),
              QStringLiteral("Powered by Tavolen&nbsp;&nbsp;<span style=\"font-size: 8pt;\">QOR &lt;Server&gt; "
                             "1.0</span>&nbsp;"));
}

TEST_F(ReportBaseTest, HeatCaptionsByRaceType)
{
    TQOR_F_Scheme &finals = *Rule().GetFinalScheme();
    const struct {
        TGroupType raceType;
        uint8_t finalModeCode; // stored f_finalmode
        bool warmUp;
        // The online caption ignores group and heat. A final's warm-up drops the heat number in
        // modes 0 and 1, and mode 3 leaves just the final's name, warm-up or not. gtAll gives an
        // empty caption.
        const char *caption;
    } cases[] = {
        {TGroupType::gtOnline, 0, false, "Online Report"},
        {TGroupType::gtPractice, 0, false, "Blue - Practice 2"},
        {TGroupType::gtTraining, 0, false, "Blue - Warm-up 2"},
        {TGroupType::gtQualy, 0, false, "Blue - Heat 2"},
        {TGroupType::gtFinal, 0, false, "Final - A - Final heat 2"},
        {TGroupType::gtFinal, 0, true, "Final - A - Warm-up"},
        {TGroupType::gtFinal, 2, false, "Final - A - Final heat 2"},
        {TGroupType::gtFinal, 1, true, "Final - A - Warm-up"},
        {TGroupType::gtFinal, 3, false, "Final - A"},
        {TGroupType::gtFinal, 3, true, "Final - A"},
        {TGroupType::gtAll, 0, false, ""},
    };
    auto page = Page();
    for (const auto &c : cases) {
        // The final scheme is shared by all rows, so the mode is set for each one, or a row would
        // inherit the mode of the row before.
        finals.SetFinalModeCode(c.finalModeCode);
        auto group = Group(c.raceType);
        auto heat = Heat(2, c.warmUp);
        EXPECT_EQ(page->GetHeatCaption(*group, *heat), QString::fromUtf8(c.caption))
            << int(c.raceType) << " mode " << int(c.finalModeCode) << " warm-up " << c.warmUp;
    }
}

TEST_F(ReportBaseTest, CaptionEscapesTheGroupName)
{
    auto group = Group(TGroupType::gtQualy);
    group->SetName(QStringLiteral("<i>[x]"));
    auto heat = Heat(1);
    // Here the bracket is escaped although no "$" follows it, so the rule covers more than real
    // token starts.
    EXPECT_EQ(Page()->GetHeatCaption(*group, *heat), QStringLiteral("&lt;i&gt;&#91;x] - Heat 1"));
}

TEST_F(ReportBaseTest, RaceTermInWholeMinutes)
{
    // 479 seconds are 7 minutes and 59 seconds; the expected "7 min." shows that the rest is cut
    // off and not rounded.
    Scheme(TGroupType::gtQualy).SetRaceTime(DurationFromSeconds(7 * 60 + 59));
    auto page = Page();
    auto qualy = Group(TGroupType::gtQualy);
    auto heat = Heat(1);
    EXPECT_EQ(page->GetRaceTermText(*qualy, *heat), QStringLiteral("7 min."));
    // A race type without a scheme of its own: 500 s.
    auto other = Group(TGroupType::gtAll);
    // 500 / 60 is 8.33, cut down to 8.
    EXPECT_EQ(page->GetRaceTermText(*other, *heat), QStringLiteral("8 min."));
    auto online = Group(TGroupType::gtOnline);
    EXPECT_EQ(page->GetRaceTermText(*online, *heat), QStringLiteral("0 min."));

    TQOR_F_Scheme &finals = *Rule().GetFinalScheme();
    finals.SetFinalModeCode(0);
    // A final's warm-up takes its term from the training time of the final scheme: 180 s gives 3
    // minutes.
    finals.SetTrainingTime(DurationFromSeconds(180));
    auto final = Group(TGroupType::gtFinal);
    auto warmUp = Heat(1, true);
    EXPECT_EQ(page->GetRaceTermText(*final, *warmUp), QStringLiteral("3 min."));
    // In mode 3 the same final group has no term in minutes, so the text falls to zero.
    finals.SetFinalModeCode(3);
    EXPECT_EQ(page->GetRaceTermText(*final, *heat), QStringLiteral("0 min."));
}

TEST_F(ReportBaseTest, PilotSectionCodes)
{
    auto page = Page();
    TQOR_UserAdds *own = Driver();
    own->SetSectionId(Section().GetKey());
    EXPECT_EQ(page->GetPilotSectionCode(*own), QStringLiteral("EL"));
    TQOR_UserAdds stranger(*engine_);
    // A section id that differs from the bound section's key gets a dash instead of a code.
    stranger.SetSectionId(Section().GetKey() + 100);
    EXPECT_EQ(page->GetPilotSectionCode(stranger), QStringLiteral("-"));

    // The combined "Open / Promo" rule: "0", "P" and "0+P".
    constexpr uint32_t kOpen = 71;
    constexpr uint32_t kPromo = 72;
    // With this rule type the code comes from the two combined keys: the key in slot 1 gives "0"
    // (a digit), the key in slot 2 gives "P".
    Rule().SetType(4);
    Rule().SetCombinedSectionKey(1, kOpen);
    Rule().SetCombinedSectionKey(2, kPromo);
    TQOR_User person(*engine_);
    auto open = std::make_unique<TQOR_UserAdds>(*engine_);
    open->SetSectionId(kOpen);
    open->SetInUse(true);
    // The pointer is taken before the move, since AddPilot takes over ownership and leaves the
    // local unique_ptr empty. It stays usable as long as person lives.
    TQOR_UserAdds *openRegistration = open.get();
    person.AddPilot(std::move(open));
    EXPECT_EQ(page->GetPilotSectionCode(*openRegistration), QStringLiteral("0"));
    auto promo = std::make_unique<TQOR_UserAdds>(*engine_);
    promo->SetSectionId(kPromo);
    promo->SetInUse(true);
    person.AddPilot(std::move(promo));
    // The registration asked about has not changed; its person now also has one in the other
    // section. The "0" check above therefore has to come before this one is added.
    EXPECT_EQ(page->GetPilotSectionCode(*openRegistration), QStringLiteral("0+P"));
    // This registration belongs to no person, so its own section alone decides the code.
    TQOR_UserAdds promoOnly(*engine_);
    promoOnly.SetSectionId(kPromo);
    EXPECT_EQ(page->GetPilotSectionCode(promoOnly), QStringLiteral("P"));
}

TEST_F(ReportBaseTest, FinalGroupTextForms)
{
    // 12353 in the report language, whatever the program language says.
    services_->GuiTextsToSet().Set(12353, QStringLiteral("GUI heat"));
    auto page = Page();
    TQOR_ReportData data;
    data.SetGroupValues(TGroupType::gtFinal, 1, 1, 2, 1); // letter B, level 2
    const struct {
        int form;
        // Forms 0 and 1 give the full text, 2 the letter alone and 3 an empty text that replaces
        // the caller's. The unknown form 7 hands the caller's text back.
        const char *text;
    } cases[] = {{0, "1/2 Final - B"}, {1, "1/2 Final - B"}, {2, "B"}, {3, ""}, {7, "kept"}};
    for (const auto &c : cases)
        EXPECT_EQ(page->GetFinalGroupText(data, c.form, QStringLiteral("kept")), QString::fromUtf8(c.text)) << c.form;
    // A level of -1 overrides the form: all four known forms then give the plain heat text.
    data.SetFinalLevel(-1);
    for (int form = 0; form <= 3; ++form)
        EXPECT_EQ(page->GetFinalGroupText(data, form), QStringLiteral("Heat")) << form;
}

TEST_F(ReportBaseTest, StyleSheetReferenceFollowsTheTemplate)
{
    auto page = Page();
    // Without a configuration the standard sheet is used. The call also has a side effect: it
    // reports the chosen sheet to the services, which the next line checks.
    EXPECT_EQ(page->GetStyleSheetRef(), QStringLiteral("Layout/CSS/qor.css"));
    EXPECT_EQ(services_->CurrentStyleSheet(), QStringLiteral("Layout/CSS/qor.css"));

    TReport_Configuration configuration(*services_);
    configuration.SetStyleSheet(QStringLiteral("abc.css"));
    // The default flag wins over a sheet name that is set, so "abc.css" takes effect only after
    // the flag is cleared.
    configuration.SetDefaultStyleSheet(true);
    page->SetConfiguration(&configuration);
    EXPECT_EQ(page->GetStyleSheetRef(), QStringLiteral("Layout/CSS/qor.css"));
    configuration.SetDefaultStyleSheet(false);
    EXPECT_EQ(page->GetStyleSheetRef(), QStringLiteral("Layout/CSS/abc.css"));
    EXPECT_EQ(services_->CurrentStyleSheet(), QStringLiteral("Layout/CSS/abc.css"));
}

TEST_F(ReportBaseTest, EventBlockWithoutLoadedEvent)
{
    // Key 0 stands for no loaded event; with another key the placeholder rows expected below would
    // not be a fair check.
    ASSERT_EQ(raceManager_->GetCurrentEvent().GetKey(), 0u);
    auto page = Page();
    EXPECT_TRUE(page->BuildHeaderBlock());
    const QString block = page->EventBlock();
    // One placeholder each for organiser, date and track. The block is still built and reported as
    // a success.
    EXPECT_EQ(block.count(QStringLiteral("<td>- ! -</td>")), 3);
    EXPECT_TRUE(block.startsWith(QStringLiteral(
        "<table class=\"tabledata\" width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>\r\n"
        "<td width=\"100\">Organiser:</td>\r\n<td>- ! -</td>\r\n</tr>\r\n")));
    EXPECT_TRUE(block.endsWith(QStringLiteral(
        "<tr>\r\n<td width=\"100\">&nbsp;</td>\r\n<td>&nbsp;</td>\r\n</tr>\r\n</table>\r\n")));
}

TEST_F(ReportBaseTest, EventBlockShowsDataAsText)
{
    TQOR_Event &event = raceManager_->GetCurrentEvent();
    // A key other than 0 makes the event count as loaded, so its data replaces the placeholders.
    event.SetKey(5);
    event.SetEventName(QStringLiteral("Cup & [$QOR_INFO]"));
    event.SetHostName(QStringLiteral("<b>&\"[$REPORT_DATA]"));
    // Qt turns the invalid time of a valid date into midnight. Start and end fall on the same day,
    // and the block shows that day once rather than as a range.
    event.SetDates(QDateTime(QDate(2013, 5, 4), QTime()), QDateTime(QDate(2013, 5, 4), QTime()));
    auto page = Page();
    EXPECT_EQ(page->EventName(), QStringLiteral("Cup &amp; &#91;$QOR_INFO]"));
    EXPECT_TRUE(page->BuildHeaderBlock());
    EXPECT_TRUE(page->EventBlock().contains(QStringLiteral("<td>&lt;b&gt;&amp;&quot;&#91;$REPORT_DATA]</td>\r\n")));
    EXPECT_TRUE(page->EventBlock().contains(QStringLiteral("<td>04.05.2013</td>\r\n")));
    EXPECT_FALSE(page->EventBlock().contains(QStringLiteral("- ! -")));
    // Puts the shared event of the race manager back to the state of no loaded event.
    event.SetKey(0);
}

TEST_F(ReportBaseTest, HeatDataTexts)
{
    auto page = Page();
    // A missing heat data pointer is allowed and gives an empty text.
    EXPECT_EQ(page->GetHeatTimeText(nullptr), QString());
    EXPECT_EQ(page->GetConfirmedText(nullptr), QString());
    EXPECT_EQ(page->GetStartModeText(nullptr), QString());
    TQOR_HeatData data(*engine_);
    data.SetStartTime(QDateTime(QDate(2013, 5, 4), QTime(14, 5, 33)));
    EXPECT_EQ(page->GetHeatTimeText(&data), QStringLiteral("04.05.2013 14:05:33"));
    // The two flags are set to opposite values and then swapped, so a text that reads the wrong
    // flag fails in either round.
    data.SetConfirmed(false);
    data.SetCounted(true);
    EXPECT_EQ(page->GetConfirmedText(&data), QStringLiteral("Not confirmed"));
    EXPECT_EQ(page->GetCountedText(&data), QStringLiteral("Counted"));
    data.SetConfirmed(true);
    data.SetCounted(false);
    EXPECT_EQ(page->GetConfirmedText(&data), QStringLiteral("Confirmed"));
    EXPECT_EQ(page->GetCountedText(&data), QStringLiteral("Not counted"));
}

TEST_F(ReportBaseTest, InfoBlockAndTableFrame)
{
    auto page = Page();
    page->SetInfoLine(QStringLiteral("LINE"));
    EXPECT_EQ(page->InfoLine(), QStringLiteral("LINE"));
    // The info line itself stays plain; the block getter shows it wrapped in its own table.
    EXPECT_EQ(page->InfoBlock(),
              QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
                             "style=\"padding-bottom:5;\">\r\n  <tr>\r\n    <td class=\"report_info\">\r\nLINE\r\n"
                             "    </td>\r\n  </tr>\r\n</table>\r\n"));
    const QString frame = page->BuildTableFrame();
    EXPECT_TRUE(frame.startsWith(QStringLiteral(
        "<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n<tr>\r\n"
        "<td class=\"tableborder\" width=\"100%\">\r\n")));
    EXPECT_TRUE(frame.endsWith(QStringLiteral("</table>\r\n</td>\r\n</tr>\r\n</table>\r\n<br>\r\n")));
}

TEST_F(ReportBaseTest, HeatInfoSetsCaptionTitleAndInfoBlock)
{
    auto page = Page();
    auto group = Group(TGroupType::gtQualy);
    auto heat = Heat(3);
    // Everything checked below is filled by this one call, so a failure ends the test here.
    ASSERT_TRUE(page->BuildHeatHeader(*group, *heat));
    EXPECT_EQ(page->Caption(), QStringLiteral("Blue - Heat 3"));
    // The title is the section code followed by the caption.
    EXPECT_EQ(page->Title(), QStringLiteral("EL - Blue - Heat 3"));
    EXPECT_TRUE(page->InfoBlock().contains(QStringLiteral("report_info")));
    EXPECT_TRUE(page->EventBlock().contains(QStringLiteral("Organiser:")));
    // This test sets no event key, yet expects no placeholder, unlike the block BuildHeaderBlock
    // gives when no event is loaded.
    EXPECT_FALSE(page->EventBlock().contains(QStringLiteral("- ! -")));
}

} // namespace
