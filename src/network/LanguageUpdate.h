#pragma once
// The language-file update: language files that an installed language
// package brought are merged into the program's language files at start-up.
//
// For now no package can be installed, so there is never anything to apply.

#include <QString>

#include <functional>

class TCore_LanguageUpdate {
public:
    // splash: the splash screen's text line; may be empty.
    explicit TCore_LanguageUpdate(std::function<void(const QString &)> splash = {}) : m_splash(std::move(splash)) {}

    // True when a language file was updated (the languages are then read
    // anew).
    bool ApplyUpdates() { return false; }

private:
    std::function<void(const QString &)> m_splash;
};
