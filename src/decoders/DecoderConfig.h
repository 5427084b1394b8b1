#pragma once
// The configured timing decoders and the serial ports of the machine.
//
// Config/Decoder/Decoder.ini below the program folder holds one section per
// decoder entry, named by the entry's Name. TDecoder is one entry; TDecoderList
// holds them all, loads and saves them, makes the default list and knows the
// active entry (the first entry marked active). The decoder manager owns the
// list and starts a decoder for the active entry; the interface settings
// dialog edits the entries.
//
// File rules:
// - Keys are written in a fixed order (DecoderConfig.cpp); a missing key, or
//   a value that is no number where a number belongs, reads as the key's
//   missing value, which is not always the value of a new entry (WatchDog
//   reads false when missing, a new entry has it on).
// - DecoderType holds the decoder kind that passings carry (the stored code),
//   not the internal type; a code outside 0-11 leaves the internal type at
//   none (12), an InterfaceType outside 0-2 leaves the link at none (3). Such
//   an entry starts no decoder. Its key is written back as it stands; a
//   DecoderType key is dropped when the entry became none while the file
//   names a type. An entry without link is written with InterfaceType=3, as
//   a missing InterfaceType reads as serial.
// - A key whose text reads as the value the entry holds keeps its text as it
//   stands ("Parity=9" stays while the entry's parity stays none, "YES" stays
//   for true), so that a save loses nothing the program could not read. A
//   save that would change nothing does not write the file.
// - Serial ports: Linux has no COM numbers. PortName holds a device path
//   (/dev/ttyUSB0); without it ComPort n means /dev/ttyS(n-1).
// - The USB decoder is found by the vendor and product id of its entry and
//   read from its endpoint (UsbVendorId, UsbProductId, UsbEndpoint; written
//   in hexadecimal).
// - A file that exists but cannot be read (no read permission, a folder in
//   its place) is never written over: the default list is used in memory
//   only, a system message says so, and every later save of the list fails
//   until the file can be read again.
// - Every write goes through TIniFile: the file is read first, so sections
//   and keys the program does not know keep their place, and it is replaced
//   whole or not at all. A failed save is reported as a system message.
//
// Main thread only: a decoder thread works on its own copy of the entry it
// was started with.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class ICore_SystemMessages;
class TIniFile;

// Internal decoder types (the device of an entry).
namespace DecoderKind {
constexpr uint8_t kAMB20 = 0;
constexpr uint8_t kAMBrc = 1;
constexpr uint8_t kAMBrc3 = 2;
constexpr uint8_t kAMBrc4 = 3;
constexpr uint8_t kRobiLap = 4;
constexpr uint8_t kKyoshoLapZ = 5;
constexpr uint8_t kKyoshoICTag = 6;
constexpr uint8_t kGiroZ = 7;
constexpr uint8_t kHaVisRFID = 8;
constexpr uint8_t kRfLapCounter = 9;
constexpr uint8_t kSPRacing = 10;
constexpr uint8_t kILap = 11;
constexpr uint8_t kNone = 12;
} // namespace DecoderKind

// Link kinds of an entry.
namespace DecoderLink {
constexpr uint8_t kSerial = 0;
constexpr uint8_t kUsbHid = 1;
constexpr uint8_t kTcp = 2;
constexpr uint8_t kNone = 3;
} // namespace DecoderLink

// The internal type of a stored DecoderType code (the passing's decoder
// kind); DecoderKind::kNone for a code outside 0-11.
uint8_t DecoderKindOfStoredCode(int code);
// The stored DecoderType code of an internal type; -1 for none and for any
// value outside 0-11.
int StoredCodeOfDecoderKind(uint8_t kind);

enum class TDecoderStopBits : uint8_t { One, OneAndHalf, Two };
enum class TDecoderParity : uint8_t { None, Odd, Even, Mark, Space };

// Image indexes of an entry's node in the settings dialog's tree.
constexpr int kDecoderActiveImage = 70;
constexpr int kDecoderInactiveImage = 71;

