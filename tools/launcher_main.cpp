// launcher: hands the running console a server to add (see tools/launcher.h).
//   launcher TCPIP <server> [0|1] [<word>]
#include <string>

#include "tools/launcher.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return vmr::tools::Launch(line);
}
