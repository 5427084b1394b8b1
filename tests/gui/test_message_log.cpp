// The message log viewer on a real message table in a temporary program
// folder, with the shipped English texts, driven by its controls' names.

#include "ChooserDriver.h"
#include "EnglishFormsFixture.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "core/FormSetup.h"
#include "core/GridFieldDlg.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "gui/MessageLogDlg.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {


// The statements the connection runs on table `message`.
int TraceStatement(unsigned, void *context, void *, void *sqlText) {
    const QString sql = QString::fromUtf8(static_cast<const char *>(sqlText));
    if (sql.contains(QStringLiteral("\"message\"")))
        static_cast<QStringList *>(context)->append(sql);
    return 0;
}

const QColor LogLine1(0xE0, 0xF0, 0xFF);
const QColor LogLine2(0xFF, 0xF8, 0xE0);

class MessageLogTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    QStringList statements;

    QString LayoutFile() const { return Root() + QStringLiteral("Config/GridRegistration/DisplayErrorLog.ini"); }

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(Root());
        engine->Open(true);
        env.Engine = engine.get();
        sqlite3_trace_v2(engine->GetDatabase().Handle(), SQLITE_TRACE_STMT, TraceStatement, &statements);
    }

    void TearDown() override {
        sqlite3_trace_v2(engine->GetDatabase().Handle(), 0, nullptr, nullptr);
    }

    // A row of the message log, written as the program writes them.
    void AddRow(const QString &text, int type, int source, const QDateTime &when) {
        TEventLog row(*engine, text, source, type);
        row.SetDate(when);
        row.Insert();
    }

    // A row whose numbers do not fit the row's fields.
    void AddRawRow(const QString &text, int type, int source) {
        TQueryGuard query(*engine);
        query->SetSQL(QStringLiteral("INSERT INTO \"message\" (\"msg_source\", \"msg_type\", \"date\", \"msg\") "
                                     "VALUES (?, ?, 45000.5, ?)"));
        query->Params().BindInt(1, source).BindInt(2, type).BindText(3, text);
        query->ExecSQL();
    }

    std::unique_ptr<TFlow_ErrorLog> Open(TTableLineColorsProvider colors = {}) {
        env.TableLineColors = std::move(colors);
        auto log = std::make_unique<TFlow_ErrorLog>(env);
        log->Show();
        return log;
    }

    QList<QPair<int, int64_t>> Delivered() {
        QCoreApplication::sendPostedEvents(&receiver);
        return receiver.Messages;
    }

    static QString Cell(const TFlow_ErrorLog &log, int row, int column) {
        const QAbstractItemModel *model = log.Form()->lpLog->Grid()->model();
        return model->data(model->index(row, column)).toString();
    }

    static QStringList Column(const TFlow_ErrorLog &log, int column) {
        QStringList cells;
        for (int row = 0; row < log.Form()->lpLog->Grid()->model()->rowCount(); ++row)
            cells << Cell(log, row, column);
        return cells;
    }

    static void SendKey(QWidget *target, QEvent::Type type, int key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

// Every row read is listed newest first with its type and source in words;
// numbers the viewer does not know show nothing.
TEST_F(MessageLogTest, ListsTheRowsNewestFirstWithTheirTexts) {
    const QDateTime when(QDate(2024, 5, 17), QTime(14, 3, 9, 250));
    struct Row { int type; int source; const char *type_text; const char *source_text; } rows[] = {
        {1, 1, "Info", "Exception"},     {2, 2, "Error", "QOR"},          {3, 3, "Warning", "Publisher"},
        {1, 4, "Info", "Signal"},        {1, 5, "Info", "Board"},         {1, 6, "Info", "FTP"},
        {1, 7, "Info", "Error"},         {1, 8, "Info", "EventLoader"},   {1, 9, "Info", "DataManager"},
        {1, 10, "Info", "Voice"},        {1, 11, "Info", "HttpManager"},  {1, 12, "Info", ""},
        {1, 0, "Info", ""},
    };
    for (const Row &row : rows)
        AddRow(QStringLiteral("source %1").arg(row.source), row.type, row.source, when);
    // A source beyond the row's 8-bit field must not wrap onto "QOR" (2).
    AddRawRow(QStringLiteral("wide source"), 2, 258);
    // A type no box stands for is never listed.
    AddRawRow(QStringLiteral("unknown type"), 4, 2);

    auto log = Open({[] { return TTableLineColors{LogLine1, LogLine2}; }});
    const auto &model = *log->Model();
    const int count = int(std::size(rows)) + 1;
    ASSERT_EQ(model.rowCount(), count);

    EXPECT_EQ(Cell(*log, 0, TFlow_ErrorLog::colMessage), u"wide source");
    EXPECT_EQ(Cell(*log, 0, TFlow_ErrorLog::colSource), u"");
    EXPECT_EQ(Cell(*log, 0, TFlow_ErrorLog::colType), u"Error");
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[std::size(rows) - 1 - i];
        const int line = i + 1;
        EXPECT_EQ(Cell(*log, line, TFlow_ErrorLog::colKey), QString::number(std::size(rows) - i)) << line;
        EXPECT_EQ(Cell(*log, line, TFlow_ErrorLog::colMessage), QStringLiteral("source %1").arg(row.source));
        EXPECT_EQ(Cell(*log, line, TFlow_ErrorLog::colType), QString::fromLatin1(row.type_text)) << line;
        EXPECT_EQ(Cell(*log, line, TFlow_ErrorLog::colSource), QString::fromLatin1(row.source_text)) << line;
        EXPECT_EQ(Cell(*log, line, TFlow_ErrorLog::colTimeStamp), u"17.05.2024 14:03:09.250");
    }

    // Line colours by record index, the first row being index 0.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QColor>(), LogLine1);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::BackgroundRole).value<QColor>(), LogLine2);
    EXPECT_EQ(model.data(model.index(2, 4), Qt::BackgroundRole).value<QColor>(), LogLine1);

    // The language texts of the form.
    TGUI_ErrorLogDlg &form = *log->Form();
    EXPECT_EQ(form.windowTitle(), u"Message Log");
    EXPECT_EQ(form.HelpIndex(), 70);
    EXPECT_EQ(form.chkInformation->text(), u"Information");
    EXPECT_EQ(form.chkWarning->text(), u"Warning");
    EXPECT_EQ(form.chkError->text(), u"Error");
    EXPECT_EQ(form.btnClose->text(), u"Close");
    EXPECT_FALSE(form.btnPrint->isVisible());
    QStringList headers;
    for (int column = 0; column < model.columnCount(); ++column)
        headers << model.headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"#", "Message", "Type", "Source", "Time Stamp"}));
}

