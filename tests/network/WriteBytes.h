#pragma once
// Lays out a file that a test needs on disk, creating its folders first; the
// test fails at once when the file cannot be written.

#include "TestFiles.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

inline void WriteBytes(const QString &path, const QByteArray &bytes) {
    ASSERT_TRUE(TestFiles::WriteAll(path, bytes)) << path.toStdString();
}
