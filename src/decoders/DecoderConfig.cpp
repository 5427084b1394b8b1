#include "decoders/DecoderConfig.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "platform/PlatformServices.h"
#include "platform/SaveFailures.h"
#include "platform/SystemMessages.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <array>

namespace {

const QString kDecoderManagerTitle = QStringLiteral("DecoderManager");

// Internal type by stored DecoderType code (the passing's decoder kind).
constexpr std::array<uint8_t, 12> kKindOfCode = {
    DecoderKind::kAMB20,        DecoderKind::kAMBrc,       DecoderKind::kRobiLap,    DecoderKind::kAMBrc3,
    DecoderKind::kAMBrc4,       DecoderKind::kKyoshoICTag, DecoderKind::kGiroZ,      DecoderKind::kKyoshoLapZ,
    DecoderKind::kHaVisRFID,    DecoderKind::kRfLapCounter, DecoderKind::kSPRacing,  DecoderKind::kILap,
};

// Stop bits and parity in the order of their file codes.
constexpr std::array<TDecoderStopBits, 3> kStopBitsOfCode = {
    TDecoderStopBits::OneAndHalf, TDecoderStopBits::One, TDecoderStopBits::Two};
constexpr std::array<TDecoderParity, 5> kParityOfIndex = {
    TDecoderParity::Even, TDecoderParity::Mark, TDecoderParity::None, TDecoderParity::Odd, TDecoderParity::Space};

// The default list: names and internal types, in file order. Kyosho LapZ has
// no default entry.
struct TDefaultEntry {
    const char *name;
    uint8_t kind;
};
constexpr TDefaultEntry kDefaults[] = {
    {"AMB20", DecoderKind::kAMB20},
    {"AMBrc", DecoderKind::kAMBrc},
    {"AMBrc3", DecoderKind::kAMBrc3},
    {"AMBrc4", DecoderKind::kAMBrc4},
    {"RobiLap", DecoderKind::kRobiLap},
    {"KyoshoICTag", DecoderKind::kKyoshoICTag},
    {"GiroZ", DecoderKind::kGiroZ},
    {"Ha-VIS RFID", DecoderKind::kHaVisRFID},
    {"RfLapCounter", DecoderKind::kRfLapCounter},
    {"SPRacing", DecoderKind::kSPRacing},
    {"I-Lap", DecoderKind::kILap},
};

// The index of the value in the table of codes; fallback when absent.
template <class T, size_t N>
int CodeOf(const std::array<T, N> &table, T value, int fallback) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value)
            return int(i);
    }
    return fallback;
}

QString HexText(int value, int digits) {
    return QStringLiteral("0x") + QString::number(uint32_t(value), 16).toUpper().rightJustified(digits, u'0');
}

// A value read from the file, kept when it lies within [low, high].
int Within(int value, int low, int high, int fallback) {
    return value >= low && value <= high ? value : fallback;
}

