/*
 * Stores a new event in one database transaction and, once that is committed, hands it to the
 * master data and opens it for racing. Save drives the work: StoreAll inserts the event, then
 * section by section the event data, participants, pilot rows, groups and heats, adding a Top and
 * a Plus section where the rule is of kind 1. One TSaveRun travels through these steps and notes
 * what they change in memory, so that Undo can reverse it after a failure. Announce runs only
 * after the commit, and an error caught there no longer makes the Save fail.
 */
#include "gui/race/RaceWizardStore.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "platform/EventBus.h"
#include "platform/SystemMessages.h"
#include "race/EventLoader.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceOutput.h"
#include "race/SectionManager.h"

#include <QRandomGenerator>
#include <QStringList>

#include <array>
#include <exception>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const QString kEventManager = QStringLiteral("Event Manager");

// The pair the bus carries once a new event is stored and open.
constexpr int32_t kBusSenderWizard = 5;
constexpr uint8_t kBusEventStored = 4;

// The order matters: TRegistrationState::pilotKeys is filled and restored by index into this
// array. A further phase needs a larger pilotKeys array too.
constexpr std::array<TGroupType, 3> kHeatPhases = {TGroupType::gtPractice, TGroupType::gtTraining,
                                                   TGroupType::gtQualy};

// A step of the Save that cannot be done.
class TSaveFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString GuiText(int id, const QString &english)
{
    return TextOr(RaceServices().GuiTexts(), id, english);
}

} // namespace

// What one Save changed in memory, so that a failed one can put it back.
struct TRaceWizardStore::TSaveRun {
    explicit TSaveRun(TSqliteDb &database) : db(database) {}

    TSqliteDb &db;
    // Not owned: the caller's unique_ptr keeps the event until the commit, so a failed Save leaves
    // it with the caller. The event key below is 0 until the event's insert has succeeded.
    TQOR_Event *event = nullptr;
    uint32_t eventKey = 0;

    // Every object that was given a key (its key goes back to 0).
    std::vector<TBaseObject *> keyed;
    // Heats and heat lists of the groups stored (their group key goes back
    // to 0 with the group's).
    std::vector<TQOR_Heat *> heats;
    std::vector<TQOR_HeatList *> heatLists;

    // The section data as they were before StoreSection touched them. StoreSection fills this by
    // position, and four neighbouring members share one type, so a changed order here would
    // compile and still restore the wrong values.
    struct TSectionState {
        TQOR_Section *section;
        uint32_t sortIndex;
        uint32_t eventId;
        uint32_t sectionId;
        uint32_t parentId;
        int16_t auxiliary;
    };
    std::vector<TSectionState> sections;

    // One entry per registration, found by its address. The pilot keys are those held when the
    // registration was first noted, in the order of kHeatPhases.
    struct TRegistrationState {
        TQOR_UserAdds *registration;
        std::array<uint32_t, 3> pilotKeys;
        // The participation record held before (a copy of its row), or
        // none.
        std::unique_ptr<TQOR_Participant> previousRow;
        // Tells "had no participation record" from "record not touched": with true and an empty
        // previousRow, Undo takes the new record away; with false it leaves the registration's
        // record alone.
        bool rowReplaced = false;
    };
    // A reference returned by Registration() is good only until the next new registration is
    // noted, because the vector may then move its entries.
    std::vector<TRegistrationState> registrations;
    // Registrations whose pilot rows this Save has begun to write, across all sections.
    std::unordered_set<TQOR_UserAdds *> withPilotRows;

    // The training groups this Save added: the manager and its group count
    // before.
    std::vector<std::pair<TRace_GroupManager *, int>> trainingGroups;
    // The derived sections made (the section manager owns them).
    std::vector<TQOR_Section *> derived;
    // The names of the derived sections stored without a rule, because the
    // rule their parent's rule names does not exist.
    QStringList withoutRule;

