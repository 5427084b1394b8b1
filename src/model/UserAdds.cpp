/*
 * Implements a person's registration for a section, stored as a row of user_adds, and the list
 * that holds such registrations. Stored values come in through the column map or an import merge;
 * race data hangs on heat lists kept per phase. One unowned pointer, m_currentHeat, selects the
 * heat whose live result is read and written, so it has to be dropped before the heat it points to
 * is freed. A reduced copy has no heat lists, and the heat methods answer it with null, zero or no
 * action. Transponder changes are made in memory first and rolled back when the row cannot be
 * stored.
 */
#include "model/UserAdds.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Event.h"
#include "model/ImportMerge.h"
#include "model/PersonSettings.h"
#include "model/FinalLetters.h"
#include "model/Frequency.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/User.h"
#include "model/Result.h"
#include "model/Section.h"
#include "model/Transponder.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Positions: practice, training, qualifying (shared with online), final.
constexpr int kPracticePosition = 0;
constexpr int kTrainingPosition = 1;
constexpr int kQualyPosition = 2;
constexpr int kFinalPosition = 3;

// Drops the top bit of the type, so a value that carries it is treated like the plain type: 0x83
// becomes 0x03, and 0x03 stays 0x03.
uint8_t RaceTypeCode(TGroupType raceType)
{
    return static_cast<uint8_t>(raceType) & 0x7F;
}

} // namespace

// ---- TQOR_UserAdds ------------------------------------------------------------------

TQOR_UserAdds::TQOR_UserAdds(TNexus_ServerEngine &engine, bool reducedCopy)
    : TBaseObject(engine, Columns()), m_reducedCopy(reducedCopy)
{
    // In a reduced copy the five list pointers stay null. Code that reaches a heat list must
    // therefore test the pointer or m_reducedCopy first.
    if (!m_reducedCopy) {
        m_practiceHeats = std::make_unique<TQOR_HeatList>(engine);
        m_trainingHeats = std::make_unique<TQOR_HeatList>(engine);
        m_qualyHeats = std::make_unique<TQOR_HeatList>(engine);
        m_finalHeats = std::make_unique<TQOR_FinalHeatList>(engine);
        // Refers to race heats that m_finalHeats owns; CreateFinalHeats enters the same heat in
        // both lists. Warm-up heats are entered in m_finalHeats alone.
        m_finalRaceHeats = std::make_unique<TQOR_FinalHeatList>(engine, false);
    }
    // Inside a constructor this call reaches the Clear of this class, even for an object of a
    // derived one.
    Clear();
}

// The body runs before the members are destroyed, so the heat lists still exist here and the live
// result of a running heat can be moved out before its heat goes.
TQOR_UserAdds::~TQOR_UserAdds()
{
    try {
        HandRunningResultsOver();
    } catch (...) {
        // The race engine's look-ups must not end a destructor: the result
        // is then freed with its heat.
    }
}

// The map is built on the first call and shared by all registrations after that. The third
// argument of some columns is a default other than zero, for example 200 for skill.
const TColumnMap &TQOR_UserAdds::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_UserAdds;
    // Transponder numbers are written and read in their clean form, so
    // that a stored "0" or a number with blanks never reaches the passings.
    const auto transponderColumn = [](const char *name, QString T::*member) {
        // Starts from the ordinary column and replaces how it is bound and read. Both lambdas
        // capture the member pointer by value, because they live on in the static map after this
        // helper has returned. The column online_transponder does not go through here and is
        // stored as it is.
        TColumn column = Column(name, member);
        column.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
            statement.BindText(parameter, CleanTransponder(static_cast<const T &>(entity).*member));
        };
        column.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
            static_cast<T &>(entity).*member = CleanTransponder(query.FieldText(field));
        };
        return column;
    };
    static const TColumnMap map(QStringLiteral("user_adds"), [&] {
        std::vector<TColumn> columns{
            Column("user_id", &T::m_userId),
            Column("mech_id", &T::m_mechId),
            Column("team_id", &T::m_teamId),
            Column("section_id", &T::m_sectionId),
            Column("is_licenced", &T::m_isLicenced),
            Column("lic_code", &T::m_licCode),
            Column("lic_add_on", &T::m_licAddOn),
            Column("lic_country_code", &T::m_licCountryCode),
            Column("lic_licenser", &T::m_licLicenser),
            Column("pilot_nr", &T::m_pilotNr),
            Column("frequency_1", &T::m_frequency1),
            Column("frequency_2", &T::m_frequency2),
            Column("frequency_3", &T::m_frequency3),
            Column("frequency_4", &T::m_frequency4),
            Column("synthesizer", &T::m_synthesizer),
            Column("active_frequency", &T::m_activeFrequency, ActiveFrequency::kNone),
            Column("online_frequency", &T::m_onlineFrequency),
            transponderColumn("transponder_id1", &T::m_transponder1),
            Column("car_id1", &T::m_carId1),
            transponderColumn("transponder_id2", &T::m_transponder2),
            Column("car_id2", &T::m_carId2),
            transponderColumn("transponder_id3", &T::m_transponder3),
            Column("car_id3", &T::m_carId3),
            transponderColumn("transponder_id4", &T::m_transponder4),
            Column("car_id4", &T::m_carId4),
            transponderColumn("temp_transponder", &T::m_tempTransponder),
            Column("temp_car_id", &T::m_tempCarId),
            Column("online_transponder", &T::m_onlineTransponder),
            Column("model", &T::m_model),
            Column("engine", &T::m_engine),
            Column("body", &T::m_body),
            Column("tyres", &T::m_tyres),
            Column("radio", &T::m_radio),
            Column("battery", &T::m_battery),
            Column("addon", &T::m_addon),
            Column("sponsor", &T::m_sponsor),
            Column("agegroup", &T::m_ageGroup),
            Column("level", &T::m_level),
            Column("personal_goal1", &T::m_personalGoal1),
            Column("personal_goal2", &T::m_personalGoal2),
            Column("skill", &T::m_skill, 200u),
            Column("skill1", &T::m_skill1),
            Column("skill2", &T::m_skill2),
            Column("registered", &T::m_registered),
            Column("open_complain", &T::m_openComplain),
            Column("comment", &T::m_comment),
        };
        // The picture describes its own columns, reached through m_picture; they follow the
        // registration's own columns in the map.
        for (TColumn &column : TQOR_Picture::Columns<T>(&T::m_picture))
            columns.push_back(std::move(column));
        return columns;
    }());
    return map;
}

namespace {
const TRegisterEntity<TQOR_UserAdds> userAddsRegistration;
} // namespace

