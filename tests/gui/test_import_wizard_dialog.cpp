// The import dialog over a populated program folder, driven by its
// controls' names: the pages of each file kind, reading CSV files and
// pairing their columns (by hand, Auto match, mapping files), archives with
// their parts and section mapping, and runs that finish, reject rows, are
// cancelled or are asked to close.

#include "ExchangeWizardFixture.h"
#include "exchange/ArchiveBuilder.h"
#include "database/SqliteDb.h"
#include "KeyPresses.h"

#include "common/Placeholders.h"
#include "common/TextCodec.h"
#include "core/MainWindowEvents.h"
#include "exchange/FieldCaptions.h"
#include "exchange/GridData.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportItem.h"
#include "gui/exchange/DataImport.h"
#include "gui/exchange/FieldMatchPage.h"
#include "gui/exchange/FileViewerDlg.h"
#include "gui/exchange/SectionMappingPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace ImportWizardPage;

constexpr int kTextFinished = 0x4014;
constexpr int kTextFinishedRejected = 0x40A2;
constexpr int kTextNoSection = 0x40A3;
constexpr int kTextUnknownSection = 0x40A4;
constexpr int kTextCancelled = 0x57E;

class ImportWizardDialog : public TExchangeWizardFixture {
protected:
    std::unique_ptr<TFlow_DataImport> flow;
    // What the next file dialog answers, and the filters it was asked with.
    QString nextFile;
    QStringList filters;

    void TearDown() override
    {
        program->exportHost.onProcessEvents = nullptr;
        flow.reset();
        TExchangeWizardFixture::TearDown();
    }

    TFlow_DataImport &Open()
    {
        flow = std::make_unique<TFlow_DataImport>(env, context);
        flow->SetFileChooser([this](QWidget *, const QString &, const QString &filter) {
            filters << filter;
            return nextFile;
        });
        flow->Show();
        return *flow;
    }
    TGUI_DataImportDlg &Form() const { return *flow->Form(); }
    template <class T = QWidget>
    T *Find(const char *name) const
    {
        return Control<T>(Form(), name);
    }
    void Click(const char *button)
    {
        QPushButton *control = Find<QPushButton>(button);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled()) << button << " is disabled";
        control->click();
    }
    bool Enabled(const char *name) const { return Find(name)->isEnabled(); }
    int Page() const { return Find<QStackedWidget>("cxPageControl")->currentIndex(); }

    // Chooses the file kind (button 1..4) and the file, as the user does.
    void ChooseFile(int kindButton, const QString &file)
    {
        const QByteArray name = "rbImportFile" + QByteArray::number(kindButton);
        Find<QRadioButton>(name.constData())->click();
        nextFile = file;
        Form().actChooseFile->trigger();
    }
    void ChooseDataKind(int button)
    {
        const QByteArray name = "rbImportScheme" + QByteArray::number(button);
        Find<QRadioButton>(name.constData())->click();
    }

    // The two grids of the field matching page.
    QStringList SourceColumns() const { return ColumnTexts(Form().fieldMatchPage->SourceGrid()->model(), 1); }
    QStringList DestinationCaptions() const
    {
        return ColumnTexts(Form().fieldMatchPage->DestinationGrid()->model(), 0);
    }
    QStringList DestinationSources() const
    {
        return ColumnTexts(Form().fieldMatchPage->DestinationGrid()->model(), 2);
    }
    // The source paired with a destination field (by its field name), as
    // the chain will read it; "<none>" when the field is not listed.
    QString SourceOf(const QString &fieldName) const
    {
        const TMatchList &matches = program->Manager().Factory().Grid().Matches();
        for (int i = 0; i < matches.GetCount(); ++i) {
            if (matches.GetItem(i)->FieldName == fieldName)
                return matches.GetItem(i)->Source;
        }
        return QStringLiteral("<none>");
    }

    QString Text(int id) const { return Form().GetText(id); }
    // The end message of a run that rejected records, with why when given.
    QString RejectedMessage(int whyId, const QVariantList &values) const
    {
        return FillPlaceholders(Text(whyId), values) + QStringLiteral("\n\n") + Text(kTextFinishedRejected);
    }
    int Persons() { return TableCount(program->Engine(), QStringLiteral("users")); }
    int Sections() { return TableCount(program->Engine(), QStringLiteral("sections")); }

    // The persons export of the program as a CSV file whose persons are all
    // new (every last name gets "Neu"): what an import appends. UTF-16 with
    // its mark, as a spreadsheet saves it.
    QString NewPersonsCsv(const QString &name = QStringLiteral("Import/persons.csv"))
    {
        const QString exported = ExportTable(ExportFormat::kCsv, ExportKind::kPersons, QStringLiteral("CSV Export"));
        EXPECT_FALSE(exported.isEmpty()) << program->LastError().toStdString();
        QFile file(exported);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = TextCodec::DecodeTextFile(file.readAll());
        for (const TPopulatedPerson &person : PopulatedPersons()) {
            const QString last = QString::fromUtf8(person.lastName);
            text.replace(last, last + QStringLiteral("Neu"));
        }
        return WriteUtf16File(name, text);
    }
    // A small CSV file of that text (8-bit, ';' between the cells).
    QString Csv(const QString &name, const QByteArray &text) { return WriteFile(QStringLiteral("Import/") + name, text); }

    // Runs from the file page through Next to the run page.
    void NextToRun()
    {
        for (int guard = 0; guard < 4 && Page() != kRun; ++guard)
            Click("btnNext");
        ASSERT_EQ(Page(), kRun);
    }
};

