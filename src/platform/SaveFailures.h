#pragma once
// Reporting a file that could not be saved.
//
// The program writes its settings files whole: a save that fails leaves the
// file as it was and says why, as "<file>: <cause>" (TIniFile::ErrorString).
// The owner of the file hands that here, and the user learns which file was
// not saved and why: as an error system message, titled by the part of the
// program that saved ("Race Configuration"), and as an error line in the
// system log, which stays after the message has gone.
//
// The services are asked for at each report, as they are at that moment: a
// save late in the shut-down, when the system messages are gone, still
// reaches the log, and one made before the core's services exist reaches
// nobody; the save's own result says that it failed in every case.

#include "platform/PlatformServices.h"

#include <QString>

#include <functional>

// The shared services as they are when asked; the core hands out its own.
using TCore_PlatformServicesSource = std::function<TCore_PlatformServices()>;

// Posts the error system message and writes the system-log line, both
// "Could not save <file>: <cause>", for a save that failed with the error;
// nothing where the source or a service is missing.
void ReportSaveFailure(const TCore_PlatformServicesSource &services, const QString &title, const QString &error);
