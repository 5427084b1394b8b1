// Reading the import mapping files.

#include "exchange/ImportMapping.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// LoadFromText skips this section without regard to case, so a file that writes "[MAPPING]"
// doesn't turn its header into a pairing.
const QString kMappingSection = QStringLiteral("Mapping");

// A mapping file holds a few dozen short lines; anything far larger is not
// one.
constexpr qint64 kMaxMappingFileSize = 1024 * 1024;

// Text read from a binary file shows control characters that no INI text
// holds.
bool LooksLikeText(const QString &text)
{
    // Tab, carriage return and line feed are the control characters let through; one NUL is enough
    // to refuse the text. Empty text passes.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n')
            return false;
    }
    return true;
}

} // namespace

TImportMapping::TImportMapping() = default;
TImportMapping::~TImportMapping() = default;

const TMapItem *TImportMapping::Get(int index) const
{
    // The range is checked before the cast, since a negative index cast to size_t would become a
    // huge one.
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

void TImportMapping::Clear()
{
    m_items.clear();
}

bool TImportMapping::LoadFromFile(const QString &fileName)
{
    // Everything is reset before the first early return, as Clear() leaves name and key alone;
    // each failure below then leaves the empty mapping that the header promises.
    Clear();
    Name = QStringLiteral("-");
    MapKey = -1;
    // Read the bytes here rather than through TIniFile(fileName): that would
    // convert a file without the UTF-16 mark in place, and mapping files are
    // never written.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMappingFileSize)
        return false;
    // One byte more than the limit is asked for, so a file that grew after the size check still
    // shows: 1048577 bytes come back and are refused.
    const QByteArray bytes = file.read(kMaxMappingFileSize + 1);
    // read() gives an empty array both for an empty file and on failure; only error() tells them
    // apart.
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxMappingFileSize)
        return false;
    const QString text = TextCodec::DecodeTextFile(bytes);
    if (!LooksLikeText(text))
        return false;
    LoadFromText(text);
    return true;
}

void TImportMapping::LoadFromText(const QString &text)
{
    Clear();
    TIniFile ini;
    ini.SetText(text);
    Name = ini.ReadString(kMappingSection, QStringLiteral("Name"), QStringLiteral("-"));
    MapKey = ini.ReadInteger(kMappingSection, QStringLiteral("MapKey"), -1);
    for (const QString &section : ini.ReadSections()) {
        if (section.compare(kMappingSection, Qt::CaseInsensitive) == 0)
            continue;
        // Each item has its own allocation, so pointers given out by Get stay good while the
        // vector grows; they end with Clear or the next load.
        auto item = std::make_unique<TMapItem>();
        item->Name = section;
        item->FieldType = ini.ReadString(section, QStringLiteral("FieldType"), QStringLiteral("STRING"));
        item->SourceField = ini.ReadString(section, QStringLiteral("SourceField"), QString());
        item->DestinationField = ini.ReadString(section, QStringLiteral("DestinationField"), QString());
        m_items.push_back(std::move(item));
    }
}

TImportManager::TImportManager() = default;
TImportManager::~TImportManager() = default;

QString TImportManager::MappingFolder(const QString &programFolder)
{
    QString folder = programFolder;
    // "C:/App" and "C:/App/" both give "C:/App/Config/Import/"; an empty folder gives a path
    // relative to the current directory.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Config/Import/");
}

int TImportManager::LoadMappings(const QString &programFolder)
{
    // Checked here because MappingFolder turns an empty folder into "Config/Import/", which the
    // empty check in LoadAll would let pass.
    if (programFolder.isEmpty())
        return 0;
    return LoadAll(MappingFolder(programFolder));
}

int TImportManager::LoadAll(const QString &folder)
{
    const QDir dir(folder);
    // An empty path needs its own check: QDir takes it as the current directory, which exists.
    if (folder.isEmpty() || !dir.exists())
        return 0;
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // The exact comparison settles names that differ only in case, such as "a.ini" and "A.ini",
    // which would otherwise count as equal and come out in either order.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int byText = a.compare(b, Qt::CaseInsensitive);
        return byText != 0 ? byText < 0 : a.compare(b, Qt::CaseSensitive) < 0;
    });
    int added = 0;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        // QDir::System also lists entries such as broken links and pipes, which are not to be
        // opened.
        if (!QFileInfo(path).isFile())
            continue;
        auto mapping = std::make_unique<TImportMapping>();
        if (!mapping->LoadFromFile(path))
            continue;
        m_mappings.push_back(std::move(mapping));
        ++added;
    }
    return added;
}

const TImportMapping *TImportManager::FindByKey(int mapKey) const
{
    // Mappings without a key all hold -1, so searching for -1 finds the first of those.
    for (const auto &mapping : m_mappings)
        if (mapping->MapKey == mapKey)
            return mapping.get();
    return nullptr;
}

const TImportMapping *TImportManager::Get(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_mappings[static_cast<size_t>(index)].get();
}

void TImportManager::Clear()
{
    // Frees the mappings, so pointers from Get and FindByKey must not be used afterwards.
    m_mappings.clear();
}
