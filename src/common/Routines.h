#pragma once
// Free routines that every area of the program calls: the program folder,
// delays and clocks, hexadecimal, colour and time texts, file-name cleaning,
// the local addresses, starting an outside program, converting text files to
// UTF-16, text compression for the client protocol, the audit-log shortcut and
// the application title.
//
// Time values: the program keeps date-times as day numbers (double) counted
// from 30 December 1899, the fraction being the time of day; durations are
// kept the same way. The converters below move between day numbers and
// QDateTime. Every time text is formatted explicitly with ":" as separator,
// never through the process locale.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <cstdint>
#include <functional>

// ---- Paths and programs -----------------------------------------------------

// The folder of the running executable with a trailing '/'. Every data path of
// the program is this folder followed by a relative path.
QString GetProgramFolder();

// Starts the program with the parameter text (split like a command line;
// double quotes group words) and waits for it to end while the event loop keeps
// running. False when the program cannot be started; true once it has ended or
// the application is quitting (the program is then ended with it). The exit
// code is not looked at. Belongs on the main thread.
bool RunAndWait(const QString &program, const QString &parameters);

// Rewrites an 8-bit text file in place as UTF-16 LE with byte-order mark. The
// text is read as UTF-8 when valid and as Windows-1252 otherwise (also after a
// UTF-8 mark), so no character of the file is lost. A file that is UTF-16
// already, with or without a mark (TextCodec::Utf16FormOf), and a file
// holding NUL bytes, which is no 8-bit text, stay untouched, byte for byte.
// The file is replaced whole or not at all: false when it cannot be read or
// written, and the file is then unchanged.
bool ConvertTextFileToUnicode(const QString &path);
// The same for every file of the list, in order; true when all succeeded.
bool ConvertTextFilesToUnicode(const QStringList &paths);

// ---- Delays and clocks ------------------------------------------------------

// Waits (milliseconds div 5) * 5 ms while events keep being processed; below
// 5 ms it returns at once. Belongs on the main thread.
void DelayWithMessages(uint32_t milliseconds);

// Milliseconds of a monotonic 64-bit clock (it never wraps or jumps with the
// wall clock). Both count on the same clock; PerformanceCounterMs rounds to the
// nearest millisecond (halves to even), TickCountMs truncates.
uint64_t TickCountMs();
int64_t PerformanceCounterMs();

// ---- Numbers, hexadecimal and colours ---------------------------------------

// Removes blanks and control characters (everything up to U+0020) at both ends.
QString TrimText(const QString &text);
// The same without copying.
QStringView TrimTextView(QStringView text);
// Name equality of the master data: both texts without blanks at both ends,
// every UTF-16 unit mapped to lower case on its own, the same unit for unit
// ("Müller " equals "MÜLLER"; "ß" equals only "ß").
bool NamesEqual(QStringView first, QStringView second);

// Hexadecimal digits and texts. Only the first character of the text counts.
bool IsHexDigit(const QString &text);
// 0 to 15, -1 for an empty text or a first character that is no hex digit.
int HexDigitValue(const QString &text);
// Sums the hexadecimal digits of a text from the right, skipping every other
// character: "1A", "#1A" and "1 A" all give 26. Kept within 32 bits; a ninth
// digit from the right lands in the lowest four bits again.
int32_t HexTextToInt(const QString &text);

// The two bytes of the value exchanged.
uint16_t SwapWord(uint16_t value);

// "True"/"False" as words, else "1"/"0".
QString BoolToText(bool value, bool asWords);

// Reads each dot-separated part of a version text as an integer (0 for an
// empty, "-" or non-numeric part) and joins them again: "2.01.x.4" gives
// "2.1.0.4". A trailing dot vanishes.
QString NormalizeDottedNumber(const QString &text);

// Colour values keep red in the lowest byte: red + green * 256 + blue * 65536.
// "#FF5959" gives 5855743; the text form uses upper-case hex digits.
int32_t HtmlColorToColor(const QString &text);
QString ColorToHtmlColor(int32_t color);

