#pragma once
// Start orders (Config/Race/StartOrder.ini): the grid orders the practice,
// training and qualifying managers apply per heat index. Every section of
// the file but "Metadata" is one start order.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TQOR_StartOrder {
public:
    QString section;
    bool active = true;
    int primaryKey = 0;
    int heatIndex = 1;
    QString description;

    const QString &GetOrderText() const { return m_orderText; }
    // Stores the text and splits it at "," into its trimmed, non-empty
    // grid positions.
    void SetOrderText(const QString &text);
    const QStringList &GetPositions() const { return m_positions; }

    // The start slot of grid position `position` with `drivers` drivers:
    // the index of its entry, less the entries before it that name a
    // position beyond the drivers (entries that are no positive number keep
    // their index). -1 without positions or when the position is not listed.
    int GetSlotOfPosition(uint8_t position, int drivers) const;

private:
    QString m_orderText;
    QStringList m_positions;
};

class TQOR_StartOrderList {
public:
    // Reads the file at once.
    explicit TQOR_StartOrderList(const QString &fileName);

    // Empties the list, then reads the file (a missing file gives no start
    // orders) and sorts by heat index.
    void Load();
    // Ascending by heat index; equal ones keep their order.
    void Sort();
    void Clear() { m_orders.clear(); }
    int Count() const { return static_cast<int>(m_orders.size()); }
    // By index; none past the end.
    TQOR_StartOrder *Get(int index) const;
    // The first active start order of that heat index, or none.
    TQOR_StartOrder *FindActiveByHeatIndex(int heatIndex) const;

private:
    QString m_fileName;
    std::vector<std::unique_ptr<TQOR_StartOrder>> m_orders;
};