// ---- Pages ------------------------------------------------------------------------------

TEST_F(ImportWizardDialog, XmlGoesStraightToTheRunPageAndBack)
{
    Open();
    EXPECT_EQ(Page(), kFile);
    EXPECT_EQ(Form().windowTitle().isEmpty(), false);
    // No file yet: no Next.
    ChooseFile(1, WriteFile(QStringLiteral("Import/table.xml"), "<users></users>"));
    EXPECT_EQ(filters.value(0), QStringLiteral("XML File (*.xml)"));
    EXPECT_TRUE(Enabled("btnNext"));
    EXPECT_TRUE(Find("btnClose")->isVisibleTo(&Form()));
    Click("btnNext");
    EXPECT_EQ(Page(), kRun);
    EXPECT_TRUE(Enabled("btnImport"));
    EXPECT_FALSE(Enabled("btnNext"));
    EXPECT_TRUE(Enabled("btnBack"));
    EXPECT_FALSE(Find("btnClose")->isVisibleTo(&Form()));
    Click("btnBack");
    EXPECT_EQ(Page(), kFile);
    EXPECT_FALSE(Enabled("btnBack"));
    EXPECT_FALSE(Enabled("btnImport"));
    EXPECT_TRUE(Enabled("btnNext"));
    EXPECT_TRUE(Find("btnClose")->isVisibleTo(&Form()));
}

TEST_F(ImportWizardDialog, FileKindsModesAndFilters)
{
    Open();
    // Without an event the archive kind is chosen and the default mode.
    EXPECT_TRUE(Find<QRadioButton>("rbImportFile3")->isChecked());
    EXPECT_TRUE(Enabled("rbImportFile3"));
    EXPECT_TRUE(Find<QRadioButton>("rbImportMode3")->isChecked());
    EXPECT_EQ(flow->Job().ImportKind, ImportKind::kArchive);
    // The delete mode imports nothing from an archive.
    EXPECT_FALSE(Enabled("rbImportMode4"));
    Find<QRadioButton>("rbImportFile2")->click();
    EXPECT_EQ(flow->Job().ImportKind, ImportKind::kCsv);
    ASSERT_TRUE(Enabled("rbImportMode4"));
    Find<QRadioButton>("rbImportMode4")->click();
    EXPECT_EQ(flow->Job().MergeMode, 3);
    Find<QRadioButton>("rbImportFile3")->click();
    EXPECT_FALSE(Enabled("rbImportMode4"));
    EXPECT_TRUE(Find<QRadioButton>("rbImportMode3")->isChecked());
    EXPECT_EQ(flow->Job().MergeMode, 2);

    const struct {
        int button;
        const char *filter;
        int kind;
    } kinds[] = {{1, "XML File (*.xml)", ImportKind::kXml},
                 {2, "CSV File (*.csv);;TXT File (*.txt)", ImportKind::kCsv},
                 {3, "QOR Export (*.arv)", ImportKind::kArchive},
                 {4, "XLS File (*.xls)", ImportKind::kExcel}};
    for (const auto &kind : kinds) {
        filters.clear();
        ChooseFile(kind.button, QString());  // the user cancels the dialog
        EXPECT_EQ(filters.value(0), QString::fromLatin1(kind.filter));
        EXPECT_EQ(flow->Job().ImportKind, kind.kind);
        EXPECT_FALSE(Enabled("btnNext"));
    }

    // A name that is no file keeps Next off; another kind forgets the file.
    ChooseFile(2, Root() + QStringLiteral("Import/missing.csv"));
    EXPECT_FALSE(Enabled("btnNext"));
    ChooseFile(2, Csv(QStringLiteral("a.csv"), "A;B\r\n1;2\r\n"));
    EXPECT_TRUE(Enabled("btnNext"));
    EXPECT_EQ(Find<QLineEdit>("edtImportFile")->text(), flow->Job().FileName);
    Find<QRadioButton>("rbImportFile1")->click();
    EXPECT_FALSE(Enabled("btnNext"));
    EXPECT_TRUE(flow->Job().FileName.isEmpty());
    EXPECT_TRUE(Find<QLineEdit>("edtImportFile")->text().isEmpty());

    // The data kinds offered.
    for (int button = 1; button <= 12; ++button) {
        const QByteArray name = "rbImportScheme" + QByteArray::number(button);
        const bool offered = button == 1 || button == 2 || button == 3 || button == 6 || button == 7 || button == 11;
        EXPECT_EQ(Enabled(name.constData()), offered) << button;
    }
}

TEST_F(ImportWizardDialog, WithAnEventLoadedTheArchiveKindIsOff)
{
    program->StoreEvent();
    ASSERT_TRUE(context.EventLoaded());
    Open();
    EXPECT_FALSE(Enabled("rbImportFile3"));
    EXPECT_TRUE(Find<QRadioButton>("rbImportFile2")->isChecked());
    EXPECT_EQ(flow->Job().ImportKind, ImportKind::kCsv);
}

