#pragma once
// The event overview: the open event at a glance (its name, organiser and
// transponder set, and for a chosen section its rule and track), each with a
// "..." button that opens the administration dialog of that item at that
// item (the race dialog context's openers). It changes no data itself.
//
// An item the event or section lacks shows "-" with its button off (a
// section without track never shows the track of the section chosen
// before). Without sections the section list and the section, rule and
// track buttons stay off.
//
// Close or closing the form closes the dialog (DialogClosed with dialog
// id 55). Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"

#include <QMetaObject>
#include <QString>

#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TQOR_Event;
class TQOR_Section;

// The text as a label shows it in lines of at most `limit` characters: "-"
// for an empty text; a text not longer than the limit unchanged; otherwise
// cut at the last blank whose position (counted from 1) is not greater than
// the limit (the blank dropped), or without such a blank after limit - 1
// characters, and the rest wrapped likewise after "\r\n".
QString WrapText(const QString &text, int limit);

class TGUI_OverviewDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_OverviewDlg(const TDialogEnvironment &env);

    QGroupBox *gbOverview;  // the frame
    QGroupBox *gbEvent;
    QGroupBox *gbHost;
    QGroupBox *gbTxSet;
    QGroupBox *gbSection;
    QGroupBox *gbRule;
    QGroupBox *gbTrack;
    QLabel *lEventName;
    QLabel *lHostName;
    QLabel *lTxSetName;
    QComboBox *cbSection;
    QLabel *lRuleName;
    QLabel *lTrackName;
    QPushButton *btnEditEvent;
    QPushButton *btnEditHost;
    QPushButton *btnEditTxSet;
    QPushButton *btnEditSection;
    QPushButton *btnEditRule;
    QPushButton *btnEditTrack;
    QPushButton *btnClose;
};

class TFlow_Overview : public TFlow_Template {
public:
    // Label widths in characters.
    static constexpr int EventNameLimit = 50;
    static constexpr int NameLimit = 30;

    TFlow_Overview(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_Overview() override;

    // ResetState, then the form is shown.
    void Show() override;
    void BringToFront() override;
    // The template's reset (which hooks the controls), caption, section
    // list, event data, section data and the buttons' "..." captions.
    void ResetState() override;
    // The template's hooks, then the six edit buttons, Close and the
    // section list.
    void HookEditControls() override;
    // The button tips in the new language.
    void Refresh() override;

    // The section list anew from the race manager's sections, the first
    // chosen; none without sections.
    void FillSections();
    void ShowEventData();
    void ShowSectionData();
    // The section list's item of that index becomes the chosen section.
    void SectionChanged(int index);

    // ---- The buttons
    void EditEvent();
    void EditHost();
    void EditTxSet();
    void EditSection();
    void EditRule();
    void EditTrack();

    TQOR_Section *ChosenSection() const { return m_section; }
    TGUI_OverviewDlg *Form() const { return m_form.get(); }

private:
    const TQOR_Event *CurrentEvent() const;
    void SetButtonTexts();

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_OverviewDlg> m_form;
    TQOR_Section *m_section = nullptr;
    std::vector<QMetaObject::Connection> m_connections;
};
