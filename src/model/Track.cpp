/*
 * Maps track rows to objects and keeps a sorted list of them that can be narrowed to one host.
 * Loading and creating both end by attaching a scheme looked up or created under the track's key,
 * provided the list has a scheme source. The scheme is not a stored column, so it has to be
 * attached anew after each load.
 */
#include "model/Track.h"

#include "common/Routines.h"

// ---- TQOR_Track ---------------------------------------------------------------------

const TColumnMap &TQOR_Track::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_Track;
    static const TColumnMap map(QStringLiteral("track"), {
        Column("host_id", &T::m_hostId),
        Column("track_name", &T::m_trackName),
        Column("track_length", &T::m_trackLength),
        Column("flag", &T::m_flag),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Track> trackRegistration;
} // namespace

void TQOR_Track::Clear()
{
    TBaseObject::Clear();
    m_scheme = nullptr;
}

bool TQOR_Track::MatchesFilter(const QString &filter) const
{
    // An empty filter matches every track; otherwise both sides are upper-cased, so "ring" finds
    // "Nordring".
    return filter.isEmpty() || UpperCaseUnicode(m_trackName).contains(UpperCaseUnicode(filter));
}

// Empty or zero imported values leave the present ones: a length of 250 stays 250 when the import
// carries 0. The flag is not merged.
void TQOR_Track::MergeFrom(const TQOR_Track &imported)
{
    SetSyncKey(imported.GetSyncKey());
    if (!imported.m_trackName.isEmpty())
        m_trackName = imported.m_trackName;
    if (imported.m_trackLength != 0)
        m_trackLength = imported.m_trackLength;
    if (imported.m_hostId != 0)
        m_hostId = imported.m_hostId;
}

QString TQOR_Track::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Track \"%1\" [Key: %2] [Host Key: %3]")
                                    .arg(m_trackName, QString::number(GetKey()), QString::number(m_hostId)));
}

// ---- TQOR_TrackList -----------------------------------------------------------------

TQOR_TrackList::TQOR_TrackList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Track>(engine) {}

void TQOR_TrackList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Track &item) { return item.GetTrackName(); });
}

void TQOR_TrackList::LoadByHost(uint32_t hostKey)
{
    const int first = Count();
    // Key 0 loads without a host condition.
    if (hostKey != 0)
        LoadWhere(QStringLiteral("\"host_id\" = ?1"), {hostKey});
    else
        LoadWhere();
    // Must run before the sort, while the new rows still sit from `first` onwards.
    if (m_schemes) {
        for (int i = first; i < Count(); ++i)
            Item(i)->SetGScheme(m_schemes->FindTrackScheme(Item(i)->GetKey()));
    }
    Sort();
}

bool TQOR_TrackList::AnyInUse() const
{
    return FindFirst([](const TQOR_Track &track) { return track.GetInUse(); }) != nullptr;
}

// Looks up by flag alone; the host key only goes into a newly created track.
TQOR_Track *TQOR_TrackList::GetOnlineTrack(uint32_t hostKey, uint32_t flag)
{
    if (TQOR_Track *existing = FindFirst([flag](const TQOR_Track &item) { return item.GetFlag() == flag; }))
        return existing;
    auto track = std::make_unique<TQOR_Track>(GetEngine());
    track->SetFlag(flag);
    track->SetTrackName(QStringLiteral("Online Track"));
    track->SetTrackLength(100);
    track->SetHostId(hostKey);
    // Stored before the scheme is created, which needs the row's key.
    track->Insert();
    TQOR_Track *added = Add(std::move(track), true);
    if (m_schemes)
        added->SetGScheme(m_schemes->CreateOnlineTrackScheme(added->GetKey()));
    return added;
}
