#pragma once
// The event loader dialog: the operator picks a stored event from a
// filtered grid and loads it (Load, a double click or Enter) or loads the
// open event again (Reload); the load itself is TRace_EventLoader's. The
// open event's row is green. The chosen event is the highlighted row, and
// the buttons follow it, however the mouse or the keys moved it.
//
// An archived event (the dialog's or LoadEventByKey's) first comes back
// from its archive in place of the open event, which goes to its archive;
// when it cannot, nothing is loaded, both events stay as they were and a
// system message says so.
//
// Load and Reload are refused while a heat is started, interrupted or over
// (race states 0, 1 and 4): the load resets the race manager, which frees
// the race windows and would lose the heat. The buttons are off then, and
// a request that comes all the same is checked again.
//
// A request runs as a queued call, after the button's click has returned:
// the form goes first, the event is loaded, and the dialog closes
// (DialogClosed with dialog id 7), also when the load failed.
//
// Main thread only.

#include "core/Flow.h"
#include "gui/race/EventGridForm.h"
#include "gui/race/RaceDialogContext.h"

#include <QObject>

#include <cstdint>
#include <memory>

enum class TRaceState : uint8_t;

// Whether the open event may be replaced or closed in that race state: not
// while a heat is started, interrupted or over (states 0, 1 and 4), since
// resetting the race manager frees the race windows and the heat would be
// lost. The loader, closing the event and the new-event wizard keep to it.
bool EventChangeAllowed(TRaceState state);

class QPushButton;
class TQOR_Event;
template <class Row>
class TListModel;

class TGUI_LoadRaceDlg : public TGUI_EventGridDlg {
public:
    TGUI_LoadRaceDlg(const TDialogEnvironment &env, uint32_t openEventKey);

    QPushButton *btnLoad;
    QPushButton *btnReload;
    QPushButton *btnCancel;
};

class TFlow_LoadRace : public TFlow_EventHandle {
public:
    // The grid's columns, by logical index.
    enum TColumn { ColKey, ColFlag, ColInfo, ColActive, ColZovov, ColHost, ColEvent, ColTxSet, ColStart, ColEnd };

    TFlow_LoadRace(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_LoadRace() override;

    void Show() override;
    void BringToFront() override;

    // Loads the master data's event of that key without the dialog; false
    // for a key no event has and for a load that failed or was refused.
    bool LoadEventByKey(uint32_t eventKey);

    // ---- What the form's controls run
    void FocusedRowChanged();
    // Load and Reload (and a double click): the request is queued.
    void RequestLoad();
    void Cancel();
    // The queued request: loads the chosen event and closes the dialog.
    void OnLoadRequest();

    // Whether a load may start in the race manager's state now.
    bool LoadAllowed() const;
    TQOR_Event *ChosenEvent() const { return m_chosen; }
    TGUI_LoadRaceDlg *Form() const { return m_form.get(); }

private:
    void CreateForm();
    void FillEventGrid();
    void FocusFirstActiveRow();
    bool LoadEvent(TQOR_Event &event);

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_LoadRaceDlg> m_form;
    TListModel<TQOR_Event> *m_events = nullptr;
    TQOR_Event *m_chosen = nullptr;
    // The context of the queued requests: it outlives the form.
    std::unique_ptr<QObject> m_requests;
    bool m_requestPending = false;
};
