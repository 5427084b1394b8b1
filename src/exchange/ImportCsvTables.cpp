// The row routines of the small master-data tables of a CSV or Excel import:
// clubs, teams, organisers with their tracks, associations, sections,
// countries and frequencies. Every routine resets the sync keys of its
// lists, then fills one new entity per grid row from the paired columns (an
// unpaired column or a cell that does not convert gives the column's
// default) and hands it to the merge routine of its kind.

#include "exchange/ImportCsv.h"

#include "exchange/GridData.h"
#include "exchange/ImportFill.h"
#include "model/Block.h"
#include "model/Club.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>

namespace {

// Converted from Latin-1 once and then passed to every RunGridRows call below, so the routines
// share one string.
const QString kImportingCsvStatus = QString::fromLatin1(ImportFill::kImportingCsv);

// The values a grid row gives for the fields of the destination table.
class TRowValues {
public:
    // Keeps only a reference, so the row must outlive this object. The row lambdas declare it
    // first, which destroys it last, after the entity filled from it.
    explicit TRowValues(TGridRecord &row) : m_row(row) {}
    // The values appended for unpaired fields go with the row's turn, also
    // when the run is stopped, so the grid keeps only its cells.
    ~TRowValues() { m_row.RemoveAddedFields(); }
    // A copy would call RemoveAddedFields from its own destructor and take the added fields away
    // while the other object may still read them.
    TRowValues(const TRowValues &) = delete;
    TRowValues &operator=(const TRowValues &) = delete;

    QString Text(const char *field) const { return Field(field, QVariant())->AsString(); }
    // The fallback is 0 unless the caller names another one, as the track scheme does with 5 for
    // freq_distance.
    int32_t Integer(const char *field, int32_t fallback = 0) const { return Field(field, fallback)->AsInteger(); }
    // The fallback is written 0u so that the QVariant holds an unsigned value, matching the
    // AsCardinal that reads it.
    uint32_t Cardinal(const char *field) const { return Field(field, 0u)->AsCardinal(); }
    // The fallback is the text "False" and not a bool, so an unpaired column goes through the same
    // text conversion as a cell would.
    bool Flag(const char *field) const { return Field(field, QStringLiteral("False"))->AsBoolean(); }
    QDateTime Time(const char *field, const QTime &fallback) const
    {
        return Field(field, QVariant::fromValue(fallback))->AsTime();
    }

    // Lets ImportTracks pass the same row on to ImportTrackScheme, which reads further columns
    // from it.
    TGridRecord &Row() const { return m_row; }

private:
    // The accessors use the returned field at once and keep no pointer to it, because fields added
    // to the row are removed again when its turn ends.
    TGridField *Field(const char *field, const QVariant &fallback) const
    {
        return m_row.GetValue(QString::fromLatin1(field), fallback);
    }

    // Not const, because GetValue may append a field. The const accessors above can therefore
    // still change the row.
    TGridRecord &m_row;
};

// The "zovov" column of clubs and teams: the flag, and its text, which
// decides at the merge whether the stored flag is kept (empty), cleared
// ("-") or replaced.
template <class Entity>
void TakeZovov(Entity &entity, const TRowValues &values)
{
    entity.SetZovov(values.Flag("zovov"));
    // The text goes along because the flag alone cannot tell an empty cell, which keeps the stored
    // value, from one that means false.
    entity.SetZovovImport(values.Text("zovov"));
}

// A stored entity per look-up name, the first in list order winning as in
// the master data's own look-ups; built once per routine.
template <class List, class NameOf>
auto IndexByName(const List &list, NameOf nameOf)
{
    using Item = std::remove_pointer_t<decltype(list.Item(0))>;
    // The index borrows its pointers and the list stays the owner, so an index must not be used
    // once an entity in it has been freed.
    QHash<QString, Item *> index;
    index.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        Item *item = list.Item(i);
        // FindByName builds its key with the same function. Both sides have to change together, or
        // names that match today would no longer be found.
        const QString key = ImportFill::NameLookupKey(nameOf(*item));
        // QHash::insert replaces an existing value, so without the contains test the last
        // duplicate would win: with equal keys at positions 0 and 3, the entity at 0 must stay.
        // Empty keys are left out so that a look-up with an empty key finds nothing.
        if (!key.isEmpty() && !index.contains(key))
            index.insert(key, item);
    }
    return index;
}

