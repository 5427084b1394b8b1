/*
 * Shows the laps of one driver in a heat and lets them be corrected: retimed, counted or not
 * counted, merged. Execute resets the state, loads the laps into m_laps and fills the grid, whose
 * rows point at those laps. The corrections change the laps in memory and keep lap times in step
 * with the passings between them; Save then writes laps and result in one transaction.
 * ApplyToResult derives the totals and the jury lines from the laps. A second, small dialog takes
 * the new time for one lap, as a correction or as a time, each field driving the other.
 */
#include "gui/race/LapList.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/PlatformServices.h"
#include "platform/SaveFailures.h"
#include "platform/SystemMessages.h"
#include "race/RaceResults.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Text ids of the grid form.
constexpr int kTextClose = 107;
constexpr int kTextCancel = 102;
constexpr int kTextUpdate = 2713;
constexpr int kTextPrint = 2714;
constexpr int kTextSave = 115;
constexpr int kTextResetHistory = 2715;
constexpr int kTextNotCount = 2716;
constexpr int kTextCount = 2717;
constexpr int kTextEditLap = 2722;
constexpr int kTextMergeLaps = 2723;
constexpr int kTextAutoUpdate = 2718;
constexpr int kTextHeader = 2701;
constexpr int kTextCaptionCorrection = 2721;
constexpr int kTextCaptionView = 16413;
constexpr int kCaptionHelpIndex = 41;
constexpr int kTextTrackDry = 16416;
constexpr int kTextTrackWet = 16415;
constexpr int kTextSaveFailed = 17057;
constexpr int kTextNoReport = 12350;
// The jury line labels, by kind.
constexpr int kJuryLabels[] = {12442, 12443, 12444, 12445};
// Heat titles.
constexpr int kTextPracticeHeat = 16544;
constexpr int kTextTrainingHeat = 16391;
constexpr int kTextQualifyingHeat = 16392;
constexpr int kTextFinalHeat = 12374;
// The lap editor.
constexpr int kTextEditCaption = 17050;
constexpr int kTextEditGroupCurrent = 17051;
constexpr int kTextEditGroupNew = 17052;
constexpr int kTextEditCurrent = 17053;
constexpr int kTextEditCorrection = 17054;
constexpr int kTextEditCorrectionMs = 17055;
constexpr int kTextEditNewTime = 17056;
constexpr int kTextOk = 101;

const QColor kCountedColour(0x7D, 0xFF, 0xC0);
const QColor kNotCountedColour(0xFF, 0x00, 0x00);

// Grid columns.
enum TLapColumn {
    // The order has to match the column list built in the TFlow_LapList constructor, as colKey and
    // colBest are used as column indexes there and in the model. A column added to one has to be
    // added at the same place in the other.
    colCountedFlag = 0,
    colKey,
    colPosition,
    colLapNumber,
    colBest,
    colLapTime,
    colAbsolute,
    colTransponder,
    colCarId,
    colVoltage,
    colTemperature,
    colTrackCondition,
    colClassification,
    colCounted,
    colHistory,
    colCounting,
    colHit,
    colStrength,
    colBattery,
    colDecoderTime,
    colTimestamp,
};

// The grid's model: the list model with the best-lap mark as a check box.
class TLapGridModel : public TListModel<TQOR_Lap> {
public:
    using TListModel<TQOR_Lap>::TListModel;

    // The best-lap column has an empty text and shows its mark through the check state alone.
    // Other roles and columns go to the base model, and a row without a lap gives an empty value.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
        if (index.isValid() && index.column() == colBest && role == Qt::CheckStateRole) {
            const TQOR_Lap *lap = RowAt(index.row());
            return lap ? QVariant(lap->IsBestLap() ? Qt::Checked : Qt::Unchecked) : QVariant();
        }
        return TListModel<TQOR_Lap>::data(index, role);
    }
    // Every row drawn anew (the laps changed in place).
    void RowsChanged() {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
};

QString TextOf(const ITextSource *texts, int id) {
    return texts ? texts->GetText(TextId(id)) : QString();
}

} // namespace

// ---- TGUI_RaceLapsDlg -------------------------------------------------------

TGUI_RaceLapsDlg::TGUI_RaceLapsDlg(const TDialogEnvironment &env, QWidget *owner, bool stayOnTop)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("RaceLapsDlg"));
    lblHeader = Named(new QLabel(this), "lblHeader");
    btnColumns = Named(new QToolButton(this), "btnColumns");
    btnColumns->setText(QStringLiteral("..."));
    lpLaps = new TListPage(this, "grdLaps", TListPage::NoFilterBox);
    cbAutoUpdate = Named(new QCheckBox(this), "cbAutoUpdate", TextId(kTextAutoUpdate));
    btnUpdate = Named(new QPushButton(this), "btnUpdate", TextId(kTextUpdate));
    btnPrint = Named(new QPushButton(this), "btnPrint", TextId(kTextPrint));
    btnSave = Named(new QPushButton(this), "btnSave", TextId(kTextSave));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(kTextCancel));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(kTextClose));
    for (QPushButton *button : {btnUpdate, btnPrint, btnSave, btnCancel, btnClose})
        button->setAutoDefault(false);

    pmLap = Named(new QMenu(this), "pmLap");
    actEditLap = Named(pmLap->addAction(QString()), "actEditLap", TextId(kTextEditLap));
    pmLap->addSeparator();
    actCountLap = Named(pmLap->addAction(QString()), "actCountLap", TextId(kTextCount));
    actNotCountLap = Named(pmLap->addAction(QString()), "actNotCountLap", TextId(kTextNotCount));
    pmLap->addSeparator();
    actResetHistory = Named(pmLap->addAction(QString()), "actResetHistory", TextId(kTextResetHistory));
    pmLaps = Named(new QMenu(this), "pmLaps");
    actMergeLaps = Named(pmLaps->addAction(QString()), "actMergeLaps", TextId(kTextMergeLaps));

    auto *top = new QHBoxLayout;
    top->addWidget(lblHeader, 1);
    top->addWidget(btnColumns);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbAutoUpdate);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnPrint);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addWidget(lpLaps, 1);
    column->addLayout(buttons);

    QTableView *grid = lpLaps->Grid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);

    if (stayOnTop) {
        SetFormStyle(fsStayOnTop);
        SetBorder(bsDialog);
    }
    // The designed size: a dialog border keeps it (only sizeable windows
    // take a stored size).
    resize(884, 464);
    SetPlacement(DialogIds::LapListing, 884, 464);
    FormCreate();
}

void TGUI_RaceLapsDlg::AfterFormClosed() {
    emit FormClosed();
}

// ---- TGUI_EditLapDlg --------------------------------------------------------

