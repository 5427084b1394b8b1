#include "common/Routines.h"

#include "common/Clock.h"
#include "common/Containers.h"
#include "common/EventLogError.h"
#include "common/FileUtils.h"
#include "common/TextCodec.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QTimer>
#include <QTimeZone>

#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// 30 December 1899, day number 0.
QDate ZeroDate() {
    return QDate(1899, 12, 30);
}

// A day number split into whole days and the milliseconds of the time of day.
// The whole value is rounded to milliseconds before it is split, so a value a
// hair below midnight becomes the next day at 00:00:00.000 rather than
// 23:59:59.999 plus a rounding error.
struct DaySplit {
    bool valid = false;
    int64_t days = 0;
    int64_t msOfDay = 0;
};

DaySplit SplitDayNumber(double dayNumber) {
    // Day numbers beyond the year 9999 either way are no dates.
    constexpr double kLimit = 2958466.0;
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > kLimit)
        return {};
    const int64_t ms = std::llround(std::fabs(dayNumber) * double(kMsPerDay));
    const int64_t days = ms / kMsPerDay;
    return {true, dayNumber < 0 ? -days : days, ms % kMsPerDay};
}

// The local time zone as Qt reads it from the zone files, for building local
// date-times in memory. Qt::LocalTime asks the C library (mktime) for every
// value, and without a TZ variable the C library looks at /etc/localtime
// again on each call: one system call per date read from the database, tens
// of thousands at a start with a large person list. A date-time in this zone
// has the same date, time of day and validity as the Qt::LocalTime one, and
// the same moment; only in the hour that happens twice when the clock is set
// back may it be the other of the two moments (which one mktime took there
// depended on what it was asked before).
//
// Each thread keeps its copy and reads the zone anew when the TZ variable
// changes. None when Qt cannot read the zone, or when its reading and the C
// library's disagree in winter, in summer or now: the values are then
// Qt::LocalTime as before.
const QTimeZone *LocalZone() {
    struct TCache {
        bool filled = false;
        bool tzSet = false;
        std::string tz;
        std::optional<QTimeZone> zone;
    };
    thread_local TCache cache;

    const char *tz = std::getenv("TZ");
    if (cache.filled && cache.tzSet == (tz != nullptr) && (!tz || cache.tz == tz))
        return cache.zone ? &*cache.zone : nullptr;

    cache.filled = true;
    cache.tzSet = tz != nullptr;
    cache.tz = tz ? tz : "";
    cache.zone.reset();
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid())
        return nullptr;
    const QDateTime now = QDateTime::currentDateTime();
    const int year = now.date().year();
    for (const QDateTime &probe : {now, QDateTime(QDate(year, 1, 15), QTime(12, 0)),
                                   QDateTime(QDate(year, 7, 15), QTime(12, 0))}) {
        const QDateTime inZone(probe.date(), probe.time(), zone);
        if (!probe.isValid() || !inZone.isValid() || probe.offsetFromUtc() != inZone.offsetFromUtc())
            return nullptr;
    }
    cache.zone = std::move(zone);
    return &*cache.zone;
}

QString TwoDigits(int64_t v) {
    return QString::asprintf("%02d", int(v));
}

} // namespace

// ---- Paths and programs -----------------------------------------------------

QString GetProgramFolder() {
    QString folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return FolderWithSlash(folder);
}

bool RunAndWait(const QString &program, const QString &parameters) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(QProcess::splitCommand(parameters));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);

    if (!QCoreApplication::instance()) {
        process.start();
        if (!process.waitForStarted())
            return false;
        process.waitForFinished(-1);
        return true;
    }

    // The local loop ends when the program ends; QCoreApplication::exit() ends
    // it as well, since quitting the application leaves every nested loop.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start();
    if (!process.waitForStarted())
        return false;
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    return true;
}

bool ConvertTextFileToUnicode(const QString &path) {
    QByteArray bytes;
    if (!ReadFileBytes(path, bytes))
        return false;
    // UTF-16 in any form is read as it is; a file with NUL bytes that is not
    // UTF-16 is no text at all. Either is left alone.
    if (TextCodec::Utf16FormOf(bytes) != TextCodec::TUtf16Form::None || bytes.contains('\0'))
        return true;
    return TextCodec::WriteUtf16File(path, TextCodec::DecodeText8(bytes));
}

bool ConvertTextFilesToUnicode(const QStringList &paths) {
    bool all = true;
    for (const QString &path : paths)
        all = ConvertTextFileToUnicode(path) && all;
    return all;
}

// ---- Delays and clocks ------------------------------------------------------

void DelayWithMessages(uint32_t milliseconds) {
    const uint32_t wait = milliseconds / 5 * 5;
    if (wait == 0)
        return;
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::chrono::milliseconds(wait));
    loop.exec();
}