// The node of an entry in the settings dialog's tree, as the entry sees it:
// the dialog attaches it and the entry shows its active state on it.
class IDecoder_TreeNode {
public:
    virtual ~IDecoder_TreeNode() = default;
    virtual void SetImages(int imageIndex, int selectedIndex) = 0;
};

class TDecoder {
public:
    // A new entry: every field at its new-entry value.
    TDecoder();
    // Every field to its new-entry value; the attached tree node stays.
    void Clear();

    // Set by the settings dialog, not owned; nullptr when none.
    IDecoder_TreeNode *TreeNode() const { return m_treeNode; }
    // Attaches the node (or none) and shows the active state on it.
    void AttachTreeNode(IDecoder_TreeNode *node);

    // The entry chosen to run; the first active entry of the list counts.
    bool Active() const { return m_active; }
    // Stores the flag and shows it on the attached tree node.
    void SetActive(bool active);

    // TCP address, kept normalised: each dot-separated part as its decimal
    // number ("192.168.001.010" is kept as "192.168.1.10", a word without
    // digits as "0").
    const QString &Address() const { return m_address; }
    void SetAddress(const QString &address);

    // Data bits 5 to 8; any other value sets 8.
    int GetDataBits() const { return m_dataBits; }
    void SetDataBits(int bits);
    // Stop bits as the file and the dialog's list have them: 0 one and a
    // half, 1 one, 2 two; any other value sets one.
    int GetStopBits() const;
    void SetStopBits(int code);
    // Parity as the index of the dialog's alphabetical list: 0 even, 1 mark,
    // 2 none, 3 odd, 4 space; any other value sets none.
    int GetParity() const;
    void SetParity(int index);

    // The device path of the serial port: PortName when set, else
    // /dev/ttyS(ComPort-1); empty for a ComPort below 1 without PortName.
    QString SerialPortName() const;
    // The USB decoder's endpoints: reads come from UsbEndpoint with the
    // direction bit set, writes go to the same number without it.
    uint8_t UsbReadEndpoint() const { return uint8_t(UsbEndpoint | 0x80); }
    uint8_t UsbWriteEndpoint() const { return uint8_t(UsbEndpoint & 0x7F); }

    // Section name in the file; the default entries show it as their name.
    QString Name;
    // Decoder number of the AMB text commands; decoders that report their
    // number overwrite it in memory.
    int DecoderID = 0;
    uint8_t DecoderType = DecoderKind::kNone;
    uint8_t InterfaceType = DecoderLink::kNone;
    // Which links the dialog offers for this entry.
    bool ComInterface = true;
    bool UsbInterface = false;
    bool TcpInterface = false;
    int Port = 5403;
    int ComPort = 1;
    // Device path of the serial port; empty: ComPort counts.
    QString PortName;
    int BaudRate = 9600;
    TDecoderStopBits StopBits = TDecoderStopBits::One;
    TDecoderParity Parity = TDecoderParity::None;
    // Stored and edited, not applied to the port.
    bool SWFlow = false;
    bool WFlow = false;
    // The 20 s silence watchdog.
    bool WatchDog = true;
    // AMB text passings with a wrong CRC are still entered, and the CRC
    // warnings are shown.
    bool IgnoreWrongCRC = true;
    bool ShowSystemMessage = true;
    // The decoder writes its communication log.
    bool LogCommunication = false;
    // The USB decoder: its device ids (0: none configured) and endpoint.
    int UsbVendorId = 0;
    int UsbProductId = 0;
    int UsbEndpoint = 0x81;

private:
    void ShowActiveOnNode();

    IDecoder_TreeNode *m_treeNode = nullptr;
    bool m_active = false;
    QString m_address = QStringLiteral("127.0.0.1");
    int m_dataBits = 8;
};

