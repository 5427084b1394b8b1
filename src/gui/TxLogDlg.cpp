/*
 * Builds the transponder log's window and keeps its lap counts and rows. A passing enters at
 * AddPassing, goes through the lap timer of its transponder and, while the window is shown,
 * becomes a row that ShowRow stores and hands to the grid's model by pointer. The timers outlive
 * the window, whereas the rows go with it. Because the model points into the stored rows, it is
 * emptied or dropped before they are. Closing the window by hand posts a message and frees nothing
 * here; SetVisible(false) does that.
 */
#include "gui/TxLogDlg.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/MainWindowEvents.h"
#include "model/CommonTypes.h"
#include "race/TransponderLapTimer.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kTxLogHelpIndex = 35;

// Lap time texts as the race grids show them. Whole seconds count from a
// clock time of 00:00:00, so whole days (and for the short form whole hours)
// are dropped.
QString ShortLapTimeText(int64_t ms) {
    // A negative time reads as zero, "0.000". Hours vanish through the remainder: 3661234 ms is 61
    // minutes, 61 % 60 = 1, so the text is "1:01.234".
    ms = std::max<int64_t>(ms, 0);
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int milliseconds = int(ms % 1000);
    if (minutes != 0)
        return QString::asprintf("%d:%02d.%03d", minutes, seconds, milliseconds);
    return QString::asprintf("%d.%03d", seconds, milliseconds);
}

// Unlike the lap time form, the minutes stay even when they are zero: 5250 ms gives "0:05.250"
// here and "5.250" there. From 24 hours on the hours start again, so 90061234 ms gives
// "1:01:01.234".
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

// The colour codes of the battery and hits cells (the hidden code columns)
// and their colours.
enum { ccRed = 2, ccGreen = 4, ccYellow = 6 };
// Zero is red and one is yellow; any other value, a negative one included, is green.
int BatteryCode(int32_t batteryLoop) {
    return batteryLoop == 0 ? ccRed : batteryLoop == 1 ? ccYellow : ccGreen;
}
// Below 6 hits is red, 6 to 29 yellow, 30 and more green.
int HitsCode(int32_t hits) {
    return hits >= 30 ? ccGreen : hits < 6 ? ccRed : ccYellow;
}
// A code that is neither red nor green comes out yellow.
QColor CodeColor(int code) {
    return code == ccRed     ? QColor(0xFF, 0x00, 0x00)
           : code == ccGreen ? QColor(0x00, 0xFF, 0x00)
                             : QColor(0xFF, 0xFF, 0x00);
}

QString Number(int64_t value) {
    return QString::number(value);
}

// In the order of TFlow_TxLogFile::TColumn.
TListColumns<TTxLogRow> TxLogColumns() {
    using Row = const TTxLogRow &;
    // The position in this list is the column number, so an entry moved here must move in TColumn
    // too. The battery and hits cells show the raw value; their last function derives the colour
    // from the same value through the code functions, which keeps it in step with the two code
    // columns.
    return {
        {0, 20, [](Row r) { return Number(BatteryCode(r.Passing.BatteryLoop)); }},
        {0, 20, [](Row r) { return Number(HitsCode(r.Passing.HitNr)); }},
        {TextId(0x3078), 50, [](Row r) { return Number(r.Index); }},
        {TextId(0xF3E), 70, [](Row r) { return r.TxType; }},
        {TextId(0x302C), 50, [](Row r) { return Number(r.CarNumber); }},
        {TextId(0x3037), 50, [](Row r) { return r.PilotNumber; }},
        {TextId(0x300E), 130, [](Row r) { return r.Driver; }},
        {TextId(0x3031), 40, [](Row r) { return Number(r.Laps); }},
        {TextId(0x3032), 70, [](Row r) { return ShortLapTimeText(r.LapTime); }},
        {TextId(0x3033), 80, [](Row r) { return ShortHourTimeText(r.AbsoluteTime); }},
        {TextId(0x300F), 80, [](Row r) { return r.Passing.TxNr; }},
        {TextId(0x3106), 50, [](Row r) { return Number(r.Passing.CarId); }},
        {TextId(0xF42), 50, [](Row r) { return Number(r.Passing.BatteryLoop); }, {},
         [](Row r) { return CodeColor(BatteryCode(r.Passing.BatteryLoop)); }},
        {TextId(0xF43), 50, [](Row r) { return Number(r.Passing.HitNr); }, {},
         [](Row r) { return CodeColor(HitsCode(r.Passing.HitNr)); }},
        {TextId(0x3107), 60, [](Row r) { return r.Passing.VoltageText; }},
        {TextId(0x3108), 60, [](Row r) { return r.Passing.TemperatureText; }},
        {TextId(0xF44), 60, [](Row r) { return Number(r.Passing.SeqNr); }},
        {TextId(0x3104), 90, [](Row r) { return Number(r.Passing.DecoderTime); }},
        {TextId(0x3105), 160, [](Row r) { return DateTimeToLongText(r.Passing.ReceivingTime); }},
    };
}

} // namespace

