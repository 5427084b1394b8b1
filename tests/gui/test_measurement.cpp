// The race-control settings, driven headless by the names of their controls
// over a real RaceConfig.ini in a program folder of the test's own; the
// colour dialog answered by the test, message boxes by their buttons, and
// the event bus heard by a listener of the test.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "DiskFaults.h"
#include "EnglishFormsFixture.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "common/IniFile.h"
#include "core/MainWindowEvents.h"
#include "gui/race/Measurement.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace {

// Hears every message of the bus.
class TCountingBusRecorder : public ICore_BusListener {
public:
    // Messages are kept in order of arrival as sender, kind and object, so back() is the latest
    // one. Nothing clears the list within a test.
    std::vector<std::tuple<int32_t, uint8_t, int32_t>> Heard;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override {
        Heard.emplace_back(senderId, kind, object);
    }
    // The object is left out of the match, so a test that cares about it has to look into Heard
    // itself.
    int Count(int32_t senderId, uint8_t kind) const {
        int n = 0;
        for (const auto &[s, k, o] : Heard)
            n += s == senderId && k == kind ? 1 : 0;
        return n;
    }
};

// Shared ground of the tests: write RaceConfig.ini if the case needs one, call Open(), then work
// through Shown(), Set(), Save() and Stored(). To act out a second program start, a test resets
// flow and then raceConfig, since Open() reads the file only when no configuration is held. The
// members are declared so that even without TearDown() the flow is destroyed before the
// configuration and the bus it was given.
class MeasurementTest : public TEnglishFormsFixture {
protected:
    TCore_EventHandle bus;
    TCountingBusRecorder heard;
    std::unique_ptr<TCore_RaceConfig> raceConfig;
    std::unique_ptr<TFlow_Measurement> flow;
    TMessageBoxAnswers boxes;
    // The colour dialog's answer; invalid: cancelled.
    QColor answerColor;
    // Counts each call of the chooser, cancelled ones included.
    int colorDialogs = 0;
    // The colour the dialog handed to the chooser, noted before any answer overwrites it.
    QColor presetColor;

