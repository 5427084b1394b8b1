/*
 * Holds an item's key/value pairs as text in two parallel lists: position i of m_keys belongs to
 * position i of m_values, so every add appends to both. The typed getters find the pair through
 * IndexOf and turn its text back into a number or boolean, falling back to the caller's default.
 * Stamps come from one atomic counter, so items can be made on several threads without a lock.
 */
#include "network/DispatcherItem.h"

#include <atomic>

namespace {

// Every item of the process takes the next number: two items are never the
// same, however close together they were made.
std::atomic<uint64_t> g_nextStamp{1};

} // namespace

// fetch_add returns the value before the increment: the first item gets stamp 1, and NextStamp
// then reads 2.
TDispatcherItem::TDispatcherItem(int32_t code)
    : m_code(code), m_stamp(g_nextStamp.fetch_add(1))
{
}

uint64_t TDispatcherItem::NextStamp()
{
    return g_nextStamp.load();
}

bool TDispatcherItem::IsEventCode(int32_t code)
{
    return code == dcLapData;
}

std::unique_ptr<TDispatcherItem> TDispatcherItem::Clone() const
{
    return std::make_unique<TDispatcherItem>(*this);
}

void TDispatcherItem::AddText(const QString &key, const QString &text)
{
    m_keys.append(key);
    m_values.append(text.trimmed());
}

void TDispatcherItem::AddInteger(const QString &key, int64_t value)
{
    m_keys.append(key);
    m_values.append(QString::number(value));
}

void TDispatcherItem::AddBoolean(const QString &key, bool value)
{
    m_keys.append(key);
    m_values.append(value ? QStringLiteral("-1") : QStringLiteral("0"));
}

int TDispatcherItem::IndexOf(const QString &key) const
{
    for (int i = 0; i < m_keys.size(); ++i) {
        if (m_keys.at(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TDispatcherItem::HasKey(const QString &key) const
{
    return IndexOf(key) >= 0;
}

QString TDispatcherItem::GetText(const QString &key, const QString &defaultValue) const
{
    const int index = IndexOf(key);
    return index >= 0 ? m_values.at(index) : defaultValue;
}

int64_t TDispatcherItem::GetInteger(const QString &key, int64_t defaultValue) const
{
    const int index = IndexOf(key);
    if (index < 0)
        return defaultValue;
    bool ok = false;
    const qlonglong value = m_values.at(index).toLongLong(&ok, 10);
    return ok ? int64_t(value) : defaultValue;
}

bool TDispatcherItem::GetBoolean(const QString &key, bool defaultValue) const
{
    const int index = IndexOf(key);
    if (index < 0)
        return defaultValue;
    const QString &value = m_values.at(index);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    // Numbers are tried first, so the "-1" of AddBoolean reads as true, and so would "2". An empty
    // text is neither a number nor a word and gives the default.
    if (ok)
        return number != 0;
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}
