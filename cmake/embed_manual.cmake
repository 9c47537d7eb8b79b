# cmake -DIN=<manual page> -DOUT=<C++ source> -P embed_manual.cmake: writes the source that
# compiles the manual page into the app, for manual_page_text() (src/app/manual.h).
file(READ ${IN} text)
string(FIND "${text}" ")manual\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the literal's delimiter")
endif()
file(WRITE ${OUT} "// Written by cmake/embed_manual.cmake from the manual page.
#include \"app/manual.h\"

namespace pondrel {

std::string_view manual_page_text() {
  return R\"manual(${text})manual\";
}

}  // namespace pondrel
")
