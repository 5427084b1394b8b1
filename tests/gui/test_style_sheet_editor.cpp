// The style sheet editor and its font chooser, driven headless by their
// controls' names on a temporary program folder that holds the shipped style
// sheet, report templates, CSS files and font list: the real style-sheet and
// template managers write the real files. Only the colour dialog is the
// test's (it answers with the colour the test gives).

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "reports/ReportFakes.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "gui/admin/FontChooser.h"
#include "gui/admin/StyleSheetEditor.h"
#include "model/Event.h"
#include "reports/ReportConfigManager.h"
#include "reports/StyleSheetManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTime>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using TestFiles::ReadAll;

// Every file below the folder with its bytes.
std::map<QString, QByteArray> Snapshot(const QString &folder) {
    std::map<QString, QByteArray> files;
    QStringList paths;
    ListFiles(folder, true, paths, true);
    for (const QString &path : paths)
        files[QDir(folder).relativeFilePath(path)] = ReadAll(path);
    return files;
}

QStringList Names(const std::map<QString, QByteArray> &files) {
    QStringList names;
    for (const auto &[name, bytes] : files)
        names << name;
    return names;
}

class StyleSheetEditorTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TFakeReportServices> services;
    std::unique_ptr<TCore_StyleSheetManager> sheets;
    std::unique_ptr<TReport_ConfigManager> templates;
    std::unique_ptr<TFlow_StyleSheetEditor> flow;
    TMessageBoxAnswers boxes;
    // What the colour dialog answers, in turn; none left: cancelled.
    std::deque<QColor> colours;
    int colourAsks = 0;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        for (const char *folder : {"Config/Template", "Config/StyleSheets", "Config/Fonts", "Template"})
            ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/") + QLatin1String(folder), Root() + QLatin1String(folder)))
                << folder;
        services = std::make_unique<TFakeReportServices>(Root());
        services->SetGuiText(14860, QStringLiteral("Heat result"));
        services->SetGuiText(14861, QStringLiteral("Heat result best laps"));
        services->SetGuiText(14862, QStringLiteral("Lap chart"));
    }

    void TearDown() override {
        flow.reset();
        templates.reset();
        sheets.reset();
        if (services)
            services->SetLoadedEvent(nullptr);
    }

    // Loads the managers from the files as they are now and opens the editor.
    TFlow_StyleSheetEditor &Open() {
        sheets = std::make_unique<TCore_StyleSheetManager>(*services);
        sheets->LoadAll();
        templates = std::make_unique<TReport_ConfigManager>(*services);
        templates->LoadAll();
        TStyleSheetEditorServices s;
        s.StyleSheets = sheets.get();
        s.Templates = templates.get();
        s.ChooseColor = [this](QWidget *, QColor &colour) {
            ++colourAsks;
            if (colours.empty())
                return false;
            colour = colours.front();
            colours.pop_front();
            return true;
        };
        flow = std::make_unique<TFlow_StyleSheetEditor>(env, s);
        flow->Show();
        return *flow;
    }

    TGUI_StyleSheetEditorDlg &Form() const { return *flow->Form(); }

    QString StyleFile(const QString &name) const { return Root() + QStringLiteral("Config/StyleSheets/") + name; }
    QString CssFile(const QString &name) const { return Root() + QStringLiteral("Template/Layout/CSS/") + name; }
    QString TemplateFile(const QString &name) const { return Root() + QStringLiteral("Config/Template/Reports/") + name; }

    bool Modified() const {
        return Form().btnSave->isEnabled() && Form().btnCancel->isEnabled() && !Form().btnClose->isEnabled();
    }
    bool Clean() const {
        return !Form().btnSave->isEnabled() && !Form().btnCancel->isEnabled() && Form().btnClose->isEnabled();
    }

    // The template node with that caption.
    QTreeWidgetItem *TemplateNode(const QString &caption) const {
        QTreeWidgetItem *group = Form().tvTemplate->topLevelItem(0);
        for (int i = 0; group && i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == caption)
                return group->child(i);
        }
        ADD_FAILURE() << "no template node " << caption.toStdString();
        return nullptr;
    }
    // Clicks the template node, as the user would.
    void ChooseTemplate(const QString &caption) const { Form().tvTemplate->setCurrentItem(TemplateNode(caption)); }

    // The style node with that caption, at any level.
    QTreeWidgetItem *StyleNode(const QString &caption) const {
        const auto items = Form().tvStyleSheet->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.isEmpty()) {
            ADD_FAILURE() << "no style node " << caption.toStdString();
            return nullptr;
        }
        return items.first();
    }
    void ChooseStyle(const QString &caption) const { Form().tvStyleSheet->setCurrentItem(StyleNode(caption)); }

    // A mouse click on the style node: made current, then selected.
    void ClickStyle(const QString &caption) const {
        QTreeWidget *tree = Form().tvStyleSheet;
        ClickCell(tree, tree->indexFromItem(StyleNode(caption)));
    }
    // No class is open for editing: every style editor empty and disabled.
    void ExpectNoClassShown() const {
        EXPECT_EQ(flow->CurrentStyle(), nullptr);
        const TGUI_StyleSheetEditorDlg &f = Form();
        for (const QWidget *editor : std::initializer_list<const QWidget *>{
                 f.edtFontColor, f.cbFontStyle, f.sedtFontSize, f.edtFontFamiliy, f.cbBorderTop, f.cbBorderButtom,
                 f.cbBorderLeft, f.cbBorderReight, f.edtBackgroundColor, f.sedtTextIdent, f.sedtLineHeight})
            EXPECT_FALSE(editor->isEnabled()) << editor->objectName().toStdString();
        for (const QLineEdit *editor : {static_cast<QLineEdit *>(f.edtFontColor),
                                        static_cast<QLineEdit *>(f.edtFontFamiliy),
                                        static_cast<QLineEdit *>(f.edtBackgroundColor)})
            EXPECT_EQ(editor->text(), QString()) << editor->objectName().toStdString();
        EXPECT_EQ(f.cbFontStyle->currentIndex(), -1);
        for (const QCheckBox *box : {f.cbBorderTop, f.cbBorderButtom, f.cbBorderLeft, f.cbBorderReight})
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
        for (const QSpinBox *spin : {f.sedtFontSize, f.sedtTextIdent, f.sedtLineHeight})
            EXPECT_EQ(spin->text(), QString()) << spin->objectName().toStdString();
    }

    QStringList TopLevelTexts(const QTreeWidget *tree) const {
        QStringList texts;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            texts << tree->topLevelItem(i)->text(0);
        return texts;
    }
    QStringList ComboTexts() const {
        QStringList texts;
        for (int i = 0; i < Form().cbTemplate->count(); ++i)
            texts << Form().cbTemplate->itemText(i);
        return texts;
    }

    bool DialogClosedPosted() {
        QCoreApplication::sendPostedEvents(&receiver);
        return receiver.Messages.contains(
            qMakePair(MainWindowMessage::DialogClosed, int64_t(DialogIds::StyleSheetEditor)));
    }

    // The ticked and the unticked names of the font chooser, in list order.
    static QStringList FontNames(const TGUI_FontsDlg &form, bool ticked) {
        QStringList names;
        for (int i = 0; i < form.clbFonts->count(); ++i) {
            const QListWidgetItem *item = form.clbFonts->item(i);
            if ((item->checkState() == Qt::Checked) == ticked)
                names << item->text();
        }
        return names;
    }
    static QListWidgetItem *FontItem(const TGUI_FontsDlg &form, const QString &name) {
        const auto items = form.clbFonts->findItems(name, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    // Opens the font chooser from the family editor and acts on it.
    void RunFontChooser(const std::function<void(TGUI_FontsDlg &)> &act) {
        Drive<TGUI_FontsDlg>(
            [this] {
                Form().edtFontFamiliyButton->trigger();
                return true;
            },
            act);
    }
};

// ---- Showing ----------------------------------------------------------------

// The report templates stand below their group, each with the icon of the
// standard style sheet; the first is chosen and its style sheet, qor.css,
// shows its classes by category, the first class loaded into the editors.
TEST_F(StyleSheetEditorTest, ShowsTheTemplatesAndTheFirstClassOfTheStandardSheet) {
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Style sheet editor");
    QTreeWidget *tree = ControlOf<QTreeWidget>(Form(), "tvTemplate");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *group = tree->topLevelItem(0);
    EXPECT_EQ(group->text(0), u"Reports");
    ASSERT_EQ(group->childCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(group->child(i)), 73);
    EXPECT_EQ(tree->currentItem(), group->child(0));
    EXPECT_EQ(flow->CurrentTemplate(), TFlow_StyleSheetEditor::TemplateOf(group->child(0)));

    EXPECT_EQ(ComboTexts(), QStringList{u"Standard style sheet (qor.css)"_s});
    EXPECT_EQ(Form().cbTemplate->currentIndex(), 0);

    ASSERT_NE(flow->CurrentLoader(), nullptr);
    EXPECT_EQ(flow->CurrentLoader()->GetCssFileName(), u"qor.css");
    EXPECT_EQ(TopLevelTexts(Form().tvStyleSheet), (QStringList{u"Tables"_s, u"Page"_s}));
    EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(Form().tvStyleSheet->topLevelItem(0)), 9);
    EXPECT_EQ(Form().tvStyleSheet->currentItem()->text(0), u"Table header");
    EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(Form().tvStyleSheet->currentItem()), 72);

    // The shipped table header: white bold 9 pt on #2F3E4E.
    EXPECT_EQ(Form().edtFontColor->text(), u"#FFFFFF");
    EXPECT_EQ(Form().cbFontStyle->currentText(), u"bold");
    EXPECT_EQ(Form().sedtFontSize->value(), 9);
    EXPECT_EQ(Form().edtFontFamiliy->text(), TStyleSheet::DefaultFontFamily());
    EXPECT_FALSE(Form().cbBorderTop->isChecked());
    EXPECT_EQ(Form().edtBackgroundColor->text(), u"#2F3E4E");
    EXPECT_EQ(Form().edtBackgroundColor->palette().color(QPalette::Base), QColor(0x2F, 0x3E, 0x4E));
    EXPECT_EQ(Form().sedtTextIdent->value(), 3);
    EXPECT_EQ(Form().sedtLineHeight->value(), 14);
    EXPECT_TRUE(Form().edtFontColor->isEnabled());
    EXPECT_TRUE(Clean());

    ChooseStyle(u"Table frame"_s);
    EXPECT_TRUE(Form().cbBorderTop->isChecked());
    EXPECT_TRUE(Form().cbBorderReight->isChecked());
    EXPECT_EQ(Form().cbFontStyle->currentText(), u"normal");
    // Looking at classes changes nothing.
    EXPECT_TRUE(Clean());
}

