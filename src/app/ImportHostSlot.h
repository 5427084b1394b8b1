#pragma once
// The import chain's host as the core hands it out: the core creates the data
// manager before any window exists, so the chain talks to this slot, which
// passes every call on to the host the application installs once its main
// window runs (TApp_ImportHost). Without one the slot answers as a headless
// program would: no question asked (no copy), no dialogs to close, no event
// to open or close, the report engine reloaded by the core.

#include "exchange/ImportHost.h"

#include <functional>

class TCore_ImportHostSlot final : public IImportHost {
public:
    explicit TCore_ImportHostSlot(std::function<void()> reloadReports) : m_reloadReports(std::move(reloadReports)) {}

    void SetTarget(IImportHost *target) { m_target = target; }

    bool AskTemplateCopy() override { return m_target && m_target->AskTemplateCopy(); }
    void CloseMasterDataDialogs() override
    {
        if (m_target)
            m_target->CloseMasterDataDialogs();
    }
    bool AskCloseUnsavedDialogs() override { return !m_target || m_target->AskCloseUnsavedDialogs(); }
    void ReloadReportConfiguration() override
    {
        if (m_target)
            m_target->ReloadReportConfiguration();
        else if (m_reloadReports)
            m_reloadReports();
    }
    uint32_t OpenEventKey() const override { return m_target ? m_target->OpenEventKey() : 0; }
    bool LoadEventByKey(uint32_t eventKey) override { return m_target && m_target->LoadEventByKey(eventKey); }
    void CloseOpenEvent() override
    {
        if (m_target)
            m_target->CloseOpenEvent();
    }
    void SetBusy(bool busy) override
    {
        if (m_target)
            m_target->SetBusy(busy);
    }
    void ProcessEvents() override
    {
        if (m_target)
            m_target->ProcessEvents();
    }
    void HiddenPersonsProgress(int loaded, int total) override
    {
        if (m_target)
            m_target->HiddenPersonsProgress(loaded, total);
    }

private:
    std::function<void()> m_reloadReports;
    IImportHost *m_target = nullptr;
};
