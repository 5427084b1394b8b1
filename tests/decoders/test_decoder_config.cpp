// The decoder list in Config/Decoder/Decoder.ini: reading every key with its
// missing value and its normalisation, the default list, saving, the active
// entry, an unreadable file, and the serial port names of Linux.

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "decoders/DecoderConfig.h"
#include "platform/SystemMessages.h"

#include "DecoderFiles.h"
#include "FakeRaceServices.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString S(const char *text) {
    return QString::fromUtf8(text);
}

// A program folder of its own with the decoder list of it.
class DecoderConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString IniPath() const { return dir.filePath(QStringLiteral("Config/Decoder/Decoder.ini")); }
    bool WriteIni(const QString &text) const { return TestFiles::WriteUtf16(IniPath(), text); }
    std::unique_ptr<TDecoderList> NewList() { return std::make_unique<TDecoderList>(dir.path(), &messages); }
    std::unique_ptr<TDecoderList> Loaded() {
        auto list = NewList();
        list->Load();
        return list;
    }

    QTemporaryDir dir;
    TRecordedSystemMessages messages;
};

// The Part's expected names and internal types of the default list.
const std::vector<std::pair<QString, uint8_t>> kDefaultList = {
    {S("AMB20"), 0},       {S("AMBrc"), 1},        {S("AMBrc3"), 2},   {S("AMBrc4"), 3},
    {S("RobiLap"), 4},     {S("KyoshoICTag"), 6},  {S("GiroZ"), 7},    {S("Ha-VIS RFID"), 8},
    {S("RfLapCounter"), 9}, {S("SPRacing"), 10},   {S("I-Lap"), 11},
};

void ExpectDefaultList(const TDecoderList &list) {
    ASSERT_EQ(list.Count(), int(kDefaultList.size()));
    for (int i = 0; i < list.Count(); ++i) {
        const TDecoder &d = *list.Get(i);
        EXPECT_EQ(d.Name, kDefaultList[size_t(i)].first);
        EXPECT_EQ(d.DecoderType, kDefaultList[size_t(i)].second) << d.Name.toStdString();
        EXPECT_EQ(d.Active(), d.DecoderType == DecoderKind::kRobiLap) << d.Name.toStdString();
    }
    EXPECT_EQ(list.GetActiveDecoder(), list.Get(4));
    EXPECT_EQ(list.FindByType(DecoderKind::kKyoshoLapZ), nullptr);
}

} // namespace

