// The interface settings and the noise-level view, driven headless by their
// controls' names on a real program folder: the real settings file, decoder
// list, printer list and configuration, with the printers, serial ports,
// local addresses and race state of the machine replaced by the test's.

#include "BoxAnswers.h"
#include "DecoderFiles.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "ReadOnlyFiles.h"
#include "SmallDisk.h"
#include "TestFiles.h"
#include "app/AppConfig.h"
#include "common/IniFile.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "decoders/DecoderConfig.h"
#include "gui/admin/Interfaces.h"
#include "gui/admin/NoiseLevel.h"
#include "model/Parameter.h"
#include "reports/PrinterList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TInterfacesPage = TGUI_InterfacesDlg::TPage;

QByteArray Latin1File(const QString &text) {
    return text.toLatin1();
}

class InterfacesTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TCore_Parameter> parameter;
    std::unique_ptr<TApp_Config> config;
    std::unique_ptr<TDecoderList> decoders;
    std::unique_ptr<TApp_PrinterList> printers;
    std::unique_ptr<TFlow_Interfaces> flow;
    TMessageBoxAnswers boxes;

    // What the machine offers, as the test says.
    QStringList installed = {QStringLiteral("Office Laser"), QStringLiteral("PDF"), QStringLiteral("Label")};
    QStringList ports = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS1")};
    QStringList locals = {QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    TRaceState raceState = TRaceState::rsIdle;
    int printerAsks = 0;
    int engineApplied = 0;
    bool defaultPrinters = false;

    QString ConfigFile(const QString &name) const { return Root() + QStringLiteral("Config/") + name; }
    QString DecoderFile() const { return ConfigFile(QStringLiteral("Decoder/Decoder.ini")); }
    QString ParameterFile() const { return ConfigFile(QStringLiteral("parameter.ini")); }
    QString PrinterFile() const { return ConfigFile(QStringLiteral("Printer/Printers.ini")); }
    QString AppConfigFile() const { return ConfigFile(QStringLiteral("config.ini")); }

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config")));
    }

    void TearDown() override {
        flow.reset();
        decoders.reset();
        printers.reset();
        config.reset();
        parameter.reset();
    }

    // Reads the files as the program does at start-up.
    void LoadSettings() {
        parameter = std::make_unique<TCore_Parameter>(Root());
        parameter->LoadFromFile(ParameterFile());
        env.Parameter = parameter.get();
        config = std::make_unique<TApp_Config>(Root());
        config->Load(AppConfigFile());
        decoders = std::make_unique<TDecoderList>(Root(), nullptr);
        decoders->Load();
        printers = std::make_unique<TApp_PrinterList>();
        printers->Load(PrinterFile());
    }

    TInterfacesServices Services() {
        TInterfacesServices services;
        services.Decoders = decoders.get();
        services.Printers = printers.get();
        if (!defaultPrinters) {
            services.InstalledPrinters = [this] {
                ++printerAsks;
                return installed;
            };
        }
        services.SerialPorts = [this] { return ports; };
        services.LocalAddresses = [this] { return locals; };
        services.RaceState = [this] { return raceState; };
        services.SaveConfig = [this] { return config->Save(TApp_WindowPlacement()); };
        services.ConfigFileName = AppConfigFile();
        services.ApplyEngineSettings = [this] { ++engineApplied; };
        return services;
    }

    TFlow_Interfaces &Open() {
        if (!decoders)
            LoadSettings();
        flow = std::make_unique<TFlow_Interfaces>(env, Services());
        flow->Show();
        return *flow;
    }

    TGUI_InterfacesDlg &Form() const { return *flow->Form(); }
    QTreeWidget *Tree() const { return Form().tvOptions; }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }

    // The tree node of a decoder type.
    QTreeWidgetItem *DecoderNode(uint8_t type) const {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
            if (TFlow_SettingsDialog::PageOf(*it) == TGUI_InterfacesDlg::pgDecoder &&
                TFlow_SettingsDialog::DataOf(*it).toInt() == type)
                return *it;
        }
        ADD_FAILURE() << "no node for decoder type " << int(type);
        return nullptr;
    }
    // Clicks the node, as the user would.
    void Choose(QTreeWidgetItem *node) const { Tree()->setCurrentItem(node); }
    void ChooseDecoder(uint8_t type) const { Choose(DecoderNode(type)); }

    bool Modified() const { return Form().btnSave->isEnabled() && Form().btnClose->isHidden(); }
    bool Clean() const { return !Form().btnSave->isEnabled() && !Form().btnClose->isHidden(); }

    void Save() const { Form().btnSave->click(); }

    bool RestartPosted() {
        QCoreApplication::sendPostedEvents(&receiver);
        return receiver.Messages.contains(
            qMakePair(MainWindowMessage::DecoderSettingsChanged, int64_t(DialogIds::Interfaces)));
    }

    int ReadDecoderInt(const QString &section, const QString &key, int fallback) const {
        const TIniFile file(DecoderFile());
        return file.ReadInteger(section, key, fallback);
    }
};

// ---- Save by race state -----------------------------------------------------

struct TSaveCase {
    TRaceState State;
    bool PageEditable;
    bool DecoderWritten;
    bool RestartPosted;
};

class InterfacesSaveTest : public InterfacesTest, public ::testing::WithParamInterface<TSaveCase> {};

