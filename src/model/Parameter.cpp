#include "model/Parameter.h"
#include "common/FileUtils.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "model/SettingsTable.h"

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// The four keys of a client interface's section.
std::vector<TIniEntry<TCore_InterfaceSettings>> InterfaceKeys(const char *section, int port, int maxConnections) {
    using namespace IniTable;
    using I = TCore_InterfaceSettings;
    return {
        Bool(section, "Activated", &I::Activated, false),
        Int(section, "ListenerPort", &I::ListenerPort, port),
        // Compared with this machine's addresses, so without blanks.
        Text(section, "ListenerAddress", &I::ListenerAddress, kLoopback),
        Int(section, "MaxConnections", &I::MaxConnections, maxConnections),
    };
}

// The remote server's keys: written with the fixed values, never read.
std::vector<TIniEntry<TCore_RemoteServerSettings>> RemoteServerKeys() {
    using namespace IniTable;
    using R = TCore_RemoteServerSettings;
    const R fixed;
    const char *section = "Remote Server";
    const TIniUse use = TIniUse::WriteOnly;
    return {
        Bool(section, "Master", &R::Master, fixed.Master, use),
        Bool(section, "Activated", &R::Activated, fixed.Activated, use),
        Int(section, "Port", &R::Port, fixed.Port, use),
        Text(section, "Host", &R::Host, fixed.Host, use),
        Text(section, "Report", &R::Report, fixed.Report, use),
        Bool(section, "Transmit Start", &R::TransmitStart, fixed.TransmitStart, use),
        Bool(section, "Transmit Stop", &R::TransmitStop, fixed.TransmitStop, use),
        Bool(section, "Transmit Abort", &R::TransmitAbort, fixed.TransmitAbort, use),
        Bool(section, "Transmit Clear", &R::TransmitClear, fixed.TransmitClear, use),
        Bool(section, "Transmit Race", &R::TransmitRace, fixed.TransmitRace, use),
        Bool(section, "Transmit Select", &R::TransmitSelect, fixed.TransmitSelect, use),
        Bool(section, "Transmit Section", &R::TransmitSection, fixed.TransmitSection, use),
        Bool(section, "Transmit Confirmation", &R::TransmitConfirmation, fixed.TransmitConfirmation, use),
    };
}

} // namespace

