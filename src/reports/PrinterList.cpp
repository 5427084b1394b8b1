/*
 * Keeps the printer list in memory in step with its INI file. Load fills the entries and stores
 * the file name that later writes use, so it comes before any change. A method that changes the
 * file opens it anew, edits single sections or keys and writes with UpdateFile, passing a failure
 * to ReportSaveFailure. After a failed write the methods differ: AddPrinter and RemoveByName leave
 * the list as it was, while Remove and RemoveMissingPrinters drop the entries anyway.
 */
#include "reports/PrinterList.h"

#include "common/IniFile.h"

#include <chrono>

namespace {

const QString kPrintManagerTitle = QStringLiteral("Print Manager");

} // namespace

void TApp_PrinterList::Load(const QString &fileName, const QStringList &installed) {
    Load(fileName);
    RemoveMissingPrinters(installed);
}

// Existing entries stay in the list, so loading the same file again without Clear would hold each
// printer twice.
void TApp_PrinterList::Load(const QString &fileName) {
    m_fileName = fileName;
    const TIniFile file(fileName);
    for (const QString &section : file.ReadSections()) {
        auto entry = std::make_unique<TApp_Printer>();
        entry->SectionKey = section;
        entry->Enabled = file.ReadBool(section, QStringLiteral("Enabled"), true);
        entry->Copies = file.ReadInteger(section, QStringLiteral("Copies"), 1);
        entry->UseDefault = file.ReadBool(section, QStringLiteral("UseDefault"), true);
        entry->PrinterName = file.ReadString(section, QStringLiteral("PrinterName"), QString());
        m_entries.push_back(std::move(entry));
    }
}

bool TApp_PrinterList::Remove(const TApp_Printer *entry) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        // The match is by address, not by name, so of two entries with the same printer name
        // exactly the given one goes.
        if (it->get() != entry)
            continue;
        TIniFile file(m_fileName);
        file.EraseSection(entry->SectionKey);
        const bool written = file.UpdateFile();
        if (!written)
            ReportSaveFailure(m_services, kPrintManagerTitle, file.ErrorString());
        // This frees the object the parameter points to, so the section key had to be used before,
        // and the caller's pointer is dangling afterwards.
        m_entries.erase(it);
        return written;
    }
    return true;
}

TApp_Printer *TApp_PrinterList::GetItem(int index) const {
    return index >= 0 && index < Count() ? m_entries[size_t(index)].get() : nullptr;
}

bool TApp_PrinterList::ContainsPrinter(const QString &printerName) const {
    for (const auto &entry : m_entries) {
        if (entry->PrinterName == printerName)
            return true;
    }
    return false;
}

int TApp_PrinterList::AddPrinter(const QString &printerName) {
    TIniFile file(m_fileName);
    // Both places are checked because a section can be in the file without an entry here, and an
    // entry can outlive its section in the file.
    const auto taken = [&](const QString &key) {
        if (file.SectionExists(key))
            return true;
        for (const auto &entry : m_entries) {
            if (entry->SectionKey.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    using namespace std::chrono;
    // A monotonic clock may start again after a reboot, so an old key can come up a second time.
    // With 5000 and 5001 taken, a tick of 5000 ends as 5002.
    qint64 tick = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    while (taken(QString::number(tick)))
        ++tick;
    auto entry = std::make_unique<TApp_Printer>();
    entry->SectionKey = QString::number(tick);
    entry->PrinterName = printerName;
    file.WriteBool(entry->SectionKey, QStringLiteral("Enabled"), entry->Enabled);
    file.WriteString(entry->SectionKey, QStringLiteral("PrinterName"), entry->PrinterName);
    file.WriteInteger(entry->SectionKey, QStringLiteral("Copies"), entry->Copies);
    file.WriteBool(entry->SectionKey, QStringLiteral("UseDefault"), entry->UseDefault);
    if (!file.UpdateFile()) {
        ReportSaveFailure(m_services, kPrintManagerTitle, file.ErrorString());
        return -1;
    }
    // Appended only once the file is written, so a failed write needs no undoing. With two entries
    // before, the answer is index 2.
    m_entries.push_back(std::move(entry));
    return Count() - 1;
}

bool TApp_PrinterList::RemoveByName(const QString &printerName) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->PrinterName != printerName)
            continue;
        TIniFile file(m_fileName);
        file.EraseSection((*it)->SectionKey);
        if (!file.UpdateFile()) {
            ReportSaveFailure(m_services, kPrintManagerTitle, file.ErrorString());
            return false;
        }
        m_entries.erase(it);
        return true;
    }
    return true;
}

void TApp_PrinterList::Clear() { m_entries.clear(); }

QString TApp_PrinterList::DisplayText(const TApp_Printer &entry) {
    if (entry.UseDefault)
        return QStringLiteral("[D] ") + entry.PrinterName;
    return QStringLiteral("[") + QString::number(entry.Copies) + QStringLiteral("] ") + entry.PrinterName;
}

// Two entries can share a line, for example the same printer twice with UseDefault on, and then
// the earlier one is found.
TApp_Printer *TApp_PrinterList::FindByDisplayText(const QString &text) const {
    for (const auto &entry : m_entries)
        if (DisplayText(*entry) == text)
            return entry.get();
    return nullptr;
}

// PrinterName is not written, so a changed name in the entry does not reach the file.
bool TApp_PrinterList::UpdateInFile(const TApp_Printer &entry) {
    TIniFile file(m_fileName);
    file.WriteBool(entry.SectionKey, QStringLiteral("Enabled"), entry.Enabled);
    file.WriteInteger(entry.SectionKey, QStringLiteral("Copies"), entry.Copies);
    file.WriteBool(entry.SectionKey, QStringLiteral("UseDefault"), entry.UseDefault);
    if (file.UpdateFile())
        return true;
    ReportSaveFailure(m_services, kPrintManagerTitle, file.ErrorString());
    return false;
}

bool TApp_PrinterList::RemoveMissingPrinters(const QStringList &installed) {
    TIniFile file(m_fileName);
    bool erased = false;
    // Going backwards, an erase shifts only entries already checked. The test comes before the
    // decrement, so three entries give 2, 1, 0 and an empty list ends at once without the unsigned
    // index wrapping.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (installed.contains(m_entries[i]->PrinterName, Qt::CaseSensitive))
            continue;
        file.EraseSection(m_entries[i]->SectionKey);
        erased = true;
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(i));
    }
    // One write covers all erased sections, and the file is left alone when nothing was missing.
    if (!erased || file.UpdateFile())
        return true;
    ReportSaveFailure(m_services, kPrintManagerTitle, file.ErrorString());
    return false;
}