// One section of the file, the entry read from it, and the keys written
// back by SaveAll (std::nullopt: the key is not in the file): a text that
// reads as the value held stays as it stands.
TEST_F(DecoderConfigTest, KeysAreReadWithTheirMissingValuesAndWrittenBackAsTheyStand) {
    using Keys = std::vector<std::pair<const char *, std::optional<QString>>>;
    const struct {
        const char *name;
        const char *section;
        std::function<void(const TDecoder &)> check;
        Keys written;
        // The entry read back from what was written, when not as check has it.
        std::function<void(const TDecoder &)> reread = {};
    } cases[] = {
        {"DecoderType 7 alone: Kyosho LapZ, serial, inactive, every other key missing",
         "DecoderType=7",
         [](const TDecoder &d) {
             EXPECT_EQ(d.DecoderType, DecoderKind::kKyoshoLapZ);
             EXPECT_EQ(d.InterfaceType, DecoderLink::kSerial);
             EXPECT_FALSE(d.Active());
             EXPECT_EQ(d.DecoderID, 0);
             EXPECT_TRUE(d.ComInterface);
             EXPECT_FALSE(d.UsbInterface);
             EXPECT_FALSE(d.TcpInterface);
             EXPECT_EQ(d.Address(), S("127.0.0.1"));
             EXPECT_EQ(d.Port, 5403);
             EXPECT_EQ(d.ComPort, 1);
             EXPECT_EQ(d.BaudRate, 9600);
             EXPECT_EQ(d.GetDataBits(), 8);
             EXPECT_EQ(d.StopBits, TDecoderStopBits::One);
             EXPECT_EQ(d.Parity, TDecoderParity::None);
             EXPECT_FALSE(d.SWFlow);
             EXPECT_FALSE(d.WFlow);
             EXPECT_TRUE(d.IgnoreWrongCRC);
             EXPECT_FALSE(d.WatchDog); // missing reads false, unlike a new entry
             EXPECT_TRUE(d.ShowSystemMessage);
             EXPECT_FALSE(d.LogCommunication);
             EXPECT_TRUE(d.PortName.isEmpty());
         },
         {{"DecoderType", S("7")}, {"InterfaceType", S("0")}, {"Active", S("0")}, {"Parity", S("2")},
          {"StopBits", S("1")}, {"WatchDog", S("0")}}},
        {"stored code 12: no decoder, the code kept as it stands",
         "DecoderType=12\r\nInterfaceType=2",
         [](const TDecoder &d) {
             EXPECT_EQ(d.DecoderType, DecoderKind::kNone);
             EXPECT_EQ(d.InterfaceType, DecoderLink::kTcp);
         },
         {{"DecoderType", S("12")}, {"InterfaceType", S("2")}}},
        {"stored code -1: no decoder, the code kept as it stands", "DecoderType=-1",
         [](const TDecoder &d) { EXPECT_EQ(d.DecoderType, DecoderKind::kNone); }, {{"DecoderType", S("-1")}}},
        {"link kind 7: none, kept as it stands",
         "DecoderType=3\r\nInterfaceType=7",
         [](const TDecoder &d) {
             EXPECT_EQ(d.DecoderType, DecoderKind::kAMBrc3);
             EXPECT_EQ(d.InterfaceType, DecoderLink::kNone);
         },
         {{"DecoderType", S("3")}, {"InterfaceType", S("7")}}},
        {"DecoderType missing: stored code 1, AMBrc", "Port=10001",
         [](const TDecoder &d) {
             EXPECT_EQ(d.DecoderType, DecoderKind::kAMBrc);
             EXPECT_EQ(d.Port, 10001);
         },
         {{"DecoderType", S("1")}}},
        {"stored codes map to internal types", "DecoderType=2",
         [](const TDecoder &d) { EXPECT_EQ(d.DecoderType, DecoderKind::kRobiLap); }, {{"DecoderType", S("2")}}},
        {"parity 3 is odd and stays 3", "Parity=3",
         [](const TDecoder &d) { EXPECT_EQ(d.Parity, TDecoderParity::Odd); }, {{"Parity", S("3")}}},
        {"parity 9 is none and stays 9", "Parity=9",
         [](const TDecoder &d) { EXPECT_EQ(d.Parity, TDecoderParity::None); }, {{"Parity", S("9")}}},
        {"parity 0 is even", "Parity=0",
         [](const TDecoder &d) { EXPECT_EQ(d.Parity, TDecoderParity::Even); }, {{"Parity", S("0")}}},
        {"stop bits 0 are one and a half", "StopBits=0",
         [](const TDecoder &d) { EXPECT_EQ(d.StopBits, TDecoderStopBits::OneAndHalf); }, {{"StopBits", S("0")}}},
        {"stop bits 5 mean one and stay 5", "StopBits=5",
         [](const TDecoder &d) { EXPECT_EQ(d.StopBits, TDecoderStopBits::One); }, {{"StopBits", S("5")}}},
        {"data bits 5 stay, 9 mean 8", "DataBits=5",
         [](const TDecoder &d) { EXPECT_EQ(d.GetDataBits(), 5); }, {{"DataBits", S("5")}}},
        {"data bits 9 mean 8 and stay 9", "DataBits=9", [](const TDecoder &d) { EXPECT_EQ(d.GetDataBits(), 8); },
         {{"DataBits", S("9")}}},
        {"address with leading zeros is normalised in memory, kept in the file", "Address=010.000.000.001",
         [](const TDecoder &d) { EXPECT_EQ(d.Address(), S("10.0.0.1")); }, {{"Address", S("010.000.000.001")}}},
        {"an address word without digits becomes 0 in memory, kept in the file", "Address=localhost",
         [](const TDecoder &d) { EXPECT_EQ(d.Address(), S("0")); }, {{"Address", S("localhost")}}},
        {"booleans: any non-zero number is true, no number the missing value",
         "Active=2\r\nWatchDog=-1\r\nIgnoreWrongCRC=maybe\r\nCOM-Interface=0\r\nLogCommunication=x",
         [](const TDecoder &d) {
             EXPECT_TRUE(d.Active());
             EXPECT_TRUE(d.WatchDog);
             EXPECT_TRUE(d.IgnoreWrongCRC);
             EXPECT_FALSE(d.ComInterface);
             EXPECT_FALSE(d.LogCommunication);
         },
         // Each text reads as the value held, so it stays as written.
         {{"Active", S("2")}, {"WatchDog", S("-1")}, {"IgnoreWrongCRC", S("maybe")}, {"COM-Interface", S("0")},
          {"LogCommunication", S("x")}}},
        {"a number that is no number reads as missing", "ComPort=three\r\nBaudRate=19200",
         [](const TDecoder &d) {
             EXPECT_EQ(d.ComPort, 1);
             EXPECT_EQ(d.BaudRate, 19200);
         },
         {{"ComPort", S("three")}, {"BaudRate", S("19200")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteIni(S("[Entry]\r\n") + S(c.section) + S("\r\n")));
        auto list = Loaded();
        ASSERT_EQ(list->Count(), 1);
        c.check(*list->Get(0));
        ASSERT_TRUE(list->SaveAll());
        const TIniFile written(IniPath());
        for (const auto &[key, value] : c.written) {
            const QString k = S(key);
            if (value) {
                EXPECT_EQ(written.ReadString(S("Entry"), k, S("<missing>")), *value) << key;
            } else {
                EXPECT_FALSE(written.ValueExists(S("Entry"), k)) << key;
            }
        }
        auto again = Loaded();
        ASSERT_EQ(again->Count(), 1);
        (c.reread ? c.reread : c.check)(*again->Get(0));
    }
    EXPECT_TRUE(messages.posts.empty());
}

// A lone Kyosho LapZ entry is inactive, and with no RobiLap entry nothing
// becomes active.
TEST_F(DecoderConfigTest, WithoutActiveEntryOnlyRobiLapEntriesBecomeActive) {
    ASSERT_TRUE(WriteIni(S("[LapZ]\r\nDecoderType=7\r\n")));
    auto alone = Loaded();
    EXPECT_EQ(alone->GetActiveDecoder(), nullptr);
    EXPECT_EQ(alone->FindByType(DecoderKind::kRobiLap), nullptr);

    ASSERT_TRUE(WriteIni(S("[LapZ]\r\nDecoderType=7\r\n[Robi 1]\r\nDecoderType=2\r\n[Robi 2]\r\nDecoderType=2\r\n")));
    auto robi = Loaded();
    EXPECT_FALSE(robi->Get(0)->Active());
    EXPECT_TRUE(robi->Get(1)->Active());
    EXPECT_TRUE(robi->Get(2)->Active());
    EXPECT_EQ(robi->GetActiveDecoder(), robi->Get(1));
    // Made active in memory only.
    EXPECT_EQ(TIniFile(IniPath()).ReadString(S("Robi 1"), S("Active"), S("<missing>")), S("<missing>"));

    // An active entry in the file is kept and no other is activated.
    ASSERT_TRUE(WriteIni(S("[Robi]\r\nDecoderType=2\r\n[AMB]\r\nDecoderType=4\r\nActive=1\r\n")));
    auto chosen = Loaded();
    EXPECT_FALSE(chosen->Get(0)->Active());
    EXPECT_EQ(chosen->GetActiveDecoder(), chosen->Get(1));
}

// Saving the whole list (as the settings dialog does for a printer or a
// server) keeps the preselection what it is: every entry stays inactive in
// the file and the next start preselects again. Only a choice is saved.
TEST_F(DecoderConfigTest, SavingTheListKeepsAPreselectionOutOfTheFile) {
    auto list = Loaded();
    ASSERT_TRUE(list->ActiveByDefault());
    list->FindByType(DecoderKind::kRobiLap)->BaudRate = 19200;
    ASSERT_TRUE(list->SaveAll());
    EXPECT_TRUE(list->ActiveByDefault());
    EXPECT_EQ(ActiveDecoderSections(IniPath()), QStringList());
    EXPECT_EQ(TIniFile(IniPath()).ReadInteger(S("RobiLap"), S("BaudRate"), 0), 19200);
    EXPECT_TRUE(Loaded()->ActiveByDefault());

    list->SetActiveType(DecoderKind::kRobiLap);
    ASSERT_TRUE(list->SaveAll());
    EXPECT_FALSE(list->ActiveByDefault());
    EXPECT_EQ(ActiveDecoderSections(IniPath()), QStringList{S("RobiLap")});
    EXPECT_FALSE(Loaded()->ActiveByDefault());
}

// A missing file, and a readable file without sections, give the default
// list, saved at once: its entries come back from the file in the same order
// with the same types, and RobiLap is active again after loading.
TEST_F(DecoderConfigTest, MissingOrEmptyFileGivesTheSavedDefaultList) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "missing file");
        QFile::remove(IniPath());
        if (empty) {
            ASSERT_TRUE(WriteIni(S("; nothing configured yet\r\n")));
        }
        auto list = Loaded();
        ExpectDefaultList(*list);
        for (int i = 0; i < list->Count(); ++i) {
            // New-entry values apart from name and type: no link chosen.
            EXPECT_EQ(list->Get(i)->InterfaceType, DecoderLink::kNone);
            EXPECT_TRUE(list->Get(i)->WatchDog);
        }
        const TIniFile file(IniPath());
        QStringList names;
        for (const auto &d : kDefaultList)
            names << d.first;
        EXPECT_EQ(file.ReadSections(), names);
        EXPECT_EQ(file.ReadString(S("RobiLap"), S("DecoderType"), QString()), S("2"));
        // No link chosen is written as none, which reads back as none.
        EXPECT_EQ(file.ReadString(S("RobiLap"), S("InterfaceType"), QString()), S("3"));
        if (empty) {
            EXPECT_TRUE(file.GetText().startsWith(S("; nothing configured yet")));
        }

        auto reread = Loaded();
        ExpectDefaultList(*reread);
        EXPECT_EQ(reread->Get(0)->InterfaceType, DecoderLink::kNone);
    }
    EXPECT_TRUE(messages.posts.empty());
}

