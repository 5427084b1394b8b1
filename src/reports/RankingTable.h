#pragma once
// The ranking tables of practice, training and qualifying: the
// classification the race engine built for one phase of a section, written
// as report blocks through the phase's template configuration.
//
// One generator serves all three phases; what differs (texts, the
// classification list and figures read, the scheme, the all-drivers switch,
// the template kind and keys) is the phase's description. Each generator
// gives three blocks:
//   - the full ranking table (GetRankingBlock);
//   - the first places (GetTopBlock), which the phase's heat page shows
//     under its result;
//   - the drivers excluded from the event (punishment kind 6) with the phase
//     and the reason (GetExcludedBlock; empty when there is none).
//
// The generator computes no ranking: it writes the rows in the order of the
// classification list. A driver without laps is left out unless the phase's
// IncludeAllPilots is on; an excluded driver keeps his place as a row that
// shows the rank only. Every data text goes through ReportDataText; the heat
// cells and the points and heat texts are the race engine's own markup.
//
// A page object lives for one page. Main thread only.

#include "model/CommonTypes.h"
#include "reports/ReportBase.h"

#include <QString>

#include <cstdint>

class ITextSource;
class TQOR_PhaseScheme;
class TQOR_ReportData;
class TQOR_UserAdds;
class TQOR_UserAddsList;
class TReport_ConfigItem;

// The columns every ranking table (phases and finals) fills alike from the
// registration. Each reference is the template's column of that name, none
// when the template lacks it (then it is not written).
struct TReport_DriverColumns {
    TReport_ConfigItem *Liz = nullptr;
    TReport_ConfigItem *LizAddOn = nullptr;
    TReport_ConfigItem *LizCountryCode = nullptr;
    TReport_ConfigItem *LizLicenser = nullptr;
    TReport_ConfigItem *PilotNumber = nullptr;
    TReport_ConfigItem *Name = nullptr;
    TReport_ConfigItem *Club = nullptr;
    TReport_ConfigItem *Sponsor = nullptr;
    TReport_ConfigItem *Team = nullptr;
    TReport_ConfigItem *Nat = nullptr;
    TReport_ConfigItem *Model = nullptr;
    TReport_ConfigItem *Engine = nullptr;
    TReport_ConfigItem *Body = nullptr;
    TReport_ConfigItem *Tyres = nullptr;
    TReport_ConfigItem *Radio = nullptr;
    TReport_ConfigItem *Battery = nullptr;
    TReport_ConfigItem *AddOn = nullptr;
    TReport_ConfigItem *AgeGroup = nullptr;
    TReport_ConfigItem *Comment = nullptr;
    TReport_ConfigItem *Section = nullptr;

    // Finds every column by name (none without a configuration).
    void Find(TReport_Configuration *config);
    // A driver's values: licence, pilot number, name, club, sponsor, team,
    // country, car data, age group (in the page's report language),
    // comment and section code (TReport_Base::GetPilotSectionCode).
    void Fill(const TReport_Base &page, const TQOR_UserAdds &registration) const;
    // Every column empty (a blank row).
    void Clear() const;
};

// The rows of the drivers of the section who carry punishment kind 6, in the
// order of its participants, each with the phase in which it was given and
// the punishment text; empty when there is none.
QString BuildExcludedRows(const TQOR_Section *section, const ITextSource &texts);
// The block around such rows: caption 12507 and the headings 10254, 10381,
// 10287; empty for empty rows.
QString BuildExcludedBlock(const QString &rows, const ITextSource &texts);
// Both together: the whole block of the section's excluded drivers.
QString BuildExcludedRowsBlock(const TQOR_Section *section, const ITextSource &texts);

// What makes a ranking table the table of its phase.
struct TReport_PhaseSetup {
    // gtPractice, gtTraining or gtQualy.
    TGroupType Phase = TGroupType::gtQualy;
    // The phase's name in titles and the info line.
    int PhaseTextId = 12377;
    // Template type 3 (ranking) and this kind: 0 practice, 1 training,
    // 2 qualifying.
    uint8_t TemplateKind = 2;
    // The template key of a table by counted heats (points off, best-laps
    // mode 0 or 2): 4 qualifying, 5 practice and training.
    int CountedHeatsKey = 4;

