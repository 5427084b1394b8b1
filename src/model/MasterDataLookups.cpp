// The master data's look-ups by key, name and sync key.

#include "model/MasterData.h"

#include "common/Routines.h"

namespace {

// The key of the first item of the list for which the predicate holds; 0
// when none does.
template <class List, class Predicate>
uint32_t FirstKey(const List &list, Predicate predicate)
{
    for (int i = 0; i < list.Count(); ++i) {
        if (predicate(*list.Item(i)))
            return list.Item(i)->GetKey();
    }
    return 0;
}

template <class List, class Name>
uint32_t KeyByName(const List &list, const QString &name, Name nameOf)
{
    if (TrimTextView(name).isEmpty())
        return 0;
    return FirstKey(list, [&](const auto &item) { return NamesEqual(nameOf(item), name); });
}

template <class List>
uint32_t KeyBySyncKey(const List &list, int32_t syncKey)
{
    if (syncKey == 0)
        return 0;
    return FirstKey(list, [syncKey](const auto &item) { return item.GetSyncKey() == syncKey; });
}

// The text the item of that key gives; empty for key 0 or no such item.
template <class List, class Text>
QString TextByKey(const List &list, uint32_t key, Text textOf)
{
    const auto *item = list.FindByKey(key);
    return item ? QString(textOf(*item)) : QString();
}

} // namespace

QString TCore_MasterData::GetEventName(uint32_t key) const
{
    return TextByKey(m_events, key, [](const TQOR_Event &event) { return event.GetEventName(); });
}

QString TCore_MasterData::GetHostName(uint32_t key) const
{
    return TextByKey(m_hosts, key, [](const TQOR_Host &host) { return host.GetName(); });
}

QString TCore_MasterData::GetTransponderSetName(uint32_t key) const
{
    return TextByKey(m_transponderSets, key, [](const TQOR_TransponderSet &set) { return set.GetSetName(); });
}

QString TCore_MasterData::GetRuleName(uint32_t key) const
{
    return TextByKey(m_rules, key, [](const TQOR_Rule &rule) { return rule.GetRuleName(); });
}

QString TCore_MasterData::GetBlockName(uint32_t key) const
{
    return TextByKey(m_blocks, key, [](const TQOR_Block &block) { return block.GetName(); });
}

uint32_t TCore_MasterData::FindRuleByName(const QString &name) const
{
    return KeyByName(m_rules, name, [](const TQOR_Rule &rule) { return rule.GetRuleName(); });
}

uint32_t TCore_MasterData::FindHostByName(const QString &name) const
{
    return KeyByName(m_hosts, name, [](const TQOR_Host &host) { return host.GetName(); });
}

uint32_t TCore_MasterData::FindTrackByName(const QString &name) const
{
    for (int i = 0; i < m_hosts.Count(); ++i) {
        const TQOR_Host &host = *m_hosts.Item(i);
        for (int t = 0; t < host.GetTrackCount(); ++t) {
            const TQOR_Track &track = *host.GetTrack(t);
            if (!TrimTextView(name).isEmpty() && NamesEqual(track.GetTrackName(), name))
                return track.GetKey();
        }
    }
    return 0;
}

uint32_t TCore_MasterData::FindPointsSchemeByName(const QString &name) const
{
    return KeyByName(m_pSchemes, name, [](const TQOR_P_Scheme &scheme) { return scheme.GetPointName(); });
}

uint32_t TCore_MasterData::FindTransponderSetByName(const QString &name) const
{
    return KeyByName(m_transponderSets, name, [](const TQOR_TransponderSet &set) { return set.GetSetName(); });
}

uint32_t TCore_MasterData::FindSerieByName(const QString &name) const
{
    for (int i = 0; i < m_transponderSets.Count(); ++i) {
        const uint32_t key = KeyByName(m_transponderSets.Item(i)->Series(), name,
                                       [](const TQOR_TransponderSerie &serie) { return serie.GetName(); });
        if (key != 0)
            return key;
    }
    return 0;
}

uint32_t TCore_MasterData::FindBlockBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_blocks, syncKey);
}

uint32_t TCore_MasterData::FindRuleBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_rules, syncKey);
}

uint32_t TCore_MasterData::FindHostBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_hosts, syncKey);
}

uint32_t TCore_MasterData::FindPointsSchemeBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_pSchemes, syncKey);
}

uint32_t TCore_MasterData::FindTransponderSetBySyncKey(int32_t syncKey) const
{
    return KeyBySyncKey(m_transponderSets, syncKey);
}

uint32_t TCore_MasterData::FindTrackBySyncKey(int32_t syncKey) const
{
    if (syncKey == 0)
        return 0;
    for (int i = 0; i < m_hosts.Count(); ++i) {
        const TQOR_Host &host = *m_hosts.Item(i);
        for (int t = 0; t < host.GetTrackCount(); ++t) {
            if (host.GetTrack(t)->GetSyncKey() == syncKey)
                return host.GetTrack(t)->GetKey();
        }
    }
    return 0;
}

uint32_t TCore_MasterData::FindSerieBySyncKey(int32_t syncKey) const
{
    for (int i = 0; i < m_transponderSets.Count(); ++i) {
        if (const uint32_t key = KeyBySyncKey(m_transponderSets.Item(i)->Series(), syncKey))
            return key;
    }
    return 0;
}

uint32_t TCore_MasterData::FindOrCreateBlock(const QString &name, bool create)
{
    if (const uint32_t key = KeyByName(m_blocks, name, [](const TQOR_Block &block) { return block.GetName(); }))
        return key;
    if (!create || TrimTextView(name).isEmpty())
        return 0;
    auto block = std::make_unique<TQOR_Block>(m_blocks.GetEngine());
    block->SetName(name);
    const uint32_t key = block->Insert();
    m_blocks.Add(std::move(block), true);
    return key;
}
