#pragma once
// The people and classes of the organiser's walk (master data and event
// stages): forty drivers with their transponders and car numbers, the two
// sections they race in, and how the stages drive a window's tree and a
// modal chooser as the organiser would.

#include "Walk.h"

#include "gui/admin/Choosers.h"

#include "ChooserAnswers.h"
#include "DialogControls.h"
#include "HangGuard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace WalkMd {

// The open dialog of that controller class; none when it is not open.
template <class Flow>
Flow *OpenedDialog(TApp &app) {
    return dynamic_cast<Flow *>(app.FindDialog(typeid(Flow)));
}

// Presses a button of the form that the organiser can press.
inline void Press(QWidget &form, const char *name) {
    auto *button = ControlOf<QPushButton>(form, name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name << " cannot be pressed";
    button->click();
}

struct TDriver {
    const char *last;
    const char *first;
};

// 0..29 entered in the person administration, 30..39 imported from a CSV
// file.
inline constexpr TDriver kDrivers[40] = {
    {"Albers", "Jonas"},   {"Brandt", "Lena"},    {"Conrad", "Felix"},  {"Dorn", "Mia"},
    {"Eckert", "Paul"},    {"Falk", "Emma"},      {"Gruber", "Lukas"},  {"Haas", "Sophie"},
    {"Ibach", "Noah"},     {"Jansen", "Hanna"},   {"Keller", "Elias"},  {"Lorenz", "Marie"},
    {"Mertens", "Ben"},    {"Nowak", "Lea"},      {"Otto", "Finn"},     {"Pohl", "Clara"},
    {"Quast", "Leon"},     {"Roth", "Ida"},       {"Sauer", "Max"},     {"Thiel", "Ella"},
    {"Ulrich", "Tim"},     {"Vogt", "Nele"},      {"Wagner", "Jan"},    {"Xander", "Lina"},
    {"Yilmaz", "Emil"},    {"Zeller", "Frieda"},  {"Arndt", "Karl"},    {"Bock", "Greta"},
    {"Claus", "Moritz"},   {"Dietrich", "Luisa"}, {"Engel", "Anton"},   {"Frank", "Paula"},
    {"Geiger", "Oskar"},   {"Horn", "Mila"},      {"Isler", "Theo"},    {"Jost", "Rosa"},
    {"Kuhn", "Henry"},     {"Lang", "Alma"},      {"Mayer", "Jakob"},   {"Nagel", "Lotta"},
};
inline constexpr int kDriverCount = 40;
inline constexpr int kEnteredCount = 30;

// The sections: name, code.
inline const char *const kSectionNames[2] = {"Touring Car 1:10 Electric", "Buggy 1:8 Nitro"};
inline const char *const kSectionCodes[2] = {"TC10", "BG8"};

// Drivers 0..14 and 30..34 race touring cars, the others buggies.
inline int SectionOf(int driver) {
    return driver < kEnteredCount ? (driver < 15 ? 0 : 1) : (driver < 35 ? 0 : 1);
}
// Transponder 1 and the start number a driver asks for.
inline QString TransponderOf(int driver) { return QString::number(3100001 + driver); }
inline int CarOf(int driver) { return driver + 1; }

inline QString LastName(int driver) { return QString::fromLatin1(kDrivers[driver].last); }
inline QString FirstName(int driver) { return QString::fromLatin1(kDrivers[driver].first); }

// A click with the left button on the node, as the organiser makes it.
inline void ClickNode(QTreeWidget *tree, QTreeWidgetItem *node) {
    ASSERT_NE(node, nullptr);
    for (QTreeWidgetItem *parent = node->parent(); parent; parent = parent->parent())
        parent->setExpanded(true);
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    QWidget *viewport = tree->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

} // namespace WalkMd
