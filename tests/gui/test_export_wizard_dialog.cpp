// The export wizard driven headless by its controls' names over a populated
// program folder: the page flow and box rules as the user meets them, real
// CSV and archive exports into the program's Export/ folder, the
// championship page, a run that is closed, cancelled or fails, and the
// folder dialog.

#include "EnglishFormsFixture.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "exchange/ExportFixture.h"

#include "exchange/DataExport.h"
#include "exchange/DataManager.h"
#include "exchange/ExportFactory.h"
#include "exchange/GridData.h"
#include "gui/exchange/DataExport.h"
#include "gui/exchange/FolderDialog.h"
#include "model/Championship.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "race/RaceConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two distinct colours that the wizard can get solely through env.TableLineColors. The
// championship test looks for the first one in row 0 of its table.
const QColor kLine1(0x11, 0x22, 0x33);
const QColor kLine2(0x44, 0x55, 0x66);

// Each test gets a fresh populated program and a wizard context pointing into it. SetUp does not
// create the wizard, so a test can still add data or folders before it calls Open.
class ExportWizardDialog : public TEnglishFormsFixture {
protected:
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The pointers below are taken after the program is populated. They stay owned by the
        // program, and env just borrows them.
        program.Populate();
        env.MasterData = program.masterData.get();
        env.Parameter = program.parameter.get();
        env.TableLineColors = [] {
            TTableLineColors colors;
            colors.Line1 = kLine1;
            colors.Line2 = kLine2;
            return colors;
        };
        // The wizard works on the same data manager that the tests reach through
        // program.Manager(), which lets them wrap its progress event and read its last error.
        context.DataManager = &program.Manager();
        context.Services = program.services;
    }
    void TearDown() override {
        // The wizard goes before the program it points into. The folder chooser is set through a
        // free function and outlives the test body, so it is cleared as well: the tests' choosers
        // refer to local variables that no longer exist by now.
        wizard.reset();
        SetFolderChooser({});
    }

    // The form belongs to the wizard; the raw pointer is good until wizard is reset or replaced.
    void Open() {
        wizard = std::make_unique<TFlow_DataExport>(env, context);
        wizard->Show();
        form = wizard->Form();
        ASSERT_NE(form, nullptr);
    }

    // The default type is enough for questions any widget can answer, such as isEnabled or
    // isHidden; the typed form is needed for texts, ticks and lists.
    template <class T = QWidget>
    T *Control(const char *name) {
        return ControlOf<T>(*form, name);
    }
    // Qt ignores click() on a disabled button, and the test would then fail somewhere later on the
    // wrong page. The assertion reports the button and the page at once.
    void Click(const char *name) {
        QPushButton *button = Control<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name << " on page " << wizard->Page();
        button->click();
    }
    // Clicks the box instead of setting its state, so the wizard receives the same signals as from
    // a user. A click toggles, hence the comparison first: a box already in the wanted state is
    // left alone.
    void Check(const char *name, bool on = true) {
        QCheckBox *box = Control<QCheckBox>(name);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled()) << name;
        if (box->isChecked() != on)
            box->click();
    }
    // The second file format chosen, then Next up to the Export page with
    // every other choice as it stands.
    void ToExportPageWithSecondFormat() {
        // The three steps lead from page 0 over 2 (kind of data) and 3 (columns) to 5 (the run).
        // It has to start on page 0.
        Control<QRadioButton>("rbExportType2")->click();
        Click("btnNext");
        Click("btnNext");
        Click("btnNext");
    }
    bool Enabled(const char *name) { return Control(name)->isEnabled(); }
    bool Checked(const char *name) { return Control<QCheckBox>(name)->isChecked(); }
    QString Label(const char *name) { return Control<QLabel>(name)->text(); }
    int ShownPage() { return Control<QStackedWidget>("cxPageControl")->currentIndex(); }
    QString EnglishText(int id) { return form->GetText(id); }

    QStringList ExportFiles() {
        return QDir(program.ExportFolder()).entryList(QDir::Files, QDir::Name);
    }
    // Every entry of a check list and whether it is ticked.
    static std::vector<std::pair<QString, bool>> Entries(const QListWidget *list) {
        std::vector<std::pair<QString, bool>> entries;
        for (int i = 0; i < list->count(); ++i)
            entries.emplace_back(list->item(i)->text(), list->item(i)->checkState() == Qt::Checked);
        return entries;
    }

    // Wraps the chain's progress event the wizard wired: the wizard's own
    // handler first, then the test's.
    void DuringRun(std::function<void()> action) {
        TExportFactory &factory = program.Manager().ExportFactory();
        // Copied before the event is replaced. Calling factory.OnProgress from within the new
        // handler would call itself without end.
        TExportFactory::TProgressEvent wired = factory.OnProgress;
        ASSERT_TRUE(bool(wired));
        factory.OnProgress = [wired, action](int32_t position, int32_t maximum) {
            wired(position, maximum);
            action();
        };
    }

    // Declared before the wizard, so it is destroyed after it even when TearDown did not get that
    // far.
    TExportProgram program;
    TExchangeContext context;
    std::unique_ptr<TFlow_DataExport> wizard;
    TGUI_DataExportDlg *form = nullptr;
};

} // namespace

