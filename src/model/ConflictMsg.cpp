/*
 * Turns a conflict between drivers into texts and decides when two conflicts count as the same.
 * The base class holds the kind and the two drivers and builds the driver line and the caption;
 * the two message classes add their group and choose the numbering, the texts and the escaping.
 * Drivers are held as plain pointers that are compared by address and never freed here, so they
 * must outlive the messages that are asked for a text.
 */
#include "model/ConflictMsg.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Track.h"
#include "model/UserAdds.h"

// ---- TQOR_DriverConflict ------------------------------------------------------------

TQOR_DriverConflict::TQOR_DriverConflict(TNexus_ServerEngine &engine, uint8_t kind, TQOR_UserAdds *first,
                                         TQOR_UserAdds *second)
    : TBaseObject(engine), m_kind(kind), m_first(first), m_second(second)
{
}

// Escaping twice changes the text again, since the ampersands of the entities are themselves
// replaced; pass only text that is not yet escaped.
QString TQOR_DriverConflict::EscapeXml(const QString &text)
{
    QString escaped = text;
    // The ampersand first, so that the entities written after stay whole.
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'"', QStringLiteral("&quot;"));
    escaped.replace(u'\'', QStringLiteral("&apos;"));
    return escaped;
}

// Compares addresses, not the persons behind them: two registrations of one person count as
// different drivers.
bool TQOR_DriverConflict::HasSameDrivers(const TQOR_DriverConflict &other) const
{
    return m_first == other.m_first && m_second == other.m_second && m_kind == other.m_kind;
}

bool TQOR_DriverConflict::HasMirroredDrivers(const TQOR_DriverConflict &other) const
{
    // Without this check two messages lacking a first driver would match each other through their
    // null pointers.
    if (!m_first || !other.m_first || m_kind != other.m_kind)
        return false;
    // As soon as one side has no second driver there is nothing to swap, so the first drivers
    // alone decide.
    if (!m_second || !other.m_second)
        return m_first == other.m_first;
    return m_first == other.m_second && m_second == other.m_first;
}

QString TQOR_DriverConflict::DriverLine(const TQOR_Group *group, TGroupType raceType, const ITextSource &texts) const
{
    if (!m_first)
        return {};
    // With a group the number comes from that group's grid; without one the driver's own position
    // for the race type is used, and only then does raceType matter.
    auto number = [group, raceType](const TQOR_UserAdds &driver) -> int {
        return group ? group->GetGridNumber(driver) : driver.GetGroupPosition(raceType);
    };
    const int firstPosition = number(*m_first);
    // This first switch settles the kinds that need one driver and drops those without a line, so
    // that the check for a second driver below applies to pairs only.
    switch (m_kind) {
    case ConflictKind::kNoFrequency:
    case ConflictKind::kLockedFrequency:
        return FillPlaceholders(QStringLiteral("Nr. %d"), {firstPosition});
    case ConflictKind::kImageFrequency:
    case ConflictKind::kSameFrequency:
    case ConflictKind::kFrequencyDistance:
    case ConflictKind::kSameMechanic:
    case ConflictKind::kMutualMechanics:
        break;
    default:
        return {};
    }
    if (!m_second)
        return {};
    const int secondPosition = number(*m_second);
    switch (m_kind) {
    case ConflictKind::kSameFrequency:
        // The frequency is printed once, taken from the first driver, because the kind says that
        // both share it. Drivers at 1 and 2 give "Nr. 1 <> Nr. 2 >>> " and that frequency.
        return FillPlaceholders(QStringLiteral("Nr. %d <> Nr. %d >>> %s"),
                                {firstPosition, secondPosition, m_first->GetFrequencyText(texts)});
    case ConflictKind::kSameMechanic:
    case ConflictKind::kMutualMechanics:
        return FillPlaceholders(QStringLiteral("Nr. %d <> Nr. %d >>> %s - %s"),
                                {firstPosition, secondPosition, RaceServices().GetUserName(m_first->GetMechId()),
                                 RaceServices().GetUserName(m_second->GetMechId())});
    // Only image frequency and frequency distance arrive here; both print the two frequencies in
    // the order of the drivers.
    default:
        return FillPlaceholders(QStringLiteral("Nr. %d <> Nr. %d >>> %s - %s"),
                                {firstPosition, secondPosition, m_first->GetFrequencyText(texts),
                                 m_second->GetFrequencyText(texts)});
    }
}

