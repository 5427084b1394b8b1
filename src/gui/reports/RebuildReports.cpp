/*
 * Writes the event's report pages again from the results in memory, one small step at a time,
 * behind a progress window that can be cancelled. Execute writes the start pages, has Plan lay out
 * a list of steps, and then waits in a nested event loop while single-shot timers call RunNextStep
 * for one step after another. A step either builds a ranking table and its page (RunTables) or
 * orders one heat and writes its page (RunHeat). Failures go through LogError, which counts them,
 * and the run carries on. Cancel merely sets a flag; Finish closes the window, posts the count and
 * ends the loop.
 */
#include "gui/reports/RebuildReports.h"

#include "common/TextSource.h"
#include "gui/FormControls.h"
#include "gui/reports/RebuildReportsDlg.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/ReportListOrder.h"
#include "race/SectionManager.h"
#include "race/TableManager.h"
#include "reports/ReportHeat.h"
#include "reports/ReportManager.h"

#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QCoreApplication>
#include <QTimer>

#include <exception>

namespace {

// Stands in place of a file name, both as the answer to a name query and as the result of making a
// page. Attempt tells the two cases apart.
const QString kNoFile = QStringLiteral("-");

// Texts of the window: the race types and heat labels.
constexpr int kPracticeText = TextId(178);
constexpr int kTrainingText = TextId(12362);
constexpr int kQualyText = TextId(12353);
constexpr int kFinalsText = TextId(12374);
constexpr int kFinalHeatText = TextId(12375);
// Training and warm-up heats share one text, so a warm-up heat of the finals is labelled like a
// training heat.
constexpr int kWarmUpText = TextId(12362);
// "%s report pages could not be written; the system log names them."
constexpr int kPagesNotWrittenText = TextId(17256);
// The window's image in the image library.
constexpr int kImageIndex = 54;

// Gives 0 for a race type without a text. Plan creates steps for the four types listed here, so
// the default is not reached from a planned step.
int TypeText(TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return kPracticeText;
    case TGroupType::gtTraining: return kTrainingText;
    case TGroupType::gtQualy: return kQualyText;
    case TGroupType::gtFinal: return kFinalsText;
    default: return 0;
    }
}

// The group list of the section's phase; none for other race types.
const TQOR_GroupList *GroupsOf(const TQOR_Section &section, TGroupType raceType)
{
    // The finals keep their groups in the final manager, so they are answered before the lookup by
    // race type, which may find no manager and then gives none.
    if (raceType == TGroupType::gtFinal)
        return &section.GetFinalManager().Groups();
    const TRace_GroupManager *manager = section.GetGroupManager(raceType);
    return manager ? &manager->Groups() : nullptr;
}

// A group holds a separate heat list per race type. Planning and the later check in StillThere
// both take the list from here, so a heat is looked up in the same list it was planned from.
const TQOR_HeatList *HeatsOf(const TQOR_Group &group, TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return &group.GetPracticeHeats();
    case TGroupType::gtTraining: return &group.GetTrainingHeats();
    case TGroupType::gtQualy: return &group.GetQualyHeats();
    case TGroupType::gtFinal: return &group.GetFinalHeats();
    default: return nullptr;
    }
}

// A heat without heat data counts as not started.
bool HeatStarted(const TQOR_Heat &heat)
{
    return heat.GetHeatData() && heat.GetHeatData()->IsStarted();
}

} // namespace

TFlow_RebuildReports::TFlow_RebuildReports(const TDialogEnvironment &env, const TRaceDialogContext &context,
                                           TRace_ReportManager *reports)
    : m_env(env), m_context(context), m_reports(reports), m_stepper(std::make_unique<QObject>())
{
    m_form.reset(new TGUI_RebuildReportsDlg(m_env, m_env.MainWindow));
    if (m_context.Images) {
        const QIcon icon = m_context.Images(kImageIndex);
        if (!icon.isNull())
            m_form->setWindowIcon(icon);
    }
    // m_stepper is the context object of this connection and of the step timers, so deleting it
    // drops them all at once.
    QObject::connect(m_form->btnCancel, &QPushButton::clicked, m_stepper.get(), [this] { Cancel(); });
    // The window closes only when the rebuild is over; closing it by hand
    // cancels.
    m_form->SetCloseQuery([this] {
        if (!m_running)
            return true;
        Cancel();
        return false;
    });
}