// Empties the import texts, the current transponder, the links to person, club and track, and the
// race state. The heat lists, the participation record and the report data stay, and the heats
// keep the track they were given, since SetTrack is not called here. Use Reset or FreeHeats to
// free the heats.
void TQOR_UserAdds::Clear()
{
    TBaseObject::Clear();
    MechImportText.clear();
    TeamImportText.clear();
    IsLicencedImportText.clear();
    PilotNrImportText.clear();
    for (QString &text : FrequencyImportTexts)
        text.clear();
    SynthesizerImportText.clear();
    SkillImportText.clear();
    RegisteredImportText.clear();
    OpenComplainImportText.clear();
    m_currentTransponder.clear();
    m_currentCarNumber = 0;
    m_currentTransponderSet = false;
    m_user = nullptr;
    m_club = nullptr;
    m_track = nullptr;
    m_combinationKey = 0;
    // A cleared registration has the flag set, so FindCombinedRegistration accepts it until the
    // flag is taken away.
    m_combinationFlag = true;
    ClearRaceState();
}

// Unlike Clear, this leaves the stored fields and the links to person, club and track alone. It
// takes the registration out of use, forgets the race state and frees the heats.
void TQOR_UserAdds::Reset()
{
    SetInUse(false);
    ClearRaceState();
    FreeHeats();
}

void TQOR_UserAdds::FreeHeats()
{
    if (m_reducedCopy)
        return;
    // The current heat points into one of the lists freed below, so the selection is dropped first
    // and no caller can reach a freed heat through it.
    m_currentHeat = nullptr;
    m_practiceHeats->ClearAndFree();
    m_trainingHeats->ClearAndFree();
    m_qualyHeats->ClearAndFree();
    // The race heats first: they only refer to heats the final heats own.
    m_finalRaceHeats->ClearAndFree();
    m_finalHeats->ClearAndFree();
    // The orders hold plain pointers to the heats just freed. Left in place, they would dangle,
    // and a new heat created at a reused address could pass for one already in the order when
    // GetHeatOrder compares.
    for (TQOR_HeatEntryList &order : m_heatOrders)
        order.clear();
}

// Touches no heat list; it drops the selection and returns positions and pilot keys to 0, the same
// value their getters give for something unknown. With m_racing false, HandRunningResultsOver does
// nothing.
void TQOR_UserAdds::ClearRaceState()
{
    m_currentHeat = nullptr;
    m_racing = false;
    m_positions.fill(0);
    m_pilotKeys.clear();
    m_scratchGroupKey = 0;
    m_listedAbove = false;
    m_placeholder = false;
}

QString TQOR_UserAdds::CleanTransponder(const QString &number)
{
    // Trimming comes before the comparison, so " 0 " is empty as well and " 123 " becomes "123". A
    // number such as "00" is kept.
    const QString trimmed = number.trimmed();
    return trimmed == u'0' ? QString() : trimmed;
}

// Maps slot 1 to 4 to its member and any other slot to null, so that getter, setter and merge
// share one table. Callers with an unchecked slot must test the result before using it.
uint32_t TQOR_UserAdds::*TQOR_UserAdds::FrequencyMember(int slot)
{
    switch (slot) {
    case 1: return &TQOR_UserAdds::m_frequency1;
    case 2: return &TQOR_UserAdds::m_frequency2;
    case 3: return &TQOR_UserAdds::m_frequency3;
    case 4: return &TQOR_UserAdds::m_frequency4;
    default: return nullptr;
    }
}

// Counts from 1 like FrequencyMember, whereas GetTransponderText counts its slots from 0 and adds
// 1 before it asks for the car number.
uint16_t TQOR_UserAdds::*TQOR_UserAdds::CarIdMember(int slot)
{
    switch (slot) {
    case 1: return &TQOR_UserAdds::m_carId1;
    case 2: return &TQOR_UserAdds::m_carId2;
    case 3: return &TQOR_UserAdds::m_carId3;
    case 4: return &TQOR_UserAdds::m_carId4;
    default: return nullptr;
    }
}

uint32_t TQOR_UserAdds::GetFrequency(int slot) const
{
    const auto member = FrequencyMember(slot);
    return member ? this->*member : 0;
}

void TQOR_UserAdds::SetFrequency(int slot, uint32_t value)
{
    if (const auto member = FrequencyMember(slot))
        this->*member = value;
}

uint16_t TQOR_UserAdds::GetCarId(int slot) const
{
    const auto member = CarIdMember(slot);
    return member ? this->*member : 0;
}

void TQOR_UserAdds::SetCarId(int slot, uint16_t carNumber)
{
    if (const auto member = CarIdMember(slot))
        this->*member = carNumber;
}

// ---- Frequencies --------------------------------------------------------------------

uint32_t TQOR_UserAdds::GetActiveFrequencyKey() const
{
    // When no slot is active, the number matches none of the four members and the result is 0.
    return GetFrequency(m_activeFrequency);
}

// Builds the text in two parts: the frequency, with " (S)" behind it for a synthesizer, and the
// channel of the master frequency with the same text. The display setting then picks one or joins
// both.
QString TQOR_UserAdds::SlotFrequencyText(int slot, uint8_t display, const ITextSource &texts) const
{
    const QString plain = FrequencyValueToText(GetFrequency(slot));
    const QString text = m_synthesizer ? plain + QStringLiteral(" (S)") : plain;
    // A setting outside the known range shows the frequency alone and saves the search for the
    // master frequency.
    if (display < FrequencyDisplay::kFrequencyAndChannel || display > FrequencyDisplay::kAutomatic)
        return text;
    // The master frequency is found by its own text, which has no suffix;
    // a value that has no text of its own ("00.000") has no channel.
    int32_t channel = 0;
    if (plain != QLatin1String("00.000")) {
        if (const TQOR_Frequency *master = RaceServices().FindFrequencyByName(plain))
            channel = master->GetChannel();
    }
    const QString channelText = texts.GetText(TextId(12365)) + u' ' + QString::number(channel);
    // Channel 0 means that no channel was found. The channel display shows that 0 as it is, while
    // the last case falls back to the frequency text.
    switch (display) {
    case FrequencyDisplay::kFrequencyAndChannel: return QStringLiteral("%1  [%2]").arg(text, channelText);
    case FrequencyDisplay::kChannel: return channelText;
    default: return channel != 0 ? channelText : text;
    }
}

QString TQOR_UserAdds::GetFrequencyText(const ITextSource &texts) const
{
    if (m_activeFrequency == ActiveFrequency::kNone)
        return texts.GetText(TextId(12450));
    // A stored value that is neither a slot from 1 to 4 nor the mark for none gives an empty text.
    if (!FrequencyMember(m_activeFrequency))
        return {};
    return SlotFrequencyText(m_activeFrequency, PersonSettings().displayFrequency, texts);
}

