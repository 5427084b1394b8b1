#include "reports/PrinterList.h"

#include "common/IniFile.h"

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
        if (it->get() != entry)
            continue;
        TIniFile file(m_fileName);
        file.EraseSection(entry->SectionKey);
        const bool written = file.UpdateFile();
        if (!written)
            ReportSaveFailure(m_services, QStringLiteral("Print Manager"), file.ErrorString());
        m_entries.erase(it);
        return written;
    }
    return true;
}

TApp_Printer *TApp_PrinterList::GetItem(int index) const {
    return index >= 0 && index < Count() ? m_entries[size_t(index)].get() : nullptr;
}
