#pragma once
// What the software update wizard needs of the rest of the program; the
// application fills it (TApp::SoftwareUpdateSources).

#include "network/PackageInstaller.h"
#include "network/SoftwareUpdate.h"
#include "network/UpdatePackages.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TCore_FtpManager;

struct TSoftwareUpdateSources {
    // [Update] ServerAddress, shown on the first page; empty: the wizard
    // logs that no update server is set and sends nothing.
    QString ServerAddress;
    // The settings of the wizard's own update client (a copy of the core's).
    TSoftwareUpdateSettings Check;
    // The FTP manager whose downloader of kind 0 fetches the packages.
    TCore_FtpManager *FtpManager = nullptr;
    // Registers the handler of MainWindowMessage::DownloadProgress; an
    // empty function unregisters it.
    std::function<void(std::function<void(int64_t received)> handler)> SetDownloadProgressHandler;
    TRelevanceSources Relevance;
    TInstallSettings Install;
    // Adds a language entry (display name, file name), not built-in, to the
    // program's language list and its settings file.
    std::function<bool(const QString &nodeName, const QString &fileName)> AddLanguage;
    // Sets the main window's restart flag and asks it to close.
    std::function<void()> RequestRestart;
    // An event-log line (type 1 information with source Error for a
    // missing animation file).
    std::function<void(int type, const QString &text)> EventLog;
    // Pauses of the update log lines (350 ms; tests set 0).
    int LogPauseMs = 350;
};
