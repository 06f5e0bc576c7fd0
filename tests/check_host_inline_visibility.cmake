# The host library must define its own copies of the module's header-inline
# members (else the check below proves nothing) and export none of them.
# Arguments: -DNM=<nm> -DHOST=<host shared library>.
set(members
  "NeighborhoodProcessor::getNumNeighbors() const"
  "NeighborhoodProcessor::getNumDims() const"
  "NeighborhoodProcessor::getLinearOffsetsFromCenter() const"
  "NeighborhoodProcessor::begin()"
  "NeighborhoodProcessor::end()"
  "LinearTraversalNeighborhoodProcessor::nextLocation()"
  "LinearTraversalNeighborhoodProcessor::updateNeighborhood()")

execute_process(COMMAND "${NM}" -C --defined-only "${HOST}"
  OUTPUT_VARIABLE all_symbols RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${HOST}")
endif()
foreach(member IN LISTS members)
  string(FIND "${all_symbols}" " ${member}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The host holds no copy of ${member}: built with inlining?")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D -C --defined-only "${HOST}"
  OUTPUT_VARIABLE exported RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} -D failed on ${HOST}")
endif()
string(REGEX MATCHALL
  "[^\n]*(NeighborhoodUtils|NeighborhoodDescription|NeighborhoodProcessor)[^\n]*"
  leaked "${exported}")
if(leaked)
  list(JOIN leaked "\n" leaked_text)
  message(FATAL_ERROR "The host library exports members of the module:\n${leaked_text}")
endif()
string(FIND "${exported}" "hostSumOfListedIndices" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The host's own function is missing from its dynamic symbols")
endif()
