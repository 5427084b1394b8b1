#pragma once

#include <memory>
#include <vector>

class TBaseObject;
class TColumnMap;
class TNexusQuery;
class TSqliteDb;
class TSqliteStatement;
struct TColumn;

// Puts values that do not come from a stored row into an entity the way a
// stored row is read: the values are bound as the parameters of a one-row
// select and the column map's own readers take them from its result, with
// the same conversions as loading from the table. The select is prepared
// once; each row binds, reads and resets it.
class TRowBinder {
public:
    // The columns (of the map) the select gives, in that order; the n-th is
    // parameter n + 1. The database only runs the select.
    TRowBinder(TSqliteDb &db, const TColumnMap &map, std::vector<const TColumn *> columns);
    ~TRowBinder();
    TRowBinder(const TRowBinder &) = delete;
    TRowBinder &operator=(const TRowBinder &) = delete;

    // The prepared statement, for binding the next row's values.
    TSqliteStatement &Statement();
    // Runs the select and sets the columns of the entity from it; the
    // statement is then reset (kept prepared, holding nothing).
    void Read(TBaseObject &entity);

private:
    const TColumnMap &m_map;
    std::vector<const TColumn *> m_columns;
    std::unique_ptr<TNexusQuery> m_query;
};
