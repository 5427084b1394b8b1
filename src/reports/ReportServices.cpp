#include "reports/ReportServices.h"

#include "common/IniFile.h"

bool SaveReportSettings(IReport_Services &services, const QString &title, TIniFile &ini)
{
    if (ini.UpdateFile())
        return true;
    const QString error = ini.ErrorString();
    services.ReportSaveFailure(title, error.isEmpty() ? ini.FileName() + QStringLiteral(": cannot be written") : error);
    return false;
}
