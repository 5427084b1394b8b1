// Pairing file columns with import destinations.

#include "exchange/FieldMatching.h"

#include "exchange/FieldCaptions.h"
#include "exchange/GridData.h"
#include "exchange/ImportMapping.h"

#include <QHash>

namespace {

// The everyday names of the fields, as club secretaries' spreadsheets and
// other programs name their columns (compared in their plain form).
const QHash<QString, QStringList> &FieldEverydayNames()
{
    static const QHash<QString, QStringList> names = [] {
        // The keys must be the exact field names, because PlainFormsOf looks them up by case. The
        // spellings may be written freely, as they go through PlainForm before any comparison.
        QHash<QString, QStringList> map{
            {QStringLiteral("last_name"),
             {QStringLiteral("Last name"), QStringLiteral("Surname"), QStringLiteral("Family name"),
              QStringLiteral("Nachname"), QStringLiteral("Familienname")}},
            {QStringLiteral("first_name"),
             {QStringLiteral("First name"), QStringLiteral("Given name"), QStringLiteral("Forename"),
              QStringLiteral("Vorname")}},
            {QStringLiteral("address_street_nr"),
             {QStringLiteral("Street"), QStringLiteral("Street address"), QStringLiteral("Straße"),
              QStringLiteral("Strasse")}},
            {QStringLiteral("address_zip_code"),
             {QStringLiteral("Zip"), QStringLiteral("Postcode"), QStringLiteral("Post code"),
              QStringLiteral("Postal code"), QStringLiteral("PLZ")}},
            {QStringLiteral("address_location"),
             {QStringLiteral("City"), QStringLiteral("Town"), QStringLiteral("Location"), QStringLiteral("Ort")}},
            {QStringLiteral("address_country"),
             {QStringLiteral("Nation"), QStringLiteral("Nationality"), QStringLiteral("Land")}},
            {QStringLiteral("phone"),
             {QStringLiteral("Telephone"), QStringLiteral("Phone number"), QStringLiteral("Tel"),
              QStringLiteral("Telefon")}},
            {QStringLiteral("email"),
             {QStringLiteral("Mail"), QStringLiteral("E-mail address"), QStringLiteral("Email address")}},
            {QStringLiteral("birthday"),
             {QStringLiteral("Date of birth"), QStringLiteral("Birth date"), QStringLiteral("Birthdate"),
              QStringLiteral("Geburtsdatum")}},
            {QStringLiteral("club_id"), {QStringLiteral("Club name"), QStringLiteral("Verein")}},
            {QStringLiteral("lic_code"),
             {QStringLiteral("Licence"), QStringLiteral("License"), QStringLiteral("License number"),
              QStringLiteral("Lizenz"), QStringLiteral("Lizenznummer")}},
            {QStringLiteral("pilot_nr"),
             {QStringLiteral("Car number"), QStringLiteral("Start number"), QStringLiteral("Race number"),
              QStringLiteral("Startnummer")}},
            {QStringLiteral("section_id"), {QStringLiteral("Class"), QStringLiteral("Klasse")}},
            {QStringLiteral("team_id"), {QStringLiteral("Team name")}},
            {QStringLiteral("frequency_1"), {QStringLiteral("Frequency"), QStringLiteral("Freq")}},
        };
        // The transponders: the first one also by the plain word and its
        // number forms ("Transponder", "Transponder no.", "TX"), each one by
        // its slot ("Transponder 2", "Transponder no. 2", "TX2").
        for (int slot = 1; slot <= 4; ++slot) {
            // "Transpondernummer" needs its own form: PlainForm shortens a number word only when
            // it stands alone, so this compound stays whole, while "Transponder number 2" becomes
            // "transpondernr2".
            QStringList forms{QStringLiteral("Transponder %1").arg(slot),
                              QStringLiteral("Transponder number %1").arg(slot),
                              QStringLiteral("Transponder id %1").arg(slot), QStringLiteral("TX %1").arg(slot),
                              QStringLiteral("Transpondernummer %1").arg(slot)};
            // Only slot 1 takes the forms without a digit; given to every slot, a single
            // "Transponder" column would fit all four fields.
            if (slot == 1)
                forms << QStringLiteral("Transponder") << QStringLiteral("Transponder number")
                      << QStringLiteral("Transponder id") << QStringLiteral("TX")
                      << QStringLiteral("Transpondernummer");
            map.insert(QStringLiteral("transponder_id%1").arg(slot), forms);
        }
        return map;
    }();
    return names;
}

// Expects a word already case-folded, as PlainForm passes it; "No" in capitals would not be found.
bool IsFieldNumberWord(const QString &word)
{
    static const QStringList words{QStringLiteral("no"),     QStringLiteral("nr"),    QStringLiteral("num"),
                                   QStringLiteral("number"), QStringLiteral("nummer"), QStringLiteral("numero")};
    return words.contains(word);
}

} // namespace