// The stepper goes first, so that no pending timer or click can call into the object any more. The
// close query is replaced as well because it captures this and the form could still ask it.
TFlow_RebuildReports::~TFlow_RebuildReports()
{
    m_stepper.reset();
    if (m_loop)
        m_loop->quit();
    if (TGUI_RebuildReportsDlg *form = m_form.get())
        form->SetCloseQuery({});
}

TGUI_RebuildReportsDlg *TFlow_RebuildReports::Form() const
{
    return m_form.get();
}

// The form is looked up at every use; without one the text is empty.
QString TFlow_RebuildReports::GuiText(int textId) const
{
    TGUI_RebuildReportsDlg *form = m_form.get();
    return form ? form->GetText(textId) : QString();
}

// The display name needs the parameters; without them the section's plain name is used.
QString TFlow_RebuildReports::SectionName(const TQOR_Section &section) const
{
    return m_env.Parameter ? section.GetDisplayName(*m_env.Parameter) : section.GetName();
}

// ---- Running -------------------------------------------------------------------

void TFlow_RebuildReports::Execute()
{
    TCore_RaceManager *race = m_context.RaceManager;
    TGUI_RebuildReportsDlg *form = m_form.get();
    // While a rebuild runs, the nested loop still delivers events, so a second call can arrive
    // here; m_running turns it away.
    if (m_running || !race || !race->IsEventLoaded() || !form)
        return;
    m_running = true;
    m_cancelled = false;
    m_next = 0;
    m_stepsRun = 0;
    m_heatsRebuilt = 0;
    // Has to be reset before the start pages are built, since a failure there already counts.
    m_pagesNotWritten = 0;
    m_errorLines.clear();
    // What the pages link to first, as loading the event writes it: each
    // section's header, index and empty page and the layout (style sheets,
    // images, the event's logo). A report folder deleted by hand would
    // otherwise get its pages back without their style.
    if (m_reports && !m_reports->BuildWebStartPages())
        LogError(QStringLiteral("the start pages and layout of the event"),
                 QStringLiteral("the report manager has named the files"));
    Plan();

    // With no started heat the maximum is 1 instead of 0, because a QProgressBar with the range 0
    // to 0 shows a busy indicator. Finish then fills the bar to 1.
    form->aProgress->setRange(0, std::max(m_startedHeats, 1));
    form->aProgress->setValue(0);
    form->btnCancel->setEnabled(true);
    form->CenterOnOwner();
    form->ShowForm();

    TBusyCursor busy;
    QEventLoop loop;
    // Lets Finish end the loop from within a step.
    m_loop = &loop;
    ScheduleNext();
    // Also ends when the application quits, so that shut-down is never held
    // up by the rebuild.
    loop.exec();
    // The loop is a local of this call, so the pointer must not outlast it.
    m_loop = nullptr;
    // Still running here means that the loop was ended from outside, not by Finish; the window is
    // then closed and the failures are reported now.
    if (m_running)
        Finish();
}

// The step in progress is completed; the next call of RunNextStep sees the flag and finishes.
// Pages written up to then stay as they are.
void TFlow_RebuildReports::Cancel()
{
    if (!m_running)
        return;
    m_cancelled = true;
    if (TGUI_RebuildReportsDlg *form = m_form.get())
        form->btnCancel->setEnabled(false);
}

// For each section and race type the table step comes first, then one step per started heat. A
// section with two started qualifying heats and no others gives six steps: practice table,
// training table, qualifying table, two heats, finals table. m_startedHeats is then 2, as table
// steps do not move the progress bar.
void TFlow_RebuildReports::Plan()
{
    m_steps.clear();
    m_startedHeats = 0;
    const TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        TQOR_Section *section = sections.GetSection(s);
        if (!section)
            continue;
        for (TGroupType raceType :
             {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy, TGroupType::gtFinal}) {
            // A step without group and heat is a table step; RunNextStep chooses by the heat
            // pointer.
            m_steps.push_back({section, raceType, nullptr, nullptr});
            PlanGroups(*section, raceType);
        }
    }
}

void TFlow_RebuildReports::PlanGroups(TQOR_Section &section, TGroupType raceType)
{
    const TQOR_GroupList *groups = GroupsOf(section, raceType);
    for (int g = 0; groups && g < groups->Count(); ++g) {
        TQOR_Group *group = groups->Item(g);
        const TQOR_HeatList *heats = group ? HeatsOf(*group, raceType) : nullptr;
        for (int h = 0; heats && h < heats->Count(); ++h) {
            TQOR_Heat *heat = heats->Item(h);
            // Heats not started get no step, so their pages are left alone and they do not count
            // towards the progress range.
            if (!heat || !HeatStarted(*heat))
                continue;
            m_steps.push_back({&section, raceType, group, heat});
            ++m_startedHeats;
        }
    }
}

