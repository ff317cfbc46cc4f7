/*
 * Length-checked copies of text into the selection record, each leaving its field terminated.
 */
#include "content_selection.h"

#include <cstring>

bool SetSelectionPath(ContentSelection& selection, const char* path) {
  // Null gets length 264, one above the limit of 263, so the test below refuses it too.
  const std::size_t length = path != nullptr ? std::strlen(path) : kSelectionPathSize;
  if (length > kMaxSelectionPathLength) {
    selection.path[0] = '\0';
    return false;
  }
  std::memcpy(selection.path, path, length + 1);
  return true;
}

void SetSelectionObjectName(ContentSelection& selection, const char* name) {
  const std::size_t length = name != nullptr ? strnlen(name, kSelectionObjectNameSize - 1) : 0;
  if (length > 0) std::memcpy(selection.objectName, name, length);
  selection.objectName[length] = '\0';
}
