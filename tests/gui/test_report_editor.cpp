// The report page editor, driven headless by its controls' names on a real
// program folder: the real configuration file, the shipped header and footer
// fields, the shipped preview page and real picture files; the picture
// chooser is the test's.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "ReadOnlyFiles.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "app/AppConfig.h"
#include "common/IniFile.h"
#include "core/MainWindowEvents.h"
#include "gui/admin/ReportEditor.h"
#include "app/ConfigurationAccess.h"
#include "reports/FooterManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportFakes.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TReportPage = TGUI_ReportEditorDlg::TPage;

// Types the text into the edit key by key, as the user would.
void TypeText(QLineEdit *edit, const QString &text) {
    // The events carry key code 0, so only their text counts: QLineEdit inserts it at the cursor,
    // replaces a selection and emits textEdited, which setText() would not do. A disabled edit
    // ignores the events, so nothing is typed there.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &release);
    }
}

// Each test gets a fresh program folder with the shipped files in it. SetUp() only prepares the
// folder and the fake services; settings, managers and dialog exist after LoadSettings() and
// Open(). Tests then work on the controls by name and check three places: the form, the objects in
// memory and the files.
class ReportEditorTest : public TEnglishFormsFixture {
protected:
    // The managers are built on a reference to this object, so it has to outlive them.
    std::unique_ptr<TFakeReportServices> reportServices;
    std::unique_ptr<TApp_Config> config;
    std::unique_ptr<TReport_HeaderManager> headers;
    std::unique_ptr<TReport_FooterManager> footers;
    // Null until Open(), or until the test makes one itself; Form(), Control() and the helpers
    // built on them dereference it unchecked.
    std::unique_ptr<TFlow_ReportEditor> flow;
    // Shown grows over the whole test, so a later check counts the boxes since the start and not
    // since the last Save.
    TMessageBoxAnswers boxes;

    // What the picture chooser answers, and what it was asked.
    QString chosenFile;
    // Filled by the chooser callback in Services(), so a test can check where the dialog starts
    // and which files it offers.
    QString chooserFolder;
    QString chooserFilter;
    int chooserRuns = 0;
    // The loaded event's report folder; empty: no event loaded.
    QString eventFolder;

    // Root() ends with a slash; the relative name is appended as it is.
    QString File(const QString &relative) const { return Root() + relative; }
    QString ConfigFile() const { return File(QStringLiteral("Config/config.ini")); }
    QString HeaderFile() const { return File(QStringLiteral("Config/Report/Header.ini")); }
    QString FooterFile() const { return File(QStringLiteral("Config/Report/Footer.ini")); }
    QString LogoFolder() const { return File(QStringLiteral("Template/Layout/Images/")); }

    // No config.ini is made here. Several tests rely on that: the file's absence shows that
    // nothing was stored before Save.
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // An ASSERT in the base SetUp() only leaves that function, so its failure has to be asked
        // for before the folder is used.
        ASSERT_FALSE(HasFatalFailure());
        // QFile::copy() creates no folders, so they have to exist before the files are copied.
        for (const char *folder : {"Config/Report", "Template/Layout/Images"})
            ASSERT_TRUE(QDir().mkpath(File(QString::fromLatin1(folder))));
        const QString data = QStringLiteral(QOR_DATA_DIR "/");
        for (const char *file : {"Config/Report/Header.ini", "Config/Report/Footer.ini", "Template/BorderPreview.html",
                                 "Template/Layout/Images/logo.gif"}) {
            const QString name = QString::fromLatin1(file);
            // QFile::copy() returns false when the source is missing or the target already exists;
            // either way the test stops here with the file's name.
            ASSERT_TRUE(QFile::copy(data + name, File(name))) << file;
        }
        reportServices = std::make_unique<TFakeReportServices>(Root());
        // The grids show these two texts in their second column for an enabled and a disabled
        // field.
        reportServices->SetGuiText(104, QStringLiteral("Yes"));
        reportServices->SetGuiText(105, QStringLiteral("No"));
        // Alignment names; the footer grid shows "Right" in column 6 for a field set to
        // AlignRight.
        reportServices->SetReportText(4811, QStringLiteral("Left"));
        reportServices->SetReportText(4812, QStringLiteral("Centre"));
        reportServices->SetReportText(4813, QStringLiteral("Right"));
    }

    // Users go before what they use: the dialog holds pointers to both managers and callbacks that
    // read config, and the managers refer to reportServices. Resetting in another order would
    // leave a dangling pointer or reference for a while.
    void TearDown() override {
        flow.reset();
        footers.reset();
        headers.reset();
        config.reset();
        reportServices.reset();
    }

    // Reads the files as the program does at start-up.
    void LoadSettings() {
        // A missing config.ini is no error: the defaults stay, margins 31, 15, 10 and 5 mm,
        // portrait and logo.gif.
        config = std::make_unique<TApp_Config>(Root());
        config->Load(ConfigFile());
        headers = std::make_unique<TReport_HeaderManager>(*reportServices);
        headers->Load();
        footers = std::make_unique<TReport_FooterManager>(*reportServices);
        footers->Load();
    }

    // The services as the application object gives them.
    TReportEditorServices Services() {
        // config has to be loaded already, since it is dereferenced here. The save callback looks
        // it up again on each call and passes a default window placement.
        TReportEditorServices services = ReportEditorServicesOf(
            *config, [this] { return config->Save(TApp_WindowPlacement()); }, ConfigFile());
        services.Headers = headers.get();
        services.Footers = footers.get();
        // Read at each call, so the dialog sees the value eventFolder has at that moment.
        services.EventReportFolder = [this] { return eventFolder; };
        // Stands in for the file dialog: it records the question and answers at once. An empty
        // chosenFile means that the user cancelled.
        services.ChooseLogoFile = [this](QWidget *, const QString &folder, const QString &filter) {
            ++chooserRuns;
            chooserFolder = folder;
            chooserFilter = filter;
            return chosenFile;
        };
        return services;
    }

    // Settings are loaded only if the test has not done so, which lets a test call LoadSettings()
    // first and prepare the files before the dialog opens.
    TFlow_ReportEditor &Open() {
        if (!config)
            LoadSettings();
        flow = std::make_unique<TFlow_ReportEditor>(env, Services());
        flow->Show();
        return *flow;
    }

    TGUI_ReportEditorDlg &Form() const { return *flow->Form(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }

    // All three buttons have to agree. Modified() and Clean() are therefore not opposites: in a
    // mixed state both are false, so tests assert the one they expect and never the negation of
    // the other. isHidden() asks about the button itself, whether or not its window is on the
    // screen.
    bool Modified() const {
        return Form().btnSave->isEnabled() && Form().btnCancel->isEnabled() && Form().btnClose->isHidden();
    }
    bool Clean() const {
        return !Form().btnSave->isEnabled() && !Form().btnCancel->isEnabled() && !Form().btnClose->isHidden();
    }
    // click() does nothing on a disabled button, so Save() and Cancel() have an effect only while
    // the dialog is modified.
    void Save() const { Form().btnSave->click(); }
    void Cancel() const { Form().btnCancel->click(); }

    QTableView *HeaderGrid() const { return Control<QTableView>("cxHeaderFields"); }
    QTableView *FooterGrid() const { return Control<QTableView>("cxFooterFields"); }
    // Focuses the grid's row as a click would.
    static void FocusRow(QTableView *grid, int row) {
        grid->setCurrentIndex(grid->model()->index(row, 0));
    }
    // Tells the current row, which is not the same as the highlighted one: a row can stay current
    // after its highlight is gone.
    static int FocusedRow(const QTableView *grid) {
        return grid->currentIndex().isValid() ? grid->currentIndex().row() : -1;
    }

    // A real picture file of that size.
    QString WritePicture(const QString &path, int width, int height) const {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x60, 0xC0));
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        return path;
    }

    // The column of the box's picture, from the left, where the first dark
    // pixel of the middle row lies; -1 when there is none.
    static int FirstDarkColumn(QWidget *box) {
        // Grabs what the widget really paints. With a white page and dark body text or lines in
        // the middle row, the result is the left edge of the body and so the left margin in
        // pixels.
        const QImage image = box->grab().toImage();
        const int y = image.height() / 2;
        // The box's own frame is one pixel wide; the page starts inside it.
        for (int x = 2; x < image.width() - 2; ++x)
            if (QColor(image.pixel(x, y)).lightness() < 128)
                return x;
        return -1;
    }
};

