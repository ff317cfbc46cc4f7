// Scene nodes: hierarchy through reference slots, keyed transforms, the
// rendering switches, undo records, saving and loading.
#include "inode.h"

#include <algorithm>
#include <cmath>

#include "classdesc.h"
#include "hold.h"
#include "core/node_events.h"
#include "interface.h"
#include "message_value.h"
#include "module_loader.h"
#include "mtl.h"
#include "object.h"
#include "scene_io.h"
#include "scene/slot_kinds.h"


namespace {

// Reference slots are numbered object, material, then children, so child k sits at slot k + 2.
// GetReference, SetReference, SetNumRefs, AttachChild and RemoveChild all depend on this layout.
constexpr int kObjectSlot = 0;
constexpr int kMtlSlot = 1;
constexpr int kFirstChildSlot = 2;

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Binary search for the first key whose time is not before |t|. The list must be sorted by time;
// the result is keys.size() when every key is earlier, so callers check it before indexing.
template <typename K>
std::size_t KeyAtOrAfter(const std::vector<K>& keys, TimeValue t) {
  return static_cast<std::size_t>(
      std::lower_bound(keys.begin(), keys.end(), t, [](const K& k, TimeValue tt) { return k.t < tt; }) - keys.begin());
}

// Keeps the list sorted with one key per time: an existing key at exactly |t| is overwritten,
// otherwise the new one goes in before the first later key. KeyValue and Load's order check both
// rely on strictly rising times.
template <typename K, typename V>
void PutKey(std::vector<K>& keys, TimeValue t, const V& v) {
  const std::size_t at = KeyAtOrAfter(keys, t);
  if (at < keys.size() && keys[at].t == t) {
    keys[at].v = v;
  } else {
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), K{t, v});
  }
}

// The value at |t| of a key list: the nearest key outside its range,
// |blend| between the two keys around |t| inside it.
template <typename K, typename V, typename Blend>
V KeyValue(const std::vector<K>& keys, TimeValue t, const V& constant, Blend blend) {
  // Without keys the node's plain value holds at every time.
  if (keys.empty()) return constant;
  if (t <= keys.front().t) return keys.front().v;
  if (t >= keys.back().t) return keys.back().v;
  // The range checks above leave |t| strictly between the first and last key, so hi is at least 1
  // and keys[hi - 1] exists.
  const std::size_t hi = KeyAtOrAfter(keys, t);
  const K& a = keys[hi - 1];
  const K& b = keys[hi];
  if (b.t == t) return b.v;
  // Subtracting as doubles keeps widely spaced integer times from overflowing. With keys at 0 and
  // 100 and t = 25, u is 0.25; strictly rising times keep the divisor above zero.
  const double u = (static_cast<double>(t) - a.t) / (static_cast<double>(b.t) - a.t);
  return blend(a.v, b.v, static_cast<float>(u));
}

// The span around |t| over which KeyValue gives the same result. One key or none never varies;
// before the first key and after the last the end value holds to infinity. Between keys only the
// instant itself is claimed, even if both neighbours are equal.
template <typename K>
Interval KeyValidity(const std::vector<K>& keys, TimeValue t) {
  if (keys.empty() || keys.size() == 1) return FOREVER;
  if (t <= keys.front().t) return Interval(TIME_NegInfinity, keys.front().t);
  if (t >= keys.back().t) return Interval(keys.back().t, TIME_PosInfinity);
  return Interval(t, t);
}

// Keeps the targets an undo record needs alive while the record lives.
class RefHolder : public ReferenceMaker {
 public:
  // The slots are sized before any reference is made, because SetReference indexes slots_
  // directly. A null target simply leaves its slot null.
  explicit RefHolder(std::vector<ReferenceTarget*> targets) : slots_(targets.size(), nullptr) {
    for (std::size_t i = 0; i < targets.size(); ++i) ReplaceReference(static_cast<int>(i), targets[i]);
  }
  // Releases the references while slots_ and the overrides of this class still exist; in a base
  // destructor the virtual calls would no longer reach them.
  ~RefHolder() override { DeleteAllRefsFromMe(); }
  int NumRefs() override { return static_cast<int>(slots_.size()); }
  RefTargetHandle GetReference(int i) override { return slots_[static_cast<std::size_t>(i)]; }
  ReferenceTarget* At(std::size_t i) const { return slots_[i]; }

