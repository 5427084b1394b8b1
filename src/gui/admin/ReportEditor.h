#pragma once
// The report page editor: what every printed report page shares. The four
// print margins and the paper orientation (config.ini [Report]), the report
// logo (a picture in Template/Layout/Images/, named in config.ini), and the
// header fields (Config/Report/Header.ini) and footer fields
// (Config/Report/Footer.ini) of the report pages.
//
// A settings dialog (gui/admin/SettingsDialog.h): dialog id 41, caption text
// 5000, help index 24. The tree on the left chooses the page: margins and
// orientation, header and footer fields, the logo; a group node shows an
// overview of the page.
//
// The margins page shows the body area of a page with the working margins
// (Template/BorderPreview.html rendered by the editor's own print engine, so
// that the preview never disturbs a report being printed). A margin outside
// 0 to 100 mm is ignored and the spin edit shows the working margin again.
// The orientation page shows the same page in the chosen orientation.
//
// The header and footer fields are the managers' own field objects, changed
// in place (printing sees unsaved changes). Add appends a user field, Delete
// marks a user field deleted (system fields can be hidden, never deleted),
// Up and Down move the focused field among the listed ones and renumber the
// positions. Nothing reaches a file before Save.
//
// Save stores margins and orientation in the configuration; a chosen logo is
// copied to Template/Layout/Images/ and, with an event loaded, to the event's
// Layout/Images/ (both folders made when missing) before the configuration
// names it; then config.ini, Header.ini and Footer.ini are written. Every
// file is replaced whole or not at all. A copy or a file that fails keeps
// what was stored (a logo that could not be copied is not named), is named
// in a message box, and the dialog stays modified so that Save can be tried
// again. Cancel loads everything again from the configuration and the files
// and forgets the chosen logo.
//
// What the dialog needs of the program comes in TReportEditorServices.
//
// Main thread only.

#include "gui/admin/SettingsDialog.h"

#include <QString>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTreeWidget;
class IPrinterSystem;
class TButtonEdit;
class TReport_FooterItem;
class TReport_FooterManager;
class TReport_HeaderItem;
class TReport_HeaderManager;
class TReportPagePreview;

// The configuration's page settings that the editor shows and changes.
struct TReportPageSettings {
    // Print margins in centimetres.
    double MarginTop = 3.1;
    double MarginBottom = 1.5;
    double MarginLeft = 1.0;
    double MarginRight = 0.5;
    bool Landscape = false;
    // The logo's file name in Template/Layout/Images/ of the program folder.
    QString LogoFileName = QStringLiteral("logo.gif");
};

// What the report page editor uses of the program. Unset functions take the
// defaults named; unset objects leave their part of the dialog empty.
struct TReportEditorServices {
    // The configuration's settings now. Default: those of TReportPageSettings.
    std::function<TReportPageSettings()> ReadSettings;
    // Takes margins and orientation into the configuration in memory (the
    // logo name is not touched). Default: nothing is kept.
    std::function<void(const TReportPageSettings &settings)> StoreSettings;
    // Names the logo in the configuration (the file is in place already) and
    // loads its picture for printing. Default: nothing.
    std::function<void(const QString &fileName)> SetLogoFileName;
    // Writes config.ini whole; false when it could not be written (the file
    // as it was). ConfigFileName names it in the message. Default: nothing
    // to save.
    std::function<bool()> SaveConfig;
    QString ConfigFileName;
    // The core's header and footer fields.
    TReport_HeaderManager *Headers = nullptr;
    TReport_FooterManager *Footers = nullptr;
    // The paper of the margins preview (the default printer's); none: A4.
    IPrinterSystem *PrinterSystem = nullptr;
    // The loaded event's report folder ending in '/'; empty while no event
    // is loaded. Default: no event.
    std::function<QString()> EventReportFolder;
    // The picture chooser: a file chosen in the folder with the filter (Qt
    // form); empty when cancelled. Default: QFileDialog.
    std::function<QString(QWidget *owner, const QString &folder, const QString &filter)> ChooseLogoFile;
    // The pictures of the shared image list by index.
    TSettingsImageSource Images;
};

class TGUI_ReportEditorDlg : public TGUI_BaseFormDlg {
public:
    // Pages of pcReportParts.
    enum TPage { pgOverview, pgMargins, pgOrientation, pgLogo, pgHeader, pgFooter, pgCount };
    // The preview panels: portrait width and height in pixels.
    static constexpr int PreviewShort = 160;
    static constexpr int PreviewLong = 225;

    explicit TGUI_ReportEditorDlg(const TDialogEnvironment &env);

    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;
    QTreeWidget *tvReportParts;
    QStackedWidget *pcReportParts;

    // The overview.
    TReportPagePreview *PB0;

    // Margins, in whole millimetres.
    QSpinBox *sedtMarginTop;
    QSpinBox *sedtMarginBottom;
    QSpinBox *sedtMarginLeft;
    QSpinBox *sedtMarginRight;
    QWidget *pnlMarginPreview;
    TReportPagePreview *PB1;

    // Orientation.
    QRadioButton *rbPortrait;
    QRadioButton *rbLandscape;
    QWidget *pnlOrientation;
    TReportPagePreview *OB1;

