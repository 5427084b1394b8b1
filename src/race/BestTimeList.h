#pragma once
// The succession of record laps (Config/Race/BestTimeList.ini below the
// program folder): the fastest lap seen so far on top, each new record put
// in front of the one it beat. The lap entry feeds it; the online race
// window shows it and may save it.
//
// The file is a UTF-16 INI file with one section per entry and the keys
// CarName, CarNumber, LapTime (ms, any unsigned 32-bit number) and Timestamp
// (a day number; the time of loading when missing). The section name only
// identifies the entry in the file; a new entry gets one when it is first
// saved. Saving writes the new entries only: an entry read from the file
// stays there as it stands, and a save without new entries leaves the file
// alone.
//
// Main thread only.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TBestTimeItem {
    QString CarName;
    int CarNumber = 0;
    uint32_t LapTime = 0;
    QDateTime Timestamp;
    // The INI section of the entry; empty until it is first saved.
    QString SectionName;
};

// "<seconds of the lap> : <car name> [dd.mm.yy hh:mm]", e.g.
// "15.123 : Miller John [03.05.24 14:07]".
QString FormatBestTimeItem(const TBestTimeItem &item);

class TRace_BestTimeList {
public:
    // Loads the list of the program folder (with a trailing '/').
    explicit TRace_BestTimeList(const QString &programFolder);
    // Saves the list.
    ~TRace_BestTimeList();
    TRace_BestTimeList(const TRace_BestTimeList &) = delete;
    TRace_BestTimeList &operator=(const TRace_BestTimeList &) = delete;

    // Called after a new record went on top.
    void SetChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // Adds the entries of the file and sorts the list.
    void Load();
    // Fastest first; entries of equal time keep their order.
    void Sort();

    // A lap strictly faster than the record (or the first lap of an empty
    // list) goes on top, stamped now, and the change handler runs: true.
    // Any other lap changes nothing: false.
    bool AddBestTime(int carNumber, const QString &carName, uint32_t lapTime);

    // Writes the entries not in the file yet, naming their sections; the
    // entries read from it keep their sections as they stand. An empty list,
    // or one without new entries, writes nothing. False when the file could
    // not be written; it is then unchanged.
    bool Save();
    // Removes the entry and, when it was saved, its section from the file.
    // Nothing for an index outside the list.
    void DeleteItem(int index);
    // Gives the entry a new car name and saves the list; an entry read from
    // the file has its CarName rewritten there, its other keys as they
    // stand. False for an index outside the list or when the file could not
    // be written (the name is changed in memory all the same).
    bool RenameItem(int index, const QString &carName);

    int GetCount() const { return int(m_items.size()); }
    // None past the end.
    const TBestTimeItem *GetItem(int index) const;
    const QString &GetFileName() const { return m_fileName; }

private:
    QString m_fileName;
    std::vector<std::unique_ptr<TBestTimeItem>> m_items;
    std::function<void()> m_changeHandler;
};
