/*
 * Maps frequencies, frequency locks and pilots' frequency changes to their database tables, and
 * gives the lists of these rows their searches and insertion rules. Each row class describes its
 * table in a column map, which its constructor in the header hands to the base object. The lists
 * are searched from the front, so the first match wins where values repeat. Master frequencies can
 * be created on demand by value, while history entries go in through Put, which keeps one entry
 * per pilot whether they come from the database or from a caller.
 */
#include "model/Frequency.h"

#include "model/FrequencyFormat.h"

// ---- TQOR_Frequency -----------------------------------------------------------------

const TColumnMap &TQOR_Frequency::Columns()
{
    using namespace ColumnMap;
    using F = TQOR_Frequency;
    // Built on the first call and shared from then on. As a function-local static it is ready even
    // when asked for during static initialisation, whatever order the files are initialised in.
    static const TColumnMap map(QStringLiteral("frequency"), {
        Column("channel", &F::m_channel),
        Column("frequency", &F::m_frequency),
        Column("mirror_frequency_up", &F::m_mirrorUp),
        Column("mirror_frequency_down", &F::m_mirrorDown),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Frequency> frequencyRegistration;
const TRegisterEntity<TQOR_FrequencyLock> lockRegistration;
const TRegisterEntity<TQOR_FrequencyHistory> historyRegistration;

// Zero counts as "not given" in an import, so a merge can fill in or change a value but cannot set
// one back to 0.
template <class T>
void TakeUnlessZero(T &stored, T imported)
{
    if (imported != 0)
        stored = imported;
}
} // namespace

void TQOR_Frequency::MergeFrom(const TQOR_Frequency &imported)
{
    // Taken over without the zero test that guards the four values below.
    SetSyncKey(imported.GetSyncKey());
    TakeUnlessZero(m_channel, imported.m_channel);
    TakeUnlessZero(m_frequency, imported.m_frequency);
    TakeUnlessZero(m_mirrorUp, imported.m_mirrorUp);
    TakeUnlessZero(m_mirrorDown, imported.m_mirrorDown);
}

// The 64-bit parameter takes both the signed frequency and the unsigned image frequencies without
// wrapping.
QString TQOR_Frequency::FrequencyText(int64_t value)
{
    if (value < 0 || value > 999999)
        return QStringLiteral("00.000");
    if (value > 99999) {
        const QString digits = QString::number(value);
        return digits.left(3) + u'.' + digits.right(3);
    }
    // Only 0 to 99999 gets this far, so the narrowing loses nothing.
    return FormatLapTimeNumber(static_cast<uint32_t>(value));
}

QString TQOR_Frequency::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Frequency \"%1\" [Key: %2]")
                                    .arg(QString::number(m_frequency), QString::number(GetKey())));
}

// ---- TQOR_FrequencyList -------------------------------------------------------------

TQOR_Frequency *TQOR_FrequencyList::FindSameFrequency(const TQOR_Frequency &frequency) const
{
    const int32_t value = frequency.GetFrequency();
    return FindFirst([value](const TQOR_Frequency &item) { return item.GetFrequency() == value; });
}

TQOR_Frequency *TQOR_FrequencyList::FindByText(const QString &text) const
{
    // Texts are not unique: negative and over-long values all show as "00.000", so that text finds
    // the first such entry rather than a particular value.
    return FindFirst([&text](const TQOR_Frequency &item) { return item.GetFrequencyText() == text; });
}

TQOR_Frequency *TQOR_FrequencyList::FindByChannel(int32_t channel) const
{
    return FindFirst([channel](const TQOR_Frequency &item) { return item.GetChannel() == channel; });
}

TQOR_Frequency *TQOR_FrequencyList::FindByValue(uint32_t value) const
{
    // Compared in 64 bits, because in 32 bits a stored -1 would turn into 4294967295 and match
    // that value.
    return FindFirst([value](const TQOR_Frequency &item) { return static_cast<int64_t>(item.GetFrequency()) == value; });
}

