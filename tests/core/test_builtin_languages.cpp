// The four built-in language files held against each other: the file format,
// the same ids in every file, the placeholders of every text kept in the
// translation, and no text left in English where the language has a word of
// its own.

#include "core/Language.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the language files in two ways, with a strict reader of its own and with the program's
// TCore_LanguageManager. ReadLanguageFile turns a file into a TLanguageFile and stops at the first
// fault, so a test has to look at the error before it uses the texts. The first test looks up
// every English id in each translation; Placeholders, HasNoWords and the word lists decide what
// must match and what may stay the same. It then goes the other way, for ids that English lacks.
// Both tests take their files from Translations(), where English has no row because it is the
// reference.
const QString kLanguages = QStringLiteral(QOR_DATA_DIR "/Languages/");

struct TText {
    QString name;
    QString text; // as written in the file, escapes and all
};

struct TLanguageFile {
    QString error; // empty when the file is well formed
    // Keyed by the numeric id, so a walk over it reports failures in ascending id order, whatever
    // the order in the file. After an error it holds just the lines read before the fault.
    QMap<uint32_t, TText> texts;
    QMap<QString, QString> metadata;
};

// Reads a file strictly by the format the program writes: UTF-16 LE with its
// mark, CR LF line ends, [Metadata] first, then sections of id lines
// "0x<HEX>|TXT_<NAME>=<text>", each block ended by a blank line.
TLanguageFile ReadLanguageFile(const QString &fileName) {
    TLanguageFile result;
    QFile file(kLanguages + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot be read");
        return result;
    }
    const QByteArray bytes = file.readAll();
    // The even size rules out half a UTF-16 unit at the end, so the division below loses nothing.
    // An empty file fails here too, for want of the mark.
    if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 != 0) {
        result.error = QStringLiteral("not UTF-16 LE with byte-order mark");
        return result;
    }
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    // Has to come before the split: a lone LF would otherwise stay inside a line and show up later
    // as a misleading error about its content.
    if (text.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]")))) {
        result.error = QStringLiteral("a line does not end in CR LF");
        return result;
    }
    // The name cannot contain "=", so the text starts after the first one and may hold more:
    // "0x1F|TXT_A=b=c" gives 1F, A and "b=c". Lower-case hex digits do not match.
    static const QRegularExpression idLine(QStringLiteral(R"(^0x([0-9A-F]+)\|TXT_([A-Za-z0-9_]+)=(.*)$)"));
    static const QRegularExpression header(QStringLiteral(R"(^\[[^\]]+\]$)"));
    QString section;
    int lineNumber = 0;
    for (const QString &line : text.split(QStringLiteral("\r\n"))) {
        ++lineNumber;
        const QString where = QStringLiteral("line %1: ").arg(lineNumber);
        if (lineNumber == 1 && line != QStringLiteral("[Metadata]")) {
            result.error = where + QStringLiteral("[Metadata] does not come first");
            return result;
        }
        if (line.isEmpty())
            continue;
        // Tested before the metadata branch, so that the next header ends [Metadata]. Otherwise
        // every later line would be stored as metadata.
        if (header.match(line).hasMatch()) {
            section = line;
            continue;
        }
        if (section == QStringLiteral("[Metadata]")) {
            // Splits at the first "=" and keeps any others in the value: "Key=a=b" gives "a=b". A
            // repeated key keeps its last value.
            result.metadata.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
            continue;
        }
        const QRegularExpressionMatch match = idLine.match(line);
        if (!match.hasMatch()) {
            result.error = where + QStringLiteral("not a text line: ") + line;
            return result;
        }
        const uint32_t id = match.captured(1).toUInt(nullptr, 16);
        // QMap::insert would silently replace the earlier text. The numbers are compared, not
        // their spelling, so 0x6B and 0x06B are the same id.
        if (result.texts.contains(id)) {
            result.error = where + QStringLiteral("id 0x%1 a second time").arg(id, 0, 16);
            return result;
        }
        result.texts.insert(id, {match.captured(2), match.captured(3)});
    }
    return result;
}

