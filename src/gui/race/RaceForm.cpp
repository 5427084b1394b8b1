/*
 * Builds the race window: a toolbar, LED clocks, a coloured driver grid, record boxes and a
 * navigation panel. The base form creates the shared widgets, the race form adds its own buttons,
 * tree, settings, actions and menus, and then FinishCreate must run once to place and complete the
 * window. Grid data passes from a swappable source model through a caption proxy to the table,
 * where a delegate colours cells from two status columns. Several panels have no layout, so event
 * filters place their children by hand. A small output adapter forwards calls to the form and
 * copes with its absence.
 */
#include "gui/race/RaceForm.h"
#include "gui/race/RaceFormOutput.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/GridLayout.h"
#include "core/MessageBox.h"
#include "model/UserAdds.h"
#include "race/BaseRaceManager.h"
#include "race/RaceConfig.h"
#include "race/RaceResults.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kDesignWidth = 1007;
constexpr int kDesignHeight = 546;
// Default size passed to SetPlacement in FinishCreate. It is separate from the design size above,
// which sets the first size of the form and the first split between race area and navigation
// panel.
constexpr int kRaceFormDefaultWidth = 1007;
constexpr int kRaceFormDefaultHeight = 633;
constexpr int kNavPanelWidth = 270;
constexpr int kToolBarHeight = 41;
constexpr int kTimeHeight = 60;
constexpr int kStripHeight = 144;
constexpr int kMessageHeight = 53;
constexpr int kCarInfoHeight = 45;
constexpr int kButtomHeight = 205;
constexpr int kCountdownHeight = 106;
constexpr int kLedWidth = 150;
constexpr int kLedHeight = 32;
constexpr int kLedTop = 20;
// Milliseconds between two steps of the spinner. With the 30 degree step in its timer a full turn
// takes 12 ticks, so 960 ms.
constexpr int kSpinnerInterval = 80;

// The column captions of the grid, by model column.
constexpr std::array<int, kGridColumnCount> kColumnTextIds = {
    0,               // Index
    0,               // Record
    TextId(12331),   // Number
    TextId(12332),   // VehicleNr
    TextId(12333),   // Driver
    TextId(2687),    // Progress
    TextId(12334),   // Info
    TextId(12335),   // Trend
    TextId(12336),   // BestN
    TextId(12337),   // Rounds
    TextId(12338),   // RoundTime
    TextId(12339),   // AbsolutTime
    TextId(12340),   // BestTime
    TextId(12341),   // MediumTime
    TextId(12342),   // Forecast
    TextId(2696),    // Deviation
    TextId(12303),   // Transponder
    TextId(12298),   // Club
    TextId(12295),   // Country
    TextId(12343),   // PilotNumber
    TextId(2612),    // DelayFirst
    TextId(2613),    // DelayNext
    TextId(2675),    // Speed
    TextId(12466),   // Team
    TextId(12541),   // Section
    TextId(12551),   // Voltage
    TextId(12552),   // Temperatur
};

// Turns a grid column into its model index. The same number picks the entry of kColumnTextIds, so
// the enumerators and that table must keep one order; a column inserted in just one of them shifts
// the captions after it.
int Col(TGridColumn column) { return static_cast<int>(column); }

// The grid model seen through the form: the source's rows and columns with
// column captions of the form's own (the race grid model has none).
class TRaceGridProxy : public QIdentityProxyModel {
public:
    // The list is sized at once to the full column count with empty captions, so a caption can be
    // set for any valid column before the race supplies a model.
    explicit TRaceGridProxy(QObject *parent) : QIdentityProxyModel(parent), m_captions(kGridColumnCount) {}

    // Captions come from the proxy's own list for display and tool tip, so a caption cut off by a
    // narrow column can still be read in its tip. Other roles, and columns outside the list, go on
    // to the source model.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && section >= 0 && section < m_captions.size() &&
            (role == Qt::DisplayRole || role == Qt::ToolTipRole))
            return m_captions[section];
        // Rows are numbered from one: section 0 reads 1.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return section + 1;
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

    // Takes a caption for the display or edit role of a horizontal section within range and
    // refuses the rest with false, leaving the list unchanged. The signal makes attached header
    // views repaint that one section.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_captions.size() ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        m_captions[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    // Held here and not in the source model, so the captions survive when SetGridModel swaps the
    // source.
    QVector<QString> m_captions;
};

// The unlit segments of an LED display: a display behind it that shows
// every segment in the faded colour on the background, kept at its place.
class TLedShadow : public QObject {
public:
    // The filter object is a child of the lit display and goes with it, while the shadow display
    // is a sibling, owned by the same parent widget. The sibling relation is needed because
    // stackUnder works only between widgets of one parent. The lit display must already have its
    // size, position and digit count, since they are copied here.
    TLedShadow(QLCDNumber *lit, const QString &pattern) : QObject(lit), m_lit(lit) {
        // ShadowOf finds this object by exactly this name, so the two strings have to change
        // together.
        setObjectName(QStringLiteral("ledShadow"));
        m_shadow = new QLCDNumber(lit->parentWidget());
        m_shadow->setObjectName(lit->objectName() + QStringLiteral("Unlit"));
        m_shadow->setSegmentStyle(QLCDNumber::Filled);
        m_shadow->setFrameShape(QFrame::NoFrame);
        m_shadow->setDigitCount(lit->digitCount());
        // The shadow paints the background for both displays. The lit one on top is not told to
        // fill its own, so the faded segments show through between its digits.
        m_shadow->setAutoFillBackground(true);
        m_shadow->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_shadow->display(pattern);
        m_shadow->stackUnder(lit);
        m_shadow->setGeometry(lit->geometry());
        // isHidden is asked and not isVisible, because a child of a form that is not yet on screen
        // is never visible, and the shadow would then be hidden for good at construction.
        m_shadow->setVisible(!lit->isHidden());
        lit->installEventFilter(this);
    }
    QLCDNumber *Shadow() const { return m_shadow; }

protected:
    // Keeps the shadow in step with the lit display: same rectangle after a move or resize, and
    // shown or hidden along with it. The events are watched and not consumed, so the lit display
    // still handles them itself.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_lit) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                m_shadow->setGeometry(m_lit->geometry());
                break;
            // The "ToParent" events report a change of the widget's own shown state even while the
            // form is off screen, so the pair cannot drift apart before the window opens. The
            // shadow is put underneath again after being shown.
            case QEvent::ShowToParent:
                m_shadow->show();
                m_shadow->stackUnder(m_lit);
                break;
            case QEvent::HideToParent:
                m_shadow->hide();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLCDNumber *m_lit;
    QLCDNumber *m_shadow;
};

// Looks up the shadow by object name among the direct children, as TLedShadow has no Q_OBJECT to
// search by type. The static cast relies on no other direct child of an LED display using that
// name. A null display, or one without a shadow, gives null.
TLedShadow *ShadowOf(QLCDNumber *lcd) {
    QObject *shadow = lcd ? lcd->findChild<QObject *>(QStringLiteral("ledShadow"), Qt::FindDirectChildrenOnly) : nullptr;
    return static_cast<TLedShadow *>(shadow);
}

QLCDNumber *MakeLed(QWidget *box, const char *name, int digits, const QString &pattern) {
    auto *lcd = Named(new QLCDNumber(digits, box), name);
    lcd->setSegmentStyle(QLCDNumber::Filled);
    lcd->setFrameShape(QFrame::NoFrame);
    lcd->setFixedSize(kLedWidth, kLedHeight);
    // Size and position are set before the shadow is made, because its constructor copies the
    // geometry. The horizontal place is provisional; pnlTimeResize centres the display later.
    lcd->move(0, kLedTop);
    // A clock starts at zero, while a display with another pattern starts blank and is left to its
    // caller, as BuildBase does with lcdTimeDivergence.
    lcd->display(pattern == QStringLiteral("88:88:88") ? QStringLiteral("00:00:00") : QString());
    // The pointer is not kept: the display owns the shadow object as its parent, and ShadowOf
    // finds it again when colours change.
    new TLedShadow(lcd, pattern);
    return lcd;
}

