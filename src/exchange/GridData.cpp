#include "exchange/GridData.h"

#include "common/DateTimeFormat.h"
#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/Security.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "exchange/XlsFile.h"
#include "model/Parameter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Texts of this unit.
constexpr int kTextTooManyRecords = TextId(0x31A0);
constexpr int kTextTooManyColumns = TextId(0x31A1);
constexpr int kTextCellTooLong = TextId(0x31A2);
constexpr int kTextNotWritten = TextId(0x31A3);
constexpr int kTextNotReadable = TextId(0x3190);
constexpr int kTextNotText = TextId(0x3147);
constexpr int kTextFileTooLarge = TextId(0x314B);
constexpr int kTextRecordTooLong = TextId(0x314C);
constexpr int kTextTooManyFileColumns = TextId(0x314D);
constexpr int kTextTooManyCells = TextId(0x314E);
constexpr int kTextTooManyFileRecords = TextId(0x3158);
constexpr int kTextTooManyChars = TextId(0x314F);
constexpr int kTextRowsBelowBlank = TextId(0x315D);
constexpr int kTextRowBelowBlank = TextId(0x315E);

// The export kind of the general rule (no licence field excluded).
constexpr int kExportKindGeneral = 18;

// Excel 97-2003 limits: one header row above the records.
constexpr int kMaxExcelRecords = TXlsWriter::kMaxRows - 1;
constexpr int kMaxExcelColumns = TXlsWriter::kMaxColumns;
constexpr int kMaxExcelCellLength = TXlsWriter::kMaxCellLength;

// Day 0 of the program's date values.
QDate ZeroDate() {
    return QDate(1899, 12, 30);
}

QString TextOf(const ITextSource *texts, int id, const char *english) {
    return TextOr(texts, id, QString::fromUtf8(english));
}

QString NativeName(const QString &fileName) {
    return QDir::toNativeSeparators(fileName);
}

bool IsBlank(QChar c) {
    return c.unicode() <= 0x20;
}

bool IsLineBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// A control character that no text file of a table holds (tab, line
// breaks, form feed, vertical tab and the end-of-file mark of old editors
// may); a NUL or a bell is what a binary file gives when read as text.
bool IsBinaryControl(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0x20)
        return u == 0x7F || u == 0xFFFE || u == 0xFFFF;
    return u != u'\t' && u != u'\n' && u != u'\r' && u != 0x0B && u != 0x0C && u != 0x1A;
}

// Whether the text holds such a control character (unless they are
// allowed) or half a surrogate pair (which bytes that are no UTF-16 text
// give when read as UTF-16).
bool HoldsBinaryControl(const QString &text, bool controlsAllowed = false) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || (!controlsAllowed && IsBinaryControl(c)))
            return true;
    }
    return false;
}

// The Unicode byte-order mark the bytes begin with. Its writer put it there
// to say that text follows, as the program's own table files do; no binary
// file (a workbook, an archive, a picture) begins with one.
enum class TTextMark { None, Utf16, Utf8 };

TTextMark TextMarkOf(const QByteArray &bytes) {
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes.at(i)); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)))
        return TTextMark::Utf16;
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return TTextMark::Utf8;
    return TTextMark::None;
}

// Whether the bytes are text by their mark: well-formed UTF-8 behind the
// UTF-8 mark. (UTF-16 behind its mark is checked on the decoded text.)
bool IsMarkedUtf8(const QByteArray &bytes) {
    return TextCodec::IsValidUtf8(QByteArray::fromRawData(bytes.constData() + 3, bytes.size() - 3));
}

