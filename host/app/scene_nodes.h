// Finding nodes of the scene: the one search minihost's commands and the
// scene script use, depth first in child order below a node.
#pragma once

#include <functional>
#include <string>

#include "inode.h"

// The first node below |root| (not |root| itself) for which |match| holds,
// parents before their children; null when there is none.
INode* FindNode(INode* root, const std::function<bool(INode*)>& match);

// The first node below |root| named |name| (names are compared exactly).
INode* FindNodeNamed(INode* root, const std::string& name);

// The first node below |root| whose object is a camera.
INode* FirstCamera(INode* root);
