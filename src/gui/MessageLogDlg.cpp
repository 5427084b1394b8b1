/*
 * Builds the log window and feeds its list from the database. The form creates and lays out the
 * controls; the controller then attaches it, sets the columns and the search filter, and connects
 * the signals. Opening the window and toggling a type box both end in LoadRows, which replaces the
 * rows in memory and hands them to the list model. The controller owns the rows and the model
 * displays them, so the model has to let go of them before they are freed.
 */
#include "gui/MessageLogDlg.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace {

constexpr int kErrorLogDefaultWidth = 900;
constexpr int kErrorLogDefaultHeight = 600;
constexpr int kErrorLogHelpIndex = 70;

// In the order of TFlow_ErrorLog::TColumn.
TListColumns<TEventLog> ErrorLogColumns() {
    // The key and date columns have a second function that returns the number or the date itself,
    // beside the text for display. The other three supply text alone.
    return {
        {TextId(0x300C), 60, [](const TEventLog &row) { return QString::number(row.GetKey()); },
         [](const TEventLog &row) { return QVariant::fromValue(row.GetKey()); }},
        {TextId(0x2DEC), 420, &TEventLog::GetMsg},
        {TextId(0x2DED), 80, [](const TEventLog &row) { return TFlow_ErrorLog::TypeText(row.GetMsgType()); }},
        {TextId(0x2DEE), 100, [](const TEventLog &row) { return TFlow_ErrorLog::SourceText(row.GetMsgSource()); }},
        {TextId(0x2DEF), 170, [](const TEventLog &row) { return DateTimeToLongText(row.GetDate()); },
         [](const TEventLog &row) { return QVariant(row.GetDate()); }},
    };
}

} // namespace

// ---- TGUI_ErrorLogDlg -------------------------------------------------------

TGUI_ErrorLogDlg::TGUI_ErrorLogDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_ErrorLogDlg"));

    // The controls get the form or one of its group boxes as parent, so Qt deletes them together
    // with the form.
    gbHeader = Named(new QGroupBox(this), "gbHeader", TextId(0x2DE8));
    chkInformation = Named(new QCheckBox(gbHeader), "chkInformation", TextId(0x2DEA));
    chkWarning = Named(new QCheckBox(gbHeader), "chkWarning", TextId(0x2DF0));
    chkError = Named(new QCheckBox(gbHeader), "chkError", TextId(0x2DEB));
    auto *headerLayout = new QHBoxLayout(gbHeader);
    // The boxes are ticked here, before the controller has connected their toggled signals, so
    // building the form starts no query.
    for (QCheckBox *box : {chkInformation, chkWarning, chkError}) {
        box->setChecked(true);
        headerLayout->addWidget(box);
    }
    headerLayout->addStretch(1);

    gbList = Named(new QGroupBox(this), "gbList", TextId(0x2DE9));
    lpLog = new TListPage(gbList, "grdLog");
    (new QVBoxLayout(gbList))->addWidget(lpLog);

    btnPrint = Named(new QPushButton(this), "btnPrint", TextId(0x85));
    // Hidden explicitly, so showing the form does not reveal it. A hidden widget takes no room in
    // the button row.
    btnPrint->setVisible(false);
    btnClose = Named(new QPushButton(this), "btnClose", TextId(0x6B));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbHeader);
    // The stretch factor gives the list the spare height when the window grows; the header and the
    // buttons keep theirs.
    layout->addWidget(gbList, 1);
    layout->addLayout(buttons);

    resize(kErrorLogDefaultWidth, kErrorLogDefaultHeight);
    SetPlacement(DialogIds::ErrorLog, kErrorLogDefaultWidth, kErrorLogDefaultHeight);
    FormCreate();
}

// ---- TFlow_ErrorLog ---------------------------------------------------------

TFlow_ErrorLog::TFlow_ErrorLog(const TDialogEnvironment &env) : m_engine(env.Engine) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::ErrorLog);
    m_form.reset(new TGUI_ErrorLogDlg(env));
    AttachForm(*m_form.get());
    m_model = m_form->lpLog->SetColumns(env, QStringLiteral("DisplayErrorLog.ini"), ErrorLogColumns());
    // The filter works on rows already loaded; typing a search text does not query the database.
    m_model->SetFilter(&TEventLog::MatchesText);

    TGUI_ErrorLogDlg *form = m_form.get();
    // The form is the context object of these connections, so they end with it and the lambdas
    // cannot run once it is gone. m_model is already set at this point, which LoadRows relies on.
    for (QCheckBox *box : {form->chkInformation, form->chkWarning, form->chkError})
        QObject::connect(box, &QCheckBox::toggled, form, [this] { LoadRows(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { m_form->CloseForm(); });
}

// Defined here because the header only forward-declares TEventLog, and destroying the vector of
// unique_ptr needs the complete type.
TFlow_ErrorLog::~TFlow_ErrorLog() = default;

void TFlow_ErrorLog::Show() {
    // A search text from an earlier use would hide rows of the fresh load.
    m_form->lpLog->ClearFilter();
    m_form->SetCaptionKey(TextId(0x2DE6), kErrorLogHelpIndex);
    m_form->ShowForm();
    m_form->lpLog->edtTools->setFocus();
    // Runs last, so the window is already shown when the query starts.
    LoadRows();
}

// Unlike Show, this neither reads the rows again nor touches the search text, so the user finds
// the list as it was left.
void TFlow_ErrorLog::BringToFront() {
    m_form->ShowForm();
}

void TFlow_ErrorLog::LoadRows() {
    // The model goes first: clearing m_rows frees the objects that the model still displays.
    m_model->Clear();
    m_rows.clear();
    // Information, warning, error: the order the query has always listed
    // them in.
    QStringList types;
    // The ticked types become the list of the IN condition. With information and error ticked it
    // reads "msg_type" IN (1,2); with all three it reads IN (1,3,2).
    if (m_form->chkInformation->isChecked())
        types << QString::number(EventLogType::kInformation);
    if (m_form->chkWarning->isChecked())
        types << QString::number(EventLogType::kWarning);
    if (m_form->chkError->isChecked())
        types << QString::number(EventLogType::kError);
    // Without a ticked box the condition would be IN (), which is not valid SQL, so the query is
    // skipped. A missing engine also leads to an empty list.
    if (!types.isEmpty() && m_engine) {
        try {
            // The type numbers are the program's own, never text from the user.
            ForEachLoaded<TEventLog>(*m_engine, QStringLiteral("\"msg_type\" IN (%1)").arg(types.join(u',')), {},
                                     QStringLiteral("\"key\" DESC"),
                                     [this](std::unique_ptr<TEventLog> row) { m_rows.push_back(std::move(row)); });
        } catch (...) {
            // The viewer shows what it could read.
        }
    }
    // Reached on each path, also after a read error or a skipped query, so that the model matches
    // m_rows.
    m_model->SetRows(m_rows);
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
    // The position is the meaning: names follow the source numbers without gaps. A new source
    // needs its name at the matching place and the upper bound below moved.
    static const char *const names[] = {"Exception", "QOR",         "Publisher",   "Signal",
                                        "Board",     "FTP",         "Error",       "EventLoader",
                                        "DataManager", "Voice",     "HttpManager"};
    // The number comes from a stored row and may be anything, so it is checked before it is used
    // as an array index.
    if (source < EventLogSource::kException || source > EventLogSource::kHttpManager)
        return {};
    // Source 1 reads names[0], "Exception"; source 8 reads names[7], "EventLoader".
    return QString::fromLatin1(names[source - EventLogSource::kException]);
}
