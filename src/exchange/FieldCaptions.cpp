/*
 * Translates database field names into captions and keeps the list of import destinations with the
 * source column matched to each. Captions come from one static table, reached through a hash for
 * single look-ups and walked directly where table order counts. TMatchList filters a field by name
 * and data kind before adding it, and fixes its caption at that moment. Matching itself is done
 * from outside by writing an item's Source; an empty Source is the one sign that a destination is
 * still free, and the searches here rely on it.
 */
#include "exchange/FieldCaptions.h"

#include "common/TextSource.h"

#include <QHash>
#include <QSet>

namespace {

struct TCaptionEntry {
    // Read with fromLatin1 in both places that use it, so a name must be plain Latin-1 text in the
    // exact case of the column.
    const char *Field;
    int TextId;
};

// Database column name -> caption text id. Several fields share a caption.
const TCaptionEntry kCaptionTable[] = {
    {"last_name", TextId(12299)},        {"first_name", TextId(12290)},
    {"address_street_nr", TextId(12292)}, {"address_zip_code", TextId(12463)},
    {"address_location", TextId(12293)}, {"address_country", TextId(12295)},
    {"phone", TextId(12296)},            {"email", TextId(12297)},
    {"birthday", TextId(10296)},         {"block_nr", TextId(12322)},
    {"club_id", TextId(12298)},          {"lic_code", TextId(10241)},
    {"lic_add_on", TextId(10269)},       {"clubinitial", TextId(12304)},
    {"clubname", TextId(12299)},         {"clubadresse", TextId(12292)},
    {"clubort", TextId(12293)},          {"clubkontakt", TextId(12464)},
    {"clubphone", TextId(12296)},        {"clubemail", TextId(12297)},
    {"clubweb", TextId(12465)},          {"clubcountry", TextId(12295)},
    {"initial", TextId(12304)},          {"name", TextId(12299)},
    {"address", TextId(12292)},          {"location", TextId(12293)},
    {"country", TextId(12295)},          {"contact", TextId(12464)},
    {"web", TextId(12465)},              {"comment", TextId(12420)},
    {"adresse", TextId(12292)},          {"ort", TextId(12293)},
    {"kontakt", TextId(12464)},          {"user_id", TextId(12302)},
    {"mech_id", TextId(12301)},          {"team_id", TextId(10355)},
    {"section_id", TextId(12320)},       {"is_licenced", TextId(10317)},
    {"lic_country_code", TextId(10270)}, {"lic_licenser", TextId(10271)},
    {"pilot_nr", TextId(10315)},         {"frequency_1", TextId(10299)},
    {"frequency_2", TextId(10300)},      {"frequency_3", TextId(10301)},
    {"frequency_4", TextId(10302)},      {"synthesizer", TextId(12499)},
    {"active_frequency", TextId(10373)}, {"transponder_id1", TextId(10305)},
    {"transponder_id2", TextId(10306)},  {"transponder_id3", TextId(10307)},
    {"transponder_id4", TextId(10308)},  {"car_id1", TextId(16039)},
    {"car_id2", TextId(16040)},          {"car_id3", TextId(16041)},
    {"car_id4", TextId(16042)},          {"model", TextId(10275)},
    {"engine", TextId(10276)},           {"body", TextId(10277)},
    {"tyres", TextId(10278)},            {"radio", TextId(10279)},
    {"battery", TextId(10280)},          {"addon", TextId(16046)},
    {"sponsor", TextId(10273)},          {"personal_goal1", TextId(10313)},
    {"personal_goal2", TextId(10314)},   {"skill", TextId(10312)},
    {"section_name", TextId(12299)},     {"section_code", TextId(12305)},
    {"isEFRASection", TextId(413)},      {"rule_id", TextId(412)},
    {"host_id", TextId(1905)},           {"track_name", TextId(12299)},
    {"track_length", TextId(617)},       {"code0", TextId(5806)},
    {"code1", TextId(5807)},             {"code2", TextId(5808)},
    {"channel", TextId(12365)},          {"frequency", TextId(5857)},
    {"mirror_frequency_up", TextId(5858)}, {"mirror_frequency_down", TextId(5859)},
    {"off_time", TextId(621)},           {"freq_distance", TextId(619)},
    {"count_first_lap_qt", TextId(632)}, {"count_first_lap_f", TextId(633)},
    {"start_delay", TextId(12525)},      {"issue_date", TextId(10370)},
    {"validity", TextId(10371)},         {"exhibitor", TextId(10372)},
    {"sortindex", TextId(289)},          {"agegroup", TextId(10390)},
    {"level", TextId(10391)},            {"lic_required", TextId(12519)},
    {"registered", TextId(12526)},       {"zovov", TextId(12530)},
    {"number", TextId(10704)},           {"ranking", TextId(10255)},
    {"zovov_id", TextId(12540)},
};

// The hash is built at the first call and kept for the whole run. It maps one way only: last_name,
// clubname, name, section_name and track_name all lead to 12299, so a caption id can't be turned
// back into one field.
const QHash<QString, int> &CaptionIds() {
    static const QHash<QString, int> ids = [] {
        QHash<QString, int> map;
        for (const TCaptionEntry &entry : kCaptionTable)
            map.insert(QString::fromLatin1(entry.Field), entry.TextId);
        return map;
    }();
    return ids;
}

// Fields no table import writes: keys, sync and online state, pictures,
// voice and phase settings and the like.
const QSet<QString> &NotImportable() {
    // Having a caption does not make a field importable: issue_date, validity, exhibitor and
    // isEFRASection stand in the caption table and are still refused here.
    static const QSet<QString> names = {
        QStringLiteral("key"), QStringLiteral("sync_key"), QStringLiteral("f_key"), QStringLiteral("locked"),
        QStringLiteral("picture"), QStringLiteral("picture_file"), QStringLiteral("picture_type"),
        QStringLiteral("issue_date"), QStringLiteral("validity"), QStringLiteral("exhibitor"),
        QStringLiteral("skill1"), QStringLiteral("skill2"), QStringLiteral("isEFRASection"),
        QStringLiteral("voice_profile_id_p"), QStringLiteral("voice_profile_id_t"),
        QStringLiteral("voice_profile_id_q"), QStringLiteral("voice_profile_id_f"),
        QStringLiteral("open_complain"), QStringLiteral("online_frequency"), QStringLiteral("online_transponder"),
        QStringLiteral("temp_transponder"), QStringLiteral("temp_car_id"), QStringLiteral("track_id"),
        QStringLiteral("tx_serie_1"), QStringLiteral("tx_serie_2"), QStringLiteral("tx_serie_3"),
        QStringLiteral("tx_serie_4"), QStringLiteral("running_in_phase"), QStringLiteral("rest_phase"),
        QStringLiteral("start_phase"), QStringLiteral("visible"), QStringLiteral("virtual"), QStringLiteral("type"),
        QStringLiteral("scale"), QStringLiteral("voice_key"), QStringLiteral("tx_required"),
        QStringLiteral("zovov_tx_required"), QStringLiteral("zovov_lic_required"),
        QStringLiteral("zovov_bd_required"),
    };
    return names;
}

// Refused only for the two kinds that IsImportableField tests; with other kinds these fields can
// be added like the rest.
const QSet<QString> &LicenceFields() {
    static const QSet<QString> names = {QStringLiteral("is_licenced"), QStringLiteral("lic_code"),
                                        QStringLiteral("lic_add_on"), QStringLiteral("lic_country_code"),
                                        QStringLiteral("lic_licenser")};
    return names;
}

// Import data kinds whose licence columns come from the registrations.
constexpr int kKindParticipantList = 24;
constexpr int kKindPersonsWithRegistrations = 41;
// No code here compares against this value. It works by being neither 24 nor 41, so that only the
// NotImportable set applies.
constexpr int kKindAllFields = 43;

} // namespace