class TDecoderList {
public:
    // programFolder (with or without a trailing '/'): where
    // Config/Decoder/Decoder.ini lies. messages (may be nullptr, not owned)
    // receives the reports of a file that cannot be read or saved.
    TDecoderList(const QString &programFolder, ICore_SystemMessages *messages);
    ~TDecoderList();
    TDecoderList(const TDecoderList &) = delete;
    TDecoderList &operator=(const TDecoderList &) = delete;

    // <program folder>Config/Decoder/Decoder.ini.
    const QString &FileName() const { return m_fileName; }

    // Frees every entry.
    void Clear();
    // Appends one entry per section of the file, in file order. Then, when
    // the list is empty, the default list (saved when the file was missing
    // or readable; in memory only, with a system message, when the file
    // could not be read); then EnsureOneActive. Meant to be called once,
    // on an empty list. False when the file could not be read.
    bool Load();
    // Reads the keys of every entry again from its section; entries are
    // neither added nor removed. The dialog throws its edits away so. False,
    // and nothing changed, when the file cannot be read.
    bool Reload();
    // Writes the entry's keys into its section; other sections and unknown
    // keys stay. False (and reported) when the file could not be read or
    // written.
    bool Save(const TDecoder &entry);
    // Save for every entry, in one write; a preselection stays one.
    bool SaveAll();

    int Count() const { return int(m_items.size()); }
    // The entry, or nullptr outside the list.
    TDecoder *Get(int index) const;
    // The first active entry, or nullptr.
    TDecoder *GetActiveDecoder() const;
    // The first entry of that internal type, or nullptr.
    TDecoder *FindByType(uint8_t decoderType) const;
    // Every entry of that internal type active, all others inactive (not
    // saved): the user's choice.
    void SetActiveType(uint8_t decoderType);
    // Whether the active entry is only the preselection of EnsureOneActive:
    // no entry was active in the file and none has been chosen
    // (SetActiveType) since. No decoder is started for a preselection, and
    // Save and SaveAll keep it out of the file.
    bool ActiveByDefault() const { return m_activeByDefault && GetActiveDecoder(); }

    // Appends an entry and gives it back; the list owns it.
    TDecoder *Add(std::unique_ptr<TDecoder> entry);
    // Appends the default entries (one per device except Kyosho LapZ), then
    // SaveAll. False when saving failed.
    bool CreateDefaults();
    // No entry active: the RobiLap entries become active as a preselection
    // (not saved, ActiveByDefault).
    void EnsureOneActive();
    // Moves every entry without PortName whose ComPort is not among the
    // machine's numbered serial ports to the first of them in text order
    // ("10" before "2"), and saves it. Nothing when the machine lists none.
    void ValidatePorts();
    // The same against a given list of port numbers as texts.
    void ValidatePorts(const QStringList &portNumbers);

private:
    void AppendDefaults();
    // Writes the file, reporting a failure; nothing when its text is still
    // the text it was read with (before).
    bool Write(TIniFile &file, const QString &before);
    void ReportUnreadable() const;

    QString m_fileName;
    ICore_SystemMessages *m_messages;
    std::vector<std::unique_ptr<TDecoder>> m_items;
    bool m_activeByDefault = false;
};

// Serial ports of the machine (QSerialPortInfo).
//
// The COM number of a port name: "/dev/ttyS<n>" (or "ttyS<n>") is n + 1,
// "COM<n>" is n (the digits from the fourth character on); every other name,
// and a name without a number there, gives 0.
int PortNumberOf(const QString &portName);
// The device paths of the serial ports present (/dev/ttyS0, /dev/ttyUSB0 ...).
void ListSerialPorts(QStringList &list);
// The same as ListSerialPorts, or with numbersOnly the COM numbers (as
// decimal texts) of the ports that have one. Duplicates are skipped; the
// list is appended to.
void EnumerateSerialPorts(QStringList &list, bool numbersOnly);
// The COM numbers of the names as decimal texts, each once, in name order;
// names without a number are left out.
QStringList SerialPortNumbers(const QStringList &portNames);
