#pragma once
// The administration of organisers and their tracks.
//
// For now its window is an empty placeholder; the dialog comes with the
// administration dialogs.

#include "gui/PlaceholderDialog.h"

#include "common/TextSource.h"

class TQOR_Host;
class TQOR_Track;

class TFlow_TrackAdministration : public TFlow_Placeholder {
public:
    explicit TFlow_TrackAdministration(const TDialogEnvironment &env)
        : TFlow_Placeholder(env, DialogGroups::Administration, DialogIds::TrackAdministration, TextId(0x16)) {}

    // The placeholder has no list page to select in, so this does nothing.
    void ShowTrack(TQOR_Host *host, TQOR_Track *track) {}
};
