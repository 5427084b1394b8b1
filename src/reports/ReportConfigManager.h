#pragma once
// The report template configurations (Config/Template/).
//
// For now the core only creates and loads it; the templates come with the
// report engine.

class TReport_ConfigManager {
public:
    TReport_ConfigManager() = default;
    TReport_ConfigManager(const TReport_ConfigManager &) = delete;
    TReport_ConfigManager &operator=(const TReport_ConfigManager &) = delete;

    // Loads every template of Config/Template/.
    void LoadAll() {}
};
