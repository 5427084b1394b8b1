#pragma once
// Files and folders that really refuse a writer, also one running as root
// (for whom the permission bits refuse nothing): a file with the immutable
// flag set, and a folder behind a read-only bind mount of itself. Both undo
// themselves when they go out of scope. Each says why when the system does
// not allow it, so that a test can skip with that reason.

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

// The immutable flag (chattr +i) on one file: nobody may write, rename or
// remove it until the flag is cleared.
class TImmutableFile {
public:
    TImmutableFile() = default;
    ~TImmutableFile() { Release(); }
    TImmutableFile(const TImmutableFile &) = delete;
    TImmutableFile &operator=(const TImmutableFile &) = delete;

    // False, with the reason in Why(), when the flag cannot be set (no
    // CAP_LINUX_IMMUTABLE, or a file system without the flag).
    bool Set(const QString &path) {
        Release();
        if (!Change(path, true))
            return false;
        path_ = path;
        return true;
    }
    void Release() {
        if (!path_.isEmpty())
            Change(path_, false);
        path_.clear();
    }
    const QString &Why() const { return why_; }

private:
    bool Change(const QString &path, bool immutable) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return Fail(path);
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!ok)
            Fail(path);
        ::close(fd);
        return ok;
    }
    bool Fail(const QString &path) {
        why_ = QStringLiteral("the immutable flag cannot be set on %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    QString path_;
    QString why_;
};

// A folder made read-only by bind-mounting it read-only over itself: every
// file in it can be read, none written, created or removed.
class TReadOnlyFolder {
public:
    TReadOnlyFolder() = default;
    ~TReadOnlyFolder() { Release(); }
    TReadOnlyFolder(const TReadOnlyFolder &) = delete;
    TReadOnlyFolder &operator=(const TReadOnlyFolder &) = delete;

    // False, with the reason in Why(), when the system does not allow the
    // mount (no CAP_SYS_ADMIN).
    bool Set(const QString &folder) {
        Release();
        const QByteArray path = QFile::encodeName(folder);
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
            return Fail(folder);
        path_ = path;
        if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            Fail(folder);
            Release();
            return false;
        }
        return true;
    }
    void Release() {
        if (!path_.isEmpty())
            ::umount(path_.constData());
        path_.clear();
    }
    const QString &Why() const { return why_; }

private:
    bool Fail(const QString &folder) {
        why_ = QStringLiteral("%1 cannot be mounted read-only: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    QByteArray path_;
    QString why_;
};
