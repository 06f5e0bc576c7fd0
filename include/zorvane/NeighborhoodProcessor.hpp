/// \file
/// Binds a neighborhood to an image size and lists, for a current location, the
/// linear indices of the neighbors that lie inside the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "zorvane/NeighborhoodDescription.hpp"
#include "zorvane/export.hpp"

// The export macro goes on this first declaration: GCC accepts no attribute of
// its own next to alignas in one class head.
class ZORVANE_API NeighborhoodProcessor;

/// NeighborhoodProcessor keeps a current center location of a column-major
/// image (dimension 0 fastest) and the list of its in-bounds neighbors: those
/// whose subscripts, current subscript plus offset, lie in 0..size-1 in every
/// dimension. The list holds linear indices into the caller's image buffer, in
/// the description's neighbor order; the library never touches pixel data.
///
/// Geometry. The processor works in max(description dims, image dims)
/// dimensions; missing image sizes count as 1 and missing offsets as 0. It
/// copies what it needs from the description and keeps no reference to it.
/// Images of 2 and 3 dimensions use written-out forms with a fast path for
/// locations where the whole neighborhood lies inside; every other count uses
/// the general N-D forms. The choice is made once, at construction.
///
/// Calling order: construct (the processor stands at location 0 with its list
/// made), then any sequence of setLocation() and nextLocation(), each followed
/// by reading the list through begin()/end() or getInboundsNeighborIndices().
///
/// \code
///   NeighborhoodProcessor processor(box, imageSize, 2);
///   for (std::uint64_t location = 0; location < elementCount; ++location) {
///     processor.setLocation(location);
///     std::uint8_t largest = 0;
///     for (std::uint64_t index : processor) largest = std::max(largest, image[index]);
///     output[location] = largest;
///   }
/// \endcode
///
/// Failures: construction, copying and assignment allocate the processor's
/// arrays once and raise std::bad_alloc (or std::bad_array_new_length when a
/// byte count does not fit in 64 bits); a failed constructor yields no object
/// and leaks nothing, a failed assignment leaves the target as it was. No
/// location operation allocates or throws, except getInboundsNeighborIndices(),
/// which grows the caller's vector. Arguments are not validated.
///
/// Threads: one processor serves one thread at a time; distinct processors are
/// independent, so copy a prototype per thread. Each object and each of its
/// arrays starts on a 64-byte boundary and fills whole 64-byte cache lines, so
/// processors walked on different threads never write to a shared cache line,
/// wherever the copies are made (side by side in a std::vector included).
/// Being over-aligned, a processor needs C++17's aligned new (which new and
/// the standard containers use by themselves); do not throw one by value, as
/// the exception runtime aligns thrown objects to 16 bytes only.
class alignas(64) NeighborhoodProcessor {
 public:
  /// Forward iterator over the list as it stood when begin() or end() was
  /// called: it keeps the list's address and its length at that moment, so
  /// take a fresh pair after every change of location. Valid while the
  /// processor lives. Iterators of one pair compare equal when their positions
  /// are equal.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::uint64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::uint64_t*;
    using reference = const std::uint64_t&;

    iterator() = default;
    iterator(std::uint64_t* list, std::uint64_t length, std::uint64_t at) noexcept
        : indices(list), count(length), position(at) {}

    reference operator*() const noexcept { return indices[position]; }
    pointer operator->() const noexcept { return indices + position; }