// The type boxes decide which rows are read; with none ticked nothing is
// read at all.
TEST_F(MessageLogTest, TypeBoxesChooseTheRowsRead) {
    const QDateTime when = QDateTime::currentDateTime();
    AddRow(QStringLiteral("info"), EventLogType::kInformation, 2, when);    // key 1
    AddRow(QStringLiteral("error"), EventLogType::kError, 2, when);         // key 2
    AddRow(QStringLiteral("warning"), EventLogType::kWarning, 2, when);     // key 3
    AddRow(QStringLiteral("info 2"), EventLogType::kInformation, 2, when);  // key 4

    auto log = Open();
    TGUI_ErrorLogDlg &form = *log->Form();
    EXPECT_EQ(Column(*log, TFlow_ErrorLog::colKey), (QStringList{"4", "3", "2", "1"}));

    struct Case { bool info, warning, error; const char *in; QStringList keys; } cases[] = {
        {false, true, false, "(3)", {"3"}},
        {true, false, true, "(1,2)", {"4", "2", "1"}},
        {true, true, true, "(1,3,2)", {"4", "3", "2", "1"}},
        {false, false, false, nullptr, {}},
    };
    for (const Case &c : cases) {
        // The boxes are set quietly but for the last change, which reads.
        {
            const QSignalBlocker quiet1(form.chkInformation), quiet2(form.chkWarning), quiet3(form.chkError);
            form.chkInformation->setChecked(c.info);
            form.chkWarning->setChecked(c.warning);
            form.chkError->setChecked(!c.error);
        }
        statements.clear();
        form.chkError->setChecked(c.error);

        const QString in = QString::fromLatin1(c.in);
        if (c.in) {
            ASSERT_EQ(statements.size(), 1) << c.in;
            EXPECT_TRUE(statements[0].contains(QStringLiteral("\"msg_type\" IN ") + in)) << statements[0].toStdString();
            EXPECT_TRUE(statements[0].contains(QStringLiteral("ORDER BY \"key\" DESC")));
        } else {
            EXPECT_TRUE(statements.isEmpty());
        }
        EXPECT_EQ(Column(*log, TFlow_ErrorLog::colKey), c.keys) << c.in;
        EXPECT_EQ(log->RowCount(), c.keys.size());
    }
}

