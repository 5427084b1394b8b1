/*
 * The tests write real pictures and an images.ini into a temporary program folder, let the library
 * or a logo object load them, and compare sizes, pixels and reported texts with values worked out
 * by hand. In the library tests the files must be in place first, because constructing the library
 * already loads the index. An entry offers a bitmap and the picture decoded from its file, and the
 * two differ when a red and black placeholder takes over. The logo tests use a folder of their own
 * and check the print size, including the one that remains after a failed load.
 */
#include "core/ImageLibrary.h"

#include "common/IniFile.h"
#include "TestFiles.h"
#include "WriteFile.h"

#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A picture of the size in one colour, with a blue pixel at (0, 0) so that
// the decoded file shows it is this picture and not a placeholder.
QImage MakePicture(int width, int height, QRgb colour = qRgb(0, 0xFF, 0)) {
    QImage image(width, height, QImage::Format_RGB32);
    // The fill has to come before the marker pixel, or it would paint over it.
    image.fill(colour);
    image.setPixel(0, 0, qRgb(0, 0, 0xFF));
    return image;
}

// QImage::save creates no folders, so the parent path is made first; this lets a test name a file
// such as icons/photo.jpg directly. A failed ASSERT leaves only this helper, and the calling test
// runs on with the failure recorded.
void SavePicture(const QString &path, const QImage &image, const char *format) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(image.save(path, format, 100)) << path.toStdString();
}

// A GIF of 2 × 1 pixels, red and black (Qt reads GIF but cannot write it).
const QByteArray TinyGif = QByteArray::fromHex(
    "474946383961"      // GIF89a
    "02000100" "80" "0000"  // 2 × 1, global colour table of 2 entries
    "FF0000" "000000"   // red, black
    "2C" "00000000" "02000100" "00"  // image descriptor
    "02" "02" "440A" "00"  // LZW: code size 2; clear, 0, 1, end; one block of 2 bytes
    "3B");

// A program folder with an Images folder.
class ImageLibraryTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture and so an empty folder of its own, which is removed again
    // when the fixture is destroyed.
    QTemporaryDir dir;
    // Texts the library hands to its callback, in the order they arrive; tests compare the whole
    // list, so an extra or swapped report fails too.
    QStringList reports;

    QString Images() const { return dir.path() + QStringLiteral("/Images/"); }

    // Call this before Library(), since the index is read during construction. The Images folder
    // path already ends in a slash, so the file name is simply appended.
    void WriteIndex(const QString &text) {
        TIniFile ini(Images() + QStringLiteral("images.ini"));
        ini.SetText(text);
        ASSERT_TRUE(ini.UpdateFile());
    }

    // The callback captures the fixture, so the library must not outlive it. The tests hold the
    // result in a local variable, which is gone before the fixture is.
    std::unique_ptr<TCore_ImageLibrary> Library() {
        return std::make_unique<TCore_ImageLibrary>(dir.path(), [this](const QString &text) { reports << text; });
    }

    // The text expected for one file that cannot be used. It carries the full path below Images,
    // not the bare name from the index.
    QString Report(const QString &file) const {
        return QStringLiteral("Could not open image \"%1\"").arg(Images() + file);
    }
};

