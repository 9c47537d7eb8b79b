/*
 * Passes the arguments to pondrel::start and returns its exit code.
 */
#include "app/start.h"

int main(int argc, char** argv) {
  return pondrel::start(argc, argv);
}