TGUI_EditLapDlg::TGUI_EditLapDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("EditLapDlg"));
    auto *current = Named(new QGroupBox(this), "gbCurrent", TextId(kTextEditGroupCurrent));
    auto *entry = Named(new QGroupBox(this), "gbNewTime", TextId(kTextEditGroupNew));
    auto *lblCurrentCaption = Named(new QLabel(current), "lblCurrentCaption", TextId(kTextEditCurrent));
    lblLapTime = Named(new QLabel(current), "lblLapTime");
    auto *lblCorrectionCaption = Named(new QLabel(current), "lblCorrectionCaption", TextId(kTextEditCorrection));
    lblCorrection = Named(new QLabel(current), "lblCorrection");
    auto *lblMsCaption = Named(new QLabel(entry), "lblCorrectionMs", TextId(kTextEditCorrectionMs));
    sedtCorrection = Named(new QSpinBox(entry), "sedtCorrection");
    // The full int range is only a start; TFlow_EditLap::Execute raises the minimum to minus the
    // lap time, so that a correction cannot go below zero.
    sedtCorrection->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    auto *lblNewCaption = Named(new QLabel(entry), "lblNewTime", TextId(kTextEditNewTime));
    medtNewTime = Named(new QLineEdit(entry), "medtNewTime");
    // Positions not filled in are left out of text(), so an incomplete entry is shorter than nine
    // characters; with one digit missing it has eight. TFlow_EditLap::NewTimeChanged relies on
    // that length.
    medtNewTime->setInputMask(QStringLiteral("99:99.999"));
    // Minutes and seconds below 60; a blank stands for a digit not typed yet.
    medtNewTime->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[0-5 ][0-9 ]:[0-5 ][0-9 ]\\.[0-9 ]{3}$")), medtNewTime));
    btnOK = Named(new QPushButton(this), "btnOK", TextId(kTextOk));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(kTextCancel));
    btnOK->setEnabled(false);

    auto *currentGrid = new QGridLayout(current);
    currentGrid->addWidget(lblCurrentCaption, 0, 0);
    currentGrid->addWidget(lblLapTime, 0, 1);
    currentGrid->addWidget(lblCorrectionCaption, 1, 0);
    currentGrid->addWidget(lblCorrection, 1, 1);
    auto *entryGrid = new QGridLayout(entry);
    entryGrid->addWidget(lblMsCaption, 0, 0);
    entryGrid->addWidget(sedtCorrection, 0, 1);
    entryGrid->addWidget(lblNewCaption, 1, 0);
    entryGrid->addWidget(medtNewTime, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *column = new QVBoxLayout(this);
    column->addWidget(current);
    column->addWidget(entry);
    column->addLayout(buttons);

    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(kTextEditCaption), 0);
    FormCreate();
}

// ---- TFlow_EditLap ----------------------------------------------------------

