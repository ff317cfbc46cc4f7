/*
 * Searches the node tree below a root with one recursive, depth-first walk; the lookups by name
 * and by camera only supply the test and so share its order.
 */
#include "scene_nodes.h"

#include "camera.h"

INode* FindNode(INode* root, const std::function<bool(INode*)>& match) {
  for (int i = 0; i < root->NumberOfChildren(); ++i) {
    INode* child = root->GetChildNode(i);
    if (child == nullptr) continue;
    if (match(child)) return child;
    // An empty branch lets the loop go on: for A with child B, then C, the order is A, B, C.
    if (INode* found = FindNode(child, match)) return found;
  }
  return nullptr;
}

INode* FindNodeNamed(INode* root, const std::string& name) {
  return FindNode(root, [&name](INode* node) { return name == node->GetName(); });
}

INode* FirstCamera(INode* root) {
  return FindNode(root, [](INode* node) { return dynamic_cast<GenCamera*>(node->GetObjectRef()) != nullptr; });
}
