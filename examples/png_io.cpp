// libpng reports errors by longjmp to a setjmp point. The functions that
// set one (readHeader, readRows, writeRows) hold only plain locals and
// create no C++ object, so that no destructor is ever skipped; the C++ side
// allocates between them and turns a failure into an exception.

#include "png_io.hpp"

#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace examples {

namespace {

// Filled by onError; read after the jump back.
struct PngFailure {
  char message[200];
};

void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  png_size_t rowBytes;
  png_byte channels;
  png_byte bitDepth;
};

// Reads the header and asks libpng for 8-bit gray rows.
bool readHeader(png_structp png, png_infop info, std::FILE* file, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);

  const png_byte colorType = png_get_color_type(png, info);
  const png_byte bitDepth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) != 0) {
    // libpng would weigh in linear light when the file declares a gamma
    // (gAMA, sRGB) and take the weights from a cHRM chunk. A file gamma and
    // an output gamma of 1 keep the stored values, and the weights are given
    // explicitly: libpng truncates them to 1/32768 units, 6968 and 23434
    // (blue gets the rest, 2366), its defaults for a file without cHRM.
    png_set_gamma_fixed(png, PNG_FP_1, PNG_FP_1);
    png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, 21265, 71515);
  }
  png_set_strip_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->rowBytes = png_get_rowbytes(png, info);
  header->channels = png_get_channels(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

bool writeRows(png_structp png, png_infop info, std::FILE* file, png_uint_32 width,
               png_uint_32 height, int colorType, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::runtime_error failure(const std::string& path, const std::string& what) {
  return std::runtime_error("'" + path + "': " + what);
}

// Where a write to path lands: path with its symbolic links followed.
struct Destination {
  std::string path;
  bool exists = false;
  mode_t permissions = 0;  // of the existing file
};

const char* fileTypeName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The name a symbolic link holds, as a path usable from here: a relative
// target is relative to the link's folder.
std::string linkTarget(const std::string& path, const std::string& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) throw failure(path, "cannot read the link '" + link + "': " + error.message());
  return (std::filesystem::path(link).parent_path() / target).string();
}

// Follows path's chain of links to a regular file or to nothing. Anything
// else (a FIFO or a device especially) is refused: renaming over it would
// replace it, and /dev/null would become a PNG file.
Destination findDestination(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's limit for one lookup
  Destination destination{path};
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(destination.path.c_str(), &status) != 0) {
      // Absent: the rename creates it (or, if its folder is missing too,
      // creating the temporary file says so).
      if (errno == ENOENT) return destination;
      throw failure(path, std::string("cannot write: ") + std::strerror(errno));
    }
    if (S_ISREG(status.st_mode)) {
      destination.exists = true;
      destination.permissions = status.st_mode & 0777;
      return destination;
    }
    if (!S_ISLNK(status.st_mode)) {
      const std::string via =
          destination.path == path ? "" : "leads to '" + destination.path + "', ";
      throw failure(path, via + fileTypeName(status.st_mode) +
                              ", not a regular file: refusing to replace it");
    }
    if (links == kMaxLinks) throw failure(path, "cannot write: " + std::string(strerror(ELOOP)));
    destination.path = linkTarget(path, destination.path);
  }
}