    iterator& operator++() noexcept {
      ++position;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++position;
      return before;
    }

    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.position == b.position;
    }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept {
      return a.position != b.position;
    }

    /// The snapshot itself, open for reading: count is the list's length at
    /// the moment begin() or end() was called.
    std::uint64_t* indices = nullptr;  ///< the processor's list; not owned
    std::uint64_t count = 0;           ///< length of the list when made
    std::uint64_t position = 0;        ///< 0 for begin(), count for end()
  };

  /// Binds the description to an image of numImageDims dimensions whose sizes
  /// inputImageSize holds (read here, not kept; may be null when numImageDims
  /// is 0). An image with a size of 0 is valid and has no element.
  NeighborhoodProcessor(NeighborhoodDescription description, const std::uint64_t* inputImageSize,
                        std::uint64_t numImageDims);
  /// Copies stand at the source's location with its list and share nothing.
  /// There are no move operations: moving copies.
  NeighborhoodProcessor(const NeighborhoodProcessor& other);
  NeighborhoodProcessor& operator=(const NeighborhoodProcessor& other);
  virtual ~NeighborhoodProcessor();

  /// Moves to the next location in linear order and refreshes the list. Does
  /// no division. The caller stops at the last element: one step past it gives
  /// location E (the element count) with every subscript 0.
  virtual void nextLocation();

  /// The number of neighbors of the description, whether or not they lie
  /// inside the image at the current location; the list never holds more.
  ZORVANE_INLINE_API inline std::uint64_t getNumNeighbors() const;
  /// The number of dimensions the processor works in: max(description dims,
  /// image dims).
  ZORVANE_INLINE_API inline std::uint64_t getNumDims() const;
  /// The signed linear offset of each neighbor from the center, getNumNeighbors()
  /// entries; valid until the processor is destroyed or assigned to.
  ZORVANE_INLINE_API inline const std::int64_t* getLinearOffsetsFromCenter() const;

  /// Moves to a location, which must lie below the element count, and makes
  /// its list. Costs one division per dimension beyond the first; use
  /// nextLocation() to step. On an image without elements it lists nothing.
  void setLocation(std::uint64_t location);
  /// Remakes the list for the current location.
  void determineInboundsNeighbors();

  /// The first entry and one past the last entry of the list of the current
  /// location: its linear indices, in the description's neighbor order.
  /// Never allocate or throw; see iterator for how long a pair stays valid.
  ZORVANE_INLINE_API inline iterator begin();
  ZORVANE_INLINE_API inline iterator end();

  /// Appends the neighbor numbers (not linear indices) of the in-bounds
  /// neighbors of the current subscripts to out, ascending, after whatever out
  /// already holds. The general, slower form; it may throw what growing out
  /// throws, and entries appended before a failure stay.
  void getInboundsNeighborIndices(std::vector<std::uint64_t>& out);

 protected:
  /// \name For derived classes
  /// The members below are open to derived classes, which read and write the
  /// fields directly (LinearTraversalNeighborhoodProcessor does); callers reach
  /// them only through the public operations.
  /// @{

  /// Obtains the eight arrays (zero-filled) for the given counts and stores
  /// them in the array fields, releasing nothing; either all eight are stored
  /// or, on failure, none is and nothing leaks. Sets neither count.
  void allocateSpace(std::uint64_t neighborCount, std::uint64_t dimCount);

  void setLocation_2D(std::uint64_t location);
  void setLocation_3D(std::uint64_t location);
  void setLocation_ND(std::uint64_t location);
  void determineInboundsNeighbors_2D();
  void determineInboundsNeighbors_3D();
  void determineInboundsNeighbors_ND();

  /// Linear index of the current center.
  std::uint64_t location;
  std::uint64_t numNeighbors;
  /// max(description dims, image dims).
  std::uint64_t numDims;
  /// imageSizeCumProd[d] = imageSize[0] * ... * imageSize[d]; the last entry
  /// is the element count.
  std::uint64_t* imageSizeCumProd;
  /// The list: the first numInboundsNeighbors entries are meaningful.
  std::uint64_t* inboundsLinearIndices;
  std::uint64_t numInboundsNeighbors;
  /// Image size per dimension, padded with 1.
  std::uint64_t* imageSize;
  /// At subscripts s with interiorLowerBound[d] <= s[d] < interiorUpperBound[d]
  /// in every dimension, every neighbor lies inside the image.
  std::uint64_t* interiorLowerBound;
  std::uint64_t* interiorUpperBound;
  std::int64_t* linearOffsets;
  /// numNeighbors rows of numDims offsets: neighbor j, dimension d at
  /// j * numDims + d.
  std::int64_t* subscriptOffsetTable;
  std::uint64_t* currentSubscripts;
  void (NeighborhoodProcessor::*setLocationFcn)(std::uint64_t);
  void (NeighborhoodProcessor::*determineInboundsNeighborsFcn)();
  /// @}
};

inline std::uint64_t NeighborhoodProcessor::getNumNeighbors() const { return numNeighbors; }

inline std::uint64_t NeighborhoodProcessor::getNumDims() const { return numDims; }

inline const std::int64_t* NeighborhoodProcessor::getLinearOffsetsFromCenter() const {
  return linearOffsets;
}

inline NeighborhoodProcessor::iterator NeighborhoodProcessor::begin() {
  return iterator(inboundsLinearIndices, numInboundsNeighbors, 0);
}

inline NeighborhoodProcessor::iterator NeighborhoodProcessor::end() {
  return iterator(inboundsLinearIndices, numInboundsNeighbors, numInboundsNeighbors);
}
