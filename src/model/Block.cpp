/*
 * Maps associations to their table, reads them with their event types, and searches, merges and
 * sorts them. LoadAll is the way in: it appends the rows, has each new one read its own event
 * types, and sorts last. The name searches fold both sides with UpperCaseUmlauts, whereas the text
 * filter folds with UpperCaseUnicode.
 */
#include "model/Block.h"

#include "common/Routines.h"

// ---- TQOR_Block ---------------------------------------------------------------------

const TColumnMap &TQOR_Block::Columns()
{
    using namespace ColumnMap;
    using B = TQOR_Block;
    // Built once, on the first call. The constructor passes this map to its base class, so it has
    // to be complete before the first object is.
    static const TColumnMap map(QStringLiteral("association"), {
        Column("initial", &B::m_initial),
        Column("name", &B::m_name),
        Column("address", &B::m_address),
        Column("location", &B::m_location),
        Column("country", &B::m_country),
        Column("contact", &B::m_contact),
        Column("phone", &B::m_phone),
        Column("email", &B::m_email),
        Column("web", &B::m_web),
        Column("comment", &B::m_comment),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Block> blockRegistration;
} // namespace

bool TQOR_Block::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(filter);
    // The contact texts come as member pointers from the base class; the comment belongs to this
    // class and is therefore tested separately after the loop.
    for (QString TContactEntity::*text : ContactTexts()) {
        if (UpperCaseUnicode(this->*text).contains(wanted))
            return true;
    }
    return UpperCaseUnicode(m_comment).contains(wanted);
}

TQOR_EventType *TQOR_Block::FindEventTypeByName(const TQOR_EventType &eventType) const
{
    const QString wanted = UpperCaseUmlauts(eventType.GetName());
    return m_eventTypes.FindFirst(
        [&wanted](const TQOR_EventType &item) { return UpperCaseUmlauts(item.GetName()) == wanted; });
}

void TQOR_Block::MergeFrom(const TQOR_Block &imported)
{
    MergeContactFrom(imported);
    // An empty imported comment means "not given" and leaves the present one standing.
    if (!imported.m_comment.isEmpty())
        m_comment = imported.m_comment;
}

QString TQOR_Block::AuditText(TRowOperation operation) const
{
    return AuditLine(operation,
                     QStringLiteral("Association \"%1\" [Key: %2]").arg(m_initial, QString::number(GetKey())));
}

// ---- TQOR_BlockList -----------------------------------------------------------------

TQOR_BlockList::TQOR_BlockList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Block>(engine) {}

void TQOR_BlockList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Block &item) { return item.GetInitial(); });
}

void TQOR_BlockList::LoadAll()
{
    // LoadWhere appends, so the new rows start at the old count. Associations listed before keep
    // the event types they have; loading those again would append them twice. The sort has to wait
    // until after the loop, because it mixes old and new rows.
    const int first = Count();
    LoadWhere();
    for (int i = first; i < Count(); ++i)
        Item(i)->LoadEventTypes();
    Sort();
}

TQOR_Block *TQOR_BlockList::FindByName(const TQOR_Block &block) const
{
    const QString wanted = UpperCaseUmlauts(block.GetInitial());
    return FindFirst([&](const TQOR_Block &item) { return UpperCaseUmlauts(item.GetInitial()) == wanted; });
}

QString TQOR_BlockList::GetInitialByKey(uint32_t key) const
{
    const TQOR_Block *block = FindByKey(key);
    return block ? block->GetInitial() : QString();
}

void TQOR_BlockList::ClearEventTypeSyncKeys()
{
    for (int i = 0; i < Count(); ++i)
        Item(i)->EventTypes().ResetSyncKeys(true);
}

