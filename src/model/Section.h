#pragma once
// A section (car class) of an event.
//
// For now the section holds what the printed page header reads of it: the
// name of its track. The entity with its table, rules and race data comes
// with the data model.

#include <QString>

class TQOR_Section {
public:
    // The name of the section's track; empty without one.
    QString GetTrackName() const { return m_trackName; }
    void SetTrackName(const QString &name) { m_trackName = name; }

private:
    QString m_trackName;
};
