// The software update wizard's view of the program.

#include "app/App.h"

#include "app/Core.h"
#include "app/MainMessages.h"
#include "app/SystemInfo.h"
#include "common/Routines.h"
#include "core/Language.h"
#include "core/LanguageList.h"
#include "gui/network/SoftwareUpdateSources.h"
#include "model/Parameter.h"
#include "network/FtpManager.h"
#include "platform/MainThreadPort.h"

#include <QCoreApplication>
#include <QStorageInfo>

// Fills the bundle the wizard works from. Much of it is callbacks that do their work when called,
// so the result keeps pointers into the core, the language list and the message dispatcher and
// must not outlive them. Without a core it comes back as constructed, with no callback set.
TSoftwareUpdateSources TApp::SoftwareUpdateSources() {
    TSoftwareUpdateSources sources;
    TCore *core = m_core;
    if (!core)
        return sources;
    sources.Check = core->SoftwareUpdateSettings();
    sources.ServerAddress = sources.Check.ServerAddress;
    sources.FtpManager = core->FtpManager();
    // Without a dispatcher this setter stays empty, so the caller must test it before use.
    if (TMainMessageDispatcher *messages = m_host.Messages) {
        sources.SetDownloadProgressHandler = [messages](std::function<void(int64_t)> handler) {
            messages->DownloadProgressHandler = std::move(handler);
        };
    }

    const QString folder = core->ProgramFolder();
    sources.Relevance.ProgramFolder = folder;
    sources.Relevance.FileVersionOf = [](const QString &path) {
        const QString version = TCore_System::GetFileVersionOf(path);
        return version.isEmpty() ? QStringLiteral("0.0.0.0") : version;
    };
    for (int i = 0; i < m_languages->Count(); ++i)
        if (const TApp_Language *language = m_languages->GetItem(i))
            sources.Relevance.LanguageNames << language->Name;

    sources.Install.ProgramFolder = folder;
    sources.Install.ExecutablePath = QCoreApplication::applicationFilePath();
    TCore_Parameter *parameter = core->Parameter();
    // The installation runs on the wizard's worker; the settings file is the
    // main thread's, so the name is stored there (and a main thread that
    // does not answer within the limit fails the package, which is then
    // rolled back).
    TCore_MainThreadPort *port = &core->MainThreadPort();
    sources.Install.StoreBackupName = [parameter, port](const QString &name) {
        if (!parameter)
            return false;
        // The main thread stores the name directly: it could not answer a queued call while
        // waiting for that same call.
        if (port->IsMainThread())
            return parameter->SetUpdateBackupName(name);
        // Success needs both answers: the call was carried out in time, and the parameter object
        // reported the name as stored.
        bool stored = false;
        return port->CallAndWait([parameter, name] { return parameter->SetUpdateBackupName(name); },
                                 std::stop_token(), 10000, stored) &&
               stored;
    };
    sources.Install.StoredBackupName = [parameter] { return parameter ? parameter->UpdateBackup : QString(); };
    sources.Install.FreeSpace = [](const QString &path) { return int64_t(QStorageInfo(path).bytesAvailable()); };

    // The list answers with a number; a negative one means the language was not added.
    sources.AddLanguage = [this](const QString &nodeName, const QString &fileName) {
        return m_languages->AddLanguage(nodeName, fileName, true, -1) >= 0;
    };
    sources.RequestRestart = m_host.RequestRestart;
    sources.EventLog = [](int type, const QString &text) {
        WriteEventLog(QStringLiteral("TFlow_SoftwareUpdate"), text, type, 7);
    };
    return sources;
}
