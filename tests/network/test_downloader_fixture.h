#pragma once
// What the downloader tests share: a server root and a program folder in
// temporary folders, settings with short pauses, the progress the
// downloader reported, and a wait for a download's end.

#include "network/FtpManager.h"

#include "HangGuard.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

class DownloaderFixture : public ::testing::Test {
protected:
    // Bytes that differ from place to place, so that a shifted or partial
    // copy never compares equal.
    static QByteArray Payload(int size, uint32_t seed = 7)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        uint32_t state = seed;
        for (int i = 0; i < size; ++i) {
            state = state * 1664525u + 1013904223u;
            bytes[i] = char(state >> 24);
        }
        return bytes;
    }

    QString Root(const QString &path = QString()) const { return m_root.path() + u'/' + path; }
    QString Program(const QString &path = QString()) const { return m_program.path() + u'/' + path; }

    // Lays out a file below the server root.
    void ServerFile(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(TestFiles::WriteAll(Root(path), bytes)) << path.toStdString();
    }

    TDownloaderSettings Settings()
    {
        TDownloaderSettings settings;
        settings.ProgramFolder = Program();
        settings.ConnectTries = 2;
        settings.ConnectPauseMs = 0;
        settings.DownloadTries = 2;
        settings.DownloadPauseMs = 10;
        settings.Progress = [this](int64_t received) {
            std::lock_guard lock(m_progressLock);
            m_progress.push_back(received);
        };
        return settings;
    }

    std::vector<int64_t> ProgressSeen()
    {
        std::lock_guard lock(m_progressLock);
        return m_progress;
    }

    bool ProgressArrived() { return !ProgressSeen().empty(); }

    static bool WaitDone(const TBaseDownloader &downloader)
    {
        return SpinUntil([&] { return downloader.IsDone(); }, 2 * HangGuardMs);
    }

    // A download that did not complete leaves no part file, and an earlier
    // file of the target's name as it was.
    static void ExpectNothingLeft(const QString &target, const QByteArray &earlier)
    {
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));
        EXPECT_EQ(TestFiles::ReadAll(target), earlier);
    }

    // Downloads the located file into target, which must fail: the error is
    // told and target is left as it was (earlier), without a part file.
    static void ExpectFailedDownload(TBaseDownloader &downloader, const QString &target, const QByteArray &earlier)
    {
        downloader.SetTargetFile(target);
        ASSERT_TRUE(downloader.StartDownload());
        ASSERT_TRUE(WaitDone(downloader));
        EXPECT_EQ(downloader.Result(), 1);
        EXPECT_FALSE(downloader.DownloadError().isEmpty());
        ExpectNothingLeft(target, earlier);
    }

    QTemporaryDir m_root;
    QTemporaryDir m_program;
    std::mutex m_progressLock;
    std::vector<int64_t> m_progress;
};
