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
  // Takes one node's request: its maps that failed to load, and the message
  // boxes shown since the last call, as the node's.
  void NodeRendered(const RenderedNode& node);

  // One line per problem, in the order they were met.
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  void Add(const std::string& line);
  std::string ContentName(const std::string& file);

  std::size_t messagesSeen_ = 0;
  std::set<std::string> reported_;
  std::vector<std::string> lines_;
  std::map<std::string, std::string> contentNames_;
};
