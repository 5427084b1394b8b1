/*
 * Keeps the race settings in step with an INI file through one table that ties each section and
 * key to a field and its default. The constructor fills the fields from the table, and Load reads
 * them from a file, which becomes the target of Save and of the single-key setters. Every save
 * reads its file again, lets WriteEntry change only what differs in value, and ends in Write,
 * which skips an unchanged file and reports a failure. The lock time bypasses the file and lives
 * in the active section's track scheme.
 */
#include "race/RaceConfig.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/SettingsTable.h"
#include "model/Track.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

namespace {

using C = TCore_RaceConfig;

const QString kRaceConfigTitle = QStringLiteral("Race Configuration");
constexpr int kMsPerDay = 24 * 60 * 60 * 1000;

// "hh:mm:ss"; milliseconds are dropped, an invalid time is written as 0.
QString TimeToText(const QTime &time) {
    // An invalid QTime gives -1 for hour, minute and second, which would reach the file as
    // "-1:-1:-1".
    const QTime t = time.isValid() ? time : QTime(0, 0);
    return QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second());
}

// "h:mm" or "h:mm:ss"; an invalid time for anything else.
QTime ClockTextToTime(const QString &text) {
    const QStringList parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return {};
    // The seconds stay 0 when the text has only two parts: "5:30" becomes 05:30:00.
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || values[i] < 0)
            return {};
    }
    // The loop checks for whole numbers of 0 or more, not for upper limits. "25:00" gets this far
    // and makes an invalid QTime, which ReadTime replaces with the default.
    return QTime(values[0], values[1], values[2]);
}

// A time of the file: the clock text this class writes, or a day number as
// older files hold it (its fraction is the time, rounded to milliseconds).
// Anything else, a missing key included, gives the default.
QTime ReadTime(const TIniFile &ini, const TIniKey &k, const QTime &fallback) {
    const QString text = k.ReadText(ini, QString());
    if (text.contains(u':')) {
        const QTime time = ClockTextToTime(text);
        return time.isValid() ? time : fallback;
    }
    // The -1 stands for "no number here"; the test below turns it into the default, together with
    // negative and non-finite values.
    const double days = ini.ReadFloat(k.section, k.key, -1);
    if (!std::isfinite(days) || days < 0)
        return fallback;
    const double fraction = days - std::floor(days);
    // Only the fraction counts, so 45000.25 gives 0.25 * 86400000 = 21600000 ms, which is 06:00. A
    // fraction just below 1 can round up to a full 86400000 ms; the remainder makes that midnight
    // instead of a time outside the day.
    return QTime::fromMSecsSinceStartOfDay(int(std::llround(fraction * kMsPerDay) % kMsPerDay));
}

// Pairs ReadTime with TimeToText. The written form contains colons, so it comes back through the
// clock-text branch and not as a day number.
TIniEntry<C> Time(const char *section, const char *key, QTime C::*member, const QTime &defaultValue) {
    return IniTable::Custom(section, key, member, defaultValue, ReadTime,
                            [](TIniFile &ini, const TIniKey &k, const QTime &value) { k.WriteText(ini, TimeToText(value)); });
}

// The keys of one arrangement's section; arrangement is its mode's default.
std::vector<TIniEntry<TRace_ArrangementSettings>> ArrangementKeys(const char *section, int arrangement) {
    using namespace IniTable;
    using A = TRace_ArrangementSettings;
    // The same keys serve each arrangement section, and Within in the table below binds them to
    // the matching member. Only the default of Arrangement differs between the sections.
    return {
        Bool(section, "FrequencyCheck", &A::FrequencyCheck, true),
        Bool(section, "MechanicCheck", &A::MechanicCheck, false),
        Bool(section, "BestPilotLastGroup", &A::BestPilotLastGroup, true),
        Bool(section, "MixGroupArrangement", &A::MixGroupArrangement, false),
        Int(section, "Arrangement", &A::Arrangement, arrangement),
        Bool(section, "ConsecutivelyPilotNr", &A::ConsecutivelyPilotNr, false),
    };
}

} // namespace

