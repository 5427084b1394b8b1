#pragma once
// The style sheets of the reports.
//
// Every file of Config/StyleSheets/ is a style sheet: an INI file with one
// section per CSS class (colours, font, borders, indent and line height).
// StyleSheet.ini is the default one, written out as qor.css; a template that
// has a style sheet of its own uses StyleSheet-<name>.ini, written out as
// <name>.css. The program writes the CSS files itself into
// Template/Layout/CSS/ (and a copy into the loaded event's report folder);
// the pages only link them by name.
//
// Main thread only.

#include <QString>

#include <memory>
#include <vector>

class IReport_Services;
class ITextSource;
class TIniFile;

// The title of the system messages of the style sheets.
inline constexpr char kStyleSheetManagerTitle[] = "StyleSheetManager";

// One CSS class of a style sheet. The style sheet editor changes the fields
// and sets Changed; saving or reverting the loader clears it again.
class TStyleSheet {
public:
    // Not stored: the editor changed a value since the last save or revert.
    bool Changed = false;
    // The INI section the class was read from and is written back to.
    QString SectionName;
    int TextKey = 0;
    int CategoryKey = 0;
    int GroupIndex = 0;
    int SortIndex = 0;
    QString ClassName;
    QString Color = QStringLiteral("black");
    // 0 normal, 1 bold; any other value writes no weight.
    int FontWeight = 0;
    // Points.
    int FontSize = 10;
    QString FontFamily = DefaultFontFamily();
    bool BorderTop = false;
    bool BorderBottom = false;
    bool BorderLeft = false;
    bool BorderRight = false;
    QString BackgroundColor = QStringLiteral("#FFFFFF");
    // Points.
    int TextIndent = 0;
    // Points.
    int LineHeight = 10;

    static QString DefaultFontFamily();

    // The class's CSS rule: thirteen lines, each ended by CR LF. Values come
    // from an editable file, so characters that could end the declaration or
    // the rule early (";", "{", "}", line breaks, comment marks, ...) are
    // left out of what is written.
    QString ToCss() const;

    // Captions of the class and of its group in the editor, in the program's
    // (GUI) language.
    QString GetCaption(const ITextSource &guiTexts) const;
    QString GetCategoryCaption(const ITextSource &guiTexts) const;

    // Reads every key of the section (missing keys give the defaults) /
    // writes every key into it.
    void ReadFrom(const TIniFile &ini, const QString &section);
    void WriteTo(TIniFile &ini) const;
};

// One style-sheet file with its classes, in group and sort order.
class TStyleSheetLoader {
public:
    explicit TStyleSheetLoader(IReport_Services &services);
    ~TStyleSheetLoader();
    TStyleSheetLoader(const TStyleSheetLoader &) = delete;
    TStyleSheetLoader &operator=(const TStyleSheetLoader &) = delete;

    // Remembers the path, reads every section as a class (appended in file
    // order), then sorts. False when the file exists but cannot be read
    // (the loader then holds no classes).
    bool Load(const QString &filePath);
    // Writes every changed class into its section and the whole file back
    // (UTF-16, replaced whole or not at all). On success the classes' marks
    // and the loader's changed flag are cleared; on failure (folder cannot be
    // made, full disk, read-only file) the failure is reported, nothing is
    // cleared, and the answer is false. Nothing changed: true, nothing
    // written.
    bool SaveChanged();
    // Reads every changed class again from its section and clears its mark
    // and the loader's flag; the order of the classes stays. False, with
    // nothing changed, when the file cannot be read.
    bool RevertChanged();

    int Count() const { return int(m_styles.size()); }
    // None beyond the end.
    TStyleSheet *GetStyle(int index) const;
    // By group index, then sort index; equal keys keep their order.
    void Sort();

    // "qor.css" for a file name without "-", else the part after the first
    // "-" with its ending changed to ".css" (StyleSheet-mini.ini: mini.css).
    QString GetCssFileName() const;
    static QString CssFileNameOf(const QString &filePath);

    const QString &FileName() const { return m_fileName; }

