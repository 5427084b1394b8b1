/*
 * Translates between two-letter country codes, stored flag indexes and English names, and turns an
 * index into a picture or a filled combo box. The Countries array is the single source: lookups by
 * code run a binary search and lookups by index scan it. The image list goes from index to code to
 * file name and caches the result. The combo box keeps just the code in its items and goes back
 * through the array when it is asked for an index. The array must stay in ascending code order, or
 * the binary search stops finding entries.
 */
#include "gui/LanguageFlags.h"
#include "common/FileUtils.h"

#include <QFileInfo>
#include <QIcon>
#include <QSignalBlocker>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Sorted by code. Never renumber an index (see the header).
constexpr TCountryEntry Countries[] = {
    {"AD", 1, "Andorra"},
    {"AE", 2, "United Arab Emirates"},
    {"AF", 3, "Afghanistan"},
    {"AG", 4, "Antigua and Barbuda"},
    {"AI", 5, "Anguilla"},
    {"AL", 6, "Albania"},
    {"AM", 7, "Armenia"},
    {"AN", 8, "Netherlands Antilles"},
    {"AO", 9, "Angola"},
    {"AR", 10, "Argentina"},
    {"AS", 11, "American Samoa"},
    {"AT", 12, "Austria"},
    {"AU", 13, "Australia"},
    {"AW", 14, "Aruba"},
    {"AX", 15, "Åland Islands"},
    {"AZ", 16, "Azerbaijan"},
    {"BA", 17, "Bosnia and Herzegovina"},
    {"BB", 18, "Barbados"},
    {"BD", 19, "Bangladesh"},
    {"BE", 20, "Belgium"},
    {"BF", 21, "Burkina Faso"},
    {"BG", 22, "Bulgaria"},
    {"BH", 23, "Bahrain"},
    {"BI", 24, "Burundi"},
    {"BJ", 25, "Benin"},
    {"BM", 26, "Bermuda"},
    {"BN", 27, "Brunei"},
    {"BO", 28, "Bolivia"},
    {"BR", 29, "Brazil"},
    {"BS", 30, "Bahamas"},
    {"BT", 31, "Bhutan"},
    {"BV", 32, "Bouvet Island"},
    {"BW", 33, "Botswana"},
    {"BY", 34, "Belarus"},
    {"BZ", 35, "Belize"},
    {"CA", 36, "Canada"},
    {"CC", 37, "Cocos Islands"},
    {"CD", 38, "Democratic Republic of the Congo"},
    {"CF", 39, "Central African Republic"},
    {"CG", 40, "Congo"},
    {"CH", 41, "Switzerland"},
    {"CI", 42, "Côte d'Ivoire"},
    {"CK", 43, "Cook Islands"},
    {"CL", 44, "Chile"},
    {"CM", 45, "Cameroon"},
    {"CN", 46, "China"},
    {"CO", 47, "Colombia"},
    {"CR", 48, "Costa Rica"},
    {"CS", 49, "Serbia and Montenegro"},
    {"CU", 50, "Cuba"},
    {"CV", 51, "Cabo Verde"},
    {"CX", 52, "Christmas Island"},
    {"CY", 53, "Cyprus"},
    {"CZ", 54, "Czechia"},
    {"DE", 55, "Germany"},
    {"DJ", 56, "Djibouti"},
    {"DK", 57, "Denmark"},
    {"DM", 58, "Dominica"},
    {"DO", 59, "Dominican Republic"},
    {"DZ", 60, "Algeria"},
    {"EC", 61, "Ecuador"},
    {"EE", 62, "Estonia"},
    {"EG", 63, "Egypt"},
    {"EH", 64, "Western Sahara"},
    {"ER", 65, "Eritrea"},
    {"ES", 66, "Spain"},
    {"ET", 67, "Ethiopia"},
    {"EU", 68, "European Union"},
    {"FI", 69, "Finland"},
    {"FJ", 70, "Fiji"},
    {"FK", 71, "Falkland Islands"},
    {"FM", 72, "Micronesia"},
    {"FO", 73, "Faroe Islands"},
    {"FR", 74, "France"},
    {"GA", 75, "Gabon"},
    {"GB", 76, "United Kingdom"},
    {"GD", 80, "Grenada"},
    {"GE", 81, "Georgia"},
    {"GF", 82, "French Guiana"},
    {"GH", 83, "Ghana"},
    {"GI", 84, "Gibraltar"},
    {"GL", 85, "Greenland"},
    {"GM", 86, "Gambia"},
    {"GN", 87, "Guinea"},
    {"GP", 88, "Guadeloupe"},
    {"GQ", 89, "Equatorial Guinea"},
    {"GR", 90, "Greece"},
    {"GS", 91, "South Georgia and the South Sandwich Islands"},
    {"GT", 92, "Guatemala"},
    {"GU", 93, "Guam"},
    {"GW", 94, "Guinea-Bissau"},
    {"GY", 95, "Guyana"},
    {"HK", 96, "Hong Kong"},
    {"HM", 97, "Heard Island and McDonald Islands"},
    {"HN", 98, "Honduras"},
    {"HR", 99, "Croatia"},
    {"HT", 100, "Haiti"},
    {"HU", 101, "Hungary"},
    {"ID", 102, "Indonesia"},
    {"IE", 103, "Ireland"},
    {"IL", 104, "Israel"},
    {"IN", 105, "India"},
    {"IO", 106, "British Indian Ocean Territory"},
    {"IQ", 107, "Iraq"},
    {"IR", 108, "Iran"},
    {"IS", 109, "Iceland"},
    {"IT", 110, "Italy"},
    {"JM", 111, "Jamaica"},
    {"JO", 112, "Jordan"},
    {"JP", 113, "Japan"},
    {"KE", 114, "Kenya"},
    {"KG", 115, "Kyrgyzstan"},
    {"KH", 116, "Cambodia"},
    {"KI", 117, "Kiribati"},
    {"KM", 118, "Comoros"},
    {"KN", 119, "Saint Kitts and Nevis"},
    {"KP", 120, "North Korea"},
    {"KR", 121, "South Korea"},
    {"KW", 122, "Kuwait"},
    {"KY", 123, "Cayman Islands"},
    {"KZ", 124, "Kazakhstan"},
    {"LA", 125, "Laos"},
    {"LB", 126, "Lebanon"},
    {"LC", 127, "Saint Lucia"},
    {"LI", 128, "Liechtenstein"},
    {"LK", 129, "Sri Lanka"},
    {"LR", 130, "Liberia"},
    {"LS", 131, "Lesotho"},
    {"LT", 132, "Lithuania"},
    {"LU", 133, "Luxembourg"},
    {"LV", 134, "Latvia"},
    {"LY", 135, "Libya"},
    {"MA", 136, "Morocco"},
    {"MC", 137, "Monaco"},
    {"MD", 138, "Moldova"},
    {"ME", 139, "Montenegro"},
    {"MG", 140, "Madagascar"},
    {"MH", 141, "Marshall Islands"},
    {"MK", 142, "North Macedonia"},
    {"ML", 143, "Mali"},
    {"MM", 144, "Myanmar"},
    {"MN", 145, "Mongolia"},
    {"MO", 146, "Macao"},
    {"MP", 147, "Northern Mariana Islands"},
    {"MQ", 148, "Martinique"},
    {"MR", 149, "Mauritania"},
    {"MS", 150, "Montserrat"},
    {"MT", 151, "Malta"},
    {"MU", 152, "Mauritius"},
    {"MV", 153, "Maldives"},
    {"MW", 154, "Malawi"},
    {"MX", 155, "Mexico"},
    {"MY", 156, "Malaysia"},
    {"MZ", 157, "Mozambique"},
    {"NA", 158, "Namibia"},
    {"NC", 159, "New Caledonia"},
    {"NE", 160, "Niger"},
    {"NF", 161, "Norfolk Island"},
    {"NG", 162, "Nigeria"},
    {"NI", 163, "Nicaragua"},
    {"NL", 164, "Netherlands"},
    {"NO", 165, "Norway"},
    {"NP", 166, "Nepal"},
    {"NR", 167, "Nauru"},
    {"NU", 168, "Niue"},
    {"NZ", 169, "New Zealand"},
    {"OM", 170, "Oman"},
    {"PA", 171, "Panama"},
    {"PE", 172, "Peru"},
    {"PF", 173, "French Polynesia"},
    {"PG", 174, "Papua New Guinea"},
    {"PH", 175, "Philippines"},
    {"PK", 176, "Pakistan"},
    {"PL", 177, "Poland"},
    {"PM", 178, "Saint Pierre and Miquelon"},
    {"PN", 179, "Pitcairn"},
    {"PR", 180, "Puerto Rico"},
    {"PS", 181, "Palestine"},
    {"PT", 182, "Portugal"},
    {"PW", 183, "Palau"},
    {"PY", 184, "Paraguay"},
    {"QA", 185, "Qatar"},
    {"RE", 186, "Réunion"},
    {"RO", 187, "Romania"},
    {"RS", 188, "Serbia"},
    {"RU", 189, "Russia"},
    {"RW", 190, "Rwanda"},
    {"SA", 191, "Saudi Arabia"},
    {"SB", 192, "Solomon Islands"},
    {"SC", 193, "Seychelles"},
    {"SD", 194, "Sudan"},
    {"SE", 195, "Sweden"},
    {"SG", 196, "Singapore"},
    {"SH", 197, "Saint Helena"},
    {"SI", 198, "Slovenia"},
    {"SJ", 199, "Svalbard and Jan Mayen"},
    {"SK", 200, "Slovakia"},
    {"SL", 201, "Sierra Leone"},
    {"SM", 202, "San Marino"},
    {"SN", 203, "Senegal"},
    {"SO", 204, "Somalia"},
    {"SR", 205, "Suriname"},
    {"ST", 206, "Sao Tome and Principe"},
    {"SV", 207, "El Salvador"},
    {"SY", 208, "Syria"},
    {"SZ", 209, "Eswatini"},
    {"TC", 210, "Turks and Caicos Islands"},
    {"TD", 211, "Chad"},
    {"TF", 212, "French Southern Territories"},
    {"TG", 213, "Togo"},
    {"TH", 214, "Thailand"},
    {"TJ", 215, "Tajikistan"},
    {"TK", 216, "Tokelau"},
    {"TL", 217, "Timor-Leste"},
    {"TM", 218, "Turkmenistan"},
    {"TN", 219, "Tunisia"},
    {"TO", 220, "Tonga"},
    {"TR", 221, "Türkiye"},
    {"TT", 222, "Trinidad and Tobago"},
    {"TV", 223, "Tuvalu"},
    {"TW", 224, "Taiwan"},
    {"TZ", 225, "Tanzania"},
    {"UA", 226, "Ukraine"},
    {"UG", 227, "Uganda"},
    {"UM", 228, "United States Minor Outlying Islands"},
    {"US", 229, "United States"},
    {"UY", 230, "Uruguay"},
    {"UZ", 231, "Uzbekistan"},
    {"VA", 232, "Vatican City"},
    {"VC", 233, "Saint Vincent and the Grenadines"},
    {"VE", 234, "Venezuela"},
    {"VG", 235, "British Virgin Islands"},
    {"VI", 236, "U.S. Virgin Islands"},
    {"VN", 237, "Vietnam"},
    {"VU", 238, "Vanuatu"},
    {"WF", 239, "Wallis and Futuna"},
    {"WS", 240, "Samoa"},
    {"YE", 241, "Yemen"},
    {"YT", 242, "Mayotte"},
    {"ZA", 243, "South Africa"},
    {"ZM", 244, "Zambia"},
    {"ZW", 245, "Zimbabwe"},
};

