#pragma once
// The final classification of a section as report blocks.
//
// TReport_FinalTable lets the section's final scheme choose which of its
// four generators writes the table:
//   - TReport_SubFinal, TReport_SubFinal_Points: the level finals (A final,
//     1/2, 1/4 ... finals) of final modes 0 and 1, without and with points;
//   - TReport_Final_NoPoints, TReport_Final_Points: the letter finals of the
//     extended mode, split into the finals that give no points and those
//     that give points (a mix split may need both, one after the other).
//
// The rows come from the section's final classification list, which the
// race engine has filled in classification order (the table manager's
// BuildFinalTable); the generators sort nothing. Report production puts the
// data text into the page; the list of drivers with punishment kind 6 is
// part of it. Main thread only.

#include "reports/RankingTable.h"
#include "reports/ReportBase.h"

#include <QList>
#include <QString>

#include <cstdint>

class TQOR_F_Scheme;
class TReport_ConfigItem;

// What the four generators share: the columns they recognise, the row
// writers of the shared columns, the header row and the frame around the
// rows with the list of drivers with punishment kind 6.
class TReport_FinalGenerator : public TReport_Base {
public:
    // The generator's table text for the section, or for one final group
    // of it (none: the whole section); empty when it cannot build (no
    // template, a failing step). The whole section's table is followed by
    // the list of drivers with punishment kind 6 unless told otherwise (a
    // page of two tables lists them once, below the last).
    QString Build(TQOR_Section *section, TQOR_Group *group, bool withExcluded = true);

protected:
    // kind: 3 letter finals, 4 level finals; key: the template key.
    TReport_FinalGenerator(const TReport_Environment &env, uint8_t kind, int templateKey, bool withPoints);

    // The number of Heats sub-columns.
    virtual int HeatColumnCount(const TQOR_F_Scheme &scheme) const = 0;
    // The rows of the whole section, or of one final group.
    virtual void BuildRows(TQOR_Section &section, TQOR_Group *group) = 0;

    struct TColumns {
        TReport_ConfigItem *Rank = nullptr;
        TReport_ConfigItem *Rnd = nullptr;
        TReport_ConfigItem *EndTime = nullptr;
        TReport_ConfigItem *BestTimeN = nullptr;
        TReport_ConfigItem *Heats = nullptr;
        TReport_ConfigItem *Points = nullptr;
        TReport_ConfigItem *PointsInfo = nullptr;
        TReport_ConfigItem *HeatInfo = nullptr;
        TReport_ConfigItem *HeatOrder = nullptr;
        TReport_ConfigItem *HeatName = nullptr;
        TReport_ConfigItem *HeatCondition = nullptr;
        TReport_ConfigItem *QualyResult = nullptr;
        TReport_ConfigItem *QualyOrder = nullptr;
        TReport_ConfigItem *History = nullptr;
    };

    // Every recognised column empty, Rank the position (empty for a
    // negative one: a separator row); the Heats sub-cells from `heats` when
    // given (a placeholder's own, empty figures), else empty.
    void FillBlankRow(int position, const TQOR_ReportData *heats = nullptr);
    // The columns both kinds of finals fill alike for a driver: the
    // registration's own columns, Rank, Rnd, EndTime, BestTimeN,
    // HeatCondition, QualyResult (best-N time or end time) and QualyOrder.
    void FillDriverRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures, bool qualyBestNTime);
    // The Heats sub-cells of the figures (points switch as given).
    void FillHeatCells(const TQOR_ReportData &figures, bool points);
    // Appends one data row (tabledata1 / tabledata2 by the index).
    void AppendRow(int rowIndex);

    // The track condition text: 12395 dry, 12396 wet, empty otherwise.
    QString ConditionText(uint8_t condition) const;
    // "<laps> <time> (<position>)" of the qualifying figures; "- (-)"
    // without laps. The best-N time when asked, else the end time.
    QString QualyResultText(const TQOR_UserAdds &registration, bool bestNTime) const;
    // Report text 12439 and the driver's started qualifying heats
    // (FormatQualyOrder).
    QString QualyOrderText(TQOR_UserAdds &registration) const;
    // Whether the qualifying of the section is rated by best N laps.
    bool QualyRatedByBestN() const;
    // Whether the registration holds a place only (a final not run yet).
    static bool IsPlaceholder(const TQOR_UserAdds &registration);
    // Whether the registration's participant carries punishment kind 6.
    static bool IsExcluded(const TQOR_UserAdds &registration);
    // The registration's final figures.
    static TQOR_ReportData &FinalFigures(const TQOR_UserAdds &registration);

    const uint8_t m_kind;
    const int m_templateKey;
    const bool m_withPoints;
    TColumns m_columns;
    TReport_DriverColumns m_driver;
    // Sub-columns of Heats the header row was built with.
    int m_heatCount = 0;
    const TQOR_F_Scheme *m_scheme = nullptr;
};

