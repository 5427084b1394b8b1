#pragma once
// A program folder in a temporary folder with a language file, its form
// setup and a shown stand-in main window with an MDI area, and the dialogs'
// context over them: what forms and controllers open on. The fixture of a
// test area says which language file it lays out.

#include "MessageReceiver.h"
#include "TestFiles.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"

#include <QMdiArea>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

class TFormsFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TCore_Language> language;
    std::unique_ptr<TCore_FormSetup> setup;
    QWidget mainWindow;
    QMdiArea *area = nullptr;
    TMessageReceiver receiver;
    TDialogEnvironment env;

    QString Root() const { return dir.path() + u'/'; }
    QString LanguageFile() const { return Root() + QStringLiteral("Languages/Language_English.lng"); }

    // Lays out Languages/Language_English.lng (LanguageFile).
    virtual void WriteLanguageFile() = 0;

    // A language file of these texts by id; a language that exists reads it
    // again and tells its observers.
    void WriteTexts(const std::map<int, QString> &texts) {
        QString file = QStringLiteral("[Metadata]\r\nVersion=1\r\n\r\n[Texts]\r\n");
        for (const auto &[id, text] : texts)
            file += QStringLiteral("0x%1|TXT_%1=%2\r\n").arg(id, 0, 16).arg(text);
        ASSERT_TRUE(TestFiles::WriteUtf16(LanguageFile(), file));
        if (language)
            language->Reload();
    }

    void SetUp() override {
        WriteLanguageFile();
        ASSERT_FALSE(HasFatalFailure());
        language = std::make_unique<TCore_Language>(Root(), nullptr, [](const QString &) {});
        language->SetLanguage(0, true);
        setup = std::make_unique<TCore_FormSetup>(Root(), *language);

        area = new QMdiArea(&mainWindow);
        area->resize(1200, 900);
        mainWindow.move(10, 20);
        mainWindow.resize(1200, 900);
        mainWindow.show();
        env.FormSetup = setup.get();
        env.MainWindow = &mainWindow;
        env.MdiArea = area;
        env.MessageReceiver = &receiver;
        env.ProgramFolder = Root();
    }
};