QLabel *Caption(QWidget *parent, const char *name, bool bold = false) {
    auto *label = Named(new QLabel(parent), name);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QLabel *ValuePanel(QWidget *parent, const char *name) {
    auto *label = Named(new QLabel(parent), name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A record box: the value above, the driver's name below.
QGroupBox *RecordBox(QWidget *parent, const char *name, const char *valueName, const char *pilotName,
                     QLabel *&value, QLabel *&pilot) {
    auto *box = Named(new QGroupBox(parent), name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    // Both labels go back through the reference parameters, so the caller's fields point into this
    // box, and the box owns them.
    value = ValuePanel(box, valueName);
    pilot = ValuePanel(box, pilotName);
    layout->addWidget(value);
    layout->addWidget(pilot);
    return box;
}

// Setting the Window colour alone would have no effect on a plain child widget; it paints that
// colour only with autoFillBackground on.
void ColorPanel(QWidget *panel, const QColor &color) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

} // namespace

// ---- Cell colours -----------------------------------------------------------------

TRaceCellStyle RaceCellStyle(int column, int displayState, int recordMark, bool selected, int row,
                             const TRaceGridColors &colors, const TTableLineColors &lines) {
    // Decides the look of one cell without touching the model or the painter. A colour left unset
    // is invalid, and the delegate then keeps what the option already had. For a selected row the
    // background mostly stays unset, so the selection highlight shows.
    TRaceCellStyle style;
    // Rows alternate by model row: row 0 takes Line1, row 1 takes Line2, row 2 takes Line1 again.
    const QColor line = (row % 2 == 0) ? lines.Line1 : lines.Line2;
    if (!selected) {
        // States 4, 5, 6 and 8 colour the whole unselected row. The other states fall back to the
        // stripe here; of these, 2 and 7 go on to colour just the Info cell further down.
        switch (displayState) {
        case 4:
            style.Background = colors.RaceTimeOver;
            break;
        case 5:
            style.Background = colors.MediumTime;
            break;
        case 8:
            style.Background = colors.LostTime;
            break;
        case 6:
            style.Background = colors.Present;
            break;
        default:
            style.Background = line;
            break;
        }
    }
    if (column == Col(TGridColumn::Driver)) {
        // A record mark of 1 turns the driver's name red and bold, in the selected row as well.
        // Without the mark an unselected name is black, and a selected one keeps the highlight
        // text colour of the palette.
        if (recordMark == 1) {
            style.Text = QColor(0xFF, 0x00, 0x00);
            style.Bold = true;
        } else if (!selected) {
            style.Text = Qt::black;
        }
    }
    if (column == Col(TGridColumn::Info)) {
        if (displayState == 7) {
            // The lock time shows also in the selected row.
            style.Background = colors.LockTime;
            // The lock colour would be covered by the highlight in a selected row. This flag makes
            // the delegate drop the selected state for the one cell, so the rest of the row still
            // looks selected.
            style.IgnoreSelection = selected;
        } else if (!selected && displayState == 1) {
            style.Background = line;
        } else if (!selected && displayState == 2) {
            style.Background = colors.LoopPassed;
        }
    }
    return style;
}

// Replaces a one-character mark by an arrow: 0xE8 points right, 0xE9 up, 0xEA down. Empty text,
// longer text and other characters come back unchanged, so an arrow that is already there passes
// through untouched.
QString RaceTrendArrow(const QString &mark) {
    if (mark.size() != 1)
        return mark;
    switch (mark.at(0).unicode()) {
    case 0xE8:
        return QStringLiteral("\u2192");
    case 0xE9:
        return QStringLiteral("\u2191");
    case 0xEA:
        return QStringLiteral("\u2193");
    default:
        return mark;
    }
}

TRaceGridDelegate::TRaceGridDelegate(QObject *parent, TTableLineColorsProvider lines)
    : QStyledItemDelegate(parent), m_lines(std::move(lines)) {}

// Lets the base fill the option from the model and then overlays the race style. Since paint calls
// this too, the changes made here to state, brush, font and text are what ends up on screen.
void TRaceGridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QAbstractItemModel *model = index.model();
    if (!model)
        return;
    const int row = index.row();
    const int column = index.column();
    // The display state is read from the Index column of the same row, and the record mark from
    // the Record column. Both are hidden in BuildBase but have to stay in the model. Missing or
    // non-numeric data converts to 0, which gives the plain stripe.
    const int state = model->index(row, Col(TGridColumn::Index)).data().toInt();
    const int record =
        column == Col(TGridColumn::Driver) ? model->index(row, Col(TGridColumn::Record)).data().toInt() : 0;
    const bool selected = option->state & QStyle::State_Selected;
    // Both colour providers are asked again for each cell, and default colours serve when one is
    // not set. New colours therefore need a repaint and nothing else.
    const TRaceCellStyle style = RaceCellStyle(column, state, record, selected, row,
                                               m_colors ? m_colors() : TRaceGridColors(),
                                               m_lines ? m_lines() : TTableLineColors());
    // With the flag cleared, paint takes the background brush and the normal text colour for this
    // cell in place of the highlight.
    if (style.IgnoreSelection)
        option->state &= ~QStyle::State_Selected;
    if (style.Background.isValid())
        option->backgroundBrush = style.Background;
    if (style.Text.isValid()) {
        // The colour goes into both text roles, because paint chooses HighlightedText for a
        // selected row; with Text alone a red record name would lose its colour there.
        option->palette.setColor(QPalette::Text, style.Text);
        option->palette.setColor(QPalette::HighlightedText, style.Text);
    }
    if (style.Bold)
        option->font.setBold(true);
    if (column == Col(TGridColumn::Trend)) {
        option->text = RaceTrendArrow(option->text);
        option->displayAlignment = Qt::AlignCenter;
    }
}

// Draws the cell itself, background first and then text, instead of calling the base. Icons, check
// marks and a focus frame are therefore not drawn; a column that needs one has to have it added
// here.
void TRaceGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const bool selected = cell.state & QStyle::State_Selected;
    // Disabled is tested before active, so a disabled table uses its disabled colours even in the
    // active window. RunDisabled brings this about while a modal step runs.
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Active
                                                                              : QPalette::Inactive;
    if (selected)
        painter->fillRect(cell.rect, cell.palette.brush(group, QPalette::Highlight));
    else if (cell.backgroundBrush.style() != Qt::NoBrush)
        painter->fillRect(cell.rect, cell.backgroundBrush);
    // Leaves after the background is filled, so an empty cell still shows its stripe, state colour
    // or highlight.
    if (cell.text.isEmpty())
        return;
    // One pixel more than the style's focus frame margin on either side, which keeps text off the
    // cell border. Without a widget or style a margin of 3 is used.
    const int margin = cell.widget && cell.widget->style()
                           ? cell.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1
                           : 3;
    const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
    // Font and pen are restored afterwards because the view passes the same painter on to the next
    // cell.
    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, int(cell.displayAlignment) | Qt::TextSingleLine, cell.text);
    painter->restore();
}

// ---- The spinner ------------------------------------------------------------------

TGUI_ProgressSpinner::TGUI_ProgressSpinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kSpinnerInterval);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Advances by 30 degrees and wraps at a full turn: 330 becomes 0. The angle thus stays
        // within 0 to 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    setFixedSize(sizeHint());
}

// Records the wish to run; whether the timer really ticks is settled in UpdateTimer. A spinner
// switched on while hidden starts once it is shown.
void TGUI_ProgressSpinner::SetRunning(bool running) {
    m_running = running;
    UpdateTimer();
}

bool TGUI_ProgressSpinner::IsAnimating() const { return m_timer->isActive(); }

// The timer runs only while the spinner is both switched on and visible, so a hidden one costs no
// wake-ups. A timer already active is left alone, since starting it again would restart its
// interval.
void TGUI_ProgressSpinner::UpdateTimer() {
    if (m_running && isVisible()) {
        if (!m_timer->isActive())
            m_timer->start();
    } else {
        m_timer->stop();
    }
}

// The base handler comes first, then the timer is checked again against the new visibility.
// hideEvent does the same in the other direction.
void TGUI_ProgressSpinner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    UpdateTimer();
}

void TGUI_ProgressSpinner::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    UpdateTimer();
}

void TGUI_ProgressSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 4 pixels taken off leave room for the 2.5 pixel pen, half of which lies outside the
    // ellipse.
    const int side = std::min(width(), height()) - 4;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen track(palette().color(QPalette::Mid), 2.5);
    painter.setPen(track);
    painter.drawEllipse(box);
    QPen arc(palette().color(QPalette::Highlight), 2.5);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt measures arc angles in sixteenths of a degree, counter-clockwise. The minus sign
    // therefore makes the arc turn clockwise as m_angle grows: 90 gives a start of -1440. The arc
    // covers 100 degrees of the track.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

// ---- TGUI_BaseRaceDlg ---------------------------------------------------------------

TGUI_BaseRaceDlg::TGUI_BaseRaceDlg(const TDialogEnvironment &env)
    : TGUI_BaseFormDlg(env), m_emptyModel(std::make_unique<TRace_RaceGridModel>()) {
    setObjectName(QStringLiteral("TGUI_BaseRaceDlg"));
    resize(kDesignWidth, kDesignHeight);
    // Without a program folder the file name stays unset, and FinishCreate then creates no layout
    // keeper, so column layouts are neither loaded nor stored through it.
    if (!env.ProgramFolder.isEmpty())
        m_gridLayoutFile = GridLayoutFileName(env.ProgramFolder, QStringLiteral("MainRace.ini"));
    // Only the shared widgets are built here. The derived constructor has to add its own and then
    // call FinishCreate, because virtual calls made from this constructor would not reach the
    // derived overrides.
    BuildBase();
}

// If the close already saved, the pending flag is down and the first call does nothing. The keeper
// has to go here, while the table it watches still exists; the child widgets are freed later, by
// the base destructor.
TGUI_BaseRaceDlg::~TGUI_BaseRaceDlg() {
    // Freed without being closed: the saves of the close happen now.
    SaveLayoutOnce();
    // The keeper would store again when it goes.
    delete m_layoutKeeper;
    m_layoutKeeper = nullptr;
}

