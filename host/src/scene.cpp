// The scene side of the core interface: the root node and the active
// viewport.
#include "interface.h"

void Interface::ReleaseScene() {}

void Interface::NodeDeleted(INode* node) { DeselectNode(node); }
