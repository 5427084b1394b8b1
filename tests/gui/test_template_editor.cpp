// The template editor and the template info, driven headless by their
// controls' names on the shipped report templates copied into a temporary
// program folder, with one template of the test's own (T003.tpl: a chapter,
// a pixel, an automatic and a percent column and a hidden one).

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "ReadOnlyFiles.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "gui/admin/TemplateEditor.h"
#include "gui/admin/TemplateInfo.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportFakes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using TFieldColumn = TGUI_TemplateEditorDlg::TFieldColumn;

// The report services with the captions in the forms' language.
class TLanguageReportServices : public TFakeReportServices {
public:
    // Only the reference is kept, so the text source must outlive this object. The fixture passes
    // *language and drops the services in TearDown, while the language is still there.
    TLanguageReportServices(const QString &folder, const ITextSource &gui) : TFakeReportServices(folder), m_gui(gui) {}
    const ITextSource &GuiTexts() const override { return m_gui; }

private:
    const ITextSource &m_gui;
};

// Grid rows count from 0 over the visible fields, so row n is Field n+1 and Field5 (Visible=0) has
// no row. As the tests read the codes, Mode 0, 1, 2 is automatic, pixels, percent; Align 0, 1, 2
// is left, centre, right; and Orientation 1 is landscape. The chapter carries a mode and an
// alignment of its own, although the grid shows a dash for both.
const char *const kOwnTemplate = "[Template]\r\n"
                                 "Name=Test list\r\n"
                                 "StyleSheet=testlist.css\r\n"
                                 "Version=2.5\r\n"
                                 "BuildDate=2026-11-30\r\n"
                                 "TextKey=12429\r\n"
                                 "FieldCount=5\r\n"
                                 "TemplateKey=17\r\n"
                                 "Orientation=1\r\n"
                                 "CopyNumber=3\r\n"
                                 "DefaultCopies=0\r\n"
                                 "UseDefault=1\r\n"
                                 "\r\n"
                                 "[Field1]\r\nPos=1\r\nName=Chapter\r\nTextKey=4802\r\nMode=1\r\nWidth=0\r\nAlign=2\r\n"
                                 "Enabled=1\r\nIsChapter=1\r\nVisible=1\r\n\r\n"
                                 "[Field2]\r\nPos=2\r\nName=Pos\r\nTextKey=4820\r\nMode=1\r\nWidth=300\r\nAlign=1\r\n"
                                 "Enabled=1\r\nIsChapter=0\r\nVisible=1\r\n\r\n"
                                 "[Field3]\r\nPos=3\r\nName=Name\r\nTextKey=4807\r\nMode=0\r\nWidth=0\r\nAlign=0\r\n"
                                 "Enabled=1\r\nIsChapter=0\r\nVisible=1\r\n\r\n"
                                 "[Field4]\r\nPos=4\r\nName=Club\r\nTextKey=4821\r\nMode=2\r\nWidth=20\r\nAlign=2\r\n"
                                 "Enabled=0\r\nIsChapter=0\r\nVisible=1\r\n\r\n"
                                 "[Field5]\r\nPos=255\r\nName=Hidden\r\nTextKey=4805\r\nMode=0\r\nWidth=0\r\nAlign=0\r\n"
                                 "Enabled=0\r\nIsChapter=0\r\nVisible=0\r\n";

// Gives each test its own program folder with the shipped templates and T003.tpl, but does not
// open the editor. A test calls Open() itself, so it can record the files' bytes first. Afterwards
// it works the controls by name and compares the grid, the template objects and the files.
class TemplateEditorTest : public TEnglishFormsFixture {
protected:
    // These three depend on each other in this order: the flow holds a pointer to the manager and
    // the manager is built on the services. Declared this way they also die in the right order,
    // last first, if TearDown is not reached.
    std::unique_ptr<TLanguageReportServices> reports;
    std::unique_ptr<TReport_ConfigManager> templates;
    std::unique_ptr<TFlow_TemplateEditor> flow;
    // Collects the message boxes the editor raises, so a test can tell from Shown that a save was
    // silent or what the box said.
    TMessageBoxAnswers boxes;
    // The application's orientation. The editor asks for it through a callback, so a test may
    // change it after Open() and the next info dialog shows the new value.
    bool landscape = false;

