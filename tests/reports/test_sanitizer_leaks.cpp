// The sanitizer build's leak checker (see common/SanitizerDefaults.h): it
// stays on and finds a leak, and it survives the dynamic TLS of the
// libraries Qt loads at run time for pictures (libjpeg through the JPEG
// plugin), which threads of the program touch and which are still alive when
// the checker runs at the exit.

#include "HangGuard.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr char kLeakChildVariable[] = "QOR_LEAK_CHILD";

// Threads that each write a small JPEG picture, so that each gets a block of
// dynamic TLS of the JPEG library, and then wait until the process ends.
void StartPictureThreads(int count)
{
    static std::atomic<int> written{0};
    for (int i = 0; i < count; ++i) {
        // Thread i holds i small blocks first, so that the TLS blocks of the
        // threads come to lie at every offset within a page, also at the one
        // that misled the checker.
        std::thread([i] {
            std::vector<void *> smallBlocks;
            for (int k = 0; k < i; ++k)
                smallBlocks.push_back(std::malloc(8));
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPG");
            ++written;
            // Alive until the process ends: the checker scans its TLS then.
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
    }
    while (written.load() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The child: threads with dynamic TLS of the JPEG library as above, and one
// leaked block. The block is allocated on a thread that ends, so that no
// stale copy of its address stays on a stack the checker scans. Disabled, so
// that only the check below runs it.
TEST(SanitizerLeakChild, DISABLED_LeaksOneBlock)
{
    if (qEnvironmentVariableIsEmpty(kLeakChildVariable))
        GTEST_SKIP() << "runs only as the child of the leak check";
    StartPictureThreads(160);
    std::thread([] {
        void *volatile block = std::malloc(4096);
        static_cast<char *>(block)[0] = 1;
    }).join();
}

TEST(SanitizerBuild, TheLeakCheckerFindsALeakBesideTheTlsOfPictureLibraries)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitizer build checks for leaks";
#else
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLeakChildVariable), QStringLiteral("1"));
    // The defaults as built in, not those of the caller's environment.
    environment.remove(QStringLiteral("ASAN_OPTIONS"));
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SanitizerLeakChild.DISABLED_LeaksOneBlock")});
    const bool ended = child.waitForFinished(4 * HangGuardMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(HangGuardMs);
    }
    ASSERT_TRUE(ended) << "the child did not end";
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    EXPECT_NE(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("LeakSanitizer: detected memory leaks"), std::string::npos) << output;
    EXPECT_EQ(output.find("Tracer caught signal"), std::string::npos) << output;
    EXPECT_EQ(output.find("LeakSanitizer has encountered a fatal error"), std::string::npos) << output;
#endif
}

} // namespace
