// A detached worker thread that runs this library's code after a host call has returned, safe
// against the host unloading the library and against the process exiting while it runs.
//
// - Windows: the thread holds a reference on the module that contains this code (taken with
//   GetModuleHandleEx) and ends with FreeLibraryAndExitThread, so a FreeLibrary by the host
//   unloads the DLL only once the worker is gone. Nothing ever waits inside DllMain. At process
//   exit the system ends the thread before the DLL's detach runs.
// - POSIX: glibc has no counterpart of FreeLibraryAndExitThread: a thread that drops the last
//   reference to the library it runs in returns into unmapped code. So the first worker marks
//   the library resident (RTLD_NODELETE): a dlclose by the host leaves it mapped. At exit, the
//   process joins the workers (waits until each thread has ended, not only its work) before the
//   library's objects are destroyed, because exit() does not stop other threads.
#pragma once

namespace zt::platform {

using WorkerEntry = void (*)(void* argument);

// Runs entry(argument) on a new detached thread that keeps this library loaded while it runs.
// False when no such thread could be started: then entry has not run and the caller keeps
// `argument`.
bool StartModuleWorker(WorkerEntry entry, void* argument);

// Keeps the library that holds this code loaded for the rest of the process, because functions
// of it were handed to shared libraries that may outlive a dlclose (libcurl's and OpenSSL's
// memory functions). POSIX: the resident mark above. Windows: libcurl is linked into the DLL and
// unloads with it, so nothing is kept and FreeLibrary still unloads the DLL.
bool KeepModuleForCallbacks();

}  // namespace zt::platform