    static TReport_PhaseSetup Practice();
    static TReport_PhaseSetup Training();
    static TReport_PhaseSetup Qualifying();
};

class TReport_PhaseTable : public TReport_Base {
public:
    TReport_PhaseTable(const TReport_Environment &env, const TReport_PhaseSetup &setup);
    ~TReport_PhaseTable() override;

    // Binds the section, sets title and info line, chooses the template,
    // builds the event block and the three row buffers. False without a
    // section, rule or scheme, without a template for the scheme, and when
    // anything failed.
    bool Build(TQOR_Section *section);
    // The same as far as the Top-N table goes: title, info line, template,
    // event block, header row and the first places; the full table and the
    // excluded drivers stay empty. A heat page shows only the Top-N table,
    // and its section may have many more drivers than places.
    bool BuildTop(TQOR_Section *section);

    // After a successful Build: the full table in its frame, the Top-N
    // table with its caption, the excluded drivers' block (empty when
    // there is none).
    QString GetRankingBlock() const;
    QString GetTopBlock() const;
    QString GetExcludedBlock() const;

    // ---- Parts of the build, open for tests ----
    const TReport_PhaseSetup &Setup() const { return m_setup; }
    // The template key for the scheme's points switch and best-laps code:
    // 1 with points, 3 by best laps, the phase's counted-heats key otherwise;
    // -1 (no template) for a points switch other than 0 and 1.
    static int TemplateKeyFor(const TReport_PhaseSetup &setup, uint8_t usePoints, uint8_t ratingCode);
    // The template of the bound section's scheme; none when there is none.
    TReport_Configuration *SelectTemplate() const;
    // Text 10259, ": " and 1,2,...,n for the n heats of the phase started so
    // far.
    QString GetHeatsText() const;
    // The scheme's number of heats.
    int GetHeatCount() const;
    // The phase's scheme of the bound section's rule; none.
    const TQOR_PhaseScheme *Scheme() const;
    // The phase's IncludeAllPilots switch of the race configuration.
    bool IncludeAllPilots() const;

protected:
    // BestTimeN heading argument, Heats repeat count, the header row.
    void PrepareHeader();
    // The first Top10TableSize places with laps.
    void BuildTopRows();
    // Every place (with laps, or every one under IncludeAllPilots); an
    // excluded driver as a blank row.
    void BuildRows();
    // The section's drivers with punishment kind 6.
    void BuildExcludedRows();
    // Sets every recognised column for the driver (blank: the rank only)
    // and gives the data row of that index.
    QString FillRow(const TQOR_UserAdds &registration, int rowIndex, bool blank);

    // The registration's figures of the phase; none.
    const TQOR_ReportData *FiguresOf(const TQOR_UserAdds &registration) const;
    // The phase's classification list of the bound section; none.
    const TQOR_UserAddsList *ClassificationList() const;

private:
    // Build (whole) or BuildTop.
    bool BuildBlocks(TQOR_Section *section, bool whole);
    // Finds the recognised columns of the configuration.
    void FindColumns();
    // Top block's caption table of the text id.
    QString CaptionTable(int textId) const;
    // The frame around the header row and the rows.
    QString Framed(const QString &rows) const;

    TReport_PhaseSetup m_setup;
    TReport_DriverColumns m_driver;
    TReport_ConfigItem *m_rank = nullptr;
    TReport_ConfigItem *m_rnd = nullptr;
    TReport_ConfigItem *m_bestTimeN = nullptr;
    TReport_ConfigItem *m_heats = nullptr;
    TReport_ConfigItem *m_points = nullptr;
    TReport_ConfigItem *m_pointsInfo = nullptr;
    TReport_ConfigItem *m_heatInfo = nullptr;
    TReport_ConfigItem *m_endTime = nullptr;
    // Sub-columns of Heats the header was built with.
    int m_heatColumns = 0;

    QString m_topRows;
    QString m_rows;
    QString m_excludedRows;
};

class TReport_PracticeTable : public TReport_PhaseTable {
public:
    explicit TReport_PracticeTable(const TReport_Environment &env);
};

class TReport_TrainingTable : public TReport_PhaseTable {
public:
    explicit TReport_TrainingTable(const TReport_Environment &env);
};

class TReport_QualyTable : public TReport_PhaseTable {
public:
    explicit TReport_QualyTable(const TReport_Environment &env);
};
