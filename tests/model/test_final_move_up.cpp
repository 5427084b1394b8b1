// Moving drivers up from the lower finals into the higher ones: the branches
// of the selection, the letter cycle, full and missing targets, undoing a
// move-up and what blocks it, reopening the lower finals, and move-ups that
// fail as a whole.

#include "FinalsFixture.h"

#include "common/TextSource.h"
#include "model/ConflictMsg.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Result.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

constexpr int kFinalFigures = 3;

class FinalMoveUpTest : public FinalsFixture {
protected:
    // The A final takes ranks 1-4 directly; two 1/2 finals take 5, 7 ... 15
    // and 6, 8 ... 16. Four move up from each 1/2 final, two more by the
    // better result.
    void Build(const QString &lettersA = QStringLiteral("A"), uint32_t directA = 4, uint16_t maxDrivers = 14,
               int qualified = 16)
    {
        Ladder(lettersA, QStringLiteral("B"), QStringLiteral("-"), directA, 6, 0, maxDrivers);
        Scheme().SetMoveUps({4, 0, 0, 0});
        Scheme().SetMoveUpsBetter({2, 0, 0, 0});
        Qualify(qualified);
        ASSERT_TRUE(Manager().BuildFinals());
    }
    TQOR_Group *FinalA() { return Manager().FindGroup(1, 0); }
    TQOR_Group *HalfA() { return Manager().FindGroup(2, 0); }
    TQOR_Group *HalfB() { return Manager().FindGroup(2, 1); }

    // The final result of a driver: its laps (times all equal), also driven
    // in its heat of the group.
    void Result(int rank, uint32_t laps, const TQOR_Group *group)
    {
        Rank(rank).GetReportData(kFinalFigures)->SetLaps(laps);
        Rank(rank).GetReportData(kFinalFigures)->EndTime().SetMilliseconds(300000);
        if (TQOR_Heat *heat = Rank(rank).GetFinalHeat(group->GetKey(), 0))
            heat->GetLiveResult()->SetLaps(laps);
    }
    // 1/2 final A ranks its drivers in start order (30 laps down to 25),
    // 1/2 final B the other way round (16 best with 24 laps down to 19);
    // then every heat of the level is confirmed.
    void RunHalfFinals()
    {
        for (int i = 0; i < 6; ++i) {
            Result(5 + 2 * i, 30 - uint32_t(i), HalfA());
            Result(6 + 2 * i, 19 + uint32_t(i), HalfB());
        }
        for (TQOR_Group *group : {HalfA(), HalfB()})
            Confirm(*group);
    }
    static void Confirm(TQOR_Group &group)
    {
        for (int i = 0; i < group.GetFinalHeatCount(); ++i) {
            group.GetFinalHeats()[i]->GetHeatData()->SetConfirmed(true);
            group.GetFinalHeats()[i]->GetHeatData()->Update();
        }
    }
    // The ranks of the group's members behind its first `direct`, in the
    // order they entered.
    static std::vector<int> Movers(const TQOR_Group *group, int direct)
    {
        std::vector<int> ranks = Ranks(group);
        ranks.erase(ranks.begin(), ranks.begin() + std::min<size_t>(size_t(direct), ranks.size()));
        return ranks;
    }
    static std::set<int> MoverSet(const TQOR_Group *group, int direct)
    {
        const std::vector<int> ranks = Movers(group, direct);
        return {ranks.begin(), ranks.end()};
    }
    static void RunWet(TQOR_Group &group) { group.GetFinalHeats()[0]->GetHeatData()->SetRating(1); }
    // The 1/2 finals run (1/2 final A in the wet when asked), then the move-up
    // out of the given one.
    void RunAndMoveUp(bool wetA, TQOR_Group *from)
    {
        RunHalfFinals();
        if (wetA)
            RunWet(*HalfA());
        MoveUp(from);
    }

    // The row count of every table of the databases, as "schema.table".
    std::map<QString, int> TableRows()
    {
        QStringList tables;
        {
            TQueryGuard query(*engine_);
            query->SetSQL(QStringLiteral("SELECT \"schema\", \"name\" FROM pragma_table_list WHERE \"type\" = "
                                         "'table' AND \"name\" NOT LIKE 'sqlite%'"));
            query->Open();
            for (; !query->Eof(); query->Next())
                tables << QuoteIdentifier(query->FieldText(0)) + u'.' + QuoteIdentifier(query->FieldText(1));
        }
        std::map<QString, int> rows;
        for (const QString &table : tables) {
            TQueryGuard query(*engine_);
            query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + table);
            query->Open();
            rows[table] = query->FieldInt(0);
        }
        return rows;
    }

    std::vector<TQOR_Group *> MoveUp(TQOR_Group *group, uint8_t mode = 0)
    {
        auto received = Manager().MoveUp(group, mode);
        return received ? std::vector<TQOR_Group *>(received->begin(), received->end()) : std::vector<TQOR_Group *>{};
    }
};