TEST_F(ExportWizardDialog, OpensOnTheFormatPageAsTheFormWasMade) {
    Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Data Export"));
    EXPECT_EQ(wizard->DialogId(), 9);
    EXPECT_EQ(wizard->DialogGroup(), 3);
    // Only a running wizard keeps its window usable while the main window
    // is disabled: an idle one must not start a second run meanwhile.
    EXPECT_FALSE(form->property("runsExchangeJob").toBool());
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_TRUE(Control<QRadioButton>("rbExportType3")->isChecked());
    // The number in a button's name is not the format value, although the two agree for this one.
    EXPECT_EQ(wizard->Job().Format, 3);
    EXPECT_EQ(Control<QLineEdit>("edtExportDirectory")->text(), program.ExportFolder());
    // The target folder exists: Next; Close only here.
    EXPECT_TRUE(Enabled("btnNext"));
    EXPECT_FALSE(Enabled("btnBack"));
    EXPECT_FALSE(Enabled("btnExport"));
    EXPECT_TRUE(Enabled("btnCancel"));
    EXPECT_FALSE(Control("btnClose")->isHidden());
    EXPECT_EQ(Label("lExportState"), QStringLiteral("Ready"));
    EXPECT_EQ(Label("lFileCount"), QStringLiteral("0"));
    EXPECT_EQ(Label("lFileName"), QStringLiteral("-"));
    for (int n = 1; n <= 12; ++n) {
        const QByteArray name = "rbExportScheme" + QByteArray::number(n);
        // That leaves 1, 2, 3, 6, 7 and 11 to choose from.
        EXPECT_EQ(Control(name.constData())->isEnabled(), !(n == 4 || n == 5 || n == 8 || n == 9 || n == 10 || n == 12))
            << name.constData();
    }
    EXPECT_TRUE(Enabled("cbChampionship"));
    EXPECT_TRUE(Enabled("cbEventData"));
    // Hidden altogether, while the boxes below stay visible but disabled.
    EXPECT_TRUE(Control("cbEventLog")->isHidden());
    for (const char *name : {"cbRule", "cbTeam", "cbBlock", "cbTransponder"}) {
        EXPECT_FALSE(Enabled(name)) << name;
        EXPECT_FALSE(Checked(name)) << name;
    }
    // Every text id of the form has its English text.
    for (QObject *child : form->findChildren<QObject *>()) {
        const int id = TextIdOf(child);
        if (id) {
            EXPECT_FALSE(form->GetText(id).startsWith(QStringLiteral("0x"))) << child->objectName().toStdString();
        }
    }
}

TEST_F(ExportWizardDialog, FormatAndDataKindButtonsSetTheJob) {
    Open();
    // Types 1 and 2 give 0 and 1, but types 3 and 4 are crossed: rbExportType4 gives 2 and
    // rbExportType3 gives 3.
    const std::vector<std::pair<const char *, int>> formats = {
        {"rbExportType1", 0}, {"rbExportType2", 1}, {"rbExportType4", 2}, {"rbExportType3", 3}};
    for (const auto &[name, format] : formats) {
        Control<QRadioButton>(name)->click();
        EXPECT_EQ(wizard->Job().Format, format) << name;
    }
    Control<QRadioButton>("rbExportType4")->click();
    Click("btnNext");
    ASSERT_EQ(ShownPage(), 2);
    // Clubs: kind 6 and its columns; then persons and drivers, kind 5.
    const int personColumns = Control<QListWidget>("clbFields")->count();
    Control<QRadioButton>("rbExportScheme3")->click();
    EXPECT_FALSE(Control<QRadioButton>("rbExportScheme1")->isChecked());
    EXPECT_EQ(wizard->Job().ExportKind, 6);
    // The list mirrors the columns of the export grid, which change together with the chosen kind.
    EXPECT_EQ(Control<QListWidget>("clbFields")->count(), program.ExportGrid().Columns().Count());
    EXPECT_NE(Control<QListWidget>("clbFields")->count(), personColumns);
    Control<QRadioButton>("rbExportScheme11")->click();
    EXPECT_EQ(wizard->Job().ExportKind, 5);
    EXPECT_EQ(Control<QListWidget>("clbFields")->count(), program.ExportGrid().Columns().Count());
    Click("btnNext");
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 5);
    // Back returns to the page this path came from, which is 3 here; after a championship it is 4,
    // and after add-on data 1.
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 3);
}

