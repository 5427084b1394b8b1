/*
 * Fills a dialog with the names of the open event and its parts, and forwards clicks on its edit
 * buttons to callbacks in the race dialog context. The form class holds just widgets and layout;
 * the flow class owns it, fills it and handles its signals. ResetState drives the filling: the
 * template's reset hooks the controls, FillSections puts the first section into m_section, then
 * the two Show...Data methods set labels and buttons. A new choice in the list runs
 * SectionChanged, which replaces m_section and rewrites the rule and track rows. m_section is not
 * owned, so FillSections has to run again when the sections change.
 */
#include "gui/race/Overview.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/Transponder.h"
#include "race/RaceManager.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int OverviewCaptionText = 11200;
constexpr int OverviewHelpIndex = 62;
constexpr int OverviewDefaultWidth = 460;
constexpr int OverviewDefaultHeight = 480;
const QString EditCaption = QStringLiteral("...");
const QString Missing = QStringLiteral("-");

// A group box with a label (or the section list) and its "..." button.
QGroupBox *ItemGroupBox(QWidget *parent, const char *name, int textId, QWidget *shown, QPushButton *button)
{
    auto *box = Named(new QGroupBox(parent), name, textId);
    auto *row = new QHBoxLayout(box);
    // Adding the widgets to this layout moves them from the outer frame, where the constructor
    // created them, into the box. The stretch of 1 gives spare width to the name, not to the
    // button.
    row->addWidget(shown, 1);
    row->addWidget(button);
    button->setText(EditCaption);
    // Off until FillSections, ShowEventData or ShowSectionData finds an item that the button can
    // open.
    button->setEnabled(false);
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(EditCaption) + 24);
    return box;
}

QLabel *NameLabel(QWidget *parent, const char *name)
{
    auto *label = Named(new QLabel(parent), name);
    label->setText(Missing);
    // Lets the user mark a name with the mouse and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QString WrapText(const QString &text, int limit)
{
    if (text.isEmpty())
        return Missing;
    // With limit 10, "Cup Final" has 9 characters and comes back as it is, which also ends the
    // recursion.
    if (text.size() <= limit)
        return text;
    // The last blank at a position (from 1) not greater than the limit.
    const qsizetype blank = text.lastIndexOf(u' ', std::max(limit, 1) - 1);
    // With limit 10, "Spring Cup Final" is searched backwards from index 9 and the blank at index
    // 6 is found, giving "Spring" and "Cup Final" on two lines. For a limit of 1 or more the rest
    // is never empty here, because the blank lies before the limit and the text is longer than it;
    // so no stray "-" is added.
    if (blank >= 0)
        return text.left(blank) + QStringLiteral("\r\n") + WrapText(text.mid(blank + 1), limit);
    // Always at least one character a line, whatever the limit.
    const int cut = std::max(limit - 1, 1);
    // With limit 5, "ABCDEFGHIJKL" is cut after 4 characters each time and gives "ABCD", "EFGH"
    // and "IJKL". The lower bound of 1 makes the rest shorter on every call, so the recursion ends
    // even for a limit of 0 or 1.
    return text.left(cut) + QStringLiteral("\r\n") + WrapText(text.mid(cut), limit);
}

// ---- TGUI_OverviewDlg -------------------------------------------------------

TGUI_OverviewDlg::TGUI_OverviewDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_OverviewDlg"));
    gbOverview = Named(new QGroupBox(this), "gbOverview", TextId(11201));

    lEventName = NameLabel(gbOverview, "lEventName");
    lHostName = NameLabel(gbOverview, "lHostName");
    lTxSetName = NameLabel(gbOverview, "lTxSetName");
    cbSection = Named(new QComboBox(gbOverview), "cbSection");
    // FillSections turns the list on once there is a section to choose.
    cbSection->setEnabled(false);
    lRuleName = NameLabel(gbOverview, "lRuleName");
    lTrackName = NameLabel(gbOverview, "lTrackName");
    btnEditEvent = Named(new QPushButton(gbOverview), "btnEditEvent");
    btnEditHost = Named(new QPushButton(gbOverview), "btnEditHost");
    btnEditTxSet = Named(new QPushButton(gbOverview), "btnEditTxSet");
    btnEditSection = Named(new QPushButton(gbOverview), "btnEditSection");
    btnEditRule = Named(new QPushButton(gbOverview), "btnEditRule");
    btnEditTrack = Named(new QPushButton(gbOverview), "btnEditTrack");

    gbEvent = ItemGroupBox(gbOverview, "gbEvent", TextId(11202), lEventName, btnEditEvent);
    gbHost = ItemGroupBox(gbOverview, "gbHost", TextId(11203), lHostName, btnEditHost);
    gbTxSet = ItemGroupBox(gbOverview, "gbTxSet", TextId(11204), lTxSetName, btnEditTxSet);
    gbSection = ItemGroupBox(gbOverview, "gbSection", TextId(11205), cbSection, btnEditSection);
    gbRule = ItemGroupBox(gbOverview, "gbRule", TextId(11206), lRuleName, btnEditRule);
    gbTrack = ItemGroupBox(gbOverview, "gbTrack", TextId(11207), lTrackName, btnEditTrack);

    auto *items = new QVBoxLayout(gbOverview);
    // The order here is the order of the boxes from top to bottom.
    for (QGroupBox *box : {gbEvent, gbHost, gbTxSet, gbSection, gbRule, gbTrack})
        items->addWidget(box);
    items->addStretch(1);

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *column = new QVBoxLayout(this);
    column->addWidget(gbOverview, 1);
    column->addLayout(buttons);

    // Room for every box at its own height, and for names wrapped onto
    // more lines.
    const QSize hint = sizeHint();
    // The size hint is meaningful only now that the layouts hold their widgets. If it is 470 high
    // and a text line takes 16, the height becomes 470 + 4 * 16 = 534; a hint of 300 would give
    // 364, and the default of 480 wins.
    const int width = std::max(OverviewDefaultWidth, hint.width());
    const int height = std::max(OverviewDefaultHeight, hint.height() + 4 * fontMetrics().lineSpacing());
    resize(width, height);
    // Gets the same size as resize above, so keep the two in step.
    SetPlacement(DialogIds::Overview, width, height);
    SetCaptionKey(TextId(OverviewCaptionText), OverviewHelpIndex);
    FormCreate();
}

