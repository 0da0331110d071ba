/*
 * Turns font descriptions into cached Font objects and rasterises their glyphs with FreeType. The
 * FontLibrary singleton owns the FreeType library, every opened face (keyed by file and index),
 * every Font (keyed by description) and a per-character fallback table. Get takes the built-in
 * face when there is one, otherwise fontconfig's best match for the family with the Chinese
 * language added. Each Font then resolves characters through FaceFor: its own faces in order, then
 * FallbackFace, whose result it appends. Glyphs are rendered once per code point and cached, and
 * DrawLine measures in units but draws from the font at the canvas's scale.
 */
#include "ui/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>

#include "ui/canvas.h"
#include "utils/log.h"
#include "utils/resources.h"

namespace SkinUI {

// Owns one FT_Face and releases it on destruction; Has relies on FT_Get_Char_Index returning 0 for
// a character the face lacks.
class FontFace {
 public:
  FT_Face face = nullptr;
  ~FontFace() {
    if (face) FT_Done_Face(face);
  }
  bool Has(char32_t codePoint) const { return FT_Get_Char_Index(face, codePoint) != 0; }
};

// faces owns every FontFace, including null entries for files that failed to open; fonts hold raw
// pointers into it, so faces must outlive fonts.
struct FontLibrary::Impl {
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  bool embeddedLooked = false;
  FontFace* embedded = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces;
  std::map<FontDescription, std::unique_ptr<Font>> fonts;
  std::unordered_map<char32_t, FontFace*> fallbacks;
};

namespace {

// Fontconfig's answer for a pattern: the file and face index.
struct FontMatch {
  std::string file;
  int index = 0;
};

// Fontconfig requires the substitution steps before FcFontMatch; the index stays 0 when the match
// carries none. The caller keeps ownership of `pattern`.
bool MatchPattern(FcPattern* pattern, FontMatch& out) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (!match) return false;
  FcChar8* file = nullptr;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    out.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
  }
  FcPatternDestroy(match);
  return found;
}

}  // namespace

FontLibrary& FontLibrary::Instance() {
  static FontLibrary library;
  return library;
}

// A failed FreeType start leaves library null, which OpenFace and EmbeddedFace check, so every
// font ends up without faces rather than crashing.
FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    impl_->library = nullptr;
    Utils::LogText("FreeType could not start; texts are not drawn");
  }
  impl_->fontconfigReady = FcInit() == FcTrue;
}

// Order matters: fonts point at faces, and FT_Done_Face needs the library still alive, so fonts go
// first, then faces, then the library.
FontLibrary::~FontLibrary() {
  impl_->fonts.clear();
  impl_->faces.clear();
  if (impl_->library) FT_Done_FreeType(impl_->library);
  // Fontconfig keeps its configuration until told otherwise; release it with the last font.
  if (impl_->fontconfigReady) FcFini();
}

// A failure is cached as a null entry, so a bad file is logged once and never retried.
FontFace* FontLibrary::OpenFace(const std::string& file, int index) {
  auto key = std::make_pair(file, index);
  auto it = impl_->faces.find(key);
  if (it != impl_->faces.end()) return it->second.get();
  auto face = std::make_unique<FontFace>();
  if (!impl_->library || FT_New_Face(impl_->library, file.c_str(), index, &face->face) != 0) {
    face->face = nullptr;
    Utils::LogFormat("font file can't be opened: %s\r\n", file.c_str());
    return impl_->faces.emplace(key, nullptr).first->second.get();
  }
  return impl_->faces.emplace(key, std::move(face)).first->second.get();
}

FontFace* FontLibrary::EmbeddedFace() {
  // The flag is set before the lookup, so a missing or broken resource is searched for only once.
  if (impl_->embeddedLooked) return impl_->embedded;
  impl_->embeddedLooked = true;
  const std::span<const std::byte> bytes = Utils::FindResource(kEmbeddedFontType, kEmbeddedFontId);
  if (bytes.empty() || !impl_->library) return nullptr;
  auto face = std::make_unique<FontFace>();
  // The memory face reads the resource bytes in place; they are not copied.
  if (FT_New_Memory_Face(impl_->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &face->face) != 0) {
    face->face = nullptr;
    Utils::LogText("the built-in font can't be opened; texts use the machine's fonts");
    return nullptr;
  }
  impl_->embedded = face.get();
  // Stored among the faces so it is released with them in the destructor.
  impl_->faces.emplace(std::make_pair(std::string("<built-in>"), 0), std::move(face));
  return impl_->embedded;
}