// Classes of group 0 before the first other group stand at the top and
// cannot be chosen for editing; a style sheet of such classes only leaves
// the editors off.
TEST_F(StyleSheetEditorTest, TopLevelClassesOfGroupZeroAreNotEditable) {
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")),
                                      QStringLiteral("[Loose1]\r\nClassName=loose1\r\nTextKey=22409\r\n"
                                                     "[Loose2]\r\nClassName=loose2\r\nTextKey=22410\r\nSortIndex=1\r\n"
                                                     "[Grouped]\r\nClassName=grouped\r\nTextKey=22402\r\n"
                                                     "CategoryKey=22400\r\nGroupIndex=1\r\nColor=#123456\r\n")));
    Open();
    QTreeWidget *styles = Form().tvStyleSheet;
    EXPECT_EQ(TopLevelTexts(styles), (QStringList{u"Page header"_s, u"Page footer"_s, u"Tables"_s}));
    EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(styles->topLevelItem(0)), 72);
    // The first class of the first category is the one shown.
    EXPECT_EQ(styles->currentItem()->text(0), u"Table header");
    ASSERT_NE(flow->CurrentStyle(), nullptr);
    EXPECT_EQ(flow->CurrentStyle()->ClassName, u"grouped");

    // Clicked, a loose class leaves nothing open for editing: not the class
    // shown before either.
    ClickStyle(u"Page header"_s);
    EXPECT_EQ(styles->currentItem()->text(0), u"Page header");
    ExpectNoClassShown();
    ClickStyle(u"Table header"_s);
    ASSERT_NE(flow->CurrentStyle(), nullptr);
    EXPECT_EQ(flow->CurrentStyle()->ClassName, u"grouped");
    EXPECT_EQ(Form().edtFontColor->text(), u"#123456");

    // Only loose classes: nothing to edit at all.
    flow.reset();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")),
                                      QStringLiteral("[Loose1]\r\nClassName=loose1\r\n[Loose2]\r\nClassName=loose2\r\n")));
    Open();
    EXPECT_EQ(Form().tvStyleSheet->topLevelItemCount(), 2);
    EXPECT_EQ(flow->CurrentStyle(), nullptr);
    EXPECT_FALSE(Form().edtFontColor->isEnabled());
    EXPECT_FALSE(Form().sedtLineHeight->isEnabled());
    Form().tvStyleSheet->setCurrentItem(Form().tvStyleSheet->topLevelItem(1));
    EXPECT_EQ(flow->CurrentStyle(), nullptr);
    EXPECT_FALSE(Form().edtFontColor->isEnabled());
}

