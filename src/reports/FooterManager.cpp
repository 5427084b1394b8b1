#include "reports/FooterManager.h"

QString TReport_FooterItem::BuildCell() const {
    const QString text = m_text.isEmpty() ? QStringLiteral("&nbsp;") : m_text.trimmed();
    const QString width = QString::number(m_width);
    switch (m_align) {
    case AlignLeft:
        return QStringLiteral("<td class=\"footer\" width=\"") + width + QStringLiteral("%\">") + text +
               QStringLiteral("</td>");
    case AlignCenter:
        return QStringLiteral("<td class=\"footer\" width=\"") + width + QStringLiteral("%\" align=\"center\">") +
               text + QStringLiteral("</td>");
    case AlignRight:
        return QStringLiteral("<td class=\"footer\" width=\"") + width + QStringLiteral("%\" align=\"right\">") +
               text + QStringLiteral("&nbsp;</td>");
    default:
        return {};
    }
}

const TReport_FooterItem *TReport_FooterManager::GetItem(int index) const {
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}
