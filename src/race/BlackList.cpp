/*
 * Keeps a list of barred transponders and their owners, read from an INI file, and looks entries
 * up by number. Construction loads the file at once, and each load replaces the whole list. A
 * failed read is only remembered at that point; ReportUnreadable passes it on later, once services
 * are at hand. A lookup hands out an entry whose GetMessageText gives the warning text.
 */
#include "race/BlackList.h"

#include "common/Containers.h"
#include "common/IniFile.h"
#include "common/Placeholders.h"
#include "platform/LogFile.h"
#include "platform/PlatformServices.h"
#include "platform/SystemMessages.h"

QString TBlackListItem::GetMessageText() const {
    const QString lineEnd = QStringLiteral("\r\n");
    QString text = FillPlaceholders(QStringLiteral("Transponder Nr. '%s' found in BlackList !"), {TransponderNr}) + lineEnd;
    // Only the company line is dropped when empty; the other lines appear even with blank fields.
    if (!Company.isEmpty())
        text += FillPlaceholders(QStringLiteral("> %s "), {Company}) + lineEnd;
    text += FillPlaceholders(QStringLiteral("> %s %s "), {Name, Prename}) + lineEnd;
    text += FillPlaceholders(QStringLiteral("> %s"), {Address}) + lineEnd;
    text += FillPlaceholders(QStringLiteral("> %s %s"), {ZipCode, Location}) + lineEnd;
    text += FillPlaceholders(QStringLiteral("> %s"), {Country}) + lineEnd;
    return text;
}

TCore_BlackListManager::TCore_BlackListManager(const QString &programFolder) {
    Load(programFolder + QStringLiteral("Config/BlackList/TransponderList.ini"));
}

// The previous entries go first, so pointers from FindByTransponder or GetItem don't survive a
// reload.
bool TCore_BlackListManager::Load(const QString &fileName) {
    m_items.clear();
    m_fileName = fileName;
    const TIniFile file(fileName);
    m_readFailed = file.ReadFailed();
    for (const QString &section : file.ReadSections()) {
        const auto read = [&](const char *key) { return file.ReadString(section, QLatin1String(key), QString()); };
        TBlackListItem owner;
        owner.Company = read("Company");
        owner.Name = read("Name");
        owner.Prename = read("Prename");
        owner.Address = read("Address");
        owner.ZipCode = read("ZipCode");
        owner.Location = read("Location");
        owner.Country = read("Country");
        owner.EMail = read("EMail");
        // One section can bar several transponders: "12,,34" gives two items, 12 and 34, each with
        // its own copy of the owner.
        TTokenizer numbers(read("TransponderNr"), u',');
        while (!numbers.IsEmpty()) {
            const QString number = numbers.NextToken();
            // An item without a number would match a lookup for an empty transponder.
            if (number.isEmpty())
                continue;
            m_items.push_back(owner);
            m_items.back().TransponderNr = number;
        }
    }
    return !m_readFailed;
}

// Either service may be null; the other still gets the text.
void TCore_BlackListManager::ReportUnreadable(const TCore_PlatformServices &services) const {
    if (!m_readFailed)
        return;
    const QString text =
        QStringLiteral("Could not read %1: no transponder is refused until the black list can be read again.")
            .arg(m_fileName);
    if (services.SystemMessages)
        services.SystemMessages->PostText(smError, QStringLiteral("BlackList Manager"), text);
    if (services.LogManager)
        services.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkError);
}

const TBlackListItem *TCore_BlackListManager::FindByTransponder(const QString &transponder) const {
    for (const TBlackListItem &item : m_items) {
        // Exact, case-sensitive comparison; with duplicate numbers the earliest loaded entry wins.
        if (item.TransponderNr == transponder)
            return &item;
    }
    return nullptr;
}

const TBlackListItem *TCore_BlackListManager::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
}
