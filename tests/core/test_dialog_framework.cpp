// The dialog framework driven through a test dialog pair: a form with
// controls of every kind and an administration controller over a tiny list of
// records, on a real language file, a real RegForm.ini and an MDI area.

#include "FormsFixture.h"
#include "TestFiles.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "database/BaseObject.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Form = TGUI_BaseFormDlg;

// ---- Texts ------------------------------------------------------------------

const std::map<int, QString> EnglishTexts = {
    {0x2001, "Name"},     {0x2002, "Details"},  {0x2003, "Notes"},
    {0x2004, "Active"},   {0x2005, "Male"},     {0x2006, "Female"},
    {0x2007, "&Save"},    {0x2008, "Delete"},   {0x2009, "&Add"},
    {0x200A, "General"},  {0x200B, "Club"},     {0x200C, "Person"},
    {0x200D, "Driver"},   {0x200E, "Transponder"}, {0x200F, "&New"},
    {0x2010, "&File"},    {0x2011, "&Print"},   {0x2012, "Drivers of %s - %s"},
    {0x2013, "Clubs"},    {0x3109, "No data"},
};

// The same ids in a second language; the caption format changes its shape.
std::map<int, QString> GermanTexts() {
    // Copies each English text with "DE " in front, so an expected German text can be read off the
    // English one: 0x2007 "&Save" becomes "DE &Save".
    std::map<int, QString> texts;
    for (const auto &[id, text] : EnglishTexts)
        texts[id] = QStringLiteral("DE ") + text;
    // Comes after the loop, which would otherwise leave "DE Drivers of %s - %s" here. The
    // separator changes from " - " to " / ", so a caption can only come out right if it is
    // formatted again from its stored arguments; putting a prefix before the old title would not
    // do.
    texts[0x2012] = QStringLiteral("Fahrer von %s / %s");
    return texts;
}

// ---- The test dialog --------------------------------------------------------

struct TTestDesign {
    Form::TFormStyle Style = Form::fsMDIChild;
    Form::TFormBorder Border = Form::bsSizeable;
    bool DefaultPosition = true;
    // Zero means that the form has no stored placement: the constructor then skips SetPlacement,
    // and DefaultSize plays no part.
    int32_t PlacementId = 0;
    // Differs from DefaultSize so that a test can tell from the window's size which of the two was
    // used.
    QSize Size{300, 200};          // the designed size
    QSize DefaultSize{900, 600};   // the placement's default size
    QPoint Position{5, 5};         // the designed position
    int TextId = 0;                // the form's own text id
};

// A form with a few controls of every kind, built the way every form is.
class TGUI_TestDlg : public TGUI_BaseFormDlg {
public:
    // Builds the controls first, then gives the form its style, border, placement, size and
    // position, and calls FormCreate last, when all of these are in place. Registration, texts,
    // fonts and centring can be checked as soon as the constructor returns, without ShowForm.
    explicit TGUI_TestDlg(const TDialogEnvironment &env, const TTestDesign &design = {}, QWidget *owner = nullptr)
        : TGUI_BaseFormDlg(env, owner) {
        setObjectName(QStringLiteral("TGUI_TestDlg"));
        lblName = Add<QLabel>("lblName", 0x2001);
        lblPlain = Add<QLabel>("lblPlain");
        // No text id was given, so this text has to survive both the first application of texts
        // and a later language change.
        lblPlain->setText(QStringLiteral("design"));
        gbDetails = Add<QGroupBox>("gbDetails", 0x2002);
        edtName = Add<QLineEdit>("edtName");
        edtCode = Add<QLineEdit>("edtCode");
        // The mask is what makes this line edit a mask edit for ControlKindOf; edtName, of the
        // same class without a mask, counts as a text edit.
        edtCode->setInputMask(QStringLiteral("999"));
        memNotes = Add<QPlainTextEdit>("memNotes", 0x2003);
        chkActive = Add<QCheckBox>("chkActive", 0x2004);
        rbMale = Add<QRadioButton>("rbMale", 0x2005, gbDetails);
        rbFemale = Add<QRadioButton>("rbFemale", 0x2006, gbDetails);
        // Starts the pair with rbMale checked, so that a click on rbFemale is a real change. Both
        // share gbDetails as parent, which makes Qt treat them as exclusive.
        rbMale->setChecked(true);
        cbKind = Add<QComboBox>("cbKind");
        // The first two items are empty and get their texts from the ids set below. The third has
        // no id and must keep "Other".
        cbKind->addItems({QString(), QString(), QStringLiteral("Other")});
        SetItemTextId(cbKind, 0, 0x200B);
        SetItemTextId(cbKind, 1, 0x200C);
        deStart = Add<QDateEdit>("deStart");
        teStart = Add<QTimeEdit>("teStart");
        seLaps = Add<QSpinBox>("seLaps");
        edtTools = Add<TButtonEdit>("edtTools");
        // Makes edtTools behave as the search box: Escape empties it while it holds text, and
        // closes the form only when it is already empty.
        edtTools->SetClearOnEscape(true);
        btnSave = Add<QPushButton>("btnSave", 0x2007);
        btnDelete = Add<QPushButton>("btnDelete", 0x2008);
        btnDelete->setText(QStringLiteral("design"));
        // A hint set at design time marks this as an image button. Its text id then fills the hint
        // and the caption is emptied, unlike btnSave, which has no hint and shows its text as
        // caption.
        btnDelete->setToolTip(QStringLiteral("design hint"));
        tbtnAdd = Add<QToolButton>("tbtnAdd", 0x2009);

        tbMain = Add<QToolBar>("tbMain");
        actNew = new QAction(this);
        actNew->setObjectName(QStringLiteral("actNew"));
        SetTextId(actNew, 0x200F);
        actKeep = new QAction(this);
        actKeep->setToolTip(QStringLiteral("keep"));
        tbMain->addAction(actNew);
        tbMain->addAction(actKeep);
        mnuFile = Add<QMenu>("mnuFile", 0x2010);
        actPrint = mnuFile->addAction(QString());
        SetTextId(actPrint, 0x2011);

        pcPages = Add<QTabWidget>("pcPages");
        // Created without a parent, because addTab hands the page to the tab widget. The text id
        // sits on the page, yet the text appears on its tab, which is added with an empty title.
        tsGeneral = new QWidget;
        SetTextId(tsGeneral, 0x200A);
        pcPages->addTab(tsGeneral, QString());
        grdList = new QTableView;
        grdList->setObjectName(QStringLiteral("grdList"));
        pcPages->addTab(grdList, QStringLiteral("List"));
        // The grid is the model's parent because setModel does not take ownership; this way the
        // model goes when the view goes.
        model = new QStandardItemModel(0, 3, grdList);
        // Columns 0 and 2 start with empty headers to be filled by text id. Column 1 keeps
        // "fixed", since its entry in the list given to SetColumnTextIds is 0.
        model->setHorizontalHeaderLabels({QString(), QStringLiteral("fixed"), QString()});
        for (const char *name : {"Alpha", "Bravo", "Charlie"})
            model->appendRow(new QStandardItem(QString::fromLatin1(name)));
        grdList->setModel(model);
        SetColumnTextIds(grdList, {0x200D, 0, 0x200E});
        clbFields = Add<QListWidget>("clbFields");
        clbCourier = Add<QListWidget>("clbCourier");
        // A check list set in Courier keeps its own font, whereas clbFields takes the configured
        // grid font.
        clbCourier->setFont(QFont(QStringLiteral("Courier"), 10));

        // With the default design this id is 0 and the form has no text of its own; a caption then
        // comes from one of the SetCaption methods.
        SetTextId(this, design.TextId);
        SetFormStyle(design.Style);
        SetBorder(design.Border);
        SetDefaultPosition(design.DefaultPosition);
        if (design.PlacementId > 0)
            SetPlacement(design.PlacementId, design.DefaultSize.width(), design.DefaultSize.height());
        resize(design.Size);
        move(design.Position);
        // Comes after all settings above, so the form is finished with the style, border,
        // placement and text ids the test asked for.
        FormCreate();
    }

    // Plain pointers without a destructor: Qt's parent-child ownership frees the controls with the
    // form, the tab pages with pcPages and the menu item with mnuFile.
    QLabel *lblName, *lblPlain;
    QGroupBox *gbDetails;
    QLineEdit *edtName, *edtCode;
    QPlainTextEdit *memNotes;
    QCheckBox *chkActive;
    QRadioButton *rbMale, *rbFemale;
    QComboBox *cbKind;
    QDateEdit *deStart;
    QTimeEdit *teStart;
    QSpinBox *seLaps;
    TButtonEdit *edtTools;
    QPushButton *btnSave, *btnDelete;
    QToolButton *tbtnAdd;
    QToolBar *tbMain;
    QAction *actNew, *actKeep, *actPrint;
    QMenu *mnuFile;
    QTabWidget *pcPages;
    QWidget *tsGeneral;
    QTableView *grdList;
    QStandardItemModel *model;
    QListWidget *clbFields, *clbCourier;

private:
    // Creates a control on the form, or on the given parent, and names it. The object name matters
    // beyond debugging: the change tests recognise the sender by it. A text id of 0 leaves the
    // control with whatever text it is given itself.
    template <class T>
    T *Add(const char *name, int textId = 0, QWidget *parent = nullptr) {
        T *control = new T(parent ? parent : this);
        control->setObjectName(QString::fromLatin1(name));
        SetTextId(control, textId);
        return control;
    }
};

