// FigureObject: the one object class of ambrel.dlo, a procedural object that
// stands for one piece of OVL content in the scene. It carries a parameter
// block (Height, Cast Reflections, Brightness, Fix Jitter), remembers its
// content by the content's two identity words (content_identity.h), and
// reshapes its node's material around a render so that a reflection copy
// can show the opposite view.
//
// All instances share the class-wide creation values (figure_class_values.h,
// kept by the module): new objects take their parameters from them, the
// creation rollups edit them through the object's IParamArray side, and an
// object whose editing ends writes its values back.
//
// The class is implemented by job:
//   figure_object.cpp   construction, names, persistence and copies, the
//                       node, renderability, the class-wide values by index
//   figure_editing.cpp  parameter editing: opening and closing the rollups,
//                       the creation handler
//   figure_render.cpp   render start and end: reshaping the node's material
//   figure_meshes.cpp   the object mesh from the icon mesh, the billboard of
//                       a render request
//
// Every operation the host calls passes through GuardEntry (entry_guard.h):
// an exception inside it gives the failure answer given below.
//
// Host user-interface thread only; nothing here locks.
#pragma once

#include <cstdint>

#include "content_identity.h"
#include "iparamb.h"
#include "mesh.h"
#include "object.h"
#include "platform/imagelist.h"

class INode;
struct ContentEntry;

class FigureObject : public SimpleObject, public IParamArray {
 public:
  // Makes the parameter block (version 2) and sets it at time 0 from the
  // class-wide values: Height, Cast Reflections, Brightness, Fix Jitter.
  FigureObject();
  // Destroys iconMesh (and a preview image list still held), then the bases.
  ~FigureObject() override;

