#include "creation_mode.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "animatable.h"
#include "classdesc.h"
#include "command_panel.h"
#include "hold.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "object.h"
#include "viewport.h"

namespace {

// The super classes whose public classes the creation panel offers.
constexpr SClass_ID kCreatableSuperClasses[] = {GEOMOBJECT_CLASS_ID};

Object* MakeObject(ClassDesc* desc) {
  auto* anim = static_cast<Animatable*>(desc->CreateInstance(FALSE));
  auto* obj = dynamic_cast<Object*>(anim);
  if (obj == nullptr && anim != nullptr) anim->DeleteThis();
  return obj;
}

// Every node name of the scene.
void CollectNames(INode* node, std::set<std::string>& names) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode* child = node->GetChildNode(i);
    if (child == nullptr) continue;
    names.insert(child->GetName());
    CollectNames(child, names);
  }
}

// |base| with the first two-digit (or longer) number no node has yet.
std::string NextNodeName(const std::string& base) {
  std::set<std::string> names;
  CollectNames(GetCOREInterface()->GetRootNode(), names);
  for (int n = 1;; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", n);
    if (names.count(base + number) == 0) return base + number;
  }
}

IPoint2 ScreenOf(ViewExp* vpt, const Point3& p) {
  const Point2 s = vpt->MapWorldToScreen(p);
  return {static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y))};
}

// The object the modification panel edits, held by a reference so that it
// outlives a node deleted while its panel is open, until the panel closes.
class ModifiedHolder : public ReferenceMaker {
 public:
  Object* Get() const { return object_; }
  void Set(Object* obj) { ReplaceReference(0, obj, TRUE); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? object_ : nullptr; }

 protected:
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) object_ = dynamic_cast<Object*>(target);
  }

 private:
  Object* object_ = nullptr;
};

ModifiedHolder& Modified() {
  static ModifiedHolder* holder = new ModifiedHolder();  // lives as long as the process
  return *holder;
}

}  // namespace

std::vector<ClassDesc*> CreatableClasses(const std::string& category) {
  std::vector<ClassDesc*> out;
  for (SClass_ID sc : kCreatableSuperClasses) {
    for (ClassDesc* d : TheModuleLoader().ClassesOfSuperClass(sc)) {
      if (!d->IsPublicClass()) continue;
      const char* cat = d->CategoryName();
      if (category.empty() || category == (cat != nullptr ? cat : "")) out.push_back(d);
    }
  }
  return out;
}

bool CreationMode::Enter(ClassDesc* desc, std::string* error) {
  Leave();
  bool offered = false;
  for (ClassDesc* d : CreatableClasses()) offered |= d == desc;
  if (!offered) {
    if (error != nullptr) *error = "the creation panel offers no such class";
    return false;
  }
  SelectForModify(nullptr);
  Object* obj = MakeObject(desc);
  if (obj == nullptr) {
    if (error != nullptr) *error = std::string("the class '") + desc->ClassDisplayName() + "' made no object";
    return false;
  }
  desc_ = desc;
  object_ = obj;
  placed_ = 0;
  GetCommandPanel().SetMode(CommandPanelMode::Create);
  object_->BeginEditParams(GetCOREInterface(), BEGIN_EDIT_CREATE, nullptr);
  return true;
}

void CreationMode::HandOver(Object* done) {
  Interface* ip = GetCOREInterface();
  Object* next = MakeObject(desc_);
  done->EndEditParams(ip, next != nullptr ? 0 : END_EDIT_REMOVEUI, next);
  object_ = next;
  if (next != nullptr) next->BeginEditParams(ip, BEGIN_EDIT_CREATE, done);
}

bool CreationMode::Place(const Point3& press, const std::vector<Point3>& drags, const Point3& release,
                         PlacementResult* result, INode** node, std::string* error) {
  auto refuse = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (object_ == nullptr) return refuse("not in creation mode");
  CreateMouseCallBack* handler = object_->CreationMouseHandler();
  if (handler == nullptr) return refuse("the object has no creation handler");

  Interface* ip = GetCOREInterface();
  const TimeValue t = ip->GetTime();
  ViewExp* vpt = ip->GetActiveViewport();
  Object* obj = object_;

  // The free movement to the press point, then the press: the node exists
  // and is selected from the press on, so the handler finds it at the end.
  Matrix3 mat;
  const IPoint2 at = ScreenOf(vpt, press);
  handler->HandleMouse(vpt, MOUSE_FREEMOVE, 0, 0, at, mat);
  theHold.Begin();
  CStr base;
  obj->InitialNodeName(base);
  INode* made = ip->CreateObjectNode(obj, NextNodeName(base.data()).c_str());
  ip->SelectNode(made, 1);
  made->SetNodeTM(t, mat);

  int answer = handler->HandleMouse(vpt, MOUSE_POINT, 0, 0, at, mat);
  if (answer != CREATE_ABORT) made->SetNodeTM(t, mat);
  for (std::size_t i = 0; answer == CREATE_CONTINUE && i < drags.size(); ++i) {
    answer = handler->HandleMouse(vpt, MOUSE_MOVE, 1, 0, ScreenOf(vpt, drags[i]), mat);
    if (answer != CREATE_ABORT) made->SetNodeTM(t, mat);
  }
  if (answer == CREATE_CONTINUE) {
    answer = handler->HandleMouse(vpt, MOUSE_POINT, 1, 0, ScreenOf(vpt, release), mat);
    if (answer != CREATE_ABORT) made->SetNodeTM(t, mat);
  }
  // A handler that still wants points after the release is finished by the
  // host as a user would with a right click: it is abandoned.
  if (answer == CREATE_CONTINUE) answer = handler->HandleMouse(vpt, MOUSE_ABORT, 1, 0, ScreenOf(vpt, release), mat);
  ip->ReleaseViewport(vpt);

  HandOver(obj);
  if (answer == CREATE_STOP) {
    theHold.Accept("Create");
    ++placed_;
    if (result != nullptr) *result = PlacementResult::kPlaced;
    if (node != nullptr) *node = made;
  } else {
    theHold.Cancel();
    ip->DeleteNode(made);  // frees the object with it
    if (result != nullptr) *result = PlacementResult::kAbandoned;
    if (node != nullptr) *node = nullptr;
  }
  return true;
}

void CreationMode::Leave() {
  if (object_ == nullptr) return;
  Object* obj = object_;
  object_ = nullptr;
  obj->EndEditParams(GetCOREInterface(), END_EDIT_REMOVEUI, nullptr);
  // Never placed, so nothing refers to it.
  if (obj->RefCount() == 0) obj->DeleteThis();
  desc_ = nullptr;
}

void SelectForModify(INode* node, CreationMode* creation) {
  if (creation != nullptr) creation->Leave();
  Interface* ip = GetCOREInterface();
  if (Object* before = Modified().Get()) {
    before->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    Modified().Set(nullptr);
  }
  if (node == nullptr) {
    ip->ClearNodeSelection();
    return;
  }
  ip->SelectNode(node, 1);
  Object* obj = node->GetObjectRef();
  if (obj == nullptr) return;
  GetCommandPanel().SetMode(CommandPanelMode::Modify);
  Modified().Set(obj);
  obj->BeginEditParams(ip, 0, nullptr);
}

Object* ModifiedObject() { return Modified().Get(); }
