/*
 * Corrects one driver's result in a heat by hand, in a modal dialog. Execute copies the caller's
 * result into m_work and notes the opening values in m_snapshot; the edit handlers change only
 * that copy, set the correction flag of the value, write a jury line "old > new" and end in
 * MarkChanged. ShowResult goes the other way, from the copy to the fields, with m_loading set so
 * that filling them does not count as an edit. Save writes a row in a transaction, and only after
 * the commit does TakeIntoResult pass the values to the caller's object. Laps edited in the lap
 * list are stored at once, so from then on the dialog can no longer be cancelled.
 */
#include "gui/race/ResultCorrection.h"

#include "common/Placeholders.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/LapList.h"
#include "gui/race/TextTemplates.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr int CorrectionCaptionText = 16463;
constexpr int CorrectionHelpIndex = 42;
constexpr int SaveFailedText = 2826;
constexpr int TemplatesUnreadableText = 2827;
// Report-language labels of the jury lines, by correction kind.
constexpr int JuryLabelTexts[CorrectionKind::kCount] = {TextId(12442), TextId(12443), TextId(12444),
                                                        TextId(12445)};
// Template entries of the menu carry this tag; the separator and Manager do
// not.
constexpr int TemplateEntryTag = -1;
// Name of the dynamic property that holds the tag of a menu entry.
constexpr const char *TagProperty = "tag";
// Upper end of both lap fields; ShowResult cuts larger counts to it for display.
constexpr int MaxLaps = 100000;

// "hh:mm:ss.zzz" (hours beyond 99 cut to two digits, as the field holds
// them) and "mm:ss.zzz" (whole hours dropped, as every minute form does).
QString HourText(const TQOR_LapTime &time) {
    // 3723045 ms give 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45 ms, so
    // "01:02:03.045". At 100 hours the hour part is "00" again.
    const uint32_t ms = time.GetMilliseconds();
    return QStringLiteral("%1:%2:%3.%4")
        .arg((ms / 3600000u) % 100u, 2, 10, QLatin1Char('0'))
        .arg((ms / 60000u) % 60u, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000u) % 60u, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000u, 3, 10, QLatin1Char('0'));
}

// The 3723045 ms of a bit over an hour read "02:03.045" here.
QString MinSecText(const TQOR_LapTime &time) {
    const uint32_t ms = time.GetMilliseconds();
    return QStringLiteral("%1:%2.%3")
        .arg((ms / 60000u) % 60u, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000u) % 60u, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000u, 3, 10, QLatin1Char('0'));
}

// The mask lets only digits in; the validator accepts a time whose minutes
// and seconds are 0 to 59 and holds everything else (a field being typed
// over, a 7 in the tens of the seconds) as not yet acceptable, so that the
// field is taken only when it is complete and right.
class TTimeValidator : public QValidator {
public:
    // The pattern is anchored so that the whole text has to match; otherwise a right part inside a
    // wrong text would be enough. The short form takes "59:59.999" and refuses "75:00.000".
    TTimeValidator(bool withHours, QObject *parent)
        : QValidator(parent),
          m_pattern(QRegularExpression::anchoredPattern(
              withHours ? QStringLiteral("[0-9][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}")
                        : QStringLiteral("[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}"))) {}
    // Never gives Invalid, since the line edit would then refuse the keystroke and a filled field
    // could not be typed over digit by digit.
    State validate(QString &input, int &) const override {
        return m_pattern.match(input).hasMatch() ? Acceptable : Intermediate;
    }

private:
    QRegularExpression m_pattern;
};

// In the mask each 9 demands a digit and the underscore marks an empty place. The validator is a
// child of the edit and goes with it, as setValidator itself takes no ownership.
void SetUpTimeEdit(QLineEdit *edit, bool withHours) {
    edit->setInputMask(withHours ? QStringLiteral("99:99:99.999;_") : QStringLiteral("99:99.999;_"));
    edit->setValidator(new TTimeValidator(withHours, edit));
}

// The editor separates lines with a line feed, while the result keeps its jury text with carriage
// return and line feed. Comparisons and the length limit work on the stored form, where a line
// break counts as two characters.
QString MemoText(const QPlainTextEdit *memo) {
    return memo->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

// The way back from MemoText, for putting stored text into an editor.
QString ShownText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The pilot-row key a new result is stored under: by race type, for a
// final by its level and letter; none for final mode 3 (no finals built)
// and for other race types.
bool PilotKeyFor(const TQOR_Group &group, const TQOR_UserAdds &participant, uint32_t &pilotKey) {
    // False leaves pilotKey as it was, and Save then sets no pilot id on the new row.
    switch (group.GetRaceType()) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy: pilotKey = participant.GetPilotKey(group.GetRaceType()); return true;
    case TGroupType::gtFinal: {
        // Stays 0 when the group has no section, rule or final scheme, so the key is then looked
        // up by level and letter as for any mode other than 3.
        uint8_t finalMode = 0;
        const TQOR_Section *section = group.GetSection();
        const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
        if (rule && rule->GetFinalScheme())
            finalMode = rule->GetFinalScheme()->GetFinalMode();
        if (finalMode == 3)
            return false;
        pilotKey = participant.GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), TGroupType::gtFinal);
        return true;
    }
    default: return false;
    }
}

} // namespace