  // ---- The host object interface, in the host's declaration order.
  // The object display name.
  void ClassNameText(CStr& s) override;
  Class_ID ClassIdentity() override { return kFigureClassID; }
  SClass_ID SuperClassIdentity() override { return kFigureSuperClassID; }
  // Opens the rollups. With BEGIN_EDIT_CREATE the object is the one being
  // created until EndEditParams, and the creation panel gets "Content Type",
  // "Parameters" and "Randomize" (closed); otherwise "Parameters" alone.
  // With the rollups of the object edited before still open (objects created
  // in a row) they are bound to this object instead of being rebuilt, and
  // this object takes over the previous one's preview image list, which the
  // next preview replaces. An empty catalogue (after a rebuild) shows "No
  // content available to load!" and opens nothing (rollups still open from
  // the object before are closed). The editing interface is recorded for
  // the edit. A failure closes what it had opened.
  void BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) override;
  // Forgets the editing interface. When rollups were opened: with
  // END_EDIT_REMOVEUI removes them (and sets applyOnFill), ends creating and
  // stores the object's four parameters at the interface's current time into
  // the class-wide values, so the next new object starts from them.
  void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override;
  // Render start: refreshes the node, reads Cast Reflections at |t| into the
  // class-wide value, and on a multi/sub-object material with one
  // sub-material turns the sub-material's two-sided switch off and, with Cast
  // Reflections 1, adds a clone of it as sub-material 1 (the reflection
  // material). Sets rendering and renderPending. Answers 0 (1 on failure).
  int OnRenderBegin(TimeValue t, ULONG flags) override;
  // Render end, on the node found at render start: the restore walk of the
  // texture update points every map of the node's material back at its OVL
  // file (deleting every proxy) and takes out every blend (skipped for
  // content the catalogue does not know when no request of the render
  // updated the material); then with Cast Reflections 1 a two-slot
  // multi/sub-object material loses slot 1 (the reflection copy is released
  // through its slot, so it is freed once nothing refers to it), and the
  // switch of sub-material 0 is turned back on. Without a render start (no
  // node known) only the flags change. Clears rendering. Answers 0 (1 on
  // failure).
  int OnRenderEnd(TimeValue t) override;
  // Registers the conversion of a version-1 block (three parameters) to
  // version 2 by parameter id; reads nothing. Answers IO_OK (IO_ERROR on
  // failure).
  IOResult Load(ILoad* iload) override;
  // Reference 0 takes the parameter block and may not be empty: every call
  // of the object reads it.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;
  // A new object with a copy of the block, the mesh to be built afresh and
  // copies of the content chunks the source has (a missing one stays
  // missing). The node that shows the source gets a copy of its material,
  // named after the node; without a node (or material) that step is skipped.
  // Null when the copy cannot be made.
  ReferenceTarget* Clone(RemapDir& remap) override;
  // While creating: the selected content's object name; otherwise "ambrel".
  const char* ObjectDisplayName() override;
  // The module's one creation handler, bound to this object.
  CreateMouseCallBack* CreationMouseHandler() override;
  // Adds the node's name to the exclusion list of every light in the scene
  // that uses one (once), then answers 1. An object without a node changes
  // nothing. Answers 0 on failure.
  int IsRenderableObject() override;
  void InitialNodeName(CStr& s) override;
  // While rendering the single instant |t|; otherwise the whole time line.
  Interval ObjectValidityAt(TimeValue t) override;
  int IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) override;
  // The object converts to nothing.
  int CanConvertTo(Class_ID obtype) override;
  Object* ConvertTo(TimeValue t, Class_ID obtype) override;
  // Outside a render: the object mesh, needDelete 0. While rendering: a new
  // billboard the host deletes (needDelete 1), built after the texture
  // update has pointed the node's maps at the image of |view|; the content
  // is looked up in the catalogue by the identity chunks and copied into the
  // ContentSelection, and Cast Reflections and Fix Jitter at |t| go into the
  // class-wide values. Missing chunks, content not in the catalogue, or
  // content that cannot be rendered (angleCount outside 1..1000, a subject
  // height of 0 or not finite, a path too long for the selection) give the
  // empty billboard and no texture update. |inode| is not used: the object
  // finds its node itself. On failure null, needDelete 0.
  Mesh* RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  // The object mesh: iconMesh scaled by Height at |t|. The first call looks
  // at the node's material (a material the user assigned is wrapped, the
  // user's rendering defaults taken); while iconMesh is empty the content is
  // looked up by the identity chunks (missing chunks: the mesh stays as it
  // is) and its icon mesh loaded, or the missing content reported once. On
  // failure the mesh stays as it was.
  void BuildObjectMesh(TimeValue t) override;
  // Whether Height at |t| differs from 0.
  BOOL IsDisplayableAt(TimeValue t) override;
  // Refreshes the "Parameters" rollup when it is open.
  void InvalidateParamUI() override;
  // World distance for the four parameters, the plain dimension otherwise.
  ParamDimension* ParameterDimension(int i) override;
  // "Height", "Cast Reflections", "Brightness", "Fix Jitter"; "" otherwise.
  CStr ParameterName(int i) override;

  // ---- The IParamArray side: the class-wide values by index (0 Height,
  // 1 Cast Reflections, 2 Brightness, 3 Fix Jitter, 6 Random Height, 7
  // Between, 8 And). Time and validity are ignored; an index of the other
  // type or unknown has no effect (a getter leaves its output), and every
  // setter and getter answers TRUE. Points are not supported (FALSE).
  BOOL SetPoint3Value(int i, TimeValue t, const Point3& v) override;
  BOOL SetIntValue(int i, TimeValue t, int v) override;
  BOOL SetFloatValue(int i, TimeValue t, float v) override;
  BOOL GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) override;
  BOOL GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) override;
  BOOL GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) override;
  IParamBlock* GetParamBlock() override { return nullptr; }
  BOOL KeyFrameAtTime(int i, TimeValue t) override;

  // ---- What the content rollup and the creation handler do to the object
  // being created.
  // Whether the object is the one being created (between an editing start
  // with BEGIN_EDIT_CREATE and the end of that edit).
  bool IsCreating() const { return creating_ != 0; }
  // Reads the icon mesh of the OVL file |path| into iconMesh and stores the
  // centre offset of catalogue entry (|categoryIndex|, |entryIndex|). A file
  // that cannot be opened changes nothing; an unusable icon block empties
  // iconMesh.
  void LoadIconMesh(int categoryIndex, int entryIndex, const char* path);
  // Makes |mesh| the icon mesh.
  void SetIconMesh(const Mesh& mesh) { iconMesh_ = mesh; }
  // Content chosen in the rollup: Height and Brightness at time 0.
  void ApplyContentParameters(float height, int brightness);
  // The press of a placement with random height on: Height at time 0.
  void SetStartHeight(float height);
  // Stores the four parameters at |t| into the class-wide values.
  void StoreIntoClassValues(TimeValue t);
  // Writes both content identity chunks (replacing any).
  void SetContentIdentity(std::uint32_t contentId1, std::uint32_t contentId2);
  // The preview the content rollup shows: the object holds its image list.
  // Replacing destroys the list held before; dropping destroys it.
  void ReplacePreviewImageList(HIMAGELIST list);
  void DropPreviewImageList() { ReplacePreviewImageList(nullptr); }

 private:
  // The first dependent that is a scene node, stored in node_ and answered
  // (null when the object is shown by no node).
  INode* RefreshNode();
  // node_ when it still shows this object, else null.
  INode* NodeFromRenderStart();
  // Destroys the open rollups (content, randomize, parameters) and sets
  // applyOnFill, so the next fill applies the chosen content.
  static void CloseRollups();
  // The catalogue entry of the object's content and where it is; null when a
  // chunk is missing or the catalogue does not hold the content.
  const ContentEntry* CatalogEntry(int* categoryIndex, int* entryIndex);
  // That entry's path when it fits the selection's path, else null.
  const char* ContentPath();
  // Reads Cast Reflections at |t| into the class-wide value and answers it.
  int ReadCastReflections(TimeValue t);
  // The one-time look at the node's material, and the one-time message
  // about content that is not on the map paths (each at most once per
  // object).
  void CheckMaterialOnce();
  void ReportMissingContentOnce();

  // The bodies of the guarded host operations.
  void BeginEdit(Interface* ip, ULONG flags, Animatable* prev);
  void EndEdit(Interface* ip, ULONG flags, Animatable* next);
  int RenderBegin(TimeValue t);
  int RenderEnd(TimeValue t);
  Mesh* Billboard(TimeValue t, View& view, BOOL& needDelete);
  void BuildMesh(TimeValue t);

  int creating_ = 0;
  int renderPending_ = 0;
  int missingReported_ = 0;
  int materialChecked_ = 0;
  int rendering_ = 0;
  INode* node_ = nullptr;  // not owned; refreshed before use
  Mesh iconMesh_;
  HIMAGELIST previewImageList_ = nullptr;
};
