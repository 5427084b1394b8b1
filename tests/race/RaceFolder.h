#pragma once
// A temporary program folder for the race lists and logs, with the file
// writes and reads their tests need.

#include "common/IniFile.h"

#include "TestFiles.h"

#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TRaceFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // With a trailing '/'.
    QString Folder() const { return dir_.path() + u'/'; }
    QString File(const QString &relative) const { return Folder() + relative; }
    bool Exists(const QString &relative) const { return QFileInfo::exists(File(relative)); }

    // The INI text as the program writes it: UTF-16 LE with its mark.
    void WriteIni(const QString &relative, const QString &text) const
    {
        ASSERT_TRUE(TestFiles::WriteUtf16(File(relative), text));
    }
    // The INI text as other editors save it: UTF-8 with a byte-order mark.
    void WriteUtf8WithMark(const QString &relative, const QString &text) const
    {
        ASSERT_TRUE(TestFiles::WriteAll(File(relative), QByteArray("\xEF\xBB\xBF") + text.toUtf8()));
    }
    // The section names of a file, in file order.
    QStringList Sections(const QString &relative) const { return TIniFile(File(relative)).ReadSections(); }

private:
    QTemporaryDir dir_;
};
