#pragma once
// The software update wizard: four pages (source, package list, download,
// installation). The check, the downloads and the installation run off the
// main thread; the controller is a state machine driven by signals and
// timers, and Cancel stops whatever runs.

#include "core/BaseForm.h"
#include "core/Flow.h"

#include "gui/network/SoftwareUpdateSources.h"

#include <memory>

class TGUI_SoftwareUpdateDlg;

class TFlow_SoftwareUpdate : public TFlow_Handle {
public:
    TFlow_SoftwareUpdate(const TDialogEnvironment &env, TSoftwareUpdateSources sources);
    ~TFlow_SoftwareUpdate() override;

    void Show() override;
    void BringToFront() override;

    TGUI_SoftwareUpdateDlg *Form() const;
    // 0 source, 1 package list, 2 download, 3 installation.
    int Page() const;
    bool Busy() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