// ---- TGUI_RaceResultDlg -----------------------------------------------------

TGUI_RaceResultDlg::TGUI_RaceResultDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_RaceResultDlg"));

    gbResult = Named(new QGroupBox(this), "gbResult", TextId(2814));
    gbCorrected = Named(new QGroupBox(gbResult), "gbCorrected", TextId(2808));
    lLaps = Named(new QLabel(gbCorrected), "lLaps", TextId(2804));
    sedtLaps = Named(new QSpinBox(gbCorrected), "sedtLaps");
    // The range must take in whatever ShowResult sets, as a spin box silently moves a value
    // outside its range to the nearest end.
    sedtLaps->setRange(0, MaxLaps);
    lEndTime = Named(new QLabel(gbCorrected), "lEndTime", TextId(2805));
    medtEndTime = Named(new QLineEdit(gbCorrected), "medtEndTime");
    SetUpTimeEdit(medtEndTime, true);
    lBestTime = Named(new QLabel(gbCorrected), "lBestTime", TextId(2806));
    bedtBestTime = Named(new TButtonEdit(gbCorrected), "bedtBestTime");
    SetUpTimeEdit(bedtBestTime, false);
    // Read-only to begin with; ShowResult decides for each result whether the best times may be
    // typed. The button in the field opens the lap list in either case.
    bedtBestTime->setReadOnly(true);
    const QIcon ellipsis = QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    actBestTimeLaps = Named(bedtBestTime->AddButton(ellipsis), "actBestTimeLaps");
    lBestNTime = Named(new QLabel(gbCorrected), "lBestNTime", TextId(2807));
    bedtBestNTime = Named(new TButtonEdit(gbCorrected), "bedtBestNTime");
    SetUpTimeEdit(bedtBestNTime, false);
    bedtBestNTime->setReadOnly(true);
    actBestNTimeLaps = Named(bedtBestNTime->AddButton(ellipsis), "actBestNTimeLaps");
    auto *corrected = new QGridLayout(gbCorrected);
    corrected->addWidget(lLaps, 0, 0);
    corrected->addWidget(sedtLaps, 0, 1);
    corrected->addWidget(lEndTime, 1, 0);
    corrected->addWidget(medtEndTime, 1, 1);
    corrected->addWidget(lBestTime, 2, 0);
    corrected->addWidget(bedtBestTime, 2, 1);
    corrected->addWidget(lBestNTime, 3, 0);
    corrected->addWidget(bedtBestNTime, 3, 1);

    gbOriginal = Named(new QGroupBox(gbResult), "gbOriginal", TextId(2813));
    lLapsOri = Named(new QLabel(gbOriginal), "lLapsOri", TextId(2809));
    sedtLapsOri = Named(new QSpinBox(gbOriginal), "sedtLapsOri");
    sedtLapsOri->setRange(0, MaxLaps);
    lEndTimeOri = Named(new QLabel(gbOriginal), "lEndTimeOri", TextId(2810));
    medtEndTimeOri = Named(new QLineEdit(gbOriginal), "medtEndTimeOri");
    SetUpTimeEdit(medtEndTimeOri, true);
    lBestTimeOri = Named(new QLabel(gbOriginal), "lBestTimeOri", TextId(2811));
    medtBestTimeOri = Named(new QLineEdit(gbOriginal), "medtBestTimeOri");
    SetUpTimeEdit(medtBestTimeOri, false);
    lBestNTimeOri = Named(new QLabel(gbOriginal), "lBestNTimeOri", TextId(2812));
    medtBestNTimeOri = Named(new QLineEdit(gbOriginal), "medtBestNTimeOri");
    SetUpTimeEdit(medtBestNTimeOri, false);
    // The values before correction are for comparison only and are never edited here. The casts
    // give the list one common element type.
    for (QWidget *field : {static_cast<QWidget *>(sedtLapsOri), static_cast<QWidget *>(medtEndTimeOri),
                           static_cast<QWidget *>(medtBestTimeOri), static_cast<QWidget *>(medtBestNTimeOri)})
        field->setEnabled(false);
    auto *original = new QGridLayout(gbOriginal);
    original->addWidget(lLapsOri, 0, 0);
    original->addWidget(sedtLapsOri, 0, 1);
    original->addWidget(lEndTimeOri, 1, 0);
    original->addWidget(medtEndTimeOri, 1, 1);
    original->addWidget(lBestTimeOri, 2, 0);
    original->addWidget(medtBestTimeOri, 2, 1);
    original->addWidget(lBestNTimeOri, 3, 0);
    original->addWidget(medtBestNTimeOri, 3, 1);

    auto *values = new QHBoxLayout(gbResult);
    values->addWidget(gbCorrected);
    values->addWidget(gbOriginal);

    gbJuryAuto = Named(new QGroupBox(this), "gbJuryAuto", TextId(2823));
    memJuryAuto = Named(new QPlainTextEdit(gbJuryAuto), "memJuryAuto");
    memJuryAuto->setReadOnly(true);
    auto *juryAuto = new QVBoxLayout(gbJuryAuto);
    juryAuto->addWidget(memJuryAuto);

    gbJuryText = Named(new QGroupBox(this), "gbJuryText", TextId(2819));
    memJuryText = Named(new QPlainTextEdit(gbJuryText), "memJuryText");
    btnTemplates = Named(new QPushButton(QStringLiteral("..."), gbJuryText), "btnTemplates");
    auto *juryText = new QHBoxLayout(gbJuryText);
    juryText->addWidget(memJuryText, 1);
    juryText->addWidget(btnTemplates, 0, Qt::AlignTop);

    pmTemplates = Named(new QMenu(this), "pmTemplates");
    // The separator and the entry below it are permanent; FillTemplateMenu puts the template
    // entries above them.
    pmTemplates->addSeparator();
    miManager = Named(pmTemplates->addAction(QString()), "miManager", TextId(2824));
    miManager->setEnabled(false);

    lCorrections = Named(new QLabel(this), "lCorrections");
    lCorrections->setFrameShape(QFrame::StyledPanel);

    btnRestore = Named(new QPushButton(this), "btnRestore", TextId(2815));
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    // Nothing to save until MarkChanged or Restore turns it on.
    btnSave->setEnabled(false);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addWidget(gbResult);
    column->addWidget(gbJuryAuto);
    column->addWidget(gbJuryText);
    column->addWidget(lCorrections);
    column->addLayout(buttons);

    resize(560, 520);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetHelpIndex(CorrectionHelpIndex);
    // Called last, when all controls have their names, texts and layouts.
    FormCreate();
}