// The next step is set up when the current one is done, so at most one timer is pending and steps
// cannot overlap.
void TFlow_RebuildReports::ScheduleNext(int delayMs)
{
    QTimer::singleShot(delayMs, m_stepper.get(), [this] { RunNextStep(); });
}

void TFlow_RebuildReports::RunNextStep()
{
    if (!m_running)
        return;
    if (m_cancelled || m_next >= m_steps.size()) {
        Finish();
        return;
    }
    // The index moves on before the step is run, so a step that is passed over is not tried again.
    const TStep step = m_steps[m_next++];
    if (StillThere(step)) {
        if (step.heat)
            RunHeat(step);
        else
            RunTables(step);
    }
    // Counts steps that were passed over too, so the number given to the hook matches the position
    // in the plan.
    ++m_stepsRun;
    // Window events (its first showing, painting, Cancel) are handled
    // after every step; a chain of zero-time steps alone would keep them
    // waiting on some platforms.
    QCoreApplication::processEvents();
    if (m_stepHook)
        m_stepHook(m_stepsRun);
    // After Cancel m_running is still set, so one more call is scheduled; that call finds the flag
    // and finishes.
    if (m_running)
        ScheduleNext();
}

void TFlow_RebuildReports::Finish()
{
    if (!m_running)
        return;
    // Cleared before the window is touched: a second call returns at once, and the close query now
    // lets the window close.
    m_running = false;
    if (TGUI_RebuildReportsDlg *form = m_form.get()) {
        // Heats that vanished since planning do not advance the bar: with 10 planned and one
        // removed it stands at 9 and is moved to 10 here. After a cancel it stays where it
        // stopped.
        if (!m_cancelled)
            form->aProgress->setValue(form->aProgress->maximum());
        form->btnCancel->setEnabled(false);
        form->hide();
        form->SetModalState(false);
    }
    // Posted after a cancelled run as well, with the failures counted so far.
    if (m_pagesNotWritten > 0) {
        const QString text =
            FormatCaption(GuiText(kPagesNotWrittenText), {QString::number(m_pagesNotWritten)});
        ICore_SystemMessages *messages = m_context.SystemMessages;
        // The dialog context's message service takes precedence; the environment's services are
        // the fallback.
        if (!messages && m_env.Services)
            messages = m_env.Services().SystemMessages;
        if (messages)
            messages->PostText(smError, QString::fromLatin1(kTitle), text);
    }
    // Ended last, so Execute returns after the message has been posted.
    if (m_loop)
        m_loop->quit();
}

bool TFlow_RebuildReports::StillThere(const TStep &step) const
{
    // The event loop ran since the plan was made: a section, group or heat
    // that went meanwhile is passed over (compared by address only).
    const TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    // The section pointer may be stale, so it is looked up by address before anything reads
    // through it. The same holds further down: the group is confirmed before its heat list is
    // taken, and the heat before RunHeat uses it.
    if (!m_context.RaceManager->IsEventLoaded() || !sections.Contains(step.section))
        return false;
    // A table step needs nothing beyond its section.
    if (!step.group)
        return true;
    const TQOR_GroupList *groups = GroupsOf(*step.section, step.raceType);
    if (!groups || groups->IndexOf(step.group) < 0)
        return false;
    const TQOR_HeatList *heats = HeatsOf(*step.group, step.raceType);
    return heats && heats->IndexOf(step.heat) >= 0;
}

// ---- The pages -----------------------------------------------------------------

void TFlow_RebuildReports::LogError(const QString &what, const QString &cause)
{
    // Each call counts one, whether a page, a table or the build of the start pages failed.
    ++m_pagesNotWritten;
    // The parts join to a line such as "Rebuild reports: the final ranking of X not written: the
    // table could not be built".
    QString line = QStringLiteral("Rebuild reports: ") + what + QStringLiteral(" not written");
    if (!cause.isEmpty())
        line += QStringLiteral(": ") + cause;
    // Kept even when there is no log manager to write to.
    m_errorLines << line;
    if (m_env.Services) {
        if (TCore_LogManager *logs = m_env.Services().LogManager)
            logs->WriteLog(TCore_LogManager::SystemLogId, line, lkError);
    }
}

