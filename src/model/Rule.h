#pragma once
// A rule (one row of table `rules`): the racing regulations a section runs
// under, and the list of rules.
//
// The row holds the rule's identity (type, name, description, validity) and
// the links of the special rule types (the Top/Plus split, combined
// sections). How each phase is raced and scored lives in the rule's five
// schemes: practice, training, qualifying, final and championship points,
// each one row tied to the rule by `rules_id`. Loading the rule list ties
// every rule to its five schemes and stores the ones that are missing, so
// that every loaded rule is complete. The schemes are owned by the master
// data's scheme lists; insert, update and delete of a rule leave them alone.

#include "database/BaseObject.h"
#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class ITextSource;
class TQOR_RuleList;

// Rule types as stored in `type`.
namespace RuleType {
constexpr uint16_t kStandard = 1;
constexpr uint16_t kTopPlus = 2;    // one class split into a Top and a Plus category
constexpr uint16_t kCombination = 3; // up to six sections combined
constexpr uint16_t kOpenPromo = 4;   // an open and a promo section linked
constexpr uint16_t kPerformance = 5;
} // namespace RuleType

// How a split rule runs a phase (the `tp_*_mode` columns).
namespace RulePhaseMode {
constexpr uint16_t kTogether = 1;
constexpr uint16_t kSeparately = 2;
} // namespace RulePhaseMode

// The scheme lists a rule takes its five schemes from.
struct TRuleSchemeLists {
    TQOR_E_SchemeList &practice;
    TQOR_T_SchemeList &training;
    TQOR_H_SchemeList &qualifying;
    TQOR_F_SchemeList &final;
    TQOR_CH_SchemeList &championship;
};

class TQOR_Rule : public TBaseObject {
public:
    // The number of combined sections a rule links.
    static constexpr int kCombinedSections = 6;

    explicit TQOR_Rule(TNexus_ServerEngine &engine);

    static const TColumnMap &Columns();

    // The base's Clear and the column defaults (a standard rule valid from
    // now to now, Top/Plus finals run separately, 38 Top drivers); no
    // schemes, no pass-on marker.
    void Clear() override;
    void Reset() override { Clear(); }

    // Stores the flag. A rule whose qualifying start order comes from a
    // ranking list computed under another rule (qualifying run, start order
    // 3 or 5, ranking-list mode 1) passes the flag on to that rule, found in
    // the list this rule is in; a cycle of rules that name each other ends
    // at the first rule met again.
    void SetInUse(bool flag) override;

    // sync_key and every column (type, texts, dates, Top/Plus links, the
    // five modes and two driver counts, the combined sections). Key, f_key,
    // the flags and the schemes stay.
    void AssignFrom(const TQOR_Rule &other);

    // Ties the rule to its scheme of each kind (practice, training,
    // qualifying, final, championship, in this order); a kind the rule has
    // none of gets a new scheme with its defaults, stored at once. Database
    // errors reach the caller.
    void TieSchemes(const TRuleSchemeLists &lists);

    // True for an empty filter, else when the upper-cased filter occurs in
    // the upper-cased name or description.
    bool MatchesFilter(const QString &filter) const;
    // The position of the type in the choice lists: 0 ... 4 for types 1 ...
    // 5, 5 for any other type.
    int GetTypeIndex() const;
    // The type's display text in the given language; "Open / Promo" for an
    // open/promo rule in every language, "< ! >" for an unknown type.
    QString GetTypeText(const ITextSource &texts) const;
    // The number of sections that use the rule; 99999 when the count gives
    // no row. Database errors reach the caller.
    uint32_t GetSectionCount() const;
    // Whether the training, qualifying, final and championship schemes are
    // filled in consistently; the points schemes the championship scheme
    // names must be in the given list. False while a scheme is missing.
    bool IsConfigurationValid(const TQOR_P_SchemeList &pointsSchemes) const;
    // The checks of IsConfigurationValid, one scheme at a time. A training
    // or qualifying scheme whose phase is run needs drivers, a race time and
    // heats, no more counted heats than heats, and a number of best laps
    // when it rates by best lap times; a final scheme needs drivers per
    // final in the modes that build finals; a championship scheme that
    // awards points must name points schemes of the list.
    static bool IsPhaseSchemeValid(const TQOR_PhaseScheme &scheme);
    static bool IsFinalSchemeValid(const TQOR_F_Scheme &scheme);
    static bool IsChampionshipSchemeValid(const TQOR_CH_Scheme &scheme, const TQOR_P_SchemeList &pointsSchemes);
    // The start mode of the scheme of the race type (practice, training,
    // qualifying or final); rsNone without that scheme and for other race
    // types.
    TRaceStart GetStartMode(TGroupType raceType) const;
    // The key of combined section n (1 ... 6); 0 for any other n.
    uint32_t GetCombinedSectionKey(int n) const;
    void SetCombinedSectionKey(int n, uint32_t sectionKey);

    uint16_t GetType() const { return m_type; }
    void SetType(uint16_t type) { m_type = type; }
    const QString &GetRuleName() const { return m_ruleName; }
    void SetRuleName(const QString &name) { m_ruleName = name; }
    const QString &GetRuleDescription() const { return m_ruleDescription; }
    void SetRuleDescription(const QString &text) { m_ruleDescription = text; }
    const QDateTime &GetValidFrom() const { return m_validFrom; }
    const QDateTime &GetValidTo() const { return m_validTo; }
    void SetValidity(const QDateTime &from, const QDateTime &to);