// ---- TFlow_Overview ---------------------------------------------------------

TFlow_Overview::TFlow_Overview(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_Template(env), m_context(context)
{
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::Overview);
    // Master data given by the context takes precedence; the environment's is used when the
    // context has none. m_context is the flow's own copy, so the caller's context stays unchanged.
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
    m_form.reset(new TGUI_OverviewDlg(env));
    // The template gets a plain pointer; m_form remains the owner.
    SetForm(m_form.get());
}

TFlow_Overview::~TFlow_Overview()
{
    // The handlers capture this flow, so they are cut before the form goes. Otherwise a signal
    // sent while the widgets are being destroyed could still call into the flow.
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    m_form.reset();
}

void TFlow_Overview::Show()
{
    // Refills the form before it appears, so it opens with current data and the first section
    // chosen. BringToFront leaves this step out and thereby keeps the user's choice.
    ResetState();
    if (m_form)
        m_form->ShowForm();
}

void TFlow_Overview::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

void TFlow_Overview::ResetState()
{
    if (!m_form)
        return;
    // Runs first because it hooks the controls. FillSections must then come before
    // ShowSectionData, which reads the m_section it sets.
    TFlow_Template::ResetState();
    m_form->SetCaptionKey(TextId(OverviewCaptionText), OverviewHelpIndex);
    FillSections();
    ShowEventData();
    ShowSectionData();
    SetButtonTexts();
}

void TFlow_Overview::Refresh()
{
    SetButtonTexts();
}

