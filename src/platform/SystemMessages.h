#pragma once
// Posting system messages: the slide-in notifications of the main window.
//
// The race engine, the decoders and the client network post through this
// interface from any thread; the panels that show the messages belong to the
// main window (core/SystemMessage.h). A post only queues the message and
// returns at once. The title is as a rule the name of the reporting manager
// ("Race Manager", "Decoder Manager").

#include <QString>

// Kinds of system message: they choose the panel's colour and icon.
enum TSystemMessageKind {
    smError = 0,        // pale red
    smWarning = 1,      // pale yellow
    smInformation = 2,  // white
};

class ICore_SystemMessages {
public:
    virtual ~ICore_SystemMessages() = default;

    // A message that stays until the user closes it.
    virtual void PostText(int kind, const QString &title, const QString &text) = 0;
    // The same with the text of a text id of the user-interface language,
    // looked up when the message is shown.
    virtual void PostTextId(int kind, const QString &title, int textId) = 0;
    // A message that closes itself about lifetime + 1000 ms after posting.
    virtual void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs) = 0;
    virtual void PostTimedTextId(int kind, const QString &title, int textId, int lifetimeMs) = 0;

    // A message that takes the place of the one posted before under the same
    // key, for a state that changes (a link lost, then back): the earlier
    // one, waiting or on screen, goes as this one comes, so that only the
    // latest says how things stand. lifetimeMs 0: it stays until the user
    // closes it (or a later one takes its place). A display that keeps no
    // keys shows it as a message of its own.
    virtual void PostKeyedText(const QString &key, int kind, const QString &title, const QString &text,
                               int lifetimeMs) {
        (void)key;
        if (lifetimeMs > 0)
            PostTimedText(kind, title, text, lifetimeMs);
        else
            PostText(kind, title, text);
    }
};

// The titles of the managers that post most of the messages.
namespace SystemMessageTitles {
inline const QString kRaceManager = QStringLiteral("Race Manager");
inline const QString kReportManager = QStringLiteral("Report Manager");
} // namespace SystemMessageTitles