TFlow_EditLap::TFlow_EditLap(const TDialogEnvironment &env, QWidget *owner) : m_form(new TGUI_EditLapDlg(env, owner)) {
    // The two fields drive each other: a correction rewrites the new time and a new time rewrites
    // the correction. m_quiet is set while the controller itself writes a field, otherwise the
    // change signal would come back and start the other calculation again.
    TGUI_EditLapDlg *form = m_form.get();
    QObject::connect(form->sedtCorrection, &QSpinBox::valueChanged, form, [this](int value) {
        if (!m_quiet)
            CorrectionChanged(value);
    });
    QObject::connect(form->medtNewTime, &QLineEdit::textChanged, form, [this](const QString &text) {
        if (!m_quiet)
            NewTimeChanged(text);
    });
    QObject::connect(form->btnOK, &QPushButton::clicked, form, [form] { form->accept(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [form] { form->reject(); });
}

TFlow_EditLap::~TFlow_EditLap() {
    // The handlers capture this, and taking down the form can still make its widgets emit. Both
    // kinds of connection are cut first: those from the form itself and those from its children
    // with the form as context.
    if (TGUI_EditLapDlg *form = m_form.get()) {
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// Gives mm:ss.mmm, nine characters at any length of time: 83456 ms is 1 minute, 83 % 60 = 23
// seconds and 456 ms, so 01:23.456. Minutes wrap at 100 to keep the width that ParseLapTimeText
// and the input mask expect, so 100 minutes read 00:00.000.
QString TFlow_EditLap::LapTimeText(uint32_t milliseconds) {
    const uint32_t minutes = (milliseconds / 60000) % 100;
    const uint32_t seconds = (milliseconds / 1000) % 60;
    const uint32_t millis = milliseconds % 1000;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(millis, 3, 10, QLatin1Char('0'));
}

// The reverse of LapTimeText, for times up to 59:59.999: 01:23.456 gives 60000 + 23000 + 456 =
// 83456. On false the output is left as it was.
bool TFlow_EditLap::ParseLapTimeText(const QString &text, uint32_t &milliseconds) {
    if (text.size() != 9 || text[2] != QLatin1Char(':') || text[5] != QLatin1Char('.'))
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8}) {
        if (!text[i].isDigit() || text[i].unicode() > '9')
            return false;
    }
    const uint32_t minutes = uint32_t(text.mid(0, 2).toUInt());
    const uint32_t seconds = uint32_t(text.mid(3, 2).toUInt());
    const uint32_t millis = uint32_t(text.mid(6, 3).toUInt());
    if (minutes > 59 || seconds > 59)
        return false;
    milliseconds = minutes * 60000 + seconds * 1000 + millis;
    return true;
}

// Loads the editor with one lap and blocks until it is closed. True means OK was pressed;
// Correction, Sign and NewLapTime then hold the result. The lap itself is left for the caller to
// change.
bool TFlow_EditLap::Execute(const TQOR_Lap &lap) {
    TGUI_EditLapDlg *form = m_form.get();
    if (!form)
        return false;
    m_lapTime = lap.GetLapTime();
    m_newTime.SetMilliseconds(m_lapTime);
    m_correction.Clear();
    m_sign = 0;
    {
        // Changing the minimum can pull along a value left in the spin box, and setting the text
        // emits too; both must stay quiet. The former state is put back afterwards, so nested use
        // keeps the outer one.
        const bool wasQuiet = std::exchange(m_quiet, true);
        form->lblCorrection->setText(QStringLiteral("-"));
        form->lblLapTime->setText(LapTimeText(m_lapTime));
        form->medtNewTime->setText(LapTimeText(m_lapTime));
        form->sedtCorrection->setMinimum(-int(std::min<uint32_t>(m_lapTime, uint32_t(std::numeric_limits<int>::max()))));
        form->sedtCorrection->setValue(0);
        m_quiet = wasQuiet;
    }
    form->btnOK->setEnabled(false);
    return form->exec() == QDialog::Accepted;
}

// Takes a signed correction from the spin box and works out the new time. For a lap of 65000 ms,
// -1500 gives sign 1, a correction of 1500 and a new time of 63500, shown as 01:03.500.
void TFlow_EditLap::CorrectionChanged(int value) {
    TGUI_EditLapDlg *form = m_form.get();
    if (!form)
        return;
    if (value == 0) {
        // No correction: the lap keeps its time.
        m_correction.Clear();
        m_newTime.SetMilliseconds(m_lapTime);
        form->lblCorrection->setText(QStringLiteral("00:00.000"));
        const bool wasQuiet = std::exchange(m_quiet, true);
        form->medtNewTime->setText(LapTimeText(m_lapTime));
        m_quiet = wasQuiet;
        form->btnOK->setEnabled(false);
        return;
    }
    // Widened before negating, since the smallest int has no positive counterpart in int.
    const uint32_t magnitude = value > 0 ? uint32_t(value) : uint32_t(-int64_t(value));
    m_sign = value > 0 ? 0 : 1;
    m_correction.SetMilliseconds(magnitude);
    const uint32_t newTime = m_sign == 0 ? m_lapTime + magnitude : (magnitude > m_lapTime ? 0 : m_lapTime - magnitude);
    m_newTime.SetMilliseconds(newTime);
    form->lblCorrection->setText((m_sign == 0 ? QStringLiteral("+ ") : QStringLiteral("- ")) +
                                 m_correction.ToShortText());
    const bool wasQuiet = std::exchange(m_quiet, true);
    form->medtNewTime->setText(LapTimeText(newTime));
    m_quiet = wasQuiet;
    form->btnOK->setEnabled(form->medtNewTime->text() != form->lblLapTime->text());
}

// The other direction: works out sign and correction from a time typed in. For a lap of 65000 ms,
// 01:03.500 is 63500, which is smaller, so the sign becomes 1, the correction 1500 and the spin
// box shows -1500. An equal time clears the correction.
void TFlow_EditLap::NewTimeChanged(const QString &text) {
    TGUI_EditLapDlg *form = m_form.get();
    if (!form)
        return;
    uint32_t newTime = 0;
    // m_newTime and the correction keep their former values here, which is why OK has to be off
    // until the entry is complete.
    if (text.size() != 9 || !ParseLapTimeText(text, newTime)) {
        // Incomplete, or refused by the check of the field.
        form->btnOK->setEnabled(false);
        return;
    }
    m_newTime.SetMilliseconds(newTime);
    const bool wasQuiet = std::exchange(m_quiet, true);
    if (newTime == m_lapTime) {
        m_correction.Clear();
        form->lblCorrection->setText(QStringLiteral("00:00.000"));
        form->sedtCorrection->setValue(0);
    } else if (newTime > m_lapTime) {
        m_sign = 0;
        m_correction.SetMilliseconds(newTime - m_lapTime);
        form->lblCorrection->setText(QStringLiteral("+ ") + m_correction.ToShortText());
        form->sedtCorrection->setValue(int(std::min<uint32_t>(newTime - m_lapTime, uint32_t(std::numeric_limits<int>::max()))));
    } else {
        m_sign = 1;
        m_correction.SetMilliseconds(m_lapTime - newTime);
        form->lblCorrection->setText(QStringLiteral("- ") + m_correction.ToShortText());
        form->sedtCorrection->setValue(-int(m_lapTime - newTime));
    }
    m_quiet = wasQuiet;
    form->btnOK->setEnabled(text != form->lblLapTime->text());
}

// ---- TFlow_LapList ----------------------------------------------------------

TFlow_LapList::TFlow_LapList() : TFlow_EventHandle(TDialogEnvironment()), m_modal(false) {}

// Builds the window and its wiring but loads nothing; Execute does that. A modal list offers the
// correction menus and blocks its caller, a free-standing one returns at once and reports its
// closing by a message.
TFlow_LapList::TFlow_LapList(const TDialogEnvironment &env, QWidget *owner, bool modal)
    : TFlow_EventHandle(env), m_modal(modal) {
    // The print dialog and column chooser opened from a modal lap list are
    // free-standing too; the flag goes back to what it was when the lap
    // list goes.
    if (env.FormSetup) {
        m_previousForce = env.FormSetup->ForceFreeStanding();
        env.FormSetup->SetForceFreeStanding(modal);
    }
    if (env.Engine)
        m_laps = std::make_unique<TQOR_LapList>(*env.Engine);
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(1000);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { AutoUpdateTick(); });

    const bool stayOnTop =
        modal || (env.FormSetup && env.MdiArea && env.FormSetup->IsAnyChildMaximized(env.MdiArea));
    m_form.reset(new TGUI_RaceLapsDlg(env, owner, stayOnTop));
    TGUI_RaceLapsDlg *form = m_form.get();

    // Each entry gives title id, width, the cell text and, for some columns, the bare value behind
    // it: the best-lap column has no text and a value of 1 or 0. The places in this list have to
    // agree with TLapColumn.
    TListColumns<TQOR_Lap> columns{
        {0, 0, [](const TQOR_Lap &l) { return QString::number(l.IsValid() ? 1 : 0); }},
        {TextId(2702), 60, [](const TQOR_Lap &l) { return QString::number(l.GetKey()); },
         [](const TQOR_Lap &l) { return QVariant(qulonglong(l.GetKey())); }},
        {TextId(2724), 60, [](const TQOR_Lap &l) { return QString::number(l.GetLapPosition()); },
         [](const TQOR_Lap &l) { return QVariant(qulonglong(l.GetLapPosition())); }},
        {TextId(2719), 50, [](const TQOR_Lap &l) { return QString::number(l.GetLapNr()); },
         [](const TQOR_Lap &l) { return QVariant(qlonglong(l.GetLapNr())); }},
        {TextId(2720), 75, [](const TQOR_Lap &) { return QString(); },
         [](const TQOR_Lap &l) { return QVariant(l.IsBestLap() ? 1 : 0); }},
        {TextId(2704), 80, [](const TQOR_Lap &l) { return MsToLapTimeText(l.GetLapTime()); },
         [](const TQOR_Lap &l) { return QVariant(qulonglong(l.GetLapTime())); }},
        {TextId(2703), 90, [](const TQOR_Lap &l) { return MsToTimeText(l.GetLapTimeAbs()); },
         [](const TQOR_Lap &l) { return QVariant(qulonglong(l.GetLapTimeAbs())); }},
        {TextId(12303), 90, [](const TQOR_Lap &l) { return l.GetTxNr(); }},
        {TextId(12550), 60, [](const TQOR_Lap &l) { return QString::number(l.GetCarId()); }},
        {TextId(12551), 60, [](const TQOR_Lap &l) { return l.GetVoltageText(); }},
        {TextId(12552), 95, [](const TQOR_Lap &l) { return l.GetTemperatureText(); }},
        {TextId(2705), 115,
         [this](const TQOR_Lap &l) {
             return GuiText(l.GetTrackCondition() == 0 ? kTextTrackDry : kTextTrackWet);
         }},
        {TextId(2706), 100, [](const TQOR_Lap &l) { return l.GetStateText(); }},
        {TextId(2707), 60, [](const TQOR_Lap &l) { return l.GetValidText(); }},
        {TextId(2712), 120,
         [this](const TQOR_Lap &l) {
             const ITextSource *texts = m_form.get();
             return texts ? l.GetHistoryText(*texts) : QString();
         }},
        {TextId(2708), 70, [](const TQOR_Lap &l) { return l.GetDecoderName(); }},
        {TextId(2709), 40, [](const TQOR_Lap &l) { return QString::number(l.GetHitNr()); }},
        {TextId(2710), 50, [](const TQOR_Lap &l) { return QString::number(l.GetStrengthNr()); }},
        {TextId(2711), 50, [](const TQOR_Lap &l) { return QString::number(l.GetBatteryLoop()); }},
        {TextId(12548), 100, [](const TQOR_Lap &l) { return QString::number(l.GetDecoderTime()); }},
        {TextId(12549), 140, [](const TQOR_Lap &l) { return DateTimeToLongText(l.GetReceivingTime()); }},
    };
    // Every cell of a row in the colour of its counted state.
    for (TListColumn<TQOR_Lap> &column : columns)
        column.Background = [](const TQOR_Lap &l) { return l.IsValid() ? kCountedColour : kNotCountedColour; };
    auto *model = new TLapGridModel(std::move(columns));
    m_model = model;
    form->lpLaps->SetModel(model, env, QStringLiteral("RaceManagerLapList.ini"));
    QTableView *grid = form->lpLaps->Grid();
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setSortingEnabled(true);
    grid->sortByColumn(colKey, Qt::DescendingOrder);

    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { CloseWindow(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    QObject::connect(form->btnSave, &QPushButton::clicked, form, [this] { Save(); });
    QObject::connect(form->btnUpdate, &QPushButton::clicked, form, [this] { LoadLaps(); });
    QObject::connect(form->btnPrint, &QPushButton::clicked, form, [this] { Print(); });
    QObject::connect(form->btnColumns, &QToolButton::clicked, form,
                     [this] { ShowGridFieldChooser(m_form.get(), m_form->lpLaps->Grid()); });
    QObject::connect(form->cbAutoUpdate, &QCheckBox::toggled, form, [this](bool on) { AutoUpdateToggled(on); });
    QObject::connect(form->actEditLap, &QAction::triggered, form, [this] { EditLap(); });
    QObject::connect(form->actCountLap, &QAction::triggered, form, [this] { CountLap(); });
    QObject::connect(form->actNotCountLap, &QAction::triggered, form, [this] { DoNotCountLap(); });
    QObject::connect(form->actResetHistory, &QAction::triggered, form, [this] { ResetHistory(); });
    QObject::connect(form->actMergeLaps, &QAction::triggered, form, [this] { MergeLaps(); });
    QObject::connect(form->lpLaps, &TListPage::CurrentRowChanged, form, [this](int row) { FocusedRowChanged(row); });
    QObject::connect(form->lpLaps, &TListPage::RowActivated, form, [this](int row) {
        FocusedRowChanged(row);
        if (m_flags & kFlagCorrection)
            EditLap();
    });
    QObject::connect(grid, &QWidget::customContextMenuRequested, form, [this](const QPoint &pos) {
        TGUI_RaceLapsDlg *f = m_form.get();
        if (!f)
            return;
        // The Menu key asks at the current row, which may be one the user
        // took out of the highlight: the menu opens at the highlighted lap it
        // acts on instead.
        QTableView *view = f->lpLaps->Grid();
        QPoint at = pos;
        const QList<int> highlighted = f->lpLaps->HighlightedRows();
        // rowAt gives -1 below the last row, which also counts as outside the highlight. The first
        // highlighted row is scrolled into view, and the menu opens at its middle: with its top at
        // 40 and a height of 20, at y 50.
        if (!highlighted.isEmpty() && !highlighted.contains(view->rowAt(pos.y()))) {
            view->scrollTo(view->model()->index(highlighted.first(), std::max(0, view->currentIndex().column())));
            const int top = view->rowViewportPosition(highlighted.first());
            if (top >= 0)
                at = QPoint(pos.x(), top + view->rowHeight(highlighted.first()) / 2);
        }
        ShowContextMenu(view->viewport()->mapToGlobal(at));
    });
    // The timer stops in both modes, or it would go on loading laps for a closed window. A modal
    // list needs no message, since Execute carries on after exec.
    QObject::connect(form, &TGUI_RaceLapsDlg::FormClosed, form, [this] {
        m_timer->stop();
        if (m_modal) {
            m_done = true;
            return;
        }
        // Once: the core frees this controller when the message arrives.
        if (!std::exchange(m_closing, true))
            PostMainWindowMessage(Environment().MessageReceiver, MainWindowMessage::LapListClosed, m_lapListId, 0);
    });
}

// The order matters: first the handlers that capture this are cut, then the grid lets go of its
// lap pointers, then the form goes, and the laps go last.
TFlow_LapList::~TFlow_LapList() {
    if (m_timer)
        m_timer->stop();
    if (TGUI_RaceLapsDlg *form = m_form.get()) {
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
        // The grid shows laps that go with the list below.
        if (m_model)
            m_model->Clear();
    }
    m_form.reset();
    m_removed.clear();
    m_laps.reset();
    // m_timer exists only if the constructor that saved m_previousForce has run; a list made
    // without an environment must not touch the flag.
    if (Environment().FormSetup && m_timer)
        Environment().FormSetup->SetForceFreeStanding(m_previousForce);
}

QString TFlow_LapList::GuiText(int id) const {
    if (const TGUI_RaceLapsDlg *form = m_form.get())
        return form->GetText(TextId(id));
    return TextOf(Environment().GuiLanguage, id);
}

// The labels of the jury lines, which end up in the result, use the report language; without one
// they fall back to the language of the window.
QString TFlow_LapList::ReportText(int id) const {
    if (const ITextSource *report = Environment().ReportLanguage)
        return report->GetText(TextId(id));
    return GuiText(id);
}

bool TFlow_LapList::ExecuteFor(TQOR_Group *group, TQOR_Heat *heat, uint8_t flags, TQOR_UserAdds *participant) {
    return Execute(group, heat, flags, participant ? participant->GetCurrentResult() : nullptr, participant);
}

// Opens the list for one driver. A free-standing window is shown and the answer is false at once;
// its corrections reach the result in Save. A modal one blocks and answers true if corrections
// were saved. Group, heat, result and participant are kept as plain pointers and read again by
// later loads and saves, so they have to outlive the window.
bool TFlow_LapList::Execute(TQOR_Group *group, TQOR_Heat *heat, uint8_t flags, TQOR_LiveResult *result,
                            TQOR_UserAdds *participant) {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_laps)
        return false;
    m_group = group;
    m_heat = heat;
    m_flags = flags;
    m_result = result;
    m_participant = participant;
    // Prepare comes first because it clears the state and sets the best-lap rules that LoadLaps
    // uses to mark the laps.
    Prepare();
    LoadLaps();
    ShowButtons();
    // The values at opening and the jury lines come from the result in the
    // correction mode, free-standing too: otherwise a Save there would
    // replace the result's jury text with lines whose old values are 0.
    if (m_flags & kFlagCorrection)
        ReadOpeningValues();
    if (!m_modal) {
        form->ShowForm();
        return false;
    }
    m_done = false;
    form->exec();
    m_done = true;
    // Laps are written by Save only; what was not saved is no change.
    if (!m_saved)
        m_changed = false;
    // Save has applied the values already if the list held laps. Doing it again does not double
    // the jury text, as AddJuryLine replaces the line of the same label.
    if (m_changed && (m_flags & kFlagCorrection))
        ApplyToResult();
    return m_changed;
}

void TFlow_LapList::Prepare() {
    TGUI_RaceLapsDlg *form = m_form.get();
    // Zero makes the first tick of the auto update reload, unless the live result has no laps yet.
    m_seenLapCount = 0;
    m_done = false;
    m_changed = false;
    m_lapsChanged = false;
    m_saved = false;
    m_closing = false;
    m_saveError.clear();
    // Auto update follows this result alone; once the participant has another one, AutoUpdateTick
    // leaves the list as it is.
    m_seenResult = m_participant ? m_participant->GetCurrentResult() : nullptr;
    m_timer->stop();
    m_timer->setInterval(1000);

    form->SetCaptionKey(TextId((m_flags & kFlagCorrection) ? kTextCaptionCorrection : kTextCaptionView),
                        kCaptionHelpIndex);
    QString driver;
    if (m_participant && m_participant->GetUser())
        driver = m_participant->GetUser()->GetDisplayName();
    form->lblHeader->setText(FormatCaption(QStringLiteral(" ") + GuiText(kTextHeader) + QStringLiteral(" "),
                                           {driver, HeatTitle(m_group, m_heat, *form)}));

    // The best-lap settings of the group's race type.
    m_laps->SetBestLapsMode(BestLapsMode::kSingle);
    m_laps->SetBestN(1);
    m_laps->SetBestNKind(BestNKind::kAny);
    const TQOR_Rule *rule = m_group && m_group->GetSection() ? m_group->GetSection()->GetRule() : nullptr;
    const TQOR_PhaseScheme *scheme = nullptr;
    if (rule) {
        switch (m_group->GetRaceType()) {
        case TGroupType::gtPractice: scheme = rule->GetPracticeScheme(); break;
        case TGroupType::gtTraining: scheme = rule->GetTrainingScheme(); break;
        case TGroupType::gtQualy: scheme = rule->GetQualifyingScheme(); break;
        default: break;
        }
    }
    if (scheme) {
        m_laps->SetBestLapsMode(scheme->GetRatingCode());
        // Capped, as a plain cast to uint8_t would turn 300 into 44.
        m_laps->SetBestN(uint8_t(std::min<uint32_t>(scheme->GetBestLapsCount(), 255)));
        m_laps->SetBestNKind(scheme->GetBestLapsConsecutive());
    }
}

// The flags are laid over the defaults in turn, so the order of the checks counts. With
// kFlagCancel alone Cancel replaces Close; with kFlagClose as well both are shown.
void TFlow_LapList::ShowButtons() {
    TGUI_RaceLapsDlg *form = m_form.get();
    // The mode's defaults: free-standing views update, modal ones save.
    form->btnUpdate->setVisible(!m_modal);
    form->cbAutoUpdate->setVisible(false);
    form->btnSave->setVisible(m_modal);
    form->btnClose->setVisible(true);
    form->btnCancel->setVisible(false);
    if (m_flags & kFlagClose)
        form->btnClose->setVisible(true);
    if (m_flags & kFlagCancel)
        form->btnCancel->setVisible(true);
    if (m_flags & kFlagCorrection)
        form->btnSave->setVisible(true);
    if (m_flags & kFlagAutoUpdate) {
        form->cbAutoUpdate->setVisible(true);
        form->btnUpdate->setVisible(true);
    }
    if ((m_flags & (kFlagClose | kFlagCancel)) == kFlagCancel)
        form->btnClose->setVisible(false);
    form->btnSave->setEnabled(false);
    form->cbAutoUpdate->setChecked(false);
    form->btnUpdate->setEnabled(true);
}

// Keeps the result as it was before the first correction. These are the old values in the jury
// lines, so several corrections in one session still show the step from the opening value. Without
// a result they stay cleared.
void TFlow_LapList::ReadOpeningValues() {
    m_juryLines.Clear();
    m_openLaps = 0;
    m_openEndTime.Clear();
    m_openBestTime.Clear();
    m_openBestNTime.Clear();
    m_openBestNAverage.Clear();
    if (!m_result)
        return;
    // Lines from an earlier session are taken over, as ApplyToResult replaces the whole jury text;
    // a line whose label is corrected again gives way to the new one.
    if (!m_result->GetJuryAuto().isEmpty())
        m_juryLines.SetText(m_result->GetJuryAuto());
    m_openLaps = m_result->GetLaps();
    m_openEndTime = m_result->EndTime();
    m_openBestTime = m_result->BestTime();
    m_openBestNTime = m_result->BestNTime();
    m_openBestNAverage = m_result->BestNAverage();
}

// Builds the title from group name, phase text and heat number, in the form A - phase 3. The
// language is that of the source passed in, so window and report can differ. No group or an
// unlisted race type gives an empty title, and a missing heat gives number 0.
QString TFlow_LapList::HeatTitle(const TQOR_Group *group, const TQOR_Heat *heat, const ITextSource &texts) {
    if (!group)
        return QString();
    const uint32_t number = heat ? heat->GetHeatNumber() : 0;
    auto phaseTitle = [&](int textId) {
        return QStringLiteral("%1 - %2 %3")
            .arg(group->GetDisplayName(texts), texts.GetText(TextId(textId)), QString::number(number));
    };
    switch (group->GetRaceType()) {
    case TGroupType::gtPractice: return phaseTitle(kTextPracticeHeat);
    case TGroupType::gtTraining: return phaseTitle(kTextTrainingHeat);
    case TGroupType::gtQualy: return phaseTitle(kTextQualifyingHeat);
    case TGroupType::gtFinal: {
        const TQOR_Rule *rule = group->GetSection() ? group->GetSection()->GetRule() : nullptr;
        const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
        // A missing scheme counts as mode 0, which names the final alone. Mode 2 adds the heat
        // number, and other modes leave the title empty.
        const uint8_t mode = scheme ? scheme->GetFinalMode() : 0;
        if (mode == 0)
            return QStringLiteral(" ") + group->GetFinalName(texts);
        if (mode == 2)
            return QStringLiteral("%1 / %2 %3")
                .arg(group->GetFinalName(texts), texts.GetText(TextId(kTextFinalHeat)), QString::number(number));
        return QString();
    }
    default:
        return QString();
    }
}

// Replaces the laps in memory with the stored ones, so corrections not saved are dropped. The
// Update button, the auto update and Execute all come through here.
void TFlow_LapList::LoadLaps() {
    if (!m_laps)
        return;
    // The grid and m_focused hold plain pointers to the laps, so both have to let go before
    // ClearAndFree destroys them.
    if (m_model)
        m_model->Clear();
    m_focused = nullptr;
    m_removed.clear();
    m_laps->ClearAndFree();
    const TGroupType raceType = m_group ? m_group->GetRaceType() : TGroupType::gtNone;
    // The free race has no heat: its laps are stored under the pilot row of
    // race type 0, without heat number and warm-up flag.
    if (m_participant && m_group && (m_heat || raceType == TGroupType::gtOnline)) {
        uint32_t pilotKey = 0;
        uint32_t heatNumber = 0;
        bool warmUp = false;
        if (raceType == TGroupType::gtFinal)
            pilotKey = m_participant->GetPilotKeyFull(m_group->GetFinalLevel(), m_group->GetLetterIndex(),
                                                      TGroupType::gtFinal);
        else
            pilotKey = m_participant->GetPilotKey(raceType);
        if (m_heat && raceType != TGroupType::gtOnline) {
            heatNumber = m_heat->GetHeatNumber();
            warmUp = m_heat->IsWarmUp();
        }
        // A result bound to its row already knows where its laps are stored
        // (a driver made on the fly has no pilot row of its own).
        if (const TQOR_LiveResult *result = m_participant->GetCurrentResult();
            result && result->GetGroupId() == m_group->GetKey() && result->GetPilotId() != 0) {
            pilotKey = result->GetPilotId();
            heatNumber = result->GetHeatNumber();
            warmUp = result->IsTraining();
        }
        m_laps->Load(m_group->GetTrack(), m_group->GetStartMode(), false, warmUp, pilotKey, heatNumber,
                     m_group->GetKey(), raceType);
    }
    m_laps->RenumberValidLaps();
    m_laps->MarkBestLaps(LapSort::kKeyDescending);
    FillGrid();
}

// Needed whenever laps were added to or taken from m_laps; for laps changed in place Redisplay is
// enough. The model gets pointers, the laps stay with m_laps.
void TFlow_LapList::FillGrid() {
    if (!m_model || !m_laps)
        return;
    std::vector<TQOR_Lap *> rows;
    rows.reserve(size_t(m_laps->Count()));
    for (int i = 0; i < m_laps->Count(); ++i)
        rows.push_back(m_laps->GetItem(i));
    m_model->SetRows(std::move(rows));
}

// Has to follow a correction: counting one lap shifts the numbers of later ones and may move the
// best mark.
void TFlow_LapList::Redisplay() {
    if (!m_laps)
        return;
    m_laps->RenumberValidLaps();
    m_laps->MarkBestLaps(LapSort::kKeyDescending);
    // The constructor makes the model as TLapGridModel, which is what the cast relies on.
    if (m_model)
        static_cast<TLapGridModel *>(m_model)->RowsChanged();
}

void TFlow_LapList::FocusedRowChanged(int row) {
    m_focused = m_model ? m_model->RowAt(row) : nullptr;
}

void TFlow_LapList::PrepareLapMenu() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form)
        return;
    const bool counted = m_focused && m_focused->IsValid();
    form->actNotCountLap->setEnabled(m_focused && counted);
    form->actCountLap->setEnabled(m_focused && !counted);
}

