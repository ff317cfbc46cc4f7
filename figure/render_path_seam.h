// Where creation meets the render path: the icon mesh read when content is
// chosen, and the content material built when a placement completes. The
// render path's LoadIconMesh and BuildContentMaterial are not in this tree
// yet; until they are, these two calls do nothing (the object keeps an empty
// icon mesh and its node gets no material), and are the one place to connect
// them.
#pragma once

class FigureObject;
class INode;

// Reads the icon mesh of entry (|category|, |entry|) at |path| into the
// object's iconMesh and stores the entry's centre offset.
void LoadIconMeshForSelection(FigureObject* object, int category, int entry, const char* path);

// Gives |node| the content material for the OVL file |path| with
// |brightness| (0 to 100).
void BuildContentMaterialForPlacement(INode* node, const char* path, int brightness);
