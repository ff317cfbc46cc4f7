// What the figure object does with its node's material outside the texture
// update: the look for a material the user assigned (which the object wraps
// with WrapInMultiMaterial, content_material.h), and the message about
// content that is not on the map paths. The object does each at most once
// (its own once flags); these calls keep no state. Host user-interface
// thread only.
#pragma once

#include <string>

class INode;

// Whether |node| has a material the user assigned: one that is not a
// multi/sub-object material. No node or no material: false.
bool HasUserMaterial(INode* node);

// Shows the message box "ambrel: FILE MISSING!" (OK only, owned by the
// host's main window) naming the node's material. An unnamed material (the
// content material's multi/sub-object material) is named by its first named
// sub-material, a node without material by the node's own name.
void ReportMissingContent(INode* node);

// The text of that message for a material called |materialName|.
std::string MissingContentText(const char* materialName);