// Corrections from the menu are for the modal list; a free-standing one shows no menu. Several
// highlighted laps can only be merged. A single one is made the focused lap first, whatever row is
// current, because the actions of its menu work on m_focused.
void TFlow_LapList::ShowContextMenu(const QPoint &globalPos) {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_modal)
        return;
    // The menu acts on the highlighted laps; the current row, where the
    // keyboard is, may be one the user took out of them.
    const QList<int> selected = form->lpLaps->HighlightedRows();
    if (selected.size() > 1) {
        form->pmLaps->popup(globalPos);
        return;
    }
    if (selected.size() == 1) {
        FocusedRowChanged(selected.first());
        if (m_focused && !m_focused->IsEmpty()) {
            PrepareLapMenu();
            form->pmLap->popup(globalPos);
        }
    }
}

// Runs the editor on m_focused and carries the change through the later laps. m_editor marks an
// open editor: its exec keeps handling events, and a second call in that time has to be turned
// away.
void TFlow_LapList::EditLap() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_focused || !m_laps || m_editor)
        return;
    TQOR_Lap *lap = m_focused;
    TFlow_EditLap editor(Environment(), form);
    m_editor = &editor;
    form->setEnabled(false);
    // Undoes the lock on every way out, exceptions included. Being declared after the editor it is
    // destroyed first, so m_editor is null before the editor goes.
    struct TRestore {
        TFlow_LapList &self;
        TGUI_RaceLapsDlg *form;
        ~TRestore() {
            self.m_editor = nullptr;
            form->setEnabled(true);
        }
    } restore{*this, form};
    if (!editor.Execute(*lap))
        return;
    const uint32_t correction = editor.Correction();
    const bool minus = editor.Sign() == 1;
    // Read before the loop, which moves the edited lap as well.
    const uint32_t editedPassing = lap->GetLapTimeAbs();
    lap->SetLapTime(editor.NewLapTime());
    lap->SetHistoryFlag(1, LapHistory::kTimeChanged);
    // The edited lap and every later one move by the correction; each is
    // written on Save, as the stored end time depends on them. A later lap
    // that runs from a passing before the edited one (behind a lap not
    // counted) keeps its start: its time changes as its end moves, so that
    // the counted laps still add up to the end time.
    for (int i = 0; i < m_laps->Count(); ++i) {
        TQOR_Lap *other = m_laps->GetItem(i);
        if (other->GetKey() < lap->GetKey())
            continue;
        const uint32_t absolute = other->GetLapTimeAbs();
        // Say the edited lap passed at 40000 and gets 1000 more. A next lap from 40000 to 60000
        // ends at 61000 and keeps its 20000. A lap from 20000 to 65000 starts before the edited
        // passing, so its end moves to 66000 and its time becomes 66000 - 20000 = 46000.
        const uint32_t moved = minus ? (absolute > correction ? absolute - correction : 0) : absolute + correction;
        if (moved == absolute)
            continue;
        // Worked out before the passing moves, as LapStart is passing minus lap time. The edited
        // lap is left out below, because its lap time is already the new one.
        const int64_t start = LapStart(*other);
        if (other != lap && start < int64_t(editedPassing))
            other->SetLapTime(uint32_t(std::max<int64_t>(int64_t(moved) - std::max<int64_t>(start, 0), 0)));
        other->SetLapTimeAbs(moved);
        other->SetChanged(true);
    }
    lap->SetHistoryFlag(1, LapHistory::kTimeChanged);
    Redisplay();
    form->btnSave->setEnabled(true);
    m_changed = true;
    m_lapsChanged = true;
}

