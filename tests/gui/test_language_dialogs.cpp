// The language dialog with its name and import dialogs, and the country and
// flag table, driven offscreen on a temporary program folder.

#include "gui/LanguageDialogs.h"

#include "common/IniFile.h"
#include "model/Parameter.h"
#include "LanguageUiFixture.h"
#include "GridClicks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>

#include <set>

namespace {

using namespace LanguageUi;
using LanguageDlg = TGUI_LanguageDlg;

// ---- Countries and flags ----------------------------------------------------

TEST(CountryTableTest, IsSortedWithFixedUniqueIndexesAndKeepsTheBuiltInFlags) {
    // Both locals carry state across the loop: the set remembers the indexes seen so far, and the
    // string holds the code of the entry before.
    std::set<int32_t> indexes;
    QString previous;
    for (const TCountryEntry &entry : CountryTable()) {
        const QString code = QString::fromLatin1(entry.Code);
        EXPECT_EQ(code.size(), 2);
        EXPECT_EQ(code, code.toUpper());
        // Strictly less, so a code listed twice fails here as well as one out of order. The first
        // entry is compared with a null string, which sorts before a two-letter code.
        EXPECT_LT(previous, code) << "not sorted at " << entry.Code;
        // insert() reports in second whether the value was new, so an index shared by two
        // countries fails at its second use.
        EXPECT_TRUE(indexes.insert(entry.ImageIndex).second) << "index used twice: " << entry.ImageIndex;
        // Zero and negative numbers stay free to mean "no country"; the lookups of -1 and 0
        // further down rely on that.
        EXPECT_GT(entry.ImageIndex, 0);
        EXPECT_FALSE(QString::fromUtf8(entry.Name).isEmpty());
        previous = code;
    }
    // What the built-in languages and existing files store.
    struct Case { const char *code; int32_t index; const char *name; } cases[] = {
        {"DE", 55, "Germany"}, {"FR", 74, "France"}, {"GB", 76, "United Kingdom"}, {"IT", 110, "Italy"},
        {"AD", 1, "Andorra"},  {"ES", 66, "Spain"},  {"EU", 68, "European Union"}, {"ZW", 245, "Zimbabwe"},
    };
    // Each pair is checked in both directions, because a language stores the number while files
    // carry the code: "IT" must give 110, and 110 must give "IT" again. Renumbering the table
    // would put other flags on languages already stored.
    for (const Case &c : cases) {
        EXPECT_EQ(FlagIndexOfCode(QString::fromLatin1(c.code)), c.index) << c.code;
        EXPECT_EQ(CountryCodeOfIndex(c.index), QString::fromLatin1(c.code)) << c.code;
        EXPECT_EQ(CountryNameOfCode(QString::fromLatin1(c.code)), QString::fromLatin1(c.name)) << c.code;
    }
    // The lookup takes an exact two-letter upper-case code. Lower case, an unknown pair, a code
    // too short or too long and an empty one give -1 instead of a near match.
    for (const char *unknown : {"gb", "XX", "G", "GBR", ""})
        EXPECT_EQ(FlagIndexOfCode(QString::fromLatin1(unknown)), -1) << unknown;
    // The numbers have gaps that must stay gaps: 77 to 79 follow GB at 76 without a country, and
    // 246 lies just above ZW at 245.
    for (int32_t none : {-1, 0, 77, 78, 79, 246})
        EXPECT_EQ(CountryCodeOfIndex(none), QString()) << none;
}

// Every country of the table has a picture in the flag package the build
// copies from.
TEST(CountryTableTest, EveryCountryHasAPictureInTheFlagPackage) {
    const QString package = QStringLiteral("/usr/share/flags/countries/16x11/");
    // GTEST_SKIP leaves the test at this point, so a machine without the package reports a skip
    // and not one failure per country.
    if (!QFileInfo(package).isDir())
        GTEST_SKIP() << "flag package not installed (./qor setup)";
    for (const TCountryEntry &entry : CountryTable()) {
        const QString code = QString::fromLatin1(entry.Code).toLower();
        // The package names its pictures by lower-case country code. EU is the exception and has
        // to be mapped by hand to its longer file name.
        const QString file = code == QStringLiteral("eu") ? QStringLiteral("europeanunion") : code;
        const QImage picture(package + file + QStringLiteral(".png"));
        // This check catches a missing or unreadable picture. A null image has width and height 0
        // and would pass both size limits below.
        EXPECT_FALSE(picture.isNull()) << entry.Code;
        // Most are 16 x 11; a few flags keep their own proportions.
        EXPECT_LE(picture.width(), 16) << entry.Code;
        EXPECT_LE(picture.height(), 12) << entry.Code;
    }
}

// The list goes from image index to country code to file name, and each of these steps can come to
// nothing. In each case the answer is a null pixmap, which draws nothing.
TEST(FlagImageListTest, ReadsThePicturesOfTheProgramFolderAndDrawsNothingWithoutOne) {
    QTemporaryDir dir;
    QImage red(16, 11, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Images/Flags"))));
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("Images/Flags/de.png"))));
    // The file exists but cannot be decoded, which is a different path from the missing picture of
    // index 76 below.
    ASSERT_TRUE(TestFiles::WriteAll(dir.filePath(QStringLiteral("Images/Flags/fr.png")), "no picture"));

    // Created after the pictures are in place, so the test does not depend on whether they are
    // read at construction or on first request.
    const TFlagImageList flags(dir.path());
    EXPECT_EQ(flags.FlagFolder(), dir.path() + QStringLiteral("/Images/Flags/"));
    // 55 is the table's index for DE, so this asks for de.png.
    const QPixmap germany = flags.Flag(55);
    ASSERT_FALSE(germany.isNull());
    EXPECT_EQ(germany.size(), QSize(16, 11));
    // PNG stores pixels without loss, so the colour can be compared exactly.
    EXPECT_EQ(germany.toImage().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_TRUE(flags.Flag(74).isNull());   // not a picture
    EXPECT_TRUE(flags.Flag(76).isNull());   // no file
    EXPECT_TRUE(flags.Flag(-1).isNull());   // no country
    EXPECT_TRUE(flags.Flag(78).isNull());   // an index no country has
}