// ---- A tiny entity and the test controller ------------------------------------

class TTestRecord : public TBaseObject {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the record; the destructor
    // writes to it.
    TTestRecord(TNexus_ServerEngine &engine, const QString &name, bool &freed)
        : TBaseObject(engine), Name(name), m_freed(freed) {}
    ~TTestRecord() override { m_freed = true; }
    void Reset() override {}
    bool Update() override { return true; }
    uint32_t Insert() override { return 0; }
    bool Delete() override { return true; }
    QString Name;

private:
    bool &m_freed;
};

// An administration controller: shows a record in the test form and tracks
// the user's changes, ignoring the search box as the administration
// dialogs do.
class TFlow_TestAdmin : public TFlow_Template {
public:
    // The dialog group and id are set before the form is attached, and SetForm passes the id on to
    // the form. ResetState comes last because it hooks the edit controls of the attached form. The
    // form is already in m_form by then, which the modified callback needs in order to recognise
    // the search box.
    explicit TFlow_TestAdmin(const TDialogEnvironment &env, const TTestDesign &design = {}) : TFlow_Template(env) {
        SetDialogGroup(DialogGroups::Administration);
        SetDialogId(DialogIds::ClubAdministration);
        m_form.reset(new TGUI_TestDlg(env, design));
        SetForm(m_form.get());
        ResetState();
    }

    // Keeps the base class's hooking and adds a callback that notes the sender's object name in
    // Changes. The search box is told apart by pointer and left out, so typing in it does not
    // count as an edit of the record.
    void HookEditControls() override {
        TFlow_Template::HookEditControls();
        SetModifiedCallback([this](QObject *sender) {
            if (sender != m_form->edtTools)
                Changes.append(sender->objectName());
        });
    }

    // Fills the form from the first record in the working list. Tracking is off while the values
    // are set, otherwise the filling itself would be reported as changes by the user; it is on
    // again before the form appears.
    void Show() override {
        SetTracking(false);
        // value(0) gives a null pointer for an empty list, and the name is then cleared instead of
        // read. The cast relies on the list holding nothing but TTestRecord objects.
        const auto *record = static_cast<const TTestRecord *>(WorkingList().value(0));
        m_form->edtName->setText(record ? record->Name : QString());
        // A checked box and a spin value of 12 are known starting points: a later toggle or
        // setValue(20) is then certain to be a real change, as Qt sends no signal when a value
        // stays the same.
        m_form->chkActive->setChecked(true);
        m_form->seLaps->setValue(12);
        // The last argument is the help index, so HelpIndex() is 5 after Show and must stay 5 when
        // a language change rebuilds the caption.
        m_form->SetCaptionFormat2(0x2012, QStringLiteral("A"), QStringLiteral("B"), 5);
        SetTracking(true);
        m_form->ShowForm();
    }

    void Refresh() override { ++Refreshes; }

    TGUI_TestDlg *TestForm() const { return m_form.get(); }

    // Object names of the reported controls, in the order of the reports. Nothing here empties it,
    // so a test clears it when it wants to start afresh.
    QStringList Changes;
    int Refreshes = 0;

private:
    // Owns the form, so freeing the controller frees the form too, and lets go by itself if the
    // form is destroyed from elsewhere first.
    TOwnedForm<TGUI_TestDlg> m_form;
};

// ---- Fixture ----------------------------------------------------------------


struct THelpCall {
    int32_t HelpIndex;
    int Mode;
    bool FallBack;
    // Allows whole vectors of calls to be compared, so that a call too many or too few fails just
    // as a wrong argument does.
    bool operator==(const THelpCall &) const = default;
};

// Adds to the common fixture a form setup with known fonts, an event bus and a help function that
// only takes notes. Tests that write RegForm.ini by hand replace the setup afterwards and must
// point env.FormSetup at the new one, since env holds a plain pointer. They do so while no form is
// alive.
class DialogFrameworkTest : public TFormsFixture {
protected:
    TCore_EventHandle bus;
    std::vector<THelpCall> helpCalls;

    QString RegForm() const { return Root() + QStringLiteral("Config/FormRegistration/RegForm.ini"); }

    void WriteLanguageFile() override { WriteTexts(EnglishTexts); }

    void SetUp() override {
        TFormsFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the lines below would go on with a root folder, language or environment that was never
        // finished.
        ASSERT_FALSE(HasFatalFailure());
        setup = MakeSetup();
        env.FormSetup = setup.get();
        env.EventBus = &bus;
        // Records the request in place of opening help and reports success. It captures the
        // fixture, so env and its copies must not be used after the test object is gone.
        env.ShowHelp = [this](int32_t helpIndex, int mode, bool fallBack) {
            helpCalls.push_back({helpIndex, mode, fallBack});
            return true;
        };
    }

    std::unique_ptr<TCore_FormSetup> MakeSetup() {
        // The fonts come from a function and not from the system. The two differ in family and
        // size, so a control that got the wrong one of them shows it.
        return std::make_unique<TCore_FormSetup>(Root(), *language, [] {
            return TFormFonts{QFont(QStringLiteral("Form Sans"), 9), QFont(QStringLiteral("Grid Mono"), 7)};
        });
    }

    // Sends the messages waiting for the receiver at once, without an event loop, and returns a
    // copy of all it has received so far, not just the new ones. A test with several cases must
    // therefore clear receiver.Messages between them.
    QList<QPair<int, int64_t>> Delivered() {
        QCoreApplication::sendPostedEvents(&receiver);
        return receiver.Messages;
    }

    // Delivers one key press straight to the target, event filters included, with no release and
    // no need for an active window. Static, so that the lambdas in the case tables can use it
    // without capturing the fixture.
    static void Press(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Ends only this helper when it fails; the calling test carries on and is marked as
        // failed.
        ASSERT_NE(target, nullptr);
        // Text goes along with Key_A alone, the one key the tests use for typing. Escape, F1 and
        // Tab carry none, so a line edit has nothing to insert for them.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_A ? QStringLiteral("a") : QString());
        QApplication::sendEvent(target, &press);
    }
};

struct TPlacement {
    QPoint pos;
    QSize size;
    bool maximized;
};

// Measures FormWindow(), the window that is moved and stored, and not the form inside it. For a
// top-level window Qt counts the frame in pos() but leaves it out of size().
TPlacement PlacementOf(const Form &form) {
    const QWidget *w = form.FormWindow();
    return {w->pos(), w->size(), w->isMaximized()};
}

// Reads through an ini file object of its own and not through the setup, so the result is what
// stands on disk. The values are joined in file order, which means that the expected strings also
// fix the order State, Height, Width, Top, Left.
QString Section(const QString &file, const QString &section) {
    const TIniFile ini(file);
    QStringList lines = ini.ReadSectionValues(section);
    return lines.join(u' ');
}

// ---- Control kinds ----------------------------------------------------------

