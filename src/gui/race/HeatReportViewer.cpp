/*
 * Shows a heat report, an HTML file, in a text browser window that does not block the caller.
 * Printing and previewing both end in ShowReport, which reads the whole file, decodes it, builds
 * the dialog and records it in m_windows through a QPointer. A closed window deletes itself, its
 * pointer turns null, and OpenWindows skips it until the next ShowReport clears it out.
 */
#include "gui/race/HeatReportViewer.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

TRace_HeatReportViewer::~TRace_HeatReportViewer()
{
    // Windows already closed are null here, and deleting null does nothing.
    for (const QPointer<QDialog> &window : std::as_const(m_windows))
        delete window.data();
}

void TRace_HeatReportViewer::PrintHeatReport(QWidget *owner, const QString &fileName, int reportKind)
{
    (void)reportKind;
    ShowReport(owner, fileName);
}

void TRace_HeatReportViewer::PreviewHeatReport(QWidget *owner, const QString &fileName, int reportKind)
{
    (void)reportKind;
    ShowReport(owner, fileName);
}

QDialog *TRace_HeatReportViewer::ShowReport(QWidget *owner, const QString &fileName)
{
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.isFile())
        return nullptr;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    // A failed read gives short data, so the error state is what tells it apart from a short file.
    if (file.error() != QFileDevice::NoError)
        return nullptr;
    // The page says its encoding (byte-order mark or meta charset); UTF-8
    // otherwise.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString html = decoder(bytes);

    auto *window = new QDialog(owner);
    window->setObjectName(QStringLiteral("HeatReportViewer"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->setWindowTitle(info.fileName());
    auto *browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("tbReport"));
    browser->setOpenExternalLinks(false);
    // Pictures and style sheets named relative to the page are found beside
    // it.
    const QString folder = info.absolutePath();
    browser->setSearchPaths({folder});
    // The closing slash matters: relative links replace what follows the last slash, so without it
    // the folder name itself would be lost.
    browser->document()->setBaseUrl(QUrl::fromLocalFile(folder + QLatin1Char('/')));
    browser->setHtml(html);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    window->resize(900, 700);
    window->show();

    m_windows.removeAll(QPointer<QDialog>());
    m_windows.append(window);
    return window;
}

QList<QDialog *> TRace_HeatReportViewer::OpenWindows() const
{
    QList<QDialog *> open;
    for (const QPointer<QDialog> &window : m_windows)
        if (window)
            open.append(window.data());
    return open;
}