// The keys of one entry, read with their missing values. Decoder type and
// link kind keep the entry's own value when the file holds none of theirs.
void ReadEntry(TDecoder &d, const TIniFile &ini) {
    const QString &s = d.Name;
    d.SetActive(ini.ReadBool(s, QStringLiteral("Active"), false));
    d.DecoderID = ini.ReadInteger(s, QStringLiteral("DecoderID"), 0);
    d.ComInterface = ini.ReadBool(s, QStringLiteral("COM-Interface"), true);
    d.UsbInterface = ini.ReadBool(s, QStringLiteral("USB-Interface"), false);
    d.TcpInterface = ini.ReadBool(s, QStringLiteral("TCP/IP-Interface"), false);
    d.SetAddress(ini.ReadString(s, QStringLiteral("Address"), QStringLiteral("127.0.0.1")));
    d.Port = ini.ReadInteger(s, QStringLiteral("Port"), 5403);
    d.ComPort = ini.ReadInteger(s, QStringLiteral("ComPort"), 1);
    d.BaudRate = ini.ReadInteger(s, QStringLiteral("BaudRate"), 9600);
    d.SetDataBits(ini.ReadInteger(s, QStringLiteral("DataBits"), 8));
    d.SetStopBits(ini.ReadInteger(s, QStringLiteral("StopBits"), 1));
    d.SetParity(ini.ReadInteger(s, QStringLiteral("Parity"), 2));
    d.SWFlow = ini.ReadBool(s, QStringLiteral("SWFlow"), false);
    d.WFlow = ini.ReadBool(s, QStringLiteral("WFlow"), false);
    d.IgnoreWrongCRC = ini.ReadBool(s, QStringLiteral("IgnoreWrongCRC"), true);
    d.WatchDog = ini.ReadBool(s, QStringLiteral("WatchDog"), false);
    d.ShowSystemMessage = ini.ReadBool(s, QStringLiteral("ShowSystemMessage"), true);
    d.LogCommunication = ini.ReadBool(s, QStringLiteral("LogCommunication"), false);
    const uint8_t kind = DecoderKindOfStoredCode(ini.ReadInteger(s, QStringLiteral("DecoderType"), 1));
    if (kind != DecoderKind::kNone)
        d.DecoderType = kind;
    const int link = ini.ReadInteger(s, QStringLiteral("InterfaceType"), DecoderLink::kSerial);
    if (link >= DecoderLink::kSerial && link < DecoderLink::kNone)
        d.InterfaceType = uint8_t(link);
    d.PortName = ini.ReadString(s, QStringLiteral("PortName"), QString());
    d.UsbVendorId = Within(ini.ReadInteger(s, QStringLiteral("UsbVendorId"), 0), 0, 0xFFFF, 0);
    d.UsbProductId = Within(ini.ReadInteger(s, QStringLiteral("UsbProductId"), 0), 0, 0xFFFF, 0);
    d.UsbEndpoint = Within(ini.ReadInteger(s, QStringLiteral("UsbEndpoint"), 0x81), 0, 0xFF, 0x81);
}

