#pragma once
// An association (a racing federation; one row of table `association`) and
// the list of associations. Events name their association in their `block`
// column and persons carry a block number.

#include "database/BaseObject.h"
#include "model/KeyedList.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class TQOR_Block : public TBaseObject {
public:
    explicit TQOR_Block(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // True for an empty filter, else when the upper-cased filter occurs in
    // any of the ten upper-cased texts.
    bool MatchesFilter(const QString &filter) const;
    // Takes from an imported association its sync_key and each of the ten
    // texts it gives (not empty).
    void MergeFrom(const TQOR_Block &imported);

    const QString &GetInitial() const { return m_initial; }
    void SetInitial(const QString &text) { m_initial = text; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &text) { m_name = text; }
    const QString &GetAddress() const { return m_address; }
    void SetAddress(const QString &text) { m_address = text; }
    const QString &GetLocation() const { return m_location; }
    void SetLocation(const QString &text) { m_location = text; }
    const QString &GetCountry() const { return m_country; }
    void SetCountry(const QString &text) { m_country = text; }
    const QString &GetContact() const { return m_contact; }
    void SetContact(const QString &text) { m_contact = text; }
    const QString &GetPhone() const { return m_phone; }
    void SetPhone(const QString &text) { m_phone = text; }
    const QString &GetEmail() const { return m_email; }
    void SetEmail(const QString &text) { m_email = text; }
    const QString &GetWeb() const { return m_web; }
    void SetWeb(const QString &text) { m_web = text; }
    const QString &GetComment() const { return m_comment; }
    void SetComment(const QString &text) { m_comment = text; }

protected:
    // "Inserted Association \"<initial>\" [Key: <key>]", likewise Updated
    // and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    // The ten texts in their stored order.
    static const std::array<QString TQOR_Block::*, 10> &TextMembers();
    QString m_initial;
    QString m_name;
    QString m_address;
    QString m_location;
    QString m_country;
    QString m_contact;
    QString m_phone;
    QString m_email;
    QString m_web;
    QString m_comment;
};

// The associations of the master data, sorted by initial; owns them.
class TQOR_BlockList : public TKeyedListOf<TQOR_Block> {
public:
    explicit TQOR_BlockList(TNexus_ServerEngine &engine);

    void InitTable() override;
    // By initial, ignoring letter case; equal initials keep their order.
    void Sort() override;

    // Appends every row of `association` (in key order), then sorts.
    void LoadAll();
    // The first association whose initial equals the given one's, both with
    // a to z and the umlauts upper-cased (UpperCaseUmlauts).
    TQOR_Block *FindByName(const TQOR_Block &block) const;
    // The initial of the association with the key; empty when absent.
    QString GetInitialByKey(uint32_t key) const;
    // Frees and removes by key (DeleteAt by index); the stored rows stay.
    void RemoveByKey(uint32_t key) { DeleteByKey(key); }
};