// ---- TFlow_ResultCorrection -------------------------------------------------

TFlow_ResultCorrection::TFlow_ResultCorrection(const TDialogEnvironment &env, QWidget *owner)
    : m_env(env), m_form(new TGUI_RaceResultDlg(env, owner)),
      m_templates(std::make_unique<TTextTemplateManager>(TTextTemplateManager::tkCorrection, env.ProgramFolder)) {
    // The form is the context object of all these connections, so they end with it. The lambdas
    // use this flow as well, which is why the destructor cuts them before the members go.
    TGUI_RaceResultDlg *form = m_form.get();
    // The lap count is taken at every step of the spin box, whereas the time fields report only
    // when editing is finished, so a half-typed time is not taken.
    QObject::connect(form->sedtLaps, &QSpinBox::valueChanged, form, [this] { LapsChanged(); });
    QObject::connect(form->medtEndTime, &QLineEdit::editingFinished, form, [this] { EndTimeEdited(); });
    QObject::connect(form->bedtBestTime, &QLineEdit::editingFinished, form, [this] { BestTimeEdited(); });
    QObject::connect(form->bedtBestNTime, &QLineEdit::editingFinished, form, [this] { BestNTimeEdited(); });
    QObject::connect(form->memJuryText, &QPlainTextEdit::textChanged, form, [this] { JuryTextChanged(); });
    QObject::connect(form->actBestTimeLaps, &QAction::triggered, form, [this] { EditLaps(); });
    QObject::connect(form->actBestNTimeLaps, &QAction::triggered, form, [this] { EditLaps(); });
    QObject::connect(form->btnRestore, &QPushButton::clicked, form, [this] { Restore(); });
    QObject::connect(form->btnSave, &QPushButton::clicked, form, [this] { Save(); });
    // Follows the same rule as the close query below: no cancelling while the button is disabled.
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] {
        if (Form() && Form()->btnCancel->isEnabled())
            Cancel();
    });
    QObject::connect(form->btnTemplates, &QPushButton::clicked, form, [this] {
        TGUI_RaceResultDlg *f = Form();
        if (!f)
            return;
        // A template file that is there but cannot be read is said once
        // the operator asks for the templates.
        if (!m_templates->LastError().isEmpty())
            ShowMessageBoxOnForm(*f, FillPlaceholders(GuiText(TextId(TemplatesUnreadableText)),
                                                      {m_templates->LastError()}),
                                 mkWarning, mbOk);
        // Filled anew at each click, so the menu matches the templates loaded for this run and the
        // present language.
        FillTemplateMenu();
        // Opens at the upper right corner of the button; popup returns at once and the chosen
        // entry reports through its own signal.
        f->pmTemplates->popup(f->btnTemplates->mapToGlobal(QPoint(f->btnTemplates->width(), 0)));
    });
    // The close box cancels while Cancel may; after a lap-list edit it is
    // refused.
    form->SetCloseQuery([this] {
        TGUI_RaceResultDlg *f = Form();
        if (!f || !f->btnCancel->isEnabled())
            return false;
        // Makes Execute return false, as Cancel does, even when edits had been made before the box
        // was closed.
        m_changed = false;
        return true;
    });
}

// The close query and the signal handlers use this object. They are taken off first, so that a
// signal given while the form and its fields are torn down, such as a field losing the focus, does
// not run a handler on a half-destroyed flow.
TFlow_ResultCorrection::~TFlow_ResultCorrection() {
    if (TGUI_RaceResultDlg *form = m_form.get()) {
        form->SetCloseQuery({});
        QObject::disconnect(form, nullptr, nullptr, nullptr);
        // findChildren goes through all levels, so this also reaches the fields inside the group
        // boxes and the menu's actions.
        for (QObject *child : form->findChildren<QObject *>())
            QObject::disconnect(child, nullptr, form, nullptr);
    }
}