// The placeholders of a text in their order: %s, %d, %x and the like,
// "[$...]" fields, "{n}" and the line-break escape.
QStringList Placeholders(const QString &text) {
    // "%%" is matched as one placeholder, so in "%%d" the d is plain text and not a "%d". The line
    // break is the two characters backslash and n, as they stand in the file.
    static const QRegularExpression placeholder(QStringLiteral(R"(%[-+ 0#]*[0-9]*(?:\.[0-9]+)?[sdxXuf%]|\[\$[^\]]*\]|\{[0-9]+\}|\\n)"));
    QStringList found;
    // Repeats are kept and the order is that of the text, so comparing two lists also catches a
    // lost second "%s" or a swapped pair.
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found << it.next().captured(0);
    return found;
}

// A text without a word to translate: numbers, signs and placeholders only.
bool HasNoWords(const QString &text) {
    // Placeholders go first because their letters would pass for words: the escape in "1\nA" puts
    // an n next to the A. What is left counts as a word from two ASCII letters in a row, so "%d x
    // %d" has none and "%d km" has one.
    QString rest = text;
    for (const QString &placeholder : Placeholders(text))
        rest.remove(placeholder);
    return !rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")));
}

// Names, codes and units that stay as they are in every language.
const QSet<QString> kNamesEverywhere = {
    QStringLiteral("AMB20"), QStringLiteral("AMBrc"), QStringLiteral("AMBrc3"), QStringLiteral("AMBrc4"),
    QStringLiteral("GiroZ"), QStringLiteral("Ha-VIS RFID"), QStringLiteral("I-Lap"),
    QStringLiteral("Kyosho IC-Tag"), QStringLiteral("Kyosho LapZ"), QStringLiteral("RfLapCounter"),
    QStringLiteral("RobiLap"), QStringLiteral("SPRacing"), QStringLiteral("ZoVOV"), QStringLiteral("EFRA"),
    QStringLiteral("QOR Update Server"), QStringLiteral("TCP/IP"), QStringLiteral("USB"), QStringLiteral("MHz"),
    QStringLiteral("OK"), QStringLiteral("Id"), QStringLiteral("Info"), QStringLiteral("Logo"),
    QStringLiteral("Pos."), QStringLiteral("Nitro"), QStringLiteral("Kart"), QStringLiteral("Junior"),
    QStringLiteral("Senior"), QStringLiteral("Sponsor"), QStringLiteral("Standard"), QStringLiteral("Top / Plus"),
    QStringLiteral("[Pixel]"), QStringLiteral("min:s"), QStringLiteral("min."), QStringLiteral("kB"),
    QStringLiteral("kB/s")};

// The words are compared with the whole English text, case included: "Normal" does not cover
// "normal", and "Transponder" does not cover "Transponder 1".
struct TTranslation {
    const char *file;
    const char *iso2;
    // English words that are the same word in this language.
    QSet<QString> sameWords;
};

const std::vector<TTranslation> &Translations() {
    static const std::vector<TTranslation> translations = {
        {"Language_German.lng", "DE",
         {"Countdown", "Countdown (s)", "Decoder", "Details", "E-Mail", "Export", "Import", "Index", "Information",
          "Limit", "Name", "Nat.", "Normal", "Normal, linear", "normal", "Pause", "Person", "Phase", "Port",
          "Position", "Start", "Start in", "Status", "Team", "Teams", "Text", "Tickets: %d", "Top 10", "Training",
          "Transponder", "Transponder 1", "Transponder 2", "Transponder 3", "Transponder 4", "Trend", "Version",
          "Watchdog", "Web"}},
        {"Language_Italian.lng", "IT",
         {"Club", "Countdown", "Countdown (s)", "Decoder", "File", "No", "Off-road", "Offset", "On-road", "Radio",
          "Record", "Sport", "Stock car", "Stop and go", "Transponder", "Transponder 1", "Transponder 2",
          "Transponder 3", "Transponder 4", "Warm-up", "Watchdog", "Web"}},
        {"Language_French.lng", "FR",
         {"Cascade", "Centre", "Club", "Clubs", "Code", "Configuration", "Configuration...", "Confirmation",
          "Contact", "Corrections", "Date", "Description", "Export", "Import", "Index", "Information", "Interface",
          "Interfaces...", "Introduction", "Licence", "Localisation", "Message", "Messages", "Nat.", "Normal",
          "normal", "Options", "Orientation", "Page", "Participants", "Pause", "Performance", "Phase", "Pixels",
          "pixels", "Points", "Port", "Portrait", "Position", "Radio", "Record", "Records", "Section", "Sections",
          "Source", "Style", "Styles", "Top 10", "Total", "Type", "Version", "Visible"}},
    };
    return translations;
}