// ---- opening ----------------------------------------------------------------

TEST_F(ReportEditorTest, OpensOnTheMarginsWithTheDefaultsOfAnEmptyConfiguration) {
    Open();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(Form().windowTitle(), "Report page editor");
    // 31, 15, 10, 5: top, bottom, left, right.
    EXPECT_EQ(Control<QSpinBox>("sedtMarginTop")->value(), 31);
    EXPECT_EQ(Control<QSpinBox>("sedtMarginBottom")->value(), 15);
    EXPECT_EQ(Control<QSpinBox>("sedtMarginLeft")->value(), 10);
    EXPECT_EQ(Control<QSpinBox>("sedtMarginRight")->value(), 5);
    EXPECT_TRUE(Control<QRadioButton>("rbPortrait")->isChecked());
    // The box has the shape of the sheet: 160 wide and 225 high in portrait, the two swapped in
    // landscape.
    EXPECT_EQ(Control<QWidget>("pnlOrientation")->size(), QSize(160, 225));
    EXPECT_EQ(Form().pcReportParts->currentIndex(), TReportPage::pgMargins);
    EXPECT_EQ(Form().tvReportParts->currentItem()->text(0), "Margins");

    // Three groups with their pages, fully expanded.
    QTreeWidget *tree = Control<QTreeWidget>("tvReportParts");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // The three lists run in parallel. In each inner list entry 0 belongs to the group node itself
    // and the others to its children in order.
    const QList<QStringList> nodes{{"Page", "Margins", "Orientation"},
                                   {"Header and footer", "Header fields", "Footer fields"},
                                   {"Logo", "Report logo"}};
    const QList<QList<int>> pages{{TReportPage::pgOverview, TReportPage::pgMargins, TReportPage::pgOrientation},
                                  {TReportPage::pgOverview, TReportPage::pgHeader, TReportPage::pgFooter},
                                  {TReportPage::pgOverview, TReportPage::pgLogo}};
    const QList<QList<int>> images{{9, 77, 78}, {9, 81, 79}, {9, 80}};
    for (int group = 0; group < 3; ++group) {
        QTreeWidgetItem *node = tree->topLevelItem(group);
        EXPECT_TRUE(node->isExpanded());
        // One less than the list, as the first entry is the group.
        ASSERT_EQ(node->childCount(), nodes[group].size() - 1);
        for (int i = 0; i < nodes[group].size(); ++i) {
            // Entry 0 is the group node, entry 1 is child 0, entry 2 is child 1.
            QTreeWidgetItem *shown = i == 0 ? node : node->child(i - 1);
            EXPECT_EQ(shown->text(0), nodes[group][i]);
            EXPECT_EQ(TFlow_SettingsDialog::PageOf(shown), pages[group][i]);
            EXPECT_EQ(TFlow_SettingsDialog::ImageOf(shown), images[group][i]);
        }
    }
    // Choosing a node shows its page.
    tree->setCurrentItem(tree->topLevelItem(1)->child(1));
    EXPECT_EQ(Form().pcReportParts->currentIndex(), TReportPage::pgFooter);
    // A group node has no page of its own and shows the overview.
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(Form().pcReportParts->currentIndex(), TReportPage::pgOverview);

    // The shipped fields, all system fields, no field current.
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 0), QStringList(7, "S"));
    // QStringList(7, ...) holds seven copies, so one comparison checks the number of rows and the
    // text of each.
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 1), QStringList(7, "Yes"));
    EXPECT_EQ(ColumnTexts(FooterGrid(), 0), QStringList(3, "S"));
    EXPECT_EQ(ColumnTexts(FooterGrid(), 5).first(), "40 %");
    EXPECT_EQ(HeaderGrid()->model()->headerData(3, Qt::Horizontal).toString(), "Pattern");
    // With no current field there is nothing to delete or move, so the buttons have to be off from
    // the start.
    EXPECT_EQ(flow->CurrentHeader(), nullptr);
    EXPECT_FALSE(Control<QPushButton>("btnHeaderDelete")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnHeaderUp")->isEnabled());

    // The shipped logo with its facts.
    EXPECT_FALSE(Control<QLabel>("iReportLogo")->pixmap().isNull());
    // The expected figures come from the file itself, so the test holds for whatever logo is
    // shipped. A null image would have height 0 and could match an empty display, hence the ASSERT
    // below.
    const QImage logo(LogoFolder() + "logo.gif");
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(Control<QLabel>("lblLogoHeight")->text(), QString::number(logo.height()) + " pixels");
    EXPECT_EQ(Control<QLabel>("lblLogoWidth")->text(), QString::number(logo.width()) + " pixels");
    EXPECT_EQ(Control<QLabel>("lblLogoSize")->text(),
              QString::number(QFileInfo(LogoFolder() + "logo.gif").size()) + " bytes");
}