// Turns the highlighted laps into one. The newest is kept and counted, the others leave the list
// and wait in m_removed until Save deletes them. With a counted passing at 20000 and merged laps
// passing at 40000 and 60000, the lap kept takes 60000 - 20000 = 40000.
void TFlow_LapList::MergeLaps() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_laps || !m_model)
        return;
    std::vector<TQOR_Lap *> selected;
    for (const QModelIndex &index : form->lpLaps->Grid()->selectionModel()->selectedRows()) {
        if (TQOR_Lap *lap = m_model->RowAt(index.row()))
            selected.push_back(lap);
    }
    if (selected.size() < 2)
        return;
    std::stable_sort(selected.begin(), selected.end(),
                     [](const TQOR_Lap *a, const TQOR_Lap *b) { return a->GetKey() > b->GetKey(); });
    TQOR_Lap *kept = selected.front();
    // The lap kept spans the laps merged: it runs from the counted passing
    // before the oldest of them. Adding up their lap times would count a
    // lap not counted twice, as it runs from that passing too.
    const TQOR_Lap &oldest = *selected.back();
    // Has to be found while the merged laps are still in the list, as the search looks at the laps
    // before and after the oldest.
    const int64_t from = CountedPassingBefore(oldest);
    const uint32_t oldestKey = oldest.GetKey();
    std::vector<int64_t> gone;
    // Their passings are noted, so that RetimeFrom finds the laps that ran from one of them. Once
    // Remove has given a lap up, m_removed owns it.
    for (size_t i = 1; i < selected.size(); ++i) {
        TQOR_Lap *merged = selected[i];
        gone.push_back(merged->GetLapTimeAbs());
        if (m_laps->Remove(merged))
            m_removed.emplace_back(merged);
    }
    kept->SetValidLap(1);
    RetimeFrom(oldestKey, from, kept, gone);
    kept->SetHistoryFlag(1, LapHistory::kTimeChanged);
    m_focused = kept;
    form->lpLaps->Grid()->clearSelection();
    // The rows themselves have changed, so a Redisplay alone would leave the grid with laps no
    // longer in the list.
    FillGrid();
    Redisplay();
    form->btnSave->setEnabled(true);
    m_changed = true;
    m_lapsChanged = true;
}

