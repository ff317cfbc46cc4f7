// What a render could not show, gathered while it runs: every map whose
// image did not load (with the file it names and the image plug-in's reason)
// and every message box a plug-in raised, each tied to the node whose
// request it came from, and each reported once per render.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

class INode;
struct RenderedNode;

// The file a map names, as a user knows it. A proxy file (a small text file
// named ...0NNN.ovl or ...aNNN.ovl that holds the path of an OVL file) is
// described by the OVL file it names and the image it asks for.
struct MapFileDescription {
  std::string file;   // the map's file, or the OVL path a proxy names
  std::string image;  // "image 17 of the alpha set" for a proxy, else empty
};
MapFileDescription DescribeMapFile(const std::string& name);

class RenderReport {
 public:
  // Starts a report: message boxes already shown belong to what came before.
  RenderReport();

  // Takes the message boxes shown since the last call as shown outside any
  // node's request (render start, frame ends, render end).
  void TakeLooseMessages();
  // Takes the message boxes shown since the last call as |node|'s: its
  // object was evaluated outside a request. They are reported with the
  // node's next request, which names its content.
  void NodeEvaluated(INode* node);
  // Takes one node's request: its maps that failed to load, and the message
  // boxes shown since the last call (or held for it), as the node's.
  void NodeRendered(const RenderedNode& node);

  // One line per problem, in the order they were met, once the render has
  // ended: messages held for a node that was not requested again are added
  // then.
  const std::vector<std::string>& Lines();

 private:
  void Add(const std::string& line);
  std::string ContentName(const std::string& file);
  // The captions of the message boxes shown since the last call.
  std::vector<std::string> NewMessages();

  std::size_t messagesSeen_ = 0;
  // Captions held for nodes until their next request, with the node's name.
  std::map<INode*, std::pair<std::string, std::vector<std::string>>> held_;
  std::set<std::string> reported_;
  std::vector<std::string> lines_;
  std::map<std::string, std::string> contentNames_;
};
