#pragma once
// HTML Tidy over a written page: no errors (exit code 2) allowed, warnings
// (exit code 1, e.g. old table attributes) are fine.
//
//   const QString tidy = FindTidy("pages");    // empty: not installed, noted
//   if (!tidy.isEmpty()) {
//       ASSERT_NO_FATAL_FAILURE(ExpectTidyAccepts(tidy, page));
//   }
//
// A run that does not end within two minutes is killed and fails the test
// (fatally, so that a loop over pages can stop at it).

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>

// The tidy program; empty when it is not installed, with a note on the
// output that `what` is not checked with it.
inline QString FindTidy(const char *what)
{
    const QString tidy = QStandardPaths::findExecutable(QStringLiteral("tidy"));
    if (tidy.isEmpty())
        std::printf("[   NOTE   ] tidy is not installed (./qor setup installs it): %s not checked with it\n", what);
    return tidy;
}

// Tidy reads the page quietly, errors only, in the encoding its byte-order
// mark gives (UTF-16 LE, else UTF-8).
inline void ExpectTidyAccepts(const QString &tidy, const QString &page)
{
    const QByteArray head = [&] {
        QFile file(page);
        return file.open(QIODevice::ReadOnly) ? file.read(2) : QByteArray();
    }();
    const QString encoding = head.startsWith("\xff\xfe") ? QStringLiteral("-utf16le") : QStringLiteral("-utf8");

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tidy, {QStringLiteral("-q"), QStringLiteral("-e"), encoding, page});
    ASSERT_TRUE(process.waitForStarted(30000)) << "tidy did not start on " << page.toStdString();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(30000);
        FAIL() << "tidy did not finish on " << page.toStdString();
    }
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << "tidy crashed on " << page.toStdString();
    EXPECT_LT(process.exitCode(), 2) << page.toStdString() << ":\n" << process.readAll().toStdString();
}