// The characters a spreadsheet takes as the start of a formula.
bool StartsFormula(QChar c) {
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// A number, with a sign, decimal mark, exponent or time separators
// ("-3", "+1.5", "-1,5", "2e-3", "-00:01:23.456"): data that a spreadsheet
// reads as a value, never as a formula.
bool IsPlainNumber(const QString &text) {
    static const QRegularExpression number(QRegularExpression::anchoredPattern(
        QStringLiteral("[+-]?([0-9]+([.,:][0-9]+)*|[.,][0-9]+)([eE][+-]?[0-9]+)?")));
    return number.match(text).hasMatch();
}

QString TrimBlanks(const QString &text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && IsBlank(text.at(begin)))
        ++begin;
    while (end > begin && IsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString StripQuotes(const QString &text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('"'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('"'))
        --end;
    return text.mid(begin, end - begin);
}

// One pair of enclosing double quotes taken off ("Müller" gives Müller); a
// quote at one end only belongs to the value and stays.
QString StripEnclosingQuotes(const QString &text) {
    if (text.size() >= 2 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"'))
        return text.mid(1, text.size() - 2);
    return text;
}

QString WithoutCrLf(QString text) {
    text.remove(QStringLiteral("\r\n"));
    return text;
}

bool IsNumericType(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// --- Numbers ------------------------------------------------------------------

// A variant as a 64-bit integer: numbers (reals rounded half to even), texts
// in decimal (or hexadecimal after "$" or "0x") and texts holding a real
// number.
std::optional<int64_t> ToInt64(const QVariant &value) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (IsNumericType(value)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                return std::nullopt;
            return static_cast<int64_t>(std::nearbyint(d));
        }
        if (value.typeId() == QMetaType::ULongLong)
            return static_cast<int64_t>(value.toULongLong());
        return value.toLongLong();
    }
    if (value.typeId() != QMetaType::QString && !value.canConvert<QString>())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong whole = text.toLongLong(&ok, 10);
    if (ok)
        return whole;
    const qulonglong big = text.toULongLong(&ok, 10);
    if (ok)
        return static_cast<int64_t>(big);
    QString hex = text;
    bool negative = false;
    if (hex.startsWith(QLatin1Char('-')) || hex.startsWith(QLatin1Char('+'))) {
        negative = hex.startsWith(QLatin1Char('-'));
        hex.remove(0, 1);
    }
    if (hex.startsWith(QLatin1Char('$')))
        hex.remove(0, 1);
    else if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex.remove(0, 2);
    else
        hex.clear();
    if (!hex.isEmpty() && hex.size() <= 16) {
        const qulonglong h = hex.toULongLong(&ok, 16);
        if (ok)
            return negative ? -static_cast<int64_t>(h) : static_cast<int64_t>(h);
    }
    const double d = text.toDouble(&ok); // QString::toDouble is locale-free
    if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18)
        return static_cast<int64_t>(std::nearbyint(d));
    return std::nullopt;
}

std::optional<int32_t> ToInt32(const QVariant &value) {
    const std::optional<int64_t> wide = ToInt64(value);
    if (!wide || *wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(*wide);
}

std::optional<uint32_t> ToCardinal(const QVariant &value) {
    const std::optional<int64_t> wide = ToInt64(value);
    if (!wide)
        return std::nullopt;
    return static_cast<uint32_t>(static_cast<uint64_t>(*wide) & 0xFFFFFFFFu);
}

// --- Booleans -----------------------------------------------------------------

std::optional<bool> ToBoolean(const QVariant &value, const TGridFormat &format) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (IsNumericType(value))
        return value.toDouble() != 0.0;
    const QString text = value.toString().trimmed();
    if (text == QLatin1String("0"))
        return false;
    if (text == QLatin1String("1"))
        return true;
    if (!format.FalseWord.isEmpty() && text.compare(format.FalseWord.trimmed(), Qt::CaseInsensitive) == 0)
        return false;
    if (!format.TrueWord.isEmpty() && text.compare(format.TrueWord.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const bool result = TextToBool(text, false, &ok);
    if (ok)
        return result;
    return std::nullopt;
}

// --- Dates and times ----------------------------------------------------------

// The order in which the pattern names its parts (letters, lower case), e.g.
// "dmy" for "DD.MM.YYYY".
QString PartOrder(const QString &pattern, const QString &letters) {
    QString order;
    bool quoted = false;
    QChar quote;
    for (QChar c : pattern) {
        if (quoted) {
            if (c == quote)
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quoted = true;
            quote = c;
            continue;
        }
        const QChar lower = c.toLower();
        if (letters.contains(lower) && !order.contains(lower))
            order += lower;
    }
    return order;
}

// The digit groups of a text whose parts stand between separators: the
// given separator or any character that is neither a letter nor a digit.
// None when the text holds a letter or nothing.
std::optional<QStringList> DigitGroups(const QString &text) {
    QStringList groups;
    QString current;
    for (QChar c : text.trimmed()) {
        if (c.isDigit() && c.unicode() < 0x80) {
            current += c;
        } else if (c.isLetter()) {
            return std::nullopt;
        } else {
            if (current.isEmpty())
                return std::nullopt; // two separators in a row, or one in front
            groups << current;
            current.clear();
        }
    }
    if (current.isEmpty())
        return std::nullopt;
    groups << current;
    return groups;
}

int FullYear(const QString &digits) {
    const int year = digits.toInt();
    if (digits.size() > 2)
        return year;
    // Two-digit years fall within fifty years of today.
    const int thisYear = QDate::currentDate().year();
    int full = (thisYear / 100) * 100 + year;
    if (full > thisYear + 50)
        full -= 100;
    else if (full <= thisYear - 50)
        full += 100;
    return full;
}

std::optional<QDate> ParseDate(const QString &text, const QString &pattern, QChar separator) {
    QString normalized = text.trimmed();
    if (!separator.isNull() && !separator.isLetterOrNumber())
        normalized.replace(separator, QLatin1Char('.'));
    const std::optional<QStringList> groups = DigitGroups(normalized);
    if (!groups || groups->size() != 3)
        return std::nullopt;
    QString order = PartOrder(pattern, QStringLiteral("dmy"));
    if (order.size() != 3)
        order = QStringLiteral("dmy");
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString &group = groups->at(i);
        switch (order.at(i).unicode()) {
        case 'd':
            if (group.size() > 2)
                return std::nullopt;
            day = group.toInt();
            break;
        case 'm':
            if (group.size() > 2)
                return std::nullopt;
            month = group.toInt();
            break;
        default:
            if (group.size() > 4)
                return std::nullopt;
            year = FullYear(group);
            break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QTime> ParseTime(const QString &text, QChar separator) {
    QString normalized = text.trimmed();
    if (!separator.isNull() && !separator.isLetterOrNumber())
        normalized.replace(separator, QLatin1Char(':'));
    const std::optional<QStringList> groups = DigitGroups(normalized);
    if (!groups || groups->size() < 2 || groups->size() > 4)
        return std::nullopt;
    for (int i = 0; i < std::min<int>(3, groups->size()); ++i) {
        if (groups->at(i).size() > 2)
            return std::nullopt;
    }
    const int hour = groups->at(0).toInt();
    const int minute = groups->at(1).toInt();
    const int second = groups->size() > 2 ? groups->at(2).toInt() : 0;
    int msec = 0;
    if (groups->size() > 3) {
        const QString ms = groups->at(3).left(3).leftJustified(3, QLatin1Char('0'));
        msec = ms.toInt();
    }
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// The day of a date value: a date, a date-time, a day number (day 0 is
// 30.12.1899) or a text in the pattern.
std::optional<QDate> ToDate(const QVariant &value, const TGridFormat &format) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().isValid() ? std::optional<QDate>(value.toDate()) : std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        return when.isValid() ? std::optional<QDate>(when.date()) : std::nullopt;
    }
    if (IsNumericType(value) && value.typeId() != QMetaType::Bool) {
        const double days = value.toDouble();
        if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
            return std::nullopt;
        return ZeroDate().addDays(static_cast<qint64>(std::floor(days)));
    }
    return ParseDate(value.toString(), format.DateFormat, format.DateSeparator);
}

std::optional<QTime> ToTime(const QVariant &value, const TGridFormat &format) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QTime)
        return value.toTime().isValid() ? std::optional<QTime>(value.toTime()) : std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime when = value.toDateTime();
        return when.isValid() ? std::optional<QTime>(when.time()) : std::nullopt;
    }
    if (IsNumericType(value) && value.typeId() != QMetaType::Bool) {
        const double days = value.toDouble();
        if (!std::isfinite(days))
            return std::nullopt;
        const double fraction = days - std::floor(days);
        const int msecs = static_cast<int>(std::llround(fraction * 86400000.0)) % 86400000;
        return QTime::fromMSecsSinceStartOfDay(msecs);
    }
    return ParseTime(value.toString(), format.TimeSeparator);
}

// --- Frequencies --------------------------------------------------------------

QString WithoutDecimalMarks(QString text) {
    text.remove(QLatin1Char('.'));
    text.remove(QLatin1Char(','));
    return text;
}

std::optional<uint32_t> FrequencyOfText(const QVariant &value) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (IsNumericType(value))
        return ToCardinal(value);
    return ToCardinal(WithoutDecimalMarks(value.toString().trimmed()));
}

// --- Text files -----------------------------------------------------------------

// Splits a whole text into records of fields. A field that starts (after
// blanks) with a double quote runs to its closing quote; "" inside stands for
// one quote, and separators and line breaks inside stay in the field. A
// quote that is never closed is taken as plain text. Fields outside quotes
// lose their blanks at both ends. Empty lines give no record. A record's
// last field is dropped when the line ends with a separator.
//
// A record longer than the limit ends the scan (TooLong) before a field of
// it is copied out, so a huge line costs no more than the text it lies in.
class TFieldScanner {
public:
    TFieldScanner(const QString &text, QChar separator, int recordLimit = std::numeric_limits<int>::max())
        : m_text(text), m_separator(separator), m_limit(recordLimit) {}

