#pragma once
// The interface settings: printers, the timing decoder and the client servers.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TFlow_Interfaces : public TFlow_Placeholder {
public:
    explicit TFlow_Interfaces(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::SettingsAndTools, DialogIds::Interfaces, TextId(0x34)) {}

    // Page 0 general settings, 1 the decoder.
    void ShowPage(int page) { m_page = page; }
    int Page() const { return m_page; }

private:
    int m_page = 0;
};