    // The path is joined without a separator, so Root() has to end in a slash.
    QString RaceConfigIni() const { return Root() + QStringLiteral("Config/Race/RaceConfig.ini"); }

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        // A failed ASSERT in the base SetUp() only returns from that function. Without this check
        // the rest would run on a half-built fixture.
        ASSERT_FALSE(HasFatalFailure());
        // Only the folder is made, not the file. A test that writes no RaceConfig.ini therefore
        // starts like a new installation.
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/Race")));
        bus.Register(&heard);
        // This has to be in place before Open(), which hands env to the flow.
        env.EventBus = &bus;
    }

    void TearDown() override {
        // The flow goes first because env gave it a plain pointer to the configuration. The
        // listener is taken off the bus last, so it still hears whatever the teardown sends.
        flow.reset();
        raceConfig.reset();
        bus.Unregister(&heard);
    }

    // Reads RaceConfig.ini as the program does at start-up.
    void LoadConfig() {
        // A new object each time, so values held only in memory do not carry over from an earlier
        // load.
        raceConfig = std::make_unique<TCore_RaceConfig>(Root());
        raceConfig->Load(RaceConfigIni());
        // env only borrows the pointer and raceConfig stays the owner. After raceConfig.reset()
        // this assignment is what makes env valid again, so it must run before the next flow is
        // built.
        env.RaceConfig = raceConfig.get();
    }

    // Loads the configuration only if the test has not done so. A test can thus call LoadConfig(),
    // change fields in memory and then open the dialog on exactly those fields.
    TFlow_Measurement &Open() {
        if (!raceConfig)
            LoadConfig();
        TMeasurementServices services;
        // The answer is looked up when the chooser runs, not when the dialog opens, so a test may
        // set answerColor at any time after Open().
        services.ChooseColor = [this](QWidget *, QColor &color) {
            ++colorDialogs;
            presetColor = color;
            // A default-constructed QColor is invalid, so the chooser counts as cancelled until a
            // test gives an answer. The caller's colour is left as it was.
            if (!answerColor.isValid())
                return false;
            color = answerColor;
            return true;
        };
        flow = std::make_unique<TFlow_Measurement>(env, std::move(services));
        flow->Show();
        return *flow;
    }

    // Valid only after Open(), because flow is null before it.
    TGUI_MeasurementDlg &Form() const { return *flow->Form(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }

    // Reads the modified state from the Save button and checks that the hidden Close button and
    // the flow agree with it. The checks are not fatal, so a disagreement is reported and the test
    // goes on with the state of Save. isHidden() is used because it tells whether the button
    // itself was hidden, whatever its parents show.
    bool Modified() const {
        const bool save = Button("btnSave")->isEnabled();
        EXPECT_EQ(save, Button("btnClose")->isHidden()) << "Save and Close disagree";
        EXPECT_EQ(save, flow->IsModified());
        return save;
    }

    // click() does nothing on a disabled button, so this saves only while the dialog counts as
    // modified.
    void Save() const { Button("btnSave")->click(); }

    QString Stored(const char *section, const char *key) const {
        const TIniFile ini(RaceConfigIni());
        return ini.ReadStringUntrimmed(QString::fromLatin1(section), QString::fromLatin1(key),
                                       QStringLiteral("<none>"));
    }

    // Posted messages wait in Qt's queue, so they are delivered to the receiver first and then
    // searched. The list is not cleared here: once the message has been received, later calls find
    // it again. A check that the dialog has not closed must therefore come before the real
    // closing.
    bool DialogClosedPosted() {
        QCoreApplication::sendPostedEvents(&receiver);
        for (const auto &message : receiver.Messages) {
            if (message.first == MainWindowMessage::DialogClosed && message.second == DialogIds::Measurement)
                return true;
        }
        return false;
    }

    // What a control shows, as text: "1"/"0" for boxes and buttons, the
    // number of a spin box, "hh:mm:ss" of a time edit, the colour of a
    // colour edit, the text of an edit.
    QString Shown(const QByteArray &name) const {
        // The first matching type decides, so a colour edit is read by its background and not by
        // its text.
        QWidget *control = Control(name);
        // The cast to the common base class covers check boxes and radio buttons alike.
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        if (auto *spin = qobject_cast<QSpinBox *>(control))
            return QString::number(spin->value());
        if (auto *time = qobject_cast<QTimeEdit *>(control))
            return time->time().toString(QStringLiteral("HH:mm:ss"));
        // The colour is carried by the background of the edit. Upper case makes the result
        // comparable with the tables, since QColor::name() returns lower-case digits: "#ffeedd"
        // becomes "#FFEEDD".
        if (auto *color = qobject_cast<TButtonEdit *>(control))
            return color->palette().color(QPalette::Base).name().toUpper();
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        // The failure is recorded without ending the test, hence the empty result for the caller.
        ADD_FAILURE() << "no value kind for " << name.constData();
        return QString();
    }

    // Sets the control as the user would; disabled controls (which only the
    // file changes) are set directly.
    void Set(const QByteArray &name, const QString &value) {
        // Each branch takes the same text form that Shown() returns, so one table entry can serve
        // both for setting and for comparing.
        QWidget *control = Control(name);
        if (auto *box = qobject_cast<QCheckBox *>(control)) {
            // click() toggles, so it is used only when the state differs. On a disabled box it
            // would do nothing, which is why that case falls to setChecked().
            if (box->isEnabled() && box->isChecked() != (value == "1"))
                box->click();
            else
                box->setChecked(value == "1");
        } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
            // A click cannot uncheck a radio button of a group, so "0" is a mistake in the table.
            // The ASSERT leaves only Set(); the calling test goes on.
            ASSERT_EQ(value, "1") << "a radio button is only ever checked";
            radio->click();
        } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
            // QSpinBox limits the number to its range, so a value outside it would not arrive as
            // given.
            spin->setValue(value.toInt());
        } else if (auto *time = qobject_cast<QTimeEdit *>(control)) {
            time->setTime(QTime::fromString(value, QStringLiteral("HH:mm:ss")));
        } else if (auto *color = qobject_cast<TButtonEdit *>(control)) {
            // The answer must be set before the trigger, because the chooser reads it while the
            // action runs. It stays set afterwards: a test that wants a cancelled chooser has to
            // try that before its first Set() of a colour.
            answerColor = QColor(value);
            SettingsColors::ButtonOf(color)->trigger();
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            Type(edit, value);
        } else {
            ADD_FAILURE() << "no value kind for " << name.constData();
        }
    }

    // The user types the text over the edit's whole content, key by key.
    static void Type(QLineEdit *edit, const QString &text) {
        // With everything selected, the first key replaces the old text and the others are added
        // behind it. An empty text sends no key and so leaves the old content standing.
        edit->setFocus();
        edit->selectAll();
        for (const QChar c : text) {
            // The key code is 0 because the edit inserts the text of the event. Going through key
            // events keeps the edit's own input limits in force, which setText() would partly
            // bypass.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }

    QTreeWidget *Tree() const { return Control<QTreeWidget>("tvOptions"); }
};

// ---- every stored value through RaceConfig.ini -------------------------------------

// A key of the file, the control that edits it, what the control shows for
// the stored text, the value the user sets and the text stored then.
struct TFileCase {
    const char *Section;
    const char *Key;
    // Raw text written to the file before the dialog opens.
    const char *Before;
    const char *Control;
    // Text in the form of Shown(), which may differ from the file: 3000 in the file is "3" in the
    // spin box.
    const char *ShownBefore;
    // Left empty, the control is only checked for what it shows and is not touched.
    const char *After;
    // Left empty, the key is not compared after the save. Used where another row of the same key
    // does it.
    const char *StoredAfter;
};

// Rows of one section must stand together, because the test writes a header whenever the section
// changes. A key may appear twice, once for each radio button, if Before is the same in both rows.
// Units and numbering differ between file and control: 4 seconds are stored as 4000, 00:20:30 as
// 20 * 60 + 30 = 1230, and the first radio button is 1 for SingleStart/Mode but 0 for
// CompareByPointsMode.
const TFileCase kFileCases[] = {
    {"SingleStart", "Mode", "2", "rbSingleStartMode2", "1", "", ""},
    {"SingleStart", "Mode", "2", "rbSingleStartMode1", "0", "1", "1"},
    // Written at every save but never read: the box starts off.
    {"SingleStart", "ConsiderDelayTime", "1", "cbConsiderAfterTimeSingleStart", "0", "1", "1"},
    {"GroupStart", "ConsiderDelayTime", "1", "cbConsiderAfterTimeGroupStart", "0", "1", "1"},
    {"LED", "Contrast", "3", "sedtLEDContrast", "3", "7", "7"},
    {"LED", "Color", "#102030", "bedtLEDColor", "#102030", "#A0B0C0", "#A0B0C0"},
    {"LED", "Background", "#FFEEDD", "bedtLEDBackground", "#FFEEDD", "#010203", "#010203"},
    {"Auxiliary", "OfftimeMsg", "1", "cbOfftimeMessage", "1", "0", "0"},
    {"Auxiliary", "FrequencyCheck", "0", "cbFrequencyCheck", "0", "1", "1"},
    {"Race", "MediumTime", "3000", "sedtMediumTime", "3", "4", "4000"},
    {"Race", "MediumFlag", "X", "edtMissFlag", "X", "Y", "Y"},
    {"Race", "LostTime", "30000", "sedtLostTime", "30", "45", "45000"},
    {"Race", "LostFlag", "Q", "edtLostFlag", "Q", "Z", "Z"},
    {"Race", "FinishMode", "0", "cbFinishMode", "0", "1", "1"},
    {"Arrangement", "TransponderLookup", "1", "cbTransponderLookup", "1", "0", "0"},
    {"Timeout", "Time", "900", "tedtTimeout", "00:15:00", "00:20:30", "1230"},
    {"Timeout", "StartCountdown", "0", "cbStartCountDown", "0", "1", "1"},
    {"Reports", "UseTimeScheduleOrder", "1", "cbUseTimeScheduleOrder", "1", "0", "0"},
    {"Reports", "ShowInfoMessage", "1", "cbShowInfoMessage", "1", "0", "0"},
    {"Reports", "LapListSorted", "0", "cbLapListOrder", "0", "1", "1"},
    {"Reports", "PrintLapPosition", "1", "cbPrintLapPosition", "1", "0", "0"},
    {"Reports", "Top10TableSize", "15", "sedtTop10", "15", "12", "12"},
    {"Reports", "WetRating", "1", "cbWetRating", "1", "0", "0"},
    {"RankingList", "CompareByPointsMode", "1", "rbCompareByPointsMode2", "1", "", ""},
    {"RankingList", "CompareByPointsMode", "1", "rbCompareByPointsMode1", "0", "1", "0"},
    {"ReportSettings", "UsePilotName", "1", "cbUsePilotName", "1", "0", "0"},
    {"ReportSettings", "HideCarNumber", "0", "cbHideCarNumber", "0", "1", "1"},
    {"PracticeRankingList", "IncludeAllPilots", "1", "cbIncAllPilotsToPRankList", "1", "0", "0"},
    {"TrainingRankingList", "IncludeAllPilots", "0", "cbIncAllPilotsToTRankList", "0", "1", "1"},
    {"QualyRankingList", "IncludeAllPilots", "1", "cbIncAllPilotsToQRankList", "1", "0", "0"},
    {"TimeSchedule", "AutoStarting", "0", "cbAutoStartHeat", "0", "1", "1"},
};

// Runs the whole table through one dialog and one save, so a value written under the wrong key
// would also show up in another row.
TEST_F(MeasurementTest, EveryFileValueIsShownAndSavedBack) {
    QString file;
    QString section;
    for (const TFileCase &c : kFileCases) {
        if (section != QLatin1String(c.Section)) {
            section = QLatin1String(c.Section);
            file += QStringLiteral("[%1]\r\n").arg(section);
        }
        file += QStringLiteral("%1=%2\r\n").arg(QLatin1String(c.Key), QLatin1String(c.Before));
    }
    // The file must exist before Open(), which does the loading.
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), file));
    Open();
    // Filling the controls from the file must not count as a change by the user.
    EXPECT_FALSE(Modified());

    // All rows are checked before the first one is set, since setting one radio button changes
    // what its partner shows.
    for (const TFileCase &c : kFileCases)
        EXPECT_EQ(Shown(c.Control), QLatin1String(c.ShownBefore)) << c.Section << "/" << c.Key << " " << c.Control;
    for (const TFileCase &c : kFileCases) {
        if (*c.After)
            Set(c.Control, QLatin1String(c.After));
    }
    EXPECT_TRUE(Modified());
    Save();
    EXPECT_FALSE(Modified());
    for (const TFileCase &c : kFileCases) {
        if (*c.StoredAfter) {
            EXPECT_EQ(Stored(c.Section, c.Key), QLatin1String(c.StoredAfter)) << c.Section << "/" << c.Key;
        }
    }

    // A program started anew shows what was saved (the write-only keys
    // excepted).
    flow.reset();
    // Without this reset Open() would reuse the object in memory, and the check would say nothing
    // about the file.
    raceConfig.reset();
    Open();
    for (const TFileCase &c : kFileCases) {
        // Both ConsiderDelayTime rows are left out: their boxes start off again although "1" was
        // stored.
        if (!*c.After || QByteArray(c.Key) == "ConsiderDelayTime")
            continue;
        EXPECT_EQ(Shown(c.Control), QLatin1String(c.After)) << c.Section << "/" << c.Key << " " << c.Control;
    }
}