    // The next record; false at the end of the text and for a record longer
    // than the limit.
    bool Next(QStringList &fields) {
        fields.clear();
        // Empty lines give no record.
        while (m_pos < m_text.size() && IsLineBreak(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos >= m_text.size() || m_tooLong)
            return false;
        m_recordStart = m_pos;
        for (;;) {
            bool endOfRecord = false;
            bool trailingEmpty = false;
            fields << ReadField(endOfRecord, trailingEmpty);
            if (m_tooLong) {
                fields.clear();
                return false;
            }
            if (endOfRecord) {
                if (trailingEmpty)
                    fields.removeLast();
                return true;
            }
        }
    }

    // Whether the scan stopped at a record longer than the limit.
    bool TooLong() const { return m_tooLong; }
    // The line (from 1) on which the last record read, or the one too long,
    // starts.
    int RecordLine() const {
        int line = 1;
        for (int i = 0; i < m_recordStart && i < m_text.size(); ++i) {
            const QChar c = m_text.at(i);
            const bool lf = c == QLatin1Char('\n');
            const bool loneCr = c == QLatin1Char('\r') && (i + 1 >= m_text.size() || m_text.at(i + 1) != QLatin1Char('\n'));
            if (lf || loneCr)
                ++line;
        }
        return line;
    }

private:
    // Whether the record reaches past the limit at pos.
    bool Beyond(int pos) const { return pos - m_recordStart > m_limit; }

    // Reads one field and the separator or line break after it.
    QString ReadField(bool &endOfRecord, bool &trailingEmpty) {
        const int start = m_pos;
        int pos = m_pos;
        while (pos < m_text.size() && IsBlank(m_text.at(pos)) && !IsLineBreak(m_text.at(pos)) &&
               m_text.at(pos) != m_separator)
            ++pos;
        if (pos < m_text.size() && m_text.at(pos) == QLatin1Char('"')) {
            QString value;
            if (ReadQuoted(pos + 1, value, endOfRecord))
                return value;
        }
        if (m_tooLong)
            return QString();
        // A bare field: up to the next separator or line break.
        pos = start;
        while (pos < m_text.size() && m_text.at(pos) != m_separator && !IsLineBreak(m_text.at(pos)))
            ++pos;
        if (Beyond(pos)) {
            m_tooLong = true;
            return QString();
        }
        const QString value = TrimBlanks(m_text.mid(start, pos - start));
        FinishField(pos, endOfRecord);
        trailingEmpty = endOfRecord && value.isEmpty() && start > 0 && start - 1 < m_text.size() &&
                        m_text.at(start - 1) == m_separator;
        return value;
    }

    // From just after an opening quote; false when the quote is never
    // closed (the field is then read bare).
    bool ReadQuoted(int pos, QString &value, bool &endOfRecord) {
        const int start = pos;
        value.clear();
        // Past the limit the value is no longer kept: the scan only looks
        // for the closing quote, which makes the record too long (no quote
        // at all: the field is read bare, within the limit or not).
        bool beyond = false;
        while (pos < m_text.size()) {
            const QChar c = m_text.at(pos);
            beyond = beyond || Beyond(pos);
            if (c != QLatin1Char('"')) {
                // Past a quote that was never closed, no later one closes.
                if (pos >= m_noCloseFrom)
                    return false;
                if (!beyond)
                    value += c;
                ++pos;
                continue;
            }
            if (pos + 1 < m_text.size() && m_text.at(pos + 1) == QLatin1Char('"')) {
                if (!beyond)
                    value += QLatin1Char('"');
                pos += 2;
                continue;
            }
            if (beyond) {
                m_tooLong = true;
                value.clear();
                return true;
            }
            // The closing quote: anything up to the separator or line end is
            // kept as written (blanks dropped), as spreadsheet programs do.
            ++pos;
            const int rest = pos;
            while (pos < m_text.size() && m_text.at(pos) != m_separator && !IsLineBreak(m_text.at(pos)))
                ++pos;
            if (Beyond(pos)) {
                m_tooLong = true;
                value.clear();
                return true;
            }
            value += TrimBlanks(m_text.mid(rest, pos - rest));
            FinishField(pos, endOfRecord);
            return true;
        }
        m_noCloseFrom = std::min(m_noCloseFrom, start);
        return false;
    }

    // Steps over the separator or the line break at pos.
    void FinishField(int pos, bool &endOfRecord) {
        if (pos >= m_text.size()) {
            m_pos = pos;
            endOfRecord = true;
            return;
        }
        if (m_text.at(pos) == m_separator) {
            m_pos = pos + 1;
            // A separator right before the line end ends the record too.
            endOfRecord = m_pos >= m_text.size() || IsLineBreak(m_text.at(m_pos));
            if (endOfRecord)
                StepOverLineBreak();
            return;
        }
        m_pos = pos;
        StepOverLineBreak();
        endOfRecord = true;
    }

    void StepOverLineBreak() {
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\r'))
            ++m_pos;
        if (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char('\n'))
            ++m_pos;
    }

    const QString &m_text;
    QChar m_separator;
    int m_limit;
    int m_pos = 0;
    int m_recordStart = 0;
    bool m_tooLong = false;
    // From here on every run of quotes has an even length (a quote opened
    // before it found no end), so a quote opened later cannot close past
    // its own run either. Keeps unbalanced files linear.
    int m_noCloseFrom = std::numeric_limits<int>::max();
};

} // namespace

// --- TFieldNames --------------------------------------------------------------

TFieldNames::TFieldNames() = default;
TFieldNames::~TFieldNames() = default;

int TFieldNames::Add(const QString &name) {
    auto item = std::make_unique<TFieldItem>();
    item->Name = name;
    item->Position = Count() + 1;
    m_items.push_back(std::move(item));
    return Count() - 1;
}

void TFieldNames::RemoveLast() {
    if (!m_items.empty())
        m_items.pop_back();
}

void TFieldNames::Clear() {
    m_items.clear();
}

TFieldItem *TFieldNames::Get(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

int TFieldNames::IndexOf(const QString &name) const {
    for (int i = 0; i < Count(); ++i) {
        if (m_items[static_cast<size_t>(i)]->Name == name)
            return i;
    }
    return -1;
}

void TFieldNames::Move(int from, int to) {
    if (from < 0 || from >= Count() || to < 0 || to >= Count())
        return;
    auto item = std::move(m_items[static_cast<size_t>(from)]);
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, std::move(item));
    for (int i = 0; i < Count(); ++i)
        m_items[static_cast<size_t>(i)]->Position = i + 1;
}

int TFieldNames::CountUnassigned() const {
    int count = 0;
    for (const auto &item : m_items) {
        if (!item->Assigned)
            ++count;
    }
    return count;
}

TFieldItem *TFieldNames::GetUnassigned(int n) const {
    if (n < 0)
        return nullptr;
    for (const auto &item : m_items) {
        if (!item->Assigned && n-- == 0)
            return item.get();
    }
    return nullptr;
}

TFieldItem *TFieldNames::FindUnassigned(const QString &name) const {
    const QString wanted = name.toUpper();
    for (const auto &item : m_items) {
        if (!item->Assigned && item->Name.toUpper() == wanted)
            return item.get();
    }
    return nullptr;
}

void TFieldNames::Unassign(const QString &name) {
    for (const auto &item : m_items) {
        if (item->Name == name) {
            item->Assigned = false;
            return;
        }
    }
}

// --- TGridFormat --------------------------------------------------------------

TGridFormat TGridFormat::FromParameter(const TCore_Parameter &parameter) {
    TGridFormat format;
    format.TrueWord = parameter.TrueWord;
    format.FalseWord = parameter.FalseWord;
    if (!parameter.DateFormat.trimmed().isEmpty())
        format.DateFormat = parameter.DateFormat.trimmed();
    if (!parameter.DateSeparator.isEmpty())
        format.DateSeparator = parameter.DateSeparator.at(0);
    if (!parameter.TimeFormat.trimmed().isEmpty())
        format.TimeFormat = parameter.TimeFormat.trimmed();
    if (!parameter.TimeSeparator.isEmpty())
        format.TimeSeparator = parameter.TimeSeparator.at(0);
    return format;
}

// --- TGridField ---------------------------------------------------------------