QString TQOR_DriverConflict::KindCaption(const TQOR_Track *track, const ITextSource &texts) const
{
    switch (m_kind) {
    case ConflictKind::kImageFrequency: return texts.GetText(TextId(12367));
    case ConflictKind::kSameFrequency: return texts.GetText(TextId(12368));
    case ConflictKind::kNoFrequency: return texts.GetText(TextId(12369));
    case ConflictKind::kLockedFrequency: return texts.GetText(TextId(12473));
    case ConflictKind::kFrequencyDistance: {
        const TQOR_G_Scheme *scheme = track ? track->GetGScheme() : nullptr;
        // Without a track or its scheme the caption still appears, with a distance of 0 kHz.
        const uint32_t distance = scheme ? scheme->GetFreqDistance() : 0;
        return FillPlaceholders(QStringLiteral("%s <= %d kHz"), {texts.GetText(TextId(12370)), distance});
    }
    case ConflictKind::kSameMechanic: return texts.GetText(TextId(12371));
    case ConflictKind::kMutualMechanics: return texts.GetText(TextId(12397));
    case ConflictKind::kUnspecified: return texts.GetText(TextId(12372));
    default: return {};
    }
}

// ---- TQOR_ConflictMsg ---------------------------------------------------------------

TQOR_ConflictMsg::TQOR_ConflictMsg(TNexus_ServerEngine &engine, uint8_t kind, TQOR_UserAdds *first,
                                   TQOR_UserAdds *second)
    : TQOR_DriverConflict(engine, kind, first, second)
{
    // Leaves the kind and drivers just handed to the base class as they are, unlike the Clear of
    // the error message.
    Clear();
}

void TQOR_ConflictMsg::Clear()
{
    TBaseObject::Clear();
    ClearText();
}

QString TQOR_ConflictMsg::GetText(TGroupType raceType, const ITextSource &texts, bool escape) const
{
    return Escaped(DriverLine(m_group, raceType, texts), escape);
}

QString TQOR_ConflictMsg::GetKindText(const TQOR_Track *track, const ITextSource &texts, bool escape) const
{
    return Escaped(KindCaption(track, texts), escape);
}

// ---- TQOR_ErrorMsg ------------------------------------------------------------------

TQOR_ErrorMsg::TQOR_ErrorMsg(TNexus_ServerEngine &engine, uint8_t kind, TQOR_Group *group, TQOR_UserAdds *first,
                             TQOR_UserAdds *second)
    : TQOR_DriverConflict(engine, kind, first, second), m_group(group)
{
    Clear();
    // Clear has just set the kind to unspecified, so the requested kind must be set again after
    // it.
    SetKind(kind);
}

void TQOR_ErrorMsg::Clear()
{
    TBaseObject::Clear();
    ClearText();
    SetKind(ConflictKind::kUnspecified);
}

QString TQOR_ErrorMsg::GetText(const ITextSource &guiTexts) const
{
    if (!m_group)
        return {};
    // Handled before DriverLine, which has no line for this kind and would give an empty text. A
    // missing driver leaves an empty name in the message instead of suppressing it.
    if (GetKind() == ConflictKind::kPersonMessage) {
        auto personName = [](const TQOR_UserAdds *driver) {
            return driver ? RaceServices().GetUserName(driver->GetUserId()) : QString();
        };
        return FillPlaceholders(guiTexts.GetText(TextId(11011)),
                                {personName(GetFirst()), personName(GetSecond()), GetMessageText()});
    }
    const QString line = DriverLine(m_group, m_group->GetRaceType(), guiTexts);
    // Stops here so that a group's name and the separator never appear without a conflict behind
    // them.
    if (line.isEmpty())
        return {};
    return m_group->GetDisplayName(guiTexts) + QStringLiteral(" : ") + line;
}