// No file is written here, so each value shown comes from the program itself.
TEST_F(MeasurementTest, FreshInstallationShowsTheDefaults) {
    Open();
    const std::pair<const char *, const char *> defaults[] = {
        {"sedtMediumTime", "3"}, {"edtMissFlag", "M"},          {"sedtLostTime", "60"},
        {"edtLostFlag", "L"},    {"cbFinishMode", "1"},         {"tedtTimeout", "00:10:00"},
        {"cbStartCountDown", "1"}, {"sedtTop10", "10"},         {"cbLapListOrder", "1"},
        {"rbSingleStartMode1", "1"}, {"rbCompareByPointsMode1", "1"}, {"sedtLEDContrast", "9"},
        {"bedtLEDColor", "#000000"}, {"bedtLEDBackground", "#FFFFFF"}, {"cbAutoStartHeat", "1"},
        {"cbHideCountdown", "1"}, {"cbFrequencyCheck", "1"},
    };
    for (const auto &[control, value] : defaults)
        EXPECT_EQ(Shown(control), QLatin1String(value)) << control;
}

// ---- the values kept in memory only ---------------------------------------------------

struct TMemoryCase {
    const char *Control;
    // Pointer to a bool field of the configuration. Exactly one of Flag and Number is set in a
    // row, and the test picks the type by asking whether Flag is null.
    bool TCore_RaceConfig::*Flag;
    int TCore_RaceConfig::*Number;
    int Before;
    int After;
};

