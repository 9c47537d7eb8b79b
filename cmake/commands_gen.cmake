# Renders the page's commands.gen.ts with pondrel-invoke (INVOKE) and, with MODE=write, writes
# it to FILE; with MODE=check, fails when FILE holds anything else.
execute_process(COMMAND ${INVOKE} --typescript OUTPUT_VARIABLE rendered RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pondrel-invoke --typescript failed (${status})")
endif()
if(MODE STREQUAL "write")
  file(WRITE ${FILE} "${rendered}")
  return()
endif()
file(READ ${FILE} current)
if(NOT current STREQUAL rendered)
  message(FATAL_ERROR "${FILE} is out of date with the command table: run\n"
    "  cmake --build --preset ci --target commands-gen\nand commit it.")
endif()