// The temporary folder holds no pictures at all, so this also shows that a country without a flag
// still gets its item.
TEST(TerritoryBoxTest, ListsEveryCountryByNameAndSelectsByExactCode) {
    QTemporaryDir dir;
    const TFlagImageList flags(dir.path());
    TTerritoryBox box;
    box.Fill(flags);
    EXPECT_EQ(box.count(), int(CountryTable().size()));
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.SelectedImageIndex(), -1);
    // The table is sorted by code, where AD (Andorra) comes before AF. Afghanistan in first place
    // shows that the box has its own order by name, so a box position must not be used as a table
    // position.
    EXPECT_EQ(box.itemText(0), QStringLiteral("Afghanistan"));

    EXPECT_TRUE(box.SelectCode(QStringLiteral("IT")));
    EXPECT_EQ(box.currentText(), QStringLiteral("Italy"));
    EXPECT_EQ(box.SelectedCode(), QStringLiteral("IT"));
    EXPECT_EQ(box.SelectedImageIndex(), 110);
    // A code that is not found also clears the selection made before. Keeping Italy selected here
    // would attach the wrong country to a file with an unknown code.
    EXPECT_FALSE(box.SelectCode(QStringLiteral("it")));
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.SelectedCode(), QString());
}

// ---- The dialogs --------------------------------------------------------------

class LanguageDialogTest : public Fixture {
protected:
    // The environment gets a plain pointer to this object in Open(), so the fixture has to keep it
    // alive as long as a dialog uses it.
    std::unique_ptr<TCore_Parameter> parameter;
    // Collects each choice the dialog stores, in order, so a test can tell "stored once" from "not
    // stored".
    std::vector<TLanguageChoice> stored;
    // Plays the part of the saved configuration: Open() lets the dialog read from it, and storing
    // a choice overwrites it.
    TLanguageChoice configuration;
    // Stands in for the modal name dialog. While it is empty, asking for a new language yields a
    // null pointer, the same as a user who backs out.
    std::function<std::unique_ptr<TApp_Language>(QWidget *)> askNew;
    std::function<std::unique_ptr<TApp_Language>(QWidget *)> askImport;
    // The path the replaced save dialog returns; an empty string means it was cancelled.
    QString exportTarget;

    // The texts are looked up by their hexadecimal number. The tests compare messages with these
    // short strings, and a path takes the place of %s: TXT_COPY becomes "Cannot copy to " followed
    // by the target.
    QString EnglishFile() const override {
        return Lines({"[Metadata]", "Version=1", "ISO2=GB", "", "[Languages]", "0x401C|TXT_CAPTION=Languages",
                      "0x6BE|TXT_PROGRAM=Program language", "0x6BD|TXT_NODE=Languages",
                      "0x523E|TXT_IN_USE=In use as program language", "0x523F|TXT_REPORT=In use as report language",
                      "0x4065|TXT_REMOVE=Remove?", "0x5240|TXT_REPLACE=Replace %s?", "0x5241|TXT_COPY=Cannot copy to %s",
                      "0x5242|TXT_MOVE=Cannot move %s", ""});
    }
    // Holds just the two texts that the Apply test looks at after switching to German: the window
    // title and the label of the program language.
    QString GermanFile() const override {
        return Lines({"[Metadata]", "Version=1", "ISO2=DE", "", "[Languages]", "0x401C|TXT_CAPTION=Sprachen",
                      "0x6BE|TXT_PROGRAM=Programmsprache", ""});
    }

    // A language whose file is missing is left out of the dialog, so the Italian and French files
    // must exist for four rows to appear. An empty metadata section is enough, since no test here
    // reads their texts.
    void SetUp() override {
        Fixture::SetUp();
        // Every language the program brings along is installed.
        for (const char *file : {"Language_Italian.lng", "Language_French.lng"})
            ASSERT_TRUE(TestFiles::WriteUtf16(LanguagePath(QString::fromLatin1(file)), Lines({"[Metadata]", ""})));
        parameter = std::make_unique<TCore_Parameter>(Root());
        parameter->LoadFromFile(parameter->DefaultFileName());
    }

    // Replaces every question to the user by a fixture member and shows the dialog without running
    // it modally, so the test keeps control. The configuration has to be set before this call,
    // because the combo boxes are expected to show it as soon as the dialog is open.
    std::unique_ptr<TFlow_Language> Open() {
        env.ReadLanguageChoice = [this] { return configuration; };
        env.StoreLanguageChoice = [this](const TLanguageChoice &choice) {
            stored.push_back(choice);
            configuration = choice;
        };
        // Two distinct colours, so that a test can see which of them a row was given.
        env.TableLineColors = [] { return TTableLineColors{QColor(1, 1, 1), QColor(2, 2, 2)}; };
        env.Parameter = parameter.get();
        TLanguageDialogServices services;
        services.ShowMessage = [this](QWidget *, const QString &text, TMsgDlgKind kind, TMsgDlgButtons buttons) {
            return Answer(text, kind, buttons);
        };
        // The member is looked up when the question is asked, not now. A test may therefore
        // install its answer after Open(), which it must do anyway, because the answer needs the
        // dialog's flag list.
        services.AskNewLanguage = [this](QWidget *owner) { return askNew ? askNew(owner) : nullptr; };
        services.AskImportLanguage = [this](QWidget *owner) { return askImport ? askImport(owner) : nullptr; };
        services.AskExportFile = [this](QWidget *, const QString &) { return exportTarget; };
        auto dialog = std::make_unique<TFlow_Language>(env, services);
        dialog->Show();
        return dialog;
    }

    // The name dialog filled in as the user does and confirmed.
    std::unique_ptr<TApp_Language> NameDialog(QWidget *owner, const QString &name, const QString &country,
                                              const TFlagImageList &flags) {
        // Result() builds the entry from what the fields hold at that moment, so neither an event
        // loop nor a click on OK is needed.
        TFlow_LanguageName dialog(env, owner, flags, QStringLiteral("Language"), QStringLiteral("lng"));
        dialog.Form()->edtLanguage->setText(name);
        dialog.Form()->cbCountry->SelectCode(country);
        return dialog.Result();
    }
    void AnswerNew(TFlow_Language &dialog, const QString &name, const QString &country) {
        // Name and country are captured by value because callers pass temporaries. The dialog is
        // captured by reference and must outlive each use of the answer. The answer stays
        // installed, so a second AddLanguage() gets the same name and country.
        askNew = [this, &dialog, name, country](QWidget *owner) { return NameDialog(owner, name, country, dialog.Flags()); };
    }
    void AnswerImport(TFlow_Language &dialog, const QString &path) {
        askImport = [this, &dialog, path](QWidget *owner) {
            // The browse function is left empty because the path is handed straight to
            // ChooseFile().
            TFlow_ImportLanguage import(env, owner, dialog.Flags(), {});
            EXPECT_TRUE(import.ChooseFile(path));
            return import.Result();
        };
    }

