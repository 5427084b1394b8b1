// The field tables of the rule wizard: every control of the setting pages
// with its text ids, range, new-rule value and the get/set of its value on
// the model (RuleWizardModel.h).

#include "gui/admin/RuleWizardModel.h"

#include "common/TextSource.h"
#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <string_view>
#include <type_traits>

namespace {

using M = TRuleWizardModel;
using K = TRuleFieldKind;

// ---- Item texts -------------------------------------------------------------------

// Item texts shared by several choices.
const std::vector<int> kRunItems = {TextId(27136), TextId(27137)};   // 0 yes (run), 1 no
// The item's position is the stored number: AsInt passes it to the model unchanged. Inserting or
// reordering texts would therefore change the meaning of rules already stored.
const std::vector<int> kNoYesItems = {TextId(27138), TextId(27139)}; // 0 no, 1 yes
// The same two texts as kNoYesItems in reverse order, for a setting that stores 0 for yes.
// Swapping one list for the other still compiles but turns the answer round.
const std::vector<int> kYesNoItems = {TextId(27139), TextId(27138)}; // 0 yes, 1 no
const std::vector<int> kEndModeItems = {TextId(27140), TextId(27141), TextId(27142)};
const std::vector<int> kStartModeItems = {TextId(27143), TextId(27144), TextId(27145), TextId(27146)};
const std::vector<int> kRankingItems = {TextId(27147), TextId(27148), TextId(27149)};
// AddQualifying copies this list and appends a sixth order as number 5, so a new entry here would
// move that one to 6 and change what stored qualifying schemes mean.
const std::vector<int> kStartOrderItems = {TextId(27150), TextId(27151), TextId(27152), TextId(27153),
                                           TextId(27154)};
// Qualifying extends a copy of this list with a third mode, number 2, which depends on there being
// exactly two entries here.
const std::vector<int> kReseedingItems = {TextId(27156), TextId(27157)};
const std::vector<int> kCoherentItems = {TextId(27161), TextId(27162)};
const std::vector<int> kCalculateItems = {TextId(27163), TextId(27164)};
const std::vector<int> kAssignmentItems = {TextId(27165), TextId(27166)};
const std::vector<int> kPointsOrderItems = {TextId(27167), TextId(27168), TextId(27169)};
const std::vector<int> kHeatTieItems = {TextId(24589), TextId(24590), TextId(24591), TextId(24592)};
// The page of the subfinals passes only the first two of these texts, so its third mode cannot be
// picked there; the numbers 0 and 1 keep the same meaning on all points pages.
const std::vector<int> kRank1Items = {TextId(24596), TextId(24597), TextId(24598)};
const std::vector<int> kNormalStockCarItems = {TextId(27159), TextId(27177)};
// The first text stands in front of the three of kPointsOrderItems, which shifts their numbers by
// one: the text 27167 is 0 as a points order and 1 here. The two settings cannot share a list or
// be copied into each other unchanged.
const std::vector<int> kFinalPointsItems = {TextId(27185), TextId(27167), TextId(27168), TextId(27169)};
const std::vector<int> kWetItems = {TextId(27207), TextId(27208)};
const std::vector<int> kWithoutWithItems = {TextId(27203), TextId(27204)};

// ---- Value access -------------------------------------------------------------------

// One stored value of the model, typed.
template <class T>
struct TValue {
    // The model comes in as an argument and is never captured, so one table of fields, built once,
    // can serve whichever model the caller hands over.
    std::function<T(const M &)> get;
    std::function<void(M &, const T &)> set;
};

// The copies by kind.
struct OfRule {
    // Two overloads for one object: the getters run on a const model, the setters on a mutable
    // one. Both have to name the same copy, otherwise a field would show one object and store into
    // another.
    static TQOR_Rule &Of(M &m) { return m.Rule(); }
    static const TQOR_Rule &Of(const M &m) { return m.Rule(); }
};
// These selector types let Member, Gap and the page builders be written once and be pointed at a
// scheme by a template argument, as in Member<OfPractice> and Member<OfTraining> for the same
// accessor of TQOR_PhaseScheme.
struct OfPractice {
    static TQOR_E_Scheme &Of(M &m) { return m.Practice(); }
    static const TQOR_E_Scheme &Of(const M &m) { return m.Practice(); }
};
struct OfTraining {
    static TQOR_T_Scheme &Of(M &m) { return m.Training(); }
    static const TQOR_T_Scheme &Of(const M &m) { return m.Training(); }
};
struct OfQualy {
    static TQOR_H_Scheme &Of(M &m) { return m.Qualifying(); }
    static const TQOR_H_Scheme &Of(const M &m) { return m.Qualifying(); }
};
// AddPointsPage also compares its argument with this type to leave out the points assignment, so
// it does more than choose the scheme.
struct OfFinal {
    static TQOR_F_Scheme &Of(M &m) { return m.Final(); }
    static const TQOR_F_Scheme &Of(const M &m) { return m.Final(); }
};
struct OfChamp {
    static TQOR_CH_Scheme &Of(M &m) { return m.Championship(); }
    static const TQOR_CH_Scheme &Of(const M &m) { return m.Championship(); }
};

// A getter and setter of the copy chosen by Of.
template <class Of, class S, class R, class W>
TValue<std::decay_t<R>> Member(R (S::*get)() const, void (S::*set)(W))
{
    using T = std::decay_t<R>;
    // The accessors may belong to a base class of what Of returns: &TQOR_PhaseScheme::GetPhaseRun
    // is called on a TQOR_T_Scheme this way. The decayed T makes the getter return a copy even
    // where the accessor returns a reference, so no value held by a caller points into the model.
    return {[get](const M &m) { return T((Of::Of(m).*get)()); },
            [set](M &m, const T &value) { (Of::Of(m).*set)(value); }};
}

// One class (main final ... mix) of a final scheme's per-class setting.
template <class T, class S>
TValue<T> ClassPart(TFinalClasses<T> (S::*get)() const, void (S::*set)(const TFinalClasses<T> &),
                    T TFinalClasses<T>::*part)
{
    // The getter fetches the values of all classes and returns the one that the member pointer
    // names, so five controls can share one accessor of the scheme.
    return {[get, part](const M &m) { return (m.Final().*get)().*part; },
            [get, set, part](M &m, const T &value) {
                // The scheme takes the five classes only as a set. The current set is read first,
                // one part is replaced and the whole is written back; without the read, storing
                // the half final would wipe the other four. With direct entries 4, 7, 7, 7, 7,
                // setting half to 5 gives 4, 5, 7, 7, 7.
                TFinalClasses<T> all = (m.Final().*get)();
                all.*part = value;
                (m.Final().*set)(all);
            }};
}

// Works as ClassPart does, for the move-up numbers, whose struct has four named targets of its own
// instead of the five classes. Each row of AddMoveUp calls it twice, once for GetMoveUps and once
// for GetMoveUpsBetter, with the same part.
TValue<uint32_t> MoveUpPart(TFinalMoveUps (TQOR_F_Scheme::*get)() const,
                            void (TQOR_F_Scheme::*set)(const TFinalMoveUps &), uint32_t TFinalMoveUps::*part)
{
    return {[get, part](const M &m) { return (m.Final().*get)().*part; },
            [get, set, part](M &m, const uint32_t &value) {
                // Read, replace, write back: the other three targets keep their numbers although
                // the setter takes them all.
                TFinalMoveUps all = (m.Final().*get)();
                all.*part = value;
                (m.Final().*set)(all);
            }};
}

// Gap n (0: ranks 1-2 ... 4: 5 and each further) of a points scheme.
template <class Of>
TValue<uint32_t> Gap(int n)
{
    // The index is captured and not checked, so n has to be 0 to 4; the loop in AddPointsPage
    // supplies exactly these. The array order must match the argument order of SetGaps below.
    return {[n](const M &m) {
                const auto &s = Of::Of(m);
                const uint32_t gaps[5] = {s.GetGap12(), s.GetGap23(), s.GetGap34(), s.GetGap45(), s.GetGap5f()};
                return gaps[n];
            },
            [n](M &m, const uint32_t &value) {
                // SetGaps takes all five at once, so the four others are read first and passed
                // back. With gaps 1, 1, 1, 1, 1, setting n = 2 to 3 calls SetGaps(1, 1, 3, 1, 1),
                // which changes only the distance from rank 3 to 4.
                auto &s = Of::Of(m);
                uint32_t gaps[5] = {s.GetGap12(), s.GetGap23(), s.GetGap34(), s.GetGap45(), s.GetGap5f()};
                gaps[n] = value;
                s.SetGaps(gaps[0], gaps[1], gaps[2], gaps[3], gaps[4]);
            }};
}

// Drivers of block n (1 ... 4, 5 for every further block).
TValue<uint8_t> Block(int n)
{
    // Counts from 1, unlike Gap, because the scheme's GetBlockSize does. The number is not checked
    // here and has to be 1 to 5.
    return {[n](const M &m) { return m.Qualifying().GetBlockSize(n); },
            [n](M &m, const uint8_t &value) {
                TQOR_H_Scheme &s = m.Qualifying();
                uint8_t sizes[5] = {s.GetBlockSize(1), s.GetBlockSize(2), s.GetBlockSize(3), s.GetBlockSize(4),
                                    s.GetBlockSize(5)};
                // The step from the block number to the array index: block 5, the size for all
                // further blocks, is sizes[4]. The other four sizes go back as they were read.
                sizes[n - 1] = value;
                s.SetBlockSizes(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
            }};
}

// A whole number of the form as the member's type holds it: below 0 gives
// 0, above the type's largest value that value.
template <class T>
T ToColumn(const QVariant &value)
{
    // A flag takes the variant's own truth value, so any number other than 0 is true and the
    // limits below play no part.
    if constexpr (std::is_same_v<T, bool>) {
        return value.toBool();
    } else {
        // Read as 64 bits, so a number too large for T is still seen at its full size before it is
        // cut. A variant that cannot be converted gives 0 and ends in the branch for 0.
        const qlonglong n = value.toLongLong();
        if (n <= 0)
            return T(0);
        // Limiting before the cast prevents wrap-around: for uint8_t, 300 becomes 255, where a
        // plain cast would store 44. This is the limit of the type, not of the field; the Min and
        // Max of the row are not checked here. The maximum of T has to fit into qlonglong.
        const auto largest = qlonglong(std::numeric_limits<T>::max());
        return T(std::min(n, largest));
    }
}

template <class T>
QVariant IntVariant(T value)
{
    // The form works with int, while some members are uint32_t. A stored 3000000000 is shown as
    // 2147483647 instead of turning negative.
    return QVariant(int(std::min<qlonglong>(qlonglong(value), INT_MAX)));
}

// The form's view of a value: typed access is wrapped into QVariant, so fields of different member
// types fit into one vector of TRuleField. The As... functions below each make one such pair from
// a TValue.
struct TAccess {
    std::function<QVariant(const M &)> get;
    std::function<void(M &, const QVariant &)> set;
};

template <class T>
TAccess AsInt(TValue<T> v)
{
    // The init captures copy the two functions out of v, which is gone when AsInt returns. The
    // pair stays usable for as long as the table lives.
    return {[g = v.get](const M &m) { return IntVariant(g(m)); },
            [s = v.set](M &m, const QVariant &value) { s(m, ToColumn<T>(value)); }};
}

TAccess AsBool(TValue<bool> v)
{
    return {[g = v.get](const M &m) { return QVariant(g(m)); },
            [s = v.set](M &m, const QVariant &value) { s(m, value.toBool()); }};
}

TAccess AsText(TValue<QString> v)
{
    return {[g = v.get](const M &m) { return QVariant(g(m)); },
            [s = v.set](M &m, const QVariant &value) { s(m, value.toString()); }};
}

// Shows the stored date-time as it is; the setter accepts either a date-time or a plain date.
TAccess AsDate(TValue<QDateTime> v)
{
    return {[g = v.get](const M &m) { return QVariant(g(m)); },
            [s = v.set](M &m, const QVariant &value) {
                QDateTime date = value.toDateTime();
                // A variant that gives no valid date-time but can be read as a date becomes
                // midnight of that day. canConvert looks at the type only, so an invalid date
                // passes it and an invalid QDateTime is stored, as it is for a variant of another
                // type.
                if (!date.isValid() && value.canConvert<QDate>())
                    date = QDateTime(value.toDate(), QTime(0, 0));
                s(m, date);
            }};
}

// The field shows a time of day while the scheme stores a QDateTime; RuleTimeOf and RuleTimeValue
// convert in the two directions and have to stay a matching pair.
TAccess AsTime(TValue<QDateTime> v)
{
    return {[g = v.get](const M &m) { return QVariant(RuleTimeOf(g(m))); },
            [s = v.set](M &m, const QVariant &value) { s(m, RuleTimeValue(value.toTime())); }};
}

TAccess AsDays(TValue<QDateTime> v)
{
    // The setter needs the getter as well: days and time lie in one stored value, and two controls
    // write it one after the other.
    return {[g = v.get](const M &m) { return QVariant(RuleDaysTime::Days(g(m))); },
            [g = v.get, s = v.set](M &m, const QVariant &value) {
                // Only the days are replaced, the time is read back from the stored value. With 1
                // day and 00:45 stored, entering 2 gives 2 days and 00:45. A negative number
                // counts as 0 days.
                s(m, RuleDaysTime::Encode(std::max(0, value.toInt()), RuleDaysTime::Time(g(m))));
            }};
}

TAccess AsDaysTime(TValue<QDateTime> v)
{
    return {[g = v.get](const M &m) { return QVariant(RuleDaysTime::Time(g(m))); },
            [g = v.get, s = v.set](M &m, const QVariant &value) {
                // The counterpart of AsDays: the new time is joined to the days already stored.
                // Because each half keeps the other, it does not matter which of the two controls
                // is stored first.
                s(m, RuleDaysTime::Encode(RuleDaysTime::Days(g(m)), value.toTime()));
            }};
}

// A value of a radio button: checked while the stored value is the
// button's.
template <class T>
TAccess AsButton(TValue<T> v, int buttonValue)
{
    return {[g = v.get, buttonValue](const M &m) { return QVariant(int(g(m)) == buttonValue); },
            [s = v.set, buttonValue](M &m, const QVariant &value) {
                // Only the checked button writes. An unchecked one leaves the value alone, so the
                // buttons of a group can be stored in any order: with "together" (1) off and
                // "separated" (2) on, the result is 2 whichever comes first. If unchecking wrote
                // something, the last button would win.
                if (value.toBool())
                    s(m, T(buttonValue));
            }};
}

// The rule type of the type buttons.
TValue<int> RuleTypeValue()
{
    // Reading goes through the model's RuleType while writing goes to the rule itself; the int is
    // narrowed to the 16 bits that SetType takes.
    return {[](const M &m) { return m.RuleType(); }, [](M &m, const int &type) { m.Rule().SetType(uint16_t(type)); }};
}

TAccess ChoiceAccess(TRuleChoice choice)
{
    // The control shows only the name of the chosen rule, section or points scheme. Its setter
    // does nothing, so storing the form never touches the choice, and a name alone cannot set one.
    return {[choice](const M &m) { return QVariant(m.ChoiceName(choice)); }, [](M &, const QVariant &) {}};
}

// For texts that are worked out from the model. Such a field can be run through the same load and
// store loops as an input, as its setter is empty.
TAccess LabelAccess(std::function<QVariant(const M &)> get)
{
    return {std::move(get), [](M &, const QVariant &) {}};
}

// ---- Building rows ----------------------------------------------------------------

class TRow {
public:
    // Takes what every field needs; the chained calls below add the rest and may come in any
    // order, since each writes members of its own. What no call sets keeps the default of
    // TRuleField.
    TRow(const char *control, int page, K kind, int textId, TAccess access)
    {
        m_field.Control = control;
        m_field.Page = page;
        m_field.Kind = kind;
        m_field.TextId = textId;
        m_field.Get = std::move(access.get);
        m_field.Set = std::move(access.set);
    }
    TRow &Items(std::vector<int> items)
    {
        m_field.Items = std::move(items);
        return *this;
    }
    // Only records the limits for the control. The setter of the field does not enforce them, so a
    // number written past the control is limited by its member's type alone.
    TRow &Range(int min, int max)
    {
        m_field.Min = min;
        m_field.Max = max;
        return *this;
    }
    // The value for a new rule, in the form the control shows it: the item number of a radio
    // group, true for the button to check. A row without this call, or NewToday, carries no value
    // of its own for a new rule.
    TRow &New(QVariant value)
    {
        m_field.NewValue = std::move(value);
        return *this;
    }
    TRow &NewToday()
    {
        // A flag instead of a date, because the table is built once and kept: a date stored here
        // would still be the day of the first use when the program runs past midnight.
        m_field.NewIsToday = true;
        return *this;
    }
    TRow &Second(int textId)
    {
        m_field.SecondTextId = textId;
        return *this;
    }
    TRow &Partner(const char *control)
    {
        // Names the other control of a days and time pair. DaysAndTime sets it on both rows, so
        // the pair can be found from either side.
        m_field.Partner = control;
        return *this;
    }
    TRow &Button(int value)
    {
        m_field.ButtonValue = value;
        return *this;
    }
    // Sets four members in one call, so the kind of chooser, the choice it fills and what picking
    // means for the modified state stay together. In these tables, points schemes count as a
    // change, while rules and sections pass false.
    TRow &Chooser(TRuleChooser chooser, TRuleChoice choice, bool marksModified, bool clearButton = false)
    {
        m_field.Chooser = chooser;
        m_field.Choice = choice;
        m_field.ChoiceMarksModified = marksModified;
        m_field.HasClearButton = clearButton;
        return *this;
    }
    TRow &AlwaysDisabled()
    {
        m_field.AlwaysDisabled = true;
        return *this;
    }
    // Differs from AlwaysDisabled, which leaves a control visible and locked. A hidden field still
    // has its access to the model and can have a value for a new rule.
    TRow &Hidden()
    {
        m_field.Hidden = true;
        return *this;
    }
    // Lets a chain of calls be handed straight to push_back. It copies the field, so a row can
    // still be changed or added again afterwards without affecting what is in the table.
    operator TRuleField() const { return m_field; }

private:
    TRuleField m_field;
};

// The items come by const reference and are copied into the row, so the shared lists above stay as
// they are and a temporary list in a call is fine too.
TRow Radio(const char *control, int page, int textId, const std::vector<int> &items, TAccess access)
{
    return TRow(control, page, K::RadioGroup, textId, std::move(access)).Items(items);
}

TRow Spin(const char *control, int page, int textId, int min, int max, TAccess access)
{
    return TRow(control, page, K::SpinBox, textId, std::move(access)).Range(min, max);
}

TRow Check(const char *control, int page, int textId, TAccess access)
{
    return TRow(control, page, K::CheckBox, textId, std::move(access));
}

TRow TimeField(const char *control, int page, int textId, TAccess access)
{
    return TRow(control, page, K::Time, textId, std::move(access));
}

TRow PointsChooser(const char *control, int page, int textId, TRuleChoice choice)
{
    // The scheme is picked in a chooser, which counts as a change of the rule; there is no clear
    // button.
    return TRow(control, page, K::Chooser, textId, ChoiceAccess(choice))
        .Chooser(TRuleChooser::PointsScheme, choice, true);
}

// A days+time pair: the days field, then the time field.
void DaysAndTime(std::vector<TRuleField> &out, const char *days, const char *time, int page, int textId,
                 const TValue<QDateTime> &value, QVariant newTime, bool alwaysDisabled = false)
{
    // Both rows are bound to the same stored value, each to its half, and name each other as
    // partner. Only the days row carries the text, the time row has id 0. The days go from 0 to 5.
    TRow dayRow = TRow(days, page, K::Days, textId, AsDays(value)).Range(0, 5).Partner(time);
    TRow timeRow = TRow(time, page, K::DaysTime, 0, AsDaysTime(value)).Partner(days);
    // A valid time gives both halves a value for a new rule, for example 0 days and 00:45 for the
    // main final. With an invalid one neither gets a value, so a pair is never reset by half.
    if (newTime.isValid()) {
        dayRow.New(0);
        timeRow.New(std::move(newTime));
    }
    if (alwaysDisabled) {
        dayRow.AlwaysDisabled();
        timeRow.AlwaysDisabled();
    }
    // The days row always precedes its time row in the table, and RuleFieldsOfPage keeps that
    // order.
    out.push_back(dayRow);
    out.push_back(timeRow);
}

QTime Minutes(int minutes)
{
    // Splits whole minutes into hours and minutes: 45 gives 00:45 and 90 gives 01:30. The range is
    // 0 to 1439; from 1440 on the hour would be 24 and the QTime invalid.
    return QTime(minutes / 60, minutes % 60);
}

// ---- The phases of heats ------------------------------------------------------------

// The controls of the practice and training pages.
struct THeatPhaseNames {
    // Filled by position in BuildFields. Most members have the same type, so two names in the
    // wrong order compile without complaint and bind a control to the wrong setting; a new member
    // needs its value at the same place in both lists.
    int generalPage, timingPage, pointsPage;
    // reseeding may be null, which leaves its row out; the other names are used without a check.
    const char *run, *endMode, *raceMode, *ranking, *startOrder, *points, *reseeding;
    const char *raceTime, *laps, *heats, *counted, *bestLaps, *coherent, *calculate, *delay, *interval, *afterTime,
        *maxDrivers, *countdown;
    // The texts that differ between practice and training. Those that both share stand as fixed
    // ids in AddHeatPhase.
    int raceTimeText, heatsText, countedText, maxDriversText;
    // An item number of kRunItems, where 0 means that the phase is run: training passes 0 and
    // starts switched on, practice passes 1 and starts switched off.
    int runNew;
};

struct TPointsPageNames {
    int page;
    // assignment is null for the subfinals, whose page has no such control; AddPointsPage does not
    // look at it there.
    const char *assignment, *order, *tie, *rank1Mode, *rank1, *offset;
    // In the order of Gap: ranks 1 to 2, 2 to 3, 3 to 4, 4 to 5, then 5 and further. The position
    // alone ties a control to its gap.
    const char *deltas[5];
    const char *scheme;
    int schemeText;
    TRuleChoice choice;
    int tieText;
    // Part of the page's description because the subfinals offer fewer modes for rank 1 than the
    // phases of heats do.
    std::vector<int> tieItems, rank1Items;
};

template <class Of>
void AddPointsPage(std::vector<TRuleField> &out, const TPointsPageNames &n)
{
    using S = TQOR_PointsRuleScheme;
    // Decided at compile time: for the finals the branch is not instantiated, so nothing here
    // requires their scheme to have an assignment setting, and the null control name never reaches
    // a row.
    if constexpr (!std::is_same_v<Of, OfFinal>) {
        out.push_back(Radio(n.assignment, n.page, TextId(17603), kAssignmentItems,
                            AsInt(Member<Of>(&TQOR_PhaseScheme::GetPointsAssignment,
                                             &TQOR_PhaseScheme::SetPointsAssignment)))
                          .New(0));
    }
    out.push_back(Radio(n.order, n.page, TextId(802), kPointsOrderItems,
                        AsInt(Member<Of>(&S::GetPointsOrder, &S::SetPointsOrder)))
                      .New(0));
    // A new rule starts with the second item, number 1, both here and for the rank 1 mode, whereas
    // the order of the points starts with 0.
    out.push_back(Radio(n.tie, n.page, n.tieText, n.tieItems, AsInt(Member<Of>(&S::GetTieRule, &S::SetTieRule)))
                      .New(1));
    out.push_back(Radio(n.rank1Mode, n.page, TextId(808), n.rank1Items,
                        AsInt(Member<Of>(&S::GetRank1PointsMode, &S::SetRank1PointsMode)))
                      .New(1));
    out.push_back(Spin(n.rank1, n.page, TextId(795), 0, 1000,
                       AsInt(Member<Of>(&S::GetPointsForRank1, &S::SetPointsForRank1)))
                      .New(1));
    out.push_back(Spin(n.offset, n.page, TextId(801), 0, 1000,
                       AsInt(Member<Of>(&S::GetPointsOffset, &S::SetPointsOffset)))
                      .New(0));
    // Runs parallel to n.deltas and to the numbers of Gap, so entry 2 is the text for the gap
    // between ranks 3 and 4. A change of order has to be made in all three places.
    const int deltaTexts[5] = {TextId(796), TextId(797), TextId(798), TextId(799), TextId(800)};
    // Each gap starts at 1 for a new rule, as do the points for rank 1. Storing the five fields
    // calls SetGaps five times, each call changing one gap and keeping the rest.
    for (int i = 0; i < 5; ++i)
        out.push_back(Spin(n.deltas[i], n.page, deltaTexts[i], 0, 1000, AsInt(Gap<Of>(i))).New(1));
    // Has no value for a new rule of its own, unlike the points choosers of the championship
    // pages, which add an empty text.
    out.push_back(PointsChooser(n.scheme, n.page, n.schemeText, n.choice));
}

// Builds the general, the timing and the points page of a phase in one go. Practice and training
// differ only in names, some texts and the start value of the run setting; qualifying has its own
// ranges and extra fields and is written out in AddQualifying.
template <class Of>
void AddHeatPhase(std::vector<TRuleField> &out, const THeatPhaseNames &n, const TPointsPageNames &points)
{
    using P = TQOR_PhaseScheme;
    const int g = n.generalPage;
    out.push_back(Radio(n.run, g, TextId(723), kRunItems, AsInt(Member<Of>(&P::GetPhaseRun, &P::SetPhaseRun)))
                      .New(n.runNew));
    out.push_back(Radio(n.endMode, g, TextId(726), kEndModeItems,
                        AsInt(Member<Of>(&P::GetEndModeCode, &P::SetEndModeCode)))
                      .New(0));
    out.push_back(Radio(n.raceMode, g, TextId(730), kStartModeItems,
                        AsInt(Member<Of>(&P::GetStartModeCode, &P::SetStartModeCode)))
                      .New(0));
    out.push_back(Radio(n.ranking, g, TextId(735), kRankingItems,
                        AsInt(Member<Of>(&P::GetRatingCode, &P::SetRatingCode)))
                      .New(0));
    out.push_back(Radio(n.startOrder, g, TextId(940), kStartOrderItems,
                        AsInt(Member<Of>(&P::GetStartOrder, &P::SetStartOrder)))
                      .New(0));
    out.push_back(Radio(n.points, g, TextId(24600), kNoYesItems,
                        AsInt(Member<Of>(&P::GetUsePoints, &P::SetUsePoints)))
                      .New(0));
    // Only training names a control here. The practice list passes nullptr, so no row with a null
    // name gets into the table, where FindRuleField would compare it.
    if (n.reseeding) {
        out.push_back(Radio(n.reseeding, g, TextId(17602), kReseedingItems,
                            AsInt(Member<Of>(&P::GetReseedingMode, &P::SetReseedingMode)))
                          .New(0));
    }

    const int t = n.timingPage;
    // All times of this page go through AsTime, without a day part; only the race time starts
    // above zero, at 00:05.
    out.push_back(TimeField(n.raceTime, t, n.raceTimeText, AsTime(Member<Of>(&P::GetRaceTime, &P::SetRaceTime)))
                      .New(Minutes(5)));
    out.push_back(Spin(n.laps, t, TextId(743), 1, 1000, AsInt(Member<Of>(&P::GetMaxLaps, &P::SetMaxLaps))).New(0));
    out.push_back(Spin(n.heats, t, n.heatsText, 1, 40, AsInt(Member<Of>(&P::GetHeatCount, &P::SetHeatCount))).New(1));
    // May be 0 and ends at 20, although up to 40 heats can be set above. Qualifying uses 1 to 40
    // for the same setting, so the limits cannot be taken from one place.
    out.push_back(Spin(n.counted, t, n.countedText, 0, 20,
                       AsInt(Member<Of>(&P::GetCountedHeatCount, &P::SetCountedHeatCount)))
                      .New(1));
    out.push_back(Spin(n.bestLaps, t, TextId(746), 1, 100,
                       AsInt(Member<Of>(&P::GetBestLapsCount, &P::SetBestLapsCount)))
                      .New(1));
    out.push_back(Radio(n.coherent, t, TextId(750), kCoherentItems,
                        AsInt(Member<Of>(&P::GetBestLapsConsecutive, &P::SetBestLapsConsecutive)))
                      .New(0));
    out.push_back(Radio(n.calculate, t, TextId(754), kCalculateItems,
                        AsInt(Member<Of>(&P::GetBestLapsCalculation, &P::SetBestLapsCalculation)))
                      .New(0));
    out.push_back(TimeField(n.delay, t, TextId(747), AsTime(Member<Of>(&P::GetDelayTime, &P::SetDelayTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField(n.interval, t, TextId(748),
                            AsTime(Member<Of>(&P::GetIntervalTime, &P::SetIntervalTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField(n.afterTime, t, TextId(946), AsTime(Member<Of>(&P::GetAfterTime, &P::SetAfterTime)))
                      .New(QTime(0, 0)));
    out.push_back(Spin(n.maxDrivers, t, n.maxDriversText, 1, 30,
                       AsInt(Member<Of>(&P::GetMaxDrivers, &P::SetMaxDrivers)))
                      .New(10));
    out.push_back(Spin(n.countdown, t, TextId(24636), 0, 100, AsInt(Member<Of>(&P::GetCountdown, &P::SetCountdown)))
                      .New(0));

    // The points page takes its page number from the second list, not from n, so both lists of a
    // phase have to be kept in step.
    AddPointsPage<Of>(out, points);
}

// ---- The pages ------------------------------------------------------------------------

void AddHeader(std::vector<TRuleField> &out)
{
    // Page 14: name, description, validity and type.
    out.push_back(TRow("edtEditRuleName", 14, K::Text, TextId(925),
                       AsText(Member<OfRule>(&TQOR_Rule::GetRuleName, &TQOR_Rule::SetRuleName)))
                      .New(QString()));
    // The text is stored as entered; neither this row nor the name sets a length or requires
    // content.
    out.push_back(TRow("memEditDescription", 14, K::Memo, TextId(926),
                       AsText(Member<OfRule>(&TQOR_Rule::GetRuleDescription, &TQOR_Rule::SetRuleDescription)))
                      .New(QString()));
    // SetValidity takes both ends, so each field passes the other end as it is stored at that
    // moment. When both are stored in turn, the rule first holds the new start with the old end
    // and then both new dates; a check of the two belongs after the second.
    const TValue<QDateTime> validFrom{[](const M &m) { return m.Rule().GetValidFrom(); },
                                      [](M &m, const QDateTime &v) { m.Rule().SetValidity(v, m.Rule().GetValidTo()); }};
    const TValue<QDateTime> validTo{[](const M &m) { return m.Rule().GetValidTo(); },
                                    [](M &m, const QDateTime &v) { m.Rule().SetValidity(m.Rule().GetValidFrom(), v); }};
    // Both ends start at the current day, so a new rule is valid for one day until the dates are
    // changed.
    out.push_back(TRow("dedtEditRuleValidFrom", 14, K::Date, TextId(17610), AsDate(validFrom)).NewToday());
    out.push_back(TRow("dedtEditRuleValidTo", 14, K::Date, TextId(17611), AsDate(validTo)).NewToday());
    // The type number appears twice in a row built from this list, as the value that AsButton
    // compares and stores and as the ButtonValue of the field. Taking both from t.type keeps them
    // equal.
    struct {
        const char *control;
        int textId;
        int type;
    } const types[] = {{"rbStandardRule", TextId(991), 1}, {"rbTopPlusRule", TextId(992), 2},
                       {"rbCombinationRule", TextId(24637), 3}, {"rbOpenPromo", TextId(24654), 4},
                       {"rbPerformanceRule", TextId(994), 5}};
    for (const auto &t : types) {
        TRow row = TRow(t.control, 14, K::RadioButton, t.textId, AsButton(RuleTypeValue(), t.type)).Button(t.type);
        // One preset button is enough: checking it stores type 1, and the others would store
        // nothing if they were reset to unchecked.
        if (t.type == 1)
            row.New(true);
        // The button cannot be picked by hand, but it still shows checked when the loaded rule has
        // type 5, since the getter does not depend on whether the control is enabled.
        if (t.type == 5)
            row.AlwaysDisabled();
        out.push_back(row);
    }

    // Page 15: the new rule of a copy.
    out.push_back(TRow("edtNewSchemeName", 15, K::Text, TextId(927),
                       AsText({[](const M &m) { return m.CopyName; },
                               [](M &m, const QString &v) { m.CopyName = v; }}))
                      .New(QString()));
    // The four values of a copy are members of the model itself. Entering them therefore leaves
    // the name, description and dates of the rule in the model untouched.
    out.push_back(TRow("mNewDescription", 15, K::Memo, TextId(928),
                       AsText({[](const M &m) { return m.CopyDescription; },
                               [](M &m, const QString &v) { m.CopyDescription = v; }}))
                      .New(QString()));
    out.push_back(TRow("dedtNewRuleValidFrom", 15, K::Date, TextId(17610),
                       AsDate({[](const M &m) { return m.CopyValidFrom; },
                               [](M &m, const QDateTime &v) { m.CopyValidFrom = v; }}))
                      .NewToday());
    // As on page 14, both dates of the copy start at the current day and are not taken over from
    // the source rule.
    out.push_back(TRow("dedtNewRuleValidTo", 15, K::Date, TextId(17611),
                       AsDate({[](const M &m) { return m.CopyValidTo; },
                               [](M &m, const QDateTime &v) { m.CopyValidTo = v; }}))
                      .NewToday());
}

void AddCategories(std::vector<TRuleField> &out)
{
    // The groups below are for different rule types and share one page, so the table holds fields
    // that do not apply together. Some of them are even bound to the same choice.
    const int p = 18;
    // Top/Plus.
    out.push_back(TRow("edtTopRule", p, K::Chooser, TextId(24577), ChoiceAccess(TRuleChoice::TopRule))
                      .Chooser(TRuleChooser::Rule, TRuleChoice::TopRule, false)
                      .New(QString()));
    // Picking a rule here passes false for marking the form as modified, unlike the points
    // choosers.
    out.push_back(TRow("edtPlusRule", p, K::Chooser, TextId(24578), ChoiceAccess(TRuleChoice::PlusRule))
                      .Chooser(TRuleChooser::Rule, TRuleChoice::PlusRule, false)
                      .New(QString()));
    // The smallest number is 1 for Top but 0 for Plus below; a new rule starts with 38 and 0.
    out.push_back(Spin("sedtTopTo", p, 0, 1, 999,
                       AsInt(Member<OfRule>(&TQOR_Rule::GetTopPilotCount, &TQOR_Rule::SetTopPilotCount)))
                      .New(38));
    // Not stored: the text is worked out by the model each time it is read, so the label is out of
    // date until it is loaded again after a change of what it depends on.
    out.push_back(TRow("lPlusFrom", p, K::Label, 0,
                       LabelAccess([](const M &m) { return QVariant(m.PlusFromText()); })));
    out.push_back(Spin("sedtPlusTo", p, 0, 0, 999,
                       AsInt(Member<OfRule>(&TQOR_Rule::GetPlusPilotCount, &TQOR_Rule::SetPlusPilotCount)))
                      .New(0)
                      .Second(TextId(24599)));
    // Combination: six sections; Open/Promo: sections 1 and 2.
    const char *const sections[6] = {"edtSection1", "edtSection2", "edtSection3",
                                     "edtSection4", "edtSection5", "edtSection6"};
    const int sectionTexts[6] = {TextId(24625), TextId(24626), TextId(24627),
                                 TextId(24628), TextId(24629), TextId(24630)};
    for (int i = 0; i < 6; ++i) {
        // Adds the loop index to the number of Section1, so the six section values of TRuleChoice
        // have to follow one another: i = 3 has to give Section4. A value put between them would
        // bind the later controls to the wrong section.
        const auto choice = TRuleChoice(int(TRuleChoice::Section1) + i);
        out.push_back(TRow(sections[i], p, K::Chooser, sectionTexts[i], ChoiceAccess(choice))
                          .Chooser(TRuleChooser::Section, choice, false, true)
                          .New(QString()));
    }
    // Shares Section1 with edtSection1, and the promo field below shares Section2 with
    // edtSection2. Both controls of such a pair show the same name, so a combination rule and an
    // open/promo rule use the same storage.
    out.push_back(TRow("edtOpenSection", p, K::Chooser, TextId(24655), ChoiceAccess(TRuleChoice::Section1))
                      .Chooser(TRuleChooser::Section, TRuleChoice::Section1, false, true)
                      .New(QString()));
    out.push_back(TRow("edtPromoSection", p, K::Chooser, TextId(24656), ChoiceAccess(TRuleChoice::Section2))
                      .Chooser(TRuleChooser::Section, TRuleChoice::Section2, false, true)
                      .New(QString()));
    // The placement of the phases: together (1) or separated (2).
    out.push_back(TRow("lTogether", p, K::Caption, TextId(24579), LabelAccess([](const M &) { return QVariant(); })));
    // The two captions are the headings of the columns of buttons. They have a text id and no
    // value; the getter returns an empty variant.
    out.push_back(TRow("lSeparated", p, K::Caption, TextId(24580), LabelAccess([](const M &) { return QVariant(); })));
    struct TPhaseRow {
        const char *together, *separated;
        int textId;
        // Held by value and copied into the accesses of both buttons, so this local list may go
        // once the rows are built.
        TValue<uint16_t> value;
        // The button to preset: 1 for the first, 2 for the second.
        int newValue; // 0: not reset
    };
    using R = TQOR_Rule;
    // A new rule starts with training and qualifying together, finals and ranking list separated.
    // Practice has 0, so neither of its buttons carries a value for a new rule.
    const TPhaseRow phases[] = {
        {"rbPracticeTogether", "rbPracticeSeparated", TextId(24658),
         Member<OfRule>(&R::GetPracticeMode, &R::SetPracticeMode), 0},
        {"rbTrainingTogether", "rbTrainingSeparated", TextId(24581),
         Member<OfRule>(&R::GetTrainingMode, &R::SetTrainingMode), 1},
        {"rbQualyTogether", "rbQualySeparated", TextId(24582), Member<OfRule>(&R::GetQualyMode, &R::SetQualyMode), 1},
        {"rbFinalTogether", "rbFinalSeparated", TextId(24583), Member<OfRule>(&R::GetFinalMode, &R::SetFinalMode), 2},
        {"rbRankingListTogether", "rbRankingListSeparated", TextId(24585),
         Member<OfRule>(&R::GetRankingListMode, &R::SetRankingListMode), 2},
    };
    for (const TPhaseRow &phase : phases) {
        // The left button carries the text of the whole line and the right one has id 0. AsButton
        // and Button get the same number, 1 or 2, which is what the rule stores.
        TRow together = TRow(phase.together, p, K::RadioButton, phase.textId, AsButton(phase.value, 1)).Button(1);
        TRow separated = TRow(phase.separated, p, K::RadioButton, 0, AsButton(phase.value, 2)).Button(2);
        // For the finals, newValue 2 presets only the right button; once stored, it writes 2,
        // while the left one, being unchecked, writes nothing.
        if (phase.newValue == 1)
            together.New(true);
        else if (phase.newValue == 2)
            separated.New(true);
        // Comparing with a string_view compares the characters; two plain char pointers would
        // compare addresses. With the left button locked and the right one preset, the ranking
        // list of a new rule stays separated.
        if (phase.together == std::string_view("rbRankingListTogether"))
            together.AlwaysDisabled();
        out.push_back(together);
        out.push_back(separated);
    }
}

void AddQualifying(std::vector<TRuleField> &out)
{
    using P = TQOR_PhaseScheme;
    using H = TQOR_H_Scheme;
    // Page 3 is the general part, 4 the timing, 20 the blocks and 5 the points. The settings
    // common to all phases go through TQOR_PhaseScheme, those that only qualifying has through
    // TQOR_H_Scheme.
    const int g = 3;
    out.push_back(Radio("rgYNQualy", g, TextId(759), kRunItems,
                        AsInt(Member<OfQualy>(&P::GetPhaseRun, &P::SetPhaseRun)))
                      .New(0));
    out.push_back(Radio("rgEndModeQualy", g, TextId(726), kEndModeItems,
                        AsInt(Member<OfQualy>(&P::GetEndModeCode, &P::SetEndModeCode)))
                      .New(0));
    out.push_back(Radio("rgRaceModeQualy", g, TextId(730), kStartModeItems,
                        AsInt(Member<OfQualy>(&P::GetStartModeCode, &P::SetStartModeCode)))
                      .New(0));
    out.push_back(Radio("rgRankingQualy", g, TextId(771), kRankingItems,
                        AsInt(Member<OfQualy>(&P::GetRatingCode, &P::SetRatingCode)))
                      .New(0));
    out.push_back(Radio("rgQualyPoints", g, TextId(774), kNoYesItems,
                        AsInt(Member<OfQualy>(&P::GetUsePoints, &P::SetUsePoints)))
                      .New(0));
    // A copy, so the shared list keeps its five orders for practice and training. The appended
    // text becomes number 5, which the other phases do not offer.
    std::vector<int> startOrder = kStartOrderItems;
    startOrder.push_back(TextId(27155));
    out.push_back(Radio("rgQualyStartOrder", g, TextId(944), startOrder,
                        AsInt(Member<OfQualy>(&P::GetStartOrder, &P::SetStartOrder)))
                      .New(0));
    // Copied for the same reason; the extra mode becomes number 2.
    std::vector<int> reseeding = kReseedingItems;
    reseeding.push_back(TextId(27158));
    out.push_back(Radio("rgQualyReseeding", g, TextId(24615), reseeding,
                        AsInt(Member<OfQualy>(&P::GetReseedingMode, &P::SetReseedingMode)))
                      .New(0));
    out.push_back(Radio("rgRankingList", g, TextId(24632), {TextId(27159), TextId(27160)},
                        AsInt(Member<OfQualy>(&H::GetRankingListMode, &H::SetRankingListMode)))
                      .New(0));

    const int t = 4;
    out.push_back(TimeField("tedtRaceTimeQualy", t, TextId(742),
                            AsTime(Member<OfQualy>(&P::GetRaceTime, &P::SetRaceTime)))
                      .New(Minutes(5)));
    out.push_back(Spin("sedtNrOfLapsQualy", t, TextId(743), 1, 1000,
                       AsInt(Member<OfQualy>(&P::GetMaxLaps, &P::SetMaxLaps)))
                      .New(0));
    // Qualifying starts with 4 heats of which 1 counts, where practice and training start with 1
    // heat.
    out.push_back(Spin("sedtnrOfQualy", t, TextId(744), 1, 40,
                       AsInt(Member<OfQualy>(&P::GetHeatCount, &P::SetHeatCount)))
                      .New(4));
    // The limits are fixed: nothing here ties this number to the number of heats, so 5 counted of
    // 4 heats can be entered as far as this row is concerned.
    out.push_back(Spin("sedtNrOfCountedQualy", t, TextId(745), 1, 40,
                       AsInt(Member<OfQualy>(&P::GetCountedHeatCount, &P::SetCountedHeatCount)))
                      .New(1));
    out.push_back(Spin("sedtNrOfBLapsQualy", t, TextId(746), 1, 100,
                       AsInt(Member<OfQualy>(&P::GetBestLapsCount, &P::SetBestLapsCount)))
                      .New(1));
    out.push_back(Radio("rgBLapsNotCoherentQualy", t, TextId(750), kCoherentItems,
                        AsInt(Member<OfQualy>(&P::GetBestLapsConsecutive, &P::SetBestLapsConsecutive)))
                      .New(0));
    out.push_back(Radio("rgBLapsCalculateQualy", t, TextId(754), kCalculateItems,
                        AsInt(Member<OfQualy>(&P::GetBestLapsCalculation, &P::SetBestLapsCalculation)))
                      .New(0));
    out.push_back(TimeField("tedtDelayTimeQualy", t, TextId(747),
                            AsTime(Member<OfQualy>(&P::GetDelayTime, &P::SetDelayTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField("tedtIntervallTimeQualy", t, TextId(748),
                            AsTime(Member<OfQualy>(&P::GetIntervalTime, &P::SetIntervalTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField("tedtAfterTimeQualy", t, TextId(946),
                            AsTime(Member<OfQualy>(&P::GetAfterTime, &P::SetAfterTime)))
                      .New(QTime(0, 0)));
    out.push_back(Spin("sedtNrOfMaxDrInH", t, TextId(962), 1, 30,
                       AsInt(Member<OfQualy>(&P::GetMaxDrivers, &P::SetMaxDrivers)))
                      .New(10));
    out.push_back(Spin("sedtCountdownnQualy", t, TextId(24636), 0, 100,
                       AsInt(Member<OfQualy>(&P::GetCountdown, &P::SetCountdown)))
                      .New(0));
    // Picks a rule, not a points scheme, so it does not mark the form as modified; it also has no
    // value for a new rule.
    out.push_back(TRow("edtRankingListRule", t, K::Chooser, TextId(24635), ChoiceAccess(TRuleChoice::RankingListRule))
                      .Chooser(TRuleChooser::Rule, TRuleChoice::RankingListRule, false));

    const int b = 20;
    // Up to 10 blocks, but only five sizes are stored: blocks 1 to 4 have their own and the fifth
    // size holds for each further one. Six blocks with the sizes of a new rule give 60 + 20 + 20 +
    // 20 + 20 + 20 = 160 drivers.
    out.push_back(Spin("sedtNumberOfBlocks", b, TextId(24619), 2, 10,
                       AsInt(Member<OfQualy>(&H::GetBlockCount, &H::SetBlockCount)))
                      .New(2));
    out.push_back(Spin("sedtNrOfPilotBlock1", b, TextId(24620), 0, 200, AsInt(Block(1))).New(60));
    out.push_back(Spin("sedtNrOfPilotBlock2", b, TextId(24621), 0, 200, AsInt(Block(2))).New(20));
    out.push_back(Spin("sedtNrOfPilotBlock3", b, TextId(24622), 0, 200, AsInt(Block(3))).New(20));
    out.push_back(Spin("sedtNrOfPilotBlock4", b, TextId(24623), 0, 200, AsInt(Block(4))).New(20));
    // Block 5 is the size for the fifth block and all after it, not for the last block alone.
    out.push_back(Spin("sedtNrOfPilotBlockN", b, TextId(24624), 0, 200, AsInt(Block(5))).New(20));

    // Filled by position like the lists in BuildFields. Qualifying uses the full sets of tie and
    // rank 1 items.
    AddPointsPage<OfQualy>(out, {5,
                                 "rgPointAssignmentQualy",
                                 "rgPointsIncrQualy",
                                 "rgCalcNotCountedQualy",
                                 "rgCalcParticAutoQualy",
                                 "sedtPointsForRank1Qualy",
                                 "sedtOffsetPointsQualy",
                                 {"sedtDeltaPoints12Qualy", "sedtDeltaPoints23Qualy", "sedtDeltaPoints34Qualy",
                                  "sedtDeltaPoints45Qualy", "sedtDeltaPoints5fQualy"},
                                 "edtPointSchemeQualy",
                                 TextId(24614),
                                 TRuleChoice::QualyPoints,
                                 TextId(805),
                                 kHeatTieItems,
                                 kRank1Items});
}

void AddFinalsGeneral(std::vector<TRuleField> &out)
{
    using F = TQOR_F_Scheme;
    const int p = 6;
    out.push_back(Radio("rgRankAllDrFinals", p, TextId(813), {TextId(27170), TextId(27171)},
                        AsInt(Member<OfFinal>(&F::GetRankAllDrivers, &F::SetRankAllDrivers)))
                      .New(0));
    // Offers only the first two of the start modes of the heats, with the same numbers 0 and 1,
    // and a new rule starts with 1 where the heats start with 0.
    out.push_back(Radio("rgRaceModeFinal", p, TextId(730), {TextId(27143), TextId(27144)},
                        AsInt(Member<OfFinal>(&F::GetStartModeCode, &F::SetStartModeCode)))
                      .New(1));
    out.push_back(Radio("rgFinalMode", p, TextId(819), {TextId(27172), TextId(27173), TextId(27174)},
                        AsInt(Member<OfFinal>(&F::GetFinalModeCode, &F::SetFinalModeCode)))
                      .New(0));
    out.push_back(Radio("rgEndModeFinal", p, TextId(726), kEndModeItems,
                        AsInt(Member<OfFinal>(&F::GetEndModeCode, &F::SetEndModeCode)))
                      .New(0));
    out.push_back(Radio("rgStartwithAFinals", p, TextId(973), {TextId(27175), TextId(27176)},
                        AsInt(Member<OfFinal>(&F::GetStartWithA, &F::SetStartWithA)))
                      .New(0));
    // The numbers differ from kStartOrderItems: the text 27153 is item 2 here and item 3 there. A
    // start order of the finals must not be read with the list of the heats.
    out.push_back(Radio("rgFinalStartOrder", p, TextId(945), {TextId(27150), TextId(27151), TextId(27153)},
                        AsInt(Member<OfFinal>(&F::GetExtStartOrder, &F::SetExtStartOrder)))
                      .New(0)
                      .AlwaysDisabled());
    // Locked, but still given 0 for a new rule, so that a defined value is shown. The same goes
    // for the three other locked settings of this page.
    out.push_back(Radio("rgFinalArrangement", p, TextId(24642), kNormalStockCarItems,
                        AsInt(Member<OfFinal>(&F::GetArrangementMode, &F::SetArrangementMode)))
                      .New(0)
                      .AlwaysDisabled());
    out.push_back(Radio("rgFinalRankingList", p, TextId(24645), {TextId(27178), TextId(27179)},
                        AsInt(Member<OfFinal>(&F::GetRankingListMode, &F::SetRankingListMode)))
                      .New(0)
                      .AlwaysDisabled());
    out.push_back(Radio("rgFinalByAgeGroup", p, TextId(17612), kNoYesItems,
                        AsInt(Member<OfFinal>(&F::GetFinalByAgeMode, &F::SetFinalByAgeMode)))
                      .New(0)
                      .AlwaysDisabled());
    // Uses the same two texts as the locked arrangement above, but is a setting of its own and can
    // be changed.
    out.push_back(Radio("rgFinalRankingMode", p, TextId(24648), kNormalStockCarItems,
                        AsInt(Member<OfFinal>(&F::GetExtFinalRankingMode, &F::SetExtFinalRankingMode)))
                      .New(0));
}

void AddSubfinalLevels(std::vector<TRuleField> &out)
{
    using F = TQOR_F_Scheme;
    const int p = 7;
    // This array and those that follow are read with one index: main final, half, quarter, own
    // level, mix. The member pointers further down have the same order; moving an entry in one of
    // them would bind a control to another class.
    const char *const letters[5] = {"cbFinalGroups", "cbSubFinalGroups2", "cbSubFinalGroups4", "cbSubFinalGroups8FF",
                                    "cbSubFinalGroupsMix"};
    const char *const direct[5] = {"sedtNrOfDirectDrInA", "sedtNrOfDirectDrIn2", "sedtNrOfDirectDrIn4",
                                   "sedtNrOfDirectDrIn8andFF", "sedtNrOfDirectDrInMix"};
    const char *const heats[5] = {"sedtNrOfFinal1", "sedtNrOfSubFinal2", "sedtNrOfSubFinal4",
                                  "sedtNrOfSubFinal8andFF", "sedtNrOfSubFinalMix"};
    const char *const counted[5] = {"sedtNrOfCountedFinal1", "sedtNrOfCountedSubFinal2", "sedtNrOfCountedSubFinal4",
                                    "sedtNrOfCountedSubFinal8andFF", "sedtNrOfCountedSubFinalMix"};
    const char *const warmUp[5] = {"cbFinalTraining", "cbSubFinal2Training", "cbSubFinal4Training",
                                   "cbSubFinal8FFTraining", "cbSubFinalMixTraining"};
    const char *const days[5] = {"sedtRaceDayA", "sedtRaceDay2", "sedtRaceDay4", "sedtRaceDay8andFF",
                                 "sedtRaceDayMix"};
    const char *const times[5] = {"tedtRaceTimeA", "tedtRaceTime2", "tedtRaceTime4", "tedtRaceTime8andFF",
                                  "tedtRaceTimeMix"};
    const char *const laps[5] = {"sedtNrOfLaps1", "sedtNrOfLaps2", "sedtNrOfLaps4", "sedtNrOfLaps8andFF",
                                 "sedtNrOfLapsMix"};
    // The main final starts with the letter A, the other four with B.
    const char *const newLetters[5] = {"A", "B", "B", "B", "B"};
    const int newDirect[5] = {4, 7, 7, 7, 7};
    // Minutes of a race for a new rule, passed through Minutes: index 0 becomes 00:45, index 3
    // becomes 00:15.
    const int newMinutes[5] = {45, 30, 20, 15, 15};

    out.push_back(Spin("sedtNrOfMaxDrInSandF", p, TextId(825), 1, 30,
                       AsInt(Member<OfFinal>(&F::GetMaxDrivers, &F::SetMaxDrivers)))
                      .New(10));
    // The level chosen here also decides the texts of the two label rows below and of two more on
    // page 17, so these have to be loaded again when it changes.
    out.push_back(TRow("cbUntilWhichSubfinal", p, K::LevelCombo, 0,
                       AsInt(Member<OfFinal>(&F::GetUntilWhichFinal, &F::SetUntilWhichFinal)))
                      .New(13));
    // The label gets a pair of texts as a list, both derived from the level stored in the model. A
    // level picked in the combo box has no effect on them until it has been written to the model.
    out.push_back(TRow("lSubFinal8FF", p, K::LevelLabel, 0, LabelAccess([](const M &m) {
                           const auto labels = RuleLevelLabels(int(m.Final().GetUntilWhichFinal()));
                           return QVariant(QVariantList{labels.Own.first, labels.Own.second});
                       })));
    out.push_back(TRow("lbMixSubFinal", p, K::LevelLabel, 0, LabelAccess([](const M &m) {
                           const auto labels = RuleLevelLabels(int(m.Final().GetUntilWhichFinal()));
                           return QVariant(QVariantList{labels.Mix.first, labels.Mix.second});
                       })));
    // Pointers to members, not to values: they say which class of a TFinalClasses is meant and
    // need no scheme while the table is built. ClassPart applies them later to the model it is
    // given.
    QString TFinalClasses<QString>::*const letterParts[5] = {
        &TFinalClasses<QString>::main, &TFinalClasses<QString>::half, &TFinalClasses<QString>::quarter,
        &TFinalClasses<QString>::own, &TFinalClasses<QString>::mixed};
    uint32_t TFinalClasses<uint32_t>::*const directParts[5] = {
        &TFinalClasses<uint32_t>::main, &TFinalClasses<uint32_t>::half, &TFinalClasses<uint32_t>::quarter,
        &TFinalClasses<uint32_t>::own, &TFinalClasses<uint32_t>::mixed};
    // Serves three settings, heats, counted heats and laps, because all three are stored as 16-bit
    // numbers. Which one is meant is decided by the accessors passed along with it.
    uint16_t TFinalClasses<uint16_t>::*const shortParts[5] = {
        &TFinalClasses<uint16_t>::main, &TFinalClasses<uint16_t>::half, &TFinalClasses<uint16_t>::quarter,
        &TFinalClasses<uint16_t>::own, &TFinalClasses<uint16_t>::mixed};
    bool TFinalClasses<bool>::*const flagParts[5] = {&TFinalClasses<bool>::main, &TFinalClasses<bool>::half,
                                                      &TFinalClasses<bool>::quarter, &TFinalClasses<bool>::own,
                                                      &TFinalClasses<bool>::mixed};
    QDateTime TFinalClasses<QDateTime>::*const timeParts[5] = {
        &TFinalClasses<QDateTime>::main, &TFinalClasses<QDateTime>::half, &TFinalClasses<QDateTime>::quarter,
        &TFinalClasses<QDateTime>::own, &TFinalClasses<QDateTime>::mixed};
    // Adds eight rows for each class, forty in all. For row 1 these are the controls of the half
    // final: letter B, 7 direct entries, 1 heat, 1 counted, no warm-up, 0 days and 00:30, 60 laps.
    for (int row = 0; row < 5; ++row) {
        out.push_back(TRow(letters[row], p, K::LetterCombo, TextId(967),
                           AsText(ClassPart(&F::GetLetters, &F::SetLetters, letterParts[row])))
                          .New(QString::fromLatin1(newLetters[row])));
        // May be 0 in every class, as may the heats and counted heats, while the laps below start
        // at 1.
        out.push_back(Spin(direct[row], p, TextId(826), 0, 30,
                           AsInt(ClassPart(&F::GetDirectEntries, &F::SetDirectEntries, directParts[row])))
                          .New(newDirect[row]));
        out.push_back(Spin(heats[row], p, TextId(968), 0, 10,
                           AsInt(ClassPart(&F::GetHeatCounts, &F::SetHeatCounts, shortParts[row])))
                          .New(1));
        out.push_back(Spin(counted[row], p, TextId(969), 0, 10,
                           AsInt(ClassPart(&F::GetCountedHeatCounts, &F::SetCountedHeatCounts, shortParts[row])))
                          .New(1));
        out.push_back(Check(warmUp[row], p, TextId(970),
                            AsBool(ClassPart(&F::GetTrainingFlags, &F::SetTrainingFlags, flagParts[row])))
                          .New(false));
        // A write here is nested: AsDays or AsDaysTime keeps the other half of the value, and
        // ClassPart then keeps the times of the other four classes.
        DaysAndTime(out, days[row], times[row], p, TextId(833),
                    ClassPart(&F::GetRaceTimes, &F::SetRaceTimes, timeParts[row]), Minutes(newMinutes[row]));
        out.push_back(Spin(laps[row], p, TextId(24652), 1, 10000,
                           AsInt(ClassPart(&F::GetMaxLapCounts, &F::SetMaxLapCounts, shortParts[row])))
                          .New(60));
    }
    out.push_back(TimeField("tedtAfterTimeSubFinal", p, TextId(946),
                            AsTime(Member<OfFinal>(&F::GetAfterTime, &F::SetAfterTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField("tedtTrainingTime", p, TextId(984),
                            AsTime(Member<OfFinal>(&F::GetTrainingTime, &F::SetTrainingTime)))
                      .New(Minutes(10)));
    out.push_back(Spin("sedtCountdownnSubFinal", p, TextId(24636), 0, 100,
                       AsInt(Member<OfFinal>(&F::GetCountdown, &F::SetCountdown)))
                      .New(0));
    // Stores 0 for yes, so a new rule starts with optimising on. With kNoYesItems the same stored
    // 0 would read as no.
    out.push_back(Radio("rgOptimize", p, TextId(978), kYesNoItems,
                        AsInt(Member<OfFinal>(&F::GetOptimize, &F::SetOptimize)))
                      .New(0));
    out.push_back(Radio("rgFinalTraining", p, TextId(24638), {TextId(27180), TextId(27181)},
                        AsInt(Member<OfFinal>(&F::GetTrainingFinalAMode, &F::SetTrainingFinalAMode)))
                      .New(0));
    // The points themselves are set on page 24, which binds to the same final scheme through
    // AddPointsPage.
    out.push_back(Radio("rgUsePointsForSubFinals", p, TextId(17606), kNoYesItems,
                        AsInt(Member<OfFinal>(&F::GetUsePoints, &F::SetUsePoints)))
                      .New(0));
    // The age group: shown, never enabled.
    out.push_back(TRow("cbFinalByAgeGroup", p, K::ItemCombo, 0,
                       AsInt(Member<OfFinal>(&F::GetFinalByAgeGroup, &F::SetFinalByAgeGroup)))
                      .Items({TextId(27182), TextId(27183), TextId(27184)})
                      .New(0)
                      .AlwaysDisabled());
    // Age group fields are locked from here to the end of the page; the check box at the end has
    // no value for a new rule, the others do.
    out.push_back(Radio("rgFinalByAgeGroupMode", p, TextId(17614), kNoYesItems,
                        AsInt(Member<OfFinal>(&F::GetFinalByAgeArrangement, &F::SetFinalByAgeArrangement)))
                      .New(0)
                      .AlwaysDisabled());
    // The last argument locks both halves. The pair has no text of its own, and for a new rule it
    // still starts with 0 days and 00:20.
    DaysAndTime(out, "sedtRaceDayAgeGroup", "tedtRaceTimeAgeGroup", p, 0,
                Member<OfFinal>(&F::GetRaceTimeAgeGroup, &F::SetRaceTimeAgeGroup), Minutes(20), true);
    out.push_back(Check("cbSubFinalAgeGroupTraining", p, TextId(970),
                        AsBool(Member<OfFinal>(&F::GetTrainingFinalAgeGroup, &F::SetTrainingFinalAgeGroup)))
                      .AlwaysDisabled());
}

void AddMoveUp(std::vector<TRuleField> &out)
{
    using F = TQOR_F_Scheme;
    const int p = 17;
    // Without a value for a new rule, as its row has no New; the numbers 0 to 2 follow the order
    // of the three texts.
    out.push_back(Radio("rgMoveUpType", p, TextId(24607), {TextId(27196), TextId(27197), TextId(27198)},
                        AsInt(Member<OfFinal>(&F::GetMoveUpType, &F::SetMoveUpType))));
    // Same source as the labels on page 7, so both pages name the levels alike once each has been
    // loaded after a change of level.
    out.push_back(TRow("lMoveUp8FF", p, K::LevelLabel, 0, LabelAccess([](const M &m) {
                           const auto labels = RuleLevelLabels(int(m.Final().GetUntilWhichFinal()));
                           return QVariant(QVariantList{labels.Own.first, labels.Own.second});
                       })));
    out.push_back(TRow("lMoveUpMix", p, K::LevelLabel, 0, LabelAccess([](const M &m) {
                           const auto labels = RuleLevelLabels(int(m.Final().GetUntilWhichFinal()));
                           return QVariant(QVariantList{labels.Mix.first, labels.Mix.second});
                       })));
    // One target of moving up with its two numbers: the drivers that always move up and the
    // fastest ones in addition. Both use the same part, but in two separate sets of the scheme.
    struct TMoveRow {
        const char *fixed, *fastest;
        uint32_t TFinalMoveUps::*part;
        int fixedMax, fixedNew, fastestNew;
    };
    // Moving into the main final allows 30 at most, the other targets 400. Only the main final
    // starts with 2 fastest; the others start with 3 fixed and no fastest.
    const TMoveRow rows[] = {
        {"sedtMoveUpInA", "sedtBetterAorBInFinal", &TFinalMoveUps::intoMain, 30, 2, 2},
        {"sedtMoveUpIn2", "sedtBetterAorBIn2", &TFinalMoveUps::intoHalf, 400, 3, 0},
        {"sedtMoveUpIn4", "sedtBetterAorBIn4", &TFinalMoveUps::intoQuarter, 400, 3, 0},
        {"sedtMoveUpIn8andFF", "sedtBetterAorBIn8andFF", &TFinalMoveUps::further, 400, 3, 0},
    };
    for (const TMoveRow &row : rows) {
        out.push_back(Spin(row.fixed, p, 0, 0, row.fixedMax,
                           AsInt(MoveUpPart(&F::GetMoveUps, &F::SetMoveUps, row.part)))
                          .New(row.fixedNew));
        // The text is given only to the row of the main final, the other three get id 0. Comparing
        // the member pointers finds that row without relying on its place in the list.
        out.push_back(Spin(row.fastest, p, row.part == &TFinalMoveUps::intoMain ? TextId(836) : 0, 0, 20,
                           AsInt(MoveUpPart(&F::GetMoveUpsBetter, &F::SetMoveUpsBetter, row.part)))
                          .New(row.fastestNew));
    }
    out.push_back(Radio("rgOddEvenFinal", p, TextId(841), {TextId(27199), TextId(27200)},
                        AsInt(Member<OfFinal>(&F::GetOddEvenA, &F::SetOddEvenA)))
                      .New(0));
}

void AddFinalHeats(std::vector<TRuleField> &out)
{
    using F = TQOR_F_Scheme;
    const int p = 8;
    out.push_back(Spin("sedtNrOfMaxDrInF", p, TextId(849), 1, 30,
                       AsInt(Member<OfFinal>(&F::GetExtMaxDrivers, &F::SetExtMaxDrivers)))
                      .New(10));
    // Stored as text, not as an item number, so Z is the letter itself. The row has two texts.
    out.push_back(TRow("cbUntilWhichFinal", p, K::FinalLetter, TextId(850),
                       AsText(Member<OfFinal>(&F::GetUntilMixFinal, &F::SetUntilMixFinal)))
                      .Second(TextId(851))
                      .New(QStringLiteral("Z")));
    // Derived by the model like the other labels; it has to be loaded again after the letter it
    // depends on has changed.
    out.push_back(TRow("lblUpToMixFinal", p, K::Label, TextId(855),
                       LabelAccess([](const M &m) { return QVariant(m.MixFinalLetterText()); })));
    // The settings from here to mixDrivers are stored in pairs by setters with two arguments. Each
    // access passes its partner's current value along, so one control can be stored without
    // resetting the other.
    const TValue<uint32_t> finalHeats{[](const M &m) { return m.Final().GetExtFinalHeats(); },
                                      [](M &m, const uint32_t &v) {
                                          m.Final().SetExtFinalHeats(v, m.Final().GetExtFinalCountedHeats());
                                      }};
    // The mirror image: the heats are read back and only the second argument is new. With 3 heats
    // and 1 counted, entering 2 here calls SetExtFinalHeats(3, 2).
    const TValue<uint32_t> finalCounted{[](const M &m) { return m.Final().GetExtFinalCountedHeats(); },
                                        [](M &m, const uint32_t &v) {
                                            m.Final().SetExtFinalHeats(m.Final().GetExtFinalHeats(), v);
                                        }};
    // For the settings of heats, use of a driver limit and number of drivers, final and mix finals
    // have separate setters, so storing one does not involve the other.
    const TValue<uint32_t> mixHeats{[](const M &m) { return m.Final().GetExtMixHeats(); },
                                    [](M &m, const uint32_t &v) {
                                        m.Final().SetExtMixHeats(v, m.Final().GetExtMixCountedHeats());
                                    }};
    const TValue<uint32_t> mixCounted{[](const M &m) { return m.Final().GetExtMixCountedHeats(); },
                                      [](M &m, const uint32_t &v) {
                                          m.Final().SetExtMixHeats(m.Final().GetExtMixHeats(), v);
                                      }};
    // Here the pair is final and mix final: SetExtRaceTimes takes both times. Swapping the
    // arguments would compile, both being QDateTime, and exchange the two races.
    const TValue<QDateTime> finalTime{[](const M &m) { return m.Final().GetExtFinalRaceTime(); },
                                      [](M &m, const QDateTime &v) {
                                          m.Final().SetExtRaceTimes(v, m.Final().GetExtMixRaceTime());
                                      }};
    const TValue<QDateTime> mixTime{[](const M &m) { return m.Final().GetExtMixRaceTime(); },
                                    [](M &m, const QDateTime &v) {
                                        m.Final().SetExtRaceTimes(m.Final().GetExtFinalRaceTime(), v);
                                    }};
    // Also paired across final and mix final, as are the warm-up flags below.
    const TValue<uint16_t> finalLaps{[](const M &m) { return m.Final().GetExtFinalMaxLaps(); },
                                     [](M &m, const uint16_t &v) {
                                         m.Final().SetExtMaxLaps(v, m.Final().GetExtMixMaxLaps());
                                     }};
    const TValue<uint16_t> mixLaps{[](const M &m) { return m.Final().GetExtMixMaxLaps(); },
                                   [](M &m, const uint16_t &v) {
                                       m.Final().SetExtMaxLaps(m.Final().GetExtFinalMaxLaps(), v);
                                   }};
    const TValue<bool> finalWarmUp{[](const M &m) { return m.Final().GetExtFinalTraining(); },
                                   [](M &m, const bool &v) {
                                       m.Final().SetExtTrainingFlags(v, m.Final().GetExtMixTraining());
                                   }};
    const TValue<bool> mixWarmUp{[](const M &m) { return m.Final().GetExtMixTraining(); },
                                 [](M &m, const bool &v) {
                                     m.Final().SetExtTrainingFlags(m.Final().GetExtFinalTraining(), v);
                                 }};
    // The switch and its number are stored together, so turning the limit off keeps the number for
    // the next time it is turned on.
    const TValue<bool> useFinalDrivers{[](const M &m) { return m.Final().GetExtUseFinalDrivers(); },
                                       [](M &m, const bool &v) {
                                           m.Final().SetExtFinalDrivers(v, m.Final().GetExtFinalDriverCount());
                                       }};
    const TValue<uint16_t> finalDrivers{[](const M &m) { return m.Final().GetExtFinalDriverCount(); },
                                        [](M &m, const uint16_t &v) {
                                            m.Final().SetExtFinalDrivers(m.Final().GetExtUseFinalDrivers(), v);
                                        }};
    const TValue<bool> useMixDrivers{[](const M &m) { return m.Final().GetExtUseMixDrivers(); },
                                     [](M &m, const bool &v) {
                                         m.Final().SetExtMixDrivers(v, m.Final().GetExtMixDriverCount());
                                     }};
    const TValue<uint16_t> mixDrivers{[](const M &m) { return m.Final().GetExtMixDriverCount(); },
                                      [](M &m, const uint16_t &v) {
                                          m.Final().SetExtMixDrivers(m.Final().GetExtUseMixDrivers(), v);
                                      }};

    // Heats and counted heats can both be 0 here, and nothing in the rows keeps the counted ones
    // at or below the heats.
    out.push_back(Spin("sedtNrOfFinal", p, TextId(852), 0, 20, AsInt(finalHeats)).New(1));
    out.push_back(Spin("sedtNrOfCountedFinal", p, TextId(853), 0, 20, AsInt(finalCounted)).New(1));
    // Three values survive when the days are changed: AsDays keeps the time of the final, and the
    // finalTime access keeps the whole value of the mix final.
    DaysAndTime(out, "sedtRaceDayFinal", "tedtRaceTimeFinal", p, TextId(854), finalTime, Minutes(20));
    // The range begins at 0 here, while the lap fields on page 7 begin at 1.
    out.push_back(Spin("sedtNrOfFinalLaps", p, TextId(24652), 0, 10000, AsInt(finalLaps)).New(60));
    out.push_back(Check("cbTraining", p, TextId(970), AsBool(finalWarmUp)).New(false));
    // 0 is the extra first text of kFinalPointsItems, and the three points orders follow as 1 to
    // 3. The mix finals below use the same numbering in a setting of their own.
    out.push_back(Radio("rgPointsForFinal", p, TextId(863), kFinalPointsItems,
                        AsInt(Member<OfFinal>(&F::GetExtPointsInFinal, &F::SetExtPointsInFinal)))
                      .New(0));
    // Has no text of its own; the same goes for the chooser of the mix finals and for the two
    // fields with the number of drivers.
    out.push_back(PointsChooser("edtPointSchemeFinal", p, 0, TRuleChoice::FinalHeatPoints));
    out.push_back(Check("cbUseNrOfFinalDrivers", p, TextId(24651), AsBool(useFinalDrivers)).New(false));
    out.push_back(Spin("sedtNrOfFinalDrivers", p, 0, 0, 30, AsInt(finalDrivers)).New(10));
    out.push_back(Spin("sedtNrOfMixFinal", p, TextId(857), 0, 20, AsInt(mixHeats)).New(1));
    out.push_back(Spin("sedtnrOfCountedMixFinal", p, TextId(858), 0, 20, AsInt(mixCounted)).New(1));
    DaysAndTime(out, "sedtRaceDayMixFinal", "tedtRaceTimeMixFinal", p, TextId(859), mixTime, Minutes(20));
    out.push_back(Spin("sedtNrOfFinalLapsMix", p, TextId(24652), 0, 10000, AsInt(mixLaps)).New(60));
    out.push_back(Check("cbTrainingMix", p, TextId(970), AsBool(mixWarmUp)).New(false));
    out.push_back(Radio("rgPointsForMixFinal", p, TextId(863), kFinalPointsItems,
                        AsInt(Member<OfFinal>(&F::GetExtPointsInMix, &F::SetExtPointsInMix)))
                      .New(0));
    out.push_back(PointsChooser("edtPointSchemeMixFinal", p, 0, TRuleChoice::MixFinalPoints));
    out.push_back(Check("cbUseNrOfMixDrivers", p, TextId(24651), AsBool(useMixDrivers)).New(false));
    out.push_back(Spin("sedtNrOfMixDrivers", p, 0, 0, 30, AsInt(mixDrivers)).New(10));
    // From here on the settings hold for finals and mix finals together; there is one after time,
    // one training time and one countdown.
    out.push_back(TimeField("tedtAfterTimeFinal", p, TextId(946),
                            AsTime(Member<OfFinal>(&F::GetExtAfterTime, &F::SetExtAfterTime)))
                      .New(QTime(0, 0)));
    out.push_back(TimeField("tedtFinalTraining", p, TextId(984),
                            AsTime(Member<OfFinal>(&F::GetExtTrainingTime, &F::SetExtTrainingTime)))
                      .New(Minutes(10)));
    out.push_back(Spin("sedtCountdownnFinal", p, TextId(24636), 0, 100,
                       AsInt(Member<OfFinal>(&F::GetExtCountdown, &F::SetExtCountdown)))
                      .New(0));
    out.push_back(Radio("rgRankperFinal", p, TextId(860), {TextId(27186), TextId(27187)},
                        AsInt(Member<OfFinal>(&F::GetExtRankPerFinal, &F::SetExtRankPerFinal)))
                      .New(0));
    // Five ways to break a tie instead of the four of kHeatTieItems and with texts of their own,
    // so a tie rule of the heats cannot be carried over by its number.
    out.push_back(Radio("rgCalcNotCountedFinal", p, TextId(939),
                        {TextId(27188), TextId(27189), TextId(27190), TextId(27191), TextId(27192)},
                        AsInt(Member<OfFinal>(&F::GetExtTieRule, &F::SetExtTieRule)))
                      .New(1));
    // No value for a new rule is given, unlike the rows above it.
    out.push_back(Radio("rgCalcModeNotStartedPilots", p, TextId(17616), {TextId(27193), TextId(27194), TextId(27195)},
                        AsInt(Member<OfFinal>(&F::GetExtNotStartedMode, &F::SetExtNotStartedMode))));
}

void AddChampionship(std::vector<TRuleField> &out)
{
    using C = TQOR_CH_Scheme;
    // Page 10 sets which points are given at all; pages 11 and 12 hold the amounts and schemes for
    // qualifying and finals.
    out.push_back(Radio("rgAttendeePointsQualy", 10, TextId(888), {TextId(27185), TextId(27201), TextId(27202)},
                        AsInt(Member<OfChamp>(&C::GetQualyAttendanceMode, &C::SetQualyAttendanceMode)))
                      .New(0));
    out.push_back(Radio("rgChampQualyPoints", 10, TextId(896), kWithoutWithItems,
                        AsInt(Member<OfChamp>(&C::GetQualyPoints, &C::SetQualyPoints)))
                      .New(0));
    out.push_back(Radio("rgAttendeePointsFinal", 10, TextId(892), {TextId(27185), TextId(27205), TextId(27206)},
                        AsInt(Member<OfChamp>(&C::GetFinalAttendanceMode, &C::SetFinalAttendanceMode)))
                      .New(0));
    out.push_back(Radio("rgChampFinalPoints", 10, TextId(902), kWithoutWithItems,
                        AsInt(Member<OfChamp>(&C::GetFinalPoints, &C::SetFinalPoints)))
                      .New(0));
    // Numbers 0 for no and 1 for yes, like the two settings with kWithoutWithItems above, although
    // the texts come from another list.
    out.push_back(Radio("rgChampFinalMorePoints", 10, TextId(899), kNoYesItems,
                        AsInt(Member<OfChamp>(&C::GetGradedFinalPoints, &C::SetGradedFinalPoints)))
                      .New(0));

    out.push_back(Spin("sedtAttendeePointsQualy", 11, TextId(907), 0, 1000,
                       AsInt(Member<OfChamp>(&C::GetQualyAttendancePoints, &C::SetQualyAttendancePoints)))
                      .New(0));
    // The empty text clears what the control shows for a new rule. It cannot clear the choice in
    // the model, as the setter of a chooser does nothing.
    out.push_back(PointsChooser("edtPointsQualy", 11, TextId(908), TRuleChoice::QualyChampPoints).New(QString()));
    // Not shown, but part of the table: the value is still read and written through the row, and a
    // new rule gets 0. The same holds for the field of the finals on page 12.
    out.push_back(Radio("rgChampQualyPointsWet", 11, TextId(909), kWetItems,
                        AsInt(Member<OfChamp>(&C::GetWetRuleQualy, &C::SetWetRuleQualy)))
                      .New(0)
                      .Hidden());

    out.push_back(Spin("sedtAttendeePointsFinal", 12, TextId(914), 0, 1000,
                       AsInt(Member<OfChamp>(&C::GetFinalAttendancePoints, &C::SetFinalAttendancePoints)))
                      .New(0));
    out.push_back(PointsChooser("edtPointsFinalMain", 12, TextId(915), TRuleChoice::FinalChampPoints).New(QString()));
    // The number stands between two texts, the second of which is shared with the limit of the
    // third scheme. No row makes sure that one limit is below the other.
    out.push_back(Spin("sedtLessParticFor2nd", 12, TextId(916), 0, 1000,
                       AsInt(Member<OfChamp>(&C::GetSecondSchemeLimit, &C::SetSecondSchemeLimit)))
                      .Second(TextId(917))
                      .New(0));
    out.push_back(PointsChooser("edtPointsFinal2nd", 12, TextId(918), TRuleChoice::FinalChampPoints2).New(QString()));
    out.push_back(Spin("sedtLessParticFor3rd", 12, TextId(920), 0, 1000,
                       AsInt(Member<OfChamp>(&C::GetThirdSchemeLimit, &C::SetThirdSchemeLimit)))
                      .Second(TextId(917))
                      .New(0));
    out.push_back(PointsChooser("edtPointsFinal3rd", 12, TextId(919), TRuleChoice::FinalChampPoints3).New(QString()));
    out.push_back(Radio("rgChampFinalPointsWet", 12, TextId(909), kWetItems,
                        AsInt(Member<OfChamp>(&C::GetWetRuleFinal, &C::SetWetRuleFinal)))
                      .New(0)
                      .Hidden());
}

// The order of the calls is the order of the table, and RuleFieldsOfPage returns the fields of a
// page in it. A control name should occur only once, since FindRuleField stops at the first match.
std::vector<TRuleField> BuildFields()
{
    std::vector<TRuleField> out;
    AddHeader(out);
    AddCategories(out);
    // Pages 21 to 23. The nullptr is the missing reseeding control, and the final 1 of the first
    // list presets "not run". Page 23 stands in both lists; the points rows use the one in the
    // second.
    AddHeatPhase<OfPractice>(
        out,
        {21, 22, 23, "rgYNPractice", "rgEndModePractice", "rgRaceModePractice", "rgRankingPractice",
         "rgPracticeStartOrder", "rgPracticePoints", nullptr, "tedtRaceTimePractice", "sedtNrOfLapsPractice",
         "sedtNrOfPractice", "sedtNrOfCountedPractice", "sedtNrOfBLapsPractice", "rgBLapsNotCoherentPractice",
         "rgBLapsCalculatePractice", "tedtDelayTimePractice", "tedtIntervallTimePractice", "tedtAfterTimePractice",
         "sedtNrOfMaxDrInP", "sedtCountdownnPractice", TextId(24665), TextId(24666), TextId(24667), TextId(24664), 1},
        {23, "rgPointAssignmentPractice", "rgPointsIncrPractice", "rgCalcNotCountedPractice",
         "rgCalcParticAutoPractice", "sedtPointsForRank1Practice", "sedtOffsetPointsPractice",
         {"sedtDeltaPoints12Practice", "sedtDeltaPoints23Practice", "sedtDeltaPoints34Practice",
          "sedtDeltaPoints45Practice", "sedtDeltaPoints5fPractice"},
         "edtPointSchemePractice", TextId(24613), TRuleChoice::PracticePoints, TextId(805), kHeatTieItems,
         kRank1Items});
    // Pages 1, 2 and 19. Names the reseeding control that practice lacks, and its closing 0
    // presets "run".
    AddHeatPhase<OfTraining>(
        out,
        {1, 2, 19, "rgYNTraining", "rgEndModeTraining", "rgRaceModeTraining", "rgRankingTraining",
         "rgTrainingStartOrder", "rgTrainingPoints", "rgTrainingReseeding", "tedtRaceTimeTraining",
         "sedtNrOfLapsTraining", "sedtNrOfTraining", "sedtNrOfCountedTraining", "sedtNrOfBLapsTraining",
         "rgBLapsNotCoherentTraining", "rgBLapsCalculateTraining", "tedtDelayTimeTraining",
         "tedtIntervallTimeTraining", "tedtAfterTimeTraining", "sedtNrOfMaxDrInT", "sedtCountdownnTraining",
         TextId(742), TextId(744), TextId(745), TextId(961), 0},
        {19, "rgPointAssignmentTraining", "rgPointsIncrTraining", "rgCalcNotCountedTraining",
         "rgCalcParticAutoTraining", "sedtPointsForRank1Training", "sedtOffsetPointsTraining",
         {"sedtDeltaPoints12Training", "sedtDeltaPoints23Training", "sedtDeltaPoints34Training",
          "sedtDeltaPoints45Training", "sedtDeltaPoints5fTraining"},
         "edtPointSchemeTraining", TextId(24613), TRuleChoice::TrainingPoints, TextId(805), kHeatTieItems,
         kRank1Items});
    AddQualifying(out);
    AddFinalsGeneral(out);
    AddSubfinalLevels(out);
    AddMoveUp(out);
    // The subfinals reuse the points page of the heats without an assignment and with only two
    // modes for rank 1. Their tie text is 939, not 805, but the four tie items are the same.
    AddPointsPage<OfFinal>(out, {24, nullptr, "rgPointsIncrSubFinal", "rgCalcNotCountedSubFinal",
                                 "rgCalcParticAutoSubFinal", "sedtPointsForRank1SubFinal", "sedtOffsetPointsSubFinal",
                                 {"sedtDeltaPoints12SubFinal", "sedtDeltaPoints23SubFinal", "sedtDeltaPoints34SubFinal",
                                  "sedtDeltaPoints45SubFinal", "sedtDeltaPoints5fSubFinal"},
                                 "edtPointSchemeSubFinal", TextId(24613), TRuleChoice::SubfinalPoints, TextId(939),
                                 kHeatTieItems, {TextId(24596), TextId(24597)}});
    AddFinalHeats(out);
    AddChampionship(out);
    return out;
}

} // namespace

const std::vector<TRuleField> &RuleFields()
{
    // Built on the first call and never changed afterwards, so pointers to its fields stay valid
    // until the program ends. The item lists above are globals of this unit: a first call while
    // other units are still initialising their globals could find them empty and keep that result.
    static const std::vector<TRuleField> fields = BuildFields();
    return fields;
}

// Returns pointers into the table, not copies, in table order. Pages 0, 9, 13 and 16 have no
// fields and give an empty vector, as does a number outside the wizard.
std::vector<const TRuleField *> RuleFieldsOfPage(int page)
{
    std::vector<const TRuleField *> fields;
    for (const TRuleField &field : RuleFields()) {
        if (field.Page == page)
            fields.push_back(&field);
    }
    return fields;
}

// Searches the table from the start and compares the whole name, upper and lower case included.
// The result is null for an unknown name, which includes controls that have no row, such as those
// of the rule list, so callers have to check it.
const TRuleField *FindRuleField(const QString &control)
{
    for (const TRuleField &field : RuleFields()) {
        // Wraps the name without copying it, which is fine as the names are literals in plain
        // ASCII.
        if (control == QLatin1String(field.Control))
            return &field;
    }
    return nullptr;
}

const std::vector<TRuleWizardPage> &RuleWizardPages()
{
    // One entry for each of the 25 pages, in order, so the position equals the page number and the
    // sheet's name carries that number plus one. Page 9 has no text. The last value is a second
    // text, given only for pages 13, 14 and 15 and 0 for the rest.
    static const std::vector<TRuleWizardPage> pages = {
        {0, "cxTabSheet1", TextId(714), 0},      {1, "cxTabSheet2", TextId(722), 0},
        {2, "cxTabSheet3", TextId(749), 0},      {3, "cxTabSheet4", TextId(758), 0},
        {4, "cxTabSheet5", TextId(785), 0},      {5, "cxTabSheet6", TextId(794), 0},
        {6, "cxTabSheet7", TextId(812), 0},      {7, "cxTabSheet8", TextId(824), 0},
        {8, "cxTabSheet9", TextId(848), 0},      {9, "cxTabSheet10", 0, 0},
        {10, "cxTabSheet11", TextId(887), 0},    {11, "cxTabSheet12", TextId(906), 0},
        {12, "cxTabSheet13", TextId(913), 0},    {13, "cxTabSheet14", TextId(931), TextId(948)},
        {14, "cxTabSheet15", TextId(949), TextId(990)}, {15, "cxTabSheet16", TextId(951), TextId(952)},
        {16, "cxTabSheet17", TextId(954), 0},    {17, "cxTabSheet18", TextId(972), 0},
        {18, "cxTabSheet19", TextId(24576), 0},  {19, "cxTabSheet20", TextId(24601), 0},
        {20, "cxTabSheet21", TextId(24618), 0},  {21, "cxTabSheet22", TextId(24659), 0},
        {22, "cxTabSheet23", TextId(24660), 0},  {23, "cxTabSheet24", TextId(24661), 0},
        {24, "cxTabSheet25", TextId(17607), 0},
    };
    return pages;
}