TEST_F(ImageLibraryTest, ImageReaderDecodesTheFormatsThePicturesUse) {
    // The decoders are Qt plugins found at run time, so a build can succeed and still lack a
    // format; this asks the running program what it can read.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const char *format : {"jpg", "jpeg", "png", "bmp", "gif"})
        EXPECT_TRUE(formats.contains(format)) << format;

    // Written and read back: blue on the left, white on the right (JPEG is
    // lossy, so the colours are compared roughly).
    QImage picture(32, 16, QImage::Format_RGB32);
    picture.fill(qRgb(0xFF, 0xFF, 0xFF));
    // Columns 0 to 15 turn blue and columns 16 to 31 stay white, so the colour edge lies between x
    // = 15 and x = 16.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 0xFF));
    }
    for (const char *format : {"jpg", "png", "bmp"}) {
        const QString path = Images() + QStringLiteral("picture.") + QString::fromLatin1(format);
        SavePicture(path, picture, format);
        const QImage image = QImageReader(path).read();
        ASSERT_EQ(image.size(), QSize(32, 16)) << format;
        // The samples at x = 4 and x = 28 lie well inside their halves, away from the edge where
        // JPEG blurs the colours. White has full blue as well, so only the low red value on the
        // next line proves that the left half is blue.
        EXPECT_GT(qBlue(image.pixel(4, 8)), 0xE0) << format;
        EXPECT_LT(qRed(image.pixel(4, 8)), 0x20) << format;
        EXPECT_GT(qRed(image.pixel(28, 8)), 0xE0) << format;
    }
    WriteFile(Images() + QStringLiteral("tiny.gif"), TinyGif);
    const QImage gif = QImageReader(Images() + QStringLiteral("tiny.gif")).read();
    ASSERT_EQ(gif.size(), QSize(2, 1));
    // The mask drops the alpha byte, leaving red, green and blue, so the comparison does not
    // depend on how the decoder fills alpha.
    EXPECT_EQ(gif.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(gif.pixel(1, 0) & 0xFFFFFF, 0u);
}

TEST_F(ImageLibraryTest, LoadsNumberedSectionsUntilTheFirstGap) {
    SavePicture(Images() + QStringLiteral("logo.png"), MakePicture(16, 16), "PNG");
    SavePicture(Images() + QStringLiteral("icons/photo.jpg"), MakePicture(24, 12), "JPG");
    // Section numbers start at 1 and Image3 is left out, so Image4 is not reached although its
    // picture exists. The second file name uses a backslash and must still lead to
    // icons/photo.jpg.
    WriteIndex(QStringLiteral("[Image1]\nName=Logo\nFilename=logo.png\nWidth=16\nHeight=16\n"
                              "[Image2]\nName=Photo\nFilename=icons\\photo.jpg\nWidth=24\nHeight=12\n"
                              "[Image4]\nName=Never\nFilename=logo.png\nWidth=16\nHeight=16\n"));
    auto library = Library();
    ASSERT_EQ(library->Count(), 2);
    EXPECT_EQ(library->Item(0)->Name(), QStringLiteral("Logo"));
    EXPECT_EQ(library->Item(1)->Name(), QStringLiteral("Photo"));
    // An empty list shows that both pictures were opened, the one with the backslash in its path
    // included.
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u'\n').toStdString();

    // Look-ups by name ignore letter case; the first entry of a name wins.
    EXPECT_EQ(library->Find(QStringLiteral("photo")), library->Item(1));
    EXPECT_EQ(library->Find(QStringLiteral("LOGO")), library->Item(0));
    EXPECT_EQ(library->Find(QStringLiteral("Never")), nullptr);

    // Loading again reads the file anew rather than adding to the list.
    library->Load();
    // If Load kept the old entries, the count would now be 4.
    EXPECT_EQ(library->Count(), 2);
}

TEST_F(ImageLibraryTest, MissingIndexGivesAnEmptyLibrary) {
    // Nothing has been written at this point, not even the Images folder.
    auto library = Library();
    EXPECT_EQ(library->Count(), 0);
    EXPECT_TRUE(reports.isEmpty());
    // Loading must only look for the index and not leave an empty one behind.
    EXPECT_FALSE(QFileInfo::exists(Images() + QStringLiteral("images.ini")));
}