 protected:
  void SetReference(int i, RefTargetHandle target) override { slots_[static_cast<std::size_t>(i)] = target; }

 private:
  std::vector<ReferenceTarget*> slots_;
};

}  // namespace

// One undoable change of a node: two states of one part of it. The node
// (and a material that is swapped) are held by reference, so undoing never
// reaches a freed node.
class NodeRestore : public RestoreObj {
 public:
  // The order must match the kWhat table in Description, which is indexed by this value.
  enum Part { kName, kMtl, kTransform, kCastShadows, kRcvShadows, kMotBlur };

  // The node always takes slot 0 of the holder and the extras follow. For kMtl the extras are the
  // old and the new material, in slots 1 and 2, which is where Apply looks.
  NodeRestore(INode* node, Part part, std::vector<ReferenceTarget*> extra = {}) : part_(part) {
    extra.insert(extra.begin(), node);
    held_ = new RefHolder(extra);
  }
  ~NodeRestore() override { delete held_; }

  INode* Node() const { return static_cast<INode*>(held_->At(0)); }
  void Restore(int) override { Apply(true); }
  void Redo() override { Apply(false); }
  std::string Description() override {
    // The text is built when asked for, so it shows the name the node has at that moment, not the
    // one it had when the change was recorded.
    static const char* const kWhat[] = {"name", "material", "transform", "cast shadows", "receive shadows",
                                        "motion blur"};
    return std::string("node ") + Node()->GetName() + ": " + kWhat[part_];
  }

  // Whoever creates the record fills the pair that belongs to its part; the other pairs keep their
  // defaults and Apply does not read them. Materials have no pair here because the holder carries
  // them.
  std::string nameBefore, nameAfter;
  INode::TransformState tmBefore, tmAfter;
  bool flagBefore = false, flagAfter = false;

 private:
  // Goes back through the node's own setters, so undo and redo of a name, material or transform
  // send the same kind of notification as the first change. The transform uses SetTransformState,
  // which makes no undo record itself.
  void Apply(bool undo) {
    INode* n = Node();
    switch (part_) {
      case kName:
        n->SetName((undo ? nameBefore : nameAfter).c_str());
        break;
      case kMtl:
        // Slot 1 is the material before the change and slot 2 the one after; either may be null
        // for a node without a material.
        n->SetMtl(static_cast<Mtl*>(held_->At(undo ? 1 : 2)));
        break;
      case kTransform:
        n->SetTransformState(undo ? tmBefore : tmAfter);
        break;
      case kCastShadows:
        n->SetCastShadows(undo ? flagBefore : flagAfter);
        break;
      case kRcvShadows:
        n->SetRcvShadows(undo ? flagBefore : flagAfter);
        break;
      case kMotBlur:
        n->SetMotBlur(undo ? flagBefore : flagAfter);
        break;
    }
  }

  Part part_;
  RefHolder* held_;
};

INode::INode() = default;

INode::~INode() {
  NotifyNodeDeleted(this);
  // Leave the parent while this is still a node: the reference side's
  // clean-up only sees a ReferenceTarget.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  // The children lose their parent before the reference side releases them:
  // a child that something else keeps must not point at a freed node.
  for (INode* c : children_) {
    if (c != nullptr && c->parent_ == this) c->parent_ = nullptr;
  }
}

void INode::SetName(const char* name) {
  // A null name counts as an empty one. The copy is taken before name_ changes, so a pointer into
  // the node's own name stays usable.
  const std::string next = name != nullptr ? name : "";
  if (next == name_) return;
  // Recorded only while theHold is collecting. Setting an equal name has already returned, so it
  // leaves no empty undo step and sends no message.
  if (theHold.Holding()) {
    auto* r = new NodeRestore(this, NodeRestore::kName);
    r->nameBefore = name_;
    r->nameAfter = next;
    theHold.Put(r);
  }
  name_ = next;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
}

INode* INode::GetChildNode(int i) const {
  return i >= 0 && i < static_cast<int>(children_.size()) ? children_[static_cast<std::size_t>(i)] : nullptr;
}

// Walks up from |n|, starting with |n| itself, so a node counts as its own ancestor. A null |n|
// gives false.
bool INode::IsAncestorOf(const INode* n) const {
  for (const INode* p = n; p != nullptr; p = p->parent_) {
    if (p == this) return true;
  }
  return false;
}