// Save writes the servers, config.ini and parameter.ini and re-applies the
// server settings in every race state. Decoder.ini is written wherever the
// decoder page could be edited (aborted too), and the restart of the decoder
// is asked for only while a heat is prepared or nothing runs.
TEST_P(InterfacesSaveTest, WritesDecoderIniAndAsksForTheRestartByRaceState) {
    const TSaveCase c = GetParam();
    raceState = c.State;
    Open();
    ChooseDecoder(DecoderKind::kRobiLap);
    ASSERT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgDecoder);
    EXPECT_EQ(Form().tsDecoder->isEnabled(), c.PageEditable);
    TDecoder *robiLap = decoders->FindByType(DecoderKind::kRobiLap);
    ASSERT_NE(robiLap, nullptr);
    ASSERT_EQ(flow->ShownDecoder(), robiLap);
    if (c.PageEditable)
        Form().cbDecoderBaudRate->setEditText(QStringLiteral("19200"));
    else
        robiLap->BaudRate = 19200;  // left over from an edit made before the heat started
    EXPECT_EQ(robiLap->BaudRate, 19200);

    Form().Servers[TGUI_InterfacesDlg::svVoice].sedtPort->setValue(31003);
    Form().Servers[TGUI_InterfacesDlg::svBoard].cbActivated->setChecked(true);
    ASSERT_TRUE(Modified());
    Save();

    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(ReadDecoderInt(robiLap->Name, QStringLiteral("BaudRate"), 0), c.DecoderWritten ? 19200 : 9600);
    EXPECT_EQ(RestartPosted(), c.RestartPosted);
    EXPECT_EQ(engineApplied, 1);
    const TIniFile stored(ParameterFile());
    EXPECT_EQ(stored.ReadInteger(QStringLiteral("Voice Interface"), QStringLiteral("ListenerPort"), 0), 31003);
    EXPECT_TRUE(stored.ReadBool(QStringLiteral("Board Interface"), QStringLiteral("Activated"), false));
    EXPECT_TRUE(QFileInfo::exists(AppConfigFile()));
    // The page shows again after Save.
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgDecoder);
}

INSTANTIATE_TEST_SUITE_P(RaceStates, InterfacesSaveTest,
                         ::testing::Values(TSaveCase{TRaceState::rsStarted, false, false, false},
                                           TSaveCase{TRaceState::rsInterrupted, false, false, false},
                                           TSaveCase{TRaceState::rsAborted, true, true, false},
                                           TSaveCase{TRaceState::rsPrepared, true, true, true},
                                           TSaveCase{TRaceState::rsRaceOver, false, false, false},
                                           TSaveCase{TRaceState::rsFinalized, false, false, false},
                                           TSaveCase{TRaceState::rsIdle, true, true, true}));

// While modified the window refuses to close; once saved it closes and tells
// the main window with its dialog id.
TEST_F(InterfacesTest, RefusesToCloseWhileModified) {
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Interface settings");
    Form().Servers[TGUI_InterfacesDlg::svVoice].cbActivated->click();
    ASSERT_TRUE(Modified());
    Form().CloseForm();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(Form().FormWindow()->isVisible());
    EXPECT_FALSE(receiver.Messages.contains(qMakePair(MainWindowMessage::DialogClosed, int64_t(DialogIds::Interfaces))));

    Save();
    ASSERT_TRUE(Clean());
    Form().btnClose->click();
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_FALSE(Form().FormWindow()->isVisible());
    EXPECT_TRUE(receiver.Messages.contains(qMakePair(MainWindowMessage::DialogClosed, int64_t(DialogIds::Interfaces))));
}

// ---- The tree and the decoder entries ---------------------------------------

// Every decoder type has its node, the Ha-VIS RFID entry too, each bound to
// its entry and showing its active state; a type without entry (Kyosho LapZ
// has none by default) shows the page with nothing to change.
TEST_F(InterfacesTest, EveryDecoderTypeHasANodeBoundToItsEntry) {
    Open();
    const QList<uint8_t> expected = {DecoderKind::kAMB20,       DecoderKind::kAMBrc,      DecoderKind::kAMBrc3,
                                     DecoderKind::kAMBrc4,      DecoderKind::kRobiLap,    DecoderKind::kKyoshoLapZ,
                                     DecoderKind::kKyoshoICTag, DecoderKind::kGiroZ,      DecoderKind::kHaVisRFID,
                                     DecoderKind::kRfLapCounter, DecoderKind::kSPRacing,  DecoderKind::kILap};
    QTreeWidgetItem *group = DecoderNode(DecoderKind::kAMB20)->parent();
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QTreeWidgetItem *node = group->child(i);
        SCOPED_TRACE(node->text(0).toStdString());
        EXPECT_EQ(TFlow_SettingsDialog::DataOf(node).toInt(), expected[i]);
        const TDecoder *entry = decoders->FindByType(expected[i]);
        if (entry) {
            EXPECT_EQ(TFlow_SettingsDialog::ImageOf(node), entry->Active() ? 70 : 71);
        }
    }
    EXPECT_EQ(DecoderNode(DecoderKind::kHaVisRFID)->text(0), u"Ha-VIS RFID");

    ChooseDecoder(DecoderKind::kHaVisRFID);
    EXPECT_EQ(flow->ShownDecoder(), decoders->FindByType(DecoderKind::kHaVisRFID));
    EXPECT_TRUE(Form().tsDecoder->isEnabled());

    ASSERT_EQ(decoders->FindByType(DecoderKind::kKyoshoLapZ), nullptr);
    ChooseDecoder(DecoderKind::kKyoshoLapZ);
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgDecoder);
    EXPECT_EQ(flow->ShownDecoder(), nullptr);
    EXPECT_FALSE(Form().tsDecoder->isEnabled());
    EXPECT_TRUE(Clean());
}