// The keys of one entry in their fixed order. A key whose text reads as the
// value the entry holds keeps its text as it stands: another spelling of the
// value, and a value the program does not take (a decoder type it does not
// know, a parity outside the list), survive until the value is changed. An
// entry without decoder type or link kind loses that key when the file's
// text reads as a type or link, so that it reads back as none again.
void WriteEntry(const TDecoder &d, bool active, TIniFile &ini) {
    const QString &s = d.Name;
    TDecoder asFile;
    asFile.Name = s;
    ReadEntry(asFile, ini);
    const auto kept = [&](const QString &key, bool same) { return same && ini.ValueExists(s, key); };
    const auto putBool = [&](const QString &key, bool value, bool same) {
        if (!kept(key, same))
            ini.WriteBool(s, key, value);
    };
    const auto putInt = [&](const QString &key, int value, bool same) {
        if (!kept(key, same))
            ini.WriteInteger(s, key, value);
    };
    const auto putText = [&](const QString &key, const QString &value, bool same) {
        if (!kept(key, same))
            ini.WriteString(s, key, value);
    };
    putBool(QStringLiteral("Active"), active, asFile.Active() == active);
    putInt(QStringLiteral("DecoderID"), d.DecoderID, asFile.DecoderID == d.DecoderID);
    putBool(QStringLiteral("COM-Interface"), d.ComInterface, asFile.ComInterface == d.ComInterface);
    putBool(QStringLiteral("USB-Interface"), d.UsbInterface, asFile.UsbInterface == d.UsbInterface);
    putBool(QStringLiteral("TCP/IP-Interface"), d.TcpInterface, asFile.TcpInterface == d.TcpInterface);
    putText(QStringLiteral("Address"), d.Address(), asFile.Address() == d.Address());
    putInt(QStringLiteral("Port"), d.Port, asFile.Port == d.Port);
    putInt(QStringLiteral("ComPort"), d.ComPort, asFile.ComPort == d.ComPort);
    putInt(QStringLiteral("BaudRate"), d.BaudRate, asFile.BaudRate == d.BaudRate);
    putInt(QStringLiteral("DataBits"), d.GetDataBits(), asFile.GetDataBits() == d.GetDataBits());
    putInt(QStringLiteral("StopBits"), d.GetStopBits(), asFile.GetStopBits() == d.GetStopBits());
    putInt(QStringLiteral("Parity"), d.GetParity(), asFile.GetParity() == d.GetParity());
    putBool(QStringLiteral("SWFlow"), d.SWFlow, asFile.SWFlow == d.SWFlow);
    putBool(QStringLiteral("WFlow"), d.WFlow, asFile.WFlow == d.WFlow);
    putBool(QStringLiteral("IgnoreWrongCRC"), d.IgnoreWrongCRC, asFile.IgnoreWrongCRC == d.IgnoreWrongCRC);
    putBool(QStringLiteral("WatchDog"), d.WatchDog, asFile.WatchDog == d.WatchDog);
    putBool(QStringLiteral("ShowSystemMessage"), d.ShowSystemMessage, asFile.ShowSystemMessage == d.ShowSystemMessage);
    putBool(QStringLiteral("LogCommunication"), d.LogCommunication, asFile.LogCommunication == d.LogCommunication);
    const QString decoderType = QStringLiteral("DecoderType");
    const int code = StoredCodeOfDecoderKind(d.DecoderType);
    if (!kept(decoderType, asFile.DecoderType == d.DecoderType)) {
        if (code >= 0)
            ini.WriteInteger(s, decoderType, code);
        else
            ini.DeleteKey(s, decoderType);
    }
    // An entry without link is written with the value of none (3): a
    // missing key reads as serial, which would start a decoder on the
    // serial port that nobody chose.
    const QString interfaceType = QStringLiteral("InterfaceType");
    if (!kept(interfaceType, asFile.InterfaceType == d.InterfaceType))
        ini.WriteInteger(s, interfaceType, std::min(d.InterfaceType, DecoderLink::kNone));
    putText(QStringLiteral("PortName"), d.PortName, asFile.PortName == d.PortName);
    putText(QStringLiteral("UsbVendorId"), HexText(d.UsbVendorId, 4), asFile.UsbVendorId == d.UsbVendorId);
    putText(QStringLiteral("UsbProductId"), HexText(d.UsbProductId, 4), asFile.UsbProductId == d.UsbProductId);
    putText(QStringLiteral("UsbEndpoint"), HexText(d.UsbEndpoint, 2), asFile.UsbEndpoint == d.UsbEndpoint);
}

} // namespace

uint8_t DecoderKindOfStoredCode(int code) {
    return code >= 0 && code < int(kKindOfCode.size()) ? kKindOfCode[size_t(code)] : DecoderKind::kNone;
}

int StoredCodeOfDecoderKind(uint8_t kind) {
    return CodeOf(kKindOfCode, kind, -1);
}

// ---- TDecoder ---------------------------------------------------------------

TDecoder::TDecoder() = default;

void TDecoder::Clear() {
    IDecoder_TreeNode *node = m_treeNode;
    *this = TDecoder();
    m_treeNode = node;
    ShowActiveOnNode();
}

void TDecoder::AttachTreeNode(IDecoder_TreeNode *node) {
    m_treeNode = node;
    ShowActiveOnNode();
}

void TDecoder::SetActive(bool active) {
    m_active = active;
    ShowActiveOnNode();
}

void TDecoder::ShowActiveOnNode() {
    if (!m_treeNode)
        return;
    const int image = m_active ? kDecoderActiveImage : kDecoderInactiveImage;
    m_treeNode->SetImages(image, image);
}

void TDecoder::SetAddress(const QString &address) {
    m_address = NormalizeDottedNumber(address);
}

