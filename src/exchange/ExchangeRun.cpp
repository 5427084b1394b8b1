/*
 * Lets the window's events run at a limited pace during long loops, clears loose files out of
 * Temp/, and puts values into a run's message texts.
 */
#include "exchange/ExchangeRun.h"

#include "common/Clock.h"
#include "common/Placeholders.h"
#include "exchange/ImportHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void TRunPacer::Yield(const TImportServices &services, bool force)
{
    const IMonotonicClock &clock = services.Clock ? *services.Clock : SystemClock();
    const int64_t now = clock.NowMs();
    // With the last yield at 1000 ms, a call at 1049 returns here and one at 1050 goes on.
    if (!force && m_yielded && now - m_lastYield < 50)
        return;
    // Noted before ProcessEvents, so a Yield reached from within those events is paced as well.
    m_lastYield = now;
    m_yielded = true;
    if (services.Host)
        services.Host->ProcessEvents();
}

void EmptyTempFolder(const QString &programFolder)
{
    const QDir temp(programFolder + QStringLiteral("Temp"));
    if (!temp.exists())
        return;
    const QFileInfoList entries =
        temp.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

QString FillRunText(const QString &text, const QString &value)
{
    const QString filled = FillPlaceholders(text, {value});
    return filled.contains(value) ? filled : filled + QStringLiteral(": ") + value;
}
