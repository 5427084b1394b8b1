#pragma once
// The print size of report logos: the configuration's logo and each event's
// own one are printed in report headers 60 pixels high and as wide as the
// picture's proportions give, or, when that is wider than 240, 240 wide and
// as high as they give. A logo whose picture is missing or names no size
// prints at 240 x 60.
//
// An event's own logo lies in its report folder's Layout/Images/ (column
// `filename`); EventLogoPrintSize sizes it from the picture there, which
// needs the event's report folder name complete (start date, prefix, naming
// scheme and event type).

#include <QSize>

class QString;
class TQOR_Event;

namespace LogoPicture {

constexpr int MaxPrintWidth = 240;
constexpr int MaxPrintHeight = 60;

// The print size of a picture of that size; 240 x 60 for one without height.
QSize PrintSize(QSize picture);

// The print size of the picture in the file, from the size its header
// names (the picture is not decoded; a format whose header names none is
// decoded instead). A file whose header is whole but whose picture data are
// damaged is sized from its header, as a browser lays it out.
QSize PrintSizeOfFile(const QString &path);

// The print size of the event's own logo of that file name, from the picture
// in the event's report folder below the program folder of its database.
// Only a plain file name is read, never a file a name leads to elsewhere.
QSize EventLogoPrintSize(const TQOR_Event &event, const QString &fileName);

} // namespace LogoPicture
