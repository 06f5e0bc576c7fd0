/// \file
/// A neighborhood as an ordered list of per-neighbor subscript offsets.
#pragma once

#include <cstdint>
#include <vector>

#include "zorvane/export.hpp"

/// Where the mask constructor puts the center (offset 0) in a mask dimension of
/// size s. Any value outside 0..3 behaves like CenterFirst.
enum CenterType : std::int32_t {
  CenterMiddleLow = 0,   ///< floor((s - 1) / 2): size 4 gives offsets -1, 0, 1, 2
  CenterMiddleHigh = 1,  ///< floor(s / 2):       size 4 gives offsets -2, -1, 0, 1
  CenterFirst = 2,       ///< 0:                  size 4 gives offsets 0, 1, 2, 3
  CenterLast = 3         ///< s - 1:              size 4 gives offsets -3, -2, -1, 0
};

/// NeighborhoodDescription holds one entry per neighbor: its signed subscript
/// offsets from the center, dimension 0 first. Neighbors keep the order in which
/// they were found (ascending linear mask index, dimension 0 fastest) and every
/// edit keeps the order of those that remain.
///
/// Invariants: getNumNeighbors() equals the number of entries, and every entry
/// holds getNumDims() offsets.
///
/// Failures: operations that allocate (construction, copying, the finders, the
/// removers and the extents) raise std::bad_alloc or std::length_error from the
/// standard containers and are otherwise unchanged; moves, reflect(), the
/// accessors and the destructor never throw. Arguments are not validated.
///
/// Example: a 3 x 3 box centred on its middle element.
/// \code
///   const std::uint8_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
///   const std::uint64_t size[2] = {3, 3};
///   NeighborhoodDescription box(mask, 2, size, CenterMiddleLow);
///   box.removeNeighborAtOrigin();  // the 8 neighbors around the center
/// \endcode
class ZORVANE_API NeighborhoodDescription {
 public:
  /// Builds the description from a byte mask of numDims dimensions, maskSize[d]
  /// bytes along dimension d, stored column-major. Every nonzero byte is a
  /// neighbor. The caller ensures that maskSize holds numDims entries and that
  /// mask holds the product of the sizes in bytes. A size of 0 gives an empty
  /// description of numDims dimensions; numDims == 0 gives an empty description
  /// of 0 dimensions and reads neither array.
  NeighborhoodDescription(const std::uint8_t* mask, std::uint64_t numDims,
                          const std::uint64_t* maskSize, CenterType centerType);

  /// Copies are deep. Copy assignment gives the strong guarantee: if copying
  /// throws, the target is left as it was.
  NeighborhoodDescription(const NeighborhoodDescription& other);
  NeighborhoodDescription& operator=(const NeighborhoodDescription& other);

  /// A move takes the list over and leaves the source empty (0 neighbors, its
  /// dimension count kept); the source may only be destroyed or assigned to.
  NeighborhoodDescription(NeighborhoodDescription&& other) noexcept;
  NeighborhoodDescription& operator=(NeighborhoodDescription&& other) noexcept;

  ~NeighborhoodDescription();

  /// The offset lists; valid until the description is changed or destroyed.
  const std::vector<std::vector<std::int64_t>>& getNeighborhoodSubscriptOffsets() const;
  std::uint64_t getNumDims() const;
  std::uint64_t getNumNeighbors() const;

  /// Neighbor numbers, ascending, of the neighbors that come after (leading) or
  /// before (trailing) the center in column-major order. Allocates the result.
  std::vector<std::uint64_t> findLeadingNeighbors();
  std::vector<std::uint64_t> findTrailingNeighbors();

  /// Each remover deletes the neighbors its finder selects and keeps the order
  /// of the rest. If it throws, nothing has been removed.
  void removeLeadingNeighbors();
  void removeTrailingNeighbors();
  void removeNeighborAtOrigin();  ///< every neighbor whose offsets are all 0

  /// Mirrors the neighborhood through its center (negates every offset). Never
  /// throws.
  void reflect();

  /// Per dimension, the largest and smallest offset over all neighbors: the
  /// bounding box of the neighborhood around its center. getNumDims() entries,
  /// all 0 when there is no neighbor. Allocates the result.
  std::vector<std::int64_t> getMaxSubscriptOffsets() const;
  std::vector<std::int64_t> getMinSubscriptOffsets() const;

 private:
  void addNeighbor(std::vector<std::int64_t> offsets);
  std::vector<std::uint64_t> findNeighborAtOrigin();
  /// Removes the neighbor at each position, processing the vector from its last
  /// entry to its first; ascending distinct indices remove exactly those
  /// neighbors. Every index must lie below the list's length when processed.
  void deleteNeighbors(std::vector<std::uint64_t> neighborIndices);

  std::vector<std::vector<std::int64_t>> neighborhoodSubscriptOffsets;
  std::uint64_t numNeighbors;
  std::uint64_t numDims;
};
