#include "gui/TxLogDlg.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/MainWindowEvents.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kHelpIndex = 35;

// Lap time texts as the race grids show them. Whole seconds count from a
// clock time of 00:00:00, so whole days (and for the short form whole hours)
// are dropped.
QString ShortLapTimeText(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int milliseconds = int(ms % 1000);
    if (minutes != 0)
        return QString::asprintf("%d:%02d.%03d", minutes, seconds, milliseconds);
    return QString::asprintf("%d.%03d", seconds, milliseconds);
}

QString ShortHourTimeText(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    const int hours = int(ms / 3600000 % 24);
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int milliseconds = int(ms % 1000);
    if (hours != 0)
        return QString::asprintf("%d:%02d:%02d.%03d", hours, minutes, seconds, milliseconds);
    return QString::asprintf("%d:%02d.%03d", minutes, seconds, milliseconds);
}

int BatteryCode(int32_t batteryLoop) {
    switch (batteryLoop) {
    case 0:
        return TTxLogModel::ccRed;
    case 1:
        return TTxLogModel::ccYellow;
    default:
        return TTxLogModel::ccGreen;
    }
}

int HitsCode(int32_t hits) {
    if (hits >= 30)
        return TTxLogModel::ccGreen;
    if (hits < 6)
        return TTxLogModel::ccRed;
    return TTxLogModel::ccYellow;
}

} // namespace

// ---- TTxLogModel ------------------------------------------------------------

TTxLogModel::TTxLogModel(QObject *parent) : TGridTableModel(ColumnCount, parent) {}

void TTxLogModel::AppendRow(const QStringList &cells) {
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(cells);
    endInsertRows();
}

void TTxLogModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QString TTxLogModel::Cell(int row, int column) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).value(column) : QString();
}

QColor TTxLogModel::CodeColor(int code) {
    switch (code) {
    case ccRed:
        return QColor(0xFF, 0x00, 0x00);
    case ccGreen:
        return QColor(0x00, 0xFF, 0x00);
    case ccYellow:
        return QColor(0xFF, 0xFF, 0x00);
    default:
        return {};
    }
}

int TTxLogModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TTxLogModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return Cell(index.row(), index.column());
    case Qt::BackgroundRole:
        if (index.column() == colBattery)
            return CodeColor(Cell(index.row(), colBatteryCode).toInt());
        if (index.column() == colHits)
            return CodeColor(Cell(index.row(), colHitsCode).toInt());
        return LineColor(index.row());
    default:
        break;
    }
    return {};
}

// ---- TGUI_TxLogFileDlg ------------------------------------------------------

TGUI_TxLogFileDlg::TGUI_TxLogFileDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_TxLogFileDlg"));

    grdTxLog = new QTableView(this);
    grdTxLog->setObjectName(QStringLiteral("grdTxLog"));
    model = new TTxLogModel(grdTxLog);
    grdTxLog->setModel(model);
    grdTxLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTxLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTxLog->setSelectionMode(QAbstractItemView::SingleSelection);
    grdTxLog->verticalHeader()->setVisible(false);
    grdTxLog->setWordWrap(false);
    grdTxLog->setColumnHidden(TTxLogModel::colBatteryCode, true);
    grdTxLog->setColumnHidden(TTxLogModel::colHitsCode, true);
    SetColumnTextIds(grdTxLog, {0, 0, TextId(0x3078), TextId(0xF3E), TextId(0x302C), TextId(0x3037),
                                TextId(0x300E), TextId(0x3031), TextId(0x3032), TextId(0x3033), TextId(0x300F),
                                TextId(0x3106), TextId(0xF42), TextId(0xF43), TextId(0x3107), TextId(0x3108),
                                TextId(0xF44), TextId(0x3104), TextId(0x3105)});

    lblCopy = new QLabel(this);
    lblCopy->setObjectName(QStringLiteral("lblCopy"));
    SetTextId(lblCopy, TextId(0xF45));
    edtTransponder = new TButtonEdit(this);
    edtTransponder->setObjectName(QStringLiteral("edtTransponder"));
    actCopy = edtTransponder->AddButton(
        QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    actCopy->setObjectName(QStringLiteral("actCopy"));
    lblCopy->setBuddy(edtTransponder);
    btnClear = new QPushButton(this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    SetTextId(btnClear, TextId(0x84));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblCopy);
    bottom->addWidget(edtTransponder, 1);
    bottom->addWidget(btnClear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grdTxLog, 1);
    layout->addLayout(bottom);

    resize(DefaultWidth, DefaultHeight);
    SetPlacement(DialogIds::TransponderLog, DefaultWidth, DefaultHeight);
    FormCreate();
}

void TGUI_TxLogFileDlg::AfterFormClosed() {
    if (OnClosed)
        OnClosed();
}

// ---- TFlow_TxLogFile --------------------------------------------------------

TFlow_TxLogFile::TFlow_TxLogFile(const TDialogEnvironment &env, const QString &programFolder,
                                 TTxLogRaceStateProvider raceState, TTableLineColorsProvider colors)
    : m_env(env), m_programFolder(programFolder), m_raceState(std::move(raceState)), m_colors(std::move(colors)) {}

TFlow_TxLogFile::~TFlow_TxLogFile() = default;