// Every key of an entry, as the file holds it.
QStringList StoredFields(const TDecoder &d) {
    return {d.Name,
            QString::number(d.Active()),
            QString::number(d.DecoderID),
            QString::number(d.DecoderType),
            QString::number(d.InterfaceType),
            QString::number(d.ComInterface),
            QString::number(d.UsbInterface),
            QString::number(d.TcpInterface),
            d.Address(),
            QString::number(d.Port),
            QString::number(d.ComPort),
            d.PortName,
            QString::number(d.BaudRate),
            QString::number(d.GetDataBits()),
            QString::number(d.GetStopBits()),
            QString::number(d.GetParity()),
            QString::number(d.SWFlow),
            QString::number(d.WFlow),
            QString::number(d.IgnoreWrongCRC),
            QString::number(d.WatchDog),
            QString::number(d.ShowSystemMessage),
            QString::number(d.LogCommunication),
            QString::number(d.UsbVendorId),
            QString::number(d.UsbProductId),
            QString::number(d.UsbEndpoint)};
}

// On a fresh program folder the GiroZ entry is chosen and saved with every
// link kind, also with none: after a restart every entry reads back as it
// was saved.
TEST_F(DecoderConfigTest, ASavedEntryReadsBackAsSavedWhateverItsLink) {
    for (const uint8_t link : {DecoderLink::kNone, DecoderLink::kSerial, DecoderLink::kUsbHid, DecoderLink::kTcp}) {
        SCOPED_TRACE(int(link));
        ASSERT_TRUE(QDir(dir.filePath(S("Config"))).removeRecursively());
        auto list = Loaded();
        TDecoder *giroZ = list->FindByType(DecoderKind::kGiroZ);
        ASSERT_NE(giroZ, nullptr);
        list->SetActiveType(DecoderKind::kGiroZ);
        giroZ->InterfaceType = link;
        ASSERT_TRUE(list->Save(*giroZ));
        ASSERT_TRUE(list->SaveAll());

        auto restarted = Loaded();
        ASSERT_EQ(restarted->Count(), list->Count());
        for (int i = 0; i < list->Count(); ++i)
            EXPECT_EQ(StoredFields(*restarted->Get(i)), StoredFields(*list->Get(i)));
        EXPECT_EQ(restarted->GetActiveDecoder()->DecoderType, DecoderKind::kGiroZ);
    }
    EXPECT_TRUE(messages.posts.empty());
}