QString TQOR_UserAdds::GetAlternativeFrequencyText(int n, const ITextSource &texts) const
{
    // With slot 2 active, n = 1, 2, 3 gives the slots 1, 3, 4; with slot 4 active it gives 1, 2,
    // 3. The limits on both values keep the slot computed below within 1 to 4.
    if (n < 1 || n > 3 || m_activeFrequency < 1 || m_activeFrequency > ActiveFrequency::kNone)
        return {};
    // The n-th slot that is not the active one; with none active (5) that
    // is slot n itself.
    const int slot = n < m_activeFrequency ? n : n + 1;
    return SlotFrequencyText(slot, PersonSettings().displayFrequency, texts);
}

// ---- Transponders -------------------------------------------------------------------

QString TQOR_UserAdds::GetTransponderText(int slot) const
{
    QString number;
    uint16_t carNumber = 0;
    // The temporary slot lies outside the numbered ones and has its own pair of members. Number
    // "1234" with car 7 reads "1234/7"; an empty number gives an empty text whatever the car
    // number is.
    if (slot == TransponderSlot::kTemporary) {
        number = GetTempTransponder();
        carNumber = m_tempCarId;
    } else if (slot >= 0 && slot < TransponderSlot::kTemporary) {
        // The array is indexed by the slot, and the bound checked above is kTemporary. That
        // constant must therefore not exceed the four entries here.
        const QString *const numbers[] = {&m_transponder1, &m_transponder2, &m_transponder3, &m_transponder4};
        number = CleanTransponder(*numbers[slot]);
        carNumber = GetCarId(slot + 1);
    }
    if (number.isEmpty())
        return {};
    return number + u'/' + QString::number(carNumber);
}

// The order is fixed: slots one to four, then the temporary one. SlotValues and RestoreSlotValues
// pair their entries by this index, and the searches take the first hit in this order.
const std::array<TQOR_UserAdds::TSlotMembers, 5> &TQOR_UserAdds::TransponderSlots()
{
    using T = TQOR_UserAdds;
    static const std::array<TSlotMembers, 5> members{{{&T::m_transponder1, &T::m_carId1},
                                                    {&T::m_transponder2, &T::m_carId2},
                                                    {&T::m_transponder3, &T::m_carId3},
                                                    {&T::m_transponder4, &T::m_carId4},
                                                    {&T::m_tempTransponder, &T::m_tempCarId}}};
    return members;
}

// Copies the numbers and car numbers of all five slots. Take it before changing a slot, so that
// StoreSlotsOrRestore has something to go back to.
std::array<std::pair<QString, uint16_t>, 5> TQOR_UserAdds::SlotValues() const
{
    std::array<std::pair<QString, uint16_t>, 5> values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = {this->*TransponderSlots()[i].first, this->*TransponderSlots()[i].second};
    return values;
}

void TQOR_UserAdds::RestoreSlotValues(const std::array<std::pair<QString, uint16_t>, 5> &values)
{
    for (size_t i = 0; i < values.size(); ++i) {
        this->*TransponderSlots()[i].first = values[i].first;
        this->*TransponderSlots()[i].second = values[i].second;
    }
}

// Expects the slots to hold the new values already and `before` to hold the old ones. If Update
// gives false or throws, the old values return, so memory does not show a transponder the database
// refused; an exception still reaches the caller.
bool TQOR_UserAdds::StoreSlotsOrRestore(const std::array<std::pair<QString, uint16_t>, 5> &before)
{
    // Not stored: the registration keeps the transponders it had.
    try {
        if (Update())
            return true;
    } catch (...) {
        RestoreSlotValues(before);
        throw;
    }
    RestoreSlotValues(before);
    return false;
}

// Car number 0 accepts any car. Otherwise the first slot with the number decides: with 123/5 in
// slot 1 and 123/7 in slot 3, asking for 123 and car 7 gives false. The number is compared as
// given, so callers pass it in its clean form.
bool TQOR_UserAdds::HasTransponder(const QString &number, uint16_t carNumber) const
{
    if (number.isEmpty())
        return false;
    for (const auto &[slotNumber, slotCar] : TransponderSlots()) {
        if (this->*slotNumber == number)
            return carNumber == 0 || this->*slotCar == carNumber;
    }
    return false;
}

// Goes on past a slot with the wrong car number, so 123/7 in slot 3 is found behind 123/5 in slot
// 1. Here 0 is a car number like any other and does not stand for any car.
bool TQOR_UserAdds::CarriesWithCarNumber(const QString &number, uint16_t carNumber) const
{
    if (number.isEmpty())
        return false;
    for (const auto &[slotNumber, slotCar] : TransponderSlots()) {
        if (this->*slotNumber == number && this->*slotCar == carNumber)
            return true;
    }
    return false;
}

// Finds part of a number, so "23" matches "1234". An empty text matches nothing, although
// QString::contains would accept it.
bool TQOR_UserAdds::HasTransponderContaining(const QString &text) const
{
    if (text.isEmpty())
        return false;
    for (const auto &slot : TransponderSlots()) {
        if ((this->*slot.first).contains(text))
            return true;
    }
    return false;
}

void TQOR_UserAdds::SetCurrentTransponder(const QString &number)
{
    m_currentTransponder = number;
    m_currentTransponderSet = !number.isEmpty();
    // An empty number takes the current transponder away here but leaves the number already noted
    // in the live result.
    if (!m_currentTransponderSet)
        return;
    // The live result of the selected heat gets the number too. With no heat selected, the number
    // is kept in the registration alone.
    if (TQOR_LiveResult *result = GetCurrentResult())
        result->SetTransponder(number);
}

QString TQOR_UserAdds::GetCurrentTransponderText() const
{
    // The slash is there even without a number, so a cleared registration reads "/0", unlike
    // GetTransponderText, which gives an empty text.
    return m_currentTransponder + u'/' + QString::number(m_currentCarNumber);
}

// ---- Race state ---------------------------------------------------------------------

int TQOR_UserAdds::PositionIndex(TGroupType raceType)
{
    // The top bit is masked off first, so a type that carries it shares the position of the plain
    // type. Online and qualifying use one entry; types without an entry give -1, which the getter
    // reads as position 0 and the setter ignores.
    switch (static_cast<TGroupType>(RaceTypeCode(raceType))) {
    case TGroupType::gtOnline:
    case TGroupType::gtQualy: return kQualyPosition;
    case TGroupType::gtPractice: return kPracticePosition;
    case TGroupType::gtTraining: return kTrainingPosition;
    case TGroupType::gtFinal: return kFinalPosition;
    default: return -1;
    }
}

uint8_t TQOR_UserAdds::GetGroupPosition(TGroupType raceType) const
{
    const int index = PositionIndex(raceType);
    return index < 0 ? 0 : m_positions[index];
}

void TQOR_UserAdds::SetGroupPosition(uint8_t position, TGroupType raceType)
{
    const int index = PositionIndex(raceType);
    if (index >= 0)
        m_positions[index] = position;
}

