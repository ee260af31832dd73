// Stands in for the launcher in the end-to-end tests: it leaves a mark in its
// working directory and exits.
#include <fstream>

int main() {
  std::ofstream("launcher-started.txt") << "started";
  return 0;
}
