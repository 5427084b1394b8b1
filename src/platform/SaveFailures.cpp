/*
 * Sends one text about a failed save to two outlets, either of which may be missing.
 */
#include "platform/SaveFailures.h"

#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

void ReportSaveFailure(const TCore_PlatformServicesSource &services, const QString &title, const QString &error) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!services)
        return;
    const TCore_PlatformServices now = services();
    const QString text = QStringLiteral("Could not save ") + error;
    if (now.SystemMessages)
        now.SystemMessages->PostText(smError, title, text);
    if (now.LogManager)
        now.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkError);
}