    // Every cell of the column must have an item: item() returns a null pointer for a cell that
    // was not filled.
    static QStringList Column(const QStandardItemModel *model, int column) {
        QStringList cells;
        for (int row = 0; row < model->rowCount(); ++row)
            cells << model->item(row, column)->text();
        return cells;
    }
    // Takes a row of the table, not a position in the language list. The two differ as soon as an
    // entry without a file is left out of the table.
    static void FocusRow(LanguageDlg *f, int row) { f->grdLanguages->setCurrentIndex(f->mdlLanguages->index(row, 2)); }
    // Gives the position in the language list, or -1 for an unknown name. It can serve as a table
    // row as long as every entry has its file and is shown, as in the test that uses it.
    int RowOf(const QString &name) const {
        for (int i = 0; i < languages->Count(); ++i) {
            if (languages->GetItem(i)->Name == name)
                return i;
        }
        return -1;
    }
    // The whole text is returned, so comparing it before and after an action reveals any change
    // and not just one to a known key.
    QString IniText() const {
        QString text;
        TextCodec::ReadTextFile(languages->IniFileName(), text);
        return text;
    }
    // The languages a program start would find: the list read from
    // Languages.ini plus the scan of the folder.
    QStringList NamesAtNextStart() const {
        // A separate list built from disk, so the result cannot be influenced by what the running
        // dialog still holds in memory.
        TApp_LanguageList next(Root());
        next.LoadFromIni();
        next.ScanFolder();
        QStringList names;
        for (int i = 0; i < next.Count(); ++i)
            names << next.GetItem(i)->Name;
        return names;
    }
};

TEST_F(LanguageDialogTest, ShowingListsTheLanguagesAndSelectsTheConfiguredOnes) {
    // The first two values are the file indexes of the program and the report language, counted
    // from 1: 1 is Deutsch in row 0, 2 is English in row 1.
    configuration = {1, 2, 2};
    auto dialog = Open();
    LanguageDlg *f = dialog->Form();

    EXPECT_EQ(f->windowTitle(), QStringLiteral("Languages"));
    EXPECT_EQ(f->HelpIndex(), 33);
    // This column numbers the table rows from 0 and is unrelated to the file index, which starts
    // at 1.
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcNumber), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcName),
              (QStringList{"Deutsch", "English", "Italiano", QStringLiteral("Fran\u00E7ais")}));
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcFile)[1], LanguagePath(QStringLiteral("Language_English.lng")));
    // "S" marks a built-in language. One with BuiltIn off shows "U" and can be removed.
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcKind), (QStringList{"S", "S", "S", "S"}));
    // The flag's index is kept in a data role of the cell, so it can be checked although the test
    // folder has no pictures. 55 is Germany.
    EXPECT_EQ(f->mdlLanguages->item(0, LanguageDlg::lcFlag)->data(LanguageDlg::ImageIndexRole).toInt(), 55);
    // Rows take the two line colours in turn, beginning with the first.
    EXPECT_EQ(f->mdlLanguages->item(0, LanguageDlg::lcName)->background().color(), QColor(1, 1, 1));
    EXPECT_EQ(f->mdlLanguages->item(1, LanguageDlg::lcName)->background().color(), QColor(2, 2, 2));

    EXPECT_EQ(f->cbProgramLanguage->count(), 4);
    // Items in the combo boxes begin with a blank, so their text is not equal to the language's
    // name.
    EXPECT_EQ(f->cbProgramLanguage->currentText(), QStringLiteral(" Deutsch"));
    EXPECT_EQ(f->cbReportLanguage->currentText(), QStringLiteral(" English"));
    // The item's data carries the file index, here 2 for English, while its position in the box is
    // 1. What gets stored is the data, not the position.
    EXPECT_EQ(f->cbReportLanguage->currentData().toInt(), 2);

    // No row is highlighted yet, so there is nothing to remove or export, and no selection has
    // been changed that could be applied.
    for (QPushButton *b : {f->btnRemove, f->btnExport, f->btnApply, f->btnVoiceAdd})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(f->btnAdd->isEnabled());
    EXPECT_TRUE(f->btnImport->isEnabled());
    ASSERT_EQ(f->tvOptions->topLevelItemCount(), 1);
    EXPECT_EQ(f->tvOptions->topLevelItem(0)->text(0), QStringLiteral("Languages"));
    EXPECT_EQ(f->tvOptions->topLevelItem(0)->data(0, LanguageDlg::ImageIndexRole).toInt(), 41);
    EXPECT_EQ(f->pcPages->currentWidget(), f->tsLanguage);
    EXPECT_TRUE(f->chkAutoScan->isChecked());
    EXPECT_FALSE(f->chkVoiceAutoScan->isChecked());
}

