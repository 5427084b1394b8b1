/*
 * Opens an empty, titled window under a given dialog id; the controller creates the form at once
 * and its two show methods do the same thing.
 */
#include "gui/PlaceholderDialog.h"

TGUI_PlaceholderDlg::TGUI_PlaceholderDlg(const TDialogEnvironment &env, int32_t placementId, int captionTextId)
    : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("frmDialog%1").arg(placementId));
    resize(600, 400);
    SetPlacement(placementId, 600, 400);
    SetCaptionKey(captionTextId, 0);
    FormCreate();
}

TFlow_Placeholder::TFlow_Placeholder(const TDialogEnvironment &env, int32_t dialogGroup, int32_t dialogId,
                                     int captionTextId) {
    SetDialogGroup(dialogGroup);
    SetDialogId(dialogId);
    m_form.reset(new TGUI_PlaceholderDlg(env, dialogId, captionTextId));
    AttachForm(*m_form.get());
}

void TFlow_Placeholder::Show() {
    if (m_form)
        m_form->ShowForm();
}

void TFlow_Placeholder::BringToFront() {
    if (m_form)
        m_form->ShowForm();
}
