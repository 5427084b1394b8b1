#pragma once
// The style sheets of the reports (Config/StyleSheets/).
//
// For now the core only creates it; reading the style sheets and writing
// their CSS files come with the report engine.

class TCore_StyleSheetManager {
public:
    TCore_StyleSheetManager() = default;
    TCore_StyleSheetManager(const TCore_StyleSheetManager &) = delete;
    TCore_StyleSheetManager &operator=(const TCore_StyleSheetManager &) = delete;

    // Will load every style sheet of Config/StyleSheets/; does nothing yet.
    void LoadAll() {}
};
