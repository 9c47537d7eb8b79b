# The headers nearly every file includes, parsed once per library instead of once per file: a
# cold build (CI has no compiler cache) spends much of its time in nlohmann/json alone.
#   pondrel_precompile(target [more headers...])
set(pondrel_precompiled_headers
  <algorithm> <expected> <filesystem> <optional> <string> <string_view> <vector>
  <nlohmann/json.hpp>)

function(pondrel_precompile target)
  target_precompile_headers(${target} PRIVATE ${pondrel_precompiled_headers} ${ARGN})
endfunction()

# ccache caches a compile that uses a precompiled header only when told these may differ.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache")
    set(CMAKE_${lang}_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()
