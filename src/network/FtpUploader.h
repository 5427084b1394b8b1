#pragma once
// The FTP uploader of the event's web pages, a worker thread that is created
// suspended and never resumed in this program.

#include "network/IdleWorker.h"

class TFtpUploader : public TNet_IdleWorker {
public:
    TFtpUploader() : TNet_IdleWorker(QStringLiteral("FTP uploader")) {}
};
