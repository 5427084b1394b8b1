// The Top-N table of a heat page in a section with many more drivers than
// places: the page shows the phase table's own Top-N block, byte for byte,
// and builds no other row of the phase's ranking table (a rebuild writes
// every heat page of the section, and each would otherwise write the whole
// table again).

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Participant.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/RankingTable.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include "GeneratedEvent.h"
#include "HeatPages.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class HeatPageTopTableTest : public ::testing::Test {
protected:
    static TGeneratedEventSize Size()
    {
        TGeneratedEventSize size;
        size.sections = 1;
        size.driversPerSection = 36;
        size.driversPerGroup = 9;
        size.practiceHeats = 1;
        size.trainingHeats = 1;
        size.qualyHeats = 2;
        size.finals = 1;
        size.laps = 3;
        return size;
    }

    void SetUp() override
    {
        event_ = std::make_unique<TGeneratedReportEvent>(Size());
        event_->BuildTables();
    }

    TReport_Environment Environment() const
    {
        return TReport_Environment{event_->Services(), event_->Race(), event_->Configs(), event_->Header()};
    }

    // The phase's ranking table built whole, as its ranking page builds it.
    std::unique_ptr<TReport_PhaseTable> WholeTable(TGroupType raceType) const
    {
        std::unique_ptr<TReport_PhaseTable> table;
        switch (raceType) {
        case TGroupType::gtPractice: table = std::make_unique<TReport_PracticeTable>(Environment()); break;
        case TGroupType::gtTraining: table = std::make_unique<TReport_TrainingTable>(Environment()); break;
        default: table = std::make_unique<TReport_QualyTable>(Environment()); break;
        }
        table->Build(&event_->Section(0));
        return table;
    }

    static QString PageText(const QString &file)
    {
        QFile page(file);
        if (!page.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = page.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    }

    std::unique_ptr<TGeneratedReportEvent> event_;
};

TEST_F(HeatPageTopTableTest, AHeatPageShowsTheTablesTopBlockAndBuildsNoOtherRankingRow)
{
    TQOR_Section &section = event_->Section(0);
    // The second driver of the classification is excluded from the event:
    // a blank row in the full table, a driver's row among the first places.
    const TQOR_UserAddsList *qualified = section.Classification(TGroupType::gtQualy);
    ASSERT_NE(qualified, nullptr);
    ASSERT_GE(qualified->Count(), 2);
    TQOR_Participant *excluded = qualified->GetItem(1)->GetParticipant();
    ASSERT_NE(excluded, nullptr);
    excluded->SetPunishment(TQOR_Participant::PunishmentBit(6));

    for (int size : {10, 3, 50}) {
        event_->Race().RaceConfig().Top10TableSize = size;
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            SCOPED_TRACE(testing::Message() << "Top10TableSize " << size << ", race type " << int(raceType));
            const std::unique_ptr<TReport_PhaseTable> whole = WholeTable(raceType);
            TReport_Configuration *ranking = whole->Configuration();
            ASSERT_NE(ranking, nullptr);
            const QString top = whole->GetTopBlock();
            ASSERT_TRUE(top.contains(QStringLiteral("<tr>")));
            const int places = std::min(size, int(section.Classification(raceType)->Count()));

            int pages = 0;
            ForEachHeat(section, raceType, [&](TQOR_Group &group, TQOR_Heat &heat) {
                const int64_t rowsBefore = ranking->GetDataRowsBuilt();
                const QString file = MakeHeatPage(event_->Reports(), section, group, heat, raceType);
                ASSERT_NE(file, QStringLiteral("-"));
                ++pages;
                EXPECT_LE(ranking->GetDataRowsBuilt() - rowsBefore, places)
                    << "rows of the ranking table built for one heat page";
                EXPECT_TRUE(PageText(file).contains(top)) << file.toStdString();
            });
            EXPECT_GT(pages, 0);
        }
    }
}

} // namespace
