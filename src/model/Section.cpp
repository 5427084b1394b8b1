/*
 * Ties a racing section to its event, track, rule and heats, and answers which phases it runs, how
 * it is shown and whether its rule is usable. The section's own row lives in "sections", while its
 * event-specific data (track, parent, sort index, fees) lives in a companion row of "section_data"
 * held through m_sectionData. LoadEventData reads that companion first, because the track is found
 * through it and the records through the track. Answers about heats and phases come from m_rule,
 * which may be null and which LoadAll binds before it adds a section to the list. Sections of a
 * special kind also look to their parent, found by the parent key in the companion row.
 */
#include "model/Section.h"

#include "common/Placeholders.h"
#include "common/NameOrder.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "model/Frequency.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/Lap.h"
#include "model/Parameter.h"
#include "model/RaceServices.h"
#include "model/Ranking.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"

#include <optional>

namespace {

const QString kNoName = QStringLiteral("< ! >");
const QString kEventManager = QStringLiteral("EventManager");

void PostSystemMessage(int kind, const QString &title, const QString &text)
{
    // Without a message service the text is dropped silently, so callers need no check of their
    // own.
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostText(kind, title, text);
}

// Codes compare without blanks at the ends and with letter case ignored.
QString CodeKey(const QString &code)
{
    return UpperCaseUnicode(TrimText(code));
}

// The mode of the rule that says whether a linked section runs qualifying
// or finals together with its parent (1) or separately (2).
uint16_t PhaseMode(const TQOR_Rule &rule, TGroupType raceType)
{
    // Every type other than qualifying reads the final mode, so the caller must let only
    // qualifying and finals through, as RunsRaceType does.
    return raceType == TGroupType::gtQualy ? rule.GetQualyMode() : rule.GetFinalMode();
}

} // namespace

// ---- TQOR_SectionData -----------------------------------------------------------------