    // The logo.
    QLabel *iReportLogo;
    QLabel *lblLogoHeight;
    QLabel *lblLogoWidth;
    QLabel *lblLogoSize;
    QPushButton *btnLoadNewLogo;

    // Header fields.
    QTableView *cxHeaderFields;
    QPushButton *btnHeaderAdd;
    QPushButton *btnHeaderDelete;
    QPushButton *btnHeaderUp;
    QPushButton *btnHeaderDown;
    QCheckBox *cbEnabled;
    QLineEdit *edtHeaderField;
    QLineEdit *edtFieldKey;

    // Footer fields.
    QTableView *cxFooterFields;
    QPushButton *btnFooterAdd;
    QPushButton *btnFooterDelete;
    QPushButton *btnFooterUp;
    QPushButton *btnFooterDown;
    QCheckBox *cbFieldEnabled;
    QLineEdit *edtFieldDescription;
    QLineEdit *edtFieldName;
    TButtonEdit *edtFieldValue;
    QAction *actFieldValueTools;
    QMenu *pmTools;
    QSpinBox *sedtFieldWidth;
    QComboBox *cbAllignment;

private:
    QWidget *BuildOverviewPage();
    QWidget *BuildMarginsPage();
    QWidget *BuildOrientationPage();
    QWidget *BuildLogoPage();
    QWidget *BuildHeaderPage();
    QWidget *BuildFooterPage();
};

class TFlow_ReportEditor : public TFlow_SettingsDialog {
public:
    static constexpr int HelpIndex = 24;

    // With the default services (none of the program's objects).
    explicit TFlow_ReportEditor(const TDialogEnvironment &env);
    TFlow_ReportEditor(const TDialogEnvironment &env, TReportEditorServices services);
    ~TFlow_ReportEditor() override;

    void Show() override;
    // The tree and the grids with the texts of the new language.
    void Refresh() override;

    TGUI_ReportEditorDlg *Form() const { return m_form.get(); }

    // ---- the working state, for tests
    // The margins the preview is drawn with, in centimetres.
    double WorkingMarginTop() const { return m_margins[mTop]; }
    double WorkingMarginBottom() const { return m_margins[mBottom]; }
    double WorkingMarginLeft() const { return m_margins[mLeft]; }
    double WorkingMarginRight() const { return m_margins[mRight]; }
    // The picture file chosen since the last Save or Cancel; empty for none.
    const QString &ChosenLogo() const { return m_chosenLogo; }
    TReport_HeaderItem *CurrentHeader() const { return m_currentHeader; }
    TReport_FooterItem *CurrentFooter() const { return m_currentFooter; }
    // How often the preview was rendered, and its pages now.
    int PreviewRenderCount() const { return m_renderCount; }
    int PreviewPageCount() const;

    // ---- the buttons' actions
    void AddHeaderField();
    void DeleteHeaderField();
    void MoveHeaderField(int step);
    void AddFooterField();
    void DeleteFooterField();
    void MoveFooterField(int step);
    void ChooseLogo();
    // Appends the placeholder to the footer value, as an edit.
    void AppendPlaceholder(const QString &placeholder);

protected:
    void BuildTree() override;
    bool SaveSettings() override;
    void RevertSettings() override;

private:
    enum TMargin { mTop, mBottom, mLeft, mRight, mCount };
    struct TPreview;

    void Wire();
    void LoadAll();
    void LoadMargins(const TReportPageSettings &settings);
    void LoadOrientation(const TReportPageSettings &settings);
    void LoadLogo(const TReportPageSettings &settings);
    void ShowLogoInfo(int height, int width, qint64 size);
    TReportPageSettings CurrentSettings() const;
    QSpinBox *MarginEdit(int margin) const;

    // The preview: rendered anew with the working margins; failures leave
    // the last picture.
    void RenderPreview();
    void RepaintPreviews();
    void MarginChanged(int margin, int value);
    void OrientationChanged();
    void ShapeOrientationPanel();

    // The grids.
    void FillHeaderGrid();
    void FillFooterGrid();
    void HeaderRowFocused(int row);
    void FooterRowFocused(int row);
    void LoadHeaderDetails();
    void LoadFooterDetails();
    void HeaderDetailsEdited();
    void FooterDetailsEdited();
    void UpdateHeaderButtons();
    void UpdateFooterButtons();
    int FocusedHeaderRow() const;
    int FocusedFooterRow() const;
    void FocusHeaderRow(int row);
    void FocusFooterRow(int row);

    // Save steps; a failure is added to `failures` ("<file>: <cause>").
    bool SaveLogo(QStringList &failures);

    TReportEditorServices m_services;
    TOwnedForm<TGUI_ReportEditorDlg> m_form;
    class THeaderModel;
    class TFooterModel;
    THeaderModel *m_headerModel = nullptr;
    TFooterModel *m_footerModel = nullptr;
    std::unique_ptr<TPreview> m_preview;
    double m_margins[mCount] = {3.1, 1.5, 1.0, 0.5};
    QString m_chosenLogo;
    TReport_HeaderItem *m_currentHeader = nullptr;
    TReport_FooterItem *m_currentFooter = nullptr;
    int m_renderCount = 0;
};