// Cached per description, so repeated calls return the same pointer. With neither a built-in face
// nor a match, the Font has no faces and is still cached.
Font* FontLibrary::Get(const FontDescription& description) {
  auto it = impl_->fonts.find(description);
  if (it != impl_->fonts.end()) return it->second.get();
  std::vector<FontFace*> faces;
  bool syntheticBold = false, syntheticItalic = false;
  // The built-in font stands for every face the markup names: the skins were drawn for one Chinese
  // face, and the machine may have none.
  FontFace* primary = EmbeddedFace();
  if (!primary && impl_->fontconfigReady) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(description.face.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, description.size);
    FcPatternAddInteger(pattern, FC_WEIGHT, description.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, description.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FontMatch match;
    if (MatchPattern(pattern, match)) primary = OpenFace(match.file, match.index);
    FcPatternDestroy(pattern);
  }
  if (primary) {
    faces.push_back(primary);
    // Faces without a bold or italic design (the Chinese ones, mostly) get the style drawn onto
    // their outlines.
    syntheticBold = description.bold && !(primary->face->style_flags & FT_STYLE_FLAG_BOLD);
    syntheticItalic = description.italic && !(primary->face->style_flags & FT_STYLE_FLAG_ITALIC);
  }
  auto font = std::make_unique<Font>(description, std::move(faces), syntheticBold, syntheticItalic);
  return impl_->fonts.emplace(description, std::move(font)).first->second.get();
}

// Both hits and misses are cached per code point. The Has check is needed because fontconfig
// returns its best match even when that face lacks the character.
FontFace* FontLibrary::FallbackFace(char32_t codePoint) {
  auto it = impl_->fallbacks.find(codePoint);
  if (it != impl_->fallbacks.end()) return it->second;
  FontFace* found = nullptr;
  if (impl_->fontconfigReady) {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, codePoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FontMatch match;
    if (MatchPattern(pattern, match)) {
      FontFace* face = OpenFace(match.file, match.index);
      if (face && face->Has(codePoint)) found = face;
    }
    FcCharSetDestroy(charset);
    FcPatternDestroy(pattern);
  }
  impl_->fallbacks[codePoint] = found;
  return found;
}

Font::Font(const FontDescription& description, std::vector<FontFace*> faces, bool syntheticBold, bool syntheticItalic)
    : description_(description),
      faces_(std::move(faces)),
      syntheticBold_(syntheticBold),
      syntheticItalic_(syntheticItalic) {
  // Metrics are 26.6 fixed point; +63 >> 6 rounds up, e.g. an ascender of 736 (11.5 px) gives (736
  // + 63) >> 6 = 12. Without faces the ascent is the size and the descent 0.
  if (!faces_.empty()) {
    FT_Face face = faces_.front()->face;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(description_.size, 1)));
    ascent_ = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    descent_ = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
  } else {
    ascent_ = description_.size;
  }
}

// An appended fallback is found by the loop next time without asking the library again. When
// nothing has the character, the primary face's glyph index 0 draws its missing-glyph box; null
// only when the font has no faces.
FontFace* Font::FaceFor(char32_t codePoint) {
  for (FontFace* face : faces_) {
    if (face->Has(codePoint)) return face;
  }
  if (FontFace* fallback = FontLibrary::Instance().FallbackFace(codePoint)) {
    faces_.push_back(fallback);
    return fallback;
  }
  return faces_.empty() ? nullptr : faces_.front();  // the primary face's missing-glyph box
}

// FaceFor may hand back the primary face without the glyph, hence the second Has.
bool Font::Covers(char32_t codePoint) {
  FontFace* face = FaceFor(codePoint);
  return face && face->Has(codePoint);
}

