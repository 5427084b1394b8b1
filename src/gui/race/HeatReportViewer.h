#pragma once
// The stand-in for printing and previewing a heat report until the report
// engine exists: both open the report file in a window of its own, a text
// browser beside the race window that does not block it.
//
// Main thread only.

#include "gui/race/RaceDialogContext.h"

#include <QList>
#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

class TRace_HeatReportViewer : public IRace_HeatReportPrinter {
public:
    TRace_HeatReportViewer() = default;
    // Closes the windows still open.
    ~TRace_HeatReportViewer() override;
    TRace_HeatReportViewer(const TRace_HeatReportViewer &) = delete;
    TRace_HeatReportViewer &operator=(const TRace_HeatReportViewer &) = delete;

    void PrintHeatReport(QWidget *owner, const QString &fileName, int reportKind) override;
    void PreviewHeatReport(QWidget *owner, const QString &fileName, int reportKind) override;

    // Opens a window (non-modal, owned by the owner when one is given) with
    // the file's page in a text browser "tbReport", the file's folder as the
    // search path of its pictures and style sheets, and the file name as its
    // title. A file that cannot be read opens nothing: none is returned.
    QDialog *ShowReport(QWidget *owner, const QString &fileName);
    // The windows opened and not yet closed.
    QList<QDialog *> OpenWindows() const;

private:
    QList<QPointer<QDialog>> m_windows;
};
