#pragma once
// The small window shown while one printer prints a report: the page being
// printed and Cancel. It is modal; the pages are printed one by one from
// inside its event loop, and between two pages the event loop runs, so the
// main window, its timers and a running heat go on while a job prints.
// Its texts are fixed, not taken from the language.
//
// Main thread only.

#include <QDialog>
#include <QPointer>

class QLabel;
class QPrinter;
class QPushButton;
class THtmlViewer;
struct THtmlPrintResult;

class TPrnStatusForm : public QDialog {
public:
    // Centred over the owner's window. It is no child of the owner, so that
    // a disabled owner (or main window) cannot disable Cancel.
    explicit TPrnStatusForm(QWidget *owner);
    ~TPrnStatusForm() override;

    // Prints the pages first to last of the viewer's document on the
    // printer; true when the user cancelled. How the print ended goes to
    // `result` when given.
    bool Print(THtmlViewer &viewer, QPrinter &printer, int firstPage, int lastPage,
               THtmlPrintResult *result = nullptr);

    bool CancelRequested() const { return m_cancel; }

    QLabel *lblStatus;
    QPushButton *btnCancel;

protected:
    void reject() override;

private:
    void RunPrint();
    void PageEvent(int pageNumber);

    QPointer<QWidget> m_owner;
    THtmlViewer *m_viewer = nullptr;
    QPrinter *m_printer = nullptr;
    int m_first = 1;
    int m_last = 9999;
    bool m_cancel = false;
    bool m_printing = false;
    THtmlPrintResult *m_result = nullptr;
};
