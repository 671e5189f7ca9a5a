/* A program built without any hardening: the hardening check must refuse it. It copies into a
   fixed buffer, which a hardened build would protect (stack protector, __strcpy_chk). */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char buffer[32];
  strcpy(buffer, argc > 1 ? argv[1] : "none");
  return puts(buffer) < 0;
}
