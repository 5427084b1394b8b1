#pragma once
// An application object in a program folder of its own on an MDI area, as
// the main window makes it, and the core started under it on demand.

#include "app/App.h"
#include "app/Core.h"
#include "core/MainWindowEvents.h"

#include "DeviceLinkedClock.h"
#include "PdfPrinters.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

// Hands the close message of a dialog to the application object, as the
// main window does.
class TCloseReceiver : public QObject {
public:
    TApp *app = nullptr;
    bool event(QEvent *e) override {
        if (const auto *m = dynamic_cast<const TMainWindowEvent *>(e);
            m && m->Message() == MainWindowMessage::DialogClosed) {
            app->CloseDialog(int32_t(m->Param1()));
            return true;
        }
        return QObject::event(e);
    }
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
        mdi.resize(800, 600);
        MakeApp();
    }

    void MakeApp() {
        app.reset();
        TApp_Host host;
        host.ProgramFolder = folder.Path();
        // The printers the tests name; jobs go to PDF files in the folder.
        host.PrinterSystem = [this]() -> std::unique_ptr<IPrinterSystem> {
            return std::make_unique<TPdfPrinterSystem>(folder.Path(),
                                                       QStringList{QStringLiteral("Office"), QStringLiteral("Track side")});
        };
        host.MainWindow = &mdi;
        host.MdiArea = &mdi;
        host.MessageReceiver = &receiver;
        host.SetStatusPanel = [this](int panel, const QString &text) { panels[panel] = text; };
        host.ConfirmCloseEvent = [this] { return confirmClose; };
        app = std::make_unique<TApp>(nullptr, host);
        receiver.app = app.get();
    }

    // Starts a core under the application object, as the program does.
    void StartCore() {
        TCore_Environment env;
        env.ProgramFolder = folder.Path();
        env.ExecutablePath = QCoreApplication::applicationFilePath();
        env.MainWindow = &mdi;
        env.DecoderClock = &deviceClock;
        env.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        env.ShowError = [](const QString &text) { ADD_FAILURE() << text.toStdString(); };
        core = std::make_unique<TCore>(env);
        ASSERT_TRUE(core->Startup(*app));
        ASSERT_TRUE(app->Start(*core));
    }

    void TearDown() override {
        app->FreeControllers();
        if (core)
            core->Shutdown();
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    QMdiArea mdi;
    TCloseReceiver receiver;
    std::map<int, QString> panels;
    bool confirmClose = true;
    // The decoders' clock: the system's, moved on where a simulated device
    // whose clock the test sets says so.
    TDeviceLinkedClock deviceClock;
    std::unique_ptr<TCore> core;
    std::unique_ptr<TApp> app;
};