TEST_F(ExportWizardDialog, AFolderThatIsGoneKeepsNextDisabledOnTheFirstTwoPages) {
    const QString gone = Root() + QStringLiteral("gone/");
    ASSERT_TRUE(QDir().mkpath(gone));
    Open();
    // Replaces the folder dialog by a function that returns the folder at once, so nothing modal
    // opens.
    SetFolderChooser([&](const TFolderRequest &) { return gone; });
    form->actChooseFolder->trigger();
    EXPECT_EQ(wizard->Job().TargetFolder(), gone);
    Click("btnNext");
    Check("cbAddOnData");
    // Proves that the box alone is enough for Next while the folder exists. The later disabled
    // state can then come from the missing folder and nothing else.
    EXPECT_TRUE(Enabled("btnNext"));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // Deleting the folder sends the wizard no signal. Toggling the box makes it work out its
    // buttons again, and it ends with the same part chosen as before.
    Check("cbAddOnData", false);
    Check("cbAddOnData", true);
    EXPECT_FALSE(Enabled("btnNext"));
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_FALSE(Enabled("btnNext"));
}

TEST_F(ExportWizardDialog, AddOnDataAloneLeadsToTheRunPageAndBack) {
    Open();
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 1);
    EXPECT_FALSE(Enabled("btnNext"));  // no part yet
    EXPECT_TRUE(Control("btnClose")->isHidden());
    Check("cbAddOnData");
    EXPECT_TRUE(wizard->Job().Part(TArchivePart::AddOnData).Enabled);
    // Add-on data has nothing further to choose, so Next goes from page 1 straight to 5, and Back
    // takes the same way.
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 5);
    EXPECT_TRUE(Enabled("btnExport"));
    EXPECT_FALSE(Enabled("btnNext"));
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 1);
    // Cancel shows page 0.
    Click("btnCancel");
    EXPECT_EQ(ShownPage(), 0);
}

TEST_F(ExportWizardDialog, PartBoxesWriteTheirFlagsIntoTheJob) {
    Open();
    Click("btnNext");
    Check("cbConfiguration");
    // Ticking the configuration brings the report templates along and makes their box usable.
    EXPECT_TRUE(Checked("cbReportTemplates"));
    EXPECT_TRUE(Enabled("cbReportTemplates"));
    EXPECT_TRUE(wizard->Job().Configuration);
    EXPECT_TRUE(wizard->Job().Part(TArchivePart::ReportTemplates).Enabled);
    EXPECT_TRUE(Enabled("btnNext"));
    Check("cbMasterData");
    EXPECT_TRUE(wizard->Job().Part(TArchivePart::MasterData).Enabled);
    // Master data on one side and championship or event data on the other exclude each other; the
    // boxes of the other side are disabled.
    EXPECT_FALSE(Enabled("cbChampionship"));
    EXPECT_FALSE(Enabled("cbEventData"));
    // Takes back what it brought along, the templates. The master data stay ticked until the next
    // step, which then leaves no part and disables Next.
    Check("cbConfiguration", false);
    EXPECT_FALSE(Checked("cbReportTemplates"));
    EXPECT_FALSE(Enabled("cbReportTemplates"));
    EXPECT_FALSE(wizard->Job().Part(TArchivePart::ReportTemplates).Enabled);
    Check("cbMasterData", false);
    EXPECT_FALSE(Enabled("btnNext"));
    // Without master data a championship or the event can be chosen again.
    EXPECT_TRUE(Enabled("cbChampionship"));
    EXPECT_TRUE(Enabled("cbEventData"));
}

