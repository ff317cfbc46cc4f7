// What the figure object does with its node's material outside the texture
// update: the one-time wrap of a material the user assigned, and the one-time
// message about content that is not on the map paths. Both act at most once
// per object instance (the object's materialChecked and missingReported
// flags, never cleared). Host user-interface thread only.
#pragma once

#include <string>

class FigureObject;

// On the object's first call only: when the node's material is not a
// multi/sub-object material, the class-wide Fix Jitter and Cast Reflections
// values become the user's defaults (DefJitterFix, DefCastReflections),
// are written into the object's parameters 3 and 1 at time 0, and the
// material is wrapped into a one-slot multi/sub-object material
// (WrapInMultiMaterial). No node or no material: nothing, and the check is
// not repeated.
void WrapNodeMaterial(FigureObject& object);

// On the object's first call only: shows the message box "ambrel: FILE
// MISSING!" (OK only, owned by the host's main window) naming the node's
// material. An unnamed material (the content material's multi/sub-object
// material) is named by its first named sub-material, a node without
// material by the node's own name.
void ReportMissingContent(FigureObject& object);

// The text of that message for a material called |materialName|.
std::string MissingContentText(const char* materialName);
