// libpng reports errors by longjmp to a setjmp point. The functions that
// set one (readHeader, readRows, writeRows) hold only plain locals and
// create no C++ object, so that no destructor is ever skipped; the C++ side
// allocates between them and turns a failure into an exception.

#include "png_io.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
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
    png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, PNG_RGB_TO_GRAY_DEFAULT,
                        PNG_RGB_TO_GRAY_DEFAULT);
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
               png_uint_32 height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

std::runtime_error failure(const std::string& path, const std::string& what) {
  return std::runtime_error("'" + path + "': " + what);
}

// A new file next to path, created exclusively (never an existing file or a
// link), under a random name: path + ".tmp-" + 16 hex digits.
File createTemporary(const std::string& path, std::string& name) {
  std::random_device entropy;
  std::mt19937_64 numbers((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
  for (int attempt = 0; attempt < 16; ++attempt) {
    static const char kHex[] = "0123456789abcdef";
    std::string suffix;
    for (std::uint64_t bits = numbers(), digit = 0; digit < 16; ++digit, bits >>= 4) {
      suffix += kHex[bits & 0xF];
    }
    name = path + ".tmp-" + suffix;
    errno = 0;
    File file(std::fopen(name.c_str(), "wbx"));
    if (file) return file;
    if (errno != EEXIST) break;
  }
  throw failure(path,
                std::string("cannot create a temporary file beside it: ") + std::strerror(errno));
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
  constexpr std::uint64_t kMaxExtent = 0x7fffffff;  // PNG's limit
  if (image.size.size() != 2 || image.size[0] == 0 || image.size[1] == 0 ||
      image.size[0] > kMaxExtent || image.size[1] > kMaxExtent ||
      image.pixels.size() != image.size[0] * image.size[1]) {
    throw failure(path, "only non-empty 2-D images can be written as PNG");
  }
  const auto width = static_cast<png_uint_32>(image.size[0]);
  const auto height = static_cast<png_uint_32>(image.size[1]);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    // libpng takes non-const row pointers but only reads them when writing.
    rows[y] = const_cast<png_bytep>(image.pixels.data() + std::uint64_t{y} * width);
  }

  std::string temporary;
  File file = createTemporary(path, temporary);
  std::string problem;
  {
    PngFailure pngFailure{};
    Writer writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngFailure, onError, onWarning);
    if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
      problem = "out of memory";
    } else if (!writeRows(writer.png, writer.info, file.get(), width, height, rows.data())) {
      problem = pngFailure.message;
    }
  }
  if (problem.empty() && std::fflush(file.get()) != 0) problem = std::strerror(errno);
  if (std::fclose(file.release()) != 0 && problem.empty()) problem = std::strerror(errno);
  if (problem.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    std::remove(temporary.c_str());
    throw failure(path, "cannot write: " + problem);
  }
}

}  // namespace examples