    // Set by the editor when it changes any class; cleared by a save or a
    // revert that succeeds.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // Appends a class (the loader owns it); for building a style sheet in
    // code.
    TStyleSheet *AddStyle(std::unique_ptr<TStyleSheet> style);

private:
    IReport_Services &m_services;
    QString m_fileName;
    std::vector<std::unique_ptr<TStyleSheet>> m_styles;
    bool m_changed = false;
};

// All style sheets of the program and the writer of their CSS files.
class TCore_StyleSheetManager {
public:
    explicit TCore_StyleSheetManager(IReport_Services &services);
    ~TCore_StyleSheetManager();
    TCore_StyleSheetManager(const TCore_StyleSheetManager &) = delete;
    TCore_StyleSheetManager &operator=(const TCore_StyleSheetManager &) = delete;

    // One loader per file of Config/StyleSheets/ (sub-folders not entered),
    // appended in listing order: StyleSheet.ini first, the others by name.
    // Hidden files (the leftovers of an interrupted write) are not style
    // sheets. A missing folder gives none.
    void LoadAll();

    // Creates a template's own style sheet for the CSS name ("abcdefg.css"):
    // when none is loaded for the name, copies StyleSheet.ini to
    // StyleSheet-abcdefg.ini, loads it, appends it and writes its CSS file.
    // Answers the loader of the name: the one found, the new one, or none
    // when the name is no plain file name or the copy failed (reported).
    TStyleSheetLoader *AddStyleSheet(const QString &cssName);

    // The style sheet a template is about to be switched to, made before the
    // switch: the loader of the CSS name with its CSS file in
    // Template/Layout/CSS/. A loaded one whose CSS file is missing has it
    // written again; otherwise the default is copied as by AddStyleSheet.
    // None when the style sheet or its CSS file cannot be made (reported or
    // logged as AddStyleSheet does); a copy whose CSS file could not be
    // written is taken back (no loader, no INI file), so that a failure
    // leaves nothing half made. A failed copy into the event's folder alone
    // is reported but does not count as a failure: the event's pages get the
    // CSS files again when its reports are built.
    TStyleSheetLoader *CreateOwnStyleSheet(const QString &cssName);

    // The first loader whose CSS file name equals the name exactly; none
    // when no loader has it.
    TStyleSheetLoader *FindByCssName(const QString &cssName) const;
    TStyleSheetLoader *GetByCssName(const QString &cssName) const { return FindByCssName(cssName); }

    // Writes the loader's CSS file to Template/Layout/CSS/ (that folder is
    // not created; UTF-16 LE with mark, CR LF lines, replaced whole or not at
    // all), then, with an event loaded, copies it to the event's report
    // folder under Layout/CSS/ (created when missing). False when either
    // failed; each failure is reported, and a failed write leaves the old
    // CSS file as it was and makes no copy.
    bool WriteCssFile(const TStyleSheetLoader &loader);
    // The same; on failure *failedFile names the file that was not written
    // (the CSS file or the event's copy).
    bool WriteCssFile(const TStyleSheetLoader &loader, QString *failedFile);
    // The whole text of the loader's CSS file.
    static QString CssText(const TStyleSheetLoader &loader);

    // "StyleSheet-" and the CSS name, its ending ".css" changed to ".ini".
    static QString GetIniFileName(const QString &cssName);

    int Count() const { return int(m_loaders.size()); }
    // None beyond the end.
    TStyleSheetLoader *GetLoader(int index) const;

    // <program folder>Config/StyleSheets/ and Template/Layout/CSS/.
    QString StyleSheetFolder() const;
    QString CssFolder() const;

private:
    // WriteCssFile; *written tells whether the file in Template/Layout/CSS/
    // was written, whatever became of the event's copy.
    bool WriteCss(const TStyleSheetLoader &loader, bool *written, QString *failedFile = nullptr);
    // AddStyleSheet; *cssWritten as WriteCss for a new loader.
    TStyleSheetLoader *AddLoader(const QString &cssName, bool *cssWritten);

    IReport_Services &m_services;
    std::vector<std::unique_ptr<TStyleSheetLoader>> m_loaders;
};
