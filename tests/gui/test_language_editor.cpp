// The translation editor driven offscreen by its controls, on real language
// files in a temporary program folder.

#include "gui/LanguageEditor.h"

#include "common/IniFile.h"
#include "LanguageUiFixture.h"
#include "GridClicks.h"

#include <cerrno>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>

namespace {

using namespace LanguageUi;
using TranslatorDlg = TGUI_LanguageTranslatorDlg;

// The two line colours differ from each other, so a row's background tells which of the two
// alternating lines it was painted as.
const QColor TextLine1(0xF0, 0xF0, 0xF0);
const QColor TextLine2(0xE0, 0xE8, 0xFF);

// Each test works on two small language files, and the expected counts, ids and texts below come
// from them. A text added here changes those numbers, for example the total of 8 in the status
// bar.
class LanguageEditorTest : public Fixture {
protected:
    // English is the language being edited: 3 texts in [Editor], 4 in [General] and 1 in the odd
    // section. The @ after TXT_BYE marks that text as untranslated. The editor takes its own
    // captions from here too: 0x1075 names the pseudo-section, 0x405C is the window title and
    // 0x5243 the write error.
    QString EnglishFile() const override {
        return Lines({"[Metadata]", "Version=3", "Date=01.02.2026 10:00:00", "ISO2=GB", "ImageIndex=76", "",
                      "[Editor]", "0x1075|TXT_UNTRANSLATED=Untranslated", "0x405C|TXT_CAPTION=Editor - %s",
                      "0x5243|TXT_WRITE_FAILED=Cannot write %s", "",
                      "[General]", "0x2001|TXT_HELLO=Hello", "0x2002|TXT_BYE@=Bye", "0x2003|TXT_PATH=C:\\\\Temp",
                      "0x2004|TXT_TWO=Two\\nlines", "", "[Odd %2 name]", "0x2100|TXT_ODD=odd", ""});
    }
    // German lacks 0x2002, 0x405C, 0x5243 and the whole odd section, so the reference column has
    // gaps to show. The literal is split after \xBC because the following "be" would be read as
    // further hex digits of the escape.
    QString GermanFile() const override {
        return Lines({"[Metadata]", "Version=1", "", "[General]", "0x2001|TXT_HELLO=Hallo",
                      "0x2003|TXT_PATH=C:\\\\Temp DE", "0x2004|TXT_TWO=Zwei\\nZeilen", "",
                      "[Editor]", "0x1075|TXT_UNTRANSLATED=Nicht \xC3\xBC" "bersetzt", ""});
    }

    // The line colours are set before the editor is built and shown, because the first table is
    // already painted when Show() returns. Message boxes go to the fixture's Answer(), so no test
    // waits for a user. The callbacks hold the fixture, so the editor must not outlive it; each
    // test keeps it in a local variable.
    std::unique_ptr<TFlow_LanguageEditor> Open() {
        env.TableLineColors = [] { return TTableLineColors{TextLine1, TextLine2}; };
        TLanguageEditorServices services;
        services.ShowMessage = [this](QWidget *, const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons) {
            return Answer(text, kind, buttons);
        };
        auto editor = std::make_unique<TFlow_LanguageEditor>(env, services);
        editor->Show();
        return editor;
    }