// Creates the widget tree from the top down: tool bar, then a splitter with the race area on the
// left and the navigation panel on the right. Captions are mostly left to ApplyLanguageTags.
// pnlTop, pnlRaceSettings and the tool bar get no content of their own here; the derived form
// fills them.
void TGUI_BaseRaceDlg::BuildBase() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Tool bar.
    pnlToolBar = Named(new QWidget(this), "pnlToolBar");
    pnlToolBar->setFixedHeight(kToolBarHeight);
    auto *toolLayout = new QHBoxLayout(pnlToolBar);
    toolLayout->setContentsMargins(4, 4, 4, 4);
    toolLayout->setSpacing(4);
    // The stretch divides the tool bar: buttons inserted before it stand at the left, a button
    // added after it stands at the right end. BuildRaceControls relies on this.
    toolLayout->addStretch();
    root->addWidget(pnlToolBar);

    cxSplitter = Named(new QSplitter(Qt::Horizontal, this), "cxSplitter");
    cxSplitter->setChildrenCollapsible(false);
    root->addWidget(cxSplitter, 1);

    // ---- the race area
    pnlRace = Named(new QWidget(cxSplitter), "pnlRace");
    auto *raceLayout = new QVBoxLayout(pnlRace);
    raceLayout->setContentsMargins(0, 0, 0, 0);
    raceLayout->setSpacing(0);

    // Time displays: laid out by pnlTimeResize.
    pnlTime = Named(new QWidget(pnlRace), "pnlTime");
    pnlTime->setFixedHeight(kTimeHeight);
    pnlTime->setMinimumWidth(0);
    gbRaceTime = Named(new QGroupBox(pnlTime), "gbRaceTime");
    gbRemainingTime = Named(new QGroupBox(pnlTime), "gbRemainingTime");
    gbCurrentTime = Named(new QGroupBox(pnlTime), "gbCurrentTime");
    pnlTimeSchedule = Named(new QWidget(pnlTime), "pnlTimeSchedule");
    gbTimeSchedule = Named(new QGroupBox(pnlTimeSchedule), "gbTimeSchedule");
    const QString clockPattern = QStringLiteral("88:88:88");
    lcdRaceTime = MakeLed(gbRaceTime, "lcdRaceTime", 8, clockPattern);
    lcdRemainingTime = MakeLed(gbRemainingTime, "lcdRemainingTime", 8, clockPattern);
    lcdCurrentTime = MakeLed(gbCurrentTime, "lcdCurrentTime", 8, clockPattern);
    // One digit more than the clocks, so that a sign fits in front of the time. MakeLed leaves
    // this pattern blank, hence the explicit zero text with a leading space in the place of the
    // sign.
    lcdTimeDivergence = MakeLed(gbTimeSchedule, "lcdTimeDivergence", 9, QStringLiteral("888:88:88"));
    lcdTimeDivergence->display(QStringLiteral(" 00:00:00"));
    raceLayout->addWidget(pnlTime);

    // The grid.
    Panel5 = Named(new QWidget(pnlRace), "Panel5");
    auto *gridLayout = new QVBoxLayout(Panel5);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    pnlRaceHeader = Named(new QWidget(Panel5), "pnlRaceHeader");
    auto *headerLayout = new QHBoxLayout(pnlRaceHeader);
    headerLayout->setContentsMargins(4, 2, 4, 2);
    pnlHeader6 = Caption(pnlRaceHeader, "pnlHeader6", true);
    btnFieldSelection = Named(new QToolButton(pnlRaceHeader), "btnFieldSelection");
    btnFieldSelection->setText(QStringLiteral("\u2630"));
    headerLayout->addWidget(pnlHeader6, 1);
    headerLayout->addWidget(btnFieldSelection);
    gridLayout->addWidget(pnlRaceHeader);

    cxGridRace = Named(new QWidget(Panel5), "cxGridRace");
    auto *tableLayout = new QVBoxLayout(cxGridRace);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    cxRaceTable = Named(new QTableView(cxGridRace), "cxRaceTable");
    cxRaceTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxRaceTable->setSelectionMode(QAbstractItemView::SingleSelection);
    cxRaceTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxRaceTable->setContextMenuPolicy(Qt::CustomContextMenu);
    cxRaceTable->setWordWrap(false);
    cxRaceTable->setSortingEnabled(false);
    cxRaceTable->verticalHeader()->hide();
    cxRaceTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxRaceTable->verticalHeader()->setDefaultSectionSize(cxRaceTable->fontMetrics().height() + 6);
    cxRaceTable->horizontalHeader()->setSectionsMovable(true);
    cxRaceTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    cxRaceTable->horizontalHeader()->setHighlightSections(false);
    // The table keeps this proxy as its model for good; only the source behind it is exchanged.
    // The empty model serves as source until SetGridModel is given a real one, so the columns
    // exist before any race does.
    m_gridProxy = new TRaceGridProxy(this);
    m_gridProxy->setSourceModel(m_emptyModel.get());
    cxRaceTable->setModel(m_gridProxy);
    // Stripe colours are known from the environment now, while the race colours arrive later
    // through SetGridColors.
    m_delegate = new TRaceGridDelegate(cxRaceTable, Environment().TableLineColors);
    cxRaceTable->setItemDelegate(m_delegate);
    SetColumnTextIds(cxRaceTable, QList<int>(kColumnTextIds.begin(), kColumnTextIds.end()));
    // Columns hidden at design; Deviation stands after Section.
    QHeaderView *header = cxRaceTable->horizontalHeader();
    // Hiding affects the view alone. The delegate goes on reading Index and Record from the model
    // for the colours.
    header->setSectionHidden(Col(TGridColumn::Index), true);
    header->setSectionHidden(Col(TGridColumn::Record), true);
    header->setSectionHidden(Col(TGridColumn::BestN), true);
    // moveSection takes visual positions and not model columns, hence the two lookups. With the
    // order of kColumnTextIds, Deviation moves from position 15 to 24; the columns between shift
    // left by one, which leaves Section at 23, directly before it.
    header->moveSection(header->visualIndex(Col(TGridColumn::Deviation)),
                        header->visualIndex(Col(TGridColumn::Section)));
    tableLayout->addWidget(cxRaceTable);
    gridLayout->addWidget(cxGridRace, 1);
    raceLayout->addWidget(Panel5, 1);

    // The correction-panel strip: panels, finished cars, records.
    Panel4 = Named(new QWidget(pnlRace), "Panel4");
    // The strip has a fixed height of 144. The car line takes 45 and the record boxes 53, which
    // leaves 46 for the correction panels at the top; changing one of these heights changes that
    // remainder.
    Panel4->setFixedHeight(kStripHeight);
    auto *stripLayout = new QVBoxLayout(Panel4);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->setSpacing(0);
    cxGroupBox5 = Named(new QWidget(Panel4), "cxGroupBox5");
    auto *correctionLayout = new QHBoxLayout(cxGroupBox5);
    correctionLayout->setContentsMargins(0, 0, 2, 0);
    correctionLayout->setSpacing(2);
    pnlCorrenction = Named(new QWidget(cxGroupBox5), "pnlCorrenction");
    btnPanelSelection = Named(new QPushButton(cxGroupBox5), "btnPanelSelection");
    btnPanelSelection->setFixedWidth(24);
    btnPanelSelection->setText(QStringLiteral("\u2026"));
    btnPanelSelection->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    correctionLayout->addWidget(pnlCorrenction, 1);
    correctionLayout->addWidget(btnPanelSelection);
    stripLayout->addWidget(cxGroupBox5, 1);

    pnlCarInfo = Named(new QWidget(Panel4), "pnlCarInfo");
    pnlCarInfo->setFixedHeight(kCarInfoHeight);
    auto *carLayout = new QVBoxLayout(pnlCarInfo);
    carLayout->setContentsMargins(4, 2, 4, 2);
    carLayout->setSpacing(0);
    pnlHeader8 = Caption(pnlCarInfo, "pnlHeader8", true);
    pnlCarNumbers = Caption(pnlCarInfo, "pnlCarNumbers");
    carLayout->addWidget(pnlHeader8);
    carLayout->addWidget(pnlCarNumbers, 1);
    stripLayout->addWidget(pnlCarInfo);

    // Record boxes: laid out with the time boxes (pnlTimeResize).
    pnlMessage = Named(new QWidget(Panel4), "pnlMessage");
    pnlMessage->setFixedHeight(kMessageHeight);
    pnlRecord1Text = RecordBox(pnlMessage, "pnlRecord1Text", "pnlTrackHeatRecord", "pnlPilot1",
                               pnlTrackHeatRecord, pnlPilot1);
    pnlRecord2Text = RecordBox(pnlMessage, "pnlRecord2Text", "pnlTrackLapRecord", "pnlPilot2",
                               pnlTrackLapRecord, pnlPilot2);
    pnlRecord3Text = RecordBox(pnlMessage, "pnlRecord3Text", "pnlDayHeatRecord", "pnlPilot3",
                               pnlDayHeatRecord, pnlPilot3);
    // Built by hand and not with RecordBox, because this box also holds a reject button beside its
    // two labels. The button's panel starts hidden.
    pnlRecord4Text = Named(new QGroupBox(pnlMessage), "pnlRecord4Text");
    {
        auto *layout = new QHBoxLayout(pnlRecord4Text);
        layout->setContentsMargins(4, 2, 4, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        pnlDayLapRecord = ValuePanel(pnlRecord4Text, "pnlDayLapRecord");
        pnlPilot4 = ValuePanel(pnlRecord4Text, "pnlPilot4");
        texts->addWidget(pnlDayLapRecord);
        texts->addWidget(pnlPilot4);
        layout->addLayout(texts, 1);
        pnlRejectRecord = Named(new QWidget(pnlRecord4Text), "pnlRejectRecord");
        auto *rejectLayout = new QHBoxLayout(pnlRejectRecord);
        rejectLayout->setContentsMargins(0, 0, 0, 0);
        btnRejectRecord = Named(new QPushButton(pnlRejectRecord), "btnRejectRecord");
        btnRejectRecord->setText(QStringLiteral("\u2715"));
        btnRejectRecord->setFixedWidth(24);
        rejectLayout->addWidget(btnRejectRecord);
        layout->addWidget(pnlRejectRecord);
        pnlRejectRecord->hide();
    }
    ColorPanel(pnlDayLapRecord, QColor(0xF0, 0xF1, 0xF5));
    ColorPanel(pnlPilot4, QColor(0xF0, 0xF1, 0xF5));
    stripLayout->addWidget(pnlMessage);
    raceLayout->addWidget(Panel4);

    // ---- the navigation panel
    pnlSettings = Named(new QWidget(cxSplitter), "pnlSettings");
    pnlSettings->setMinimumWidth(120);
    auto *settingsLayout = new QVBoxLayout(pnlSettings);
    settingsLayout->setContentsMargins(2, 0, 0, 0);
    settingsLayout->setSpacing(2);
    pnlTop = Named(new QWidget(pnlSettings), "pnlTop");
    auto *topLayout = new QVBoxLayout(pnlTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(2);
    settingsLayout->addWidget(pnlTop, 1);

    pnlExtended = Named(new QWidget(pnlSettings), "pnlExtended");
    pnlExtended->hide();
    settingsLayout->addWidget(pnlExtended);

    // Countdown panel: laid out by pnlCountdownResize.
    pnlCountdown = Named(new QWidget(pnlSettings), "pnlCountdown");
    pnlCountdown->setFixedHeight(kCountdownHeight);
    {
        auto *layout = new QVBoxLayout(pnlCountdown);
        layout->setContentsMargins(0, 0, 0, 0);
        pnlHeader4 = Named(new QGroupBox(pnlCountdown), "pnlHeader4");
        layout->addWidget(pnlHeader4);
        lCountdown = Caption(pnlHeader4, "lCountdown");
        lCountdownValue = Caption(pnlHeader4, "lCountdownValue", true);
        QFont big = lCountdownValue->font();
        big.setPointSizeF(big.pointSizeF() * 1.6);
        lCountdownValue->setFont(big);
        lCountdownValue->setText(QStringLiteral("03:00"));
        lCountdownTime = Caption(pnlHeader4, "lCountdownTime");
        sedtCountdown = Named(new QSpinBox(pnlHeader4), "sedtCountdown");
        // The longest value, 3600 seconds, is the case CountdownText is written for; a wider range
        // would need a look at that text too.
        sedtCountdown->setRange(1, 3600);
        sedtCountdown->setValue(180);
        btnStartCountdown = Named(new QPushButton(pnlHeader4), "btnStartCountdown");
        btnStopCountdown = Named(new QPushButton(pnlHeader4), "btnStopCountdown");
        btnInterruptCountdown = Named(new QPushButton(pnlHeader4), "btnInterruptCountdown");
    }
    // Connected after the value was set to 180, so that change does not reach the label. This is
    // why the label was given its matching text "03:00" by hand above.
    connect(sedtCountdown, &QSpinBox::valueChanged, this, [this](int seconds) { ShowCountdownValue(seconds); });
    pnlCountdown->hide();
    settingsLayout->addWidget(pnlCountdown);

    pnlButtom = Named(new QWidget(pnlSettings), "pnlButtom");
    pnlButtom->setMinimumHeight(kButtomHeight);
    auto *buttomLayout = new QVBoxLayout(pnlButtom);
    buttomLayout->setContentsMargins(0, 0, 0, 0);
    buttomLayout->setSpacing(2);
    pnlHeader2 = Named(new QGroupBox(pnlButtom), "pnlHeader2");
    {
        auto *layout = new QVBoxLayout(pnlHeader2);
        layout->setContentsMargins(2, 2, 2, 2);
        pnlRaceSettings = Named(new QWidget(pnlHeader2), "pnlRaceSettings");
        layout->addWidget(pnlRaceSettings);
    }
    buttomLayout->addWidget(pnlHeader2);
    pnlHeader5 = Named(new QGroupBox(pnlButtom), "pnlHeader5");
    {
        auto *layout = new QHBoxLayout(pnlHeader5);
        layout->setContentsMargins(4, 2, 4, 2);
        iUptodate = Named(new QLabel(pnlHeader5), "iUptodate");
        iUptodate->setText(QStringLiteral("\u2714"));
        QPalette green = iUptodate->palette();
        green.setColor(QPalette::WindowText, QColor(0x20, 0x90, 0x30));
        iUptodate->setPalette(green);
        aProgress = Named(new TGUI_ProgressSpinner(pnlHeader5), "aProgress");
        // Spinner and check mark share one place in the row; ShowReportProgress swaps them, and
        // the form starts with the check mark.
        aProgress->hide();
        pnlProgressStep = Caption(pnlHeader5, "pnlProgressStep");
        layout->addWidget(iUptodate);
        layout->addWidget(aProgress);
        layout->addWidget(pnlProgressStep, 1);
    }
    buttomLayout->addWidget(pnlHeader5);
    settingsLayout->addWidget(pnlButtom);

    // Only the race area grows with the window; the navigation panel keeps its width until the
    // user moves the splitter. The start sizes are 737 and 270.
    cxSplitter->setStretchFactor(0, 1);
    cxSplitter->setStretchFactor(1, 0);
    cxSplitter->setSizes({kDesignWidth - kNavPanelWidth, kNavPanelWidth});

    // These panels place their children by code or influence that placement, so their events go
    // through eventFilter. A panel that is placed by hand but not watched would keep its children
    // at old positions after a resize.
    for (QWidget *panel : {pnlTime, pnlCountdown, pnlTimeSchedule, pnlMessage, static_cast<QWidget *>(gbTimeSchedule)})
        panel->installEventFilter(this);

    // Colours the displays and their shadows from the current members. It has to follow the
    // creation of the displays, as it goes over all four.
    ApplyLedSettings(m_ledContrast, m_ledColor, m_ledBackground);
}

// Second half of construction, to be called once the derived class has made its controls. The flag
// turns a repeated call into a no-op, so columns and splitter are not rearranged twice.
void TGUI_BaseRaceDlg::FinishCreate() {
    if (m_created)
        return;
    m_created = true;
    SetPlacement(DialogIds::QualyRace, kRaceFormDefaultWidth, kRaceFormDefaultHeight);
    FormCreate();
    if (TCore_RaceConfig *config = Environment().RaceConfig; config && config->NavPanelWidth > 0) {
        // The splitter may not have its final width yet, so the total is raised to leave the race
        // area at least 200. With a stored width of 300 and a splitter 100 wide the total is 500,
        // shared as 200 and 300. QSplitter then scales these numbers to its real width.
        const int total = std::max(cxSplitter->width(), config->NavPanelWidth + 200);
        cxSplitter->setSizes({total - config->NavPanelWidth, config->NavPanelWidth});
    }
    if (!m_gridLayoutFile.isEmpty()) {
        m_layoutKeeper = new TGridLayoutKeeper(this, Environment().Services);
        m_layoutKeeper->Add(cxRaceTable, m_gridLayoutFile);
    }
    QHeaderView *header = cxRaceTable->horizontalHeader();
    // Puts Index first and Number second whatever order the columns have by now. Index has to move
    // first: the lookup for Number must see the order after that move. As Index is hidden at
    // design, Number is then the leftmost of the columns normally seen.
    header->moveSection(header->visualIndex(Col(TGridColumn::Index)), 0);
    header->moveSection(header->visualIndex(Col(TGridColumn::Number)), 1);
    pnlTimeResize();
    pnlCountdownResize();
}

void TGUI_BaseRaceDlg::ApplyLanguageTags() {
    SetTextId(gbRaceTime, TextId(12346));
    SetTextId(gbCurrentTime, TextId(12347));
    SetTextId(gbRemainingTime, TextId(12348));
    SetTextId(pnlHeader2, TextId(2662));
    SetTextId(pnlRecord1Text, TextId(2657));
    SetTextId(pnlRecord2Text, TextId(2658));
    SetTextId(pnlRecord3Text, TextId(2659));
    SetTextId(pnlRecord4Text, TextId(2660));
    SetTextId(pnlHeader4, TextId(2670));
    SetTextId(lCountdown, TextId(2671));
    SetTextId(lCountdownTime, TextId(2672));
    SetTextId(btnStartCountdown, TextId(2673));
    SetTextId(btnStopCountdown, TextId(2674));
    SetTextId(btnInterruptCountdown, TextId(2683));
    SetTextId(pnlHeader5, TextId(2676));
    SetTextId(pnlProgressStep, TextId(12505));
    SetTextId(gbTimeSchedule, TextId(2677));
    SetTextId(pnlHeader6, TextId(2678));
    SetTextId(pnlHeader8, TextId(2682));
    btnPanelSelection->setToolTip(QStringLiteral(" "));
    SetTextId(btnPanelSelection, TextId(18000));
    SetColumnTextIds(cxRaceTable, QList<int>(kColumnTextIds.begin(), kColumnTextIds.end()));
}

void TGUI_BaseRaceDlg::AfterFormClosed() { SaveLayoutOnce(); }

// Stores column layout and navigation width once per showing. showEvent raises the flag and this
// method lowers it, so a form that is closed and then freed does not write twice.
void TGUI_BaseRaceDlg::SaveLayoutOnce() {
    if (!m_savePending)
        return;
    m_savePending = false;
    // Only when it changed since the keeper stored it as the form hid.
    if (m_layoutKeeper)
        m_layoutKeeper->SaveAll(true);
    // Reads the width from the live panel, so this must run before the child widgets are gone; the
    // destructor calls it early enough.
    if (TCore_RaceConfig *config = Environment().RaceConfig)
        config->SetNavPanelWidth(pnlSettings->width());
    // The position: the base saves it at the close; a form freed while on
    // screen has it saved by the base's destruction.
}

void TGUI_BaseRaceDlg::showEvent(QShowEvent *event) {
    // A form shown again after a close keeps what it shows until it is
    // closed once more.
    m_savePending = true;
    TGUI_BaseFormDlg::showEvent(event);
    // The base handler runs first. After it the hand-placed panels are laid out from their current
    // sizes, so the form does not appear with positions computed during construction.
    pnlTimeResize();
    pnlCountdownResize();
}

// Reacts to size and visibility changes of the watched panels and lets the events continue to
// their widgets. Resizes of panels unknown here are offered to HandlePanelResize, through which a
// derived form lays out its own.
bool TGUI_BaseRaceDlg::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Resize:
        // Both panels lead to the same method, since the time boxes and the record boxes are
        // placed together.
        if (watched == pnlTime || watched == pnlMessage) {
            pnlTimeResize();
        } else if (watched == pnlCountdown) {
            pnlCountdownResize();
        } else if (watched == gbTimeSchedule) {
            lcdTimeDivergence->move(std::max(0, (gbTimeSchedule->width() - lcdTimeDivergence->width()) / 2),
                                    kLedTop);
        } else if (HandlePanelResize(watched)) {
            return false;
        }
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
        // Showing or hiding the schedule changes whether the other three boxes take thirds or
        // quarters of the width, so they are placed anew.
        if (watched == pnlTimeSchedule)
            pnlTimeResize();
        break;
    default:
        break;
    }
    return TGUI_BaseFormDlg::eventFilter(watched, event);
}

