#pragma once
// The print size of report logos: the configuration's logo and each event's
// own one are printed in report headers 60 pixels high and as wide as the
// picture's proportions give, or, when that is wider than 240, 240 wide and
// as high as they give. A logo whose picture is missing or cannot be decoded
// prints at 240 x 60.
//
// An event's own logo lies in its report folder's Layout/Images/ (column
// `filename`); EventLogoPrintSize sizes it from the picture there, which
// needs the event's report folder name complete (start date, prefix, naming
// scheme and event type).

#include "common/FileUtils.h"
#include "common/Routines.h"
#include "database/ServerEngine.h"
#include "model/Event.h"
#include "model/Picture.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include <cstdint>

namespace LogoPicture {

constexpr int MaxPrintWidth = 240;
constexpr int MaxPrintHeight = 60;

// The print size of a picture of that size; 240 x 60 for one without height.
inline QSize PrintSize(QSize picture) {
    const int64_t width = picture.width();
    const int64_t height = picture.height();
    if (height <= 0)
        return QSize(MaxPrintWidth, MaxPrintHeight);
    int64_t printWidth = width * MaxPrintHeight / height;
    int64_t printHeight = MaxPrintHeight;
    if (printWidth > MaxPrintWidth) {
        printWidth = MaxPrintWidth;
        printHeight = height * MaxPrintWidth / width;
    }
    return QSize(int(printWidth), int(printHeight));
}

// The print size of the picture in the file. The whole picture is decoded:
// a file whose header names a size but whose data are damaged counts as no
// picture.
inline QSize PrintSizeOfFile(const QString &path) {
    if (!QFileInfo(path).isFile())
        return PrintSize(QSize());
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    return PrintSize(picture.isNull() ? QSize() : picture.size());
}

// The print size of the event's own logo of that file name, from the picture
// in the event's report folder below the program folder of its database.
// Only a plain file name is read, never a file a name leads to elsewhere.
inline QSize EventLogoPrintSize(const TQOR_Event &event, const QString &fileName) {
    if (fileName.isEmpty() || TQOR_Picture::FileNamePart(fileName) != fileName)
        return PrintSize(QSize());
    const QString programFolder = event.GetEngine().GetProgramFolder();
    const QString folder = (programFolder.isEmpty() ? GetProgramFolder() : FolderWithSlash(programFolder))
                           + QStringLiteral("Reports/") + MakeFileNameSafe(event.GetReportFolderName())
                           + QStringLiteral("/Layout/Images/");
    return PrintSizeOfFile(folder + fileName);
}

} // namespace LogoPicture
