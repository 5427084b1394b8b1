#pragma once
// The ways the archive of the open event is refused that a window starting
// another event (New event, Online race) must tell with their cause.

#include "model/ArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

struct TArchiveRefusal {
    const char *name;
    // Makes the archive fail; answers the cause it must give.
    std::function<QString(TCore_ArchiveManager &, const QString &root)> refuse;
};

inline std::vector<TArchiveRefusal> ArchiveRefusals() {
    return {
        {"an event database over the bound",
         [](TCore_ArchiveManager &manager, const QString &) {
             manager.SetMaxEventDatabaseSize(8192);
             return QStringLiteral("Database/event.db: the event database is ");
         }},
        {"a file where the archive folder belongs",
         [](TCore_ArchiveManager &, const QString &root) {
             QFile blocker(root + QStringLiteral("Archiv"));
             EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
             return QStringLiteral("Archiv/: the folder cannot be created");
         }},
    };
}

// The archive folder as a case before found it: none, neither file nor folder.
inline void RemoveArchiveFolder(const QString &root) {
    QFile::remove(root + QStringLiteral("Archiv"));
    QDir(root + QStringLiteral("Archiv")).removeRecursively();
}
