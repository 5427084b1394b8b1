/*
 * Files a driver's heats as counted or not counted, turns the entries into HTML, and sets the
 * start values of the group seeding types. The public adding methods only build an entry and pass
 * it to Add, which stores it and sets the heat's ranked flag in the same step. Printing reads the
 * entries alone and does not go back to the heats.
 */
#include "model/HeatOrder.h"

#include "common/Placeholders.h"
#include "model/Heat.h"

// ---- TQOR_HeatOrder -----------------------------------------------------------------

QString TQOR_HeatOrder::GetHtmlText() const
{
    if (m_label.isEmpty())
        return QString::number(m_heatNumber);
    return FillPlaceholders(QStringLiteral("<b>%d</b>:<i>%s</i>"), {m_heatNumber, m_label});
}

// ---- TQOR_HeatOrderList -------------------------------------------------------------

void TQOR_HeatOrderList::Clear()
{
    // Heats passed to Add earlier keep their ranked flag, since the list holds no pointers to
    // them.
    m_counted.clear();
    m_notCounted.clear();
}

void TQOR_HeatOrderList::Add(TQOR_Heat *heat, int kind, TQOR_HeatOrder entry)
{
    // Has to come first: the code below takes whatever is not kCounted as not counted, so a kind
    // of 2 would land there and clear the heat's ranked flag.
    if (kind != HeatOrderKind::kCounted && kind != HeatOrderKind::kNotCounted)
        return;
    const bool counted = kind == HeatOrderKind::kCounted;
    (counted ? m_counted : m_notCounted).push_back(std::move(entry));
    if (heat)
        heat->SetRanked(counted ? 1 : 0);
}

void TQOR_HeatOrderList::AddHeat(TQOR_Heat *heat, uint32_t heatNumber, int kind)
{
    Add(heat, kind, TQOR_HeatOrder(heatNumber));
}

void TQOR_HeatOrderList::AddHeatWithNumber(TQOR_Heat *heat, uint32_t heatNumber, int kind, int32_t number)
{
    Add(heat, kind, TQOR_HeatOrder::CreateWithNumber(heatNumber, number));
}

void TQOR_HeatOrderList::AddHeatWithText(TQOR_Heat *heat, uint32_t heatNumber, int kind, const QString &text)
{
    Add(heat, kind, TQOR_HeatOrder::CreateWithText(heatNumber, text));
}

bool TQOR_HeatOrderList::IsCounted(uint32_t heatNumber) const
{
    for (const TQOR_HeatOrder &entry : m_counted) {
        if (entry.GetHeatNumber() == heatNumber)
            return true;
    }
    return false;
}

QString TQOR_HeatOrderList::GetHtmlText() const
{
    QString text;
    for (size_t i = 0; i < m_counted.size(); ++i) {
        // A labelled entry brings bold tags of its own, so its heat number is bold twice, its
        // label only through this outer pair.
        const QString bold = QStringLiteral("<b>") + m_counted[i].GetHtmlText() + QStringLiteral("</b>");
        text = i == 0 ? bold : text + QStringLiteral(", ") + bold;
    }
    for (size_t i = 0; i < m_notCounted.size(); ++i)
        text += (i == 0 ? QStringLiteral(" [") : QStringLiteral(", ")) + m_notCounted[i].GetHtmlText();
    if (!m_notCounted.empty())
        text += u']';
    return text;
}

// ---- TQOR_Arrangement ---------------------------------------------------------------

void TQOR_Arrangement::Clear()
{
    // The constructor runs this too, so a new arrangement starts with these values and not with
    // the zeros in the class.
    TBaseObject::Clear();
    m_groupCount = 0;
    m_blockSize = 10;
    m_checkMechanics = 0;
    m_checkFrequencies = 1;
    m_bestDriverLast = 1;
    m_furtherSwitch = 0;
    m_arrangementMode = 5;
}

// ---- TQOR_ArrangementInfo -----------------------------------------------------------

void TQOR_ArrangementInfo::Clear()
{
    TBaseObject::Clear();
    m_value = 0;
    m_frequencyConflicts = 0;
    m_mechanicConflicts = 0;
}
