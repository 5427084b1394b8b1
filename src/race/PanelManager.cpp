/*
 * Keeps the small panels whose plus and minus buttons correct lap counts by hand. AddPanel makes a
 * panel hidden and with its buttons off; Arrange lays the panels out in rows, shows them and fits
 * the height of the strip around them. A click reads the number from the button's tag: plus hands
 * it to the race manager, while minus lowers the driver's live result here. Resizes of the host
 * arrive through an event filter and lead to a new layout only when the number of columns changes.
 */
#include "race/PanelManager.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/RaceServices.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "race/HeatRaceManager.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace {

// The panel and its parts.
constexpr int kPanelWidth = 64;
constexpr int kPanelHeight = 41;
constexpr int kCaptionHeight = 13;
// Measured inside the panel: the caption ends at 13, and the buttons reach from 17 to 34 of its 41
// pixels.
constexpr int kButtonTop = 17;
constexpr int kButtonWidth = 27;
constexpr int kButtonHeight = 17;
constexpr int kPlusLeft = 3;
// Plus covers 3 to 30 and minus 32 to 59, so both fit into the 64 pixels with a gap of 2.
constexpr int kMinusLeft = 32;

// The cells of the layout and the strip around them.
constexpr int kCellWidth = 68;
constexpr int kCellHeight = 40;
// The second panel of a row ends at 4 + 68 + 64 = 136, just the width at which ColumnsFor first
// gives two columns.
constexpr int kFirstLeft = 4;
constexpr int kFirstTop = 2;
// Used for the height of the strip; the panels themselves step down by kCellHeight.
constexpr int kRowHeight = 41;
constexpr int kStripExtra = 120;
constexpr int kStripBase = 144;

// The event bus message of a counted lap.
constexpr int32_t kCountedLapSender = 78;
constexpr uint8_t kCountedLapKind = 9;

// A button's number: its tag.
const char *const kTagProperty = "tag";

// Rounds down: a width of 200 gives 2 columns. The lower limit of 1 also protects Arrange, which
// divides by the result.
int ColumnsFor(int width) { return std::max(1, width / kCellWidth); }

void BroadcastLap()
{
    // Without a bus the correction still stands and only the notice is left out.
    if (TCore_EventHandle *bus = RaceServices().EventBus())
        bus->Broadcast(kCountedLapSender, kCountedLapKind, 0);
}

// Hands the host's resizes to the panel manager.
class TResizeFilter final : public QObject {
public:
    explicit TResizeFilter(TRace_PanelManager &manager) : m_manager(manager) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_manager.Resized();
        // The base gives false, so the host goes on to handle its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    // A plain reference is enough: the manager owns this filter and takes it off the host in its
    // destructor.
    TRace_PanelManager &m_manager;
};

} // namespace

// ---- TRace_CorrectionPanel ------------------------------------------------------------