    // Fails the Save when the step failed, and also when the database ended
    // the transaction by itself (a full disk may do so): nothing may be
    // written outside it.
    void Require(bool ok, const char *what) const
    {
        // The step's own failure is tested first, so its text reaches the operator even when the
        // transaction has ended as well.
        if (!ok)
            throw TSaveFailure(what);
        if (!db.InTransaction())
            throw TSaveFailure("the database ended the transaction");
    }
    // Takes the result of an Insert: 0 means no row was stored and fails the Save. Otherwise the
    // object is noted for Undo and the key is passed on. The insert runs before this call, as its
    // argument.
    uint32_t Keyed(TBaseObject &object, uint32_t key, const char *what)
    {
        Require(key != 0, what);
        keyed.push_back(&object);
        return key;
    }
    // Finds the registration's entry or makes one from its present pilot keys. It has to be called
    // before a step that may change those keys; later calls return the first entry unchanged, so
    // the oldest keys are the ones restored.
    TRegistrationState &Registration(TQOR_UserAdds &registration)
    {
        for (TRegistrationState &state : registrations) {
            if (state.registration == &registration)
                return state;
        }
        TRegistrationState state{&registration, {}, nullptr, false};
        for (size_t i = 0; i < kHeatPhases.size(); ++i)
            state.pilotKeys[i] = registration.GetPilotKey(kHeatPhases[i]);
        registrations.push_back(std::move(state));
        return registrations.back();
    }
};