// The one mapping of control kinds onto Qt classes; the inner edit lines of
// composite controls are no controls of their own.
TEST_F(DialogFrameworkTest, ControlKindsOfTheQtClasses) {
    QWidget host;
    auto *checkable = new QToolButton(&host);
    checkable->setCheckable(true);
    auto *masked = new QLineEdit(&host);
    masked->setInputMask(QStringLiteral("99"));
    auto *spin = new QSpinBox(&host);
    auto *editable = new QComboBox(&host);
    editable->setEditable(true);
    // Lives on the stack although host is its parent. It is declared after host and so destroyed
    // first, taking itself off host's list of children before host deletes the rest.
    QAction action(&host);

    // Related classes stand side by side because the mapping depends on testing the derived class
    // first: QTimeEdit is also a QDateTimeEdit and QLabel is also a QFrame, yet the first is a
    // TimeEdit and not a DateEdit, and the second a Label where a plain QFrame is None.
    struct Case { const char *name; QObject *object; TControlKind kind; } cases[] = {
        {"QToolBar", new QToolBar(&host), TControlKind::ToolBar},
        {"QMenu", new QMenu(&host), TControlKind::Menu},
        {"QAction", &action, TControlKind::Action},
        {"QGroupBox", new QGroupBox(&host), TControlKind::GroupBox},
        {"QLabel", new QLabel(&host), TControlKind::Label},
        {"QPlainTextEdit", new QPlainTextEdit(&host), TControlKind::Memo},
        {"QTextEdit", new QTextEdit(&host), TControlKind::Memo},
        {"QRadioButton", new QRadioButton(&host), TControlKind::RadioButton},
        {"QCheckBox", new QCheckBox(&host), TControlKind::CheckBox},
        {"QPushButton", new QPushButton(&host), TControlKind::PushButton},
        {"QToolButton", new QToolButton(&host), TControlKind::ToolButton},
        {"checkable QToolButton", checkable, TControlKind::None},
        {"QComboBox", new QComboBox(&host), TControlKind::ComboBox},
        {"QTableView", new QTableView(&host), TControlKind::GridView},
        {"QTreeView", new QTreeView(&host), TControlKind::GridView},
        {"QListWidget", new QListWidget(&host), TControlKind::CheckListBox},
        {"TButtonEdit", new TButtonEdit(&host), TControlKind::ButtonEdit},
        {"QLineEdit with mask", masked, TControlKind::MaskEdit},
        {"QLineEdit", new QLineEdit(&host), TControlKind::TextEdit},
        {"QDateEdit", new QDateEdit(&host), TControlKind::DateEdit},
        {"QDateTimeEdit", new QDateTimeEdit(&host), TControlKind::DateEdit},
        {"QTimeEdit", new QTimeEdit(&host), TControlKind::TimeEdit},
        {"QSpinBox", spin, TControlKind::SpinEdit},
        {"QDoubleSpinBox", new QDoubleSpinBox(&host), TControlKind::SpinEdit},
        {"QFrame", new QFrame(&host), TControlKind::None},
        {"edit line of a spin box", spin->findChild<QLineEdit *>(), TControlKind::None},
        {"edit line of a combo box", editable->lineEdit(), TControlKind::None},
    };
    for (const Case &c : cases) {
        // Matters most for the last two rows, whose objects are looked up inside other controls
        // and would be null if Qt did not provide them.
        ASSERT_NE(c.object, nullptr) << c.name;
        EXPECT_EQ(ControlKindOf(c.object), c.kind) << c.name;
    }
}

// ---- Texts by control kind --------------------------------------------------

TEST_F(DialogFrameworkTest, TextsAreAppliedByControlKind) {
    TTestDesign design;
    design.TextId = 0x2013;
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env, design));
    TGUI_TestDlg *f = form.get();
    EXPECT_EQ(setup->FormCount(), 1);

    const auto header = [f](int column) { return f->model->headerData(column, Qt::Horizontal).toString(); };
    // The actual texts are read while the table is built, straight after construction. Captions
    // keep the ampersand of their text but hints lose it: "&Add" is the hint "Add", and "&New"
    // gives the caption "&New" with the hint "New". The no-data text of the grid is not set by the
    // test dialog at all; the framework looks it up and stores it in a property.
    struct Case { const char *what; QString actual; const char *expected; } cases[] = {
        {"form's own text id", f->windowTitle(), "Clubs"},
        {"label", f->lblName->text(), "Name"},
        {"label without text id", f->lblPlain->text(), "design"},
        {"group box", f->gbDetails->title(), "Details"},
        {"memo", f->memNotes->toPlainText(), "Notes"},
        {"check box", f->chkActive->text(), "Active"},
        {"radio button", f->rbFemale->text(), "Female"},
        {"button", f->btnSave->text(), "&Save"},
        // A button with a hint shows the text as its hint, and no caption.
        {"image button caption", f->btnDelete->text(), ""},
        {"image button hint", f->btnDelete->toolTip(), "Delete"},
        {"tool button hint", f->tbtnAdd->toolTip(), "Add"},
        {"tool button caption", f->tbtnAdd->text(), ""},
        {"tool-bar action caption", f->actNew->text(), "&New"},
        {"tool-bar action hint", f->actNew->toolTip(), "New"},
        {"tool-bar action without text id", f->actKeep->toolTip(), "keep"},
        {"menu", f->mnuFile->title(), "&File"},
        {"menu item", f->actPrint->text(), "&Print"},
        {"tab sheet", f->pcPages->tabText(0), "General"},
        {"tab sheet without text id", f->pcPages->tabText(1), "List"},
        {"combo item 0", f->cbKind->itemText(0), "Club"},
        {"combo item 1", f->cbKind->itemText(1), "Person"},
        {"combo item without text id", f->cbKind->itemText(2), "Other"},
        {"grid column 0", header(0), "Driver"},
        {"grid column without text id", header(1), "fixed"},
        {"grid column 2", header(2), "Transponder"},
        {"grid no-data text", f->grdList->property("noDataText").toString(), "No data"},
        {"edit", f->edtName->text(), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, QString::fromUtf8(c.expected)) << c.what;
}

TEST_F(DialogFrameworkTest, FontsComeFromTheConfiguration) {
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
    TGUI_TestDlg *f = form.get();
    // family() returns the name that was asked for, not the font the system picked, so "Form Sans"
    // and "Grid Mono" need not be installed.
    struct Case { const char *what; QFont font; const char *family; int size; } cases[] = {
        {"form", f->font(), "Form Sans", 9},
        {"control", f->edtName->font(), "Form Sans", 9},
        {"grid", f->grdList->font(), "Grid Mono", 7},
        {"check list", f->clbFields->font(), "Grid Mono", 7},
        {"Courier check list", f->clbCourier->font(), "Courier", 10},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.font.family(), QString::fromLatin1(c.family)) << c.what;
        EXPECT_EQ(c.font.pointSize(), c.size) << c.what;
    }
}

// A language change re-captions every open form, re-titles every grid column
// and hint and refreshes every listening controller, also when one of them
// fails.
TEST_F(DialogFrameworkTest, LanguageChangeRebuildsCaptionsTextsAndRefreshesControllers) {
    // Stands between two sound controllers, created after the first and before the last. If its
    // exception ended the round of refreshes, one of the neighbours would be left with a count of
    // 0.
    class TFailing : public TFlow_EventHandle {
    public:
        using TFlow_EventHandle::TFlow_EventHandle;
        void Refresh() override { throw std::runtime_error("refresh failed"); }
    };
    TFlow_TestAdmin first(env);
    TFailing failing(env);
    TFlow_TestAdmin last(env);
    first.Show();
    // A third form, without a controller and with a literal caption, shows that texts follow the
    // language for a form nobody refreshes, while a caption that came from no text id stays as it
    // is.
    TOwnedForm<TGUI_TestDlg> plain(new TGUI_TestDlg(env));
    plain->SetCaptionText(QStringLiteral("Plain caption"), 7);

    TGUI_TestDlg *f = first.TestForm();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Drivers of A - B"));
    EXPECT_EQ(f->HelpIndex(), 5);
    // The failing controller has no form: three controllers, but the three forms are those of
    // first and last and the plain one.
    EXPECT_EQ(setup->ControllerCount(), 3);
    EXPECT_EQ(setup->FormCount(), 3);

    // Each expectation below rests on this one call; no form or controller is touched in between.
    WriteTexts(GermanTexts());

    // Built again from the kept arguments "A" and "B" in the new format. The sub-window's title
    // must follow too, because that is what the MDI area shows.
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Fahrer von A / B"));
    EXPECT_EQ(f->HelpIndex(), 5);
    EXPECT_EQ(f->SubWindow()->windowTitle(), QStringLiteral("Fahrer von A / B"));
    EXPECT_EQ(plain->windowTitle(), QStringLiteral("Plain caption"));
    EXPECT_EQ(plain->HelpIndex(), 7);
    for (TGUI_TestDlg *form : {f, last.TestForm(), plain.get()}) {
        EXPECT_EQ(form->lblName->text(), QStringLiteral("DE Name"));
        EXPECT_EQ(form->model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("DE Transponder"));
        EXPECT_EQ(form->actNew->toolTip(), QStringLiteral("DE New"));
        EXPECT_EQ(form->tbtnAdd->toolTip(), QStringLiteral("DE Add"));
        EXPECT_EQ(form->btnDelete->toolTip(), QStringLiteral("DE Delete"));
        EXPECT_EQ(form->btnDelete->text(), QString());
        EXPECT_EQ(form->cbKind->itemText(1), QStringLiteral("DE Person"));
        EXPECT_EQ(form->grdList->property("noDataText").toString(), QStringLiteral("DE No data"));
    }
    // Exactly one refresh for one change of language, on both sides of the controller that throws.
    EXPECT_EQ(first.Refreshes, 1);
    EXPECT_EQ(last.Refreshes, 1);
}

