// The general configuration, and with it the settings-dialog base: driven
// headless by its controls' names over real config.ini, parameter.ini and
// RaceConfig.ini files in a program folder of the test's own, its font,
// colour and association choosers answered by the test, its message boxes by
// their buttons.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "DiskFaults.h"
#include "EnglishFormsFixture.h"
#include "ReadOnlyFiles.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "app/AppConfig.h"
#include "app/ConfigurationAccess.h"
#include "common/DateTimeFormat.h"
#include "common/IniFile.h"
#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "gui/admin/Configuration.h"
#include "model/Block.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "race/RaceConfig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using TConfigurationPage = TGUI_ConfigurationDlg::TPage;

// Runs the dialog against real ini files. A test writes whatever files it needs, calls Open(),
// which loads them and shows the form, then works the controls by name and reads the result back
// with Stored(). The choosers look at the answer members when they are called, so answers can be
// set after Open(). What a test reads with Stored() comes from disk, not from the objects in
// memory.
class ConfigurationTest : public TEnglishFormsFixture {
protected:
    // The order of these members is the order of dependence: masterData is built on the engine,
    // and the flow works on all the others through env and its services. Destruction runs in
    // reverse, and TearDown does the same by hand.
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TApp_Config> appConfig;
    std::unique_ptr<TCore_Parameter> parameter;
    std::unique_ptr<TCore_RaceConfig> raceConfig;
    std::unique_ptr<TFlow_Configuration> flow;
    // Next is filled with the buttons that answer the coming boxes; Shown collects the boxes that
    // appeared, from the start of the test unless the test clears it.
    TMessageBoxAnswers boxes;

    // What the font dialog was preset with, and how the test answers it
    // (unset: cancelled).
    std::vector<QFont> presetFonts;
    // Filled in step with presetFonts, one entry in each per call of the font chooser, also when
    // the answer is a cancel. The same index therefore belongs to the same call.
    std::vector<QColor> presetFontColors;
    std::function<bool(QFont &font, QColor &color)> answerFont;
    // The colour dialog's answer; invalid: cancelled.
    QColor answerColor;
    // The association chooser's answer.
    TQOR_Block *answerBlock = nullptr;

    // The paths are joined without a separator, so Root() has to end with one.
    QString ConfigIni() const { return Root() + QStringLiteral("Config/config.ini"); }
    QString ParameterIni() const { return Root() + QStringLiteral("Config/parameter.ini"); }
    QString RaceConfigIni() const { return Root() + QStringLiteral("Config/Race/RaceConfig.ini"); }