TRace_CorrectionPanel::TRace_CorrectionPanel(QWidget *host, const QString &text, int pilotNumber, int number)
    : m_text(text), m_pilotNumber(pilotNumber), m_number(number)
{
    // Number 3 with pilot number 17 reads "# 3 / 17"; a pilot number of 0 is left out, giving "#
    // 3".
    m_caption = pilotNumber != 0 ? QStringLiteral("%1 %2 / %3").arg(QStringLiteral("#")).arg(number).arg(pilotNumber)
                                 : QStringLiteral("%1 %2").arg(QStringLiteral("#")).arg(number);

    m_box = new QGroupBox(host);
    // Hidden until Place or SetShown, so Arrange(false) passes over a panel that was never shown.
    m_box->hide();
    m_box->setFlat(true);
    m_box->setTitle(QString());
    m_box->setFixedSize(kPanelWidth, kPanelHeight);
    m_box->setAutoFillBackground(true);
    m_box->setStyleSheet(QStringLiteral("QGroupBox { background-color: #F0F1F5; border: none; margin: 0; }"));

    m_captionPanel = new QLabel(m_caption, m_box);
    m_captionPanel->setObjectName(QStringLiteral("CaptionPanel"));
    m_captionPanel->setGeometry(0, 0, kPanelWidth, kCaptionHeight);
    m_captionPanel->setAlignment(Qt::AlignCenter);
    m_captionPanel->setAutoFillBackground(true);
    m_captionPanel->setStyleSheet(QStringLiteral("background-color: #C0C0C0; border: none;"));
    QFont font = m_captionPanel->font();
    font.setPointSize(7);
    m_captionPanel->setFont(font);

    // A child of the caption, lying on its lowest pixel row (y = 12 of 13), so it is drawn over
    // the caption's background.
    m_linePanel = new QFrame(m_captionPanel);
    m_linePanel->setObjectName(QStringLiteral("LinePanel"));
    m_linePanel->setFrameShape(QFrame::NoFrame);
    m_linePanel->setGeometry(0, kCaptionHeight - 1, kPanelWidth, 1);
    m_linePanel->setAutoFillBackground(true);
    m_linePanel->setStyleSheet(QStringLiteral("background-color: black;"));

    const QString name = QStringLiteral("Button_%1").arg(number);
    const auto makeButton = [&](const QString &face, int left) {
        auto *button = new QPushButton(face, m_box);
        // Both buttons of a panel share this name and the tag, so a search by name alone cannot
        // tell plus from minus.
        button->setObjectName(name);
        button->setProperty(kTagProperty, number);
        button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
        return button;
    };
    m_plus = makeButton(QStringLiteral("+"), kPlusLeft);
    m_minus = makeButton(QStringLiteral("-"), kMinusLeft);
}

TRace_CorrectionPanel::~TRace_CorrectionPanel()
{
    // The box takes its parts with it. Should the host have gone first, it
    // took the box along, and the guard knows.
    delete m_box.data();
}

void TRace_CorrectionPanel::DisableButtons()
{
    // The guard on the box covers the buttons too: they are its children and go with it, after
    // which their pointers must not be used.
    if (m_box) {
        m_plus->setEnabled(false);
        m_minus->setEnabled(false);
    }
}

void TRace_CorrectionPanel::EnableButtons()
{
    if (m_box) {
        m_plus->setEnabled(true);
        m_minus->setEnabled(true);
    }
}

// Takes top before left, the reverse of QWidget::move.
void TRace_CorrectionPanel::Place(int top, int left)
{
    if (!m_box)
        return;
    m_box->move(left, top);
    m_placed = true;
    // Placing also shows the panel, which is how Arrange(true) brings hidden ones into view.
    m_box->show();
}

// Asks isHidden rather than isVisible: a panel whose host is not on screen yet still counts as
// shown and keeps its cell.
bool TRace_CorrectionPanel::IsShown() const { return m_box && !m_box->isHidden(); }

void TRace_CorrectionPanel::SetShown(bool shown)
{
    if (m_box)
        m_box->setVisible(shown);
}

// ---- TRace_PanelManager ---------------------------------------------------------------

TRace_PanelManager::TRace_PanelManager(QWidget *host, TCore_RaceManager &raceManager)
    : m_host(host), m_raceManager(raceManager)
{
    // The height at this moment is the reference for later layouts, so the strip needs its normal
    // size before the manager is made.
    if (QWidget *strip = Strip())
        m_originalHeight = strip->height();
    m_baseHeight = m_originalHeight - kStripBase;
    if (host) {
        m_resizeFilter = std::make_unique<TResizeFilter>(*this);
        host->installEventFilter(m_resizeFilter.get());
    }
}

TRace_PanelManager::~TRace_PanelManager()
{
    // The filter calls back into this manager, so it comes off the host before the members are
    // destroyed.
    if (m_host && m_resizeFilter)
        m_host->removeEventFilter(m_resizeFilter.get());
    Clear();
}

// The strip is two levels above the host. Null when either level is absent, so callers must check.
QWidget *TRace_PanelManager::Strip() const
{
    if (!m_host || !m_host->parentWidget())
        return nullptr;
    return m_host->parentWidget()->parentWidget();
}