// A language whose file is not in the folder cannot be used: neither the
// table nor the combo boxes offer it.
TEST_F(LanguageDialogTest, OnlyLanguagesWhoseFileIsThereAreListed) {
    // Covers a built-in language without its file. The entry "Gone" below covers an added one, and
    // Spanish is an added one whose file is there.
    ASSERT_TRUE(QFile::remove(LanguagePath(QStringLiteral("Language_Italian.lng"))));
    auto gone = std::make_unique<TApp_Language>();
    gone->Assign(QStringLiteral("Gone"), QStringLiteral("Language_Gone.lng"), 0);
    gone->BuiltIn = false;
    languages->Add(std::move(gone), true);
    auto spanish = std::make_unique<TApp_Language>();
    spanish->Assign(QStringLiteral("Spanish"), QStringLiteral("Language_Spanish.lng"), 66);
    spanish->BuiltIn = false;
    languages->Add(std::move(spanish), true);
    ASSERT_TRUE(TestFiles::WriteUtf16(LanguagePath(QStringLiteral("Language_Spanish.lng")), Lines({"[Metadata]"})));
    configuration = {3, 6, 2};  // Italiano, Spanish

    auto dialog = Open();
    LanguageDlg *f = dialog->Form();
    const QStringList present = {"Deutsch", "English", QStringLiteral("Fran\u00E7ais"), "Spanish"};
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcName), present);
    // The numbers run on without gaps although two entries are left out.
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcNumber), (QStringList{"0", "1", "2", "3"}));
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcKind), (QStringList{"S", "S", "S", "U"}));
    for (QComboBox *box : {f->cbProgramLanguage, f->cbReportLanguage}) {
        QStringList items;
        // Drops the leading blank of each item before comparing with the plain names.
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i).mid(1);
        EXPECT_EQ(items, present) << box->objectName().toStdString();
    }
    // The configured Italian has no file: nothing is selected for it.
    EXPECT_EQ(f->cbProgramLanguage->currentIndex(), -1);
    // File indexes count the entries without a file too: the built-in ones take 1 to 4, Gone 5 and
    // Spanish 6. Spanish is fourth in the box but must still yield 6.
    EXPECT_EQ(f->cbReportLanguage->currentData().toInt(), 6);

    // A row stands for the language it shows.
    FocusRow(f, 3);
    ASSERT_NE(dialog->FocusedLanguage(), nullptr);
    EXPECT_EQ(dialog->FocusedLanguage()->Name, QStringLiteral("Spanish"));
    EXPECT_TRUE(f->btnRemove->isEnabled());
    // Position 2 is Français, because Italiano is missing from the box. Its file index is 4, so 4
    // is stored and neither 2 nor 3; the report language keeps its 6.
    f->cbProgramLanguage->setCurrentIndex(2);
    f->btnApply->click();
    EXPECT_EQ(stored.back(), (TLanguageChoice{4, 6, 2}));
}

// At the dialog's default size the languages the program brings along show
// whole: no row is cut off at the bottom, and no column but the file's,
// which shows the end of its path, is cut short.
TEST_F(LanguageDialogTest, RowsAreNotCutOffAtTheDefaultSize) {
    auto dialog = Open();
    LanguageDlg *f = dialog->Form();
    // Lets pending layout and resize events run first; the sizes measured below could otherwise be
    // those from before the layout.
    QCoreApplication::processEvents();
    QTableView *grid = f->grdLanguages;
    // A ceiling on the window height, without which the rows could be made to fit simply by
    // enlarging the dialog.
    EXPECT_LE(f->FormWindow()->height(), 330);
    ASSERT_EQ(f->mdlLanguages->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const QRect cell = grid->visualRect(f->mdlLanguages->index(row, LanguageDlg::lcName));
        // The row has to leave room for the flag and a small margin around it.
        EXPECT_GE(cell.height(), TFlagImageList::Height + 3) << row;
        EXPECT_LE(cell.bottom(), grid->viewport()->height()) << row;
    }
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    int width = 0;
    for (int column : {LanguageDlg::lcNumber, LanguageDlg::lcFlag, LanguageDlg::lcName, LanguageDlg::lcFile, LanguageDlg::lcKind})
        width += grid->columnWidth(column);
    EXPECT_LE(width, grid->viewport()->width());
    // QTableView redeclares sizeHintForColumn() as protected. The cast reaches the public
    // declaration in the base class, and the virtual call still runs the table's version. The file
    // column is left out because its path may be shortened.
    for (int column : {LanguageDlg::lcNumber, LanguageDlg::lcName, LanguageDlg::lcKind})
        EXPECT_GE(grid->columnWidth(column), static_cast<QAbstractItemView *>(grid)->sizeHintForColumn(column)) << column;
    // Checked against the fixed flag size and not against the contents, since no flag pictures are
    // installed in this test.
    EXPECT_GE(grid->columnWidth(LanguageDlg::lcFlag), TFlagImageList::Width + 5);
}

TEST_F(LanguageDialogTest, FocusingALanguageEnablesExportAndRemoveOnlyForAnAddedOne) {
    auto dialog = Open();
    LanguageDlg *f = dialog->Form();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    ASSERT_TRUE(dialog->AddLanguage());

    FocusRow(f, 1);
    // Compared by address: the dialog hands out the list's own entry, not a copy of it.
    EXPECT_EQ(dialog->FocusedLanguage(), languages->GetItem(1));
    EXPECT_TRUE(f->btnExport->isEnabled());
    EXPECT_FALSE(f->btnRemove->isEnabled());
    // The added language follows the four built-in ones, so it stands in row 4.
    FocusRow(f, 4);
    EXPECT_TRUE(f->btnExport->isEnabled());
    EXPECT_TRUE(f->btnRemove->isEnabled());
    EXPECT_EQ(Column(f->mdlLanguages, LanguageDlg::lcKind)[4], QStringLiteral("U"));
}

// Export and Remove take the language highlighted in the list or none:
// after the only highlighted row is Ctrl+clicked out (clicked first or
// Ctrl+clicked in) both are off, and neither asks, copies or removes
// anything. Checked on the list, Languages.ini and the files.
TEST_F(LanguageDialogTest, ExportAndRemoveTakeOnlyTheHighlightedLanguage) {
    auto dialog = Open();
    LanguageDlg *f = dialog->Form();
    f->show();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    ASSERT_TRUE(dialog->AddLanguage());
    const int spanish = RowOf(QStringLiteral("Spanish"));
    ASSERT_GE(spanish, 0);
    // Taken after Spanish was added, so an entry dropped by mistake would change this text.
    const QString ini = IniText();
    const QString file = LanguagePath(QStringLiteral("Language_Spanish.lng"));
    exportTarget = Root() + QStringLiteral("Export/Spanish.lng");
    // With the target folder in place, an export that should not happen would succeed and leave a
    // file behind for the check below to find.
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Export")));
    // Agreement is prepared on purpose: if a confirmation did come up, it would be accepted, and
    // the wrong removal would show in the list and the files.
    answers = {mrOk, mrOk};
    shown.clear();
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
        // The second pass highlights another row and takes it out again, so that the following
        // Ctrl+click adds Spanish to an empty selection.
        if (ctrl) {
            ClickRow(f->grdLanguages, 0, 2);
            ClickRow(f->grdLanguages, 0, 2, Qt::ControlModifier);
        }
        ClickRow(f->grdLanguages, spanish, 2, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        ASSERT_EQ(SelectedRowsOf(f->grdLanguages), QList<int>{spanish});
        EXPECT_TRUE(f->btnRemove->isEnabled());
        ClickRow(f->grdLanguages, spanish, 2, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(f->grdLanguages).isEmpty());
        EXPECT_FALSE(f->btnExport->isEnabled());
        EXPECT_FALSE(f->btnRemove->isEnabled());
        // Qt keeps a row as the current index after Ctrl+click has deselected it. The focused
        // language must therefore follow the selection; going by the current index would still
        // give Spanish here.
        EXPECT_EQ(dialog->FocusedLanguage(), nullptr);
        // Called directly, because the disabled buttons would swallow a click. The methods have to
        // refuse on their own as well.
        EXPECT_FALSE(dialog->ExportLanguage());
        EXPECT_FALSE(dialog->RemoveLanguage());
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(QFileInfo::exists(exportTarget));
        EXPECT_EQ(languages->Count(), 5);
        EXPECT_EQ(IniText(), ini);
        EXPECT_TRUE(QFileInfo::exists(file));
    }
    // Highlighted again, it is exported.
    ClickRow(f->grdLanguages, spanish, 2);
    f->btnExport->click();
    EXPECT_EQ(TestFiles::ReadAll(exportTarget), TestFiles::ReadAll(file));
}