// Types the text into the control key by key, as the user does.
void TypeText(QWidget *control, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(control, &release);
    }
}

// The file box takes a path typed or pasted as well as a chosen one: with
// blanks or quotes around it or as a file URL.
TEST_F(ImportWizardDialog, APathTypedOrPastedIntoTheFileBoxIsTheFile)
{
    const QString csv = Csv(QStringLiteral("typed.csv"), "Surname;Transponder\r\n4711;Adams\r\n");
    Open();
    Find<QRadioButton>("rbImportFile2")->click();
    QLineEdit *edit = Find<QLineEdit>("edtImportFile");
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isReadOnly());

    struct Case {
        QString text;
        bool exists;
    };
    const Case cases[] = {
        {Root() + QStringLiteral("Import/missing.csv"), false},
        {csv, true},
        {QStringLiteral("  \"%1\" ").arg(csv), true},
        {QStringLiteral("'%1'").arg(csv), true},
        {QUrl::fromLocalFile(csv).toString(), true},
        {QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        edit->setFocus();
        edit->selectAll();
        PressKey(edit, Qt::Key_Delete);
        TypeText(edit, c.text);
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_EQ(Enabled("btnNext"), c.exists);
        if (c.exists) {
            EXPECT_EQ(flow->Job().FileName, csv);
        }
    }
    // What was pasted last is read when Next is pressed.
    edit->selectAll();
    edit->insert(QStringLiteral("\"%1\"").arg(csv));
    EXPECT_EQ(flow->Job().FileName, csv);
    Click("btnNext");
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    EXPECT_EQ(SourceColumns(), (QStringList{QStringLiteral("Surname"), QStringLiteral("Transponder")}));
}

// The pairing page opens at a size that shows every column of its two
// grids whole: no header lies outside the grid or is cut off, and no text
// in a column is cut off either (the file's column names and the fields'
// captions, such as "Zip Code / Location", are longer than the columns were
// made for).
TEST_F(ImportWizardDialog, ThePairingPageOpensShowingEveryColumnOfBothGrids)
{
    const QString csv = NewPersonsCsv();
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    // Every shown column of the grid: inside the grid, as wide as its header
    // and as each text in it.
    const auto expectShownWhole = [](QTableView *view) {
        SCOPED_TRACE(view->objectName().toStdString());
        QApplication::processEvents();
        ASSERT_TRUE(view->isVisible());
        const QHeaderView *header = view->horizontalHeader();
        const QAbstractItemModel *model = view->model();
        ASSERT_GT(model->rowCount(), 0);
        const int viewport = view->viewport()->width();
        // The room a cell's text takes: the text and the margins beside it.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int left = header->sectionViewportPosition(column);
            const int width = header->sectionSize(column);
            const QString caption = model->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(left, 0) << caption.toStdString();
            EXPECT_LE(left + width, viewport) << caption.toStdString();
            EXPECT_GE(width, header->sectionSizeHint(column)) << caption.toStdString();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QString text = model->index(row, column).data().toString();
                EXPECT_GE(width, view->fontMetrics().horizontalAdvance(text) + margins)
                    << caption.toStdString() << ": " << text.toStdString();
            }
        }
    };
    // The file's columns before the pairing, the fields with the columns
    // paired to them after it.
    expectShownWhole(Form().fieldMatchPage->SourceGrid());
    Click("btnAutoMatch");
    expectShownWhole(Form().fieldMatchPage->DestinationGrid());
}

// ---- Field matching ----------------------------------------------------------------------

TEST_F(ImportWizardDialog, PersonsCsvThroughEveryPageWithAutoMatchAndRun)
{
    const QString csv = NewPersonsCsv();
    const int before = Persons();
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    EXPECT_EQ(Page(), kDataKind);
    ASSERT_TRUE(Find<QRadioButton>("rbImportScheme1")->isChecked());
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    EXPECT_FALSE(Find("lblSourceError")->isVisibleTo(&Form()));
    const QStringList columns = SourceColumns();
    ASSERT_GE(columns.size(), 5);
    const int rows = program->Manager().Factory().Grid().GetRecordCount();
    EXPECT_GT(rows, 0);
    EXPECT_FALSE(DestinationCaptions().isEmpty());
    EXPECT_TRUE(DestinationSources().join(QString()).isEmpty());

    Click("btnAutoMatch");
    // Every column of the export is paired: none is left to offer.
    EXPECT_TRUE(SourceColumns().isEmpty()) << Joined(SourceColumns());
    EXPECT_EQ(program->Manager().Factory().Grid().Columns().CountUnassigned(), 0);
    QStringList paired = DestinationSources();
    paired.removeAll(QString());
    paired.sort();
    QStringList expected = columns;
    expected.sort();
    EXPECT_EQ(paired, expected);

    Click("btnNext");
    ASSERT_EQ(Page(), kRun);
    EXPECT_TRUE(Enabled("btnImport"));
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Persons(), before + rows);
    // The wizard starts over; the run is on the bus.
    EXPECT_EQ(Page(), kFile);
    EXPECT_TRUE(Find<QLineEdit>("edtImportFile")->text().isEmpty());
    EXPECT_FALSE(Enabled("btnNext"));
    EXPECT_TRUE(program->busListener.heard.contains(QStringLiteral("8/0/0"))) << Joined(program->busListener.heard);
    // The message log has the start and the end of the run.
    const QString log = TableDump(program->Engine(), QStringLiteral("message"));
    EXPECT_TRUE(log.contains(QStringLiteral("Data Import has been started [File: \"persons.csv\"]")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Data Import has been finished [File: \"persons.csv\"]")))
        << log.toStdString();
}

