#pragma once
// The form of a dialog that lists the stored events in the event grid
// (EventGrid.h) above a row of buttons: the event loader and the removal
// of events.
//
// Main thread only.

#include "core/BaseForm.h"

#include <cstdint>
#include <initializer_list>

class QPushButton;
class QTableView;
class TButtonEdit;
class TListPage;

class TGUI_EventGridDlg : public TGUI_BaseFormDlg {
public:
    uint32_t OpenEventKey() const { return m_openEventKey; }

    TListPage *lpEvents;       // the filter box and the grid
    TButtonEdit *edtTools;     // the filter box
    QTableView *cxEventTable;  // the grid of the events

protected:
    // formName: the form's object name. openEventKey: the key of the event
    // open when the form is made (0 none): its row is green.
    TGUI_EventGridDlg(const TDialogEnvironment &env, const char *formName, uint32_t openEventKey);

    // The grid above the buttons, which stand in a row to the right.
    void LayOut(std::initializer_list<QPushButton *> buttons);

private:
    uint32_t m_openEventKey;
};