    // Ends with a slash, because TemplateFile() appends the bare file name, and Root() has to end
    // with one for the same reason.
    QString ReportsFolder() const { return Root() + QStringLiteral("Config/Template/Reports/"); }
    QString TemplateFile(const char *name) const { return ReportsFolder() + QLatin1String(name); }

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // set-up would go on with a missing folder or language.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/Config/Template"), Root() + QStringLiteral("Config/Template")));
        // T003.tpl joins the shipped templates in the same folder, which makes the four nodes the
        // first test counts under the group.
        ASSERT_TRUE(TestFiles::WriteUtf16(TemplateFile("T003.tpl"), QString::fromLatin1(kOwnTemplate)));
        reports = std::make_unique<TLanguageReportServices>(Root(), *language);
    }

    void TearDown() override
    {
        // Users go before what they use: the flow points to the manager, the manager works with
        // the services, and the services refer to the fixture's language.
        flow.reset();
        templates.reset();
        reports.reset();
    }

    // Loads the templates as the core does at start-up and opens the editor.
    TFlow_TemplateEditor &Open()
    {
        // The flow must be empty here. Replacing the manager destroys the former one, and a flow
        // still open would keep a pointer to it; a test that opens twice therefore resets the flow
        // and the templates in between.
        templates = std::make_unique<TReport_ConfigManager>(*reports);
        templates->LoadAll();
        TTemplateEditorServices services;
        services.Templates = templates.get();
        // Captures the fixture and reads the member at each call, not its value at the time of
        // opening.
        services.IsLandscape = [this] { return landscape; };
        flow = std::make_unique<TFlow_TemplateEditor>(env, services);
        flow->Show();
        return *flow;
    }

    // Valid only after Open(), since it follows the flow pointer unchecked. The helpers below all
    // reach the controls through it.
    TGUI_TemplateEditorDlg &Form() const { return *flow->Form(); }
    // T defaults to QWidget, which is enough where a test asks just for the enabled state and
    // loops over controls of different classes.
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QTableView *Grid() const { return Control<QTableView>("cxGridFields"); }
    QStringList Column(TFieldColumn column) const { return ColumnTexts(Grid(), column); }

    // The tree node of the template file.
    QTreeWidgetItem *NodeOf(const char *fileName) const
    {
        QTreeWidget *tree = Control<QTreeWidget>("tvTemplate");
        // Null for an empty tree; the loop condition tests it, so that case ends in the failure
        // below and not in a crash.
        QTreeWidgetItem *group = tree->topLevelItem(0);
        for (int i = 0; group && i < group->childCount(); ++i) {
            // A node without a template gives null and is passed over.
            const TReport_Configuration *configuration = TFlow_TemplateEditor::TemplateOf(group->child(i));
            if (configuration && QFileInfo(configuration->GetFileName()).fileName() == QLatin1String(fileName))
                return group->child(i);
        }
        // Records the failure but cannot stop the calling test, so a caller has to check the
        // result for null before using it.
        ADD_FAILURE() << "no node of " << fileName;
        return nullptr;
    }
    // Clicks the template's node.
    void SelectTemplate(const char *fileName)
    {
        QTreeWidgetItem *node = NodeOf(fileName);
        ASSERT_NE(node, nullptr);
        // Changes the current item in code, without mouse events. The next line then proves that
        // the flow followed, because the rest of a test reads CurrentTemplate() and the grid.
        Control<QTreeWidget>("tvTemplate")->setCurrentItem(node);
        ASSERT_EQ(QFileInfo(flow->CurrentTemplate()->GetFileName()).fileName(), QLatin1String(fileName));
    }
    // Goes through the form's list helper and not through a mouse click. Tests about Ctrl+click
    // use ClickRow() instead, as they need real modifiers.
    void FocusRow(int row) { Form().lpFields->SelectRow(row); }

    bool Modified() const
    {
        // Save and Cancel must be on and Close off, all at once. Clean() asks for the exact
        // reverse, so a mixed state satisfies neither and fails whichever of the two a test
        // expects. Negating one is therefore not the same as asking for the other.
        return Control<QPushButton>("btnSave")->isEnabled() && Control<QPushButton>("btnCancel")->isEnabled()
               && !Control<QPushButton>("btnClose")->isEnabled();
    }
    bool Clean() const
    {
        return !Control<QPushButton>("btnSave")->isEnabled() && !Control<QPushButton>("btnCancel")->isEnabled()
               && Control<QPushButton>("btnClose")->isEnabled();
    }

    // Every file of the template folders with its bytes.
    std::map<QString, QByteArray> TemplateBytes() const
    {
        std::map<QString, QByteArray> bytes;
        QStringList files;
        ListFiles(Root() + QStringLiteral("Config/Template"), true, files, true);
        // The index operator adds the entry before the file is read, so a file that cannot be read
        // still appears in the map, with whatever bytes the read left. A vanished or added file
        // shows up as a difference in keys.
        for (const QString &file : files)
            ReadFileBytes(file, bytes[file]);
        return bytes;
    }
    // Every section of an INI file with its key lines.
    static std::map<QString, QStringList> Sections(const QString &file)
    {
        // Comparing by section lets a test accept a change in two named fields and still insist
        // that the remaining sections keep their key lines.
        TIniFile ini(file);
        std::map<QString, QStringList> sections;
        for (const QString &section : ini.ReadSections())
            sections[section] = ini.ReadSectionValues(section);
        return sections;
    }

    // The info dialog of the current template, its six values as shown.
    TTemplateInfoValues InfoShown()
    {
        TTemplateInfoValues shown;
        // The dialog is modal, so ShowTemplateInfo() does not return while it is up. The first
        // function opens it and the second runs against the open dialog, copies the labels and
        // closes it.
        Drive<TGUI_TemplateInfoDlg>(
            [this] {
                flow->ShowTemplateInfo();
                return true;
            },
            [&](TGUI_TemplateInfoDlg &info) {
                shown.Caption = info.lTemplateValue->text();
                shown.Version = info.lVersionValue->text();
                shown.BuildDate = info.lBuildDateValue->text();
                shown.Orientation = info.lOrientationValue->text();
                shown.FieldCount = info.lFieldCountValue->text();
                shown.TemplateKey = info.lTemplateKeyValue->text();
                EXPECT_EQ(info.windowTitle(), QStringLiteral("Template info"));
                // Ends the modal loop. Without the click the first function would stay inside
                // ShowTemplateInfo() and the values could not be returned.
                info.btnClose->click();
            });
        return shown;
    }

    // A left-button drag in the grid from one row's centre to another's.
    void DragRow(int fromRow, int toRow)
    {
        QTableView *grid = Grid();
        QWidget *viewport = grid->viewport();
        // visualRect() is in viewport coordinates and is empty for a row or column that is not
        // shown, so both rows must exist and the name column must be visible.
        const QPoint from = grid->visualRect(grid->model()->index(fromRow, TFieldColumn::fcName)).center();
        const QPoint to = grid->visualRect(grid->model()->index(toRow, TFieldColumn::fcName)).center();
        // Events are delivered directly and handled before the call returns. The global position
        // is mapped from the viewport point so that both positions agree for code that reads
        // either one.
        const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // In a Qt move event the button is NoButton and the held one is in the buttons set; on
        // release it is the other way round. The point halfway gives the grid a move under way
        // before the target is reached. With equal rows all four events fall on one point, which
        // makes a plain click.
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
};