void TFlow_Overview::SetButtonTexts()
{
    if (!m_form)
        return;
    TGUI_OverviewDlg &form = *m_form.get();
    // The tip numbers do not follow the order of the boxes: the transponder set comes before the
    // host here. Each button is therefore paired with its number explicitly.
    const std::pair<QPushButton *, int> buttons[] = {
            {form.btnEditEvent, 11208}, {form.btnEditTxSet, 11209}, {form.btnEditHost, 11210},
            {form.btnEditSection, 11211}, {form.btnEditRule, 11212}, {form.btnEditTrack, 11213}};
    for (const auto &[button, textId] : buttons) {
        button->setText(EditCaption);
        button->setToolTip(form.GetText(TextId(textId)));
    }
}

void TFlow_Overview::HookEditControls()
{
    TFlow_Template::HookEditControls();
    if (!m_form)
        return;
    // Hooked anew on every reset: the earlier hooks go first.
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
    // Without dropping the old hooks, a second reset would leave two on each button and one click
    // would call its opener twice.
    m_connections.clear();
    TGUI_OverviewDlg *form = m_form.get();
    // The form is the context object of these connections, so Qt also drops them when the form is
    // destroyed.
    const auto onClick = [this, form](QPushButton *button, void (TFlow_Overview::*action)()) {
        m_connections.push_back(
                QObject::connect(button, &QPushButton::clicked, form, [this, action] { (this->*action)(); }));
    };
    onClick(form->btnEditEvent, &TFlow_Overview::EditEvent);
    onClick(form->btnEditHost, &TFlow_Overview::EditHost);
    onClick(form->btnEditTxSet, &TFlow_Overview::EditTxSet);
    onClick(form->btnEditSection, &TFlow_Overview::EditSection);
    onClick(form->btnEditRule, &TFlow_Overview::EditRule);
    onClick(form->btnEditTrack, &TFlow_Overview::EditTrack);
    m_connections.push_back(QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); }));
    m_connections.push_back(QObject::connect(form->cbSection, &QComboBox::currentIndexChanged, form,
                                             [this](int index) { SectionChanged(index); }));
}

const TQOR_Event *TFlow_Overview::CurrentEvent() const
{
    // A race manager, if set, decides alone: when it has no event loaded the result is null, with
    // no fallback to the environment's event.
    if (m_context.RaceManager)
        return m_context.RaceManager->IsEventLoaded() ? &m_context.RaceManager->GetCurrentEvent() : nullptr;
    return Environment().Race.LoadedEvent();
}

void TFlow_Overview::FillSections()
{
    if (!m_form)
        return;
    TGUI_OverviewDlg &form = *m_form.get();
    // Dropped first, so that no pointer from an earlier fill survives the early return for an
    // empty list.
    m_section = nullptr;
    // Clearing and filling change the current index, which would call SectionChanged on a
    // half-filled list. The signals stay blocked until the method returns, so the caller has to
    // call ShowSectionData itself.
    const QSignalBlocker blocker(form.cbSection);
    form.cbSection->clear();
    const int count = m_context.RaceManager ? m_context.RaceManager->GetSectionManager().GetSectionCount() : 0;
    form.cbSection->setEnabled(count > 0);
    form.btnEditSection->setEnabled(count > 0);
    // The count is also 0 without a race manager, so the manager can be used below without another
    // check.
    if (count == 0)
        return;
    const TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    const TCore_Parameter *settings = Environment().Parameter;
    for (int i = 0; i < count; ++i) {
        const TQOR_Section *section = sections.GetSection(i);
        // A null section still gets an empty row, which keeps the row number equal to the
        // section's index, as SectionChanged relies on. The display name needs the settings;
        // without them the plain name is shown.
        form.cbSection->addItem(section ? (settings ? section->GetDisplayName(*settings) : section->GetName())
                                        : QString());
    }
    form.cbSection->setCurrentIndex(0);
    // Set by hand because the blocked signal does not reach SectionChanged.
    m_section = sections.GetSection(0);
}

void TFlow_Overview::SectionChanged(int index)
{
    const int count = m_context.RaceManager ? m_context.RaceManager->GetSectionManager().GetSectionCount() : 0;
    // The index is checked against the manager's present count. With 3 sections, 0 to 2 are looked
    // up, while 3, or the -1 that Qt reports for no selection, gives null and so "-" for rule and
    // track.
    m_section = index >= 0 && index < count ? m_context.RaceManager->GetSectionManager().GetSection(index) : nullptr;
    ShowSectionData();
}

