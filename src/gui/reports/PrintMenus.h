#pragma once
// The print actions of the main window (the action list
// "ActionListPrintTools") and the eight popup menus the report navigator
// opens on its tree nodes:
//
//   pmSectionTools  the event node of the race tree: rebuild the section's
//                   reports
//   pmEventTools    the event node of the report-files tree: rebuild the
//                   event's reports
//   pmPrintTools    print, preview
//   pmGroupTools    a print and a preview submenu of the group lists
//   pmQualyTools    the qualifying ranking and the group lists
//   pmFinalTools    the final ranking, the group lists and the day-end
//                   rankings
//   pmFinalGroup    the final group's ranking and the group lists
//   pmPrintCountry  print per country, data sheets
//
// Every action and menu carries its text id (SetTextId), so the form setup
// translates them with their owner. The navigator binds the handlers; an
// entry it does not bind is hidden.
//
// Main thread only.

#include <QHash>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QObject;
class QWidget;

struct TPrintMenus {
    // The parent of every action, named "ActionListPrintTools".
    QObject *ActionList = nullptr;
    // The actions by object name.
    QHash<QString, QAction *> Actions;
    // The popup menus by object name.
    QHash<QString, QMenu *> Menus;

    // None when there is no such action or menu.
    QAction *Action(const QString &name) const { return Actions.value(name); }
    QMenu *Menu(const QString &name) const { return Menus.value(name); }
};

// Builds the action list and the eight menus owned by `owner`.
TPrintMenus BuildPrintMenus(QWidget *owner);

// The action list and menus BuildPrintMenus made for the owner, found by
// their names; empty when it made none.
TPrintMenus FindPrintMenus(QWidget *owner);

// The names of every action of the list, in list order.
const QStringList &PrintActionNames();
