// zorvane-demo: runs dilation, erosion, labeling or regional maxima (all from
// the operations layer) on a PNG image, or on a built-in synthetic image, writes
// the result as an 8-bit PNG (gray, or color for labels) and says what it
// did. Every failure is one line on stderr and exit status 1.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <zorvane/image.hpp>
#include <zorvane/morphology.hpp>

#include "example_images.hpp"
#include "png_io.hpp"

#ifndef ZORVANE_DEMO_OUTPUT_DIR
#define ZORVANE_DEMO_OUTPUT_DIR "."
#endif

namespace {

constexpr const char* kUsage =
    "Usage: zorvane-demo [--op dilate|erode|regional-max|label] [--mask box3|cross3|disk5|FILE]\n"
    "                    [--threshold N] [--threads N] [INPUT.png] [-o OUTPUT.png]\n"
    "\n"
    "Runs a neighborhood operation on an image and writes the result as an 8-bit PNG:\n"
    "gray, or color for label.\n"
    "\n"
    "  --op OP        dilate        max filter over the mask (morphological dilation)\n"
    "                 erode         min filter over the mask (morphological erosion)\n"
    "                 regional-max  regional maxima, adjacency given by the mask; 255 on\n"
    "                               those of value >= N, 0 elsewhere\n"
    "                 label         connected components of the pixels >= N, adjacency\n"
    "                               given by the mask (default); one color per component\n"
    "                               on black, consecutive labels (raster order of their\n"
    "                               first pixel) far apart; colors repeat only after\n"
    "                               7077888 labels\n"
    "  --threshold N  the foreground level N of label and regional-max, a whole number\n"
    "                 from 0 to 255 (default 128)\n"
    "  --threads N    the number of threads, a whole number from 1 to 256 (default 1);\n"
    "                 the result is the same for every N\n"
    "  --mask MASK    box3 (3 x 3, default), cross3 (3 x 3 cross), disk5 (5 x 5 disk), or a\n"
    "                 file: one line per mask row, '1' for a member and '0' for none, all\n"
    "                 rows of one length (at most 255 x 255); spaces and tabs between them\n"
    "                 are ignored, and lines starting with '#' are comments. The center is\n"
    "                 the middle element; along an even size s the lower of the two middle\n"
    "                 ones, at (s - 1) / 2 counting from 0 (size 4: the second, so offsets\n"
    "                 -1, 0, 1, 2).\n"
    "  INPUT.png      any PNG, read as 8-bit gray from its stored values (gamma and color-\n"
    "                 space chunks are ignored): color by libpng's default weights,\n"
    "                 (6968 R + 23434 G + 2366 B) / 32768 rounded down (16-bit: that sum\n"
    "                 rounded, then divided by 257, rounded); 16-bit gray divided by 257,\n"
    "                 rounded; 1-, 2- and 4-bit gray scaled to 0..255; a palette by its\n"
    "                 colors; alpha and transparency dropped. Without INPUT.png, a built-in\n"
    "                 synthetic image (blobs and noise) is used.\n"
    "  -o FILE        where to write the result (default: zorvane-demo-OP.png in the build\n"
    "                 folder). Written to a temporary file renamed over FILE. A symbolic link\n"
    "                 is followed; FILE must be absent or a regular file, and a replaced file\n"
    "                 keeps its permissions. -o - writes the PNG to standard output (not to\n"
    "                 a terminal) and what was done to standard error; -o ./- names a file\n"
    "                 called '-'.\n"
    "  -h, --help     prints this text.\n";

constexpr std::uint8_t kDefaultThreshold = 128;
constexpr unsigned kMaxThreads = 256;
constexpr std::uint64_t kMaxInputPixels = std::uint64_t{1} << 26;
constexpr std::streamsize kMaxMaskFileBytes = 1 << 20;

struct Options {
  std::string op = "label";
  std::string mask = "box3";
  std::uint8_t threshold = kDefaultThreshold;
  bool thresholdGiven = false;
  unsigned threads = 1;
  std::string input;
  std::string output;
  bool help = false;
};

bool knownOp(const std::string& op) {
  return op == "dilate" || op == "erode" || op == "regional-max" || op == "label";
}

bool hasForeground(const std::string& op) { return op == "label" || op == "regional-max"; }

std::uint8_t parseThreshold(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(text) > 255) {
    throw std::runtime_error("--threshold takes a whole number from 0 to 255, not '" + text + "'");
  }
  return static_cast<std::uint8_t>(std::stoi(text));
}

