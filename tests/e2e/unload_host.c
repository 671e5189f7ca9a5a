/* A host that unloads the library right after a result: loads it at run time, makes one
 * on-demand call with the parameter text of a file, prints the result, releases it, unloads the
 * library and, when asked, stays a while before it exits. The PIN pad's closing steps of the
 * call are still running when the library is unloaded; neither the unload nor the exit may
 * crash or hang.
 *
 *   unload_host LIBRARY PARAMETER_FILE [LINGER_MS]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#else
#include <dlfcn.h>
#include <time.h>
#endif

typedef char* (*EntryPoint)(const char*);

static char* ReadText(const char* path) {
  FILE* file = fopen(path, "rb");
  if (!file) return NULL;
  char* text = NULL;
  size_t length = 0;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    char* grown = (char*)realloc(text, length + n + 1);
    if (!grown) break;
    text = grown;
    memcpy(text + length, chunk, n);
    length += n;
    text[length] = '\0';
  }
  fclose(file);
  return text;
}

static void Linger(long ms) {
#ifdef _WIN32
  Sleep((DWORD)ms);
#else
  struct timespec wait;
  wait.tv_sec = ms / 1000;
  wait.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&wait, NULL);
#endif
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: unload_host LIBRARY PARAMETER_FILE [LINGER_MS]\n");
    return 2;
  }
  char* parameters = ReadText(argv[2]);
  if (!parameters) {
    fprintf(stderr, "unload_host: cannot read %s\n", argv[2]);
    return 2;
  }
#ifdef _WIN32
  HMODULE library = LoadLibraryA(argv[1]);
  EntryPoint entry =
      library ? (EntryPoint)(void*)GetProcAddress(library, "Ext_Ingenico_ProcessOnDemand") : NULL;
#else
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  EntryPoint entry = NULL;
  if (library) *(void**)&entry = dlsym(library, "Ext_Ingenico_ProcessOnDemand");
#endif
  if (!entry) {
    fprintf(stderr, "unload_host: cannot load %s\n", argv[1]);
    return 2;
  }
  char* result = entry(parameters);
  printf("%s\n", result ? result : "(no result)");
  fflush(stdout);
#ifdef _WIN32
  CoTaskMemFree(result);
  const int unloaded = FreeLibrary(library) != 0;
#else
  free(result);
  const int unloaded = dlclose(library) == 0;
#endif
  free(parameters);
  if (!unloaded) {
    fprintf(stderr, "unload_host: the unload failed\n");
    return 3;
  }
  if (argc > 3) Linger(strtol(argv[3], NULL, 10));
  return 0;
}
