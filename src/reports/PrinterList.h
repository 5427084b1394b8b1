#pragma once
// The printers the reports are printed on (Config/Printer/Printers.ini below
// the program folder), each with its enabled flag and copy count.
//
// The file is a UTF-16 INI file with one section per printer and the keys
// Enabled (default true), PrinterName (default empty), Copies (default 1) and
// UseDefault (default true); an 8-bit file is converted in place first.
// A change of the file that cannot be written leaves it as it was and is
// reported through the services (SetServices): which file and why.
//
// Main thread only.

#include "platform/SaveFailures.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct TApp_Printer {
    QString SectionKey;
    bool Enabled = true;
    int Copies = 1;
    bool UseDefault = true;
    QString PrinterName;
};

class TApp_PrinterList {
public:
    TApp_PrinterList() = default;
    TApp_PrinterList(const TApp_PrinterList &) = delete;
    TApp_PrinterList &operator=(const TApp_PrinterList &) = delete;

    // Appends one entry per section of the file, in file order; a missing
    // file adds nothing. Remembers the file for Remove.
    void Load(const QString &fileName);
    // The same, then drops the entries of printers that are not installed
    // (RemoveMissingPrinters): what the program does at start-up.
    void Load(const QString &fileName, const QStringList &installed);
    // Erases the entry's section from the file and frees the entry; nothing
    // when it is not in the list. False only when the file cannot be
    // written, which is reported (title "Print Manager"); the entry goes all
    // the same, and its section stays in the file until a later write.
    bool Remove(const TApp_Printer *entry);
    // Where failed writes of the file are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }
    // The file last loaded; empty before Load.
    const QString &FileName() const { return m_fileName; }

    // True when an entry has exactly that printer name.
    bool ContainsPrinter(const QString &printerName) const;
    // A new entry with the defaults and that name: its section is written
    // to the file first (Enabled, PrinterName, Copies, UseDefault, under a
    // fresh section key: the milliseconds of the monotonic clock as decimal
    // text, counted on while a section or entry has that name), then the
    // entry is appended. Its index; -1 when the file could not be written,
    // which is reported, and then nothing is added.
    int AddPrinter(const QString &printerName);
    // Erases the section of the first entry with exactly that name from the
    // file, then frees the entry; true and nothing else when no entry has
    // the name. False when the file could not be written (reported): the
    // entry then stays in the list and its section in the file, so that the
    // list says what the file holds and a later call tries again.
    bool RemoveByName(const QString &printerName);

    int Count() const { return int(m_entries.size()); }
    // The entry at the index; none past the end.
    TApp_Printer *GetItem(int index) const;
    // Frees every entry; the file is not touched.
    void Clear();

    // The entry's line in the printer check lists: "[%d] %s" (Copies,
    // PrinterName) with UseDefault off, "[D] %s" with it on.
    static QString DisplayText(const TApp_Printer &entry);
    // The first entry whose check-list line is exactly the text; none.
    TApp_Printer *FindByDisplayText(const QString &text) const;
    // Rewrites Enabled, Copies and UseDefault under the entry's section;
    // false (reported) when the file cannot be written.
    bool UpdateInFile(const TApp_Printer &entry);
    // Removes, last to first, every entry whose printer is not among the
    // installed ones, with its section. False when the file could not be
    // written (reported); the entries go all the same.
    bool RemoveMissingPrinters(const QStringList &installed);

private:
    QString m_fileName;
    TCore_PlatformServicesSource m_services;
    std::vector<std::unique_ptr<TApp_Printer>> m_entries;
};
