/*
 * Lets the user edit the program's settings: fonts and colours, date and time formats, display
 * choices, import options and person rules. The form builds one stacked page per topic and holds
 * only widgets; the controller builds the option tree that picks a page, copies stored values into
 * the editors and writes them back on save. Appearance and the chosen association live in working
 * copies in the controller, because their widgets only display them, while the other settings live
 * in the editors until saved. Changes reach the shared parameter and race objects only in
 * SaveSettings, so cancelling just loads again.
 */
#include "gui/admin/Configuration.h"

#include "common/DateTimeFormat.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "gui/FormControls.h"
#include "gui/admin/Choosers.h"
#include "model/Block.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "race/RaceConfig.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDateTime>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kConfigurationHelpIndex = 75;

// The fixed colours of the restore buttons. The table colours' button sets
// its own pair, which is not the pair of a missing key.
const QString kRestoreTableColor1 = QStringLiteral("#FFE9D9");
const QString kRestoreTableColor2 = QStringLiteral("#FFFFFF");
const QString kRestorePresent = QStringLiteral("#FFFF99");
const QString kRestoreLoopPassed = QStringLiteral("#FF0000");
const QString kRestoreLockTime = QStringLiteral("#FFFF99");
const QString kRestoreMediumTime = QStringLiteral("#DEDEDE");
const QString kRestoreLostTime = QStringLiteral("#FF8040");
const QString kRestoreRaceOver = QStringLiteral("#7DFFFF");

// What an empty separator or delimiter edit counts as.
constexpr QChar kDefaultDateSeparator = u'.';
constexpr QChar kDefaultTimeSeparator = u':';
constexpr QChar kDefaultFieldDelimiter = u';';

// The style words of config.ini.
const QString kStandard = QStringLiteral("Standard");
const QString kBold = QStringLiteral("Bold");
const QString kItalic = QStringLiteral("Kursiv");
const QString kUnderline = QStringLiteral("Unterstrichen");
const QString kStrikeOut = QStringLiteral("Durchgestrichen");

// Only the first character counts: an empty text gives the fallback, while a two-character
// separator such as ": " gives just ':'.
QChar FirstOr(const QString &text, QChar fallback) {
    return text.isEmpty() ? fallback : text.front();
}

// A text longer than the edit's limit keeps its length: a stored value is
// shown and saved whole, the limit holds for what the user types.
void SetLimitedText(QLineEdit *edit, const QString &text, int limit) {
    // The limit has to be raised before the text is set, because QLineEdit cuts a text to its
    // maximum length. A stored date format of 14 characters with limit 10 gets the limit 14; when
    // a later load brings 8 characters, the limit is 10 again.
    edit->setMaxLength(qMax(limit, int(text.size())));
    edit->setText(text);
    edit->setCursorPosition(0);
}

// The number (from 1) of the checked button; fallback when none is checked.
template <size_t N>
int CheckedNumber(QRadioButton *(&buttons)[N], int fallback) {
    // The array's size comes from its type, so adding a button to the form's array widens the
    // range by itself. Button index 2 gives number 3, the form in which the choice is stored.
    for (size_t i = 0; i < N; ++i) {
        if (buttons[i]->isChecked())
            return int(i) + 1;
    }
    return fallback;
}

// Checks the button of the number; a number outside the buttons changes
// nothing.
template <size_t N>
void CheckNumber(QRadioButton *(&buttons)[N], int number) {
    // The buttons of one parent exclude each other, so checking one unchecks the rest. With four
    // buttons, number 4 picks index 3, while 0 and 5 leave the current choice.
    if (number >= 1 && number <= int(N))
        buttons[number - 1]->setChecked(true);
}

// Font and colour come in as the current choice and go out as the new one. Cancelling the font
// dialog returns false with both untouched; once a font is confirmed the result is true, whatever
// happens in the colour dialog.
bool DefaultChooseFont(QWidget *owner, QFont &font, QColor &color) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, owner);
    if (!ok)
        return false;
    font = chosen;
    // Qt's font dialog has no colour: the colour dialog follows; cancelling
    // it keeps the colour.
    const QColor picked = QColorDialog::getColor(color, owner);
    if (picked.isValid())
        color = picked;
    return true;
}

} // namespace

// ---- style words --------------------------------------------------------------

QString FontStyleWord(const QFont &font, const QString &previousWord) {
    // A setting holds a single word, so only a font with exactly one style has a word of its own.
    // Bold and italic together count 2 and give back the previous word; a plain font counts 0 and
    // gives the standard word. Past these two tests exactly one flag is set, so strike-out is what
    // remains at the end.
    const int styles = int(font.bold()) + int(font.italic()) + int(font.underline()) + int(font.strikeOut());
    if (styles == 0)
        return kStandard;
    if (styles > 1)
        return previousWord;
    if (font.bold())
        return kBold;
    if (font.italic())
        return kItalic;
    if (font.underline())
        return kUnderline;
    return kStrikeOut;
}

// The counterpart of FontStyleWord. A known word sets all four flags, clearing the styles it does
// not name; an unknown or empty word matches no branch and leaves the font as it came. The
// comparison is exact, including upper and lower case.
void ApplyFontStyleWord(QFont &font, const QString &word) {
    const auto set = [&font](bool bold, bool italic, bool underline, bool strikeOut) {
        font.setBold(bold);
        font.setItalic(italic);
        font.setUnderline(underline);
        font.setStrikeOut(strikeOut);
    };
    if (word == kStandard)
        set(false, false, false, false);
    else if (word == kBold)
        set(true, false, false, false);
    else if (word == kItalic)
        set(false, true, false, false);
    else if (word == kUnderline)
        set(false, false, true, false);
    else if (word == kStrikeOut)
        set(false, false, false, true);
}

