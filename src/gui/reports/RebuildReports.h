#pragma once
// Rebuilding the reports of the loaded event: every section's ranking pages
// of practice, training, qualifying and finals and the page of every heat
// that has started, written again from the stored results behind a small
// progress window. Run once by the application object (Execute) and freed.
//
// The order, per section in the section manager's order:
//   practice   the practice table and the section's practice ranking, then
//              every practice group's started heats;
//   training   likewise;
//   qualifying likewise;
//   finals     the points ranking (all drivers), the final table of every
//              group and the section's final ranking, then every final
//              group's started heats.
// The tables and rankings are written for every section whatever phases it
// runs; the makers decide what a page holds. A heat page lists the heat's
// drivers ordered by their stored results (race/ReportListOrder.h); heats
// not started are skipped and not counted.
//
// One step (a phase's tables, or one heat) at a time on the main thread,
// the event loop running between steps: passings of a heat under way are
// still counted, the window is painted and Cancel is heard. Cancel stops
// after the page being written; a page is saved whole or not at all, so
// every page is then the old one or the new one.
//
// A maker or database error is written to the system log (each with what
// failed) and the rebuild goes on with the next page. At the end the pages
// not written are counted: when there are any, an error system message
// "ReportManager" says how many (text 17256) and the system log has a line
// for each; PagesNotWritten gives the number.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"
#include "model/CommonTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class QObject;
class TGUI_RebuildReportsDlg;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;
class TRace_ReportManager;

class TFlow_RebuildReports : public TFlow_Handle {
public:
    // The title of the system message that counts the pages not written.
    static constexpr const char *kTitle = "ReportManager";

    // The race manager comes from the context (none: nothing to rebuild);
    // the report manager writes the pages (none: nothing is written). The
    // form is made at once, owned by the main window of the environment.
    TFlow_RebuildReports(const TDialogEnvironment &env, const TRaceDialogContext &context,
                         TRace_ReportManager *reports);
    ~TFlow_RebuildReports() override;

    // Shows the window, rebuilds and returns when the rebuild is done or
    // cancelled (or the application quits meanwhile). Nothing without a
    // loaded event.
    void Execute();
    // Stops the rebuild after the step under way (the Cancel button).
    void Cancel();

    // Called after every step, the step's number from 1 (tests look at the
    // window and cancel midway here).
    using TStepHook = std::function<void(int step)>;
    void SetStepHook(TStepHook hook) { m_stepHook = std::move(hook); }

    TGUI_RebuildReportsDlg *Form() const;
    // The started heats counted before the rebuild began (the bar's
    // maximum), and those rebuilt so far.
    int StartedHeats() const { return m_startedHeats; }
    int HeatsRebuilt() const { return m_heatsRebuilt; }
    // Pages the rebuild tried to write and could not.
    int PagesNotWritten() const { return m_pagesNotWritten; }
    // The lines written to the system log for them.
    const QStringList &ErrorLines() const { return m_errorLines; }
    bool WasCancelled() const { return m_cancelled; }
    bool IsRunning() const { return m_running; }

private:
    // One step of the rebuild: a phase's tables and rankings of a section,
    // or one heat of a group.
    struct TStep {
        TQOR_Section *section = nullptr;
        TGroupType raceType = TGroupType::gtNone;
        TQOR_Group *group = nullptr;
        TQOR_Heat *heat = nullptr;
    };

    void Plan();
    void PlanGroups(TQOR_Section &section, TGroupType raceType);
    void ScheduleNext(int delayMs = 0);
    void RunNextStep();
    void Finish();
    // Whether the planned objects are still those of the race engine.
    bool StillThere(const TStep &step) const;
    void RunTables(const TStep &step);
    void RunHeat(const TStep &step);
    // Runs one maker of the step; a page whose folder cannot be made, an
    // exception or a failed save counts as a page not written and is logged
    // with what the page is.
    void Attempt(const QString &what, const std::function<QString()> &nameOf, const std::function<QString()> &make);
    void LogError(const QString &what, const QString &cause);
    QString SectionName(const TQOR_Section &section) const;
    QString GuiText(int textId) const;

    TDialogEnvironment m_env;
    TRaceDialogContext m_context;
    TRace_ReportManager *m_reports = nullptr;
    TOwnedForm<TGUI_RebuildReportsDlg> m_form;
    // The context of the queued steps: freed with the controller, so that no
    // step runs after it.
    std::unique_ptr<QObject> m_stepper;
    QEventLoop *m_loop = nullptr;
    TStepHook m_stepHook;

    std::vector<TStep> m_steps;
    size_t m_next = 0;
    int m_stepsRun = 0;
    int m_startedHeats = 0;
    int m_heatsRebuilt = 0;
    int m_pagesNotWritten = 0;
    QStringList m_errorLines;
    bool m_cancelled = false;
    bool m_running = false;
};
