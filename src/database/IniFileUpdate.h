#pragma once
// Configuration-file migrations: numbered steps that bring the settings,
// report templates and language lists below the program folder to the
// current layout, journalled in Config/Update/FileUpdate.ini.
//
// A new installation ships the journal at the last step, so it runs none.
// When the journal is lost or damaged the steps run again; each then finds its
// change made and leaves the files alone: step 1 converts only 8-bit text
// files of the kinds it is about (language files by their name), steps 2 to 4
// pass over templates that have their fields and modes already, and steps 8
// and 9 write a list only when an index differs.

#include <QString>

#include <functional>

class TIniFile;

// The splash screen's text line; may be empty.
using TSplashReporter = std::function<void(const QString &text)>;

class TCore_IniFileUpdate {
public:
    static constexpr int kTargetVersion = 9;

    // The program folder ends with '/'.
    explicit TCore_IniFileUpdate(TSplashReporter splash, const QString &programFolder);

    // Runs every step after the journal's number, writing the journal after
    // each. Stops at a step that fails or a journal that cannot be written
    // (the next start retries from there) and returns false; true when every
    // due step succeeded.
    bool Run();

    // [Version] Number of the journal; 0 when the file or the key is missing.
    int ReadVersion() const;
    // Records the step as done now ([Version] Number and Date, [Update-nnn]
    // Date), creating Config/Update/ when missing. False when the folder or
    // the file cannot be written.
    bool WriteJournal(int step);

    // Runs one step; false for a number without a step or a file that could
    // not be written.
    bool ProcessUpdate(int number);

    // Appends a field to the template (path relative to the program folder):
    // next version, today's build date, one more field at the end. A missing
    // file, or one that has a field of that name already (a step retried
    // after a failure), is left alone. False only when the file cannot be
    // written.
    bool AddTemplateField(const QString &relativePath, const QString &name, int textId, int mode, int width,
                          int align, bool enabled);
    // Writes the nine keys of one field section in their order.
    static void WriteTemplateField(TIniFile &file, const QString &section, const QString &name, int textId, int mode,
                                   int width, int align, int position, bool enabled, int chapter = 0,
                                   int visible = 1);
    // "1.2" gives "1.3"; "1,3" gives "1.4"; a text that is no number counts
    // as 1 and gives "1.1".
    static QString NextTemplateVersion(const QString &version);
    // The flag image of a language or voice name, -1 for any other name
    // (exact comparison).
    static int LanguageImageIndex(const QString &name);

    // Pause after each step so that the splash screen can be read; 350 ms.
    void SetStepPause(int milliseconds) { stepPause_ = milliseconds; }

private:
    QString Path(const QString &relativePath) const { return programFolder_ + relativePath; }
    bool ConvertFilesToUnicode();
    bool UpdateImageIndexes(const QString &relativePath);

    TSplashReporter splash_;
    QString programFolder_;
    int stepPause_ = 350;
};