// Takes the form's language while there is a form, then the environment's, and gives an empty text
// when there is neither.
QString TFlow_ResultCorrection::GuiText(int id) const {
    if (const TGUI_RaceResultDlg *form = m_form.get())
        return form->GetText(id);
    return m_env.GuiLanguage ? m_env.GuiLanguage->GetText(id) : QString();
}

// For texts that go into the result: the report language may differ from that of the dialog, which
// serves only as the fallback.
QString TFlow_ResultCorrection::ReportText(int id) const {
    if (m_env.ReportLanguage)
        return m_env.ReportLanguage->GetText(id);
    return GuiText(id);
}

// The kind indexes the table directly, so it must lie between 0 and kCount - 1.
QString TFlow_ResultCorrection::JuryLabel(int kind) const {
    return ReportText(JuryLabelTexts[kind]);
}

// Tells how the best-N field is to be read: 1 means the average of the N laps, anything else their
// sum. Finals, other race types and groups without a rule or phase scheme give 0, hence the sum.
uint8_t TFlow_ResultCorrection::BestLapsCalculation() const {
    const TQOR_Section *section = m_group ? m_group->GetSection() : nullptr;
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    if (!rule)
        return 0;
    const TQOR_PhaseScheme *scheme = nullptr;
    switch (m_group->GetRaceType()) {
    case TGroupType::gtPractice: scheme = rule->GetPracticeScheme(); break;
    case TGroupType::gtTraining: scheme = rule->GetTrainingScheme(); break;
    case TGroupType::gtQualy: scheme = rule->GetQualifyingScheme(); break;
    default: break;
    }
    return scheme ? scheme->GetBestLapsCalculation() : 0;
}

// Corrects the participant's current result; false without opening the dialog when there is none.
bool TFlow_ResultCorrection::ExecuteFor(TQOR_Group *group, TQOR_UserAdds *participant, TQOR_Heat *heat) {
    if (!participant)
        return false;
    TQOR_LiveResult *result = participant->GetCurrentResult();
    if (!result)
        return false;
    return Execute(group, participant, result, heat);
}

// Runs the dialog for one result and returns only when it is closed: true after a saved change,
// false when cancelled or when an argument is null. The four objects are borrowed and must outlive
// the call, since the handlers and the lap list work with them.
bool TFlow_ResultCorrection::Execute(TQOR_Group *group, TQOR_UserAdds *participant, TQOR_LiveResult *result,
                                     TQOR_Heat *heat) {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !group || !participant || !result || !heat)
        return false;
    m_group = group;
    m_participant = participant;
    m_result = result;
    m_heat = heat;
    // The same flow can be run again, so what the last run left behind is cleared first.
    m_loading = false;
    m_changed = false;
    m_lapsEdited = false;
    m_saveError.clear();
    // Reads m_group, so it has to follow the assignments above.
    m_bestLapsCalculation = BestLapsCalculation();

    // The working copy: every value of the result; the laps stay with it.
    m_work = std::make_unique<TQOR_LiveResult>(result->GetEngine());
    m_work->Assign(*result);
    // Set one by one after Assign, so that the copy has these three whatever Assign itself carries
    // over.
    m_work->SetTrack(result->GetTrack());
    m_work->SetRaceType(result->GetRaceType());
    m_work->SetStartMode(result->GetStartMode());

    m_juryLines.Clear();
    // Lines from an earlier correction are kept and continued; AddJuryLine replaces just those of
    // the value being changed.
    if (!result->GetJuryAuto().isEmpty())
        m_juryLines.SetText(result->GetJuryAuto());

    // The values at opening. AddJuryLine takes its old values from here, so a value changed twice
    // still shows where it started.
    m_snapshot.corrected = result->IsCorrected();
    m_snapshot.correctionBits = result->GetCorrectionBits();
    m_snapshot.laps = result->GetLaps();
    m_snapshot.endTime = result->EndTime();
    m_snapshot.bestTime = result->BestTime();
    m_snapshot.bestNTime = result->BestNTime();
    m_snapshot.bestNAverage = result->BestNAverage();
    m_snapshot.juryText = result->GetJuryText();
    m_snapshot.juryAuto = result->GetJuryAuto();

    const QString name = participant->GetUser() ? participant->GetUser()->GetDisplayName() : QString();
    form->SetCaptionText(QStringLiteral("%1 : %2").arg(GuiText(TextId(CorrectionCaptionText)), name),
                         CorrectionHelpIndex);
    const TGroupType raceType = group->GetRaceType();
    // The best-N time can be edited in practice, training and qualifying only; BestNTimeEdited
    // checks the enabled state again.
    form->bedtBestNTime->setEnabled(raceType == TGroupType::gtPractice || raceType == TGroupType::gtTraining
                                    || raceType == TGroupType::gtQualy);
    form->btnSave->setEnabled(false);
    // Has to be turned on again, as a lap-list edit in an earlier run leaves it off.
    form->btnCancel->setEnabled(true);
    // Read at each opening; an error is kept and shown only when the operator asks for the
    // templates.
    m_templates->Load();
    ShowResult();

    form->exec();
    // Still true when the dialog closed through Save; Cancel and the close box have set it back to
    // false.
    return m_changed;
}

