#include "gui/MessageLogDlg.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;
constexpr int kHelpIndex = 70;

// Reports every key released in the watched control.
class TKeyReleaseWatch : public QObject {
public:
    TKeyReleaseWatch(QObject *parent, std::function<void(int key)> released)
        : QObject(parent), m_released(std::move(released)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyRelease)
            m_released(static_cast<QKeyEvent *>(event)->key());
        return false;
    }

private:
    std::function<void(int key)> m_released;
};

} // namespace

// ---- TErrorLogModel ---------------------------------------------------------

TErrorLogModel::TErrorLogModel(QObject *parent) : TGridTableModel(ColumnCount, parent) {}

void TErrorLogModel::SetRows(const QList<const TEventLog *> &rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int TErrorLogModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TErrorLogModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TEventLog &row = *m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case colKey:
            return QString::number(row.GetKey());
        case colMessage:
            return row.GetMsg();
        case colType:
            return TFlow_ErrorLog::TypeText(row.GetMsgType());
        case colSource:
            return TFlow_ErrorLog::SourceText(row.GetMsgSource());
        case colTimeStamp:
            return DateTimeToLongText(row.GetDate());
        }
        break;
    case Qt::UserRole:
        if (index.column() == colKey)
            return qulonglong(row.GetKey());
        if (index.column() == colTimeStamp)
            return row.GetDate();
        break;
    case Qt::BackgroundRole:
        return LineColor(index.row());
    default:
        break;
    }
    return {};
}

// ---- TGUI_ErrorLogDlg -------------------------------------------------------

TGUI_ErrorLogDlg::TGUI_ErrorLogDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_ErrorLogDlg"));

    gbHeader = new QGroupBox(this);
    gbHeader->setObjectName(QStringLiteral("gbHeader"));
    SetTextId(gbHeader, TextId(0x2DE8));
    chkInformation = new QCheckBox(gbHeader);
    chkInformation->setObjectName(QStringLiteral("chkInformation"));
    SetTextId(chkInformation, TextId(0x2DEA));
    chkWarning = new QCheckBox(gbHeader);
    chkWarning->setObjectName(QStringLiteral("chkWarning"));
    SetTextId(chkWarning, TextId(0x2DF0));
    chkError = new QCheckBox(gbHeader);
    chkError->setObjectName(QStringLiteral("chkError"));
    SetTextId(chkError, TextId(0x2DEB));
    for (QCheckBox *box : {chkInformation, chkWarning, chkError})
        box->setChecked(true);
    auto *headerLayout = new QHBoxLayout(gbHeader);
    headerLayout->addWidget(chkInformation);
    headerLayout->addWidget(chkWarning);
    headerLayout->addWidget(chkError);
    headerLayout->addStretch(1);

    gbList = new QGroupBox(this);
    gbList->setObjectName(QStringLiteral("gbList"));
    SetTextId(gbList, TextId(0x2DE9));
    edtTools = new TButtonEdit(gbList);
    edtTools->setObjectName(QStringLiteral("edtTools"));
    edtTools->SetClearOnEscape(true);
    const QStyle *look = style();
    actSearch = edtTools->AddButton(QIcon::fromTheme(QStringLiteral("edit-find"),
                                                     look->standardIcon(QStyle::SP_FileDialogContentsView)));
    actSearch->setObjectName(QStringLiteral("actSearch"));
    actClear = edtTools->AddButton(look->standardIcon(QStyle::SP_LineEditClearButton));
    actClear->setObjectName(QStringLiteral("actClear"));
    actClear->setVisible(false);
    actColumns = edtTools->AddButton(look->standardIcon(QStyle::SP_FileDialogDetailedView));
    actColumns->setObjectName(QStringLiteral("actColumns"));

    grdLog = new QTableView(gbList);
    grdLog->setObjectName(QStringLiteral("grdLog"));
    model = new TErrorLogModel(grdLog);
    grdLog->setModel(model);
    grdLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLog->setSelectionMode(QAbstractItemView::SingleSelection);
    grdLog->verticalHeader()->setVisible(false);
    grdLog->setWordWrap(false);
    grdLog->setColumnWidth(TErrorLogModel::colKey, 60);
    grdLog->setColumnWidth(TErrorLogModel::colMessage, 420);
    grdLog->setColumnWidth(TErrorLogModel::colType, 80);
    grdLog->setColumnWidth(TErrorLogModel::colSource, 100);
    grdLog->setColumnWidth(TErrorLogModel::colTimeStamp, 170);
    SetColumnTextIds(grdLog, {TextId(0x300C), TextId(0x2DEC), TextId(0x2DED), TextId(0x2DEE), TextId(0x2DEF)});
    auto *listLayout = new QVBoxLayout(gbList);
    listLayout->addWidget(edtTools);
    listLayout->addWidget(grdLog, 1);

    btnPrint = new QPushButton(this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    SetTextId(btnPrint, TextId(0x85));
    btnPrint->setVisible(false);
    btnClose = new QPushButton(this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    SetTextId(btnClose, TextId(0x6B));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbHeader);
    layout->addWidget(gbList, 1);
    layout->addLayout(buttons);

    resize(kDefaultWidth, kDefaultHeight);
    SetPlacement(DialogIds::ErrorLog, kDefaultWidth, kDefaultHeight);
    FormCreate();
}

