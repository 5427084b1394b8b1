#pragma once
// An import fixture whose Database/ folder can be put on a small disk of its
// own, so that a run meets a full disk.

#include "CsvImportFixture.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFileInfo>

class TImportOnSmallDisk : public TCsvImportFixture {
protected:
    void TearDown() override
    {
        program.DropManager();
        program.CloseEngine();
        disk.Unmount();
    }

    // A small disk over Database/ with room for the files and 1 MB more;
    // the services are made again over the database on it. Empty, or why the
    // disk could not be had.
    QString MountDatabaseDisk()
    {
        program.DropManager();
        program.CloseEngine();
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(program.File(QStringLiteral("Database"))).entryInfoList(QDir::Files))
            bytes += file.size();
        const QString why = disk.Mount(program.File(QStringLiteral("Database")), int(bytes / 1024) + 1024);
        program.OpenEngine();
        return why;
    }

    TSmallDisk disk;
};
