// The figure object's part in the scene's lights: a photographed subject
// already carries its own light and shade, so every light that works with an
// exclusion list leaves the figure's node out.
#pragma once

class INode;

// Adds |name| to the exclusion list of every light below |root| (and of
// |root| itself) whose list excludes, unless the list holds it already. The
// nodes are visited children first, in index order, without recursion, so a
// deep hierarchy cannot exhaust the thread's stack.
void ExcludeFromEveryLight(INode* root, const char* name);