// Takes the focused lap out of the count and closes the gap. With counted passings at 20000, 40000
// and 60000, taking out the second makes the third run from 20000, so its time goes from 20000 to
// 40000. The lap taken out keeps its own time and passing.
void TFlow_LapList::DoNotCountLap() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_focused || !m_laps)
        return;
    TQOR_Lap *lap = m_focused;
    // Asked while the lap still counts: with no counted lap before it, its own start is the
    // answer, and that is lost once it is marked.
    const int64_t from = CountedPassingBefore(*lap);
    lap->SetValidLap(0);
    lap->SetHistoryFlag(1, LapHistory::kMadeInvalid);
    lap->SetHistoryFlag(0, LapHistory::kMadeValid);
    // The next lap, and any later one that ran from this passing (behind
    // laps not counted), now run from the counted passing before this one.
    RetimeFrom(lap->GetKey(), from, nullptr, {int64_t(lap->GetLapTimeAbs())});
    Redisplay();
    m_changed = true;
    form->lpLaps->Grid()->clearSelection();
    form->btnSave->setEnabled(true);
}

// Signed, as a lap time longer than its passing gives a negative start, which unsigned numbers
// would turn into a huge one. A lap of 20000 passing at 60000 starts at 40000.
int64_t TFlow_LapList::LapStart(const TQOR_Lap &lap) {
    return int64_t(lap.GetLapTimeAbs()) - int64_t(lap.GetLapTime());
}