// Binary search by code. It lands on the first entry not below the key, which need not be a match:
// "GC" stops at GD, the next code after GB, and the equality test then turns that into a null
// result.
const TCountryEntry *FindCode(const QString &code) {
    // The codes are plain ASCII, so one byte per character is enough to compare them.
    const QByteArray key = code.toLatin1();
    // The lambda answers whether an entry sorts before the key, which is the same as the key
    // comparing greater than the entry's code. Turning the sign round would break the search for
    // nearly every code.
    const auto it = std::lower_bound(std::begin(Countries), std::end(Countries), key,
                                     [](const TCountryEntry &e, const QByteArray &k) { return k.compare(e.Code) > 0; });
    // The end test has to come first, since the last test reads the entry. "ZZ" lies beyond ZW and
    // ends here, and so does "gb", because lower-case letters sort after all upper-case ones. The
    // length is taken from the text as passed in, before its conversion to Latin-1.
    if (it == std::end(Countries) || code.size() != 2 || key != it->Code)
        return nullptr;
    // The pointer leads into the constant array, so it stays valid for the whole run and nobody
    // frees it.
    return &*it;
}

} // namespace

std::span<const TCountryEntry> CountryTable() {
    // A view of the static array, not a copy; callers may keep it.
    return Countries;
}