    static QStringList ListItems(const QListWidget *list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    // Reads the model and not the view, so hidden columns can be checked as well. Each cell needs
    // an item, since item() returns null for one that was not set.
    static QStringList Column(const QStandardItemModel *model, int column) {
        QStringList cells;
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->item(row, column)->text();
        return cells;
    }
    // One cell stands for the whole row, so a colour missing in another column would not be
    // noticed.
    static QColor RowColor(const QStandardItemModel *model, int row) {
        return model->item(row, 1)->background().color();
    }
    // Clicks a section of the list, as the user does.
    static void ClickSection(TranslatorDlg *f, const QString &name) {
        // The list must hold the name exactly once. A failed ASSERT leaves this helper but not the
        // calling test, which then goes on with the section shown before.
        const QList<QListWidgetItem *> found = f->lbSections->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        f->lbSections->setCurrentItem(found.first());
    }
    // Setting the current index through the view also selects it, so the row becomes both current
    // and highlighted. TheTextEditorEditsOnlyTheHighlightedRow covers the case where the two
    // differ.
    static void FocusRow(QTableView *view, int row) {
        view->setCurrentIndex(view->model()->index(row, 1));
    }
    // sendEvent delivers the key before it returns and does not take ownership, so the event can
    // live on the stack and the result can be checked right away.
    static void Press(QWidget *target, int key, const QString &text = QString()) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }
};

TEST_F(LanguageEditorTest, ShowingReadsTheLanguageAndShowsTheUntranslatedTextsFirst) {
    auto editor = Open();
    TranslatorDlg *f = editor->Form();

    EXPECT_EQ(f->windowTitle(), QStringLiteral("Editor - English"));
    EXPECT_EQ(f->HelpIndex(), 23);
    EXPECT_EQ(editor->FileName(), LanguagePath(QStringLiteral("Language_English.lng")));
    EXPECT_EQ(ListItems(f->lbSections), (QStringList{"Untranslated", "[Editor]", "[General]", "[Odd %2 name]"}));
    EXPECT_EQ(f->lbSections->currentRow(), 0);
    // 3 + 4 + 1 texts; the [Metadata] entries do not count and that section is missing from the
    // list too.
    EXPECT_EQ(f->stbTexts->text(), QStringLiteral(" 8 Texte"));
    EXPECT_EQ(f->stbSection->text(), QStringLiteral(" Untranslated >> 1"));
    EXPECT_EQ(f->cbReference->count(), languages->Count());
    // No reference language is chosen at the start, which is why the reference column below is
    // empty and not filled with "Missing Text" notes.
    EXPECT_EQ(f->cbReference->currentIndex(), -1);
    EXPECT_FALSE(f->btnSave->isEnabled());
    EXPECT_FALSE(f->memText->isEnabled());
    EXPECT_TRUE(f->isEnabled());  // the progress form has gone and given the editor back

    // The untranslated text, painted red, with an empty reference column.
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcId), QStringList{"0x02002"});
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcFlag), QStringList{"1"});
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcReference), QStringList{""});
    EXPECT_EQ(RowColor(f->mdlTexts, 0), TranslatorDlg::MissingColor);
    EXPECT_TRUE(f->grdTexts->isColumnHidden(TranslatorDlg::tcFlag));
    // The English file has no text 0x106A, so the heading shows the number itself.
    EXPECT_EQ(f->mdlTexts->headerData(TranslatorDlg::tcId, Qt::Horizontal).toString(), QStringLiteral("0x106A"));

    ClickSection(f, QStringLiteral("[Odd %2 name]"));
    // The %2 in the name must survive the building of the status text. With chained QString::arg
    // calls the name would go in first and the count would then replace its %2 as well.
    EXPECT_EQ(f->stbSection->text(), QStringLiteral(" [Odd %2 name] >> 1"));
}

TEST_F(LanguageEditorTest, ASectionShowsItsTextsBesideTheReferenceLanguage) {
    auto editor = Open();
    TranslatorDlg *f = editor->Form();
    // The position in this box is not the language index: German is 0 here, while SetLanguage
    // takes 1 for it in the tests below.
    f->cbReference->setCurrentIndex(0);  // Deutsch
    ClickSection(f, QStringLiteral("[General]"));

    EXPECT_EQ(f->stbSection->text(), QStringLiteral(" [General] >> 4"));
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcId), (QStringList{"0x02001", "0x02002", "0x02003", "0x02004"}));
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText), (QStringList{"Hello", "Bye", "C:\\\\Temp", "Two\\nlines"}));
    // An id missing from a section that the reference language does have gives a note with the
    // number, here for 0x2002.
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcReference),
              (QStringList{"Hallo", "Missing Text: 0x02002", "C:\\\\Temp DE", "Zwei\\nZeilen"}));
    // The line colour follows the row number: rows 0 and 2 get the first, row 3 the second. Row 1
    // would get the second too, but the mark for untranslated texts goes first and does not shift
    // the rows after it.
    EXPECT_EQ(RowColor(f->mdlTexts, 0), TextLine1);
    EXPECT_EQ(RowColor(f->mdlTexts, 1), TranslatorDlg::MissingColor);
    EXPECT_EQ(RowColor(f->mdlTexts, 2), TextLine1);
    EXPECT_EQ(RowColor(f->mdlTexts, 3), TextLine2);

    // Focusing a row shows both texts unescaped.
    FocusRow(f->grdTexts, 3);
    EXPECT_TRUE(f->memText->isEnabled());
    EXPECT_EQ(f->memText->toPlainText(), QStringLiteral("Two\nlines"));
    EXPECT_EQ(f->memReference->toPlainText(), QStringLiteral("Zwei\nZeilen"));
    // The status bar shows the name without its TXT_ prefix.
    EXPECT_EQ(f->stbItem->text(), QStringLiteral(" TWO"));
    // Focusing a row fills the text editor from the program, and that must not count as a change
    // by the user.
    EXPECT_FALSE(editor->Modified());

    // A reference language without this section shows no reference.
    f->cbReference->setCurrentIndex(2);  // Italiano: no file
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcReference), (QStringList{"", "", "", ""}));
}