namespace {

std::optional<QString> FormatDateTimePatternText(const QString &pattern, const QDateTime &when,
                                                 const TGridFormat &format) {
    if (!when.isValid())
        return std::nullopt;
    return FormatDateTimePattern(pattern, when, format.DateSeparator, format.TimeSeparator);
}

// Midnight of the date in local time, built as the dates read from the
// database are: a QDateTime made of a date and a time asks the C library for
// the zone once more each time, one system call per date of every row.
QDateTime LocalMidnight(const QDate &date) {
    const QDateTime local = DayNumberToDateTime(double(ZeroDate().daysTo(date)));
    return local.isValid() && local.date() == date ? local : QDateTime(date, QTime(0, 0));
}

// Added values given back by rows that are done with them, for the next
// row's fields without a value: a table run asks for such a field in every
// row. Each value belongs to one row at a time.
struct TGridSpareValues {
    static constexpr size_t kKept = 512;
    std::vector<std::unique_ptr<TGridField>> values;
};
thread_local TGridSpareValues t_gridSpareValues;

const TGridFormat &DefaultFormat() {
    static const TGridFormat format;
    return format;
}

// A value as the text a file shows: booleans as the format's words, reals
// in their shortest text with ".", dates and times by the format's patterns.
std::optional<QString> DisplayText(const QVariant &value, const TGridFormat &format) {
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? format.TrueWord : format.FalseWord;
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return FormatDateTimePatternText(format.DateFormat, QDateTime(value.toDate(), QTime(0, 0)), format);
    case QMetaType::QTime:
        return FormatDateTimePatternText(format.TimeFormat, QDateTime(ZeroDate(), value.toTime()), format);
    case QMetaType::QDateTime:
        return FormatDateTimePatternText(format.DateFormat + QLatin1Char(' ') + format.TimeFormat,
                                         value.toDateTime(), format);
    default:
        break;
    }
    if (!value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

} // namespace

TGridField::TGridField(QVariant value, const TGridFormat *format) : Value(std::move(value)), m_format(format) {}

const TGridFormat &TGridField::Format() const {
    return m_format != nullptr ? *m_format : DefaultFormat();
}

QString TGridField::ValueText() const {
    return DisplayText(Value, Format()).value_or(QString());
}

QString TGridField::AsString() const {
    if (const std::optional<QString> text = DisplayText(Value, Format()))
        return StripEnclosingQuotes(*text);
    return DisplayText(Fallback, Format()).value_or(QString());
}

int32_t TGridField::AsInteger() const {
    if (const auto value = ToInt32(Value))
        return *value;
    return ToInt32(Fallback).value_or(0);
}

uint32_t TGridField::AsCardinal() const {
    if (const auto value = ToCardinal(Value))
        return *value;
    return ToCardinal(Fallback).value_or(0);
}

bool TGridField::AsBoolean() const {
    if (const auto value = ToBoolean(Value, Format()))
        return *value;
    return ToBoolean(Fallback, Format()).value_or(false);
}

QDateTime TGridField::AsDate() const {
    const std::optional<QDate> fallback = ToDate(Fallback, Format());
    if (const std::optional<QDate> value = ToDate(Value, Format()))
        return LocalMidnight(*value);
    return LocalMidnight(fallback.value_or(ZeroDate()));
}

QDateTime TGridField::AsTime() const {
    const std::optional<QTime> fallback = ToTime(Fallback, Format());
    if (const std::optional<QTime> value = ToTime(Value, Format()))
        return QDateTime(ZeroDate(), *value);
    return QDateTime(ZeroDate(), fallback.value_or(QTime(0, 0)));
}

uint32_t TGridField::AsFrequency() {
    if (Value.isValid() && !Value.isNull()) {
        const QString text = DisplayText(Value, Format()).value_or(QString()).trimmed();
        if (text.size() < 5) {
            // A channel number of the master frequencies.
            uint32_t frequency = 0;
            const std::optional<int64_t> channel = ToInt64(text);
            if (channel && *channel >= 0 && *channel <= std::numeric_limits<uint32_t>::max() &&
                Format().FrequencyOfChannel &&
                Format().FrequencyOfChannel(static_cast<uint32_t>(*channel), frequency))
                Value = frequency;
            else
                Value = Fallback;
        } else {
            Value = WithoutDecimalMarks(text);
        }
    }
    if (const auto value = FrequencyOfText(Value))
        return *value;
    return FrequencyOfText(Fallback).value_or(0);
}

// --- TGridRecord --------------------------------------------------------------

TGridRecord::TGridRecord(const TFieldNames &columns, const TMatchList &matches, const TGridFormat &format)
    : m_columns(columns), m_matches(matches), m_format(format) {
    m_values.reserve(static_cast<size_t>(columns.Count()));
}

TGridRecord::~TGridRecord() = default;

TGridField *TGridRecord::GetField(int index) const {
    if (index < 0 || index >= GetValueCount())
        return nullptr;
    Unpack();
    return m_values[static_cast<size_t>(index)].get();
}

void TGridRecord::SetTexts(const QStringList &texts) {
    m_values.clear();
    m_packed.clear();
    m_packedEnds.clear();
    qsizetype length = 0;
    for (const QString &text : texts)
        length += text.size();
    m_packed.reserve(length);
    m_packedEnds.reserve(static_cast<size_t>(texts.size()));
    for (const QString &text : texts) {
        m_packed += text.contains(u'\r') ? WithoutCrLf(text) : text;
        m_packedEnds.push_back(static_cast<int32_t>(m_packed.size()));
    }
    m_packed.squeeze();
}

void TGridRecord::Unpack() const {
    if (m_packedEnds.empty())
        return;
    m_values.clear();
    m_values.reserve(m_packedEnds.size());
    int32_t begin = 0;
    for (const int32_t end : m_packedEnds) {
        m_values.push_back(std::make_unique<TGridField>(QVariant(m_packed.mid(begin, end - begin)), &m_format));
        begin = end;
    }
    m_packed = QString();
    std::vector<int32_t>().swap(m_packedEnds);
}

void TGridRecord::Pack() {
    if (m_values.empty())
        return;
    // Texts, and the whole numbers a frequency read leaves in place of one,
    // keep their value as text.
    const auto packable = [](const TGridField &field) {
        switch (field.Value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return !field.Added && !field.SheetValue.isValid();
        default:
            return false;
        }
    };
    qsizetype length = 0;
    for (const auto &field : m_values) {
        if (!packable(*field))
            return;
        length += field->Value.toString().size();
    }
    if (length > std::numeric_limits<int32_t>::max())
        return;
    m_packed.reserve(length);
    m_packedEnds.reserve(m_values.size());
    for (const auto &field : m_values) {
        m_packed += field->Value.toString();
        m_packedEnds.push_back(static_cast<int32_t>(m_packed.size()));
    }
    std::vector<std::unique_ptr<TGridField>>().swap(m_values);
}

void TGridRecord::InsertValue(int index, const QVariant &value) {
    if (index < 0 || index > GetValueCount())
        return;
    Unpack();
    m_values.insert(m_values.begin() + index, std::make_unique<TGridField>(value, &m_format));
}

void TGridRecord::InsertText(int index, const QString &text) {
    InsertValue(index, WithoutCrLf(text));
}

void TGridRecord::InsertWord(int index, uint16_t value) {
    InsertValue(index, QVariant::fromValue<uint>(value));
}

void TGridRecord::InsertInteger(int index, int32_t value) {
    InsertValue(index, QVariant::fromValue<int>(value));
}

void TGridRecord::InsertBoolean(int index, bool value) {
    InsertValue(index, QVariant(value));
}

void TGridRecord::InsertCardinal(int index, uint32_t value) {
    InsertValue(index, QVariant::fromValue<uint>(value));
}

int TGridRecord::ColumnValueCount() const {
    Unpack();
    int count = 0;
    while (count < GetValueCount() && !m_values[static_cast<size_t>(count)]->Added)
        ++count;
    return count;
}

void TGridRecord::SetText(const QString &columnName, const QString &text) {
    SetValue(columnName, WithoutCrLf(text));
}

void TGridRecord::SetValue(const QString &columnName, const QVariant &value) {
    Unpack();
    const int column = m_columns.IndexOf(columnName);
    if (column < 0) {
        auto field = std::make_unique<TGridField>(value, &m_format);
        field->Added = true;
        m_values.push_back(std::move(field));
        return;
    }
    // Columns before it that were not filled yet hold empty texts.
    for (int i = ColumnValueCount(); i <= column && i < m_columns.Count(); i = ColumnValueCount())
        InsertValue(i, QString());
    m_values[static_cast<size_t>(column)]->Value = value;
}

TGridField *TGridRecord::AppendAdded(const QVariant &value) {
    Unpack();
    auto field = std::make_unique<TGridField>(value, &m_format);
    field->Added = true;
    field->Fallback = value;
    m_values.push_back(std::move(field));
    return m_values.back().get();
}

TGridField *TGridRecord::GetValueOf(const QString &fieldName, int occurrence, const QVariant &fallback) {
    const QString source = m_matches.GetMappedSource(fieldName, occurrence);
    if (source != TMatchList::kNoSource) {
        const int column = m_columns.IndexOf(source);
        if (column >= 0 && column < GetValueCount()) {
            Unpack();
            TGridField *field = m_values[static_cast<size_t>(column)].get();
            if (!field->Added) {
                field->Fallback = fallback;
                return field;
            }
        }
    }
    // A field the row has no value for answers its fallback. The row's own
    // values stay as they are (packed, when they were): such a value is
    // asked for every field of the destination table that the file lacks,
    // in every row.
    return UnmatchedValue(fallback);
}

TGridField *TGridRecord::UnmatchedValue(const QVariant &fallback) {
    std::vector<std::unique_ptr<TGridField>> &spare = t_gridSpareValues.values;
    if (spare.empty()) {
        m_unmatched.push_back(std::make_unique<TGridField>(fallback, &m_format));
    } else {
        m_unmatched.push_back(std::move(spare.back()));
        spare.pop_back();
        *m_unmatched.back() = TGridField(fallback, &m_format);
    }
    TGridField *field = m_unmatched.back().get();
    field->Added = true;
    field->Fallback = fallback;
    return field;
}

void TGridRecord::GiveBackUnmatched() {
    if (m_unmatched.empty())
        return;
    std::vector<std::unique_ptr<TGridField>> &spare = t_gridSpareValues.values;
    for (auto &field : m_unmatched) {
        if (spare.size() >= TGridSpareValues::kKept)
            break;
        spare.push_back(std::move(field));
    }
    std::vector<std::unique_ptr<TGridField>>().swap(m_unmatched);
}

TGridField *TGridRecord::GetValue(const QString &fieldName, const QVariant &fallback) {
    return GetValueOf(fieldName, 1, fallback);
}

TGridField *TGridRecord::SetValueByColumn(const QString &columnName, const QVariant &value) {
    const int column = m_columns.IndexOf(columnName);
    Unpack();
    if (column >= 0 && column < GetValueCount() && !m_values[static_cast<size_t>(column)]->Added) {
        TGridField *field = m_values[static_cast<size_t>(column)].get();
        field->Fallback = value;
        return field;
    }
    return AppendAdded(value);
}

void TGridRecord::RemoveAddedFields() {
    for (int i = static_cast<int>(m_values.size()) - 1; i >= 0; --i) {
        if (m_values[static_cast<size_t>(i)]->Added)
            m_values.erase(m_values.begin() + i);
    }
    GiveBackUnmatched();
    Pack();
}

void TGridRecord::Clear() {
    GiveBackUnmatched();
    m_values.clear();
    m_packed.clear();
    m_packedEnds.clear();
}

// --- TGridData ----------------------------------------------------------------

TGridData::TGridData(const ITextSource *texts) : TFieldUtility(texts), m_matches(texts) {}

TGridData::~TGridData() {
    Clear();
}

void TGridData::Clear() {
    m_records.clear();
    m_columns.Clear();
    m_matches.Clear();
    m_rowsNotRead = TRowsNotRead{};
}

QString TGridData::GetFieldName(int index) const {
    const TFieldItem *item = m_columns.Get(index);
    return item != nullptr ? item->Name : QString();
}

TGridRecord *TGridData::GetRecord(int index) const {
    if (index < 0 || index >= GetRecordCount())
        return nullptr;
    return m_records[static_cast<size_t>(index)].get();
}

int TGridData::IndexOfField(const QString &name) const {
    return m_columns.IndexOf(name);
}

TFieldItem *TGridData::AddField(const QString &name) {
    const QString bare = StripQuotes(name);
    const int existing = m_columns.IndexOf(bare);
    if (existing >= 0)
        return m_columns.Get(existing);
    return m_columns.Get(m_columns.Add(bare));
}

void TGridData::AddExportField(const QString &fieldName) {
    AddExportFieldOfKind(fieldName, kExportKindGeneral);
}

void TGridData::AddExportFieldOfKind(const QString &fieldName, int exportKind) {
    if (!IsExportableField(fieldName, exportKind))
        return;
    TFieldItem *column = AddField(GetFieldCaption(fieldName));
    if (column->FieldName.isEmpty())
        column->FieldName = fieldName;
}

void TGridData::MoveExportField(const QString &fieldName, int position) {
    const int column = m_columns.IndexOf(StripQuotes(GetFieldCaption(fieldName)));
    if (column >= 0)
        m_columns.Move(column, position);
}

TFieldItem *TGridData::FindExportField(const QString &fieldName) const {
    for (int i = 0; i < m_columns.Count(); ++i) {
        TFieldItem *item = m_columns.Get(i);
        if (item->FieldName == fieldName)
            return item;
    }
    // A field whose caption another field's column already shows.
    const int column = m_columns.IndexOf(StripQuotes(GetFieldCaption(fieldName)));
    TFieldItem *item = m_columns.Get(column);
    return item != nullptr && !item->FieldName.isEmpty() ? item : nullptr;
}

bool TGridData::IsExportableField(const QString &fieldName, int exportKind) {
    static const QSet<QString> never = {
        QStringLiteral("key"), QStringLiteral("sync_key"), QStringLiteral("zovov_id"), QStringLiteral("f_key"),
        QStringLiteral("locked"), QStringLiteral("picture"), QStringLiteral("picture_file"),
        QStringLiteral("picture_type"), QStringLiteral("issue_date"), QStringLiteral("validity"),
        QStringLiteral("exhibitor"), QStringLiteral("skill1"), QStringLiteral("skill2"),
        QStringLiteral("isEFRASection"), QStringLiteral("voice_profile_id_p"), QStringLiteral("voice_profile_id_t"),
        QStringLiteral("voice_profile_id_q"), QStringLiteral("voice_profile_id_f"), QStringLiteral("open_complain"),
        QStringLiteral("online_frequency"), QStringLiteral("online_transponder"), QStringLiteral("temp_transponder"),
        QStringLiteral("temp_car_id"), QStringLiteral("track_id"), QStringLiteral("tx_serie_1"),
        QStringLiteral("tx_serie_2"), QStringLiteral("tx_serie_3"), QStringLiteral("tx_serie_4"),
        QStringLiteral("running_in_phase"), QStringLiteral("rest_phase"), QStringLiteral("start_phase"),
        QStringLiteral("visible"), QStringLiteral("virtual"), QStringLiteral("type"), QStringLiteral("scale"),
        QStringLiteral("voice_key"), QStringLiteral("tx_required"), QStringLiteral("zovov_tx_required"),
        QStringLiteral("zovov_lic_required"), QStringLiteral("zovov_bd_required"), QStringLiteral("flag"),
    };
    static const QSet<QString> licence = {QStringLiteral("is_licenced"), QStringLiteral("lic_code"),
                                          QStringLiteral("lic_add_on"), QStringLiteral("lic_country_code"),
                                          QStringLiteral("lic_licenser")};
    if (never.contains(fieldName))
        return false;
    const bool registrationLicence = exportKind == 5 || exportKind == 14 || exportKind == 15 || exportKind == 16;
    return !(registrationLicence && licence.contains(fieldName));
}

TGridRecord *TGridData::AddRecord() {
    m_records.push_back(std::make_unique<TGridRecord>(m_columns, m_matches, m_format));
    return m_records.back().get();
}

QString TGridData::ReadError(const QString &fileName, const QString &cause) const {
    QString text = FillPlaceholders(TextOf(Texts(), kTextNotReadable, "The file \"%s\" cannot be read."),
                                    {NativeName(fileName)});
    if (!cause.isEmpty())
        text += QStringLiteral(" (") + cause + QLatin1Char(')');
    return text;
}

QString TGridData::WriteError(const QString &fileName, const QString &cause) const {
    return FillPlaceholders(TextOf(Texts(), kTextNotWritten, "The file \"%s\" could not be written: %s"),
                            {NativeName(fileName), cause});
}

void TGridData::AddTextRecord(QStringList fields) {
    // One value per column: missing ones empty, further ones dropped.
    while (fields.size() < GetFieldCount())
        fields.append(QString());
    fields.resize(GetFieldCount());
    AddRecord()->SetTexts(fields);
}

bool TGridData::AddTextFields(const QString &fileName, QStringList fields, TTextTally &tally, bool keep) {
    if (tally.header) {
        if (fields.size() > kMaxTextColumns) {
            m_lastError = FillPlaceholders(
                TextOf(Texts(), kTextTooManyFileColumns,
                       "The file \"%s\" has %d columns, but a table file may have at most %d. Nothing was "
                       "imported."),
                {NativeName(fileName), static_cast<int>(fields.size()), kMaxTextColumns});
            return false;
        }
        for (const QString &name : fields)
            AddField(WithoutFormulaGuard(name));
        tally.header = false;
        return true;
    }
    if (++tally.records > kMaxTextRecords) {
        m_lastError = TooManyRecordsError(fileName);
        return false;
    }
    tally.cells += GetFieldCount();
    if (tally.cells > kMaxTextCells) {
        m_lastError = TooManyCellsError(fileName);
        return false;
    }
    if (keep) {
        for (QString &field : fields)
            field = WithoutFormulaGuard(field);
        AddTextRecord(fields);
    }
    return true;
}

QString TGridData::RecordTooLongError(const QString &fileName, int line) const {
    return FillPlaceholders(
        TextOf(Texts(), kTextRecordTooLong,
               "Line %d of the file \"%s\" starts a record longer than %d characters, longer than any line of "
               "a table file (a double quote that is never closed joins the lines after it). Nothing was "
               "imported."),
        {line, NativeName(fileName), kMaxTextRecordChars});
}

QString TGridData::TooManyCellsError(const QString &fileName) const {
    return FillPlaceholders(
        TextOf(Texts(), kTextTooManyCells,
               "The file \"%s\" holds more than %d values (rows times columns), more than any table file of "
               "master data. Nothing was imported."),
        {NativeName(fileName), static_cast<qlonglong>(kMaxTextCells)});
}

QString TGridData::TooManyRecordsError(const QString &fileName) const {
    return FillPlaceholders(
        TextOf(Texts(), kTextTooManyFileRecords,
               "The file \"%s\" has more than %d rows, more than any table file of master data and more "
               "persons than the program holds in one import. Nothing was imported."),
        {NativeName(fileName), kMaxTextRecords});
}

QString TGridData::FileTooLargeError(const QString &fileName, qint64 maxBytes) const {
    return FillPlaceholders(
        TextOf(Texts(), kTextFileTooLarge,
               "The file \"%s\" is larger than %d MB, more than any table file of master data. Nothing was "
               "imported."),
        {NativeName(fileName), static_cast<int>(maxBytes >> 20)});
}

QString TGridData::TooManyCharsError(const QString &fileName) const {
    return FillPlaceholders(
        TextOf(Texts(), kTextTooManyChars,
               "The file \"%s\" holds more than %d characters, more than any table file of master data. Nothing "
               "was imported."),
        {NativeName(fileName), static_cast<qlonglong>(kMaxTextChars)});
}

bool TGridData::CheckTextLength(const QString &fileName, const QByteArray &bytes) {
    if (TextCodec::DecodedLength(bytes) <= kMaxTextChars)
        return true;
    m_lastError = TooManyCharsError(fileName);
    return false;
}

bool TGridData::LoadFromText(const QString &fileName, bool decipher, QChar separator) {
    m_lastError.clear();
    // The size first: a file beyond the limit is refused unread.
    const QFileInfo info(fileName);
    if (info.isFile() && info.size() > kMaxTextFileBytes) {
        m_lastError = FileTooLargeError(fileName);
        return false;
    }
    QString text;
    TTextMark mark = TTextMark::None;
    bool markedUtf8 = false;
    {
        QByteArray bytes;
        if (!ReadFileBytes(fileName, bytes)) {
            m_lastError = ReadError(fileName, QString());
            return false;
        }
        if (!CheckTextLength(fileName, bytes))
            return false;
        mark = TextMarkOf(bytes);
        markedUtf8 = mark == TTextMark::Utf8 && IsMarkedUtf8(bytes);
        text = TextCodec::DecodeTextFile(bytes);
    }
    // A file that holds control characters is taken for a binary file read
    // as text, unless a byte-order mark says it is text and it is
    // well-formed in the encoding the mark names: the program's own files
    // carry the mark, and a value may hold any character (one read from an
    // XML file's "_x0001_", say), which must come back as it was written.
    const bool controlsAllowed = mark == TTextMark::Utf16 || markedUtf8;
    if (HoldsBinaryControl(text, controlsAllowed)) {
        m_lastError = FillPlaceholders(
            TextOf(Texts(), kTextNotText,
                   "The file \"%s\" is no text file: it holds control characters that no CSV or TXT file "
                   "holds. Nothing was imported."),
            {NativeName(fileName)});
        return false;
    }
    // Nothing is kept of a file that is refused part-way.
    const int columnsBefore = GetFieldCount();
    const size_t recordsBefore = m_records.size();
    const auto refused = [&] {
        m_records.resize(recordsBefore);
        while (m_columns.Count() > columnsBefore)
            m_columns.RemoveLast();
        return false;
    };
    // Every record of the text in turn to take (the header first); false
    // when take refuses one or a record is too long.
    const auto scan = [&](const std::function<bool(QStringList &)> &take) {
        if (decipher) {
            // Every line is cipher text; its plain text loses its quotes and
            // is then split without quoting.
            TSecurity cipher;
            int lineNumber = 0;
            for (const QString &line : TextCodec::SplitLines(text)) {
                ++lineNumber;
                if (line.isEmpty())
                    continue;
                if (line.size() > kMaxTextRecordChars) {
                    m_lastError = RecordTooLongError(fileName, lineNumber);
                    return false;
                }
                QString plain = cipher.Decrypt(line.trimmed());
                plain.remove(QLatin1Char('"'));
                if (plain.isEmpty())
                    continue;
                QStringList fields;
                TFieldScanner scanner(plain, separator);
                if (scanner.Next(fields) && !take(fields))
                    return false;
            }
            return true;
        }
        TFieldScanner scanner(text, separator, kMaxTextRecordChars);
        QStringList fields;
        while (scanner.Next(fields)) {
            if (!take(fields))
                return false;
        }
        if (scanner.TooLong()) {
            m_lastError = RecordTooLongError(fileName, scanner.RecordLine());
            return false;
        }
        return true;
    };
    // First the whole file is counted against the limits, its header read
    // but no record kept; only a file within them is then read again and
    // held.
    TTextTally tally;
    tally.records = GetRecordCount();
    tally.cells = static_cast<qint64>(GetRecordCount()) * GetFieldCount();
    if (!scan([&](QStringList &fields) { return AddTextFields(fileName, fields, tally, false); }))
        return refused();
    bool header = true;
    const bool kept = scan([&](QStringList &fields) {
        if (header) {
            header = false;
            return true;
        }
        for (QString &field : fields)
            field = WithoutFormulaGuard(field);
        AddTextRecord(fields);
        return true;
    });
    return kept ? true : refused();
}

bool TGridData::RefuseOverLimit(const QString &cause) {
    m_lastError = cause;
    m_overLimit = true;
    return false;
}

bool TGridData::LoadFromExcel(const QString &fileName) {
    m_lastError.clear();
    m_overLimit = false;
    m_rowsNotRead = TRowsNotRead{};
    // The limits of a table file: the size first, unread; then the cells
    // and their characters, counted as the sheet is read (a header row
    // beyond the values), so that a text the workbook shares among many
    // cells is refused before each record takes a copy of it.
    const QFileInfo info(fileName);
    if (info.isFile() && info.size() > kMaxExcelFileBytes)
        return RefuseOverLimit(FileTooLargeError(fileName, kMaxExcelFileBytes));
    TXlsReader reader;
    TXlsReader::TOptions options;
    options.MaxCells = kMaxTextCells + TXlsWriter::kMaxColumns;
    options.MaxChars = kMaxTextChars;
    options.DateFormat = m_format.DateFormat;
    options.TimeFormat = m_format.TimeFormat;
    options.DateSeparator = m_format.DateSeparator;
    options.TimeSeparator = m_format.TimeSeparator;
    if (!reader.Open(fileName, options)) {
        if (reader.TooManyCells())
            return RefuseOverLimit(TooManyCellsError(fileName));
        if (reader.TooManyChars())
            return RefuseOverLimit(TooManyCharsError(fileName));
        // The reader names the file and why it is refused.
        m_lastError = reader.Error();
        return false;
    }
    // The header runs along row 0 to its first empty cell. The records are
    // the rows below it down to the first that holds no value within those
    // columns: an empty first cell (an optional initial, which the organiser
    // export writes first) ends nothing, while a blank row ends the table, so
    // that the notes a sheet often carries below it ("Stand: ...", "Seite 1
    // von 1") are no records.
    uint16_t columns = 0;
    while (columns < reader.ColumnCount() && !reader.CellText(0, columns).isEmpty())
        ++columns;
    if (columns == 0)
        return true;
    const auto holdsValue = [&](uint32_t row) {
        for (uint16_t c = 0; c < columns; ++c) {
            if (!reader.CellText(row, c).isEmpty())
                return true;
        }
        return false;
    };
    uint32_t rows = 1; // the header and the records
    while (rows < reader.RowCount() && holdsValue(rows))
        ++rows;
    // The rows below the one that ended the records and still hold a value
    // (in any column) are not read; the organiser is told how many.
    TRowsNotRead notRead;
    for (uint32_t r = rows + 1; r < reader.RowCount(); ++r) {
        bool any = false;
        for (uint16_t c = 0; c < reader.ColumnCount() && !any; ++c)
            any = !reader.CellText(r, c).isEmpty();
        if (!any)
            continue;
        if (notRead.Count == 0)
            notRead.FirstRow = r + 1;
        ++notRead.Count;
    }
    if (notRead.Count > 0) {
        notRead.FileName = fileName;
        notRead.EndRow = rows + 1;
    }
    if (rows - 1 > uint32_t(kMaxTextRecords))
        return RefuseOverLimit(TooManyRecordsError(fileName));
    if (qint64(rows - 1) * columns > kMaxTextCells)
        return RefuseOverLimit(TooManyCellsError(fileName));
    for (uint16_t c = 0; c < columns; ++c)
        AddField(reader.CellText(0, c));
    // One value per column, as a text line gives them: a repeated header
    // name makes one column, and the cells are taken in order.
    QStringList texts;
    for (uint32_t r = 1; r < rows; ++r) {
        texts.clear();
        for (int c = 0; c < GetFieldCount(); ++c)
            texts << (c < columns ? reader.CellText(r, static_cast<uint16_t>(c)) : QString());
        AddRecord()->SetTexts(texts);
    }
    m_rowsNotRead = notRead;
    return true;
}

QString TGridData::RowsNotReadText() const {
    if (m_rowsNotRead.Count == 0)
        return QString();
    // One row left out has a text of its own: "the 1 rows" reads wrong.
    if (m_rowsNotRead.Count == 1)
        return FillPlaceholders(
            TextOf(Texts(), kTextRowBelowBlank,
                   "Row %d of the sheet in \"%s\" holds no value under the column names and ends the records: "
                   "the one row with values below it, row %d, was not read."),
            {qlonglong(m_rowsNotRead.EndRow), NativeName(m_rowsNotRead.FileName), qlonglong(m_rowsNotRead.FirstRow)});
    return FillPlaceholders(
        TextOf(Texts(), kTextRowsBelowBlank,
               "Row %d of the sheet in \"%s\" holds no value under the column names and ends the records: "
               "the %d rows with values below it, from row %d on, were not read."),
        {qlonglong(m_rowsNotRead.EndRow), NativeName(m_rowsNotRead.FileName), m_rowsNotRead.Count,
         qlonglong(m_rowsNotRead.FirstRow)});
}

QString TGridData::QuoteValue(const QString &value, QChar separator) {
    QString text = value;
    // A line break would end the record: it becomes a blank.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Blanks and control characters at either end of a bare value are
    // dropped in reading: a value that has them goes in quotes.
    const bool edgeBlanks = !text.isEmpty() && (IsBlank(text.front()) || IsBlank(text.back()));
    if (!edgeBlanks && !text.contains(separator) && !text.contains(QLatin1Char('"')))
        return text;
    text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString TGridData::FormulaSafe(const QString &value) {
    // A value that already starts with a guard gets a second one, so that
    // the reader gives it back whole.
    if (WithoutFormulaGuard(value) != value)
        return QLatin1Char('\'') + value;
    if (value.isEmpty() || !StartsFormula(value.front()))
        return value;
    if (value == QLatin1String("-") || value == QLatin1String("+") || IsPlainNumber(value))
        return value;
    return QLatin1Char('\'') + value;
}

QString TGridData::WithoutFormulaGuard(const QString &value) {
    // Apostrophes, then a guarded character: the first apostrophe is the
    // guard (FormulaSafe doubles one that the value itself begins with).
    qsizetype i = 0;
    while (i < value.size() && value.at(i) == QLatin1Char('\''))
        ++i;
    if (i > 0 && i < value.size() && StartsFormula(value.at(i)))
        return value.mid(1);
    return value;
}

QStringList TGridData::SplitLine(const QString &line, QChar separator) {
    QStringList fields;
    TFieldScanner scanner(line, separator);
    scanner.Next(fields);
    return fields;
}

namespace {

// Writes the cell of a value into a sheet (text: the value as a text file
// shows it); false when the writer refuses it.
bool SetSheetCell(TXlsWriter &writer, int row, int column, const TGridField &field, const QString &text) {
    using TFormat = TXlsWriter::TNumberFormat;
    const QVariant &value = field.SheetValue.isValid() ? field.SheetValue : field.Value;
    // Whole numbers beyond 2^53 lose digits in a number cell: they stay texts.
    constexpr double kExactLimit = 9007199254740992.0;
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.typeId() == QMetaType::ULongLong ? static_cast<double>(value.toULongLong())
                                                                     : static_cast<double>(value.toLongLong());
        if (std::fabs(number) < kExactLimit)
            return writer.SetNumber(row, column, number, TFormat::Integer);
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        if (std::isfinite(value.toDouble()))
            return writer.SetNumber(row, column, value.toDouble(), TFormat::General);
        break;
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        // The zero of the program's date values is no day: no birthday.
        if (date == ZeroDate())
            return writer.SetCell(row, column, QString());
        if (const std::optional<double> serial = TXlsWriter::SerialOfDate(date))
            return writer.SetNumber(row, column, *serial, TFormat::Date);
        break;
    }
    case QMetaType::QTime:
        if (value.toTime().isValid())
            return writer.SetNumber(row, column, value.toTime().msecsSinceStartOfDay() / 86400000.0, TFormat::Time);
        break;
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        // On the zero day: no date at all, or a time of day alone.
        if (when.isValid() && when.date() == ZeroDate()) {
            if (when.time() == QTime(0, 0))
                return writer.SetCell(row, column, QString());
            return writer.SetNumber(row, column, when.time().msecsSinceStartOfDay() / 86400000.0, TFormat::Time);
        }
        if (const std::optional<double> serial = when.isValid() ? TXlsWriter::SerialOfDate(when.date()) : std::nullopt)
            return writer.SetNumber(row, column, *serial + when.time().msecsSinceStartOfDay() / 86400000.0,
                                    TFormat::DateTime);
        break;
    }
    case QMetaType::QString:
        if (field.SheetValue.isValid())
            return writer.SetCell(row, column, value.toString());
        break;
    default: break;
    }
    return writer.SetCell(row, column, text);
}

} // namespace