TEST_F(ReportEditorTest, AMissingLogoShowsNoPictureAndZeroes) {
    // Removed before Open(), so the dialog never gets to see the picture.
    ASSERT_TRUE(QFile::remove(LogoFolder() + "logo.gif"));
    Open();
    EXPECT_TRUE(Control<QLabel>("iReportLogo")->pixmap().isNull());
    EXPECT_EQ(Control<QLabel>("lblLogoHeight")->text(), "0 pixels");
    EXPECT_EQ(Control<QLabel>("lblLogoSize")->text(), "0 bytes");
}

// ---- margins and orientation ------------------------------------------------

TEST_F(ReportEditorTest, AMarginOutsideTheRangeIsIgnored) {
    Open();
    // The count is taken after opening, because opening may draw the preview too.
    const int renders = flow->PreviewRenderCount();
    // 101 is the first value above the range. Clamping would end at 100 and a margin of 10.0;
    // instead the old 31 has to come back, without a redraw and without marking the dialog
    // modified.
    for (int value : {120, 101, 999}) {
        Control<QSpinBox>("sedtMarginTop")->setValue(value);
        // The edits show whole millimetres, the working margins are centimetres: 31 becomes 3.1.
        EXPECT_DOUBLE_EQ(flow->WorkingMarginTop(), 3.1) << value;
        EXPECT_EQ(Control<QSpinBox>("sedtMarginTop")->value(), 31) << value;
        EXPECT_EQ(flow->PreviewRenderCount(), renders) << value;
        EXPECT_TRUE(Clean()) << value;
    }
    // The bounds themselves are margins.
    Control<QSpinBox>("sedtMarginTop")->setValue(100);
    EXPECT_DOUBLE_EQ(flow->WorkingMarginTop(), 10.0);
    EXPECT_TRUE(Modified());
}

TEST_F(ReportEditorTest, SavedMarginsHoldTheWholeMillimetresShown) {
    Open();
    struct TCase {
        const char *Edit;
        const char *Key;
        int Millimetres;
    };
    // 0 and 100 are the bounds of the range. 7 and 23 become 0.7 and 2.3 cm, which have no exact
    // binary form, so the integers read back show whether the way to centimetres and back keeps
    // the millimetre. Each value differs from its default, as a spin box signals only a real
    // change.
    const TCase cases[] = {{"sedtMarginTop", "MarginTop", 0},
                           {"sedtMarginBottom", "MarginBottom", 100},
                           {"sedtMarginLeft", "MarginLeft", 7},
                           {"sedtMarginRight", "MarginRight", 23}};
    // Counted up along with the dialog, so a change that draws twice fails as well as one that
    // does not draw.
    int renders = flow->PreviewRenderCount();
    for (const TCase &c : cases) {
        Control<QSpinBox>(c.Edit)->setValue(c.Millimetres);
        // Each change draws the preview anew with the new margin.
        EXPECT_EQ(flow->PreviewRenderCount(), ++renders) << c.Key;
    }
    EXPECT_DOUBLE_EQ(flow->WorkingMarginLeft(), 0.7);
    EXPECT_TRUE(Modified());
    EXPECT_FALSE(QFile::exists(ConfigFile()));  // nothing stored before Save
    Save();
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    // Opened after Save, so it reads what is on the disk. The default of -1 is no valid margin, so
    // a missing key cannot pass for a stored value.
    TIniFile file(ConfigFile());
    for (const TCase &c : cases)
        EXPECT_EQ(file.ReadInteger("Report", c.Key, -1), c.Millimetres) << c.Key;
    // Saving margins writes the untouched orientation as well: 0 is portrait, 1 landscape.
    EXPECT_EQ(file.ReadInteger("Report", "Orientation", -1), 0);
}