    // An ASSERT that fails in the base SetUp only returns from that function, hence the check for
    // a fatal failure before going on. The folder Config/Race is made here, and Config with it, so
    // that a test can write any of the three files before Open().
    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/Race")));
    }

    // The flow goes first because it refers to env and its save function reaches into appConfig;
    // the engine goes last because masterData was built on it.
    void TearDown() override {
        flow.reset();
        raceConfig.reset();
        parameter.reset();
        appConfig.reset();
        masterData.reset();
        engine.reset();
    }

    // Reads the three files into their objects as the program does at
    // start-up.
    void LoadFiles() {
        appConfig = std::make_unique<TApp_Config>(Root());
        appConfig->Load(ConfigIni());
        parameter = std::make_unique<TCore_Parameter>(Root());
        parameter->LoadFromFile(ParameterIni());
        raceConfig = std::make_unique<TCore_RaceConfig>(Root());
        raceConfig->Load(RaceConfigIni());
        // env holds plain pointers, so they are set again after every load. A second load destroys
        // the earlier objects, which is why a test that starts over resets the flow before it
        // calls Open() again.
        env.Parameter = parameter.get();
        env.RaceConfig = raceConfig.get();
    }

    // The files are read only while appConfig is empty. To play a restart of the program, a test
    // resets flow and appConfig and calls Open() again; without resetting appConfig, a file
    // changed on disk in the meantime would not be seen.
    TFlow_Configuration &Open() {
        if (!appConfig)
            LoadFiles();
        // The save function passes the main window placement that appConfig already holds back
        // into the file, so the dialog needs no knowledge of it. It captures this rather than the
        // object, and so uses the appConfig that exists at the time of the save.
        TConfigurationServices services = ConfigurationServicesOf(*appConfig, [this] {
            return appConfig->SaveToFile(ConfigIni(), appConfig->MainWindowPlacement());
        });
        // The preset is recorded before the answer is applied, because answerFont may overwrite
        // both font and colour through the references. Without an answerFont the result is false,
        // the same as a cancelled dialog.
        services.ChooseFont = [this](QWidget *, QFont &font, QColor &color) {
            presetFonts.push_back(font);
            presetFontColors.push_back(color);
            return answerFont && answerFont(font, color);
        };
        // A default QColor is invalid, so a test that sets no answer gets a cancelled dialog, and
        // the colour passed in stays untouched.
        services.ChooseColor = [this](QWidget *, QColor &color) {
            if (!answerColor.isValid())
                return false;
            color = answerColor;
            return true;
        };
        services.ChooseAssociation = [this](QWidget *) { return answerBlock; };
        flow = std::make_unique<TFlow_Configuration>(env, std::move(services));
        flow->Show();
        return *flow;
    }

    TGUI_ConfigurationDlg &Form() const { return *flow->Form(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QLineEdit *Edit(const char *name) const { return Control<QLineEdit>(name); }
    QString Text(const char *name) const { return Edit(name)->text(); }
    QRadioButton *Radio(const char *name) const { return Control<QRadioButton>(name); }
    QCheckBox *Check(const char *name) const { return Control<QCheckBox>(name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }
    QString LabelText(const QByteArray &name) const { return Control<QLabel>(name)->text(); }
    // The colour edits show their value as the background of the field, which Qt takes from the
    // Base role of the palette.
    QColor Background(const char *name) const { return Edit(name)->palette().color(QPalette::Base); }

    // The user types the text over the edit's whole content, key by key.
    void Type(QLineEdit *edit, const QString &text) const {
        // With everything selected, the first key typed replaces the old content. Real key events
        // are used because setText() does not emit textEdited, so it would not look like an edit
        // by the user. Empty text has no key to replace the selection with, so Delete removes it
        // instead.
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(edit, &del);
        }
        for (const QChar c : text) {
            // The key code can be 0 because a line edit inserts the text carried by the event and
            // does not need the code for it.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }
    void Type(const char *name, const QString &text) const { Type(Edit(name), text); }
    // The event carries no text, so it can move the cursor, change the focus or close the form,
    // but it cannot insert a character.
    void PressKey(QWidget *control, int key) const {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(control, &press);
    }

    // Each call is also a check that four signs of the state agree: Save enabled, Close hidden,
    // Cancel enabled and the flow's own flag. On a clean dialog they are all false. isHidden() is
    // asked rather than isVisible(), since the latter also depends on whether the parents are
    // shown.
    bool Modified() const {
        const bool save = Button("btnSave")->isEnabled();
        const bool closeHidden = Button("btnClose")->isHidden();
        EXPECT_EQ(save, closeHidden) << "Save and Close disagree";
        EXPECT_EQ(save, flow->IsModified());
        EXPECT_EQ(Button("btnCancel")->isEnabled(), save);
        return save;
    }

    // click() does nothing on a disabled button, so on a clean dialog this saves nothing. Tests
    // that want the files written must first make a change.
    void Save() const { Button("btnSave")->click(); }

    QString Stored(const QString &file, const char *section, const char *key) const {
        const TIniFile ini(file);
        return ini.ReadStringUntrimmed(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
    }

    // Delivers the events waiting for the receiver at once, as no event loop runs here. The
    // messages are searched from the start of the list and not removed, so once this is true it
    // stays true for the rest of the test; expect false before the step that closes.
    bool DialogClosedPosted() {
        QCoreApplication::sendPostedEvents(&receiver);
        for (const auto &message : receiver.Messages) {
            if (message.first == MainWindowMessage::DialogClosed && message.second == DialogIds::Configuration)
                return true;
        }
        return false;
    }

    QTreeWidget *Tree() const { return Control<QTreeWidget>("tvOptions"); }
    QStackedWidget *PagesOf() const { return Control<QStackedWidget>("pcOptions"); }
    // Compares the displayed text, so it depends on the language in use. ADD_FAILURE is used
    // because the ASSERT macros need a function that returns void; the search then ends with a
    // null pointer.
    QTreeWidgetItem *Node(const QString &text) const {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
            if ((*it)->text(0) == text)
                return *it;
        }
        ADD_FAILURE() << "no node " << text.toStdString();
        return nullptr;
    }
    // Goes through the tree rather than setting the page directly, so that the link from node to
    // page is used as the user uses it. A failed ASSERT leaves only this function; the calling
    // test goes on.
    void ShowPage(TConfigurationPage page) const {
        QTreeWidgetItem *node = flow->FindNodeByPage(page);
        ASSERT_NE(node, nullptr) << page;
        Tree()->setCurrentItem(node);
    }

    // Inserts the record through the engine and then fills the master data list afresh, so that
    // the dialog can find it. Pointers taken from the list earlier must not be used afterwards:
    // add all the blocks first, then look one up for answerBlock.
    uint32_t AddBlock(const QString &initial, const QString &name) {
        TQOR_Block block(*engine);
        block.SetInitial(initial);
        block.SetName(name);
        const uint32_t key = block.Insert();
        masterData->Blocks().ClearAndFree();
        masterData->Blocks().LoadAll();
        return key;
    }
};

// ---- defaults and the tree --------------------------------------------------

TEST_F(ConfigurationTest, MissingFilesShowEveryDefaultAndOpenClean) {
    // None of the three files exists here, so every value below is a default. That loading them
    // must not count as an edit is what the first check is for.
    Open();
    EXPECT_FALSE(Modified());

    const std::pair<const char *, const char *> edits[] = {
        {"edtTimeSeparator", ":"}, {"edtTimeFormat", "HH:NN:SS"}, {"edtShortTimeFormat", "HH:NN"},
        {"edtDateSeparator", "."}, {"edtDateFormat", "DD.MM.YYYY"}, {"edtDelimiter", ";"},
        {"edtLinkDelimiter", ","}, {"edtTrueValue", "Ja"},      {"edtFalseValue", "Nein"},
        {"edtCodePrefix", "["},    {"edtCodeSuffix", "]"},
    };
    for (const auto &[name, value] : edits)
        EXPECT_EQ(Text(name).toStdString(), value) << name;

    for (const char *name : {"rbFrequency1", "rbNameOrder1", "rbSection4", "rbCountry1", "rbLicenceMode3",
                             "rbSortOrder1"})
        EXPECT_TRUE(Radio(name)->isChecked()) << name;
    EXPECT_FALSE(Check("cbUserCountry")->isChecked());
    EXPECT_FALSE(Check("cbUserLicence")->isChecked());
    EXPECT_FALSE(Check("cbUserLicenceAddOn")->isChecked());
    EXPECT_FALSE(Check("cbImportUpperCase")->isChecked());
    EXPECT_TRUE(Check("cbUpdateAgeGroup")->isChecked());
    // The names are always part of the key; the licence boxes are not offered.
    EXPECT_TRUE(Check("cbUserLastName")->isChecked());
    EXPECT_FALSE(Check("cbUserLastName")->isEnabled());
    EXPECT_TRUE(Check("cbUserFirstName")->isChecked());
    EXPECT_FALSE(Check("cbUserFirstName")->isEnabled());
    EXPECT_TRUE(Check("cbUserLicence")->isHidden());
    EXPECT_TRUE(Check("cbUserLicenceAddOn")->isHidden());
    // Default association 1, which no association has here.
    EXPECT_EQ(flow->AssociationKey(), 1u);
    EXPECT_EQ(Text("edtBlock"), QString());

    // The two fonts have the same set of labels and differ in the prefix: "lFont" and "NameValue"
    // make "lFontNameValue", "lGridFont" gives "lGridFontNameValue".
    for (const char *prefix : {"lFont", "lGridFont"}) {
        const QByteArray p(prefix);
        EXPECT_EQ(LabelText(p + "NameValue"), "MS Sans Serif") << prefix;
        EXPECT_EQ(LabelText(p + "SizeValue"), "8") << prefix;
        EXPECT_EQ(LabelText(p + "StyleValue"), "Standard") << prefix;
        EXPECT_EQ(LabelText(p + "ColorValue"), "#000000") << prefix;
    }
    const std::pair<const char *, QColor> colors[] = {
        {"edtTableColor1", QColor(0xFF, 0xFF, 0xFF)}, {"edtTableColor2", QColor(0xD9, 0xE9, 0xFF)},
        {"edtPresentColor", QColor(0xFF, 0xFF, 0x99)}, {"edtLoopColor", QColor(0xFF, 0x00, 0x00)},
        {"edtLockColor", QColor(0xFF, 0xFF, 0x99)},    {"edtMediumColor", QColor(0xDE, 0xDE, 0xDE)},
        {"edtLostColor", QColor(0xFF, 0x80, 0x40)},    {"edtRaceOverColor", QColor(0x7D, 0xFF, 0xFF)},
    };
    // The colours are compared by name, such as "#d9e9ff", so that a failure prints something
    // readable.
    for (const auto &[name, color] : colors)
        EXPECT_EQ(Background(name).name().toStdString(), color.name().toStdString()) << name;
    EXPECT_EQ(Form().windowTitle(), "Configuration");
}

TEST_F(ConfigurationTest, EveryPageHasItsNodeAndGroupsShowTheirState) {
    Open();
    // The first child is selected and shown at first.
    ASSERT_NE(Tree()->currentItem(), nullptr);
    EXPECT_EQ(Tree()->currentItem()->text(0), "Fonts and table colours");
    EXPECT_EQ(PagesOf()->currentIndex(), TGUI_ConfigurationDlg::pgFonts);

    // Every page but the logo has exactly one node, also the four pages
    // that had none; choosing it shows its page.
    std::vector<int> nodesOfPage(size_t(PagesOf()->count()), 0);
    // Nodes without a parent are the groups. They are counted apart and left out of nodesOfPage,
    // because they all lead to the logo page, which has no child node of its own.
    int groups = 0;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
        QTreeWidgetItem *node = *it;
        if (!node->parent()) {
            ++groups;
            EXPECT_EQ(TFlow_SettingsDialog::PageOf(node), TGUI_ConfigurationDlg::pgLogo);
            EXPECT_EQ(TFlow_SettingsDialog::ImageOf(node), 9) << node->text(0).toStdString();
            EXPECT_TRUE(node->isExpanded());
            continue;
        }
        const int page = TFlow_SettingsDialog::PageOf(node);
        // These two have to be ASSERTs: the page number is used as an index into nodesOfPage right
        // after, and one out of range would write outside the vector.
        ASSERT_GE(page, 1);
        ASSERT_LT(page, PagesOf()->count());
        ++nodesOfPage[size_t(page)];
        Tree()->setCurrentItem(node);
        EXPECT_EQ(PagesOf()->currentIndex(), page) << node->text(0).toStdString();
    }
    EXPECT_EQ(groups, 5);
    // Starts at 1 because page 0 is the logo. Exactly 1 is expected, so both a page that cannot be
    // reached and a page with two nodes would fail.
    for (int page = 1; page < PagesOf()->count(); ++page)
        EXPECT_EQ(nodesOfPage[size_t(page)], 1) << "page " << page;

    // Images of the children as designed.
    const std::pair<const char *, int> images[] = {
        {"Fonts and table colours", 12}, {"Race grid colours", 10}, {"Date format", 24}, {"Name order", 26},
        {"Import options", 25},          {"Delimiters", 88},        {"True and false", 110},
        {"Default association", 34},     {"Unique key", 84},
    };
    for (const auto &[text, image] : images)
        EXPECT_EQ(TFlow_SettingsDialog::ImageOf(Node(QString::fromUtf8(text))), image) << text;

    // A group's image follows its state.
    QTreeWidgetItem *group = Tree()->topLevelItem(0);
    // Collapsing swaps the group's image from 9 to 27 and expanding brings 9 back. The group is
    // selected while collapsed, to show that the logo page appears in that state too.
    group->setExpanded(false);
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(group), 27);
    Tree()->setCurrentItem(group);
    EXPECT_EQ(PagesOf()->currentIndex(), TGUI_ConfigurationDlg::pgLogo);
    group->setExpanded(true);
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(group), 9);
    // Choosing pages changes no setting.
    EXPECT_FALSE(Modified());
}

