#pragma once
// The decisions the qualifying and the final race window share, kept apart
// from the windows so that each can be checked on its own: which actions of
// the heat tree's right-click menus are shown and enabled for a node, which
// menu pops up, and the texts of a heat's start mode and rating.
//
// Main thread only (ApplyHeatMenuPlan touches the form).

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIcon;
class QMenu;
class TGUI_RaceDlg;

// Image indexes the race windows give heat nodes besides those of the
// tree fillers (race/RaceTrees.h).
namespace RaceWindowImage {
// The node of the heat now shown.
constexpr int kSelectedHeat = 4;
// The heat-comment action: with a note, without one.
constexpr int kCommentPresent = 32;
constexpr int kCommentAbsent = 35;
} // namespace RaceWindowImage

// What a right click on a node of the heat tree knows of it.
struct THeatMenuFacts {
    // The final window (else the qualifying window).
    bool finalWindow = false;
    // The final mode of the section's final scheme (final window only).
    uint8_t finalMode = 0;
    // Level of the node: 0 top level.
    int level = 0;
    // The node carries an object (a group or a heat).
    bool hasData = false;
    // The node carries a heat (else a group or a final level).
    bool isHeat = false;
    // Of the node's heat.
    bool started = false;
    bool counted = false;
    bool confirmed = false;
    bool warmUp = false;
    bool hasNote = false;
    // Result rows of placeholder participants exist for the heat.
    bool dummyResults = false;
    // Of a top-level final node: the level (final size) of its group and
    // whether its finals may be moved up by force now.
    uint32_t finalSize = 0;
    bool canForceMoveUp = false;
};

// Which menu pops up.
enum class THeatMenu { None, Recovery, HeatTools, MoveUp };

// A change of one action; what is not set stays as it is.
struct TActionChange {
    std::optional<bool> visible;
    std::optional<bool> enabled;
    bool operator==(const TActionChange &) const = default;
};

struct THeatMenuPlan {
    THeatMenu menu = THeatMenu::None;
    // By the action's object name (actConfirmHeat, miHeatRecovery, ...).
    std::vector<std::pair<QString, TActionChange>> actions;
    // The heat-comment action's caption and image; unset: unchanged.
    std::optional<int> commentTextId;
    std::optional<int> commentImage;

    // The change planned for the action; none when it is left alone.
    std::optional<TActionChange> ChangeOf(const QString &action) const;
};

// The plan of the right click on a node: the qualifying window opens menus
// on heat nodes (level 1) only; the final window on level nodes whose
// finals may be moved up by force (final modes 0 and 1, size 2 and more)
// and on heat nodes (level 2 in final modes 0 and 1, level 1 in final mode
// 2). Everything else opens no menu and changes nothing.
THeatMenuPlan PlanHeatMenu(const THeatMenuFacts &facts);

// Puts the plan's action changes on the form's actions (the comment's image
// index also as the action's property "imageIndex", its icon from images
// when given); the menu it names, none for THeatMenu::None.
QMenu *ApplyHeatMenuPlan(TGUI_RaceDlg &form, const THeatMenuPlan &plan, const QString &commentCaption,
                         const std::function<QIcon(int)> &images);

// The text id of a start mode (0 single, 1 group, 2 delayed, 3 interval
// start); none for any other mode (the shown text then stays).
std::optional<int> StartModeTextId(int startMode);
// The text id of a rating (best-laps mode): 0 laps and time, 1 best laps,
// 2 total laps; none for any other.
std::optional<int> RatingTextId(int bestLapsMode);

// One final group as CanForceMoveUp looks at it.
struct TFinalGroupFacts {
    uint32_t level = 0;
    // A heat of the group has been started.
    bool anyStarted = false;
    // Every race heat of the group has been started and confirmed.
    bool allConfirmed = false;
};
// Whether the finals of the size may be moved up by force: never while a
// heat of the next higher final (size / 2) has been started; always when
// the size is the lowest final; otherwise only when every group of the next
// lower final (size * 2) has all its race heats started and confirmed.
bool CanForceMoveUpRule(uint32_t size, const std::vector<TFinalGroupFacts> &groups);

class TQOR_Group;

// The timers of every current result of the group's participants stopped
// (a window that closes leaves no result timer running); nothing without
// group.
void StopResultTimersOf(const TQOR_Group *group);

// Holds a flag false for as long as it lives and gives it its value back
// afterwards, however the scope is left.
class TFlagPause {
public:
    explicit TFlagPause(bool &flag) : m_flag(flag), m_old(flag) { m_flag = false; }
    ~TFlagPause() { m_flag = m_old; }
    TFlagPause(const TFlagPause &) = delete;
    TFlagPause &operator=(const TFlagPause &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

// The caption of the best-N column: "<word> [<count>]".
QString BestNColumnCaption(const QString &word, int count);

// The heat tree's images: the image list's icons 0 to 82 (the highest
// index a heat tree uses); empty without image list.
QList<QIcon> HeatTreeImages(const std::function<QIcon(int)> &images);
