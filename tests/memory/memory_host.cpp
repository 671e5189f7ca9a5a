// A host for the memory test: loads the shared library, makes one call through a C entry point,
// wipes its own copies of the parameters (they carry ZTPASS and ZTKEY) and of the result, waits
// until the library's work after the return is over, then says READY on its standard output and
// sleeps until the test, which reads this process's memory, kills it.
//
//   memory_host LIBRARY ENTRY-POINT PARAMETERS
//
// Output goes through write(2) only: a stdio buffer would be one more copy in this process.
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void Say(const char* text) {
  const ssize_t ignored = write(STDOUT_FILENO, text, strlen(text));
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    Say("usage: memory_host LIBRARY ENTRY-POINT PARAMETERS\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Say("cannot load the library\n");
    return 2;
  }
  using EntryPoint = char* (*)(const char*);
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, argv[2]));
  if (!entry) {
    Say("no such entry point\n");
    return 2;
  }
  // The parameters move from argv (on this process's stack) into a block of our own.
  const size_t length = strlen(argv[3]);
  char* parameters = static_cast<char*>(std::malloc(length + 1));
  memcpy(parameters, argv[3], length + 1);
  explicit_bzero(argv[3], length);

  char* result = entry(parameters);
  explicit_bzero(parameters, length);
  std::free(parameters);
  if (!result) {
    Say("null result\n");
    return 2;
  }
  // Only the shape of the result is told: the card read's result is the card's tracks.
  const bool approved = strstr(result, "APPROVAL") != nullptr;
  const bool success = strstr(result, "<RESULT>SUCCESS") != nullptr;
  const bool tracks = strchr(result, '|') != nullptr && strchr(result, '<') == nullptr;
  const bool error = strstr(result, "<ERRORCODE>") != nullptr;
  explicit_bzero(result, strlen(result));
  std::free(result);
  Say(approved ? "APPROVAL\n" : success ? "SUCCESS\n" : tracks ? "TRACKS\n" : error ? "ERROR\n"
                                                                                   : "OTHER\n");

  // The PIN pad's closing steps may still run on a library thread after the return.
  usleep(1500 * 1000);
  Say("READY\n");
  for (;;) pause();
}