// ---- states ---------------------------------------------------------------------

TEST_F(ConfigurationTest, AChangeMakesItModifiedAndItThenRefusesToClose) {
    Open();
    // Keys that edit nothing are no change: moving the cursor, Tab.
    PressKey(Edit("edtTrueValue"), Qt::Key_Left);
    PressKey(Edit("edtTrueValue"), Qt::Key_Tab);
    ShowPage(TGUI_ConfigurationDlg::pgSection);
    EXPECT_FALSE(Modified());

    Type("edtTrueValue", QStringLiteral("Oui"));
    EXPECT_TRUE(Modified());
    // While there are changes, closing must be refused: no message goes to the main window and the
    // form stays visible.
    Form().CloseForm();
    EXPECT_FALSE(DialogClosedPosted());
    EXPECT_TRUE(Form().isVisible());

    // Cancel asks; No keeps the edit.
    boxes.Next = {mrNo};
    Button("btnCancel")->click();
    // Shown has not been cleared since the start, so exactly one box also proves that the refused
    // CloseForm() above asked nothing.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Discard the changes and load the saved settings again?");
    EXPECT_EQ(Text("edtTrueValue"), "Oui");
    EXPECT_TRUE(Modified());
    // Yes loads the settings again and is clean.
    boxes.Next = {mrYes};
    Button("btnCancel")->click();
    EXPECT_EQ(Text("edtTrueValue"), "Ja");
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Stored(ParameterIni(), "Format", "True"), "<none>") << "Cancel saves nothing";

    // Clean, Close closes and tells the main window.
    Button("btnClose")->click();
    EXPECT_TRUE(DialogClosedPosted());
}

// Each entry makes one change on a clean dialog. Choosing or restoring counts even when the value
// stays the same: the font answer returns true without touching the font, and the lock colour is
// restored to #FFFF99, which is what it already shows. Clearing the association counts too,
// although its edit is empty, as the default key 1 is not in the list.
TEST_F(ConfigurationTest, EveryKindOfControlCountsAsAChange) {
    Open();
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"text edit", [&] { Type("edtDateFormat", QStringLiteral("YYYY")); }},
        {"radio button", [&] { Radio("rbNameOrder2")->click(); }},
        {"check box", [&] { Check("cbImportUpperCase")->click(); }},
        {"font button", [&] {
             answerFont = [](QFont &, QColor &) { return true; };
             Button("btnFontDlg")->click();
         }},
        {"colour button", [&] {
             answerColor = QColor(1, 2, 3);
             SettingsColors::ButtonOf(Form().edtLostColor)->trigger();
         }},
        {"restore button", [&] { Button("btnRestoreLockColor")->click(); }},
        {"association clear", [&] { Form().actBlockClear->trigger(); }},
    };
    for (const auto &[what, change] : changes) {
        boxes.Next = {mrYes};
        // Cancel brings the dialog back to the stored settings for the next entry. In the first
        // round nothing has been changed yet, so the button is disabled, the click does nothing
        // and the prepared Yes stays unused; that is why Next is assigned anew every time.
        Button("btnCancel")->click();
        ASSERT_FALSE(Modified()) << what;
        change();
        EXPECT_TRUE(Modified()) << what;
    }
    // A cancelled chooser changes nothing.
    boxes.Next = {mrYes};
    Button("btnCancel")->click();
    // The entries above left an accepting font answer and a valid colour behind. Both have to be
    // taken back, or the choosers below would not be cancelled.
    answerFont = nullptr;
    answerColor = QColor();
    Button("btnGridFontDlg")->click();
    SettingsColors::ButtonOf(Form().edtPresentColor)->trigger();
    EXPECT_FALSE(Modified());
}

TEST_F(ConfigurationTest, EscapeClosesACleanDialogAndDoesNotCountAsAnEdit) {
    Open();
    Edit("edtTrueValue")->setFocus();
    PressKey(Edit("edtTrueValue"), Qt::Key_Escape);
    // A modified dialog refuses to close, so the message can arrive only if Escape was not taken
    // for an edit of the field that had the focus.
    EXPECT_TRUE(DialogClosedPosted());
}

// ---- save -------------------------------------------------------------------------

