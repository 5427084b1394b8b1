/*
 * Reads a per-car log from its INI file at construction and writes it back at destruction. The
 * shared template does the file work and takes a small reader or writer from each log, which names
 * that log's keys. The file name is fixed by the date given to the constructor, so load and save
 * use the same file however long the object lives.
 */
#include "race/RaceLogs.h"

#include "common/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Load and save share these keys, and a key that is absent reads as 0, so renaming one makes the
// values in existing files come back as 0.
const QString kCarNumberKey = QStringLiteral("CarNumber");
const QString kLapCountKey = QStringLiteral("LapCount");
const QString kSessionCountKey = QStringLiteral("SessionCount");
const QString kSessionTimeKey = QStringLiteral("SessionTime");

// Zero padding keeps the length fixed: month 3 gives "03", not "3".
QString MonthText(const QDate &date) {
    return QString::asprintf("%02d-%04d", date.month(), date.year());
}

QString DayText(const QDate &date) {
    return QString::asprintf("%02d-%02d-%04d", date.day(), date.month(), date.year());
}

} // namespace

// Appends to m_items without clearing it first, so a second call would list every section twice.
template <class Item>
template <class Read>
void TRace_CarLog<Item>::LoadItems(Read read) {
    const TIniFile file(m_fileName);
    for (const QString &section : file.ReadSections()) {
        Item item;
        item.SectionName = section;
        read(file, section, item);
        m_items.push_back(item);
    }
}

template <class Item>
template <class Write>
bool TRace_CarLog<Item>::SaveItems(Write write, bool writeEmpty) const {
    // The folder is made before the test for an empty list, so it exists even when no file is
    // written.
    if (!QDir().mkpath(QFileInfo(m_fileName).path()))
        return false;
    if (m_items.empty() && !writeEmpty)
        return true;
    TIniFile file(m_fileName);
    for (const Item &item : m_items)
        write(file, item);
    return file.UpdateFile();
}

TRace_LapCounter::TRace_LapCounter(const QString &programFolder, const QDate &today)
    : TRace_CarLog(programFolder, QStringLiteral("Logfile/Race/LapList"), MonthText(today)), m_monthText(MonthText(today)) {
    LoadItems([](const TIniFile &file, const QString &section, TLapItem &item) {
        item.CarNumber = file.ReadInteger(section, kCarNumberKey, 0);
        item.LapCount = file.ReadInteger(section, kLapCountKey, 0);
    });
}

// Saves here and not in the base, whose destructor runs later and knows no keys.
TRace_LapCounter::~TRace_LapCounter() {
    Save();
}

bool TRace_LapCounter::Save() {
    return SaveItems(
        [](TIniFile &file, const TLapItem &item) {
            file.WriteInteger(item.SectionName, kCarNumberKey, item.CarNumber);
            file.WriteInteger(item.SectionName, kLapCountKey, item.LapCount);
        },
        false);
}

TRace_SessionInfo::TRace_SessionInfo(const QString &programFolder, const QDate &today)
    : TRace_CarLog(programFolder, QStringLiteral("Logfile/Race/SessionInfo"), DayText(today)), m_dayText(DayText(today)) {
    LoadItems([](const TIniFile &file, const QString &section, TSessionItem &item) {
        item.CarNumber = file.ReadInteger(section, kCarNumberKey, 0);
        item.SessionCount = file.ReadInteger(section, kSessionCountKey, 0);
        item.SessionTime = file.ReadFloat(section, kSessionTimeKey, 0);
    });
}

TRace_SessionInfo::~TRace_SessionInfo() {
    Save();
}

bool TRace_SessionInfo::Save() {
    return SaveItems(
        [](TIniFile &file, const TSessionItem &item) {
            file.WriteInteger(item.SectionName, kCarNumberKey, item.CarNumber);
            file.WriteInteger(item.SectionName, kSessionCountKey, item.SessionCount);
            file.WriteFloat(item.SectionName, kSessionTimeKey, item.SessionTime);
        },
        true);
}
