#pragma once
// Event types: the named kinds of event an association defines (table
// `event_type`), and the event types of one association.

#include "database/BaseObject.h"

#include <QString>

#include <cstdint>

class TQOR_EventType : public TBaseObject {
public:
    explicit TQOR_EventType(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    // Copies sync_key, type code, name and association.
    void AssignFrom(const TQOR_EventType &other);

    uint32_t GetAssociationId() const { return m_associationId; }
    void SetAssociationId(uint32_t key) { m_associationId = key; }
    uint16_t GetType() const { return m_type; }
    void SetType(uint16_t type) { m_type = type; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }

protected:
    // "Inserted EventType \"<name>\" [Key: <key>] [Association Key: <key>]",
    // likewise Updated and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    uint32_t m_associationId{};
    uint16_t m_type{};
    QString m_name;
};

// The event types of one association, in load order.
class TQOR_EventTypeList : public TBaseListOf<TQOR_EventType> {
public:
    using TBaseListOf::TBaseListOf;
    // Appends the event types of the association (0: of every association).
    void LoadByAssociation(uint32_t associationKey);
};
