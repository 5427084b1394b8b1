/*
 * Turns sections, groups, heats and persons into plain descriptions of tree nodes, and decides
 * which sections a phase's section box offers. The builders walk a manager or list by index, skip
 * null entries and let the caption and look functions choose text and image from the heat state
 * and the texts passed in. Nodes carry raw pointers to the model objects as their object, so a
 * tree must not be used after these are freed. Building the participant tree or a final tree sorts
 * the section's own manager in place. For the section box, ListingFactsOf gathers plain values
 * first and IsSectionListed judges them alone.
 */
#include "race/RaceTrees.h"

#include "common/TextSource.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/phases/SectionManagers.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/SectionManager.h"

#include <algorithm>

namespace {

// Section tree and section box both name a section through this, so it reads the same in both.
QString SectionName(const TQOR_Section &section, const TCore_MasterDataSettings &display) {
    return section.GetDisplayName(display.displaySection, display.codePrefix, display.codeSuffix);
}

// The state of a heat as its heat data has it; a heat without heat data has
// not started and is not running.
struct THeatState {
    bool started = false;
    bool confirmed = false;
    bool counted = false;
    bool running = false;
};

THeatState StateOf(const TQOR_Heat &heat) {
    const TQOR_HeatData *data = heat.GetHeatData();
    if (!data)
        return {};
    // The values fill THeatState by position. All four are bools, so a changed field order would
    // still compile and mix up the states.
    return {data->IsStarted(), data->IsConfirmed(), data->IsCounted(), data->IsRunning()};
}

// Both callers ask for this image only before the start. Once a heat counts as started, its
// running flag no longer affects the image.
int NotStartedImage(const THeatState &state) {
    return state.running ? NodeImage::kHeatRunning : NodeImage::kHeatNotStarted;
}

QString ConfirmedText(const THeatState &state, const ITextSource &texts) {
    return texts.GetText(state.confirmed ? TextId(12410) : TextId(12411));
}

// "<word> <number>  [<state>]", or without number "<word>  [<state>]"; the
// state "-" before the start.
QString HeatCaption(const QString &word, std::optional<uint32_t> number, const THeatState &state,
                    const ITextSource &texts) {
    const QString mark = state.started ? ConfirmedText(state, texts) : QStringLiteral("-");
    if (!number)
        return QStringLiteral("%1  [%2]").arg(word, mark);
    // The arg call with several strings replaces all places in one pass, so a percent sign in a
    // translated word is not taken for a placeholder. That form takes strings only, hence the
    // converted number. Word "Heat", number 3 and a heat not started give "Heat 3  [-]".
    return QStringLiteral("%1 %2  [%3]").arg(word, QString::number(*number), mark);
}

// The registration must not be null. A mode that MemberCaption does not know gives a node with an
// empty caption, not a missing node.
TTreeNodeDesc MemberNode(TQOR_UserAdds *registration, int number, int mode, const ITextSource &texts) {
    TTreeNodeDesc node;
    node.caption = MemberCaption(*registration, number, mode, texts).value_or(QString());
    node.image = NodeImage::kMember;
    node.object = registration;
    return node;
}

// An open group node with the caption.
TTreeNodeDesc OpenGroupNode(TQOR_Group &group, QString caption) {
    return {std::move(caption), NodeImage::kGroup, &group, true, {}};
}

// A node per heat of the list below the node, each with look(heat, its
// position from 1).
template <class Look>
void AddHeatNodes(TTreeNodeDesc &node, const TQOR_HeatList &heats, Look look) {
    // A null entry gets no node but still uses up its position: with the second of three entries
    // null, the heats shown get positions 1 and 3.
    for (int i = 0; i < heats.Count(); ++i) {
        if (TQOR_Heat *heat = heats.Get(i)) {
            THeatLook shown = look(*heat, i + 1);
            node.children.push_back({std::move(shown.caption), shown.image, heat, false, {}});
        }
    }
}

// The group node, open, with its members; a member made for an unknown
// transponder is left out but keeps its number.
TTreeNodeDesc GroupWithMembers(TQOR_Group &group, QString caption, int mode, const ITextSource &texts) {
    TTreeNodeDesc node = OpenGroupNode(group, std::move(caption));
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        TQOR_UserAdds *member = group.GetParticipant(i);
        if (member && !member->GetPlaceholder())
            node.children.push_back(MemberNode(member, i + 1, mode, texts));
    }
    return node;
}