TEST_F(ReportEditorTest, LandscapeReshapesThePreviewAndIsStoredOnlyBySave) {
    Open();
    Control<QRadioButton>("rbLandscape")->click();
    EXPECT_EQ(Control<QWidget>("pnlOrientation")->size(), QSize(225, 160));
    EXPECT_TRUE(Modified());
    // The choice lives in the dialog until Save; the configuration still says portrait.
    EXPECT_FALSE(config->IsLandscape());
    EXPECT_FALSE(QFile::exists(ConfigFile()));
    Save();
    EXPECT_EQ(TIniFile(ConfigFile()).ReadInteger("Report", "Orientation", -1), 1);
    EXPECT_TRUE(config->IsLandscape());

    // Portrait is what the dialog opened with, but landscape was saved since. Cancel has to go
    // back to the last saved state and not to the one at opening.
    Control<QRadioButton>("rbPortrait")->click();
    EXPECT_EQ(Control<QWidget>("pnlOrientation")->size(), QSize(160, 225));
    Cancel();
    EXPECT_TRUE(Control<QRadioButton>("rbLandscape")->isChecked());
    EXPECT_EQ(Control<QWidget>("pnlOrientation")->size(), QSize(225, 160));
    EXPECT_TRUE(Clean());
}

TEST_F(ReportEditorTest, ThePreviewShowsTheBodyBetweenTheMargins) {
    Open();
    // Without a rendered page the box stays blank and the column checks below would fail with a
    // less telling message.
    ASSERT_GT(flow->PreviewPageCount(), 0) << "the preview page was not rendered";
    QWidget *box = Control<QWidget>("PB1");
    // The pixel ranges below hold only for this width: 1 / 21 * 160 is 7.6 and 5 / 21 * 160 is
    // 38.1.
    ASSERT_EQ(box->size(), QSize(160, 225));
    // 1 cm of 21 cm paper: about 8 of 160 pixels; 5 cm about 38.
    const int narrow = FirstDarkColumn(box);
    // A blank box gives -1 and fails here. The range leaves a few pixels on either side for
    // rounding and for the shape of the first letter or line.
    EXPECT_GE(narrow, 5);
    EXPECT_LE(narrow, 11);
    Control<QSpinBox>("sedtMarginLeft")->setValue(50);
    const int wide = FirstDarkColumn(box);
    EXPECT_GE(wide, 34);
    EXPECT_LE(wide, 42);
    // The orientation box shows the same page.
    EXPECT_GE(FirstDarkColumn(Control<QWidget>("OB1")), 34);
}

// ---- header and footer fields ------------------------------------------------

TEST_F(ReportEditorTest, ASystemFieldCanBeHiddenAndItsPatternChangedButKeepsItsCaption) {
    Open();
    FocusRow(HeaderGrid(), 0);
    TReport_HeaderItem *field = flow->CurrentHeader();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->IsSystemItem());
    // Kept from before the edits, to show afterwards that neither the change nor Save altered
    // them.
    const QString name = field->GetFieldName();
    const QString caption = field->GetCaption();
    EXPECT_EQ(Control<QLineEdit>("edtHeaderField")->text(), caption);
    EXPECT_FALSE(Control<QLineEdit>("edtHeaderField")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnHeaderDelete")->isEnabled());
    // Row 0 has no field above it but others below, so only Down is on.
    EXPECT_FALSE(Control<QPushButton>("btnHeaderUp")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnHeaderDown")->isEnabled());

    Control<QCheckBox>("cbEnabled")->click();
    auto *pattern = Control<QLineEdit>("edtFieldKey");
    // Without the selection the typed text would be added to the old pattern.
    pattern->selectAll();
    TypeText(pattern, "Class: %s");
    EXPECT_TRUE(Modified());
    // Edits go into the field object at once, and the grid shows them; only the file waits for
    // Save.
    EXPECT_FALSE(field->Enabled());
    EXPECT_EQ(field->GetPattern(), "Class: %s");
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 1).first(), "No");
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 3).first(), "Class: %s");

    // Deleting is refused, also when asked directly.
    flow->DeleteHeaderField();
    EXPECT_EQ(HeaderGrid()->model()->rowCount(), 7);
    Save();
    TIniFile file(HeaderFile());
    EXPECT_EQ(file.ReadString(field->GetKey(), "FieldKey", ""), "Class: %s");
    // The default is the opposite of the expected value, so a missing key would fail the check.
    EXPECT_FALSE(file.ReadBool(field->GetKey(), "Enabled", true));
    EXPECT_EQ(file.ReadString(field->GetKey(), "FieldName", ""), name);
    EXPECT_EQ(field->GetCaption(), caption);
}

TEST_F(ReportEditorTest, AnAddedFieldIsGoneAfterCancelAndEveryFileIsAsItWas) {
    Open();
    // Both files are kept byte for byte, so that even a rewrite with equal values but another
    // layout would be noticed after Cancel.
    const QByteArray header = TestFiles::ReadAll(HeaderFile());
    const QByteArray footer = TestFiles::ReadAll(FooterFile());
    Control<QPushButton>("btnHeaderAdd")->click();
    EXPECT_EQ(HeaderGrid()->model()->rowCount(), 8);
    EXPECT_EQ(FocusedRow(HeaderGrid()), 7);
    TReport_HeaderItem *added = flow->CurrentHeader();
    ASSERT_NE(added, nullptr);
    // Positions count from 1, grid rows from 0: the eighth field is in row 7.
    EXPECT_EQ(added->GetPos(), 8);
    // A field has no key until it is saved; an empty key marks one that has no section in the file
    // yet.
    EXPECT_TRUE(added->GetKey().isEmpty());
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 0).last(), "U");
    EXPECT_TRUE(Control<QLineEdit>("edtHeaderField")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnHeaderDelete")->isEnabled());
    TypeText(Control<QLineEdit>("edtHeaderField"), "Weather");
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 2).last(), "Weather");
    // Header, footer and margin are all changed, so that a single Cancel has to undo all three.
    Control<QPushButton>("btnFooterAdd")->click();
    Control<QSpinBox>("sedtMarginRight")->setValue(12);
    EXPECT_TRUE(Modified());

    Cancel();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(HeaderGrid()->model()->rowCount(), 7);
    EXPECT_EQ(FooterGrid()->model()->rowCount(), 3);
    // The new field had been added to the manager itself, so Cancel has to take it out there and
    // not just in the grid.
    EXPECT_EQ(headers->Count(), 7);
    EXPECT_EQ(Control<QSpinBox>("sedtMarginRight")->value(), 5);
    EXPECT_DOUBLE_EQ(flow->WorkingMarginRight(), 0.5);
    EXPECT_EQ(TestFiles::ReadAll(HeaderFile()), header);
    EXPECT_EQ(TestFiles::ReadAll(FooterFile()), footer);
    EXPECT_FALSE(QFile::exists(ConfigFile()));
}