TEST_F(LanguageDialogTest, ApplyStoresTheChoiceAndRelabelsTheOpenForms) {
    auto dialog = Open();
    LanguageDlg *f = dialog->Form();
    EXPECT_EQ(f->lblProgramLanguage->text(), QStringLiteral("Program language"));

    f->cbProgramLanguage->setCurrentIndex(0);  // Deutsch
    EXPECT_TRUE(f->btnApply->isEnabled());
    // Choosing in the box changes nothing yet; the choice is stored with Apply or OK.
    EXPECT_TRUE(stored.empty());
    f->btnApply->click();

    ASSERT_EQ(stored.size(), 1u);
    // Position 0 in the box is file index 1. Just the first value changes, and the report language
    // stays at 2.
    EXPECT_EQ(stored[0], (TLanguageChoice{1, 2, 2}));
    EXPECT_EQ(ui->GetLanguageIndex(), 1);
    EXPECT_EQ(report->GetLanguageIndex(), 2);
    EXPECT_FALSE(f->btnApply->isEnabled());
    // The labels are taken from the German file at once, without closing and reopening the dialog.
    EXPECT_EQ(f->lblProgramLanguage->text(), QStringLiteral("Programmsprache"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Sprachen"));
    EXPECT_TRUE(f->isVisible());
}

TEST_F(LanguageDialogTest, OkAppliesAndCancelLeavesEverythingAsItWas) {
    using TMessages = QList<QPair<int, int64_t>>;
    // Both ways of closing must send the main window exactly this one message.
    const TMessages closed = {{MainWindowMessage::DialogClosed, DialogIds::Language}};
    {
        auto dialog = Open();
        dialog->Form()->cbReportLanguage->setCurrentIndex(3);  // Français
        dialog->Form()->btnCancel->click();
        EXPECT_TRUE(stored.empty());
        EXPECT_EQ(report->GetLanguageIndex(), 2);
        EXPECT_FALSE(dialog->Form()->isVisible());
        EXPECT_EQ(Delivered(), closed);
    }
    // Without this the message of the cancelled dialog would be counted for the second one too.
    receiver.Messages.clear();
    {
        auto dialog = Open();
        dialog->Form()->cbReportLanguage->setCurrentIndex(3);
        dialog->Form()->btnOK->click();
        ASSERT_EQ(stored.size(), 1u);
        // Position 3 in the box is Français with file index 4. The program language stays at 2.
        EXPECT_EQ(stored[0], (TLanguageChoice{2, 4, 2}));
        EXPECT_EQ(report->GetLanguageIndex(), 4);
        EXPECT_EQ(Delivered(), closed);
    }
}

TEST_F(LanguageDialogTest, AddingCopiesTheEnglishTextsAndNeverOverwrites) {
    auto dialog = Open();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    const QString spanish = LanguagePath(QStringLiteral("Language_Spanish.lng"));

    ASSERT_TRUE(dialog->AddLanguage());

    // Compared byte by byte, so the copy keeps the encoding and line ends of the English file.
    EXPECT_EQ(TestFiles::ReadAll(spanish), TestFiles::ReadAll(LanguagePath(QStringLiteral("Language_English.lng"))));
    ASSERT_EQ(languages->Count(), 5);
    const TApp_Language *added = languages->GetItem(4);
    EXPECT_EQ(added->Name, QStringLiteral("Spanish"));
    EXPECT_EQ(added->FileName, QStringLiteral("Language_Spanish.lng"));
    // The next file index after the four built-in languages.
    EXPECT_EQ(added->FileIndex, 5);
    EXPECT_EQ(added->ImageIndex, 66);
    EXPECT_FALSE(added->BuiltIn);
    // Read back from disk right after adding, which shows that the entry is saved without Apply or
    // OK. Its section is named by the entry's key.
    const TIniFile ini(languages->IniFileName());
    EXPECT_EQ(ini.ReadString(added->Key, QStringLiteral("FileName"), QString()), QStringLiteral("Language_Spanish.lng"));
    EXPECT_EQ(dialog->Form()->mdlLanguages->rowCount(), 5);

    // A second time: the file is kept as it is, another entry is added.
    ASSERT_TRUE(TestFiles::WriteUtf16(spanish, QStringLiteral("[Metadata]\r\n[S]\r\n0x1|TXT_A=translated\r\n")));
    const QByteArray translated = TestFiles::ReadAll(spanish);
    // The same answer is given again, so both entries share one file. Copying the English texts
    // over it would destroy a finished translation.
    ASSERT_TRUE(dialog->AddLanguage());
    EXPECT_EQ(TestFiles::ReadAll(spanish), translated);
    EXPECT_EQ(languages->Count(), 6);
    EXPECT_EQ(languages->GetItem(5)->FileIndex, 6);
    EXPECT_TRUE(shown.empty());

    // Without the English file nothing is added, and the user is told.
    ASSERT_TRUE(QFile::remove(LanguagePath(QStringLiteral("Language_English.lng"))));
    // A new name is needed here: the Spanish file already exists and is kept, while a Greek one
    // would first have to be copied from the missing English file.
    AnswerNew(*dialog, QStringLiteral("Greek"), QString());
    EXPECT_FALSE(dialog->AddLanguage());
    EXPECT_EQ(languages->Count(), 6);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, mkError);
}

TEST_F(LanguageDialogTest, ALanguageInUseIsNotRemoved) {
    auto dialog = Open();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    ASSERT_TRUE(dialog->AddLanguage());
    struct Case { const char *what; TCore_Language *language; const char *message; } cases[] = {
        {"program language", ui.get(), "In use as program language"},
        {"report language", report.get(), "In use as report language"},
    };
    for (const Case &c : cases) {
        shown.clear();
        // 5 is the file index of Spanish, the language in row 4 that is about to be removed.
        c.language->SetLanguage(5, false);
        FocusRow(dialog->Form(), 4);
        EXPECT_FALSE(dialog->RemoveLanguage()) << c.what;
        ASSERT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(shown[0].Text, QString::fromLatin1(c.message));
        EXPECT_EQ(shown[0].Kind, mkWarning);
        // OK is the sole button, because this is a refusal and not a question the user could
        // override.
        EXPECT_EQ(shown[0].Buttons, TMsgDlgButtons(mbOk));
        EXPECT_EQ(languages->Count(), 5) << c.what;
        EXPECT_TRUE(QFileInfo::exists(LanguagePath(QStringLiteral("Language_Spanish.lng"))));
        // Back to English, so that the second case is refused for the report language alone and
        // not because the program language still uses Spanish.
        c.language->SetLanguage(2, false);
    }
}

// A removed language must not come back at the next start: its file leaves
// the scanned folder and is kept in Languages/Removed/.
TEST_F(LanguageDialogTest, RemovingALanguageSticksAndKeepsItsFileAside) {
    auto dialog = Open();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    ASSERT_TRUE(dialog->AddLanguage());
    const QString spanish = LanguagePath(QStringLiteral("Language_Spanish.lng"));
    const QByteArray content = TestFiles::ReadAll(spanish);
    // Copied before the removal, because the entry is gone from the list afterwards while its
    // section in the ini file still has to be looked up.
    const QString key = languages->GetItem(4)->Key;

    // Cancel in the confirmation: nothing happens.
    answers = {mrCancel};
    FocusRow(dialog->Form(), 4);
    EXPECT_FALSE(dialog->RemoveLanguage());
    EXPECT_EQ(languages->Count(), 5);
    EXPECT_TRUE(QFileInfo::exists(spanish));

    FocusRow(dialog->Form(), 4);
    dialog->Form()->btnRemove->click();

    // The cancelled question was the first message and this one is the second, so no further
    // message came with the removal.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Text, QStringLiteral("Remove?"));
    EXPECT_EQ(shown[1].Kind, mkConfirmation);
    EXPECT_EQ(shown[1].Buttons, mbOk | mbCancel);
    EXPECT_EQ(languages->Count(), 4);
    EXPECT_EQ(dialog->Form()->mdlLanguages->rowCount(), 4);
    // No neighbouring row takes over the focus, so a second click on Remove cannot hit another
    // language.
    EXPECT_EQ(dialog->FocusedLanguage(), nullptr);
    EXPECT_FALSE(TIniFile(languages->IniFileName()).SectionExists(key));
    EXPECT_FALSE(QFileInfo::exists(spanish));
    EXPECT_EQ(TestFiles::ReadAll(dialog->RemovedFolder() + QStringLiteral("Language_Spanish.lng")), content);
    EXPECT_FALSE(NamesAtNextStart().contains(QStringLiteral("Spanish")));

    // Removed again later: the earlier copy stays, the new one gets a number.
    ASSERT_TRUE(dialog->AddLanguage());
    FocusRow(dialog->Form(), 4);
    ASSERT_TRUE(dialog->RemoveLanguage());
    // The first removal already left Language_Spanish.lng in that folder, so the second copy
    // becomes Language_Spanish_2.lng.
    EXPECT_TRUE(QFileInfo::exists(dialog->RemovedFolder() + QStringLiteral("Language_Spanish_2.lng")));
    EXPECT_FALSE(NamesAtNextStart().contains(QStringLiteral("Spanish")));
}

TEST_F(LanguageDialogTest, RemovingOneOfTwoEntriesOfAFileKeepsTheFileForTheOther) {
    auto dialog = Open();
    AnswerNew(*dialog, QStringLiteral("Spanish"), QStringLiteral("ES"));
    ASSERT_TRUE(dialog->AddLanguage());
    ASSERT_TRUE(dialog->AddLanguage());
    // Rows 4 and 5 are two entries for the same Language_Spanish.lng; the later one is removed.
    FocusRow(dialog->Form(), 5);
    ASSERT_TRUE(dialog->RemoveLanguage());
    EXPECT_TRUE(QFileInfo::exists(LanguagePath(QStringLiteral("Language_Spanish.lng"))));
    // Exactly one: the entry left in Languages.ini is found, and the folder scan does not add its
    // file a second time.
    EXPECT_EQ(NamesAtNextStart().count(QStringLiteral("Spanish")), 1);
}

// A language file whose name (from Languages.ini) points outside the
// language folder is never moved.
TEST_F(LanguageDialogTest, RemovingTouchesNothingOutsideTheLanguageFolder) {
    // A real file with known content, so that moving or changing it would be noticed.
    ASSERT_TRUE(TestFiles::WriteAll(Root() + QStringLiteral("Config/config.ini"), "keep"));
    auto entry = std::make_unique<TApp_Language>();
    entry->Assign(QStringLiteral("Odd"), QStringLiteral("../Config/config.ini"), 0);
    entry->BuiltIn = false;
    languages->Add(std::move(entry), true);
    auto dialog = Open();
    FocusRow(dialog->Form(), 4);
    // The entry itself may go, and the call reports success; it is just the file that must stay
    // where it is.
    ASSERT_TRUE(dialog->RemoveLanguage());
    EXPECT_EQ(TestFiles::ReadAll(Root() + QStringLiteral("Config/config.ini")), QByteArray("keep"));
}

TEST_F(LanguageDialogTest, ImportingCopiesTheFileAndTakesItsCountry) {
    const QString source = Root() + QStringLiteral("Download/Language_Sardo.lng");
    ASSERT_TRUE(TestFiles::WriteUtf16(source, QStringLiteral("[Metadata]\r\nISO2=IT\r\n\r\n[S]\r\n0x1|TXT_A=Sardu\r\n")));
    auto dialog = Open();
    AnswerImport(*dialog, source);

    dialog->Form()->btnImport->click();

    ASSERT_EQ(languages->Count(), 5);
    const TApp_Language *imported = languages->GetItem(4);
    // The name is cut out of the file name: "Language_" and ".lng" are dropped from
    // Language_Sardo.lng.
    EXPECT_EQ(imported->Name, QStringLiteral("Sardo"));
    EXPECT_EQ(imported->FileName, QStringLiteral("Language_Sardo.lng"));
    // 110 is the index for IT, the ISO2 code in the metadata of the imported file.
    EXPECT_EQ(imported->ImageIndex, 110);
    EXPECT_EQ(imported->FileIndex, 5);
    EXPECT_FALSE(imported->BuiltIn);
    EXPECT_EQ(TestFiles::ReadAll(LanguagePath(QStringLiteral("Language_Sardo.lng"))), TestFiles::ReadAll(source));
    // No file of that name was in the language folder, so there was nothing to ask about.
    EXPECT_TRUE(shown.empty());
}

// Importing onto the name of a language file that exists asks first; "no"
// copies nothing and adds nothing, "yes" replaces the file.
TEST_F(LanguageDialogTest, ImportingOntoAnExistingFileAsksBeforeReplacingIt) {
    const QString source = Root() + QStringLiteral("Download/Language_German.lng");
    ASSERT_TRUE(TestFiles::WriteUtf16(source, QStringLiteral("[Metadata]\r\nISO2=AT\r\n\r\n[S]\r\n0x1|TXT_A=Servus\r\n")));
    const QString target = LanguagePath(QStringLiteral("Language_German.lng"));
    // The bytes from before, to prove that "no" leaves the German file untouched.
    const QByteArray before = TestFiles::ReadAll(target);
    auto dialog = Open();
    AnswerImport(*dialog, source);

    answers = {mrNo};
    EXPECT_FALSE(dialog->ImportLanguage());
    ASSERT_EQ(shown.size(), 1u);
    // The question names the full path of the file that would be lost, put in place of %s.
    EXPECT_EQ(shown[0].Text, QStringLiteral("Replace ") + target + u'?');
    EXPECT_EQ(shown[0].Kind, mkConfirmation);
    EXPECT_EQ(shown[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(TestFiles::ReadAll(target), before);
    EXPECT_EQ(languages->Count(), 4);

    answers = {mrYes};
    EXPECT_TRUE(dialog->ImportLanguage());
    EXPECT_EQ(TestFiles::ReadAll(target), TestFiles::ReadAll(source));
    // The built-in Deutsch entry stays, and the import adds one of its own that names the same
    // file.
    EXPECT_EQ(languages->Count(), 5);
}

TEST_F(LanguageDialogTest, ImportingAFileThatCannotBeCopiedAddsNothingAndSaysSo) {
    const QString source = Root() + QStringLiteral("Download/Language_Sardo.lng");
    ASSERT_TRUE(TestFiles::WriteUtf16(source, QStringLiteral("[S]\r\n")));
    auto dialog = Open();
    AnswerImport(*dialog, source);
    // A folder stands where the file would go.
    ASSERT_TRUE(QDir().mkpath(LanguagePath(QStringLiteral("Language_Sardo.lng"))));
    // The folder counts as something that exists under that name, so the replace question comes
    // first. Answering yes leads on to the copy, which then fails.
    answers = {mrYes};
    EXPECT_FALSE(dialog->ImportLanguage());
    // First the question, then the error.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].Kind, mkError);
    EXPECT_EQ(shown[1].Text, QStringLiteral("Cannot copy to ") + LanguagePath(QStringLiteral("Language_Sardo.lng")));
    EXPECT_EQ(languages->Count(), 4);
}

TEST_F(LanguageDialogTest, ExportingCopiesTheFocusedLanguagesFile) {
    auto dialog = Open();
    FocusRow(dialog->Form(), 0);
    exportTarget = Root() + QStringLiteral("Export/Deutsch.lng");
    // An export over an existing file replaces it. The message count further down also shows that
    // this dialog does not ask about it.
    ASSERT_TRUE(TestFiles::WriteAll(exportTarget, "older export"));

    dialog->Form()->btnExport->click();
    EXPECT_EQ(TestFiles::ReadAll(exportTarget), TestFiles::ReadAll(LanguagePath(QStringLiteral("Language_German.lng"))));

    exportTarget = Root() + QStringLiteral("No such folder/x/Deutsch.lng");
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("No such folder")));
    // With a plain file named x, no folder of that name can be created, so the target cannot be
    // written.
    ASSERT_TRUE(TestFiles::WriteAll(Root() + QStringLiteral("No such folder/x"), "a file, not a folder"));
    EXPECT_FALSE(dialog->ExportLanguage());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, mkError);

    exportTarget.clear();  // the save dialog cancelled
    EXPECT_FALSE(dialog->ExportLanguage());
    // Still the one error from before: a cancelled export ends without a message.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(LanguageDialogTest, TheAutoScanCheckBoxesAreSavedAtOnce) {
    auto dialog = Open();
    // Neither Apply nor OK is clicked in this test; toggling a box must be enough to write the
    // setting.
    dialog->Form()->chkAutoScan->setChecked(false);
    dialog->Form()->chkVoiceAutoScan->setChecked(true);
    EXPECT_FALSE(parameter->AutoScanLanguage);
    const TIniFile ini(parameter->DefaultFileName());
    // The default passed is the opposite of the expected value, here and in the next check, so a
    // key missing from the file would fail and not pass by accident.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("AutoScan"), QStringLiteral("Language"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("AutoScan"), QStringLiteral("Voice"), false));
}