TEST_F(DialogFrameworkTest, CaptionForms) {
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
    // CaptionArgCount tells the forms of caption apart: -1 for literal text, 0 for a text id
    // alone, otherwise the number of arguments passed, even if the format has fewer places. In the
    // row with three arguments "%s - %s" uses two, yet the count is 3. A text id without an entry
    // shows itself in hexadecimal.
    struct Case {
        const char *what;
        std::function<void(Form &)> set;
        const char *caption;
        int argCount;
        int helpIndex;
    } cases[] = {
        {"plain text", [](Form &f) { f.SetCaptionText(QStringLiteral("50% off"), 1); }, "50% off", -1, 1},
        {"text id", [](Form &f) { f.SetCaptionKey(0x2013, 2); }, "Clubs", 0, 2},
        {"one argument", [](Form &f) { f.SetCaptionFormat1(0x2012, QStringLiteral("A"), 3); }, "Drivers of A - ", 1, 3},
        {"two arguments", [](Form &f) { f.SetCaptionFormat2(0x2012, QStringLiteral("A"), QStringLiteral("B"), 5); },
         "Drivers of A - B", 2, 5},
        {"arguments are not formats",
         [](Form &f) { f.SetCaptionFormat3(0x2012, QStringLiteral("%s"), QStringLiteral("%%"), QStringLiteral("C"), 6); },
         "Drivers of %s - %%", 3, 6},
        {"text id without text", [](Form &f) { f.SetCaptionKey(0x7777, 0); }, "0x7777", 0, 0},
    };
    // One form serves all rows in turn, so each also proves that a setter replaces caption, count
    // and help index of the one before. The last row must bring the help index back from 6 to 0.
    for (const Case &c : cases) {
        c.set(*form.get());
        EXPECT_EQ(form->windowTitle(), QString::fromUtf8(c.caption)) << c.what;
        EXPECT_EQ(form->CaptionArgCount(), c.argCount) << c.what;
        EXPECT_EQ(form->HelpIndex(), c.helpIndex) << c.what;
    }
}

