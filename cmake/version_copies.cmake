# The version is project(VERSION) alone. The files below must spell it themselves (npm, AppStream
# and Debian read them as they are), so configuring stops when one of them says another number,
# and editing one of them configures again. Everything else takes it from the build: the
# PONDREL_VERSION defines, the package's version and the manual page.

set(pondrel_version_mismatches "")

function(pondrel_read_version_copy file out)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${file})
  file(READ ${PROJECT_SOURCE_DIR}/${file} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(pondrel_expect_version where found)
  if(NOT found STREQUAL PROJECT_VERSION)
    set(pondrel_version_mismatches
      "${pondrel_version_mismatches}\n  ${where} says \"${found}\"" PARENT_SCOPE)
  endif()
endfunction()

# The page shows the version from its package.json; npm keeps the lockfile's copies.
pondrel_read_version_copy(ui/package.json text)
string(JSON found GET "${text}" version)
pondrel_expect_version(ui/package.json "${found}")
pondrel_read_version_copy(ui/package-lock.json text)
string(JSON found GET "${text}" version)
pondrel_expect_version(ui/package-lock.json "${found}")
string(JSON found GET "${text}" packages "" version)
pondrel_expect_version("ui/package-lock.json, packages \"\"," "${found}")

# The newest release comes first in both histories. Its date is the metainfo's: the manual page
# takes it from there, and the changelog's first entry must carry the same day.
set(metainfo data/${PONDREL_APP_ID}.metainfo.xml)
pondrel_read_version_copy(${metainfo} text)
string(REGEX MATCH "<release [^>]*version=\"([^\"]*)\"" match "${text}")
pondrel_expect_version("${metainfo}, its first <release>," "${CMAKE_MATCH_1}")
string(REGEX MATCH "<release [^>]*date=\"([0-9]+)-([0-9]+)-([0-9]+)\"" match "${text}")
set(PONDREL_RELEASE_DATE "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
set(year ${CMAKE_MATCH_1})
set(month_number ${CMAKE_MATCH_2})
set(day ${CMAKE_MATCH_3})
string(REGEX REPLACE "^0" "" month_number "${month_number}")
string(REGEX REPLACE "^0" "" day "${day}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${month_number} - 1")
list(GET months ${month_index} month)
set(changelog_day "${day} ${month} ${year}")

pondrel_read_version_copy(packaging/debian/changelog text)
string(REGEX MATCH "^pondrel-ui \\(([^)]*)\\)" match "${text}")
pondrel_expect_version("packaging/debian/changelog, its first entry," "${CMAKE_MATCH_1}")
string(REGEX MATCH "\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9]+ [A-Z][a-z][a-z] [0-9]+)" match "${text}")
string(REGEX REPLACE "^0" "" found_day "${CMAKE_MATCH_1}")
if(NOT found_day STREQUAL changelog_day)
  set(pondrel_version_mismatches "${pondrel_version_mismatches}\n  packaging/debian/changelog, \
its first entry, is dated \"${found_day}\" but ${metainfo} says ${PONDREL_RELEASE_DATE}")
endif()

if(pondrel_version_mismatches)
  message(FATAL_ERROR "project(VERSION) in CMakeLists.txt is ${PROJECT_VERSION}, but"
    "${pondrel_version_mismatches}\nGive them all the same number and date.")
endif()