// Every field survives saving and loading, also a name with umlauts and
// "ß"; Save writes one entry and keeps other sections and unknown keys.
TEST_F(DecoderConfigTest, SaveAndLoadKeepEveryField) {
    ASSERT_TRUE(WriteIni(S("; decoders of the club\r\n[Other]\r\nCustom=keep me\r\n")));
    auto list = NewList();
    TDecoder *d = list->Add(std::make_unique<TDecoder>());
    d->Name = S("Zielanlage Süß");
    d->SetActive(true);
    d->DecoderID = 7;
    d->DecoderType = DecoderKind::kAMBrc4;
    d->InterfaceType = DecoderLink::kTcp;
    d->ComInterface = false;
    d->UsbInterface = true;
    d->TcpInterface = true;
    d->SetAddress(S("192.168.001.010"));
    d->Port = 5100;
    d->ComPort = 3;
    d->PortName = S("/dev/ttyUSB1");
    d->BaudRate = 38400;
    d->SetDataBits(7);
    d->SetStopBits(2);
    d->SetParity(4);
    d->SWFlow = true;
    d->WFlow = true;
    d->WatchDog = false;
    d->IgnoreWrongCRC = false;
    d->ShowSystemMessage = false;
    d->LogCommunication = true;
    d->UsbVendorId = 0x10C4;
    d->UsbProductId = 0xEA60;
    d->UsbEndpoint = 0x82;
    ASSERT_TRUE(list->Save(*d));

    const TIniFile file(IniPath());
    EXPECT_EQ(file.ReadSections(), (QStringList{S("Other"), S("Zielanlage Süß")}));
    EXPECT_EQ(file.ReadString(S("Other"), S("Custom"), QString()), S("keep me"));
    EXPECT_TRUE(file.GetText().startsWith(S("; decoders of the club")));
    EXPECT_EQ(file.ReadSection(S("Zielanlage Süß")),
              (QStringList{S("Active"), S("DecoderID"), S("COM-Interface"), S("USB-Interface"),
                           S("TCP/IP-Interface"), S("Address"), S("Port"), S("ComPort"), S("BaudRate"),
                           S("DataBits"), S("StopBits"), S("Parity"), S("SWFlow"), S("WFlow"), S("IgnoreWrongCRC"),
                           S("WatchDog"), S("ShowSystemMessage"), S("LogCommunication"), S("DecoderType"),
                           S("InterfaceType"), S("PortName"), S("UsbVendorId"), S("UsbProductId"),
                           S("UsbEndpoint")}));
    EXPECT_EQ(file.ReadString(S("Zielanlage Süß"), S("UsbVendorId"), QString()), S("0x10C4"));
    EXPECT_EQ(file.ReadString(S("Zielanlage Süß"), S("UsbEndpoint"), QString()), S("0x82"));

    auto loaded = Loaded();
    ASSERT_EQ(loaded->Count(), 2);
    const TDecoder &r = *loaded->Get(1);
    EXPECT_EQ(r.Name, S("Zielanlage Süß"));
    EXPECT_TRUE(r.Active());
    EXPECT_EQ(r.DecoderID, 7);
    EXPECT_EQ(r.DecoderType, DecoderKind::kAMBrc4);
    EXPECT_EQ(r.InterfaceType, DecoderLink::kTcp);
    EXPECT_FALSE(r.ComInterface);
    EXPECT_TRUE(r.UsbInterface);
    EXPECT_TRUE(r.TcpInterface);
    EXPECT_EQ(r.Address(), S("192.168.1.10"));
    EXPECT_EQ(r.Port, 5100);
    EXPECT_EQ(r.ComPort, 3);
    EXPECT_EQ(r.PortName, S("/dev/ttyUSB1"));
    EXPECT_EQ(r.BaudRate, 38400);
    EXPECT_EQ(r.GetDataBits(), 7);
    EXPECT_EQ(r.StopBits, TDecoderStopBits::Two);
    EXPECT_EQ(r.Parity, TDecoderParity::Space);
    EXPECT_TRUE(r.SWFlow);
    EXPECT_TRUE(r.WFlow);
    EXPECT_FALSE(r.WatchDog);
    EXPECT_FALSE(r.IgnoreWrongCRC);
    EXPECT_FALSE(r.ShowSystemMessage);
    EXPECT_TRUE(r.LogCommunication);
    EXPECT_EQ(r.UsbVendorId, 0x10C4);
    EXPECT_EQ(r.UsbProductId, 0xEA60);
    EXPECT_EQ(r.UsbReadEndpoint(), 0x82);
    EXPECT_EQ(r.UsbWriteEndpoint(), 0x02);
    // The section without decoder keys is an AMBrc entry on the serial link.
    EXPECT_EQ(loaded->Get(0)->DecoderType, DecoderKind::kAMBrc);
    EXPECT_EQ(loaded->GetActiveDecoder(), &r);
}

