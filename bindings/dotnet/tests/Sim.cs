using System;
using System.Collections.Concurrent;
using System.Diagnostics;
using System.IO;
using System.Threading;
using CxPlugin;
using NUnit.Framework;

namespace CxPlugin.Tests
{
    /// <summary>cxsim as a child process on a port of its own: its control lines, its output lines and its
    /// log (standard error, passed on to this process's as well).</summary>
    public sealed class Sim : IDisposable
    {
        public static readonly TimeSpan Timeout = TimeSpan.FromSeconds(5);

        private readonly Process process;
        private readonly BlockingCollection<string> lines = new BlockingCollection<string>();
        private readonly BlockingCollection<string> log = new BlockingCollection<string>();
        private readonly Thread[] readers;

        public Sim()
        {
            var path = Environment.GetEnvironmentVariable("CXSIM");
            if (string.IsNullOrEmpty(path) || !File.Exists(path))
                Assert.Fail("cxsim not found: set CXSIM to its path (ctest does)");
            var start = new ProcessStartInfo(path, "--port 0")
            {
                UseShellExecute = false,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
            };
            process = Process.Start(start);
            readers = new[]
            {
                Reader(process.StandardOutput, lines, null),
                Reader(process.StandardError, log, Console.Error),
            };
            var first = Line();
            StringAssert.StartsWith("listening on ", first);
            Port = int.Parse(first.Substring(first.LastIndexOf(':') + 1));
        }

        public int Port { get; }

        private static Thread Reader(StreamReader stream, BlockingCollection<string> into, TextWriter echo)
        {
            var thread = new Thread(() =>
            {
                string line;
                while ((line = stream.ReadLine()) != null)
                {
                    into.Add(line);
                    echo?.WriteLine(line);
                }
                into.CompleteAdding();
            }) { IsBackground = true };
            thread.Start();
            return thread;
        }

        /// <summary>The next line cxsim writes to its output.</summary>
        public string Line() => Take(lines, "output line");

        /// <summary>The next line of cxsim's log.</summary>
        public string LogLine() => Take(log, "log line");

        private static string Take(BlockingCollection<string> from, string what)
        {
            string line;
            if (!from.TryTake(out line, Timeout))
                Assert.Fail("cxsim wrote no " + what + " within " + Timeout);
            return line;
        }

        /// <summary>Sends cxsim a control line.</summary>
        public void Control(string line)
        {
            process.StandardInput.WriteLine(line);
            process.StandardInput.Flush();
        }

        /// <summary>Stops cxsim: "quit", or a kill when it does not end in time.</summary>
        public void Dispose()
        {
            if (process.HasExited)
                return;
            try
            {
                Control("quit");
            }
            catch (IOException)
            {
            }
            if (!process.WaitForExit((int)Timeout.TotalMilliseconds))
            {
                process.Kill();
                process.WaitForExit();
            }
            foreach (var reader in readers)
                reader.Join(Timeout);
        }

        /// <summary>Polls a condition until it holds; fails the test after the time-out.</summary>
        public static void WaitFor(Func<bool> condition, string what)
        {
            var watch = Stopwatch.StartNew();
            while (!condition())
            {
                if (watch.Elapsed > Timeout)
                    Assert.Fail("timed out waiting for " + what);
                Thread.Sleep(10);
            }
        }
    }

    /// <summary>A cxsim and a Dome connected to it, per test.</summary>
    public abstract class SimTest
    {
        protected Sim Sim;
        protected Dome Dome;

        [SetUp]
        public void StartSim()
        {
            Sim = new Sim();
            Dome = Dome.Connect(port: Sim.Port, name: "nunit");
            // The library's queues outlive a connection: drop what an earlier
            // test's server sent just before it went.
            foreach (var _ in Dome.Messages())
            {
            }
            foreach (var _ in Dome.Commands())
            {
            }
        }

        [TearDown]
        public void StopSim()
        {
            Dome?.Dispose();
            // The library's defaults, for the next test.
            NativeMethods.CxSetAnglesDegrees();
            NativeMethods.CxSetCoordinatesRightHanded();
            Sim?.Dispose();
        }
    }
}