// Shares the panel among three time boxes and, if not hidden, the schedule. At a width of 737 a
// quarter is (737 - 15) / 4 = 180: three boxes end at 540 and the schedule gets the remaining 197.
// With the schedule hidden the boxes are (737 - 12) / 3 = 241 wide.
void TGUI_BaseRaceDlg::pnlTimeResize() {
    const int width = pnlTime->width();
    const int height = pnlTime->height();
    const int quarter = std::max(0, (width - 15) / 4);
    const int boxWidth = pnlTimeSchedule->isHidden() ? std::max(0, (width - 12) / 3) : quarter;
    int left = 0;
    for (QGroupBox *box : {gbRaceTime, gbRemainingTime, gbCurrentTime}) {
        box->setGeometry(left, 0, boxWidth, height);
        left += boxWidth;
    }
    // Takes what is left instead of a computed quarter, so the rounding of the division leaves no
    // gap at the right.
    pnlTimeSchedule->setGeometry(left, 0, std::max(0, width - left), height);
    gbTimeSchedule->setGeometry(0, 0, pnlTimeSchedule->width(), height);
    // Centres the displays in their boxes. This has to come after the boxes have their new
    // geometry, as their widths are read here; the move also carries the shadows along through
    // their event filter.
    for (QLCDNumber *lcd : {lcdRaceTime, lcdRemainingTime, lcdCurrentTime, lcdTimeDivergence}) {
        const QWidget *box = lcd->parentWidget();
        lcd->move((box->width() - lcd->width()) / 2, kLedTop);
    }

    // The record boxes below take quarters whatever the time boxes do.
    left = 0;
    const int messageHeight = pnlMessage->height();
    for (QGroupBox *box : {pnlRecord1Text, pnlRecord2Text, pnlRecord3Text}) {
        box->setGeometry(left, 0, quarter, messageHeight);
        left += quarter;
    }
    // The first three boxes use the quarter computed from the time panel, and the last one fills
    // the rest of the message panel. The two panels are equally wide because both span pnlRace,
    // whose layouts on the way have no side margins.
    pnlRecord4Text->setGeometry(left, 0, std::max(0, pnlMessage->width() - left), messageHeight);
}

