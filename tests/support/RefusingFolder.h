#pragma once
// The ways a test makes a folder refuse a writer, also one running as root:
// a read-only bind mount of the folder, and a small disk mounted over it and
// filled to the last byte. A test runs its case once for each:
//
//   for (const TFolderRefusal &refusal : kFolderRefusals) {
//       SCOPED_TRACE(refusal.name);
//       TReadOnlyFolder readOnly;
//       TSmallDisk disk;
//       if (const QString why = refusal.refuse(folder, readOnly, disk); !why.isEmpty())
//           GTEST_SKIP() << why.toStdString();
//       ...
//   }

#include "ReadOnlyFiles.h"
#include "SmallDisk.h"

#include <QString>

struct TFolderRefusal {
    const char *name;
    // Makes the folder refuse writes; empty when it does, else why not.
    QString (*refuse)(const QString &folder, TReadOnlyFolder &, TSmallDisk &);
};

inline const TFolderRefusal kFolderRefusals[] = {
    {"read-only folder",
     [](const QString &folder, TReadOnlyFolder &readOnly, TSmallDisk &) {
         return readOnly.Set(folder) ? QString() : readOnly.Why();
     }},
    {"full disk",
     [](const QString &folder, TReadOnlyFolder &, TSmallDisk &disk) {
         const QString why = disk.Mount(folder);
         return why.isEmpty() && !disk.Fill() ? QStringLiteral("the small disk cannot be filled") : why;
     }},
};
