// The server program: cvl_server SETTINGS-FILE (see cvlserverprogram.h).
#include "server/cvlserverprogram.h"

int main(int argc, char** argv) {
  return cvl::RunServerProgram(argc, argv);
}
