/*
 * Brings imported entities into the stored master data, in the database and in the lists in memory
 * together, and keeps the run's counters and progress. Each Merge method describes its kind
 * through callbacks and hands them to one shared routine, which finds the stored counterpart and
 * then inserts, updates, deletes or skips by the flags. The key it returns is what later rows
 * refer to, so parents have to be merged before the rows that name them. Persons are found through
 * an index that must follow each change of the user list. Entities retired from a list stay alive
 * until the counters are zeroed for the next run.
 */
#include "exchange/ImportBase.h"

#include "common/Clock.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "common/ZipArchive.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "exchange/ImportFill.h"
#include "exchange/ImportItem.h"
#include "model/Block.h"
#include "model/Championship.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/EventType.h"
#include "model/FinalScheme.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/Transponder.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "model/phases/SectionManagers.h"
#include "platform/LogFile.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <utility>

// The text is kept twice: what() gives it as UTF-8 for general handlers, and m_text keeps the
// QString for callers that show it.
TImportError::TImportError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}

// A stop asked for unwinds as this type, thrown by CheckStop, so a handler can tell it from a
// failure. It is a std::runtime_error too: a handler for that type placed before one for this type
// takes it first.
TImportCancelled::TImportCancelled() : std::runtime_error("import cancelled") {}

namespace {

// ---- The merge scheme every entity kind shares ---------------------------------------

// The parent of kinds that have none.
struct TNoParent {};

// What one entity kind adds to the merge scheme. A kind with a parent finds
// it first (none: the row counts as skipped new); the match is then looked
// for (under the parent when there is one).
template <class T, class P = TNoParent>
struct TMergeKind {
    // Left empty by kinds without a parent. A kind with a real parent type must set it, or the
    // other callbacks are called with a null parent.
    std::function<P *(const T &imported)> parent;
    // match, add, update and remove are called without a check, so each kind must set those its
    // flags can reach; an empty std::function throws std::bad_function_call. parent and
    // prepareInsert may stay empty.
    std::function<T *(const T &imported, P *parent)> match;
    // Before the new row is stored (the parent's key set, marks).
    std::function<void(T &imported, P *parent)> prepareInsert;
    // The stored new entity goes to its list or parent.
    std::function<void(std::unique_ptr<T> inserted, P *parent)> add;
    // Takes the imported values over; true when something changed.
    std::function<bool(T &stored, const T &imported)> update;
    // Deletes the stored entity (and what goes with it) and takes it out of
    // its list; the number of rows it counts as deleted.
    std::function<int(T &stored, P *parent)> remove;
    // When false, a stored entity keeps its own sync key through an update, even if the update
    // callback copied the imported one. Inserts are not affected: a new row keeps the sync key it
    // came with.
    bool takesSyncKey = true;
    // Stored again after an update only when it reports a change.
    bool storeOnlyWhenChanged = false;
};

// Returns the key of the stored or new entity, or 0 when the row was null, had no parent or was
// not to be inserted. With kInsert and kUpdate set, an unmatched row is inserted and a matched one
// updated; with no flag set a match is only counted and its key returned. Delete wins over update
// when both are set, and the key returned then names a row that is gone.
template <class T, class P>
uint32_t MergeByKind(TImportBaseFile &base, std::unique_ptr<T> imported, int flags, const TMergeKind<T, P> &kind)
{
    if (!imported)
        return 0;
    // A stateless dummy that gives the callbacks of parentless kinds something to receive. Sharing
    // one between calls is harmless because it holds nothing.
    static TNoParent noParent;
    P *parent = nullptr;
    if (kind.parent) {
        parent = kind.parent(*imported);
        if (!parent) {
            ++base.SkippedNew;
            return 0;
        }
    } else if constexpr (std::is_same_v<P, TNoParent>) {
        parent = &noParent;
    }

    // The match is looked for before the flags are read, so what a match callback does on the
    // side, such as making a person visible or loading a championship, happens even when the row
    // is then skipped.
    T *stored = kind.match(*imported, parent);
    if (!stored) {
        if (!(flags & MergeFlag::kInsert)) {
            ++base.SkippedNew;
            return 0;
        }
        // A new row: new key and f_key, the source's key kept as sync key.
        imported->SetKey(0);
        if (kind.prepareInsert)
            kind.prepareInsert(*imported, parent);
        // Stored before it joins its list, because the add callbacks work with the new key: the
        // person index files it, and a scheme is tied to its rule after it has its row. If the
        // insert throws, the lists are still unchanged.
        imported->Insert();
        // Read while imported still owns the entity; after the move below the pointer is empty.
        const uint32_t key = imported->GetKey();
        kind.add(std::move(imported), parent);
        ++base.Inserted;
        return key;
    }

    // Read before the remove callback runs, which may leave no entity to ask: a deleted
    // transponder, for one, is dropped when its series reads its list again.
    const uint32_t key = stored->GetKey();
    if (flags & MergeFlag::kDelete) {
        base.Deleted += kind.remove(*stored, parent);
        return key;
    }
    if (flags & MergeFlag::kUpdate) {
        const int32_t syncKey = stored->GetSyncKey();
        // Both identity values are set aside before the kind's update runs, so that they can be
        // put back whatever that update copies from the imported entity.
        const int64_t foreignKey = stored->GetForeignKey();
        bool changed = kind.update(*stored, *imported);
        // Neither the source's key nor its f_key is ever taken over; the sync
        // key only where the kind keeps it.
        stored->SetKey(key);
        stored->SetForeignKey(foreignKey);
        const int32_t newSyncKey = kind.takesSyncKey ? imported->GetSyncKey() : syncKey;
        stored->SetSyncKey(newSyncKey);
        // A new sync key is stored too, so that table and memory agree.
        changed = changed || newSyncKey != syncKey;
        if (changed || !kind.storeOnlyWhenChanged)
            stored->Update();
        // Counts matched rows that went through an update, not writes to the table: a kind that
        // stores only changes raises it for an unchanged row too.
        ++base.Updated;
        return key;
    }
    ++base.SkippedExisting;
    return key;
}

// The names of a person as the master data compare them (NamesEqual). The
// length prefix keeps "a b" + "c" apart from "a" + "b c".
QString PersonNameKey(const TQOR_User &user)
{
    // The length is that of the normalised last name, not of the raw one. If the lookup key leaves
    // these names as they are, last "a b" with first "c" gives "3:a bc", and last "a" with first
    // "b c" gives "1:ab c".
    const QString last = ImportFill::NameLookupKey(user.GetLastName());
    return QString::number(last.size()) + u':' + last + ImportFill::NameLookupKey(user.GetFirstName());
}

// The age group of a registration: 1 junior, 2 youth, 0 none, 3 senior.
uint8_t AgeGroupOf(uint16_t age, const TQOR_Section &section)
{
    // The order of the tests matters, as each one assumes that the earlier ones failed. With
    // limits of 12, 16 and 40, age 12 gives 1, ages 13 to 16 give 2, ages 17 to 39 give 0, and 40
    // gives 3. Junior and youth limits belong to their group, and so does the senior age.
    if (age <= section.GetJuniorAge())
        return 1;
    if (age <= section.GetYouthAge())
        return 2;
    if (age < section.GetSeniorAge())
        return 0;
    return 3;
}

bool IsNoDate(const QDateTime &date)
{
    // Day number 0 counts as unset like an invalid date, so that a zero value from the database is
    // not taken for a birthday and turned into an age.
    return !date.isValid() || DateTimeToDayNumber(date) == 0.0;
}

// The rule's scheme of the scheme's kind (none unties it).
inline void SetRuleScheme(TQOR_Rule &rule, TQOR_E_Scheme *scheme) { rule.SetPracticeScheme(scheme); }
// These overloads give five setters one name, so that the rule scheme merge can be written once.
// The pointer type picks the setter, which is why the caller that unties a scheme casts its
// nullptr: a bare one would be ambiguous.
inline void SetRuleScheme(TQOR_Rule &rule, TQOR_T_Scheme *scheme) { rule.SetTrainingScheme(scheme); }
inline void SetRuleScheme(TQOR_Rule &rule, TQOR_H_Scheme *scheme) { rule.SetQualifyingScheme(scheme); }
inline void SetRuleScheme(TQOR_Rule &rule, TQOR_F_Scheme *scheme) { rule.SetFinalScheme(scheme); }
inline void SetRuleScheme(TQOR_Rule &rule, TQOR_CH_Scheme *scheme) { rule.SetChampionshipScheme(scheme); }

// The reading side of the setters above. The choice is made at compile time, since the branches
// return different pointer types and only the one that fits may be compiled.
template <class Scheme>
Scheme *RuleSchemeOf(const TQOR_Rule &rule)
{
    if constexpr (std::is_same_v<Scheme, TQOR_E_Scheme>)
        return rule.GetPracticeScheme();
    else if constexpr (std::is_same_v<Scheme, TQOR_T_Scheme>)
        return rule.GetTrainingScheme();
    else if constexpr (std::is_same_v<Scheme, TQOR_H_Scheme>)
        return rule.GetQualifyingScheme();
    else if constexpr (std::is_same_v<Scheme, TQOR_F_Scheme>)
        return rule.GetFinalScheme();
    else
        return rule.GetChampionshipScheme();
}

} // namespace

