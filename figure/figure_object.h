// FigureObject: the one object class of ambrel.dlo, a procedural object that
// stands for one piece of OVL content in the scene. It carries a parameter
// block (Height, Cast Reflections, Brightness, Fix Jitter), remembers its
// content by the content's two identity words in two application-data
// chunks, and reshapes its node's material around a render so that a
// reflection copy can show the opposite view.
//
// All instances share the class-wide creation values (FigureClassValues):
// new objects take their parameters from them, the creation rollups edit
// them through the object's IParamArray side, and an object whose editing
// ends writes its values back.
//
// Host user-interface thread only; nothing here locks.
#pragma once

#include <cstdint>

#include "iparamb.h"
#include "mesh.h"
#include "object.h"
#include "platform/imagelist.h"

class INode;
class IParamMap;
struct ContentEntry;

constexpr Class_ID kFigureClassID(0x579B5C23, 0x36944617);
constexpr SClass_ID kFigureSuperClassID = GEOMOBJECT_CLASS_ID;  // 0x10

// Sub-ids of the two content identity chunks (class kFigureClassID, super
// class kFigureSuperClassID, four bytes each, little-endian).
constexpr DWORD kContentId1Chunk = 0;
constexpr DWORD kContentId2Chunk = 1;

// Indexes of the class-wide values on the IParamArray side.
constexpr int kClassHeight = 0;           // float
constexpr int kClassCastReflections = 1;  // int
constexpr int kClassBrightness = 2;       // int
constexpr int kClassFixJitter = 3;        // int
constexpr int kClassRandomHeight = 6;     // int, 0 or 1
constexpr int kClassRandomBetween = 7;    // float
constexpr int kClassRandomAnd = 8;        // float

// The class-wide creation values. Cast Reflections and Fix Jitter are set
// from the user settings when the module starts.
struct FigureClassValues {
  float height = 72.0f;
  int castReflections = 0;
  int brightness = 55;
  int fixJitter = 0;
  int randomHeight = 0;
  float randomBetween = 0.0f;
  float randomAnd = 0.0f;
};
FigureClassValues& TheFigureClassValues();

// The module-wide rollup state: the three parameter maps while they are
// open, the editing interface of the edit in progress, the flag that makes
// the next fill of the content rollup apply the chosen content, and the flag
// that says the content chosen there last was refused (its path does not fit
// the selection), so that a press places nothing.
struct FigureRollupState {
  IParamMap* contentMap = nullptr;
  IParamMap* parametersMap = nullptr;
  IParamMap* randomizeMap = nullptr;
  Interface* editInterface = nullptr;
  int applyOnFill = 1;
  int choiceRefused = 0;
};
FigureRollupState& TheFigureRollupState();

// Writes the content identity chunk |subId| of |object|: any chunk of that
// identity is removed first, then a new four-byte block is added.
void WriteContentIdChunk(Animatable* object, DWORD subId, std::uint32_t word);
// Reads it; false when the chunk is missing or shorter than four bytes.
bool ReadContentIdChunk(Animatable* object, DWORD subId, std::uint32_t* word);

class FigureObject : public SimpleObject, public IParamArray {
 public:
  // Makes the parameter block (version 2) and sets it at time 0 from the
  // class-wide values: Height, Cast Reflections, Fix Jitter, Brightness.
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
  // the edit.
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
  // material). Sets rendering and renderPending. Answers 0.
  int OnRenderBegin(TimeValue t, ULONG flags) override;
  // Render end, on the node found at render start: the restore walk of the
  // texture update points every map of the node's material back at its OVL
  // file (deleting every proxy) and takes out every blend (skipped for
  // content the catalogue does not know when no request of the render
  // updated the material); then with Cast
  // Reflections 1 a
  // two-slot multi/sub-object material loses slot 1 (the reflection copy is
  // released through its slot, so it is freed once nothing refers to it), and
  // the switch of sub-material 0 is turned back on. Without a render start
  // (no node known) only the flags change. Clears rendering. Answers 0.
  int OnRenderEnd(TimeValue t) override;
  // Registers the conversion of a version-1 block (three parameters) to
  // version 2 by parameter id; reads nothing. Answers IO_OK.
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
  // nothing.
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
  // finds its node itself.
  Mesh* RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  // The object mesh: iconMesh scaled by Height at |t|. The first call looks
  // at the node's material (WrapNodeMaterial); while iconMesh is empty the
  // content is looked up by the identity chunks (missing chunks: the mesh
  // stays as it is) and its icon mesh loaded, or the missing content reported
  // once (ReportMissingContent).
  void BuildObjectMesh(TimeValue t) override;
  // Reads the icon mesh of the OVL file |path| into iconMesh and stores the
  // centre offset of catalogue entry (|categoryIndex|, |entryIndex|). A file
  // that cannot be opened changes nothing; an unusable icon block empties
  // iconMesh.
  void LoadIconMesh(int categoryIndex, int entryIndex, const char* path);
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

  // The first dependent that is a scene node, stored in |node| and answered
  // (null when the object is shown by no node).
  INode* RefreshNode();

  // ---- Members of its own.
  int creating = 0;
  int renderPending = 0;
  int missingReported = 0;
  int materialChecked = 0;
  int rendering = 0;
  INode* node = nullptr;  // not owned; refreshed before use
  Mesh iconMesh;
  HIMAGELIST previewImageList = nullptr;

 private:
  // Destroys the open rollups (content, randomize, parameters) and sets
  // applyOnFill, so the next fill applies the chosen content.
  static void CloseRollups();
  // The catalogue entry of the object's content (found by the identity
  // chunks) and where it is; null when a chunk is missing or the catalogue
  // does not hold the content.
  const ContentEntry* CatalogEntry(int* categoryIndex, int* entryIndex);
  // That entry's path when it fits the selection's path, else null.
  const char* ContentPath();
  // |node| when it still shows this object, else null.
  INode* NodeFromRenderStart();
  int ReadCastReflections(TimeValue t);
};