// ---- The name and import dialogs ---------------------------------------------

TEST_F(LanguageDialogTest, TheNameDialogBuildsASafeFileNameAndWantsAName) {
    struct Case { const char *prefix; const char *name; const char *fileName; } cases[] = {
        {"Language", "Spanish", "Language_Spanish.lng"},
        {"Language", "Espa\xC3\xB1ol", "Language_Espa\xC3\xB1ol.lng"},
        {"Language", "../../Config/x", "Language_.._.._Config_x.lng"},
        {"Language", "a\\b:c*d?e\"f<g>h|i", "Language_a_b_c_d_e_f_g_h_i.lng"},
        {"", "Spanish", "Spanish.lng"},
    };
    for (const Case &c : cases) {
        // Slashes, backslashes and the characters : * ? " < > | each become an underscore, while
        // dots and accented letters stay. "../../Config/x" thus turns into one plain name that
        // cannot lead out of the language folder. Without a prefix the joining underscore is
        // dropped too.
        EXPECT_EQ(TFlow_LanguageName::FileNameFor(QString::fromUtf8(c.prefix), QString::fromUtf8(c.name),
                                                  QStringLiteral("lng")),
                  QString::fromUtf8(c.fileName))
            << c.name;
    }

    const TFlagImageList flags(Root());
    TFlow_LanguageName dialog(env, nullptr, flags, QStringLiteral("Language"), QStringLiteral("lng"));
    TGUI_LanguageNameDlg *f = dialog.Form();
    // The English test file has no text with this number, and a missing text shows as its number.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("0x1130"));
    EXPECT_FALSE(f->btnOK->isEnabled());
    EXPECT_EQ(f->cbCountry->currentIndex(), -1);
    // A name made of blanks counts as no name.
    f->edtLanguage->setText(QStringLiteral("   "));
    EXPECT_FALSE(f->btnOK->isEnabled());
    f->edtLanguage->setText(QStringLiteral("Greek"));
    EXPECT_TRUE(f->btnOK->isEnabled());
    EXPECT_EQ(f->edtFileName->text(), QStringLiteral("Language_Greek.lng"));

    auto entry = dialog.Result();
    EXPECT_EQ(entry->Name, QStringLiteral("Greek"));
    EXPECT_EQ(entry->FileName, QStringLiteral("Language_Greek.lng"));
    EXPECT_EQ(entry->ImageIndex, -1);  // no country: no flag
    // The entry is not in the list yet; the index is assigned when it is added, as with the 5 that
    // Spanish gets.
    EXPECT_EQ(entry->FileIndex, -1);
    EXPECT_FALSE(entry->BuiltIn);
    f->cbCountry->SelectCode(QStringLiteral("GR"));
    // Each call builds a new entry from the current fields, so the country chosen after the first
    // call is included.
    EXPECT_EQ(dialog.Result()->ImageIndex, 90);
}