// Every stored key, in the order a new file gets them. The write-only keys
// start false and are never read back.
const TIniTable<C> &TCore_RaceConfig::Settings() {
    using namespace IniTable;
    const TIniUse writeOnly = TIniUse::WriteOnly;
    // Built once, on the first call, and shared by every object. The entries hold member pointers
    // and no object, so the same entry can read into a temporary configuration and write from this
    // one, as WriteEntry does.
    static const TIniTable<C> table{
        Bool("General", "ClubTxEnabled", &C::ClubTxEnabled, false),
        Bool("General", "VoiceEnabled", &C::VoiceEnabled, false, writeOnly),
        Bool("General", "VirtualUser", &C::VirtualUser, false, writeOnly),

        Text("Defaults", "TransponderSet", &C::TransponderSet, QString()),
        Text("Defaults", "Host", &C::Host, QString()),
        Text("Defaults", "Block", &C::Block, QString()),
        Text("Defaults", "Currency", &C::Currency, QStringLiteral("EUR")),
        Text("Defaults", "EventType", &C::EventType, QString()),

        Bool("Race", "AutoRaceMode", &C::AutoRaceMode, false),
        Int("Race", "MediumTime", &C::MediumTime, 3000),
        // The marks keep their blanks in the file; GetMediumFlag and
        // GetLostFlag give them without.
        Text("Race", "MediumFlag", &C::MediumFlag, QStringLiteral("M")).Untrimmed(),
        Int("Race", "LostTime", &C::LostTime, 60000),
        Text("Race", "LostFlag", &C::LostFlag, QStringLiteral("L")).Untrimmed(),
        Bool("Race", "FinishMode", &C::FinishMode, true),
        Int("Race", "TrendOffset", &C::TrendOffset, 150),
        Int("Race", "Countdown", &C::Countdown, 180),

        Bool("Arrangement", "TransponderLookup", &C::TransponderLookup, false),
        Int("SingleStart", "Mode", &C::SingleStartMode, 1),
        Bool("SingleStart", "ConsiderDelayTime", &C::SingleStartConsiderDelayTime, false, writeOnly),
        Int("GroupStart", "Mode", &C::GroupStartMode, 1),
        Bool("GroupStart", "ConsiderDelayTime", &C::GroupStartConsiderDelayTime, false, writeOnly),

        Bool("Reports", "UseTimeScheduleOrder", &C::UseTimeScheduleOrder, false),
        Bool("Reports", "ShowInfoMessage", &C::ShowInfoMessage, false),
        Bool("Reports", "LapListSorted", &C::LapListSorted, true),
        Bool("Reports", "PrintLapPosition", &C::PrintLapPosition, false),
        Int("Reports", "Top10TableSize", &C::Top10TableSize, 10),
        Bool("Reports", "WetRating", &C::WetRating, false),
        Int("RankingList", "CompareByPointsMode", &C::CompareByPointsMode, 0),
        Bool("PracticeRankingList", "IncludeAllPilots", &C::PracticeIncludeAllPilots, false),
        Bool("TrainingRankingList", "IncludeAllPilots", &C::TrainingIncludeAllPilots, false),
        Bool("QualyRankingList", "IncludeAllPilots", &C::QualyIncludeAllPilots, false),

        Int("FormSetup", "NavPanelWidth", &C::NavPanelWidth, 270),
        Int("FormSetup", "TrainingTreeWidth", &C::TrainingTreeWidth, 260),
        Int("FormSetup", "QualyTreeWidth", &C::QualyTreeWidth, 260),
        Int("FormSetup", "FinalTreeWidth", &C::FinalTreeWidth, 260),

        Int("DummyPilot", "Key", &C::DummyPilotKey, kFirstDummyPilotKey),
        // Folder names may begin or end with a blank.
        Text("Datamanagement", "ImportPath", &C::ImportPath, QString()).Untrimmed(),
        Text("Datamanagement", "ExportPath", &C::ExportPath, QString()).Untrimmed(),

        Bool("Auxiliary", "OfftimeMsg", &C::OfftimeMsg, false),
        Bool("Auxiliary", "FrequencyCheck", &C::FrequencyCheck, true),
        Int("Auxiliary", "LicenceMode", &C::LicenceMode, 3),
        Int("Participant", "SortOrder", &C::SortOrder, 1),

        Int("OnlineRace", "DelayTime", &C::OnlineDelayTime, 20),
        Time("OnlineRace", "RaceTime", &C::OnlineRaceTime, QTime(0, 5, 0)),
        Int("OnlineRace", "RaceStart", &C::OnlineRaceStart, 1),
        Int("OnlineRace", "RatingScheme", &C::OnlineRatingScheme, 0),

        Int("Timeout", "Time", &C::TimeoutTime, 600),
        Bool("Timeout", "StartCountdown", &C::TimeoutStartCountdown, true),
        Bool("TimeSchedule", "AutoStarting", &C::AutoStarting, true),
        Int("TimeSchedule", "AutoStartingMode", &C::AutoStartingMode, 15),
        Bool("ReportSettings", "UsePilotName", &C::UsePilotName, false),
        Bool("ReportSettings", "HideCarNumber", &C::HideCarNumber, false),

        Within(&C::RaceWizard, ArrangementKeys("RaceWizard", 0)),
        Within(&C::PracticeArrangement, ArrangementKeys("PracticeArrangement", 1)),
        Within(&C::TrainingArrangement, ArrangementKeys("TrainingArrangement", 1)),
        Within(&C::QualyArrangement, ArrangementKeys("QualyArrangement", 2)),

        Int("LED", "Contrast", &C::LedContrast, 9),
        Text("LED", "Color", &C::LedColor, QStringLiteral("#000000")),
        Text("LED", "Background", &C::LedBackground, QStringLiteral("#FFFFFF")),
    };
    return table;
}