// The search box filters the rows in memory, ignoring letter case; the one
// row left is selected, and Down moves into the grid.
TEST_F(MessageLogTest, SearchFiltersTheRowsInMemory) {
    const QDateTime when = QDateTime::currentDateTime();
    AddRow(QStringLiteral("Inserted Club \"Alpha\" [Key: 1]"), 1, 2, when);
    AddRow(QStringLiteral("Updated Club \"Bravo\" [Key: 2]"), 1, 2, when);
    AddRow(QStringLiteral("Deleted club \"ALPHA-2\" [Key: 3]"), 2, 2, when);

    auto log = Open();
    TGUI_ErrorLogDlg &form = *log->Form();
    QTableView *grid = form.lpLog->Grid();
    statements.clear();

    struct Case { const char *text; QStringList keys; bool searchShown; } cases[] = {
        {"alpha", {"3", "1"}, false},
        {"CLUB \"b", {"2"}, false},
        {"charlie", {}, false},
        {"", {"3", "2", "1"}, true},
    };
    for (const Case &c : cases) {
        form.lpLog->edtTools->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(form.lpLog->FilterText(), QString::fromUtf8(c.text));
        EXPECT_EQ(Column(*log, TFlow_ErrorLog::colKey), c.keys) << c.text;
        EXPECT_EQ(form.lpLog->actSearch->isVisible(), c.searchShown) << c.text;
        EXPECT_EQ(form.lpLog->actClear->isVisible(), !c.searchShown) << c.text;
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        if (c.keys.size() == 1) {
            ASSERT_EQ(selected.size(), 1) << c.text;
            EXPECT_EQ(selected[0].row(), 0);
        } else {
            EXPECT_TRUE(selected.isEmpty()) << c.text;
        }
    }
    EXPECT_TRUE(statements.isEmpty()) << "the search reads nothing from the table";

    // Down in the search box: the first row becomes current in the focused grid.
    form.lpLog->edtTools->setText(QStringLiteral("club"));
    form.lpLog->edtTools->setFocus();
    SendKey(form.lpLog->edtTools, QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(form.focusWidget(), grid);

    // The clear button shows every row again.
    form.lpLog->actClear->trigger();
    EXPECT_TRUE(form.lpLog->edtTools->text().isEmpty());
    EXPECT_TRUE(form.lpLog->FilterText().isEmpty());
    EXPECT_EQ(log->Model()->rowCount(), 3);
    EXPECT_TRUE(form.lpLog->actSearch->isVisible());
    EXPECT_FALSE(form.lpLog->actClear->isVisible());

    // A new search keeps working on the rows read before.
    form.lpLog->edtTools->setText(QStringLiteral("bravo"));
    EXPECT_EQ(Column(*log, TFlow_ErrorLog::colKey), QStringList{"2"});
}

// Escape in a search box holding text empties it and keeps the window; the
// next Escape closes it, and the main window learns the dialog id.
TEST_F(MessageLogTest, EscapeEmptiesTheSearchBoxBeforeItCloses) {
    AddRow(QStringLiteral("one"), 1, 2, QDateTime::currentDateTime());
    AddRow(QStringLiteral("two"), 1, 2, QDateTime::currentDateTime());
    auto log = Open();
    TGUI_ErrorLogDlg &form = *log->Form();
    QApplication::setActiveWindow(&mainWindow);
    form.lpLog->edtTools->setFocus();
    form.lpLog->edtTools->setText(QStringLiteral("one"));
    ASSERT_EQ(log->Model()->rowCount(), 1);

    SendKey(form.lpLog->edtTools, QEvent::KeyPress, Qt::Key_Escape);
    SendKey(form.lpLog->edtTools, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_TRUE(form.lpLog->edtTools->text().isEmpty());
    EXPECT_EQ(log->Model()->rowCount(), 2);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(Delivered().isEmpty());

    SendKey(form.lpLog->edtTools, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(form.FormWindow()->isVisible());
    EXPECT_EQ(Delivered(), (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::ErrorLog}}));
}

// The close button reports the dialog id; the grid's layout goes to its own
// file and is there again when the viewer is opened next.
TEST_F(MessageLogTest, ClosingStoresTheGridLayout) {
    {
        auto log = Open();
        EXPECT_EQ(log->DialogId(), DialogIds::ErrorLog);
        EXPECT_EQ(log->DialogGroup(), DialogGroups::SettingsAndTools);
        log->Form()->lpLog->Grid()->setColumnWidth(TFlow_ErrorLog::colMessage, 333);
        log->Form()->btnClose->click();
        EXPECT_EQ(Delivered(), (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::ErrorLog}}));
    }
    ASSERT_TRUE(QFile::exists(LayoutFile()));
    EXPECT_EQ(TIniFile(LayoutFile()).ReadInteger(QStringLiteral("grdLog"), QStringLiteral("Column1Width"), 0), 333);

    auto again = Open();
    EXPECT_EQ(again->Form()->lpLog->Grid()->columnWidth(TFlow_ErrorLog::colMessage), 333);
}

