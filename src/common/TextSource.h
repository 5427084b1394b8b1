#pragma once
// Texts by numeric id, as a language supplies them.
//
// Declared here so that common units can look texts up without knowing the
// language classes, which sit higher up. A language answers for every id; a
// text it lacks comes back in the language's own stand-in form.

#include <QString>

class ITextSource {
public:
    virtual ~ITextSource() = default;
    virtual QString GetText(int id) const = 0;
};