// ---- TGUI_TxLogFileDlg ------------------------------------------------------

TGUI_TxLogFileDlg::TGUI_TxLogFileDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_TxLogFileDlg"));

    lpTxLog = new TListPage(this, "grdTxLog", TListPage::NoFilterBox);
    lblCopy = Named(new QLabel(this), "lblCopy", TextId(0xF45));
    edtTransponder = Named(new TButtonEdit(this), "edtTransponder");
    actCopy = Named(edtTransponder->AddButton(QIcon::fromTheme(
                        QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogContentsView))),
                    "actCopy");
    lblCopy->setBuddy(edtTransponder);
    btnClear = Named(new QPushButton(this), "btnClear", TextId(0x84));

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblCopy);
    bottom->addWidget(edtTransponder, 1);
    bottom->addWidget(btnClear);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lpTxLog, 1);
    layout->addLayout(bottom);

    resize(DefaultWidth, DefaultHeight);
    SetPlacement(DialogIds::TransponderLog, DefaultWidth, DefaultHeight);
    FormCreate();
}

// OnClosed is empty until the owner sets it, and calling an empty std::function would throw.
void TGUI_TxLogFileDlg::AfterFormClosed() {
    if (OnClosed)
        OnClosed();
}

// ---- TFlow_TxLogFile --------------------------------------------------------

TFlow_TxLogFile::TFlow_TxLogFile(const TDialogEnvironment &env, TTxLogRaceStateProvider raceState)
    : m_env(env), m_raceState(std::move(raceState)) {}

// Defined here because the header only declares TLapTime, and destroying the vector of timers
// needs the complete type.
TFlow_TxLogFile::~TFlow_TxLogFile() = default;

void TFlow_TxLogFile::AddPassing(const TTxLogPassing &lap, const TTxLogParticipant *participant,
                                 int transponderKind) {
    try {
        const TTxLogRaceState race = m_raceState ? m_raceState() : TTxLogRaceState{};
        // The switch matters for lap number 1 of a valid passing in a loaded heat with an active
        // section. Race types 1 to 3 take the qualifying switch, type 4 the final one; type 0
        // leaves it false.
        bool countFirstLap = false;
        if (race.HeatLoaded && lap.Valid && lap.LapNr == 1 && race.HasActiveSection) {
            if (race.RaceType >= 1 && race.RaceType <= 3)
                countFirstLap = race.CountFirstLapQualy;
            else if (race.RaceType == 4)
                countFirstLap = race.CountFirstLapFinal;
        }

        TLapTime &timer = LapStateOf(lap.TxNr);
        TTxLogRow row;
        // The timer must take the passing before its lap time and count are read, so that the row
        // shows the state including this passing.
        row.LapTime = timer.AddPassing(lap.LapTime, race.StartMode, lap.DecoderTime, race.RaceStarted, countFirstLap);
        row.AbsoluteTime = timer.GetLapTime();
        row.Laps = timer.GetCount();
        // The return comes after the counting, so a hidden log still advances the timer and merely
        // gets no row.
        if (!m_shown || !m_form)
            return;

        row.Passing = lap;
        row.TxType = m_form->GetText(transponderKind >= 1  ? TextId(0x300A)
                                     : transponderKind < 0 ? TextId(0x30CA)
                                                           : TextId(0x304E));
        // Without a participant the number is the transponder kind, with -1 raised to 0: kind 7
        // shows 7, kind -1 shows 0.
        row.CarNumber = participant ? participant->GroupPosition : std::max(transponderKind, 0);
        row.PilotNumber = participant ? QString::number(participant->PilotNr) : QString();
        row.Driver = participant ? participant->DisplayName : QStringLiteral("-");
        ShowRow(std::move(row));
    } catch (...) {
        // The passing is missing from the log only.
    }
}

