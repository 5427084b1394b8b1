#include "model/Parameter.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// An integer that must fit its field: anything outside the range reads as the
// default, so that a hand-edited 300 does not wrap into an 8-bit 44.
int ReadRanged(const TIniFile &ini, const QString &section, const QString &key, int defaultValue,
               int minimum, int maximum) {
    const int value = ini.ReadInteger(section, key, defaultValue);
    return value < minimum || value > maximum ? defaultValue : value;
}

uint8_t ReadByte(const TIniFile &ini, const QString &section, const QString &key, uint8_t defaultValue) {
    return uint8_t(ReadRanged(ini, section, key, defaultValue, 0, 0xFF));
}

uint16_t ReadWord(const TIniFile &ini, const QString &section, const QString &key, uint16_t defaultValue) {
    return uint16_t(ReadRanged(ini, section, key, defaultValue, 0, 0xFFFF));
}

void ReadInterface(const TIniFile &ini, const QString &section, TCore_InterfaceSettings &settings) {
    settings.Activated = ini.ReadBool(section, QStringLiteral("Activated"), settings.Activated);
    settings.ListenerPort = ini.ReadInteger(section, QStringLiteral("ListenerPort"), settings.ListenerPort);
    settings.ListenerAddress = ini.ReadString(section, QStringLiteral("ListenerAddress"), settings.ListenerAddress);
    settings.MaxConnections = ini.ReadInteger(section, QStringLiteral("MaxConnections"), settings.MaxConnections);
}

void WriteInterface(TIniFile &ini, const QString &section, const TCore_InterfaceSettings &settings) {
    ini.WriteBool(section, QStringLiteral("Activated"), settings.Activated);
    ini.WriteInteger(section, QStringLiteral("ListenerPort"), settings.ListenerPort);
    ini.WriteString(section, QStringLiteral("ListenerAddress"), settings.ListenerAddress);
    ini.WriteInteger(section, QStringLiteral("MaxConnections"), settings.MaxConnections);
}

TCore_InterfaceSettings InterfaceDefaults(int port, int maxConnections) {
    TCore_InterfaceSettings settings;
    settings.Activated = false;
    settings.ListenerPort = port;
    settings.ListenerAddress = kLoopback;
    settings.MaxConnections = maxConnections;
    return settings;
}

} // namespace

TCore_Parameter::TCore_Parameter(const QString &programFolder) : m_programFolder(FolderWithSlash(programFolder)) {
    m_fileName = DefaultFileName();
    SetDefaults();
}

TCore_Parameter::~TCore_Parameter() {
    SetExtraBoolWords(QString(), QString());
}

QString TCore_Parameter::DefaultFileName() const {
    return m_programFolder + QStringLiteral("Config/parameter.ini");
}

void TCore_Parameter::SetFileDefaults() {
    DatabaseNetworkSupport = false;
    DatabaseLogFile = false;
    DatabaseMemory = 0;
    DatabaseAddress.clear();

    BackupCount = 10;
    BackupMode = 1;
    BackupDirectory = QStringLiteral("C:\\");
    BackupEnabled = false;

    PublisherInterface = InterfaceDefaults(30000, 10);
    BoardInterface = InterfaceDefaults(30001, 1);
    HornInterface = InterfaceDefaults(30002, 1);
    VoiceInterface = InterfaceDefaults(30003, 1);

    LogfileEnabled = false;
    MaxLogfileLines = 10000;
    ArchiveLogfiles = true;

    ReportDirectory = QStringLiteral("C:\\Reports");
    ImageDirectory = QStringLiteral("C:\\Images");

    FieldDelimiter = QStringLiteral(";");
    LinkDelimiter = QStringLiteral(",");

    TimeFormat = QStringLiteral("HH:NN:SS");
    ShortTimeFormat = QStringLiteral("HH:NN");
    TimeSeparator = QStringLiteral(":");
    DateFormat = QStringLiteral("DD.MM.YYYY");
    DateSeparator = QStringLiteral(".");
    TrueWord = QStringLiteral("Ja");
    FalseWord = QStringLiteral("Nein");

    DisplayFrequency = 1;
    DisplayName = 1;
    DisplaySection = 4;
    CodePrefix = QStringLiteral("[");
    CodeSuffix = QStringLiteral("]");
    PrintWizard = false;
    DisplayCountry = 1;

    MyLapsLoginName.clear();
    MyLapsLoginPassword.clear();

    ChipDrivePort = 1;

    TickerType = 1;
    TickerColor = QStringLiteral("#000000");
    TickerBackground = QStringLiteral("#F0F1F5");
    TickerMessage.clear();
    TickerSpeed = 4;
    TickerActive = true;
    TickerTimeout = false;
    TickerTime = 60;

    UniqueUserCountry = false;
    UniqueUserLicence = false;
    UniqueUserLicenceAddOn = false;

    UpdateBackup.clear();

    ImportToUpperCase = false;
    ImportUpdateAgeGroup = true;

    DefaultAssociation = 1;

    AutoScanLanguage = true;
    AutoScanVoice = false;

    SyncUserClub = true;
    SyncUserBlock = true;
    SyncUserCountry = true;
    SyncPilotTeam = true;
    SyncPilotMech = true;
}

