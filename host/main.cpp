// takeforge: the desktop executable. Opens the studio window and runs until it is closed.
#include <iostream>
#include <string>

#include "app.h"
#include "platform.h"

int main() {
  using namespace takeforge::host;
  std::string error;
  if (runHost(embeddedAssets(), HostHooks{}, error) != 0) {
    std::cerr << FAILURE_MESSAGE << ": " << error << "\n";
    return 1;
  }
  return 0;
}