// A category node holds no class: clicked, it leaves no class open for
// editing (the editors empty and disabled), so that no edit goes to the
// class chosen before, which the tree no longer shows as current. An edit
// made before stays marked for Save or Cancel; a click on a class shows
// that class again, and a category reached by the keys is no class either.
TEST_F(StyleSheetEditorTest, ACategoryNodeLeavesNoClassToEdit) {
    Open();
    ClickStyle(u"Table rows 1, 3, 5 ..."_s);
    TStyleSheet *rows = flow->CurrentStyle();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->ClassName, u"tabledata1");
    Form().sedtFontSize->setValue(13);
    ASSERT_TRUE(Modified());
    const TStyleSheet edited = *rows;

    QTreeWidgetItem *tables = Form().tvStyleSheet->topLevelItem(0);
    ASSERT_EQ(tables->text(0), u"Tables");
    ClickCell(Form().tvStyleSheet, Form().tvStyleSheet->indexFromItem(tables));
    EXPECT_EQ(Form().tvStyleSheet->currentItem(), tables);
    EXPECT_EQ(Form().tvStyleSheet->selectedItems(), QList<QTreeWidgetItem *>{tables});
    ExpectNoClassShown();
    // Nothing the emptied editors show reached the class.
    EXPECT_EQ(rows->FontSize, 13);
    EXPECT_EQ(rows->Color, edited.Color);
    EXPECT_EQ(rows->FontFamily, edited.FontFamily);
    EXPECT_EQ(rows->BackgroundColor, edited.BackgroundColor);
    EXPECT_TRUE(Modified()) << "the edit waits for Save or Cancel";

    // Cancel takes the edit back and leaves nothing open.
    Form().btnCancel->click();
    EXPECT_TRUE(Clean());
    EXPECT_NE(rows->FontSize, 13);
    ExpectNoClassShown();

    ClickStyle(u"Table frame"_s);
    ASSERT_NE(flow->CurrentStyle(), nullptr);
    EXPECT_EQ(flow->CurrentStyle(), TFlow_StyleSheetEditor::StyleOf(StyleNode(u"Table frame"_s)));
    EXPECT_TRUE(Form().edtFontColor->isEnabled());
    EXPECT_TRUE(Form().cbBorderTop->isChecked());
    EXPECT_EQ(Form().sedtFontSize->text(), QString::number(flow->CurrentStyle()->FontSize));

    // The second category, reached by Down from the last class of the first.
    QTreeWidgetItem *page = Form().tvStyleSheet->topLevelItem(1);
    QTreeWidgetItem *last = tables->child(tables->childCount() - 1);
    ClickCell(Form().tvStyleSheet, Form().tvStyleSheet->indexFromItem(last));
    ASSERT_NE(flow->CurrentStyle(), nullptr);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(Form().tvStyleSheet, &down);
    EXPECT_EQ(Form().tvStyleSheet->currentItem(), page);
    ExpectNoClassShown();
    Form().sedtLineHeight->setValue(40);
    EXPECT_TRUE(Clean()) << "a disabled editor edits no class";
}