void TCore_Parameter::SetDefaults() {
    SetFileDefaults();
    BackupCount = 0;
    PublisherInterface.MaxConnections = 5;
    m_remoteServer = TCore_RemoteServerSettings();
}

void TCore_Parameter::LoadFromFile(const QString &fileName) {
    m_fileName = fileName;
    // Converts an 8-bit file to UTF-16 in place before reading it.
    const TIniFile ini(fileName);
    SetFileDefaults();

    // The words first, so that booleans the file holds as its own words read
    // correctly below.
    const QString format = QStringLiteral("Format");
    TrueWord = ini.ReadString(format, QStringLiteral("True"), TrueWord);
    FalseWord = ini.ReadString(format, QStringLiteral("False"), FalseWord);
    SetExtraBoolWords(TrueWord, FalseWord);

    const QString database = QStringLiteral("Database");
    DatabaseNetworkSupport = ini.ReadBool(database, QStringLiteral("NetworkSupport"), DatabaseNetworkSupport);
    DatabaseLogFile = ini.ReadBool(database, QStringLiteral("LogFile"), DatabaseLogFile);
    DatabaseMemory = ini.ReadInteger(database, QStringLiteral("Memory"), DatabaseMemory);
    DatabaseAddress = ini.ReadString(database, QStringLiteral("Address"), DatabaseAddress);

    const QString backup = QStringLiteral("Backup");
    BackupCount = ReadWord(ini, backup, QStringLiteral("Count"), BackupCount);
    BackupMode = ReadWord(ini, backup, QStringLiteral("Mode"), BackupMode);
    BackupDirectory = ini.ReadString(backup, QStringLiteral("Directory"), BackupDirectory);
    BackupEnabled = ini.ReadBool(backup, QStringLiteral("Enabled"), BackupEnabled);

    ReadInterface(ini, QStringLiteral("Voice Interface"), VoiceInterface);
    ReadInterface(ini, QStringLiteral("Publisher Interface"), PublisherInterface);
    ReadInterface(ini, QStringLiteral("Board Interface"), BoardInterface);
    ReadInterface(ini, QStringLiteral("Horn Interface"), HornInterface);

    const QString logfile = QStringLiteral("Logfile");
    LogfileEnabled = ini.ReadBool(logfile, QStringLiteral("LogfileEnabled"), LogfileEnabled);
    MaxLogfileLines = ini.ReadInteger(logfile, QStringLiteral("MaxLogfileLines"), MaxLogfileLines);
    ArchiveLogfiles = ini.ReadBool(logfile, QStringLiteral("ArchiveLogfiles"), ArchiveLogfiles);

    const QString directory = QStringLiteral("Directory");
    ReportDirectory = ini.ReadString(directory, QStringLiteral("Report"), ReportDirectory);
    ImageDirectory = ini.ReadString(directory, QStringLiteral("Image"), ImageDirectory);

    const QString import = QStringLiteral("Import");
    FieldDelimiter = ini.ReadString(import, QStringLiteral("Field Delimiter"), FieldDelimiter);
    LinkDelimiter = ini.ReadString(import, QStringLiteral("Link Delimiter"), LinkDelimiter);
    ImportToUpperCase = ini.ReadBool(import, QStringLiteral("ToUpperCase"), ImportToUpperCase);
    ImportUpdateAgeGroup = ini.ReadBool(import, QStringLiteral("UpdateAgeGroup"), ImportUpdateAgeGroup);

    // Values come trimmed from the INI file, so the formats carry no blanks
    // around them.
    TimeFormat = ini.ReadString(format, QStringLiteral("Time"), TimeFormat);
    ShortTimeFormat = ini.ReadString(format, QStringLiteral("ShortTime"), ShortTimeFormat);
    TimeSeparator = ini.ReadString(format, QStringLiteral("TimeSeparator"), TimeSeparator);
    DateFormat = ini.ReadString(format, QStringLiteral("Date"), DateFormat);
    DateSeparator = ini.ReadString(format, QStringLiteral("DateSeparator"), DateSeparator);

    const QString display = QStringLiteral("Display");
    DisplayFrequency = ReadByte(ini, display, QStringLiteral("Frequency"), DisplayFrequency);
    DisplayName = ReadByte(ini, display, QStringLiteral("Name"), DisplayName);
    DisplaySection = ReadByte(ini, display, QStringLiteral("Section"), DisplaySection);
    CodePrefix = ini.ReadString(display, QStringLiteral("CodePrefix"), CodePrefix);
    CodeSuffix = ini.ReadString(display, QStringLiteral("CodeSuffix"), CodeSuffix);
    PrintWizard = ini.ReadBool(display, QStringLiteral("PrintWizard"), PrintWizard);
    DisplayCountry = ReadByte(ini, display, QStringLiteral("Country"), DisplayCountry);

    const QString myLaps = QStringLiteral("MyLaps");
    MyLapsLoginName = ini.ReadString(myLaps, QStringLiteral("LoginName"), MyLapsLoginName);
    // Damaged cipher text decrypts to an empty password.
    MyLapsLoginPassword = m_security.Decrypt(ini.ReadString(myLaps, QStringLiteral("LoginPassword"), QString()));

    ChipDrivePort = ini.ReadInteger(QStringLiteral("ChipDrive"), QStringLiteral("Port"), ChipDrivePort);

    const QString ticker = QStringLiteral("Ticker");
    TickerType = ini.ReadInteger(ticker, QStringLiteral("Type"), TickerType);
    TickerColor = ini.ReadString(ticker, QStringLiteral("Color"), TickerColor);
    TickerBackground = ini.ReadString(ticker, QStringLiteral("Background"), TickerBackground);
    TickerMessage = ini.ReadString(ticker, QStringLiteral("Message"), TickerMessage);
    TickerSpeed = ini.ReadInteger(ticker, QStringLiteral("Speed"), TickerSpeed);
    TickerActive = ini.ReadBool(ticker, QStringLiteral("Active"), TickerActive);
    TickerTimeout = ini.ReadBool(ticker, QStringLiteral("Timeout"), TickerTimeout);
    TickerTime = ini.ReadInteger(ticker, QStringLiteral("Time"), TickerTime);

    const QString uniqueKey = QStringLiteral("UniqueKey_User");
    UniqueUserCountry = ini.ReadBool(uniqueKey, QStringLiteral("Country"), UniqueUserCountry);
    UniqueUserLicence = ini.ReadBool(uniqueKey, QStringLiteral("Licence"), UniqueUserLicence);
    UniqueUserLicenceAddOn = ini.ReadBool(uniqueKey, QStringLiteral("LicenceAddOn"), UniqueUserLicenceAddOn);

    UpdateBackup = ini.ReadString(QStringLiteral("Update"), QStringLiteral("Backup"), UpdateBackup);
    DefaultAssociation = ini.ReadInteger(QStringLiteral("Default"), QStringLiteral("Association"), DefaultAssociation);

    const QString autoScan = QStringLiteral("AutoScan");
    AutoScanLanguage = ini.ReadBool(autoScan, QStringLiteral("Language"), AutoScanLanguage);
    AutoScanVoice = ini.ReadBool(autoScan, QStringLiteral("Voice"), AutoScanVoice);

    const QString userSync = QStringLiteral("UserDataSync");
    SyncUserClub = ini.ReadBool(userSync, QStringLiteral("Club"), SyncUserClub);
    SyncUserBlock = ini.ReadBool(userSync, QStringLiteral("Block"), SyncUserBlock);
    SyncUserCountry = ini.ReadBool(userSync, QStringLiteral("Country"), SyncUserCountry);
    const QString pilotSync = QStringLiteral("PilotDataSync");
    SyncPilotTeam = ini.ReadBool(pilotSync, QStringLiteral("Team"), SyncPilotTeam);
    SyncPilotMech = ini.ReadBool(pilotSync, QStringLiteral("Mech"), SyncPilotMech);

    ApplyRemoteRole();
}