TEST(FormatCaptionTest, FillsEachPlaceholderOnceAndNeverFails) {
    // Traced for the second row: the first %s takes "A", the next two find no argument and become
    // empty, which leaves "A", " - ", " - ". In the sixth row the inserted "%s%%" is not scanned
    // again, otherwise it would shrink or take another argument.
    struct Case { const char *format; QStringList args; const char *expected; } cases[] = {
        {"%s - %s", {"A", "B"}, "A - B"},
        {"%s - %s - %s", {"A"}, "A -  - "},     // too few arguments: empty
        {"%s", {"A", "B"}, "A"},                // too many: ignored
        {"100%% %s", {"sure"}, "100% sure"},
        {"%d %", {"A"}, "%d %"},                // anything else stays as written
        {"%s", {"%s%%"}, "%s%%"},               // arguments are inserted as they are
        {"", {}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatCaption(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

// ---- Escape and F1 ----------------------------------------------------------

TEST_F(DialogFrameworkTest, EscapeClosesTheFormUnlessModifiedOrTheSearchBoxHoldsText) {
    struct Case {
        const char *what;
        bool inSearchBox;
        const char *searchText;
        Qt::KeyboardModifiers modifiers;
        bool closes;
        const char *searchTextAfter;
    } cases[] = {
        {"Escape", false, "", Qt::NoModifier, true, ""},
        {"Shift+Escape", false, "", Qt::ShiftModifier, false, ""},
        {"Ctrl+Escape", false, "", Qt::ControlModifier, false, ""},
        {"Alt+Escape", false, "", Qt::AltModifier, false, ""},
        {"Escape in the search box with text", true, "abc", Qt::NoModifier, false, ""},
        {"Escape in the empty search box", true, "", Qt::NoModifier, true, ""},
        {"Escape elsewhere while the search box holds text", false, "abc", Qt::NoModifier, true, "abc"},
        {"Shift+Escape in the search box", true, "abc", Qt::ShiftModifier, false, "abc"},
    };
    for (const Case &c : cases) {
        // Delivered() returns everything received since the last clearing, so the message of an
        // earlier case would be counted again here.
        receiver.Messages.clear();
        TFlow_TestAdmin admin(env);
        admin.Show();
        TGUI_TestDlg *f = admin.TestForm();
        // Set after Show, as text typed by the user would be. The row that holds "abc" while the
        // focus is elsewhere shows that the focused control decides, not the mere presence of text
        // in the search box.
        f->edtTools->setText(QString::fromLatin1(c.searchText));
        QWidget *focus = c.inSearchBox ? static_cast<QWidget *>(f->edtTools) : f->edtName;
        focus->setFocus();
        // Asks the form and not the application for its focus widget, so it holds even if the
        // window was never activated.
        ASSERT_EQ(f->focusWidget(), focus) << c.what;

        Press(focus, Qt::Key_Escape, c.modifiers);

        // Closing only hides the form and its sub-window. The controller is still alive here,
        // which is why both can be examined after the key press.
        EXPECT_EQ(!f->isVisible(), c.closes) << c.what;
        EXPECT_EQ(!f->SubWindow()->isVisible(), c.closes) << c.what;
        EXPECT_EQ(f->edtTools->text(), QString::fromLatin1(c.searchTextAfter)) << c.what;
        using TMessages = QList<QPair<int, int64_t>>;
        const TMessages closed = {{MainWindowMessage::DialogClosed, DialogIds::ClubAdministration}};
        // The whole list is compared: one message when the form closes, however many objects the
        // key passed through, and none when it stays open.
        EXPECT_EQ(Delivered(), c.closes ? closed : TMessages()) << c.what;
    }
}

TEST_F(DialogFrameworkTest, EscapeFirstEmptiesTheSearchBoxThenClosesTheForm) {
    TFlow_TestAdmin admin(env);
    admin.Show();
    TGUI_TestDlg *f = admin.TestForm();
    f->edtTools->setText(QStringLiteral("smith"));
    f->edtTools->setFocus();
    Press(f->edtTools, Qt::Key_Escape);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(f->edtTools->text().isEmpty());
    // The same key in the same control now closes the form, because the first press left the
    // search box empty.
    Press(f->edtTools, Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
}

TEST_F(DialogFrameworkTest, ControlsAddedAfterCreationAreWatchedToo) {
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
    form->ShowForm();
    // Goes into the group box and not directly onto the form, so newly added controls have to be
    // noticed at a deeper level as well.
    auto *late = new QLineEdit(form->gbDetails);
    late->show();
    late->setFocus();
    Press(late, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

// Escape in a dialog the form opened closes that dialog only: the form
// that owns it stays open.
TEST_F(DialogFrameworkTest, EscapeInAnOwnedDialogLeavesTheOwningFormOpen) {
    TOwnedForm<TGUI_TestDlg> owner(new TGUI_TestDlg(env));
    owner->ShowForm();
    TTestDesign design;
    design.Style = Form::fsStayOnTop;
    design.Border = Form::bsDialog;
    TOwnedForm<TGUI_TestDlg> dialog(new TGUI_TestDlg(env, design, owner.get()));
    dialog->ShowForm();
    // The dialog is a child object of the owner but a window of its own. Watching the owner's
    // controls has to stop at such a child.
    ASSERT_TRUE(dialog->isWindow());
    // The owner hears of its new child as Qt tells it when it polishes one,
    // after the dialog watches its own controls.
    QChildEvent polished(QEvent::ChildPolished, dialog.get());
    QApplication::sendEvent(owner.get(), &polished);
    dialog->edtName->setFocus();
    Press(dialog->edtName, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(owner->isVisible());
}

// A modal dialog waits in exec() and comes back with its answer, however it
// was closed; its position is saved each time.
TEST_F(DialogFrameworkTest, ModalDialogAnswersThroughExec) {
    struct Case {
        const char *what;
        std::function<void(TGUI_TestDlg &)> answer;
        int result;
    } cases[] = {
        {"accepted", [](TGUI_TestDlg &f) { f.accept(); }, QDialog::Accepted},
        {"rejected", [](TGUI_TestDlg &f) { f.reject(); }, QDialog::Rejected},
        {"Escape", [](TGUI_TestDlg &f) { Press(f.edtName, Qt::Key_Escape); }, QDialog::Rejected},
        {"closed", [](TGUI_TestDlg &f) { f.close(); }, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        // Each answer has to write the file anew; what an earlier case saved would otherwise
        // satisfy the check.
        QFile::remove(RegForm());
        TTestDesign design;
        design.Style = Form::fsStayOnTop;
        design.Border = Form::bsDialog;
        design.PlacementId = DialogIds::FieldSelection;
        TOwnedForm<TGUI_TestDlg> dialog(new TGUI_TestDlg(env, design));
        // Queued before exec(), which does not return until the dialog is closed, and run by
        // exec's own event loop. The references stay valid because the answer is given before
        // exec() returns. With the dialog as context, the call is dropped if the dialog goes
        // first.
        QTimer::singleShot(0, dialog.get(), [&] { c.answer(*dialog.get()); });
        EXPECT_EQ(dialog->exec(), c.result) << c.what;
        EXPECT_FALSE(dialog->isVisible()) << c.what;
        // A dialog border opens with the designed 300 by 200 and not with the 900 by 600 default
        // of the placement, so those are the values saved. Top and Left are the starting values of
        // a placement without an entry: with a placement id the dialog is not left centred.
        EXPECT_EQ(Section(RegForm(), QStringLiteral("FieldSelection")), QStringLiteral("State=0 Height=200 Width=300 Top=10 Left=10"))
            << c.what;
        EXPECT_TRUE(Delivered().isEmpty()) << c.what;  // no controller to free
    }
}

TEST_F(DialogFrameworkTest, F1OpensTheFormsHelpWithFallBack) {
    struct Case { Form::TFormStyle style; int mode; } cases[] = {
        {Form::fsMDIChild, hmChildWindow},
        {Form::fsStayOnTop, hmStayOnTop},
    };
    for (const Case &c : cases) {
        helpCalls.clear();
        TTestDesign design;
        design.Style = c.style;
        TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env, design));
        form->SetCaptionKey(0x2013, 36);
        form->ShowForm();
        Press(form->edtName, Qt::Key_F1, Qt::ShiftModifier);  // not F1 alone: nothing
        Press(form->edtName, Qt::Key_F1);
        // The vector has a single entry, so the Shift+F1 before it asked for nothing. The index 36
        // is the one given with the caption, and the mode follows the form's style.
        EXPECT_EQ(helpCalls, (std::vector<THelpCall>{{36, c.mode, true}})) << c.style;
        EXPECT_TRUE(form->isVisible());
    }
    // A controller's help has no fall-back.
    helpCalls.clear();
    class TPlain : public TFlow_Base {
    public:
        using TFlow_Base::TFlow_Base;
    } plain(env);
    // There is no form whose style could decide the mode; the request goes out as for a child
    // window, with the index passed on unchanged.
    plain.ShowHelp(12);
    EXPECT_EQ(helpCalls, (std::vector<THelpCall>{{12, hmChildWindow, false}}));
}

// ---- Window placement -------------------------------------------------------

// Opens, moves and closes a dialog as a child window and as a free-standing
// window; every step reads and writes RegForm.ini.
TEST_F(DialogFrameworkTest, PlacementRoundTripThroughRegFormIni) {
    for (const Form::TFormStyle style : {Form::fsMDIChild, Form::fsNormal}) {
        SCOPED_TRACE(style == Form::fsMDIChild ? "child window" : "free-standing");
        // Both styles start from nothing: the file of the previous round is removed and a new
        // setup is made, so nothing read or saved earlier can supply the first position.
        QFile::remove(RegForm());
        setup = MakeSetup();
        env.FormSetup = setup.get();
        TTestDesign design;
        design.Style = style;
        design.PlacementId = DialogIds::UserAdministration;
        design.DefaultSize = QSize(1007, 619);
        // Hands out the owning handle on the heap, so the test can free a form at a chosen point
        // and put the next one into the same variable.
        const auto open = [&] { return std::make_unique<TOwnedForm<TGUI_TestDlg>>(new TGUI_TestDlg(env, design)); };

        // First open: top 10, left 10, the dialog's default size, normal.
        auto form = open();
        (*form)->ShowForm();
        TPlacement p = PlacementOf(*form->get());
        EXPECT_EQ(p.pos, QPoint(10, 10));
        EXPECT_EQ(p.size, QSize(1007, 619));
        EXPECT_FALSE(p.maximized);
        // Opening reads the placement but does not write it; the file appears with the first
        // close.
        EXPECT_FALSE(QFile::exists(RegForm()));

        // Moved, resized and closed: the file is written at once.
        (*form)->FormWindow()->move(30, 40);
        (*form)->FormWindow()->resize(700, 500);
        (*form)->CloseForm();
        EXPECT_EQ(Section(RegForm(), QStringLiteral("UserAdministration")),
                  QStringLiteral("State=0 Height=500 Width=700 Top=40 Left=30"));
        // The ini file is saved as UTF-16 little endian with a byte order mark, and whoever reads
        // it must expect that.
        EXPECT_TRUE(TextCodec::HasUtf16LeBom(TestFiles::ReadAll(RegForm())));
        form.reset();

        // Reopened where it was left; maximised and closed: only the state.
        form = open();
        (*form)->ShowForm();
        p = PlacementOf(*form->get());
        EXPECT_EQ(p.pos, QPoint(30, 40));
        EXPECT_EQ(p.size, QSize(700, 500));
        (*form)->FormWindow()->setWindowState(Qt::WindowMaximized);
        ASSERT_TRUE((*form)->FormWindow()->isMaximized());
        (*form)->CloseForm();
        // Size and position are still those from before maximising, 700 by 500 at 30, 40. Were the
        // maximised size stored, showNormal() after the next opening would have nothing useful to
        // go back to.
        EXPECT_EQ(Section(RegForm(), QStringLiteral("UserAdministration")),
                  QStringLiteral("State=1 Height=500 Width=700 Top=40 Left=30"));
        form.reset();

        // Reopened maximised over the earlier size.
        form = open();
        (*form)->ShowForm();
        // The stored size is applied underneath the maximised state, which the return to normal
        // just below brings out.
        EXPECT_TRUE((*form)->FormWindow()->isMaximized());
        (*form)->FormWindow()->showNormal();
        p = PlacementOf(*form->get());
        EXPECT_EQ(p.pos, QPoint(30, 40));
        EXPECT_EQ(p.size, QSize(700, 500));
        form.reset();  // freed while on screen: saved as it is now
        EXPECT_EQ(Section(RegForm(), QStringLiteral("UserAdministration")),
                  QStringLiteral("State=0 Height=500 Width=700 Top=40 Left=30"));
    }
}

TEST_F(DialogFrameworkTest, PlacementRulesByBorderAndState) {
    // In these rows "written" is the section after closing. Values still at 1, 2, 3 or 4 were left
    // alone, the others were replaced.
    struct Case {
        const char *what;
        Form::TFormBorder border;
        std::function<void(QWidget &)> change;  // what the user does before closing
        const char *written;
    } cases[] = {
        {"fixed single border: never its size", Form::bsSingle,
         [](QWidget &w) { w.move(70, 80); w.resize(333, 222); }, "State=0 Height=1 Width=2 Top=80 Left=70"},
        {"no border", Form::bsNone, [](QWidget &w) { w.move(70, 80); w.resize(333, 222); },
         "State=0 Height=222 Width=333 Top=80 Left=70"},
        // A minimised window's size is no size to open with again.
        {"minimised", Form::bsSizeable, [](QWidget &w) { w.move(70, 80); w.showMinimized(); },
         "State=0 Height=1 Width=2 Top=3 Left=4"},
    };
    for (const Case &c : cases) {
        TIniFile ini(RegForm());
        ini.Clear();
        // The seeds are values no real window would have, so an untouched entry is easy to tell
        // from one that was written. For the fixed single border Height=1 and Width=2 remain while
        // Top and Left become 80 and 70; for the minimised window all four remain, its new
        // position included.
        ini.SetText(QStringLiteral("[Language]\nState=0\nHeight=1\nWidth=2\nTop=3\nLeft=4\n"));
        ASSERT_TRUE(ini.UpdateFile());
        // Made after the file was written, so that the form opens with these entries and not with
        // anything an earlier setup had read.
        setup = MakeSetup();
        env.FormSetup = setup.get();
        TTestDesign design;
        design.Border = c.border;
        design.PlacementId = DialogIds::Language;
        TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env, design));
        form->ShowForm();
        c.change(*form->FormWindow());
        form->CloseForm();
        EXPECT_EQ(Section(RegForm(), QStringLiteral("Language")), QString::fromLatin1(c.written)) << c.what;
    }
}

TEST_F(DialogFrameworkTest, RestoreReadsWhatItsBorderAllowsAndDefaultsForBadValues) {
    // Each value falls back on its own: 10 for Top and Left, the placement's default size for
    // Height and Width, normal for State. In the row with the fixed single border Top=30 is taken,
    // the missing Left becomes 10, and the stored size and state are ignored. Note that the text
    // lists Top first while QPoint takes x, the Left value, first.
    struct Case {
        const char *what;
        const char *stored;
        Form::TFormBorder border;
        QPoint pos;
        QSize size;
        bool maximized;
    } cases[] = {
        {"stored values", "Top=30\nLeft=40\nHeight=300\nWidth=400\nState=0", Form::bsSizeable,
         {40, 30}, {400, 300}, false},
        {"not integers", "Top=x\nLeft=4.5\nHeight=\nWidth=wide\nState=max", Form::bsSizeable,
         {10, 10}, {900, 600}, false},
        {"unknown state", "State=7", Form::bsSizeable, {10, 10}, {900, 600}, false},
        {"maximised", "State=1", Form::bsSizeable, {10, 10}, {900, 600}, true},
        // Without maximise button only a form without border reads its size;
        // neither reads the state.
        {"fixed single border keeps its size", "Top=30\nHeight=300\nWidth=400\nState=1", Form::bsSingle,
         {10, 30}, {250, 150}, false},
        {"dialog border keeps its size", "Height=300\nWidth=400", Form::bsDialog, {10, 10}, {250, 150}, false},
        {"no border reads its size", "Height=300\nWidth=400\nState=1", Form::bsNone, {10, 10}, {400, 300}, false},
    };
    for (const Case &c : cases) {
        TIniFile ini(RegForm());
        ini.Clear();
        ini.SetText(QStringLiteral("[LoadEvent]\n") + QString::fromLatin1(c.stored) + u'\n');
        ASSERT_TRUE(ini.UpdateFile());
        setup = MakeSetup();
        env.FormSetup = setup.get();
        TTestDesign design;
        design.Border = c.border;
        // A third size beside the stored 400 by 300 and the default 900 by 600, so the result
        // shows which source was used.
        design.Size = QSize(250, 150);
        design.PlacementId = DialogIds::LoadEvent;
        TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env, design));
        form->ShowForm();
        const TPlacement p = PlacementOf(*form.get());
        EXPECT_EQ(p.maximized, c.maximized) << c.what;
        // A maximised window fills its area, so its position and size say nothing about the stored
        // values.
        if (!c.maximized) {
            EXPECT_EQ(p.pos, c.pos) << c.what;
            EXPECT_EQ(p.size, c.size) << c.what;
        }
    }
}

// A stored place off every screen (negative x, a screen that is gone, the
// right edge past the screen, larger than the screen) opens whole on the
// screen, frame and all, pushed against the edge it lay beyond; a child
// window whole in its MDI area; a dialog centred on an owner at the
// screen's edge too.
TEST_F(DialogFrameworkTest, RestoredWindowsLandWholeOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The stored positions below are worked out from this rectangle, so the test adapts to the
    // screen it runs on but cannot do without one.
    ASSERT_FALSE(screen.isEmpty());
    const auto stored = [](int left, int top, int width, int height) {
        return QStringLiteral("Left=%1\nTop=%2\nWidth=%3\nHeight=%4\nState=0")
            .arg(left)
            .arg(top)
            .arg(width)
            .arg(height);
    };
    // QRect counts right and bottom as the last pixel inside, left + width - 1. The frame's edges
    // are read from a QRect as well, so they can be compared with these directly.
    const int l = screen.left(), t = screen.top(), r = screen.right(), b = screen.bottom();
    // Powers of two, so that one number can hold several edges: Right | Bottom is 6.
    enum TEdge { Left = 1, Right = 2, Bottom = 4 };
    struct Case {
        const char *what;
        QString stored;
        // An empty pair of braces makes an invalid size, the sign that the stored size cannot be
        // kept and the frame has to fill the screen exactly.
        QSize size; // the window's inside
        int edges;  // the screen edges the frame lies on
    } cases[] = {
        {"negative x", stored(l - 500, t + 40, 400, 300), {400, 300}, Left},
        {"right edge past the screen", stored(r - 100, t + 20, 420, 320), {420, 320}, Right},
        {"screen gone", stored(r + 2000, b + 1000, 400, 300), {400, 300}, Right | Bottom},
        {"larger than the screen", stored(l + 10, t + 10, screen.width() + 300, screen.height() + 200), {},
         Left | Right | Bottom},
    };
    // Writes one placement, makes a setup that reads it and opens a form with it. The handle is
    // returned so that the caller decides how long the form lives; it must be gone before the next
    // call replaces the setup.
    const auto placeFrom = [&](const QString &entry, Form::TFormStyle style) {
        TIniFile ini(RegForm());
        ini.Clear();
        ini.SetText(QStringLiteral("[LoadEvent]\n") + entry + u'\n');
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns
        // the form.
        EXPECT_TRUE(ini.UpdateFile());
        setup = MakeSetup();
        env.FormSetup = setup.get();
        TTestDesign design;
        design.Style = style;
        design.PlacementId = DialogIds::LoadEvent;
        auto form = std::make_unique<TOwnedForm<TGUI_TestDlg>>(new TGUI_TestDlg(env, design));
        (*form)->ShowForm();
        return form;
    };
    for (const Case &c : cases) {
        auto form = placeFrom(c.stored, Form::fsNormal);
        const QWidget *window = (*form)->FormWindow();
        const QRect frame = window->frameGeometry();
        // Tested with the frame, so a title bar or border beyond the screen fails even when the
        // inside of the window would fit.
        EXPECT_TRUE(screen.contains(frame)) << c.what;
        if (c.size.isValid()) {
            EXPECT_EQ(window->size(), c.size) << c.what;
        } else {
            EXPECT_EQ(frame, screen) << c.what;
        }
        // Compared in both directions: the frame must lie on the named edges and must not lie on
        // the others. A window that is simply moved into a corner would fail the rows that name a
        // single edge.
        EXPECT_EQ(frame.left() == l, (c.edges & Left) != 0) << c.what;
        EXPECT_EQ(frame.right() == r, (c.edges & Right) != 0) << c.what;
        EXPECT_EQ(frame.bottom() == b, (c.edges & Bottom) != 0) << c.what;
    }

    // A child window at negative x: whole in the MDI area, where it was
    // otherwise.
    {
        auto form = placeFrom(stored(-300, 20, 400, 300), Form::fsMDIChild);
        const QWidget *window = (*form)->FormWindow();
        // Only x is corrected, from -300 to 0; y and the size were fine and stay as stored. The
        // limits are those of the MDI area, in its own coordinates.
        EXPECT_EQ(QRect(window->pos(), window->size()), QRect(0, 20, 400, 300));
    }

    // The print dialog over a free-standing owner at the screen's right edge.
    TTestDesign ownerDesign;
    ownerDesign.Style = Form::fsNormal;
    TOwnedForm<TGUI_TestDlg> owner(new TGUI_TestDlg(env, ownerDesign));
    // The owner starts at r - 200 and is 600 wide, so its middle lies about 100 beyond the right
    // edge. A dialog 420 wide centred there would reach about 310 past the screen; it is pushed
    // back until its frame ends at r, with its size unchanged.
    owner->FormWindow()->move(r - 200, t + 100);
    owner->FormWindow()->resize(600, 400);
    owner->ShowForm();
    TTestDesign design;
    design.Style = Form::fsStayOnTop;
    design.Border = Form::bsDialog;
    design.Size = QSize(420, 320);
    TOwnedForm<TGUI_TestDlg> dialog(new TGUI_TestDlg(env, design, owner.get()));
    dialog->ShowForm();
    EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
    EXPECT_EQ(dialog->frameGeometry().right(), r);
    EXPECT_EQ(dialog->size(), QSize(420, 320));
}

TEST(FormSetupStatics, SectionNamesOfDialogIds) {
    // Ids without a section of their own share "RegKey": unassigned numbers such as 36 and 62,
    // zero, negative ones and those past the end. Two ids may also share a real section, as 60 and
    // 84 do.
    struct Case { int32_t id; const char *section; } cases[] = {
        {1, "RaceWizard"},  {12, "UserAdministration"}, {35, "Help"},         {60, "DataSyncUp"},
        {84, "DataSyncUp"}, {85, "DataSyncDown"},       {94, "HeatRecovery"}, {36, "RegKey"},
        {62, "RegKey"},     {0, "RegKey"},              {-1, "RegKey"},       {95, "RegKey"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCore_FormSetup::GetFormRegKey(c.id), QString::fromLatin1(c.section)) << c.id;
    // Removes every ampersand, doubled ones too, and does not turn "&&" into a single one. The two
    // spaces that stood around it both remain, hence the double space in the result.
    EXPECT_EQ(TCore_FormSetup::StripAmpersands(QStringLiteral("&Save && &Close")), QStringLiteral("Save  Close"));
}

TEST_F(DialogFrameworkTest, InitMakesTheFoldersAndChildWindowsDecideFreeStanding) {
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("Config/FormRegistration")).isDir());
    EXPECT_TRUE(QFileInfo(Root() + QStringLiteral("Config/GridRegistration")).isDir());

    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
    form->ShowForm();
    EXPECT_FALSE(setup->IsAnyChildMaximized(area));
    setup->SetForceFreeStanding(true);
    // No child window is maximised at this point: the flag alone makes the answer yes, so the
    // dialogs that ask will open free-standing.
    EXPECT_TRUE(setup->IsAnyChildMaximized(area));
    // Init also drops the flag, so running it again starts from the real state of the windows.
    setup->Init();
    EXPECT_FALSE(setup->ForceFreeStanding());
    form->FormWindow()->showMaximized();
    EXPECT_TRUE(setup->IsAnyChildMaximized(area));
    // Without an MDI area there are no child windows to ask, and the answer is no even though a
    // form is maximised.
    EXPECT_FALSE(setup->IsAnyChildMaximized(nullptr));
}

// ---- Centring ---------------------------------------------------------------

TEST_F(DialogFrameworkTest, StayOnTopDialogIsCentredOnItsOwnerAndDisablesTheMainWindow) {
    enum TOwner { None, Child, MaximisedChild, FreeStanding };
    // Position and size of the owner are set in the loop. The first sum below gives y before x,
    // but expected is written x first: 260 belongs to 10 + 50 + 200 and 210 to 20 + 40 + 150.
    struct Case {
        const char *what;
        TOwner owner;
        QSize dialog;
        QPoint expected;
    } cases[] = {
        // 20 + 40 + (400 - 100) / 2 = 210; 10 + 50 + (600 - 200) / 2 = 260
        {"child-window owner", Child, {200, 100}, {260, 210}},
        // 10 + (1200 - 200) / 2 = 510; 20 + (900 - 100) / 2 = 420
        {"no owner: the main window", None, {200, 100}, {510, 420}},
        {"maximised owner: the main window", MaximisedChild, {200, 100}, {510, 420}},
        // A difference of -5 gives -2: 10 + 50 - 2, 20 + 40 - 2.
        {"larger than its owner", Child, {605, 405}, {58, 58}},
        // A free-standing owner's position is its own screen position.
        {"free-standing owner", FreeStanding, {200, 100}, {300 + 200, 200 + 150}},
    };
    for (const Case &c : cases) {
        // Stays empty in the row without an owner, so the dialog is then created with a null
        // pointer as its owner.
        TOwnedForm<TGUI_TestDlg> owner;
        if (c.owner != None) {
            TTestDesign ownerDesign;
            ownerDesign.Style = c.owner == FreeStanding ? Form::fsNormal : Form::fsMDIChild;
            owner.reset(new TGUI_TestDlg(env, ownerDesign));
            owner->FormWindow()->move(c.owner == FreeStanding ? QPoint(300, 200) : QPoint(50, 40));
            owner->FormWindow()->resize(600, 400);
            owner->ShowForm();
            if (c.owner == MaximisedChild)
                owner->FormWindow()->showMaximized();
        }
        TTestDesign design;
        design.Style = Form::fsStayOnTop;
        design.Border = Form::bsDialog;
        design.Size = c.dialog;
        TOwnedForm<TGUI_TestDlg> dialog(new TGUI_TestDlg(env, design, owner.get()));
        // Checked without ShowForm, because centring and disabling the main window both take place
        // while the dialog is being created.
        EXPECT_EQ(dialog->pos(), c.expected) << c.what;
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << c.what;
        EXPECT_FALSE(mainWindow.isEnabled()) << c.what;
        EXPECT_TRUE(dialog->isEnabled()) << c.what;
        // Freeing the dialog is what enables the main window again; a dialog left alive would keep
        // the application locked. It also goes before its owner, which would otherwise delete it
        // as a child.
        dialog.reset();
        EXPECT_TRUE(mainWindow.isEnabled()) << c.what;
    }
}

TEST_F(DialogFrameworkTest, OtherFormsAreNotCentredAndLeaveTheMainWindowEnabled) {
    // Each row gives up one of the three conditions for centring: staying on top, a dialog border
    // and the default position. One missing condition is enough to keep the designed position and
    // leave the main window usable.
    struct Case {
        const char *what;
        Form::TFormStyle style;
        Form::TFormBorder border;
        bool defaultPosition;
    } cases[] = {
        {"not staying on top", Form::fsNormal, Form::bsDialog, true},
        {"sizeable border", Form::fsStayOnTop, Form::bsSizeable, true},
        {"own position", Form::fsStayOnTop, Form::bsDialog, false},
    };
    for (const Case &c : cases) {
        TTestDesign design;
        design.Style = c.style;
        design.Border = c.border;
        design.DefaultPosition = c.defaultPosition;
        design.Position = QPoint(5, 6);
        TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env, design));
        EXPECT_EQ(form->pos(), QPoint(5, 6)) << c.what;
        EXPECT_TRUE(mainWindow.isEnabled()) << c.what;
    }
}

