/*
 * Runs one print job from inside a modal window that names the page in work and offers Cancel.
 * Print stores the job, hooks the viewer's page callback and enters exec, whose event loop then
 * fires the timer that runs the job. The viewer calls back into PageEvent during its Print, and
 * the events handled there let a click through. Cancelling sets one flag, read before the job
 * starts, in PageEvent and as Print's return value.
 */
#include "gui/reports/PrintStatus.h"

#include "reports/HtmlViewer.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TPrnStatusForm::TPrnStatusForm(QWidget *owner) : QDialog(nullptr), m_owner(owner) {
    setObjectName(QStringLiteral("TPrnStatusForm"));
    setWindowTitle(QStringLiteral("Print Status"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint));
    lblStatus = new QLabel(QStringLiteral("Status"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setMinimumWidth(200);
    btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto *column = new QVBoxLayout(this);
    column->addWidget(lblStatus);
    column->addLayout(buttons);
    // Cancel only asks; the job stops before its next page.
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_cancel = true; });
}

TPrnStatusForm::~TPrnStatusForm() {
    if (m_viewer)
        m_viewer->OnPage = nullptr;
}

bool TPrnStatusForm::Print(THtmlViewer &viewer, QPrinter &printer, int firstPage, int lastPage,
                           THtmlPrintResult *result) {
    m_viewer = &viewer;
    m_printer = &printer;
    m_first = firstPage;
    m_last = lastPage;
    m_result = result;
    m_cancel = false;
    viewer.OnPage = [this](int pageNumber) { PageEvent(pageNumber); };
    if (QWidget *owner = m_owner.data()) {
        adjustSize();
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - rect().center());
    }
    // The job starts once the window waits.
    QTimer::singleShot(0, this, [this] { RunPrint(); });
    exec();
    // The callback captures this window, so it must not stay in the viewer once the job is over.
    viewer.OnPage = nullptr;
    m_viewer = nullptr;
    m_printer = nullptr;
    m_result = nullptr;
    return m_cancel;
}

void TPrnStatusForm::RunPrint() {
    // The timer may fire after the window was already dismissed; Print has then cleared both
    // pointers.
    if (!m_viewer || !m_printer)
        return;
    THtmlPrintResult printed;
    if (!m_cancel) {
        m_printing = true;
        printed = m_viewer->Print(*m_printer, m_first, m_last);
        m_printing = false;
    } else {
        // Cancelled before the first page: the viewer is not called, and the result says stopped.
        printed.Stopped = true;
    }
    if (m_result)
        *m_result = printed;
    done(m_cancel ? 2 : 1);
}

void TPrnStatusForm::PageEvent(int pageNumber) {
    lblStatus->setText(pageNumber == 0 ? QStringLiteral("Formating")
                                       : QStringLiteral("Page Number ") + QString::number(pageNumber));
    // setText only schedules a repaint; this draws the text before the next page is worked on.
    lblStatus->repaint();
    // Between two pages the program goes on: timers, the race windows, and
    // a click on Cancel.
    QCoreApplication::processEvents();
    if (m_cancel && m_viewer)
        m_viewer->Stop();
}

void TPrnStatusForm::reject() {
    // Escape and the close box ask to cancel; the window closes when the
    // job has stopped.
    m_cancel = true;
    // Closing during the job would end exec while the viewer is still printing.
    if (!m_printing)
        QDialog::reject();
}
