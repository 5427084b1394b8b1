/*
 * Holds a picture as two linked values, the bare file name that goes into the row and the full
 * path it is read from, together with a type that follows the file extension. A chosen path
 * arrives through SetSource and becomes a stored name in Store, while names from rows, imports or
 * a remembered path are cut down by FileNamePart. The folder arguments are joined to names as they
 * are, so they have to end in a separator, as ImagesFolder gives them.
 */
#include "model/Picture.h"

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "database/BaseObject.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A copy may find its new name taken by a file made in between; it then
// tries the next name, but never without end.
constexpr int kCopyAttempts = 20;

} // namespace

QString TQOR_Picture::ImagesFolder(const QString &programFolder)
{
    return FolderWithSlash(programFolder) + QStringLiteral("Images/");
}

QString TQOR_Picture::ImagesFolder(const TNexus_ServerEngine &engine)
{
    return ImagesFolder(engine.GetProgramFolder());
}

QString TQOR_Picture::FileNamePart(const QString &text)
{
    // lastIndexOf gives -1 for a missing separator, so a text without one is taken whole from
    // index 0. For "C:\pics/a.jpg" the larger index is 7 and "a.jpg" remains.
    const qsizetype separator = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    const QString name = text.mid(separator + 1);
    if (name == u'.' || name == QStringLiteral(".."))
        return {};
    return name;
}

void TQOR_Picture::SetType(uint8_t type)
{
    m_type = type;
    m_storedTypeText = TypeText(type);
}

void TQOR_Picture::SetTypeText(const QString &text)
{
    const QString upper = UpperCaseUnicode(text);
    if (upper == QStringLiteral("JPG"))
        SetType(PictureType::kJpg);
    else if (upper == QStringLiteral("BMP"))
        SetType(PictureType::kBmp);
    else if (upper == QStringLiteral("GIF"))
        SetType(PictureType::kGif);
}

void TQOR_Picture::ReadStoredTypeText(const QString &text)
{
    SetTypeText(text);
    // Has to follow SetTypeText, which reaches SetType and overwrites the stored text. A row's
    // "jpg" sets type 1 and would turn into "JPG"; this puts "jpg" back.
    m_storedTypeText = text;
}

QString TQOR_Picture::TypeText(uint8_t type)
{
    switch (type) {
    case PictureType::kJpg: return QStringLiteral("JPG");
    case PictureType::kGif: return QStringLiteral("GIF");
    default: return QStringLiteral("BMP");
    }
}

QString TQOR_Picture::TypeExtension(uint8_t type)
{
    switch (type) {
    case PictureType::kJpg: return QStringLiteral(".jpg");
    case PictureType::kGif: return QStringLiteral(".gif");
    default: return QStringLiteral(".bmp");
    }
}

void TQOR_Picture::SetSource(const QString &path)
{
    m_source = path;
    // Only the name part is searched, so a point in a folder name is not taken for the start of an
    // extension.
    QString extension = ExtractFileExt(FileNamePart(path));
    while (extension.startsWith(u'.'))
        extension.remove(0, 1);
    SetTypeText(extension);
}

bool TQOR_Picture::SetFile(const QString &text, const QString &imagesFolder)
{
    // The text may be the stored name itself (the loaders clean it so).
    const QString name = FileNamePart(text);
    const bool heldMore = text != name;
    m_file = name;
    if (!m_file.isEmpty())
        m_source = imagesFolder + m_file;
    return heldMore;
}

void TQOR_Picture::SetFileOf(TBaseObject &owner, const QString &text)
{
    // SetFile stands first in the condition so that the name is taken even for an owner whose key
    // is 0; only the store is left out then.
    if (!SetFile(text, ImagesFolder(owner.GetEngine())) || owner.GetKey() == 0)
        return;
    try {
        owner.Update();
    } catch (...) {
        // Stored with the owner's next update.
    }
}

void TQOR_Picture::RestoreOf(TBaseObject &owner)
{
    // The remembered text is a full path, so SetFile sees a folder in it and the owner is stored
    // at once. An empty one changes no row.
    if (m_file.isEmpty())
        SetFileOf(owner, m_remembered);
}

QString TQOR_Picture::GetFilePath(const QString &imagesFolder) const
{
    // A stored name that is no plain file name (it may come from an older
    // row or an import) never points outside the folder.
    if (m_file.isEmpty() || FileNamePart(m_file) != m_file)
        return {};
    const QString path = imagesFolder + m_file;
    return QFileInfo(path).isFile() ? path : QString();
}

bool TQOR_Picture::Store(const QString &imagesFolder)
{
    if (m_source.isEmpty())
        return true;
    if (!QDir().mkpath(imagesFolder))
        return false;
    const QFileInfo source(m_source);
    // The folder comes with a trailing '/', absolutePath has none; cleanPath brings both to one
    // form, otherwise a file already in the folder would be copied again.
    if (QDir::cleanPath(source.absolutePath()) == QDir::cleanPath(QFileInfo(imagesFolder).absoluteFilePath())) {
        m_file = source.fileName();
        return true;
    }
    if (!source.isFile())
        return false;
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        QString name;
        // A taken name is tried again with a fresh tick count, so the loop runs until the clock
        // has moved on to a free name.
        do {
            name = QString::number(TickCountMs()) + TypeExtension(m_type);
        } while (QFileInfo::exists(imagesFolder + name));
        const QString target = imagesFolder + name;
        if (CopyOneFile(m_source, target, false, false)) {
            m_file = name;
            // With the source now inside the folder, a second Store takes the branch without a
            // copy.
            m_source = target;
            return true;
        }
        // Only a name taken in between is worth another try.
        if (!QFileInfo::exists(target))
            return false;
    }
    return false;
}

void TQOR_Picture::Detach(const QString &imagesFolder)
{
    // Must run before the clearing, because GetFilePath reads m_file. A picture chosen but not yet
    // stored has no file there, so nothing is remembered for it.
    m_remembered = GetFilePath(imagesFolder);
    m_file.clear();
    m_source.clear();
}

bool TQOR_Picture::Restore(const QString &imagesFolder)
{
    if (!m_file.isEmpty())
        return false;
    return SetFile(m_remembered, imagesFolder);
}

bool TQOR_Picture::MergeFrom(const TQOR_Picture &imported, const QString &imagesFolder)
{
    const QString path = imported.GetFilePath(imagesFolder);
    if (path.isEmpty())
        return false;
    const QString name = FileNamePart(path);
    if (name == m_file)
        return false;
    // SetType also rewrites the stored type text, so the row gets "BMP", "JPG" or "GIF" and not
    // the imported row's own spelling.
    SetType(imported.m_type);
    m_file = name;
    m_source = path;
    return true;
}
