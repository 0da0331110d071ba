/*
 * Decodes image bytes with stb_image into premultiplied 32-bit pixels, derives "@2x" names, and
 * caches images per window. ImageCache::Get looks up by normalized name, mask and current density.
 * On a miss, Load tries the @2x file at density 2 and falls back to the 1× file. The result is
 * stored even when null.
 */
#include "ui/image.h"

#include <stb_image.h>

#include "ui/skin_package.h"

namespace SkinUI {

std::unique_ptr<Image> DecodeImage(std::string_view bytes, uint32_t mask) {
  // stb_image takes the length as an int, so larger inputs cannot be passed.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &width, &height, &channels, 4);
  if (!rgba) return nullptr;
  auto image = std::make_unique<Image>();
  image->width = width;
  image->height = height;
  image->pixels.resize(static_cast<size_t>(width) * height);
  const stbi_uc* p = rgba;
  for (uint32_t& pixel : image->pixels) {
    const uint32_t a = p[3];
    // Rounds to nearest: c=255, a=128 gives (32640+127)/255 = 128.
    auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
    pixel = (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
    // Compared after premultiplying, so the mask must be given in premultiplied form.
    if (mask != 0 && pixel == mask) pixel = 0;
    p += 4;
  }
  stbi_image_free(rgba);
  return image;
}

std::string HighDensityName(std::string_view file) {
  const size_t slash = file.find_last_of("/\\");
  const size_t dot = file.rfind('.');
  // A dot before the last slash belongs to a directory: "res.d/bg" becomes "res.d/bg@2x".
  const size_t stem =
      dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) ? file.size() : dot;
  return std::string(file.substr(0, stem)) + "@2x" + std::string(file.substr(stem));
}

// A scale of 1.25 keeps density 1; 1.5 or more selects density 2.
void ImageCache::SetScale(double scale) { density_ = scale >= 1.5 ? 2 : 1; }

std::unique_ptr<Image> ImageCache::Load(std::string_view file, uint32_t mask) const {
  if (!source_) return nullptr;
  if (density_ == 2) {
    if (const std::string* bytes = source_(HighDensityName(file))) {
      std::unique_ptr<Image> image = DecodeImage(*bytes, mask);
      // Artwork of odd size can't be 2× of anything: the 1× image is the one to trust then.
      if (image && image->width % 2 == 0 && image->height % 2 == 0) {
        image->density = 2;
        return image;
      }
    }
  }
  const std::string* bytes = source_(file);
  return bytes ? DecodeImage(*bytes, mask) : nullptr;
}

const Image* ImageCache::Get(std::string_view file, uint32_t mask) {
  if (file.empty()) return nullptr;
  // Density is part of the key, so changing scale loads fresh images while older entries, and the
  // pointers to them, stay.
  std::tuple<std::string, uint32_t, int> key{SkinPackage::NormalizeName(file), mask, density_};
  auto it = images_.find(key);
  if (it != images_.end()) return it->second.get();
  std::unique_ptr<Image> image = Load(file, mask);
  // A null result is stored too, so a missing file is not looked up again.
  return images_.emplace(std::move(key), std::move(image)).first->second.get();
}

}  // namespace SkinUI