TEST_F(LanguageDialogTest, TheImportDialogTakesNameAndCountryFromTheChosenFile) {
    const TFlagImageList flags(Root());
    // The second dot is deliberate: the suggested name ends at the first dot and is "Catalan",
    // while the file name keeps its ".v2".
    const QString withCountry = Root() + QStringLiteral("In/Language_Catalan.v2.lng");
    const QString withoutCountry = Root() + QStringLiteral("In/Language_Basque.lng");
    const QString eightBit = Root() + QStringLiteral("In/Language_Old.lng");
    ASSERT_TRUE(TestFiles::WriteUtf16(withCountry, QStringLiteral("[Metadata]\r\nISO2=AD\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(withoutCountry, QStringLiteral("[Metadata]\r\nVersion=1\r\n")));
    // The accented letters are single bytes here, unlike the UTF-16 of the other files, to test
    // reading an older encoding.
    ASSERT_TRUE(TestFiles::WriteAll(eightBit, "[Metadata]\r\nISO2=FR\r\n[S]\r\n0x1|TXT_A=\xE9t\xE9\r\n"));
    const QByteArray eightBitBytes = TestFiles::ReadAll(eightBit);

    {
        QStringList asked;
        // Records the path that is offered as a starting point. The list is captured by reference
        // and declared before the dialog, so it outlives it.
        TFlow_ImportLanguage dialog(env, nullptr, flags, [&](QWidget *, const QString &preset) {
            asked << preset;
            return withCountry;
        });
        TGUI_ImportLanguageDlg *f = dialog.Form();
        EXPECT_FALSE(f->edtLanguage->isEnabled());
        EXPECT_FALSE(f->cbCountry->isEnabled());
        EXPECT_FALSE(f->btnOK->isEnabled());
        // Without a chosen file there is no entry to return, so callers must be ready for a null
        // pointer.
        EXPECT_EQ(dialog.Result(), nullptr);
        // A path that does not exist is refused, and the dialog stays as locked as before.
        EXPECT_FALSE(dialog.ChooseFile(Root() + QStringLiteral("In/missing.lng")));
        EXPECT_FALSE(f->btnOK->isEnabled());

        f->actBrowse->trigger();
        // The preset is empty, so the refused missing.lng was not remembered as the chosen file.
        EXPECT_EQ(asked, QStringList{QString()});
        EXPECT_TRUE(f->btnOK->isEnabled());
        EXPECT_EQ(f->edtFileName->text(), withCountry);
        EXPECT_EQ(f->edtLanguage->text(), QStringLiteral("Catalan"));
        EXPECT_EQ(f->cbCountry->SelectedCode(), QStringLiteral("AD"));
        auto entry = dialog.Result();
        EXPECT_EQ(entry->FileName, QStringLiteral("Language_Catalan.v2.lng"));
        // The full path is kept beside the bare file name, because the copy needs to know where
        // the file comes from.
        EXPECT_EQ(entry->SourcePath, withCountry);
        EXPECT_EQ(entry->ImageIndex, 1);
        EXPECT_FALSE(entry->BuiltIn);

        // Another file: the name the user has is kept, the country follows
        // the file.
        ASSERT_TRUE(dialog.ChooseFile(withoutCountry));
        EXPECT_EQ(f->edtLanguage->text(), QStringLiteral("Catalan"));
        // This file has no ISO2 entry, so Andorra from the previous file must be cleared and not
        // carried over.
        EXPECT_EQ(f->cbCountry->currentIndex(), -1);
        EXPECT_EQ(dialog.Result()->ImageIndex, -1);
    }
    {
        TFlow_ImportLanguage dialog(env, nullptr, flags, {});
        ASSERT_TRUE(dialog.ChooseFile(eightBit));
        // The country is found although the file is not UTF-16.
        EXPECT_EQ(dialog.Form()->cbCountry->SelectedCode(), QStringLiteral("FR"));
        EXPECT_EQ(TestFiles::ReadAll(eightBit), eightBitBytes);  // read, not converted
    }
}

} // namespace
