// FigureModule: everything ambrel.dlo keeps for the life of one load, in one
// place. The entry point makes it at its first call (the attach) and runs the
// start-up on it, and destroys it at detach, so a module loaded again starts
// afresh. Every part of the plug-in reaches it through TheFigureModule().
//
// It holds:
//   - the module instance handle (recorded at every entry-point call) and
//     the texts of the module's string table;
//   - the class-wide creation values (figure_class_values.h) and the
//     descriptors the rollups are opened with;
//   - the rollup state: the three parameter maps while they are open, the
//     editing interface of the edit in progress and the content rollup's
//     flags;
//   - the placement: the object the creation handler places, and the
//     standing point of the placement, with the one creation handler;
//   - the ContentSelection, the user settings in memory and the content
//     catalogue (with the text of its "no content" message).
//
// Unsynchronised: the loading thread makes and starts it, the host's
// user-interface thread uses it.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "ambrel_resource_ids.h"
#include "content_selection.h"
#include "figure_class_values.h"
#include "figure_params.h"
#include "object.h"
#include "platform/types.h"
#include "point3.h"
#include "settings.h"

class ContentCatalog;
class FigureObject;
class IParamMap;
class Interface;

// The rollups of the edit in progress: the three parameter maps while they
// are open, the editing interface, the flag that makes the next fill of the
// content rollup apply the chosen content, the flag that says the content
// chosen there last was refused (its path does not fit the selection), so
// that a press places nothing, and the flag set while the content rollup is
// filled again after a preview file could not be opened.
struct FigureRollupState {
  IParamMap* contentMap = nullptr;
  IParamMap* parametersMap = nullptr;
  IParamMap* randomizeMap = nullptr;
  Interface* editInterface = nullptr;
  int applyOnFill = 1;
  int choiceRefused = 0;
  bool refillingAfterFailedPreview = false;
};

// The placement the creation handler runs: the object it is bound to (not
// owned) and the standing point its press found.
struct PlacementState {
  FigureObject* object = nullptr;
  Point3 p0;
};

class FigureModule {
 public:
  explicit FigureModule(HINSTANCE instance);
  ~FigureModule();
  FigureModule(const FigureModule&) = delete;
  FigureModule& operator=(const FigureModule&) = delete;

  // Makes |module| the one TheFigureModule() answers (null: none), freeing
  // the one before.
  static void Install(std::unique_ptr<FigureModule> module);
  // Whether a module is installed.
  static bool Installed();

  HINSTANCE Instance() const { return instance_; }
  void SetInstance(HINSTANCE instance) { instance_ = instance; }
  // String |id| of the module's string table. Each string is loaded once
  // into a buffer of its own, so texts handed to the host stay valid while
  // the module is loaded. "" when the string is missing.
  const char* String(UINT id);

  FigureClassValues& ClassValues() { return classValues_; }
  const RollupDescriptors& Descriptors() const { return descriptors_; }
  FigureRollupState& Rollups() { return rollups_; }
  PlacementState& Placement() { return placement_; }
  ContentSelection& Selection() { return selection_; }
  UserSettings& Settings() { return settings_; }

  // The creation handler; null before the start-up has set it up.
  CreateMouseCallBack* CreationHandler() const { return creationHandler_.get(); }

  // The catalogue; null before StartCatalog has made it (or when it could
  // not be made).
  ContentCatalog* Catalog() const { return catalog_.get(); }

  // ---- The start-up steps, in the order the entry point runs them.
  // The rollup descriptors ("Randomize", then "Parameters").
  void BuildRollupDescriptors() { descriptors_.Build(); }
  // The one creation handler.
  void SetCreationHandler(std::unique_ptr<CreateMouseCallBack> handler) { creationHandler_ = std::move(handler); }
  // The class-wide Cast Reflections value from the user settings, then the
  // class-wide Fix Jitter value.
  void ClassValuesFromSettings();
  // Makes the catalogue (once) and fills it from the host's map paths
  // (clear, then scan). A catalogue that cannot be made stays null.
  void StartCatalog();

  // The text of the message the editing start shows when the catalogue has
  // no content: "No content available to load!" on the first line, then a
  // line for every map path the last scan found no folder at ("map path
  // '<dir>' does not exist", or "... is not a folder"). The text stays valid
  // until the next call; without memory for it, the first line alone.
  const char* NoContentMessage();

 private:
  // Room for the longest string of the table (the About notice).
  static constexpr int kStringRoom = 512;
  struct CachedString {
    bool loaded = false;
    char text[kStringRoom] = {};
  };

  HINSTANCE instance_;
  std::array<CachedString, IDS_MAP_PATH_NOT_FOLDER + 1> strings_{};
  FigureClassValues classValues_;
  RollupDescriptors descriptors_;
  FigureRollupState rollups_;
  PlacementState placement_;
  ContentSelection selection_;
  UserSettings settings_;
  std::unique_ptr<CreateMouseCallBack> creationHandler_;
  std::unique_ptr<ContentCatalog> catalog_;
  std::string noContentText_;
};

// The module of this load. Outside it (before the entry point's first call
// or after the detach) there is none, and asking is a fatal host assertion.
FigureModule& TheFigureModule();
