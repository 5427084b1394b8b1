/*
 * Two picture services share the decoder ReadPicture, which gives a null image on any failure.
 * TCore_ImageLibrary reads numbered INI sections into TImageEntry objects. Each entry decodes its
 * own file in the constructor and settles there whether it draws the picture, a masked copy or a
 * checkerboard. TImageFile holds one logo at a time and takes its print size from LogoPicture,
 * falling back to the maximum size when decoding fails.
 */
#include "core/ImageLibrary.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "model/LogoPicture.h"

#include <QFileInfo>
#include <QImageReader>

namespace {


// The decoded file, or a null image when it is missing or cannot be decoded.
QImage ReadPicture(const QString &path) {
    // isFile also rejects folders: an entry with an empty Filename has the Images folder itself as
    // its path and ends up as a placeholder.
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    // The format is taken from the file's content, so a PNG named .bmp still decodes.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// The picture with every pixel of the colour (red in the lowest byte) made
// fully transparent.
QImage MakeTransparent(const QImage &picture, int32_t maskColor) {
    // The mask has red in the lowest byte, while QRgb has it in the third: FF8000 becomes red 00,
    // green 80, blue FF.
    const QRgb mask = qRgb(maskColor & 0xFF, (maskColor >> 8) & 0xFF, (maskColor >> 16) & 0xFF);
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine detaches the image first, so the caller's picture keeps its
        // pixels even when the conversion shared its data.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is left out of the comparison; a match is set to 0, which clears colour and
            // alpha together.
            if ((line[x] & 0x00FFFFFF) == (mask & 0x00FFFFFF))
                line[x] = 0;
        }
    }
    return image;
}

}  // namespace

// ---- TImageEntry ------------------------------------------------------------

TImageEntry::TImageEntry(const QString &name, const QString &path, int32_t width, int32_t height,
                         bool transparent, int32_t maskColor)
    : m_name(name), m_width(width), m_height(height) {
    m_picture = ReadPicture(path);
    if (m_picture.isNull()) {
        // One matching side is enough, and nothing is scaled: with 16 × 16 expected, a 16 × 20
        // file is drawn at 16 × 20, while a 20 × 20 file gives the placeholder.
        MakePlaceholder();
    } else if (m_picture.width() == width || m_picture.height() == height) {
        m_bitmap = transparent ? MakeTransparent(m_picture, maskColor) : m_picture;
    } else {
        MakePlaceholder();
    }
}

// Only the bitmap is replaced. A decoded file with both sides wrong stays available through
// Picture().
void TImageEntry::MakePlaceholder() {
    m_placeholder = true;
    m_bitmap = QImage();
    if (m_width < 1 || m_height < 1 || m_width > MaxPlaceholderSide || m_height > MaxPlaceholderSide)
        return;
    m_bitmap = QImage(m_width, m_height, QImage::Format_RGB888);
    const QRgb red = qRgb(0xFF, 0, 0);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < m_height; ++y) {
        // Pixel (5, 2) gives 1 + 0, odd, so black; pixel (5, 6) gives 1 + 1, even, so red.
        for (int x = 0; x < m_width; ++x)
            m_bitmap.setPixel(x, y, (x / 4 + y / 4) % 2 == 0 ? red : black);
    }
}

// ---- TCore_ImageLibrary -----------------------------------------------------

TCore_ImageLibrary::TCore_ImageLibrary(const QString &programFolder, TImageReport report)
    : m_folder(FolderWithSlash(programFolder) + QStringLiteral("Images/")), m_report(std::move(report)) {
    Load();
}

void TCore_ImageLibrary::Load() {
    // This frees the entries, so pointers handed out earlier by Item or Find end here.
    m_entries.clear();
    const QString fileName = m_folder + QStringLiteral("images.ini");
    if (!QFileInfo::exists(fileName))
        return;
    const TIniFile ini(fileName);
    for (int n = 1;; ++n) {
        const QString section = QStringLiteral("Image") + QString::number(n);
        if (!ini.SectionExists(section))
            break;
        const QString name = ini.ReadString(section, QStringLiteral("Name"), QString());
        const QString file = ini.ReadString(section, QStringLiteral("Filename"), QString())
                                 .replace(u'\\', u'/');
        const int32_t width = ini.ReadInteger(section, QStringLiteral("Width"), 0);
        const int32_t height = ini.ReadInteger(section, QStringLiteral("Height"), 0);
        // The presence of the key decides, not its value: Mask=000000 makes black transparent, no
        // Mask leaves the picture opaque.
        const bool transparent = ini.ValueExists(section, QStringLiteral("Mask"));
        const int32_t mask = HexTextToInt(ini.ReadString(section, QStringLiteral("Mask"), QStringLiteral("000000")));
        const QString path = m_folder + file;

        auto entry = std::make_unique<TImageEntry>(name, path, width, height, transparent, mask);
        // A failed entry is reported but still added, so section ImageN stays at index N - 1.
        if (entry->IsPlaceholder() && m_report)
            m_report(QStringLiteral("Could not open image \"%1\"").arg(path));
        m_entries.push_back(std::move(entry));
    }
}

const TImageEntry *TCore_ImageLibrary::Find(const QString &name) const {
    for (const auto &entry : m_entries) {
        if (entry->Name().compare(name, Qt::CaseInsensitive) == 0)
            return entry.get();
    }
    return nullptr;
}

// ---- TImageFile -------------------------------------------------------------

static_assert(TImageFile::MaxPrintWidth == LogoPicture::MaxPrintWidth &&
              TImageFile::MaxPrintHeight == LogoPicture::MaxPrintHeight);

TImageFile::TImageFile(const QString &programFolder)
    : m_folder(FolderWithSlash(programFolder) + QStringLiteral("Template/Layout/Images/")) {}

bool TImageFile::Load(const QString &fileName) {
    // Size and name are set before decoding, so after a failed load FileName() gives the requested
    // file while Picture() is still the previous one.
    m_printWidth = MaxPrintWidth;
    m_printHeight = MaxPrintHeight;
    m_fileName = fileName;
    const QImage picture = ReadPicture(m_folder + QString(fileName).replace(u'\\', u'/'));
    if (picture.isNull())
        return false;
    m_picture = picture;
    const QSize printSize = LogoPicture::PrintSize(picture.size());
    m_printWidth = printSize.width();
    m_printHeight = printSize.height();
    return true;
}
