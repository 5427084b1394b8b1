#pragma once
// Settings tables: the keys of an INI settings file as one table of section,
// key, member and default, from which a settings class sets its defaults,
// loads and saves.
//
// The table's order is the order in which saving writes the keys, so a new
// file gets its sections and keys in that order; an existing file keeps its
// own order, its unknown keys and its comments (TIniFile). A key is read and
// written, only read (the user edits it in the file) or only written (the
// program's fixed values, written for older readers). Reading uses the
// entry's default for a missing or unreadable value, never the value the
// object held before, so loading twice gives the same result. A text is read
// and written without the blanks at its ends, unless its entry is marked
// Untrimmed: then the blanks are part of the value (a separator " : ", a tab
// as delimiter) and survive loading and saving.
//
//   const TIniTable<TCore_Parameter> &Table() {
//       using namespace IniTable;
//       using P = TCore_Parameter;
//       static const TIniTable<P> table{
//           Bool("Backup", "Enabled", &P::BackupEnabled, false, TIniUse::WriteOnly),
//           Int("Backup", "Count", &P::BackupCount, 10),     // uint16_t: 70000 reads as 10
//           Text("Directory", "Report", &P::ReportDirectory, QStringLiteral("C:\\Reports")),
//           Text("Format", "TimeSeparator", &P::TimeSeparator, QStringLiteral(":")).Untrimmed(),
//           Within(&P::PublisherInterface, InterfaceKeys("Publisher Interface", 30000, 10)),
//       };
//       return table;
//   }
//   Table().SetDefaults(*this); Table().Read(*this, ini); Table().Write(*this, ini);
//
// Main thread only, like the settings classes.

#include "common/IniFile.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

enum class TIniUse : uint8_t {
    ReadWrite,
    ReadOnly,  // read at load, never written
    WriteOnly, // written at save, never read
};

// Where a key stands in the file, and how its text is kept.
struct TIniKey {
    QString section;
    QString key;
    // The blanks at the ends of the text are part of the value.
    bool untrimmed = false;

    // The key's text (its default when missing), with or without the blanks
    // at its ends as the key keeps them.
    QString ReadText(const TIniFile &ini, const QString &defaultValue) const
    {
        return untrimmed ? ini.ReadStringUntrimmed(section, key, defaultValue)
                         : ini.ReadString(section, key, defaultValue);
    }
    void WriteText(TIniFile &ini, const QString &value) const
    {
        if (untrimmed)
            ini.WriteStringUntrimmed(section, key, value);
        else
            ini.WriteString(section, key, value);
    }
};

// One key of a settings table over the class Owner.
template <class Owner>
struct TIniEntry : TIniKey {
    TIniUse use = TIniUse::ReadWrite;
    // Read before every other key (see TIniTable::Read).
    bool early = false;
    std::function<void(Owner &)> setDefault;
    std::function<void(Owner &, const TIniFile &, const TIniKey &)> read;
    std::function<void(const Owner &, TIniFile &, const TIniKey &)> write;

    bool IsRead() const { return use != TIniUse::WriteOnly; }
    bool IsWritten() const { return use != TIniUse::ReadOnly; }
    // The same entry, read before the others.
    TIniEntry ReadEarly() &&
    {
        early = true;
        return std::move(*this);
    }
    // The same entry, its text kept with the blanks at its ends.
    TIniEntry Untrimmed() &&
    {
        untrimmed = true;
        return std::move(*this);
    }
};

template <class Owner>
class TIniTable {
public:
    // One entry, or several (those of Within).
    struct TItems {
        TItems(TIniEntry<Owner> entry) { entries.push_back(std::move(entry)); }
        TItems(std::vector<TIniEntry<Owner>> list) : entries(std::move(list)) {}
        std::vector<TIniEntry<Owner>> entries;
    };

    TIniTable(std::initializer_list<TItems> items)
    {
        for (const TItems &item : items)
            entries_.insert(entries_.end(), item.entries.begin(), item.entries.end());
    }
    TIniTable(const TIniTable &) = delete;
    TIniTable &operator=(const TIniTable &) = delete;

    const std::vector<TIniEntry<Owner>> &Entries() const { return entries_; }

    // Every member to its default.
    void SetDefaults(Owner &owner) const
    {
        for (const TIniEntry<Owner> &entry : entries_)
            entry.setDefault(owner);
    }

    // Every key that is read: first those marked early, then afterEarly
    // (when given), then the others.
    void Read(Owner &owner, const TIniFile &ini, const std::function<void()> &afterEarly = {}) const
    {
        ReadWhere(owner, ini, true);
        if (afterEarly)
            afterEarly();
        ReadWhere(owner, ini, false);
    }

    // Every key that is written, in table order.
    void Write(const Owner &owner, TIniFile &ini) const
    {
        for (const TIniEntry<Owner> &entry : entries_) {
            if (entry.IsWritten())
                entry.write(owner, ini, entry);
        }
    }

private:
    void ReadWhere(Owner &owner, const TIniFile &ini, bool early) const
    {
        for (const TIniEntry<Owner> &entry : entries_) {
            if (entry.IsRead() && entry.early == early)
                entry.read(owner, ini, entry);
        }
    }

    std::vector<TIniEntry<Owner>> entries_;
};

