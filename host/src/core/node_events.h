// What the core interface hears from the scene's nodes: declared once here
// for the node code that tells it and the core interface that listens.
#pragma once

class INode;

// A node is being deleted: the core interface forgets it (selection, the
// active viewport's camera) before its memory goes.
void NotifyNodeDeleted(INode* node);
