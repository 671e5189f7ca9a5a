/*
 * A point-of-sale host in C: runs one transaction through the ztIngenico library, prints the
 * result and tells approval, decline and error apart for the XML reply (docs/results.md has
 * the VAZI form too).
 *
 *   sample [PARAMETERS]
 *
 * Without an argument it runs the refund below against the local gateway (URL code 2: the
 * bundled gateway simulator, zt-gateway-sim). Exit status: 0 approved, 1 not approved (declined,
 * reversed, refused by the gateway), 2 error result.
 *
 * Build against the installed library with CMake (CMakeLists.txt here) or with pkg-config:
 *   cc sample.c $(pkg-config --cflags --libs ztIngenico) -o sample
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <objbase.h> /* CoTaskMemFree */
#endif

#include "ztIngenico.h"

/* A result block goes back to the allocator that made it. */
static void FreeResult(char* result) {
#ifdef _WIN32
  CoTaskMemFree(result);
#else
  free(result);
#endif
}

/* Copies the text of <name>...</name> into value; empty when the element is absent. */
static void ElementText(const char* text, const char* name, char* value, size_t size) {
  char open[64], close[64];
  snprintf(open, sizeof open, "<%s>", name);
  snprintf(close, sizeof close, "</%s>", name);
  value[0] = '\0';
  const char* start = strstr(text, open);
  if (!start) return;
  start += strlen(open);
  const char* end = strstr(start, close);
  if (!end) return;
  size_t length = (size_t)(end - start);
  if (length >= size) length = size - 1;
  memcpy(value, start, length);
  value[length] = '\0';
}

int main(int argc, char** argv) {
  const char* parameters =
      argc > 1 ? argv[1]
               : "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.50</AMOUNT>"
                 "<URL>2</URL><ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY>"
                 "<ZTUSER>user</ZTUSER><ZTPASS>pass</ZTPASS>";

  char* result = Ext_Ingenico_ProcessOnDemand(parameters);
  if (!result) {
    fputs("out of memory\n", stderr);
    return 2;
  }
  puts(result);

  char code[16], message[256], text[256];
  int status;
  if (strncmp(result, "<RESULT>ERROR</RESULT><ERRORCODE>", 33) == 0) {
    /* The library's error result: the transaction did not complete. */
    ElementText(result, "ERRORCODE", code, sizeof code);
    ElementText(result, "ERRORMESSAGE", message, sizeof message);
    printf("error %s: %s\n", code, message);
    status = 2;
  } else if (strstr(result, "<RESULT>APPROVAL</RESULT>")) {
    /* The gateway's XML reply; AMOUNT is what was approved (less than asked when partial). */
    ElementText(result, "AMOUNT", text, sizeof text);
    printf("approved %s\n", text);
    status = 0;
  } else {
    ElementText(result, "RESTEXT", text, sizeof text);
    printf("not approved: %s\n", text);
    status = 1;
  }
  FreeResult(result);
  return status;
}
