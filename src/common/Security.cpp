#include "common/Security.h"

#include "common/TextCodec.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/sha2.h>

#include <cstring>

namespace {

// The pass phrase every installation derives its keys from.
const char kPassPhrase[] = "qwm3ptz70vb";

// A cipher's block function in nettle's common form (untyped context), so
// that one routine drives every cipher in ECB and CBC mode.
template <typename Ctx, void (*Function)(const Ctx *, size_t, uint8_t *, const uint8_t *)>
void Block(const void *c, size_t n, uint8_t *d, const uint8_t *s) {
    Function(static_cast<const Ctx *>(c), n, d, s);
}

// Standard Base64 with "=" padding, nothing else: no blanks, no line breaks.
bool IsStrictBase64(const QString &text) {
    const qsizetype n = text.size();
    if (n == 0 || n % 4 != 0)
        return false;
    qsizetype pad = 0;
    if (text[n - 1] == u'=')
        pad = text[n - 2] == u'=' ? 2 : 1;
    for (qsizetype i = 0; i < n - pad; ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
              c == u'+' || c == u'/'))
            return false;
    }
    return true;
}

} // namespace

TSecurity::TSecurity() {
    GenerateKeys();
}

// Key derivation (ours; the cipher text format does not depend on it, but every
// installation must derive the same keys to read each other's texts):
//   digest = SHA-256 of the pass phrase's Windows-1252 bytes
//   16-byte key = digest bytes 0 to 15 (Blowfish, AES-128, and the two keys
//                 K1 = bytes 0-7, K2 = bytes 8-15 of triple DES as K1 K2 K1)
//   8-byte key  = digest bytes 0 to 7 with the DES parity bit (the lowest bit
//                 of each byte) set to odd parity; DES ignores those bits.
// None of the resulting DES keys is weak or semi-weak (checked by the tests).
void TSecurity::GenerateKeys() {
    const QByteArray phrase = TextCodec::ToCp1252(QString::fromLatin1(kPassPhrase));
    sha256_ctx sha;
    sha256_init(&sha);
    sha256_update(&sha, size_t(phrase.size()), reinterpret_cast<const uint8_t *>(phrase.constData()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&sha, sizeof digest, digest);
    std::memcpy(key16_.data(), digest, key16_.size());
    des_fix_parity(key8_.size(), key8_.data(), digest);
}

void TSecurity::SetCipherType(int type) {
    if (type >= ctBlowfishEcb && type <= ctAesCbc)
        type_ = static_cast<uint8_t>(type);
}

QByteArray TSecurity::Cipher(const QByteArray &data, bool encrypt) const {
    des_ctx des;
    des3_ctx des3;
    blowfish_ctx blowfish;
    aes128_ctx aes;
    const void *ctx = nullptr;
    nettle_cipher_func *block = nullptr;
    size_t blockSize = DES_BLOCK_SIZE;

    switch (type_) {
    case ctBlowfishEcb:
    case ctBlowfishCbc:
        if (!blowfish128_set_key(&blowfish, key16_.data()))
            return {};
        ctx = &blowfish;
        block = encrypt ? Block<blowfish_ctx, blowfish_encrypt> : Block<blowfish_ctx, blowfish_decrypt>;
        break;
    case ctDesEcb:
    case ctDesCbc:
        if (!des_set_key(&des, key8_.data()))
            return {};
        ctx = &des;
        block = encrypt ? Block<des_ctx, des_encrypt> : Block<des_ctx, des_decrypt>;
        break;
    case ctTripleDesEcb:
    case ctTripleDesCbc: {
        uint8_t key[DES3_KEY_SIZE];
        std::memcpy(key, key16_.data(), 16);
        std::memcpy(key + 16, key16_.data(), 8);
        if (!des3_set_key(&des3, key))
            return {};
        ctx = &des3;
        block = encrypt ? Block<des3_ctx, des3_encrypt> : Block<des3_ctx, des3_decrypt>;
        break;
    }
    default:
        if (encrypt)
            aes128_set_encrypt_key(&aes, key16_.data());
        else
            aes128_set_decrypt_key(&aes, key16_.data());
        ctx = &aes;
        block = encrypt ? Block<aes128_ctx, aes128_encrypt> : Block<aes128_ctx, aes128_decrypt>;
        blockSize = AES_BLOCK_SIZE;
        break;
    }

    QByteArray buf;
    if (encrypt) {
        const qsizetype rest = data.size() % qsizetype(blockSize);
        buf = data;
        buf.append(qsizetype(blockSize) - rest, '\0');
        buf[buf.size() - 1] = static_cast<char>(rest);
    } else {
        if (data.isEmpty() || data.size() % qsizetype(blockSize) != 0)
            return {};
        buf = data;
    }

    auto *p = reinterpret_cast<uint8_t *>(buf.data());
    const size_t n = size_t(buf.size());
    // CBC starts from an all-zero initialisation vector: the texts are short
    // and the format has no room to carry one.
    uint8_t iv[AES_BLOCK_SIZE] = {};
    if (type_ % 2 == 0)
        block(ctx, n, p, p);
    else if (encrypt)
        cbc_encrypt(ctx, block, blockSize, iv, n, p, p);
    else
        cbc_decrypt(ctx, block, blockSize, iv, n, p, p);
    if (encrypt)
        return buf;

    // The final block: the remaining bytes, zeros, and their count last.
    const qsizetype last = buf.size() - qsizetype(blockSize);
    const auto count = static_cast<uint8_t>(buf[buf.size() - 1]);
    if (count >= blockSize)
        return {};
    for (qsizetype i = last + count; i < buf.size() - 1; ++i)
        if (buf[i] != '\0')
            return {};
    buf.truncate(last + count);
    return buf;
}

QString TSecurity::Encrypt(const QString &plainText) const {
    if (plainText.isEmpty())
        return {};
    return QString::fromLatin1(Cipher(TextCodec::ToCp1252(plainText), true).toBase64());
}

QString TSecurity::Decrypt(const QString &cipherText) const {
    if (!IsStrictBase64(cipherText))
        return {};
    const QByteArray plain = Cipher(QByteArray::fromBase64(cipherText.toLatin1()), false);
    return TextCodec::FromCp1252(plain);
}
