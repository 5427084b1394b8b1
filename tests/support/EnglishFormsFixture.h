#pragma once
// The forms fixture with the shipped English language file: what the log
// windows open on.

#include "FormsFixture.h"

#include <QDir>
#include <QFile>

class TEnglishFormsFixture : public TFormsFixture {
protected:
    void WriteLanguageFile() override {
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Languages")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"), LanguageFile()));
    }
};