QString TQOR_UserAdds::PilotRowKey(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType)
{
    // Level and letter enter the key for finals alone, for example "F-2-" and the letter for level
    // 2, so a registration can have one pilot key for each final. The type is compared unmasked
    // here, and a type outside these five gives an empty key, under which nothing is stored.
    switch (raceType) {
    case TGroupType::gtOnline: return QStringLiteral("O");
    case TGroupType::gtPractice: return QStringLiteral("P");
    case TGroupType::gtTraining: return QStringLiteral("T");
    case TGroupType::gtQualy: return QStringLiteral("Q");
    case TGroupType::gtFinal:
        return QStringLiteral("F-%1-%2").arg(QString::number(finalLevel), GetFinalLetter(letterIndex));
    default: return {};
    }
}

void TQOR_UserAdds::SetPilotKeyFull(uint32_t key, uint32_t finalLevel, TGroupType raceType, uint8_t letterIndex)
{
    const QString mapKey = PilotRowKey(finalLevel, letterIndex, raceType);
    if (mapKey.isEmpty())
        return;
    // The old entry goes first because emplace does not overwrite an existing one. Key 0 is not
    // stored, so setting 0 removes the entry and the getter answers 0 again.
    m_pilotKeys.erase(mapKey);
    if (key != 0)
        m_pilotKeys.emplace(mapKey, key);
}

void TQOR_UserAdds::SetPilotKey(uint32_t key, TGroupType raceType)
{
    // The level and letter passed here are fixed fill-ins: PilotRowKey ignores them for every type
    // but the final. For the row of a particular final use SetPilotKeyFor.
    SetPilotKeyFull(key, NonFinalPilotRow::kLevel, raceType, NonFinalPilotRow::kLetter);
}

void TQOR_UserAdds::SetPilotKeyFor(uint32_t key, uint32_t finalLevel, TGroupType raceType, uint8_t letterIndex)
{
    SetPilotKeyFull(key, finalLevel, raceType, letterIndex);
}

uint32_t TQOR_UserAdds::GetPilotKeyFull(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType) const
{
    // An unknown type gives an empty map key, which SetPilotKeyFull refuses to store, so the
    // search fails and the result is 0.
    const auto found = m_pilotKeys.find(PilotRowKey(finalLevel, letterIndex, raceType));
    return found != m_pilotKeys.end() ? found->second : 0;
}

uint32_t TQOR_UserAdds::GetPilotKey(TGroupType raceType) const
{
    return GetPilotKeyFull(NonFinalPilotRow::kLevel, NonFinalPilotRow::kLetter, raceType);
}

uint32_t TQOR_UserAdds::GetPilotKeyFor(uint32_t finalLevel, uint8_t letterIndex, TGroupType raceType) const
{
    return GetPilotKeyFull(finalLevel, letterIndex, raceType);
}

void TQOR_UserAdds::SetTrack(TQOR_Track *track)
{
    // The track is remembered as well as passed on, because heats created later take it from
    // m_track.
    m_track = track;
    if (m_reducedCopy)
        return;
    m_practiceHeats->SetTrack(track);
    m_trainingHeats->SetTrack(track);
    m_qualyHeats->SetTrack(track);
    m_finalHeats->SetTrack(track);
    m_finalRaceHeats->SetTrack(track);
}

// ---- Participation record and report data ------------------------------------------

TQOR_Participant *TQOR_UserAdds::SetParticipant(std::unique_ptr<TQOR_Participant> participant)
{
    // The registration takes ownership and frees the record it had before, so earlier pointers to
    // that one become invalid. Passing null just removes the record, and null is returned.
    m_participant = std::move(participant);
    if (m_participant)
        m_participant->SetAttached(true);
    return m_participant.get();
}

// An index out of range gives null. Otherwise each call with the same index gives the same object,
// which the registration owns. The method is const although the first call creates the object.
TQOR_ReportData *TQOR_UserAdds::GetReportData(int index) const
{
    if (index < 0 || index >= kReportDataCount)
        return nullptr;
    // Made on first use: most registrations never reach a report, and the
    // start-up loads them all.
    std::unique_ptr<TQOR_ReportData> &data = m_reportData[static_cast<size_t>(index)];
    if (!data)
        data = std::make_unique<TQOR_ReportData>();
    return data.get();
}

bool IsExcludedFromEvent(const TQOR_UserAdds &registration)
{
    // A registration without a participation record counts as not excluded.
    const TQOR_Participant *participant = registration.GetParticipant();
    return participant && participant->HasPunishment(6);
}

// ---- Heats --------------------------------------------------------------------------

void TQOR_UserAdds::EnsureHeats(TQOR_HeatList *list, int n)
{
    if (!list)
        return;
    // Adds heats and removes none: with two heats present, n = 3 adds one and n = 1 changes
    // nothing. These heats are created with group key 0, unlike the final heats, which carry the
    // key of their group.
    while (list->Count() < n) {
        auto heat = TQOR_Heat::CreateWithResult(GetEngine(), 0);
        heat->SetTrack(m_track);
        list->Add(std::move(heat));
    }
}

TQOR_Heat *TQOR_UserAdds::HeatAt(const TQOR_HeatList *list, int index)
{
    return list ? list->Get(index) : nullptr;
}

void TQOR_UserAdds::SelectHeat(const TQOR_HeatList *list, uint32_t number)
{
    // Heat numbers start at 1 and list indexes at 0, so number 3 selects index 2. Number 0 takes
    // the selection away.
    m_currentHeat = number >= 1 ? HeatAt(list, static_cast<int>(number) - 1) : nullptr;
}

void TQOR_UserAdds::EnsurePracticeHeats(int n) { EnsureHeats(m_practiceHeats.get(), n); }
void TQOR_UserAdds::EnsureTrainingHeats(int n) { EnsureHeats(m_trainingHeats.get(), n); }
void TQOR_UserAdds::EnsureQualyHeats(int n) { EnsureHeats(m_qualyHeats.get(), n); }

int TQOR_UserAdds::GetPracticeHeatCount() const { return m_practiceHeats ? m_practiceHeats->Count() : 0; }
int TQOR_UserAdds::GetTrainingHeatCount() const { return m_trainingHeats ? m_trainingHeats->Count() : 0; }
int TQOR_UserAdds::GetQualyHeatCount() const { return m_qualyHeats ? m_qualyHeats->Count() : 0; }

TQOR_Heat *TQOR_UserAdds::GetPracticeHeat(int index) const { return HeatAt(m_practiceHeats.get(), index); }
TQOR_Heat *TQOR_UserAdds::GetTrainingHeat(int index) const { return HeatAt(m_trainingHeats.get(), index); }
TQOR_Heat *TQOR_UserAdds::GetQualyHeat(int index) const { return HeatAt(m_qualyHeats.get(), index); }

// Online has no list of its own here and gives null, although FindHeatMatching looks for online
// heats among the qualifying heats.
TQOR_HeatList *TQOR_UserAdds::GetPhaseHeats(TGroupType phase) const
{
    switch (phase) {
    case TGroupType::gtPractice: return m_practiceHeats.get();
    case TGroupType::gtTraining: return m_trainingHeats.get();
    case TGroupType::gtQualy: return m_qualyHeats.get();
    default: return nullptr;
    }
}

