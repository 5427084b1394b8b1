/*
 * Creates the print actions and the popup menus that offer them, and finds them again later. Each
 * action exists once per owner and is shared by the menus that list it, so its text and visibility
 * are the same in all of them. BuildPrintMenus creates the actions first, because the menu builder
 * looks them up by name. FindPrintMenus fills the same tables from the owner's direct children, so
 * the object names given while building are the link between the two.
 */
#include "gui/reports/PrintMenus.h"

#include "common/TextSource.h"
#include "core/BaseForm.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace {

struct TActionDef {
    // Serves as object name and as lookup key, so it must be unique in the table. The text number
    // may repeat: the separate print actions for practice and training share one.
    const char *Name;
    int Text;
};

// Every print action with the text of its menu entry.
const TActionDef kActions[] = {
    {"actPrint", TextId(66)},
    {"actPrintPreview", TextId(67)},
    {"actPrint_PracticeTable", TextId(66)},
    {"actPrintPreview_PracticeTable", TextId(67)},
    {"actPrint_TrainingTable", TextId(66)},
    {"actPrintPreview_TrainingTable", TextId(67)},
    {"actPrint_QualyTable", TextId(66)},
    {"actPrintPreview_QualyTable", TextId(67)},
    {"actPrint_FinalTable", TextId(66)},
    {"actPrintPreview_FinalTable", TextId(67)},
    {"actPrintGroup", TextId(68)},
    {"actPrintGroup_Frequency", TextId(69)},
    {"actPrintGroup_Conflicts", TextId(70)},
    {"actPrintGroup_TextFields", TextId(10046)},
    {"actPrintGroup_Country", TextId(71)},
    {"actPrintPreviewGroup", TextId(68)},
    {"actPrintPreviewGroup_Frequency", TextId(69)},
    {"actPrintPreviewGroup_Conflicts", TextId(70)},
    {"actPrintPreviewGroup_TextFields", TextId(10046)},
    {"actPrintPreviewGroup_Country", TextId(71)},
    {"actPrint_GroupTable", TextId(66)},
    {"actPrintPreview_GroupTable", TextId(67)},
    {"actPrintPerCountry", TextId(72)},
    {"actPrintDataSheets", TextId(16443)},
    {"actPrintDataSheet", TextId(66)},
    {"actPrintPreviewDataSheet", TextId(67)},
    {"actPrint_ManualSelection", TextId(73)},
    {"actPrint_RankingAll", TextId(126)},
    {"actPrint_RankingLicensed", TextId(127)},
    {"actPrint_RankingUnlicensed", TextId(128)},
    {"actPrint_RankingLevelA", TextId(162)},
    {"actPrint_RankingLevelB", TextId(163)},
    {"actPrint_RankingLevelC", TextId(164)},
    {"actPrint_RankingLevelD", TextId(165)},
    {"actPrint_RankingLevelE", TextId(166)},
    {"actPrint_RankingLevelF", TextId(167)},
    {"actPrint_TeamTable", TextId(147)},
    {"actPrint_SubFinalTeamTable", TextId(147)},
    {"actPrint_GroupArrangement", TextId(66)},
    {"actPrintPreview_GroupArrangement", TextId(67)},
    {"actRebuildSectionReports", TextId(10038)},
    {"actRebuildEventReports", TextId(10039)},
};

// Fills the tables of the TPrintMenus it refers to, so it must not outlive that object;
// BuildPrintMenus uses one as a local.
class TMenuBuilder {
public:
    TMenuBuilder(QWidget *owner, TPrintMenus &menus) : m_owner(owner), m_menus(menus) {}

