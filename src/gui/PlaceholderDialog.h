#pragma once
// A dialog pair that stands in for a dialog whose controls are not built yet:
// an empty child window with the dialog's caption, position and close
// message, so that the application object can open, bring forward and free
// it like any other dialog.

#include "core/BaseForm.h"
#include "core/Flow.h"

#include <cstdint>

class TGUI_PlaceholderDlg : public TGUI_BaseFormDlg {
public:
    // placementId: the dialog id whose window position is kept;
    // captionTextId: the caption's text id.
    TGUI_PlaceholderDlg(const TDialogEnvironment &env, int32_t placementId, int captionTextId);
};

class TFlow_Placeholder : public TFlow_Handle {
public:
    TFlow_Placeholder(const TDialogEnvironment &env, int32_t dialogGroup, int32_t dialogId, int captionTextId);

    void Show() override;
    void BringToFront() override;

    TGUI_PlaceholderDlg *Form() const { return m_form.get(); }

private:
    TOwnedForm<TGUI_PlaceholderDlg> m_form;
};
