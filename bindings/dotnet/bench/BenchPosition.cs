// Object position commands per second from C#, through the P/Invoke layer and
// through the idiomatic layer, against the same commands from C, in one run.
//
// The three subjects share one connection of one library instance to a
// loopback sink (C++, on its own thread: python/bench/sink.cpp, built as
// libcxpybench.so), and take turns in short batches; a batch ends when the
// sink has every frame of it, so no subject is timed into a socket buffer
// alone. Each prints its rate; the ratios end the output.
//
//   mono BenchPosition.exe [--seconds 3]
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Runtime.InteropServices;
using CxPlugin;

internal static class BenchPosition
{
    private const int Object = 12;
    private const int Batch = 200;
    private const double Goal = 0.7;

    // The C side, mapped to the build's libcxpybench.so by BenchPosition.exe.config.
    [DllImport("cxpybench")]
    private static extern int cxpy_sink_start();

    [DllImport("cxpybench")]
    private static extern int cxpy_sink_wait(ulong count, int timeoutMs);

    [DllImport("cxpybench")]
    private static extern void cxpy_sink_stop();

    [DllImport("cxpybench")]
    private static extern int cxpy_positions(int @object, int count);

    private static int Main(string[] arguments)
    {
        var seconds = 3.0;
        for (var i = 0; i + 1 < arguments.Length; i += 2)
            if (arguments[i] == "--seconds")
                seconds = double.Parse(arguments[i + 1], CultureInfo.InvariantCulture);

        var port = cxpy_sink_start();
        if (port == 0)
        {
            Console.Error.WriteLine("BenchPosition: the sink could not listen");
            return 1;
        }
        var subjects = new List<KeyValuePair<string, Func<bool>>>();
        var totals = new Dictionary<string, TimeSpan>();
        ulong frames = 1; // the connect request
        long calls = 0;
        using (var dome = Dome.Connect(port: port, name: "bench"))
        {
            var obj = dome.Object(Object);
            subjects.Add(new KeyValuePair<string, Func<bool>>("C", () => cxpy_positions(Object, Batch) == Batch));
            subjects.Add(new KeyValuePair<string, Func<bool>>("P/Invoke", () =>
            {
                for (var i = 0; i < Batch; ++i)
                    if (NativeMethods.CxObjectPosition(Object, 1.0, 2.0, 3.0, 0, 1.5f, 0f, 0f) != 0)
                        return false;
                return true;
            }));
            subjects.Add(new KeyValuePair<string, Func<bool>>("idiomatic", () =>
            {
                for (var i = 0; i < Batch; ++i)
                    obj.Position(1.0, 2.0, 3.0, duration1: 1.5f); // throws on failure
                return true;
            }));
            foreach (var subject in subjects)
                totals[subject.Key] = TimeSpan.Zero;
            var run = Stopwatch.StartNew();
            while (run.Elapsed.TotalSeconds < seconds)
            {
                foreach (var subject in subjects)
                {
                    var watch = Stopwatch.StartNew();
                    var ok = subject.Value();
                    frames += Batch;
                    ok = ok && cxpy_sink_wait(frames, 5000) != 0;
                    totals[subject.Key] += watch.Elapsed;
                    if (!ok)
                    {
                        Console.Error.WriteLine($"BenchPosition: a {subject.Key} call failed or frames were lost");
                        return 1;
                    }
                }
                calls += Batch;
            }
        }
        cxpy_sink_stop();

        var rates = new Dictionary<string, double>();
        foreach (var subject in subjects)
        {
            rates[subject.Key] = calls / totals[subject.Key].TotalSeconds;
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "{0,9}: {1,12:F0} CxObjectPosition calls/s",
                                            subject.Key, rates[subject.Key]));
        }
        foreach (var name in new[] { "P/Invoke", "idiomatic" })
            Console.WriteLine(string.Format(CultureInfo.InvariantCulture, "{0} / C: {1:F2} (goal >= {2})", name,
                                            rates[name] / rates["C"], Goal));
        return 0;
    }
}