TRaceWizardStore::TRaceWizardStore(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : m_env(env), m_context(context), m_randomDigits(&TRaceWizardStore::RandomDigits)
{
}

TRaceWizardStore::~TRaceWizardStore() = default;

// An empty function brings back the built-in generator, so StoreAll can call m_randomDigits
// without testing it.
void TRaceWizardStore::SetRandomDigits(std::function<QString()> generator)
{
    m_randomDigits = generator ? std::move(generator) : std::function<QString()>(&TRaceWizardStore::RandomDigits);
}

// Six digits with leading zeros: the bound is exclusive, so values run from 0 to 999999, and 42
// gives "000042".
QString TRaceWizardStore::RandomDigits()
{
    const quint32 value = QRandomGenerator::global()->bounded(1000000u);
    return QStringLiteral("%1").arg(value, 6, 10, QLatin1Char('0'));
}

// A section without a rule counts as kind 5. The kinds tested in this code are 0, 1 and 4, so such
// a section gets no participant rows, no Top or Plus section and no training groups, but still its
// event data, pilot rows and qualifying groups.
int TRaceWizardStore::RuleKind(const TQOR_Rule *rule)
{
    return rule ? rule->GetTypeIndex() : 5;
}

// The environment's engine goes first, else the race manager's. The fallback needs a race manager,
// which Save checks before its first call.
TNexus_ServerEngine &TRaceWizardStore::Engine() const
{
    if (m_env.Engine)
        return *m_env.Engine;
    return m_context.RaceManager->Engine();
}

// ---- Save -------------------------------------------------------------------------

bool TRaceWizardStore::Save(std::unique_ptr<TQOR_Event> &event, QString &why)
{
    why.clear();
    // Refused before anything is changed, so there is nothing to undo; the reason goes back in
    // why, without a system message.
    if (!event || !m_context.RaceManager || !m_context.MasterData) {
        why = QStringLiteral("no event to store");
        return false;
    }
    // Declared outside the try block because Undo needs it after an exception has left that block.
    TSaveRun run(Engine().GetDatabase());
    run.event = event.get();
    bool failed = true;
    try {
        // Lives only inside the try block: when a step throws, the transaction object is destroyed
        // before the catch blocks and Undo run, so Undo deals with memory alone.
        TSqliteTransaction transaction(run.db);
        StoreAll(run);
        transaction.Commit();
        // Reached only when Commit returned; an exception from the commit itself is handled like a
        // failed step.
        failed = false;
    } catch (const std::exception &error) {
        why = QString::fromUtf8(error.what());
    } catch (...) {
    }
    if (failed) {
        // An exception that is not a std::exception leaves no text, and neither does one with an
        // empty message.
        if (why.isEmpty())
            why = QStringLiteral("unknown error");
        Undo(run);
        if (m_context.SystemMessages) {
            m_context.SystemMessages->PostText(
                smError, kEventManager,
                GuiText(TextId(11024), QStringLiteral("The new event could not be stored; nothing of it was kept."))
                    + QStringLiteral("\r\n") + why);
        }
        return false;
    }

    // Told only now, because a failed Save keeps no derived section and the warning would then
    // speak of something that does not exist.
    if (m_context.SystemMessages) {
        for (const QString &name : run.withoutRule) {
            m_context.SystemMessages->PostText(
                smWarning, kEventManager,
                FillPlaceholders(GuiText(TextId(21038),
                                         QStringLiteral("Configuration Error !\r\n\r\nNo Rule defined for Section: %s")),
                                 {name}));
        }
    }

    // Ownership passes to the master data only after the commit. From here on the event is reached
    // through the returned pointer, no longer through the caller's one.
    TQOR_Event *stored = m_context.MasterData->Events().Add(std::move(event), true);
    try {
        Announce(*stored);
    } catch (const std::exception &error) {
        // The event is stored whole; the operator can load it again.
        if (m_context.SystemMessages)
            m_context.SystemMessages->PostText(smError, kEventManager, QString::fromUtf8(error.what()));
    }
    return true;
}

void TRaceWizardStore::StoreAll(TSaveRun &run)
{
    TQOR_Event &event = *run.event;
    // Versions and report prefix are set before the insert below, so that they are in the object
    // when its row is written.
    event.SetVersion(kEventVersion);
    event.SetReportVersion(kReportVersion);
    event.SetReportPrefix(m_randomDigits());
    event.SetKey(0);
    // An insert that gives no key stored no row.
    run.eventKey = run.Keyed(event, event.Insert(), "-> PrimaryKey = 0");

    TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    // The derived sections appended on the way are stored where they are
    // made, not by this loop.
    const int count = sections.GetSectionCount();
    for (int i = 0; i < count; ++i) {
        // Compared with the loop index: 0 fails before the first section but after the event was
        // inserted, and a negative value matches no section.
        if (i == m_failBeforeSection)
            throw TSaveFailure("the section could not be stored (injected failure)");
        TQOR_Section &section = *sections.GetSection(i);
        // Steps of ten leave room for the derived sections: the third section (i = 2) gets 30, its
        // Top section 31 and its Plus section 32.
        const uint32_t sortIndex = static_cast<uint32_t>(i + 1) * 10;
        StoreSection(run, section, sortIndex);
        // Only sections counted before the loop get here, so a derived section whose own rule is
        // of kind 1 is not split again.
        if (RuleKind(section.GetRule()) == 1) {
            for (const bool top : {true, false}) {
                TQOR_Section &derived = CreateDerivedSection(run, section, top, sortIndex + (top ? 1 : 2));
                StoreSection(run, derived, sortIndex + (top ? 1 : 2));
            }
        }
    }
    // With true as the step's result only the transaction test is left: a last look that it is
    // still open before Save commits.
    run.Require(true, "the event could not be stored");
}

TQOR_Section &TRaceWizardStore::CreateDerivedSection(TSaveRun &run, const TQOR_Section &parent, bool top,
                                                     uint32_t sortIndex)
{
    // Builds the section in memory, gives it to the section manager, then inserts it. Only the
    // section's own row is stored here; its event data row follows when StoreAll calls
    // StoreSection. For a parent named "A" the names are "A [ Top ]" and "A [ Plus ]".
    TCore_MasterData &masterData = *m_context.MasterData;
    auto owned = std::make_unique<TQOR_Section>(Engine());
    owned->SetName(QStringLiteral("%1 [ %2 ]").arg(parent.GetName(), top ? QStringLiteral("Top")
                                                                          : QStringLiteral("Plus")));
    owned->SetCode(top ? QStringLiteral("TOP") : QStringLiteral("PLUS"));
    owned->SetVirtual(true);
    owned->SetList(&masterData.Sections());
    owned->GetSectionData().SetSortIndex(sortIndex);
    const TQOR_Rule *parentRule = parent.GetRule();
    // Key 0 stands for no rule. StoreAll calls this for kind 1 only, which implies a parent rule;
    // the test covers a parent without one.
    const uint32_t ruleKey = parentRule ? (top ? parentRule->GetTopRuleId() : parentRule->GetPlusRuleId()) : 0;
    // A Top or Plus rule that does not exist (deleted, or never chosen) is
    // not stored as a key: the section is stored without a rule, and the
    // operator is told once the event is stored.
    if (TQOR_Rule *rule = masterData.Rules().FindByKey(ruleKey)) {
        owned->SetRule(rule);
    } else {
        owned->SetRuleId(0);
        run.withoutRule.push_back(owned->GetName());
    }

    TQOR_Section &section = *m_context.RaceManager->GetSectionManager().AddOwnedSection(std::move(owned));
    // Noted before the insert: the section manager already holds the section, so Undo must remove
    // it even when the insert fails.
    run.derived.push_back(&section);
    run.Keyed(section, section.Insert(), "a derived section could not be stored");
    // The track, the kind and the parent must be set before StoreSection runs, since it takes the
    // track key from the section and inserts the section data with these values. The parent is
    // named by its section key, not by the key of its event data.
    section.SetTrack(parent.GetTrack());
    section.GetSectionData().SetAuxiliary(top ? SectionKind::kTop : SectionKind::kPlus);
    section.GetSectionData().SetParentId(parent.GetKey());
    return section;
}

void TRaceWizardStore::StoreSection(TSaveRun &run, TQOR_Section &section, uint32_t sortIndex)
{
    TQOR_SectionData &data = section.GetSectionData();
    // Must come before the first change below. For a derived section it records the values
    // CreateDerivedSection has just set, which does no harm as Undo deletes that section in the
    // end.
    run.sections.push_back({&section, data.GetSortIndex(), data.GetEventId(), data.GetSectionId(), data.GetParentId(),
                            data.GetAuxiliary()});
    if (section.GetTrack())
        data.SetTrackId(section.GetTrack()->GetKey());
    data.SetKey(0);
    // Event key and sort index are set ahead of the insert, as they belong to the data being
    // stored.
    section.SetEvent(run.eventKey);
    section.SetSortIndex(sortIndex);
    run.Keyed(data, data.Insert(), "the section's event data could not be stored");

    WriteParticipants(run, section);
    CreatePilotRecords(run, section);
    WriteQualyGroups(run, section);

    // Training groups are made from the qualifying groups, hence last. They need a training scheme
    // whose phase run is 0 and a rule of kind 0, or of kind 1 with training mode 1: kind 1 with
    // training mode 0 gets none, nor does kind 4.
    const TQOR_Rule *rule = section.GetRule();
    const int kind = RuleKind(rule);
    const TQOR_T_Scheme *training = rule ? rule->GetTrainingScheme() : nullptr;
    const bool trainingRun = training && training->GetPhaseRun() == 0;
    if (trainingRun && (kind == 0 || (kind == 1 && rule->GetTrainingMode() == 1)))
        WriteTrainingGroups(run, section);
}

void TRaceWizardStore::WriteParticipants(TSaveRun &run, TQOR_Section &section)
{
    // Kinds other than 0, 1 and 4 write no participation records, and neither does a section
    // without a rule. Their drivers still get pilot rows from CreatePilotRecords.
    const int kind = RuleKind(section.GetRule());
    if (kind != 0 && kind != 1 && kind != 4)
        return;
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i) {
        TQOR_UserAdds &registration = *participants.GetParticipant(i);
        TSaveRun::TRegistrationState &state = run.Registration(registration);
        // Only the first visit keeps the old record; on a later one GetParticipant would return a
        // record attached by this Save.
        if (!state.rowReplaced) {
            if (const TQOR_Participant *held = registration.GetParticipant()) {
                // A copy is kept because SetParticipant below puts the new record in the place of
                // the held one.
                state.previousRow = std::make_unique<TQOR_Participant>(Engine());
                state.previousRow->CopyRowFrom(*held);
            }
            // Set before the new record is attached, so a failure from here on still makes Undo
            // restore the old state.
            state.rowReplaced = true;
        }
        auto row = std::make_unique<TQOR_Participant>(Engine());
        row->SetEventId(run.eventKey);
        row->SetSectionId(section.GetKey());
        row->SetPilotId(registration.GetKey());
        row->SetCombiKey(registration.GetCombinationKey());
        row->SetCombiItem(registration.GetCombinationFlag());
        // The new record belongs to the registration after this call, so the insert goes through
        // the returned reference; row is empty by then.
        TQOR_Participant &attached = *registration.SetParticipant(std::move(row));
        run.Keyed(attached, attached.Insert(), "a participant could not be stored");
    }
}