uint64_t TickCountMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t PerformanceCounterMs() {
    using namespace std::chrono;
    const int64_t ns = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
    int64_t ms = ns / 1000000;
    const int64_t rest = ns % 1000000;
    if (rest > 500000 || (rest == 500000 && (ms & 1)))
        ++ms;
    return ms;
}

// ---- Numbers, hexadecimal and colours ---------------------------------------

QStringView TrimTextView(QStringView text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

QString TrimText(const QString &text) {
    const QStringView trimmed = TrimTextView(text);
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

bool NamesEqual(QStringView first, QStringView second) {
    first = TrimTextView(first);
    second = TrimTextView(second);
    if (first.size() != second.size())
        return false;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i].toLower() != second[i].toLower())
            return false;
    }
    return true;
}

bool IsHexDigit(const QString &text) {
    return HexDigitValue(text) >= 0;
}

int HexDigitValue(const QString &text) {
    if (text.isEmpty())
        return -1;
    const char16_t c = text[0].toUpper().unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

int32_t HexTextToInt(const QString &text) {
    uint32_t sum = 0;
    unsigned shift = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const int v = HexDigitValue(QString(text[i]));
        if (v < 0)
            continue;
        sum += static_cast<uint32_t>(v) << (shift % 32);
        shift += 4;
    }
    return static_cast<int32_t>(sum);
}