TEST_F(ConfigurationTest, SaveWritesEveryControlToItsKeyAndIsClean) {
    // Starts without any files, so every value found afterwards was written by this one Save. The
    // values typed differ from the defaults; otherwise a control that is not saved could go
    // unnoticed.
    Open();
    Type("edtTimeSeparator", QStringLiteral("."));
    Type("edtTimeFormat", QStringLiteral("HH:NN"));
    Type("edtShortTimeFormat", QStringLiteral("H:N"));
    Type("edtDateSeparator", QStringLiteral("/"));
    Type("edtDateFormat", QStringLiteral("YYYY/MM/DD"));
    Type("edtLinkDelimiter", QStringLiteral("+"));
    Type("edtTrueValue", QStringLiteral("Yes"));
    Type("edtFalseValue", QStringLiteral("No"));
    Radio("rbSection3")->click();
    Type("edtCodePrefix", QStringLiteral("("));
    Type("edtCodeSuffix", QStringLiteral(")"));
    for (const char *name : {"rbFrequency4", "rbNameOrder2", "rbCountry2", "rbLicenceMode1", "rbSortOrder5"})
        Radio(name)->click();
    // A click turns a box round, so the stored value depends on its default: country and upper
    // case go from off to 1, while updating the age group goes from on to 0.
    Check("cbUserCountry")->click();
    Check("cbImportUpperCase")->click();
    Check("cbUpdateAgeGroup")->click();
    ASSERT_TRUE(Modified());
    Save();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(Modified());
    EXPECT_TRUE(Form().isVisible()) << "the dialog stays open after Save";

    struct TKey {
        const char *Section;
        const char *Key;
        const char *Value;
    };
    // Besides the changed keys, the table holds some that were never touched: the field delimiter
    // ";", the licence 0 and the association 1. Save writes the whole set, defaults included, and
    // not just the differences.
    const TKey parameterKeys[] = {
        {"Format", "TimeSeparator", "."},     {"Format", "Time", "HH:NN"},      {"Format", "ShortTime", "H:N"},
        {"Format", "DateSeparator", "/"},     {"Format", "Date", "YYYY/MM/DD"}, {"Import", "Link Delimiter", "+"},
        {"Format", "True", "Yes"},            {"Format", "False", "No"},        {"Display", "Section", "3"},
        {"Display", "CodePrefix", "("},       {"Display", "CodeSuffix", ")"},   {"Display", "Frequency", "4"},
        {"Display", "Name", "2"},             {"Display", "Country", "2"},      {"UniqueKey_User", "Country", "1"},
        {"Import", "ToUpperCase", "1"},       {"Import", "UpdateAgeGroup", "0"}, {"Import", "Field Delimiter", ";"},
        {"UniqueKey_User", "Licence", "0"},   {"Default", "Association", "1"},
    };
    for (const TKey &k : parameterKeys)
        EXPECT_EQ(Stored(ParameterIni(), k.Section, k.Key).toStdString(), k.Value) << k.Section << " " << k.Key;
    EXPECT_EQ(Stored(RaceConfigIni(), "Auxiliary", "LicenceMode"), "1");
    EXPECT_EQ(Stored(RaceConfigIni(), "Participant", "SortOrder"), "5");
    // Nothing that belongs to config.ini was changed in this test, yet Save writes that file too,
    // with its defaults.
    EXPECT_EQ(Stored(ConfigIni(), "Font", "Name"), "MS Sans Serif");
    EXPECT_EQ(Stored(ConfigIni(), "TableColors", "Line2"), "#D9E9FF");

    // What was saved is what the next start shows.
    flow.reset();
    appConfig.reset();
    Open();
    EXPECT_EQ(Text("edtDateFormat"), "YYYY/MM/DD");
    EXPECT_TRUE(Radio("rbLicenceMode1")->isChecked());
    EXPECT_TRUE(Radio("rbSortOrder5")->isChecked());
    EXPECT_FALSE(Modified());
}

// The button restores the pair #FFE9D9 and #FFFFFF. This is not the pair shown when no file
// exists, which is #FFFFFF and #D9E9FF, so the two sets must not be merged. The file starts with
// other colours to make the effect visible.
TEST_F(ConfigurationTest, RestoringTheTableColoursSavesTheirOwnPair) {
    ASSERT_TRUE(TestFiles::WriteUtf16(ConfigIni(), QStringLiteral("[TableColors]\r\nLine1=#010203\r\nLine2=#040506\r\n")));
    Open();
    EXPECT_EQ(Background("edtTableColor1"), QColor(1, 2, 3));
    Button("btnRestoreTableColors")->click();
    EXPECT_EQ(Background("edtTableColor1"), QColor(0xFF, 0xE9, 0xD9));
    EXPECT_EQ(Background("edtTableColor2"), QColor(0xFF, 0xFF, 0xFF));
    Save();
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Stored(ConfigIni(), "TableColors", "Line1"), "#FFE9D9");
    EXPECT_EQ(Stored(ConfigIni(), "TableColors", "Line2"), "#FFFFFF");
    // The grids' colours follow the configuration in memory at once.
    EXPECT_EQ(appConfig->GetTableLineColor1(), 0xD9E9FF);
}

// One colour of the race grid: its edit, its restore button, its key in the section RaceGridColors
// and the value that restoring gives. Restored is compared as text and has to be written as
// "#RRGGBB" in capitals.
struct TColorCase {
    const char *Edit;
    const char *Restore;
    const char *Key;
    const char *Restored;
};

class RaceGridColorTest : public ConfigurationTest, public ::testing::WithParamInterface<TColorCase> {};

TEST_P(RaceGridColorTest, ChooseAndRestoreEachColour) {
    const TColorCase &c = GetParam();
    // The stored colour #102030 is none of the restored ones, so seeing it in the edit proves that
    // the key was read and that no default was shown.
    ASSERT_TRUE(TestFiles::WriteUtf16(ConfigIni(), QStringLiteral("[RaceGridColors]\r\n%1=#102030\r\n")
                                                       .arg(QString::fromLatin1(c.Key))));
    Open();
    auto *edit = Control<TButtonEdit>(c.Edit);
    EXPECT_EQ(Background(c.Edit), QColor(0x10, 0x20, 0x30));
    // Chosen in the colour dialog.
    answerColor = QColor(0xAB, 0xCD, 0xEF);
    SettingsColors::ButtonOf(edit)->trigger();
    EXPECT_EQ(Background(c.Edit), answerColor);
    Save();
    EXPECT_EQ(Stored(ConfigIni(), "RaceGridColors", c.Key), "#ABCDEF");
    // Restored.
    Button(c.Restore)->click();
    // QColor::name() gives small letters while the file and the table have capitals, hence the
    // toUpper(). Restoring has also made the dialog modified again, without which the second Save
    // would find its button disabled.
    EXPECT_EQ(Background(c.Edit).name().toUpper().toStdString(), c.Restored);
    Save();
    EXPECT_EQ(Stored(ConfigIni(), "RaceGridColors", c.Key).toStdString(), c.Restored);
}

