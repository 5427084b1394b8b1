#pragma once
// Dispatcher items and message pairs as the client-network tests build and
// compare them: the pairs of a message after @MessageId, shown as one
// readable line so that a failed comparison prints well.
//
//     EXPECT_EQ(Show(PairsOf(*message)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "5"}}));

#include "network/DispatcherItem.h"
#include "network/TextMessage.h"
#include "support/NetTestClient.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using TPairs = std::vector<std::pair<QString, QString>>;

// The pairs as one readable line, for comparisons that print well.
inline std::string Show(const TPairs &pairs)
{
    QString text;
    for (const auto &[key, value] : pairs)
        text += key + QLatin1Char('=') + value + QLatin1Char('|');
    return text.toStdString();
}

// The pairs after @MessageId, Command first.
inline TPairs PairsOf(const TNet_TextMessage &message)
{
    TPairs pairs;
    for (int i = 1; i < message.Count(); ++i)
        pairs.emplace_back(message.Key(i), message.Value(i));
    return pairs;
}

// An item of the code carrying the pairs as texts, in this order.
inline std::unique_ptr<TDispatcherItem> Item(int32_t code,
                                             std::initializer_list<std::pair<const char *, QString>> pairs = {})
{
    auto item = std::make_unique<TDispatcherItem>(code);
    for (const auto &[key, value] : pairs)
        item->AddText(QString::fromLatin1(key), value);
    return item;
}

// An item of the code whose only pair is Value.
inline std::unique_ptr<TDispatcherItem> ValueItem(int32_t code, const QString &value)
{
    return Item(code, {{"Value", value}});
}

// The pairs of a received message after @MessageId.
inline TPairs Body(const TNetTestClient::TMessage &message)
{
    if (message.pairs.empty())
        return {};
    return TPairs(message.pairs.begin() + 1, message.pairs.end());
}
