#pragma once
// What the tests of the pages that put sections into an event share (the
// sections dialog and the new-event wizard): a track the sections can be
// bound to, the program's master data showing the sections by name, and
// the event's sections and tree as a test compares them.

#include "LoadedEventFixture.h"

#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "race/SectionManager.h"

#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>
#include <vector>

// A track of the organiser with its track scheme (a track without one is
// not offered); its key.
inline uint32_t StoreTrackWithScheme(TNexus_ServerEngine &engine, uint32_t host, const QString &name)
{
    const uint32_t track = StoredEventDetail::Insert<TQOR_Track>(engine, [&](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(name);
    });
    StoredEventDetail::Insert<TQOR_G_Scheme>(engine, [track](TQOR_G_Scheme &s) { s.SetTrackId(track); });
    return track;
}

// The program's options with the master data showing sections by name.
inline TLoadedEventOptions SectionsShownByName()
{
    TLoadedEventOptions options;
    options.masterDataLoaded = [](TCore_MasterData &loaded) {
        TCore_MasterDataSettings display = loaded.Settings();
        display.displaySection = 1;
        loaded.SetSettings(display);
    };
    return options;
}

// The keys of the event's sections, in the manager's order.
inline std::vector<uint32_t> SectionKeys(TRace_SectionManager &sections)
{
    std::vector<uint32_t> keys;
    for (int i = 0; i < sections.GetSectionCount(); ++i)
        keys.push_back(sections.GetSection(i)->GetKey());
    return keys;
}

// The captions of the event tree's section nodes (below the root), in order.
inline QStringList SectionNodeCaptions(const QTreeWidget *tree)
{
    QStringList captions;
    QTreeWidgetItem *root = tree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        captions << root->child(i)->text(0);
    return captions;
}