TEST_F(LanguageEditorTest, EditingAnUntranslatedTextClearsItsMarkAndSavingWritesItAndReloads) {
    int reportNotifications = 0;
    // The observer counts how often the report language announces a change. It is a local object
    // while report belongs to the fixture, so it is detached at the end of the test.
    TObserver reportObserver([&](TObservable &) { ++reportNotifications; });
    report->Attach(&reportObserver);
    auto editor = Open();
    TranslatorDlg *f = editor->Form();

    FocusRow(f->grdTexts, 0);  // Bye, in the pseudo-section
    EXPECT_EQ(f->memText->toPlainText(), QStringLiteral("Bye"));
    f->memText->setPlainText(QStringLiteral("Good\nbye \\o/"));

    EXPECT_TRUE(editor->Modified());
    EXPECT_TRUE(f->btnSave->isEnabled());
    EXPECT_EQ(f->stbModified->text(), QStringLiteral(" Modified"));
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText), QStringList{"Good\\nbye \\\\o/"});
    // The row stays in the pseudo-section after its mark is cleared, so the user does not lose the
    // text while typing. Just the flag and the colour change.
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcFlag), QStringList{"0"});
    EXPECT_EQ(RowColor(f->mdlTexts, 0), TextLine1);
    ClickSection(f, QStringLiteral("[General]"));  // the mark is gone there too
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcFlag), (QStringList{"0", "0", "0", "0"}));

    f->btnSave->click();

    EXPECT_FALSE(editor->Modified());
    EXPECT_FALSE(f->btnSave->isEnabled());
    EXPECT_EQ(f->stbModified->text(), QString());
    QString written;
    ASSERT_TRUE(TextCodec::ReadTextFile(editor->FileName(), written));
    const QStringList lines = TextCodec::SplitLines(written);
    // The key is written without the @, so the text no longer counts as untranslated when the file
    // is read again.
    EXPECT_TRUE(lines.contains(QStringLiteral("0x2002|TXT_BYE=Good\\nbye \\\\o/")));
    // The metadata is not editable in the lists, but it has to come through a save unchanged.
    EXPECT_TRUE(lines.contains(QStringLiteral("ISO2=GB")));
    EXPECT_TRUE(lines.contains(QStringLiteral("ImageIndex=76")));
    // Both languages (the report uses the same one) show the new text at once.
    EXPECT_EQ(ui->GetText(0x2002), QStringLiteral("Good\r\nbye \\o/"));
    EXPECT_EQ(report->GetText(0x2002), QStringLiteral("Good\r\nbye \\o/"));
    // Exactly one notification: the save reloads the report language once, not once per changed
    // text.
    EXPECT_EQ(reportNotifications, 1);
    report->Detach(&reportObserver);
}