const std::vector<int> kDirect{1, 2, 3, 4};

TEST(FinalLetterCycle, RunsInTurnOrAsASnake)
{
    auto letters = [](bool snake) {
        TRace_FinalManager::TLetterCycle cycle(3, snake);
        QString text;
        for (int i = 0; i < 8; ++i)
            text += GetFinalLetter(cycle.Next());
        return text;
    };
    EXPECT_EQ(letters(false), QStringLiteral("ABCABCAB"));
    EXPECT_EQ(letters(true), QStringLiteral("ABCCBAAB"));
}

TEST_F(FinalMoveUpTest, DryTheTopOfEachFinalAndTheBestOfTheNextPlacesMove)
{
    Build();
    RunHalfFinals();
    const std::vector<TQOR_Group *> received = MoveUp(HalfA());
    EXPECT_EQ(received, std::vector<TQOR_Group *>{FinalA()});
    // Places 5 and 6 of 1/2 final A (26, 25 laps) beat those of B (20, 19).
    EXPECT_EQ(Movers(FinalA(), 0), (std::vector<int>{1, 2, 3, 4, 5, 7, 9, 11, 13, 15, 16, 14, 12, 10}));
    // A moved-up driver keeps its seat in the lower final too.
    const std::set<TSeat> stored = StoredSeats();
    EXPECT_TRUE(stored.count({2, QStringLiteral("A"), 1005}));
    EXPECT_TRUE(stored.count({1, QStringLiteral("A"), 1005}));
    EXPECT_EQ(stored, MemorySeats());
    EXPECT_EQ(Rank(5).GetGroupPosition(TGroupType::gtFinal), 5);
    EXPECT_NE(Rank(5).GetFinalHeat(FinalA()->GetKey(), 0), nullptr);
}

// A registration keeps one final seat, which the move-up overwrites: each
// final's page numbers the driver by his seat in that final.
TEST_F(FinalMoveUpTest, AMovedUpDriverHasTheGridNumberOfEachFinalHeDrives)
{
    Build();
    RunHalfFinals();
    MoveUp(HalfA());
    const TQOR_UserAdds &mover = Rank(5);
    ASSERT_TRUE(FinalA()->ContainsParticipant(&mover));
    ASSERT_TRUE(HalfA()->ContainsParticipant(&mover));
    EXPECT_EQ(FinalA()->GetGridNumber(mover), 5);
    EXPECT_EQ(HalfA()->GetGridNumber(mover), 1);
    EXPECT_EQ(HalfA()->GetGridNumber(Rank(15)), 6);
    EXPECT_EQ(HalfB()->GetGridNumber(mover), 0);
}

// A 1/2 final of six moves its best two (seats 3 and 6) up into a main final
// of eight (seats 7 and 8). The registration's one final position holds the
// seat of whichever final numbered its drivers last: each final still finds,
// sorts, names in its conflict lines and stores every driver by the seat he
// holds in it, in either order.
class FinalSeatsTest : public FinalMoveUpTest {
protected:
    void SetUp() override
    {
        FinalMoveUpTest::SetUp();
        Ladder(QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("-"), 6, 6, 0, 8);
        Scheme().SetMoveUps({2, 0, 0, 0});
        Scheme().SetMoveUpsBetter({0, 0, 0, 0});
        Qualify(12);
        ASSERT_TRUE(Manager().BuildFinals());
        // Ranks 1, 7 and 9 share one frequency, ranks 2, 10 and 12 another.
        for (int rank = 1; rank <= 12; ++rank) {
            Rank(rank).SetFrequency(1, 30000 + 100 * uint32_t(rank));
            Rank(rank).SetActiveFrequency(1);
        }
        for (int rank : {1, 7, 9})
            Rank(rank).SetFrequency(1, 27145);
        for (int rank : {2, 10, 12})
            Rank(rank).SetFrequency(1, 40685);
        const std::vector<uint32_t> laps{20, 21, 30, 22, 23, 29}; // ranks 7 .. 12
        for (int i = 0; i < 6; ++i)
            Result(7 + i, laps[size_t(i)], HalfA());
        Confirm(*HalfA());
        MoveUp(HalfA());
        ASSERT_EQ(Ranks(FinalA()), (std::vector<int>{1, 2, 3, 4, 5, 6, 9, 12}));
        ASSERT_EQ(Ranks(HalfA()), (std::vector<int>{7, 8, 9, 10, 11, 12}));
    }