TEST_F(ExportWizardDialog, TableBoxesAndEverySectionOfSeventy) {
    // 70 sections more, one on an Open/Promo rule combining two of them,
    // one on a rule of type 3, one without rule.
    std::vector<uint32_t> added;
    for (int i = 0; i < 70; ++i)
        added.push_back(program.Add<TQOR_Section>([&](TQOR_Section &s) {
            // Padded to two digits, so sorting by name gives the numeric order: Klasse 01 to
            // Klasse 70, with added[0] being Klasse 01.
            s.SetName(QStringLiteral("Klasse %1").arg(i + 1, 2, 10, QLatin1Char('0')));
            s.SetCode(QStringLiteral("K%1").arg(i + 1));
            s.SetRuleId(program.keys.rules[0]);
        }));
    const uint32_t openRule = program.Add<TQOR_Rule>([&](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("Open"));
        r.SetType(4);
        // Slots 1 and 2 take Klasse 04 and Klasse 06. Neither is ticked later, so their keys can
        // reach the job through this rule alone.
        r.SetCombinedSectionKey(1, added[3]);
        r.SetCombinedSectionKey(2, added[5]);
    });
    const uint32_t type3Rule = program.Add<TQOR_Rule>([&](TQOR_Rule &r) {
        r.SetRuleName(QStringLiteral("Linked"));
        r.SetType(3);
        // A single combined section, Klasse 08, for the rule of type 3.
        r.SetCombinedSectionKey(1, added[7]);
    });
    const uint32_t open = program.Add<TQOR_Section>([&](TQOR_Section &s) {
        s.SetName(QStringLiteral("ZZ Open"));
        s.SetRuleId(openRule);
    });
    const uint32_t linked = program.Add<TQOR_Section>([&](TQOR_Section &s) {
        s.SetName(QStringLiteral("ZZ Linked"));
        s.SetRuleId(type3Rule);
    });
    const uint32_t noRule = program.Add<TQOR_Section>([&](TQOR_Section &s) { s.SetName(QStringLiteral("ZZ Ohne")); });
    // The added records have to be in the loaded master data before the wizard opens, because its
    // section list is compared with that data.
    program.ReloadMasterData();
    const int sectionCount = program.masterData->Sections().Count();
    // 73 sections were added here, so 75 also demands at least two from the populated program.
    ASSERT_GE(sectionCount, 75);

    Open();
    Click("btnNext");
    Check("cbMasterData");
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 6);
    EXPECT_FALSE(Enabled("btnNext"));
    EXPECT_FALSE(Enabled("cbPilot"));
    // Choosing the sections ticks the persons too and frees their box; unticking the sections
    // below undoes both.
    Check("cbSection");
    EXPECT_TRUE(Checked("cbPilot"));
    EXPECT_TRUE(Enabled("cbPilot"));
    EXPECT_FALSE(Enabled("cbRule"));
    EXPECT_TRUE(Enabled("btnNext"));
    Check("cbSection", false);
    EXPECT_FALSE(Checked("cbPilot"));
    EXPECT_FALSE(Enabled("cbPilot"));
    EXPECT_FALSE(Enabled("btnNext"));
    Check("cbHost");
    // The host brings its tracks along in the same way.
    EXPECT_TRUE(Checked("cbTrack"));
    Click("btnDeselectOptions");
    EXPECT_FALSE(Checked("cbHost"));
    EXPECT_FALSE(Checked("cbTrack"));
    EXPECT_FALSE(Enabled("btnNext"));
    Click("btnSelectOptions");
    for (const char *name : {"cbSection", "cbPilot", "cbHost", "cbTrack", "cbClub"})
        EXPECT_TRUE(Checked(name)) << name;
    Click("btnNext");
    // Five ticked boxes become eight tables. The comparison includes the order, so a reordered
    // list fails as well.
    EXPECT_EQ(wizard->Job().SelectedTables,
              (QStringList{"sections", "users", "user_adds", "host", "track", "g_scheme", "record", "clubs"}));

    // Every master section is listed, all ticked.
    EXPECT_EQ(ShownPage(), 7);
    QListWidget *sections = Control<QListWidget>("clbSections");
    ASSERT_EQ(sections->count(), sectionCount);
    for (const auto &[name, ticked] : Entries(sections))
        EXPECT_TRUE(ticked) << name.toStdString();
    EXPECT_TRUE(Enabled("btnNext"));
    Click("btnDeselectItems");
    EXPECT_FALSE(Enabled("btnNext"));
    Click("btnSelectItems");
    EXPECT_TRUE(Enabled("btnNext"));
    // Starts from an empty choice, so the keys in the job come from the four entries ticked next.
    Click("btnDeselectItems");

    // Tick the Open, the linked, the rule-less and the last added section.
    auto tick = [&](uint32_t key) {
        const TQOR_Section *section = program.masterData->Sections().FindByKey(key);
        ASSERT_NE(section, nullptr);
        const QString name = section->GetDisplayName(*program.parameter);
        const QList<QListWidgetItem *> items = sections->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        items.first()->setCheckState(Qt::Checked);
    };
    // Ticked in another order than the list has, to show that the job follows the list and not the
    // clicks.
    tick(open);
    tick(linked);
    tick(noRule);
    tick(added[69]);
    EXPECT_TRUE(Enabled("btnNext"));
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 5);
    // In list order (sorted by name): "Klasse 70" before the "ZZ" ones.
    EXPECT_EQ(wizard->Job().SelectedSectionKeys,
              (QList<uint32_t>{added[69], added[7], linked, added[3], added[5], open}));
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 7);
}