// The keys cannot be derived from the names of the edits: edtLoopColor is stored under LoopPassed
// and edtRaceOverColor under RaceTimeOver. That is why each row spells out all of its names.
INSTANTIATE_TEST_SUITE_P(
    Colours, RaceGridColorTest,
    ::testing::Values(TColorCase{"edtPresentColor", "btnRestorePresentColor", "PresentColor", "#FFFF99"},
                      TColorCase{"edtLoopColor", "btnRestoreLoopColor", "LoopPassed", "#FF0000"},
                      TColorCase{"edtLockColor", "btnRestoreLockColor", "LockTime", "#FFFF99"},
                      TColorCase{"edtMediumColor", "btnRestoreMediumColor", "MediumTime", "#DEDEDE"},
                      TColorCase{"edtLostColor", "btnRestoreLostColor", "LostTime", "#FF8040"},
                      TColorCase{"edtRaceOverColor", "btnRestoreRaceOverColor", "RaceTimeOver", "#7DFFFF"}));

// ---- fonts ----------------------------------------------------------------------------

struct TStyleCase {
    // The word in the file before the dialog opens. A row reads from left to right: this word, the
    // four flags it must preset, the four flags the user then chooses, and the word saved. In the
    // row with "Bold" the preset is bold only, the user picks italic only, and "Kursiv" is stored.
    const char *StoredWord;
    // The style the font dialog is preset with.
    bool PresetBold, PresetItalic, PresetUnderline, PresetStrike;
    // What the user chooses, and the word then stored.
    bool Bold, Italic, Underline, Strike;
    // For a choice that no single word covers this is the same as StoredWord. With "Kursiv" stored
    // and bold plus italic chosen, "Kursiv" stays.
    const char *SavedWord;
};

class FontStyleTest : public ConfigurationTest, public ::testing::WithParamInterface<TStyleCase> {};

