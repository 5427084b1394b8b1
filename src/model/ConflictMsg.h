#pragma once
// Frequency and mechanic conflicts between drivers: two drivers on the same
// frequency, on frequencies too close together or on each other's image
// frequency, a driver without frequency or on a frequency locked for the
// track, drivers sharing a mechanic.
//
// TQOR_ConflictMsg is one conflict inside one group (the group's conflict
// check builds them); TQOR_ErrorMsg is one conflict found while building the
// groups of a section and names its group. Both give a message line and a
// caption of their kind; their lists keep each conflict once, a conflict
// and its mirror (the same drivers the other way round) counting as one.
// Neither is stored.
//
// Main thread only.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QString>

#include <cstdint>
#include <memory>

class ITextSource;
class TQOR_Group;
class TQOR_Track;
class TQOR_UserAdds;

// The kinds of conflict, shared by both messages.
namespace ConflictKind {
constexpr uint8_t kImageFrequency = 0;    // one driver's frequency is the other's image frequency
constexpr uint8_t kSameFrequency = 1;
constexpr uint8_t kNoFrequency = 2;       // one driver
constexpr uint8_t kLockedFrequency = 3;   // one driver: the frequency is locked for the track
constexpr uint8_t kFrequencyDistance = 4; // closer than the track's minimum distance
constexpr uint8_t kSameMechanic = 5;
constexpr uint8_t kMutualMechanics = 6;
constexpr uint8_t kPersonMessage = 7;     // a formatted message about two persons (error messages)
constexpr uint8_t kUnspecified = 8;
} // namespace ConflictKind

// What both messages hold: the kind, the first driver, the second driver
// (none for the one-driver kinds) and a text.
class TQOR_DriverConflict : public TBaseObject {
public:
    uint8_t GetKind() const { return m_kind; }
    void SetKind(uint8_t kind) { m_kind = kind; }
    TQOR_UserAdds *GetFirst() const { return m_first; }
    void SetFirst(TQOR_UserAdds *driver) { m_first = driver; }
    TQOR_UserAdds *GetSecond() const { return m_second; }
    void SetSecond(TQOR_UserAdds *driver) { m_second = driver; }
    // The message's own text (person messages only).
    const QString &GetMessageText() const { return m_text; }
    void SetMessageText(const QString &text) { m_text = text; }

    // The text with &, <, >, " and ' written as XML entities.
    static QString EscapeXml(const QString &text);

protected:
    TQOR_DriverConflict(TNexus_ServerEngine &engine, uint8_t kind, TQOR_UserAdds *first, TQOR_UserAdds *second);

    // Same drivers in the same order and the same kind.
    bool HasSameDrivers(const TQOR_DriverConflict &other) const;
    // The same drivers the other way round (for a one-driver message: the
    // same first driver) and the same kind; never without first drivers.
    bool HasMirroredDrivers(const TQOR_DriverConflict &other) const;
    // The line of the conflict with the drivers' grid numbers in the group
    // (a driver who moved up holds another number in each final he drives),
    // without group their positions for the race type: "Nr. 1 <> Nr. 2 >>>
    // 27.145 - 27.155" and its kin; empty for a kind without line or with a
    // driver missing.
    QString DriverLine(const TQOR_Group *group, TGroupType raceType, const ITextSource &texts) const;
    // The caption of the kind in the language of the texts; for the
    // frequency distance with the track's minimum distance behind. Empty
    // for person messages and unknown kinds.
    QString KindCaption(const TQOR_Track *track, const ITextSource &texts) const;
    static QString Escaped(const QString &text, bool escape) { return escape ? EscapeXml(text) : text; }

    // The text empty; kind and drivers stay.
    void ClearText() { m_text.clear(); }

private:
    QString m_text;
    uint8_t m_kind;
    TQOR_UserAdds *m_first;
    TQOR_UserAdds *m_second;
};

// One conflict inside one group.
class TQOR_ConflictMsg : public TQOR_DriverConflict {
public:
    explicit TQOR_ConflictMsg(TNexus_ServerEngine &engine, uint8_t kind = ConflictKind::kUnspecified,
                              TQOR_UserAdds *first = nullptr, TQOR_UserAdds *second = nullptr);