// The text editor edits the row highlighted, or none: after the only
// highlighted row is Ctrl+clicked out (clicked first or Ctrl+clicked in) it
// is empty and off, and nothing typed reaches the row the current row stands
// on. Checked on the table and the file.
TEST_F(LanguageEditorTest, TheTextEditorEditsOnlyTheHighlightedRow) {
    auto editor = Open();
    TranslatorDlg *f = editor->Form();
    f->show();
    ClickSection(f, QStringLiteral("[General]"));
    const QStringList texts = Column(f->mdlTexts, TranslatorDlg::tcText);
    ASSERT_GE(texts.size(), 2);
    QString before;
    ASSERT_TRUE(TextCodec::ReadTextFile(editor->FileName(), before));
    // The first pass highlights row 0 with a plain click. The second clicks row 1 in and out
    // first, so nothing is highlighted while the current row stands on row 1, and then adds row 0
    // with Ctrl.
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
        if (ctrl) {
            ClickRow(f->grdTexts, 1, TranslatorDlg::tcText);
            ClickRow(f->grdTexts, 1, TranslatorDlg::tcText, Qt::ControlModifier);
        }
        ClickRow(f->grdTexts, 0, TranslatorDlg::tcText, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(SelectedRowsOf(f->grdTexts), QList<int>{0});
        EXPECT_EQ(f->memText->toPlainText(), QStringLiteral("Hello"));
        ClickRow(f->grdTexts, 0, TranslatorDlg::tcText, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(f->grdTexts).isEmpty());
        EXPECT_FALSE(f->memText->isEnabled());
        EXPECT_TRUE(f->memText->toPlainText().isEmpty());
        // setPlainText would work on a disabled box too, so the test types just when a user could.
        // If the box were wrongly enabled, the comparisons after this would show whether the text
        // reached the row.
        if (f->memText->isEnabled())
            f->memText->setPlainText(QStringLiteral("Overwritten"));
        EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText), texts);
        EXPECT_FALSE(editor->Modified());
        // Saving whenever the button allows it carries a wrong change on into the file, where the
        // comparison with the earlier content finds it.
        if (f->btnSave->isEnabled())
            f->btnSave->click();
        QString after;
        ASSERT_TRUE(TextCodec::ReadTextFile(editor->FileName(), after));
        EXPECT_EQ(after, before);
    }
    // Highlighted again, its text is edited.
    ClickRow(f->grdTexts, 0, TranslatorDlg::tcText);
    ASSERT_TRUE(f->memText->isEnabled());
    f->memText->setPlainText(QStringLiteral("Servus"));
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText).at(0), QStringLiteral("Servus"));
    // The edit must land in row 0 alone, so the remaining rows are compared with the texts read at
    // the start.
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText).mid(1), texts.mid(1));
}

TEST_F(LanguageEditorTest, TheReportLanguageIsReloadedOnlyWhenItIsTheSameLanguage) {
    // The report language is switched to German before the observer is attached, so this switch is
    // not counted.
    report->SetLanguage(1, true);
    int reportNotifications = 0;
    TObserver reportObserver([&](TObservable &) { ++reportNotifications; });
    report->Attach(&reportObserver);
    auto editor = Open();
    ClickSection(editor->Form(), QStringLiteral("[General]"));
    FocusRow(editor->Form()->grdTexts, 0);
    editor->Form()->memText->setPlainText(QStringLiteral("Hi"));
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(ui->GetText(0x2001), QStringLiteral("Hi"));
    // Saving English reloads the user interface but leaves the German report alone: no
    // notification, and its text is still "Hallo".
    EXPECT_EQ(reportNotifications, 0);
    EXPECT_EQ(report->GetText(0x2001), QStringLiteral("Hallo"));
    report->Detach(&reportObserver);
}

// A save writes the file that was read, also when the user-interface
// language was switched meanwhile: the texts of one language must never end
// up in another language's file.
TEST_F(LanguageEditorTest, SavingAfterALanguageSwitchWritesTheFileThatWasRead) {
    auto editor = Open();
    // The raw bytes are compared, so even a rewrite with the same texts but another encoding or
    // other line ends would be noticed.
    const QByteArray german = TestFiles::ReadAll(LanguagePath(QStringLiteral("Language_German.lng")));
    // The switch comes after the editor has read English, so the current language and the file
    // being edited now differ.
    ui->SetLanguage(1, false);
    ClickSection(editor->Form(), QStringLiteral("[General]"));
    FocusRow(editor->Form()->grdTexts, 0);
    editor->Form()->memText->setPlainText(QStringLiteral("Hi"));
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(TestFiles::ReadAll(LanguagePath(QStringLiteral("Language_German.lng"))), german);
    QString english;
    ASSERT_TRUE(TextCodec::ReadTextFile(LanguagePath(QStringLiteral("Language_English.lng")), english));
    // The line end belongs to the search text, so the value has to be exactly "Hi" and not just
    // begin with it.
    EXPECT_TRUE(english.contains(QStringLiteral("0x2001|TXT_HELLO=Hi\r\n")));
}

