#pragma once
// Printable cipher text for short texts such as passwords, so that they can
// stand in a settings file or travel in a text message.
//
// Every object derives its keys from one pass phrase built into the program,
// so cipher text written by one installation is read by every other. The text
// is taken as Windows-1252 bytes (characters outside that code page become
// "?" and do not survive), cut into blocks, enciphered and written as Base64.
//
// Framing (all types): the whole blocks of the text, then always one more
// block holding the remaining bytes (0 to block size - 1), zero bytes, and the
// number of remaining bytes in its last byte; a text whose length is a
// multiple of the block size thus ends in a block of zero bytes. Base64 uses
// the standard alphabet with "=" padding and no line breaks.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

class TSecurity {
public:
    // Type 2, DES in ECB mode, is the one every stored and transmitted text
    // uses; the others exist for completeness.
    enum CipherType : uint8_t {
        ctBlowfishEcb = 0,
        ctBlowfishCbc = 1,
        ctDesEcb = 2,
        ctDesCbc = 3,
        ctTripleDesEcb = 4, // two-key triple DES
        ctTripleDesCbc = 5,
        ctAesEcb = 6,       // AES (Rijndael) with a 128-bit key
        ctAesCbc = 7,
    };

    // Derives the keys and sets type 2.
    TSecurity();

    // Fills the 8-byte and 16-byte keys from the built-in pass phrase.
    void GenerateKeys();
    // Types outside 0 to 7 are ignored.
    void SetCipherType(int type);
    int CipherTypeValue() const { return type_; }

    // Empty in, empty out. Decrypt gives an empty text for anything that is
    // not cipher text of the current type: text that is not Base64, a length
    // that is not a whole number of blocks, or a final block whose count or
    // padding is damaged.
    QString Encrypt(const QString &plainText) const;
    QString Decrypt(const QString &cipherText) const;

    const std::array<uint8_t, 8> &Key8() const { return key8_; }
    const std::array<uint8_t, 16> &Key16() const { return key16_; }

private:
    QByteArray Cipher(const QByteArray &data, bool encrypt) const;

    uint8_t type_ = ctDesEcb;
    std::array<uint8_t, 8> key8_{};
    std::array<uint8_t, 16> key16_{};
};