TEST_F(ImportWizardDialog, MappingFileOfTheDataKindIsAppliedAndKeyZeroNever)
{
    // Listed first, but its key is no data-kind button.
    WriteUtf16File(QStringLiteral("Config/Import/a_zero.ini"),
                   QStringLiteral("[Mapping]\nName=Zero\nMapKey=0\n[Item1]\nSourceField=Nummer\n"
                                  "DestinationField=pilot_nr\n[Item2]\nSourceField=Transponder\n"
                                  "DestinationField=transponder_id2\n"));
    WriteUtf16File(QStringLiteral("Config/Import/b_drivers.ini"),
                   QStringLiteral("[Item1]\nSourceField=transponder\nDestinationField=transponder_id1\n"
                                  "[Item2]\nSourceField=Section\nDestinationField=section_id\n"
                                  "[Item3]\nSourceField=Gone\nDestinationField=car_id1\n"
                                  "[Mapping]\nName=Drivers\nMapKey=2\n"));
    const QString csv = Csv(QStringLiteral("drivers.csv"), "Transponder;Nummer;Section\r\n4711;7;EL10\r\n");
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    ChooseDataKind(2);
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    // MapKey 2 paired its columns (letter case aside); MapKey 0 did nothing.
    EXPECT_EQ(SourceOf(QStringLiteral("transponder_id1")), QStringLiteral("Transponder"));
    EXPECT_EQ(SourceOf(QStringLiteral("section_id")), QStringLiteral("Section"));
    EXPECT_EQ(SourceOf(QStringLiteral("pilot_nr")), QString());
    EXPECT_EQ(SourceOf(QStringLiteral("transponder_id2")), QString());
    EXPECT_EQ(SourceColumns(), QStringList{QStringLiteral("Nummer")});

    // Persons (button 1) have no mapping: nothing is paired.
    Click("btnBack");
    ChooseDataKind(1);
    Click("btnNext");
    EXPECT_EQ(SourceColumns(), (QStringList{QStringLiteral("Transponder"), QStringLiteral("Nummer"),
                                            QStringLiteral("Section")}));
    EXPECT_TRUE(DestinationSources().join(QString()).isEmpty());
}

TEST_F(ImportWizardDialog, AnotherFileOfTheSameKindShowsItsOwnColumns)
{
    const QString first = Csv(QStringLiteral("first.csv"), "Alpha;Beta\r\n1;2\r\n");
    const QString second = Csv(QStringLiteral("second.csv"), "Gamma;Delta;Epsilon\r\n1;2;3\r\n");
    Open();
    ChooseFile(2, first);
    Click("btnNext");
    Click("btnNext");
    EXPECT_EQ(SourceColumns(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    Click("btnBack");
    Click("btnBack");
    ASSERT_EQ(Page(), kFile);
    nextFile = second;
    Form().actChooseFile->trigger();
    Click("btnNext");
    Click("btnNext");
    EXPECT_EQ(SourceColumns(),
              (QStringList{QStringLiteral("Gamma"), QStringLiteral("Delta"), QStringLiteral("Epsilon")}));
}

TEST_F(ImportWizardDialog, AnUnreadableFileLeavesEmptyGridsSaysWhyAndOffersNoImport)
{
    const QString good = Csv(QStringLiteral("good.csv"), "Alpha;Beta\r\n1;2\r\n");
    const QString empty = Csv(QStringLiteral("empty.csv"), "");
    Open();
    ChooseFile(2, good);
    Click("btnNext");
    Click("btnNext");
    ASSERT_EQ(SourceColumns().size(), 2);
    Click("btnBack");
    Click("btnBack");
    nextFile = empty;
    Form().actChooseFile->trigger();
    Click("btnNext");
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    // Nothing of the last file is left, and the page says why.
    EXPECT_TRUE(SourceColumns().isEmpty()) << Joined(SourceColumns());
    EXPECT_TRUE(DestinationCaptions().isEmpty()) << Joined(DestinationCaptions());
    EXPECT_EQ(program->Manager().Factory().Grid().GetRecordCount(), 0);
    QLabel *cause = Find<QLabel>("lblSourceError");
    EXPECT_TRUE(cause->isVisibleTo(&Form()));
    EXPECT_FALSE(cause->text().isEmpty());
    Click("btnNext");
    ASSERT_EQ(Page(), kRun);
    EXPECT_FALSE(Enabled("btnImport"));
}

TEST_F(ImportWizardDialog, ATextFileNamedXlsIsNoWorkbookAndOffersNoImport)
{
    const QString fake = Csv(QStringLiteral("persons.xls"), "Name;Vorname\r\nAhrens;Anna\r\n");
    Open();
    ChooseFile(4, fake);
    EXPECT_EQ(flow->Job().ImportKind, ImportKind::kExcel);
    Click("btnNext");
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    EXPECT_TRUE(SourceColumns().isEmpty());
    EXPECT_TRUE(Find<QLabel>("lblSourceError")->isVisibleTo(&Form()));
    Click("btnNext");
    EXPECT_FALSE(Enabled("btnImport"));
}

// ---- Runs ----------------------------------------------------------------------------------

TEST_F(ImportWizardDialog, RejectedRowsOfferTheLogWhichOpensInTheViewer)
{
    WriteUtf16File(QStringLiteral("Config/Import/drivers.ini"),
                   QStringLiteral("[Mapping]\nName=Drivers\nMapKey=2\n[Item1]\nSourceField=Section\n"
                                  "DestinationField=section_id\n[Item2]\nSourceField=Person\n"
                                  "DestinationField=user_id\n"));
    const QString csv =
        Csv(QStringLiteral("rejected.csv"), "Person;Section\r\nNiemand, Nora;NOPE\r\nKeiner, Karl;NADA\r\n");
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    ChooseDataKind(2);
    Click("btnNext");
    ASSERT_EQ(SourceOf(QStringLiteral("section_id")), QStringLiteral("Section"));
    Click("btnNext");
    TMessageBoxAnswers boxes;
    boxes.Next = {mrYes};
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, RejectedMessage(kTextUnknownSection, {2, QStringLiteral("NOPE, NADA")}));
    EXPECT_EQ(boxes.Shown[0].Buttons, 2);
    EXPECT_TRUE(boxes.Shown[0].Text.endsWith(QLatin1Char('?'))) << "Yes and No answer a question";
    TGUI_FileViewerDlg *viewer = flow->LogViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->mText->objectName(), QStringLiteral("mText"));
    EXPECT_TRUE(viewer->mText->isReadOnly());
    EXPECT_TRUE(viewer->mText->toPlainText().contains(QStringLiteral("NOPE")))
        << viewer->mText->toPlainText().toStdString();
    EXPECT_EQ(viewer->windowTitle(), Text(0x4524));

    // The log window is the main window's: it outlives the dialog and goes
    // when the user closes it.
    QPointer<TGUI_FileViewerDlg> kept(viewer);
    flow.reset();
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(kept->FormWindow()->isVisible());
    kept->CloseForm();
    EXPECT_TRUE(PumpUntil([&] { return kept.isNull(); }));

    // The second button leaves the log closed.
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    ChooseDataKind(2);
    Click("btnNext");
    Click("btnNext");
    boxes.Next = {mrNo};
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(flow->LogViewer(), nullptr);
}