// The groups keep the manager's order, so a caller that needs them sorted sorts before the call.
// The caption function is called once per group that is not null.
template <class Caption>
TGroupTree GroupTreeOf(const TRace_PhaseManager &manager, int mode, const ITextSource &texts, Caption caption) {
    TGroupTree tree;
    for (int i = 0; i < manager.GetGroupCount(); ++i) {
        if (TQOR_Group *group = manager.GetGroup(i))
            tree.nodes.push_back(GroupWithMembers(*group, caption(*group), mode, texts));
    }
    // Taken from the manager's count and not from the nodes made, so null entries count as groups
    // here.
    tree.hasGroups = manager.GetGroupCount() > 0;
    return tree;
}

uint8_t FinalModeOf(const TQOR_Section &section) {
    const TQOR_Rule *rule = section.GetRule();
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    // Without scheme no finals are shown.
    return scheme ? scheme->GetFinalMode() : 3;
}

TTreeNodeDesc FinalGroupHeats(TQOR_Group &group, QString caption, uint8_t finalMode, const ITextSource &texts) {
    TTreeNodeDesc node = OpenGroupNode(group, std::move(caption));
    AddHeatNodes(node, group.GetFinalHeats(),
                 [finalMode, &texts](const TQOR_Heat &heat, int) { return FinalHeatLook(heat, finalMode, texts); });
    return node;
}

// Any phase beside these four gives 0. IsSectionListed looks for 1 (the section itself) or 2 (its
// linked sections), so 0 matches neither.
int PhaseModeOf(const TQOR_Rule &rule, int phase) {
    switch (phase) {
    case SectionBoxPhase::kPractice:
        return rule.GetPracticeMode();
    case SectionBoxPhase::kTraining:
        return rule.GetTrainingMode();
    case SectionBoxPhase::kQualifying:
        return rule.GetQualyMode();
    case SectionBoxPhase::kFinal:
        return rule.GetFinalMode();
    default:
        return 0;
    }
}

// The *_yn switch of the phase; 1 (not run) without scheme.
int PhaseSwitchOf(const TQOR_Rule &rule, int phase) {
    const TQOR_PhaseScheme *scheme = nullptr;
    switch (phase) {
    case SectionBoxPhase::kPractice:
        scheme = rule.GetPracticeScheme();
        break;
    case SectionBoxPhase::kTraining:
        scheme = rule.GetTrainingScheme();
        break;
    case SectionBoxPhase::kQualifying:
        scheme = rule.GetQualifyingScheme();
        break;
    default:
        // The final ends up here with 0. IsSectionListed reads the switch for practice, training
        // and qualifying only, so this value does not decide whether a final is listed.
        return 0;
    }
    return scheme ? scheme->GetPhaseRun() : 1;
}

bool IsRacePhase(int phase) {
    // The range test needs the numbers of practice, training and qualifying to follow each other
    // with no other phase between them. A new phase numbered inside the range would be judged by
    // its switch as well.
    return phase >= SectionBoxPhase::kPractice && phase <= SectionBoxPhase::kQualifying;
}

} // namespace

// ---- Captions --------------------------------------------------------------------

std::optional<QString> MemberCaption(const TQOR_UserAdds &registration, int number, int mode,
                                     const ITextSource &texts) {
    if (mode != MemberCaptionMode::kName && mode != MemberCaptionMode::kNameAndFrequency)
        return std::nullopt;
    const TQOR_User *person = registration.GetUser();
    // A registration without a person still gets a caption, which then ends after the dash.
    const QString name = person ? person->GetDisplayName() : QString();
    // Place 3 with pilot number 17 gives "3 (17) - " and the name. All three go in with one arg
    // call, so a name containing a percent sign stays as it is.
    QString caption = QStringLiteral("%1 (%2) - %3")
                          .arg(QString::number(number), QString::number(registration.GetPilotNr()), name);
    if (mode == MemberCaptionMode::kNameAndFrequency)
        caption += QStringLiteral("  [%1]").arg(registration.GetFrequencyText(texts));
    return caption;
}