// ---- Controllers ------------------------------------------------------------

TEST_F(DialogFrameworkTest, ControllerLivesRegisteredAndItsFormReportsClosing) {
    // Held by pointer so that the test can free the controller at the moment the main window
    // would.
    auto admin = std::make_unique<TFlow_TestAdmin>(env);
    EXPECT_EQ(admin->DialogGroup(), DialogGroups::Administration);
    EXPECT_EQ(admin->DialogId(), DialogIds::ClubAdministration);
    EXPECT_EQ(admin->TestForm()->DialogId(), DialogIds::ClubAdministration);
    EXPECT_TRUE(bus.IsRegistered(admin.get()));
    EXPECT_EQ(setup->ControllerCount(), 1);
    EXPECT_EQ(setup->FormCount(), 1);
    // The sub-window exists as soon as the form is created, before Show, and holds the form itself
    // as its widget.
    ASSERT_EQ(area->subWindowList().size(), 1);
    EXPECT_EQ(area->subWindowList()[0]->widget(), admin->TestForm());

    admin->Show();
    EXPECT_TRUE(admin->TestForm()->isVisible());
    // The user closes the sub-window: the form hides, the main window hears
    // of it later and then frees the controller, which frees the form.
    admin->TestForm()->SubWindow()->close();
    EXPECT_FALSE(admin->TestForm()->isVisible());
    // The id is written as the number 20 here, which fixes the value of
    // DialogIds::ClubAdministration as well. The message is posted, not sent, so the controller is
    // not freed in the middle of its own form's close event.
    EXPECT_EQ(Delivered(), (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, 20}}));
    admin.reset();
    // Freeing the controller must undo every registration: the bus, the setup's lists of
    // controllers and forms, and the sub-window in the area. A leftover entry would point to a
    // freed object at the next change of language.
    EXPECT_EQ(bus.Count(), 0);
    EXPECT_EQ(setup->ControllerCount(), 0);
    EXPECT_EQ(setup->FormCount(), 0);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST_F(DialogFrameworkTest, OwnedFormLetsGoOfAFormFreedWithItsArea) {
    auto otherArea = std::make_unique<QMdiArea>();
    // A copy that shares the setup and the bus and differs only in its MDI area, so the area can
    // be destroyed while the rest of the fixture lives on.
    TDialogEnvironment otherEnv = env;
    otherEnv.MdiArea = otherArea.get();
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(otherEnv));
    EXPECT_EQ(setup->FormCount(), 1);
    // The area deletes its sub-windows, and with them the form, behind the handle's back. The
    // handle must notice this and become empty; the reset() at the end would otherwise delete the
    // form a second time.
    otherArea.reset();
    EXPECT_FALSE(form);
    EXPECT_EQ(setup->FormCount(), 0);
    form.reset();
}

