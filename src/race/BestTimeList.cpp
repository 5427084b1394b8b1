#include "race/BestTimeList.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "common/Routines.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kCarName = QStringLiteral("CarName");
const QString kCarNumber = QStringLiteral("CarNumber");
const QString kLapTime = QStringLiteral("LapTime");
const QString kTimestamp = QStringLiteral("Timestamp");

// A section name that none of the taken ones has: the current time in
// milliseconds, with a running number added when that is taken already (two
// entries saved within the same millisecond).
QString NewSectionName(const std::function<bool(const QString &)> &taken) {
    const QString stamp = QString::number(WallClockNow().toMSecsSinceEpoch());
    QString name = stamp;
    for (int counter = 1; taken(name); ++counter)
        name = stamp + u'-' + QString::number(counter);
    return name;
}

// A lap time of the file: any unsigned 32-bit number of milliseconds, or a
// negative 32-bit one as an older writer of signed numbers left a lap time
// of 2^31 ms and more (it wraps into the same unsigned value). Anything else
// reads as 0.
uint32_t ReadLapTime(const TIniFile &file, const QString &section) {
    const QString text = file.ReadString(section, kLapTime, QString());
    bool ok = false;
    const uint32_t unsignedValue = text.toUInt(&ok);
    if (ok)
        return unsignedValue;
    const int signedValue = TextToInt(text, 0, &ok);
    return ok ? uint32_t(signedValue) : 0;
}

} // namespace

QString FormatBestTimeItem(const TBestTimeItem &item) {
    const QDate date = item.Timestamp.date();
    const QTime time = item.Timestamp.time();
    const QString stamp = QString::asprintf("%02d.%02d.%02d %02d:%02d", date.day(), date.month(), date.year() % 100,
                                            time.hour(), time.minute());
    return FillPlaceholders(QStringLiteral("%s : %s [%s]"), {MsToSecondsText(item.LapTime), item.CarName, stamp});
}

TRace_BestTimeList::TRace_BestTimeList(const QString &programFolder)
    : m_fileName(programFolder + QStringLiteral("Config/Race/BestTimeList.ini")) {
    Load();
}

TRace_BestTimeList::~TRace_BestTimeList() {
    Save();
}

void TRace_BestTimeList::Load() {
    if (!QDir().mkpath(QFileInfo(m_fileName).path()))
        return;
    const TIniFile file(m_fileName);
    const double now = DateTimeToDayNumber(WallClockNow());
    for (const QString &section : file.ReadSections()) {
        auto item = std::make_unique<TBestTimeItem>();
        item->CarName = file.ReadString(section, kCarName, QString());
        item->CarNumber = file.ReadInteger(section, kCarNumber, 0);
        item->LapTime = ReadLapTime(file, section);
        item->Timestamp = DayNumberToDateTime(file.ReadFloat(section, kTimestamp, now));
        item->SectionName = section;
        m_items.push_back(std::move(item));
    }
    Sort();
}

void TRace_BestTimeList::Sort() {
    // By one key with ties kept: the order passes of neighbour swaps reach,
    // in n log n steps.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto &a, const auto &b) { return a->LapTime < b->LapTime; });
}

bool TRace_BestTimeList::AddBestTime(int carNumber, const QString &carName, uint32_t lapTime) {
    if (!m_items.empty() && lapTime >= m_items.front()->LapTime)
        return false;
    auto item = std::make_unique<TBestTimeItem>();
    item->CarName = carName;
    item->CarNumber = carNumber;
    item->LapTime = lapTime;
    item->Timestamp = WallClockNow();
    m_items.insert(m_items.begin(), std::move(item));
    if (m_changeHandler)
        m_changeHandler();
    return true;
}

bool TRace_BestTimeList::Save() {
    // An empty list leaves the file alone: deleting entries updates it at once.
    if (m_items.empty())
        return true;
    TIniFile file(m_fileName);
    const QString before = file.GetText();
    const auto taken = [&](const QString &name) {
        if (file.SectionExists(name))
            return true;
        for (const auto &item : m_items) {
            if (item->SectionName.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    for (const auto &item : m_items) {
        // An entry read from the file never changes: its section stays as
        // it stands, keys the program does not know and texts it reads
        // otherwise (a missing time stamp) included.
        if (!item->SectionName.isEmpty() && file.SectionExists(item->SectionName))
            continue;
        if (item->SectionName.isEmpty())
            item->SectionName = NewSectionName(taken);
        file.WriteString(item->SectionName, kCarName, item->CarName);
        file.WriteInteger(item->SectionName, kCarNumber, item->CarNumber);
        file.WriteString(item->SectionName, kLapTime, QString::number(item->LapTime));
        file.WriteFloat(item->SectionName, kTimestamp, DateTimeToDayNumber(item->Timestamp));
    }
    // Nothing new: the file is not written again.
    if (!file.ReadFailed() && QFileInfo::exists(m_fileName) && file.GetText() == before)
        return true;
    return file.UpdateFile();
}

void TRace_BestTimeList::DeleteItem(int index) {
    if (index < 0 || index >= GetCount())
        return;
    const QString section = m_items[size_t(index)]->SectionName;
    if (!section.isEmpty()) {
        TIniFile file(m_fileName);
        file.EraseSection(section);
        file.UpdateFile();
    }
    m_items.erase(m_items.begin() + index);
}

bool TRace_BestTimeList::RenameItem(int index, const QString &carName) {
    if (index < 0 || index >= GetCount())
        return false;
    TBestTimeItem &item = *m_items[size_t(index)];
    item.CarName = carName;
    if (!item.SectionName.isEmpty()) {
        TIniFile file(m_fileName);
        if (file.SectionExists(item.SectionName)) {
            file.WriteString(item.SectionName, kCarName, carName);
            if (!file.UpdateFile())
                return false;
        }
    }
    return Save();
}

const TBestTimeItem *TRace_BestTimeList::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].get() : nullptr;
}
