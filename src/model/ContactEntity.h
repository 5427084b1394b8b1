#pragma once
// The texts by which organisers and associations are known and reached:
// the base of both. Each names the columns that store them in its own map,
// as the two tables spell them differently.

#include "database/BaseObject.h"

#include <QString>

#include <array>

class TContactEntity : public TBaseObject {
public:
    using TBaseObject::TBaseObject;

    const QString &GetInitial() const { return m_initial; }
    void SetInitial(const QString &text) { m_initial = text; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &text) { m_name = text; }
    const QString &GetAddress() const { return m_address; }
    void SetAddress(const QString &text) { m_address = text; }
    const QString &GetLocation() const { return m_location; }
    void SetLocation(const QString &text) { m_location = text; }
    const QString &GetContact() const { return m_contact; }
    void SetContact(const QString &text) { m_contact = text; }
    const QString &GetPhone() const { return m_phone; }
    void SetPhone(const QString &text) { m_phone = text; }
    const QString &GetEmail() const { return m_email; }
    void SetEmail(const QString &text) { m_email = text; }
    const QString &GetWeb() const { return m_web; }
    void SetWeb(const QString &text) { m_web = text; }
    const QString &GetCountry() const { return m_country; }
    void SetCountry(const QString &text) { m_country = text; }

protected:
    using TTexts = std::array<QString TContactEntity::*, 9>;
    // The nine texts.
    static const TTexts &ContactTexts();
    // Takes the imported sync_key and each of the nine texts the import
    // gives (not empty).
    void MergeContactFrom(const TContactEntity &imported);

    QString m_initial;
    QString m_name;
    QString m_address;
    QString m_location;
    QString m_contact;
    QString m_phone;
    QString m_email;
    QString m_web;
    QString m_country;
};
