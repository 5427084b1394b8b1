#pragma once
// What a decoder list file holds, as the tests look at it.

#include "common/IniFile.h"

#include <QString>
#include <QStringList>

// The sections of Decoder.ini whose entry is stored as active.
inline QStringList ActiveDecoderSections(const QString &file) {
    const TIniFile ini(file);
    QStringList active;
    for (const QString &section : ini.ReadSections()) {
        if (ini.ReadBool(section, QStringLiteral("Active"), false))
            active << section;
    }
    return active;
}
