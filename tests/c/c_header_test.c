/* Compiled as C: the public header's C part must stay C. Calls each entry point with a null
   pointer and an empty text and checks that a non-null, NUL-terminated result comes back. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <objbase.h>
/* Result blocks come from the COM task allocator there. */
#define release_result CoTaskMemFree
#else
#define release_result free
#endif

#include "ztIngenico.h"

static int check(const char* name, char* result) {
  if (result == NULL) {
    fprintf(stderr, "%s returned NULL\n", name);
    return 1;
  }
  printf("%s -> %s\n", name, result);
  release_result(result);
  return 0;
}

int main(void) {
  int failures = 0;
  failures += check("Ext_Ingenico_ZtCustom(NULL)", Ext_Ingenico_ZtCustom(NULL));
  failures += check("Ext_Ingenico_ZtCustom(\"\")", Ext_Ingenico_ZtCustom(""));
  return failures;
}
