#pragma once
// A race track of an organiser (one row of table `track`), the list of an
// organiser's tracks, and the way tracks reach their track schemes.
//
// A track refers to its track scheme (off time, first-lap rules, frequency
// distance ...), which the master data's scheme list owns. The track list
// finds and creates those schemes through ITrackSchemes, which the master
// data implements over its scheme list; without one, tracks stay without a
// scheme.

#include "database/BaseObject.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQOR_G_Scheme;

// The track schemes as the tracks need them.
class ITrackSchemes {
public:
    virtual ~ITrackSchemes() = default;
    // The scheme whose track key is the key, or none.
    virtual TQOR_G_Scheme *FindTrackScheme(uint32_t trackKey) = 0;
    // A new, stored scheme for the online track of that key: off time
    // 10000 ms, first lap of qualifying heats not counted. The scheme list
    // owns it.
    virtual TQOR_G_Scheme *CreateOnlineTrackScheme(uint32_t trackKey) = 0;
};

// Values of `flag` on hosts and tracks.
namespace TrackFlag {
constexpr uint32_t kNone = 0;
// The host and the track the online race creates for itself.
constexpr uint32_t kOnline = 1;
} // namespace TrackFlag

class TQOR_Track : public TBaseObject {
public:
    explicit TQOR_Track(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // The base's Clear; no scheme.
    void Clear() override;
    void Reset() override { Clear(); }

    uint32_t GetHostId() const { return m_hostId; }
    void SetHostId(uint32_t key) { m_hostId = key; }
    const QString &GetTrackName() const { return m_trackName; }
    void SetTrackName(const QString &name) { m_trackName = name; }
    int16_t GetTrackLength() const { return m_trackLength; }
    void SetTrackLength(int16_t length) { m_trackLength = length; }
    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }

    TQOR_G_Scheme *GetGScheme() const { return m_scheme; }
    void SetGScheme(TQOR_G_Scheme *scheme) { m_scheme = scheme; }

    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased track name.
    bool MatchesFilter(const QString &filter) const;
    // 106 while the track is in use, else 0.
    int GetInUseImageIndex() const { return GetInUse() ? 106 : 0; }
    // Takes from an imported track its sync_key, and its name, length and
    // host when they are given (not empty, not 0).
    void MergeFrom(const TQOR_Track &imported);

protected:
    // "Inserted Track \"<name>\" [Key: <key>] [Host Key: <host>]", likewise
    // Updated and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    uint32_t m_hostId{};
    QString m_trackName;
    int16_t m_trackLength{};
    uint32_t m_flag{};

    // Not stored; owned by the master data's scheme list.
    TQOR_G_Scheme *m_scheme = nullptr;
};

// The tracks of one organiser (or all tracks), sorted by name; owns them.
class TQOR_TrackList : public TBaseListOf<TQOR_Track> {
public:
    explicit TQOR_TrackList(TNexus_ServerEngine &engine);

    // By track name, ignoring letter case; equal names keep their order.
    void Sort() override;

    // Where the tracks find their schemes; none leaves them without.
    void SetTrackSchemes(ITrackSchemes *schemes) { m_schemes = schemes; }
    ITrackSchemes *GetTrackSchemes() const { return m_schemes; }

    // Appends the tracks of the host (every track for key 0), each bound to
    // its scheme, then sorts. Database errors reach the caller; the tracks
    // read before stay in the list.
    void LoadByHost(uint32_t hostKey);
    bool AnyInUse() const;

    // The first track whose flag is the value; when there is none, a new
    // track "Online Track" of length 100 with that flag is stored for the
    // host, added, and given a new scheme of its own (ITrackSchemes).
    TQOR_Track *GetOnlineTrack(uint32_t hostKey, uint32_t flag);

private:
    ITrackSchemes *m_schemes = nullptr;
};
