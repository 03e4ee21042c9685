// Stands in for a program of the application archive until the real one is built: it says which
// one it is and ends with 0.
#include <cstdio>

int main() {
  std::puts(PLACEHOLDER_NAME " placeholder");
  return 0;
}