const TColumnMap &TQOR_SectionData::Columns()
{
    using namespace ColumnMap;
    using D = TQOR_SectionData;
    // Built on the first call and shared by all objects afterwards. It holds member pointers, not
    // values, so one map serves every instance.
    static const TColumnMap map(QStringLiteral("section_data"), {
        Column("sortindex", &D::m_sortIndex),
        Column("event_id", &D::m_eventId),
        Column("section_id", &D::m_sectionId),
        Column("track_id", &D::m_trackId),
        Column("parent_id", &D::m_parentId),
        Column("auxiliary", &D::m_auxiliary),
        Column("max_registrations", &D::m_maxRegistrations),
        Column("entryfee", &D::m_entryFee),
        Column("agegroupentryfee", &D::m_ageGroupEntryFee),
        Column("youthentryfee", &D::m_youthEntryFee),
        Column("juniorentryfee", &D::m_juniorEntryFee),
        Column("seniorentryfee", &D::m_seniorEntryFee),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_SectionData> sectionDataRegistration;
} // namespace

void TQOR_SectionData::Clear()
{
    TBaseObject::Clear();
    // The current track has no column in the map and is therefore reset by hand.
    m_currentTrack = 0;
}

bool TQOR_SectionData::Delete()
{
    if (!TBaseObject::Delete())
        return false;
    // Key 0 marks the object as having no row. SetSortIndex of the section tests this key and then
    // writes no update. After a failed delete the key stays.
    SetKey(0);
    return true;
}

// True means that no database error occurred, not that a row was found. With a zero key or no
// matching row the object keeps the values it had.
bool TQOR_SectionData::LoadByEventAndSection(uint32_t eventKey, uint32_t sectionKey)
{
    if (eventKey == 0 || sectionKey == 0)
        return true;
    try {
        // The values bind by position: the event key to ?1 and the section key to ?2. The row is
        // read straight into this object.
        SelectRows(GetEngine(), Columns(), QStringLiteral("\"event_id\" = ?1 AND \"section_id\" = ?2"),
                   {eventKey, sectionKey}, {}, 1, [this](const TNexusQuery &query) {
                       TRowReader(Columns(), query).Read(*this);
                       return false;
                   });
    } catch (const TSqliteError &) {
        return false;
    }
    return true;
}

void TQOR_SectionData::UpdateCurrentTrack()
{
    // An event row without a track leaves the last current track in place instead of clearing it.
    if (m_trackId != 0)
        m_currentTrack = m_trackId;
}

QString TQOR_SectionData::GetMaxRegistrationsText() const
{
    // A stored limit of 0 is shown as "-", not as the number 0.
    return m_maxRegistrations == 0 ? QStringLiteral("-") : QString::number(m_maxRegistrations);
}

QString TQOR_SectionData::GetEntryFeeText(const QString &currency) const
{
    const auto fee = [&currency](uint16_t value) { return QString::number(value) + u' ' + currency; };
    // With the age group flag set, all four fees are printed, even those that are 0. Fees of 10,
    // 15, 20 and 25 with the currency "EUR" give "J: 10 EUR / Y: 15 EUR / S: 20 EUR / 25 EUR", the
    // last being the general fee.
    if (m_ageGroupEntryFee) {
        return QStringLiteral("J: ") + fee(m_juniorEntryFee) + QStringLiteral(" / Y: ") + fee(m_youthEntryFee)
               + QStringLiteral(" / S: ") + fee(m_seniorEntryFee) + QStringLiteral(" / ") + fee(m_entryFee);
    }
    return m_entryFee != 0 ? fee(m_entryFee) : QStringLiteral("-");
}

// ---- TQOR_SectionDataList -------------------------------------------------------------

void TQOR_SectionDataList::LoadByEvent(uint32_t eventKey)
{
    // Emptied before the table check, so a call without a table leaves an empty list, not the
    // previous event's rows.
    ClearAndFree();
    if (!GetTable())
        return;
    QString sql = QStringLiteral("SELECT * FROM ") + GetTable()->GetQualifiedName();
    QVariantList parameters;
    // Event key 0 sets no condition and loads the rows of all events.
    if (eventKey != 0) {
        sql += QStringLiteral(" WHERE \"event_id\" = ?1");
        parameters << eventKey;
    }
    // The key decides between rows of equal sort index; without it their order could change from
    // one load to the next.
    sql += QStringLiteral(" ORDER BY \"sortindex\" ASC, \"key\" ASC");
    TBaseObject::SelectQuery(GetEngine(), sql, parameters, [this](const TNexusQuery &query) {
        auto item = std::make_unique<TQOR_SectionData>(GetEngine());
        // The catch sits inside the row callback, so one unreadable row is dropped by itself,
        // while an escaping exception would abandon the rows after it. The unique_ptr frees the
        // half-read item on return.
        try {
            TRowReader(TQOR_SectionData::Columns(), query).Read(*item);
        } catch (const TSqliteError &error) {
            // A row read only in part would bind sections to wrong tracks
            // and parents: it is left out and logged.
            const int keyField = query.FieldIndex(QStringLiteral("key"));
            const QString key = keyField >= 0 ? QString::number(query.FieldInt(keyField)) : QStringLiteral("?");
            item->WriteEventLog(QStringLiteral("Section data [Key: %1] not loaded: %2").arg(key, error.GetMessage()),
                                EventLogType::kError, EventLogSource::kEventLoader);
            return true;
        }
        Add(std::move(item));
        return true;
    });
}

// ---- TQOR_Section ---------------------------------------------------------------------

const TColumnMap &TQOR_Section::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_Section;
    // The sort index is write-only here: the column is filled on storing but not read back, and
    // GetSortIndex answers from the event row instead. The ages default to 14, 18 and 40, and each
    // voice profile to 1.
    static const TColumnMap map(QStringLiteral("sections"), {
        Column("sortindex", &S::m_storedSortIndex, 10u, TColumnUse::WriteOnly),
        Column("section_name", &S::m_name),
        Column("section_code", &S::m_code),
        Column("scale", &S::m_scale),
        Column("type", &S::m_type),
        Column("junior_age", &S::m_juniorAge, uint16_t(14)),
        Column("youth_age", &S::m_youthAge, uint16_t(18)),
        Column("senior_age", &S::m_seniorAge, uint16_t(40)),
        Column("voice_key", &S::m_voiceKey),
        Column("isEFRASection", &S::m_isEfra),
        Column("lic_required", &S::m_licRequired),
        Column("zovov_lic_required", &S::m_zovovLicRequired),
        Column("zovov_tx_required", &S::m_zovovTxRequired),
        Column("zovov_bd_required", &S::m_zovovBdRequired),
        Column("rule_id", &S::m_ruleId),
        Column("voice_profile_id_p", &S::m_voiceProfileP, 1u),
        Column("voice_profile_id_t", &S::m_voiceProfileT, 1u),
        Column("voice_profile_id_q", &S::m_voiceProfileQ, 1u),
        Column("voice_profile_id_f", &S::m_voiceProfileF, 1u),
        Column("flag", &S::m_flag),
        Column("virtual", &S::m_virtual),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Section> sectionRegistration;
} // namespace

QString TQOR_Section::AuditText(TRowOperation operation) const
{
    return AuditLine(operation, QStringLiteral("Section \"%1\" [Key: %2]").arg(m_name, QString::number(GetKey())));
}

QString TQOR_Section::GetTrackName() const
{
    return m_track ? m_track->GetTrackName() : QString();
}

void TQOR_Section::SetEvent(uint32_t eventKey)
{
    // The section must already have its key, because the key is copied at this moment. A section
    // inserted afterwards needs this call again, or its event row keeps the old key.
    m_sectionData->SetEventId(eventKey);
    m_sectionData->SetSectionId(GetKey());
    m_records->SetEvent(eventKey);
}

void TQOR_Section::LoadEventData(uint32_t eventKey, uint32_t sectionKey)
{
    // Must come first: the track id used further down is a field of this row.
    m_sectionData->LoadByEventAndSection(eventKey, sectionKey);
    // The track is searched only at the host of the current event. On this early return and the
    // next one, the section keeps the track, records and frequency history it had before.
    TQOR_Host *host = RaceServices().GetCurrentEventHost();
    if (!host) {
        PostSystemMessage(smError, SystemMessageTitles::kRaceManager,
                          FillPlaceholders(RaceGuiText(TextId(11023), QStringLiteral("Section \"%s\": the event has no organiser, so its track cannot be found.")),
                                           {m_name}));
        return;
    }
    // The host is marked even when the track search after it fails.
    host->SetInUse(true);
    TQOR_Track *track = host->FindTrack(m_sectionData->GetTrackId());
    if (!track) {
        PostSystemMessage(smError, SystemMessageTitles::kRaceManager,
                          FillPlaceholders(RaceGuiText(TextId(11022), QStringLiteral("Section \"%s\": its track was not found at the organiser \"%s\".")),
                                           {m_name, host->GetName()}));
        return;
    }
    SetTrack(track);
    track->SetInUse(true);
    // Records belong to a track and section together, so this can run only once the track is
    // known.
    m_records->LoadActiveBySection(track->GetKey(), sectionKey);
    // Emptied first so that entries of an earlier event do not remain beside the new ones.
    m_frequencyHistory->ClearAndFree();
    m_frequencyHistory->Load(int32_t(eventKey), sectionKey);
}

void TQOR_Section::MergeFrom(const TQOR_Section &other, bool flagsOnly)
{
    // The sync key and the flags are taken over unconditionally, so a flag that is off in the
    // other section is switched off here too.
    SetSyncKey(other.GetSyncKey());
    m_virtual = other.m_virtual;
    m_isEfra = other.m_isEfra;
    m_licRequired = other.m_licRequired;
    m_zovovLicRequired = other.m_zovovLicRequired;
    m_zovovTxRequired = other.m_zovovTxRequired;
    m_zovovBdRequired = other.m_zovovBdRequired;
    // The rule is taken in both modes, but only when the other section has one. Key and pointer
    // are tested separately, since either may be missing. The pointer alone is copied, so both
    // sections then share the same rule object.
    if (other.m_ruleId != 0)
        m_ruleId = other.m_ruleId;
    if (other.m_rule)
        m_rule = other.m_rule;
    if (flagsOnly)
        return;
    TakeWhenGiven(m_name, other.m_name);
    TakeWhenGiven(m_code, other.m_code);
    // Two loops are needed because a member pointer includes the field's type: these fields are
    // uint16_t, those of the next loop uint32_t. A new field must go into the loop of its own
    // type.
    for (uint16_t TQOR_Section::*member :
         {&TQOR_Section::m_juniorAge, &TQOR_Section::m_youthAge, &TQOR_Section::m_seniorAge, &TQOR_Section::m_type,
          &TQOR_Section::m_scale})
        TakeWhenGiven(this->*member, other.*member);
    for (uint32_t TQOR_Section::*member : {&TQOR_Section::m_voiceKey, &TQOR_Section::m_voiceProfileP,
                                           &TQOR_Section::m_voiceProfileT, &TQOR_Section::m_voiceProfileQ,
                                           &TQOR_Section::m_voiceProfileF})
        TakeWhenGiven(this->*member, other.*member);
}

// ---- Race types and groups --------------------------------------------------------------

uint32_t TQOR_Section::GetSortIndex() const
{
    return m_sectionData->GetSortIndex();
}

void TQOR_Section::SetSortIndex(uint32_t index)
{
    // The index lives in the event row, not in the section. It is written to the database at once
    // only if that row exists; otherwise it waits in memory until the row is stored.
    m_sectionData->SetSortIndex(index);
    if (m_sectionData->GetKey() != 0)
        m_sectionData->Update();
}

// ---- Heats ------------------------------------------------------------------------------

void TQOR_Section::EnsurePracticeHeats(TQOR_UserAdds &registration) const
{
    // Without a rule or a practice scheme the registration is left as it is. The training and
    // qualifying variants below behave the same way with their own schemes.
    if (const TQOR_E_Scheme *scheme = m_rule ? m_rule->GetPracticeScheme() : nullptr)
        registration.EnsurePracticeHeats(static_cast<int>(scheme->GetHeatCount()));
}

void TQOR_Section::EnsureTrainingHeats(TQOR_UserAdds &registration) const
{
    if (const TQOR_T_Scheme *scheme = m_rule ? m_rule->GetTrainingScheme() : nullptr)
        registration.EnsureTrainingHeats(static_cast<int>(scheme->GetHeatCount()));
}

void TQOR_Section::EnsureQualyHeats(TQOR_UserAdds &registration) const
{
    if (const TQOR_H_Scheme *scheme = m_rule ? m_rule->GetQualifyingScheme() : nullptr)
        registration.EnsureQualyHeats(static_cast<int>(scheme->GetHeatCount()));
}

namespace {

// One plan serves both the group and the single pilot, so the two get the same number of heats and
// the same warm-up flag.
struct TFinalHeatPlan {
    int count = 0;
    bool warmUp = false;
};

// The heats a final group runs by the final scheme; none when the scheme
// runs no finals (mode 3) or the section has no final scheme.
std::optional<TFinalHeatPlan> FinalHeatPlan(const TQOR_Rule *rule, const TQOR_Group &group)
{
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    if (!scheme)
        return std::nullopt;
    const uint8_t letter = group.GetLetterIndex();
    // Modes 0 and 1 look the count up by final level, and the letter matters only as zero or not
    // for the warm-up flag. Mode 2 looks up both values by letter and ignores the level.
    switch (scheme->GetFinalMode()) {
    case 0:
    case 1:
        return TFinalHeatPlan{scheme->GetFinalCount(group.GetFinalLevel()),
                              scheme->GetTrainingFlag(group.GetFinalLevel(), letter != 0)};
    case 2:
        return TFinalHeatPlan{static_cast<int>(scheme->GetExtFinalCount(letter)), scheme->GetExtTrainingFlag(letter)};
    default: return std::nullopt;
    }
}

} // namespace

void TQOR_Section::CreateFinalHeatsOfGroup(TQOR_Group &group) const
{
    // No plan leaves the group's heats untouched; it does not reset them to zero.
    if (const auto plan = FinalHeatPlan(m_rule, group))
        group.SetFinalHeats(plan->count, plan->warmUp);
}

void TQOR_Section::CreateFinalHeatsForPilot(const TQOR_Group &group, TQOR_UserAdds &registration) const
{
    // CreateFinalHeats takes the warm-up flag before the count, the reverse of SetFinalHeats
    // above.
    if (const auto plan = FinalHeatPlan(m_rule, group))
        registration.CreateFinalHeats(group.GetKey(), static_cast<int32_t>(group.GetFinalLevel()), plan->warmUp,
                                      plan->count);
}

bool TQOR_Section::SkipsFirstLap(TGroupType raceType) const
{
    // Any type outside these four phases answers no before the rule is asked for a start mode.
    switch (raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy:
    case TGroupType::gtFinal: break;
    default: return false;
    }
    // Three things must hold: a rule is set, it uses a group start for this phase, and the skip
    // count for the track is exactly 1. The first test also guards the call on the rule.
    return m_rule && m_rule->GetStartMode(raceType) == TRaceStart::rsGroupStart
           && FirstLapSkipCount(m_track, raceType, static_cast<uint8_t>(TRaceStart::rsGroupStart)) == 1;
}

bool TQOR_Section::RunsRaceType(TGroupType raceType) const
{
    // Only qualifying and finals can be divided between a parent and its linked sections; the
    // other types run everywhere.
    if (raceType != TGroupType::gtQualy && raceType != TGroupType::gtFinal)
        return true;
    const int16_t kind = m_sectionData->GetAuxiliary();
    if (kind == SectionKind::kLinked3 || kind == SectionKind::kLinked4) {
        // The parent is searched in the list that owns this section. Without a list or a matching
        // parent the section counts as running the phase itself.
        const TQOR_Section *parent = m_list ? m_list->FindByKey(m_sectionData->GetParentId()) : nullptr;
        if (!parent)
            return true;
        // A parent without rule cannot say that it runs the phase apart.
        return parent->m_rule && PhaseMode(*parent->m_rule, raceType) == RulePhaseMode::kSeparately;
    }
    if (kind != SectionKind::kOrdinary)
        return true;
    // A section without rule counts as one of no special rule type.
    if (!m_rule)
        return true;
    const int typeIndex = m_rule->GetTypeIndex();
    // Only type indexes 2 and 3 can deny a phase here. With index 2 and qualifying mode 2, this
    // section answers no and its linked sections answer yes; with mode 1 the answers swap, so the
    // phase runs on one side only.
    return typeIndex <= 1 || typeIndex >= 4 || PhaseMode(*m_rule, raceType) == RulePhaseMode::kTogether;
}

bool TQOR_Section::ValidateRuleConfiguration(const TQOR_P_SchemeList &pointsSchemes, bool report) const
{
    // With report off, the checks and the result are the same but nothing is posted.
    const auto post = [report](int kind, const QString &text) {
        if (report)
            PostSystemMessage(kind, kEventManager, text);
    };
    // The stages below all read from the rule, so its absence ends the check at once.
    if (!m_rule) {
        post(smError, FillPlaceholders(RaceGuiText(TextId(21038), QStringLiteral("Configuration Error !\r\n\r\nNo Rule defined for Section: %s")),
                                       {m_name}));
        return false;
    }
    const QString &ruleName = m_rule->GetRuleName();
    // The missing text has one placeholder, for the rule name. The invalid text has three: section
    // name, section code and rule name, in that order.
    struct TStage {
        bool present;
        bool valid;
        int missingId;
        QString missingText;
        int invalidId;
        QString invalidText;
    };
    const TQOR_T_Scheme *training = m_rule->GetTrainingScheme();
    const TQOR_H_Scheme *qualifying = m_rule->GetQualifyingScheme();
    const TQOR_F_Scheme *final = m_rule->GetFinalScheme();
    const TQOR_CH_Scheme *championship = m_rule->GetChampionshipScheme();
    // Each validity test is guarded by its pointer, because the validators take references. The
    // championship check also needs the points schemes. The practice scheme is not part of this
    // check.
    const TStage stages[] = {
        {training != nullptr, training && TQOR_Rule::IsPhaseSchemeValid(*training), TextId(21042),
         QStringLiteral("Configuration Error !\r\n\r\nNo Training Configuration found in Rule:\r\n> %s"), TextId(21034),
         QStringLiteral("Section '%s' [%s] has an invalid Rule Configuration !\r\n\r\nCheck Training Configuration of Rule:\r\n> %s")},
        {qualifying != nullptr, qualifying && TQOR_Rule::IsPhaseSchemeValid(*qualifying), TextId(21041),
         QStringLiteral("Configuration Error !\r\n\r\nNo Qualy Configuration found in Rule:\r\n> %s"), TextId(21035),
         QStringLiteral("Section '%s' [%s] has an invalid Rule Configuration !\r\n\r\nCheck Qualy Configuration of Rule:\r\n> %s")},
        {final != nullptr, final && TQOR_Rule::IsFinalSchemeValid(*final), TextId(21040),
         QStringLiteral("Configuration Error !\r\n\r\nNo Final Configuration found in Rule:\r\n> %s"), TextId(21036),
         QStringLiteral("Section '%s' [%s] has an invalid Rule Configuration !\r\n\r\nCheck Final Configuration of Rule:\r\n> %s")},
        {championship != nullptr,
         championship && TQOR_Rule::IsChampionshipSchemeValid(*championship, pointsSchemes), TextId(21039),
         QStringLiteral("Configuration Error !\r\n\r\nNo Championship Configuration found in Rule:\r\n> %s"), TextId(21037),
         QStringLiteral("Section '%s' [%s] has an invalid Rule Configuration !\r\n\r\nCheck Championship Configuration of Rule:\r\n> %s")},
    };
    bool valid = true;
    // The loop does not stop at the first problem, so one call reports each faulty stage. A
    // missing scheme is posted as an error and an invalid one as a warning, yet either makes the
    // result false.
    for (const TStage &stage : stages) {
        if (!stage.present) {
            valid = false;
            post(smError, FillPlaceholders(RaceGuiText(stage.missingId, stage.missingText), {ruleName}));
        } else if (!stage.valid) {
            valid = false;
            post(smWarning, FillPlaceholders(RaceGuiText(stage.invalidId, stage.invalidText), {m_name, m_code, ruleName}));
        }
    }
    return valid;
}

// ---- Texts and look-ups -----------------------------------------------------------------

bool TQOR_Section::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    // Blanks in the filter count, unlike in CodeKey, because the text is not trimmed. A hit
    // anywhere within the name, the code or the rule name is enough.
    const QString wanted = UpperCaseUnicode(filter);
    return UpperCaseUnicode(m_name).contains(wanted) || UpperCaseUnicode(m_code).contains(wanted)
           || (m_rule && UpperCaseUnicode(m_rule->GetRuleName()).contains(wanted));
}

TQOR_Section *TQOR_Section::FindRaceParent() const
{
    // Asks the race services and not m_list, so it also works for a section that belongs to no
    // list.
    return RaceServices().FindSection(m_sectionData->GetParentId());
}

QString TQOR_Section::GetDisplayName(uint8_t mode, const QString &codePrefix, const QString &codeSuffix) const
{
    QString tag;
    const TQOR_Section *subject = this;
    const int16_t kind = m_sectionData->GetAuxiliary();
    if (kind != SectionKind::kOrdinary) {
        const TQOR_Section *parent = FindRaceParent();
        if (!parent)
            return kNoName;
        // A top or plus section shows its parent's name or code with the tag. A linked section
        // must have a parent too, but is shown under its own name and code.
        if (kind == SectionKind::kTop || kind == SectionKind::kPlus) {
            tag = kind == SectionKind::kTop ? QStringLiteral("Top") : QStringLiteral("Plus");
            subject = parent;
        } else if (kind != SectionKind::kLinked3 && kind != SectionKind::kLinked4) {
            return kNoName;
        }
    }
    // Modes 1 and 3 lead with the name, 2 and 4 with the code. For the name "Buggy", code "BG",
    // prefix "(" and suffix ")", mode 3 gives "Buggy  (BG)". A top section of that parent gives
    // "Buggy  [Top]" in mode 1 and "Buggy  (Top)" in mode 3.
    const QString &lead = mode == 1 || mode == 3 ? subject->m_name : subject->m_code;
    switch (mode) {
    case 1:
    case 2: return tag.isEmpty() ? lead : lead + QStringLiteral("  [") + tag + u']';
    case 3:
    case 4: {
        const QString &other = mode == 3 ? m_code : m_name;
        return lead + QStringLiteral("  ") + codePrefix + (tag.isEmpty() ? other : tag) + codeSuffix;
    }
    default: return kNoName;
    }
}

QString TQOR_Section::GetDisplayName(const TCore_Parameter &settings) const
{
    return GetDisplayName(settings.DisplaySection, settings.CodePrefix, settings.CodeSuffix);
}

QString TQOR_Section::GetRuleKindText(const ITextSource &texts) const
{
    return m_rule ? m_rule->GetTypeText(texts) : kNoName;
}

QString TQOR_Section::GetPilotSectionCode(const TQOR_UserAdds &registration) const
{
    const auto isOpenPromo = [](const TQOR_Rule *rule) {
        // GetTypeIndex counts one lower than the RuleType constants, hence the subtraction.
        return rule && rule->GetTypeIndex() == RuleType::kOpenPromo - 1;
    };
    const TQOR_Rule *combination = nullptr;
    // The section's own rule takes precedence; the parent's is tried only when the own rule is of
    // another type or missing.
    if (isOpenPromo(m_rule)) {
        combination = m_rule;
    } else if (const TQOR_Section *parent = m_sectionData->GetParentId() != 0 ? FindRaceParent() : nullptr;
               parent && isOpenPromo(parent->m_rule)) {
        combination = parent->m_rule;
    }
    if (combination) {
        const uint32_t open = combination->GetCombinedSectionKey(1);
        const uint32_t promo = combination->GetCombinedSectionKey(2);
        // Driving both must be tested first, since such a pilot's registration could also match
        // one of the single sections below and would then show only "0" or "P".
        if (registration.GetUser() && registration.GetUser()->DrivesBothSections(open, promo))
            return QStringLiteral("0+P");
        if (registration.GetSectionId() == open)
            return QStringLiteral("0");
        if (registration.GetSectionId() == promo)
            return QStringLiteral("P");
        return QStringLiteral("-");
    }
    // The common case is answered without a search. Otherwise the code comes from the section the
    // pilot is registered in, or "-" when that section is not found.
    if (registration.GetSectionId() == GetKey())
        return m_code;
    const TQOR_Section *own = RaceServices().FindSection(registration.GetSectionId());
    return own ? own->m_code : QStringLiteral("-");
}

uint32_t TQOR_Section::CountRegistrations() const
{
    // Counted in the table at each call, so registrations that are not stored yet are left out.
    // The section is the only condition.
    return CountRows(GetEngine(), QStringLiteral("SELECT count(*) FROM \"user_adds\" WHERE \"section_id\" = ?1"),
                     {GetKey()});
}

// ---- Stored fields ----------------------------------------------------------------------

uint32_t TQOR_Section::*TQOR_Section::VoiceProfileMember(TGroupType raceType)
{
    // Returns a member pointer so that reading and writing share one mapping and cannot drift
    // apart. Other race types give null: GetVoiceProfile then answers 0 and SetVoiceProfile does
    // nothing.
    switch (raceType) {
    case TGroupType::gtPractice: return &TQOR_Section::m_voiceProfileP;
    case TGroupType::gtTraining: return &TQOR_Section::m_voiceProfileT;
    case TGroupType::gtQualy: return &TQOR_Section::m_voiceProfileQ;
    case TGroupType::gtFinal: return &TQOR_Section::m_voiceProfileF;
    default: return nullptr;
    }
}

uint32_t TQOR_Section::GetVoiceProfile(TGroupType raceType) const
{
    const auto member = VoiceProfileMember(raceType);
    return member ? this->*member : 0;
}

void TQOR_Section::SetVoiceProfile(TGroupType raceType, uint32_t profile)
{
    if (const auto member = VoiceProfileMember(raceType))
        this->*member = profile;
}

TQOR_PhaseScheme *PhaseSchemeOf(const TQOR_Section *section, TGroupType raceType)
{
    // A null section and a section without a rule both lead to null, so callers can pass an unset
    // section but must test the result.
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    return rule ? rule->GetPhaseScheme(raceType) : nullptr;
}

TQOR_F_Scheme *FinalSchemeOf(const TQOR_Section *section)
{
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    return rule ? rule->GetFinalScheme() : nullptr;
}

// ---- TQOR_SectionList -----------------------------------------------------------------

void TQOR_SectionList::Sort()
{
    // The comparison is true for a pair in the wrong order: sort indexes 5 then 3 give true, 3
    // then 5 false. Equal indexes fall back to the names, with the arguments swapped for the same
    // reason.
    NeighbourSortBy([](const TQOR_Section &earlier, const TQOR_Section &later) {
        if (earlier.GetSortIndex() != later.GetSortIndex())
            return earlier.GetSortIndex() > later.GetSortIndex();
        return NameOrder::Less(later.GetName(), earlier.GetName());
    });
}

void TQOR_SectionList::LoadAll(const TQOR_RuleList &rules)
{
    // In SQL, NULL = 0 is not true, so without COALESCE rows with no value in "virtual" would be
    // left out along with the virtual ones.
    ForEachLoaded<TQOR_Section>(GetEngine(), QStringLiteral("COALESCE(\"virtual\", 0) = 0"), {}, {},
                                [&](std::unique_ptr<TQOR_Section> section) {
                                    // A rule key without a match in the list leaves the rule null,
                                    // which the section's methods allow for. The sections keep
                                    // pointers into the rule list, so it must outlive them.
                                    section->SetRule(rules.FindByKey(section->GetRuleId()));
                                    Add(std::move(section));
                                });
    Sort();
}

TQOR_Section *TQOR_SectionList::Add(std::unique_ptr<TQOR_Section> section, bool resort)
{
    // RunsRaceType finds the parent through this pointer. It is set before the move, after which
    // the local unique_ptr is empty.
    section->SetList(this);
    return TBaseListOf::Add(std::move(section), resort);
}

bool TQOR_SectionList::IsLicenceRequired(uint32_t key) const
{
    const TQOR_Section *section = FindByKey(key);
    // An unknown key counts as needing no licence.
    return section && section->GetLicRequired();
}

TQOR_Section *TQOR_SectionList::FindByCode(const QString &code) const
{
    const QString wanted = CodeKey(code);
    return FindFirst([&wanted](const TQOR_Section &section) { return CodeKey(section.GetCode()) == wanted; });
}

bool TQOR_SectionList::CodeExists(uint32_t key, const QString &code) const
{
    const QString wanted = CodeKey(code);
    return FindFirst([&](const TQOR_Section &section) {
               // The section's own key is left out, so saving it with an unchanged code is no
               // clash. Codes such as "ab" and " AB " do clash.
               return section.GetKey() != key && CodeKey(section.GetCode()) == wanted;
           }) != nullptr;
}

TQOR_Section *TQOR_SectionList::GetOnlineSection(uint32_t flag)
{
    // The flag identifies the section, so a repeated call returns the first one instead of adding
    // another.
    if (TQOR_Section *existing = FindFirst([flag](const TQOR_Section &section) { return section.GetFlag() == flag; }))
        return existing;
    auto section = std::make_unique<TQOR_Section>(GetEngine());
    section->SetFlag(flag);
    section->SetName(QStringLiteral("Online"));
    section->SetCode(QStringLiteral("Online"));
    // Inserted before it joins the list: if the insert throws, the unique_ptr frees the section
    // and the list stays unchanged. The final argument asks for a new sort, so the section does
    // not simply stay at the end.
    section->Insert();
    return Add(std::move(section), true);
}