    // "Nr. a <> Nr. b" of every two-driver line of the group's own check.
    static std::set<QString> GroupConflicts(const TQOR_Group &group)
    {
        std::set<QString> lines;
        const auto list = group.BuildConflictList();
        for (int i = 0; i < list->Count(); ++i)
            lines.insert(list->Item(i)->GetText(TGroupType::gtFinal, kTexts, false).section(QStringLiteral(" >>> "), 0, 0));
        return lines;
    }
    // The same from the finals' check over all groups at once.
    std::set<QString> ManagerConflicts(const TQOR_Group &group)
    {
        std::set<QString> lines;
        const auto list = Manager().BuildConflictList();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Item(i)->GetGroup() == &group)
                lines.insert(list->Item(i)->GetText(kTexts).section(QStringLiteral(" : "), 1).section(
                    QStringLiteral(" >>> "), 0, 0));
        return lines;
    }
    // The p_pos of the driver's pilot row in the group.
    int StoredSeat(const TQOR_Group &group, int rank)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT \"p_pos\" FROM \"pilot\" WHERE \"group_id\" = ?1 AND \"pilot_id\" = ?2"));
        query->Params().BindInt(1, group.GetKey()).BindInt(2, kFirstKey + uint32_t(rank));
        query->Open();
        return query->Eof() ? -1 : query->FieldInt(0);
    }

    class TNoTexts : public ITextSource {
    public:
        QString GetText(int) const override { return QString(); }
    };
    static inline const TNoTexts kTexts{};
};

TEST_F(FinalSeatsTest, EachFinalNamesItsMoversByTheSeatTheyHoldInIt)
{
    const struct {
        const char *order;
        std::function<void()> numberLast;
    } orders[] = {
        {"the main final numbered its drivers last", [this] { FinalA()->RenumberPositions(); }},
        {"the 1/2 final numbered its drivers last", [this] { HalfA()->RenumberPositions(); }},
    };
    for (const auto &order : orders) {
        SCOPED_TRACE(order.order);
        order.numberLast();
        for (TQOR_Group *group : {FinalA(), HalfA()}) {
            SCOPED_TRACE(group == FinalA() ? "main final" : "1/2 final");
            for (int i = 0; i < group->GetParticipantCount(); ++i) {
                EXPECT_EQ(group->GetGridNumber(*group->GetParticipant(i)), i + 1);
                EXPECT_EQ(group->FindByPosition(uint8_t(i + 1)), group->GetParticipant(i)) << "seat " << i + 1;
            }
            EXPECT_EQ(group->FindByPosition(uint8_t(group->GetParticipantCount() + 1)), nullptr);
            EXPECT_EQ(group->FindByPosition(0), nullptr);

            // The start-position sort gives the start order back.
            group->SortByStartPosition();
            const QList<TQOR_UserAdds *> &ranking = group->GetRankingView();
            ASSERT_EQ(ranking.size(), group->GetParticipantCount());
            for (int i = 0; i < group->GetParticipantCount(); ++i)
                EXPECT_EQ(ranking[i], group->GetParticipant(i)) << "place " << i + 1;

            // The seats stored are the seats in this final.
            group->SavePositions();
            for (int i = 0; i < group->GetParticipantCount(); ++i)
                EXPECT_EQ(StoredSeat(*group, int(group->GetParticipant(i)->GetKey() - kFirstKey)), i + 1);
        }
        const std::set<QString> main{QStringLiteral("Nr. 1 <> Nr. 7"), QStringLiteral("Nr. 2 <> Nr. 8")};
        const std::set<QString> half{QStringLiteral("Nr. 1 <> Nr. 3"), QStringLiteral("Nr. 4 <> Nr. 6")};
        EXPECT_EQ(GroupConflicts(*FinalA()), main);
        EXPECT_EQ(GroupConflicts(*HalfA()), half);
        EXPECT_EQ(ManagerConflicts(*FinalA()), main);
        EXPECT_EQ(ManagerConflicts(*HalfA()), half);
    }
}