TEST_F(ReportEditorTest, DeletedFieldsLeaveNoTraceAndStoredOnesLoseTheirSection) {
    Open();
    // A user field stored with a fresh key.
    Control<QPushButton>("btnFooterAdd")->click();
    TypeText(Control<QLineEdit>("edtFieldDescription"), "Sponsor");
    TypeText(Control<QLineEdit>("edtFieldName"), "%s");
    Save();
    // The three shipped fields have the indexes 0 to 2, the new one follows.
    TReport_FooterItem *stored = footers->GetItem(3);
    ASSERT_NE(stored, nullptr);
    // Copied now, because the field is gone from the manager by the time its section is looked for
    // at the end.
    const QString key = stored->GetKey();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(TIniFile(FooterFile()).SectionExists(key));
    // An added field starts with width 1, although the test never set one.
    EXPECT_EQ(TIniFile(FooterFile()).ReadInteger(key, "FieldWidth", -1), 1);
    const QByteArray withSponsor = TestFiles::ReadAll(FooterFile());

    // A field added and deleted before saving writes nothing.
    Control<QPushButton>("btnFooterAdd")->click();
    reportServices->AdvanceTick(50);
    Control<QPushButton>("btnFooterDelete")->click();
    EXPECT_EQ(FooterGrid()->model()->rowCount(), 4);
    EXPECT_EQ(flow->CurrentFooter(), nullptr);
    EXPECT_FALSE(Control<QPushButton>("btnFooterDelete")->isEnabled());
    // Adding and deleting cancel each other out, yet the dialog counts as modified; the Save that
    // follows must leave the file's bytes alone.
    EXPECT_TRUE(Modified());
    Save();
    EXPECT_EQ(TestFiles::ReadAll(FooterFile()), withSponsor);
    EXPECT_EQ(footers->Count(), 4);

    // Deleting the stored one erases its section.
    FocusRow(FooterGrid(), 3);
    // Two saves later the manager still holds the same object, so the pointer taken above is still
    // valid.
    EXPECT_EQ(flow->CurrentFooter(), stored);
    Control<QPushButton>("btnFooterDelete")->click();
    EXPECT_TRUE(TIniFile(FooterFile()).SectionExists(key));  // not before Save
    Save();
    EXPECT_FALSE(TIniFile(FooterFile()).SectionExists(key));
    EXPECT_EQ(footers->Count(), 3);
    EXPECT_EQ(FooterGrid()->model()->rowCount(), 3);
}

TEST_F(ReportEditorTest, UpAfterADeleteMovesTheFocusedField) {
    Open();
    // The new fields land in rows 7 and 8, behind the seven shipped ones.
    for (const char *name : {"A", "B"}) {
        Control<QPushButton>("btnHeaderAdd")->click();
        TypeText(Control<QLineEdit>("edtHeaderField"), name);
        reportServices->AdvanceTick(10);
    }
    // Saved first, so that deleting A concerns a stored field. Such a field leaves the grid at
    // once but stays in the manager's list until the next Save.
    Save();
    // A (row 7) is deleted, not yet saved; B, now in row 7, goes up.
    FocusRow(HeaderGrid(), 7);
    ASSERT_EQ(flow->CurrentHeader()->GetFieldName(), "A");
    Control<QPushButton>("btnHeaderDelete")->click();
    // Grid row and list index now differ: the grid has B in row 7, the list still has A at 7 and B
    // at 8. A move that used the row as a list index would take A.
    FocusRow(HeaderGrid(), 7);
    TReport_HeaderItem *b = flow->CurrentHeader();
    ASSERT_EQ(b->GetFieldName(), "B");
    // B is the last field in the grid, so there is nothing to go down past.
    EXPECT_FALSE(Control<QPushButton>("btnHeaderDown")->isEnabled());
    Control<QPushButton>("btnHeaderUp")->click();
    // The focus goes along with the field, so a second click on Up would move B again.
    EXPECT_EQ(FocusedRow(HeaderGrid()), 6);
    EXPECT_EQ(flow->CurrentHeader(), b);
    EXPECT_EQ(ColumnTexts(HeaderGrid(), 2).at(6), "B");
    EXPECT_TRUE(Control<QPushButton>("btnHeaderDown")->isEnabled());
    // Positions follow the list, the deleted field included.
    for (int i = 0; i < headers->Count(); ++i)
        EXPECT_EQ(headers->GetItem(i)->GetPos(), i + 1);
    Save();
    // Reads the file again, so the checks below see the stored order and not the one in memory.
    headers->Reload();
    // Seven shipped fields and B; A is gone.
    ASSERT_EQ(headers->Count(), 8);
    EXPECT_EQ(headers->GetItem(6)->GetFieldName(), "B");
    EXPECT_EQ(headers->GetItem(7)->GetPos(), 8);
    EXPECT_NE(headers->GetItem(7)->GetFieldName(), "A");
}