// The ticker type sent to board clients: kind 2 gives 1, 3 gives 2, 4 gives 3,
// any other kind 0.
int TickerTypeCode(uint8_t kind);

// n random decimal digits; an empty text for n of 0 or less. One generator,
// seeded once per process, serves every thread.
QString RandomDigits(int n);

// ---- Times ------------------------------------------------------------------

// Day number of 30 December 1899 00:00 is 0. For negative day numbers the whole
// part is the date and the fraction, taken positive, the time of day, so
// -1.25 is 29 December 1899 06:00. Converting rounds to whole milliseconds.
// The QDateTime's own date and time are taken as they are (wall-clock time),
// also those of a local time that the change to summer time skips (such a
// QDateTime is invalid, but keeps its date and time); a QDateTime without a
// date or time gives 0. DayNumberToDateTime gives local time: the date and time
// of day by arithmetic, in the system's time zone as Qt keeps it in memory (the
// date, time, validity and moment of a Qt::LocalTime value, without asking the
// C library for each value); an invalid QDateTime for a value that is not a
// finite number of a representable date.
double DateTimeToDayNumber(const QDateTime &dateTime);
QDateTime DayNumberToDateTime(double dayNumber);

// The local date and time of a moment, in the system's time zone as Qt keeps
// it in memory (read once per thread, again only when the TZ variable
// changes): the same date, time of day and moment as toLocalTime gives,
// without asking the C library for each value. An invalid value stays
// invalid.
QDateTime LocalFromUtc(const QDateTime &moment);

// A text of exactly eight characters HHMMSSCC (hours, minutes, seconds,
// hundredths; a pair that is not two decimal digits counts 0) in milliseconds;
// 0 for a text of any other length. "01020304" gives 3723040.
int ClockTextToMs(const QString &text);

// Whole seconds of a time of day or duration below one day; milliseconds are
// dropped. For a day number only its time of day counts (whole days add
// nothing).
int DateTimeToSeconds(const QTime &time);
int DateTimeToSeconds(double dayNumber);

// Seconds entered with tenths to milliseconds rounded to tenths of a second.
// The value is written with 15 significant digits in fixed notation; the
// tenth and hundredth digits after the first non-digit are read and a
// hundredth above 5 rounds the tenth up. So 1.26 (single precision
// 1.25999999046326) gives 1200 and 1.27 gives 1300. Negative or non-finite
// values give 0; a result beyond 16 bits wraps.
uint16_t SecondsToTenthMs(float seconds);
// The same rule on the decimal digits of a double: what a spin box shows
// (12.36 gives 12400, 12.345 gives 12300).
uint16_t DecimalSecondsToTenthMs(double seconds);

// "dd.mm.yyyy hh:nn:ss.zzz" (24-hour clock).
QString DateTimeToLongText(const QDateTime &dateTime);

// Seconds since 1 January 1970 (UTC, no time-zone shift) as a day number.
double UnixToDateTimeValue(uint32_t seconds);

// The time of day of the seconds ("mm:ss", with hours "hh:mm:ss"); whole days
// are dropped, and without hours the hours as well: 3725 gives "02:05" and
// "01:02:05".
QString SecondsToClockText(uint32_t seconds, bool withHours);

// Millisecond texts. Larger units beyond those shown are dropped:
// MsToSecondsText "ss.zzz" (75123 gives "15.123"); MsToLapTimeText "mm:ss.zzz",
// or "ss.zzz" when the minutes are 0; MsToTimeText "hh:mm:ss.zzz", or
// "mm:ss.zzz" when the hours are 0 (90000000, 25 hours, gives "01:00:00.000").
QString MsToSecondsText(uint32_t milliseconds);
QString MsToLapTimeText(uint32_t milliseconds);
QString MsToTimeText(uint32_t milliseconds);

// 1 January of the year, 00:00 local time; 30 December 1899 (day number 0)
// for a year of 0 or less.
QDateTime YearStartDate(int year);

// ---- Texts and file names ---------------------------------------------------