void TFlow_Overview::ShowEventData()
{
    if (!m_form)
        return;
    TGUI_OverviewDlg &form = *m_form.get();
    const TQOR_Event *event = CurrentEvent();
    const TCore_MasterData *masterData = m_context.MasterData;
    form.btnEditEvent->setEnabled(event != nullptr);
    form.lEventName->setText(event ? WrapText(event->GetEventName(), EventNameLimit) : Missing);

    // Key 0 counts as no host, and a key without a record in the master data is treated the same.
    // The tests run from left to right, so event and masterData are known to be set before they
    // are used. Button and label share this result and cannot disagree.
    const bool hasHost = event && masterData && event->GetHostId() != 0
                         && masterData->Hosts().FindByKey(event->GetHostId());
    form.btnEditHost->setEnabled(hasHost);
    form.lHostName->setText(hasHost ? WrapText(masterData->GetHostName(event->GetHostId()), NameLimit) : Missing);

    // Same rule as for the host: a nonzero key that the master data can find.
    const bool hasSet = event && masterData && event->GetTransponderSetId() != 0
                        && masterData->TransponderSets().FindByKey(event->GetTransponderSetId());
    form.btnEditTxSet->setEnabled(hasSet);
    form.lTxSetName->setText(
            hasSet ? WrapText(masterData->GetTransponderSetName(event->GetTransponderSetId()), NameLimit) : Missing);
}

void TFlow_Overview::ShowSectionData()
{
    if (!m_form)
        return;
    TGUI_OverviewDlg &form = *m_form.get();
    // A null section leads to a null rule and track, so both rows fall back to "-" and earlier
    // names are overwritten.
    const TQOR_Rule *rule = m_section ? m_section->GetRule() : nullptr;
    form.btnEditRule->setEnabled(rule != nullptr);
    form.lRuleName->setText(rule ? WrapText(rule->GetRuleName(), NameLimit) : Missing);
    const TQOR_Track *track = m_section ? m_section->GetTrack() : nullptr;
    form.btnEditTrack->setEnabled(track != nullptr);
    form.lTrackName->setText(track ? WrapText(track->GetTrackName(), NameLimit) : Missing);
}

void TFlow_Overview::EditEvent()
{
    // The event is looked up again at the click, since it may have changed since the labels were
    // filled.
    const TQOR_Event *event = CurrentEvent();
    if (event && m_context.OpenEvent)
        m_context.OpenEvent(event->GetKey());
}

void TFlow_Overview::EditHost()
{
    const TQOR_Event *event = CurrentEvent();
    if (event && m_context.OpenTrackAdministration)
        m_context.OpenTrackAdministration(event->GetHostId(), 0);
}

void TFlow_Overview::EditTxSet()
{
    const TQOR_Event *event = CurrentEvent();
    if (event && m_context.OpenTransponderSet)
        m_context.OpenTransponderSet(event->GetTransponderSetId());
}

void TFlow_Overview::EditSection()
{
    if (m_section && m_context.OpenSection)
        m_context.OpenSection(m_section->GetKey());
}

void TFlow_Overview::EditRule()
{
    if (!m_section || !m_context.OpenRule)
        return;
    const TQOR_Rule *rule = m_section->GetRule();
    // Without a rule object the id stored in the section is passed on. The button is off in that
    // case, so this matters for direct calls or a rule that has gone since the last fill.
    m_context.OpenRule(rule ? rule->GetKey() : m_section->GetRuleId());
}

void TFlow_Overview::EditTrack()
{
    const TQOR_Event *event = CurrentEvent();
    if (!event || !m_section || !m_context.OpenTrackAdministration)
        return;
    const TQOR_Track *track = m_section->GetTrack();
    // Falls back to the section's stored track key in the same way as EditRule.
    m_context.OpenTrackAdministration(event->GetHostId(), track ? track->GetKey() : m_section->GetTrackKey());
}