// The box after rejected rows offers Yes and No: in every shipped language
// its text asks whether to open the import log.
TEST(ImportWizardTexts, TheRejectedRowsBoxAsksItsQuestionInEveryLanguage)
{
    const QString id = QStringLiteral("0x%1|").arg(QString::number(kTextFinishedRejected, 16).toUpper());
    const QStringList languages = QDir(QStringLiteral(QOR_DATA_DIR "/Languages"))
                                      .entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(languages.isEmpty());
    for (const QString &language : languages) {
        SCOPED_TRACE(language.toStdString());
        QFile file(QStringLiteral(QOR_DATA_DIR "/Languages/") + language);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        QString line;
        for (const QString &candidate : text.split(QStringLiteral("\r\n")))
            if (candidate.startsWith(id))
                line = candidate;
        ASSERT_FALSE(line.isEmpty()) << "no text " << id.toStdString();
        EXPECT_TRUE(line.endsWith(QLatin1Char('?'))) << line.toStdString();
    }
}

// Persons with registrations from a file without a section column: the
// persons come in, their registrations (with the transponders) cannot, and
// the end message says how many were left out and why.
TEST_F(ImportWizardDialog, RegistrationsLeftOutForWantOfASectionAreCountedInTheEndMessage)
{
    const QString csv = Csv(QStringLiteral("nosection.csv"),
                            "last_name;first_name;transponder_id1\r\nOhnesektion;Olga;4711001\r\n"
                            "Ohnesektion;Otto;4711002\r\nOhnesektion;Oskar;4711003\r\n");
    const int persons = Persons();
    const int registrations = TableCount(program->Engine(), QStringLiteral("user_adds"));
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    ChooseDataKind(11);
    Click("btnNext");
    Click("btnAutoMatch");
    ASSERT_EQ(SourceOf(QStringLiteral("last_name")), QStringLiteral("last_name"));
    ASSERT_EQ(SourceOf(QStringLiteral("transponder_id1")), QStringLiteral("transponder_id1"));
    ASSERT_EQ(SourceOf(QStringLiteral("section_id")), QString());
    Click("btnNext");
    TMessageBoxAnswers boxes;
    boxes.Next = {mrNo};
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, RejectedMessage(kTextNoSection, {3}));
    EXPECT_EQ(Persons(), persons + 3);
    EXPECT_EQ(TableCount(program->Engine(), QStringLiteral("user_adds")), registrations);
}

