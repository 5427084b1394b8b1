#include "gui/race/TextTemplates.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/NeighbourSort.h"
#include "common/TextCodec.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

// Up to this many templates the neighbour swaps sort them; a longer list
// (only a damaged file makes one) takes the stable sort, which reaches the
// same order without the quadratic number of passes.
constexpr int kNeighbourSortLimit = 512;

} // namespace

TTextTemplateManager::TTextTemplateManager(int kind, const QString &programFolder)
    : m_kind(kind == tkPunishment ? tkPunishment : tkCorrection), m_programFolder(programFolder) {}

QString TTextTemplateManager::RelativeFileName(int kind) {
    return kind == tkPunishment ? QStringLiteral("Config/Race/PunishmentText.ini")
                                : QStringLiteral("Config/Race/CorrectionText.ini");
}

QString TTextTemplateManager::FileName() const {
    QString folder = m_programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder + RelativeFileName(m_kind);
}

TTextTemplate *TTextTemplateManager::GetItem(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)].get();
}

bool TTextTemplateManager::Load() {
    Clear();
    m_lastError.clear();
    const QString fileName = FileName();
    if (!QFileInfo::exists(fileName))
        return true;
    // The file is only read: its bytes are decoded as every settings file
    // is (UTF-16 with or without its mark, else UTF-8 or Windows-1252) and
    // parsed in memory, so that a damaged file stays as it is on disk.
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        m_lastError = QStringLiteral("%1 could not be read").arg(fileName);
        return false;
    }
    TIniFile ini;
    ini.SetText(TextCodec::DecodeTextFile(bytes));

    const QStringList sections = ini.ReadSections();
    for (const QString &section : sections) {
        bool ok = false;
        const int textKey = TextToInt(ini.ReadString(section, QStringLiteral("TextKey"), QString()), 0, &ok);
        if (!ok || textKey <= 0)
            continue;
        auto item = std::make_unique<TTextTemplate>();
        item->Key = section;
        item->Name = ini.ReadString(section, QStringLiteral("Name"), QString());
        item->TextKey = textKey;
        item->Position = ini.ReadInteger(section, QStringLiteral("Position"), 0);
        m_items.push_back(std::move(item));
    }

    const auto later = [](const std::unique_ptr<TTextTemplate> &earlier, const std::unique_ptr<TTextTemplate> &next) {
        return next->Position < earlier->Position;
    };
    if (Count() <= kNeighbourSortLimit)
        NeighbourSwapSort(m_items, later);
    else
        std::stable_sort(m_items.begin(), m_items.end(),
                         [](const std::unique_ptr<TTextTemplate> &a, const std::unique_ptr<TTextTemplate> &b) {
                             return a->Position < b->Position;
                         });
    return true;
}
