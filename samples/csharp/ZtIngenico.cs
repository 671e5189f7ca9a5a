// ztIngenico from C#: the library's three entry points through P/Invoke, and a reader that
// tells approval, decline and error apart (docs/results.md).
//
// One source for .NET and .NET Framework on Windows (ztIngenico.dll) and for Mono and .NET on
// Linux (libztIngenico.so). The library is 64-bit: build a Windows host for x64, not AnyCPU
// with "Prefer 32-bit".
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;

namespace ZtIngenico
{
    /// <summary>
    /// The three C entry points. Each takes one parameter string and returns one result string;
    /// a failure comes back as an error result, never as an exception.
    /// </summary>
    public static class ZtIngenicoLibrary
    {
        // The runtimes add the platform's prefix and suffix: ztIngenico.dll on Windows,
        // libztIngenico.so on Linux (found through LD_LIBRARY_PATH or the system's folders).
        const string LibraryName = "ztIngenico";

        // The library serves one call at a time (its state is process-wide).
        static readonly object Gate = new object();

        // Parameters go as NUL-terminated UTF-8 bytes and the result comes back as a raw
        // pointer: the runtime must not free it with its own idea of the allocator.
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr Ext_Ingenico_ProcessOnDemand(byte[] parameters);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr Ext_Ingenico_ProcessCardRead(byte[] parameters);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        static extern IntPtr Ext_Ingenico_ZtCustom(byte[] parameters);

        /// <summary>A payment transaction: sale, refund, void, token and batch operations.</summary>
        public static string ProcessOnDemand(string parameters)
        {
            return Call(Ext_Ingenico_ProcessOnDemand, parameters);
        }

        /// <summary>Reads one swiped card: "track1|track2|track3". Handle the tracks as card
        /// data: never log or store them.</summary>
        public static string ProcessCardRead(string parameters)
        {
            return Call(Ext_Ingenico_ProcessCardRead, parameters);
        }

        /// <summary>A maintenance command: RESETREADER, SWIPEFORPIN, TESTPARAM, FILEWRITE,
        /// GETINFO.</summary>
        public static string ZtCustom(string parameters)
        {
            return Call(Ext_Ingenico_ZtCustom, parameters);
        }

        static string Call(Func<byte[], IntPtr> entryPoint, string parameters)
        {
            byte[] bytes = Encoding.UTF8.GetBytes((parameters ?? "") + "\0");
            lock (Gate)
            {
                IntPtr block = entryPoint(bytes);
                if (block == IntPtr.Zero)
                    throw new OutOfMemoryException("ztIngenico returned no result");
                try
                {
                    return ReadText(block);
                }
                finally
                {
                    // The block comes from CoTaskMemAlloc on Windows and from malloc elsewhere.
                    // FreeCoTaskMem is CoTaskMemFree on Windows and the C runtime's free() on
                    // Mono and .NET under Unix, so it is the matching release on both.
                    Marshal.FreeCoTaskMem(block);
                }
            }
        }

        static string ReadText(IntPtr block)
        {
            int length = 0;
            while (Marshal.ReadByte(block, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(block, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }

    public enum Outcome
    {
        /// <summary>The gateway approved: RESULT APPROVAL (VAZI: e_status=approved). Read the
        /// approved AMOUNT: a partial approval is less than asked.</summary>
        Approved,
        /// <summary>Declined, reversed, or refused by the gateway: no money moved.</summary>
        NotApproved,
        /// <summary>The library's error result: ERRORCODE and ERRORMESSAGE say why.</summary>
        Error,
    }

    /// <summary>A result string and its elements: the tagged elements of an XML reply or an
    /// error result (elements that hold elements are opened), or the name=value lines of a VAZI
    /// result.</summary>
    public sealed class ZtResult
    {
        static readonly Regex Element =
            new Regex(@"<([A-Za-z_][A-Za-z0-9_]*)>(.*?)</\1>", RegexOptions.Singleline);

        public string Text { get; private set; }
        public IDictionary<string, string> Elements { get; private set; }

        ZtResult(string text, IDictionary<string, string> elements)
        {
            Text = text;
            Elements = elements;
        }

        public static ZtResult Parse(string text)
        {
            var elements = new Dictionary<string, string>();
            if (text.StartsWith("<"))
                AddElements(text, elements);
            else
                foreach (string line in text.Split('\n'))
                {
                    int equals = line.IndexOf('=');
                    if (equals > 0) elements[line.Substring(0, equals)] = line.Substring(equals + 1);
                }
            return new ZtResult(text, elements);
        }

        static void AddElements(string text, IDictionary<string, string> elements)
        {
            foreach (Match m in Element.Matches(text))
            {
                string inner = m.Groups[2].Value;
                if (Element.IsMatch(inner))
                    AddElements(inner, elements);
                else
                    elements[m.Groups[1].Value] = Unescape(inner);
            }
        }

        static string Unescape(string value)
        {
            return value.Replace("&lt;", "<").Replace("&gt;", ">").Replace("&quot;", "\"")
                .Replace("&apos;", "'").Replace("&amp;", "&");
        }

        /// <summary>The element's text, or "" when the result has no such element.</summary>
        public string this[string name]
        {
            get
            {
                string value;
                return Elements.TryGetValue(name, out value) ? value : "";
            }
        }

        /// <summary>The outcome of an on-demand transaction. (A custom command succeeded when
        /// RESULT is SUCCESS.)</summary>
        public Outcome Outcome
        {
            get
            {
                if (this["RESULT"] == "ERROR" && Elements.ContainsKey("ERRORCODE"))
                    return Outcome.Error;
                if (this["RESULT"] == "APPROVAL" || this["e_status"] == "approved")
                    return Outcome.Approved;
                return Outcome.NotApproved;
            }
        }
    }
}
