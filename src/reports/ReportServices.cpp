/*
 * Saves settings files and makes folders, answering false on failure; only a failed save is also
 * reported here.
 */
#include "reports/ReportServices.h"

#include "common/IniFile.h"

#include <QDir>
#include <QFileInfo>

bool SaveReportSettings(IReport_Services &services, const QString &title, TIniFile &ini)
{
    if (ini.UpdateFile())
        return true;
    const QString error = ini.ErrorString();
    services.ReportSaveFailure(title, error.isEmpty() ? ini.FileName() + QStringLiteral(": cannot be written") : error);
    return false;
}

bool MakeReportFolder(const QString &folder)
{
    // A plain file already at this path gives false, since isDir accepts only directories.
    return QFileInfo(folder).isDir() || (QDir().mkpath(folder) && QFileInfo(folder).isDir());
}