// A run that fails is undone whole; the wizard returns to its first page
// with the file, its kind, the mode and the data kind as they were, so that
// the run can be made again once the cause is gone.
TEST_F(ImportWizardDialog, AFailedRunKeepsTheChoicesForTheNextTry)
{
    const QString csv = NewPersonsCsv();
    const int before = Persons();
    Open();
    ChooseFile(2, csv);
    Find<QRadioButton>("rbImportMode1")->click();
    Click("btnNext");
    ASSERT_EQ(Page(), kDataKind);
    ASSERT_TRUE(Find<QRadioButton>("rbImportScheme1")->isChecked());
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    Click("btnAutoMatch");
    Click("btnNext");
    ASSERT_EQ(Page(), kRun);
    // The database refuses every new person.
    TSqliteDb &db = program->Engine().GetDatabase();
    db.Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_users BEFORE INSERT ON main.users "
                           "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"));
    {
        TMessageBoxAnswers boxes;
        Click("btnImport");
        ASSERT_EQ(boxes.Shown.size(), 1u);
    }
    EXPECT_EQ(Persons(), before);
    ASSERT_EQ(Page(), kFile);
    EXPECT_EQ(Find<QLineEdit>("edtImportFile")->text(), QFileInfo(csv).absoluteFilePath());
    EXPECT_EQ(flow->Job().FileName, QFileInfo(csv).absoluteFilePath());
    EXPECT_TRUE(Find<QRadioButton>("rbImportFile2")->isChecked());
    EXPECT_EQ(flow->Job().ImportKind, ImportKind::kCsv);
    EXPECT_TRUE(Find<QRadioButton>("rbImportMode1")->isChecked());
    EXPECT_EQ(flow->Job().MergeMode, 0);
    EXPECT_TRUE(Enabled("btnNext"));

    // The cause is gone: the same choices run again.
    db.Exec(QStringLiteral("DROP TRIGGER temp.refuse_users"));
    Click("btnNext");
    ASSERT_EQ(Page(), kDataKind);
    EXPECT_TRUE(Find<QRadioButton>("rbImportScheme1")->isChecked());
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    Click("btnAutoMatch");
    Click("btnNext");
    ASSERT_EQ(Page(), kRun);
    const int rows = program->Manager().Factory().Grid().GetRecordCount();
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Persons(), before + rows);
}

TEST_F(ImportWizardDialog, CloseIsRefusedDuringARunAndCancelRollsItBack)
{
    const QString csv = NewPersonsCsv();
    const QString dump = program->DatabaseDump();
    Open();
    ChooseFile(2, csv);
    Click("btnNext");
    Click("btnNext");
    Click("btnAutoMatch");
    Click("btnNext");
    ASSERT_TRUE(Enabled("btnImport"));

    bool sawRun = false;
    bool closedDuringRun = false;
    bool markedDuringRun = false;
    // Only a running wizard keeps its window usable while the main window
    // is disabled: an idle one must not start a second run meanwhile.
    EXPECT_FALSE(Form().property("runsExchangeJob").toBool());
    QString busyButtons;
    program->exportHost.onProcessEvents = [&] {
        if (sawRun || !flow->State().Running())
            return;
        sawRun = true;
        busyButtons = QStringLiteral("%1%2%3%4")
                          .arg(Enabled("btnBack") ? 'B' : '-')
                          .arg(Enabled("btnNext") ? 'N' : '-')
                          .arg(Enabled("btnImport") ? 'I' : '-')
                          .arg(Enabled("btnCancel") ? 'C' : '-');
        markedDuringRun = Form().property("runsExchangeJob").toBool();
        receiver.Messages.clear();
        Form().CloseForm();
        QCoreApplication::sendPostedEvents(&receiver);
        closedDuringRun = !Form().FormWindow()->isVisible() || !receiver.Messages.isEmpty();
        Find<QPushButton>("btnCancel")->click();
    };
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_TRUE(sawRun);
    EXPECT_EQ(busyButtons, QStringLiteral("---C"));
    EXPECT_FALSE(closedDuringRun);
    EXPECT_TRUE(markedDuringRun);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, Text(kTextCancelled));
    EXPECT_TRUE(program->Manager().Factory().Cancelled());
    // Not one person came in.
    EXPECT_EQ(program->DatabaseDump(), dump);
    EXPECT_TRUE(TableDump(program->Engine(), QStringLiteral("message"))
                    .contains(QStringLiteral("Data Import has failed [File: \"persons.csv\"]")));
    EXPECT_EQ(Page(), kFile);
    // After the run the window closes again.
    EXPECT_FALSE(Form().property("runsExchangeJob").toBool());
    Click("btnClose");
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(std::any_of(receiver.Messages.begin(), receiver.Messages.end(), [](const auto &message) {
        return message.first == MainWindowMessage::DialogClosed && message.second == DialogIds::DataImport;
    }));
}

TEST_F(ImportWizardDialog, TheLoadingProgressIsListenedToWhileTheDialogLives)
{
    Open();
    EXPECT_EQ(loadingSinksSet, 1);
    ASSERT_TRUE(bool(loadingSink));
    loadingSink(30, 120);
    EXPECT_EQ(Find<QProgressBar>("cxLoadingProgress")->maximum(), 120);
    EXPECT_EQ(Find<QProgressBar>("cxLoadingProgress")->value(), 30);
    flow.reset();
    EXPECT_EQ(loadingSinksUnset, 1);
    EXPECT_FALSE(bool(loadingSink));
}

// ---- Archives ------------------------------------------------------------------------------

