#pragma once
// The program's settings file Config/parameter.ini below the program folder.
//
// TCore_Parameter holds the settings in public fields that the dialogs change
// and every area of the program reads: the four client interfaces, date and
// time formats, display options, import delimiters and merge rules, and a few
// remembered values. The core loads the file once at start-up; the dialogs
// that change a setting save it.
//
// File rules:
// - A key that is missing reads as its default. Integers are decimal; a value
//   that is not an integer, or that does not fit the field (the 8-bit display
//   codes, the 16-bit backup values), reads as the default.
// - Booleans are written "1" and "0". They read as false for 0 and true for
//   any other integer, and the true and false words (TextToBool) are accepted
//   as well, because older files may hold words. Anything else reads as the
//   default.
// - Texts keep the blanks at their ends, as a separator " : ", a tab as
//   field delimiter or "[ " before a code need them; the date and time
//   formats, the listener addresses, the colours and the password's cipher
//   text are used without them.
// - The file is read whole and written back whole, so keys and sections the
//   program does not know keep their values and their place.
// - A save that fails leaves the file as it was, returns false and is
//   reported through the services (SetServices): which file and why.
// - Every load also installs the [Format] True and False words as the fifth
//   true and false words of the text-to-boolean conversion for the whole
//   process; destroying the object removes them again.
//
// Main thread only; worker threads read the listener fields only after the
// main thread has loaded them.

#include "common/Security.h"
#include "platform/SaveFailures.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

template <class Owner>
class TIniTable;

// The listener settings of one client interface (publisher, board, horn or
// voice clients).
struct TCore_InterfaceSettings {
    bool Activated = false;
    int ListenerPort = 0;
    QString ListenerAddress;
    int MaxConnections = 0;
};

// The remote-server settings. This installation always works alone: the values
// are fixed, written to the file for the sake of older readers and never read
// back.
struct TCore_RemoteServerSettings {
    bool Master = true;
    bool Activated = false;
    int Port = 29999;
    QString Host = QStringLiteral("127.0.0.1");
    QString Report = QStringLiteral("127.0.0.1");
    bool TransmitStart = true;
    bool TransmitStop = true;
    bool TransmitAbort = true;
    bool TransmitClear = true;
    bool TransmitRace = true;
    bool TransmitSelect = true;
    bool TransmitSection = false;
    bool TransmitConfirmation = false;
};

class TCore_Parameter {
public:
    // programFolder: the folder the default file name is relative to (with or
    // without a trailing '/'). The object starts with its construction values
    // (SetDefaults); nothing is read yet.
    explicit TCore_Parameter(const QString &programFolder);
    // Removes the process-wide [Format] words from the boolean conversion.
    ~TCore_Parameter();
    TCore_Parameter(const TCore_Parameter &) = delete;
    TCore_Parameter &operator=(const TCore_Parameter &) = delete;

    // The program folder followed by "Config/parameter.ini".
    QString DefaultFileName() const;
    // The file that Save writes: the one last loaded, else the default.
    QString FileName() const { return m_fileName; }

    // The values the object holds before any load: the file's defaults
    // (those of a missing key), except in two places: backup count 0 and at
    // most 5 publisher clients.
    void SetDefaults();

    // Remembers the file name and reads every key (a missing or unreadable
    // file gives all defaults; an 8-bit file is converted to UTF-16 in place
    // first), installs the true and false words and applies the remote role.
    void LoadFromFile(const QString &fileName);
    // SaveToFile with the remembered file name.
    bool Save();
    // Creates the file's folder when needed, reads the file, writes every key
    // the program keeps into it and writes it back whole. False, with nothing
    // written, when the folder cannot be created or the file cannot be read
    // or written; the failure is reported (title "Settings").
    bool SaveToFile(const QString &fileName);
    // Where failed saves are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }
    // Called after every save that wrote the file, so that the settings
    // installed from this object (names, frequencies, countries, sections)
    // show the saved values at once; none until set.
    void SetOnSaved(std::function<void()> onSaved) { m_onSaved = std::move(onSaved); }

    // Switches the four interfaces off when this station is a remote slave.
    void ApplyRemoteRole();
    // Remote server activated and this station not the master: never, since
    // the remote values are fixed.
    bool IsRemoteSlave() const;
    const TCore_RemoteServerSettings &RemoteServer() const { return m_remoteServer; }

    // Sets [Update] Backup and saves at once; the result is that of Save.
    bool SetUpdateBackupName(const QString &fileName);

    // The first character of the field delimiter; ';' when it is empty.
    QChar GetFieldDelimiter() const;
    // Replaces the first character of the field delimiter (sets it when empty).
    void SetFieldDelimiter(QChar delimiter);