// Finds the passing from which a lap has to be timed: that of the counted lap with the highest key
// below it. Failing that, it falls back to the start of the first counted lap from it on, and then
// to the oldest lap of the list. The answer is not below zero. Callers make sure that m_laps
// exists.
int64_t TFlow_LapList::CountedPassingBefore(const TQOR_Lap &lap) const {
    const TQOR_Lap *before = nullptr;  // the newest counted lap before it
    const TQOR_Lap *firstCounted = nullptr;  // the oldest counted lap from it on
    const TQOR_Lap *oldest = nullptr;
    for (int i = 0; i < m_laps->Count(); ++i) {
        const TQOR_Lap *other = m_laps->GetItem(i);
        if (!oldest || other->GetKey() < oldest->GetKey())
            oldest = other;
        if (!other->IsValid())
            continue;
        if (other->GetKey() < lap.GetKey()) {
            // An earlier key with a later passing is skipped, since a lap timed from it would come
            // out negative.
            if (other->GetLapTimeAbs() <= lap.GetLapTimeAbs() && (!before || other->GetKey() > before->GetKey()))
                before = other;
        } else if (!firstCounted || other->GetKey() < firstCounted->GetKey()) {
            firstCounted = other;
        }
    }
    if (before)
        return before->GetLapTimeAbs();
    // No counted passing before it: it runs from where the first counted
    // lap runs from (the start, the passing that opened the race or the
    // first crossing).
    if (firstCounted && LapStart(*firstCounted) <= int64_t(lap.GetLapTimeAbs()))
        return std::max<int64_t>(LapStart(*firstCounted), 0);
    // Nothing counted from it on either: a lap taken out by hand still runs
    // from there; a passing the race did not count first opened the race.
    if (!oldest || oldest == &lap || oldest->IsValid() || oldest->HasHistoryFlag(LapHistory::kMadeInvalid))
        return std::max<int64_t>(LapStart(oldest ? *oldest : lap), 0);
    // For example, a first passing at 3000 that the race did not count makes the lap asked about
    // run from 3000.
    return oldest->GetLapTimeAbs();
}

// Walks the laps from firstKey on in key order and sets lap times so that counted laps join
// without gaps. The argument from is the counted passing before them, gone holds passings taken
// out of the count, and retimed, which may be null, is a lap to be timed anew whatever its start.
// Passings stay as they are, and the counted marks must be final before the call.
void TFlow_LapList::RetimeFrom(uint32_t firstKey, int64_t from, TQOR_Lap *retimed, const std::vector<int64_t> &gone) {
    std::vector<TQOR_Lap *> laps;
    for (int i = 0; i < m_laps->Count(); ++i) {
        if (m_laps->GetItem(i)->GetKey() >= firstKey)
            laps.push_back(m_laps->GetItem(i));
    }
    std::sort(laps.begin(), laps.end(), [](const TQOR_Lap *a, const TQOR_Lap *b) { return a->GetKey() < b->GetKey(); });
    int64_t counted = from;  // the counted passing before the lap walked
    for (TQOR_Lap *lap : laps) {
        const int64_t passing = lap->GetLapTimeAbs();
        const int64_t start = LapStart(*lap);
        // A lap not counted may run from the passing not counted before
        // it, as the race stored it; only one that ran from a passing gone
        // from the count or across a counted one moves.
        const bool moves = lap == retimed || start < counted ||
                           std::find(gone.begin(), gone.end(), start) != gone.end();
        // A passing before the reference point would give a negative time, so that lap is left
        // alone. A lap whose time comes out the same is not marked as changed here.
        if (moves && passing >= counted && uint32_t(passing - counted) != lap->GetLapTime()) {
            lap->SetLapTime(uint32_t(passing - counted));
            lap->SetChanged(true);
        }
        // Uncounted laps do not move the reference point, so the next counted lap spans them.
        if (lap->IsValid() && passing >= counted)
            counted = passing;
    }
}

// The counterpart of DoNotCountLap. With counted passings at 20000 and 60000 and the lap at 40000
// put back, the lap gets 20000; the later one started at 20000, which is now before the counted
// passing at 40000, so its time drops from 40000 to 20000.
void TFlow_LapList::CountLap() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_focused || !m_laps)
        return;
    TQOR_Lap *lap = m_focused;
    // Asked before the lap counts, so that its own stored start does not pass for that of the
    // first counted lap.
    const int64_t from = CountedPassingBefore(*lap);
    lap->SetValidLap(1);
    lap->SetHistoryFlag(1, LapHistory::kMadeValid);
    lap->SetHistoryFlag(0, LapHistory::kMadeInvalid);
    // It runs from the counted passing before it (the race may have timed
    // it from a passing not counted, in the off time or after the finish);
    // the next lap, and any later one that ran across it (behind laps not
    // counted), now run from it.
    RetimeFrom(lap->GetKey(), from, lap, {});
    Redisplay();
    m_changed = true;
    form->lpLaps->Grid()->clearSelection();
    form->btnSave->setEnabled(true);
}

// Clears the marks of counting by hand and nothing else: the lap stays counted or not counted as
// it is, and its times and the time-changed mark remain.
void TFlow_LapList::ResetHistory() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_focused)
        return;
    m_focused->SetHistoryFlag(0, LapHistory::kMadeInvalid);
    m_focused->SetHistoryFlag(0, LapHistory::kMadeValid);
    Redisplay();
    form->btnSave->setEnabled(true);
    m_changed = true;
}

// Keeps one line per label by removing the former one first. Old 12 and new 11 give the label
// followed by : 12 > 11.
void TFlow_LapList::AddJuryLine(TTextList &lines, const QString &label, const QString &oldValue,
                                const QString &newValue) {
    lines.RemoveContaining(label + QStringLiteral(":"));
    lines.Add(QStringLiteral("%1: %2 > %3").arg(label, oldValue, newValue));
}

// Works out the totals from the laps as they stand. The renumbering is done on a clone, so that
// asking for values leaves the list in the grid untouched.
TLapListValues TFlow_LapList::DeriveValues() const {
    TLapListValues values;
    if (!m_laps)
        return values;
    std::unique_ptr<TQOR_LapList> copy = m_laps->Clone();
    copy->RenumberValidLaps();
    values.laps = uint32_t(copy->CountValidLaps());
    values.endTime = copy->GetLastValidLapAbsTime();
    values.bestTime = copy->GetBestLapTime();
    values.bestNTime = copy->GetBestNLapsSum();
    values.bestNAverage = copy->GetBestNLapsAverage();
    const TCore_RaceResults::TLapValues counted = TCore_RaceResults::LapValuesOf(*m_laps);
    values.lastLapTime = counted.lastLapTime;
    values.mediumTime = counted.mediumTime;
    values.standardDeviation = counted.standardDeviation;
    return values;
}

void TFlow_LapList::ApplyToResult() {
    if (m_result)
        ApplyToResult(*m_result, m_juryLines);
}

void TFlow_LapList::ApplyToResult(TQOR_Result &result) {
    ApplyToResult(result, m_juryLines);
}

