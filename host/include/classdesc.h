// The class descriptor: how a plug-in module describes each class it offers
// and how the host creates objects of it.
#pragma once

#include "maxtypes.h"

class Interface;

// The host calls these operations in this slot order. The ones with a body
// keep the host's default answers; a plug-in overrides what it needs.
class ClassDesc {
 public:
  virtual ~ClassDesc() = default;
  // 1. Whether the class is offered to the user.
  virtual int IsPublicClass() = 0;
  // 2. A new object of the class; |loading| is set while a scene is loaded.
  //    Null when it cannot be made. The host converts the pointer back to the
  //    base class of the class's super class: an Animatable for scene
  //    objects (the scene loader and the module loader do so), a BitmapIO for
  //    image I/O classes. Return it as that base (static_cast), so that the
  //    conversion holds whatever the class's other bases are.
  virtual void* CreateInstance(BOOL loading = FALSE) = 0;
  // 3., 4. Creation in the command panel is about to start or has ended.
  virtual int BeginCreate(Interface* ip) { (void)ip; return 0; }
  virtual int EndCreate(Interface* ip) { (void)ip; return 0; }
  // 5. The name shown to the user.
  virtual const char* ClassDisplayName() = 0;
  // 6., 7. The super class and the class identity.
  virtual SClass_ID SuperClassIdentity() = 0;
  virtual Class_ID ClassIdentity() = 0;
  // 8. The category the creation panel lists the class under.
  virtual const char* CategoryName() = 0;
  // 9. Whether an object may be created now.
  virtual BOOL OkToCreate(Interface* ip) { (void)ip; return TRUE; }
  // 10.-12. Class-wide parameters the user can edit.
  virtual BOOL HasClassParams() { return FALSE; }
  virtual void EditClassParams(HWND parent) { (void)parent; }
  virtual void ResetClassParams(BOOL fileReset) { (void)fileReset; }
  // 13.-15. Extra command tables the class offers.
  virtual int NumCommandTables() { return 0; }
  virtual int GetCommandTable(int index) { (void)index; return 0; }
  virtual int SetCommandTable(int index) { (void)index; return 0; }
};

// The exports every plug-in module offers, as the host looks them up.
using LibDescriptionFn = const char* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
