// Scene files: saving everything reachable from a scene's root and loading
// it back.
//
// The file is JSON: {"format": "ovl-scene", "version": 1, "ticksPerFrame",
// "root": id, "records": [...], and optionally "mapPaths": [DIR, ...]}; each record is one animatable: "id",
// "classId" [a, b], "superClassId", "refs" (the target id in each reference
// slot, null for an empty one), "appData" (chunks with "classId",
// "superClassId", "subId", "data" in base64) and "fields" (what the class
// wrote through ISave; a text that is not valid UTF-8 is written as
// {"base64": ...}). Records follow the order in which the save reached
// them from the root, so a maker comes before what it refers to.
//
// Loading creates every record through its class descriptor with the
// loading flag, then restores the reference slots (each class is asked
// first whether each slot may hold what the file puts there, and a record
// that has a slot of the wrong kind, or an empty one its class needs, is
// refused by its id), then the application
// data, then calls each object's Load (targets before their makers), then
// runs the post-load callbacks. References that form a cycle, a file of a
// later format version, a truncated file or a wrong value give an error
// naming the place, and everything made from the file is freed again. Saving writes a temporary
// file beside the target and renames it over the target only once it is
// complete.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classdesc.h"
#include "ref.h"

// The scene-file format version this host writes and the newest it reads.
constexpr int kSceneFileVersion = 1;

// Finds the class descriptor for a record; null when the class is unknown.
using SceneClassLookup = std::function<ClassDesc*(SClass_ID, Class_ID)>;

// The host's own list of classes scene files may hold, beside what a
// lookup given to LoadScene knows. Registering a class twice keeps the first
// descriptor; descriptors are not owned and must outlive their registration.
// A class registered as kept (the parameter block, which core/ registers at
// start-up) is always known: unregistering it does nothing.
void RegisterSceneClass(ClassDesc* desc);
void RegisterKeptSceneClass(ClassDesc* desc);
void UnregisterSceneClass(ClassDesc* desc);
ClassDesc* FindSceneClass(SClass_ID superClass, Class_ID classId);

// One map path (a folder the content catalogue searches) that a scene was
// made with. |folder| is absolute; a |relative| one is written relative to
// the scene file's folder, so that a scene folder moved as a whole still
// finds the content inside it.
struct SceneMapPath {
  std::string folder;
  bool relative = false;
};

// Saves |root| and everything it reaches (reference slots and ISave::WriteRef)
// to |path|, with the current ticks per frame and |mapPaths| (as "mapPaths",
// left out when empty). On failure answers false with |error| naming the file
// and what went wrong; an existing file at |path| is then left as it was.
bool SaveScene(const std::string& path, ReferenceTarget* root, std::string& error,
               const std::vector<SceneMapPath>& mapPaths = {});

// Reads the map paths a scene file at |path| records, without loading the
// scene: relative ones are taken from the scene file's folder, so every
// folder of |out| is absolute; a scene without "mapPaths" gives none. False,
// with |error| naming the file and the field, when the file cannot be read,
// is no JSON object or its "mapPaths" is not a list of texts.
bool ReadSceneMapPaths(const std::string& path, std::vector<SceneMapPath>* out, std::string& error);

// Loads the scene at |path| and answers its root, which the caller owns
// (delete it with DeleteThis; what it refers to goes with it), and sets the
// ticks per frame the file names. |lookup| (may be empty) is asked first for
// each class, then the host's list. Records the root does not reach through
// reference slots or reads by reference are freed; freeing them never frees
// the root or anything it reaches, even where such a record holds them. On
// failure answers null with |error| naming the file, the record and the
// field; nothing made from the file is left.
ReferenceTarget* LoadScene(const std::string& path, const SceneClassLookup& lookup, std::string& error);