// ---- Editing ----------------------------------------------------------------

// Pure black from the colour dialog is written "#000000" and the box shows
// its text in white; another colour afterwards in the normal text colour.
TEST_F(StyleSheetEditorTest, BlackFontColourShowsWhiteText) {
    Open();
    const QColor normalText = QApplication::palette(Form().edtFontColor).color(QPalette::Text);
    ASSERT_NE(normalText, QColor(Qt::white));
    TStyleSheet *style = flow->CurrentStyle();
    ASSERT_NE(style, nullptr);

    colours = {QColor(0, 0, 0), QColor(0xAB, 0x0C, 0x3F)};
    ControlOf<QAction>(Form(), "edtFontColorButton")->trigger();
    EXPECT_EQ(colourAsks, 1);
    EXPECT_EQ(Form().edtFontColor->text(), u"#000000");
    EXPECT_EQ(style->Color, u"#000000");
    EXPECT_TRUE(style->Changed);
    EXPECT_TRUE(flow->CurrentLoader()->IsChanged());
    EXPECT_EQ(Form().edtFontColor->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(Form().edtFontColor->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_TRUE(Modified());

    ControlOf<QAction>(Form(), "edtFontColorButton")->trigger();
    EXPECT_EQ(Form().edtFontColor->text(), u"#AB0C3F");
    EXPECT_EQ(Form().edtFontColor->palette().color(QPalette::Text), normalText);
    EXPECT_EQ(Form().edtFontColor->palette().color(QPalette::Base), QColor(0xAB, 0x0C, 0x3F));

    // A cancelled dialog changes nothing.
    ControlOf<QAction>(Form(), "edtBackgroundColorButton")->trigger();
    EXPECT_EQ(colourAsks, 3);
    EXPECT_EQ(style->BackgroundColor, u"#2F3E4E");
}

// Every editor writes its own value into the class, and nothing else.
TEST_F(StyleSheetEditorTest, EachEditorWritesItsValue) {
    Open();
    ChooseStyle(u"Table rows 1, 3, 5 ..."_s);
    TStyleSheet *style = flow->CurrentStyle();
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->ClassName, u"tabledata1");
    const TStyleSheet before = *style;

    Form().cbFontStyle->setCurrentIndex(1);
    Form().sedtFontSize->setValue(12);
    Form().cbBorderButtom->setChecked(true);
    Form().cbBorderLeft->setChecked(true);
    Form().edtBackgroundColor->setText(QStringLiteral("#EEEEEE"));
    Form().sedtTextIdent->setValue(7);
    Form().sedtLineHeight->setValue(20);

    EXPECT_EQ(style->FontWeight, 1);
    EXPECT_EQ(style->FontSize, 12);
    EXPECT_FALSE(style->BorderTop);
    EXPECT_TRUE(style->BorderBottom);
    EXPECT_TRUE(style->BorderLeft);
    EXPECT_FALSE(style->BorderRight);
    EXPECT_EQ(style->BackgroundColor, u"#EEEEEE");
    EXPECT_EQ(style->TextIndent, 7);
    EXPECT_EQ(style->LineHeight, 20);
    EXPECT_EQ(style->Color, before.Color);
    EXPECT_EQ(style->FontFamily, before.FontFamily);
    EXPECT_TRUE(Modified());

    // Other classes of the sheet stay unmarked.
    TStyleSheetLoader *loader = flow->CurrentLoader();
    for (int i = 0; i < loader->Count(); ++i)
        EXPECT_EQ(loader->GetStyle(i)->Changed, loader->GetStyle(i) == style) << i;
}

// ---- Save, Cancel, Close ------------------------------------------------------

// Saving an edit of the standard style sheet writes StyleSheet.ini and
// rewrites qor.css and, with an event loaded, the event's copy.
TEST_F(StyleSheetEditorTest, SaveRewritesQorCssAndTheEventsCopy) {
    QTemporaryDir databaseFolder;
    ASSERT_TRUE(databaseFolder.isValid());
    TNexus_ServerEngine engine(databaseFolder.path());
    TQOR_Event event(engine);
    event.SetReportPrefix(QStringLiteral("Spring Cup"));
    event.SetReportVersion(1);
    event.SetDates(QDateTime(QDate(2026, 5, 2), QTime(9, 0)), QDateTime(QDate(2026, 5, 3), QTime(18, 0)));
    services->SetLoadedEvent(&event);
    const QString eventCss = Root() + QStringLiteral("Reports/") + MakeFileNameSafe(event.GetReportFolderName()) +
                             QStringLiteral("/Layout/CSS/qor.css");
    const QByteArray oldCss = ReadAll(CssFile(QStringLiteral("qor.css")));

    Open();
    ChooseStyle(u"Page footer"_s);
    Form().sedtLineHeight->setValue(17);
    Form().cbBorderTop->setChecked(false);
    ASSERT_TRUE(Modified());
    Form().btnSave->click();

    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(services->SaveFailures().empty());
    const TIniFile ini(StyleFile(QStringLiteral("StyleSheet.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("PageFooter"), QStringLiteral("LineHeight"), 0), 17);
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("PageFooter"), QStringLiteral("BorderTop"), true));
    const QByteArray css = ReadAll(CssFile(QStringLiteral("qor.css")));
    EXPECT_NE(css, oldCss);
    EXPECT_EQ(TextCodec::FromUtf16Le(css), TCore_StyleSheetManager::CssText(*sheets->GetLoader(0)));
    EXPECT_TRUE(TextCodec::FromUtf16Le(css).contains(
        QStringLiteral(".footer {\r\n  color: #404040;\r\n  font-weight: normal;\r\n  font-size: 8pt;\r\n")));
    EXPECT_TRUE(TextCodec::FromUtf16Le(css).contains(QStringLiteral("  line-height: 17pt;\r\n}\r\n")));
    EXPECT_EQ(ReadAll(eventCss), css);
    EXPECT_FALSE(flow->CurrentLoader()->IsChanged());
    EXPECT_FALSE(flow->CurrentStyle()->Changed);
}

// Cancel reads the edited classes again and leaves every file of the program
// folder as it was, byte for byte.
TEST_F(StyleSheetEditorTest, CancelLeavesEveryFileByteIdentical) {
    Open();
    const auto before = Snapshot(Root());
    TStyleSheet *header = flow->CurrentStyle();
    colours = {QColor(1, 2, 3)};
    Form().edtFontColorButton->trigger();
    Form().sedtFontSize->setValue(21);
    ChooseStyle(u"Info line"_s);
    TStyleSheet *info = flow->CurrentStyle();
    Form().edtFontFamiliy->setText(QStringLiteral("Verdana"));
    Form().cbBorderReight->setChecked(true);
    ASSERT_TRUE(Modified());

    Form().btnCancel->click();
    EXPECT_TRUE(Clean());
    EXPECT_EQ(header->Color, u"#FFFFFF");
    EXPECT_EQ(header->FontSize, 9);
    EXPECT_EQ(info->FontFamily, TStyleSheet::DefaultFontFamily());
    EXPECT_FALSE(info->BorderRight);
    EXPECT_FALSE(header->Changed || info->Changed || flow->CurrentLoader()->IsChanged());
    // The editors show the class as it is again.
    EXPECT_EQ(flow->CurrentStyle(), info);
    EXPECT_EQ(Form().edtFontFamiliy->text(), TStyleSheet::DefaultFontFamily());
    EXPECT_FALSE(Form().cbBorderReight->isChecked());

    const auto after = Snapshot(Root());
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(after == before);
}

// With unsaved edits the window refuses to close (also through Close of the
// window system); once saved, Close closes it and tells the main window.
TEST_F(StyleSheetEditorTest, RefusesToCloseWhileModified) {
    Open();
    Form().sedtTextIdent->setValue(5);
    ASSERT_TRUE(Modified());
    EXPECT_FALSE(Form().btnClose->isEnabled());
    Form().CloseForm();
    EXPECT_TRUE(Form().FormWindow()->isVisible());
    EXPECT_FALSE(DialogClosedPosted());

    Form().btnSave->click();
    ASSERT_TRUE(Clean());
    Form().btnClose->click();
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    EXPECT_TRUE(DialogClosedPosted());
}

// A full disk under the style sheets: the save fails, is named in a message
// box, leaves the INI and CSS files as they were and the editor modified;
// with room again the next Save writes both.
TEST_F(StyleSheetEditorTest, FullDiskWhileSavingKeepsFilesAndStaysModified) {
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Config/StyleSheets"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Open();
    const QByteArray ini = ReadAll(StyleFile(QStringLiteral("StyleSheet.ini")));
    const QByteArray css = ReadAll(CssFile(QStringLiteral("qor.css")));
    Form().sedtLineHeight->setValue(30);
    ASSERT_TRUE(disk.Fill());

    Form().btnSave->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(StyleFile(QStringLiteral("StyleSheet.ini"))))
        << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(Modified());
    EXPECT_TRUE(flow->CurrentStyle()->Changed);
    EXPECT_EQ(ReadAll(StyleFile(QStringLiteral("StyleSheet.ini"))), ini);
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("qor.css"))), css);

    ASSERT_TRUE(disk.MakeRoom());
    Form().btnSave->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(Clean());
    EXPECT_EQ(TIniFile(StyleFile(QStringLiteral("StyleSheet.ini"))).ReadInteger(QStringLiteral("TableHeader"),
                                                                              QStringLiteral("LineHeight"), 0),
              30);
    EXPECT_TRUE(TextCodec::FromUtf16Le(ReadAll(CssFile(QStringLiteral("qor.css")))).contains(u"line-height: 30pt;"));
}

