// zorvane-demo run as a user runs it: on PNG files written here, its outputs
// compared with brute force; on bad input, one line on stderr, a nonzero exit
// and nothing written.

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "brute_force.hpp"
#include "image_ops.hpp"
#include "png_io.hpp"

namespace fs = std::filesystem;

namespace {

using examples::Image;
using examples::Mask;

// A fresh folder per test, so that tests may run in parallel.
fs::path workFolder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder =
      fs::path(ZORVANE_DEMO_TEST_DIR) / (std::string(test->test_suite_name()) + "." + test->name());
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct DemoRun {
  int status = -1;
  std::string out;
  std::string err;
};

DemoRun runDemo(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::string command = "\"" ZORVANE_DEMO "\"";
  for (const std::string& argument : arguments) command += " \"" + argument + "\"";
  const fs::path out = folder / "stdout.txt";
  const fs::path err = folder / "stderr.txt";
  command += " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
  DemoRun run;
  const int status = std::system(command.c_str());
#ifdef _WIN32
  run.status = status;
#else
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  run.out = readFile(out);
  run.err = readFile(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

Image randomImage(std::mt19937& random, std::uint64_t width, std::uint64_t height, int levels) {
  Image image{{width, height}, {}};
  for (std::uint64_t i = 0; i < width * height; ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>(random() % levels * (255 / (levels - 1))));
  }
  return image;
}

// What zorvane-demo must write for an op, computed by brute force.
Image expectedOutput(const std::string& op, const Image& image, const Mask& mask) {
  if (op == "dilate") return brute::dilate(image, mask);
  if (op == "erode") return brute::erode(image, mask);
  if (op == "label") return examples::labelsToGray(brute::components(image, mask, 128), image.size);
  return examples::regionsToMarks(brute::regionalMaxima(image, mask), image.size);
}

TEST(Demo, OutputsMatchBruteForceForEveryOpAndMask) {
  const fs::path folder = workFolder();
  writeFile(folder / "slant.mask", "# asymmetric and even-sized\n1100\n0110\n0011\n");
  const struct {
    std::string argument;
    Mask mask;
  } masks[] = {
      {"box3", {{3, 3}, std::vector<std::uint8_t>(9, 1)}},
      {"cross3", {{3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}}},
      {"disk5",
       {{5, 5}, {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}}},
      {(folder / "slant.mask").string(), {{4, 3}, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}}},
  };
  std::mt19937 random(7);
  for (const std::string op : {"dilate", "erode", "regional-max", "label"}) {
    for (const auto& mask : masks) {
      SCOPED_TRACE(op + " with " + mask.argument);
      // Few levels for regional maxima, so that plateaus occur.
      const Image input = randomImage(random, 23, 17, op == "regional-max" ? 4 : 256);
      examples::writeGrayPng((folder / "in.png").string(), input);
      const DemoRun run =
          runDemo(folder, {"--op", op, "--mask", mask.argument, (folder / "in.png").string(), "-o",
                           (folder / "out.png").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      const Image output = examples::readGrayPng((folder / "out.png").string(), 1000);
      EXPECT_EQ(output.size, input.size);
      EXPECT_EQ(output.pixels, expectedOutput(op, input, mask.mask).pixels);
    }
  }
}

// Rows already encoded for the color type and bit depth.
struct EncodedPng {
  png_uint_32 width;
  png_uint_32 height;
  int colorType;
  int bitDepth;
  int interlace;
  std::vector<std::vector<png_byte>> rows;
};

// The part that libpng may leave by longjmp: plain locals only.
bool encode(png_structp png, png_infop info, std::FILE* file, const EncodedPng& encoded,
            png_bytepp rows, png_colorp palette, png_bytep transparency) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, encoded.width, encoded.height, encoded.bitDepth, encoded.colorType,
               encoded.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (encoded.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 256);
    png_set_tRNS(png, info, transparency, 256, nullptr);
  }
  png_write_info(png, info);
  png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// A palette of the 256 grays, index i being gray i, with varying transparency.
bool writeEncodedPng(const fs::path& path, EncodedPng& encoded) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<png_bytep> rows;
  for (std::vector<png_byte>& row : encoded.rows) rows.push_back(row.data());
  std::vector<png_color> palette(256);
  std::vector<png_byte> transparency(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {png_byte(i), png_byte(i), png_byte(i)};
    transparency[i] = png_byte(255 - i);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool written =
      encode(png, info, file, encoded, rows.data(), palette.data(), transparency.data());
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return written;
}

// Gray value v encoded so that reading it back as 8-bit gray gives v exactly:
// equal color channels, 16-bit samples v * 257, a palette of grays, and an
// alpha that differs from v (it must be dropped, not applied).
std::vector<png_byte> encodeSample(std::uint8_t v, int colorType, int bitDepth) {
  std::vector<png_byte> channels;
  if (colorType == PNG_COLOR_TYPE_PALETTE) return {v};
  const int colors = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  for (int c = 0; c < colors; ++c) channels.push_back(v);
  if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) channels.push_back(png_byte(255 - v / 2));
  if (bitDepth == 8) return channels;
  std::vector<png_byte> wide;
  for (png_byte sample : channels) wide.insert(wide.end(), {sample, sample});  // * 257
  return wide;
}

std::vector<std::vector<png_byte>> encodeRows(const Image& image, int colorType, int bitDepth) {
  std::vector<std::vector<png_byte>> rows(image.size[1]);
  for (std::uint64_t y = 0; y < image.size[1]; ++y) {
    for (std::uint64_t x = 0; x < image.size[0]; ++x) {
      const std::uint8_t v = image.pixels[x + image.size[0] * y];
      if (bitDepth == 1) {
        if (x % 8 == 0) rows[y].push_back(0);
        if (v != 0) rows[y].back() |= png_byte(0x80 >> (x % 8));
      } else {
        const std::vector<png_byte> sample = encodeSample(v, colorType, bitDepth);
        rows[y].insert(rows[y].end(), sample.begin(), sample.end());
      }
    }
  }
  return rows;
}

TEST(Demo, ConvertsOtherPngFormatsToGrayOfTheSameSize) {
  const fs::path folder = workFolder();
  const struct {
    const char* name;
    int colorType;
    int bitDepth;
    int interlace;
  } formats[] = {
      {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE},
      {"gray 16-bit", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE},
      {"gray 8-bit interlaced", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7},
      {"gray with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE},
      {"RGB", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE},
      {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE},
  };
  const Mask box{{3, 3}, std::vector<std::uint8_t>(9, 1)};
  std::mt19937 random(11);
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const Image input = randomImage(random, 21, 13, format.bitDepth == 1 ? 2 : 256);
    EncodedPng encoded{21,
                       13,
                       format.colorType,
                       format.bitDepth,
                       format.interlace,
                       encodeRows(input, format.colorType, format.bitDepth)};
    ASSERT_TRUE(writeEncodedPng(folder / "in.png", encoded));
    const DemoRun run = runDemo(folder, {"--op", "dilate", (folder / "in.png").string(), "-o",
                                         (folder / "out.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Image output = examples::readGrayPng((folder / "out.png").string(), 1000);
    EXPECT_EQ(output.size, input.size);
    EXPECT_EQ(output.pixels, brute::dilate(input, box).pixels);
  }
}

TEST(Demo, RunsOnTheBuiltInImageAndSaysWhatItDid) {
  const fs::path folder = workFolder();
  const DemoRun first = runDemo(folder, {"-o", (folder / "first.png").string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  for (const char* line :
       {"zorvane-demo: label", "built-in synthetic image", "512 x 384",
        "neighbors: 9 (mask box3, 3 x 3)", "ns per element", "regions:", "first.png"}) {
    EXPECT_NE(first.out.find(line), std::string::npos) << line << " missing from\n" << first.out;
  }
  const Image output = examples::readGrayPng((folder / "first.png").string(), 1 << 20);
  EXPECT_EQ(output.size, (std::vector<std::uint64_t>{512, 384}));

  // The image is generated the same way every time.
  const DemoRun second = runDemo(folder, {"-o", (folder / "second.png").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(examples::readGrayPng((folder / "second.png").string(), 1 << 20).pixels, output.pixels);
}

TEST(Demo, HelpPrintsUsage) {
  const fs::path folder = workFolder();
  const DemoRun run = runDemo(folder, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Usage: zorvane-demo", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(filesIn(folder), std::set<std::string>{});
}

std::string validPng(const fs::path& folder) {
  const Image image{{8, 8}, std::vector<std::uint8_t>(64, 100)};
  examples::writeGrayPng((folder / "valid.png").string(), image);
  const std::string bytes = readFile(folder / "valid.png");
  fs::remove(folder / "valid.png");
  return bytes;
}

// The PNG with its header claiming width x height pixels, its checksum
// recomputed: a file that libpng accepts and that would need gigabytes.
std::string withClaimedSize(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4) and type (4), then width and height.
  for (int byte = 0; byte < 4; ++byte) {
    png[16 + byte] = static_cast<char>(width >> (24 - 8 * byte));
    png[20 + byte] = static_cast<char>(height >> (24 - 8 * byte));
  }
  const auto* chunk = reinterpret_cast<const png_byte*>(png.data() + 12);
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), chunk, 17));
  for (int byte = 0; byte < 4; ++byte) png[29 + byte] = static_cast<char>(crc >> (24 - 8 * byte));
  return png;
}

TEST(Demo, BadInputGetsOneLineAndNothingIsWritten) {
  const fs::path folder = workFolder();
  const std::string png = validPng(folder);
  writeFile(folder / "notes.png", "hello, not an image\n");
  writeFile(folder / "empty.png", "");
  writeFile(folder / "truncated.png", png.substr(0, png.size() / 2));
  writeFile(folder / "ok.png", png);
  writeFile(folder / "huge.png", withClaimedSize(png, 40000, 40000));
  writeFile(folder / "ragged.mask", "111\n11\n");
  writeFile(folder / "letters.mask", "1a1\n");
  writeFile(folder / "zeros.mask", "000\n000\n");
  const auto at = [&](const char* name) { return (folder / name).string(); };
  const std::string out = at("out.png");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{at("missing.png"), "-o", out}, "No such file"},
      {{at("notes.png"), "-o", out}, "not a PNG file"},
      {{at("empty.png"), "-o", out}, "not a PNG file"},
      {{at("truncated.png"), "-o", out}, "damaged PNG"},
      {{at("huge.png"), "-o", out}, "image too large (40000 x 40000"},
      {{"--op", "blur", at("ok.png"), "-o", out}, "unknown op 'blur'"},
      {{"--mask", "disk9", at("ok.png"), "-o", out}, "unknown mask 'disk9'"},
      {{"--mask", at("ragged.mask"), at("ok.png"), "-o", out}, "line 2: row of 2 columns"},
      {{"--mask", at("letters.mask"), at("ok.png"), "-o", out}, "line 1: only the characters"},
      {{"--mask", at("zeros.mask"), at("ok.png"), "-o", out}, "no member"},
      {{"--mask", at("ok.png"), at("ok.png"), "-o", out}, "mask file"},
      {{"--frobnicate", at("ok.png"), "-o", out}, "unknown option '--frobnicate'"},
      {{at("ok.png"), at("ok.png"), "-o", out}, "more than one input"},
      {{at("ok.png"), "-o"}, "-o needs a value"},
      {{at("ok.png"), "-o", at("no-such-folder/out.png")}, "cannot create a temporary file"},
  };
  const std::set<std::string> before = filesIn(folder);
  for (const auto& bad : cases) {
    std::string command;
    for (const std::string& argument : bad.arguments) command += " " + argument;
    SCOPED_TRACE(command);
    const DemoRun run = runDemo(folder, bad.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.rfind("zorvane-demo: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(bad.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(filesIn(folder), before);
  }
}

TEST(Demo, AFailedRunLeavesAnExistingOutputAsItWas) {
  const fs::path folder = workFolder();
  const std::string png = validPng(folder);
  writeFile(folder / "truncated.png", png.substr(0, png.size() - 20));
  writeFile(folder / "out.png", "previous result");
  const DemoRun run =
      runDemo(folder, {(folder / "truncated.png").string(), "-o", (folder / "out.png").string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(readFile(folder / "out.png"), "previous result");
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"out.png", "truncated.png"}));
}

TEST(Demo, ASuccessfulRunReplacesTheOutputWhole) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  writeFile(folder / "out.png", "previous result");
  const DemoRun run = runDemo(
      folder, {"--op", "erode", (folder / "in.png").string(), "-o", (folder / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(examples::readGrayPng((folder / "out.png").string(), 1000).pixels,
            std::vector<std::uint8_t>(64, 100));
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.png", "out.png"}));
}

}  // namespace
