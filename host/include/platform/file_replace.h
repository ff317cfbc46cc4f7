// Replacing a file whole or not at all.
//
// A replacement claims a new file of its own beside the target (in the same
// folder, so that the final rename stays on one file system), created
// exclusively and never through a link, and hands out a stream to fill it.
// Commit flushes the stream, gives the file its permission bits, syncs it to
// the disk, closes it and renames it over the target in one step; until
// then the target keeps what it held. Abandon, or destroying an uncommitted
// replacement, closes and deletes the new file and leaves the target as it
// was. Refusing an existing target is the caller's rule and stays with the
// caller; following a link and writing in place are options, each caller's
// own choice.
#pragma once

#include <cstdio>
#include <string>

struct FileReplaceOptions {
  // The permission bits the finished file gets. kDefaultMode: those of a
  // newly created file (0666 less the process's umask).
  static constexpr int kDefaultMode = -1;
  int mode = kDefaultMode;
  // An existing target's permission bits win over |mode|.
  bool keepTargetMode = false;
  // A symbolic link at the target: false replaces the link itself with the
  // new file and leaves the file it led to as it was. True replaces the file
  // the link leads to (through a chain of links, relative ones from the
  // link's own folder; a link that leads nowhere yet gets its file made),
  // and every link stays; that file must be a regular one or missing, and
  // anything else (a folder, a FIFO, a device) fails the Begin.
  bool followLinks = false;
  // Where no new file can be made beside the target (a folder that takes no
  // new file) but the target is an existing regular file that can be
  // written, Begin still succeeds and the replacement is made in place: the
  // stream collects the content in memory, and Commit writes it over the
  // target's own bytes, cuts the file to its length and syncs it. The
  // target is untouched until then and keeps its permission bits; only a
  // failure during that rewrite (a full disk) can leave it partly written.
  bool writeInPlaceWhenNoNewFile = false;
};

class FileReplacement {
 public:
  // The step that failed, so that a caller can word its own message.
  enum class Stage { kNone, kCreate, kWrite, kReplace };

  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Claims the new file beside |target| and opens the stream. False when its
  // folder is missing or not a folder, or no file can be created there; the
  // target is not touched then. A replacement begins once.
  bool Begin(const std::string& target, const FileReplaceOptions& options = FileReplaceOptions());

  // The stream to write the new content to; null before Begin succeeds and
  // after Commit or Abandon. The caller neither closes it nor keeps it.
  std::FILE* file() const { return file_; }

  // Completes the new file and renames it over the target. False when any of
  // the stream's writes failed or the file cannot be completed or renamed;
  // the new file is deleted then and the target keeps what it held.
  bool Commit();

  // Closes and deletes the new file; the target is not touched. Does nothing
  // when there is nothing left to abandon.
  void Abandon();

  // After a failure: which step failed, its errno value, and a message that
  // names the target ("<target>: cannot write: <reason>").
  Stage failedStage() const { return failedStage_; }
  int errorNumber() const { return errorNumber_; }
  const std::string& error() const { return error_; }

  // The new file's path while the replacement is under way (empty before and
  // after, and for a replacement made in place).
  const std::string& temporaryPath() const { return temporary_; }
  // Whether the replacement under way is made in place.
  bool inPlace() const { return inPlaceFd_ >= 0; }

 private:
  bool Fail(Stage stage, int errorNumber);
  bool BeginInPlace(const std::string& destination, bool followLinks);
  bool CommitInPlace();

  std::string target_;       // as the caller named it, for messages
  std::string destination_;  // the file that is replaced
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int inPlaceFd_ = -1;
  char* inPlaceBytes_ = nullptr;
  std::size_t inPlaceSize_ = 0;
  int mode_ = 0;
  Stage failedStage_ = Stage::kNone;
  int errorNumber_ = 0;
  std::string error_;
};
