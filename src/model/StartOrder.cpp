/*
 * Reads start orders from an INI file and turns a grid position into a start slot. Loading makes
 * one order of each section except the metadata, splits its text at the commas and sorts the list
 * by heat index, which the search for an active order then walks from the front.
 */
#include "model/StartOrder.h"

#include "common/Containers.h"
#include "common/IniFile.h"

#include <algorithm>

void TQOR_StartOrder::SetOrderText(const QString &text)
{
    m_orderText = text;
    m_positions.clear();
    TTokenizer tokens(text, u',');
    while (!tokens.IsEmpty()) {
        const QString position = tokens.NextToken();
        if (!position.isEmpty())
            m_positions << position;
    }
}

int TQOR_StartOrder::GetSlotOfPosition(uint8_t position, int drivers) const
{
    // With the entries 5,3,1,2 and 3 drivers, the 5 is skipped, so position 3 at index 1 gets slot
    // 0 and position 2 at index 3 gets slot 2. A position above the number of drivers gives -1, as
    // its entry is skipped before it is compared.
    int skipped = 0;
    for (int i = 0; i < m_positions.size(); ++i) {
        bool isNumber = false;
        const int entry = m_positions[i].toInt(&isNumber);
        if (!isNumber || entry <= 0)
            continue;
        if (entry > drivers)
            ++skipped;
        else if (entry == position)
            return i - skipped;
    }
    return -1;
}

TQOR_StartOrderList::TQOR_StartOrderList(const QString &fileName) : m_fileName(fileName)
{
    Load();
}

void TQOR_StartOrderList::Load()
{
    // Reloading frees the orders, so pointers obtained from Get or FindActiveByHeatIndex before
    // are no longer valid.
    Clear();
    const TIniFile ini(m_fileName);
    for (const QString &section : ini.ReadSections()) {
        if (section == QStringLiteral("Metadata"))
            continue;
        auto order = std::make_unique<TQOR_StartOrder>();
        order->section = section;
        order->primaryKey = ini.ReadInteger(section, QStringLiteral("PrimaryKey"), 0);
        order->active = ini.ReadBool(section, QStringLiteral("Active"), false);
        order->heatIndex = ini.ReadInteger(section, QStringLiteral("HeatIndex"), 0);
        order->SetOrderText(ini.ReadString(section, QStringLiteral("StartOrder"), QString()));
        order->description = ini.ReadString(section, QStringLiteral("Description"), QString());
        m_orders.push_back(std::move(order));
    }
    Sort();
}

void TQOR_StartOrderList::Sort()
{
    // Stability decides which order wins when two active ones share a heat index, since the search
    // returns the first.
    std::stable_sort(m_orders.begin(), m_orders.end(),
                     [](const auto &first, const auto &second) { return first->heatIndex < second->heatIndex; });
}

TQOR_StartOrder *TQOR_StartOrderList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_orders[static_cast<size_t>(index)].get() : nullptr;
}

TQOR_StartOrder *TQOR_StartOrderList::FindActiveByHeatIndex(int heatIndex) const
{
    const auto found = std::find_if(m_orders.begin(), m_orders.end(),
                                    [heatIndex](const auto &order) { return order->active && order->heatIndex == heatIndex; });
    return found == m_orders.end() ? nullptr : found->get();
}