// Sets the fields directly in the object, follows them into the controls and back after a save,
// and then makes sure that the file did not gain keys for them.
TEST_F(MeasurementTest, MemoryValuesAreShownAndSetWithoutAKeyInTheFile) {
    // Lap monitoring stays 1 throughout, because switching it off would disable the boxes that
    // follow it. In the same way the battery box is switched on before its level is set.
    const TMemoryCase cases[] = {
        {"cbSortyByForecast", &TCore_RaceConfig::SortByForecast, nullptr, 1, 0},
        {"cbHideCountdown", &TCore_RaceConfig::HideCountdown, nullptr, 1, 0},
        {"cbAutoConfirmHeat", &TCore_RaceConfig::AutoConfirmHeat, nullptr, 0, 1},
        {"cbCorrectionPanels", &TCore_RaceConfig::CorrectionPanels, nullptr, 0, 1},
        {"cbLapMonitoring", &TCore_RaceConfig::LapMonitoring, nullptr, 1, 1},
        {"cbHitsMonitoring", &TCore_RaceConfig::HitsMonitoring, nullptr, 1, 0},
        {"sedtHitsLevel", nullptr, &TCore_RaceConfig::HitsLevel, 40, 250},
        {"cbBatteryMonitoring", &TCore_RaceConfig::BatteryMonitoring, nullptr, 0, 1},
        {"sedtBatteryLevel", nullptr, &TCore_RaceConfig::BatteryLevel, 3, 7},
    };
    // Loaded by hand so that the fields can be changed before Open(), which then keeps this
    // object.
    LoadConfig();
    for (const TMemoryCase &c : cases) {
        // get() is needed because std::unique_ptr has no ->* operator.
        if (c.Flag)
            raceConfig.get()->*c.Flag = c.Before != 0;
        else
            raceConfig.get()->*c.Number = c.Before;
    }
    Open();
    for (const TMemoryCase &c : cases)
        EXPECT_EQ(Shown(c.Control), QString::number(c.Before)) << c.Control;
    for (const TMemoryCase &c : cases)
        Set(c.Control, QString::number(c.After));
    Save();
    EXPECT_FALSE(Modified());
    for (const TMemoryCase &c : cases) {
        const int now = c.Flag ? int(raceConfig.get()->*c.Flag) : raceConfig.get()->*c.Number;
        EXPECT_EQ(now, c.After) << c.Control;
    }
    const QByteArray bytes = TestFiles::ReadAll(RaceConfigIni());
    // The first two bytes are the byte order mark of the UTF-16 file and are skipped below. The
    // check keeps that step inside the array, and the remaining bytes are halved to give the
    // number of characters.
    ASSERT_GT(bytes.size(), 2);
    const QString file =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    for (const char *key : {"HideCountdown", "SortByForecast", "HitsLevel", "LapMonitoring"})
        EXPECT_FALSE(file.contains(QLatin1String(key))) << key;
}

// ---- what a control cannot show exactly survives a save ---------------------------------