TEST_F(DialogFrameworkTest, StateResetAndWorkingList) {
    TNexus_ServerEngine engine(Root());
    // Declared before the records, which keep references to these flags and write to them when
    // they are destroyed at the end of the test.
    bool freed[2] = {false, false};
    TTestRecord alpha(engine, QStringLiteral("Alpha"), freed[0]);
    TTestRecord bravo(engine, QStringLiteral("Bravo"), freed[1]);
    {
        TFlow_TestAdmin admin(env);
        EXPECT_FALSE(admin.Tracking());
        EXPECT_TRUE(admin.FirstShow());
        EXPECT_EQ(admin.EditMode(), TFlow_Template::emExisting);

        admin.WorkingList() << &alpha << &bravo;
        admin.SetTracking(true);
        admin.SetFirstShow(false);
        admin.SetEditMode(TFlow_Template::emNew);
        admin.SetSearchText(QStringLiteral("smi"));
        // Brings tracking, first showing, edit mode and search text back to their starting values,
        // but keeps the working list. A controller can therefore be given its records before it is
        // reset.
        admin.ResetState();
        EXPECT_FALSE(admin.Tracking());
        EXPECT_TRUE(admin.FirstShow());
        EXPECT_EQ(admin.EditMode(), TFlow_Template::emExisting);
        EXPECT_TRUE(admin.SearchText().isEmpty());
        EXPECT_EQ(admin.WorkingList().size(), 2);

        admin.Show();
        EXPECT_EQ(admin.TestForm()->edtName->text(), QStringLiteral("Alpha"));
        admin.ClearList();
        EXPECT_TRUE(admin.WorkingList().isEmpty());
        // Puts a record back so that the controller is destroyed with a list that is not empty.
        // ClearList and the destructor are then both checked for leaving the records alone.
        admin.WorkingList() << &bravo;
    }
    // The working list never owned its records.
    EXPECT_FALSE(freed[0]);
    EXPECT_FALSE(freed[1]);
}

TEST_F(DialogFrameworkTest, ClearGridSelectionLeavesNoRowSelectedOrCurrent) {
    TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
    QTableView *grid = form->grdList;
    grid->selectRow(1);
    // Row 1 is selected first, then the current cell moves to row 2. Selection and current cell
    // are separate things in Qt, and a view that lost just its selection would still remember a
    // current row.
    grid->setCurrentIndex(form->model->index(2, 0));
    ASSERT_TRUE(grid->selectionModel()->hasSelection());
    TFlow_Template::ClearGridSelection(grid);
    EXPECT_FALSE(grid->selectionModel()->hasSelection());
    EXPECT_FALSE(grid->currentIndex().isValid());
    // Neither a null pointer nor a view that was never given a model may cause trouble; there is
    // nothing to clear in either case.
    TFlow_Template::ClearGridSelection(nullptr);
    QTableView noModel;
    TFlow_Template::ClearGridSelection(&noModel);
}