    // The address each interface listens on (SelectListenerAddress over this
    // machine's IPv4 addresses).
    QString GetPublisherListenerAddress() const;
    QString GetBoardListenerAddress() const;
    QString GetHornListenerAddress() const;
    QString GetVoiceListenerAddress() const;

    // The configured address when it is one of the local addresses; else the
    // first local address; else "127.0.0.1". So an address this machine does
    // not have never reaches the socket.
    static QString SelectListenerAddress(const QString &configured, const QStringList &localAddresses);

    // The settings. Their defaults are those of the settings table
    // (Parameter.cpp), set by SetDefaults and by every load.

    // [Database]. Memory is the engine's memory limit in megabytes (0: the
    // engine's own choice) and LogFile switches the engine's event log.
    // Address is read but never written (the user edits it in the file).
    bool DatabaseNetworkSupport{};
    bool DatabaseLogFile{};
    int DatabaseMemory{};
    QString DatabaseAddress;

    // [Backup] (kept for the configuration only).
    uint16_t BackupCount{};
    uint16_t BackupMode{};
    QString BackupDirectory;
    bool BackupEnabled{};

    TCore_InterfaceSettings PublisherInterface;
    TCore_InterfaceSettings BoardInterface;
    TCore_InterfaceSettings HornInterface;
    TCore_InterfaceSettings VoiceInterface;

    // [Logfile] (kept for the configuration only).
    bool LogfileEnabled{};
    int MaxLogfileLines{};
    bool ArchiveLogfiles{};

    // [Directory] (kept as written; not used as paths).
    QString ReportDirectory;
    QString ImageDirectory;

    // [Import] delimiters: the first character of FieldDelimiter separates CSV
    // fields; LinkDelimiter separates linked values.
    QString FieldDelimiter;
    QString LinkDelimiter;

    // [Format]: date and time formats and the words for true and false in
    // reports and exports.
    QString TimeFormat;
    QString ShortTimeFormat;
    QString TimeSeparator;
    QString DateFormat;
    QString DateSeparator;
    QString TrueWord;
    QString FalseWord;

    // [Display]: how frequencies (1 to 4), person names (1, 2), sections (1 to
    // 4) and countries (1 two-letter, 2 three-letter code) are shown.
    uint8_t DisplayFrequency{};
    uint8_t DisplayName{};
    uint8_t DisplaySection{};
    QString CodePrefix;
    QString CodeSuffix;
    bool PrintWizard{};
    uint8_t DisplayCountry{};

    // [MyLaps]: the password is plain in memory and cipher text in the file.
    QString MyLapsLoginName;
    QString MyLapsLoginPassword;

    // [ChipDrive]
    int ChipDrivePort{};

    // [Ticker]
    int TickerType{};
    QString TickerColor;
    QString TickerBackground;
    QString TickerMessage;
    int TickerSpeed{};
    bool TickerActive{};
    bool TickerTimeout{};
    int TickerTime{};

    // [UniqueKey_User]: which fields besides the names must agree for two
    // persons to be the same.
    bool UniqueUserCountry{};
    bool UniqueUserLicence{};
    bool UniqueUserLicenceAddOn{};

    // [Update] Backup: the file name of the executable moved aside before a
    // software update; empty after a restore.
    QString UpdateBackup;
    // [Update] ServerAddress: the update server ("https://host"; its scripts
    // below "/script/", its packages below "/software/package");
    // ReleaseHistoryAddress: the release-history service. Both empty by
    // default: then the program sends nothing.
    QString UpdateServerAddress;
    QString ReleaseHistoryAddress;

    // [Import] switches.
    bool ImportToUpperCase{};
    bool ImportUpdateAgeGroup{};

    // [Default] Association: the association key given to a new person.
    int DefaultAssociation{};

    // [AutoScan]
    bool AutoScanLanguage{};
    bool AutoScanVoice{};

    // [UserDataSync] and [PilotDataSync]: which values an import may replace.
    // Read only; the user edits them in the file.
    bool SyncUserClub{};
    bool SyncUserBlock{};
    bool SyncUserCountry{};
    bool SyncPilotTeam{};
    bool SyncPilotMech{};

private:
    // The keys of the file with their members and defaults.
    static const TIniTable<TCore_Parameter> &Settings();

    QString m_programFolder;
    QString m_fileName;
    TCore_PlatformServicesSource m_services;
    std::function<void()> m_onSaved;
    TSecurity m_security;
    TCore_RemoteServerSettings m_remoteServer;
};
