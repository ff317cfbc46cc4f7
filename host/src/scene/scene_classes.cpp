// The classes scene files may hold: the host's own list, which each part of
// the host fills with its classes at start-up, and how messages name them.
#include "scene_classes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "scene_io.h"
#include "strclass.h"

namespace {

struct SceneClasses {
  std::vector<ClassDesc*> list;
  std::vector<ClassDesc*> kept;  // registered as always known
};

SceneClasses& Registry() {
  static SceneClasses classes;
  return classes;
}

std::string Hex(ULONG v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

void RegisterSceneClass(ClassDesc* desc) {
  if (desc == nullptr || FindSceneClass(desc->SuperClassIdentity(), desc->ClassIdentity()) != nullptr) return;
  Registry().list.push_back(desc);
}

void RegisterKeptSceneClass(ClassDesc* desc) {
  if (desc == nullptr || FindSceneClass(desc->SuperClassIdentity(), desc->ClassIdentity()) != nullptr) return;
  Registry().list.push_back(desc);
  Registry().kept.push_back(desc);
}

void UnregisterSceneClass(ClassDesc* desc) {
  SceneClasses& r = Registry();
  if (std::find(r.kept.begin(), r.kept.end(), desc) != r.kept.end()) return;
  r.list.erase(std::remove(r.list.begin(), r.list.end(), desc), r.list.end());
}

ClassDesc* FindSceneClass(SClass_ID superClass, Class_ID classId) {
  for (ClassDesc* d : Registry().list)
    if (d->SuperClassIdentity() == superClass && d->ClassIdentity() == classId) return d;
  return nullptr;
}

namespace scenefile {

std::string ClassText(SClass_ID s, Class_ID c) {
  return "(" + Hex(c.PartA()) + ", " + Hex(c.PartB()) + ") of super class " + Hex(s);
}

std::string NameOf(Animatable* a) {
  CStr s;
  a->ClassNameText(s);
  return s;
}

}  // namespace scenefile
