#pragma once
// The transponder black list Config/BlackList/TransponderList.ini below the
// program folder: passings of these transponders are not counted.
//
// The file is read only and read once, at creation; changes take effect at
// the next program start. Each section describes one owner (the section name
// is free); its key TransponderNr holds one or more transponder numbers
// separated by commas, and the keys Company, Name, Prename, Address, ZipCode,
// Location, Country and EMail hold the owner's data.
//
// Main thread only.

#include <QString>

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
    // value) are skipped: they name no transponder.
    void Load(const QString &fileName);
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
};