// Reload throws edits away from the file, neither adding nor removing entries.
TEST_F(DecoderConfigTest, ReloadRereadsTheEntriesItHas) {
    ASSERT_TRUE(WriteIni(S("[A]\r\nDecoderType=3\r\nComPort=4\r\nActive=1\r\n[B]\r\nDecoderType=2\r\n")));
    auto list = Loaded();
    ASSERT_EQ(list->Count(), 2);
    list->Get(0)->ComPort = 9;
    list->Get(0)->SetActive(false);
    list->Get(1)->SetAddress(S("10.1.1.1"));
    ASSERT_TRUE(WriteIni(S("[A]\r\nDecoderType=3\r\nComPort=4\r\nActive=1\r\n[B]\r\nDecoderType=2\r\n[C]\r\n")));

    ASSERT_TRUE(list->Reload());
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Get(0)->ComPort, 4);
    EXPECT_TRUE(list->Get(0)->Active());
    EXPECT_EQ(list->Get(1)->Address(), S("127.0.0.1"));
}

TEST_F(DecoderConfigTest, ActiveTypeAndLookups) {
    ASSERT_TRUE(WriteIni(S("[A]\r\nDecoderType=1\r\n[B]\r\nDecoderType=2\r\n[C]\r\nDecoderType=1\r\n")));
    auto list = Loaded();
    EXPECT_EQ(list->FindByType(DecoderKind::kAMBrc), list->Get(0));
    EXPECT_EQ(list->FindByType(DecoderKind::kSPRacing), nullptr);
    EXPECT_EQ(list->Get(3), nullptr);
    EXPECT_EQ(list->Get(-1), nullptr);

    list->SetActiveType(DecoderKind::kAMBrc);
    EXPECT_TRUE(list->Get(0)->Active());
    EXPECT_FALSE(list->Get(1)->Active());
    EXPECT_TRUE(list->Get(2)->Active());
    EXPECT_EQ(list->GetActiveDecoder(), list->Get(0));
    list->SetActiveType(DecoderKind::kGiroZ);
    EXPECT_EQ(list->GetActiveDecoder(), nullptr);
}

