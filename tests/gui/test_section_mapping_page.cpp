// The section-mapping page of the import dialog, driven by control name:
// the archive's sections with the stored sections they go into, pre-matched
// by code, and the choice of a stored section for the focused row, which
// offers only the sections no other archive section has taken.

#include "NamedColumns.h"
#include "core/CurrentRowRule.h"
#include "database/ServerEngine.h"
#include "exchange/ImportItem.h"
#include "gui/exchange/SectionMappingPage.h"
#include "model/Parameter.h"
#include "model/Section.h"
#include "support/DialogControls.h"
#include "support/GridClicks.h"
#include "support/MapTexts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QStringList ComboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QList<uint> ComboValues(const QComboBox *box)
{
    QList<uint> values;
    for (int i = 0; i < box->count(); ++i)
        values << box->itemData(i).toUInt();
    return values;
}

// Stored sections Open (OP, key 5), Promo (PR, 7) and Electro (EL, 9); an
// archive with Open (op), Nitro (NI) and Promo (PR) sections.
class SectionMappingPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        engine = std::make_unique<TNexus_ServerEngine>(folder.path());
        sections = std::make_unique<TQOR_SectionList>(*engine);
        settings = std::make_unique<TCore_Parameter>(folder.path());
        AddSection(5, "Open", "OP");
        AddSection(7, "Promo", "PR");
        AddSection(9, "Electro", "EL");

        list.Add(101, QStringLiteral("Open archive"), QStringLiteral("op"));
        list.Add(102, QStringLiteral("Nitro"), QStringLiteral("NI"));
        list.Add(103, QStringLiteral("Promo archive"), QStringLiteral("PR"));

        page = std::make_unique<TSectionMappingPage>(texts, [] {
            TTableLineColors colors;
            colors.Line1 = QColor(0x10, 0x20, 0x30);
            colors.Line2 = QColor(0x40, 0x50, 0x60);
            return colors;
        }, *settings);
        page->resize(600, 400);
        page->show();
        grid = ControlOf<QTableView>(*page, "cxTableMapping");
        combo = ControlOf<QComboBox>(*page, "cbSection");
        ASSERT_TRUE(grid && combo);
    }

    void AddSection(uint32_t key, const char *name, const char *code)
    {
        auto section = std::make_unique<TQOR_Section>(*engine);
        section->SetKey(key);
        section->SetName(QString::fromUtf8(name));
        section->SetCode(QString::fromUtf8(code));
        sections->Add(std::move(section));
    }

    // The user picks the entry of that value from cbSection.
    void Choose(uint value)
    {
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << "no entry of value " << value;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    TMapTexts texts{{{1485, QStringLiteral("Sections of the archive")},
                     {1486, QStringLiteral("Stored section")},
                     {1488, QStringLiteral("#")},
                     {1489, QStringLiteral("Archive section")}}};
    QTemporaryDir folder;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TQOR_SectionList> sections;
    std::unique_ptr<TCore_Parameter> settings;
    TImportItemList list;
    std::unique_ptr<TSectionMappingPage> page;
    QTableView *grid = nullptr;
    QComboBox *combo = nullptr;
};

const QString kArrow = QStringLiteral("\u2192");

} // namespace