// Brings a result in line with the laps. Lap count, end time, best time and best-N time are
// written, flagged and given a jury line only where they differ. The old side of a line comes from
// ReadOpeningValues, not from the result, which may hold a former correction by now.
void TFlow_LapList::ApplyToResult(TQOR_Result &result, TTextList &lines) const {
    const TLapListValues values = DeriveValues();
    if (values.laps != result.GetLaps()) {
        result.CorrectLaps(values.laps);
        result.SetCorrectionFlag(true, jkLaps);
        AddJuryLine(lines, ReportText(kJuryLabels[jkLaps]), QString::number(m_openLaps), QString::number(values.laps));
    }
    if (values.endTime != result.EndTime().GetMilliseconds()) {
        result.EndTime().SetMilliseconds(values.endTime);
        result.SetCorrectionFlag(true, jkEndTime);
        AddJuryLine(lines, ReportText(kJuryLabels[jkEndTime]), m_openEndTime.ToShortText(),
                    TQOR_LapTime(values.endTime).ToShortHourText());
    }
    if (values.bestTime != result.BestTime().GetMilliseconds()) {
        result.BestTime().SetMilliseconds(values.bestTime);
        result.SetCorrectionFlag(true, jkBestTime);
        AddJuryLine(lines, ReportText(kJuryLabels[jkBestTime]), m_openBestTime.ToShortText(),
                    TQOR_LapTime(values.bestTime).ToShortText());
    }
    if (values.bestNTime != result.BestNTime().GetMilliseconds()) {
        result.BestNTime().SetMilliseconds(values.bestNTime);
        result.BestNAverage().SetMilliseconds(values.bestNAverage);
        result.SetCorrectionFlag(true, jkBestNTime);
        AddJuryLine(lines, ReportText(kJuryLabels[jkBestNTime]), m_openBestNTime.ToShortText(),
                    TQOR_LapTime(values.bestNTime).ToShortText());
    }
    // Figures without a jury kind: written each time, with no flag and no line.
    result.LastLapTime().SetMilliseconds(values.lastLapTime);
    result.MediumTime().SetMilliseconds(values.mediumTime);
    result.StandardDeviation().SetMilliseconds(values.standardDeviation);
    result.SetJuryAuto(lines.GetText());
}

// Writes the corrections and closes the window. Changed laps, deleted laps and the result go into
// one transaction, so the stored result stays in step with its laps. On failure a message is
// shown, the window stays open and the corrections remain in memory for another try. With an empty
// list there is nothing to write, as merging leaves at least one lap, and the window just closes.
bool TFlow_LapList::Save() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form)
        return false;
    m_saveError.clear();
    if (m_laps && m_laps->Count() > 0) {
        TBusyCursor busy;
        std::vector<TQOR_Lap *> changed;
        for (int i = 0; i < m_laps->Count(); ++i) {
            if (m_laps->GetItem(i)->IsChanged())
                changed.push_back(m_laps->GetItem(i));
        }
        // The result as it will be, applied in memory only after the commit.
        TTextList lines = m_juryLines;
        // A copy takes the new values, so a failed write leaves m_result and m_juryLines as they
        // were.
        std::unique_ptr<TQOR_Result> stored;
        if (m_result && m_changed) {
            stored = std::make_unique<TQOR_Result>(m_result->GetEngine());
            stored->Assign(*m_result);
            ApplyToResult(*stored, lines);
        }
        try {
            TSqliteTransaction transaction(m_laps->GetEngine().GetDatabase());
            for (TQOR_Lap *lap : changed) {
                // A false answer is turned into an exception, so that it leaves the block before
                // Commit just as a thrown database error does.
                if (!lap->Update())
                    throw std::runtime_error(QStringLiteral("lap %1 is no longer stored").arg(lap->GetKey()).toStdString());
            }
            for (const std::unique_ptr<TQOR_Lap> &lap : m_removed) {
                if (lap->GetKey() != 0 && !lap->Delete())
                    throw std::runtime_error(QStringLiteral("lap %1 could not be deleted").arg(lap->GetKey()).toStdString());
            }
            // A result that was stored before is stored with its laps.
            if (stored && stored->GetKey() != 0 && !stored->Update())
                throw std::runtime_error("the result is no longer stored");
            transaction.Commit();
        } catch (const std::exception &error) {
            // Nothing was written: the laps stay marked for the next try.
            for (TQOR_Lap *lap : changed)
                lap->SetChanged(true);
            m_saveError = QString::fromUtf8(error.what());
        }
        if (!m_saveError.isEmpty()) {
            ShowMessageBoxOnForm(*form, FormatCaption(GuiText(kTextSaveFailed), {m_saveError}), mkError, mbOk);
            return false;
        }
        // From here on the data is committed, so the memory may follow: the merged laps are freed
        // and the real result gets the values just stored.
        m_removed.clear();
        if (m_result && m_changed) {
            m_juryLines = lines;
            ApplyToResult(*m_result, m_juryLines);
        }
    }
    // Set before closing, as Execute discards m_changed unless it finds m_saved.
    m_saved = true;
    CloseWindow();
    return true;
}

void TFlow_LapList::CloseWindow() {
    m_done = true;
    if (TGUI_RaceLapsDlg *form = m_form.get())
        form->CloseForm();
}

// A modal Execute then answers false and leaves the result alone, whatever was corrected in
// memory.
void TFlow_LapList::Cancel() {
    m_changed = false;
    CloseWindow();
}

// Has MakeDetailLapList write the laps in memory, corrections not yet saved included, to a file
// and hands that to PrintDetailLapList. Both functions are optional; if no file comes out, a
// notice is posted instead.
void TFlow_LapList::Print() {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form || !m_laps)
        return;
    QString file;
    if (MakeDetailLapList) {
        const ITextSource *report = Environment().ReportLanguage;
        const QString title = report ? HeatTitle(m_group, m_heat, *report) : HeatTitle(m_group, m_heat, *form);
        QString driver;
        if (m_participant && m_participant->GetUser())
            driver = m_participant->GetUser()->GetDisplayName();
        file = MakeDetailLapList(title, driver, *m_laps);
    }
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        form->setEnabled(false);
        struct TEnable {
            TGUI_RaceLapsDlg *form;
            ~TEnable() { form->setEnabled(true); }
        } enable{form};
        if (PrintDetailLapList)
            PrintDetailLapList(form, file);
        return;
    }
    const TCore_PlatformServices services =
        Environment().Services ? Environment().Services() : TCore_PlatformServices();
    if (services.SystemMessages)
        services.SystemMessages->PostTextId(smInformation, QStringLiteral("Report Manager"), TextId(kTextNoReport));
}

// The first reload comes one interval, 1000 ms, after the box is ticked. Update is disabled
// meanwhile, as the timer does its work.
void TFlow_LapList::AutoUpdateToggled(bool on) {
    TGUI_RaceLapsDlg *form = m_form.get();
    if (!form)
        return;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
    form->btnUpdate->setEnabled(!on);
}

// Reloads only when the number of laps in the live result has changed, so a second without a new
// lap costs no loading. A result other than the one at opening is ignored.
void TFlow_LapList::AutoUpdateTick() {
    try {
        if (!m_participant)
            return;
        TQOR_LiveResult *result = m_participant->GetCurrentResult();
        if (!result || result != m_seenResult)
            return;
        const int count = result->GetLapList().Count();
        if (count != m_seenLapCount) {
            m_seenLapCount = count;
            LoadLaps();
        }
    } catch (const std::exception &) {
        // An exception must not leave a slot called from Qt's event loop. The timer stops first,
        // so the same failure does not come back every second.
        m_timer->stop();
        CloseWindow();
    }
}