// The number shown is the heat's position in its group's list, not its heat number as in
// FinalHeatLook. The image goes by the first test that fits: not started, not counted, then
// confirmed or merely counted.
THeatLook QualyHeatLook(const TQOR_Heat &heat, int position, const ITextSource &texts) {
    const THeatState state = StateOf(heat);
    THeatLook look;
    look.caption = HeatCaption(texts.GetText(TextId(12353)), uint32_t(position), state, texts);
    if (!state.started)
        look.image = NotStartedImage(state);
    else if (!state.counted)
        look.image = NodeImage::kHeatNotCounted;
    else
        look.image = state.confirmed ? NodeImage::kHeatConfirmed : NodeImage::kHeatCounted;
    return look;
}

THeatLook FinalHeatLook(const TQOR_Heat &heat, uint8_t finalMode, const ITextSource &texts) {
    const THeatState state = StateOf(heat);
    const bool warmUp = heat.IsWarmUp();
    THeatLook look;
    const QString word = texts.GetText(warmUp ? TextId(12362) : TextId(12375));
    // A warm-up has a word of its own and no number, so its caption reads "<word>  [<state>]".
    look.caption = HeatCaption(word, warmUp ? std::nullopt : std::optional<uint32_t>(heat.GetHeatNumber()), state,
                               texts);
    // Whether a heat is counted matters in final mode 2 only. A started, unconfirmed heat that is
    // not counted shows the not-counted image in mode 2, but the counted image in modes 0 and 1. A
    // started warm-up shows as not counted in every mode, even when confirmed.
    if (!state.started)
        look.image = NotStartedImage(state);
    else if (warmUp || (finalMode == 2 && !state.counted))
        look.image = NodeImage::kHeatNotCounted;
    else
        look.image = state.confirmed ? NodeImage::kHeatConfirmed : NodeImage::kHeatCounted;
    return look;
}

// ---- Trees -------------------------------------------------------------------------

TTreeNodeDesc BuildSectionTree(const QString &rootCaption, const TRace_SectionManager &sections,
                               const TCore_MasterDataSettings &display) {
    TTreeNodeDesc root;
    root.caption = rootCaption;
    root.expanded = true;
    // Counts the sections shown and not the index: with the second of three entries null, the
    // other two are numbered 1 and 2. The member and heat numbers in the other trees keep such
    // gaps.
    int number = 0;
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        if (TQOR_Section *section = sections.GetSection(i))
            root.children.push_back({QStringLiteral("[%1] - %2").arg(QString::number(++number), SectionName(*section, display)),
                                     NodeImage::kSection, section, true, {}});
    }
    return root;
}

TTreeNodes BuildParticipantTree(const TRace_SectionManager &sections, TQOR_Section *section,
                                const ITextSource &texts) {
    // The section is looked up in the list before anything is read from it, so a selection that
    // has left the list gives an empty tree.
    if (!section || !sections.Contains(section))
        return {};
    TRace_ParticipantManager &participants = section->GetParticipantManager();
    // The participant manager keeps the order the tree shows.
    participants.SortByName();
    TTreeNodeDesc root;
    // The bracket holds the manager's full count, null entries included, so it can exceed the
    // number of children.
    root.caption = QStringLiteral("[%1] %2").arg(QString::number(participants.GetCount()), section->GetName());
    root.object = section;
    root.expanded = true;
    for (int i = 0; i < participants.GetCount(); ++i) {
        TQOR_UserAdds *participant = participants.GetParticipant(i);
        if (!participant)
            continue;
        TTreeNodeDesc node = MemberNode(participant, i + 1, MemberCaptionMode::kName, texts);
        // Replaces the member image set by MemberNode when the participant is already in a group
        // of this section.
        node.image = IsParticipantInGroups(participant, section) ? NodeImage::kInUse : NodeImage::kMember;
        root.children.push_back(std::move(node));
    }
    TTreeNodes nodes;
    nodes.push_back(std::move(root));
    return nodes;
}

TTreeNodeDesc GroupNode(TQOR_Group &group, const ITextSource &texts) {
    return {group.GetDisplayName(texts), NodeImage::kGroup, &group, false, {}};
}

TGroupTree BuildQualyGroupTree(TQOR_Section *section, int mode, const ITextSource &texts) {
    const TRace_GroupManager *groups = section ? section->GetGroupManager(TGroupType::gtQualy) : nullptr;
    if (!groups)
        return {};
    return GroupTreeOf(*groups, mode, texts, [&texts](const TQOR_Group &group) { return group.GetDisplayName(texts); });
}