QString TGridData::CellText(const TGridRecord &record, int column) const {
    const TGridField *field = record.GetField(column);
    if (field == nullptr || field->Added)
        return QString();
    return field->ValueText();
}

bool TGridData::SaveToText(const QString &fileName, bool markedOnly, QChar separator) {
    m_lastError.clear();
    std::vector<int> columns;
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (!markedOnly || m_columns.Get(i)->Export)
            columns.push_back(i);
    }
    const QString lineEnd = QStringLiteral("\r\n");
    QString text;
    for (int column : columns)
        text += QuoteValue(FormulaSafe(GetFieldName(column)), separator) + separator;
    text += lineEnd;
    for (const auto &record : m_records) {
        for (int column : columns)
            text += QuoteValue(FormulaSafe(CellText(*record, column)), separator) + separator;
        text += lineEnd;
    }
    QString cause;
    if (!TextCodec::WriteUtf16File(fileName, text, &cause)) {
        m_lastError = WriteError(fileName, cause);
        return false;
    }
    return true;
}

bool TGridData::SaveToExcel(const QString &fileName, const QString &sheetName) {
    m_lastError.clear();
    std::vector<int> columns;
    for (int i = 0; i < GetFieldCount(); ++i) {
        if (m_columns.Get(i)->Export)
            columns.push_back(i);
    }
    // The limits of the format, checked before anything is written.
    if (GetRecordCount() > kMaxExcelRecords) {
        m_lastError = FillPlaceholders(
            TextOf(Texts(), kTextTooManyRecords,
                   "The table has %d records, but an Excel 97-2003 sheet holds at most 65,535 below its header "
                   "row. The file \"%s\" was not written."),
            {GetRecordCount(), NativeName(fileName)});
        return false;
    }
    if (static_cast<int>(columns.size()) > kMaxExcelColumns) {
        m_lastError = FillPlaceholders(
            TextOf(Texts(), kTextTooManyColumns,
                   "The table has %d columns, but an Excel 97-2003 sheet holds at most 256. The file \"%s\" "
                   "was not written."),
            {static_cast<int>(columns.size()), NativeName(fileName)});
        return false;
    }
    std::vector<QStringList> rows;
    rows.reserve(m_records.size() + 1);
    QStringList headerRow;
    for (int column : columns)
        headerRow << GetFieldName(column);
    rows.push_back(headerRow);
    for (const auto &record : m_records) {
        QStringList row;
        for (int column : columns)
            row << CellText(*record, column);
        rows.push_back(row);
    }
    for (const QStringList &row : rows) {
        for (const QString &cell : row) {
            if (cell.size() > kMaxExcelCellLength) {
                m_lastError = FillPlaceholders(
                    TextOf(Texts(), kTextCellTooLong,
                           "A cell text has %d characters, but an Excel 97-2003 cell holds at most 32,767. The "
                           "file \"%s\" was not written."),
                    {static_cast<int>(cell.size()), NativeName(fileName)});
                return false;
            }
        }
    }
    TXlsWriter writer(sheetName);
    writer.SetDatePattern(TXlsWriter::ExcelPattern(m_format.DateFormat, m_format.DateSeparator, m_format.TimeSeparator));
    writer.SetTimePattern(TXlsWriter::ExcelPattern(m_format.TimeFormat, m_format.DateSeparator, m_format.TimeSeparator));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList &row = rows[static_cast<size_t>(r)];
        // Below the header each value writes its own kind of cell.
        const TGridRecord *record = r > 0 ? m_records[static_cast<size_t>(r - 1)].get() : nullptr;
        for (int c = 0; c < row.size(); ++c) {
            const TGridField *field = record ? record->GetField(columns[static_cast<size_t>(c)]) : nullptr;
            const bool set = field && !field->Added ? SetSheetCell(writer, r, c, *field, row.at(c))
                                                    : writer.SetCell(r, c, row.at(c));
            if (!set) {
                m_lastError = WriteError(fileName, QStringLiteral("cell (%1, %2)").arg(r).arg(c));
                return false;
            }
        }
    }
    QString cause;
    if (!writer.SaveToFile(fileName, &cause)) {
        m_lastError = WriteError(fileName, cause);
        return false;
    }
    return true;
}