TEST_P(FontStyleTest, StyleWordsBothWays) {
    const TStyleCase &c = GetParam();
    // The same row is run for the list font and the grid font. Each round replaces config.ini with
    // a file that holds just one of the two sections.
    for (const char *section : {"Font", "GridFont"}) {
        ASSERT_TRUE(TestFiles::WriteUtf16(
            ConfigIni(), QStringLiteral("[%1]\r\nName=Courier\r\nSize=10\r\nStyle=%2\r\nColor=#112233\r\n")
                             .arg(QString::fromLatin1(section), QString::fromUtf8(c.StoredWord))));
        // Makes the next Open() read the file just written. The recorded presets are dropped as
        // well, so that index 0 below belongs to this round and not to the one before.
        flow.reset();
        appConfig.reset();
        presetFonts.clear();
        presetFontColors.clear();
        Open();
        // Builds a new font and sets all four flags, so nothing of the preset can slip into the
        // result. Family, size and colour also differ from the stored ones, which lets the checks
        // below tell the old values from the new.
        answerFont = [&c](QFont &font, QColor &color) {
            font = QFont(QStringLiteral("Serif"));
            font.setPointSize(14);
            font.setBold(c.Bold);
            font.setItalic(c.Italic);
            font.setUnderline(c.Underline);
            font.setStrikeOut(c.Strike);
            color = QColor(0x44, 0x55, 0x66);
            return true;
        };
        // Comparing the plain pointers with == would compare addresses; QByteArray compares the
        // characters.
        const bool list = QByteArray(section) == "Font";
        Button(list ? "btnFontDlg" : "btnGridFontDlg")->click();
        ASSERT_EQ(presetFonts.size(), 1u) << section;
        const QFont &preset = presetFonts[0];
        EXPECT_EQ(preset.family(), "Courier") << section;
        EXPECT_EQ(preset.pointSize(), 10) << section;
        EXPECT_EQ(presetFontColors[0], QColor(0x11, 0x22, 0x33)) << section;
        EXPECT_EQ(preset.bold(), c.PresetBold) << section << " " << c.StoredWord;
        EXPECT_EQ(preset.italic(), c.PresetItalic) << section << " " << c.StoredWord;
        EXPECT_EQ(preset.underline(), c.PresetUnderline) << section << " " << c.StoredWord;
        EXPECT_EQ(preset.strikeOut(), c.PresetStrike) << section << " " << c.StoredWord;

        const QByteArray prefix = list ? "lFont" : "lGridFont";
        // The label must show the new word as soon as the font is chosen, before anything is
        // saved.
        EXPECT_EQ(LabelText(prefix + "StyleValue").toStdString(), c.SavedWord) << section;
        EXPECT_EQ(LabelText(prefix + "NameValue"), "Serif") << section;
        EXPECT_TRUE(Modified());
        Save();
        EXPECT_EQ(Stored(ConfigIni(), section, "Style").toStdString(), c.SavedWord) << section;
        EXPECT_EQ(Stored(ConfigIni(), section, "Name"), "Serif") << section;
        EXPECT_EQ(Stored(ConfigIni(), section, "Size"), "14") << section;
        EXPECT_EQ(Stored(ConfigIni(), section, "Color"), "#445566") << section;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, FontStyleTest,
    ::testing::Values(
        // Each word presets its style; each single style gives its word.
        TStyleCase{"Standard", false, false, false, false, true, false, false, false, "Bold"},
        TStyleCase{"Bold", true, false, false, false, false, true, false, false, "Kursiv"},
        TStyleCase{"Kursiv", false, true, false, false, false, false, true, false, "Unterstrichen"},
        TStyleCase{"Unterstrichen", false, false, true, false, false, false, false, true, "Durchgestrichen"},
        TStyleCase{"Durchgestrichen", false, false, false, true, false, false, false, false, "Standard"},
        // An unknown word leaves the dialog's style as it was.
        TStyleCase{"Fett", false, false, false, false, false, false, false, false, "Standard"},
        // A combination keeps the previous word.
        TStyleCase{"Kursiv", false, true, false, false, true, true, false, false, "Kursiv"},
        TStyleCase{"Bold", true, false, false, false, false, false, true, true, "Bold"},
        TStyleCase{"Fett", false, false, false, false, true, true, true, true, "Fett"}));

TEST(FontStyleWords, WordAndStyleAgree) {
    // Every word sets exactly its style, and reads back as itself.
    for (const char *word : {"Standard", "Bold", "Kursiv", "Unterstrichen", "Durchgestrichen"}) {
        // Starting from bold and underlined shows that a word also takes away what does not belong
        // to it. If "Kursiv" merely added italic, the font would hold a combination, and
        // FontStyleWord would return "previous" instead of the word.
        QFont font;
        font.setBold(true);
        font.setUnderline(true);
        ApplyFontStyleWord(font, QString::fromLatin1(word));
        EXPECT_EQ(FontStyleWord(font, QStringLiteral("previous")).toStdString(), word);
    }
}

// ---- association ---------------------------------------------------------------------

TEST_F(ConfigurationTest, AChosenAndThenClearedAssociationSavesZero) {
    const uint32_t dmc = AddBlock(QStringLiteral("DMC"), QStringLiteral("Deutscher Minicar Club"));
    const uint32_t efra = AddBlock(QStringLiteral("EFRA"), QStringLiteral("European Federation"));
    // The key comes from the insert, as the database assigns it, so the file is written after the
    // block exists.
    ASSERT_TRUE(TestFiles::WriteUtf16(ParameterIni(), QStringLiteral("[Default]\r\nAssociation=%1\r\n").arg(dmc)));
    Open();
    EXPECT_EQ(Text("edtBlock"), "Deutscher Minicar Club");
    EXPECT_TRUE(Form().actBlockClear->isVisible());

    // Looked up after both blocks were added, because each AddBlock fills the list again.
    answerBlock = masterData->Blocks().FindByKey(efra);
    Form().actBlockChoose->trigger();
    EXPECT_EQ(Text("edtBlock"), "European Federation");
    EXPECT_TRUE(Modified());
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Default", "Association"), QString::number(efra));

    Form().actBlockClear->trigger();
    EXPECT_EQ(Text("edtBlock"), QString());
    // The clear action is offered only while there is something to clear.
    EXPECT_FALSE(Form().actBlockClear->isVisible());
    EXPECT_TRUE(Modified());
    Save();
    // No association is stored as 0 and not as an empty value or by leaving out the key. This
    // matters because a file without the key means the default, 1.
    EXPECT_EQ(Stored(ParameterIni(), "Default", "Association"), "0");
    EXPECT_EQ(parameter->DefaultAssociation, 0);

    // A cancelled chooser keeps what there is.
    answerBlock = nullptr;
    Form().actBlockChoose->trigger();
    EXPECT_FALSE(Modified());
}

// No block with the key 77 exists, so the edit is empty just as it is after clearing. The dialog
// must keep the key apart from the displayed name, or saving an unrelated change would turn 77
// into 0.
TEST_F(ConfigurationTest, AnAssociationTheListDoesNotHoldIsKept) {
    ASSERT_TRUE(TestFiles::WriteUtf16(ParameterIni(), QStringLiteral("[Default]\r\nAssociation=77\r\n")));
    Open();
    EXPECT_EQ(Text("edtBlock"), QString());
    Type("edtTrueValue", QStringLiteral("J"));
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Default", "Association"), "77");
}

// ---- section display, delimiters, separators and examples --------------------------

TEST_F(ConfigurationTest, CodePrefixAndSuffixFollowTheSectionDisplayAndAreSavedWhileDisabled) {
    Open();
    // First and Second are the expected texts of the two labels; null means that the labels are
    // not compared, as they are disabled in that display.
    struct TCase {
        const char *Radio;
        bool Enabled;
        const char *First;
        const char *Second;
    };
    const TCase cases[] = {
        {"rbSection3", true, "Name", "Code"},
        {"rbSection4", true, "Code", "Name"},
        {"rbSection1", false, nullptr, nullptr},
        {"rbSection2", false, nullptr, nullptr},
    };
    // The order matters. The code comes first in display 4, the name in display 3, and the labels
    // swap with it. The two displays that disable the fields come last, so that Save happens while
    // they are disabled and hold the values typed earlier.
    for (const TCase &c : cases) {
        Radio(c.Radio)->click();
        for (const char *name : {"lSectionName", "lSectionCode", "edtCodePrefix", "edtCodeSuffix"})
            EXPECT_EQ(Control(name)->isEnabled(), c.Enabled) << c.Radio << " " << name;
        if (c.First) {
            EXPECT_EQ(LabelText("lSectionName").toStdString(), c.First) << c.Radio;
            EXPECT_EQ(LabelText("lSectionCode").toStdString(), c.Second) << c.Radio;
        }
        // Qt drops key events sent to a disabled widget, so the texts can be typed only in the two
        // displays that enable the edits.
        if (c.Enabled) {
            Type("edtCodePrefix", QStringLiteral("<"));
            Type("edtCodeSuffix", QStringLiteral(">"));
        }
    }
    // Section display 2: the edits are disabled, their values are saved.
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Display", "Section"), "2");
    EXPECT_EQ(Stored(ParameterIni(), "Display", "CodePrefix"), "<");
    EXPECT_EQ(Stored(ParameterIni(), "Display", "CodeSuffix"), ">");
}

TEST_F(ConfigurationTest, TheFieldDelimiterStoresTheEditsFirstCharacter) {
    // The edit shows just the first character of the stored ",rest". On saving, that character is
    // exchanged and the remainder is kept, which gives "|rest"; the delimiter in use is the first
    // character again.
    ASSERT_TRUE(TestFiles::WriteUtf16(ParameterIni(), QStringLiteral("[Import]\r\nField Delimiter=,rest\r\n")));
    Open();
    EXPECT_EQ(Text("edtDelimiter"), ",");
    Type("edtDelimiter", QStringLiteral("|"));
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Import", "Field Delimiter"), "|rest");
    EXPECT_EQ(parameter->GetFieldDelimiter(), u'|');
}

TEST_F(ConfigurationTest, EmptySeparatorsAndDelimiterFallBack) {
    Open();
    // Quoted letters stand for themselves, so the examples do not depend on the clock and only the
    // separators vary. The third format has both kinds: with the fall-backs ":" and ".",
    // 'a':'b'/'c' becomes "a:b.c".
    Type("edtDateFormat", QStringLiteral("'d'/'m'"));
    Type("edtTimeFormat", QStringLiteral("'h':'n'"));
    Type("edtShortTimeFormat", QStringLiteral("'a':'b'/'c'"));
    Type("edtDateSeparator", QString());
    Type("edtTimeSeparator", QString());
    Type("edtDelimiter", QString());
    ASSERT_EQ(Text("edtDateSeparator"), QString());
    // The examples use the fall-backs.
    EXPECT_EQ(Text("edtDateExample"), "d.m");
    EXPECT_EQ(Text("edtTimeExample"), "h:n");
    EXPECT_EQ(Text("edtShortTimeExample"), "a:b.c");
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Format", "DateSeparator"), ".");
    EXPECT_EQ(Stored(ParameterIni(), "Format", "TimeSeparator"), ":");
    EXPECT_EQ(Stored(ParameterIni(), "Import", "Field Delimiter"), ";");
}

TEST_F(ConfigurationTest, ExamplesFollowTheFormatsAndShowADashForOneThatCannotBeApplied) {
    Open();
    Type("edtDateSeparator", QStringLiteral("-"));
    // A separator that is also a format letter: it must be put in as plain text after the format
    // has been taken apart. 'x':'y' therefore gives "xhy", not an hour in the middle.
    Type("edtTimeSeparator", QStringLiteral("h"));
    Type("edtDateFormat", QStringLiteral("'x'/'y'"));
    Type("edtTimeFormat", QStringLiteral("'x':'y'"));
    EXPECT_EQ(Text("edtDateExample"), "x-y");
    EXPECT_EQ(Text("edtTimeExample"), "xhy");
    Type("edtDateFormat", QStringLiteral("DDDD"));
    Type("edtShortTimeFormat", QStringLiteral("HH AMPM"));
    EXPECT_EQ(Text("edtDateExample"), "-");
    EXPECT_EQ(Text("edtShortTimeExample"), "-");
    // A real format gives what the formatter gives for a moment of now.
    Type("edtDateFormat", QStringLiteral("YYYY"));
    // The example was made a moment before the check. If the year changes in between, it still
    // shows the old one, so the year before is accepted as well.
    const QString year = Text("edtDateExample");
    EXPECT_TRUE(year == QString::number(QDate::currentDate().year()) ||
                year == QString::number(QDate::currentDate().year() - 1))
        << year.toStdString();
    // The formats are saved as typed.
    Type("edtDateFormat", QStringLiteral("DDDD"));
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Format", "Date"), "DDDD");
    EXPECT_EQ(Stored(ParameterIni(), "Format", "ShortTime"), "HH AMPM");
}

TEST_F(ConfigurationTest, AStoredTextLongerThanItsEditIsShownAndSavedWhole) {
    // The two long values are only loaded, never typed. An unrelated edit makes Save possible, and
    // the file must then still hold both in full, quotation marks included.
    ASSERT_TRUE(TestFiles::WriteUtf16(ParameterIni(),
                                      QStringLiteral("[Format]\r\nTrue=Richtig\r\nDate=DD.MM.YYYY \"um\"\r\n")));
    Open();
    EXPECT_EQ(Text("edtTrueValue"), "Richtig");
    Type("edtFalseValue", QStringLiteral("Falsch"));
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Format", "True"), "Richtig");
    EXPECT_EQ(Stored(ParameterIni(), "Format", "Date"), "DD.MM.YYYY \"um\"");
    EXPECT_EQ(Stored(ParameterIni(), "Format", "False"), "Falsch");
}

TEST_F(ConfigurationTest, AStoredNumberOutsideTheChoicesLeavesTheFirstShowChoice) {
    // LicenceMode 9 and SortOrder 0 have no radio button. The choices that remain, mode 3 and
    // order 1, are the same ones that appear when there is no file at all.
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(),
                                      QStringLiteral("[Auxiliary]\r\nLicenceMode=9\r\n[Participant]\r\nSortOrder=0\r\n")));
    Open();
    EXPECT_TRUE(Radio("rbLicenceMode3")->isChecked());
    EXPECT_TRUE(Radio("rbSortOrder1")->isChecked());
}