// Three equal buttons with 12 pixels before, between and after them, hence the 48. At a width of
// 270 each is 74 wide, standing at 12, 98 and 184; the last ends at 258.
void TGUI_BaseRaceDlg::pnlCountdownResize() {
    const int w = std::max(0, (pnlCountdown->width() - 48) / 3);
    const int buttonTop = 70;
    const int buttonHeight = 26;
    btnStartCountdown->setGeometry(12, buttonTop, w, buttonHeight);
    btnStopCountdown->setGeometry(w + 24, buttonTop, w, buttonHeight);
    btnInterruptCountdown->setGeometry(2 * w + 36, buttonTop, w, buttonHeight);
    // The two columns are inner / 2 and inner - inner / 2, so an odd width loses no pixel. The
    // spin box is limited to 90 however wide its column becomes.
    const int inner = std::max(0, pnlHeader4->width() - 24);
    lCountdown->setGeometry(12, 20, inner / 2, 20);
    lCountdownValue->setGeometry(12, 40, inner / 2, 28);
    lCountdownTime->setGeometry(12 + inner / 2, 20, inner - inner / 2, 20);
    sedtCountdown->setGeometry(12 + inner / 2, 42, std::min(90, inner - inner / 2), 24);
}

// Exchanges check mark and spinner, so just one of them shows. Switching off also replaces the
// last step text by a closing one, while switching on leaves the text to SetReportProgressStep.
void TGUI_BaseRaceDlg::ShowReportProgress(bool state) {
    aProgress->setVisible(state);
    aProgress->SetRunning(state);
    iUptodate->setVisible(!state);
    if (!state)
        pnlProgressStep->setText(GetText(TextId(12506)));
}

void TGUI_BaseRaceDlg::SetReportProgressStep(const QString &text) { pnlProgressStep->setText(text); }

// Negative times read as zero. Hours are padded to two digits but not cut: 3661 gives "01:01:01"
// and 360000 gives "100:00:00", nine characters, which ShowSeconds has to shorten.
QString TGUI_BaseRaceDlg::ClockText(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    // The casts match the format: int64_t is not long long on every platform, and a mismatched
    // argument would be undefined behaviour.
    return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

void TGUI_BaseRaceDlg::ShowSeconds(QLCDNumber *lcd, int64_t seconds) {
    if (!lcd)
        return;
    QString text = ClockText(seconds);
    // Hours beyond what the display holds keep their lowest digits.
    if (text.size() > lcd->digitCount())
        text = text.right(lcd->digitCount());
    lcd->display(text);
}

// A plus sign becomes a space, so "+00:01:30" shows as " 00:01:30" and a minus stays visible. The
// space is put in after trimming, otherwise it would be removed again. Text too long for the
// display loses characters at the left, its sign first.
void TGUI_BaseRaceDlg::ShowDivergence(const QString &text) {
    QString shown = text.trimmed();
    if (shown.startsWith(u'+'))
        shown[0] = u' ';
    lcdTimeDivergence->display(shown.right(lcdTimeDivergence->digitCount()));
}

QString TGUI_BaseRaceDlg::CountdownText(int seconds) {
    // Whole minutes, the hour included: the longest countdown, 3600 s,
    // reads "60:00" and not "00:00".
    const int s = std::max(0, seconds);
    return QString::asprintf("%.2d:%.2d", s / 60, s % 60);
}

void TGUI_BaseRaceDlg::ShowCountdownValue(int seconds) { lCountdownValue->setText(CountdownText(seconds)); }

// Mixes lit and background colour per channel. The share of the lit colour runs from 0.05 at
// contrast 9 to 0.455 at contrast 0; adding 0.5 before the cast rounds. Black on white gives a
// channel value of 242 at contrast 9 and 139 at contrast 0.
QColor TGUI_BaseRaceDlg::UnlitSegmentColor(int contrast, const QColor &colour, const QColor &background) {
    // Contrast 9 shows the unlit segments barely; every step less shows
    // them a little stronger.
    const int level = std::clamp(contrast, 0, 9);
    const double share = 0.05 + (9 - level) * 0.045;
    auto mix = [share](int lit, int back) { return static_cast<int>(back + (lit - back) * share + 0.5); };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
                  mix(colour.blue(), background.blue()));
}

