#pragma once
// The general configuration: list and grid fonts, table and race grid
// colours, date and time formats, import delimiters and options, the words
// for true and false, how names, sections, frequencies and countries are
// shown, which fields make a person unique, the racing-licence mode, the
// participant sort order and the default association.
//
// The settings live in three files owned elsewhere: config.ini (the
// application's configuration, reached through TConfigurationServices),
// parameter.ini (TCore_Parameter) and Config/Race/RaceConfig.ini
// (TCore_RaceConfig). The dialog copies them into its controls; Save writes
// the controls back and saves the three files in this order. A file that
// cannot be saved is named in a message box and the dialog stays modified;
// the file on disk keeps what it held.
//
// An empty date separator, time separator or field delimiter counts as ".",
// ":" and ";", in the examples and when saved.
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/admin/SettingsDialog.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QAction;
class TQOR_Block;

// A font as config.ini stores it: name, size, style word ("Standard",
// "Bold", "Kursiv", "Unterstrichen", "Durchgestrichen") and colour text
// ("#RRGGBB").
struct TConfigurationFont {
    QString Name = QStringLiteral("MS Sans Serif");
    int Size = 8;
    QString Style = QStringLiteral("Standard");
    QString Color = QStringLiteral("#000000");

    bool operator==(const TConfigurationFont &) const = default;
};

// The fonts and colours of config.ini, colours as "#RRGGBB" texts; the
// values of a new object are the file's defaults.
struct TConfigurationAppearance {
    TConfigurationFont ListFont;
    TConfigurationFont GridFont;
    QString TableColor1 = QStringLiteral("#FFFFFF");
    QString TableColor2 = QStringLiteral("#D9E9FF");
    QString PresentColor = QStringLiteral("#FFFF99");
    QString LoopPassedColor = QStringLiteral("#FF0000");
    QString LockTimeColor = QStringLiteral("#FFFF99");
    QString MediumTimeColor = QStringLiteral("#DEDEDE");
    QString LostTimeColor = QStringLiteral("#FF8040");
    QString RaceTimeOverColor = QStringLiteral("#7DFFFF");

    bool operator==(const TConfigurationAppearance &) const = default;
};

// What the dialog needs beyond its environment. Every member may be unset:
// without the appearance functions the fonts and colours show their
// defaults and are not written; the choosers default to the real ones.
struct TConfigurationServices {
    // The fonts and colours of the configuration in memory, and writing them
    // back (the fonts take effect at once; nothing is saved).
    std::function<TConfigurationAppearance()> ReadAppearance;
    std::function<void(const TConfigurationAppearance &appearance)> WriteAppearance;
    // Saving config.ini.
    TSettingsConfigFile ConfigFile;
    // The font dialog, preset with the font and colour; true when confirmed,
    // with the chosen font and colour in place. Default: QFontDialog, then
    // QColorDialog for the colour.
    std::function<bool(QWidget *owner, QFont &font, QColor &color)> ChooseFont;
    // The colour dialog, preset with the colour; true when confirmed.
    // Default: QColorDialog.
    std::function<bool(QWidget *owner, QColor &color)> ChooseColor;
    // The association chooser; the chosen association or none when the user
    // cancelled. Default: the association chooser of the master data.
    std::function<TQOR_Block *(QWidget *owner)> ChooseAssociation;
};

// The style word of a font's style: "Bold", "Kursiv", "Unterstrichen" or
// "Durchgestrichen" for that style alone, "Standard" for none; a combination
// keeps the previous word.
QString FontStyleWord(const QFont &font, const QString &previousWord);
// Sets the font's style for the word ("Bold" bold, "Kursiv" italic,
// "Unterstrichen" underline, "Durchgestrichen" strike-out, "Standard"
// plain); another word leaves the style as it is.
void ApplyFontStyleWord(QFont &font, const QString &word);

class TGUI_ConfigurationDlg : public TGUI_BaseFormDlg {
public:
    // The pages of pcOptions.
    enum TPage {
        pgLogo,
        pgFonts,
        pgRaceGridColors,
        pgDateFormat,
        pgTimeFormat,
        pgNameOrder,
        pgCountry,
        pgImportOptions,
        pgDelimiters,
        pgTrueFalse,
        pgAssociation,
        pgUniqueKey,
        pgFrequency,
        pgSection,
        pgLicenceMode,
        pgSortOrder,
    };

    explicit TGUI_ConfigurationDlg(const TDialogEnvironment &env);

    QTreeWidget *tvOptions;
    QStackedWidget *pcOptions;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;