TGroupTree BuildFinalGroupTree(TQOR_Section *section, int mode, const ITextSource &texts) {
    if (!section)
        return {};
    TRace_FinalManager &finals = section->GetFinalManager();
    // Must come before GroupTreeOf, which takes the groups in the order it finds them.
    finals.SortGroups();
    return GroupTreeOf(finals, mode, texts, [&texts](const TQOR_Group &group) { return group.GetFinalName(texts); });
}

TTreeNodeDesc BuildPersonTree(const TCore_MasterData &masterData, const ITextSource &texts) {
    TTreeNodeDesc root;
    root.caption = texts.GetText(TextId(12364));
    root.expanded = true;
    const TQOR_UserList &persons = masterData.Users();
    for (int i = 0; i < persons.Count(); ++i) {
        TQOR_User *person = persons.Get(i);
        if (!person)
            continue;
        TTreeNodeDesc node{person->GetDisplayName(), person->GetInUse() ? NodeImage::kInUse : NodeImage::kMember,
                           person, false, {}};
        // The person's node is added below whatever this loop finds, so a person without a usable
        // registration stays in the tree as a node without children.
        for (int j = 0; j < person->GetPilotCount(); ++j) {
            TQOR_UserAdds *registration = person->GetPilot(j);
            // A registration with key 0, or one whose section the master data does not hold, is
            // left out. The section's display name is the caption, so the section has to exist.
            if (!registration || registration->GetKey() == 0 ||
                !masterData.Sections().FindByKey(registration->GetSectionId()))
                continue;
            node.children.push_back({masterData.GetSectionDisplayName(registration->GetSectionId()),
                                     registration->GetInUse() ? NodeImage::kRegistrationInUse
                                                              : NodeImage::kRegistrationNotInUse,
                                     registration, false, {}});
        }
        root.children.push_back(std::move(node));
    }
    return root;
}

TTreeNodes BuildQualyHeatTree(TQOR_Section *section, const ITextSource &texts) {
    const TRace_GroupManager *groups = section ? section->GetGroupManager(TGroupType::gtQualy) : nullptr;
    TTreeNodes nodes;
    if (!groups)
        return nodes;
    for (int i = 0; i < groups->GetGroupCount(); ++i) {
        TQOR_Group *group = groups->GetGroup(i);
        if (!group)
            continue;
        // A group without heats still gets its node.
        TTreeNodeDesc node = OpenGroupNode(*group, group->GetDisplayName(texts));
        AddHeatNodes(node, group->GetQualyHeats(),
                     [&texts](const TQOR_Heat &heat, int position) { return QualyHeatLook(heat, position, texts); });
        nodes.push_back(std::move(node));
    }
    return nodes;
}

TTreeNodes BuildFinalHeatTree(TQOR_Section *section, const ITextSource &texts) {
    TTreeNodes nodes;
    if (!section)
        return nodes;
    TRace_FinalManager &finals = section->GetFinalManager();
    // The level nodes below depend on this order: a new node is opened whenever the level differs
    // from the previous group's, so groups of one level must stand together or the level appears
    // twice.
    finals.SortGroups();
    const uint8_t finalMode = FinalModeOf(*section);
    // Starting at 0 means that groups of level 0 at the front open no level node and are skipped
    // by the null test below. Levels 0, 2, 2, 1 give a node for level 2 with two groups and one
    // for level 1 with one group.
    uint32_t level = 0;
    TTreeNodeDesc *levelNode = nullptr;
    for (int i = 0; i < finals.GetGroupCount(); ++i) {
        TQOR_Group *group = finals.GetGroup(i);
        if (!group)
            continue;
        // The mode is the same for all groups of a section, so the tree is either two-tiered
        // (modes 0 and 1) or a flat list of groups (mode 2). Any other mode, such as the 3 given
        // without a scheme, leaves it empty.
        if (finalMode == 0 || finalMode == 1) {
            if (group->GetFinalLevel() != level) {
                level = group->GetFinalLevel();
                // The level node has the first group of its level as its object, the same one its
                // first child carries.
                nodes.push_back({group->GetFinalLevelName(texts), NodeImage::kFinalLevel, group, true, {}});
                // Taken again after each push_back, so a list that moves its nodes while growing
                // cannot leave the pointer behind.
                levelNode = &nodes.back();
            }
            if (!levelNode)
                continue;
            const QString caption =
                QStringLiteral("%1 %2").arg(texts.GetText(TextId(12374)), GetFinalLetter(group->GetLetterIndex()));
            levelNode->children.push_back(FinalGroupHeats(*group, caption, finalMode, texts));
        } else if (finalMode == 2) {
            nodes.push_back(FinalGroupHeats(*group, group->GetFinalName(texts), finalMode, texts));
        }
    }
    return nodes;
}

