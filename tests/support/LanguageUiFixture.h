#pragma once
// A program folder in a temporary folder with an English and a German
// language file, the language list, the user-interface and report languages
// (both English), the form setup and a stand-in main window: what the
// language editor and the language dialogs work on, in the dialogs' context.

#include "MessageReceiver.h"
#include "common/TextCodec.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/LanguageList.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace LanguageUi {


// A message box shown: its text, kind and buttons.
struct TShownMessage {
    QString Text;
    TMsgDlgKind Kind;
    TMsgDlgButtons Buttons;
};

// Lines joined with CR LF, each line ended, as the program writes its files.
inline QString Lines(std::initializer_list<const char *> lines) {
    QString text;
    for (const char *line : lines)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    return text;
}

class Fixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TApp_LanguageList> languages;
    std::unique_ptr<TCore_Language> ui;
    std::unique_ptr<TCore_Language> report;
    std::unique_ptr<TCore_FormSetup> setup;
    QWidget mainWindow;
    TMessageReceiver receiver;
    TDialogEnvironment env;
    QStringList loaderMessages;
    // Every message box shown, and the answers the next ones give (OK when
    // none is left).
    std::vector<TShownMessage> shown;
    std::deque<int> answers;

    QString Root() const { return dir.path() + u'/'; }
    QString LanguagePath(const QString &fileName) const { return Root() + QStringLiteral("Languages/") + fileName; }

    virtual QString EnglishFile() const = 0;
    virtual QString GermanFile() const = 0;

    void SetUp() override {
        ASSERT_TRUE(TestFiles::WriteUtf16(LanguagePath(QStringLiteral("Language_English.lng")), EnglishFile()));
        ASSERT_TRUE(TestFiles::WriteUtf16(LanguagePath(QStringLiteral("Language_German.lng")), GermanFile()));
        languages = std::make_unique<TApp_LanguageList>(Root());
        const auto collect = [this](const QString &m) { loaderMessages << m; };
        ui = std::make_unique<TCore_Language>(Root(), languages.get(), collect);
        report = std::make_unique<TCore_Language>(Root(), languages.get(), collect);
        ui->SetLanguage(2, true);
        report->SetLanguage(2, true);
        setup = std::make_unique<TCore_FormSetup>(Root(), *ui);
        mainWindow.resize(800, 600);
        env.FormSetup = setup.get();
        env.MainWindow = &mainWindow;
        env.MessageReceiver = &receiver;
        env.ProgramFolder = Root();
        env.Languages = languages.get();
        env.GuiLanguage = ui.get();
        env.ReportLanguage = report.get();
    }

    int Answer(const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons) {
        shown.push_back({text, kind, buttons});
        if (answers.empty())
            return mrOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QList<QPair<int, int64_t>> Delivered() {
        QCoreApplication::sendPostedEvents(&receiver);
        return receiver.Messages;
    }
};

} // namespace LanguageUi
