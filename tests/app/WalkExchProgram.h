#pragma once
// What the last stage of the walk needs beside the walk's own program: the
// parts of the walk's fixture (its core, application object, program folder
// and close receiver), and a second program in a fresh program folder of its
// own, made and started as the walk's fixture makes its program.

#include "AppFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

// A second program: a fresh program folder, an application object on an
// MDI area of its own and its core, started as the program starts them.
class TWalkSecondProgram {
public:
    TWalkSecondProgram() {
        QDir().mkpath(procRoot.path() + QStringLiteral("/proc"));
        mdi.resize(800, 600);
    }
    ~TWalkSecondProgram() { Stop(); }

    // False (with the failure reported) when it could not start.
    bool Start() {
        if (!folder.IsValid() || !procRoot.isValid()) {
            ADD_FAILURE() << "the second program folder cannot be made";
            return false;
        }
        TApp_Host host;
        host.ProgramFolder = folder.Path();
        host.PrinterSystem = [this]() -> std::unique_ptr<IPrinterSystem> {
            return std::make_unique<TPdfPrinterSystem>(folder.Path(), QStringList{QStringLiteral("Office")});
        };
        host.MainWindow = &mdi;
        host.MdiArea = &mdi;
        host.MessageReceiver = &receiver;
        host.SetStatusPanel = [this](int panel, const QString &text) { panels[panel] = text; };
        host.ConfirmCloseEvent = [] { return true; };
        app = std::make_unique<TApp>(nullptr, host);
        receiver.app = app.get();

        TCore_Environment env;
        env.ProgramFolder = folder.Path();
        env.ExecutablePath = QCoreApplication::applicationFilePath();
        env.MainWindow = &mdi;
        env.InstanceScan.ProcRoot = procRoot.path() + QStringLiteral("/proc");
        env.ShowError = [](const QString &text) { ADD_FAILURE() << "second program: " << text.toStdString(); };
        core = std::make_unique<TCore>(env);
        if (!core->Startup(*app)) {
            ADD_FAILURE() << "the second program's core did not start";
            return false;
        }
        if (!app->Start(*core)) {
            ADD_FAILURE() << "the second program's application object did not start";
            return false;
        }
        mdi.show();
        return true;
    }

    // Ends the program as its main window does: the settings saved, the
    // windows freed, then the core shut down.
    void Stop() {
        if (app) {
            app->SaveAndLogShutdown();
            app->FreeControllers();
        }
        if (core)
            core->Shutdown();
        app.reset();
        core.reset();
    }

    // Hands the close messages of its dialogs to its application object.
    void DeliverCloseMessages() { QCoreApplication::sendPostedEvents(&receiver); }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    QMdiArea mdi;
    TCloseReceiver receiver;
    std::map<int, QString> panels;
    std::unique_ptr<TCore> core;
    std::unique_ptr<TApp> app;
};