// ---- TFlow_ErrorLog ---------------------------------------------------------

TFlow_ErrorLog::TFlow_ErrorLog(const TDialogEnvironment &env, TNexus_ServerEngine &engine,
                               const QString &programFolder, TTableLineColorsProvider colors)
    : m_engine(engine) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::ErrorLog);
    m_form.reset(new TGUI_ErrorLogDlg(env));
    AttachForm(*m_form.get());
    m_form->model->SetLineColors(std::move(colors));
    m_form->GridLayout.Add(m_form->grdLog,
                           GridLayoutFileName(programFolder, QString::fromLatin1(TGUI_ErrorLogDlg::GridLayoutName)));
    WireForm();
}

TFlow_ErrorLog::~TFlow_ErrorLog() {
    ClearRows();
}

void TFlow_ErrorLog::WireForm() {
    TGUI_ErrorLogDlg *form = m_form.get();
    for (QCheckBox *box : {form->chkInformation, form->chkWarning, form->chkError})
        QObject::connect(box, &QCheckBox::toggled, form, [this] { LoadRows(); });
    QObject::connect(form->edtTools, &QLineEdit::textChanged, form,
                     [this](const QString &text) { SearchTextChanged(text); });
    form->edtTools->installEventFilter(new TKeyReleaseWatch(form, [this](int key) {
        if (key == Qt::Key_Down)
            FocusGrid();
    }));
    QObject::connect(form->actClear, &QAction::triggered, form, [this] { ClearSearch(); });
    QObject::connect(form->actColumns, &QAction::triggered, form,
                     [this] { ShowGridFieldChooser(m_form.get(), m_form->grdLog); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { m_form->CloseForm(); });
}

void TFlow_ErrorLog::Show() {
    {
        const QSignalBlocker quiet(m_form->edtTools);
        m_form->edtTools->clear();
    }
    m_searchText.clear();
    m_form->actSearch->setVisible(true);
    m_form->actClear->setVisible(false);
    m_form->SetCaptionKey(TextId(0x2DE6), kHelpIndex);
    m_form->ShowForm();
    m_form->edtTools->setFocus();
    LoadRows();
}

void TFlow_ErrorLog::BringToFront() {
    m_form->ShowForm();
}

void TFlow_ErrorLog::LoadRows() {
    ClearRows();
    // Information, warning, error: the order the query has always listed
    // them in.
    QStringList types;
    if (m_form->chkInformation->isChecked())
        types << QString::number(EventLogType::kInformation);
    if (m_form->chkWarning->isChecked())
        types << QString::number(EventLogType::kWarning);
    if (m_form->chkError->isChecked())
        types << QString::number(EventLogType::kError);
    if (!types.isEmpty()) {
        try {
            // The type numbers are the program's own, never text from the user.
            ForEachLoaded<TEventLog>(m_engine, QStringLiteral("\"msg_type\" IN (%1)").arg(types.join(u',')), {},
                                     QStringLiteral("\"key\" DESC"),
                                     [this](std::unique_ptr<TEventLog> row) { m_rows.push_back(std::move(row)); });
        } catch (...) {
            // The viewer shows what it could read.
        }
    }
    ShowRows();
}

void TFlow_ErrorLog::ShowRows() {
    FilterRows();
    m_form->model->SetRows(m_shownRows);
}

void TFlow_ErrorLog::FilterRows() {
    m_shownRows.clear();
    for (const auto &row : m_rows) {
        if (row->MatchesText(m_searchText))
            m_shownRows.append(row.get());
    }
}

void TFlow_ErrorLog::ClearRows() {
    m_shownRows.clear();
    if (m_form)
        m_form->model->SetRows({});
    m_rows.clear();
}

QString TFlow_ErrorLog::TypeText(int type) {
    switch (type) {
    case EventLogType::kInformation:
        return QStringLiteral("Info");
    case EventLogType::kError:
        return QStringLiteral("Error");
    case EventLogType::kWarning:
        return QStringLiteral("Warning");
    default:
        return {};
    }
}

QString TFlow_ErrorLog::SourceText(int source) {
    static const char *const names[] = {"Exception", "QOR",         "Publisher",   "Signal",
                                        "Board",     "FTP",         "Error",       "EventLoader",
                                        "DataManager", "Voice",     "HttpManager"};
    if (source < EventLogSource::kException || source > EventLogSource::kHttpManager)
        return {};
    return QString::fromLatin1(names[source - EventLogSource::kException]);
}

void TFlow_ErrorLog::SearchTextChanged(const QString &text) {
    m_searchText = text;
    m_form->actSearch->setVisible(text.isEmpty());
    m_form->actClear->setVisible(!text.isEmpty());
    ShowRows();
    QTableView *grid = m_form->grdLog;
    if (m_form->model->rowCount() == 1)
        grid->selectRow(0);
    else
        TFlow_Template::ClearGridSelection(grid);
}

void TFlow_ErrorLog::ClearSearch() {
    {
        const QSignalBlocker quiet(m_form->edtTools);
        m_form->edtTools->clear();
    }
    SearchTextChanged(QString());
}

void TFlow_ErrorLog::FocusGrid() {
    QTableView *grid = m_form->grdLog;
    if (m_form->model->rowCount() > 0)
        grid->setCurrentIndex(m_form->model->index(0, 0));
    grid->setFocus();
}