// The dialog's tree node shows whether its entry is active.
TEST_F(DecoderConfigTest, TreeNodeShowsTheActiveState) {
    struct TNode : IDecoder_TreeNode {
        void SetImages(int image, int selected) override { images = {image, selected}; }
        std::pair<int, int> images{-1, -1};
    } node;
    TDecoder d;
    d.AttachTreeNode(&node);
    EXPECT_EQ(node.images, std::make_pair(kDecoderInactiveImage, kDecoderInactiveImage));
    d.SetActive(true);
    EXPECT_EQ(node.images, std::make_pair(kDecoderActiveImage, kDecoderActiveImage));
    d.Clear();
    EXPECT_EQ(d.TreeNode(), &node);
    EXPECT_EQ(node.images, std::make_pair(kDecoderInactiveImage, kDecoderInactiveImage));
    d.AttachTreeNode(nullptr);
    d.SetActive(true); // no node: nothing to show
    EXPECT_EQ(node.images.first, kDecoderInactiveImage);
}

// A UTF-8 file with byte-order mark, as an editor may leave it, is read.
TEST_F(DecoderConfigTest, Utf8FileWithMarkIsRead) {
    ASSERT_TRUE(TestFiles::WriteAll(IniPath(), QByteArray("\xEF\xBB\xBF") +
                                                  S("[Zielanlage Süd]\r\nDecoderType=3\r\nActive=1\r\nComPort=4\r\n")
                                                      .toUtf8()));
    auto list = Loaded();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Get(0)->Name, S("Zielanlage Süd"));
    EXPECT_EQ(list->Get(0)->DecoderType, DecoderKind::kAMBrc3);
    EXPECT_EQ(list->Get(0)->ComPort, 4);
    EXPECT_TRUE(list->Get(0)->Active());
    ASSERT_TRUE(list->SaveAll());
    EXPECT_EQ(TIniFile(IniPath()).ReadSections(), QStringList{S("Zielanlage Süd")});
}

namespace {

// Runs the work on a thread of its own that may not read past the file
// permissions, also when the tests run as root: that thread alone gives up
// the capabilities that override them. False when it could not.
bool RunWithoutReadOverride(const std::function<void()> &work) {
    bool dropped = false;
    std::thread thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    thread.join();
    return dropped;
}

} // namespace