TCore_RaceConfig::TCore_RaceConfig(const QString &programFolder) : m_programFolder(FolderWithSlash(programFolder)) {
    // Needs m_programFolder, which the initialiser list has already set. Until a Load names
    // another file, saves go to this one.
    m_fileName = DefaultFileName();
    // The initialisers in the class are not the stored defaults: Countdown is 0 there but 180 in
    // the table. Without this call a new object would hold the wrong values until its first Load.
    Settings().SetDefaults(*this);
}

QString TCore_RaceConfig::DefaultFileName() const {
    return m_programFolder + QStringLiteral("Config/Race/RaceConfig.ini");
}

bool TCore_RaceConfig::Load(const QString &fileName) {
    // Set before reading, so the name is kept even when the read fails; ReportUnreadable needs it
    // for its text.
    m_fileName = fileName;
    // Turns an 8-bit file into UTF-16 in place before reading it.
    const TIniFile file(fileName);
    Settings().Read(*this, file);
    // Kept beyond this call because the services that show the message may not exist yet when the
    // file is loaded.
    m_readFailed = file.ReadFailed();
    return !m_readFailed;
}

void TCore_RaceConfig::ReportUnreadable(const TCore_PlatformServices &services) const {
    if (!m_readFailed)
        return;
    const QString text = QStringLiteral("Could not read %1: the default race settings are used, and the file is left "
                                        "as it is until it can be read again.")
                             .arg(m_fileName);
    // The two targets are checked separately, so the message still reaches the one that exists
    // when the other is null.
    if (services.SystemMessages)
        services.SystemMessages->PostText(smError, kRaceConfigTitle, text);
    if (services.LogManager)
        services.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkError);
}

bool TCore_RaceConfig::Save() {
    return SaveTo(m_fileName);
}

// Does not change m_fileName: after saving to another file, Save and the single-key setters still
// write to the remembered one. An empty name returns false without a report.
bool TCore_RaceConfig::SaveTo(const QString &fileName) {
    if (fileName.isEmpty())
        return false;
    // Read first, so that every key this object does not write stays.
    TIniFile file(fileName);
    // Must be taken before any entry is written, since Write compares the final text with it to
    // see whether anything changed.
    const QString before = file.GetText();
    for (const TIniEntry<C> &entry : Settings().Entries()) {
        if (entry.IsWritten())
            WriteEntry(entry, file);
    }
    return Write(file, before);
}

// Takes the value from the field, so callers set the field first. Section and key must be spelled
// as in the table; a pair that matches no entry writes no value. Other fields changed in memory
// stay out of the file until a whole save.
bool TCore_RaceConfig::WriteKey(const QString &section, const QString &key) {
    TIniFile file(m_fileName);
    const QString before = file.GetText();
    for (const TIniEntry<C> &entry : Settings().Entries()) {
        if (entry.section == section && entry.key == key)
            WriteEntry(entry, file);
    }
    return Write(file, before);
}

template <class Entry>
void TCore_RaceConfig::WriteEntry(const Entry &entry, TIniFile &file) const {
    // A key that is read back and stands in the file keeps its text when
    // that text reads as the value held: both values are compared in the
    // form this class writes them.
    if (entry.IsRead() && file.ValueExists(entry.section, entry.key)) {
        // A second configuration starts at the defaults and reads just this entry, which shows
        // what the file's text means without touching the fields of this object.
        TCore_RaceConfig asFile(m_programFolder);
        entry.read(asFile, file, entry);
        // Each scratch file receives only this entry, so comparing their texts compares the two
        // values. If the file says "YES" and the field is true, both give "1" and "YES" stays.
        // Once the field is false, "0" differs from "1" and the key is rewritten.
        TIniFile held;
        TIniFile read;
        entry.write(*this, held, entry);
        entry.write(asFile, read, entry);
        if (held.GetText() == read.GetText())
            return;
    }
    // Reached for a changed value, for a key the file lacks, and for every write-only key, whose
    // old text is never compared.
    entry.write(*this, file, entry);
}