// Activating an entry makes every other entry inactive at once (two were
// active in the file), the tree pictures follow, its box is disabled and the
// noise chart offered; nothing is written before Save. Cancel with yes reads
// Decoder.ini again, and the pictures follow back.
TEST_F(InterfacesTest, ActivatingAnEntryDeactivatesEveryOther) {
    ASSERT_TRUE(TestFiles::WriteUtf16(DecoderFile(), QStringLiteral("[AMB20]\r\nDecoderType=0\r\nActive=1\r\n"
                                                                     "[RobiLap]\r\nDecoderType=2\r\nActive=1\r\n"
                                                                     "[GiroZ]\r\nDecoderType=6\r\nActive=0\r\n"
                                                                     "[I-Lap]\r\nDecoderType=11\r\nActive=0\r\n")));
    const QByteArray before = TestFiles::ReadAll(DecoderFile());
    Open();
    ChooseDecoder(DecoderKind::kGiroZ);
    EXPECT_FALSE(Form().cbDecoderActivated->isChecked());
    EXPECT_TRUE(Form().cbDecoderActivated->isEnabled());
    EXPECT_FALSE(Form().btnNoiseChart->isVisibleTo(&Form()));

    Form().cbDecoderActivated->click();

    for (int i = 0; i < decoders->Count(); ++i) {
        const TDecoder *entry = decoders->Get(i);
        SCOPED_TRACE(entry->Name.toStdString());
        EXPECT_EQ(entry->Active(), entry->DecoderType == DecoderKind::kGiroZ);
        EXPECT_EQ(TFlow_SettingsDialog::ImageOf(DecoderNode(entry->DecoderType)),
                  entry->DecoderType == DecoderKind::kGiroZ ? 70 : 71);
    }
    EXPECT_TRUE(Form().cbDecoderActivated->isChecked());
    EXPECT_FALSE(Form().cbDecoderActivated->isEnabled());
    EXPECT_TRUE(Form().btnNoiseChart->isVisibleTo(&Form()));
    EXPECT_TRUE(Modified());
    EXPECT_EQ(TestFiles::ReadAll(DecoderFile()), before);

    boxes.Next = {mrYes};
    Form().btnCancel->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(decoders->FindByType(DecoderKind::kRobiLap)->Active());
    EXPECT_FALSE(decoders->FindByType(DecoderKind::kGiroZ)->Active());
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(DecoderNode(DecoderKind::kGiroZ)), 71);
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(DecoderNode(DecoderKind::kRobiLap)), 70);
    EXPECT_FALSE(Form().cbDecoderActivated->isChecked());
    EXPECT_TRUE(Form().cbDecoderActivated->isEnabled());
}

// Without a decoder list the RobiLap entry is only preselected. Saving the
// printers leaves every entry inactive in Decoder.ini, so that no decoder is
// started; the preselected entry's box offers the choice, and only once it
// is ticked does Save make the entry the active one.
TEST_F(InterfacesTest, APreselectedDecoderIsSavedOnlyOnceChosen) {
    Open();
    ASSERT_TRUE(decoders->ActiveByDefault());
    Form().clbPrinters->item(1)->setCheckState(Qt::Checked);
    Save();
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(printers->ContainsPrinter(QStringLiteral("PDF")));
    EXPECT_EQ(ActiveDecoderSections(DecoderFile()), QStringList());
    EXPECT_TRUE(decoders->ActiveByDefault());

    ChooseDecoder(DecoderKind::kRobiLap);
    EXPECT_FALSE(Form().cbDecoderActivated->isChecked());
    EXPECT_TRUE(Form().cbDecoderActivated->isEnabled());
    Form().cbDecoderActivated->click();
    EXPECT_TRUE(Form().cbDecoderActivated->isChecked());
    EXPECT_FALSE(Form().cbDecoderActivated->isEnabled());
    EXPECT_FALSE(decoders->ActiveByDefault());
    EXPECT_TRUE(Modified());
    Save();
    EXPECT_EQ(ActiveDecoderSections(DecoderFile()), QStringList{decoders->FindByType(DecoderKind::kRobiLap)->Name});
}

// Cancel answered no keeps the edits and the modified state.
TEST_F(InterfacesTest, CancelAnsweredNoKeepsTheEdits) {
    Open();
    ChooseDecoder(DecoderKind::kGiroZ);
    Form().cbDecoderActivated->click();
    boxes.Next = {mrNo};
    Form().btnCancel->click();
    EXPECT_TRUE(Modified());
    EXPECT_TRUE(decoders->FindByType(DecoderKind::kGiroZ)->Active());
}

// The entries outlive the dialog: a new language rebuilds the tree and the
// entries show their state on the new nodes; once the dialog is gone no
// entry keeps a node.
TEST_F(InterfacesTest, EntriesFollowTheRebuiltTreeAndLetGoOfIt) {
    Open();
    Form().Servers[TGUI_InterfacesDlg::svHorn].sedtPort->setValue(31234);
    ChooseDecoder(DecoderKind::kGiroZ);
    flow->Refresh();
    EXPECT_EQ(Form().Servers[TGUI_InterfacesDlg::svHorn].sedtPort->value(), 31234);
    EXPECT_TRUE(Modified());
    ASSERT_EQ(flow->ShownDecoder(), decoders->FindByType(DecoderKind::kGiroZ));
    EXPECT_EQ(Tree()->currentItem(), DecoderNode(DecoderKind::kGiroZ));
    Form().cbDecoderActivated->click();
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(DecoderNode(DecoderKind::kGiroZ)), 70);
    EXPECT_EQ(TFlow_SettingsDialog::ImageOf(DecoderNode(DecoderKind::kRobiLap)), 71);

    flow.reset();
    for (int i = 0; i < decoders->Count(); ++i)
        EXPECT_EQ(decoders->Get(i)->TreeNode(), nullptr) << decoders->Get(i)->Name.toStdString();
    decoders->SetActiveType(DecoderKind::kRobiLap);
}

// Opening at the active decoder selects the first node whose entry is
// active; with none active nothing is selected and the empty page shows.
TEST_F(InterfacesTest, ShowPageSelectsTheActiveDecoderOrNothing) {
    LoadSettings();
    decoders->SetActiveType(DecoderKind::kNone);
    Open();

    flow->ShowPage(TFlow_Interfaces::PageActiveDecoder);
    EXPECT_EQ(Tree()->currentItem(), nullptr);
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgLogo);
    EXPECT_FALSE(Form().btnNoiseChart->isVisibleTo(&Form()));

    decoders->FindByType(DecoderKind::kGiroZ)->SetActive(true);
    decoders->FindByType(DecoderKind::kAMBrc)->SetActive(true);
    flow->ShowPage(TFlow_Interfaces::PageActiveDecoder);
    EXPECT_EQ(Tree()->currentItem(), DecoderNode(DecoderKind::kAMBrc));
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgDecoder);
    EXPECT_EQ(flow->ShownDecoder(), decoders->FindByType(DecoderKind::kAMBrc));
    EXPECT_TRUE(Form().btnNoiseChart->isVisibleTo(&Form()));

    flow->ShowPage(TFlow_Interfaces::PagePrinters);
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgPrinters);
    EXPECT_FALSE(Form().btnNoiseChart->isVisibleTo(&Form()));
    EXPECT_TRUE(Clean());
}