TEST_F(LanguageEditorTest, AFileThatCannotBeWrittenIsReportedAndTheChangesStay) {
    auto editor = Open();
    ClickSection(editor->Form(), QStringLiteral("[General]"));
    FocusRow(editor->Form()->grdTexts, 0);
    editor->Form()->memText->setPlainText(QStringLiteral("Hi"));
    // The folder is gone: the file cannot be written.
    ASSERT_TRUE(QDir(Root() + QStringLiteral("Languages")).removeRecursively());

    EXPECT_FALSE(editor->Save());

    // ASSERT stops the test here, because shown[0] is read next.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, mkError);
    // The message begins with text 0x5243, its %s filled with the file name, and ends with the
    // name again and the system's reason. ENOENT is expected because the folder itself is gone.
    EXPECT_TRUE(shown[0].Text.startsWith("Cannot write " + editor->FileName())) << shown[0].Text.toStdString();
    EXPECT_TRUE(shown[0].Text.endsWith(editor->FileName() + ": " + qt_error_string(ENOENT)))
        << shown[0].Text.toStdString();
    // A failed save must not clear the modified state; the button stays on so that the user can
    // try again.
    EXPECT_TRUE(editor->Modified());
    EXPECT_TRUE(editor->Form()->btnSave->isEnabled());
}

TEST_F(LanguageEditorTest, SearchingShowsMatchingTextsOfAllSectionsAndEmptyingGoesBack) {
    auto editor = Open();
    TranslatorDlg *f = editor->Form();
    f->cbReference->setCurrentIndex(0);
    ClickSection(f, QStringLiteral("[General]"));

    // Five of the eight texts contain a t or T; "Hello", "Bye" and "odd" do not. The names and the
    // reference are not searched: TXT_BYE has a T, and so has the note "Missing Text: 0x02002",
    // yet that row is not found.
    f->edtTools->setText(QStringLiteral("t"));  // letter case ignored
    EXPECT_TRUE(editor->SearchView());
    EXPECT_TRUE(f->gbSections->isHidden());
    EXPECT_EQ(f->pcViews->currentWidget(), f->grdSearch);
    EXPECT_FALSE(f->actSearch->isVisible());
    EXPECT_TRUE(f->actClearSearch->isVisible());
    EXPECT_EQ(Column(f->mdlSearch, TranslatorDlg::scId), (QStringList{"0x01075", "0x0405C", "0x05243", "0x02003", "0x02004"}));
    EXPECT_EQ(Column(f->mdlSearch, TranslatorDlg::scSection),
              (QStringList{"[Editor]", "[Editor]", "[Editor]", "[General]", "[General]"}));
    EXPECT_EQ(Column(f->mdlSearch, TranslatorDlg::scReference),
              (QStringList{QStringLiteral("Nicht \u00FCbersetzt"), "Missing Text: 0x0405C", "Missing Text: 0x05243",
                           "C:\\\\Temp DE", "Zwei\\nZeilen"}));
    // The section column is filled in the model, as checked above, but hidden from the user.
    EXPECT_TRUE(f->grdSearch->isColumnHidden(TranslatorDlg::scSection));

    // A searched text is edited like any other.
    FocusRow(f->grdSearch, 3);
    EXPECT_EQ(f->memText->toPlainText(), QStringLiteral("C:\\Temp"));
    EXPECT_EQ(f->memReference->toPlainText(), QStringLiteral("C:\\Temp DE"));
    f->memText->setPlainText(QStringLiteral("D:\\Temp"));
    EXPECT_EQ(Column(f->mdlSearch, TranslatorDlg::scText)[3], QStringLiteral("D:\\\\Temp"));

    f->edtTools->setText(QStringLiteral("nothing like this"));
    EXPECT_EQ(f->mdlSearch->rowCount(), 0);

    // Escape empties the box and goes back to the section view; the form stays.
    f->edtTools->setFocus();
    Press(f->edtTools, Qt::Key_Escape);
    EXPECT_EQ(f->edtTools->text(), QString());
    EXPECT_FALSE(editor->SearchView());
    EXPECT_FALSE(f->gbSections->isHidden());
    EXPECT_EQ(f->pcViews->currentWidget(), f->grdTexts);
    // The change made in the search list shows in the section table too, so both views work on the
    // same text.
    EXPECT_EQ(Column(f->mdlTexts, TranslatorDlg::tcText)[2], QStringLiteral("D:\\\\Temp"));
    EXPECT_FALSE(f->memText->isEnabled());
    // No message was delivered, so Escape was used up by the search box and did not close the
    // dialog.
    EXPECT_TRUE(Delivered().isEmpty());

    // The clear button does the same.
    f->edtTools->setText(QStringLiteral("Hello"));
    ASSERT_TRUE(editor->SearchView());
    f->actClearSearch->trigger();
    EXPECT_FALSE(editor->SearchView());
    EXPECT_EQ(f->edtTools->text(), QString());
}