void TRaceWizardStore::CreatePilotRecords(TSaveRun &run, TQOR_Section &section)
{
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i) {
        TQOR_UserAdds &registration = *participants.GetParticipant(i);
        // A driver of a member section who also drives in the combining
        // section keeps the one set of rows.
        if (!run.withPilotRows.insert(&registration).second)
            continue;
        // Notes the pilot keys before CreatePilotRecord makes the new rows, one per phase in
        // kHeatPhases; afterwards the old keys could no longer be read.
        run.Registration(registration);
        for (const TGroupType phase : kHeatPhases)
            run.Require(CreatePilotRecord(registration, 0, 0, phase) != 0, "a pilot row could not be stored");
    }
}

void TRaceWizardStore::WriteQualyGroups(TSaveRun &run, TQOR_Section &section)
{
    // Works in two passes: first the groups with their link-ups and seats, then the heats.
    // CreateQualyHeats runs between them, when the groups have their keys and the heats can take
    // them over.
    TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
    for (int g = 0; g < groups.GetGroupCount(); ++g) {
        TQOR_Group &group = *groups.GetGroup(g);
        group.SetKey(0);
        run.Keyed(group, group.Insert(), "a qualifying group could not be stored");
        run.Require(CreateLinkup(Engine(), run.eventKey, section.GetKey(), group.GetKey(), TGroupType::gtQualy),
                    "a link-up could not be stored");
        for (int p = 0; p < group.GetParticipantCount(); ++p) {
            TQOR_UserAdds &registration = *group.GetParticipant(p);
            // Changes nothing for a driver noted by CreatePilotRecords; one who sits in a group
            // without being in the section's participant list is noted here.
            run.Registration(registration);
            run.Require(SavePilotGroupLink(group, registration, TGroupType::gtQualy),
                        "a driver's seat could not be stored");
        }
    }
    section.CreateQualyHeats();
    for (int g = 0; g < groups.GetGroupCount(); ++g) {
        TQOR_Group &group = *groups.GetGroup(g);
        TQOR_HeatList &heats = group.GetQualyHeats();
        // Noted before the group key is written, so that Undo can set it back to 0; the same goes
        // for the heats below.
        run.heatLists.push_back(&heats);
        heats.SetGroupKey(group.GetKey());
        for (int h = 0; h < heats.Count(); ++h) {
            TQOR_Heat &heat = *heats[h];
            run.heats.push_back(&heat);
            heat.SetGroupKey(group.GetKey());
            run.Require(heat.GetHeatData() != nullptr, "a heat has no heat data");
            // The insert is called on the heat, but the object noted for Undo is its heat data.
            // That is why missing heat data fail the Save one line earlier.
            run.Keyed(*heat.GetHeatData(), heat.Insert(), "a heat could not be stored");
        }
    }
}