// A full disk under the CSS files: the classes are saved, the old CSS file
// stays whole, the failure is named and the editor stays modified until a
// later Save has written the CSS file too.
TEST_F(StyleSheetEditorTest, FullDiskUnderTheCssFilesIsRetriedBySave) {
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Template/Layout/CSS"));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Open();
    const QByteArray css = ReadAll(CssFile(QStringLiteral("qor.css")));
    ASSERT_FALSE(css.isEmpty());
    Form().sedtFontSize->setValue(11);
    ASSERT_TRUE(disk.Fill());

    Form().btnSave->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(CssFile(QStringLiteral("qor.css")))) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(Modified());
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("qor.css"))), css);
    EXPECT_EQ(TIniFile(StyleFile(QStringLiteral("StyleSheet.ini"))).ReadInteger(QStringLiteral("TableHeader"),
                                                                              QStringLiteral("FontSize"), 0),
              11);

    ASSERT_TRUE(disk.MakeRoom());
    Form().btnSave->click();
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(TextCodec::FromUtf16Le(ReadAll(CssFile(QStringLiteral("qor.css")))).contains(u"font-size: 11pt;"));
}

// ---- Standard and extended style sheets ---------------------------------------

// The first switch of a template to its extended style sheet makes
// StyleSheet-<name>.ini as a copy of StyleSheet.ini and its CSS file, and
// writes the template at once, without Save; switching back writes the
// template again. Neither touches the saved state of the editor.
TEST_F(StyleSheetEditorTest, SwitchingToTheExtendedSheetCreatesItFirst) {
    Open();
    const QByteArray standardIni = ReadAll(StyleFile(QStringLiteral("StyleSheet.ini")));
    const QByteArray qorCss = ReadAll(CssFile(QStringLiteral("qor.css")));
    ChooseTemplate(u"Heat result best laps"_s);
    TReport_Configuration *configuration = flow->CurrentTemplate();
    ASSERT_NE(configuration, nullptr);
    ASSERT_EQ(configuration->GetStyleSheet(), u"qorheatbest.css");
    EXPECT_FALSE(Form().miDefaultStyleSheet->isEnabled());
    ASSERT_TRUE(Form().miExtendedStyleSheet->isEnabled());

    Form().miExtendedStyleSheet->trigger();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(ReadAll(StyleFile(QStringLiteral("StyleSheet-qorheatbest.ini"))), standardIni);
    ASSERT_TRUE(QFileInfo::exists(CssFile(QStringLiteral("qorheatbest.css"))));
    EXPECT_EQ(TextCodec::FromUtf16Le(ReadAll(CssFile(QStringLiteral("qorheatbest.css")))),
              TCore_StyleSheetManager::CssText(*sheets->FindByCssName(QStringLiteral("qorheatbest.css"))));
    EXPECT_FALSE(TIniFile(TemplateFile(QStringLiteral("T002.tpl")))
                     .ReadBool(QStringLiteral("Template"), QStringLiteral("DefaultStyleSheet"), true));
    EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(TemplateNode(u"Heat result best laps"_s)), 74);
    EXPECT_EQ(ComboTexts(), (QStringList{u"Standard style sheet (qor.css)"_s,
                                         u"Extended style sheet: Heat result best laps"_s}));
    EXPECT_EQ(Form().cbTemplate->currentIndex(), 1);
    ASSERT_NE(flow->CurrentLoader(), nullptr);
    EXPECT_EQ(flow->CurrentLoader()->GetCssFileName(), u"qorheatbest.css");
    EXPECT_TRUE(Form().miDefaultStyleSheet->isEnabled());
    EXPECT_FALSE(Form().miExtendedStyleSheet->isEnabled());
    EXPECT_TRUE(Clean());

    // An edit of the extended sheet goes to its own files only.
    Form().sedtFontSize->setValue(13);
    Form().btnSave->click();
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("qor.css"))), qorCss);
    EXPECT_EQ(ReadAll(StyleFile(QStringLiteral("StyleSheet.ini"))), standardIni);
    EXPECT_TRUE(TextCodec::FromUtf16Le(ReadAll(CssFile(QStringLiteral("qorheatbest.css")))).contains(u"font-size: 13pt;"));

    Form().miDefaultStyleSheet->trigger();
    EXPECT_TRUE(TIniFile(TemplateFile(QStringLiteral("T002.tpl")))
                    .ReadBool(QStringLiteral("Template"), QStringLiteral("DefaultStyleSheet"), false));
    EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(TemplateNode(u"Heat result best laps"_s)), 73);
    EXPECT_EQ(ComboTexts().size(), 1);
    EXPECT_EQ(flow->CurrentLoader()->GetCssFileName(), u"qor.css");
    // The extended sheet stays for a later switch.
    EXPECT_TRUE(QFileInfo::exists(StyleFile(QStringLiteral("StyleSheet-qorheatbest.ini"))));
}

