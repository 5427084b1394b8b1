#pragma once
// The payload of one node of a tree view. The owner of the tree sets the
// fields and gives them their meaning: the kind says what the object points
// at, the ids carry a key or a page index.

#include <cstdint>

class TTreeData {
public:
    TTreeData() = default;

    // Back to the defaults.
    void Clear() { *this = TTreeData(); }

    int32_t firstId = -1;
    // The entity or setting the node stands for; borrowed, never freed here.
    void *object = nullptr;
    int32_t secondId = -1;
    uint8_t kind = 25;
    uint8_t subKind = 10;
};
