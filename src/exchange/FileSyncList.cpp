// The file list of one part of an export archive.

#include "exchange/FileSyncList.h"

#include "common/IniFile.h"
#include "common/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString TempFolder(const QString &programFolder)
{
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Temp/");
}

// SyncItem is read as a number: any value but 0 is true; a text that is no
// number counts as missing (false).
bool SyncFlagOf(const QString &text)
{
    bool ok = false;
    const int value = TextToInt(text, 0, &ok);
    return ok && value != 0;
}

} // namespace

TFileSyncList::TFileSyncList(QString programFolder) : m_programFolder(std::move(programFolder)) {}

void TFileSyncList::Add(const QString &fileName, const QString &filePath, bool syncItem)
{
    auto item = std::make_unique<TFileSyncItem>();
    item->SyncItem = syncItem;
    item->FileName = fileName;
    item->FilePath = filePath;
    (syncItem ? m_data : m_plain).push_back(std::move(item));
}

QString TFileSyncList::WriteToTemp(const QString &listFileName) const
{
    const QString folder = TempFolder(m_programFolder);
    if (!QDir().mkpath(folder))
        return QString();
    TIniFile ini;
    int number = 0;
    auto write = [&](const std::vector<std::unique_ptr<TFileSyncItem>> &items) {
        for (const auto &item : items) {
            const QString section = QStringLiteral("File-%1").arg(++number);
            ini.WriteString(section, QStringLiteral("FilePath"), item->FilePath);
            ini.WriteString(section, QStringLiteral("FileName"), item->FileName);
            ini.WriteBool(section, QStringLiteral("SyncItem"), item->SyncItem);
        }
    };
    write(m_data);
    write(m_plain);
    const QString path = folder + listFileName;
    if (!TextCodec::WriteUtf16File(path, ini.GetText()))
        return QString();
    return path;
}

void TFileSyncList::ReadFromTemp(const QString &listFileName, TImportEncoding encoding)
{
    QFile file(TempFolder(m_programFolder) + listFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    ReadFromBytes(file.readAll(), encoding);
}

void TFileSyncList::ReadFromBytes(const QByteArray &bytes, TImportEncoding encoding)
{
    // The text form comes from the bytes (a byte-order mark, the NUL bytes of
    // UTF-16, valid UTF-8), which for the program's own lists is the
    // encoding of the archive's index; a list is never read as the wrong
    // kind of text.
    Q_UNUSED(encoding);
    const QString text = TextCodec::DecodeTextFile(bytes);

    // Every section in file order becomes one item, also sections whose
    // names repeat; the names themselves mean nothing. The first line of a
    // key within its section counts.
    struct TSection {
        QString path, name, sync;
        bool hasPath = false, hasName = false, hasSync = false;
    };
    std::vector<TSection> sections;
    for (const QString &rawLine : TextCodec::SplitLines(text)) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            if (line.indexOf(u']') > 0)
                sections.emplace_back();
            continue;
        }
        if (sections.empty() || line.isEmpty() || line.startsWith(u';'))
            continue;
        const int eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        TSection &s = sections.back();
        if (!s.hasPath && key.compare(QLatin1String("FilePath"), Qt::CaseInsensitive) == 0) {
            s.path = value;
            s.hasPath = true;
        } else if (!s.hasName && key.compare(QLatin1String("FileName"), Qt::CaseInsensitive) == 0) {
            s.name = value;
            s.hasName = true;
        } else if (!s.hasSync && key.compare(QLatin1String("SyncItem"), Qt::CaseInsensitive) == 0) {
            s.sync = value;
            s.hasSync = true;
        }
    }
    for (const TSection &s : sections)
        Add(s.name, s.path, SyncFlagOf(s.sync));
}

const TFileSyncItem *TFileSyncList::GetData(int index) const
{
    if (index < 0 || index >= DataCount())
        return nullptr;
    return m_data[static_cast<size_t>(index)].get();
}

const TFileSyncItem *TFileSyncList::GetPlain(int index) const
{
    if (index < 0 || index >= PlainCount())
        return nullptr;
    return m_plain[static_cast<size_t>(index)].get();
}

void TFileSyncList::Clear()
{
    m_data.clear();
    m_plain.clear();
}
