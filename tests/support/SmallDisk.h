#pragma once
// A small file system of a test's own: a tmpfs mounted over a folder, on which
// writes really fail, as on a full disk (Fill) or on a disk mounted read-only
// (MakeReadOnly, which refuses root too). What the folder held is copied onto
// the new file system, so a program folder keeps its files; unmounting brings
// back the folder as it was.
//
// Mounting needs root or CAP_SYS_ADMIN. Where it cannot be done, Mount says
// why, and the test skips itself:
//
//   const QString why = disk.Mount(folder.File("Config"));
//   if (!why.isEmpty())
//       GTEST_SKIP() << why.toStdString();

#include "DiskFaults.h"
#include "common/FileUtils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/mount.h>

class TSmallDisk {
public:
    TSmallDisk() = default;
    ~TSmallDisk() { Unmount(); }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    // Mounts a tmpfs of that many kilobytes over the folder (created when
    // missing) and copies the folder's files onto it. Empty when it is
    // mounted; otherwise why not.
    QString Mount(const QString &folder, int kilobytes = 64)
    {
        QTemporaryDir saved;
        if (!saved.isValid() || !QDir().mkpath(folder) || !CopyFolder(folder, saved.path()))
            return QStringLiteral("the folder cannot be set aside: ") + folder;
        m_options = QStringLiteral("size=%1k").arg(kilobytes).toLatin1();
        if (::mount("tmpfs", Native(folder).constData(), "tmpfs", 0, m_options.constData()) != 0) {
            return QStringLiteral("a small tmpfs cannot be mounted here (needs root or CAP_SYS_ADMIN): ")
                   + qt_error_string(errno);
        }
        m_folder = folder;
        if (!CopyFolder(saved.path(), folder))
            return QStringLiteral("the folder's files do not fit on the small disk");
        return QString();
    }

    // Detaches the file system even while a file on it is still open.
    void Unmount()
    {
        if (m_folder.isEmpty())
            return;
        ::umount2(Native(m_folder).constData(), MNT_DETACH);
        m_folder.clear();
    }

    QString Path(const QString &name) const { return m_folder + u'/' + name; }

    // Fills the disk to the last byte with a file that MakeRoom removes again.
    bool Fill() const
    {
        QFile filler(Path(FillerName()));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) > 0) {
        }
        return true;
    }
    bool MakeRoom() const { return QFile::remove(Path(FillerName())); }

    // Mounts the disk again read-only (or writable again): every write then
    // fails, also one by root.
    bool MakeReadOnly(bool readOnly = true) const
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", Native(m_folder).constData(), "tmpfs", flags, m_options.constData()) == 0;
    }

    // Brings the fault about, or takes it away again.
    bool Spoil(TDiskFault fault) const { return fault == TDiskFault::Full ? Fill() : MakeReadOnly(); }
    bool Mend(TDiskFault fault) const { return fault == TDiskFault::Full ? MakeRoom() : MakeReadOnly(false); }

    static QString FillerName() { return QStringLiteral("filler"); }

private:
    static QByteArray Native(const QString &path) { return QFile::encodeName(path); }

    QString m_folder;
    QByteArray m_options;
};

// A test fixture whose program folder (its QTemporaryDir folder_) keeps the
// Database folder on a small disk of the test's own, mounted before the
// fixture's own set-up makes the database there (16 MB unless told). Where
// no disk can be mounted the test skips itself.
template <class Fixture, int Kilobytes = 16384>
class TOnSmallDatabaseDisk : public Fixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(this->folder_.isValid());
        const QString why = disk_.Mount(this->folder_.filePath(QStringLiteral("Database")), Kilobytes);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Fixture::SetUp();
        setUp_ = true;
    }
    void TearDown() override
    {
        if (setUp_)
            Fixture::TearDown();
        setUp_ = false;
        disk_.Unmount();
    }

    TSmallDisk disk_;

private:
    bool setUp_ = false;
};
