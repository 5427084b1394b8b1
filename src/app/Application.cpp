/*
 * Sends the program's events through a guard and turns an escaping exception into a cause and a
 * place. notify wraps the delivery in DeliverGuarded, whose catch block calls
 * ReportCurrentException; that reads the exception's text and hands it to Report. The installed
 * report function is one static object shared by the whole process.
 */
#include "app/Application.h"

#include "app/StartupDialogs.h"

#include <QEvent>
#include <QMetaEnum>
#include <QObject>
#include <QTextStream>

#include <exception>

namespace {

// Built on first use, so it exists whatever the order of static initialisation.
TApp_Application::TErrorReport &ErrorReport() {
    static TApp_Application::TErrorReport report;
    return report;
}

// "event MouseButtonPress (2) to QPushButton"
QString Where(QEvent::Type type, const char *receiverClass) {
    // Null for a type number without an enumerator, such as a registered user event, which then
    // reads "event ? (1001) to ...".
    const char *name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return QStringLiteral("event %1 (%2) to %3")
        .arg(name ? QString::fromLatin1(name) : QStringLiteral("?"))
        .arg(int(type))
        .arg(receiverClass ? QString::fromLatin1(receiverClass) : QStringLiteral("no object"));
}

void Report(const QString &cause, const QString &where) {
    try {
        if (const TApp_Application::TErrorReport &report = ErrorReport()) {
            report(cause, where);
            return;
        }
    } catch (...) {
        // The report failed as well: the standard error output has it.
    }
    QTextStream(stderr) << "Unexpected error (" << where << "): " << cause << Qt::endl;
}

} // namespace

void TApp_Application::SetErrorReport(TErrorReport report) { ErrorReport() = std::move(report); }

void TApp_Application::ReportCurrentException(const TDelivery &delivery) noexcept {
    try {
        QString cause;
        try {
            // Rethrows the exception being handled to find its type; outside a catch block this
            // would end the process.
            throw;
        } catch (const std::exception &error) {
            cause = QString::fromUtf8(error.what());
            if (cause.isEmpty())
                cause = QStringLiteral("an error without description");
        } catch (...) {
            cause = QStringLiteral("an error of unknown kind");
        }
        Report(cause, Where(delivery.type, delivery.receiverClass));
    } catch (...) {
        // Not even the standard error output could take it.
    }
}

bool TApp_Application::notify(QObject *receiver, QEvent *event) {
    return DeliverGuarded(receiver, event, [&] {
        // Runs inside the guard, so an exception from the hook is reported too and the key-up is
        // then not delivered.
        if (m_hook && event->type() == QEvent::KeyRelease)
            m_hook(receiver, event);
        return QApplication::notify(receiver, event);
    });
}

void TApp_Application::UseProgramIcon() {
    QApplication::setWindowIcon(ProgramIcon());
}
