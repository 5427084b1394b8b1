#pragma once
// Small in-memory types of the ranking tables and the group seeding.
//
// A heat-order list holds the heats of one driver in a ranking, split into
// the heats that count and those that do not, each with an optional label;
// report cells print it as a short HTML text (counted heats bold, the
// others in square brackets). An arrangement holds the settings of one
// group seeding, an arrangement info the conflict counters of one candidate
// group while a driver is placed. None of them is stored.

#include "database/BaseObject.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TQOR_Heat;

class TQOR_HeatOrder {
public:
    explicit TQOR_HeatOrder(uint32_t heatNumber) : m_heatNumber(heatNumber) {}
    TQOR_HeatOrder(uint32_t heatNumber, const QString &label) : m_heatNumber(heatNumber), m_label(label) {}
    // The label is the number in decimal.
    static TQOR_HeatOrder CreateWithNumber(uint32_t heatNumber, int32_t number)
    {
        return TQOR_HeatOrder(heatNumber, QString::number(number));
    }
    static TQOR_HeatOrder CreateWithText(uint32_t heatNumber, const QString &text)
    {
        return TQOR_HeatOrder(heatNumber, text);
    }

    uint32_t GetHeatNumber() const { return m_heatNumber; }
    const QString &GetLabel() const { return m_label; }

    // "<b>3</b>:<i>X</i>" with a label, "3" without.
    QString GetHtmlText() const;

private:
    uint32_t m_heatNumber;
    QString m_label;
};

// Which heats of a driver count in a ranking.
namespace HeatOrderKind {
constexpr int kCounted = 0;
constexpr int kNotCounted = 1;
} // namespace HeatOrderKind

class TQOR_HeatOrderList {
public:
    // Frees both lists' entries.
    void Clear();

    // Kind 0 adds the heat number to the counted heats and marks the driver
    // heat as ranked; kind 1 adds it to the not-counted heats and marks the
    // heat as not ranked; any other kind adds nothing and leaves the heat
    // alone. The driver heat may be none: then only the entry is added.
    void AddHeat(TQOR_Heat *heat, uint32_t heatNumber, int kind);
    void AddHeatWithNumber(TQOR_Heat *heat, uint32_t heatNumber, int kind, int32_t number);
    void AddHeatWithText(TQOR_Heat *heat, uint32_t heatNumber, int kind, const QString &text);

    // Whether a counted entry has that heat number.
    bool IsCounted(uint32_t heatNumber) const;

    // The counted heats bold and comma-separated, then a blank and the
    // not-counted heats comma-separated in square brackets:
    // "<b>1</b>, <b>3</b> [2]". Only not-counted heats: " [2, 4]".
    QString GetHtmlText() const;

    const std::vector<TQOR_HeatOrder> &Counted() const { return m_counted; }
    const std::vector<TQOR_HeatOrder> &NotCounted() const { return m_notCounted; }

private:
    void Add(TQOR_Heat *heat, int kind, TQOR_HeatOrder entry);

    std::vector<TQOR_HeatOrder> m_counted;
    std::vector<TQOR_HeatOrder> m_notCounted;
};

// The settings of one group seeding. Never stored: Insert gives 0, Update
// and Delete do nothing, Reset keeps the values.
class TQOR_Arrangement : public TBaseObject {
public:
    explicit TQOR_Arrangement(TNexus_ServerEngine &engine) : TBaseObject(engine) { Clear(); }

    // 0 groups, block size 10, mechanics not checked, frequencies checked,
    // best driver last, the further switch off, arrangement mode 5.
    void Clear() override;
    void Reset() override {}

    uint32_t GetGroupCount() const { return m_groupCount; }
    void SetGroupCount(uint32_t count) { m_groupCount = count; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    void SetBlockSize(uint32_t size) { m_blockSize = size; }
    uint8_t GetCheckMechanics() const { return m_checkMechanics; }
    void SetCheckMechanics(uint8_t check) { m_checkMechanics = check; }
    uint8_t GetCheckFrequencies() const { return m_checkFrequencies; }
    void SetCheckFrequencies(uint8_t check) { m_checkFrequencies = check; }
    uint8_t GetBestDriverLast() const { return m_bestDriverLast; }
    void SetBestDriverLast(uint8_t last) { m_bestDriverLast = last; }
    uint8_t GetFurtherSwitch() const { return m_furtherSwitch; }
    void SetFurtherSwitch(uint8_t value) { m_furtherSwitch = value; }
    uint8_t GetArrangementMode() const { return m_arrangementMode; }
    void SetArrangementMode(uint8_t mode) { m_arrangementMode = mode; }

private:
    uint32_t m_groupCount = 0;
    uint32_t m_blockSize = 0;
    uint8_t m_checkMechanics = 0;
    uint8_t m_checkFrequencies = 0;
    uint8_t m_bestDriverLast = 0;
    uint8_t m_furtherSwitch = 0;
    uint8_t m_arrangementMode = 0;
};

// The conflict counters of one candidate group during seeding. Never
// stored, like the arrangement.
class TQOR_ArrangementInfo : public TBaseObject {
public:
    explicit TQOR_ArrangementInfo(TNexus_ServerEngine &engine) : TBaseObject(engine) { Clear(); }

    void Clear() override;
    void Reset() override {}

    // Both counters added, modulo 256.
    uint8_t GetTotal() const { return static_cast<uint8_t>(m_frequencyConflicts + m_mechanicConflicts); }
    // One more frequency conflict.
    void IncFirst() { ++m_frequencyConflicts; }
    // One more mechanic conflict.
    void IncSecond() { ++m_mechanicConflicts; }

    uint8_t GetFrequencyConflicts() const { return m_frequencyConflicts; }
    uint8_t GetMechanicConflicts() const { return m_mechanicConflicts; }
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    int32_t m_value = 0;
    uint8_t m_frequencyConflicts = 0;
    uint8_t m_mechanicConflicts = 0;
};
