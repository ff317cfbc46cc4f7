// The texture update per view: while a render runs, every render-mesh request
// of a figure object points each bitmap map of its node's material that shows
// OVL content at a freshly written proxy file (proxy_files.h) naming the
// image of the current view, and the render end walks the material once more
// in restore mode to point every map back at its OVL file.
//
//   - A map in sub-map slot 6 of the node's material, or of a sub-material
//     of a multi-material, shows the alpha set; every other map the colour
//     set.
//   - With the jitter fix on and the view turning slowly (the small-step
//     flag), a map is replaced by a blend: a mix map whose sub-map 0 is the
//     map, showing image trunc(x), and whose sub-map 1 is a copy of it,
//     showing image trunc(x) + 1, mixed by the fraction of x. The blend stays
//     while the steps stay small and is taken out at the first large step
//     and in restore mode. Every blend carries a mark (kBlendMarkChunk), and
//     only a marked mix map is ever updated or taken out as a blend: a mix
//     map the user made, over OVL maps or not, keeps its shape and its
//     amount, and its OVL maps are repointed like any other (the view's
//     image during the render, their OVL files again afterwards).
//   - With Cast Reflections on, sub-material 1 of a two-slot multi-material
//     (the reflection copy render start adds) shows the opposite view.
//
// Maps and blends are held by the host's references: a blend that leaves its
// slot is freed with the copy it holds, and nothing here deletes a material
// or map itself. Proxies live from one update of their map to the next: each
// update resolves (and deletes) the proxy the map named before it mints the
// next one, except the first update of a render (keepCurrent), whose maps
// still name their OVL files; a map naming an OVL file that is no longer
// there (the content moved to another map folder) takes the fallback, the
// object's OVL file where the catalogue finds it now, at that first update.
//
// Host user-interface thread only, one object at a time; no state is kept
// between calls.
#pragma once

#include <cstdint>

#include "maxtypes.h"
#include "proxy_files.h"

class BitmapTex;
class INode;
class MtlBase;
class MultiTex;
class View;

// What the update reads besides the material tree: the plug-in-wide values
// that the render-mesh request has just set from the object being rendered.
struct TextureUpdateValues {
  int angleCount = 360;     // N, images around a full turn (1..1000)
  int fixJitter = 0;        // the class-wide Fix Jitter value
  int castReflections = 0;  // the class-wide Cast Reflections value
};

// The sub-map slot whose maps show the alpha set.
constexpr int kAlphaMapSlot = 6;

// The mark MakeBlend puts on every blend it makes: an application-data chunk
// of the figure object's class (its content identity chunks on the object
// are sub-ids 0 and 1) holding the four bytes of kBlendMarkWord,
// little-endian. Only MakeBlend puts a chunk of this identity on a map (a
// scene saved in the middle of a render keeps it with the blend).
constexpr Class_ID kBlendMarkClassID(0x579B5C23, 0x36944617);
constexpr SClass_ID kBlendMarkSuperClassID = GEOMOBJECT_CLASS_ID;  // 0x10
constexpr DWORD kBlendMarkChunk = 2;
constexpr std::uint32_t kBlendMarkWord = 0x424C4E44;

// Whether |m| is a mix map that MakeBlend made (it carries the mark).
bool IsMadeBlend(MtlBase* m);

// Rounds the continuous index |x| to an image: the whole part, plus one when
// the fraction is above 0.5 (exactly 0.5 goes down); -1.0 gives -1. An |x|
// that is not finite or beyond the int range gives -1 (no image).
int RoundIndex(float x);

// One walk of a material tree: what every node it visits is updated with.
// The two entry points below fill it; a walk built by hand (the tests do)
// takes any combination.
//   x            the continuous image index (-1: no image, restore mode)
//   mint         1: each OVL map gets a new proxy of image x; 0: each proxy
//                is resolved back to its OVL path and deleted
//   keepCurrent  the render's first update: the maps still name their OVL
//                files, which are kept rather than resolved
//   smallStep    the view turned slowly since the last frame (blends stay)
//   fallback     the object's OVL file, for a map whose file cannot be used
struct TextureWalk {
  TextureUpdateValues values;
  float x = -1.0f;
  int mint = 0;
  int keepCurrent = 0;
  int smallStep = 0;
  const char* fallback = nullptr;
};

// Visits |m| and, unless that dealt with it completely, every sub-map
// (alpha for slot 6 when |m| has no parent or its parent is a
// multi-material) and every sub-material below it. Each node: a blend (a
// marked mix map over two OVL bitmap maps) is updated in place (small step)
// or taken out (large step, restore mode); any other mix map has each of its
// OVL bitmap maps updated at RoundIndex(x) and keeps its amount; an OVL
// bitmap map outside a mix map is blended (mint, small step and Fix Jitter
// on) or updated at RoundIndex(x). With Cast Reflections on, sub-material 1
// of a two-slot multi-material gets the index of the opposite view,
// ((x / N) 360 - 180, plus 360 when negative) N / 360.
void WalkMaterialTree(const TextureWalk& walk, MtlBase* m);

// Restore mode, the render end's walk: x = -1, no minting, no small step.
// Every proxy of the tree is resolved back to its OVL path (|fallback| for
// one that cannot be) and deleted, and every blend taken out.
void RestoreMaterialTree(const TextureUpdateValues& values, MtlBase* material, const char* fallback);

// The update for one render-mesh request of the object shown by |node| at
// |t| in |view|: writes "Updating... <node>   ...  Frame <frame>" and
// "Updating... <node>   ...  Angle <x>" through DebugPrint, computes the view
// (ViewForFrame) and, when the node has a material, walks it with mint 1,
// keepCurrent = |renderPending| and the view's small-step flag, then clears
// |renderPending| (a node without material leaves it set). Answers the view
// angle in degrees.
float UpdateForView(const TextureUpdateValues& values, INode* node, TimeValue t, const View& view,
                    int& renderPending, const char* fallback);