TEST_F(MeasurementTest, UntouchedControlsKeepValuesTheyCannotShow) {
    // Each value is one that its control cannot reproduce: part seconds, two characters for a
    // one-character edit, modes without a radio button, numbers above a limit, a time longer than
    // a day, a colour in lower case and a bit beyond the four boxes. Writing back what the
    // controls show would change them all.
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), QStringLiteral("[Race]\r\nMediumTime=3500\r\n"
                                                                      "MediumFlag=MM\r\nLostTime=60250\r\n"
                                                                      "[SingleStart]\r\nMode=3\r\n"
                                                                      "[Reports]\r\nTop10TableSize=50\r\n"
                                                                      "[RankingList]\r\nCompareByPointsMode=7\r\n"
                                                                      "[Timeout]\r\nTime=90000\r\n"
                                                                      "[LED]\r\nContrast=15\r\nColor=#abcdef\r\n"
                                                                      "[TimeSchedule]\r\nAutoStartingMode=31\r\n")));
    Open();
    // 3500 ms is shown as whole seconds, 3500 / 1000 = 3, with the rest cut off.
    EXPECT_EQ(Shown("sedtMediumTime"), "3");
    EXPECT_EQ(Shown("edtMissFlag"), "M");
    // Mode 3 belongs to neither button, so both stay off instead of one being picked as a default.
    EXPECT_EQ(Shown("rbSingleStartMode1"), "0");
    EXPECT_EQ(Shown("rbSingleStartMode2"), "0");
    // 90000 seconds are 25 hours. The edit shows the time of day, 90000 - 86400 = 3600 seconds,
    // which is one hour.
    EXPECT_EQ(Shown("tedtTimeout"), "01:00:00");

    // An unrelated change is needed, since Save is disabled as long as nothing is modified.
    Set("cbWetRating", "1");
    Save();
    EXPECT_FALSE(Modified());
    const std::tuple<const char *, const char *, const char *> kept[] = {
        {"Race", "MediumTime", "3500"},       {"Race", "MediumFlag", "MM"},
        {"Race", "LostTime", "60250"},        {"SingleStart", "Mode", "3"},
        {"Reports", "Top10TableSize", "50"},  {"RankingList", "CompareByPointsMode", "7"},
        {"Timeout", "Time", "90000"},         {"LED", "Contrast", "15"},
        {"LED", "Color", "#abcdef"},          {"TimeSchedule", "AutoStartingMode", "31"},
    };
    for (const auto &[section, key, value] : kept)
        EXPECT_EQ(Stored(section, key), QLatin1String(value)) << section << "/" << key;
    EXPECT_EQ(Stored("Reports", "WetRating"), "1");

    // Changed, the control's value counts.
    Set("sedtMediumTime", "5");
    // The choice is made for each control by itself: 5 seconds are now stored as 5000, while the
    // untouched lost time keeps its 250 ms.
    Save();
    EXPECT_EQ(Stored("Race", "MediumTime"), "5000");
    EXPECT_EQ(Stored("Race", "LostTime"), "60250");
}

// ---- AutoStartingMode, bit by bit ----------------------------------------------------------

struct TAutoStartCase {
    // Sum of practice 1, training 2, qualifying 4 and final 8. So 5 = 1 + 4 checks practice and
    // qualifying, and 10 = 2 + 8 checks training and final.
    int Stored;
    bool Boxes[4];  // practice, training, qualifying, final
};

// Shows that reading splits the number into the right boxes and that the main switch neither
// enables them nor alters the number.
TEST_F(MeasurementTest, AutoStartingModeBitsShowInTheFourDisabledBoxes) {
    const char *const names[4] = {"cbAutoStartHeatPractice", "cbAutoStartHeatTraining", "cbAutoStartHeatQualy",
                                  "cbAutoStartHeatFinal"};
    const TAutoStartCase cases[] = {
        {15, {true, true, true, true}},
        {0, {false, false, false, false}},
        {5, {true, false, true, false}},
        {10, {false, true, false, true}},
    };
    for (const TAutoStartCase &c : cases) {
        SCOPED_TRACE(c.Stored);
        // Each case is a program start of its own. The flow is dropped before the configuration it
        // uses, and both before the new file is written.
        flow.reset();
        raceConfig.reset();
        ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(),
                                          QStringLiteral("[TimeSchedule]\r\nAutoStartingMode=%1\r\n").arg(c.Stored)));
        Open();
        for (int i = 0; i < 4; ++i) {
            auto *box = Control<QCheckBox>(names[i]);
            EXPECT_EQ(box->isChecked(), c.Boxes[i]) << names[i];
            EXPECT_FALSE(box->isEnabled()) << names[i];
        }
        // The main switch leaves them disabled.
        Control<QCheckBox>("cbAutoStartHeat")->click();
        // The second click brings the switch back to where it was, so its handling has run in both
        // directions before the boxes are checked.
        Control<QCheckBox>("cbAutoStartHeat")->click();
        for (const char *name : names)
            EXPECT_FALSE(Control<QCheckBox>(name)->isEnabled()) << name;
        Save();
        EXPECT_EQ(Stored("TimeSchedule", "AutoStartingMode"), QString::number(c.Stored));
    }
}

// The way back from the boxes to the number. The boxes are disabled, so they are set with
// setChecked(); a click would have no effect.
TEST_F(MeasurementTest, AutoStartingModeIsSavedAsTheSumOfTheBoxes) {
    const char *const names[4] = {"cbAutoStartHeatPractice", "cbAutoStartHeatTraining", "cbAutoStartHeatQualy",
                                  "cbAutoStartHeatFinal"};
    // 0 to every box (15); 15 to none (0); bits above the boxes stay.
    const std::tuple<int, bool, int> cases[] = {{0, true, 15}, {15, false, 0}, {16, true, 31}, {17, false, 16}};
    // The last two cases carry bit 16, which no box shows: 16 with all boxes on becomes 16 + 15 =
    // 31, and 17 with all boxes off loses only the 1 and becomes 16.
    for (const auto &[stored, check, expected] : cases) {
        SCOPED_TRACE(stored);
        flow.reset();
        raceConfig.reset();
        ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(),
                                          QStringLiteral("[TimeSchedule]\r\nAutoStartingMode=%1\r\n").arg(stored)));
        Open();
        for (const char *name : names)
            Control<QCheckBox>(name)->setChecked(check);
        EXPECT_TRUE(Modified());
        Save();
        EXPECT_EQ(Stored("TimeSchedule", "AutoStartingMode"), QString::number(expected));
        // The object in memory must follow the file, because other parts of the program read it
        // without loading again.
        EXPECT_EQ(raceConfig->AutoStartingMode, expected);
    }
}