// ---- The person index ----------------------------------------------------------------

// Each bucket holds its persons in list order (by the order number each was
// given when indexed: the list position at build time, then the order of
// appending), so that "the last matching person" and "the first person with
// that online id" answer as a walk through the list would.
struct TImportBaseFile::TPersonIndex {
    // The values a person was filed under when it was indexed. Taking it out goes by these and not
    // by the person itself, whose name, online id or key may have changed since.
    struct TEntry {
        int64_t order = 0;
        QString name;
        uint32_t onlineId = 0;
        uint32_t key = 0;
    };

    // Not owned; kept to notice that another list object has taken the place of the one indexed.
    const TQOR_UserList *list = nullptr;
    // The list length this index answers for. Appended and Removed move it along with the list, so
    // a different length means that the list changed in some other way.
    int expectedCount = 0;
    // Goes on rising and does not reuse numbers: with persons 0, 1 and 2 indexed and 1 removed,
    // the next one appended gets 3. The gaps do no harm, because the numbers are only compared.
    int64_t nextOrder = 0;
    QHash<const TQOR_User *, TEntry> entries;
    QHash<QString, std::vector<TQOR_User *>> byName;
    QHash<uint32_t, std::vector<TQOR_User *>> byOnlineId;
    QHash<uint32_t, std::vector<TQOR_User *>> byKey;

    void Build(const TQOR_UserList &users)
    {
        list = &users;
        entries.clear();
        byName.clear();
        byOnlineId.clear();
        byKey.clear();
        nextOrder = 0;
        entries.reserve(users.Count());
        for (int i = 0; i < users.Count(); ++i)
            Add(users.Item(i));
        // Set here because Add, unlike Appended, leaves the expected count alone.
        expectedCount = users.Count();
    }

    // Compares the list's identity and length only. A change of a person in place does not show
    // here, so it has to be reported through Refresh.
    bool Stale(const TQOR_UserList &users) const { return list != &users || expectedCount != users.Count(); }

    template <class Key>
    void Put(QHash<Key, std::vector<TQOR_User *>> &buckets, const Key &key, TQOR_User *user, int64_t order)
    {
        std::vector<TQOR_User *> &bucket = buckets[key];
        // Keeps the bucket sorted by order number, so that a refreshed person returns to its old
        // place instead of the end: order 5 goes between 2 and 9. The comparison looks up the
        // persons already in the bucket, so each of them must still have its entry.
        const auto at = std::upper_bound(bucket.begin(), bucket.end(), order,
                                         [this](int64_t wanted, const TQOR_User *item) {
                                             return wanted < entries.value(item).order;
                                         });
        bucket.insert(at, user);
    }

    template <class Key>
    static void Take(QHash<Key, std::vector<TQOR_User *>> &buckets, const Key &key, const TQOR_User *user)
    {
        // A key without a bucket is no error: Remove asks for online id 0 and key 0 as well, which
        // Insert does not file.
        auto it = buckets.find(key);
        if (it == buckets.end())
            return;
        std::vector<TQOR_User *> &bucket = it.value();
        bucket.erase(std::remove(bucket.begin(), bucket.end(), user), bucket.end());
        // Emptied buckets are dropped, so that a long run of renames and deletions leaves no dead
        // keys behind.
        if (bucket.empty())
            buckets.erase(it);
    }

    void Insert(TQOR_User *user, int64_t order)
    {
        TEntry entry;
        entry.order = order;
        entry.name = PersonNameKey(*user);
        entry.onlineId = user->GetZovovId();
        entry.key = user->GetKey();
        entries.insert(user, entry);
        Put(byName, entry.name, user, order);
        // 0 stands for no online id. Filing it would gather unrelated persons in one bucket; the
        // look-up answers null for 0 to match.
        if (entry.onlineId != 0)
            Put(byOnlineId, entry.onlineId, user, order);
        if (entry.key != 0)
            Put(byKey, entry.key, user, order);
    }

    // A person appended to the list.
    void Add(TQOR_User *user) { Insert(user, nextOrder++); }
    // For a person that has just joined the list. Raising the count along with it keeps the index
    // from looking stale and being built anew for the next imported row.
    void Appended(TQOR_User *user)
    {
        Add(user);
        ++expectedCount;
    }

    // Leaves the expected count as it is, because Refresh uses this to move a person that stays in
    // the list. For one that leaves the list, Removed is the call to make.
    void Remove(const TQOR_User *user)
    {
        const auto it = entries.constFind(user);
        if (it == entries.constEnd())
            return;
        const TEntry entry = it.value();
        Take(byName, entry.name, user);
        Take(byOnlineId, entry.onlineId, user);
        Take(byKey, entry.key, user);
        entries.remove(user);
    }
    // Called just before the list lets go of the person. Until then the index expects one less
    // than the list holds, so a call of PersonIndex between the two steps would rebuild it with
    // the deleted person in it.
    void Removed(const TQOR_User *user)
    {
        Remove(user);
        --expectedCount;
    }

    // After a merge changed names, online id or key: the person keeps its
    // place in the list order.
    void Refresh(TQOR_User *user)
    {
        const auto it = entries.constFind(user);
        if (it == entries.constEnd())
            return;
        const TEntry &entry = it.value();
        if (entry.name == PersonNameKey(*user) && entry.onlineId == user->GetZovovId() && entry.key == user->GetKey())
            return;
        // Copied out first: entry refers into the hash, and Remove erases what it refers to.
        const int64_t order = entry.order;
        Remove(user);
        Insert(user, order);
    }

    TQOR_User *FirstWithOnlineId(uint32_t onlineId) const
    {
        if (onlineId == 0)
            return nullptr;
        const auto it = byOnlineId.constFind(onlineId);
        return it == byOnlineId.constEnd() || it->empty() ? nullptr : it->front();
    }
    // Takes the key of the stored database, not the one of the source. A newly imported person is
    // found as soon as it was appended, since it has its key by then.
    TQOR_User *FirstWithKey(uint32_t key) const
    {
        if (key == 0)
            return nullptr;
        const auto it = byKey.constFind(key);
        return it == byKey.constEnd() || it->empty() ? nullptr : it->front();
    }
    // The persons of the same normalised name in list order, or null when there are none. The
    // pointer holds only until the index next changes, so it must not be kept across an insert, a
    // refresh or a removal.
    const std::vector<TQOR_User *> *Named(const TQOR_User &imported) const
    {
        const auto it = byName.constFind(PersonNameKey(imported));
        return it == byName.constEnd() ? nullptr : &it.value();
    }
};

// ---- Construction and run state --------------------------------------------------------

TImportBaseFile::TImportBaseFile(TImportServices services)
    : m_archive(std::make_unique<TZipArchive>()), m_document(std::make_unique<TXMLDocument>()),
      m_services(std::move(services))
{
    Reset();
}

TImportBaseFile::~TImportBaseFile() = default;

void TImportBaseFile::Reset()
{
    // Without a mapping, MergeSection goes back to matching sections by their code. Counters and
    // retired entities are left alone here; ZeroCounters deals with those.
    m_sectionMapping = nullptr;
    DropPersonIndex();
}

void TImportBaseFile::ShowStatus(const QString &text)
{
    if (OnStatus)
        OnStatus(text);
    // Forced, unlike the yields between rows, so that the new text gets its chance to show before
    // the step it announces begins.
    Yield(true);
}

void TImportBaseFile::ShowLoadingEvent()
{
    ShowStatus(Text(TextId(0x310D)));
}

// Position moves for each row reported, while Processed and OnStep move only for rows that count
// as processed. The stop is checked last, so when TImportCancelled is thrown the row is already
// counted and its progress reported.
void TImportBaseFile::RowDone(bool countProcessed)
{
    ++Position;
    if (countProcessed) {
        ++Processed;
        if (OnStep)
            OnStep(Processed);
    }
    if (OnProgress)
        OnProgress(Position, Total);
    // A Cancel pressed while the window's events ran ends the run here.
    Yield();
    CheckStop();
}

void TImportBaseFile::ReportCounters()
{
    if (OnCounters)
        OnCounters(Inserted, SkippedNew, SkippedExisting, Deleted, Updated);
}

void TImportBaseFile::SetLoading(bool shown)
{
    if (OnLoading)
        OnLoading(shown);
}