// The grid starts anew when it is full; the index counts its rows.
void TFlow_TxLogFile::ShowRow(TTxLogRow row) {
    // With 5000 rows in the grid, the next passing empties it and becomes row 1. The model is
    // cleared first, since it holds pointers into m_rows. The lap timers are untouched, so the lap
    // counts run on.
    if (m_model->rowCount() >= MaxRows) {
        m_model->Clear();
        m_rows.clear();
    }
    row.Index = m_model->rowCount() + 1;
    m_rows.push_back(std::move(row));
    // The model gets the address of the stored row, not of the parameter, which dies on return.
    // Appending to a deque leaves the addresses of earlier rows valid.
    m_model->AppendRow(&m_rows.back());
    m_form->lpTxLog->SelectRow(m_model->rowCount() - 1);
}

int TFlow_TxLogFile::LapStateCount() const {
    return int(m_lapStates.size());
}

// The reference holds only until the next new transponder or Clear: adding a timer may move the
// whole vector. Use it at once and do not keep it.
TLapTime &TFlow_TxLogFile::LapStateOf(const QString &transponder) {
    for (TLapTime &timer : m_lapStates) {
        if (timer.GetTransponder() == transponder)
            return timer;
    }
    m_lapStates.emplace_back(transponder);
    return m_lapStates.back();
}

void TFlow_TxLogFile::SetVisible(bool flag) {
    if (!flag) {
        // The model pointer and the window go before the rows, so nothing is left showing a row
        // when m_rows is emptied. The lap timers stay for the next opening.
        m_shown = false;
        m_model = nullptr;
        m_form.reset();
        m_rows.clear();
        return;
    }
    // An existing window is just shown again; building and connecting it twice would run the
    // handlers twice.
    if (!m_form) {
        TGUI_TxLogFileDlg *form = new TGUI_TxLogFileDlg(m_env);
        m_form.reset(form);
        form->SetCaptionKey(TextId(0x405B), kTxLogHelpIndex);
        // A layout file of its own, so that no other grid's layout is mixed
        // into it.
        m_model = form->lpTxLog->SetColumns(m_env, QStringLiteral("TransponderLog.ini"), TxLogColumns());
        // Posting lets the closing finish before the main window reacts, so the form is not
        // destroyed inside its own callback.
        form->OnClosed = [this] { PostMainWindowMessage(m_env.MessageReceiver, ClosedMessage); };
        QObject::connect(form->lpTxLog, &TListPage::CurrentRowChanged, form, [this](int row) {
            // A row number without a row leaves the box and the remembered transponder as they
            // were.
            if (const TTxLogRow *shown = m_model->RowAt(row)) {
                m_selectedTransponder = shown->Passing.TxNr;
                m_form->edtTransponder->setText(m_selectedTransponder);
            }
        });
        QObject::connect(form->actCopy, &QAction::triggered, form, [this] { CopyTransponder(); });
        QObject::connect(form->btnClear, &QPushButton::clicked, form, [this] { Clear(); });
    }
    m_shown = true;
    m_form->ShowForm();
}

void TFlow_TxLogFile::Clear() {
    // The timers are dropped even while the window is hidden, so each transponder starts with a
    // new one at its next passing. The transponder box keeps its text.
    m_lapStates.clear();
    if (m_shown && m_model) {
        m_model->Clear();
        m_rows.clear();
    }
}

void TFlow_TxLogFile::CopyTransponder() {
    // Takes what stands in the box, not m_selectedTransponder; without a window the clipboard
    // stays unchanged.
    if (m_form)
        QGuiApplication::clipboard()->setText(m_form->edtTransponder->text());
}