// The search box's column button opens the column chooser on the grid.
TEST_F(MessageLogTest, ColumnButtonChoosesTheGridColumns) {
    auto log = Open();
    TGUI_ErrorLogDlg &form = *log->Form();
    QStringList listed;
    RunChooser([&] { form.lpLog->actColumns->trigger(); return true; }, [&](TGUI_GridFieldDlg &chooser) {
        for (int i = 0; i < chooser.clbFields->count(); ++i)
            listed << chooser.clbFields->item(i)->text();
        chooser.clbFields->item(TFlow_ErrorLog::colSource)->setCheckState(Qt::Unchecked);
        chooser.btnOk->click();
    });
    EXPECT_EQ(listed, (QStringList{"#", "Message", "Type", "Source", "Time Stamp"}));
    EXPECT_TRUE(form.lpLog->Grid()->isColumnHidden(TFlow_ErrorLog::colSource));
    EXPECT_FALSE(form.lpLog->Grid()->isColumnHidden(TFlow_ErrorLog::colType));
}

// A table that cannot be read leaves an empty grid and the viewer usable.
TEST_F(MessageLogTest, ReadErrorsLeaveAnEmptyGrid) {
    AddRow(QStringLiteral("one"), 1, 2, QDateTime::currentDateTime());
    {
        TQueryGuard query(*engine);
        query->SetSQL(QStringLiteral("DROP TABLE \"message\";"));
        query->ExecSQL();
    }
    auto log = Open();
    EXPECT_EQ(log->RowCount(), 0);
    EXPECT_EQ(log->Form()->lpLog->Grid()->model()->rowCount(), 0);
    for (int i = 0; i < engine->GetPoolSize(); ++i)
        EXPECT_FALSE(engine->GetPoolSlot(i)->GetInUse()) << "the borrowed query went back to the pool";

    log->Form()->lpLog->edtTools->setText(QStringLiteral("x"));
    EXPECT_EQ(log->Model()->rowCount(), 0);
}

} // namespace