TEST_F(ExportWizardDialog, ExportsAPersonsCsvWithTheTickedColumns) {
    // Has to exist before the run: it stands in for the message boxes and records them in Shown,
    // so the closing message does not wait for a user.
    TMessageBoxAnswers boxes;
    Open();
    Control<QRadioButton>("rbExportType2")->click();
    EXPECT_EQ(wizard->Job().Format, 1);
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 2);
    EXPECT_TRUE(Control<QRadioButton>("rbExportScheme1")->isChecked());
    EXPECT_EQ(wizard->Job().ExportKind, 3);
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 3);
    QListWidget *fields = Control<QListWidget>("clbFields");
    // A reference to the live columns, so the marks can be checked right after a tick changes.
    const TFieldNames &columns = program.ExportGrid().Columns();
    ASSERT_EQ(fields->count(), columns.Count());
    ASSERT_GT(fields->count(), 3);
    for (int i = 0; i < fields->count(); ++i) {
        EXPECT_EQ(fields->item(i)->text(), columns.Get(i)->Name);
        EXPECT_EQ(fields->item(i)->checkState(), Qt::Checked);
    }
    // Unticking every column disables Next; the marks follow the ticks.
    for (int i = 0; i < fields->count(); ++i)
        fields->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Enabled("btnNext"));
    for (int i = 0; i < fields->count(); ++i)
        fields->item(i)->setCheckState(Qt::Checked);
    const QString dropped = fields->item(2)->text();
    fields->item(2)->setCheckState(Qt::Unchecked);
    // The mark changes with the tick itself, not first when the page is left.
    EXPECT_FALSE(columns.Get(2)->Export);
    EXPECT_TRUE(Enabled("btnNext"));
    Click("btnNext");
    EXPECT_EQ(ShownPage(), 5);
    // Going back and forth once must not lose the choice of columns; the header checked below was
    // written after this detour.
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 3);
    Click("btnNext");

    // The click returns when the export is over, so the results can be checked without waiting.
    Click("btnExport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("The export has been completed."));
    // Back to the start for the next export.
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_FALSE(wizard->Running());
    EXPECT_TRUE(Enabled("btnNext"));

    const QStringList files = ExportFiles();
    ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
    EXPECT_TRUE(files.first().endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) << files.first().toStdString();
    QFile file(program.ExportFolder() + files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoded by the program's own codec and not read as plain bytes, because one of the names
    // expected below contains an umlaut.
    const QString text = TextCodec::DecodeTextFile(file.readAll());
    // The part before the first line break, which is the line of column names.
    const QString header = text.section(QStringLiteral("\r\n"), 0, 0);
    EXPECT_TRUE(header.contains(fields->item(0)->text())) << header.toStdString();
    // The column unticked above must be missing from the file while its neighbour is there.
    EXPECT_FALSE(header.contains(dropped)) << header.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ahrens")));
    EXPECT_TRUE(text.contains(QStringLiteral("Gärtner")));
}

TEST_F(ExportWizardDialog, ExportsAMasterDataArchive) {
    TMessageBoxAnswers boxes;
    Open();
    Click("btnNext");
    Check("cbMasterData");
    Click("btnNext");
    Click("btnSelectOptions");
    Click("btnNext");
    // Leaves the section page with its initial ticks, which cover the whole list; the count of
    // keys below relies on that. The pages passed are 0, 1, 6, 7 and 5.
    Click("btnNext");
    ASSERT_EQ(ShownPage(), 5);
    EXPECT_EQ(wizard->Job().SelectedSectionKeys.size(), program.masterData->Sections().Count());
    Click("btnExport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("The export has been completed."));
    const QStringList files = ExportFiles();
    ASSERT_EQ(files.size(), 1) << files.join(u',').toStdString();
    EXPECT_TRUE(files.first().endsWith(QStringLiteral(".arv"))) << files.first().toStdString();
    // The archive is opened and its entries looked up, since a file with the right ending could
    // still be empty.
    TArchiveView archive(program.ExportFolder() + files.first());
    ASSERT_TRUE(archive.IsOpen());
    EXPECT_TRUE(archive.Has(QStringLiteral("Database/users")));
    EXPECT_TRUE(archive.Has(QStringLiteral("Database/sections")));
    // Back on page 0 with the parts of the run unchecked.
    EXPECT_EQ(ShownPage(), 0);
    // A finished run clears the chosen parts, so the next export does not silently repeat them.
    // The job is checked here and the box itself on page 1.
    EXPECT_FALSE(wizard->Job().Part(TArchivePart::MasterData).Enabled);
    Click("btnNext");
    EXPECT_FALSE(Checked("cbMasterData"));
}

TEST_F(ExportWizardDialog, ChampionshipPageSelectsByFocusAndExports) {
    TMessageBoxAnswers boxes;
    Open();
    Click("btnNext");
    Check("cbChampionship");
    EXPECT_FALSE(Enabled("cbMasterData"));
    EXPECT_TRUE(wizard->Job().Part(TArchivePart::ChampionshipData).Enabled);
    Click("btnNext");
    ASSERT_EQ(ShownPage(), 4);
    EXPECT_FALSE(Enabled("btnNext"));
    QTableView *grid = Control<QTableView>("cxChampTable");
    ASSERT_EQ(grid->model()->rowCount(), 1);
    // Column 1 holds the name, 2 the year and 0 the key; for column 3 it is enough that it is not
    // empty.
    EXPECT_EQ(ColumnTexts(grid, 1), QStringList{QStringLiteral("Nordcup 2026")});
    EXPECT_EQ(ColumnTexts(grid, 2), QStringList{QStringLiteral("2026")});
    EXPECT_EQ(ColumnTexts(grid, 0), QStringList{QString::number(program.keys.championship)});
    EXPECT_FALSE(ColumnTexts(grid, 3).first().isEmpty());
    EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Year"));
    EXPECT_EQ(grid->model()->data(grid->model()->index(0, 1), Qt::BackgroundRole).value<QColor>(), kLine1);

    // Moving the current cell is already the choice, no click or tick is needed. It also loads the
    // championship and takes over its key and section key, as the next checks show.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    EXPECT_TRUE(Enabled("btnNext"));
    ASSERT_NE(wizard->SelectedChampionship(), nullptr);
    EXPECT_TRUE(wizard->SelectedChampionship()->GetLoaded());
    EXPECT_EQ(wizard->Job().ChampionshipKey, program.keys.championship);
    EXPECT_EQ(wizard->Job().ChampionshipSectionKey, program.keys.sections[0]);
    // A double click works like Next. The signal is emitted directly, which spares the test
    // working out mouse positions.
    emit grid->doubleClicked(grid->model()->index(0, 1));
    ASSERT_EQ(ShownPage(), 5);
    Click("btnBack");
    EXPECT_EQ(ShownPage(), 4);
    EXPECT_FALSE(Enabled("btnNext"));  // chosen anew on every visit
    // Another column than before, because Qt reports no change when the index set is already the
    // current one. Any cell of the row chooses the same championship.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    Click("btnNext");
    Click("btnExport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, QStringLiteral("The export has been completed."));
    ASSERT_EQ(ExportFiles().size(), 1);
}

TEST_F(ExportWizardDialog, CloseIsRefusedDuringARunAndOnlyCancelIsUsable) {
    TMessageBoxAnswers boxes;
    Open();
    ToExportPageWithSecondFormat();
    int calls = 0;
    bool stillOpen = false;
    // The checks run inside the export, at its first progress report. Later reports return at
    // once, so closing and the second Export click are tried a single time.
    DuringRun([&] {
        if (calls++ > 0)
            return;
        EXPECT_TRUE(wizard->Running());
        EXPECT_FALSE(Enabled("btnBack"));
        EXPECT_FALSE(Enabled("btnExport"));
        EXPECT_FALSE(Enabled("btnNext"));
        EXPECT_TRUE(Enabled("btnCancel"));
        EXPECT_EQ(Label("lExportState"), QStringLiteral("Exporting..."));
        // The main window is disabled for the run, all but this window.
        EXPECT_TRUE(program.exportHost.busyNow);
        EXPECT_TRUE(form->property("runsExchangeJob").toBool());
        // Processing the events gives a close that was merely queued its chance to happen, before
        // the visibility is noted.
        form->CloseForm();
        QApplication::processEvents();
        stillOpen = form->isVisible();
        // Another Export click while running starts nothing.
        form->btnExport->click();
    });
    Click("btnExport");
    // Without a single progress report none of the checks above would have run, and the test would
    // pass for nothing.
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(program.exportHost.busyNow);
    // One busy phase, one message box and one file together show that the click on Export during
    // the run started no second one.
    EXPECT_EQ(program.exportHost.busyRuns, 1);
    EXPECT_TRUE(receiver.Messages.isEmpty()) << "the form told the main window it closed";
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(ExportFiles().size(), 1);
    EXPECT_FALSE(form->property("runsExchangeJob").toBool());
    // After the run the form closes again.
    form->CloseForm();
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ExportWizardDialog, CancelDuringARunWritesNoFileAndThePageSaysSo) {
    TMessageBoxAnswers boxes;
    Open();
    ToExportPageWithSecondFormat();
    DuringRun([&] {
        // Progress can be reported again after the cancel; the condition keeps a later report from
        // pressing a button that is no longer usable.
        if (wizard->Running() && form->btnCancel->isEnabled())
            form->btnCancel->click();
    });
    Click("btnExport");
    // The text after << is evaluated when the check fails, and then Shown has an entry, so front()
    // is never called on an empty list.
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Shown.front().Text.toStdString();
    EXPECT_TRUE(ExportFiles().isEmpty()) << ExportFiles().join(u',').toStdString();
    // A cancelled run stays on its page, where the state label explains it. Finished and failed
    // runs go back to page 0 instead.
    EXPECT_EQ(ShownPage(), 5);
    EXPECT_EQ(Label("lExportState"), QStringLiteral("The export was cancelled; no file was written."));
    EXPECT_FALSE(wizard->Running());
    EXPECT_TRUE(Enabled("btnBack"));
    EXPECT_TRUE(Enabled("btnExport"));
    EXPECT_TRUE(program.TempEntries().isEmpty()) << program.TempEntries().join(u',').toStdString();

    // A second try without Cancel writes the file.
    program.Manager().ExportFactory().OnProgress = nullptr;
    // Leads back to page 0, where the helper below has to start.
    wizard->Init();
    ToExportPageWithSecondFormat();
    Click("btnExport");
    EXPECT_EQ(ExportFiles().size(), 1);
}

TEST_F(ExportWizardDialog, AFailedRunShowsItsCauseAndStartsAgain) {
    TMessageBoxAnswers boxes;
    // A folder of its own, since the test is going to destroy it and the program's Export folder
    // is not to be touched.
    const QString target = Root() + QStringLiteral("target/");
    ASSERT_TRUE(QDir().mkpath(target));
    Open();
    SetFolderChooser([&](const TFolderRequest &) { return target; });
    form->actChooseFolder->trigger();
    ToExportPageWithSecondFormat();
    // The folder becomes a file: nothing can be written there.
    ASSERT_TRUE(QDir(target).removeRecursively());
    {
        // The braces close the file before the export starts. As long as a file has this name, a
        // folder of the same name cannot be created in its place.
        QFile blocker(Root() + QStringLiteral("target"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    Click("btnExport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_NE(boxes.Shown[0].Text, QStringLiteral("The export has been completed."));
    // The box shows the data manager's own error text, so the user sees the cause and not a
    // general message.
    EXPECT_EQ(boxes.Shown[0].Text, program.Manager().LastError());
    EXPECT_FALSE(boxes.Shown[0].Text.isEmpty());
    EXPECT_EQ(boxes.Shown[0].Caption, form->GetText(25091));
    EXPECT_EQ(ShownPage(), 0);
    EXPECT_FALSE(wizard->Running());
    EXPECT_TRUE(Enabled("btnCancel"));
    EXPECT_EQ(Label("lExportState"), QStringLiteral("Ready"));
}

TEST_F(ExportWizardDialog, ChosenFolderIsShownAndKeptForTheNextWizard) {
    // Without a slash at the end, to show that the wizard adds it: the job and the edit field
    // below both expect one.
    const QString chosen = Root() + QStringLiteral("Ausgabe");
    ASSERT_TRUE(QDir().mkpath(chosen));
    Open();
    std::vector<TFolderRequest> asked;
    // The chooser refers to this variable, so changing it later changes what the next choice
    // returns, without setting a new chooser.
    QString answer = chosen;
    SetFolderChooser([&](const TFolderRequest &request) {
        asked.push_back(request);
        return answer;
    });
    form->actChooseFolder->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Title, QStringLiteral("Choose a folder"));
    EXPECT_EQ(asked[0].InitialFolder, program.ExportFolder());
    EXPECT_FALSE(asked[0].NewFolderButton);
    EXPECT_EQ(Control<QLineEdit>("edtExportDirectory")->text(), chosen + u'/');
    EXPECT_EQ(wizard->Job().TargetFolder(), chosen + u'/');
    EXPECT_TRUE(Enabled("btnNext"));
    // Cancelled and a non-folder answer change nothing.
    answer.clear();
    form->actChooseFolder->trigger();
    // A path that was never created, so the wizard has to check the answer itself.
    answer = Root() + QStringLiteral("nirgends");
    form->actChooseFolder->trigger();
    EXPECT_EQ(wizard->Job().TargetFolder(), chosen + u'/');
    // The dialog is offered the folder chosen last and no longer the program's default. The
    // rejected answers have not moved it.
    EXPECT_EQ(asked.back().InitialFolder, chosen + u'/');

    // Closing the wizard leaves no callbacks in the chain, and the next
    // job starts in the chosen folder.
    EXPECT_TRUE(bool(program.Manager().ExportFactory().OnProgress));
    wizard.reset();
    TExportFactory &factory = program.Manager().ExportFactory();
    EXPECT_FALSE(bool(factory.OnProgress));
    EXPECT_FALSE(bool(factory.OnStatus));
    EXPECT_FALSE(bool(factory.OnCounter));
    EXPECT_FALSE(bool(factory.OnFinished));
    // A new job without any wizard, so the folder has to be remembered outside the wizard that was
    // just destroyed.
    TDataExport next(program.services);
    EXPECT_EQ(next.TargetFolder(), chosen + u'/');
}

// ---- The folder dialog ----------------------------------------------------------

TEST_F(ExportWizardDialog, FolderDialogStartsWithTheFolderSelected) {
    const QString folder = Root() + QStringLiteral("Export Ziel");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A second folder beside the wanted one, so that the selection cannot be right just because
    // there is nothing else.
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Anderer")));
    QStringList selected;
    QString directory;
    QString title;
    // Starts with the opposite of the expected value, so the check below fails if the timer never
    // reached the dialog.
    bool newFolderVisible = true;
    bool found = false;
    // BrowseForFolder does not return until its dialog is closed. The timer still fires in the
    // dialog's own event loop, reads what is to be checked and closes it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("dlgBrowseForFolder"))
                continue;
            found = true;
            selected = dialog->selectedFiles();
            directory = dialog->directory().absolutePath();
            title = dialog->windowTitle();
            const QWidget *button = dialog->findChild<QWidget *>(QStringLiteral("newFolderButton"));
            // The button counts as shown when it exists and is visible; a dialog without such a
            // button passes as well.
            newFolderVisible = button && button->isVisible();
            // QFileDialog makes accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(dialog)->accept();
            return;
        }
    });
    poll.start(10);
    const QString answer = BrowseForFolder(&mainWindow, nullptr, folder + u'/', false);
    poll.stop();
    ASSERT_TRUE(found);
    EXPECT_EQ(selected, QStringList{folder});
    // The dialog stands in the parent folder with the wanted one selected, so accepting it at once
    // returns that folder.
    EXPECT_EQ(directory, QDir(Root()).absolutePath());
    EXPECT_EQ(title, QStringLiteral("0x141E"));  // no texts given
    EXPECT_FALSE(newFolderVisible);
    // The answer comes without the slash at the end, the remembered folder with it; callers that
    // append file names have to mind the difference.
    EXPECT_EQ(answer, folder);
    EXPECT_EQ(LastBrowsedFolder(), folder + u'/');

    // Cancelled: empty; with the new-folder button it is offered.
    found = false;
    // Takes the first handler off the timer. Otherwise it could still accept the second dialog,
    // which is meant to be rejected.
    QObject::disconnect(&poll, nullptr, nullptr, nullptr);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            if (!dialog || !dialog->isVisible())
                continue;
            found = true;
            const QWidget *button = dialog->findChild<QWidget *>(QStringLiteral("newFolderButton"));
            // Asks whether the button was hidden on purpose, which is less strict than the
            // isVisible above: it does not depend on the parents being shown.
            newFolderVisible = button && !button->isHidden();
            title = dialog->windowTitle();
            static_cast<QDialog *>(dialog)->reject();
            return;
        }
    });
    poll.start(10);
    // The title is passed as text here and not looked up, so it appears unchanged although the
    // dialog gets no text source.
    EXPECT_TRUE(BrowseForFolderTitled(&mainWindow, QStringLiteral("Ordner"), folder, true).isEmpty());
    poll.stop();
    EXPECT_TRUE(found);
    EXPECT_TRUE(newFolderVisible);
    EXPECT_EQ(title, QStringLiteral("Ordner"));
}