TEST_F(LanguageEditorTest, ReloadDropsTheChangesAndShowsTheFirstSection) {
    auto editor = Open();
    TranslatorDlg *f = editor->Form();
    ClickSection(f, QStringLiteral("[General]"));
    FocusRow(f->grdTexts, 0);
    f->memText->setPlainText(QStringLiteral("Changed"));

    f->btnReload->click();

    EXPECT_FALSE(editor->Modified());
    EXPECT_EQ(f->lbSections->currentRow(), 0);
    // Compared with the pseudo-section taken after the reload, so the editor must not go on
    // pointing to a section from before it.
    EXPECT_EQ(editor->CurrentSection(), editor->Edited().PseudoSection());
    // Read from the loaded data and not the table, because the table now shows the pseudo-section
    // and not [General].
    EXPECT_EQ(editor->Edited().FindSection(QStringLiteral("[General]"))->Item(0)->Text, QStringLiteral("Hello"));
}

TEST_F(LanguageEditorTest, TheTableLayoutsAreKeptInTheirOwnFile) {
    const QString file = Root() + QStringLiteral("Config/GridRegistration/LanguageTranslotor.ini");
    // The layout file has to exist before the editor opens. It marks column 0 as visible, but the
    // flag column must still come up hidden.
    ASSERT_TRUE(TestFiles::WriteUtf16(file, Lines({"[grdTexts]", "ColumnCount=4", "Column0Visible=1",
                                                   "Column2Width=333", "Column3Width=111"})));
    auto editor = Open();
    TranslatorDlg *f = editor->Form();
    EXPECT_EQ(f->grdTexts->columnWidth(TranslatorDlg::tcText), 333);
    EXPECT_EQ(f->grdTexts->columnWidth(TranslatorDlg::tcReference), 111);
    EXPECT_TRUE(f->grdTexts->isColumnHidden(TranslatorDlg::tcFlag));

    f->grdTexts->setColumnWidth(TranslatorDlg::tcText, 222);
    // The file has no [grdSearch] section at the start, so the save on closing has to create it.
    f->grdSearch->setColumnWidth(TranslatorDlg::scText, 180);
    f->btnClose->click();

    // The file is opened after the close, which writes it. The default of 0 makes a missing key
    // fail the checks.
    const TIniFile ini(file);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("grdTexts"), QStringLiteral("Column2Width"), 0), 222);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("grdSearch"), QStringLiteral("Column3Width"), 0), 180);
}

TEST_F(LanguageEditorTest, TheCloseButtonReportsTheDialogClosedWithoutAQuestion) {
    auto editor = Open();
    // Text put into the box with no row focused belongs to no entry, so it must not count as a
    // change that closing would ask about.
    editor->Form()->memText->setPlainText(QStringLiteral("ignored: no row focused"));
    editor->Form()->btnClose->click();
    EXPECT_FALSE(editor->Form()->isVisible());
    EXPECT_TRUE(shown.empty());
    using TMessages = QList<QPair<int, int64_t>>;
    // The whole list is compared, so the closed message must arrive exactly once and with nothing
    // else beside it.
    EXPECT_EQ(Delivered(), (TMessages{{MainWindowMessage::DialogClosed, DialogIds::LanguageEditor}}));
}

} // namespace
