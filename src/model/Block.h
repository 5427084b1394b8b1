#pragma once
// An association (a racing federation; one row of table `association`) and
// the list of associations. Events name their association in their `block`
// column and persons carry a block number.

#include "model/ContactEntity.h"
#include "model/EventType.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQOR_Block : public TContactEntity {
public:
    explicit TQOR_Block(TNexus_ServerEngine &engine) : TContactEntity(engine, Columns()), m_eventTypes(engine)
    {
        Clear();
    }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // Appends the event types the association defines, from the database.
    void LoadEventTypes() { m_eventTypes.LoadByAssociation(GetKey()); }
    TQOR_EventTypeList &EventTypes() { return m_eventTypes; }
    const TQOR_EventTypeList &EventTypes() const { return m_eventTypes; }
    int GetEventTypeCount() const { return m_eventTypes.Count(); }
    // The event type at the index; none past the end.
    TQOR_EventType *GetEventType(int index) const { return m_eventTypes.Get(index); }
    // The first own event type whose name equals the given one's, both with
    // a to z and the umlauts upper-cased (UpperCaseUmlauts); none when no
    // name matches.
    TQOR_EventType *FindEventTypeByName(const TQOR_EventType &eventType) const;

    // True for an empty filter, else when the upper-cased filter occurs in
    // any of the ten upper-cased texts.
    bool MatchesFilter(const QString &filter) const;
    // Takes from an imported association its sync_key and each of the ten
    // texts it gives (not empty).
    void MergeFrom(const TQOR_Block &imported);

    const QString &GetComment() const { return m_comment; }
    void SetComment(const QString &text) { m_comment = text; }

protected:
    // "Inserted Association \"<initial>\" [Key: <key>]", likewise Updated
    // and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    QString m_comment;

    TQOR_EventTypeList m_eventTypes;
};

// The associations of the master data, sorted by initial; owns them.
class TQOR_BlockList : public TBaseListOf<TQOR_Block> {
public:
    explicit TQOR_BlockList(TNexus_ServerEngine &engine);

    // By initial, ignoring letter case; equal initials keep their order.
    void Sort() override;

    // Appends every row of `association` (in key order), each with its
    // event types, then sorts.
    void LoadAll();
    // The first association whose initial equals the given one's, both with
    // a to z and the umlauts upper-cased (UpperCaseUmlauts).
    TQOR_Block *FindByName(const TQOR_Block &block) const;
    // The initial of the association with the key; empty when absent.
    QString GetInitialByKey(uint32_t key) const;
    // Every event type's sync_key to 0, in memory and in the database.
    void ClearEventTypeSyncKeys();
};