    // Fonts and table colours.
    QLabel *lFontNameValue;
    QLabel *lFontSizeValue;
    QLabel *lFontStyleValue;
    QLabel *lFontColorValue;
    QPushButton *btnFontDlg;
    QLabel *lGridFontNameValue;
    QLabel *lGridFontSizeValue;
    QLabel *lGridFontStyleValue;
    QLabel *lGridFontColorValue;
    QPushButton *btnGridFontDlg;
    TButtonEdit *edtTableColor1;
    TButtonEdit *edtTableColor2;
    QPushButton *btnRestoreTableColors;

    // Race grid colours, each with its restore button.
    TButtonEdit *edtPresentColor;
    TButtonEdit *edtLoopColor;
    TButtonEdit *edtLockColor;
    TButtonEdit *edtMediumColor;
    TButtonEdit *edtLostColor;
    TButtonEdit *edtRaceOverColor;
    QPushButton *btnRestorePresentColor;
    QPushButton *btnRestoreLoopColor;
    QPushButton *btnRestoreLockColor;
    QPushButton *btnRestoreMediumColor;
    QPushButton *btnRestoreLostColor;
    QPushButton *btnRestoreRaceOverColor;

    // Formats.
    QLineEdit *edtDateSeparator;
    QLineEdit *edtDateFormat;
    QLineEdit *edtDateExample;
    QLineEdit *edtTimeSeparator;
    QLineEdit *edtTimeFormat;
    QLineEdit *edtTimeExample;
    QLineEdit *edtShortTimeFormat;
    QLineEdit *edtShortTimeExample;

    // Display.
    QRadioButton *rbNameOrder[2];
    QRadioButton *rbCountry[2];
    QRadioButton *rbFrequency[4];
    QRadioButton *rbSection[4];
    QLabel *lSectionName;
    QLabel *lSectionCode;
    QLineEdit *edtCodePrefix;
    QLineEdit *edtCodeSuffix;

    // Import.
    QCheckBox *cbImportUpperCase;
    QCheckBox *cbUpdateAgeGroup;
    QLineEdit *edtDelimiter;
    QLineEdit *edtLinkDelimiter;
    QLineEdit *edtTrueValue;
    QLineEdit *edtFalseValue;
    TButtonEdit *edtBlock;
    QAction *actBlockChoose;
    QAction *actBlockClear;

    // Persons.
    QCheckBox *cbUserLastName;
    QCheckBox *cbUserFirstName;
    QCheckBox *cbUserCountry;
    QCheckBox *cbUserLicence;
    QCheckBox *cbUserLicenceAddOn;
    QRadioButton *rbLicenceMode[3];
    QRadioButton *rbSortOrder[5];

private:
    QWidget *AddPage(TPage page);
};

class TFlow_Configuration : public TFlow_SettingsDialog {
public:
    explicit TFlow_Configuration(const TDialogEnvironment &env, TConfigurationServices services = {});
    ~TFlow_Configuration() override;

    void Show() override;

    TGUI_ConfigurationDlg *Form() const { return m_form.get(); }

    // Loads every setting into the controls (at show and after Cancel).
    void Load();

    // The working copies.
    const TConfigurationAppearance &Appearance() const { return m_appearance; }
    // The association's key; 0 for none. A stored key that the master data
    // does not list shows no name and is kept until the user chooses
    // another association or clears it.
    uint32_t AssociationKey() const { return m_associationKey; }

    // The buttons of the form, as the user presses them.
    void ChooseListFont();
    void ChooseGridFont();
    void ChooseColor(TButtonEdit *edit);
    void RestoreTableColors();
    void RestoreColor(TButtonEdit *edit);
    void ChooseAssociation();
    void ClearAssociation();

protected:
    void BuildTree() override;
    bool SaveSettings() override;
    void RevertSettings() override;
    int CancelQuestionTextId() const override;
    void AfterModified(QObject *sender) override;

private:
    void ShowFonts();
    void ShowColors();
    void ShowAssociation();
    void RefreshExamples();
    void ChooseFont(TConfigurationFont &font);
    QString *ColorOf(TButtonEdit *edit);
    // The colour a restore button of the edit sets.
    static QString RestoreColorOf(const TGUI_ConfigurationDlg &form, const TButtonEdit *edit);

    TOwnedForm<TGUI_ConfigurationDlg> m_form;
    TConfigurationServices m_services;
    TConfigurationAppearance m_appearance;
    uint32_t m_associationKey = 0;
};