// ---- enabling rules ----------------------------------------------------------------------

struct TEnablingCase {
    const char *Name;
    // The in-memory switches before the dialog opens, then the boxes the
    // user checks.
    std::vector<bool TCore_RaceConfig::*> Before;
    // Checked in this order, so a box that enables others has to come before them. Otherwise Set()
    // would find the later box disabled and change it directly instead of clicking it.
    std::vector<const char *> Check;
    // Names of controls expected enabled once the boxes above are checked. Controls in neither
    // list are not tested.
    std::vector<const char *> Enabled;
    std::vector<const char *> Disabled;
};

// Each case opens a fresh dialog on default values plus the switches in Before, then clicks the
// boxes in Check. This covers both the state computed at opening and the state that follows the
// user's clicks.
TEST_F(MeasurementTest, EnablingRules) {
    using C = TCore_RaceConfig;
    const TEnablingCase cases[] = {
        {"lap monitoring off", {}, {},
         {},
         {"cbHitsMonitoring", "cbBatteryMonitoring", "sedtHitsLevel", "lHitsLevel", "sedtBatteryLevel",
          "lBatteryLevel"}},
        {"lap monitoring on, hits only", {}, {"cbLapMonitoring", "cbHitsMonitoring"},
         {"cbHitsMonitoring", "cbBatteryMonitoring", "sedtHitsLevel", "lHitsLevel"},
         {"sedtBatteryLevel", "lBatteryLevel"}},
        {"lap monitoring on, battery only", {}, {"cbLapMonitoring", "cbBatteryMonitoring"},
         {"sedtBatteryLevel", "lBatteryLevel"},
         {"sedtHitsLevel", "lHitsLevel"}},
        {"every monitoring switch on at opening", {&C::LapMonitoring, &C::HitsMonitoring, &C::BatteryMonitoring},
         {}, {"sedtHitsLevel", "sedtBatteryLevel"}, {}},
        {"no schedule integration", {&C::AutoFinalizeHeat, &C::AutoSelectHeat, &C::AutoCountdown}, {},
         {},
         {"cbAutoCountdown", "cbAutoSelectHeat", "sedtDelayTime", "lMaxDelayTime", "lSecondsDelay", "cbUseDelayTime",
          "rbAfterPrint", "rbAfterConfirmation", "sedtHeatSelectDelay", "lSelectDelay", "lSelectDelaySeconds",
          "sedtCountdown", "lCountdown", "lSecondsCountdown"}},
        // Switches that nothing saves are shown but cannot be changed; the
        // labels and links that hang on them still follow them.
        {"schedule integration alone", {&C::ScheduleIntegration}, {},
         {},
         {"cbAutoCountdown", "cbAutoSelectHeat", "sedtDelayTime", "lMaxDelayTime", "cbUseDelayTime", "rbAfterPrint",
          "sedtHeatSelectDelay", "lSelectDelay", "sedtCountdown", "lCountdown"}},
        {"schedule integration with its switches",
         {&C::ScheduleIntegration, &C::AutoFinalizeHeat, &C::AutoSelectHeat, &C::AutoCountdown}, {},
         {"lMaxDelayTime", "lSecondsDelay", "lSelectDelay", "lSelectDelaySeconds", "lCountdown", "lSecondsCountdown"},
         {"cbAutoCountdown", "cbAutoSelectHeat", "sedtDelayTime", "cbUseDelayTime", "rbAfterPrint",
          "rbAfterConfirmation", "sedtHeatSelectDelay", "sedtCountdown"}},
        {"printing switches off", {}, {},
         {},
         {"rbSkipBestTimes", "rbConfirmBestTimes", "rbSkipPrinting", "rbDoPrinting", "iPrintConfig", "aslPrintConfig",
          "cbPrintInBackground", "rbSeriePerEvent", "rbSeriePerSection"}},
        {"printing switches on", {&C::AutoConfirmBestTimes, &C::AutoResultPrinting, &C::AutoRankingPrinting}, {},
         {"iPrintConfig", "aslPrintConfig"},
         {"cbAutoConfirmBestTimes", "cbAutoResultPrinting", "cbAutoRankingPrinting", "rbSkipBestTimes",
          "rbConfirmBestTimes", "rbSkipPrinting", "rbDoPrinting", "cbPrintInBackground", "rbSeriePerEvent",
          "rbSeriePerSection"}},
        {"pilot numbers on at opening", {&C::UsePilotNumbers}, {},
         {},
         {"cbUsePilotNumbers", "cbCheckPilotNumbers", "cbDisplayMessage"}},
        {"the other switches nothing saves", {}, {},
         {},
         {"cbTeamPrintMenu", "cbTeamSummery", "cbTeamDataInterface", "rbLapFormat10", "rbLapFormat100",
          "rbLapFormat1000", "rbName", "rbPrename", "rbNamePrename", "rbPrenameName", "cbAutoFinalizeHeat"}},
        {"info message follows the schedule order", {&C::UseTimeScheduleOrder}, {}, {"cbShowInfoMessage"}, {}},
        {"info message without schedule order", {}, {}, {}, {"cbShowInfoMessage"}},
        {"switches only the file changes", {}, {},
         {},
         {"cbScheduleIntegration", "cbConsiderAfterTimeSingleStart", "cbIncAllPilotsToPRankList",
          "cbIncAllPilotsToTRankList", "cbAutoStartHeatPractice", "cbAutoStartHeatTraining", "cbAutoStartHeatQualy",
          "cbAutoStartHeatFinal", "cbDisplayDivergence", "cbUseTimeScheduleOrder", "sedtTop10", "lTop10"}},
    };
    for (const TEnablingCase &c : cases) {
        SCOPED_TRACE(c.Name);
        flow.reset();
        // Needed because the flags set for one case live in this object and would leak into the
        // next.
        raceConfig.reset();
        LoadConfig();
        // Flags are only ever raised. A switch that has to be off for a case must be off by
        // default.
        for (bool C::*flag : c.Before)
            raceConfig.get()->*flag = true;
        Open();
        for (const char *name : c.Check)
            Set(name, QStringLiteral("1"));
        for (const char *name : c.Enabled)
            EXPECT_TRUE(Control(name)->isEnabled()) << name;
        for (const char *name : c.Disabled)
            EXPECT_FALSE(Control(name)->isEnabled()) << name;
    }
}

