#pragma once
// The report template configurations (Config/Template/).
//
// For now the core only creates it; the templates, and reading them, come
// with the report engine.

class TReport_ConfigManager {
public:
    TReport_ConfigManager() = default;
    TReport_ConfigManager(const TReport_ConfigManager &) = delete;
    TReport_ConfigManager &operator=(const TReport_ConfigManager &) = delete;

    // Will load every template of Config/Template/; does nothing yet.
    void LoadAll() {}
};