// A file that could not be read must not take the shortcut for unchanged text: it goes on to
// UpdateFile, so that the refusal is reported and the caller gets false. A file that does not
// exist yet also goes on, so that it is created.
bool TCore_RaceConfig::Write(TIniFile &file, const QString &before) {
    // A file whose text would not change is left alone; one that could not
    // be read is never written (UpdateFile refuses and says why).
    if (!file.ReadFailed() && QFileInfo::exists(file.FileName()) && file.GetText() == before)
        return true;
    // Creates the folder; the file is replaced whole or not at all.
    if (file.UpdateFile())
        return true;
    ReportSaveFailure(m_services, kRaceConfigTitle, file.ErrorString());
    return false;
}

// The counter holds the last key given, so it is raised before use: from the default 100000000 the
// first key is 100000001. It advances in memory even when the write fails, so two calls in one run
// do not give the same key.
int TCore_RaceConfig::NextDummyPilotKey() {
    ++DummyPilotKey;
    WriteKey(QStringLiteral("DummyPilot"), QStringLiteral("Key"));
    return DummyPilotKey;
}

namespace {
// A missing section, track or scheme all end in null, which leaves the callers a single case to
// check.
TQOR_G_Scheme *TrackSchemeOf(const TQOR_Section *section) {
    const TQOR_Track *track = section ? section->GetTrack() : nullptr;
    return track ? track->GetGScheme() : nullptr;
}
} // namespace

// Asks for the active section on every call and keeps no copy, so the result follows a change of
// section or scheme.
uint16_t TCore_RaceConfig::GetLockTime() const {
    const TQOR_G_Scheme *scheme = TrackSchemeOf(ActiveSection());
    return scheme ? scheme->GetOffTime() : kDefaultLockTime;
}

void TCore_RaceConfig::SetLockTime(uint16_t milliseconds) {
    TQOR_G_Scheme *scheme = TrackSchemeOf(ActiveSection());
    if (!scheme)
        return;
    // The scheme applies its own rules to the value, so GetLockTime may afterwards return another
    // number than the one passed in. Update comes second because it stores what was set here.
    scheme->SetOffTime(milliseconds);
    scheme->Update();
}

// Saves the whole file, so changes to other stored fields that were still only in memory are
// written too. The field keeps the new value even when false is returned.
bool TCore_RaceConfig::SetVirtualUser(bool flag) {
    VirtualUser = flag;
    return Save();
}

bool TCore_RaceConfig::SetOnlineRaceTime(const QTime &time) {
    OnlineRaceTime = time;
    return Save();
}

// The field is set first because WriteKey writes what the field holds. The setters below for
// single keys follow the same order.
bool TCore_RaceConfig::SetHost(const QString &host) {
    Host = host;
    return WriteKey(QStringLiteral("Defaults"), QStringLiteral("Host"));
}

bool TCore_RaceConfig::SetBlock(const QString &block) {
    Block = block;
    return WriteKey(QStringLiteral("Defaults"), QStringLiteral("Block"));
}

bool TCore_RaceConfig::SetCurrency(const QString &currency) {
    Currency = currency;
    return WriteKey(QStringLiteral("Defaults"), QStringLiteral("Currency"));
}

bool TCore_RaceConfig::SetTransponderSet(const QString &transponderSet) {
    TransponderSet = transponderSet;
    return WriteKey(QStringLiteral("Defaults"), QStringLiteral("TransponderSet"));
}

bool TCore_RaceConfig::SetEventType(const QString &eventType) {
    EventType = eventType;
    return WriteKey(QStringLiteral("Defaults"), QStringLiteral("EventType"));
}

bool TCore_RaceConfig::SetNavPanelWidth(int width) {
    NavPanelWidth = width;
    return WriteKey(QStringLiteral("FormSetup"), QStringLiteral("NavPanelWidth"));
}

// The folder is checked on each call, so a configured folder that is missing now is used again
// once it is back. The fallback folder is returned without a check that it exists.
QString TCore_RaceConfig::GetExportPath() const {
    if (!ExportPath.isEmpty()) {
        const QString folder = FolderWithSlash(ExportPath);
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return m_programFolder + QStringLiteral("Export/");
}

// The separators are replaced in a copy, so ImportPath keeps the text that belongs in the file. A
// set path comes back without an added '/', unlike the fallback and unlike GetExportPath, so a
// caller that appends a file name must allow for both.
QString TCore_RaceConfig::GetImportPath() const {
    if (!ImportPath.isEmpty()) {
        // A configured backslash is a separator like '/'.
        const QString folder = QString(ImportPath).replace(u'\\', u'/');
        if (QFileInfo(folder).isDir())
            return folder;
    }
    return m_programFolder + QStringLiteral("Import/");
}