void TRaceWizardStore::WriteTrainingGroups(TSaveRun &run, TQOR_Section &section)
{
    TRace_GroupManager &qualy = *section.GetGroupManager(TGroupType::gtQualy);
    TRace_GroupManager &training = *section.GetGroupManager(TGroupType::gtTraining);
    // The count is taken before the first group is added and serves twice: the heat loop below
    // starts at it, and Undo deletes groups until it is reached. With one group before and two
    // qualifying groups, the new ones have the indexes 1 and 2.
    run.trainingGroups.emplace_back(&training, training.GetGroupCount());
    for (int g = 0; g < qualy.GetGroupCount(); ++g) {
        const TQOR_Group &source = *qualy.GetGroup(g);
        run.Require(training.AddGroup(TGroupType::gtTraining, section.GetKey(), false),
                    "a training group could not be made");
        TQOR_Group &group = *training.GetLastGroup();
        group.SetName(source.GetName());
        group.SetGroupId(source.GetGroupId());
        run.Keyed(group, group.Insert(), "a training group could not be stored");
        run.Require(CreateLinkup(Engine(), run.eventKey, section.GetKey(), group.GetKey(), TGroupType::gtTraining),
                    "a link-up could not be stored");
        for (int p = 0; p < source.GetParticipantCount(); ++p) {
            TQOR_UserAdds &registration = *source.GetParticipant(p);
            // A negative result means the group did not take the driver: no seat is stored, and
            // the Save goes on with the next one.
            if (group.AppendParticipant(&registration, false) < 0)
                continue;
            run.Registration(registration);
            run.Require(SavePilotGroupLink(group, registration, TGroupType::gtTraining),
                        "a driver's seat could not be stored");
        }
    }
    section.CreateTrainingHeats();
    // Groups that were there before this Save are left out; their heats are not written again.
    for (int g = run.trainingGroups.back().second; g < training.GetGroupCount(); ++g) {
        TQOR_Group &group = *training.GetGroup(g);
        TQOR_HeatList &heats = group.GetTrainingHeats();
        // Not noted in run.heatLists as for qualifying, because Undo deletes these groups
        // altogether instead of resetting their group key.
        heats.SetGroupKey(group.GetKey());
        for (int h = 0; h < heats.Count(); ++h) {
            TQOR_Heat &heat = *heats[h];
            heat.SetGroupKey(group.GetKey());
            run.Require(heat.GetHeatData() != nullptr, "a heat has no heat data");
            run.Keyed(*heat.GetHeatData(), heat.Insert(), "a heat could not be stored");
        }
    }
}