// Fills every field from the working copy and sets which controls may be used. Called at opening,
// after a lap-list edit and after Restore.
void TFlow_ResultCorrection::ShowResult() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !m_work)
        return;
    // Setting a field gives the same signals as typing in it; with m_loading set the handlers
    // return at once. The guard restores the former value on leaving, so a call from within
    // another loading phase does not end that phase early.
    const bool wasLoading = std::exchange(m_loading, true);
    struct TLoadingEnd {
        bool &flag;
        bool value;
        ~TLoadingEnd() { flag = value; }
    } loadingEnd{m_loading, wasLoading};

    const TQOR_LiveResult &r = *m_work;
    // A count of 250000 is shown as 100000; the working copy keeps the real number, because
    // LapsChanged does not act during loading.
    form->sedtLaps->setValue(int(std::min<uint32_t>(r.GetLaps(), MaxLaps)));
    form->medtEndTime->setText(HourText(r.EndTime()));
    form->bedtBestTime->setText(MinSecText(r.BestTime()));
    // The same field shows either the average or the sum, and BestNTimeEdited has to read it back
    // in the same way.
    form->bedtBestNTime->setText(MinSecText(m_bestLapsCalculation == 1 ? r.BestNAverage() : r.BestNTime()));

    // The values before correction, the best-N time in the same form as the
    // field beside it.
    form->sedtLapsOri->setValue(std::clamp(r.GetLapsOriginal(), 0, MaxLaps));
    form->medtEndTimeOri->setText(HourText(r.EndTimeOriginal()));
    form->medtBestTimeOri->setText(MinSecText(r.BestTimeOriginal()));
    TQOR_LapTime bestNOri = r.BestNTimeOriginal();
    // The original is kept as a sum. With N = 5 and 150000 ms the field shows 30000 ms,
    // "00:30.000"; with N = 0 the sum is left undivided.
    if (m_bestLapsCalculation == 1 && r.GetBestNNumber() != 0)
        bestNOri.SetMilliseconds(bestNOri.GetMilliseconds() / r.GetBestNNumber());
    form->medtBestNTimeOri->setText(MinSecText(bestNOri));

    form->memJuryAuto->setPlainText(ShownText(m_juryLines.GetText()));
    // Replaced only when it differs, since setting the text would throw away the cursor position
    // and the undo history.
    if (MemoText(form->memJuryText) != r.GetJuryText())
        form->memJuryText->setPlainText(ShownText(r.GetJuryText()));
    form->lCorrections->setText(r.GetCorrectionText(*form));

    // Restore makes sense only for a corrected result; MarkChanged turns it on later in the run.
    form->btnRestore->setEnabled(r.IsCorrected());
    // With an original lap count above 0 the best times are read-only and change through the lap
    // list; only a result without one takes typed best times.
    const bool typed = r.GetLapsOriginal() <= 0;
    form->bedtBestTime->setReadOnly(!typed);
    form->bedtBestNTime->setReadOnly(!typed);
}

// Keeps one line per kind of value. Laps opened at 12, set to 13 and then to 14 leave the single
// line "label: 12 > 14", because the line with the old 13 is removed before the new one is added.
void TFlow_ResultCorrection::AddJuryLine(int kind, const QString &newValue) {
    const QString label = JuryLabel(kind);
    QString oldValue;
    switch (kind) {
    case CorrectionKind::kLaps: oldValue = QString::number(m_snapshot.laps); break;
    case CorrectionKind::kEndTime: oldValue = m_snapshot.endTime.ToShortText(); break;
    case CorrectionKind::kBestTime: oldValue = m_snapshot.bestTime.ToShortText(); break;
    default: oldValue = m_snapshot.bestNTime.ToShortText(); break;
    }
    // The colon belongs to the search, so that a label appearing in a line without one does not
    // remove that line.
    m_juryLines.RemoveContaining(label + u':');
    m_juryLines.Add(QStringLiteral("%1: %2 > %3").arg(label, oldValue, newValue));
}

// Last step of each edit. It must come after the correction flag and the jury line are set,
// because it takes the correction text from the working copy and copies m_juryLines into it.
void TFlow_ResultCorrection::MarkChanged() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !m_work)
        return;
    m_changed = true;
    form->btnSave->setEnabled(true);
    form->btnRestore->setEnabled(true);
    m_work->SetCorrected(true);
    form->lCorrections->setText(m_work->GetCorrectionText(*form));
    m_work->SetJuryAuto(m_juryLines.GetText());
    form->memJuryAuto->setPlainText(ShownText(m_work->GetJuryAuto()));
}