// The levels depend on two switches, their own and lap monitoring. With their own boxes still
// checked, switching off lap monitoring alone must disable them.
TEST_F(MeasurementTest, SwitchingLapMonitoringOffDisablesTheLevelsAgain) {
    Open();
    Set("cbLapMonitoring", "1");
    Set("cbHitsMonitoring", "1");
    Set("cbBatteryMonitoring", "1");
    EXPECT_TRUE(Control("sedtHitsLevel")->isEnabled());
    EXPECT_TRUE(Control("sedtBatteryLevel")->isEnabled());
    Set("cbLapMonitoring", "0");
    for (const char *name : {"cbHitsMonitoring", "cbBatteryMonitoring", "sedtHitsLevel", "sedtBatteryLevel"})
        EXPECT_FALSE(Control(name)->isEnabled()) << name;
    // Their checked state stays.
    EXPECT_TRUE(Control<QCheckBox>("cbHitsMonitoring")->isChecked());
}

// ---- states, Cancel, closing --------------------------------------------------------------

TEST_F(MeasurementTest, ChangeCancelAndClose) {
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), QStringLiteral("[Race]\r\nMediumTime=3000\r\n")));
    Open();
    EXPECT_FALSE(Modified());

    Set("sedtMediumTime", "8");
    Set("cbHideCountdown", "0");
    EXPECT_TRUE(Modified());
    // The first of two attempts to close: this one must be refused because of the two changes
    // above.
    Form().CloseForm();
    EXPECT_TRUE(Form().isVisible()) << "closing is refused while modified";
    EXPECT_FALSE(DialogClosedPosted());
    EXPECT_TRUE(boxes.Shown.empty()) << "refused without a message";

    // Cancel, answered no: nothing changes.
    boxes.Next = {mrNo};
    // The button runs through the message box and back before click() returns, so the result can
    // be checked at once.
    Button("btnCancel")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Discard the changes and load the saved race control settings again?");
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Shown("sedtMediumTime"), "8");

    // Answered yes: the stored values come back.
    boxes.Next = {mrYes};
    Button("btnCancel")->click();
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Shown("sedtMediumTime"), "3");
    // This value has no key in the file and still has to come back, so Cancel must restore more
    // than the stored keys.
    EXPECT_EQ(Shown("cbHideCountdown"), "1");
    EXPECT_EQ(raceConfig->MediumTime, 3000);
    // Discarding is not saving, so listeners must not be told to take over settings.
    EXPECT_EQ(heard.Count(DialogIds::Measurement, TFlow_Measurement::BusKindSettingsSaved), 0);

    // Close can be used again now that nothing is modified, and only this closing posts the
    // message that was absent above.
    Button("btnClose")->click();
    EXPECT_TRUE(DialogClosedPosted());
}

// The cancelled chooser comes first because Set() leaves its colour behind as the answer for later
// calls.
TEST_F(MeasurementTest, ColourChooserPresetAndCancelled) {
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), QStringLiteral("[LED]\r\nColor=#112233\r\n")));
    Open();
    // Cancelled: nothing changes.
    SettingsColors::ButtonOf(Form().bedtLEDColor)->trigger();
    EXPECT_EQ(colorDialogs, 1);
    // The chooser must open on the colour from the file, #112233, and not on a default.
    EXPECT_EQ(presetColor, QColor(0x11, 0x22, 0x33));
    EXPECT_FALSE(Modified());
    EXPECT_EQ(flow->LedColor(), "#112233");
    // Confirmed: the edit shows the colour and the dialog is modified.
    Set("bedtLEDColor", QStringLiteral("#445566"));
    EXPECT_TRUE(Modified());
    EXPECT_EQ(Shown("bedtLEDColor"), "#445566");
    EXPECT_EQ(flow->LedColor(), "#445566");
}

