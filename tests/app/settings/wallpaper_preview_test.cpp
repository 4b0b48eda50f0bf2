/*
 * Checks how the wallpaper behind a monitor is found, decoded and shrunk to a preview of at most
 * 512 pixels a side. The fixture points two environment variables into a scratch folder, so a test
 * can describe monitors in JSON, optionally place a transcoded copy, and then ask for the ordered
 * candidate paths or the loaded picture. Loading follows that candidate order until a file
 * decodes. The other tests need no fixture and call the size calculation and the decoder directly,
 * on PNG files written here or on stored seed pictures.
 */
#include "app/settings/wallpaper_preview.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>

#include "tests/support/scratch_environment.hpp"

namespace tessaline::settings {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Writes straight RGBA pixels as a PNG file.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba) {
  // libpng's simplified writer rejects an image whose version is not set, and the zeroed remainder
  // includes the opaque pointer it expects to be null.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  image.flags = PNG_IMAGE_FLAG_FAST;
  // The row stride of 0 means tightly packed rows. A failed ASSERT leaves only this helper, so the
  // calling test runs on without its file.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
}

void write_solid_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  // One opaque colour survives averaging unchanged, so the decoding test can expect red 10 and
  // alpha 255 at any shrink ratio.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 10;
    rgba[i + 1] = 20;
    rgba[i + 2] = 30;
    rgba[i + 3] = 255;
  }
  write_png(path, width, height, rgba);
}

class WallpaperPreview : public ::testing::Test {
protected:
  // Members are initialised in declaration order: the folder must come before the paths built from
  // it, and description before the variable that carries it.
  testing::ScratchFolder scratch;
  fs::path description = scratch.path() / "wallpaper.json";
  testing::ScopedEnvironment wallpaper_variable{"TESSALINE_WALLPAPER", description.string()};
  testing::ScopedEnvironment app_data{"APPDATA", (scratch.path() / "AppData").string()};
  fs::path transcoded = scratch.path() / "AppData" / "Microsoft" / "Windows" / "Themes" / "TranscodedWallpaper";
  // These are only names until a test writes the files. Candidate lists may contain them while
  // they are missing, whereas the transcoded copy is listed only in tests that create it.
  fs::path first = scratch.path() / "first.png";
  fs::path second = scratch.path() / "second.png";
  fs::path system = scratch.path() / "system.png";

  static nlohmann::json monitor(const char* id, int x, const nlohmann::json& wallpaper) {
    return {{"id", id}, {"x", x}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"wallpaper", wallpaper}};
  }
  // Null and an empty string differ here: null means the source gave no answer, an empty string
  // that it reports no picture. Each call replaces the previous description, and the temporary
  // stream is closed, hence flushed, before the code under test reads it.
  void describe(const nlohmann::json& monitors, const nlohmann::json& common, const nlohmann::json& system_path) {
    std::ofstream(description) << nlohmann::json{{"monitors", monitors}, {"common", common}, {"system", system_path}};
  }
  void make_transcoded() {
    fs::create_directories(transcoded.parent_path());
    write_solid_png(transcoded, 4, 4);
  }
};

TEST_F(WallpaperPreview, ASingleMonitorGivesItsPictureWhateverRectangleIsAsked) {
  describe(nlohmann::json::array({monitor("one", 0, first.string())}), nullptr, nullptr);
  EXPECT_EQ(wallpaper_candidates({5000, 5000, 800, 600}), (Paths{first}));
}

TEST_F(WallpaperPreview, TheMonitorMatchingTheRectangleIsChosenAmongSeveral) {
  describe(nlohmann::json::array({monitor("one", 0, first.string()), monitor("two", 1920, second.string())}),
           system.string(), nullptr);
  // The rectangle equals the second monitor's exactly, so neither the first monitor nor the common
  // picture given above appears.
  EXPECT_EQ(wallpaper_candidates({1920, 0, 1920, 1080}), (Paths{second}));
}

