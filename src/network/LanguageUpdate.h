#pragma once
// The language-file update: language files that an installed language
// package brought are merged into the program's language files at start-up.
//
// For now no package can be installed, so there is never anything to apply.

class TCore_LanguageUpdate {
public:
    // True when a language file was updated (the languages are then read
    // anew); never yet.
    bool ApplyUpdates() { return false; }
};
