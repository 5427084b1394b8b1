#pragma once
// Whole-file reads and writes with which tests lay out and check files on
// disk. They report failure by their result, so a test states how strictly it
// relies on them: ASSERT_TRUE(TestFiles::WriteAll(...)) where the set-up must
// hold, EXPECT_EQ(TestFiles::ReadAll(...), ...) where the content is checked.

#include "common/TextCodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace TestFiles {

// The whole file; empty when it cannot be read.
inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file with the bytes, creating the folders on its path first.
// False when the file cannot be opened or not every byte is written.
inline bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The text as the program writes its INI and language files: UTF-16 LE with
// the byte-order mark, the line ends as the text has them.
inline bool WriteUtf16(const QString &path, const QString &text)
{
    return WriteAll(path, TextCodec::ToUtf16Le(text, true));
}

} // namespace TestFiles
