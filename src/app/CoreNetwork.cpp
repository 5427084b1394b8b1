// The settings of the core's network services: the update check, the HTTP
// manager, the package downloaders and the report uploader. Without an
// update server address in the settings file none of them sends anything.

#include "app/Core.h"

#include "app/SystemInfo.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "core/SystemMessage.h"
#include "database/BaseObject.h"
#include "model/Parameter.h"
#include "network/FtpManager.h"
#include "network/FtpUploader.h"
#include "network/HttpManager.h"
#include "network/SoftwareUpdate.h"

#include <QPointer>
#include <QWidget>

namespace {

QString Trimmed(const QString &text) {
    return text.trimmed();
}

}  // namespace

void TCore::PostEventLog(const QString &text, int type, int source) const {
    // The message log stores a worker's row on the main thread itself.
    WriteEventLog(QStringLiteral("TCore"), text, type, source);
}

TSoftwareUpdateSettings TCore::SoftwareUpdateSettings() const {
    TSoftwareUpdateSettings settings;
    if (m_parameter)
        settings.ServerAddress = Trimmed(m_parameter->UpdateServerAddress);
    if (m_system)
        settings.FileVersion = m_system->GetFileVersion();
    settings.CoreStarted = [this] { return IsStarted(); };
    settings.IsInternetConnected = [this] { return m_httpManager && m_httpManager->IsInternetConnected(); };
    settings.PostNotice = [this](const QString &text) {
        if (m_systemMessage)
            m_systemMessage->PostText(2, QStringLiteral("SoftwareUpdate"), text);
    };
    // Looked up now, on the main thread; the thread only formats it.
    const QString format = m_guiLanguage ? m_guiLanguage->GetText(TextId(0x2B00)) : QString();
    settings.NoticeFormat = [format] { return format; };
    return settings;
}

THttpManagerSettings TCore::HttpManagerSettings() const {
    THttpManagerSettings settings;
    if (m_parameter) {
        settings.ReleaseHistoryAddress = Trimmed(m_parameter->ReleaseHistoryAddress);
        settings.ServerAddress = Trimmed(m_parameter->UpdateServerAddress);
    }
    if (m_system)
        settings.FileVersion = m_system->GetFileVersion();
    settings.EventLog = [this](int type, const QString &text) {
        PostEventLog(text, type, EventLogSource::kHttpManager);
    };
    return settings;
}

TDownloaderSettings TCore::DownloaderSettings() const {
    TDownloaderSettings settings;
    settings.ProgramFolder = m_programFolder;
    if (m_parameter)
        settings.ServerAddress = Trimmed(m_parameter->UpdateServerAddress);
    // Posted events are safe from any thread; the main window hands them
    // to the update wizard while it is open.
    QPointer<QWidget> window = m_env.MainWindow;
    settings.Progress = [window](int64_t received) {
        if (window)
            PostMainWindowMessage(window.data(), MainWindowMessage::DownloadProgress, received);
    };
    return settings;
}

TUploadSettings TCore::UploadSettings() const {
    TUploadSettings settings;
    settings.LogFolder = m_programFolder + QStringLiteral("Logfile/FtpSync/");
    settings.ReportError = [this](const QString &text) {
        if (m_systemMessage)
            m_systemMessage->PostTimedText(1, QStringLiteral("FTP Sync"), text, 8000);
    };
    return settings;
}