void TRace_PanelManager::Clear()
{
    m_buttonsEnabled = false;
    try {
        // The list ends up empty even if hiding a panel throws. The strip keeps its height until
        // the next Arrange.
        for (auto &panel : m_panels)
            panel->SetShown(false);
        m_panels.clear();
    } catch (...) {
        m_panels.clear();
    }
}

// The manager owns the panel. The pointer given back holds until the panel is removed or Clear is
// called; adding more panels does not move it, as the list holds pointers.
TRace_CorrectionPanel *TRace_PanelManager::AddPanel(int number, int pilotNumber, const QString &text)
{
    auto panel = std::make_unique<TRace_CorrectionPanel>(m_host.data(), text, pilotNumber, number);
    panel->DisableButtons();
    QPushButton *plus = panel->PlusButton();
    QPushButton *minus = panel->MinusButton();
    // The button is also the context of the connection, so the handler goes with it. The manager
    // owns the panel, which keeps the captured this valid for as long as a click can come.
    QObject::connect(plus, &QPushButton::clicked, plus, [this, plus] {
        const int tag = plus->property(kTagProperty).toInt();
        // Numbers count from 1; a missing or unreadable tag reads as 0 and is ignored.
        if (tag > 0)
            AddManualLap(tag);
    });
    QObject::connect(minus, &QPushButton::clicked, minus, [this, minus] {
        const int tag = minus->property(kTagProperty).toInt();
        if (tag > 0)
            RemoveLap(tag);
    });
    m_panels.push_back(std::move(panel));
    return m_panels.back().get();
}

// The remaining panels and the height of the strip stay as they are until the next Arrange.
void TRace_PanelManager::RemoveLast()
{
    if (m_panels.empty())
        return;
    m_panels.back()->SetShown(false);
    m_panels.pop_back();
}

namespace {
// Gives the first match if a number occurs twice, and null if it does not occur, in which case the
// callers do nothing.
template <class Panels>
TRace_CorrectionPanel *FindPanel(const Panels &panels, int number)
{
    for (const auto &panel : panels)
        if (panel->GetNumber() == number)
            return panel.get();
    return nullptr;
}
} // namespace

bool TRace_PanelManager::RemovePanelOf(int number)
{
    const auto found = std::find_if(m_panels.begin(), m_panels.end(),
                                    [number](const auto &panel) { return panel->GetNumber() == number; });
    if (found == m_panels.end())
        return false;
    // Out of the list first: the list never holds a panel half gone.
    std::unique_ptr<TRace_CorrectionPanel> panel = std::move(*found);
    m_panels.erase(found);
    panel->SetShown(false);
    return true;
}

// The panel comes back where it last lay; the others make room only at the next Arrange.
void TRace_PanelManager::ShowPanelOf(int number)
{
    if (TRace_CorrectionPanel *panel = FindPanel(m_panels, number)) {
        panel->EnableButtons();
        panel->SetShown(true);
    }
}

// A marked panel stays in view and in the list; only its buttons stop taking clicks.
void TRace_PanelManager::MarkPanel(int number)
{
    if (TRace_CorrectionPanel *panel = FindPanel(m_panels, number))
        panel->DisableButtons();
}

void TRace_PanelManager::UnmarkPanel(int number)
{
    if (TRace_CorrectionPanel *panel = FindPanel(m_panels, number))
        panel->EnableButtons();
}

void TRace_PanelManager::EnableButtons(bool flag)
{
    m_buttonsEnabled = flag;
    // Goes over the whole list, so switching on also lifts the marks set by MarkPanel.
    for (auto &panel : m_panels) {
        if (flag)
            panel->EnableButtons();
        else
            panel->DisableButtons();
    }
}