void TGUI_BaseRaceDlg::ColorLed(QLCDNumber *lcd, const QColor &lit) {
    QPalette palette = lcd->palette();
    // The Filled style draws raised segments with edges in Light and Dark. One colour for the
    // three roles makes the digits look flat.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Light, QPalette::Dark})
        palette.setColor(role, lit);
    palette.setColor(QPalette::Window, m_ledBackground);
    lcd->setPalette(palette);
    if (TLedShadow *shadow = ShadowOf(lcd)) {
        QPalette unlit = shadow->Shadow()->palette();
        // The faded colour comes from the configured LED colour and not from the lit argument. The
        // remaining time can therefore turn red while its unlit segments still match the other
        // clocks.
        const QColor faded = UnlitSegmentColor(m_ledContrast, m_ledColor, m_ledBackground);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Light, QPalette::Dark})
            unlit.setColor(role, faded);
        unlit.setColor(QPalette::Window, m_ledBackground);
        shadow->Shadow()->setPalette(unlit);
    }
}

// Translates the stored settings for the overload that applies them. The stored contrast counts
// from one, so 10 becomes 9, and values out of range are clamped there.
void TGUI_BaseRaceDlg::ApplyLedSettings(const TCore_RaceConfig &config) {
    const auto colour = [](const QString &text, const QColor &fallback) {
        if (text.trimmed().isEmpty())
            return fallback;
        const int32_t value = HtmlColorToColor(text);
        // The converted value holds red in its lowest byte, then green, then blue: 0x0000FF is
        // pure red. QColor wants the channels apart and in that order.
        return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    };
    ApplyLedSettings(config.LedContrast - 1, colour(config.LedColor, Qt::black), colour(config.LedBackground, Qt::white));
}

QDoubleSpinBox *TGUI_BaseRaceDlg::NewLockTimeEdit(QWidget *parent) {
    auto *spin = Named(new QDoubleSpinBox(parent), "sedtOffTime");
    spin->setDecimals(1);
    spin->setRange(0.5, 50.0);
    spin->setSingleStep(0.1);
    spin->setValue(10.0);
    // Changed by its spin buttons only; Page Up/Down give the fast step of
    // 1 s.
    if (auto *edit = spin->findChild<QLineEdit *>())
        edit->setReadOnly(true);
    spin->setKeyboardTracking(false);
    return spin;
}

QTimeEdit *TGUI_BaseRaceDlg::NewRaceTimeEdit(QWidget *parent) {
    auto *edit = Named(new QTimeEdit(parent), "tedtRaceTime");
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return edit;
}

// Runs a step with the form disabled, so the user cannot act on it meanwhile, and restores it
// afterwards. The form is held by a QPointer because it may be freed while the step runs.
void TGUI_BaseRaceDlg::RunDisabled(const std::function<void()> &run) {
    QPointer<TGUI_BaseRaceDlg> form = this;
    // Remembered for nested calls: if a step asks a question through AskYesNo, the inner call
    // finds the form already disabled and leaves it so until the outer call ends.
    const bool wasEnabled = isEnabled();
    // Disabling the form disables every window it owns as well, a file
    // dialog made for the step included: that dialog would then take no key
    // and no click while it holds the whole program. The form's windows
    // that were enabled stay so.
    QList<QPointer<QWidget>> windows;
    // The list has to be taken before the form is disabled; afterwards its windows would report
    // themselves disabled and none would be collected.
    for (QWidget *child : findChildren<QWidget *>())
        if (child->isWindow() && child->isEnabled())
            windows.append(child);
    setEnabled(false);
    for (const QPointer<QWidget> &window : windows)
        if (window)
            window->setEnabled(true);
    // A scope guard restores the form on every way out, an exception from the step included. It
    // does nothing if the form is gone or was disabled to begin with.
    auto enable = qScopeGuard([form, wasEnabled] {
        if (form && wasEnabled)
            form->setEnabled(true);
    });
    run();
}

// Asks with the form disabled. Only an explicit yes gives true; any other result of the box counts
// as no.
bool TGUI_BaseRaceDlg::AskYesNo(const QString &text) {
    int answer = mrNo;
    RunDisabled([&] { answer = ShowMessageBoxOnForm(*this, text, mkConfirmation, mbYes | mbNo); });
    return answer == mrYes;
}

// Stores the settings first and then recolours, since ColorLed reads contrast, colour and
// background from the members. Contrast is held within 0 to 9, and an invalid colour falls back to
// black digits or a white background.
void TGUI_BaseRaceDlg::ApplyLedSettings(int contrast, const QColor &colour, const QColor &background) {
    m_ledContrast = std::clamp(contrast, 0, 9);
    m_ledColor = colour.isValid() ? colour : QColor(Qt::black);
    m_ledBackground = background.isValid() ? background : QColor(Qt::white);
    for (QLCDNumber *lcd : {lcdRaceTime, lcdCurrentTime, lcdTimeDivergence})
        ColorLed(lcd, m_ledColor);
    // The remaining time is treated apart so that it stays red, when mode 1 is on, through a
    // change of the LED settings.
    ColorLed(lcdRemainingTime, m_remainingRed ? QColor(0xFF, 0x00, 0x00) : m_ledColor);
}

// Mode 1 turns the remaining time red, any other mode gives it the common LED colour. The choice
// is kept in a member for ApplyLedSettings to use later.
void TGUI_BaseRaceDlg::SetRemainingTimeMode(int mode) {
    m_remainingRed = mode == 1;
    ColorLed(lcdRemainingTime, m_remainingRed ? QColor(0xFF, 0x00, 0x00) : m_ledColor);
}

// Null means no race model: the empty one then takes its place behind the proxy, so the table
// keeps its columns and shows no stale rows.
void TGUI_BaseRaceDlg::SetGridModel(TRace_RaceGridModel *model) {
    m_model = model;
    TRace_RaceGridModel *source = model ? model : m_emptyModel.get();
    // Setting a source resets the proxy, which costs the view its selection, so a repeated call
    // with the same model is skipped.
    if (m_gridProxy->sourceModel() != source)
        m_gridProxy->setSourceModel(source);
}

TRace_RaceGridModel *TGUI_BaseRaceDlg::GridModel() const { return m_model.data(); }

void TGUI_BaseRaceDlg::SetGridColors(TRaceGridColorsProvider colors) {
    m_delegate->SetColors(std::move(colors));
    // The delegate fetches colours while painting, so a repaint of the viewport is enough to show
    // the new ones.
    cxRaceTable->viewport()->update();
}

// ---- TGUI_RaceDlg -------------------------------------------------------------------

TGUI_RaceDlg::TGUI_RaceDlg(const TDialogEnvironment &env) : TGUI_BaseRaceDlg(env) {
    setObjectName(QStringLiteral("TGUI_RaceDlg"));
    // The order matters: the controls must exist before FinishCreate completes the form. The
    // dashes for race mode and rating scheme are set last and stand until real values arrive.
    BuildRaceControls();
    FinishCreate();
    lRaceMode->setText(QStringLiteral("-"));
    lRatingScheme->setText(QStringLiteral("-"));
}

TGUI_RaceDlg::~TGUI_RaceDlg() = default;

// Adding the action to the form is what makes its shortcut work without a menu being open; the
// context limits it to times when the form or one of its children has the focus. A text id of 0
// means the caption is set elsewhere.
QAction *TGUI_RaceDlg::MakeAction(const char *name, int textId) {
    auto *action = Named(new QAction(this), name, textId);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
}

