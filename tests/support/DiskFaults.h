#pragma once
// How a file comes to be unwritable in the tests of what saves one: the disk
// under it is full, or it is mounted read-only (TSmallDisk::Spoil).

enum class TDiskFault { Full, ReadOnly };
