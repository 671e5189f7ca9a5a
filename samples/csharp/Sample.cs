// A point-of-sale host in C#: runs one transaction and prints its outcome.
//
//   mono sample.exe [PARAMETERS]        (Windows: sample.exe [PARAMETERS])
//
// Without an argument it runs a refund against the local gateway (URL code 2: the bundled
// gateway simulator, zt-gateway-sim). Exit status: 0 approved, 1 not approved, 2 error result.
// Build: mcs -out:sample.exe ZtIngenico.cs Sample.cs (Mono), or add both files to a .NET
// project built for x64.
using System;

namespace ZtIngenico
{
    static class Sample
    {
        const string Refund =
            "<ZTTYPE>XML</ZTTYPE><TRANSTYPE>REFUND</TRANSTYPE><AMOUNT>12.50</AMOUNT><URL>2</URL>" +
            "<ZTCLIENTID>client</ZTCLIENTID><ZTKEY>key</ZTKEY><ZTUSER>user</ZTUSER>" +
            "<ZTPASS>pass</ZTPASS>";

        static int Main(string[] args)
        {
            string text = ZtIngenicoLibrary.ProcessOnDemand(args.Length > 0 ? args[0] : Refund);
            Console.WriteLine(text);

            ZtResult result = ZtResult.Parse(text);
            switch (result.Outcome)
            {
                case Outcome.Approved:
                    Console.WriteLine("approved " + result["AMOUNT"] + result["e_amount"]);
                    return 0;
                case Outcome.Error:
                    Console.WriteLine("error " + result["ERRORCODE"] + ": " + result["ERRORMESSAGE"]);
                    return 2;
                default:
                    Console.WriteLine("not approved: " + result["RESTEXT"] + result["e_restext"]);
                    return 1;
            }
        }
    }
}