// Runs one page in two stages, its name and then its making, and turns what goes wrong into a log
// line. Exceptions are stopped here because the caller is a timer callback, and Qt does not
// support exceptions passing through its event loop.
void TFlow_RebuildReports::Attempt(const QString &what, const std::function<QString()> &nameOf,
                                   const std::function<QString()> &make)
{
    QString page;
    // Taken before the page is asked for, so that the result "-" can be judged afterwards: a count
    // that went from 3 to 4 is a failed save and is logged, a count still at 3 means there was
    // nothing to write.
    const int failedBefore = m_reports ? m_reports->SaveFailureCount() : 0;
    try {
        // The page's name first: "-" says that its folder cannot be made
        // (reported by the report manager), an empty name that there is no
        // such page.
        const QString name = nameOf();
        if (name == kNoFile) {
            LogError(what, QStringLiteral("its folder could not be made"));
            return;
        }
        if (name.isEmpty())
            return;
        page = make();
    } catch (const std::exception &error) {
        // Returns so that the same page is not counted a second time by the check at the end.
        LogError(what, FailureText(error));
        return;
    } catch (...) {
        LogError(what, QString());
        return;
    }
    // The report manager has reported a failed save itself; a page not made
    // for want of content ("-" without a failed save) is no failure.
    if (page == kNoFile && m_reports && m_reports->SaveFailureCount() != failedBefore)
        LogError(what, QStringLiteral("the page could not be saved"));
}

// Builds the section's table for one race type and then writes the ranking page from it. The order
// matters, because the page reports what the table build left behind.
void TFlow_RebuildReports::RunTables(const TStep &step)
{
    TQOR_Section &section = *step.section;
    TCore_RaceManager &race = *m_context.RaceManager;
    if (TGUI_RebuildReportsDlg *form = m_form.get()) {
        form->lSection->setText(SectionName(section));
        form->lType->setText(GuiText(TypeText(step.raceType)));
        // A table step concerns no single group or heat, so both fields show a placeholder instead
        // of the values of the previous heat.
        form->lGroup->setText(QStringLiteral("<->"));
        form->lHeat->setText(QStringLiteral("<->"));
        // Shown before the work of the step, which keeps the loop busy.
        form->repaint();
    }
    const QString name = SectionName(section);
    TRace_TableManager &tables = race.TableManager();
    TRace_ReportManager *reports = m_reports;

    // A table whose build failed is not reported from: its ranking page is
    // not written.
    const auto phase = [&](const QString &label, const std::function<bool()> &build,
                           const std::function<QString()> &nameOf, const std::function<QString()> &make) {
        bool built = false;
        try {
            built = build();
        } catch (const std::exception &error) {
            LogError(label + QStringLiteral(" of ") + name, QStringLiteral("the table failed: ") + FailureText(error));
            return;
        }
        if (!built) {
            LogError(label + QStringLiteral(" of ") + name, QStringLiteral("the table could not be built"));
            return;
        }
        // Without a report manager the tables are still built and just the pages are left out. The
        // name and make functions read through the reports pointer, so they must not be called
        // then.
        if (reports)
            Attempt(label + QStringLiteral(" of ") + name, nameOf, make);
    };

    switch (step.raceType) {
    case TGroupType::gtPractice:
        phase(QStringLiteral("the practice ranking"), [&] { return tables.BuildPracticeTable(&section, 0, 0, 0); },
              [&] { return reports->GetSectionPracticeRankingFileName(section, 0); },
              [&] { return reports->MakeSectionPracticeRanking(section, 0); });
        break;
    case TGroupType::gtTraining:
        phase(QStringLiteral("the training ranking"), [&] { return tables.BuildTrainingTable(&section, 0, 0, 0); },
              [&] { return reports->GetSectionTrainingRankingFileName(section, 0); },
              [&] { return reports->MakeSectionTrainingRanking(section, 0); });
        break;
    case TGroupType::gtQualy:
        phase(QStringLiteral("the qualifying ranking"), [&] { return tables.BuildQualyTable(&section, 0, 0, 0); },
              [&] { return reports->GetSectionQualyRankingFileName(section, 0); },
              [&] { return reports->MakeSectionQualyRanking(section, 0); });
        break;
    case TGroupType::gtFinal:
        // Attempted on its own, outside the table build, so the points ranking is written even
        // when the final table fails afterwards.
        if (reports)
            Attempt(QStringLiteral("the points ranking of ") + name,
                    [&] { return reports->GetRankingListFileName(section, 0); },
                    [&] { return reports->MakeRankingTableDefault(section, 0); });
        // The final table answers with a result code instead of a bool; everything but Failed
        // counts as built.
        phase(QStringLiteral("the final ranking"),
              [&] { return tables.BuildFinalTable(&section, nullptr, 0) != TFinalTableResult::Failed; },
              [&] { return reports->GetSectionFinalRankingFileName(section, 0); },
              [&] { return reports->MakeSectionFinalRanking(section, 0); });
        break;
    default: break;
    }
}