// ---- Decoder fields -----------------------------------------------------------

// The baud rate is the number typed; any other text stores 9600.
TEST_F(InterfacesTest, BaudRateTextThatIsNoNumberStores9600) {
    Open();
    ChooseDecoder(DecoderKind::kRobiLap);
    TDecoder *entry = flow->ShownDecoder();
    ASSERT_NE(entry, nullptr);
    struct TCase {
        const char *Text;
        int Stored;
    };
    const TCase cases[] = {{"19200", 19200}, {"abc", 9600},   {"115200", 115200}, {"", 9600},
                           {" 4800 ", 4800}, {"-1200", 9600}, {"0", 9600},        {"99999999999", 9600},
                           {"57600", 57600}, {"12ab", 9600}};
    for (const TCase &c : cases) {
        Form().cbDecoderBaudRate->setEditText(QString::fromLatin1(c.Text));
        EXPECT_EQ(entry->BaudRate, c.Stored) << c.Text;
    }
    Form().cbDecoderBaudRate->setCurrentIndex(Form().cbDecoderBaudRate->findText(QStringLiteral("38400")));
    EXPECT_EQ(entry->BaudRate, 38400);
    EXPECT_TRUE(Modified());
}

// The ports are the machine's, sorted by name; an unlisted port shows the
// first one without changing the entry; choosing a port stores its device
// path (and its COM number where it has one); no port chosen stores port 1.
TEST_F(InterfacesTest, SerialPortChoiceAndNoPortStoresOne) {
    Open();
    ChooseDecoder(DecoderKind::kRobiLap);
    TDecoder *entry = flow->ShownDecoder();
    ASSERT_NE(entry, nullptr);
    QComboBox *box = Form().cbDecoderPort;
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), u"/dev/ttyS1");
    EXPECT_EQ(box->itemText(1), u"/dev/ttyUSB0");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(entry->ComPort, 1);
    EXPECT_TRUE(entry->PortName.isEmpty());
    EXPECT_TRUE(Clean());

    box->setCurrentIndex(1);
    EXPECT_EQ(entry->PortName, u"/dev/ttyUSB0");
    EXPECT_EQ(entry->ComPort, 1);
    box->setCurrentIndex(0);
    EXPECT_EQ(entry->PortName, u"/dev/ttyS1");
    EXPECT_EQ(entry->ComPort, 2);
    box->setCurrentIndex(-1);
    EXPECT_TRUE(entry->PortName.isEmpty());
    EXPECT_EQ(entry->ComPort, 1);

    box->setCurrentIndex(1);
    Save();
    EXPECT_EQ(TIniFile(DecoderFile()).ReadString(entry->Name, QStringLiteral("PortName"), QString()),
              u"/dev/ttyUSB0");
    // Shown again as stored.
    ChooseDecoder(DecoderKind::kGiroZ);
    ChooseDecoder(DecoderKind::kRobiLap);
    EXPECT_EQ(box->currentIndex(), 1);
}

// A device the user named stays his choice while the machine does not list
// it (unplugged, or a link such as /dev/serial/by-id/... or a udev name):
// the page shows that device, not another port, and saving keeps it.
TEST_F(InterfacesTest, ANamedPortTheMachineDoesNotListIsShownAsItIs) {
    ASSERT_TRUE(TestFiles::WriteUtf16(DecoderFile(), QStringLiteral("[GiroZ]\r\nDecoderType=6\r\nActive=1\r\n"
                                                                     "COM-Interface=1\r\nInterfaceType=0\r\n"
                                                                     "PortName=/dev/decoder-giroz\r\nComPort=1\r\n"
                                                                     "[RobiLap]\r\nDecoderType=2\r\n")));
    Open();
    ChooseDecoder(DecoderKind::kGiroZ);
    QComboBox *box = Form().cbDecoderPort;
    EXPECT_EQ(box->currentText(), u"/dev/decoder-giroz");
    EXPECT_EQ(box->currentData().toString(), u"/dev/decoder-giroz");
    EXPECT_TRUE(Clean());

    // Another entry and back: still shown; another port chosen and the named
    // one again.
    ChooseDecoder(DecoderKind::kRobiLap);
    EXPECT_EQ(box->currentText(), u"/dev/ttyS1");
    ChooseDecoder(DecoderKind::kGiroZ);
    EXPECT_EQ(box->currentText(), u"/dev/decoder-giroz");
    box->setCurrentIndex(box->findData(QStringLiteral("/dev/ttyUSB0")));
    box->setCurrentIndex(box->findData(QStringLiteral("/dev/decoder-giroz")));
    Save();
    EXPECT_EQ(TIniFile(DecoderFile()).ReadString(QStringLiteral("GiroZ"), QStringLiteral("PortName"), QString()),
              u"/dev/decoder-giroz");
}

