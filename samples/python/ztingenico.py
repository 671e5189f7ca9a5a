"""ztIngenico from Python: the library's three entry points through ctypes, and a reader that
turns a result into a dict of its elements and tells approval, decline and error apart
(docs/results.md).

    import ztingenico
    library = ztingenico.Library()          # or Library("/path/to/libztIngenico.so")
    result = ztingenico.parse_result(library.process_on_demand(
        "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.50</AMOUNT><URL>2</URL>"
        "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>"
        "<ZTPASS>pass</ZTPASS>"))
    if ztingenico.outcome(result) == ztingenico.APPROVED: ...

As a program it runs one call and prints the result, its elements and its outcome:

    python3 ztingenico.py [ondemand|cardread|custom] [PARAMETERS]
    ztingenico [ondemand|cardread|custom] [PARAMETERS]      (installed with pip)

Exit status: 0 approved (a card read, a custom command's SUCCESS), 1 not approved, 2 error
result. A card read prints which tracks came, never the tracks.
"""

import ctypes
import os
import re
import sys
import threading

APPROVED = "approved"
NOT_APPROVED = "not approved"
ERROR = "error"

_ELEMENT = re.compile(r"<([A-Za-z_][A-Za-z0-9_]*)>(.*?)</\1>", re.S)
_ENTITIES = (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&apos;", "'"), ("&amp;", "&"))


# The library's major version: its run-time name carries it (libztIngenico.so.3), and a library
# of another major version may have changed what this module relies on.
LIBRARY_MAJOR_VERSION = 3


def _default_path():
    """ZTINGENICO_LIBRARY when set, else the platform's file name for the loader to find (the
    installed library's run-time name; the bare libztIngenico.so comes only with the
    development files). On Windows give the DLL's full path: Python does not look for DLLs on
    PATH or in the current folder."""
    configured = os.environ.get("ZTINGENICO_LIBRARY")
    if configured:
        return configured
    if sys.platform == "win32":
        return "ztIngenico.dll"
    if sys.platform == "darwin":
        return "libztIngenico.dylib"
    return f"libztIngenico.so.{LIBRARY_MAJOR_VERSION}"


def _release_function():
    """The call that releases a result block: the library allocates it with CoTaskMemAlloc on
    Windows and with the C runtime's malloc elsewhere."""
    if sys.platform == "win32":
        release = ctypes.windll.ole32.CoTaskMemFree
    else:
        release = ctypes.CDLL(None).free  # the process's C runtime, which the library uses
    release.argtypes = [ctypes.c_void_p]
    release.restype = None
    return release


class Library:
    """The loaded library. Calls are serialised: the library serves one call at a time."""

    _lock = threading.Lock()

    def __init__(self, path=None):
        self._dll = ctypes.CDLL(path or _default_path())
        self._free = _release_function()
        self._entry_points = {}
        for name in ("Ext_Ingenico_ProcessOnDemand", "Ext_Ingenico_ProcessCardRead",
                     "Ext_Ingenico_ZtCustom"):
            function = getattr(self._dll, name)
            function.argtypes = [ctypes.c_char_p]
            # A raw pointer, not c_char_p: ctypes would copy the text and lose the block.
            function.restype = ctypes.c_void_p
            self._entry_points[name] = function

    def process_on_demand(self, parameters):
        """A payment transaction: sale, refund, void, token and batch operations."""
        return self._call("Ext_Ingenico_ProcessOnDemand", parameters)

    def process_card_read(self, parameters=""):
        """Reads one swiped card: "track1|track2|track3". Handle it as card data: never log
        or store it."""
        return self._call("Ext_Ingenico_ProcessCardRead", parameters)

    def zt_custom(self, parameters):
        """A maintenance command: RESETREADER, SWIPEFORPIN, TESTPARAM, FILEWRITE, GETINFO."""
        return self._call("Ext_Ingenico_ZtCustom", parameters)

    def _call(self, name, parameters):
        with self._lock:
            block = self._entry_points[name](parameters.encode("utf-8"))
            if not block:
                raise MemoryError("ztIngenico returned no result")
            try:
                return ctypes.string_at(block).decode("utf-8", errors="replace")
            finally:
                self._free(block)


def _unescape(value):
    for entity, char in _ENTITIES:
        value = value.replace(entity, char)
    return value


def _add_elements(text, elements):
    for match in _ELEMENT.finditer(text):
        name, inner = match.groups()
        if _ELEMENT.search(inner):
            _add_elements(inner, elements)  # PAYMENTRESPONSE, UNITDATA: open them up
        else:
            elements[name] = _unescape(inner)


def parse_result(text):
    """The elements of a result as a dict: the tagged elements of an XML reply, an error result
    or a custom command's result, or the name=value lines of a VAZI result."""
    elements = {}
    if text.startswith("<"):
        _add_elements(text, elements)
    else:
        for line in text.split("\n"):
            name, equals, value = line.partition("=")
            if equals and name:
                elements[name] = value
    return elements


def outcome(result):
    """APPROVED, NOT_APPROVED or ERROR for a parsed on-demand result. Read the approved AMOUNT
    (e_amount) too: a partial approval is less than asked."""
    if result.get("RESULT") == "ERROR" and "ERRORCODE" in result:
        return ERROR
    if result.get("RESULT") == "APPROVAL" or result.get("e_status") == "approved":
        return APPROVED
    return NOT_APPROVED


def main(argv):
    calls = {"ondemand": "process_on_demand", "cardread": "process_card_read",
             "custom": "zt_custom"}
    if len(argv) < 2 or argv[1] not in calls:
        print(__doc__)
        return 0 if argv[1:2] in (["-h"], ["--help"]) else 2
    text = getattr(Library(), calls[argv[1]])(argv[2] if len(argv) > 2 else "")
    result = parse_result(text)
    if argv[1] == "cardread" and "ERRORCODE" not in result:
        # Track data stays out of the output.
        tracks = text.split("|")
        print("tracks read: " + ", ".join(f"track{i + 1} ({len(t)} characters)"
                                          for i, t in enumerate(tracks) if t))
        return 0
    print(text)
    for name, value in result.items():
        print(f"  {name} = {value}")
    kind = outcome(result)
    if argv[1] == "custom" and result.get("RESULT") == "SUCCESS":
        kind = APPROVED
    print(kind)
    return {APPROVED: 0, NOT_APPROVED: 1, ERROR: 2}[kind]


def run():
    """The installed `ztingenico` command."""
    sys.exit(main(sys.argv))


if __name__ == "__main__":
    run()
