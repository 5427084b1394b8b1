#pragma once
// The per-car logs of the race manager below the program folder's
// Logfile/Race/: the lap counter keeps a lap count per car for a month
// (LapList/Logfile-[mm-yyyy].ini), the session information a session count
// and session time per car for a day (SessionInfo/Logfile-[dd-mm-yyyy].ini).
//
// Each reads its file when created and writes it back when destroyed; the
// month or day is the one of its creation, so a run past midnight (or past
// the end of a month) keeps its file. Nothing changes the entries in
// between: the logs carry their files over from one run to the next.
//
// The files are UTF-16 INI files with one section per car; the section name
// only identifies the entry.
//
// Main thread only.

#include "common/Clock.h"

#include <QDate>
#include <QString>

#include <vector>

class TIniFile;

struct TLapItem {
    QString SectionName;
    int CarNumber = 0;
    int LapCount = 0;
};

struct TSessionItem {
    QString SectionName;
    int CarNumber = 0;
    int SessionCount = 0;
    // A time as the program keeps times: a day number whose fraction is the
    // time of day.
    double SessionTime = 0;
};

// What the two logs share: the items of one file.
template <class Item>
class TRace_CarLog {
public:
    TRace_CarLog(const TRace_CarLog &) = delete;
    TRace_CarLog &operator=(const TRace_CarLog &) = delete;

    int GetCount() const { return int(m_items.size()); }
    // None past the end.
    const Item *GetItem(int index) const {
        return index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
    }
    bool HasSection(const QString &sectionName) const {
        for (const Item &item : m_items) {
            if (item.SectionName == sectionName)
                return true;
        }
        return false;
    }
    void Clear() { m_items.clear(); }
    const QString &GetFileName() const { return m_fileName; }

protected:
    // The file's path below the program folder, "[<period>]" in its name.
    TRace_CarLog(const QString &programFolder, const QString &folder, const QString &period)
        : m_fileName(programFolder + folder + QStringLiteral("/Logfile-[") + period + QStringLiteral("].ini")) {}
    ~TRace_CarLog() = default;

    // Adds one item per section of the file; a missing file gives none.
    template <class Read>
    void LoadItems(Read read);
    // Writes every item; with no items the file is written only when
    // writeEmpty is set. False when the file could not be written.
    template <class Write>
    bool SaveItems(Write write, bool writeEmpty) const;

    QString m_fileName;
    std::vector<Item> m_items;
};

class TRace_LapCounter final : public TRace_CarLog<TLapItem> {
public:
    // Loads the month file of the day (today when not given) below the
    // program folder (with a trailing '/').
    explicit TRace_LapCounter(const QString &programFolder, const QDate &today = WallClockNow().date());
    // Saves the log.
    ~TRace_LapCounter();

    // "mm-yyyy" of the month of creation.
    const QString &GetMonthText() const { return m_monthText; }

    // Writes the items; with no items no file is written.
    bool Save();

private:
    QString m_monthText;
};

class TRace_SessionInfo final : public TRace_CarLog<TSessionItem> {
public:
    // Loads the day file of the day (today when not given) below the program
    // folder (with a trailing '/').
    explicit TRace_SessionInfo(const QString &programFolder, const QDate &today = WallClockNow().date());
    // Saves the log.
    ~TRace_SessionInfo();

    // "dd-mm-yyyy" of the day of creation.
    const QString &GetDayText() const { return m_dayText; }

    // Writes the items; the file of the day is written also when empty.
    bool Save();

private:
    QString m_dayText;
};