// Only the digits are put in upper case, so 0x6b prints as "0x6B", the spelling used in the files,
// and can be searched for there.
std::string Id(uint32_t id) {
    return "0x" + QString::number(id, 16).toUpper().toStdString();
}

} // namespace

TEST(BuiltInLanguages, EveryFileHasTheTextsOfTheEnglishOneWithTheirPlaceholders) {
    const TLanguageFile english = ReadLanguageFile(QStringLiteral("Language_English.lng"));
    ASSERT_TRUE(english.error.isEmpty()) << english.error.toStdString();
    // The checks below run once per English text, so a nearly empty English file would let them
    // pass without comparing much.
    ASSERT_GT(english.texts.size(), 1000);
    for (const TTranslation &language : Translations()) {
        SCOPED_TRACE(language.file);
        const TLanguageFile file = ReadLanguageFile(QString::fromLatin1(language.file));
        // Ends the whole test, so the languages after an unreadable file are not compared in that
        // run.
        ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
        EXPECT_EQ(file.metadata.value(QStringLiteral("ISO2")), QString::fromLatin1(language.iso2));
        EXPECT_TRUE(file.metadata.contains(QStringLiteral("Version")));

        int leftInEnglish = 0;
        for (auto it = english.texts.cbegin(); it != english.texts.cend(); ++it) {
            const auto found = file.texts.find(it.key());
            if (found == file.texts.cend()) {
                // Does not end the test, so one run lists all the gaps. The continue is needed
                // because there is no entry to compare.
                ADD_FAILURE() << Id(it.key()) << " " << it->name.toStdString() << " is missing";
                continue;
            }
            EXPECT_EQ(found->name, it->name) << Id(it.key());
            EXPECT_FALSE(found->text.trimmed().isEmpty()) << Id(it.key());
            EXPECT_EQ(Placeholders(found->text), Placeholders(it->text))
                << Id(it.key()) << ": \"" << it->text.toStdString() << "\" / \"" << found->text.toStdString() << "\"";
            // Judged by the English text and per language: "Decoder" may stay in German and
            // Italian, but fails in French, whose list does not have it.
            const bool mayStay = HasNoWords(it->text) || kNamesEverywhere.contains(it->text)
                                 || language.sameWords.contains(it->text);
            if (found->text == it->text && !mayStay) {
                ++leftInEnglish;
                ADD_FAILURE() << Id(it.key()) << " is still English: \"" << it->text.toStdString() << "\"";
            }
        }
        // The loop above cannot see ids that exist only in the translation; the two together
        // require the same set of ids.
        for (auto it = file.texts.cbegin(); it != file.texts.cend(); ++it)
            EXPECT_TRUE(english.texts.contains(it.key())) << Id(it.key()) << " is not in the English file";
        EXPECT_EQ(leftInEnglish, 0);
    }
}

// The program reads each file whole, without a duplicate, and shows the
// translation, not the English text or a bare id.
TEST(BuiltInLanguages, TheProgramReadsEveryFile) {
    TCore_LanguageManager english;
    ASSERT_TRUE(english.LoadFromFile(kLanguages + QStringLiteral("Language_English.lng")));
    for (const TTranslation &language : Translations()) {
        SCOPED_TRACE(language.file);
        QStringList reports;
        // Collects what the manager reports while loading. The list is captured by reference and
        // declared first, so it outlives the manager.
        TCore_LanguageManager table([&reports](const QString &message) { reports << message; });
        ASSERT_TRUE(table.LoadFromFile(kLanguages + QString::fromLatin1(language.file)));
        // Loading may succeed and still report something; here the load has to be silent as well.
        EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();
        EXPECT_EQ(table.Entries().size(), english.Entries().size());
        // "Close" of the common buttons is translated everywhere.
        EXPECT_NE(table.GetText(0x6B), english.GetText(0x6B));
        // A bare id would also differ from the English text and pass the check above, so it is
        // ruled out separately.
        EXPECT_FALSE(table.GetText(0x6B).startsWith(QStringLiteral("0x")));
    }
}
