#pragma once
// A program folder of its own for a test: a temporary folder laid out from the
// repository's data/ folder as the build lays out build/program (no database
// yet, so the start-up creates a fresh one), and what the logs in it say.

#include "common/FileUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

class TTestProgramFolder {
public:
    TTestProgramFolder() {
        CopyFolder(QStringLiteral(QOR_DATA_DIR), Path());
        // The placeholder files that keep empty folders in git are not part
        // of a program folder.
        QDirIterator it(Path(), {QStringLiteral(".keep")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::remove(it.next());
    }

    bool IsValid() const { return m_dir.isValid(); }
    // With a trailing '/'.
    QString Path() const { return m_dir.path() + u'/'; }
    QString File(const QString &relative) const { return Path() + relative; }

    // Every line of the log files in one log folder ("Logfile/Audit"), read
    // as the 8-bit text they are written in.
    QString LogText(const QString &logFolder) const {
        QString text;
        QDirIterator it(File(logFolder), QDir::Files);
        while (it.hasNext()) {
            QFile log(it.next());
            if (log.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(log.readAll());
        }
        return text;
    }

private:
    QTemporaryDir m_dir;
};