// Taken out of the main final again, a mover still sits in his 1/2 final:
// his final position is his seat there, so that he does not count as a
// driver seated in no final.
TEST_F(FinalSeatsTest, AnUndoneMoverKeepsTheSeatOfTheFinalHeCameFrom)
{
    ASSERT_TRUE(Manager().UndoMoveUp(HalfA()));
    EXPECT_EQ(Ranks(FinalA()), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Rank(9).GetGroupPosition(TGroupType::gtFinal), 3);
    EXPECT_EQ(Rank(12).GetGroupPosition(TGroupType::gtFinal), 6);
    EXPECT_EQ(HalfA()->FindByPosition(3), &Rank(9));
}

// Three 1/2 finals, dry, with better-result places: the best of each final
// and the next of each are sorted together, and n + 2u of them move (the
// better count and twice the move-up count), not n + u for every final.
TEST_F(FinalMoveUpTest, ThreeHalfFinalsMoveTheBetterCountAndTwiceTheMoveUps)
{
    Ladder(QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("-"), 4, 6, 0, 14);
    Scheme().SetMoveUps({1, 0, 0, 0});
    Scheme().SetMoveUpsBetter({1, 0, 0, 0});
    Qualify(22);
    ASSERT_TRUE(Manager().BuildFinals());
    ASSERT_EQ(Manager().CountGroupsAtLevel(2), 3);
    // Every driver's result follows the qualifying rank: the better rank,
    // the more laps.
    for (uint8_t letter = 0; letter < 3; ++letter) {
        TQOR_Group *half = Manager().FindGroup(2, letter);
        ASSERT_NE(half, nullptr);
        for (int rank : Ranks(half))
            Result(rank, uint32_t(100 - rank), half);
        Confirm(*half);
    }
    MoveUp(HalfA());
    // The three winners (5, 6, 7) beat the three runners-up: 1 + 2 x 1 move.
    EXPECT_EQ(Movers(FinalA(), 4), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(StoredSeats(), MemorySeats());
}

TEST_F(FinalMoveUpTest, WetEachFinalMovesItsShareOfTheBetterPlaces)
{
    Build();
    RunHalfFinals();
    RunWet(*HalfB());
    MoveUp(HalfA());
    EXPECT_EQ(MoverSet(FinalA(), 4), (std::set<int>{5, 7, 9, 11, 13, 16, 14, 12, 10, 8}));
}

TEST_F(FinalMoveUpTest, AFullFinalTakesNoMoreAndNothingIsReported)
{
    Build(QStringLiteral("A"), 4, 12);
    RunHalfFinals();
    const std::vector<TQOR_Group *> received = MoveUp(HalfA());
    EXPECT_EQ(received, std::vector<TQOR_Group *>{FinalA()});
    EXPECT_EQ(FinalA()->GetParticipantCount(), 12);
    EXPECT_TRUE(services_.messages.posts.empty());
}

TEST_F(FinalMoveUpTest, NothingMovesBeforeTheLevelIsDoneOrOutsideTheLadder)
{
    Build();
    RunHalfFinals();
    HalfB()->GetFinalHeats()[0]->GetHeatData()->SetConfirmed(false);
    EXPECT_TRUE(MoveUp(HalfA()).empty());
    EXPECT_EQ(Ranks(FinalA()), kDirect);
    // The extended mode and no finals move nobody; neither does the A final.
    EXPECT_EQ(Manager().MoveUp(HalfA(), 2), nullptr);
    EXPECT_EQ(Manager().MoveUp(HalfA(), 3), nullptr);
    EXPECT_TRUE(MoveUp(FinalA()).empty());
    // Without its section nothing is found.
    services_.sections.clear();
    EXPECT_EQ(Manager().MoveUp(HalfA(), 0), nullptr);
}

// Every row of the selection: the move-up type, the counts and the weather
// choose who moves and in which order. With the age-group finals the level-1
// age-group final (letter B) then takes the drivers of the age group.
TEST_F(FinalMoveUpTest, EachSelectionPicksItsDrivers)
{
    struct TCase {
        const char *name;
        uint16_t type;
        uint32_t better;
        bool wet;
        std::vector<int> movers; // in the order they enter the A final
        bool ageGroupFinal = false;
        uint8_t arrangement = 0; // the age group taken is this + 1
        uint8_t rankAll = 0;
        std::vector<int> intoAgeGroupFinal{};
    };
    const std::vector<int> topOfEach{5, 7, 9, 11, 16, 14, 12, 10};
    const TCase cases[] = {
        // Top of each final, sorted together.
        {"top of each", 0, 0, false, topOfEach},
        // Place by place, the better final's winner first.
        {"alternating", 2, 0, false, {5, 16, 7, 14, 9, 12, 11, 10}},
        // Place by place over the drivers with laps, 4 + 2 / 2 places.
        {"by place", 0, 2, true, {5, 16, 7, 14, 9, 12, 11, 10, 13, 8}},
        // The final ranking in its order, the A finalists already seated.
        {"by ranking", 1, 0, false, {5, 6, 7, 8}},
        // Age group 1 out of every final, the A final's rank 2 (no final
        // result yet) last.
        {"age group of every final", 0, 0, false, topOfEach, true, 0, 0, {9, 15, 16, 12, 2}},
        // Ranking all drivers: only from the lower finals, and not who is in
        // the A final already.
        {"age group not in the A final", 0, 0, false, topOfEach, true, 0, 1, {15}},
        {"second age group", 0, 0, false, topOfEach, true, 1, 0, {13, 6}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Scheme().SetFinalByAgeGroup(c.ageGroupFinal ? 1 : 0);
        Scheme().SetFinalByAgeArrangement(c.arrangement);
        Scheme().SetRankAllDrivers(c.rankAll);
        // The age-group final alone runs a warm-up heat.
        Scheme().SetFinalByAgeMode(1);
        Scheme().SetTrainingFinalAgeGroup(true);
        Build();
        ASSERT_EQ(Layout().size(), c.ageGroupFinal ? 4u : 3u);
        for (int r : {2, 9, 12, 15, 16})
            Rank(r).SetAgeGroup(1);
        for (int r : {6, 13})
            Rank(r).SetAgeGroup(2);
        Scheme().SetMoveUpType(c.type);
        Scheme().SetMoveUpsBetter({c.better, 0, 0, 0});
        for (int r = 1; r <= 16; ++r)
            Section().FinalClassification().Add(&Rank(r));
        RunAndMoveUp(c.wet, HalfB());
        EXPECT_EQ(Movers(FinalA(), 4), c.movers);
        const TQOR_Group *ageGroupFinal = Manager().FindGroup(1, 1);
        EXPECT_EQ(Ranks(ageGroupFinal), c.intoAgeGroupFinal);
        for (int r : c.intoAgeGroupFinal) {
            EXPECT_NE(Rank(r).GetFinalHeatByKind(ageGroupFinal->GetKey(), 1, HeatKind::kWarmUp), nullptr) << r;
            EXPECT_NE(Rank(r).GetFinalHeatByKind(ageGroupFinal->GetKey(), 1, HeatKind::kRace), nullptr) << r;
        }
        EXPECT_EQ(Rank(5).GetFinalHeatByKind(FinalA()->GetKey(), 1, HeatKind::kWarmUp), nullptr);
        EXPECT_EQ(StoredSeats(), MemorySeats());
    }
}

// Two A-level finals fed each by the 1/2 final of its letter.
TEST_F(FinalMoveUpTest, EqualLevelsFeedTheFinalOfTheSameLetter)
{
    struct TCase {
        const char *name;
        uint32_t better;
        bool wet;
        std::set<int> intoA;
        std::set<int> intoB;
    };
    const TCase cases[] = {
        {"only the group", 0, false, {5, 7, 9, 11}, {}},
        {"wet share", 2, true, {5, 7, 9, 11, 13}, {}},
        // Each its four, then the best two of the places 5 and 6 in turn.
        {"next best", 2, false, {5, 7, 9, 11, 13}, {16, 14, 12, 10, 15}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Build(QStringLiteral("B"), 2, 14);
        Scheme().SetMoveUpsBetter({c.better, 0, 0, 0});
        RunAndMoveUp(c.wet, HalfA());
        EXPECT_EQ(MoverSet(Manager().FindGroup(1, 0), 2), c.intoA);
        EXPECT_EQ(MoverSet(Manager().FindGroup(1, 1), 2), c.intoB);
    }
}

// The 1/2 finals built short by the optimisation share the places evenly.
// Three 1/2 finals are configured and two built: 5, 7 ... 15 and 6, 8 ... 16.
TEST_F(FinalMoveUpTest, AShortLevelSharesThePlacesEvenly)
{
    struct TCase {
        const char *name;
        const char *lettersA;
        uint32_t directA;
        uint16_t maxDrivers;
        uint32_t better;
        bool wet;
        std::vector<int> intoA; // in the order they enter
        std::vector<int> intoB;
    };
    const TCase cases[] = {
        // Two places of each final, place by place.
        {"evenly", "A", 4, 10, 0, false, {5, 16, 7, 14}, {}},
        // The even share and the best two of the rest, sorted together.
        {"with list", "A", 4, 10, 2, false, {5, 7, 9, 11, 16, 14}, {}},
        // Wet: each final's share of the better places too (2 + 2 / 2).
        {"wet evenly", "A", 4, 10, 2, true, {5, 16, 7, 14, 9, 12}, {}},
        // Two A-level finals (1, 3 and 2, 4 direct): the even share goes
        // A, B, A, B; then the best three of those not yet moved up follow
        // in the cycle (5 and 7 are in the A final already and do not count).
        {"not yet up", "B", 2, 6, 3, false, {5, 7, 9, 13}, {16, 14, 11}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Ladder(QString::fromLatin1(c.lettersA), QStringLiteral("C"), QStringLiteral("-"), c.directA, 6, 0,
               c.maxDrivers);
        Scheme().SetOptimize(1);
        Scheme().SetMoveUps({2, 0, 0, 0});
        Scheme().SetMoveUpsBetter({c.better, 0, 0, 0});
        Qualify(16);
        ASSERT_TRUE(Manager().BuildFinals());
        ASSERT_EQ(Ranks(HalfA()), (std::vector<int>{5, 7, 9, 11, 13, 15}));
        ASSERT_EQ(Ranks(HalfB()), (std::vector<int>{6, 8, 10, 12, 14, 16}));
        ASSERT_EQ(Manager().CountGroupsAtLevel(2), 2);
        RunAndMoveUp(c.wet, HalfA());
        EXPECT_EQ(Movers(FinalA(), int(c.directA)), c.intoA);
        EXPECT_EQ(Movers(Manager().FindGroup(1, 1), int(c.directA)), c.intoB);
        EXPECT_EQ(StoredSeats(), MemorySeats());
    }
}

// The ABC mode: the A final (ranks 1-4) and the empty B and C finals; the
// 1/2 finals' movers go round the letters, then B and C are filled up from
// the final ranking where the previous letter stopped.
TEST_F(FinalMoveUpTest, TheABCModeFillsTheLettersAfterAFromTheFinalRanking)
{
    Ladder(QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("-"), 4, 6, 0, 6);
    Scheme().SetFinalModeCode(2);
    Scheme().SetMoveUps({2, 0, 0, 0});
    Scheme().SetMoveUpsBetter({0, 0, 0, 0});
    Qualify(16);
    ASSERT_TRUE(Manager().BuildFinals());
    ASSERT_EQ(Layout(), (std::vector<QString>{"1/A", "1/B", "1/C", "2/A", "2/B"}));
    ASSERT_EQ(Ranks(FinalA()), kDirect);
    // A placeholder copy heads the final ranking (the section owns it): it
    // never takes a seat.
    TQOR_UserAdds *placeholder = &Section().AddTemporaryPilot(std::make_unique<TQOR_UserAdds>(*engine_, true));
    placeholder->SetKey(kFirstKey + 99);
    Section().FinalClassification().Add(placeholder);
    for (int r = 1; r <= 16; ++r)
        Section().FinalClassification().Add(&Rank(r));
    RunHalfFinals();

    const std::vector<TQOR_Group *> received = MoveUp(HalfA(), 1);
    TQOR_Group *finalB = Manager().FindGroup(1, 1);
    TQOR_Group *finalC = Manager().FindGroup(1, 2);
    EXPECT_EQ(received, (std::vector<TQOR_Group *>{FinalA(), finalB, finalC}));
    // The best two of each 1/2 final (5, 7, 16, 14) go A, B, C, A.
    EXPECT_EQ(Movers(FinalA(), 4), (std::vector<int>{5, 14}));
    // B is filled up to six from the ranking, passing over who sits at the
    // A level already; C goes on from rank 12, and 16 (moved up into C)
    // takes no second seat.
    EXPECT_EQ(Ranks(finalB), (std::vector<int>{7, 6, 8, 9, 10, 11}));
    EXPECT_EQ(Ranks(finalC), (std::vector<int>{16, 12, 13, 15}));
    EXPECT_EQ(StoredSeats(), MemorySeats());
    EXPECT_NE(Rank(12).GetFinalHeat(finalC->GetKey(), 0), nullptr);

    // Undone: the A final keeps its direct entries, B and C are empty again.
    ASSERT_TRUE(Manager().UndoMoveUp(HalfA()));
    EXPECT_EQ(Ranks(FinalA()), kDirect);
    EXPECT_TRUE(Ranks(finalB).empty());
    EXPECT_TRUE(Ranks(finalC).empty());
    EXPECT_EQ(StoredSeats(), MemorySeats());
}

TEST_F(FinalMoveUpTest, UndoTakesTheMoversOutAgainAndTheStoredSeatsFollow)
{
    Build();
    RunHalfFinals();
    MoveUp(HalfA());
    ASSERT_EQ(FinalA()->GetParticipantCount(), 14);

    ASSERT_TRUE(Manager().UndoMoveUp(HalfA()));
    EXPECT_EQ(Ranks(FinalA()), kDirect);
    EXPECT_EQ(Rank(5).GetPilotKeyFull(1, 0, TGroupType::gtFinal), 0u);
    EXPECT_NE(Rank(5).GetPilotKeyFull(2, 0, TGroupType::gtFinal), 0u);
    // What the database holds is what the manager holds: loading the event
    // again gives the same groups and seats.
    EXPECT_EQ(StoredSeats(), MemorySeats());
    EXPECT_EQ(CountRows(QStringLiteral("pilot")), 16);
    EXPECT_EQ(CountRows(QStringLiteral("groups")), 3);

    // Moved up once more after the lower finals were reopened and confirmed.
    ASSERT_TRUE(Manager().ReopenLowerFinals(FinalA()));
    for (TQOR_Group *group : {HalfA(), HalfB()}) {
        EXPECT_FALSE(group->GetFinalHeats()[0]->GetHeatData()->IsConfirmed());
        EXPECT_EQ(Stored(QStringLiteral("heat_data"), group->GetFinalHeats()[0]->GetHeatData()->GetKey(),
                         QStringLiteral("confirmed")),
                  QStringLiteral("0"));
    }
    EXPECT_TRUE(MoveUp(HalfA()).empty());
    for (TQOR_Group *group : {HalfA(), HalfB()})
        Confirm(*group);
    MoveUp(HalfA());
    EXPECT_EQ(FinalA()->GetParticipantCount(), 14);
    EXPECT_EQ(StoredSeats(), MemorySeats());
}

TEST_F(FinalMoveUpTest, UndoLeavesAFinalThatRunsOrHasRun)
{
    struct TCase {
        const char *name;
        bool startHeat;
        TRaceState state;
    };
    const TCase cases[] = {{"started heat", true, TRaceState::rsIdle},
                           {"racing in the window", false, TRaceState::rsStarted},
                           {"race over in the window", false, TRaceState::rsRaceOver}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Build();
        RunHalfFinals();
        MoveUp(HalfA());
        if (c.startHeat)
            FinalA()->GetFinalHeats()[0]->GetHeatData()->SetStarted(true);
        Manager().SetCurrentGroup(FinalA());
        services_.raceKind = 4;
        services_.raceState = c.state;
        EXPECT_FALSE(Manager().UndoMoveUp(HalfA()));
        EXPECT_EQ(FinalA()->GetParticipantCount(), 14);
        EXPECT_EQ(StoredSeats(), MemorySeats());
    }
}

TEST_F(FinalMoveUpTest, UndoTellsTheWindowThatHasTheFinalPrepared)
{
    Build();
    RunHalfFinals();
    MoveUp(HalfA());
    Manager().SetCurrentGroup(FinalA());
    services_.raceKind = 4;
    services_.raceState = TRaceState::rsPrepared;
    ASSERT_TRUE(Manager().UndoMoveUp(HalfA()));
    ASSERT_EQ(recorder_.heard.size(), 1u);
    EXPECT_EQ(recorder_.heard[0], std::make_tuple(81, 10, int32_t(FinalA()->GetKey())));
}

TEST_F(FinalMoveUpTest, ADatabaseErrorMovesNobody)
{
    Build();
    RunHalfFinals();
    Drop(QStringLiteral("pilot"));
    EXPECT_EQ(Manager().MoveUp(HalfA(), 0), nullptr);
    EXPECT_EQ(Ranks(FinalA()), kDirect);
    EXPECT_EQ(Rank(5).GetPilotKeyFull(1, 0, TGroupType::gtFinal), 0u);
}

// A driver's final heats, list by list: the group's key and the heats it
// holds there (number, and "w" for a warm-up), of the final heats and, after
// a bar, of the final race heats.
QString FinalHeatsOf(const TQOR_UserAdds &driver)
{
    QStringList heats;
    for (const TQOR_FinalHeatList *lists : {driver.GetFinalHeats(), driver.GetFinalRaceHeats()}) {
        QString text;
        for (int i = 0; lists && i < lists->Count(); ++i) {
            const TQOR_HeatList *list = lists->Get(i);
            text += QStringLiteral(" %1:").arg(list->GetGroupKey());
            for (int h = 0; h < list->Count(); ++h)
                text += QString::number(list->Get(h)->GetHeatNumber())
                        + (list->Get(h)->IsWarmUp() ? QStringLiteral("w,") : QStringLiteral(","));
        }
        heats << text;
    }
    return heats.join(QStringLiteral(" |"));
}

// A move-up that fails, on its first seat or on the commit after all of
// them, leaves every driver as he was: in the final he came from, with his
// seat there as his final position and his pilot row of it, and with no heat
// of the final he was to move up to; nor does a row of the event database
// change.
TEST_F(FinalMoveUpTest, AFailedMoveUpLeavesEveryDriverInHisSeat)
{
    const struct {
        const char *name;
        std::function<void()> spoil;
    } failures[] = {
        {"the commit fails",
         [this] { sqlite3_commit_hook(engine_->GetDatabase().Handle(), [](void *) { return 1; }, nullptr); }},
        // (Last: the table stays dropped.)
        {"the first seat cannot be stored", [this] { Drop(QStringLiteral("pilot")); }},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        TearDown();
        SetUp();
        Build();
        RunHalfFinals();
        struct TState {
            uint8_t position;
            const TQOR_Track *track;
            uint32_t seatKey;
            bool operator==(const TState &) const = default;
        };
        std::vector<TState> before;
        for (int rank = 1; rank <= 16; ++rank)
            before.push_back({Rank(rank).GetGroupPosition(TGroupType::gtFinal), Rank(rank).GetTrack(),
                              Rank(rank).GetPilotKeyFull(2, rank % 2 ? 0 : 1, TGroupType::gtFinal)});
        const std::set<TSeat> seats = MemorySeats();
        std::vector<QString> heats;
        for (int rank = 1; rank <= 16; ++rank)
            heats.push_back(FinalHeatsOf(Rank(rank)));

        failure.spoil();
        const std::map<QString, int> rows = TableRows();
        EXPECT_EQ(Manager().MoveUp(HalfA(), 0), nullptr);
        sqlite3_commit_hook(engine_->GetDatabase().Handle(), nullptr, nullptr);

        EXPECT_EQ(MemorySeats(), seats);
        EXPECT_EQ(TableRows(), rows);
        for (int rank = 1; rank <= 16; ++rank) {
            const TState &was = before[size_t(rank - 1)];
            EXPECT_EQ(FinalHeatsOf(Rank(rank)), heats[size_t(rank - 1)]) << "rank " << rank;
            EXPECT_EQ(Rank(rank).GetFinalHeat(FinalA()->GetKey(), 0) != nullptr, rank <= 4) << "rank " << rank;
            EXPECT_EQ(Rank(rank).GetGroupPosition(TGroupType::gtFinal), was.position) << "rank " << rank;
            EXPECT_EQ(Rank(rank).GetTrack(), was.track) << "rank " << rank;
            EXPECT_EQ(Rank(rank).GetPilotKeyFull(2, rank % 2 ? 0 : 1, TGroupType::gtFinal), was.seatKey)
                << "rank " << rank;
            EXPECT_EQ(Rank(rank).GetPilotKeyFull(1, 0, TGroupType::gtFinal) != 0, rank <= 4) << "rank " << rank;
        }
    }
}

TEST_F(FinalMoveUpTest, AFailedUndoKeepsEveryMover)
{
    Build();
    RunHalfFinals();
    MoveUp(HalfA());
    const std::set<TSeat> before = MemorySeats();
    const uint32_t seat = Rank(5).GetPilotKeyFull(1, 0, TGroupType::gtFinal);
    Drop(QStringLiteral("pilot"));
    EXPECT_FALSE(Manager().UndoMoveUp(HalfA()));
    EXPECT_EQ(MemorySeats(), before);
    EXPECT_EQ(Rank(5).GetPilotKeyFull(1, 0, TGroupType::gtFinal), seat);
}

} // namespace