uint16_t SwapWord(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

QString BoolToText(bool value, bool asWords) {
    if (asWords)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString NormalizeDottedNumber(const QString &text) {
    TTokenizer tokenizer(text, u'.');
    QStringList parts;
    while (!tokenizer.IsEmpty())
        parts.append(QString::number(tokenizer.NextInt(0)));
    return parts.join(u'.');
}

int32_t HtmlColorToColor(const QString &text) {
    const QString hex = text.mid(1);
    const uint32_t red = static_cast<uint32_t>(HexTextToInt(hex.mid(0, 2)));
    const uint32_t green = static_cast<uint32_t>(HexTextToInt(hex.mid(2, 2)));
    const uint32_t blue = static_cast<uint32_t>(HexTextToInt(hex.mid(4, 2)));
    return static_cast<int32_t>(red + (green << 8) + (blue << 16));
}

QString ColorToHtmlColor(int32_t color) {
    const auto c = static_cast<uint32_t>(color);
    return QString::asprintf("#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

int TickerTypeCode(uint8_t kind) {
    switch (kind) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    default: return 0;
    }
}

QString RandomDigits(int n) {
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    QString digits;
    if (n <= 0)
        return digits;
    digits.reserve(n);
    std::uniform_int_distribution<int> digit(0, 9);
    const std::lock_guard lock(mutex);
    for (int i = 0; i < n; ++i)
        digits.append(QChar(u'0' + digit(generator)));
    return digits;
}

// ---- Times ------------------------------------------------------------------

double DateTimeToDayNumber(const QDateTime &dateTime) {
    // The date and the time of day as they stand: a local time that the clock
    // skips when summer time begins leaves the QDateTime invalid but keeps
    // both, and it is stored as it was read rather than as day 0.
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    if (!date.isValid() || !time.isValid())
        return 0.0;
    const double days = double(ZeroDate().daysTo(date));
    const double fraction = double(time.msecsSinceStartOfDay()) / double(kMsPerDay);
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime DayNumberToDateTime(double dayNumber) {
    const DaySplit split = SplitDayNumber(dayNumber);
    if (!split.valid)
        return {};
    const QDate date = ZeroDate().addDays(split.days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(split.msOfDay));
    // The zone files list each change of the clock up to 2037 and give a
    // rule for the years after; Qt 6.4 misplaces the first change that it
    // derives from the rule (a day of 2038 an hour off), so later values are
    // built as Qt::LocalTime, as before.
    if (date.year() <= 2037) {
        if (const QTimeZone *zone = LocalZone())
            return QDateTime(date, time, *zone);
    }
    return QDateTime(date, time);
}

QDateTime LocalFromUtc(const QDateTime &moment) {
    if (!moment.isValid())
        return moment;
    // Past 2037 as Qt::LocalTime, for the reason given above.
    if (const QTimeZone *zone = LocalZone()) {
        QDateTime local = moment.toTimeZone(*zone);
        if (local.date().year() <= 2037)
            return local;
    }
    return moment.toLocalTime();
}

QDateTime SystemLocalNow() {
    return LocalFromUtc(QDateTime::currentDateTimeUtc());
}

int ClockTextToMs(const QString &text) {
    if (text.size() != 8)
        return 0;
    const auto pair = [&text](int at) {
        const QChar a = text[at];
        const QChar b = text[at + 1];
        if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
            return 0;
        return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
    };
    return ((pair(0) * 3600 + pair(2) * 60 + pair(4)) * 1000) + pair(6) * 10;
}

int DateTimeToSeconds(const QTime &time) {
    if (!time.isValid())
        return 0;
    return time.msecsSinceStartOfDay() / 1000;
}

int DateTimeToSeconds(double dayNumber) {
    return int(SplitDayNumber(dayNumber).msOfDay / 1000);
}

uint16_t SecondsToTenthMs(float seconds) {
    return DecimalSecondsToTenthMs(seconds);
}

uint16_t DecimalSecondsToTenthMs(double value) {
    if (!std::isfinite(value) || value < 0)
        return 0;

    // Fifteen significant digits in scientific form, locale-free:
    // "d.dddddddddddddde+XX", spread out in fixed notation. Trailing zeros stay;
    // they read as the zero digits that a shorter text would lack.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, 1) + sci.substr(2, e - 2);
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string text;
    if (exponent < 0) {
        text = "0." + std::string(size_t(-exponent - 1), '0') + mantissa;
    } else {
        if (mantissa.size() < size_t(exponent) + 1)
            mantissa.append(size_t(exponent) + 1 - mantissa.size(), '0');
        text = mantissa.substr(0, size_t(exponent) + 1);
        if (mantissa.size() > size_t(exponent) + 1)
            text += "." + mantissa.substr(size_t(exponent) + 1);
    }

    // The digit rule: whole seconds before the first non-digit, then the tenth
    // and hundredth digits behind it. The whole seconds wrap like the result.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t stop = 0;
    while (stop < text.size() && isDigit(text[stop]))
        ++stop;
    uint64_t whole = 0;
    for (size_t i = 0; i < stop; ++i)
        whole = whole * 10 + uint64_t(text[i] - '0');
    const auto digitAt = [&](size_t i) {
        return i < text.size() && isDigit(text[i]) ? unsigned(text[i] - '0') : 0u;
    };
    unsigned tenth = 0;
    if (stop < text.size()) {
        tenth = digitAt(stop + 1);
        if (digitAt(stop + 2) > 5)
            ++tenth;
    }
    return static_cast<uint16_t>(whole * 1000 + tenth * 100);
}

QString DateTimeToLongText(const QDateTime &dateTime) {
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d.%03d", d.day(), d.month(), d.year(),
                             t.hour(), t.minute(), t.second(), t.msec());
}

double UnixToDateTimeValue(uint32_t seconds) {
    constexpr double kUnixDayNumber = 25569.0; // 1 January 1970
    return kUnixDayNumber + double(seconds) / 86400.0;
}

QString SecondsToClockText(uint32_t seconds, bool withHours) {
    const uint32_t ofDay = seconds % 86400;
    const QString ms = TwoDigits(ofDay / 60 % 60) + u':' + TwoDigits(ofDay % 60);
    return withHours ? TwoDigits(ofDay / 3600) + u':' + ms : ms;
}

QString MsToSecondsText(uint32_t milliseconds) {
    return QString::asprintf("%02u.%03u", milliseconds / 1000 % 60, milliseconds % 1000);
}

QString MsToLapTimeText(uint32_t milliseconds) {
    const uint32_t s = milliseconds / 1000;
    const uint32_t minutes = s / 60 % 60;
    if (minutes != 0)
        return QString::asprintf("%02u:%02u.%03u", minutes, s % 60, milliseconds % 1000);
    return QString::asprintf("%02u.%03u", s % 60, milliseconds % 1000);
}

QString MsToTimeText(uint32_t milliseconds) {
    const uint32_t s = milliseconds / 1000;
    const uint32_t hours = s / 3600 % 24;
    if (hours != 0)
        return QString::asprintf("%02u:%02u:%02u.%03u", hours, s / 60 % 60, s % 60,
                                 milliseconds % 1000);
    return QString::asprintf("%02u:%02u.%03u", s / 60 % 60, s % 60, milliseconds % 1000);
}

QDateTime YearStartDate(int year) {
    const QDate date = year <= 0 ? ZeroDate() : QDate(year, 1, 1);
    return QDateTime(date, QTime(0, 0));
}

// ---- Texts and file names ---------------------------------------------------

QString MakeFileNameSafe(const QString &text) {
    static const std::pair<const char16_t *, const char16_t *> kReplacements[] = {
        {u" ", u"_"},   {u".", u"_"},   {u"\\", u"-"},  {u"/", u"-"},   {u":", u"-"},
        {u"*", u"_"},   {u"\"", u" "},  {u"<", u"["},   {u">", u"]"},   {u"|", u"_"},
        {u"&", u"_"},   {u"ä", u"ae"},  {u"ö", u"oe"},  {u"ü", u"ue"},  {u"Ä", u"Ae"},
        {u"Ö", u"Oe"},  {u"Ü", u"Ue"},  {u"'", u"_"},
    };
    QString out = text;
    for (const auto &[from, to] : kReplacements)
        out.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    return out;
}

QString ReplaceReservedChars(const QString &text) {
    QString out = text;
    for (QChar &c : out)
        if (QStringView(u"\"*/:<>?\\|").contains(c))
            c = u'_';
    return out;
}

bool IsLanguageFileName(const QString &fileName) {
    static const QString kPrefix = QStringLiteral("Language_");
    static const QString kSuffix = QStringLiteral(".lng");
    const QStringView name = QStringView(fileName).mid(fileName.lastIndexOf(u'/') + 1);
    return name.size() > kPrefix.size() + kSuffix.size() && name.startsWith(kPrefix) && name.endsWith(kSuffix);
}

QString UpperCaseUnicode(const QString &text) {
    // One UTF-16 unit at a time: "ß" stays "ß" (the full mapping would make
    // it "SS" and change the text's length), and no locale takes part.
    QString upper = text;
    for (QChar &c : upper)
        c = c.toUpper();
    return upper;
}

QByteArray WideToCodePage(const QString &text, int codePage) {
    if (codePage == CodePageUtf8)
        return text.toUtf8();
    return TextCodec::ToCp1252(text);
}

QString TextToUtf8Ansi(const QString &text) {
    return TextCodec::FromCp1252(WideToCodePage(text, CodePageUtf8));
}

// ---- Network ----------------------------------------------------------------

QStringList GetLocalIpAddresses() {
    QStringList addresses;
    QStringList loopback;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            QStringList &list = ip.isLoopback() ? loopback : addresses;
            if (!list.contains(ip.toString()))
                list.append(ip.toString());
        }
    }
    return addresses.isEmpty() ? loopback : addresses;
}

QByteArray CompressBytes(const QByteArray &data, int zlibLevel) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray packed(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  uLong(data.size()), zlibLevel) != Z_OK)
        return {};
    packed.truncate(qsizetype(size));
    return packed;
}

