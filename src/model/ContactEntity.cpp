/*
 * Merges an imported contact into an existing one by walking one table of member pointers, so a
 * text missing from that table is left out of the merge.
 */
#include "model/ContactEntity.h"

const TContactEntity::TTexts &TContactEntity::ContactTexts()
{
    using C = TContactEntity;
    static const TTexts texts{&C::m_initial, &C::m_name,  &C::m_address, &C::m_location, &C::m_contact,
                              &C::m_phone,   &C::m_email, &C::m_web,     &C::m_country};
    return texts;
}

void TContactEntity::MergeContactFrom(const TContactEntity &imported)
{
    SetSyncKey(imported.GetSyncKey());
    for (QString TContactEntity::*text : ContactTexts()) {
        // An empty imported text means nothing was given, so the text already held stays.
        if (!(imported.*text).isEmpty())
            this->*text = imported.*text;
    }
}
