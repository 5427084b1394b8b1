#pragma once
// The import chain's host in the running program: the template question on
// the main window, closing the master-data dialogs, the race manager's event
// opened and closed as the load and close dialogs do it, the main window
// disabled for a run.

#include "exchange/ImportHost.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class TApp;
class TCore;

class TApp_ImportHost final : public IImportHost {
public:
    TApp_ImportHost(TApp &app, TCore &core) : m_app(app), m_core(core) {}

    bool AskTemplateCopy() override;
    void CloseMasterDataDialogs() override;
    bool AskCloseUnsavedDialogs() override;
    void ReloadReportConfiguration() override;
    uint32_t OpenEventKey() const override;
    bool LoadEventByKey(uint32_t eventKey) override;
    void CloseOpenEvent() override;
    void SetBusy(bool busy) override;
    void ProcessEvents() override;
    void HiddenPersonsProgress(int loaded, int total) override;

    // The dialogs an import of master data closes, in closing order: events,
    // clubs, persons, sections, transponder sets, hosts and tracks, rules,
    // 44, and the export dialog (its championship list points into the
    // master data).
    static constexpr int kMasterDataDialogs[] = {34, 20, 12, 14, 4, 19, 13, 44, 9};
    // A dialog whose top widget carries this property set to true stays
    // enabled while a run keeps the rest of the main window disabled (its
    // Cancel button stops the run).
    static constexpr const char *kRunsJobProperty = "runsExchangeJob";

    // Whether a run holds the main window disabled (SetBusy(true) without
    // its SetBusy(false) yet).
    bool Busy() const { return !m_disabled.isEmpty(); }

    // Where the loading progress of the hidden persons goes (the open import
    // dialog); unset: nowhere.
    std::function<void(int loaded, int total)> LoadingProgress;

private:
    TApp &m_app;
    TCore &m_core;
    // What SetBusy disabled, enabled again when the run ends.
    QList<QPointer<QWidget>> m_disabled;
};