void INode::AttachChild(INode* child, int keepTM) {
  // Refuses anything that would break the tree: the root may not become a child, and a child that
  // is already above this node would close a loop that GetNodeTM could never leave.
  if (child == nullptr || child == this || child->isRoot_ || child->IsAncestorOf(this)) return;
  if (child->parent_ == this) return;
  const TimeValue t = GetCOREInterface()->GetTime();
  // The world transform has to be read before the move, while the child still hangs under its
  // former parent.
  const Matrix3 world = keepTM ? child->GetNodeTM(t) : Matrix3();
  INode* former = child->parent_;
  // The empty slot must exist first, since SetReference ignores an index past the end of
  // children_.
  children_.push_back(nullptr);
  // Into the new parent first, so the child is never without a reference.
  ReplaceReference(kFirstChildSlot + static_cast<int>(children_.size()) - 1, child, FALSE);
  // By now SetReference has pointed the child at this node. The former parent clears parent_ only
  // when it still names itself, so the new link survives the removal.
  if (former != nullptr) former->RemoveChild(child);
  child->parent_ = this;
  // Recomputes the local transform against the new parent, so the node stays where it was in the
  // world at the current time. On an animated node this writes keys at that time.
  if (keepTM) child->SetNodeTM(t, world);
  NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

// Clears the slot through the reference system first, which also resets the child's parent_, then
// closes the gap. Later children move down one slot, so indices held across this call go stale. A
// node that is not a child is ignored.
void INode::RemoveChild(INode* child) {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i] == child) {
      ReplaceReference(kFirstChildSlot + static_cast<int>(i), nullptr, FALSE);
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Moves the node directly under the scene root. Nothing happens for the root itself, for a node
// without a parent or for one already at the top.
void INode::Detach(TimeValue t, int keepTM) {
  INode* root = GetCOREInterface()->GetRootNode();
  if (parent_ == nullptr || parent_ == root || isRoot_) return;
  const Matrix3 world = GetNodeTM(t);
  // Held across the move: the former parent is the only reference until the
  // root takes the node.
  root->AttachChild(this, 0);
  if (keepTM) SetNodeTM(t, world);
}

// Unlike SetMtl, this makes no undo record and sends no change message of its own.
void INode::SetObjectRef(Object* obj) { ReplaceReference(kObjectSlot, obj, TRUE); }

void INode::SetMtl(Mtl* mtl) {
  if (mtl == mtl_) return;
  // The record is built before the slot is replaced, so it already holds the old material when the
  // node lets go of it.
  if (theHold.Holding()) theHold.Put(new NodeRestore(this, NodeRestore::kMtl, {mtl_, mtl}));
  ReplaceReference(kMtlSlot, mtl, TRUE);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_CHANGE);
}

// ---------------------------------------------------------------- transform

Point3 INode::GetLocalPosition(TimeValue t) const {
  return KeyValue(posKeys_, t, pos_, [](const Point3& a, const Point3& b, float u) { return a + (b - a) * u; });
}

// Rotations blend with Slerp, along the arc between the two orientations, where positions blend
// along a straight line. Scale has no keys and is the same at all times.
Quat INode::GetLocalRotation(TimeValue t) const {
  return KeyValue(rotKeys_, t, rot_, [](const Quat& a, const Quat& b, float u) { return Slerp(a, b, u); });
}

Matrix3 INode::GetLocalTM(TimeValue t) const {
  // Row-vector order: the product scales first, then rotates. The translation is set afterwards so
  // that neither factor affects it.
  Matrix3 m = ScaleMatrix(scale_) * GetLocalRotation(t).ToMatrix();
  m.SetTrans(GetLocalPosition(t));
  return m;
}

// The transform is constant only where both key lists are, hence the intersection. Scale needs no
// part in it.
Interval INode::LocalValidity(TimeValue t) const { return KeyValidity(posKeys_, t) & KeyValidity(rotKeys_, t); }

// Multiplies local transforms from this node up to the root, which counts as identity whatever it
// stores. |valid| is only narrowed, once per level, so the caller must start it with a real
// interval such as FOREVER.
Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
  if (isRoot_) return Matrix3();
  Matrix3 m = GetLocalTM(t);
  if (valid != nullptr) *valid &= LocalValidity(t);
  if (parent_ != nullptr) m = m * parent_->GetNodeTM(t, valid);
  return m;
}

INode::TransformState INode::GetTransformState() const { return {pos_, rot_, scale_, posKeys_, rotKeys_}; }