// Runs at every change of the spin box; a value equal to the working copy's sets no flag and no
// jury line.
void TFlow_ResultCorrection::LapsChanged() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (m_loading || !form || !m_work)
        return;
    const uint32_t laps = uint32_t(form->sedtLaps->value());
    if (laps == m_work->GetLaps())
        return;
    m_work->CorrectLaps(laps);
    m_work->SetCorrectionFlag(true, CorrectionKind::kLaps);
    AddJuryLine(CorrectionKind::kLaps, QString::number(laps));
    MarkChanged();
}

// The signal also comes when the focus merely leaves the field. An unchanged time is therefore
// dropped here, or passing through the field would mark the result as corrected.
void TFlow_ResultCorrection::EndTimeEdited() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (m_loading || !form || !m_work || !form->medtEndTime->hasAcceptableInput())
        return;
    TQOR_LapTime time;
    if (!time.ParseHourMinSecText(form->medtEndTime->text()) || time == m_work->EndTime())
        return;
    m_work->EndTime() = time;
    m_work->SetCorrectionFlag(true, CorrectionKind::kEndTime);
    AddJuryLine(CorrectionKind::kEndTime, time.ToShortHourText());
    MarkChanged();
}

// Works like EndTimeEdited, but a read-only field also loses the focus and must not change
// anything.
void TFlow_ResultCorrection::BestTimeEdited() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (m_loading || !form || !m_work || form->bedtBestTime->isReadOnly()
        || !form->bedtBestTime->hasAcceptableInput())
        return;
    TQOR_LapTime time;
    if (!time.ParseMinSecText(form->bedtBestTime->text()) || time == m_work->BestTime())
        return;
    m_work->BestTime() = time;
    m_work->SetCorrectionFlag(true, CorrectionKind::kBestTime);
    AddJuryLine(CorrectionKind::kBestTime, time.ToShortText());
    MarkChanged();
}

// Takes the typed text as an average or as a sum, according to the calculation found at opening;
// both must stay in step in the working copy.
void TFlow_ResultCorrection::BestNTimeEdited() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (m_loading || !form || !m_work || form->bedtBestNTime->isReadOnly() || !form->bedtBestNTime->isEnabled()
        || !form->bedtBestNTime->hasAcceptableInput())
        return;
    TQOR_LapTime time;
    if (!time.ParseMinSecText(form->bedtBestNTime->text()))
        return;
    if (m_bestLapsCalculation == 1) {
        // The field shows the average of the best N laps: the typed value is
        // that average, and the stored best-N time the sum it stands for.
        if (time == m_work->BestNAverage())
            return;
        const uint16_t n = m_work->GetBestNNumber();
        m_work->BestNAverage() = time;
        // With N = 5 a typed "00:30.000" is stored as 150000 ms. When N is 0 the typed time itself
        // is stored.
        m_work->BestNTime().SetMilliseconds(n != 0 ? time.GetMilliseconds() * n : time.GetMilliseconds());
    } else {
        if (time == m_work->BestNTime())
            return;
        m_work->BestNTime() = time;
    }
    m_work->SetCorrectionFlag(true, CorrectionKind::kBestNTime);
    // The line shows the stored sum, not the typed average, so that it compares with the old
    // value, which is a sum too.
    AddJuryLine(CorrectionKind::kBestNTime, m_work->BestNTime().ToShortText());
    MarkChanged();
}

// Cuts the text to the stored length limit, puts the shortened text back into the editor and then
// takes it over.
void TFlow_ResultCorrection::JuryTextChanged() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (m_loading || !form || !m_work)
        return;
    QString text = MemoText(form->memJuryText);
    if (text.size() > MaxJuryTextLength) {
        text.truncate(MaxJuryTextLength);
        // The cut can fall between carriage return and line feed; the carriage return left alone
        // would not be turned back into a line break for display.
        if (text.endsWith(u'\r'))
            text.chop(1);
        // Putting the shortened text back gives textChanged again; with m_loading set that inner
        // call returns at once.
        const bool wasLoading = std::exchange(m_loading, true);
        form->memJuryText->setPlainText(ShownText(text));
        // Setting the text moves the cursor to the start, where further typing would go in.
        form->memJuryText->moveCursor(QTextCursor::End);
        m_loading = wasLoading;
    }
    // Also holds when something was typed at the end of a text already at the limit: the cut gives
    // the old text and nothing counts as changed.
    if (text == m_work->GetJuryText())
        return;
    m_work->SetJuryText(text);
    MarkChanged();
}