// When the extended style sheet cannot be made, the template keeps the
// standard one: its file stays as it was, nothing half made remains, and the
// editor says so.
TEST_F(StyleSheetEditorTest, TemplateStaysStandardWhenTheSheetCannotBeMade) {
    struct TCase {
        const char *What;
        std::function<bool()> Break;
    };
    const TCase cases[] = {
        {"no StyleSheet.ini", [this] { return QFile::remove(StyleFile(QStringLiteral("StyleSheet.ini"))); }},
        {"no CSS folder", [this] { return QDir(Root() + QStringLiteral("Template/Layout/CSS")).removeRecursively(); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        boxes.Shown.clear();
        Open();
        ASSERT_TRUE(c.Break());
        const QByteArray tpl = ReadAll(TemplateFile(QStringLiteral("T004.tpl")));
        ChooseTemplate(u"Lap chart"_s);
        const int sheetCount = sheets->Count();

        Form().miExtendedStyleSheet->trigger();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.contains(u"qorlapchart.css")) << boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(ReadAll(TemplateFile(QStringLiteral("T004.tpl"))), tpl);
        EXPECT_TRUE(flow->CurrentTemplate()->GetDefaultStyleSheet());
        EXPECT_EQ(sheets->Count(), sheetCount);
        EXPECT_FALSE(QFileInfo::exists(StyleFile(QStringLiteral("StyleSheet-qorlapchart.ini"))));
        EXPECT_FALSE(QFileInfo::exists(CssFile(QStringLiteral("qorlapchart.css"))));
        EXPECT_EQ(TFlow_StyleSheetEditor::ImageOf(TemplateNode(u"Lap chart"_s)), 73);
        EXPECT_TRUE(Form().miExtendedStyleSheet->isEnabled());
        flow.reset();
        // The next case starts from the shipped files again.
        QDir(Root() + QStringLiteral("Template")).removeRecursively();
        QDir(Root() + QStringLiteral("Config/StyleSheets")).removeRecursively();
        ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/Template"), Root() + QStringLiteral("Template")));
        ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/Config/StyleSheets"),
                               Root() + QStringLiteral("Config/StyleSheets")));
    }
}

