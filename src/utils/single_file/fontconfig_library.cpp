// fontconfig, loaded when the machine has it: the built-in font covers the installer's own texts,
// and the machine's fonts are asked only for other characters (a user's folder name). Without
// fontconfig FcInit fails, and the font service then draws from the built-in font alone.
#include <fontconfig/fontconfig.h>

#include "utils/single_file/runtime_library.h"

namespace {

Utils::RuntimeLibrary& Fontconfig() {
  static Utils::RuntimeLibrary library("libfontconfig.so.1");
  return library;
}

}  // namespace

extern "C" {

// The empty last macro argument calls the real function with no arguments. FcFalse here is what
// sends the font service to the built-in font alone.
FcBool FcInit(void) { LUMETRAVOX_FORWARD(Fontconfig(), FcInit, FcFalse, ); }
void FcFini(void) { LUMETRAVOX_FORWARD_VOID(Fontconfig(), FcFini); }
FcPattern* FcPatternCreate(void) { LUMETRAVOX_FORWARD(Fontconfig(), FcPatternCreate, nullptr, ); }
void FcPatternDestroy(FcPattern* pattern) { LUMETRAVOX_FORWARD_VOID(Fontconfig(), FcPatternDestroy, pattern); }
FcBool FcPatternAddString(FcPattern* pattern, const char* object, const FcChar8* value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternAddString, FcFalse, pattern, object, value);
}
FcBool FcPatternAddDouble(FcPattern* pattern, const char* object, double value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternAddDouble, FcFalse, pattern, object, value);
}
FcBool FcPatternAddInteger(FcPattern* pattern, const char* object, int value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternAddInteger, FcFalse, pattern, object, value);
}
FcBool FcPatternAddCharSet(FcPattern* pattern, const char* object, const FcCharSet* value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternAddCharSet, FcFalse, pattern, object, value);
}
// FcResultNoMatch, with *value left unwritten, is the answer for an absent property, so callers
// need no separate check for a missing library.
FcResult FcPatternGetString(const FcPattern* pattern, const char* object, int id, FcChar8** value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternGetString, FcResultNoMatch, pattern, object, id, value);
}
FcResult FcPatternGetInteger(const FcPattern* pattern, const char* object, int id, int* value) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcPatternGetInteger, FcResultNoMatch, pattern, object, id, value);
}
FcBool FcConfigSubstitute(FcConfig* config, FcPattern* pattern, FcMatchKind kind) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcConfigSubstitute, FcFalse, config, pattern, kind);
}
void FcDefaultSubstitute(FcPattern* pattern) { LUMETRAVOX_FORWARD_VOID(Fontconfig(), FcDefaultSubstitute, pattern); }
// The fallback returns null without writing *result.
FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcFontMatch, nullptr, config, pattern, result);
}
FcCharSet* FcCharSetCreate(void) { LUMETRAVOX_FORWARD(Fontconfig(), FcCharSetCreate, nullptr, ); }
void FcCharSetDestroy(FcCharSet* charset) { LUMETRAVOX_FORWARD_VOID(Fontconfig(), FcCharSetDestroy, charset); }
// Without fontconfig there is no character set to add to, since FcCharSetCreate above then returns
// null.
FcBool FcCharSetAddChar(FcCharSet* charset, FcChar32 character) {
  LUMETRAVOX_FORWARD(Fontconfig(), FcCharSetAddChar, FcFalse, charset, character);
}

}  // extern "C"
