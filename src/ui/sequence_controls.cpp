/*
 * Maps the two markup element names to new sequence controls; any other name yields null for the
 * caller to handle.
 */
#include "ui/sequence_controls.h"

namespace SkinUI {

std::unique_ptr<CControl> CreateSequenceControl(std::string_view className) {
  if (className == "SequenceLabel") return std::make_unique<CSequenceLabelUI>();
  if (className == "SequenceButton") return std::make_unique<CSequenceButtonUI>();
  return nullptr;
}

}  // namespace SkinUI