// The remaining fields of the page go into the entry as they change: the
// link kind (with its inner page and the settings group's caption), the
// serial settings, address and TCP port (1 to 65535) and the four options.
TEST_F(InterfacesTest, DecoderFieldsGoIntoTheEntry) {
    Open();
    ChooseDecoder(DecoderKind::kAMBrc4);
    TDecoder *entry = flow->ShownDecoder();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Form().rbTcpIpInterface->isEnabled());
    EXPECT_EQ(Form().gbDecoderSettings->title(), u" Serial port settings ");

    Form().rbTcpIpInterface->click();
    EXPECT_EQ(entry->InterfaceType, DecoderLink::kTcp);
    EXPECT_EQ(Form().pcInterface->currentIndex(), TGUI_InterfacesDlg::ipTcp);
    EXPECT_EQ(Form().gbDecoderSettings->title(), u" TCP/IP settings ");

    Form().edtDecoderAddress->setText(QStringLiteral("192.168.010.7"));
    EXPECT_EQ(entry->Address(), u"192.168.10.7");
    struct TPortCase {
        int Typed;
        int Stored;
    };
    for (const TPortCase c : {TPortCase{0, 1}, TPortCase{65536, 65535}, TPortCase{70000, 65535},
                              TPortCase{30000, 30000}, TPortCase{-5, 1}}) {
        Form().sedtDecoderPort->setValue(5000);
        Form().sedtDecoderPort->setValue(c.Typed);
        EXPECT_EQ(entry->Port, c.Stored) << c.Typed;
    }

    Form().rbComInterface->click();
    EXPECT_EQ(entry->InterfaceType, DecoderLink::kSerial);
    Form().sedtDecoderDataBits->setValue(7);
    Form().sedtDecoderStopBits->setValue(2);
    Form().cbDecoderParity->setCurrentIndex(3);
    EXPECT_EQ(entry->GetDataBits(), 7);
    EXPECT_EQ(entry->GetStopBits(), 2);
    EXPECT_EQ(entry->GetParity(), 3);
    EXPECT_EQ(entry->Parity, TDecoderParity::Odd);

    const bool show = entry->ShowSystemMessage, crc = entry->IgnoreWrongCRC, watch = entry->WatchDog,
               log = entry->LogCommunication;
    Form().cbShowSystemMessage->click();
    Form().cbIgnoreWrongCRC->click();
    Form().cbWatchDog->click();
    Form().cbLogCommunication->click();
    EXPECT_EQ(entry->ShowSystemMessage, !show);
    EXPECT_EQ(entry->IgnoreWrongCRC, !crc);
    EXPECT_EQ(entry->WatchDog, !watch);
    EXPECT_EQ(entry->LogCommunication, !log);
    EXPECT_TRUE(Modified());
}

// A link kind is offered where the entry's flag says so or where the program
// has a device class for it: the default entries carry the serial flag
// alone, and the Ha-VIS RFID reader works over TCP/IP only.
TEST_F(InterfacesTest, LinkKindsAreOfferedByFlagsAndDeviceClasses) {
    ASSERT_TRUE(TestFiles::WriteUtf16(DecoderFile(), QStringLiteral("[GiroZ]\r\nDecoderType=6\r\nActive=1\r\n"
                                                                     "COM-Interface=0\r\nUSB-Interface=1\r\n"
                                                                     "[Ha-VIS RFID]\r\nDecoderType=8\r\n"
                                                                     "[AMBrc]\r\nDecoderType=1\r\n"
                                                                     "[AMBrc3]\r\nDecoderType=3\r\n"
                                                                     "[RobiLap]\r\nDecoderType=2\r\n"
                                                                     "[I-Lap]\r\nDecoderType=11\r\n")));
    Open();
    struct TCase {
        uint8_t Type;
        bool Com, Usb, Tcp;
    };
    const TCase cases[] = {
        {DecoderKind::kGiroZ, true, true, false},    {DecoderKind::kHaVisRFID, true, false, true},
        {DecoderKind::kAMBrc, true, true, false},    {DecoderKind::kAMBrc3, true, false, true},
        {DecoderKind::kRobiLap, true, true, false},  {DecoderKind::kILap, true, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.Type));
        ChooseDecoder(c.Type);
        EXPECT_EQ(Form().rbComInterface->isEnabled(), c.Com);
        EXPECT_EQ(Form().rbUsbInterface->isEnabled(), c.Usb);
        EXPECT_EQ(Form().rbTcpIpInterface->isEnabled(), c.Tcp);
    }
    ChooseDecoder(DecoderKind::kHaVisRFID);
    Form().rbTcpIpInterface->click();
    Form().edtDecoderAddress->setText(QStringLiteral("192.168.1.50"));
    Form().sedtDecoderPort->setValue(10001);
    Save();
    const TIniFile stored(DecoderFile());
    EXPECT_EQ(stored.ReadInteger(QStringLiteral("Ha-VIS RFID"), QStringLiteral("InterfaceType"), -1), 2);
    EXPECT_EQ(stored.ReadString(QStringLiteral("Ha-VIS RFID"), QStringLiteral("Address"), QString()), u"192.168.1.50");
    EXPECT_EQ(stored.ReadInteger(QStringLiteral("Ha-VIS RFID"), QStringLiteral("Port"), 0), 10001);
}

// A port out of range in the file is shown within 1 to 65535 and stays as
// it is until it is changed.
TEST_F(InterfacesTest, StoredTcpPortOutOfRangeIsShownInRange) {
    ASSERT_TRUE(TestFiles::WriteUtf16(DecoderFile(), QStringLiteral("[AMBrc4]\r\nDecoderType=4\r\nActive=1\r\n"
                                                                     "TCP/IP-Interface=1\r\nInterfaceType=2\r\n"
                                                                     "Port=65536\r\n")));
    Open();
    ChooseDecoder(DecoderKind::kAMBrc4);
    EXPECT_EQ(Form().pcInterface->currentIndex(), TGUI_InterfacesDlg::ipTcp);
    EXPECT_TRUE(Form().rbTcpIpInterface->isChecked());
    EXPECT_EQ(Form().sedtDecoderPort->value(), 65535);
    EXPECT_EQ(flow->ShownDecoder()->Port, 65536);
    EXPECT_TRUE(Clean());
}

// ---- Servers ------------------------------------------------------------------

