// How a scene file's messages name a class and the object a record made.
#pragma once

#include <string>

#include "animatable.h"
#include "classdesc.h"

namespace scenefile {

// "(0xA, 0xB) of super class 0xS": a class as a record names it.
std::string ClassText(SClass_ID superClass, Class_ID classId);

// The class name the object itself gives.
std::string NameOf(Animatable* a);

}  // namespace scenefile