// Gives nullptr for an unknown name, and the callers differ in what they make of it:
// ImportSections stores a section without a rule, ImportTracks skips the row.
template <class Item>
Item *FindByName(const QHash<QString, Item *> &index, const QString &name)
{
    return index.value(ImportFill::NameLookupKey(name), nullptr);
}

} // namespace

// ---- Clubs, teams, associations ---------------------------------------------------------

void TImportCSVFile::ImportClubs(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    // ClearListSyncKeys is an argument, so the entities in memory are handled before
    // ResetTableSyncKeys itself starts on the table named last.
    ResetTableSyncKeys(QStringLiteral("Resetting Club SyncKeys..."), ImportFill::ClearListSyncKeys(data.Clubs()),
                       TQOR_Club::Columns().GetTable());
    // The lambda captures by reference, flags included, so it may be called only while this
    // routine is still running.
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        // The unique_ptr frees the half-filled entity if reading a cell throws before the merge
        // takes it over.
        auto club = std::make_unique<TQOR_Club>(*Services().Engine);
        // The names must be spelled as the destination fields are. Clubs use a "club" prefix with
        // some German words (clubadresse, clubort, clubkontakt), where teams and blocks use plain
        // English names.
        club->SetInitial(values.Text("clubinitial"));
        club->SetName(values.Text("clubname"));
        club->SetAddress(values.Text("clubadresse"));
        club->SetLocation(values.Text("clubort"));
        club->SetCountry(values.Text("clubcountry"));
        club->SetContact(values.Text("clubkontakt"));
        club->SetPhone(values.Text("clubphone"));
        club->SetEmail(values.Text("clubemail"));
        club->SetWeb(values.Text("clubweb"));
        TakeZovov(*club, values);
        // Ownership passes to the merge here, so club is null afterwards and must not be read
        // again.
        MergeClub(std::move(club), flags);
    });
}

void TImportCSVFile::ImportTeams(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Team SyncKeys..."), ImportFill::ClearListSyncKeys(data.Teams()),
                       TQOR_Team::Columns().GetTable());
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto team = std::make_unique<TQOR_Team>(*Services().Engine);
        // Read as unsigned, and an unpaired column gives 0, which looks the same as a cell that
        // holds 0.
        team->SetNumber(values.Cardinal("number"));
        team->SetName(values.Text("name"));
        team->SetAddress(values.Text("address"));
        team->SetLocation(values.Text("location"));
        team->SetCountry(values.Text("country"));
        team->SetContact(values.Text("contact"));
        team->SetPhone(values.Text("phone"));
        team->SetEmail(values.Text("email"));
        team->SetWeb(values.Text("web"));
        TakeZovov(*team, values);
        MergeTeam(std::move(team), flags);
    });
}

// Works as the club routine does, with the same text fields under unprefixed names, but reads no
// "zovov" column.
void TImportCSVFile::ImportBlocks(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Block SyncKeys..."), ImportFill::ClearListSyncKeys(data.Blocks()),
                       TQOR_Block::Columns().GetTable());
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto block = std::make_unique<TQOR_Block>(*Services().Engine);
        block->SetInitial(values.Text("initial"));
        block->SetName(values.Text("name"));
        block->SetAddress(values.Text("address"));
        block->SetLocation(values.Text("location"));
        block->SetCountry(values.Text("country"));
        block->SetContact(values.Text("contact"));
        block->SetPhone(values.Text("phone"));
        block->SetEmail(values.Text("email"));
        block->SetWeb(values.Text("web"));
        MergeBlock(std::move(block), flags);
    });
}

