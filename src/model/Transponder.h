#pragma once
// Club transponder sets: a set (table `transponder_set`) is made of series
// (table `transponder_serie`), a series of transponders (table
// `transponder`), each with the code the decoder reports, its position in
// the series and the car number it stands for. None of them writes audit
// lines.

#include "database/BaseObject.h"

#include <QString>

#include <cstdint>
#include <memory>

class TQOR_Transponder : public TBaseObject {
public:
    explicit TQOR_Transponder(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    // Copies sync_key, set, series, position, code and car number, empty
    // values included.
    void MergeFrom(const TQOR_Transponder &imported);

    uint32_t GetSetId() const { return m_setId; }
    void SetSetId(uint32_t key) { m_setId = key; }
    uint32_t GetSerieId() const { return m_serieId; }
    void SetSerieId(uint32_t key) { m_serieId = key; }
    uint8_t GetTxNr() const { return m_txNr; }
    void SetTxNr(uint8_t position) { m_txNr = position; }
    const QString &GetTxNumber() const { return m_txNumber; }
    void SetTxNumber(const QString &code) { m_txNumber = code; }
    uint16_t GetCarNumber() const { return m_carNumber; }
    void SetCarNumber(uint16_t number) { m_carNumber = number; }

private:
    uint32_t m_setId{};
    uint32_t m_serieId{};
    uint8_t m_txNr{};
    QString m_txNumber;
    uint16_t m_carNumber{};
};

// The transponders of one series, by position.
class TQOR_TransponderList : public TBaseListOf<TQOR_Transponder> {
public:
    using TBaseListOf::TBaseListOf;
    // Ascending by position; equal positions keep their order.
    void Sort() override;
    // Appends the transponders of the series (0: of every series), then sorts.
    void LoadBySerie(uint32_t serieKey);
    // The first transponder with the same set, series and position.
    TQOR_Transponder *FindSame(const TQOR_Transponder &transponder) const;
};

class TQOR_TransponderSerie : public TBaseObject {
public:
    explicit TQOR_TransponderSerie(TNexus_ServerEngine &engine)
        : TBaseObject(engine, Columns()), m_transponders(engine) { Clear(); }
    static const TColumnMap &Columns();
    // Frees the transponders; the series' own fields stay.
    void Reset() override { m_transponders.ClearAndFree(); }

    void LoadTransponders() { m_transponders.LoadBySerie(GetKey()); }
    // Takes the transponder into the series (its set and series keys set
    // from the series); returns its index, -1 for none.
    int AddTransponder(std::unique_ptr<TQOR_Transponder> transponder);
    int GetTransponderCount() const { return m_transponders.Count(); }
    TQOR_Transponder *GetTransponder(int index) const { return m_transponders.Get(index); }
    const TQOR_TransponderList &Transponders() const { return m_transponders; }
    // Whether a transponder's code equals the code exactly.
    bool ContainsNumber(const QString &code) const;
    // Copies sync_key and name.
    void MergeFrom(const TQOR_TransponderSerie &imported);

    uint32_t GetSetId() const { return m_setId; }
    void SetSetId(uint32_t key) { m_setId = key; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }

private:
    uint32_t m_setId{};
    QString m_name;
    TQOR_TransponderList m_transponders;
};

// The series of one set, by name.
class TQOR_TransponderSerieList : public TBaseListOf<TQOR_TransponderSerie> {
public:
    using TBaseListOf::TBaseListOf;
    // Ascending by name, ignoring letter case.
    void Sort() override;
    // Appends the series of the set (0: of every set) with their
    // transponders, then sorts.
    void LoadBySet(uint32_t setKey);
    // The first series whose name equals the given series' name exactly.
    TQOR_TransponderSerie *FindByName(const TQOR_TransponderSerie &serie) const;
};

class TQOR_TransponderSet : public TBaseObject {
public:
    explicit TQOR_TransponderSet(TNexus_ServerEngine &engine)
        : TBaseObject(engine, Columns()), m_series(engine) { Clear(); }
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    void LoadSeries() { m_series.LoadBySet(GetKey()); }
    // Loads the series again and, when the set's row is still there, its
    // sync_key, name and lock. A set whose row is gone keeps its name.
    void Reload();

    int GetSerieCount() const { return m_series.Count(); }
    TQOR_TransponderSerie *GetSerie(int index) const { return m_series.Get(index); }
    const TQOR_TransponderSerieList &Series() const { return m_series; }
    TQOR_TransponderSerieList &Series() { return m_series; }
    // Takes the series into the set under its own name; -1 for none.
    int AttachSerie(std::unique_ptr<TQOR_TransponderSerie> serie);
    // Takes the series into the set, named by the pattern filled with the
    // number of series + 1 (the pattern is never read as a format beyond its
    // placeholders); -1 for none.
    int AddSerie(std::unique_ptr<TQOR_TransponderSerie> serie, const QString &namePattern);
    // Deletes the series' transponder rows, then its row, then frees it; all
    // in one transaction.
    void DeleteSerie(TQOR_TransponderSerie *serie);
    // Every series, last to first, in one transaction.
    void DeleteAllSeries();

    // Whether a series, and the key of the first series, whose name equals
    // the name (both trimmed) or whose sync_key is the given one; key 0 for
    // none.
    bool HasSerieNamed(const QString &name) const { return SerieNamed(name) != nullptr; }
    bool HasSerieWithSyncKey(int32_t syncKey) const { return SerieWithSyncKey(syncKey) != nullptr; }
    uint32_t FindSerieKeyByName(const QString &name) const;
    uint32_t FindSerieKeyBySyncKey(int32_t syncKey) const;
    bool ContainsTransponderNumber(const QString &code) const;
    // True for an empty filter, else whether the upper-cased set name holds
    // the upper-cased filter.
    bool MatchesFilter(const QString &filter) const;
    // Copies sync_key and name.
    void MergeFrom(const TQOR_TransponderSet &imported);
    // The car number of the first series whose transponder of that code
    // stands for a number other than 0; 0 when none does.
    uint16_t FindCarNumber(const QString &code) const;

    const QString &GetSetName() const { return m_setName; }
    void SetSetName(const QString &name) { m_setName = name; }

private:
    void DeleteSerieRows(TQOR_TransponderSerie &serie);
    TQOR_TransponderSerie *SerieNamed(const QString &name) const;
    TQOR_TransponderSerie *SerieWithSyncKey(int32_t syncKey) const;

    QString m_setName;
    TQOR_TransponderSerieList m_series;
};

// The transponder sets of the master data, by name.
class TQOR_TransponderSetList : public TBaseListOf<TQOR_TransponderSet> {
public:
    using TBaseListOf::TBaseListOf;
    // Ascending by set name, ignoring letter case.
    void Sort() override;
    // Appends every set with its series and transponders, then sorts.
    void LoadAll();
    // The first set whose name equals the given set's name exactly.
    TQOR_TransponderSet *FindByName(const TQOR_TransponderSet &set) const;
    // The series with that key in any set.
    TQOR_TransponderSerie *FindSerie(uint32_t key) const;
    // sync_key 0 on every series, in memory and in the database.
    void ClearSerieSyncKeys();
};
