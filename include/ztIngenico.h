/*
 * ztIngenico: card payments on an Ingenico PIN pad, authorized by the Zentrip gateway.
 *
 * This is the library's only public header.
 *
 * From C (and any language with a C foreign-function interface) use the three Ext_ entry
 * points. Each takes one NUL-terminated parameter string (a null pointer counts as the empty
 * string) and returns one NUL-terminated result string, never a null pointer. The caller owns
 * the returned block and must release it with the allocator that made it:
 *   - Windows: CoTaskMemFree (the block comes from the COM task allocator, CoTaskMemAlloc);
 *   - POSIX:   free() (the block comes from malloc).
 * A failure is reported inside the result text, as
 *   <RESULT>ERROR</RESULT><ERRORCODE>code</ERRORCODE><ERRORMESSAGE>message</ERRORMESSAGE>
 * (docs/results.md lists every shape and code).
 *
 * From C++ the class ztIngenicoFuncs::MyZtIngenicoFuncs exposes the single terminal commands,
 * the gateway post and the response slots. The class holds no data: every instance is
 * equivalent. Members returning char* hand over a block from new[]; release it with delete[].
 *
 * Threads: the library serves one call at a time. Its response slots and transfer state are
 * process-wide: a call (an Ext_ entry point, a whole-call member or POSTZTAPI) made while
 * another is running returns at once the error result with code 748, CALL IN PROGRESS, and
 * touches neither the PIN pad nor the gateway. The response-slot members stay callable.
 *
 * A call returns its result as soon as it is final; the PIN pad's closing steps (status
 * display, offline, clearing the total display, disconnecting) then run on a library thread.
 * The next call or terminal command that needs the PIN pad waits for them; one that does not
 * (a REFUND, POSTZTAPI) does not wait. The library may be unloaded and the process may exit
 * while they run. ZTINGENICO_CLOSE_BEFORE_RETURN=1 runs them before the call returns.
 */
#ifndef ZTINGENICO_H
#define ZTINGENICO_H

/*
 * The library's version, the same as its CMake package and pkg-config file. A host built
 * against one major version runs with any library of that major version (the shared library's
 * name carries it: libztIngenico.so.3). The build refuses to configure when these numbers and
 * the CMake project's version differ.
 */
#define ZTINGENICO_VERSION_MAJOR 3
#define ZTINGENICO_VERSION_MINOR 2
#define ZTINGENICO_VERSION_PATCH 0
#define ZTINGENICO_VERSION "3.2.0"

#if defined(_WIN32)
#if defined(ZTINGENICO_BUILDING)
/* The build exports exactly the names of its export list, through a .def file. */
#define ZTINGENICO_API
#else
#define ZTINGENICO_API __declspec(dllimport)
#endif
#else
#define ZTINGENICO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Runs one payment transaction (sale, refund, void, token and batch operations ...). */
ZTINGENICO_API char* Ext_Ingenico_ProcessOnDemand(const char* parameters);
/* Reads one swiped card and returns its tracks as "track1|track2|track3"; no gateway traffic. */
ZTINGENICO_API char* Ext_Ingenico_ProcessCardRead(const char* parameters);
/* Runs one maintenance command (RESETREADER, SWIPEFORPIN, TESTPARAM, FILEWRITE, GETINFO). */
ZTINGENICO_API char* Ext_Ingenico_ZtCustom(const char* parameters);

#ifdef __cplusplus
}

#include <string>

namespace ztIngenicoFuncs {

/*
 * Terminal commands return 0 on success, the terminal layer's status otherwise, or -1 where
 * the command itself refuses. Answers the customer gives later (card read, PIN, ZIP, forms,
 * EMV messages) arrive in the response slot of their message number; read them with
 * GetIngenicoProperty, which empties the slot.
 */
class ZTINGENICO_API MyZtIngenicoFuncs {
 public:
  /* Whole calls; results are new[] blocks the caller releases with delete[]. */
  char* Ingenico_ProcessCardRead(const char* parameters);
  char* Ingenico_ProcessOnDemand(const char* parameters);
  char* Ingenico_ZtCustom(const char* parameters);
  /* Posts a request the host built itself; hostPrefix "LOCAL"/"local" selects the local
     gateway. Returns the reply, "" when none came, "SVR NO RESPONSE" for a no-response reply. */
  char* POSTZTAPI(const char* request, const char* hostPrefix, int timeoutSeconds);

  /* Terminal library and connection. */
  long Ingenico_Initialize(long deviceCode, std::string unused);
  long Ingenico_CONNECT(long connectionKind, std::string connection);
  long Ingenico_DISCONNECT();
  long Ingenico_OFFLINE();
  long Ingenico_ONLINE();
  long Ingenico_NEWTRANSACTION();

  /* Transaction set-up. */
  long Ingenico_SETAMOUNT(long cents);
  long Ingenico_SETTRANSTYPE(std::string type);
  long Ingenico_SETPAYMENTTYPE(std::string a, std::string b, std::string amount);
  long Ingenico_SETRESPONSE(std::string a, std::string b, std::string c);
  long Ingenico_SETEMV3300(std::string a, std::string b);
  long Ingenico_SETEMV3301(std::string a, std::string b);
  long Ingenico_SETEMV3304(std::string code, std::string flag, std::string issuerData,
                           std::string script1, std::string script2);

  /* Prompts and input. */
  long Ingenico_DISPMSG(std::string text, int pauseMs);
  long Ingenico_KEYINPUT(std::string a, std::string b, std::string c, std::string d,
                         std::string e);
  long Ingenico_PINENTRY(std::string a, std::string accountNumber);
  long Ingenico_CARDREAD(std::string prompt, bool secondForm);
  long Ingenico_CUSTOMSELECTOR(std::string prompt, std::string options);
  long Ingenico_ENABLEAD(std::string value);
  long Ingenico_SHOWAD();

  /* Terminal configuration. */
  long Ingenico_CONFIGURATION(std::string group, std::string index, std::string value);
  long Ingenico_CONFIGURATIONREAD(std::string group, std::string index);
  long Ingenico_GETVARIABLE(std::string id);
  long Ingenico_SETVARIABLE(std::string id, std::string data);
  long Ingenico_GETUNITDATA();
  long Ingenico_GETP2PETRACK();
  long Ingenico_SETEMVPARAM(bool enable);
  long Ingenico_SETCOMMONDEBIT(bool enable);
  long Ingenico_SETEMVQuickChip();
  long Ingenico_SETKEYINCVV(bool enable);
  long Ingenico_SETAIDConfig(bool a, bool b, bool c, bool d);

  /* Copies a local file into the terminal's file system. */
  long Ingenico_FILEWRITE(std::string localPath, std::string targetName);

  /* Response slots: ClearData empties all but those of messages 24, 61 and 62 and returns 0;
     GetIngenicoProperty returns a slot's text and empties it; SetIngenicoProperty stores a
     text and returns what the slot now holds. */
  long ClearData();
  std::string GetIngenicoProperty(long index);
  std::string SetIngenicoProperty(long index, std::string value);
};

}  // namespace ztIngenicoFuncs

#endif /* __cplusplus */

#endif /* ZTINGENICO_H */