    // Top/Plus rule: the rules of the two categories and their driver
    // counts (Plus 0: no limit).
    uint32_t GetTopRuleId() const { return m_topRuleId; }
    void SetTopRuleId(uint32_t key) { m_topRuleId = key; }
    uint32_t GetPlusRuleId() const { return m_plusRuleId; }
    void SetPlusRuleId(uint32_t key) { m_plusRuleId = key; }
    uint16_t GetTopPilotCount() const { return m_topPilotCount; }
    void SetTopPilotCount(uint16_t count) { m_topPilotCount = count; }
    uint16_t GetPlusPilotCount() const { return m_plusPilotCount; }
    void SetPlusPilotCount(uint16_t count) { m_plusPilotCount = count; }

    // Split rules: each phase run together (1) or separately (2); the
    // ranking list of the day common (1) or separate (2).
    uint16_t GetPracticeMode() const { return m_practiceMode; }
    void SetPracticeMode(uint16_t mode) { m_practiceMode = mode; }
    uint16_t GetTrainingMode() const { return m_trainingMode; }
    void SetTrainingMode(uint16_t mode) { m_trainingMode = mode; }
    uint16_t GetQualyMode() const { return m_qualyMode; }
    void SetQualyMode(uint16_t mode) { m_qualyMode = mode; }
    uint16_t GetFinalMode() const { return m_finalMode; }
    void SetFinalMode(uint16_t mode) { m_finalMode = mode; }
    uint16_t GetRankingListMode() const { return m_rankingListMode; }
    void SetRankingListMode(uint16_t mode) { m_rankingListMode = mode; }

    // The five schemes (owned by the master data); none until tied.
    TQOR_E_Scheme *GetPracticeScheme() const { return m_practiceScheme; }
    TQOR_T_Scheme *GetTrainingScheme() const { return m_trainingScheme; }
    TQOR_H_Scheme *GetQualifyingScheme() const { return m_qualifyingScheme; }
    TQOR_F_Scheme *GetFinalScheme() const { return m_finalScheme; }
    TQOR_CH_Scheme *GetChampionshipScheme() const { return m_championshipScheme; }
    // Ties one scheme (owned by the master data's scheme lists); none unties
    // it, as when the scheme is deleted.
    void SetPracticeScheme(TQOR_E_Scheme *scheme) { m_practiceScheme = scheme; }
    void SetTrainingScheme(TQOR_T_Scheme *scheme) { m_trainingScheme = scheme; }
    void SetQualifyingScheme(TQOR_H_Scheme *scheme) { m_qualifyingScheme = scheme; }
    void SetFinalScheme(TQOR_F_Scheme *scheme) { m_finalScheme = scheme; }
    void SetChampionshipScheme(TQOR_CH_Scheme *scheme) { m_championshipScheme = scheme; }
    // The scheme of practice, training or qualifying; none for the other
    // race types and while untied.
    TQOR_PhaseScheme *GetPhaseScheme(TGroupType raceType) const;

    // The rule whose qualifying classification orders this rule's
    // qualifying heats (start order 3 or 5 with ranking-list mode 1, from the
    // rule's own list); none otherwise. It also takes this rule's in-use
    // flag on.
    TQOR_Rule *FindRankingListRule() const;

protected:
    // "Inserted Rule \"<name>\" [Key: <key>]", likewise Updated and Deleted.
    QString AuditText(TRowOperation operation) const override;

private:
    friend class TQOR_RuleList;

    // The members of the combined sections, in column order.
    static const std::array<uint32_t TQOR_Rule::*, kCombinedSections> &CombinedSectionMembers();
    uint16_t m_type{};
    QString m_ruleName;
    QString m_ruleDescription;
    QDateTime m_validFrom;
    QDateTime m_validTo;
    uint32_t m_topRuleId{};
    uint32_t m_plusRuleId{};
    uint16_t m_practiceMode{};
    uint16_t m_trainingMode{};
    uint16_t m_qualyMode{};
    uint16_t m_finalMode{};
    uint16_t m_rankingListMode{};
    uint16_t m_topPilotCount{};
    uint16_t m_plusPilotCount{};
    uint32_t m_cbSection1{};
    uint32_t m_cbSection2{};
    uint32_t m_cbSection3{};
    uint32_t m_cbSection4{};
    uint32_t m_cbSection5{};
    uint32_t m_cbSection6{};

    // Not stored.
    // The key of the rule passing its in-use flag on to this one while it
    // does; 0 otherwise.
    uint32_t m_inUseMarker{};
    // The list the rule is in, which SetInUse looks the ranking-list rule up
    // in; none outside a rule list.
    const TQOR_RuleList *m_list = nullptr;
    TQOR_E_Scheme *m_practiceScheme = nullptr;
    TQOR_T_Scheme *m_trainingScheme = nullptr;
    TQOR_H_Scheme *m_qualifyingScheme = nullptr;
    TQOR_F_Scheme *m_finalScheme = nullptr;
    TQOR_CH_Scheme *m_championshipScheme = nullptr;
};

// The rules of the master data, sorted by name; owns them.
class TQOR_RuleList : public TBaseListOf<TQOR_Rule> {
public:
    using TBaseListOf::TBaseListOf;

    // By name, ignoring letter case; equal names keep their order.
    void Sort() override;

    // Appends every row of `rules` (in key order), ties each rule to its five
    // schemes (creating and storing the missing ones), then sorts. The
    // scheme lists must be loaded first. Database errors reach the caller.
    void Load(const TRuleSchemeLists &schemes);

    // Appends the rule, which the list owns from now on, and sorts when
    // asked.
    TQOR_Rule *Add(std::unique_ptr<TQOR_Rule> rule, bool resort = false);

    // The first rule whose name equals the given rule's name exactly.
    TQOR_Rule *FindByName(const TQOR_Rule &rule) const;
    // Frees the rule and removes it from the list; the stored row stays.
    void RemoveRule(TQOR_Rule *rule) { DeleteItem(rule); }
};