void TImportBaseFile::Finish()
{
    ShowStatus(Text(TextId(0x310C)));
    if (OnFinished)
        OnFinished();
}

TImportEncoding TImportBaseFile::GetEncoding() const
{
    // Without a job to ask, the answer is UTF-16.
    return m_job ? m_job->GetFileEncoding() : TImportEncoding::Utf16;
}

void TImportBaseFile::RequestStop()
{
    // Ends nothing by itself: the run goes on until it next reaches CheckStop, which throws.
    m_pacer.RequestStop();
}

bool TImportBaseFile::StopRequested() const
{
    return m_pacer.StopRequested();
}

void TImportBaseFile::CheckStop() const
{
    if (m_pacer.StopRequested())
        throw TImportCancelled();
}

void TImportBaseFile::Yield(bool force)
{
    m_pacer.Yield(m_services, force);
}

QString TImportBaseFile::Text(int textId) const
{
    // Without a text source the number itself is shown, so id 7 gives "7", and messages still tell
    // one step from another.
    return m_services.Texts ? m_services.Texts->GetText(textId) : QString::number(textId);
}

void TImportBaseFile::ZeroCounters()
{
    Position = Total = Processed = Inserted = Updated = Deleted = SkippedExisting = SkippedNew = 0;
    RegistrationsWithoutSection = 0;
    UnknownSections.clear();
    // A stop asked for in the last run would otherwise end the new one at its first CheckStop.
    m_pacer.ClearStop();
    // A new run: the master data were loaded again since the last one, so
    // what the last run took out of its lists may go now.
    DropPersonIndex();
    // This destroys the retired entities, so no pointer to an entity deleted in the last run may
    // be used after this call.
    m_retired.clear();
}

void TImportBaseFile::LogInfo(const QString &text) const
{
    if (m_importLog)
        m_importLog->WriteInfo(text);
}

// Clears the sync keys in memory and in the table, which have to agree. A sync key of 0 makes a
// person free again for matching with onlyUnmatched. A missing callback, an empty table name or a
// missing engine leaves out that half.
void TImportBaseFile::ResetTableSyncKeys(const QString &statusText, const std::function<void()> &clearInMemory,
                                         const QString &tableName)
{
    ShowStatus(statusText);
    if (clearInMemory)
        clearInMemory();
    Yield();
    // The table name is quoted into the statement because SQL parameters can stand for values but
    // not for identifiers.
    if (!tableName.isEmpty() && Services().Engine)
        Services().Engine->GetDatabase().Exec(QStringLiteral("update ") + QuoteIdentifier(tableName) +
                                              QStringLiteral(" set sync_key = 0"));
}

void TImportBaseFile::EndRow()
{
    // May throw TImportCancelled, and then the counters of this last row are not reported from
    // here.
    RowDone(true);
    ReportCounters();
}

void TImportBaseFile::SyncError(const QString &line)
{
    LogInfo(line);
}

namespace {

// The unknown sections the end message names; "..." stands for the rest.
constexpr int kNamedSections = 5;
// Texts of the end message: no section given, or one that is not known.
constexpr int kTextNoSection = TextId(0x40A3);
constexpr int kTextUnknownSection = TextId(0x40A4);

} // namespace

// Counts a registration that cannot be stored because its section is missing or unknown, and
// remembers the section's name for the end message. The log line gets the text as it came, the
// list of names gets it trimmed and without duplicates.
void TImportBaseFile::LeaveOutRegistration(uint32_t key, const QString &sectionText)
{
    ++SkippedNew;
    ++RegistrationsWithoutSection;
    const QString section = TrimText(sectionText);
    // One name more than will be shown is collected, as proof that there are others. With seven
    // different unknown sections the list stops at six, and the message names five followed by
    // "...".
    if (!section.isEmpty() && UnknownSections.size() <= kNamedSections && !UnknownSections.contains(section))
        UnknownSections << section;
    SyncError(QString::fromLatin1(ImportFill::kSectionMissingLine).arg(key).arg(sectionText));
}

// Empty when nothing was left out. If no registration gave a section name, the message tells just
// the number; as soon as one did, the names are added, though the number still covers those
// without a name.
QString TImportBaseFile::LeftOutRegistrationsText() const
{
    if (RegistrationsWithoutSection <= 0)
        return QString();
    if (UnknownSections.isEmpty())
        return FillPlaceholders(Text(kTextNoSection), {RegistrationsWithoutSection});
    QStringList named = UnknownSections.mid(0, kNamedSections);
    if (UnknownSections.size() > kNamedSections)
        named << QStringLiteral("...");
    return FillPlaceholders(Text(kTextUnknownSection), {RegistrationsWithoutSection, named.join(QStringLiteral(", "))});
}

// Puts a registration into the section of the open event and gives it a participant row. Without a
// loaded event or a matching section nothing is stored and the row counts as skipped. The section
// is taken from the race manager, not from the master data, because the event running in memory is
// what changes.
void TImportBaseFile::EnrolParticipant(TQOR_User &person, TQOR_UserAdds &registration, uint32_t sectionKey,
                                       uint32_t onlineId)
{
    TCore_RaceManager *race = Services().RaceManager;
    // The null test on race comes first and guards both calls after it; once section is set, race
    // is known to be there.
    TQOR_Section *section = race && race->IsEventLoaded() ? race->GetSectionManager().FindByKey(sectionKey) : nullptr;
    if (!section) {
        ++SkippedExisting;
    } else if (AddParticipantToSection(*section, &registration)) {
        registration.SetInUse(true);
        person.SetInUse(true);
        auto participant = std::make_unique<TQOR_Participant>(*Services().Engine);
        participant->SetEventId(race->GetCurrentEvent().GetKey());
        participant->SetSectionId(section->GetKey());
        participant->SetPilotId(registration.GetKey());
        participant->SetCombiKey(registration.GetCombinationKey());
        participant->SetCombiItem(registration.GetCombinationFlag());
        participant->SetZovovId(onlineId);
        // Stored before the registration takes it over, since the move leaves the local pointer
        // empty. The pilot records are created last, when the registration already has its
        // participant.
        participant->Insert();
        registration.SetParticipant(std::move(participant));
        CreatePilotRecordsForHeats(registration);
        ++Inserted;
    } else {
        ++SkippedExisting;
        TQOR_Participant *participant = registration.GetParticipant();
        // The section did not take the registration. If it already has a participant, a missing
        // online id is filled in; one that is present is left as it is, even if it differs.
        if (participant && participant->GetZovovId() == 0 && onlineId != 0) {
            participant->SetZovovId(onlineId);
            participant->Update();
        }
    }
}

void TImportBaseFile::DropPersonIndex()
{
    m_personIndex.reset();
}

// Builds the index on first use and again when the list has changed without it being told. That
// saves a walk through the list for each imported person. A rebuild empties the buckets, so
// results of an earlier look-up must not be used after this call.
TImportBaseFile::TPersonIndex &TImportBaseFile::PersonIndex()
{
    const TQOR_UserList &users = m_services.MasterData->Users();
    if (!m_personIndex)
        m_personIndex = std::make_unique<TPersonIndex>();
    if (m_personIndex->Stale(users))
        m_personIndex->Build(users);
    return *m_personIndex;
}

// Takes ownership of an entity that has left its list and keeps it until ZeroCounters, because
// other objects may still point to it during the run. An entity must not be retired twice, or it
// would be destroyed twice.
void TImportBaseFile::Retire(TBaseObject *entity)
{
    if (entity)
        m_retired.emplace_back(entity);
}

template <class List, class T>
void TImportBaseFile::RetireFrom(List &list, T *entity)
{
    // An entity that is not in this list is left alone, so it cannot end up with two owners.
    const int index = list.IndexOf(entity);
    if (index < 0)
        return;
    // The base class is named so that no Remove of the derived list is picked; the entity has to
    // outlive this call, as Retire takes it over next.
    list.TBaseList::Remove(index);
    Retire(entity);
}

// ---- Persons ---------------------------------------------------------------------------