    QMenu *Popup(const char *name)
    {
        // Made a direct child of the owner, which is the only level where FindPrintMenus looks.
        auto *menu = new QMenu(m_owner);
        menu->setObjectName(QLatin1String(name));
        m_menus.Menus.insert(menu->objectName(), menu);
        return menu;
    }
    // Submenus are reached through their parent and are not entered in the Menus table, so no
    // builder state is needed. The parent menu owns them.
    static QMenu *Sub(QMenu *parent, const QString &name, int textId)
    {
        auto *menu = new QMenu(parent);
        menu->setObjectName(name);
        SetTextId(menu, textId);
        parent->addMenu(menu);
        return menu;
    }
    void Add(QMenu *menu, const char *action) const { Add(menu, QLatin1String(action)); }
    void Add(QMenu *menu, const QString &action) const
    {
        // A name without an action adds nothing and gives no error, so a misspelt name shows only
        // as a missing menu line. Adding does not transfer ownership, which lets several menus
        // hold the same action.
        if (QAction *a = m_menus.Action(action))
            menu->addAction(a);
    }
    // The ranking submenu "<menu>_Ranking": print and preview of the table.
    QMenu *Ranking(QMenu *menu, int textId, const char *table) const
    {
        // The names are put together from the arguments: pmQualyTools with QualyTable gives the
        // submenu pmQualyTools_Ranking, holding actPrint_QualyTable and
        // actPrintPreview_QualyTable. The table must therefore have both actions in kActions.
        QMenu *ranking = Sub(menu, menu->objectName() + QStringLiteral("_Ranking"), textId);
        Add(ranking, QStringLiteral("actPrint_") + QLatin1String(table));
        Add(ranking, QStringLiteral("actPrintPreview_") + QLatin1String(table));
        return ranking;
    }
    // The print and preview submenus of the group lists.
    void GroupLists(QMenu *menu) const
    {
        // The popup's name goes in front, as in pmFinalTools_GroupPrint, so the submenus keep
        // distinct names although four popups contain these lists.
        const QString prefix = menu->objectName();
        QMenu *print = Sub(menu, prefix + QStringLiteral("_GroupPrint"), TextId(66));
        for (const char *name : {"actPrintGroup", "actPrintGroup_Frequency", "actPrintGroup_Conflicts",
                                 "actPrintGroup_TextFields", "actPrintGroup_Country"})
            Add(print, name);
        // One entry shorter than the print list: the preview per country is left out here, and its
        // action is hidden by BuildPrintMenus.
        QMenu *preview = Sub(menu, prefix + QStringLiteral("_GroupPreview"), TextId(67));
        for (const char *name : {"actPrintPreviewGroup", "actPrintPreviewGroup_Frequency",
                                 "actPrintPreviewGroup_Conflicts", "actPrintPreviewGroup_TextFields"})
            Add(preview, name);
    }

private:
    QWidget *m_owner;
    TPrintMenus &m_menus;
};

} // namespace

const QStringList &PrintActionNames()
{
    // Built on the first call and kept for the rest of the program, in table order, so the
    // returned reference stays valid.
    static const QStringList names = [] {
        QStringList list;
        for (const TActionDef &def : kActions)
            list << QLatin1String(def.Name);
        return list;
    }();
    return names;
}

