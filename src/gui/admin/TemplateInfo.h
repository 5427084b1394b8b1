#pragma once
// The template info: a small modal form that shows the descriptive facts of
// one report template (caption, file version, build date, printing
// orientation, number of fields, file name and template key). The template
// editor opens it from its template tree for one showing and frees it.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class TReport_Configuration;

// The six values the info shows, in its row order.
struct TTemplateInfoValues {
    QString Caption;
    QString Version;
    QString BuildDate;
    QString Orientation;
    QString FieldCount;
    QString TemplateKey;
};

// The values of a template. The orientation is the template's own (texts
// 10407 portrait, 10408 landscape) unless it follows the application's
// default, which applicationLandscape gives (texts 10409, 10410); the field
// count counts the visible fields; the key reads "T003.tpl [Key = 17]".
TTemplateInfoValues TemplateInfoValues(const TReport_Configuration &configuration, bool applicationLandscape,
                                       const ITextSource &texts);

class TGUI_TemplateInfoDlg : public TGUI_BaseFormDlg {
public:
    static constexpr int HelpIndex = 26;

    // Owned by the form it is opened from and centred on it.
    TGUI_TemplateInfoDlg(const TDialogEnvironment &env, QWidget *owner);

    // Puts the values into the value labels.
    void ShowValues(const TTemplateInfoValues &values);

    QGroupBox *gbTemplate;
    QLabel *lTemplate;
    QLabel *lTemplateValue;
    QLabel *lVersion;
    QLabel *lVersionValue;
    QLabel *lBuildDate;
    QLabel *lBuildDateValue;
    QLabel *lOrientation;
    QLabel *lOrientationValue;
    QLabel *lFieldCount;
    QLabel *lFieldCountValue;
    QLabel *lTemplateKey;
    QLabel *lTemplateKeyValue;
    QPushButton *btnClose;
};

// Shows the info of the template on a form owned by `owner` and returns once
// its Close button (or Escape) ended it; the form is freed then.
void ShowTemplateInfo(const TDialogEnvironment &env, QWidget *owner, const TReport_Configuration &configuration,
                      bool applicationLandscape);
