#include "common/Security.h"

#include <nettle/des.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

QString Hex(const uint8_t *p, size_t n) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(p), qsizetype(n)).toHex().toUpper());
}

// Enciphers raw 8-byte blocks with the object's DES key, bypassing the
// framing, so that tests can build final blocks of their own.
QString DesBlocks(const TSecurity &s, QByteArray blocks) {
    des_ctx ctx;
    des_set_key(&ctx, s.Key8().data());
    auto *p = reinterpret_cast<uint8_t *>(blocks.data());
    des_encrypt(&ctx, size_t(blocks.size()), p, p);
    return QString::fromLatin1(blocks.toBase64());
}

} // namespace

TEST(Security, KeysComeFromThePassPhraseAndAreSoundDesKeys) {
    TSecurity s;
    // SHA-256 of "qwm3ptz70vb" begins 921ff73bea92dac96d022b34f121a7db
    // (checked with sha256sum); the 8-byte key is its first half with odd
    // parity in the lowest bit of every byte.
    EXPECT_EQ(Hex(s.Key16().data(), 16), u"921FF73BEA92DAC96D022B34F121A7DB");
    EXPECT_EQ(Hex(s.Key8().data(), 8), u"921FF73BEA92DAC8");
    EXPECT_EQ(des_check_parity(8, s.Key8().data()), 1);

    des_ctx ctx;
    EXPECT_EQ(des_set_key(&ctx, s.Key8().data()), 1) << "weak DES key";
    EXPECT_EQ(des_set_key(&ctx, s.Key16().data()), 1) << "weak first triple-DES key";
    EXPECT_EQ(des_set_key(&ctx, s.Key16().data() + 8), 1) << "weak second triple-DES key";
    EXPECT_NE(std::memcmp(s.Key16().data(), s.Key16().data() + 8, 8), 0);
    EXPECT_EQ(s.CipherTypeValue(), TSecurity::ctDesEcb);
}

TEST(Security, EveryTypeRoundTripsTextsOfEveryFramingLength) {
    const QString texts[] = {
        QString(), QStringLiteral("x"), QStringLiteral("1234567"), QStringLiteral("12345678"),
        QStringLiteral("123456789"), QStringLiteral("0123456789abcdef"),
        QStringLiteral("Grüße € „Zitat“ ÿ"), QString(QChar(0)) + QStringLiteral("a\tb"),
    };
    for (int type = 0; type <= 7; ++type) {
        TSecurity s;
        s.SetCipherType(type);
        for (const QString &t : texts) {
            const QString c = s.Encrypt(t);
            EXPECT_EQ(c.isEmpty(), t.isEmpty()) << type;
            EXPECT_EQ(s.Decrypt(c), t) << "type " << type << " length " << t.size();
        }
    }
}

// Expected values fixed once computed and cross-checked with OpenSSL on the
// framed bytes, e.g. for type 2 and "abc":
//   printf 'abc\0\0\0\0\3' | openssl enc -des-ecb -nopad -K 921FF73BEA92DAC8
//     -provider legacy -provider default | base64      → fjMQRJGVP/k=
// (des-cbc/des-ede/des-ede-cbc/bf-ecb/bf-cbc/aes-128-ecb/aes-128-cbc with a
// zero IV for the other types).
TEST(Security, KnownCipherTexts) {
    struct Case {
        int type;
        const char *plain;
        const char *cipher;
    } cases[] = {
        {2, "a", "XXYrkyhxD1s="},
        {2, "abc", "fjMQRJGVP/k="},
        {2, "password", "yuVdbvY4wfJ6KgT0Hp0pwA=="},
        {2, "Passwort123", "OJJ0iQjIRPD07eLDvRSL4w=="},
        {2, "Grüße €", "UR1Q64qLp+o="},
        {0, "password", "b8li1W1rbFPq+rlr0FKorQ=="},
        {1, "password", "b8li1W1rbFOF+12cITWSHg=="},
        {3, "Passwort123", "OJJ0iQjIRPCw4srrCUtaAQ=="},
        {4, "password", "38a7sFkv9Y4OrIBSrQ9k/A=="},
        {5, "Passwort123", "cDKUESEg7/AT4g4afg7VQw=="},
        {6, "password", "5bKN+2Fp2onnJbPJJ5JkMg=="},
        {7, "Passwort123", "pdKW0N2HN3Hv5WoqWayNbQ=="},
    };
    for (const Case &c : cases) {
        TSecurity s;
        s.SetCipherType(c.type);
        EXPECT_EQ(s.Encrypt(QString::fromUtf8(c.plain)), QLatin1String(c.cipher)) << c.type << " " << c.plain;
        EXPECT_EQ(s.Decrypt(QLatin1String(c.cipher)), QString::fromUtf8(c.plain)) << c.type << " " << c.plain;
    }
}

TEST(Security, CipherTextLengthFollowsTheFraming) {
    TSecurity s;
    const QString eight = s.Encrypt(QStringLiteral("abcdefgh"));
    EXPECT_EQ(eight.size(), 24);
    EXPECT_TRUE(eight.endsWith(u"==")) << eight.toStdString();
    const QString three = s.Encrypt(QStringLiteral("abc"));
    EXPECT_EQ(three.size(), 12);
    EXPECT_TRUE(three.endsWith(u'=') && !three.endsWith(u"==")) << three.toStdString();
}

TEST(Security, DamagedCipherTextGivesAnEmptyText) {
    TSecurity s;
    const QString good = s.Encrypt(QStringLiteral("abcdefgh")); // 24 characters
    const QString bad[] = {
        QStringLiteral("not base64!"),
        QStringLiteral("fjMQRJGVP/k"),       // length not a multiple of 4
        QStringLiteral("fjMQRJGV P/k="),     // blank inside
        QStringLiteral("fjMQRJGVP/k=\r\n"),  // line break
        QStringLiteral("fj=QRJGVP/k="),      // padding inside
        QStringLiteral("A==="),
        QStringLiteral("===="),
        QStringLiteral("fjMQRJGVP/kA"),      // 9 bytes: not whole blocks
        QStringLiteral("YWJj"),              // 3 bytes
        // the first block alone: its last byte "h" is no count
        QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).left(8).toBase64()),
        QStringLiteral("fjMQRJGVP/k=").replace(u'f', QChar(0x00E9)),
    };
    for (const QString &b : bad)
        EXPECT_EQ(s.Decrypt(b), QString()) << b.toStdString();

    // Final blocks built by hand: the count byte and the zero padding decide.
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("ab\0\0\0\0\0\2", 8))), u"ab");
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("abcdefgh\0\0\0\0\0\0\0\0", 16))), u"abcdefgh");
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("ab\0\0\0\0\0\x08", 8))), QString()) << "count 8";
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("ab\0\0\0\0\0\xFF", 8))), QString()) << "count 255";
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("ab\0\0\1\0\0\2", 8))), QString()) << "padding not zero";
    EXPECT_EQ(s.Decrypt(DesBlocks(s, QByteArray("abcdefghabcdefgh", 16))), QString()) << "no final block";
}

TEST(Security, CharactersOutsideWindows1252DoNotSurvive) {
    TSecurity s;
    const QString text = QStringLiteral("Ω→") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("é");
    EXPECT_EQ(s.Decrypt(s.Encrypt(text)), u"???é");
}

TEST(Security, CipherTypeOutsideTheTableIsIgnored) {
    TSecurity s;
    s.SetCipherType(6);
    s.SetCipherType(8);
    s.SetCipherType(-1);
    EXPECT_EQ(s.CipherTypeValue(), 6);
}