// Every key of the file, in the order saving writes them. The defaults are
// those of a missing key; SetDefaults changes two of them for the object
// before any load. Texts keep the blanks at their ends (Untrimmed) except the
// formats, the listener addresses, the colours and the password's cipher
// text, whose blanks could only make them unusable.
const TIniTable<TCore_Parameter> &TCore_Parameter::Settings() {
    using namespace IniTable;
    using P = TCore_Parameter;
    const TIniUse readOnly = TIniUse::ReadOnly;
    static const TIniTable<P> table{
        Bool("Database", "NetworkSupport", &P::DatabaseNetworkSupport, false),
        Bool("Database", "LogFile", &P::DatabaseLogFile, false),
        Int("Database", "Memory", &P::DatabaseMemory, 0),
        Text("Database", "Address", &P::DatabaseAddress, QString(), readOnly).Untrimmed(),

        Int("Backup", "Count", &P::BackupCount, 10),
        Int("Backup", "Mode", &P::BackupMode, 1),
        Text("Backup", "Directory", &P::BackupDirectory, QStringLiteral("C:\\")).Untrimmed(),
        Bool("Backup", "Enabled", &P::BackupEnabled, false),

        Within(&P::PublisherInterface, InterfaceKeys("Publisher Interface", 30000, 10)),
        Within(&P::BoardInterface, InterfaceKeys("Board Interface", 30001, 1)),
        Within(&P::HornInterface, InterfaceKeys("Horn Interface", 30002, 1)),
        Within(&P::VoiceInterface, InterfaceKeys("Voice Interface", 30003, 1)),
        Within(&P::m_remoteServer, RemoteServerKeys()),

        Bool("Logfile", "LogfileEnabled", &P::LogfileEnabled, false),
        Int("Logfile", "MaxLogfileLines", &P::MaxLogfileLines, 10000),
        Bool("Logfile", "ArchiveLogfiles", &P::ArchiveLogfiles, true),

        Text("Directory", "Report", &P::ReportDirectory, QStringLiteral("C:\\Reports")).Untrimmed(),
        Text("Directory", "Image", &P::ImageDirectory, QStringLiteral("C:\\Images")).Untrimmed(),

        // A blank or a tab is a delimiter like any other.
        Text("Import", "Field Delimiter", &P::FieldDelimiter, QStringLiteral(";")).Untrimmed(),
        Text("Import", "Link Delimiter", &P::LinkDelimiter, QStringLiteral(",")).Untrimmed(),

        // The formats are used without blanks around them; the separators
        // keep theirs.
        Text("Format", "Time", &P::TimeFormat, QStringLiteral("HH:NN:SS")),
        Text("Format", "ShortTime", &P::ShortTimeFormat, QStringLiteral("HH:NN")),
        Text("Format", "TimeSeparator", &P::TimeSeparator, QStringLiteral(":")).Untrimmed(),
        Text("Format", "Date", &P::DateFormat, QStringLiteral("DD.MM.YYYY")),
        Text("Format", "DateSeparator", &P::DateSeparator, QStringLiteral(".")).Untrimmed(),
        // The words first, so that booleans the file holds as its own words
        // read correctly. Reports print them as written; the boolean
        // conversion compares them without their blanks.
        Text("Format", "True", &P::TrueWord, QStringLiteral("Ja")).ReadEarly().Untrimmed(),
        Text("Format", "False", &P::FalseWord, QStringLiteral("Nein")).ReadEarly().Untrimmed(),

        Int("Display", "Frequency", &P::DisplayFrequency, 1),
        Int("Display", "Name", &P::DisplayName, 1),
        Int("Display", "Section", &P::DisplaySection, 4),
        // The texts around a code in displays, blanks included: "[ " and " ]".
        Text("Display", "CodePrefix", &P::CodePrefix, QStringLiteral("[")).Untrimmed(),
        Text("Display", "CodeSuffix", &P::CodeSuffix, QStringLiteral("]")).Untrimmed(),
        Bool("Display", "PrintWizard", &P::PrintWizard, false),
        Int("Display", "Country", &P::DisplayCountry, 1),

        Text("MyLaps", "LoginName", &P::MyLapsLoginName, QString()).Untrimmed(),
        // Cipher text in the file; damaged cipher text decrypts to an empty
        // password.
        Converted<P>("MyLaps", "LoginPassword", &P::MyLapsLoginPassword,
                     [](const P &p, const QString &plain) { return p.m_security.Encrypt(plain); },
                     [](const P &p, const QString &cipher) { return p.m_security.Decrypt(cipher); }),

        Int("ChipDrive", "Port", &P::ChipDrivePort, 1),

        Int("Ticker", "Type", &P::TickerType, 1),
        // Colours are "#RRGGBB" texts without blanks; the message keeps its own.
        Text("Ticker", "Color", &P::TickerColor, QStringLiteral("#000000")),
        Text("Ticker", "Background", &P::TickerBackground, QStringLiteral("#F0F1F5")),
        Text("Ticker", "Message", &P::TickerMessage, QString()).Untrimmed(),
        Int("Ticker", "Speed", &P::TickerSpeed, 4),
        Bool("Ticker", "Active", &P::TickerActive, true),
        Bool("Ticker", "Timeout", &P::TickerTimeout, false),
        Int("Ticker", "Time", &P::TickerTime, 60),

        Bool("UniqueKey_User", "Country", &P::UniqueUserCountry, false),
        Bool("UniqueKey_User", "Licence", &P::UniqueUserLicence, false),
        Bool("UniqueKey_User", "LicenceAddOn", &P::UniqueUserLicenceAddOn, false),

        Text("Update", "Backup", &P::UpdateBackup, QString()).Untrimmed(),
        Text("Update", "ServerAddress", &P::UpdateServerAddress, QString()),
        Text("Update", "ReleaseHistoryAddress", &P::ReleaseHistoryAddress, QString()),

        Bool("Import", "ToUpperCase", &P::ImportToUpperCase, false),
        Bool("Import", "UpdateAgeGroup", &P::ImportUpdateAgeGroup, true),

        Int("Default", "Association", &P::DefaultAssociation, 1),

        Bool("AutoScan", "Language", &P::AutoScanLanguage, true),
        Bool("AutoScan", "Voice", &P::AutoScanVoice, false),

        Bool("UserDataSync", "Club", &P::SyncUserClub, true, readOnly),
        Bool("UserDataSync", "Block", &P::SyncUserBlock, true, readOnly),
        Bool("UserDataSync", "Country", &P::SyncUserCountry, true, readOnly),
        Bool("PilotDataSync", "Team", &P::SyncPilotTeam, true, readOnly),
        Bool("PilotDataSync", "Mech", &P::SyncPilotMech, true, readOnly),
    };
    return table;
}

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

void TCore_Parameter::SetDefaults() {
    Settings().SetDefaults(*this);
    BackupCount = 0;
    PublisherInterface.MaxConnections = 5;
}

void TCore_Parameter::LoadFromFile(const QString &fileName) {
    m_fileName = fileName;
    // Converts an 8-bit file to UTF-16 in place before reading it.
    const TIniFile ini(fileName);
    Settings().SetDefaults(*this);
    Settings().Read(*this, ini, [this] { SetExtraBoolWords(TrueWord, FalseWord); });
    ApplyRemoteRole();
}

bool TCore_Parameter::Save() {
    return SaveToFile(m_fileName);
}

bool TCore_Parameter::SaveToFile(const QString &fileName) {
    if (fileName.isEmpty())
        return false;
    // Read first, so that every key this object does not write stays as the
    // file holds it. Writing creates the folder.
    TIniFile ini(fileName);
    Settings().Write(*this, ini);
    if (ini.UpdateFile()) {
        if (m_onSaved)
            m_onSaved();
        return true;
    }
    ReportSaveFailure(m_services, QStringLiteral("Settings"), ini.ErrorString());
    return false;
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
