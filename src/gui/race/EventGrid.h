#pragma once
// The grid of stored events that the event loader and the removal of events
// show on their list page (filter box "edtTools" above the grid): one row
// per event of the master data that passes the filter (the event name and
// its block text), key, archived flag, info and active in the first four
// places whatever the stored layout says, flag and info always hidden, the
// transponder set hidden until the operator shows it, and the archived
// events first (the grid sorts on Active). The row of the event that was
// open when the form was made is green in every cell; the others keep the
// line colours.
//
// Main thread only.

#include "core/ListPage.h"

#include <QString>

#include <cstdint>
#include <vector>

class TCore_MasterData;
class TQOR_Event;

// What a column of the event grid shows.
enum class TEventGridField {
    Key,     // the event key
    Flag,    // 1 when archived, else 0 (always hidden)
    Info,    // empty (always hidden)
    Active,  // not archived
    Zovov,   // the online-service flag
    Host,    // the organiser's name
    Event,   // the event name
    TxSet,   // the transponder set's name (hidden by default)
    Start,   // the start date
    End,     // the end date
};

struct TEventGridColumn {
    TEventGridField Field;
    // The header's text id (0 for Flag and Info).
    int TextId;
};

// Gives the page the columns in the order given; the first four must be Key,
// Flag, Info and Active. The layout is kept in
// Config/GridRegistration/<layoutFile>. Returns the model (the page owns
// it), filtering by TQOR_Event::MatchesFilter and sorted on Active.
TListModel<TQOR_Event> *SetUpEventGrid(TListPage &page, const TDialogEnvironment &env,
                                       const TCore_MasterData *masterData, const QString &layoutFile,
                                       uint32_t openEventKey, const std::vector<TEventGridColumn> &columns);

// Shows the master data's events anew, in list order before sorting (none
// without master data).
void FillEventGrid(TListModel<TQOR_Event> &model, const TCore_MasterData *masterData);