TQOR_HeatEntryList &TQOR_UserAdds::GetHeatOrder(TGroupType phase)
{
    const TQOR_HeatList *heats = GetPhaseHeats(phase);
    if (!heats) {
        // The caller gets a reference it can change, so this shared list is emptied on every call
        // and nothing put into it earlier shows up again.
        m_noHeatOrder.clear();
        return m_noHeatOrder;
    }
    // The phase picks the entry by its distance from gtPractice. This relies on training and
    // qualifying following practice closely enough in the enumeration to stay within the array.
    TQOR_HeatEntryList &order = m_heatOrders[static_cast<size_t>(phase) - static_cast<size_t>(TGroupType::gtPractice)];
    // The order stays while it holds exactly the list's heats: as many, and
    // each heat of the list in it (the list's heats are distinct, so the
    // order holds each once).
    bool same = static_cast<int>(order.size()) == heats->Count();
    for (int i = 0; same && i < heats->Count(); ++i)
        same = std::find(order.begin(), order.end(), heats->Item(i)) != order.end();
    // A caller's own order lasts as long as the set of heats does. With heats 1 and 2 ordered as
    // 2, 1, the order stays; once heat 3 is added the counts differ and it becomes 1, 2, 3 again.
    if (!same) {
        order.clear();
        for (int i = 0; i < heats->Count(); ++i)
            order.push_back(heats->Item(i));
    }
    return order;
}

void TQOR_UserAdds::SelectPracticeHeat(uint32_t number) { SelectHeat(m_practiceHeats.get(), number); }
void TQOR_UserAdds::SelectTrainingHeat(uint32_t number) { SelectHeat(m_trainingHeats.get(), number); }
void TQOR_UserAdds::SelectQualyHeat(uint32_t number) { SelectHeat(m_qualyHeats.get(), number); }

void TQOR_UserAdds::PrepareQualyHeat()
{
    // The heat must exist before it can be selected. A registration that already has qualifying
    // heats gains none and goes back to its first.
    EnsureQualyHeats(1);
    SelectQualyHeat(1);
}

void TQOR_UserAdds::CreateFinalHeats(uint32_t groupKey, int32_t finalLevel, bool withWarmUp, int count)
{
    if (m_reducedCopy)
        return;
    // Warm-up and race heats are built alike and differ in number and warm-up mark. The track is
    // set here because SetTrack may have run before the heat existed.
    const auto newHeat = [&](uint32_t number, bool warmUp) {
        auto heat = TQOR_Heat::CreateWithResult(GetEngine(), groupKey);
        heat->SetHeatNumber(number);
        heat->SetWarmUp(warmUp ? 1 : 0);
        heat->SetTrack(m_track);
        return heat;
    };
    // A group built again keeps the heats it has (its drivers may drive or
    // show them now) and gains only the ones it lacks.
    if (withWarmUp && !m_finalHeats->FindHeat(groupKey, 1, HeatKind::kWarmUp))
        m_finalHeats->AddHeat(groupKey, finalLevel, newHeat(1, true));
    // Race heats count from 1 in each group. With heats 1 and 2 present and a count of 4, just 3
    // and 4 are added. The warm-up heat is number 1 too, which is why every search also names the
    // kind.
    for (int number = 1; number <= count; ++number) {
        if (m_finalHeats->FindHeat(groupKey, static_cast<uint32_t>(number), HeatKind::kRace))
            continue;
        auto heat = newHeat(static_cast<uint32_t>(number), false);
        // The plain pointer is taken before the move, since `heat` is empty afterwards and the
        // second list still needs the address.
        TQOR_Heat *raceHeat = heat.get();
        m_finalHeats->AddHeat(groupKey, finalLevel, std::move(heat));
        m_finalRaceHeats->AddHeat(groupKey, finalLevel, raceHeat);
    }
}

// Notes how many heats both lists hold, so that TakeBackFinalHeats can undo the heats added later.
// A registration without lists gives an empty mark.
TQOR_UserAdds::TFinalHeatsMark TQOR_UserAdds::MarkFinalHeats() const
{
    if (!m_finalHeats || !m_finalRaceHeats)
        return {};
    return {m_finalHeats->HeatCounts(), m_finalRaceHeats->HeatCounts()};
}

void TQOR_UserAdds::TakeBackFinalHeats(const TFinalHeatsMark &mark)
{
    if (!m_finalHeats || !m_finalRaceHeats)
        return;
    // The selection is dropped if it is one of the heats about to be taken back; this has to
    // happen while those heats still exist.
    if (m_finalHeats->AddedSince(mark.heats, m_currentHeat))
        m_currentHeat = nullptr;
    // The race heats only refer to heats the final heats own.
    m_finalRaceHeats->TakeBackTo(mark.raceHeats);
    m_finalHeats->TakeBackTo(mark.heats);
}

TQOR_Heat *TQOR_UserAdds::GetFinalHeat(uint32_t groupKey, int index) const
{
    return m_finalHeats ? m_finalHeats->GetHeatOfGroup(groupKey, index) : nullptr;
}

TQOR_Heat *TQOR_UserAdds::GetFinalHeatByKind(uint32_t groupKey, uint32_t number, int kind) const
{
    return m_finalHeats ? m_finalHeats->FindHeat(groupKey, number, kind) : nullptr;
}

void TQOR_UserAdds::SelectFinalHeat(uint32_t groupKey, const TQOR_Heat *heat)
{
    // The given heat serves as a description: its number and kind are looked up among the
    // registration's own final heats. The heat of a group can therefore be passed, and a null heat
    // or one without a counterpart leaves nothing selected.
    m_currentHeat = heat ? GetFinalHeatByKind(groupKey, heat->GetHeatNumber(),
                                              heat->IsWarmUp() ? HeatKind::kWarmUp : HeatKind::kRace)
                         : nullptr;
}

void TQOR_UserAdds::SelectFinalHeatByKind(uint32_t groupKey, uint32_t number, int kind)
{
    m_currentHeat = GetFinalHeatByKind(groupKey, number, kind);
}

TQOR_LiveResult *TQOR_UserAdds::GetCurrentResult() const
{
    // The result belongs to the selected heat, so the pointer is good until that heat is freed or
    // its result is replaced or released.
    return m_currentHeat ? m_currentHeat->GetLiveResult() : nullptr;
}

bool TQOR_UserAdds::SetCurrentResult(std::unique_ptr<TQOR_LiveResult> result)
{
    // Without a selected heat there is no place for the result. It was passed by value, so it is
    // freed on return, and false tells the caller so.
    if (!m_currentHeat)
        return false;
    m_currentHeat->SetLiveResult(std::move(result));
    return true;
}

