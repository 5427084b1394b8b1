// The client protocol's frames and text messages, byte for byte.

#include "network/ClientFrame.h"
#include "network/TextMessage.h"

#include "HangGuard.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

QByteArray Hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString Pairs(const TNet_TextMessage &message) {
    QStringList pairs;
    for (int i = 0; i < message.Count(); ++i)
        pairs << message.Key(i) + u'=' + message.Value(i);
    return pairs.join(u';');
}

// A message with exactly these pairs (the id pair replaced).
TNet_TextMessage MessageWith(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    TNet_TextMessage message;
    message.Clear();
    for (const auto &[key, value] : pairs)
        message.AddText(QString::fromUtf8(key), QString::fromUtf8(value));
    return message;
}

// ---- Message ids --------------------------------------------------------------

// Runs in a process of its own: the first two messages of a fresh program.
TEST(FramesMessageIds, AFreshProcessNumbersItsMessagesFromOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const TNet_TextMessage first;
            const TNet_TextMessage second;
            const bool right = first.MessageId() == 1 && first.Key(0) == "@MessageId" && first.Value(0) == "1" &&
                               second.MessageId() == 2 && second.Value(0) == "2";
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FramesMessageIds, EveryMessageTakesTheNextIdAlsoAParsedOne) {
    const TNet_TextMessage built;
    TNet_TextMessage parsed;
    parsed.Parse(QStringLiteral("Command=RequestLogo|"));
    const TNet_TextMessage next;
    EXPECT_EQ(parsed.MessageId(), built.MessageId() + 1);
    EXPECT_EQ(next.MessageId(), built.MessageId() + 2);
    EXPECT_EQ(Pairs(built), QStringLiteral("@MessageId=%1").arg(built.MessageId()));
    // Parsing replaces every pair, the id pair too.
    EXPECT_EQ(Pairs(parsed), "Command=RequestLogo");
}

TEST(FramesMessageIds, FourThreadsNeverShareAnId) {
    constexpr int kPerThread = 20000;
    std::vector<std::vector<uint32_t>> ids(4);
    {
        std::vector<TScopedThread> threads;
        for (auto &list : ids)
            threads.emplace_back([&list] {
                list.reserve(kPerThread);
                for (int i = 0; i < kPerThread; ++i)
                    list.push_back(TNet_TextMessage().MessageId());
            });
    }
    std::set<uint32_t> all;
    for (const auto &list : ids) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        all.insert(list.begin(), list.end());
    }
    EXPECT_EQ(all.size(), size_t(4 * kPerThread));
}

// ---- Escaping -------------------------------------------------------------------

TEST(FramesTextEscape, EscapeAndUnescapeTable) {
    struct Case {
        const char *plain;
        const char *escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"RACE_MODE", "RACE_MODE"},
        {"a=b|c", "a/eb/ic"},
        {"line\r\nnext", "line/n/cnext"},
        {"/", "/s"},
        {"/e", "/se"},
        {"/s", "/ss"},
        {"//", "/s/s"},
        {"=|/\n\r", "/e/i/s/c/n"},
        {"Müller € 3/4", "Müller € 3/s4"},
    };
    for (const Case &c : cases) {
        const QString plain = QString::fromUtf8(c.plain);
        const QString escaped = QString::fromUtf8(c.escaped);
        EXPECT_EQ(TNet_TextMessage::Escape(plain), escaped) << c.plain;
        EXPECT_EQ(TNet_TextMessage::Unescape(escaped), plain) << c.escaped;
    }
}