// A file that exists but cannot be read is left as it is: the default list is
// used in memory only, an error message says so, and no save writes over it.
TEST_F(DecoderConfigTest, UnreadableFileIsLeftUntouched) {
    const QString path = IniPath();
    const QByteArray userFile = TextCodec::ToUtf16Le(S("[Mine]\r\nDecoderType=3\r\nActive=1\r\n"), true);

    // A folder in the file's place.
    ASSERT_TRUE(QDir().mkpath(path));
    {
        auto list = NewList();
        EXPECT_FALSE(list->Load());
        ExpectDefaultList(*list);
        EXPECT_TRUE(QFileInfo(path).isDir());
        ASSERT_EQ(messages.posts.size(), 1u);
        EXPECT_EQ(messages.posts[0].kind, smError);
        // Not a failed save of the defaults: no save is tried.
        EXPECT_TRUE(messages.posts[0].text.startsWith(S("Could not read ") + path));
        // Saving later is refused and reported too.
        EXPECT_FALSE(list->SaveAll());
        EXPECT_FALSE(list->Save(*list->Get(0)));
        EXPECT_TRUE(QFileInfo(path).isDir());
        EXPECT_EQ(messages.posts.size(), 3u);
    }
    ASSERT_TRUE(QDir(path).removeRecursively());
    messages.posts.clear();

    // A file without read permission.
    ASSERT_TRUE(TestFiles::WriteAll(path, userFile));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    std::unique_ptr<TDecoderList> list;
    bool loaded = true;
    bool readable = false;
    bool reloaded = true;
    ASSERT_TRUE(RunWithoutReadOverride([&] {
        readable = QFile(path).open(QIODevice::ReadOnly);
        list = NewList();
        loaded = list->Load();
        list->Get(0)->ComPort = 5;
        list->SaveAll();
        list->ValidatePorts(QStringList{S("1")});
        reloaded = list->Reload();
    }));
    if (readable)
        GTEST_SKIP() << "the file stays readable without read permission here";
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(reloaded);
    ExpectDefaultList(*list);
    EXPECT_EQ(list->Get(0)->ComPort, 1); // moved in memory; Reload kept it there
    ASSERT_FALSE(messages.posts.empty());
    EXPECT_TRUE(messages.posts[0].text.startsWith(S("Could not read ") + path));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(TestFiles::ReadAll(path), userFile);
}

// A file whose folder cannot be made is reported, and the defaults stay in
// memory.
TEST_F(DecoderConfigTest, FailedSaveOfTheDefaultsIsReported) {
    ASSERT_TRUE(TestFiles::WriteAll(dir.filePath(S("Config/Decoder")), "a file, not a folder"));
    auto list = NewList();
    EXPECT_TRUE(list->Load());
    ExpectDefaultList(*list);
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_TRUE(messages.posts[0].text.startsWith(S("Could not save")));
}

// Linux has no COM numbers: PortName names the device, else ComPort n is
// /dev/ttyS(n-1); port names give their COM numbers back.
TEST_F(DecoderConfigTest, SerialPortNamesAndNumbers) {
    const struct {
        const char *portName;
        int comPort;
        const char *device;
    } entries[] = {
        {"", 1, "/dev/ttyS0"},
        {"", 4, "/dev/ttyS3"},
        {"", 0, ""},
        {"/dev/ttyUSB0", 1, "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_Decoder-if00", 7, "/dev/serial/by-id/usb-FTDI_Decoder-if00"},
    };
    for (const auto &e : entries) {
        TDecoder d;
        d.PortName = S(e.portName);
        d.ComPort = e.comPort;
        EXPECT_EQ(d.SerialPortName(), S(e.device)) << e.portName << " " << e.comPort;
    }

    const struct {
        const char *name;
        int number;
    } names[] = {
        {"/dev/ttyS0", 1}, {"ttyS9", 10},         {"/dev/ttyS", 0}, {"/dev/ttySx", 0},
        {"COM12", 12},     {"com3", 3},           {"COMx", 0},      {"COM", 0},
        {"/dev/ttyUSB0", 0}, {"/dev/ttyACM1", 0}, {"", 0},
    };
    for (const auto &n : names)
        EXPECT_EQ(PortNumberOf(S(n.name)), n.number) << n.name;

    // Round trip: the number of a ttyS device gives that device back.
    TDecoder d;
    d.ComPort = PortNumberOf(S("/dev/ttyS5"));
    EXPECT_EQ(d.SerialPortName(), S("/dev/ttyS5"));

    EXPECT_EQ(SerialPortNumbers({S("/dev/ttyS1"), S("/dev/ttyUSB0"), S("/dev/ttyS9"), S("ttyS1")}),
              (QStringList{S("2"), S("10")}));
}

