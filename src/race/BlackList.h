#pragma once
// The transponder black list Config/BlackList/TransponderList.ini below the
// program folder: passings of these transponders are not counted.
//
// The file is read only and read once, at creation; changes take effect at
// the next program start. A file that exists but cannot be read (a folder in
// its place, no read permission) refuses no transponder; the core says so at
// start-up (ReportUnreadable), as soon as there are system messages. Each section describes one owner (the section name
// is free); its key TransponderNr holds one or more transponder numbers
// separated by commas, and the keys Company, Name, Prename, Address, ZipCode,
// Location, Country and EMail hold the owner's data.
//
// Main thread only.

#include <QString>

struct TCore_PlatformServices;

#include <vector>

// One black-listed transponder number with its owner's data. A section that
// lists several numbers gives one item per number, each with the same owner.
struct TBlackListItem {
    QString Company;
    QString Name;
    QString Prename;
    QString Address;
    QString ZipCode;
    QString Location;
    QString Country;
    QString EMail;
    QString TransponderNr;

    // The notice of a refused passing, each line ended by CR LF: the number,
    // then the company (only when there is one), name, address, place and
    // country of the owner. The e-mail address is not shown.
    QString GetMessageText() const;
};

class TCore_BlackListManager {
public:
    // Loads the list of the program folder (with a trailing '/').
    explicit TCore_BlackListManager(const QString &programFolder);
    TCore_BlackListManager(const TCore_BlackListManager &) = delete;
    TCore_BlackListManager &operator=(const TCore_BlackListManager &) = delete;

    // Replaces the items by those of the file, in file order; a missing file
    // gives an empty list. Empty numbers ("12,,13", a trailing comma, a blank
    // value) are skipped: they name no transponder. False, with an empty
    // list, when the file exists but could not be read.
    bool Load(const QString &fileName);
    // The last Load found its file but could not read it.
    bool ReadFailed() const { return m_readFailed; }
    const QString &GetFileName() const { return m_fileName; }
    // After a Load that could not read its file: says so as an error system
    // message titled "BlackList Manager" and as an error line of the System
    // log, naming the file. Nothing otherwise.
    void ReportUnreadable(const TCore_PlatformServices &services) const;
    void Clear() { m_items.clear(); }

    // True when no item has exactly this number (letter case counts).
    bool IsAllowed(const QString &transponder) const { return FindByTransponder(transponder) == nullptr; }
    // The first item with exactly this number, or none.
    const TBlackListItem *FindByTransponder(const QString &transponder) const;

    int GetCount() const { return int(m_items.size()); }
    // None past the end.
    const TBlackListItem *GetItem(int index) const;

private:
    std::vector<TBlackListItem> m_items;
    QString m_fileName;
    bool m_readFailed = false;
};
