// The content material of a figure object: the material its node shows the
// photograph through, made of the host's own material and map classes.
//
//   node material   MultiMtl with one sub-material
//   sub-material 0  StdMat named after the node, two-sided, faceted off,
//                   glossiness and specular level 0, self-illumination
//                   Brightness x 0.01
//   map slot 1      BitmapTex naming the OVL file (the colour set)
//   map slot 6      BitmapTex naming the same file (the texture update reads
//                   slot 6 as the alpha set)
//
// The material belongs to the scene once it is assigned: the host's
// references own it, and the object finds it through its node each time.
// Host user-interface thread only.
#pragma once

class INode;

// Makes the content material for the OVL file |ovlPath| and |brightness|
// (the object's Brightness, 0..100) and assigns it to |node|; then turns the
// node's receive-shadows and motion-blur switches off, in that order (the
// photograph brings its own light and shade; the node still casts shadows).
// Both maps name |ovlPath| whole, whatever its length. False, changing
// nothing, when |node| or |ovlPath| is null.
bool BuildContentMaterial(INode* node, const char* ovlPath, int brightness);

// Puts |node|'s material, when it has one that is not a multi/sub-object
// material, into a new one-slot multi/sub-object material and assigns that
// to the node, so that render start can add the reflection copy beside it.
// True when it wrapped; false (nothing changed) for no node, no material or
// a multi/sub-object material of any size.
bool WrapInMultiMaterial(INode* node);
