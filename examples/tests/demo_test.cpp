// zorvane-demo run as a user runs it: on PNG files written here, its outputs
// compared with brute force; on bad input, one line on stderr, a nonzero exit
// and nothing written.

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "brute_force.hpp"
#include "example_images.hpp"
#include "png_io.hpp"

namespace fs = std::filesystem;

namespace {

using examples::Image;
using examples::Mask;

// A fresh folder per test, so that tests may run in parallel.
fs::path workFolder() {
  // gtest knows the current test only while one is running, so this must be called from a test
  // body, not from static initialization.
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const fs::path folder =
      fs::path(ZORVANE_DEMO_TEST_DIR) / (std::string(test->test_suite_name()) + "." + test->name());
  // Leftovers of an earlier run would upset the tests that compare the folder's exact contents;
  // removing a folder that does not exist is no error.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A file that cannot be opened reads as an empty string, without a failure of its own, so callers
// see the problem only through what they compare.
std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Binary mode keeps PNG bytes and the newlines of mask files unchanged. The stream is a temporary
// that closes at the end of the statement, so the bytes are on file before the demo is started.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists one level only, by name, with links under their own names. The set makes comparisons
// independent of the order in which the folder is read.
std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct DemoRun {
  // Stays -1 on POSIX when the command did not exit normally, so such a run never counts as a
  // success.
  int status = -1;
  // Filled only when runDemo captures standard output itself; with a stdoutTarget it stays empty.
  std::string out;
  std::string err;
};

// Runs zorvane-demo with its standard output going to stdoutTarget, or to a
// file that is read back and removed.
DemoRun runDemo(const fs::path& folder, const std::vector<std::string>& arguments,
                const std::string& stdoutTarget = "") {
  // ZORVANE_DEMO must be a string literal, since it is joined to its neighbors at compile time.
  std::string command = "\"" ZORVANE_DEMO "\"";
  // The quotes keep paths with spaces whole and let an empty argument arrive as an argument of its
  // own, which the empty-value cases need. Nothing inside is escaped, so arguments must hold no
  // character that the shell treats specially within double quotes.
  for (const std::string& argument : arguments) command += " \"" + argument + "\"";
  const fs::path out = stdoutTarget.empty() ? folder / "stdout.txt" : fs::path(stdoutTarget);
  const fs::path err = folder / "stderr.txt";
  command += " >\"" + out.string() + "\" 2>\"" + err.string() + "\"";
  DemoRun run;
  // Blocks until the demo has ended, so both redirected files are complete when they are read
  // below.
  const int status = std::system(command.c_str());
#ifdef _WIN32
  run.status = status;
#else
  // On POSIX, std::system returns a wait status, not the exit code itself; the macros extract the
  // code.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  // A given target may be a device or a terminal, which must be neither read back nor removed, or
  // a file that the caller wants to inspect.
  if (stdoutTarget.empty()) {
    run.out = readFile(out);
    fs::remove(out);
  }
  run.err = readFile(err);
  // Both capture files are gone before returning, so filesIn shows only the test's own files and
  // whatever the demo left behind.
  fs::remove(err);
  return run;
}

// Uses only EXPECT checks, so a loop over many bad inputs goes on to the next case after a
// failure.
void expectOneLineError(const DemoRun& run, const std::string& message) {
  EXPECT_NE(run.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(run.err.rfind("zorvane-demo: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  // The first newline must be the last character. For an empty string both sides would be npos and
  // compare equal; the prefix check above is what catches that case.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  // Says something only for runs whose output was captured; with a stdoutTarget, out is empty
  // anyway.
  EXPECT_EQ(run.out, "");
}

// A PNG read back as 8-bit RGB, through libpng's own conversions.
examples::RgbImage readRgbPng(const fs::path& path) {
  // The simplified libpng API needs the structure zeroed and its version set before the first
  // call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  examples::RgbImage image;
  // Reads the header only. On failure the caller gets an image of size 0 x 0 without samples,
  // which then fails its size comparison as well.
  if (png_image_begin_read_from_file(&png, path.string().c_str()) == 0) {
    ADD_FAILURE() << path << ": " << png.message;
    return image;
  }
  // The format must be chosen between the two read calls: it selects the conversion, and
  // PNG_IMAGE_SIZE below depends on it, giving 3 bytes per pixel here.
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.samples.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means rows packed without gaps, which is the layout of RgbImage.
  if (png_image_finish_read(&png, nullptr, image.samples.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << path << ": " << png.message;
  }
  png_image_free(&png);
  return image;
}

using Color = std::array<std::uint8_t, 3>;

// Samples are interleaved, so pixel 5 is at samples 15, 16 and 17. The caller must keep pixel
// below the pixel count, as nothing is checked here.
Color colorAt(const examples::RgbImage& image, std::size_t pixel) {
  return {image.samples[3 * pixel], image.samples[3 * pixel + 1], image.samples[3 * pixel + 2]};
}

// Euclidean distance in RGB space, from 0 for equal colors to about 441.7 between black and white.
double colorDistance(const Color& a, const Color& b) {
  double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (double(a[c]) - double(b[c])) * (double(a[c]) - double(b[c]));
  return std::sqrt(sum);
}

// The label output must be the regions recolored: black on the background
// and one color per region, distinct between regions. Returns the color of
// each label, 0 being the background.
std::vector<Color> expectRecolored(const examples::Regions& regions,
                                   const examples::RgbImage& output) {
  // One slot per label plus one for the background. The size_t operand widens the sum, so that it
  // is not computed in 32 bits.
  std::vector<Color> colorOf(regions.count + std::size_t{1});
  // Needed beside colorOf, whose initial value is black and so cannot tell a label not yet met
  // from one drawn in black.
  std::vector<bool> seen(colorOf.size(), false);
  // The reverse map, from color to the first label that used it, which exposes two labels sharing
  // one color.
  std::map<Color, std::uint32_t> labelOf;
  EXPECT_EQ(output.samples.size(), 3 * regions.labels.size());
  // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used in one that returns a
  // value, so this return is what prevents reading past the samples.
  if (output.samples.size() != 3 * regions.labels.size()) return colorOf;
  for (std::size_t pixel = 0; pixel < regions.labels.size(); ++pixel) {
    const std::uint32_t label = regions.labels[pixel];
    const Color color = colorAt(output, pixel);
    // The first pixel of a label fixes its color; each later pixel of that label is compared with
    // it below.
    if (!seen[label]) {
      seen[label] = true;
      colorOf[label] = color;
      // emplace leaves an existing entry alone: if label 3 already holds this color when label 7
      // comes, added is false and at points to the entry of label 3.
      const auto [at, added] = labelOf.emplace(color, label);
      EXPECT_TRUE(added) << "labels " << at->second << " and " << label << " share a color";
    }
    // Stops at the first mismatch, since one misdrawn region could otherwise report a failure for
    // each of its pixels.
    if (color != colorOf[label]) {
      ADD_FAILURE() << "label " << label << " in two colors, pixel " << pixel;
      return colorOf;
    }
  }
  // An image may have no background, as with threshold 0, where every pixel is foreground; then
  // there is no color to check.
  if (seen[0]) {
    EXPECT_EQ(colorOf[0], (Color{0, 0, 0})) << "background";
  }
  return colorOf;
}

// levels must be at least 2, because the step between values is 255 / (levels - 1). With 4 levels
// the values are 0, 85, 170 and 255, with 6 they are multiples of 51, and with 256 the step is 1.
// The standard fixes the sequence of mt19937 and no distribution is involved, so a seed gives the
// same image on every platform.
Image randomImage(std::mt19937& random, std::uint64_t width, std::uint64_t height, int levels) {
  Image image{{width, height}, {}};
  for (std::uint64_t i = 0; i < width * height; ++i) {
    image.pixels.push_back(static_cast<std::uint8_t>(random() % levels * (255 / (levels - 1))));
  }
  return image;
}

// 255 on the regional maxima of value >= threshold, by brute force.
Image expectedMaxima(const Image& image, const Mask& mask, std::uint8_t threshold) {
  // The maxima are found on the full image and thresholded afterwards. A plateau has a single
  // value, so the threshold keeps or drops it whole and cannot turn a lower plateau into a
  // maximum.
  Image marks = examples::regionsToMarks(brute::regionalMaxima(image, mask), image.size);
  for (std::size_t i = 0; i < marks.pixels.size(); ++i) {
    if (image.pixels[i] < threshold) marks.pixels[i] = 0;
  }
  return marks;
}

// Checks what zorvane-demo wrote for an op against brute force.
void expectOutput(const std::string& op, const Image& input, const Mask& mask,
                  std::uint8_t threshold, const fs::path& output) {
  // Labels come out as a color image whose palette the test does not prescribe; only the match
  // between colors and regions is checked. The other ops give gray values that can be compared
  // directly.
  if (op == "label") {
    const examples::RgbImage colors = readRgbPng(output);
    EXPECT_EQ((std::vector<std::uint64_t>{colors.width, colors.height}), input.size);
    expectRecolored(brute::components(input, mask, threshold), colors);
    return;
  }
  // 1 << 20 is the limit on pixels, 1048576, far above the sizes these tests use.
  const Image gray = examples::readGrayPng(output.string(), 1 << 20);
  EXPECT_EQ(gray.size, input.size);
  // The last branch takes every op not named before it, so a new op needs a branch of its own
  // here. The threshold matters to that branch and to labels, not to dilate or erode.
  const Image expected = op == "dilate"  ? brute::dilate(input, mask)
                         : op == "erode" ? brute::erode(input, mask)
                                         : expectedMaxima(input, mask, threshold);
  EXPECT_EQ(gray.pixels, expected.pixels);
}

TEST(Demo, OutputsMatchBruteForceForEveryOpAndMask) {
  const fs::path folder = workFolder();
  // Four columns by three rows, so brute::members puts the center at column (4 - 1) / 2 = 1 and
  // row (3 - 1) / 2 = 1. A mask that is not its own mirror image shows up a mix-up of x + b and x
  // - b, which box3, cross3 and disk5 cannot.
  writeFile(folder / "slant.mask", "# asymmetric and even-sized\n1100\n0110\n0011\n");
  // Spaces and tabs between the digits, before them and after them must not change the mask, which
  // is 1000, 0110, 0001.
  writeFile(folder / "spaced.mask", "1 0 0 0\n 0 1\t1 0\n0 0 0 1 \n");
  // What the command line gets, paired below with the mask it should mean. The bytes run row by
  // row, and the size is {columns, rows}.
  const struct {
    std::string argument;
    Mask mask;
  } masks[] = {
      {"box3", {{3, 3}, std::vector<std::uint8_t>(9, 1)}},
      {"cross3", {{3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}}},
      {"disk5",
       {{5, 5}, {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}}},
      {(folder / "slant.mask").string(), {{4, 3}, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}}},
      {(folder / "spaced.mask").string(), {{4, 3}, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1}}},
  };
  std::mt19937 random(7);
  for (const std::string op : {"dilate", "erode", "regional-max", "label"}) {
    for (const auto& mask : masks) {
      SCOPED_TRACE(op + " with " + mask.argument);
      // Few levels for regional maxima, so that plateaus occur.
      const Image input = randomImage(random, 23, 17, op == "regional-max" ? 4 : 256);
      // Input and output names are reused in each round, so every comparison must come before the
      // next run.
      examples::writeGrayPng((folder / "in.png").string(), input);
      const DemoRun run =
          runDemo(folder, {"--op", op, "--mask", mask.argument, (folder / "in.png").string(), "-o",
                           (folder / "out.png").string()});
      // Fatal, because without a successful run out.png is missing or still holds the previous
      // round's result.
      ASSERT_EQ(run.status, 0) << run.err;
      // 128 is the threshold the demo applies when --threshold is not given.
      expectOutput(op, input, mask.mask, 128, folder / "out.png");
    }
  }
}

// The slabs of the threads are cut along the rows (dimension 1): thread
// counts that divide the 17 rows unevenly, one above the row count, and
// masks that reach across the cuts by two rows. Labeling and regional maxima
// join what the slabs found across the cuts.
TEST(Demo, EveryOpIsTheSameOnEveryNumberOfThreads) {
  const fs::path folder = workFolder();
  writeFile(folder / "slant.mask", "1100\n0110\n0011\n");
  const struct {
    std::string argument;
    Mask mask;
  } masks[] = {
      {"box3", {{3, 3}, std::vector<std::uint8_t>(9, 1)}},
      {"disk5",
       {{5, 5}, {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0}}},
      {(folder / "slant.mask").string(), {{4, 3}, {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1}}},
  };
  std::mt19937 random(13);
  // One input serves all the runs, so the expected result for an op and mask is the same whatever
  // the thread count.
  const Image input = randomImage(random, 31, 17, 256);
  examples::writeGrayPng((folder / "in.png").string(), input);
  for (const std::string op : {"dilate", "erode", "label", "regional-max"}) {
    for (const auto& mask : masks) {
      // 256 is the largest count the demo accepts; the bad-input test has 257 refused.
      for (const int threads : {1, 2, 3, 7, 18, 256}) {
        SCOPED_TRACE(op + " with " + mask.argument + " on " + std::to_string(threads) + " threads");
        const DemoRun run = runDemo(
            folder, {"--op", op, "--mask", mask.argument, "--threads", std::to_string(threads),
                     (folder / "in.png").string(), "-o", (folder / "out.png").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        // The requested count is reported even where it exceeds the 17 rows. The newline in the
        // pattern keeps a search for 1 from matching 18.
        EXPECT_NE(run.out.find("threads:   " + std::to_string(threads) + "\n"), std::string::npos)
            << run.out;
        expectOutput(op, input, mask.mask, 128, folder / "out.png");
      }
    }
  }
}

TEST(Demo, ThresholdSetsTheForegroundOfLabelAndRegionalMax) {
  const fs::path folder = workFolder();
  const Mask cross{{3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}};
  std::mt19937 random(5);
  // Levels 0, 51, ..., 255: thresholds on a level and just above it.
  const Image input = randomImage(random, 29, 19, 6);
  examples::writeGrayPng((folder / "in.png").string(), input);
  for (const std::string op : {"label", "regional-max"}) {
    // At 51 the pixels of that level are foreground, at 52 they are not, which pins the comparison
    // as >=. 0 takes in every pixel, and 255 only the top level.
    for (const int threshold : {0, 1, 51, 52, 128, 255}) {
      SCOPED_TRACE(op + " --threshold " + std::to_string(threshold));
      const DemoRun run =
          runDemo(folder, {"--op", op, "--mask", "cross3", "--threshold", std::to_string(threshold),
                           (folder / "in.png").string(), "-o", (folder / "out.png").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      // The newline ends the number, so that 1 is not found in 128.
      EXPECT_NE(run.out.find(">= " + std::to_string(threshold) + "\n"), std::string::npos)
          << run.out;
      expectOutput(op, input, cross, static_cast<std::uint8_t>(threshold), folder / "out.png");
    }
  }
}

TEST(Demo, LabelColorsStayDistinctPastHundredsOfLabelsAndCloseLabelsFarApart) {
  const fs::path folder = workFolder();
  // Single pixels two apart: 40 x 25 components under box3, numbered row by
  // row, so that labels a few apart are neighbors in the image.
  Image dots{{80, 50}, std::vector<std::uint8_t>(std::size_t{80} * 50, 0)};
  // Rows 0, 2, ..., 48 and columns 0, 2, ..., 78 give 25 x 40 = 1000 dots. A 3 x 3 box reaches one
  // pixel, so dots two apart never join.
  for (std::uint64_t y = 0; y < 50; y += 2) {
    for (std::uint64_t x = 0; x < 80; x += 2) dots.pixels[x + 80 * y] = 255;
  }
  examples::writeGrayPng((folder / "dots.png").string(), dots);
  // With neither --op nor --mask, the demo labels with box3, and the expected components below are
  // built to match.
  const DemoRun run =
      runDemo(folder, {(folder / "dots.png").string(), "-o", (folder / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The space after the number keeps 10000 from matching.
  EXPECT_NE(run.out.find("regions:   1000 "), std::string::npos) << run.out;
  const examples::Regions components = brute::components(dots, brute::boxMask(2), 128);
  // Fatal, because the distance loops below are meant for this count and index colorOf by label.
  ASSERT_EQ(components.count, 1000u);
  const std::vector<Color> colorOf = expectRecolored(components, readRgbPng(folder / "out.png"));
  // Label 0 is left out, being the black background from which each region must stand clear.
  for (std::uint32_t label = 1; label <= components.count; ++label) {
    SCOPED_TRACE("label " + std::to_string(label));
    EXPECT_GE(colorDistance(colorOf[label], {0, 0, 0}), 100);
    // Each label is compared with the five that follow, fewer at the end: label 998 only with 999
    // and 1000.
    for (std::uint32_t next = label + 1; next <= std::min(label + 5, components.count); ++next) {
      EXPECT_GE(colorDistance(colorOf[label], colorOf[next]), 80) << "and label " << next;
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
  // One entry per image row, each holding as many bytes as width, channels and bit depth require:
  // 21 pixels take 3 bytes at 1 bit and 168 bytes as 16-bit RGBA. libpng trusts the header for
  // this and reads that many bytes.
  std::vector<std::vector<png_byte>> rows;
};

// The part that libpng may leave by longjmp: plain locals only.
bool encode(png_structp png, png_infop info, std::FILE* file, const EncodedPng& encoded,
            png_bytepp rows, png_colorp palette, png_bytep transparency) {
  // A libpng error in any call below lands here with a nonzero value. It must come before those
  // calls. The jump runs no destructors, which is why the vectors and the file belong to the
  // caller.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, encoded.width, encoded.height, encoded.bitDepth, encoded.colorType,
               encoded.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency have to be set before png_write_info, which writes them ahead of the
  // image data. The palette array must hold 256 entries.
  if (encoded.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 256);
    png_set_tRNS(png, info, transparency, 256, nullptr);
  }
  png_write_info(png, info);
  // For Adam7, libpng goes over the rows in several passes and picks the pixels of each pass
  // itself, so the rows are given whole and in normal order.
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
  // Taken by reference, since the pointers must lead into encoded's own rows; these must not be
  // resized until encode returns.
  for (std::vector<png_byte>& row : encoded.rows) rows.push_back(row.data());
  std::vector<png_color> palette(256);
  std::vector<png_byte> transparency(256);
  for (int i = 0; i < 256; ++i) {
    palette[i] = {png_byte(i), png_byte(i), png_byte(i)};
    // Index 0 is opaque and index 255 fully transparent, so a reader that blended the palette with
    // its transparency would get other grays.
    transparency[i] = png_byte(255 - i);
  }
  // Without error handlers of its own, libpng reports errors by jumping to the point set in
  // encode, so the calls that write belong there.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool written =
      encode(png, info, file, encoded, rows.data(), palette.data(), transparency.data());
  // Reached after success and failure alike, because encode turns the jump into an ordinary return
  // of false.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return written;
}

// Gray value v encoded so that reading it back as 8-bit gray gives v exactly:
// equal color channels, 16-bit samples v * 257, a palette of grays, and an
// alpha that differs from v (it must be dropped, not applied).
std::vector<png_byte> encodeSample(std::uint8_t v, int colorType, int bitDepth) {
  std::vector<png_byte> channels;
  // Must come before the test of the color bit, which is also set in the palette type: a palette
  // pixel is one index, and index v is gray v.
  if (colorType == PNG_COLOR_TYPE_PALETTE) return {v};
  const int colors = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? 3 : 1;
  for (int c = 0; c < colors; ++c) channels.push_back(v);
  // Runs from 255 for v = 0 down to 128 for v = 255, so the alpha is seldom neutral and applying
  // it would change the gray.
  if ((colorType & PNG_COLOR_MASK_ALPHA) != 0) channels.push_back(png_byte(255 - v / 2));
  if (bitDepth == 8) return channels;
  std::vector<png_byte> wide;
  // Writing a byte twice gives 256 s + s: 100 becomes 25700, and 25700 / 257 is 100 again. Both
  // bytes being equal, their order does not matter.
  for (png_byte sample : channels) wide.insert(wide.end(), {sample, sample});  // * 257
  return wide;
}

// Supports 1-bit gray and depths of 8 and 16. At 1 bit any nonzero value is stored as 1 and reads
// back as 255, so only images of the levels 0 and 255 survive the round trip.
std::vector<std::vector<png_byte>> encodeRows(const Image& image, int colorType, int bitDepth) {
  std::vector<std::vector<png_byte>> rows(image.size[1]);
  for (std::uint64_t y = 0; y < image.size[1]; ++y) {
    for (std::uint64_t x = 0; x < image.size[0]; ++x) {
      const std::uint8_t v = image.pixels[x + image.size[0] * y];
      if (bitDepth == 1) {
        // Every eighth pixel starts a new byte, and the leftmost pixel takes the highest bit: x =
        // 10 is bit 0x20 of the second byte. Padding bits at the end of a row stay 0.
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
    // Two levels for 1 bit, the only values that depth can hold exactly. The width of 21 is no
    // multiple of 8, so the last byte of a 1-bit row is partly padding.
    const Image input = randomImage(random, 21, 13, format.bitDepth == 1 ? 2 : 256);
    EncodedPng encoded{21,
                       13,
                       format.colorType,
                       format.bitDepth,
                       format.interlace,
                       encodeRows(input, format.colorType, format.bitDepth)};
    ASSERT_TRUE(writeEncodedPng(folder / "in.png", encoded));
    // No --mask is given, so box3 applies, and the expected image is dilated with the same box.
    const DemoRun run = runDemo(folder, {"--op", "dilate", (folder / "in.png").string(), "-o",
                                         (folder / "out.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Image output = examples::readGrayPng((folder / "out.png").string(), 1000);
    EXPECT_EQ(output.size, input.size);
    // Compared with the dilation of the original gray values, so a mistake in converting the
    // format shows up here.
    EXPECT_EQ(output.pixels, brute::dilate(input, box).pixels);
  }
}

TEST(Demo, RunsOnTheBuiltInImageAndSaysWhatItDid) {
  const fs::path folder = workFolder();
  // With no input name the demo makes its own image; with no op or mask it labels with box3.
  const DemoRun first = runDemo(folder, {"-o", (folder / "first.png").string()});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  for (const char* line : {"zorvane-demo: label", "built-in synthetic image", "512 x 384",
                           "neighbors: 9 (mask box3, 3 x 3)", "ns per element",
                           "connected components of the pixels >= 128", "first.png"}) {
    EXPECT_NE(first.out.find(line), std::string::npos) << line << " missing from\n" << first.out;
  }
  const examples::RgbImage output = readRgbPng(folder / "first.png");
  EXPECT_EQ((std::vector<std::uint64_t>{output.width, output.height}),
            (std::vector<std::uint64_t>{512, 384}));

  // The image is generated the same way every time.
  const DemoRun second = runDemo(folder, {"-o", (folder / "second.png").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  // Decoded samples are compared, not file bytes, so the test asks for equal images rather than
  // equal compression.
  EXPECT_EQ(readRgbPng(folder / "second.png").samples, output.samples);
}

// "-o -" is standard output, for pipes: the PNG goes there, what was done
// to standard error, and no file named "-" is made.
TEST(Demo, DashAsOutputWritesThePngToStandardOutput) {
  const fs::path folder = workFolder();
  std::mt19937 random(3);
  const Image input = randomImage(random, 19, 11, 256);
  examples::writeGrayPng((folder / "in.png").string(), input);
  const Mask box{{3, 3}, std::vector<std::uint8_t>(9, 1)};
  // A file named "-" left in the current folder by an earlier run would make the check at the end
  // fail for the wrong reason.
  fs::remove("-");
  for (const std::string op : {"dilate", "label"}) {
    SCOPED_TRACE(op);
    const fs::path piped = folder / "piped.png";
    const DemoRun run =
        runDemo(folder, {"--op", op, (folder / "in.png").string(), "-o", "-"}, piped.string());
    ASSERT_EQ(run.status, 0) << run.err;
    // The captured stream has to decode as a PNG, so a message printed to standard output ahead of
    // the image would fail here.
    expectOutput(op, input, box, 128, piped);
    for (const std::string& line :
         {"zorvane-demo: " + op, std::string("output:    standard output")}) {
      EXPECT_NE(run.err.find(line), std::string::npos) << line << " missing from\n" << run.err;
    }
  }
  EXPECT_FALSE(fs::exists("-"));
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.png", "piped.png"}));
}

TEST(Demo, HelpPrintsUsage) {
  const fs::path folder = workFolder();
  const DemoRun run = runDemo(folder, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Usage: zorvane-demo", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(filesIn(folder), std::set<std::string>{});
}

// An 8 x 8 image of gray 100 throughout. The file is removed again, so callers decide which files
// their folder holds.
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
    // PNG stores numbers with the highest byte first: 40000 is 0x9C40 and becomes the bytes 00 00
    // 9C 40.
    png[16 + byte] = static_cast<char>(width >> (24 - 8 * byte));
    png[20 + byte] = static_cast<char>(height >> (24 - 8 * byte));
  }
  // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from offset
  // 12, with the checksum itself following at offset 29. It has to be computed after the new size
  // is in place.
  const auto* chunk = reinterpret_cast<const png_byte*>(png.data() + 12);
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), chunk, 17));
  for (int byte = 0; byte < 4; ++byte) png[29 + byte] = static_cast<char>(crc >> (24 - 8 * byte));
  return png;
}

// The PNG with a chunk inserted after its header.
std::string withChunk(std::string png, const std::string& type, const std::string& data) {
  std::string chunk;
  // The length counts the data alone, without type and checksum.
  for (int byte = 0; byte < 4; ++byte) chunk += static_cast<char>(data.size() >> (24 - 8 * byte));
  chunk += type + data;
  // Skips the 4 length bytes, which the checksum leaves out. The pointer must not be used once
  // chunk grows again, as appending may move its bytes.
  const auto* typed = reinterpret_cast<const png_byte*>(chunk.data() + 4);
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), typed, static_cast<uInt>(type.size() + data.size())));
  for (int byte = 0; byte < 4; ++byte) chunk += static_cast<char>(crc >> (24 - 8 * byte));
  // Directly after the header is before any palette or image data, where PNG requires the color
  // chunks to be.
  return png.insert(33, chunk);  // signature (8) and IHDR (25)
}

// Each value gives four bytes, highest first: 45455 becomes 00 00 B1 8F.
std::string bigEndian(std::initializer_list<std::uint32_t> values) {
  std::string bytes;
  for (std::uint32_t value : values) {
    for (int byte = 0; byte < 4; ++byte) bytes += static_cast<char>(value >> (24 - 8 * byte));
  }
  return bytes;
}

// The gray levels are the documented weighting of the stored values, also
// when the file declares a gamma or primaries that libpng would otherwise
// apply.
TEST(Demo, ColorBecomesGrayByFixedWeightsWhateverTheColorChunks) {
  const fs::path folder = workFolder();
  std::mt19937 random(3);
  constexpr std::uint32_t kPixels = 97;
  examples::RgbImage narrow{kPixels, 1, {}};
  std::vector<std::uint32_t> wide;
  for (std::uint32_t i = 0; i < 3 * kPixels; ++i) {
    // Narrow and wide samples take separate draws, so the 16-bit image is not merely the 8-bit one
    // scaled up, and its low bytes vary independently.
    narrow.samples.push_back(static_cast<std::uint8_t>(random()));
    wide.push_back(random() & 0xFFFF);
  }
  examples::writeRgbPng((folder / "narrow.png").string(), narrow);
  EncodedPng encoded{kPixels, 1, PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, {{}}};
  for (std::uint32_t sample : wide) {
    // High byte first, the order of 16-bit samples in a PNG.
    encoded.rows[0].insert(encoded.rows[0].end(), {png_byte(sample >> 8), png_byte(sample)});
  }
  ASSERT_TRUE(writeEncodedPng(folder / "wide.png", encoded));

  // The weights add up to 32768, or 2^15, so shifting by 15 completes the average and equal
  // channels keep their value. The largest 16-bit sum, 65535 x 32768, still fits 32 unsigned bits,
  // with room for the rounding term.
  const auto weighted = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 6968 * r + 23434 * g + 2366 * b;
  };
  std::vector<std::uint8_t> expectedNarrow;
  std::vector<std::uint8_t> expectedWide;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const std::uint8_t* rgb = &narrow.samples[3 * i];
    // The shift rounds down: (100, 200, 50) sums to 5501900, which is 167.9 x 32768 and gives 167.
    expectedNarrow.push_back(static_cast<std::uint8_t>(weighted(rgb[0], rgb[1], rgb[2]) >> 15));
    // Adding 16384, half the divisor, rounds to the nearest value instead of down.
    const std::uint32_t gray16 =
        (weighted(wide[3 * i], wide[3 * i + 1], wide[3 * i + 2]) + 16384) >> 15;
    expectedWide.push_back(
        static_cast<std::uint8_t>((2 * gray16 + 257) / 514));  // v / 257, rounded
  }

  // An empty type means the file is used unchanged. gAMA and cHRM hold their numbers multiplied by
  // 100000, so 45455 is 1/2.2.
  const struct {
    const char* name;
    std::string type;
    std::string data;
  } chunks[] = {
      {"none", "", ""},
      {"gamma 1/2.2", "gAMA", bigEndian({45455})},
      {"sRGB", "sRGB", std::string(1, '\0')},
      {"odd primaries", "cHRM", bigEndian({31270, 32900, 73470, 26530, 0, 100000, 1000, 0})},
  };
  const struct {
    const char* name;
    std::string png;
    const std::vector<std::uint8_t>& expected;
  } depths[] = {
      {"8-bit", readFile(folder / "narrow.png"), expectedNarrow},
      {"16-bit", readFile(folder / "wide.png"), expectedWide},
  };
  // A 1 x 1 erosion passes the gray levels through.
  writeFile(folder / "one.mask", "1\n");
  for (const auto& depth : depths) {
    for (const auto& chunk : chunks) {
      SCOPED_TRACE(std::string(depth.name) + ", chunk " + chunk.name);
      writeFile(folder / "in.png",
                chunk.type.empty() ? depth.png : withChunk(depth.png, chunk.type, chunk.data));
      const DemoRun run =
          runDemo(folder, {"--op", "erode", "--mask", (folder / "one.mask").string(),
                           (folder / "in.png").string(), "-o", (folder / "out.png").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      // Each chunk must leave the result equal to the same expected values, which is what shows
      // that it was ignored.
      EXPECT_EQ(examples::readGrayPng((folder / "out.png").string(), 1000).pixels, depth.expected);
    }
  }
}

TEST(Demo, BadInputGetsOneLineAndNothingIsWritten) {
  const fs::path folder = workFolder();
  const std::string png = validPng(folder);
  writeFile(folder / "notes.png", "hello, not an image\n");
  writeFile(folder / "empty.png", "");
  writeFile(folder / "truncated.png", png.substr(0, png.size() / 2));
  writeFile(folder / "ok.png", png);
  // A small file that claims 1.6 thousand million pixels; the refusal has to come from the header,
  // before memory is reserved for them.
  writeFile(folder / "huge.png", withClaimedSize(png, 40000, 40000));
  writeFile(folder / "ragged.mask", "111\n11\n");
  writeFile(folder / "letters.mask", "1a1\n");
  writeFile(folder / "digits.mask", "1 1 1\n1 2 1\n1 1 1\n");
  writeFile(folder / "zeros.mask", "000\n000\n");
  const auto at = [&](const char* name) { return (folder / name).string(); };
  const std::string out = at("out.png");
  // Each case has a single mistake among otherwise valid arguments, so the expected message can
  // come only from that mistake. The message is a part of the line, not the whole of it.
  // 4294967297 is 2^32 + 1, which would pass as 1 thread if it were cut to 32 bits.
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
      {{"--mask", at("digits.mask"), at("ok.png"), "-o", out}, "line 2: only the characters"},
      {{"--mask", at("zeros.mask"), at("ok.png"), "-o", out}, "no member"},
      {{"--mask", at("ok.png"), at("ok.png"), "-o", out}, "mask file"},
      {{"--frobnicate", at("ok.png"), "-o", out}, "unknown option '--frobnicate'"},
      {{at("ok.png"), at("ok.png"), "-o", out}, "more than one input"},
      {{at("ok.png"), "-o"}, "-o needs a value"},
      {{at("ok.png"), "-o", at("no-such-folder/out.png")}, "cannot create a temporary file"},
      // An empty argument is not the same as leaving it out.
      {{"", "-o", out}, "empty argument where the input file name goes"},
      {{at("ok.png"), "-o", ""}, "-o was given an empty value"},
      {{"--mask", "", at("ok.png"), "-o", out}, "--mask was given an empty value"},
      {{"--threshold", "", at("ok.png"), "-o", out}, "--threshold was given an empty value"},
      {{"--threshold", "256", at("ok.png"), "-o", out}, "from 0 to 255, not '256'"},
      {{"--threshold", "-1", at("ok.png"), "-o", out}, "from 0 to 255, not '-1'"},
      {{"--threshold", "12x", at("ok.png"), "-o", out}, "from 0 to 255, not '12x'"},
      {{"--threshold", "0x10", at("ok.png"), "-o", out}, "from 0 to 255, not '0x10'"},
      {{"--threshold", " 7", at("ok.png"), "-o", out}, "from 0 to 255, not ' 7'"},
      {{"--threshold", "99999999999", at("ok.png"), "-o", out}, "not '99999999999'"},
      {{"--op", "erode", "--threshold", "9", at("ok.png"), "-o", out},
       "--threshold applies to label and regional-max only"},
      {{"--op", "dilate", "--threads", "0", at("ok.png"), "-o", out}, "from 1 to 256, not '0'"},
      {{"--op", "dilate", "--threads", "two", at("ok.png"), "-o", out}, "not 'two'"},
      {{"--op", "dilate", "--threads", "-2", at("ok.png"), "-o", out}, "not '-2'"},
      {{"--op", "dilate", "--threads", "2.5", at("ok.png"), "-o", out}, "not '2.5'"},
      {{"--op", "dilate", "--threads", "257", at("ok.png"), "-o", out}, "not '257'"},
      {{"--op", "dilate", "--threads", "4294967297", at("ok.png"), "-o", out}, "not '4294967297'"},
      {{"--op", "erode", "--threads", "", at("ok.png"), "-o", out},
       "--threads was given an empty value"},
  };
  // Taken once all inputs exist, so any output or temporary file that a refused run leaves behind
  // makes a difference.
  const std::set<std::string> before = filesIn(folder);
  for (const auto& bad : cases) {
    std::string command;
    for (const std::string& argument : bad.arguments) command += " " + argument;
    SCOPED_TRACE(command);
    expectOneLineError(runDemo(folder, bad.arguments), bad.message);
    EXPECT_EQ(filesIn(folder), before);
  }
}

TEST(Demo, AFailedRunLeavesAnExistingOutputAsItWas) {
  const fs::path folder = workFolder();
  const std::string png = validPng(folder);
  // The closing IEND chunk takes 12 bytes, so a cut of 20 reaches into what precedes it while the
  // header stays readable.
  writeFile(folder / "truncated.png", png.substr(0, png.size() - 20));
  writeFile(folder / "out.png", "previous result");
  const DemoRun run =
      runDemo(folder, {(folder / "truncated.png").string(), "-o", (folder / "out.png").string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(readFile(folder / "out.png"), "previous result");
  // Also shows that no temporary file is left beside the output.
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"out.png", "truncated.png"}));
}

TEST(Demo, ASuccessfulRunReplacesTheOutputWhole) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  writeFile(folder / "out.png", "previous result");
  // Erosion keeps a constant image constant, at the edges too, because neighbors outside the image
  // are not counted. Old content left in place could not decode to this.
  const DemoRun run = runDemo(
      folder, {"--op", "erode", (folder / "in.png").string(), "-o", (folder / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(examples::readGrayPng((folder / "out.png").string(), 1000).pixels,
            std::vector<std::uint8_t>(64, 100));
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.png", "out.png"}));
}

#ifndef _WIN32
// Looks at the path itself without following links, so for a link this gives the link's own bits,
// not those of its target.
fs::perms permissionsOf(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

TEST(Demo, OutputThroughLinksReachesTheirTargetAndKeepsItsPermissions) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  const Image expected =
      brute::dilate(examples::readGrayPng((folder / "in.png").string(), 100), brute::boxMask(2));
  fs::create_directory(folder / "sub");
  writeFile(folder / "sub" / "old.png", "previous result");
  // Differs from what a new file gets under the usual umask, so losing the old permissions would
  // show.
  fs::permissions(folder / "sub" / "old.png", fs::perms(0600));
  // Relative links are relative to their own folder, and chains are followed.
  fs::create_symlink("sub/old.png", folder / "to-old");
  // Resolved from sub, this leads to to-old in the parent folder and from there back to
  // sub/old.png.
  fs::create_symlink("../to-old", folder / "sub" / "to-to-old");
  fs::create_symlink("new.png", folder / "sub" / "to-new");  // dangling
  // An absolute link to a relative one: the last step must still be resolved in sub, so the new
  // file belongs there and not beside to-to-new.
  fs::create_symlink(folder / "sub" / "to-new", folder / "to-to-new");
  // The expected permissions of the new file are read from in.png, which was also created with
  // 0666 less the umask, so the test holds under any umask.
  const struct {
    const char* link;
    const char* target;
    fs::perms permissions;
  } cases[] = {
      {"to-old", "sub/old.png", fs::perms(0600)},
      {"sub/to-to-old", "sub/old.png", fs::perms(0600)},
      {"to-to-new", "sub/new.png", permissionsOf(folder / "in.png")},
  };
  for (const auto& link : cases) {
    SCOPED_TRACE(std::string("-o ") + link.link);
    const DemoRun run = runDemo(folder, {"--op", "dilate", (folder / "in.png").string(), "-o",
                                         (folder / link.link).string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Renaming onto the link itself would have put a regular file in its place.
    EXPECT_TRUE(fs::is_symlink(folder / link.link));
    EXPECT_EQ(examples::readGrayPng((folder / link.target).string(), 100).pixels, expected.pixels);
    EXPECT_EQ(permissionsOf(folder / link.target), link.permissions);
  }
  // Both folders are checked, since a temporary file would lie beside the destination, which may
  // be in another folder than the link.
  EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.png", "sub", "to-old", "to-to-new"}));
  EXPECT_EQ(filesIn(folder / "sub"),
            (std::set<std::string>{"new.png", "old.png", "to-new", "to-to-old"}));
}

TEST(Demo, AReplacedOutputKeepsItsPermissions) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  // 0444 belongs here because a rename needs write permission on the folder, not on the file
  // replaced.
  for (const int mode : {0600, 0640, 0604, 0777, 0444}) {
    // Prints the mode in decimal: 0600 appears as 384.
    SCOPED_TRACE("mode " + std::to_string(mode));
    writeFile(folder / "out.png", "previous result");
    // Sets the bits exactly; the umask affects only the creation of files.
    fs::permissions(folder / "out.png", fs::perms(mode));
    const DemoRun run = runDemo(folder, {"--op", "erode", (folder / "in.png").string(), "-o",
                                         (folder / "out.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(permissionsOf(folder / "out.png"), fs::perms(mode));
    EXPECT_EQ(examples::readGrayPng((folder / "out.png").string(), 100).size.size(), 2u);
    // The next round has to create the file anew, since a file left at 0444 could not be opened
    // for writing by an ordinary user.
    fs::remove(folder / "out.png");
  }
}

// Renaming over a FIFO, a device or a folder would replace it (/dev/null
// among them, for root): only regular files and absent names are written.
TEST(Demo, OutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_directory(folder / "folder");
  fs::create_symlink("fifo", folder / "to-fifo");
  fs::create_symlink("to-fifo", folder / "to-to-fifo");
  fs::create_symlink("folder", folder / "to-folder");
  // The two links point at each other, so following them never reaches a file and the demo has to
  // give up by itself.
  fs::create_symlink("loop-b", folder / "loop-a");
  fs::create_symlink("loop-a", folder / "loop-b");
  const struct {
    const char* output;
    const char* message;
  } cases[] = {
      {"fifo", "a FIFO, not a regular file"},
      {"to-to-fifo", "leads to '"},
      {"folder", "a folder, not a regular file"},
      {"to-folder", "a folder, not a regular file"},
      {"loop-a", "symbolic links"},
  };
  const std::set<std::string> before = filesIn(folder);
  for (const auto& bad : cases) {
    SCOPED_TRACE(std::string("-o ") + bad.output);
    // Opening a FIFO for writing waits for a reader, and there is none, so a demo that opened it
    // before checking its kind would hang here.
    expectOneLineError(
        runDemo(folder, {(folder / "in.png").string(), "-o", (folder / bad.output).string()}),
        bad.message);
    EXPECT_EQ(filesIn(folder), before);
    // Nothing may be put inside the folder either, as a tool that takes a folder for a place to
    // write into would do.
    EXPECT_EQ(filesIn(folder / "folder"), std::set<std::string>{});
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "fifo")));
    EXPECT_TRUE(fs::is_symlink(folder / "to-fifo"));
  }
}

// The temporary file's name must fit too: a prefix of the output's name.
TEST(Demo, OutputNamesUpToTheFolderLimitAreWritten) {
  const fs::path folder = workFolder();
  writeFile(folder / "in.png", validPng(folder));
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 when there is no limit or on error, and that stops the test here. The bound
  // also keeps the lengths below positive: the shortest run of n's is limit - 25.
  ASSERT_GT(limit, 30);
  for (const long length : {limit - 21, limit - 20, limit - 1, limit}) {
    SCOPED_TRACE("name of " + std::to_string(length) + " bytes");
    // The 4 characters of ".png" are part of the length, so the whole name has exactly length
    // bytes.
    const std::string name = std::string(static_cast<std::size_t>(length) - 4, 'n') + ".png";
    const DemoRun run = runDemo(
        folder, {"--op", "dilate", (folder / "in.png").string(), "-o", (folder / name).string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The name must arrive uncut, with no temporary file beside it.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"in.png", name}));
    fs::remove(folder / name);
  }
  // One byte over the limit, where the system itself refuses the name.
  const std::string tooLong(static_cast<std::size_t>(limit) + 1, 'n');
  expectOneLineError(
      runDemo(folder, {(folder / "in.png").string(), "-o", (folder / tooLong).string()}),
      "File name too long");
  EXPECT_EQ(filesIn(folder), std::set<std::string>{"in.png"});
}

TEST(Demo, AFailedWriteToStandardOutputExitsNonzero) {
  // Writes to this device fail as if the disk were full; not every system has it.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const fs::path folder = workFolder();
  // Three kinds of output that go to standard output: the usage text, the report of a run that
  // writes a file, and the PNG itself. Short text may sit in a buffer, so its failure can surface
  // as late as the final flush.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"-o", (folder / "out.png").string()},
        std::vector<std::string>{"-o", "-"}}) {
    SCOPED_TRACE(arguments.front());
    expectOneLineError(runDemo(folder, arguments, "/dev/full"), "cannot write to standard output");
  }
}

// A PNG would garble a terminal: "-o -" onto one is refused before any work.
TEST(Demo, DashAsOutputRefusesATerminal) {
  // Opens the controlling side of a pseudo-terminal. O_NOCTTY keeps it from becoming the test's
  // own controlling terminal.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  // Both calls must succeed before the other side can be opened by name.
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  const fs::path folder = workFolder();
  // ptsname names the other side, which the shell opens as the demo's standard output, so the demo
  // sees a real terminal. The descriptor here must stay open until the run is over.
  expectOneLineError(runDemo(folder, {"-o", "-"}, ::ptsname(terminal)),
                     "standard output is a terminal");
  EXPECT_EQ(filesIn(folder), std::set<std::string>{});
  ::close(terminal);
}
#endif

}  // namespace