void TDecoder::SetDataBits(int bits) {
    m_dataBits = Within(bits, 5, 8, 8);
}

int TDecoder::GetStopBits() const {
    return CodeOf(kStopBitsOfCode, StopBits, 1);
}

void TDecoder::SetStopBits(int code) {
    StopBits = code >= 0 && code < int(kStopBitsOfCode.size()) ? kStopBitsOfCode[size_t(code)] : TDecoderStopBits::One;
}

int TDecoder::GetParity() const {
    return CodeOf(kParityOfIndex, Parity, 2);
}

void TDecoder::SetParity(int index) {
    Parity = index >= 0 && index < int(kParityOfIndex.size()) ? kParityOfIndex[size_t(index)] : TDecoderParity::None;
}

QString TDecoder::SerialPortName() const {
    if (!PortName.isEmpty())
        return PortName;
    return ComPort >= 1 ? QStringLiteral("/dev/ttyS") + QString::number(ComPort - 1) : QString();
}

// ---- TDecoderList -----------------------------------------------------------

TDecoderList::TDecoderList(const QString &programFolder, ICore_SystemMessages *messages)
    : m_fileName(FolderWithSlash(programFolder) + QStringLiteral("Config/Decoder/Decoder.ini")), m_messages(messages) {}

TDecoderList::~TDecoderList() = default;

void TDecoderList::Clear() {
    m_items.clear();
}

bool TDecoderList::Load() {
    // Turns an 8-bit file into UTF-16 in place before reading it.
    const TIniFile file(m_fileName);
    for (const QString &section : file.ReadSections()) {
        auto entry = std::make_unique<TDecoder>();
        entry->Name = section;
        ReadEntry(*entry, file);
        m_items.push_back(std::move(entry));
    }
    if (m_items.empty()) {
        // The user's file stays as it is when it could not be read: the
        // defaults then live in memory only.
        if (file.ReadFailed())
            AppendDefaults();
        else
            CreateDefaults();
    }
    EnsureOneActive();
    if (file.ReadFailed())
        ReportUnreadable();
    return !file.ReadFailed();
}

bool TDecoderList::Reload() {
    const TIniFile file(m_fileName);
    if (file.ReadFailed()) {
        ReportUnreadable();
        return false;
    }
    for (const auto &entry : m_items)
        ReadEntry(*entry, file);
    m_activeByDefault = false;
    return true;
}

bool TDecoderList::Save(const TDecoder &entry) {
    if (entry.Name.isEmpty())
        return false;
    // Read first, so that every other section and unknown key stays.
    TIniFile file(m_fileName);
    const QString before = file.GetText();
    // A preselection nobody chose stays out of the file.
    WriteEntry(entry, entry.Active() && !ActiveByDefault(), file);
    return Write(file, before);
}

bool TDecoderList::SaveAll() {
    TIniFile file(m_fileName);
    const QString before = file.GetText();
    // Saving the other settings is no choice of a decoder: a preselection
    // stays out of the file, as with Save.
    const bool preselected = ActiveByDefault();
    for (const auto &entry : m_items) {
        if (!entry->Name.isEmpty())
            WriteEntry(*entry, entry->Active() && !preselected, file);
    }
    return Write(file, before);
}

TDecoder *TDecoderList::Get(int index) const {
    return index >= 0 && index < Count() ? m_items[size_t(index)].get() : nullptr;
}

TDecoder *TDecoderList::GetActiveDecoder() const {
    for (const auto &entry : m_items) {
        if (entry->Active())
            return entry.get();
    }
    return nullptr;
}

TDecoder *TDecoderList::FindByType(uint8_t decoderType) const {
    for (const auto &entry : m_items) {
        if (entry->DecoderType == decoderType)
            return entry.get();
    }
    return nullptr;
}

