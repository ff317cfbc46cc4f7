// The host's creation and modification panels as a user works them: the
// creation panel lists the public classes by category; entering creation
// mode for a class makes an object and opens its parameter editing; a
// placement with the mouse makes the node and, once complete, the next
// object is made and edited in the same panel; leaving creation mode closes
// the editing. Selecting a node opens the modification panel for its object.
#pragma once

#include <string>
#include <vector>

#include "point3.h"

class ClassDesc;
class INode;
class Object;

// The public classes of object super classes (geometry, helpers, ...) that
// the loader knows, in its order, whose category is |category| (every
// category when empty).
std::vector<ClassDesc*> CreatableClasses(const std::string& category = "");

// What one placement ended with.
enum class PlacementResult {
  kPlaced,     // the handler completed it; the node stays
  kAbandoned,  // the handler (or the host) abandoned it; the node is gone
};

class CreationMode {
 public:
  CreationMode() = default;
  ~CreationMode() { Leave(); }
  CreationMode(const CreationMode&) = delete;
  CreationMode& operator=(const CreationMode&) = delete;

  // Enters creation mode for |desc| (leaving the one before, if any): the
  // creation panel becomes current, an object of the class is made and its
  // BeginEditParams is called with BEGIN_EDIT_CREATE and no previous object.
  // False, with |error| set, for a class the panel does not offer.
  bool Enter(ClassDesc* desc, std::string* error);
  bool Active() const { return object_ != nullptr; }
  // The object waiting to be placed (null outside creation mode).
  Object* CurrentObject() const { return object_; }
  ClassDesc* CurrentClass() const { return desc_; }

  // One placement in the active viewport, with world points on the
  // construction plane turned into mouse positions: a free move and the press
  // (point 0) at |press|, a move (point 1) at each of |drags|, the release
  // (point 1) at |release|. At the press the host makes the object's node
  // (named by the object's InitialNodeName and the next free two-digit
  // number), selects it and opens an undo hold; after every answer the node
  // takes the transform the handler left. When the handler completes the
  // placement, the hold is accepted, the next object is made and handed the
  // editing (EndEditParams of the placed one with it as next, then its
  // BeginEditParams with the placed one as previous). When the handler
  // abandons it, the same hand-over happens and the half-made node (with its
  // object) is removed, and the hold is cancelled. |node| receives the
  // placed node. False, with |error| set, outside creation mode or for an
  // object without a creation handler.
  bool Place(const Point3& press, const std::vector<Point3>& drags, const Point3& release, PlacementResult* result,
             INode** node, std::string* error);

  // Leaves creation mode: the waiting object's EndEditParams with
  // END_EDIT_REMOVEUI, and the object, never placed, is freed.
  void Leave();

  // How many placements completed since the mode was entered.
  int PlacedCount() const { return placed_; }

 private:
  void HandOver(Object* placedOrDropped);

  ClassDesc* desc_ = nullptr;
  Object* object_ = nullptr;
  int placed_ = 0;
};

// Selects |node| as a user clicking it: leaves |creation| (when given and
// active), selects the node alone, makes the modification panel current and
// opens its object's parameter editing there (the object edited there
// before gets EndEditParams with END_EDIT_REMOVEUI first). Null clears the
// selection and closes the editing.
void SelectForModify(INode* node, CreationMode* creation = nullptr);
// The object the modification panel edits now (null when none).
Object* ModifiedObject();