TQOR_Frequency *TQOR_FrequencyList::FindOrAddByValue(uint32_t value)
{
    // The intermediate frequency of the receivers: the images lie this far
    // above and below.
    constexpr uint32_t kIntermediateFrequency = 455;
    // The search comes before the range check, so a listed value is found even where a new one
    // would be refused. It also means that a second call finds the entry the first one added.
    if (TQOR_Frequency *listed = FindByValue(value))
        return listed;
    // At 455 the lower image would be 0, and below that the unsigned subtraction would wrap. The
    // upper limit keeps the cast to the signed field exact.
    if (value <= kIntermediateFrequency || value > uint32_t(INT32_MAX))
        return nullptr;
    auto frequency = std::make_unique<TQOR_Frequency>(GetEngine());
    frequency->SetFrequency(static_cast<int32_t>(value));
    // For 27145 the images are 27600 and 26690.
    frequency->SetMirrorFrequencyUp(value + kIntermediateFrequency);
    frequency->SetMirrorFrequencyDown(value - kIntermediateFrequency);
    // The list takes ownership; the caller gets a plain pointer to the entry.
    return Add(std::move(frequency), false);
}

// ---- TQOR_FrequencyLock -------------------------------------------------------------

const TColumnMap &TQOR_FrequencyLock::Columns()
{
    using namespace ColumnMap;
    using L = TQOR_FrequencyLock;
    static const TColumnMap map(QStringLiteral("frequency_lock"), {
        Column("host_id", &L::m_hostId),
        Column("track_id", &L::m_trackId),
        Column("frequency_id", &L::m_frequencyId),
    });
    return map;
}

bool TQOR_FrequencyLockList::IsLocked(uint32_t frequencyKey, uint32_t hostKey) const
{
    // Without this test, a lock row whose host or frequency is still 0 would match an unsaved
    // object.
    if (frequencyKey == 0 || hostKey == 0)
        return false;
    return FindFirst([&](const TQOR_FrequencyLock &lock) {
               return lock.GetFrequencyId() == frequencyKey && lock.GetHostId() == hostKey;
           }) != nullptr;
}

const TQOR_FrequencyLock *TQOR_FrequencyLockList::FindSame(const TQOR_FrequencyLock &lock) const
{
    const bool listed = FindFirst([&lock](const TQOR_FrequencyLock &item) {
                            return item.GetHostId() == lock.GetHostId() && item.GetTrackId() == lock.GetTrackId()
                                   && item.GetFrequencyId() == lock.GetFrequencyId();
                        }) != nullptr;
    // The result points to the argument, not to the list's entry, so it lives only as long as the
    // caller's lock and does not give access to the stored row.
    return listed ? &lock : nullptr;
}

// ---- TQOR_FrequencyHistory ----------------------------------------------------------

const TColumnMap &TQOR_FrequencyHistory::Columns()
{
    using namespace ColumnMap;
    using H = TQOR_FrequencyHistory;
    static const TColumnMap map(QStringLiteral("frequency_history"), {
        Column("event_id", &H::m_eventId),
        Column("section_id", &H::m_sectionId),
        Column("pilot_id", &H::m_pilotId),
        Column("frequency1", &H::m_frequency1),
        Column("frequency2", &H::m_frequency2),
        Column("frequencytype1", &H::m_frequencyType1),
        Column("frequencytype2", &H::m_frequencyType2),
        Column("synthesizer1", &H::m_synthesizer1),
        Column("synthesizer2", &H::m_synthesizer2),
        Column("exchange_date", &H::m_exchangeDate, ColumnMap::kNow),
    });
    return map;
}

void TQOR_FrequencyHistoryList::Load(int32_t eventKey, uint32_t sectionKey)
{
    // Rows pass through Put, so when a pilot has several, each later one replaces the one before
    // and the last in key order remains.
    ForEachLoaded<TQOR_FrequencyHistory>(GetEngine(), QStringLiteral("\"event_id\" = ?1 AND \"section_id\" = ?2"),
                                         {eventKey, sectionKey}, {},
                                         [this](std::unique_ptr<TQOR_FrequencyHistory> entry) { Put(std::move(entry)); });
}

void TQOR_FrequencyHistoryList::Put(std::unique_ptr<TQOR_FrequencyHistory> entry)
{
    // The old entry goes first, so that the pilot is never listed twice; for a new pilot the index
    // passed is -1. A replacement moves to the end: with pilots 7 and 9 listed, putting 7 again
    // leaves 9, 7. The entry must not be null, as its pilot is read here.
    DeleteAt(IndexOfPilot(entry->GetPilotId()));
    Add(std::move(entry));
}

int TQOR_FrequencyHistoryList::IndexOfPilot(uint32_t registrationKey) const
{
    // The first match is the pilot's only entry as long as entries are added through Put; one
    // appended directly with Add could be a second that this search does not reach.
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->GetPilotId() == registrationKey)
            return i;
    }
    return -1;
}