// The address combo offers this machine's addresses; it shows the configured
// address when the machine has it, else its first address, else 127.0.0.1,
// and Save stores what it shows.
TEST_F(InterfacesTest, ListenerAddressFallsBackToALocalAddress) {
    struct TCase {
        QString Configured;
        QStringList Local;
        QString Shown;
    };
    const QStringList two = {QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    const TCase cases[] = {
        {QStringLiteral("10.0.0.5"), two, QStringLiteral("10.0.0.5")},
        {QStringLiteral("172.16.0.1"), two, QStringLiteral("192.168.1.20")},
        {QString(), two, QStringLiteral("192.168.1.20")},
        {QStringLiteral("10.0.0.5"), {}, QStringLiteral("127.0.0.1")},
        {QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1")},
    };
    LoadSettings();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Configured.toStdString());
        locals = c.Local;
        parameter->PublisherInterface.ListenerAddress = c.Configured;
        parameter->HornInterface.ListenerAddress = c.Configured;
        Open();
        for (const int server : {TGUI_InterfacesDlg::svPublisher, TGUI_InterfacesDlg::svHorn}) {
            QComboBox *box = Form().Servers[server].cbbAddress;
            QStringList items;
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            EXPECT_EQ(items, c.Local);
            EXPECT_EQ(box->currentText(), c.Shown);
        }
        QSpinBox *connections = Form().Servers[TGUI_InterfacesDlg::svPublisher].sedtMaxConnections;
        connections->setValue(connections->value() % 5 + 1);
        ASSERT_TRUE(Modified());
        Save();
        EXPECT_EQ(parameter->PublisherInterface.ListenerAddress, c.Shown);
        EXPECT_EQ(TIniFile(ParameterFile())
                      .ReadString(QStringLiteral("Horn Interface"), QStringLiteral("ListenerAddress"), QString()),
                  c.Shown);
        flow.reset();
    }
}

// The server pages show the settings file's values with their ranges.
TEST_F(InterfacesTest, ServerPagesShowTheSettings) {
    LoadSettings();
    parameter->VoiceInterface = {true, 31003, QStringLiteral("10.0.0.5"), 2};
    parameter->PublisherInterface = {false, 30000, QStringLiteral("10.0.0.5"), 25};
    Open();
    const TServerPageControls &voice = Form().Servers[TGUI_InterfacesDlg::svVoice];
    EXPECT_TRUE(voice.cbActivated->isChecked());
    EXPECT_EQ(voice.sedtPort->value(), 31003);
    EXPECT_EQ(voice.sedtMaxConnections->value(), 2);
    EXPECT_EQ(voice.sedtMaxConnections->maximum(), 10);
    const TServerPageControls &publisher = Form().Servers[TGUI_InterfacesDlg::svPublisher];
    EXPECT_EQ(publisher.sedtMaxConnections->maximum(), 20);
    EXPECT_EQ(publisher.sedtMaxConnections->value(), 20);
    EXPECT_TRUE(Clean());
}

// ---- Printers -----------------------------------------------------------------

// The check list shows the machine's printers (asked once per load), checked
// where the printer list has them; Save adds the newly checked ones to
// Printers.ini and removes the sections of the unchecked ones. An entry of a
// printer the machine does not list stays.
TEST_F(InterfacesTest, PrintersAreAddedToAndRemovedFromPrintersIni) {
    ASSERT_TRUE(TestFiles::WriteUtf16(PrinterFile(), QStringLiteral("[1001]\r\nEnabled=1\r\nPrinterName=Office Laser\r\n"
                                                                     "Copies=2\r\nUseDefault=0\r\n"
                                                                     "[1002]\r\nEnabled=1\r\nPrinterName=Gone\r\n")));
    Open();
    EXPECT_EQ(printerAsks, 1);
    EXPECT_EQ(Form().pcOptions->currentIndex(), TGUI_InterfacesDlg::pgPrinters);
    QListWidget *list = Form().clbPrinters;
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), u"Office Laser");
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(Clean());

    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(Modified());
    list->item(1)->setCheckState(Qt::Checked);
    Save();
    EXPECT_TRUE(Clean());

    const TIniFile file(PrinterFile());
    QStringList names;
    for (const QString &section : file.ReadSections())
        names << file.ReadString(section, QStringLiteral("PrinterName"), QString());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Gone"), QStringLiteral("PDF")}));
    EXPECT_FALSE(file.SectionExists(QStringLiteral("1001")));
    const QString added = file.ReadSections().last();
    EXPECT_EQ(file.ReadSection(added), (QStringList{QStringLiteral("Enabled"), QStringLiteral("PrinterName"),
                                                    QStringLiteral("Copies"), QStringLiteral("UseDefault")}));
    EXPECT_EQ(file.ReadString(added, QStringLiteral("Enabled"), QString()), u"1");
    EXPECT_EQ(file.ReadInteger(added, QStringLiteral("Copies"), 0), 1);
    EXPECT_EQ(file.ReadString(added, QStringLiteral("UseDefault"), QString()), u"1");
    EXPECT_TRUE(printers->ContainsPrinter(QStringLiteral("PDF")));
    EXPECT_FALSE(printers->ContainsPrinter(QStringLiteral("Office Laser")));
    EXPECT_TRUE(printers->ContainsPrinter(QStringLiteral("Gone")));

    // Cancel reloads and asks the machine again.
    list->item(2)->setCheckState(Qt::Checked);
    boxes.Next = {mrYes};
    Form().btnCancel->click();
    EXPECT_EQ(printerAsks, 2);
    EXPECT_EQ(list->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
}

// Entries added one after the other get distinct sections; a printer list
// whose file cannot be written keeps its entries as the file has them.
TEST_F(InterfacesTest, PrinterListAddsDistinctSectionsAndKeepsEntriesItCannotRemove) {
    TApp_PrinterList list;
    list.Load(PrinterFile());
    EXPECT_EQ(list.AddPrinter(QStringLiteral("A")), 0);
    EXPECT_EQ(list.AddPrinter(QStringLiteral("B")), 1);
    EXPECT_EQ(list.AddPrinter(QStringLiteral("C")), 2);
    EXPECT_EQ(TIniFile(PrinterFile()).ReadSections().size(), 3);
    EXPECT_TRUE(list.RemoveByName(QStringLiteral("B")));
    EXPECT_TRUE(list.RemoveByName(QStringLiteral("not there")));
    EXPECT_EQ(TIniFile(PrinterFile()).ReadSections().size(), 2);

    TApp_PrinterList unloaded;
    EXPECT_EQ(unloaded.AddPrinter(QStringLiteral("A")), -1);
    EXPECT_EQ(unloaded.Count(), 0);

    TReadOnlyFolder readOnly;
    if (!readOnly.Set(Root() + QStringLiteral("Config/Printer")))
        GTEST_SKIP() << readOnly.Why().toStdString();
    const QByteArray before = TestFiles::ReadAll(PrinterFile());
    EXPECT_FALSE(list.RemoveByName(QStringLiteral("A")));
    EXPECT_TRUE(list.ContainsPrinter(QStringLiteral("A")));
    EXPECT_EQ(list.AddPrinter(QStringLiteral("D")), -1);
    EXPECT_FALSE(list.ContainsPrinter(QStringLiteral("D")));
    EXPECT_EQ(TestFiles::ReadAll(PrinterFile()), before);
}