unsigned parseThreads(const std::string& text) {
  const bool digits = !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(text) < 1 || std::stoi(text) > static_cast<int>(kMaxThreads)) {
    throw std::runtime_error("--threads takes a whole number from 1 to 256, not '" + text + "'");
  }
  return static_cast<unsigned>(std::stoi(text));
}

Options parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // An empty value would read as "not given": the default output, say.
    const auto value = [&]() -> std::string {
      if (i + 1 == argc) throw std::runtime_error(argument + " needs a value (see --help)");
      std::string text = argv[++i];
      if (text.empty()) throw std::runtime_error(argument + " was given an empty value");
      return text;
    };
    if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--op") {
      options.op = value();
      if (!knownOp(options.op)) {
        throw std::runtime_error("unknown op '" + options.op +
                                 "' (dilate, erode, regional-max or label)");
      }
    } else if (argument == "--mask") {
      options.mask = value();
    } else if (argument == "--threshold") {
      options.threshold = parseThreshold(value());
      options.thresholdGiven = true;
    } else if (argument == "--threads") {
      options.threads = parseThreads(value());
    } else if (argument == "-o") {
      options.output = value();
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw std::runtime_error("unknown option '" + argument + "' (see --help)");
    } else if (argument.empty()) {
      throw std::runtime_error("an empty argument where the input file name goes");
    } else if (!options.input.empty()) {
      throw std::runtime_error("more than one input image ('" + options.input + "', '" + argument +
                               "')");
    } else {
      options.input = argument;
    }
  }
  if (options.thresholdGiven && !hasForeground(options.op)) {
    throw std::runtime_error("--threshold applies to label and regional-max only, not to " +
                             options.op);
  }
  return options;
}

