#pragma once
// What the race dialogs' trees and lists show of the race engine's objects:
// the event's sections, one section's participants, its qualifying and final
// groups with their members, its qualifying and final heats with their
// state, all persons with their registrations, and the sections the section
// box of a race dialog offers.
//
// These builders only describe the nodes (caption, image index, the object
// shown, children, whether the node is expanded); gui/RaceTreeWidgets.h puts
// the descriptions into the widgets. The dialogs own the image list; the
// indexes below are into it.
//
// Texts come from the language the caller passes (the user interface's):
// GUI texts 12353 (a qualifying heat), 12362 (a final's warm-up heat), 12364
// (the root of the person tree), 12374 (a final), 12375 (a final's race
// heat), 12410 (a confirmed heat) and 12411 (a heat not confirmed).
//
// Main thread only. Nothing here stores anything; database errors cannot
// occur.

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

class ITextSource;
class TCore_MasterData;
struct TCore_MasterDataSettings;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;
class TQOR_User;
class TQOR_UserAdds;
class TRace_SectionManager;

// Image indexes of the nodes.
namespace NodeImage {
constexpr int kSection = 1;
constexpr int kGroup = 2;
// A group member; a participant in no group; a person not in use.
constexpr int kMember = 3;
constexpr int kHeatNotStarted = 5;
constexpr int kHeatCounted = 6;
constexpr int kRegistrationNotInUse = 7;
constexpr int kHeatConfirmed = 8;
// A participant placed in a group; a person in use.
constexpr int kInUse = 20;
constexpr int kRegistrationInUse = 21;
constexpr int kFinalLevel = 65;
// A heat started but not counted; a final's started warm-up heat.
constexpr int kHeatNotCounted = 75;
constexpr int kHeatRunning = 82;
} // namespace NodeImage

// How member nodes are captioned.
namespace MemberCaptionMode {
// "<number> (<pilot number>) - <name>"
constexpr int kName = 0;
// The same, two blanks, "[<frequency>]".
constexpr int kNameAndFrequency = 1;
} // namespace MemberCaptionMode

// The object a node shows; none for a root that stands for nothing.
using TNodeObject = std::variant<std::monostate, TQOR_Section *, TQOR_Group *, TQOR_UserAdds *, TQOR_User *,
                                 TQOR_Heat *>;

// One node and the nodes below it.
struct TTreeNodeDesc {
    QString caption;
    int image = -1;
    TNodeObject object;
    // Shown open when it is put into the tree.
    bool expanded = false;
    std::vector<TTreeNodeDesc> children;
};
using TTreeNodes = std::vector<TTreeNodeDesc>;


// ---- Captions ------------------------------------------------------------------

// A member's caption with the number: mode 0 "%d (%d) - %s" (number, pilot
// number, the person's display name; empty without person), mode 1 the same
// with two blanks and "[%s]" of the frequency text. None for any other mode.
std::optional<QString> MemberCaption(const TQOR_UserAdds &registration, int number, int mode,
                                     const ITextSource &texts);

// Caption and image of a heat node.
struct THeatLook {
    QString caption;
    int image = -1;
};
// A qualifying heat at the position (from 1) of its group's heats.
THeatLook QualyHeatLook(const TQOR_Heat &heat, int position, const ITextSource &texts);
// A final heat under the final mode: the warm-up heat never shows a number;
// a started race heat shows 8 or 6 by its confirmed flag, except in final
// mode 2 while it is not counted (75).
THeatLook FinalHeatLook(const TQOR_Heat &heat, uint8_t finalMode, const ITextSource &texts);

// ---- Trees ---------------------------------------------------------------------

// One open root with the caption and no object; below it "[%d] - %s"
// (running number from 1, display name) for each section of the race
// engine's section manager in its order, image 1.
TTreeNodeDesc BuildSectionTree(const QString &rootCaption, const TRace_SectionManager &sections,
                               const TCore_MasterDataSettings &display);

// Nothing unless the section is one of the sections. Otherwise its
// participants are sorted by name first (the new order stays in the
// participant manager); one open root "[%d] %s" (participant count, section
// name) with the section, and below it one node per participant captioned
// in mode 0 with its running number, image 20 when it is placed in a group
// of its section or parent section, else 3.
TTreeNodes BuildParticipantTree(const TRace_SectionManager &sections, TQOR_Section *section,
                                const ITextSource &texts);

// The node of a group: its display name, the group, image 2.
TTreeNodeDesc GroupNode(TQOR_Group &group, const ITextSource &texts);

struct TGroupTree {
    TTreeNodes nodes;
    // The manager holds at least one group.
    bool hasGroups = false;
};
// The section's qualifying groups (display name) or final groups (final
// name, after the final manager has put them in order), each open with its
// members in seat order, captioned by the mode with their position in the
// group. Members created on the fly for an unknown transponder get no node,
// but keep counting, so the numbers may have gaps. Empty and false without a
// section.
TGroupTree BuildQualyGroupTree(TQOR_Section *section, int mode, const ITextSource &texts);
TGroupTree BuildFinalGroupTree(TQOR_Section *section, int mode, const ITextSource &texts);

// The root (GUI text 12364, open) with one node per person of the master
// data (image 20 in use, else 3), and below each person its registrations
// that have a key and whose section the master data hold (the section's
// display name; image 21 in use, else 7).
TTreeNodeDesc BuildPersonTree(const TCore_MasterData &masterData, const ITextSource &texts);

// The section's qualifying groups, open, each with its qualifying heats.
TTreeNodes BuildQualyHeatTree(TQOR_Section *section, const ITextSource &texts);
// The section's final groups with their heats: in final modes 0 and 1 under
// a level node per final level (a group before any level node is left out),
// in mode 2 as top-level groups, in other modes nothing.
TTreeNodes BuildFinalHeatTree(TQOR_Section *section, const ITextSource &texts);

// ---- Section box ---------------------------------------------------------------

// Phases of the section box.
namespace SectionBoxPhase {
constexpr int kPractice = 1;
constexpr int kTraining = 2;
constexpr int kQualifying = 3;
constexpr int kFinal = 4;
constexpr int kAll = 5;
} // namespace SectionBoxPhase

// What decides whether the section box lists a section for a phase.
struct TSectionListingFacts {
    // section_data.auxiliary
    int auxiliary = 0;
    bool hasRule = true;
    // TQOR_Rule::GetTypeIndex of the section's rule.
    int typeIndex = 0;
    // The section's own phase switch (*_yn: 0 the phase is run), phases 1
    // to 3.
    int phaseSwitch = 0;
    // The own rule's phase mode (tp_practice_mode ... tp_final_mode).
    int phaseMode = 0;
    // The section manager holds the parent named by parent_id.
    bool parentLoaded = false;
    int parentTypeIndex = 0;
    int parentPhaseMode = 0;
};
// The rule of the section box: with the filter off every ordinary section;
// with it, what the phase switches and modes of the section's rule (or, for
// a linked section, of its parent's rule) allow; with includeMembers also
// every member of a combined section (parent rule type index 2 or 3).
bool IsSectionListed(const TSectionListingFacts &facts, int phase, bool filter, bool includeMembers);
// The facts of the section for the phase, its parent looked up among the
// sections.
TSectionListingFacts ListingFactsOf(const TQOR_Section &section, const TRace_SectionManager &sections, int phase);

struct TSectionChoice {
    uint32_t key = 0;
    QString name;
};
// The sections the box lists, in their order: key and display name.
std::vector<TSectionChoice> ListSectionChoices(const TRace_SectionManager &sections, int phase, bool filter,
                                               bool includeMembers, const TCore_MasterDataSettings &display);
