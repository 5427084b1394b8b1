#pragma once
// How a settings file comes to be unwritable in the tests of the dialogs that
// save one: the disk under it is full, or it is mounted read-only.

enum class TDiskFault { Full, ReadOnly };