void TFlow_TxLogFile::AddPassing(const TTxLogPassing &lap, const TTxLogParticipant *participant,
                                 int transponderKind) {
    try {
        const TTxLogRaceState race = m_raceState ? m_raceState() : TTxLogRaceState{};
        bool countFirstLap = false;
        if (race.HeatLoaded && lap.Valid && lap.LapNr == 1 && race.HasActiveSection) {
            if (race.RaceType >= 1 && race.RaceType <= 3)
                countFirstLap = race.CountFirstLapQualy;
            else if (race.RaceType == 4)
                countFirstLap = race.CountFirstLapFinal;
        }

        TLapState &state = LapStateOf(lap.TxNr);
        const int64_t lapTime =
            CountPassing(state, lap.LapTime, countFirstLap, lap.DecoderTime);
        const int64_t absoluteTime = state.LastPassing - state.LapStart;

        if (!m_shown || !m_form)
            return;

        const TGUI_TxLogFileDlg &form = *m_form.get();
        const int txTypeText = transponderKind >= 1  ? TextId(0x300A)
                               : transponderKind < 0 ? TextId(0x30CA)
                                                     : TextId(0x304E);
        const int carNumber = participant ? participant->GroupPosition : std::max(transponderKind, 0);
        // The grid starts anew when it is full; the index counts its rows.
        const int rowsBefore = form.model->rowCount() >= MaxRows ? 0 : form.model->rowCount();

        QStringList cells;
        cells.reserve(TTxLogModel::ColumnCount);
        cells << QString::number(BatteryCode(lap.BatteryLoop))                   // battery code
              << QString::number(HitsCode(lap.HitNr))                            // hits code
              << QString::number(rowsBefore + 1)                                 // index
              << form.GetText(txTypeText)                                        // TX type
              << QString::number(carNumber)                                      // car number
              << (participant ? QString::number(participant->PilotNr) : QString())  // pilot number
              << (participant ? participant->DisplayName : QStringLiteral("-"))  // driver
              << QString::number(state.Count)                                    // laps
              << ShortLapTimeText(lapTime)                                       // lap time
              << ShortHourTimeText(absoluteTime)                                 // absolute time
              << lap.TxNr << QString::number(lap.CarId) << QString::number(lap.BatteryLoop)
              << QString::number(lap.HitNr) << lap.VoltageText << lap.TemperatureText
              << QString::number(lap.SeqNr) << QString::number(lap.DecoderTime)
              << DateTimeToLongText(lap.ReceivingTime);
        ShowRow(cells);
    } catch (...) {
        // The passing is missing from the log only.
    }
}

void TFlow_TxLogFile::ShowRow(const QStringList &cells) {
    TGUI_TxLogFileDlg &form = *m_form.get();
    if (form.model->rowCount() >= MaxRows)
        form.model->Clear();
    form.model->AppendRow(cells);
    const QModelIndex index = form.model->index(form.model->rowCount() - 1, TTxLogModel::colIndex);
    form.grdTxLog->setCurrentIndex(index);
    form.grdTxLog->scrollTo(index);
}

TFlow_TxLogFile::TLapState &TFlow_TxLogFile::LapStateOf(const QString &transponder) {
    for (TLapState &state : m_lapStates) {
        if (state.Transponder == transponder)
            return state;
    }
    m_lapStates.push_back(TLapState{transponder});
    return m_lapStates.back();
}

int64_t TFlow_TxLogFile::CountPassing(TLapState &state, int64_t lapTime, bool countFirstLap, int64_t passingTime) {
    int64_t result = 0;
    if (state.Passed) {
        ++state.Count;
        result = passingTime > state.LastPassing ? passingTime - state.LastPassing : 0;
    } else if (countFirstLap) {
        ++state.Count;
        state.LapStart = passingTime - lapTime;
        result = lapTime;
    } else {
        state.LapStart = passingTime;
    }
    state.LastPassing = passingTime;
    state.Passed = true;
    return result;
}

void TFlow_TxLogFile::SetVisible(bool flag) {
    if (!flag) {
        m_shown = false;
        m_form.reset();
        return;
    }
    if (!m_form) {
        m_form.reset(new TGUI_TxLogFileDlg(m_env));
        m_form->SetCaptionKey(TextId(0x405B), kHelpIndex);
        m_form->model->SetLineColors(m_colors);
        m_form->GridLayout.Add(m_form->grdTxLog,
                               GridLayoutFileName(m_programFolder, QString::fromLatin1(TGUI_TxLogFileDlg::GridLayoutName)));
        WireForm();
    }
    m_shown = true;
    m_form->ShowForm();
}

void TFlow_TxLogFile::WireForm() {
    TGUI_TxLogFileDlg *form = m_form.get();
    form->OnClosed = [this] { PostMainWindowMessage(m_env.MessageReceiver, ClosedMessage); };
    QObject::connect(form->grdTxLog->selectionModel(), &QItemSelectionModel::currentRowChanged, form,
                     [this](const QModelIndex &current) {
                         if (current.isValid())
                             RowFocused(current.row());
                     });
    QObject::connect(form->actCopy, &QAction::triggered, form, [this] { CopyTransponder(); });
    QObject::connect(form->btnClear, &QPushButton::clicked, form, [this] { Clear(); });
}

void TFlow_TxLogFile::RowFocused(int row) {
    m_selectedTransponder = m_form->model->Cell(row, TTxLogModel::colTransponder);
    m_form->edtTransponder->setText(m_selectedTransponder);
}

void TFlow_TxLogFile::Clear() {
    m_lapStates.clear();
    if (m_shown && m_form)
        m_form->model->Clear();
}

void TFlow_TxLogFile::CopyTransponder() {
    if (m_form)
        QGuiApplication::clipboard()->setText(m_form->edtTransponder->text());
}
