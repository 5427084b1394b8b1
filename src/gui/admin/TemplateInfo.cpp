/*
 * Gathers the facts of one report template as ready-made texts and shows them in a modal dialog.
 * TemplateInfoValues turns the configuration into strings without touching a widget, the dialog
 * builds one row of caption label and value label for each string, and ShowValues copies the
 * strings into the value labels. ShowTemplateInfo runs these steps in order: create the form, fill
 * it, then block in exec until it is closed.
 */
#include "gui/admin/TemplateInfo.h"

#include "common/TextSource.h"
#include "reports/ReportConfigManager.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

TTemplateInfoValues TemplateInfoValues(const TReport_Configuration &configuration, bool applicationLandscape,
                                       const ITextSource &texts)
{
    TTemplateInfoValues values;
    values.Caption = configuration.GetCaption();
    values.Version = configuration.GetVersion();
    values.BuildDate = configuration.GetBuildDate();
    int orientationText = 0;
    // The default flag wins over the template's own setting: with it set, only
    // applicationLandscape counts. Without it, a setting of 1 picks text 10408 and every other
    // value falls to 10407.
    if (configuration.GetUseDefault())
        orientationText = applicationLandscape ? TextId(10410) : TextId(10409);
    else
        orientationText = configuration.GetOrientationSetting() == 1 ? TextId(10408) : TextId(10407);
    values.Orientation = texts.GetText(orientationText);
    values.FieldCount = QString::number(configuration.VisibleFieldCount());
    // QFileInfo drops the folder part, so a path such as reports/T003.tpl shows just its file name
    // before the key.
    values.TemplateKey = QFileInfo(configuration.GetFileName()).fileName() + QStringLiteral(" [Key = ")
                         + QString::number(configuration.GetTemplateKey()) + u']';
    return values;
}

TGUI_TemplateInfoDlg::TGUI_TemplateInfoDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner)
{
    setObjectName(QStringLiteral("TGUI_TemplateInfoDlg"));
    gbTemplate = Named(new QGroupBox(this), "gbTemplate", TextId(10406));
    auto *grid = new QGridLayout(gbTemplate);
    int row = 0;
    // Both label pointers come in by reference, so the lambda sets the form's members themselves.
    // The captured row counter moves on with each call, which makes the order of the calls the
    // order on screen.
    const auto add = [&](QLabel *&label, const char *labelName, int textId, QLabel *&value, const char *valueName) {
        label = Named(new QLabel(gbTemplate), labelName, textId);
        value = Named(new QLabel(gbTemplate), valueName);
        // Plain text keeps Qt from reading a caption or file name that looks like markup as rich
        // text.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    add(lTemplate, "lTemplate", TextId(10401), lTemplateValue, "lTemplateValue");
    add(lVersion, "lVersion", TextId(10402), lVersionValue, "lVersionValue");
    add(lBuildDate, "lBuildDate", TextId(10403), lBuildDateValue, "lBuildDateValue");
    add(lOrientation, "lOrientation", TextId(10404), lOrientationValue, "lOrientationValue");
    add(lFieldCount, "lFieldCount", TextId(10405), lFieldCountValue, "lFieldCountValue");
    add(lTemplateKey, "lTemplateKey", TextId(10411), lTemplateKeyValue, "lTemplateKeyValue");
    grid->setColumnStretch(1, 1);

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    btnClose->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *column = new QVBoxLayout(this);
    column->addWidget(gbTemplate);
    column->addLayout(buttons);

    QObject::connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });

    resize(400, 240);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(10400), HelpIndex);
    FormCreate();
}

void TGUI_TemplateInfoDlg::ShowValues(const TTemplateInfoValues &values)
{
    lTemplateValue->setText(values.Caption);
    lVersionValue->setText(values.Version);
    lBuildDateValue->setText(values.BuildDate);
    lOrientationValue->setText(values.Orientation);
    lFieldCountValue->setText(values.FieldCount);
    lTemplateKeyValue->setText(values.TemplateKey);
}

void ShowTemplateInfo(const TDialogEnvironment &env, QWidget *owner, const TReport_Configuration &configuration,
                      bool applicationLandscape)
{
    const TOwnedForm<TGUI_TemplateInfoDlg> form(new TGUI_TemplateInfoDlg(env, owner));
    // The form must exist before the values are built, because it also serves as the text source
    // for the orientation.
    form->ShowValues(TemplateInfoValues(configuration, applicationLandscape, *form.get()));
    form->exec();
}