TQOR_User *TImportBaseFile::FindMatchingUser(const TQOR_User &imported, bool onlyUnmatched, bool strict,
                                             int licenceCriteria)
{
    TPersonIndex &index = PersonIndex();
    // The same online id settles it at once, even for a person that the onlyUnmatched or strict
    // test below would turn down. Names are compared only when no stored person has that id.
    if (TQOR_User *online = index.FirstWithOnlineId(imported.GetZovovId()))
        return online;
    const std::vector<TQOR_User *> *named = index.Named(imported);
    if (!named)
        return nullptr;
    const TCore_MasterData &masterData = *m_services.MasterData;
    // Any other criterion passes 2, which is neither of the two named sources.
    const uint8_t licenceSource = licenceCriteria == LicenceCriteria::kPerson          ? LicenceSource::kPerson
                                  : licenceCriteria == LicenceCriteria::kRegistrations ? LicenceSource::kRegistrations
                                                                                       : uint8_t(2);
    // Walks backwards, so the person latest in the list wins: of two namesakes at positions 3 and
    // 8, the one at 8 is tried first.
    for (auto it = named->rbegin(); it != named->rend(); ++it) {
        TQOR_User &person = **it;
        // A sync key marks a person that already belongs to a source row. Passing over it lets two
        // imported namesakes find two different stored persons instead of both landing on one.
        if (onlyUnmatched && person.GetSyncKey() != 0)
            continue;
        if (!strict)
            return &person;
        if (masterData.PassesUniqueKeyChecks(person, imported, licenceSource))
            return &person;
    }
    return nullptr;
}

void TImportBaseFile::MakeUserVisible(TQOR_User &user)
{
    // A hidden person may have been loaded without its registrations; once visible it needs them,
    // both for display and for matching the registrations that follow.
    user.LoadPilots();
    {
        TQueryGuard query(*m_services.Engine);
        // Writes this one column instead of storing the whole person, so the step does not depend
        // on what the merge then does with the other fields.
        query->SetSQL(QStringLiteral("UPDATE \"users\" SET \"visible\" = 1 WHERE \"key\" = ?1"));
        query->Params().BindInt(1, user.GetKey());
        query->ExecSQL();
    }
    user.SetVisible(true);
}

uint32_t TImportBaseFile::MergeUser(std::unique_ptr<TQOR_User> imported, int flags, bool onlyUnmatched,
                                    bool makeVisible, bool strict)
{
    return MergeUserEx(std::move(imported), flags, onlyUnmatched, makeVisible, strict, LicenceCriteria::kPerson);
}

