// Objects of the scene: Object (anything a node can show), GeomObject (a
// geometric object that renders as a mesh), SimpleObject (a procedural
// object with a parameter block in reference 0 and a mesh rebuilt when its
// validity interval no longer covers the time asked), the creation mouse
// handler, and the render view record.
#pragma once

#include "box3.h"
#include "iparamb.h"
#include "mesh.h"
#include "ref.h"

class INode;
class ViewExp;
class Interface;
class PatchMesh;

// The view a render-mesh request is made for.
class View {
 public:
  virtual ~View() = default;
  Matrix3 worldToView;      // world space to the camera's space (camera looks down -Z)
  int screenW = 640;        // output size in pixels
  int screenH = 480;
  float fov = 0.785398f;    // horizontal field of view, radians
  BOOL perspective = TRUE;
  // The screen position of a point given in view space.
  virtual Point2 ViewToScreen(const Point3& p);
};

// Creation mouse messages and answers.
constexpr int MOUSE_ABORT = 0;
constexpr int MOUSE_POINT = 1;
constexpr int MOUSE_MOVE = 2;
constexpr int MOUSE_DBLCLICK = 3;
constexpr int MOUSE_INIT = 4;
constexpr int MOUSE_UNINIT = 5;
constexpr int MOUSE_FREEMOVE = 6;
constexpr int CREATE_CONTINUE = 1;
constexpr int CREATE_STOP = 0;
constexpr int CREATE_ABORT = -1;

// What an object hands the host to place a new instance with the mouse.
class CreateMouseCallBack {
 public:
  virtual ~CreateMouseCallBack() = default;
  // One mouse event of the placement: |msg| a MOUSE_ value, |point| the
  // number of the point being placed, |m| the mouse position, |mat| the
  // node transform being built. Answers CREATE_CONTINUE, CREATE_STOP or
  // CREATE_ABORT.
  virtual int HandleMouse(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
  // The creation mode to use; the mode given by default.
  virtual int CreationMode(int mode) { return mode; }
};

class Object : public ReferenceTarget {
 public:
  // The time over which the object stays as it is at |t|.
  virtual Interval ObjectValidityAt(TimeValue t) { (void)t; return FOREVER; }
  // Whether the object renders; 1 by default.
  virtual int IsRenderableObject() { return 1; }
  // The name shown for the object, and the name the host gives a node made for it.
  virtual const char* ObjectDisplayName() { return "Object"; }
  virtual void InitialNodeName(CStr& s) { s = ObjectDisplayName(); }
  virtual CreateMouseCallBack* CreationMouseHandler() { return nullptr; }
  // Render start and end; 0 by default.
  virtual int OnRenderBegin(TimeValue t, ULONG flags) { (void)t; (void)flags; return 0; }
  virtual int OnRenderEnd(TimeValue t) { (void)t; return 0; }
  // Conversion to other object types; none by default.
  virtual int CanConvertTo(Class_ID obtype) { (void)obtype; return 0; }
  virtual Object* ConvertTo(TimeValue t, Class_ID obtype) { (void)t; (void)obtype; return nullptr; }
  // The nearest hit of |ray| (object space) at |t|: distance along the ray
  // and normal. 0 when nothing is hit.
  virtual int IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) {
    (void)t; (void)ray; (void)at; (void)norm; return 0;
  }
  // Bounding boxes at |t|: in object space, and in world space under |tm|.
  virtual void GetLocalBoundBox(TimeValue t, Box3& box) { (void)t; box.Init(); }
  void GetWorldBoundBox(TimeValue t, const Matrix3& tm, Box3& box) {
    Box3 local;
    GetLocalBoundBox(t, local);
    box = local.Transformed(tm);
  }
  // Viewport display at |t|: 1 when something was shown.
  virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    (void)t; (void)inode; (void)vpt; (void)flags; return 0;
  }
  // Hit test with a ray in object space: 1 when the object is hit.
  virtual int HitTest(TimeValue t, const Ray& ray, float& at) { (void)t; (void)ray; (void)at; return 0; }
};

class GeomObject : public Object {
 public:
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
  // The mesh to render at |t| for |view|. |needDelete| tells the host
  // whether it must delete the mesh after use. Null by default.
  virtual Mesh* RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
    (void)t; (void)inode; (void)view;
    needDelete = FALSE;
    return nullptr;
  }
  // A patch mesh to render instead; none by default.
  virtual PatchMesh* GetRenderPatchMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
    (void)t; (void)inode; (void)view;
    needDelete = FALSE;
    return nullptr;
  }
};

// A procedural object: reference 0 and sub-animatable 0 are its parameter
// block; |mesh| is rebuilt by BuildObjectMesh whenever |ivalid| does not
// hold the time asked. A change of the block empties |ivalid|.
class SimpleObject : public GeomObject {
 public:
  IParamBlock* pblock = nullptr;
  Mesh mesh;
  Interval ivalid;  // empty: the mesh must be built

  SimpleObject() = default;
  ~SimpleObject() override;

  // Rebuilds |mesh| for |t|. The host calls it when the mesh is invalid;
  // UpdateMesh sets |ivalid| to the block's validity before the call.
  virtual void BuildObjectMesh(TimeValue t) = 0;
  // Whether the object is shown at |t|; 1 by default.
  virtual BOOL IsDisplayableAt(TimeValue t) { (void)t; return TRUE; }
  // Tells an open parameter panel to show the current values.
  virtual void InvalidateParamUI() {}
  // Dimension and name of parameter |i| of the block.
  virtual ParamDimension* ParameterDimension(int i) { (void)i; return defaultDim; }
  virtual CStr ParameterName(int i) { (void)i; return CStr(); }

  // Builds the mesh when |ivalid| does not hold |t|.
  void UpdateMesh(TimeValue t);

  // Base behaviour of the object interface.
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
  // Reference 0 takes a parameter block or nothing; a class that cannot do
  // without its block refuses an empty slot as well.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  CStr SubAnimName(int i) override { return i == 0 ? CStr("Parameters") : CStr(); }
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override;
  // The object being edited in the command panel (or null) and the editing interface.
  void BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) override;
  void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override;
  static SimpleObject* EditedObject() noexcept;
  static Interface* EditInterface() noexcept;

  // The mesh's validity, after building it for |t|.
  Interval ObjectValidityAt(TimeValue t) override;
  // The object mesh, not to be deleted.
  Mesh* RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  int IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) override;
  void GetLocalBoundBox(TimeValue t, Box3& box) override;
  // 1 when the object is displayable at |t| and its mesh has faces.
  int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
  int HitTest(TimeValue t, const Ray& ray, float& at) override;

 protected:
  void SetReference(int i, RefTargetHandle target) override;
};