namespace IniTable {

namespace Detail {

template <class Owner, class T>
TIniEntry<Owner> Entry(const char *section, const char *key, T Owner::*member, T defaultValue, TIniUse use)
{
    TIniEntry<Owner> entry;
    entry.section = QString::fromLatin1(section);
    entry.key = QString::fromLatin1(key);
    entry.use = use;
    entry.setDefault = [member, defaultValue](Owner &owner) { owner.*member = defaultValue; };
    return entry;
}

// An entry that reads the member with readValue(ini, key, default) and
// writes it with writeValue(ini, key, value).
template <class Owner, class T, class ReadValue, class WriteValue>
TIniEntry<Owner> Plain(const char *section, const char *key, T Owner::*member, T defaultValue, TIniUse use,
                       ReadValue readValue, WriteValue writeValue)
{
    TIniEntry<Owner> entry = Entry(section, key, member, defaultValue, use);
    entry.read = [member, defaultValue, readValue](Owner &owner, const TIniFile &ini, const TIniKey &k) {
        owner.*member = readValue(ini, k, defaultValue);
    };
    entry.write = [member, writeValue](const Owner &owner, TIniFile &ini, const TIniKey &k) {
        writeValue(ini, k, owner.*member);
    };
    return entry;
}

} // namespace Detail

// A value of a type the kinds below do not cover (a time, a colour):
// readValue(ini, key, default) reads it, writeValue(ini, key, value) writes
// it.
template <class Owner, class T, class ReadValue, class WriteValue>
TIniEntry<Owner> Custom(const char *section, const char *key, T Owner::*member, std::type_identity_t<T> defaultValue,
                        ReadValue readValue, WriteValue writeValue, TIniUse use = TIniUse::ReadWrite)
{
    return Detail::Plain(section, key, member, T(defaultValue), use, readValue, writeValue);
}

// A whole number: decimal in the file. A value that is no number, or that
// does not fit the member (an 8-bit member reading 300), reads as the
// default.
template <class Owner, class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
TIniEntry<Owner> Int(const char *section, const char *key, T Owner::*member, std::type_identity_t<T> defaultValue,
                     TIniUse use = TIniUse::ReadWrite)
{
    static_assert(sizeof(T) <= sizeof(int), "the file holds 32-bit numbers");
    return Detail::Plain(
        section, key, member, defaultValue, use,
        [](const TIniFile &ini, const TIniKey &k, T fallback) {
            const int value = ini.ReadInteger(k.section, k.key, int(fallback));
            const bool fits = value >= static_cast<long long>(std::numeric_limits<T>::min())
                              && value <= static_cast<long long>(std::numeric_limits<T>::max());
            return fits ? T(value) : fallback;
        },
        [](TIniFile &ini, const TIniKey &k, T value) { ini.WriteInteger(k.section, k.key, int(value)); });
}

// A boolean: written "1" or "0"; read as any number (not 0 is true) or as
// the program's true and false words; anything else reads as the default.
template <class Owner>
TIniEntry<Owner> Bool(const char *section, const char *key, bool Owner::*member, bool defaultValue,
                      TIniUse use = TIniUse::ReadWrite)
{
    return Detail::Plain(
        section, key, member, defaultValue, use,
        [](const TIniFile &ini, const TIniKey &k, bool fallback) { return ini.ReadBool(k.section, k.key, fallback); },
        [](TIniFile &ini, const TIniKey &k, bool value) { ini.WriteBool(k.section, k.key, value); });
}

// A text, as the file holds it: without the blanks at its ends, or with them
// for an entry marked Untrimmed.
template <class Owner>
TIniEntry<Owner> Text(const char *section, const char *key, QString Owner::*member, const QString &defaultValue,
                      TIniUse use = TIniUse::ReadWrite)
{
    return Detail::Plain(
        section, key, member, defaultValue, use,
        [](const TIniFile &ini, const TIniKey &k, const QString &fallback) { return k.ReadText(ini, fallback); },
        [](TIniFile &ini, const TIniKey &k, const QString &value) { k.WriteText(ini, value); });
}

// A text stored in another form: toFile turns the member's value into the
// file's text, fromFile the file's text (empty for a missing key) back.
template <class Owner>
TIniEntry<Owner> Converted(const char *section, const char *key, QString Owner::*member,
                           std::function<QString(const Owner &, const QString &)> toFile,
                           std::function<QString(const Owner &, const QString &)> fromFile)
{
    TIniEntry<Owner> entry = Detail::Entry(section, key, member, QString(), TIniUse::ReadWrite);
    entry.read = [member, fromFile](Owner &owner, const TIniFile &ini, const TIniKey &k) {
        owner.*member = fromFile(owner, k.ReadText(ini, QString()));
    };
    entry.write = [member, toFile](const Owner &owner, TIniFile &ini, const TIniKey &k) {
        k.WriteText(ini, toFile(owner, owner.*member));
    };
    return entry;
}

// Entries of a part (a struct member of the owner) as entries of the owner.
template <class Owner, class Part>
std::vector<TIniEntry<Owner>> Within(Part Owner::*part, const std::vector<TIniEntry<Part>> &entries)
{
    std::vector<TIniEntry<Owner>> lifted;
    for (const TIniEntry<Part> &e : entries) {
        TIniEntry<Owner> entry;
        static_cast<TIniKey &>(entry) = e;
        entry.use = e.use;
        entry.early = e.early;
        entry.setDefault = [part, f = e.setDefault](Owner &owner) { f(owner.*part); };
        entry.read = [part, f = e.read](Owner &owner, const TIniFile &ini, const TIniKey &k) {
            f(owner.*part, ini, k);
        };
        entry.write = [part, f = e.write](const Owner &owner, TIniFile &ini, const TIniKey &k) {
            f(owner.*part, ini, k);
        };
        lifted.push_back(std::move(entry));
    }
    return lifted;
}

} // namespace IniTable
