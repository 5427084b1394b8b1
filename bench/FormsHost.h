#pragma once
// What a form opens on in a benchmark: a program folder with the shipped
// English language file and its form setup, a shown stand-in main window
// with its MDI area, and the dialogs' environment over them.

#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"

#include "MessageReceiver.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class TBenchFormsHost {
public:
    TBenchFormsHost(int width, int height) {
        QDir().mkpath(Root() + QStringLiteral("Languages"));
        QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"),
                    Root() + QStringLiteral("Languages/Language_English.lng"));
        language = std::make_unique<TCore_Language>(Root(), nullptr, [](const QString &) {});
        language->SetLanguage(0, true);
        setup = std::make_unique<TCore_FormSetup>(Root(), *language);
        area = new QMdiArea(&mainWindow);
        area->resize(width, height);
        mainWindow.resize(width, height);
        mainWindow.show();
        env.FormSetup = setup.get();
        env.MainWindow = &mainWindow;
        env.MdiArea = area;
        env.MessageReceiver = &receiver;
        env.ProgramFolder = Root();
    }
    TBenchFormsHost(const TBenchFormsHost &) = delete;
    TBenchFormsHost &operator=(const TBenchFormsHost &) = delete;

    bool IsValid() const { return folder.isValid(); }
    QString Root() const { return folder.path() + u'/'; }

    QTemporaryDir folder;
    std::unique_ptr<TCore_Language> language;
    std::unique_ptr<TCore_FormSetup> setup;
    QWidget mainWindow;
    QMdiArea *area = nullptr;
    TMessageReceiver receiver;
    TDialogEnvironment env;
};
