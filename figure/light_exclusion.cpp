#include "light_exclusion.h"

#include <utility>
#include <vector>

#include "inode.h"
#include "light.h"

namespace {

// Visits every node below |root| and then |root| itself, children in index
// order, the child count asked again after each child.
template <typename Visit>
void WalkNodesChildrenFirst(INode* root, Visit visit) {
  if (root == nullptr) return;
  std::vector<std::pair<INode*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next < n->NumberOfChildren()) {
      INode* child = n->GetChildNode(next++);
      if (child != nullptr) stack.emplace_back(child, 0);
      continue;
    }
    INode* done = n;
    stack.pop_back();
    visit(done);
  }
}

}  // namespace

void ExcludeFromEveryLight(INode* root, const char* name) {
  WalkNodesChildrenFirst(root, [name](INode* visited) {
    Object* obj = visited->GetObjectRef();
    if (obj == nullptr || obj->SuperClassIdentity() != LIGHT_CLASS_ID) return;
    auto* light = dynamic_cast<LightObject*>(obj);
    if (light == nullptr) return;
    NameTab& list = light->GetExclusionList();
    if (!list.TestFlag(NT_INCLUDE) && list.FindName(name) < 0) list.AddName(name);
  });
}