// Replaces, in this order: " " by "_", "." by "_", "\" by "-", "/" by "-",
// ":" by "-", "*" by "_", a double quote by " ", "<" by "[", ">" by "]",
// "|" by "_", "&" by "_", the German umlauts by ae/oe/ue/Ae/Oe/Ue and "'" by
// "_". Because the blanks go first, a double quote ends as a blank. Other
// characters, "?" among them, stay.
QString MakeFileNameSafe(const QString &text);

// Every character that file names may not hold (" * / : < > ? \ |) becomes "_".
QString ReplaceReservedChars(const QString &text);

// True for the name of a language file, "Language_" followed by a code that
// is not empty and ".lng" (letter case counts, as in the file names the
// language list stores and the code is cut from). A path counts by its last
// part. The language folder also holds other files (pictures, read-me
// texts, backups such as "Language_German.lng.bak"): none of them is a
// language or may be converted as one.
bool IsLanguageFileName(const QString &fileName);

// Upper case by the Unicode case table, one UTF-16 unit at a time and
// independent of the locale: "ß" stays "ß", so a text keeps its length.
QString UpperCaseUnicode(const QString &text);

// Code pages known to WideToCodePage.
constexpr int CodePageWindows1252 = 1252;
constexpr int CodePageUtf8 = 65001;

// The text in the code page: 65001 gives UTF-8; 1252 and every other number
// give Windows-1252, the program's only 8-bit code page, with "?" for a
// character it lacks.
QByteArray WideToCodePage(const QString &text, int codePage);

// The UTF-8 bytes of the text, each byte taken back as one character of
// Windows-1252 (so "ä" becomes "Ã¤"). Every byte survives the way back.
QString TextToUtf8Ansi(const QString &text);

// Reverses the order of the list in place.
template <typename T>
void ReverseList(QList<T> &list) {
    std::reverse(list.begin(), list.end());
}

// ---- Network ----------------------------------------------------------------

// The IPv4 addresses of this machine as dotted decimal text: those of the
// network interfaces that are up, the loopback addresses only when there is no
// other. Empty when none is found.
QStringList GetLocalIpAddresses();

// Compresses the text for the client protocol: its UTF-16 LE bytes go through
// zlib (zlib format, 15-bit window) at level 0 none, 1 fastest, 2 zlib's
// default, 3 best (zlib 9); other levels use zlib's default. The compressed
// bytes are returned as UTF-16 LE code units, two bytes to a unit. When their
// number is odd, the last byte travels in a final unit whose high byte is 0:
// the receiver turns the units back into bytes and inflates them; the zlib
// stream carries its own end, and the one padding byte after it is ignored.
// An empty text when compression fails.
QString CompressText(const QString &text, int level);

// The bytes as one zlib stream (zlib format, 15-bit window) at the zlib level
// given (0 to 9, or -1 for zlib's default), exactly as zlib writes it. Empty
// when compression fails (a stream, even of no bytes, is never empty).
QByteArray CompressBytes(const QByteArray &data, int zlibLevel);

// ---- Audit log and title ----------------------------------------------------

// Receives the audit-log rows of WriteEventLog. The database layer registers
// it while the database is open. Rows written while there is no sink are
// kept (the newest 1000) and handed to the next sink installed, so that what
// happens before the database opens still reaches the message log.
using EventLogSink = std::function<void(const QString &text, int messageType,
                                        int messageSource, const QDateTime &when)>;
// Replaces the sink. A new sink first receives the rows kept while there was
// none, in the order they were written. An empty function removes the sink
// and forgets the rows kept (none are kept while a sink is installed).
void SetEventLogSink(EventLogSink sink);

// Hands a row to the audit-log sink, stamped with the current local time; any
// failure of the sink is swallowed, except TEventLogWriteFailed
// (common/EventLogError.h): a row of the writer's own database transaction that
// could not be stored, which reaches the writer. Callers pass their class name
// as `name`; the log row has no place for it. Type 1 is information.
void WriteEventLog(const QString &name, const QString &text, int messageType, int messageSource);
void WriteEventLogText(const QString &text, int messageType, int messageSource);

// The product title shown in the about dialog and stored in export archives.
QString GetApplicationTitle();
