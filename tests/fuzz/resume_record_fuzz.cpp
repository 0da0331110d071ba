// The record a cut-off download leaves beside its part files, read back by a later run: any bytes
// are either refused or give a record that makes sense and survives being written again.
#include <cstdint>
#include <string_view>

#include "download/resume_record.h"
#include "fuzz_failure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = ParseResumeRecord(text);
  if (!record) return 0;
  if (record->layout != kSingleStreamLayout && record->layout != kByteRangesLayout) PropertyBroken("unknown layout");
  if (record->realUrl.empty() || record->realUrl.find('\n') != std::string::npos) PropertyBroken("impossible address");
  if (record->length <= 0) PropertyBroken("a length that is no length");
  if (ParseResumeRecord(FormatResumeRecord(*record)) != record) PropertyBroken("the record does not read back");
  return 0;
}