TPrintMenus BuildPrintMenus(QWidget *owner)
{
    TPrintMenus menus;
    // The list is owned by the owner and the actions by the list, so destroying the owner frees
    // them all. FindPrintMenus recognises a built owner by this object.
    auto *list = new QObject(owner);
    list->setObjectName(QStringLiteral("ActionListPrintTools"));
    menus.ActionList = list;
    // Must finish before the first Add. The hiding step at the end also relies on it: it uses the
    // looked-up actions without a test, so its names must be in kActions.
    for (const TActionDef &def : kActions) {
        auto *action = new QAction(list);
        action->setObjectName(QLatin1String(def.Name));
        SetTextId(action, def.Text);
        menus.Actions.insert(action->objectName(), action);
    }

    TMenuBuilder b(owner, menus);

    QMenu *sectionTools = b.Popup("pmSectionTools");
    b.Add(sectionTools, "actRebuildSectionReports");

    QMenu *eventTools = b.Popup("pmEventTools");
    b.Add(eventTools, "actRebuildEventReports");

    QMenu *printTools = b.Popup("pmPrintTools");
    b.Add(printTools, "actPrint");
    b.Add(printTools, "actPrintPreview");

    QMenu *groupTools = b.Popup("pmGroupTools");
    b.GroupLists(groupTools);
    b.Add(groupTools, "actPrint_TeamTable");

    QMenu *qualyTools = b.Popup("pmQualyTools");
    QMenu *qualyRanking = b.Ranking(qualyTools, TextId(12377), "QualyTable");
    // Kept in a variable because the submenu itself is hidden at the end, not just the action in
    // it.
    QMenu *manual = TMenuBuilder::Sub(qualyRanking, QStringLiteral("pmQualyTools_Manual"), TextId(73));
    b.Add(manual, "actPrint_ManualSelection");
    b.GroupLists(qualyTools);
    b.Add(qualyTools, "actPrint_TeamTable");

    QMenu *finalTools = b.Popup("pmFinalTools");
    b.Ranking(finalTools, TextId(12378), "FinalTable");
    b.GroupLists(finalTools);
    QMenu *dayEnd = TMenuBuilder::Sub(finalTools, QStringLiteral("pmFinalTools_DayEnd"), TextId(12452));
    b.Add(dayEnd, "actPrint_RankingAll");
    // Added between the ranking of all and the licensed one, since entries appear in the order in
    // which they are added.
    QMenu *byLevel = TMenuBuilder::Sub(dayEnd, QStringLiteral("pmFinalTools_ByLevel"), TextId(161));
    for (const char *name : {"actPrint_RankingLevelA", "actPrint_RankingLevelB", "actPrint_RankingLevelC",
                             "actPrint_RankingLevelD", "actPrint_RankingLevelE", "actPrint_RankingLevelF"})
        b.Add(byLevel, name);
    b.Add(dayEnd, "actPrint_RankingLicensed");
    b.Add(dayEnd, "actPrint_RankingUnlicensed");
    b.Add(finalTools, "actPrint_SubFinalTeamTable");

    QMenu *finalGroup = b.Popup("pmFinalGroup");
    b.Ranking(finalGroup, TextId(12378), "GroupTable");
    b.GroupLists(finalGroup);
    b.Add(finalGroup, "actPrint_TeamTable");

    QMenu *printCountry = b.Popup("pmPrintCountry");
    b.Add(printCountry, "actPrintPerCountry");
    b.Add(printCountry, "actPrintDataSheets");

    // Team rankings, manual selection, data sheets of one driver and group
    // arrangements have no page maker: hidden until something binds them.
    for (const char *name : {"actPrint_TeamTable", "actPrint_SubFinalTeamTable", "actPrint_ManualSelection",
                             "actPrintDataSheet", "actPrintPreviewDataSheet", "actPrintPreviewGroup_Country",
                             "actPrint_GroupArrangement", "actPrintPreview_GroupArrangement"})
        menus.Action(QLatin1String(name))->setVisible(false);
    // A submenu appears in its parent through its menu action. Its one entry was hidden just
    // above, so without this line an empty submenu would remain.
    manual->menuAction()->setVisible(false);
    return menus;
}

TPrintMenus FindPrintMenus(QWidget *owner)
{
    TPrintMenus menus;
    // No owner, or an owner without the action list, gives empty tables, so callers must be ready
    // for menus that are not there.
    if (!owner)
        return menus;
    // Direct children only, so that a list built for a widget nested inside the owner is not taken
    // for the owner's own.
    menus.ActionList = owner->findChild<QObject *>(QStringLiteral("ActionListPrintTools"), Qt::FindDirectChildrenOnly);
    if (!menus.ActionList)
        return menus;
    for (QAction *action : menus.ActionList->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        menus.Actions.insert(action->objectName(), action);
    // These are the eight names that BuildPrintMenus passes to Popup. A popup added there must be
    // added here too, or it will not be found; a name without a menu is skipped.
    for (const char *name : {"pmSectionTools", "pmEventTools", "pmPrintTools", "pmGroupTools", "pmQualyTools",
                             "pmFinalTools", "pmFinalGroup", "pmPrintCountry"})
        if (QMenu *menu = owner->findChild<QMenu *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            menus.Menus.insert(menu->objectName(), menu);
    return menus;
}