int32_t FlagIndexOfCode(const QString &code) {
    const TCountryEntry *entry = FindCode(code);
    // "GB" gives 76. The result for an unknown code is -1 and not 0, though CountryCodeOfIndex
    // finds no country for either.
    return entry ? entry->ImageIndex : -1;
}

QString CountryCodeOfIndex(int32_t imageIndex) {
    // A plain scan, because the array is ordered by code and not by index. A country added later
    // takes its place by code but carries an index above 245, and it is still found here.
    for (const TCountryEntry &entry : Countries) {
        // Indexes are unique, so the first hit is the only one: 76 returns "GB", while 78 matches
        // nothing and falls through to the empty string.
        if (entry.ImageIndex == imageIndex)
            return QString::fromLatin1(entry.Code);
    }
    return QString();
}

QString CountryNameOfCode(const QString &code) {
    const TCountryEntry *entry = FindCode(code);
    // Names go through UTF-8 because some hold letters outside ASCII, such as "Åland Islands" or
    // "Côte d'Ivoire"; reading them as Latin-1 would garble those letters.
    return entry ? QString::fromUtf8(entry->Name) : QString();
}

// ---- TFlagImageList ---------------------------------------------------------

TFlagImageList::TFlagImageList(const QString &programFolder)
    : m_folder(FolderWithSlash(programFolder) + QStringLiteral("Images/Flags/")) {}