bool TCore_Parameter::Save() {
    return SaveToFile(m_fileName);
}

bool TCore_Parameter::SaveToFile(const QString &fileName) {
    if (fileName.isEmpty() || !QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    // Read first, so that every key this object does not write stays as the
    // file holds it.
    TIniFile ini(fileName);

    const QString database = QStringLiteral("Database");
    ini.WriteBool(database, QStringLiteral("NetworkSupport"), DatabaseNetworkSupport);
    ini.WriteBool(database, QStringLiteral("LogFile"), DatabaseLogFile);
    ini.WriteInteger(database, QStringLiteral("Memory"), DatabaseMemory);

    const QString backup = QStringLiteral("Backup");
    ini.WriteInteger(backup, QStringLiteral("Count"), BackupCount);
    ini.WriteInteger(backup, QStringLiteral("Mode"), BackupMode);
    ini.WriteString(backup, QStringLiteral("Directory"), BackupDirectory);
    ini.WriteBool(backup, QStringLiteral("Enabled"), BackupEnabled);

    WriteInterface(ini, QStringLiteral("Publisher Interface"), PublisherInterface);
    WriteInterface(ini, QStringLiteral("Board Interface"), BoardInterface);
    WriteInterface(ini, QStringLiteral("Horn Interface"), HornInterface);
    WriteInterface(ini, QStringLiteral("Voice Interface"), VoiceInterface);

    const QString remote = QStringLiteral("Remote Server");
    const TCore_RemoteServerSettings &r = m_remoteServer;
    ini.WriteBool(remote, QStringLiteral("Master"), r.Master);
    ini.WriteBool(remote, QStringLiteral("Activated"), r.Activated);
    ini.WriteInteger(remote, QStringLiteral("Port"), r.Port);
    ini.WriteString(remote, QStringLiteral("Host"), r.Host);
    ini.WriteString(remote, QStringLiteral("Report"), r.Report);
    ini.WriteBool(remote, QStringLiteral("Transmit Start"), r.TransmitStart);
    ini.WriteBool(remote, QStringLiteral("Transmit Stop"), r.TransmitStop);
    ini.WriteBool(remote, QStringLiteral("Transmit Abort"), r.TransmitAbort);
    ini.WriteBool(remote, QStringLiteral("Transmit Clear"), r.TransmitClear);
    ini.WriteBool(remote, QStringLiteral("Transmit Race"), r.TransmitRace);
    ini.WriteBool(remote, QStringLiteral("Transmit Select"), r.TransmitSelect);
    ini.WriteBool(remote, QStringLiteral("Transmit Section"), r.TransmitSection);
    ini.WriteBool(remote, QStringLiteral("Transmit Confirmation"), r.TransmitConfirmation);

    const QString logfile = QStringLiteral("Logfile");
    ini.WriteBool(logfile, QStringLiteral("LogfileEnabled"), LogfileEnabled);
    ini.WriteInteger(logfile, QStringLiteral("MaxLogfileLines"), MaxLogfileLines);
    ini.WriteBool(logfile, QStringLiteral("ArchiveLogfiles"), ArchiveLogfiles);

    const QString directory = QStringLiteral("Directory");
    ini.WriteString(directory, QStringLiteral("Report"), ReportDirectory);
    ini.WriteString(directory, QStringLiteral("Image"), ImageDirectory);

    const QString import = QStringLiteral("Import");
    ini.WriteString(import, QStringLiteral("Field Delimiter"), FieldDelimiter);
    ini.WriteString(import, QStringLiteral("Link Delimiter"), LinkDelimiter);

    const QString format = QStringLiteral("Format");
    ini.WriteString(format, QStringLiteral("Time"), TimeFormat);
    ini.WriteString(format, QStringLiteral("ShortTime"), ShortTimeFormat);
    ini.WriteString(format, QStringLiteral("TimeSeparator"), TimeSeparator);
    ini.WriteString(format, QStringLiteral("Date"), DateFormat);
    ini.WriteString(format, QStringLiteral("DateSeparator"), DateSeparator);
    ini.WriteString(format, QStringLiteral("True"), TrueWord);
    ini.WriteString(format, QStringLiteral("False"), FalseWord);

    const QString display = QStringLiteral("Display");
    ini.WriteInteger(display, QStringLiteral("Frequency"), DisplayFrequency);
    ini.WriteInteger(display, QStringLiteral("Name"), DisplayName);
    ini.WriteInteger(display, QStringLiteral("Section"), DisplaySection);
    ini.WriteString(display, QStringLiteral("CodePrefix"), CodePrefix);
    ini.WriteString(display, QStringLiteral("CodeSuffix"), CodeSuffix);
    ini.WriteBool(display, QStringLiteral("PrintWizard"), PrintWizard);
    ini.WriteInteger(display, QStringLiteral("Country"), DisplayCountry);

    const QString myLaps = QStringLiteral("MyLaps");
    ini.WriteString(myLaps, QStringLiteral("LoginName"), MyLapsLoginName);
    ini.WriteString(myLaps, QStringLiteral("LoginPassword"), m_security.Encrypt(MyLapsLoginPassword));

    ini.WriteInteger(QStringLiteral("ChipDrive"), QStringLiteral("Port"), ChipDrivePort);

    const QString ticker = QStringLiteral("Ticker");
    ini.WriteInteger(ticker, QStringLiteral("Type"), TickerType);
    ini.WriteString(ticker, QStringLiteral("Color"), TickerColor);
    ini.WriteString(ticker, QStringLiteral("Background"), TickerBackground);
    ini.WriteString(ticker, QStringLiteral("Message"), TickerMessage);
    ini.WriteInteger(ticker, QStringLiteral("Speed"), TickerSpeed);
    ini.WriteBool(ticker, QStringLiteral("Active"), TickerActive);
    ini.WriteBool(ticker, QStringLiteral("Timeout"), TickerTimeout);
    ini.WriteInteger(ticker, QStringLiteral("Time"), TickerTime);

    const QString uniqueKey = QStringLiteral("UniqueKey_User");
    ini.WriteBool(uniqueKey, QStringLiteral("Country"), UniqueUserCountry);
    ini.WriteBool(uniqueKey, QStringLiteral("Licence"), UniqueUserLicence);
    ini.WriteBool(uniqueKey, QStringLiteral("LicenceAddOn"), UniqueUserLicenceAddOn);

    ini.WriteString(QStringLiteral("Update"), QStringLiteral("Backup"), UpdateBackup);

    ini.WriteBool(import, QStringLiteral("ToUpperCase"), ImportToUpperCase);
    ini.WriteBool(import, QStringLiteral("UpdateAgeGroup"), ImportUpdateAgeGroup);

    ini.WriteInteger(QStringLiteral("Default"), QStringLiteral("Association"), DefaultAssociation);

    const QString autoScan = QStringLiteral("AutoScan");
    ini.WriteBool(autoScan, QStringLiteral("Language"), AutoScanLanguage);
    ini.WriteBool(autoScan, QStringLiteral("Voice"), AutoScanVoice);

    return ini.UpdateFile();
}

void TCore_Parameter::ApplyRemoteRole() {
    if (!IsRemoteSlave())
        return;
    PublisherInterface.Activated = false;
    BoardInterface.Activated = false;
    HornInterface.Activated = false;
    VoiceInterface.Activated = false;
}

bool TCore_Parameter::IsRemoteSlave() const {
    return m_remoteServer.Activated && !m_remoteServer.Master;
}

bool TCore_Parameter::SetUpdateBackupName(const QString &fileName) {
    UpdateBackup = fileName;
    return Save();
}

QChar TCore_Parameter::GetFieldDelimiter() const {
    return FieldDelimiter.isEmpty() ? QChar(u';') : FieldDelimiter.front();
}

void TCore_Parameter::SetFieldDelimiter(QChar delimiter) {
    if (FieldDelimiter.isEmpty())
        FieldDelimiter = delimiter;
    else
        FieldDelimiter[0] = delimiter;
}

QString TCore_Parameter::SelectListenerAddress(const QString &configured, const QStringList &localAddresses) {
    if (localAddresses.contains(configured))
        return configured;
    return localAddresses.isEmpty() ? kLoopback : localAddresses.front();
}

QString TCore_Parameter::GetPublisherListenerAddress() const {
    return SelectListenerAddress(PublisherInterface.ListenerAddress, GetLocalIpAddresses());
}

QString TCore_Parameter::GetBoardListenerAddress() const {
    return SelectListenerAddress(BoardInterface.ListenerAddress, GetLocalIpAddresses());
}

QString TCore_Parameter::GetHornListenerAddress() const {
    return SelectListenerAddress(HornInterface.ListenerAddress, GetLocalIpAddresses());
}

QString TCore_Parameter::GetVoiceListenerAddress() const {
    return SelectListenerAddress(VoiceInterface.ListenerAddress, GetLocalIpAddresses());
}