// Which pictures are used as they are and which the placeholder replaces.
TEST_F(ImageLibraryTest, PictureOrPlaceholderBySizeAndReadability) {
    SavePicture(Images() + QStringLiteral("a.png"), MakePicture(32, 20), "PNG");
    SavePicture(Images() + QStringLiteral("b.jpg"), MakePicture(40, 16), "JPG");
    SavePicture(Images() + QStringLiteral("c.bmp"), MakePicture(20, 20), "BMP");
    WriteFile(Images() + QStringLiteral("d.gif"), TinyGif);
    WriteFile(Images() + QStringLiteral("text.png"), "this is not a picture");
    // The cut file is made from the first 20 bytes of a valid JPEG, so it begins like a picture
    // but has no image data. The assertion makes sure there was something to cut.
    const QByteArray jpeg = TestFiles::ReadAll(Images() + QStringLiteral("b.jpg"));
    ASSERT_FALSE(jpeg.isEmpty());
    WriteFile(Images() + QStringLiteral("cut.jpg"), jpeg.left(20));
    WriteFile(Images() + QStringLiteral("empty.jpg"), QByteArray());

    // Width and height go into the index; bitmap and picture are the sizes expected after loading.
    // One agreeing dimension is enough to keep the picture: 40 × 16 against 50 × 16 passes on the
    // height, while 20 × 20 against 32 × 16 agrees in neither and gives a 32 × 16 placeholder.
    struct Case { const char *file; int width; int height; bool placeholder; QSize bitmap; QSize picture; } cases[] = {
        {"a.png", 32, 16, false, {32, 20}, {32, 20}},  // the widths agree: used unchanged
        {"b.jpg", 50, 16, false, {40, 16}, {40, 16}},  // the heights agree
        {"c.bmp", 32, 16, true, {32, 16}, {20, 20}},   // both differ: placeholder, picture kept
        {"d.gif", 2, 1, false, {2, 1}, {2, 1}},
        {"missing.png", 8, 8, true, {8, 8}, {0, 0}},
        {"text.png", 8, 8, true, {8, 8}, {0, 0}},      // damaged files are handled like missing ones
        {"cut.jpg", 8, 8, true, {8, 8}, {0, 0}},
        {"empty.jpg", 8, 8, true, {8, 8}, {0, 0}},
    };
    // The sections are numbered from 1 in the order of the cases, so case i becomes Image(i + 1)
    // and is Item(i) in the library. The file name doubles as the entry's name.
    QString index;
    int n = 0;
    for (const auto &c : cases)
        index += QStringLiteral("[Image%1]\nName=%2\nFilename=%2\nWidth=%3\nHeight=%4\n")
                     .arg(++n).arg(QString::fromLatin1(c.file)).arg(c.width).arg(c.height);
    WriteIndex(index);

    auto library = Library();
    // This has to stop the test on failure, because the loop below uses Item(i) for each case
    // without checking for null.
    ASSERT_EQ(library->Count(), n);
    QStringList expectedReports;
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        const TImageEntry *entry = library->Item(i);
        EXPECT_EQ(entry->Width(), c.width) << c.file;
        EXPECT_EQ(entry->Height(), c.height) << c.file;
        EXPECT_EQ(entry->IsPlaceholder(), c.placeholder) << c.file;
        EXPECT_EQ(entry->Bitmap().size(), c.bitmap) << c.file;
        EXPECT_EQ(entry->Picture().size(), c.picture) << c.file;
        // Each placeholder is reported with the same text, even for c.bmp, which decodes well and
        // only has the wrong size.
        if (c.placeholder) {
            expectedReports << Report(QString::fromLatin1(c.file));
        } else {  // the marked pixel shows it is the file's picture
            EXPECT_EQ(entry->Bitmap().pixel(0, 0), entry->Picture().pixel(0, 0)) << c.file;
        }
    }
    // Comparing whole lists checks that reports come in index order, once per placeholder, and
    // that used pictures cause none.
    EXPECT_EQ(reports, expectedReports);
}