// ---- Section box -------------------------------------------------------------------

bool IsSectionListed(const TSectionListingFacts &facts, int phase, bool filter, bool includeMembers) {
    // Auxiliary 0 marks a section judged by its own rule; any other value marks a linked one,
    // judged by its parent's rule. Without the filter every section of the first kind is listed
    // and none of the second.
    if (facts.auxiliary == 0) {
        if (!filter)
            return true;
        if (!facts.hasRule)
            return false;
        switch (facts.typeIndex) {
        case 0:
            // Type 0 does not look at the phase mode: the switch decides for practice, training
            // and qualifying, while the final and the choice of all phases list it outright.
            return IsRacePhase(phase) ? facts.phaseSwitch == 0 : phase == SectionBoxPhase::kFinal || phase == SectionBoxPhase::kAll;
        case 1:
        case 2:
        case 3:
            // For types 1 to 3 phase mode 1 lists the section itself, and mode 2 leaves the phase
            // to its linked sections, tested further down. The choice of all phases lists none of
            // these types.
            if (IsRacePhase(phase))
                return facts.phaseMode == 1 && facts.phaseSwitch == 0;
            return phase == SectionBoxPhase::kFinal && facts.phaseMode == 1;
        default:
            return false;
        }
    }
    if (!filter || !facts.parentLoaded)
        return false;
    // Comes before the phase tests on purpose: with includeMembers, sections linked to a parent of
    // type 2 or 3 are listed for every phase, whatever the modes and switches say.
    if (includeMembers && (facts.parentTypeIndex == 2 || facts.parentTypeIndex == 3))
        return true;
    // The mode comes from the parent but the switch from the linked section's own scheme. In
    // qualifying, parent mode 2 with own switch 0 lists it; parent mode 1 or own switch 1 does
    // not.
    if (IsRacePhase(phase))
        return facts.parentPhaseMode == 2 && facts.phaseSwitch == 0;
    return phase == SectionBoxPhase::kFinal && facts.parentPhaseMode == 2;
}

TSectionListingFacts ListingFactsOf(const TQOR_Section &section, const TRace_SectionManager &sections, int phase) {
    TSectionListingFacts facts;
    const TQOR_SectionData &data = section.GetSectionData();
    facts.auxiliary = data.GetAuxiliary();
    const TQOR_Rule *rule = section.GetRule();
    facts.hasRule = rule != nullptr;
    if (rule) {
        facts.typeIndex = rule->GetTypeIndex();
        facts.phaseSwitch = PhaseSwitchOf(*rule, phase);
        facts.phaseMode = PhaseModeOf(*rule, phase);
    }
    // The parent is looked up for every section, though IsSectionListed reads the parent's values
    // for linked ones only.
    const TQOR_Section *parent = sections.FindByKey(data.GetParentId());
    const TQOR_Rule *parentRule = parent ? parent->GetRule() : nullptr;
    // A parent without rule gives its linked sections nothing to go by.
    facts.parentLoaded = parentRule != nullptr;
    if (parentRule) {
        facts.parentTypeIndex = parentRule->GetTypeIndex();
        facts.parentPhaseMode = PhaseModeOf(*parentRule, phase);
    }
    return facts;
}

std::vector<TSectionChoice> ListSectionChoices(const TRace_SectionManager &sections, int phase, bool filter,
                                               bool includeMembers, const TCore_MasterDataSettings &display) {
    std::vector<TSectionChoice> choices;
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        const TQOR_Section *section = sections.GetSection(i);
        // The facts are gathered anew for each section and phase. A choice keeps the key and a
        // name, no pointer, so the list can outlive the sections it was made from.
        if (section && IsSectionListed(ListingFactsOf(*section, sections, phase), phase, filter, includeMembers))
            choices.push_back({section->GetKey(), SectionName(*section, display)});
    }
    return choices;
}