int TFieldUtility::CaptionTextId(const QString &fieldName) {
    // 0 stands for "not in the table", so no table entry may use 0 as its text id.
    return CaptionIds().value(fieldName, 0);
}

QStringList TFieldUtility::CaptionedFields() {
    // Walks the table and not the hash, whose iteration order is not fixed.
    QStringList fields;
    for (const TCaptionEntry &entry : kCaptionTable)
        fields << QString::fromLatin1(entry.Field);
    return fields;
}

// The texts are borrowed through a plain pointer and read at each call, so they must outlive this
// object or be replaced with SetTexts.
QString TFieldUtility::GetFieldCaption(const QString &fieldName) const {
    const int id = CaptionTextId(fieldName);
    if (id == 0 || m_texts == nullptr)
        return fieldName;
    return m_texts->GetText(id);
}

// Lets a caller tell "no column matched" from a column name, since GetMappedSource never answers
// with an empty string.
const QString TMatchList::kNoSource = QStringLiteral("<!>");

TMatchList::TMatchList(const ITextSource *texts) : TFieldUtility(texts) {}

TMatchList::~TMatchList() = default;

// Destroys the items, so pointers obtained from GetItem or FindUnmatched are invalid afterwards.
// Adding fields does not disturb them: the vector may move its unique_ptrs, but the items stay
// where they are.
void TMatchList::Clear() {
    m_items.clear();
}