// The folder part of a path, with its final '/' ("" for a bare name).
std::string folderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The longest name the folder holds (NAME_MAX where it does not say).
std::size_t nameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// A new file beside destination, created exclusively (never an existing file
// or a link), named after it plus ".tmp-" and 16 random hex digits. The
// random part makes it unique; of the destination's name only as much is
// kept as fits in the folder's name limit, cut between UTF-8 characters.
File createTemporary(const std::string& path, const std::string& destination, std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  const std::string folder = folderPart(destination);
  const std::string base = destination.substr(folder.size());
  const std::size_t suffixLength = 5 + 16;  // ".tmp-" + digits
  const std::size_t limit = nameLimit(folder);
  std::size_t kept = std::min(base.size(), limit > suffixLength ? limit - suffixLength : 0);
  while (kept > 0 && kept < base.size() &&
         (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80) {
    --kept;  // base[kept] continues a character: cut before it
  }

  std::random_device entropy;
  std::mt19937_64 numbers((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix = ".tmp-";
    for (std::uint64_t bits = numbers(), digit = 0; digit < 16; ++digit, bits >>= 4) {
      suffix += kHex[bits & 0xF];
    }
    name = folder + base.substr(0, kept) + suffix;
    errno = 0;
    File file(std::fopen(name.c_str(), "wbx"));
    if (file) return file;
    if (errno != EEXIST) break;
  }
  throw failure(path,
                std::string("cannot create a temporary file beside it: ") + std::strerror(errno));
}

// The rows of an image in the form libpng writes: 8-bit samples of the
// color type, pointers into the caller's image.
struct PngRows {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colorType = 0;
  std::vector<png_bytep> rows;
};

// Encodes the rows to file and flushes it. Returns what went wrong, or ""
// once the whole PNG has left the stream's buffer.
std::string encodePng(std::FILE* file, PngRows& image) {
  PngFailure pngFailure{};
  Writer writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngFailure, onError, onWarning);
  if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return "out of memory";
  if (!writeRows(writer.png, writer.info, file, image.width, image.height, image.colorType,
                 image.rows.data())) {
    return pngFailure.message;
  }
  if (std::fflush(file) != 0) return std::strerror(errno);
  return "";
}

// Writes the rows through a temporary file renamed over the destination.
void writePng(const std::string& path, PngRows& image) {
  const Destination destination = findDestination(path);
  std::string temporary;
  File file = createTemporary(path, destination.path, temporary);
  std::string problem;
  if (destination.exists && ::fchmod(::fileno(file.get()), destination.permissions) != 0) {
    problem = std::strerror(errno);
  }
  if (problem.empty()) problem = encodePng(file.get(), image);
  if (std::fclose(file.release()) != 0 && problem.empty()) problem = std::strerror(errno);
  if (problem.empty() && std::rename(temporary.c_str(), destination.path.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    std::remove(temporary.c_str());
    throw failure(path, "cannot write: " + problem);
  }
}

bool fitsPng(std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kMaxExtent = 0x7fffffff;  // PNG's limit
  return width != 0 && height != 0 && width <= kMaxExtent && height <= kMaxExtent;
}

// Row pointers into an image of width x height pixels of channels samples,
// which fitsPng has checked.
PngRows pngRows(const std::uint8_t* samples, std::uint64_t width, std::uint64_t height,
                std::uint64_t channels, int colorType) {
  PngRows image{static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), colorType, {}};
  image.rows.resize(height);
  for (std::uint64_t y = 0; y < height; ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    image.rows[y] = const_cast<png_bytep>(samples + y * width * channels);
  }
  return image;
}

// The rows of a gray or color image; name is the destination, for the
// message when the image cannot be a PNG.
PngRows grayRows(const std::string& name, const Image& image) {
  if (image.size.size() != 2 || !fitsPng(image.size[0], image.size[1]) ||
      image.pixels.size() != image.size[0] * image.size[1]) {
    throw failure(name, "only non-empty 2-D images can be written as PNG");
  }
  return pngRows(image.pixels.data(), image.size[0], image.size[1], 1, PNG_COLOR_TYPE_GRAY);
}

PngRows rgbRows(const std::string& name, const RgbImage& image) {
  if (!fitsPng(image.width, image.height) ||
      image.samples.size() != image.width * image.height * 3) {
    throw failure(name, "only non-empty images of three samples a pixel can be written as PNG");
  }
  return pngRows(image.samples.data(), image.width, image.height, 3, PNG_COLOR_TYPE_RGB);
}

void writePngTo(std::FILE* stream, const std::string& name, PngRows image) {
  const std::string problem = encodePng(stream, image);
  if (!problem.empty()) throw std::runtime_error("cannot write to " + name + ": " + problem);
}

}  // namespace

Image readGrayPng(const std::string& path, std::uint64_t maxElements) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) throw failure(path, std::strerror(errno));

  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    throw failure(path, "not a PNG file");
  }

  PngFailure pngFailure{};
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &pngFailure, onError, onWarning);
  if (reader.png == nullptr) throw failure(path, "out of memory");
  reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) throw failure(path, "out of memory");

  Header header{};
  if (!readHeader(reader.png, reader.info, file.get(), &header)) {
    throw failure(path, std::string("damaged PNG: ") + pngFailure.message);
  }
  if (header.channels != 1 || header.bitDepth != 8 || header.rowBytes != header.width) {
    throw failure(path, "libpng could not convert it to 8-bit gray");
  }
  const std::uint64_t elements = std::uint64_t{header.width} * header.height;
  if (elements > maxElements) {
    throw failure(path, "image too large (" + std::to_string(header.width) + " x " +
                            std::to_string(header.height) + ", at most " +
                            std::to_string(maxElements) + " pixels)");
  }

  Image image{{header.width, header.height}, std::vector<std::uint8_t>(elements)};
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = image.pixels.data() + std::uint64_t{y} * header.width;
  }
  if (!readRows(reader.png, reader.info, rows.data())) {
    throw failure(path, std::string("damaged PNG: ") + pngFailure.message);
  }
  return image;
}

void writeGrayPng(const std::string& path, const Image& image) {
  PngRows rows = grayRows(path, image);
  writePng(path, rows);
}

void writeRgbPng(const std::string& path, const RgbImage& image) {
  PngRows rows = rgbRows(path, image);
  writePng(path, rows);
}

void writeGrayPng(std::FILE* stream, const std::string& name, const Image& image) {
  writePngTo(stream, name, grayRows(name, image));
}

void writeRgbPng(std::FILE* stream, const std::string& name, const RgbImage& image) {
  writePngTo(stream, name, rgbRows(name, image));
}

}  // namespace examples