TEST_F(ImageLibraryTest, PlaceholderIsARedAndBlackCheckerboard) {
    // Only the first entry has a size that can be painted. Zero has no Width or Height keys, Huge
    // would need about 30 GB at 24 bits per pixel, and Negative has a width below zero.
    WriteIndex(QStringLiteral("[Image1]\nName=Missing\nFilename=missing.png\nWidth=10\nHeight=9\n"
                              "[Image2]\nName=Zero\nFilename=missing.png\n"
                              "[Image3]\nName=Huge\nFilename=missing.png\nWidth=100000\nHeight=100000\n"
                              "[Image4]\nName=Negative\nFilename=missing.png\nWidth=-5\nHeight=8\n"));
    auto library = Library();
    ASSERT_EQ(library->Count(), 4);
    const QImage &bitmap = library->Item(0)->Bitmap();
    ASSERT_EQ(bitmap.size(), QSize(10, 9));
    EXPECT_EQ(bitmap.depth(), 24);
    EXPECT_FALSE(bitmap.hasAlphaChannel());
    // The squares are 4 pixels wide, and a pixel is red when x / 4 + y / 4, in whole numbers, is
    // even. For example (7, 8) gives 1 + 2 = 3 and is black, while (9, 3) gives 2 + 0 = 2 and is
    // red. Width 10 and height 9 also test squares cut off at the border.
    struct Pixel { int x, y; QRgb colour; } pixels[] = {
        {0, 0, qRgb(0xFF, 0, 0)}, {3, 3, qRgb(0xFF, 0, 0)}, {4, 0, qRgb(0, 0, 0)},
        {0, 4, qRgb(0, 0, 0)},    {4, 4, qRgb(0xFF, 0, 0)}, {7, 8, qRgb(0, 0, 0)},
        {9, 3, qRgb(0xFF, 0, 0)}, {9, 4, qRgb(0, 0, 0)},    {8, 8, qRgb(0xFF, 0, 0)},
    };
    for (const auto &p : pixels)
        EXPECT_EQ(bitmap.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;

    // Sizes that cannot be painted leave the placeholder empty.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(library->Item(i)->IsPlaceholder());
        EXPECT_TRUE(library->Item(i)->Bitmap().isNull()) << i;
    }
}

TEST_F(ImageLibraryTest, MaskColourBecomesTransparentOnlyWhenTheKeyIsPresent) {
    // Magenta shares its full red with the first mask and its full blue with the second, yet stays
    // opaque in both, so a pixel must match the whole colour. PNG is lossless, which keeps the
    // exact match possible.
    QImage picture(4, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(0xFF, 0, 0));     // red
    picture.setPixel(1, 0, qRgb(0, 0, 0xFF));     // blue
    picture.setPixel(2, 0, qRgb(0xFF, 0, 0xFF));  // magenta
    picture.setPixel(3, 0, qRgb(0, 0, 0));        // black
    SavePicture(Images() + QStringLiteral("mask.png"), picture, "PNG");
    // The mask colour keeps red in its lowest byte: 0000FF is red, FF0000 blue.
    WriteIndex(QStringLiteral("[Image1]\nName=Red\nFilename=mask.png\nWidth=4\nHeight=1\nMask=0000FF\n"
                              "[Image2]\nName=Blue\nFilename=mask.png\nWidth=4\nHeight=1\nMask=FF0000\n"
                              "[Image3]\nName=Black\nFilename=mask.png\nWidth=4\nHeight=1\nMask=\n"
                              "[Image4]\nName=None\nFilename=mask.png\nWidth=4\nHeight=1\n"));
    auto library = Library();
    ASSERT_EQ(library->Count(), 4);
    // One flag per pixel from left to right: red, blue, magenta, black. Red and None differ only
    // in the Mask key, so the last row shows that leaving it out makes nothing transparent, not
    // even black.
    struct Case { const char *name; bool transparent[4]; } cases[] = {
        {"Red", {true, false, false, false}},
        {"Blue", {false, true, false, false}},
        {"Black", {false, false, false, true}},  // an empty Mask reads as 0, black
        {"None", {false, false, false, false}},
    };
    for (const auto &c : cases) {
        const QImage &bitmap = library->Find(QString::fromLatin1(c.name))->Bitmap();
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(bitmap.pixel(x, 0)), c.transparent[x] ? 0 : 0xFF) << c.name << " x " << x;
    }
}