// ---- Sections -------------------------------------------------------------------------------

void TImportCSVFile::ImportSections(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Section SyncKeys..."),
                       ImportFill::ClearListSyncKeys(data.Sections()), TQOR_Section::Columns().GetTable());
    // The merges add no rule, so the index stays true for the whole run.
    const auto rules = IndexByName(data.Rules(), [](const TQOR_Rule &rule) { return rule.GetRuleName(); });
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto section = std::make_unique<TQOR_Section>(*Services().Engine);
        section->SetName(values.Text("section_name"));
        section->SetCode(values.Text("section_code"));
        section->SetLicRequired(values.Flag("lic_required"));
        section->SetZovovLicRequired(values.Flag("zovov_lic_required"));
        section->SetZovovTxRequired(values.Flag("zovov_tx_required"));
        section->SetZovovBdRequired(values.Flag("zovov_bd_required"));
        // Despite its name, the rule_id column is looked up as a rule name and not as a key. An
        // unknown or empty name leaves the section without a rule, and the section is merged all
        // the same.
        section->SetRule(FindByName(rules, values.Text("rule_id")));
        MergeSection(std::move(section), flags);
    });
}

// ---- Organisers and their tracks -----------------------------------------------------------

void TImportCSVFile::ImportHosts(TGridData &grid, int flags, bool setTotal)
{
    // Only the organisers themselves are stored here. ImportTracks finds them by name, so hosts
    // new to the data have to be imported before their tracks.
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Host SyncKeys..."), ImportFill::ClearListSyncKeys(data.Hosts()),
                       TQOR_Host::Columns().GetTable());
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto host = std::make_unique<TQOR_Host>(*Services().Engine);
        host->SetName(values.Text("name"));
        // This table mixes German and English field names (adresse, ort and kontakt beside country
        // and phone), so lines cannot simply be copied from the team or block routine.
        host->SetAddress(values.Text("adresse"));
        host->SetLocation(values.Text("ort"));
        host->SetCountry(values.Text("country"));
        host->SetContact(values.Text("kontakt"));
        host->SetPhone(values.Text("phone"));
        host->SetEmail(values.Text("email"));
        host->SetWeb(values.Text("web"));
        MergeHost(std::move(host), flags);
    });
}

// Each row can give two entities, the track and its scheme. The track is merged first because the
// scheme needs its key.
void TImportCSVFile::ImportTracks(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    // Tracks hang below their hosts and not in one list of their own, so this helper takes the
    // whole master data instead of a list.
    ResetTableSyncKeys(QStringLiteral("Resetting Track SyncKeys..."), ImportFill::ClearTrackSyncKeys(data),
                       TQOR_Track::Columns().GetTable());
    // The scheme table is reset here too, before the first row, because the rows below write
    // schemes as well. A reset inside the row loop would also hit schemes that earlier rows had
    // just merged.
    ResetTableSyncKeys(QStringLiteral("Resetting G-Scheme SyncKeys..."),
                       ImportFill::ClearListSyncKeys(data.TrackSchemes()), TQOR_G_Scheme::Columns().GetTable());
    // The merges add tracks to the hosts but never a host.
    const auto hosts = IndexByName(data.Hosts(), [](const TQOR_Host &host) { return host.GetName(); });
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        // The host_id column holds the organiser's name. The real key is taken from the entity
        // found and set further down.
        const TQOR_Host *host = FindByName(hosts, values.Text("host_id"));
        auto track = std::make_unique<TQOR_Track>(*Services().Engine);
        track->SetTrackName(values.Text("track_name"));
        // Goes through InRange because a plain conversion to 16 bits would wrap: 70000 would turn
        // into 4464.
        track->SetTrackLength(ImportFill::InRange<int16_t>(values.Integer("track_length")));
        // Tested only after the track has its name, since the error text reads the name back from
        // it.
        if (!host) {
            // Neither the track nor its scheme is stored.
            SyncError(QStringLiteral("Sync Error : Track [Name: %1]").arg(track->GetTrackName()));
            // The row counts as a skipped new entity, and the run goes on with the next row.
            ++SkippedNew;
        } else {
            track->SetHostId(host->GetKey());
            // The track is moved away here, so the returned key is the only link left to it. It is
            // 0 when there is no track to tie a scheme to.
            const uint32_t trackKey = MergeTrack(std::move(track), flags);
            ImportTrackScheme(values.Row(), trackKey, flags);
        }
    });
}

