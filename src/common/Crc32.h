#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, as ZIP and zlib use).

#include <QString>

#include <cstdint>

class TCRC32Calculator {
public:
    // Folds `length` bytes into a running value. The caller starts the running
    // value at 0xFFFFFFFF and inverts it at the end, as FileCrc does.
    static uint32_t Update(const void *data, int64_t length, uint32_t running);

    // The CRC-32 of a file's bytes; 0 for an empty file. readError becomes
    // true when the file cannot be opened or read to its end (the result is
    // then 0); callers that care test that the file exists first.
    static uint32_t FileCrc(const QString &file, bool &readError);
};
