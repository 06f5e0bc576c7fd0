// zorvane-demo: runs one of the example operations on a PNG image, or on a
// built-in synthetic image, writes the result as an 8-bit gray PNG and says
// what it did. Every failure is one line on stderr and exit status 1.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_ops.hpp"
#include "png_io.hpp"

#ifndef ZORVANE_DEMO_OUTPUT_DIR
#define ZORVANE_DEMO_OUTPUT_DIR "."
#endif

namespace {

constexpr const char* kUsage =
    "Usage: zorvane-demo [--op dilate|erode|regional-max|label] [--mask box3|cross3|disk5|FILE]\n"
    "                    [INPUT.png] [-o OUTPUT.png]\n"
    "\n"
    "Runs a neighborhood operation on an image and writes the result as 8-bit gray PNG.\n"
    "\n"
    "  --op OP      dilate        max filter over the mask (morphological dilation)\n"
    "               erode         min filter over the mask (morphological erosion)\n"
    "               regional-max  regional maxima, adjacency given by the mask; 255 on them\n"
    "               label         connected components of the pixels >= 128, adjacency\n"
    "                             given by the mask; one gray level per component (default)\n"
    "  --mask MASK  box3 (3 x 3, default), cross3 (3 x 3 cross), disk5 (5 x 5 disk), or a\n"
    "               file: one line per mask row, '1' for a member and '0' for none, all\n"
    "               rows of one length (at most 255 x 255); lines starting with '#' are\n"
    "               comments. The center is the middle element.\n"
    "  INPUT.png    any PNG; color, palette, 16-bit and alpha are converted to 8-bit gray.\n"
    "               Without it, a built-in synthetic image (blobs and noise) is used.\n"
    "  -o FILE      where to write the result (default: zorvane-demo-OP.png in the\n"
    "               build folder). It is written to a temporary file and renamed.\n"
    "  -h, --help   prints this text.\n";

constexpr std::uint8_t kForeground = 128;
constexpr std::uint64_t kMaxInputPixels = std::uint64_t{1} << 26;
constexpr std::streamsize kMaxMaskFileBytes = 1 << 20;

struct Options {
  std::string op = "label";
  std::string mask = "box3";
  std::string input;
  std::string output;
  bool help = false;
};

bool knownOp(const std::string& op) {
  return op == "dilate" || op == "erode" || op == "regional-max" || op == "label";
}

Options parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 == argc) throw std::runtime_error(argument + " needs a value (see --help)");
      return argv[++i];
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
    } else if (argument == "-o") {
      options.output = value();
    } else if (argument.size() > 1 && argument[0] == '-') {
      throw std::runtime_error("unknown option '" + argument + "' (see --help)");
    } else if (!options.input.empty()) {
      throw std::runtime_error("more than one input image ('" + options.input + "', '" + argument +
                               "')");
    } else {
      options.input = argument;
    }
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

struct Outcome {
  examples::Image image;
  bool hasRegions = false;
  std::uint32_t regions = 0;
  double seconds = 0;
};

Outcome run(const std::string& op, const examples::Image& image, const examples::Mask& mask) {
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  if (op == "dilate") {
    outcome.image = examples::dilate(image, mask.description());
  } else if (op == "erode") {
    outcome.image = examples::erode(image, mask.description());
  } else {
    const examples::Regions regions =
        op == "label" ? examples::labelComponents(image, mask.description(), kForeground)
                      : examples::regionalMaxima(image, mask.description());
    outcome.hasRegions = true;
    outcome.regions = regions.count;
    outcome.image = op == "label" ? examples::labelsToGray(regions, image.size)
                                  : examples::regionsToMarks(regions, image.size);
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

std::string sizeText(const std::vector<std::uint64_t>& size) {
  std::string text;
  for (std::uint64_t extent : size) text += (text.empty() ? "" : " x ") + std::to_string(extent);
  return text;
}

void printSummary(const Options& options, const examples::Image& input, const examples::Mask& mask,
                  const Outcome& outcome, const std::string& output) {
  const std::uint64_t elements = examples::elementCount(input.size);
  std::printf("zorvane-demo: %s\n", options.op.c_str());
  std::printf(
      "  input:     %s, %s pixels\n",
      options.input.empty() ? "built-in synthetic image (blobs and noise)" : options.input.c_str(),
      sizeText(input.size).c_str());
  std::printf("  neighbors: %llu (mask %s, %s)\n",
              static_cast<unsigned long long>(mask.memberCount()), options.mask.c_str(),
              sizeText(mask.size).c_str());
  std::printf("  time:      %.2f ns per element (%.3f ms in all)\n",
              elements == 0 ? 0.0 : outcome.seconds * 1e9 / static_cast<double>(elements),
              outcome.seconds * 1e3);
  if (outcome.hasRegions) {
    std::printf(
        "  regions:   %u %s\n", outcome.regions,
        options.op == "label" ? "connected components of the pixels >= 128" : "regional maxima");
  }
  std::printf("  output:    %s\n", output.c_str());
}

int runDemo(int argc, char** argv) {
  const Options options = parseArguments(argc, argv);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const examples::Mask mask = loadMask(options.mask);
  const examples::Image input = options.input.empty()
                                    ? syntheticImage()
                                    : examples::readGrayPng(options.input, kMaxInputPixels);
  const Outcome outcome = run(options.op, input, mask);
  const std::string output = options.output.empty() ? std::string(ZORVANE_DEMO_OUTPUT_DIR) +
                                                          "/zorvane-demo-" + options.op + ".png"
                                                    : options.output;
  examples::writeGrayPng(output, outcome.image);
  printSummary(options, input, mask, outcome, output);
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

int main(int argc, char** argv) {
  try {
    return runDemo(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zorvane-demo: %s\n", oneLine(error.what()).c_str());
    return 1;
  }
}