// The combo box chooses the template: the extended sheet's entry its
// template, the first entry the first template on the standard sheet.
TEST_F(StyleSheetEditorTest, ComboBoxChoosesTheTemplate) {
    Open();
    ChooseTemplate(u"Lap chart"_s);
    Form().miExtendedStyleSheet->trigger();
    ASSERT_EQ(Form().cbTemplate->count(), 2);
    ASSERT_EQ(Form().cbTemplate->currentIndex(), 1);

    Form().cbTemplate->setCurrentIndex(0);
    EXPECT_EQ(Form().tvTemplate->currentItem(), TemplateNode(u"Heat result"_s));
    EXPECT_EQ(flow->CurrentLoader()->GetCssFileName(), u"qor.css");

    Form().cbTemplate->setCurrentIndex(1);
    EXPECT_EQ(Form().tvTemplate->currentItem(), TemplateNode(u"Lap chart"_s));
    EXPECT_EQ(flow->CurrentLoader()->GetCssFileName(), u"qorlapchart.css");
    EXPECT_EQ(Form().tvStyleSheet->currentItem()->text(0), u"Table header");
    EXPECT_TRUE(Clean());
}

// ---- The font chooser ---------------------------------------------------------

// A family of two names, the second with blanks inside, opens the chooser
// with exactly these two ticked at the top; OK stays off until a change, and
// Cancel leaves the family text as it was.
TEST_F(StyleSheetEditorTest, FontChooserTicksTheFamilyAtTheTop) {
    Open();
    Form().edtFontFamiliy->setText(QStringLiteral("Arial,  Times New Roman "));
    Form().btnSave->click();
    const QString family = Form().edtFontFamiliy->text();
    RunFontChooser([](TGUI_FontsDlg &f) {
        EXPECT_EQ(f.windowTitle(), u"Fonts");
        ASSERT_GE(f.clbFonts->count(), 3);
        EXPECT_EQ(f.clbFonts->item(0)->text(), u"Arial");
        EXPECT_EQ(f.clbFonts->item(1)->text(), u"Times New Roman");
        EXPECT_EQ(FontNames(f, true), (QStringList{u"Arial"_s, u"Times New Roman"_s}));
        // The rest of the list in file order, neither name twice.
        const QStringList rest = FontNames(f, false);
        EXPECT_EQ(rest.first(), u"Helvetica");
        EXPECT_FALSE(rest.contains(u"Arial"_s));
        EXPECT_FALSE(rest.contains(u"Times New Roman"_s));
        EXPECT_TRUE(rest.contains(u"DejaVu Sans"_s));
        EXPECT_FALSE(f.btnSave->isEnabled());
        EXPECT_TRUE(f.btnCancel->isDefault());
        EXPECT_TRUE(f.btnMoveUp->isHidden());
        // A tick and an untick back: Cancel still drops it.
        FontItem(f, u"Verdana"_s)->setCheckState(Qt::Checked);
        EXPECT_TRUE(f.btnSave->isEnabled());
        f.btnCancel->click();
    });
    EXPECT_EQ(Form().edtFontFamiliy->text(), family);
    EXPECT_TRUE(Clean());
}