// ---- language change ---------------------------------------------------------------

TEST_F(ConfigurationTest, ALanguageChangeRebuildsTheTreeAndKeepsTheEdits) {
    Open();
    ShowPage(TGUI_ConfigurationDlg::pgDelimiters);
    Type("edtTrueValue", QStringLiteral("Oui"));
    Type("edtLinkDelimiter", QStringLiteral("#"));
    Radio("rbSection3")->click();
    ASSERT_TRUE(Modified());

    // Replaces five texts by their numbers while the form stays open. Everything below is checked
    // without another Open(), so the form has to take over the new texts by itself.
    WriteTexts({{15174, QStringLiteral("Aussehen")},
                {15144, QStringLiteral("Trennzeichen")},
                {15103, QStringLiteral("Import")},
                {15184, QStringLiteral("Bezeichnung")},
                {115, QStringLiteral("Speichern")}});
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), "Aussehen");
    ASSERT_NE(Tree()->currentItem(), nullptr);
    // The selected node now has another text, so after the rebuild it cannot be found again by its
    // old one; the page it stands for is what carries over.
    EXPECT_EQ(Tree()->currentItem()->text(0), "Trennzeichen");
    EXPECT_EQ(PagesOf()->currentIndex(), TGUI_ConfigurationDlg::pgDelimiters);
    EXPECT_EQ(Text("edtTrueValue"), "Oui");
    EXPECT_EQ(Text("edtLinkDelimiter"), "#");
    EXPECT_TRUE(Radio("rbSection3")->isChecked());
    // This label depends on two things at once: the chosen section display and the language. In
    // display 3 it is the one for the name, so it takes the new text for that and must not fall
    // back to the other order.
    EXPECT_EQ(LabelText("lSectionName"), "Bezeichnung");
    EXPECT_EQ(Button("btnSave")->text(), "Speichern");
    EXPECT_TRUE(Modified());
    Save();
    EXPECT_EQ(Stored(ParameterIni(), "Format", "True"), "Oui");
}

// ---- hostile files ---------------------------------------------------------------------

enum class TFileKind { Config, Parameter, RaceConfig };

// One damaged, foreign or unreadable file and what the form must show in spite of it. Name becomes
// part of the test's name, so it has to be unique and may hold only letters and digits here.
struct THostileCase {
    const char *Name;
    TFileKind File;
    // Latin-1 bytes; empty: a folder in the file's place.
    QByteArray Bytes;
    // Checks the opened form.
    std::function<void(ConfigurationTest &test)> Check;
};

// The same bytes in every run: FF FE, the mark of little-endian UTF-16, and then 1000 bytes that
// step by 37 from 11 and wrap at 256, so 11, 48, 85 and so on. The reader is led to expect UTF-16
// text and gets nonsense.
QByteArray Garbage() {
    QByteArray bytes("\xFF\xFE", 2);
    for (int i = 0; i < 1000; ++i)
        bytes.append(char((i * 37 + 11) & 0xFF));
    return bytes;
}

// The using declarations make protected helpers public, because the check functions in the table
// are not members. THostileCase is declared before this class and can name only the base, so the
// checks take a ConfigurationTest and cast it down; the object passed in is always a
// HostileFileTest.
class HostileFileTest : public ConfigurationTest, public ::testing::WithParamInterface<THostileCase> {
public:
    QString PathOf(TFileKind kind) const {
        switch (kind) {
        case TFileKind::Config:
            return ConfigIni();
        case TFileKind::Parameter:
            return ParameterIni();
        default:
            return RaceConfigIni();
        }
    }
    using ConfigurationTest::Background;
    using ConfigurationTest::LabelText;
    using ConfigurationTest::Radio;
    using ConfigurationTest::Text;
};

