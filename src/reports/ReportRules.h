#pragma once
// The rules pages of a section: practice, training, qualifying, sub-final
// and finals settings of the section's rule and scheme, filled into the
// page templates of Template/Rules/ and written into the section's Rules
// folder.
//
// A page template is a hand-made HTML page with numbered placeholders,
// "[$PARAM=<n>]" and "[$PARAM-<n>]". A setting ticks the placeholder of its
// current value with the word "checked" (the radio button or check box
// beside it); a value fills its placeholder as decimal text or, for the
// scheme's times, as "hh:mm:ss". Every placeholder left without a value
// vanishes from the page. Which setting and value goes where is listed with
// the Fill* operations in ReportRules.cpp.
//
// Page choice (template under Template/Rules/, output name under
// <event folder>/<section folder>/Rules/):
//   practice   use points 0: Practice.html       -> Practice
//              use points 1: PracticePoints.html -> PracticePoints
//   training   use points 0: Training.html       -> Practice
//              use points 1: TrainingPoints.html -> PracticePoints
//   qualifying use points 0: Qualify.html        -> Qualy
//              use points 1: QualifyPoints.html  -> QualyPoints
//   finals     final mode 1 (final heats): Finals.html -> Finals
//              final mode 3 (no finals): no page
//              any other mode, use points 0: SubFinal.html -> SubFinal
//              any other mode, use points 1: SubFinalPoints.html -> SubFinalPoints
// A training page and a practice page of a section share one file. Any
// other use-points value makes no page.
//
// A page object lives for one page. Main thread only.

#include "reports/ReportBase.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>

class QDateTime;
class TQOR_F_Scheme;
class TQOR_Section;
class TTextReplacer;

// The race kinds of the rules pages.
namespace RulesPageKind {
constexpr int kPractice = 5;
constexpr int kTraining = 6;
constexpr int kQualifying = 7;
constexpr int kFinal = 8;
} // namespace RulesPageKind

class TReport_Rules final : public TReport_Base {
public:
    explicit TReport_Rules(const TReport_Environment &env);
    ~TReport_Rules() override;

    // Race kind 5 practice, 6 training, 7 qualifying, 8 finals. The written
    // page's file name; empty when no page applies (no section, no rule, no
    // scheme of the kind, a setting outside the page choice) or its template
    // cannot be read, "-" when nothing was written because a folder could
    // not be made or the page could not be saved (reported once).
    QString MakeRulesPage(TQOR_Section *section, int raceKind);

    // Clears the replacer, reads the template (a path below the program
    // folder), binds the page's section, sets title and info line and adds
    // the pairs every rules page has. False when the template cannot be
    // read (one log line).
    bool PrepareTemplate(const QString &templatePath);

    // Prepare, add the page's pairs, get the output file and save: the
    // written file, empty when the template cannot be read, "-" when
    // nothing was written. The page's section and its scheme of the kind
    // must be set (MakeRulesPage does); without them the result is empty.
    QString FillPracticePage(const QString &templatePath, const QString &outputName);
    QString FillTrainingPage(const QString &templatePath, const QString &outputName);
    QString FillQualifyingPage(const QString &templatePath, const QString &outputName);
    QString FillSubFinalPage(const QString &templatePath, const QString &outputName);
    QString FillFinalsPage(const QString &templatePath, const QString &outputName);

    // <program folder>Reports/<event folder>/<section folder>/Rules/ made
    // when missing, and the output name with ".html" in it; "-" when a
    // folder cannot be made (reported).
    QString GetOutputFile(const QString &outputName);
    // Runs the replacer, saves the page (UTF-16 with byte-order mark,
    // replacing the file whole or not at all) and clears the replacer.
    // False when it cannot be written (reported).
    bool SavePage(const QString &file);

    // The folder of the section's rules pages, as GetOutputFile last made
    // it; empty before.
    const QString &SectionFolder() const { return m_sectionFolder; }

    // "hh:mm:ss" (24-hour hours) of a scheme's time value; "00:00:00" for
    // an invalid one.
    static QString FormatSchemeTime(const QDateTime &time);
    // 2 to the power of (until-which-final + 3): the largest final size with
    // settings of its own. Empty for an exponent above 62; 0 below 0.
    static QString LargestOwnFinalSizeText(int32_t untilWhichFinal);
    // The letter after the first letter of the last final letter, or "-"
    // when that letter is "Z" or empty.
    static QString FirstMixLetterText(const QString &untilMixFinal);

private:
    // The pairs of each page, in the order the first pair of a placeholder
    // counts. False when the section's rule has no scheme of the kind.
    bool AddPracticePairs(bool training);
    bool AddQualifyingPairs();
    bool AddSubFinalPairs();
    const TQOR_F_Scheme *FinalSchemeHead();
    bool AddFinalsPairs();
    // Ticks the placeholder numbers[value] of the form ('=' or '-') with
    // "checked"; a value the list does not hold ticks nothing.
    void Tick(char form, int value, std::initializer_list<int> numbers);
    void TickIf(char form, bool flag, int number);
    void Value(char form, int number, const QString &text);
    void Number(char form, int number, qint64 value);
    void Time(char form, int number, const QDateTime &time);
    // The name of the points scheme of the key (page-safe); empty for none.
    QString PointsSchemeName(uint32_t key) const;
    // The name of the rule of the key (page-safe); empty for none.
    QString RuleName(uint32_t key) const;
    // The common road of the Fill* operations.
    QString FillPage(const QString &templatePath, const QString &outputName, bool (TReport_Rules::*addPairs)());
    bool AddTrainingPairs() { return AddPracticePairs(true); }
    bool AddPracticeOnlyPairs() { return AddPracticePairs(false); }

    std::unique_ptr<TTextReplacer> m_replacer;
    QString m_sectionFolder;
};