void TGUI_RaceDlg::BuildRaceControls() {
    // ---- tool bar
    auto *toolLayout = static_cast<QHBoxLayout *>(pnlToolBar->layout());
    auto button = [this](const char *name) {
        auto *b = Named(new QPushButton(pnlToolBar), name);
        b->setMinimumWidth(90);
        // A click on a tool bar button leaves the keyboard focus where it was, normally in the
        // grid.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    btnClearRace = button("btnClearRace");
    btnTools = button("btnTools");
    btnInterruptRace = button("btnInterruptRace");
    btnAbortRace = button("btnAbortRace");
    btnStartRace = button("btnStartRace");
    btnRaceDone = button("btnRaceDone");
    btnCountdown = button("btnCountdown");
    int at = 0;
    // Inserts at 0 to 5, which pushes the stretch to the right and puts these six buttons on its
    // left. The countdown button is then added behind the stretch, at the right end.
    for (QPushButton *b : {btnClearRace, btnTools, btnInterruptRace, btnAbortRace, btnStartRace, btnRaceDone})
        toolLayout->insertWidget(at++, b);
    toolLayout->addWidget(btnCountdown);
    // Toggles the panel: hidden becomes shown and the other way round. Asking isHidden tests the
    // panel's own state, independent of whether the form is on screen.
    connect(btnCountdown, &QPushButton::clicked, this, [this] { pnlCountdown->setVisible(pnlCountdown->isHidden()); });

    // ---- heat tree and section choice
    auto *topLayout = static_cast<QVBoxLayout *>(pnlTop->layout());
    pnlHeader1 = Caption(pnlTop, "pnlHeader1", true);
    topLayout->addWidget(pnlHeader1);
    tvRaceOverview = Named(new QTreeWidget(pnlTop), "tvRaceOverview");
    tvRaceOverview->setHeaderHidden(true);
    tvRaceOverview->setColumnCount(1);
    tvRaceOverview->setContextMenuPolicy(Qt::CustomContextMenu);
    topLayout->addWidget(tvRaceOverview, 1);
    pnlSection = Named(new QWidget(pnlTop), "pnlSection");
    pnlSection->setFixedHeight(48);
    Label1 = Caption(pnlSection, "Label1");
    cbActiveSection = Named(new QComboBox(pnlSection), "cbActiveSection");
    topLayout->addWidget(pnlSection);

    // ---- race settings
    Label4 = Caption(pnlRaceSettings, "Label4");
    lRaceMode = Caption(pnlRaceSettings, "lRaceMode", true);
    Label6 = Caption(pnlRaceSettings, "Label6");
    lRatingScheme = Caption(pnlRaceSettings, "lRatingScheme", true);
    Label8 = Caption(pnlRaceSettings, "Label8");
    sedtOffTime = NewLockTimeEdit(pnlRaceSettings);
    Label9 = Caption(pnlRaceSettings, "Label9");
    tedtRaceTime = NewRaceTimeEdit(pnlRaceSettings);
    // The panel has no layout to report a height, so it is given here: four rows of 26 and 4 above
    // them, 108 in total. pnlRaceSettingsResize uses the same row height.
    pnlRaceSettings->setMinimumHeight(4 * 26 + 4);
    // The base form's eventFilter receives these events and passes the resizes on to
    // HandlePanelResize.
    pnlRaceSettings->installEventFilter(this);
    pnlSection->installEventFilter(this);

    // ---- track condition, between the race settings and the progress
    pnlHeader3 = Named(new QGroupBox(pnlButtom), "pnlHeader3");
    {
        auto *layout = new QVBoxLayout(pnlHeader3);
        layout->setContentsMargins(2, 2, 2, 2);
        pnlTrackCondition = Named(new QWidget(pnlHeader3), "pnlTrackCondition");
        pnlTrackCondition->setFixedHeight(24);
        layout->addWidget(pnlTrackCondition);
        pnlConditionDry = Named(new QWidget(pnlTrackCondition), "pnlConditionDry");
        rbConditionDry = Named(new QRadioButton(pnlConditionDry), "rbConditionDry");
        rbConditionWet = Named(new QRadioButton(pnlTrackCondition), "rbConditionWet");
        rbConditionDry->setChecked(true);
        pnlTrackCondition->installEventFilter(this);
    }
    static_cast<QVBoxLayout *>(pnlButtom->layout())->insertWidget(1, pnlHeader3);

    // ---- actions
    actStartRace = MakeAction("actStartRace", TextId(12330));
    actStartRace->setShortcut(QKeySequence(Qt::Key_F5));
    actStartRace->setEnabled(false);
    actStopRace = MakeAction("actStopRace", TextId(12329));
    actStopRace->setShortcut(QKeySequence(Qt::Key_F6));
    actStopRace->setEnabled(false);
    // Start and Finish on the tool bar can be pressed exactly when their
    // actions can run; no heat is taken yet, so nothing runs and there is
    // nothing to clear, interrupt or abort.
    btnStartRace->setEnabled(false);
    btnRaceDone->setEnabled(false);
    // The signal reports changes only, so the buttons were set to the actions' disabled start
    // state by hand. From here on code enables the action alone and the button follows.
    connect(actStartRace, &QAction::enabledChanged, btnStartRace, &QWidget::setEnabled);
    connect(actStopRace, &QAction::enabledChanged, btnRaceDone, &QWidget::setEnabled);
    btnClearRace->setVisible(false);
    btnInterruptRace->setEnabled(false);
    btnAbortRace->setEnabled(false);
    actConfirmHeat = MakeAction("actConfirmHeat", 0);
    actUnconfirmHeat = MakeAction("actUnconfirmHeat", 0);
    actRestoreHeat = MakeAction("actRestoreHeat", 0);
    actForceMoveUp = MakeAction("actForceMoveUp", 0);
    // This action gets its text here, as ApplyLanguageTags assigns it no text id.
    actForceMoveUp->setText(QStringLiteral("Force move-up"));
    actSetStartedFlag = MakeAction("actSetStartedFlag", 0);
    actCancelHeat = MakeAction("actCancelHeat", 0);
    actCountHeat = MakeAction("actCountHeat", 0);
    actRebuildReport = MakeAction("actRebuildReport", 0);
    actHeatComment = MakeAction("actHeatComment", TextId(2685));
    actLoadDummyPilots = MakeAction("actLoadDummyPilots", 0);
    actPrintPreview = MakeAction("actPrintPreview", 0);
    actResultCorrection = MakeAction("actResultCorrection", 0);
    actShowLaps = MakeAction("actShowLaps", 0);
    actLapStatistic = MakeAction("actLapStatistic", 0);
    actSetToZero = MakeAction("actSetToZero", 0);
    actFinalizeTime = MakeAction("actFinalizeTime", 0);
    actRestorePunishment = MakeAction("actRestorePunishment", 0);
    actLapCorrections = MakeAction("actLapCorrections", 0);
    actRecoverHeatByDatabase = MakeAction("actRecoverHeatByDatabase", 0);
    actRecoverHeatByDecoder = MakeAction("actRecoverHeatByDecoder", 0);
    actTimeout = MakeAction("actTimeout", 0);
    actExportHeat = MakeAction("actExportHeat", 0);
    actImportHeat = MakeAction("actImportHeat", 0);
    actExportResult = MakeAction("actExportResult", 0);
    actImportResult = MakeAction("actImportResult", 0);
    actTransferResultToMaster = MakeAction("actTransferResultToMaster", 0);
    actTransferHeatToMaster = MakeAction("actTransferHeatToMaster", 0);
    actEditTransponder = MakeAction("actEditTransponder", 0);
    actEditFrequency = MakeAction("actEditFrequency", 0);
    actPunishment = MakeAction("actPunishment", 0);
    actAdjustLockTime = MakeAction("actAdjustLockTime", 0);
    actUnassignTransponder = MakeAction("actUnassignTransponder", 0);

    // ---- menus
    auto menu = [this](const char *name) { return Named(new QMenu(this), name); };
    // A submenu of the actions; its item in the parent carries the name,
    // the submenu the name with "Menu".
    auto submenu = [](QMenu *parent, const char *name, const QList<QAction *> &actions) {
        // The parent menu owns the submenu. The returned item is the entry in the parent, which is
        // what ApplyLanguageTags gives a caption.
        auto *sub = new QMenu(parent);
        sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        sub->addActions(actions);
        QAction *item = parent->addMenu(sub);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };

    pmRaceTools = menu("pmRaceTools");
    // The menus share action objects: the recovery actions, actImportHeat and actSetStartedFlag
    // appear in two menus. Enabling, hiding or renaming one of them shows in both places.
    pmRaceTools->addActions({actEditTransponder, actEditFrequency, actUnassignTransponder});
    pmRaceTools->addSeparator();
    pmRaceTools->addActions({actShowLaps, actLapStatistic, actResultCorrection});
    miCorrections = submenu(pmRaceTools, "miCorrections", {actLapCorrections, actSetToZero, actFinalizeTime, actTimeout});
    miOnlinePunishment = submenu(pmRaceTools, "miOnlinePunishment", {actPunishment, actRestorePunishment});
    pmRaceTools->addSeparator();
    pmRaceTools->addActions({actAdjustLockTime, actExportResult, actImportResult, actTransferResultToMaster});

    pmHeatTools = menu("pmHeatTools");
    pmHeatTools->addActions(
        {actConfirmHeat, actUnconfirmHeat, actCountHeat, actCancelHeat, actSetStartedFlag, actRestoreHeat});
    pmHeatTools->addSeparator();
    pmHeatTools->addActions({actRebuildReport, actPrintPreview, actHeatComment});
    miHeatRecovery = submenu(pmHeatTools, "miHeatRecovery", {actRecoverHeatByDecoder, actRecoverHeatByDatabase});
    pmHeatTools->addActions({actExportHeat, actImportHeat, actTransferHeatToMaster, actLoadDummyPilots});

    pmRecovery = menu("pmRecovery");
    miHeatRecovery1 = submenu(pmRecovery, "miHeatRecovery1", {actRecoverHeatByDecoder, actRecoverHeatByDatabase});
    pmRecovery->addActions({actImportHeat, actSetStartedFlag});

    pmMoveUp = menu("pmMoveUp");
    pmMoveUp->addAction(actForceMoveUp);

    pmTools = menu("pmTools");
    auto item = [this](const char *name) {
        // These entries belong to the menu alone. Unlike those from MakeAction they are not added
        // to the form and take no shortcut context.
        auto *action = Named(new QAction(pmTools), name);
        pmTools->addAction(action);
        return action;
    };
    miPrintPreview = item("miPrintPreview");
    miEventOverview = item("miEventOverview");
    miTimeSchedule = item("miTimeSchedule");
    miVoiceManager = item("miVoiceManager");
    miTickerMessages = item("miTickerMessages");
    miTeamResult = item("miTeamResult");
}

// The base goes first for the shared widgets, then the form's own follow. A new control with
// visible text needs its entry here, or in its creation as with actStartRace, to receive a
// caption.
void TGUI_RaceDlg::ApplyLanguageTags() {
    TGUI_BaseRaceDlg::ApplyLanguageTags();
    SetTextId(Label1, TextId(12349));
    SetTextId(Label4, TextId(12324));
    SetTextId(Label6, TextId(12327));
    SetTextId(Label8, TextId(12325));
    SetTextId(Label9, TextId(12326));
    SetTextId(pnlHeader3, TextId(2609));
    SetTextId(rbConditionDry, TextId(2610));
    SetTextId(rbConditionWet, TextId(2611));
    SetTextId(btnInterruptRace, TextId(2634));
    SetTextId(btnAbortRace, TextId(12328));
    SetTextId(btnRaceDone, TextId(12329));
    SetTextId(btnStartRace, TextId(12330));
    SetTextId(btnClearRace, TextId(12409));
    SetTextId(miPrintPreview, TextId(2638));
    SetTextId(pnlHeader1, TextId(2656));
    SetTextId(miOnlinePunishment, TextId(2665));
    SetTextId(actEditTransponder, TextId(2645));
    SetTextId(actEditFrequency, TextId(2646));
    SetTextId(actPunishment, TextId(2664));
    SetTextId(miTeamResult, TextId(2679));
    SetTextId(miTimeSchedule, TextId(84));
    SetTextId(miEventOverview, TextId(117));
    SetTextId(actPrintPreview, TextId(67));
    SetTextId(actRecoverHeatByDecoder, TextId(2698));
    SetTextId(actUnassignTransponder, TextId(2700));
    SetTextId(miHeatRecovery, TextId(2684));
    // The two recovery submenus sit in different menus and have separate entries, so the same text
    // id is given to both.
    SetTextId(miHeatRecovery1, TextId(2684));
    SetTextId(actResultCorrection, TextId(2647));
    SetTextId(actShowLaps, TextId(2648));
    SetTextId(actLapStatistic, TextId(2663));
    SetTextId(actConfirmHeat, TextId(2649));
    SetTextId(actRestoreHeat, TextId(2650));
    SetTextId(actSetStartedFlag, TextId(2651));
    SetTextId(actCancelHeat, TextId(2654));
    SetTextId(actCountHeat, TextId(2655));
    SetTextId(actRebuildReport, TextId(2661));
    SetTextId(actSetToZero, TextId(2666));
    SetTextId(actFinalizeTime, TextId(2667));
    SetTextId(actRestorePunishment, TextId(2668));
    SetTextId(btnCountdown, TextId(2669));
    SetTextId(miCorrections, TextId(2680));
    SetTextId(actLapCorrections, TextId(2681));
    SetTextId(actRecoverHeatByDatabase, TextId(18002));
    SetTextId(actTimeout, TextId(2688));
    SetTextId(actExportHeat, TextId(2689));
    SetTextId(actImportHeat, TextId(2690));
    SetTextId(actExportResult, TextId(2691));
    SetTextId(actImportResult, TextId(2692));
    SetTextId(actTransferResultToMaster, TextId(2693));
    SetTextId(actTransferHeatToMaster, TextId(2694));
    SetTextId(miTickerMessages, TextId(140));
    SetTextId(miVoiceManager, TextId(143));
    SetTextId(btnTools, TextId(2695));
    SetTextId(actUnconfirmHeat, TextId(2697));
    SetTextId(actAdjustLockTime, TextId(2699));
    SetTextId(actLoadDummyPilots, TextId(18001));
}

void TGUI_RaceDlg::showEvent(QShowEvent *event) {
    TGUI_BaseRaceDlg::showEvent(event);
    pnlRaceSettingsResize();
    pnlSectionResize();
    pnlTrackConditionResize();
    // Puts the focus in the grid on each showing. F5 and F6 need a focus inside the form, because
    // their shortcuts are bound to the form and its children.
    cxRaceTable->setFocus();
}

// Called by the base eventFilter for resizes it does not know. True means the panel was one of
// this form's and has been laid out, which ends the search there; the resize event itself still
// reaches the panel.
bool TGUI_RaceDlg::HandlePanelResize(QObject *watched) {
    if (watched == pnlRaceSettings) {
        pnlRaceSettingsResize();
        return true;
    }
    if (watched == pnlSection) {
        pnlSectionResize();
        return true;
    }
    if (watched == pnlTrackCondition) {
        pnlTrackConditionResize();
        return true;
    }
    return false;
}

// Labels start at 4, the values at 112. The 118 taken off the width leaves 6 at the right: at 270
// a value is 152 wide and ends at 264. The rows start at 4, 30, 56 and 82, and the last ends at
// 104, within the minimum height of 108.
void TGUI_RaceDlg::pnlRaceSettingsResize() {
    const int width = pnlRaceSettings->width();
    const int editWidth = std::max(0, width - 118);
    const int labelWidth = 108;
    const int rowHeight = 26;
    Label4->setGeometry(4, 4, labelWidth, 22);
    lRaceMode->setGeometry(112, 4, editWidth, 22);
    Label6->setGeometry(4, 4 + rowHeight, labelWidth, 22);
    lRatingScheme->setGeometry(112, 4 + rowHeight, editWidth, 22);
    Label8->setGeometry(4, 4 + 2 * rowHeight, labelWidth, 22);
    sedtOffTime->setGeometry(112, 4 + 2 * rowHeight, editWidth, 22);
    Label9->setGeometry(4, 4 + 3 * rowHeight, labelWidth, 22);
    tedtRaceTime->setGeometry(112, 4 + 3 * rowHeight, editWidth, 22);
}

// Keeps 5 pixels free at both sides. The combo box ends at 45, within the fixed panel height of
// 48.
void TGUI_RaceDlg::pnlSectionResize() {
    const int width = std::max(0, pnlSection->width() - 10);
    Label1->setGeometry(5, 2, width, 18);
    cbActiveSection->setGeometry(5, 21, width, 24);
}

// The dry button is placed relative to its own half panel, the wet one relative to the whole. At a
// width of 201 the half is 100: dry covers 4 to 100, wet starts at 104 and gets the remaining 97,
// so the odd pixel goes to it.
void TGUI_RaceDlg::pnlTrackConditionResize() {
    const int half = pnlTrackCondition->width() / 2;
    const int height = pnlTrackCondition->height();
    pnlConditionDry->setGeometry(0, 0, half, height);
    rbConditionDry->setGeometry(4, 0, std::max(0, half - 4), height);
    rbConditionWet->setGeometry(half + 4, 0, std::max(0, pnlTrackCondition->width() - half - 4), height);
}

// ---- TRaceFormOutput ----------------------------------------------------------------------

void TRaceFormOutput::SetRemainingTimeCaption(const QString &caption)
{
    // The form is asked for at each call and not stored, so output arriving while there is no form
    // is dropped quietly. The other setters below work the same way.
    if (TGUI_BaseRaceDlg *form = OutputForm())
        form->gbRemainingTime->setTitle(caption);
}

void TRaceFormOutput::ShowReportProgress(bool on)
{
    if (TGUI_BaseRaceDlg *form = OutputForm())
        form->ShowReportProgress(on);
}

void TRaceFormOutput::SetProgressText(const QString &text)
{
    if (TGUI_BaseRaceDlg *form = OutputForm())
        form->SetReportProgressStep(text);
}

QString TRaceFormOutput::Text(int textId) const
{
    const TGUI_BaseRaceDlg *form = OutputForm();
    // Without a form there is nobody to translate the id, so the text is empty.
    return form ? form->GetText(textId) : QString();
}

bool TRaceFormOutput::Ask(int textId)
{
    TGUI_BaseRaceDlg *form = OutputForm();
    // Without a form nothing is asked and the answer is no, so callers must treat false as the
    // choice that changes nothing.
    return form && form->AskYesNo(Text(textId));
}

void TRaceFormOutput::RunModal(const std::function<void()> &run)
{
    // Unlike the other calls this one still does its work without a form: the step runs directly,
    // just with nothing to disable.
    if (TGUI_BaseRaceDlg *form = OutputForm())
        form->RunDisabled(run);
    else
        run();
}

TCore_RaceResults *RaceResultOf(const TQOR_UserAdds *driver)
{
    // Gives null for a missing driver, for a driver without a current result and for a result of
    // another type, so callers need one check for the three cases.
    return driver ? dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult()) : nullptr;
}
