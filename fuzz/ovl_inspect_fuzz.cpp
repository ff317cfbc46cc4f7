// The content tools' inspection (ovl_inspect.h) over any bytes as the file:
// what `ovlinfo --check` and `ovlinfo` compute and print, in text and JSON.
#include <string>

#include "fuzz_support.h"
#include "ovl_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("content.ovl");
  fuzz::WriteScratchFile(path, data, size);
  const int descriptors = fuzz::OpenDescriptorCount();

  const OvlInspection in = InspectOvlFile(path, true);
  FUZZ_CHECK(in.opened && in.fileSize == static_cast<std::int64_t>(size), "the file opens at its size");
  FUZZ_CHECK(in.headerRead == (size >= kOvlHeaderSize), "the header reads exactly when the file holds it");
  FUZZ_CHECK(in.headerRead || !in.problems.empty(), "a file too short for the header is a problem");
  // As ovlinfo prints it, in text and in JSON (file names and texts need not
  // be UTF-8). The inspection without the check is the same walk, so one
  // walk serves both outputs.
  (void)InspectionToText(in);
  (void)InspectionToJson(in, true).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  (void)InspectionToJson(in, false).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "the inspection leaves no file open");
  return 0;
}