// An entry on a port the machine lacks moves to the first present port in
// text order and is saved; a named device stays the user's choice.
TEST_F(DecoderConfigTest, EntriesOnMissingPortsMoveToTheFirstPresentPort) {
    ASSERT_TRUE(WriteIni(S("[On 1]\r\nComPort=1\r\n[On 2]\r\nComPort=2\r\n"
                           "[Named]\r\nComPort=1\r\nPortName=/dev/ttyUSB0\r\n")));
    auto list = Loaded();
    list->ValidatePorts(QStringList{});
    EXPECT_EQ(list->Get(0)->ComPort, 1);

    list->ValidatePorts(QStringList{S("2"), S("10")});
    EXPECT_EQ(list->Get(0)->ComPort, 10);
    EXPECT_EQ(list->Get(1)->ComPort, 2);
    EXPECT_EQ(list->Get(2)->ComPort, 1);
    const TIniFile file(IniPath());
    EXPECT_EQ(file.ReadInteger(S("On 1"), S("ComPort"), 0), 10);
    EXPECT_FALSE(file.ValueExists(S("On 2"), S("Active"))); // not saved: its port is present
    EXPECT_EQ(file.ReadInteger(S("Named"), S("ComPort"), 0), 1);

    // The port list of the machine itself can be asked for.
    QStringList ports;
    ListSerialPorts(ports);
    for (const QString &port : ports)
        EXPECT_TRUE(port.startsWith(u'/')) << port.toStdString();
}

// The start-up port check saves the entries it moves: an entry of a decoder
// type the program does not know keeps its type as the file has it (it
// would otherwise read back as an AMBrc entry), and so do keys the program
// does not know.
TEST_F(DecoderConfigTest, APortCheckKeepsAnEntryOfAnUnknownDecoderType) {
    ASSERT_TRUE(WriteIni(S("[Future]\r\nDecoderType=-1\r\nInterfaceType=9\r\nComPort=1\r\nParity=7\r\nOwnKey=x\r\n"
                           "[RobiLap]\r\nDecoderType=2\r\nComPort=1\r\nActive=1\r\n")));
    auto list = Loaded();
    ASSERT_EQ(list->Count(), 2);
    ASSERT_EQ(list->Get(0)->DecoderType, DecoderKind::kNone);

    list->ValidatePorts(QStringList{S("3")});

    const TIniFile file(IniPath());
    EXPECT_EQ(file.ReadString(S("Future"), S("ComPort"), QString()), S("3"));
    EXPECT_EQ(file.ReadString(S("Future"), S("DecoderType"), QString()), S("-1"));
    EXPECT_EQ(file.ReadString(S("Future"), S("InterfaceType"), QString()), S("9"));
    EXPECT_EQ(file.ReadString(S("Future"), S("Parity"), QString()), S("7"));
    EXPECT_EQ(file.ReadString(S("Future"), S("OwnKey"), QString()), S("x"));
    auto again = Loaded();
    ASSERT_EQ(again->Count(), 2);
    EXPECT_EQ(again->Get(0)->DecoderType, DecoderKind::kNone);
    EXPECT_EQ(again->Get(0)->InterfaceType, DecoderLink::kNone);
    EXPECT_EQ(again->GetActiveDecoder(), again->Get(1));
    EXPECT_TRUE(messages.posts.empty());
}

// A value the program changes is written in its own form (an entry that
// became none drops the key whose type it no longer has); a save that
// changes nothing does not write the file at all.
TEST_F(DecoderConfigTest, ChangedValuesAreWrittenAndASaveWithoutChangesWritesNothing) {
    ASSERT_TRUE(WriteIni(S("[A]\r\nDecoderType=12\r\nParity=9\r\nActive=YES\r\n[B]\r\nDecoderType=3\r\n")));
    ASSERT_TRUE(Loaded()->SaveAll());
    // Bare line ends, which the program never writes: a file written again
    // ends its lines in CR LF.
    QString text = TextCodec::DecodeTextFile(TestFiles::ReadAll(IniPath()));
    text.replace(S("\r\n"), S("\n"));
    ASSERT_TRUE(TestFiles::WriteAll(IniPath(), TextCodec::ToUtf16Le(text, true)));
    const QByteArray unchanged = TestFiles::ReadAll(IniPath());

    auto list = Loaded();
    ASSERT_TRUE(list->SaveAll());
    ASSERT_TRUE(list->Save(*list->Get(0)));
    list->ValidatePorts(QStringList{S("1")});
    EXPECT_EQ(TestFiles::ReadAll(IniPath()), unchanged);

    list->Get(0)->DecoderType = DecoderKind::kAMBrc3;
    list->Get(0)->SetParity(3);
    list->Get(1)->DecoderType = DecoderKind::kNone;
    ASSERT_TRUE(list->SaveAll());
    const TIniFile file(IniPath());
    EXPECT_EQ(file.ReadString(S("A"), S("DecoderType"), QString()), S("3"));
    EXPECT_EQ(file.ReadString(S("A"), S("Parity"), QString()), S("3"));
    EXPECT_EQ(file.ReadString(S("A"), S("Active"), QString()), S("YES"));
    EXPECT_FALSE(file.ValueExists(S("B"), S("DecoderType")));
}