class ImportWizardArchive : public ImportWizardDialog {
protected:
    // A master-data archive of the program (the tables given, every section).
    QString MasterDataArchive(const QStringList &tables = TExportProgram::AllMasterTables())
    {
        auto job = program->MasterDataJob(tables);
        EXPECT_TRUE(program->RunExport(*job)) << program->LastError().toStdString();
        return FindResultFile(program->ExportFolder(), QStringLiteral("QOR MasterData Export"));
    }
};

TEST_F(ImportWizardArchive, PartBoxesFollowTheIndex)
{
    const QString archive = MasterDataArchive();
    ASSERT_FALSE(archive.isEmpty());
    Open();
    ChooseFile(3, archive);
    Click("btnNext");
    ASSERT_EQ(Page(), kArchiveParts);
    EXPECT_TRUE(Enabled("cbMasterData"));
    EXPECT_TRUE(Find<QCheckBox>("cbMasterData")->isChecked());
    for (const char *off : {"cbChampionship", "cbAddOnData", "cbEventData", "cbEventReports", "cbReportTemplates"}) {
        EXPECT_FALSE(Enabled(off)) << off;
        EXPECT_FALSE(Find<QCheckBox>(off)->isChecked()) << off;
    }
    EXPECT_TRUE(Enabled("cbSectionMapping"));
    EXPECT_FALSE(Find<QCheckBox>("cbSectionMapping")->isChecked());
    // Unchecking a part skips it.
    Find<QCheckBox>("cbMasterData")->click();
    EXPECT_FALSE(flow->Job().Part(TArchivePart::MasterData).Enabled);
    Find<QCheckBox>("cbMasterData")->click();
    EXPECT_TRUE(flow->Job().Part(TArchivePart::MasterData).Enabled);
}

TEST_F(ImportWizardArchive, UncheckingMasterDataTakesTheChampionshipWithIt)
{
    auto job = program->MasterDataJob();
    job->Part(TArchivePart::ChampionshipData).Enabled = true;
    job->ChampionshipKey = program->keys.championship;
    job->ChampionshipSectionKey = program->keys.sections[0];
    ASSERT_TRUE(program->RunExport(*job)) << program->LastError().toStdString();
    const QString archive = FindResultFile(program->ExportFolder(), QStringLiteral("QOR"));
    ASSERT_FALSE(archive.isEmpty());
    Open();
    ChooseFile(3, archive);
    Click("btnNext");
    ASSERT_EQ(Page(), kArchiveParts);
    ASSERT_TRUE(Find<QCheckBox>("cbChampionship")->isChecked());
    ASSERT_TRUE(Enabled("cbChampionship"));
    Find<QCheckBox>("cbMasterData")->click();
    EXPECT_FALSE(Find<QCheckBox>("cbChampionship")->isChecked());
    EXPECT_FALSE(Enabled("cbChampionship"));
    EXPECT_FALSE(flow->Job().Part(TArchivePart::ChampionshipData).Enabled);
    Find<QCheckBox>("cbMasterData")->click();
    EXPECT_TRUE(Enabled("cbChampionship"));
    EXPECT_FALSE(Find<QCheckBox>("cbChampionship")->isChecked());
}

TEST_F(ImportWizardArchive, SectionsArePreMatchedTheComboOffersFreeTargetsAndTheRunImports)
{
    const QString archive = MasterDataArchive();
    ASSERT_FALSE(archive.isEmpty());
    // The third stored section has another code now: nothing pre-matches
    // its archive section.
    {
        TQOR_Section *third = program->MasterData().Sections().FindByKey(program->keys.sections[2]);
        ASSERT_NE(third, nullptr);
        third->SetCode(QStringLiteral("NEU"));
        third->Update();
        program->ReloadMasterData();
    }
    const int sectionsBefore = Sections();
    // The program's image list, as the application hands it over.
    QList<int> imagesAsked;
    context.Images = [&imagesAsked](int imageIndex) {
        imagesAsked << imageIndex;
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        return QIcon(picture);
    };
    Open();
    ChooseFile(3, archive);
    Click("btnNext");
    Find<QCheckBox>("cbSectionMapping")->click();
    ASSERT_TRUE(Find<QCheckBox>("cbSectionMapping")->isChecked());
    Click("btnNext");
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_EQ(Page(), kSectionMapping);
    EXPECT_TRUE(boxes.Shown.empty());
    TImportItemList *list = flow->SectionMapping();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetItem(0)->TargetKey, program->keys.sections[0]);
    EXPECT_TRUE(list->GetItem(0)->Matched);
    EXPECT_EQ(list->GetItem(1)->TargetKey, program->keys.sections[1]);
    EXPECT_EQ(list->GetItem(2)->TargetKey, 0u);
    EXPECT_TRUE(Enabled("btnImport"));
    EXPECT_TRUE(Enabled("btnCancel"));

    TSectionMappingPage *page = Form().sectionMappingPage;
    QComboBox *combo = page->SectionCombo();
    const auto offered = [combo] {
        QList<uint32_t> keys;
        for (int i = 0; i < combo->count(); ++i)
            keys << combo->itemData(i).toUInt();
        return keys;
    };
    // A pre-matched section is offered its own target and the free stored
    // section, not the one another item took.
    page->FocusRow(0);
    ASSERT_TRUE(combo->isEnabled());
    EXPECT_EQ(offered(), (QList<uint32_t>{program->keys.sections[0], program->keys.sections[2]}));
    EXPECT_EQ(combo->currentIndex(), 0);
    // The unmatched one: itself (0) and the one free stored section.
    page->FocusRow(2);
    ASSERT_EQ(offered(), (QList<uint32_t>{0u, program->keys.sections[2]}));
    // Each choice shows its picture: the archive section left as it is,
    // then the stored section.
    EXPECT_FALSE(combo->itemIcon(0).isNull());
    EXPECT_FALSE(combo->itemIcon(1).isNull());
    EXPECT_TRUE(imagesAsked.contains(25));
    EXPECT_TRUE(imagesAsked.contains(107));
    combo->setFocus();
    combo->setCurrentIndex(1);
    combo->activated(1);
    EXPECT_EQ(list->GetItem(2)->TargetKey, program->keys.sections[2]);
    // Taken now: the first row no longer offers it.
    page->FocusRow(0);
    EXPECT_EQ(offered(), (QList<uint32_t>{program->keys.sections[0]}));

    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    // Every archive section went into a stored one: no section was added.
    EXPECT_EQ(Sections(), sectionsBefore);
    EXPECT_EQ(Page(), kFile);
}

