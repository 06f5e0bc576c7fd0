// Writes the inputs and exact outputs of the peer cases to a directory, for
// the peers script: zorvane_peer_data DIRECTORY (which must exist).

#include <cstdio>

#include "peer_cases.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  return bench::writePeerData(argv[1]) ? 0 : 1;
}