    // The group whose check found the conflict (its grid numbers name the
    // drivers); none for a message made by hand.
    const TQOR_Group *GetGroup() const { return m_group; }
    void SetGroup(const TQOR_Group *group) { m_group = group; }

    // The text empty.
    void Clear() override;
    void Reset() override { Clear(); }

    // Same drivers in the same order and the same kind.
    bool IsSameAs(const TQOR_ConflictMsg &other) const { return HasSameDrivers(other); }
    // The same drivers the other way round (one-driver messages: the same
    // driver) and the same kind.
    bool IsMirrorOf(const TQOR_ConflictMsg &other) const { return HasMirroredDrivers(other); }

    // The message line, the drivers named by their grid numbers in the
    // message's group (without group by their positions for the race
    // type), frequency texts
    // in the language of the texts; escaped for XML when asked.
    QString GetText(TGroupType raceType, const ITextSource &texts, bool escape) const;
    // The caption of the kind (see KindCaption); escaped when asked.
    QString GetKindText(const TQOR_Track *track, const ITextSource &texts, bool escape) const;

private:
    const TQOR_Group *m_group = nullptr;
};

// One conflict found while building the groups of a section, with its group.
class TQOR_ErrorMsg : public TQOR_DriverConflict {
public:
    explicit TQOR_ErrorMsg(TNexus_ServerEngine &engine, uint8_t kind = ConflictKind::kUnspecified,
                           TQOR_Group *group = nullptr, TQOR_UserAdds *first = nullptr,
                           TQOR_UserAdds *second = nullptr);

    // The text empty, the kind unspecified.
    void Clear() override;
    void Reset() override { Clear(); }

    TQOR_Group *GetGroup() const { return m_group; }
    void SetGroup(TQOR_Group *group) { m_group = group; }

    // As for conflict messages, and in the same group.
    bool IsSameAs(const TQOR_ErrorMsg &other) const { return m_group == other.m_group && HasSameDrivers(other); }
    bool IsMirrorOf(const TQOR_ErrorMsg &other) const
    {
        return m_group == other.m_group && HasMirroredDrivers(other);
    }

    // The caption of the kind in the user-interface language (the texts the
    // caller passes), with the track's minimum distance for the frequency
    // distance.
    QString GetKindText(const TQOR_Track *track, const ITextSource &guiTexts) const
    {
        return KindCaption(track, guiTexts);
    }

    // The line in the user-interface language (the texts the caller
    // passes): the group's caption, " : " and the conflict's line with the
    // drivers' grid numbers in the group; for a person message
    // text 11011 with the two persons' names and the message's text. Empty
    // without group or when the conflict gives no line.
    QString GetText(const ITextSource &guiTexts) const;

private:
    TQOR_Group *m_group = nullptr;
};

// A list of messages that owns them and keeps each conflict once.
template <class T>
class TQOR_DriverConflictListOf : public TBaseListOf<T> {
public:
    using TBaseListOf<T>::TBaseListOf;

    // Whether an entry is the same as the message or its mirror.
    bool Contains(const T &message) const
    {
        return this->FindFirst(
                   [&message](const T &entry) { return entry.IsSameAs(message) || entry.IsMirrorOf(message); })
               != nullptr;
    }
    // Appends the message and gives its index; a message the list already
    // contains is freed and gives -1.
    int AddUnique(std::unique_ptr<T> message)
    {
        if (!message || Contains(*message))
            return -1;
        return this->Add(std::move(message));
    }
};

class TQOR_ConflictMsgList : public TQOR_DriverConflictListOf<TQOR_ConflictMsg> {
public:
    using TQOR_DriverConflictListOf::TQOR_DriverConflictListOf;
};

class TQOR_ErrorMsgList : public TQOR_DriverConflictListOf<TQOR_ErrorMsg> {
public:
    using TQOR_DriverConflictListOf::TQOR_DriverConflictListOf;
};