// Brings the heat's stored result list into order, then writes the heat's page from it. The bar
// and the running total advance before that work, so a heat whose page fails is counted as well.
void TFlow_RebuildReports::RunHeat(const TStep &step)
{
    TQOR_Section &section = *step.section;
    TQOR_Group &group = *step.group;
    TQOR_Heat &heat = *step.heat;
    // Asked again because the heat may have been reset since the plan was made.
    if (!HeatStarted(heat))
        return;
    ++m_heatsRebuilt;

    int label = TypeText(step.raceType);
    // Finals and warm-ups sit in the same heat list, so the label is chosen per heat; the race
    // type shown beside it stays that of the finals.
    if (step.raceType == TGroupType::gtFinal)
        label = heat.IsWarmUp() ? kWarmUpText : kFinalHeatText;
    const QString heatText = GuiText(label) + u' ' + QString::number(heat.GetHeatNumber());
    if (TGUI_RebuildReportsDlg *form = m_form.get()) {
        form->lSection->setText(SectionName(section));
        form->lType->setText(GuiText(TypeText(step.raceType)));
        form->lGroup->setText(group.GetDisplayName(*form));
        form->lHeat->setText(heatText);
        form->lTotal->setText(QString::number(m_heatsRebuilt));
        form->aProgress->setValue(std::min(m_heatsRebuilt, form->aProgress->maximum()));
        form->repaint();
    }
    // Names section, group and heat, so that a log line can be traced to its page.
    const QString what = QStringLiteral("the page of ") + SectionName(section) + QStringLiteral(", ") +
                         group.GetDisplayName(*m_form.get()) + QStringLiteral(", ") + heatText;

    // Stays 0 for the finals, which are ordered by laps and time whatever the section's scheme
    // says.
    uint8_t ratingKind = 0;
    try {
        // The sequence is fixed: fill the list, order it, then work out the gaps, which depend on
        // the final order.
        ReportListOrder::FillReportList(group, heat);
        if (step.raceType == TGroupType::gtFinal) {
            ReportListOrder::OrderByLapsAndTime(group, heat);
        } else {
            const TQOR_PhaseScheme *scheme = PhaseSchemeOf(&section, step.raceType);
            // Mode 1 orders by best laps; every other mode, and a missing scheme (0), orders by
            // laps and time. The value is also handed to the page, so that page and order follow
            // the same rating.
            ratingKind = scheme ? static_cast<uint8_t>(scheme->GetBestLapsMode()) : 0;
            if (ratingKind == 1)
                ReportListOrder::OrderByBestLaps(group, heat);
            else
                ReportListOrder::OrderByLapsAndTime(group, heat);
        }
        ReportListOrder::CalculateGaps(group, heat);
    } catch (const std::exception &error) {
        // The heat ends here, so no page is made from a list that is only partly ordered.
        LogError(what, QStringLiteral("the results could not be ordered: ") + FailureText(error));
        return;
    }
    // The heat's results have been ordered by now even if no page can be written.
    if (!m_reports)
        return;
    TRace_ReportManager &reports = *m_reports;
    const auto nameOf = [&]() -> QString {
        switch (step.raceType) {
        case TGroupType::gtPractice: return reports.GetPracticeHeatFileName(section, group, heat);
        case TGroupType::gtTraining: return reports.GetTrainingHeatFileName(section, group, heat);
        case TGroupType::gtQualy: return reports.GetQualyHeatFileName(section, group, heat);
        case TGroupType::gtFinal: return reports.GetFinalHeatFileName(section, group, heat);
        default: return QString();
        }
    };
    // For another race type the name is empty and Attempt returns before making anything, so the
    // default branch below just completes the switch.
    Attempt(what, nameOf, [&]() -> QString {
        switch (step.raceType) {
        case TGroupType::gtPractice:
            return reports.MakePracticeHeatReport(section, group, heat, ratingKind, ReportResultSource::kStored);
        case TGroupType::gtTraining:
            return reports.MakeTrainingHeatReport(section, group, heat, ratingKind, ReportResultSource::kStored);
        case TGroupType::gtQualy:
            return reports.MakeQualyHeatReport(section, group, heat, ratingKind, ReportResultSource::kStored);
        case TGroupType::gtFinal:
            return reports.MakeFinalHeatReport(section, group, heat, 0, ReportResultSource::kStored);
        default: return kNoFile;
        }
    });
}
