#pragma once
// Two small picture services: the image library, which loads the named
// pictures of Images/images.ini once at start-up, and TImageFile, the logo
// picture of the reports with the size it is printed at in report headers.
//
// Pictures are decoded by Qt's image reader: PNG, BMP, JPEG (through
// libjpeg-turbo) and GIF. A file that cannot be decoded is handled like a
// missing one.
//
// images.ini: sections Image1, Image2, ... numbered from 1 without gaps;
// reading stops at the first missing number. Keys of each section:
//
//   Name=flag          the picture's name
//   Filename=flag.png  relative to the folder Images/ of the program folder
//   Width=16           expected width in pixels
//   Height=16          expected height in pixels
//   Mask=FF00FF        transparent colour, hexadecimal, red in the lowest
//                      byte (0000FF is red); only when the key is present is
//                      the picture drawn transparent
//
// Main thread only (or any one thread at a time): nothing here needs a
// window system.

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One named picture of the library.
class TImageEntry {
public:
    // A placeholder wider or higher than this stays empty, so that a wrong
    // size in images.ini cannot make the program paint gigabytes.
    static constexpr int32_t MaxPlaceholderSide = 4096;

    // Loads the file at path (a full path). When it can be read it is kept as
    // the picture, and it becomes the bitmap when its width or its height is
    // the expected one, transparent in the mask colour when transparent is
    // set. Otherwise (missing, unreadable, both sides wrong) the bitmap is the
    // placeholder.
    TImageEntry(const QString &name, const QString &path, int32_t width, int32_t height,
                bool transparent, int32_t maskColor);

    // The bitmap becomes the placeholder: the expected size, 24 bits per
    // pixel, no transparency, a checkerboard of 4 × 4 squares, pure red
    // (#FF0000) where x div 4 + y div 4 is even and black elsewhere. Empty
    // for a side below 1 or above MaxPlaceholderSide.
    void MakePlaceholder();

    const QString &Name() const { return m_name; }
    // What the program draws: the picture (made transparent) or the placeholder.
    const QImage &Bitmap() const { return m_bitmap; }
    // The file as decoded; null when it could not be read.
    const QImage &Picture() const { return m_picture; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool IsPlaceholder() const { return m_placeholder; }

private:
    QString m_name;
    QImage m_bitmap;
    QImage m_picture;
    int32_t m_width;
    int32_t m_height;
    bool m_placeholder = false;
};

// Receives the line that reports a picture replaced by the placeholder:
// Could not open image "<full path>".
using TImageReport = std::function<void(const QString &text)>;

// The named pictures of Images/images.ini, in section order.
class TCore_ImageLibrary {
public:
    // programFolder: the folder that holds Images/ (with or without a trailing
    // '/'). Loads at once.
    explicit TCore_ImageLibrary(const QString &programFolder, TImageReport report = {});
    TCore_ImageLibrary(const TCore_ImageLibrary &) = delete;
    TCore_ImageLibrary &operator=(const TCore_ImageLibrary &) = delete;

    // Reads images.ini anew. A missing file gives an empty library; a picture
    // that is missing, unreadable or of the wrong size is kept as placeholder,
    // reported, and loading goes on with the next section.
    void Load();

    int Count() const { return int(m_entries.size()); }
    // The entry at the index (0 to Count() - 1).
    const TImageEntry *Item(int index) const { return m_entries.at(size_t(index)).get(); }
    // The first entry of that name, letter case ignored; nullptr when none.
    const TImageEntry *Find(const QString &name) const;

private:
    QString m_folder;  // the program folder followed by "Images/"
    TImageReport m_report;
    std::vector<std::unique_ptr<TImageEntry>> m_entries;
};

// A logo picture of the reports and the size it is printed at: at most
// 240 × 60 pixels, the picture's proportions kept, as high as possible.
class TImageFile {
public:
    static constexpr int32_t MaxPrintWidth = 240;
    static constexpr int32_t MaxPrintHeight = 60;

    // No picture; print size 240 × 60; logos are looked for in
    // Template/Layout/Images/ of the program folder.
    explicit TImageFile(const QString &programFolder);

    // Remembers the file name and resets the print size to 240 × 60. When the
    // file exists in the folder and can be decoded it becomes the picture,
    // printed 60 high and as wide as its proportions give, or, when that is
    // wider than 240, 240 wide and as high as they give. A missing or
    // unreadable file leaves the picture as it was and the print size at
    // 240 × 60. True when a picture was loaded.
    bool Load(const QString &fileName);

    const QImage &Picture() const { return m_picture; }
    int32_t PrintWidth() const { return m_printWidth; }
    int32_t PrintHeight() const { return m_printHeight; }
    const QString &FileName() const { return m_fileName; }
    const QString &Folder() const { return m_folder; }

private:
    QImage m_picture;
    int32_t m_printWidth = MaxPrintWidth;
    int32_t m_printHeight = MaxPrintHeight;
    QString m_fileName;
    QString m_folder;
};
