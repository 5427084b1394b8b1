#pragma once
// One rule for every table and tree of the program: a view has no current
// row while its current row is not highlighted.
//
// Qt keeps the current index (the keyboard's place) apart from the
// selection (the rows the user highlighted): a Ctrl+click that takes the
// current row out of the highlight, a selection cleared by code, or rows
// removed under it leave a current row that nobody sees chosen, and code
// that reads the current row would act on it. Under the rule such a current
// row goes: the selection model's current index is cleared with the usual
// currentChanged and currentRowChanged signals, so that handlers of the
// current row hear "nothing" and panes beside the list show nothing. A
// refill (a model reset) clears the current row the same way, before the
// rows go, where Qt would clear it without a word.
//
// The rule waits for the input that moved the view to finish (a mouse
// press makes the row under the mouse current before it selects it, Shift
// with an arrow key likewise) and is applied on the next turn of the event
// loop, or at the latest before the next input of the program is delivered.
// It leaves alone what keeps the current row highlighted: clicks, arrow keys
// (they move the current row and the highlight together), Shift ranges,
// sorting. It does nothing in a view without selection (NoSelection), nor
// while a cell editor is open on the view.
//
// It is installed once for all: every form (TGUI_BaseFormDlg) puts it on
// the views it holds, also on those added later, and an application-wide
// watch puts it on every view of a form or of the main window when the view
// is polished. The views that are parts of other controls (the list of a
// combo box, the calendar of a date editor) and those of Qt's own dialogs
// and pop-ups keep Qt's behaviour.
//
// It lives with the list-page kit (core/ListPage.cpp), whose grids are the
// first to keep to it. Main thread only.

class QAbstractItemView;

namespace CurrentRowRule {
// Puts the rule on the view, unless it is part of another control; again on
// the same view it follows the view's current model and selection model at
// once (the rule follows them anyway, but only from the next event on).
void Install(QAbstractItemView *view);
// Whether the view keeps to the rule.
bool IsInstalled(const QAbstractItemView *view);
// Installs the application-wide watch (once per application object; again
// is nothing).
void InstallEverywhere();
// Applies the rule now to every view that waits for it.
void Settle();
} // namespace CurrentRowRule
