#pragma once
// Removing stored events. The dialog shows the events in the event grid of
// the loader (EventGrid.h: filter box, the open event's row green); the
// operator removes the focused event, the selected rows or a double-clicked
// row. Each event not archived yet is archived first (the archive job with
// its progress window, which also empties the event tables); then its row
// is deleted (with its audit line) and it leaves the master data.
//
// The open event is never removed, whichever way it is chosen. An event
// whose archive job fails keeps its row and stays in the list, since its
// race data would be neither archived nor reachable otherwise; the operator
// is told, and the other chosen events are removed all the same.
//
// Each event removed is published on the event bus (sender 21, kind 1, the
// event key) before the grid shows what is left, so that the dialogs that
// list the master data's events let go of it. The grid is filled anew when
// another dialog loads, closes, imports or saves events.
//
// Cancel or closing the form closes the dialog (DialogClosed with dialog
// id 21). Main thread only.

#include "core/Flow.h"
#include "gui/race/EventGridForm.h"
#include "gui/race/RaceDialogContext.h"

#include <QStringList>

#include <cstdint>
#include <vector>

class QPushButton;
class TQOR_Event;
template <class Row>
class TListModel;

// The events' grid lets several rows be selected.
class TGUI_RemoveRaceDlg : public TGUI_EventGridDlg {
public:
    TGUI_RemoveRaceDlg(const TDialogEnvironment &env, uint32_t openEventKey);

    QPushButton *btnRemove;
    QPushButton *btnCancel;
};

class TFlow_RemoveRace : public TFlow_EventHandle {
public:
    // Event-bus kind of "this event was removed" (sender: the dialog id).
    static constexpr uint8_t KindEventRemoved = 1;

    // The grid's columns, by logical index.
    enum TColumn { ColKey, ColFlag, ColInfo, ColActive, ColHost, ColTxSet, ColEvent, ColStart, ColEnd };

    TFlow_RemoveRace(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_RemoveRace() override;

    void Show() override;
    void BringToFront() override;
    // Events loaded, closed, imported or saved elsewhere: the grid anew.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // ---- What the form's controls run
    // The highlighted rows changed: the one highlighted event becomes the
    // chosen one (none with none or several); Remove is on while a
    // highlighted event is not the open one.
    void FocusedRowChanged();
    // Remove: every highlighted row's event, in the grid's order, as they
    // were highlighted when the operator was asked; never the current row
    // instead.
    void OnRemoveClick();
    // A double click on a row: the chosen event, unless it is the open one.
    void OnRowDoubleClick();
    void Cancel();

    // Removes one event: archived first unless it is archived already, then
    // its row deleted and the event freed from the master data's list. False
    // when it is kept: the open event, an archive job or a deletion that
    // failed (the reason is noted for the operator).
    bool RemoveEvent(TQOR_Event &event);

    TQOR_Event *ChosenEvent() const { return m_chosen; }
    // The events of the highlighted rows, in the grid's order.
    std::vector<TQOR_Event *> HighlightedEvents() const;
    TGUI_RemoveRaceDlg *Form() const { return m_form.get(); }
    // The names of the events kept by the last removal because their
    // archive job or deletion failed.
    const QStringList &KeptEvents() const { return m_kept; }

private:
    void CreateForm();
    void FillEventGrid();
    bool IsOpenEvent(const TQOR_Event &event) const;
    // Removes the events in turn with the form disabled, then shows the
    // grid anew, and tells the operator of every event that was kept.
    void RemoveEvents(const std::vector<TQOR_Event *> &events);
    bool Confirmed(int textId);
    // The master data's event of that key; none when it is gone.
    TQOR_Event *FindEvent(uint32_t key) const;

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_RemoveRaceDlg> m_form;
    TListModel<TQOR_Event> *m_events = nullptr;
    TQOR_Event *m_chosen = nullptr;
    QStringList m_kept;
    bool m_removing = false;
};