// With all set, hidden panels get a cell too and become visible; without it, the shown ones close
// up over the gaps.
void TRace_PanelManager::Arrange(bool all)
{
    if (!m_host)
        return;
    // A host narrower than one cell still takes one column.
    m_columns = ColumnsFor(m_host->width());
    const int count = CountShown(all);
    // Rounds up: 7 panels in 3 columns fill 2 rows and leave a rest, which makes 3.
    m_rows = count / m_columns + (count % m_columns > 0 ? 1 : 0);
    if (QWidget *strip = Strip()) {
        // A strip 200 high at the start has a base of 56, so one row gives 56 + 41 + 120 = 217 and
        // two give 258. Without rows it returns to 200.
        const int height = m_rows < 1 ? m_originalHeight : m_baseHeight + m_rows * kRowHeight + kStripExtra;
        strip->setFixedHeight(height);
    }
    int cell = 0;
    for (auto &panel : m_panels) {
        // Has to be the same test as in CountShown, or the number of rows would not fit the panels
        // placed here.
        if (!all && !panel->IsShown())
            continue;
        // Cells fill row by row from 0: in 3 columns, cell 4 is row 1, column 1, so top 42 and
        // left 72.
        panel->Place((cell / m_columns) * kCellHeight + kFirstTop, (cell % m_columns) * kCellWidth + kFirstLeft);
        ++cell;
    }
}

int TRace_PanelManager::CountShown(bool all) const
{
    if (all)
        return GetCount();
    return static_cast<int>(std::count_if(m_panels.begin(), m_panels.end(),
                                          [](const auto &panel) { return panel->IsShown(); }));
}

// The index is the place in the list from 0, not the number of a panel.
TRace_CorrectionPanel *TRace_PanelManager::GetPanel(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_panels[static_cast<size_t>(index)].get();
}

void TRace_PanelManager::Resized()
{
    // Going from 140 to 200 wide stays at 2 columns and moves nothing. Arrange changes the strip's
    // height, which may resize the host and lead back here; it has stored m_columns by then, so
    // the second call stops.
    if (!m_panels.empty() && m_host && ColumnsFor(m_host->width()) != m_columns)
        Arrange(false);
}

namespace {

// Manager, group and driver are set together or not at all; only the result can be null beside a
// driver. Nothing here is owned.
struct TTarget {
    TRace_HeatRaceManager *manager = nullptr;
    TQOR_Group *group = nullptr;
    TQOR_UserAdds *driver = nullptr;
    TCore_RaceResults *result = nullptr;
};

// The driver at the position (from 1) of the group the active section runs
// in practice, training, qualifying or finals, with its live result and the
// manager of its heat.
TTarget FindTarget(const TCore_RaceManager &raceManager, int number)
{
    TTarget target;
    const TGroupType raceType = raceManager.GetActiveRaceType();
    TRace_HeatRaceManager *manager = raceManager.HeatManager(raceType);
    TQOR_Group *group = manager ? raceManager.GetRunningGroup(raceType) : nullptr;
    // Panel numbers count from 1 and participants from 0, so panel 3 asks for participant 2.
    TQOR_UserAdds *driver = group ? group->GetParticipant(number - 1) : nullptr;
    if (!driver)
        return target;
    target.manager = manager;
    target.group = group;
    target.driver = driver;
    // Null when the driver has no current result or one of another type; RemoveLap then does
    // nothing.
    target.result = dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult());
    return target;
}

} // namespace

void TRace_PanelManager::AddManualLap(int number)
{
    // The lap entry counts it in its place (behind the passings that wait
    // to be stored) and gives the event-bus notice.
    m_raceManager.AddHandLap(number);
}

void TRace_PanelManager::RemoveLap(int number)
{
    const TTarget target = FindTarget(m_raceManager, number);
    // A driver without laps is left alone, so the count cannot fall below zero.
    if (!target.result || target.result->GetLaps() < 1)
        return;
    // Changed before the refresh and the notice, so both meet the new count. Here the notice is
    // sent directly, while for a lap added by hand the race manager gives it.
    target.result->SetLaps(target.result->GetLaps() - 1);
    target.result->SetCorrectionFlag(true, 0);
    m_raceManager.RefreshRaceDisplay(true);
    BroadcastLap();
}