void TDecoderList::SetActiveType(uint8_t decoderType) {
    for (const auto &entry : m_items)
        entry->SetActive(entry->DecoderType == decoderType);
    m_activeByDefault = false;
}

TDecoder *TDecoderList::Add(std::unique_ptr<TDecoder> entry) {
    m_items.push_back(std::move(entry));
    return m_items.back().get();
}

void TDecoderList::AppendDefaults() {
    for (const TDefaultEntry &d : kDefaults) {
        auto entry = std::make_unique<TDecoder>();
        entry->Name = QString::fromLatin1(d.name);
        entry->DecoderType = d.kind;
        m_items.push_back(std::move(entry));
    }
}

bool TDecoderList::CreateDefaults() {
    AppendDefaults();
    return SaveAll();
}

void TDecoderList::EnsureOneActive() {
    if (GetActiveDecoder())
        return;
    SetActiveType(DecoderKind::kRobiLap);
    m_activeByDefault = GetActiveDecoder() != nullptr;
}

void TDecoderList::ValidatePorts() {
    QStringList numbers;
    EnumerateSerialPorts(numbers, true);
    ValidatePorts(numbers);
}

void TDecoderList::ValidatePorts(const QStringList &portNumbers) {
    if (portNumbers.isEmpty())
        return;
    QStringList sorted = portNumbers;
    sorted.sort();
    bool ok = false;
    int first = sorted.first().toInt(&ok);
    if (!ok)
        first = 1;
    for (const auto &entry : m_items) {
        // A named device may be unplugged for now; it stays the user's choice.
        if (!entry->PortName.isEmpty() || sorted.contains(QString::number(entry->ComPort)))
            continue;
        entry->ComPort = first;
        Save(*entry);
    }
}

bool TDecoderList::Write(TIniFile &file, const QString &before) {
    // A file whose text would not change is left alone.
    if (!file.ReadFailed() && QFileInfo::exists(file.FileName()) && file.GetText() == before)
        return true;
    // Creates the folder; the file is replaced whole or not at all, and one
    // that could not be read is not replaced at all.
    if (file.UpdateFile())
        return true;
    ICore_SystemMessages *messages = m_messages;
    ReportSaveFailure(
        [messages] {
            TCore_PlatformServices services;
            services.SystemMessages = messages;
            return services;
        },
        kDecoderManagerTitle, file.ErrorString());
    return false;
}

void TDecoderList::ReportUnreadable() const {
    if (m_messages)
        m_messages->PostText(smError, kDecoderManagerTitle,
                             QStringLiteral("Could not read %1: the default decoders are used, and the file is left "
                                            "as it is until it can be read again.")
                                 .arg(m_fileName));
}

// ---- Serial ports -----------------------------------------------------------

int PortNumberOf(const QString &portName) {
    const QString name = portName.mid(portName.lastIndexOf(u'/') + 1);
    bool ok = false;
    if (name.startsWith(QStringLiteral("ttyS"))) {
        const int n = name.mid(4).toInt(&ok);
        return ok && n >= 0 ? n + 1 : 0;
    }
    if (name.size() >= 4 && name.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        const int n = name.mid(3).toInt(&ok);
        return ok && n > 0 ? n : 0;
    }
    return 0;
}

void ListSerialPorts(QStringList &list) {
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        const QString path = port.systemLocation();
        if (!list.contains(path))
            list.append(path);
    }
}

QStringList SerialPortNumbers(const QStringList &portNames) {
    QStringList numbers;
    for (const QString &name : portNames) {
        const int n = PortNumberOf(name);
        if (n > 0 && !numbers.contains(QString::number(n)))
            numbers.append(QString::number(n));
    }
    return numbers;
}

void EnumerateSerialPorts(QStringList &list, bool numbersOnly) {
    QStringList names;
    ListSerialPorts(names);
    for (const QString &port : numbersOnly ? SerialPortNumbers(names) : names) {
        if (!list.contains(port))
            list.append(port);
    }
}
