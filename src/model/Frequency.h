#pragma once
// Radio frequencies: the master frequencies with their channels and image
// frequencies, the locks that bar a frequency at an organiser, and the
// record of pilots' frequency changes during an event.
//
// Frequency values are whole kHz (27145 is 27.145 MHz).

#include "database/BaseObject.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// One row of table `frequency` (the table has no f_key column).
class TQOR_Frequency : public TBaseObject {
public:
    explicit TQOR_Frequency(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // Takes the import's sync_key and each of channel, frequency and the two
    // image frequencies that is not 0 in the import.
    void MergeFrom(const TQOR_Frequency &imported);

    // The display text of the frequency (FrequencyText).
    QString GetFrequencyText() const { return FrequencyText(m_frequency); }
    // Up to five digits: padded to five, the first two, a point and the last
    // three (27145 "27.145", 7000 "07.000"); six digits: the first three, a
    // point and the last three (433920 "433.920"); longer and negative
    // values "00.000".
    static QString FrequencyText(int64_t value);

    int32_t GetChannel() const { return m_channel; }
    void SetChannel(int32_t channel) { m_channel = channel; }
    int32_t GetFrequency() const { return m_frequency; }
    void SetFrequency(int32_t frequency) { m_frequency = frequency; }
    uint32_t GetMirrorFrequencyUp() const { return m_mirrorUp; }
    void SetMirrorFrequencyUp(uint32_t value) { m_mirrorUp = value; }
    uint32_t GetMirrorFrequencyDown() const { return m_mirrorDown; }
    void SetMirrorFrequencyDown(uint32_t value) { m_mirrorDown = value; }

protected:
    // "Inserted Frequency \"<value>\" [Key: <key>]", likewise Updated and
    // Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    int32_t m_channel{};
    int32_t m_frequency{};
    uint32_t m_mirrorUp{};
    uint32_t m_mirrorDown{};
};

// The master frequencies, in table order.
class TQOR_FrequencyList : public TBaseListOf<TQOR_Frequency> {
public:
    using TBaseListOf<TQOR_Frequency>::TBaseListOf;

    // Appends every row of `frequency` in table order.
    void Load() { LoadWhere(); }
    // The first frequency with the same value as the given one, or none.
    TQOR_Frequency *FindSameFrequency(const TQOR_Frequency &frequency) const;
    // The first frequency whose display text is the text exactly, or none.
    TQOR_Frequency *FindByText(const QString &text) const;
    // The first frequency on that channel, or none.
    TQOR_Frequency *FindByChannel(int32_t channel) const;
    // The first frequency of that value, or none.
    TQOR_Frequency *FindByValue(uint32_t value) const;
    // The first frequency of that value; when there is none, a new unsaved
    // frequency of that value with its image frequencies 455 kHz above and
    // below is appended and given. None, and nothing
    // added, for values below 456, which have no lower image, and for values
    // beyond the stored range.
    TQOR_Frequency *FindOrAddByValue(uint32_t value);
};

// One row of table `frequency_lock`: the frequency is barred at the host
// (the track is recorded but not considered).
class TQOR_FrequencyLock : public TBaseObject {
public:
    explicit TQOR_FrequencyLock(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    uint32_t GetHostId() const { return m_hostId; }
    void SetHostId(uint32_t key) { m_hostId = key; }
    uint32_t GetTrackId() const { return m_trackId; }
    void SetTrackId(uint32_t key) { m_trackId = key; }
    uint32_t GetFrequencyId() const { return m_frequencyId; }
    void SetFrequencyId(uint32_t key) { m_frequencyId = key; }

private:
    uint32_t m_hostId{};
    uint32_t m_trackId{};
    uint32_t m_frequencyId{};
};

class TQOR_FrequencyLockList : public TBaseListOf<TQOR_FrequencyLock> {
public:
    using TBaseListOf<TQOR_FrequencyLock>::TBaseListOf;

    // Appends every row of `frequency_lock` in table order.
    void Load() { LoadWhere(); }
    // Whether a lock bars the master frequency (its key) at the host,
    // whatever track the lock names. A frequency or host never stored (key
    // 0) is never locked.
    bool IsLocked(uint32_t frequencyKey, uint32_t hostKey) const;
    // The given lock when the list holds one for the same host, track and
    // frequency; else none.
    const TQOR_FrequencyLock *FindSame(const TQOR_FrequencyLock &lock) const;
};

// One row of table `frequency_history`: a pilot (registration key) changed
// its frequency during an event.
class TQOR_FrequencyHistory : public TBaseObject {
public:
    explicit TQOR_FrequencyHistory(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    int32_t GetEventId() const { return m_eventId; }
    void SetEventId(int32_t key) { m_eventId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    uint32_t GetPilotId() const { return m_pilotId; }
    void SetPilotId(uint32_t key) { m_pilotId = key; }
    // The frequency value and active slot (1 to 5) and the synthesizer
    // flag before (1) and after (2) the change.
    uint32_t GetFrequency1() const { return m_frequency1; }
    void SetFrequency1(uint32_t value) { m_frequency1 = value; }
    uint32_t GetFrequency2() const { return m_frequency2; }
    void SetFrequency2(uint32_t value) { m_frequency2 = value; }
    uint8_t GetFrequencyType1() const { return m_frequencyType1; }
    void SetFrequencyType1(uint8_t slot) { m_frequencyType1 = slot; }
    uint8_t GetFrequencyType2() const { return m_frequencyType2; }
    void SetFrequencyType2(uint8_t slot) { m_frequencyType2 = slot; }
    bool GetSynthesizer1() const { return m_synthesizer1; }
    void SetSynthesizer1(bool flag) { m_synthesizer1 = flag; }
    bool GetSynthesizer2() const { return m_synthesizer2; }
    void SetSynthesizer2(bool flag) { m_synthesizer2 = flag; }
    const QDateTime &GetExchangeDate() const { return m_exchangeDate; }
    void SetExchangeDate(const QDateTime &when) { m_exchangeDate = when; }

private:
    int32_t m_eventId{};
    uint32_t m_sectionId{};
    uint32_t m_pilotId{};
    uint32_t m_frequency1{};
    uint32_t m_frequency2{};
    uint8_t m_frequencyType1{};
    uint8_t m_frequencyType2{};
    bool m_synthesizer1{};
    bool m_synthesizer2{};
    QDateTime m_exchangeDate;
};

// The frequency changes of one section in the loaded event: at most one
// entry per pilot, the one read or put last.
class TQOR_FrequencyHistoryList : public TBaseListOf<TQOR_FrequencyHistory> {
public:
    using TBaseListOf<TQOR_FrequencyHistory>::TBaseListOf;

    // Puts every row of the event and section (in key order); the list is
    // not emptied first.
    void Load(int32_t eventKey, uint32_t sectionKey);
    // Frees and removes the pilot's entry, then appends the given one.
    void Put(std::unique_ptr<TQOR_FrequencyHistory> entry);
    // The index of the pilot's entry (registration key); -1 when none.
    int IndexOfPilot(uint32_t registrationKey) const;
};
