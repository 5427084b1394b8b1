/*
 * Chooses between free-standing and child print windows; without a form setup, child windows.
 */
#include "gui/reports/PrintEnvironment.h"

#include "core/FormSetup.h"

int TPrintEnvironment::DialogMode() const {
    const TCore_FormSetup *setup = Dialogs.FormSetup;
    if (!setup)
        return 0;
    return setup->IsAnyChildMaximized(Dialogs.MdiArea) ? 1 : 0;
}