// ---- Failure ----------------------------------------------------------------------

void TRaceWizardStore::Undo(TSaveRun &run)
{
    // Keys first, while every object is still there.
    for (TBaseObject *object : run.keyed)
        object->SetKey(0);
    for (TQOR_Heat *heat : run.heats)
        heat->SetGroupKey(0);
    for (TQOR_HeatList *heats : run.heatLists)
        heats->SetGroupKey(0);
    // Backwards, so that the oldest state would win if a section were noted twice. The derived
    // sections are among them and still exist here, as they are deleted last.
    for (auto it = run.sections.rbegin(); it != run.sections.rend(); ++it) {
        TQOR_SectionData &data = it->section->GetSectionData();
        data.SetKey(0);
        data.SetSortIndex(it->sortIndex);
        data.SetEventId(it->eventId);
        data.SetSectionId(it->sectionId);
        data.SetParentId(it->parentId);
        data.SetAuxiliary(it->auxiliary);
    }
    // The training groups this Save added go again (their drivers keep
    // their qualifying seats).
    for (auto it = run.trainingGroups.rbegin(); it != run.trainingGroups.rend(); ++it) {
        TRace_GroupManager &manager = *it->first;
        // Deletes from the end, so the indexes of the earlier groups stay as they are. If there
        // was 1 group before and there are 3 now, those at 2 and then 1 go.
        while (manager.GetGroupCount() > it->second) {
            TQOR_Group *group = manager.GetLastGroup();
            while (group->GetParticipantCount() > 0)
                group->RemoveParticipant(group->GetParticipant(group->GetParticipantCount() - 1), false);
            manager.DeleteGroupAt(manager.GetGroupCount() - 1);
        }
    }
    // After the training groups are gone, so whatever their removal does to the pilot keys is
    // overwritten by the keys noted at the start.
    for (TSaveRun::TRegistrationState &state : run.registrations) {
        for (size_t i = 0; i < kHeatPhases.size(); ++i)
            state.registration->SetPilotKey(state.pilotKeys[i], kHeatPhases[i]);
        if (state.rowReplaced)
            state.registration->SetParticipant(std::move(state.previousRow));
    }
    // The derived sections leave the section manager, which frees them.
    TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    // Last of all, because the steps above still use these sections. The index is looked up anew
    // for each one, since every deletion can shift the others.
    for (auto it = run.derived.rbegin(); it != run.derived.rend(); ++it)
        sections.DeleteSection(sections.IndexOf(*it));
}