TQOR_Heat *TQOR_UserAdds::FindHeatMatching(TGroupType groupRaceType, uint32_t groupKey,
                                           const TQOR_Heat &groupHeat) const
{
    // Outside the finals the heat number alone decides and the group key is ignored. A final heat
    // must match in group, number and kind, because every group starts again at 1.
    const auto byNumber = [&](const TQOR_HeatList *list) -> TQOR_Heat * {
        return list ? list->FindByNumber(groupHeat.GetHeatNumber()) : nullptr;
    };
    switch (groupRaceType) {
    case TGroupType::gtPractice:
        return byNumber(m_practiceHeats.get());
    case TGroupType::gtTraining:
        return byNumber(m_trainingHeats.get());
    case TGroupType::gtOnline:
    case TGroupType::gtQualy:
        return byNumber(m_qualyHeats.get());
    case TGroupType::gtFinal:
        return GetFinalHeatByKind(groupKey, groupHeat.GetHeatNumber(),
                                  groupHeat.IsWarmUp() ? HeatKind::kWarmUp : HeatKind::kRace);
    default:
        return nullptr;
    }
}

std::unique_ptr<TQOR_LiveResult> TQOR_UserAdds::ReleaseHeatResult(TGroupType groupRaceType, uint32_t groupKey,
                                                                  const TQOR_Heat &groupHeat)
{
    // Ownership of the result goes to the caller, and the heat stays in its list. Null comes back
    // when no heat matches.
    TQOR_Heat *heat = FindHeatMatching(groupRaceType, groupKey, groupHeat);
    return heat ? heat->ReleaseLiveResult() : nullptr;
}

void TQOR_UserAdds::HandRunningResultsOver()
{
    // Only a registration marked as racing has a result to save. Reset and Clear remove that mark,
    // so a later destruction passes nothing on.
    if (m_reducedCopy || !m_racing)
        return;
    // Every race type's running group: the registration's heat of the one
    // it drives in matches, the others find nothing.
    for (const TGroupType raceType : {TGroupType::gtOnline, TGroupType::gtPractice, TGroupType::gtTraining,
                                      TGroupType::gtQualy, TGroupType::gtFinal}) {
        const TQOR_Group *group = RaceServices().GetRunningGroup(raceType);
        if (!group || !group->GetCurrentHeat())
            continue;
        // The search uses the race type and key of the group itself, not the type of the loop. The
        // race services own the result from here on, so it outlives the registration.
        if (auto result = ReleaseHeatResult(group->GetRaceType(), group->GetKey(), *group->GetCurrentHeat()))
            RaceServices().KeepRunningResult(std::move(result));
    }
}

// ---- TQOR_UserAddsList --------------------------------------------------------------

TQOR_UserAddsList::TQOR_UserAddsList(TNexus_ServerEngine &engine, bool ownsRegistrations)
    : TBaseListOf<TQOR_UserAdds>(engine), m_owns(ownsRegistrations)
{
}

TQOR_UserAddsList::~TQOR_UserAddsList()
{
    // The base frees what is left in the list.
    if (!m_owns)
        Clear();
}

void TQOR_UserAddsList::Sort()
{
    // A strict weak order: the stable sort reaches the order of neighbour
    // swaps, and the registrations of every person sort at once.
    SortBy([](const TQOR_UserAdds &later, const TQOR_UserAdds &earlier) {
        // Gives ascending person keys. The sort is stable, so the registrations of one person keep
        // their order among themselves.
        return later.GetUserId() < earlier.GetUserId();
    });
}

// A list that does not own its registrations just forgets them; freeing them here would leave
// their real owner with dangling pointers.
void TQOR_UserAddsList::ClearAndFree()
{
    if (m_owns)
        TBaseListOf::ClearAndFree();
    else
        Clear();
}

void TQOR_UserAddsList::Load(uint32_t personKey)
{
    // Loading creates registrations, and a list that does not own them would have nobody to free
    // them.
    if (!m_owns)
        throw std::logic_error("a list that does not own its registrations cannot load any");
    // Loading appends to what is in the list. The index of the first new entry limits the picture
    // clean-up below to the rows just read.
    const int first = Count();
    // Imports and start-up load the registrations person after person: the
    // select is parsed once and kept.
    static const char kByPerson = 0;
    // The address of kByPerson, not its value, identifies the kept select; the person key is bound
    // to ?1 on each call. Key 0 stands for no person and loads the registrations of all persons.
    if (personKey != 0)
        LoadWhereKept(&kByPerson, QStringLiteral("\"user_id\" = ?1"), {personKey});
    else
        LoadWhere();
    // The stored picture name is cleaned once the whole row is read, so
    // that the store a name with a folder asks for writes the row as read.
    for (int i = first; i < Count(); ++i)
        Item(i)->SetPictureFile(Item(i)->GetPictureFile());
    // A load of everything ends in the order of the persons; a load for one person is left as it
    // came and the list is not sorted again.
    if (personKey == 0)
        Sort();
}

void TQOR_UserAddsList::Delete(int index)
{
    if (index >= 0 && index < Count())
        TBaseList::Remove(index);
}

bool TQOR_UserAddsList::FreeByKey(uint32_t key)
{
    TQOR_UserAdds *registration = FindByKey(key);
    if (!registration)
        return false;
    // The registration leaves the list before it is deleted, so the list holds no pointer to freed
    // memory. A list that does not own it leaves it alive and still answers true.
    Remove(registration);
    if (m_owns)
        delete registration;
    return true;
}

TQOR_UserAdds *TQOR_UserAddsList::FindBySection(uint32_t sectionKey) const
{
    return FindFirst([sectionKey](const TQOR_UserAdds &item) { return item.GetSectionId() == sectionKey; });
}

TQOR_UserAdds *TQOR_UserAdds::FindCombinedRegistration() const
{
    // Narrower than FindCombinationPartner: the other registration must also carry the combination
    // flag.
    return FindCombined([](const TQOR_UserAdds &other) { return other.GetCombinationFlag(); });
}

TQOR_UserAdds *TQOR_UserAdds::FindCombinationPartner() const
{
    return FindCombined([](const TQOR_UserAdds &) { return true; });
}

bool TQOR_UserAdds::HasCombinationInSection(uint32_t sectionKey) const
{
    return FindCombined([sectionKey](const TQOR_UserAdds &other) { return other.GetSectionId() == sectionKey; }) !=
           nullptr;
}

TQOR_UserAdds *TQOR_UserAdds::FindCombined(const std::function<bool(const TQOR_UserAdds &)> &also) const
{
    // The search runs over the registrations of the same person, so without a person there is
    // nothing to find. Reduced copies take no part.
    if (m_reducedCopy || !m_user)
        return nullptr;
    for (int i = 0; i < m_user->GetPilotCount(); ++i) {
        TQOR_UserAdds *other = m_user->GetPilot(i);
        // The registration itself is ruled out by its key, not its address. The other one must be
        // in use, have the same combination key and pass the caller's extra test; the first such
        // in the person's order is returned.
        if (other && other->GetKey() != GetKey() && other->GetInUse() &&
            other->GetCombinationKey() == m_combinationKey && also(*other))
            return other;
    }
    return nullptr;
}