QString CompressText(const QString &text, int level) {
    int zlevel;
    switch (level) {
    case 0: zlevel = 0; break;
    case 1: zlevel = 1; break;
    case 3: zlevel = 9; break;
    default: zlevel = Z_DEFAULT_COMPRESSION; break;
    }
    QByteArray packed = CompressBytes(TextCodec::ToUtf16Le(text, false), zlevel);
    if (packed.isEmpty())
        return {};
    if (packed.size() % 2 != 0)
        packed.append('\0');
    return TextCodec::FromUtf16Le(packed, false);
}

// ---- Audit log and title ----------------------------------------------------

namespace {

std::mutex &SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

EventLogSink &Sink() {
    static EventLogSink sink;
    return sink;
}

// Rows written while no sink was installed (before the database opened,
// after it closed), handed to the next sink in the order written.
struct TPendingRow {
    QString Text;
    int Type;
    int Source;
    QDateTime When;
};
constexpr size_t kMaxPendingRows = 1000;

std::deque<TPendingRow> &PendingRows() {
    static std::deque<TPendingRow> rows;
    return rows;
}

void Deliver(const EventLogSink &sink, const TPendingRow &row, bool fromWriter) {
    try {
        sink(row.Text, row.Type, row.Source, row.When);
    } catch (const TEventLogWriteFailed &) {
        // The writer's own transaction failed with the row: it must know.
        if (fromWriter)
            throw;
    } catch (...) {
        // A failed log row must never break the operation that wrote it.
    }
}

} // namespace

void SetEventLogSink(EventLogSink sink) {
    std::deque<TPendingRow> pending;
    {
        const std::lock_guard lock(SinkMutex());
        Sink() = sink;
        // Removing the sink forgets what was kept: a program keeps nothing
        // while its sink is installed, so only a removal without one drops
        // rows.
        pending.swap(PendingRows());
        if (!sink)
            return;
    }
    for (const TPendingRow &row : pending)
        Deliver(sink, row, false);
}

void WriteEventLog(const QString &name, const QString &text, int messageType, int messageSource) {
    Q_UNUSED(name);
    TPendingRow row{text, messageType, messageSource, WallClockNow()};
    EventLogSink sink;
    {
        const std::lock_guard lock(SinkMutex());
        sink = Sink();
        if (!sink) {
            // Kept for the sink to come; the oldest rows give way when too
            // many pile up without one.
            std::deque<TPendingRow> &pending = PendingRows();
            if (pending.size() >= kMaxPendingRows)
                pending.pop_front();
            pending.push_back(std::move(row));
            return;
        }
    }
    Deliver(sink, row, true);
}

void WriteEventLogText(const QString &text, int messageType, int messageSource) {
    WriteEventLog(QString(), text, messageType, messageSource);
}

QString GetApplicationTitle() {
    return QStringLiteral("Tavolen Server");
}