TEST_F(TemplateEditorTest, ShowsTheReportTemplatesAndTheFirstOnesFields)
{
    Open();
    QTreeWidget *tree = Control<QTreeWidget>("tvTemplate");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *group = tree->topLevelItem(0);
    EXPECT_EQ(group->text(0), QStringLiteral("Reports"));
    EXPECT_EQ(TFlow_TemplateEditor::ImageOf(group), TFlow_TemplateEditor::GroupExpandedImage);
    ASSERT_EQ(group->childCount(), 4);
    // Opening the editor selects the first template by itself; no node has been clicked yet.
    EXPECT_EQ(tree->currentItem(), group->child(0));
    EXPECT_EQ(QFileInfo(flow->CurrentTemplate()->GetFileName()).fileName(), QStringLiteral("T001.tpl"));
    // The group shows its collapsed picture while collapsed.
    group->setExpanded(false);
    EXPECT_EQ(TFlow_TemplateEditor::ImageOf(group), TFlow_TemplateEditor::GroupCollapsedImage);
    group->setExpanded(true);

    // T001 lists its twelve visible columns in Pos order; the hidden ones
    // stay out.
    EXPECT_EQ(Column(TFieldColumn::fcPosition),
              QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    // The index column is hidden from the user but stays in the model, so Column() can still read
    // it; the test of Down relies on that.
    EXPECT_TRUE(Grid()->isColumnHidden(TFieldColumn::fcIndex));
    // The third column has automatic width, which shows as a dash where the others show a number
    // and its unit.
    EXPECT_EQ(Column(TFieldColumn::fcWidth).mid(0, 3), QStringList({"40 Pixels", "40 Pixels", "-"}));
    EXPECT_TRUE(Clean());
    // A template is current but no field is yet, so the move buttons and the Printed box have
    // nothing to act on.
    EXPECT_FALSE(Control<QPushButton>("btnUp")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnDown")->isEnabled());
    // A ticked default box switches off the setting it overrides: the orientation buttons here,
    // the number of copies below.
    EXPECT_TRUE(Control<QCheckBox>("cbDefaultOrientation")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("rbPortrait")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>("cbDefaultCopies")->isChecked());
    EXPECT_FALSE(Control<QSpinBox>("sedtCopyNumber")->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>("cbEnabled")->isEnabled());

    // The own template: a chapter shows no mode, width or alignment.
    SelectTemplate("T003.tpl");
    // The grid's names are not the Name keys of the file: Name=Chapter is shown as Fields and
    // Name=Pos as Position. Tests that follow a field through a move use GetName(), which gives
    // the file's name. The list ends after four because Field5 is not visible.
    EXPECT_EQ(Column(TFieldColumn::fcName), QStringList({"Fields", "Position", "Name", "Field"}));
    // U+2713 is a check mark. It marks ordinary columns, and the chapter's cell is empty.
    EXPECT_EQ(Column(TFieldColumn::fcField), QStringList({"", QString(QChar(0x2713)), QString(QChar(0x2713)), QString(QChar(0x2713))}));
    EXPECT_EQ(Column(TFieldColumn::fcMode), QStringList({"-", "Pixels", "Automatic", "Percent"}));
    EXPECT_EQ(Column(TFieldColumn::fcWidth), QStringList({"-", "300 Pixels", "-", "20 %"}));
    // Enabled=0 of Field4 means not printed, and the field is still listed and editable. It is
    // Visible=0 that keeps a field out of the grid.
    EXPECT_EQ(Column(TFieldColumn::fcPrinted), QStringList({"Yes", "Yes", "Yes", "No"}));
    EXPECT_EQ(Column(TFieldColumn::fcAlign), QStringList({"-", "Centre", "Left", "Right"}));
    // Its own settings: landscape but following the default; three copies.
    EXPECT_TRUE(Control<QCheckBox>("cbDefaultOrientation")->isChecked());
    // The file's own choice is shown even while it is overridden: Orientation=1 selects landscape,
    // and UseDefault=1 greys the button.
    EXPECT_TRUE(Control<QRadioButton>("rbLandscape")->isChecked());
    EXPECT_FALSE(Control<QRadioButton>("rbLandscape")->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>("cbDefaultCopies")->isChecked());
    EXPECT_TRUE(Control<QSpinBox>("sedtCopyNumber")->isEnabled());
    EXPECT_TRUE(Control<QLabel>("lCopyNumber")->isEnabled());
    EXPECT_EQ(Control<QSpinBox>("sedtCopyNumber")->value(), 3);
    // Selecting a template changes nothing.
    EXPECT_TRUE(Clean());
}

TEST_F(TemplateEditorTest, PixelsOf300SwitchedToPercentShow100)
{
    Open();
    SelectTemplate("T003.tpl");
    FocusRow(1);
    QSpinBox *width = Control<QSpinBox>("sedtFieldWidth");
    EXPECT_EQ(width->value(), 300);
    EXPECT_TRUE(width->isEnabled());
    EXPECT_EQ(Control<QLabel>("lWidthModeValue")->text(), QStringLiteral("[ Pixels ]"));

    // The combo box lists the modes in the order of their constants, so a mode serves as the
    // index. Percent lowers the spin box maximum to 100, which cuts the 300 pixels down to 100; a
    // width of 20 would have fitted as it is.
    Control<QComboBox>("cbWidthMode")->setCurrentIndex(TReport_ConfigItem::ModePercent);
    EXPECT_EQ(width->value(), 100);
    EXPECT_EQ(width->maximum(), 100);
    EXPECT_EQ(Control<QLabel>("lWidthModeValue")->text(), QStringLiteral("[ Percent ]"));
    // The cut width must reach the field and not just the spin box, otherwise the grid and a later
    // Save would still carry 300 with a percent mode.
    TReport_ConfigItem *field = flow->CurrentField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetMode(), TReport_ConfigItem::ModePercent);
    EXPECT_EQ(field->GetWidth(), 100);
    EXPECT_TRUE(field->IsChanged());
    EXPECT_TRUE(flow->CurrentTemplate()->IsChanged());
    EXPECT_EQ(Column(TFieldColumn::fcWidth).at(1), QStringLiteral("100 %"));
    EXPECT_EQ(Column(TFieldColumn::fcMode).at(1), QStringLiteral("Percent"));
    EXPECT_TRUE(Modified());

    // Automatic: no width, no unit.
    Control<QComboBox>("cbWidthMode")->setCurrentIndex(TReport_ConfigItem::ModeAuto);
    // An automatic column has no width to edit, so the spin box goes off and both the unit label
    // and the grid's width cell lose their value.
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(Control<QLabel>("lWidthModeValue")->text(), QString());
    EXPECT_EQ(Column(TFieldColumn::fcWidth).at(1), QStringLiteral("-"));
}

TEST_F(TemplateEditorTest, AChapterOffersOnlyItsPrintedMark)
{
    Open();
    SelectTemplate("T003.tpl");
    FocusRow(0);
    // Row 0 is Field1, the one field with IsChapter=1; the expectations below mean nothing for an
    // ordinary column.
    ASSERT_TRUE(flow->CurrentField()->IsChapter());
    EXPECT_TRUE(Control<QCheckBox>("cbEnabled")->isEnabled());
    EXPECT_TRUE(Control<QCheckBox>("cbEnabled")->isChecked());
    EXPECT_FALSE(Control<QComboBox>("cbWidthMode")->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>("sedtFieldWidth")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>("cbAllignment")->isEnabled());

    // A chapter can still be left out of the print, so this one box has to reach the field and the
    // grid.
    Control<QCheckBox>("cbEnabled")->setChecked(false);
    EXPECT_FALSE(flow->CurrentField()->IsEnabled());
    EXPECT_EQ(Column(TFieldColumn::fcPrinted).at(0), QStringLiteral("No"));
    Control<QCheckBox>("cbEnabled")->setChecked(true);
    // Ticked again, the chapter still offers nothing else, and its own
    // mode, width and alignment stay as the file says.
    EXPECT_FALSE(Control<QComboBox>("cbWidthMode")->isEnabled());
    EXPECT_FALSE(Control<QComboBox>("cbAllignment")->isEnabled());
    // These are Mode=1, Width=0 and Align=2 from the file. Switching Printed off and on must not
    // copy what the greyed editors happen to show into the chapter.
    EXPECT_EQ(flow->CurrentField()->GetMode(), TReport_ConfigItem::ModePixels);
    EXPECT_EQ(flow->CurrentField()->GetWidth(), 0);
    EXPECT_EQ(flow->CurrentField()->GetAlign(), TReport_ConfigItem::AlignRight);
    // The box is back where it began, but the change mark stays: the editor records that a field
    // was touched and does not compare it with the file.
    EXPECT_TRUE(Modified());
}

TEST_F(TemplateEditorTest, ClearingAndTickingPrintedDisablesAndEnablesTheOtherEditors)
{
    Open();
    SelectTemplate("T003.tpl");
    struct TCase {
        int Row;
        // Whether the width box comes on again with the tick. It is false for automatic width,
        // because there the mode keeps it off even for a printed field.
        bool WidthAfterTick;
    };
    // Row 1 has pixels, row 2 automatic width, row 3 (not printed) percent.
    for (const TCase &c : {TCase{1, true}, TCase{2, false}, TCase{3, true}}) {
        SCOPED_TRACE(c.Row);
        FocusRow(c.Row);
        auto *printed = Control<QCheckBox>("cbEnabled");
        // Row 3 is already unticked in the file, so this changes nothing there and the editors
        // must be off from focusing the row alone.
        printed->setChecked(false);
        EXPECT_FALSE(Control<QComboBox>("cbWidthMode")->isEnabled());
        EXPECT_FALSE(Control<QSpinBox>("sedtFieldWidth")->isEnabled());
        EXPECT_FALSE(Control<QComboBox>("cbAllignment")->isEnabled());
        EXPECT_FALSE(flow->CurrentField()->IsEnabled());
        printed->setChecked(true);
        EXPECT_TRUE(Control<QComboBox>("cbWidthMode")->isEnabled());
        EXPECT_EQ(Control<QSpinBox>("sedtFieldWidth")->isEnabled(), c.WidthAfterTick);
        EXPECT_TRUE(Control<QComboBox>("cbAllignment")->isEnabled());
        EXPECT_TRUE(flow->CurrentField()->IsEnabled());
        EXPECT_EQ(Column(TFieldColumn::fcPrinted).at(c.Row), QStringLiteral("Yes"));
    }
    // The row not printed in the file shows its editors off when focused.
    flow->Cancel();
    // The loop had ticked Field4; Cancel has read Enabled=0 back from the file. The row is focused
    // again so that the editors are filled from the restored field.
    FocusRow(3);
    EXPECT_FALSE(Control<QCheckBox>("cbEnabled")->isChecked());
    EXPECT_FALSE(Control<QComboBox>("cbWidthMode")->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>("sedtFieldWidth")->isEnabled());
}

TEST_F(TemplateEditorTest, DownAndSaveRewritePosOfTheMovedFieldsOnly)
{
    const QString file = TemplateFile("T001.tpl");
    // Both snapshots are taken before Open(), otherwise a file rewritten during loading would pass
    // for the original.
    const std::map<QString, QStringList> before = Sections(file);
    const std::map<QString, QByteArray> bytesBefore = TemplateBytes();
    Open();
    // Loading rewrote nothing.
    EXPECT_EQ(TemplateBytes(), bytesBefore);

    // At the ends of the list Up and Down are off.
    FocusRow(0);
    EXPECT_FALSE(Control<QPushButton>("btnUp")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnDown")->isEnabled());
    // Twelve visible columns make row 11 the last one, even though the template has hidden fields
    // beyond it.
    FocusRow(11);
    EXPECT_TRUE(Control<QPushButton>("btnUp")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnDown")->isEnabled());

    // Name (Field3) one place down, past Club (Field4).
    FocusRow(2);
    Control<QPushButton>("btnDown")->click();
    EXPECT_TRUE(Modified());
    // The current row follows the field from 2 to 3, so pressing Down again would move the same
    // field on.
    EXPECT_EQ(Grid()->currentIndex().row(), 3);
    EXPECT_EQ(flow->CurrentField()->GetName(), QStringLiteral("Name"));
    // Index and position are numbered afresh by row after the move and stay 0, 1, 2 and 1, 2, 3.
    // It is the fields that have changed places, which GetField(2) confirms below.
    EXPECT_EQ(Column(TFieldColumn::fcIndex).mid(0, 5), QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(Column(TFieldColumn::fcPosition).mid(0, 5), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(flow->CurrentTemplate()->GetField(2)->GetName(), QStringLiteral("Club"));

    Control<QPushButton>("btnSave")->click();
    EXPECT_TRUE(Clean());
    EXPECT_FALSE(flow->CurrentTemplate()->IsChanged());
    // Saving leaves no field ready to be moved, so both buttons are off although row 3 lies in the
    // middle of the list.
    EXPECT_FALSE(Control<QPushButton>("btnUp")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnDown")->isEnabled());
    EXPECT_TRUE(boxes.Shown.empty());

    const std::map<QString, QStringList> after = Sections(file);
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[section, lines] : before) {
        SCOPED_TRACE(section.toStdString());
        ASSERT_TRUE(after.count(section));
        // These two fields changed places and so differ in Pos; they are checked by key below.
        if (section == QStringLiteral("Field3") || section == QStringLiteral("Field4"))
            continue;
        EXPECT_EQ(after.at(section), lines);
    }
    TIniFile written(file);
    // The section number is the field's fixed identity and Pos its place in the list. Moving Name
    // past Club swaps Pos 3 and 4 between the two sections, while Field3 is still Name. Rewriting
    // the sections in list order would fail here.
    EXPECT_EQ(written.ReadInteger(QStringLiteral("Field3"), QStringLiteral("Pos"), 0), 4);
    EXPECT_EQ(written.ReadInteger(QStringLiteral("Field4"), QStringLiteral("Pos"), 0), 3);
    EXPECT_EQ(written.ReadString(QStringLiteral("Field3"), QStringLiteral("Name"), QString()), QStringLiteral("Name"));
    // Every other template is as it was.
    for (const auto &[path, bytes] : TemplateBytes()) {
        if (path != file) {
            EXPECT_EQ(bytes, bytesBefore.at(path)) << path.toStdString();
        }
    }

    // Read back, the order holds.
    TReport_Configuration again(*reports);
    // A new object is loaded, so the order comes from the file's Pos values and not from the list
    // the editor still holds.
    again.LoadFromFile(file);
    EXPECT_EQ(again.GetField(2)->GetName(), QStringLiteral("Club"));
    EXPECT_EQ(again.GetField(3)->GetName(), QStringLiteral("Name"));
}

// Up and Down move the field highlighted alone, never the current row: a
// Ctrl+click that takes the highlighted row out leaves the current row on
// it, and then both are off and move nothing. Checked by field name.
TEST_F(TemplateEditorTest, UpAndDownMoveTheHighlightedFieldNotTheCurrentOne)
{
    Open();
    const QStringList names = Column(TFieldColumn::fcName);
    // The clicks below go up to row 5, so at least six rows are needed.
    ASSERT_GE(names.size(), 6);
    QPushButton *up = Control<QPushButton>("btnUp");
    QPushButton *down = Control<QPushButton>("btnDown");
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), row, TFieldColumn::fcName, modifiers);
    };
    // In Qt, click() on a disabled button does nothing. Pressing both anyway shows that neither
    // moves a field in this state, whatever the enabled flags say.
    const auto pressBoth = [&] {
        up->click();
        down->click();
    };

    // The only highlighted row Ctrl+clicked out.
    click(2);
    EXPECT_TRUE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    click(2, Qt::ControlModifier);
    // The current index and the selection are separate in Qt: Ctrl+click clears the highlight and
    // leaves the current index on row 2. Code that took the current index would move a field the
    // user no longer sees marked.
    ASSERT_EQ(Grid()->currentIndex().row(), 2);
    ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    pressBoth();
    EXPECT_EQ(Column(TFieldColumn::fcName), names);
    EXPECT_TRUE(Clean());

    // Another row Ctrl+clicked in and out again.
    click(4);
    // The first Ctrl+click brings row 5 in and row 4 out, the second takes row 5 out. That nothing
    // is highlighted afterwards shows that the grid holds one row at a time.
    click(5, Qt::ControlModifier);
    click(5, Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), 5);
    ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    pressBoth();
    EXPECT_EQ(Column(TFieldColumn::fcName), names);
    EXPECT_TRUE(Clean());

    // The highlighted field moves, and stays highlighted.
    click(4);
    down->click();
    QStringList moved = names;
    moved.swapItemsAt(4, 5);
    EXPECT_EQ(Column(TFieldColumn::fcName), moved);
    // The highlight has gone along from row 4 to row 5, so Up right after Down brings back the
    // same field and restores the first order.
    EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{5});
    up->click();
    EXPECT_EQ(Column(TFieldColumn::fcName), names);
    // The order equals the file's again, yet the move still counts as a change until Save or
    // Cancel.
    EXPECT_TRUE(Modified());
}