// ---- Audit, licence, texts ----------------------------------------------------------

QString TQOR_UserAdds::AuditText(TRowOperation operation) const
{
    const QString key = QString::number(GetKey());
    // With the person at hand the line also names them, for example: Pilot [Key: 12] [User:
    // "Miller Ann" / Key: 5] [Section Key: 3]. All texts go into one arg call, which replaces the
    // marks in a single pass, so a name containing "%1" stays as it is.
    if (m_user)
        return AuditLine(operation, QStringLiteral("Pilot [Key: %1] [User: \"%2 %3\" / Key: %4] [Section Key: %5]")
                                        .arg(key, m_user->GetLastName(), m_user->GetFirstName(),
                                             QString::number(m_userId), QString::number(m_sectionId)));
    return AuditLine(operation, QStringLiteral("Pilot [Key: %1] [User Key: %2] [Section Key: %3]")
                                    .arg(key, QString::number(m_userId), QString::number(m_sectionId)));
}

namespace {

// Whose licence counts.
constexpr int kLicenceOfPerson = 1;
constexpr int kLicenceOfRegistration = 2;
// The section decides: if it requires a licence the registration's own value counts, otherwise the
// person's.
constexpr int kLicenceBySection = 3;

} // namespace

// Shared by the licence getters, so that flag, code, add-on, country and licenser follow the same
// rule. The caller passes how to read the value from a person and the registration's own value;
// Value() is the answer when neither applies, false for the flag and empty for the texts.
template <class Value, class OfPerson>
Value TQOR_UserAdds::LicenceValue(OfPerson ofPerson, const Value &own) const
{
    bool fromPerson = false;
    switch (RaceServices().GetLicenceMode()) {
    case kLicenceOfPerson:
        fromPerson = true;
        break;
    case kLicenceOfRegistration:
        return own;
    case kLicenceBySection: {
        const TQOR_Section *section = RaceServices().FindMasterSection(m_sectionId);
        // Without the section it cannot be told whose licence counts, so neither value is shown.
        if (!section)
            return Value();
        if (section->GetLicRequired())
            return own;
        fromPerson = true;
        break;
    }
    default:
        return Value();
    }
    // In the modes that use the person's licence, a registration without a person gives the empty
    // value and does not fall back on its own.
    return fromPerson && m_user ? Value(ofPerson(*m_user)) : Value();
}

bool TQOR_UserAdds::IsLicenced() const
{
    return LicenceValue([](const TQOR_User &person) { return person.GetIsLicenced(); }, m_isLicenced);
}

QString TQOR_UserAdds::GetLicenceCode() const
{
    return LicenceValue([](const TQOR_User &person) { return person.GetLicCode(); }, m_licCode);
}

QString TQOR_UserAdds::GetLicenceAddOn() const
{
    return LicenceValue([](const TQOR_User &person) { return person.GetLicAddOn(); }, m_licAddOn);
}

QString TQOR_UserAdds::GetLicenceCountryCode() const
{
    return LicenceValue([](const TQOR_User &person) { return person.GetLicCountryCode(); }, m_licCountryCode);
}

QString TQOR_UserAdds::GetLicenser() const
{
    return LicenceValue([](const TQOR_User &person) { return person.GetLicLicenser(); }, m_licLicenser);
}

QString TQOR_UserAdds::GetAgeGroupText(const ITextSource &texts) const
{
    // The text numbers do not run in the order of the age groups, so each is named here instead of
    // being calculated. Other values give an empty text.
    switch (m_ageGroup) {
    case 1: return texts.GetText(TextId(12516));
    case 2: return texts.GetText(TextId(12515));
    case 3: return texts.GetText(TextId(12517));
    default: return {};
    }
}

bool TQOR_UserAdds::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    // Without a person there is no name to compare, so such a registration passes just the empty
    // filter.
    if (!m_user)
        return false;
    // Last and first name are searched one by one, ignoring case: "mil" finds Miller, but "miller
    // ann" does not find Ann Miller. Address, phone and e-mail are not searched, unlike in the
    // filter of the person.
    const QString wanted = UpperCaseUnicode(filter);
    return UpperCaseUnicode(m_user->GetLastName()).contains(wanted) ||
           UpperCaseUnicode(m_user->GetFirstName()).contains(wanted);
}

// ---- Import merge -------------------------------------------------------------------

bool TQOR_UserAdds::MergeFrom(const TQOR_UserAdds &imported, bool takeSyncKey)
{
    using namespace ImportMerge;
    const TQOR_PersonSettings &settings = PersonSettings();
    // Without takeSyncKey an existing sync key is set back to 0. Neither the sync key nor a
    // section taken over here counts as a change in the return value.
    if (takeSyncKey) {
        SetSyncKey(imported.GetSyncKey());
        if (imported.m_sectionId != 0)
            m_sectionId = imported.m_sectionId;
    } else {
        SetSyncKey(0);
    }
    bool changed = false;
    // A person key in the import counts as a change even when it equals the present one, so the
    // method then returns true whatever the other fields hold. Key 0 leaves the person as it is.
    if (imported.m_userId != 0) {
        m_userId = imported.m_userId;
        changed = true;
    }
    // Mechanic and team depend on their switches in the person settings as well as on the import
    // text.
    changed |= Key(m_mechId, imported.m_mechId, imported.MechImportText, settings.syncPilotMech);
    changed |= Key(m_teamId, imported.m_teamId, imported.TeamImportText, settings.syncPilotTeam);
    changed |= Flag(m_isLicenced, imported.m_isLicenced, imported.IsLicencedImportText);

    using T = TQOR_UserAdds;
    // Texts are compared exactly, so a difference in upper and lower case alone counts as
    // different.
    const auto differ = [](const QString &a, const QString &b) { return a != b; };
    for (QString T::*text : {&T::m_licCode, &T::m_licAddOn, &T::m_licCountryCode, &T::m_licLicenser, &T::m_model,
                             &T::m_engine, &T::m_body, &T::m_tyres, &T::m_radio, &T::m_battery, &T::m_addon,
                             &T::m_sponsor, &T::m_personalGoal1, &T::m_personalGoal2, &T::m_comment})
        changed |= Text(this->*text, imported.*text, differ);

    changed |= Value(m_pilotNr, imported.m_pilotNr, imported.PilotNrImportText);
    // Slots count from 1 and the import texts from 0, so slot 1 goes with text 0. The limits of
    // the loop keep FrequencyMember from giving null.
    for (int slot = 1; slot <= 4; ++slot) {
        uint32_t T::*frequency = FrequencyMember(slot);
        changed |= Value(this->*frequency, imported.*frequency,
                         imported.FrequencyImportTexts[static_cast<size_t>(slot - 1)]);
    }
    changed |= Value(m_activeFrequency, imported.m_activeFrequency);
    changed |= Value(m_ageGroup, imported.m_ageGroup);
    changed |= Value(m_level, imported.m_level);
    changed |= Value(m_skill1, imported.m_skill1);
    changed |= Value(m_skill2, imported.m_skill2);
    // The 200 is the same default that the column skill has in Columns; keep the two equal.
    changed |= Value(m_skill, imported.m_skill, imported.SkillImportText, 200u);
    changed |= Flag(m_synthesizer, imported.m_synthesizer, imported.SynthesizerImportText);
    changed |= Flag(m_registered, imported.m_registered, imported.RegisteredImportText);
    changed |= Flag(m_openComplain, imported.m_openComplain, imported.OpenComplainImportText);

    // An empty number in the import leaves the slot alone, and the clearing mark empties number
    // and car. The car number is taken together with a new number: 123/1 stays 123/1 when 123/4 is
    // imported, but becomes 456/4 when 456/4 is.
    for (const auto &[number, carNumber] : TransponderSlots()) {
        const QString importedNumber = CleanTransponder(imported.*number);
        if (importedNumber.isEmpty())
            continue;
        if (importedNumber == Clears()) {
            (this->*number).clear();
            this->*carNumber = 0;
            changed = true;
        } else if (this->*number != importedNumber) {
            this->*number = importedNumber;
            this->*carNumber = imported.*carNumber;
            changed = true;
        }
    }
    changed |= m_picture.MergeFrom(imported.m_picture, ImagesFolder());
    return changed;
}

