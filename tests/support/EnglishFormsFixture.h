#pragma once
// A program folder in a temporary folder with the shipped English language
// file, its form setup and a shown stand-in main window with an MDI area:
// what the log windows open on.

#include "MessageReceiver.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class TEnglishFormsFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TCore_Language> language;
    std::unique_ptr<TCore_FormSetup> setup;
    QWidget mainWindow;
    QMdiArea *area = nullptr;
    TMessageReceiver receiver;
    TDialogEnvironment env;

    QString Root() const { return dir.path() + u'/'; }

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Languages")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"),
                                Root() + QStringLiteral("Languages/Language_English.lng")));
        language = std::make_unique<TCore_Language>(Root(), nullptr, [](const QString &) {});
        language->SetLanguage(0, true);
        setup = std::make_unique<TCore_FormSetup>(Root(), *language);

        area = new QMdiArea(&mainWindow);
        area->resize(1200, 900);
        mainWindow.resize(1200, 900);
        mainWindow.show();
        env.FormSetup = setup.get();
        env.MainWindow = &mainWindow;
        env.MdiArea = area;
        env.MessageReceiver = &receiver;
    }
};