// A CUPS PDF printer (printer-driver-cups-pdf) is offered in the list. Runs
// only where cupsd serves such a printer.
TEST_F(InterfacesTest, CupsPdfPrinterIsListed) {
    QString pdf;
    for (const QString &name : QPrinterInfo::availablePrinterNames()) {
        if (name.contains(QStringLiteral("PDF"), Qt::CaseInsensitive))
            pdf = name;
    }
    if (pdf.isEmpty())
        GTEST_SKIP() << "no CUPS PDF printer here (cupsd with printer-driver-cups-pdf)";
    defaultPrinters = true;
    Open();
    QStringList shown;
    for (int i = 0; i < Form().clbPrinters->count(); ++i)
        shown << Form().clbPrinters->item(i)->text();
    EXPECT_TRUE(shown.contains(pdf)) << shown.join(u',').toStdString();
}

// ---- Hostile files --------------------------------------------------------------

// An 8-bit Decoder.ini with lines that are no settings, a parameter.ini of
// binary junk and no config.ini at all: the dialog opens on what could be
// read and on defaults, and Save writes every file whole as UTF-16.
TEST_F(InterfacesTest, HostileFilesOpenOnWhatCouldBeRead) {
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Config/Decoder")));
    ASSERT_TRUE(TestFiles::WriteAll(
        DecoderFile(), Latin1File(QStringLiteral("garbage before any section\r\n[Zielanlage M\u00fcller]\r\n"
                                                 "DecoderType=6\r\nActive=1\r\nBaudRate=19200\r\nno equals sign\r\n"
                                                 "[RobiLap]\r\nDecoderType=2\r\nActive=vielleicht\r\nBaudRate=abc\r\n"
                                                 "Port=\xff\xfe\r\n"))));
    QByteArray junk(300, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 73 + 11) & 0xFF);
    ASSERT_TRUE(TestFiles::WriteAll(ParameterFile(), junk));
    Open();

    flow->ShowPage(TFlow_Interfaces::PageActiveDecoder);
    TDecoder *giroZ = decoders->FindByType(DecoderKind::kGiroZ);
    ASSERT_NE(giroZ, nullptr);
    EXPECT_EQ(giroZ->Name, QStringLiteral("Zielanlage M\u00fcller"));
    EXPECT_EQ(Tree()->currentItem(), DecoderNode(DecoderKind::kGiroZ));
    EXPECT_EQ(Form().cbDecoderBaudRate->currentText(), u"19200");
    ChooseDecoder(DecoderKind::kRobiLap);
    EXPECT_EQ(Form().cbDecoderBaudRate->currentText(), u"9600");
    EXPECT_FALSE(Form().cbDecoderActivated->isChecked());
    ChooseDecoder(DecoderKind::kAMB20);
    EXPECT_EQ(flow->ShownDecoder(), nullptr);
    EXPECT_EQ(Form().Servers[TGUI_InterfacesDlg::svVoice].sedtPort->value(), 30003);
    EXPECT_EQ(Form().Servers[TGUI_InterfacesDlg::svPublisher].sedtPort->value(), 30000);
    EXPECT_TRUE(Clean());

    Form().Servers[TGUI_InterfacesDlg::svHorn].cbActivated->click();
    Save();
    EXPECT_TRUE(Clean());
    EXPECT_TRUE(boxes.Shown.empty());
    for (const QString &file : {DecoderFile(), ParameterFile(), AppConfigFile()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(TestFiles::ReadAll(file).startsWith("\xff\xfe"));
    }
    const TIniFile stored(DecoderFile());
    EXPECT_TRUE(stored.SectionExists(QStringLiteral("Zielanlage M\u00fcller")));
    EXPECT_TRUE(TIniFile(ParameterFile()).ReadBool(QStringLiteral("Horn Interface"), QStringLiteral("Activated"), false));
}

// A Decoder.ini that cannot be read (a folder in its place) is not replaced:
// Save names it, the dialog stays modified, and the other files are saved.
TEST_F(InterfacesTest, UnreadableDecoderIniIsNamedAndKeepsTheDialogModified) {
    ASSERT_TRUE(QDir().mkpath(DecoderFile()));
    Open();
    ChooseDecoder(DecoderKind::kGiroZ);
    Form().cbDecoderActivated->click();
    Save();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(DecoderFile())) << boxes.Shown[0].Text.toStdString();
    EXPECT_FALSE(boxes.Shown[0].Text.contains(u"parameter.ini"));
    EXPECT_TRUE(Modified());
    EXPECT_TRUE(QFileInfo(DecoderFile()).isDir());
    EXPECT_TRUE(QFileInfo::exists(ParameterFile()));
}