// An archive run reads its tables as data kinds of their own; a table file
// chosen afterwards is read as the data kind whose button is ticked.
TEST_F(ImportWizardArchive, ATableFileAfterAnArchiveRunIsReadAsTheTickedDataKind)
{
    const QString archive = MasterDataArchive({QStringLiteral("clubs")});
    ASSERT_FALSE(archive.isEmpty());
    const QString csv = NewPersonsCsv();
    const int before = Persons();
    Open();
    ChooseFile(3, archive);
    Click("btnNext");
    Click("btnNext");
    {
        TMessageBoxAnswers boxes;
        Click("btnImport");
        ASSERT_EQ(boxes.Shown.size(), 1u);
        ASSERT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    }
    ASSERT_EQ(Page(), kFile);

    ChooseFile(2, csv);
    Click("btnNext");
    ASSERT_EQ(Page(), kDataKind);
    ASSERT_TRUE(Find<QRadioButton>("rbImportScheme1")->isChecked());
    Click("btnNext");
    ASSERT_EQ(Page(), kFieldMatch);
    EXPECT_FALSE(Find("lblSourceError")->isVisibleTo(&Form()))
        << Find<QLabel>("lblSourceError")->text().toStdString();
    EXPECT_EQ(flow->Job().DataKind, DataKindOfButton(1));
    Click("btnAutoMatch");
    EXPECT_TRUE(SourceColumns().isEmpty()) << Joined(SourceColumns());
    Click("btnNext");
    ASSERT_EQ(Page(), kRun);
    const int rows = program->Manager().Factory().Grid().GetRecordCount();
    ASSERT_GT(rows, 0);
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Persons(), before + rows);
}

// An archive that cannot be read, or whose index names no part, says so on
// the parts page, where every part stays off; a readable one shows no such
// line.
TEST_F(ImportWizardArchive, ThePartsPageSaysWhyNoPartCanBeChosen)
{
    const QString good = MasterDataArchive({QStringLiteral("clubs")});
    ASSERT_FALSE(good.isEmpty());
    const QString noParts = Root() + QStringLiteral("Import/noparts.arv");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(noParts).path()));
    ASSERT_TRUE(TArchiveBuilder().Save(noParts));
    struct TCase {
        const char *name;
        QString file;
        bool says;
    };
    const std::vector<TCase> cases = {
        {"damaged", Csv(QStringLiteral("damaged.arv"), "this is no archive at all"), true},
        {"empty", Csv(QStringLiteral("empty.arv"), QByteArray()), true},
        {"no parts", noParts, true},
        {"readable", good, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        ChooseFile(3, c.file);
        Click("btnNext");
        ASSERT_EQ(Page(), kArchiveParts);
        auto *why = Form().findChild<QLabel *>(QStringLiteral("lblArchiveError"));
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(why->isVisibleTo(&Form()), c.says) << why->text().toStdString();
        if (c.says) {
            EXPECT_TRUE(why->text().contains(QFileInfo(c.file).fileName())) << why->text().toStdString();
            EXPECT_FALSE(Enabled("cbMasterData"));
        } else {
            EXPECT_TRUE(Enabled("cbMasterData"));
        }
        flow.reset();
    }
}

TEST_F(ImportWizardArchive, AnArchiveWithoutSectionsRunsAtOnce)
{
    const QString archive = MasterDataArchive({QStringLiteral("clubs")});
    ASSERT_FALSE(archive.isEmpty());
    Open();
    ChooseFile(3, archive);
    Click("btnNext");
    ASSERT_TRUE(Enabled("cbSectionMapping"));
    Find<QCheckBox>("cbSectionMapping")->click();
    Click("btnNext");
    TMessageBoxAnswers boxes;
    Click("btnImport");
    ASSERT_EQ(boxes.Shown.size(), 1u) << "the run did not follow at once";
    EXPECT_TRUE(boxes.Shown[0].Text.startsWith(Text(kTextFinished))) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(Page(), kFile);
}

} // namespace