TEST_F(SectionMappingPage, RowsShowTheArchiveSectionsAndThePreMatch)
{
    EXPECT_EQ(settings->DisplaySection, 4) << "the default: code, then name in the code brackets";
    EXPECT_EQ(list.PreMatch(*sections), 2);
    page->SetList(&list, sections.get());

    EXPECT_EQ(Column(grid, "cxTableMappingKey"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(grid, "cxTableMappingSource"),
              QStringList({"op  [Open archive]", "NI  [Nitro]", "PR  [Promo archive]"}));
    EXPECT_EQ(Column(grid, "cxTableMappingMap"), QStringList({kArrow, kArrow, kArrow}));
    EXPECT_EQ(Column(grid, "cxTableMappingDestination"), QStringList({"OP  [Open]", "", "PR  [Promo]"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    EXPECT_EQ(ColumnTextId(grid, 3), 1491);
    EXPECT_EQ(ControlOf<QGroupBox>(*page, "pnlHeader12")->title(), QStringLiteral("Sections of the archive"));
    EXPECT_EQ(TextIdOf(ControlOf<QGroupBox>(*page, "pnlHeader13")), 1486);
    EXPECT_EQ(grid->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(grid->model()->index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0x40, 0x50, 0x60));

    // No row has the focus yet: nothing to choose.
    EXPECT_EQ(page->FocusedItem(), nullptr);
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->count(), 0);
}

TEST_F(SectionMappingPage, ComboOffersTheFreeSectionsAndTheRowsOwn)
{
    list.PreMatch(*sections); // Open -> 5, Promo -> 7
    page->SetList(&list, sections.get());

    // Nitro, unmatched: first "keep it as it is", then the sections no other
    // item took (Electro); Open and Promo belong to other rows.
    page->FocusRow(1);
    EXPECT_EQ(page->FocusedItem(), list.GetItem(1));
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_EQ(ComboValues(combo), QList<uint>({0, 9}));
    EXPECT_EQ(ComboTexts(combo), QStringList({"NI  [Nitro]", "EL  [Electro]"}));
    EXPECT_EQ(combo->currentIndex(), 0);

    // Open archive, matched by code: no "keep" entry; its own Open and the
    // free Electro, its own selected.
    page->FocusRow(0);
    EXPECT_EQ(ComboValues(combo), QList<uint>({5, 9}));
    EXPECT_EQ(combo->currentData().toUInt(), 5u);

    // The grid's own focus fills the combo as FocusRow does.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    EXPECT_EQ(page->FocusedItem(), list.GetItem(2));
    EXPECT_EQ(ComboValues(combo), QList<uint>({7, 9}));
    EXPECT_EQ(combo->currentData().toUInt(), 7u);

    page->FocusRow(-1);
    EXPECT_EQ(page->FocusedItem(), nullptr);
    EXPECT_FALSE(combo->isEnabled());
}

TEST_F(SectionMappingPage, ChoosingSetsTheTargetAndTheRow)
{
    list.PreMatch(*sections);
    page->SetList(&list, sections.get());

    // Nitro goes into Electro.
    page->FocusRow(1);
    Choose(9);
    const TImportItem *nitro = list.GetItem(1);
    EXPECT_EQ(nitro->TargetKey, 9u);
    EXPECT_EQ(nitro->TargetName, QStringLiteral("Electro"));
    EXPECT_EQ(nitro->TargetCode, QStringLiteral("EL"));
    EXPECT_FALSE(nitro->Matched);
    EXPECT_EQ(Column(grid, "cxTableMappingDestination"), QStringList({"OP  [Open]", "EL  [Electro]", "PR  [Promo]"}));

    // Electro is taken now: the Open row no longer sees it.
    page->FocusRow(0);
    EXPECT_EQ(ComboValues(combo), QList<uint>({5}));

    // Nitro back to "keep it as it is": no target, no name, no code; Electro
    // is free again.
    page->FocusRow(1);
    EXPECT_EQ(combo->currentData().toUInt(), 9u);
    Choose(0);
    EXPECT_EQ(nitro->TargetKey, 0u);
    EXPECT_TRUE(nitro->TargetName.isEmpty());
    EXPECT_TRUE(nitro->TargetCode.isEmpty());
    EXPECT_EQ(Column(grid, "cxTableMappingDestination"), QStringList({"OP  [Open]", "", "PR  [Promo]"}));
    page->FocusRow(0);
    EXPECT_EQ(ComboValues(combo), QList<uint>({5, 9}));

    // The matched Open row moves to Electro; Open becomes free for Nitro.
    Choose(9);
    EXPECT_EQ(list.GetItem(0)->TargetKey, 9u);
    EXPECT_EQ(list.GetItem(0)->TargetName, QStringLiteral("Electro"));
    page->FocusRow(1);
    EXPECT_EQ(ComboValues(combo), QList<uint>({0, 5}));
    EXPECT_TRUE(list.HasTarget(0));
}

TEST_F(SectionMappingPage, NamesFollowTheDisplaySetting)
{
    struct Case {
        uint8_t setting;
        QStringList sources;
        QStringList targets;
        QStringList choices; // of the Nitro row
    };
    const Case cases[] = {
        {1, {"Open archive", "Nitro", "Promo archive"}, {"Open", "", "Promo"}, {"Nitro", "Electro"}},
        {2, {"op", "NI", "PR"}, {"OP", "", "PR"}, {"NI", "EL"}},
        {3, {"Open archive  [op]", "Nitro  [NI]", "Promo archive  [PR]"}, {"Open  [OP]", "", "Promo  [PR]"},
         {"Nitro  [NI]", "Electro  [EL]"}},
        {4, {"op  [Open archive]", "NI  [Nitro]", "PR  [Promo archive]"}, {"OP  [Open]", "", "PR  [Promo]"},
         {"NI  [Nitro]", "EL  [Electro]"}},
        {0, {"< ! >", "< ! >", "< ! >"}, {"", "", ""}, {"< ! >", "< ! >"}},
    };
    list.PreMatch(*sections);
    for (const Case &c : cases) {
        settings->DisplaySection = c.setting;
        page->SetList(&list, sections.get());
        page->FocusRow(1);
        EXPECT_EQ(Column(grid, "cxTableMappingSource"), c.sources) << int(c.setting);
        EXPECT_EQ(Column(grid, "cxTableMappingDestination"), c.targets) << int(c.setting);
        EXPECT_EQ(ComboTexts(combo), c.choices) << int(c.setting);
    }
}

TEST_F(SectionMappingPage, PicturesOfTheChoicesAndAnEmptyList)
{
    std::vector<int> asked;
    page->SetImages([&asked](int index) {
        asked.push_back(index);
        QPixmap picture(16, 16);
        picture.fill(index == 25 ? Qt::red : Qt::blue);
        return QIcon(picture);
    });
    page->SetList(&list, sections.get());
    page->FocusRow(1);
    ASSERT_EQ(combo->count(), 4); // keep, Open, Promo, Electro
    EXPECT_EQ(asked, std::vector<int>({25, 107, 107, 107}));
    EXPECT_FALSE(combo->itemIcon(0).isNull());
    EXPECT_EQ(combo->itemIcon(0).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(combo->itemIcon(1).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::blue));

    // No list: an empty grid and nothing to choose.
    page->SetList(nullptr, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    page->FocusRow(0);
    EXPECT_EQ(page->FocusedItem(), nullptr);
    EXPECT_FALSE(combo->isEnabled());

    // Without stored sections only "keep" is offered.
    TQOR_SectionList none(*engine);
    page->SetList(&list, &none);
    page->FocusRow(2);
    EXPECT_EQ(ComboValues(combo), QList<uint>({0}));
}

// A Ctrl+click that takes the focused row out of the highlight leaves no
// row to map: the choice is off and empty, and the archive section keeps its
// target; clicked again, the row is mapped as before. The import dialog's
// form puts the current-row rule on its lists; here the page stands alone.
TEST_F(SectionMappingPage, ACtrlClickOutLeavesNoRowToMap)
{
    list.PreMatch(*sections);
    page->SetList(&list, sections.get());
    CurrentRowRule::Install(grid);
    const TImportItem *nitro = list.GetItem(1);
    for (const Qt::KeyboardModifiers first : {Qt::KeyboardModifiers(Qt::NoModifier),
                                              Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        SCOPED_TRACE(first == Qt::NoModifier ? "click, Ctrl+click out" : "Ctrl+click in and out");
        ClickRow(grid, 1, -1, first);
        SettleInput();
        ASSERT_TRUE(combo->isEnabled());
        ClickRow(grid, 1, -1, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
        EXPECT_FALSE(combo->isEnabled()) << "the choice maps the unhighlighted row";
        // What the combo still offered goes nowhere.
        for (int index = 0; index < std::max(combo->count(), 1); ++index)
            emit combo->activated(index);
        EXPECT_EQ(nitro->TargetKey, 0u);
        EXPECT_EQ(Column(grid, "cxTableMappingDestination"), QStringList({"OP  [Open]", "", "PR  [Promo]"}));
    }
    ClickRow(grid, 1);
    SettleInput();
    Choose(9);
    EXPECT_EQ(nitro->TargetKey, 9u);
}
