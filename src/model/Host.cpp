/*
 * Maps a host to its table row, loads hosts together with their tracks, and finds either by name,
 * key, sync key or flag. The host list hands its track schemes to a host's tracks before it loads
 * them or adds the host, and a full load sorts by name once at the end. Look-ups walk the lists in
 * order and give the first match, or 0 or null when there is none.
 */
#include "model/Host.h"

#include "common/Routines.h"

// ---- TQOR_Host ----------------------------------------------------------------------

const TColumnMap &TQOR_Host::Columns()
{
    using namespace ColumnMap;
    using H = TQOR_Host;
    static const TColumnMap map(QStringLiteral("host"), {
        Column("initial", &H::m_initial),
        Column("name", &H::m_name),
        Column("adresse", &H::m_address),
        Column("ort", &H::m_location),
        Column("kontakt", &H::m_contact),
        Column("phone", &H::m_phone),
        Column("email", &H::m_email),
        Column("web", &H::m_web),
        Column("country", &H::m_country),
        Column("flag", &H::m_flag),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Host> hostRegistration;
} // namespace

void TQOR_Host::LoadTracks()
{
    // The caller gets no sign of a failure, so in LoadAll a host whose tracks cannot be read is
    // still added and the next hosts are loaded.
    try {
        m_tracks.LoadByHost(GetKey());
    } catch (...) {
        // The host keeps the tracks read so far.
    }
}

uint32_t TQOR_Host::FindTrackKeyByName(const QString &name) const
{
    // Both sides are trimmed here, whereas FindTrackLike compares the names as they stand, so a
    // trailing blank matters only there.
    const QString wanted = TrimText(name);
    for (int i = 0; i < m_tracks.Count(); ++i) {
        if (TrimText(m_tracks[i]->GetTrackName()) == wanted)
            return m_tracks[i]->GetKey();
    }
    return 0;
}

uint32_t TQOR_Host::FindTrackKeyBySyncKey(int32_t syncKey) const
{
    for (int i = 0; i < m_tracks.Count(); ++i) {
        if (m_tracks[i]->GetSyncKey() == syncKey)
            return m_tracks[i]->GetKey();
    }
    return 0;
}

TQOR_Track *TQOR_Host::FindTrackLike(const TQOR_Track &track) const
{
    for (int i = 0; i < m_tracks.Count(); ++i) {
        if (m_tracks[i]->GetTrackName() == track.GetTrackName())
            return m_tracks[i];
    }
    return nullptr;
}

int TQOR_Host::GetTreeImageIndex(int kind)
{
    // The flag can only fall here: a set flag is dropped once no track is in use, but a cleared
    // one is not raised. A host marked in use without such a track thus gives 27 for kind 0, not
    // 104.
    if (GetInUse())
        SetInUse(m_tracks.AnyInUse());
    switch (kind) {
    case 0:
        return GetInUse() ? 104 : 27;
    case 1:
        return GetInUse() ? 105 : 9;
    default:
        return 0;
    }
}

void TQOR_Host::MergeFrom(const TQOR_Host &imported)
{
    MergeContactFrom(imported);
}

QString TQOR_Host::AuditText(TRowOperation operation) const
{
    // Both values go into one arg call, so a "%2" inside the initial is not replaced by the key.
    return AuditLine(operation, QStringLiteral("Host \"%1\" [Key: %2]").arg(m_initial, QString::number(GetKey())));
}

// ---- TQOR_HostList ------------------------------------------------------------------

TQOR_HostList::TQOR_HostList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Host>(engine) {}

void TQOR_HostList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Host &item) { return item.GetName(); });
}

void TQOR_HostList::LoadAll()
{
    ForEachLoaded<TQOR_Host>(GetEngine(), {}, {}, {}, [this](std::unique_ptr<TQOR_Host> host) {
        host->Tracks().SetTrackSchemes(m_schemes);
        host->LoadTracks();
        // The base Add is enough because the schemes are already set; false leaves the sorting to
        // the single Sort below.
        TBaseListOf<TQOR_Host>::Add(std::move(host), false);
    });
    Sort();
}

TQOR_Host *TQOR_HostList::Add(std::unique_ptr<TQOR_Host> host, bool resort)
{
    host->Tracks().SetTrackSchemes(m_schemes);
    return TBaseListOf<TQOR_Host>::Add(std::move(host), resort);
}

TQOR_Host *TQOR_HostList::FindByName(const TQOR_Host &host) const
{
    // Case matters here although Sort ignores it, so names differing only in case are different
    // hosts.
    return FindFirst([&](const TQOR_Host &item) { return item.GetName() == host.GetName(); });
}

TQOR_Track *TQOR_HostList::FindTrack(uint32_t key) const
{
    // 0 means no track, as in the host's key look-ups, so it ends the search at once.
    if (key == 0)
        return nullptr;
    for (int i = 0; i < Count(); ++i) {
        if (TQOR_Track *track = Item(i)->FindTrack(key))
            return track;
    }
    return nullptr;
}

void TQOR_HostList::ClearInUse()
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetInUse(false);
}

void TQOR_HostList::ClearTrackSyncKeys()
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->Tracks().ResetSyncKeys(true);
}

TQOR_Host *TQOR_HostList::GetOrCreateOnlineHost(uint32_t flag)
{
    if (TQOR_Host *existing = FindFirst([flag](const TQOR_Host &item) { return item.GetFlag() == flag; }))
        return existing;
    auto host = std::make_unique<TQOR_Host>(GetEngine());
    // Set before Insert so that it is stored with the row; the look-up above finds the host by it
    // on the next call.
    host->SetFlag(flag);
    host->SetName(QStringLiteral("Online Host"));
    host->Insert();
    TQOR_Host *added = Add(std::move(host), false);
    // Needs the host's key, so it follows Insert, and the track schemes, which Add has just handed
    // over.
    added->Tracks().GetOnlineTrack(added->GetKey(), TrackFlag::kOnline);
    Sort();
    return added;
}