TEST_F(WallpaperPreview, WithoutAMatchTheCommonPictureIsAskedForAndItsFailureLeavesTheOthers) {
  make_transcoded();
  const auto monitors =
      nlohmann::json::array({monitor("one", 0, first.string()), monitor("two", 1920, second.string())});
  describe(monitors, nullptr, system.string());
  // An 800x600 rectangle equals neither 1920x1080 monitor, so no monitor's own picture is listed.
  // With a null common picture the list starts at the system setting; once one is given, it goes
  // in front and the rest keeps its order.
  EXPECT_EQ(wallpaper_candidates({0, 0, 800, 600}), (Paths{system, transcoded}));
  describe(monitors, first.string(), system.string());
  EXPECT_EQ(wallpaper_candidates({0, 0, 800, 600}), (Paths{first, system, transcoded}));
}

TEST_F(WallpaperPreview, APlainColourDesktopGivesNothingEvenWithATranscodedCopy) {
  make_transcoded();
  describe(nlohmann::json::array({monitor("one", 0, "")}), nullptr, "");
  EXPECT_TRUE(wallpaper_candidates({0, 0, 1920, 1080}).empty());
  EXPECT_FALSE(load_wallpaper_preview({0, 0, 1920, 1080}));
  // Without the object's word that there is no picture, the copy is still worth a try.
  describe(nlohmann::json::array({monitor("one", 0, nullptr)}), nullptr, "");
  EXPECT_EQ(wallpaper_candidates({0, 0, 1920, 1080}), (Paths{transcoded}));
  // The setting's picture outweighs the object's empty answer.
  describe(nlohmann::json::array({monitor("one", 0, "")}), nullptr, system.string());
  EXPECT_EQ(wallpaper_candidates({0, 0, 1920, 1080}), (Paths{system, transcoded}));
}

TEST_F(WallpaperPreview, APathFromBothSourcesIsTriedOnce) {
  make_transcoded();
  describe(nlohmann::json::array({monitor("one", 0, first.string())}), nullptr, first.string());
  // The duplicate keeps its earlier place, ahead of the transcoded copy.
  EXPECT_EQ(wallpaper_candidates({0, 0, 1920, 1080}), (Paths{first, transcoded}));
  // An unreadable description costs only the paths it would have supplied; the transcoded copy is
  // found without it.
  std::ofstream(description) << "not json";
  EXPECT_EQ(wallpaper_candidates({0, 0, 1920, 1080}), (Paths{transcoded}));
}

TEST_F(WallpaperPreview, ACandidateThatCannotBeDecodedFallsThroughToTheNext) {
  // The first candidate is never written and the second is text, so loading has to pass both. The
  // sizes tell which file won: 4x4 is the transcoded copy, 3x2 the system picture.
  std::ofstream(second) << "a text file, not a picture";
  write_solid_png(system, 3, 2);
  describe(nlohmann::json::array({monitor("one", 0, first.string())}), nullptr, second.string());
  make_transcoded();
  const auto missing_then_text = load_wallpaper_preview({0, 0, 1920, 1080});
  ASSERT_TRUE(missing_then_text);
  EXPECT_EQ(missing_then_text->width, 4u); // the transcoded copy
  describe(nlohmann::json::array({monitor("one", 0, first.string())}), nullptr, system.string());
  const auto image = load_wallpaper_preview({0, 0, 1920, 1080});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
}

TEST(WallpaperSize, ThePreviewKeepsTheAspectWithin512) {
  struct Case {
    std::uint32_t width, height, target_width, target_height;
  };
  // The longer side becomes 512 and the other is scaled and rounded, but never below 1: 600x10
  // gives 10 * 512 / 600 = 8.53, so 9, while 10000x1 gives 0.05 and is held at 1. Pictures already
  // within 512, such as 512x300 and 1x1, are not enlarged.
  const Case cases[] = {{4000, 3000, 512, 384}, {600, 10, 512, 9},     {10000, 1, 512, 1},   {512, 300, 512, 300},
                        {3000, 4000, 384, 512}, {1025, 1, 512, 1},     {513, 513, 512, 512}, {1, 1, 1, 1},
                        {1536, 1, 512, 1},      {2048, 1536, 512, 384}};
  for (const auto& c : cases)
    EXPECT_EQ(wallpaper_target_size(c.width, c.height), std::make_pair(c.target_width, c.target_height))
        << c.width << "x" << c.height;
}

