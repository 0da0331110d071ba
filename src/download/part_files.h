#pragma once
// The part files of the multi-part downloader in the install folder: "<package>_0" and "<package>_1",
// one per byte range. Their names, whether those an earlier run left fit their ranges, joining them
// into the first one, and giving that one the package's name. Whoever can write the install folder
// may have put something else under these names meanwhile: only the files the parts wrote (by
// their identity) are joined or renamed, and no open waits on a pipe planted there.
#include <cstdint>
#include <string>
#include <vector>

#include "download/owned_file.h"

// A part file as its part wrote it.
struct WrittenPart {
  std::string path;
  FileIdentity identity;
  int64_t length = 0;  // the bytes of its range
};

// The part file of range `index`.
std::string PartFilePath(const std::string& narrowTarget, size_t index);

// Whether no part file holds more than its range of a package of `fileLength` bytes: one that does
// holds bytes that are not the package's.
bool PartFilesFitTheirRanges(const std::string& narrowTarget, int64_t fileLength);

// Appends the later parts to the first one. False when any open, copy or close fails, a file is not
// the one its part wrote, or it does not hold exactly its range.
bool JoinPartFiles(const std::vector<WrittenPart>& parts);

// Renames the joined first part to the package's name; false (and the name freed) when the entry
// that moved is not the joined file.
bool GiveTheJoinedFileItsName(const WrittenPart& first, const std::string& narrowTarget);

// Removes every part file of the package (the entries, never what a link names).
void DeletePartFiles(const std::string& narrowTarget);
