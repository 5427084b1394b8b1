#pragma once
// The message log viewer: the rows of table `message` (the audit lines of the
// entities, the messages of the event loader, the import, the HTTP manager and
// the error reports), newest first, filtered by message type and by a search
// text.
//
// TGUI_ErrorLogDlg holds the controls; TFlow_ErrorLog reads the rows of the
// ticked types through a query borrowed from the engine's pool, keeps them in
// memory and shows those whose message contains the search text. The rows
// are read again when the dialog opens and whenever a type box changes; the
// search works on the rows in memory.
//
// A settings-and-tools dialog (DialogIds::ErrorLog), opened from the main
// window's menu by the application object, which frees the controller when
// the form reports its closing (MainWindowMessage::DialogClosed).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/GridModel.h"
#include "core/Flow.h"
#include "core/GridLayout.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QTableView;
class TEventLog;
class TNexus_ServerEngine;

// The grid's rows: the rows that pass the search filter, read from the
// controller's list (the model keeps references only).
class TErrorLogModel : public TGridTableModel {
    Q_OBJECT
public:
    enum TColumn { colKey, colMessage, colType, colSource, colTimeStamp, ColumnCount };

    explicit TErrorLogModel(QObject *parent = nullptr);

    // Shows these rows; they must stay alive until the next call.
    void SetRows(const QList<const TEventLog *> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display texts; Qt::UserRole gives the stored value of "#" (the key) and
    // of the time stamp (a QDateTime).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<const TEventLog *> m_rows;
};

// The form: the type boxes in the header group, the search box and the grid
// in the list group, and the close button. Controls only.
class TGUI_ErrorLogDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // The grid's layout file below Config/GridRegistration.
    static constexpr const char *GridLayoutName = "DisplayErrorLog.ini";

    explicit TGUI_ErrorLogDlg(const TDialogEnvironment &env);

    QGroupBox *gbHeader;
    QCheckBox *chkInformation;  // ticked at design time, as the other two
    QCheckBox *chkWarning;
    QCheckBox *chkError;
    QGroupBox *gbList;
    TButtonEdit *edtTools;  // the search box
    QAction *actSearch;     // the search symbol, shown while the box is empty
    QAction *actClear;      // shown while the box holds text
    QAction *actColumns;    // the column chooser
    QTableView *grdLog;
    TErrorLogModel *model;
    QPushButton *btnPrint;  // hidden
    QPushButton *btnClose;

    // Restores the grid's layout when the grid is added and stores it when
    // the form is closed and when it is destroyed.
    TGridLayoutKeeper GridLayout{this};
};

class TFlow_ErrorLog : public TFlow_Handle {
public:
    // Creates the form (DialogGroups::SettingsAndTools, DialogIds::ErrorLog)
    // with the grid's layout of the program folder (ending with a
    // separator). The engine must outlive the controller.
    TFlow_ErrorLog(const TDialogEnvironment &env, TNexus_ServerEngine &engine, const QString &programFolder,
                   TTableLineColorsProvider colors = {});
    ~TFlow_ErrorLog() override;

    // Empty search text, the caption, the form shown with the focus in the
    // search box, then LoadRows.
    void Show() override;
    void BringToFront() override;

    // Reads the rows of the ticked types, newest first, and shows them. With
    // no box ticked nothing is read. A read error is swallowed: the rows read
    // before it are shown.
    void LoadRows();
    // FilterRows, then the grid shows the filtered rows.
    void ShowRows();
    // The shown rows: every row whose message matches the search text.
    void FilterRows();
    // Frees every row; the grid shows none until the next ShowRows.
    void ClearRows();

    // "Info", "Error" and "Warning" for the types 1, 2 and 3; empty for any
    // other type. Fixed texts, not language texts.
    static QString TypeText(int type);
    // The names of the sources 1 to 11 (EventLogSource); empty for any other.
    static QString SourceText(int source);

    // The search box's text after each change: the filter, the box's buttons,
    // and the one row left selected (no selection otherwise).
    void SearchTextChanged(const QString &text);
    // Empties the search box and shows every row.
    void ClearSearch();
    // Down in the search box: the grid gets the focus on its first row.
    void FocusGrid();

    TGUI_ErrorLogDlg *Form() const { return m_form.get(); }
    const QString &SearchText() const { return m_searchText; }
    int RowCount() const { return int(m_rows.size()); }
    const QList<const TEventLog *> &ShownRows() const { return m_shownRows; }

private:
    void WireForm();

    TNexus_ServerEngine &m_engine;
    QString m_searchText;
    TOwnedForm<TGUI_ErrorLogDlg> m_form;
    std::vector<std::unique_ptr<TEventLog>> m_rows;
    QList<const TEventLog *> m_shownRows;
};