// Ticking appends to the end, unticking takes the name out; OK gives the
// names joined by ", ", which counts as an edit.
TEST_F(StyleSheetEditorTest, FontChooserTickAndUntickMakeTheFamily) {
    Open();
    Form().edtFontFamiliy->setText(QStringLiteral("Arial, Times New Roman"));
    RunFontChooser([](TGUI_FontsDlg &f) {
        FontItem(f, u"Verdana"_s)->setCheckState(Qt::Checked);
        FontItem(f, u"Arial"_s)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(FontNames(f, true), (QStringList{u"Times New Roman"_s, u"Verdana"_s}));
        // Arial goes back among the unticked names at its place in the file.
        EXPECT_EQ(f.clbFonts->item(2)->text(), u"Arial");
        f.btnSave->click();
    });
    EXPECT_EQ(Form().edtFontFamiliy->text(), u"Times New Roman, Verdana");
    EXPECT_EQ(flow->CurrentStyle()->FontFamily, u"Times New Roman, Verdana");
    EXPECT_TRUE(Modified());
}

// Unticking every font and pressing OK gives an empty family text.
TEST_F(StyleSheetEditorTest, FontChooserUntickAllGivesAnEmptyFamily) {
    Open();
    RunFontChooser([](TGUI_FontsDlg &f) {
        ASSERT_EQ(FontNames(f, true).size(), 5);
        for (int guard = 0; guard < 10 && f.clbFonts->item(0)->checkState() == Qt::Checked; ++guard)
            f.clbFonts->item(0)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(FontNames(f, true).isEmpty());
        f.btnSave->click();
    });
    EXPECT_EQ(Form().edtFontFamiliy->text(), QString());
    EXPECT_EQ(flow->CurrentStyle()->FontFamily, QString());
    EXPECT_TRUE(Modified());
}

// Without a font list the chooser says so and the family text stays.
TEST_F(StyleSheetEditorTest, MissingFontListIsReportedAndChangesNothing) {
    ASSERT_TRUE(QFile::remove(TFlow_Fonts::FontListFile(Root())));
    Open();
    const QString family = Form().edtFontFamiliy->text();
    Form().edtFontFamiliyButton->trigger();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"FontList.ini")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Form().edtFontFamiliy->text(), family);
    EXPECT_TRUE(Clean());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The font list is plain lines in whatever encoding; the family text splits
// at commas.
TEST(FontChooserText, FontListAndFamilySplit) {
    EXPECT_EQ(TFlow_Fonts::ParseFontList(QStringLiteral(" Arial \r\n\r\nTimes New Roman\narial\rCourier\r\n")),
              (QStringList{u"Arial"_s, u"Times New Roman"_s, u"Courier"_s}));
    EXPECT_EQ(TFlow_Fonts::SplitFamily(QStringLiteral("Arial,  Times New Roman ,,Swiss")),
              (QStringList{u"Arial"_s, u"Times New Roman"_s, u"Swiss"_s}));
    EXPECT_TRUE(TFlow_Fonts::SplitFamily(QString()).isEmpty());

    // The shipped list: UTF-16 with its mark, one name a line, the default
    // family's names among them.
    QString text;
    ASSERT_TRUE(TextCodec::ReadTextFile(TFlow_Fonts::FontListFile(QStringLiteral(QOR_DATA_DIR)), text));
    const QStringList shipped = TFlow_Fonts::ParseFontList(text);
    for (const QString &name : TFlow_Fonts::SplitFamily(TStyleSheet::DefaultFontFamily()))
        EXPECT_TRUE(shipped.contains(name)) << name.toStdString();
    EXPECT_TRUE(shipped.contains(u"Times New Roman"_s));
}

// A font list in UTF-8 (another editor saved it) reads alike.
TEST_F(StyleSheetEditorTest, FontListInUtf8IsRead) {
    ASSERT_TRUE(TestFiles::WriteAll(TFlow_Fonts::FontListFile(Root()), QByteArray("Zapf Chancery\nGill Sans\xc3\xa9\n")));
    Open();
    Form().edtFontFamiliy->setText(QStringLiteral("Arial"));
    RunFontChooser([](TGUI_FontsDlg &f) {
        EXPECT_EQ(FontNames(f, false), (QStringList{u"Zapf Chancery"_s, QStringLiteral("Gill Sans\u00e9")}));
        f.btnCancel->click();
    });
}

} // namespace
