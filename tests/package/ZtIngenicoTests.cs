// The C# sample's class against the library and the simulators (run under with_simulators.sh,
// on Mono): the three entry points, the result reader, and the release of result blocks.
using System;
using System.Runtime.InteropServices;
using ZtIngenico;

static class ZtIngenicoTests
{
    const string Credentials =
        "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER><ZTPASS>pass</ZTPASS>";

    static int failures;

    static void Check(bool condition, string what, string result)
    {
        Console.WriteLine((condition ? "ok: " : "FAILED: ") + what);
        if (!condition)
        {
            Console.WriteLine("  result: " + result);
            failures++;
        }
    }

    static string Sale(string format, string amount)
    {
        return "<ZTTYPE>" + format + "</ZTTYPE><TRANSTYPE>SALE</TRANSTYPE>" +
               "<CONNECTTO>127.0.0.1</CONNECTTO>" + Credentials + "<AMOUNT>" + amount +
               "</AMOUNT><URL>2</URL>";
    }

    static string Refund(string amount, string url)
    {
        return "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE>" + Credentials + "<AMOUNT>" +
               amount + "</AMOUNT><URL>" + url + "</URL>";
    }

    struct Case
    {
        public string Why, Parameters;
        public Outcome Outcome;
        public string[] Elements;  // name, value, name, value ...
    }

    static void OnDemand()
    {
        Case[] cases =
        {
            new Case { Why = "swiped sale, XML reply", Parameters = Sale("XML", "12.50"),
                Outcome = Outcome.Approved, Elements = new[] { "AMOUNT", "12.50",
                "MACCOUNT", "XXXXXXXXXXXX1111", "ZTTRANSACTIONTYPE", "SALE" } },
            new Case { Why = "refund", Parameters = Refund("7.25", "2"),
                Outcome = Outcome.Approved, Elements = new[] { "AMOUNT", "7.25",
                "ZTTRANSACTIONTYPE", "CREDIT" } },
            new Case { Why = "declined sale (amount .01)", Parameters = Sale("XML", "12.01"),
                Outcome = Outcome.NotApproved, Elements = new[] { "RESULT", "DECLINED" } },
            new Case { Why = "swiped sale, VAZI lines", Parameters = Sale("VAZI", "9.75"),
                Outcome = Outcome.Approved, Elements = new[] { "e_amount", "9.75",
                "LASTFOUR", "1111" } },
            new Case { Why = "declined VAZI sale", Parameters = Sale("VAZI", "9.01"),
                Outcome = Outcome.NotApproved, Elements = new[] { "e_status", "declined" } },
            new Case { Why = "error result", Parameters = Refund("5.00", "no.such.host"),
                Outcome = Outcome.Error, Elements = new[] { "ERRORCODE", "739",
                "ERRORMESSAGE", "INVALID URL" } },
        };
        foreach (Case c in cases)
        {
            string text = ZtIngenicoLibrary.ProcessOnDemand(c.Parameters);
            ZtResult r = ZtResult.Parse(text);
            bool elementsMatch = true;
            for (int i = 0; i < c.Elements.Length; i += 2)
                elementsMatch &= r[c.Elements[i]] == c.Elements[i + 1];
            Check(r.Outcome == c.Outcome && elementsMatch, c.Why + ": " + c.Outcome, text);
        }
    }

    static void CardReadAndCustom()
    {
        // Track data: checked, never printed.
        string tracks = ZtIngenicoLibrary.ProcessCardRead("");
        string[] parts = tracks.Split('|');
        Check(parts.Length == 3 && parts[1].Length > 20 && !tracks.StartsWith("<"),
              "card read returns three tracks", parts.Length + " parts");

        // Non-ASCII text crosses the boundary as UTF-8 both ways.
        string echo = "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>TESTPARAM</TRANSTYPE>" +
                      "<CONNECTTO>127.0.0.1</CONNECTTO><NAME>Zoë Café</NAME>";
        string text = ZtIngenicoLibrary.ZtCustom(echo);
        Check(text == "<RESULT>" + echo + "</RESULT>", "custom command echoes its parameters",
              text);
    }

    // glibc's statistics: hblkhd counts the bytes of blocks malloc got from mmap.
    [StructLayout(LayoutKind.Sequential)]
    struct MallInfo2
    {
        public UIntPtr arena, ordblks, smblks, hblks, hblkhd, usmblks, fsmblks, uordblks,
            fordblks, keepcost;
    }

    [DllImport("libc.so.6")] static extern IntPtr malloc(UIntPtr size);
    [DllImport("libc.so.6")] static extern MallInfo2 mallinfo2();

    // The class releases result blocks with Marshal.FreeCoTaskMem; here that must be the C
    // runtime's free(). A large malloc block is served by mmap and returned at once by free(),
    // so glibc's count of mmapped bytes shows whether FreeCoTaskMem really released it.
    static void FreeCoTaskMemIsFree()
    {
        const ulong size = 8 << 20;
        ulong before = (ulong)mallinfo2().hblkhd;
        IntPtr block = malloc(new UIntPtr(size));
        ulong allocated = (ulong)mallinfo2().hblkhd;
        Marshal.FreeCoTaskMem(block);
        ulong after = (ulong)mallinfo2().hblkhd;
        Check(block != IntPtr.Zero && allocated >= before + size && allocated - after >= size,
              "Marshal.FreeCoTaskMem releases a malloc block (C runtime free)",
              "mmapped bytes " + before + " -> " + allocated + " -> " + after);
    }

    static int Main()
    {
        FreeCoTaskMemIsFree();
        OnDemand();
        CardReadAndCustom();
        Console.WriteLine(failures == 0 ? "all passed" : failures + " failed");
        return failures == 0 ? 0 : 1;
    }
}