// Opens the lap list on the working copy and takes over the values that follow from the edited
// laps. If the list is left without saving or fails with an exception, no correction is recorded
// and Cancel stays available.
void TFlow_ResultCorrection::EditLaps() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !m_work || !m_group || !m_heat || !m_participant)
        return;
    // Noted before the lap list runs, because on saving it writes into the working copy itself;
    // comparing afterwards would find no difference.
    const uint32_t laps = m_work->GetLaps();
    const TQOR_LapTime bestTime = m_work->BestTime();
    const TQOR_LapTime bestNTime = m_work->BestNTime();
    const TQOR_LapTime endTime = m_work->EndTime();
    form->Disable();
    // Enables the form again on every way out: a cancelled list, an exception and the normal end.
    struct TEnableAgain {
        TGUI_RaceResultDlg *form;
        ~TEnableAgain() {
            form->EnableAndBringToFront();
            form->activateWindow();
        }
    } enableAgain{form};

    TLapListValues values;
    try {
        TFlow_LapList lapList(m_env, form, true);
        if (!lapList.Execute(m_group, m_heat, TFlow_LapList::kFlagCancel | TFlow_LapList::kFlagCorrection,
                             m_work.get(), m_participant))
            return;
        values = lapList.DeriveValues();
    } catch (const std::exception &error) {
        ShowMessageBoxOnForm(*form, QString::fromUtf8(error.what()), mkError, mbOk);
        return;
    }

    // The laps are stored now: what they give goes into the result with
    // jury lines against the values at opening of this dialog.
    // (The lap list gave the working copy the values that follow from the
    // laps, medium time and deviation among them, when it saved.)
    if (values.laps != laps) {
        m_work->CorrectLaps(values.laps);
        m_work->SetCorrectionFlag(true, CorrectionKind::kLaps);
        AddJuryLine(CorrectionKind::kLaps, QString::number(values.laps));
    }
    // Each value is compared on its own, so the flags and jury lines name only what the lap edit
    // really changed.
    if (values.endTime != endTime.GetMilliseconds()) {
        m_work->EndTime().SetMilliseconds(values.endTime);
        m_work->SetCorrectionFlag(true, CorrectionKind::kEndTime);
        AddJuryLine(CorrectionKind::kEndTime, m_work->EndTime().ToShortHourText());
    }
    if (values.bestTime != bestTime.GetMilliseconds()) {
        m_work->BestTime().SetMilliseconds(values.bestTime);
        m_work->SetCorrectionFlag(true, CorrectionKind::kBestTime);
        AddJuryLine(CorrectionKind::kBestTime, m_work->BestTime().ToShortText());
    }
    if (values.bestNTime != bestNTime.GetMilliseconds()) {
        m_work->BestNTime().SetMilliseconds(values.bestNTime);
        // The average goes along with the sum, as ShowResult displays one or the other.
        m_work->BestNAverage().SetMilliseconds(values.bestNAverage);
        m_work->SetCorrectionFlag(true, CorrectionKind::kBestNTime);
        AddJuryLine(CorrectionKind::kBestNTime, m_work->BestNTime().ToShortText());
    }
    m_lapsEdited = true;
    // ShowResult comes first: it sets the Restore button from the corrected state, and MarkChanged
    // then turns on Restore and Save even when none of the four values moved.
    ShowResult();
    MarkChanged();
    // The laps are already stored, so the result belonging to them has to be saved as well. The
    // close query looks at this button too and refuses from here on.
    form->btnCancel->setEnabled(false);
}

// Puts the values before correction back into the working copy and clears flags, jury lines and
// jury text. Nothing is stored until Save, and a Cancel button turned off by a lap-list edit stays
// off.
void TFlow_ResultCorrection::Restore() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !m_work)
        return;
    m_changed = true;
    TQOR_LiveResult &r = *m_work;
    r.SetCorrected(false);
    // Cleared together with the copy's jury text, because ShowResult shows these lines and the
    // next edit would write them back.
    m_juryLines.Clear();
    r.SetJuryText(QString());
    r.SetJuryAuto(QString());
    // A negative original count becomes 0, since converting it to an unsigned number would give a
    // huge one.
    r.CorrectLaps(uint32_t(std::max(0, r.GetLapsOriginal())));
    r.EndTime() = r.EndTimeOriginal();
    r.BestTime() = r.BestTimeOriginal();
    r.BestNTime() = r.BestNTimeOriginal();
    // The average goes back with the best-N time it is taken from.
    const uint16_t n = r.GetBestNNumber();
    // With N = 5 a sum of 150000 ms gives 30000 ms; the division drops fractions of a millisecond.
    r.BestNAverage().SetMilliseconds(n != 0 ? r.BestNTimeOriginal().GetMilliseconds() / n
                                            : r.BestNTimeOriginal().GetMilliseconds());
    for (int kind = 0; kind < CorrectionKind::kCount; ++kind)
        r.SetCorrectionFlag(false, kind);
    form->btnSave->setEnabled(true);
    // Refills the fields with loading set, so the restored lap count is not taken as a new
    // correction.
    ShowResult();
    form->btnRestore->setEnabled(false);
}