// Failures are cached too, as an empty glyph with advance 0.
const Glyph& Font::GetGlyph(char32_t codePoint) {
  auto it = glyphs_.find(codePoint);
  if (it != glyphs_.end()) return it->second;
  Glyph glyph;
  FontFace* face = FaceFor(codePoint);
  if (face) {
    FT_Face ft = face->face;
    // Faces are shared by fonts of every size, so the size is set again before each load.
    FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(std::max(description_.size, 1)));
    const FT_UInt index = FT_Get_Char_Index(ft, codePoint);
    // Embedded bitmaps are skipped so the outline can be emboldened or slanted before it is
    // rendered.
    if (FT_Load_Glyph(ft, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0) {
      if (syntheticBold_) FT_GlyphSlot_Embolden(ft->glyph);
      if (syntheticItalic_) FT_GlyphSlot_Oblique(ft->glyph);
      if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        glyph.left = ft->glyph->bitmap_left;
        glyph.top = ft->glyph->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y) {
          // Rows are copied one by one because the FreeType pitch may differ from the width;
          // coverage is packed with stride equal to width.
          const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
          std::copy(src, src + glyph.width, glyph.coverage.begin() + static_cast<ptrdiff_t>(y) * glyph.width);
        }
      }
      // Rounds to the nearest pixel, e.g. 780 (12.19 px) gives (780 + 32) >> 6 = 12.
      glyph.advance = static_cast<int>((ft->glyph->advance.x + 32) >> 6);
    }
  }
  return glyphs_.emplace(codePoint, std::move(glyph)).first->second;
}

// A plain sum of cached advances, with no kerning.
int Font::MeasureWidth(const std::u32string& text) {
  int width = 0;
  for (char32_t c : text) width += Advance(c);
  return width;
}

Font* Font::AtScale(double scale) {
  if (scale == 1.0) return this;
  FontDescription scaled = description_;
  // Example: size 12 at scale 1.5 asks the library for size 18, so the scaled Font is shared
  // through its cache.
  scaled.size = static_cast<int>(std::lround(std::max(description_.size, 1) * scale));
  return FontLibrary::Instance().Get(scaled);
}

void Font::DrawGlyphs(Canvas& canvas, int x, int baseline, const std::u32string& text, uint32_t argb) {
  for (char32_t c : text) {
    const Glyph& glyph = GetGlyph(c);
    if (glyph.width > 0 && glyph.height > 0) {
      // The glyph's top is above the baseline, so its bitmap starts at baseline - top.
      canvas.BlendMask(glyph.coverage.data(), glyph.width, glyph.height, glyph.width, x + glyph.left,
                       baseline - glyph.top, argb);
    }
    x += glyph.advance;
  }
}

void Font::DrawLine(Canvas& canvas, int x, int baseline, const std::u32string& text, uint32_t argb) {
  const int width = MeasureWidth(text);
  if (canvas.Scale() == 1.0) {
    DrawGlyphs(canvas, x, baseline, text, argb);
  } else {
    // The glyphs come from the face rasterised at the scaled size, so stems stay as crisp as at
    // 1×. Its hinted advances don't add up to exactly the scaled width of this size's line, so
    // the line is centred on the place the layout gave it in units.
    Font* device = AtScale(canvas.Scale());
    // Example: if ToDevice(width) is 150 and the scaled font measures 146, the pen moves right by
    // 2, centring the line.
    const int slack = canvas.ToDevice(width) - device->MeasureWidth(text);
    device->DrawGlyphs(canvas, canvas.ToDevice(x) + slack / 2, canvas.ToDevice(baseline), text, argb);
  }
  // The underline is drawn in units after the glyphs; size 28 gives a thickness of 2, placed half
  // the descent below the baseline.
  if (description_.underline && width > 0) {
    const int thickness = std::max(1, description_.size / 14);
    const int y = baseline + std::max(1, descent_ / 2);
    canvas.FillRect({x, y, x + width, y + thickness}, argb);
  }
}

std::u32string DecodeUtf8(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes; a stray continuation byte or a lead of
    // 0xF8 and above gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // 0x3F >> extra keeps the payload bits of the lead: 0x1F, 0x0F or 0x07. Example: C3 A9 gives
    // 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = extra <= 0 ? c : (c & (0x3F >> extra));
    // i + extra < n keeps the last continuation byte inside the string.
    bool valid = extra >= 0 && i + extra < n;
    for (int k = 1; valid && k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      valid = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) {
      out.push_back(0xFFFD);  // a stray byte shows as the replacement character
      // Advancing a single byte lets the bytes after a bad lead be read again as leads of their
      // own.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// One to four bytes by range; example: U+20AC gives E2 82 AC.
std::string EncodeUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace SkinUI