TMatchItem *TMatchList::GetItem(int index) const {
    // The negative test has to come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

// Duplicates are not checked: adding a field twice gives two destinations, which GetMappedSource
// tells apart by occurrence. For example, lic_code with kind 24 gives -1 and leaves the list
// alone, while with kind 43 it is appended and its index returned.
int TMatchList::AddFieldOfKind(const QString &fieldName, int dataKind) {
    if (!IsImportableField(fieldName, dataKind))
        return -1;
    auto item = std::make_unique<TMatchItem>();
    item->FieldName = fieldName;
    // A copy of the text as it is now; a later SetTexts leaves the captions of existing items
    // unchanged.
    item->Caption = GetFieldCaption(fieldName);
    m_items.push_back(std::move(item));
    return GetCount() - 1;
}

int TMatchList::AddField(const QString &fieldName) {
    return AddFieldOfKind(fieldName, kKindAllFields);
}

bool TMatchList::IsImportableField(const QString &fieldName, int dataKind) {
    if (NotImportable().contains(fieldName))
        return false;
    if ((dataKind == kKindParticipantList || dataKind == kKindPersonsWithRegistrations) &&
        LicenceFields().contains(fieldName))
        return false;
    return true;
}

// Matched entries are passed over, so when a field is listed twice, the second call finds the
// second entry once the first has its Source. Case is ignored here, unlike in GetMappedSource.
TMatchItem *TMatchList::FindUnmatched(const QString &fieldName) const {
    // QString::toUpper applies the full Unicode case mapping ("ß" -> "SS").
    const QString wanted = fieldName.toUpper();
    for (const auto &item : m_items) {
        if (item->Source.isEmpty() && item->FieldName.toUpper() == wanted)
            return item.get();
    }
    return nullptr;
}

QString TMatchList::GetMappedSource(const QString &fieldName, int occurrence) const {
    int seen = 0;
    for (const auto &item : m_items) {
        if (item->FieldName != fieldName)
            continue;
        // Unmatched entries count as well. With a field listed twice and only the second matched
        // to "B", occurrence 1 gives "<!>" and occurrence 2 gives "B". An occurrence below 1 or
        // beyond the entries ends in kNoSource, since the count starts at 1.
        if (++seen == occurrence)
            return item->Source.isEmpty() ? kNoSource : item->Source;
    }
    return kNoSource;
}