// The group nodes "Race control", "Reports" and "Display" share the page cxTabSheet0, while the
// nodes below them have pages of their own.
TEST_F(MeasurementTest, TreeNodesShowTheirPages) {
    Open();
    const std::pair<const char *, const char *> nodes[] = {
        {"Race control", "cxTabSheet0"}, {"Timing", "cxTabSheet11"},        {"Start", "cxTabSheet10"},
        {"Race window", "cxTabSheet16"}, {"Automation", "cxTabSheet2"},     {"Reports", "cxTabSheet0"},
        {"Report options", "cxTabSheet12"}, {"Display", "cxTabSheet0"},
        {"Teams, pilot numbers and announcement", "cxTabSheet8"},
    };
    auto *pages = Control<QStackedWidget>("cxPageControl");
    // Opened on the first child.
    EXPECT_EQ(Tree()->currentItem()->text(0), "Timing");
    EXPECT_EQ(pages->currentWidget()->objectName(), "cxTabSheet11");
    for (const auto &[text, page] : nodes) {
        QTreeWidgetItem *node = nullptr;
        // Walks through all levels of the tree, so children are found as well as group nodes.
        // There is no early stop: if a text occurred twice, the last node would be taken.
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
            if ((*it)->text(0) == QLatin1String(text))
                node = *it;
        }
        ASSERT_NE(node, nullptr) << text;
        Tree()->setCurrentItem(node);
        EXPECT_EQ(pages->currentWidget()->objectName(), QLatin1String(page)) << text;
    }
    // Moving between pages is not a change to the settings.
    EXPECT_FALSE(Modified());
}

// ---- saving and the event bus ---------------------------------------------------------------

TEST_F(MeasurementTest, GoodSaveAnnouncesTheSettingsOnce) {
    Open();
    Set("sedtLEDContrast", "4");
    EXPECT_EQ(heard.Count(DialogIds::Measurement, TFlow_Measurement::BusKindSettingsSaved), 0)
        << "nothing is announced before Save";
    Save();
    EXPECT_FALSE(Modified());
    // Fatal on purpose: with no message heard, back() on the next line would be called on an empty
    // list.
    ASSERT_EQ(heard.Count(DialogIds::Measurement, TFlow_Measurement::BusKindSettingsSaved), 1);
    // The saved message is also the last one on the bus, and its object is 0.
    EXPECT_EQ(std::get<2>(heard.Heard.back()), 0);
    // The race window reads the new values the moment it hears the message.
    EXPECT_EQ(raceConfig->LedContrast, 4);
    EXPECT_EQ(Stored("LED", "Contrast"), "4");
}

// Adds the kind of disk fault as a parameter to the same fixture, so the test below runs once for
// each fault.
class UnwritableRaceConfigTest : public MeasurementTest, public ::testing::WithParamInterface<TDiskFault> {};

// Lets one save fail and then succeed in the same dialog, to show that a failure loses neither the
// old file nor the user's changes.
TEST_P(UnwritableRaceConfigTest, SaveKeepsTheOldFileStaysModifiedAndAnnouncesNothing) {
    ASSERT_TRUE(TestFiles::WriteUtf16(RaceConfigIni(), QStringLiteral("[Race]\r\nMediumTime=3000\r\n")));
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Config"));
    // A machine that cannot mount the small disk skips the test with the reason instead of failing
    // it.
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    Open();
    // Read after mounting and before the fault, so the later comparison covers just the failed
    // save.
    const QByteArray before = TestFiles::ReadAll(RaceConfigIni());
    ASSERT_FALSE(before.isEmpty());

    Set("sedtMediumTime", "7");
    // The disk is spoiled only after loading, so that the save is the step that meets the fault.
    ASSERT_TRUE(disk.Spoil(GetParam()));
    // Drops earlier boxes, so the count below belongs to this save alone.
    boxes.Shown.clear();
    Save();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(RaceConfigIni())) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(Modified());
    // Compared byte by byte: a failed save must not leave a shortened or half-written file behind.
    EXPECT_EQ(TestFiles::ReadAll(RaceConfigIni()), before);
    EXPECT_EQ(heard.Count(DialogIds::Measurement, TFlow_Measurement::BusKindSettingsSaved), 0);
    Form().CloseForm();
    EXPECT_TRUE(Form().isVisible()) << "a dialog whose changes were not saved stays open";
    EXPECT_FALSE(DialogClosedPosted());

    // Room again: the same Save goes through.
    ASSERT_TRUE(disk.Mend(GetParam()));
    boxes.Shown.clear();
    // Nothing is entered again. The 7 seconds still pending in the control are what gets stored as
    // 7000.
    Save();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Stored("Race", "MediumTime"), "7000");
    // The list covers the whole test, so a count of 1 also shows that the failed attempt announced
    // nothing.
    EXPECT_EQ(heard.Count(DialogIds::Measurement, TFlow_Measurement::BusKindSettingsSaved), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableRaceConfigTest, ::testing::Values(TDiskFault::Full, TDiskFault::ReadOnly),
                         [](const ::testing::TestParamInfo<TDiskFault> &info) {
                             // Everything but Full is named "ReadOnly". Test names must be unique,
                             // so a further fault in the list above needs a name of its own here.
                             return std::string(info.param == TDiskFault::Full ? "Full" : "ReadOnly");
                         });

} // namespace
