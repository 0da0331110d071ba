#pragma once
// What lets a later run of the installer resume a download that an earlier one left half-done.
// The part files stay beside the target together with a small record of what they belong to: the
// final address (the digest segment with it) and the length the server stated. A run resumes them
// only when its own resolution names the same digest and length, whichever service or host it
// came from (a mirror serves the same package under another address); anything else (no record, a
// record of another package or version, an address without a digest, one that can't be read or
// makes no sense) starts afresh, so the bytes of two packages never mix. The record is replaced atomically, so a crash or power
// loss leaves either the old record or the new one, never half of one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ResumeRecord {
  std::string layout;   // which part files: kSingleStreamLayout or kByteRangesLayout
  std::string realUrl;  // the final address after redirects
  int64_t length = -1;  // the length the server stated for it
  bool operator==(const ResumeRecord&) const = default;
};

// Whether part files recorded as `kept` are bytes of the package `wanted` describes: the same
// layout and length, and final addresses that name the same digest.
bool SamePackage(const ResumeRecord& kept, const ResumeRecord& wanted);

// "<target>.part", written by one transfer.
inline constexpr char kSingleStreamLayout[] = "single";
// "<target>_0" and "<target>_1", one byte range each.
inline constexpr char kByteRangesLayout[] = "ranges";

// The record's text, and back; nothing for a text that is not exactly a record.
std::string FormatResumeRecord(const ResumeRecord& record);
std::optional<ResumeRecord> ParseResumeRecord(std::string_view text);

// Whether the part files may stay after a run that failed for good with this code: only when the
// line or the server failed (no connection, a dropped or stalled transfer, an error status), never
// when the bytes themselves may be wrong (a write error, a part beyond its range, a failed check).
bool KeepsPartsAfter(int32_t failure);

// The kept files of one target path (in its narrow form).
class KeptDownload {
 public:
  explicit KeptDownload(std::string narrowTarget);

  std::string RecordPath() const;  // "<target>.resume"
  // The record on disk, when there is a readable, well-formed one.
  std::optional<ResumeRecord> Read() const;
  // Whether the record on disk is of the package `wanted` describes (SamePackage).
  bool Matches(const ResumeRecord& wanted) const;
  // Throws away every kept file, of either layout, and the record; then records `wanted` for the
  // part files about to be written, unless `resumable` is false. The record goes first and comes
  // back last, so no moment leaves a record beside bytes it does not describe.
  void StartFresh(const ResumeRecord& wanted, bool resumable) const;
  // Throws away every kept file and the record.
  void Discard() const;
  // The part files were used up (joined or renamed into the target): only the record goes.
  void RemoveRecord() const;

 private:
  std::string target_;
};