// Replaces the whole transform with one notification and no undo record, which suits both undo
// itself and cloning.
void INode::SetTransformState(const TransformState& s) {
  pos_ = s.pos;
  rot_ = s.rot;
  scale_ = s.scale;
  posKeys_ = s.posKeys;
  rotKeys_ = s.rotKeys;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Second half of each transform edit: the caller copies the state, changes the node, then calls
// this, which reads the new state from the node itself. Calling it before the change would record
// two equal states. Dependents are told whether or not undo is collecting.
void INode::RecordTransform(const TransformState& before) {
  if (theHold.Holding()) {
    auto* r = new NodeRestore(this, NodeRestore::kTransform);
    r->tmBefore = before;
    r->tmAfter = GetTransformState();
    theHold.Put(r);
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
  if (isRoot_) return;
  const TransformState before = GetTransformState();
  const Matrix3 parentTM = parent_ != nullptr ? parent_->GetNodeTM(t) : Matrix3();
  // Undoes the parent's part, since world = local * parent. With a parent moved by 10 and a wanted
  // world position of 15, the local position becomes 5.
  const Matrix3 local = tm * Inverse(parentTM);
  // With row vectors the length of each of the first three rows is the scale along that axis.
  const Point3 scale(local.GetRow(0).Length(), local.GetRow(1).Length(), local.GetRow(2).Length());
  // A flat or broken matrix has no rotation to take; the node keeps its own.
  const bool usable = scale.x > 0.0f && scale.y > 0.0f && scale.z > 0.0f && Finite(scale);
  // Scale is not keyed, so this value applies at every time and not just at |t|.
  if (usable) scale_ = scale;
  const Quat rot = usable ? Quat(local).Normalize() : GetLocalRotation(t);
  Point3 pos = local.GetTrans();
  // A position that is not finite is dropped in favour of the current one, so it never reaches the
  // stored value or the keys.
  if (!Finite(pos)) pos = GetLocalPosition(t);
  // Position and rotation are decided separately: a part that has keys gets one at |t|, a part
  // without keys changes its constant. Placing a node therefore never starts an animation by
  // itself.
  if (posKeys_.empty()) {
    pos_ = pos;
  } else {
    PutKey(posKeys_, t, pos);
  }
  if (rotKeys_.empty()) {
    rot_ = rot;
  } else {
    PutKey(rotKeys_, t, rot);
  }
  RecordTransform(before);
}

// Starts keying if there were no keys. From then on GetLocalPosition reads the keys and pos_ is
// left aside until they are removed.
void INode::SetPositionKey(TimeValue t, const Point3& p) {
  const TransformState before = GetTransformState();
  PutKey(posKeys_, t, p);
  RecordTransform(before);
}

void INode::SetRotationKey(TimeValue t, const Quat& q) {
  const TransformState before = GetTransformState();
  // Normalized on the way in, so Slerp works between unit quaternions.
  PutKey(rotKeys_, t, q.Normalize());
  RecordTransform(before);
}

// An index out of range gives 0, which is also a possible key time; compare with NumPositionKeys
// to tell them apart.
TimeValue INode::PositionKeyTime(int i) const {
  return i >= 0 && i < NumPositionKeys() ? posKeys_[static_cast<std::size_t>(i)].t : 0;
}

TimeValue INode::RotationKeyTime(int i) const {
  return i >= 0 && i < NumRotationKeys() ? rotKeys_[static_cast<std::size_t>(i)].t : 0;
}

// Freezes the node as it stands at |t|. The values must be sampled before the lists are cleared,
// because afterwards the getters would return the old constants.
void INode::RemoveKeys(TimeValue t) {
  const TransformState before = GetTransformState();
  pos_ = GetLocalPosition(t);
  rot_ = GetLocalRotation(t);
  posKeys_.clear();
  rotKeys_.clear();
  RecordTransform(before);
}

// Sets the constant, which GetLocalPosition returns only while there are no position keys;
// existing keys are left alone. SetLocalRotation treats rotation the same way.
void INode::SetLocalPosition(const Point3& p) {
  const TransformState before = GetTransformState();
  pos_ = p;
  RecordTransform(before);
}

void INode::SetLocalRotation(const Quat& q) {
  const TransformState before = GetTransformState();
  rot_ = q.Normalize();
  RecordTransform(before);
}

void INode::SetLocalScale(const Point3& s) {
  const TransformState before = GetTransformState();
  scale_ = s;
  RecordTransform(before);
}

// ---------------------------------------------------------------- switches, selection

void INode::SetCastShadows(BOOL on) {
  // Any non-zero BOOL counts as on, so 1 and 2 compare equal here and a repeated call leaves no
  // undo record. The three switches share this pattern and send no change message.
  const bool next = on != FALSE;
  if (next == castShadows_) return;
  if (theHold.Holding()) {
    auto* r = new NodeRestore(this, NodeRestore::kCastShadows);
    r->flagBefore = castShadows_;
    r->flagAfter = next;
    theHold.Put(r);
  }
  castShadows_ = next;
}

void INode::SetRcvShadows(BOOL on) {
  const bool next = on != FALSE;
  if (next == rcvShadows_) return;
  if (theHold.Holding()) {
    auto* r = new NodeRestore(this, NodeRestore::kRcvShadows);
    r->flagBefore = rcvShadows_;
    r->flagAfter = next;
    theHold.Put(r);
  }
  rcvShadows_ = next;
}

void INode::SetMotBlur(BOOL on) {
  const bool next = on != FALSE;
  if (next == motBlur_) return;
  if (theHold.Holding()) {
    auto* r = new NodeRestore(this, NodeRestore::kMotBlur);
    r->flagBefore = motBlur_;
    r->flagAfter = next;
    theHold.Put(r);
  }
  motBlur_ = next;
}

// The node keeps no selection flag of its own; the interface's list is the one source, searched in
// full on each call.
int INode::Selected() {
  Interface* ip = GetCOREInterface();
  for (int i = 0; i < ip->GetSelNodeCount(); ++i) {
    if (ip->GetSelNode(i) == this) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- references

bool INode::SetNumRefs(int n) {
  // Counts below 2 are refused because the object and material slots always exist. With n = 5 the
  // node makes room for three children.
  if (n < kFirstChildSlot || n > kFirstChildSlot + kMaxChildren) return false;
  const std::size_t k = static_cast<std::size_t>(n - kFirstChildSlot);
  // Only grows: existing children are never dropped here. The new empty slots let SetReference
  // accept these indices.
  if (k > children_.size()) children_.resize(k, nullptr);
  return true;
}

RefTargetHandle INode::GetReference(int i) {
  if (i == kObjectSlot) return object_;
  if (i == kMtlSlot) return mtl_;
  // Any other index ends in GetChildNode, which returns null for a negative or too large one.
  return GetChildNode(i - kFirstChildSlot);
}

bool INode::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i == kObjectSlot) return SlotTakes<Object>(target, true, "an object", expected);
  if (i == kMtlSlot) return SlotTakes<Mtl>(target, true, "a material", expected);
  return SlotTakes<INode>(target, true, "a node", expected);
}

// Stores the pointer for a slot and keeps parent_ in step with it. A target of the wrong kind
// leaves the slot null and sets badSlot_, which makes a later Load refuse the record.
void INode::SetReference(int i, RefTargetHandle target) {
  if (i == kObjectSlot) {
    object_ = dynamic_cast<Object*>(target);
    if (target != nullptr && object_ == nullptr) badSlot_ = true;
    return;
  }
  if (i == kMtlSlot) {
    mtl_ = dynamic_cast<Mtl*>(target);
    if (target != nullptr && mtl_ == nullptr) badSlot_ = true;
    return;
  }
  if (i < kFirstChildSlot) return;
  const std::size_t k = static_cast<std::size_t>(i - kFirstChildSlot);
  if (k >= children_.size()) return;
  INode* old = children_[k];
  // Only a link that still names this node is cleared; in AttachChild the child already belongs to
  // its new parent at this point.
  if (old != nullptr && old->parent_ == this) old->parent_ = nullptr;
  INode* child = dynamic_cast<INode*>(target);
  if (target != nullptr && child == nullptr) badSlot_ = true;
  children_[k] = child;
  // If two nodes take the same child, the later one wins. Load uses this to detect a child that is
  // listed twice.
  if (child != nullptr) child->parent_ = this;
}

// Object and material go through |remap|, which decides what the copy refers to. This body copies
// neither the children nor the root flag. Writing name_ directly avoids an undo record.
ReferenceTarget* INode::Clone(RemapDir& remap) {
  auto* copy = new INode();
  copy->name_ = name_;
  copy->SetTransformState(GetTransformState());
  copy->castShadows_ = castShadows_;
  copy->rcvShadows_ = rcvShadows_;
  copy->motBlur_ = motBlur_;
  copy->ReplaceReference(kObjectSlot, remap.CloneRef(object_));
  copy->ReplaceReference(kMtlSlot, remap.CloneRef(mtl_));
  BaseClone(this, copy, remap);
  return copy;
}

// ---------------------------------------------------------------- save and load

IOResult INode::Save(ISave* isave) {
  isave->WriteString("name", name_);
  isave->WriteBool("root", isRoot_);
  isave->WriteBool("castShadows", castShadows_);
  isave->WriteBool("rcvShadows", rcvShadows_);
  isave->WriteBool("motionBlur", motBlur_);
  isave->WritePoint3("position", pos_);
  isave->WriteFloats("rotation", {rot_.x, rot_.y, rot_.z, rot_.w});
  isave->WritePoint3("scale", scale_);
  // Keys are written as two parallel lists, times and flattened values: two position keys give 2
  // times and 6 floats, two rotation keys 2 times and 8 floats. Load checks the same proportions.
  std::vector<int> times;
  std::vector<float> values;
  for (const auto& k : posKeys_) {
    times.push_back(k.t);
    values.insert(values.end(), {k.v.x, k.v.y, k.v.z});
  }
  isave->WriteInts("positionKeyTimes", times);
  isave->WriteFloats("positionKeys", values);
  times.clear();
  values.clear();
  for (const auto& k : rotKeys_) {
    times.push_back(k.t);
    values.insert(values.end(), {k.v.x, k.v.y, k.v.z, k.v.w});
  }
  isave->WriteInts("rotationKeyTimes", times);
  isave->WriteFloats("rotationKeys", values);
  // Only the number of child slots goes into this record; Load expects the slots themselves to be
  // filled already.
  isave->WriteInt("childCount", static_cast<long long>(children_.size()));
  return IO_OK;
}

namespace {

// Strictly rising: equal neighbours fail too, since KeyAtOrAfter needs order and KeyValue divides
// by the gap between two keys. Empty and single-entry lists pass.
bool Ascending(const std::vector<int>& times) {
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] <= times[i - 1]) return false;
  }
  return true;
}