TEST(FramesTextEscape, UnescapeCopiesWhatIsNoEscape) {
    struct Case {
        const char *received;
        const char *decoded;
    };
    const Case cases[] = {
        {"/x", "/x"},       // a "/" before any other character stays
        {"a/", "a/"},       // a "/" at the end stays
        {"//s", "//"},      // the first "/" is copied, then "/s" decodes
        {"/se", "/e"},      // a decoded "/" is not read again
        {"/ss", "/s"},
        {"/S/E", "/S/E"},   // escapes are lower case
        {"no bar", "no bar"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TNet_TextMessage::Unescape(QString::fromUtf8(c.received)), QString::fromUtf8(c.decoded))
            << c.received;
}

// ---- Serialising ----------------------------------------------------------------

TEST(FramesTextSerialise, PairsInOrderThenCrLf) {
    TNet_TextMessage message;
    message.Clear();
    message.AddInteger(QStringLiteral("@MessageId"), 7);
    message.AddText(QStringLiteral("Command"), QStringLiteral("RACE_MODE"));
    message.AddInteger(QStringLiteral("Mode"), 1);
    EXPECT_EQ(message.ToText(), "@MessageId=7|Command=RACE_MODE|Mode=1|\r\n");

    TNet_TextMessage values = MessageWith({{"Name", "a=b|c"}, {"Note", "x\r\ny"}});
    values.AddBoolean(QStringLiteral("On"), true);
    values.AddBoolean(QStringLiteral("Off"), false);
    values.AddInteger(QStringLiteral("Big"), -4294967296LL);
    EXPECT_EQ(values.ToText(), "Name=a/eb/ic|Note=x/n/cy|On=1|Off=0|Big=-4294967296|\r\n");
    values.SetEscaping(false);
    EXPECT_EQ(values.ToText(), "Name=a=b|c|Note=x\r\ny|On=1|Off=0|Big=-4294967296|\r\n");

    // Keys are escaped too.
    EXPECT_EQ(MessageWith({{"a=b", "1"}}).ToText(), "a/eb=1|\r\n");
    EXPECT_EQ(MessageWith({}).ToText(), "\r\n");
}

TEST(FramesTextSerialise, AMessageSurvivesItsOwnText) {
    const TNet_TextMessage sent =
        MessageWith({{"Command", "LAPDATA"}, {"Name", "O'Neil | Smith = 1/2"}, {"Empty", ""}, {"Lines", "a\r\nb"}});
    TNet_TextMessage received;
    received.Parse(sent.ToText());
    EXPECT_EQ(Pairs(received), Pairs(sent));
}

// ---- Parsing --------------------------------------------------------------------

TEST(FramesTextParse, SegmentsAndPairsTable) {
    struct Case {
        const char *text;
        const char *pairs; // "key=value" joined by ";"
    };
    const Case cases[] = {
        {"Command=RequestLogo|Size=1234|\r\n", "Command=RequestLogo;Size=1234"},
        {"Command=RequestLogo|Size=1234", "Command=RequestLogo;Size=1234"},
        // The tail after the last bar counts only when longer than one character.
        {"Command=RequestLogo|x", "Command=RequestLogo"},
        {"Command=RequestLogo|=", "Command=RequestLogo"},
        {"Command=RequestLogo|S=", "Command=RequestLogo;S="},
        // Only a final CR LF is removed; one elsewhere stays in its value.
        {"A=x\r\ny|B=2|", "A=x\r\ny;B=2"},
        {"A=1|\r\n|B=2|", "A=1;B=2"},
        {"A=1\r\n", "A=1"},
        // Segments without "=" are dropped; a value keeps every further "=".
        {"junk|A=1|more junk|B=x=y|", "A=1;B=x=y"},
        {"=empty key|", "=empty key"},
        // Duplicates stay, in order.
        {"A=1|A=2|", "A=1;A=2"},
        // Escapes are decoded in keys and values.
        {"a/eb=c/id|", "a=b=c|d"},
        {"Value=/se|Other=/ss|", "Value=/e;Other=/s"},
        // Shorter than two characters: nothing.
        {"", ""},
        {"|", ""},
        {"\r\n", ""},
        {"||", ""},
    };
    for (const Case &c : cases) {
        TNet_TextMessage message;
        message.Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(Pairs(message), QString::fromUtf8(c.pairs)) << QByteArray(c.text).toPercentEncoding().constData();
    }
}

TEST(FramesTextParse, EncodeSwitchesUnescapingOff) {
    struct Case {
        const char *text;
        const char *pairs;
        bool escapingAfter;
    };
    const Case cases[] = {
        {"A=/e|ENCODE=0|B=/e|", "A==;ENCODE=0;B=/e", false},
        {"A=/e|ENCODE=false|B=/e|", "A==;ENCODE=false;B=/e", false},
        {"ENCODE=FALSE|B=/e|", "ENCODE=FALSE;B=/e", false},
        {"ENCODE=x|B=/e|", "ENCODE=x;B==", true},
        {"ENCODE=1|B=/e|", "ENCODE=1;B==", true},
        {"ENCODE=-3|B=/e|", "ENCODE=-3;B==", true},
        {"ENCODE=True|B=/e|", "ENCODE=True;B==", true},
        // Only the exact key counts.
        {"encode=0|B=/e|", "encode=0;B==", true},
        {"Encode=0|B=/e|", "Encode=0;B==", true},
        // The key is compared after unescaping.
        {"ENCODE=/s|B=/e|", "ENCODE=/;B==", true},
        // Once off, a further ENCODE is taken literally.
        {"ENCODE=0|ENCODE=1|B=/e|", "ENCODE=0;ENCODE=1;B=/e", false},
    };
    for (const Case &c : cases) {
        TNet_TextMessage message;
        message.Parse(QString::fromUtf8(c.text));
        EXPECT_EQ(Pairs(message), QString::fromUtf8(c.pairs)) << c.text;
        EXPECT_EQ(message.Escaping(), c.escapingAfter) << c.text;
    }
}

TEST(FramesTextParse, LookUpsIgnoreLetterCaseAndTakeTheFirst) {
    TNet_TextMessage message;
    message.Parse(QStringLiteral("Command=RequestLogo|Size=1234|Size=5|Bad=12x|Neg=-7|Huge=99999999999999999999|\r\n"));
    EXPECT_EQ(message.GetText(QStringLiteral("command")), "RequestLogo");
    EXPECT_EQ(message.GetText(QStringLiteral("COMMAND")), "RequestLogo");
    EXPECT_EQ(message.GetText(QStringLiteral("Missing"), QStringLiteral("none")), "none");
    EXPECT_EQ(message.GetInteger(QStringLiteral("size"), -1), 1234);
    EXPECT_EQ(message.GetInteger(QStringLiteral("Neg"), 0), -7);
    EXPECT_EQ(message.GetInteger(QStringLiteral("Bad"), -1), -1);
    EXPECT_EQ(message.GetInteger(QStringLiteral("Command"), -1), -1);
    EXPECT_EQ(message.GetInteger(QStringLiteral("Huge"), -1), -1);
    EXPECT_EQ(message.GetInteger(QStringLiteral("Missing"), 42), 42);
}

// ---- Frames ---------------------------------------------------------------------

TEST(FramesPackets, RejectFrameGoldenBytes) {
    // Reason 0 (wrong interface), the constant 2, port 30001.
    const QByteArray payload = Hex("0000 0200 31750000");
    const QByteArray frame = NewPacket(RejectPacket, payload);
    EXPECT_EQ(frame, Hex("A0A2 0300 08000000 0000 0200 31750000"));
    EXPECT_EQ(PacketType(frame), RejectPacket);
    EXPECT_EQ(PacketPayloadLength(frame), 8);
    EXPECT_EQ(PacketSize(frame), 16);
    EXPECT_EQ(PacketPayload(frame), payload);
}

TEST(FramesPackets, EmptyAndRawPayloads) {
    EXPECT_EQ(NewPacket(KeepAlivePacket), Hex("A0A2 4100 00000000"));
    EXPECT_EQ(NewPacket(AcceptPacket, nullptr, 0), Hex("A0A2 0200 00000000"));
    // A negative length is no payload.
    const char bytes[] = "xyz";
    EXPECT_EQ(NewPacket(TextPacket, bytes, -5), Hex("A0A2 3100 00000000"));
    EXPECT_EQ(NewPacket(BinaryPacket, bytes, 3), Hex("A0A2 3200 03000000 78797A"));
    EXPECT_EQ(PacketPayload(NewPacket(KeepAlivePacket)), QByteArray());
}

TEST(FramesPackets, HeadersAreReadAsTheyStandAndPayloadsOnlyWhenWhole) {
    struct Case {
        const char *hex;
        int16_t type;
        int32_t length;
        int64_t size;
        const char *payloadHex;
    };
    const Case cases[] = {
        {"A0A2 3100 02000000 4100", 49, 2, 10, "4100"},
        // The magic word is not examined.
        {"0000 4100 00000000", 65, 0, 8, ""},
        // Types and lengths are signed.
        {"A0A2 FFFF FFFFFFFF", -1, -1, 7, ""},
        {"A0A2 0100 FFFFFF7F 01", 1, 0x7FFFFFFF, 0x7FFFFFFFLL + 8, ""},
        // A payload shorter than the header says is not given out.
        {"A0A2 0100 06000000 3200 0200", 1, 6, 14, ""},
        // Bytes after the payload are not part of it.
        {"A0A2 0100 02000000 3200 0200", 1, 2, 10, "3200"},
        // Shorter than a header: nothing.
        {"A0A2 0100 0600", 0, 0, 8, ""},
    };
    for (const Case &c : cases) {
        const QByteArray frame = Hex(c.hex);
        EXPECT_EQ(PacketType(frame), c.type) << c.hex;
        EXPECT_EQ(PacketPayloadLength(frame), c.length) << c.hex;
        EXPECT_EQ(PacketSize(frame), c.size) << c.hex;
        EXPECT_EQ(PacketPayload(frame), Hex(c.payloadHex)) << c.hex;
    }
}

// ---- Text payloads ----------------------------------------------------------------

TEST(FramesTextPayload, RaceModeInEveryFormat) {
    const QString text = QStringLiteral("@MessageId=7|Command=RACE_MODE|Mode=1|\r\n");
    const QByteArray ansi("@MessageId=7|Command=RACE_MODE|Mode=1|\r\n");
    EXPECT_EQ(TextPayload(text, TextFormatAnsi), ansi);
    QByteArray wide;
    for (const char c : ansi) {
        wide.append(c);
        wide.append('\0');
    }
    EXPECT_EQ(TextPayload(text, TextFormatUtf16), wide);
    EXPECT_EQ(TextPayload(text, 3), QByteArray());
    EXPECT_EQ(TextPayload(text, 0), QByteArray());
    EXPECT_EQ(TextPayload(text, -1), QByteArray());

    // A text packet from a client is UTF-16LE whatever it announced; an odd
    // last byte is no character.
    EXPECT_EQ(ReadTextPayload(wide.constData(), int32_t(wide.size())), text);
    EXPECT_EQ(ReadTextPayload(wide.constData(), int32_t(wide.size()) - 1), text.chopped(1));
    EXPECT_EQ(ReadTextPayload(wide.constData(), 0), QString());
    EXPECT_EQ(ReadTextPayload(nullptr, 4), QString());
}

TEST(FramesTextPayload, AnsiIsWindows1252) {
    const QString text = QString::fromUtf8("Müller €5 – Ωmega");
    // ü is FC, € 80, the en dash 96; the code page has no omega: "?".
    EXPECT_EQ(TextPayload(text, TextFormatAnsi), Hex("4D FC 6C 6C 65 72 20 80 35 20 96 20 3F 6D 65 67 61"));
    EXPECT_EQ(TextPayload(text, TextFormatUtf16).size(), text.size() * 2);
}

TEST(FramesTextPayload, CompressedPayloadIsTheWholeZlibStreamOfTheUtf16Text) {
    // Texts of several lengths, so that streams of odd and even length occur.
    QString grid = QStringLiteral("@MessageId=12|Command=GRID_UPDATE|Count=30|");
    for (int row = 1; row <= 30; ++row)
        for (char key = 'A'; key <= 'Y'; ++key)
            grid += QStringLiteral("%1%2=%3|").arg(QChar(key)).arg(row).arg(row * 1000 + key);
    grid += QStringLiteral("\r\n");
    const QString texts[] = {QStringLiteral("@MessageId=1|Command=CLOCK_UPDATE|\r\n"), QStringLiteral("a"),
                             QStringLiteral("ab"), QStringLiteral("abc"), QString(), grid};
    std::set<int> parities;
    for (const QString &text : texts) {
        const QByteArray stream = CompressedTextPayload(text);
        ASSERT_GE(stream.size(), 2);
        // The zlib header of the best compression.
        EXPECT_EQ(uint8_t(stream[0]), 0x78) << text.toStdString();
        EXPECT_EQ(uint8_t(stream[1]), 0xDA) << text.toStdString();
        parities.insert(int(stream.size() % 2));

        const QByteArray plain = TextPayload(text, TextFormatUtf16);
        QByteArray inflated(plain.size() + 16, '\0');
        uLongf inflatedSize = uLongf(inflated.size());
        uLong consumed = uLong(stream.size());
        ASSERT_EQ(uncompress2(reinterpret_cast<Bytef *>(inflated.data()), &inflatedSize,
                              reinterpret_cast<const Bytef *>(stream.constData()), &consumed),
                  Z_OK);
        inflated.truncate(qsizetype(inflatedSize));
        EXPECT_EQ(inflated, plain) << text.toStdString();
        // Nothing follows the stream: no padding byte.
        EXPECT_EQ(consumed, uLong(stream.size())) << text.toStdString();
    }
    EXPECT_EQ(parities.size(), 2u) << "the texts should give streams of both parities";
    // The grid shrinks a good deal.
    EXPECT_LT(CompressedTextPayload(grid).size(), TextPayload(grid, TextFormatUtf16).size() / 4);
}

} // namespace
