#pragma once
// A section (car class) of an event.
//
// For now the section holds what the printed page header and the race
// groups read of it: its key, the name of its track, its rule (whose
// schemes say how each phase starts and ranks) and its track. The entity
// with its table and race data comes with the data model's sections.

#include <QString>

#include <cstdint>

class TQOR_Rule;
class TQOR_Track;

class TQOR_Section {
public:
    uint32_t GetKey() const { return m_key; }
    void SetKey(uint32_t key) { m_key = key; }

    // The name of the section's track; empty without one.
    QString GetTrackName() const { return m_trackName; }
    void SetTrackName(const QString &name) { m_trackName = name; }

    // The rule the section runs under (owned by the master data); none
    // until it is bound.
    TQOR_Rule *GetRule() const { return m_rule; }
    void SetRule(TQOR_Rule *rule) { m_rule = rule; }
    // The section's track (owned by the master data); none until bound.
    TQOR_Track *GetTrack() const { return m_track; }
    void SetTrack(TQOR_Track *track) { m_track = track; }

    bool GetLicRequired() const { return m_licRequired; }
    void SetLicRequired(bool required) { m_licRequired = required; }

private:
    uint32_t m_key = 0;
    bool m_licRequired = false;
    QString m_trackName;
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;
};
