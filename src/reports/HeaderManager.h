#pragma once
// The header fields of the report pages (Config/Report/Header.ini).
//
// For now the core only creates it; the fields, and reading them, come with
// the report engine.

class TReport_HeaderManager {
public:
    TReport_HeaderManager() = default;
    TReport_HeaderManager(const TReport_HeaderManager &) = delete;
    TReport_HeaderManager &operator=(const TReport_HeaderManager &) = delete;

    // Will read Config/Report/Header.ini; does nothing yet.
    void Load() {}
};
