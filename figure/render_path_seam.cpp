/*
 * Both functions only discard their arguments, so nothing is read through the pointers and null is
 * acceptable.
 */
#include "render_path_seam.h"

// Not connected yet: see the header.
void LoadIconMeshForSelection(FigureObject* object, int category, int entry, const char* path) {
  (void)object;
  (void)category;
  (void)entry;
  (void)path;
}

void BuildContentMaterialForPlacement(INode* node, const char* path, int brightness) {
  (void)node;
  (void)path;
  (void)brightness;
}
