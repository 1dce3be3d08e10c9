// Build step: writes the array service's message catalogues (the files its events
// name) into the folder given, for share/vmr. Not installed.
#include <cstdio>

#include "arraysvc/catalogue.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vmr_write_catalogues FOLDER\n");
    return 2;
  }
  return vmr::arraysvc::InstallCatalogues(argv[1]) ? 0 : 1;
}