// A full or read-only Config/ on Save: every file stays as it was, the
// message box names the files that could not be saved, and the dialog stays
// modified; once there is room, Save goes through and the dialog is clean.
TEST_F(InterfacesTest, FullOrReadOnlyConfigKeepsOldFilesAndStaysModified) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        flow.reset();
        decoders.reset();
        boxes.Shown.clear();
        ASSERT_TRUE(TestFiles::WriteUtf16(PrinterFile(), QStringLiteral("[1001]\r\nPrinterName=Office Laser\r\n")));
        LoadSettings();
        ASSERT_TRUE(parameter->Save());
        ASSERT_TRUE(config->Save(TApp_WindowPlacement()));
        TSmallDisk disk;
        const QString why = disk.Mount(Root() + QStringLiteral("Config"), 256);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Open();
        Form().clbPrinters->item(0)->setCheckState(Qt::Unchecked);
        Form().clbPrinters->item(1)->setCheckState(Qt::Checked);
        Form().Servers[TGUI_InterfacesDlg::svVoice].sedtPort->setValue(31111);
        ChooseDecoder(DecoderKind::kGiroZ);
        Form().cbDecoderActivated->click();

        const QStringList files = {DecoderFile(), ParameterFile(), AppConfigFile(), PrinterFile()};
        std::vector<QByteArray> before;
        for (const QString &file : files)
            before.push_back(TestFiles::ReadAll(file));
        ASSERT_TRUE(readOnly ? disk.MakeReadOnly() : disk.Fill());

        Save();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        for (const QString &file : files) {
            EXPECT_TRUE(boxes.Shown[0].Text.contains(file)) << file.toStdString();
            EXPECT_EQ(TestFiles::ReadAll(file), before[size_t(files.indexOf(file))]) << file.toStdString();
        }
        EXPECT_TRUE(Modified());
        EXPECT_TRUE(printers->ContainsPrinter(QStringLiteral("Office Laser")));

        ASSERT_TRUE(readOnly ? disk.MakeReadOnly(false) : disk.MakeRoom());
        Save();
        EXPECT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(Clean());
        EXPECT_EQ(TIniFile(ParameterFile()).ReadInteger(QStringLiteral("Voice Interface"), QStringLiteral("ListenerPort"), 0),
                  31111);
        EXPECT_FALSE(printers->ContainsPrinter(QStringLiteral("Office Laser")));
        EXPECT_TRUE(printers->ContainsPrinter(QStringLiteral("PDF")));
        EXPECT_TRUE(TIniFile(DecoderFile()).ReadBool(decoders->FindByType(DecoderKind::kGiroZ)->Name,
                                                     QStringLiteral("Active"), false));
        flow.reset();
        disk.Unmount();
        decoders.reset();
    }
}

// ---- The noise-level view ---------------------------------------------------------

bool IsYellow(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 200 && qBlue(pixel) < 80;
}

int YellowPixels(const QImage &image, const QRect &area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += IsYellow(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The scale on the black chart: the axis, the five lines and the three
// labels in yellow, black everywhere else.
TEST(NoiseChartTest, ScaleIsDrawnInYellowOnBlack) {
    TNoiseChart chart;
    QFont font = chart.font();
    font.setPointSize(8);
    chart.setFont(font);
    chart.SetMaximum(100);
    chart.resize(300, 200);
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    chart.render(&image);

    struct TPixel {
        int X, Y;
        bool Yellow;
    };
    // Height 200: lines at 10, 190, 55, 145 and 100.
    const TPixel pixels[] = {
        {30, 7, true},    {30, 100, true},  {30, 193, true},  {30, 5, false},   {30, 195, false},
        {27, 10, true},   {150, 10, true},  {299, 10, true},  {100, 190, true}, {27, 55, true},
        {200, 55, true},  {27, 145, true},  {200, 145, true}, {100, 100, true}, {26, 145, false},
        {26, 55, false},  {100, 9, false},  {100, 11, false}, {100, 30, false}, {100, 120, false},
        {250, 170, false}, {299, 199, false}, {0, 0, false},  {28, 150, false},
    };
    for (const TPixel &p : pixels) {
        const QRgb pixel = image.pixel(p.X, p.Y);
        if (p.Yellow)
            EXPECT_EQ(pixel, qRgb(255, 255, 0)) << p.X << "," << p.Y;
        else
            EXPECT_EQ(pixel, qRgb(0, 0, 0)) << p.X << "," << p.Y;
    }
    // The labels: 100 with its top at 2, 50 at 92, 0 at 182; nothing
    // between them.
    EXPECT_GT(YellowPixels(image, QRect(5, 2, 22, 14)), 0);
    EXPECT_GT(YellowPixels(image, QRect(5, 92, 22, 14)), 0);
    EXPECT_GT(YellowPixels(image, QRect(5, 182, 22, 14)), 0);
    EXPECT_EQ(YellowPixels(image, QRect(0, 20, 26, 30)), 0);
    EXPECT_EQ(YellowPixels(image, QRect(0, 120, 26, 20)), 0);
    // The label of the maximum is wider than the "0".
    EXPECT_GT(YellowPixels(image, QRect(5, 2, 25, 14)), YellowPixels(image, QRect(5, 182, 25, 14)));
}

// The Noise Chart button runs the view modally: the interface form is
// disabled meanwhile and enabled again afterwards; the view shows the same
// empty scale every time.
TEST_F(InterfacesTest, NoiseChartRunsModallyAndShowsTheSameScale) {
    Open();
    flow->ShowPage(TFlow_Interfaces::PageActiveDecoder);
    ASSERT_TRUE(Form().btnNoiseChart->isVisibleTo(&Form()));
    std::vector<QImage> shown;
    std::vector<bool> ownerEnabled;
    QString caption;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *view = dynamic_cast<TGUI_NoiseLevelDlg *>(window);
            if (!view || !view->isVisible())
                continue;
            ownerEnabled.push_back(Form().FormWindow()->isEnabled());
            caption = view->windowTitle();
            QImage image(view->pbNoiseChart->size(), QImage::Format_RGB32);
            view->pbNoiseChart->render(&image);
            shown.push_back(image);
            view->btnClose->click();
            return;
        }
    });
    closer.start(5);
    for (int run = 0; run < 2; ++run) {
        Form().btnNoiseChart->click();
        EXPECT_TRUE(Form().FormWindow()->isEnabled());
    }
    closer.stop();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(ownerEnabled, (std::vector<bool>{false, false}));
    EXPECT_EQ(caption, u"Noise level");
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_GT(YellowPixels(shown[0], shown[0].rect()), 0);
    EXPECT_TRUE(Clean());
}

} // namespace