TEST_P(HostileFileTest, OpensOnWhatCouldBeRead) {
    const THostileCase &c = GetParam();
    const QString path = PathOf(c.File);
    // With mkpath() the path of the file becomes a directory, which exists but cannot be read as a
    // file.
    if (c.Bytes.isEmpty())
        ASSERT_TRUE(QDir().mkpath(path));
    else
        ASSERT_TRUE(TestFiles::WriteAll(path, c.Bytes));
    Open();
    // Falling back to defaults for what could not be read is not an edit by the user, so the
    // dialog has to open clean and can be closed without a question.
    EXPECT_FALSE(Modified());
    c.Check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    ::testing::Values(
        THostileCase{"Latin1Parameter", TFileKind::Parameter,
                     QByteArray("[Format]\r\nTrue=S\xED\r\nFalse=N\xF6\r\nDate=DD/MM/YY\r\n[Display]\r\nName=2\r\n"),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         // The file holds the single byte ED. Latin-1 bytes have the same numbers
                         // as their Unicode characters, so it has to arrive as U+00ED.
                         EXPECT_EQ(h.Text("edtTrueValue"), QStringLiteral("S\u00ED"));
                         EXPECT_EQ(h.Text("edtFalseValue"), QStringLiteral("N\u00F6"));
                         EXPECT_EQ(h.Text("edtDateFormat"), "DD/MM/YY");
                         EXPECT_TRUE(h.Radio("rbNameOrder2")->isChecked());
                     }},
        THostileCase{"DamagedParameter", TFileKind::Parameter, Garbage(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_EQ(h.Text("edtTrueValue"), "Ja");
                         EXPECT_EQ(h.Text("edtDateFormat"), "DD.MM.YYYY");
                         EXPECT_EQ(h.Text("edtDelimiter"), ";");
                     }},
        THostileCase{"FolderForParameter", TFileKind::Parameter, QByteArray(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_EQ(h.Text("edtTimeFormat"), "HH:NN:SS");
                     }},
        THostileCase{"Latin1Config", TFileKind::Config,
                     QByteArray("[Font]\r\nName=Grotesk \xC4\r\nStyle=Kursiv\r\n[TableColors]\r\nLine1=#112233\r\n"),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_EQ(h.LabelText("lFontNameValue"), QStringLiteral("Grotesk \u00C4"));
                         EXPECT_EQ(h.LabelText("lFontStyleValue"), "Kursiv");
                         EXPECT_EQ(h.Background("edtTableColor1"), QColor(0x11, 0x22, 0x33));
                     }},
        THostileCase{"DamagedConfig", TFileKind::Config, Garbage(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_EQ(h.LabelText("lFontNameValue"), "MS Sans Serif");
                         EXPECT_EQ(h.Background("edtTableColor2"), QColor(0xD9, 0xE9, 0xFF));
                     }},
        THostileCase{"FolderForConfig", TFileKind::Config, QByteArray(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_EQ(h.LabelText("lGridFontNameValue"), "MS Sans Serif");
                     }},
        THostileCase{"Latin1RaceConfig", TFileKind::RaceConfig,
                     QByteArray("; Einstellungen f\xFCr das Rennen\r\n[Auxiliary]\r\nLicenceMode=2\r\n"
                                "[Participant]\r\nSortOrder=4\r\n"),
                     [](ConfigurationTest &t) {
                         // The byte FC stands in a comment line ahead of the sections. It must not
                         // keep the keys after it from being read.
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_TRUE(h.Radio("rbLicenceMode2")->isChecked());
                         EXPECT_TRUE(h.Radio("rbSortOrder4")->isChecked());
                     }},
        THostileCase{"DamagedRaceConfig", TFileKind::RaceConfig, Garbage(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_TRUE(h.Radio("rbLicenceMode3")->isChecked());
                         EXPECT_TRUE(h.Radio("rbSortOrder1")->isChecked());
                     }},
        THostileCase{"FolderForRaceConfig", TFileKind::RaceConfig, QByteArray(),
                     [](ConfigurationTest &t) {
                         auto &h = static_cast<HostileFileTest &>(t);
                         EXPECT_TRUE(h.Radio("rbLicenceMode3")->isChecked());
                     }}),
    [](const ::testing::TestParamInfo<THostileCase> &info) { return std::string(info.param.Name); });

// ---- a Config folder that cannot be written -------------------------------------------

class UnwritableConfigTest : public ConfigurationTest, public ::testing::WithParamInterface<TDiskFault> {};

// The dialog must come through a failed save without loss: old files intact, edits still in the
// form, and a second Save that works once the disk does. The files are written first, then the
// folder is put on the small disk, and the fault is switched on only after the edits.
TEST_P(UnwritableConfigTest, SaveKeepsTheOldFilesStaysModifiedAndNamesTheFiles) {
    ASSERT_TRUE(TestFiles::WriteUtf16(ConfigIni(), QStringLiteral("[TableColors]\r\nLine1=#010203\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(ParameterIni(), QStringLiteral("[Format]\r\nTrue=Vrai\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), QStringLiteral("[Auxiliary]\r\nLicenceMode=1\r\n")));
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Config"));
    // Where such a disk cannot be set up, the test is skipped with the reason and does not fail.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Open();
    const QByteArray config = TestFiles::ReadAll(ConfigIni());
    const QByteArray settings = TestFiles::ReadAll(ParameterIni());
    const QByteArray race = TestFiles::ReadAll(RaceConfigIni());
    // Without content the later comparisons of the bytes would prove nothing, since an empty
    // result from reading also equals another empty result.
    ASSERT_FALSE(config.isEmpty());
    ASSERT_FALSE(settings.isEmpty());
    ASSERT_FALSE(race.isEmpty());

    // One change for each file: the colours go to config.ini, the word for true to parameter.ini
    // and the licence mode to RaceConfig.ini.
    Button("btnRestoreTableColors")->click();
    Type("edtTrueValue", QStringLiteral("Oui"));
    Radio("rbLicenceMode2")->click();
    ASSERT_TRUE(disk.Spoil(GetParam()));

    boxes.Shown.clear();
    Save();
    // All three saves fail, but there is one box and it names every file. The first failure must
    // therefore not end the saving, and the messages have to be gathered.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Error");
    for (const QString &file : {ConfigIni(), ParameterIni(), RaceConfigIni()})
        EXPECT_TRUE(boxes.Shown[0].Text.contains(file)) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(Modified());
    EXPECT_FALSE(DialogClosedPosted());
    // Compared byte by byte, so a file that was cut short or partly rewritten before the failure
    // would be noticed.
    EXPECT_EQ(TestFiles::ReadAll(ConfigIni()), config);
    EXPECT_EQ(TestFiles::ReadAll(ParameterIni()), settings);
    EXPECT_EQ(TestFiles::ReadAll(RaceConfigIni()), race);
    Form().CloseForm();
    EXPECT_TRUE(Form().isVisible()) << "a dialog whose changes were not saved stays open";

    // Room again: the same Save goes through.
    ASSERT_TRUE(disk.Mend(GetParam()));
    boxes.Shown.clear();
    // Nothing is typed again: the edits made before the fault are still in the form, and this
    // click alone must bring them into all three files.
    Save();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Stored(ConfigIni(), "TableColors", "Line1"), "#FFE9D9");
    EXPECT_EQ(Stored(ParameterIni(), "Format", "True"), "Oui");
    EXPECT_EQ(Stored(RaceConfigIni(), "Auxiliary", "LicenceMode"), "2");
}

// Both faults must end the same way for the user. The generator turns each value into a readable
// test name, as the parameter would otherwise appear as an index.
INSTANTIATE_TEST_SUITE_P(Faults, UnwritableConfigTest, ::testing::Values(TDiskFault::Full, TDiskFault::ReadOnly),
                         [](const ::testing::TestParamInfo<TDiskFault> &info) {
                             return std::string(info.param == TDiskFault::Full ? "Full" : "ReadOnly");
                         });

} // namespace
