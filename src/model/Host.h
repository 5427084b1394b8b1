#pragma once
// An organiser of events (one row of table `host`) with its tracks, and the
// list of organisers.
//
// The table spells its address columns `adresse`, `ort` and `kontakt`; the
// association table spells the same things `address`, `location` and
// `contact`.

#include "model/ContactEntity.h"
#include "model/Track.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQOR_Host : public TContactEntity {
public:
    explicit TQOR_Host(TNexus_ServerEngine &engine) : TContactEntity(engine, Columns()), m_tracks(engine)
    {
        Clear();
    }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // Its tracks, from the database: every error is swallowed, and the host
    // keeps the tracks read until then.
    void LoadTracks();
    TQOR_TrackList &Tracks() { return m_tracks; }
    const TQOR_TrackList &Tracks() const { return m_tracks; }
    int GetTrackCount() const { return m_tracks.Count(); }
    // The track at the index; none past the end.
    TQOR_Track *GetTrack(int index) const { return m_tracks.Get(index); }
    // Appends the track (owned from now on) and re-sorts.
    TQOR_Track *AddTrack(std::unique_ptr<TQOR_Track> track) { return m_tracks.Add(std::move(track), true); }
    // Frees and removes the first track with the key; the stored row stays.
    void DeleteTrack(uint32_t key) { m_tracks.DeleteByKey(key); }
    TQOR_Track *FindTrack(uint32_t key) const { return m_tracks.FindByKey(key); }
    // Key of the first track whose name, trimmed, is the trimmed name
    // exactly; 0 when none.
    uint32_t FindTrackKeyByName(const QString &name) const;
    // Key of the first track with the sync key; 0 when none.
    uint32_t FindTrackKeyBySyncKey(int32_t syncKey) const;
    // The first track whose name is the given track's name exactly, or none.
    TQOR_Track *FindTrackLike(const TQOR_Track &track) const;

    // The image of the host in the administration trees. A host marked in
    // use stays so only while one of its tracks is in use. Kind 0 gives 27
    // (not in use) or 104 (in use), kind 1 gives 9 or 105, other kinds 0.
    int GetTreeImageIndex(int kind);
    // Takes from an imported host its sync_key and every text it gives (not
    // empty): initial, name, address, location, country, contact, phone,
    // e-mail and web.
    void MergeFrom(const TQOR_Host &imported);

    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }

protected:
    // "Inserted Host \"<initial>\" [Key: <key>]", likewise Updated and
    // Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    uint32_t m_flag{};

    TQOR_TrackList m_tracks;
};

// The organisers of the master data, sorted by name; owns them.
class TQOR_HostList : public TBaseListOf<TQOR_Host> {
public:
    explicit TQOR_HostList(TNexus_ServerEngine &engine);

    // By name, ignoring letter case; equal names keep their order.
    void Sort() override;

    // Where the hosts' tracks find their schemes (see TQOR_TrackList).
    void SetTrackSchemes(ITrackSchemes *schemes) { m_schemes = schemes; }

    // Appends every row of `host` (in key order) with its tracks, then
    // sorts.
    void LoadAll();
    // Appends the host (owned from now on), its tracks finding their
    // schemes where the list's do; sorts when asked.
    TQOR_Host *Add(std::unique_ptr<TQOR_Host> host, bool resort);
    // The first host whose name is the given host's name exactly, or none.
    TQOR_Host *FindByName(const TQOR_Host &host) const;
    // The first track of that key of any host, host by host; none for 0.
    TQOR_Track *FindTrack(uint32_t key) const;
    // Frees and removes the host (RemoveByKey, DeleteAt by key and index);
    // the stored rows stay.
    void RemoveHost(TQOR_Host *host) { DeleteItem(host); }
    void ClearInUse();
    // Every track's sync_key to 0, in memory and in the database.
    void ClearTrackSyncKeys();

    // The first host whose flag is the value; when there is none, a new host
    // "Online Host" with that flag is stored, gets its online track (flag
    // kOnline) and is added.
    TQOR_Host *GetOrCreateOnlineHost(uint32_t flag);

private:
    ITrackSchemes *m_schemes = nullptr;
};