TEST(WallpaperDecoding, RealPicturesComeOutAtThePreviewSize) {
  testing::ScratchFolder scratch;
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{4000, 3000}, {600, 10}, {10000, 1}, {512, 300}};
  for (const auto& [width, height] : sizes) {
    const auto file = scratch.path() / "picture.png";
    write_solid_png(file, width, height);
    const auto image = decode_wallpaper(file);
    ASSERT_TRUE(image) << width << "x" << height;
    const auto [target_width, target_height] = wallpaper_target_size(width, height);
    EXPECT_EQ(image->width, target_width);
    EXPECT_EQ(image->height, target_height);
    ASSERT_EQ(image->pixels.size(), std::size_t{target_width} * target_height * 4);
    // The last pixel is checked because it shows that the buffer was filled to its end.
    EXPECT_EQ(image->pixels[image->pixels.size() - 4], 10);
    EXPECT_EQ(image->pixels[image->pixels.size() - 1], 255);
  }
}

TEST(WallpaperDecoding, SmallPicturesComeBackByteForByteInStraightRgba) {
  testing::ScratchFolder scratch;
  // The second pixel is half-transparent green. Its 255 must come back as 255; premultiplied
  // output would turn it into 128.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 250, 240, 230, 255};
  write_png(scratch.path() / "four.png", 2, 2, rgba);
  const auto image = decode_wallpaper(scratch.path() / "four.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, (WallpaperImage{rgba, 2, 2}));
}

TEST(WallpaperDecoding, ShrinkingAveragesTheSourcePixelsEachTargetPixelCovers) {
  testing::ScratchFolder scratch;
  // Columns alternate black and white, rows alternate opaque and clear: each preview pixel covers two of each.
  const std::uint32_t width = 1024, height = 4;
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Each target pixel covers a 2x2 block with colours 0, 255, 0, 255 and alphas 255, 255, 0,
      // 0. Both sums are 510, and 510 / 4 = 127.5 rounds to 128. Picking a single source pixel
      // would give 0 or 255 instead.
      auto* pixel = &rgba[(std::size_t{y} * width + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = x % 2 == 0 ? 0 : 255;
      pixel[3] = y % 2 == 0 ? 255 : 0;
    }
  write_png(scratch.path() / "stripes.png", width, height, rgba);
  const auto image = decode_wallpaper(scratch.path() / "stripes.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 512u);
  ASSERT_EQ(image->height, 2u);
  for (std::size_t i = 0; i < image->pixels.size(); ++i)
    ASSERT_EQ(image->pixels[i], 128) << i;
}

} // namespace
} // namespace tessaline::settings

namespace tessaline::settings {
namespace {

const fs::path seeds = fs::path(TESSALINE_SOURCE_DIR) / "fuzz" / "corpus" / "wallpaper_image";

TEST(WallpaperDecoding, EveryStoredFormComesOutAsStraightRgba) {
  // Interlacing changes only the order in which pixels are stored, so both files must decode to
  // equal images. The cases below expect grey spread over three channels, alpha 255 where none is
  // stored, and clear palette pixels that keep their red.
  const auto plain = decode_wallpaper(seeds / "rgba-5x5.png");
  const auto interlaced = decode_wallpaper(seeds / "interlaced-5x5.png");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(interlaced);
  EXPECT_EQ(*interlaced, *plain);
  EXPECT_EQ(decode_wallpaper(seeds / "gray-3x3.png"),
            (WallpaperImage{{0,   0,   0,   255, 128, 128, 128, 255, 255, 255, 255, 255, 0,   0,   0,   255, 128, 128,
                             128, 255, 255, 255, 255, 255, 0,   0,   0,   255, 128, 128, 128, 255, 255, 255, 255, 255},
                            3,
                            3}));
  // Palette entry 0 is clear through its transparency chunk.
  EXPECT_EQ(decode_wallpaper(seeds / "palette-2x2.png"),
            (WallpaperImage{{255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 255, 0, 0, 0}, 2, 2}));
  EXPECT_EQ(decode_wallpaper(seeds / "rgb16-2x1.png"), (WallpaperImage{{255, 0, 0, 255, 0, 0, 255, 255}, 2, 1}));
  // A picture that breaks off yields no image at all, not a partly filled one.
  EXPECT_FALSE(decode_wallpaper(seeds / "truncated.png"));
}

} // namespace
} // namespace tessaline::settings