// Up, Down, Delete and the details of the header and footer fields take the
// field highlighted in the grid or none: after the only highlighted row is
// Ctrl+clicked out (clicked first or Ctrl+clicked in) they are off, and
// neither they nor Save touch the field the current row stands on. Checked
// on the grid and the two files.
TEST_F(ReportEditorTest, FieldButtonsAndDetailsTakeOnlyTheHighlightedField) {
    Open();
    Form().show();
    // User fields are needed, since Delete is off for system fields anyway. A has a shipped field
    // above and B below, so while it is highlighted it can be moved both ways and deleted, and
    // buttons that are off can only come from the missing highlight.
    for (const char *name : {"A", "B"}) {
        Control<QPushButton>("btnHeaderAdd")->click();
        TypeText(Control<QLineEdit>("edtHeaderField"), name);
        reportServices->AdvanceTick(10);
        Control<QPushButton>("btnFooterAdd")->click();
        TypeText(Control<QLineEdit>("edtFieldDescription"), name);
        reportServices->AdvanceTick(10);
    }
    Save();
    ASSERT_TRUE(Clean());
    // Taken after the save, as the state both files have to keep through all the clicks below.
    const QByteArray headerBytes = TestFiles::ReadAll(HeaderFile());
    const QByteArray footerBytes = TestFiles::ReadAll(FooterFile());

    // page is the child's index under the group "Header and footer"; details is one of the
    // controls that edit the highlighted field.
    const struct {
        const char *grid;
        int page;
        QTableView *view;
        int captionColumn;
        const char *up, *down, *remove;
        QWidget *details;
    } grids[] = {
        {"header", 0, HeaderGrid(), 2, "btnHeaderUp", "btnHeaderDown", "btnHeaderDelete",
         Control<QWidget>("edtFieldKey")},
        {"footer", 1, FooterGrid(), 2, "btnFooterUp", "btnFooterDown", "btnFooterDelete",
         Control<QWidget>("edtFieldName")},
    };
    for (const auto &g : grids) {
        SCOPED_TRACE(g.grid);
        // Brings the grid's page to the front before it is clicked.
        Form().tvReportParts->setCurrentItem(Form().tvReportParts->topLevelItem(1)->child(g.page));
        const int rows = g.view->model()->rowCount();
        // The last two rows: 7 and 8 in the header grid, 3 and 4 in the footer grid.
        const int a = rows - 2, b = rows - 1;
        const QStringList captions = ColumnTexts(g.view, g.captionColumn);
        ASSERT_EQ(captions.at(a), "A");
        for (const auto &way : GridClicks::kCtrlClickOutWays) {
            SCOPED_TRACE(way.what);
            // Starting from B makes A a newly highlighted row on each pass, whichever way it is
            // clicked in.
            ClickRow(g.view, b);
            ClickRow(g.view, a, -1, way.in);
            ASSERT_EQ(SelectedRowsOf(g.view), QList<int>{a});
            EXPECT_TRUE(Control<QPushButton>(g.remove)->isEnabled());
            // The second click, with Ctrl, takes the highlight off A while A stays the current
            // row. Code that asks for the current row would still find a field here.
            ClickRow(g.view, a, -1, Qt::ControlModifier);
            SettleInput();
            ASSERT_TRUE(SelectedRowsOf(g.view).isEmpty());
            for (const char *button : {g.up, g.down, g.remove}) {
                EXPECT_FALSE(Control<QPushButton>(button)->isEnabled()) << button;
                // Does nothing on a disabled button. Were one left on, the click would change the
                // grid and the comparison of the captions would show it.
                Control<QPushButton>(button)->click();
            }
            EXPECT_FALSE(g.details->isEnabled());
            EXPECT_EQ(ColumnTexts(g.view, g.captionColumn), captions);
            EXPECT_TRUE(Clean());
            // The check above does not stop the test. If Save is on after all, it is pressed, and
            // the comparison of the files shows what it would have written.
            if (Form().btnSave->isEnabled())
                Save();
            EXPECT_EQ(TestFiles::ReadAll(HeaderFile()), headerBytes);
            EXPECT_EQ(TestFiles::ReadAll(FooterFile()), footerBytes);
        }
        // Highlighted, A moves down past B.
        ClickRow(g.view, a);
        Control<QPushButton>(g.down)->click();
        QStringList moved = captions;
        moved.swapItemsAt(a, b);
        EXPECT_EQ(ColumnTexts(g.view, g.captionColumn), moved);
        // Takes the move back, so the next grid starts clean and the files still match the bytes
        // kept above.
        Cancel();
    }
}

TEST_F(ReportEditorTest, FooterDetailsAndPlaceholdersGoIntoTheField) {
    Open();
    FocusRow(FooterGrid(), 1);
    TReport_FooterItem *field = flow->CurrentFooter();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(Control<QLineEdit>("edtFieldValue")->text(), "[RACEDIRECTOR]");
    EXPECT_EQ(Control<QSpinBox>("sedtFieldWidth")->value(), 35);
    EXPECT_EQ(Control<QComboBox>("cbAllignment")->currentIndex(), 1);
    EXPECT_FALSE(Control<QLineEdit>("edtFieldDescription")->isEnabled());

    // The eight placeholders, a separator after the three times.
    QMenu *menu = Control<QMenu>("pmTools");
    QStringList placeholders;
    int separatorAt = -1;
    // separatorAt takes the number of placeholders met before the separator, so 3 means it stands
    // between the third and the fourth.
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            separatorAt = int(placeholders.size());
        else
            placeholders << action->data().toString();
    }
    // The placeholder is the action's data; its text is the label shown to the user, as the last
    // entry shows.
    EXPECT_EQ(placeholders, QStringList({"[TIME]", "[DATE]", "[DATETIME]", "[RACEDIRECTOR]", "[TIMEKEEPER]",
                                         "[SPORTCOMMISSION]", "[TECHNICALINSPECTION]", "[CUSTOMFIELD]"}));
    EXPECT_EQ(separatorAt, 3);
    EXPECT_EQ(menu->actions().last()->text(), "Custom field");

    // The placeholder goes behind the text already there and does not replace it.
    Control<QAction>("actDate")->trigger();
    EXPECT_EQ(field->GetValue(), "[RACEDIRECTOR][DATE]");
    EXPECT_TRUE(Modified());
    Control<QSpinBox>("sedtFieldWidth")->setValue(20);
    Control<QComboBox>("cbAllignment")->setCurrentIndex(2);
    EXPECT_EQ(field->GetWidth(), 20);
    // The box's index and the mode go together: index 2 is AlignRight, shown as "Right" and stored
    // as 2.
    EXPECT_EQ(field->GetAlignMode(), TReport_FooterItem::AlignRight);
    EXPECT_EQ(ColumnTexts(FooterGrid(), 4).at(1), "[RACEDIRECTOR][DATE]");
    EXPECT_EQ(ColumnTexts(FooterGrid(), 5).at(1), "20 %");
    EXPECT_EQ(ColumnTexts(FooterGrid(), 6).at(1), "Right");
    Save();
    TIniFile file(FooterFile());
    EXPECT_EQ(file.ReadString(field->GetKey(), "FieldValue", ""), "[RACEDIRECTOR][DATE]");
    EXPECT_EQ(file.ReadInteger(field->GetKey(), "AlignMode", -1), 2);
}