// ---- After the commit ------------------------------------------------------------

void TRaceWizardStore::Announce(TQOR_Event &event)
{
    TCore_MasterData &masterData = *m_context.MasterData;
    TCore_RaceManager &raceManager = *m_context.RaceManager;
    TRace_SectionManager &sections = raceManager.GetSectionManager();

    // The context's race configuration goes before the environment's. An event without a currency
    // leaves the configured one as it is.
    if (TCore_RaceConfig *config = m_context.RaceConfig ? m_context.RaceConfig : m_env.RaceConfig;
        config && !event.GetCurrency().isEmpty()) {
        config->SetCurrency(event.GetCurrency());
    }

    event.BindHost(masterData.Hosts());
    ActivateEventForRace(event, masterData.TransponderSets(), raceManager, m_env.Race.SetActiveTransponderSet);

    // As the event loader leaves them: in sort order, each derived section
    // right behind its parent; the sections, rules, tracks, organiser and
    // drivers in use; the track records of each section.
    sections.Sort();
    if (TQOR_Host *host = masterData.Hosts().FindByKey(event.GetHostId()))
        host->SetInUse(true);
    // Covers the derived sections too, which joined the section manager during the Save. A section
    // without a rule or track is still marked in use; only the missing part is skipped.
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        TQOR_Section &section = *sections.GetSection(s);
        section.SetInUse(true);
        if (TQOR_Rule *rule = section.GetRule())
            rule->SetInUse(true);
        if (TQOR_Track *track = section.GetTrack()) {
            track->SetInUse(true);
            try {
                // Caught per section: when the records of one track cannot be loaded, the drivers
                // of this section and the sections after it are still handled.
                section.GetRecordList().LoadActiveBySection(track->GetKey(), section.GetKey());
            } catch (const std::exception &) {
                // The records are shown only; the event is stored.
            }
        }
        TRace_ParticipantManager &participants = section.GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            TQOR_UserAdds *registration = participants.GetParticipant(i);
            registration->SetInUse(true);
            if (TQOR_User *person = registration->GetUser())
                person->SetInUse(true);
        }
    }

    // Callbacks and messages come after the sorting and marking, so those who react find the event
    // in its final state. An exception further up skips them all; Save then posts it and still
    // returns true.
    raceManager.SetTimeScheduleEnabled(true);
    if (m_context.EventOpened)
        m_context.EventOpened();
    if (m_env.EventBus)
        m_env.EventBus->Broadcast(kBusSenderWizard, kBusEventStored, 0);
    // Posts the event's foreign key, not the primary key this Save has just obtained.
    raceManager.Dispatcher().PostEventData(event.GetForeignKey());
    if (m_context.BuildWebStartPages)
        m_context.BuildWebStartPages();
}