// ---- Transponder assignment ---------------------------------------------------------

bool TQOR_UserAdds::AssignTransponder(const QString &number, uint16_t carNumber)
{
    const QString clean = CleanTransponder(number);
    if (clean.isEmpty())
        return false;
    // Taken before any slot changes, so that a failed store can bring back all five slots.
    const auto before = SlotValues();
    const IQOR_RaceServices &services = RaceServices();
    bool ofClubSet = false;
    // With club transponders enabled the set of the event is not consulted and the number goes to
    // the numbered slots.
    if (!services.GetClubTxEnabled()) {
        const TQOR_Event *event = services.GetLoadedEvent();
        const TQOR_TransponderSet *set = event ? event->GetTransponderSet() : nullptr;
        ofClubSet = set && set->ContainsTransponderNumber(clean);
    }
    // A transponder from the event's set goes to the temporary slot and replaces what was there;
    // the four numbered slots stay untouched.
    if (ofClubSet) {
        m_tempTransponder = clean;
        m_tempCarId = carNumber;
    } else {
        QString *const numbers[] = {&m_transponder1, &m_transponder2, &m_transponder3, &m_transponder4};
        uint16_t *const cars[] = {&m_carId1, &m_carId2, &m_carId3, &m_carId4};
        // The slot that moves out of the way: the one holding the number
        // already, else the fourth, which is dropped.
        int freed = 3;
        // Three slots are enough to check: a number in the fourth gives the same result as one not
        // found, since the fourth is the slot given up either way.
        for (int slot = 0; slot < 3; ++slot) {
            if (*numbers[slot] == clean) {
                freed = slot;
                break;
            }
        }
        // Works from the back so that each pair is copied before it is overwritten. From A, B, C,
        // D, assigning C gives C, A, B, D, and assigning E gives E, A, B, C. If the number is in
        // the first slot already, nothing moves and just its car number is replaced.
        for (int slot = freed; slot > 0; --slot) {
            *numbers[slot] = *numbers[slot - 1];
            *cars[slot] = *cars[slot - 1];
        }
        m_transponder1 = clean;
        m_carId1 = carNumber;
    }
    return StoreSlotsOrRestore(before);
}

bool TQOR_UserAdds::RemoveTransponder(const QString &number, uint16_t &carNumber)
{
    if (number.isEmpty())
        return false;
    for (const auto &[slotNumber, slotCar] : TransponderSlots()) {
        // The stored number is cleaned for the comparison but the given one is not, so the caller
        // passes a clean number. The search ends at the first slot that holds it, and the same
        // number in a later slot remains.
        if (CleanTransponder(this->*slotNumber) != number)
            continue;
        // The copy is taken before the number is cleared, so a refused store brings it back. The
        // car number of the slot is not cleared.
        const auto before = SlotValues();
        (this->*slotNumber).clear();
        if (!StoreSlotsOrRestore(before))
            return false;
        // Set after the row is stored, so the caller's variable keeps its value whenever the
        // method returns false.
        carNumber = this->*slotCar;
        return true;
    }
    return false;
}

TQOR_UserAdds *TQOR_UserAddsList::FindByTransponder(const QString &number, uint16_t carNumber)
{
    if (number.isEmpty())
        return nullptr;
    // Counts first how many registrations carry the number, because that decides whether the car
    // number matters in the search below.
    int carriers = 0;
    for (int i = 0; i < Count(); ++i) {
        if (Item(i)->HasTransponder(number, 0))
            ++carriers;
    }
    TQOR_UserAdds *found = nullptr;
    for (int i = 0; i < Count() && !found; ++i) {
        TQOR_UserAdds *registration = Item(i);
        // A single carrier is found whatever the car number: with 555/1 alone, asking for 555 and
        // car 9 finds it. With 555/1 and 555/2 on two registrations, car 2 finds the second and
        // car 9 finds none.
        if (carriers < 2 ? registration->HasTransponder(number, 0)
                         : registration->CarriesWithCarNumber(number, carNumber))
            found = registration;
    }
    if (!found)
        return nullptr;
    const QString &current = found->GetCurrentTransponder();
    // Warns when the registration was last seen with another number, as the driver then has two
    // transponders running. This must come before the new number is set below, because the message
    // names both.
    if (!current.isEmpty() && current != number) {
        IQOR_RaceServices &services = RaceServices();
        if (ICore_SystemMessages *messages = services.SystemMessages()) {
            const ITextSource *texts = services.GuiTexts();
            // Without a text source the English text is used. Its three places take the person's
            // name, the earlier number and the new one, so a translation needs them in that order.
            const QString text = texts ? texts->GetText(TextId(11009))
                                       : QStringLiteral("%s has 2 active Transponders:\n\nTX1: %s\nTX2: %s");
            const QString name = found->GetUser() ? found->GetUser()->GetDisplayName() : QString();
            messages->PostTimedText(smWarning, QStringLiteral("Race Manager"),
                                    FillPlaceholders(text, {name, current, number}), 5000);
        }
    }
    // The search also has an effect: it makes this number the current one and passes it to the
    // live result of the selected heat. The next passing with the same number raises no warning.
    found->SetCurrentTransponder(number);
    found->SetCurrentCarNumber(carNumber);
    return found;
}