// ---- the logo ---------------------------------------------------------------

TEST_F(ReportEditorTest, AChosenLogoForgottenByCancelIsNeverStored) {
    Open();
    // The picture lies outside the logo folder, so a copy appearing there can only come from the
    // dialog.
    chosenFile = WritePicture(dir.path() + "/Pictures/club.png", 120, 40);
    Control<QPushButton>("btnLoadNewLogo")->click();
    EXPECT_EQ(chooserRuns, 1);
    EXPECT_EQ(chooserFolder, Root() + "Template/");
    EXPECT_TRUE(chooserFilter.contains("*.jpeg"));
    // Choosing only remembers the path and shows the picture's facts; copying waits for Save.
    EXPECT_EQ(flow->ChosenLogo(), chosenFile);
    EXPECT_EQ(Control<QLabel>("lblLogoWidth")->text(), "120 pixels");
    EXPECT_EQ(Control<QLabel>("lblLogoHeight")->text(), "40 pixels");
    EXPECT_TRUE(Modified());
    EXPECT_FALSE(QFile::exists(LogoFolder() + "club.png"));  // nothing copied before Save

    Cancel();
    EXPECT_TRUE(flow->ChosenLogo().isEmpty());
    EXPECT_NE(Control<QLabel>("lblLogoWidth")->text(), "120 pixels");
    // After Cancel the dialog is clean and Save is off. Another change is needed to save at all,
    // and that save must not bring the forgotten logo along.
    Control<QSpinBox>("sedtMarginTop")->setValue(25);
    Save();
    EXPECT_EQ(config->GetLogoFileName(), "logo.gif");
    EXPECT_EQ(TIniFile(ConfigFile()).ReadString("Report", "Logo", ""), "logo.gif");
    EXPECT_FALSE(QFile::exists(LogoFolder() + "club.png"));
}

TEST_F(ReportEditorTest, ALogoSavedWithAnEventLoadedGoesToBothFolders) {
    // Ends with a slash, as the paths below are appended directly.
    eventFolder = Root() + "Reports/Spring Cup/";  // made by the save
    Open();
    chosenFile = WritePicture(dir.path() + "/Pictures/club.png", 64, 32);
    Control<QPushButton>("btnLoadNewLogo")->click();
    Save();
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    // Comparing bytes shows that the file is copied as it is and not encoded anew.
    EXPECT_EQ(TestFiles::ReadAll(LogoFolder() + "club.png"), TestFiles::ReadAll(chosenFile));
    EXPECT_EQ(TestFiles::ReadAll(eventFolder + "Layout/Images/club.png"), TestFiles::ReadAll(chosenFile));
    EXPECT_EQ(config->GetLogoFileName(), "club.png");
    EXPECT_EQ(TIniFile(ConfigFile()).ReadString("Report", "Logo", ""), "club.png");
    // Once stored, the choice is dropped, so a later Save has no logo to copy.
    EXPECT_TRUE(flow->ChosenLogo().isEmpty());

    // A picture chosen where it lies already is no copy and no failure.
    chosenFile = LogoFolder() + "club.png";
    Control<QPushButton>("btnLoadNewLogo")->click();
    Save();
    EXPECT_TRUE(Clean());
    // Source and target are the same file here; the picture has to be whole afterwards and not
    // emptied or removed by a copy onto itself.
    EXPECT_EQ(QImage(LogoFolder() + "club.png").size(), QSize(64, 32));
}

TEST_F(ReportEditorTest, AFileThatIsNoPictureIsReportedAndChangesNothing) {
    Open();
    const QString before = Control<QLabel>("lblLogoWidth")->text();
    chosenFile = dir.path() + "/Pictures/broken.png";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Pictures"));
    // Eight bytes of PNG signature and ten of plain text, 18 in all: name and start promise a PNG,
    // but there is no image to decode.
    ASSERT_TRUE(TestFiles::WriteAll(chosenFile, QByteArray("\x89PNG\r\n\x1a\n truncated", 18)));
    Control<QPushButton>("btnLoadNewLogo")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("broken.png"));
    EXPECT_TRUE(flow->ChosenLogo().isEmpty());
    EXPECT_EQ(Control<QLabel>("lblLogoWidth")->text(), before);
    EXPECT_TRUE(Clean());
    // A cancelled chooser changes nothing either.
    chosenFile.clear();
    Control<QPushButton>("btnLoadNewLogo")->click();
    EXPECT_TRUE(Clean());
}

