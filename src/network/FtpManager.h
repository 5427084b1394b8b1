#pragma once
// The FTP manager: package downloads of the software update.
//
// For now the core only creates and frees it; the downloads come with the
// software update.

class TCore_FtpManager {
public:
    TCore_FtpManager() = default;
    TCore_FtpManager(const TCore_FtpManager &) = delete;
    TCore_FtpManager &operator=(const TCore_FtpManager &) = delete;
};
