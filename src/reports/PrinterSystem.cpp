/*
 * Answers questions about the system's printers: Qt supplies the names, the QPrinter objects and
 * the default page size, CUPS the current state. ReadState looks up the destination, takes two of
 * its options and hands them to StateFromReasons, which turns them into TPrinterState bits without
 * touching CUPS itself.
 */
#include "reports/PrinterSystem.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <cups/cups.h>

QStringList TCupsPrinterSystem::PrinterNames() { return QPrinterInfo::availablePrinterNames(); }

std::unique_ptr<QPrinter> TCupsPrinterSystem::CreatePrinter(const QString &name) {
    // The name must match a listed one exactly, otherwise the caller gets null instead of a
    // printer object.
    if (!QPrinterInfo::availablePrinterNames().contains(name))
        return nullptr;
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

bool TCupsPrinterSystem::ReadState(const QString &name, uint32_t &state, QString &error) {
    state = 0;
    error.clear();
    // "name" or "name/instance", as the printer list names them.
    const QByteArray full = name.toUtf8();
    // Split at the first slash: "office/draft" asks for queue "office" with instance "draft",
    // while plain "office" passes a null instance.
    const int slash = full.indexOf('/');
    const QByteArray queue = slash < 0 ? full : full.left(slash);
    const QByteArray instance = slash < 0 ? QByteArray() : full.mid(slash + 1);
    cups_dest_t *dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), instance.isEmpty() ? nullptr : instance.constData());
    // On this path the state stays 0, so only the return value tells a failed lookup from a
    // printer with nothing to report.
    if (!dest) {
        const char *why = cupsLastErrorString();
        error = why && *why ? QString::fromUtf8(why) : QStringLiteral("the printer is not known to CUPS");
        return false;
    }
    const char *reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    const char *printerState = cupsGetOption("printer-state", dest->num_options, dest->options);
    const QStringList list = QString::fromUtf8(reasons ? reasons : "").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // A missing or non-numeric value becomes 0, which sets no bit in StateFromReasons.
    const int stateValue = printerState ? QByteArray(printerState).trimmed().toInt() : 0;
    // The two option strings belong to the destination, so they had to be copied or parsed before
    // it is freed.
    cupsFreeDests(1, dest);
    state = StateFromReasons(list, stateValue);
    return true;
}

QPageLayout TCupsPrinterSystem::DefaultPageLayout(QPageLayout::Orientation orientation) {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // A4 stays in use when there is no default printer or its page size is not valid. The layout
    // has zero margins in either case.
    QPageSize size(QPageSize::A4);
    if (!info.isNull() && info.defaultPageSize().isValid())
        size = info.defaultPageSize();
    return QPageLayout(size, orientation, QMarginsF());
}

uint32_t TCupsPrinterSystem::StateFromReasons(const QStringList &reasons, int printerState) {
    uint32_t state = 0;
    // printer-state 5: the queue is stopped.
    if (printerState == 5)
        state |= TPrinterState::Offline;
    for (QString reason : reasons) {
        reason = reason.trimmed().toLower();
        bool isError = false;
        // The severity suffix is cut off so that "media-empty-warning" and "media-empty" compare
        // alike, and only "-error" is remembered.
        for (const char *suffix : {"-report", "-warning", "-error"}) {
            if (reason.endsWith(QLatin1String(suffix))) {
                isError = qstrcmp(suffix, "-error") == 0;
                reason.chop(int(qstrlen(suffix)));
                break;
            }
        }
        if (reason.isEmpty() || reason == QLatin1String("none"))
            continue;
        // Reasons named here set their bit whatever the severity. An unnamed one counts only as an
        // error: "fuser-over-temp-error" sets Error, "fuser-over-temp-warning" nothing. Bits add
        // up, so state 5 with "door-open" gives Offline and DoorOpen.
        if (reason == QLatin1String("media-jam"))
            state |= TPrinterState::PaperJam;
        else if (reason == QLatin1String("media-empty") || reason == QLatin1String("media-needed"))
            state |= TPrinterState::PaperOut;
        else if (reason == QLatin1String("toner-empty") || reason == QLatin1String("marker-supply-empty"))
            state |= TPrinterState::NoToner;
        else if (reason == QLatin1String("door-open") || reason == QLatin1String("cover-open"))
            state |= TPrinterState::DoorOpen;
        else if (reason == QLatin1String("output-area-full"))
            state |= TPrinterState::OutputBinFull;
        else if (reason == QLatin1String("offline") || reason == QLatin1String("paused") ||
                 reason == QLatin1String("stopped"))
            state |= TPrinterState::Offline;
        else if (isError)
            state |= TPrinterState::Error;
    }
    return state;
}