// The field settings edit the field highlighted in the grid or none: after
// the only highlighted row is Ctrl+clicked out (clicked first or
// Ctrl+clicked in) they show no field and are off, and neither a change of
// them nor Save touches the field the current row stands on. Highlighted
// again, unticking Printed changes that field alone. Checked by the grid's
// columns and the template files.
TEST_F(TemplateEditorTest, FieldSettingsEditOnlyTheHighlightedField)
{
    Open();
    const std::map<QString, QByteArray> bytesBefore = TemplateBytes();
    const QStringList printed = Column(TFieldColumn::fcPrinted);
    const QStringList widths = Column(TFieldColumn::fcWidth);
    ASSERT_GE(printed.size(), 6);
    // Row 2 has to be printed at the start, or unticking it at the end would show no difference.
    ASSERT_EQ(printed.at(2), QStringLiteral("Yes"));
    auto *printedBox = Control<QCheckBox>("cbEnabled");
    auto *width = Control<QSpinBox>("sedtFieldWidth");
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), row, TFieldColumn::fcName, modifiers);
    };
    // Each way gives the modifiers of the click that brings the row in; the click that takes it
    // out again holds Ctrl in both cases.
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        // Highlights another row first, so that the next click really brings row 2 in. With Ctrl
        // held on a row already highlighted it would take it out instead.
        click(4);
        click(2, way.in);
        ASSERT_EQ(SelectedRowsOf(Grid()), QList<int>{2});
        click(2, Qt::ControlModifier);
        // Lets pending input and its follow-ups finish, so that the state checked is the settled
        // one.
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(Grid()).isEmpty());
        EXPECT_EQ(flow->CurrentField(), nullptr);
        EXPECT_FALSE(printedBox->isEnabled());
        EXPECT_FALSE(width->isEnabled());
        // Not reached when the expectations above hold. If an editor were on after all, using it
        // shows in the grid and the files whether the change reaches the field under the current
        // row.
        if (printedBox->isEnabled())
            printedBox->setChecked(!printedBox->isChecked());
        if (width->isEnabled())
            width->setValue(width->value() + 7);
        EXPECT_EQ(Column(TFieldColumn::fcPrinted), printed);
        EXPECT_EQ(Column(TFieldColumn::fcWidth), widths);
        EXPECT_TRUE(Clean());
        if (Control<QPushButton>("btnSave")->isEnabled())
            Control<QPushButton>("btnSave")->click();
        EXPECT_EQ(TemplateBytes(), bytesBefore);
    }
    // Highlighted, its Printed mark goes off and no other's.
    click(2);
    ASSERT_TRUE(printedBox->isEnabled());
    printedBox->setChecked(false);
    QStringList unticked = printed;
    // The whole column is compared and not just row 2, so a change that landed on another field
    // would fail as well.
    unticked[2] = QStringLiteral("No");
    EXPECT_EQ(Column(TFieldColumn::fcPrinted), unticked);
    EXPECT_TRUE(Modified());
}

