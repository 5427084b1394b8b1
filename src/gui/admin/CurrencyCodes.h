#pragma once
// The currency codes an event's entry fees may be given in.

#include <QStringList>

// The three-letter codes of ISO 4217 in alphabetical order, as the list is
// checked in here (taken from the iso-codes package); no run-time look-up.
const QStringList &IsoCurrencyCodes();