bool AllFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float f) { return std::isfinite(f); });
}

}  // namespace

// Reads everything into locals and checks it before the name, switches and transform are assigned,
// so a refused record leaves those as they were. The reference slots must already be filled, since
// badSlot_, children_ and parent_ are judged here.
IOResult INode::Load(ILoad* iload) {
  std::string name;
  bool root = false, cast = true, rcv = true;
  Point3 pos, scale;
  std::vector<float> rot;
  if (!iload->ReadString("name", name) || !iload->ReadBool("root", root) || !iload->ReadBool("castShadows", cast) ||
      !iload->ReadBool("rcvShadows", rcv) || !iload->ReadPoint3("position", pos) ||
      !iload->ReadFloats("rotation", rot, 4) || !iload->ReadPoint3("scale", scale)) {
    return IO_ERROR;
  }
  // Scenes saved before nodes kept a motion-blur switch have it on.
  bool blur = true;
  if (iload->Has("motionBlur") && !iload->ReadBool("motionBlur", blur)) return IO_ERROR;
  if (!Finite(pos) || !Finite(scale) || !AllFinite(rot)) {
    iload->Fail("the transform holds a value that is not a finite number");
    return IO_ERROR;
  }
  std::vector<int> posTimes, rotTimes;
  std::vector<float> posValues, rotValues;
  if (!iload->ReadInts("positionKeyTimes", posTimes) || !iload->ReadInts("rotationKeyTimes", rotTimes)) return IO_ERROR;
  // The key count is limited before the value lists, whose expected lengths are computed from it,
  // are read.
  if (posTimes.size() > static_cast<std::size_t>(kMaxKeys) || rotTimes.size() > static_cast<std::size_t>(kMaxKeys)) {
    iload->Fail("more keys than a node may have");
    return IO_ERROR;
  }
  if (!iload->ReadFloats("positionKeys", posValues, static_cast<long long>(posTimes.size()) * 3) ||
      !iload->ReadFloats("rotationKeys", rotValues, static_cast<long long>(rotTimes.size()) * 4)) {
    return IO_ERROR;
  }
  if (!Ascending(posTimes) || !Ascending(rotTimes)) {
    iload->Fail("key times are not in ascending order");
    return IO_ERROR;
  }
  if (!AllFinite(posValues) || !AllFinite(rotValues)) {
    iload->Fail("a key holds a value that is not a finite number");
    return IO_ERROR;
  }
  int childCount = 0;
  if (!iload->ReadInt("childCount", childCount, 0, kMaxChildren)) return IO_ERROR;
  if (badSlot_) {
    iload->Fail("a slot of the node holds something of another kind");
    return IO_ERROR;
  }
  if (static_cast<int>(children_.size()) > childCount) {
    iload->Fail("more child slots than the child count " + std::to_string(childCount));
    return IO_ERROR;
  }
  // Pads trailing empty slots up to the stored count so both agree; empty ones are taken out again
  // below.
  children_.resize(static_cast<std::size_t>(childCount), nullptr);
  for (INode* c : children_) {
    if (c == nullptr) continue;
    // SetReference gave parent_ to the last node that took this child, so a different parent means
    // another node lists it as well.
    if (c->parent_ != this) {
      iload->Fail("node \"" + MessageValue(c->name_) + "\" is the child of two nodes");
      return IO_ERROR;
    }
  }
  // A parent chain that comes back to this node would make the transform
  // endless; refuse it. Every parent is set before any Load runs.
  int steps = 0;
  for (INode* p = parent_; p != nullptr; p = p->parent_) {
    // The step limit also ends a loop higher up that never passes through this node, for example a
    // parent and grandparent that are each other's parent.
    if (p == this || ++steps > kMaxChildren * 16) {
      iload->Fail("node \"" + MessageValue(name) + "\" is its own ancestor");
      return IO_ERROR;
    }
  }
  if (root && parent_ != nullptr) {
    iload->Fail("the root node \"" + MessageValue(name) + "\" has a parent");
    return IO_ERROR;
  }
  // Children have no meaning by index, so gaps are closed, unlike in a multi-material where the
  // slot number matters.
  children_.erase(std::remove(children_.begin(), children_.end(), nullptr), children_.end());

  name_ = name;
  isRoot_ = root;
  castShadows_ = cast;
  rcvShadows_ = rcv;
  motBlur_ = blur;
  pos_ = pos;
  rot_ = Quat(rot[0], rot[1], rot[2], rot[3]).Normalize();
  scale_ = scale;
  posKeys_.clear();
  rotKeys_.clear();
  // The indexing relies on the exact list lengths asked for above: key i uses floats 3i to 3i + 2,
  // and a rotation key 4i to 4i + 3.
  for (std::size_t i = 0; i < posTimes.size(); ++i) {
    posKeys_.push_back({posTimes[i], Point3(posValues[3 * i], posValues[3 * i + 1], posValues[3 * i + 2])});
  }
  for (std::size_t i = 0; i < rotTimes.size(); ++i) {
    rotKeys_.push_back(
        {rotTimes[i], Quat(rotValues[4 * i], rotValues[4 * i + 1], rotValues[4 * i + 2], rotValues[4 * i + 3]).Normalize()});
  }
  return IO_OK;
}

// ---------------------------------------------------------------- class descriptor

class NodeClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 0; }
  void* CreateInstance(BOOL) override { return new INode(); }
  const char* ClassDisplayName() override { return "Node"; }
  SClass_ID SuperClassIdentity() override { return BASENODE_CLASS_ID; }
  Class_ID ClassIdentity() override { return NODE_CLASS_ID; }
  const char* CategoryName() override { return ""; }
};

ClassDesc* GetNodeDesc() {
  // Built on the first call, so it exists whenever static initialization in another source file
  // asks for it, and its address stays the same for every caller.
  static NodeClassDesc desc;
  return &desc;
}

INode* CreateNode(Object* obj, const char* name) {
  auto* n = new INode();
  n->SetName(name);
  n->SetObjectRef(obj);
  return n;
}

namespace {

// The constructor of this static object registers the node class during static initialization,
// before main runs. The descriptor pointer stays valid because GetNodeDesc returns a
// function-local static.
struct RegisterNodeClass {
  RegisterNodeClass() {
    TheModuleLoader().AddBuiltinClass(GetNodeDesc());
    RegisterSceneClass(GetNodeDesc());
  }
} registerNodeClass;

}  // namespace