// What reaches the modified callback, per control kind, for a change made in
// code and for a key press, under both hooking rules.
TEST_F(DialogFrameworkTest, HookedEditControlsReportChangesWhileTracking) {
    class TBaseController : public TFlow_Base {
    public:
        explicit TBaseController(const TDialogEnvironment &env) : TFlow_Base(env) {}
    };
    // The two rules differ in three ways here. The template reports a text edit filled from code,
    // the base only one that gets a key. Mask edits and memos count on key presses under both. The
    // search box is reported by the base, while the test controller's callback drops it. Tab and
    // Shift+Tab merely move the focus and count nowhere.
    struct Case {
        const char *what;
        std::function<void(TGUI_TestDlg &)> act;
        const char *templateSender;  // nullptr: nothing reported
        const char *baseSender;
    } cases[] = {
        {"text edit, changed", [](TGUI_TestDlg &f) { f.edtName->setText("x"); }, "edtName", nullptr},
        {"text edit, key", [](TGUI_TestDlg &f) { Press(f.edtName, Qt::Key_A); }, "edtName", "edtName"},
        {"text edit, Tab", [](TGUI_TestDlg &f) { Press(f.edtName, Qt::Key_Tab); }, nullptr, nullptr},
        {"text edit, Shift+Tab", [](TGUI_TestDlg &f) { Press(f.edtName, Qt::Key_Backtab, Qt::ShiftModifier); },
         nullptr, nullptr},
        {"mask edit, changed", [](TGUI_TestDlg &f) { f.edtCode->setText("12"); }, nullptr, nullptr},
        {"mask edit, key", [](TGUI_TestDlg &f) { Press(f.edtCode, Qt::Key_A); }, "edtCode", "edtCode"},
        {"memo, changed", [](TGUI_TestDlg &f) { f.memNotes->setPlainText("x"); }, nullptr, nullptr},
        {"memo, key", [](TGUI_TestDlg &f) { Press(f.memNotes, Qt::Key_A); }, "memNotes", "memNotes"},
        {"check box", [](TGUI_TestDlg &f) { f.chkActive->toggle(); }, "chkActive", "chkActive"},
        {"radio button", [](TGUI_TestDlg &f) { f.rbFemale->click(); }, "rbFemale", "rbFemale"},
        {"date edit", [](TGUI_TestDlg &f) { f.deStart->setDate(QDate(2026, 5, 1)); }, "deStart", "deStart"},
        {"time edit", [](TGUI_TestDlg &f) { f.teStart->setTime(QTime(10, 30)); }, "teStart", "teStart"},
        {"spin edit", [](TGUI_TestDlg &f) { f.seLaps->setValue(20); }, "seLaps", "seLaps"},
        {"combo box", [](TGUI_TestDlg &f) { f.cbKind->setCurrentIndex(2); }, "cbKind", "cbKind"},
        {"button edit", [](TGUI_TestDlg &f) { f.edtTools->setText("x"); }, nullptr, "edtTools"},
        {"label", [](TGUI_TestDlg &f) { f.lblName->setText("x"); }, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        TFlow_TestAdmin admin(env);
        admin.Show();
        admin.Changes.clear();
        // ResetState also switches tracking off, so it has to be switched on again before the act.
        admin.ResetState();  // hooking again replaces the hooks
        admin.SetTracking(true);
        c.act(*admin.TestForm());
        // The administration callback ignores the search box.
        const QString expected = c.templateSender ? QString::fromLatin1(c.templateSender) : QString();
        // Read together with the next line: the expected name is there exactly when one is
        // expected. Other or repeated names are tolerated, since one act can cause several
        // reports, such as a click on rbFemale that also unchecks rbMale. Exact counts are left to
        // ChangesCountOncePerEventAndNeverWhileFilling.
        EXPECT_TRUE(admin.Changes.isEmpty() || admin.Changes.contains(expected)) << "template: " << c.what;
        EXPECT_EQ(admin.Changes.isEmpty(), !c.templateSender) << "template: " << c.what;

        TOwnedForm<TGUI_TestDlg> form(new TGUI_TestDlg(env));
        TBaseController base(env);
        QStringList senders;
        base.SetModifiedCallback([&](QObject *sender) { senders << sender->objectName(); });
        // A TFlow_Base is told which form to hook, whereas the template controller above hooks the
        // form it was given through SetForm.
        base.HookEditControls(form.get());
        base.SetTracking(true);
        c.act(*form.get());
        EXPECT_TRUE(senders.isEmpty() || senders.contains(QString::fromLatin1(c.baseSender))) << "base: " << c.what;
        EXPECT_EQ(senders.isEmpty(), !c.baseSender) << "base: " << c.what;
    }
}

TEST_F(DialogFrameworkTest, ChangesCountOncePerEventAndNeverWhileFilling) {
    TFlow_TestAdmin admin(env);
    admin.Show();  // fills the form with tracking off
    EXPECT_TRUE(admin.Changes.isEmpty());
    // Together with the constructor's reset the controls are hooked three times by now. If hooks
    // piled up, one toggle would be reported three times.
    admin.ResetState();
    admin.ResetState();
    admin.SetTracking(true);
    TGUI_TestDlg *f = admin.TestForm();
    f->chkActive->toggle();
    // Show left the value at 12, so 3 is a real change. The inner edit line changes its text along
    // with the value, and a second entry in the list would mean that it had been hooked as a text
    // edit.
    f->seLaps->setValue(3);  // the spin box's own edit line reports nothing
    EXPECT_EQ(admin.Changes, (QStringList{"chkActive", "seLaps"}));

    admin.SetTracking(false);
    f->chkActive->toggle();
    Press(f->edtName, Qt::Key_A);
    // The count is still 2: neither the toggle made in code nor the key press got through while
    // tracking was off.
    EXPECT_EQ(admin.Changes.size(), 2);

    // Without a callback nothing is called.
    admin.SetTracking(true);
    admin.SetModifiedCallback({});
    f->chkActive->toggle();
    EXPECT_EQ(admin.Changes.size(), 2);
}

TEST_F(DialogFrameworkTest, EventLogRowsGoToTheSinkAndItsFailuresAreSwallowed) {
    QStringList rows;
    // The sink leaves out the time, which would differ from run to run, and keeps text, type and
    // source. "Opened/1/2" thereby fixes the numbers behind kInformation and kQOR.
    SetEventLogSink([&](const QString &text, int type, int source, const QDateTime &) {
        rows << QStringLiteral("%1/%2/%3").arg(text).arg(type).arg(source);
    });
    TFlow_Handle::WriteEventLog(QStringLiteral("Opened"), EventLogType::kInformation, EventLogSource::kQOR);
    EXPECT_EQ(rows, QStringList{"Opened/1/2"});
    SetEventLogSink([](const QString &, int, int, const QDateTime &) { throw std::runtime_error("disk full"); });
    // Writing to the log must not bring down the action being logged, so an exception from the
    // sink ends inside WriteEventLog.
    EXPECT_NO_THROW(TFlow_Handle::WriteEventLog(QStringLiteral("x"), EventLogType::kError, EventLogSource::kQOR));
    // The sink is set for the whole process and not for one test. Left in place, the throwing one
    // would still be called by whatever runs afterwards.
    SetEventLogSink({});
}

TEST(DragDropDataTest, ResetLeavesNothingDragged) {
    TDragDropData data;
    // Two null groups count as the same group, so a fresh object and one that has been reset both
    // answer yes.
    EXPECT_TRUE(data.IsSameGroup());
    EXPECT_EQ(data.DropKind, TDragDropData::dkNone);
    EXPECT_EQ(data.SourceKind, TDragDropData::skNone);

    // A made-up address that is compared and never dereferenced; the test needs no real group,
    // only a pointer that is not null.
    auto *group = reinterpret_cast<TQOR_Group *>(0x10);
    data.SourceGroup = group;
    data.DropKind = TDragDropData::dkParticipantNode;
    data.SourceKind = TDragDropData::skTree;
    data.Refused = true;
    // Source is set and target still null, so the groups differ until the target gets the same
    // pointer.
    EXPECT_FALSE(data.IsSameGroup());
    data.TargetGroup = group;
    EXPECT_TRUE(data.IsSameGroup());

    data.Reset();
    EXPECT_EQ(data.SourceGroup, nullptr);
    EXPECT_EQ(data.TargetGroup, nullptr);
    // The kinds are compared as numbers here and by name at the top, so a change in the numbering
    // of the enumerations shows up as well.
    EXPECT_EQ(data.DropKind, 26);
    EXPECT_EQ(data.SourceKind, 2);
    EXPECT_FALSE(data.Refused);
    EXPECT_TRUE(data.IsSameGroup());
}

} // namespace
