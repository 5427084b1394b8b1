#pragma once
// The AMBrc3 entry on TCP, reaching a simulator on 127.0.0.1 at the port
// given, becomes the active decoder, as the interface settings make it, and
// the decoders are started again with it. Without the watchdog, so that a
// quiet simulator keeps its link.

#include "app/Core.h"
#include "decoders/DecoderConfig.h"
#include "decoders/DecoderManager.h"

#include <QString>

#include <gtest/gtest.h>

inline void UseAmbRc3OnTcp(TCore &core, int port)
{
    TCore_DecoderManager &decoders = *core.DecoderManager();
    TDecoderList &list = decoders.Decoders();
    TDecoder *entry = list.FindByType(DecoderKind::kAMBrc3);
    ASSERT_NE(entry, nullptr);
    list.SetActiveType(DecoderKind::kAMBrc3);
    entry->InterfaceType = DecoderLink::kTcp;
    entry->TcpInterface = true;
    entry->SetAddress(QStringLiteral("127.0.0.1"));
    entry->Port = port;
    entry->WatchDog = false;
    ASSERT_TRUE(list.SaveAll());
    decoders.Restart();
}
