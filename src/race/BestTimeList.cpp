#include "race/BestTimeList.h"

#include "common/Clock.h"
#include "common/IniFile.h"
#include "common/NeighbourSort.h"
#include "common/Placeholders.h"
#include "common/Routines.h"

#include <QDir>
#include <QFileInfo>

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
        item->LapTime = uint32_t(file.ReadInteger(section, kLapTime, 0));
        item->Timestamp = DayNumberToDateTime(file.ReadFloat(section, kTimestamp, now));
        item->SectionName = section;
        m_items.push_back(std::move(item));
    }
    Sort();
}

void TRace_BestTimeList::Sort() {
    NeighbourSwapSort(m_items, [](const auto &earlier, const auto &later) { return later->LapTime < earlier->LapTime; });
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
        if (item->SectionName.isEmpty())
            item->SectionName = NewSectionName(taken);
        file.WriteString(item->SectionName, kCarName, item->CarName);
        file.WriteInteger(item->SectionName, kCarNumber, item->CarNumber);
        file.WriteInteger(item->SectionName, kLapTime, int(item->LapTime));
        file.WriteFloat(item->SectionName, kTimestamp, DateTimeToDayNumber(item->Timestamp));
    }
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

const TBestTimeItem *TRace_BestTimeList::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].get() : nullptr;
}