// The started qualifying heats of a driver in his heat order: the first
// `counted` as the main part, the rest in " [" ... "]". The numbers are
// written together while every one of them has a single digit, else
// separated by ",". Empty when there is no started heat.
QString FormatQualyOrder(const QList<uint32_t> &heatNumbers, int counted);

// The level finals (final modes 0 and 1).
class TReport_LevelFinal : public TReport_FinalGenerator {
protected:
    TReport_LevelFinal(const TReport_Environment &env, int templateKey, bool withPoints);
    int HeatColumnCount(const TQOR_F_Scheme &scheme) const override;
    void BuildRows(TQOR_Section &section, TQOR_Group *group) override;

private:
    void FillLevelRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures);
    void FillHistoryRow(const TQOR_ReportData &extra);
};

class TReport_SubFinal : public TReport_LevelFinal {
public:
    explicit TReport_SubFinal(const TReport_Environment &env) : TReport_LevelFinal(env, 2, false) {}
};

class TReport_SubFinal_Points : public TReport_LevelFinal {
public:
    explicit TReport_SubFinal_Points(const TReport_Environment &env) : TReport_LevelFinal(env, 1, true) {}
};

// The letter finals of the extended mode.
class TReport_LetterFinal : public TReport_FinalGenerator {
protected:
    TReport_LetterFinal(const TReport_Environment &env, int templateKey, bool withPoints);
    int HeatColumnCount(const TQOR_F_Scheme &scheme) const override;
    void BuildRows(TQOR_Section &section, TQOR_Group *group) override;

private:
    // Whether the registration's final letter puts it into this table.
    bool Belongs(const TQOR_ReportData &figures) const;
    void FillLetterRow(TQOR_UserAdds &registration, const TQOR_ReportData &figures);
};

class TReport_Final_NoPoints : public TReport_LetterFinal {
public:
    explicit TReport_Final_NoPoints(const TReport_Environment &env) : TReport_LetterFinal(env, 2, false) {}
};

class TReport_Final_Points : public TReport_LetterFinal {
public:
    explicit TReport_Final_Points(const TReport_Environment &env) : TReport_LetterFinal(env, 1, true) {}
};

class TReport_FinalTable : public TReport_Base {
public:
    explicit TReport_FinalTable(const TReport_Environment &env);
    ~TReport_FinalTable() override;

    // The whole section's final table; false when the header block or a
    // step failed. A scheme that asks for no table (final mode 3, points
    // switch outside 0 and 1 ...) succeeds with an empty data text.
    bool Build(TQOR_Section *section);
    // One final group's table.
    bool BuildGroup(TQOR_Section *section, TQOR_Group *group);

    // The table text for [$REPORT_DATA]; Configuration() is the template of
    // the generator that wrote it (the first of two).
    const QString &GetDataText() const { return m_dataText; }

private:
    bool BuildTable(TQOR_Section *section, TQOR_Group *group);

    TReport_SubFinal m_subFinal;
    TReport_SubFinal_Points m_subFinalPoints;
    TReport_Final_NoPoints m_finalNoPoints;
    TReport_Final_Points m_finalPoints;
    QString m_dataText;
};