// The fields and settings show the template highlighted in the tree or
// none: after its node is Ctrl+clicked out (clicked first or Ctrl+clicked
// in) no field is listed, no editor is on, and neither a change nor Save
// writes a template file. Highlighted again, a change of its settings is
// saved into its file.
TEST_F(TemplateEditorTest, FieldsAndSettingsShowOnlyTheHighlightedTemplate)
{
    Open();
    const std::map<QString, QByteArray> bytesBefore = TemplateBytes();
    auto *tree = Control<QTreeWidget>("tvTemplate");
    QTreeWidgetItem *first = NodeOf("T001.tpl");
    QTreeWidgetItem *own = NodeOf("T003.tpl");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(own, nullptr);
    // The editors of a field and of the template together. Both groups must go off, since without
    // a template neither has anything to write to.
    const char *const editors[] = {"cbEnabled",  "cbWidthMode",     "sedtFieldWidth", "cbAllignment",
                                   "cbDefaultOrientation", "rbPortrait", "rbLandscape", "cbDefaultCopies",
                                   "sedtCopyNumber"};
    for (const auto &way : GridClicks::kCtrlClickOutWays) {
        SCOPED_TRACE(way.what);
        // Puts the highlight on T003.tpl first, so both ways start from another node and truly
        // bring T001.tpl in.
        ClickNodeOf(tree, own);
        ClickNodeOf(tree, first, way.in);
        SettleInput();
        ASSERT_EQ(tree->selectedItems(), QList<QTreeWidgetItem *>{first});
        ASSERT_NE(flow->CurrentTemplate(), nullptr);
        EXPECT_EQ(QFileInfo(flow->CurrentTemplate()->GetFileName()).fileName(), QStringLiteral("T001.tpl"));
        ClickNodeOf(tree, first, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(tree->selectedItems().isEmpty());
        // Here the tree differs from the grid: taking the node out also clears the current item,
        // and the flow's current template goes with it.
        EXPECT_EQ(tree->currentItem(), nullptr);
        EXPECT_EQ(flow->CurrentTemplate(), nullptr);
        EXPECT_EQ(Grid()->model()->rowCount(), 0) << "the fields of the template taken out are listed";
        for (const char *name : editors)
            EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
        // Whatever is still on is tried: nothing may reach a file.
        if (Control<QCheckBox>("cbDefaultOrientation")->isEnabled())
            Control<QCheckBox>("cbDefaultOrientation")->click();
        // Row 1 exists only if the fields were left listed by mistake; clicking it in an empty
        // grid would have no target.
        if (Grid()->model()->rowCount() > 1) {
            ClickRow(Grid(), 1, TFieldColumn::fcName);
            if (Control<QCheckBox>("cbEnabled")->isEnabled())
                Control<QCheckBox>("cbEnabled")->click();
        }
        EXPECT_FALSE(Control<QPushButton>("btnSave")->isEnabled());
        if (Control<QPushButton>("btnSave")->isEnabled())
            Control<QPushButton>("btnSave")->click();
        EXPECT_EQ(TemplateBytes(), bytesBefore);
    }
    // Highlighted again: its settings are shown and saved into its file.
    ClickNodeOf(tree, first);
    SettleInput();
    ASSERT_NE(flow->CurrentTemplate(), nullptr);
    EXPECT_GT(Grid()->model()->rowCount(), 0);
    auto *useDefault = Control<QCheckBox>("cbDefaultOrientation");
    ASSERT_TRUE(useDefault->isEnabled());
    // The test flips whatever the shipped file says and so does not depend on its value.
    const bool was = useDefault->isChecked();
    useDefault->click();
    EXPECT_TRUE(Modified());
    Control<QPushButton>("btnSave")->click();
    EXPECT_TRUE(Clean());
    const std::map<QString, QByteArray> bytesAfter = TemplateBytes();
    for (const auto &[file, bytes] : bytesAfter) {
        // TemplateBytes() covers the whole template folder, so the file name alone could match one
        // in another subfolder. The path is checked too, and one file alone may differ.
        if (QFileInfo(file).fileName() == QStringLiteral("T001.tpl") && file.startsWith(ReportsFolder()))
            EXPECT_NE(bytes, bytesBefore.at(file)) << file.toStdString();
        else
            EXPECT_EQ(bytes, bytesBefore.at(file)) << file.toStdString();
    }
    // The old value serves as the default for a missing key, so a Save that left UseDefault out
    // would read as unchanged and fail.
    EXPECT_EQ(TIniFile(TemplateFile("T001.tpl")).ReadBool(QStringLiteral("Template"), QStringLiteral("UseDefault"), was),
              !was);
}

TEST_F(TemplateEditorTest, DraggingARowMovesItsField)
{
    Open();
    SelectTemplate("T003.tpl");
    // The dragged field lands on the target row and those in between move up: Fields, Position,
    // Name, Field becomes Position, Name, Fields, Field.
    DragRow(0, 2);
    EXPECT_EQ(Column(TFieldColumn::fcName), QStringList({"Position", "Name", "Fields", "Field"}));
    EXPECT_EQ(Grid()->currentIndex().row(), 2);
    ASSERT_NE(flow->CurrentField(), nullptr);
    EXPECT_EQ(flow->CurrentField()->GetName(), QStringLiteral("Chapter"));
    EXPECT_TRUE(Modified());
    // Row 2 of four has a neighbour on either side. The drag leaves the moved field current, so
    // the buttons act on it without another click.
    EXPECT_TRUE(Control<QPushButton>("btnUp")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnDown")->isEnabled());

    // Up takes it back one place.
    Control<QPushButton>("btnUp")->click();
    EXPECT_EQ(Column(TFieldColumn::fcName), QStringList({"Position", "Fields", "Name", "Field"}));
    // A click without a drag moves nothing.
    DragRow(3, 3);
    // Press, moves and release on one point have to be taken as a click; the order stays as Up
    // left it.
    EXPECT_EQ(Column(TFieldColumn::fcName), QStringList({"Position", "Fields", "Name", "Field"}));
}

TEST_F(TemplateEditorTest, CancelRestoresEveryChangedTemplateFromItsFile)
{
    const std::map<QString, QByteArray> bytesBefore = TemplateBytes();
    Open();
    // T001: a column's width mode and an order change.
    FocusRow(0);
    // Two kinds of change on one template, a field's value and the order of the fields, as Cancel
    // has to undo both.
    Control<QComboBox>("cbWidthMode")->setCurrentIndex(TReport_ConfigItem::ModeAuto);
    Control<QPushButton>("btnDown")->click();
    // The pointer is used again after Cancel, which works because the template is read anew into
    // the same object and not replaced.
    TReport_Configuration *first = flow->CurrentTemplate();
    // T003: orientation and copies.
    SelectTemplate("T003.tpl");
    EXPECT_TRUE(Modified()) << "changes of another template stay pending";
    TReport_Configuration *own = flow->CurrentTemplate();
    // Unticking the default makes the template's own orientation editable; the tick on the copies
    // box below works the other way and greys the number.
    Control<QCheckBox>("cbDefaultOrientation")->setChecked(false);
    EXPECT_TRUE(Control<QRadioButton>("rbPortrait")->isEnabled());
    Control<QRadioButton>("rbPortrait")->setChecked(true);
    Control<QCheckBox>("cbDefaultCopies")->setChecked(true);
    EXPECT_FALSE(Control<QSpinBox>("sedtCopyNumber")->isEnabled());
    EXPECT_FALSE(own->GetUseDefault());
    EXPECT_EQ(own->GetOrientationSetting(), 0);
    EXPECT_TRUE(own->GetDefaultCopies());
    EXPECT_TRUE(first->IsChanged());
    EXPECT_TRUE(own->IsChanged());
    // Focuses a field that has not been changed itself, to see whether it is current again once
    // Cancel has rebuilt the list.
    FocusRow(1);

    Control<QPushButton>("btnCancel")->click();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(TemplateBytes(), bytesBefore);
    EXPECT_FALSE(first->IsChanged());
    EXPECT_FALSE(own->IsChanged());
    EXPECT_TRUE(own->GetUseDefault());
    EXPECT_EQ(own->GetOrientationSetting(), 1);
    EXPECT_FALSE(own->GetDefaultCopies());
    // Before Cancel, Pos was automatic and stood second. Back at index 0 with a pixel width, it
    // shows that both changes are undone.
    EXPECT_EQ(first->GetField(0)->GetMode(), TReport_ConfigItem::ModePixels);
    EXPECT_EQ(first->GetField(0)->GetName(), QStringLiteral("Pos"));
    // The editors show the values read again; the focused row's field is
    // current again.
    EXPECT_TRUE(Control<QCheckBox>("cbDefaultOrientation")->isChecked());
    EXPECT_TRUE(Control<QRadioButton>("rbLandscape")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>("cbDefaultCopies")->isChecked());
    ASSERT_NE(flow->CurrentField(), nullptr);
    EXPECT_EQ(flow->CurrentField()->GetName(), QStringLiteral("Pos"));
    EXPECT_EQ(Control<QSpinBox>("sedtFieldWidth")->value(), 300);
    // Cancel, like Save, leaves the move buttons off, although row 1 has a neighbour above it and
    // its field is current again.
    EXPECT_FALSE(Control<QPushButton>("btnUp")->isEnabled());
    SelectTemplate("T001.tpl");
    EXPECT_EQ(Column(TFieldColumn::fcMode).at(0), QStringLiteral("Pixels"));
    EXPECT_EQ(TemplateBytes(), bytesBefore);
}

TEST_F(TemplateEditorTest, TheInfoShowsTheTemplatesFactsAndItsOrientation)
{
    Open();
    SelectTemplate("T003.tpl");
    // Following the default, the info shows the application's orientation.
    EXPECT_FALSE(Control<QRadioButton>("rbPortrait")->isEnabled());
    EXPECT_FALSE(Control<QRadioButton>("rbLandscape")->isEnabled());
    struct TCase {
        bool UseDefault;
        bool ApplicationLandscape;
        bool OwnLandscape;
        const char *Shown;
    };
    // In each case the application's orientation is the opposite of the template's own, so the
    // text shown tells which one was used. The first has the default ticked, the application on
    // portrait and the template on landscape, and must show Portrait (default).
    for (const TCase &c : {TCase{true, false, true, "Portrait (default)"}, TCase{true, true, false, "Landscape (default)"},
                           TCase{false, true, false, "Portrait"}, TCase{false, false, true, "Landscape"}}) {
        SCOPED_TRACE(c.Shown);
        landscape = c.ApplicationLandscape;
        Control<QCheckBox>("cbDefaultOrientation")->setChecked(c.UseDefault);
        // setChecked() works on a greyed button too, so the template's own orientation is set even
        // in the cases that follow the default.
        Control<QRadioButton>(c.OwnLandscape ? "rbLandscape" : "rbPortrait")->setChecked(true);
        const TTemplateInfoValues shown = InfoShown();
        EXPECT_EQ(shown.Orientation, QLatin1String(c.Shown));
        EXPECT_EQ(shown.TemplateKey, QStringLiteral("T003.tpl [Key = 17]"));
        // The caption is not the template's Name key, which reads Test list.
        EXPECT_EQ(shown.Caption, QStringLiteral("Reports"));
        EXPECT_EQ(shown.Version, QStringLiteral("2.5"));
        EXPECT_EQ(shown.BuildDate, QStringLiteral("2026-11-30"));
        // The visible fields are counted and not the FieldCount=5 of the file, as Field5 is
        // hidden.
        EXPECT_EQ(shown.FieldCount, QStringLiteral("4"));
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TemplateEditorTest, RightClickOnATemplateSelectsItAndOffersItsInfo)
{
    Open();
    QTreeWidget *tree = Control<QTreeWidget>("tvTemplate");
    QTreeWidgetItem *node = NodeOf("T004.tpl");
    ASSERT_NE(node, nullptr);
    const QPoint at = tree->visualItemRect(node).center();
    // The signal is sent by hand because no real right click takes place; its point is in the
    // viewport's coordinates, which is also what visualItemRect() gives.
    emit tree->customContextMenuRequested(at);
    auto *menu = Control<QMenu>("pmTemplate");
    // The test goes on while the menu is open, so the menu must not block until an entry is
    // chosen.
    EXPECT_TRUE(menu->isVisible());
    // Closed here so that the last check tells whether the group node opens it again.
    menu->hide();
    EXPECT_EQ(tree->currentItem(), node);
    EXPECT_EQ(QFileInfo(flow->CurrentTemplate()->GetFileName()).fileName(), QStringLiteral("T004.tpl"));
    EXPECT_EQ(ColumnTexts(Grid(), TFieldColumn::fcWidth), QStringList({"5 %", "-"}));

    Drive<TGUI_TemplateInfoDlg>(
        [&] {
            // The action opens the modal info dialog, so it is triggered under Drive(), whose
            // second function reads the values and closes it.
            ControlOf<QAction>(Form(), "miFileInfo")->trigger();
            return true;
        },
        [](TGUI_TemplateInfoDlg &info) {
            EXPECT_EQ(info.lTemplateKeyValue->text(), QStringLiteral("T004.tpl [Key = 4]"));
            EXPECT_EQ(info.lFieldCountValue->text(), QStringLiteral("2"));
            info.btnClose->click();
        });
    // The group node offers nothing.
    emit tree->customContextMenuRequested(tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(TemplateEditorTest, ClosingIsRefusedWhileModified)
{
    Open();
    SelectTemplate("T003.tpl");
    Control<QSpinBox>("sedtCopyNumber")->setValue(5);
    EXPECT_TRUE(Modified());
    EXPECT_EQ(flow->CurrentTemplate()->GetCopyNumber(), 5);
    Form().CloseForm();
    // Gives a close that was merely queued the chance to run before the form is said to be still
    // visible.
    QApplication::processEvents();
    EXPECT_TRUE(Form().FormWindow()->isVisible());
    // The main window must not hear of a closing that was refused, or it would take the editor for
    // gone.
    EXPECT_TRUE(receiver.Messages.isEmpty());

    Control<QPushButton>("btnSave")->click();
    EXPECT_TRUE(Clean());
    TIniFile written(TemplateFile("T003.tpl"));
    EXPECT_EQ(written.ReadInteger(QStringLiteral("Template"), QStringLiteral("CopyNumber"), 0), 5);
    // The template key is never written back, and the fields stay as they
    // were.
    EXPECT_EQ(written.ReadInteger(QStringLiteral("Template"), QStringLiteral("TemplateKey"), 0), 17);
    EXPECT_EQ(written.ReadInteger(QStringLiteral("Field2"), QStringLiteral("Width"), 0), 300);

    Control<QPushButton>("btnClose")->click();
    // The message that the dialog has closed arrives through the event loop, so the test pumps
    // events until it is there.
    ASSERT_TRUE(PumpUntil([&] { return !receiver.Messages.isEmpty(); }));
    EXPECT_EQ(receiver.Messages.first(), (QPair<int, int64_t>(MainWindowMessage::DialogClosed, 39)));
}

// A template that cannot be written is named with its cause; its file stays
// as it was, its marks stay, and the editor stays modified until a later
// Save succeeds.
TEST_F(TemplateEditorTest, ATemplateThatCannotBeWrittenIsReportedAndStaysModified)
{
    // Both causes run through the same steps, each with a fresh disk and a fresh editor.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full disk" : "read-only disk");
        TSmallDisk disk;
        // The small disk is mounted over the reports folder. A machine that cannot do this returns
        // the reason as text, and the test is skipped rather than failed.
        const QString why = disk.Mount(ReportsFolder(), 256);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const std::map<QString, QByteArray> bytesBefore = TemplateBytes();
        Open();
        FocusRow(2);
        Control<QPushButton>("btnDown")->click();
        TReport_Configuration *changed = flow->CurrentTemplate();
        // Done after loading and after the change, so that Save is the first to meet the disk's
        // condition.
        ASSERT_TRUE(full ? disk.Fill() : disk.MakeReadOnly());

        // The boxes belong to the fixture and last through both rounds, so the second would
        // otherwise count the first one's box too.
        boxes.Shown.clear();
        Control<QPushButton>("btnSave")->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.contains(TemplateFile("T001.tpl"))) << boxes.Shown[0].Text.toStdString();
        EXPECT_TRUE(Modified());
        EXPECT_TRUE(changed->IsChanged());
        // After the move, places 2 and 3 hold Club and Name. Both need to keep their marks,
        // because a later Save has to write both new Pos values.
        EXPECT_TRUE(changed->GetField(2)->IsChanged());
        EXPECT_TRUE(changed->GetField(3)->IsChanged());
        // The disk is usable again before the files are compared, and they must equal the state
        // before the failed Save, with no half-written template left.
        ASSERT_TRUE(full ? disk.MakeRoom() : disk.MakeReadOnly(false));
        EXPECT_EQ(TemplateBytes(), bytesBefore);
        ASSERT_FALSE(reports->SaveFailures().empty());

        // With room again, Save writes what was pending.
        Control<QPushButton>("btnSave")->click();
        // Still the one box from the failed attempt: the second Save succeeds without a message.
        EXPECT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(Clean());
        EXPECT_FALSE(changed->IsChanged());
        TIniFile written(TemplateFile("T001.tpl"));
        EXPECT_EQ(written.ReadInteger(QStringLiteral("Field3"), QStringLiteral("Pos"), 0), 4);

        // Unmounted, the folder holds the files as they were before.
        flow.reset();
        // The editor and its templates go before the disk is taken away, and the next round's
        // Open() needs the flow to be empty as well.
        templates.reset();
        disk.Unmount();
        EXPECT_EQ(TemplateBytes(), bytesBefore);
    }
}

TEST_F(TemplateEditorTest, TheTemplateInfoValuesOfATemplateWithoutFile)
{
    // A template whose file is gone shows the defaults of an empty one.
    TReport_Configuration configuration(*reports);
    // There is no such file in the folder. Loading has to leave the defaults and still remember
    // the path, since the info takes the file name from it.
    configuration.LoadFromFile(ReportsFolder() + QStringLiteral("T099.tpl"));
    // The values are worked out without the editor or a dialog, so Open() is not needed. The
    // second argument says that the application prints landscape.
    const TTemplateInfoValues values = TemplateInfoValues(configuration, true, *language);
    EXPECT_EQ(values.Version, QStringLiteral("Not available"));
    EXPECT_EQ(values.FieldCount, QStringLiteral("0"));
    EXPECT_EQ(values.TemplateKey, QStringLiteral("T099.tpl [Key = 0]"));
    // An empty template follows the default, so the orientation comes from the argument passed
    // above.
    EXPECT_EQ(values.Orientation, QStringLiteral("Landscape (default)"));
}

} // namespace
