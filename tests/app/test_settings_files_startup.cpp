// A start of the program whose race configuration or transponder black list
// cannot be read (a folder stands in the file's place): the start goes on
// with the defaults and an empty black list, and says so, as the decoder
// list does, with an error system message and an error line of the System
// log naming the file.

#include "core/SystemMessage.h"
#include "platform/SystemMessages.h"
#include "race/BlackList.h"
#include "race/RaceConfig.h"

#include "AppFixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class UnreadableSettingsStartTest : public AppFixture {
protected:
    // The messages of the start, as the display takes them, with the title.
    std::vector<const TBaseMessage *> MessagesTitled(const QString &title) const
    {
        core->SystemMessage()->ShowPending();
        std::vector<const TBaseMessage *> found;
        for (const auto &message : core->SystemMessage()->Messages())
            if (message->Title() == title)
                found.push_back(message.get());
        return found;
    }
};

TEST_F(UnreadableSettingsStartTest, TheStartSaysWhichSettingsFilesCouldNotBeRead)
{
    const struct {
        const char *file;
        const char *title;
    } unreadable[] = {
        {"Config/Race/RaceConfig.ini", "Race Configuration"},
        {"Config/BlackList/TransponderList.ini", "BlackList Manager"},
    };
    for (const auto &u : unreadable)
        ASSERT_TRUE(QDir().mkpath(folder.File(QString::fromLatin1(u.file))));

    StartCore();

    ASSERT_TRUE(core->RaceConfig()->ReadFailed());
    EXPECT_EQ(core->RaceConfig()->Countdown, 180);
    ASSERT_TRUE(core->BlackList()->ReadFailed());
    EXPECT_TRUE(core->BlackList()->IsAllowed(QStringLiteral("4711")));
    const QString log = folder.LogText(QStringLiteral("Logfile/System"));
    for (const auto &u : unreadable) {
        SCOPED_TRACE(u.file);
        const QString text = QStringLiteral("Could not read ") + folder.File(QString::fromLatin1(u.file));
        const std::vector<const TBaseMessage *> messages = MessagesTitled(QString::fromLatin1(u.title));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->Kind(), smError);
        EXPECT_TRUE(messages[0]->Text().startsWith(text)) << messages[0]->Text().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[E] ") + text)) << log.toStdString();
    }
}

TEST_F(UnreadableSettingsStartTest, ReadableSettingsFilesSayNothing)
{
    StartCore();

    EXPECT_FALSE(core->RaceConfig()->ReadFailed());
    EXPECT_FALSE(core->BlackList()->ReadFailed());
    EXPECT_TRUE(MessagesTitled(QStringLiteral("Race Configuration")).empty());
    EXPECT_TRUE(MessagesTitled(QStringLiteral("BlackList Manager")).empty());
}

} // namespace