namespace FieldMatching {

// Reduces a name to its words run together, without case, spaces or punctuation, and with every
// number word written "nr". "Transponder no. 2" splits into "transponder", "no" and "2" and gives
// "transpondernr2", the same as "Transponder #2". A name without letters, digits or number signs
// gives an empty string.
QString PlainForm(const QString &name)
{
    // Words are runs of letters or of digits; "#" is a word of its own.
    QString plain;
    QString word;
    bool wordIsDigits = false;
    // Closes the current word and adds it to the result. With no word open it does nothing, so
    // several separators in a row are harmless.
    const auto endWord = [&] {
        if (!word.isEmpty())
            plain += IsFieldNumberWord(word) ? QStringLiteral("nr") : word;
        word.clear();
    };
    // Case folding keeps "ß" as it is: it is read as "ss", as in "Strasse".
    QString folded = name.toCaseFolded();
    folded.replace(QChar(0x00DF), QStringLiteral("ss")).replace(QChar(0x1E9E), QStringLiteral("ss"));
    for (const QChar c : std::as_const(folded)) {
        if (c == u'#' || c == QChar(0x2116)) { // # and the numero sign
            endWord();
            plain += QStringLiteral("nr");
        } else if (c.isDigit()) {
            // A change between digits and letters ends the word even without a separator. In "No2"
            // this frees "no" to become "nr", giving "nr2" just as "No. 2" does.
            if (!wordIsDigits)
                endWord();
            wordIsDigits = true;
            word += c;
        } else if (c.isLetter()) {
            if (wordIsDigits)
                endWord();
            wordIsDigits = false;
            word += c;
        } else {
            endWord();
        }
    }
    // The last word has no separator after it and would be lost without this call.
    endWord();
    return plain;
}

// Collects all spellings under which a column may stand for this field: its caption, its database
// name and its everyday names, if it has some.
QStringList PlainFormsOf(const TMatchItem &destination)
{
    QStringList forms{PlainForm(destination.Caption), PlainForm(destination.FieldName)};
    for (const QString &name : FieldEverydayNames().value(destination.FieldName))
        forms << PlainForm(name);
    // An empty form would otherwise match a column whose name is nothing but punctuation, as that
    // also reduces to an empty string.
    forms.removeAll(QString());
    forms.removeDuplicates();
    return forms;
}

// Works in two passes, so that a column bearing one field's caption is not first taken by a looser
// form of another field earlier in the list. Pairs that already exist are kept and not counted,
// which allows a call after ApplyMapping to fill what is left.
int AutoMatch(TFieldNames &columns, TMatchList &matches)
{
    int paired = 0;
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *destination = matches.GetItem(i);
        if (!destination || !destination->Source.isEmpty())
            continue;
        TFieldItem *column = columns.FindUnassigned(destination->Caption);
        if (column && AddMatch(*destination, *column))
            ++paired;
    }
    // The columns left: by the plain forms of the fields still free.
    for (int i = 0; i < matches.GetCount(); ++i) {
        TMatchItem *destination = matches.GetItem(i);
        if (!destination || !destination->Source.isEmpty())
            continue;
        // Built once per destination, outside the column loop, since each form takes a full pass
        // of PlainForm.
        const QStringList forms = PlainFormsOf(*destination);
        for (int c = 0; c < columns.Count(); ++c) {
            TFieldItem *column = columns.Get(c);
            if (column && !column->Assigned && forms.contains(PlainForm(column->Name))) {
                if (AddMatch(*destination, *column))
                    ++paired;
                // A destination takes one column, the first free one in column order; further
                // columns that fit stay free for later destinations.
                break;
            }
        }
    }
    return paired;
}

// Sets both sides of a pair together: the destination stores the column's name and the column is
// flagged as taken. If either side is already in use, neither is changed.
bool AddMatch(TMatchItem &destination, TFieldItem &column)
{
    if (!destination.Source.isEmpty() || column.Assigned)
        return false;
    destination.Source = column.Name;
    column.Assigned = true;
    return true;
}

bool RemoveMatch(TFieldNames &columns, TMatchItem &destination)
{
    if (destination.Source.isEmpty())
        return false;
    // Has to precede the clear below, because the stored name is the only link back to the column.
    columns.Unassign(destination.Source);
    destination.Source.clear();
    return true;
}

// Goes through the mapping in its own order and leaves existing pairs alone. Entries that fail are
// skipped, so the result may be smaller than the mapping's count.
int ApplyMapping(const TImportMapping &mapping, TFieldNames &columns, TMatchList &matches,
                 QStringList *unplaced)
{
    int paired = 0;
    for (int i = 0; i < mapping.Count(); ++i) {
        const TMapItem *item = mapping.Get(i);
        if (!item)
            continue;
        TFieldItem *column = columns.FindUnassigned(item->SourceField);
        if (!column)
            continue; // the file has no such column (or it is paired already)
        // The column exists from here on, so a failure means the destination is not in the list or
        // already matched. The column then stays unassigned and can still be paired by AutoMatch.
        TMatchItem *destination = matches.FindUnmatched(item->DestinationField);
        if (!destination || !AddMatch(*destination, *column)) {
            // Entries are appended without clearing the list first, in the form "Name: source ->
            // destination"; passing null drops the report.
            if (unplaced)
                unplaced->append(item->Name + QStringLiteral(": ") + item->SourceField
                                 + QStringLiteral(" -> ") + item->DestinationField);
            continue;
        }
        ++paired;
    }
    return paired;
}

} // namespace FieldMatching