// Writes the result and closes the dialog. On failure it gives false, the dialog stays open with
// all edits, and Save can be tried again; the caller's result is untouched until the commit.
bool TFlow_ResultCorrection::Save() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form || !m_work)
        return false;
    m_saveError.clear();
    // The row is written from a copy of the working values, so that the
    // working copy keeps its keys should the write be rolled back.
    TQOR_LiveResult row(m_work->GetEngine());
    row.Assign(*m_work);
    try {
        TSqliteTransaction transaction(row.GetEngine().GetDatabase());
        // A result with a key already has a row and is updated. Key 0 means it was never stored,
        // so the new row first needs its group, heat number, training mark and pilot.
        if (row.GetKey() != 0) {
            if (!row.Update())
                m_saveError = QStringLiteral("the stored result row is gone");
        } else {
            row.SetGroupId(m_group->GetKey());
            row.SetHeatNumber(m_heat->GetHeatNumber());
            row.SetTraining(m_heat->IsWarmUp());
            uint32_t pilotKey = 0;
            if (PilotKeyFor(*m_group, *m_participant, pilotKey))
                row.SetPilotId(pilotKey);
            if (row.Insert() == 0)
                m_saveError = QStringLiteral("the result row was not stored");
        }
        // Both failures above only set the text and skip the commit, so nothing of the write is
        // kept.
        if (m_saveError.isEmpty())
            transaction.Commit();
    } catch (const std::exception &error) {
        m_saveError = QString::fromUtf8(error.what());
        // An empty text stands for success below, so an exception without a message needs one of
        // its own.
        if (m_saveError.isEmpty())
            m_saveError = QStringLiteral("database error");
    }
    if (!m_saveError.isEmpty()) {
        ShowMessageBoxOnForm(*form, FillPlaceholders(GuiText(TextId(SaveFailedText)), {m_saveError}), mkError, mbOk);
        return false;
    }
    // A new row's key and links reach the working copy only now, after the commit; TakeIntoResult
    // passes them on from there.
    m_work->SetKey(row.GetKey());
    m_work->SetGroupId(row.GetGroupId());
    m_work->SetHeatNumber(row.GetHeatNumber());
    m_work->SetTraining(row.IsTraining());
    m_work->SetPilotId(row.GetPilotId());
    TakeIntoResult();
    form->accept();
    return true;
}

// Copies into the caller's existing object, so that others who hold it see the corrected values.
// It takes the keys, the current values, the correction marks and the jury texts; the values
// before correction are not among them. To be called only after a successful commit.
void TFlow_ResultCorrection::TakeIntoResult() {
    if (!m_result || !m_work)
        return;
    TQOR_LiveResult &r = *m_result;
    const TQOR_LiveResult &w = *m_work;
    r.SetKey(w.GetKey());
    r.SetGroupId(w.GetGroupId());
    r.SetHeatNumber(w.GetHeatNumber());
    r.SetTraining(w.IsTraining());
    r.SetPilotId(w.GetPilotId());
    r.SetLaps(w.GetLaps());
    r.SetForecast(w.GetForecast());
    r.EndTime() = w.EndTime();
    r.BestTime() = w.BestTime();
    r.BestNTime() = w.BestNTime();
    r.BestNAverage() = w.BestNAverage();
    r.LastLapTime() = w.LastLapTime();
    r.MediumTime() = w.MediumTime();
    r.StandardDeviation() = w.StandardDeviation();
    r.SetCorrected(w.IsCorrected());
    r.SetCorrectionBits(w.GetCorrectionBits());
    r.SetJuryText(w.GetJuryText());
    r.SetJuryAuto(w.GetJuryAuto());
}

// The flag goes first, since reject ends the modal loop and Execute returns it. The edits stay in
// the working copy, which the next Execute replaces.
void TFlow_ResultCorrection::Cancel() {
    m_changed = false;
    if (TGUI_RaceResultDlg *form = m_form.get())
        form->reject();
}

// Removes the entries of the last filling and inserts one per template above the separator.
void TFlow_ResultCorrection::FillTemplateMenu() {
    TGUI_RaceResultDlg *form = m_form.get();
    if (!form)
        return;
    // The loop runs over the list returned by actions(), a copy, so entries can be deleted on the
    // way. An action without the property is kept.
    for (QAction *action : form->pmTemplates->actions()) {
        if (action->property(TagProperty).toInt() == TemplateEntryTag && action->property(TagProperty).isValid()) {
            form->pmTemplates->removeAction(action);
            delete action;
        }
    }
    // Counts down because each entry goes to the very front: with three templates 2, 1 and 0 are
    // inserted in turn and the menu reads 0, 1, 2.
    for (int i = m_templates->Count() - 1; i >= 0; --i) {
        const TTextTemplate *item = m_templates->GetItem(i);
        auto *entry = new QAction(GuiText(item->TextKey), form->pmTemplates);
        entry->setObjectName(QStringLiteral("mi%1").arg(i));
        entry->setProperty(TagProperty, TemplateEntryTag);
        // The index travels in the object name: "mi2" without its first two characters gives 2. A
        // name that holds no number falls back to template 0.
        QObject::connect(entry, &QAction::triggered, form, [this, entry] {
            bool ok = false;
            const int index = entry->objectName().mid(2).toInt(&ok);
            TemplateChosen(ok ? index : 0);
        });
        const QList<QAction *> actions = form->pmTemplates->actions();
        form->pmTemplates->insertAction(actions.isEmpty() ? nullptr : actions.first(), entry);
    }
}

// The menu shows the template in the dialog's language, but the jury text receives it in the
// report language. It is added as a new paragraph, and the editor's signal then runs
// JuryTextChanged, which applies the length limit and marks the change.
void TFlow_ResultCorrection::TemplateChosen(int index) {
    TGUI_RaceResultDlg *form = m_form.get();
    const TTextTemplate *item = m_templates->GetItem(index);
    if (!form || !item)
        return;
    form->memJuryText->appendPlainText(ReportText(item->TextKey));
}
