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
    // Whether the language holds a text of its own for the id (GetText then
    // gives that text, not the stand-in form). A source that cannot tell
    // holds every text.
    virtual bool HasText(int id) const
    {
        (void)id;
        return true;
    }
};

// The text of the id from the source; the fallback without source, or when
// the source holds no text for the id or an empty one. Without a fallback
// (empty) the source's own form stands.
inline QString TextOr(const ITextSource *texts, int id, const QString &fallback)
{
    if (!texts)
        return fallback;
    if (fallback.isEmpty())
        return texts->GetText(id);
    QString text = texts->HasText(id) ? texts->GetText(id) : QString();
    return text.trimmed().isEmpty() ? fallback : text;
}

// Marks a text id written in the code: TextId(0x1075). Every id so marked must
// have an English text in Languages/Language_English.lng, which a test checks
// by scanning the sources for this call, so write ids through it whenever a
// text is looked up, set on a control or passed on.
constexpr int TextId(int id) {
    return id;
}