uint32_t TImportBaseFile::MergeUserEx(std::unique_ptr<TQOR_User> imported, int flags, bool onlyUnmatched,
                                      bool makeVisible, bool strict, int licenceCriteria)
{
    TQOR_UserList &users = m_services.MasterData->Users();
    // The callbacks capture parameters and locals by reference. This holds because kind is used up
    // within this call; it must not be stored or passed on.
    TMergeKind<TQOR_User> kind;
    kind.match = [&](const TQOR_User &user, TNoParent *) {
        TQOR_User *stored = FindMatchingUser(user, onlyUnmatched, strict, licenceCriteria);
        // Made visible whatever the flags then do with it.
        if (stored && makeVisible && !stored->GetVisible())
            MakeUserVisible(*stored);
        return stored;
    };
    kind.add = [&](std::unique_ptr<TQOR_User> user, TNoParent *) {
        // The index first: once the list has grown it would look stale.
        TPersonIndex &index = PersonIndex();
        // Taken before the move, because the index needs the person after the list has become its
        // owner.
        TQOR_User *added = user.get();
        users.Add(std::move(user));
        index.Appended(added);
    };
    kind.update = [&](TQOR_User &stored, const TQOR_User &user) {
        const bool changed = stored.MergeFrom(user);
        // The merge may have changed the name or online id. Without the refresh, later rows would
        // still find this person under its old name and miss it under the new one.
        PersonIndex().Refresh(&stored);
        return changed;
    };
    kind.remove = [&](TQOR_User &stored, TNoParent *) {
        // The registrations go first and add themselves to Deleted, so this callback returns 1 for
        // the person alone. Deleting a person with three registrations raises Deleted by 4.
        DeleteUserAdds(stored);
        stored.Delete();
        TPersonIndex &index = PersonIndex();
        index.Removed(&stored);
        RetireFrom(users, &stored);
        return 1;
    };
    kind.storeOnlyWhenChanged = true;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

void TImportBaseFile::DeleteUserAdds(TQOR_User &user)
{
    // A person loaded without its registrations (a hidden one) has them
    // read first, so that none is left behind without its person.
    user.LoadPilots();
    // Takes the last registration each time and asks for the count again, since RemovePilot
    // shortens the list being walked.
    while (user.GetPilotCount() > 0) {
        TQOR_UserAdds *registration = user.GetPilot(user.GetPilotCount() - 1);
        registration->Delete();
        user.RemovePilot(registration);
        Retire(registration);
        ++Deleted;
    }
}

// The user key must already be that of the stored person, so the person has to be merged first and
// the source's key replaced by the new one. Within a person, the section alone identifies a
// registration.
uint32_t TImportBaseFile::MergeUserAdds(std::unique_ptr<TQOR_UserAdds> imported, int flags)
{
    TMergeKind<TQOR_UserAdds, TQOR_User> kind;
    // The registration's person (the stored one its user key names); a
    // registration without one has nothing to belong to.
    kind.parent = [&](const TQOR_UserAdds &registration) -> TQOR_User * {
        if (registration.GetUserId() == 0)
            return nullptr;
        TQOR_User *user = PersonIndex().FirstWithKey(registration.GetUserId());
        // Loaded before the match: with an empty list the stored registrations would go unseen and
        // each imported one would be inserted again.
        if (user && !user->PilotsLoaded())
            user->LoadPilots();
        return user;
    };
    kind.match = [](const TQOR_UserAdds &registration, TQOR_User *user) {
        return user->FindPilotOfSection(registration.GetSectionId());
    };
    // A new registration whose source chose no frequency slot starts with
    // none, as one made in the program does; it must not take slot 1, which
    // reads as a frequency of 00.000 and stands as a frequency conflict in
    // every group.
    kind.prepareInsert = [](TQOR_UserAdds &registration, TQOR_User *) {
        if (registration.GetActiveFrequency() == 0)
            registration.SetActiveFrequency(ActiveFrequency::kNone);
    };
    kind.add = [](std::unique_ptr<TQOR_UserAdds> registration, TQOR_User *user) {
        user->AddPilot(std::move(registration));
    };
    kind.update = [](TQOR_UserAdds &stored, const TQOR_UserAdds &registration) {
        return stored.MergeFrom(registration, true);
    };
    kind.remove = [&](TQOR_UserAdds &stored, TQOR_User *user) {
        stored.Delete();
        user->RemovePilot(&stored);
        Retire(&stored);
        return 1;
    };
    kind.storeOnlyWhenChanged = true;
    // An active frequency outside 1 to 5 names no slot: it leaves the
    // stored registration's choice alone (the update takes only values
    // other than 0) and gives a new one none.
    if (imported && imported->GetActiveFrequency() > ActiveFrequency::kNone)
        imported->SetActiveFrequency(0);
    // Without a section a new registration is not stored.
    if (imported && imported->GetSectionId() == 0)
        flags &= ~MergeFlag::kInsert;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// Gives an age only if the option to update age groups is on and the birthday is usable. The age
// is the difference of calendar years: someone born on the last day of 2010 counts as 14
// throughout 2024.
std::optional<uint16_t> TImportBaseFile::AgeForGroups(const TQOR_User &user) const
{
    if (!m_services.Parameter || !m_services.Parameter->ImportUpdateAgeGroup)
        return std::nullopt;
    const QDateTime &birthday = user.GetBirthday();
    if (IsNoDate(birthday))
        return std::nullopt;
    // A birthday in the future wraps round to a large age.
    const uint16_t age = uint16_t(WallClockNow().date().year() - birthday.date().year());
    // Also catches the wrapped values: a birthday next year gives -1, which becomes 65535 as an
    // unsigned 16-bit number. 99 is the highest age let through.
    if (age >= 100)
        return std::nullopt;
    return age;
}

// Works on stored registrations, so it is meant for after the merge of the person's registrations.
// An unknown person or an unusable age changes nothing, and a registration whose section is
// unknown keeps its group.
void TImportBaseFile::UpdateAgeGroups(uint32_t userKey)
{
    TQOR_User *user = PersonIndex().FirstWithKey(userKey);
    if (!user)
        return;
    const std::optional<uint16_t> age = AgeForGroups(*user);
    if (!age)
        return;
    const TQOR_SectionList &sections = m_services.MasterData->Sections();
    for (int i = 0; i < user->GetPilotCount(); ++i) {
        TQOR_UserAdds &registration = *user->GetPilot(i);
        const TQOR_Section *section = sections.FindByKey(registration.GetSectionId());
        if (!section)
            continue;
        const uint8_t group = AgeGroupOf(*age, *section);
        // Registrations already in the right group are not written again.
        if (registration.GetAgeGroup() == group)
            continue;
        registration.SetAgeGroup(group);
        registration.Update();
    }
}

// Works on a registration that is not stored yet, so that its insert already carries the age group
// and no second write is needed. A later UpdateAgeGroups then finds the same value and leaves the
// row alone.
void TImportBaseFile::PresetAgeGroup(TQOR_UserAdds &registration)
{
    TQOR_User *user = PersonIndex().FirstWithKey(registration.GetUserId());
    // A stored registration is merged as it comes; the update of the age
    // groups that follows deals with it.
    if (!user || user->FindPilotOfSection(registration.GetSectionId()))
        return;
    const TQOR_Section *section = m_services.MasterData->Sections().FindByKey(registration.GetSectionId());
    if (!section)
        return;
    // Without a usable age the group the source gave stays in place.
    if (const std::optional<uint16_t> age = AgeForGroups(*user))
        registration.SetAgeGroup(AgeGroupOf(*age, *section));
}

// ---- Clubs, teams, countries, associations ----------------------------------------------

uint32_t TImportBaseFile::MergeTeam(std::unique_ptr<TQOR_Team> imported, int flags)
{
    TQOR_TeamList &teams = m_services.MasterData->Teams();
    TMergeKind<TQOR_Team> kind;
    kind.match = [&](const TQOR_Team &team, TNoParent *) { return teams.FindByName(team); };
    kind.add = [&](std::unique_ptr<TQOR_Team> team, TNoParent *) { teams.Add(std::move(team)); };
    // The common pattern of the simpler kinds: storeOnlyWhenChanged stays false, so the value
    // returned here decides nothing and each matched row is written.
    kind.update = [](TQOR_Team &stored, const TQOR_Team &team) {
        stored.MergeFrom(team);
        return true;
    };
    kind.remove = [&](TQOR_Team &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(teams, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeClub(std::unique_ptr<TQOR_Club> imported, int flags)
{
    TQOR_ClubList &clubs = m_services.MasterData->Clubs();
    TMergeKind<TQOR_Club> kind;
    // Clubs are known by their initial. One without an initial would be
    // added again by every pass over the same rows (an archive's master data
    // are read up to three times in one run): such a club matches a stored
    // club without initial of the same name.
    kind.match = [&](const TQOR_Club &club, TNoParent *) -> TQOR_Club * {
        // With an initial given, the initial alone decides; a stored club of the same name but
        // another initial is not a match.
        if (!TrimText(club.GetInitial()).isEmpty())
            return clubs.FindByInitial(club);
        const QString name = TrimText(club.GetClubName());
        // A club with neither initial nor name matches nothing, so it is a new row for the flags
        // to decide on.
        if (name.isEmpty())
            return nullptr;
        // A club added from a name alone took that name as its initial too.
        return clubs.FindFirst([&name](const TQOR_Club &item) {
            const QString initial = TrimText(item.GetInitial());
            // Covers both states a club can be in after an earlier pass. Imported as "RC Nord"
            // without an initial, it was stored with "RC Nord" as its initial too; the second pass
            // finds it through initial == name instead of adding it again.
            return (initial.isEmpty() || initial == name) && TrimText(item.GetClubName()) == name;
        });
    };
    // A new club that the source names by one text only (initial or name)
    // takes that text for both: the program finds clubs by their initial,
    // and lists and reports print their name.
    kind.prepareInsert = [](TQOR_Club &club, TNoParent *) {
        const QString initial = TrimText(club.GetInitial());
        const QString name = TrimText(club.GetClubName());
        // If both texts are empty or both are given, neither branch applies and the club is stored
        // as it came.
        if (name.isEmpty() && !initial.isEmpty())
            club.SetName(club.GetInitial());
        else if (initial.isEmpty() && !name.isEmpty())
            club.SetInitial(club.GetClubName());
    };
    kind.add = [&](std::unique_ptr<TQOR_Club> club, TNoParent *) { clubs.Add(std::move(club)); };
    kind.update = [](TQOR_Club &stored, const TQOR_Club &club) { return stored.MergeFrom(club); };
    kind.remove = [&](TQOR_Club &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(clubs, &stored);
        return 1;
    };
    kind.storeOnlyWhenChanged = true;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeCountry(std::unique_ptr<TQOR_Country> imported, int flags)
{
    TQOR_CountryList &countries = m_services.MasterData->Countries();
    TMergeKind<TQOR_Country> kind;
    kind.match = [&](const TQOR_Country &country, TNoParent *) { return countries.FindByName(country); };
    kind.add = [&](std::unique_ptr<TQOR_Country> country, TNoParent *) { countries.Add(std::move(country)); };
    kind.update = [](TQOR_Country &stored, const TQOR_Country &country) {
        stored.MergeFrom(country);
        return true;
    };
    kind.remove = [&](TQOR_Country &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(countries, &stored);
        return 1;
    };
    kind.takesSyncKey = false;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeBlock(std::unique_ptr<TQOR_Block> imported, int flags)
{
    TQOR_BlockList &blocks = m_services.MasterData->Blocks();
    TMergeKind<TQOR_Block> kind;
    kind.match = [&](const TQOR_Block &block, TNoParent *) { return blocks.FindByName(block); };
    kind.add = [&](std::unique_ptr<TQOR_Block> block, TNoParent *) { blocks.Add(std::move(block)); };
    kind.update = [](TQOR_Block &stored, const TQOR_Block &block) {
        stored.MergeFrom(block);
        return true;
    };
    kind.remove = [&](TQOR_Block &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(blocks, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeEventType(std::unique_ptr<TQOR_EventType> imported, int flags)
{
    TQOR_BlockList &blocks = m_services.MasterData->Blocks();
    TMergeKind<TQOR_EventType, TQOR_Block> kind;
    // The association id must already be the key of a stored block, so blocks are merged before
    // their event types; a type whose block is not found is counted as skipped.
    kind.parent = [&](const TQOR_EventType &type) { return blocks.FindByKey(type.GetAssociationId()); };
    kind.match = [](const TQOR_EventType &type, TQOR_Block *block) { return block->FindEventTypeByName(type); };
    kind.prepareInsert = [](TQOR_EventType &type, TQOR_Block *block) { type.SetAssociationId(block->GetKey()); };
    kind.add = [](std::unique_ptr<TQOR_EventType> type, TQOR_Block *block) {
        block->EventTypes().Add(std::move(type));
    };
    kind.update = [](TQOR_EventType &stored, const TQOR_EventType &type) {
        stored.AssignFrom(type);
        return true;
    };
    kind.remove = [&](TQOR_EventType &stored, TQOR_Block *block) {
        stored.Delete();
        RetireFrom(block->EventTypes(), &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Sections ---------------------------------------------------------------------------

uint32_t TImportBaseFile::MergeSection(std::unique_ptr<TQOR_Section> imported, int flags)
{
    TQOR_SectionList &sections = m_services.MasterData->Sections();
    // With a mapping set, the user's choice replaces the comparison of codes, and the imported
    // sync key is looked up as the source's section key.
    const TImportItemList *mapping = m_sectionMapping;
    TMergeKind<TQOR_Section> kind;
    kind.match = [&](const TQOR_Section &section, TNoParent *) -> TQOR_Section * {
        if (!mapping)
            return sections.FindSameCode(section);
        // The stored section the user chose for the archive's section.
        const TImportItem *item = mapping->FindBySourceKey(section.GetSyncKey());
        // If source section 7 was mapped to 12, the stored section with key 12 is the match. A
        // section without an item or with target 0 has no match, so it is inserted if the flags
        // allow it, even when a stored section has the same code.
        return item && item->TargetKey != 0 ? sections.FindByKey(item->TargetKey) : nullptr;
    };
    kind.add = [&](std::unique_ptr<TQOR_Section> section, TNoParent *) { sections.Add(std::move(section)); };
    kind.update = [&](TQOR_Section &stored, const TQOR_Section &section) {
        // A mapped section keeps its names and ages: only flags and rule.
        stored.MergeFrom(section, mapping != nullptr);
        return true;
    };
    kind.remove = [&](TQOR_Section &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(sections, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Rules and their schemes ------------------------------------------------------------

uint32_t TImportBaseFile::MergeRule(std::unique_ptr<TQOR_Rule> imported, int flags)
{
    TCore_MasterData &masterData = *m_services.MasterData;
    TQOR_RuleList &rules = masterData.Rules();
    TMergeKind<TQOR_Rule> kind;
    kind.match = [&](const TQOR_Rule &rule, TNoParent *) { return rules.FindByName(rule); };
    kind.add = [&](std::unique_ptr<TQOR_Rule> rule, TNoParent *) { rules.Add(std::move(rule)); };
    kind.update = [](TQOR_Rule &stored, const TQOR_Rule &rule) {
        stored.AssignFrom(rule);
        return true;
    };
    kind.remove = [&](TQOR_Rule &stored, TNoParent *) {
        // The schemes are looked up by this key, so they are dealt with while the rule is still
        // there, and the rule's own row goes after theirs.
        const uint32_t key = stored.GetKey();
        int deleted = 0;
        // The training, qualifying, final and championship schemes go with
        // the rule; its practice scheme stays.
        const auto dropScheme = [&](auto &list) {
            if (auto *scheme = list.FindByRule(key)) {
                scheme->Delete();
                RetireFrom(list, scheme);
                ++deleted;
            }
        };
        dropScheme(masterData.TrainingSchemes());
        dropScheme(masterData.HeatSchemes());
        dropScheme(masterData.FinalSchemes());
        dropScheme(masterData.ChampionshipSchemes());
        stored.Delete();
        // Sections bound to the rule let go of it.
        TQOR_SectionList &sections = masterData.Sections();
        for (int i = 0; i < sections.Count(); ++i) {
            // Sections hold the rule by pointer. Left set, that pointer would outlive the rule
            // once the retired entities are destroyed.
            if (sections.Item(i)->GetRule() == &stored)
                sections.Item(i)->SetRule(nullptr);
        }
        RetireFrom(rules, &stored);
        // The count covers the rule and the schemes really found: a rule with a training, a
        // qualifying and a final scheme gives 4. Sections that were untied do not count.
        return deleted + 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

namespace {

// The merge of the schemes of a rule: the scheme of the same rule matches;
// a new one becomes its rule's scheme of that kind.
template <class Scheme, class List, class Retirer>
TMergeKind<Scheme> RuleSchemeKind(List &list, TQOR_RuleList &rules, Retirer retire)
{
    // list and rules are captured by reference and must outlive the returned kind. The retiring
    // step is handed in as a callable because this is a free function without access to the
    // importer.
    TMergeKind<Scheme> kind;
    kind.match = [&list](const Scheme &scheme, TNoParent *) { return list.FindSameRule(scheme); };
    kind.add = [&list, &rules](std::unique_ptr<Scheme> scheme, TNoParent *) {
        Scheme *added = scheme.get();
        list.Add(std::move(scheme));
        // The rule id must already be the key of the stored rule. If no such rule is found, the
        // scheme is stored and listed all the same, but not tied to a rule.
        if (TQOR_Rule *rule = rules.FindByKey(added->GetRuleId()))
            SetRuleScheme(*rule, added);
    };
    kind.update = [](Scheme &stored, const Scheme &scheme) {
        stored.AssignFrom(scheme);
        return true;
    };
    kind.remove = [&list, &rules, retire](Scheme &stored, TNoParent *) {
        stored.Delete();
        if (TQOR_Rule *rule = rules.FindByKey(stored.GetRuleId())) {
            // The rule is untied only if it really points to the scheme being deleted, so another
            // scheme it has taken up meanwhile stays.
            if (RuleSchemeOf<Scheme>(*rule) == &stored)
                SetRuleScheme(*rule, static_cast<Scheme *>(nullptr));
        }
        retire(list, &stored);
        return 1;
    };
    return kind;
}

} // namespace

// Writes the five merges of rule schemes from one body. ListOf is the name of the master data
// accessor, and the scheme type selects the matching setter and getter of the rule.
#define QOR_RULE_SCHEME_MERGE(Method, Scheme, ListOf)                                                         \
    uint32_t TImportBaseFile::Method(std::unique_ptr<Scheme> imported, int flags)                              \
    {                                                                                                          \
        TCore_MasterData &masterData = *m_services.MasterData;                                                 \
        auto &list = masterData.ListOf();                                                                      \
        const auto kind = RuleSchemeKind<Scheme>(list, masterData.Rules(),                                     \
                                                 [this](auto &from, Scheme *scheme) { RetireFrom(from, scheme); }); \
        return MergeByKind(*this, std::move(imported), flags, kind);                                           \
    }

QOR_RULE_SCHEME_MERGE(MergeEScheme, TQOR_E_Scheme, PracticeSchemes)
QOR_RULE_SCHEME_MERGE(MergeTScheme, TQOR_T_Scheme, TrainingSchemes)
QOR_RULE_SCHEME_MERGE(MergeHScheme, TQOR_H_Scheme, HeatSchemes)
QOR_RULE_SCHEME_MERGE(MergeFScheme, TQOR_F_Scheme, FinalSchemes)
QOR_RULE_SCHEME_MERGE(MergeCHScheme, TQOR_CH_Scheme, ChampionshipSchemes)

#undef QOR_RULE_SCHEME_MERGE

uint32_t TImportBaseFile::MergePScheme(std::unique_ptr<TQOR_P_Scheme> imported, int flags)
{
    TQOR_P_SchemeList &schemes = m_services.MasterData->PointsSchemes();
    TMergeKind<TQOR_P_Scheme> kind;
    kind.match = [&](const TQOR_P_Scheme &scheme, TNoParent *) { return schemes.FindByName(scheme); };
    kind.add = [&](std::unique_ptr<TQOR_P_Scheme> scheme, TNoParent *) { schemes.Add(std::move(scheme)); };
    kind.update = [](TQOR_P_Scheme &stored, const TQOR_P_Scheme &scheme) {
        stored.AssignFrom(scheme);
        return true;
    };
    kind.remove = [&](TQOR_P_Scheme &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(schemes, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergePointItem(std::unique_ptr<TQOR_PointItem> imported, int flags)
{
    TQOR_P_SchemeList &schemes = m_services.MasterData->PointsSchemes();
    TMergeKind<TQOR_PointItem, TQOR_P_Scheme> kind;
    kind.parent = [&](const TQOR_PointItem &item) { return schemes.FindByKey(item.GetPointsId()); };
    // Within a points scheme the rank identifies an item, so an imported row for a stored rank
    // replaces that rank's values instead of adding a second one.
    kind.match = [](const TQOR_PointItem &item, TQOR_P_Scheme *scheme) { return scheme->Items().FindSameRank(item); };
    kind.prepareInsert = [](TQOR_PointItem &item, TQOR_P_Scheme *scheme) { item.SetPointsId(scheme->GetKey()); };
    kind.add = [](std::unique_ptr<TQOR_PointItem> item, TQOR_P_Scheme *scheme) {
        scheme->Items().Add(std::move(item));
    };
    kind.update = [](TQOR_PointItem &stored, const TQOR_PointItem &item) {
        stored.AssignFrom(item);
        return true;
    };
    kind.remove = [&](TQOR_PointItem &stored, TQOR_P_Scheme *scheme) {
        stored.Delete();
        RetireFrom(scheme->Items(), &stored);
        return 1;
    };
    kind.takesSyncKey = false;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Transponder sets ---------------------------------------------------------------------

uint32_t TImportBaseFile::MergeTransponderSet(std::unique_ptr<TQOR_TransponderSet> imported, int flags)
{
    TQOR_TransponderSetList &sets = m_services.MasterData->TransponderSets();
    TMergeKind<TQOR_TransponderSet> kind;
    kind.match = [&](const TQOR_TransponderSet &set, TNoParent *) { return sets.FindByName(set); };
    kind.add = [&](std::unique_ptr<TQOR_TransponderSet> set, TNoParent *) { sets.Add(std::move(set)); };
    kind.update = [](TQOR_TransponderSet &stored, const TQOR_TransponderSet &set) {
        stored.MergeFrom(set);
        return true;
    };
    kind.remove = [&](TQOR_TransponderSet &stored, TNoParent *) {
        // Every series counts 11, whatever number of rows it held.
        const int series = stored.GetSerieCount();
        // The number of series was read just above because nothing is left to count after this
        // call.
        stored.DeleteAllSeries();
        stored.Delete();
        RetireFrom(sets, &stored);
        // A set with three series counts 1 + 11 * 3 = 34 deleted rows.
        return 1 + 11 * series;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeTransponderSerie(std::unique_ptr<TQOR_TransponderSerie> imported, int flags)
{
    TQOR_TransponderSetList &sets = m_services.MasterData->TransponderSets();
    TMergeKind<TQOR_TransponderSerie, TQOR_TransponderSet> kind;
    kind.parent = [&](const TQOR_TransponderSerie &serie) { return sets.FindByKey(serie.GetSetId()); };
    kind.match = [](const TQOR_TransponderSerie &serie, TQOR_TransponderSet *set) {
        return set->Series().FindByName(serie);
    };
    kind.prepareInsert = [](TQOR_TransponderSerie &serie, TQOR_TransponderSet *set) {
        serie.SetSetId(set->GetKey());
    };
    kind.add = [](std::unique_ptr<TQOR_TransponderSerie> serie, TQOR_TransponderSet *set) {
        set->AttachSerie(std::move(serie));
    };
    kind.update = [](TQOR_TransponderSerie &stored, const TQOR_TransponderSerie &serie) {
        stored.MergeFrom(serie);
        return true;
    };
    kind.remove = [](TQOR_TransponderSerie &stored, TQOR_TransponderSet *set) {
        // The set does the whole deletion, so there is no separate Delete or retiring here, and
        // stored must not be used afterwards.
        set->DeleteSerie(&stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeTransponder(std::unique_ptr<TQOR_Transponder> imported, int flags)
{
    TQOR_TransponderSetList &sets = m_services.MasterData->TransponderSets();
    TMergeKind<TQOR_Transponder, TQOR_TransponderSerie> kind;
    // The series is searched across the sets by its key alone; the set id in the imported row
    // plays no part in it.
    kind.parent = [&](const TQOR_Transponder &transponder) { return sets.FindSerie(transponder.GetSerieId()); };
    kind.match = [](const TQOR_Transponder &transponder, TQOR_TransponderSerie *serie) {
        return serie->Transponders().FindSame(transponder);
    };
    kind.prepareInsert = [](TQOR_Transponder &transponder, TQOR_TransponderSerie *serie) {
        // The set id is taken from the series found, so that the stored row agrees with its series
        // even if the source named another set.
        transponder.SetSetId(serie->GetSetId());
        transponder.SetSerieId(serie->GetKey());
    };
    kind.add = [](std::unique_ptr<TQOR_Transponder> transponder, TQOR_TransponderSerie *serie) {
        serie->AddTransponder(std::move(transponder));
    };
    kind.update = [](TQOR_Transponder &stored, const TQOR_Transponder &transponder) {
        stored.MergeFrom(transponder);
        return true;
    };
    kind.remove = [](TQOR_Transponder &stored, TQOR_TransponderSerie *serie) {
        // The row has to be gone before the list is read again, or it would come straight back.
        // The reload may drop the object behind stored, so nothing may touch it after that.
        stored.Delete();
        // The series' list is read again without the deleted row.
        serie->Reset();
        serie->LoadTransponders();
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Hosts, tracks, track schemes, frequencies ---------------------------------------------

void TImportBaseFile::DeleteTrackRecords(uint32_t trackKey)
{
    TQueryGuard query(*m_services.Engine);
    query->SetSQL(QStringLiteral("DELETE FROM \"record\" WHERE \"track_id\" = ?1"));
    query->Params().BindInt(1, trackKey);
    query->ExecSQL();
}

// Deletes a track with what hangs on it: first its scheme and its records, which refer to it by
// key, then the track itself. It also takes the track out of the host's list, so a caller that
// walks the list must go from the end.
void TImportBaseFile::DeleteTrackParts(TQOR_Host &host, TQOR_Track &track)
{
    TQOR_G_SchemeList &schemes = m_services.MasterData->TrackSchemes();
    const uint32_t key = track.GetKey();
    if (TQOR_G_Scheme *scheme = schemes.FindByTrack(key)) {
        scheme->Delete();
        // The track lets go of the scheme first, since the retired scheme is destroyed with the
        // next run.
        track.SetGScheme(nullptr);
        RetireFrom(schemes, scheme);
    }
    DeleteTrackRecords(key);
    track.Delete();
    RetireFrom(host.Tracks(), &track);
}

uint32_t TImportBaseFile::MergeHost(std::unique_ptr<TQOR_Host> imported, int flags)
{
    TQOR_HostList &hosts = m_services.MasterData->Hosts();
    TMergeKind<TQOR_Host> kind;
    kind.match = [&](const TQOR_Host &host, TNoParent *) { return hosts.FindByName(host); };
    kind.add = [&](std::unique_ptr<TQOR_Host> host, TNoParent *) { hosts.Add(std::move(host), false); };
    kind.update = [](TQOR_Host &stored, const TQOR_Host &host) {
        stored.MergeFrom(host);
        return true;
    };
    kind.remove = [&](TQOR_Host &stored, TNoParent *) {
        int deleted = 0;
        // Each track counts 3: its scheme, its records and itself.
        for (int i = stored.GetTrackCount() - 1; i >= 0; --i) {
            // Each call shortens the host's track list, which is why the loop runs from the last
            // index down to 0; counting up would skip tracks.
            DeleteTrackParts(stored, *stored.GetTrack(i));
            deleted += 3;
        }
        stored.Delete();
        RetireFrom(hosts, &stored);
        // A host with two tracks counts 2 * 3 + 1 = 7, whether or not each track had a scheme or
        // records.
        return deleted + 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeTrack(std::unique_ptr<TQOR_Track> imported, int flags)
{
    TQOR_HostList &hosts = m_services.MasterData->Hosts();
    TMergeKind<TQOR_Track, TQOR_Host> kind;
    kind.parent = [&](const TQOR_Track &track) { return hosts.FindByKey(track.GetHostId()); };
    kind.match = [](const TQOR_Track &track, TQOR_Host *host) { return host->FindTrackLike(track); };
    kind.prepareInsert = [](TQOR_Track &track, TQOR_Host *host) { track.SetHostId(host->GetKey()); };
    kind.add = [](std::unique_ptr<TQOR_Track> track, TQOR_Host *host) { host->AddTrack(std::move(track)); };
    kind.update = [](TQOR_Track &stored, const TQOR_Track &track) {
        stored.MergeFrom(track);
        return true;
    };
    kind.remove = [&](TQOR_Track &stored, TQOR_Host *host) {
        DeleteTrackParts(*host, stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeGScheme(std::unique_ptr<TQOR_G_Scheme> imported, int flags)
{
    TCore_MasterData &masterData = *m_services.MasterData;
    TQOR_G_SchemeList &schemes = masterData.TrackSchemes();
    TMergeKind<TQOR_G_Scheme> kind;
    kind.match = [&](const TQOR_G_Scheme &scheme, TNoParent *) { return schemes.FindSameTrack(scheme); };
    kind.add = [&](std::unique_ptr<TQOR_G_Scheme> scheme, TNoParent *) {
        TQOR_G_Scheme *added = scheme.get();
        schemes.Add(std::move(scheme));
        // Stored and listed even if the track is not found; the link from the track is then simply
        // left out. The track id must be the stored track's key.
        if (TQOR_Track *track = masterData.FindTrack(added->GetTrackId()))
            track->SetGScheme(added);
    };
    kind.update = [](TQOR_G_Scheme &stored, const TQOR_G_Scheme &scheme) {
        stored.MergeFrom(scheme);
        return true;
    };
    kind.remove = [&](TQOR_G_Scheme &stored, TNoParent *) {
        stored.Delete();
        if (TQOR_Track *track = masterData.FindTrack(stored.GetTrackId())) {
            // Checked so that a track which points to another scheme does not lose it.
            if (track->GetGScheme() == &stored)
                track->SetGScheme(nullptr);
        }
        RetireFrom(schemes, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeFrequency(std::unique_ptr<TQOR_Frequency> imported, int flags)
{
    TQOR_FrequencyList &frequencies = m_services.MasterData->Frequencies();
    TMergeKind<TQOR_Frequency> kind;
    // Only stored frequencies: the look-ups add unsaved ones for values
    // they meet.
    kind.match = [&](const TQOR_Frequency &frequency, TNoParent *) {
        const int32_t value = frequency.GetFrequency();
        // An unsaved frequency has key 0 and no row, so an update of it would have nothing to
        // write to; passing it over makes the imported one a new, stored frequency.
        return frequencies.FindFirst(
            [value](const TQOR_Frequency &item) { return item.GetKey() != 0 && item.GetFrequency() == value; });
    };
    kind.add = [&](std::unique_ptr<TQOR_Frequency> frequency, TNoParent *) { frequencies.Add(std::move(frequency)); };
    kind.update = [](TQOR_Frequency &stored, const TQOR_Frequency &frequency) {
        stored.MergeFrom(frequency);
        return true;
    };
    kind.remove = [&](TQOR_Frequency &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(frequencies, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeFrequencyLock(std::unique_ptr<TQOR_FrequencyLock> imported, int flags)
{
    TQOR_FrequencyLockList &locks = m_services.MasterData->FrequencyLocks();
    TMergeKind<TQOR_FrequencyLock> kind;
    kind.match = [&](const TQOR_FrequencyLock &lock, TNoParent *) {
        return locks.FindFirst([&lock](const TQOR_FrequencyLock &item) {
            // A lock is nothing but these three keys together, so they serve as its identity. They
            // must already be keys of the stored host, track and frequency.
            return item.GetHostId() == lock.GetHostId() && item.GetTrackId() == lock.GetTrackId()
                   && item.GetFrequencyId() == lock.GetFrequencyId();
        });
    };
    kind.add = [&](std::unique_ptr<TQOR_FrequencyLock> lock, TNoParent *) { locks.Add(std::move(lock)); };
    // The stored lock is stored again as it is.
    kind.update = [](TQOR_FrequencyLock &, const TQOR_FrequencyLock &) { return true; };
    kind.remove = [&](TQOR_FrequencyLock &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(locks, &stored);
        return 1;
    };
    kind.takesSyncKey = false;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Championships ------------------------------------------------------------------------

uint32_t TImportBaseFile::MergeChampionship(std::unique_ptr<TQOR_Championship> imported, int flags)
{
    TQOR_ChampionshipList &championships = m_services.MasterData->Championships();
    TMergeKind<TQOR_Championship> kind;
    kind.match = [&](const TQOR_Championship &championship, TNoParent *) {
        TQOR_Championship *stored = championships.FindSame(championship);
        // Done as part of the match, so the stored championship is complete before an update
        // assigns to it or a delete takes it away.
        if (stored)
            stored->EnsureLoaded(false);
        return stored;
    };
    kind.prepareInsert = [](TQOR_Championship &championship, TNoParent *) { championship.SetMarked(true); };
    kind.add = [&](std::unique_ptr<TQOR_Championship> championship, TNoParent *) {
        championships.Add(std::move(championship));
    };
    kind.update = [](TQOR_Championship &stored, const TQOR_Championship &championship) {
        stored.AssignFrom(championship);
        stored.SetMarked(true);
        return true;
    };
    kind.remove = [&](TQOR_Championship &stored, TNoParent *) {
        stored.Delete();
        RetireFrom(championships, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

namespace {

// A championship of the list with its events and standings loaded (a bare
// one would take every imported row for a new one).
TQOR_Championship *LoadedChampionship(TQOR_ChampionshipList &championships, uint32_t key)
{
    TQOR_Championship *championship = championships.FindByKey(key);
    if (championship)
        championship->EnsureLoaded(false);
    return championship;
}

} // namespace

uint32_t TImportBaseFile::MergeChampionshipEvent(std::unique_ptr<TQOR_CH_Event> imported, int flags)
{
    TQOR_ChampionshipList &championships = m_services.MasterData->Championships();
    TMergeKind<TQOR_CH_Event, TQOR_Championship> kind;
    kind.parent = [&](const TQOR_CH_Event &event) {
        return LoadedChampionship(championships, event.GetChampionshipId());
    };
    kind.match = [](const TQOR_CH_Event &event, TQOR_Championship *championship) {
        // The position within the championship identifies an event, so importing another event at
        // a taken position overwrites the stored one.
        return championship->Events().FindSamePosition(event);
    };
    kind.prepareInsert = [](TQOR_CH_Event &event, TQOR_Championship *championship) {
        event.SetChampionshipId(championship->GetKey());
    };
    kind.add = [](std::unique_ptr<TQOR_CH_Event> event, TQOR_Championship *championship) {
        championship->Events().Add(std::move(event));
    };
    kind.update = [](TQOR_CH_Event &stored, const TQOR_CH_Event &event) {
        stored.AssignFrom(event);
        return true;
    };
    kind.remove = [&](TQOR_CH_Event &stored, TQOR_Championship *championship) {
        stored.Delete();
        RetireFrom(championship->Events(), &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeChampionshipRank(std::unique_ptr<TQOR_CH_Rank> imported, int flags)
{
    TQOR_ChampionshipList &championships = m_services.MasterData->Championships();
    TMergeKind<TQOR_CH_Rank, TQOR_Championship> kind;
    kind.parent = [&](const TQOR_CH_Rank &rank) { return LoadedChampionship(championships, rank.GetChampionshipId()); };
    kind.match = [](const TQOR_CH_Rank &rank, TQOR_Championship *championship) {
        return championship->Standings().FindSameDriver(rank);
    };
    kind.prepareInsert = [](TQOR_CH_Rank &rank, TQOR_Championship *championship) {
        rank.SetChampionshipId(championship->GetKey());
    };
    kind.add = [](std::unique_ptr<TQOR_CH_Rank> rank, TQOR_Championship *championship) {
        championship->Standings().Add(std::move(rank));
    };
    kind.update = [](TQOR_CH_Rank &stored, const TQOR_CH_Rank &rank) {
        stored.AssignFrom(rank);
        return true;
    };
    kind.remove = [&](TQOR_CH_Rank &stored, TQOR_Championship *championship) {
        stored.Delete();
        // No other standing keeps sharing its position.
        TQOR_CH_RankList &standings = championship->Standings();
        for (int i = 0; i < standings.Count(); ++i) {
            // Cleared while the standing still exists: the others hold it by pointer, which would
            // lead nowhere once the retired entities are destroyed.
            if (standings.Item(i)->GetSharesPositionWith() == &stored)
                standings.Item(i)->ClearSharesPosition();
        }
        RetireFrom(standings, &stored);
        return 1;
    };
    return MergeByKind(*this, std::move(imported), flags, kind);
}

uint32_t TImportBaseFile::MergeChampionshipResult(std::unique_ptr<TQOR_CH_Result> imported, int flags)
{
    TQOR_ChampionshipList &championships = m_services.MasterData->Championships();
    TMergeKind<TQOR_CH_Result, TQOR_CH_Event> kind;
    // A result names just its championship event, so that event is searched for through the list
    // of championships by key.
    kind.parent = [&](const TQOR_CH_Result &result) { return championships.FindChampionshipEvent(result.GetChEventId()); };
    kind.match = [](const TQOR_CH_Result &result, TQOR_CH_Event *event) {
        return event->Results().FindSameDriver(result);
    };
    kind.prepareInsert = [](TQOR_CH_Result &result, TQOR_CH_Event *event) { result.SetChEventId(event->GetKey()); };
    kind.add = [](std::unique_ptr<TQOR_CH_Result> result, TQOR_CH_Event *event) {
        event->Results().Add(std::move(result));
    };
    kind.update = [](TQOR_CH_Result &stored, const TQOR_CH_Result &result) {
        stored.AssignFrom(result);
        return true;
    };
    kind.remove = [&](TQOR_CH_Result &stored, TQOR_CH_Event *event) {
        stored.Delete();
        RetireFrom(event->Results(), &stored);
        return 1;
    };
    kind.takesSyncKey = false;
    return MergeByKind(*this, std::move(imported), flags, kind);
}

// ---- Event helpers ------------------------------------------------------------------------

bool TImportBaseFile::EnsureEventLoaded()
{
    // Without an event that is not archived there is nothing to load, and the caller gets false.
    const TQOR_Event *event = m_services.MasterData->Events().FindFirstNotArchived();
    if (!event)
        return false;
    IImportHost *host = m_services.Host;
    if (!host)
        return false;
    // An event that is already open is kept, even if it is not the one found above; loading
    // another would replace what the user works on.
    if (host->OpenEventKey() != 0)
        return true;
    ShowLoadingEvent();
    return host->LoadEventByKey(event->GetKey());
}

// Takes out participants that came with an online id but were not placed in a group. Those without
// an online id and those already in a group stay. Sections without a rule, or with a rule type
// other than 0 and 1, are passed over, and without a race manager nothing happens.
void TImportBaseFile::RemoveUnplacedOnlineParticipants()
{
    if (!m_services.RaceManager)
        return;
    TRace_SectionManager &sections = m_services.RaceManager->GetSectionManager();
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        TQOR_Section *section = sections.GetSection(s);
        const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
        if (!rule || (rule->GetTypeIndex() != 0 && rule->GetTypeIndex() != 1))
            continue;
        TRace_ParticipantManager &participants = section->GetParticipantManager();
        // Runs from the end because RemoveParticipant takes entries out of the list being walked.
        for (int i = participants.GetCount() - 1; i >= 0; --i) {
            TQOR_UserAdds *registration = participants.GetParticipant(i);
            const TQOR_Participant *participant = registration ? registration->GetParticipant() : nullptr;
            if (!participant || participant->GetZovovId() == 0 || IsParticipantInGroups(registration, section))
                continue;
            // The registration owned the participant, so the pointer read above must not be used
            // from here on.
            registration->SetParticipant(nullptr);
            UpdateUserVisibility(registration);
            for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
                DeletePilotRecord(*registration, raceType, 0, 26);
            RemoveFromLinkedSection(*section, registration);
            // Its participant row goes too, so that the next load of the
            // event does not bring it back.
            participants.RemoveParticipant(registration, section->GetKey(), true);
        }
    }
}

// Tells whether the licence is looked for on the registration. Mode 1 says no, mode 3 leaves it to
// the section, and the other modes say yes. In mode 3 an unknown section counts as yes, the same
// as one that requires a licence.
bool TImportBaseFile::LicenceOnRegistration(uint32_t sectionKey) const
{
    switch (RaceServices().GetLicenceMode()) {
    case 1:
        return false;
    case 3: {
        const TQOR_Section *section = m_services.MasterData->Sections().FindByKey(sectionKey);
        return !section || section->GetLicRequired();
    }
    default:
        return true;
    }
}