// ---- Logo pictures ----------------------------------------------------------

class ImageFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Logos lie in a different folder from the library's pictures. The trailing slash belongs to
    // the result.
    QString Logos() const { return dir.path() + QStringLiteral("/Template/Layout/Images/"); }
};

TEST_F(ImageFileTest, PrintSizeKeepsTheProportionsWithin240By60) {
    // The height is set to 60 first and the width follows; if that exceeds 240, the width becomes
    // 240 and the height follows instead. Small pictures are enlarged: 100 × 50 gives 120 × 60.
    // Fractions are cut off: 241 × 60 gives 60 * 240 / 241 = 59.75, so 59, and 1 × 200 gives a
    // width of 0.3, so 0. Callers must expect a zero side.
    struct Case { int width, height; int printWidth, printHeight; } cases[] = {
        {600, 100, 240, 40},  // 360 wide at 60 high is too wide
        {100, 50, 120, 60},
        {240, 60, 240, 60},
        {60, 120, 30, 60},
        {241, 60, 240, 59},
        {1, 200, 0, 60},
    };
    for (const auto &c : cases) {
        const QString name = QStringLiteral("logo%1x%2.png").arg(c.width).arg(c.height);
        SavePicture(Logos() + name, MakePicture(c.width, c.height), "PNG");
        // A new object for each case keeps a size left from the previous logo from hiding a failed
        // load.
        TImageFile logo(dir.path());
        EXPECT_TRUE(logo.Load(name));
        EXPECT_EQ(logo.Picture().size(), QSize(c.width, c.height));
        EXPECT_EQ(logo.PrintWidth(), c.printWidth) << c.width << "x" << c.height;
        EXPECT_EQ(logo.PrintHeight(), c.printHeight) << c.width << "x" << c.height;
        EXPECT_EQ(logo.FileName(), name);
    }
}

TEST_F(ImageFileTest, MissingOrDamagedLogoKeepsThePictureAndPrints240By60) {
    TImageFile logo(dir.path());
    EXPECT_EQ(logo.Folder(), dir.path() + QStringLiteral("/Template/Layout/Images/"));
    // 240 by 60 already holds before the first load, so the print size can be asked for at any
    // time.
    EXPECT_EQ(logo.PrintWidth(), 240);
    EXPECT_EQ(logo.PrintHeight(), 60);
    EXPECT_TRUE(logo.Picture().isNull());

    SavePicture(Logos() + QStringLiteral("club.jpg"), MakePicture(100, 50), "JPG");
    ASSERT_TRUE(logo.Load(QStringLiteral("club.jpg")));
    // A width other than 240 is needed here, or the loop below could not show that a failed load
    // sets the size back.
    ASSERT_EQ(logo.PrintWidth(), 120);

    WriteFile(Logos() + QStringLiteral("broken.jpg"), "\xFF\xD8\xFF\xE0 not really a JPEG");
    for (const char *name : {"missing.png", "broken.jpg", ""}) {
        EXPECT_FALSE(logo.Load(QString::fromLatin1(name))) << name;
        // The name is taken over even when loading fails, so FileName() tells what was asked for
        // and not which picture is held.
        EXPECT_EQ(logo.FileName(), QString::fromLatin1(name));
        EXPECT_EQ(logo.PrintWidth(), 240) << name;
        EXPECT_EQ(logo.PrintHeight(), 60) << name;
        // The picture of club.jpg survives each failure. After a failed load the print size
        // therefore no longer belongs to the picture, and the return value of Load is what tells
        // the two states apart.
        EXPECT_EQ(logo.Picture().size(), QSize(100, 50)) << name;
    }
}

}  // namespace