// ---- the form -------------------------------------------------------------------

namespace {

QGroupBox *PageGroup(QWidget *page, const char *name, int textId) {
    auto *group = Named(new QGroupBox(page), name, textId);
    page->layout()->addWidget(group);
    return group;
}

QLineEdit *Edit(QWidget *parent, const char *name, int maxLength) {
    auto *edit = Named(new QLineEdit(parent), name);
    edit->setMaxLength(maxLength);
    return edit;
}

} // namespace

// Builds every page before the window's own layout and ends with FormCreate once all widgets
// exist. Each block adds its page with AddPage, which puts a condition on the order of the blocks.
// No stored value is read here; the controller fills the editors in Load.
TGUI_ConfigurationDlg::TGUI_ConfigurationDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("frmConfiguration"));
    resize(760, 520);

    tvOptions = Named(new QTreeWidget(this), "tvOptions");
    tvOptions->setHeaderHidden(true);
    tvOptions->setColumnCount(1);
    tvOptions->setFixedWidth(230);
    pcOptions = Named(new QStackedWidget(this), "pcOptions");
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));

    // ---- the logo page of the group nodes
    {
        QWidget *page = AddPage(pgLogo);
        auto *logo = Named(new QLabel(page), "imgLogo");
        logo->setAlignment(Qt::AlignCenter);
        page->layout()->addWidget(logo);
    }

    // ---- fonts and table colours
    {
        QWidget *page = AddPage(pgFonts);
        // Builds the four font rows of one group and hands the value labels and the button back
        // through reference parameters, so the form's members are set by the call. The group is
        // returned because the grid font's group gets further rows.
        const auto fontGroup = [&](const char *groupName, int groupText, const char *prefix, QLabel *&name,
                                   QLabel *&size, QLabel *&style, QLabel *&color, QPushButton *&button,
                                   const char *buttonName) {
            QGroupBox *group = PageGroup(page, groupName, groupText);
            auto *grid = new QGridLayout(group);
            const QByteArray p(prefix);
            const int captions[] = {TextId(15158), TextId(15159), TextId(15160), TextId(15161)};
            const char *suffixes[] = {"Name", "Size", "Style", "Color"};
            QLabel **values[] = {&name, &size, &style, &color};
            for (int row = 0; row < 4; ++row) {
                // The object names are put together from prefix and suffix: "GridFont" and "Size"
                // give lGridFontSize for the caption and lGridFontSizeValue for the value beside
                // it.
                const QByteArray caption = "l" + p + suffixes[row];
                const QByteArray value = caption + "Value";
                grid->addWidget(NamedLabel(group, caption.constData(), captions[row]), row, 0);
                *values[row] = NamedLabel(group, value.constData(), 0);
                grid->addWidget(*values[row], row, 1);
            }
            grid->addWidget(NamedLabel(group, ("l" + p + "SizeUnit").constData(), TextId(15162)), 1, 2);
            button = Named(new QPushButton(group), buttonName, TextId(15165));
            grid->addWidget(button, 0, 3);
            grid->setColumnStretch(1, 1);
            return group;
        };
        fontGroup("gbListFont", TextId(15164), "Font", lFontNameValue, lFontSizeValue, lFontStyleValue,
                  lFontColorValue, btnFontDlg, "btnFontDlg");
        QGroupBox *grid = fontGroup("gbGridFont", TextId(15156), "GridFont", lGridFontNameValue, lGridFontSizeValue,
                                    lGridFontStyleValue, lGridFontColorValue, btnGridFontDlg, "btnGridFontDlg");
        auto *layout = static_cast<QGridLayout *>(grid->layout());
        edtTableColor1 = SettingsColors::CreateEdit(grid, "edtTableColor1");
        edtTableColor2 = SettingsColors::CreateEdit(grid, "edtTableColor2");
        btnRestoreTableColors = Named(new QPushButton(grid), "btnRestoreTableColors", TextId(15163));
        layout->addWidget(NamedLabel(grid, "lTableColor1", TextId(15166)), 4, 0);
        layout->addWidget(edtTableColor1, 4, 1);
        layout->addWidget(NamedLabel(grid, "lTableColor2", TextId(15167)), 5, 0);
        layout->addWidget(edtTableColor2, 5, 1);
        layout->addWidget(btnRestoreTableColors, 5, 3);
        // AddPage gives every page a QVBoxLayout, which this cast depends on. The stretch takes up
        // the spare height and keeps the groups at the top; it has to be added after the last
        // group.
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- race grid colours
    {
        QWidget *page = AddPage(pgRaceGridColors);
        const auto colorGroup = [&](const char *groupName, int textId, const char *editName, TButtonEdit *&edit,
                                    const char *restoreName, QPushButton *&restore) {
            QGroupBox *group = PageGroup(page, groupName, textId);
            auto *row = new QHBoxLayout(group);
            edit = SettingsColors::CreateEdit(group, editName);
            restore = Named(new QPushButton(group), restoreName, TextId(15163));
            row->addWidget(edit, 1);
            row->addWidget(restore);
        };
        colorGroup("gbPresentColor", TextId(15169), "edtPresentColor", edtPresentColor, "btnRestorePresentColor",
                   btnRestorePresentColor);
        colorGroup("gbLoopColor", TextId(15177), "edtLoopColor", edtLoopColor, "btnRestoreLoopColor",
                   btnRestoreLoopColor);
        colorGroup("gbLockColor", TextId(15170), "edtLockColor", edtLockColor, "btnRestoreLockColor",
                   btnRestoreLockColor);
        colorGroup("gbMediumColor", TextId(15171), "edtMediumColor", edtMediumColor, "btnRestoreMediumColor",
                   btnRestoreMediumColor);
        colorGroup("gbLostColor", TextId(15188), "edtLostColor", edtLostColor, "btnRestoreLostColor",
                   btnRestoreLostColor);
        colorGroup("gbRaceOverColor", TextId(15172), "edtRaceOverColor", edtRaceOverColor, "btnRestoreRaceOverColor",
                   btnRestoreRaceOverColor);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- date and time formats
    {
        QWidget *page = AddPage(pgDateFormat);
        QGroupBox *group = PageGroup(page, "gbDateFormat", TextId(15129));
        auto *grid = new QGridLayout(group);
        edtDateSeparator = Edit(group, "edtDateSeparator", 1);
        edtDateFormat = Edit(group, "edtDateFormat", 10);
        edtDateExample = Edit(group, "edtDateExample", 100);
        edtDateExample->setReadOnly(true);
        grid->addWidget(NamedLabel(group, "lDateSeparator", TextId(15127)), 0, 0);
        grid->addWidget(edtDateSeparator, 0, 1);
        grid->addWidget(NamedLabel(group, "lDateFormat", TextId(15113)), 1, 0);
        grid->addWidget(edtDateFormat, 1, 1);
        grid->addWidget(NamedLabel(group, "lDateExample", TextId(15128)), 2, 0);
        grid->addWidget(edtDateExample, 2, 1);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = AddPage(pgTimeFormat);
        QGroupBox *group = PageGroup(page, "gbTimeFormat", TextId(15106));
        auto *grid = new QGridLayout(group);
        edtTimeSeparator = Edit(group, "edtTimeSeparator", 1);
        edtTimeFormat = Edit(group, "edtTimeFormat", 20);
        edtTimeExample = Edit(group, "edtTimeExample", 100);
        edtTimeExample->setReadOnly(true);
        edtShortTimeFormat = Edit(group, "edtShortTimeFormat", 20);
        edtShortTimeExample = Edit(group, "edtShortTimeExample", 100);
        edtShortTimeExample->setReadOnly(true);
        grid->addWidget(NamedLabel(group, "lTimeSeparator", TextId(15125)), 0, 0);
        grid->addWidget(edtTimeSeparator, 0, 1);
        grid->addWidget(NamedLabel(group, "lTimeFormat", TextId(15112)), 1, 0);
        grid->addWidget(edtTimeFormat, 1, 1);
        grid->addWidget(NamedLabel(group, "lTimeExample", TextId(15126)), 2, 0);
        grid->addWidget(edtTimeExample, 2, 1);
        grid->addWidget(NamedLabel(group, "lShortTimeFormat", TextId(15114)), 3, 0);
        grid->addWidget(edtShortTimeFormat, 3, 1);
        grid->addWidget(NamedLabel(group, "lShortTimeExample", TextId(15126)), 4, 0);
        grid->addWidget(edtShortTimeExample, 4, 1);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- radio pages
    const auto radioPage = [&](TPage pageIndex, const char *groupName, int groupText, QRadioButton **buttons,
                               const char *buttonPrefix, std::initializer_list<int> texts) {
        QWidget *page = AddPage(pageIndex);
        QGroupBox *group = PageGroup(page, groupName, groupText);
        auto *column = new QVBoxLayout(group);
        // The buttons go into the form's array from index 0 but are named from 1: the first
        // becomes rbNameOrder1. Only a pointer to the array arrives here, so the caller's array
        // must have room for every text.
        int i = 0;
        for (int text : texts) {
            const QByteArray name = QByteArray(buttonPrefix) + QByteArray::number(i + 1);
            buttons[i] = Named(new QRadioButton(group), name.constData(), text);
            column->addWidget(buttons[i]);
            ++i;
        }
        return page;
    };
    {
        QWidget *page = radioPage(pgNameOrder, "gbNameOrder", TextId(15136), rbNameOrder, "rbNameOrder",
                                  {TextId(15142), TextId(15143)});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = radioPage(pgCountry, "gbCountry", TextId(15189), rbCountry, "rbCountry",
                                  {TextId(15190), TextId(15191)});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- import
    {
        QWidget *page = AddPage(pgImportOptions);
        QGroupBox *group = PageGroup(page, "gbImportOptions", TextId(15194));
        auto *column = new QVBoxLayout(group);
        cbImportUpperCase = Named(new QCheckBox(group), "cbImportUpperCase", TextId(15195));
        cbUpdateAgeGroup = Named(new QCheckBox(group), "cbUpdateAgeGroup", TextId(15196));
        column->addWidget(cbImportUpperCase);
        column->addWidget(cbUpdateAgeGroup);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = AddPage(pgDelimiters);
        QGroupBox *group = PageGroup(page, "gbDelimiters", TextId(15108));
        auto *grid = new QGridLayout(group);
        edtDelimiter = Edit(group, "edtDelimiter", 1);
        edtLinkDelimiter = Edit(group, "edtLinkDelimiter", 1);
        grid->addWidget(NamedLabel(group, "lDelimiter", TextId(15110)), 0, 0);
        grid->addWidget(edtDelimiter, 0, 1);
        grid->addWidget(NamedLabel(group, "lLinkDelimiter", TextId(15111)), 1, 0);
        grid->addWidget(edtLinkDelimiter, 1, 1);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = AddPage(pgTrueFalse);
        QGroupBox *group = PageGroup(page, "gbTrueFalse", TextId(15148));
        auto *grid = new QGridLayout(group);
        edtTrueValue = Edit(group, "edtTrueValue", 6);
        edtFalseValue = Edit(group, "edtFalseValue", 6);
        grid->addWidget(NamedLabel(group, "lTrueValue", TextId(15146)), 0, 0);
        grid->addWidget(edtTrueValue, 0, 1);
        grid->addWidget(NamedLabel(group, "lFalseValue", TextId(15147)), 1, 0);
        grid->addWidget(edtFalseValue, 1, 1);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = AddPage(pgAssociation);
        QGroupBox *group = PageGroup(page, "gbAssociation", TextId(15198));
        auto *row = new QHBoxLayout(group);
        edtBlock = Named(new TButtonEdit(group), "edtBlock");
        edtBlock->setReadOnly(true);
        actBlockChoose = edtBlock->AddButton(style()->standardIcon(QStyle::SP_FileDialogContentsView));
        actBlockChoose->setObjectName(QStringLiteral("actBlockChoose"));
        actBlockClear = edtBlock->AddButton(style()->standardIcon(QStyle::SP_DialogResetButton));
        actBlockClear->setObjectName(QStringLiteral("actBlockClear"));
        actBlockClear->setVisible(false);
        row->addWidget(NamedLabel(group, "lBlock", TextId(253)));
        row->addWidget(edtBlock, 1);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- persons
    {
        QWidget *page = AddPage(pgUniqueKey);
        QGroupBox *group = PageGroup(page, "gbUniqueKey", TextId(15117));
        auto *column = new QVBoxLayout(group);
        cbUserLastName = Named(new QCheckBox(group), "cbUserLastName", TextId(15119));
        cbUserFirstName = Named(new QCheckBox(group), "cbUserFirstName", TextId(15120));
        cbUserCountry = Named(new QCheckBox(group), "cbUserCountry", TextId(15121));
        cbUserLicence = Named(new QCheckBox(group), "cbUserLicence", TextId(15122));
        cbUserLicenceAddOn = Named(new QCheckBox(group), "cbUserLicenceAddOn", TextId(15178));
        // The names always make part of a person's key.
        for (QCheckBox *always : {cbUserLastName, cbUserFirstName}) {
            // Checked and locked here for good: Load and SaveSettings do not touch these two
            // boxes, so they only tell the user what applies.
            always->setChecked(true);
            always->setEnabled(false);
        }
        for (QCheckBox *box : {cbUserLastName, cbUserFirstName, cbUserCountry, cbUserLicence, cbUserLicenceAddOn})
            column->addWidget(box);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = radioPage(pgFrequency, "gbFrequency", TextId(15134), rbFrequency, "rbFrequency",
                                  {TextId(15138), TextId(15139), TextId(15140), TextId(15141)});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = radioPage(pgSection, "gbSection", TextId(15186), rbSection, "rbSection",
                                  {TextId(15180), TextId(15181), TextId(15182), TextId(15183)});
        // This panel sits below the radio group rather than in it and belongs to the last two
        // section choices. RefreshExamples enables its controls and swaps the captions.
        auto *codes = new QWidget(page);
        codes->setObjectName(QStringLiteral("pnlSectionCode"));
        auto *row = new QHBoxLayout(codes);
        lSectionName = NamedLabel(codes, "lSectionName", TextId(15184));
        edtCodePrefix = Edit(codes, "edtCodePrefix", 10);
        lSectionCode = NamedLabel(codes, "lSectionCode", TextId(15185));
        edtCodeSuffix = Edit(codes, "edtCodeSuffix", 10);
        row->addWidget(lSectionName);
        row->addWidget(edtCodePrefix);
        row->addWidget(lSectionCode);
        row->addWidget(edtCodeSuffix);
        row->addStretch();
        page->layout()->addWidget(codes);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        QWidget *page = radioPage(pgLicenceMode, "gbLicenceMode", TextId(15187), rbLicenceMode, "rbLicenceMode",
                                  {TextId(15150), TextId(15151), TextId(15152)});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }
    {
        // A choice's place in this list is also the number that gets saved, so on this and the
        // other radio pages reordering the texts would change the meaning of settings already
        // stored.
        QWidget *page = radioPage(pgSortOrder, "gbSortOrder", TextId(15176), rbSortOrder, "rbSortOrder",
                                  {TextId(12299), TextId(12295), TextId(12298), TextId(12407), TextId(12509)});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // The choices before anything is loaded; a stored number outside a
    // group's choices leaves them so.
    rbFrequency[0]->setChecked(true);
    rbNameOrder[0]->setChecked(true);
    rbSection[0]->setChecked(true);
    rbCountry[0]->setChecked(true);
    rbLicenceMode[2]->setChecked(true);
    rbSortOrder[0]->setChecked(true);

    // ---- the window
    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    body->addWidget(tvOptions);
    body->addWidget(pcOptions, 1);
    main->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    main->addLayout(buttons);

    // Hidden, yet still filled by Load and read by SaveSettings, so the stored flags pass through
    // a save unchanged.
    cbUserLicence->setVisible(false);
    cbUserLicenceAddOn->setVisible(false);
    SetPlacement(DialogIds::Configuration, 760, 520);
    FormCreate();
}

// The stack index of a page has to equal its TPage value, because the tree nodes carry that value.
// QStackedWidget appends a widget whose index lies past the end, so pages must be added in
// ascending order without gaps: page 5 added when three pages exist would land at index 3.
QWidget *TGUI_ConfigurationDlg::AddPage(TPage page) {
    auto *widget = new QWidget(pcOptions);
    widget->setObjectName(QStringLiteral("tsPage%1").arg(int(page)));
    new QVBoxLayout(widget);
    pcOptions->insertWidget(int(page), widget);
    return widget;
}

// ---- the controller -------------------------------------------------------------

TFlow_Configuration::TFlow_Configuration(const TDialogEnvironment &env, TConfigurationServices services)
    : TFlow_SettingsDialog(env), m_services(std::move(services)) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::Configuration);
    // Empty choosers get default dialogs, so ChooseFont, ChooseColor and ChooseAssociation may be
    // called without a test. The other services stay optional and are tested where they are used:
    // ReadAppearance in Load, WriteAppearance and the config file's Save in SaveSettings.
    if (!m_services.ChooseFont)
        m_services.ChooseFont = DefaultChooseFont;
    if (!m_services.ChooseColor)
        m_services.ChooseColor = SettingsColors::ChooseInDialog;
    if (!m_services.ChooseAssociation) {
        // The environment is captured by value, so the function does not depend on the
        // constructor's parameter living on. The chooser is gone when the lambda returns, but the
        // record belongs to the master data and outlasts it. Null means cancelled, or that the
        // record vanished meanwhile.
        m_services.ChooseAssociation = [env](QWidget *owner) -> TQOR_Block * {
            TFlow_ChooseBlock chooser(env, owner);
            return chooser.Execute() ? chooser.Selected() : nullptr;
        };
    }
    m_form.reset(new TGUI_ConfigurationDlg(env));
    TGUI_ConfigurationDlg *f = m_form.get();
    AttachSettingsForm(f, f->tvOptions, f->pcOptions, f->btnSave, f->btnClose, f->btnCancel);

    // The form is the context object of every connection here, so Qt drops them when the form is
    // destroyed and no lambda runs with a controller whose form is gone.
    QObject::connect(f->btnFontDlg, &QPushButton::clicked, f, [this] { ChooseListFont(); });
    QObject::connect(f->btnGridFontDlg, &QPushButton::clicked, f, [this] { ChooseGridFont(); });
    QObject::connect(f->btnRestoreTableColors, &QPushButton::clicked, f, [this] { RestoreTableColors(); });
    // The table colours have no restore button in this list, because one button sets both and is
    // connected above.
    const std::pair<TButtonEdit *, QPushButton *> colors[] = {
        {f->edtTableColor1, nullptr},
        {f->edtTableColor2, nullptr},
        {f->edtPresentColor, f->btnRestorePresentColor},
        {f->edtLoopColor, f->btnRestoreLoopColor},
        {f->edtLockColor, f->btnRestoreLockColor},
        {f->edtMediumColor, f->btnRestoreMediumColor},
        {f->edtLostColor, f->btnRestoreLostColor},
        {f->edtRaceOverColor, f->btnRestoreRaceOverColor},
    };
    for (const auto &[edit, restore] : colors) {
        // A plain copy of the pointer for the lambdas: a structured binding cannot be captured
        // before C++20.
        TButtonEdit *target = edit;
        QObject::connect(SettingsColors::ButtonOf(edit), &QAction::triggered, f, [this, target] { ChooseColor(target); });
        if (restore)
            QObject::connect(restore, &QPushButton::clicked, f, [this, target] { RestoreColor(target); });
    }
    QObject::connect(f->actBlockChoose, &QAction::triggered, f, [this] { ChooseAssociation(); });
    QObject::connect(f->actBlockClear, &QAction::triggered, f, [this] { ClearAssociation(); });
}

TFlow_Configuration::~TFlow_Configuration() {
    // Has to happen in the destructor's body: m_form is destroyed only after it, so the base class
    // lets go of a form that still exists.
    DetachSettingsForm();
}

void TFlow_Configuration::Show() {
    ShowSettingsForm(TextId(15100), kConfigurationHelpIndex, [this] { Load(); });
}

// Empties the tree first, so a second call replaces the nodes instead of doubling them. Group
// nodes all lead to the logo page; only page nodes lead to editors. The grouping here is free of
// the stack's order, since each node names its page: the frequency page stands under the display
// group though the form builds it among the persons' pages.
void TFlow_Configuration::BuildTree() {
    using F = TGUI_ConfigurationDlg;
    ClearTree();
    QTreeWidgetItem *fonts = AddGroupNode(TextId(15174), F::pgLogo);
    AddPageNode(fonts, TextId(15175), F::pgFonts, 12);
    AddPageNode(fonts, TextId(16501), F::pgRaceGridColors, 10);
    QTreeWidgetItem *formats = AddGroupNode(TextId(15101), F::pgLogo);
    AddPageNode(formats, TextId(15123), F::pgDateFormat, 24);
    AddPageNode(formats, TextId(15124), F::pgTimeFormat, 24);
    QTreeWidgetItem *display = AddGroupNode(TextId(15131), F::pgLogo);
    AddPageNode(display, TextId(15133), F::pgNameOrder, 26);
    AddPageNode(display, TextId(15192), F::pgCountry, 26);
    AddPageNode(display, TextId(15134), F::pgFrequency, 26);
    AddPageNode(display, TextId(15186), F::pgSection, 26);
    QTreeWidgetItem *import = AddGroupNode(TextId(15103), F::pgLogo);
    AddPageNode(import, TextId(15193), F::pgImportOptions, 25);
    AddPageNode(import, TextId(15144), F::pgDelimiters, 88);
    AddPageNode(import, TextId(15145), F::pgTrueFalse, 110);
    AddPageNode(import, TextId(15197), F::pgAssociation, 34);
    QTreeWidgetItem *persons = AddGroupNode(TextId(15115), F::pgLogo);
    AddPageNode(persons, TextId(15116), F::pgUniqueKey, 84);
    AddPageNode(persons, TextId(15187), F::pgLicenceMode, 84);
    AddPageNode(persons, TextId(15176), F::pgSortOrder, 84);
}

// ---- load -------------------------------------------------------------------------

void TFlow_Configuration::Load() {
    TGUI_ConfigurationDlg *f = m_form.get();
    if (!f)
        return;
    // The guard lives to the end of the method, because setText and setChecked send the same
    // change signals as the user's own input. Everything that fills an editor must therefore stay
    // below it.
    TLoadingGuard loading(*this);

    // The whole working copy is replaced, which also drops fonts and colours chosen but not saved.
    // Without a reader the default values are shown.
    m_appearance = m_services.ReadAppearance ? m_services.ReadAppearance() : TConfigurationAppearance();
    ShowFonts();
    ShowColors();

    if (const TCore_Parameter *p = Environment().Parameter) {
        SetLimitedText(f->edtTimeSeparator, p->TimeSeparator, 1);
        SetLimitedText(f->edtTimeFormat, p->TimeFormat, 20);
        SetLimitedText(f->edtShortTimeFormat, p->ShortTimeFormat, 20);
        SetLimitedText(f->edtDateSeparator, p->DateSeparator, 1);
        SetLimitedText(f->edtDateFormat, p->DateFormat, 10);
        // Unlike the other texts this one is cut to its first character, matching SaveSettings,
        // which hands over a single character.
        SetLimitedText(f->edtDelimiter, p->FieldDelimiter.left(1), 1);
        SetLimitedText(f->edtLinkDelimiter, p->LinkDelimiter, 1);
        SetLimitedText(f->edtTrueValue, p->TrueWord, 6);
        SetLimitedText(f->edtFalseValue, p->FalseWord, 6);
        SetLimitedText(f->edtCodePrefix, p->CodePrefix, 10);
        SetLimitedText(f->edtCodeSuffix, p->CodeSuffix, 10);
        f->cbUserCountry->setChecked(p->UniqueUserCountry);
        f->cbUserLicence->setChecked(p->UniqueUserLicence);
        f->cbUserLicenceAddOn->setChecked(p->UniqueUserLicenceAddOn);
        CheckNumber(f->rbFrequency, p->DisplayFrequency);
        CheckNumber(f->rbNameOrder, p->DisplayName);
        CheckNumber(f->rbSection, p->DisplaySection);
        CheckNumber(f->rbCountry, p->DisplayCountry);
        f->cbImportUpperCase->setChecked(p->ImportToUpperCase);
        f->cbUpdateAgeGroup->setChecked(p->ImportUpdateAgeGroup);
        // 0 stands for no association. A negative stored value is raised to 0 first, as the
        // conversion to unsigned would otherwise turn -1 into 4294967295, a key that looks set.
        m_associationKey = uint32_t(qMax(0, p->DefaultAssociation));
    }
    if (const TCore_RaceConfig *race = Environment().RaceConfig) {
        CheckNumber(f->rbLicenceMode, race->LicenceMode);
        CheckNumber(f->rbSortOrder, race->SortOrder);
    }
    ShowAssociation();
    RefreshExamples();
}

void TFlow_Configuration::ShowFonts() {
    TGUI_ConfigurationDlg *f = m_form.get();
    const auto show = [](const TConfigurationFont &font, QLabel *name, QLabel *size, QLabel *style, QLabel *color) {
        name->setText(font.Name);
        size->setText(QString::number(font.Size));
        style->setText(font.Style);
        color->setText(font.Color);
    };
    show(m_appearance.ListFont, f->lFontNameValue, f->lFontSizeValue, f->lFontStyleValue, f->lFontColorValue);
    show(m_appearance.GridFont, f->lGridFontNameValue, f->lGridFontSizeValue, f->lGridFontStyleValue,
         f->lGridFontColorValue);
}

void TFlow_Configuration::ShowColors() {
    TGUI_ConfigurationDlg *f = m_form.get();
    for (TButtonEdit *edit : {f->edtTableColor1, f->edtTableColor2, f->edtPresentColor, f->edtLoopColor,
                              f->edtLockColor, f->edtMediumColor, f->edtLostColor, f->edtRaceOverColor}) {
        // ColorOf returns null for an edit it does not know, and the pointer is used here without
        // a test. A new colour edit therefore needs its branch in ColorOf before it joins this
        // list.
        const QString *color = ColorOf(edit);
        SetEditorBackground(edit, SettingsColors::ColorOfText(*color));
        edit->setToolTip(*color);
    }
}

void TFlow_Configuration::ShowAssociation() {
    TGUI_ConfigurationDlg *f = m_form.get();
    const TCore_MasterData *master = Environment().MasterData;
    // Key 0 is not looked up. A key that no record has shows an empty name but keeps the clear
    // button, and m_associationKey stays as stored until the user clears or replaces it.
    const TQOR_Block *block = master && m_associationKey != 0 ? master->Blocks().FindByKey(m_associationKey) : nullptr;
    f->edtBlock->setText(block ? block->GetName() : QString());
    f->actBlockClear->setVisible(m_associationKey != 0);
}

// The link between an edit and its text in the working copy, used for showing, choosing and
// restoring. The pointer leads into m_appearance itself, so writing through it changes the
// setting; Load assigns new values to the same object and leaves such a pointer valid.
QString *TFlow_Configuration::ColorOf(TButtonEdit *edit) {
    TGUI_ConfigurationDlg *f = m_form.get();
    TConfigurationAppearance &a = m_appearance;
    if (edit == f->edtTableColor1)
        return &a.TableColor1;
    if (edit == f->edtTableColor2)
        return &a.TableColor2;
    if (edit == f->edtPresentColor)
        return &a.PresentColor;
    if (edit == f->edtLoopColor)
        return &a.LoopPassedColor;
    if (edit == f->edtLockColor)
        return &a.LockTimeColor;
    if (edit == f->edtMediumColor)
        return &a.MediumTimeColor;
    if (edit == f->edtLostColor)
        return &a.LostTimeColor;
    if (edit == f->edtRaceOverColor)
        return &a.RaceTimeOverColor;
    return nullptr;
}

// Must know the same edits as ColorOf. An unknown edit gives an empty string, but RestoreColor
// does not get that far, since it stops when ColorOf finds nothing.
QString TFlow_Configuration::RestoreColorOf(const TGUI_ConfigurationDlg &form, const TButtonEdit *edit) {
    if (edit == form.edtTableColor1)
        return kRestoreTableColor1;
    if (edit == form.edtTableColor2)
        return kRestoreTableColor2;
    if (edit == form.edtPresentColor)
        return kRestorePresent;
    if (edit == form.edtLoopColor)
        return kRestoreLoopPassed;
    if (edit == form.edtLockColor)
        return kRestoreLockTime;
    if (edit == form.edtMediumColor)
        return kRestoreMediumTime;
    if (edit == form.edtLostColor)
        return kRestoreLostTime;
    if (edit == form.edtRaceOverColor)
        return kRestoreRaceOver;
    return QString();
}

// ---- examples and the section controls ------------------------------------------

void TFlow_Configuration::RefreshExamples() {
    TGUI_ConfigurationDlg *f = m_form.get();
    // Empty separators fall back to the same characters that SaveSettings would store, so the
    // examples show what would apply after a save.
    const QChar dateSeparator = FirstOr(f->edtDateSeparator->text(), kDefaultDateSeparator);
    const QChar timeSeparator = FirstOr(f->edtTimeSeparator->text(), kDefaultTimeSeparator);
    const QDateTime now = QDateTime::currentDateTime();
    const auto example = [&](QLineEdit *format, QLineEdit *target) {
        // All three examples use the one moment read above, so they agree with each other. A
        // pattern the formatter returns nothing for is shown as a dash, not with the text of an
        // earlier pattern.
        const std::optional<QString> text = FormatDateTimePattern(format->text(), now, dateSeparator, timeSeparator);
        target->setText(text.value_or(QStringLiteral("-")));
    };
    example(f->edtDateFormat, f->edtDateExample);
    example(f->edtTimeFormat, f->edtTimeExample);
    example(f->edtShortTimeFormat, f->edtShortTimeExample);

    // Index 2 and 3 are the stored numbers 3 and 4, the two choices that combine name and code.
    // Any other choice disables the two edits and their labels without clearing them, so their
    // texts are still saved.
    const bool nameAndCode = f->rbSection[2]->isChecked();
    const bool codeAndName = f->rbSection[3]->isChecked();
    for (QWidget *control :
         std::initializer_list<QWidget *>{f->lSectionName, f->lSectionCode, f->edtCodePrefix, f->edtCodeSuffix})
        control->setEnabled(nameAndCode || codeAndName);
    if (nameAndCode || codeAndName) {
        // The captions trade places with the order chosen: number 3 puts text 15184 first and
        // 15185 second, number 4 the reverse. The two edits themselves stay where they are, one
        // after each caption.
        const int first = nameAndCode ? TextId(15184) : TextId(15185);
        const int second = nameAndCode ? TextId(15185) : TextId(15184);
        SetTextId(f->lSectionName, first);
        SetTextId(f->lSectionCode, second);
        f->lSectionName->setText(f->GetText(first));
        f->lSectionCode->setText(f->GetText(second));
    }
}

// Does not ask which editor changed: the examples and section controls are worked out anew from
// the current editors, which gives the same result when nothing they depend on has changed.
void TFlow_Configuration::AfterModified(QObject *) {
    RefreshExamples();
}

// ---- fonts, colours and the association -------------------------------------------

void TFlow_Configuration::ChooseFont(TConfigurationFont &working) {
    QFont font(working.Name);
    // QFont accepts only point sizes above 0; for a stored 0 the font keeps its default size.
    if (working.Size > 0)
        font.setPointSize(working.Size);
    ApplyFontStyleWord(font, working.Style);
    QColor color = SettingsColors::ColorOfText(working.Color);
    if (!m_services.ChooseFont(m_form.get(), font, color))
        return;
    working.Name = font.family();
    // pointSize is -1 for a font measured in pixels; the old size is then kept.
    if (font.pointSize() > 0)
        working.Size = font.pointSize();
    working.Color = SettingsColors::TextOfColor(color);
    // The old word goes in as the fallback: with "Kursiv" stored and bold italic chosen, "Kursiv"
    // is kept, since no word stands for both.
    working.Style = FontStyleWord(font, working.Style);
    ShowFonts();
    MarkModified();
}

void TFlow_Configuration::ChooseListFont() {
    ChooseFont(m_appearance.ListFont);
}

void TFlow_Configuration::ChooseGridFont() {
    ChooseFont(m_appearance.GridFont);
}

void TFlow_Configuration::ChooseColor(TButtonEdit *edit) {
    QString *working = ColorOf(edit);
    if (!working)
        return;
    QColor color = SettingsColors::ColorOfText(*working);
    if (!m_services.ChooseColor(m_form.get(), color))
        return;
    *working = SettingsColors::TextOfColor(color);
    ShowColors();
    MarkModified(edit);
}

void TFlow_Configuration::RestoreTableColors() {
    m_appearance.TableColor1 = kRestoreTableColor1;
    m_appearance.TableColor2 = kRestoreTableColor2;
    ShowColors();
    MarkModified();
}

// Restores the fixed colour, not the one last saved. It becomes a pending change like a chosen
// colour and is stored only by SaveSettings.
void TFlow_Configuration::RestoreColor(TButtonEdit *edit) {
    QString *working = ColorOf(edit);
    if (!working)
        return;
    *working = RestoreColorOf(*m_form.get(), edit);
    ShowColors();
    MarkModified(edit);
}

void TFlow_Configuration::ChooseAssociation() {
    TQOR_Block *chosen = m_services.ChooseAssociation(m_form.get());
    if (!chosen)
        return;
    // Key and name are copied at once and the record pointer is not kept, as the master data may
    // be reloaded later. The name comes from the record in hand, so no second lookup through
    // ShowAssociation is needed.
    m_associationKey = chosen->GetKey();
    m_form->edtBlock->setText(chosen->GetName());
    m_form->actBlockClear->setVisible(true);
    MarkModified(m_form->edtBlock);
}

void TFlow_Configuration::ClearAssociation() {
    m_associationKey = 0;
    m_form->edtBlock->clear();
    m_form->actBlockClear->setVisible(false);
    MarkModified(m_form->edtBlock);
}

// ---- save and cancel ------------------------------------------------------------------

bool TFlow_Configuration::SaveSettings() {
    // Works in two steps: first the working copies and the editors go into the shared objects,
    // then the files are saved. The result is false when the form is missing or a file could not
    // be written; in the second case the values in memory stay changed, and a repeated save tries
    // every file again.
    TGUI_ConfigurationDlg *f = m_form.get();
    if (!f)
        return false;

    // Handed over before config.Save below, so the new appearance is in place by the time that
    // file is written.
    if (m_services.WriteAppearance)
        m_services.WriteAppearance(m_appearance);

    TCore_Parameter *p = Environment().Parameter;
    if (p) {
        // An empty separator is not stored: the fixed default takes its place, so an edit left
        // blank shows ':' after the next load.
        p->TimeSeparator = f->edtTimeSeparator->text().isEmpty() ? QString(kDefaultTimeSeparator)
                                                                 : f->edtTimeSeparator->text();
        p->TimeFormat = f->edtTimeFormat->text();
        p->ShortTimeFormat = f->edtShortTimeFormat->text();
        p->DateSeparator = f->edtDateSeparator->text().isEmpty() ? QString(kDefaultDateSeparator)
                                                                 : f->edtDateSeparator->text();
        p->DateFormat = f->edtDateFormat->text();
        p->SetFieldDelimiter(FirstOr(f->edtDelimiter->text(), kDefaultFieldDelimiter));
        p->LinkDelimiter = f->edtLinkDelimiter->text();
        p->TrueWord = f->edtTrueValue->text();
        p->FalseWord = f->edtFalseValue->text();
        p->UniqueUserCountry = f->cbUserCountry->isChecked();
        p->UniqueUserLicence = f->cbUserLicence->isChecked();
        p->UniqueUserLicenceAddOn = f->cbUserLicenceAddOn->isChecked();
        // The present value is the fallback, so a group without a checked button changes nothing.
        // None of the four groups saved this way has more than four buttons, so the number fits
        // the 8-bit cast.
        p->DisplayFrequency = uint8_t(CheckedNumber(f->rbFrequency, p->DisplayFrequency));
        p->DisplayName = uint8_t(CheckedNumber(f->rbNameOrder, p->DisplayName));
        p->DisplaySection = uint8_t(CheckedNumber(f->rbSection, p->DisplaySection));
        p->CodePrefix = f->edtCodePrefix->text();
        p->CodeSuffix = f->edtCodeSuffix->text();
        p->DisplayCountry = uint8_t(CheckedNumber(f->rbCountry, p->DisplayCountry));
        p->ImportToUpperCase = f->cbImportUpperCase->isChecked();
        p->ImportUpdateAgeGroup = f->cbUpdateAgeGroup->isChecked();
        p->DefaultAssociation = int(m_associationKey);
    }
    TCore_RaceConfig *race = Environment().RaceConfig;
    if (race) {
        race->LicenceMode = CheckedNumber(f->rbLicenceMode, race->LicenceMode);
        race->SortOrder = CheckedNumber(f->rbSortOrder, race->SortOrder);
    }

    // Every file is tried, so that one that cannot be written does not keep
    // the others from being saved.
    QStringList failed;
    const TSettingsConfigFile &config = m_services.ConfigFile;
    if (config.Save && !config.Save())
        failed << config.FileName;
    // The save is called inside the condition, so a missing object skips both the write and the
    // report.
    if (p && !p->Save())
        failed << p->FileName();
    if (race && !race->Save())
        failed << race->FileName();
    if (!failed.isEmpty()) {
        // One message names all files that failed, one to a line. The false result tells the
        // caller that the settings are not fully stored.
        ReportFileNotSaved(failed.join(QStringLiteral("\n")));
        return false;
    }
    return true;
}

// Loading again is enough to undo: until SaveSettings runs, changes live only in the editors,
// m_appearance and m_associationKey, and the shared objects still hold the old values.
void TFlow_Configuration::RevertSettings() {
    Load();
}

int TFlow_Configuration::CancelQuestionTextId() const {
    return TextId(15105);
}
