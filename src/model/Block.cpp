#include "model/Block.h"

#include "common/Routines.h"

// ---- TQOR_Block ---------------------------------------------------------------------

const TColumnMap &TQOR_Block::Columns()
{
    using namespace ColumnMap;
    using B = TQOR_Block;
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

const std::array<QString TQOR_Block::*, 10> &TQOR_Block::TextMembers()
{
    using B = TQOR_Block;
    static const std::array<QString B::*, 10> members{&B::m_initial, &B::m_name,  &B::m_address, &B::m_location,
                                                      &B::m_country, &B::m_contact, &B::m_phone, &B::m_email,
                                                      &B::m_web,     &B::m_comment};
    return members;
}

bool TQOR_Block::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(filter);
    for (QString TQOR_Block::*text : TextMembers()) {
        if (UpperCaseUnicode(this->*text).contains(wanted))
            return true;
    }
    return false;
}

void TQOR_Block::MergeFrom(const TQOR_Block &imported)
{
    SetSyncKey(imported.GetSyncKey());
    for (QString TQOR_Block::*text : TextMembers()) {
        if (!(imported.*text).isEmpty())
            this->*text = imported.*text;
    }
}

QString TQOR_Block::AuditText(TRowOperation operation) const
{
    return AuditLine(operation,
                     QStringLiteral("Association \"%1\" [Key: %2]").arg(m_initial, QString::number(GetKey())));
}

// ---- TQOR_BlockList -----------------------------------------------------------------

TQOR_BlockList::TQOR_BlockList(TNexus_ServerEngine &engine) : TKeyedListOf<TQOR_Block>(engine)
{
    InitTable();
}

void TQOR_BlockList::InitTable()
{
    BindTable(TQOR_Block::Columns().GetTable());
}

void TQOR_BlockList::Sort()
{
    SortBy([](const TQOR_Block &later, const TQOR_Block &earlier) {
        return later.GetInitial().toUpper() < earlier.GetInitial().toUpper();
    });
}

void TQOR_BlockList::LoadAll()
{
    LoadWhere();
    Sort();
}

TQOR_Block *TQOR_BlockList::FindByName(const TQOR_Block &block) const
{
    const QString wanted = UpperCaseUmlauts(block.GetInitial());
    for (int i = 0; i < Count(); ++i) {
        if (UpperCaseUmlauts(Item(i)->GetInitial()) == wanted)
            return Item(i);
    }
    return nullptr;
}

QString TQOR_BlockList::GetInitialByKey(uint32_t key) const
{
    const TQOR_Block *block = FindByKey(key);
    return block ? block->GetInitial() : QString();
}

