#pragma once
// The message log viewer: the rows of table `message` (the audit lines of the
// entities, the messages of the event loader, the import, the HTTP manager and
// the error reports), newest first, filtered by message type and by a search
// text.
//
// TGUI_ErrorLogDlg holds the controls; TFlow_ErrorLog reads the rows of the
// ticked types through a query borrowed from the engine's pool, keeps them in
// memory and shows those whose message contains the search text (a list page,
// core/ListPage.h). The rows are read again when the dialog opens and
// whenever a type box changes; the search works on the rows in memory.
//
// A settings-and-tools dialog (DialogIds::ErrorLog), opened from the main
// window's menu by the application object, which frees the controller when
// the form reports its closing (MainWindowMessage::DialogClosed).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/ListPage.h"

#include <QString>

#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TEventLog;

// The form: the type boxes in the header group, the list page (the search
// box edtTools and the grid grdLog) in the list group, and the close button.
class TGUI_ErrorLogDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_ErrorLogDlg(const TDialogEnvironment &env);

    QGroupBox *gbHeader;
    QCheckBox *chkInformation;  // ticked at design time, as the other two
    QCheckBox *chkWarning;
    QCheckBox *chkError;
    QGroupBox *gbList;
    TListPage *lpLog;
    QPushButton *btnPrint;  // hidden
    QPushButton *btnClose;
};

class TFlow_ErrorLog : public TFlow_Handle {
public:
    enum TColumn { colKey, colMessage, colType, colSource, colTimeStamp };

    // Creates the form (DialogGroups::SettingsAndTools, DialogIds::ErrorLog);
    // reads through the context's engine (none: no rows).
    explicit TFlow_ErrorLog(const TDialogEnvironment &env);
    ~TFlow_ErrorLog() override;

    // Empty search box, the caption, the form shown with the focus in the
    // search box, then LoadRows.
    void Show() override;
    void BringToFront() override;

    // Reads the rows of the ticked types, newest first, and shows those that
    // match the search text. With no box ticked nothing is read. A read
    // error is swallowed: the rows read before it are shown.
    void LoadRows();

    // "Info", "Error" and "Warning" for the types 1, 2 and 3; empty for any
    // other type. Fixed texts, not language texts.
    static QString TypeText(int type);
    // The names of the sources 1 to 11 (EventLogSource); empty for any other.
    static QString SourceText(int source);

    TGUI_ErrorLogDlg *Form() const { return m_form.get(); }
    // The rows shown: those read that match the search text.
    const TListModel<TEventLog> *Model() const { return m_model; }
    // The rows read.
    int RowCount() const { return int(m_rows.size()); }

private:
    TNexus_ServerEngine *m_engine;
    // Before the form: the grid shows them until it goes.
    std::vector<std::unique_ptr<TEventLog>> m_rows;
    TOwnedForm<TGUI_ErrorLogDlg> m_form;
    TListModel<TEventLog> *m_model;  // the list page's
};