// Works as a read-through cache: the first request for an index touches the disk, later ones
// return the stored pixmap. The cache is mutable so that this can happen in a const method.
// QPixmap shares its data, which keeps returning it by value cheap.
QPixmap TFlagImageList::Flag(int32_t imageIndex) const {
    // constFind does not add an entry for an absent key, so a miss can be told apart from a null
    // picture stored earlier.
    const auto cached = m_cache.constFind(imageIndex);
    if (cached != m_cache.constEnd())
        return *cached;
    // Stays null unless a file is loaded, and that null pixmap is what the caller gets for an
    // index without country or picture.
    QPixmap picture;
    const QString code = CountryCodeOfIndex(imageIndex);
    if (!code.isEmpty()) {
        // The array holds upper-case codes while the files are named in lower case, which matters
        // on a case-sensitive file system. Index 55 becomes "DE" and then "de.png" in the flag
        // folder.
        const QString path = m_folder + code.toLower() + QStringLiteral(".png");
        if (QFileInfo(path).isFile())
            picture.load(path, "PNG");
    }
    // Null results are stored too, so a missing file is looked for once per index. A picture put
    // into the folder afterwards is not seen by this object, only by a new one.
    m_cache.insert(imageIndex, picture);
    return picture;
}

// ---- TTerritoryBox ----------------------------------------------------------

TTerritoryBox::TTerritoryBox(QWidget *parent) : QComboBox(parent) {
    // Qt treats this as an upper limit: a larger picture is scaled down to fit, a smaller one
    // keeps its size.
    setIconSize(QSize(TFlagImageList::Width, TFlagImageList::Height));
}

// Rebuilds the box from the array in name order. It can be called again; the old items and the
// selection are dropped each time.
void TTerritoryBox::Fill(const TFlagImageList &flags) {
    // Pointers are sorted instead of the array itself, which has to keep its code order for
    // FindCode.
    std::vector<const TCountryEntry *> byName;
    for (const TCountryEntry &entry : Countries)
        byName.push_back(&entry);
    // Letter case ignored, never the process locale: the same order on every
    // machine.
    std::stable_sort(byName.begin(), byName.end(), [](const TCountryEntry *a, const TCountryEntry *b) {
        // Compares by character value after folding the case, not by the rules of a language.
        // "Åland Islands" therefore comes last, after "Zimbabwe", and not among the names with A.
        return QString::fromUtf8(a->Name).compare(QString::fromUtf8(b->Name), Qt::CaseInsensitive) < 0;
    });
    // Clearing the box and adding the first item both change the current index. The blocker keeps
    // the box's own signals quiet until the method returns, so listeners do not hear of the
    // passing selections, nor of the final change to none.
    const QSignalBlocker block(this);
    clear();
    for (const TCountryEntry *entry : byName)
        addItem(QIcon(flags.Flag(entry->ImageIndex)), QString::fromUtf8(entry->Name), QString::fromLatin1(entry->Code));
    // An empty combo box makes its first added item current by itself; this takes that selection
    // back.
    setCurrentIndex(-1);
}

bool TTerritoryBox::SelectCode(const QString &code) {
    // An empty code skips the search and clears the selection. The search sees just the items
    // present, so Fill must have run before; on an empty box each code fails.
    const int index = code.isEmpty() ? -1 : findData(code, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown code arrives as -1 and removes an earlier selection instead of leaving it.
    // Signals are not blocked here, so listeners are told when the index changes.
    setCurrentIndex(index);
    return index >= 0;
}

QString TTerritoryBox::SelectedCode() const {
    return currentIndex() >= 0 ? currentData().toString() : QString();
}

int32_t TTerritoryBox::SelectedImageIndex() const {
    const QString code = SelectedCode();
    // The items carry no index, so the code is looked up in the array again. That keeps the index
    // in one place.
    return code.isEmpty() ? -1 : FlagIndexOfCode(code);
}
