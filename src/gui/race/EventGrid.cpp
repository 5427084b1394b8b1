/*
 * Turns a list of column descriptions into a configured list model and fills that model with the
 * master data's events. SetUpEventGrid comes first: it maps each description through ColumnOf,
 * hands the result to the page and then forces order, visibility and sorting on the grid.
 * FillEventGrid works on the model it returned and can be called again whenever the events change.
 * The rows are the event list's own pointers, not copies, so the model depends on those events
 * staying alive.
 */
#include "gui/race/EventGrid.h"

#include "core/GridLayout.h"
#include "gui/FormControls.h"
#include "model/Event.h"
#include "model/MasterData.h"

#include <QColor>
#include <QFile>
#include <QHeaderView>
#include <QTableView>

#include <utility>

namespace {

const QColor OpenEventColour(0x00, 0xFF, 0x00);

// A column consists of the header's text id, a width, a function for the cell text and, for some
// fields, a second function that hands out the bare value as a number, truth value or date. The
// host and transponder set columns capture masterData as a pointer and look the name up when the
// text is asked for, so the master data must outlive the model.
TListColumn<TQOR_Event> ColumnOf(const TEventGridColumn &column, const TCore_MasterData *masterData)
{
    using E = TQOR_Event;
    const int id = column.TextId;
    switch (column.Field) {
    case TEventGridField::Key:
        return {id, 60, [](const E &e) { return QString::number(e.GetKey()); },
                [](const E &e) { return QVariant(e.GetKey()); }};
    case TEventGridField::Flag:
        return {0, 20, [](const E &e) { return QString::number(e.IsArchived() ? 1 : 0); }};
    case TEventGridField::Info:
        return {0, 20, [](const E &) { return QString(); }};
    case TEventGridField::Active:
        return {id, 60, [](const E &e) { return CheckMark(!e.IsArchived()); },
                [](const E &e) { return QVariant(!e.IsArchived()); }};
    case TEventGridField::Zovov:
        return {id, 60, [](const E &e) { return CheckMark(e.GetZovov()); },
                [](const E &e) { return QVariant(e.GetZovov()); }};
    case TEventGridField::Host:
        return {id, 180,
                [masterData](const E &e) { return masterData ? masterData->GetHostName(e.GetHostId()) : QString(); }};
    case TEventGridField::Event:
        return {id, 250, [](const E &e) { return e.GetEventName(); }};
    case TEventGridField::TxSet:
        return {id, 150, [masterData](const E &e) {
                    return masterData ? masterData->GetTransponderSetName(e.GetTransponderSetId()) : QString();
                }};
    case TEventGridField::Start:
        return {id, 90, [](const E &e) { return DayText(e.GetStartDate()); },
                [](const E &e) { return QVariant(e.GetStartDate()); }};
    case TEventGridField::End:
        return {id, 90, [](const E &e) { return DayText(e.GetEndDate()); },
                [](const E &e) { return QVariant(e.GetEndDate()); }};
    }
    // Reached only by a value outside the enumeration; it yields an empty column instead of
    // leaving the function without a result.
    return {0, 20, [](const E &) { return QString(); }};
}

} // namespace

TListModel<TQOR_Event> *SetUpEventGrid(TListPage &page, const TDialogEnvironment &env,
                                       const TCore_MasterData *masterData, const QString &layoutFile,
                                       uint32_t openEventKey, const std::vector<TEventGridColumn> &columns)
{
    TListColumns<TQOR_Event> listColumns;
    for (const TEventGridColumn &column : columns) {
        listColumns.push_back(ColumnOf(column, masterData));
        // The open event's row is green in every cell; the others keep the
        // line colours. An event stored as archived is not open, whatever
        // the race manager holds (the free race works on a copy of its
        // "Online Event", which the next free race archives).
        listColumns.back().Background = [openEventKey](const TQOR_Event &e) {
            // An open key of 0 means that no event is open and colours nothing. The default QColor
            // is invalid and stands for no colour of its own.
            return openEventKey != 0 && e.GetKey() == openEventKey && !e.IsArchived() ? OpenEventColour : QColor();
        };
    }
    // Tells whether the operator already has a layout file. If so, its choice about the
    // transponder set column stands; if not, the loop below hides that column.
    const bool storedLayout =
        !layoutFile.isEmpty() && !env.ProgramFolder.isEmpty()
        && QFile::exists(GridLayoutFileName(env.ProgramFolder, layoutFile));
    TListModel<TQOR_Event> *model = page.SetColumns<TQOR_Event>(env, layoutFile, std::move(listColumns));
    model->SetFilter([](const TQOR_Event &e, const QString &filter) { return e.MatchesFilter(filter); });

    // Key, flag, info and active lead, whatever the stored layout says; the
    // transponder set is hidden until the operator shows it.
    QTableView *grid = page.Grid();
    QHeaderView *header = grid->horizontalHeader();
    // Going upwards keeps the places already settled, since a later column can only come from
    // further right. A stored order 3, 0, 1, 2 becomes 0, 3, 1, 2, then 0, 1, 3, 2, then 0, 1, 2,
    // 3.
    for (int logical = 0; logical < int(columns.size()) && logical < 4; ++logical)
        header->moveSection(header->visualIndex(logical), logical);
    for (int logical = 0; logical < int(columns.size()); ++logical) {
        const TEventGridField field = columns[size_t(logical)].Field;
        if (field == TEventGridField::Flag || field == TEventGridField::Info)
            grid->setColumnHidden(logical, true);
        else if (field == TEventGridField::TxSet && !storedLayout)
            grid->setColumnHidden(logical, true);
    }
    // Qt sorts at once by the header's current indicator when sorting is switched on, so the
    // explicit sort on Active has to follow to have the last word.
    grid->setSortingEnabled(true);
    for (int logical = 0; logical < int(columns.size()); ++logical) {
        if (columns[size_t(logical)].Field == TEventGridField::Active)
            grid->sortByColumn(logical, Qt::AscendingOrder);
    }
    return model;
}

void FillEventGrid(TListModel<TQOR_Event> &model, const TCore_MasterData *masterData)
{
    std::vector<TQOR_Event *> rows;
    if (masterData) {
        const TQOR_EventList &events = masterData->Events();
        for (int i = 0; i < events.Count(); ++i)
            rows.push_back(events.Item(i));
    }
    // Also called with an empty list, so that rows from an earlier filling do not stay behind when
    // there is no master data.
    model.SetRows(std::move(rows));
}