TEST_F(ReportEditorTest, ALogoThatCannotBeCopiedKeepsTheOldLogoAndIsReported) {
    Open();
    TReadOnlyFolder readOnly;
    // Where the folder cannot be made read-only the copy would succeed, so the test is skipped
    // with the reason.
    if (!readOnly.Set(File("Template/Layout/Images")))
        GTEST_SKIP() << readOnly.Why().toStdString();
    chosenFile = WritePicture(dir.path() + "/Pictures/club.png", 64, 32);
    Control<QPushButton>("btnLoadNewLogo")->click();
    // A second, harmless change shows that the failed copy does not hold back the rest of the
    // save.
    Control<QSpinBox>("sedtMarginLeft")->setValue(12);
    Save();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("club.png"));
    // The dialog stays modified and keeps the chosen path, so the user can simply press Save
    // again.
    EXPECT_TRUE(Modified());
    EXPECT_EQ(flow->ChosenLogo(), chosenFile);
    // The configuration takes the new name only after the copy succeeded; otherwise it would name
    // a file that is not in the folder.
    EXPECT_EQ(config->GetLogoFileName(), "logo.gif");
    // What could be stored is stored, naming the old logo.
    EXPECT_EQ(TIniFile(ConfigFile()).ReadString("Report", "Logo", ""), "logo.gif");
    EXPECT_EQ(TIniFile(ConfigFile()).ReadInteger("Report", "MarginLeft", -1), 12);

    // Once the folder takes files again, Save copies it.
    readOnly.Release();
    // No new choice is made: the remembered path alone has to be enough.
    Save();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(config->GetLogoFileName(), "club.png");
    EXPECT_TRUE(QFile::exists(LogoFolder() + "club.png"));
}

// ---- saving and closing -----------------------------------------------------

TEST_F(ReportEditorTest, ASaveOnAFullDiskKeepsTheFilesAndTheDialogModified) {
    // Loaded and saved ahead of Open(), so that config.ini exists and there is something a failed
    // save could damage. Open() then does not load again.
    LoadSettings();
    ASSERT_TRUE(config->Save(TApp_WindowPlacement()));
    TSmallDisk disk;
    const QString why = disk.Mount(File("Config"), 256);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Read after the mount, so these are the files on the small disk, the ones the failing save
    // would touch.
    const QByteArray configBytes = TestFiles::ReadAll(ConfigFile());
    const QByteArray headerBytes = TestFiles::ReadAll(HeaderFile());
    const QByteArray footerBytes = TestFiles::ReadAll(FooterFile());
    Open();
    // The edits concern all three files: the margin config.ini, the new field Header.ini and the
    // check box Footer.ini.
    Control<QSpinBox>("sedtMarginTop")->setValue(40);
    Control<QPushButton>("btnHeaderAdd")->click();
    TypeText(Control<QLineEdit>("edtHeaderField"), "Weather");
    FocusRow(FooterGrid(), 0);
    Control<QCheckBox>("cbFieldEnabled")->click();
    ASSERT_TRUE(disk.Fill());

    Save();
    // One box names all three files; the save goes on after the first failure and reports at the
    // end.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Header.ini"));
    EXPECT_TRUE(boxes.Shown[0].Text.contains("Footer.ini"));
    EXPECT_TRUE(boxes.Shown[0].Text.contains("config.ini"));
    EXPECT_TRUE(Modified());
    EXPECT_EQ(TestFiles::ReadAll(ConfigFile()), configBytes);
    EXPECT_EQ(TestFiles::ReadAll(HeaderFile()), headerBytes);
    EXPECT_EQ(TestFiles::ReadAll(FooterFile()), footerBytes);
    // The unsaved changes are still there to be saved.
    EXPECT_EQ(HeaderGrid()->model()->rowCount(), 8);
    // A failed save must not leave a key behind, as the field would then pass for one already
    // stored.
    EXPECT_TRUE(headers->GetItem(7)->GetKey().isEmpty());

    ASSERT_TRUE(disk.MakeRoom());
    Save();
    EXPECT_TRUE(Clean());
    // Still the one box from the failed save: the second one succeeded without a message.
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(TIniFile(ConfigFile()).ReadInteger("Report", "MarginTop", -1), 40);
    EXPECT_FALSE(headers->GetItem(7)->GetKey().isEmpty());
    EXPECT_TRUE(TIniFile(HeaderFile()).SectionExists(headers->GetItem(7)->GetKey()));
}

TEST_F(ReportEditorTest, ClosingIsRefusedWhileModifiedAndTellsTheMainWindowOnceSaved) {
    Open();
    Control<QSpinBox>("sedtMarginBottom")->setValue(20);
    ASSERT_TRUE(Modified());
    // The Close button is hidden while the dialog is modified, so closing is requested directly.
    Form().CloseForm();
    // Lets waiting events run first; otherwise a message still in the queue would go unnoticed by
    // the check that none came.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form().isVisible());
    EXPECT_TRUE(receiver.Messages.isEmpty());

    Save();
    ASSERT_TRUE(Clean());
    Form().btnClose->click();
    // The message arrives by way of the event loop, so the test has to wait for it.
    ASSERT_TRUE(PumpUntil([this] { return !receiver.Messages.isEmpty(); }));
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(receiver.Messages.first(), qMakePair(int(MainWindowMessage::DialogClosed), int64_t(41)));
}

TEST_F(ReportEditorTest, WithoutServicesTheDialogOpensEmpty) {
    // Made without Open(), which would load the settings and pass the services. config and both
    // managers stay null.
    flow = std::make_unique<TFlow_ReportEditor>(env);
    flow->Show();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(Control<QSpinBox>("sedtMarginTop")->value(), 31);
    EXPECT_EQ(HeaderGrid()->model()->rowCount(), 0);
    EXPECT_FALSE(Control<QPushButton>("btnHeaderAdd")->isEnabled());
    // Called directly, past the buttons that are off: with no managers both calls have to do
    // nothing.
    flow->AddHeaderField();
    flow->MoveFooterField(1);
    // Differs from the 31 shown, so that Save has a change to deal with. With nowhere to store it,
    // the dialog still has to end up clean.
    Control<QSpinBox>("sedtMarginTop")->setValue(30);
    Save();
    EXPECT_TRUE(Clean());
}

} // namespace