void TImportCSVFile::ImportTrackScheme(TGridRecord &row, uint32_t trackKey, int flags)
{
    // No scheme without a track for it (a new track in update-only mode),
    // and none after a delete: deleting the track took its scheme along.
    if (trackKey == 0 || (flags & MergeFlag::kDelete))
        return;
    // A second reader on the row that ImportTracks is still reading. Its destructor removes the
    // added fields first and the outer one then calls RemoveAddedFields again, so that call has to
    // bear being repeated.
    const TRowValues values(row);
    auto scheme = std::make_unique<TQOR_G_Scheme>(*Services().Engine);
    scheme->SetTrackId(trackKey);
    // Read as text, not with Integer, so that LockTimeCellValue converts the cell before
    // OffTimeValue turns the result into the stored form.
    scheme->SetOffTime(ImportFill::OffTimeValue(ImportFill::LockTimeCellValue(values.Text("off_time"), 10000)));
    // Without a usable cell the start delay is two minutes.
    scheme->SetStartDelay(values.Time("start_delay", QTime(0, 2, 0)));
    // The lower bound has to come before the cast: -3 becomes 0, where the cast alone would give
    // 4294967293. An unpaired column gives 5, while a cell with 0 stays 0.
    scheme->SetFreqDistance(static_cast<uint32_t>(std::max<int32_t>(values.Integer("freq_distance", 5), 0)));
    scheme->SetCountFirstLapQT(values.Flag("count_first_lap_qt"));
    scheme->SetCountFirstLapF(values.Flag("count_first_lap_f"));
    MergeGScheme(std::move(scheme), flags);
}

// ---- Countries and frequencies --------------------------------------------------------------

void TImportCSVFile::ImportCountries(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Country SyncKeys..."),
                       ImportFill::ClearListSyncKeys(data.Countries()), TQOR_Country::Columns().GetTable());
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto country = std::make_unique<TQOR_Country>(*Services().Engine);
        country->SetName(values.Text("name"));
        country->SetCode0(values.Text("code0"));
        country->SetCode1(values.Text("code1"));
        country->SetCode2(values.Text("code2"));
        MergeCountry(std::move(country), flags);
    });
}

void TImportCSVFile::ImportFrequencies(TGridData &grid, int flags, bool setTotal)
{
    TCore_MasterData &data = *Services().MasterData;
    ResetTableSyncKeys(QStringLiteral("Resetting Frequency SyncKeys..."),
                       ImportFill::ClearListSyncKeys(data.Frequencies()), TQOR_Frequency::Columns().GetTable());
    RunGridRows(grid, setTotal, kImportingCsvStatus, [&](TGridRecord &row) {
        const TRowValues values(row);
        auto frequency = std::make_unique<TQOR_Frequency>(*Services().Engine);
        // Channel and frequency are read as signed and the two mirror frequencies as unsigned.
        // Each one falls back to 0, so a missing column cannot be told from a cell holding 0 at
        // the merge.
        frequency->SetChannel(values.Integer("channel"));
        frequency->SetFrequency(values.Integer("frequency"));
        frequency->SetMirrorFrequencyUp(values.Cardinal("mirror_frequency_up"));
        frequency->SetMirrorFrequencyDown(values.Cardinal("mirror_frequency_down"));
        MergeFrequency(std::move(frequency), flags);
    });
}