examples::Mask readMaskFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("unknown mask '" + path +
                             "': not box3, cross3 or disk5, and no readable file of that name");
  }
  std::string text(kMaxMaskFileBytes + 1, '\0');
  file.read(&text[0], kMaxMaskFileBytes + 1);
  if (file.bad()) throw std::runtime_error("mask file '" + path + "': cannot be read");
  if (file.gcount() > kMaxMaskFileBytes) {
    throw std::runtime_error("mask file '" + path + "': larger than 1 MiB");
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  try {
    return examples::parseMaskText(text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("mask file '" + path + "': " + error.what());
  }
}

examples::Mask loadMask(const std::string& name) {
  examples::Mask mask;
  if (examples::builtInMask(name, mask)) return mask;
  return readMaskFile(name);
}

// splitmix64: the same numbers on every platform and compiler, unlike the
// standard distributions.
class Numbers {
 public:
  explicit Numbers(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::int64_t below(std::uint64_t bound) { return static_cast<std::int64_t>(next() % bound); }

 private:
  std::uint64_t state;
};

// Dark background with bright round blobs, shaded towards their middles,
// plus noise. The blob edges are steep, so that thresholding at the
// foreground level gives clean blobs rather than a fringe of noise specks.
examples::Image syntheticImage() {
  constexpr std::int64_t kWidth = 512;
  constexpr std::int64_t kHeight = 384;
  constexpr int kBlobs = 14;
  Numbers numbers(20240611);
  std::vector<double> level(kWidth * kHeight, 40);
  for (int blob = 0; blob < kBlobs; ++blob) {
    const std::int64_t cx = 30 + numbers.below(kWidth - 60);
    const std::int64_t cy = 30 + numbers.below(kHeight - 60);
    const std::int64_t radius = 8 + numbers.below(22);
    for (std::int64_t y = cy - radius; y <= cy + radius; ++y) {
      for (std::int64_t x = cx - radius; x <= cx + radius; ++x) {
        const double r = std::hypot(double(x - cx), double(y - cy)) / double(radius);
        if (r >= 1) continue;
        const double edge = std::min(1.0, (1 - r) * double(radius) / 3);  // 3-pixel rim
        double& at = level[x + kWidth * y];
        at = std::max(at, 40 + edge * (110 + 80 * (1 - r * r)));
      }
    }
  }
  examples::Image image{{kWidth, kHeight}, {}};
  for (double value : level) {
    value += double(numbers.below(41) - 20);
    image.pixels.push_back(static_cast<std::uint8_t>(std::lround(std::min(value, 255.0))));
  }
  return image;
}

// Black for the background (label 0). Label L >= 1 takes the number
// n = L * K mod 192^3, written as three base-192 digits, each channel being
// 64 + its digit: every color stands out from black, and labels 1 to 192^3
// get distinct colors, since K is coprime to 192^3 (its last digit, 157, is
// odd and no multiple of 3). K's digits 157, 129 and 106 are 192 / g, 192 /
// g^2 and 192 / g^3 with g = 1.2207 (the root of g^4 = g + 1): the steps of
// the 3-D golden-ratio sequence, which spread any run of consecutive labels,
// such as those of neighboring components, over the color cube.
std::array<std::uint8_t, 3> labelColor(std::uint32_t label) {
  if (label == 0) return {0, 0, 0};
  constexpr std::uint64_t kDigit = 192;
  constexpr std::uint64_t kColors = kDigit * kDigit * kDigit;
  constexpr std::uint64_t kStep = 157 + kDigit * (129 + kDigit * 106);
  const std::uint64_t n = label * kStep % kColors;
  return {static_cast<std::uint8_t>(64 + n % kDigit),
          static_cast<std::uint8_t>(64 + n / kDigit % kDigit),
          static_cast<std::uint8_t>(64 + n / (kDigit * kDigit))};
}

examples::RgbImage labelsToColors(const examples::Regions& regions,
                                  const std::vector<std::uint64_t>& size) {
  examples::RgbImage colors{size[0], size[1], {}};
  colors.samples.reserve(3 * regions.labels.size());
  for (std::uint32_t label : regions.labels) {
    const std::array<std::uint8_t, 3> color = labelColor(label);
    colors.samples.insert(colors.samples.end(), color.begin(), color.end());
  }
  return colors;
}

struct Outcome {
  examples::Image gray;       // dilate, erode and regional-max
  examples::RgbImage colors;  // label
  bool hasRegions = false;
  std::uint32_t regions = 0;
  double seconds = 0;
};

// 255 on the regional maxima of value >= threshold, 0 elsewhere; their count
// goes to outcome.regions.
void markMaximaAtLeast(const examples::Regions& maxima, const examples::Image& image,
                       std::uint8_t threshold, Outcome& outcome) {
  std::vector<bool> kept(maxima.count + std::size_t{1}, false);
  outcome.gray = {image.size, std::vector<std::uint8_t>(image.pixels.size(), 0)};
  for (std::size_t element = 0; element < image.pixels.size(); ++element) {
    const std::uint32_t label = maxima.labels[element];
    if (label == 0 || image.pixels[element] < threshold) continue;
    outcome.gray.pixels[element] = 255;
    if (!kept[label]) ++outcome.regions;
    kept[label] = true;
  }
}

// The mask's description keeps its center at (s - 1) / 2 (CenterMiddleLow),
// the middle element for the odd sizes of the built-in masks.
examples::Image dilateOrErode(const Options& options, const examples::Image& image,
                              const examples::Mask& mask) {
  const zorvane::ImageView<const std::uint8_t> view(image.pixels.data(), image.size);
  const NeighborhoodDescription description = mask.description();
  return {image.size, options.op == "dilate"
                          ? zorvane::greyDilation(view, description, options.threads)
                          : zorvane::greyErosion(view, description, options.threads)};
}

Outcome run(const Options& options, const examples::Image& image, const examples::Mask& mask) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  if (!hasForeground(options.op)) {
    outcome.gray = dilateOrErode(options, image, mask);
  } else if (options.op == "label") {
    const examples::Regions components =
        examples::labelComponents(image, mask.description(), options.threshold, options.threads);
    outcome.hasRegions = true;
    outcome.regions = components.count;
    outcome.colors = labelsToColors(components, image.size);
  } else {
    outcome.hasRegions = true;
    markMaximaAtLeast(examples::regionalMaxima(image, mask.description(), options.threads), image,
                      options.threshold, outcome);
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

std::string sizeText(const std::vector<std::uint64_t>& size) {
  std::string text;
  for (std::uint64_t extent : size) text += (text.empty() ? "" : " x ") + std::to_string(extent);
  return text;
}

void printSummary(std::FILE* to, const Options& options, const examples::Image& input,
                  const examples::Mask& mask, const Outcome& outcome, const std::string& output) {
  const std::uint64_t elements = examples::elementCount(input.size);
  std::fprintf(to, "zorvane-demo: %s\n", options.op.c_str());
  std::fprintf(
      to, "  input:     %s, %s pixels\n",
      options.input.empty() ? "built-in synthetic image (blobs and noise)" : options.input.c_str(),
      sizeText(input.size).c_str());
  std::fprintf(to, "  neighbors: %llu (mask %s, %s)\n",
               static_cast<unsigned long long>(mask.memberCount()), options.mask.c_str(),
               sizeText(mask.size).c_str());
  std::fprintf(to, "  time:      %.2f ns per element (%.3f ms in all)\n",
               elements == 0 ? 0.0 : outcome.seconds * 1e9 / static_cast<double>(elements),
               outcome.seconds * 1e3);
  std::fprintf(to, "  threads:   %u\n", options.threads);
  if (outcome.hasRegions) {
    std::fprintf(to, "  regions:   %u %s %u\n", outcome.regions,
                 options.op == "label" ? "connected components of the pixels >="
                                       : "regional maxima of value >=",
                 unsigned{options.threshold});
  }
  std::fprintf(to, "  output:    %s\n", output.c_str());
}

// "-o -" is standard output, as for most tools that write files.
bool toStandardOutput(const Options& options) { return options.output == "-"; }

constexpr const char* kStandardOutput = "standard output";

// A PNG would garble a terminal; refused before any work is done.
void refuseTerminalOutput(const Options& options) {
  if (toStandardOutput(options) && ::isatty(STDOUT_FILENO) == 1) {
    throw std::runtime_error(
        "-o -: standard output is a terminal; redirect it to a file or a pipe, or name a file");
  }
}

std::string outputName(const Options& options) {
  if (toStandardOutput(options)) return kStandardOutput;
  if (options.output.empty()) {
    return std::string(ZORVANE_DEMO_OUTPUT_DIR) + "/zorvane-demo-" + options.op + ".png";
  }
  return options.output;
}

void writeOutput(const Options& options, const Outcome& outcome, const std::string& output) {
  const bool color = options.op == "label";
  if (toStandardOutput(options) && color) {
    examples::writeRgbPng(stdout, kStandardOutput, outcome.colors);
  } else if (toStandardOutput(options)) {
    examples::writeGrayPng(stdout, kStandardOutput, outcome.gray);
  } else if (color) {
    examples::writeRgbPng(output, outcome.colors);
  } else {
    examples::writeGrayPng(output, outcome.gray);
  }
}

int runDemo(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  refuseTerminalOutput(options);
  const examples::Mask mask = loadMask(options.mask);
  const examples::Image input = options.input.empty()
                                    ? syntheticImage()
                                    : examples::readGrayPng(options.input, kMaxInputPixels);
  const Outcome outcome = run(options, input, mask);
  const std::string output = outputName(options);
  writeOutput(options, outcome, output);
  // Standard output carries the PNG of "-o -": the summary goes to standard error.
  printSummary(toStandardOutput(options) ? stderr : stdout, options, input, mask, outcome, output);
  return 0;
}

// Messages may quote file names or library text: keep them on one line.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

// Output to a full disk or a closed pipe fails only when the buffer is
// flushed, which exit() would do silently.
bool flushStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return true;
  std::fprintf(stderr, "zorvane-demo: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return false;
}

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = runDemo(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zorvane-demo: %s\n", oneLine(error.what()).c_str());
  }
  // A failure has had its one line; a failed flush after it (of a PNG cut
  // short on standard output, say) would be a second.
  if (status != 0) return status;
  return flushStandardOutput() ? 0 : 1;
}
