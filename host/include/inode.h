// Scene nodes. A node places one object in the scene: it has a name, a
// parent and children, a reference to its object, an animated transform
// (position and rotation keys, evaluated at a time), a material, two
// rendering switches and a selection state.
//
// Reference slots: 0 the object, 1 the material, 2.. the children in order.
// A parent therefore keeps its children alive: freeing a node frees its
// subtree, and an object or material that no node (or other slot) refers to
// any more is freed with it. The root node of the scene is held by the core
// interface (Interface::GetRootNode).
#pragma once

#include <string>
#include <vector>

#include "interval.h"
#include "ioapi.h"
#include "matrix3.h"
#include "quat.h"
#include "ref.h"

class Object;
class Mtl;
class ClassDesc;

// The class identity of scene nodes (super class BASENODE_CLASS_ID).
constexpr Class_ID NODE_CLASS_ID(0x1, 0);

class INode : public ReferenceTarget {
 public:
  INode();
  // A node that is freed leaves the selection and the viewports.
  ~INode() override;

  Class_ID ClassIdentity() override { return NODE_CLASS_ID; }
  SClass_ID SuperClassIdentity() override { return BASENODE_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Node"; }

  // --- name ---
  const char* GetName() const { return name_.c_str(); }
  // Null gives "". Dependents hear REFMSG_NODE_NAMECHANGE.
  void SetName(const char* name);

  // --- hierarchy ---
  BOOL IsRootNode() const { return isRoot_ ? TRUE : FALSE; }
  INode* GetParentNode() const { return parent_; }
  int NumberOfChildren() const { return static_cast<int>(children_.size()); }
  // The child at |i|, or null for an index out of range.
  INode* GetChildNode(int i) const;
  // Makes |child| the last child of this node, taking it from its former
  // parent. With |keepTM| its world transform at the current time stays
  // where it was. Refused (nothing changes) for null, this node, a root node
  // or an ancestor of this node.
  void AttachChild(INode* child, int keepTM = 1);
  // Takes this node from its parent and hands it to the scene root (with
  // |keepTM| its world transform at |t| stays). A node that is already a
  // child of the root, or has no parent, is left alone.
  void Detach(TimeValue t, int keepTM = 1);

  // --- object and material ---
  Object* GetObjectRef() const { return object_; }
  // The node refers to |obj| from now on (null: none); the former object is
  // freed when nothing else refers to it.
  void SetObjectRef(Object* obj);
  Mtl* GetMtl() const { return mtl_; }
  // As SetObjectRef, for the material.
  void SetMtl(Mtl* mtl);

  // --- transform ---
  // The node's world transform at |t|: its local transform (scale, then
  // rotation, then position) times the parent's world transform. Narrows
  // |valid|, when given, to the time the transform holds.
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  // The transform of the object in world space (the node transform; nodes
  // have no object offset).
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) { return GetNodeTM(t, valid); }
  // Places the node so that its world transform at |t| is |tm|. Position and
  // rotation that have keys get a key at |t|; the others change their
  // constant value. The scale comes from the lengths of |tm|'s rows; a
  // matrix with a zero-length row keeps the node's rotation and scale.
  void SetNodeTM(TimeValue t, const Matrix3& tm);

  // The local transform's parts at |t|. Between two keys a position is
  // interpolated linearly and a rotation spherically; before the first key
  // and after the last the nearest key holds.
  Point3 GetLocalPosition(TimeValue t) const;
  Quat GetLocalRotation(TimeValue t) const;
  Point3 GetLocalScale() const { return scale_; }
  Matrix3 GetLocalTM(TimeValue t) const;
  // Keys (a key at a time that has one replaces it). The rotation is
  // normalised.
  void SetPositionKey(TimeValue t, const Point3& p);
  void SetRotationKey(TimeValue t, const Quat& q);
  int NumPositionKeys() const { return static_cast<int>(posKeys_.size()); }
  int NumRotationKeys() const { return static_cast<int>(rotKeys_.size()); }
  TimeValue PositionKeyTime(int i) const;
  TimeValue RotationKeyTime(int i) const;
  // Removes every key, keeping the value at |t| as the constant one.
  void RemoveKeys(TimeValue t);
  // The constant parts, used where there are no keys.
  void SetLocalPosition(const Point3& p);
  void SetLocalRotation(const Quat& q);
  void SetLocalScale(const Point3& s);

  // --- rendering switches ---
  // Whether the object casts shadows / receives shadows; both on by default.
  void SetCastShadows(BOOL on);
  BOOL CastShadows() const { return castShadows_ ? TRUE : FALSE; }
  void SetRcvShadows(BOOL on);
  BOOL RcvShadows() const { return rcvShadows_ ? TRUE : FALSE; }
  // Whether the renderer blurs the object along its motion; on by default.
  void SetMotBlur(BOOL on);
  BOOL MotBlur() const { return motBlur_ ? TRUE : FALSE; }

  // --- selection (through the core interface) ---
  int Selected();

  int NumRefs() override { return 2 + static_cast<int>(children_.size()); }
  // Grows the child slots (the scene loader, before restoring slots).
  bool SetNumRefs(int n) override;
  RefTargetHandle GetReference(int i) override;
  // Slot 0 takes an object, slot 1 a material, the others nodes; each may
  // be empty.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;
  // A copy of the node alone: same name, transform, switches, object and
  // material (cloned through |remap|), no children, no parent.
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // The largest key and child counts a scene file may give.
  static constexpr int kMaxKeys = 1 << 20;
  static constexpr int kMaxChildren = 1 << 16;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  friend class Interface;
  friend class NodeRestore;

  template <typename V>
  struct Key {
    TimeValue t;
    V v;
  };
  // Everything an undo record of the transform keeps.
  struct TransformState {
    Point3 pos;
    Quat rot;
    Point3 scale{1.0f, 1.0f, 1.0f};
    std::vector<Key<Point3>> posKeys;
    std::vector<Key<Quat>> rotKeys;
  };
  TransformState GetTransformState() const;
  void SetTransformState(const TransformState& s);
  void RecordTransform(const TransformState& before);
  bool IsAncestorOf(const INode* n) const;
  void RemoveChild(INode* child);
  Interval LocalValidity(TimeValue t) const;

  std::string name_;
  bool isRoot_ = false;
  INode* parent_ = nullptr;
  Object* object_ = nullptr;
  Mtl* mtl_ = nullptr;
  std::vector<INode*> children_;
  Point3 pos_;
  Quat rot_;
  Point3 scale_{1.0f, 1.0f, 1.0f};
  std::vector<Key<Point3>> posKeys_;
  std::vector<Key<Quat>> rotKeys_;
  bool castShadows_ = true;
  bool rcvShadows_ = true;
  bool motBlur_ = true;
  bool badSlot_ = false;  // a loaded slot held something of another kind
};

// The class descriptor of scene nodes, registered with the module loader and
// the scene-file class list when the host library loads.
ClassDesc* GetNodeDesc();

// A new node, owned by the caller until it is attached to a parent.
INode* CreateNode(Object* obj = nullptr, const char* name = nullptr);
